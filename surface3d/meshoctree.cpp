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
    static const int masks[6] = {0x3e, 0x3d, 0x3b, 0x37, 0x2f, 0x1f};
    for (int plane = 0; plane < 6; ++plane) {
        if (!(faces & (1 << plane)))
            continue;
        const int a = plane / 2;
        const double value = (plane % 2) ? -0.5 : 0.5;
        const double alpha = (value - axis(p1, a)) / (axis(p2, a) - axis(p1, a));
        const Vec3d hit = p1 + (p2 - p1) * alpha;
        if ((faceCode(hit) & masks[plane]) == 0)
            return true;
    }
    return false;
}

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

double det(const Vec3d &c0, const Vec3d &c1, const Vec3d &c2)
{
    return dot(c0, cross(c1, c2));
}

bool isFinite(const Vec3d &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

Vec3d storedPosition(gxl3d::Mesh *mesh, uint32_t i)
{
    const gxl3d::vec4 p = mesh->get_vertex_position(i);
    return {double(p.x), double(p.y), double(p.z)};
}

// Child k of a node seen from the node's frame: 2p + (0.5 - bit) per axis.
Vec3d toChild(const Vec3d &p, int k)
{
    return {2.0 * p.x + (0.5 - ((k >> 2) & 1)), 2.0 * p.y + (0.5 - ((k >> 1) & 1)), 2.0 * p.z + (0.5 - (k & 1))};
}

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

    if ((ca & cb) == 0 && edgeMeetsCube(a, b, int((ca | cb) & 0x3f)))
        return true;
    if ((ca & cc) == 0 && edgeMeetsCube(a, c, int((ca | cc) & 0x3f)))
        return true;
    if ((cb & cc) == 0 && edgeMeetsCube(b, c, int((cb | cc) & 0x3f)))
        return true;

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
    const Vec3d ea = a - b;
    const Vec3d eb = a - c;
    const Vec3d j = a - o;
    const double m = det(ea, eb, d);
    if (m == 0.0)
        return false;
    const double beta = det(j, eb, d) / m;
    const double gamma = det(ea, j, d) / m;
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
    gxl3d::RayHit *hit = nullptr;
    std::vector<gxl3d::mat4> world;
};

namespace {

std::atomic<qint64> g_cellsMade{0};

} // namespace

MeshOctree::MeshOctree(gxl3d::Object *model) : m_root(std::make_shared<Cell>())
{
    if (model)
        m_meshes = collectMeshes(model);
}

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

qint64 MeshOctree::cellsMade()
{
    return g_cellsMade.load();
}

void MeshOctree::copyCells(Children &to, const Children &from)
{
    for (size_t k = 0; k < from.size(); ++k) {
        if (!from[k])
            continue;
        to[k].reset(new Cell);
        ++g_cellsMade;
        to[k]->faces = from[k]->faces;
        copyCells(to[k]->children, from[k]->children);
    }
}

void MeshOctree::detachCells()
{
    if (m_root.use_count() == 1)
        return;
    auto own = std::make_shared<Cell>();
    copyCells(own->children, m_root->children);
    own->faces = m_root->faces;
    m_root = own;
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
    if (!rebuild(progress)) {
        clear();
        return false;
    }
    m_dirty = false;
    return true;
}

bool MeshOctree::rebuild(const std::function<bool(float done)> &progress)
{
    clear();
    ++m_rebuilds;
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
    m_scale = 1.0 / largest;
    m_translation = Vec3d(-(double(mn[0]) + mx[0]) / 2.0, -(double(mn[1]) + mx[1]) / 2.0,
                          -(double(mn[2]) + mx[2]) / 2.0);

    // Large faces go into many leaves: the filing is told in steps of faces.
    size_t total = 0, filed = 0;
    if (progress) {
        for (gxl3d::Object *object : qAsConst(m_meshes))
            if (gxl3d::Mesh *mesh = asMesh(object))
                total += mesh->get_num_faces();
    }
    for (int i = 0; i < m_meshes.size(); ++i) {
        gxl3d::Mesh *mesh = asMesh(m_meshes.at(i));
        if (!mesh)
            continue;
        const uint32_t faces = mesh->get_num_faces();
        for (uint32_t j = 0; j < faces; ++j, ++filed) {
            if (progress && filed % 4096 == 0 && !progress(float(filed) / float(total)))
                return false;
            uint32_t a = 0, b = 0, c = 0;
            mesh->get_face_indices(j, a, b, c);
            const Vec3d tri[3] = {toOctree(storedPosition(mesh, a)), toOctree(storedPosition(mesh, b)),
                                  toOctree(storedPosition(mesh, c))};
            // A NaN fails every separating test and so would be filed in
            // every leaf; such a face has no place in space.
            if (!isFinite(tri[0]) || !isFinite(tri[1]) || !isFinite(tri[2]))
                continue;
            if (!triangleOverlapsUnitCube(tri[0], tri[1], tri[2]))
                continue;
            insert(m_root->children, tri, 1, FaceRef{i, int32_t(j)});
        }
    }
    return !progress || progress(1.0f);
}

void MeshOctree::insert(Children &children, const Vec3d tri[3], int level, const FaceRef &ref)
{
    for (int k = 0; k < 8; ++k) {
        const Vec3d child[3] = {toChild(tri[0], k), toChild(tri[1], k), toChild(tri[2], k)};
        if (!triangleOverlapsUnitCube(child[0], child[1], child[2]))
            continue;
        if (!children[k]) {
            children[k].reset(new Cell);
            ++g_cellsMade;
        }
        if (level == Levels)
            children[k]->faces.push_back(ref);
        else
            insert(children[k]->children, child, level + 1, ref);
    }
}

bool MeshOctree::intersectRay(const Vec3d &origin, const Vec3d &direction, gxl3d::RayHit &hit)
{
    update();
    hit.distance = FLT_MAX;
    if (!m_hasExtent)
        return false;

    Query q;
    q.origin = origin;
    q.direction = direction;
    q.hit = &hit;
    q.world.reserve(size_t(m_meshes.size()));
    for (gxl3d::Object *object : qAsConst(m_meshes))
        q.world.push_back(object->compute_world_matrix());

    const Vec3d o = toOctree(origin);
    double od[3] = {o.x, o.y, o.z};
    double dd[3] = {direction.x, direction.y, direction.z};
    double t0[3], t1[3];
    for (int a = 0; a < 3; ++a) {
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
    if (!(std::min({t1[0], t1[1], t1[2]}) + 1.1920928955078125e-6 > std::max({t0[0], t0[1], t0[2]})))
        return false;
    const double centre[3] = {0.0, 0.0, 0.0};
    return traverse(q, *m_root, 0, t0, t1, centre, 1.0, 0, 0, 0);
}

bool MeshOctree::traverse(Query &q, const Cell &node, int level, const double *t0, const double *t1,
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
        if (const Cell *child = node.children[size_t(real)].get()) {
            double c0[3], c1[3], cc[3];
            for (int a = 0; a < 3; ++a) {
                c0[a] = bits[a] ? tm[a] : t0[a];
                c1[a] = bits[a] ? t1[a] : tm[a];
                cc[a] = centre[a] + (bits[a] ? size / 4.0 : -size / 4.0);
            }
            const int nx = cx * 2 + ((real >> 2) & 1);
            const int ny = cy * 2 + ((real >> 1) & 1);
            const int nz = cz * 2 + (real & 1);
            if (level + 1 == Levels) {
                if (testLeaf(q, *child, nx, ny, nz))
                    return true;
            } else if (traverse(q, *child, level + 1, c0, c1, cc, size / 2.0, nx, ny, nz)) {
                return true;
            }
        }
        // The exit plane of the current child decides the next one.
        const double px = bits[0] ? t1[0] : tm[0];
        const double py = bits[1] ? t1[1] : tm[1];
        const double pz = bits[2] ? t1[2] : tm[2];
        const int exitBit = (px < py && px < pz) ? 4 : (py < pz ? 2 : 1);
        current = (current & exitBit) ? 8 : (current | exitBit);
    }
    return false;
}

bool MeshOctree::testLeaf(Query &q, const Cell &leaf, int cx, int cy, int cz)
{
    gxl3d::RayHit &hit = *q.hit;
    for (const FaceRef &ref : leaf.faces) {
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
        if (!(t < double(hit.distance)))
            continue;
        const Vec3d point = q.origin + q.direction * t;
        Vec3d local = toOctree(point);
        local.clamp(Vec3d(-0.5, 0, 0), Vec3d(0.5, 0, 0));
        // Down the cell's path in the local frames; closed bounds.
        bool inside = true;
        for (int shift = Levels - 1; shift >= 0 && inside; --shift) {
            const int k = (((cx >> shift) & 1) << 2) | (((cy >> shift) & 1) << 1) | ((cz >> shift) & 1);
            local = toChild(local, k);
            inside = std::abs(local.x) <= 0.5 && std::abs(local.y) <= 0.5 && std::abs(local.z) <= 0.5;
        }
        if (!inside)
            continue;
        hit.mesh = mesh;
        hit.face = uint64_t(ref.face);
        hit.distance = float(t);
        hit.point = gxl3d::vec4{float(point.x), float(point.y), float(point.z), 1.0f};
        hit.found = true;
        hit.kind = 3;
    }
    return hit.found;
}

QList<QVector3D> MeshOctree::cellsOfFace(int meshIndex, int faceIndex)
{
    QList<QVector3D> cells;
    QVector<gxl3d::Object *> &list = meshes();
    if (meshIndex < 0 || meshIndex >= list.size())
        return cells;
    gxl3d::Mesh *mesh = asMesh(list.at(meshIndex));
    if (!mesh || faceIndex < 0 || uint32_t(faceIndex) >= mesh->get_num_faces())
        return cells;
    uint32_t a = 0, b = 0, c = 0;
    mesh->get_face_indices(size_t(faceIndex), a, b, c);
    const Vec3d stored[3] = {storedPosition(mesh, a), storedPosition(mesh, b), storedPosition(mesh, c)};
    update();
    if (!m_hasExtent)
        return cells;
    const Vec3d tri[3] = {toOctree(stored[0]), toOctree(stored[1]), toOctree(stored[2])};
    if (!triangleOverlapsUnitCube(tri[0], tri[1], tri[2]))
        return cells;
    // The walk makes the cells on the face's paths.
    detachCells();
    collectCells(m_root->children, tri, 1, 0, 0, 0, &cells);
    return cells;
}

void MeshOctree::collectCells(Children &children, const Vec3d tri[3], int level, int cx, int cy, int cz,
                              QList<QVector3D> *cells)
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
        if (!children[k]) {
            children[k].reset(new Cell);
            ++g_cellsMade;
        }
        collectCells(children[k]->children, child, level + 1, nx, ny, nz, cells);
        qLogMsg() << (bx << shift) << (by << shift) << (bz << shift);
    }
}

void MeshOctree::drawDepth(int depth)
{
    update();
    glColor3f(1.0f, 0.5f, 1.0f);
    if (depth == 0) {
        drawBox(Vec3d(), 1.0);
        return;
    }
    drawLevel(m_root->children, 1, depth, Vec3d(), 1.0);
}

void MeshOctree::drawLevel(const Children &children, int level, int depth, const Vec3d &centre, double size)
{
    const bool leaves = depth >= Levels || depth < 0;
    for (int k = 0; k < 8; ++k) {
        const Cell *child = children[size_t(k)].get();
        if (!child)
            continue;
        const Vec3d c = centre - Vec3d(size / 4.0, size / 4.0, size / 4.0)
                        + Vec3d((k >> 2) & 1, (k >> 1) & 1, k & 1) * (size / 2.0);
        if (level == Levels) {
            if (leaves && !child->faces.empty())
                drawBox(c, size / 2.0);
        } else if (!leaves && level == depth) {
            drawBox(c, size / 2.0);
        } else {
            drawLevel(child->children, level + 1, depth, c, size / 2.0);
        }
    }
}

void MeshOctree::drawCell(const float *cell)
{
    update();
    const int coords[3] = {int(cell[0]), int(cell[1]), int(cell[2])};
    const Cell *node = m_root.get();
    for (int shift = Levels - 1; shift >= 0 && node; --shift) {
        if (coords[0] < 0 || coords[1] < 0 || coords[2] < 0 || coords[0] >= CellsPerAxis
            || coords[1] >= CellsPerAxis || coords[2] >= CellsPerAxis) {
            node = nullptr;
            break;
        }
        const int k = (((coords[0] >> shift) & 1) << 2) | (((coords[1] >> shift) & 1) << 1)
                      | ((coords[2] >> shift) & 1);
        node = node->children[size_t(k)].get();
    }
    const bool occupied = node && !node->faces.empty();
    if (occupied)
        glColor3f(0.0f, 1.0f, 0.0f);
    else
        glColor3f(1.0f, 0.0f, 0.0f);
    const double leafSize = 1.0 / CellsPerAxis;
    drawBox(Vec3d(coords[0] * leafSize - 0.5 + leafSize / 2.0, coords[1] * leafSize - 0.5 + leafSize / 2.0,
                  coords[2] * leafSize - 0.5 + leafSize / 2.0),
            leafSize);
    glColor3f(1.0f, 0.0f, 0.0f);
    if (!occupied)
        return;
    for (const FaceRef &ref : node->faces) {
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
