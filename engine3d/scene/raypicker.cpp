/*
 * Finds the nearest triangle a ray crosses in an object tree, and maps points to window
 * coordinates. pick() walks down to the meshes and pick_mesh() tests their faces, both narrowing
 * one shared RayHit. Its distance carries over from mesh to mesh, so the caller needs a fresh
 * RayHit for each new ray.
 */
#include "engine3d/scene/raypicker.h"

#include "engine3d/mesh/mesh.h"
#include "engine3d/scene/node.h"
#include "engine3d/scene/object.h"

namespace gxl3d {

bool RayPicker::pick(const Ray &ray, Node *node, RayHit &hit)
{
    if (!node)
        return false;
    if (node->is_type(TypeMesh)) {
        pick_mesh(ray, static_cast<Mesh *>(node), hit);
        return hit.found;
    }
    const int n = node->get_num_children();
    for (int i = 0; i < n; ++i) {
        Node *child = node->get_child(i);
        if (!child || !child->is_type(TypeObject))
            continue;
        // The result can be ignored: hit gathers the best match across siblings.
        pick(ray, child, hit);
        if (hit.found && hit.stop_at_first)
            break;
    }
    return hit.found;
}

bool RayPicker::pick_mesh(const Ray &ray, Mesh *mesh, RayHit &hit)
{
    if (!mesh || mesh->get_num_vertices() == 0 || mesh->get_num_faces() == 0)
        return false;

    const mat4 world = mesh->compute_world_matrix();
    vec4 centre = mesh->get_bounding_sphere_center();
    // With w = 1 the translation of the world matrix applies to the centre.
    centre.w = 1.0f;
    mat4_transform_vec4(centre.ptr(), world.m, centre.ptr());
    if (!ray_intersects_sphere(ray.origin.ptr(), ray.direction.ptr(), centre.ptr(),
                               mesh->get_bounding_sphere_radius()))
        return false;

    bool improved = false;
    const size_t faces = mesh->get_num_faces();
    for (size_t f = 0; f < faces; ++f) {
        uint32_t ia = 0, ib = 0, ic = 0;
        mesh->get_face_indices(f, ia, ib, ic);
        vec4 p[3] = {mesh->get_vertex_position(ia), mesh->get_vertex_position(ib), mesh->get_vertex_position(ic)};
        for (vec4 &v : p) {
            v.w = 1.0f;
            mat4_transform_vec4(v.ptr(), world.m, v.ptr());
        }
        float t = 0.0f;
        // Written as !(t > 0) so that a NaN distance is dropped too.
        if (!ray_intersects_triangle(ray.origin.ptr(), ray.direction.ptr(), p[0].ptr(), p[1].ptr(), p[2].ptr(), &t)
            || !(t > 0.0f))
            continue;
        // The strict comparison keeps the earlier face when two are equally far.
        if (t < hit.distance) {
            hit.distance = t;
            hit.face = f;
            hit.found = true;
            hit.mesh = mesh;
            improved = true;
        }
        if (hit.stop_at_first)
            break;
    }
    // Computed once, from the final distance: origin z 5, direction z -2 and distance 1.5 give z =
    // 2.
    if (improved) {
        hit.point.x = ray.origin.x + hit.distance * ray.direction.x;
        hit.point.y = ray.origin.y + hit.distance * ray.direction.y;
        hit.point.z = ray.origin.z + hit.distance * ray.direction.z;
    }
    return improved;
}

vec3 RayPicker::project(const float *projection, const float *view, const int32_t *viewport, const float *world,
                        const vec4 &point)
{
    mat4 pv;
    mat4_multiply(pv.m, projection, view);
    mat4_multiply(pv.m, pv.m, world);
    vec4 c;
    mat4_transform_vec4(c.ptr(), pv.m, point.ptr());
    vec3 out;
    // Maps -1..1 onto the viewport: with (0, 0, 800, 600), c = (0, 0, 0) gives (400, 300, 0.5).
    out.x = (c.x + 1.0f) * float(viewport[2]) * 0.5f + float(viewport[0]);
    out.y = (c.y + 1.0f) * float(viewport[3]) * 0.5f + float(viewport[1]);
    out.z = (c.z + 1.0f) * 0.5f;
    return out;
}

} // namespace gxl3d
