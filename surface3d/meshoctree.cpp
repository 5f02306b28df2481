/*
 * Files the faces of a model's meshes in an octree over the unit cube centred at the origin, and
 * answers ray queries with it. Changing the model only marks the tree stale; queries and drawing
 * call update first, which rebuilds it if needed. A face rests in the cell where dividing stops
 * paying, so it may sit at any depth and in several cells, and readers must look at the whole path
 * from the root. Cells hold mesh and face numbers, not triangles, so positions are read from the
 * meshes again on each use.
 */
#include "surface3d/meshoctree.h"

#include "core/log.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/raypicker.h"
#include "surface3d/meshgeometry.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

namespace {

constexpr double Eps = 1e-4;

// One bit per face plane of the unit cube that the point lies beyond; 0 means inside. A point
// exactly at 0.5 counts as inside. For example (0.7, 0, -0.6) gives 0x01 | 0x20 = 0x21.
int faceCode(const Vec3d &p)
{
    int code = 0;
    if (p.x > 0.5)
        code |= 0x01;
    if (p.x < -0.5)
        code |= 0x02;
    if (p.y > 0.5)
        code |= 0x04;
    if (p.y < -0.5)
        code |= 0x08;
    if (p.z > 0.5)
        code |= 0x10;
    if (p.z < -0.5)
        code |= 0x20;
    return code;
}

// The twelve edge bevels, bits 8 to 19.
int edgeBevelCode(const Vec3d &p)
{
    // On a cube edge two coordinates have size 0.5, so their signed sum reaches 1 there and
    // exceeds it only outside. (0.7, 0.4, 0) has x + y = 1.1 and sets bit 8.
    const double sums[12] = {p.x + p.y, p.x - p.y, -p.x + p.y, -p.x - p.y, p.x + p.z, p.x - p.z,
                             -p.x + p.z, -p.x - p.z, p.y + p.z, p.y - p.z, -p.y + p.z, -p.y - p.z};
    int code = 0;
    for (int i = 0; i < 12; ++i) {
        if (sums[i] > 1.0)
            code |= 1 << (8 + i);
    }
    return code;
}

// The eight corner bevels, bits 24 to 31.
uint32_t cornerBevelCode(const Vec3d &p)
{
    // At a cube corner the signed sum is 1.5, hence the limit below. The code is unsigned because
    // the last bevel uses bit 31.
    const double sums[8] = {p.x + p.y + p.z, p.x + p.y - p.z, p.x - p.y + p.z, p.x - p.y - p.z,
                            -p.x + p.y + p.z, -p.x + p.y - p.z, -p.x - p.y + p.z, -p.x - p.y - p.z};
    uint32_t code = 0;
    for (int i = 0; i < 8; ++i) {
        if (sums[i] > 1.5)
            code |= 1u << (24 + i);
    }
    return code;
}

double axis(const Vec3d &p, int a)
{
    return a == 0 ? p.x : (a == 1 ? p.y : p.z);
}

// Where the edge's line meets each face plane the two ends lie on opposite
// sides of, is the point beyond none of the other five?
bool edgeMeetsCube(const Vec3d &p1, const Vec3d &p2, int faces)
{
    // Each mask drops the bit of the plane being tested, because rounding can put the computed
    // point slightly beyond that very plane.
    static const int masks[6] = {0x3e, 0x3d, 0x3b, 0x37, 0x2f, 0x1f};
    for (int plane = 0; plane < 6; ++plane) {
        if (!(faces & (1 << plane)))
            continue;
        const int a = plane / 2;
        const double value = (plane % 2) ? -0.5 : 0.5;
        // The caller passes planes that exactly one end lies beyond, so the two coordinates differ
        // and the divisor is not zero. From (1, 0, 0) to (0, 1, 0) the plane x = 0.5 gives alpha
        // 0.5 and the point (0.5, 0.5, 0), which touches the cube.
        const double alpha = (value - axis(p1, a)) / (axis(p2, a) - axis(p1, a));
        const Vec3d hit = p1 + (p2 - p1) * alpha;
        if ((faceCode(hit) & masks[plane]) == 0)
            return true;
    }
    return false;
}

// Two bits per axis, one for "not clearly positive" and one for "not clearly negative". A
// component within Eps of zero sets both, so it agrees with either sign, which lets a point on a
// triangle's side pass.
int signCode(const Vec3d &v)
{
    int code = 0;
    if (v.x < Eps)
        code |= 0x04;
    if (v.x > -Eps)
        code |= 0x20;
    if (v.y < Eps)
        code |= 0x02;
    if (v.y > -Eps)
        code |= 0x10;
    if (v.z < Eps)
        code |= 0x01;
    if (v.z > -Eps)
        code |= 0x08;
    return code;
}

// The determinant of the matrix with these three columns, as a triple product.
double det(const Vec3d &c0, const Vec3d &c1, const Vec3d &c2)
{
    return dot(c0, cross(c1, c2));
}

bool isFinite(const Vec3d &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The position as the mesh stores it, without the world matrix.
Vec3d storedPosition(gxl3d::Mesh *mesh, uint32_t i)
{
    const gxl3d::vec4 p = mesh->get_vertex_position(i);
    return {double(p.x), double(p.y), double(p.z)};
}

// Child k of a node seen from the node's frame: 2p + (0.5 - bit) per axis.
Vec3d toChild(const Vec3d &p, int k)
{
    // Maps the child's half of each axis onto -0.5 to 0.5. Bit 2 of k selects the upper half on x,
    // bit 1 on y and bit 0 on z. With k = 5, (0.3, -0.2, 0.4) becomes (0.1, 0.1, 0.3).
    return {2.0 * p.x + (0.5 - ((k >> 2) & 1)), 2.0 * p.y + (0.5 - ((k >> 1) & 1)), 2.0 * p.z + (0.5 - (k & 1))};
}

// Draws the twelve edges in the current colour, which the caller sets. Needs a current GL context
// and leaves the matrix stack as it was.
void drawBox(const Vec3d &centre, double size)
{
    static const float corners[8][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                        {-0.5f, 0.5f, -0.5f},  {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
                                        {0.5f, 0.5f, 0.5f},    {-0.5f, 0.5f, 0.5f}};
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    glPushMatrix();
    glTranslatef(float(centre.x), float(centre.y), float(centre.z));
    glScalef(float(size), float(size), float(size));
    glBegin(GL_LINES);
    for (const auto &edge : edges) {
        glVertex3fv(corners[edge[0]]);
        glVertex3fv(corners[edge[1]]);
    }
    glEnd();
    glPopMatrix();
}

gxl3d::Mesh *asMesh(gxl3d::Object *object)
{
    return object && object->is_type(gxl3d::TypeMesh) ? static_cast<gxl3d::Mesh *>(object) : nullptr;
}

// Parameters standing in for "never" on an axis the ray runs parallel to.
constexpr double Never = 100000.0;

} // namespace

// Expects q in the triangle's plane. Inside, the cross products of the sides with the lines to q
// point the same way, so their sign codes share a bit. The bounds test comes first and turns away
// most distant points cheaply.
bool pointInTriangle(const Vec3d &q, const Vec3d &a, const Vec3d &b, const Vec3d &c)
{
    if (q.x > std::max({a.x, b.x, c.x}) || q.y > std::max({a.y, b.y, c.y}) || q.z > std::max({a.z, b.z, c.z}))
        return false;
    if (q.x < std::min({a.x, b.x, c.x}) || q.y < std::min({a.y, b.y, c.y}) || q.z < std::min({a.z, b.z, c.z}))
        return false;
    const int sign12 = signCode(cross(a - b, a - q));
    const int sign23 = signCode(cross(b - c, b - q));
    const int sign31 = signCode(cross(c - a, c - q));
    return (sign12 & sign23 & sign31) != 0;
}

// Tests from cheap to costly: a corner inside, all corners beyond one common plane, an edge
// piercing a face, and last the cube poking through the triangle's interior. Touching counts as
// meeting, so a face on the border between cells belongs to both.
bool triangleOverlapsUnitCube(const Vec3d &a, const Vec3d &b, const Vec3d &c)
{
    uint32_t ca = uint32_t(faceCode(a));
    uint32_t cb = uint32_t(faceCode(b));
    uint32_t cc = uint32_t(faceCode(c));
    if (ca == 0 || cb == 0 || cc == 0)
        return true;
    if (ca & cb & cc)
        return false;
    ca |= uint32_t(edgeBevelCode(a));
    cb |= uint32_t(edgeBevelCode(b));
    cc |= uint32_t(edgeBevelCode(c));
    if (ca & cb & cc)
        return false;
    ca |= cornerBevelCode(a);
    cb |= cornerBevelCode(b);
    cc |= cornerBevelCode(c);
    if (ca & cb & cc)
        return false;

    // Ends that share an outside bit lie beyond the same plane, so that edge cannot reach the
    // cube. The mask 0x3f removes the bevel bits, since edgeMeetsCube knows the six face planes
    // alone.
    if ((ca & cb) == 0 && edgeMeetsCube(a, b, int((ca | cb) & 0x3f)))
        return true;
    if ((ca & cc) == 0 && edgeMeetsCube(a, c, int((ca | cc) & 0x3f)))
        return true;
    if ((cb & cc) == 0 && edgeMeetsCube(b, c, int((cb | cc) & 0x3f)))
        return true;

    // No corner or edge reaches the cube here, so a triangle that still meets it must cut one of
    // the four diagonals. For the plane x + y + z = 0.9 the first diagonal gives s = 0.3, the
    // point (0.3, 0.3, 0.3). Diagonals nearly parallel to the plane are skipped to avoid dividing
    // by almost zero.
    const Vec3d n = cross(a - b, a - c);
    const double d = dot(n, a);
    static const Vec3d diagonals[4] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    for (const Vec3d &direction : diagonals) {
        const double denominator = dot(n, direction);
        if (std::abs(denominator) > Eps) {
            const double s = d / denominator;
            if (std::abs(s) <= 0.5 && pointInTriangle(direction * s, a, b, c))
                return true;
        }
    }
    return false;
}

bool rayTriangleIntersection(const Vec3d &o, const Vec3d &d, const Vec3d &a, const Vec3d &b, const Vec3d &c,
                             double *t)
{
    // Solves a - o = beta (a - b) + gamma (a - c) + t d by Cramer's rule. A zero determinant means
    // that the ray is parallel to the plane or the triangle is degenerate.
    const Vec3d ea = a - b;
    const Vec3d eb = a - c;
    const Vec3d j = a - o;
    const double m = det(ea, eb, d);
    if (m == 0.0)
        return false;
    const double beta = det(j, eb, d) / m;
    const double gamma = det(ea, j, d) / m;
    // Counted in lengths of d, which need not be a unit vector. It may be negative, and it is
    // written even when the point falls outside the triangle, so callers must check both the
    // result and the sign.
    if (t)
        *t = det(ea, eb, j) / m;
    return beta >= -0.0001 && gamma >= -0.001 && beta <= 1.0001 && gamma <= 1.0001 && beta + gamma <= 1.0001;
}

// What one ray query carries down the traversal.
struct MeshOctree::Query
{
    Vec3d origin;     // model coordinates
    Vec3d direction;  // model coordinates
    double mirroredOrigin[3] = {0, 0, 0}; // octree space, mirrored
    bool parallel[3] = {false, false, false};
    int mask = 0;
    std::vector<gxl3d::mat4> world;
    // The nearest hit so far: the ray parameter, its value in the
    // traversal's parameters (octree space) and the face.
    bool found = false;
    double t = 0.0;
    double tau = 0.0;
    FaceRef face;
    Vec3d point;
};

// The state of one rebuild: the progress callback and how far the division
// has got.
struct MeshOctree::Build
{
    const std::function<bool(float done)> *progress = nullptr;
    size_t work = 0;
    size_t nextReport = 0;
    float done = 0.5f;
};

namespace {

std::atomic<qint64> g_cellsMade{0};

} // namespace

// Makes an empty root and the mesh list; filing waits for update. The meshes are held as plain
// pointers without a reference, so the model must outlive its use here.
MeshOctree::MeshOctree(gxl3d::Object *model) : m_root(std::make_shared<Cell>())
{
    if (model)
        m_meshes = collectMeshes(model);
}

// Lets a cloned model reuse the filed cells: references are mesh and face numbers, which fit a
// tree with the same mesh order.
MeshOctree::MeshOctree(const MeshOctree &other, gxl3d::Object *model)
    : m_root(std::make_shared<Cell>()), m_translation(other.m_translation), m_scale(other.m_scale),
      m_dirty(other.m_dirty), m_hasExtent(other.m_hasExtent)
{
    if (model)
        m_meshes = collectMeshes(model);
    // Another tree shape would make the face references point elsewhere.
    if (m_meshes.size() != other.m_meshes.size()) {
        m_dirty = true;
        return;
    }
    // Nothing changes filed cells but a rebuild, which files into a new
    // root: the copy shares them.
    m_root = other.m_root;
}

MeshOctree::~MeshOctree() = default;

// Counts references in cells at any depth, the root included; a face filed in three cells counts
// three times. The explicit stack replaces recursion.
size_t MeshOctree::leafReferenceCount() const
{
    size_t count = 0;
    std::vector<const Cell *> pending{m_root.get()};
    while (!pending.empty()) {
        const Cell *cell = pending.back();
        pending.pop_back();
        count += cell->faces.size();
        for (const std::unique_ptr<Cell> &child : cell->children)
            if (child)
                pending.push_back(child.get());
    }
    return count;
}

// The root itself is not counted, so an undivided tree gives 0.
size_t MeshOctree::cellCount() const
{
    size_t count = 0;
    std::vector<const Cell *> pending{m_root.get()};
    while (!pending.empty()) {
        const Cell *cell = pending.back();
        pending.pop_back();
        for (const std::unique_ptr<Cell> &child : cell->children) {
            if (child) {
                ++count;
                pending.push_back(child.get());
            }
        }
    }
    return count;
}

// Counts cells made by all octrees in the process since it started; the number is never lowered.
// The counter is atomic, so rebuilds on different threads lose no increments.
qint64 MeshOctree::cellsMade()
{
    return g_cellsMade.load();
}

void MeshOctree::clear()
{
    // A new root: copies that share the old cells keep them.
    m_root = std::make_shared<Cell>();
}

void MeshOctree::setModel(gxl3d::Object *model)
{
    clear();
    m_meshes = model ? collectMeshes(model) : QVector<gxl3d::Object *>();
    m_dirty = true;
}

void MeshOctree::update()
{
    update(std::function<bool(float)>());
}

bool MeshOctree::update(const std::function<bool(float done)> &progress)
{
    if (!m_dirty)
        return true;
    // A stopped rebuild leaves a half-filled tree, so it is thrown away and m_dirty stays set; the
    // next update starts again from nothing.
    if (!rebuild(progress)) {
        clear();
        return false;
    }
    m_dirty = false;
    return true;
}

// Returns false only when the callback asks to stop. A model without extent returns true, so
// update marks it current and does not retry it at each query.
bool MeshOctree::rebuild(const std::function<bool(float done)> &progress)
{
    clear();
    ++m_rebuilds;
    // With no meshes the limits stay inverted and the extent comes out negative, which the test
    // for extent below turns away.
    float mn[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float mx[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (gxl3d::Object *object : qAsConst(m_meshes)) {
        const gxl3d::vec4 &lo = object->get_bbox_min();
        const gxl3d::vec4 &hi = object->get_bbox_max();
        mn[0] = std::min(mn[0], lo.x);
        mn[1] = std::min(mn[1], lo.y);
        mn[2] = std::min(mn[2], lo.z);
        mx[0] = std::max(mx[0], hi.x);
        mx[1] = std::max(mx[1], hi.y);
        mx[2] = std::max(mx[2], hi.z);
    }
    const double largest = std::max({double(mx[0]) - mn[0], double(mx[1]) - mn[1], double(mx[2]) - mn[2]});
    // A model without extent (no vertex, or a single point) has no finite
    // scale: no cell is made and every query misses.
    m_hasExtent = largest > 0.0 && std::isfinite(largest);
    if (!m_hasExtent) {
        m_scale = 1.0;
        m_translation = Vec3d();
        return true;
    }
    // The longest side of the bounds becomes 1 and their centre the origin; one scale for the
    // three axes keeps the cells cubic. Bounds from 2 to 6 on the longest axis give scale 0.25 and
    // translation -4 there.
    m_scale = 1.0 / largest;
    m_translation = Vec3d(-(double(mn[0]) + mx[0]) / 2.0, -(double(mn[1]) + mx[1]) / 2.0,
                          -(double(mn[2]) + mx[2]) / 2.0);

    // The faces are gathered in the root's frame (told in steps of faces, the
    // first half of the work), then divided down the cells (the second half).
    size_t total = 0, filed = 0;
    for (gxl3d::Object *object : qAsConst(m_meshes))
        if (gxl3d::Mesh *mesh = asMesh(object))
            total += mesh->get_num_faces();
    std::vector<Entry> entries;
    entries.reserve(total);
    for (int i = 0; i < m_meshes.size(); ++i) {
        gxl3d::Mesh *mesh = asMesh(m_meshes.at(i));
        if (!mesh)
            continue;
        const uint32_t faces = mesh->get_num_faces();
        for (uint32_t j = 0; j < faces; ++j, ++filed) {
            // Asked before faces 0, 4096, 8192 and so on. total cannot be zero here, since the
            // loop body runs only when there is a face.
            if (progress && filed % 4096 == 0 && !progress(0.5f * float(filed) / float(total)))
                return false;
            Entry entry;
            entry.ref = FaceRef{i, int32_t(j)};
            if (faceInOctree(entry.ref, entry.tri))
                entries.push_back(entry);
        }
    }
    Build build;
    build.progress = progress ? &progress : nullptr;
    if (!divide(build, *m_root, entries, 0))
        return false;
    return !progress || progress(1.0f);
}

// Fills tri with the face's corners in the root's frame and tells whether the face belongs in the
// tree. ref must name an existing mesh and face. Because positions are read anew, moving vertices
// after a rebuild makes the filed cells disagree with them.
bool MeshOctree::faceInOctree(const FaceRef &ref, Vec3d tri[3]) const
{
    gxl3d::Mesh *mesh = asMesh(m_meshes.at(ref.mesh));
    uint32_t a = 0, b = 0, c = 0;
    mesh->get_face_indices(uint32_t(ref.face), a, b, c);
    tri[0] = toOctree(storedPosition(mesh, a));
    tri[1] = toOctree(storedPosition(mesh, b));
    tri[2] = toOctree(storedPosition(mesh, c));
    // A NaN fails every separating test and so would be filed in every
    // cell; such a face has no place in space.
    if (!isFinite(tri[0]) || !isFinite(tri[1]) || !isFinite(tri[2]))
        return false;
    return triangleOverlapsUnitCube(tri[0], tri[1], tri[2]);
}

namespace {

// Does the triangle (in the cell's frame) cross the cell from side to side:
// do its bounds span the cell on two axes or more?
bool crossesCell(const Vec3d tri[3])
{
    int spanned = 0;
    for (int a = 0; a < 3; ++a) {
        const double v0 = axis(tri[0], a), v1 = axis(tri[1], a), v2 = axis(tri[2], a);
        if (std::min({v0, v1, v2}) <= -0.5 && std::max({v0, v1, v2}) >= 0.5)
            ++spanned;
    }
    return spanned >= 2;
}

} // namespace

// Files entries into cell and its children; their triangles must already be in this cell's frame.
// The vector is used up on the way. Each face goes either here or to children, never both, so a
// path from the root names it at most once. False means the callback stopped the work.
bool MeshOctree::divide(Build &build, Cell &cell, std::vector<Entry> &entries, int level)
{
    // The faces entering a cell are the work; the rebuild is told of it (and
    // may be stopped) now and then.
    build.work += entries.size();
    if (build.progress && build.work >= build.nextReport) {
        build.nextReport = build.work + 4096;
        if (!(*build.progress)(build.done))
            return false;
    }
    auto keepAll = [&](const std::vector<Entry> &kept) {
        cell.faces.reserve(cell.faces.size() + kept.size());
        for (const Entry &entry : kept)
            cell.faces.push_back(entry.ref);
    };
    if (level == Levels) {
        keepAll(entries);
        return true;
    }
    // A face crossing the whole cell would meet most of the cells below: it
    // stays here.
    std::vector<Entry> &rest = entries;
    // Compacts in place: kept never passes i, so no entry is overwritten before it has been read.
    size_t kept = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (crossesCell(rest[i].tri))
            cell.faces.push_back(rest[i].ref);
        else
            rest[kept++] = rest[i];
    }
    rest.resize(kept);
    if (rest.empty())
        return true;

    // The children each face meets, one bit each; counted first, so that
    // each child's list is made once at its size.
    std::vector<uint8_t> meets(rest.size(), 0);
    std::array<size_t, 8> counts{};
    size_t references = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        const Entry &entry = rest[i];
        for (int k = 0; k < 8; ++k) {
            if (triangleOverlapsUnitCube(toChild(entry.tri[0], k), toChild(entry.tri[1], k), toChild(entry.tri[2], k))) {
                meets[i] |= uint8_t(1u << k);
                ++counts[size_t(k)];
                ++references;
            }
        }
    }
    // Dividing pays when it separates the faces; when it would more than
    // double their references (copies of one face, faces all meeting in
    // the cell) they stay here together.
    if (references > 2 * rest.size()) {
        keepAll(rest);
        return true;
    }
    std::array<std::vector<Entry>, 8> below;
    for (int k = 0; k < 8; ++k)
        below[size_t(k)].reserve(counts[size_t(k)]);
    for (size_t i = 0; i < rest.size(); ++i) {
        const Entry &entry = rest[i];
        for (int k = 0; k < 8; ++k) {
            if (meets[i] & (1u << k))
                below[size_t(k)].push_back(
                    Entry{entry.ref, {toChild(entry.tri[0], k), toChild(entry.tri[1], k), toChild(entry.tri[2], k)}});
        }
    }
    // Freed before the recursion; otherwise the lists of each level would stay alive until the
    // deepest cells were done.
    rest.clear();
    rest.shrink_to_fit();
    meets.clear();
    meets.shrink_to_fit();
    for (int k = 0; k < 8; ++k) {
        if (below[size_t(k)].empty())
            continue;
        cell.children[size_t(k)].reset(new Cell);
        ++g_cellsMade;
        if (!divide(build, *cell.children[size_t(k)], below[size_t(k)], level + 1))
            return false;
        // Only the root's children advance the figure, so it never runs backwards: after child 3
        // it stands at 0.5 + 0.5 * 4 / 8 = 0.75.
        if (level == 0)
            build.done = 0.5f + 0.5f * float(k + 1) / 8.0f;
    }
    return true;
}

// Finds the nearest face in front of the origin. The distance is in lengths of direction. On a
// miss hit.distance is FLT_MAX and the other fields keep their old values, so go by the return
// value.
bool MeshOctree::intersectRay(const Vec3d &origin, const Vec3d &direction, gxl3d::RayHit &hit)
{
    update();
    hit.distance = FLT_MAX;
    if (!m_hasExtent)
        return false;

    Query q;
    q.origin = origin;
    q.direction = direction;
    q.world.reserve(size_t(m_meshes.size()));
    for (gxl3d::Object *object : qAsConst(m_meshes))
        q.world.push_back(object->compute_world_matrix());

    const Vec3d o = toOctree(origin);
    double od[3] = {o.x, o.y, o.z};
    double dd[3] = {direction.x, direction.y, direction.z};
    double t0[3], t1[3];
    for (int a = 0; a < 3; ++a) {
        // Mirrors the axes on which the ray runs backwards, so the traversal needs to handle
        // rising coordinates alone. For a ray going down x the mask is 4, and child 0 of the
        // mirrored walk is the real child 4.
        if (dd[a] < 0.0) {
            od[a] = -od[a];
            dd[a] = -dd[a];
            q.mask |= 4 >> a;
        } else if (dd[a] == 0.0) {
            dd[a] = 0.0;
        }
        q.parallel[a] = dd[a] == 0.0;
        q.mirroredOrigin[a] = od[a];
        const double inv = 1.0 / dd[a];
        t0[a] = (-0.5 - od[a]) * inv;
        t1[a] = (0.5 - od[a]) * inv;
        if (!std::isfinite(t0[a]))
            t0[a] = -Never;
        if (!std::isfinite(t1[a]))
            t1[a] = Never;
    }
    // The ray meets the cube if it enters its last slab before leaving the first one; the small
    // allowance admits rays that just graze it. A cube behind the origin passes too, and testCell
    // then rejects hits with t not above zero.
    if (!(std::min({t1[0], t1[1], t1[2]}) + 1.1920928955078125e-6 > std::max({t0[0], t0[1], t0[2]})))
        return false;
    // traverse tests the children of the node it is given, so the faces resting in the root must
    // be tested here.
    testCell(q, *m_root, 0, 0, 0, 0);
    const double centre[3] = {0.0, 0.0, 0.0};
    traverse(q, *m_root, 0, t0, t1, centre, 1.0, 0, 0, 0);
    if (!q.found)
        return false;
    hit.mesh = static_cast<gxl3d::Mesh *>(m_meshes.at(q.face.mesh));
    hit.face = uint64_t(q.face.face);
    hit.distance = float(q.t);
    hit.point = gxl3d::vec4{float(q.point.x), float(q.point.y), float(q.point.z), 1.0f};
    hit.found = true;
    hit.kind = 3;
    return true;
}

// Walks the children in the order in which the ray passes them. t0, t1, centre and current belong
// to the mirrored space; cx, cy, cz and the children array use real positions, so each index goes
// through the mask first.
void MeshOctree::traverse(Query &q, const Cell &node, int level, const double *t0, const double *t1,
                          const double *centre, double size, int cx, int cy, int cz)
{
    // The middle plane's parameter per axis. On an axis the ray runs parallel
    // to, the ray stays in the half holding its origin: the middle is then
    // crossed never (origin in the lower half) or before anything (upper).
    double tm[3];
    for (int a = 0; a < 3; ++a) {
        if (q.parallel[a])
            tm[a] = q.mirroredOrigin[a] < centre[a] ? Never : -Never;
        else
            tm[a] = 0.5 * (t0[a] + t1[a]);
    }

    // The largest t0 tells through which face the ray enters; on the other two axes the upper half
    // is taken if the middle was already passed. With t0 (1, 0, 0) and t1 (3, 4, 1.5) the middles
    // are (2, 2, 0.75): entry at 1 through x, only z is past its middle, so the first child is 1.
    int current = 0;
    if (t0[0] > t0[1] && t0[0] > t0[2]) {
        if (tm[1] < t0[0])
            current |= 2;
        if (tm[2] < t0[0])
            current |= 1;
    } else if (t0[1] > t0[2]) {
        if (tm[0] < t0[1])
            current |= 4;
        if (tm[2] < t0[1])
            current |= 1;
    } else {
        if (tm[0] < t0[2])
            current |= 4;
        if (tm[1] < t0[2])
            current |= 2;
    }

    while (current < 8) {
        const int bits[3] = {(current >> 2) & 1, (current >> 1) & 1, current & 1};
        const int real = current ^ q.mask;
        double c0[3], c1[3];
        for (int a = 0; a < 3; ++a) {
            c0[a] = bits[a] ? tm[a] : t0[a];
            c1[a] = bits[a] ? t1[a] : tm[a];
        }
        // The children come in the ray's order: once the nearest hit lies
        // before this child, no face of it or of those after can be nearer.
        if (q.found) {
            // The small slack keeps rounding from ending the walk when the hit lies right on the
            // child's entry plane. Returning leaves just this node; the caller makes the same
            // check before its next child.
            const double entry = std::max({c0[0], c0[1], c0[2]});
            if (q.tau < entry - 1e-9 * (1.0 + std::abs(entry)))
                return;
        }
        if (const Cell *child = node.children[size_t(real)].get()) {
            const int nx = cx * 2 + ((real >> 2) & 1);
            const int ny = cy * 2 + ((real >> 1) & 1);
            const int nz = cz * 2 + (real & 1);
            testCell(q, *child, level + 1, nx, ny, nz);
            if (level + 1 < Levels) {
                double cc[3];
                for (int a = 0; a < 3; ++a)
                    cc[a] = centre[a] + (bits[a] ? size / 4.0 : -size / 4.0);
                traverse(q, *child, level + 1, c0, c1, cc, size / 2.0, nx, ny, nz);
            }
        }
        // The exit plane of the current child decides the next one.
        const double px = c1[0];
        const double py = c1[1];
        const double pz = c1[2];
        // The smallest exit parameter names the plane crossed first. If the child already lies in
        // the upper half on that axis, the ray leaves the node and 8 ends the loop; otherwise it
        // steps over. In the example at the top child 1 has exits (2, 2, 1.5): it leaves through
        // z, where it is already upper, so the walk ends.
        const int exitBit = (px < py && px < pz) ? 4 : (py < pz ? 2 : 1);
        current = (current & exitBit) ? 8 : (current | exitBit);
    }
}

// Tests the faces resting in this cell and keeps the nearest hit in q. A face can be filed in
// several cells, so a hit counts here only if its point passes the test against this cell's
// bounds.
void MeshOctree::testCell(Query &q, const Cell &cell, int level, int cx, int cy, int cz)
{
    for (const FaceRef &ref : cell.faces) {
        auto *mesh = static_cast<gxl3d::Mesh *>(m_meshes.at(ref.mesh));
        const gxl3d::mat4 &world = q.world[size_t(ref.mesh)];
        uint32_t idx[3] = {0, 0, 0};
        mesh->get_face_indices(size_t(ref.face), idx[0], idx[1], idx[2]);
        Vec3d v[3];
        for (int k = 0; k < 3; ++k) {
            gxl3d::vec4 p = mesh->get_vertex_position(idx[k]);
            p.w = 1.0f;
            gxl3d::mat4_transform_vec4(p.ptr(), world.m, p.ptr());
            v[k] = Vec3d(p.x, p.y, p.z);
        }
        double t = 0.0;
        if (!rayTriangleIntersection(q.origin, q.direction, v[0], v[1], v[2], &t) || !(t > 0.0))
            continue;
        // The distance is handed back as a float, so a value beyond the float range cannot be a
        // hit.
        if (!(t < double(FLT_MAX)))
            continue;
        // The nearest; of faces met at the same distance, the first listed.
        if (q.found
            && !(t < q.t || (t == q.t && (ref.mesh < q.face.mesh || (ref.mesh == q.face.mesh && ref.face < q.face.face)))))
            continue;
        const Vec3d point = q.origin + q.direction * t;
        Vec3d local = toOctree(point);
        local.clamp(Vec3d(-0.5, 0, 0), Vec3d(0.5, 0, 0));
        // Down the cell's path in the local frames; closed bounds.
        bool inside = true;
        // The highest of the level bits names the root's child, the lowest the cell itself: at
        // level 2, cx = 2 means upper half first, then lower. At level 0 the loop does not run,
        // and the root takes the hit without a bounds test.
        for (int shift = level - 1; shift >= 0 && inside; --shift) {
            const int k = (((cx >> shift) & 1) << 2) | (((cy >> shift) & 1) << 1) | ((cz >> shift) & 1);
            local = toChild(local, k);
            inside = std::abs(local.x) <= 0.5 && std::abs(local.y) <= 0.5 && std::abs(local.z) <= 0.5;
        }
        if (!inside)
            continue;
        q.found = true;
        q.t = t;
        // The walk's parameters use the scaled origin with the unscaled direction, so t must be
        // scaled to compare with them: t = 8 at scale 0.25 is 2.
        q.tau = t * m_scale;
        q.face = ref;
        q.point = point;
    }
}

// Lists the cells of the finest grid that the face meets, as integer coordinates. It divides the
// triangle afresh instead of reading the filed cells, because a face may rest far above the finest
// level. Bad indices, a model without extent and a face outside the cube give an empty list.
QList<QVector3D> MeshOctree::cellsOfFace(int meshIndex, int faceIndex)
{
    QList<QVector3D> cells;
    QVector<gxl3d::Object *> &list = meshes();
    if (meshIndex < 0 || meshIndex >= list.size())
        return cells;
    gxl3d::Mesh *mesh = asMesh(list.at(meshIndex));
    if (!mesh || faceIndex < 0 || uint32_t(faceIndex) >= mesh->get_num_faces())
        return cells;
    update();
    if (!m_hasExtent)
        return cells;
    Vec3d tri[3];
    if (!faceInOctree(FaceRef{meshIndex, faceIndex}, tri))
        return cells;
    collectCells(tri, 1, 0, 0, 0, &cells);
    return cells;
}

// tri is in the parent's frame, and the coordinates count finest cells. At the last level a set
// bit adds 1, one level above it adds 2, so the sum along the path is the cell's position.
void MeshOctree::collectCells(const Vec3d tri[3], int level, int cx, int cy, int cz, QList<QVector3D> *cells)
{
    const int shift = Levels - level;
    for (int k = 0; k < 8; ++k) {
        const Vec3d child[3] = {toChild(tri[0], k), toChild(tri[1], k), toChild(tri[2], k)};
        if (!triangleOverlapsUnitCube(child[0], child[1], child[2]))
            continue;
        const int bx = (k >> 2) & 1, by = (k >> 1) & 1, bz = k & 1;
        const int nx = cx + (bx << shift), ny = cy + (by << shift), nz = cz + (bz << shift);
        if (level == Levels) {
            cells->append(QVector3D(float(nx), float(ny), float(nz)));
            continue;
        }
        collectCells(child, level + 1, nx, ny, nz, cells);
        qLogMsg() << (bx << shift) << (by << shift) << (bz << shift);
    }
}

// Depth 0 draws the whole cube; a negative or too large depth means the finest level. The centres
// are kept between calls and worked out again when the depth changes or another rebuild has run.
void MeshOctree::drawDepth(int depth)
{
    update();
    glColor3f(1.0f, 0.5f, 1.0f);
    if (depth == 0) {
        drawBox(Vec3d(), 1.0);
        return;
    }
    const int target = (depth >= Levels || depth < 0) ? Levels : depth;
    if (m_drawnDepth != target || m_drawnBuild != m_rebuilds) {
        m_drawnCentres.clear();
        if (m_hasExtent)
            markOccupied(m_root.get(), {}, 0, target, 0, 0, 0, &m_drawnCentres);
        m_drawnDepth = target;
        m_drawnBuild = m_rebuilds;
    }
    const double size = 1.0 / double(1 << target);
    for (const Vec3d &centre : m_drawnCentres)
        drawBox(centre, size);
}

// Carries faces resting in upper cells down towards the target level, since they occupy cells
// below that were never made. cell is null in such places, and the walk goes on with the inherited
// faces alone. The list is taken by value because it is changed here.
void MeshOctree::markOccupied(const Cell *cell, std::vector<Entry> inherited, int level, int target, int cx,
                              int cy, int cz, std::vector<Vec3d> *centres)
{
    // The faces filed here join those coming from above, in this cell's frame.
    if (cell) {
        for (const FaceRef &ref : cell->faces) {
            Entry entry{ref, {}};
            if (!faceInOctree(ref, entry.tri))
                continue;
            // A reference has no stored triangle, so the corners start in the root's frame and
            // follow the cell's path down to its own.
            for (int shift = level - 1; shift >= 0; --shift) {
                const int k = (((cx >> shift) & 1) << 2) | (((cy >> shift) & 1) << 1) | ((cz >> shift) & 1);
                for (Vec3d &corner : entry.tri)
                    corner = toChild(corner, k);
            }
            inherited.push_back(entry);
        }
    }
    // Copies of one face occupy the same cells: one stands for them all.
    std::sort(inherited.begin(), inherited.end(), [](const Entry &a, const Entry &b) {
        // Reads the three corners as nine doubles in a row, which relies on Vec3d holding x, y and
        // z and nothing else. Sorting brings equal triangles together, as std::unique removes
        // neighbours only; the same corners in another order stay separate.
        return std::lexicographical_compare(&a.tri[0].x, &a.tri[0].x + 9, &b.tri[0].x, &b.tri[0].x + 9);
    });
    inherited.erase(std::unique(inherited.begin(), inherited.end(),
                                [](const Entry &a, const Entry &b) {
                                    return std::equal(&a.tri[0].x, &a.tri[0].x + 9, &b.tri[0].x);
                                }),
                    inherited.end());
    if (level == target) {
        if (!inherited.empty()) {
            const double size = 1.0 / double(1 << level);
            // The cell's middle in the root's frame: at level 1 the size is 0.5, so cx = 1 gives
            // 1.5 * 0.5 - 0.5 = 0.25.
            centres->push_back(Vec3d((cx + 0.5) * size - 0.5, (cy + 0.5) * size - 0.5, (cz + 0.5) * size - 0.5));
        }
        return;
    }
    for (int k = 0; k < 8; ++k) {
        std::vector<Entry> below;
        for (const Entry &entry : inherited) {
            Entry child{entry.ref, {toChild(entry.tri[0], k), toChild(entry.tri[1], k), toChild(entry.tri[2], k)}};
            if (triangleOverlapsUnitCube(child.tri[0], child.tri[1], child.tri[2]))
                below.push_back(child);
        }
        const Cell *next = cell ? cell->children[size_t(k)].get() : nullptr;
        // A child without inherited faces is still visited if its cell exists, because faces may
        // be filed there.
        if (below.empty() && !next)
            continue;
        markOccupied(next, std::move(below), level + 1, target, cx * 2 + ((k >> 2) & 1), cy * 2 + ((k >> 1) & 1),
                     cz * 2 + (k & 1), centres);
    }
}

// Draws one cell of the finest grid, green if a face meets it and red if not, then outlines those
// faces in red. cell points to three floats, cut to whole numbers towards zero. Coordinates
// outside the grid find no faces and give a red box.
void MeshOctree::drawCell(const float *cell)
{
    update();
    const int coords[3] = {int(cell[0]), int(cell[1]), int(cell[2])};
    const bool inRange = coords[0] >= 0 && coords[1] >= 0 && coords[2] >= 0 && coords[0] < CellsPerAxis
                         && coords[1] < CellsPerAxis && coords[2] < CellsPerAxis;
    // The faces filed along the leaf's path that meet the leaf.
    std::vector<FaceRef> faces;
    const Cell *node = (inRange && m_hasExtent) ? m_root.get() : nullptr;
    // Follows the path towards the leaf until a cell is missing or the last level is reached.
    // Faces resting in larger cells need not reach this leaf, so each one is carried down the full
    // path and tested there.
    for (int level = 0; node; ++level) {
        for (const FaceRef &ref : node->faces) {
            Vec3d tri[3];
            if (!faceInOctree(ref, tri))
                continue;
            for (int shift = Levels - 1; shift >= 0; --shift) {
                const int k = (((coords[0] >> shift) & 1) << 2) | (((coords[1] >> shift) & 1) << 1)
                              | ((coords[2] >> shift) & 1);
                for (Vec3d &corner : tri)
                    corner = toChild(corner, k);
            }
            if (triangleOverlapsUnitCube(tri[0], tri[1], tri[2]))
                faces.push_back(ref);
        }
        if (level == Levels)
            break;
        const int shift = Levels - 1 - level;
        const int k = (((coords[0] >> shift) & 1) << 2) | (((coords[1] >> shift) & 1) << 1)
                      | ((coords[2] >> shift) & 1);
        node = node->children[size_t(k)].get();
    }
    const bool occupied = !faces.empty();
    if (occupied)
        glColor3f(0.0f, 1.0f, 0.0f);
    else
        glColor3f(1.0f, 0.0f, 0.0f);
    const double leafSize = 1.0 / CellsPerAxis;
    drawBox(Vec3d(coords[0] * leafSize - 0.5 + leafSize / 2.0, coords[1] * leafSize - 0.5 + leafSize / 2.0,
                  coords[2] * leafSize - 0.5 + leafSize / 2.0),
            leafSize);
    glColor3f(1.0f, 0.0f, 0.0f);
    for (const FaceRef &ref : faces) {
        auto *mesh = static_cast<gxl3d::Mesh *>(m_meshes.at(ref.mesh));
        uint32_t idx[3] = {0, 0, 0};
        mesh->get_face_indices(size_t(ref.face), idx[0], idx[1], idx[2]);
        glBegin(GL_LINE_LOOP);
        for (uint32_t i : idx) {
            const gxl3d::vec4 p = mesh->get_vertex_position(i);
            glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
    }
}
