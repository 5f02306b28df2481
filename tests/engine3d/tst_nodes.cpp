/*
 * Checks the scene graph: ownership by reference count, parent links, transforms, bounds,
 * materials, lookups and grid drawing. The lifetime tests build small trees of counting nodes on
 * the heap, release or remove parts, and compare one shared counter with the number of nodes that
 * should remain. The counter is zeroed before each test, so a test must free what it allocates
 * before its final count. Matrix and bounds tests compare results with values worked out by hand,
 * while drawing tests read counts kept by the nodes themselves or by a recording renderer.
 */
#include "engine3d/core/math.h"
#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/resources/material.h"
#include "engine3d/scene/node.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/tripod.h"
#include "tests/engine3d/recordingrenderer.h"

#include "tests/support/testmain.h"

#include <cfloat>
#include <cmath>
#include <string>

using namespace gxl3d;

namespace {

// Counts the nodes alive and what was drawn.
int liveNodes = 0;

// Makes deletion visible through liveNodes and drawing visible through its own counters. The
// overrides ignore their argument, which lets the tests render a tree with a null renderer.
class CountedObject : public Object
{
public:
    CountedObject() { ++liveNodes; }
    ~CountedObject() override { --liveNodes; }

    void render_object(Renderer *) override { ++renders; }
    void render_object_normals(Renderer *) override { ++normalRenders; }

    int renders = 0;
    int normalRenders = 0;
};

// Compares component by component with an absolute tolerance. A tolerance of 0 asks for equal
// values, since a difference must exceed it to fail.
bool near(const float *a, const float *b, int n, float tolerance = 1e-5f)
{
    for (int i = 0; i < n; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs the private slots as tests, except init() and those ending in _data, which supply
// the rows for the slot of the same name. Q_OBJECT in a .cpp file is why the .moc file is included
// at the end.
class Testnodes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void typeIds_data();
    void typeIds();
    void namesAndIds();
    void releaseFreesTheSubtree();
    void survivingChildLosesItsParent();
    void releaseWithCountTwo();
    void removeGrandchild();
    void disabledNodeHidesItsSubtree();
    void tripod();
    void tripodInstalledMatrix();
    void worldMatrixWalksTheParents();
    void boundingSpheres_data();
    void boundingSpheres();
    void boundingBoxWithoutChildrenStaysReset();
    void applyTransform();
    void materials();
    void findChild();
    void grid();
};

// Qt Test calls this before each test function and each data row, so counts left by one test do
// not reach the next.
void Testnodes::init()
{
    liveNodes = 0;
}

// A row lists the ids the type must answer to, base types included. Its own id must come last,
// because typeIds() compares get_type_id() with the last entry.
void Testnodes::typeIds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("types");
    QTest::newRow("node") << 0 << QList<int>{0};
    QTest::newRow("object") << 1 << QList<int>{0, 5};
    QTest::newRow("model") << 2 << QList<int>{0, 5, 17};
    QTest::newRow("material") << 3 << QList<int>{0, 1, 4};
    QTest::newRow("gpu program") << 4 << QList<int>{0, 1, 2};
}

void Testnodes::typeIds()
{
    QFETCH(int, kind);
    QFETCH(QList<int>, types);
    Node *node = nullptr;
    switch (kind) {
    case 0: node = new Node; break;
    case 1: node = new Object; break;
    case 2: node = new Model; break;
    case 3: node = new Material; break;
    default: node = new GpuProgram; break;
    }
    QCOMPARE(node->get_type_id(), types.last());
    // Testing ids outside the list as well catches a type that claims too much: a model must say
    // yes to 0, 5 and 17 and no to the other 29.
    for (int id = 0; id < 32; ++id)
        QCOMPARE(node->is_type(id), types.contains(id));
    node->release(nullptr);
}

void Testnodes::namesAndIds()
{
    Node a;
    Object b;
    QVERIFY(a.get_id() != b.get_id());
    QCOMPARE(QString::fromUtf8(b.get_name()), QStringLiteral("node_%1").arg(b.get_id()));
    a.set_name("floor");
    // A null name is ignored, so the earlier name stays.
    a.set_name(nullptr);
    QCOMPARE(QString::fromUtf8(a.get_name()), QStringLiteral("floor"));
}

void Testnodes::releaseFreesTheSubtree()
{
    auto *root = new CountedObject;
    auto *child = new CountedObject;
    auto *grandchild = new CountedObject;
    root->add_child(child);
    child->add_child(grandchild);
    // A new node starts at count 0, and add_child() takes one reference. Releasing a root that
    // nobody references therefore still deletes it and returns 0, not -1.
    QCOMPARE(root->get_ref_count(), 0);
    QCOMPARE(child->get_ref_count(), 1);
    QCOMPARE(grandchild->get_parent(), child);
    QCOMPARE(liveNodes, 3);
    QCOMPARE(root->release(nullptr), 0);
    QCOMPARE(liveNodes, 0);
}

void Testnodes::survivingChildLosesItsParent()
{
    auto *root = new CountedObject;
    auto *child = new CountedObject;
    auto *grandchild = new CountedObject;
    root->add_child(child);
    child->add_child(grandchild);
    child->add_ref(); // someone else keeps the child
    // The child goes from two references to one and survives, but the release has also run through
    // it: its own child is dropped and freed, which leaves one live node.
    root->release(nullptr);
    QCOMPARE(liveNodes, 1);
    QCOMPARE(child->get_ref_count(), 1);
    QCOMPARE(child->get_num_children(), 0);
    // The deleted root is not reachable from the survivor: its parent link
    // is cleared and its world matrix is its own frame.
    QCOMPARE(child->get_parent(), nullptr);
    // The position is set after the root is gone. With a stale parent link, the matrix computation
    // would walk into freed memory.
    child->set_position(1, 2, 3);
    const mat4 world = child->compute_world_matrix();
    QCOMPARE(world.m[12], 1.0f);
    QCOMPARE(world.m[14], 3.0f);
    QCOMPARE(child->release(nullptr), 0);
    QCOMPARE(liveNodes, 0);
}

void Testnodes::releaseWithCountTwo()
{
    auto *node = new CountedObject;
    node->add_child(new CountedObject);
    node->add_ref();
    node->add_ref();
    // The count falls from 2 to 1, so the node lives on, yet its child is freed already. A release
    // drops the children even when it does not delete the node.
    QCOMPARE(node->release(nullptr), 1);
    QCOMPARE(liveNodes, 1);
    QCOMPARE(node->get_num_children(), 0);
    QCOMPARE(node->release(nullptr), 0);
    QCOMPARE(liveNodes, 0);
}

void Testnodes::removeGrandchild()
{
    auto *root = new CountedObject;
    auto *child = new CountedObject;
    auto *grandchild = new CountedObject;
    root->add_child(child);
    child->add_child(grandchild);
    // This second reference keeps the grandchild alive once its parent lets go, so it can still be
    // inspected below.
    grandchild->add_ref();
    // The search goes below the direct children. The result matches the references left on the
    // removed node: 1 here, 0 for the child further down, which is thereby deleted, and -1 when
    // nothing was found or null was passed.
    QCOMPARE(root->remove_child(grandchild), 1);
    QCOMPARE(child->get_num_children(), 0);
    QCOMPARE(grandchild->get_parent(), nullptr);
    QCOMPARE(root->remove_child(grandchild), -1);
    QCOMPARE(root->remove_child(nullptr), -1);
    QCOMPARE(root->remove_child(child), 0);
    QCOMPARE(liveNodes, 2);
    grandchild->release(nullptr);
    root->release(nullptr);
    QCOMPARE(liveNodes, 0);
}

void Testnodes::disabledNodeHidesItsSubtree()
{
    auto *root = new CountedObject;
    auto *middle = new CountedObject;
    auto *leaf = new CountedObject;
    root->add_child(middle);
    middle->add_child(leaf);
    root->render(nullptr);
    root->render_normals(nullptr);
    QCOMPARE(leaf->renders, 1);
    QCOMPARE(leaf->normalRenders, 1);
    // Without a root argument only this node's own flag changes. The leaf stays enabled but is not
    // reached, because rendering stops at the disabled node.
    middle->set_enabled(false);
    root->render(nullptr);
    root->render_normals(nullptr);
    QCOMPARE(root->renders, 2);
    QCOMPARE(middle->renders, 1);
    QCOMPARE(leaf->renders, 1); // enabled, but below a disabled node
    QCOMPARE(leaf->normalRenders, 1);
    QVERIFY(leaf->is_enabled());
    // With a root, the whole subtree changes.
    middle->set_enabled(true, middle);
    root->set_enabled(false, root);
    QVERIFY(!leaf->is_enabled());
    root->release(nullptr);
}

void Testnodes::tripod()
{
    Tripod tripod;
    const mat4 identity;
    QVERIFY(near(tripod.get_matrix()->ptr(), identity.ptr(), 16, 0));
    tripod.set_position(1, 2, 3, 1);
    tripod.set_euler_angles(0, 90, 0);
    tripod.set_scale(2, 2, 2);
    vec4 p{1, 0, 0, 1};
    vec4 out;
    mat4_transform_vec4(out.ptr(), tripod.get_matrix()->ptr(), p.ptr());
    // Scale comes first, then rotation, then translation: (1,0,0) grows to (2,0,0), turns about y
    // to (0,0,-2), and moves by (1,2,3) to (1,2,1).
    const float expected[4] = {1, 2, 1, 1};
    QVERIFY(near(out.ptr(), expected, 4));

    // Euler angles set after a quaternion win at the next rebuild; a
    // quaternion set after Euler angles wins.
    quat q;
    quat_from_euler(q.ptr(), 0, 0, 90);
    tripod.set_orientation(q);
    mat4_transform_vec4(out.ptr(), tripod.get_matrix()->ptr(), p.ptr());
    // The same point turned about z instead: (2,0,0) becomes (0,2,0), then moves to (1,4,3).
    const float byQuaternion[4] = {1, 4, 3, 1};
    QVERIFY(near(out.ptr(), byQuaternion, 4));
    // These angles equal the ones set earlier. A setter that skipped unchanged values would leave
    // the quaternion in force and fail here.
    tripod.set_euler_angles(0, 90, 0);
    mat4_transform_vec4(out.ptr(), tripod.get_matrix()->ptr(), p.ptr());
    QVERIFY(near(out.ptr(), expected, 4));
}

void Testnodes::tripodInstalledMatrix()
{
    Tripod tripod;
    mat4 installed;
    mat4_make_translation(installed.ptr(), 9, 8, 7);
    tripod.set_matrix(installed);
    QVERIFY(near(tripod.get_matrix()->ptr(), installed.ptr(), 16, 0));
    // An installed matrix lasts until the next setter. The rebuild starts from the tripod's own
    // position, angles and scale, which set_matrix() left alone, so the translation of 9 is gone
    // and only the scale of 3 shows.
    tripod.set_scale(3, 3, 3);
    QCOMPARE(tripod.get_matrix()->m[12], 0.0f);
    QCOMPARE(tripod.get_matrix()->m[0], 3.0f);
}

void Testnodes::worldMatrixWalksTheParents()
{
    auto *a = new Object;
    auto *b = new Object;
    auto *self = new Object;
    a->add_child(b);
    b->add_child(self);
    a->set_position(10, 0, 0);
    a->set_euler_angles(0, 0, 90);
    b->set_scale(2, 2, 2);
    self->set_position(1, 0, 0);

    mat4 ab, expected;
    // Parents multiply from the left: world = a * b * self. Swapping the operands would apply the
    // parent's frame before the child's.
    mat4_multiply(ab.ptr(), a->get_local_matrix().ptr(), b->get_local_matrix().ptr());
    mat4_multiply(expected.ptr(), ab.ptr(), self->get_local_matrix().ptr());
    const mat4 world = self->compute_world_matrix();
    QVERIFY(near(world.ptr(), expected.ptr(), 16));
    // The origin of self: (1,0,0) scaled to (2,0,0), turned to (0,2,0), moved.
    const float expectedOrigin[3] = {10, 2, 0};
    QVERIFY(near(world.m + 12, expectedOrigin, 3));

    // Moving the root shows at the next call without any invalidation.
    a->set_position(0, 5, 0);
    const mat4 moved = self->compute_world_matrix();
    // The root keeps its quarter turn, so self's origin is still turned to (0,2,0) and now moves
    // by (0,5,0).
    const float movedOrigin[3] = {0, 7, 0};
    QVERIFY(near(moved.m + 12, movedOrigin, 3));
    const vec4 position = self->compute_world_position();
    // The own position (1,0,0) counts twice: the local matrix takes it to (2,0,0), the scale to
    // (4,0,0), the turn to (0,4,0) and the move to (0,9,0).
    const float worldPosition[3] = {0, 9, 0}; // the world matrix applied to the own position
    QVERIFY(near(position.ptr(), worldPosition, 3));
    a->release(nullptr);
}

void Testnodes::boundingSpheres_data()
{
    QTest::addColumn<QVector<float>>("spheres"); // x, y, z, r per child
    QTest::addColumn<QVector<float>>("merged");
    // The centres are 4 apart with radii of 1, so the merged sphere spans -1 to 5 along x: radius
    // (4 + 1 + 1) / 2 = 3, centre 2.
    QTest::newRow("disjoint") << QVector<float>{0, 0, 0, 1, 4, 0, 0, 1} << QVector<float>{2, 0, 0, 3};
    QTest::newRow("second inside first") << QVector<float>{0, 0, 0, 5, 1, 0, 0, 1} << QVector<float>{0, 0, 0, 5};
    QTest::newRow("first inside second") << QVector<float>{1, 0, 0, 1, 0, 0, 0, 5} << QVector<float>{0, 0, 0, 5};
    // Coinciding centres are the edge case: a merge that divided by their distance would divide by
    // zero.
    QTest::newRow("equal") << QVector<float>{1, 1, 1, 2, 1, 1, 1, 2} << QVector<float>{1, 1, 1, 2};
    // Merging goes child by child: the first two give centre y = 2 and radius 3, spanning -1 to 5.
    // The third extends that to -5 to 5, hence centre 0 and radius 5.
    QTest::newRow("three along y") << QVector<float>{0, 0, 0, 1, 0, 4, 0, 1, 0, -4, 0, 1}
                                   << QVector<float>{0, 0, 0, 5};
}

void Testnodes::boundingSpheres()
{
    QFETCH(QVector<float>, spheres);
    QFETCH(QVector<float>, merged);
    auto *parent = new Object;
    for (int i = 0; i < spheres.size(); i += 4) {
        auto *child = new Object;
        child->set_bounding_sphere({spheres[i], spheres[i + 1], spheres[i + 2], 1}, spheres[i + 3]);
        parent->add_child(child);
    }
    parent->add_child(new Node); // not an object: skipped
    QVERIFY(parent->update_bounding_sphere());
    QVERIFY(near(parent->get_bounding_sphere_center().ptr(), merged.constData(), 3));
    QCOMPARE(parent->get_bounding_sphere_radius(), merged[3]);
    parent->release(nullptr);
}

void Testnodes::boundingBoxWithoutChildrenStaysReset()
{
    Object object;
    object.set_bbox({0, 0, 0, 1}, {1, 1, 1, 1});
    object.set_bounding_sphere({1, 2, 3, 1}, 4);
    // Both updates succeed without children but differ in effect: the box is reset to its inverted
    // empty state, with min above max, while the sphere keeps the radius set before.
    QVERIFY(object.update_bounding_box());
    QVERIFY(object.update_bounding_sphere());
    QCOMPARE(object.get_bbox_min().x, FLT_MAX);
    QCOMPARE(object.get_bbox_max().z, -FLT_MAX);
    QCOMPARE(object.get_bounding_sphere_radius(), 4.0f);

    auto *parent = new Object;
    auto *a = new Object;
    auto *b = new Object;
    a->set_bbox({-1, 0, 2, 1}, {0, 1, 3, 1});
    b->set_bbox({0, -5, 0, 1}, {4, 0, 1, 1});
    b->set_position(100, 100, 100); // frames are not applied
    parent->add_child(a);
    parent->add_child(b);
    // The children reset their own boxes first (they have no object children).
    QVERIFY(parent->update_bounding_box());
    // Merging the boxes as they were set would have given -1 here.
    QCOMPARE(parent->get_bbox_min().x, FLT_MAX);
    parent->release(nullptr);
}

void Testnodes::applyTransform()
{
    RecordingRenderer renderer;
    Object object;
    object.set_position(1, 2, 3);
    object.apply_transform(&renderer, nullptr, false);
    QCOMPARE(renderer.viewMatrixReads, 0);
    QCOMPARE(renderer.matrixLoads, 0);
    // A null renderer must be tolerated even when the transform is asked for.
    object.apply_transform(nullptr, nullptr, true);

    mat4_make_translation(renderer.view, 0, 0, -10);
    object.apply_transform(&renderer, nullptr, true);
    QCOMPARE(renderer.matrixLoads, 1);
    // The object's translation and the view's add up, so z is 3 - 10 = -7.
    const float modelView[3] = {1, 2, -7};
    QVERIFY(near(renderer.loadedModelView + 12, modelView, 3));
}

void Testnodes::materials()
{
    auto *object = new Object;
    auto *child = new Object;
    object->add_child(child);
    auto *material = new Material;
    material->set_name(std::string(127, 'm').append("A").c_str());
    QVERIFY(!object->add_material(nullptr));
    // Passing a root adds the material to the child too, one reference each. The repeated add in
    // the next step succeeds but adds neither an entry nor a reference, so the count stays at 2.
    QVERIFY(object->add_material(material, object));
    QVERIFY(object->add_material(material));
    QCOMPARE(object->get_num_materials(), 1);
    QCOMPARE(child->get_num_materials(), 1);
    QCOMPARE(material->get_ref_count(), 2);
    // The name search compares the first 127 characters.
    QCOMPARE(object->find_material_by_name(std::string(127, 'm').append("B").c_str()), material);
    // A shorter name must not match as a prefix.
    QCOMPARE(object->find_material_by_name(std::string(126, 'm').c_str()), nullptr);
    QCOMPARE(object->find_material_by_name(nullptr), nullptr);
    QCOMPARE(object->find_material_by_id(material->get_id()), material);
    // Without a root only the object's own entry goes, and the count falls from 2 to 1. The second
    // removal finds nothing and leaves the count alone.
    QVERIFY(object->remove_material(material));
    QVERIFY(!object->remove_material(material));
    QCOMPARE(material->get_ref_count(), 1);
    // Releasing the tree releases the child's reference through its kill.
    object->release(nullptr);
}

void Testnodes::findChild()
{
    auto *root = new Object;
    auto *a = new Object;
    auto *b = new Object;
    auto *deep = new Object;
    a->set_name("a");
    b->set_name("b");
    deep->set_name("b");
    root->add_child(a);
    a->add_child(deep);
    root->add_child(b);
    // Without a root argument only direct children are searched. A search of the whole subtree in
    // child order would meet the node of the same name under a first.
    QCOMPARE(root->find_child_by_name("b"), b);
    QCOMPARE(root->find_child_by_name("missing", root), nullptr);
    QCOMPARE(a->find_child_by_name("b"), deep);
    QCOMPARE(root->find_child_by_id(deep->get_id()), nullptr);
    QCOMPARE(root->find_child_by_id(deep->get_id(), root), deep);
    root->release(nullptr);
}

void Testnodes::grid()
{
    RecordingRenderer renderer;
    Object object;
    object.render_object(&renderer);
    // Grid and axes are off by default, so drawing a plain object emits no lines.
    QCOMPARE(renderer.lines, 0);
    object.set_show_grid(true);
    object.set_grid_params(4, 2, true, true, 8, 4);
    object.render_object(&renderer);
    QCOMPARE(renderer.lines, 5 + 3 + 6);
    object.set_show_axes(true);
    // The recorder adds up lines over calls. Without this reset the second draw would end at 14 +
    // 17 = 31 instead of 17.
    renderer.lines = 0;
    object.render_object(&renderer);
    QCOMPARE(renderer.lines, 14 + 3);
}

KORVALITE_TEST_MAIN(Testnodes)
#include "tst_nodes.moc"
