#pragma once

#include "surfaces/shaders/shaderprogram.h"

#include <QtCore/QVector>

class QColor;
class QDoubleMatrix4x4;
class Surface3DLight;

// The one-pass program of a 3D surface: solid colour, the visual blended over
// it and the surface's lights with spot cones and, in the shadow variants,
// one light's shadow map. Four variants: with or without the shadow map, each
// for a two-dimensional or a rectangle visual texture. Built from
// ":lightdir.shader" and ":surface3D.shader".
class Surface3DShaderProgram : public ShaderProgram
{
public:
    // The lights the upload keeps values for.
    static constexpr int MaxLights = 10;
    // The lights the shader stages evaluate (their arrays' size).
    static constexpr int ShaderLights = 1;

    Surface3DShaderProgram(bool hasShadowMap, bool isTextureRect);

    ShaderProgram *create() const override;
    void build() override;

    bool hasShadowMap() const { return m_hasShadowMap; }
    bool isTextureRect() const { return m_isTextureRect; }

    // Builds and, when that succeeded, looks the uniforms up. Needs a current
    // context.
    void initialize();

    // The program must be bound. Colours go up as RGBA in 0..1. The stages
    // light with the first light only: later lights are neither passed nor
    // counted. `shadowMapUnits` holds ten texture units, one per light, each
    // naming the light's shadow map unit and the texture matrix of its
    // shadow projection.
    void setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &ambient, bool solid,
        const QColor &solidColor, bool textured, float opacity, const QColor &textureColor, bool lighting,
        unsigned int textureUnit, const QVector<Surface3DLight> &lights, const QVector<int> &shadowMapUnits,
        bool ignoreAlpha);

    // A uniform's location, -1 when the compiler dropped it or before the
    // lookup; names as in the shader stages.
    int location(const char *name) const;

private:
    struct Locations
    {
        int poseProjectionView = -1;
        int opacity = -1;
        int ambient = -1;
        int modes = -1;
        int solidColor = -1;
        int textureColor = -1;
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
        int ignoreAlpha = -1;
    };

    bool m_hasShadowMap;
    bool m_isTextureRect;
    Locations m_locations;
};
