/*
 * Checks the generated sphere mesh: vertex and face counts, positions, normals, texture
 * coordinates, winding, rebuilding and edges. Parameters are only stored when set, and
 * update_geometry or update_geometry_tree turns them into vertices and faces, so builtSphere does
 * both in that order. Two layouts are covered: separate triangles with three vertices each, and a
 * shared grid of (stacks + 1) * (slices + 1) vertices. Most expected numbers follow from these two
 * layouts and from the angles of stack and slice.
 */
#include "engine3d/mesh/meshdata.h"
#include "engine3d/mesh/meshsphere.h"
#include "tests/support/testmain.h"

#include <cmath>
#include <memory>

using namespace gxl3d;

namespace {

struct NodeDeleter
{
    void operator()(Node *n) const { n->release(nullptr); }
};
template <typename T>
using NodePtr = std::unique_ptr<T, NodeDeleter>;

// The shared flag has to be set before update_geometry, which is the call that builds the mesh. It
// is touched only on request, so the other tests run with the default layout.
NodePtr<MeshSphere> builtSphere(int slices, int stacks, float radius, bool shared = false)
{
    NodePtr<MeshSphere> sphere(new MeshSphere);
    sphere->set_params(slices, stacks, radius);
    if (shared)
        sphere->set_shared_vertices(true);
    sphere->update_geometry();
    return sphere;
}

// The tolerance is absolute and not relative to the size of the values. A NaN fails the comparison
// and so fails the test.
bool near(float a, float b, float tolerance = 1e-6f)
{
    return std::fabs(a - b) <= tolerance;
}

// Both points have w 1, so their difference is a direction and w can be dropped.
vec3 sub(const vec4 &a, const vec4 &b)
{
    return vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

vec3 cross(const vec3 &a, const vec3 &b)
{
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

class TestPrimitives : public QObject
{
    Q_OBJECT

private slots:
    // --- sphere

    void sphereDefaults()
    {
        NodePtr<MeshSphere> sphere(new MeshSphere);
        QCOMPARE(sphere->get_type_id(), int32_t(TypeMeshSphere));
        QVERIFY(sphere->is_type(TypeMesh));
        QCOMPARE(sphere->get_radius(), 4.0f);
        QCOMPARE(sphere->get_slices(), 20);
        QCOMPARE(sphere->get_stacks(), 20);
        // nothing before the first update
        QCOMPARE(sphere->get_num_vertices(), 0u);
        QVERIFY(sphere->update_geometry_tree());
        // Each slice has one triangle at either pole and two in each of the 18 bands between: 20 *
        // (2 + 2 * 18) = 760 faces, with three vertices of their own each.
        QCOMPARE(sphere->get_num_vertices(), 2280u);
        QCOMPARE(sphere->get_num_faces(), 760u);
        QCOMPARE(sphere->get_index_width(), 16);
        QVERIFY(sphere->get_primitive_flag());
        // With 20 slices and 20 stacks a vertex lies on each half axis (slices 0, 5, 10 and 15 of
        // stack 10, and the poles), so a box around the vertices reaches the full radius on every
        // side. With 7 slices it would fall short.
        QCOMPARE(sphere->get_bbox_min().x, -4.0f);
        QCOMPARE(sphere->get_bbox_min().y, -4.0f);
        QCOMPARE(sphere->get_bbox_min().z, -4.0f);
        QCOMPARE(sphere->get_bbox_max().x, 4.0f);
        QCOMPARE(sphere->get_bbox_max().y, 4.0f);
        QCOMPARE(sphere->get_bbox_max().z, 4.0f);
        // the half diagonal 6.9282 over 1.732
        QVERIFY2(near(sphere->get_bounding_sphere_radius(), 4.0001f, 5e-5f),
                 qPrintable(QString::number(double(sphere->get_bounding_sphere_radius()), 'g', 9)));
    }

    void sphereCounts_data()
    {
        QTest::addColumn<int>("slices");
        QTest::addColumn<int>("stacks");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<uint>("vertices");
        QTest::addColumn<uint>("faces");
        // At least 3 slices and 2 stacks are built. Two stacks leave only the caps: 3 * 2 = 6
        // faces and 18 vertices.
        QTest::newRow("1 x 1 built as 3 x 2") << 1 << 1 << false << 18u << 6u;
        QTest::newRow("0 x -5 built as 3 x 2") << 0 << -5 << false << 18u << 6u;
        QTest::newRow("4 x 3") << 4 << 3 << false << 48u << 16u;
        QTest::newRow("30 x 20, the rotate handle") << 30 << 20 << false << 3420u << 1140u;
        // The grid has 21 * 21 = 441 points and two triangles per cell, 2 * 20 * 20 = 800. That
        // includes the cells at the poles, where one of the two has no area.
        QTest::newRow("shared 20 x 20") << 20 << 20 << true << 441u << 800u;
        QTest::newRow("shared 1 x 1 built as 3 x 2") << 1 << 1 << true << 12u << 12u;
    }
    void sphereCounts()
    {
        QFETCH(int, slices);
        QFETCH(int, stacks);
        QFETCH(bool, shared);
        QFETCH(uint, vertices);
        QFETCH(uint, faces);
        NodePtr<MeshSphere> sphere = builtSphere(slices, stacks, 1.0f, shared);
        QCOMPARE(sphere->get_num_vertices(), vertices);
        QCOMPARE(sphere->get_num_faces(), faces);
        // the stored parameters are not rewritten by the clamp
        QCOMPARE(sphere->get_slices(), slices);
        QCOMPARE(sphere->get_stacks(), stacks);
    }

    // The document's background sphere.
    void sphereFirstVertices_data()
    {
        QTest::addColumn<int>("vertex");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("z");
        QTest::addColumn<float>("u");
        QTest::addColumn<float>("v");
        // Stack 1 is 9 degrees from the pole: z = 0.5 cos 9 = 0.4938 and the ring radius is 0.5
        // sin 9 = 0.0782. Slice 0 points along +y, and x grows with the sine of the slice angle.
        // Texture coordinates are slice / 20 and stack / 20.
        QTest::newRow("first, stack 1 slice 0") << 0 << 0.0f << 0.0782172f << 0.4938442f << 0.0f << 0.05f;
        // A pole vertex carries the u of its own slice, so the pole is one position with many
        // texture coordinates.
        QTest::newRow("second, the top pole at slice 1") << 1 << 0.0f << 0.0f << 0.5f << 0.05f << 0.0f;
        QTest::newRow("third, stack 1 slice 1") << 2 << 0.0241705f << 0.0743890f << 0.4938442f << 0.05f << 0.05f;
        // bottom cap of slice 0: face 20 + 2*20*18 = 740, vertex 2220
        QTest::newRow("bottom pole of slice 0") << 2222 << 0.0f << 0.0f << -0.5f << 0.0f << 1.0f;
        QTest::newRow("last vertex, bottom pole of slice 19") << 2279 << 0.0f << 0.0f << -0.5f << 0.95f << 1.0f;
    }
    void sphereFirstVertices()
    {
        QFETCH(int, vertex);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, z);
        QFETCH(float, u);
        QFETCH(float, v);
        NodePtr<MeshSphere> sphere = builtSphere(20, 20, 0.5f);
        const vec4 p = sphere->get_vertex_position(size_t(vertex));
        QVERIFY2(near(p.x, x) && near(p.y, y) && near(p.z, z),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(double(p.x), 0, 'g', 9).arg(double(p.y), 0, 'g', 9).arg(double(p.z), 0, 'g', 9)));
        QCOMPARE(p.w, 1.0f);
        const vec4 n = sphere->get_vertex_normal(size_t(vertex));
        // The normal is the position divided by the radius, and dividing by 0.5 is the factor 2.
        // Its w is 0 because it is a direction, while the position has w 1.
        QVERIFY(near(n.x, 2.0f * x) && near(n.y, 2.0f * y) && near(n.z, 2.0f * z));
        QCOMPARE(n.w, 0.0f);
        const vec4 uv = sphere->get_vertex_uv(size_t(vertex), 0);
        QVERIFY(near(uv.x, u) && near(uv.y, v));
        QCOMPARE(uv.z, 0.0f);
        QCOMPARE(uv.w, 1.0f);
        const vec4 c = sphere->get_vertex_color(size_t(vertex));
        QCOMPARE(c.x, 1.0f);
        QCOMPARE(c.w, 1.0f);
    }

    // Every triangle faces away from the centre by the face-normal rule
    // (p1 - p0) x (p2 - p0); the shared grid's pole triangles have no area.
    void sphereFacesOutwards_data()
    {
        QTest::addColumn<int>("slices");
        QTest::addColumn<int>("stacks");
        QTest::addColumn<bool>("shared");
        QTest::newRow("separate 20 x 20") << 20 << 20 << false;
        QTest::newRow("separate 3 x 2") << 3 << 2 << false;
        QTest::newRow("separate 7 x 5") << 7 << 5 << false;
        QTest::newRow("shared 20 x 20") << 20 << 20 << true;
    }
    void sphereFacesOutwards()
    {
        QFETCH(int, slices);
        QFETCH(int, stacks);
        QFETCH(bool, shared);
        NodePtr<MeshSphere> sphere = builtSphere(slices, stacks, 2.0f, shared);
        int degenerate = 0;
        for (size_t f = 0; f < sphere->get_num_faces(); ++f) {
            uint32_t a = 0, b = 0, c = 0;
            sphere->get_face(f, &a, &b, &c);
            const vec4 p0 = sphere->get_vertex_position(a);
            const vec4 p1 = sphere->get_vertex_position(b);
            const vec4 p2 = sphere->get_vertex_position(c);
            const vec3 n = cross(sub(p1, p0), sub(p2, p0));
            const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // A collapsed triangle has no usable normal, so it is counted and skipped. The limit
            // is above 0 because the points at the bottom pole can differ slightly in float.
            if (len < 1e-6f) {
                ++degenerate;
                continue;
            }
            // The sum of the corners is three times the triangle's centre. Only the sign of the
            // product matters, so there is no division, and with the sphere around the origin this
            // vector points outwards.
            const float cx = p0.x + p1.x + p2.x, cy = p0.y + p1.y + p2.y, cz = p0.z + p1.z + p2.z;
            QVERIFY2(n.x * cx + n.y * cy + n.z * cz > 0.0f, qPrintable(QStringLiteral("face %1").arg(f)));
        }
        // One collapsed triangle per slice at each pole: 40 of the 800 faces for 20 x 20, which
        // leaves the 760 of the separate layout.
        QCOMPARE(degenerate, shared ? 2 * slices : 0);
        // every vertex lies on the sphere
        for (size_t i = 0; i < sphere->get_num_vertices(); ++i) {
            const vec4 p = sphere->get_vertex_position(i);
            QVERIFY(near(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 2.0f, 1e-5f));
        }
    }

    // The shared grid: vertex i (n + 1) + j is point (i, j).
    void sphereSharedGrid()
    {
        NodePtr<MeshSphere> sphere = builtSphere(4, 3, 1.0f, true);
        QCOMPARE(sphere->get_num_vertices(), 20u);
        // stack 2, slice 1: theta 2pi/3, phi pi/2
        const vec4 p = sphere->get_vertex_position(2 * 5 + 1);
        QVERIFY(near(p.x, std::sin(2.0f * 3.1415927f / 3.0f), 1e-6f));
        QVERIFY(near(p.y, 0.0f, 1e-6f));
        QVERIFY(near(p.z, -0.5f, 1e-6f));
        const vec4 uv = sphere->get_vertex_uv(2 * 5 + 1, 0);
        // u is slice 1 of 4 and v is stack 2 of 3.
        QVERIFY(near(uv.x, 0.25f) && near(uv.y, 2.0f / 3.0f));
        uint32_t a = 0, b = 0, c = 0;
        sphere->get_face(2 * (1 * 4 + 2) + 1, &a, &b, &c);  // i 1, j 2: a 7, b 12
        // The index 2 * (1 * 4 + 2) + 1 = 13 is the second triangle of the cell. With a = 1 * 5 +
        // 2 = 7 and b = 2 * 5 + 2 = 12 it runs b, a + 1, b + 1.
        QCOMPARE(a, 12u);
        QCOMPARE(b, 8u);
        QCOMPARE(c, 13u);
    }

    void sphereRegeneratesOnlyWhenChanged()
    {
        NodePtr<MeshSphere> sphere = builtSphere(20, 20, 0.5f);
        sphere->set_params(10, 5, 2.0f);
        // stored, not yet built
        QCOMPARE(sphere->get_num_vertices(), 2280u);
        QVERIFY(sphere->is_dirty());
        QVERIFY(sphere->update_geometry());
        QVERIFY(!sphere->is_dirty());
        // 10 slices with 2 + 2 * 3 triangles each make 80 faces and 240 vertices.
        QCOMPARE(sphere->get_num_vertices(), 240u);
        QCOMPARE(sphere->get_bbox_max().z, 2.0f);
        // no change: an edit stays
        sphere->set_vertex_position(0, vec4{9, 9, 9, 1});
        // Returns true without rebuilding, so a vertex moved by hand survives until a parameter
        // changes.
        QVERIFY(sphere->update_geometry());
        QCOMPARE(sphere->get_vertex_position(0).x, 9.0f);
        // the store is told which arrays to upload
        MeshData *d = sphere->get_mesh_data();
        // Cleared by hand, so that the flags found below can only come from the rebuild.
        d->positions_dirty = d->faces_dirty = d->uvs_dirty = false;
        // Only the radius differs from the last build, yet faces and texture coordinates are
        // flagged as well as positions.
        sphere->set_params(10, 5, 1.0f);
        sphere->update_geometry();
        QVERIFY(d->positions_dirty);
        QVERIFY(d->faces_dirty);
        QVERIFY(d->uvs_dirty);
    }

    // The background sphere welds equal positions and finds its edges. In
    // float, sin(2pi) and sin(pi) are not 0, so slice n does not land on
    // slice 0 and the bottom pole differs per slice: the welded surface is a
    // disk cut along slice 0 (one top pole, 19 rings of 21, 20 bottom poles),
    // and a triangulated disk has V - E + F = 1.
    void sphereEdges()
    {
        NodePtr<MeshSphere> sphere = builtSphere(20, 20, 0.5f);
        QVERIFY(sphere->build_edges(false));
        const size_t welded = sphere->get_num_welded_vertices();
        QCOMPARE(welded, size_t(1 + 19 * 21 + 20));
        // Euler's formula solved for the edges: 420 + 760 - 1 = 1179.
        QCOMPARE(sphere->get_num_edges(), welded + 760 - 1);
        // a band edge between two faces, a seam edge on one
        int border = 0;
        for (size_t e = 0; e < sphere->get_num_edges(); ++e) {
            const size_t faces = sphere->get_edge_faces(e).size();
            QVERIFY(faces == 1 || faces == 2);
            border += faces == 1 ? 1 : 0;
        }
        // the two sides of the seam (19 each) and both outer edges of the 20
        // bottom triangles
        QCOMPARE(border, 2 * 19 + 2 * 20);
    }
};

KORVALITE_TEST_MAIN(TestPrimitives)
#include "tst_primitives.moc"
