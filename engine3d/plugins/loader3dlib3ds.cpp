#include "engine3d/plugins/loader3dlib3ds.h"

#include "engine3d/core/log.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/resources/material.h"
#include "engine3d/scene/object.h"

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace gxl3d {

namespace {

// lib3ds 1.3 keeps the indentation of its chunk trace in a fixed static
// buffer, two characters longer for every chunk it enters and shorter only
// for a chunk it leaves normally. A file it gives up on half-way leaves the
// buffer longer for good, and after a few dozen such files the next load
// writes past its end. Each file is therefore read by a copy of the library
// loaded for it: the copy the previous file was read with is unloaded first,
// and the new one starts with an empty buffer. A copy stays loaded until the
// next file, so that what it allocated can still be traced to it by name.
class Lib3dsLibrary
{
public:
    Lib3dsLibrary()
        : m_lock(mutex())
    {
        void *&handle = current();
        if (handle)
            dlclose(handle);
        handle = dlopen("lib3ds-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            GXL3D_LOG(1, "Lib3ds loader - the library could not be opened: %s", dlerror());
            return;
        }
        m_ok = resolve(handle, file_load, "lib3ds_file_load") && resolve(handle, file_free, "lib3ds_file_free") &&
               resolve(handle, file_eval, "lib3ds_file_eval") &&
               resolve(handle, file_mesh_by_name, "lib3ds_file_mesh_by_name") &&
               resolve(handle, vector_transform, "lib3ds_vector_transform") &&
               resolve(handle, mesh_calculate_normals, "lib3ds_mesh_calculate_normals") &&
               resolve(handle, matrix_identity, "lib3ds_matrix_identity") &&
               resolve(handle, matrix_copy, "lib3ds_matrix_copy") &&
               resolve(handle, matrix_translate_xyz, "lib3ds_matrix_translate_xyz") &&
               resolve(handle, matrix_inv, "lib3ds_matrix_inv") && resolve(handle, matrix_mult, "lib3ds_matrix_mult");
    }
    Lib3dsLibrary(const Lib3dsLibrary &) = delete;
    Lib3dsLibrary &operator=(const Lib3dsLibrary &) = delete;

    bool isLoaded() const { return m_ok; }

    decltype(&::lib3ds_file_load) file_load = nullptr;
    decltype(&::lib3ds_file_free) file_free = nullptr;
    decltype(&::lib3ds_file_eval) file_eval = nullptr;
    decltype(&::lib3ds_file_mesh_by_name) file_mesh_by_name = nullptr;
    decltype(&::lib3ds_vector_transform) vector_transform = nullptr;
    decltype(&::lib3ds_mesh_calculate_normals) mesh_calculate_normals = nullptr;
    decltype(&::lib3ds_matrix_identity) matrix_identity = nullptr;
    decltype(&::lib3ds_matrix_copy) matrix_copy = nullptr;
    decltype(&::lib3ds_matrix_translate_xyz) matrix_translate_xyz = nullptr;
    decltype(&::lib3ds_matrix_inv) matrix_inv = nullptr;
    decltype(&::lib3ds_matrix_mult) matrix_mult = nullptr;

private:
    // One file at a time: a second reader would unload the first's copy.
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static void *&current()
    {
        static void *handle = nullptr;
        return handle;
    }
    template <typename F>
    static bool resolve(void *handle, F &function, const char *name)
    {
        function = reinterpret_cast<F>(dlsym(handle, name));
        return function != nullptr;
    }

    std::lock_guard<std::mutex> m_lock;
    bool m_ok = false;
};

} // namespace

struct Loader3dsMaterial
{
    Material *engine_material = nullptr;
    std::string name;
    float ambient[3] = {0, 0, 0};
    float diffuse[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    float shininess = 0.0f;
    float opacity = 1.0f;
    std::string texture;
};

struct Loader3dsMesh
{
    std::string name;
    std::vector<float> positions;       // 3 per vertex, world space
    std::vector<float> corner_normals;  // 3 per face corner, world space
    std::vector<float> texcoords;       // 2 per texel
    std::vector<uint16_t> faces;        // 3 per face
    std::vector<int> face_materials;    // material index per face, -1 none
};

struct Loader3dsData
{
    std::vector<Loader3dsMaterial> materials;
    std::vector<Loader3dsMesh> meshes;
};

// --- screening ----------------------------------------------------------

namespace {

uint16_t rd16(const unsigned char *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t rd32(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Length of a zero-terminated name inside [p, end) below lib3ds's 64-byte
// name buffers, or -1.
long name_length(const unsigned char *p, const unsigned char *end)
{
    for (long i = 0; p + i < end && i < 64; ++i)
        if (p[i] == 0)
            return i;
    return -1;
}

// Chunks lib3ds reads as a fixed header followed by a list of sub-chunks, with
// the header's length; -1 for the rest. lib3ds steps through such a list by each
// sub-chunk's length, so one of length 0 would hold it at the same place for
// ever: the screen walks these lists too.
int list_header_size(uint16_t id)
{
    switch (id) {
    case 0x2100:  // ambient light
    case 0x1200:  // solid background
    case 0x3000:  // default view
    case 0xA010:  // material colours
    case 0xA020:
    case 0xA030:
    case 0xA040:  // material percentages
    case 0xA041:
    case 0xA050:
    case 0xA052:
    case 0xA053:
    case 0xA084:
    case 0xA200:  // texture maps and masks
    case 0xA204:
    case 0xA210:
    case 0xA220:
    case 0xA230:
    case 0xA33A:
    case 0xA33C:
    case 0xA33D:
    case 0xA33E:
    case 0xA340:
    case 0xA342:
    case 0xA344:
    case 0xA346:
    case 0xA348:
    case 0xA34A:
    case 0xA34C:
        return 0;
    case 0x1300:  // vertical gradient: its midpoint
        return 4;
    case 0x4600:  // light: its position
        return 12;
    case 0x7001:  // viewport layout: seven words
        return 14;
    case 0x2200:  // fog, layered fog and distance cue: four numbers
    case 0x2302:
    case 0x2300:
        return 16;
    case 0x4610:  // spotlight: target, hot spot and fall-off
        return 20;
    case 0x4700:  // camera: position, target, roll and lens
        return 32;
    default:
        return -1;
    }
}

struct TriObject
{
    uint32_t points = 0;
    bool has_points = false;
    uint32_t max_index = 0;
    bool has_faces = false;
};

class Screen
{
public:
    bool chunk(const unsigned char *p, const unsigned char *end, int depth, TriObject *tri, uint32_t faces);

private:
    bool children(const unsigned char *p, const unsigned char *end, int depth, TriObject *tri, uint32_t faces)
    {
        while (p < end) {
            if (end - p < 6)
                return false;
            const uint32_t len = rd32(p + 2);
            if (len < 6 || len > uint32_t(end - p))
                return false;
            if (!chunk(p, p + len, depth + 1, tri, faces))
                return false;
            p += len;
        }
        return true;
    }
};

bool Screen::chunk(const unsigned char *p, const unsigned char *end, int depth, TriObject *tri, uint32_t faces)
{
    if (depth > 32)
        return false;
    const uint16_t id = rd16(p);
    const unsigned char *data = p + 6;
    const size_t size = size_t(end - data);
    switch (id) {
    case 0x4D4D:  // file
    case 0x3DC2:
    case 0xC23D:
    case 0x3D3D:  // mesh data
    case 0xAFFF:  // material
    case 0xB000:  // keyframer
        return children(data, end, depth, tri, faces);
    case 0xB001:  // keyframer nodes: their links are checked apart (key_node_fault)
    case 0xB002:
    case 0xB003:
    case 0xB004:
    case 0xB005:
    case 0xB006:
    case 0xB007:
        return children(data, end, depth, tri, faces);
    case 0xB030:  // node id
        return size >= 2;
    case 0x4000: {  // named object: its name, then the object
        const long n = name_length(data, end);
        if (n < 0)
            return false;
        return children(data + n + 1, end, depth, tri, faces);
    }
    case 0x4100: {  // triangle mesh
        TriObject object;
        if (!children(data, end, depth, &object, 0))
            return false;
        if (object.has_faces && (!object.has_points || object.max_index >= object.points))
            return false;
        return true;
    }
    case 0x4110:  // points
        if (!tri || size < 2 || size_t(rd16(data)) * 12 > size - 2)
            return false;
        tri->points = rd16(data);
        tri->has_points = true;
        return true;
    case 0x4111:  // point flags
        return size >= 2 && size_t(rd16(data)) * 2 <= size - 2;
    case 0x4140:  // texels
        return size >= 2 && size_t(rd16(data)) * 8 <= size - 2;
    case 0x4160:  // mesh matrix
        return size >= 48;
    case 0x4120: {  // faces, then their material groups and smoothing
        if (!tri || size < 2)
            return false;
        const uint32_t n = rd16(data);
        if (size_t(n) * 8 > size - 2)
            return false;
        for (uint32_t f = 0; f < n; ++f)
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = rd16(data + 2 + f * 8 + k * 2);
                if (v > tri->max_index)
                    tri->max_index = v;
            }
        tri->has_faces = tri->has_faces || n > 0;
        return children(data + 2 + size_t(n) * 8, end, depth, tri, n);
    }
    case 0x4130: {  // faces of one material
        const long n = name_length(data, end);
        if (n < 0 || size < size_t(n) + 3)
            return false;
        const unsigned char *q = data + n + 1;
        const uint32_t count = rd16(q);
        if (size_t(count) * 2 > size - size_t(n) - 3)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (rd16(q + 2 + i * 2) >= faces)
                return false;
        return true;
    }
    case 0x4150:  // smoothing groups, one per face
        return size_t(faces) * 4 <= size;
    case 0xB010: {  // node header: name, flags, parent
        const long n = name_length(data, end);
        return n >= 0 && size >= size_t(n) + 7;
    }
    case 0xB011:  // instance name
    case 0xB015:  // morph name
        return name_length(data, end) >= 0;
    case 0xB020:  // keyframe tracks: flags, 8 bytes, key count, keys
    case 0xB021:
    case 0xB022:
    case 0xB023:
    case 0xB024:
    case 0xB025:
    case 0xB026:
    case 0xB027:
    case 0xB028:
    case 0xB029: {
        if (size < 14)
            return false;
        const uint32_t keys = rd32(data + 10);
        return uint64_t(keys) * 6 <= uint64_t(size - 14);
    }
    default: {
        const int header = list_header_size(id);
        if (header < 0)
            return true;
        // A header running past the chunk leaves lib3ds no list to walk.
        if (size_t(header) >= size)
            return true;
        return children(data + header, end, depth, tri, faces);
    }
    }
}

// The keyframer's node tree as lib3ds builds it. lib3ds reads the node chunks
// of each keyframer section directly under the file's top chunk; it numbers
// the nodes of a section from 0 in file order, in a 16-bit id, unless a node
// names its own id, and a node without a header has parent 0 (65535 is none).
// It hangs each node under the node with its parent's id, found by a search
// of the tree so far, and then moves under it every top-level node that names
// it: all by recursion, which a cycle of parent links never ends and which a
// long chain of them takes as deep. So the ids must be unique, the links must
// form a tree, and no node may lie deeper than MaxKeyNodeDepth (a parent id
// that no node has puts its node at the top). lib3ds also walks the whole tree
// for every node it adds, so the nodes are bounded in number as well. The
// chunk sizes were checked before; empty when the tree is sound, else why not.
std::string key_node_fault(const unsigned char *file, const unsigned char *end)
{
    struct KeyNode
    {
        uint16_t id = 0;
        uint16_t parent = 0;
    };
    std::vector<KeyNode> nodes;
    auto next = [](const unsigned char *p) { return p + rd32(p + 2); };
    for (const unsigned char *section = file + 6; section < end; section = next(section)) {
        if (rd16(section) != 0xB000)
            continue;
        uint16_t number = 0;
        for (const unsigned char *node = section + 6; node < next(section); node = next(node)) {
            const uint16_t kind = rd16(node);
            if (kind < 0xB001 || kind > 0xB007)
                continue;
            if (nodes.size() >= size_t(Loader3D_Lib3ds::MaxKeyNodes))
                return "more than " + std::to_string(Loader3D_Lib3ds::MaxKeyNodes) + " keyframe nodes";
            KeyNode k;
            k.id = number++;
            int morphTracks = 0;
            for (const unsigned char *c = node + 6; c < next(node); c = next(c)) {
                if (rd16(c) == 0xB030)
                    k.id = rd16(c + 6);
                else if (rd16(c) == 0xB010)
                    k.parent = rd16(c + 6 + name_length(c + 6, next(c)) + 5);
                else if (rd16(c) == 0xB026)
                    ++morphTracks;
            }
            // lib3ds appends the keys of a second morph track through a
            // pointer it set only while reading the first.
            if (morphTracks > 1)
                return "keyframe node " + std::to_string(k.id) + " has more than one morph track";
            nodes.push_back(k);
        }
    }

    constexpr uint16_t None = 65535;
    std::vector<int32_t> byId(65536, -1);
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].id == None)
            continue;
        if (byId[nodes[i].id] >= 0)
            return "two keyframe nodes have the id " + std::to_string(nodes[i].id);
        byId[nodes[i].id] = int32_t(i);
    }
    // Depth of each node (0 at the top), each found once: a walk up from a
    // node stops at a node already measured or at the top, and a walk that
    // meets itself is a cycle.
    constexpr int Unknown = -1;
    constexpr int OnThisWalk = -2;
    std::vector<int> depth(nodes.size(), Unknown);
    std::vector<size_t> walk;
    for (size_t i = 0; i < nodes.size(); ++i) {
        walk.clear();
        size_t j = i;
        int below = 0;
        for (;;) {
            if (depth[j] >= 0) {
                below = depth[j] + 1;
                break;
            }
            if (depth[j] == OnThisWalk)
                return "keyframe node " + std::to_string(nodes[j].id) + " is among its own ancestors";
            depth[j] = OnThisWalk;
            walk.push_back(j);
            // A parent no node has leaves the node at the top, as no parent does.
            if (nodes[j].parent == None || byId[nodes[j].parent] < 0)
                break;
            j = size_t(byId[nodes[j].parent]);
        }
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            if (below > Loader3D_Lib3ds::MaxKeyNodeDepth)
                return "keyframe node " + std::to_string(nodes[*it].id) + " lies deeper than " +
                       std::to_string(Loader3D_Lib3ds::MaxKeyNodeDepth) + " parents";
            depth[*it] = below++;
        }
    }
    return std::string();
}

} // namespace

bool Loader3D_Lib3ds::screen(const unsigned char *bytes, size_t size, std::string *fault)
{
    if (!bytes || size < 6)
        return false;
    const uint16_t id = rd16(bytes);
    if (id != 0x4D4D && id != 0x3DC2 && id != 0xC23D)
        return false;
    auto refuse = [fault](std::string why) {
        if (fault)
            *fault = std::move(why);
        return false;
    };
    const uint32_t len = rd32(bytes + 2);
    if (len < 6 || len > size)
        return refuse("its top chunk runs past the end of the file");
    Screen s;
    if (!s.chunk(bytes, bytes + len, 0, nullptr, 0))
        return refuse("a chunk runs past its parent, or a count past its chunk");
    std::string nodes = key_node_fault(bytes, bytes + len);
    if (!nodes.empty())
        return refuse(std::move(nodes));
    return true;
}

// --- loading ------------------------------------------------------------

namespace {

bool read_file(const std::string &path, std::vector<unsigned char> &out)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(file);
    return true;
}

void transform_direction(const Lib3dsMatrix m, const float in[3], float out[3])
{
    for (int r = 0; r < 3; ++r)
        out[r] = m[0][r] * in[0] + m[1][r] * in[1] + m[2][r] * in[2];
}

void normalize3(float v[3])
{
    const float l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (l2 > 0.0f && std::isfinite(l2)) {
        const float l = std::sqrt(l2);
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    } else {
        v[0] = v[1] = v[2] = 0.0f;
    }
}

// The frame the keyframer's tracks are evaluated at.
constexpr float EvalFrame = 0.0f;

// lib3ds evaluates a repeating track at a frame at or past its last key by
// wrapping the frame into the span of its keys, and then looks for the key
// that begins the span holding it; when none does (two keys on frame 0, keys
// on negative frames) it reads through the missing next key. Such a track is
// evaluated as a plain one instead, which holds its last key's value there.
// Tracks whose keys reach past the frame, the usual case, keep repeating.
template <typename Track>
void hold_past_last_key(Track &track, float frame)
{
    if (!(track.flags & LIB3DS_REPEAT) || !track.keyL || !track.keyL->next)
        return;
    auto *last = track.keyL;
    while (last->next)
        last = last->next;
    if (frame >= float(last->tcb.frame))
        track.flags &= ~Lib3dsDword(LIB3DS_REPEAT);
}

// The true/false and morph tracks never look past their last key.
void hold_repeating_tracks(Lib3dsNode *nodes, float frame)
{
    std::vector<Lib3dsNode *> todo;
    for (Lib3dsNode *n = nodes; n; n = n->next)
        todo.push_back(n);
    while (!todo.empty()) {
        Lib3dsNode *node = todo.back();
        todo.pop_back();
        Lib3dsNodeData &data = node->data;
        switch (node->type) {
        case LIB3DS_AMBIENT_NODE:
            hold_past_last_key(data.ambient.col_track, frame);
            break;
        case LIB3DS_OBJECT_NODE:
            hold_past_last_key(data.object.pos_track, frame);
            hold_past_last_key(data.object.rot_track, frame);
            hold_past_last_key(data.object.scl_track, frame);
            break;
        case LIB3DS_CAMERA_NODE:
            hold_past_last_key(data.camera.pos_track, frame);
            hold_past_last_key(data.camera.fov_track, frame);
            hold_past_last_key(data.camera.roll_track, frame);
            break;
        case LIB3DS_TARGET_NODE:
            hold_past_last_key(data.target.pos_track, frame);
            break;
        case LIB3DS_LIGHT_NODE:
            hold_past_last_key(data.light.pos_track, frame);
            hold_past_last_key(data.light.col_track, frame);
            hold_past_last_key(data.light.hotspot_track, frame);
            hold_past_last_key(data.light.falloff_track, frame);
            hold_past_last_key(data.light.roll_track, frame);
            break;
        case LIB3DS_SPOT_NODE:
            hold_past_last_key(data.spot.pos_track, frame);
            break;
        default:
            break;
        }
        for (Lib3dsNode *c = node->childs; c; c = c->next)
            todo.push_back(c);
    }
}

} // namespace

Loader3D_Lib3ds::Loader3D_Lib3ds()
    : d(new Loader3dsData)
{
    set_core_identity("GXL3D_Lib3ds_Core_Plugin", "Lib3ds loader (core plugin).", 5);
}

Loader3D_Lib3ds::~Loader3D_Lib3ds() = default;

bool Loader3D_Lib3ds::load(Model *model, const char *filename)
{
    if (!filename)
        return false;
    const std::string path = std::string(get_data_dir()) + filename;
    std::vector<unsigned char> bytes;
    if (!read_file(path, bytes))
        return false;
    std::string fault;
    if (!screen(bytes.data(), bytes.size(), &fault)) {
        // Files of other kinds are offered to this loader too: only one that
        // begins as a 3D Studio file is worth a line.
        if (!fault.empty())
            report_note("3DS loader: %s refused: %s", path.c_str(), fault.c_str());
        return false;
    }
    const Lib3dsLibrary lib3ds;
    if (!lib3ds.isLoaded())
        return false;
    Lib3dsFile *file = lib3ds.file_load(path.c_str());
    if (!file)
        return false;

    // Materials, renamed by index when two share a name (faces name them).
    std::vector<Lib3dsMaterial *> fileMaterials;
    for (Lib3dsMaterial *m = file->materials; m; m = m->next)
        fileMaterials.push_back(m);
    bool duplicate = false;
    for (size_t i = 0; i < fileMaterials.size() && !duplicate; ++i)
        for (size_t j = i + 1; j < fileMaterials.size(); ++j)
            if (std::strncmp(fileMaterials[i]->name, fileMaterials[j]->name, 64) == 0) {
                duplicate = true;
                break;
            }
    std::vector<std::string> originalNames;
    for (size_t i = 0; i < fileMaterials.size(); ++i) {
        const Lib3dsMaterial *m = fileMaterials[i];
        Loader3dsMaterial rec;
        originalNames.emplace_back(m->name, strnlen(m->name, 64));
        rec.name = duplicate ? "gxl3d_mat_" + std::to_string(i) : originalNames.back();
        for (int c = 0; c < 3; ++c) {
            rec.ambient[c] = m->ambient[c];
            rec.diffuse[c] = m->diffuse[c];
            rec.specular[c] = m->specular[c];
        }
        rec.shininess = std::pow(2.0f, m->shininess * 10.0f + 1.0f);
        rec.opacity = 1.0f - m->transparency;
        rec.texture.assign(m->texture1_map.name, strnlen(m->texture1_map.name, 64));
        d->materials.push_back(rec);
    }
    auto material_index = [&](const char *name) -> int {
        // With duplicates, a face's name finds the first material of it.
        const std::string n(name, strnlen(name, 64));
        if (n.empty())
            return -1;
        for (size_t i = 0; i < originalNames.size(); ++i)
            if (originalNames[i] == n)
                return int(i);
        return -1;
    };

    hold_repeating_tracks(file->nodes, EvalFrame);
    lib3ds.file_eval(file, EvalFrame);

    auto extract = [&](Lib3dsMesh *mesh, const Lib3dsMatrix bake, const std::string &name) {
        if (!mesh || !mesh->pointL || mesh->points == 0)
            return;
        Loader3dsMesh rec;
        rec.name = name;
        rec.positions.resize(size_t(mesh->points) * 3);
        for (uint32_t i = 0; i < mesh->points; ++i) {
            Lib3dsVector out;
            lib3ds.vector_transform(out, const_cast<float(*)[4]>(bake), mesh->pointL[i].pos);
            for (int c = 0; c < 3; ++c)
                rec.positions[size_t(i) * 3 + size_t(c)] = out[c];
        }
        if (mesh->texelL)
            for (uint32_t i = 0; i < mesh->texels; ++i) {
                rec.texcoords.push_back(mesh->texelL[i][0]);
                rec.texcoords.push_back(mesh->texelL[i][1]);
            }
        if (mesh->faces > 0 && mesh->faceL) {
            std::vector<Lib3dsVector> normals(size_t(mesh->faces) * 3);
            lib3ds.mesh_calculate_normals(mesh, normals.data());
            rec.corner_normals.resize(normals.size() * 3);
            for (size_t k = 0; k < normals.size(); ++k) {
                float n[3];
                transform_direction(bake, normals[k], n);
                normalize3(n);
                std::memcpy(&rec.corner_normals[k * 3], n, sizeof n);
            }
            for (uint32_t f = 0; f < mesh->faces; ++f) {
                for (int k = 0; k < 3; ++k)
                    rec.faces.push_back(mesh->faceL[f].points[k]);
                rec.face_materials.push_back(material_index(mesh->faceL[f].material));
            }
        }
        d->meshes.push_back(std::move(rec));
    };

    if (file->nodes) {
        // Mesh-instance nodes and their children; other nodes are skipped
        // with their subtrees.
        // Depth-first, in list order.
        std::vector<Lib3dsNode *> todo;
        std::vector<Lib3dsNode *> roots;
        for (Lib3dsNode *n = file->nodes; n; n = n->next)
            roots.push_back(n);
        for (auto it = roots.rbegin(); it != roots.rend(); ++it)
            todo.push_back(*it);
        while (!todo.empty()) {
            Lib3dsNode *node = todo.back();
            todo.pop_back();
            if (node->type != LIB3DS_OBJECT_NODE || std::strcmp(node->name, "$$$DUMMY") == 0)
                continue;
            Lib3dsMesh *mesh = lib3ds.file_mesh_by_name(file, node->name);
            if (mesh) {
                Lib3dsMatrix bake, inv;
                lib3ds.matrix_copy(bake, node->matrix);
                lib3ds.matrix_translate_xyz(bake, -node->data.object.pivot[0], -node->data.object.pivot[1],
                                            -node->data.object.pivot[2]);
                lib3ds.matrix_copy(inv, mesh->matrix);
                lib3ds.matrix_inv(inv);
                lib3ds.matrix_mult(bake, inv);
                const char *instance = node->data.object.instance;
                extract(mesh, bake, instance[0] ? std::string(instance, strnlen(instance, 64))
                                                : std::string(node->name, strnlen(node->name, 64)));
            }
            std::vector<Lib3dsNode *> kids;
            for (Lib3dsNode *c = node->childs; c; c = c->next)
                kids.push_back(c);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                todo.push_back(*it);
        }
    } else {
        // Without a keyframer the stored points are already in world space.
        for (Lib3dsMesh *mesh = file->meshes; mesh; mesh = mesh->next) {
            Lib3dsMatrix identity;
            lib3ds.matrix_identity(identity);
            extract(mesh, identity, std::string(mesh->name, strnlen(mesh->name, 64)));
        }
    }
    lib3ds.file_free(file);

    if (model) {
        MaterialMgr *mgr = MaterialMgr::get_instance();
        for (Loader3dsMaterial &rec : d->materials) {
            if (Material *existing = mgr->find_material(rec.name.c_str())) {
                rec.engine_material = existing;
                if (!model->find_material_by_name(rec.name.c_str()))
                    model->add_material(existing);
                continue;
            }
            Material *m = mgr->create_material(rec.name.c_str());
            if (!m)
                continue;
            model->add_material(m);
            rec.engine_material = m;
            m->set_ambient(rec.ambient[0], rec.ambient[1], rec.ambient[2], 1.0f);
            m->set_diffuse(rec.diffuse[0], rec.diffuse[1], rec.diffuse[2], 1.0f);
            m->set_specular(rec.specular[0], rec.specular[1], rec.specular[2], 1.0f);
            m->set_shininess(rec.shininess == 0.0f ? 1.0f : rec.shininess);
            m->set_opacity(rec.opacity);
            if (!rec.texture.empty())
                m->add_texture_filename(rec.texture.c_str());
        }
        for (const Loader3dsMesh &rec : d->meshes) {
            const size_t nv = rec.positions.size() / 3;
            const size_t nf = rec.faces.size() / 3;
            if (nv < 3 || nf == 0)
                continue;
            Mesh *mesh = new Mesh;
            mesh->set_name(rec.name.c_str());
            if (!mesh->alloc_vertices(nv) || !mesh->alloc_faces(nf, false)) {
                mesh->release(nullptr);
                continue;
            }
            MeshData *md = mesh->get_mesh_data();
            // Vertex normals: the mean of the corner normals of the faces
            // using the vertex (lib3ds gives one normal per face corner).
            std::vector<float> vn(nv * 3, 0.0f);
            for (size_t f = 0; f < nf; ++f)
                for (int k = 0; k < 3; ++k) {
                    const size_t v = rec.faces[f * 3 + size_t(k)];
                    if (v >= nv || (f * 3 + size_t(k)) * 3 + 2 >= rec.corner_normals.size())
                        continue;
                    for (int c = 0; c < 3; ++c)
                        vn[v * 3 + size_t(c)] += rec.corner_normals[(f * 3 + size_t(k)) * 3 + size_t(c)];
                }
            const size_t texels = rec.texcoords.size() / 2;
            for (size_t i = 0; i < nv; ++i) {
                const float *p = &rec.positions[i * 3];
                md->set_position(i, vec3{p[0], p[2], -p[1]});
                if (i < texels)
                    md->set_uv0(i, vec4{rec.texcoords[i * 2], rec.texcoords[i * 2 + 1], 0.0f, 1.0f});
                float n[3] = {vn[i * 3], vn[i * 3 + 1], vn[i * 3 + 2]};
                normalize3(n);
                md->set_normal(i, vec3{n[0], n[2], -n[1]});
            }
            mesh->set_vertices_color(vec4{1.0f, 1.0f, 1.0f, 1.0f});
            Material *fallback = mgr->create_material(nullptr);
            for (size_t f = 0; f < nf; ++f) {
                for (int k = 0; k < 3; ++k)
                    md->set_face_index(f, k, rec.faces[f * 3 + size_t(k)]);
                float n[3] = {0.0f, 0.0f, 0.0f};
                for (int k = 0; k < 3; ++k)
                    for (int c = 0; c < 3; ++c)
                        n[c] += rec.corner_normals[(f * 3 + size_t(k)) * 3 + size_t(c)];
                normalize3(n);
                md->face_normals[f] = vec4{n[0], n[2], -n[1], 0.0f};
                const int mi = rec.face_materials[f];
                Material *chosen = (mi >= 0 && size_t(mi) < d->materials.size() && d->materials[size_t(mi)].engine_material)
                                       ? d->materials[size_t(mi)].engine_material
                                       : fallback;
                if (chosen) {
                    mesh->set_face_material(int32_t(chosen->get_id()), f);
                    mesh->add_material(chosen);
                }
            }
            model->add_child(mesh);
        }
    }
    d->materials.clear();
    d->meshes.clear();
    return true;
}

} // namespace gxl3d
