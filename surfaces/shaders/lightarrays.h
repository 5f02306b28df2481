#pragma once

#include <QtCore/QVector>
#include <QtGui/QVector3D>
#include <QtGui/qopengl.h>

class Surface3DLight;

// The per-light values as the lit stages receive them, one entry a light.
// Entries a fill does not overwrite keep what an earlier fill stored, which is
// what the stages read past the lights given.
struct LightArrays
{
    static constexpr int Size = 10;

    QVector3D positions[Size];
    QVector3D colors[Size];
    GLint attenuated[Size] = {};
    QVector3D attenuations[Size];
    GLint spot[Size] = {};
    QVector3D spotDirections[Size];
    GLfloat spotExponents[Size] = {};
    GLfloat spotCutoffs[Size] = {};
    GLfloat shadowMapSizes[Size] = {512.0f, 512.0f, 512.0f, 512.0f, 512.0f, 512.0f, 512.0f, 512.0f, 512.0f, 512.0f};
    GLint shadowMapSamples[Size] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    GLfloat shadowMapOffsets[Size] = {};

    // Stores the first lights, as many as the arrays hold, and returns how
    // many it stored. The attenuation becomes the constant, linear or
    // quadratic factor its type names.
    int fill(const QVector<Surface3DLight> &lights);
};
