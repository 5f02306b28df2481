/*
 * Checks textures, render targets, render windows and system font output against a real 64 x 64
 * context. The fixture, renderer and log are set up once and shared, while the gathered log lines
 * are emptied before each test. Textures start as pixel records in memory, are loaded into GL,
 * then queried or read back; targets are cleared, read, blitted and scanned for changes. Tests
 * that alter shared renderer limits put them back at their end. Teardown needs the context
 * current, and drops the targets, then the renderer, then the context.
 */
#include "engine3d/core/log.h"
#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/rendereropengl.h"
#include "engine3d/renderer/renderstates.h"
#include "engine3d/renderer/rendertargetopengl.h"
#include "engine3d/renderer/renderwindowopengl.h"
#include "engine3d/resources/image.h"
#include "engine3d/resources/texture.h"
#include "engine3d/scene/artifactscanner.h"
#include "engine3d/scene/font.h"
#include "platform/gl/glcontext.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QOpenGLContext>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace gxl3d;

namespace {

struct PluginDeleter
{
    // Pairs with the add_ref in initTestCase, so destroying the pointer gives up that one
    // reference.
    void operator()(RendererOpenGL *r) const { r->release(); }
};
using RendererPtr = std::unique_ptr<RendererOpenGL, PluginDeleter>;

// The user pointer is the one given to set_callback and is cast without a check, so it must point
// to a QStringList that lives as long as the log can call back.
void collect(const char *line, void *user)
{
    *static_cast<QStringList *>(user) << QString::fromUtf8(line);
}

// An RGB texture record of w x h whose pixel (x, y) is (x, y, x + y) + 16.
std::unique_ptr<TextureData> rgbTexture(int w, int h)
{
    auto data = std::make_unique<TextureData>();
    data->image.alloc(uint64_t(w), uint64_t(h), 1, Image::RGB8, true);
    uint8_t *p = data->image.get_pixels_8bit();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are packed without padding: in an image 3 wide, pixel (2, 1) starts at byte (1
            // * 3 + 2) * 3 = 15.
            uint8_t *px = p + (y * w + x) * 3;
            // Starting at 16 keeps the bytes of these small images away from zero, so a buffer
            // cleared to zero cannot pass for the picture. The largest value used, in an 8 x 8
            // image, is 16 + 7 + 7 = 30.
            px[0] = uint8_t(16 + x);
            px[1] = uint8_t(16 + y);
            px[2] = uint8_t(16 + x + y);
        }
    data->mode = 0;
    return data;
}

// Leaves the texture bound to the active unit, which the filters test uses for its own query
// afterwards.
GLint textureParameter(GLuint name, GLenum parameter)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    return value;
}

} // namespace

class TestGlTargets : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<GlFixture> m_gl;
    RendererPtr m_renderer;
    // Handed to set_log by address, so cleanupTestCase detaches it before this object is
    // destroyed.
    Log m_log;
    QStringList m_lines;

    // The cast is unchecked and relies on an OpenGL renderer making OpenGL targets. The caller
    // does not delete the pointer: it goes back through one of the renderer's kill calls.
    RenderTargetOpenGL *newTarget()
    {
        return static_cast<RenderTargetOpenGL *>(m_renderer->create_render_target());
    }

private slots:
    void initTestCase()
    {
        m_log.set_file_output(false);
        m_log.set_level(4);
        m_log.set_callback(collect, &m_lines);
        m_log.enable();
        // Installed before the renderer starts, so that messages from its init are gathered too.
        set_log(&m_log);
        m_gl = std::make_unique<GlFixture>(QSize(64, 64));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
        m_renderer.reset(new RendererOpenGL);
        m_renderer->add_ref();
        QVERIFY(m_renderer->init());
    }

    void cleanupTestCase()
    {
        // GL objects can be deleted only with their context current, so this comes before the
        // targets and the renderer go.
        m_gl->makeCurrent();
        m_renderer->kill_all_render_targets();
        m_renderer.reset();
        m_gl.reset();
        // Detached last, as the teardown above may still write to the log.
        set_log(nullptr);
    }

    void init()
    {
        m_gl->makeCurrent();
        m_lines.clear();
    }

    // An image larger than the context allows is refused before any GL call.
    void oversizeTexture()
    {
        RenderStates &states = m_renderer->states();
        const size_t maxSize = states.max_texture_size;
        const size_t units = states.texture_unit_count;
        // Lowers the limit to a fixed 2048, so the refusal and its message do not depend on the
        // machine's real limit.
        states.set_texture_units(2048, units);
        auto data = std::make_unique<TextureData>();
        // Only the width is over the limit: 4096 against 2048, with a height of exactly 2048. One
        // side too large is enough for a refusal.
        data->image.alloc(4096, 2048, 1, Image::RGBA8, true);
        QVERIFY(!m_renderer->texture_2d_load(data.get(), 0));
        QVERIFY(!data->loaded);
        QCOMPARE(data->gl_name, 0);
        QVERIFY(!m_lines.filter("texture loading failed (texture size must be <= 2048x2048)").isEmpty());
        // The limits live in the shared renderer, and later tests load textures under them.
        states.set_texture_units(maxSize, units);
    }

    // The alignment follows from the row length of width * 3 bytes: 9 is odd and gives 1, 18
    // divides by 2 but not by 4 and gives 2, and 24 gives 4.
    void unpackAlignment_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("alignment");
        QTest::newRow("3 wide") << 3 << 1;
        QTest::newRow("6 wide") << 6 << 2;
        QTest::newRow("8 wide") << 8 << 4;
    }

    // The upload reads RGB rows of any width right, and the read-back
    // writes exactly width x 3 bytes a row.
    void unpackAlignment()
    {
        QFETCH(int, width);
        QFETCH(int, alignment);
        auto data = rgbTexture(width, 3);
        const std::vector<uint8_t> original(data->image.get_pixels_8bit(),
                                            data->image.get_pixels_8bit() + width * 3 * 3);
        QVERIFY(m_renderer->texture_2d_load(data.get(), 0));
        // A wrong setting would skew the picture: under an alignment of 4, GL would read 9-byte
        // rows at a stride of 12, and go wrong from the second row on.
        GLint unpack = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        QCOMPARE(unpack, alignment);
        QVERIFY(data->loaded);
        QVERIFY(data->gl_name != 0);
        QVERIFY(!data->pixels_changed);
        QVERIFY(m_renderer->get_texture_names().back() == uint32_t(data->gl_name));
        // A second load does nothing.
        const int name = data->gl_name;
        QVERIFY(m_renderer->texture_2d_load(data.get(), 0));
        QCOMPARE(data->gl_name, name);

        // Cleared first, so that the comparison can succeed only if the read-back wrote the
        // pixels.
        std::memset(data->image.get_pixels_8bit(), 0, original.size());
        QVERIFY(m_renderer->texture_2d_read_pixmap_rgb_u8(data.get()));
        const std::vector<uint8_t> back(data->image.get_pixels_8bit(), data->image.get_pixels_8bit() + original.size());
        QCOMPARE(back, original);
        QVERIFY(m_renderer->texture_unload(data.get()));
        QCOMPARE(data->gl_name, 0);
        // Unloading has set the name to 0, so a second unload has nothing to delete and reports
        // false.
        QVERIFY(!m_renderer->texture_unload(data.get()));
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    }

    void unitOutOfRange()
    {
        RenderStates &states = m_renderer->states();
        const size_t maxSize = states.max_texture_size;
        const size_t units = states.texture_unit_count;
        // Fixes the count at 16, whatever the context offers, so that units 0 to 15 are valid and
        // 16 is the first one refused.
        states.set_texture_units(maxSize, 16);
        auto data = rgbTexture(4, 4);
        QVERIFY(m_renderer->texture_2d_load(data.get(), 2));
        // A snapshot of the renderer's own record of bindings, which the refused calls below must
        // leave as it is.
        const std::vector<int32_t> before = states.bound_textures;
        QVERIFY(!m_renderer->texture_bind(data.get(), 40));
        QVERIFY(!m_renderer->texture_bind(nullptr, 16));
        QVERIFY(!m_renderer->texture_activate_rt(uint32_t(data->gl_name), 40));
        QCOMPARE(states.bound_textures, before);
        QVERIFY(m_renderer->texture_bind(data.get(), 5));
        QCOMPARE(states.bound_textures[5], data->gl_name);
        QCOMPARE(int(states.active_unit), 5);
        // Clears the recorded binding of unit 5 and also returns the active unit to 0.
        QVERIFY(m_renderer->reset_all_texture_units());
        QCOMPARE(states.bound_textures[5], 0);
        QCOMPARE(int(states.active_unit), 0);
        m_renderer->texture_unload(data.get());
        states.set_texture_units(maxSize, units);
    }

    void filters_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("filtering");
        QTest::addColumn<int>("minFilter");
        QTest::addColumn<int>("magFilter");
        QTest::addColumn<bool>("mipmaps");
        QTest::newRow("mipmaps, linear") << 1 << 2 << int(GL_LINEAR_MIPMAP_LINEAR) << int(GL_LINEAR) << true;
        QTest::newRow("mipmaps, nearest") << 1 << 1 << int(GL_NEAREST_MIPMAP_NEAREST) << int(GL_NEAREST) << true;
        // Without mipmaps the minifying filter must not be a mipmap one: a texture with level 0
        // alone would be incomplete under it.
        QTest::newRow("no mipmaps, linear") << 0 << 2 << int(GL_LINEAR) << int(GL_LINEAR) << false;
    }

    void filters()
    {
        QFETCH(int, mode);
        QFETCH(int, filtering);
        QFETCH(int, minFilter);
        QFETCH(int, magFilter);
        QFETCH(bool, mipmaps);
        auto data = rgbTexture(8, 8);
        data->mode = uint8_t(mode);
        data->filtering_mode = filtering;
        QVERIFY(m_renderer->texture_2d_load(data.get(), 0));
        const GLuint name = GLuint(data->gl_name);
        QCOMPARE(textureParameter(name, GL_TEXTURE_MIN_FILTER), minFilter);
        QCOMPARE(textureParameter(name, GL_TEXTURE_MAG_FILTER), magFilter);
        GLint levelWidth = 0;
        // Level 1 of an 8 x 8 texture is 4 wide, and a level that was never made reports 0. The
        // query works on the texture that textureParameter left bound.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levelWidth);
        QCOMPARE(levelWidth, mipmaps ? 4 : 0);
        QCOMPARE(textureParameter(name, GL_TEXTURE_WRAP_S), int(GL_REPEAT));
        m_renderer->texture_unload(data.get());
    }

    void colorBuffersAndSamples()
    {
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        RenderTargetOpenGL *target = newTarget();
        // Asks for more than is granted: 16 colour buffers come back as 8, and 32 samples as the
        // context's maximum if that is lower, so 4 where GL_MAX_SAMPLES is 4.
        QVERIFY(target->create_target_rb(16, 16, 3, 0, 16, 0, 32));
        QCOMPARE(int(target->get_color_count()), 8);
        QCOMPARE(target->get_samples(), std::min(32, int(maxSamples)));
        QVERIFY(target->get_color_renderbuffer(7) != 0);
        // Cutting a request down to the limits is not recorded as an error.
        QCOMPARE(target->get_error_length(), size_t(0));
        QVERIFY(m_renderer->kill_render_target(target->get_id()));
        // Zero holds only if the tests before this one have killed their targets too.
        QCOMPARE(m_renderer->get_num_render_targets(), 0);
        QVERIFY(!m_renderer->kill_render_target(uint32_t(999999)));
    }

    // An incomplete framebuffer adds the status to the error text, in four
    // upper-case hexadecimal digits and CR LF.
    void creationErrorText()
    {
        RenderTargetOpenGL *target = newTarget();
        // GL_BGR is no renderbuffer format: the colour attachment stays
        // empty and the framebuffer incomplete.
        QVERIFY(!target->create_target_rb(8, 8, 2, 0, 1, 0, 0));
        // Drops the flag raised by the refused format, so that it is not counted against a later
        // check.
        glGetError();
        const QString first = QString::fromUtf8(target->get_error());
        // The last two digits are left open because the exact status may differ between drivers.
        QVERIFY2(QRegularExpression("^RenderTargetOpenGL - FBO creation error: 8C[0-9A-F]{2}\r\n$").match(first).hasMatch(),
                 qPrintable(first));
        const size_t before = target->get_error_length();
        target->append_status_error("RenderTargetOpenGL", 0x8CD6);
        // Error text accumulates, so the new message is cut out from the old length onwards.
        const QByteArray added = QByteArray(target->get_error()).mid(int(before));
        QCOMPARE(added, QByteArray("RenderTargetOpenGL - FBO creation error: 8CD6\r\n"));
        QCOMPARE(target->get_error_length(), before + size_t(added.size()));
        target->clear_error();
        QCOMPARE(target->get_error_length(), size_t(0));
        // A target whose creation failed is still registered with the renderer and has to be
        // killed like any other.
        QVERIFY(m_renderer->kill_render_target(target));
    }

    // Draw into a texture target, read its pixels back, copy it to another
    // with a blit; the scanner counts what changed between two frames.
    void drawReadAndBlit()
    {
        RenderTargetOpenGL *a = newTarget();
        RenderTargetOpenGL *b = newTarget();
        QVERIFY(a->create_target(8, 4, 3, 0, false, true, 0));
        QVERIFY(b->create_target(8, 4, 3, 0, false, true, 0));
        QVERIFY(a->get_color_texture() && a->get_depth_texture() && a->get_fbo());
        QVERIFY(a->bind());
        QVERIFY(a->clear_color(0, 1.0f, 0.0f, 0.0f, 1.0f));
        QVERIFY(a->unbind());
        std::vector<uint8_t> pixels(8 * 4 * 4, 0);
        QVERIFY(a->read_color_rgba_u8(pixels.data()));
        QCOMPARE(int(pixels[0]), 255);
        QCOMPARE(int(pixels[1]), 0);
        // The last of the 8 * 4 = 32 pixels: index 31, with its red byte at 124. Checking both
        // ends shows that the whole target was cleared and read.
        QCOMPARE(int(pixels[31 * 4]), 255);

        QVERIFY(m_renderer->fbo_blit(a->get_fbo(), 0, 0, 8, 4, b->get_fbo(), 0, 0, 8, 4, true, false));
        // Using one framebuffer as both source and destination is refused.
        QVERIFY(!m_renderer->fbo_blit(a->get_fbo(), 0, 0, 8, 4, a->get_fbo(), 0, 0, 8, 4, true, false));
        std::vector<uint8_t> copied(8 * 4 * 3, 0);
        QVERIFY(b->read_color_rgb_u8(copied.data()));
        QCOMPARE(int(copied[0]), 255);
        QCOMPARE(int(copied[8 * 4 * 3 - 3]), 255);

        ArtifactScanner *scanner = new ArtifactScanner;
        scanner->set_render_target(a);
        // The first scan has no earlier frame to compare with and counts 0; it sets the reference
        // for the second.
        QVERIFY(scanner->scan(m_renderer.get(), false));
        QCOMPARE(scanner->get_last_count(), 0);
        a->bind();
        // A clear obeys the scissor box, so only 3 x 2 = 6 pixels turn from red to green, which is
        // the count expected below.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 3, 2);
        a->clear_color(0, 0.0f, 1.0f, 0.0f, 1.0f);
        // Switched off at once, since the scissor test would also cut later clears and blits in
        // this context.
        glDisable(GL_SCISSOR_TEST);
        a->unbind();
        QVERIFY(scanner->scan(m_renderer.get(), false));
        QCOMPARE(scanner->get_last_count(), 6);
        scanner->release(m_renderer.get());
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        m_renderer->kill_all_render_targets();
    }

    // The source is 8 x 4 and only the right edge of the destination varies. At 16 the picture is
    // stretched and filtered linearly, unless depth is copied too, because GL allows only nearest
    // filtering for a depth blit.
    void blitFilter_data()
    {
        QTest::addColumn<int>("dx1");
        QTest::addColumn<bool>("depth");
        QTest::addColumn<int>("filter");
        QTest::newRow("same corners") << 8 << false << int(GL_NEAREST);
        QTest::newRow("scaled") << 16 << false << int(GL_LINEAR);
        QTest::newRow("scaled with depth") << 16 << true << int(GL_NEAREST);
    }

    void blitFilter()
    {
        QFETCH(int, dx1);
        QFETCH(bool, depth);
        QFETCH(int, filter);
        QCOMPARE(int(RendererOpenGL::blit_filter(8, 4, dx1, 4, depth)), filter);
    }

    // The system bitmap font at a pixel position from the lower left corner.
    void printSystemFont()
    {
        m_gl->bindFramebuffer();
        // A scissor box left on would limit the clear and leave old pixels to be counted.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        Font *font = new Font;
        font->print(m_renderer.get(), true, 4, 40, 1.0f, 0.0f, 0.0f, 1.0f, "W%d", 8);
        font->release(m_renderer.get());
        int red = 0, redBelow = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool isRed = m_gl->pixelAt(x, y) == qRgba(255, 0, 0, 255);
                red += isRed ? 1 : 0;
                // The text starts at row 40, counted from the bottom; the limit of 36 leaves four
                // rows of slack for parts of a glyph below that position.
                redBelow += isRed && y < 36 ? 1 : 0;
            }
        // A loose lower bound: it shows that glyphs were drawn without tying the test to their
        // exact shape.
        QVERIFY2(red > 10, qPrintable(QString::number(red)));
        QCOMPARE(redBelow, 0);
        QCOMPARE(m_gl->pixelAt(60, 4), qRgba(0, 0, 255, 255));
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        m_gl->releaseFramebuffer();
    }

    void windowWithoutContext()
    {
        // The window is never created, so each call has to fail quietly instead of reaching for a
        // context. The -1 in major shows that a failed query leaves its output alone.
        RenderWindowOpenGL window;
        int major = -1;
        QVERIFY(!window.make_current(true));
        QVERIFY(!window.set_vsync(true));
        QVERIFY(!window.swap_buffers());
        QVERIFY(!window.get_gl_version(&major, nullptr));
        QCOMPARE(major, -1);
        QVERIFY(!window.is_gl_version_supported(2, 0));
        QVERIFY(!window.load_extensions());
        QCOMPARE(window.get_num_extensions(), 0);
        QVERIFY(!window.get_extension(0));
        QVERIFY(!window.get_platform_context());
        QVERIFY(!window.platform_attach_context(nullptr));
        QVERIFY(!window.is_created());
    }

    void multisamplingNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("samples");
        QTest::newRow("off") << QByteArray("Off") << 0;
        QTest::newRow("2x") << QByteArray("2X MSAA") << 2;
        QTest::newRow("4x") << QByteArray("4X MSAA") << 4;
        QTest::newRow("8x") << QByteArray("8X MSAA") << 8;
        // An unlisted name gives 0 samples; the number at its front is not parsed.
        QTest::newRow("unknown") << QByteArray("16X MSAA") << 0;
    }

    void multisamplingNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, samples);
        QCOMPARE(RenderWindowOpenGL::samples_for(name.constData()), samples);
    }

    // A context of its own on an offscreen surface: the request as made,
    // the version of the real context and its extension list.
    void windowOnMesa()
    {
        auto *window = static_cast<RenderWindowOpenGL *>(m_renderer->create_render_window());
        // The first three entries correspond to the major version 3, minor version 2 and core
        // profile checked in the request below.
        const int format[7] = {3, 2, 1, 0, 24, 0, 32};
        QVERIFY(window->create(nullptr, nullptr, 32, 32, "4X MSAA", nullptr, format));
        QVERIFY(window->is_created());
        QVERIFY(window->is_current());
        const GLContextRequest &request = window->get_platform()->request();
        QCOMPARE(request.samples, 4);
        QVERIFY(request.coreProfile);
        QCOMPARE(request.majorVersion, 3);
        QCOMPARE(request.minorVersion, 2);
        QVERIFY(window->get_platform_context());
        QCOMPARE(static_cast<QOpenGLContext *>(window->get_platform_context()), QOpenGLContext::currentContext());

        QVERIFY(window->is_gl_version_supported(3, 2));
        QVERIFY(!window->is_gl_version_supported(9, 0));
        int major = 0, minor = 0;
        QVERIFY(window->get_gl_version(&major, &minor));
        QVERIFY(major >= 3);
        // The class is the major version capped at 4, so a 4.x context gives 4 and a 3.x context
        // gives 3.
        QCOMPARE(window->get_gl_version_class(), std::min(major, 4));

        QVERIFY(window->load_extensions());
        QVERIFY(window->get_num_extensions() > 0);
        const QByteArray first = window->get_extension(0);
        QVERIFY(first.startsWith("GL_"));
        QVERIFY(window->is_extension_supported(first.constData()));
        QVERIFY(!window->is_extension_supported("GL_NO_SUCH_extension"));
        QVERIFY(!window->is_extension_supported(nullptr));
        QVERIFY(window->set_vsync(false));
        QVERIFY(!window->swap_buffers());
        // Passing false releases the context, after which the thread has no current one.
        QVERIFY(window->make_current(false));
        QVERIFY(!QOpenGLContext::currentContext());

        QVERIFY(m_renderer->kill_render_window(window));
        // The renderer no longer knows this window after the first kill, so the second reports
        // false.
        QVERIFY(!m_renderer->kill_render_window(window));
        // The window's context had replaced the fixture's as the current one, so the fixture's is
        // put back for what follows.
        m_gl->makeCurrent();
    }
};

KORVALITE_TEST_MAIN(TestGlTargets)
#include "tst_gltargets.moc"
