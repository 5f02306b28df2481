// Downloads from a still camera's card: libgphoto2's folder driver over a
// temporary card stands in for the camera.
#include "capture/canoncapture.h"
#include "capture/canoncaptureprivate.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

namespace {

// The child of parent named name (a new reference), or null.
EdsBaseRef child(EdsBaseRef parent, const QByteArray &name)
{
    // Stays 0 for a parent without children, so the loop is skipped and the result is null.
    EdsUInt32 n = 0;
    if (EdsGetChildCount(parent, &n) != EDS_ERR_OK)
        return nullptr;
    for (EdsUInt32 i = 0; i < n; ++i) {
        EdsBaseRef item = nullptr;
        EdsDirectoryItemInfo info;
        // The && order matters: info is filled only once the item was fetched, and szFileName is
        // read only once info was filled. The match is exact, case included. A matching item is
        // returned without a release, so its reference passes to the caller.
        if (EdsGetChildAtIndex(parent, EdsInt32(i), &item) == EDS_ERR_OK
            && EdsGetDirectoryItemInfo(item, &info) == EDS_ERR_OK && name == info.szFileName)
            return item;
        // Items that don't match are given back on each round; otherwise they would still count in
        // the liveObjects check of cleanupTestCase.
        EdsRelease(item);
    }
    return nullptr;
}

} // namespace

// Drives the download code at two levels: download() hands a file reference straight to
// CanonCapturePrivate, while lastImageAndShot() goes through CanonCapture and lets it find the
// file. Both check the returned image, the log and what is left on disk.
class TestCanonDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(EdsInitializeSDK(), EDS_ERR_OK); }
    // Runs after all rows and tests, so a reference leaked by any of them shows up here as a
    // nonzero count.
    void cleanupTestCase()
    {
        QCOMPARE(EdsTerminateSDK(), EDS_ERR_OK);
        QCOMPARE(CameraSdk::liveObjects(), 0);
    }

    // An invalid size stands for a null image. Each entry of lines is a fragment that must occur
    // somewhere in the joined log, in no particular order.
    void download_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("picture kept") << "jpeg" << false << QSize(8, 6)
                                      << QStringList{"Image size: 8 6", "bytes downloaded", "Download took"};
        QTest::newRow("picture deleted") << "jpeg" << true << QSize(8, 6) << QStringList{"Image deleted", "Download took"};
        // Nothing can be decoded, yet remove still applies: download() expects the empty file to
        // be gone from the card.
        QTest::newRow("empty file") << "empty" << true << QSize()
                                    << QStringList{"Download returned empty data", "Download took"};
        // The bytes arrive but don't decode, which gives a null image of size 0 0 rather than a
        // failed download.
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
            // The "empty" and "gone" rows write nothing and leave a file of zero bytes. Leaving
            // this block closes the file, so the text is on disk before the driver reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (content == QLatin1String("text"))
                file.write("hello, not a picture");
        }
        // Must come before EdsGetCameraList, which is where the folder turns up as a camera.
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
        // Deleted only after its reference was taken, so the lookup succeeds and the download
        // itself is what fails.
        if (content == QLatin1String("gone"))
            QVERIFY(QFile::remove(path));

        CanonCapturePrivate d(nullptr);
        LogCapture log;
        const QImage image = d.downloadImage(file, remove);
        // QSize() is -1 by -1, while a null QImage reports 0 by 0, hence the substitution.
        QCOMPARE(image.size(), size.isValid() ? size : QSize(0, 0));
        QCOMPARE(image.isNull(), !size.isValid());
        const QString text = log.texts().join(QLatin1Char('\n'));
        for (const QString &line : lines)
            QVERIFY2(text.contains(line), qPrintable(text));
        if (content == QLatin1String("gone"))
            QVERIFY(!text.contains(QLatin1String("Download took")));
        // The "gone" row is left out because the test itself deleted the file: with remove false,
        // the check would expect it to exist.
        if (content != QLatin1String("gone"))
            QCOMPARE(QFile::exists(path), !remove);
        if (!remove)
            QVERIFY(!text.contains(QLatin1String("Image deleted")));

        // Released from the file up to the volume, before the session closes. The camera goes
        // last, and the 0 from its release shows that no other reference to it remains.
        for (EdsBaseRef ref : {file, folder, dcim, volume})
            EdsRelease(ref);
        QCOMPARE(EdsCloseSession(camera), EDS_ERR_OK);
        QCOMPARE(EdsRelease(camera), 0u);
    }

    // The newest picture is the last file, as the driver lists them, of the
    // last folder in DCIM: downloaded and deleted, the others left. The
    // folder driver takes no pictures: the shot is refused with a warning.
    void lastImageAndShot()
    {
        QTemporaryDir card;
        QVERIFY(card.isValid());
        QDir root(card.path());
        QVERIFY(root.mkpath(QStringLiteral("DCIM/100OLD")));
        QVERIFY(root.mkpath(QStringLiteral("DCIM/101NEW")));
        QVERIFY(root.mkpath(QStringLiteral("MISC")));
        // The width encodes the file number as 2 + 2 * number: 4, 6 and 8 for IMG_0001 to
        // IMG_0003. The returned image can thus be matched to the name in the log.
        int width = 4;
        for (const char *path : {"DCIM/100OLD/IMG_0001.JPG", "DCIM/101NEW/IMG_0002.JPG", "DCIM/101NEW/IMG_0003.JPG"}) {
            QImage picture(width, 3, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            QVERIFY(picture.save(root.filePath(QLatin1String(path)), "JPG"));
            width += 2;
        }
        CameraSdk::addSearchFolder(card.path().toUtf8().constData());
        {
            // Lives in its own block so that it is destroyed before the search folder is reset
            // below.
            CanonCapture capture;
            QVERIFY(capture.setup(0));
            LogCapture log;
            const QImage image = capture.lastImage(true);
            QVERIFY(!image.isNull());
            const QString text = log.texts().join(QLatin1Char('\n'));
            // Only warnings containing "returned", the wording used for failed SDK calls, fail the
            // test.
            QVERIFY2(log.texts(QtWarningMsg).filter(QStringLiteral("returned")).isEmpty(), qPrintable(text));
            // The driver's order: the folder and file it lists last.
            const QRegularExpressionMatch folder = QRegularExpression(QStringLiteral("Last Folder is (\\S+)")).match(text);
            const QRegularExpressionMatch file = QRegularExpression(QStringLiteral("Latest image is (\\S+)")).match(text);
            QVERIFY2(folder.hasMatch() && file.hasMatch(), qPrintable(text));
            // Accepts 100OLD as well as 101NEW, since the listing order is the driver's, but not
            // MISC.
            QVERIFY(folder.captured(1).startsWith(QLatin1String("10")));
            // For IMG_0003.JPG, mid(4, 4) is "0003", so the width must be 2 + 2 * 3 = 8.
            QCOMPARE(image.width(), 2 + 2 * file.captured(1).mid(4, 4).toInt());
            QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("DCIM/%1/%2").arg(folder.captured(1), file.captured(1)))));
            // Summed over both folders because either may have lost the picture: 3 saved less 1
            // deleted leaves 2.
            QCOMPARE(QDir(root.filePath(QStringLiteral("DCIM/100OLD"))).entryList(QDir::Files).size()
                         + QDir(root.filePath(QStringLiteral("DCIM/101NEW"))).entryList(QDir::Files).size(),
                     2);
            QVERIFY(log.contains(QStringLiteral("Image deleted")));

            // Drops the download's messages so that the next check sees only those of the shot.
            log.clear();
            QVERIFY(!capture.takePicture());
            QVERIFY2(log.contains(QStringLiteral("TakePicture returned \"(0x7) EDS_ERR_NOT_SUPPORTED\"")),
                     qPrintable(log.texts().join(QLatin1Char('\n'))));
        }
        CameraSdk::addSearchFolder("");
    }
};

KORVALITE_TEST_MAIN(TestCanonDownload)
#include "tst_canondownload.moc"
