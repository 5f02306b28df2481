#pragma once

#include "surfaces/shaders/shaderprogram.h"

class QColor;
class QDoubleMatrix4x4;

// A colour times the texel of a two-dimensional texture at texture coordinate
// 0 (":default.shader" and ":texture.shader").
class TexturedShaderProgram : public ShaderProgram
{
public:
    ShaderProgram *create() const override;
    void build() override;

    // Builds and, when that succeeded, looks the uniforms up. Needs a current
    // context.
    void initialize();

    // The program must be bound. `tex` is set to the texture unit number.
    void setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &color, unsigned textureUnit);

    int poseProjectionViewLocation() const { return m_poseProjectionViewLocation; }
    int colorLocation() const { return m_colorLocation; }
    int texLocation() const { return m_texLocation; }

private:
    int m_poseProjectionViewLocation = -1;
    int m_colorLocation = -1;
    int m_texLocation = -1;
};

// The same with a rectangle texture, texture coordinates in texels
// (":textureRect.shader").
class TexturedRectShaderProgram : public TexturedShaderProgram
{
public:
    ShaderProgram *create() const override;
    void build() override;
};
