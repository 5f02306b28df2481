/*
 * Runs the V4L2 capture input against simulated cameras, so no hardware is needed. A typical test
 * builds a test camera with formats, makes an input from its device info, then opens it, starts it
 * and feeds frames by hand. Frames come back through the input's notifier on a capture thread and
 * are copied into a mutex-guarded record, which the test thread polls until the expected count is
 * there. Failures are judged by return values together with the captured log text. The device
 * system is one shared instance, so what it lists depends on which test cameras exist at that
 * moment.
 */
#include "platform/v4l2/avfoundationsystem.h"
#include "platform/v4l2/avfoundationvideoinput.h"
#include "platform/v4l2/testcamera.h"
#include "platform/v4l2/v4l2io.h"

#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <linux/videodev2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Sizes = std::vector<V4L2TestCamera::Size>;

// Motion-JPEG is left out on purpose: the refusal tests count on it being the format that is not
// authorized.
const std::vector<std::uint32_t> kAuthorized = {V4L2PixelFormats::BiPlanar420VideoRange,
                                                V4L2PixelFormats::Packed422CbYCrY,
                                                V4L2PixelFormats::Packed422YCbYCr, V4L2PixelFormats::BGRA32};

CaptureDeviceInfo deviceOf(const V4L2TestCamera &camera)
{
    return camera.info();
}

QString refusal(std::uint32_t fourcc)
{
    // The code appears as a signed decimal number, not as four letters: V4L2_PIX_FMT_MJPEG reads
    // 1196444237 in the message.
    return QStringLiteral("The device supports %1 format that's not authorized by the application").arg(int(fourcc));
}

// What an observer saw of the frames, copied on the capture thread.
struct Seen
{
    // Guards the three vectors below, which the capture thread fills while the test thread reads.
    // They grow together under one lock, so the same index in each describes the same frame.
    std::mutex mutex;
    // Copies of the frame descriptions only. Their plane pointers still refer to the capture
    // memory, so tests compare the distance between them and take pixel contents from bytes.
    std::vector<CaptureFrame> frames;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::thread::id> threads;

    // Takes the mutex itself, and std::mutex is not recursive, so a caller must not already hold
    // it.
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(frames.size());
    }
};

// The observer keeps a reference to seen and uses its address as the key, so seen has to stay
// alive for as long as frames can arrive.
void watch(AVFoundationVideoInput &input, Seen &seen)
{
    input.frameNotifier().addObserver(&seen, [&seen](AVFoundationVideoInput::FrameNotifier &notifier) {
        const CaptureFrame *frame = notifier.frame();
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.frames.push_back(*frame);
        // The length runs from the first plane to the end of the data, so for a two-plane frame
        // this one range takes in the second plane as well. A short frame is copied only as far as
        // its own length.
        seen.bytes.emplace_back(frame->planes[0].data, frame->planes[0].data + frame->length);
        seen.threads.push_back(std::this_thread::get_id());
    });
}

QStringList labels(const AVFoundationVideoInput &input)
{
    QStringList result;
    for (const CaptureFormat &format : input.formats())
        result << QString::fromStdString(format.label);
    return result;
}

} // namespace

// Qt Test runs initTestCase() first and then each test slot, once per row where a matching _data
// slot exists. Cameras are locals of each test, so they leave the shared device list when the test
// returns; one that lived longer would upset the counts in listsCamerasButExcludedNames().
class TestV4L2 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Only the test cameras: a machine's own webcams would change the lists.
        AVFoundationSystem::instance()->setScanDeviceNodes(false);
    }

    void listsCamerasButExcludedNames()
    {
        // Two cameras share a name and differ only in the bus position, which is what uniqueId
        // must keep apart.
        V4L2TestCamera first("HD Webcam", "usb-0000:00:14.0-1");
        V4L2TestCamera twin("HD Webcam", "usb-0000:00:14.0-2");
        V4L2TestCamera card("USB Decklink", "usb-0000:00:14.0-3");
        V4L2TestCamera intensity("Blackmagic Intensity Shuttle", "usb-0000:00:14.0-4");

        // Each excluded word is only a part of a camera's name, so the filter has to match inside
        // names. It drops two of the four cameras, and the two left are expected in the order they
        // were created.
        const std::vector<CaptureDeviceInfo> devices =
            AVFoundationSystem::instance()->videoDevices({"Blackmagic", "Decklink"});
        QCOMPARE(int(devices.size()), 2);
        QCOMPARE(devices[0].name, std::string("HD Webcam"));
        QCOMPARE(devices[0].uniqueId, std::string("usb-0000:00:14.0-1"));
        QCOMPARE(devices[1].name, std::string("HD Webcam"));
        QCOMPARE(devices[1].uniqueId, std::string("usb-0000:00:14.0-2"));
        QCOMPARE(int(AVFoundationSystem::instance()->videoDevices({}).size()), 4);
        // Case matters.
        QCOMPARE(int(AVFoundationSystem::instance()->videoDevices({"decklink"}).size()), 4);
    }

    void formatsAndCodes()
    {
        V4L2TestCamera camera("Cam", "bus-1");
        // The list is flat, with one entry for each pair of pixel format and size, in the order
        // added. Two sizes here and one for each of the other three formats make five entries, and
        // YUYV takes indexes 0 and 1.
        camera.addFormat(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {{640, 480}, {1280, 720}});
        camera.addFormat(V4L2_PIX_FMT_NV12, "Y/CbCr 4:2:0", {{640, 480}});
        camera.addFormat(V4L2_PIX_FMT_UYVY, "UYVY 4:2:2", {{320, 240}});
        camera.addFormat(V4L2_PIX_FMT_XBGR32, "32-bit BGRX 8-8-8-8", {{320, 240}});

        AVFoundationVideoInput input(deviceOf(camera));
        input.setAuthorizedPixelFormats(kAuthorized);
        QVERIFY(input.open());
        QCOMPARE(labels(input), (QStringList{"640x480 - YUYV 4:2:2", "1280x720 - YUYV 4:2:2",
                                             "640x480 - Y/CbCr 4:2:0", "320x240 - UYVY 4:2:2",
                                             "320x240 - 32-bit BGRX 8-8-8-8"}));
        const std::vector<std::uint32_t> codes = {V4L2PixelFormats::Packed422YCbYCr, V4L2PixelFormats::Packed422YCbYCr,
                                                  V4L2PixelFormats::BiPlanar420VideoRange,
                                                  V4L2PixelFormats::Packed422CbYCrY, V4L2PixelFormats::BGRA32};
        for (std::size_t i = 0; i < codes.size(); ++i)
            QCOMPARE(input.formats()[i].pixelFormat, codes[i]);
        // With no setFormat() call, opening selects the first listed entry.
        QCOMPARE(input.currentFormat().label, input.formats().front().label);
        QCOMPARE(V4L2PixelFormats::BGRA32, V4L2PixelFormats::fourCC('B', 'G', 'R', 'A'));
        // Compares with a literal, so this check does not lean on fourCC() the way the one before
        // it does.
        QCOMPARE(V4L2PixelFormats::BiPlanar420VideoRange, 0x34323076u);
    }

    void refusedFormats_data()
    {
        QTest::addColumn<bool>("withNv12");
        QTest::addColumn<bool>("authorize");
        QTest::addColumn<bool>("opens");
        // Counted for each size, not each pixel format: MJPEG is added at two sizes, so refusing
        // it logs two lines.
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("listed");

        QTest::newRow("MJPEG only: refused, one line per format") << false << true << false << 2 << 0;
        QTest::newRow("MJPEG beside NV12: NV12 listed") << true << true << true << 2 << 1;
        // Without an authorized list nothing is filtered: two MJPEG sizes and one NV12 size give
        // three entries. In the first row nothing survives the filter, and open() then fails.
        QTest::newRow("nothing authorized: every format listed") << true << false << true << 0 << 3;
    }

    void refusedFormats()
    {
        QFETCH(bool, withNv12);
        QFETCH(bool, authorize);
        QFETCH(bool, opens);
        QFETCH(int, refusals);
        QFETCH(int, listed);

        V4L2TestCamera camera("Cam", "bus-1");
        camera.addFormat(V4L2_PIX_FMT_MJPEG, "Motion-JPEG", {{640, 480}, {1920, 1080}});
        if (withNv12)
            camera.addFormat(V4L2_PIX_FMT_NV12, "Y/CbCr 4:2:0", {{640, 480}});
        AVFoundationVideoInput input(deviceOf(camera));
        if (authorize)
            input.setAuthorizedPixelFormats(kAuthorized);
        // Has to exist before open(), because the refusals are logged while the formats are being
        // read.
        LogCapture log;
        QCOMPARE(input.open(), opens);
        QCOMPARE(log.texts().filter(refusal(V4L2_PIX_FMT_MJPEG)).size(), refusals);
        QCOMPARE(int(input.formats().size()), listed);
        input.close();
    }

    void busyOrFailingDevice_data()
    {
        QTest::addColumn<bool>("failOpen");
        // The ioctl that should fail, or 0 for none. The first two rows break open() itself; the
        // other three let it succeed and break a later step, inside start().
        QTest::addColumn<quint64>("request");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("logged");

        QTest::newRow("open: busy") << true << quint64(0) << false << "AVFoundationVideoInput: cannot open Cam";
        QTest::newRow("query fails") << false << quint64(VIDIOC_QUERYCAP) << false
                                     << "AVFoundationVideoInput: cannot query Cam";
        QTest::newRow("set format: busy") << false << quint64(VIDIOC_S_FMT) << true
                                          << "AVFoundationVideoInput: cannot set the format of Cam";
        QTest::newRow("buffers: busy") << false << quint64(VIDIOC_REQBUFS) << true
                                       << "AVFoundationVideoInput: cannot get capture buffers from Cam";
        QTest::newRow("stream on fails") << false << quint64(VIDIOC_STREAMON) << true
                                         << "AVFoundationVideoInput: cannot start capture on Cam";
    }

    void busyOrFailingDevice()
    {
        QFETCH(bool, failOpen);
        QFETCH(quint64, request);
        QFETCH(bool, opens);
        QFETCH(QString, logged);

        V4L2TestCamera camera("Cam", "bus-1");
        camera.addFormat(V4L2_PIX_FMT_NV12, "Y/CbCr 4:2:0", {{64, 48}});
        if (failOpen)
            camera.setOpenError(EBUSY);
        if (request)
            camera.setIoctlError((unsigned long)request, EBUSY);
        AVFoundationVideoInput input(deviceOf(camera));
        input.setAuthorizedPixelFormats(kAuthorized);
        LogCapture log;
        QCOMPARE(input.open(), opens);
        if (opens) {
            // A start() that fails part way must leave neither the input marked as running nor the
            // camera streaming, even when stream-on, the last of the steps tried here, is the one
            // that fails.
            QVERIFY(!input.start());
            QVERIFY(!input.isRunning());
            QVERIFY(!camera.isStreaming());
        }
        // On failure the whole log is printed, which shows what was written in place of the
        // expected line.
        QVERIFY2(!log.texts().filter(logged).isEmpty(), qPrintable(log.texts().join('\n')));
        QVERIFY(log.texts().filter("did start running").isEmpty());
    }

    void closedInputDoesNothing()
    {
        V4L2TestCamera camera("Cam", "bus-1");
        camera.addFormat(V4L2_PIX_FMT_NV12, "Y/CbCr 4:2:0", {{64, 48}});
        AVFoundationVideoInput input(deviceOf(camera));
        // Both stop() and start() report false before open(), and stop() does so again after
        // close(), so a closed input answers like one never opened.
        QVERIFY(!input.stop());
        QVERIFY(!input.isRunning());
        QVERIFY(!input.start());
        QVERIFY(input.open());
        input.close();
        QVERIFY(!input.stop());
        QVERIFY(!input.isRunning());
    }

    void reopenAppendsTheFormatsAgain()
    {
        V4L2TestCamera camera("Cam", "bus-1");
        camera.addFormat(V4L2_PIX_FMT_NV12, "Y/CbCr 4:2:0", {{64, 48}, {128, 96}});
        AVFoundationVideoInput input(deviceOf(camera));
        QVERIFY(input.open());
        input.close();
        QVERIFY(input.open());
        // close() keeps the list and open() adds to its end, so two sizes become four entries
        // after the second open. Code that indexes formats() must not assume that entries are
        // unique.
        QCOMPARE(labels(input), (QStringList{"64x48 - Y/CbCr 4:2:0", "128x96 - Y/CbCr 4:2:0", "64x48 - Y/CbCr 4:2:0",
                                             "128x96 - Y/CbCr 4:2:0"}));
    }

    void capturesOnItsOwnThread_data()
    {
        QTest::addColumn<quint32>("v4l2Format");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<int>("planes");
        // Length of a row in the first plane for a picture 64 pixels wide: NV12 has one luma byte
        // per pixel, giving 64; the packed 4:2:2 formats have two, giving 128; BGRX has four,
        // giving 256.
        QTest::addColumn<int>("bytesPerRow");

        QTest::newRow("NV12") << quint32(V4L2_PIX_FMT_NV12) << V4L2PixelFormats::BiPlanar420VideoRange << 2 << 64;
        QTest::newRow("UYVY") << quint32(V4L2_PIX_FMT_UYVY) << V4L2PixelFormats::Packed422CbYCrY << 1 << 128;
        QTest::newRow("YUYV") << quint32(V4L2_PIX_FMT_YUYV) << V4L2PixelFormats::Packed422YCbYCr << 1 << 128;
        QTest::newRow("BGRX") << quint32(V4L2_PIX_FMT_XBGR32) << V4L2PixelFormats::BGRA32 << 1 << 256;
    }

    void capturesOnItsOwnThread()
    {
        QFETCH(quint32, v4l2Format);
        QFETCH(quint32, code);
        QFETCH(int, planes);
        QFETCH(int, bytesPerRow);

        V4L2TestCamera camera("Cam", "bus-1");
        camera.addFormat(v4l2Format, "format", {{64, 48}});
        AVFoundationVideoInput input(deviceOf(camera));
        input.setAuthorizedPixelFormats(kAuthorized);
        Seen seen;
        // Attached before start(), so the first frame cannot slip past the observer.
        watch(input, seen);
        LogCapture log;
        QVERIFY(input.open());
        QVERIFY(input.start());
        QVERIFY(input.isRunning());
        QCOMPARE(camera.pixelFormat(), v4l2Format);

        std::vector<std::uint8_t> frame(camera.frameSize());
        // The product wraps at 256, so byte 37 holds 259 - 256 = 3. As 7 is odd, the pattern
        // repeats only after 256 bytes, and a shifted or truncated copy shows up in the
        // comparison.
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = std::uint8_t(i * 7);
        QVERIFY(camera.feed(frame.data(), frame.size()));
        // Delivery happens on another thread, so the test polls. The 60000 ms are an upper limit
        // for slow machines; the wait ends as soon as the count matches.
        QTRY_COMPARE_WITH_TIMEOUT(seen.count(), 1, 60000);
        // Half a frame must still be delivered, with its real length, and not be dropped or
        // padded. It is fed only after the first has arrived, which fixes the order of the entries
        // in seen.
        QVERIFY(camera.feed(frame.data(), frame.size() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(seen.count(), 2, 60000);
        // Stopped before the lock below is taken, since the observer needs the same mutex on the
        // capture thread.
        QVERIFY(input.stop());
        QVERIFY(!input.isRunning());
        QVERIFY(!camera.isStreaming());

        std::lock_guard<std::mutex> lock(seen.mutex);
        const CaptureFrame &first = seen.frames[0];
        QCOMPARE(first.width, 64);
        QCOMPARE(first.height, 48);
        QCOMPARE(first.pixelFormat, code);
        QCOMPARE(first.planeCount, planes);
        QCOMPARE(first.planar, planes == 2);
        QCOMPARE(first.planes[0].bytesPerRow, bytesPerRow);
        QCOMPARE(first.length, frame.size());
        QVERIFY(seen.bytes[0] == frame);
        // The chroma plane follows the luma plane without a gap, 64 * 48 = 3072 bytes after its
        // start.
        if (planes == 2)
            QCOMPARE(first.planes[1].data - first.planes[0].data, std::ptrdiff_t(64 * 48));
        QCOMPARE(seen.frames[1].length, frame.size() / 2);
        // Frames must not arrive on the thread that called start(), and both must come from the
        // same capture thread.
        QVERIFY(seen.threads[0] != std::this_thread::get_id());
        QCOMPARE(seen.threads[1], seen.threads[0]);
        QCOMPARE(log.texts().filter("AVFoundationVideoInput: device did start running").size(), 1);
        QCOMPARE(log.texts().filter("AVFoundationVideoInput: device did stop running").size(), 1);
    }

    void capturesAtTheChosenFormat()
    {
        V4L2TestCamera camera("Cam", "bus-1");
        camera.addFormat(V4L2_PIX_FMT_NV12, "NV12", {{64, 48}, {32, 24}});
        camera.addFormat(V4L2_PIX_FMT_UYVY, "UYVY", {{32, 24}});
        AVFoundationVideoInput input(deviceOf(camera));
        QVERIFY(input.open());
        // Indexes run over the flat list: 0 is NV12 64x48, 1 is NV12 32x24 and 2 is UYVY 32x24.
        // The choice is made after open(), which fills the list, and before start(), which applies
        // it to the camera.
        input.setFormat(input.formats()[2]);
        QVERIFY(input.start());
        QCOMPARE(camera.pixelFormat(), quint32(V4L2_PIX_FMT_UYVY));
        QCOMPARE(camera.size().width, 32);
        QCOMPARE(camera.size().height, 24);
        QVERIFY(input.stop());
        // A new choice between stop() and start() takes effect without reopening. This entry
        // shares its pixel format with the default one, so the width of 32 proves that the size
        // was applied too.
        input.setFormat(input.formats()[1]);
        QVERIFY(input.start());
        QCOMPARE(camera.pixelFormat(), quint32(V4L2_PIX_FMT_NV12));
        QCOMPARE(camera.size().width, 32);
    }

    void failingDequeueIsLogged_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<QString>("logged");

        QTest::newRow("dequeue fails") << false << "AVFoundationVideoInput: runtime error";
        QTest::newRow("camera pulled out") << true << "AVFoundationVideoInput: device was disconnected";
    }

    void failingDequeueIsLogged()
    {
        QFETCH(bool, unplug);
        QFETCH(QString, logged);

        V4L2TestCamera camera("Cam", "bus-1");
        camera.addFormat(V4L2_PIX_FMT_NV12, "NV12", {{16, 16}});
        AVFoundationVideoInput input(deviceOf(camera));
        Seen seen;
        watch(input, seen);
        QVERIFY(input.open());
        QVERIFY(input.start());
        LogCapture log;
        std::vector<std::uint8_t> frame(camera.frameSize());
        if (unplug) {
            camera.unplug();
        } else {
            // Set before feeding, so that the dequeue of this very frame is the one that fails.
            // Pulling the camera out needs no frame to be noticed.
            camera.setIoctlError(VIDIOC_DQBUF, EIO);
            QVERIFY(camera.feed(frame.data(), frame.size()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(logged), 60000);
        // Zero clears the error again before stopping. stop() still returns true, so the input
        // counts as started until it is stopped, even after the capture error.
        camera.setIoctlError(VIDIOC_DQBUF, 0);
        QVERIFY(input.stop());
        QCOMPARE(seen.count(), 0);
    }

    void camerasComingAndGoingAreLogged()
    {
        V4L2TestCamera camera("Cam", "bus-1");
        camera.addFormat(V4L2_PIX_FMT_NV12, "NV12", {{16, 16}});
        // Lists Cam before the log capture begins, so that only Other can account for the
        // connection counted below.
        AVFoundationSystem::instance()->videoDevices({});
        AVFoundationVideoInput input(deviceOf(camera));
        QVERIFY(input.open());
        LogCapture log;
        {
            V4L2TestCamera other("Other", "bus-2");
            AVFoundationSystem::instance()->videoDevices({});
            QCOMPARE(log.texts().filter("AVFoundationVideoInput: device was connected").size(), 1);
        }
        // Other was destroyed at the end of the block, and listing the devices again brings the
        // disconnection into the log.
        AVFoundationSystem::instance()->videoDevices({});
        QCOMPARE(log.texts().filter("AVFoundationVideoInput: device was disconnected").size(), 1);
        input.close();
        // Nobody listens once every input is closed.
        V4L2TestCamera third("Third", "bus-3");
        AVFoundationSystem::instance()->videoDevices({});
        // The log was not reset, so the single line is still the one from Other; Third has added
        // none.
        QCOMPARE(log.texts().filter("AVFoundationVideoInput: device was connected").size(), 1);
    }
};

KORVALITE_TEST_MAIN(TestV4L2)
#include "tst_v4l2.moc"
