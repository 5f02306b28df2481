/*
 * Checks the triangles, normals, texture coordinates and edges of generated boxes, and edge
 * building on a hand-made mesh. A box goes through set_params, which only stores sizes and segment
 * counts, then update, which generates the vertices the checks read. Edge queries follow a
 * build_edges call, whose argument chooses whether texture coordinates count when vertices are
 * welded. Most cases start from one box of extent 1 centred on the origin, so its corners lie at
 * plus and minus 0.5.
 */
#include "engine3d/mesh/meshbox.h"
#include "engine3d/mesh/meshdata.h"
#include "tests/support/testmain.h"

#include <cmath>
#include <memory>

using namespace gxl3d;

namespace {

// Lets unique_ptr give up the mesh through release instead of delete.
struct BoxDeleter
{
    void operator()(MeshBox *m) const { m->release(nullptr); }
};
using BoxPtr = std::unique_ptr<MeshBox, BoxDeleter>;

// Extent 1 and one segment on each axis. The update is part of the helper because a box has no
// generated vertices to read before it.
BoxPtr unitBox()
{
    BoxPtr box(new MeshBox);
    box->set_params(1, 1, 1, 1, 1, 1);
    box->update(0.0f);
    return box;
}

} // namespace

class TestBox : public QObject
{
    Q_OBJECT

private slots:
    void oneSegmentBox_data()
    {
        QTest::addColumn<int>("vertex");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("z");
        QTest::addColumn<float>("u");
        QTest::addColumn<float>("v");
        // Each side takes six consecutive vertices, so +X begins at 0, -X at 6, and vertex 35 is 5
        // * 6 + 5, the end of the sixth side.
        QTest::newRow("vertex 0, first of +X") << 0 << 0.5f << 0.5f << 0.5f << 1.0f << 0.0f;
        QTest::newRow("vertex 6, first of -X") << 6 << -0.5f << -0.5f << -0.5f << 0.0f << 0.0f;
        QTest::newRow("vertex 35, last of -Z") << 35 << 0.5f << -0.5f << -0.5f << 0.0f << 0.0f;
    }
    void oneSegmentBox()
    {
        QFETCH(int, vertex);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, z);
        QFETCH(float, u);
        QFETCH(float, v);
        BoxPtr box = unitBox();
        // Vertices are not shared between triangles: 6 sides * 2 triangles * 3 corners = 36.
        QCOMPARE(box->get_num_vertices(), 36u);
        QCOMPARE(box->get_num_faces(), 12u);
        QCOMPARE(box->get_index_width(), 16);
        const vec4 p = box->get_vertex_position(size_t(vertex));
        QCOMPARE(p.x, x);
        QCOMPARE(p.y, y);
        QCOMPARE(p.z, z);
        const vec4 uv = box->get_vertex_uv(size_t(vertex), 0);
        QCOMPARE(uv.x, u);
        QCOMPARE(uv.y, v);
        QCOMPARE(uv.z, 1.0f);
        QCOMPARE(uv.w, 1.0f);
        QVERIFY(box->is_type(TypeMesh));
        QCOMPARE(box->get_type_id(), int32_t(TypeMeshBox));
    }

    // Every triangle faces away from the box, and its normal is its side's.
    void trianglesFaceOutwards()
    {
        BoxPtr box = unitBox();
        MeshData *d = box->get_mesh_data();
        box->compute_face_normals();
        for (size_t f = 0; f < 12; ++f) {
            const vec3 n = d->get_face_normal(f);
            // Face f owns vertices 3f to 3f + 2, so its first corner stands for the whole face.
            const vec4 vn = box->get_vertex_normal(f * 3);
            QCOMPARE(n.x, vn.x);
            QCOMPARE(n.y, vn.y);
            QCOMPARE(n.z, vn.z);
            const vec4 p = box->get_vertex_position(f * 3);
            // The box is centred on the origin, so an outward normal has a positive dot product
            // with a point of its side: for +X, 1 * 0.5. Reversed winding would give -0.5.
            QVERIFY(n.x * p.x + n.y * p.y + n.z * p.z > 0.0f);
        }
    }

    void edgesOfTheUnitBox()
    {
        BoxPtr box = unitBox();
        box->build_edges(false);
        QCOMPARE(box->get_num_welded_vertices(), size_t(8));
        // The 12 edges of the box plus one diagonal on each of the 6 sides. As the surface is
        // closed, every edge has two faces.
        QCOMPARE(box->get_num_edges(), size_t(18));
        int hidden = 0;
        for (size_t e = 0; e < 18; ++e) {
            hidden += box->is_edge_visible(e) ? 0 : 1;
            QCOMPARE(int(box->get_edge_faces(e).size()), 2);
        }
        // The hidden edges are the six diagonals, each between two triangles in one plane.
        QCOMPARE(hidden, 6);
        // a second build with the same mode changes nothing
        box->build_edges(false);
        QCOMPARE(box->get_num_edges(), size_t(18));
        int hiddenAgain = 0;
        for (size_t e = 0; e < 18; ++e)
            hiddenAgain += box->is_edge_visible(e) ? 0 : 1;
        QCOMPARE(hiddenAgain, 6);
        // each side is one flat group of its two triangles
        QCOMPARE(box->get_flat_face_group(0), (std::vector<uint32_t>{0, 1}));
        QCOMPARE(box->get_flat_face_group(11), (std::vector<uint32_t>{10, 11}));
    }

    // Two triangles sharing an edge by position but not by texture
    // coordinate: one edge in position mode, two border edges otherwise.
    void weldingByUvSplitsSeams()
    {
        Mesh *m = new Mesh;
        m->alloc_vertices(6);
        MeshData *d = m->get_mesh_data();
        // Vertices 1 and 3 coincide, and so do 2 and 5; that is the shared edge, which lies inside
        // a flat square.
        const vec3 p[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (size_t i = 0; i < 6; ++i) {
            d->set_position(i, p[i]);
            d->set_uv0(i, vec4{i < 3 ? 0.0f : 0.5f, 0, 0, 1});
        }
        m->alloc_faces(2);
        m->set_face(0, 0, 1, 2);
        m->set_face(1, 3, 4, 5);
        m->build_edges(false);
        // Two triangles have 3 + 3 edges, less the one they share. That one is hidden, as both
        // faces lie in one plane.
        QCOMPARE(m->get_num_edges(), size_t(5));
        QVERIFY(!m->is_edge_visible(size_t(m->find_edge_by_vertices(1, 2))));
        m->build_edges(true);
        // The u of the coinciding vertices is 0 against 0.5, so nothing welds and all six edges
        // are borders, which stay visible.
        QCOMPARE(m->get_num_edges(), size_t(6));
        for (size_t e = 0; e < 6; ++e)
            QVERIFY(m->is_edge_visible(e));
        m->release(nullptr);
    }

    void defaults()
    {
        BoxPtr box(new MeshBox);
        QVERIFY(box->update(0.0f));
        // The count that two segments per axis give: 6 sides * 4 cells * 2 triangles = 48, and
        // three vertices for each make 144.
        QCOMPARE(box->get_num_faces(), 48u);
        QCOMPARE(box->get_num_vertices(), 144u);
        QVERIFY(box->update_bounding_box());
        QCOMPARE(box->get_bbox_min().x, -1.0f);
        QCOMPARE(box->get_bbox_max().z, 1.0f);
    }

    void segmentsBelowOneBecomeOne()
    {
        BoxPtr box(new MeshBox);
        // The 0 and the -3 are the cases here; the 12 faces show that generation uses the raised
        // counts too.
        box->set_params(2, 2, 2, 0, -3, 1);
        box->update(0.0f);
        QCOMPARE(box->get_segments_x(), 1);
        QCOMPARE(box->get_segments_y(), 1);
        QCOMPARE(box->get_num_faces(), 12u);
    }

    void generatesOnlyOnUpdate()
    {
        BoxPtr box = unitBox();
        box->set_params(4, 4, 4, 1, 1, 1);
        // Still half of the old extent 1; after the update it is half of 4.
        QCOMPARE(box->get_vertex_position(0).x, 0.5f);
        box->update(0.0f);
        QCOMPARE(box->get_vertex_position(0).x, 2.0f);
        // no change: the next update keeps what is there
        box->set_vertex_position(0, vec4{9, 9, 9, 1});
        box->update(0.0f);
        // The 9 is a marker: had the box been generated again, vertex 0 would be back at 2.
        QCOMPARE(box->get_vertex_position(0).x, 9.0f);
    }

    void textureCoordinatesRunAcrossSides_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("axis");       // position axis that drives the coordinate
        QTest::addColumn<int>("component");  // 0 u, 1 v
        QTest::addColumn<float>("atMinus");  // coordinate at -0.5 on the axis
        QTest::newRow("+X v along z") << 0 << 2 << 1 << 1.0f;
        QTest::newRow("-X v along z") << 6 << 2 << 1 << 0.0f;
        QTest::newRow("+Y v along z") << 12 << 2 << 1 << 1.0f;
        QTest::newRow("-Y v along z") << 18 << 2 << 1 << 0.0f;
        QTest::newRow("-Z u along x") << 30 << 0 << 0 << 1.0f;
    }
    void textureCoordinatesRunAcrossSides()
    {
        QFETCH(int, first);
        QFETCH(int, axis);
        QFETCH(int, component);
        QFETCH(float, atMinus);
        BoxPtr box = unitBox();
        for (int i = first; i < first + 6; ++i) {
            const vec4 p = box->get_vertex_position(size_t(i));
            const vec4 uv = box->get_vertex_uv(size_t(i), 0);
            const float pos = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
            const float c = component == 0 ? uv.x : uv.y;
            // A side has only two values of the coordinate, at -0.5 and at 0.5, and they are
            // complements. For +X, z = -0.5 gives v = 1 and z = 0.5 gives v = 0.
            QCOMPARE(c, pos < 0.0f ? atMinus : 1.0f - atMinus);
        }
    }

    // A box flat in one axis still welds: extent 0 counts as 1.
    void flatBoxWelds()
    {
        BoxPtr box(new MeshBox);
        box->set_params(1, 0, 1, 1, 1, 1);
        box->update(0.0f);
        box->build_edges(false);
        // With no height the top corners fall on the bottom ones, so the eight corners become
        // four.
        QCOMPARE(box->get_num_welded_vertices(), size_t(4));
    }
};

KORVALITE_TEST_MAIN(TestBox)
#include "tst_box.moc"
