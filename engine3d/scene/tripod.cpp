/*
 * Holds a position, orientation and scale and turns them into one matrix on demand. Setters store
 * a value and mark it dirty; get_matrix() then rebuilds, converting pending Euler angles to a
 * quaternion first. Orientation has two sources, Euler angles and a quaternion, and the one set
 * last wins.
 */
#include "engine3d/scene/tripod.h"

namespace gxl3d {

struct TripodData
{
    quat orientation{0, 0, 0, 1};
    quat quat_x{0, 0, 0, 1};
    quat quat_y{0, 0, 0, 1};
    quat quat_z{0, 0, 0, 1};
    vec4 euler_angles{0, 0, 0, 1};
    vec4 position{0, 0, 0, 1};
    vec4 scale{1, 1, 1, 1};
    mat4 matrix;
    mat4 spare0;
    mat4 spare1;
    bool matrix_dirty = true;
    // True while the Euler angles are newer than the quaternion.
    bool euler_dirty = true;
    mat4 translation_matrix;
    mat4 scale_matrix;
    mat4 rotation_matrix;
};

Tripod::Tripod()
    : d(new TripodData)
{
}

Tripod::~Tripod() = default;

void Tripod::set_position(float x, float y, float z, float w)
{
    d->position = {x, y, z, w};
    d->matrix_dirty = true;
}

void Tripod::set_position(const vec4 &position)
{
    d->position = position;
    d->matrix_dirty = true;
}

const vec4 *Tripod::get_position() const
{
    return &d->position;
}

void Tripod::set_euler_angles(float x, float y, float z)
{
    d->euler_angles = {x, y, z, 1.0f};
    d->matrix_dirty = true;
    d->euler_dirty = true;
}

const vec4 *Tripod::get_euler_angles() const
{
    return &d->euler_angles;
}

void Tripod::set_orientation(const quat &q)
{
    d->orientation = q;
    // Drops pending Euler angles, which would otherwise overwrite q at the next update. The stored
    // angles are not recomputed.
    d->euler_dirty = false;
    d->matrix_dirty = true;
}

// After set_euler_angles() this changes only once update_orientation() or get_matrix() has run.
const quat *Tripod::get_orientation() const
{
    return &d->orientation;
}

void Tripod::update_orientation()
{
    if (!d->euler_dirty)
        return;
    quat_from_euler(d->quat_x.ptr(), d->euler_angles.x, 0.0f, 0.0f);
    quat_from_euler(d->quat_y.ptr(), 0.0f, d->euler_angles.y, 0.0f);
    quat_from_euler(d->quat_z.ptr(), 0.0f, 0.0f, d->euler_angles.z);
    // Quaternion products do not commute, so the x, y, z order is part of the result.
    const quat xy = quat_multiply(d->quat_x.ptr(), d->quat_y.ptr());
    d->orientation = quat_multiply(xy.ptr(), d->quat_z.ptr());
    d->euler_dirty = false;
}

void Tripod::set_scale(float x, float y, float z)
{
    d->scale = {x, y, z, 1.0f};
    d->matrix_dirty = true;
}

void Tripod::set_scale(const vec4 &scale)
{
    d->scale = scale;
    d->matrix_dirty = true;
}

const vec4 *Tripod::get_scale() const
{
    return &d->scale;
}

void Tripod::update_matrix()
{
    if (!d->matrix_dirty)
        return;
    mat4_make_translation(d->translation_matrix.ptr(), d->position.x, d->position.y, d->position.z);
    update_orientation();
    mat4_set_identity(d->rotation_matrix.ptr());
    mat4_from_quat(d->rotation_matrix.ptr(), d->orientation.ptr());
    mat4_make_scale(d->scale_matrix.ptr(), d->scale.x, d->scale.y, d->scale.z);
    mat4 tr;
    // Scale applies first and translation last: with no rotation, scale 2 and position x 10, a
    // point at x 1 lands at 12, not 22.
    mat4_multiply(tr.ptr(), d->translation_matrix.ptr(), d->rotation_matrix.ptr());
    mat4_multiply(d->matrix.ptr(), tr.ptr(), d->scale_matrix.ptr());
    d->matrix_dirty = false;
}

void Tripod::set_matrix(const float *m)
{
    mat4_copy(d->matrix.ptr(), m);
    // The matrix is used as given and not split into parts, so a later position, rotation or scale
    // change rebuilds from the old parts and discards it.
    d->matrix_dirty = false;
}

void Tripod::set_matrix(const mat4 &m)
{
    set_matrix(m.ptr());
}

// The pointer refers to internal storage, whose contents later updates change.
const mat4 *Tripod::get_matrix()
{
    update_matrix();
    return &d->matrix;
}

} // namespace gxl3d
