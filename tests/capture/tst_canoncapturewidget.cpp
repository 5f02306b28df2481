// The still-camera widget over the driver's scripted test camera: the camera
// list, the live view pulled while it is on, shots and their pictures, the
// failures of each step, a camera going away, and where a picture is drawn.
#include "capture/canoncapture.h"
#include "capture/canoncapturewidget.h"
#include "tests/capture/testcamera.h"
#include "tests/support/logcapture.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include <QtTest/QSignalSpy>

namespace {

QImage picture(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A JPEG-decoded pixel near a pure colour.
bool near(QRgb pixel, QColor color)
{
    return qAbs(qRed(pixel) - color.red()) < 24 && qAbs(qGreen(pixel) - color.green()) < 24
        && qAbs(qBlue(pixel) - color.blue()) < 24;
}

QColor centre(QWidget &widget)
{
    const QImage shown = widget.grab().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

} // namespace

class TestCanonCaptureWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first camera is taken at construction without its live view;
    // configure starts it and the timer shows frames; a shot stops the
    // refresh, and the picture is on screen before the users hear of it.
    void liveViewAndShot()
    {
        TestStillCamera still;
        still.liveView([] { return picture(QSize(16, 8), Qt::green); });
        still.photograph([] { return picture(QSize(40, 30), Qt::blue); });
        CanonCaptureWidget widget;
        QVERIFY(widget.capture);
        QCOMPARE(widget.cameraList(), QStringList{QStringLiteral("Test Camera")});
        widget.resize(400, 400);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(!widget.isViewfinderRunning());
        QVERIFY(widget.image().isNull());

        LogCapture log;
        widget.configure(0);
        QVERIFY(log.contains(QStringLiteral("void CanonCaptureWidget::configure(int) setup of 0 returned true")));
        QVERIFY(widget.isViewfinderRunning());
        QCOMPARE(CanonCaptureWidget::ViewfinderIntervalMs, 100);
        QTRY_COMPARE_WITH_TIMEOUT(widget.image().size(), QSize(16, 8), 60000);
        QVERIFY(near(centre(widget).rgb(), Qt::green));
        QCOMPARE(widget.cameraProperty(kEdsPropID_AEMode).toUInt(), 3u);

        QSize shownWhenTold;
        QList<QImage> received;
        connect(&widget, &CanonCaptureWidget::imageDownloaded, this, [&](QImage image) {
            shownWhenTold = widget.image().size();
            received << image;
        });
        QVERIFY(widget.captureImage());
        QVERIFY(!widget.isViewfinderRunning());
        QVERIFY(still.waitForEvents());
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 60000);
        QCOMPARE(received.front().size(), QSize(40, 30));
        QCOMPARE(shownWhenTold, QSize(40, 30));
        QVERIFY(near(centre(widget).rgb(), Qt::blue));
        // No frame replaces the shot while the refresh is off.
        QTest::qWait(CanonCaptureWidget::ViewfinderIntervalMs * 2);
        QCOMPARE(widget.image().size(), QSize(40, 30));
        QVERIFY(log.contains(QStringLiteral("void CanonCaptureWidget::setImage(QImage) 40 30")));
        QCOMPARE(log.texts(QtWarningMsg), QStringList());
        TestArtifacts::saveScreen(QStringLiteral("canon-capture-widget-shot"));

        widget.stopViewfinder();
        QVERIFY(!widget.isViewfinderRunning());
    }

    // Each refused step: what is said and what the refresh does.
    void failures_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("failingCall");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("refreshing");
        QTest::newRow("no camera of that index")
            << "configure 1" << QString() << "Unable to start viewfinder" << false;
        QTest::newRow("shot refused") << "shot" << "EdsSendCommand" << "Error with takePicture" << false;
        QTest::newRow("live view will not stop")
            << "stop" << "EdsSetPropertyData" << "Unable to stopt viewfinder" << true;
        QTest::newRow("quiet stop") << "quiet stop" << "EdsSetPropertyData" << QString() << false;
    }
    void failures()
    {
        QFETCH(QString, step);
        QFETCH(QString, failingCall);
        QFETCH(QString, warning);
        QFETCH(bool, refreshing);
        TestStillCamera still;
        still.liveView([] { return picture(QSize(16, 8), Qt::green); });
        CanonCaptureWidget widget;
        // A start that fails leaves the refresh as it was: off here.
        if (step != QLatin1String("configure 1")) {
            widget.configure(0);
            QVERIFY(widget.isViewfinderRunning());
        }
        QVERIFY(still.waitForEvents());
        QCoreApplication::processEvents();
        if (!failingCall.isEmpty()) {
            std::lock_guard<std::mutex> lock(still.camera->mutex);
            still.camera->failures[failingCall.toStdString()] = 0x8D01;
        }
        LogCapture log;
        if (step == QLatin1String("configure 1")) {
            widget.configure(1);
            QVERIFY(log.contains(QStringLiteral("void CanonCaptureWidget::configure(int) setup of 1 returned false")));
        } else if (step == QLatin1String("shot")) {
            QVERIFY(!widget.captureImage());
        } else if (step == QLatin1String("stop")) {
            widget.stopViewfinder();
        } else {
            widget.stopViewfinderQuietly();
        }
        QCOMPARE(widget.isViewfinderRunning(), refreshing);
        if (!warning.isEmpty())
            QVERIFY2(log.contains(warning), qPrintable(log.texts().join(QLatin1Char('\n'))));
        else
            QVERIFY(!log.contains(QStringLiteral("Unable to stopt viewfinder")));
        if (refreshing) {
            // Frames are still fetched.
            QTRY_COMPARE_WITH_TIMEOUT(widget.image().size(), QSize(16, 8), 60000);
        }
    }

    // A capture error of the camera delivers a null picture: the last frame
    // stays and the users receive the null picture.
    void captureError()
    {
        TestStillCamera still;
        still.liveView([] { return picture(QSize(16, 8), Qt::green); });
        CanonCaptureWidget widget;
        widget.configure(0);
        QTRY_COMPARE_WITH_TIMEOUT(widget.image().size(), QSize(16, 8), 60000);
        widget.stopViewfinderQuietly();
        QSignalSpy received(&widget, &CanonCaptureWidget::imageDownloaded);
        LogCapture log;
        still.driver.stateEvent(still.camera, 0x305, 0);
        QVERIFY(still.waitForEvents());
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 60000);
        QVERIFY(received.front().front().value<QImage>().isNull());
        QVERIFY(log.contains(QStringLiteral("Problem while downloading image")));
        QCOMPARE(widget.image().size(), QSize(16, 8));
    }

    // Unplugging the camera: the users hear of the change while the refresh
    // still runs, then the widget stops it.
    void cameraLeaves()
    {
        TestStillCamera still;
        still.liveView([] { return picture(QSize(16, 8), Qt::green); });
        CanonCaptureWidget widget;
        widget.configure(0);
        QVERIFY(widget.isViewfinderRunning());
        QList<bool> refreshingWhenTold;
        connect(&widget, &CanonCaptureWidget::cameraListChanged, this,
                [&] { refreshingWhenTold << widget.isViewfinderRunning(); });
        still.driver.removeCamera(still.camera);
        QVERIFY(still.waitForEvents());
        QTRY_COMPARE_WITH_TIMEOUT(refreshingWhenTold.size(), 1, 60000);
        QCOMPARE(refreshingWhenTold.front(), true);
        QVERIFY(!widget.isViewfinderRunning());
        QCOMPARE(widget.cameraList(), QStringList());
        QVERIFY(!widget.captureImage());
    }

    // The picture scaled to fit, keeping its shape, centred; the bars show
    // the background.
    void drawing_data()
    {
        QTest::addColumn<QSize>("widgetSize");
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<QRect>("drawn");
        QTest::newRow("large picture") << QSize(400, 400) << QSize(4000, 3000) << QRect(0, 50, 400, 300);
        QTest::newRow("small frame") << QSize(400, 400) << QSize(100, 50) << QRect(0, 100, 400, 200);
        QTest::newRow("odd width") << QSize(401, 400) << QSize(100, 100) << QRect(0, 0, 400, 400);
    }
    void drawing()
    {
        QFETCH(QSize, widgetSize);
        QFETCH(QSize, imageSize);
        QFETCH(QRect, drawn);
        TestStillCamera still;
        CanonCaptureWidget widget;
        widget.resize(widgetSize);
        widget.setImage(picture(imageSize, Qt::red));
        const QImage shown = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), widgetSize);
        int red = 0;
        QRect found;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) == qRgb(255, 0, 0)) {
                    ++red;
                    found |= QRect(x, y, 1, 1);
                }
            }
        }
        QCOMPARE(found, drawn);
        QCOMPARE(red, drawn.width() * drawn.height());
    }
};

KORVALITE_TEST_MAIN(TestCanonCaptureWidget)
#include "tst_canoncapturewidget.moc"
