#include "engine3d/plugins/loader3dobj.h"

#include "engine3d/core/pagehints.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/resources/material.h"
#include "engine3d/scene/object.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gxl3d {

namespace {

const size_t kNameMax = 127;      // group and material names
const size_t kTokenMax = 511;     // OBJ token and line buffer, less its terminator
const size_t kMtlLineMax = 255;   // MTL line buffer, less its terminator
const size_t kTextureMax = 255;   // texture file names
// Files are read whole, so only regular files up to these sizes are read.
const int64_t kObjFileMax = int64_t(1) << 30;
const int64_t kMtlFileMax = int64_t(16) << 20;
// Distinct material files one model may name.
const size_t kMtlFilesMax = 64;
// Text parsed between two progress reports.
const ptrdiff_t kProgressStep = ptrdiff_t(1) << 20;
// The share of the progress that reading the text takes; building the
// meshes takes the rest.
const float kParseShare = 0.8f;

} // namespace

struct ObjTriangle
{
    int32_t position[3] = {0, 0, 0};
    int32_t normal[3] = {0, 0, 0};
    int32_t texcoord[3] = {0, 0, 0};
    int32_t material = 0;
    bool has_texcoords = false;
    bool has_normals = false;
};

struct ObjGroup
{
    std::string name;
    std::vector<uint32_t> triangles;
};

struct ObjMaterial
{
    std::string name;
    uint32_t index = 0;
    float ambient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    float diffuse[4] = {0.7f, 0.7f, 0.8f, 1.0f};
    float specular[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    float ns = 24.0f;
    float opacity = 1.0f;
    int illum = 1;
    int texture_slot = 0;
    std::string texture_files[4];
    uint32_t face_count = 0;
    Material *engine_material = nullptr;

    void reset_for_newmtl()
    {
        const float a[4] = {0.4f, 0.4f, 0.4f, 1.0f}, d[4] = {0.7f, 0.7f, 0.8f, 1.0f}, s[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        std::memcpy(ambient, a, sizeof a);
        std::memcpy(diffuse, d, sizeof d);
        std::memcpy(specular, s, sizeof s);
        ns = 24.0f;
        opacity = 1.0f;
        illum = 1;
        texture_slot = 0;
    }
};

struct ObjModel
{
    std::vector<std::array<float, 3>> positions{{0.0f, 0.0f, 0.0f}};
    std::vector<std::array<float, 3>> texcoords{{0.0f, 0.0f, 0.0f}};
    std::vector<std::array<float, 3>> normals{{0.0f, 0.0f, 0.0f}};
    std::vector<ObjTriangle> triangles;
    std::vector<ObjMaterial> materials;
    std::vector<ObjGroup> groups;
    size_t current_group = 0;
    size_t current_material = 0;
    std::string data_dir;
    // The material files read so far: each is read once per model.
    std::unordered_set<std::string> mtl_files;
    bool mtl_files_full = false;

    size_t vertex_count() const { return positions.size() - 1; }
    size_t texcoord_count() const { return texcoords.size() - 1; }
    size_t normal_count() const { return normals.size() - 1; }

    // Names are looked up by hash: a file may hold a great many of them.
    std::unordered_map<std::string, size_t> group_index;
    std::unordered_map<std::string, size_t> material_index;

    size_t find_or_add_group(const std::string &name)
    {
        const auto found = group_index.emplace(name, groups.size());
        if (found.second)
            groups.push_back(ObjGroup{name, {}});
        return found.first->second;
    }

    // Created by usemtl (or as the default) when the name is new.
    size_t find_or_add_material(const std::string &name)
    {
        const auto found = material_index.emplace(name, materials.size());
        if (found.second) {
            ObjMaterial m;
            m.name = name;
            m.index = uint32_t(materials.size());
            materials.push_back(m);
        }
        return found.first->second;
    }

    // Groups and materials besides the defaults (both at index 0) that faces
    // use; each becomes a mesh or an engine material of its own.
    size_t groups_with_faces = 0;
    size_t materials_with_faces = 0;
    // Faces that went to the default group or material for want of room.
    size_t group_faces_moved = 0;
    size_t material_faces_moved = 0;

    // Whether the current group or material is one first named once the
    // model already had as many with faces as it may have. Such a name can
    // never have a face of its own, so it gets no record: a file naming a
    // new group and material for each face makes no more records than the
    // bound.
    bool current_group_over = false;
    bool current_material_over = false;

    // `g` and `usemtl` lines.
    void select_group(const std::string &name)
    {
        const auto found = group_index.find(name);
        current_group_over = found == group_index.end() && groups_with_faces >= Loader3D_OBJ::GroupsMax;
        if (found != group_index.end())
            current_group = found->second;
        else if (!current_group_over)
            current_group = find_or_add_group(name);
    }
    void select_material(const std::string &name)
    {
        const auto found = material_index.find(name);
        current_material_over =
            found == material_index.end() && materials_with_faces >= Loader3D_OBJ::MaterialsMax;
        if (found != material_index.end())
            current_material = found->second;
        else if (!current_material_over)
            current_material = find_or_add_material(name);
    }

    // The group a face read now goes to: the current one, or the default
    // group when the current one has no face yet and as many others already
    // have faces as a model may have.
    size_t group_of_next_face()
    {
        return place_face(current_group, current_group_over, !groups[current_group].triangles.empty(),
                          groups_with_faces, Loader3D_OBJ::GroupsMax, group_faces_moved);
    }
    // The same for the material of that face.
    size_t material_of_next_face()
    {
        return place_face(current_material, current_material_over, materials[current_material].face_count > 0,
                          materials_with_faces, Loader3D_OBJ::MaterialsMax, material_faces_moved);
    }
    // current (a group or a material, 0 the default) when it may take the
    // face, counting it among those with faces when it is its first; else 0,
    // counting the face as moved.
    static size_t place_face(size_t current, bool over, bool has_faces, size_t &with_faces, size_t max,
                             size_t &moved)
    {
        if (!over) {
            if (current == 0 || has_faces)
                return current;
            if (with_faces < max) {
                ++with_faces;
                return current;
            }
        }
        ++moved;
        return 0;
    }
};

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A cursor over the bytes of a text file.
struct Cursor
{
    const char *p;
    const char *end;

    void skip_space()
    {
        while (p < end && is_space(*p))
            ++p;
    }

    // The next whitespace-separated token, cut to the token buffer; the rest
    // of an overlong token is consumed with it. The view points into the text.
    bool token(std::string_view &out)
    {
        skip_space();
        if (p >= end)
            return false;
        const char *start = p;
        while (p < end && !is_space(*p))
            ++p;
        out = std::string_view(start, std::min(size_t(p - start), kTokenMax));
        return true;
    }

    // The rest of the current line including its line break, cut to the
    // line buffer.
    std::string rest_of_line()
    {
        const char *start = p;
        while (p < end && *p != '\n')
            ++p;
        if (p < end)
            ++p;
        return std::string(start, std::min(size_t(p - start), kTokenMax));
    }

    void skip_line()
    {
        while (p < end && *p != '\n')
            ++p;
        if (p < end)
            ++p;
    }
};

// "%f" in the C locale: skips white space, accepts a sign; false (nothing
// stored, white space consumed) when no number follows.
bool scan_float(const char *&p, const char *end, float &out)
{
    while (p < end && is_space(*p))
        ++p;
    const char *q = p;
    if (q < end && *q == '+')
        ++q;
    if (q < end && *q == '+')
        return false;
    double v = 0.0;
    auto r = std::from_chars(q, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond even a double: a negative exponent means a tiny value.
        const std::string_view number(q, size_t(r.ptr - q));
        const size_t e = number.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        v = tiny ? 0.0 : (*q == '-' ? -HUGE_VAL : HUGE_VAL);
    } else if (r.ec != std::errc()) {
        return false;
    }
    // Out of float range becomes an infinity instead of an undefined cast.
    float f = 0.0f;
    if (v > double(FLT_MAX))
        f = HUGE_VALF;
    else if (v < -double(FLT_MAX))
        f = -HUGE_VALF;
    else
        f = float(v);
    out = f;
    p = r.ptr;
    return true;
}

// An integer right at p (no white space skipped), with an optional sign; a
// value beyond int32 is consumed and read as 0, which names no record.
bool scan_index(const char *&p, const char *end, int32_t &out)
{
    const char *q = p;
    if (q < end && *q == '+')
        ++q;
    if (q < end && *q == '+')
        return false;
    int32_t v = 0;
    auto r = std::from_chars(q, end, v);
    if (r.ec != std::errc()) {
        // An overlong number is consumed so the face ends cleanly on it.
        if (r.ec == std::errc::result_out_of_range) {
            p = r.ptr;
            out = 0;
            return true;
        }
        return false;
    }
    out = v;
    p = r.ptr;
    return true;
}

// "%d": skips white space, then scan_index.
bool scan_int(const char *&p, const char *end, int32_t &out)
{
    while (p < end && is_space(*p))
        ++p;
    return scan_index(p, end, out);
}

enum class FaceForm { PositionNormal, PositionTexcoordNormal, PositionTexcoord, Position };

// One face vertex in the face's form; returns the number of values
// converted (0 to 3). Values not converted keep what `values` held.
int scan_vertex(const char *&p, const char *end, FaceForm form, int32_t values[3])
{
    int n = 0;
    if (!scan_int(p, end, values[0]))
        return 0;
    ++n;
    auto literal = [&](char c) {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    };
    switch (form) {
    case FaceForm::Position:
        return n;
    case FaceForm::PositionTexcoord:
        if (literal('/') && scan_int(p, end, values[1]))
            ++n;
        return n;
    case FaceForm::PositionTexcoordNormal:
        if (!literal('/') || !scan_int(p, end, values[1]))
            return n;
        ++n;
        if (literal('/') && scan_int(p, end, values[2]))
            ++n;
        return n;
    case FaceForm::PositionNormal:
        if (literal('/') && literal('/') && scan_int(p, end, values[2]))
            ++n;
        return n;
    }
    return n;
}

// Face corners: position, texcoord, normal.
using Corner = std::array<int32_t, 3>;

// Reads a face after its keyword, in one pass over its text. Its first
// corner, taken as a token of its own, gives the face's form: a token holding
// "//" is position//normal, else the most of position/texcoord/normal that
// converts. False when the first corner does not convert.
bool read_face(Cursor &cur, std::vector<Corner> &corners, FaceForm &form)
{
    corners.clear();
    cur.skip_space();
    if (cur.p >= cur.end)
        return false;
    // The first corner is read inside its token, cut to the token buffer.
    const char *const start = cur.p;
    const char *const cut = start + std::min(size_t(cur.end - start), kTokenMax);
    const char *t = start;
    int32_t v[3] = {0, 0, 0};
    int converted = 0;
    const char *afterPosition = nullptr;
    if (scan_index(t, cut, v[0])) {
        converted = 1;
        afterPosition = t;
        if (t < cut && *t == '/') {
            ++t;
            if (scan_index(t, cut, v[1])) {
                converted = 2;
                if (t < cut && *t == '/') {
                    ++t;
                    if (scan_index(t, cut, v[2]))
                        converted = 3;
                }
            }
        }
    }
    // The rest of the token: its end, and whether it holds "//".
    bool doubleSlash = false;
    const char *e = t;
    while (e < cur.end && !is_space(*e)) {
        if (*e == '/' && e > start && e < cut && e[-1] == '/')
            doubleSlash = true;
        ++e;
    }
    if (converted == 0)
        return false;
    if (doubleSlash) {
        form = FaceForm::PositionNormal;
        v[1] = 0;
        v[2] = 0;
        const char *n = afterPosition;
        if (cut - n >= 2 && n[0] == '/' && n[1] == '/') {
            n += 2;
            int32_t normal = 0;
            if (scan_index(n, cut, normal))
                v[2] = normal;
        }
    } else if (converted == 3) {
        form = FaceForm::PositionTexcoordNormal;
    } else if (converted == 2) {
        form = FaceForm::PositionTexcoord;
        v[2] = 0;
    } else {
        form = FaceForm::Position;
        v[1] = 0;
        v[2] = 0;
    }
    cur.p = e;
    corners.push_back(Corner{v[0], v[1], v[2]});
    // The second and third corners repeat the last values when missing.
    for (int k = 1; k < 3; ++k) {
        scan_vertex(cur.p, cur.end, form, v);
        corners.push_back(Corner{v[0], v[1], v[2]});
    }
    for (;;) {
        const char *save = cur.p;
        if (scan_vertex(cur.p, cur.end, form, v) == 0) {
            cur.p = save;
            break;
        }
        corners.push_back(Corner{v[0], v[1], v[2]});
    }
    return true;
}

// The first word of a text, or empty.
std::string first_word(const std::string &text)
{
    size_t b = 0;
    while (b < text.size() && is_space(text[b]))
        ++b;
    size_t e = b;
    while (e < text.size() && !is_space(text[e]))
        ++e;
    return text.substr(b, e - b);
}

std::string cut_name(const std::string &name)
{
    return name.size() > kNameMax ? name.substr(0, kNameMax) : name;
}

// The bytes of a file read whole.
struct FileText
{
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    const char *data() const { return bytes.get(); }
};

// Reads a regular file of at most `limit` bytes whole. Anything else (a
// directory, a pipe, a device, a larger file) is not read and `why` says what
// it was; a file that cannot be opened leaves `why` empty. Opened without
// blocking, so a pipe without a writer cannot hold the load. The buffer is
// not cleared first: the read fills it, and a model file runs to many
// megabytes.
bool read_regular_file(const std::string &path, int64_t limit, FileText &out, std::string &why)
{
    out = FileText();
    why.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        why = "cannot be examined";
    } else if (S_ISDIR(st.st_mode)) {
        why = "is a folder";
        ok = false;
    } else if (!S_ISREG(st.st_mode)) {
        why = "is no regular file";
        ok = false;
    } else if (st.st_size > limit) {
        why = "is larger than " + std::to_string(limit >> 20) + " MB";
        ok = false;
    }
    if (ok) {
        // A file that grows while it is read stops at the size it had.
        const size_t size = size_t(st.st_size);
        out.bytes.reset(new char[size > 0 ? size : 1]);
        advise_huge_pages(out.bytes.get(), size);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, out.bytes.get() + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        out.size = done;
    }
    ::close(fd);
    return ok;
}

// "%s %f %f ..." on a line: the first word is skipped, then up to `count`
// floats are read until one fails to convert.
void scan_line_floats(const std::string &line, float *out, int count)
{
    const char *p = line.data(), *end = line.data() + line.size();
    while (p < end && is_space(*p))
        ++p;
    if (p >= end)
        return;
    while (p < end && !is_space(*p))
        ++p;
    for (int i = 0; i < count; ++i) {
        float v = 0.0f;
        if (!scan_float(p, end, v))
            return;
        out[i] = v;
    }
}

std::string text_until_line_break(const std::string &line, size_t from, size_t max)
{
    if (from >= line.size())
        return std::string();
    size_t e = from;
    while (e < line.size() && line[e] != '\r' && line[e] != '\n' && e - from < max)
        ++e;
    return line.substr(from, e - from);
}

} // namespace

Loader3D_OBJ::Loader3D_OBJ()
{
    set_core_identity("GXL3D_OBJ_3D_Loader_Core_Plugin", "OBJ 3D loader (core plugin).", 5);
}

Loader3D_OBJ::~Loader3D_OBJ() = default;

bool Loader3D_OBJ::load(Model *model, const char *filename)
{
    if (!filename)
        return false;
    ObjModel data;
    data.data_dir = get_data_dir();
    const std::string path = data.data_dir + filename;
    if (!parse_file(data, path.c_str()))
        return false;
    if (!model)
        return false;
    return build_model(data, model);
}

void Loader3D_OBJ::read_mtl(ObjModel &model, const char *name)
{
    if (model.mtl_files.count(name))
        return;
    if (model.mtl_files.size() >= kMtlFilesMax) {
        if (!model.mtl_files_full)
            report_note("OBJ loader: more than %zu material files named; the rest are not read", kMtlFilesMax);
        model.mtl_files_full = true;
        return;
    }
    model.mtl_files.insert(name);
    FileText file;
    std::string why;
    const std::string path = model.data_dir + name;
    if (!read_regular_file(path, kMtlFileMax, file, why)) {
        // A file that cannot be opened is passed over silently, as ever.
        if (!why.empty())
            report_note("OBJ loader: material file %s %s; default materials used", path.c_str(), why.c_str());
        return;
    }
    const std::string text(file.data(), file.size);
    ObjMaterial *current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        // fgets into a 256-byte buffer: a longer line goes on as the next.
        size_t e = pos;
        while (e < text.size() && text[e] != '\n' && e - pos < kMtlLineMax)
            ++e;
        if (e < text.size() && text[e] == '\n' && e - pos < kMtlLineMax)
            ++e;
        const std::string line = text.substr(pos, e - pos);
        pos = e;
        if (line.empty() || line[0] == '\n' || line[0] == '\r' || line[0] == '#')
            continue;

        size_t at = line.find("newmtl");
        if (at != std::string::npos) {
            const std::string mname = text_until_line_break(line, at + 7, kNameMax);
            const size_t index = model.find_or_add_material(mname);
            current = &model.materials[index];
            current->reset_for_newmtl();
            continue;
        }
        if (!current)
            continue;
        if ((at = line.find("map_Kd")) != std::string::npos) {
            if (current->texture_slot <= 3 && at + 7 < line.size())
                current->texture_files[current->texture_slot] = text_until_line_break(line, at + 7, kTextureMax);
            ++current->texture_slot;
        } else if (line.find("Kd") != std::string::npos) {
            scan_line_floats(line, current->diffuse, 3);
            current->diffuse[3] = 1.0f;
        } else if (line.find("Ns") != std::string::npos) {
            scan_line_floats(line, &current->ns, 1);
        } else if (line.find("Ka") != std::string::npos) {
            scan_line_floats(line, current->ambient, 3);
            current->ambient[3] = 1.0f;
        } else if (line.find("illum ") != std::string::npos) {
            const char *p = line.data(), *end = line.data() + line.size();
            while (p < end && is_space(*p))
                ++p;
            while (p < end && !is_space(*p))
                ++p;
            int32_t illum = 1;
            current->illum = scan_int(p, end, illum) ? illum : 1;
        } else if (line.find("Ks") != std::string::npos) {
            if (current->illum == 2) {
                scan_line_floats(line, current->specular, 3);
                current->specular[3] = 1.0f;
            }
        } else if (line.find("d ") != std::string::npos || line.find("Tr ") != std::string::npos) {
            scan_line_floats(line, &current->opacity, 1);
        }
    }
}

namespace {

// A face index as stored: a negative index counts back from the last record
// of its kind read so far (-1 is the last); one that reaches before the first
// becomes 0, which names no record.
int32_t absolute_index(int32_t index, size_t count)
{
    if (index >= 0)
        return index;
    const int64_t absolute = int64_t(count) + 1 + int64_t(index);
    return absolute >= 1 ? int32_t(absolute) : 0;
}

bool is_finite(const std::array<float, 3> &v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Point tests the ear clipping of one file may make: a few per byte of the
// file and a start that splits any one face of a couple of thousand corners,
// far more than real models need (their concave faces hold a few dozen
// corners, a test or two per byte of the file), while a face of a million
// corners would otherwise take hours. A few tens of milliseconds at most.
const int64_t kEarWorkPerByte = 4;
const int64_t kEarWorkBase = int64_t(1) << 22;

// Splits faces into triangles that cover exactly the face: a fan from the
// first corner when the face is convex, ear clipping in the face's plane when
// it is not. A face that touches itself (two corners at one place) is cut
// there into the loops it is made of, each split on its own. A face of n
// corners always gives n - 2 triangles, in the winding of the face; a
// degenerate one (all corners on a line, or no area) keeps the fan, and
// where a face crosses itself the triangles follow its outline as far as they
// can. Scratch arrays are kept from face to face.
class FaceSplitter
{
public:
    explicit FaceSplitter(int64_t work) : m_work(work) {}

    // The triangles of a face whose corners are at `points`, as corner
    // numbers into `triangles` (three per triangle, cleared first). False
    // when the work bound was reached and the rest of the face was fanned.
    bool split(const std::vector<std::array<double, 3>> &points, std::vector<uint32_t> &triangles)
    {
        triangles.clear();
        const size_t n = points.size();
        if (n < 3)
            return true;
        if (n == 3 || (n == 4 && fan_covers_quad(points))) {
            fan(n, triangles);
            return true;
        }
        std::vector<size_t> all(n);
        for (size_t i = 0; i < n; ++i)
            all[i] = i;
        if (!project(points) || convex(all)) {
            fan(n, triangles);
            return true;
        }
        m_prev.resize(n);
        m_next.resize(n);
        m_turn.resize(n);
        m_ear.resize(n);
        bool whole = true;
        std::vector<std::vector<size_t>> loops;
        loops.push_back(std::move(all));
        while (!loops.empty()) {
            std::vector<size_t> loop = std::move(loops.back());
            loops.pop_back();
            if (loop.size() < 3)
                continue;
            if (m_work <= 0) {
                fan(loop, triangles);
                whole = false;
                continue;
            }
            size_t p = 0, q = 0;
            if (find_touch(loop, &p, &q)) {
                // Two loops, from corner p up to q and from q round to p,
                // and triangles of no area on the place they share for the
                // corners the loops do not count twice.
                std::vector<size_t> first(loop.begin() + std::ptrdiff_t(p), loop.begin() + std::ptrdiff_t(q));
                std::vector<size_t> second(loop.begin() + std::ptrdiff_t(q), loop.end());
                second.insert(second.end(), loop.begin(), loop.begin() + std::ptrdiff_t(p));
                const size_t made = (std::max<size_t>(first.size(), 2) - 2) + (std::max<size_t>(second.size(), 2) - 2);
                for (size_t k = made; k + 2 < loop.size(); ++k)
                    triangles.insert(triangles.end(),
                                     {uint32_t(loop[p]), uint32_t(loop[q]), uint32_t(loop[(q + 1) % loop.size()])});
                loops.push_back(std::move(first));
                loops.push_back(std::move(second));
            } else if (convex(loop)) {
                fan(loop, triangles);
            } else {
                whole = clip_ears(loop, triangles) && whole;
            }
        }
        return whole;
    }

private:
    // The face in the plane that drops the largest component of its normal
    // (Newell's), oriented so that the face winds counter-clockwise there.
    bool project(const std::vector<std::array<double, 3>> &points)
    {
        const size_t n = points.size();
        double normal[3] = {0.0, 0.0, 0.0};
        for (size_t i = 0; i < n; ++i) {
            const std::array<double, 3> &a = points[i];
            const std::array<double, 3> &b = points[(i + 1) % n];
            normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
            normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
            normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
        }
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(normal[k]) > std::fabs(normal[axis]))
                axis = k;
        if (!(std::fabs(normal[axis]) > 0.0) || !std::isfinite(normal[axis]))
            return false;
        int u = (axis + 1) % 3, v = (axis + 2) % 3;
        if (normal[axis] < 0.0)
            std::swap(u, v);
        m_x.resize(n);
        m_y.resize(n);
        // Relative to the first corner, which keeps the differences exact.
        for (size_t i = 0; i < n; ++i) {
            m_x[i] = points[i][size_t(u)] - points[0][size_t(u)];
            m_y[i] = points[i][size_t(v)] - points[0][size_t(v)];
        }
        return true;
    }

    // Twice the signed area of the triangle a b c: positive when it turns left.
    double turn(size_t a, size_t b, size_t c) const
    {
        return (m_x[b] - m_x[a]) * (m_y[c] - m_y[a]) - (m_y[b] - m_y[a]) * (m_x[c] - m_x[a]);
    }

    bool convex(const std::vector<size_t> &loop) const
    {
        const size_t n = loop.size();
        for (size_t i = 0; i < n; ++i)
            if (turn(loop[(i + n - 1) % n], loop[i], loop[(i + 1) % n]) < 0.0)
                return false;
        return true;
    }

    // Whether the two triangles of a quad's fan turn the same way, so that
    // its diagonal from the first corner lies inside: the quad is convex (the
    // most common face of all, checked without projecting it).
    static bool fan_covers_quad(const std::vector<std::array<double, 3>> &p)
    {
        double e[3][3];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                e[k][c] = p[size_t(k) + 1][size_t(c)] - p[0][size_t(c)];
        double first[3], second[3];
        for (int c = 0; c < 3; ++c) {
            const int a = (c + 1) % 3, b = (c + 2) % 3;
            first[c] = e[0][a] * e[1][b] - e[0][b] * e[1][a];
            second[c] = e[1][a] * e[2][b] - e[1][b] * e[2][a];
        }
        return first[0] * second[0] + first[1] * second[1] + first[2] * second[2] > 0.0;
    }

    static void fan(size_t n, std::vector<uint32_t> &triangles)
    {
        for (size_t k = 2; k < n; ++k)
            triangles.insert(triangles.end(), {0u, uint32_t(k - 1), uint32_t(k)});
    }

    static void fan(const std::vector<size_t> &loop, std::vector<uint32_t> &triangles)
    {
        for (size_t k = 2; k < loop.size(); ++k)
            triangles.insert(triangles.end(), {uint32_t(loop[0]), uint32_t(loop[k - 1]), uint32_t(loop[k])});
    }

    bool same_point(size_t a, size_t b) const { return m_x[a] == m_x[b] && m_y[a] == m_y[b]; }

    // Where the loop touches itself: two of its corners (at p < q in the
    // loop) at one place, such that neither loop it splits into winds the
    // other way (which would make it a hole reached over a bridge, left to
    // the ear clipping). False when there is none.
    bool find_touch(const std::vector<size_t> &loop, size_t *p, size_t *q)
    {
        const size_t n = loop.size();
        m_work -= int64_t(n);
        m_order.resize(n);
        for (size_t k = 0; k < n; ++k)
            m_order[k] = k;
        std::sort(m_order.begin(), m_order.end(), [&](size_t a, size_t b) {
            const size_t i = loop[a], j = loop[b];
            return m_x[i] < m_x[j] || (m_x[i] == m_x[j] && (m_y[i] < m_y[j] || (m_y[i] == m_y[j] && a < b)));
        });
        // Twice the area swept by the edges before each corner.
        m_swept.resize(n + 1);
        m_swept[0] = 0.0;
        for (size_t k = 0; k < n; ++k) {
            const size_t i = loop[k], j = loop[(k + 1) % n];
            m_swept[k + 1] = m_swept[k] + (m_x[i] * m_y[j] - m_x[j] * m_y[i]);
        }
        for (size_t k = 0; k + 1 < n; ++k) {
            const size_t a = m_order[k], b = m_order[k + 1];
            if (!same_point(loop[a], loop[b]))
                continue;
            // The first loop's closing edge ends where the edge into b does.
            const double first = m_swept[b] - m_swept[a];
            const double second = m_swept[n] - first;
            if (first >= 0.0 && second >= 0.0) {
                *p = a;
                *q = b;
                return true;
            }
        }
        return false;
    }

    // Whether corner i, with its neighbours, cuts off a triangle of the face:
    // it turns left and no corner that does not (reflex or straight) lies in
    // or on that triangle. A corner at the very place of one of the three, as
    // where a face touches itself, does not count.
    bool is_ear(size_t i)
    {
        const size_t a = m_prev[i], c = m_next[i];
        if (!(turn(a, i, c) > 0.0))
            return false;
        for (size_t j = m_next[c]; j != a; j = m_next[j]) {
            // Out of work, no corner is an ear any more: the caller fans.
            if (--m_work <= 0)
                return false;
            if (m_turn[j] > 0.0 || same_point(j, a) || same_point(j, i) || same_point(j, c))
                continue;
            if (turn(a, i, j) >= 0.0 && turn(i, c, j) >= 0.0 && turn(c, a, j) >= 0.0)
                return false;
        }
        return true;
    }

    void update(size_t i)
    {
        m_turn[i] = turn(m_prev[i], i, m_next[i]);
        m_ear[i] = is_ear(i);
    }

    void cut(size_t i, std::vector<uint32_t> &triangles)
    {
        const size_t a = m_prev[i], c = m_next[i];
        triangles.insert(triangles.end(), {uint32_t(a), uint32_t(i), uint32_t(c)});
        m_next[a] = c;
        m_prev[c] = a;
        --m_left;
    }

    // When a whole round finds no ear (a face that crosses or overlaps
    // itself): a corner whose triangle has no area, else one that turns
    // left, else the one at hand, so that every round cuts one corner.
    size_t fallback(size_t from) const
    {
        size_t i = from;
        for (size_t k = 0; k < m_left; ++k, i = m_next[i])
            if (turn(m_prev[i], i, m_next[i]) == 0.0)
                return i;
        for (size_t k = 0; k < m_left; ++k, i = m_next[i])
            if (turn(m_prev[i], i, m_next[i]) > 0.0)
                return i;
        return from;
    }

    bool clip_ears(const std::vector<size_t> &loop, std::vector<uint32_t> &triangles)
    {
        const size_t n = loop.size();
        for (size_t k = 0; k < n; ++k) {
            m_prev[loop[k]] = loop[(k + n - 1) % n];
            m_next[loop[k]] = loop[(k + 1) % n];
        }
        m_left = n;
        for (const size_t i : loop)
            m_turn[i] = turn(m_prev[i], i, m_next[i]);
        for (const size_t i : loop)
            m_ear[i] = is_ear(i);
        size_t i = loop[0];
        size_t looked = 0;
        while (m_left > 3) {
            if (m_work <= 0) {
                // Out of work: the corners left, as a fan from the one at hand.
                std::vector<size_t> rest;
                for (size_t k = 0; k < m_left; ++k, i = m_next[i])
                    rest.push_back(i);
                fan(rest, triangles);
                return false;
            }
            if (!m_ear[i]) {
                if (looked < m_left) {
                    i = m_next[i];
                    ++looked;
                    continue;
                }
                // A round without an ear: the flags of the others may have
                // changed with the cuts, so look again before giving in.
                size_t k = 0;
                for (; k < m_left; ++k) {
                    update(i);
                    if (m_ear[i])
                        break;
                    i = m_next[i];
                }
                if (k == m_left)
                    i = fallback(i);
            }
            const size_t a = m_prev[i], c = m_next[i];
            cut(i, triangles);
            update(a);
            update(c);
            i = c;
            looked = 0;
        }
        triangles.insert(triangles.end(), {uint32_t(m_prev[i]), uint32_t(i), uint32_t(m_next[i])});
        return true;
    }

    int64_t m_work;
    std::vector<double> m_x, m_y;
    std::vector<size_t> m_prev, m_next;
    std::vector<double> m_turn;
    std::vector<char> m_ear;
    std::vector<size_t> m_order;
    std::vector<double> m_swept;
    size_t m_left = 0;
};

// The corners of a face and the splitter's answer, kept from face to face.
struct FaceScratch
{
    std::vector<Corner> corners;
    std::vector<std::array<double, 3>> points;
    std::vector<uint32_t> triangles;
};

// A face of `count` corners, read as the fan of triangles from `first` on
// (which holds every corner in order), split again by the splitter and
// written over that fan. Kept as the fan when a corner is not finite: those
// triangles are dropped later. False when the splitter ran out of work on it.
bool split_face(ObjModel &m, size_t first, size_t count, FaceSplitter &splitter, FaceScratch &scratch)
{
    const ObjTriangle *fan = m.triangles.data() + first;
    scratch.corners.resize(count);
    scratch.points.resize(count);
    for (size_t k = 0; k < count; ++k) {
        const ObjTriangle &t = fan[k < 2 ? 0 : k - 2];
        const int c = k < 2 ? int(k) : 2;
        scratch.corners[k] = Corner{t.position[c], t.texcoord[c], t.normal[c]};
        const std::array<float, 3> &p = m.positions[size_t(t.position[c])];
        if (!is_finite(p))
            return true;
        scratch.points[k] = {double(p[0]), double(p[1]), double(p[2])};
    }
    const bool whole = splitter.split(scratch.points, scratch.triangles);
    // Most faces (convex quads) stay the fan they were read as.
    bool isFan = true;
    for (size_t j = 0; j + 2 < count && isFan; ++j)
        isFan = scratch.triangles[3 * j] == 0 && scratch.triangles[3 * j + 1] == j + 1
             && scratch.triangles[3 * j + 2] == j + 2;
    if (isFan)
        return whole;
    for (size_t j = 0; j + 2 < count; ++j) {
        ObjTriangle &t = m.triangles[first + j];
        for (int c = 0; c < 3; ++c) {
            const Corner &from = scratch.corners[scratch.triangles[3 * j + size_t(c)]];
            t.position[c] = from[0];
            t.texcoord[c] = from[1];
            t.normal[c] = from[2];
        }
    }
    return whole;
}

} // namespace

bool Loader3D_OBJ::parse_file(ObjModel &m, const char *path)
{
    FileText text;
    std::string why;
    if (!read_regular_file(path, kObjFileMax, text, why)) {
        if (!why.empty())
            report_note("OBJ loader: %s %s; not read", path, why.c_str());
        return false;
    }
    m.current_group = m.find_or_add_group("gxl3d_obj_default_group");
    m.current_material = m.find_or_add_material("gxl3d_obj_default_material");

    // A quick pass over the line starts sizes the stores, so that they do not
    // grow by copying while the file is read: a face line gives a triangle
    // or two (a quad) most of the time. Untouched reserve costs no pages.
    {
        size_t faceLines = 0, positionLines = 0, texcoordLines = 0, normalLines = 0;
        const char *line = text.data(), *const end = text.data() + text.size;
        while (line < end) {
            if (line[0] == 'f') {
                ++faceLines;
            } else if (line[0] == 'v' && line + 1 < end) {
                positionLines += line[1] == ' ' ? 1 : 0;
                texcoordLines += line[1] == 't' ? 1 : 0;
                normalLines += line[1] == 'n' ? 1 : 0;
            }
            const void *lineBreak = std::memchr(line, '\n', size_t(end - line));
            if (!lineBreak)
                break;
            line = static_cast<const char *>(lineBreak) + 1;
        }
        m.triangles.reserve(std::min(faceLines * 2, text.size / 4));
        m.positions.reserve(positionLines + 1);
        m.texcoords.reserve(texcoordLines + 1);
        m.normals.reserve(normalLines + 1);
    }

    Cursor cur{text.data(), text.data() + text.size};
    const char *nextReport = cur.p + kProgressStep;
    // Records holding an infinity or a NaN; their faces are dropped below.
    size_t nonFinite = 0;
    std::string_view tok;
    std::vector<Corner> corners;
    FaceSplitter splitter(kEarWorkBase + kEarWorkPerByte * int64_t(text.size));
    FaceScratch scratch;
    // Faces of more than three corners to split after the whole file is
    // read (first triangle, corners), and those the splitter left as fans.
    std::vector<std::pair<size_t, size_t>> laterFaces;
    size_t fannedFaces = 0;
    while (cur.token(tok)) {
        if (cur.p >= nextReport) {
            nextReport = cur.p + kProgressStep;
            if (!report_progress(kParseShare * float(cur.p - text.data()) / float(text.size)))
                return false;
        }
        const char c0 = tok[0];
        if (c0 == 'f') {
            FaceForm form = FaceForm::Position;
            if (!read_face(cur, corners, form))
                continue;
            const size_t group = m.group_of_next_face();
            const size_t material = m.material_of_next_face();
            ++m.materials[material].face_count;
            const bool hasTex = form == FaceForm::PositionTexcoord || form == FaceForm::PositionTexcoordNormal;
            const bool hasNorm = form == FaceForm::PositionNormal || form == FaceForm::PositionTexcoordNormal;
            const size_t nv = m.vertex_count(), nt = m.texcoord_count(), nn = m.normal_count();
            for (Corner &c : corners) {
                c[0] = absolute_index(c[0], nv);
                c[1] = absolute_index(c[1], nt);
                c[2] = absolute_index(c[2], nn);
            }
            const size_t firstTriangle = m.triangles.size();
            for (size_t k = 2; k < corners.size(); ++k) {
                ObjTriangle t;
                const Corner *c[3] = {&corners[0], &corners[k - 1], &corners[k]};
                for (int i = 0; i < 3; ++i) {
                    t.position[i] = (*c[i])[0];
                    t.texcoord[i] = hasTex ? (*c[i])[1] : 0;
                    t.normal[i] = hasNorm ? (*c[i])[2] : 0;
                }
                t.has_texcoords = hasTex;
                t.has_normals = hasNorm;
                t.material = int32_t(material);
                m.groups[group].triangles.push_back(uint32_t(m.triangles.size()));
                m.triangles.push_back(t);
            }
            if (corners.size() > 3) {
                // Split now when every corner's position has been read; a
                // face naming positions further on is split once they are.
                bool known = true;
                for (const Corner &c : corners)
                    known = known && c[0] >= 1 && size_t(c[0]) <= nv;
                if (!known)
                    laterFaces.push_back({firstTriangle, corners.size()});
                else if (!split_face(m, firstTriangle, corners.size(), splitter, scratch))
                    ++fannedFaces;
            }
        } else if (c0 == 'g') {
            const std::string rest = cur.rest_of_line();
            size_t b = 0;
            while (b < rest.size() && rest[b] == ' ')
                ++b;
            const std::string name = text_until_line_break(rest, b, kNameMax);
            if (!name.empty())
                m.select_group(name);
        } else if (tok.substr(0, 6) == "usemtl") {
            const std::string name = cut_name(first_word(cur.rest_of_line()));
            if (!name.empty())
                m.select_material(name);
        } else if (c0 == 'm') {
            const std::string name = first_word(cur.rest_of_line());
            if (!name.empty())
                read_mtl(m, name.c_str());
        } else if (c0 == 'u') {
            // the next token is read from the same line
        } else if (c0 == 'v') {
            std::array<float, 3> value{0.0f, 0.0f, 0.0f};
            if (tok.size() == 1) {
                for (int i = 0; i < 3 && scan_float(cur.p, cur.end, value[size_t(i)]); ++i) {
                }
                nonFinite += is_finite(value) ? 0 : 1;
                m.positions.push_back(value);
            } else if (tok[1] == 't') {
                for (int i = 0; i < 2 && scan_float(cur.p, cur.end, value[size_t(i)]); ++i) {
                }
                value[2] = 0.0f;
                nonFinite += is_finite(value) ? 0 : 1;
                m.texcoords.push_back(value);
            } else if (tok[1] == 'n') {
                for (int i = 0; i < 3 && scan_float(cur.p, cur.end, value[size_t(i)]); ++i) {
                }
                nonFinite += is_finite(value) ? 0 : 1;
                m.normals.push_back(value);
            }
        } else {
            cur.skip_line();
        }
    }

    for (const std::pair<size_t, size_t> &face : laterFaces) {
        const ObjTriangle *fan = m.triangles.data() + face.first;
        bool known = true;
        for (size_t k = 0; k < face.second; ++k) {
            const int32_t position = fan[k < 2 ? 0 : k - 2].position[k < 2 ? k : 2];
            known = known && position >= 1 && size_t(position) <= m.vertex_count();
        }
        if (known && !split_face(m, face.first, face.second, splitter, scratch))
            ++fannedFaces;
    }
    if (fannedFaces > 0)
        report_note("OBJ loader: %s has concave faces past the work their splitting may take; %zu of them are fans "
                    "from their first corner",
                    path, fannedFaces);

    if (m.group_faces_moved > 0)
        report_note("OBJ loader: %s has more than %zu groups with faces; the %zu faces of the others are put into "
                    "the default group",
                    path, GroupsMax, m.group_faces_moved);
    if (m.material_faces_moved > 0)
        report_note("OBJ loader: %s has more than %zu materials with faces; the %zu faces of the others use the "
                    "default material",
                    path, MaterialsMax, m.material_faces_moved);

    // A face may name a record that the file does not hold: such a face is
    // dropped rather than read outside the arrays. A face on a record with an
    // infinity or a NaN is dropped too: no such number reaches the mesh, its
    // welding or the octree over it.
    const int64_t nv = int64_t(m.vertex_count()), nt = int64_t(m.texcoord_count()),
                  nn = int64_t(m.normal_count());
    std::vector<bool> valid(m.triangles.size(), true);
    size_t validCount = 0, outside = 0, notFinite = 0;
    for (size_t i = 0; i < m.triangles.size(); ++i) {
        const ObjTriangle &t = m.triangles[i];
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            ok = ok && t.position[k] >= 1 && t.position[k] <= nv;
            if (t.has_texcoords && nt > 0)
                ok = ok && t.texcoord[k] >= 1 && t.texcoord[k] <= nt;
            if (t.has_normals && nn > 0)
                ok = ok && t.normal[k] >= 1 && t.normal[k] <= nn;
        }
        if (!ok) {
            ++outside;
        } else if (nonFinite > 0) {
            // Texture coordinates and normals are read for every corner once
            // the file has any (missing indices read the zero entry).
            for (int k = 0; k < 3 && ok; ++k) {
                ok = is_finite(m.positions[size_t(t.position[k])]);
                if (ok && nt > 0)
                    ok = is_finite(m.texcoords[size_t(t.texcoord[k])]);
                if (ok && nn > 0)
                    ok = is_finite(m.normals[size_t(t.normal[k])]);
            }
            notFinite += ok ? 0 : 1;
        }
        valid[i] = ok;
        validCount += ok ? 1 : 0;
    }
    if (outside > 0)
        report_note("OBJ loader: %zu triangles of %s name records the file does not hold; dropped", outside, path);
    if (notFinite > 0)
        report_note("OBJ loader: %zu triangles of %s have a coordinate that is infinite or not a number; dropped",
                    notFinite, path);
    if (validCount != m.triangles.size()) {
        for (ObjGroup &g : m.groups) {
            std::vector<uint32_t> kept;
            kept.reserve(g.triangles.size());
            for (uint32_t t : g.triangles)
                if (valid[t])
                    kept.push_back(t);
            g.triangles.swap(kept);
        }
    }
    return nv > 0 && validCount > 0;
}

Material *Loader3D_OBJ::create_material(const ObjMaterial &om, std::unordered_map<std::string, Material *> &known)
{
    const auto existing = known.find(om.name);
    if (existing != known.end())
        return existing->second;
    MaterialMgr *mgr = MaterialMgr::get_instance();
    Material *material = mgr->create_material(om.name.c_str());
    if (!material)
        return nullptr;
    known.emplace(om.name, material);
    material->set_ambient(om.ambient[0], om.ambient[1], om.ambient[2], om.ambient[3]);
    material->set_diffuse(om.diffuse[0], om.diffuse[1], om.diffuse[2], om.diffuse[3]);
    material->set_specular(om.specular[0], om.specular[1], om.specular[2], om.specular[3]);
    float shininess = om.ns / 1000.0f * 128.0f;
    if (shininess == 0.0f)
        shininess = 1.0f;
    material->set_shininess(shininess);
    material->set_opacity(om.opacity);
    for (const std::string &file : om.texture_files)
        if (!file.empty())
            material->add_texture_filename(file.c_str());
    return material;
}

Mesh *Loader3D_OBJ::build_group_mesh(ObjModel &m, const ObjGroup &group)
{
    Mesh *mesh = new Mesh;
    mesh->set_name(group.name.c_str());
    const size_t n = group.triangles.size();
    const bool withUv = m.texcoord_count() > 0;
    const bool withNormals = m.normal_count() > 0;
    // Every vertex array, the particles and the face arrays are written below
    // in one pass, the arrays the file does not give with the store's
    // defaults: none is filled first, so each page of a large model is
    // written once. Separate arrays, so that each is written in place.
    const unsigned written = MeshData::channelBit(MeshData::Position) | MeshData::channelBit(MeshData::Color)
        | MeshData::channelBit(MeshData::Normal) | MeshData::channelBit(MeshData::Uv0)
        | MeshData::channelBit(MeshData::Uv1) | MeshData::channelBit(MeshData::Tangent) | MeshData::kParticlesBit;
    mesh->set_vertex_storage(true, 0);
    if (!mesh->alloc_vertices(n * 3, written)
        || !mesh->alloc_faces(n, false, Mesh::FaceIndices | Mesh::FaceNormals | Mesh::FaceMaterials)) {
        mesh->release(nullptr);
        return nullptr;
    }
    MeshData *d = mesh->get_mesh_data();
    vec4 *const positions = d->get_positions();
    vec4 *const colors = d->get_colors();
    vec4 *const normals = d->get_normals();
    vec4 *const uvs = d->get_uv0s();
    vec4 *const uv1s = d->get_uv1s();
    vec4 *const tangents = d->get_tangents();
    vec4 *const particles = d->particles;
    int32_t *const faceMaterials = d->face_materials;
    const vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
    const vec4 unsetValue{0.0f, 0.0f, 0.0f, 1.0f};
    // Corner c of face k is vertex 3k + c, at the width alloc_faces chose.
    uint32_t *const faces32 = d->index_width == 32 ? d->faces32 : nullptr;
    uint16_t *const faces16 = d->index_width == 32 ? nullptr : d->faces16;
    // Each material is listed on the mesh once, at its first face.
    std::unordered_set<const Material *> listed;
    const Material *previous = nullptr;
    for (size_t k = 0; k < n; ++k) {
        const ObjTriangle &t = m.triangles[group.triangles[k]];
        vec3 p[3];
        vec3 nrm[3];
        for (int c = 0; c < 3; ++c) {
            const size_t v = k * 3 + size_t(c);
            const std::array<float, 3> &pos = m.positions[size_t(t.position[c])];
            p[c] = vec3{pos[0], pos[1], pos[2]};
            positions[v] = vec4{pos[0], pos[1], pos[2], 1.0f};
            if (withUv) {
                const std::array<float, 3> &uv = m.texcoords[size_t(t.texcoord[c])];
                uvs[v] = vec4{uv[0], uv[1], 0.0f, 1.0f};
            } else {
                uvs[v] = unsetValue;
            }
            colors[v] = white;
            uv1s[v] = unsetValue;
            tangents[v] = unsetValue;
            particles[v] = unsetValue;
            if (withNormals) {
                const std::array<float, 3> &nn = m.normals[size_t(t.normal[c])];
                nrm[c] = vec3{nn[0], nn[1], nn[2]};
                normals[v] = vec4{nn[0], nn[1], nn[2], 0.0f};
            }
            if (faces32)
                faces32[v] = uint32_t(v);
            else
                faces16[v] = uint16_t(v);
        }
        const ObjMaterial &om = m.materials[size_t(t.material)];
        faceMaterials[k] = om.engine_material ? int32_t(om.engine_material->get_id()) : 0;
        if (om.engine_material) {
            if (om.engine_material != previous && listed.insert(om.engine_material).second)
                mesh->add_material(om.engine_material);
            previous = om.engine_material;
        }
        if (withNormals) {
            d->face_normals[k] = vec4{(nrm[0].x + nrm[1].x + nrm[2].x) / 3.0f, (nrm[0].y + nrm[1].y + nrm[2].y) / 3.0f,
                                      (nrm[0].z + nrm[1].z + nrm[2].z) / 3.0f, 1.0f};
        } else {
            const float ax = p[2].x - p[1].x, ay = p[2].y - p[1].y, az = p[2].z - p[1].z;
            const float bx = p[0].x - p[1].x, by = p[0].y - p[1].y, bz = p[0].z - p[1].z;
            float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
            const float len2 = nx * nx + ny * ny + nz * nz;
            if (len2 != 0.0f) {
                const float len = std::sqrt(len2);
                nx /= len;
                ny /= len;
                nz /= len;
            }
            d->face_normals[k] = vec4{nx, ny, nz, 1.0f};
            for (int c = 0; c < 3; ++c)
                normals[k * 3 + size_t(c)] = vec4{nx, ny, nz, 0.0f};
        }
    }
    // The colours are new to the renderer, as set_vertices_color leaves them.
    d->colors_dirty = true;
    return mesh;
}

bool Loader3D_OBJ::build_model(ObjModel &m, Model *model)
{
    // The engine's materials and the model's by name, looked up by hash: a
    // file may name a great many. The first of a name is the one found, as
    // the engine's own lookups find it; model names compare on their first
    // 127 characters.
    MaterialMgr *mgr = MaterialMgr::get_instance();
    std::unordered_map<std::string, Material *> known;
    for (int i = 0; i < mgr->get_num_resources(); ++i) {
        Resource *resource = mgr->get_resource(i);
        known.emplace(resource->get_name(), static_cast<Material *>(resource));
    }
    std::unordered_set<std::string> modelNames;
    for (int i = 0; i < model->get_num_materials(); ++i)
        modelNames.insert(std::string(model->get_material(i)->get_name()).substr(0, kNameMax));
    for (ObjMaterial &om : m.materials) {
        if (om.face_count == 0)
            continue;
        om.engine_material = create_material(om, known);
        if (om.engine_material && modelNames.insert(om.name.substr(0, kNameMax)).second)
            model->add_material(om.engine_material);
    }
    size_t built = 0;
    for (const ObjGroup &group : m.groups) {
        if (group.triangles.empty())
            continue;
        if (!report_progress(kParseShare + (1.0f - kParseShare) * float(built) / float(m.triangles.size())))
            return false;
        if (Mesh *mesh = build_group_mesh(m, group))
            model->add_child(mesh);
        built += group.triangles.size();
    }
    return report_progress(1.0f);
}

} // namespace gxl3d
