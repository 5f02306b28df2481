/*
 * Builds the 3D surface program in the variant its two flags select and uploads a surface's
 * matrix, colours, modes and lights to it. initialize() compiles and caches the uniform locations;
 * setUniforms() then reads those on each draw. The lights pass through one LightArrays object
 * shared by all instances, which is refilled per call and copied into GL before the call returns.
 */
#include "surfaces/shaders/surface3dshaderprogram.h"

#include "core/qdoublematrix4x4.h"
#include "surface3d/surface3dlight.h"
#include "surfaces/shaders/lightarrays.h"

#include <QtGui/QColor>
#include <QtGui/QMatrix4x4>
#include <QtGui/QVector3D>
#include <QtOpenGL/QGLShaderProgram>

#include <GL/gl.h>

#include <algorithm>

namespace {

constexpr int MaxLights = Surface3DShaderProgram::MaxLights;
// The arrays and the unit list in setUniforms() are both sized by light, so the two constants have
// to change together.
static_assert(MaxLights == LightArrays::Size, "one light array entry per light the program takes");

// One scratch object for all programs, built on first use. Its contents are valid only until the
// next setUniforms() of any instance, so nothing may keep pointers into it; sharing it relies on
// the single-thread rule.
LightArrays &lightArrays()
{
    static LightArrays arrays;
    return arrays;
}

} // namespace

Surface3DShaderProgram::Surface3DShaderProgram(bool hasShadowMap, bool isTextureRect)
    : m_hasShadowMap(hasShadowMap)
    , m_isTextureRect(isTextureRect)
{
}

ShaderProgram *Surface3DShaderProgram::create() const
{
    // Passes both flags on, because they decide the defines in build(); a clone with other flags
    // would compile a different variant.
    return new Surface3DShaderProgram(m_hasShadowMap, m_isTextureRect);
}

void Surface3DShaderProgram::build()
{
    // With both flags set the sources get the HAS_SHADOW_MAP line first and the IS_TEXTURE_RECT
    // line second; with neither, they compile without added lines.
    QStringList defines;
    if (m_hasShadowMap)
        defines << QStringLiteral("HAS_SHADOW_MAP");
    if (m_isTextureRect)
        defines << QStringLiteral("IS_TEXTURE_RECT");
    buildFromResources(QStringLiteral(":lightdir.shader"), QStringLiteral(":surface3D.shader"), defines);
}

void Surface3DShaderProgram::initialize()
{
    build();
    if (!isValid())
        return;
    program()->bind();
    Locations &l = m_locations;
    // Locations belong to one linked program, so they have to be looked up again after each build.
    // A name the compiler dropped gives -1, and uploads to -1 are ignored.
    l.poseProjectionView = location("poseProjectionView");
    l.opacity = location("opacity");
    l.ambient = location("ambient");
    l.modes = location("modes");
    l.solidColor = location("solidColor");
    l.textureColor = location("textureColor");
    l.tex = location("tex");
    l.numLights = location("numLights");
    l.lightPositions = location("lightPositions");
    l.lightColors = location("lightColors");
    l.lightAttenuated = location("lightAttenuated");
    l.lightAttenuations = location("lightAttenuations");
    l.lightSpot = location("lightSpot");
    l.lightSpotDirections = location("lightSpotDirections");
    l.lightSpotExponent = location("lightSpotExponent");
    l.lightSpotCutoff = location("lightSpotCutoff");
    if (m_hasShadowMap) {
        l.lightShadowMapsIds = location("lightShadowMapsIds");
        l.lightShadowMaps = location("lightShadowMaps");
        l.lightShadowMapsSize = location("lightShadowMapsSize");
        l.lightShadowMapsSamples = location("lightShadowMapsSamples");
        l.lightShadowMapsOffset = location("lightShadowMapsOffset");
    }
    l.ignoreAlpha = location("ignoreAlpha");
    program()->release();
}

int Surface3DShaderProgram::location(const char *name) const
{
    return uniformLocation(QLatin1String(name));
}

void Surface3DShaderProgram::setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &ambient,
    bool solid, const QColor &solidColor, bool textured, float opacity, const QColor &textureColor, bool lighting,
    unsigned int textureUnit, const QVector<Surface3DLight> &lights, const QVector<int> &shadowMapUnits,
    bool ignoreAlpha)
{
    QGLShaderProgram *p = program();
    // Null until a build has succeeded, so a program that failed to compile makes this call do
    // nothing.
    if (!p)
        return;
    const Locations &l = m_locations;
    p->setUniformValue(l.poseProjectionView, poseProjectionView.toMatrix4x4());
    p->setUniformValue(l.opacity, opacity);
    p->setUniformValue(l.ambient, ambient);
    // A sampler uniform holds the number of a texture unit as a signed integer, not a texture id.
    p->setUniformValue(l.tex, GLint(textureUnit));
    p->setUniformValue(l.ignoreAlpha, GLint(ignoreAlpha ? 1 : 0));
    // The position in the array carries the meaning: a textured, lit surface without solid colour
    // sends {0, 1, 1}. Reordering needs the same change in the shader stage.
    const GLint modes[3] = {solid ? 1 : 0, textured ? 1 : 0, lighting ? 1 : 0};
    p->setUniformValueArray(l.modes, modes, 3);
    p->setUniformValue(l.solidColor, solidColor);
    p->setUniformValue(l.textureColor, textureColor);

    LightArrays &arrays = lightArrays();
    // The return value may exceed what the stages take, so it is capped below: 3 lights go up as
    // numLights 1, and none as 0. The array uploads send one entry in either case.
    const int count = arrays.fill(lights);

    // The stages declare their light arrays for one light: a larger count
    // would have them read past the arrays, so only the first light goes up.
    const int n = ShaderLights;
    p->setUniformValue(l.numLights, GLint(std::min(count, n)));
    p->setUniformValueArray(l.lightPositions, arrays.positions, n);
    p->setUniformValueArray(l.lightColors, arrays.colors, n);
    p->setUniformValueArray(l.lightAttenuated, arrays.attenuated, n);
    p->setUniformValueArray(l.lightAttenuations, arrays.attenuations, n);
    p->setUniformValueArray(l.lightSpot, arrays.spot, n);
    p->setUniformValueArray(l.lightSpotDirections, arrays.spotDirections, n);
    // The last argument is the tuple size, one float per light. Plain float arrays need it,
    // whereas the vector types carry their size in the type.
    p->setUniformValueArray(l.lightSpotExponent, arrays.spotExponents, n, 1);
    p->setUniformValueArray(l.lightSpotCutoff, arrays.spotCutoffs, n, 1);

    // Missing units fall back to 1, which also keeps at() within the list: units 3 and 4 give 3, 4
    // and then eight times 1. Entries beyond the tenth are ignored.
    GLint units[MaxLights];
    for (int i = 0; i < MaxLights; ++i)
        units[i] = i < shadowMapUnits.size() ? shadowMapUnits.at(i) : 1;
    // Both variants transform the vertex by the texture matrix the first
    // unit names; only the shadow variants sample it.
    p->setUniformValueArray(l.lightShadowMapsIds, units, n);
    if (m_hasShadowMap) {
        // A single sampler, not an array, so it takes the first light's unit alone.
        p->setUniformValue(l.lightShadowMaps, units[0]);
        p->setUniformValueArray(l.lightShadowMapsSize, arrays.shadowMapSizes, n, 1);
        p->setUniformValueArray(l.lightShadowMapsSamples, arrays.shadowMapSamples, n);
        p->setUniformValueArray(l.lightShadowMapsOffset, arrays.shadowMapOffsets, n, 1);
    }
}
