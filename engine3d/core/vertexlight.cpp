// The kernel's processor-side vertex lighting.
#include "engine3d/core/kernel.h"

#include "engine3d/core/math.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/resources/material.h"
#include "engine3d/scene/light.h"

#include <algorithm>
#include <cmath>

namespace gxl3d {

namespace {

// Scales v to length 1 in place. A vector of zero length is set to zeroes instead of being divided
// by zero, so a vertex lying exactly at the light gives k = 0 below rather than NaN.
void normalise3(float *v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    } else {
        v[0] = v[1] = v[2] = 0.0f;
    }
}

} // namespace

// Works out the two world-space inputs and leaves the lighting to
// compute_vertex_light_with_matrix. Callers lighting many vertices can call that one directly and
// compute the matrices once.
bool Kernel::compute_vertex_light(Mesh *mesh, uint32_t vertex, vec4 *out, Material *material, Light *light,
                                  bool clamp)
{
    if (!mesh)
        return false;
    const mat4 world = mesh->compute_world_matrix();
    vec4 lightPosition;
    if (light)
        lightPosition = light->compute_world_position();
    return compute_vertex_light_with_matrix(mesh, world.ptr(), vertex, out, material, light, lightPosition.ptr(),
                                            clamp);
}

bool Kernel::compute_vertex_light_with_matrix(Mesh *mesh, const float *world, uint32_t vertex, vec4 *out,
                                              Material *material, Light *light, const float *lightPosition,
                                              bool clamp)
{
    if (!mesh || !out || !world || vertex >= mesh->get_num_vertices())
        return false;
    const vec4 position = mesh->get_vertex_position(vertex);
    const vec4 color = mesh->get_vertex_color(vertex);
    vec4 normal = mesh->get_vertex_normal(vertex);
    // With w at 0 the translation part of the world matrix does not move the normal.
    normal.w = 0.0f;

    vec4 ambient{1, 1, 1, 1};
    vec4 diffuse{1, 1, 1, 1};
    float k = 1.0f;
    float a = 1.0f;
    if (light) {
        const float *la = light->get_ambient();
        const float *ld = light->get_diffuse();
        ambient = {la[0], la[1], la[2], la[3]};
        diffuse = {ld[0], ld[1], ld[2], ld[3]};
        vec4 p;
        mat4_transform_vec4(p.ptr(), world, position.ptr());
        float l[3] = {p.x - (lightPosition ? lightPosition[0] : 0.0f), p.y - (lightPosition ? lightPosition[1] : 0.0f),
                      p.z - (lightPosition ? lightPosition[2] : 0.0f)};
        const float distance = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        const float radius = light->get_radius();
        // Linear falloff, held within 0 to 1: distance 4 with radius 10 gives 0.6, and anything
        // beyond the radius gives 0. A radius of 0 also gives 0, which makes every channel of the
        // result 0.
        a = radius != 0.0f ? 1.0f - distance / radius : 0.0f;
        a = std::min(1.0f, std::max(0.0f, a));
        normalise3(l);
        vec4 n;
        mat4_transform_vec4(n.ptr(), world, normal.ptr());
        normalise3(n.ptr());
        // l runs from the light to the vertex, so the sign is turned: a normal facing the light
        // gives a positive k, up to 1.
        k = -(l[0] * n.x + l[1] * n.y + l[2] * n.z);
    }
    vec4 materialAmbient{1, 1, 1, 1};
    vec4 materialDiffuse{1, 1, 1, 1};
    if (material) {
        const float *ma = material->get_ambient();
        const float *md = material->get_diffuse();
        materialAmbient = {ma[0], ma[1], ma[2], ma[3]};
        materialDiffuse = {md[0], md[1], md[2], md[3]};
    }
    float result[4];
    for (int c = 0; c < 4; ++c) {
        // Without light and material this comes to 1 + colour, so a channel of 0.5 gives 1.5, or 1
        // when clamped.
        result[c] = a * (k * (diffuse.ptr()[c] * materialDiffuse.ptr()[c])
                         + ambient.ptr()[c] * (color.ptr()[c] * materialAmbient.ptr()[c]));
        if (clamp)
            result[c] = std::min(1.0f, std::max(0.0f, result[c]));
    }
    *out = {result[0], result[1], result[2], result[3]};
    return true;
}

} // namespace gxl3d
