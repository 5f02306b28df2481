#include "document/builtinmeshes.h"
#include "engine3d/scene/raypicker.h"
#include "surface3d/mesh3d.h"
#include "surface3d/meshoctree.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/surface3d/meshtestsupport.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

using namespace MeshTest;

namespace {

struct BruteHit
{
    bool found = false;
    int mesh = -1;
    uint32_t face = 0;
    float t = FLT_MAX;
};

// Every face of every mesh through the engine's triangle test; the nearest
// in front of the origin.
BruteHit bruteForce(const QVector<gxl3d::Object *> &meshes, const gxl3d::vec4 &o, const gxl3d::vec4 &d)
{
    BruteHit best;
    for (int m = 0; m < meshes.size(); ++m) {
        auto *mesh = static_cast<gxl3d::Mesh *>(meshes.at(m));
        const gxl3d::mat4 world = mesh->compute_world_matrix();
        for (uint32_t f = 0; f < mesh->get_num_faces(); ++f) {
            uint32_t idx[3];
            mesh->get_face_indices(f, idx[0], idx[1], idx[2]);
            gxl3d::vec4 p[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = mesh->get_vertex_position(idx[k]);
                p[k].w = 1.0f;
                gxl3d::mat4_transform_vec4(p[k].ptr(), world.m, p[k].ptr());
            }
            float t = 0.0f;
            if (gxl3d::ray_intersects_triangle(o.ptr(), d.ptr(), p[0].ptr(), p[1].ptr(), p[2].ptr(), &t) && t > 0.0f
                && t < best.t) {
                best = BruteHit{true, m, f, t};
            }
        }
    }
    return best;
}

// The mesh's octree, brought up to date.
const MeshOctree *built(const QSharedDataPointer<Mesh3D> &mesh)
{
    mesh.constData()->object();
    mesh.constData()->octree()->update();
    return mesh.constData()->octree();
}

// A closed bumpy sphere of 100 x 100 quads: 20000 faces.
gxl3d::Mesh *bumpySphereMesh()
{
    const int n = 100;
    std::vector<gxl3d::vec3> positions;
    std::vector<uint32_t> triangles;
    for (int i = 0; i <= n; ++i) {
        const double theta = M_PI * i / n;
        for (int j = 0; j <= n; ++j) {
            const double phi = 2.0 * M_PI * j / n;
            const double r = 0.4 + 0.05 * std::sin(5.0 * theta) * std::cos(3.0 * phi);
            positions.push_back({float(r * std::sin(theta) * std::cos(phi)), float(r * std::sin(theta) * std::sin(phi)),
                                 float(r * std::cos(theta))});
        }
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const uint32_t a = uint32_t(i * (n + 1) + j), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    }
    return meshOf(positions, triangles);
}

gxl3d::Object *bumpySphereModel()
{
    return modelOf({bumpySphereMesh()});
}

// The bumpy sphere and a second mesh of large faces: a floor under it (two
// triangles), a slanted triangle through it and twenty copies of a triangle
// across the whole box: 20023 faces.
gxl3d::Object *bigAndSmallModel()
{
    std::vector<gxl3d::vec3> positions = {{-0.6f, -0.6f, -0.45f}, {0.6f, -0.6f, -0.45f}, {0.6f, 0.6f, -0.45f},
                                          {-0.6f, 0.6f, -0.45f},  {-0.6f, -0.5f, -0.4f}, {0.6f, 0.1f, 0.5f},
                                          {-0.2f, 0.6f, 0.3f},    {-0.5f, 0.5f, -0.5f},  {0.5f, -0.5f, -0.5f},
                                          {0.0f, 0.0f, 0.5f}};
    std::vector<uint32_t> triangles = {0, 1, 2, 0, 2, 3, 4, 5, 6};
    for (int copy = 0; copy < 20; ++copy)
        triangles.insert(triangles.end(), {7, 8, 9});
    return modelOf({bumpySphereMesh(), meshOf(positions, triangles)});
}

// `copies` times one large triangle, and `scattered` small triangles spread
// over the box (from the last corner inwards), in one mesh; with `wider`, one
// small triangle farther out makes the box larger than the large triangle.
gxl3d::Object *copiesModel(int copies, int scattered, bool wider)
{
    std::vector<gxl3d::vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}};
    std::vector<uint32_t> triangles;
    for (int copy = 0; copy < copies; ++copy)
        triangles.insert(triangles.end(), {0, 1, 2});
    auto addSmall = [&](float x, float y, float z) {
        const uint32_t first = uint32_t(positions.size());
        positions.insert(positions.end(), {{x, y, z}, {x + 0.01f, y, z}, {x, y + 0.01f, z}});
        triangles.insert(triangles.end(), {first, first + 1, first + 2});
    };
    for (int i = 0; i < scattered; ++i)
        addSmall(0.98f - 0.9f * float(i % 8) / 8.0f, 0.98f - 0.9f * float(i / 8 % 8) / 8.0f,
                 0.98f - 0.9f * float(i / 64 % 8) / 8.0f);
    if (wider)
        addSmall(1.3f, 1.2f, 1.1f);
    return modelOf({meshOf(positions, triangles)});
}

gxl3d::Object *boxModel()
{
    return builtInBoxModel();
}

gxl3d::Object *sphereModel()
{
    return builtInSphereModel();
}

// Small triangles at two opposite cube corners (for the extent) and a
// triangle on the plane x = 0 between them (face 1).
gxl3d::Object *midPlaneModel()
{
    return modelOf({meshOf({{-0.5f, -0.5f, -0.5f}, {-0.49f, -0.5f, -0.5f}, {-0.5f, -0.49f, -0.5f},
                            {0.0f, -0.3f, -0.3f}, {0.0f, 0.3f, -0.3f}, {0.0f, 0.0f, 0.3f},
                            {0.5f, 0.5f, 0.5f}, {0.49f, 0.5f, 0.5f}, {0.5f, 0.49f, 0.5f}},
                           {0, 1, 2, 3, 4, 5, 6, 7, 8})});
}

gxl3d::vec4 vec(const Vec3d &v, float w)
{
    return gxl3d::vec4{float(v.x), float(v.y), float(v.z), w};
}

} // namespace

using ModelMaker = std::function<gxl3d::Object *()>;
Q_DECLARE_METATYPE(ModelMaker)

class TestMeshOctree : public QObject
{
    Q_OBJECT

private slots:
    void againstBruteForce_data()
    {
        QTest::addColumn<ModelMaker>("make");
        QTest::addColumn<int>("faces");
        QTest::newRow("bumpy sphere") << ModelMaker(bumpySphereModel) << 20000;
        QTest::newRow("Box") << ModelMaker(boxModel) << 12;
        QTest::newRow("Sphere") << ModelMaker(sphereModel) << 760;
        QTest::newRow("big and small faces") << ModelMaker(bigAndSmallModel) << 20023;
    }

    // 1000 seeded rays, from outside and from inside, some parallel to one
    // or two axes: the octree finds the face the brute force finds.
    void againstBruteForce()
    {
        QFETCH(ModelMaker, make);
        QFETCH(int, faces);
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(make()));
        const QVector<gxl3d::Object *> meshes = static_cast<const MeshOctree *>(mesh->octree())->meshes();
        QCOMPARE(int(mesh->object()->get_num_faces(mesh->object())), faces);

        QRandomGenerator random(20261215);
        auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.generateDouble(); };
        int hits = 0, ties = 0;
        for (int r = 0; r < 1000; ++r) {
            Vec3d origin;
            if (r % 4 == 3) {
                origin = Vec3d(uniform(-0.2, 0.2), uniform(-0.2, 0.2), uniform(-0.2, 0.2));
            } else {
                Vec3d u(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
                u.normalize();
                origin = u * 1.5;
            }
            const Vec3d target(uniform(-0.45, 0.45), uniform(-0.45, 0.45), uniform(-0.45, 0.45));
            Vec3d direction = (target - origin) * uniform(0.5, 3.0);
            // Every fifth ray runs parallel to one axis, every tenth to two.
            if (r % 5 == 0) {
                direction.x = 0.0;
                origin.x = target.x;
            }
            if (r % 10 == 0) {
                direction.y = 0.0;
                origin.y = target.y;
            }
            // Rays are float in the engine: give both sides the same values.
            const gxl3d::vec4 o = vec(origin, 1.0f), d = vec(direction, 0.0f);
            origin = Vec3d(o.x, o.y, o.z);
            direction = Vec3d(d.x, d.y, d.z);

            const BruteHit expected = bruteForce(meshes, o, d);
            gxl3d::RayHit hit;
            const bool found = mesh->intersectRay(origin, direction, hit);
            QCOMPARE(found, expected.found);
            if (!found)
                continue;
            ++hits;
            QVERIFY2(std::abs(hit.distance - expected.t) <= 1e-5f,
                     qPrintable(QStringLiteral("ray %1: t %2 against %3").arg(r).arg(double(hit.distance)).arg(double(expected.t))));
            QCOMPARE(hit.kind, 3);
            QVERIFY(hit.mesh == meshes.at(expected.mesh));
            if (hit.face != expected.face) {
                // Only a ray through an edge two faces share may name either face.
                ++ties;
                QVERIFY2(std::abs(hit.distance - expected.t) <= 1e-6f, qPrintable(QString::number(r)));
            }
        }
        QVERIFY(hits > 500);
        QVERIFY2(ties <= 5, qPrintable(QString::number(ties)));
    }

    void copiesOfALargeTriangle_data()
    {
        QTest::addColumn<int>("scattered");
        QTest::addColumn<bool>("wider");
        QTest::newRow("spanning the box") << 0 << false;
        QTest::newRow("in a wider box") << 0 << true;
        QTest::newRow("among small faces") << 512 << true;
    }

    // Copies of one large triangle cost the octree their number: each is
    // filed a bounded number of times (not once per leaf it meets), and they
    // add no cell. The first copy is the one a ray finds.
    void copiesOfALargeTriangle()
    {
        QFETCH(int, scattered);
        QFETCH(bool, wider);
        const int others = scattered + (wider ? 1 : 0);
        QSharedDataPointer<Mesh3D> one(new Mesh3D(copiesModel(1, scattered, wider)));
        QSharedDataPointer<Mesh3D> many(new Mesh3D(copiesModel(2000, scattered, wider)));
        const MeshOctree *oneTree = built(one);
        const MeshOctree *manyTree = built(many);
        const size_t perFace = size_t(1) << MeshOctree::Levels;
        QVERIFY2(oneTree->leafReferenceCount() <= perFace * size_t(1 + others),
                 qPrintable(QString::number(oneTree->leafReferenceCount())));
        QVERIFY2(manyTree->leafReferenceCount() <= perFace * size_t(2000 + others),
                 qPrintable(QString::number(manyTree->leafReferenceCount())));
        QVERIFY2(manyTree->cellCount() <= oneTree->cellCount(),
                 qPrintable(QStringLiteral("%1 cells against %2").arg(manyTree->cellCount()).arg(oneTree->cellCount())));

        gxl3d::RayHit hit;
        QVERIFY(many.constData()->intersectRay(Vec3d(0.2, 0.3, 2.0), Vec3d(0, 0, -1), hit));
        QCOMPARE(hit.face, uint64_t(0));
        QCOMPARE(hit.distance, float(2.0 - 0.3));
    }

    void faceOnMidPlaneInBothLeaves()
    {
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(midPlaneModel()));
        const QList<QVector3D> cells = mesh.constData()->cellsOfFace(0, 1);
        QVERIFY(!cells.isEmpty());
        int low = 0, high = 0;
        for (const QVector3D &cell : cells) {
            QVERIFY2(cell.x() == 15.0f || cell.x() == 16.0f, qPrintable(QString::number(double(cell.x()))));
            (cell.x() == 15.0f ? low : high) += 1;
            QVERIFY(cells.contains(QVector3D(31.0f - cell.x(), cell.y(), cell.z())));
        }
        QCOMPARE(low, high);
    }

    void hitOnLeafBoundary_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("y");
        QTest::newRow("+x, inside a leaf") << 1.0 << 0.01;
        QTest::newRow("-x, inside a leaf") << -1.0 << 0.01;
        QTest::newRow("+x, on a leaf edge") << 1.0 << 0.0;
        QTest::newRow("-x, on a leaf edge") << -1.0 << 0.0;
    }

    // The face on x = 0 sits on the boundary between leaves 15 and 16; from
    // either side it is found, at the right distance.
    void hitOnLeafBoundary()
    {
        QFETCH(double, dx);
        QFETCH(double, y);
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(midPlaneModel()));
        gxl3d::RayHit hit;
        QVERIFY(mesh->intersectRay(Vec3d(-0.75 * dx, y, 0.0), Vec3d(dx * 0.5, 0.0, 0.0), hit));
        QCOMPARE(hit.face, uint64_t(1));
        QCOMPARE(hit.distance, 1.5f);
        QCOMPARE(hit.point.x, 0.0f);
    }

    // A hit on the outer boundary of the cube is accepted after clamping.
    void hitOnCubeBoundary_data()
    {
        QTest::addColumn<double>("sign");
        QTest::newRow("+x side") << 1.0;
        QTest::newRow("-x side") << -1.0;
    }

    void hitOnCubeBoundary()
    {
        QFETCH(double, sign);
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(builtInBoxModel()));
        gxl3d::RayHit hit;
        QVERIFY(mesh->intersectRay(Vec3d(sign * 2.0, 0.1, 0.2), Vec3d(-sign, 0.0, 0.0), hit));
        QCOMPARE(hit.distance, 1.5f);
        QCOMPARE(hit.point.x, float(sign * 0.5));
    }

    // Reading a position through the Mesh3D rebuilds the tree at the next query.
    void positionReadRebuilds()
    {
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(builtInBoxModel()));
        const Mesh3D *m = mesh.constData();
        gxl3d::RayHit hit;
        QCOMPARE(m->octree()->rebuildCount(), 0);
        QVERIFY(m->intersectRay(Vec3d(0, 0, 2), Vec3d(0, 0, -1), hit));
        QVERIFY(m->intersectRay(Vec3d(0, 0, 2), Vec3d(0, 0, -1), hit));
        QCOMPARE(m->octree()->rebuildCount(), 1);
        m->uniqueVertexPosition(0, 0);
        QVERIFY(m->intersectRay(Vec3d(0, 0, 2), Vec3d(0, 0, -1), hit));
        QCOMPARE(m->octree()->rebuildCount(), 2);
        // Two face-cell read-outs rebuild twice.
        m->cellsOfFace(0, 0);
        m->cellsOfFace(0, 0);
        QCOMPARE(m->octree()->rebuildCount(), 4);
    }

    // A moved vertex is found where it went after the rebuild.
    void editMovesHits()
    {
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(builtInBoxModel()));
        gxl3d::RayHit hit;
        QVERIFY(mesh->intersectRay(Vec3d(0, 0, 2), Vec3d(0, 0, -1), hit));
        QCOMPARE(hit.distance, 1.5f);
        // Pull the whole +z side out to z = 1 by moving its four corners.
        gxl3d::Mesh *box = mesh->mesh(0);
        for (uint32_t u = 0; u < box->get_num_welded_vertices(); ++u) {
            const QVector3D p = mesh->uniqueVertexPosition(0, int(u));
            if (p.z() > 0.0f)
                mesh->setWeldedVertexPosition(0, int(u), QVector3D(p.x(), p.y(), 1.0f));
        }
        gxl3d::RayHit moved;
        QVERIFY(mesh->intersectRay(Vec3d(0, 0, 2), Vec3d(0, 0, -1), moved));
        QCOMPARE(moved.distance, 1.0f);
    }

    // A model without extent: no cells, every query misses.
    void noExtent_data()
    {
        QTest::addColumn<bool>("onePoint");
        QTest::newRow("one point") << true;
        QTest::newRow("no mesh") << false;
    }

    void noExtent()
    {
        QFETCH(bool, onePoint);
        gxl3d::Object *model = onePoint ? modelOf({meshOf({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 1, 2})})
                                        : new gxl3d::Model;
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(model));
        gxl3d::RayHit hit;
        QVERIFY(!mesh->intersectRay(Vec3d(1, 1, 3), Vec3d(0, 0, -1), hit));
        QVERIFY(!hit.found);
        QVERIFY(mesh->cellsOfFace(0, 0).isEmpty());
    }

    // The face-cell read-out logs each explored child's offset.
    void cellsOfFaceTrace()
    {
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(modelOf(
            {meshOf({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.49f},
                     {0.3f, -0.3f, 0.3f}, {0.301f, -0.3f, 0.3f}, {0.3f, -0.301f, 0.3f}},
                    {0, 1, 2, 3, 4, 5})})));
        LogCapture log;
        const QList<QVector3D> cells = mesh->cellsOfFace(0, 1);
        QCOMPARE(cells.size(), 1);
        // 0.3 lies in cell floor((0.3 + 0.5) * 32) = 25; -0.3 in 6.
        QCOMPARE(cells.first(), QVector3D(25, 6, 25));
        QStringList trace;
        for (const QString &line : log.texts()) {
            const QString text = line.section(QLatin1String(": "), -1);
            if (QRegularExpression(QStringLiteral("^\\d+ \\d+ \\d+$")).match(text).hasMatch())
                trace.append(text);
        }
        // 25 = 16 + 8 + 1, 6 = 4 + 2; deepest first, the leaf level writes nothing.
        QCOMPARE(trace, (QStringList{"0 2 0", "0 4 0", "8 0 8", "16 0 16"}));
    }

    void tableQueries()
    {
        // Voorhies' test: inside, outside, across a corner, on a face plane.
        QVERIFY(triangleOverlapsUnitCube(Vec3d(0, 0, 0), Vec3d(2, 0, 0), Vec3d(0, 2, 0)));
        QVERIFY(!triangleOverlapsUnitCube(Vec3d(1, 1, 1), Vec3d(2, 1, 1), Vec3d(1, 2, 1)));
        QVERIFY(triangleOverlapsUnitCube(Vec3d(-2, 0, 0), Vec3d(2, 0, 0.1), Vec3d(0, 0, 3)));
        QVERIFY(triangleOverlapsUnitCube(Vec3d(0.5, -1, -1), Vec3d(0.5, 2, -1), Vec3d(0.5, 0, 2)));
        QVERIFY(!triangleOverlapsUnitCube(Vec3d(0.6, -1, -1), Vec3d(0.6, 2, -1), Vec3d(0.6, 0, 2)));
        // A big triangle through the cube's centre with every vertex outside.
        QVERIFY(triangleOverlapsUnitCube(Vec3d(-5, -5, 0), Vec3d(5, -5, 0), Vec3d(0, 8, 0)));
    }

    // A face with a NaN corner has no place in space: it is not filed in any
    // leaf (a NaN fails every separating test, so it would go into all of
    // them), and the finite faces are filed as without it.
    void nanFacesAreNotFiled()
    {
        const float nan = std::nanf("");
        const std::vector<gxl3d::vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {nan, 0, 0}, {0, nan, 0}};
        QSharedDataPointer<Mesh3D> finite(new Mesh3D(modelOf({meshOf({positions[0], positions[1], positions[2]},
                                                                     {0, 1, 2})})));
        QSharedDataPointer<Mesh3D> mixed(
            new Mesh3D(modelOf({meshOf(positions, {0, 1, 2, 3, 1, 2, 0, 4, 2, 3, 4, 3})})));
        built(finite);
        built(mixed);
        const size_t expected = finite.constData()->octree()->leafReferenceCount();
        QVERIFY(expected > 0);
        QCOMPARE(mixed.constData()->octree()->leafReferenceCount(), expected);
        gxl3d::RayHit hit;
        QVERIFY(mixed.constData()->intersectRay(Vec3d(0.25, 0.25, 2.0), Vec3d(0, 0, -1), hit));
        QCOMPARE(hit.face, uint64_t(0));
    }

    // A copy of a mesh whose octree is up to date takes the cells over: it
    // answers at once, without a rebuild, as the original does.
    void copyTakesTheBuiltCells()
    {
        QSharedDataPointer<Mesh3D> original(new Mesh3D(bumpySphereModel()));
        built(original);
        QCOMPARE(original.constData()->octree()->rebuildCount(), 1);
        QSharedDataPointer<Mesh3D> copy = original;
        copy.detach();
        const MeshOctree *tree = copy.constData()->octree();
        QVERIFY(!tree->isDirty());
        QCOMPARE(tree->leafReferenceCount(), original.constData()->octree()->leafReferenceCount());
        gxl3d::RayHit a, b;
        QVERIFY(original.constData()->intersectRay(Vec3d(0.1, 0.2, 3.0), Vec3d(0, 0, -1), a));
        QVERIFY(copy.constData()->intersectRay(Vec3d(0.1, 0.2, 3.0), Vec3d(0, 0, -1), b));
        QCOMPARE(b.face, a.face);
        QCOMPARE(b.distance, a.distance);
        QCOMPARE(tree->rebuildCount(), 0);
        // The hit names the copy's own mesh.
        QVERIFY(b.mesh != a.mesh);
        QCOMPARE(static_cast<gxl3d::Object *>(b.mesh), copy.constData()->octree()->meshes().first());

        // Out of date, a copy starts afresh.
        QSharedDataPointer<Mesh3D> stale(new Mesh3D(bumpySphereModel()));
        QSharedDataPointer<Mesh3D> staleCopy = stale;
        staleCopy.detach();
        QVERIFY(staleCopy.constData()->octree()->isDirty());
    }

    // The 3D surfaces of a project each lay a copy of their model out: the
    // copies share the filed cells instead of copying them, and a copy
    // whose mesh changes files its own without touching the others'.
    void copiesShareTheCellsUntilOneChanges()
    {
        QSharedDataPointer<Mesh3D> original(new Mesh3D(bumpySphereModel()));
        const MeshOctree *tree = built(original);
        const size_t cells = tree->cellCount();
        const size_t references = tree->leafReferenceCount();
        QVERIFY(cells > 0);
        const Vec3d origin(0.1, 0.2, 3.0), down(0, 0, -1);
        gxl3d::RayHit expected;
        QVERIFY(original.constData()->intersectRay(origin, down, expected));

        const qint64 before = MeshOctree::cellsMade();
        std::vector<QSharedDataPointer<Mesh3D>> copies(50, original);
        for (QSharedDataPointer<Mesh3D> &copy : copies)
            copy.detach();
        for (const QSharedDataPointer<Mesh3D> &copy : copies) {
            gxl3d::RayHit hit;
            QVERIFY(copy.constData()->intersectRay(origin, down, hit));
            QCOMPARE(hit.face, expected.face);
            QCOMPARE(hit.distance, expected.distance);
            QCOMPARE(copy.constData()->octree()->cellCount(), cells);
        }
        QCOMPARE(MeshOctree::cellsMade() - before, qint64(0));

        // One copy's first mesh moves away: that copy files its faces again;
        // the other copies and the original keep theirs and hit as before.
        QSharedDataPointer<Mesh3D> &moved = copies.front();
        gxl3d::Mesh *mesh = moved->mesh(0);
        for (uint32_t u = 0; u < mesh->get_num_welded_vertices(); ++u) {
            const QVector3D p = moved->uniqueVertexPosition(0, int(u));
            moved->setWeldedVertexPosition(0, int(u), p + QVector3D(5.0f, 0.0f, 0.0f));
        }
        gxl3d::RayHit after;
        moved.constData()->intersectRay(origin, down, after);
        QCOMPARE(moved.constData()->octree()->rebuildCount(), 1);
        gxl3d::RayHit again;
        QVERIFY(copies.back().constData()->intersectRay(origin, down, again));
        QCOMPARE(again.face, expected.face);
        QVERIFY(original.constData()->intersectRay(origin, down, again));
        QCOMPARE(again.face, expected.face);
        QCOMPARE(original.constData()->octree()->cellCount(), cells);
        QCOMPARE(original.constData()->octree()->leafReferenceCount(), references);
    }

    // Filing tells how far it got; stopped, it leaves no cells and the tree
    // still out of date, so the next query builds it whole.
    void aStoppedBuildLeavesTheTreeOutOfDate()
    {
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D(bumpySphereModel()));
        mesh.constData()->object();
        MeshOctree *tree = mesh.constData()->octree();
        QList<float> reports;
        QVERIFY(!tree->update([&](float done) {
            reports.append(done);
            return reports.size() < 3;
        }));
        QCOMPARE(reports.size(), 3);
        QVERIFY(reports.at(1) > 0.0f && reports.at(2) > reports.at(1) && reports.at(2) < 1.0f);
        QVERIFY(tree->isDirty());
        QCOMPARE(tree->leafReferenceCount(), size_t(0));

        reports.clear();
        QVERIFY(tree->update([&](float done) {
            reports.append(done);
            return true;
        }));
        QVERIFY(!tree->isDirty());
        QCOMPARE(reports.last(), 1.0f);
        QCOMPARE(tree->leafReferenceCount(), built(QSharedDataPointer<Mesh3D>(new Mesh3D(bumpySphereModel())))->leafReferenceCount());
    }
};

KORVALITE_TEST_MAIN(TestMeshOctree)
#include "tst_meshoctree.moc"
