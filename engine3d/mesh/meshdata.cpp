#include "engine3d/mesh/meshdata.h"

#include "engine3d/core/alignedarrays.h"
#include "engine3d/core/log.h"
#include "engine3d/core/pagehints.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <new>

namespace gxl3d {

namespace {

const vec4 kDefault = {0.0f, 0.0f, 0.0f, 1.0f};

} // namespace

MeshData::MeshData()
    : owner_thread(pthread_self())
{
    for (int c = 0; c < NumChannels; ++c)
        vertex_channels[c].location = c;
    for (int k = 0; k < 5; ++k)
        instance_attribs[k].location = 6 + k;
}

MeshData::~MeshData()
{
    // Vertex, face and edge arrays belong to the mesh's free_geometry; a store
    // deleted without it must still not leak its vertex arrays.
    release_vertex_arrays();
}

void *MeshData::get_vertex_ptr(size_t i)
{
    return interleaved ? interleaved + i * kVertexStride : nullptr;
}

void MeshData::get_vertex(size_t i, vec4 out[6])
{
    for (int c = 0; c < NumChannels; ++c)
        out[c] = kDefault;
    if (separate_arrays) {
        for (int c = 0; c < NumChannels; ++c)
            if (vertex_channels[c].data)
                out[c] = vertex_channels[c].data[i];
    } else if (interleaved) {
        std::memcpy(out, interleaved + i * kVertexStride, kVertexStride);
    }
}

int MeshData::get_vertex_stride() const { return kVertexStride; }
void *MeshData::get_interleaved() { return interleaved; }

int MeshData::get_position_size() const { return 16; }
int MeshData::get_color_size() const { return 16; }
int MeshData::get_normal_size() const { return 16; }
int MeshData::get_uv0_size() const { return 16; }
int MeshData::get_uv1_size() const { return 16; }
int MeshData::get_tangent_size() const { return 16; }

int MeshData::get_position_components() const { return 4; }
int MeshData::get_color_components() const { return 4; }
int MeshData::get_normal_components() const { return 4; }
int MeshData::get_uv0_components() const { return 4; }
int MeshData::get_uv1_components() const { return 4; }
int MeshData::get_tangent_components() const { return 4; }

int MeshData::get_position_bytes() const { return int(num_vertices * 16); }
int MeshData::get_color_bytes() const { return int(num_vertices * 16); }
int MeshData::get_normal_bytes() const { return int(num_vertices * 16); }
int MeshData::get_uv0_bytes() const { return int(num_vertices * 16); }
int MeshData::get_uv1_bytes() const { return int(num_vertices * 16); }
int MeshData::get_tangent_bytes() const { return int(num_vertices * 16); }

vec4 *MeshData::get_positions() { return vertex_channels[Position].data; }
vec4 *MeshData::get_colors() { return vertex_channels[Color].data; }
vec4 *MeshData::get_normals() { return vertex_channels[Normal].data; }
vec4 *MeshData::get_uv0s() { return vertex_channels[Uv0].data; }
vec4 *MeshData::get_uv1s() { return vertex_channels[Uv1].data; }
vec4 *MeshData::get_tangents() { return vertex_channels[Tangent].data; }

vec4 MeshData::read(int channel, size_t i) const
{
    if (i >= num_vertices)
        return kDefault;
    if (separate_arrays) {
        const vec4 *a = vertex_channels[channel].data;
        return a ? a[i] : kDefault;
    }
    if (!interleaved)
        return kDefault;
    vec4 v;
    std::memcpy(&v, interleaved + i * kVertexStride + channel * 16, sizeof v);
    return v;
}

void MeshData::write(int channel, size_t i, const vec4 &v)
{
    if (i >= num_vertices)
        return;
    if (separate_arrays) {
        if (vec4 *a = vertex_channels[channel].data)
            a[i] = v;
    } else if (interleaved) {
        std::memcpy(interleaved + i * kVertexStride + channel * 16, &v, sizeof v);
    }
}

vec3 MeshData::get_position(size_t i) const
{
    if (i >= num_vertices)
        return vec3{0.0f, 0.0f, 0.0f};
    const vec4 p = read(Position, i);
    return vec3{p.x, p.y, p.z};
}

vec4 MeshData::get_position4(size_t i) const { return read(Position, i); }
vec4 MeshData::get_color(size_t i) const { return read(Color, i); }

vec3 MeshData::get_normal(size_t i) const
{
    if (i >= num_vertices)
        return vec3{0.0f, 0.0f, 0.0f};
    const vec4 n = read(Normal, i);
    return vec3{n.x, n.y, n.z};
}

vec4 MeshData::get_uv0(size_t i) const { return read(Uv0, i); }
vec4 MeshData::get_uv1(size_t i) const { return read(Uv1, i); }
vec4 MeshData::get_tangent(size_t i) const { return read(Tangent, i); }

void MeshData::set_position(size_t i, const vec3 &p) { write(Position, i, vec4{p.x, p.y, p.z, 1.0f}); }
void MeshData::set_position4(size_t i, const vec4 &p) { write(Position, i, p); }
void MeshData::set_normal(size_t i, const vec3 &n) { write(Normal, i, vec4{n.x, n.y, n.z, 0.0f}); }
void MeshData::set_color(size_t i, const vec4 &c) { write(Color, i, c); }
void MeshData::set_uv0(size_t i, const vec4 &uv) { write(Uv0, i, uv); }
void MeshData::set_uv1(size_t i, const vec4 &uv) { write(Uv1, i, uv); }
void MeshData::set_tangent(size_t i, const vec4 &t) { write(Tangent, i, t); }

bool MeshData::alloc_vertices(size_t n, unsigned unset)
{
    // A second allocation replaces the first instead of leaking it.
    release_vertex_arrays();
    num_vertices = n;
    draw_first = 0;
    draw_end = n;
    const auto leftUnset = [unset](int c) { return (unset & channelBit(Channel(c))) != 0; };
    try {
        if (separate_arrays) {
            for (int c = 0; c < NumChannels; ++c) {
                MeshChannel &ch = vertex_channels[c];
                if (alignment < 1) {
                    ch.data = leftUnset(c) ? new_vec4_storage(n) : new_vec4_array(n, kDefault);
                } else {
                    void *raw = nullptr;
                    ch.data = leftUnset(c) ? alloc_aligned_vec4_storage(n, size_t(alignment), &raw)
                                           : alloc_aligned_vec4_array(n, size_t(alignment), &raw);
                    if (!ch.data)
                        throw std::bad_alloc();
                    ch.block = reinterpret_cast<uintptr_t>(raw);
                }
            }
        } else {
            if (alignment < 1) {
                interleaved = new unsigned char[n * kVertexStride];
                advise_huge_pages(interleaved, n * kVertexStride);
                for (size_t i = 0; i < n; ++i)
                    for (int c = 0; c < NumChannels; ++c)
                        if (!leftUnset(c))
                            std::memcpy(interleaved + i * kVertexStride + c * 16, &kDefault, 16);
            } else {
                void *raw = nullptr;
                interleaved = static_cast<unsigned char *>(alloc_aligned_vertex96_array(n, size_t(alignment), &raw));
                if (!interleaved)
                    throw std::bad_alloc();
                interleaved_block = reinterpret_cast<uintptr_t>(raw);
            }
        }
        particles = (unset & kParticlesBit) != 0 ? new_vec4_storage(n) : new_vec4_array(n, kDefault);
        vertex_normal_pending.assign(n, true);
    } catch (const std::exception &e) {
        release_vertex_arrays();
        GXL3D_LOG(1, "Mesh data allocation failed - %zu vertices required - error: %s", n, e.what());
        return false;
    } catch (...) {
        release_vertex_arrays();
        GXL3D_LOG(1, "Mesh data allocation failed - %zu vertices required - unknown error.", n);
        return false;
    }
    return true;
}

void MeshData::release_vertex_arrays()
{
    if (interleaved) {
        if (interleaved_block) {
            void *raw = reinterpret_cast<void *>(interleaved_block);
            void *array = interleaved;
            free_aligned_vertex96_array(&array, 0, &raw);
        } else {
            delete[] interleaved;
        }
    }
    interleaved = nullptr;
    interleaved_block = 0;
    for (MeshChannel &ch : vertex_channels) {
        int32_t location = ch.location;
        free_channel(ch);
        ch.location = location;
    }
    delete_vec4_array(particles);
    particles = nullptr;
    num_vertices = 0;
    draw_first = draw_end = 0;
}

void MeshData::free_vertices()
{
    if (num_vertices == 0)
        return;
    release_vertex_arrays();
}

void MeshData::free_channel(MeshChannel &channel)
{
    if (channel.data) {
        if (channel.block) {
            void *raw = reinterpret_cast<void *>(channel.block);
            vec4 *array = channel.data;
            free_aligned_vec4_array(&array, 0, &raw);
        } else {
            delete_vec4_array(channel.data);
        }
    }
    channel.count = 0;
    channel.block = 0;
    channel.data = nullptr;
}

bool MeshData::copy_from(const MeshData *source)
{
    if (!source || source->num_vertices == 0)
        return false;
    const size_t n = source->num_vertices;
    free_vertices();
    separate_arrays = source->separate_arrays;
    // The channels copied below are written whole: they need no defaults
    // first.
    unsigned copied = 0;
    for (int c = 0; c < NumChannels; ++c)
        if (separate_arrays ? source->vertex_channels[c].data != nullptr : source->interleaved != nullptr)
            copied |= channelBit(Channel(c));
    if (!alloc_vertices(n, copied))
        return false;
    for (int c = 0; c < NumChannels; ++c)
        if (source->vertex_channels[c].data && vertex_channels[c].data)
            std::memcpy(vertex_channels[c].data, source->vertex_channels[c].data, n * 16);
    if (source->interleaved && interleaved)
        std::memcpy(interleaved, source->interleaved, n * kVertexStride);
    return true;
}

void MeshData::set_location(int channel, int32_t location)
{
    attrib_locations[channel] = location;
    vertex_channels[channel].location = location;
}

uint32_t MeshData::face_index(size_t f, int corner) const
{
    if (index_width == 16)
        return faces16 ? faces16[f * 3 + corner] : 0;
    return faces32 ? faces32[f * 3 + corner] : 0;
}

void MeshData::set_face_index(size_t f, int corner, uint32_t v)
{
    if (index_width == 16) {
        if (faces16)
            faces16[f * 3 + corner] = uint16_t(v);
    } else if (faces32) {
        faces32[f * 3 + corner] = v;
    }
}

void MeshData::get_face(size_t f, uint32_t *a, uint32_t *b, uint32_t *c) const
{
    if (f >= num_faces)
        return;
    if (a) *a = face_index(f, 0);
    if (b) *b = face_index(f, 1);
    if (c) *c = face_index(f, 2);
}

void MeshData::get_face_indices(size_t f, uint32_t &a, uint32_t &b, uint32_t &c) const
{
    get_face(f, &a, &b, &c);
}

std::vector<uint32_t> MeshData::get_face_vertex_list(size_t f) const
{
    std::vector<uint32_t> list(3, 0);
    get_face(f, &list[0], &list[1], &list[2]);
    return list;
}

void MeshData::get_face_edges(size_t f, uint32_t &e0, uint32_t &e1, uint32_t &e2) const
{
    if (f >= num_faces || face_edges.size() < (f + 1) * 3)
        return;
    e0 = face_edges[f * 3];
    e1 = face_edges[f * 3 + 1];
    e2 = face_edges[f * 3 + 2];
}

void MeshData::set_edge(size_t e, uint32_t a, uint32_t b)
{
    if (e >= num_edges)
        return;
    if (edge_index_width == 16) {
        if (!edges16)
            return;
        edges16[e * 2] = uint16_t(a);
        edges16[e * 2 + 1] = uint16_t(b);
    } else {
        if (!edges32)
            return;
        edges32[e * 2] = a;
        edges32[e * 2 + 1] = b;
    }
    if (edge_visible)
        edge_visible[e] = 1;
    edges_dirty = true;
}

void MeshData::set_visible_edge(size_t k, uint32_t a, uint32_t b)
{
    if (k >= num_edges)
        return;
    if (edge_index_width == 16) {
        if (!visible_edges16)
            return;
        visible_edges16[k * 2] = uint16_t(a);
        visible_edges16[k * 2 + 1] = uint16_t(b);
    } else {
        if (!visible_edges32)
            return;
        visible_edges32[k * 2] = a;
        visible_edges32[k * 2 + 1] = b;
    }
    edges_dirty = true;
}

void MeshData::get_edge_ends(size_t e, uint32_t *a, uint32_t *b) const
{
    if (e >= num_edges)
        return;
    uint32_t ea = 0, eb = 0;
    if (edge_index_width == 16) {
        if (!edges16)
            return;
        ea = edges16[e * 2];
        eb = edges16[e * 2 + 1];
    } else {
        if (!edges32)
            return;
        ea = edges32[e * 2];
        eb = edges32[e * 2 + 1];
    }
    if (a) *a = ea;
    if (b) *b = eb;
}

void MeshData::get_edge(size_t e, uint32_t &a, uint32_t &b) const
{
    get_edge_ends(e, &a, &b);
}

void MeshData::set_edge_visible(size_t e, bool visible)
{
    if (e < num_edges && edge_visible)
        edge_visible[e] = visible ? 1 : 0;
}

bool MeshData::is_edge_visible(size_t e) const
{
    return e < num_edges && edge_visible && edge_visible[e] != 0;
}

uint32_t MeshData::find_weld_representative(uint32_t v) const
{
    if (v >= weld_next.size())
        return v;
    uint32_t current = v;
    while (weld_next[current] < current)
        current = weld_next[current];
    return current;
}

void MeshData::update_face_normal(size_t f)
{
    if (f >= face_normal_pending.size() || !face_normal_pending[f] || !face_normals)
        return;
    const vec3 p0 = get_position(face_index(f, 0));
    const vec3 p1 = get_position(face_index(f, 1));
    const vec3 p2 = get_position(face_index(f, 2));
    const float ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
    const float vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
    const float nx = uy * vz - uz * vy;
    const float ny = uz * vx - ux * vz;
    const float nz = ux * vy - uy * vx;
    const float len2 = nx * nx + ny * ny + nz * nz;
    if (len2 == 0.0f) {
        face_normals[f] = vec4{0.0f, 0.0f, 0.0f, 0.0f};
    } else {
        const float len = std::sqrt(len2);
        face_normals[f] = vec4{nx / len, ny / len, nz / len, 0.0f};
    }
    face_normal_pending[f] = false;
}

vec3 MeshData::get_face_normal(size_t f) const
{
    if (f >= num_faces || !face_normals)
        return vec3{0.0f, 0.0f, 0.0f};
    const vec4 &n = face_normals[f];
    return vec3{n.x, n.y, n.z};
}

void MeshData::update_vertex_normal(size_t v)
{
    const uint32_t r = find_weld_representative(uint32_t(v));
    if (r >= vertex_normal_pending.size())
        return;
    if (vertex_normal_pending[r] && adjacency_built && r < vertex_faces.size()) {
        const IndexSpan faces = vertex_faces[r];
        // A group no face uses keeps its normal: there is nothing to average.
        if (!faces.empty()) {
            float sx = 0.0f, sy = 0.0f, sz = 0.0f;
            for (uint32_t f : faces) {
                update_face_normal(f);
                const vec3 n = get_face_normal(f);
                sx += n.x;
                sy += n.y;
                sz += n.z;
            }
            const float k = float(faces.size());
            const vec3 avg{sx / k, sy / k, sz / k};
            uint32_t m = r;
            do {
                set_normal(m, avg);
                m = weld_next[m];
            } while (m != r);
        }
    }
    vertex_normal_pending[r] = false;
}

void MeshData::rebuild_visible_edges()
{
    size_t k = 0;
    for (size_t e = 0; e < num_edges; ++e) {
        if (!edge_visible || !edge_visible[e])
            continue;
        uint32_t a = 0, b = 0;
        get_edge(e, a, b);
        set_visible_edge(k, a, b);
        ++k;
    }
    num_visible_edges = k;
}

} // namespace gxl3d
