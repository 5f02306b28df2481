/*
 * Draws small meshes and text with RendererOpenGL into a 64 x 64 off-screen target, then reads
 * back pixels, buffer contents and GL state to check the result. One GL context and one renderer
 * serve the whole run, so a setting left behind by one test reaches the next. Before each test
 * function and data row, init() makes the context current, clears to blue and loads identity
 * matrices, which lets the helper meshes give their positions straight in clip space. Mesh data
 * goes from the CPU store in MeshData through the renderer into GL buffers, and the tests that
 * upload a mesh call vertex_buffer_kill before the mesh goes away.
 */
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshbox.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/renderer/bitmapfont.h"
#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/rendereropengl.h"
#include "engine3d/renderer/renderstates.h"
#include "engine3d/renderer/renderwindow.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLShaderProgram>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace gxl3d;

namespace {

// Nodes are reference counted, so the smart pointer must end them through release() and not
// through delete. It passes no renderer, which is why the tests free the GL buffers with
// vertex_buffer_kill first.
struct NodeDeleter
{
    void operator()(Node *n) const { n->release(nullptr); }
};
template <typename T>
using NodePtr = std::unique_ptr<T, NodeDeleter>;

// The release() here is the counterpart of the add_ref() in initTestCase; without that call the
// count would not balance.
struct PluginDeleter
{
    void operator()(RendererOpenGL *r) const { r->release(); }
};
using RendererPtr = std::unique_ptr<RendererOpenGL, PluginDeleter>;

// Both colours use only channel values 0 and 255, which an 8-bit target stores exactly, so pixels
// can be compared with == and need no tolerance.
const QRgb kBackground = qRgba(0, 0, 255, 255);
const QRgb kRed = qRgba(255, 0, 0, 255);

// A triangle over the middle of clip space, red at every corner.
NodePtr<Mesh> redTriangle()
{
    NodePtr<Mesh> mesh(new Mesh);
    mesh->alloc_vertices(3);
    MeshData *d = mesh->get_mesh_data();
    // With identity matrices, 0.8 lands at (0.8 + 1) / 2 * 64 = 57.6 pixels. The triangle
    // therefore covers the middle of the target and leaves the columns near the left and right
    // borders blue.
    const vec3 p[3] = {{-0.8f, -0.8f, 0.0f}, {0.8f, -0.8f, 0.0f}, {0.0f, 0.8f, 0.0f}};
    for (size_t i = 0; i < 3; ++i) {
        d->set_position(i, p[i]);
        d->set_color(i, vec4{1.0f, 0.0f, 0.0f, 1.0f});
    }
    mesh->alloc_faces(1);
    mesh->set_face(0, 0, 1, 2);
    return mesh;
}

// A strip of `faces` triangles over `faces + 2` vertices.
NodePtr<Mesh> strip(size_t faces)
{
    NodePtr<Mesh> mesh(new Mesh);
    mesh->alloc_vertices(faces + 2);
    MeshData *d = mesh->get_mesh_data();
    for (size_t i = 0; i < faces + 2; ++i) {
        // Even vertices lie on the lower row and odd ones on the upper, and each pair shares an x.
        // For 2 faces the divisor is 2 / 2 + 1 = 2, so vertices 0 and 1 sit at x = -0.9 and
        // vertices 2 and 3 at x = 0. The quotient stays below 1, which keeps x under 0.9 and
        // inside clip space.
        d->set_position(i, vec3{-0.9f + 1.8f * float(i / 2) / float(faces / 2 + 1), i % 2 ? 0.5f : -0.5f, 0.0f});
        d->set_color(i, vec4{0.0f, 1.0f, 0.0f, 1.0f});
    }
    // Face f uses vertices f, f + 1 and f + 2, so the last face ends on vertex faces + 1, the last
    // one allocated.
    mesh->alloc_faces(faces);
    for (size_t f = 0; f < faces; ++f)
        mesh->set_face(f, uint32_t(f), uint32_t(f + 1), uint32_t(f + 2));
    return mesh;
}

// Gives a test the same starting point whatever ran before: blue pixels, no depth test and both
// matrices at identity. The modelview matrix is selected last and so stays the current one, which
// matters to tests that call glLoadIdentity or glOrtho themselves.
void clearTo(GlFixture &gl)
{
    gl.bindFramebuffer();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Reads `count` floats starting `offset` bytes into the buffer; the offset is in bytes, the count
// is not. The binding goes back to 0 so that later GL calls don't pick up this buffer by accident.
std::vector<float> bufferFloats(const GLFunctions &gl, GLenum target, uint32_t buffer, size_t offset, size_t count)
{
    // A GL call that fails leaves its output untouched, so the -1 values would remain and show
    // that nothing was read.
    std::vector<float> out(count, -1.0f);
    gl.glBindBuffer(target, buffer);
    gl.glGetBufferSubData(target, GLintptr(offset), GLsizeiptr(count * sizeof(float)), out.data());
    gl.glBindBuffer(target, 0);
    return out;
}

GLint bufferParameter(const GLFunctions &gl, GLenum target, uint32_t buffer, GLenum what)
{
    // Starts at -1, which is neither a buffer size nor a usage hint, so a failed query can't pass
    // for an answer.
    GLint value = -1;
    gl.glBindBuffer(target, buffer);
    gl.glGetBufferParameteriv(target, what, &value);
    gl.glBindBuffer(target, 0);
    return value;
}

// Standard output of the calling process while `f` runs.
template <typename F>
QByteArray captureStdout(F &&f)
{
    // Text already waiting in the stdio buffer has to go to the real output now, or it would end
    // up in the captured file.
    std::fflush(stdout);
    // mkstemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/kvstdoutXXXXXX";
    const int fd = mkstemp(path);
    // The redirection works on descriptor 1 itself, so it catches whatever the process writes
    // there, from printf or from a library. The duplicate keeps the real output reachable for the
    // way back.
    const int saved = dup(1);
    dup2(fd, 1);
    f();
    // What `f` printed may still sit in the stdio buffer; it has to be flushed while descriptor 1
    // still points at the file.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Opening the file again by its path gives a new read position at the start, whereas `fd`
    // stands at the end of what was written.
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    const QByteArray out = file.readAll();
    close(fd);
    unlink(path);
    return out;
}

} // namespace

// QtTest runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The order matters for the first test, which
// needs a process where no bitmap text has been drawn yet.
class TestRendererOpenGL : public QObject
{
    Q_OBJECT

private:
    // Declared before the renderer because members are destroyed in reverse order: the renderer
    // then goes first, while its context still exists.
    std::unique_ptr<GlFixture> m_gl;
    RendererPtr m_renderer;

private slots:
    // Runs once before the tests. The context must exist and be valid before the renderer's
    // init(), and when a check fails here QtTest skips the test functions, so they can rely on
    // both members.
    void initTestCase()
    {
        m_gl = std::make_unique<GlFixture>(QSize(64, 64));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
        m_renderer.reset(new RendererOpenGL);
        m_renderer->add_ref();
        QVERIFY(m_renderer->init());
    }

    void cleanupTestCase()
    {
        // The renderer is released before the fixture so that the GL context outlives it.
        m_renderer.reset();
        m_gl.reset();
    }

    void init()
    {
        m_gl->makeCurrent();
        clearTo(*m_gl);
    }

    // Nothing in this process has called glutInit: the renderer does before
    // its first character, instead of GLUT ending the process.
    void bitmapTextBeforeGlutInit()
    {
        QVERIFY(!bitmap_fonts_initialised());
        RenderWindow window;
        // The raster position (-0.2, -0.1) becomes (0.8 / 2 * 64, 0.9 / 2 * 64) = (25.6, 28.8) in
        // pixels. Three characters 8 wide and 13 high then fit into the region counted below,
        // which has a small margin on the sides.
        QVERIFY(m_renderer->font_bitmap_linux_render_3d(bitmap_font_8_by_13(), "WWW", &window, -0.2f, -0.1f, 0.0f, 1, 0, 0, 1));
        QVERIFY(bitmap_fonts_initialised());
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // the characters start at pixel (25, 28) of the 64 x 64 target
        int red = 0;
        for (int y = 26; y < 44; ++y)
            for (int x = 24; x < 52; ++x)
                red += m_gl->pixelAt(x, y) == kRed ? 1 : 0;
        // Counts red pixels instead of comparing glyph shapes, so the test asks for visible text
        // and not for one exact bitmap.
        QVERIFY2(red > 20, qPrintable(QString::number(red)));
        QCOMPARE(m_gl->pixelAt(4, 4), kBackground);
    }

    // Each row leaves out exactly one of the three arguments, so a refusal can be traced to that
    // argument alone.
    void bitmapTextNeedsEverything_data()
    {
        QTest::addColumn<bool>("font");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("window");
        QTest::newRow("no font") << false << true << true;
        QTest::newRow("no text") << true << false << true;
        QTest::newRow("no window") << true << true << false;
    }
    void bitmapTextNeedsEverything()
    {
        QFETCH(bool, font);
        QFETCH(bool, text);
        QFETCH(bool, window);
        RenderWindow w;
        // The call must return false for a null font, text or window, and it must leave the target
        // blue.
        QVERIFY(!m_renderer->font_bitmap_linux_render_3d(font ? bitmap_font_8_by_13() : nullptr, text ? "W" : nullptr,
                                                        window ? &w : nullptr, 0, 0, 0, 1, 0, 0, 1));
        QCOMPARE(m_gl->pixelAt(32, 32), kBackground);
    }

    void initOnMesa()
    {
        QCOMPARE(m_renderer->get_api_version_major(), 4);
        QVERIFY(!m_renderer->is_gl2());
        // The other tests use the matrix stack and client arrays, which a core profile doesn't
        // offer, so the context has to be a compatibility one.
        QVERIFY(!m_renderer->is_core_profile());
        QVERIFY(m_renderer->gl_functions().loaded);
        QVERIFY(m_renderer->gl_functions().glGenBuffers);
        QVERIFY(m_renderer->gl_functions().glBindVertexArray);
        QCOMPARE(QByteArray(m_renderer->get_name()), QByteArray("GXL3D_OpenGL_Renderer_Core_Plugin"));
        QCOMPARE(QByteArray(m_renderer->get_renderer_name()), QByteArray("OpenGL"));
        // a second init changes nothing
        QVERIFY(m_renderer->init());
        QVERIFY(m_renderer->render_states().texture_unit_count >= 1);
    }

    // The rows cover how the profile is decided: version 2.1 is gl2 and not core, the word
    // Compatibility rules core out, and a 3.0 text that names no profile counts as core.
    void versionText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("gl2");
        QTest::addColumn<bool>("core");
        QTest::newRow("2.1 Mesa") << QByteArray("2.1 Mesa 22.3.6") << true << 2 << 1 << true << false;
        QTest::newRow("4.1 Core Profile") << QByteArray("4.1 Core Profile Mesa 22.3.6") << true << 4 << 1 << false << true;
        QTest::newRow("4.5 Compatibility Profile") << QByteArray("4.5 (Compatibility Profile) Mesa 22.3.6") << true << 4 << 5 << false << false;
        QTest::newRow("3.0 without a profile") << QByteArray("3.0 Mesa") << true << 3 << 0 << false << true;
        QTest::newRow("empty") << QByteArray("") << false << 0 << 0 << false << false;
    }
    void versionText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, gl2);
        QFETCH(bool, core);
        // The outputs start with values the empty row does not expect. That row therefore also
        // proves that a failed parse writes 0, 0, false and false instead of leaving the caller's
        // variables alone.
        int ma = -1, mi = -1;
        bool g = true, c = true;
        QCOMPARE(RendererOpenGL::parse_version_text(text.constData(), &ma, &mi, &g, &c), ok);
        QCOMPARE(ma, major);
        QCOMPARE(mi, minor);
        QCOMPARE(g, gl2);
        QCOMPARE(c, core);
    }

    // The client-array path, as every mesh of the program draws.
    void redTriangleThroughClientArrays()
    {
        NodePtr<Mesh> mesh = redTriangle();
        // Switches the mesh to the fixed-function path, which needs no shader program; the flag
        // must be set before the mesh is drawn.
        mesh->set_gl2_vertex_arrays(true);
        QVERIFY(mesh->get_mesh_data()->fixed_function);
        mesh->render_geometry(m_renderer.get());
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // Pixel (32, 28) is close to the centre and well inside the triangle. Columns 2 and 62
        // correspond to x = -0.92 and 0.95, beyond its corners at -0.8 and 0.8.
        QCOMPARE(m_gl->pixelAt(32, 28), kRed);
        QCOMPARE(m_gl->pixelAt(2, 60), kBackground);
        QCOMPARE(m_gl->pixelAt(62, 60), kBackground);
        // Drawing marks the mesh with the id of the renderer that now owns its GL buffers.
        QCOMPARE(mesh->get_renderer_id(), int32_t(m_renderer->get_id()));
        QVERIFY(m_renderer->vertex_buffer_kill(mesh->get_mesh_data()));
    }

    // The vertex-array path with a program binding the position to
    // attribute 0 and the colour to 1.
    void redTriangleThroughVertexArray()
    {
        QOpenGLShaderProgram program;
        QVERIFY(program.addShaderFromSourceCode(QOpenGLShader::Vertex,
            "#version 130\nin vec4 position; in vec4 colour; out vec4 c;\n"
            "void main() { c = colour; gl_Position = position; }\n"));
        QVERIFY(program.addShaderFromSourceCode(QOpenGLShader::Fragment,
            "#version 130\nin vec4 c; out vec4 fragment;\nvoid main() { fragment = c; }\n"));
        // Attribute locations take effect at link time, so both bindings have to come before
        // link(). Position is 0 and colour 1 because that is where the renderer's vertex array
        // puts them.
        program.bindAttributeLocation("position", 0);
        program.bindAttributeLocation("colour", 1);
        QVERIFY(program.link());
        QVERIFY(program.bind());
        NodePtr<Mesh> mesh = redTriangle();
        QVERIFY(!mesh->get_mesh_data()->fixed_function);
        mesh->render_geometry(m_renderer.get());
        program.release();
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // The vertex array object is made during the first draw; the kill below deletes it and
        // sets the name back to 0.
        QVERIFY(mesh->get_mesh_data()->vertex_array != 0);
        QCOMPARE(m_gl->pixelAt(32, 28), kRed);
        QCOMPARE(m_gl->pixelAt(2, 60), kBackground);
        QVERIFY(m_renderer->vertex_buffer_kill(mesh->get_mesh_data()));
        QCOMPARE(mesh->get_mesh_data()->vertex_array, 0u);
    }

    // The unit box with its crease edges and no faces: lines along the cube
    // edges, nothing along a side's diagonal.
    void boxEdgesWithoutFaces()
    {
        NodePtr<MeshBox> box(new MeshBox);
        box->set_params(1.0f, 1.0f, 1.0f, 1, 1, 1);
        box->update(0.0f);
        box->set_vertices_color(vec4{1.0f, 0.0f, 0.0f, 1.0f});
        box->build_edges(false);
        box->set_draw_faces(false);
        box->set_gl2_vertex_arrays(true);
        // looking down -z at the +z side: its outline is the square of half
        // size 0.5, its diagonal runs corner to corner
        glMatrixMode(GL_PROJECTION);
        // glOrtho multiplies the current matrix, which init() left at identity. The box reaches
        // half a unit each way, so the range of -1 to 1 shows it at half the width of the target.
        glOrtho(-1, 1, -1, 1, -10, 10);
        box->render_geometry(m_renderer.get());
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // x = 0.5 is pixel column 48; the middle of the right side's edge
        const QImage image = m_gl->readPixels();
        bool lit = false;
        // The search spans four columns because a line that lies on the border between pixels may
        // be rasterised on either side of it.
        for (int x = 46; x <= 49; ++x)
            lit = lit || m_gl->pixelAt(x, 32) == kRed;
        QVERIFY2(lit, "the cube edge at x = 0.5 is drawn");
        // on the side's diagonal x = y, between the centre and a corner
        QCOMPARE(m_gl->pixelAt(40, 40), kBackground);
        // Pixels (40, 40) and (24, 24) lie near x = y = 0.27 and -0.23, well inside the outline. A
        // triangulation edge across the side would colour them, so blue shows that only the cube
        // edges were built.
        QCOMPARE(m_gl->pixelAt(24, 24), kBackground);
        m_renderer->vertex_buffer_kill(box->get_mesh_data());
    }

    // 100 faces with 16-bit indices: 600 index bytes; the draw takes all
    // 300 indices (100 triangles reach the rasteriser).
    void sixteenBitIndices()
    {
        NodePtr<Mesh> mesh = strip(100);
        MeshData *d = mesh->get_mesh_data();
        QCOMPARE(d->index_width, 16);
        mesh->set_gl2_vertex_arrays(true);
        auto begin = reinterpret_cast<PFNGLBEGINQUERYPROC>(load_gl_function("glBeginQuery"));
        auto end = reinterpret_cast<PFNGLENDQUERYPROC>(load_gl_function("glEndQuery"));
        auto gen = reinterpret_cast<PFNGLGENQUERIESPROC>(load_gl_function("glGenQueries"));
        auto result = reinterpret_cast<PFNGLGETQUERYOBJECTUIVPROC>(load_gl_function("glGetQueryObjectuiv"));
        QVERIFY(begin && end && gen && result);
        GLuint query = 0;
        gen(1, &query);
        // The query encloses just the render call, so it counts the primitives of this one mesh. A
        // draw given the wrong index count would show up here even if the picture looked right.
        begin(GL_PRIMITIVES_GENERATED, query);
        mesh->render_geometry(m_renderer.get());
        end(GL_PRIMITIVES_GENERATED);
        GLuint primitives = 0;
        // GL_QUERY_RESULT waits until the GPU has finished counting, so no polling is needed.
        result(query, GL_QUERY_RESULT, &primitives);
        QCOMPARE(primitives, 100u);
        const GLFunctions &gl = m_renderer->gl_functions();
        QCOMPARE(bufferParameter(gl, GL_ELEMENT_ARRAY_BUFFER, d->index_buffer, GL_BUFFER_SIZE), 600);
        uint16_t indices[6] = {};
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->index_buffer);
        // A face takes 3 * 2 = 6 bytes, so offset 594 = 99 * 6 is the last face, which holds the
        // indices 99, 100 and 101.
        gl.glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 594, 6, indices);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        QCOMPARE(indices[0], uint16_t(99));
        QCOMPARE(indices[2], uint16_t(101));
        QVERIFY(m_renderer->vertex_buffer_kill(d));
    }

    // Only the colour flag: the colour range (right after the positions) is
    // uploaded again, the positions in the buffer stay as they were.
    void onlyDirtyChannelsUpload()
    {
        NodePtr<Mesh> mesh = redTriangle();
        MeshData *d = mesh->get_mesh_data();
        mesh->set_gl2_vertex_arrays(true);
        mesh->render_geometry(m_renderer.get());
        QVERIFY(!d->positions_dirty && !d->colors_dirty);
        // Setting a position changes the CPU store only; it does not raise positions_dirty. That
        // lets the test alter a position and a colour but announce just the colour.
        d->set_position(0, vec3{5.0f, 6.0f, 7.0f});
        d->set_color(2, vec4{0.25f, 0.5f, 0.75f, 1.0f});
        d->colors_dirty = true;
        mesh->render_geometry(m_renderer.get());
        QVERIFY(!d->colors_dirty);
        const GLFunctions &gl = m_renderer->gl_functions();
        const std::vector<float> position = bufferFloats(gl, GL_ARRAY_BUFFER, d->vertex_buffer, 0, 4);
        QCOMPARE(position[0], -0.8f);
        QCOMPARE(position[1], -0.8f);
        // The buffer holds all positions first, then all colours, at 16 bytes per vertex. The
        // colours of 3 vertices start at 48, and the third colour lies at 48 + 32 = 80.
        const std::vector<float> colour = bufferFloats(gl, GL_ARRAY_BUFFER, d->vertex_buffer, 3 * 16 + 2 * 16, 4);
        QCOMPARE(colour[0], 0.25f);
        QCOMPARE(colour[2], 0.75f);
        // the positions flag then brings the new position
        d->positions_dirty = true;
        mesh->render_geometry(m_renderer.get());
        QCOMPARE(bufferFloats(gl, GL_ARRAY_BUFFER, d->vertex_buffer, 0, 1)[0], 5.0f);
        QVERIFY(m_renderer->vertex_buffer_kill(d));
    }

    // A store that grew after its buffers were made gets buffers of the new
    // size, and everything in them.
    void grownStoreGetsNewStorage_data()
    {
        QTest::addColumn<bool>("fixedFunction");
        QTest::newRow("client arrays") << true;
        QTest::newRow("vertex array") << false;
    }
    void grownStoreGetsNewStorage()
    {
        QFETCH(bool, fixedFunction);
        NodePtr<Mesh> mesh = strip(2);
        MeshData *d = mesh->get_mesh_data();
        mesh->set_gl2_vertex_arrays(fixedFunction);
        // Prepare and finish upload the store without drawing, so this test needs no shader
        // program even for the vertex array row.
        m_renderer->vertex_buffer_prepare(d);
        m_renderer->vertex_buffer_finish(d);
        const uint32_t vertexBuffer = d->vertex_buffer;
        const GLFunctions &gl = m_renderer->gl_functions();
        // A vertex takes six channels of 16 bytes, which makes 4 * 96 = 384 bytes for the 4
        // vertices of a two-face strip.
        QCOMPARE(bufferParameter(gl, GL_ARRAY_BUFFER, vertexBuffer, GL_BUFFER_SIZE), 4 * 6 * 16);

        // the same store, now 40 faces on 42 vertices
        NodePtr<Mesh> bigger = strip(40);
        QVERIFY(mesh->copy_geometry(bigger.get()));
        // All three channels are marked because the new storage must receive everything. `d` stays
        // valid across copy_geometry, which fills the existing store.
        d->positions_dirty = d->colors_dirty = d->faces_dirty = true;
        QCOMPARE(d->num_vertices, size_t(42));
        m_renderer->vertex_buffer_prepare(d);
        m_renderer->vertex_buffer_finish(d);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        QCOMPARE(bufferParameter(gl, GL_ARRAY_BUFFER, d->vertex_buffer, GL_BUFFER_SIZE), 42 * 6 * 16);
        QCOMPARE(bufferParameter(gl, GL_ELEMENT_ARRAY_BUFFER, d->index_buffer, GL_BUFFER_SIZE), 40 * 3 * 2);
        const vec3 last = d->get_position(41);
        // Vertex 41 is the last one, and its position lies beyond the 384 bytes of the first
        // buffer, so it can only be read from the grown one.
        const std::vector<float> p = bufferFloats(gl, GL_ARRAY_BUFFER, d->vertex_buffer, 41 * 16, 3);
        QCOMPARE(p[0], last.x);
        QCOMPARE(p[1], last.y);
        uint16_t tail[3] = {};
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->index_buffer);
        // Face 39 starts at byte 39 * 6 = 234 of 240 and holds 39, 40 and 41.
        gl.glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 39 * 6, 6, tail);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        QCOMPARE(tail[2], uint16_t(41));
        if (!fixedFunction) {
            // the vertex array object reads the colours at their new place
            auto bindVertexArray = m_renderer->gl_functions().glBindVertexArray;
            auto pointer = reinterpret_cast<PFNGLGETVERTEXATTRIBPOINTERVPROC>(load_gl_function("glGetVertexAttribPointerv"));
            QVERIFY(pointer);
            bindVertexArray(d->vertex_array);
            void *colours = nullptr;
            // The colours begin after the positions, so their offset moved from 4 * 16 = 64 to 42
            // * 16 = 672. A vertex array object keeps the offset it was given, and with the old
            // one it would read positions as colours.
            pointer(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, &colours);
            bindVertexArray(0);
            QCOMPARE(reinterpret_cast<uintptr_t>(colours), uintptr_t(42 * 16));
        }
        QVERIFY(m_renderer->vertex_buffer_kill(d));
    }

    void viewMatrixWithoutLoading()
    {
        // GL matrices are stored by column, so the translation (1, 2, 3) sits in elements 12 to 14
        // and the scale on the diagonal.
        const float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
        // With false the renderer only remembers the matrix: the GL modelview matrix is still
        // identity. With true, further down, it is loaded as well.
        m_renderer->set_view_matrix(m, false);
        QCOMPARE(std::memcmp(m_renderer->get_view_matrix(), m, sizeof m), 0);
        float current[16] = {};
        glGetFloatv(GL_MODELVIEW_MATRIX, current);
        QCOMPARE(current[0], 1.0f);
        QCOMPARE(current[12], 0.0f);
        m_renderer->set_view_matrix(m, true);
        glGetFloatv(GL_MODELVIEW_MATRIX, current);
        QCOMPARE(current[0], 2.0f);
        QCOMPARE(current[12], 1.0f);
        glLoadIdentity();
    }

    // GPU names die only with their context current: another thread may not.
    void killFromAnotherThread()
    {
        NodePtr<Mesh> mesh = redTriangle();
        MeshData *d = mesh->get_mesh_data();
        mesh->set_gl2_vertex_arrays(true);
        mesh->render_geometry(m_renderer.get());
        const uint32_t vb = d->vertex_buffer, ib = d->index_buffer;
        QVERIFY(vb && ib);
        // Starts as true so that the false checked below must have come from the call.
        bool killed = true;
        // A GL context is current per thread, and this new thread has none. The kill must fail and
        // keep the buffer names, because zeroing them would lose the buffers; the second call on
        // the test's thread can then still free them.
        std::thread other([&] { killed = m_renderer->vertex_buffer_kill(d); });
        other.join();
        QVERIFY(!killed);
        QCOMPARE(d->vertex_buffer, vb);
        QCOMPARE(d->index_buffer, ib);
        QVERIFY(m_renderer->vertex_buffer_kill(d));
        QCOMPARE(d->vertex_buffer, 0u);
        QCOMPARE(d->index_buffer, 0u);
    }

    void forcedUsage_data()
    {
        QTest::addColumn<int>("usage");
        QTest::addColumn<int>("hint");
        QTest::newRow("not forced: the store's static hint") << 0 << int(GL_STATIC_DRAW);
        QTest::newRow("5 stream draw") << 5 << int(GL_STREAM_DRAW);
        QTest::newRow("3 dynamic draw") << 3 << int(GL_DYNAMIC_DRAW);
        QTest::newRow("1 static draw") << 1 << int(GL_STATIC_DRAW);
        // A number the renderer does not know falls back to static draw.
        QTest::newRow("99 static draw") << 99 << int(GL_STATIC_DRAW);
    }
    void forcedUsage()
    {
        QFETCH(int, usage);
        QFETCH(int, hint);
        // Forces the hint for vertex and index buffers before the first draw, since GL takes the
        // usage when the storage is created.
        m_renderer->force_buffer_object_usage(usage, usage);
        NodePtr<Mesh> mesh = redTriangle();
        MeshData *d = mesh->get_mesh_data();
        mesh->set_gl2_vertex_arrays(true);
        mesh->render_geometry(m_renderer.get());
        // Put back before any check, because a failing check returns from the test and the shared
        // renderer would keep the forced usage for later ones.
        m_renderer->force_buffer_object_usage(0, 0);
        const GLFunctions &gl = m_renderer->gl_functions();
        QCOMPARE(bufferParameter(gl, GL_ARRAY_BUFFER, d->vertex_buffer, GL_BUFFER_USAGE), hint);
        QCOMPARE(bufferParameter(gl, GL_ELEMENT_ARRAY_BUFFER, d->index_buffer, GL_BUFFER_USAGE), hint);
        QVERIFY(m_renderer->vertex_buffer_kill(d));
    }

    void blendFactors_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("destination");
        QTest::addColumn<int>("glSource");
        QTest::addColumn<int>("glDestination");
        QTest::newRow("5, 12") << 5 << 12 << int(GL_ONE_MINUS_SRC_ALPHA) << int(GL_ONE);
        QTest::newRow("2, 9") << 2 << 9 << int(GL_SRC_ALPHA) << int(GL_ONE_MINUS_SRC_COLOR);
        // A factor out of range is not an error: -1 ends up as GL_ONE.
        QTest::newRow("0, -1") << 0 << -1 << int(GL_ZERO) << int(GL_ONE);
    }
    void blendFactors()
    {
        QFETCH(int, source);
        QFETCH(int, destination);
        QFETCH(int, glSource);
        QFETCH(int, glDestination);
        m_renderer->set_blend_factors(source, destination);
        GLint s = 0, dd = 0;
        glGetIntegerv(GL_BLEND_SRC, &s);
        glGetIntegerv(GL_BLEND_DST, &dd);
        QCOMPARE(s, glSource);
        QCOMPARE(dd, glDestination);
        // The render states keep the engine's own number, not the GL constant it was translated
        // to.
        QCOMPARE(m_renderer->render_states().blend_source, source);
    }

    void depthFunction_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("function");
        QTest::newRow("9 less") << 9 << int(GL_LESS);
        QTest::newRow("-1 less") << -1 << int(GL_LESS);
        QTest::newRow("7 always") << 7 << int(GL_ALWAYS);
        // The index is not an offset from GL_NEVER: 2 gives GL_LEQUAL, while GL_NEVER + 2 would be
        // GL_EQUAL. Values such as 9 and -1 fall back to GL_LESS.
        QTest::newRow("2 lequal") << 2 << int(GL_LEQUAL);
    }
    void depthFunction()
    {
        QFETCH(int, index);
        QFETCH(int, function);
        // No row expects GL_NEVER, so a call that leaves the depth function alone is noticed.
        glDepthFunc(GL_NEVER);
        m_renderer->set_depth_test_func(index);
        GLint f = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &f);
        QCOMPARE(f, function);
    }

    void memoryBarrierBits_data()
    {
        QTest::addColumn<uint>("engine");
        QTest::addColumn<uint>("gl");
        // The four low bits pass unchanged, while 0x10 becomes 0x20 and 0x1000 becomes 0x2000, as
        // GL has no barrier bit at 0x10. So 0x1001 gives 0x2001.
        QTest::newRow("0x1001") << 0x1001u << 0x2001u;
        QTest::newRow("0x2000 all") << 0x2000u << uint(GL_ALL_BARRIER_BITS);
        QTest::newRow("0xF low bits") << 0xFu << 0xFu;
        QTest::newRow("0x10 image access") << 0x10u << uint(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        // 0x2000 means all barriers only when it stands alone. In 0x3001 it is ignored, and the
        // 0x2000 in the result comes from the engine's 0x1000.
        QTest::newRow("0x3001 drops 0x2000") << 0x3001u << 0x2001u;
    }
    void memoryBarrierBits()
    {
        QFETCH(uint, engine);
        QFETCH(uint, gl);
        QCOMPARE(RendererOpenGL::barrier_bits(engine), gl);
    }

    void colourBufferSize()
    {
        // The size follows the viewport and not the 64 x 64 target: 800 * 600 pixels at 4 bytes
        // each are 1920000 bytes.
        glViewport(0, 0, 800, 600);
        int bytes = 0, width = 0, height = 0;
        m_renderer->get_color_buffer_size(&bytes, &width, &height);
        QCOMPARE(bytes, 1920000);
        QCOMPARE(width, 800);
        QCOMPARE(height, 600);
        m_gl->bindFramebuffer();
    }

    void cullStateWaitsForApply()
    {
        glDisable(GL_CULL_FACE);
        // The setters only record the wanted state; GL sees nothing until rasterizer_apply_state.
        m_renderer->rasterizer_set_cull_state(true);
        m_renderer->rasterizer_set_cull_face(1);
        QVERIFY(!glIsEnabled(GL_CULL_FACE));
        QVERIFY(m_renderer->rasterizer_apply_state());
        QVERIFY(glIsEnabled(GL_CULL_FACE));
        GLint face = 0;
        glGetIntegerv(GL_CULL_FACE_MODE, &face);
        QCOMPARE(face, GLint(GL_FRONT));
        // Also leaves culling off for the tests that follow, since init() does not reset it.
        m_renderer->rasterizer_set_cull_state(false);
        m_renderer->rasterizer_apply_state();
        QVERIFY(!glIsEnabled(GL_CULL_FACE));
    }

    void textureUnits()
    {
        RenderStates states;
        states.set_texture_units(16, 4);
        // Unit 3 is valid for four units but not for none. Resizing to 0 has to move the index
        // back to 0, or it would point past the end of the empty list.
        states.active_unit = 3;
        QVERIFY(states.set_texture_units(16384, 0));
        QVERIFY(states.bound_textures.empty());
        QCOMPARE(states.active_unit, size_t(0));
        QCOMPARE(states.max_texture_size, size_t(16384));
    }

    // Mesa gives a stub for any "gl..." name; one libGL lacks is still null.
    void missingEntryPoint_data()
    {
        QTest::addColumn<bool>("trace");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("tracing") << true << QByteArray("\nOpenGL function pointer - glKorvaliteNoSuchCall NOT AVAILABLE!");
        QTest::newRow("quiet") << false << QByteArray();
    }
    void missingEntryPoint()
    {
        QFETCH(bool, trace);
        QFETCH(QByteArray, printed);
        GLFunctions table;
        const QByteArray out = captureStdout([&] {
            load_gl_functions(&table, trace, nullptr);
            // This call has no trace argument, yet it prints in the tracing row, so the setting
            // made by load_gl_functions stays in force. A failed QVERIFY here leaves just the
            // lambda, and captureStdout still restores the output.
            QVERIFY(!load_gl_function("glKorvaliteNoSuchCall"));
        });
        QVERIFY(table.loaded);
        QVERIFY(table.glGenBuffers);
        QCOMPARE(out.count("NOT AVAILABLE!"), trace ? 1 : 0);
        // When tracing, every table entry reports that it was fetched, and the unknown name adds
        // the one line that is not available.
        QCOMPARE(out.count("FETCHED OK."), trace ? kGlFunctionCount : 0);
        if (trace)
            QVERIFY(out.endsWith(printed));
        else
            QVERIFY(out.isEmpty());
        // Loading again without tracing switches the lasting trace setting off before the test
        // ends.
        load_gl_functions(&table, false, nullptr);
        clear_gl_functions(&table);
        QVERIFY(!table.loaded && !table.glGenBuffers);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included in the same file, after
// the class.
KORVALITE_TEST_MAIN(TestRendererOpenGL)
#include "tst_rendereropengl.moc"
