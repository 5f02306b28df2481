/*
 * Checks the ready-made meshes that a fresh Document lists in its Mesh3DFileModel. Each test
 * fetches a Mesh3D through the model's role, digs out the scene mesh with firstMesh and compares
 * counts, bounds and ray hits with known geometry. The list depends on a stored setting, which is
 * reset before each test.
 */
#include "document/document.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/raypicker.h"
#include "surface3d/mesh3d.h"
#include "surface3d/mesh3dfilepath.h"
#include "tests/support/testmain.h"

#include <QtCore/QSettings>

namespace {

// Gives null when the object has no child or its first child is not a mesh, so callers check the
// result before using it. The qualified call picks the Node version of get_child whatever the
// object's own class declares.
gxl3d::Mesh *firstMesh(const Mesh3D *mesh)
{
    gxl3d::Node *n = mesh->object()->gxl3d::Node::get_child(0);
    return n && n->is_type(gxl3d::TypeMesh) ? static_cast<gxl3d::Mesh *>(n) : nullptr;
}

} // namespace

class TestBuiltInMeshes : public QObject
{
    Q_OBJECT

private slots:
    // QSettings outlives a test, so the value sphereRow writes would otherwise still be there for
    // a test that runs after it.
    void init() { QSettings().remove(QStringLiteral("showBasicGeometries")); }

    // Role 357 on the "Box" row gives the Box's Mesh3D: a unit cube of 12
    // faces with its UV cross.
    void boxRow()
    {
        Document document;
        Mesh3DFileModel *files = document.mesh3DFiles();
        const QVariant value = files->data(files->index(0, 0), Mesh3DFileModel::Mesh3DRole);
        QCOMPARE(QByteArray(value.typeName()), QByteArray("QSharedDataPointer<Mesh3D>"));
        const QSharedDataPointer<Mesh3D> mesh = value.value<QSharedDataPointer<Mesh3D>>();
        // Comparing addresses, not contents, shows that the role hands out the entry's own shared
        // mesh and not a detached copy.
        QVERIFY(mesh.constData() == files->entry(0).mesh3D().constData());
        QVERIFY(files->entry(0).mesh2D());

        gxl3d::Mesh *box = firstMesh(mesh.constData());
        QVERIFY(box);
        // 12 triangles with 3 corners each make 36, so no corner is shared between faces and each
        // can carry its own UV.
        QCOMPARE(box->get_num_vertices(), 36u);
        QCOMPARE(box->get_num_faces(), 12u);
        QVERIFY(box->get_num_edges() > 0);
        const QPair<QVector4D, QVector4D> bounds = mesh.constData()->boundingBox();
        QCOMPARE(bounds.first.toVector3D(), QVector3D(-0.5f, -0.5f, -0.5f));
        QCOMPARE(bounds.second.toVector3D(), QVector3D(0.5f, 0.5f, 0.5f));
        // The cube's 12 outer edges are creases; the face diagonals are not.
        QCOMPARE(mesh.constData()->creaseEdges().size(), 12);

        QCOMPARE(box->get_vertex_uv(0, 0).x, 2.0f / 3.0f);
        QCOMPARE(box->get_vertex_uv(0, 0).y, 0.75f);
        QCOMPARE(box->get_vertex_uv(31, 0).x, 1.0f / 3.0f);
        QCOMPARE(box->get_vertex_uv(31, 0).y, 0.0f);
        // The UV twin lays the vertices at their UVs.
        gxl3d::Mesh *uv = files->entry(0).mesh2D().constData()->mesh(0);
        // Vertex 31 has UV (1/3, 0) above, so the same index must lie at x = 1/3, y = 0 here.
        QCOMPARE(uv->get_vertex_position(31).x, 1.0f / 3.0f);
        QCOMPARE(uv->get_vertex_position(31).y, 0.0f);

        // Its meshes draw through client arrays.
        QVERIFY(box->get_gl2_vertex_arrays());
    }

    void sphereRow()
    {
        // Set before the Document is built; the list then has a second row, the sphere.
        QSettings().setValue(QStringLiteral("showBasicGeometries"), true);
        Document document;
        Mesh3DFileModel *files = document.mesh3DFiles();
        QCOMPARE(files->rowCount(), 2);
        const QSharedDataPointer<Mesh3D> mesh =
            files->data(files->index(1, 0), Mesh3DFileModel::Mesh3DRole).value<QSharedDataPointer<Mesh3D>>();
        QVERIFY(mesh);
        gxl3d::Mesh *sphere = firstMesh(mesh.constData());
        QVERIFY(sphere);
        QVERIFY(sphere->get_num_faces() > 0);
        const QPair<QVector4D, QVector4D> bounds = mesh.constData()->boundingBox();
        QVERIFY(qAbs(bounds.second.z() - 0.5f) < 1e-5f);
        QVERIFY(qAbs(bounds.first.z() + 0.5f) < 1e-5f);
        // A ray down the z axis meets the sphere at radius 0.5.
        gxl3d::RayHit hit;
        QVERIFY(mesh.constData()->intersectRay(Vec3d(0, 0, 2), Vec3d(0, 0, -1), hit));
        // From z = 2 down to the surface at z = 0.5 is 1.5; a hit on the far side would give 2.5.
        QVERIFY(qAbs(hit.distance - 1.5f) < 1e-3f);
    }
};

KORVALITE_TEST_MAIN(TestBuiltInMeshes)
#include "tst_builtinmeshes.moc"
