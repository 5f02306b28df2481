/*
 * Builds a fragment-only program from the text a fixture definition generates, then feeds it the
 * values of a draw. A successful build stores the uniform locations, which the two setters later
 * pair with their arguments. The build comes first: while there is no linked program, both setters
 * return without touching OpenGL.
 */
#include "surfaces/shaders/fixtureshaderprogram.h"

#include "fixtures/fixturedefinition.h"

#include <QtCore/QStringList>
#include <QtOpenGL/QGLShaderProgram>

FixtureShaderProgram::FixtureShaderProgram(bool rectangleTexture)
    : m_rectangleTexture(rectangleTexture)
{
}

FixtureShaderProgram::~FixtureShaderProgram() = default;

ShaderProgram *FixtureShaderProgram::create() const
{
    // Only the texture kind carries over; the new instance has no program until its own build
    // runs.
    return new FixtureShaderProgram(m_rectangleTexture);
}

void FixtureShaderProgram::build(FixtureDefinition &definition)
{
    const QString fragmentSource = definition.shaderSource(m_rectangleTexture);
    // Without components there is no text, and a program linked from no
    // shader at all would draw whatever the fixed pipeline gives.
    if (fragmentSource.isEmpty())
        return;
    buildFromSources(QString(), fragmentSource);
    if (!isValid())
        return;

    QGLShaderProgram *p = program();
    p->bind();
    m_fixtureTexLocation = uniformLocation(QStringLiteral("fixtureTex"));
    m_lookupTexLocation = uniformLocation(QStringLiteral("lookupTex"));
    m_widthLocation = uniformLocation(QStringLiteral("width"));
    m_heightLocation = uniformLocation(QStringLiteral("height"));
    m_pixelSizeLocation = uniformLocation(QStringLiteral("pixelSize"));
    m_oversamplingLocation = uniformLocation(QStringLiteral("oversampling"));
    m_responsePowerLocation = uniformLocation(QStringLiteral("responsePower"));
    m_timeLocation = uniformLocation(QStringLiteral("time"));
    // A slider nothing reads is dropped by the compiler and keeps its place
    // with -1, so the values still pair by position.
    const QStringList sliders = definition.sliderUniformNames();
    // A repeated build starts the list afresh; appending to the old entries would shift the
    // pairing of values and sliders.
    m_sliderLocations.clear();
    for (const QString &name : sliders)
        m_sliderLocations.append(uniformLocation(name));
    p->release();
}

void FixtureShaderProgram::setUniforms(int fixtureTex, int lookupTex, int width, int height, int pixelSize,
    float responsePower, float time, int oversampling)
{
    QGLShaderProgram *p = program();
    // Null before the first successful build and after a failed one, when the stored locations
    // belong to no program.
    if (!p)
        return;
    p->setUniformValue(m_fixtureTexLocation, fixtureTex);
    p->setUniformValue(m_lookupTexLocation, lookupTex);
    p->setUniformValue(m_widthLocation, width);
    p->setUniformValue(m_heightLocation, height);
    p->setUniformValue(m_pixelSizeLocation, pixelSize);
    p->setUniformValue(m_oversamplingLocation, oversampling);
    p->setUniformValue(m_responsePowerLocation, responsePower);
    p->setUniformValue(m_timeLocation, time);
}

void FixtureShaderProgram::setSliderUniforms(const QVector<float> &values)
{
    QGLShaderProgram *p = program();
    if (!p)
        return;
    // With three sliders and two values, the third uniform keeps what it held. A location of -1
    // uses up its value, and OpenGL ignores the write.
    for (int i = 0; i < m_sliderLocations.size() && i < values.size(); ++i)
        p->setUniformValue(m_sliderLocations.at(i), values.at(i));
}
