/*
 * Builds the textured, rectangle-texture and plain-colour lit programs from shader resources and
 * uploads a draw's matrix, colours and lights to them. Initializing compiles the stages and stores
 * the uniform locations; setting uniforms then copies the lights into fixed-size arrays and sends
 * those through the stored locations. The programs share the helpers for both steps and differ in
 * their fragment stage and in whether a texture sampler is set. Initialization has to succeed
 * before uniforms can take effect, since without a linked program the setters return at once.
 */
#include "surfaces/shaders/litshaderprograms.h"

#include "core/qdoublematrix4x4.h"
#include "surface3d/surface3dlight.h"
#include "surfaces/shaders/lightarrays.h"

#include <QtGui/QColor>
#include <QtGui/QMatrix4x4>
#include <QtGui/QVector3D>
#include <QtOpenGL/QGLShaderProgram>

#include <GL/gl.h>

namespace {

constexpr int MaxLights = LightedTexturedShaderProgram::MaxLights;
// The uploads below pass MaxLights as the element count for arrays of LightArrays::Size entries,
// so a larger MaxLights would read past their end.
static_assert(MaxLights == LightArrays::Size, "one light array entry per light the program takes");

// Starts from a struct filled with -1, so a uniform the linked program does not use stays at -1
// and later writes to it are ignored.
LitUniformLocations lookUpLocations(ShaderProgram &program, bool textured)
{
    LitUniformLocations l;
    l.poseProjectionView = program.uniformLocation(QStringLiteral("poseProjectionView"));
    l.color = program.uniformLocation(QStringLiteral("color"));
    l.ambient = program.uniformLocation(QStringLiteral("ambient"));
    l.specular = program.uniformLocation(QStringLiteral("specular"));
    l.shininess = program.uniformLocation(QStringLiteral("shininess"));
    // The program without a texture skips this lookup and keeps -1.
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
    // The call is virtual, so each class compiles its own pair of stages here. The rectangle
    // program relies on this: it inherits initialize() and overrides only build().
    program.build();
    if (!program.isValid())
        return;
    program.program()->bind();
    // Reached only after a successful link. Locations are valid for the program they were asked
    // from, so a rebuild has to look them up again.
    locations = lookUpLocations(program, textured);
    program.program()->release();
}

// Writes everything but the texture sampler. Lights past the arrays' size are
// left out: the shaders could not address them.
void setLitUniforms(QGLShaderProgram *p, const LitUniformLocations &l, LightArrays &arrays,
    const QDoubleMatrix4x4 &poseProjectionView, const QColor &color, const QColor &ambient, const QColor &specular,
    float shininess, const QVector<Surface3DLight> &lights, const QVector<int> &shadowMapUnits)
{
    // The matrix is kept in double precision on the CPU and narrowed to float only here, for the
    // upload.
    p->setUniformValue(l.poseProjectionView, poseProjectionView.toMatrix4x4());
    p->setUniformValue(l.color, color);
    p->setUniformValue(l.ambient, ambient);
    p->setUniformValue(l.specular, specular);
    p->setUniformValue(l.shininess, shininess);

    // Has to run before the uploads, which read the arrays it fills. The count is at most
    // MaxLights even when more lights are given.
    const int count = arrays.fill(lights);

    p->setUniformValue(l.numLights, GLint(count));
    // Whole arrays are sent whatever the count is. With three lights, entries 3 to 9 go up too,
    // holding what an earlier fill or the initial values left there.
    p->setUniformValueArray(l.lightPositions, arrays.positions, MaxLights);
    p->setUniformValueArray(l.lightColors, arrays.colors, MaxLights);
    p->setUniformValueArray(l.lightAttenuated, arrays.attenuated, MaxLights);
    p->setUniformValueArray(l.lightAttenuations, arrays.attenuations, MaxLights);
    p->setUniformValueArray(l.lightSpot, arrays.spot, MaxLights);
    p->setUniformValueArray(l.lightSpotDirections, arrays.spotDirections, MaxLights);
    // The final 1 is the number of floats per element: Qt's float overload needs it to tell a
    // float array from an array of vectors.
    p->setUniformValueArray(l.lightSpotExponent, arrays.spotExponents, MaxLights, 1);
    p->setUniformValueArray(l.lightSpotCutoff, arrays.spotCutoffs, MaxLights, 1);
    p->setUniformValueArray(l.lightShadowMapsSize, arrays.shadowMapSizes, MaxLights, 1);
    p->setUniformValueArray(l.lightShadowMapsSamples, arrays.shadowMapSamples, MaxLights);
    p->setUniformValueArray(l.lightShadowMapsOffset, arrays.shadowMapOffsets, MaxLights, 1);
    // One number per light names both its shadow map's texture unit and the
    // texture matrix that holds its shadow projection.
    const GLint *units = shadowMapUnits.constData();
    // Sized by the list itself and not by the light count, so the entry at index i has to belong
    // to light i. The same integers go up twice, once as plain numbers and once as sampler
    // bindings.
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
    // Shared by every call on this class and on the rectangle program, which inherits this method.
    // Entries past the current lights can therefore stem from a draw with another instance.
    static LightArrays arrays;
    QGLShaderProgram *p = program();
    if (!p)
        return;
    setLitUniforms(p, m_locations, arrays, poseProjectionView, color, ambient, specular, shininess, lights,
        shadowMapUnits);
    // Set apart from the shared helper because only the textured programs have this sampler. It
    // takes a texture unit number, not a texture name.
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
    // Passing false leaves the location of the texture sampler at -1.
    initializeLit(*this, m_locations, false);
}

void PhongShaderProgram::setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &color,
    const QColor &ambient, const QColor &specular, float shininess, const QVector<Surface3DLight> &lights,
    const QVector<int> &shadowMapUnits)
{
    // A separate set from that of the textured programs, so leftover entries never cross between
    // the two kinds.
    static LightArrays arrays;
    QGLShaderProgram *p = program();
    if (!p)
        return;
    setLitUniforms(p, m_locations, arrays, poseProjectionView, color, ambient, specular, shininess, lights,
        shadowMapUnits);
}
