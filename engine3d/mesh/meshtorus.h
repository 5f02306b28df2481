#pragma once

#include "engine3d/mesh/mesh.h"

#include <cstddef>
#include <cstdint>

namespace gxl3d {

// A torus about the y axis: a profile ring of the tube in the XY plane,
// turned in `segments` steps. The tube centre lies at outer_radius -
// tube_radius from the axis. Rebuilt on the next geometry update after a
// change.
class MeshTorus : public Mesh
{
public:
    MeshTorus();
    explicit MeshTorus(int kind);
    ~MeshTorus() override;

    bool set_params(int segments, float outer_radius, float tube_radius);
    float get_outer_radius() const { return outer_radius; }
    float get_tube_radius() const { return tube_radius; }
    int get_segments() const { return segments; }
    bool update_geometry() override;

private:
    bool generate();

    float outer_radius = 5.0f;
    float tube_radius = 2.0f;
    int32_t segments = 20;
};

} // namespace gxl3d
