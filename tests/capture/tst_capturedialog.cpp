// The scanner dialog as the user runs it. The projector is a second display
// of 160 x 100 (a fixed display list in place of the machine's); the camera
// is a live input of the project (a test camera service) that photographs
// the pattern window's picture over a coloured scene, three camera pixels to
// a projector pixel. A live run's shots wait seconds for the camera to
// settle; the test takes each shot at once by calling the step slot right
// after the camera delivered its frame. A still camera (the driver's
// scripted camera) photographs the same way; its pictures arrive from the
// driver's event thread.
#include "capture/canoncapturewidget.h"
#include "capture/capturedialog.h"
#include "capture/capturewidget.h"
#include "capture/displaywidget.h"
#include "capture/structuredlight.h"
#include "core/probes.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"
#include "tests/capture/scene.h"
#include "tests/capture/scenecamera.h"
#include "tests/capture/testcamera.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include "ui_capturedialog.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QThreadPool>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <memory>
#include <stdexcept>

namespace {

const QRect ProjectorGeometry(1700, 900, 160, 100);

CaptureScene::Geometry sceneGeometry()
{
    CaptureScene::Geometry g;
    g.projectorWidth = 160;
    g.projectorHeight = 100;
    // Whole JPEG blocks of margin: the dull grey around the light does not
    // bleed into the scene's edges.
    g.margin = 16;
    g.cameraWidth = 3 * 160 + 2 * g.margin;
    g.cameraHeight = 3 * 100 + 2 * g.margin;
    return g;
}

// A decoder whose decode fails the way a library call inside it can.
class FailingDecoder : public StructuredLight
{
public:
    QImage decode() const override { throw std::runtime_error("decoder out of memory"); }
    QImage loadImage(int) const override { return QImage(); }
};

class FailingDecodeDialog : public CaptureDialog
{
public:
    using CaptureDialog::CaptureDialog;

protected:
    StructuredLight *createDecoder(const QString &) const override { return new FailingDecoder; }
};

} // namespace

class TestCaptureDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeDisplays> m_displays;
    std::unique_ptr<SceneCameraService> m_service;
    std::unique_ptr<Document> m_document;
    CaptureScene::Geometry m_scene = sceneGeometry();

    OutputModel *outputs() const { return m_document->outputModel(); }

    // The folders of the data folder (the capture folders).
    static QStringList dataFolders()
    {
        return QDir(dataLocation()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // One shot of a live run: the camera sees the pattern window, then the
    // step timer "fires".
    void step(CaptureDialog &dialog)
    {
        std::shared_ptr<SceneCamera> camera = m_service->camera();
        QVERIFY(camera);
        QVERIFY(dialog.displayWidget());
        camera->shoot(dialog.displayWidget()->image);
        dialog.captureCapture();
    }

    static void clickCapture(CaptureDialog &dialog)
    {
        QTest::mouseClick(dialog.form()->m_captureButton, Qt::LeftButton);
    }

    // Idle: combos usable, the button "Capture", unchecked and enabled, the
    // pattern window white, no step pending.
    static void verifyIdle(CaptureDialog &dialog)
    {
        Ui::Capture *form = dialog.form();
        QVERIFY(form->m_deviceCombo->isEnabled());
        QVERIFY(form->m_displayCombo->isEnabled());
        QVERIFY(form->m_latencyCombo->isEnabled());
        QCOMPARE(form->m_captureButton->text(), QStringLiteral("Capture"));
        QVERIFY(!form->m_captureButton->isChecked());
        QVERIFY(form->m_captureButton->isEnabled());
        QVERIFY(!dialog.stepTimer()->isActive());
        QVERIFY(!form->m_captureWidget->isFrameOutputOn());
        if (dialog.displayWidget()) {
            QVERIFY(dialog.displayWidget()->image.isNull());
            QCOMPARE(dialog.displayWidget()->color, QColor(Qt::white));
        }
        QVERIFY(!dialog.isVisible() || dialog.result() == 0);
    }

    // Share of projector pixels showing the scene's colour there.
    double sceneMatch(const QImage &image) const
    {
        int good = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb got = image.pixel(x, y);
                const QRgb want = CaptureScene::sceneColour(x, y, m_scene);
                if (qAbs(qRed(got) - qRed(want)) <= 24 && qAbs(qGreen(got) - qGreen(want)) <= 24
                    && qAbs(qBlue(got) - qBlue(want)) <= 24)
                    ++good;
            }
        }
        return double(good) / double(image.width() * image.height());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_displays.reset(new FakeDisplays);
        m_displays->add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        m_displays->add(ProjectorGeometry, QStringLiteral("Beamer"));
        m_service.reset(new SceneCameraService(m_scene));
        CameraSourceServiceRegistry::instance()->addService(m_service.get());
        CameraSourceServiceRegistry::instance()->refreshSources();
    }

    void init()
    {
        QDir(dataLocation()).removeRecursively();
        QVERIFY(QDir().mkpath(dataLocation()));
        m_document.reset(new Document);
        outputs()->deviceModel().updateOutputDevices();
        // Row 0 on the main display, which shows the dialog; row 1 on the
        // projector.
        outputs()->insertOutput(0, new Output(QStringLiteral("Desk")));
        outputs()->insertOutput(1, new Output(QStringLiteral("Projector")));
        OutputDeviceModel &devices = outputs()->deviceModel();
        OutputScreen *main = devices.findFreeScreenOfType(OutputScreen::MainDisplay);
        OutputScreen *beamer = devices.findFreeScreenOfType(OutputScreen::OtherDisplay);
        QVERIFY(main && beamer);
        outputs()->setOutputScreen(0, main->type(), main->screenName(), main->geometry());
        outputs()->setOutputScreen(1, beamer->type(), beamer->screenName(), beamer->geometry());
    }

    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone();
        m_document.reset();
    }

    // The live camera widget: no frame before the camera delivered one;
    // while frame output is on every frame replaces the kept one, which
    // survives the end of frame output and of the camera.
    void liveCameraKeepsTheNewestFrame()
    {
        CaptureWidget widget;
        QCOMPARE(widget.deviceUrl(), QString::fromLatin1(SceneCameraService::Url));
        std::shared_ptr<SceneCamera> camera = m_service->camera();
        QVERIFY(camera);
        QCOMPARE(camera->userCount(), 1);
        QVERIFY(widget.image().isNull());
        // The camera already open stays open.
        widget.setDevice(QString::fromLatin1(SceneCameraService::Url));
        QCOMPARE(camera->userCount(), 1);
        QVERIFY(camera->isStarted());

        widget.startFrameOutput();
        widget.startFrameOutput();
        QVERIFY(widget.isFrameOutputOn());
        const QImage white = StructuredLight::pattern(0, 160, 100);
        const QImage black = StructuredLight::pattern(1, 160, 100);
        camera->shoot(white);
        QCOMPARE(widget.image(), CaptureScene::photograph(white, m_scene).convertToFormat(QImage::Format_RGB32));
        camera->shoot(black);
        const QImage last = CaptureScene::photograph(black, m_scene).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(widget.image(), last);
        widget.stopFrameOutput();
        QVERIFY(!widget.isFrameOutputOn());
        QCOMPARE(widget.image(), last);

        widget.stop();
        QVERIFY(widget.deviceUrl().isEmpty());
        QCOMPARE(camera->userCount(), 0);
        QCOMPARE(widget.image(), last);
        // Frames of a camera let go reach nobody.
        camera->shoot(white);
        QCOMPARE(widget.image(), last);
    }

    // A whole live run: 44 photographs and the run's size in the capture
    // folder, the scene decoded as the projector sees it, the dialog closed
    // as accepted; closing removes the capture folder and nothing above it.
    void liveRunCapturesTheScene()
    {
        QStringList folders;
        {
            CaptureDialog dialog(outputs(), nullptr);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            Ui::Capture *form = dialog.form();
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Spacial Scanner"));
            QCOMPARE(form->m_deviceCombo->currentText(), QStringLiteral("Scene Camera"));
            QCOMPARE(form->m_captureWidget->deviceUrl(), QString::fromLatin1(SceneCameraService::Url));
            QCOMPARE(form->stackedWidget->currentIndex(), 0);
            // Only the projector's output can show patterns.
            QCOMPARE(form->m_displayCombo->count(), 1);
            QCOMPARE(form->m_displayCombo->currentText(), QStringLiteral("Projector"));
            QCOMPARE(dialog.outputIndex(), 1);
            QCOMPARE(form->m_latencyCombo->currentText(), QStringLiteral("3 s."));
            QCOMPARE(form->m_latencyCombo->currentData().toInt(), 3000);
            QVERIFY(dialog.displayWidget());
            QTRY_COMPARE(dialog.displayWidget()->geometry(), ProjectorGeometry);
            QVERIFY(dialog.displayWidget()->isVisible());
            folders = dataFolders();
            QCOMPARE(folders.size(), 1);
            QVERIFY(folders.first().startsWith(QStringLiteral("capture_")));
            QVERIFY(dialog.capturePath().endsWith(QLatin1Char('/')));

            clickCapture(dialog);
            QCOMPARE(dialog.patternCount(), 44);
            QCOMPARE(form->m_captureButton->text(), QStringLiteral("Stop Capture"));
            QVERIFY(!form->m_deviceCombo->isEnabled());
            QVERIFY(!form->m_displayCombo->isEnabled());
            QVERIFY(!form->m_latencyCombo->isEnabled());
            QVERIFY(dialog.stepTimer()->isActive());
            QCOMPARE(dialog.stepTimer()->interval(), 3500);
            QCOMPARE(dialog.displayWidget()->image, StructuredLight::pattern(0, 160, 100));
            QVERIFY(form->m_captureWidget->isFrameOutputOn());

            QSignalSpy accepted(&dialog, &QDialog::accepted);
            for (int i = 0; i < 44 && form->m_captureButton->isChecked(); ++i) {
                if (i == 5) {
                    QCOMPARE(dialog.stepTimer()->interval(), 3000);
                    TestArtifacts::saveScreen(QStringLiteral("capture-dialog-live-run"));
                }
                step(dialog);
            }
            QCOMPARE(dialog.captureCount(), 44);
            // Decoding: Cancel does not close the dialog meanwhile.
            QVERIFY(!form->m_captureButton->isEnabled());
            if (dialog.isDecoding()) {
                QTest::mouseClick(form->m_cancelButton, Qt::LeftButton);
                QVERIFY(dialog.isVisible());
            }
            QVERIFY(accepted.wait(5000) || accepted.count() == 1);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));

            QStringList expected;
            for (int i = 0; i < 44; ++i)
                expected << QStringLiteral("capture%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            expected << QStringLiteral("infos.ini");
            QCOMPARE(QDir(dialog.capturePath()).entryList(QDir::Files, QDir::Name), expected);
            QSettings infos(dialog.capturePath() + QStringLiteral("infos.ini"), QSettings::IniFormat);
            QCOMPARE(infos.value(QStringLiteral("width")).toInt(), 160);
            QCOMPARE(infos.value(QStringLiteral("height")).toInt(), 100);
            QCOMPARE(QImage(dialog.capturePath() + QStringLiteral("capture005.jpg")).size(),
                QSize(m_scene.cameraWidth, m_scene.cameraHeight));

            const QImage decoded = dialog.projectorImage();
            QCOMPARE(decoded.size(), QSize(160, 100));
            const double match = sceneMatch(decoded);
            QVERIFY2(match >= 0.99, qPrintable(QString::number(match)));
            QCOMPARE(dialog.outputIndex(), 1);
            QVERIFY(!dialog.displayWidget());
        }
        // The capture folder is gone, the data folder it sat in is not.
        QVERIFY(QDir(dataLocation()).exists());
        QVERIFY(dataFolders().isEmpty());
    }

    // A still-camera run: the camera is listed first and chosen, each shot
    // photographs the pattern window over the scene and reaches the dialog
    // as a download; 44 photographs decode to the scene. The test takes each
    // shot at once instead of waiting for the step timer.
    void stillRunCapturesTheScene()
    {
        const CaptureScene::Geometry &scene = m_scene;
        TestStillCamera still;
        {
            CaptureDialog dialog(outputs(), nullptr);
            still.photograph([&] {
                return dialog.displayWidget() ? CaptureScene::photograph(dialog.displayWidget()->image, scene)
                                              : QImage();
            });
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            Ui::Capture *form = dialog.form();
            QCOMPARE(form->m_deviceCombo->itemText(0), QStringLiteral("Test Camera"));
            QCOMPARE(form->m_deviceCombo->itemData(0).toInt(), 0);
            form->m_deviceCombo->setCurrentIndex(0);
            QCOMPARE(form->stackedWidget->currentIndex(), 1);
            QVERIFY(form->m_canonCaptureWidget->capture);
            QTRY_VERIFY(dialog.displayWidget() && dialog.displayWidget()->geometry() == ProjectorGeometry);

            clickCapture(dialog);
            QCOMPARE(dialog.patternCount(), 44);
            QVERIFY(dialog.stepTimer()->isActive());
            QCOMPARE(dialog.stepTimer()->interval(), 500);
            QSignalSpy accepted(&dialog, &QDialog::accepted);
            for (int i = 0; i < 44 && form->m_captureButton->isChecked(); ++i) {
                QCOMPARE(dialog.captureCount(), i);
                dialog.stepTimer()->stop();
                dialog.captureCapture();
                QVERIFY(still.waitForEvents());
                QTRY_COMPARE_WITH_TIMEOUT(dialog.captureCount(), i + 1, 60000);
                if (i == 5)
                    TestArtifacts::saveScreen(QStringLiteral("capture-dialog-still-run"));
            }
            QCOMPARE(dialog.captureCount(), 44);
            QVERIFY(accepted.wait(5000) || accepted.count() == 1);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));

            QStringList expected;
            for (int i = 0; i < 44; ++i)
                expected << QStringLiteral("capture%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            expected << QStringLiteral("infos.ini");
            QCOMPARE(QDir(dialog.capturePath()).entryList(QDir::Files, QDir::Name), expected);
            QCOMPARE(QImage(dialog.capturePath() + QStringLiteral("capture005.jpg")).size(),
                QSize(m_scene.cameraWidth, m_scene.cameraHeight));
            const QImage decoded = dialog.projectorImage();
            QCOMPARE(decoded.size(), QSize(160, 100));
            // The camera's JPEG is compressed again when the dialog stores
            // it: along the light's last column and row the grey around it
            // bleeds into the colour (not the position), about 1.5 %.
            const double match = sceneMatch(decoded);
            QVERIFY2(match >= 0.98, qPrintable(QString::number(match)));
            QCOMPARE(dialog.outputIndex(), 1);
        }
        QVERIFY(QDir(dataLocation()).exists());
        QVERIFY(dataFolders().isEmpty());
        // Each photograph was one shot of the camera.
        std::lock_guard<std::mutex> lock(still.camera->mutex);
        QCOMPARE(still.camera->commands.size(), std::size_t(44));
    }

    // Without an output on a display of its own there is no pattern window:
    // Capture explains why and the dialog stays idle.
    void noProjectorNoCapture()
    {
        outputs()->removeOutputAt(1);
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        CaptureDialog dialog(outputs(), nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.form()->m_displayCombo->count(), 0);
        QVERIFY(!dialog.displayWidget());
        QCOMPARE(dialog.outputIndex(), 0);
        clickCapture(dialog);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.at(0).title, QStringLiteral("Spacial Scanner"));
        QCOMPARE(responder.messages.at(0).text, QStringLiteral("Could not capture without an external display configured"));
        QCOMPARE(responder.unexpected, 0);
        verifyIdle(dialog);
        QCOMPARE(dialog.patternCount(), 0);
        QVERIFY(QDir(dialog.capturePath()).entryList(QDir::Files).isEmpty());
    }

    // Runs that end early end there and come back to Idle, with the
    // photographs taken so far in the folder.
    void failedRunsEndAtOnce_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("captured");
        QTest::addColumn<QString>("message");
        QTest::newRow("no frame from the camera") << "no frame" << 0 << "Captured image is null";
        QTest::newRow("a photograph cannot be written") << "write fails" << 1 << "Unable to write captured image:";
        QTest::newRow("stop clicked") << "stop" << 2 << "Capture ended with 2 captured images";
    }

    void failedRunsEndAtOnce()
    {
        QFETCH(QString, failure);
        QFETCH(int, captured);
        QFETCH(QString, message);
        LogCapture log;
        CaptureDialog dialog(outputs(), nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        clickCapture(dialog);
        QVERIFY(dialog.form()->m_captureButton->isChecked());
        if (failure == QLatin1String("no frame")) {
            // The camera delivered nothing since the dialog opened.
            dialog.captureCapture();
        } else if (failure == QLatin1String("write fails")) {
            QVERIFY(QDir(dialog.capturePath()).removeRecursively());
            step(dialog);
            QThreadPool::globalInstance()->waitForDone();
            QCOMPARE(dialog.captureCount(), 1);
            step(dialog);
        } else {
            step(dialog);
            step(dialog);
            QTest::mouseClick(dialog.form()->m_captureButton, Qt::LeftButton);
            // Looks idle at once; the pending step ends the run.
            QCOMPARE(dialog.form()->m_captureButton->text(), QStringLiteral("Capture"));
            QVERIFY(dialog.stepTimer()->isActive());
            dialog.captureCapture();
        }
        QVERIFY2(log.contains(message), qPrintable(log.texts().join(QLatin1Char('\n'))));
        QCOMPARE(dialog.captureCount(), captured);
        verifyIdle(dialog);
        QVERIFY(!dialog.isDecoding());
        QCOMPARE(dialog.result(), 0);
        // Nothing more happens: the run is over.
        QTest::qWait(20);
        QCOMPARE(dialog.captureCount(), captured);
        QThreadPool::globalInstance()->waitForDone();
        if (failure == QLatin1String("stop")) {
            QCOMPARE(QDir(dialog.capturePath()).entryList(QDir::Files, QDir::Name),
                QStringList({"capture000.jpg", "capture001.jpg", "infos.ini"}));
        }
    }

    // A decode that fails inside brings the dialog back to Idle without a
    // result; it stays open for another run.
    void failedDecodeReturnsToIdle()
    {
        LogCapture log;
        FailingDecodeDialog dialog(outputs(), nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy finished(&dialog, &QDialog::finished);
        clickCapture(dialog);
        for (int i = 0; i < 44 && dialog.form()->m_captureButton->isChecked(); ++i)
            step(dialog);
        QCOMPARE(dialog.captureCount(), 44);
        QTRY_VERIFY(!dialog.isDecoding() && dialog.form()->m_captureButton->isEnabled());
        QVERIFY(log.contains(QStringLiteral("decoder out of memory")));
        verifyIdle(dialog);
        QVERIFY(dialog.projectorImage().isNull());
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog.displayWidget());
    }
};

KORVALITE_TEST_MAIN(TestCaptureDialog)
#include "tst_capturedialog.moc"
