/*
 * Checks which mesh a ray hits, at what distance, and how a point is projected into a viewport.
 * The picking slots build a model from single triangles, send the ray of downRay through it and
 * read the RayHit that pick fills. That ray starts at z 10 with a unit direction along -z, so a
 * triangle at depth z is hit at distance 10 - z. RayHit carries input too: stop_at_first is set
 * before the call.
 */
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/raypicker.h"
#include "tests/support/testmain.h"

#include <memory>

using namespace gxl3d;

namespace {

struct NodeDeleter
{
    void operator()(Node *n) const { n->release(nullptr); }
};
using ModelPtr = std::unique_ptr<Model, NodeDeleter>;

// A triangle facing +z at the given depth, covering (-1..1, -1..1) around (cx, cy).
Mesh *triangleAt(float z, float cx = 0.0f, float cy = 0.0f)
{
    // The mesh is returned as a plain pointer; the tests hang it into a model or under another
    // mesh and do not release it on their own.
    auto *m = new Mesh;
    m->alloc_vertices(3);
    m->get_mesh_data()->set_position(0, vec3{cx - 1.0f, cy - 1.0f, z});
    m->get_mesh_data()->set_position(1, vec3{cx + 1.0f, cy - 1.0f, z});
    m->get_mesh_data()->set_position(2, vec3{cx, cy + 1.0f, z});
    m->alloc_faces(1);
    // Seen from +z the corners run counter-clockwise, and (p1 - p0) x (p2 - p0) = (0, 0, 4) points
    // towards the ray's origin.
    m->set_face(0, 0, 1, 2);
    // The bounds are updated only once the vertices have their positions.
    m->update_bounding_box();
    m->update_bounding_sphere();
    return m;
}

// A ray from (0, 0, 10) looking down -z.
Ray downRay()
{
    Ray ray;
    ray.origin = vec4{0.0f, 0.0f, 10.0f, 1.0f};
    ray.direction = vec4{0.0f, 0.0f, -1.0f, 0.0f};
    return ray;
}

} // namespace

class TestRayPicker : public QObject
{
    Q_OBJECT

private slots:
    void nearestOfTwoMeshes_data()
    {
        QTest::addColumn<bool>("nearFirst");
        QTest::newRow("near mesh first") << true;
        QTest::newRow("near mesh second") << false;
    }

    // Meshes hit at t 5 and t 2 give 2 and the nearer mesh in either order.
    void nearestOfTwoMeshes()
    {
        QFETCH(bool, nearFirst);
        ModelPtr model(new Model);
        Mesh *far = triangleAt(5.0f);
        Mesh *near = triangleAt(8.0f);
        // Both orders are run because a picker that kept the first or the last hit would pass one
        // of them.
        model->add_child(nearFirst ? near : far);
        model->add_child(nearFirst ? far : near);

        RayPicker picker;
        RayHit hit;
        QVERIFY(picker.pick(downRay(), model.get(), hit));
        QCOMPARE(hit.distance, 2.0f);
        QVERIFY(hit.mesh == near);
        QCOMPARE(hit.face, uint64_t(0));
        QCOMPARE(hit.point.z, 8.0f);
        // The picker leaves the element kind to the selection code.
        QCOMPARE(hit.kind, 0);
    }

    void stopAtFirstTakesTreeOrder()
    {
        ModelPtr model(new Model);
        Mesh *far = triangleAt(5.0f);
        model->add_child(far);
        // This triangle is nearer, at distance 2, but comes second in the tree. With stop_at_first
        // the walk ends at the first hit, so the result need not be the nearest.
        model->add_child(triangleAt(8.0f));
        RayHit hit;
        hit.stop_at_first = true;
        QVERIFY(RayPicker().pick(downRay(), model.get(), hit));
        QVERIFY(hit.mesh == far);
        QCOMPARE(hit.distance, 5.0f);
    }

    void behindOrAtOriginIsNoHit_data()
    {
        QTest::addColumn<float>("depth");
        QTest::newRow("behind the origin (t -2)") << 12.0f;
        // A hit needs a distance above 0, so a triangle through the origin itself does not count.
        QTest::newRow("at the origin (t 0)") << 10.0f;
    }

    void behindOrAtOriginIsNoHit()
    {
        QFETCH(float, depth);
        ModelPtr model(new Model);
        model->add_child(triangleAt(depth));
        RayHit hit;
        QVERIFY(!RayPicker().pick(downRay(), model.get(), hit));
        QVERIFY(!hit.found);
        // After a miss the distance is still FLT_MAX, the value that lets a first hit of any
        // smaller distance win.
        QCOMPARE(hit.distance, FLT_MAX);
    }

    // A mesh ends the walk: a mesh below it is never tested.
    void meshUnderMeshIsNotTested()
    {
        ModelPtr model(new Model);
        // Centred on (50, 50), far off the ray, so the outer mesh can't be hit and a hit could
        // only come from the inner one.
        Mesh *outer = triangleAt(0.0f, 50.0f, 50.0f);
        Mesh *inner = triangleAt(0.0f);
        outer->add_child(inner);
        model->add_child(outer);
        RayHit hit;
        QVERIFY(!RayPicker().pick(downRay(), model.get(), hit));
        // The same mesh on its own is hit.
        RayHit direct;
        // pick_mesh tests the given mesh directly and does not depend on its place in the tree.
        QVERIFY(RayPicker().pick_mesh(downRay(), inner, direct));
        QCOMPARE(direct.distance, 10.0f);
    }

    // Inside the bounding sphere but beside the triangle: nothing changes.
    void missInsideSphereLeavesPoint()
    {
        ModelPtr model(new Model);
        model->add_child(triangleAt(0.0f));
        Ray ray = downRay();
        // At y 0.9 the triangle is only 0.05 wide on either side of x 0, so a ray at x 0.9 passes
        // beside it.
        ray.origin.x = 0.9f;
        ray.origin.y = 0.9f;
        RayHit hit;
        hit.point = vec4{7.0f, 7.0f, 7.0f, 1.0f};
        QVERIFY(!RayPicker().pick(ray, model.get(), hit));
        QCOMPARE(hit.point.x, 7.0f);
        QCOMPARE(hit.point.z, 7.0f);
    }

    // The mesh's world matrix moves its triangles.
    void worldMatrixApplies()
    {
        ModelPtr model(new Model);
        Mesh *mesh = triangleAt(0.0f);
        // The vertices stay at local z 0 and the position lifts them to world z 4, hence 10 - 4 =
        // 6. The test makes no separate call to refresh the matrix before picking.
        mesh->set_position(0.0f, 0.0f, 4.0f);
        model->add_child(mesh);
        RayHit hit;
        QVERIFY(RayPicker().pick(downRay(), model.get(), hit));
        QCOMPARE(hit.distance, 6.0f);
    }

    void projectIntoViewport()
    {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const int32_t viewport[4] = {10, 20, 200, 100};
        // With identity matrices the point is already in the range -1 to 1. Each axis is mapped by
        // (value + 1) / 2, then scaled by the viewport size and shifted by its origin: x = 0.75 *
        // 200 + 10 = 160 and y = 0.25 * 100 + 20 = 45, so y is not flipped. Depth 0 becomes 0.5.
        const vec3 p = RayPicker::project(identity, identity, viewport, identity, vec4{0.5f, -0.5f, 0.0f, 1.0f});
        QCOMPARE(p.x, 1.5f * 200.0f * 0.5f + 10.0f);
        QCOMPARE(p.y, 0.5f * 100.0f * 0.5f + 20.0f);
        QCOMPARE(p.z, 0.5f);
    }
};

KORVALITE_TEST_MAIN(TestRayPicker)
#include "tst_raypicker.moc"
