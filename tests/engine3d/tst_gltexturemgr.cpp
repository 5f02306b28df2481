// The texture manager's work with a real renderer: cube faces read from
// memory, a texture refreshed from a file, textures taken from render
// targets and the screenshot.
#include "engine3d/plugins/imagecodecstb.h"
#include "engine3d/renderer/rendereropengl.h"
#include "engine3d/renderer/rendertarget.h"
#include "engine3d/resources/image.h"
#include "engine3d/resources/texture.h"
#include "engine3d/resources/texturemgr.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <GL/gl.h>

#include <memory>
#include <vector>

using namespace gxl3d;

namespace {

// The renderer is reference counted, so the unique_ptr gives its reference back with release()
// instead of calling delete. It pairs with the add_ref() made right after the renderer is created.
struct PluginDeleter
{
    void operator()(RendererOpenGL *r) const { r->release(); }
};

// PNG is lossless, so a test can compare decoded pixels with the colour exactly. The image is one
// flat colour, which makes the result independent of any flipping or mirroring on load.
QByteArray png(QRgb colour, int size = 4)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// One GL context, one renderer and the manager singleton serve all the tests here, so each test
// kills the textures it makes and compares resource counts with a value taken at its own start.
// The framework calls initTestCase once, init before each test and cleanupTestCase at the end.
class TestGlTextureMgr : public QObject
{
    Q_OBJECT

private:
    // Declared before the renderer because members are destroyed in reverse order: if cleanup
    // never runs, the renderer still goes before the context it draws with.
    std::unique_ptr<GlFixture> m_gl;
    std::unique_ptr<RendererOpenGL, PluginDeleter> m_renderer;
    QTemporaryDir m_dir;
    TextureMgr *m_manager = TextureMgr::get_instance();

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_gl = std::make_unique<GlFixture>(QSize(64, 64));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
        m_renderer.reset(new RendererOpenGL);
        // Takes the reference that PluginDeleter releases.
        m_renderer->add_ref();
        QVERIFY(m_renderer->init());
        // The codec has to be registered before the tests run, since the cube faces and the update
        // file are encoded images that the manager must decode.
        QVERIFY(m_manager->add_image_codec(new ImageCodecStb));
        QVERIFY(m_manager->get_save_codec());
    }

    // The order matters: the context is made current for the GL calls, the manager terminates
    // while it still has a renderer to pass, then the renderer goes, and the context goes last.
    void cleanupTestCase()
    {
        m_gl->makeCurrent();
        m_manager->terminate(m_renderer.get());
        m_renderer.reset();
        m_gl.reset();
    }

    // Puts the fixture's context and framebuffer back before each test, because
    // renderTargetTextures binds another target and the clears and reads of later tests go to
    // whatever is bound.
    void init()
    {
        m_gl->makeCurrent();
        m_gl->bindFramebuffer();
    }

    // Six faces of six colours; a face that no codec reads leaves no texture.
    void cubeFacesFromMemory_data()
    {
        QTest::addColumn<int>("badFace");
        // -1 matches no face index in the loop, so all six faces get a valid PNG.
        QTest::newRow("all six read") << -1;
        QTest::newRow("face 3 unreadable") << 3;
        QTest::newRow("face 0 empty") << 0;
    }
    void cubeFacesFromMemory()
    {
        QFETCH(int, badFace);
        const QRgb colours[6] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                 qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
        // Owns the bytes that buffers points into, so it has to outlive the call that creates the
        // cube.
        QByteArray files[6];
        const unsigned char *buffers[6];
        size_t sizes[6];
        for (int face = 0; face < 6; ++face) {
            files[face] = face == badFace ? QByteArray("not an image at all") : png(colours[face]);
            buffers[face] = reinterpret_cast<const unsigned char *>(files[face].constData());
            // The two bad rows differ here: face 3 passes 19 bytes of text that no codec can
            // decode, while face 0 passes a valid pointer with a size of zero.
            sizes[face] = face == badFace && face == 0 ? 0 : size_t(files[face].size());
        }
        const int before = m_manager->get_num_resources();
        Texture *cube = m_manager->create_cube_texture_from_memory(buffers, sizes, true);
        if (badFace >= 0) {
            QCOMPARE(cube, nullptr);
            // Failure at face 3 comes after three good faces, so an equal count also shows that
            // nothing half built stays registered.
            QCOMPARE(m_manager->get_num_resources(), before);
            return;
        }
        QVERIFY(cube);
        QCOMPARE(cube->get_type(), 4);
        QCOMPARE(cube->get_face_size(), uint64_t(4));
        for (int face = 0; face < 6; ++face) {
            const uint8_t *p = cube->get_face(face)->get_pixels_8bit();
            QVERIFY(p);
            QCOMPARE(int(p[0]), qRed(colours[face]));
            QCOMPARE(int(p[1]), qGreen(colours[face]));
            QCOMPARE(int(p[2]), qBlue(colours[face]));
        }
        // and the GPU gets them
        QVERIFY(m_manager->upload_texture(m_renderer.get(), cube, 0));
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // 4 x 4 texels of four bytes. Each row is 16 bytes, a multiple of GL's default pack
        // alignment of 4, so the rows are read without padding.
        uint8_t texel[4 * 4 * 4] = {};
        // The cube face targets are consecutive, so + 3 is the fourth face, yellow (255, 255, 0)
        // in the colours table. The call reads the cube map bound to the active unit and so relies
        // on upload_texture leaving this one bound.
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        QCOMPARE(int(texel[0]), 255);
        QCOMPARE(int(texel[1]), 255);
        QCOMPARE(int(texel[2]), 0);
        QCOMPARE(m_manager->kill_texture(m_renderer.get(), cube), true);
        QCOMPARE(m_manager->get_num_resources(), before);
    }

    // A 2D texture on the GPU refreshed from an image file of its size: the
    // GPU pixels are the file's, the CPU image is untouched.
    void updateFromFile()
    {
        Texture *texture = m_manager->create_texture_2d(4, 4, Image::RGB8);
        QVERIFY(texture);
        // A colour unlike the file's, uploaded first, so that finding 200, 100, 50 later can only
        // mean the update reached the GPU.
        texture->get_image()->fill_rgb_8bit(10, 20, 30);
        QVERIFY(m_manager->upload_texture(m_renderer.get(), texture, 0));
        const QString path = m_dir.filePath(QStringLiteral("update.png"));
        QImage file(4, 4, QImage::Format_RGB32);
        file.fill(qRgb(200, 100, 50));
        QVERIFY(file.save(path));
        // The temporary made by toUtf8() lives until the end of the full expression, so the path
        // pointer is valid for the whole call.
        QVERIFY(m_manager->update_texture_from_file(m_renderer.get(), texture, path.toUtf8().constData(), false));
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // Overwrites the CPU image with the GPU pixels, which is how the test sees what the update
        // did.
        QVERIFY(m_renderer->texture_2d_read_pixmap_rgb_u8(texture->get_data()));
        // read back into the texture's own RGB image
        const uint8_t *p = texture->get_pixels();
        QVERIFY(p);
        QCOMPARE(int(p[0]), 200);
        QCOMPARE(int(p[1]), 100);
        QCOMPARE(int(p[2]), 50);
        // A missing file, a null renderer and a null path each make the update return false.
        QVERIFY(!m_manager->update_texture_from_file(m_renderer.get(), texture, m_dir.filePath(QStringLiteral("missing.png")).toUtf8().constData(), false));
        QVERIFY(!m_manager->update_texture_from_file(nullptr, texture, path.toUtf8().constData(), false));
        QVERIFY(!m_manager->update_texture_from_file(m_renderer.get(), texture, nullptr, false));
        m_manager->kill_texture(m_renderer.get(), texture);
    }

    // A target cleared to a colour: the texture takes its colour (or depth)
    // texture name; a copy reads its pixels, into an image of another pixel
    // size too.
    void renderTargetTextures()
    {
        RenderTarget *target = m_renderer->create_render_target();
        QVERIFY(target->create_target(8, 4, 3, 0, false, true, 0));
        QVERIFY(target->bind());
        // Green, opaque. The target must be bound for the clear to reach it and not the fixture's
        // framebuffer.
        QVERIFY(target->clear_color(0, 0.0f, 1.0f, 0.0f, 1.0f));
        QVERIFY(target->unbind());
        const int before = m_manager->get_num_resources();
        Texture *colour = m_manager->create_texture_from_render_target(target, 0);
        Texture *depth = m_manager->create_depth_texture_from_render_target(target);
        QCOMPARE(m_manager->get_num_resources(), before + 2);
        // The texture holds the same GL name as the target, not a copy of its pixels, so it
        // depends on the target staying alive.
        QCOMPARE(uint32_t(colour->get_data()->render_target_texture), target->get_color_texture());
        QCOMPARE(uint32_t(depth->get_data()->render_target_texture), target->get_depth_texture());
        QVERIFY(colour->get_data()->loaded);
        QCOMPARE(colour->get_type(), 2);
        QVERIFY(!colour->attach_render_target_color(nullptr, 0));

        // an RGB image of the target's size: the RGBA copy makes it four bytes a pixel
        QVERIFY(colour->alloc_2d(8, 4, Image::RGB8));
        QVERIFY(colour->copy_from_render_target_rgba(target));
        QCOMPARE(colour->get_pixel_format(), int(Image::RGBA8));
        // Fetched after the copy because that replaces the pixel buffer. The RGB copy further down
        // does so again, which is why the last check asks for the pointer anew.
        const uint8_t *p = colour->get_pixels();
        // Pixel 31 is the last of the 32, so bytes 125 and 127 are its green and alpha: the whole
        // image was filled, not just its start.
        QCOMPARE(int(p[31 * 4 + 1]), 255);
        QCOMPARE(int(p[31 * 4 + 3]), 255);
        QVERIFY(colour->copy_from_render_target_rgb(target));
        QCOMPARE(colour->get_pixel_format(), int(Image::RGB8));
        QCOMPARE(int(colour->get_pixels()[31 * 3 + 1]), 255);
        QVERIFY(!colour->copy_from_render_target_rgb(nullptr));
        // The textures go before the target whose GL textures they name.
        m_manager->kill_texture(nullptr, colour);
        m_manager->kill_texture(nullptr, depth);
        QVERIFY(m_renderer->kill_render_target(target));
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    }

    // The colour buffer read into an image of another pixel size is made
    // again first (not written past its end).
    void colourBufferIntoAnRgbImage()
    {
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        Texture *texture = m_manager->create_texture_2d(64, 64, Image::RGB8);
        QVERIFY(texture->read_color_buffer(m_renderer.get()));
        QCOMPARE(texture->get_pixel_format(), int(Image::RGBA8));
        // Byte 16380 is the red of the last pixel. The RGB8 image had only 12288 bytes, so this
        // lies in the part gained by making it again.
        QCOMPARE(int(texture->get_pixels()[64 * 64 * 4 - 4]), 255);
        m_manager->kill_texture(nullptr, texture);
    }

    // Top half red, bottom half green: the saved file is the right way up.
    void screenshot()
    {
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // GL counts rows from the bottom, so y from 32 to 63 is the upper half. glClear obeys the
        // scissor box, and the red clear leaves the green below alone.
        glScissor(0, 32, 64, 32);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        // The second round shows that taking one screenshot does not spoil the next.
        for (int round = 0; round < 2; ++round) {
            const QString path = m_dir.filePath(QStringLiteral("shot%1.jpg").arg(round));
            QVERIFY(m_manager->save_screenshot(m_renderer.get(), path.toUtf8().constData()));
            const QImage saved(path);
            QCOMPARE(saved.size(), QSize(64, 64));
            // QImage counts rows from the top, so row 8 is in the red half and row 56 in the green
            // one. Both are far from the edge at row 32, where JPEG blurs the colours; the limits
            // of 230 and 30 allow for the remaining loss.
            const QRgb top = saved.pixel(32, 8), bottom = saved.pixel(32, 56);
            QVERIFY2(qRed(top) > 230 && qGreen(top) < 30, "the top row is red");
            QVERIFY2(qGreen(bottom) > 230 && qRed(bottom) < 30, "the bottom row is green");
        }
        QVERIFY(!m_manager->save_screenshot(nullptr, "x.jpg"));
        QVERIFY(!m_manager->save_screenshot(m_renderer.get(), nullptr));
    }
};

// The moc file is included after this because the Q_OBJECT class is declared in a .cpp, not in a
// header.
KORVALITE_TEST_MAIN(TestGlTextureMgr)
#include "tst_gltexturemgr.moc"
