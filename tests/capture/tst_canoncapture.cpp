// The still camera's driver set-up and camera list, libgphoto2's folder
// driver over a temporary card standing in for a camera.
#include "capture/canoncapture.h"
#include "platform/camerasdk/edsdk.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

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
        QTest::newRow("a part that is no number") << "2.x.5" << 0x02000500 << false;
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
        QCOMPARE(CanonCapture::processWideSetup(packed), processWide);
    }

    void driverVersion()
    {
        QCOMPARE(CanonCapture::sdkVersion(), CanonCapture::packVersion(QString::fromLatin1(CameraSdk::libraryVersion())));
        QVERIFY(CanonCapture::sdkVersion() > 0x02000000);
    }

    // No camera: an empty list and no warning. A card: its camera listed.
    // The driver stays up while any object lives (this libgphoto2 sets it up
    // per object) and is ended with the last one.
    void cameraListAndSetupCount()
    {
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
            CameraSdk::addSearchFolder(card.path().toUtf8().constData());
            const QStringList cameras = first->cameraList();
            QCOMPARE(cameras.size(), 1);
            QVERIFY2(cameras.first().contains(QLatin1String("Mass Storage"))
                         || cameras.first().contains(QLatin1String("Directory")),
                     qPrintable(cameras.first()));
            first.reset();
            QCOMPARE(second.cameraList(), cameras);
            QVERIFY(log.texts().filter(QStringLiteral("bool CanonCapture::destroy()")).size() == 1);
        }
        CameraSdk::addSearchFolder("");
        EdsCameraListRef list = nullptr;
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_INVALID_FN_CALL);
        EdsRelease(list);
        QCOMPARE(CameraSdk::liveObjects(), 0);
    }
};

KORVALITE_TEST_MAIN(TestCanonCapture)
#include "tst_canoncapture.moc"
