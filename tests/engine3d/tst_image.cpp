/*
 * Checks the image type's conversions, flips and random dots, then the stb codec that loads and
 * saves images. Pixels live either in buffers the image allocated or in a borrowed codec buffer,
 * and get_pixels_8bit reaches both. A copied load mirrors each row, while a borrowed one keeps the
 * file's order and must be handed back to the codec. Saving writes JPEG whatever the file's
 * extension. Some tests lean on the system: the C library's random sequence, the process's file
 * size limit and, if installed, djpeg.
 */
#include "engine3d/plugins/imagecodecstb.h"
#include "engine3d/resources/image.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>

using namespace gxl3d;

namespace {

// Decodes a binary PPM (P6) as djpeg writes it.
bool readPpm(const QByteArray &bytes, int &w, int &h, QByteArray &rgb)
{
    QList<QByteArray> fields;
    int pos = 0;
    // The header is four fields separated by white space: the P6 mark, width, height and maximum
    // value. The loop also stops at the end of the data, so a short header is refused below.
    while (fields.size() < 4 && pos < bytes.size()) {
        while (pos < bytes.size() && isspace(uchar(bytes[pos])))
            ++pos;
        int start = pos;
        while (pos < bytes.size() && !isspace(uchar(bytes[pos])))
            ++pos;
        fields << bytes.mid(start, pos - start);
    }
    if (fields.size() < 4 || fields[0] != "P6")
        return false;
    w = fields[1].toInt();
    h = fields[2].toInt();
    // pos stands on the single white space byte that ends the header. Just that one is skipped,
    // because a pixel byte may itself have a white space value.
    rgb = bytes.mid(pos + 1);
    // Three bytes a pixel, so a 9 x 9 image must have exactly 243 left.
    return rgb.size() == w * h * 3;
}

class Pixels
{
public:
    explicit Pixels(uint64_t w, uint64_t h)
    {
        image.alloc_rgb_8bit(w, h, 1, true);
    }
    Image image;
};

} // namespace

class TestImage : public QObject
{
    Q_OBJECT

private slots:
    void floatToByte_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("byte");
        // 0.5 * 255 is 127.5, and the fraction is dropped, not rounded.
        QTest::newRow("0.5 truncates to 127") << 0.5f << 127;
        QTest::newRow("1") << 1.0f << 255;
        QTest::newRow("above 1 clamps") << 1.5f << 255;
        QTest::newRow("below 0 clamps") << -0.25f << 0;
        // Converting NaN or an infinity to an integer is undefined in C++, so both have to be
        // handled before the cast.
        QTest::newRow("NaN is 0") << std::numeric_limits<float>::quiet_NaN() << 0;
        QTest::newRow("infinity clamps") << std::numeric_limits<float>::infinity() << 255;
    }
    void floatToByte()
    {
        QFETCH(float, value);
        QFETCH(int, byte);
        Image image;
        QVERIFY(image.alloc_rgb_float(1, 1, 1, true));
        image.pixels_float[0] = value;
        QVERIFY(image.convert(Image::RGB8));
        QCOMPARE(int(image.get_pixels_8bit()[0]), byte);
    }

    void alphaIsOpaqueAfterConversion()
    {
        Image image;
        image.alloc_rgba_8bit(1, 1, 1, true);
        const float c[4] = {10, 20, 30, 128};
        QVERIFY(image.set_pixel(0, c));
        QVERIFY(image.convert(Image::RGBAF));
        // The 128 set above is not carried over as 128 / 255: conversion makes the pixel opaque,
        // and converting back gives 255.
        QCOMPARE(image.pixels_float[3], 1.0f);
        QCOMPARE(image.pixels_float[0], 10.0f / 255.0f);
        QVERIFY(image.convert(Image::RGBA8));
        QCOMPARE(int(image.get_pixels_8bit()[3]), 255);
        // The way back truncates, so 20 / 255 * 255 must not come out just below 20 and end up as
        // 19.
        QCOMPARE(int(image.get_pixels_8bit()[1]), 20);
    }

    // Going from RGB8 to BGR8 changes only the format label: the bytes 1, 2, 3 stay where they
    // are.
    void rgbToBgrKeepsBytes()
    {
        Image image;
        image.alloc_rgb_8bit(1, 1, 1, true);
        const float c[4] = {1, 2, 3, 0};
        image.set_pixel(0, c);
        QVERIFY(image.convert(Image::BGR8));
        QCOMPARE(image.format, int(Image::BGR8));
        QCOMPARE(int(image.get_pixels_8bit()[0]), 1);
        QCOMPARE(int(image.get_pixels_8bit()[2]), 3);
        QVERIFY(!image.convert(8));
        Image empty;
        // An image without pixels has nothing to convert, so the call succeeds and just sets the
        // format.
        QVERIFY(empty.convert(Image::RGBA8));
        QCOMPARE(empty.format, int(Image::RGBA8));
    }

    void flipAndMirror()
    {
        Image image;
        image.alloc_rgb_8bit(3, 2, 1, true);
        // Numbers the pixels in the red channel: the rows are 0 1 2 and 3 4 5.
        for (int i = 0; i < 6; ++i) {
            const float c[4] = {float(i), 0, 0, 0};
            image.set_pixel(uint64_t(i), c);
        }
        // Swaps the rows to 3 4 5 and 0 1 2. Byte 9 is the red of pixel 3, the first of the second
        // row. Mirroring then turns the first row into 5 4 3.
        QVERIFY(image.flip_vertical());
        QCOMPARE(int(image.pixels_8bit[0]), 3);
        QCOMPARE(int(image.pixels_8bit[9]), 0);
        QVERIFY(image.mirror_horizontal());
        QCOMPARE(int(image.pixels_8bit[0]), 5);
        QCOMPARE(int(image.pixels_8bit[3]), 4);
        QCOMPARE(int(image.pixels_8bit[6]), 3);

        // A single row has nothing to swap with, so the flip succeeds and leaves it alone.
        Image row;
        row.alloc_rgb_8bit(3, 1, 1, true);
        row.pixels_8bit[0] = 7;
        QVERIFY(row.flip_vertical());
        QCOMPARE(int(row.pixels_8bit[0]), 7);
        Image single;
        single.alloc_r_float(2, 2, 1, true);
        // A one-channel float image is refused.
        QVERIFY(!single.flip_vertical());
    }

    void setPixelRange()
    {
        Image image;
        image.alloc_rgba_8bit(2, 2, 2, true);
        const float c[4] = {1, 2, 3, 4};
        // 2 x 2 x 2 makes eight pixels, depth included, so 7 is the last valid index.
        QVERIFY(!image.set_pixel(8, c));
        QVERIFY(image.set_pixel(7, c));
        QVERIFY(!image.set_pixel(0, nullptr));
    }

    void randomDotsRepeatWithTheSeed()
    {
        const float bg[4] = {0, 0, 0, 1}, dot[4] = {1, 1, 1, 1};
        Image a, b;
        a.alloc_rgb_8bit(16, 16, 1, false);
        b.alloc_rgb_8bit(16, 16, 1, false);
        QVERIFY(a.make_random_dots(20, bg, dot, 42));
        QVERIFY(b.make_random_dots(20, bg, dot, 42));
        QVERIFY(std::memcmp(a.pixels_8bit, b.pixels_8bit, 16 * 16 * 3) == 0);
        int lit = 0;
        for (int i = 0; i < 16 * 16; ++i)
            lit += a.pixels_8bit[i * 3] == 255 ? 1 : 0;
        // Dots may fall on the same pixel, so 20 of them light at most 20 pixels but at least one.
        QVERIFY(lit > 0 && lit <= 20);
        Image none;
        none.alloc_rgb_8bit(4, 4, 1, false);
        // With no dots the call still succeeds and fills the image with the background, here
        // black.
        QVERIFY(none.make_random_dots(0, bg, dot, 1));
        for (int i = 0; i < 4 * 4 * 3; ++i)
            QCOMPARE(int(none.pixels_8bit[i]), 0);
    }

    // rand() values within 64 of RAND_MAX round up to 2^31 in single
    // precision, which would put the dot one past the last column. This seed
    // starts the C library's sequence with such a value.
    void randomDotNearRandMaxStaysInside()
    {
        const float bg[4] = {0, 0, 0, 1}, dot[4] = {1, 1, 1, 1};
        const unsigned seed = 22100322;
        std::srand(seed);
        // Checks the premise first: near 2^31 floats are up to 128 apart, so the random value
        // rounds to 2^31 and the product is 3, one past the last column of a three-pixel row. If
        // the C library's sequence were different, the test would fail here and not pass for the
        // wrong reason.
        QVERIFY(float(std::rand()) * (3.0f / 2147483648.0f) >= 3.0f);
        Image image;
        image.alloc_rgba_8bit(3, 1, 1, false);
        // Starts the sequence again from the same seed, so the dot is placed with the value just
        // checked.
        QVERIFY(image.make_random_dots(1, bg, dot, seed));
        QCOMPARE(int(image.pixels_8bit[2 * 4]), 255);  // the last column
    }

    void copySharesACodecBuffer()
    {
        Image a;
        uint8_t borrowed[3] = {1, 2, 3};
        a.width = a.height = a.depth = 1;
        a.format = Image::RGB8;
        a.codec_pixels = borrowed;
        Image b;
        // Assignment copies the codec pointer and not the pixels, so both images now refer to the
        // same three bytes.
        b = a;
        QCOMPARE(b.get_pixels_8bit(), borrowed);
        // The bytes are a local array and not codec memory, so both pointers are cleared before
        // the images are destroyed.
        a.codec_pixels = nullptr;
        b.codec_pixels = nullptr;
    }

    // --- the stb codec

    void copiedLoadMirrorsRows()
    {
        QTemporaryDir dir;
        QImage png(2, 1, QImage::Format_RGB888);
        png.setPixelColor(0, 0, QColor(200, 10, 20));
        png.setPixelColor(1, 0, QColor(30, 40, 250));
        const QString path = dir.filePath("ab.png");
        QVERIFY(png.save(path));
        ImageCodecStb codec;
        Image image;
        // The last argument asks for a copy, which is mirrored: the file's right pixel (30, 40,
        // 250) comes first and the left one, with red 200, starts at byte 3.
        QVERIFY(codec.load_image_from_file(&image, path.toUtf8().constData(), true));
        QCOMPARE(image.width, uint64_t(2));
        QCOMPARE(image.format, int(Image::RGB8));
        const uint8_t *p = image.get_pixels_8bit();
        QCOMPARE(int(p[0]), 30);
        QCOMPARE(int(p[2]), 250);
        QCOMPARE(int(p[3]), 200);

        Image borrowed;
        // Without a copy the pixels stay in the codec's buffer: pixels_8bit is null and the left
        // pixel, 200, is still first.
        QVERIFY(codec.load_image_from_file(&borrowed, path.toUtf8().constData(), false));
        QVERIFY(borrowed.pixels_8bit == nullptr);
        QCOMPARE(int(borrowed.get_pixels_8bit()[0]), 200);
        QVERIFY(codec.free_image_data(&borrowed));
        // The first call cleared the image's codec buffer, so a second one finds nothing to free
        // and returns false.
        QVERIFY(!codec.free_image_data(&borrowed));
    }

    void alphaAndGreyLoadAsRgb_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGBA") << int(QImage::Format_RGBA8888);
        QTest::newRow("grey") << int(QImage::Format_Grayscale8);
    }
    // Files with four channels or one both load as three bytes a pixel: alpha is dropped, and grey
    // is repeated in red, green and blue.
    void alphaAndGreyLoadAsRgb()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        QImage png(1, 1, QImage::Format(format));
        png.setPixelColor(0, 0, QColor(90, 90, 90, 40));
        const QString path = dir.filePath("a.png");
        QVERIFY(png.save(path));
        ImageCodecStb codec;
        Image image;
        QVERIFY(codec.load_image_from_file(&image, path.toUtf8().constData(), true));
        QCOMPARE(image.get_bytes_per_pixel(), 3);
        const uint8_t *p = image.get_pixels_8bit();
        QCOMPARE(int(p[0]), int(p[1]));
        QCOMPARE(int(p[1]), int(p[2]));
    }

    void garbageDoesNotLoad()
    {
        ImageCodecStb codec;
        Image image;
        // A marker value: a failed load must leave the image as it was, so the width has to be 5
        // afterwards.
        image.width = 5;
        const unsigned char junk[] = "not an image at all";
        QVERIFY(!codec.load_image_from_memory(&image, junk, sizeof junk, true));
        QCOMPARE(image.width, uint64_t(5));
        QVERIFY(!codec.load_image_from_memory(&image, junk, 0, true));
        // a 16-bit PNM, which the packaged decoder reads past its buffer
        const unsigned char wide[] = "P5 5121 5  412\x80";
        // A maximum value above 255, here 412, means two bytes a sample. The - 1 leaves out the
        // literal's terminating zero, so the size covers only the file's bytes.
        QVERIFY(!codec.load_image_from_memory(&image, wide, sizeof wide - 1, true));
        const unsigned char narrow[] = "P5 1 1 255 \x80";
        // An 8-bit PNM still loads, so it is the sample size that is refused and not the format.
        QVERIFY(codec.load_image_from_memory(&image, narrow, sizeof narrow - 1, true));
    }

    // A 9 x 9 image written as "x.png" is JPEG data that djpeg decodes to
    // the same colours within the JPEG error.
    void savedJpegDecodes_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB 8-bit") << int(Image::RGB8);
        QTest::newRow("RGB float") << int(Image::RGBF);
    }
    void savedJpegDecodes()
    {
        QFETCH(int, format);
        const QString djpeg = QStandardPaths::findExecutable("djpeg");
        if (djpeg.isEmpty())
            QSKIP("djpeg is not installed");
        Image image;
        QVERIFY(image.alloc_rgb_8bit(9, 9, 1, true));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                // Red rises with x and green with y, up to 8 * 28 = 224, so swapped axes, channels
                // or mirrored rows would show. Nine pixels a side is one more than a JPEG block,
                // so the partly filled blocks at the right and bottom edges are tested too.
                const float c[4] = {float(x * 28), float(y * 28), float(120 + (x + y) % 3), 0};
                image.set_pixel_xy(uint64_t(x), uint64_t(y), c);
            }
        if (format == Image::RGBF)
            QVERIFY(image.convert(Image::RGBF));
        QTemporaryDir dir;
        const QString path = dir.filePath("x.png");
        ImageCodecStb codec;
        QVERIFY(codec.save_image(&image, path.toUtf8().constData()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray jpeg = file.readAll();
        // FF D8 is the marker that starts every JPEG file, found here despite the name x.png.
        QCOMPARE(uchar(jpeg[0]), uchar(0xFF));
        QCOMPARE(uchar(jpeg[1]), uchar(0xD8));

        QProcess process;
        process.start(djpeg, {"-pnm", path});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        int w = 0, h = 0;
        QByteArray rgb;
        QVERIFY(readPpm(process.readAllStandardOutput(), w, h, rgb));
        QCOMPARE(w, 9);
        QCOMPARE(h, 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                const int expected[3] = {x * 28, y * 28, 120 + (x + y) % 3};
                for (int c = 0; c < 3; ++c) {
                    const int got = uchar(rgb[(y * 9 + x) * 3 + c]);
                    // JPEG is lossy, so a channel may be off by up to 8. Neighbouring pixels
                    // differ by 28 in red or green, so a shift of one pixel still fails.
                    if (std::abs(got - expected[c]) > 8)
                        QFAIL(qPrintable(QString("pixel %1,%2 channel %3: %4, expected %5")
                                             .arg(x).arg(y).arg(c).arg(got).arg(expected[c])));
                }
            }

        // and the engine's own decoder reads it back
        Image back;
        QVERIFY(codec.load_image_from_memory(&back, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                             size_t(jpeg.size()), false));
        QCOMPARE(back.width, uint64_t(9));
        // The pixels were loaded without a copy, so they belong to the codec and go back to it.
        codec.free_image_data(&back);
    }

    void unsupportedFormatWritesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.jpg");
        Image image;
        image.alloc_r_float(4, 4, 1, true);
        ImageCodecStb codec;
        QVERIFY(!codec.save_image(&image, path.toUtf8().constData()));
        // The format has to be refused before the file is opened, or an empty file would be left
        // behind.
        QVERIFY(!QFile::exists(path));
        // Has a format and a size but no pixels, which saving must refuse as well.
        Image empty;
        empty.format = Image::RGB8;
        empty.width = empty.height = 2;
        QVERIFY(!codec.save_image(&empty, path.toUtf8().constData()));
    }

    // A write that fails part-way (here the file size limit) reports false
    // and leaves no truncated file behind.
    void failedWriteRemovesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.jpg");
        Image image;
        image.alloc_rgb_8bit(256, 256, 1, false);
        const float bg[4] = {0.2f, 0.4f, 0.6f, 1}, dot[4] = {1, 1, 1, 1};
        // 20000 dots scattered over 65536 pixels compress badly, which keeps the JPEG well above
        // the 1000 byte limit.
        image.make_random_dots(20000, bg, dot, 7);

        struct rlimit old;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise
        // the soft one again.
        small.rlim_cur = 1000;
        // Writing past the limit sends SIGXFSZ, which ends the process by default. Once it is
        // ignored, the write fails with an error that the codec can report.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        ImageCodecStb codec;
        const bool ok = codec.save_image(&image, path.toUtf8().constData());
        // The limit applies to the whole process, and a failing QVERIFY returns at once, so limit
        // and signal handler are restored before the result is checked.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        QVERIFY(!ok);
        QVERIFY(!QFile::exists(path));
        // and with room it works
        QVERIFY(codec.save_image(&image, path.toUtf8().constData()));
        // Shows that the full file really is over the limit, so the failure above came from
        // running out of room.
        QVERIFY(QFile(path).size() > 1000);
    }
};

KORVALITE_TEST_MAIN(TestImage)
#include "tst_image.moc"
