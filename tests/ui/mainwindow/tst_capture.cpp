// Tools > Spacial Scanner... from the main window: the scanner runs with the
// outputs blacked out, its picture becomes the projector output's background
// and, once saved, its background file. The projector is a second display of
// 160 x 100; the camera a live input that photographs the pattern window over
// a coloured scene (see tests/capture/scenecamera.h).
#include "capture/capturedialog.h"
#include "capture/displaywidget.h"
#include "core/probes.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "media/bitmap/bitmaptotexture.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"
#include "tests/capture/scene.h"
#include "tests/capture/scenecamera.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/mainwindow/mainwindow.h"

#include "ui_capturedialog.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtGui/QPixmap>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

const QRect ProjectorGeometry(1700, 900, 160, 100);

// One camera pixel a projector pixel: this test looks at what the window
// does with the picture, not at its quality.
CaptureScene::Geometry sceneGeometry()
{
    CaptureScene::Geometry g;
    g.margin = 16;
    g.cameraWidth = 160 + 2 * g.margin;
    g.cameraHeight = 100 + 2 * g.margin;
    return g;
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeDisplays> m_displays;
    std::unique_ptr<SceneCameraService> m_service;
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;

    OutputModel *outputs() const { return m_window->document()->outputModel(); }

    // Chooses Tools > Spacial Scanner... with the mouse.
    void chooseSpacialScanner()
    {
        QMenu *tools = nullptr;
        for (QAction *action : m_window->menuBar()->actions())
            if (action->menu() && action->menu()->actions().size() > 0
                && action->menu()->actions().first()->text() == QStringLiteral("&Spacial Scanner..."))
                tools = action->menu();
        QVERIFY(tools);
        QAction *scanner = tools->actions().first();
        QVERIFY(scanner->isEnabled());
        tools->popup(m_window->mapToGlobal(QPoint(40, 40)));
        QVERIFY(QTest::qWaitForWindowExposed(tools));
        QTest::mouseClick(tools, Qt::LeftButton, Qt::NoModifier, tools->actionGeometry(scanner).center());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        installMediaServices();
        m_displays.reset(new FakeDisplays);
        m_displays->add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        m_service.reset(new SceneCameraService(sceneGeometry()));
        CameraSourceServiceRegistry::instance()->addService(m_service.get());
        CameraSourceServiceRegistry::instance()->refreshSources();
        m_window.reset(new MainWindow);
        m_window->resize(1000, 700);
        showAndActivate(m_window.get());
    }

    void cleanupTestCase()
    {
        m_window.reset();
    }

    // At start the one output shows on the main screen, which has no
    // projector to scan with.
    void oneScreenHasNoProjector()
    {
        QCOMPARE(outputs()->rowCount(), 1);
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        chooseSpacialScanner();
        QTRY_COMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.at(0).title, QStringLiteral("Spacial Scanner"));
        QCOMPARE(responder.messages.at(0).text, QStringLiteral("You should have at least one output assigned to a projector."));
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(m_window->positionScene()->fadeLevel(), 1.0f);
    }

    // A run over the projector: the outputs are black and the fade 0 while
    // the scanner runs; the picture becomes the projector's background
    // (stretched), its file only once the picture is on disk; the master
    // fade comes back, and with it the outputs unless it was 0.
    void scanSetsTheBackground_data()
    {
        QTest::addColumn<double>("fade");
        QTest::addColumn<bool>("goodPath");
        QTest::newRow("fade 0.5, picture saved") << 0.5 << true;
        QTest::newRow("fade 0, picture not saved") << 0.0 << false;
    }

    void scanSetsTheBackground()
    {
        QFETCH(double, fade);
        QFETCH(bool, goodPath);
        if (m_displays->displays.size() == 1) {
            // A projector is plugged in: the output moves to it.
            m_displays->add(ProjectorGeometry, QStringLiteral("Beamer"));
            outputs()->deviceModel().updateOutputDevices();
        }
        int row = -1;
        for (int r = 0; r < outputs()->rowCount(); ++r) {
            const OutputScreen *screen = outputs()->output(r)->screen();
            if (screen && (screen->type() & OutputScreen::OtherDisplay))
                row = r;
        }
        QVERIFY(row >= 0);
        Output *projector = outputs()->output(row);
        projector->setBackground(QString());
        projector->setBackgroundPixmap(QPixmap());
        projector->setBackgroundPreserveRatio(true);
        m_window->fadeToBlack(fade);

        const QString path = goodPath ? m_dir.filePath(QStringLiteral("scene.png"))
                                      : m_dir.filePath(QStringLiteral("missing/scene.png"));
        DialogResponder responder;
        responder.queue(QStringList{path});

        bool ran = false;
        ModalWatch watch([&](QWidget *modal) {
            auto *dialog = qobject_cast<CaptureDialog *>(modal);
            if (!dialog)
                return;
            ran = true;
            // A run that does not finish must not leave the test waiting.
            QTimer::singleShot(10000, dialog, [dialog] { dialog->done(QDialog::Rejected); });
            QCOMPARE(m_window->positionScene()->fadeLevel(), 0.0f);
            for (GraphicsView *view : m_window->outputViews())
                QVERIFY(view->blackout());
            QCOMPARE(dialog->outputIndex(), row);
            QTest::mouseClick(dialog->form()->m_captureButton, Qt::LeftButton);
            std::shared_ptr<SceneCamera> camera = m_service->camera();
            QVERIFY(camera);
            for (int i = 0; i < dialog->patternCount() && dialog->form()->m_captureButton->isChecked(); ++i) {
                if (i == 3 && goodPath)
                    TestArtifacts::saveScreen(QStringLiteral("mainwindow-spacial-scanner"));
                camera->shoot(dialog->displayWidget()->image);
                dialog->captureCapture();
            }
        });
        chooseSpacialScanner();
        QTRY_VERIFY(ran);
        QTRY_COMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests.at(0).caption, QStringLiteral("Save Captured Image"));
        QCOMPARE(responder.fileRequests.at(0).filter, QStringLiteral("Images (*.png *.jpg)"));
        QCOMPARE(responder.unexpected, 0);

        QVERIFY(!projector->backgroundPixmap().isNull());
        QVERIFY(!projector->backgroundPreserveRatio());
        if (goodPath) {
            QCOMPARE(QImage(path).size(), QSize(160, 100));
            QCOMPARE(projector->backgroundFileName(), path);
            QCOMPARE(QSettings().value(QStringLiteral("filedialog/lastdir")).toString(), m_dir.path());
        } else {
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY(projector->backgroundFileName().isEmpty());
        }
        QCOMPARE(m_window->positionScene()->fadeLevel(), float(fade));
        for (GraphicsView *view : m_window->outputViews())
            QCOMPARE(view->blackout(), fade <= 0.0);
        // The scanner's working folder went with it.
        QTRY_VERIFY(QDir(dataLocation()).entryList({QStringLiteral("capture_*")}, QDir::Dirs).isEmpty());
    }
};

KORVALITE_TEST_MAIN(TestCapture)
#include "tst_capture.moc"
