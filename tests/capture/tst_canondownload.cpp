// Downloads from a still camera's card: libgphoto2's folder driver over a
// temporary card stands in for the camera.
#include "capture/canoncaptureprivate.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

namespace {

// The child of parent named name (a new reference), or null.
EdsBaseRef child(EdsBaseRef parent, const QByteArray &name)
{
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
}

} // namespace

class TestCanonDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(EdsInitializeSDK(), EDS_ERR_OK); }
    void cleanupTestCase()
    {
        QCOMPARE(EdsTerminateSDK(), EDS_ERR_OK);
        QCOMPARE(CameraSdk::liveObjects(), 0);
    }

    void download_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("picture kept") << "jpeg" << false << QSize(8, 6)
                                      << QStringList{"Image size: 8 6", "bytes downloaded", "Download took"};
        QTest::newRow("picture deleted") << "jpeg" << true << QSize(8, 6) << QStringList{"Image deleted", "Download took"};
        QTest::newRow("empty file") << "empty" << true << QSize()
                                    << QStringList{"Download returned empty data", "Download took"};
        QTest::newRow("not a picture") << "text" << false << QSize() << QStringList{"Image size: 0 0", "Download took"};
        QTest::newRow("file gone") << "gone" << false << QSize() << QStringList{"EdsDownload returned"};
    }

    void download()
    {
        QFETCH(QString, content);
        QFETCH(bool, remove);
        QFETCH(QSize, size);
        QFETCH(QStringList, lines);
        QTemporaryDir card;
        QVERIFY(card.isValid());
        QDir root(card.path());
        QVERIFY(root.mkpath(QStringLiteral("DCIM/100TEST")));
        const QString path = root.filePath(QStringLiteral("DCIM/100TEST/IMG_0001.JPG"));
        if (content == QLatin1String("jpeg")) {
            QImage picture(8, 6, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(path, "JPG"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (content == QLatin1String("text"))
                file.write("hello, not a picture");
        }
        CameraSdk::addSearchFolder(card.path().toUtf8().constData());
        EdsCameraListRef list = nullptr;
        QCOMPARE(EdsGetCameraList(&list), EDS_ERR_OK);
        CameraSdk::addSearchFolder("");
        EdsCameraRef camera = nullptr;
        QCOMPARE(EdsGetChildAtIndex(list, 0, &camera), EDS_ERR_OK);
        EdsRelease(list);
        QCOMPARE(EdsOpenSession(camera), EDS_ERR_OK);
        EdsBaseRef volume = nullptr;
        QCOMPARE(EdsGetChildAtIndex(camera, 0, &volume), EDS_ERR_OK);
        EdsBaseRef dcim = child(volume, "DCIM");
        EdsBaseRef folder = child(dcim, "100TEST");
        EdsBaseRef file = child(folder, "IMG_0001.JPG");
        QVERIFY(file);
        if (content == QLatin1String("gone"))
            QVERIFY(QFile::remove(path));

        CanonCapturePrivate d(nullptr);
        LogCapture log;
        const QImage image = d.downloadImage(file, remove);
        QCOMPARE(image.size(), size.isValid() ? size : QSize(0, 0));
        QCOMPARE(image.isNull(), !size.isValid());
        const QString text = log.texts().join(QLatin1Char('\n'));
        for (const QString &line : lines)
            QVERIFY2(text.contains(line), qPrintable(text));
        if (content == QLatin1String("gone"))
            QVERIFY(!text.contains(QLatin1String("Download took")));
        if (content != QLatin1String("gone"))
            QCOMPARE(QFile::exists(path), !remove);
        if (!remove)
            QVERIFY(!text.contains(QLatin1String("Image deleted")));

        for (EdsBaseRef ref : {file, folder, dcim, volume})
            EdsRelease(ref);
        QCOMPARE(EdsCloseSession(camera), EDS_ERR_OK);
        QCOMPARE(EdsRelease(camera), 0u);
    }
};

KORVALITE_TEST_MAIN(TestCanonDownload)
#include "tst_canondownload.moc"
