// The still-camera interface over libgphoto2: the camera search with no
// camera and with libgphoto2's own folder driver over a temporary card.
#include "platform/camerasdk/edsdk.h"
#include "platform/camerasdk/testcamera.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

// Each test runs between a fresh EdsInitializeSDK() and EdsTerminateSDK(), and must give back
// every reference it obtained: cleanup() counts the objects still alive. EdsRelease() returns the
// references that remain, which the tests use to check who still holds an object.
class TestCameraSdk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QCOMPARE(EdsInitializeSDK(), EDS_ERR_OK);
    }
    void cleanup()
    {
        CameraSdk::addSearchFolder("");
        QCOMPARE(EdsTerminateSDK(), EDS_ERR_OK);
        // Counted after the SDK has ended, so a reference a test forgot shows up here, against the
        // test that forgot it.
        QCOMPARE(CameraSdk::liveObjects(), 0);
    }

    void version()
    {
        // Only the start is matched, so further digits or a suffix may follow; a mismatch prints
        // the version itself.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+")).match(QString::fromLatin1(CameraSdk::libraryVersion())).hasMatch(),
                 CameraSdk::libraryVersion());
    }

    void noCamera()
    {
        EdsCameraListRef list = nullptr;
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_OK);
        // Starts at a value that cannot be right, so a call that reports success without writing
        // the count is noticed.
        EdsUInt32 count = 99;
        QCOMPARE(EdsGetChildCount(list, &count), EDS_ERR_OK);
        QCOMPARE(count, 0u);
        EdsBaseRef camera = nullptr;
        // An empty list has no valid index, not even 0. As no camera was handed out, the list is
        // the only thing to release.
        QCOMPARE(EdsGetChildAtIndex(list, 0, &camera), EDS_ERR_INVALID_INDEX);
        QCOMPARE(EdsRelease(list), 0u);
    }

    void folderCard_data()
    {
        QTest::addColumn<bool>("withDcim");
        QTest::newRow("card with DCIM") << true;
        QTest::newRow("folder without DCIM") << false;
    }

    // A folder holding DCIM is found as a camera on a disk port of its path.
    void folderCard()
    {
        QFETCH(bool, withDcim);
        QTemporaryDir card;
        QVERIFY(card.isValid());
        // Both rows search an existing folder; the DCIM directory is all that differs between
        // them.
        if (withDcim)
            QVERIFY(QDir(card.path()).mkpath(QStringLiteral("DCIM/100TEST")));
        // Has to come before EdsGetCameraList(), whose result is checked against this folder.
        CameraSdk::addSearchFolder(card.path().toUtf8().constData());
        EdsCameraListRef list = nullptr;
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_OK);
        EdsUInt32 count = 0;
        QCOMPARE(EdsGetChildCount(list, &count), EDS_ERR_OK);
        QCOMPARE(count, withDcim ? 1u : 0u);
        if (withDcim) {
            EdsCameraRef camera = nullptr;
            QCOMPARE(EdsGetChildAtIndex(list, 0, &camera), EDS_ERR_OK);
            EdsDeviceInfo info;
            QCOMPARE(EdsGetDeviceInfo(camera, &info), EDS_ERR_OK);
            // The port name ties the camera to this very card rather than to some other disk.
            QCOMPARE(QString::fromUtf8(info.szPortName), QStringLiteral("disk:") + card.path());
            QVERIFY2(QByteArray(info.szDeviceDescription).contains("Mass Storage")
                         || QByteArray(info.szDeviceDescription).contains("Directory Browse"),
                     info.szDeviceDescription);
            // The list holds its camera: the caller's reference goes first.
            QCOMPARE(EdsRelease(camera), 1u);
        }
        QCOMPARE(EdsRelease(list), 0u);
    }

    // The card's tree through the session: volume, DCIM, its folders and
    // files; a file downloads whole into a memory stream and can be deleted.
    void folderCardFiles()
    {
        QTemporaryDir card;
        QVERIFY(card.isValid());
        QDir root(card.path());
        QVERIFY(root.mkpath(QStringLiteral("DCIM/100AAAAA")));
        QVERIFY(root.mkpath(QStringLiteral("DCIM/101BBBBB")));
        // 23 bytes and 5000 more make 5023. The first two are outside ASCII, so a download that
        // treats the data as text would not compare equal.
        const QByteArray bytes = QByteArray("\xff\xd8 not quite a picture ") + QByteArray(5000, 'x');
        for (const QString &name : {QStringLiteral("DCIM/100AAAAA/IMG_0009.JPG"), QStringLiteral("DCIM/101BBBBB/IMG_0001.JPG"),
                                    QStringLiteral("DCIM/101BBBBB/IMG_0002.JPG")}) {
            // The file closes at the end of each pass, so its contents are written before the
            // search begins.
            QFile file(root.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Only IMG_0002.JPG gets the long contents. The others hold 5 bytes, so picking the
            // wrong file fails at the size check.
            file.write(name.endsWith(QLatin1String("0002.JPG")) ? bytes : QByteArray("other"));
        }
        CameraSdk::addSearchFolder(card.path().toUtf8().constData());
        EdsCameraListRef list = nullptr;
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_OK);
        EdsCameraRef camera = nullptr;
        QCOMPARE(EdsGetChildAtIndex(list, 0, &camera), EDS_ERR_OK);
        // The camera has a reference of its own and outlives the list.
        EdsRelease(list);

        EdsUInt32 count = 0;
        // The camera can be listed without a session, but its contents cannot be read; the same
        // call succeeds once the session is open.
        QCOMPARE(EdsGetChildCount(camera, &count), EDS_ERR_SESSION_NOT_OPEN);
        QCOMPARE(EdsOpenSession(camera), EDS_ERR_OK);
        // The refused second opening must leave the first session working, as the next call shows.
        QCOMPARE(EdsOpenSession(camera), EDS_ERR_SESSION_ALREADY_OPEN);
        QCOMPARE(EdsGetChildCount(camera, &count), EDS_ERR_OK);
        QCOMPARE(count, 1u);

        // Walks down by names, releasing each step.
        auto child = [](EdsBaseRef parent, const QByteArray &name) -> EdsBaseRef {
            EdsUInt32 n = 0;
            if (EdsGetChildCount(parent, &n) != EDS_ERR_OK)
                return nullptr;
            for (EdsUInt32 i = 0; i < n; ++i) {
                EdsBaseRef item = nullptr;
                EdsDirectoryItemInfo info;
                // A match is returned with its reference, which the caller then has to release;
                // the other items are released as the loop goes on.
                if (EdsGetChildAtIndex(parent, EdsInt32(i), &item) == EDS_ERR_OK
                    && EdsGetDirectoryItemInfo(item, &info) == EDS_ERR_OK && name == info.szFileName)
                    return item;
                EdsRelease(item);
            }
            return nullptr;
        };
        EdsBaseRef volume = nullptr;
        QCOMPARE(EdsGetChildAtIndex(camera, 0, &volume), EDS_ERR_OK);
        EdsBaseRef dcim = child(volume, "DCIM");
        QVERIFY(dcim);
        QCOMPARE(EdsGetChildCount(dcim, &count), EDS_ERR_OK);
        // The two folders under DCIM, without the files inside them.
        QCOMPARE(count, 2u);
        EdsBaseRef folder = child(dcim, "101BBBBB");
        QVERIFY(folder);
        EdsBaseRef file = child(folder, "IMG_0002.JPG");
        QVERIFY(file);
        EdsDirectoryItemInfo info;
        QCOMPARE(EdsGetDirectoryItemInfo(file, &info), EDS_ERR_OK);
        QCOMPARE(info.isFolder, 0u);
        QCOMPARE(int(info.size), bytes.size());

        EdsStreamRef stream = nullptr;
        // The size given here is not the stream's length: after the download the length must be
        // that of the file, 5023 bytes.
        QCOMPARE(EdsCreateMemoryStream(2097152, &stream), EDS_ERR_OK);
        QCOMPARE(EdsDownload(file, info.size, stream), EDS_ERR_OK);
        QCOMPARE(EdsDownloadComplete(file), EDS_ERR_OK);
        EdsUInt32 length = 0;
        EdsVoid *data = nullptr;
        QCOMPARE(EdsGetLength(stream, &length), EDS_ERR_OK);
        QCOMPARE(EdsGetPointer(stream, &data), EDS_ERR_OK);
        // The data belongs to the stream, so it is compared before the stream is released.
        QCOMPARE(QByteArray(static_cast<const char *>(data), int(length)), bytes);
        // Deletes the file on the card, not the reference to it, which is still released below.
        // The sibling in the same folder must survive.
        QCOMPARE(EdsDeleteDirectoryItem(file), EDS_ERR_OK);
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("DCIM/101BBBBB/IMG_0002.JPG"))));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("DCIM/101BBBBB/IMG_0001.JPG"))));
        // Goes from the stream and the file up to the volume. The camera is kept, as its session
        // still has to be closed.
        for (EdsBaseRef ref : {stream, file, folder, dcim, volume})
            EdsRelease(ref);
        QCOMPARE(EdsCloseSession(camera), EDS_ERR_OK);
        QCOMPARE(EdsCloseSession(camera), EDS_ERR_SESSION_NOT_OPEN);
        // A pass of the event thread that began while the session was open
        // still holds the camera: the last reference goes after it.
        QVERIFY(TestCameraDriver::waitForPass());
        QCOMPARE(EdsRelease(camera), 0u);
    }

    // Handlers run on the event thread with their context while the session
    // is open, and never once it closed or they were removed.
    void handlersFollowTheSession()
    {
        TestCameraDriver driver;
        const auto test = driver.addCamera("Scripted");
        // Three bytes, the size the handler is expected to read back.
        test->addFile("/DCIM/100TEST", "IMG_0001.JPG", {1, 2, 3});
        EdsCameraListRef list = nullptr;
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_OK);
        EdsCameraRef camera = nullptr;
        QCOMPARE(EdsGetChildAtIndex(list, 0, &camera), EDS_ERR_OK);
        EdsRelease(list);
        // Lives in this function's frame and reaches the handler as its context, so the handler
        // must be removed or the session closed before the function ends.
        struct Seen {
            QList<EdsUInt32> events;
            QList<EdsUInt64> sizes;
            // Starts true and can only turn false: a single call on the test's thread settles it.
            // It says nothing while no event came, so the events are compared first.
            bool onOtherThread = true;
            QThread *main = QThread::currentThread();
        } seen;
        // Captures nothing, which lets it convert to a plain function pointer; all it records goes
        // through the context.
        const EdsObjectEventHandler handler = [](EdsUInt32 event, EdsBaseRef item, EdsVoid *context) -> EdsError {
            auto *record = static_cast<Seen *>(context);
            EdsDirectoryItemInfo info;
            record->events << event;
            // An event without an item is recorded with size 0, so both lists keep one entry per
            // event.
            record->sizes << (EdsGetDirectoryItemInfo(item, &info) == EDS_ERR_OK ? info.size : 0);
            record->onOtherThread = record->onOtherThread && QThread::currentThread() != record->main;
            return EDS_ERR_OK;
        };
        // A handler for one single event is refused; the same handler is accepted for all events.
        QCOMPARE(EdsSetObjectEventHandler(camera, 0x201, handler, &seen), EDS_ERR_INVALID_PARAMETER);
        QCOMPARE(EdsSetObjectEventHandler(camera, kEdsObjectEvent_All, handler, &seen), EDS_ERR_OK);
        driver.objectEvent(test, 0x204, "/DCIM/100TEST", "IMG_0001.JPG");
        // Without this wait an empty list would prove nothing, as the event might simply not have
        // been handled yet.
        QVERIFY(driver.waitForEvents());
        QVERIFY(seen.events.isEmpty());

        QCOMPARE(EdsOpenSession(camera), EDS_ERR_OK);
        driver.objectEvent(test, 0x208, "/DCIM/100TEST", "IMG_0001.JPG");
        // No file is named, so the item lookup fails and the sizes read {3, 0}.
        driver.objectEvent(test, 0x204);
        // The event thread fills `seen` without a lock, so the test looks at it only after this
        // wait.
        QVERIFY(driver.waitForEvents());
        QCOMPARE(seen.events, (QList<EdsUInt32>{0x208, 0x204}));
        QCOMPARE(seen.sizes, (QList<EdsUInt64>{3, 0}));
        QVERIFY(seen.onOtherThread);

        // A null handler takes the earlier one away while the session stays open. The event sent
        // next must leave the count at 2.
        QCOMPARE(EdsSetObjectEventHandler(camera, kEdsObjectEvent_All, nullptr, nullptr), EDS_ERR_OK);
        driver.objectEvent(test, 0x208, "/DCIM/100TEST", "IMG_0001.JPG");
        QVERIFY(driver.waitForEvents());
        QCOMPARE(seen.events.size(), 2);
        QCOMPARE(EdsCloseSession(camera), EDS_ERR_OK);
        // A pass of the event thread that began while the session was open
        // still holds the camera: the last reference goes after it.
        QVERIFY(driver.waitForPass());
        QCOMPARE(EdsRelease(camera), 0u);
    }

    // Reads copy no more than asked, writes take 4 bytes, and a property the
    // camera lacks is unavailable.
    void propertyCopiesAreBounded()
    {
        TestCameraDriver driver;
        const auto test = driver.addCamera();
        // Longer than the read below asks for. Its size counts the terminator: 300 + 1 = 301.
        test->setText(kEdsPropID_Artist, std::string(300, 'a'));
        EdsCameraListRef list = nullptr;
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_OK);
        EdsCameraRef camera = nullptr;
        QCOMPARE(EdsGetChildAtIndex(list, 0, &camera), EDS_ERR_OK);
        EdsRelease(list);
        EdsDataType type = 0;
        EdsUInt32 size = 0;
        // Properties need an open session as well.
        QCOMPARE(EdsGetPropertySize(camera, kEdsPropID_Artist, 0, &type, &size), EDS_ERR_SESSION_NOT_OPEN);
        QCOMPARE(EdsOpenSession(camera), EDS_ERR_OK);
        QCOMPARE(EdsGetPropertySize(camera, kEdsPropID_Artist, 0, &type, &size), EDS_ERR_OK);
        QCOMPARE(type, kEdsDataType_String);
        QCOMPARE(size, 301u);
        // Filled with 'z' so that a write beyond the 10 bytes asked for would show. The ten copied
        // bytes are all text: a shortened read gets no terminator.
        QByteArray buffer(20, 'z');
        QCOMPARE(EdsGetPropertyData(camera, kEdsPropID_Artist, 0, 10, buffer.data()), EDS_ERR_OK);
        QCOMPARE(buffer, QByteArray(10, 'a') + QByteArray(10, 'z'));
        // Eight bytes with a valid value, so the length alone is the reason for refusal; the same
        // value in four bytes is accepted.
        const quint64 wide = 1;
        QCOMPARE(EdsSetPropertyData(camera, kEdsPropID_Evf_Mode, 0, sizeof wide, &wide), EDS_ERR_INVALID_LENGTH);
        const EdsUInt32 on = 1;
        QCOMPARE(EdsSetPropertyData(camera, kEdsPropID_Evf_Mode, 0, sizeof on, &on), EDS_ERR_OK);
        QCOMPARE(EdsGetPropertySize(camera, 0x555, 0, &type, &size), EDS_ERR_PROPERTIES_UNAVAILABLE);
        // Only the accepted write reached the camera; the one of the wrong length was stopped
        // before it.
        QCOMPARE(test->writes.size(), std::size_t(1));
        QCOMPARE(EdsCloseSession(camera), EDS_ERR_OK);
        // A pass of the event thread that began while the session was open
        // still holds the camera: the last reference goes after it.
        QVERIFY(driver.waitForPass());
        QCOMPARE(EdsRelease(camera), 0u);
    }
};

KORVALITE_TEST_MAIN(TestCameraSdk)
#include "tst_camerasdk.moc"
