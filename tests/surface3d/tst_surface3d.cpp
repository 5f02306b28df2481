#include "surface3d/surface3d.h"

#include "document/builtinmeshes.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/raypicker.h"
#include "tests/support/testmain.h"
#include "tests/surface3d/meshtestsupport.h"

#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>

namespace {

// A mesh file entry named `name` holding the model, as the document makes
// its built-in entries.
Mesh3DFilePath entryOf(const QString &name, gxl3d::Object *model)
{
    Mesh3DFilePath entry(name);
    QSharedDataPointer<Mesh3D> mesh3D(new Mesh3D(model));
    QSharedDataPointer<Mesh2D> mesh2D;
    Mesh2D::create(mesh3D, &mesh2D);
    entry.setMeshes(mesh3D, mesh2D);
    return entry;
}

void giveMesh(Surface3D &surface, const Mesh3DFilePath &entry)
{
    surface.setMesh(entry, entry.mesh3D(), entry.mesh2D());
}

// Stage units are those of the views, about 2 across the stage.
const QPointF Place(1.0, 0.5);
const double Scale = 0.5;

// The stage point of a model point of a surface placed straight.
QPointF onStage(double x, double y)
{
    return Place + QPointF(x, y) * Scale;
}

// A surface seen straight on: model x and y scaled by Scale about Place.
void placeStraight(Surface3D &surface)
{
    surface.setRotation3DEuler(QVector3D(0, 0, 0));
    surface.setPosition(Place);
    surface.setScale(Scale);
}

bool near(const QVector3D &a, const QVector3D &b, float tolerance = 1e-3f)
{
    return (a - b).length() <= tolerance;
}

bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

gxl3d::Mesh *firstMesh(const MeshGeometry *geometry)
{
    return MeshTest::meshChild(geometry->object(), 0);
}

// The unique vertex of the first mesh at the model position.
int uniqueVertexAt(const Surface3D &surface, const QVector3D &position)
{
    gxl3d::Mesh *mesh = firstMesh(surface.mesh3D().constData());
    const int n = int(mesh->get_num_welded_vertices());
    for (int u = 0; u < n; ++u) {
        if (near(surface.mesh3D().constData()->uniqueVertexPosition(0, u), position))
            return u;
    }
    return -1;
}

// The unit square in z = 0 as two triangles (0 1 2, 0 2 3); the diagonal
// between them is hidden.
gxl3d::Mesh *flatSquare()
{
    gxl3d::Mesh *mesh = MeshTest::meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
    mesh->build_edges(false);
    return mesh;
}

} // namespace

class TestSurface3D : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_box = entryOf(QStringLiteral("Box"), builtInBoxModel());
        QVERIFY(m_box.mesh3D());
    }

    // The surface copies the file's meshes at once; the file's stay as
    // loaded and the copy lies where the placement puts it.
    void setMeshTakesOwnCopies()
    {
        Surface3D surface;
        QVERIFY(!surface.hasMesh());
        placeStraight(surface);
        giveMesh(surface, m_box);
        QVERIFY(surface.hasMesh());
        QVERIFY(surface.mesh3D().constData() != m_box.mesh3D().constData());
        QVERIFY(surface.mesh2D().constData() != m_box.mesh2D().constData());
        QCOMPARE(surface.meshPath().fileName(), QStringLiteral("Box"));

        const QRectF bounds = surface.boundingRect();
        QVERIFY2(near(bounds.topLeft(), onStage(-0.5, -0.5), 1e-6) && near(bounds.bottomRight(), onStage(0.5, 0.5), 1e-6),
            qPrintable(QStringLiteral("%1 %2 %3 %4").arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(bounds.height())));
        QVERIFY(near(surface.center(false), Place));
        QCOMPARE(surface.outline().size(), 5);

        // Moving the surface moves the outline after the next refresh.
        surface.setPosition(QPointF(2, 0.5));
        QVERIFY(near(surface.boundingRect().center(), QPointF(2, 0.5), 1e-6));

        // A clone names the same file and has no meshes of its own.
        std::unique_ptr<Surface> clone(surface.clone());
        auto *copy = static_cast<Surface3D *>(clone.get());
        QCOMPARE(copy->meshPath().fileName(), QStringLiteral("Box"));
        QVERIFY(!copy->hasMesh());
    }

    // Without meshes, geometry queries, picking and edits do nothing.
    void withoutMeshesNothingHappens()
    {
        Surface3D surface;
        placeStraight(surface);
        QVERIFY(surface.boundingRect().isNull());
        int meshIndex = 7;
        QVector<int> vertices;
        QVERIFY(!surface.pickMesh(Place, 3, &meshIndex, &vertices, nullptr, 0.1f));
        QVERIFY(!surface.pickUvLayout(QPointF(0.5, 0.5), &meshIndex, &vertices, nullptr, 0.1f));
        QCOMPARE(meshIndex, 7);
        QVERIFY(vertices.isEmpty());
        surface.setVertexPosition(0, 0, QVector3D(1, 2, 3));
        surface.setVertexUv(0, 0, QPointF(1, 2));
        QVERIFY(surface.meshModifications().isEmpty());
        QVERIFY(surface.uvsModifications().isEmpty());
        QVERIFY(surface.projectedEdgeLines().isEmpty());
        surface.setModulationColor(QColor(1, 2, 3, 4));
        QCOMPARE(surface.modulationColor(), QColor(1, 2, 3, 4));
    }

    // The same file again keeps the layout quad; another file resets it.
    void setMeshResetsLayoutQuadOnlyForAnotherFile()
    {
        Surface3D surface;
        giveMesh(surface, m_box);
        const QPolygonF layout(QVector<QPointF>{QPointF(0, 0), QPointF(2, 0), QPointF(2, 1), QPointF(0, 1)});
        surface.setOriginUvs(layout);
        giveMesh(surface, m_box);
        QCOMPARE(surface.originUvs(), layout);
        const Mesh3DFilePath other = entryOf(QStringLiteral("Other"), builtInBoxModel());
        giveMesh(surface, other);
        QCOMPARE(surface.originUvs(), Surface::defaultUvs());
    }

    // The edited quad maps the layout's texture coordinates; the vertex
    // colours follow the modulation colour.
    void uvsAndColourReachTheMesh()
    {
        Surface3D surface;
        giveMesh(surface, m_box);
        const QPolygonF half(QVector<QPointF>{QPointF(0, 0), QPointF(0.5, 0), QPointF(0.5, 0.5), QPointF(0, 0.5)});
        surface.setUvs(half);
        gxl3d::Mesh *own = firstMesh(surface.mesh3D().constData());
        gxl3d::Mesh *file = firstMesh(m_box.mesh3D().constData());
        QCOMPARE(own->get_num_vertices(), file->get_num_vertices());
        for (uint32_t i = 0; i < own->get_num_vertices(); ++i) {
            const gxl3d::vec4 a = own->get_vertex_uv(i, 0);
            const gxl3d::vec4 b = file->get_vertex_uv(i, 0);
            QVERIFY(std::abs(a.x - b.x * 0.5f) < 1e-5f && std::abs(a.y - b.y * 0.5f) < 1e-5f);
        }
        // A new set of meshes is laid out on the edited quad too.
        giveMesh(surface, m_box);
        own = firstMesh(surface.mesh3D().constData());
        QVERIFY(std::abs(own->get_vertex_uv(3, 0).x - file->get_vertex_uv(3, 0).x * 0.5f) < 1e-5f);

        surface.setModulationColor(QColor(255, 0, 0, 128));
        const gxl3d::vec4 c = own->get_vertex_color(5);
        QVERIFY(std::abs(c.x - 1.0f) < 1e-5f && c.y == 0.0f && std::abs(c.w - 128.0f / 255.0f) < 1e-5f);
        QCOMPARE(file->get_vertex_color(5).y, firstMesh(m_box.mesh3D().constData())->get_vertex_color(5).y);
    }

    // A vertex edit is stored as its stage target: after a reload under
    // another placement the replay puts the vertex at the same stage point,
    // while the other vertices follow the new placement.
    void movedVertexReplaysToItsStagePosition()
    {
        Surface3D surface;
        placeStraight(surface);
        giveMesh(surface, m_box);
        const int corner = uniqueVertexAt(surface, QVector3D(0.5f, 0.5f, 0.5f));
        const int other = uniqueVertexAt(surface, QVector3D(-0.5f, -0.5f, 0.5f));
        QVERIFY(corner >= 0 && other >= 0);
        QVERIFY(near(surface.transformedVertex(0, corner), QVector3D(1.25f, 0.75f, 0.25f), 1e-6f));

        const QVector3D target(1.4f, 0.65f, 0.25f);
        surface.setVertexPosition(0, corner, target);
        QVERIFY(near(surface.transformedVertex(0, corner), target, 1e-6f));
        QCOMPARE(surface.meshModifications().value(qMakePair(0, corner)), target);
        // The file's mesh is untouched.
        QVERIFY(near(m_box.mesh3D().constData()->uniqueVertexPosition(0, corner), QVector3D(0.5f, 0.5f, 0.5f)));
        // The outline takes the moved vertex in.
        QVERIFY(std::abs(surface.boundingRect().right() - 1.4) < 1e-6);

        const QVariantMap saved = surface.toVariantMap();
        Surface3D loaded;
        QVERIFY(loaded.fromVariantMap(saved));
        loaded.setPosition(QPointF(2, 0.5));
        giveMesh(loaded, m_box);
        loaded.applyModifications();
        QVERIFY(near(loaded.transformedVertex(0, corner), target, 1e-6f));
        QVERIFY(near(loaded.transformedVertex(0, other), QVector3D(1.75f, 0.25f, 0.25f), 1e-6f));
    }

    // Edits read from a file that name vertices the mesh does not have are
    // skipped; the others replay.
    void replaySkipsVerticesOutsideTheMesh()
    {
        Surface3D surface;
        placeStraight(surface);
        giveMesh(surface, m_box);
        Surface3D::MeshModifications edits;
        edits.insert(qMakePair(0, 0), QVector3D(1.1f, 0.6f, 0.25f));
        edits.insert(qMakePair(0, 1000), QVector3D(1, 1, 1));
        edits.insert(qMakePair(3, 0), QVector3D(1, 1, 1));
        edits.insert(qMakePair(-1, -1), QVector3D(1, 1, 1));
        Surface3D::UvsModifications uvEdits;
        uvEdits.insert(qMakePair(0, 77), QPointF(5, 5));
        surface.setMeshModifications(edits);
        surface.setUvsModifications(uvEdits);
        surface.applyModifications();
        QVERIFY(near(surface.transformedVertex(0, 0), QVector3D(1.1f, 0.6f, 0.25f), 1e-6f));
        QCOMPARE(surface.originUvs(), Surface::defaultUvs());
        QCOMPARE(surface.transformedVertex(0, 1000), QVector3D());
        QCOMPARE(surface.meshModifications().size(), 4);
    }

    // A UV edit outside the layout grows the layout quad to the layout's
    // bounds; the edited quad follows, so other vertices keep their
    // texture coordinates.
    void uvEditGrowsTheLayoutQuad()
    {
        Surface3D surface;
        giveMesh(surface, m_box);
        gxl3d::Mesh *own = firstMesh(surface.mesh3D().constData());
        QVector<gxl3d::vec4> before;
        for (uint32_t i = 0; i < own->get_num_vertices(); ++i)
            before.append(own->get_vertex_uv(i, 0));

        surface.setVertexUv(0, 0, QPointF(2, 0.5));
        QCOMPARE(surface.uvsModifications().value(qMakePair(0, 0)), QPointF(2, 0.5));
        QCOMPARE(surface.vertexUv(0, 0), QPointF(2, 0.5));
        QCOMPARE(surface.originUvs().boundingRect().right(), 2.0);
        const QVector<int> twins = surface.mesh2D().constData()->weldedVertices(0, 0);
        own = firstMesh(surface.mesh3D().constData());
        for (uint32_t i = 0; i < own->get_num_vertices(); ++i) {
            const gxl3d::vec4 uv = own->get_vertex_uv(i, 0);
            if (twins.contains(int(i))) {
                QVERIFY(std::abs(uv.x - 2.0f) < 1e-5f && std::abs(uv.y - 0.5f) < 1e-5f);
            } else {
                QVERIFY2(std::abs(uv.x - before.at(int(i)).x) < 1e-5f && std::abs(uv.y - before.at(int(i)).y) < 1e-5f,
                    qPrintable(QString::number(i)));
            }
        }
    }

    void pickMesh_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("picked");
        QTest::addColumn<int>("vertexCount");
        QTest::newRow("front face group") << Place << 3 << true << 4;
        QTest::newRow("a corner in vertex mode") << onStage(0.48, -0.48) << 1 << true << 1;
        QTest::newRow("no corner near in vertex mode") << Place << 1 << false << 0;
        QTest::newRow("outside the unit sphere") << onStage(2.5, 0) << 3 << false << 0;
    }

    void pickMesh()
    {
        QFETCH(QPointF, point);
        QFETCH(int, mode);
        QFETCH(bool, picked);
        QFETCH(int, vertexCount);
        Surface3D surface;
        placeStraight(surface);
        giveMesh(surface, m_box);
        int meshIndex = -5;
        QVector<int> vertices;
        QVector<QVector<int>> groups;
        QCOMPARE(surface.pickMesh(point, mode, &meshIndex, &vertices, &groups, 0.05f), picked);
        QCOMPARE(vertices.size(), vertexCount);
        if (!picked)
            return;
        QCOMPARE(meshIndex, 0);
        // Every picked vertex lies on the front side (model z 0.5, the one
        // towards the viewer) within the click's reach.
        for (int v : vertices) {
            const QVector3D stage = surface.transformedVertex(0, v);
            QVERIFY(std::abs(stage.z() - 0.25) < 1e-6);
            if (mode == 1)
                QVERIFY(near(QPointF(stage.x(), stage.y()), onStage(0.5, -0.5), 1e-6));
        }
        if (mode == 3)
            QCOMPARE(groups.size(), 2);
    }

    void pickUvLayout()
    {
        Surface3D surface;
        giveMesh(surface, m_box);
        int meshIndex = -1;
        QVector<int> vertices;
        // The middle of the cross's centre square, a face of the box.
        QVERIFY(surface.pickUvLayout(QPointF(0.5, 0.62), &meshIndex, &vertices, nullptr, 0.01f));
        QCOMPARE(meshIndex, 0);
        QVERIFY(!vertices.isEmpty());
        vertices.clear();
        QVERIFY(!surface.pickUvLayout(QPointF(0.1, 0.1), &meshIndex, &vertices, nullptr, 0.01f));
    }

    // A wall with a small plate in front of the middle of its top edge: that
    // edge shows as two lines, the others as one each.
    void edgeHiddenMidwayGivesTwoLines()
    {
        gxl3d::Mesh *wall = MeshTest::meshOf(
            {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}}, {0, 1, 2, 0, 2, 3});
        wall->build_edges(false);
        gxl3d::Mesh *plate = MeshTest::meshOf(
            {{-0.1f, 0.4f, 0.2f}, {0.1f, 0.4f, 0.2f}, {0.1f, 0.6f, 0.2f}, {-0.1f, 0.6f, 0.2f}}, {0, 1, 2, 0, 2, 3});
        plate->build_edges(false);
        const Mesh3DFilePath entry = entryOf(QStringLiteral("Wall"), MeshTest::modelOf({wall, plate}));

        Surface3D surface;
        placeStraight(surface);
        giveMesh(surface, entry);
        const QVector<QLineF> lines = surface.projectedEdgeLines();
        // The wall's edge at model y 0.5.
        const double topY = onStage(0, 0.5).y();
        QVector<QLineF> top;
        for (const QLineF &line : lines) {
            if (std::abs(line.y1() - topY) < 1e-6 && std::abs(line.y2() - topY) < 1e-6)
                top.append(line);
        }
        QCOMPARE(top.size(), 2);
        std::sort(top.begin(), top.end(), [](const QLineF &a, const QLineF &b) {
            return std::min(a.x1(), a.x2()) < std::min(b.x1(), b.x2());
        });
        // Each piece reaches from a corner to the plate (model x -0.1 and
        // 0.1, samples 0.01 apart), not beyond.
        QVERIFY(std::abs(std::min(top[0].x1(), top[0].x2()) - onStage(-0.5, 0).x()) < 1e-6);
        const double leftEnd = (std::max(top[0].x1(), top[0].x2()) - Place.x()) / Scale;
        QVERIFY2(leftEnd > -0.125 && leftEnd < -0.1, qPrintable(QString::number(leftEnd)));
        const double rightStart = (std::min(top[1].x1(), top[1].x2()) - Place.x()) / Scale;
        QVERIFY2(rightStart > 0.1 && rightStart < 0.125, qPrintable(QString::number(rightStart)));
        // Wall: 3 whole edges and the 2 pieces; plate: 4 edges. No diagonal.
        QCOMPARE(lines.size(), 9);
    }

    void refinePick_data()
    {
        QTest::addColumn<QVector3D>("point");
        QTest::addColumn<int>("face");
        QTest::addColumn<float>("radius");
        QTest::addColumn<bool>("withGroups");
        QTest::addColumn<QVector<int>>("expected");
        QTest::addColumn<int>("groupCount");
        QTest::newRow("one corner") << QVector3D(0.9f, 0.1f, 0) << 0 << 0.2f << false << QVector<int>{1} << 0;
        QTest::newRow("two corners, visible edge")
            << QVector3D(0.5f, 0.0f, 0) << 0 << 0.6f << false << QVector<int>{0, 1} << 0;
        QTest::newRow("near the hidden diagonal: the group")
            << QVector3D(0.6f, 0.55f, 0) << 0 << 0.1f << true << QVector<int>{0, 1, 2, 3} << 2;
        QTest::newRow("three corners without groups: the face")
            << QVector3D(0.6f, 0.3f, 0) << 0 << 2.0f << false << QVector<int>{0, 1, 2} << 0;
        QTest::newRow("three corners: the group")
            << QVector3D(0.6f, 0.3f, 0) << 0 << 2.0f << true << QVector<int>{0, 1, 2, 3} << 2;
        QTest::newRow("near an edge line") << QVector3D(0.95f, 0.5f, 0) << 0 << 0.1f << false << QVector<int>{1, 2}
                                           << 0;
        QTest::newRow("near no corner nor edge")
            << QVector3D(0.7f, 0.3f, 0) << 0 << 0.1f << true << QVector<int>{0, 1, 2, 3} << 2;
    }

    void refinePick()
    {
        QFETCH(QVector3D, point);
        QFETCH(int, face);
        QFETCH(float, radius);
        QFETCH(bool, withGroups);
        QFETCH(QVector<int>, expected);
        QFETCH(int, groupCount);
        gxl3d::Mesh *square = flatSquare();
        // Owns the model and the mesh.
        const Mesh3D holder(MeshTest::modelOf({square}));
        gxl3d::RayHit hit;
        hit.found = true;
        hit.mesh = square;
        hit.point = gxl3d::vec4{point.x(), point.y(), point.z(), 1.0f};
        hit.face = uint64_t(face);
        int meshIndex = -7;
        QVector<int> vertices;
        QVector<QVector<int>> groups;
        QVERIFY(Surface3D::refinePick(hit, {square}, meshIndex, vertices, withGroups ? &groups : nullptr, radius));
        QCOMPARE(meshIndex, 0);
        QVector<int> sorted = vertices;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, expected);
        QCOMPARE(groups.size(), groupCount);
        for (const QVector<int> &group : groups)
            QCOMPARE(group.size(), 3);

        // A mesh not in the list still refines; nothing hit writes nothing.
        meshIndex = 3;
        vertices.clear();
        QVERIFY(Surface3D::refinePick(hit, {}, meshIndex, vertices, nullptr, radius));
        QCOMPARE(meshIndex, -1);
        hit.found = false;
        meshIndex = 3;
        vertices.clear();
        QVERIFY(!Surface3D::refinePick(hit, {square}, meshIndex, vertices, nullptr, radius));
        QCOMPARE(meshIndex, 3);
        QVERIFY(vertices.isEmpty());
    }

private:
    Mesh3DFilePath m_box;
};

KORVALITE_TEST_MAIN(TestSurface3D)
#include "tst_surface3d.moc"
