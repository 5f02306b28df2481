#pragma once

#include "engine3d/core/math.h"

#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <vector>

namespace gxl3d {

// One vertex channel or per-instance attribute array: 4-float elements,
// either a plain new[] array (block 0) or an aligned block whose raw
// allocation is remembered in `block`.
struct MeshChannel
{
    size_t count = 0;
    uintptr_t block = 0;
    vec4 *data = nullptr;
    int32_t location = -1;
};

// One list of an IndexLists: a view into its shared array.
struct IndexSpan
{
    const uint32_t *first = nullptr;
    const uint32_t *last = nullptr;
    const uint32_t *begin() const { return first; }
    const uint32_t *end() const { return last; }
    size_t size() const { return size_t(last - first); }
    bool empty() const { return first == last; }
    uint32_t operator[](size_t i) const { return first[i]; }
};

// Many short lists of indices in one array: list i holds
// items[offsets[i]] up to items[offsets[i + 1]].
struct IndexLists
{
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> items;
    size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
    IndexSpan operator[](size_t i) const
    {
        return IndexSpan{items.data() + offsets[i], items.data() + offsets[i + 1]};
    }
    void clear()
    {
        offsets.clear();
        items.clear();
    }
};

// A run of faces drawn with one material: first and last face inclusive.
struct FaceRange
{
    uint32_t first = 0;
    uint32_t last = 0;
    int32_t material_id = 0;
};

// The geometry store behind every engine mesh. Channels are numbered
// position, colour, normal, UV0, UV1, tangent everywhere (tables, attribute
// locations, dirty flags). The mesh owns the face, edge and instance arrays
// and frees them (Mesh::free_geometry); the store frees its vertex arrays.
// Reads out of range give the channel's default, writes out of range are
// ignored; the dirty flags are the mesh's business.
struct MeshData
{
public:
    enum Channel { Position = 0, Color, Normal, Uv0, Uv1, Tangent, NumChannels };
    static constexpr unsigned channelBit(Channel c) { return 1u << unsigned(c); }
    // The particle array in alloc_vertices' `unset`, beside the channels.
    static constexpr unsigned kParticlesBit = 1u << unsigned(NumChannels);
    static const int kVertexStride = 96;

    MeshData();
    virtual ~MeshData();

    MeshData(const MeshData &) = delete;
    MeshData &operator=(const MeshData &) = delete;

    virtual void *get_vertex_ptr(size_t i);
    virtual void get_vertex(size_t i, vec4 out[6]);
    virtual int get_vertex_stride() const;
    virtual void *get_interleaved();

    virtual int get_position_size() const;
    virtual int get_color_size() const;
    virtual int get_normal_size() const;
    virtual int get_uv0_size() const;
    virtual int get_uv1_size() const;
    virtual int get_tangent_size() const;

    virtual int get_position_components() const;
    virtual int get_color_components() const;
    virtual int get_normal_components() const;
    virtual int get_uv0_components() const;
    virtual int get_uv1_components() const;
    virtual int get_tangent_components() const;

    virtual int get_position_bytes() const;
    virtual int get_color_bytes() const;
    virtual int get_normal_bytes() const;
    virtual int get_uv0_bytes() const;
    virtual int get_uv1_bytes() const;
    virtual int get_tangent_bytes() const;

    virtual vec4 *get_positions();
    virtual vec4 *get_colors();
    virtual vec4 *get_normals();
    virtual vec4 *get_uv0s();
    virtual vec4 *get_uv1s();
    virtual vec4 *get_tangents();

    virtual vec3 get_position(size_t i) const;
    virtual vec4 get_position4(size_t i) const;
    virtual vec4 get_color(size_t i) const;
    virtual vec3 get_normal(size_t i) const;
    virtual vec4 get_uv0(size_t i) const;
    virtual vec4 get_uv1(size_t i) const;
    virtual vec4 get_tangent(size_t i) const;

    virtual void set_position(size_t i, const vec3 &p);
    virtual void set_position4(size_t i, const vec4 &p);
    virtual void set_normal(size_t i, const vec3 &n);
    virtual void set_color(size_t i, const vec4 &c);
    virtual void set_uv0(size_t i, const vec4 &uv);
    virtual void set_uv1(size_t i, const vec4 &uv);
    virtual void set_tangent(size_t i, const vec4 &t);

    // Frees the arrays of an earlier allocation first. Every channel holds
    // the default (0, 0, 0, 1) in each vertex, as do the particles, except
    // the arrays named in `unset` (bits 1 << Channel, kParticlesBit): those
    // are left as the allocator gives them, for a caller that writes every
    // vertex of them right after (a loader, a copy), so that large models
    // are not written twice. On failure every vertex array is released and
    // the store holds 0 vertices.
    virtual bool alloc_vertices(size_t n, unsigned unset = 0);
    virtual void free_vertices();
    virtual bool copy_from(const MeshData *source);

    void set_kind(int kind) { this->kind = kind; }
    int get_kind() const { return kind; }

    void set_position_location(int32_t l) { set_location(Position, l); }
    void set_color_location(int32_t l) { set_location(Color, l); }
    void set_normal_location(int32_t l) { set_location(Normal, l); }
    void set_uv0_location(int32_t l) { set_location(Uv0, l); }
    void set_uv1_location(int32_t l) { set_location(Uv1, l); }
    void set_tangent_location(int32_t l) { set_location(Tangent, l); }
    int32_t get_position_location() const { return attrib_locations[Position]; }
    int32_t get_color_location() const { return attrib_locations[Color]; }
    int32_t get_normal_location() const { return attrib_locations[Normal]; }
    int32_t get_uv0_location() const { return attrib_locations[Uv0]; }
    int32_t get_uv1_location() const { return attrib_locations[Uv1]; }
    int32_t get_tangent_location() const { return attrib_locations[Tangent]; }

    bool is_separate_arrays() const { return separate_arrays; }
    size_t get_num_vertices() const { return num_vertices; }

    void add_user() { ++user_count; }
    void remove_user() { if (user_count > 0) --user_count; }
    int32_t get_user_count() const { return user_count; }

    const pthread_t &get_owner_thread() const { return owner_thread; }
    void set_owner_thread() { owner_thread = pthread_self(); }
    bool is_owner_thread() const { return pthread_equal(owner_thread, pthread_self()) != 0; }

    // Faces and edges at the live index width.
    uint32_t face_index(size_t f, int corner) const;
    void set_face_index(size_t f, int corner, uint32_t v);
    void get_face(size_t f, uint32_t *a, uint32_t *b, uint32_t *c) const;
    void get_face_indices(size_t f, uint32_t &a, uint32_t &b, uint32_t &c) const;
    std::vector<uint32_t> get_face_vertex_list(size_t f) const;
    void get_face_edges(size_t f, uint32_t &e0, uint32_t &e1, uint32_t &e2) const;

    void set_edge(size_t e, uint32_t a, uint32_t b);
    void set_visible_edge(size_t k, uint32_t a, uint32_t b);
    void get_edge_ends(size_t e, uint32_t *a, uint32_t *b) const;
    void get_edge(size_t e, uint32_t &a, uint32_t &b) const;
    void set_edge_visible(size_t e, bool visible);
    bool is_edge_visible(size_t e) const;
    IndexSpan get_edge_faces(size_t e) const { return edge_faces[e]; }

    uint32_t find_weld_representative(uint32_t v) const;
    void update_face_normal(size_t f);
    vec3 get_face_normal(size_t f) const;
    void update_vertex_normal(size_t v);
    void rebuild_visible_edges();

    void free_channel(MeshChannel &channel);

    // Fields, in the order the renderer and the mesh know them.
    int32_t attrib_locations[6] = {0, 1, 2, 3, 4, 5};
    uintptr_t interleaved_block = 0;
    uint32_t vertex_buffer = 0;
    uint32_t vertex_array = 0;
    void *mapped_vertices = nullptr;
    size_t num_vertices = 0;
    size_t draw_first = 0;
    size_t draw_end = 0;
    bool separate_arrays = true;
    int32_t alignment = 0;
    vec4 *particles = nullptr;
    bool wireframe = false;
    bool draw_faces = true;
    uint32_t index_buffer = 0;
    size_t num_faces = 0;
    uint16_t *faces16 = nullptr;
    uint32_t *faces32 = nullptr;
    vec4 *face_normals = nullptr;
    int32_t *face_materials = nullptr;
    int32_t index_width = 32;
    uint32_t edge_index_buffer = 0;
    size_t num_edges = 0;
    size_t num_visible_edges = 0;
    uint16_t *edges16 = nullptr;
    uint32_t *edges32 = nullptr;
    uint16_t *visible_edges16 = nullptr;
    uint32_t *visible_edges32 = nullptr;
    uint8_t *edge_visible = nullptr;
    int32_t edge_index_width = 32;
    uint32_t instance_buffer = 0;
    size_t num_instances = 0;
    MeshChannel instance_attribs[5];
    uint32_t vertex_buffer_usage = 0;
    uint32_t index_buffer_usage = 0;
    bool faces_dirty = false;
    bool edges_dirty = false;
    bool positions_dirty = false;
    bool normals_dirty = false;
    bool tangents_dirty = false;
    bool colors_dirty = false;
    bool uvs_dirty = false;
    bool patches = false;
    bool fixed_function = false;
    bool instance_dirty[5] = {false, false, false, false, false};
    FaceRange *face_ranges = nullptr;
    size_t num_face_ranges = 0;
    FaceRange *current_face_range = nullptr;
    pthread_t owner_thread;
    int32_t renderer_id = 0;
    int32_t user_count = 0;
    int32_t kind = 0;
    MeshChannel vertex_channels[6];
    unsigned char *interleaved = nullptr;
    bool adjacency_built = false;
    bool adjacency_weld_uv = false;
    std::vector<uint32_t> unique_vertices;
    std::vector<uint32_t> weld_next;
    IndexLists vertex_faces;
    std::vector<uint32_t> face_edges;
    IndexLists edge_faces;
    std::vector<bool> vertex_normal_pending;
    std::vector<bool> face_normal_pending;

private:
    void set_location(int channel, int32_t location);
    vec4 read(int channel, size_t i) const;
    void write(int channel, size_t i, const vec4 &v);
    void release_vertex_arrays();
};

} // namespace gxl3d
