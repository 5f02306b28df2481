/*
 * Runs KorBlitter::blit on small synthetic bitmaps and compares the destination with computed or
 * literal values. Each conversion test builds a source, prefills a destination, blits through the
 * shared instance and reads the bytes back, so the prefill shows what was not written. Copies,
 * channel shuffles and float routines are checked exactly, whereas YCbCr conversion and scaling
 * get a tolerance of a level or two. Qt Test runs the slots in declaration order, and the race on
 * instance() depends on being first, because a later slot would find the blitter already created.
 * The threaded tests collect results in preallocated slots and check them after joining.
 */
#include "media/bitmap/korblitter.h"

#include "media/bitmap/korbitmap.h"
#include "tests/support/testmain.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using BitmapPtr = std::unique_ptr<KorBitmap>;

// Fills whole planes, including row tails, so comparisons through allBytes start from known
// contents. Sources mostly keep the default 0, while destinations often get a marker value that a
// blit has to replace or leave alone.
BitmapPtr make(int format, int width, int height, std::uint8_t fillByte = 0)
{
    BitmapPtr bitmap(KorBitmap::create(KorBitmapFormat{format, width, height}));
    for (std::size_t i = 0; i < bitmap->planes.size(); ++i)
        std::memset(bitmap->planes[i].data, fillByte, std::size_t(bitmap->planes[i].bytesPerRow) * std::size_t(bitmap->planeHeight(int(i))));
    return bitmap;
}

// A planar frame of one colour, every plane sample set.
BitmapPtr yuvFrame(int format, int width, int height, int y, int u, int v)
{
    BitmapPtr bitmap = make(format, width, height);
    // Planes 0 to 2 are indexed without a check, so format must be one of the three-plane codes;
    // NV12 with its two planes does not fit.
    const int values[3] = {y, u, v};
    for (int i = 0; i < 3; ++i)
        std::memset(bitmap->planes[std::size_t(i)].data, values[i], std::size_t(bitmap->planes[std::size_t(i)].bytesPerRow) * std::size_t(bitmap->planeHeight(i)));
    return bitmap;
}

// Address of a pixel in plane 0, so for packed formats only. The caller supplies the pixel size
// and keeps x and y in range. With 12-byte rows and 4-byte pixels, (2, 1) lies at 12 + 8 = 20.
std::uint8_t *pixel(KorBitmap &bitmap, int x, int y, int bytesPerPixel)
{
    return bitmap.planes[0].data + y * bitmap.planes[0].bytesPerRow + x * bytesPerPixel;
}

// Joins the planes in order, row tails included. Equality of two results thus means that nothing
// differs, not even in bytes that no pixel uses.
QByteArray allBytes(const KorBitmap &bitmap)
{
    QByteArray bytes;
    for (std::size_t i = 0; i < bitmap.planes.size(); ++i)
        bytes.append(reinterpret_cast<const char *>(bitmap.planes[i].data), bitmap.planes[i].bytesPerRow * bitmap.planeHeight(int(i)));
    return bytes;
}

// Every pixel of a packed bitmap within tolerance of one colour; the first
// miss is described in *why.
bool uniform(KorBitmap &bitmap, const QVector<int> &expected, int tolerance, QString *why)
{
    // The number of expected channels doubles as the pixel size, so expected needs one entry for
    // each byte of a pixel, alpha included. *why is written only when the result is false.
    const int bpp = expected.size();
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint8_t *p = pixel(bitmap, x, y, bpp);
            for (int c = 0; c < bpp; ++c) {
                if (std::abs(int(p[c]) - expected[c]) > tolerance) {
                    *why = QStringLiteral("pixel (%1, %2) channel %3 is %4, expected %5").arg(x).arg(y).arg(c).arg(p[c]).arg(expected[c]);
                    return false;
                }
            }
        }
    }
    return true;
}

// A bitmap over memory of our own in which each plane is followed by guard
// bytes, to see that nothing is written past the planes.
struct GuardedPlanar
{
    static constexpr int kGuard = 256;
    // Growing the outer vector moves the inner ones, but their heap buffers stay where they are,
    // so the plane pointers taken during construction remain valid. Declared before bitmap, it is
    // also destroyed after it.
    std::vector<std::vector<std::uint8_t>> memory;
    std::unique_ptr<KorBitmap> bitmap;

    GuardedPlanar(int format, int width, int height)
    {
        KorBitmap layout(KorBitmapFormat{format, width, height}, {}, false);
        std::vector<KorBitmap::Plane> planes;
        for (int i = 0; i < KorBitmap::planeCount(format); ++i) {
            // Repeats the layout of KorBitmap::create: one byte per luma sample, two per chroma
            // sample, sizes rounded down. For 33 x 33 4:2:0 a chroma plane is (33 >> 1) * 2 = 32
            // bytes by 16 rows.
            const int bytesPerRow = (width >> KorBitmap::widthShift(format, i)) * (i == 0 ? 1 : 2);
            const int rows = height >> KorBitmap::heightShift(format, i);
            // Pixels and guard start with the same value. That chroma plane gets 32 * 16 + 256 =
            // 768 bytes, the last 256 of them guard.
            memory.emplace_back(std::size_t(bytesPerRow * rows + kGuard), std::uint8_t(0xA5));
            planes.push_back({bytesPerRow, memory.back().data()});
        }
        // With false the bitmap does not own the buffers and will not free them; memory does.
        bitmap = std::make_unique<KorBitmap>(KorBitmapFormat{format, width, height}, planes, false);
    }
    bool guardsIntact() const
    {
        for (std::size_t i = 0; i < memory.size(); ++i) {
            // Starts at the first byte after the plane, 768 - 256 = 512 in a 768-byte buffer. Each
            // buffer holds at least kGuard bytes, so the unsigned subtraction cannot wrap around.
            for (std::size_t b = memory[i].size() - kGuard; b < memory[i].size(); ++b) {
                if (memory[i][b] != 0xA5)
                    return false;
            }
        }
        return true;
    }
};

} // namespace

class TestBlitter : public QObject
{
    Q_OBJECT

private slots:
    // First, while the instance does not exist yet: threads racing to be the
    // first user all get the one blitter.
    void instanceIsCreatedOnceUnderRace()
    {
        constexpr int kThreads = 8;
        // ready and go form a starting gate: threads report in and spin until all have started,
        // and then go releases them together. Without it the first thread could finish its call
        // before the last one exists.
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        // Sized in advance, so each thread writes an element of its own without a lock. The
        // elements are read after the joins.
        std::vector<KorBlitter *> seen(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop variable changes while the threads run.
            threads.emplace_back([&, t] {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                seen[std::size_t(t)] = KorBlitter::instance();
            });
        }
        while (ready.load() < kThreads)
            std::this_thread::yield();
        go = true;
        for (std::thread &thread : threads)
            thread.join();
        QVERIFY(seen[0]);
        for (KorBlitter *blitter : seen)
            QCOMPARE(blitter, seen[0]);
        QCOMPARE(KorBlitter::instance(), seen[0]);
    }

    void scalerFormats()
    {
        // Among the planar codes 21 to 31 only 29 is absent, although its video-range counterpart
        // 24 is listed. The float codes 12 to 16 are absent too, so they depend on routines of
        // their own.
        const QVector<int> known = {2, 6, 7, 8, 9, 10, 11, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31};
        for (int code = -1; code <= 33; ++code)
            QCOMPARE(KorBlitter::isScalerFormat(code), known.contains(code));
    }

    void copyKeepsRowTails_data()
    {
        QTest::addColumn<int>("srcRow");
        QTest::addColumn<int>("dstRow");

        // Three RGB888 pixels use 9 bytes, so each row length here leaves at least one byte of
        // tail. The blit copies rows as bytes and takes the source tail along.
        QTest::newRow("same row length: one block") << 12 << 12;
        QTest::newRow("longer destination rows keep their tails") << 12 << 16;
        QTest::newRow("shorter destination rows get a cut row") << 16 << 10;
    }
    void copyKeepsRowTails()
    {
        QFETCH(int, srcRow);
        QFETCH(int, dstRow);

        BitmapPtr src(KorBitmap::createPacked(3, 4, KorBitmap::RGB888, srcRow));
        // Gives 1 to 64 at most, which never collides with the 0xEE marker in the destination.
        for (int b = 0; b < srcRow * 4; ++b)
            src->planes[0].data[b] = std::uint8_t(b + 1);
        BitmapPtr dst(KorBitmap::createPacked(3, 4, KorBitmap::RGB888, dstRow));
        std::memset(dst->planes[0].data, 0xEE, std::size_t(dstRow * 4));

        KorBlitter::instance()->blit(*src, *dst);

        // A row receives as many bytes as both sides have. From 16 to 10 each row is cut after 10,
        // and the next one starts again at its own source row: y = 1, x = 2 expects 16 + 2 + 1 =
        // 19. From 12 to 16, bytes 12 to 15 stay 0xEE.
        const int copied = std::min(srcRow, dstRow);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < dstRow; ++x) {
                const int expected = x < copied ? (y * srcRow + x + 1) & 0xFF : 0xEE;
                QCOMPARE(int(dst->planes[0].data[y * dstRow + x]), expected);
            }
        }
    }

    void copyCoversEveryPlane()
    {
        BitmapPtr src = make(KorBitmap::YUV420P, 8, 6);
        for (std::size_t i = 0; i < 3; ++i) {
            for (int b = 0; b < src->planes[i].bytesPerRow * src->planeHeight(int(i)); ++b)
                src->planes[i].data[b] = std::uint8_t(b * 3 + int(i));
        }
        // Prefilled with a marker so that a chroma plane left out of the copy shows up. Both
        // bitmaps have the same layout, which allows comparing them byte for byte.
        BitmapPtr dst = make(KorBitmap::YUV420P, 8, 6, 0xEE);
        KorBlitter::instance()->blit(*src, *dst);
        QCOMPARE(allBytes(*dst), allBytes(*src));
    }

    // Byte shuffles between packed RGB codes are exact. map gives, for each
    // destination channel, the source channel it comes from (-1: opaque 255).
    void packedConversionsAreExact_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QVector<int>>("map");

        QTest::newRow("RGB888 to BGR888") << 6 << 7 << QVector<int>{2, 1, 0};
        QTest::newRow("BGR888 to RGB888") << 7 << 6 << QVector<int>{2, 1, 0};
        // Reads as: blue from source channel 2, green from 1, red from 0, alpha made up as 255.
        QTest::newRow("RGB888 to BGRA8888") << 6 << 10 << QVector<int>{2, 1, 0, -1};
        QTest::newRow("RGB888 to RGBA8888") << 6 << 8 << QVector<int>{0, 1, 2, -1};
        // In ARGB8888 alpha is the first byte, so the made-up channel comes first here.
        QTest::newRow("BGR888 to ARGB8888") << 7 << 9 << QVector<int>{-1, 2, 1, 0};
        QTest::newRow("BGRA8888 to RGBA8888") << 10 << 8 << QVector<int>{2, 1, 0, 3};
        QTest::newRow("BGRA8888 to ARGB8888") << 10 << 9 << QVector<int>{3, 2, 1, 0};
        QTest::newRow("ARGB8888 to BGRA8888") << 9 << 10 << QVector<int>{3, 2, 1, 0};
        // Going to three channels drops the source alpha, which is why no entry is 3.
        QTest::newRow("RGBA8888 to BGR888") << 8 << 7 << QVector<int>{2, 1, 0};
        QTest::newRow("BGRA8888 to RGB888") << 10 << 6 << QVector<int>{2, 1, 0};
    }
    void packedConversionsAreExact()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QVector<int>, map);

        const int width = 7, height = 3;
        const int inSize = KorBitmap::bytesPerPixel(from);
        const int outSize = KorBitmap::bytesPerPixel(to);
        // Guards the table itself: a map shorter than the pixel would be indexed past its end
        // below.
        QCOMPARE(outSize, map.size());
        BitmapPtr src = make(from, width, height);
        // Channels of one pixel lie 60 apart, so a swapped channel cannot pass by chance. For
        // RGB888, pixel (1, 0) holds 40, 100, 160 and must arrive in BGRA8888 as 160, 100, 40,
        // 255.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < inSize; ++c)
                    pixel(*src, x, y, inSize)[c] = std::uint8_t(x * 37 + y * 11 + c * 60 + 3);
        BitmapPtr dst = make(to, width, height);

        KorBlitter::instance()->blit(*src, *dst);

        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < outSize; ++c) {
                    // Read from the source after the blit, so a blit that altered its source as
                    // well as its destination is not told apart here.
                    const int expected = map[c] < 0 ? 255 : pixel(*src, x, y, inSize)[map[c]];
                    QCOMPARE(int(pixel(*dst, x, y, outSize)[c]), expected);
                }
            }
        }
    }

    // YCbCr to BGRA by the range that the code carries.
    void yuvToRgb_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("v");
        QTest::addColumn<QVector<int>>("bgra");
        QTest::addColumn<int>("matrix"); // KorColourMatrix of the source

        QTest::newRow("video range white") << 21 << 235 << 128 << 128 << QVector<int>{255, 255, 255, 255} << 0;
        QTest::newRow("video range black") << 21 << 16 << 128 << 128 << QVector<int>{0, 0, 0, 255} << 0;
        // Video range maps 16..235 onto 0..255: (200 - 16) * 255 / 219 is about 214. The
        // full-range row with the same luma keeps 200, so the two rows together show that the
        // format code selects the range.
        QTest::newRow("video range light grey stretches") << 21 << 200 << 128 << 128 << QVector<int>{214, 214, 214, 255} << 0;
        // Pure red by the BT.601 coefficients, in BGRA order, hence the 255 in the third place.
        // Rows with matrix 0 expect those coefficients.
        QTest::newRow("video range red") << 21 << 81 << 90 << 240 << QVector<int>{0, 0, 255, 255} << 0;
        QTest::newRow("video range 4:2:2") << 22 << 235 << 128 << 128 << QVector<int>{255, 255, 255, 255} << 0;
        QTest::newRow("video range 4:4:4") << 23 << 16 << 128 << 128 << QVector<int>{0, 0, 0, 255} << 0;
        QTest::newRow("video range 4:1:0") << 24 << 235 << 128 << 128 << QVector<int>{255, 255, 255, 255} << 0;
        QTest::newRow("video range 4:1:1") << 25 << 16 << 128 << 128 << QVector<int>{0, 0, 0, 255} << 0;
        QTest::newRow("full range white") << 26 << 255 << 128 << 128 << QVector<int>{255, 255, 255, 255} << 0;
        QTest::newRow("full range black") << 26 << 0 << 128 << 128 << QVector<int>{0, 0, 0, 255} << 0;
        QTest::newRow("full range light grey stays") << 28 << 200 << 128 << 128 << QVector<int>{200, 200, 200, 255} << 0;
        QTest::newRow("full range 4:1:1 red") << 30 << 76 << 85 << 255 << QVector<int>{0, 0, 255, 255} << 0;
        // A colour 4 to 8 levels away from where BT.601 puts it.
        QTest::newRow("BT.709 video range orange") << 21 << 100 << 90 << 170 << QVector<int>{18, 84, 173, 255}
                                                   << int(KorColourMatrix::BT709);
        QTest::newRow("BT.2020 full range orange") << 26 << 100 << 90 << 170 << QVector<int>{29, 82, 162, 255}
                                                   << int(KorColourMatrix::BT2020);
    }
    void yuvToRgb()
    {
        QFETCH(int, from);
        QFETCH(int, y);
        QFETCH(int, u);
        QFETCH(int, v);
        QFETCH(QVector<int>, bgra);
        QFETCH(int, matrix);

        BitmapPtr src = yuvFrame(from, 16, 8, y, u, v);
        // Has to be set before the blit, because create was called without a matrix and the
        // blitter takes the coefficients from the source bitmap.
        src->colourMatrix = KorColourMatrix(matrix);
        BitmapPtr dst = make(KorBitmap::BGRA8888, 16, 8);
        KorBlitter::instance()->blit(*src, *dst);
        QString why;
        // A tolerance of 2 absorbs rounding in the conversion, yet is small enough that the two
        // orange rows fail if their matrix is ignored.
        QVERIFY2(uniform(*dst, bgra, 2, &why), qPrintable(why));
    }

    void packedYuvToRgb_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QByteArray>("pair"); // one pixel pair: white then black

        // Byte order is U, Y0, V, Y1: chroma 0x80 is neutral, luma 0xEB = 235 is white and 0x10 =
        // 16 is black. YUY2 holds the same pair as Y0, U, Y1, V.
        QTest::newRow("UYVY") << 19 << QByteArray("\x80\xEB\x80\x10", 4);
        QTest::newRow("YUY2") << 20 << QByteArray("\xEB\x80\x10\x80", 4);
    }
    void packedYuvToRgb()
    {
        QFETCH(int, from);
        QFETCH(QByteArray, pair);

        BitmapPtr src = make(from, 8, 2);
        // Two pixels share four bytes, so x counts pairs and the copy goes to pixel 2 * x; four
        // pairs fill the 8-pixel row.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                std::memcpy(pixel(*src, 2 * x, y, 2), pair.constData(), 4);
        BitmapPtr dst = make(KorBitmap::BGRA8888, 8, 2);
        KorBlitter::instance()->blit(*src, *dst);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Even pixels take the first luma of the pair and odd ones the second. Reading the
                // bytes in the other order would mix luma with chroma and miss both values.
                const int expected = x % 2 == 0 ? 255 : 0;
                for (int c = 0; c < 3; ++c)
                    QVERIFY(std::abs(pixel(*dst, x, y, 4)[c] - expected) <= 2);
            }
        }
    }

    void rgbToYuv()
    {
        BitmapPtr src = make(KorBitmap::BGRA8888, 16, 8, 0xFF);
        BitmapPtr dst = make(KorBitmap::YUV420P, 16, 8);
        KorBlitter::instance()->blit(*src, *dst);
        // White in video range: luma 235 and neutral chroma 128.
        const int expected[3] = {235, 128, 128};
        for (int i = 0; i < 3; ++i) {
            // Runs to planeWidth and not bytesPerRow: the chroma rows have 16 bytes but only 8
            // samples, and the bytes after them are not part of the picture. Only the first row of
            // each plane is looked at.
            for (int b = 0; b < dst->planeWidth(i); ++b)
                QVERIFY2(std::abs(dst->planes[std::size_t(i)].data[b] - expected[i]) <= 1, qPrintable(QString::number(dst->planes[std::size_t(i)].data[b])));
        }
    }

    void rescales_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QSize>("fromSize");
        QTest::addColumn<QSize>("toSize");

        QTest::newRow("BGRA down by half") << 10 << 10 << QSize(64, 48) << QSize(32, 24);
        QTest::newRow("BGRA up by two") << 10 << 10 << QSize(32, 24) << QSize(64, 48);
        // 40 to 17 and 30 to 13 are no whole ratios, and this row changes the format in the same
        // blit.
        QTest::newRow("RGB888 to BGRA, other size") << 6 << 10 << QSize(40, 30) << QSize(17, 13);
        QTest::newRow("UYVY to BGRA, other size") << 19 << 10 << QSize(8, 4) << QSize(16, 8);
        QTest::newRow("YUV420P to BGRA, other size") << 21 << 10 << QSize(64, 36) << QSize(32, 18);
    }
    // Left half white, right half black: after rescaling, the same halves away
    // from the edge.
    void rescales()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QSize, fromSize);
        QFETCH(QSize, toSize);

        // Despite its name it becomes the two-halves pattern: all white first, then the right half
        // overwritten with opaque black. The fixed count of 4 in memcpy is needed since the
        // literal contains zero bytes.
        BitmapPtr white = make(KorBitmap::BGRA8888, fromSize.width(), fromSize.height(), 0xFF);
        for (int y = 0; y < fromSize.height(); ++y)
            for (int x = fromSize.width() / 2; x < fromSize.width(); ++x)
                std::memcpy(pixel(*white, x, y, 4), "\0\0\0\xFF", 4);
        BitmapPtr src = make(from, fromSize.width(), fromSize.height());
        // Brings the pattern into the source format at the same size, so the blitter also produces
        // the input of the scaling step. For BGRA sources this is a plain copy.
        KorBlitter::instance()->blit(*white, *src);

        // 0x33 is far from both 0 and 255, so a pixel that the scaler skips fails the check.
        BitmapPtr dst = make(to, toSize.width(), toSize.height(), 0x33);
        KorBlitter::instance()->blit(*src, *dst);

        const int bpp = KorBitmap::bytesPerPixel(to);
        for (int y = 0; y < toSize.height(); ++y) {
            // Samples the outer columns and the middle of each half, staying clear of the edge
            // where the filter blends both colours. For width 17 these are 0, 4, 12 and 16, with 8
            // as the dividing column.
            for (int x : {0, toSize.width() / 4, toSize.width() * 3 / 4, toSize.width() - 1}) {
                const int expected = x < toSize.width() / 2 ? 255 : 0;
                for (int c = 0; c < 3; ++c)
                    QVERIFY2(std::abs(pixel(*dst, x, y, bpp)[c] - expected) <= 2,
                             qPrintable(QStringLiteral("(%1, %2): %3").arg(x).arg(y).arg(pixel(*dst, x, y, bpp)[c])));
            }
        }
    }

    // The routines for the float codes, with a destination row longer than its
    // pixels whose tail must stay as it was.
    void floatRoutines_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QVector<float>>("floats");
        QTest::addColumn<QVector<int>>("bytes");

        // Values are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and then 127. For BGRA
        // the first float lands in the third byte.
        QTest::newRow("RGBA float to BGRA reverses colours") << 15 << 10 << QVector<float>{1.f, 0.5f, 0.f, 1.f} << QVector<int>{0, 127, 255, 255};
        // Unlike the BGRA case, the floats keep their order here, so the first one ends up in the
        // first byte.
        QTest::newRow("RGBA float to BGR888 keeps float order") << 15 << 7 << QVector<float>{1.f, 0.5f, 0.f, 1.f} << QVector<int>{255, 127, 0};
        QTest::newRow("RGBA float to ARGB8888 keeps float order") << 15 << 9 << QVector<float>{1.f, 0.5f, 0.f, 0.2f} << QVector<int>{255, 127, 0, 51};
        QTest::newRow("RGB float to BGR888") << 14 << 7 << QVector<float>{0.2f, 0.4f, 0.6f} << QVector<int>{51, 102, 153};
        QTest::newRow("RGB float to ARGB8888, opaque last") << 14 << 9 << QVector<float>{0.2f, 0.4f, 0.6f} << QVector<int>{51, 102, 153, 255};
        QTest::newRow("RGB float to BGRA") << 14 << 10 << QVector<float>{0.2f, 0.4f, 0.6f} << QVector<int>{153, 102, 51, 255};
        // Values outside 0..1 are not clamped, only the low 8 bits stay: 1.5 * 255 = 382.5, cut to
        // 382, minus 256 is 126. In the next row -127.5 is cut to -127, which wraps to 129.
        QTest::newRow("grey float 1.5 wraps to 126") << 12 << 7 << QVector<float>{1.5f} << QVector<int>{126, 126, 126};
        QTest::newRow("grey float -0.5 wraps to 129") << 12 << 7 << QVector<float>{-0.5f} << QVector<int>{129, 129, 129};
        QTest::newRow("grey float to BGRA") << 12 << 10 << QVector<float>{0.5f} << QVector<int>{127, 127, 127, 255};
        // The second float goes first, 1.0 as 255, then 0.2 as 51, and the third colour byte is 0.
        QTest::newRow("two floats to BGR888, swapped") << 13 << 7 << QVector<float>{0.2f, 1.f} << QVector<int>{255, 51, 0};
        QTest::newRow("two floats to BGRA, swapped") << 13 << 10 << QVector<float>{0.2f, 1.f} << QVector<int>{255, 51, 0, 255};
    }
    void floatRoutines()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QVector<float>, floats);
        QFETCH(QVector<int>, bytes);

        const int width = 3, height = 2;
        const int inSize = KorBitmap::bytesPerPixel(from);
        // One float is 4 bytes, so a table row with the wrong number of floats stops here, before
        // memcpy would read past them.
        QCOMPARE(inSize, floats.size() * 4);
        // The source rows get 8 extra bytes as well, so a routine that steps by pixel size in
        // place of bytesPerRow goes wrong from the second row on.
        BitmapPtr src(KorBitmap::createPacked(width, height, from, inSize * width + 8));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(pixel(*src, x, y, inSize), floats.constData(), std::size_t(inSize));
        const int outSize = bytes.size();
        // Five bytes of tail: BGR888 rows become 9 + 5 = 14 bytes long.
        const int dstRow = outSize * width + 5;
        BitmapPtr dst(KorBitmap::createPacked(width, height, to, dstRow));
        std::memset(dst->planes[0].data, 0xEE, std::size_t(dstRow * height));

        KorBlitter::instance()->blit(*src, *dst);

        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < outSize; ++c)
                    QCOMPARE(int(pixel(*dst, x, y, outSize)[c]), bytes[c]);
            // The tail bytes must still hold the marker, which shows that the routine stops at the
            // last pixel of each row.
            for (int b = outSize * width; b < dstRow; ++b)
                QCOMPARE(int(dst->planes[0].data[y * dstRow + b]), 0xEE);
        }
    }

    void floatToOtherSizeScalesAfterConverting()
    {
        BitmapPtr src(KorBitmap::createPacked(4, 4, KorBitmap::Float32RGB, 0));
        const float rgb[3] = {0.2f, 0.4f, 0.6f};
        // Walks all 16 pixels as one run. That works because row length 0 made the rows 4 * 12 =
        // 48 bytes without a tail.
        for (int i = 0; i < 16; ++i)
            std::memcpy(src->planes[0].data + i * 12, rgb, 12);
        BitmapPtr dst = make(KorBitmap::ARGB8888, 8, 8);
        KorBlitter::instance()->blit(*src, *dst);
        QString why;
        // One flat colour stays flat under any scaling, so only the conversion decides the values.
        // They come in float order with opaque last, as in the direct float to ARGB8888 routine.
        QVERIFY2(uniform(*dst, {51, 102, 153, 255}, 1, &why), qPrintable(why));
    }

    // Pairs with neither a routine nor the scaling library leave the
    // destination as it was, at the same size and at another.
    void unsupportedPairsLeaveDestination_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QSize>("toSize");

        // Support goes by pair and not by code: grey float has routines to BGR888 and BGRA8888,
        // but none to ARGB8888.
        QTest::newRow("grey float to ARGB8888") << 12 << 9 << QSize(4, 4);
        QTest::newRow("grey float to ARGB8888, other size") << 12 << 9 << QSize(8, 8);
        QTest::newRow("RGBA float to RGBA8888") << 15 << 8 << QSize(4, 4);
        QTest::newRow("alpha-luminance to BGRA") << 3 << 10 << QSize(4, 4);
        // Code 29 is not a scaler format, so even a BGRA source cannot reach it.
        QTest::newRow("BGRA to full-range 4:1:0") << 10 << 29 << QSize(8, 8);
        QTest::newRow("BGRA to red-green, other size") << 10 << 5 << QSize(8, 8);
    }
    void unsupportedPairsLeaveDestination()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QSize, toSize);

        BitmapPtr src = make(from, 4, 4, 0x40);
        BitmapPtr dst = make(to, toSize.width(), toSize.height(), 0xEE);
        // Taken as a deep copy before the blit, row tails and all planes included, because the
        // blit gets the same memory.
        const QByteArray before = allBytes(*dst);
        KorBlitter::instance()->blit(*src, *dst);
        QCOMPARE(allBytes(*dst), before);
    }

    // Odd sizes: the scaling library counts subsampled rows rounded up, the
    // planes hold them rounded down. Nothing may land past a plane.
    void oddPlanarSizesStayInsideThePlanes_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");

        QTest::newRow("4:2:0 33x33") << 21 << QSize(33, 33);
        // The library would count (5 + 1) / 2 = 3 chroma rows where the plane has 5 >> 1 = 2.
        QTest::newRow("4:2:0 5x5") << 21 << QSize(5, 5);
        QTest::newRow("4:1:0 37x37") << 24 << QSize(37, 37);
        // Very few rows: 3 >> 1 leaves a single chroma row, where rounding up gives 2.
        QTest::newRow("full-range 4:2:0 99x3") << 26 << QSize(99, 3);
    }
    void oddPlanarSizesStayInsideThePlanes()
    {
        QFETCH(int, format);
        QFETCH(QSize, size);

        GuardedPlanar planar(format, size.width(), size.height());
        BitmapPtr white = make(KorBitmap::BGRA8888, size.width(), size.height(), 0xFF);
        KorBlitter::instance()->blit(*white, *planar.bitmap);
        QVERIFY(planar.guardsIntact());
        // The luma of the converted rows is white.
        const int white235 = format == KorBitmap::YUVJ420P ? 255 : 235;
        QVERIFY(std::abs(planar.bitmap->planes[0].data[0] - white235) <= 1);

        // And back: reading stays inside the planes too (the guards still hold
        // and the pixels are white).
        BitmapPtr back = make(KorBitmap::BGRA8888, size.width(), size.height());
        KorBlitter::instance()->blit(*planar.bitmap, *back);
        QVERIFY(std::abs(pixel(*back, 0, 0, 4)[0] - 255) <= 2);
        QVERIFY(planar.guardsIntact());
    }

    // Capture threads blit at the same time as the main thread: four threads,
    // each converting and scaling its own frames, get exactly the bytes that
    // one thread gets.
    void concurrentBlitsMatchOneThread()
    {
        constexpr int kThreads = 4;
        constexpr int kRounds = 12;
        // Each frame is converted once on this thread first, and those bytes are the reference for
        // the threads.
        std::vector<BitmapPtr> frames;
        std::vector<QByteArray> expected;
        for (int t = 0; t < kThreads; ++t) {
            BitmapPtr frame = make(KorBitmap::YUV420P, 320, 180);
            // The step t + 3 differs per frame and the offset per plane. Repeating after 251
            // bytes, the pattern does not line up with the 320-byte rows, so the picture has
            // detail for the scaler to work on.
            for (std::size_t i = 0; i < 3; ++i)
                for (int b = 0; b < frame->planes[i].bytesPerRow * frame->planeHeight(int(i)); ++b)
                    frame->planes[i].data[b] = std::uint8_t((b * (t + 3) + int(i) * 50) % 251);
            BitmapPtr out = make(KorBitmap::BGRA8888, 200, 120);
            KorBlitter::instance()->blit(*frame, *out);
            expected.push_back(allBytes(*out));
            frames.push_back(std::move(frame));
        }
        // If the frames gave equal results, output mixed up between threads would go unnoticed.
        for (int t = 1; t < kThreads; ++t)
            QVERIFY(expected[std::size_t(t)] != expected[0]);

        // Mismatches are counted and checked after the joins, because a failing QCOMPARE inside
        // the lambda would return only from the lambda. Each thread touches its own int.
        std::vector<int> mismatches(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    // A fresh destination for each round, zeroed and private to the thread, so
                    // what the threads have in common is the blitter itself.
                    BitmapPtr out = make(KorBitmap::BGRA8888, 200, 120);
                    KorBlitter::instance()->blit(*frames[std::size_t(t)], *out);
                    if (allBytes(*out) != expected[std::size_t(t)])
                        ++mismatches[std::size_t(t)];
                }
            });
        }
        // The joins must come before the counts are read, and before frames and expected, which
        // the threads use by reference, go out of scope.
        for (std::thread &thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(mismatches[std::size_t(t)], 0);
    }
};

KORVALITE_TEST_MAIN(TestBlitter)
#include "tst_blitter.moc"
