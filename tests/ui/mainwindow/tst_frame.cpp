// The window's frame: the panels, columns and tool bars it is built of, the
// output set-up it starts with, the settings it keeps between runs and the
// edition modes its tabs switch.
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "core/cfvalue.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "outputs/output.h"
#include "surfaces/quad.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/korsplitter.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QGraphicsLineItem>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QUndoStack>

#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <memory>

namespace {

// What the screen shows of the window: the GL views included, which a
// widget grab leaves black.
void saveArtifact(QWidget *widget, const QString &name)
{
    // With the variable unset or empty nothing is grabbed or written.
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // The frame geometry includes the window's title bar and borders. Window 0 is the whole
    // screen, so whatever lies over that area is in the picture as well.
    const QRect frame = widget->frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QDir(folder).filePath(name));
}

// Searches the whole panel, pages included, and returns the first button with exactly this text,
// or null.
QToolButton *tabButton(TabWidget *tabs, const QString &text)
{
    for (QToolButton *button : tabs->findChildren<QToolButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Gives one "text|status tip" entry per tab, such as "Surface|Manage Surfaces". Hidden tabs are
// listed too, since visibility is not looked at.
QStringList tabTexts(TabWidget *tabs)
{
    QStringList texts;
    // The tab buttons only, not the checkable buttons of the pages.
    const QStackedWidget *pages = tabs->findChild<QStackedWidget *>();
    // Three filters leave the tabs: the button is checkable, is not the collapse button and does
    // not sit inside the stacked pages. Without a stacked widget the last filter lets everything
    // through.
    for (QToolButton *button : tabs->findChildren<QToolButton *>())
        if (button->isCheckable() && button->objectName() != QLatin1String("collapseToolbutton")
            && !(pages && pages->isAncestorOf(button)))
            texts << button->text() + QLatin1Char('|') + button->statusTip();
    return texts;
}

// The view-layout and learn-mode actions are found by their texts.
QAction *actionByText(QWidget *window, const QString &text)
{
    // The text must match exactly, ampersand included. Several tests take a null result as the
    // sign to skip.
    for (QAction *action : window->findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Builds the set-up with a throwaway document in the form the settings store. The map is returned
// by value and so outlives the document.
QVariantMap twoOutputSetup()
{
    Document document;
    OutputModel *model = document.outputModel();
    // Cleared first, so that the map holds Left and Right and nothing a new document may start
    // with.
    model->clear();
    model->insertOutput(-1, new Output(QStringLiteral("Left")));
    model->insertOutput(-1, new Output(QStringLiteral("Right")));
    return model->toVariantMap();
}

// Looks for a line from (0, 0) to (100, 100) whose pen is fully transparent. It cannot be seen on
// screen, so the scene's items are searched instead; the cast gives null for items of other kinds.
bool hasTransparentLine(QGraphicsScene *scene)
{
    for (QGraphicsItem *item : scene->items()) {
        auto *line = dynamic_cast<QGraphicsLineItem *>(item);
        if (line && line->line() == QLineF(0, 0, 100, 100) && line->pen().color().alpha() == 0)
            return true;
    }
    return false;
}

} // namespace

// The tests build windows of their own, but two things outlive a window: the application's
// QSettings, which init() empties, and the MappingEditionModeVariable instance, which the
// learn-mode tests set back to 0. Tests about stored settings write them first and construct the
// window afterwards, because it reads them as it starts.
class TestFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so a row never sees keys
    // stored by the one before it.
    void init()
    {
        QSettings().clear();
    }

    // The window is never shown here: the checks rest on object names, layout order and visibility
    // flags, which are set without it.
    void layout()
    {
        MainWindow window;
        // The other tests find their widgets by some of these names, so a rename breaks them as
        // well. The name is passed as the message, to tell which one is missing.
        for (const char *name : {"UvView", "Preview", "UvToolbar", "PreviewToolbar", "leftWidget", "rightTabWidget",
                 "rightWidget", "centralWidget", "glUvView", "glPreview"})
            QVERIFY2(window.findChild<QObject *>(QLatin1String(name)), name);
        QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window.sharedGLWidget()->objectName(), QStringLiteral("sharedWidget"));
        QCOMPARE(window.fixtureRenderView()->objectName(), QStringLiteral("FixtureRenderView"));
        QCOMPARE(window.positionScene()->objectName(), QStringLiteral("PositionScene"));
        QCOMPARE(window.uvScene()->objectName(), QStringLiteral("UvScene"));
        QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralWidget"));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Ready"));
        // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it unreplaced,
        // whether or not the window is modified.
        QCOMPARE(window.windowTitle(), QStringLiteral("Untitled[*] - Korvalite"));

        auto *left = window.findChild<TabWidget *>(QStringLiteral("leftWidget"));
        auto *right = window.findChild<TabWidget *>(QStringLiteral("rightTabWidget"));
        QVERIFY(left && right);
        // Equal minimum and maximum make the left panel's width fixed at 320; for the right panel
        // an upper limit alone is checked.
        QCOMPARE(left->minimumWidth(), 320);
        QCOMPARE(left->maximumWidth(), 320);
        QCOMPARE(right->maximumWidth(), 270);
        QCOMPARE(tabTexts(left), (QStringList{QStringLiteral("Media|Manage Media Input"),
                                      QStringLiteral("Surface|Manage Surfaces"),
                                      QStringLiteral("Fixture|Manage KorLight"),
                                      QStringLiteral("Preset|Manage Presets"),
                                      QStringLiteral("Output|Manage Outputs"),
                                      QStringLiteral("Master|Manage Master Settings")}));
        // The left panel's Media tab is present but hidden. Hidden tabs keep their index, so the
        // current index 1 is Surface, the first tab that shows.
        QVERIFY(!left->isTabVisible(0));
        QCOMPARE(left->currentIndex(), 1);
        QCOMPARE(tabTexts(right), QStringList{QStringLiteral("Media|Manage Media Input")});

        // The central row: left panel, the views' area, right panel.
        auto *row = qobject_cast<QHBoxLayout *>(window.centralWidget()->layout());
        // The cast gives null for another kind of layout, which would crash the checks below.
        QVERIFY(row);
        QCOMPARE(row->count(), 3);
        // The cast to QWidget gives both sides of QCOMPARE the same type, which its template asks
        // for.
        QCOMPARE(row->itemAt(0)->widget(), static_cast<QWidget *>(left));
        QCOMPARE(row->itemAt(1)->widget()->objectName(), QStringLiteral("rightWidget"));
        QCOMPARE(row->itemAt(2)->widget(), static_cast<QWidget *>(right));
        QCOMPARE(row->contentsMargins(), QMargins(2, 0, 2, 0));

        // The input column left of the preview column, each under its tool bar.
        auto *splitter = window.findChild<KorSplitter *>();
        QVERIFY(splitter);
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
        QCOMPARE(splitter->count(), 2);
        // Not collapsible: dragging the handle cannot shrink a column to nothing.
        QVERIFY(!splitter->isCollapsible(0) && !splitter->isCollapsible(1));
        QVERIFY(splitter->widget(0)->isAncestorOf(window.uvView()));
        QVERIFY(splitter->widget(1)->isAncestorOf(window.previewView()));
        // Handle 1 is the one between the two columns; QSplitter keeps handle 0 hidden. The name
        // comes from the meta-object, so the handle's class needs its own Q_OBJECT or it would
        // report its base class.
        QCOMPARE(qobject_cast<QSplitterHandle *>(splitter->handle(1))->metaObject()->className(),
            "KorSplitterHandle");

        auto *uvBar = window.findChild<QToolBar *>(QStringLiteral("UvToolbar"));
        auto *previewBar = window.findChild<QToolBar *>(QStringLiteral("PreviewToolbar"));
        QVERIFY(splitter->widget(0)->isAncestorOf(uvBar));
        QVERIFY(splitter->widget(1)->isAncestorOf(previewBar));
        QCOMPARE(uvBar->windowTitle(), QStringLiteral("Uv"));
        QCOMPARE(previewBar->windowTitle(), QStringLiteral("Preview"));
        QVERIFY(!uvBar->isMovable() && !uvBar->isFloatable());
        // A widget placed in a tool bar counts as an action too, so the sum is 4 + 1 + 1 + 1. The
        // zooms come first, and zoomButtonsReachTheirView() relies on that by triggering them by
        // index.
        QCOMPARE(uvBar->actions().size(), 7);   // four zooms, spacer, highlight, label
        QCOMPARE(uvBar->findChild<QLabel *>(QStringLiteral("SurfacesLabel"))->text(), QStringLiteral("Input"));
        QCOMPARE(previewBar->findChild<QLabel *>(QStringLiteral("PreviewLabel"))->text(),
            QStringLiteral("Preview Output"));

        QVERIFY(hasTransparentLine(window.positionScene()));
        QVERIFY(hasTransparentLine(window.uvScene()));
    }

    // Each column's zoom buttons act on that column's view only.
    void zoomButtonsReachTheirView()
    {
        MainWindow window;
        // Its output window would cover the picture.
        window.document()->outputModel()->clear();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *uvBar = window.findChild<QToolBar *>(QStringLiteral("UvToolbar"));
        auto *previewBar = window.findChild<QToolBar *>(QStringLiteral("PreviewToolbar"));
        // m11() is the horizontal scale. Both values are taken before any zoom, so the checks
        // compare directions and need no fixed zoom factor.
        const qreal uvScale = window.uvView()->transform().m11();
        const qreal previewScale = window.previewView()->transform().m11();
        // Action 0 zooms in and action 1 zooms out. The input view is zoomed first and the
        // preview's scale must not move; then the preview is zoomed from that same scale.
        uvBar->actions().at(0)->trigger();
        QVERIFY(window.uvView()->transform().m11() > uvScale);
        QCOMPARE(window.previewView()->transform().m11(), previewScale);
        previewBar->actions().at(1)->trigger();
        QVERIFY(window.previewView()->transform().m11() < previewScale);
        // Drawn by the tick once the views' display links run.
        const auto inputDrawn = [&] {
            // The view's corner is turned into screen coordinates, because the picture is cut from
            // the screen and not from the widget.
            const QPoint corner = window.uvView()->mapToGlobal(QPoint(0, 0));
            const QImage shown = QGuiApplication::primaryScreen()
                                     ->grabWindow(0, corner.x(), corner.y(), window.uvView()->width(),
                                         window.uvView()->height())
                                     .toImage();
            // The stage's edges are one pixel wide: every pixel is looked at.
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (qGray(shown.pixel(x, y)) > 40)
                        return true;
            return false;
        };
        // The first picture may come well after the window is exposed, so a fresh grab is taken
        // and searched until one succeeds or 10 seconds are over.
        QTRY_VERIFY_WITH_TIMEOUT(inputDrawn(), 10000);
        saveArtifact(&window, QStringLiteral("frame-window.png"));
        // Drawn by the three views on screen, never by the hidden one.
        QVERIFY(!window.fixtureRenderView()->isVisible());
        // isVisible() is also false under a hidden parent. isVisibleTo() asks whether the view
        // would show along with the window, so this proves the view or a parent inside the window
        // is hidden.
        QVERIFY(!window.fixtureRenderView()->isVisibleTo(&window));
    }

    // An invalid QSize() means that no stage size is stored. The first two rows then expect 1024 x
    // 768, and the last one the stored 1920 x 1080.
    void outputSetup_data()
    {
        QTest::addColumn<bool>("storeSetup");
        QTest::addColumn<QSize>("storedStage");
        QTest::addColumn<int>("outputs");
        QTest::addColumn<QSize>("stage");
        QTest::newRow("nothing stored: one output") << false << QSize() << 1 << QSize(1024, 768);
        QTest::newRow("set-up without a stage size") << true << QSize() << 2 << QSize(1024, 768);
        QTest::newRow("set-up with a stage size") << true << QSize(1920, 1080) << 2 << QSize(1920, 1080);
    }

    void outputSetup()
    {
        QFETCH(bool, storeSetup);
        QFETCH(QSize, storedStage);
        QFETCH(int, outputs);
        QFETCH(QSize, stage);
        {
            QSettings settings;
            if (storeSetup)
                settings.setValue(QStringLiteral("outputSetup"), twoOutputSetup());
            // An invalid size leaves the key out altogether. The second row thus stores two
            // outputs and no stageRect, and expects 2 outputs on a 1024 x 768 stage.
            if (storedStage.isValid())
                settings.setValue(QStringLiteral("stageRect"), storedStage);
        }
        MainWindow window;
        QCOMPARE(window.document()->outputModel()->rowCount(), outputs);
        QCOMPARE(window.document()->stageSize(), stage);
        // The restored set-up is no step of the history.
        QCOMPARE(window.document()->undoStack()->count(), 0);
        QVERIFY(!window.isWindowModified());
        QCOMPARE(window.document()->selectionMode(), Document::SurfacesSelectionMode);
    }

    void opensslVersions()
    {
        // The capture has to start before the window is constructed, as the versions are logged
        // during construction.
        LogCapture log;
        MainWindow window;
        // The macro is fixed by the headers at compile time, while OpenSSL_version() asks the
        // library loaded at run time. The two texts may differ, so each is checked by itself.
        const QString compiled = QStringLiteral("Compile time version: ") + QLatin1String(OPENSSL_VERSION_TEXT);
        const QString running = QStringLiteral("Runtime version: ") + QLatin1String(OpenSSL_version(OPENSSL_VERSION));
        QVERIFY2(log.contains(compiled), qPrintable(log.texts().join(QLatin1Char('\n'))));
        QVERIFY(log.contains(running));
        QVERIFY(!log.contains(QStringLiteral("0.9.8zd")));
    }

    // An invalid QVariant() stands for a key that is not stored, which is not the same as a stored
    // false. view0 is the input column and view1 the preview.
    void settingsLayout_data()
    {
        QTest::addColumn<QVariant>("view0");
        QTest::addColumn<QVariant>("view1");
        QTest::addColumn<bool>("inputShown");
        QTest::addColumn<bool>("previewShown");
        QTest::newRow("nothing stored: dual view") << QVariant() << QVariant() << true << true;
        QTest::newRow("input only") << QVariant(true) << QVariant(false) << true << false;
        QTest::newRow("preview only") << QVariant(false) << QVariant(true) << false << true;
        // Hiding both would leave the area empty, so this pair is taken as the dual view.
        QTest::newRow("both hidden: dual view") << QVariant(false) << QVariant(false) << true << true;
    }

    void settingsLayout()
    {
        QFETCH(QVariant, view0);
        QFETCH(QVariant, view1);
        QFETCH(bool, inputShown);
        QFETCH(bool, previewShown);
        {
            QSettings settings;
            // QVariant(false) is valid and gets stored; an empty QVariant() is not and leaves the
            // key absent.
            if (view0.isValid())
                settings.setValue(QStringLiteral("splitterview/view0/visibility"), view0);
            if (view1.isValid())
                settings.setValue(QStringLiteral("splitterview/view1/visibility"), view1);
        }
        MainWindow window;
        // Only rows that hide a column are skipped; the two dual-view rows run in every build.
        if ((!inputShown || !previewShown) && !actionByText(&window, QStringLiteral("Input")))
            QSKIP("the view-layout commands are not part of this build");
        auto *splitter = window.findChild<KorSplitter *>();
        // The window is never shown, so isVisible() would be false for both columns; isVisibleTo()
        // gives the state they would have in a shown window.
        QCOMPARE(splitter->widget(0)->isVisibleTo(&window), inputShown);
        QCOMPARE(splitter->widget(1)->isVisibleTo(&window), previewShown);
    }

    // Runs in three steps: store settings, run and close a window, then read back what it left.
    // The window lives in a block of its own, so it is destroyed before the settings are read.
    void settingsRoundTrip()
    {
        QTemporaryDir folder;
        QStringList recent;
        // These two files are really created, because the window checks that recent files exist;
        // gone.kor is listed below but never made.
        for (const char *name : {"a.kor", "b.kor"}) {
            QFile file(folder.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            recent << file.fileName();
        }
        {
            QSettings settings;
            settings.setValue(QStringLiteral("collapse_width"), 777);
            settings.setValue(QStringLiteral("recentFiles"),
                QStringList(recent) << folder.filePath(QStringLiteral("gone.kor")));
            settings.setValue(QStringLiteral("dmxStartChannel"), 12);
            settings.setValue(QStringLiteral("dmxFixtureActive"), true);
        }
        QRect geometry;
        {
            MainWindow window;
            window.setGeometry(100, 80, 1000, 700);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Read after the window is exposed, since the window manager may not grant exactly the
            // geometry asked for.
            geometry = window.geometry();
            QVERIFY(window.close());
        }
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("collapse_width")).toInt(), 777);
        // The file that disappeared is dropped from the list.
        QCOMPARE(settings.value(QStringLiteral("recentFiles")).toStringList(), recent);
        QCOMPARE(settings.value(QStringLiteral("splitterview/view0/visibility")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("splitterview/view1/visibility")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("collapse")).toBool(), false);
        QVERIFY(!settings.value(QStringLiteral("mainwindow/geometry")).toByteArray().isEmpty());
        QVERIFY(!settings.value(QStringLiteral("mainwindow/state")).toByteArray().isEmpty());
        QVERIFY(!settings.value(QStringLiteral("splitterview/state")).toByteArray().isEmpty());
        // The DMX router's keys belong to the preferences: left as they were.
        QCOMPARE(settings.value(QStringLiteral("dmxStartChannel")).toInt(), 12);
        QCOMPARE(settings.value(QStringLiteral("dmxFixtureActive")).toBool(), true);
        // These two keys were not stored above, so the window must not create them either, not
        // even with default values.
        QVERIFY(!settings.contains(QStringLiteral("dmxLastLayer")));
        QVERIFY(!settings.contains(QStringLiteral("dmxAdvancedFixture")));

        // The next window comes back where this one was.
        MainWindow again;
        // The size alone is compared, and without showing the window: it is restored during
        // construction.
        QCOMPARE(again.size(), geometry.size());
    }

    void collapsedAtStart()
    {
        QSettings().setValue(QStringLiteral("collapse"), true);
        MainWindow window;
        auto *collapseButton = window.findChild<QToolButton *>(QStringLiteral("collapseToolbutton"));
        // Null when the button is missing or has no default action; both fail the next check.
        QAction *collapse = collapseButton ? collapseButton->defaultAction() : nullptr;
        QVERIFY(collapse);
        if (!collapse->isCheckable())
            QSKIP("the collapse command is not part of this build");
        QVERIFY(collapse->isChecked());
        // rightWidget is the middle item of the central row, the views' area, and not the right
        // panel; collapsing hides it.
        QVERIFY(!window.findChild<QWidget *>(QStringLiteral("rightWidget"))->isVisibleTo(&window));
    }

    void closeAskedToStay()
    {
        MainWindow window;
        insertSurface(*window.document(), new Quad(QStringLiteral("Quad")), QStringLiteral("Quad"));
        // An empty command is enough: a pushed step makes the undo stack unclean, and with it the
        // window modified.
        window.document()->undoStack()->push(new QUndoCommand(QStringLiteral("edit")));
        QVERIFY(window.isWindowModified());
        DialogResponder responder;
        // The answer is queued beforehand because the question is asked inside sendEvent(), which
        // does not return until it is answered.
        responder.queue(QMessageBox::Cancel);
        // The event is sent by hand so that its accepted flag can be read afterwards; ignored
        // means the window stays open.
        QCloseEvent event;
        QCoreApplication::sendEvent(&window, &event);
        QVERIFY(!event.isAccepted());
        QCOMPARE(responder.messages.size(), 1);
        // Nothing stored when the window stays.
        QVERIFY(!QSettings().contains(QStringLiteral("mainwindow/geometry")));
    }

    // A control value reaches the surface without a step; the project still
    // differs from its file, so closing asks to save it. Selecting saves
    // nothing and asks nothing.
    void controlValueAsksToSave_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("modified");
        QTest::newRow("opacity") << QStringLiteral("opacity") << QVariant(0.25) << true;
        QTest::newRow("visible") << QStringLiteral("visible") << QVariant(false) << true;
        QTest::newRow("x") << QStringLiteral("x") << QVariant(0.5) << true;
        QTest::newRow("select") << QStringLiteral("select") << QVariant(true) << false;
    }
    void controlValueAsksToSave()
    {
        QFETCH(QString, node);
        QFETCH(QVariant, value);
        QFETCH(bool, modified);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MainWindow window;
        Document &document = *window.document();
        insertSurface(document, new Quad(QStringLiteral("Quad")), QStringLiteral("Quad"));
        // Saving first gives a clean start. Otherwise the inserted surface could account for the
        // modified state that the control value is meant to cause.
        QVERIFY(window.saveFile(dir.filePath(QStringLiteral("project.kor"))));
        QVERIFY(!document.isModified());
        QVERIFY(!window.isWindowModified());

        // The path is built from the surface's name and the row's node, for example
        // "/surfaces/Quad/opacity".
        MappableControlNode *control =
            document.controlNodeRegistry()->findMappableNode("/surfaces/Quad/" + node.toStdString());
        QVERIFY(control);
        // Switches are sent as a bool, the others as a number with its range: the opacity row
        // sends 0.25 within 0.0 to 1.0.
        if (value.type() == QVariant::Bool)
            control->processValueChange(CFValue(value.toBool()));
        else
            control->processValueChange(CFValue(value.toDouble(), 0.0, 1.0));
        // With no step on the undo stack, the modified state cannot come from there; the document
        // has to track it separately.
        QCOMPARE(document.undoStack()->count(), 0);
        QCOMPARE(document.isModified(), modified);
        QCOMPARE(window.isWindowModified(), modified);

        DialogResponder responder;
        responder.queue(QMessageBox::Cancel);
        QCloseEvent event;
        QCoreApplication::sendEvent(&window, &event);
        // Cancel is queued for every row but used only if the question comes. The select row
        // expects no message and an accepted close, the others one message and a refused close.
        QCOMPARE(responder.messages.size(), modified ? 1 : 0);
        QCOMPARE(event.isAccepted(), !modified);
        // In the select row the window has just accepted its close, so there is nothing to save
        // again.
        if (!modified)
            return;
        // Saved again: nothing left to ask about.
        QVERIFY(window.saveFile(dir.filePath(QStringLiteral("again.kor"))));
        QVERIFY(!document.isModified());
        QVERIFY(!window.isWindowModified());
    }

    // The tab clicked first matters: Preset ends in mode 0 after Output but in mode 2 after
    // Fixture. Output views are interactive in one row, the one that ends on Output.
    void tabsSwitchModes_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("interactive");
        QTest::newRow("Output then Preset") << "Output" << "Preset" << 0 << false;
        QTest::newRow("Fixture then Preset") << "Fixture" << "Preset" << 2 << false;
        QTest::newRow("Preset then Output") << "Preset" << "Output" << 1 << true;
        QTest::newRow("Output then Master") << "Output" << "Master" << 0 << false;
        QTest::newRow("Fixture then Surface") << "Fixture" << "Surface" << 0 << false;
    }

    void tabsSwitchModes()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, mode);
        QFETCH(bool, interactive);
        MainWindow window;
        Output output(QStringLiteral("Projector"));
        auto *view = static_cast<GraphicsView *>(window.createOutputView(&output));
        window.show();
        // The clicks are sent to real buttons, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *left = window.findChild<TabWidget *>(QStringLiteral("leftWidget"));
        QTest::mouseClick(tabButton(left, first), Qt::LeftButton);
        QTest::mouseClick(tabButton(left, second), Qt::LeftButton);
        QCOMPARE(int(window.document()->selectionMode()), mode);
        QCOMPARE(view->isInteractive(), interactive);
        // The view is deleted while its output still exists; output is declared after window and
        // so is destroyed before it.
        window.deleteOutputView(view);
    }

    void drawingModeCursor()
    {
        MainWindow window;
        Document *document = window.document();
        insertSurface(*document, new Quad(QStringLiteral("A")), QStringLiteral("A"));
        insertSurface(*document, new Quad(QStringLiteral("B")), QStringLiteral("B"));
        // The override cursor is a stack shared by the whole application. The test needs it empty
        // at the start, or the null check at the end would mean nothing.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        document->setEditMode(0, 1);
        document->setEditMode(1, 1);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
        // Two calls switched mode 1 on, yet a single call to leave it must clear the cursor. Had
        // each of them pushed a cross, one would still be on the stack here.
        document->setEditMode(1, 2);
        // One cross was set, one is taken away.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void learnModeChecksItsAction()
    {
        MainWindow window;
        QAction *dmx = actionByText(&window, QStringLiteral("Edit &DMX Controls"));
        if (!dmx)
            QSKIP("the learn-mode actions are not part of this build");
        MappingEditionModeVariable *variable = MappingEditionModeVariable::instance();
        // Assigning mode does not tell the window; notify() does, so the two go together. Mode 3
        // is the one that belongs to the DMX action.
        variable->mode = 3;
        variable->notify();
        int checked = 0;
        // Counts every checked action whose text starts with "Edit ", so that a second one left on
        // is noticed as well.
        for (QAction *action : window.findChildren<QAction *>())
            if (action->text().startsWith(QLatin1String("Edit ")) && action->isChecked())
                ++checked;
        QVERIFY(dmx->isChecked());
        QCOMPARE(checked, 1);
        // The variable outlives the window, so mode 0 is also what the next test starts from.
        variable->mode = 0;
        variable->notify();
        QVERIFY(!dmx->isChecked());
    }

    // The menu entries switch their own mode on, another one over, and their
    // own off again.
    void learnActionsToggleTheirMode()
    {
        MainWindow window;
        QAction *midi = actionByText(&window, QStringLiteral("Edit &MIDI Controls"));
        QAction *osc = actionByText(&window, QStringLiteral("Edit &OSC Controls"));
        // Missing actions fail here, while learnModeChecksItsAction() skips when its action is
        // missing.
        QVERIFY(midi && osc);
        const auto checkedCount = [&] {
            int checked = 0;
            for (QAction *action : window.findChildren<QAction *>())
                if (action->text().startsWith(QLatin1String("Edit ")) && action->isChecked())
                    ++checked;
            return checked;
        };
        MappingEditionModeVariable *variable = MappingEditionModeVariable::instance();
        // Needs a start in another mode than 1, since an action triggered in its own mode switches
        // it off. The modes run 0, 1 for MIDI, 4 for OSC, and back to 0 when OSC is triggered
        // again.
        midi->trigger();
        QCOMPARE(variable->mode, 1);
        QVERIFY(midi->isChecked());
        osc->trigger();
        QCOMPARE(variable->mode, 4);
        QVERIFY(osc->isChecked());
        // Moving from MIDI to OSC must uncheck the MIDI action, so one is left and not two.
        QCOMPARE(checkedCount(), 1);
        osc->trigger();
        QCOMPARE(variable->mode, 0);
        QCOMPARE(checkedCount(), 0);
    }
};

KORVALITE_TEST_MAIN(TestFrame)
#include "tst_frame.moc"
