/*
 * Builds the box and sphere models along one path: size a mesh, generate its geometry and edges,
 * then wrap it in a model and compute the bounds. Only the box has its texture coordinates
 * replaced here.
 */
#include "document/builtinmeshes.h"

#include "engine3d/mesh/meshbox.h"
#include "engine3d/mesh/meshsphere.h"
#include "engine3d/scene/object.h"

namespace {

// The box's texture coordinates, vertex by vertex (six per side, sides in
// the order +X, -X, +Y, -Y, +Z, -Z).
constexpr float Third = 1.0f / 3.0f;
constexpr float TwoThirds = 2.0f / 3.0f;
// The cross sits on cells 1/3 wide and 1/4 high: +X, entries 0 to 5, fills u 2/3 to 1 and v 0.5 to
// 0.75.
const float BoxUvs[36][2] = {
    {TwoThirds, 0.75f}, {TwoThirds, 0.5f}, {1.0f, 0.5f},      {TwoThirds, 0.75f}, {1.0f, 0.5f},       {1.0f, 0.75f},
    {0.0f, 0.5f},       {Third, 0.5f},     {Third, 0.75f},    {0.0f, 0.5f},       {Third, 0.75f},     {0.0f, 0.75f},
    {Third, 1.0f},      {Third, 0.75f},    {TwoThirds, 0.75f}, {Third, 1.0f},     {TwoThirds, 0.75f}, {TwoThirds, 1.0f},
    {TwoThirds, 0.5f},  {Third, 0.5f},     {Third, 0.25f},    {TwoThirds, 0.25f}, {TwoThirds, 0.5f},  {Third, 0.25f},
    {TwoThirds, 0.75f}, {Third, 0.75f},    {Third, 0.5f},     {TwoThirds, 0.5f},  {TwoThirds, 0.75f}, {Third, 0.5f},
    {Third, 0.25f},     {Third, 0.0f},     {TwoThirds, 0.0f}, {Third, 0.25f},     {TwoThirds, 0.0f},  {TwoThirds, 0.25f},
};

// The mesh is attached before the bounds are updated, so that they take it in.
gxl3d::Object *modelOf(gxl3d::Mesh *mesh)
{
    auto *model = new gxl3d::Model;
    model->add_child(mesh);
    model->update_bounding_box();
    model->update_bounding_sphere();
    return model;
}

} // namespace

gxl3d::Object *builtInBoxModel()
{
    auto *box = new gxl3d::MeshBox;
    box->set_params(1.0f, 1.0f, 1.0f, 1, 1, 1);
    box->update(0.0f);
    box->build_edges(false);
    const uint32_t n = box->get_num_vertices();
    // 6 sides x 2 triangles x 3 vertices = 36 entries; the second bound stops a mesh with more
    // vertices from reading past the table.
    for (uint32_t i = 0; i < n && i < 36; ++i)
        box->set_vertex_uv(i, gxl3d::vec4{BoxUvs[i][0], BoxUvs[i][1], 1.0f, 1.0f}, 0);
    return modelOf(box);
}

gxl3d::Object *builtInSphereModel()
{
    auto *sphere = new gxl3d::MeshSphere;
    sphere->set_params(20, 20, 0.5f);
    sphere->update_geometry();
    sphere->build_edges(false);
    return modelOf(sphere);
}
