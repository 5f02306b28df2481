// The OpenGL renderer's buffers handed out by name, the points of vertex
// pools and the lines of polylines, drawn on a real context; and the
// polyline object's own vertex and segment bookkeeping.
#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/rendereropengl.h"
#include "engine3d/scene/polyline.h"
#include "engine3d/scene/vertexpool.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <memory>
#include <thread>
#include <vector>

using namespace gxl3d;

namespace {

// Drops the holder's reference and passes no renderer, so tests that made GL buffers kill them
// through the renderer before the pointer goes.
struct NodeDeleter
{
    void operator()(Node *n) const { n->release(nullptr); }
};
template <typename T>
using NodePtr = std::unique_ptr<T, NodeDeleter>;
// Gives back the reference that initTestCase takes with add_ref; the renderer is not deleted
// directly.
struct PluginDeleter
{
    void operator()(RendererOpenGL *r) const { r->release(); }
};

// The same opaque blue that init clears to, so a pixel of this colour was not drawn on.
const QRgb kBackground = qRgba(0, 0, 255, 255);
const QRgb kWhite = qRgba(255, 255, 255, 255);

// Asks GL itself for a buffer's size or usage, whatever the renderer has recorded. The start value
// -1 can't be mistaken for an answer if the query fails. The target is left with no buffer bound,
// so a caller can't count on an earlier binding.
GLint bufferParameter(const GLFunctions &gl, GLenum target, uint32_t buffer, GLenum what)
{
    GLint value = -1;
    gl.glBindBuffer(target, buffer);
    gl.glGetBufferParameteriv(target, what, &value);
    gl.glBindBuffer(target, 0);
    return value;
}

// The square of half size 0.5 in clip space, corners counter-clockwise
// from the bottom left, white.
NodePtr<Polyline> square(int mode)
{
    // The mode goes to alloc_vertices and decides how the same four corners are joined. In mode 0
    // they pair up as 0-1 and 2-3, the bottom and the top.
    NodePtr<Polyline> line(new Polyline);
    line->alloc_vertices(4, mode);
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (uint64_t i = 0; i < 4; ++i) {
        line->set_vertex_position(i, corners[i][0], corners[i][1], 0.0f);
        line->set_vertex_color(i, vec4{1, 1, 1, 1});
    }
    return line;
}

// Pixel columns and rows of clip -0.5 and 0.5 on the 64-pixel target.
constexpr int kLow = 16, kHigh = 48;

// Looks at the 3 by 3 pixels around the point. A line at clip -0.5 lies at (-0.5 + 1) * 32 = 16,
// exactly between pixel rows 15 and 16, and may be drawn in either.
bool litNear(GlFixture &gl, int x, int y)
{
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (gl.pixelAt(x + dx, y + dy) == kWhite)
                return true;
    return false;
}

} // namespace

// All cases share one context and one renderer, made in initTestCase. State forced or switched on
// the renderer therefore has to be put back by the test that changed it, while init resets the
// plain GL state before each data row.
class TestGlBuffers : public QObject
{
    Q_OBJECT

private:
    // Declared before the renderer so that it is destroyed after it, should cleanupTestCase not
    // have run.
    std::unique_ptr<GlFixture> m_gl;
    std::unique_ptr<RendererOpenGL, PluginDeleter> m_renderer;

    // The entry points the renderer loaded, valid once its init has succeeded.
    const GLFunctions &gl() const { return m_renderer->gl_functions(); }

private slots:
    void initTestCase()
    {
        m_gl = std::make_unique<GlFixture>(QSize(64, 64));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
        m_renderer.reset(new RendererOpenGL);
        m_renderer->add_ref();
        // Loading the GL functions needs a current context, so the fixture must exist before this.
        QVERIFY(m_renderer->init());
    }

    void cleanupTestCase()
    {
        // The renderer goes first, while the context its GL objects belong to still exists.
        m_renderer.reset();
        m_gl.reset();
    }

    // Qt Test runs this before each test function and each of its data rows. With identity
    // matrices, the vertex positions of the fixed-function draws are clip coordinates, which the
    // pixel checks rely on.
    void init()
    {
        m_gl->makeCurrent();
        m_gl->bindFramebuffer();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    void standAloneBufferUsage_data()
    {
        QTest::addColumn<int>("forced");
        QTest::addColumn<int>("usage");
        QTest::addColumn<int>("hint");
        // A forced usage other than 0 wins over the one passed to the call; 0 turns forcing off.
        // The codes seen here are 0 for static, 3 for dynamic and 5 for stream.
        QTest::newRow("forced 5 over 1: stream draw") << 5 << 1 << int(GL_STREAM_DRAW);
        QTest::newRow("not forced, 3: dynamic draw") << 0 << 3 << int(GL_DYNAMIC_DRAW);
        QTest::newRow("not forced, 0: static draw") << 0 << 0 << int(GL_STATIC_DRAW);
    }
    void standAloneBufferUsage()
    {
        QFETCH(int, forced);
        QFETCH(int, usage);
        QFETCH(int, hint);
        m_renderer->force_buffer_object_usage(forced, 0);
        const uint32_t buffer = m_renderer->vertex_buffer_create(4096, usage);
        // Put back at once, before any check can leave the function, or buffers made by later
        // tests would be stream buffers too.
        m_renderer->force_buffer_object_usage(0, 0);
        QVERIFY(buffer != 0);
        QCOMPARE(bufferParameter(gl(), GL_ARRAY_BUFFER, buffer, GL_BUFFER_SIZE), 4096);
        QCOMPARE(bufferParameter(gl(), GL_ARRAY_BUFFER, buffer, GL_BUFFER_USAGE), hint);
        // mapped for writing, the bytes arrive
        auto *bytes = static_cast<unsigned char *>(m_renderer->vertex_buffer_map(buffer));
        QVERIFY(bytes);
        bytes[100] = 42;
        // The buffer must be unmapped before it is read back, as GL refuses glGetBufferSubData on
        // a mapped buffer.
        m_renderer->vertex_buffer_unmap(buffer);
        unsigned char back = 0;
        gl().glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl().glGetBufferSubData(GL_ARRAY_BUFFER, 100, 1, &back);
        gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
        QCOMPARE(back, uchar(42));
        QVERIFY(m_renderer->vertex_buffer_kill(buffer));
        // The cast selects the version that takes a buffer name; a bare 0 is also a null pointer
        // constant. Name 0 stands for no buffer and is refused.
        QVERIFY(!m_renderer->vertex_buffer_kill(uint32_t(0)));
        QCOMPARE(m_renderer->vertex_buffer_map(0), nullptr);
        // Refusing name 0 must also leave no GL error behind, or it would be blamed on the next
        // test.
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    }

    void atomicCounters()
    {
        const uint32_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // Eight counters of four bytes make the 32 bytes checked below, and the buffer is attached
        // to binding point 2 as it is created.
        const uint32_t buffer = m_renderer->atomic_counter_create_buffer(8, 1, 2, values);
        QVERIFY(buffer != 0);
        QCOMPARE(bufferParameter(gl(), GL_ATOMIC_COUNTER_BUFFER, buffer, GL_BUFFER_SIZE), 32);
        auto indexed = reinterpret_cast<PFNGLGETINTEGERI_VPROC>(load_gl_function("glGetIntegeri_v"));
        QVERIFY(indexed);
        GLint bound = 0;
        // Indexed bindings are separate from the general one, so binding point 2 is asked for by
        // its index.
        indexed(GL_ATOMIC_COUNTER_BUFFER_BINDING, 2, &bound);
        QCOMPARE(GLuint(bound), buffer);
        m_renderer->atomic_counter_buffer_bind(buffer);
        // The value comes before the index: counter 5 becomes 99. Counter 6 still holding its
        // initial 7 shows that the write touched one counter only.
        m_renderer->atomic_counter_set_value(buffer, 99, 5);
        QCOMPARE(m_renderer->atomic_counter_get_value(buffer, 5), 99u);
        QCOMPARE(m_renderer->atomic_counter_get_value(buffer, 6), 7u);
        m_renderer->atomic_counter_buffer_bind(0);
        QVERIFY(m_renderer->atomic_counter_kill_buffer(buffer));
        QVERIFY(!m_renderer->atomic_counter_kill_buffer(0));
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    }

    void shaderStorageUsage()
    {
        const float data[4] = {1, 2, 3, 4};
        m_renderer->force_shader_storage_buffer_object_usage(5);
        // Created with usage 1 while 5 is forced, so stream draw proves that the forced value was
        // taken. Forcing here is a setting apart from the one for vertex buffers.
        const uint32_t buffer = m_renderer->shader_storage_buffer_create(sizeof data, 1, data);
        m_renderer->force_shader_storage_buffer_object_usage(0);
        QCOMPARE(bufferParameter(gl(), GL_SHADER_STORAGE_BUFFER, buffer, GL_BUFFER_USAGE), int(GL_STREAM_DRAW));
        auto *mapped = static_cast<float *>(m_renderer->shader_storage_buffer_map(buffer));
        QVERIFY(mapped);
        // The data passed at creation are in the buffer, not just storage of the right size.
        QCOMPARE(mapped[2], 3.0f);
        m_renderer->shader_storage_buffer_unmap();
        QVERIFY(m_renderer->shader_storage_buffer_kill(buffer));
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    }

    // Ten points on a row, one pixel each: the separate storage holds the
    // positions then the colours; a pool drawn from vertex 4 lights six.
    void separatePoolPoints_data()
    {
        // The pool can be drawn by two routes: client arrays for the fixed-function pipeline, or a
        // vertex array whose attributes 0 and 1 a shader reads.
        QTest::addColumn<bool>("fixedFunction");
        QTest::newRow("client arrays") << true;
        QTest::newRow("vertex array") << false;
    }
    void separatePoolPoints()
    {
        QFETCH(bool, fixedFunction);
        NodePtr<VertexPool> pool(new VertexPool);
        QVERIFY(pool->alloc_vertices(10, true));
        pool->set_gl2_vertex_arrays(fixedFunction);
        for (uint64_t i = 0; i < 10; ++i) {
            // pixel centres 4, 10, ..., 58 on row 32
            pool->set_vertex_position(i, (4.5f + 6.0f * float(i)) / 32.0f - 1.0f, 0.5f / 32.0f, 0.0f);
            pool->set_vertex_color(i, 1, 1, 1, 1);
        }
        pool->set_first_vertex(4);
        // A count of -1 means all vertices from the first one on, here 10 - 4 = 6.
        pool->set_draw_count(-1);
        if (!fixedFunction) {
            // generic attributes 0 and 1 read by a program
            auto vs = "#version 130\nin vec4 p; in vec4 c; out vec4 v;\nvoid main() { v = c; gl_Position = p; gl_PointSize = 1.0; }\n";
            auto fs = "#version 130\nin vec4 v; out vec4 f;\nvoid main() { f = v; }\n";
            const GLFunctions &g = gl();
            const GLuint program = g.glCreateProgram();
            for (auto [type, text] : {std::pair<GLenum, const char *>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
                const GLuint s = g.glCreateShader(type);
                g.glShaderSource(s, 1, &text, nullptr);
                g.glCompileShader(s);
                g.glAttachShader(program, s);
            }
            // Attribute locations take effect at linking, so both must be bound before
            // glLinkProgram. They have to match the pool's position in 0 and colour in 1.
            g.glBindAttribLocation(program, 0, "p");
            g.glBindAttribLocation(program, 1, "c");
            g.glLinkProgram(program);
            g.glUseProgram(program);
            pool->render_geometry(m_renderer.get());
            // A program still in use would only be marked for deletion and stay current, and the
            // fixed-function rows after it would be drawn by it.
            g.glUseProgram(0);
            g.glDeleteProgram(program);
        } else {
            // One pixel for each point, so that a point can't light its neighbour's sample.
            glPointSize(1.0f);
            pool->render_geometry(m_renderer.get());
        }
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        VertexPoolData *d = pool->get_data();
        // Ten positions of three floats and ten colours of four: 10 * 12 + 10 * 16 = 280 bytes.
        QCOMPARE(bufferParameter(gl(), GL_ARRAY_BUFFER, d->buffer_id, GL_BUFFER_SIZE), 280);
        float colour[4] = {};
        gl().glBindBuffer(GL_ARRAY_BUFFER, d->buffer_id);
        // The colours begin after all the positions, at 10 * 12 = 120.
        gl().glGetBufferSubData(GL_ARRAY_BUFFER, 120, sizeof colour, colour);
        gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
        QCOMPARE(colour[0], 1.0f);
        QCOMPARE(colour[3], 1.0f);
        // Drawing uploads the changed arrays and clears their flags, so the next draw need not
        // send them again.
        QVERIFY(!d->positions_dirty && !d->colors_dirty);
        int lit = 0;
        for (int i = 0; i < 10; ++i) {
            // Point i is centred on pixel 4 + 6i; points 0 to 3 come before the first vertex and
            // must stay dark.
            const bool on = m_gl->pixelAt(4 + 6 * i, 32) == kWhite;
            QVERIFY2(on == (i >= 4), qPrintable(QStringLiteral("point %1").arg(i)));
            lit += on;
        }
        QCOMPARE(lit, 6);
        QVERIFY(m_renderer->vertex_pool_kill(pool.get()));
        // The names are set to 0 in the pool's record, so that a later draw or kill does not use
        // deleted objects.
        QCOMPARE(d->buffer_id, 0u);
        QCOMPARE(d->vertex_array, 0u);
    }

    // A pool given more vertices after its buffer was made (an LED bar set
    // again): new storage, every point drawn.
    void grownPoolGetsNewStorage_data()
    {
        QTest::addColumn<bool>("separate");
        QTest::newRow("separate arrays") << true;
        QTest::newRow("interleaved") << false;
    }
    void grownPoolGetsNewStorage()
    {
        QFETCH(bool, separate);
        NodePtr<VertexPool> pool(new VertexPool);
        pool->set_gl2_vertex_arrays(true);
        // Allocates the points and places them on the row of pixel centres used above. The second
        // call has the same first four points, so only the size of the storage differs for them.
        auto place = [&](uint64_t count) {
            QVERIFY(pool->alloc_vertices(count, separate));
            for (uint64_t i = 0; i < count; ++i) {
                pool->set_vertex_position(i, (4.5f + 6.0f * float(i)) / 32.0f - 1.0f, 0.5f / 32.0f, 0.0f);
                pool->set_vertex_color(i, 1, 1, 1, 1);
            }
        };
        glPointSize(1.0f);
        place(4);
        // The first draw makes a buffer for four vertices; the growth that follows has to replace
        // it.
        pool->render_geometry(m_renderer.get());
        // Without this clear, the first four points would still be lit from the earlier draw and
        // prove nothing about the second.
        glClear(GL_COLOR_BUFFER_BIT);
        place(10);
        pool->render_geometry(m_renderer.get());
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        const uint32_t buffer = pool->get_data()->buffer_id;
        // Interleaved vertices take 96 bytes each, so ten need 960; separate arrays need 28 for
        // each point. A buffer kept from the first draw would be smaller.
        QCOMPARE(bufferParameter(gl(), GL_ARRAY_BUFFER, buffer, GL_BUFFER_SIZE), separate ? 280 : 960);
        for (int i = 0; i < 10; ++i)
            QVERIFY2(m_gl->pixelAt(4 + 6 * i, 32) == kWhite, qPrintable(QStringLiteral("point %1").arg(i)));
        QVERIFY(m_renderer->vertex_pool_kill(pool.get()));
    }

    // The square's four sides through each mode: a loop closes it, a
    // strip leaves the left side open, separate lines draw the bottom and
    // the top, an unknown mode draws nothing.
    void polylineModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("fixedFunction");
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("left");
        QTest::newRow("2 loop, client arrays") << 2 << true << true << true << true;
        QTest::newRow("2 loop, vertex array") << 2 << false << true << true << true;
        QTest::newRow("1 strip") << 1 << true << true << true << false;
        // Vertices pair up as 0-1 and 2-3, so neither the right side, 1-2, nor the left side, 3-0,
        // is drawn.
        QTest::newRow("0 separate lines") << 0 << true << true << false << false;
        QTest::newRow("7 nothing") << 7 << true << false << false << false;
    }
    void polylineModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, fixedFunction);
        QFETCH(bool, bottom);
        QFETCH(bool, right);
        QFETCH(bool, left);
        NodePtr<Polyline> line = square(mode);
        line->set_gl2_vertex_arrays(fixedFunction);
        // Stays 0 in the fixed-function rows, which is also how the clean-up below knows there is
        // no program to delete.
        GLuint program = 0;
        const GLFunctions &g = gl();
        if (!fixedFunction) {
            auto vs = "#version 130\nin vec4 p; in vec4 c; out vec4 v;\nvoid main() { v = c; gl_Position = p; }\n";
            auto fs = "#version 130\nin vec4 v; out vec4 f;\nvoid main() { f = v; }\n";
            program = g.glCreateProgram();
            for (auto [type, text] : {std::pair<GLenum, const char *>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
                const GLuint s = g.glCreateShader(type);
                g.glShaderSource(s, 1, &text, nullptr);
                g.glCompileShader(s);
                g.glAttachShader(program, s);
            }
            // Position is attribute 0 and colour attribute 1 for polylines as well, fixed before
            // linking.
            g.glBindAttribLocation(program, 0, "p");
            g.glBindAttribLocation(program, 1, "c");
            g.glLinkProgram(program);
            g.glUseProgram(program);
        }
        line->render_geometry(m_renderer.get());
        if (program) {
            g.glUseProgram(0);
            g.glDeleteProgram(program);
        }
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // Each sample is the middle of a side, away from the corners where a neighbouring side
        // would light it too. Rows count from the bottom, so kLow is the bottom side.
        QCOMPARE(litNear(*m_gl, 32, kLow), bottom);
        QCOMPARE(litNear(*m_gl, kHigh, 32), right);
        QCOMPARE(litNear(*m_gl, kLow, 32), left);
        // Only the outline is drawn; a filled square would cover the centre.
        QCOMPARE(m_gl->pixelAt(32, 32), kBackground);
        PolylineData *d = line->get_data();
        QCOMPARE(d->buffer_usage, int32_t(GL_STATIC_DRAW));
        // A vertex array object is made only for the shader route; with client arrays the name
        // stays 0.
        QCOMPARE(d->vertex_array != 0, !fixedFunction);
        // Kill gives up the data record as well as the GL buffer, so d must not be read from here
        // on.
        line->kill(m_renderer.get());
        QCOMPARE(line->get_data(), nullptr);
    }

    void polylineModeTable()
    {
        QCOMPARE(RendererOpenGL::polyline_mode(2, false), uint32_t(GL_LINE_LOOP));
        QCOMPARE(RendererOpenGL::polyline_mode(0, false), uint32_t(GL_LINES));
        // An unknown mode gives 0, and so does a negative one, which must not be used as an index.
        QCOMPARE(RendererOpenGL::polyline_mode(7, false), 0u);
        // Patches take precedence over the mode, so even an unknown one gives GL_PATCHES.
        QCOMPARE(RendererOpenGL::polyline_mode(7, true), uint32_t(GL_PATCHES));
        QCOMPARE(RendererOpenGL::polyline_mode(-1, false), 0u);
    }

    // Vertices reallocated after the buffer was made: new storage of the
    // new size with every vertex in it, and the new lines drawn.
    void reallocatedPolylineGetsNewStorage_data()
    {
        QTest::addColumn<bool>("fixedFunction");
        QTest::newRow("client arrays") << true;
        QTest::newRow("vertex array") << false;
    }
    void reallocatedPolylineGetsNewStorage()
    {
        QFETCH(bool, fixedFunction);
        NodePtr<Polyline> line(new Polyline);
        line->set_gl2_vertex_arrays(fixedFunction);
        line->alloc_vertices(2, 0);
        line->set_vertex_position(0, -0.5f, -0.5f, 0.0f);
        line->set_vertex_position(1, 0.5f, -0.5f, 0.0f);
        // Prepare creates and fills the buffer without drawing, and finish ends what it began; the
        // two are called as a pair.
        QVERIFY(m_renderer->polyline_vb_prepare(line.get()));
        m_renderer->polyline_vb_finish(line.get());
        PolylineData *d = line->get_data();
        // Two vertices of 96 bytes each.
        QCOMPARE(bufferParameter(gl(), GL_ARRAY_BUFFER, d->vertex_buffer, GL_BUFFER_SIZE), 192);

        // The record stays the same, and it still names the buffer made for two vertices. The next
        // prepare has to notice that the size no longer fits.
        line->alloc_vertices(4, 0);
        line->set_all_colors(1, 1, 1, 1);
        // Segment k sets vertices 2k and 2k + 1, so these two calls fill all four.
        line->set_segment(0, vec4{-0.5f, -0.5f, 0, 1}, vec4{0.5f, -0.5f, 0, 1});
        line->set_segment(1, vec4{-0.5f, 0.5f, 0, 1}, vec4{0.5f, 0.5f, 0, 1});
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (fixedFunction) {
            line->render_geometry(m_renderer.get());
        } else {
            // through the client path's matrices is not possible here: read the buffer
            QVERIFY(m_renderer->polyline_vb_prepare(line.get()));
            m_renderer->polyline_vb_finish(line.get());
        }
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        QCOMPARE(bufferParameter(gl(), GL_ARRAY_BUFFER, d->vertex_buffer, GL_BUFFER_SIZE), 384);
        float top[4] = {};
        gl().glBindBuffer(GL_ARRAY_BUFFER, d->vertex_buffer);
        // Vertex 3 starts at 3 * 96 = 288, beyond the end of the old 192-byte buffer. It is the
        // end of the second segment, at (0.5, 0.5).
        gl().glGetBufferSubData(GL_ARRAY_BUFFER, 3 * 96, sizeof top, top);
        gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
        QCOMPARE(top[0], 0.5f);
        QCOMPARE(top[1], 0.5f);
        // The shader route was only prepared, not drawn, so there are no pixels to look at in that
        // row.
        if (fixedFunction)
            QVERIFY2(litNear(*m_gl, 32, kHigh), "the second segment of the new vertices is drawn");
        m_renderer->polyline_vb_kill(line.get());
        QCOMPARE(d->vertex_buffer, 0u);
    }

    void polylineKillFromAnotherThread()
    {
        NodePtr<Polyline> line = square(2);
        line->set_gl2_vertex_arrays(true);
        QVERIFY(m_renderer->polyline_vb_prepare(line.get()));
        m_renderer->polyline_vb_finish(line.get());
        const uint32_t buffer = line->get_data()->vertex_buffer;
        // A GL context is current on one thread at a time, so the other thread can't delete the
        // buffer. The call must leave the recorded name alone, or the buffer would be lost without
        // being deleted.
        std::thread other([&] { m_renderer->polyline_vb_kill(line.get()); });
        other.join();
        QCOMPARE(line->get_data()->vertex_buffer, buffer);
        // From the thread that has the context the same call deletes the buffer and sets the name
        // to 0.
        m_renderer->polyline_vb_kill(line.get());
        QCOMPARE(line->get_data()->vertex_buffer, 0u);
    }

    // The fixed-function helpers: clears, a coloured line, the viewport, the
    // scissor test and the colour mask.
    void clearsLinesAndMasks()
    {
        m_renderer->clear_color_depth_buffers(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
        QCOMPARE(m_gl->pixelAt(5, 5), kBackground);
        const float a[4] = {-1.0f, 0.0f, 0.0f, 1.0f}, b[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        const float white[4] = {1, 1, 1, 1};
        m_renderer->set_line_width(1.0f);
        // A horizontal line across the whole target at clip y = 0, which is row 32; the two
        // samples lie on it and the third well below.
        m_renderer->render_line(a, white, b, white);
        QVERIFY(litNear(*m_gl, 10, 32));
        QVERIFY(litNear(*m_gl, 50, 32));
        QCOMPARE(m_gl->pixelAt(32, 10), kBackground);
        // Start values that differ from the expected rectangle, so a getter that writes nothing is
        // caught.
        int x = -1, y = -1, w = 0, h = 0;
        m_renderer->get_viewport(&x, &y, &w, &h);
        QCOMPARE(QRect(x, y, w, h), QRect(0, 0, 64, 64));
        // The third element is the width, in the order x, y, width, height.
        QCOMPARE(m_renderer->get_viewport_ptr()[2], 64);
        // only the scissored corner takes the clear
        m_renderer->set_scissor(0, 0, 8, 8);
        m_renderer->set_scissor_state(true);
        m_renderer->clear_color_buffer(1.0f, 0.0f, 0.0f, 1.0f);
        // Scissoring also limits glClear, so leaving it on would confine the clear before each
        // later test to this 8 by 8 corner.
        m_renderer->set_scissor_state(false);
        QCOMPARE(m_gl->pixelAt(2, 2), qRgba(255, 0, 0, 255));
        QCOMPARE(m_gl->pixelAt(20, 20), kBackground);
        // with the colour mask off a clear changes nothing
        m_renderer->set_color_buffer_writing_state(false);
        m_renderer->clear_color_buffer(0.0f, 1.0f, 0.0f, 1.0f);
        // Switched back on before the checks, as a failed check leaves the function. With writing
        // off, init could not clear the target for the tests that follow.
        m_renderer->set_color_buffer_writing_state(true);
        QCOMPARE(m_gl->pixelAt(20, 20), kBackground);
        QVERIFY(m_renderer->is_geometry_instancing_supported());
        QVERIFY(QByteArray(m_renderer->get_api_version()).startsWith("4."));
        QVERIFY(m_renderer->get_max_combined_atomic_counters() > 0);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    }

    // --- the polyline object -------------------------------------------

    void segmentRanges_data()
    {
        QTest::addColumn<int>("vertices");
        QTest::addColumn<int>("segments");
        QTest::addColumn<int>("storedSegments");
        QTest::addColumn<int>("storedVertices");
        // The count is cut to the whole segments the vertices can hold: 10 / 2 = 5, and 2 * 5 = 10
        // vertices.
        QTest::newRow("100 on 10 vertices") << 10 << 100 << 5 << 10;
        QTest::newRow("3 on 10 vertices") << 10 << 3 << 3 << 6;
        // An odd vertex is left over: 3 / 2 = 1 segment, which uses 2 vertices.
        QTest::newRow("2 on 3 vertices") << 3 << 2 << 1 << 2;
        // The -1 is stored unchanged for both counts and not cut to the number of segments.
        QTest::newRow("-1: all") << 10 << -1 << -1 << -1;
    }
    void segmentRanges()
    {
        QFETCH(int, vertices);
        QFETCH(int, segments);
        QFETCH(int, storedSegments);
        QFETCH(int, storedVertices);
        NodePtr<Polyline> line(new Polyline);
        line->alloc_vertices(uint64_t(vertices), 0);
        line->set_draw_segment_count(segments);
        QCOMPARE(line->get_data()->draw_segment_count, storedSegments);
        QCOMPARE(line->get_data()->draw_vertex_count, storedVertices);
        line->set_first_segment(100);
        // The first segment may be equal to the number of segments, one past the last: with 10
        // vertices, 100 becomes 5 and the first vertex 10, which leaves nothing to draw.
        QCOMPARE(line->get_data()->first_segment, vertices / 2);
        QCOMPARE(line->get_data()->first_vertex, 2 * (vertices / 2));
    }

    void vertexSettersStopAtTheEnd()
    {
        NodePtr<Polyline> line(new Polyline);
        line->alloc_vertices(4, 1);
        // Starts with no flag set, so any flag found later was set by the calls below.
        line->get_data()->set_all_dirty(false);
        QVERIFY(!line->set_vertex_position(4, 1, 2, 3));
        QVERIFY(!line->set_vertex_color(4, vec4{1, 0, 0, 1}));
        // Segment 2 would need vertices 4 and 5, and there are only 0 to 3.
        QVERIFY(!line->set_segment(2, vec4{}, vec4{}));
        QVERIFY(!line->get_data()->any_dirty());
        QVERIFY(line->set_vertex_position(3, 1, 2, 3));
        QVERIFY(line->get_data()->positions_dirty);
        // Positions and colours have a flag each, so moving a vertex does not send the colours
        // again.
        QVERIFY(!line->get_data()->colors_dirty);
        QCOMPARE(line->get_vertex_position(3).z, 3.0f);
        NodePtr<Polyline> empty(new Polyline);
        // An object without vertices reports failure, as there is nothing to colour.
        QVERIFY(!empty->set_all_colors(1, 1, 1, 1));
    }

    // Pending lines replace the vertices at the next geometry update.
    void pendingLines()
    {
        NodePtr<Polyline> line(new Polyline);
        line->alloc_vertices(6, 0);
        // The result is the line's index among the pending ones, so the next call returns 1.
        QCOMPARE(line->add_line(vec4{0, 0, 0, 1}, vec4{1, 0, 0, 1}), 0);
        // The arguments alternate: start position, start colour, end position, end colour. That is
        // why vertex 2 is blue below and vertex 3 has y = 1.
        QCOMPARE(line->add_line(vec4{0, 1, 0, 1}, vec4{0, 0, 1, 1}, vec4{1, 1, 0, 1}, vec4{0, 0, 1, 1}), 1);
        QVERIFY(line->is_dirty());
        QVERIFY(line->update_geometry());
        // Two lines of two vertices. The six allocated before are gone, not added to.
        QCOMPARE(line->get_vertex_count(), uint64_t(4));
        // The first line was given no colours; its vertices have red and green at 1.
        QCOMPARE(line->get_vertex_color(0).x, 1.0f);
        QCOMPARE(line->get_vertex_color(1).y, 1.0f);
        QCOMPARE(line->get_vertex_color(2).z, 1.0f);
        QCOMPARE(line->get_vertex_position(3).y, 1.0f);
        QCOMPARE(line->get_data()->primitive_mode, 0);
        line->add_line(vec4{5, 0, 0, 1}, vec4{6, 0, 0, 1});
        line->update_geometry();
        // The update emptied the pending list. Had the first two lines remained in it, there would
        // be six vertices now.
        QCOMPARE(line->get_vertex_count(), uint64_t(2));
        QCOMPARE(line->get_vertex_position(0).x, 5.0f);
        // nothing pending: the dirty flag alone commits nothing
        line->set_dirty_flags(1);
        // Without this rule a raised flag would replace the vertices with an empty set.
        QVERIFY(!line->update_geometry());
        QCOMPARE(line->get_vertex_count(), uint64_t(2));
    }

    void sharedRecord()
    {
        NodePtr<Polyline> first(new Polyline);
        Polyline *second = new Polyline;
        // The second object is held by a plain pointer, and its own reference is given back by the
        // release below.
        second->add_ref();
        first->alloc_vertices(8, 1);
        // After this both objects use one record, so a change through either is seen by both. The
        // record counts its users and lasts until the last one lets go.
        QVERIFY(second->share_data(nullptr, first.get()));
        QVERIFY(!second->share_data(nullptr, nullptr));
        PolylineData *d = first->get_data();
        QCOMPARE(second->get_data(), d);
        QCOMPARE(d->get_users(), 2);
        second->release(nullptr);
        // Destroying one user lowers the count and must leave the vertices to the other.
        QCOMPARE(d->get_users(), 1);
        QCOMPARE(first->get_vertex_count(), uint64_t(8));
        // The last user lets go, so d must not be read after this line. The object stays usable
        // without a record and reports zero vertices.
        first->set_data(nullptr, nullptr);
        QCOMPARE(first->get_data(), nullptr);
        QCOMPARE(first->get_vertex_count(), uint64_t(0));
    }

    void flags()
    {
        NodePtr<Polyline> line(new Polyline);
        PolylineData *d = line->get_data();
        // The flag sets two fields in opposite ways: 1 selects client arrays without tangents, 0
        // the reverse.
        line->set_transform_flag(1);
        QVERIFY(d->gl2_vertex_arrays);
        QVERIFY(!d->use_tangent);
        line->set_transform_flag(0);
        QVERIFY(!d->gl2_vertex_arrays);
        QVERIFY(d->use_tangent);
        // A bit mask that replaces the whole format: 0x2 is the normal and 0x8 the colour.
        // Tangents, switched on just before by flag 0, go off because their bit is absent.
        line->set_vertex_format(0x2u | 0x8u);
        QVERIFY(d->use_normal && !d->use_tangent && d->use_color && !d->use_uv0 && !d->use_uv1);
        line->set_vertex_buffer_flag(1);
        QVERIFY(d->draw_patches);
    }
};

KORVALITE_TEST_MAIN(TestGlBuffers)
#include "tst_glbuffers.moc"
