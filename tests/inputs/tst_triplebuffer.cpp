/*
 * Checks TripleBufferedBitmapStrategy, which passes bitmap frames from a publishing side to a
 * showing side through buffers indexed front, middle and back. publishFrame stores a frame,
 * takeNewestFrame tells whether a newer one became current, and currentFrame gives the one to
 * show, so the tests publish, take and then look. Most frames are filled with a single number, so
 * one comparison tells which frame arrived and whether it is whole. Publishing succeeds only after
 * allocateBuffers, and freeBuffers or rebuildBuffers drops the current frame. The last two tests
 * publish from a second thread while the test thread takes or rebuilds.
 */
#include "inputs/triplebuffer.h"

#include "media/bitmap/korbitmap.h"
#include "tests/support/testmain.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Small enough to copy thousands of times: 32 * 8 = 256 pixels of 4 bytes, 1024 bytes a frame. The
// helpers below walk the pixels as one run, which relies on rows of 128 bytes without padding.
constexpr int kWidth = 32;
constexpr int kHeight = 8;

// A BGRA frame whose every pixel is the number n.
std::unique_ptr<KorBitmap> numbered(std::uint32_t n, int width = kWidth, int height = kHeight)
{
    std::unique_ptr<KorBitmap> frame(KorBitmap::create(KorBitmapFormat{KorBitmap::BGRA8888, width, height}));
    auto *pixels = reinterpret_cast<std::uint32_t *>(frame->planes[0].data);
    for (int i = 0; i < width * height; ++i)
        pixels[i] = n;
    return frame;
}

// The number every pixel of bitmap holds, or -1 when they differ (a torn
// frame).
qint64 numberOf(const KorBitmap *bitmap)
{
    // The result is a qint64 so that the full range of 32-bit numbers stays distinct from -1.
    const auto *pixels = reinterpret_cast<const std::uint32_t *>(bitmap->planes[0].data);
    for (int i = 1; i < bitmap->width * bitmap->height; ++i) {
        if (pixels[i] != pixels[0])
            return -1;
    }
    return pixels[0];
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data. The tests build their own strategy, so they share no state.
class TestTripleBuffer : public QObject
{
    Q_OBJECT

private slots:
    void newestFrameWins_data()
    {
        QTest::addColumn<QList<int>>("published");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("shown");

        // Frame 7 was shown at the tick before.
        QTest::newRow("none: the same frame stays") << QList<int>{} << false << 7;
        QTest::newRow("one") << QList<int>{8} << true << 8;
        QTest::newRow("two: the second, the first never") << QList<int>{8, 9} << true << 9;
        QTest::newRow("three") << QList<int>{8, 9, 10} << true << 10;
    }

    void newestFrameWins()
    {
        QFETCH(QList<int>, published);
        QFETCH(bool, changed);
        QFETCH(int, shown);

        TripleBufferedBitmapStrategy buffers;
        QVERIFY(buffers.allocateBuffers(KorBitmap::BGRA8888, kWidth, kHeight));
        QVERIFY(buffers.publishFrame(*numbered(7)));
        QVERIFY(buffers.takeNewestFrame());
        // Kept to compare by address later: a frame that was taken must lie in a different buffer
        // from 7, while an empty tick must leave the very same buffer in front.
        KorBitmap *before = buffers.currentFrame();

        for (int n : published)
            QVERIFY(buffers.publishFrame(*numbered(std::uint32_t(n))));
        QCOMPARE(buffers.takeNewestFrame(), changed);
        QCOMPARE(numberOf(buffers.currentFrame()), qint64(shown));
        QCOMPARE(buffers.currentFrame() == before, !changed);
        // Taken once only.
        QVERIFY(!buffers.takeNewestFrame());
    }

    void nothingBeforeTheFirstFrame()
    {
        TripleBufferedBitmapStrategy buffers;
        QVERIFY(!buffers.takeNewestFrame());
        // Without buffers a publish is refused rather than kept for later, which is why the take
        // after allocateBuffers still finds nothing and the current frame is null.
        QVERIFY(!buffers.publishFrame(*numbered(1)));
        QVERIFY(buffers.allocateBuffers(KorBitmap::BGRA8888, kWidth, kHeight));
        QVERIFY(!buffers.takeNewestFrame());
        QCOMPARE(buffers.currentFrame(), static_cast<KorBitmap *>(nullptr));
    }

    void publishedWhileTakingIsShownNextTick()
    {
        TripleBufferedBitmapStrategy buffers;
        QVERIFY(buffers.allocateBuffers(KorBitmap::BGRA8888, kWidth, kHeight));
        QVERIFY(buffers.publishFrame(*numbered(1)));
        bool once = true;
        // The hook runs inside takeNewestFrame, so frame 2 arrives in the middle of taking frame
        // 1. The flag keeps the second take, which runs the hook again, from publishing 2 once
        // more.
        buffers.setAfterTakeHook([&] {
            if (once)
                QVERIFY(buffers.publishFrame(*numbered(2)));
            once = false;
        });
        QVERIFY(buffers.takeNewestFrame());
        QCOMPARE(numberOf(buffers.currentFrame()), qint64(1));
        QVERIFY(buffers.takeNewestFrame());
        QCOMPARE(numberOf(buffers.currentFrame()), qint64(2));
    }

    void frameOfAnotherSizeIsRefused()
    {
        TripleBufferedBitmapStrategy buffers;
        QVERIFY(buffers.allocateBuffers(KorBitmap::BGRA8888, kWidth, kHeight));
        // A frame 16 pixels wide meets buffers 32 wide. The refusal must also leave no new frame
        // marked, so the take after it returns false.
        QVERIFY(!buffers.publishFrame(*numbered(1, kWidth / 2, kHeight)));
        QVERIFY(!buffers.takeNewestFrame());
    }

    void otherPixelFormatIsConverted()
    {
        TripleBufferedBitmapStrategy buffers;
        QVERIFY(buffers.allocateBuffers(KorBitmap::BGRA8888, kWidth, kHeight));
        std::unique_ptr<KorBitmap> grey(KorBitmap::create(KorBitmapFormat{KorBitmap::Luminance8, kWidth, kHeight}));
        // Fills whole rows by bytesPerRow, so any padding is covered too.
        std::memset(grey->planes[0].data, 0x80, std::size_t(grey->planes[0].bytesPerRow) * kHeight);
        QVERIFY(buffers.publishFrame(*grey));
        QVERIFY(buffers.takeNewestFrame());
        // In BGRA order byte 0 is blue and byte 3 is alpha: grey 0x80 has to arrive as blue 0x80
        // with an opaque alpha of 0xff.
        const std::uint8_t *pixel = buffers.currentFrame()->planes[0].data;
        QCOMPARE(int(pixel[0]), 0x80);
        QCOMPARE(int(pixel[3]), 0xff);
    }

    void freshActivationStartsOver()
    {
        TripleBufferedBitmapStrategy buffers;
        QVERIFY(buffers.allocateBuffers(KorBitmap::BGRA8888, kWidth, kHeight));
        QVERIFY(buffers.publishFrame(*numbered(1)));
        QVERIFY(buffers.takeNewestFrame());
        // Frame 2 is left untaken on purpose: freeing has to discard the pending frame as well as
        // the shown one, or the next activation would start with an old picture.
        QVERIFY(buffers.publishFrame(*numbered(2)));
        buffers.freeBuffers();
        QCOMPARE(buffers.currentFrame(), static_cast<KorBitmap *>(nullptr));
        QVERIFY(!buffers.bufferSet());

        QVERIFY(buffers.allocateBuffers(KorBitmap::BGRA8888, kWidth, kHeight));
        TripleBufferSet *set = buffers.bufferSet();
        QCOMPARE(set->front.load(), 0);
        QCOMPARE(set->middle.load(), 1);
        QCOMPARE(set->back.load(), 2);
        QVERIFY(!set->hasNewFrame());
        QVERIFY(!buffers.takeNewestFrame());
    }

    // One writer thread, one reader: every frame the reader sees is whole and
    // never older than the one before, and the last one arrives.
    void writerThreadNeverOlderOrTorn()
    {
        constexpr std::uint32_t kFrames = 10000;
        TripleBufferedBitmapStrategy buffers;
        QVERIFY(buffers.allocateBuffers(KorBitmap::BGRA8888, kWidth, kHeight));
        std::vector<std::unique_ptr<KorBitmap>> frames;
        // Built before the writer starts, so its loop does nothing but publish. The pixels take
        // 10000 * 1024 bytes, about 10 MB.
        for (std::uint32_t n = 0; n < kFrames; ++n)
            frames.push_back(numbered(n));

        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (std::uint32_t n = 0; n < kFrames; ++n)
                buffers.publishFrame(*frames[n]);
            done = true;
        });
        qint64 last = -1;
        int taken = 0;
        // Failures are gathered in flags and checked after join(): a QVERIFY that fails returns
        // from the function, and destroying a thread that is still joinable ends the program.
        bool ordered = true;
        bool whole = true;
        for (;;) {
            const bool finished = done.load();
            if (buffers.takeNewestFrame()) {
                const qint64 n = numberOf(buffers.currentFrame());
                whole = whole && n >= 0;
                // Strictly greater, since the reader may skip frames, say from 12 to 40, but must
                // not be given the same one twice.
                ordered = ordered && n > last;
                last = n;
                ++taken;
            }
            // done is set after the last publish, so once finished is true nothing more can come,
            // and no new frame waiting means that number 9999 has been taken.
            if (finished && !buffers.bufferSet()->hasNewFrame())
                break;
        }
        writer.join();
        QVERIFY(whole);
        QVERIFY(ordered);
        QCOMPARE(last, qint64(kFrames - 1));
        QVERIFY(taken > 0);
    }

    // Rebuilds while the writer runs: the writer never writes into a freed
    // set (the sanitizers see to the memory), and the frames after a rebuild
    // are whole.
    void rebuildWhileWriterRuns()
    {
        TripleBufferedBitmapStrategy buffers;
        QVERIFY(buffers.allocateBuffers(KorBitmap::BGRA8888, kWidth, kHeight));
        const std::unique_ptr<KorBitmap> frame = numbered(5);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop.load())
                buffers.publishFrame(*frame);
        });
        bool whole = true;
        for (int i = 0; i < 300; ++i) {
            QVERIFY(buffers.rebuildBuffers(KorBitmap::BGRA8888, kWidth, kHeight));
            QCOMPARE(buffers.currentFrame(), static_cast<KorBitmap *>(nullptr));
            for (int j = 0; j < 3; ++j) {
                // A take may find nothing, because the writer need not have published since the
                // rebuild. Only frames that do arrive are checked.
                if (buffers.takeNewestFrame())
                    whole = whole && numberOf(buffers.currentFrame()) == 5;
            }
        }
        stop = true;
        writer.join();
        QVERIFY(whole);
        // Freed after join(), when no publish can be running any more.
        buffers.freeBuffers();
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class.
KORVALITE_TEST_MAIN(TestTripleBuffer)
#include "tst_triplebuffer.moc"
