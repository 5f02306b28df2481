#pragma once

#include "surfaces/shaders/shaderprogram.h"

#include <QtCore/QVector>

class FixtureDefinition;

// Turns an image into the DMX channel values of a fixture definition: drawn
// over a strip one fragment high and one fragment per channel wide, it writes
// each channel's value into the red of its fragment (alpha 1), or a
// transparent fragment for a channel that nothing feeds. Built from the
// definition's generated fragment text with no vertex stage, so the
// fixed-function texture matrices, texture coordinates and colour reach it.
//
// The draw supplies: on unit 0 the image (a 2D or, for a rectangle program, a
// rectangle texture) with texture matrix 0 mapping the fixture's unit square
// (y up) onto the fixture's area; on unit 1 the definition's lookup texture
// with texture coordinates set 1 running over it from the first channel's left
// edge to the last one's right edge and an identity texture matrix 1; the
// fixture's colour multiplier as the current colour.
//
// One instance serves every definition with the same program key; the
// registry makes it from the prototype of slot 0 (2D) or 1 (rectangle).
class FixtureShaderProgram : public ShaderProgram
{
public:
    explicit FixtureShaderProgram(bool rectangleTexture);
    ~FixtureShaderProgram() override;

    ShaderProgram *create() const override;

    // Compiles the definition's text for this kind of texture and, when it
    // links, looks up the uniforms. A failure is logged and leaves the program
    // unbuilt with its locations as they were; a definition without
    // components builds nothing. Needs the OpenGL context current.
    void build(FixtureDefinition &definition);
    using ShaderProgram::build;

    // The program must be bound. Texture units of the image and the lookup
    // texture, the grid's columns and rows, the components per pixel, the
    // response exponent, seconds since sending started and the samples per
    // cell side (8 filtered, else 1).
    void setUniforms(int fixtureTex, int lookupTex, int width, int height, int pixelSize, float responsePower,
        float time, int oversampling);
    // The program must be bound. The values pair with the slider uniforms by
    // position up to the shorter of the two lists.
    void setSliderUniforms(const QVector<float> &values);

    bool isRectangleTexture() const { return m_rectangleTexture; }
    int fixtureTexLocation() const { return m_fixtureTexLocation; }
    int lookupTexLocation() const { return m_lookupTexLocation; }
    int widthLocation() const { return m_widthLocation; }
    int heightLocation() const { return m_heightLocation; }
    int pixelSizeLocation() const { return m_pixelSizeLocation; }
    int oversamplingLocation() const { return m_oversamplingLocation; }
    int responsePowerLocation() const { return m_responsePowerLocation; }
    int timeLocation() const { return m_timeLocation; }
    const QVector<int> &sliderLocations() const { return m_sliderLocations; }

private:
    int m_fixtureTexLocation = -1;
    int m_lookupTexLocation = -1;
    int m_widthLocation = -1;
    int m_heightLocation = -1;
    int m_pixelSizeLocation = -1;
    int m_oversamplingLocation = -1;
    int m_responsePowerLocation = -1;
    int m_timeLocation = -1;
    QVector<int> m_sliderLocations;
    bool m_rectangleTexture = false;
};
