#pragma once

#include "surfaces/shaders/shaderprogram.h"

#include <QtCore/QVector>

class QColor;
class QDoubleMatrix4x4;
class Surface3DLight;

// The uniform locations of the lit programs, in lookup order; -1 until found.
// `tex` stays -1 for the phong program, which has no texture.
struct LitUniformLocations
{
    int poseProjectionView = -1;
    int color = -1;
    int ambient = -1;
    int specular = -1;
    int shininess = -1;
    int tex = -1;
    int numLights = -1;
    int lightPositions = -1;
    int lightColors = -1;
    int lightAttenuated = -1;
    int lightAttenuations = -1;
    int lightSpot = -1;
    int lightSpotDirections = -1;
    int lightSpotExponent = -1;
    int lightSpotCutoff = -1;
    int lightShadowMapsIds = -1;
    int lightShadowMaps = -1;
    int lightShadowMapsSize = -1;
    int lightShadowMapsSamples = -1;
    int lightShadowMapsOffset = -1;
};

// Programs that light a surface with attenuated, spot and shadow-mapped lights,
// sharing the vertex stage ":lightdir.shader". The per-light values pass
// through arrays of MaxLights entries; lights past that are left out.
class LightedTexturedShaderProgram : public ShaderProgram
{
public:
    static constexpr int MaxLights = 10;

    ShaderProgram *create() const override;
    void build() override;

    // Builds and, when that succeeded, looks the uniforms up. Needs a current
    // context.
    void initialize();

    // The program must be bound. `shadowMapUnits` are the texture units of the
    // lights' shadow maps, which are also the texture matrices holding their
    // shadow projections.
    void setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &color, const QColor &ambient,
        const QColor &specular, int textureUnit, float shininess, const QVector<Surface3DLight> &lights,
        const QVector<int> &shadowMapUnits);

    const LitUniformLocations &locations() const { return m_locations; }

private:
    LitUniformLocations m_locations;
};

// The same for a rectangle texture (":lightedTextureRect.shader").
class LightedTexturedRectShaderProgram : public LightedTexturedShaderProgram
{
public:
    ShaderProgram *create() const override;
    void build() override;
};

// A plain colour lit the same way, without a texture (":phong.shader").
class PhongShaderProgram : public ShaderProgram
{
public:
    static constexpr int MaxLights = LightedTexturedShaderProgram::MaxLights;

    ShaderProgram *create() const override;
    void build() override;

    // Builds and, when that succeeded, looks the uniforms up. Needs a current
    // context.
    void initialize();

    // The program must be bound.
    void setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &color, const QColor &ambient,
        const QColor &specular, float shininess, const QVector<Surface3DLight> &lights,
        const QVector<int> &shadowMapUnits);

    const LitUniformLocations &locations() const { return m_locations; }

private:
    LitUniformLocations m_locations;
};
