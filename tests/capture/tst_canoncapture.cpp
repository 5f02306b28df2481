// The still camera: the driver's set-up and camera list over libgphoto2's
// folder driver, and the camera's session, properties, shots, live view and
// events over the driver's scripted test camera.
#include "capture/canoncapture.h"
#include "core/log.h"
#include "platform/camerasdk/edsdk.h"
#include "tests/capture/testcamera.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>

namespace {

// The tests tell pictures apart by size (4x4, 8x6, 16x8), because JPEG keeps the size but not the
// exact pixel values.
QImage picture(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Images emitted by a capture, with whether each came on the main thread.
struct Received {
    QList<QImage> images;
    // Entry i belongs to images[i]: the slot in objectEvents() appends to both lists in one go, on
    // the thread that emitted the signal.
    QList<bool> onMainThread;
};

} // namespace

// Qt Test runs the slots in the order they are declared, which processWideSetup() at the end
// relies on. Where a TestStillCamera is used it is declared before the captures, so they are
// destroyed while its driver is still installed. The scripted camera is shared with the driver's
// threads, hence the locks on its mutex.
class TestCanonCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void packVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("packed");
        QTest::addColumn<bool>("processWide");
        QTest::newRow("2.11") << "2.11" << 0x020B0000 << true;
        QTest::newRow("2.10.3.1") << "2.10.3.1" << 0x020A0301 << false;
        // A part that does not parse counts as 0 but keeps its place, so the 5 still lands in the
        // third byte.
        QTest::newRow("a part that is no number") << "2.x.5" << 0x02000500 << false;
        // 300 is 0x12C and only the low byte 0x2C fits, so the text packs like 2.44 and falls on
        // the process-wide side.
        QTest::newRow("a part of 300") << "2.300" << 0x022C0000 << true;
        QTest::newRow("libgphoto2's own") << "2.5.30" << 0x02051E00 << false;
        QTest::newRow("empty") << "" << 0 << false;
    }
    void packVersion()
    {
        QFETCH(QString, text);
        QFETCH(int, packed);
        QFETCH(bool, processWide);
        QCOMPARE(CanonCapture::packVersion(text), packed);
        // Takes the packed number from the row, not the result of packVersion(), so the two
        // functions are checked independently.
        QCOMPARE(CanonCapture::processWideSetup(packed), processWide);
    }

    void driverVersion()
    {
        QCOMPARE(CanonCapture::sdkVersion(), CanonCapture::packVersion(QString::fromLatin1(CameraSdk::libraryVersion())));
        // An empty version text packs to 0, so the comparison above would also hold if both sides
        // were empty; this bound rules that out.
        QVERIFY(CanonCapture::sdkVersion() > 0x02000000);
    }

    // No camera: an empty list and no warning. A card: its camera listed.
    // The driver stays up while any object lives (this libgphoto2 sets it up
    // per object) and is ended with the last one.
    void cameraListAndSetupCount()
    {
        // Precondition for the end of this test: with a process-wide set-up the driver would stay
        // up after the last object and the refused call below would succeed.
        QVERIFY(!CanonCapture::processWideSetup(CanonCapture::sdkVersion()));
        QTemporaryDir card;
        QVERIFY(card.isValid());
        QVERIFY(QDir(card.path()).mkpath(QStringLiteral("DCIM/100TEST")));
        {
            LogCapture log;
            auto first = std::make_unique<CanonCapture>();
            CanonCapture second;
            QCOMPARE(first->cameraList(), QStringList());
            QCOMPARE(log.texts(QtWarningMsg), QStringList());
            // Added after both objects exist and one has already listed nothing, so the next call
            // shows that cameraList() looks again instead of repeating its earlier answer.
            CameraSdk::addSearchFolder(card.path().toUtf8().constData());
            const QStringList cameras = first->cameraList();
            QCOMPARE(cameras.size(), 1);
            QVERIFY2(cameras.first().contains(QLatin1String("Mass Storage"))
                         || cameras.first().contains(QLatin1String("Directory")),
                     qPrintable(cameras.first()));
            first.reset();
            // The second object must still reach the driver after the first has gone; ending the
            // driver with any object but the last would break this.
            QCOMPARE(second.cameraList(), cameras);
            // Counted while the second object is alive, so the single line belongs to the first
            // one's end.
            QVERIFY(log.texts().filter(QStringLiteral("bool CanonCapture::destroy()")).size() == 1);
        }
        CameraSdk::addSearchFolder("");
        EdsCameraListRef list = nullptr;
        // Both captures have left the block above, so the driver has been ended and a raw call is
        // refused.
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_INVALID_FN_CALL);
        EdsRelease(list);
        QCOMPARE(CameraSdk::liveObjects(), 0);
    }

    // Set-up by index, the session's report of 28 properties (a text longer
    // than 256 bytes read whole), pictures saved to the host, and a second
    // open or close that does nothing.
    void setupAndSession()
    {
        TestStillCamera still;
        // 300 characters, more than a 256 byte buffer could hold; a truncated read would show both
        // in the report line and in the size check below.
        const std::string artist(300, 'a');
        {
            std::lock_guard<std::mutex> lock(still.camera->mutex);
            still.camera->setText(kEdsPropID_Artist, artist);
        }
        {
            CanonCapture capture;
            QCOMPARE(capture.cameraList(), QStringList{QStringLiteral("Test Camera")});
            LogCapture log;
            // Only index 0 exists, so this fails and leaves no camera chosen, which is why
            // openSession() on the next line must refuse as well.
            QVERIFY(!capture.setup(1));
            QVERIFY(!capture.openSession());
            QVERIFY(log.contains(QStringLiteral("openSession: must first setup a camera")));
            QVERIFY(capture.setup(0));
            QVERIFY(log.contains(QStringLiteral("setup Canon camera named: \"Test Camera\" subtype: 1")));
            log.clear();
            QVERIFY(capture.openSession());
            const QStringList report = log.texts(QLog::LogMsg).filter(QStringLiteral("kEdsPropID_"));
            // Properties the camera does not have still get a line, with an empty text, so the
            // count does not depend on what the scripted camera was given.
            QCOMPARE(report.size(), 28);
            QVERIFY2(report.at(0).endsWith(QStringLiteral("kEdsPropID_ProductName \"Test Camera\"")),
                     qPrintable(report.at(0)));
            QVERIFY(report.at(7).endsWith(QStringLiteral("kEdsPropID_BatteryQuality \"\"")));
            // TestStillCamera starts with SaveTo 1. The report shows 2 because opening the session
            // writes the new value before it reads the properties.
            QVERIFY(report.at(8).endsWith(QStringLiteral("kEdsPropID_SaveTo \"2\"")));
            // The report prints numbers in decimal: 0x0013FF0F, set by TestStillCamera, is
            // 1310479.
            QVERIFY(report.at(10).endsWith(QStringLiteral("kEdsPropID_ImageQuality \"1310479\"")));
            QVERIFY(report.at(14).endsWith(QStringLiteral("kEdsPropID_Artist \"%1\"").arg(QString::fromStdString(artist))));
            QVERIFY(report.at(27).endsWith(QStringLiteral("kEdsPropID_FlashMode \"\"")));
            QCOMPARE(capture.getProperty(kEdsPropID_Artist).toString().size(), 300);
            {
                std::lock_guard<std::mutex> lock(still.camera->mutex);
                // SaveTo has to be the very first write of the session; the count of open sessions
                // on the next line shows that it was opened once.
                QCOMPARE(still.camera->writes.front(), std::make_pair(kEdsPropID_SaveTo, 2u));
                QCOMPARE(still.camera->openSessions, 1);
            }
            // Cleared so that the log covers just the repeated open and the two closes. Of these
            // three calls only the first close may log, which gives the single line expected
            // below.
            log.clear();
            QVERIFY(capture.openSession());
            QVERIFY(capture.closeSession());
            QVERIFY(capture.closeSession());
            QCOMPARE(log.texts().size(), 1);
            QVERIFY(log.contains(QStringLiteral("bool CanonCapture::closeSession()")));
            QCOMPARE(still.camera->openSessions, 0);
            // Lets the driver's thread finish with the events of this session before the capture
            // is destroyed at the end of the block.
            QVERIFY(still.waitForEvents());
        }
        // Checked while the driver is still installed, so a handle that the capture did not
        // release would show up here.
        QCOMPARE(CameraSdk::liveObjects(), 0);
    }

    void propertyTypes_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("warning");
        // The values of the rows must agree with what propertyTypes() puts on the camera. 0x406 is
        // the exception: its 0x60 is the Tv value that TestStillCamera sets itself.
        QTest::newRow("boolean") << 0x412u << QVariant(true) << QString();
        QTest::newRow("signed") << 0x409u << QVariant(-5) << QString();
        QTest::newRow("unsigned") << 0x406u << QVariant(0x60u) << QString();
        QTest::newRow("text over 256 bytes") << 0x419u << QVariant(QString(400, QLatin1Char('c'))) << QString();
        QTest::newRow("date and time")
            << 0x006u << QVariant(QDateTime(QDate(2026, 12, 16), QTime(4, 5, 6, 7), Qt::LocalTime)) << QString();
        // A property that exists with a data type the capture does not handle gives an invalid
        // QVariant and a warning; the row after it, a property the camera lacks, gives the same
        // value silently.
        QTest::newRow("another type") << 0x101u << QVariant() << QStringLiteral("getProperty unhandled data type: 3");
        QTest::newRow("not there") << 0x555u << QVariant() << QString();
    }
    void propertyTypes()
    {
        QFETCH(uint, id);
        QFETCH(QVariant, value);
        QFETCH(QString, warning);
        TestStillCamera still;
        {
            // Everything is on the camera before the session opens, so the result does not hang on
            // a later property event reaching the capture.
            std::lock_guard<std::mutex> lock(still.camera->mutex);
            still.camera->setBool(0x412, true);
            still.camera->setInt32(0x409, -5);
            still.camera->setText(0x419, std::string(400, 'c'));
            still.camera->setTime(0x006, EdsTime{2026, 12, 16, 4, 5, 6, 7});
            still.camera->setRaw(0x101, 3, {1, 2});
        }
        CanonCapture capture;
        QVERIFY(capture.setup(0));
        QVERIFY(capture.openSession());
        // Made after the session is open, since opening reads many properties and anything logged
        // then would spoil the count of warnings.
        LogCapture log;
        QCOMPARE(capture.getProperty(id), value);
        QCOMPARE(log.texts(QtWarningMsg).filter(QStringLiteral("getProperty")).size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QVERIFY(log.contains(warning));
    }

    void takePicture_data()
    {
        QTest::addColumn<uint>("subType");
        QTest::addColumn<QString>("failingCall");
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("savedToHostBefore");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QVector<uint>>("statusCommands");
        // SaveTo is written when the session opens; the shot writes it again
        // only when the cache says the camera holds another value.
        QTest::addColumn<int>("saveToWrites");
        QTest::newRow("shot") << 1u << QString() << 0u << false << true << QString() << QVector<uint>() << 1;
        QTest::newRow("SaveTo already cached") << 1u << QString() << 0u << true << true << QString() << QVector<uint>()
                                               << 1;
        QTest::newRow("focus failed") << 1u << "EdsSendCommand" << 0x8D01u << false << false
                                      << "TakePicture returned \"(0x8d01) EDS_ERR_TAKE_PICTURE_AF_NG\""
                                      << QVector<uint>() << 1;
        // The session never opens, so the shot ends before SaveTo is written: 0 writes, where a
        // failed focus, which comes after the opening, still has 1.
        QTest::newRow("a code outside the table") << 1u << "EdsOpenSession" << 0x52u << false << false
                                                  << "EdsOpenSession returned \"(0x52) unkwnown\"" << QVector<uint>()
                                                  << 0;
        // Subtype 0 selects the legacy path: status command 0 locks the camera's controls and 1
        // unlocks them, in this order around the shot.
        QTest::newRow("legacy camera locked around the shot")
            << 0u << QString() << 0u << false << true << QString() << QVector<uint>{0, 1} << 1;
        // A refused lock costs one warning but not the picture. The result stays true, and no
        // status command is recorded.
        QTest::newRow("legacy camera, lock refused")
            << 0u << "EdsSendStatusCommand" << 0x81u << false << true
            << "EdsSendStatusCommand UILock returned \"(0x81) EDS_ERR_DEVICE_BUSY\"" << QVector<uint>() << 1;
    }
    void takePicture()
    {
        QFETCH(uint, subType);
        QFETCH(QString, failingCall);
        QFETCH(uint, code);
        QFETCH(bool, savedToHostBefore);
        QFETCH(bool, result);
        QFETCH(QString, warning);
        QFETCH(QVector<uint>, statusCommands);
        QFETCH(int, saveToWrites);
        TestStillCamera still;
        {
            // Set before setup(0), which reads the subtype of the chosen camera.
            std::lock_guard<std::mutex> lock(still.camera->mutex);
            still.camera->deviceSubType = subType;
        }
        CanonCapture capture;
        QVERIFY(capture.setup(0));
        // Without this the session is opened by takePicture() itself, which is how the row with
        // the failing EdsOpenSession gets its error.
        if (savedToHostBefore) {
            QVERIFY(capture.openSession());
            // The camera tells of its new SaveTo; the cache takes it.
            QVERIFY(still.waitForEvents());
            // waitForEvents() only covers the driver's thread. The cache is updated by a call
            // queued to the main thread, so the event loop has to run too.
            QCoreApplication::processEvents();
        }
        // Failures are keyed by the name of the driver call. They are armed only now, so that
        // setup() and an earlier openSession() run undisturbed.
        if (!failingCall.isEmpty()) {
            std::lock_guard<std::mutex> lock(still.camera->mutex);
            still.camera->failures[failingCall.toStdString()] = code;
        }
        LogCapture log;
        QCOMPARE(capture.takePicture(), result);
        const QStringList warnings = log.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QVERIFY2(warnings.first().endsWith(warning), qPrintable(warnings.first()));
        // Logged for every legacy camera, even when the lock is then refused.
        QCOMPARE(log.contains(QStringLiteral("Locking UI")), subType == 0);
        // Nothing has waited for the events of the shot, so the driver's threads may still be
        // using the camera. Finding {0, 1} here also means that the unlock was sent before
        // takePicture() returned.
        std::lock_guard<std::mutex> lock(still.camera->mutex);
        QCOMPARE(QVector<uint>(still.camera->statusCommands.begin(), still.camera->statusCommands.end()),
                 statusCommands);
        // Only writes of the value 2 count, the one that opening a session sends.
        const int writes = int(std::count_if(still.camera->writes.begin(), still.camera->writes.end(),
                                             [](const std::pair<EdsPropertyID, EdsUInt32> &w) {
                                                 return w.first == kEdsPropID_SaveTo && w.second == 2;
                                             }));
        QCOMPARE(writes, saveToWrites);
    }

    // Object events: a file created on the card is downloaded and deleted, one
    // to transfer is downloaded and kept, both on the driver's thread; an
    // event without a file takes the newest picture on the card on the main
    // thread; other events are only logged.
    void objectEvents_data()
    {
        QTest::addColumn<uint>("event");
        QTest::addColumn<QString>("file");
        // The plain name would clash with Qt's signals macro wherever Qt keywords are enabled.
        QTest::addColumn<int>("signals_");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("onMainThread");
        QTest::addColumn<QString>("line");
        QTest::newRow("created") << 0x204u << "IMG_0002.JPG" << 1 << QSize(8, 6) << true << false << "Image deleted";
        QTest::newRow("to transfer") << 0x208u << "IMG_0002.JPG" << 1 << QSize(8, 6) << false << false
                                     << "Image size: 8 6";
        // The driver's event names no file, so the search is left to the main thread. The size 8x6
        // shows that IMG_0002.JPG was taken and not the 4x4 IMG_0001.JPG.
        QTest::newRow("to transfer, no file") << 0x208u << QString() << 1 << QSize(8, 6) << false << true
                                              << "Latest image is IMG_0002.JPG";
        // An empty download still emits one signal, with a null image, and the file is still
        // deleted.
        QTest::newRow("created, empty file") << 0x204u << "EMPTY.JPG" << 1 << QSize() << true << false
                                             << "Download returned empty data";
        QTest::newRow("another event") << 0x201u << "IMG_0002.JPG" << 0 << QSize() << false << false
                                       << "static EdsError CanonCapturePrivate::handleObjectEvent(EdsUInt32, "
                                          "EdsBaseRef, EdsVoid *) 0x201";
    }
    void objectEvents()
    {
        QFETCH(uint, event);
        QFETCH(QString, file);
        QFETCH(int, signals_);
        QFETCH(QSize, size);
        QFETCH(bool, deleted);
        QFETCH(bool, onMainThread);
        QFETCH(QString, line);
        TestStillCamera still;
        {
            std::lock_guard<std::mutex> lock(still.camera->mutex);
            still.camera->addFile("/DCIM/100A", "IMG_0001.JPG", TestStillCamera::jpeg(picture(4, 4, Qt::blue)));
            still.camera->addFile("/DCIM/101B", "EMPTY.JPG", {});
            // The last file both by name and by order of adding, in the last folder, so it is the
            // newest picture for the row without a file.
            still.camera->addFile("/DCIM/101B", "IMG_0002.JPG", TestStillCamera::jpeg(picture(8, 6, Qt::red)));
        }
        CanonCapture capture;
        QVERIFY(capture.setup(0));
        QVERIFY(capture.openSession());
        Received received;
        QThread *main = QThread::currentThread();
        // The direct connection runs the slot on the emitting thread, so currentThread() tells who
        // emitted. A queued one would run it on the main thread each time and hide the difference.
        connect(&capture, &CanonCapture::imageDownloaded, this, [&](QImage image) {
            received.images << image;
            received.onMainThread << (QThread::currentThread() == main);
        }, Qt::DirectConnection);
        LogCapture log;
        still.driver.objectEvent(still.camera, event, file.isEmpty() ? std::string() : "/DCIM/101B",
                                 file.toStdString());
        QVERIFY(still.waitForEvents());
        // Downloads on the driver's thread are complete after waitForEvents(), but the row without
        // a file does its work on the main thread and needs the event loop, which this macro runs
        // while it waits.
        QTRY_COMPARE_WITH_TIMEOUT(received.images.size(), signals_, 60000);
        QCoreApplication::processEvents();
        // For a row that expects no signal the wait above succeeds at once, and for the others at
        // the first one. Running the loop once more and comparing again catches a surplus signal.
        QCOMPARE(received.images.size(), signals_);
        if (signals_) {
            // A null QImage has the size (0, 0), while a default QSize is (-1, -1), so rows
            // without a picture need this translation.
            QCOMPARE(received.images.first().size(), size.isValid() ? size : QSize(0, 0));
            QCOMPARE(received.onMainThread.first(), onMainThread);
        }
        QVERIFY2(log.contains(line), qPrintable(log.texts().join(QLatin1Char('\n'))));
        std::lock_guard<std::mutex> lock(still.camera->mutex);
        QCOMPARE(still.camera->deleted.size(), deleted ? std::size_t(1) : std::size_t(0));
        if (deleted)
            QCOMPARE(QString::fromStdString(still.camera->deleted.front()), "/DCIM/101B/" + file);
    }

    // A capture error delivers a null picture; a shutdown queues the release
    // of the camera ahead of the list change, so a receiver of the change
    // finds the camera gone; an internal error is a warning.
    void stateEvents_data()
    {
        QTest::addColumn<uint>("event");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("nullImages");
        QTest::addColumn<int>("listChanges");
        // The four rows keep the effects apart: null picture with warning, list change alone,
        // warning alone, and nothing but the log line.
        QTest::newRow("capture error") << 0x305u << "Error while capturing" << 1 << 0;
        QTest::newRow("shutdown") << 0x301u << QString() << 0 << 1;
        QTest::newRow("internal error") << 0x306u << "Camera internal error" << 0 << 0;
        QTest::newRow("another event") << 0x302u << QString() << 0 << 0;
    }
    void stateEvents()
    {
        QFETCH(uint, event);
        QFETCH(QString, warning);
        QFETCH(int, nullImages);
        QFETCH(int, listChanges);
        TestStillCamera still;
        CanonCapture capture;
        QVERIFY(capture.setup(0));
        QVERIFY(capture.openSession());
        int images = 0;
        int changes = 0;
        bool releasedFirst = false;
        // Only null images are counted. An emission from the driver's thread is queued to this
        // object's thread, so the counters are changed on the main thread alone and need no lock.
        connect(&capture, &CanonCapture::imageDownloaded, this, [&](QImage image) { images += image.isNull(); });
        connect(&capture, &CanonCapture::cameraListChanged, this, [&] {
            ++changes;
            std::lock_guard<std::mutex> lock(still.camera->mutex);
            // The session was opened above, so the count is 1 until the release. Reading it inside
            // the slot records the order of the two; checked after the loop, it would be 0 in
            // either order.
            releasedFirst = still.camera->openSessions == 0;
        });
        LogCapture log;
        still.driver.stateEvent(still.camera, event, 7);
        QVERIFY(still.waitForEvents());
        // At most one of the two counts is non-zero in each row, so waiting for the sum is enough;
        // the separate comparisons below tell which signal it was.
        QTRY_COMPARE_WITH_TIMEOUT(images + changes, nullImages + listChanges, 60000);
        QCoreApplication::processEvents();
        QCOMPARE(images, nullImages);
        QCOMPARE(changes, listChanges);
        // Without a list change the slot never runs and the flag keeps its initial false.
        QCOMPARE(releasedFirst, listChanges > 0);
        // The event is logged in hexadecimal and its parameter after it, so 0x305 sent with 7 ends
        // in "0x305 7".
        QVERIFY(log.contains(QStringLiteral("CanonCapturePrivate::handleStateEvent(EdsUInt32, EdsUInt32, EdsVoid *) 0x%1 7")
                                 .arg(event, 0, 16)));
        QCOMPARE(log.texts(QtWarningMsg).size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QVERIFY(log.contains(warning));
    }

    // Live view: started and stopped by writes the camera answers with
    // property events, which keep the cached mode current; frames pulled
    // while the mode is on; busy and not-ready answers are silent.
    void liveView_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("warning");
        QTest::newRow("frame") << "frame" << 0u << QSize(16, 8) << QString();
        // Busy and not ready give an empty image and no signal like a real failure, but without
        // the warning that the row with code 0x2 expects.
        QTest::newRow("busy") << "frame" << 0x81u << QSize() << QString();
        QTest::newRow("not ready") << "frame" << 0xA102u << QSize() << QString();
        QTest::newRow("failed") << "frame" << 0x2u << QSize()
                                << "Problem with EdsDownloadEvfImage \"(0x2) EDS_ERR_INTERNAL_ERROR\"";
        QTest::newRow("not a picture") << "bytes" << 0u << QSize() << "Unsupported image format";
    }
    void liveView()
    {
        QFETCH(QString, answer);
        QFETCH(uint, code);
        QFETCH(QSize, size);
        QFETCH(QString, warning);
        TestStillCamera still;
        if (answer == QLatin1String("frame")) {
            still.liveView([] { return picture(16, 8, Qt::green); });
        } else {
            std::lock_guard<std::mutex> lock(still.camera->mutex);
            // Four bytes that are no image format: the download succeeds and the decoding fails.
            still.camera->liveView = [] { return std::vector<unsigned char>{'n', 'o', 'p', 'e'}; };
        }
        CanonCapture capture;
        // Stopping without a camera counts as success and must not open a session; the next line
        // checks the total number of sessions opened.
        QVERIFY(capture.stopViewfinder());
        QCOMPARE(still.camera->sessionsOpened, 0);
        QVERIFY(capture.setup(0));
        LogCapture log;
        QVERIFY(capture.viewfinderImage().isNull());
        QVERIFY(log.contains(QStringLiteral("Capture must be in viewfinderMode")));
        // Opens the session on its own, which is why the list of writes at the end begins with
        // SaveTo.
        QVERIFY(capture.startViewfinder());
        QVERIFY(still.waitForEvents());
        // Brings the camera's answers into the cache first, so the frame below is pulled in the
        // settled state; the next test covers the unsettled one.
        QCoreApplication::processEvents();
        {
            std::lock_guard<std::mutex> lock(still.camera->mutex);
            // Armed after the start, so only the pull of the frame fails.
            if (code)
                still.camera->failures["EdsDownloadEvfImage"] = code;
        }
        QSignalSpy frames(&capture, &CanonCapture::viewfinderImageChanged);
        // Drops the lines of the refused pull and of the start, leaving the warnings of a single
        // viewfinderImage() call to be counted.
        log.clear();
        const QImage frame = capture.viewfinderImage();
        QCOMPARE(frame.size(), size.isValid() ? size : QSize(0, 0));
        QCOMPARE(frames.count(), size.isValid() ? 1 : 0);
        QCOMPARE(log.texts(QtWarningMsg).size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QVERIFY2(log.contains(warning), qPrintable(log.texts().join(QLatin1Char('\n'))));
        QVERIFY(capture.stopViewfinder());
        std::lock_guard<std::mutex> lock(still.camera->mutex);
        // Stopping undoes starting in reverse: output off before the mode. Comparing the whole
        // list also rejects any extra or repeated write.
        const std::vector<std::pair<EdsPropertyID, EdsUInt32>> writes = {
            {kEdsPropID_SaveTo, 2}, {kEdsPropID_Evf_Mode, 1}, {kEdsPropID_Evf_OutputDevice, 2},
            {kEdsPropID_Evf_OutputDevice, 0}, {kEdsPropID_Evf_Mode, 0}};
        QVERIFY(still.camera->writes == writes);
    }

    // The live view gives frames as soon as it started: the mode the capture
    // wrote counts before the camera's event about it reaches the main
    // thread (a busy machine delays that event past the first timer ticks).
    // Stopping is the same the other way.
    void liveViewBeforeTheCameraAnswers()
    {
        TestStillCamera still;
        still.liveView([] { return picture(16, 8, Qt::green); });
        CanonCapture capture;
        QVERIFY(capture.setup(0));
        QVERIFY(capture.startViewfinder());
        LogCapture log;
        // Neither waitForEvents() nor the event loop has run since the start, so the queued answer
        // cannot have changed the cache; the frame depends on the mode the capture noted itself.
        QCOMPARE(capture.viewfinderImage().size(), QSize(16, 8));
        QCOMPARE(log.texts(QtWarningMsg), QStringList());
        QVERIFY(capture.stopViewfinder());
        QVERIFY(capture.viewfinderImage().isNull());
        QVERIFY(log.contains(QStringLiteral("Capture must be in viewfinderMode")));
        // Lets the late answers to the first start and stop arrive before the second start, which
        // must then write the mode and the output again.
        QVERIFY(still.waitForEvents());
        QCoreApplication::processEvents();
        QVERIFY(capture.startViewfinder());
        std::lock_guard<std::mutex> lock(still.camera->mutex);
        // SaveTo appears once because the session stays open between stopping and starting; the
        // last two entries come from the second start.
        const std::vector<std::pair<EdsPropertyID, EdsUInt32>> writes = {
            {kEdsPropID_SaveTo, 2}, {kEdsPropID_Evf_Mode, 1}, {kEdsPropID_Evf_OutputDevice, 2},
            {kEdsPropID_Evf_OutputDevice, 0}, {kEdsPropID_Evf_Mode, 0}, {kEdsPropID_Evf_Mode, 1},
            {kEdsPropID_Evf_OutputDevice, 2}};
        QVERIFY(still.camera->writes == writes);
    }

    // A property event refreshes the cache on the main thread: the camera's
    // live view switched on at the camera becomes usable once 0x101 for the
    // mode arrived, not on another event.
    void propertyEvents()
    {
        TestStillCamera still;
        still.liveView([] { return picture(16, 8, Qt::green); });
        CanonCapture capture;
        QVERIFY(capture.setup(0));
        QVERIFY(capture.openSession());
        {
            std::lock_guard<std::mutex> lock(still.camera->mutex);
            // Changes the camera without the capture writing anything. No event goes out by
            // itself, so the test sends the events by hand.
            still.camera->setUInt32(kEdsPropID_Evf_Mode, 1);
        }
        LogCapture log;
        still.driver.propertyEvent(still.camera, 0x103, kEdsPropID_Evf_Mode);
        QVERIFY(still.waitForEvents());
        // Runs whatever the 0x103 event might have queued; without this an empty image would not
        // prove that the event was ignored.
        QCoreApplication::processEvents();
        QVERIFY(capture.viewfinderImage().isNull());
        QVERIFY(log.contains(QStringLiteral("Capture must be in viewfinderMode")));
        still.driver.propertyEvent(still.camera, 0x101, kEdsPropID_Evf_Mode);
        QVERIFY(still.waitForEvents());
        // The driver's thread has handled the event, but the refresh is still queued to the main
        // thread, so the old mode holds until the loop runs.
        QVERIFY(capture.viewfinderImage().isNull());
        QCoreApplication::processEvents();
        // A frame comes although startViewfinder() was never called: the cached mode alone
        // decides.
        QCOMPARE(capture.viewfinderImage().size(), QSize(16, 8));
    }

    // One camera-added handler for the process: each live object hears of a
    // new camera, also after another was destroyed; an unplugged camera with
    // its session open is let go and the list change told.
    void camerasComingAndGoing()
    {
        TestStillCamera still;
        // Held by pointer so that it can be destroyed in mid-test. firstChanges must not be
        // expected to grow after that.
        auto first = std::make_unique<CanonCapture>();
        CanonCapture second;
        QSignalSpy firstChanges(first.get(), &CanonCapture::cameraListChanged);
        QSignalSpy secondChanges(&second, &CanonCapture::cameraListChanged);
        const auto other = still.driver.addCamera("Other Camera");
        QVERIFY(still.waitForEvents());
        // The event loop has not run, yet the count is there: QSignalSpy connects directly and
        // records on the emitting thread.
        QCOMPARE(firstChanges.count(), 1);
        QCOMPARE(secondChanges.count(), 1);
        first.reset();
        still.driver.addCamera("Third Camera");
        QVERIFY(still.waitForEvents());
        QCOMPARE(secondChanges.count(), 2);
        QCOMPARE(second.cameraList(),
                 (QStringList{QStringLiteral("Test Camera"), QStringLiteral("Other Camera"), QStringLiteral("Third Camera")}));

        // Index 1 is "Other Camera", the one removed below; cameras are listed in the order they
        // were added.
        QVERIFY(second.setup(1));
        QVERIFY(second.openSession());
        LogCapture log;
        still.driver.removeCamera(other);
        QVERIFY(still.waitForEvents());
        // The change is already counted here, while the release of the camera waits for the event
        // loop on the next line.
        QCOMPARE(secondChanges.count(), 3);
        QCoreApplication::processEvents();
        QVERIFY(log.contains(QStringLiteral("bool CanonCapture::destroy()")));
        // The shared pointer from addCamera() keeps the camera object alive after its removal, so
        // its session count can still be read.
        QCOMPARE(other->openSessions, 0);
        // Two cameras remain on the driver, but the capture does not move on to one of them; it
        // needs a new setup().
        QVERIFY(!second.takePicture());
        QVERIFY(log.contains(QStringLiteral("takePicture: must first setup a camera")));
    }

    // A driver of version 2.11 is set up once for the process and never
    // ended by the objects. Last: the set-up stays.
    void processWideSetup()
    {
        TestStillCamera still("2.11");
        // The constructor above calls forgetSdkVersion(), so the version is read again from this
        // driver and not kept from the earlier tests.
        QCOMPARE(CanonCapture::sdkVersion(), 0x020B0000);
        {
            CanonCapture first;
            CanonCapture second;
            QCOMPARE(first.cameraList().size(), 1);
        }
        EdsCameraListRef list = nullptr;
        // Both captures are gone and the driver still answers, where cameraListAndSetupCount()
        // gets EDS_ERR_INVALID_FN_CALL at the same point.
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_OK);
        EdsRelease(list);
        // Set up exactly once.
        QCOMPARE(EdsTerminateSDK(), EDS_ERR_OK);
        // Two objects were made, but one call was enough to end the driver; had each object set it
        // up, this second call would succeed.
        QCOMPARE(EdsTerminateSDK(), EDS_ERR_INVALID_FN_CALL);
    }
};

KORVALITE_TEST_MAIN(TestCanonCapture)
#include "tst_canoncapture.moc"
