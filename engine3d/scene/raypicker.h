#pragma once

#include "engine3d/core/math.h"

#include <cfloat>
#include <cstdint>

namespace gxl3d {

class Mesh;
class Node;

// A ray in some space; distances along it count in multiples of its
// direction, which need not be unit length.
struct Ray
{
    vec4 origin{0.0f, 0.0f, 0.0f, 1.0f};
    vec4 direction{0.0f, 0.0f, 0.0f, 0.0f};
};

// What a pick found, prepared by the caller and filled by the picker. The
// caller copies its ray into `origin` and `direction`; `kind` tells the
// selection code what `face` indexes (1 vertex, 2 edge, 3 face) and is left
// alone by RayPicker.
struct RayHit
{
    vec4 origin{0.0f, 0.0f, 0.0f, 1.0f};
    vec4 direction{0.0f, 0.0f, 0.0f, 1.0f};
    Mesh *mesh = nullptr;
    vec4 point{0.0f, 0.0f, 0.0f, 1.0f};
    float distance = FLT_MAX;
    uint64_t face = 0;
    bool stop_at_first = false;
    bool found = false;
    int32_t kind = 0;
};

// Finds where a ray meets the triangles of an object tree, in the space of
// the ray (each mesh's vertices go through its world matrix). A hit counts
// only in front of the origin (t > 0). Main thread; nothing is locked.
class RayPicker
{
public:
    RayPicker() = default;
    ~RayPicker() = default;

    // Meshes are tested and end the walk; other objects pass it to their
    // object children in order. With `stop_at_first` the walk ends at the
    // first counted hit. Returns hit.found.
    bool pick(const Ray &ray, Node *node, RayHit &hit);
    // Whether this mesh improved the hit.
    bool pick_mesh(const Ray &ray, Mesh *mesh, RayHit &hit);

    // projection x view x world x point mapped into the window viewport
    // (x, y, width, height); no division by w.
    static vec3 project(const float *projection, const float *view, const int32_t *viewport, const float *world,
                        const vec4 &point);
};

} // namespace gxl3d
