// The still-camera interface over libgphoto2: the camera search with no
// camera and with libgphoto2's own folder driver over a temporary card.
#include "platform/camerasdk/edsdk.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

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
        QCOMPARE(CameraSdk::liveObjects(), 0);
    }

    void version()
    {
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+")).match(QString::fromLatin1(CameraSdk::libraryVersion())).hasMatch(),
                 CameraSdk::libraryVersion());
    }

    void noCamera()
    {
        EdsCameraListRef list = nullptr;
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_OK);
        EdsUInt32 count = 99;
        QCOMPARE(EdsGetChildCount(list, &count), EDS_ERR_OK);
        QCOMPARE(count, 0u);
        EdsBaseRef camera = nullptr;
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
        if (withDcim)
            QVERIFY(QDir(card.path()).mkpath(QStringLiteral("DCIM/100TEST")));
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
        const QByteArray bytes = QByteArray("\xff\xd8 not quite a picture ") + QByteArray(5000, 'x');
        for (const QString &name : {QStringLiteral("DCIM/100AAAAA/IMG_0009.JPG"), QStringLiteral("DCIM/101BBBBB/IMG_0001.JPG"),
                                    QStringLiteral("DCIM/101BBBBB/IMG_0002.JPG")}) {
            QFile file(root.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name.endsWith(QLatin1String("0002.JPG")) ? bytes : QByteArray("other"));
        }
        CameraSdk::addSearchFolder(card.path().toUtf8().constData());
        EdsCameraListRef list = nullptr;
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_OK);
        EdsCameraRef camera = nullptr;
        QCOMPARE(EdsGetChildAtIndex(list, 0, &camera), EDS_ERR_OK);
        EdsRelease(list);

        EdsUInt32 count = 0;
        QCOMPARE(EdsGetChildCount(camera, &count), EDS_ERR_SESSION_NOT_OPEN);
        QCOMPARE(EdsOpenSession(camera), EDS_ERR_OK);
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
        QCOMPARE(EdsCreateMemoryStream(2097152, &stream), EDS_ERR_OK);
        QCOMPARE(EdsDownload(file, info.size, stream), EDS_ERR_OK);
        QCOMPARE(EdsDownloadComplete(file), EDS_ERR_OK);
        EdsUInt32 length = 0;
        EdsVoid *data = nullptr;
        QCOMPARE(EdsGetLength(stream, &length), EDS_ERR_OK);
        QCOMPARE(EdsGetPointer(stream, &data), EDS_ERR_OK);
        QCOMPARE(QByteArray(static_cast<const char *>(data), int(length)), bytes);
        QCOMPARE(EdsDeleteDirectoryItem(file), EDS_ERR_OK);
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("DCIM/101BBBBB/IMG_0002.JPG"))));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("DCIM/101BBBBB/IMG_0001.JPG"))));
        for (EdsBaseRef ref : {stream, file, folder, dcim, volume})
            EdsRelease(ref);
        QCOMPARE(EdsCloseSession(camera), EDS_ERR_OK);
        QCOMPARE(EdsCloseSession(camera), EDS_ERR_SESSION_NOT_OPEN);
        QCOMPARE(EdsRelease(camera), 0u);
    }
};

KORVALITE_TEST_MAIN(TestCameraSdk)
#include "tst_camerasdk.moc"
