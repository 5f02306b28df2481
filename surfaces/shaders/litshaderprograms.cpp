#include "surfaces/shaders/litshaderprograms.h"

#include "core/qdoublematrix4x4.h"
#include "surface3d/surface3dlight.h"

#include <QtGui/QColor>
#include <QtGui/QMatrix4x4>
#include <QtGui/QVector3D>
#include <QtOpenGL/QGLShaderProgram>

#include <GL/gl.h>

#include <algorithm>

namespace {

constexpr int MaxLights = LightedTexturedShaderProgram::MaxLights;

// The per-light values as the shaders receive them. Entries a call does not
// overwrite keep what an earlier call stored.
struct LightArrays
{
    QVector3D positions[MaxLights];
    QVector3D colors[MaxLights];
    GLint attenuated[MaxLights] = {};
    QVector3D attenuations[MaxLights];
    GLint spot[MaxLights] = {};
    QVector3D spotDirections[MaxLights];
    GLfloat spotExponents[MaxLights] = {};
    GLfloat spotCutoffs[MaxLights] = {};
    GLfloat shadowMapSizes[MaxLights] = {512.0f, 512.0f, 512.0f, 512.0f, 512.0f, 512.0f, 512.0f, 512.0f, 512.0f, 512.0f};
    GLint shadowMapSamples[MaxLights] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    GLfloat shadowMapOffsets[MaxLights] = {};
};

LitUniformLocations lookUpLocations(ShaderProgram &program, bool textured)
{
    LitUniformLocations l;
    l.poseProjectionView = program.uniformLocation(QStringLiteral("poseProjectionView"));
    l.color = program.uniformLocation(QStringLiteral("color"));
    l.ambient = program.uniformLocation(QStringLiteral("ambient"));
    l.specular = program.uniformLocation(QStringLiteral("specular"));
    l.shininess = program.uniformLocation(QStringLiteral("shininess"));
    if (textured)
        l.tex = program.uniformLocation(QStringLiteral("tex"));
    l.numLights = program.uniformLocation(QStringLiteral("numLights"));
    l.lightPositions = program.uniformLocation(QStringLiteral("lightPositions"));
    l.lightColors = program.uniformLocation(QStringLiteral("lightColors"));
    l.lightAttenuated = program.uniformLocation(QStringLiteral("lightAttenuated"));
    l.lightAttenuations = program.uniformLocation(QStringLiteral("lightAttenuations"));
    l.lightSpot = program.uniformLocation(QStringLiteral("lightSpot"));
    l.lightSpotDirections = program.uniformLocation(QStringLiteral("lightSpotDirections"));
    l.lightSpotExponent = program.uniformLocation(QStringLiteral("lightSpotExponent"));
    l.lightSpotCutoff = program.uniformLocation(QStringLiteral("lightSpotCutoff"));
    l.lightShadowMapsIds = program.uniformLocation(QStringLiteral("lightShadowMapsIds"));
    l.lightShadowMaps = program.uniformLocation(QStringLiteral("lightShadowMaps"));
    l.lightShadowMapsSize = program.uniformLocation(QStringLiteral("lightShadowMapsSize"));
    l.lightShadowMapsSamples = program.uniformLocation(QStringLiteral("lightShadowMapsSamples"));
    l.lightShadowMapsOffset = program.uniformLocation(QStringLiteral("lightShadowMapsOffset"));
    return l;
}

void initializeLit(ShaderProgram &program, LitUniformLocations &locations, bool textured)
{
    program.build();
    if (!program.isValid())
        return;
    program.program()->bind();
    locations = lookUpLocations(program, textured);
    program.program()->release();
}

// Writes everything but the texture sampler. Lights past the arrays' size are
// left out: the shaders could not address them.
void setLitUniforms(QGLShaderProgram *p, const LitUniformLocations &l, LightArrays &arrays,
    const QDoubleMatrix4x4 &poseProjectionView, const QColor &color, const QColor &ambient, const QColor &specular,
    float shininess, const QVector<Surface3DLight> &lights, const QVector<int> &shadowMapUnits)
{
    p->setUniformValue(l.poseProjectionView, poseProjectionView.toMatrix4x4());
    p->setUniformValue(l.color, color);
    p->setUniformValue(l.ambient, ambient);
    p->setUniformValue(l.specular, specular);
    p->setUniformValue(l.shininess, shininess);

    const int count = std::min(int(lights.size()), MaxLights);
    for (int i = 0; i < count; ++i) {
        const Surface3DLight &light = lights.at(i);
        arrays.positions[i] = light.position();
        arrays.colors[i] = light.color();
        arrays.attenuated[i] = light.isAttenuated() ? 1 : 0;
        const float a = light.attenuation();
        switch (light.attenuationType()) {
        case GL_LINEAR_ATTENUATION:
            arrays.attenuations[i] = QVector3D(0.0f, a, 0.0f);
            break;
        case GL_QUADRATIC_ATTENUATION:
            arrays.attenuations[i] = QVector3D(0.0f, 0.0f, a);
            break;
        default:
            arrays.attenuations[i] = QVector3D(a, 0.0f, 0.0f);
            break;
        }
        arrays.spot[i] = light.isSpot() ? 1 : 0;
        arrays.spotDirections[i] = light.spotDirection();
        arrays.spotExponents[i] = light.spotExponent();
        arrays.spotCutoffs[i] = light.spotCutoff();
        arrays.shadowMapSizes[i] = float(light.shadowMapSize());
        arrays.shadowMapSamples[i] = light.shadowMapSamples();
        arrays.shadowMapOffsets[i] = light.shadowMapOffset();
    }

    p->setUniformValue(l.numLights, GLint(count));
    p->setUniformValueArray(l.lightPositions, arrays.positions, MaxLights);
    p->setUniformValueArray(l.lightColors, arrays.colors, MaxLights);
    p->setUniformValueArray(l.lightAttenuated, arrays.attenuated, MaxLights);
    p->setUniformValueArray(l.lightAttenuations, arrays.attenuations, MaxLights);
    p->setUniformValueArray(l.lightSpot, arrays.spot, MaxLights);
    p->setUniformValueArray(l.lightSpotDirections, arrays.spotDirections, MaxLights);
    p->setUniformValueArray(l.lightSpotExponent, arrays.spotExponents, MaxLights, 1);
    p->setUniformValueArray(l.lightSpotCutoff, arrays.spotCutoffs, MaxLights, 1);
    p->setUniformValueArray(l.lightShadowMapsSize, arrays.shadowMapSizes, MaxLights, 1);
    p->setUniformValueArray(l.lightShadowMapsSamples, arrays.shadowMapSamples, MaxLights);
    p->setUniformValueArray(l.lightShadowMapsOffset, arrays.shadowMapOffsets, MaxLights, 1);
    // One number per light names both its shadow map's texture unit and the
    // texture matrix that holds its shadow projection.
    const GLint *units = shadowMapUnits.constData();
    p->setUniformValueArray(l.lightShadowMapsIds, units, shadowMapUnits.size());
    p->setUniformValueArray(l.lightShadowMaps, units, shadowMapUnits.size());
}

} // namespace

ShaderProgram *LightedTexturedShaderProgram::create() const
{
    return new LightedTexturedShaderProgram;
}

void LightedTexturedShaderProgram::build()
{
    buildFromResources(QStringLiteral(":lightdir.shader"), QStringLiteral(":lightedTexture.shader"), QStringList());
}

void LightedTexturedShaderProgram::initialize()
{
    initializeLit(*this, m_locations, true);
}

void LightedTexturedShaderProgram::setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &color,
    const QColor &ambient, const QColor &specular, int textureUnit, float shininess,
    const QVector<Surface3DLight> &lights, const QVector<int> &shadowMapUnits)
{
    static LightArrays arrays;
    QGLShaderProgram *p = program();
    if (!p)
        return;
    setLitUniforms(p, m_locations, arrays, poseProjectionView, color, ambient, specular, shininess, lights,
        shadowMapUnits);
    p->setUniformValue(m_locations.tex, GLint(textureUnit));
}

ShaderProgram *LightedTexturedRectShaderProgram::create() const
{
    return new LightedTexturedRectShaderProgram;
}

void LightedTexturedRectShaderProgram::build()
{
    buildFromResources(QStringLiteral(":lightdir.shader"), QStringLiteral(":lightedTextureRect.shader"), QStringList());
}

ShaderProgram *PhongShaderProgram::create() const
{
    return new PhongShaderProgram;
}

void PhongShaderProgram::build()
{
    buildFromResources(QStringLiteral(":lightdir.shader"), QStringLiteral(":phong.shader"), QStringList());
}

void PhongShaderProgram::initialize()
{
    initializeLit(*this, m_locations, false);
}

void PhongShaderProgram::setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &color,
    const QColor &ambient, const QColor &specular, float shininess, const QVector<Surface3DLight> &lights,
    const QVector<int> &shadowMapUnits)
{
    static LightArrays arrays;
    QGLShaderProgram *p = program();
    if (!p)
        return;
    setLitUniforms(p, m_locations, arrays, poseProjectionView, color, ambient, specular, shininess, lights,
        shadowMapUnits);
}
