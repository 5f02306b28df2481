// The master fade and the output display switches: what the fade stores and
// tells, the blackout of the output views, the dimmed picture, and the
// cursor, test pattern and overlay switches from the menu and the master tab.
#include "control/controllers/mastercontroller.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "media/bitmap/bitmaptotexture.h"
#include "surfaces/quad.h"
#include "document/outputmodel.h"
#include "outputs/output.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/viewpicture.h"
#include "tests/support/windowhelpers.h"
#include "ui/control/qmappablecheckbox.h"
#include "ui/control/slider.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/masterwidget.h"

#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QMessageBox>

#include <limits>

namespace {

QAction *actionWithText(const MainWindow &window, const QString &text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

MasterWidget *masterTab(const MainWindow &window)
{
    return window.findChild<MasterWidget *>();
}

} // namespace

class TestMaster : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // What the application object installs at start: frames become textures.
        installMediaServices();
    }

    void init()
    {
        QSettings().clear();
    }

    void fadeStoresClampedEmitsAsReceived_data()
    {
        QTest::addColumn<double>("fade");
        QTest::addColumn<float>("stored");
        QTest::addColumn<bool>("blackout");
        QTest::newRow("above one") << 1.5 << 1.0f << false;
        QTest::newRow("half") << 0.5 << 0.5f << false;
        QTest::newRow("zero") << 0.0 << 0.0f << true;
        QTest::newRow("below zero") << -0.25 << 0.0f << true;
        QTest::newRow("just above zero") << 0.01 << 0.01f << false;
    }

    void fadeStoresClampedEmitsAsReceived()
    {
        QFETCH(double, fade);
        QFETCH(float, stored);
        QFETCH(bool, blackout);
        MainWindow window;
        QCOMPARE(window.outputViews().size(), size_t(1));
        QSignalSpy told(&window, &MainWindow::fadeToBlackValueChanged);
        window.fadeToBlack(fade);
        QCOMPARE(window.positionScene()->fadeLevel(), stored);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.at(0).at(0).toDouble(), fade);
        QCOMPARE(window.previewView()->warningText(), blackout ? QStringLiteral("BLACKOUT") : QString());
        for (GraphicsView *view : window.outputViews())
            QCOMPARE(view->blackout(), blackout);
    }

    // A small fade after a blackout ends it in the preview and the outputs.
    void smallFadeEndsTheBlackout()
    {
        MainWindow window;
        window.fadeToBlack(0.0);
        QVERIFY(window.outputViews().front()->blackout());
        window.fadeToBlack(0.01);
        QVERIFY(window.previewView()->warningText().isEmpty());
        QVERIFY(!window.outputViews().front()->blackout());
        QCOMPARE(window.positionScene()->fadeLevel(), 0.01f);
    }

    // A control that sends no number leaves the fade and the blackout alone.
    void notANumberKeepsTheFade()
    {
        MainWindow window;
        window.fadeToBlack(0.0);
        QSignalSpy told(&window, &MainWindow::fadeToBlackValueChanged);
        window.fadeToBlack(std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(window.positionScene()->fadeLevel(), 0.0f);
        QVERIFY(window.outputViews().front()->blackout());
        QCOMPARE(told.size(), 0);
    }

    // The master tab's slider sets the fade;
    // the window's fade moves the slider and the controller's node back.
    void sliderSetsTheFade()
    {
        MainWindow window;
        window.resize(1280, 800);
        showAndActivate(&window);
        MasterWidget *master = masterTab(window);
        QVERIFY(master);
        auto *tabs = window.findChild<TabWidget *>(QStringLiteral("leftWidget"));
        tabs->setCurrentIndex(tabs->count() - 1);
        QTRY_VERIFY(master->fadeToBlackSlider->isVisible());
        QSignalSpy told(&window, &MainWindow::fadeToBlackValueChanged);
        master->fadeToBlackSlider->setValue(0.25);
        QCOMPARE(window.positionScene()->fadeLevel(), 0.25f);
        master->fadeToBlackSlider->setValue(0.0);
        QCOMPARE(window.positionScene()->fadeLevel(), 0.0f);
        QCOMPARE(window.previewView()->warningText(), QStringLiteral("BLACKOUT"));
        QVERIFY(window.outputViews().front()->blackout());
        master->fadeToBlackSlider->setValue(1.0);
        QCOMPARE(window.positionScene()->fadeLevel(), 1.0f);
        QVERIFY(!window.outputViews().front()->blackout());
        QCOMPARE(told.size(), 3);
        TestArtifacts::saveScreen(QStringLiteral("master-fade-slider"));

        window.fadeToBlack(0.5);
        QCOMPARE(master->fadeToBlackSlider->value(), 500);
        QCOMPARE(master->controlValue(MasterPanel::Control::FadeToBlack), 0.5);
    }

    // A quarter fade draws the preview's picture at a quarter of its
    // brightness; back at full it is as bright as before.
    void quarterFadeDimsThePreview()
    {
        MainWindow window;
        Document *document = window.document();
        auto *quad = new Quad(QStringLiteral("Card"));
        quad->setPositions(rectangle(-1.0, -0.8, 1.0, 0.8));
        quad->setUvs(rectangle(0.0, 0.0, 1.0, 1.0));
        quad->setVisualId(document->getDefaultVisualId());
        insertSurface(*document, quad, QStringLiteral("Card"));
        window.resize(1280, 800);
        showAndActivate(&window);
        GraphicsView *preview = window.previewView();
        GraphicsScene *scene = window.positionScene();
        const QPoint centre = preview->mapFromScene(scene->mapFromNormalized(QPointF(0.0, 0.0)));
        // The brightest pixel of the card's middle, once the card is drawn.
        auto brightest = [&](const QImage &picture) {
            QPoint best = centre;
            for (int dy = -30; dy <= 30; dy += 2)
                for (int dx = -30; dx <= 30; dx += 2) {
                    const QPoint p = centre + QPoint(dx, dy);
                    if (qGray(picture.pixel(p)) > qGray(picture.pixel(best)))
                        best = p;
                }
            return best;
        };
        QPoint probe;
        // Frames come from the render tick: on a loaded machine with a
        // software renderer seconds can pass between them, so the limits
        // below are far above what a frame takes.
        QTRY_VERIFY_WITH_TIMEOUT(qGray(shownPicture(preview).pixel(probe = brightest(shownPicture(preview)))) > 90,
                                 30000);
        const QRgb full = shownPicture(preview).pixel(probe);

        window.fadeToBlack(0.25);
        auto near = [](int value, int expected) { return std::abs(value - expected) <= 4; };
        auto quarter = [&] {
            const QRgb c = shownPicture(preview).pixel(probe);
            return near(qRed(c), qRed(full) / 4) && near(qGreen(c), qGreen(full) / 4) && near(qBlue(c), qBlue(full) / 4);
        };
        QTRY_VERIFY_WITH_TIMEOUT(quarter(), 30000);
        TestArtifacts::saveScreen(QStringLiteral("master-quarter-fade"));

        window.fadeToBlack(1.0);
        QTRY_COMPARE_WITH_TIMEOUT(shownPicture(preview).pixel(probe), full, 30000);
    }

    // The Output menu's switches and the master tab's boxes go through the
    // same commands and follow each other.
    void outputSwitchesFollowEachOther()
    {
        MainWindow window;
        window.resize(1280, 800);
        showAndActivate(&window);
        MasterWidget *master = masterTab(window);
        // The master tab is the last page of the left panel.
        auto *tabs = window.findChild<TabWidget *>(QStringLiteral("leftWidget"));
        tabs->setCurrentIndex(tabs->count() - 1);
        QTRY_VERIFY(master->isVisible());
        QAction *testCard = actionWithText(window, QStringLiteral("Show Testcard"));
        QAction *cursor = actionWithText(window, QStringLiteral("&Cursor"));
        QAction *info = actionWithText(window, QStringLiteral("Show Info"));
        QVERIFY(testCard && cursor && info);
        QVERIFY(testCard->isEnabled() && cursor->isEnabled() && info->isEnabled());
        GraphicsView *output = window.outputViews().front();

        testCard->trigger();
        QVERIFY(window.previewView()->testPattern());
        QVERIFY(output->testPattern());
        QVERIFY(master->testPatternCheckBox->isChecked());

        // The user's click on the tab's box switches it off again.
        QTest::mouseClick(master->testPatternCheckBox, Qt::LeftButton, Qt::NoModifier,
            QPoint(8, master->testPatternCheckBox->height() / 2));
        QVERIFY(!output->testPattern());
        QVERIFY(!testCard->isChecked());

        QTest::mouseClick(master->outputCursorCheckBox, Qt::LeftButton, Qt::NoModifier,
            QPoint(8, master->outputCursorCheckBox->height() / 2));
        QVERIFY(cursor->isChecked());
        QVERIFY(output->fullsceneCursor());
        // The preview's cursor reaches the output view while the switch is on.
        QVERIFY(QObject::disconnect(window.previewView(), &GraphicsView::cursorLeaved, output,
            &GraphicsView::hideCursor));
        QObject::connect(window.previewView(), &GraphicsView::cursorLeaved, output, &GraphicsView::hideCursor);
        cursor->trigger();
        QVERIFY(!output->fullsceneCursor());
        QVERIFY(!master->outputCursorCheckBox->isChecked());
        QVERIFY(!QObject::disconnect(window.previewView(), &GraphicsView::cursorMoved, output,
            &GraphicsView::setCursorPosition));

        info->trigger();
        QVERIFY(output->overlayEnabled());
        QVERIFY(QSettings().value(QStringLiteral("overlayEnabled")).toBool());
        TestArtifacts::saveScreen(QStringLiteral("master-output-switches"));
    }

    // Full Screen Mode on the only display: the output window covers the main
    // window and holds the keyboard, so the key the notice names (and Escape)
    // must be heard there.
    void fullScreenIsLeftFromTheOutputWindow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+T, the notice's key") << int(Qt::Key_T) << int(Qt::ControlModifier);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    }

    void fullScreenIsLeftFromTheOutputWindow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under xvfb-run)");
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        MainWindow window;
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction *desktop = actionWithText(window, QStringLiteral("Desktop Mode"));
        QAction *fullScreen = actionWithText(window, QStringLiteral("Full Screen Mode"));
        QVERIFY(desktop && fullScreen);

        // The operator's Ctrl+U in the main window.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_U, Qt::ControlModifier);
        QVERIFY(fullScreen->isChecked());
        Output *output = nullptr;
        for (Output *candidate : window.document()->outputModel()->outputs())
            if (candidate->fullScreenWindow() && candidate->fullScreenWindow()->isVisible())
                output = candidate;
        QVERIFY2(output, "no output went full screen on the display");
        QPointer<QFrame> frame = output->fullScreenWindow();
        QCOMPARE(responder.messages.size(), 1);
        QVERIFY(responder.messages.first().text.startsWith(QStringLiteral("You can use CTRL+T")));
        // The output window is a transient of the main window: Qt calls it
        // active while the main window still has the keyboard, before the
        // server has moved the focus to it. Escape is a shortcut of the output
        // window, heard only once the application's active window is that one.
        const auto outputWindowHasKeyboard = [&frame] {
            return frame && QApplication::activeWindow() == frame
                && QGuiApplication::focusWindow() == frame->windowHandle();
        };
        frame->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(outputWindowHasKeyboard(), 15000);
        TestArtifacts::saveScreen(QStringLiteral("master-full-screen"));
        // The screenshot ran the event loop: still there, right before the key.
        QTRY_VERIFY_WITH_TIMEOUT(outputWindowHasKeyboard(), 15000);

        QTest::keyClick(frame, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(desktop->isChecked());
        QVERIFY(!fullScreen->isChecked());
        QTRY_VERIFY(!frame || !frame->isVisible());
        QVERIFY(output->desktopWindow() && output->desktopWindow()->isVisible());
        TestArtifacts::saveScreen(QStringLiteral("master-full-screen-left"));
        QCOMPARE(responder.unexpected, 0);
    }

    // The notice names Ctrl+T as the way out: the key works while the notice
    // is up, whichever window has the keyboard, and the output never goes on
    // to cover the display once the notice has closed.
    void ctrlTLeavesFullScreenWhileTheNoticeIsUp_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("the notice") << QStringLiteral("notice");
        QTest::newRow("the main window") << QStringLiteral("main window");
        QTest::newRow("the output window") << QStringLiteral("output window");
    }

    void ctrlTLeavesFullScreenWhileTheNoticeIsUp()
    {
        QFETCH(QString, where);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under xvfb-run)");
        // The real notice, as the operator sees it: no responder, and not the
        // unattended run that skips it.
        struct Restore {
            QByteArray testing = qgetenv("KORVALITE_TESTING");
            Dialogs::Responder *responder = Dialogs::responder();
            ~Restore()
            {
                qputenv("KORVALITE_TESTING", testing);
                Dialogs::setResponder(responder);
            }
        } restore;
        qunsetenv("KORVALITE_TESTING");
        Dialogs::setResponder(nullptr);

        MainWindow window;
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction *desktop = actionWithText(window, QStringLiteral("Desktop Mode"));
        QAction *fullScreen = actionWithText(window, QStringLiteral("Full Screen Mode"));
        QVERIFY(desktop && fullScreen);

        // Ctrl+T is pressed once the notice is up; the notice's own loop runs
        // under Ctrl+U below, so this watches from a timer.
        bool noticeWasVisible = false;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->text().startsWith(QStringLiteral("You can use CTRL+T")))
                return;
            watch.stop();
            noticeWasVisible = true;
            TestArtifacts::saveScreen(QStringLiteral("master-full-screen-notice"));
            QWidget *target = box;
            if (where == QLatin1String("main window")) {
                target = &window;
            } else if (where == QLatin1String("output window")) {
                for (Output *output : window.document()->outputModel()->outputs())
                    if (output->fullScreenWindow())
                        target = output->fullScreenWindow();
            }
            QTest::keyClick(target, Qt::Key_T, Qt::ControlModifier);
        });
        watch.start();

        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_U, Qt::ControlModifier);
        QVERIFY(noticeWasVisible);
        QVERIFY(desktop->isChecked());
        QVERIFY(!fullScreen->isChecked());
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        bool desktopWindowShown = false;
        for (Output *output : window.document()->outputModel()->outputs()) {
            QVERIFY(!output->fullScreenWindow() || !output->fullScreenWindow()->isVisible());
            if (output->desktopWindow() && output->desktopWindow()->isVisible())
                desktopWindowShown = true;
        }
        QVERIFY(desktopWindowShown);
        TestArtifacts::saveScreen(QStringLiteral("master-full-screen-notice-left"));
    }

    // A loaded project checks the output mode the window is in.
    void loadedProjectChecksTheOutputMode()
    {
        MainWindow window;
        QAction *desktop = actionWithText(window, QStringLiteral("Desktop Mode"));
        QAction *fullScreen = actionWithText(window, QStringLiteral("Full Screen Mode"));
        window.m_desktopMode = false;
        emit window.document()->documentLoaded();
        QVERIFY(fullScreen->isChecked());
        QVERIFY(!desktop->isChecked());
        window.m_desktopMode = true;
        emit window.document()->documentLoaded();
        QVERIFY(desktop->isChecked());
    }
};

KORVALITE_TEST_MAIN(TestMaster)
#include "tst_master.moc"
