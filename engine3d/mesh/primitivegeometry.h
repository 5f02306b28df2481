#pragma once

#include "engine3d/mesh/meshdata.h"

// Shared by the parametric primitives' generators (plane, cylinder, torus,
// ellipse, sphere): the angle constants they build with and the flag set a
// freshly generated store needs before its next upload.
namespace gxl3d {
namespace primitive {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDegree = 0.017453292f;

// Every array of a newly generated store goes to the GPU again.
inline void mark_all_dirty(MeshData *d)
{
    d->positions_dirty = d->normals_dirty = d->colors_dirty = d->uvs_dirty = d->faces_dirty = true;
}

} // namespace primitive
} // namespace gxl3d
