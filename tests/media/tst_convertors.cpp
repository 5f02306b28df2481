/*
 * Checks the upload of bitmaps into OpenGL textures by reading the texels back and comparing them
 * with the source pixels or with computed colours. Nearly every test takes the same path: build a
 * bitmap, let the handler choose a convertor, call init() once, then read the texture, often
 * followed by upload() with a later frame. Packed formats are mostly compared byte for byte, while
 * planar frames and packed 4:2:2 are compared as RGB with a tolerance of 2 levels. All tests share
 * one GL context, so GL state left behind by one can reach the next. Several tests therefore also
 * check which state a convertor leaves.
 */
#include "media/bitmap/bitmaptotexture.h"

#include "core/attribute.h"
#include "core/installable.h"
#include "media/bitmap/korbitmap.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtOpenGL/QGLFramebufferObject>

// Has to come before the GL headers, which test for it when they are read and otherwise leave out
// the prototypes of extension functions.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using BitmapPtr = std::unique_ptr<KorBitmap>;
using ConvertorPtr = std::unique_ptr<BitmapToTextureConvertor>;

// The texture's level 0, packed tightly, in the given client format.
QByteArray readTexture(const Texture &texture, GLenum format, GLenum type, int bytesPerPixel)
{
    // The texture stays bound to the active unit afterwards.
    glBindTexture(GL_TEXTURE_2D, texture.name);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // With the default alignment of 4, GL pads each row it writes. For 3x5 RGB, 9-byte rows would
    // start 12 bytes apart and end at byte 57 of a 45-byte buffer. The caller's value is put back
    // after the read.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    QByteArray bytes(int(texture.width * texture.height) * bytesPerPixel, '\0');
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, bytes.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    return bytes;
}

// The pixels a packed bitmap shows, rows packed tightly.
QByteArray visibleBytes(const KorBitmap &bitmap)
{
    // Counts pixels and not bytesPerRow, so padding is left out: a BGR888 row of 5 pixels in 17
    // bytes contributes 15.
    const int rowBytes = bitmap.width * KorBitmap::bytesPerPixel(bitmap.format);
    QByteArray bytes;
    for (int y = 0; y < bitmap.height; ++y)
        bytes.append(reinterpret_cast<const char *>(bitmap.planes[0].data + y * bitmap.planes[0].bytesPerRow), rowBytes);
    return bytes;
}

// Fills the whole plane, row padding included, so padding that slips into a texture shows up as
// wrong bytes. Values wrap at 256, and because 13 is odd they repeat only after 256 bytes.
BitmapPtr patterned(int format, int width, int height, int bytesPerRow, int seed)
{
    BitmapPtr bitmap(KorBitmap::createPacked(width, height, format, bytesPerRow));
    // Read back from the bitmap because callers may pass 0 and leave the row length to
    // createPacked().
    const int row = bitmap->planes[0].bytesPerRow;
    for (int b = 0; b < row * height; ++b)
        bitmap->planes[0].data[b] = std::uint8_t(b * 13 + seed);
    return bitmap;
}

// A planar frame split in two: the left half of luma leftY, the right half
// rightY, chroma u, v everywhere. NV12 gets interleaved u, v pairs.
BitmapPtr splitFrame(int format, int width, int height, int leftY, int rightY, int u, int v)
{
    // The halves meet at width / 2; for a width of 64, columns 0 to 31 get leftY and columns 32 to
    // 63 get rightY.
    BitmapPtr bitmap(KorBitmap::create(KorBitmapFormat{format, width, height}));
    KorBitmap::Plane &luma = bitmap->planes[0];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            luma.data[y * luma.bytesPerRow + x] = std::uint8_t(x < width / 2 ? leftY : rightY);
    // Plane 0 is luma, so chroma starts at 1. NV12 has one chroma plane with u on even bytes and v
    // on odd ones, counted across the whole plane: an even row length keeps the pairs aligned. The
    // other formats have u in plane 1 and v in plane 2.
    for (int i = 1; i < KorBitmap::planeCount(format); ++i) {
        KorBitmap::Plane &plane = bitmap->planes[std::size_t(i)];
        for (int b = 0; b < plane.bytesPerRow * bitmap->planeHeight(i); ++b) {
            if (format == KorBitmap::NV12)
                plane.data[b] = std::uint8_t(b % 2 == 0 ? u : v);
            else
                plane.data[b] = std::uint8_t(i == 1 ? u : v);
        }
    }
    return bitmap;
}

GLint integer(GLenum name)
{
    // A failed query leaves the variable untouched, so starting at -1 keeps a failure from passing
    // as the 0 that several tests expect.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

// Qt Test calls initTestCase() once, init() before each test function and each data row, and
// cleanupTestCase() at the end. The context and the handler are thus shared, while the framebuffer
// binding is renewed every time.
class TestConvertors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_gl = std::make_unique<GlFixture>(QSize(64, 64));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
    }
    void init()
    {
        // The context must be current before any GL call. Binding the fixture's framebuffer gives
        // passRestoresCallerState() a known binding to find again.
        m_gl->makeCurrent();
        m_gl->bindFramebuffer();
    }
    void cleanupTestCase()
    {
        // The handler goes first, so it is destroyed while the GL fixture still exists.
        m_handler.reset();
        m_gl.reset();
    }

    void handlerTellsWhatItAccepts()
    {
        OpenGL2BitmapToTextureHandler handler;
        QVERIFY(handler.supportsPlanarYuv());
        // The comparison is exact: order and repeats count, and 19 appears twice. A change to the
        // handler's list has to be made here too.
        const std::vector<int> expected = {2, 4, 11, 5, 7, 6, 10, 9, 19, 12, 13, 16, 14, 15, 19, 20, 24, 25, 21, 22, 23, 29, 30, 26, 27, 28, 31};
        QCOMPARE(handler.acceptedPixelFormats(), expected);
    }

    void handlerPicksConvertorByFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("kind"); // "single", "planar" or "none"

        QTest::newRow("BGRA8888: single plane") << 10 << "single";
        QTest::newRow("UYVY: single plane") << 19 << "single";
        QTest::newRow("float RGBA: single plane") << 15 << "single";
        QTest::newRow("YUV420P: planar") << 21 << "planar";
        QTest::newRow("YUVJ410P: planar") << 29 << "planar";
        QTest::newRow("NV12: planar") << 31 << "planar";
        QTest::newRow("RGBA8888 is not accepted") << 8 << "none";
        QTest::newRow("alpha-luminance is not accepted") << 3 << "none";
        QTest::newRow("code 17 is not accepted") << 17 << "none";
        QTest::newRow("code 18 is not accepted") << 18 << "none";
        QTest::newRow("Unknown is not accepted") << 0 << "none";
        QTest::newRow("code 99 is not accepted") << 99 << "none";
    }
    void handlerPicksConvertorByFormat()
    {
        QFETCH(int, format);
        QFETCH(QString, kind);

        // Four rows of 16 bytes. The vector is declared before the bitmap that wraps it, so the
        // memory outlives its user.
        std::vector<std::uint8_t> memory(64);
        BitmapPtr bitmap(KorBitmap::wrap(4, 4, format, 16, memory.data()));
        ConvertorPtr convertor(handler()->createConvertor(*bitmap));
        // init() runs in this branch alone; for the accepted formats the type of the convertor is
        // the whole check.
        if (kind == QLatin1String("none")) {
            // Either no convertor, or one that refuses to make a texture.
            QVERIFY(!convertor || !convertor->init(*bitmap));
        } else if (kind == QLatin1String("single")) {
            // A null convertor fails here as well, since casting a null pointer yields null.
            QVERIFY(dynamic_cast<SinglePlaneBitmapToTextureConvertor *>(convertor.get()));
        } else {
            QVERIFY(dynamic_cast<YUVPlanarBitmapToTextureConvertor *>(convertor.get()));
        }
    }

    void handlerRefusesImpossiblePlaneCounts()
    {
        // This overload picks by number of planes and knows no format. Counts outside the usable
        // range must give null, not a convertor that fails later.
        for (int count : {0, -1, 4}) {
            ConvertorPtr convertor(handler()->createConvertor(count));
            QVERIFY2(!convertor, qPrintable(QString::number(count)));
        }
    }

    void installsOnce()
    {
        installMediaServices();
        BitmapToTextureHandler *installed = CFInstallable<BitmapToTextureHandler>::installed();
        QVERIFY(dynamic_cast<OpenGL2BitmapToTextureHandler *>(installed));
        // Installing again must keep the same object, so pointers obtained after the first call
        // stay valid.
        installMediaServices();
        QCOMPARE(CFInstallable<BitmapToTextureHandler>::installed(), installed);
    }

    // Packed formats come back from the texture byte for byte, whatever the
    // row length of the bitmap.
    void singlePlaneUploadsExactBytes_data()
    {
        // readFormat and readType say how to fetch the texels so that their layout matches the
        // bitmap's bytes; internalFormat is what GL must report for the texture's storage.
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("bytesPerRow");
        QTest::addColumn<int>("readFormat");
        QTest::addColumn<int>("readType");
        QTest::addColumn<int>("internalFormat");

        QTest::newRow("BGRA8888 640x480, tight rows") << 10 << QSize(640, 480) << 2560 << int(GL_BGRA) << int(GL_UNSIGNED_BYTE) << int(GL_RGBA);
        // 640 pixels of 4 bytes take 2560, so 40 bytes at the end of each row must not reach the
        // texture.
        QTest::newRow("BGRA8888 with 2600-byte rows skips the tails") << 10 << QSize(640, 480) << 2600 << int(GL_BGRA) << int(GL_UNSIGNED_BYTE) << int(GL_RGBA);
        QTest::newRow("ARGB8888 uploads as BGRA") << 9 << QSize(7, 5) << 28 << int(GL_BGRA) << int(GL_UNSIGNED_BYTE) << int(GL_RGBA);
        QTest::newRow("RGB888 odd width, 9-byte rows") << 6 << QSize(3, 5) << 9 << int(GL_RGB) << int(GL_UNSIGNED_BYTE) << int(GL_RGB);
        // The pixels take 15 bytes of the 17. That stride is no whole number of 3-byte pixels, nor
        // one that GL's alignment can produce from 15, which becomes 16. Unpack settings alone
        // can't describe these rows.
        QTest::newRow("BGR888 odd width, padded rows") << 7 << QSize(5, 3) << 17 << int(GL_BGR) << int(GL_UNSIGNED_BYTE) << int(GL_RGB);
        QTest::newRow("Luminance 8 odd width") << 2 << QSize(7, 3) << 7 << int(GL_RED) << int(GL_UNSIGNED_BYTE) << int(GL_LUMINANCE8);
        QTest::newRow("Red 8 as luminance") << 4 << QSize(5, 2) << 8 << int(GL_RED) << int(GL_UNSIGNED_BYTE) << int(GL_LUMINANCE8);
        QTest::newRow("Red 8 + Green 8") << 5 << QSize(3, 3) << 6 << int(GL_RG) << int(GL_UNSIGNED_BYTE) << int(GL_RG);
        QTest::newRow("L16") << 11 << QSize(3, 2) << 6 << int(GL_RED) << int(GL_UNSIGNED_SHORT) << int(GL_LUMINANCE16);
    }
    void singlePlaneUploadsExactBytes()
    {
        QFETCH(int, format);
        QFETCH(QSize, size);
        QFETCH(int, bytesPerRow);
        QFETCH(int, readFormat);
        QFETCH(int, readType);
        QFETCH(int, internalFormat);

        // Taken before the convertor exists: init() has to restore the caller's alignment and
        // leave the row length at 0, or later uploads elsewhere would read their rows wrongly.
        const GLint alignmentBefore = integer(GL_UNPACK_ALIGNMENT);
        BitmapPtr bitmap = patterned(format, size.width(), size.height(), bytesPerRow, 1);
        const int bpp = KorBitmap::bytesPerPixel(format);
        ConvertorPtr convertor(handler()->createConvertor(*bitmap));
        QVERIFY(convertor);
        // There is no texture until init() has succeeded.
        QVERIFY(!convertor->texture());
        QVERIFY(convertor->init(*bitmap));
        QCOMPARE(integer(GL_UNPACK_ROW_LENGTH), 0);
        QCOMPARE(integer(GL_UNPACK_ALIGNMENT), alignmentBefore);

        const std::shared_ptr<Texture> texture = convertor->texture();
        QVERIFY(texture);
        // Both markers are ruled out: the class's own NoTexture and GL's name 0, which stands for
        // the default texture.
        QVERIFY(texture->name != Texture::NoTexture && texture->name != 0);
        QCOMPARE(int(texture->width), size.width());
        QCOMPARE(int(texture->height), size.height());
        QCOMPARE(texture->target, 0);
        QVERIFY(!texture->flipped);
        QVERIFY(texture->owned);
        glBindTexture(GL_TEXTURE_2D, texture->name);
        GLint internal = 0;
        // Asks GL what it stored. The bytes alone wouldn't show a wrong choice, as GL converts
        // formats when reading back.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        QCOMPARE(internal, internalFormat);
        QCOMPARE(readTexture(*texture, GLenum(readFormat), GLenum(readType), bpp), visibleBytes(*bitmap));

        // A later frame replaces the pixels in the same texture.
        BitmapPtr next = patterned(format, size.width(), size.height(), bytesPerRow, 77);
        // Seeds 1 and 77 put every byte 76 apart, so a texel left over from the first frame can't
        // match the second.
        QVERIFY(convertor->upload(*next));
        QCOMPARE(convertor->texture()->name, texture->name);
        QCOMPARE(integer(GL_UNPACK_ROW_LENGTH), 0);
        QCOMPARE(readTexture(*texture, GLenum(readFormat), GLenum(readType), bpp), visibleBytes(*next));
        // GL holds an error flag until it is read, so this one check also covers the calls before
        // it.
        QCOMPARE(int(glGetError()), int(GL_NO_ERROR));
    }

    void floatFormatsUploadExactly()
    {
        BitmapPtr bitmap(KorBitmap::createPacked(3, 2, KorBitmap::Float32RGBA, 0));
        // Values such as 2, -1 and 4 would be clamped in a normalised texture, and 0.1 would lose
        // digits in half floats. Equal bytes therefore need full 32-bit float storage.
        const float values[24] = {0.f, 0.25f, 0.5f, 1.f, 2.f, -1.f, 0.125f, 0.75f, 1.5f, 0.f, 0.f, 1.f,
                                  0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.f, 3.f, 4.f};
        // Copies 24 floats, 96 bytes, in one go, which relies on tight rows of 3 * 16 = 48 bytes.
        std::memcpy(bitmap->planes[0].data, values, sizeof values);
        ConvertorPtr convertor(handler()->createConvertor(*bitmap));
        QVERIFY(convertor->init(*bitmap));
        QCOMPARE(readTexture(*convertor->texture(), GL_RGBA, GL_FLOAT, 16), visibleBytes(*bitmap));
    }

    // Packed 4:2:2 has no texture format here: it arrives as BGRA.
    void packedYuvArrivesAsRgb_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("pair"); // one pixel pair: white then black

        // The byte order is U, Y0, V, Y1, so Y is 0xEB = 235 and then 0x10 = 16, the white and
        // black of video range; 0x80 is neutral chroma. YUY2 in the next row puts each Y first.
        QTest::newRow("UYVY") << 19 << QByteArray("\x80\xEB\x80\x10", 4);
        QTest::newRow("YUY2") << 20 << QByteArray("\xEB\x80\x10\x80", 4);
    }
    void packedYuvArrivesAsRgb()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, pair);

        BitmapPtr bitmap(KorBitmap::createPacked(8, 4, format, 0));
        // 8x4 pixels are 32, two to each 4-byte group, so 16 groups fill the bitmap.
        for (int i = 0; i < 16; ++i)
            std::memcpy(bitmap->planes[0].data + i * 4, pair.constData(), 4);
        ConvertorPtr convertor(handler()->createConvertor(*bitmap));
        QVERIFY(convertor->init(*bitmap));
        QCOMPARE(int(convertor->texture()->width), 8);
        const QByteArray rgba = readTexture(*convertor->texture(), GL_RGBA, GL_UNSIGNED_BYTE, 4);
        for (int p = 0; p < 32; ++p) {
            // Each group holds white then black and the width is even, so even indices are white
            // in every row. The tolerance of 2 allows for rounding in the conversion.
            const int expected = p % 2 == 0 ? 255 : 0;
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::abs(std::uint8_t(rgba[p * 4 + c]) - expected) <= 2, qPrintable(QStringLiteral("pixel %1").arg(p)));
        }
    }

    // A texture is marked opaque only when every texel samples with an alpha
    // of 1, whatever bytes the frame holds: the drawing then skips blending.
    void opaqueOnlyWithoutAlpha_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("opaque");

        QTest::newRow("BGRA8888 carries alpha") << 10 << false;
        QTest::newRow("ARGB8888 carries alpha") << 9 << false;
        QTest::newRow("float RGBA carries alpha") << 15 << false;
        // The conversion may well write full alpha, but the mark isn't set for this path;
        // expecting false pins that down.
        QTest::newRow("UYVY arrives as BGRA: not counted") << 19 << false;
        QTest::newRow("RGB888") << 6 << true;
        QTest::newRow("BGR888") << 7 << true;
        QTest::newRow("Luminance 8") << 2 << true;
        QTest::newRow("Red 8") << 4 << true;
        QTest::newRow("Red 8 + Green 8") << 5 << true;
        QTest::newRow("L16") << 11 << true;
        QTest::newRow("float R") << 12 << true;
        QTest::newRow("float RG") << 13 << true;
        QTest::newRow("float RGB") << 14 << true;
        QTest::newRow("half RGB") << 16 << true;
        QTest::newRow("YUV420P through the GPU pass") << 21 << true;
        QTest::newRow("NV12 through the GPU pass") << 31 << true;
    }
    void opaqueOnlyWithoutAlpha()
    {
        QFETCH(int, format);
        QFETCH(bool, opaque);

        // Planar formats need a frame with all planes filled; packed ones get the byte pattern,
        // whose alpha bytes are mostly below 255.
        const bool planar = KorBitmap::planeCount(format) > 1;
        BitmapPtr bitmap = planar ? splitFrame(format, 8, 4, 235, 16, 90, 240) : patterned(format, 8, 4, 0, 5);
        ConvertorPtr convertor(handler()->createConvertor(*bitmap));
        QVERIFY(convertor);
        QVERIFY(convertor->init(*bitmap));
        QCOMPARE(convertor->texture()->opaque, opaque);
        // Checked in this direction only, because a wrong true would draw translucent texels
        // without blending, while a wrong false merely costs speed.
        if (opaque) {
            // The claim holds: the alpha of every texel reads back full.
            const QByteArray rgba = readTexture(*convertor->texture(), GL_RGBA, GL_UNSIGNED_BYTE, 4);
            for (int p = 0; p < 32; ++p)
                QVERIFY2(std::uint8_t(rgba[p * 4 + 3]) == 255, qPrintable(QStringLiteral("texel %1").arg(p)));
        }
        // A later frame of the same format keeps the mark.
        QVERIFY(convertor->upload(*bitmap));
        // upload() works on the existing texture and must not reset the mark.
        QCOMPARE(convertor->texture()->opaque, opaque);
    }

    void initTwiceKeepsTheFirstTexture()
    {
        BitmapPtr bitmap = patterned(KorBitmap::BGRA8888, 4, 4, 0, 3);
        SinglePlaneBitmapToTextureConvertor single;
        QVERIFY(single.init(*bitmap));
        const std::shared_ptr<Texture> first = single.texture();
        // init() works once for each convertor. The second call reports failure and must not
        // replace the texture, as others may already hold the shared pointer.
        QVERIFY(!single.init(*bitmap));
        QCOMPARE(single.texture(), first);

        BitmapPtr frame = splitFrame(KorBitmap::YUV420P, 8, 8, 235, 16, 128, 128);
        ConvertorPtr planar(handler()->createConvertor(*frame));
        QVERIFY(planar->init(*frame));
        const std::shared_ptr<Texture> output = planar->texture();
        QVERIFY(!planar->init(*frame));
        QCOMPARE(planar->texture(), output);
    }

    void uninitialisedConvertorsRefuseUploads()
    {
        BitmapPtr bitmap = patterned(KorBitmap::BGRA8888, 4, 4, 0, 3);
        SinglePlaneBitmapToTextureConvertor single;
        // Unbinds whatever an earlier test left, so the query below shows whether the refused
        // upload touched the binding.
        glBindTexture(GL_TEXTURE_2D, 0);
        QVERIFY(!single.upload(*bitmap));
        QVERIFY(!single.texture());
        QCOMPARE(integer(GL_TEXTURE_BINDING_2D), 0);

        BitmapPtr frame = splitFrame(KorBitmap::YUV420P, 8, 8, 235, 16, 128, 128);
        ConvertorPtr planar(handler()->createConvertor(*frame));
        QVERIFY(!planar->upload(*frame));
        QVERIFY(!planar->texture());
    }

    void unacceptedFormatsAreRefused()
    {
        // RGBA8888 is missing from the accepted list, and the convertor itself refuses it, even
        // when created without the handler.
        BitmapPtr rgba = patterned(KorBitmap::RGBA8888, 4, 4, 0, 3);
        SinglePlaneBitmapToTextureConvertor single;
        QVERIFY(!single.init(*rgba));
        QVERIFY(!single.texture());

        // Rows shorter than the width would be read past their end.
        std::vector<std::uint8_t> memory(32);
        // Four BGRA pixels need 16 bytes, but the rows have 8. The last row starts at byte 24, so
        // reading its full width would run to byte 40 of a 32-byte buffer.
        BitmapPtr shortRows(KorBitmap::wrap(4, 4, KorBitmap::BGRA8888, 8, memory.data()));
        SinglePlaneBitmapToTextureConvertor refused;
        QVERIFY(!refused.init(*shortRows));

        // A planar convertor takes planar frames only.
        BitmapPtr bgra = patterned(KorBitmap::BGRA8888, 4, 4, 0, 3);
        // Made from a plane count, with no bitmap to look at, so init() is the first place where
        // the wrong format can be noticed.
        ConvertorPtr planar(handler()->createConvertor(3));
        QVERIFY(!planar->init(*bgra));
        QVERIFY(!planar->texture());
    }

    // The pixel test: planar YCbCr through the GPU pass comes out as RGBA in
    // the output texture, row 0 of the bitmap in row 0 of the texture.
    void planarFramesConvertOnTheGpu_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("leftY");
        QTest::addColumn<int>("rightY");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("v");
        QTest::addColumn<QVector<int>>("left");  // RGB
        QTest::addColumn<QVector<int>>("right"); // RGB
        QTest::addColumn<int>("matrix");         // KorColourMatrix

        const QVector<int> white = {255, 255, 255};
        const QVector<int> black = {0, 0, 0};
        // Video range maps Y by (Y - 16) * 255 / 219: 235 gives 255 and 16 gives 0. With u and v
        // at 128 there is no colour offset, so R, G and B are equal.
        QTest::newRow("4:2:0 video range: 235 white, 16 black") << 21 << 235 << 16 << 128 << 128 << white << black << 0;
        QTest::newRow("4:2:2 video range") << 22 << 16 << 235 << 128 << 128 << black << white << 0;
        QTest::newRow("4:4:4 video range") << 23 << 235 << 16 << 128 << 128 << white << black << 0;
        QTest::newRow("4:1:0 video range") << 24 << 235 << 16 << 128 << 128 << white << black << 0;
        QTest::newRow("4:1:1 video range") << 25 << 235 << 16 << 128 << 128 << white << black << 0;
        // Covers clamping: on the right, red is about 1.164 * (126 - 16) + 1.596 * (240 - 128) =
        // 307, held to 255.
        QTest::newRow("video range red and grey") << 21 << 81 << 126 << 90 << 240 << QVector<int>{255, 0, 0} << QVector<int>{255, 51, 52} << 0;
        QTest::newRow("4:2:0 full range: 255 white, 0 black") << 26 << 255 << 0 << 128 << 128 << white << black << 0;
        // Tells the two ranges apart: full range keeps 200 as it is, while the video range formula
        // would stretch it to about 214.
        QTest::newRow("full range light grey stays") << 28 << 200 << 16 << 128 << 128 << QVector<int>{200, 200, 200} << QVector<int>{16, 16, 16} << 0;
        QTest::newRow("full range 4:1:0") << 29 << 255 << 0 << 128 << 128 << white << black << 0;
        QTest::newRow("full range 4:1:1") << 30 << 0 << 255 << 128 << 128 << black << white << 0;
        QTest::newRow("NV12: video range") << 31 << 235 << 16 << 128 << 128 << white << black << 0;
        QTest::newRow("NV12 video range red and grey") << 31 << 81 << 126 << 90 << 240 << QVector<int>{255, 0, 0} << QVector<int>{255, 51, 52} << 0;
        // One colour under each matrix: BT.601, BT.709 and BT.2020 put it 5 to
        // 9 levels apart.
        const int bt709 = int(KorColourMatrix::BT709);
        const int bt2020 = int(KorColourMatrix::BT2020);
        // Red on the left is 1.164 * 84 + 1.596 * 42, about 165. BT.709 uses 1.793 for the second
        // factor and gives 173, BT.2020 uses 1.679 and gives 168, so the same bytes show which
        // matrix was applied.
        QTest::newRow("BT.601 video range orange") << 21 << 100 << 160 << 90 << 170 << QVector<int>{165, 79, 21} << QVector<int>{235, 148, 91} << 0;
        QTest::newRow("BT.709 video range orange") << 21 << 100 << 160 << 90 << 170 << QVector<int>{173, 84, 18} << QVector<int>{243, 153, 87} << bt709;
        QTest::newRow("BT.709 full range orange") << 26 << 100 << 160 << 90 << 170 << QVector<int>{166, 88, 30} << QVector<int>{226, 148, 90} << bt709;
        QTest::newRow("BT.709 4:2:2 video range orange") << 22 << 100 << 160 << 90 << 170 << QVector<int>{173, 84, 18} << QVector<int>{243, 153, 87} << bt709;
        QTest::newRow("BT.2020 video range orange") << 21 << 100 << 160 << 90 << 170 << QVector<int>{168, 78, 16} << QVector<int>{238, 148, 86} << bt2020;
        QTest::newRow("BT.2020 full range orange") << 26 << 100 << 160 << 90 << 170 << QVector<int>{162, 82, 29} << QVector<int>{222, 142, 89} << bt2020;
        QTest::newRow("NV12 BT.709 orange") << 31 << 100 << 160 << 90 << 170 << QVector<int>{173, 84, 18} << QVector<int>{243, 153, 87} << bt709;
    }
    void planarFramesConvertOnTheGpu()
    {
        QFETCH(int, format);
        QFETCH(int, leftY);
        QFETCH(int, rightY);
        QFETCH(int, u);
        QFETCH(int, v);
        QFETCH(QVector<int>, left);
        QFETCH(QVector<int>, right);
        QFETCH(int, matrix);

        // Both sizes divide by 4, so the chroma planes come out whole even for 4:1:0 and 4:1:1.
        const int width = 64, height = 32;
        BitmapPtr frame = splitFrame(format, width, height, leftY, rightY, u, v);
        // The matrix travels with the frame, so it must be set before init(), which already
        // converts the first frame. The value 0 gives the BT.601 colours of the table.
        frame->colourMatrix = KorColourMatrix(matrix);
        // The bottom rows of the bitmap differ, to see that no row is flipped.
        for (int y = height - 4; y < height; ++y)
            std::memset(frame->planes[0].data + y * frame->planes[0].bytesPerRow, leftY, std::size_t(width));

        ConvertorPtr convertor(handler()->createConvertor(*frame));
        QVERIFY(convertor);
        QVERIFY(convertor->init(*frame));
        const std::shared_ptr<Texture> texture = convertor->texture();
        QCOMPARE(int(texture->width), width);
        QCOMPARE(int(texture->height), height);
        QVERIFY(texture->owned);

        // Returns an empty string on a match, otherwise a message for the first channel that is
        // off. Pixel (2, 10) starts at byte (10 * 64 + 2) * 4 = 2568. Alpha must be exactly 255,
        // without tolerance.
        auto check = [&](const QByteArray &rgba, int x, int y, const QVector<int> &expected) -> QString {
            for (int c = 0; c < 3; ++c) {
                const int actual = std::uint8_t(rgba[(y * width + x) * 4 + c]);
                if (std::abs(actual - expected[c]) > 2)
                    return QStringLiteral("(%1, %2) channel %3: %4, expected %5").arg(x).arg(y).arg(c).arg(actual).arg(expected[c]);
            }
            if (std::uint8_t(rgba[(y * width + x) * 4 + 3]) != 255)
                return QStringLiteral("(%1, %2) not opaque").arg(x).arg(y);
            return QString();
        };

        QByteArray rgba = readTexture(*texture, GL_RGBA, GL_UNSIGNED_BYTE, 4);
        // Rows 0, 10 and 26 lie above the strip that starts at row 28, and the columns keep clear
        // of the seam at x = 32, where the halves could blend.
        for (int y : {0, 10, height - 6}) {
            for (int x : {2, 20}) {
                const QString miss = check(rgba, x, y, left);
                QVERIFY2(miss.isEmpty(), qPrintable(miss));
            }
            for (int x : {44, 60}) {
                const QString miss = check(rgba, x, y, right);
                QVERIFY2(miss.isEmpty(), qPrintable(miss));
            }
        }
        // Column 60 belongs to the right half, but rows 28 to 31 were filled with leftY. A flipped
        // picture would have this strip at the top and fail at (60, 0) above.
        for (int y : {height - 2, height - 1}) {
            const QString miss = check(rgba, 60, y, left);
            QVERIFY2(miss.isEmpty(), qPrintable(miss));
        }

        // The next frame swaps the halves.
        BitmapPtr next = splitFrame(format, width, height, rightY, leftY, u, v);
        // A new bitmap doesn't inherit the matrix; without this line the BT.709 and BT.2020 rows
        // would be converted with the wrong one.
        next->colourMatrix = KorColourMatrix(matrix);
        QVERIFY(convertor->upload(*next));
        rgba = readTexture(*texture, GL_RGBA, GL_UNSIGNED_BYTE, 4);
        // The expected colours are swapped along with the halves, so a texture still showing the
        // first frame fails, except where both halves look alike.
        const QString missLeft = check(rgba, 2, 5, right);
        QVERIFY2(missLeft.isEmpty(), qPrintable(missLeft));
        const QString missRight = check(rgba, 60, 5, left);
        QVERIFY2(missRight.isEmpty(), qPrintable(missRight));
        QCOMPARE(int(glGetError()), int(GL_NO_ERROR));
    }

    // 1080 is neither a power of two nor a multiple of 16, so an output rounded up to such a size
    // would fail here.
    void fullHdFrameGetsFullHdOutput()
    {
        BitmapPtr frame = splitFrame(KorBitmap::YUV420P, 1920, 1080, 235, 16, 128, 128);
        ConvertorPtr convertor(handler()->createConvertor(*frame));
        QVERIFY(convertor->init(*frame));
        glBindTexture(GL_TEXTURE_2D, convertor->texture()->name);
        GLint width = 0, height = 0, internal = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        QCOMPARE(width, 1920);
        QCOMPARE(height, 1080);
        // The planar output reports the sized format GL_RGBA8, unlike the packed BGRA textures
        // above, which report GL_RGBA.
        QCOMPARE(internal, GLint(GL_RGBA8));
    }

    // The pass draws into a framebuffer of its own; whoever called it gets
    // their framebuffer, viewport, program and client arrays back.
    void passRestoresCallerState()
    {
        const GLint fixtureFbo = GLint(m_gl->framebuffer()->handle());
        // Relies on init() having bound the fixture's framebuffer; without that, the checks after
        // the pass would compare against the wrong binding.
        QCOMPARE(integer(GL_DRAW_FRAMEBUFFER_BINDING), fixtureFbo);
        // A viewport that matches neither the 16x16 frame nor the 64x64 fixture, so finding it
        // afterwards means it was really put back.
        glViewport(3, 4, 20, 30);
        glClientActiveTexture(GL_TEXTURE0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glActiveTexture(GL_TEXTURE0);

        BitmapPtr frame = splitFrame(KorBitmap::NV12, 16, 16, 235, 16, 128, 128);
        ConvertorPtr convertor(handler()->createConvertor(*frame));
        QVERIFY(convertor->init(*frame));
        // init() and upload() each run the pass, so the state has to survive both.
        QVERIFY(convertor->upload(*frame));

        QCOMPARE(integer(GL_DRAW_FRAMEBUFFER_BINDING), fixtureFbo);
        QCOMPARE(integer(GL_READ_FRAMEBUFFER_BINDING), fixtureFbo);
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        QCOMPARE(QVector<GLint>({viewport[0], viewport[1], viewport[2], viewport[3]}), QVector<GLint>({3, 4, 20, 30}));
        // This test never selects a program, so 0 is the caller's value; a program left active
        // would take over later fixed-function drawing.
        QCOMPARE(integer(GL_CURRENT_PROGRAM), 0);
        QCOMPARE(integer(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE0));
        QCOMPARE(integer(GL_CLIENT_ACTIVE_TEXTURE), GLint(GL_TEXTURE0));
        QVERIFY(!glIsEnabled(GL_VERTEX_ARRAY));
        QVERIFY(!glIsEnabled(GL_TEXTURE_COORD_ARRAY));

        // Drawing after the pass still lands in the caller's framebuffer.
        glViewport(0, 0, 64, 64);
        // Green, because the frame contains just black and white: nothing the pass drew can be
        // mistaken for the clear.
        glClearColor(0.f, 1.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        QCOMPARE(m_gl->pixelAt(5, 5), qRgba(0, 255, 0, 255));
        QCOMPARE(int(glGetError()), int(GL_NO_ERROR));
    }

    // The output texture drawn like the scene draws a visual: white on the
    // left, black on the right, in the fixture's framebuffer.
    void outputTextureDrawsIntoTheScene()
    {
        BitmapPtr frame = splitFrame(KorBitmap::YUV420P, 32, 32, 235, 16, 128, 128);
        ConvertorPtr convertor(handler()->createConvertor(*frame));
        QVERIFY(convertor->init(*frame));

        // The binding is renewed after the convertor has run its pass, so this test checks the
        // drawing and doesn't depend on the restoring.
        m_gl->bindFramebuffer();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, convertor->texture()->name);
        // Takes the texel colour alone; the default mode would multiply it by whatever vertex
        // colour is current.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glBegin(GL_TRIANGLE_STRIP);
        // With identity matrices, -1 to 1 covers the whole framebuffer and texture coordinates 0
        // to 1 spread the 32 texels over its 64 pixels.
        glTexCoord2f(0, 0); glVertex2f(-1, -1);
        glTexCoord2f(1, 0); glVertex2f(1, -1);
        glTexCoord2f(0, 1); glVertex2f(-1, 1);
        glTexCoord2f(1, 1); glVertex2f(1, 1);
        glEnd();
        glDisable(GL_TEXTURE_2D);

        // The seam lies at x = 32, so columns 8 and 56 sit well inside the white and the black
        // half.
        const QRgb left = m_gl->pixelAt(8, 30);
        const QRgb right = m_gl->pixelAt(56, 30);
        QVERIFY2(qRed(left) >= 253 && qGreen(left) >= 253 && qBlue(left) >= 253, qPrintable(QString::number(left, 16)));
        QVERIFY2(qRed(right) <= 2 && qGreen(right) <= 2 && qBlue(right) <= 2, qPrintable(QString::number(right, 16)));
    }

private:
    // Created on first use, when init() has already made the context current, and then shared by
    // the remaining tests until cleanupTestCase() frees it.
    OpenGL2BitmapToTextureHandler *handler()
    {
        if (!m_handler)
            m_handler = std::make_unique<OpenGL2BitmapToTextureHandler>();
        return m_handler.get();
    }

    // Declared before the handler: members are destroyed in reverse order, so the handler still
    // goes first if cleanupTestCase() hasn't run.
    std::unique_ptr<GlFixture> m_gl;
    std::unique_ptr<OpenGL2BitmapToTextureHandler> m_handler;
};

KORVALITE_TEST_MAIN(TestConvertors)
#include "tst_convertors.moc"
