// The OpenGL renderer's GPU programs on a real context: compiling stages,
// rebuilding after a stage changes, activation and uniforms.
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/rendereropengl.h"
#include "engine3d/renderer/rendertarget.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <cstring>
#include <memory>

using namespace gxl3d;

namespace {

// Lets a unique_ptr own an engine node: destruction goes through release, with a null argument,
// rather than a plain delete.
struct NodeDeleter
{
    void operator()(Node *n) const { n->release(nullptr); }
};
// Gives back the reference that initTestCase takes with add_ref, so the pointer must hold a
// renderer on which add_ref was called.
struct PluginDeleter
{
    void operator()(RendererOpenGL *r) const { r->release(); }
};

// Must match the glClearColor in init: a pixel the triangle misses is compared with this value.
const QRgb kBackground = qRgba(0, 0, 255, 255);

// Passes positions through without a matrix, so mesh coordinates are clip-space coordinates and
// the tests can work out which pixels are covered.
const char kVertex[] =
    "#version 130\n"
    "in vec4 gxl3d_Position;\n"
    "void main() { gl_Position = gxl3d_Position; }\n";
// The output is the uniform itself, so reading one pixel back shows whether tint reached the
// program.
const char kFragment[] =
    "#version 130\n"
    "uniform vec4 tint;\n"
    "out vec4 fragment;\n"
    "void main() { fragment = tint; }\n";
// Has no uniform: a green pixel can come only from this stage, not from a value left in tint.
const char kGreenFragment[] =
    "#version 130\n"
    "out vec4 fragment;\n"
    "void main() { fragment = vec4(0.0, 1.0, 0.0, 1.0); }\n";
// Enough errors for a log far longer than eight characters.
const char kBroken[] = "#version 130\nvoid main() { gl_Position = nonsense + 1; }\n";

// Passes the length without the terminating zero, so text must be a zero-terminated string and not
// null.
bool load(RendererOpenGL *r, GpuProgramData *d, int stage, const char *text)
{
    return r->gpu_program_load_shader_from_memory(d, stage, text, std::strlen(text));
}

} // namespace

// One context and one renderer serve all the tests. Each test fills its own GpuProgramData and
// kills it at the end, so that no GL program is carried into the next one.
class TestGlPrograms : public QObject
{
    Q_OBJECT

private:
    // Declared before the renderer, so if cleanup has not run, reverse destruction order still
    // drops the renderer before the context.
    std::unique_ptr<GlFixture> m_gl;
    std::unique_ptr<RendererOpenGL, PluginDeleter> m_renderer;

    // A triangle over the middle of clip space through the vertex-array path.
    void drawTriangle()
    {
        std::unique_ptr<Mesh, NodeDeleter> mesh(new Mesh);
        mesh->alloc_vertices(3);
        MeshData *d = mesh->get_mesh_data();
        d->set_position(0, vec3{-0.8f, -0.8f, 0.0f});
        d->set_position(1, vec3{0.8f, -0.8f, 0.0f});
        d->set_position(2, vec3{0.0f, 0.8f, 0.0f});
        mesh->alloc_faces(1);
        mesh->set_face(0, 0, 1, 2);
        mesh->render_geometry(m_renderer.get());
        // The mesh's deleter passes null instead of the renderer, so the buffers are dropped here,
        // with the renderer at hand and the mesh still alive.
        m_renderer->vertex_buffer_kill(d);
    }

private slots:
    void initTestCase()
    {
        m_gl = std::make_unique<GlFixture>(QSize(64, 64));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
        m_renderer.reset(new RendererOpenGL);
        // Taken before anything can fail in init, so the release in PluginDeleter is matched even
        // when the next check ends the setup.
        m_renderer->add_ref();
        QVERIFY(m_renderer->init());
    }

    void cleanupTestCase()
    {
        // The renderer goes first, while the context that holds its GL objects still exists.
        m_renderer.reset();
        m_gl.reset();
    }

    // Qt Test runs this before each test function and each data row, so every one starts on a blue
    // framebuffer with the fixture's context current.
    void init()
    {
        m_gl->makeCurrent();
        m_gl->bindFramebuffer();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // glGetError hands out one recorded flag per call, so it is called until nothing is left.
        // Otherwise an error from an earlier test would fail this one.
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    // A program built through the renderer binds the engine's attribute
    // names on activation, links, and draws with the uniform set by name.
    void programDrawsWithItsUniform()
    {
        GpuProgramData d;
        QVERIFY(load(m_renderer.get(), &d, StageVertex, kVertex));
        QVERIFY(load(m_renderer.get(), &d, StagePixel, kFragment));
        QVERIFY(d.program != 0);
        QCOMPARE(d.renderer_id, int32_t(m_renderer->get_id()));
        QVERIFY(d.shaders[0] && d.shaders[1]);
        // Raised by hand, so that the check after activation can tell that activation handled the
        // flag and cleared it.
        d.locations_changed = true;
        // No link is requested before this point: d.linked turning true shows that activation
        // links a program that needs it.
        QVERIFY(m_renderer->gpu_program_activate(&d));
        QVERIFY(d.linked);
        QVERIFY(!d.locations_changed);
        QCOMPARE(m_renderer->gpu_program_get_active_program(), &d);
        QCOMPARE(m_renderer->gpu_program_get_vertex_attrib_location(&d, "gxl3d_Position"), 0);
        m_renderer->gpu_program_set_uniform_4f(&d, "tint", 1.0f, 0.0f, 0.0f, 1.0f);
        drawTriangle();
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // The corners at -0.8 and 0.8 fall at 6.4 and 57.6 on a 64 pixel span, as (0.8 + 1) * 32 =
        // 57.6. So (32, 28) is inside the triangle and (2, 60) outside, whichever end the rows are
        // counted from.
        QCOMPARE(m_gl->pixelAt(32, 28), qRgba(255, 0, 0, 255));
        QCOMPARE(m_gl->pixelAt(2, 60), kBackground);
        QVERIFY(m_renderer->gpu_program_get_validate_status(&d));
        QVERIFY(m_renderer->gpu_program_deactivate());
        QVERIFY(m_renderer->gpu_program_kill(&d));
        QCOMPARE(d.program, 0u);
        QCOMPARE(d.shaders[0], 0u);
        // The first kill has zeroed the names in d, so a second one finds nothing to delete and
        // reports false.
        QVERIFY(!m_renderer->gpu_program_kill(&d));
    }

    // A failed stage leaves its log with the program and no shader behind;
    // a stage without a shader type makes nothing.
    void failedStages_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("logged");
        QTest::newRow("vertex syntax error") << 0 << QByteArray(kBroken) << true;
        // The source is valid here, so the refusal can come only from the stage number. The number
        // also indexes d.shaders, so a new row must stay within that array.
        QTest::newRow("stage 7") << 7 << QByteArray(kVertex) << false;
        QTest::newRow("stage 6") << 6 << QByteArray(kVertex) << false;
    }
    void failedStages()
    {
        QFETCH(int, stage);
        QFETCH(QByteArray, source);
        QFETCH(bool, logged);
        GpuProgramData d;
        QVERIFY(!load(m_renderer.get(), &d, stage, source.constData()));
        QCOMPARE(d.shaders[stage], 0u);
        const char *log = d.get_compile_log(stage);
        // A null log and an empty one both count as not logged.
        QCOMPARE(log != nullptr && log[0] != '\0', logged);
        if (logged)
            QVERIFY2(std::strstr(log, "nonsense") || std::strstr(log, "error"), log);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // The result is not checked, because whether a failed load leaves a program to kill is not
        // part of this test.
        m_renderer->gpu_program_kill(&d);
    }

    // A failed compile fills the caller's buffer with as much log as fits, a successful one leaves
    // the buffer alone, and a null source fails.
    void compileStatusIntoAShortBuffer()
    {
        char buffer[8];
        // With no zero in the buffer beforehand, a length of 7 proves that the terminator was
        // written inside the 8 bytes: seven characters of log, then the zero.
        std::memset(buffer, 'x', sizeof buffer);
        QVERIFY(!m_renderer->gpu_program_get_shader_compile_status(StageVertex, kBroken, buffer, sizeof buffer));
        QCOMPARE(int(std::strlen(buffer)), 7);
        QCOMPARE(buffer[7], '\0');
        char untouched[4] = {'a', 'b', 'c', '\0'};
        QVERIFY(m_renderer->gpu_program_get_shader_compile_status(StageVertex, kVertex, untouched, sizeof untouched));
        QCOMPARE(QByteArray(untouched), QByteArray("abc"));
        QVERIFY(!m_renderer->gpu_program_get_shader_compile_status(StageVertex, nullptr, buffer, sizeof buffer));
    }

    // A replaced stage: a new GL program holding every stage, not linked
    // until its next activation, which draws with the new stage.
    void updatedStageRebuildsTheProgram()
    {
        GpuProgramData d;
        QVERIFY(load(m_renderer.get(), &d, StageVertex, kVertex));
        QVERIFY(load(m_renderer.get(), &d, StagePixel, kFragment));
        m_renderer->gpu_program_update_vertex_attrib_locations(&d);
        QVERIFY(m_renderer->gpu_program_activate(&d));
        // Both names are kept to tell the stage that must survive the update from the one that is
        // replaced.
        const uint32_t vertexShader = d.shaders[0], oldPixel = d.shaders[1];
        // sizeof counts the array's terminating zero, hence the minus one. This works because
        // kBroken is an array; on a pointer it would give the wrong length. The failed update must
        // leave the old pixel shader in place.
        QVERIFY(!m_renderer->gpu_program_update_shader(&d, StagePixel, kBroken, sizeof kBroken - 1));
        QCOMPARE(d.shaders[1], oldPixel);
        QVERIFY(m_renderer->gpu_program_update_shader(&d, StagePixel, kGreenFragment, sizeof kGreenFragment - 1));
        QVERIFY(d.program != 0);
        QVERIFY(!d.linked);
        QCOMPARE(d.shaders[0], vertexShader);
        QVERIFY(d.shaders[1] != 0);
        GLint attached = 0;
        m_renderer->gl_functions().glGetProgramiv(d.program, GL_ATTACHED_SHADERS, &attached);
        // Two means the vertex shader was attached again and the old pixel shader was not; with
        // the old one still there the count would be 3.
        QCOMPARE(attached, 2);
        // Attribute bindings belong to one GL program object and take effect when it links, so the
        // new program needs this before the activation that links it.
        m_renderer->gpu_program_update_vertex_attrib_locations(&d);
        QVERIFY(m_renderer->gpu_program_activate(&d));
        QVERIFY(d.linked);
        drawTriangle();
        QCOMPARE(m_gl->pixelAt(32, 28), qRgba(0, 255, 0, 255));
        m_renderer->gpu_program_deactivate();
        QVERIFY(m_renderer->gpu_program_kill(&d));
    }

    // With no program in use any glUniform call is an error: a name the
    // program lacks must make none, a name it has makes one.
    void unknownUniformMakesNoCall()
    {
        GpuProgramData d;
        QVERIFY(load(m_renderer.get(), &d, StageVertex, kVertex));
        QVERIFY(load(m_renderer.get(), &d, StagePixel, kFragment));
        // Uniform locations exist only after a link, and no activation has happened here to bring
        // one about.
        QVERIFY(m_renderer->gpu_program_link(&d));
        m_renderer->gpu_program_deactivate();
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        m_renderer->gpu_program_set_uniform_4f(&d, "no_such_uniform", 1, 2, 3, 4);
        m_renderer->gpu_program_set_uniform_1i(&d, "no_such_uniform", 1);
        const float m[16] = {};
        m_renderer->gpu_program_set_uniform_4x4fv(&d, "no_such_uniform", m, 1);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        m_renderer->gpu_program_set_uniform_4f(&d, "tint", 1, 2, 3, 4);
        // Reading the error also clears it, so the part below starts without one.
        QCOMPARE(glGetError(), GLenum(GL_INVALID_OPERATION));
        // in use, the value arrives
        QVERIFY(m_renderer->gpu_program_activate(&d));
        // The components differ, so a mixed-up order would show, and each is a power of two that a
        // float holds exactly.
        m_renderer->gpu_program_set_uniform_4f(&d, "tint", 0.5f, 0.25f, 0.125f, 1.0f);
        auto getUniform = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(load_gl_function("glGetUniformfv"));
        QVERIFY(getUniform);
        float value[4] = {};
        getUniform(d.program, m_renderer->gpu_program_get_uniform_location(&d, "tint"), value);
        QCOMPARE(value[1], 0.25f);
        QCOMPARE(value[2], 0.125f);
        m_renderer->gpu_program_deactivate();
        QVERIFY(m_renderer->gpu_program_kill(&d));
    }

    void linkFailureKeepsItsLog()
    {
        GpuProgramData d;
        // a vertex stage calling a function no stage defines: compiles, does not link
        const char vertex[] = "#version 130\nvec4 elsewhere();\nvoid main() { gl_Position = elsewhere(); }\n";
        const char fragment[] = "#version 130\nout vec4 f;\nvoid main() { f = vec4(1.0); }\n";
        QVERIFY(load(m_renderer.get(), &d, StageVertex, vertex));
        QVERIFY(load(m_renderer.get(), &d, StagePixel, fragment));
        // Both stages compile, so the loads succeed and the unresolved function first shows when
        // activation links. The failed activation must leave no program active.
        QVERIFY(!m_renderer->gpu_program_activate(&d));
        QVERIFY(!d.linked);
        QVERIFY(d.get_link_log() && d.get_link_log()[0]);
        QCOMPARE(m_renderer->gpu_program_get_active_program(), nullptr);
        QVERIFY(m_renderer->gpu_program_kill(&d));
    }

    // Identity light projection, light view and view: the texture matrix
    // the light pass hands the program is the bias matrix alone.
    void shadowPassTextureMatrix()
    {
        GpuProgramData d;
        // The matrix takes part in gl_Position because a linker may drop an unused uniform, which
        // would then have no location to read back.
        const char vertex[] = "#version 130\nuniform mat4 gxl3d_TextureMatrix;\nin vec4 gxl3d_Position;\n"
                              "void main() { gl_Position = gxl3d_TextureMatrix * gxl3d_Position; }\n";
        QVERIFY(load(m_renderer.get(), &d, StageVertex, vertex));
        QVERIFY(load(m_renderer.get(), &d, StagePixel, kGreenFragment));
        QVERIFY(m_renderer->gpu_program_activate(&d));
        RenderTarget *target = m_renderer->create_render_target();
        QVERIFY(target->create_target(8, 8, 3, 0, false, true, 0));
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_renderer->set_view_matrix(identity, false);
        m_renderer->shadow_mapping_prepare_light_pass(target, 1, identity, identity, &d);
        auto getUniform = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(load_gl_function("glGetUniformfv"));
        float matrix[16] = {};
        getUniform(d.program, m_renderer->gpu_program_get_uniform_location(&d, "gxl3d_TextureMatrix"), matrix);
        // Column by column, this scales by 0.5 and then adds 0.5, taking clip space to texture
        // space: -1 becomes 0 and 1 becomes 1.
        const float bias[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};
        for (int i = 0; i < 16; ++i)
            QCOMPARE(matrix[i], bias[i]);
        GLint function = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &function);
        QCOMPARE(function, GLint(GL_EQUAL));
        GLint mode = 0;
        // Asks about the texture bound to the active unit, so it relies on the light pass leaving
        // its depth texture there and must come before the unit is changed.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &mode);
        QCOMPARE(mode, GLint(GL_COMPARE_REF_TO_TEXTURE));
        m_renderer->shadow_mapping_finish_light_pass(&d, 1);
        glGetIntegerv(GL_DEPTH_FUNC, &function);
        QCOMPARE(function, GLint(GL_LEQUAL));
        // The active unit is context state and would otherwise carry over into the next test.
        m_renderer->gl_functions().glActiveTexture(GL_TEXTURE0);
        m_renderer->gpu_program_deactivate();
        QVERIFY(m_renderer->gpu_program_kill(&d));
        m_renderer->kill_render_target(target);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    }
};

KORVALITE_TEST_MAIN(TestGlPrograms)
#include "tst_glprograms.moc"
