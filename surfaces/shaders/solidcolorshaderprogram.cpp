/*
 * Compiles and feeds two flat-colour programs that share one fragment stage and one set of
 * uniforms. initialize() runs the virtual build(), so the offset kind compiles its own vertex
 * stage while inheriting the location lookup and both setUniforms() forms. Callers initialise
 * once, then bind the program before setting uniforms.
 */
#include "surfaces/shaders/solidcolorshaderprogram.h"

#include "core/qdoublematrix4x4.h"

#include <QtGui/QColor>
#include <QtGui/QMatrix4x4>
#include <QtOpenGL/QGLShaderProgram>

ShaderProgram *SolidColorShaderProgram::create() const
{
    return new SolidColorShaderProgram;
}

void SolidColorShaderProgram::build()
{
    buildFromResources(QStringLiteral(":default.shader"), QStringLiteral(":solidColor.shader"), QStringList());
}

void SolidColorShaderProgram::initialize()
{
    build();
    // After a failed first build the locations keep their initial -1.
    if (!isValid())
        return;
    program()->bind();
    m_poseProjectionViewLocation = uniformLocation(QStringLiteral("poseProjectionView"));
    m_colorLocation = uniformLocation(QStringLiteral("color"));
    m_minZLocation = uniformLocation(QStringLiteral("minZ"));
    m_maxZLocation = uniformLocation(QStringLiteral("maxZ"));
    // Leaves no program bound, so the caller has to bind again before setUniforms().
    program()->release();
}

void SolidColorShaderProgram::setUniforms(const QColor &color, float minZ, float maxZ)
{
    QGLShaderProgram *p = program();
    if (!p)
        return;
    p->setUniformValue(m_poseProjectionViewLocation, QMatrix4x4());
    // Qt sends a QColor as four floats, so an alpha of 128 arrives as about 0.502.
    p->setUniformValue(m_colorLocation, color);
    p->setUniformValue(m_minZLocation, minZ);
    p->setUniformValue(m_maxZLocation, maxZ);
}

void SolidColorShaderProgram::setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &color, float minZ, float maxZ)
{
    QGLShaderProgram *p = program();
    if (!p)
        return;
    // The matrix stays in QDoubleMatrix4x4 until this point; the uniform call takes Qt's own
    // matrix type.
    p->setUniformValue(m_poseProjectionViewLocation, poseProjectionView.toMatrix4x4());
    p->setUniformValue(m_colorLocation, color);
    p->setUniformValue(m_minZLocation, minZ);
    p->setUniformValue(m_maxZLocation, maxZ);
}

ShaderProgram *OffsetSolidColorShaderProgram::create() const
{
    // Without this override the registry would clone the offset prototype into a plain
    // SolidColorShaderProgram.
    return new OffsetSolidColorShaderProgram;
}

void OffsetSolidColorShaderProgram::build()
{
    buildFromResources(QStringLiteral(":vertexOffset.shader"), QStringLiteral(":solidColor.shader"), QStringList());
}
