/*
 * Tests the camera source, its service and the registry against a test camera that takes the place
 * of a device. A frame reaches the source in one of two ways: fed through the camera and its
 * input, arriving on the capture thread, or handed straight to onFrame() on the test's own thread.
 * It becomes the shown picture only at the next tick(), so the tests go in the order start,
 * acquire, frame, tick, then look at the bitmap, texture or memory size. The later tests open
 * sources by URL and check sharing, excluded devices, the kernel release gate and the size
 * remembered for a camera.
 */
#include "inputs/avfoundationcamerasource.h"
#include "inputs/avfoundationcamerasourceservice.h"
#include "inputs/captureframe.h"

#include "core/attribute.h"
#include "core/attributekeys.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/library/visual.h"
#include "platform/v4l2/avfoundationvideoinput.h"
#include "platform/v4l2/testcamera.h"
#include "platform/v4l2/v4l2io.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QSettings>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <linux/videodev2.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using Sizes = std::vector<V4L2TestCamera::Size>;

// A new frame time at every call, as the render tick gives.
void tick(MediaSource &source)
{
    // Static, so the clock runs on through all tests and sources: it is read from the system once
    // and then moves 16 ms per call. Two ticks can never carry the same time, however fast they
    // follow each other.
    static boost::posix_time::ptime time = VisualSource::localTimeNow();
    time += boost::posix_time::milliseconds(16);
    source.setFrameTime(time);
}

// Counts the change notifications of the source itself, not its frames. Tests create it after the
// setup they don't want counted. The callback holds this, so the counter must stay where it was
// built.
class ChangeCounter : public CFObjectObserver<MediaSource>
{
public:
    explicit ChangeCounter(MediaSource &source)
    {
        source.CFObservableObject<MediaSource>::addObserver(this, [this](MediaSource &) { ++changes; });
    }
    int changes = 0;
};

// Counts the source's frame announcements (capture thread) and whether they
// carried a picture.
class FrameCounter : public CFObjectObserver<CameraSource::FrameNotifier>
{
public:
    // The callback runs on the thread that delivers the frame, hence the atomic counters. It
    // raises frames before empty, so a thread woken by frames could still read the old empty; the
    // test that reads empty calls onFrame() directly and has no such gap.
    explicit FrameCounter(CameraSource &source)
    {
        source.frameNotifier().addObserver(this, [this](CameraSource::FrameNotifier &notifier) {
            ++frames;
            if (!notifier.bitmap())
                ++empty;
        });
    }
    std::atomic<int> frames{0};
    std::atomic<int> empty{0};
};

// A test camera, its input and the source over it.
struct Rig
{
    // The formats are added before the input is made from camera.info(), and the source is made
    // last because it works on the input through a plain pointer.
    explicit Rig(const std::vector<std::pair<std::uint32_t, Sizes>> &formats)
        : camera("Test Camera", "bus-7")
    {
        for (const auto &format : formats)
            camera.addFormat(format.first, "format", format.second);
        input.reset(new AVFoundationVideoInput(camera.info()));
        source.reset(new AVFoundationCameraSource(input.get()));
    }
    // The source goes before the input it points to, and the camera, a member, goes after both.
    ~Rig()
    {
        source.reset();
        input.reset();
    }

    // Feeds a frame of the camera's set format filled with value and waits
    // for the source to have it.
    bool feed(FrameCounter &counter, std::uint8_t value = 0x80, std::size_t length = 0)
    {
        // frameSize() follows the format now set, so after a change of size the same call feeds
        // frames of the new size. A length of 0 stands for the whole frame; any other length must
        // not exceed frameSize(), as the buffer holds no more.
        std::vector<std::uint8_t> frame(camera.frameSize(), value);
        // Read before feeding: the frame may arrive on the capture thread before camera.feed() has
        // returned, and a later reading would then wait for a second frame that never comes.
        const int before = counter.frames.load();
        if (!camera.feed(frame.data(), length ? length : frame.size()))
            return false;
        // Waits at most 200 times 5 ms, about a second. A frame announced without a picture ends
        // the wait too, so true means that a frame arrived, not that it can be shown.
        for (int i = 0; i < 200 && counter.frames.load() == before; ++i)
            QTest::qWait(5);
        return counter.frames.load() > before;
    }

    std::string entry() const { return source->videoFormatAttribute()->entry(); }
    int width() const { return source->widthAttribute()->value(); }
    int height() const { return source->heightAttribute()->value(); }

    // Declared first so that it is destroyed last, after the input and source built on it.
    V4L2TestCamera camera;
    std::unique_ptr<AVFoundationVideoInput> input;
    std::unique_ptr<AVFoundationCameraSource> source;
};

// An NV12 frame of the given size over bytes.
CaptureFrame nv12Frame(std::vector<std::uint8_t> &bytes, int width, int height)
{
    // One byte of luma per pixel plus half as many bytes of chroma: 64 x 48 gives 3072 + 1536 =
    // 4608. The plane pointers are taken after this call, since assign() may move the storage. The
    // frame owns nothing, so the caller keeps bytes alive and at its size while the frame is in
    // use.
    bytes.assign(std::size_t(width) * std::size_t(height) * 3 / 2, 0x40);
    CaptureFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixelFormat = V4L2PixelFormats::BiPlanar420VideoRange;
    frame.planar = true;
    frame.planeCount = 2;
    frame.planes[0] = {width, bytes.data()};
    // Chroma starts right after the luma. Its rows are also width bytes long: half as many samples
    // across, but two bytes (Cb and Cr) for each.
    frame.planes[1] = {width, bytes.data() + std::size_t(width) * std::size_t(height)};
    frame.length = bytes.size();
    return frame;
}

// As a QStringList, so that QCOMPARE can print the entries when they differ.
QStringList entries(const AVFoundationCameraSource &source)
{
    QStringList result;
    for (const std::string &entry : source.videoFormatAttribute()->entries())
        result << QString::fromStdString(entry);
    return result;
}

} // namespace

// Each test function builds its own camera, so the order of the tests doesn't matter. What
// outlives a test is the clock in tick() and the switch set in initTestCase().
class TestAVFoundationCamera : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. Several of them compare the complete list of sources, which a
    // real camera on the machine would upset.
    void initTestCase() { AVFoundationSystem::instance()->setScanDeviceNodes(false); }

    void oneFormatPerSize_data()
    {
        QTest::addColumn<bool>("uyvyFirst");
        QTest::newRow("'2vuy' then '420v'") << true;
        QTest::newRow("'420v' then '2vuy'") << false;
    }

    // A size offered in two pixel formats gives one entry in the list, and the NV12 one is kept
    // whichever came first. The buffers made by acquire() then have that format as well.
    void oneFormatPerSize()
    {
        QFETCH(bool, uyvyFirst);
        const std::pair<std::uint32_t, Sizes> uyvy{V4L2_PIX_FMT_UYVY, {{1280, 720}}};
        const std::pair<std::uint32_t, Sizes> nv12{V4L2_PIX_FMT_NV12, {{1280, 720}}};
        Rig rig(uyvyFirst ? std::vector<std::pair<std::uint32_t, Sizes>>{uyvy, nv12}
                          : std::vector<std::pair<std::uint32_t, Sizes>>{nv12, uyvy});
        QVERIFY(rig.source->start());
        QCOMPARE(entries(*rig.source), QStringList{"1280 x 720"});
        QCOMPARE(int(rig.source->formats().size()), 1);
        QCOMPARE(rig.source->formats()[0].pixelFormat, V4L2PixelFormats::BiPlanar420VideoRange);
        QCOMPARE(bitmapFormatOfCaptureCode(rig.input->currentFormat().pixelFormat), int(KorBitmap::NV12));
        QVERIFY(rig.source->acquire());
        QCOMPARE(rig.source->bufferSet()->buffers[0]->format, int(KorBitmap::NV12));
    }

    void defaultIsTheLargest_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QSize>("chosen");

        QTest::newRow("growing") << QList<QSize>{{640, 480}, {1280, 720}, {1920, 1080}} << QSize(1920, 1080);
        QTest::newRow("largest first") << QList<QSize>{{1920, 1080}, {640, 480}, {1280, 720}} << QSize(1920, 1080);
        // By pixel count 1920 x 540 would win, with 1036800 against 921600, and by width too. The
        // expected 1280 x 720 shows that neither of them alone decides what counts as largest.
        QTest::newRow("wider but shorter is not larger") << QList<QSize>{{1280, 720}, {1920, 540}} << QSize(1280, 720);
    }

    void defaultIsTheLargest()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(QSize, chosen);
        Sizes offered;
        for (const QSize &size : sizes)
            offered.push_back({size.width(), size.height()});
        Rig rig({{V4L2_PIX_FMT_YUYV, offered}});
        QVERIFY(rig.source->start());
        // The same text, such as "1920 x 1080", is the list entry, the value of the format
        // attribute and the label of the input's format, so a changed spelling has to change in
        // all of them.
        const std::string label = std::to_string(chosen.width()) + " x " + std::to_string(chosen.height());
        QCOMPARE(rig.entry(), label);
        QCOMPARE(rig.width(), chosen.width());
        QCOMPARE(rig.height(), chosen.height());
        QCOMPARE(rig.source->formatAttribute()->value(), label);
        QCOMPARE(rig.input->currentFormat().label, label);
        QCOMPARE(rig.input->currentFormat().width, chosen.width());
        QCOMPARE(attributeToVariant(rig.source->attributeAt("VIDEO_FORMAT")).toString(), QString::fromStdString(label));
        QCOMPARE(attributeToVariant(rig.source->attributeAt(AttributeKeys::PLAYER_NAME)).toString(),
                 QString("AVFoundation Capture"));
        QCOMPARE(rig.source->urlAttribute()->value(), std::string("/camera/avfoundation/bus-7"));
        QCOMPARE(rig.source->attributeAt("VIDEO_FORMAT")->label, std::string("Video Format"));
    }

    // A new size chosen while the source is in use restarts the capture underneath it: the input
    // runs on, the user count stays at 1, and one change is announced for the whole switch.
    void choosingASizeWhileShownRestarts()
    {
        Rig rig({{V4L2_PIX_FMT_NV12, {{64, 48}, {32, 24}}}});
        FrameCounter frames(*rig.source);
        QVERIFY(rig.source->start());
        QVERIFY(rig.source->acquire());
        QVERIFY(rig.feed(frames));
        tick(*rig.source);
        QVERIFY(rig.source->currentBitmap());
        QCOMPARE(rig.source->currentBitmap()->width, 64);

        ChangeCounter changes(*rig.source);
        setAttributeFromVariant(rig.source->attributeAt("VIDEO_FORMAT"), QString("32 x 24"));
        // Setting the attribute's value doesn't switch the camera here; the source acts when it is
        // told which keys have changed.
        rig.source->onAttributesChanged({"VIDEO_FORMAT"});
        QCOMPARE(changes.changes, 1);
        QCOMPARE(rig.width(), 32);
        QCOMPARE(rig.height(), 24);
        QCOMPARE(rig.source->formatAttribute()->value(), std::string("32 x 24"));
        QVERIFY(rig.input->isRunning());
        QCOMPARE(rig.camera.size().width, 32);
        QCOMPARE(rig.source->userCount(), 1);
        tick(*rig.source);
        // The 64 x 48 picture went with the old buffers, so nothing is shown and no memory is
        // counted until a frame of the new size has arrived and a tick has taken it.
        QVERIFY(!rig.source->currentBitmap());
        QCOMPARE(rig.source->memorySize(), std::int64_t(0));

        QVERIFY(rig.feed(frames));
        tick(*rig.source);
        QVERIFY(rig.source->currentBitmap());
        QCOMPARE(rig.source->currentBitmap()->width, 32);
        QCOMPARE(rig.source->currentBitmap()->height, 24);
    }

    void unknownEntryChangesNothing()
    {
        Rig rig({{V4L2_PIX_FMT_NV12, {{64, 48}}}});
        QVERIFY(rig.source->start());
        ChangeCounter changes(*rig.source);
        // The key reported is WIDTH, which doesn't choose a format. The source must neither
        // restart nor announce a change for it.
        rig.source->onAttributesChanged({"WIDTH"});
        QCOMPARE(changes.changes, 0);
        QCOMPARE(rig.entry(), std::string("64 x 48"));
    }

    void reapplyFormatCapturesInBgra()
    {
        // The camera has no BGRA: it answers with its NV12, which the source
        // converts into its BGRA buffers.
        Rig rig({{V4L2_PIX_FMT_NV12, {{32, 24}}}});
        FrameCounter frames(*rig.source);
        QVERIFY(rig.source->start());
        QVERIFY(rig.source->acquire());
        ChangeCounter changes(*rig.source);
        rig.source->reapplyFormat();
        QCOMPARE(changes.changes, 1);
        // The input goes on reporting the BGRA it was asked for, although the camera delivers
        // NV12. The source's buffers follow the format asked for.
        QCOMPARE(rig.input->currentFormat().pixelFormat, V4L2PixelFormats::BGRA32);
        QCOMPARE(rig.width(), 32);
        QCOMPARE(rig.source->bufferSet()->buffers[0]->format, int(KorBitmap::BGRA8888));
        // Every byte is 0x80, so luma is 128 and both chroma values are neutral. Video-range luma
        // runs from 16 to 235, and (128 - 16) * 255 / 219 is about 130, the grey expected below
        // with 2 to spare for rounding.
        QVERIFY(rig.feed(frames, 0x80));
        tick(*rig.source);
        KorBitmap *shown = rig.source->currentBitmap();
        QVERIFY(shown);
        QCOMPARE(shown->format, int(KorBitmap::BGRA8888));
        // Y 0x80, Cb = Cr = 0x80: a mid grey.
        QVERIFY(qAbs(int(shown->planes[0].data[0]) - 130) <= 2);
        // The fourth byte of a BGRA pixel is alpha. NV12 has none, so the conversion has to fill
        // it in as opaque.
        QCOMPARE(int(shown->planes[0].data[3]), 255);
    }

    void memorySizeIsTheShownFrame()
    {
        Rig rig({{V4L2_PIX_FMT_NV12, {{1280, 720}}}});
        FrameCounter frames(*rig.source);
        QVERIFY(rig.source->start());
        QVERIFY(rig.source->acquire());
        // Acquired, so the buffers exist already, but only a shown frame counts.
        QCOMPARE(rig.source->memorySize(), std::int64_t(0));
        QVERIFY(rig.feed(frames));
        tick(*rig.source);
        // 1280 * 720 * 3 / 2 bytes, one NV12 frame, however many buffers the set holds.
        QCOMPARE(rig.source->memorySize(), std::int64_t(1382400));
    }

    void snapshotIsBlack()
    {
        Rig rig({{V4L2_PIX_FMT_NV12, {{64, 48}}}});
        // The first round takes the snapshot before start(), the second after it. The start() at
        // the end of the second round meets a source already started and must succeed as well.
        for (int started = 0; started < 2; ++started) {
            // The caller owns the snapshot. It has the size asked for, not the camera's 64 x 48.
            std::unique_ptr<KorBitmap> snapshot(rig.source->snapshot(320, 240));
            QVERIFY(snapshot);
            QCOMPARE(snapshot->format, int(KorBitmap::BGRA8888));
            QCOMPARE(snapshot->width, 320);
            QCOMPARE(snapshot->height, 240);
            const std::uint8_t *data = snapshot->planes[0].data;
            // bytesPerRow may include padding, so whole rows are checked. Alpha must be 0 too,
            // which makes the picture transparent as well as black.
            const std::size_t size = std::size_t(snapshot->planes[0].bytesPerRow) * 240;
            QVERIFY(std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; }));
            QVERIFY(rig.source->start());
        }
    }

    void nothingBeforeTheFirstFrame()
    {
        Rig rig({{V4L2_PIX_FMT_NV12, {{64, 48}}}});
        QVERIFY(rig.source->start());
        QVERIFY(rig.source->acquire());
        tick(*rig.source);
        QVERIFY(!rig.source->currentBitmap());
        // No GL context is set up in this test, so the null texture has to come from the missing
        // frame, before anything is uploaded.
        QVERIFY(!rig.source->getTexture());
        QCOMPARE(rig.source->memorySize(), std::int64_t(0));
        QVERIFY(!rig.source->hasFrame());
    }

    // announcedEmpty is the number of announcements without a picture. A pixel format the source
    // doesn't know adds none, while a known format with too few bytes is announced once, empty.
    void framesWithoutAPictureShowNothing_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<int>("shortBy");
        QTest::addColumn<int>("announcedEmpty");

        QTest::newRow("unknown pixel format") << quint32(V4L2_PIX_FMT_MJPEG) << 0 << 0;
        QTest::newRow("buffer one byte short") << quint32(V4L2PixelFormats::BiPlanar420VideoRange) << 1 << 1;
        // 64 * 48 / 2 = 1536 bytes fewer leaves 3072 of the 4608, exactly the luma plane.
        QTest::newRow("chroma missing") << quint32(V4L2PixelFormats::BiPlanar420VideoRange) << 64 * 48 / 2 << 1;
    }

    void framesWithoutAPictureShowNothing()
    {
        QFETCH(quint32, code);
        QFETCH(int, shortBy);
        QFETCH(int, announcedEmpty);

        Rig rig({{V4L2_PIX_FMT_NV12, {{64, 48}}}});
        FrameCounter frames(*rig.source);
        QVERIFY(rig.source->start());
        QVERIFY(rig.source->acquire());
        std::vector<std::uint8_t> bytes;
        CaptureFrame frame = nv12Frame(bytes, 64, 48);
        frame.pixelFormat = code;
        // Only the stated length shrinks; the bytes behind the planes are all still there. The
        // source must therefore judge by length and not by the plane pointers.
        frame.length -= std::size_t(shortBy);
        rig.source->onFrame(&frame);
        QCOMPARE(frames.empty.load(), announcedEmpty);
        QVERIFY(!rig.source->hasFrame());
        tick(*rig.source);
        QVERIFY(!rig.source->currentBitmap());
    }

    // A frame of another size can't go into the present buffers, and they aren't replaced when it
    // arrives but at the next tick. The frames until then are dropped, each with a log line.
    void newSizeRebuildsAtTheNextTick()
    {
        Rig rig({{V4L2_PIX_FMT_NV12, {{64, 48}}}});
        QVERIFY(rig.source->start());
        QVERIFY(rig.source->acquire());
        std::vector<std::uint8_t> bytes;
        CaptureFrame frame = nv12Frame(bytes, 64, 48);
        rig.source->onFrame(&frame);
        tick(*rig.source);
        QVERIFY(rig.source->currentBitmap());

        ChangeCounter changes(*rig.source);
        LogCapture log;
        std::vector<std::uint8_t> smallBytes;
        CaptureFrame small = nv12Frame(smallBytes, 32, 24);
        rig.source->onFrame(&small);
        rig.source->onFrame(&small);
        // Two frames, two lines: the size is compared with the buffers still in place, so the
        // second frame counts as changed just like the first.
        QCOMPARE(log.texts().filter("Camera source frame changed size to 32x24").size(), 2);
        // Dropped until the tick: the old frame stays on show.
        QCOMPARE(rig.source->currentBitmap()->width, 64);
        QCOMPARE(changes.changes, 0);

        tick(*rig.source);
        QCOMPARE(changes.changes, 1);
        QCOMPARE(rig.width(), 32);
        QCOMPARE(rig.height(), 24);
        // The frames that brought the change were dropped, not kept for the new buffers, so the
        // rebuilding tick has nothing to show. The next small frame fits and is shown without a
        // further change or log line.
        QVERIFY(!rig.source->currentBitmap());
        QCOMPARE(rig.source->bufferSet()->buffers[0]->width, 32);

        rig.source->onFrame(&small);
        tick(*rig.source);
        QVERIFY(rig.source->currentBitmap());
        QCOMPARE(rig.source->currentBitmap()->height, 24);
        QCOMPARE(changes.changes, 1);
        QCOMPARE(log.texts().filter("Camera source frame changed size").size(), 2);
    }

    void twoFramesInOneTickShowTheSecond()
    {
        Rig rig({{V4L2_PIX_FMT_NV12, {{64, 48}}}});
        QVERIFY(rig.source->start());
        QVERIFY(rig.source->acquire());
        std::vector<std::uint8_t> first, second;
        CaptureFrame a = nv12Frame(first, 64, 48);
        CaptureFrame b = nv12Frame(second, 64, 48);
        // nv12Frame() fills both frames with 0x40, so the second gets another value to tell them
        // apart. std::fill() writes in place and leaves the plane pointers of the frame valid.
        std::fill(second.begin(), second.end(), 0x90);
        rig.source->onFrame(&a);
        rig.source->onFrame(&b);
        tick(*rig.source);
        QCOMPARE(int(rig.source->currentBitmap()->planes[0].data[0]), 0x90);
    }

    // A texture is uploaded once per new frame, not once per tick. The second tick moves the clock
    // by 16 ms, yet the frame time and the upload time must stay as they were.
    void noNewFrameNoUpload()
    {
        // Created before the rig, so the context outlives the source and its texture.
        GlFixture gl;
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        installMediaServices();
        Rig rig({{V4L2_PIX_FMT_UYVY, {{64, 48}}}});
        FrameCounter frames(*rig.source);
        QVERIFY(rig.source->start());
        QVERIFY(rig.source->acquire());
        QVERIFY(rig.feed(frames));
        tick(*rig.source);
        QVERIFY(rig.source->getTexture());
        const boost::posix_time::ptime stamp = rig.source->frameTime();
        const boost::posix_time::ptime upload = rig.source->lastUploadTime();
        QVERIFY(!upload.is_not_a_date_time());

        tick(*rig.source);
        QVERIFY(rig.source->getTexture());
        // frameTime() keeps the time of the frame on show, not the time last given by tick().
        QCOMPARE(rig.source->frameTime(), stamp);
        QCOMPARE(rig.source->lastUploadTime(), upload);

        QVERIFY(rig.feed(frames));
        tick(*rig.source);
        QVERIFY(rig.source->frameTime() > stamp);
        QVERIFY(rig.source->getTexture());
        QVERIFY(rig.source->lastUploadTime() > upload);
        rig.source->release();
    }

    // The service doesn't keep a source alive: callers share one per URL while somebody holds it,
    // and after the last has let go the next call makes a new one that isn't started.
    void serviceSharesASourceWhileHeld()
    {
        V4L2TestCamera camera("Test Camera", "bus-1");
        camera.addFormat(V4L2_PIX_FMT_NV12, "NV12", {{64, 48}});
        AVFoundationCameraSourceService service;
        const std::string url = "/camera/avfoundation/bus-1";
        std::shared_ptr<CameraSource> first = service.openSource(url);
        QVERIFY(first);
        QVERIFY(!first->isStarted());
        // The pointers must be equal; a second source over the same device would compete for it.
        QCOMPARE(service.openSource(url), first);
        QCOMPARE(int(service.openedCount()), 1);
        QVERIFY(first->start());
        QVERIFY(first->acquire());
        QVERIFY(camera.isStreaming());

        // There was no release() after acquire(), so giving up the last reference has to stop the
        // stream by itself.
        first.reset();
        QCOMPARE(int(service.openedCount()), 0);
        QVERIFY(!camera.isStreaming());
        std::shared_ptr<CameraSource> again = service.openSource(url);
        QVERIFY(again);
        QVERIFY(!again->isStarted());
        QCOMPARE(int(service.openedCount()), 1);
        // A device that isn't there and a URL of another kind both give null, and neither leaves
        // an entry in the count of opened sources.
        QVERIFY(!service.openSource("/camera/avfoundation/bus-2"));
        QVERIFY(!service.openSource("/camera/blackmagic/bus-1"));
        QCOMPARE(int(service.openedCount()), 1);
    }

    void serviceListsDevices()
    {
        V4L2TestCamera a("HD Webcam", "bus-1");
        V4L2TestCamera b("HD Webcam", "bus-2");
        V4L2TestCamera card("USB Decklink", "bus-3");
        V4L2TestCamera shuttle("Blackmagic Intensity", "bus-4");
        AVFoundationCameraSourceService service;
        // Matched anywhere in the name: "USB Decklink" has its word at the end, "Blackmagic
        // Intensity" at the start. An excluded device isn't listed and can't be opened by its URL
        // either.
        service.setExcludedNames({"Blackmagic", "Decklink"});
        const std::vector<CameraSourceInfo> listed = service.listSources();
        QCOMPARE(int(listed.size()), 2);
        // The two webcams share a name and differ only in the bus part of the URL, so the URL is
        // what identifies a camera.
        QCOMPARE(listed[0], (CameraSourceInfo{"HD Webcam", "/camera/avfoundation/bus-1"}));
        QCOMPARE(listed[1], (CameraSourceInfo{"HD Webcam", "/camera/avfoundation/bus-2"}));
        QVERIFY(!service.openSource("/camera/avfoundation/bus-3"));
        QVERIFY(!service.openSource("/camera/avfoundation/bus-4"));
    }

    void kernelGate_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<bool>("registered");

        QTest::newRow("10.8.0") << "10.8.0" << false;
        QTest::newRow("11.0.0") << "11.0.0" << true;
        QTest::newRow("12.4.0") << "12.4.0" << true;
        // Three numbers are required: "11.0" is refused although its major number would pass. Text
        // that can't be read as a release counts as too old.
        QTest::newRow("two numbers") << "11.0" << false;
        QTest::newRow("not a number") << "darwin" << false;
    }

    void kernelGate()
    {
        QFETCH(QString, release);
        QFETCH(bool, registered);
        V4L2TestCamera camera("HD Webcam", "bus-1");
        V4L2TestCamera card("USB Decklink", "bus-3");
        CameraSourceServiceRegistry registry;
        // Kept in a variable because constData() points into it and is used by both calls below.
        const QByteArray text = release.toUtf8();
        QCOMPARE(kernelReleaseAllowsCameraService(text.constData()), registered);
        QCOMPARE(installAVFoundationCameraService(registry, text.constData()), registered);
        registry.refreshSources();
        // The Decklink card is left out although no names are set here, so the installation itself
        // has to set the exclusions. If the release is refused, nothing is registered and the list
        // stays empty.
        const std::vector<CameraSourceInfo> expected =
            registered ? std::vector<CameraSourceInfo>{{"HD Webcam", "/camera/avfoundation/bus-1"}}
                       : std::vector<CameraSourceInfo>{};
        QCOMPARE(registry.sources(), expected);
    }

    // A visual of the camera takes the size chosen last time for this camera
    // and stores the next choice for it.
    void visualKeepsTheCameraSetup()
    {
        V4L2TestCamera camera("Test Camera", "bus-9");
        camera.addFormat(V4L2_PIX_FMT_NV12, "NV12", {{64, 48}, {32, 24}});
        const QString url = "/camera/avfoundation/bus-9";
        const QString key = "cameraSetup/" + url;
        // Stored before the visual exists, since it is the visual's construction that applies it.
        // 32 x 24 is the smaller size: without the stored choice the source would stand at its
        // default, 64 x 48.
        QSettings().setValue(key, QVariantMap{{"VIDEO_FORMAT", "32 x 24"}});
        AVFoundationCameraSourceService service;
        std::shared_ptr<CameraSource> source = service.openSource(url.toStdString());
        QVERIFY(source && source->start());
        {
            KVVisual visual(source);
            QCOMPARE(source->widthAttribute()->value(), 32);
            QCOMPARE(attributeToVariant(source->attributeAt("VIDEO_FORMAT")).toString(), QString("32 x 24"));
            QVERIFY(source->acquire());
            QCOMPARE(camera.size().width, 32);

            // One call has to reach three places: the source's attributes, the running camera and
            // the stored settings.
            visual.setInputValue("VIDEO_FORMAT", QString("64 x 48"));
            QCOMPARE(source->widthAttribute()->value(), 64);
            QCOMPARE(camera.size().width, 64);
            QCOMPARE(QSettings().value(key).toMap().value("VIDEO_FORMAT").toString(), QString("64 x 48"));
            source->release();
        }
        // The visual is gone by now. The setting is removed so that a later run doesn't begin with
        // this choice.
        QSettings().remove(key);
    }

    void thisPlatformHasNoGate()
    {
        V4L2TestCamera camera("HD Webcam", "bus-1");
        CameraSourceServiceRegistry registry;
        // A null release means that there is no kernel version to check, unlike unreadable text,
        // which is refused. The service is then installed in any case.
        QVERIFY(installAVFoundationCameraService(registry, nullptr));
        registry.refreshSources();
        QCOMPARE(int(registry.sources().size()), 1);
        std::shared_ptr<CameraSource> source = registry.openSource("/camera/avfoundation/bus-1");
        QVERIFY(source);
        QCOMPARE(source->nameAttribute()->value(), std::string("HD Webcam"));
    }
};

// The test class is declared in this source file, so its moc output has to be included here, after
// the class.
KORVALITE_TEST_MAIN(TestAVFoundationCamera)
#include "tst_avfoundationcamera.moc"
