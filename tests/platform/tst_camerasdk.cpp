// The still-camera interface over libgphoto2: the camera search with no
// camera and with libgphoto2's own folder driver over a temporary card.
#include "platform/camerasdk/edsdk.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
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
};

KORVALITE_TEST_MAIN(TestCameraSdk)
#include "tst_camerasdk.moc"
