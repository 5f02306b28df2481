#pragma once

#include "engine3d/mesh/mesh.h"

#include <cstdint>

namespace gxl3d {

// A UV sphere about the origin: stack 0 is the pole at +z, slice 0 lies on
// +y. By default every triangle has three vertices of its own (so welding
// and edge building see the facets); with shared vertices it is one grid of
// (stacks + 1) x (slices + 1) points. Nothing is generated until the next
// update_geometry after a change.
class MeshSphere : public Mesh
{
public:
    MeshSphere();
    explicit MeshSphere(int kind);
    ~MeshSphere() override;

    // Fewer than 3 slices or 2 stacks are built as 3 and 2.
    bool set_params(int slices, int stacks, float radius);
    bool set_shared_vertices(bool flag);
    float get_radius() const { return radius; }
    int get_slices() const { return slices; }
    int get_stacks() const { return stacks; }
    bool get_shared_vertices() const { return shared_vertices; }

    // Regenerates when the rebuild flag is set, then updates the bounds.
    bool update_geometry() override;

    // Writes the grid point of stack i and slice j of a sphere with n slices
    // and s stacks into vertex k.
    void set_grid_vertex(size_t k, int i, int j, int n, int s, float r);

private:
    bool generate();

    float radius = 4.0f;
    int32_t slices = 20;
    int32_t stacks = 20;
    bool shared_vertices = false;
};

} // namespace gxl3d
