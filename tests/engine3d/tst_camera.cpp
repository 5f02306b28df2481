#include "engine3d/mesh/mesh.h"
#include "engine3d/resources/image.h"
#include "engine3d/resources/material.h"
#include "engine3d/resources/texture.h"
#include "engine3d/resources/texturemgr.h"
#include "engine3d/scene/camera.h"
#include "engine3d/scene/polyline.h"
#include "engine3d/scene/scenemgr.h"
#include "tests/engine3d/recordingrenderer.h"

#include "tests/support/testmain.h"

#include <memory>

using namespace gxl3d;

namespace {

// Nodes are given up through release, so a plain delete by unique_ptr is not wanted.
struct Releaser
{
    void operator()(Node *node) const { node->release(nullptr); }
};
using CameraPtr = std::unique_ptr<Camera, Releaser>;

// Compares all sixteen elements with an absolute tolerance of 1e-6, which allows for rounding when
// the two sides are computed along different paths.
bool sameMatrix(const float *a, const float *b)
{
    for (int i = 0; i < 16; ++i) {
        if (qAbs(a[i] - b[i]) > 1e-6f)
            return false;
    }
    return true;
}

// Records the viewports and the texture binds of a draw.
class ViewportRenderer : public RecordingRenderer
{
public:
    void set_viewport(int x, int y, int w, int h) override { viewports << QRect(x, y, w, h); }
    // Reports a viewport that no test sets itself, so that these four numbers turning up in the
    // recorded list can only be the saved viewport being put back.
    void get_viewport(int *x, int *y, int *w, int *h) override
    {
        *x = 1;
        *y = 2;
        *w = 640;
        *h = 480;
    }
    bool texture_bind(TextureData *, int unit) override
    {
        units << unit;
        return true;
    }
    void set_scissor_state(bool state) override { scissor << state; }
    QList<QRect> viewports;
    QList<int> units;
    QList<bool> scissor;
};

// A mesh that says when it is deleted.
struct TrackedMesh : Mesh
{
    // The flag belongs to the test and must outlive the mesh, because the destructor writes
    // through the pointer.
    explicit TrackedMesh(bool *flag)
        : deleted(flag)
    {
    }
    ~TrackedMesh() override { *deleted = true; }
    bool *deleted;
};

} // namespace

class TestCamera : public QObject
{
    Q_OBJECT

private slots:
    void newCameraProjection()
    {
        CameraPtr camera(new Camera);
        float expected[16];
        // The values a new camera starts with: 60 degrees, 16:9, near 1 and far 1000, in the
        // infinite form with an epsilon of 1e-5.
        mat4_perspective_inf(expected, 60.0f, 16.0f / 9.0f, 1.0f, 1000.0f, 1e-5f);
        QVERIFY(sameMatrix(camera->get_projection_matrix(), expected));
        // The tangent of 30 degrees, half of the default 60.
        QVERIFY(qAbs(camera->get_tan_half_fov() - 0.57735f) < 1e-5f);
        // Changing the angle alone must keep aspect, near and far, and the infinite form.
        camera->set_fov(90.0f);
        mat4_perspective_inf(expected, 90.0f, 16.0f / 9.0f, 1.0f, 1000.0f, 1e-5f);
        QVERIFY(sameMatrix(camera->get_projection_matrix(), expected));
        // With false as the first argument the matrix is the ordinary finite perspective.
        camera->set_perspective(false, 45.0f, 1.0f, 2.0f, 50.0f);
        mat4_perspective(expected, 45.0f, 1.0f, 2.0f, 50.0f);
        QVERIFY(sameMatrix(camera->get_projection_matrix(), expected));
    }

    // The view of the default camera: the eye at (0, 0, 10) looking down -z.
    void viewMatrix()
    {
        CameraPtr camera(new Camera);
        camera->set_position(vec4{0, 0, 10, 1});
        const float *view = camera->get_view_matrix();
        // Element 14 is the z translation of a column-major matrix: the view moves the world by
        // -10 to bring the eye to the origin.
        QCOMPARE(view[14], -10.0f);
        QCOMPARE(view[0], 1.0f);
        float direction[3];
        camera->get_view_direction(direction);
        QCOMPARE(direction[2], -1.0f);
        // Looking at a point on +x turns the view direction there.
        camera->look_at(vec4{0, 0, 0, 1}, vec4{5, 0, 0, 1}, vec4{0, 1, 0, 0}, true);
        camera->get_view_direction(direction);
        QVERIFY(qAbs(direction[0] - 1.0f) < 1e-5f);
        const float *inverse = camera->get_inverse_view_matrix();
        float product[16];
        // The inverse is read after look_at has changed the view, so an inverse left from the
        // first view would not give the identity here.
        mat4_multiply(product, camera->get_view_matrix(), inverse);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        QVERIFY(sameMatrix(product, identity));
    }

    void targetAtEyeKeepsOrientation()
    {
        CameraPtr camera(new Camera);
        camera->set_position(vec4{1, 2, 3, 1});
        camera->yaw(30.0f);
        const quat before = camera->get_orientation();
        // A target at the eye gives no direction to look in. The yaw of 30 degrees before it makes
        // the orientation distinct from a new camera's, so a reset would show.
        camera->set_target(vec4{1, 2, 3, 1});
        const quat after = camera->get_orientation();
        QCOMPARE(after.x, before.x);
        QCOMPARE(after.y, before.y);
        QCOMPARE(after.w, before.w);
    }

    void orbitPitchLimit_data()
    {
        QTest::addColumn<float>("a");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<bool>("turned");
        QTest::newRow("within") << 10.0f << 10.0f << true;
        // A step that would pass the limit stores the limit as the pitch, here 80 for 90, but
        // leaves the orientation as it was.
        QTest::newRow("past the maximum") << 90.0f << 80.0f << false;
        QTest::newRow("past the minimum") << -85.0f << -80.0f << false;
    }

    void orbitPitchLimit()
    {
        QFETCH(float, a);
        QFETCH(float, pitch);
        QFETCH(bool, turned);
        CameraPtr camera(new Camera);
        // Starts the orbit at pitch 0, so the angle given to orbit is also the pitch asked for.
        camera->begin_orbit(0.0f, 0.0f, 0.0f, 0.0f);
        const quat before = camera->get_orientation();
        camera->orbit(a, 0.0f, 1.0f);
        QCOMPARE(camera->get_orbit_pitch(), pitch);
        const quat after = camera->get_orientation();
        QCOMPARE(after.w != before.w, turned);
    }

    // Six vertices: each axis from the origin, red, green and blue.
    void tripodAxes()
    {
        RecordingRenderer renderer;
        aux::TripodVisualizerCamera tripod;
        QVERIFY(tripod.init(&renderer));
        Polyline *axes = tripod.get_polyline();
        QVERIFY(axes);
        QCOMPARE(axes->get_vertex_count(), uint64_t(6));
        const float expected[6][3] = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}};
        for (int i = 0; i < 6; ++i) {
            const vec4 c = axes->get_vertex_color(uint64_t(i));
            QCOMPARE(c.x, expected[i][0]);
            QCOMPARE(c.y, expected[i][1]);
            QCOMPARE(c.z, expected[i][2]);
            QCOMPARE(c.w, 1.0f);
        }
        // Even vertices are at the origin and odd ones at the tip of an axis, so the y axis runs
        // from vertex 2 to vertex 3.
        QCOMPARE(axes->get_vertex_position(3).y, 1.0f);
        QCOMPARE(axes->get_vertex_position(2).y, 0.0f);
        // Mode 0 draws separate lines, a pair of vertices for each axis.
        QCOMPARE(axes->get_data()->primitive_mode, 0);
        QCOMPARE(tripod.get_camera()->get_viewport().width, 100);
        // The null renderer reports no version: the GLSL 1.20 stages.
        QVERIFY(!tripod.is_glsl150());
        QVERIFY(renderer.sources.first().startsWith("#version 120"));
        QVERIFY(tripod.kill(&renderer));
        QVERIFY(!tripod.get_polyline());
    }

    void windowGivesCameraItsViewport()
    {
        CameraPtr camera(new Camera);
        Window window;
        window.set_camera(camera.get());
        window.set_viewport(5, 6, 70, 80);
        window.set_handle(3, 42);
        // Handles have indices 0 to 3; a write to 4 is dropped and a read of 4 gives 0.
        window.set_handle(4, 1); // no fifth handle
        QCOMPARE(window.get_handle(3), uint64_t(42));
        QCOMPARE(window.get_handle(4), uint64_t(0));
        // Without a renderer the call fails, yet the camera has the window's width by then.
        QVERIFY(!window.init_renderer(false));
        QCOMPARE(camera->get_viewport().width, 70);
        RecordingRenderer renderer;
        window.set_renderer(&renderer);
        QVERIFY(window.init_renderer(false));
    }

    // The quad draws through its own orthographic camera inside the given
    // viewport and gives the renderer its viewport back.
    void hudQuad()
    {
        ViewportRenderer renderer;
        HudTexturedQuad hud;
        // A call without a texture returns before the camera, program and quad are created; they
        // come with the first real draw.
        hud.render(&renderer, 0, 0, 10, 10, false, 0, 0); // no texture: nothing
        QVERIFY(!hud.get_camera());
        Texture *texture = TextureMgr::get_instance()->create_texture_2d(2, 2, Image::RGBA8);
        hud.render_texture(&renderer, texture, 10, 20, 100, 50, true, 2, 3);
        QVERIFY(hud.get_camera() && hud.get_program() && hud.get_quad());
        // Exactly two changes: the quad's own rectangle, then the one get_viewport reported before
        // the draw.
        QCOMPARE(renderer.viewports, QList<QRect>({QRect(10, 20, 100, 50), QRect(1, 2, 640, 480)}));
        QCOMPARE(renderer.units, QList<int>({0}));
        // Scissoring is switched on for the quad and off again, so later draws are not clipped to
        // it.
        QCOMPARE(renderer.scissor, QList<bool>({true, false}));
        QVERIFY(renderer.sources.last().contains("tex0"));
        hud.kill(&renderer);
        QVERIFY(!hud.get_camera());
        // Killing the quad leaves the texture alone, so the test gives it back to the manager.
        TextureMgr::get_instance()->kill_texture(nullptr, texture);
    }

    void sceneNames()
    {
        SceneMgr *manager = SceneMgr::get_instance();
        Scene *scene = manager->create_scene();
        // An unnamed scene is named after its id, for example scene_7 for id 7. Setting a null
        // name brings this default back.
        QCOMPARE(QByteArray(scene->get_name()), "scene_" + QByteArray::number(scene->get_id()));
        scene->set_name(nullptr);
        QCOMPARE(QByteArray(scene->get_name()), "scene_" + QByteArray::number(scene->get_id()));
        scene->set_name("stage");
        QCOMPARE(QByteArray(scene->get_name()), QByteArray("stage"));
        // The id is kept because the scene can't be asked for it once it is destroyed.
        const auto id = scene->get_id();
        QCOMPARE(manager->find_scene(id), scene);
        QVERIFY(manager->destroy_scene(nullptr, scene));
        QVERIFY(!manager->find_scene(id));
    }

    // A material in the tree goes through the material manager, a mesh is
    // released.
    void destroyingSceneKillsItsTree()
    {
        SceneMgr *manager = SceneMgr::get_instance();
        const int before = manager->get_num_scenes();
        Scene *scene = manager->create_scene();
        QCOMPARE(manager->get_num_scenes(), before + 1);
        bool meshDeleted = false;
        // The scene takes the mesh over: the test has no release for it and expects destroy_scene
        // to delete it.
        Mesh *mesh = new TrackedMesh(&meshDeleted);
        QVERIFY(scene->add_object(mesh));
        QVERIFY(!scene->add_object(nullptr));
        MaterialMgr *materials = MaterialMgr::get_instance();
        const int materialCount = materials->get_num_resources();
        Material *material = materials->create_material("scene material");
        QCOMPARE(materials->get_num_resources(), materialCount + 1);
        mesh->add_child(material);
        QCOMPARE(scene->find_object(mesh->get_id()), static_cast<Node *>(mesh));
        // A search without a start node does not reach the material, which is a child of the mesh;
        // starting at the mesh finds it.
        QVERIFY(!scene->find_object(material->get_id()));
        QCOMPARE(scene->find_object(material->get_id(), mesh), static_cast<Node *>(material));
        QVERIFY(manager->destroy_scene(nullptr, scene));
        // The material must leave its manager's list as well, or the manager would go on counting
        // a resource whose tree is gone.
        QCOMPARE(materials->get_num_resources(), materialCount);
        QVERIFY(meshDeleted);
        QCOMPARE(manager->get_num_scenes(), before);
        QVERIFY(!manager->destroy_scene(nullptr, scene));
    }
};

KORVALITE_TEST_MAIN(TestCamera)
#include "tst_camera.moc"
