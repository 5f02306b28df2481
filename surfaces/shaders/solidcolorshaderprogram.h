#pragma once

#include "surfaces/shaders/shaderprogram.h"

class QColor;
class QDoubleMatrix4x4;

// A flat colour that fades by window depth: below minZ the colour's alpha is
// 0, above maxZ the full colour, in between the alpha rises linearly. Drawn
// through ":default.shader" and ":solidColor.shader".
class SolidColorShaderProgram : public ShaderProgram
{
public:
    ShaderProgram *create() const override;
    void build() override;

    // Builds and, when that succeeded, looks the uniforms up. Needs a current
    // context.
    void initialize();

    // The program must be bound. This form sets poseProjectionView to the
    // identity.
    void setUniforms(const QColor &color, float minZ, float maxZ);
    void setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &color, float minZ, float maxZ);

    int poseProjectionViewLocation() const { return m_poseProjectionViewLocation; }
    int colorLocation() const { return m_colorLocation; }
    int minZLocation() const { return m_minZLocation; }
    int maxZLocation() const { return m_maxZLocation; }

private:
    int m_poseProjectionViewLocation = -1;
    int m_colorLocation = -1;
    int m_minZLocation = -1;
    int m_maxZLocation = -1;
};

// The solid colour with the vertex depth pulled towards the viewer by a
// millionth (":vertexOffset.shader"), so that lines draw over coincident
// filled geometry without depth fighting. It passes no vertex colour on.
class OffsetSolidColorShaderProgram : public SolidColorShaderProgram
{
public:
    ShaderProgram *create() const override;
    void build() override;
};
