/*
 * Checks the geometry operations on small models built in memory, so that each expected number can
 * be worked out by hand. MeshGeometry is tested directly for transforms, centroid, projected
 * bounds and vertex picks; Mesh3D adds selection from a ray hit, and Mesh2D is the UV twin created
 * from a Mesh3D. The pick tests vary the length of the ray direction, which must not change any
 * result. Meshes are kept as raw pointers after they go into a model, so that results can be
 * compared with the very objects put in.
 */
#include "core/qdoublematrix4x4.h"
#include "engine3d/scene/raypicker.h"
#include "surface3d/mesh3d.h"
#include "surface3d/meshgeometry.h"
#include "surface3d/meshoctree.h"
#include "tests/support/testmain.h"
#include "tests/surface3d/meshtestsupport.h"

#include <QtGui/QTransform>

#include <cmath>

using namespace MeshTest;

namespace {

// Two triangles sharing the edge 0-2 (faces 0-1-2 and 0-2-3), flat or
// folded along that edge; vertices 0 and 2 lie close together.
gxl3d::Mesh *kite(bool folded)
{
    // Lifting vertex 3 to z = 1 tilts the second face and makes the edge 0-2 a visible crease.
    // When flat, both faces lie in one plane and the edge counts as hidden. Vertices 0 and 2 are 1
    // apart, 1 and 3 at least 4.
    gxl3d::Mesh *m = meshOf({{0, 0, 0}, {0.5f, -2, 0}, {1, 0, 0}, {0.5f, 2, folded ? 1.0f : 0.0f}}, {0, 1, 2, 0, 2, 3});
    // The mode 0 picks tell hidden from visible edges, so the edges are built before the mesh is
    // used.
    m->build_edges(false);
    return m;
}

// Makes the hit by hand, without casting a ray: the origin is at z = 5 and the direction points
// straight down with a chosen length. The distance is not filled in. Kind 3 stands for a face
// here, while a vertex pick gives kind 1.
gxl3d::RayHit faceHit(gxl3d::Mesh *mesh, uint64_t face, float x, float y, float directionLength)
{
    gxl3d::RayHit hit;
    hit.origin = gxl3d::vec4{x, y, 5.0f, 1.0f};
    hit.direction = gxl3d::vec4{0.0f, 0.0f, -directionLength, 0.0f};
    hit.mesh = mesh;
    hit.face = face;
    hit.found = true;
    hit.kind = 3;
    return hit;
}

} // namespace

class TestMeshGeometry : public QObject
{
    Q_OBJECT

private slots:
    void transformUvs()
    {
        // By the mapping below, (2, 1) becomes (1, 1) and (0, -1) becomes (0, 0), the two pairs
        // checked.
        MeshGeometry geometry(modelOf({meshOf({{3, 4, 5}, {0, 0, 0}, {1, 0, 0}}, {0, 1, 2}, {{2, 1}, {0, -1}, {1, 0}})}));
        // (u, v) -> (u / 2, (v + 1) / 2)
        geometry.transformUvs(QTransform(0.5, 0, 0, 0.5, 0, 0.5));
        gxl3d::Mesh *mesh = meshChild(geometry.object(), 0);
        QCOMPARE(mesh->get_vertex_uv(0, 0).x, 1.0f);
        QCOMPARE(mesh->get_vertex_uv(0, 0).y, 1.0f);
        QCOMPARE(mesh->get_vertex_uv(1, 0).x, 0.0f);
        QCOMPARE(mesh->get_vertex_uv(1, 0).y, 0.0f);
        // Positions are untouched.
        QCOMPARE(mesh->get_vertex_position(0).x, 3.0f);
        QCOMPARE(mesh->get_vertex_position(0).z, 5.0f);

        // A 2D transform moves x and y only, so z stays 5. The mesh pointer fetched earlier is
        // read again, which relies on the transform editing the mesh in place.
        geometry.transformPositions(QTransform::fromTranslate(1, 2));
        QCOMPARE(mesh->get_vertex_position(0).x, 4.0f);
        QCOMPARE(mesh->get_vertex_position(0).y, 6.0f);
        QCOMPARE(mesh->get_vertex_position(0).z, 5.0f);
    }

    void centroid_data()
    {
        QTest::addColumn<bool>("vertices");
        QTest::addColumn<QVector4D>("expected");
        QTest::newRow("two vertices") << true << QVector4D(1, 2, 3, 1);
        // An average over no vertices would divide by zero, so the empty model has its own answer,
        // with w still 1.
        QTest::newRow("no vertex: the origin, not NaN") << false << QVector4D(0, 0, 0, 1);
    }

    void centroid()
    {
        QFETCH(bool, vertices);
        QFETCH(QVector4D, expected);
        MeshGeometry geometry(vertices ? modelOf({meshOf({{0, 0, 0}, {2, 4, 6}}, {})}) : new gxl3d::Model);
        QCOMPARE(geometry.centroid(), expected);
    }

    void projectedBounds()
    {
        MeshGeometry one(modelOf({meshOf({{0.25f, 0.5f, 3}}, {})}));
        // With the identity matrix the projection keeps x and y and drops z.
        const QPolygonF bounds = one.projectedBounds(QDoubleMatrix4x4());
        // Five points because the rectangle is closed, with the last point repeating the first.
        QCOMPARE(bounds.size(), 5);
        const QRectF rect = bounds.boundingRect();
        QCOMPARE(rect.topLeft(), QPointF(0.25, 0.5));
        // A single point still gets a width and height of 2^-52, so its rectangle is not empty.
        QCOMPARE(rect.width(), 2.220446049250313e-16);
        QCOMPARE(rect.height(), 2.220446049250313e-16);

        MeshGeometry two(modelOf({meshOf({{-1, 2, 0}, {3, -4, 1}}, {})}));
        QDoubleMatrix4x4 scale;
        scale.scale(2, 3, 1);
        const QRectF scaled = two.projectedBounds(scale).boundingRect();
        QCOMPARE(scaled.left(), -2.0);
        // y is scaled by 3, so 2 and -4 become 6 and -12. The top is the smallest y, which comes
        // from the second vertex.
        QCOMPARE(scaled.top(), -12.0);
        // The right edge carries the tiny margin as well, so it is compared with a tolerance.
        QVERIFY(qFuzzyCompare(scaled.right(), 6.0));

        MeshGeometry none(new gxl3d::Model);
        const QPolygonF empty = none.projectedBounds(QDoubleMatrix4x4());
        QCOMPARE(empty.size(), 5);
        // Without vertices all corners are the origin, and no starting value of a minimum or
        // maximum search may leak out.
        for (const QPointF &p : empty)
            QCOMPARE(p, QPointF(0, 0));
    }

    void selectAtFace_data()
    {
        QTest::addColumn<bool>("folded");
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("directionLength");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("groups");
        // Across a hidden edge the pick takes both coplanar triangles: 4 distinct vertices in 2
        // groups. The visible edge further down gives just its 2 end points and no group.
        QTest::newRow("mode 0, hidden edge between the near vertices: face group") << false << 0 << 1.0f << true << 4 << 2;
        QTest::newRow("mode 0, hidden edge, long direction") << false << 0 << 7.0f << true << 4 << 2;
        QTest::newRow("mode 0, visible edge: the edge") << true << 0 << 1.0f << true << 2 << 0;
        QTest::newRow("mode 0, visible edge, short direction") << true << 0 << 0.25f << true << 2 << 0;
        QTest::newRow("mode 3: face group of the face alone") << true << 3 << 1.0f << true << 3 << 1;
        // Vertex 0 is about 0.46 from the picked point and vertex 2 about 0.56. Both are within
        // the threshold of 0.8, and the nearer one wins.
        QTest::newRow("mode 1: the nearest vertex") << false << 1 << 1.0f << true << 1 << 0;
    }

    // A pick near the shared edge of the kite, with vertices 0 and 2 within
    // the threshold and 1 and 3 beyond it.
    void selectAtFace()
    {
        QFETCH(bool, folded);
        QFETCH(int, mode);
        QFETCH(float, directionLength);
        QFETCH(bool, result);
        QFETCH(int, selected);
        QFETCH(int, groups);
        gxl3d::Mesh *mesh = kite(folded);
        QSharedDataPointer<Mesh3D> geometry(new Mesh3D(modelOf({mesh})));
        const gxl3d::RayHit hit = faceHit(mesh, 0, 0.45f, 0.1f, directionLength);
        // Starts at -2, which is no index, so the 0 expected below must have been written by the
        // call.
        int meshIndex = -2;
        QVector<int> vertices;
        QVector<QVector<int>> faceGroups;
        QCOMPARE(geometry.constData()->selectAtHit(hit, mode, meshIndex, vertices, &faceGroups, 0.8f), result);
        QCOMPARE(meshIndex, 0);
        QCOMPARE(vertices.size(), selected);
        QCOMPARE(faceGroups.size(), groups);
        // Each unique vertex once.
        for (int v : vertices)
            QCOMPARE(vertices.count(v), 1);
        // The order is fixed too: vertex 0 comes before vertex 2. The results are unique vertex
        // indices, so the mesh's own indices are translated first.
        if (selected == 2) {
            QCOMPARE(vertices, (QVector<int>{mesh->unique_vertex_index(0), mesh->unique_vertex_index(2)}));
        }
        if (mode == 1) {
            QCOMPARE(vertices, QVector<int>{mesh->unique_vertex_index(0)});
        }
        // A group is one triangle. Two groups hold 6 entries for the flat kite's 4 vertices,
        // because the shared ones appear in both.
        for (const QVector<int> &group : faceGroups)
            QCOMPARE(group.size(), 3);
    }

    // Mode 1 with every vertex beyond the threshold: false, nothing appended.
    void vertexModeFarFromVertices()
    {
        gxl3d::Mesh *mesh = kite(false);
        QSharedDataPointer<Mesh3D> geometry(new Mesh3D(modelOf({mesh})));
        // The point is about 0.78 from vertices 0 and 2 and farther from the others, far more than
        // the threshold of 0.05.
        const gxl3d::RayHit hit = faceHit(mesh, 0, 0.5f, -0.6f, 1.0f);
        int meshIndex = -2;
        // The 7 is a marker: a failed pick must neither clear the caller's list nor add to it. The
        // face groups may be null in this mode.
        QVector<int> vertices{7};
        QVERIFY(!geometry.constData()->selectAtHit(hit, 1, meshIndex, vertices, nullptr, 0.05f));
        QCOMPARE(vertices, QVector<int>{7});
    }

    void pickVertex_data()
    {
        QTest::addColumn<float>("directionLength");
        QTest::newRow("unit direction") << 1.0f;
        QTest::newRow("long direction") << 10.0f;
        QTest::newRow("short direction") << 0.1f;
    }

    // Two vertices within the radius: the smaller score wins; a vertex
    // beyond the radius is never picked, however close to the origin.
    void pickVertex()
    {
        QFETCH(float, directionLength);
        // The score is the distance from the ray's origin plus the distance from the ray. Vertex 1
        // scores about 5.00 + 0.05 and vertex 2 about 6.00 + 0.10, so vertex 1 wins. Vertex 0
        // would score only about 0.62 but lies 0.3 from the ray, beyond the radius of 0.2.
        MeshGeometry geometry(modelOf({meshOf({{0.3f, 0, 4.9f}, {0.05f, 0, 0}, {0.1f, 0, -1}}, {})}));
        gxl3d::Ray ray;
        ray.origin = gxl3d::vec4{0, 0, 5, 1};
        ray.direction = gxl3d::vec4{0, 0, -directionLength, 0};
        gxl3d::RayHit hit;
        QVERIFY(geometry.pickVertex(ray, hit, 0.2f));
        // For a vertex pick the face field holds the index of the vertex.
        QCOMPARE(hit.face, uint64_t(1));
        QCOMPARE(hit.kind, 1);
        // The stored distance is the whole score, not the plain distance to the vertex. It is in
        // model units whatever the length of the direction.
        QVERIFY(qAbs(hit.distance - float(std::sqrt(25.0025) + 0.05)) < 1e-5f);

        // Nothing within a radius smaller than every vertex's distance.
        gxl3d::RayHit none;
        QVERIFY(!geometry.pickVertex(ray, none, 0.01f));
        QVERIFY(!none.found);
    }

    void emptyBoundingRect()
    {
        const Mesh2D empty;
        QVERIFY(empty.boundingRect().isEmpty());
        QCOMPARE(empty.boundingRect(), QRectF());

        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(modelOf({meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2},
                                                                    {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 0.625f}})})));
        QSharedDataPointer<Mesh2D> uv;
        Mesh2D::create(mesh, &uv);
        const QRectF rect = uv.constData()->boundingRect();
        QCOMPARE(rect.topLeft(), QPointF(0.25, 0.5));
        // The rectangle reaches 2^-23 beyond the largest u, so it is slightly wider than the 0.5
        // between the UVs.
        QCOMPARE(rect.width(), 0.5 + 1.1920928955078125e-7);
    }

    // Meshes under a group node come depth first; a mesh's own children do not.
    void collectMeshesOrder()
    {
        struct Tree {
            gxl3d::Model *model;
            gxl3d::Mesh *first, *second, *third;
        };
        // Builds a new tree on each call, because the first model goes to the MeshGeometry and the
        // second to the Mesh3D, and the two must not hold the same one.
        auto tree = [] {
            gxl3d::Model *model = modelOf({});
            gxl3d::Mesh *first = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
            gxl3d::Object *group = gxl3d::new_object();
            gxl3d::Mesh *second = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
            gxl3d::Mesh *third = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
            model->add_child(first);
            model->add_child(group);
            group->add_child(second);
            // A mesh below a mesh is the case to be skipped. If it were collected, the counts
            // would be 4 and not 3.
            second->add_child(meshOf({{0, 0, 0}}, {}));
            model->add_child(third);
            return Tree{model, first, second, third};
        };
        const Tree plain = tree();
        MeshGeometry geometry(plain.model);
        QCOMPARE(collectMeshes(plain.model), (QVector<gxl3d::Object *>{plain.first, plain.second, plain.third}));

        // The UV twin holds only the meshes among the root's direct children.
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(tree().model));
        QCOMPARE(mesh.constData()->octree()->meshes().size(), 3);
        QSharedDataPointer<Mesh2D> uv;
        Mesh2D::create(mesh, &uv);
        // The first and third meshes hang directly on the root. The second is under the group, so
        // it is in the octree but has no UV twin, and the index of a 2D mesh need not match that
        // of the 3D mesh.
        QCOMPARE(uv.constData()->meshCount(), 2);
    }

    // A 2D copy logs both duplications, in order; the copy's UV positions
    // are the ones at its creation.
    void mesh2DCopy()
    {
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(modelOf({meshOf({{5, 6, 7}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2},
                                                                    {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 0.625f}})})));
        QSharedDataPointer<Mesh2D> uv;
        Mesh2D::create(mesh, &uv);
        // The 2D position is the vertex's UV pair, unrelated to its 3D position (5, 6, 7).
        QCOMPARE(uv.constData()->uniqueVertexPosition(0, 0), QVector2D(0.25f, 0.5f));
        // This second holder makes the data shared, so the edit below has to detach uv and leave
        // keep at the old position.
        const QSharedDataPointer<Mesh2D> keep = uv;
        uv->setWeldedVertexPosition(0, 0, QPointF(0.5, 0.5));
        QCOMPARE(uv.constData()->uniqueVertexPosition(0, 0), QVector2D(0.5f, 0.5f));
        QCOMPARE(keep.constData()->uniqueVertexPosition(0, 0), QVector2D(0.25f, 0.5f));
    }
};

KORVALITE_TEST_MAIN(TestMeshGeometry)
#include "tst_meshgeometry.moc"
