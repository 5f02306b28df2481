/*
 * Shows two GLWidgets in turn and checks that they work through one engine renderer. Initialising
 * the first widget sets the static GLWidget::engineRenderer and registers one renderer plugin; the
 * second widget, given the first as its share widget, must leave both as they are. A mesh buffer
 * made in the first context is then looked up by its GL name from the second, which ties the
 * shared renderer to a shared context group.
 */
#include "editor/glwidget.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/plugins/plugin.h"
#include "engine3d/plugins/pluginmgr.h"
#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/rendereropengl.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include <GL/gl.h>

class TestGlWidget : public QObject
{
    Q_OBJECT

private slots:
    // The first widget initialised makes the engine's renderer with its
    // context current; the second finds it there and shares its buffers.
    void oneRendererMadeByTheFirstView()
    {
        // The pointer is static, so this holds only while no GLWidget has been initialised earlier
        // in the process.
        QCOMPARE(GLWidget::engineRenderer, nullptr);
        gxl3d::PluginMgr *plugins = gxl3d::PluginMgr::get_instance();
        const int before = plugins->get_num_plugins_of_kind(gxl3d::PluginRenderer);

        GLWidget first(QGLFormat::defaultFormat(), nullptr, nullptr);
        first.resize(64, 64);
        first.move(0, 0);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.updateGL();
        // The cast gives null both for a missing renderer and for one of another kind, so one
        // check covers both.
        auto *renderer = dynamic_cast<gxl3d::RendererOpenGL *>(GLWidget::engineRenderer);
        QVERIFY(renderer);
        QVERIFY(renderer->is_initialised());
        QCOMPARE(plugins->get_num_plugins_of_kind(gxl3d::PluginRenderer), before + 1);

        // a buffer made in the first context
        first.makeCurrent();
        gxl3d::Mesh *mesh = new gxl3d::Mesh;
        mesh->alloc_vertices(3);
        mesh->alloc_faces(1);
        mesh->set_face(0, 0, 1, 2);
        mesh->set_gl2_vertex_arrays(true);
        mesh->render_prepare(renderer);
        mesh->render_finish(renderer);
        const uint32_t buffer = mesh->get_mesh_data()->vertex_buffer;
        QVERIFY(buffer != 0);

        GLWidget second(QGLFormat::defaultFormat(), nullptr, &first);
        second.resize(64, 64);
        second.move(100, 0);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        second.updateGL();
        QCOMPARE(GLWidget::engineRenderer, static_cast<gxl3d::Renderer *>(renderer));
        QCOMPARE(plugins->get_num_plugins_of_kind(gxl3d::PluginRenderer), before + 1);

        // the second context sees it: one context group, one renderer
        second.makeCurrent();
        auto isBuffer = reinterpret_cast<PFNGLISBUFFERPROC>(gxl3d::load_gl_function("glIsBuffer"));
        QVERIFY(isBuffer);
        // glIsBuffer answers for the current context, so a name made in the first is known here
        // only if the two share objects.
        QVERIFY(isBuffer(buffer));
        TestArtifacts::saveScreen(QStringLiteral("editor-glwidget-two-views"));

        first.makeCurrent();
        QVERIFY(renderer->vertex_buffer_kill(mesh->get_mesh_data()));
        mesh->release(nullptr);
    }
};

KORVALITE_TEST_MAIN(TestGlWidget)
#include "tst_glwidget.moc"
