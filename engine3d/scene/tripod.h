#pragma once

#include "engine3d/core/math.h"

#include <memory>

namespace gxl3d {

struct TripodData;

// The local frame of an object: position, orientation (Euler angles in
// degrees or a quaternion), scale, and the local matrix T x R x S built from
// them on demand (a point is scaled, then rotated, then translated).
class Tripod
{
public:
    Tripod();
    virtual ~Tripod();
    Tripod(const Tripod &) = delete;
    Tripod &operator=(const Tripod &) = delete;

    void set_position(float x, float y, float z, float w);
    void set_position(const vec4 &position);
    const vec4 *get_position() const;
    void set_euler_angles(float x, float y, float z);
    const vec4 *get_euler_angles() const;
    // A quaternion set after Euler angles wins until Euler angles are set again.
    void set_orientation(const quat &q);
    const quat *get_orientation() const;
    void update_orientation();
    void set_scale(float x, float y, float z);
    void set_scale(const vec4 &scale);
    const vec4 *get_scale() const;
    void update_matrix();
    // Installs a matrix that lasts until the next setter marks the frame dirty.
    void set_matrix(const float *m);
    void set_matrix(const mat4 &m);
    const mat4 *get_matrix();

private:
    std::unique_ptr<TripodData> d;
};

} // namespace gxl3d
