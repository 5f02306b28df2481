/*
 * Keeps triangle meshes whose vertices, faces, edges, instance attributes and material ranges live
 * in a user-counted MeshData store. Several meshes can share one store, so a change made through
 * one is seen by the others. Geometry comes in through the alloc methods and setters, through
 * copy_geometry, or through add_vertex and add_face, whose queue update_geometry turns into
 * arrays. Vertices go before faces, because their count picks the index width. build_edges then
 * welds equal vertices and numbers the edges; the welded-vertex, outline and edge queries read
 * those tables, which alloc_faces clears. Drawing hands the store to the renderer to prepare, draw
 * and finish.
 */
#include "engine3d/mesh/mesh.h"

#include "engine3d/core/alignedarrays.h"
#include "engine3d/core/log.h"
#include "engine3d/core/pagehints.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/resources/material.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <set>
#include <typeinfo>
#include <unordered_map>

namespace gxl3d {

// Vertices and triangles added one by one; turned into the store's arrays by
// build_pending_geometry.
struct PendingGeometry
{
    std::vector<vec4> vertices;  // six channels per vertex
    std::vector<uint32_t> triangles;
    // Twelve stored vectors make 2 vertices; add_vertex pushes six at a time, so nothing is left
    // over.
    size_t vertex_count() const { return vertices.size() / 6; }
};

namespace {

const vec4 kDefault = {0.0f, 0.0f, 0.0f, 1.0f};

// Room for n values, not set, the block advised for huge pages before it is
// written. Freed with delete[].
template <typename T>
T *new_unset_array(size_t n)
{
    // new throws when memory runs out. alloc_faces counts on that: it catches the exception and
    // frees the arrays already stored.
    T *array = new T[n];
    advise_huge_pages(array, n * sizeof(T));
    return array;
}

// n zeroes, as above.
template <typename T>
T *new_zeroed_array(size_t n)
{
    T *array = new_unset_array<T>(n);
    std::fill_n(array, n, T(0));
    return array;
}

// Scales x, y and z to length 1 and passes w through: (3, 0, 4) has length 5 and gives (0.6, 0,
// 0.8). A zero vector stays zero, where a division would give NaN.
vec4 normalized_or_zero(float x, float y, float z, float w)
{
    const float len2 = x * x + y * y + z * z;
    if (len2 == 0.0f)
        return vec4{0.0f, 0.0f, 0.0f, w};
    const float len = std::sqrt(len2);
    return vec4{x / len, y / len, z / len, w};
}

} // namespace

Mesh::Mesh()
    : Mesh(0)
{
}

// Kind 0 gets a store of its own. For another kind create_mesh_data makes none, which is one
// reason why so many methods test mesh_data first.
Mesh::Mesh(int kind)
{
    add_type_id(TypeMesh);
    create_mesh_data(nullptr, kind);
}

Mesh::~Mesh()
{
    // No renderer is at hand here, so release_mesh_data skips vertex_buffer_kill on this path;
    // kill is the one that passes a renderer.
    release_mesh_data(nullptr);
}

// --- store sharing -----------------------------------------------------

bool Mesh::create_mesh_data(Renderer *renderer, int kind)
{
    if (kind != 0)
        return false;
    return set_mesh_data(renderer, new MeshData);
}

// The last user destroys the store, and the order matters: the renderer is told while the store is
// still whole, and free_geometry works through mesh_data, so it must run before the delete. The
// pointer is nulled even when other meshes still use the store.
void Mesh::release_mesh_data(Renderer *renderer)
{
    if (!mesh_data)
        return;
    mesh_data->remove_user();
    if (mesh_data->get_user_count() == 0) {
        if (renderer)
            renderer->vertex_buffer_kill(mesh_data);
        free_geometry();
        delete mesh_data;
    }
    mesh_data = nullptr;
}

// Setting the current store again changes nothing, so this mesh is not counted twice. A null data
// is accepted and leaves the mesh without a store.
bool Mesh::set_mesh_data(Renderer *renderer, MeshData *data)
{
    if (data == mesh_data)
        return true;
    if (data)
        data->add_user();
    release_mesh_data(renderer);
    mesh_data = data;
    return true;
}

// Afterwards both meshes use one set of arrays, topology, dirty flags and draw settings, while the
// bounding box and sphere stay with each mesh. If the other mesh has no store, this one ends up
// without one too.
bool Mesh::share_mesh_data(Renderer *renderer, Mesh *other)
{
    if (!other)
        return false;
    return set_mesh_data(renderer, other->mesh_data);
}

bool Mesh::detach_mesh_data(Renderer *renderer)
{
    release_mesh_data(renderer);
    return true;
}

// --- geometry allocation -----------------------------------------------

bool Mesh::set_vertex_storage(bool separate_arrays, int alignment)
{
    if (!mesh_data)
        return false;
    // Just records the settings. Arrays that exist already are not moved, so this belongs before
    // alloc_vertices.
    mesh_data->separate_arrays = separate_arrays;
    mesh_data->alignment = alignment;
    return true;
}

// Must come before alloc_faces and alloc_edges, which look at num_vertices to choose between
// 16-bit and 32-bit indices.
bool Mesh::alloc_vertices(size_t n, unsigned unset)
{
    if (!mesh_data)
        return false;
    if (!mesh_data->alloc_vertices(n, unset)) {
        GXL3D_LOG(1, "Mesh %s - vertices memory allocation failed (bad alloc - %zu vertices required).", get_name(), n);
        return false;
    }
    return true;
}

namespace {

// The arrays go back the way they were made: plain ones by delete[], the normals through
// delete_vec4_array. Pointers and count are reset, so alloc_faces can call this both at its start
// and after a failure that left some arrays in place.
void free_face_arrays(MeshData *d)
{
    delete[] d->faces16;
    delete[] d->faces32;
    delete_vec4_array(d->face_normals);
    delete[] d->face_materials;
    d->faces16 = nullptr;
    d->faces32 = nullptr;
    d->face_normals = nullptr;
    d->face_materials = nullptr;
    d->num_faces = 0;
    d->face_normal_pending.clear();
}

// These arrays come from calloc and so must go back through free, not delete[]. free accepts null,
// which covers the width that is not in use and a half-finished alloc_edges.
void free_edge_arrays(MeshData *d)
{
    std::free(d->edges16);
    std::free(d->edges32);
    std::free(d->visible_edges16);
    std::free(d->visible_edges32);
    std::free(d->edge_visible);
    d->edges16 = nullptr;
    d->edges32 = nullptr;
    d->visible_edges16 = nullptr;
    d->visible_edges32 = nullptr;
    d->edge_visible = nullptr;
    d->num_edges = 0;
    d->num_visible_edges = 0;
}

// build_topology skips its work while adjacency_built is set, so clearing the flag is what forces
// a rebuild. The edge arrays themselves are left for alloc_edges to replace.
void clear_topology(MeshData *d)
{
    d->adjacency_built = false;
    d->unique_vertices.clear();
    d->weld_next.clear();
    d->vertex_faces.clear();
    d->face_edges.clear();
    d->edge_faces.clear();
}

} // namespace

// Gives the store n faces with indices and materials at 0 and normals at kDefault. Arrays named in
// unset are left unfilled, for a caller that writes them in full right afterwards, as
// copy_geometry does.
bool Mesh::alloc_faces(size_t n, bool force32, unsigned unset)
{
    if (!mesh_data)
        return false;
    MeshData *d = mesh_data;
    // A second allocation replaces the first; a failed one leaves no faces,
    // so no accessor reads an array that is not there.
    free_face_arrays(d);
    clear_topology(d);
    try {
        const bool indicesUnset = (unset & FaceIndices) != 0;
        // 65535 vertices still get 16-bit indices and 65536 get 32-bit ones. index_width must name
        // the array that was set, because readers such as build_topology choose the array by it.
        if (force32 || d->num_vertices > 65535) {
            d->faces32 = indicesUnset ? new_unset_array<uint32_t>(n * 3) : new_zeroed_array<uint32_t>(n * 3);
            d->index_width = 32;
        } else {
            d->faces16 = indicesUnset ? new_unset_array<uint16_t>(n * 3) : new_zeroed_array<uint16_t>(n * 3);
            d->index_width = 16;
        }
        d->face_normals = (unset & FaceNormals) != 0 ? new_vec4_storage(n) : new_vec4_array(n, kDefault);
        d->face_materials = (unset & FaceMaterials) != 0 ? new_unset_array<int32_t>(n) : new_zeroed_array<int32_t>(n);
        // Marks the face normals as still to be computed, whatever the array holds. It stays
        // inside the try because growing the vector can throw as well.
        d->face_normal_pending.assign(n, true);
    } catch (const std::exception &e) {
        free_face_arrays(d);
        GXL3D_LOG(1, "Mesh %s - faces memory allocation failed: %s", get_name(), e.what());
        return false;
    }
    // Set last, so that a failure above leaves the count at the 0 that free_face_arrays wrote.
    d->num_faces = n;
    d->faces_dirty = true;
    return true;
}

// Replaces the edge arrays with two ends per edge, for the full and the visible list, and one
// visibility byte per edge. calloc reports failure by null and not by an exception, so the
// pointers are checked together after the calls.
bool Mesh::alloc_edges(size_t n, bool force32)
{
    if (!mesh_data)
        return false;
    MeshData *d = mesh_data;
    free_edge_arrays(d);
    // Zeroed by calloc: a large block comes zeroed from the system and its
    // pages are only touched when written, so the visible-edge list that
    // build_edges leaves to the renderer costs nothing until it is filled.
    const size_t count = n > 0 ? n : 1;
    // count is at least 1 because calloc may return null for a size of zero, and a mesh without
    // edges would then look like a failed allocation. num_edges still becomes 0.
    bool allocated = false;
    if (force32 || d->num_vertices > 65535) {
        d->edges32 = static_cast<uint32_t *>(std::calloc(count, 2 * sizeof(uint32_t)));
        d->visible_edges32 = static_cast<uint32_t *>(std::calloc(count, 2 * sizeof(uint32_t)));
        d->edge_index_width = 32;
        allocated = d->edges32 && d->visible_edges32;
    } else {
        d->edges16 = static_cast<uint16_t *>(std::calloc(count, 2 * sizeof(uint16_t)));
        d->visible_edges16 = static_cast<uint16_t *>(std::calloc(count, 2 * sizeof(uint16_t)));
        d->edge_index_width = 16;
        allocated = d->edges16 && d->visible_edges16;
    }
    d->edge_visible = static_cast<uint8_t *>(std::calloc(count, 1));
    if (d->edges32)
        advise_huge_pages(d->edges32, count * 2 * sizeof(uint32_t));
    if (!allocated || !d->edge_visible) {
        free_edge_arrays(d);
        GXL3D_LOG(1, "Mesh %s - faces memory allocation failed: %s", get_name(), std::bad_alloc().what());
        return false;
    }
    d->num_edges = n;
    d->edges_dirty = true;
    return true;
}

// Empties the store but keeps it and its user count, so meshes sharing it lose their geometry as
// well.
void Mesh::free_geometry()
{
    if (!mesh_data)
        return;
    mesh_data->free_vertices();
    free_instance_attribs();
    free_face_arrays(mesh_data);
    free_edge_arrays(mesh_data);
    // The welding tables describe the geometry just freed; keeping them would
    // let a later build_edges with the same mode skip the rebuild and index
    // past the new arrays.
    clear_topology(mesh_data);
    mesh_data->vertex_normal_pending.clear();
    // current_face_range points into this array, so the two are cleared together.
    delete[] mesh_data->face_ranges;
    mesh_data->face_ranges = nullptr;
    mesh_data->num_face_ranges = 0;
    mesh_data->current_face_range = nullptr;
}

// Copies vertices, faces, material ids, edges and topology into this mesh's own store and takes
// over the bounds. The source needs at least one vertex and one face and a store of the same kind.
// Those tests run before free_geometry, so a refused source leaves this mesh as it was, while a
// failed allocation later on leaves it emptied or partly filled.
bool Mesh::copy_geometry(const Mesh *other)
{
    if (!other || !mesh_data || !other->mesh_data)
        return false;
    const MeshData *src = other->mesh_data;
    if (src->num_vertices == 0 || src->num_faces == 0)
        return false;
    if (src->kind != mesh_data->kind)
        return false;
    free_geometry();
    if (!mesh_data->copy_from(src))
        return false;
    MeshData *d = mesh_data;

    // Indices are copied in the source's width, whatever width this mesh
    // would have picked for the vertex count; copied arrays are not cleared
    // first.
    const bool copiesIndices = src->index_width == 32 ? src->faces32 != nullptr : src->faces16 != nullptr;
    // Source normals are copied only along with the topology, because the pending marks that tell
    // which of them are valid are copied in that same branch. Otherwise alloc_faces fills in
    // defaults and marks them all as pending.
    const bool copiesNormals = src->adjacency_built && src->face_normals != nullptr;
    if (!alloc_faces(src->num_faces, src->index_width == 32,
                     (copiesIndices ? FaceIndices : 0u) | (copiesNormals ? FaceNormals : 0u)))
        return false;
    const size_t nf = src->num_faces;
    if (src->index_width == 32 && src->faces32)
        std::memcpy(d->faces32, src->faces32, nf * 3 * sizeof(uint32_t));
    else if (src->index_width == 16 && src->faces16)
        std::memcpy(d->faces16, src->faces16, nf * 3 * sizeof(uint16_t));
    if (src->face_materials)
        std::memcpy(d->face_materials, src->face_materials, nf * sizeof(int32_t));

    if (src->num_edges > 0) {
        const size_t ne = src->num_edges;
        if (!alloc_edges(ne, src->edge_index_width == 32))
            return false;
        if (src->edge_index_width == 32) {
            if (src->edges32)
                std::memcpy(d->edges32, src->edges32, ne * 2 * sizeof(uint32_t));
            if (src->visible_edges32)
                std::memcpy(d->visible_edges32, src->visible_edges32, ne * 2 * sizeof(uint32_t));
        } else {
            if (src->edges16)
                std::memcpy(d->edges16, src->edges16, ne * 2 * sizeof(uint16_t));
            if (src->visible_edges16)
                std::memcpy(d->visible_edges16, src->visible_edges16, ne * 2 * sizeof(uint16_t));
        }
        if (src->edge_visible)
            std::memcpy(d->edge_visible, src->edge_visible, ne);
        // alloc_edges has reset this count to 0, so it has to be copied after that call.
        d->num_visible_edges = src->num_visible_edges;
    }
    // Must follow alloc_faces, which clears the topology. The tables hold vertex, face and edge
    // numbers, and they stay valid here because the arrays were copied in the same order. With the
    // flag and the weld mode set, build_topology returns at once for that mode.
    if (src->adjacency_built) {
        d->adjacency_built = true;
        d->adjacency_weld_uv = src->adjacency_weld_uv;
        d->weld_next = src->weld_next;
        d->unique_vertices = src->unique_vertices;
        d->vertex_faces = src->vertex_faces;
        d->face_edges = src->face_edges;
        d->edge_faces = src->edge_faces;
        d->vertex_normal_pending = src->vertex_normal_pending;
        d->face_normal_pending = src->face_normal_pending;
        if (src->face_normals)
            std::memcpy(d->face_normals, src->face_normals, nf * sizeof(vec4));
    }
    set_bbox(other->get_bbox_min(), other->get_bbox_max());
    set_bounding_sphere(other->get_bounding_sphere_center(), other->get_bounding_sphere_radius());
    return true;
}

bool Mesh::set_face_material(int32_t material_id, size_t face)
{
    if (!mesh_data || face >= mesh_data->num_faces || !mesh_data->face_materials)
        return false;
    // This is the material's own id, not its place in the material list: get_face_range compares
    // it with get_id.
    mesh_data->face_materials[face] = material_id;
    return true;
}

bool Mesh::set_all_face_materials(int32_t material_id)
{
    if (!mesh_data)
        return false;
    if (mesh_data->face_materials)
        std::fill(mesh_data->face_materials, mesh_data->face_materials + mesh_data->num_faces, material_id);
    return true;
}

void Mesh::set_draw_range(size_t first, size_t end)
{
    if (!mesh_data)
        return;
    mesh_data->draw_first = first;
    mesh_data->draw_end = end;
}

// Gives 0 until build_topology has run, and again after alloc_faces or free_geometry, since both
// clear the table.
size_t Mesh::get_num_welded_vertices() const
{
    return mesh_data ? mesh_data->unique_vertices.size() : 0;
}

size_t Mesh::get_num_edges() const
{
    return mesh_data ? mesh_data->num_edges : 0;
}

int Mesh::get_index_width() const
{
    return mesh_data ? mesh_data->index_width : 0;
}

void Mesh::set_draw_faces(bool flag)
{
    if (mesh_data)
        mesh_data->draw_faces = flag;
    // The flag passes down through children that are meshes. A child of another type stops it, so
    // a mesh below such a child is not reached.
    for (int i = 0; i < get_num_children(); ++i) {
        Node *child = Node::get_child(i);
        if (child && child->is_type(TypeMesh))
            static_cast<Mesh *>(child)->set_draw_faces(flag);
    }
}

// --- topology ----------------------------------------------------------

namespace {

// Reads one vertex channel: straight from the arrays of a plain store, else
// through the store's own getters (a store kind of its own).
class ChannelReader
{
public:
    // Works out start and stride once, so that loops over the vertices read memory directly. In an
    // interleaved block, channel c of vertex i lies at i * kVertexStride + c * sizeof(vec4). The
    // pointers are taken here, so a reader must not be used after the vertices are allocated
    // again.
    ChannelReader(const MeshData *d, int channel)
        : m_store(d)
        , m_channel(channel)
    {
        // An exact type test: a class derived from MeshData may keep its vertices elsewhere, so it
        // is read through its getters.
        if (typeid(*d) != typeid(MeshData))
            return;
        m_direct = true;
        if (d->separate_arrays) {
            m_base = reinterpret_cast<const unsigned char *>(d->vertex_channels[channel].data);
            m_stride = sizeof(vec4);
        } else if (d->interleaved) {
            m_base = d->interleaved + size_t(channel) * sizeof(vec4);
            m_stride = MeshData::kVertexStride;
        }
    }
    vec4 operator()(size_t i) const
    {
        // This path knows two channels, Position and, for any other value, uv0. That suits the two
        // readers build_topology makes.
        if (!m_direct)
            return m_channel == MeshData::Position ? m_store->get_position4(i) : m_store->get_uv0(i);
        if (!m_base)
            return kDefault;
        vec4 v;
        std::memcpy(&v, m_base + i * m_stride, sizeof v);
        return v;
    }

private:
    const MeshData *m_store;
    int m_channel;
    bool m_direct = false;
    const unsigned char *m_base = nullptr;
    size_t m_stride = 0;
};

// Gives the bits of f for hashing. 0 and -0 compare equal but differ in their bits; without the
// early return they could hash to different slots and never be compared.
uint32_t float_bits(float f)
{
    if (f == 0.0f)
        return 0;
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Counted lists of the items 0..count-1 by their owner: the faces (item / 3)
// of each owner below n, in item order, offsets[i] to offsets[i + 1].
template <typename Owner>
void fill_lists(IndexLists &lists, size_t n, size_t count, Owner owner)
{
    // Counts land two places up, so that after the sums offsets[o + 1] is
    // where owner o starts and serves as its write position.
    reserve_with_huge_pages(lists.offsets, n + 2);
    // Take owners 1, 0, 1 and n = 2. Counting gives 0 0 1 2 and the sums 0 0 1 3. Writing the
    // items moves each start up to its end, leaving 0 1 3 3, and dropping the last entry gives 0 1
    // 3: one item for owner 0, two for owner 1.
    lists.offsets.assign(n + 2, 0);
    for (size_t i = 0; i < count; ++i) {
        // owner must give the same answer in both passes, or the items would not fit the counted
        // room. Owners at or past n are left out of both, which drops sides marked kEmpty and
        // indices past the vertices.
        const uint32_t o = owner(i);
        if (o < n)
            ++lists.offsets[size_t(o) + 2];
    }
    for (size_t i = 2; i < n + 2; ++i)
        lists.offsets[i] += lists.offsets[i - 1];
    reserve_with_huge_pages(lists.items, lists.offsets[n + 1]);
    lists.items.resize(lists.offsets[n + 1]);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t o = owner(i);
        if (o < n)
            lists.items[lists.offsets[size_t(o) + 1]++] = uint32_t(i / 3);
    }
    lists.offsets.pop_back();
}

} // namespace

// Builds the tables in the order in which they need each other: representatives, faces per vertex,
// an edge number per side, edge ends, faces per edge, and last the rings. The edge search reads
// vertex_faces. edge_faces is filled while sides without an edge still hold kEmpty; once they read
// as 0, their faces would be listed under edge 0. Returns at once when the tables already exist
// for the same weld_uv.
void Mesh::build_topology(bool weld_uv)
{
    MeshData *d = mesh_data;
    if (!d)
        return;
    if (d->adjacency_built && d->adjacency_weld_uv == weld_uv)
        return;
    d->adjacency_weld_uv = weld_uv;
    update_bounding_box();

    const size_t nv = d->num_vertices;
    const size_t nf = d->num_faces;
    const size_t sides = nf * 3;
    // Serves as the mark for a free table slot, for a side without an edge and for a vertex
    // without a list. As the largest 32-bit value it also counts as the longest list when lengths
    // are compared.
    const uint32_t kEmpty = 0xffffffffu;
    // Corner i of the faces (face i / 3), read as face_index reads it.
    const uint16_t *const faces16 = d->index_width == 16 ? d->faces16 : nullptr;
    const uint32_t *const faces32 = d->index_width == 16 ? nullptr : d->faces32;
    auto corner = [faces16, faces32](size_t i) -> uint32_t {
        if (faces16)
            return faces16[i];
        return faces32 ? faces32[i] : 0;
    };

    // Welding: an open-addressed table keeps the first vertex of every
    // position (and texture coordinate) met so far; every vertex equal to it
    // has it as its representative. Equality is the float comparison: -0 and
    // 0 share a slot, a NaN never matches. Until the rings are linked at the
    // end, weld_next holds the representatives: the topology is large and
    // every array of it is new memory, so it keeps no scratch copies.
    std::vector<uint32_t> &rep = d->weld_next;
    reserve_with_huge_pages(rep, nv);
    rep.resize(nv);
    size_t uniqueCount = 0;
    {
        const ChannelReader position(d, MeshData::Position);
        const ChannelReader texcoord(d, MeshData::Uv0);
        auto hash_of = [&](uint32_t v) {
            const vec4 p = position(v);
            // Each coordinate has its own multiplier, so that positions with swapped values, such
            // as (1, 2, 0) and (2, 1, 0), tend to get different hashes. The shift at the end mixes
            // high bits into the low ones, which are the bits the slot mask keeps.
            uint64_t h = uint64_t(float_bits(p.x)) * 0x9E3779B97F4A7C15ull;
            h ^= uint64_t(float_bits(p.y)) * 0xC2B2AE3D27D4EB4Full;
            h ^= uint64_t(float_bits(p.z)) * 0x165667B19E3779F9ull;
            if (weld_uv) {
                const vec4 uv = texcoord(v);
                h ^= uint64_t(float_bits(uv.x)) * 0x27D4EB2F165667C5ull;
                h ^= uint64_t(float_bits(uv.y)) * 0x85EBCA77C2B2AE63ull;
                h ^= uint64_t(float_bits(uv.z)) * 0xFF51AFD7ED558CCDull;
                h ^= uint64_t(float_bits(uv.w)) * 0xC4CEB9FE1A85EC53ull;
            }
            return h ^ (h >> 29);
        };
        // The table holds one vertex per distinct key and grows with them,
        // at most half full: a mesh of shared corners needs far fewer slots
        // than it has vertices.
        size_t slots = 1024;
        // The number of slots must stay a power of two, because slots - 1 is used as the mask that
        // wraps a hash or a probe into the table.
        std::vector<uint32_t> table(slots, kEmpty);
        // Doubles the table. A slot depends on the mask, so the entries are all placed anew; they
        // are known to differ from each other, so finding a free slot is enough and nothing is
        // compared.
        auto grow = [&] {
            std::vector<uint32_t> old(slots * 2, kEmpty);
            old.swap(table);
            slots *= 2;
            for (const uint32_t m : old) {
                if (m == kEmpty)
                    continue;
                size_t slot = size_t(hash_of(m)) & (slots - 1);
                while (table[slot] != kEmpty)
                    slot = (slot + 1) & (slots - 1);
                table[slot] = m;
            }
        };
        // Going up in index order makes each representative the lowest index of its group. The
        // linking of the rings at the end depends on that.
        for (size_t l = 0; l < nv; ++l) {
            const uint32_t L = uint32_t(l);
            rep[L] = L;
            const vec4 p = position(L);
            const vec4 uv = weld_uv ? texcoord(L) : kDefault;
            size_t slot = size_t(hash_of(L)) & (slots - 1);
            for (;;) {
                const uint32_t m = table[slot];
                if (m == kEmpty) {
                    table[slot] = L;
                    // The 513th distinct vertex makes 1026 exceed 1024 and doubles the table to
                    // 2048. Since half of the slots stay free, probing for a new vertex is sure to
                    // reach an empty one and end.
                    if (++uniqueCount * 2 > slots)
                        grow();
                    break;
                }
                // A taken slot proves nothing yet, as different positions can land on it. The
                // values decide, and a mismatch moves on to the next slot.
                const vec4 q = position(m);
                bool same = q.x == p.x && q.y == p.y && q.z == p.z;
                if (same && weld_uv) {
                    const vec4 quv = texcoord(m);
                    same = quv.x == uv.x && quv.y == uv.y && quv.z == uv.z && quv.w == uv.w;
                }
                if (same) {
                    rep[L] = m;
                    break;
                }
                slot = (slot + 1) & (slots - 1);
            }
        }
    }
    // The welded vertex of corner i; an index past the vertices stands for
    // itself.
    auto welded = [&](size_t i) {
        const uint32_t v = corner(i);
        return v < nv ? rep[v] : v;
    };
    // The ends of side s (corner s to the next corner of its face), lower
    // first.
    auto side_ends = [&](size_t s, uint32_t &a, uint32_t &b) {
        // For side 5, first is 3 and the next corner is 3 + (2 + 1) % 3 = 3, which closes the
        // triangle.
        const size_t first = s - s % 3;
        a = welded(s);
        b = welded(first + (s - first + 1) % 3);
        if (a > b)
            std::swap(a, b);
    };

    // The faces of each welded vertex, in face order, as counted lists in one
    // array.
    fill_lists(d->vertex_faces, nv, sides, welded);

    // Edges: each side of a face between two welded vertices, numbered in
    // the order of their first sides. An earlier side of the same edge lies
    // in the first face that has both ends, and that face is in the lists of
    // both: the shorter list is searched. An edge whose ends both have long
    // lists (where searching could take a time of the order of the faces for
    // each side), or no list at all (indices past the vertices), is looked up
    // by its ends instead; which way an edge goes depends on its ends alone.
    reserve_with_huge_pages(d->face_edges, sides);
    d->face_edges.resize(sides);
    // These pointers are taken once the vectors have their final size; resizing one later would
    // leave its pointer dangling.
    uint32_t *const face_edges = d->face_edges.data();
    const uint32_t *const vf_offsets = d->vertex_faces.offsets.data();
    const uint32_t *const vf_items = d->vertex_faces.items.data();
    const uint32_t kLongList = 32;
    // A vertex past the end has no list to search. Its huge size makes the other end the one
    // searched, and when both ends are such, the edge goes to by_ends.
    auto list_size = [&](uint32_t v) { return v < nv ? vf_offsets[v + 1] - vf_offsets[v] : kEmpty; };
    std::unordered_map<uint64_t, uint32_t> by_ends;
    size_t ne = 0;
    for (size_t f = 0; f < nf; ++f) {
        const size_t first = f * 3;
        const uint32_t r[3] = {welded(first), welded(first + 1), welded(first + 2)};
        for (int k = 0; k < 3; ++k) {
            const size_t s = first + size_t(k);
            uint32_t a = r[k], b = r[(k + 1) % 3];
            if (a == b) {
                face_edges[s] = kEmpty;
                continue;
            }
            if (a > b)
                std::swap(a, b);
            auto joins = [a, b](uint32_t x, uint32_t y) { return (x == a && y == b) || (x == b && y == a); };
            uint32_t owner = a, other = b;
            if (list_size(b) < list_size(a))
                std::swap(owner, other);
            if (list_size(owner) > kLongList) {
                // a is below b here, so both directions of an edge share one key. emplace leaves
                // an existing entry alone and returns its number, and ne moves on just for a new
                // edge.
                const auto added = by_ends.emplace((uint64_t(a) << 32) | b, uint32_t(ne));
                face_edges[s] = added.first->second;
                if (added.second)
                    ++ne;
                continue;
            }
            uint32_t e = kEmpty;
            // The list holds face f itself, which ends the search.
            for (uint32_t i = vf_offsets[owner];; ++i) {
                const uint32_t g = vf_items[i];
                // Items ascend, so on reaching f all earlier faces of this vertex have been tried.
                // The loop has no other bound: it relies on f being in the list, which holds
                // because owner is one of f's own corners.
                if (g >= f)
                    break;
                const size_t gFirst = size_t(g) * 3;
                const uint32_t g0 = welded(gFirst), g1 = welded(gFirst + 1), g2 = welded(gFirst + 2);
                if (g0 != other && g1 != other && g2 != other)
                    continue;
                // Any two corners of a triangle form one of its sides, so when the first two sides
                // do not join the ends, the third does. Face g comes before f, so its sides are
                // numbered already.
                e = face_edges[joins(g0, g1) ? gFirst : joins(g1, g2) ? gFirst + 1 : gFirst + 2];
                break;
            }
            // One face can hold the same edge twice. Corners welded to 4, 7 and 4 give side 0 the
            // ends 4 and 7; side 1 runs back from 7 to 4 and takes side 0's number, and side 2 has
            // equal ends and no edge.
            for (int j = 0; j < k && e == kEmpty; ++j)
                if (joins(r[j], r[(j + 1) % 3]))
                    e = face_edges[first + size_t(j)];
            if (e == kEmpty)
                e = uint32_t(ne++);
            face_edges[s] = e;
        }
    }
    // Edge numbers were given out in the order of first sides, so a single pass meets them in
    // turn: the first side carrying number e supplies its ends, and e moves up. The ends go in
    // lower first, as find_edge_by_vertices expects.
    if (alloc_edges(ne, false)) {
        // The first side of edge e is the first side numbered e.
        size_t e = 0;
        for (size_t s = 0; s < sides && e < ne; ++s) {
            if (face_edges[s] != e)
                continue;
            uint32_t a, b;
            side_ends(s, a, b);
            d->set_edge(e++, a, b);
        }
    }

    // The faces of each edge, in face order.
    fill_lists(d->edge_faces, ne, sides, [face_edges](size_t i) { return face_edges[i]; });
    // A side whose two ends weld together names no edge: it reads as edge 0,
    // as it always has.
    for (size_t s = 0; s < sides; ++s)
        if (face_edges[s] == kEmpty)
            face_edges[s] = 0;

    // The rings of welded vertices: each vertex joins its representative's
    // ring, in index order, right after the representative. The
    // representatives are the unique vertices.
    d->unique_vertices.clear();
    d->unique_vertices.reserve(uniqueCount);
    // Links are written over the representatives in place. For equal vertices 0, 3 and 5, visiting
    // 3 makes the ring 0, 3 and visiting 5 makes it 0, 5, 3. A representative is visited before
    // the rest of its group, so its entry still names itself when it is tested.
    for (size_t v = 0; v < nv; ++v) {
        const uint32_t m = rep[v];
        if (m == v) {
            d->unique_vertices.push_back(uint32_t(v));
            continue;
        }
        rep[v] = rep[m];
        rep[m] = uint32_t(v);
    }
    d->adjacency_built = true;
}

// Adds the visibility marks to the topology. An edge with exactly two faces is hidden when they
// lie flat to each other; one with a single face or more than two is visible. The marks are worked
// out on each call, even when build_topology had nothing to do.
bool Mesh::build_edges(bool weld_uv)
{
    build_topology(weld_uv);
    MeshData *d = mesh_data;
    if (!d)
        return false;
    // When alloc_edges has failed, num_edges is 0 although edge_faces has entries; testing both
    // keeps the loop inside both tables.
    for (size_t e = 0; e < d->num_edges && e < d->edge_faces.size(); ++e) {
        const IndexSpan faces = d->edge_faces[e];
        bool visible = true;
        if (faces.size() == 2) {
            // alloc_faces leaves the normals pending, so they are brought up to date before they
            // are read.
            d->update_face_normal(faces[0]);
            d->update_face_normal(faces[1]);
            const vec3 a = d->get_face_normal(faces[0]);
            const vec3 b = d->get_face_normal(faces[1]);
            const float cx = a.y * b.z - a.z * b.y;
            const float cy = a.z * b.x - a.x * b.z;
            const float cz = a.x * b.y - a.y * b.x;
            const float len = std::sqrt(cx * cx + cy * cy + cz * cz);
            // For unit normals this length is the sine of the angle between them: (0, 0, 1) twice
            // gives 0 and hides the edge, (0, 0, 1) with (1, 0, 0) gives 1 and shows it.
            visible = double(len) >= 0.0001;
        }
        d->set_edge_visible(e, visible);
    }
    d->edges_dirty = true;
    return true;
}

bool Mesh::build_edge_list(bool weld_uv)
{
    return build_edges(weld_uv);
}

// --- Node and Object operations ---------------------------------------

bool Mesh::kill(Renderer *ctx)
{
    // Done while a renderer is at hand, so that vertex_buffer_kill can be called if this was the
    // store's last user.
    detach_mesh_data(ctx);
    return Object::kill(ctx);
}

// Turns the queue of add_vertex and add_face into arrays when the mesh is dirty. The flag is
// cleared first, so after a failed build nothing is tried again until a further add or pending
// setter raises it.
bool Mesh::update_geometry()
{
    if (is_dirty()) {
        set_dirty_flags(0);
        if (!build_pending_geometry())
            return false;
    }
    return Object::update_geometry();
}

// Draws with one material: the one named by the current face range if render_object_range has set
// one, else the first in the list. Binding and texture state are undone after the draw.
void Mesh::render_object(Renderer *ctx)
{
    Material *material = (mesh_data && mesh_data->current_face_range) ? nullptr : get_material(0);
    if (mesh_data && mesh_data->current_face_range) {
        // The range carries the material's node id; find it in the list.
        material = find_material_by_id(uint32_t(mesh_data->current_face_range->material_id));
    }
    if (material)
        material->bind(ctx);
    GpuProgramData *program = ctx ? ctx->gpu_program_get_active_program() : nullptr;
    bool texturing = false;
    // Texturing is switched on here only when no GPU program is active; the local flag makes sure
    // it is switched off again just in that case.
    if (material && !program && material->get_num_textures() > 0 && ctx) {
        ctx->set_texture2d_state(true);
        texturing = true;
    }
    apply_transform(ctx, program, get_transform_flag());
    render_geometry(ctx);
    if (material)
        material->unbind(ctx);
    if (texturing)
        ctx->set_texture2d_state(false);
}

void Mesh::render_object_normals(Renderer *ctx)
{
    if (!ctx || !mesh_data)
        return;
    const size_t n = get_num_vertices();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < n; ++i) {
        const vec3 p = mesh_data->get_position(i);
        const vec3 nn = mesh_data->get_normal(i);
        const float p0[4] = {p.x, p.y, p.z, 1.0f};
        // The line is a hundredth of the normal long: at x = 2, a unit normal along x ends at
        // 2.01.
        const float p1[4] = {float(double(p.x) + double(nn.x) / 100.0), float(double(p.y) + double(nn.y) / 100.0),
                             float(double(p.z) + double(nn.z) / 100.0), 1.0f};
        ctx->render_line(p0, white, p1, white);
    }
}

int32_t Mesh::get_renderer_id() const
{
    return mesh_data ? mesh_data->renderer_id : 0;
}

bool Mesh::update_bounding_box()
{
    if (!mesh_data || mesh_data->num_vertices == 0)
        return false;
    // The box starts inside out, so the first vertex sets both corners. This is also why a mesh
    // without vertices returns earlier: the inside-out box would be stored.
    vec4 mn{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f};
    vec4 mx{-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f};
    for (size_t i = 0; i < mesh_data->num_vertices; ++i) {
        const vec3 p = mesh_data->get_position(i);
        mn.x = std::min(mn.x, p.x);
        mn.y = std::min(mn.y, p.y);
        mn.z = std::min(mn.z, p.z);
        mx.x = std::max(mx.x, p.x);
        mx.y = std::max(mx.y, p.y);
        mx.z = std::max(mx.z, p.z);
    }
    set_bbox(mn, mx);
    return true;
}

// Puts the sphere round the bounding box instead of fitting it to the vertices. A box 2 wide on
// each axis gives a radius of 0.5 * sqrt(12), about 1.732, and about 1 when the primitive flag is
// set.
bool Mesh::update_bounding_sphere()
{
    if (!mesh_data || mesh_data->num_vertices == 0)
        return false;
    update_bounding_box();
    const vec4 mn = get_bbox_min();
    const vec4 mx = get_bbox_max();
    const float dx = mx.x - mn.x, dy = mx.y - mn.y, dz = mx.z - mn.z;
    const vec4 center{mn.x + dx * 0.5f, mn.y + dy * 0.5f, mn.z + dz * 0.5f, 1.0f};
    float radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (get_primitive_flag())
        radius /= 1.732f;
    set_bounding_sphere(center, radius);
    return Object::update_bounding_sphere();
}

// Positions go in with w = 1, so the matrix's translation applies, and are stored with the w that
// comes out. Normals and bounds are not changed here.
void Mesh::transform_vertices(const float *matrix)
{
    if (!mesh_data || !matrix)
        return;
    for (size_t i = 0; i < mesh_data->num_vertices; ++i) {
        const vec3 p = mesh_data->get_position(i);
        const float in[4] = {p.x, p.y, p.z, 1.0f};
        vec4 out;
        mat4_transform_vec4(out.ptr(), matrix, in);
        mesh_data->set_position4(i, out);
    }
    mesh_data->positions_dirty = true;
}

// The new mesh has a store of its own and belongs to the caller. copy_geometry brings geometry and
// bounds, not materials or children. A mesh without vertices or faces gives an empty one, since
// copy_geometry refuses it.
Node *Mesh::clone()
{
    Mesh *mesh = new Mesh;
    mesh->copy_geometry(this);
    return mesh;
}

void Mesh::render_geometry(Renderer *ctx)
{
    render_prepare(ctx);
    render_draw(ctx);
    render_finish(ctx);
}

void Mesh::render_prepare(Renderer *ctx)
{
    if (ctx && mesh_data)
        ctx->vertex_buffer_prepare(mesh_data);
}

void Mesh::render_draw(Renderer *ctx)
{
    if (ctx && mesh_data)
        ctx->vertex_buffer_draw(mesh_data);
}

void Mesh::render_finish(Renderer *ctx)
{
    if (ctx && mesh_data)
        ctx->vertex_buffer_finish(mesh_data);
}

// Writes the same fixed_function field as set_gl2_vertex_arrays, so the later of the two calls
// decides, for every mesh sharing the store.
void Mesh::set_transform_flag(int flag, Object *root)
{
    if (mesh_data)
        mesh_data->fixed_function = flag != 0;
    Object::set_transform_flag(flag, root);
}

void Mesh::set_gl2_vertex_arrays(bool flag, Object *root)
{
    if (mesh_data)
        mesh_data->fixed_function = flag;
    Object::set_gl2_vertex_arrays(flag, root);
}

void Mesh::bind_vertex_attrib_locations(Renderer *ctx, GpuProgramData *program, Object *root)
{
    set_gpu_program_vertex_attribs(ctx, program, nullptr);
    Object::bind_vertex_attrib_locations(ctx, program, root);
}

// With GL2 vertex arrays the program stays as it is and the location of its tangent attribute is
// looked up. Otherwise the locations are assigned anew and the program is linked again, because
// OpenGL applies assigned locations when it links.
void Mesh::set_gpu_program_vertex_attribs(Renderer *ctx, GpuProgramData *program, Object *root)
{
    if (!ctx || !program)
        return;
    if (get_gl2_vertex_arrays()) {
        if (mesh_data)
            mesh_data->set_tangent_location(ctx->gpu_program_get_vertex_attrib_location(program, "gxl3d_Tangent"));
    } else {
        ctx->gpu_program_update_vertex_attrib_locations(program);
        program->linked = false;
        ctx->gpu_program_link(program);
    }
    if (root) {
        for (int i = 0; i < root->get_num_children(); ++i) {
            // Passing each child as its own root carries the call down the tree; the mesh itself
            // was dealt with above.
            Node *child = root->Node::get_child(i);
            if (child && child->is_type(TypeMesh))
                static_cast<Mesh *>(child)->set_gpu_program_vertex_attribs(ctx, program, static_cast<Object *>(child));
        }
    }
}

// With a null root this is the mesh's own count. Given a root, the counts below it are added, each
// child acting as its own root: a mesh of 8 vertices with one child of 4 gives 12 when called with
// itself as root.
uint32_t Mesh::get_num_vertices(Object *root)
{
    uint32_t n = mesh_data ? uint32_t(mesh_data->num_vertices) : 0;
    if (root) {
        for (int i = 0; i < root->get_num_children(); ++i) {
            Node *child = root->Node::get_child(i);
            if (child && child->is_type(TypeObject))
                n += static_cast<Object *>(child)->get_num_vertices(static_cast<Object *>(child));
        }
    }
    return n;
}

uint32_t Mesh::get_num_faces(Object *root)
{
    uint32_t n = mesh_data ? uint32_t(mesh_data->num_faces) : 0;
    if (root) {
        for (int i = 0; i < root->get_num_children(); ++i) {
            Node *child = root->Node::get_child(i);
            if (child && child->is_type(TypeObject))
                n += static_cast<Object *>(child)->get_num_faces(static_cast<Object *>(child));
        }
    }
    return n;
}

void *Mesh::get_vertex_data(uint32_t i)
{
    if (!mesh_data || mesh_data->num_vertices == 0)
        return nullptr;
    return mesh_data->get_vertex_ptr(i);
}

// attributes6 needs room for six vectors. For a missing store or an index past the end all six
// become kDefault, so the caller still reads set values.
void Mesh::get_vertex(uint32_t i, vec4 *attributes6)
{
    if (!attributes6)
        return;
    if (!mesh_data || mesh_data->num_vertices == 0 || i >= mesh_data->num_vertices) {
        for (int c = 0; c < 6; ++c)
            attributes6[c] = kDefault;
        return;
    }
    mesh_data->get_vertex(i, attributes6);
}

bool Mesh::compute_face_normals(Object *root)
{
    if (!mesh_data || mesh_data->num_faces == 0)
        return false;
    for (size_t f = 0; f < mesh_data->num_faces; ++f)
        mesh_data->update_face_normal(f);
    return Object::compute_face_normals(root);
}

bool Mesh::compute_vertex_normals(Object *root)
{
    if (!mesh_data || mesh_data->num_vertices == 0 || mesh_data->num_faces == 0)
        return false;
    compute_face_normals(nullptr);
    for (size_t v = 0; v < mesh_data->num_vertices; ++v)
        mesh_data->update_vertex_normal(v);
    mesh_data->normals_dirty = true;
    return Object::compute_vertex_normals(root);
}

// Merges no vertices: those within epsilon of each other on every axis get one averaged normal,
// while positions, faces and counts stay as they are. Comparing all pairs takes time of the order
// of the square of the vertex count.
bool Mesh::weld_vertices(float epsilon, Object *root)
{
    if (!mesh_data || mesh_data->num_vertices == 0 || mesh_data->num_faces == 0)
        return false;
    MeshData *d = mesh_data;
    const size_t n = d->num_vertices;
    auto near = [&](const vec3 &a, const vec3 &b) {
        return b.x - epsilon <= a.x && a.x <= b.x + epsilon && b.y - epsilon <= a.y && a.y <= b.y + epsilon
            && b.z - epsilon <= a.z && a.z <= b.z + epsilon;
    };
    for (size_t a = 0; a < n; ++a) {
        const vec3 pa = d->get_position(a);
        vec3 sum = d->get_normal(a);
        int k = 1;
        // Starting after a is enough, because an earlier vertex near a has already shared its
        // average with it.
        for (size_t i = a + 1; i < n; ++i) {
            if (!near(pa, d->get_position(i)))
                continue;
            const vec3 ni = d->get_normal(i);
            sum.x += ni.x;
            sum.y += ni.y;
            sum.z += ni.z;
            ++k;
        }
        if (k > 1) {
            // Normals (1, 0, 0) and (0, 1, 0) average to (0.5, 0.5, 0) and come out as about
            // (0.707, 0.707, 0). Normals that cancel out give a zero normal.
            const vec4 avg = normalized_or_zero(sum.x / float(k), sum.y / float(k), sum.z / float(k), 0.0f);
            const vec3 n3{avg.x, avg.y, avg.z};
            d->set_normal(a, n3);
            for (size_t i = a + 1; i < n; ++i)
                if (near(pa, d->get_position(i)))
                    d->set_normal(i, n3);
        }
    }
    d->normals_dirty = true;
    return Object::weld_vertices(epsilon, root);
}

void Mesh::scale_vertices(const vec4 &s, Object *root)
{
    if (!mesh_data || mesh_data->num_vertices == 0)
        return;
    for (size_t i = 0; i < mesh_data->num_vertices; ++i) {
        const vec3 p = mesh_data->get_position(i);
        mesh_data->set_position(i, vec3{p.x * s.x, p.y * s.y, p.z * s.z});
    }
    mesh_data->positions_dirty = true;
    Object::scale_vertices(s, root);
}

// Swapping the first and third corner reverses the winding: (4, 5, 6) becomes (6, 5, 4). The
// vertex normals are not turned; flip_normals does that.
void Mesh::flip_faces(Object *root)
{
    if (mesh_data && mesh_data->num_faces > 0) {
        for (size_t f = 0; f < mesh_data->num_faces; ++f) {
            const uint32_t a = mesh_data->face_index(f, 0);
            const uint32_t c = mesh_data->face_index(f, 2);
            mesh_data->set_face_index(f, 0, c);
            mesh_data->set_face_index(f, 2, a);
        }
    }
    if (mesh_data)
        mesh_data->faces_dirty = true;
    Object::flip_faces(root);
}

void Mesh::flip_normals(Object *root)
{
    if (!mesh_data || mesh_data->num_vertices == 0)
        return;
    for (size_t i = 0; i < mesh_data->num_vertices; ++i) {
        const vec3 n = mesh_data->get_normal(i);
        mesh_data->set_normal(i, vec3{-n.x, -n.y, -n.z});
    }
    mesh_data->normals_dirty = true;
    Object::flip_normals(root);
}

void Mesh::set_vertices_color(const vec4 &color, Object *)
{
    if (!mesh_data || mesh_data->num_vertices == 0)
        return;
    // A store that hands out its colour array is filled in one go; when get_colors gives null, the
    // colours are set one vertex at a time.
    if (vec4 *colors = mesh_data->get_colors())
        std::fill_n(colors, mesh_data->num_vertices, color);
    else
        for (size_t i = 0; i < mesh_data->num_vertices; ++i)
            mesh_data->set_color(i, color);
    mesh_data->colors_dirty = true;
}

// --- vertices ----------------------------------------------------------

void Mesh::set_vertex_position(size_t i, const vec4 &p)
{
    if (!mesh_data)
        return;
    mesh_data->set_position4(i, p);
    mesh_data->positions_dirty = true;
}

// The w kept here reaches the particles through copy_positions_to_particles. get_vertex_position
// does not show it and answers with w = 1.
void Mesh::set_vertex_position_w(size_t i, float w)
{
    if (!mesh_data)
        return;
    vec4 p = mesh_data->get_position4(i);
    p.w = w;
    mesh_data->set_position4(i, p);
    mesh_data->positions_dirty = true;
}

vec4 Mesh::get_vertex_position(size_t i) const
{
    if (!mesh_data)
        return vec4{0.0f, 0.0f, 0.0f, 1.0f};
    const vec3 p = mesh_data->get_position(i);
    return vec4{p.x, p.y, p.z, 1.0f};
}

bool Mesh::get_vertex_world_position(size_t i, vec4 *out)
{
    if (!out || !mesh_data || i >= mesh_data->num_vertices)
        return false;
    const mat4 world = compute_world_matrix();
    const vec4 p = get_vertex_position(i);
    mat4_transform_vec4(out->ptr(), world.ptr(), p.ptr());
    return true;
}

void Mesh::set_vertex_normal(size_t i, const vec3 &n)
{
    if (!mesh_data)
        return;
    mesh_data->set_normal(i, n);
    mesh_data->normals_dirty = true;
}

vec4 Mesh::get_vertex_normal(size_t i) const
{
    if (!mesh_data)
        return vec4{0.0f, 0.0f, 0.0f, 0.0f};
    const vec3 n = mesh_data->get_normal(i);
    return vec4{n.x, n.y, n.z, 0.0f};
}

void Mesh::set_vertex_uv(size_t i, const vec4 &uv, int channel)
{
    if (!mesh_data)
        return;
    if (channel == 0)
        mesh_data->set_uv0(i, uv);
    else if (channel == 1)
        mesh_data->set_uv1(i, uv);
    mesh_data->uvs_dirty = true;
}

vec4 Mesh::get_vertex_uv(size_t i, int channel) const
{
    if (!mesh_data)
        return kDefault;
    return channel == 1 ? mesh_data->get_uv1(i) : mesh_data->get_uv0(i);
}

void Mesh::set_vertex_tangent(size_t i, const vec4 &t)
{
    if (!mesh_data)
        return;
    mesh_data->set_tangent(i, t);
    mesh_data->tangents_dirty = true;
}

vec4 Mesh::get_vertex_tangent(size_t i) const
{
    return mesh_data ? mesh_data->get_tangent(i) : kDefault;
}

void Mesh::set_vertex_color(size_t i, const vec4 &c)
{
    if (!mesh_data)
        return;
    mesh_data->set_color(i, c);
    mesh_data->colors_dirty = true;
}

vec4 Mesh::get_vertex_color(size_t i) const
{
    return mesh_data ? mesh_data->get_color(i) : kDefault;
}

// --- welded vertices ---------------------------------------------------

template <typename F>
void Mesh::walk_group(uint32_t r, F &&f) const
{
    // Follows the ring from r until it is back at r, so a vertex equal to no other is visited
    // once. It needs a built topology, because the links are followed without a check, and f must
    // not change them.
    const std::vector<uint32_t> &next = mesh_data->weld_next;
    uint32_t m = r;
    do {
        f(m);
        m = next[m];
    } while (m != r);
}

// u runs from 0 to get_num_welded_vertices() - 1 and is not checked, so the topology must be built
// first. The answer is the vertex that represents the group.
uint32_t Mesh::get_unique_vertex(uint32_t u) const
{
    return mesh_data->unique_vertices[u];
}

vec4 Mesh::get_unique_vertex_position(uint32_t u) const
{
    return get_vertex_position(mesh_data->unique_vertices[u]);
}

// Moves the whole group at once, so that faces meeting there do not come apart. The weld tables
// are not rebuilt: a group moved onto another one is still separate from it.
void Mesh::set_welded_vertex_position(uint32_t u, const vec4 &p)
{
    walk_group(mesh_data->unique_vertices[u], [&](uint32_t m) {
        mesh_data->set_position4(m, p);
        mesh_data->positions_dirty = true;
    });
}

void Mesh::set_welded_vertex_uv(uint32_t u, const vec4 &uv, int channel)
{
    walk_group(mesh_data->unique_vertices[u], [&](uint32_t m) {
        if (channel == 0)
            mesh_data->set_uv0(m, uv);
        else if (channel == 1)
            mesh_data->set_uv1(m, uv);
        mesh_data->uvs_dirty = true;
    });
}

// The representative comes first and the others follow in ring order, from the highest index down:
// vertices 0, 3 and 5 are listed as 0, 5, 3.
std::vector<uint32_t> Mesh::get_welded_vertices(uint32_t u) const
{
    std::vector<uint32_t> members;
    walk_group(mesh_data->unique_vertices[u], [&](uint32_t m) { members.push_back(m); });
    return members;
}

vec4 Mesh::get_unique_vertex_uv(uint32_t u, int channel) const
{
    return get_vertex_uv(mesh_data->unique_vertices[u], channel);
}

// Goes the other way from get_unique_vertex: from any vertex to the place of its group in
// unique_vertices, by a search from the start. The answer is -1 for a negative v, a mesh without a
// store or a representative that is not in the list.
int32_t Mesh::unique_vertex_index(int32_t v) const
{
    if (!mesh_data || v < 0)
        return -1;
    const uint32_t r = mesh_data->find_weld_representative(uint32_t(v));
    const std::vector<uint32_t> &u = mesh_data->unique_vertices;
    for (size_t k = 0; k < u.size(); ++k)
        if (u[k] == r)
            return int32_t(k);
    return -1;
}

// --- faces and edges ---------------------------------------------------

void Mesh::set_face(size_t f, uint32_t a, uint32_t b, uint32_t c)
{
    if (!mesh_data || f >= mesh_data->num_faces)
        return;
    mesh_data->set_face_index(f, 0, a);
    mesh_data->set_face_index(f, 1, b);
    mesh_data->set_face_index(f, 2, c);
    mesh_data->faces_dirty = true;
}

void Mesh::get_face(size_t f, uint32_t *a, uint32_t *b, uint32_t *c) const
{
    if (mesh_data)
        mesh_data->get_face(f, a, b, c);
}

void Mesh::get_face_indices(size_t f, uint32_t &a, uint32_t &b, uint32_t &c) const
{
    if (mesh_data)
        mesh_data->get_face_indices(f, a, b, c);
}

std::vector<uint32_t> Mesh::get_face_vertex_list(size_t f) const
{
    return mesh_data ? mesh_data->get_face_vertex_list(f) : std::vector<uint32_t>(3, 0);
}

void Mesh::get_face_edges(size_t f, uint32_t &e0, uint32_t &e1, uint32_t &e2) const
{
    if (mesh_data)
        mesh_data->get_face_edges(f, e0, e1, e2);
}

std::vector<uint32_t> Mesh::get_face_edge_list(size_t f) const
{
    std::vector<uint32_t> e(3, 0);
    get_face_edges(f, e[0], e[1], e[2]);
    return e;
}

// Spreads from face f across hidden edges and collects the faces lying flat with it; a visible
// edge stops the spread. The result is sorted and includes f. It rests on the marks of
// build_edges, so that must have run.
std::vector<uint32_t> Mesh::get_flat_face_group(uint32_t f) const
{
    std::set<uint32_t> result{f};
    std::set<uint32_t> work;
    uint32_t e[3] = {0, 0, 0};
    get_face_edges(f, e[0], e[1], e[2]);
    work.insert(e, e + 3);
    while (!work.empty()) {
        const uint32_t edge = *work.begin();
        if (!is_edge_visible(edge) && edge < mesh_data->edge_faces.size()) {
            for (uint32_t g : mesh_data->edge_faces[edge]) {
                if (result.count(g))
                    continue;
                result.insert(g);
                uint32_t ge[3] = {0, 0, 0};
                get_face_edges(g, ge[0], ge[1], ge[2]);
                work.insert(ge, ge + 3);
            }
        }
        // Each pass removes an edge, and edges are added only along with a face not met before, so
        // the loop ends. An edge added a second time finds its faces already in the result.
        work.erase(edge);
    }
    return std::vector<uint32_t>(result.begin(), result.end());
}

// Walks round the flat area holding f and returns welded vertices, the first repeated at the end.
// For a square of faces (0, 1, 2) and (0, 2, 3), face 0 gives 0 1 2 0. The side from 2 to 0 is
// hidden and the face beyond it has corner 3, so the loop becomes 0 1 2 3 0.
std::vector<uint32_t> Mesh::get_flat_face_outline(uint32_t f) const
{
    std::vector<uint32_t> loop;
    uint32_t c[3] = {0, 0, 0};
    get_face(f, &c[0], &c[1], &c[2]);
    for (uint32_t v : c)
        loop.push_back(mesh_data->find_weld_representative(v));
    loop.push_back(loop[0]);
    // owner[i] is the face that the side from loop[i] to loop[i + 1] was taken from. Both vectors
    // grow at the same place, loop staying one entry longer.
    std::vector<uint32_t> owner{f, f, f};
    // Each hidden side is replaced by the two sides of the face beyond it, so
    // the loop grows until every side is a visible edge. The bound keeps a
    // malformed table from looping forever.
    const size_t limit = mesh_data->num_faces * 3 + 4;
    for (size_t i = 0; i + 1 < loop.size() && loop.size() <= limit; ++i) {
        for (;;) {
            const int32_t e = find_edge_by_vertices(int32_t(loop[i]), int32_t(loop[i + 1]));
            if (e < 0 || is_edge_visible(size_t(e)) || loop.size() > limit)
                break;
            const IndexSpan faces = mesh_data->edge_faces[size_t(e)];
            int64_t g = -1;
            // The face beyond the side is one that does not own it; taking the owner would lead
            // straight back to where the side came from.
            for (uint32_t cand : faces)
                if (cand != owner[i]) {
                    g = cand;
                    break;
                }
            if (g < 0)
                break;
            uint32_t gc[3] = {0, 0, 0};
            get_face(size_t(g), &gc[0], &gc[1], &gc[2]);
            int64_t corner = -1;
            for (uint32_t v : gc) {
                const uint32_t r = mesh_data->find_weld_representative(v);
                // Looks for the corner that is neither end of the side. A face collapsed by
                // welding has none, and the side is then left as it is.
                if (r != loop[i] && r != loop[i + 1]) {
                    corner = r;
                    break;
                }
            }
            if (corner < 0)
                break;
            // i stays the same, so the side from loop[i] to the new corner is tested next, and the
            // other new side once i moves on.
            loop.insert(loop.begin() + std::ptrdiff_t(i + 1), uint32_t(corner));
            owner[i] = uint32_t(g);
            owner.insert(owner.begin() + std::ptrdiff_t(i + 1), uint32_t(g));
        }
    }
    return loop;
}

void Mesh::set_edge(size_t e, uint32_t a, uint32_t b)
{
    if (mesh_data)
        mesh_data->set_edge(e, a, b);
}

void Mesh::set_edge_visible(size_t e, bool visible)
{
    if (mesh_data)
        mesh_data->set_edge_visible(e, visible);
}

bool Mesh::is_edge_visible(size_t e) const
{
    return mesh_data && mesh_data->is_edge_visible(e);
}

void Mesh::get_edge_ends(size_t e, uint32_t *a, uint32_t *b) const
{
    if (mesh_data)
        mesh_data->get_edge_ends(e, a, b);
}

void Mesh::get_edge(size_t e, uint32_t &a, uint32_t &b) const
{
    if (mesh_data)
        mesh_data->get_edge(e, a, b);
}

IndexSpan Mesh::get_edge_faces(size_t e) const
{
    return mesh_data->get_edge_faces(e);
}

// Takes any vertex of each group, in either order: both are replaced by their representatives and
// sorted lower first, the form in which build_topology stores ends. The edges are searched one by
// one, and -1 means that none joins the two.
int32_t Mesh::find_edge_by_vertices(int32_t a, int32_t b) const
{
    if (!mesh_data || a < 0 || b < 0)
        return -1;
    uint32_t ra = mesh_data->find_weld_representative(uint32_t(a));
    uint32_t rb = mesh_data->find_weld_representative(uint32_t(b));
    if (ra > rb)
        std::swap(ra, rb);
    for (size_t e = 0; e < mesh_data->num_edges; ++e) {
        uint32_t ea = 0, eb = 0;
        mesh_data->get_edge(e, ea, eb);
        if (ea == ra && eb == rb)
            return int32_t(e);
    }
    return -1;
}

// ua and ub are places in unique_vertices, where find_edge_by_vertices takes vertex numbers.
int32_t Mesh::find_edge(uint32_t ua, uint32_t ub) const
{
    return find_edge_by_vertices(int32_t(mesh_data->unique_vertices[ua]), int32_t(mesh_data->unique_vertices[ub]));
}

// --- other vertex-wide operations -------------------------------------

bool Mesh::blend_vertices(Mesh *a, Mesh *b, float t)
{
    if (!a || !b || !mesh_data)
        return false;
    const uint32_t n = a->get_num_vertices();
    if (n != b->get_num_vertices())
        return false;
    // Vertices are paired by index, so a and b need equal counts. If this mesh has another count
    // it first takes over all of a's geometry; otherwise it keeps its own faces, colours and
    // texture coordinates.
    if (get_num_vertices() != n && !copy_geometry(a))
        return false;
    // Held within 0 to 1 so that the result lies between the two meshes: t = 0.25 between x = 0
    // and x = 4 gives 1.
    t = std::min(1.0f, std::max(0.0f, t));
    for (uint32_t i = 0; i < n; ++i) {
        const vec4 pa = a->get_vertex_position(i), pb = b->get_vertex_position(i);
        mesh_data->set_position(i, vec3{pa.x * (1.0f - t) + pb.x * t, pa.y * (1.0f - t) + pb.y * t,
                                        pa.z * (1.0f - t) + pb.z * t});
        const vec4 na = a->get_vertex_normal(i), nb = b->get_vertex_normal(i);
        // A mix of two unit normals is usually shorter than 1, so it is scaled back. Opposite
        // normals at t = 0.5 cancel out and stay zero.
        const vec4 nn = normalized_or_zero(na.x * (1.0f - t) + nb.x * t, na.y * (1.0f - t) + nb.y * t,
                                           na.z * (1.0f - t) + nb.z * t, 0.0f);
        mesh_data->set_normal(i, vec3{nn.x, nn.y, nn.z});
    }
    mesh_data->positions_dirty = true;
    mesh_data->normals_dirty = true;
    return true;
}

bool Mesh::copy_positions_to_particles()
{
    if (!mesh_data || !mesh_data->particles)
        return false;
    for (size_t i = 0; i < mesh_data->num_vertices; ++i)
        mesh_data->particles[i] = mesh_data->get_position4(i);
    return true;
}

void Mesh::set_particle(size_t i, const vec4 &p)
{
    if (mesh_data && mesh_data->particles && i < mesh_data->num_vertices)
        mesh_data->particles[i] = p;
}

void Mesh::set_particle_weight(size_t i, float w)
{
    if (mesh_data && mesh_data->particles && i < mesh_data->num_vertices)
        mesh_data->particles[i].w = w;
}

void Mesh::set_all_particle_weights(float w)
{
    if (!mesh_data || !mesh_data->particles)
        return;
    for (size_t i = 0; i < mesh_data->num_vertices; ++i)
        mesh_data->particles[i].w = w;
}

vec4 *Mesh::get_particles() const
{
    return mesh_data ? mesh_data->particles : nullptr;
}

// Sets w to 0 for particles on chosen sides of the box round the particles themselves. Bits 0x1
// and 0x2 stand for lowest and highest x, 0x4 and 0x8 for z, 0x10 and 0x20 for y, so flags of 0x3
// pin both x sides.
bool Mesh::pin_particles_on_box_faces(int flags)
{
    if (!mesh_data || !mesh_data->particles)
        return false;
    vec4 *p = mesh_data->particles;
    const size_t n = mesh_data->num_vertices;
    float mn[3] = {1e8f, 1e8f, 1e8f}, mx[3] = {-1e8f, -1e8f, -1e8f};
    for (size_t i = 0; i < n; ++i) {
        const float v[3] = {p[i].x, p[i].y, p[i].z};
        for (int c = 0; c < 3; ++c) {
            mn[c] = std::min(mn[c], v[c]);
            mx[c] = std::max(mx[c], v[c]);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // The limits are values taken from the particles, so the test is exact: a particle
        // slightly inside the box is not pinned.
        const bool pin = ((flags & 0x1) && p[i].x <= mn[0]) || ((flags & 0x2) && p[i].x >= mx[0])
                      || ((flags & 0x4) && p[i].z <= mn[2]) || ((flags & 0x8) && p[i].z >= mx[2])
                      || ((flags & 0x10) && p[i].y <= mn[1]) || ((flags & 0x20) && p[i].y >= mx[1]);
        if (pin)
            p[i].w = 0.0f;
    }
    return true;
}

// Here a particle must be at an extreme of both x and z, and y plays no part. Flag 0x1 covers the
// two corners at the lowest x and 0x4 the two at the lowest z; 0x5 pins three corners, as one
// belongs to both.
bool Mesh::pin_particles_at_corners(int flags)
{
    if (!mesh_data || !mesh_data->particles)
        return false;
    vec4 *p = mesh_data->particles;
    const size_t n = mesh_data->num_vertices;
    float minx = 1e8f, minz = 1e8f, maxx = -1e8f, maxz = -1e8f;
    for (size_t i = 0; i < n; ++i) {
        minx = std::min(minx, p[i].x);
        maxx = std::max(maxx, p[i].x);
        minz = std::min(minz, p[i].z);
        maxz = std::max(maxz, p[i].z);
    }
    for (size_t i = 0; i < n; ++i) {
        const bool atZ = p[i].z <= minz || p[i].z >= maxz;
        const bool atX = p[i].x <= minx || p[i].x >= maxx;
        const bool pin = ((flags & 0x1) && p[i].x <= minx && atZ) || ((flags & 0x2) && p[i].x >= maxx && atZ)
                      || ((flags & 0x4) && p[i].z <= minz && atX) || ((flags & 0x8) && p[i].z >= maxz && atX);
        if (pin)
            p[i].w = 0.0f;
    }
    return true;
}

// --- per-instance attributes ------------------------------------------

bool Mesh::alloc_instance_attribs(size_t n, const bool enabled[5], int alignment)
{
    if (!mesh_data)
        return false;
    // The old arrays go first, whatever is enabled now. A null enabled allocates nothing but still
    // records n instances.
    free_instance_attribs();
    mesh_data->num_instances = n;
    for (int k = 0; k < 5; ++k) {
        if (!enabled || !enabled[k])
            continue;
        MeshChannel &ch = mesh_data->instance_attribs[k];
        // With an alignment, the address in data need not be where the block begins, so the raw
        // address is kept in block beside it.
        if (alignment >= 1) {
            void *raw = nullptr;
            ch.data = alloc_aligned_vec4_array(n, size_t(alignment), &raw);
            ch.block = reinterpret_cast<uintptr_t>(raw);
        } else {
            ch.data = new_vec4_array(n, kDefault);
        }
        ch.count = ch.data ? n : 0;
    }
    return true;
}

void Mesh::free_instance_attribs()
{
    if (!mesh_data)
        return;
    for (MeshChannel &ch : mesh_data->instance_attribs)
        mesh_data->free_channel(ch);
    mesh_data->num_instances = 0;
}

size_t Mesh::get_num_instances() const
{
    return mesh_data ? mesh_data->num_instances : 0;
}

void Mesh::set_instance_attrib(int k, size_t i, const vec4 &v)
{
    if (!mesh_data || k < 0 || k > 4)
        return;
    MeshChannel &ch = mesh_data->instance_attribs[k];
    if (ch.data && i < mesh_data->num_instances && i < ch.count) {
        ch.data[i] = v;
        mesh_data->instance_dirty[k] = true;
    }
}

// For callers that write through the pointer from get_instance_attrib_array, since such writes
// mark nothing themselves.
void Mesh::mark_instance_attrib_dirty(int k)
{
    if (mesh_data && k >= 0 && k <= 4)
        mesh_data->instance_dirty[k] = true;
}

vec4 Mesh::get_instance_attrib(int k, size_t i) const
{
    if (!mesh_data || k < 0 || k > 4)
        return kDefault;
    const MeshChannel &ch = mesh_data->instance_attribs[k];
    if (!ch.data || i >= mesh_data->num_instances || i >= ch.count)
        return kDefault;
    return ch.data[i];
}

vec4 *Mesh::get_instance_attrib_array(int k) const
{
    if (!mesh_data || k < 0 || k > 4)
        return nullptr;
    return mesh_data->instance_attribs[k].data;
}

// --- pending-geometry builder -----------------------------------------

size_t Mesh::add_vertex(const vec4 &position)
{
    if (!pending)
        pending.reset(new PendingGeometry);
    const vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
    pending->vertices.push_back(position);
    pending->vertices.push_back(white);
    // The channels are 0 position, 1 colour, 2 normal and 3 first texture coordinate, so the
    // normal of vertex 2 is entry 2 * 6 + 2 = 14. Channels 4 and 5 keep the step at six;
    // build_pending_geometry does not read them.
    for (int c = 2; c < 6; ++c)
        pending->vertices.push_back(kDefault);
    set_dirty_flags(1);
    return pending->vertex_count() - 1;
}

// Does not check i or the queue itself; the setters below do so before they call it.
void Mesh::set_pending_channel(size_t i, int channel, const vec4 &v)
{
    pending->vertices[i * 6 + size_t(channel)] = v;
    set_dirty_flags(1);
}

bool Mesh::set_pending_vertex_position(size_t i, const vec4 &v)
{
    if (!pending || i >= pending->vertex_count())
        return false;
    set_pending_channel(i, 0, v);
    return true;
}

bool Mesh::set_pending_vertex_color(size_t i, const vec4 &v)
{
    if (!pending || i >= pending->vertex_count())
        return false;
    set_pending_channel(i, 1, v);
    return true;
}

bool Mesh::set_pending_vertex_normal(size_t i, const vec4 &v)
{
    if (!pending || i >= pending->vertex_count())
        return false;
    set_pending_channel(i, 2, v);
    return true;
}

bool Mesh::set_pending_vertex_uv0(size_t i, const vec4 &v)
{
    if (!pending || i >= pending->vertex_count())
        return false;
    set_pending_channel(i, 3, v);
    return true;
}

// The corners count vertices in the order of the add_vertex calls. They are not checked, so a face
// may be queued before its vertices.
bool Mesh::add_face(uint32_t a, uint32_t b, uint32_t c)
{
    if (!pending)
        pending.reset(new PendingGeometry);
    pending->triangles.push_back(a);
    pending->triangles.push_back(b);
    pending->triangles.push_back(c);
    set_dirty_flags(1);
    return true;
}

// Replaces the store's geometry by the queued one. The old geometry is freed before the counts are
// tested, so a queue without vertices or without faces leaves the mesh empty. The queue is dropped
// only after a complete build; on failure it is kept.
bool Mesh::build_pending_geometry()
{
    if (!pending)
        return false;
    free_geometry();
    const size_t nv = pending->vertex_count();
    const size_t nt = pending->triangles.size() / 3;
    if (nv == 0 || nt == 0)
        return false;
    if (!alloc_vertices(nv) || !alloc_faces(nt, false))
        return false;
    for (size_t i = 0; i < nv; ++i) {
        const vec4 *v = &pending->vertices[i * 6];
        mesh_data->set_position(i, vec3{v[0].x, v[0].y, v[0].z});
        mesh_data->set_normal(i, vec3{v[2].x, v[2].y, v[2].z});
        mesh_data->set_color(i, v[1]);
        mesh_data->set_uv0(i, v[3]);
    }
    for (size_t t = 0; t < nt; ++t)
        for (int k = 0; k < 3; ++k)
            mesh_data->set_face_index(t, k, pending->triangles[t * 3 + size_t(k)]);
    free_pending_geometry();
    return true;
}

bool Mesh::free_pending_geometry()
{
    if (!pending)
        return false;
    pending.reset();
    return true;
}

// --- face ranges and buffer mapping -----------------------------------

bool Mesh::get_face_range(int k, FaceRange *out) const
{
    if (!out || !mesh_data || mesh_data->num_faces == 0 || !mesh_data->face_materials)
        return false;
    Material *material = get_material(k);
    if (!material)
        return false;
    const int32_t id = int32_t(material->get_id());
    // Finds the first and last face with this material. Faces of other materials in between are
    // not noticed, so a material's faces should lie together: ids 5 5 7 7 give faces 2 to 3 for id
    // 7.
    int64_t first = -1, last = -1;
    for (size_t f = 0; f < mesh_data->num_faces; ++f) {
        if (mesh_data->face_materials[f] != id)
            continue;
        if (first < 0)
            first = int64_t(f);
        last = int64_t(f);
    }
    out->material_id = id;
    if (first < 0)
        return false;
    out->first = uint32_t(first);
    out->last = uint32_t(last);
    return first < last;
}

// Makes one range per material, in the order of the material list. While a range is being drawn
// current_face_range points into this array, so it must not be rebuilt then.
void Mesh::build_face_ranges()
{
    if (!mesh_data)
        return;
    delete[] mesh_data->face_ranges;
    mesh_data->face_ranges = nullptr;
    const int count = get_num_materials();
    mesh_data->num_face_ranges = size_t(count);
    if (count <= 0)
        return;
    mesh_data->face_ranges = new FaceRange[size_t(count)];
    for (int k = 0; k < count; ++k) {
        FaceRange &r = mesh_data->face_ranges[k];
        r = FaceRange{0, std::numeric_limits<uint32_t>::max(), 0};
        FaceRange found;
        const bool ok = get_face_range(k, &found);
        Material *material = get_material(k);
        r.material_id = material ? int32_t(material->get_id()) : 0;
        if (ok) {
            r.first = found.first;
            r.last = found.last;
        }
    }
}

size_t Mesh::get_num_face_ranges() const
{
    return mesh_data ? mesh_data->num_face_ranges : 0;
}

// The range travels through the store and not as an argument, and render_object reads it there to
// pick the material. It must be null again afterwards, or the next plain render_object would still
// take this range's material.
void Mesh::render_object_range(Renderer *ctx, size_t k)
{
    if (!mesh_data || !mesh_data->face_ranges || k >= mesh_data->num_face_ranges)
        return;
    mesh_data->current_face_range = &mesh_data->face_ranges[k];
    render_object(ctx);
    mesh_data->current_face_range = nullptr;
}

// Binds no material, unlike render_object_range; that is left to the caller.
void Mesh::render_geometry_range(Renderer *ctx, size_t k)
{
    if (!mesh_data || !mesh_data->face_ranges || k >= mesh_data->num_face_ranges)
        return;
    mesh_data->current_face_range = &mesh_data->face_ranges[k];
    render_geometry(ctx);
    mesh_data->current_face_range = nullptr;
}

// Runs the draw step alone, so a caller can put many ranges between one render_prepare and one
// render_finish.
void Mesh::render_draw_range(Renderer *ctx, size_t k)
{
    if (!mesh_data || !mesh_data->face_ranges || k >= mesh_data->num_face_ranges)
        return;
    mesh_data->current_face_range = &mesh_data->face_ranges[k];
    render_draw(ctx);
    mesh_data->current_face_range = nullptr;
}

// Refuses a store that does not keep separate arrays; map_vertex_buffer_access maps without that
// test and ignores its second argument.
void *Mesh::map_vertex_buffer(Renderer *ctx)
{
    if (!ctx || !mesh_data || !mesh_data->separate_arrays)
        return nullptr;
    mesh_data->mapped_vertices = ctx->vertex_buffer_map(mesh_data->vertex_buffer);
    return mesh_data->mapped_vertices;
}

void *Mesh::map_vertex_buffer_access(Renderer *ctx, int)
{
    if (!ctx || !mesh_data)
        return nullptr;
    mesh_data->mapped_vertices = ctx->vertex_buffer_map(mesh_data->vertex_buffer);
    return mesh_data->mapped_vertices;
}

bool Mesh::unmap_vertex_buffer(Renderer *ctx, int)
{
    if (!ctx || !mesh_data)
        return false;
    ctx->vertex_buffer_unmap(mesh_data->vertex_buffer);
    return true;
}

void *Mesh::get_mapped_vertices() const
{
    return mesh_data ? mesh_data->mapped_vertices : nullptr;
}

} // namespace gxl3d

namespace gxl3d {

// The caller owns the mesh, which starts with an empty store of its own.
Mesh *new_mesh()
{
    return new Mesh;
}

} // namespace gxl3d
