// Outputs full screen on an X server with one X screen per projector (Xvfb
// with three: :D.0 the control screen of 1280 x 800, :D.1 and :D.2
// projectors of 1024 x 768), as the user sets them up in the Output tab: each
// projector's X screen shows its own output, filled, and the main window's
// screen stays uncovered.
#include "tests/support/programstyle.h"
#include "tests/support/testmain.h"
#include "tests/ui/outputs/displaywindow.h"

#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QFrame>

using namespace DisplayWindow;

namespace {

// The pixels of an X screen, from its root window's size.
QRect xScreenRect(int xScreen)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return xScreen < screens.size() ? QRect(QPoint(0, 0), screens.at(xScreen)->size()) : QRect();
}

} // namespace

class TestXScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        // Pictures become textures as in the program.
        installMediaServices();
        // Three X screens, three virtual desktops of one screen each.
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 3);
        for (const QScreen *screen : screens)
            QCOMPARE(screen->virtualSiblings().size(), 1);
    }

    void init() { QSettings().clear(); }

    // Two outputs on the two projectors, in either order, then Full Screen
    // Mode; back to the desktop and full screen again.
    void eachProjectorShowsItsOutput_data()
    {
        QTest::addColumn<int>("firstScreen");
        QTest::addColumn<int>("secondScreen");
        QTest::newRow("Main Projector on :D.1, Projector 1 on :D.2") << 1 << 2;
        QTest::newRow("Main Projector on :D.2, Projector 1 on :D.1") << 2 << 1;
    }

    void eachProjectorShowsItsOutput()
    {
        QFETCH(int, firstScreen);
        QFETCH(int, secondScreen);
        Window w(QRect(40, 40, 1200, 720));
        w.makeOutputs(2);
        const QColor colours[] = {QColor(230, 40, 40), QColor(40, 60, 220)};
        // Each output over a stage rectangle of its own colour, which
        // reaches well beyond it.
        w.addColour(colours[0], {-1.3, -0.6, -0.05, 0.6});
        w.addColour(colours[1], {0.05, -0.6, 1.3, 0.6});
        w.placeOutput(0, QPointF(-0.65, 0.0), QSizeF(0.8, 0.6));
        w.placeOutput(1, QPointF(0.65, 0.0), QSizeF(0.8, 0.6));
        if (QTest::currentTestFailed())
            return;

        const int xScreens[] = {firstScreen, secondScreen};
        for (int row = 0; row < 2; ++row) {
            const int xScreen = xScreens[row];
            w.chooseDisplay(row, w.displayRow([xScreen](const OutputDisplay *d) { return d->xScreen() == xScreen; }));
            if (QTest::currentTestFailed())
                return;
        }

        auto eachShown = [&] {
            for (int row = 0; row < 2; ++row) {
                const QRect all = xScreenRect(xScreens[row]);
                QTRY_VERIFY2_WITH_TIMEOUT(shareOf(xScreens[row], all, colours[row]) > 0.99,
                    qPrintable(QStringLiteral("%1 on X screen %2 shows %3")
                                   .arg(w.output(row)->name())
                                   .arg(xScreens[row])
                                   .arg(shownColour(xScreens[row], all))),
                    kTimeoutMs);
                if (QTest::currentTestFailed())
                    return;
            }
            // The control screen keeps the main window: no output covers it.
            const QRect control = xScreenRect(0);
            for (const QColor &colour : colours)
                QVERIFY2(shareOf(0, control, colour) < 0.01,
                    qPrintable(QStringLiteral("the control screen shows %1").arg(shownColour(0, control))));
        };

        w.chooseOutputMode(QStringLiteral("Full Screen Mode"));
        eachShown();
        if (QTest::currentTestFailed())
            return;
        const QString name = QStringLiteral("ui_outputs_xscreens_main_on_%1").arg(firstScreen);
        TestArtifacts::saveScreen(name + QStringLiteral("_control"));
        for (int xScreen : {1, 2})
            saveXScreen(xScreen, xScreenRect(xScreen), name + QStringLiteral("_screen_%1").arg(xScreen));

        // The desktop windows take the outputs back to the control screen,
        // where their views draw again (behind the main window), and full
        // screen puts them on their projectors again.
        w.chooseOutputMode(QStringLiteral("Desktop Mode"));
        for (int row = 0; row < 2; ++row) {
            const Output *output = w.output(row);
            QTRY_VERIFY_WITH_TIMEOUT(output->desktopWindow() && output->desktopWindow()->isVisible(), kTimeoutMs);
            QCOMPARE(output->desktopWindow()->screen(), QGuiApplication::screens().at(0));
            auto *view = qobject_cast<GraphicsView *>(output->view());
            QVERIFY(view);
            QTRY_COMPARE_WITH_TIMEOUT(XDisplays::dominantColour(shownPicture(view)), colours[row], kTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(shareOf(xScreens[row], xScreenRect(xScreens[row]), colours[row]) < 0.01,
                kTimeoutMs);
        }
        w.chooseOutputMode(QStringLiteral("Full Screen Mode"));
        eachShown();
    }
};

KORVALITE_TEST_MAIN(TestXScreens)
#include "tst_xscreens.moc"
