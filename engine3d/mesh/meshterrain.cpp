/*
 * Turns a square heightmap into a grid of vertices lifted along y. load_heights converts the
 * pixels to an array of luminances that this class owns; height_sample and get_height_at read it,
 * loading it first from the stored texture if it is absent. update_geometry_tree calls generate
 * when the dirty flag is up, and generate takes one sample per vertex.
 */
#include "engine3d/mesh/meshterrain.h"

#include "engine3d/mesh/meshdata.h"
#include "engine3d/scene/node.h"
#include "engine3d/resources/texture.h"

#include <algorithm>
#include <cmath>

namespace gxl3d {

MeshTerrain::MeshTerrain()
    : MeshTerrain(0)
{
}

MeshTerrain::MeshTerrain(int kind)
    : Mesh(kind)
{
    add_type_id(TypeMeshTerrain);
    set_dirty_flags(1);
}

MeshTerrain::~MeshTerrain()
{
    delete[] heights;
    heights = nullptr;
    Mesh::kill(nullptr);
}

bool MeshTerrain::kill(Renderer *ctx)
{
    delete[] heights;
    // Nulled so that the destructor does not free the array twice; a later height lookup will try
    // to load it again.
    heights = nullptr;
    return Mesh::kill(ctx);
}

bool MeshTerrain::set_params(Texture *heightmap_, int resolution_, float height_scale_, float half_size_, float min_height_)
{
    heightmap = heightmap_;
    resolution = resolution_;
    height_scale = height_scale_;
    half_size = half_size_;
    min_height = min_height_;
    set_dirty_flags(1);
    return true;
}

bool MeshTerrain::load_heights(Texture *texture)
{
    if (!texture || texture->get_width() != texture->get_height())
        return false;
    const int format = texture->get_pixel_format();
    const uint8_t *pixels = texture->get_pixels();
    // The zero width test matters because lookups compute heightmap_size - 1, which would wrap
    // around. Every failing check returns before the old heights are touched.
    if ((format != 1 && format != 2) || !pixels || texture->get_width() == 0)
        return false;
    const size_t s = size_t(texture->get_width());
    float *loaded = new float[s * s];
    for (size_t i = 0; i < s * s; ++i) {
        const uint8_t *b = pixels + i * 3;
        // The weights add up to 1, so heights lie between 0 and 1: bytes (255, 0, 0) give 0.3.
        loaded[i] = 0.3f * float(b[0]) / 255.0f + 0.59f * float(b[1]) / 255.0f + 0.11f * float(b[2]) / 255.0f;
    }
    delete[] heights;
    heights = loaded;
    heightmap_size = s;
    return true;
}

float MeshTerrain::get_height_at(float x, float z, float size, float scale)
{
    if (!heights && !load_heights(heightmap))
        return 0.0f;
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes;
    // the range test below does the same.
    if (!(size > 0.0f))
        return 0.0f;
    const float s1 = float(heightmap_size - 1);
    // Takes the sample at or below the position, without blending. For a 5-pixel map and size 8, x
    // = 6 and z = 4 give column 3 and row 2, so index 3 + 5 * 2 = 13.
    const float column = std::floor(x / size * s1), row = std::floor(z / size * s1);
    // Positions off the map have no height rather than one read past it.
    if (!(column >= 0.0f && column <= s1 && row >= 0.0f && row <= s1))
        return 0.0f;
    return scale * heights[size_t(column) + heightmap_size * size_t(row)];
}

float MeshTerrain::height_sample(size_t c, size_t r, size_t n)
{
    if (!heights && !load_heights(heightmap))
        return 0.0f;
    const size_t s = heightmap_size;
    // n must not be 0, which generate ensures. Grid column 3 of 8 on a 5-pixel map becomes
    // floor(1.5) = 1.
    const size_t column = size_t(std::floor(float(c) / float(n) * float(s - 1)));
    const size_t row = size_t(std::floor(float(s - 1) * float(r) / float(n)));
    // The last grid line lands on s - 1, and the clamp keeps rounding from stepping past it.
    return heights[std::min(column, s - 1) + s * std::min(row, s - 1)];
}

bool MeshTerrain::update_geometry_tree(Node *)
{
    if (!is_dirty())
        return true;
    set_dirty_flags(0);
    return generate();
}

bool MeshTerrain::generate()
{
    free_geometry();
    // A resolution of 0 (the default) would divide by zero and index the
    // heights with NaN: one cell is the least there is.
    const int n = std::max(resolution, int32_t(1));
    const size_t un = size_t(n);
    if (!alloc_vertices((un + 1) * (un + 1)) || !alloc_faces(2 * un * un, false))
        return false;
    MeshData *d = get_mesh_data();
    const float spacing = 2.0f * half_size / float(n);
    for (size_t r = 0; r <= un; ++r)
        for (size_t c = 0; c <= un; ++c) {
            const size_t v = r * (un + 1) + c;
            // The floor applies after scaling, so min_height is in world units, not luminance.
            const float y = std::max(height_scale * height_sample(c, r, un), min_height);
            // With half_size 10 and 4 cells the spacing is 5, and x runs -10, -5, 0, 5, 10.
            d->set_position(v, vec3{float(c) * spacing - half_size, y, float(r) * spacing - half_size});
            d->set_uv0(v, vec4{float(c) / float(n), float(r) / float(n), 0.0f, 1.0f});
            d->set_color(v, vec4{1.0f, 1.0f, 1.0f, 1.0f});
            d->set_normal(v, vec3{0.0f, 0.0f, 0.0f});
        }
    size_t f = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const uint32_t e = uint32_t(r * (n + 1) + c);
            const uint32_t N = uint32_t(n);
            // Both triangles share the diagonal from e to e + N + 2 and wind towards +y. For n = 4
            // the first cell gives (0, 6, 1) and (0, 5, 6).
            set_face(f++, e, e + N + 2, e + 1);
            set_face(f++, e, e + N + 1, e + N + 2);
        }
    d->positions_dirty = d->normals_dirty = d->colors_dirty = d->uvs_dirty = d->faces_dirty = true;
    return true;
}

} // namespace gxl3d
