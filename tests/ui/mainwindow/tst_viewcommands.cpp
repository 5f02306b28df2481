// The commands on what the operator sees: zooming the view under the mouse,
// with the focus or alone on screen; the views' orientation and layout; the
// background colours, their swatches and their highlight switches.
#include "core/log.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/korsplitter.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAction>
#include <QtWidgets/QSplitter>

namespace {

// Matches the whole text, mnemonic ampersand included, so "Switch &Orientation" has to be spelled
// with its "&". The first match among all of the window's descendants is returned, null when there
// is none; the tests trigger the result directly, so a renamed action needs its new text here too.
QAction *actionWithText(const MainWindow &window, const QString &text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Looks for `start` anywhere in a line, not only at its beginning: "void MainWindow::zoomOut()"
// finds the line "LOG: void MainWindow::zoomOut() "Preview"". The order of `log.texts()` is kept,
// which lets a test check which view logged first.
QStringList linesStartingWith(const LogCapture &log, const QString &start)
{
    QStringList found;
    for (const QString &text : log.texts())
        if (text.contains(start))
            found << text;
    return found;
}

// The two editor views' columns in the splitter: input first, preview second.
QSplitter *viewSplitter(const MainWindow &window)
{
    return window.findChild<KorSplitter *>();
}

// Has to return void, since QVERIFY leaves the function with a plain return. Being exposed is not
// enough for the tests that follow: a widget reports hasFocus() only while its window is the
// active one, hence the second wait.
void showAndWait(MainWindow &window)
{
    window.setGeometry(40, 40, 1100, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 15000);
}

} // namespace

// Each test builds its own MainWindow, drives it through its actions or by calling its slots, and
// reads the outcome from transforms, visibility and log lines. Together the zoom tests fix the
// order in which a target is chosen: the view under the mouse, then the focused one, then the only
// visible one, and otherwise both views.
class TestViewCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Runs before each test function and each data row, so nothing stored during one of them
        // is there when the next window is built.
        QSettings().clear();
    }

    // Both views on screen, neither under the mouse nor focused: the zoom
    // commands reach both (input view first) without a line of their own, and
    // "Actual Pixel Size" does nothing.
    void noTargetZoomsBothViews()
    {
        MainWindow window;
        showAndWait(window);
        // Parks the pointer outside the window: for a geometry of (40, 40, 1100, 700) the bottom
        // right is (1139, 739), so it goes to (1239, 839).
        QCursor::setPos(window.geometry().bottomRight() + QPoint(100, 100));
        window.setFocus();
        // underMouse() changes only when enter and leave events are delivered, some time after the
        // cursor has moved, so this is polled rather than checked once.
        QTRY_VERIFY(!window.uvView()->underMouse() && !window.previewView()->underMouse());
        QVERIFY(!window.uvView()->hasFocus() && !window.previewView()->hasFocus());

        // m11 is the horizontal scale. Only its growth or shrinking is compared below, which
        // leaves the size of a zoom step free to change.
        const QTransform uvBefore = window.uvView()->transform();
        const QTransform previewBefore = window.previewView()->transform();
        LogCapture log;
        actionWithText(window, QStringLiteral("Zoom In"))->trigger();
        QVERIFY(window.uvView()->transform().m11() > uvBefore.m11());
        QVERIFY(window.previewView()->transform().m11() > previewBefore.m11());
        QCOMPARE(linesStartingWith(log, QStringLiteral("MainWindow::zoomIn")), QStringList());
        const QStringList viewLines = linesStartingWith(log, QStringLiteral("GraphicsView::zoomIn"));
        // Also guards the two index accesses that follow.
        QCOMPARE(viewLines.size(), 2);
        QVERIFY(viewLines[0].contains(QLatin1String("\"UvView\"")));
        QVERIFY(viewLines[1].contains(QLatin1String("\"Preview\"")));

        log.clear();
        // Taken after the zoom, so that a jump back to the earlier transform would show as a
        // difference.
        const QTransform uvZoomed = window.uvView()->transform();
        actionWithText(window, QStringLiteral("Actual Pixel Size"))->trigger();
        QCOMPARE(window.uvView()->transform(), uvZoomed);
        // The bare name is searched for, so a line from the window's function or from a view's
        // would both count.
        QVERIFY(linesStartingWith(log, QStringLiteral("actualSize")).isEmpty());
    }

    void focusedViewIsTheTarget()
    {
        MainWindow window;
        showAndWait(window);
        QCursor::setPos(window.geometry().bottomRight() + QPoint(100, 100));
        window.previewView()->setFocus();
        QTRY_VERIFY(window.previewView()->hasFocus());
        // The pointer has to be off both views before zooming, because a view under it would be
        // chosen ahead of the focused one.
        QTRY_VERIFY(!window.uvView()->underMouse() && !window.previewView()->underMouse());

        const QTransform uvBefore = window.uvView()->transform();
        const QTransform previewBefore = window.previewView()->transform();
        LogCapture log;
        window.zoomOut();
        QVERIFY(window.previewView()->transform().m11() < previewBefore.m11());
        QCOMPARE(window.uvView()->transform(), uvBefore);
        // Comparing with a one-element list checks three things: the command logged exactly once,
        // it named its target, and that target was the preview.
        QCOMPARE(linesStartingWith(log, QStringLiteral("void MainWindow::zoomOut()")),
            QStringList{QStringLiteral("LOG: void MainWindow::zoomOut() \"Preview\"")});

        // The zoom out above has just changed the scale, and the reset goes to the identity
        // transform, not to the scale the view had before.
        window.actualSize();
        QVERIFY(window.previewView()->transform().isIdentity());
    }

    void viewUnderTheMouseIsTheTarget()
    {
        MainWindow window;
        showAndWait(window);
        GraphicsView *uv = window.uvView();
        window.previewView()->setFocus();
        // The mouse over the input view wins over the focus on the preview.
        QTest::mouseMove(uv->viewport(), uv->viewport()->rect().center());
        QTRY_VERIFY(uv->underMouse());

        const QTransform previewBefore = window.previewView()->transform();
        const QTransform uvBefore = uv->transform();
        LogCapture log;
        window.zoomIn();
        QVERIFY(uv->transform().m11() > uvBefore.m11());
        // The preview still has the focus here, so its unchanged transform shows that focus was
        // not consulted once the mouse had picked a view.
        QCOMPARE(window.previewView()->transform(), previewBefore);
        QCOMPARE(linesStartingWith(log, QStringLiteral("void MainWindow::zoomIn()")),
            QStringList{QStringLiteral("LOG: void MainWindow::zoomIn() \"UvView\"")});
    }

    void theOnlyVisibleViewIsTheTarget()
    {
        MainWindow window;
        showAndWait(window);
        QCursor::setPos(window.geometry().bottomRight() + QPoint(100, 100));
        actionWithText(window, QStringLiteral("Output Preview"))->trigger();
        QSplitter *splitter = viewSplitter(window);
        QVERIFY(!splitter->widget(0)->isVisible());
        QVERIFY(splitter->widget(1)->isVisible());
        QVERIFY(window.previewView()->hasFocus());
        // The layout action has just given the preview the focus. Moving it to the window leaves
        // visibility as the only thing that can select a target.
        window.setFocus();
        QTRY_VERIFY(!window.uvView()->underMouse() && !window.previewView()->underMouse());

        const QTransform uvBefore = window.uvView()->transform();
        LogCapture log;
        window.zoomIn();
        // The hidden input view keeps its transform, so the command did not fall back to zooming
        // both views.
        QCOMPARE(window.uvView()->transform(), uvBefore);
        QCOMPARE(linesStartingWith(log, QStringLiteral("void MainWindow::zoomIn()")),
            QStringList{QStringLiteral("LOG: void MainWindow::zoomIn() \"Preview\"")});
    }

    void layoutActionsShowTheirViews()
    {
        MainWindow window;
        showAndWait(window);
        QSplitter *splitter = viewSplitter(window);
        QAction *input = actionWithText(window, QStringLiteral("Input"));
        QAction *preview = actionWithText(window, QStringLiteral("Output Preview"));
        QAction *dual = actionWithText(window, QStringLiteral("Dual View"));

        input->trigger();
        QVERIFY(input->isChecked() && !dual->isChecked());
        QVERIFY(splitter->widget(0)->isVisible());
        QVERIFY(!splitter->widget(1)->isVisible());
        // Focus follows the layout: the view left alone on screen receives it.
        QTRY_VERIFY(window.uvView()->hasFocus());

        preview->trigger();
        QVERIFY(!splitter->widget(0)->isVisible());
        QVERIFY(splitter->widget(1)->isVisible());
        QTRY_VERIFY(window.previewView()->hasFocus());

        dual->trigger();
        QVERIFY(splitter->widget(0)->isVisible());
        QVERIFY(splitter->widget(1)->isVisible());

        // Not sent by a layout action: both views.
        preview->trigger();
        // Called while only the preview is showing, so the input column coming back is the work of
        // this call.
        window.expandView();
        QVERIFY(splitter->widget(0)->isVisible());
        QVERIFY(splitter->widget(1)->isVisible());
    }

    void orientation()
    {
        MainWindow window;
        QSplitter *splitter = viewSplitter(window);
        LogCapture log;
        // Sets a known start for the toggles: false is vertical, the action then gives horizontal,
        // and the direct call gives vertical again. The window is never shown, as the splitter can
        // be read without that.
        window.setOrientation(false);
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        actionWithText(window, QStringLiteral("Switch &Orientation"))->trigger();
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
        window.toggleOrientation();
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        QVERIFY(log.contains(QStringLiteral("LOG: void MainWindow::setOrientation(bool) false")));
        // The test itself never passes true, so this line proves that switching goes through
        // setOrientation().
        QVERIFY(log.contains(QStringLiteral("LOG: void MainWindow::setOrientation(bool) true")));
    }

    // Collapsed, the window is its left panel alone, with the Media tab on
    // it; restored, it takes back the width it had.
    void collapseAndRestore()
    {
        MainWindow window;
        auto *right = window.findChild<QWidget *>(QStringLiteral("rightWidget"));
        auto *left = window.findChild<TabWidget *>(QStringLiteral("leftWidget"));
        if (!right || !left)
            QSKIP("the side panels are not part of this build");
        window.setGeometry(40, 40, 1200, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The width is settled before collapsing, since it is the value that the restore is
        // measured against at the end.
        QTRY_COMPARE(window.width(), 1200);
        QVERIFY(!left->isTabVisible(0));

        QAction *collapse = actionWithText(window, QStringLiteral("Collapse Views"));
        collapse->trigger();
        QVERIFY(collapse->isChecked());
        QVERIFY(!right->isVisible());
        QVERIFY(left->isTabVisible(0));
        // Equal minimum and maximum pin the width: a left panel 400 wide gives a window fixed at
        // 402.
        QCOMPARE(window.minimumWidth(), left->width() + 2);
        QCOMPARE(window.maximumWidth(), left->width() + 2);
        QTRY_COMPARE(window.width(), left->width() + 2);

        // A second collapse keeps the width saved by the first.
        window.collapseViews(true);
        // The repeated collapse left the action checked, so this trigger unchecks it and restores
        // the views.
        collapse->trigger();
        QVERIFY(!collapse->isChecked());
        QVERIFY(right->isVisible());
        QVERIFY(!left->isTabVisible(0));
        // QWIDGETSIZE_MAX is Qt's value for no limit. If the collapsed maximum stayed, the window
        // could not widen again.
        QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(window.minimumSize(), QSize(800, 600));
        // Had the second collapse saved the width anew, the window would come back at the narrow
        // collapsed width instead of 1200.
        QTRY_COMPARE(window.width(), 1200);
    }

    void backgroundColours_data()
    {
        QTest::addColumn<bool>("input");
        QTest::newRow("preview") << false;
        QTest::newRow("input") << true;
    }

    // The colour is kept while the highlight is off and shows on the scene
    // once it is on; the button carries its swatch.
    void backgroundColours()
    {
        QFETCH(bool, input);
        MainWindow window;
        GraphicsScene *scene = input ? static_cast<GraphicsScene *>(window.uvScene()) : window.positionScene();
        QAction *highlight = actionWithText(
            window, input ? QStringLiteral("Highlight Input &Background") : QStringLiteral("Highlight &Background"));
        // Counts emissions over the whole test: setting a colour adds none, each real switch of
        // the highlight adds one.
        QSignalSpy changed(&window,
            input ? &MainWindow::highlightUvBackgroundChanged : &MainWindow::highlightBackgroundChanged);
        const QColor colour(200, 40, 90);
        const auto setColour = [&](const QColor &c) {
            input ? window.setUvBackgroundColor(c) : window.setBackgroundColor(c);
        };

        LogCapture log;
        setColour(colour);
        // The placeholder becomes "Uv" for the input row and nothing for the preview row, giving
        // setUvBackgroundColor or setBackgroundColor.
        QVERIFY(log.contains(QStringLiteral("LOG: void MainWindow::set%1BackgroundColor(const QColor &) 200 40 90")
                                 .arg(input ? QStringLiteral("Uv") : QString())));
        QCOMPARE(scene->backgroundBrush().color(), QColor(Qt::black));
        // The icon's On picture is requested explicitly, because the action is still unchecked;
        // (4, 4) lies in the middle of the 8 x 8 swatch.
        QCOMPARE(highlight->icon().pixmap(8, 8, QIcon::Normal, QIcon::On).toImage().pixelColor(4, 4), colour);

        // Switched on by the user: the scene takes the colour, once.
        highlight->trigger();
        QVERIFY(highlight->isChecked());
        QCOMPARE(scene->backgroundBrush().color(), colour);
        // A brush can carry a colour and still paint nothing, as a default one does with its black
        // and NoBrush, so the style is checked too.
        QCOMPARE(scene->backgroundBrush().style(), Qt::SolidPattern);
        QVERIFY(scene->highlightBackground());
        QCOMPARE(scene->highlightColor(), colour);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().first().toBool(), true);

        // A new colour while on shows at once.
        const QColor other(10, 120, 30);
        setColour(other);
        QCOMPARE(scene->backgroundBrush().color(), other);

        // Switched off by code: the action follows, the scene goes black.
        input ? window.setHighlightUvBackground(false) : window.setHighlightBackground(false);
        QVERIFY(!highlight->isChecked());
        QCOMPARE(scene->backgroundBrush().color(), QColor(Qt::black));
        QVERIFY(!scene->highlightBackground());
        // Exactly two: unchecking the action to match must not come back as another change, which
        // would make it three.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().first().toBool(), false);
    }

    void colourSwatch()
    {
        MainWindow window;
        window.setBackgroundColor(QColor(250, 200, 0));
        const QIcon icon = actionWithText(window, QStringLiteral("Highlight &Background"))->icon();
        const QImage on = icon.pixmap(8, 8, QIcon::Normal, QIcon::On).toImage();
        const QImage off = icon.pixmap(8, 8, QIcon::Normal, QIcon::Off).toImage();
        // QIcon may return a smaller pixmap than requested, so the sizes are fixed before the
        // pixel reads below rely on them.
        QCOMPARE(on.size(), QSize(8, 8));
        QCOMPARE(off.size(), QSize(8, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                QCOMPARE(on.pixelColor(x, y), QColor(250, 200, 0));
        // A cyan outline from (0, 0) to (6, 6) on black.
        const QColor cyan(11, 215, 243);
        // Each pass checks one pixel on each of the four sides, so the outline is 7 pixels across
        // and one pixel thick.
        for (int i = 0; i <= 6; ++i) {
            QCOMPARE(off.pixelColor(i, 0), cyan);
            QCOMPARE(off.pixelColor(i, 6), cyan);
            QCOMPARE(off.pixelColor(0, i), cyan);
            QCOMPARE(off.pixelColor(6, i), cyan);
        }
        // One pixel inside the outline, then two in the last column, x = 7, which the outline does
        // not reach.
        QCOMPARE(off.pixelColor(3, 3), QColor(Qt::black));
        QCOMPARE(off.pixelColor(7, 7), QColor(Qt::black));
        QCOMPARE(off.pixelColor(7, 0), QColor(Qt::black));
    }
};

KORVALITE_TEST_MAIN(TestViewCommands)
#include "tst_viewcommands.moc"
