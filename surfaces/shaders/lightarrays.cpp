/*
 * Flattens light objects into parallel arrays in which one index means the same light everywhere,
 * ready to be uploaded as uniform arrays.
 */
#include "surfaces/shaders/lightarrays.h"

#include "surface3d/surface3dlight.h"

#include <GL/gl.h>

#include <algorithm>

int LightArrays::fill(const QVector<Surface3DLight> &lights)
{
    // Twelve lights store the first ten and return 10; an empty list returns 0 and changes no
    // entry.
    const int count = std::min(int(lights.size()), Size);
    for (int i = 0; i < count; ++i) {
        const Surface3DLight &light = lights.at(i);
        positions[i] = light.position();
        colors[i] = light.color();
        attenuated[i] = light.isAttenuated() ? 1 : 0;
        const float a = light.attenuation();
        switch (light.attenuationType()) {
        case GL_LINEAR_ATTENUATION:
            attenuations[i] = QVector3D(0.0f, a, 0.0f);
            break;
        case GL_QUADRATIC_ATTENUATION:
            attenuations[i] = QVector3D(0.0f, 0.0f, a);
            break;
        // The factors stand in the order constant, linear, quadratic. A linear 0.5 gives (0, 0.5,
        // 0), and a type that is neither linear nor quadratic counts as constant.
        default:
            attenuations[i] = QVector3D(a, 0.0f, 0.0f);
            break;
        }
        spot[i] = light.isSpot() ? 1 : 0;
        spotDirections[i] = light.spotDirection();
        spotExponents[i] = light.spotExponent();
        spotCutoffs[i] = light.spotCutoff();
        shadowMapSizes[i] = float(light.shadowMapSize());
        shadowMapSamples[i] = light.shadowMapSamples();
        shadowMapOffsets[i] = light.shadowMapOffset();
    }
    return count;
}
