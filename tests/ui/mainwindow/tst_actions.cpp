// The window's commands as the user meets them: every action's text, keys,
// check mark and status tip, the surface commands following the selection, the
// menus in their order, the main tool bar, and the pictures on the buttons.
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/testmain.h"
#include "ui/inspector/selectiongroupcombo.h"
#include "ui/mainwindow/korsplitter.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Searches the window's whole object tree, since findChildren is recursive by default, so menu
// titles and actions owned by nested widgets count as well. The match is exact and includes the
// mnemonic ampersand: "&About" is found, "About" is not.
QList<QAction *> actionsWithText(const MainWindow &window, const QString &text)
{
    QList<QAction *> found;
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            found.append(action);
    return found;
}

// Gives null both when no action has the text and when several do, so "Zoom to fit selected
// surface", which actionTable expects twice, cannot be looked up here. Callers in this file use
// the result without a check, so the text passed must belong to exactly one action of the window.
QAction *actionWithText(const MainWindow &window, const QString &text)
{
    const QList<QAction *> found = actionsWithText(window, text);
    return found.size() == 1 ? found.first() : nullptr;
}

// A menu's entries as the user reads them: texts, "-" for a separator, hidden
// entries left out.
QStringList visibleEntries(const QMenu *menu)
{
    QStringList entries;
    for (const QAction *action : menu->actions()) {
        if (!action->isVisible())
            continue;
        // The visibility test comes first, so a hidden separator leaves no dash behind.
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return entries;
}

// Keeps hidden entries, unlike visibleEntries. Comparing the two lists tells an entry that is in
// the menu but hidden from one that was not added at all, a difference toolsMenuFollowsTheSettings
// depends on.
QStringList allEntries(const QMenu *menu)
{
    QStringList entries;
    for (const QAction *action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return entries;
}

// Looks at the menu bar's own titles and not at submenus, which is why shortcutDetails finds "Open
// Recent" by walking the File menu itself. The title is compared with its ampersand, and the
// result is null when nothing matches.
QMenu *menuTitled(const MainWindow &window, const QString &title)
{
    for (QAction *action : window.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

// Renders an icon so that it can be compared with a picture file. QImage's equality also looks at
// the pixel format, so both sides have to be converted to ARGB32 first. The layout pictures are 22
// by 22, the size iconResources demands, so at a device pixel ratio of 1 the icon is not scaled
// before the comparison.
QImage pictureOf(const QIcon &icon, QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off)
{
    return icon.pixmap(QSize(22, 22), mode, state).toImage().convertToFormat(QImage::Format_ARGB32);
}

void saveArtifact(const QImage &image, const QString &name)
{
    // Without the variable, or with an empty one, nothing is written, so an ordinary run leaves no
    // pictures behind.
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return;
    // mkpath creates missing parent folders too and succeeds when the folder already exists, so
    // each call can repeat it.
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}

// Puts a surface into the list under a group (or at the top level with -1),
// announced to the item model as an edit would be.
int insertInto(Document &document, Surface *surface, const QString &name, int parentRow)
{
    // The new surface goes at the end of the list, so the rows handed out earlier keep their
    // numbers. That lets a test build a tree with fixed parent rows: a group inserted first is row
    // 0, and its member can name 0 as the parent.
    const int row = document.rowCount();
    surface->setName(name);
    // The insertion has to stand between the begin and end calls. Whatever listens to the item
    // model, the selection model included, is told of the new row before and after the change and
    // can keep its indexes right.
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, parentRow, surface);
    document.endSurfaceInsertion();
    return row;
}

// Replaces the whole selection in one step, so listeners see one change instead of one for each
// row. An empty list clears the selection. Choosing the rows that are already selected changes
// nothing, and the selection model then sends no signal.
void selectRows(Document &document, const QList<int> &rows)
{
    QItemSelection selection;
    for (int row : rows)
        selection.select(document.index(row, 0), document.index(row, 0));
    document.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Two names in place of a bool, so that the last column of the action table can be read without
// looking up what true means.
enum Availability { Enabled, Disabled };
// Plain is an action that cannot be checked at all. The other two are checkable and differ in how
// they start, so a single column covers both isCheckable() and isChecked().
enum Check { Plain, Unchecked, Checked };

} // namespace

// QtTest keeps table cells as meta types, so both enums must be declared before addColumn and
// QFETCH use them. The macro specialises a Qt template and therefore has to stand outside the
// unnamed namespace above.
Q_DECLARE_METATYPE(Availability)
Q_DECLARE_METATYPE(Check)

class TestActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function and, in a test with a table, before each row.
    // The function's name decides whether the shared window survives.
    void init()
    {
        // The window reads settings when it is built, as startStatesFromSettings shows. Clearing
        // them here gives the tests their default start states and keeps a value stored by one row
        // from reaching the next.
        QSettings().clear();
        // The table's rows share one window; no other test may meet it.
        if (QLatin1String(QTest::currentTestFunction()) != QLatin1String("actionTable"))
            m_tableWindow.reset();
    }

    // Needed when actionTable is the last function run, for example when it is run alone: no
    // further init() then drops the window. Widgets have to be gone before the application object
    // is, so it is not left to the destructor of the test class.
    void cleanupTestCase()
    {
        m_tableWindow.reset();
    }

    void actionTable_data()
    {
        // The order of the columns has to match the order in which the row helper and the two undo
        // rows at the end stream their values.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QKeySequence>>("keys");
        QTest::addColumn<Check>("check");
        QTest::addColumn<QString>("statusTip");
        QTest::addColumn<Availability>("availability");

        // Portable text is read the same way whatever the system's language, so "Ctrl+I" gives the
        // same sequence everywhere.
        const auto keys = [](const char *portable) {
            return QList<QKeySequence>{QKeySequence(QString::fromLatin1(portable), QKeySequence::PortableText)};
        };
        // Takes the first of the platform's bindings for a standard key. Where the platform has
        // none the result is an empty sequence, and the list still holds one item.
        const auto standard = [](QKeySequence::StandardKey key) { return QList<QKeySequence>{QKeySequence(key)}; };
        // A list with one empty sequence, not an empty list. actionTable then takes its single key
        // branch, and shortcut() returns just such an empty sequence for an action without keys.
        const QList<QKeySequence> none{QKeySequence()};

        // The text serves twice, as the name of the row in the test report and as the key by which
        // actionTable finds the action. An altered menu text must therefore be altered here as
        // well, ampersand and dots included.
        const auto row = [](const char *text, const QList<QKeySequence> &shortcut, Check check, const char *tip,
                             Availability availability) {
            QTest::newRow(text) << QString::fromUtf8(text) << shortcut << check << QString::fromUtf8(tip)
                                << availability;
        };

        // File.
        row("&New Project", standard(QKeySequence::New), Plain, "Create a new document", Enabled);
        row("&Open Project...", standard(QKeySequence::Open), Plain, "Open an existing document", Enabled);
        row("Import Media...", keys("Ctrl+I"), Plain, "Import new media", Enabled);
        row("Import 3D Object...", keys("Ctrl+3"), Plain, "Import new 3D object as a new Surface", Enabled);
        row("&Save Project", standard(QKeySequence::Save), Plain, "Save this document", Enabled);
        // The key the shortcut list names where the platform binds none.
        const QList<QKeySequence> saveAs = QKeySequence::keyBindings(QKeySequence::SaveAs);
        // mid(0, 1) cuts several bindings down to the first, so the list has one item on either
        // path and is compared through shortcut().
        row("&Save Project As...", saveAs.isEmpty() ? keys("Ctrl+Shift+S") : saveAs.mid(0, 1), Plain,
            "Save this document with a different filename", Enabled);
        row("&Export Input...", none, Plain, "Export the input objects in various formats", Enabled);
        row("&Export Output...", none, Plain, "Export the output objects in various formats", Enabled);
        row("&Export Fixtures...", none, Plain, "Export the fixtures library", Enabled);
        row("&Import Fixtures...", none, Plain, "Import the fixtures from a file", Enabled);
        row("Import SVG Lines...", none, Plain, "Generate lines from an SVG file.", Enabled);
        row("Export to MiniKor", none, Plain, "Export the mapping to MiniKor.", Enabled);
        row("&Preferences...", standard(QKeySequence::Preferences), Plain, "Open the preferences", Enabled);
        row("Reset to Factory defaults", none, Plain, "Reset the preferences to factory defaults", Enabled);
        row("E&xit", keys("Ctrl+Q"), Plain, "Exit the application", Enabled);
        // Edit.
        row("C&opy", keys("Ctrl+C"), Plain, "Copy the selected surfaces to the clipboard", Enabled);
        row("Paste", keys("Ctrl+V"), Plain, "Paste the surfaces on the clipboard", Enabled);
        // This command and the grouping one start greyed out because a new window has no selected
        // surface. How they come alive is checked in surfaceCommandsFollowTheSelection.
        row("&Duplicate Selected Surface", keys("Ctrl+D"), Plain, "", Disabled);
        row("&Group Selected Surfaces", keys("Ctrl+G"), Plain, "", Disabled);
        row("Lock Surfaces Movement", none, Unchecked,
            "Lock affine transformations ( block the possibility to move, scale or rotate any surface)", Enabled);
        // Snapping is on from the start. lockAndSnapReachBothScenes builds on this, as its first
        // trigger is expected to switch snapping off.
        row("Snap To Objects", keys("Alt+S"), Checked,
            "Snap the currently selected handle to other objects handles when being close enough", Enabled);
        // Controls.
        row("Edit &Keyboard Controls", keys("Ctrl+Shift+K"), Unchecked, "Edit Keyboard Controls", Enabled);
        row("Edit &MIDI Controls", keys("Ctrl+Shift+M"), Unchecked, "Edit MIDI Controls", Enabled);
        row("Edit &DMX Controls", keys("Ctrl+Shift+D"), Unchecked, "Edit DMX Controls", Enabled);
        row("Edit &OSC Controls", keys("Ctrl+Shift+O"), Unchecked, "Edit OSC Controls", Enabled);
        row("&Controls List", keys("Ctrl+L"), Plain, "Controls List", Enabled);
        row("&Clear all controls", none, Plain, "Clear all controls", Enabled);
        // View.
        row("Zoom to selected surface", keys("Alt+Z"), Plain, "", Enabled);
        row("Fit To Window", keys("Ctrl+="), Plain, "", Enabled);
        row("Zoom In", standard(QKeySequence::ZoomIn), Plain, "", Enabled);
        row("Zoom Out", standard(QKeySequence::ZoomOut), Plain, "", Enabled);
        row("Actual Pixel Size", keys("Ctrl+0"), Plain, "", Enabled);
        row("Input", none, Unchecked, "Use maximum space for the input view", Enabled);
        row("Output Preview", none, Unchecked, "Use maximum space for the preview output view", Enabled);
        row("Dual View", none, Checked, "Show the two views side by side", Enabled);
        row("Switch &Orientation", none, Plain, "Toggle orientation of the input and preview output views", Enabled);
        row("Collapse Views", keys("Ctrl+Shift+V"), Unchecked, "Show/hide the UV view and preview", Enabled);
        // Output.
        row("Desktop Mode", keys("Ctrl+T"), Checked, "Show the outputs in desktop windows", Enabled);
        row("Full Screen Mode", keys("Ctrl+U"), Unchecked, "Show the outputs in full screen windows", Enabled);
        // Unchecked holds because init() has emptied the settings. With "overlayEnabled" stored as
        // true the same action starts checked.
        row("Show Info", keys("Ctrl+Shift+I"), Unchecked, "", Enabled);
        row("Show Testcard", keys("Ctrl+Shift+T"), Unchecked,
            "Display a test pattern, disabling overlay/cursor/master opacity", Enabled);
        row("&Cursor", keys("Ctrl+Shift+C"), Unchecked,
            "Show cursor in the output when the mouse is over the desktop preview or output", Enabled);
        row("Highlight &Background", keys("Ctrl+Shift+B"), Unchecked,
            "Use the configured color as background color in output and preview", Enabled);
        row("Highlight Selection", keys("Ctrl+Alt+S"), Unchecked, "Render the selected objects in white", Enabled);
        row("Save Outputs as default", none, Plain,
            "Save current output setup as default. Will be used when starting a new project.", Enabled);
        row("Reset Outputs to factory", none, Plain, "Reset stored outputs setup to default", Enabled);
        row("Import Outputs...", none, Plain, "Import output setup from file", Enabled);
        row("Export Outputs...", none, Plain, "Export output setup to a file", Enabled);
        // Tools.
        row("&Spacial Scanner...", none, Plain, "Capture the image of the scene as seen by the projector", Enabled);
        row("LED Scanner...", none, Plain, "Shows LED scanner window to auto map your LED pixels", Enabled);
        row("Fixtures Editor", none, Unchecked, "Shows/Hides the fixtures editor window", Enabled);
        row("DMX Monitor", none, Unchecked, "Shows/Hides the DMX monitor window", Enabled);
        row("Scripting...", none, Plain, "", Enabled);
        // The three log actions belong to the window whether or not the Tools menu shows them, so
        // the table finds them even with no settings stored. toolsMenuFollowsTheSettings covers
        // when they appear.
        row("Enable Log", none, Plain, "Enable the logs of Korvalite. An application restart is needed", Enabled);
        row("Disable Log", none, Plain, "Disable the logs of Korvalite.", Enabled);
        row("Send Current Log", none, Plain, "Send the currently captured log to Tessarwind & Quarry Atelier.",
            Enabled);
        // Help.
        row("&About", none, Plain, "About Korvalite", Enabled);
        row("Keyboard Shortcuts", none, Plain, "Shows the keyboard shortcuts", Enabled);
        row("OSC Channel List", none, Plain, "Shows the OSC channels", Enabled);
        // This row and the next two expect entries that are greyed out in themselves, not because
        // of a selection or a setting made here.
        row("Korvalite Website", none, Plain, "Korvalite Website", Disabled);
        row("Korvalite Online Tutorials", none, Plain, "Korvalite Online Tutorials", Disabled);
        row("Online Forum", none, Plain, "Online Forum", Disabled);
        // Outside the menus.
        row("Object Isolation", none, Unchecked, "Show selected objects only", Enabled);
        row("Highlight Input &Background", none, Unchecked, "Use the configured color as background color in input",
            Enabled);
        row("Zoom In UV View", none, Plain, "Zoom In UV View", Enabled);
        row("Zoom Out UV View", none, Plain, "Zoom Out UV View", Enabled);
        row("Fit UV View to Window", none, Plain, "Fit UV View to Window", Enabled);
        row("Zoom In Preview", none, Plain, "Zoom In Preview", Enabled);
        row("Zoom Out Preview", none, Plain, "Zoom Out Preview", Enabled);
        row("Fit Preview To Window", none, Plain, "Fit Preview To Window", Enabled);
        // One row stands for two actions with the same text. actionTable expects both of them and
        // holds each to the same values.
        row("Zoom to fit selected surface", none, Plain, "Zoom to fit selected surface", Enabled);
        row("Enable audio in Input Preview", none, Unchecked,
            "Specify if a media playing in Input Preview should playback audio", Enabled);
        // Made by the undo stack: enabled while there is something to undo.
        QTest::newRow("&Undo") << QStringLiteral("&Undo") << QKeySequence::keyBindings(QKeySequence::Undo) << Plain
                               << QStringLiteral("Undo") << Disabled;
        // Here the platform's full list of bindings is expected, not just the first. Where Redo
        // has two, say Ctrl+Y and Ctrl+Shift+Z, the list has two items and actionTable compares it
        // with shortcuts(), so their order counts too.
        QTest::newRow("&Redo") << QStringLiteral("&Redo") << QKeySequence::keyBindings(QKeySequence::Redo) << Plain
                               << QStringLiteral("Redo") << Disabled;
    }

    // Each row looks up its action by text and holds it against the columns. The rows can share a
    // window because they read from it and change nothing but visibility, which is put back.
    void actionTable()
    {
        QFETCH(QString, text);
        QFETCH(QList<QKeySequence>, keys);
        QFETCH(Check, check);
        QFETCH(QString, statusTip);
        QFETCH(Availability, availability);

        // Built on the first row that needs it, after init() has cleared the settings, so the
        // start states in the table are the defaults. init() leaves it in place while the current
        // function is still actionTable.
        if (!m_tableWindow)
            m_tableWindow = std::make_unique<MainWindow>();
        const MainWindow &window = *m_tableWindow;
        const QList<QAction *> actions = actionsWithText(window, text);
        // One action per text, but for the two per-view "zoom to selected".
        QCOMPARE(actions.size(), text == QLatin1String("Zoom to fit selected surface") ? 2 : 1);
        for (QAction *action : actions) {
            // The window itself must own the action, not a menu or a tool bar. The cast brings the
            // window pointer to the QObject type that parent() returns.
            QCOMPARE(action->parent(), static_cast<const QObject *>(&window));
            // One expected key is compared with the primary shortcut, any other number with the
            // whole list. An action without keys has an empty shortcuts() list, so the single
            // empty sequence in "none" matches only by this route.
            if (keys.size() == 1)
                QCOMPARE(action->shortcut(), keys.first());
            else
                QCOMPARE(action->shortcuts(), keys);
            // Plain expects false from both checks, Unchecked expects true then false, and Checked
            // expects true twice.
            QCOMPARE(action->isCheckable(), check != Plain);
            QCOMPARE(action->isChecked(), check == Checked);
            QCOMPARE(action->statusTip(), statusTip);
            // A hidden action reads as disabled: shown for a moment, it
            // tells whether it was greyed out itself.
            const bool visible = action->isVisible();
            // With no settings stored, "Enable Log" and "Disable Log" are hidden, yet the table
            // expects them Enabled. Read while hidden, isEnabled() would return false for both,
            // and these rows would fail although nobody greyed the actions out.
            action->setVisible(true);
            QCOMPARE(action->isEnabled(), availability == Enabled);
            action->setVisible(visible);
            // No action in the table may carry an object name, so the text is what identifies it.
            QVERIFY(action->objectName().isEmpty());
        }
    }

    // Covers properties the action table has no column for: shortcut contexts, menu roles and the
    // prepared entries for recent projects.
    void shortcutDetails()
    {
        MainWindow window;
        // An application shortcut works from whichever window of the program is active, such as a
        // separate output window. A window shortcut, as expected of "Fit To Window" below, needs
        // its own window to be active.
        QCOMPARE(actionWithText(window, QStringLiteral("Zoom to selected surface"))->shortcutContext(),
            Qt::ApplicationShortcut);
        QCOMPARE(actionWithText(window, QStringLiteral("Fit To Window"))->shortcutContext(), Qt::WindowShortcut);
        // On macOS the role moves the entry into the application menu. TextHeuristicRole, expected
        // of "E&xit", is Qt's default, which leaves Qt to decide from the text.
        QCOMPARE(actionWithText(window, QStringLiteral("&Preferences..."))->menuRole(), QAction::PreferencesRole);
        QCOMPARE(actionWithText(window, QStringLiteral("E&xit"))->menuRole(), QAction::TextHeuristicRole);

        // Five hidden entries for the recent projects, no text yet.
        QMenu *file = menuTitled(window, QStringLiteral("&File"));
        // A failed QVERIFY returns from the function, so the pointer is not used below when the
        // menu is missing.
        QVERIFY(file);
        QMenu *recent = nullptr;
        for (QAction *action : file->actions())
            if (action->text() == QLatin1String("Open Recent"))
                recent = action->menu();
        QVERIFY(recent);
        // The five entries exist from the start and are only hidden, so the submenu has a fixed
        // size even with no recent project stored.
        QCOMPARE(recent->actions().size(), 5);
        for (QAction *action : recent->actions()) {
            QVERIFY(!action->isVisible());
            QVERIFY(action->text().isEmpty());
        }
    }

    // Both values are tried, since a window that ignored the settings would still pass the row
    // that equals its default.
    void startStatesFromSettings_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }

    // The settings must be written before the window is built, because the check marks are read
    // right after construction with nothing in between to refresh them.
    void startStatesFromSettings()
    {
        QFETCH(bool, stored);
        QSettings settings;
        settings.setValue(QStringLiteral("overlayEnabled"), stored);
        settings.setValue(QStringLiteral("enableAudioInUv"), stored);
        // Writes the values out at once, so they are stored before the window looks them up
        // through a settings object of its own.
        settings.sync();
        MainWindow window;
        QCOMPARE(actionWithText(window, QStringLiteral("Show Info"))->isChecked(), stored);
        QCOMPARE(actionWithText(window, QStringLiteral("Enable audio in Input Preview"))->isChecked(), stored);
    }

    // The tree is described once here and built in the test itself, so the row numbers in this
    // table and the order of the insertions there must change together.
    void surfaceCommandsFollowTheSelection_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<bool>("group");

        // Rows: 0 group G1, 1 A in G1, 2 group G2, 3 B in G2, 4 C and 5 D at the top.
        QTest::newRow("nothing selected") << QList<int>{} << false << false;
        // A single surface can be duplicated but not grouped: grouping is expected with two or
        // more rows at the earliest.
        QTest::newRow("one surface") << QList<int>{4} << true << false;
        QTest::newRow("two top-level surfaces") << QList<int>{4, 5} << true << true;
        // The parents of these rows are -1 and 0, so they differ, yet grouping is expected. What
        // sets this case apart from the next two is that the parent of row 1 is selected itself.
        QTest::newRow("a group and its own member") << QList<int>{0, 1} << true << true;
        // Rows 1 and 3 have the parents 0 and 2, and neither group is selected, so grouping is
        // refused. Duplicating does not depend on the parents.
        QTest::newRow("members of two groups") << QList<int>{1, 3} << true << false;
        QTest::newRow("a member and a top-level surface") << QList<int>{1, 4} << true << false;
    }

    void surfaceCommandsFollowTheSelection()
    {
        QFETCH(QList<int>, rows);
        QFETCH(bool, duplicate);
        QFETCH(bool, group);

        MainWindow window;
        Document &document = *window.document();
        // The order fixes the row numbers: G1 lands in row 0 because the new document is empty,
        // and A can then name 0 as its parent. Likewise G2 becomes row 2, the parent given for B.
        insertInto(document, new SurfaceGroup(false), QStringLiteral("G1"), -1);
        insertInto(document, new Quad, QStringLiteral("A"), 0);
        insertInto(document, new SurfaceGroup(false), QStringLiteral("G2"), -1);
        insertInto(document, new Quad, QStringLiteral("B"), 2);
        insertInto(document, new Quad, QStringLiteral("C"), -1);
        insertInto(document, new Quad, QStringLiteral("D"), -1);
        // Confirms the tree before anything is selected, so a change in how rows are inserted
        // fails here and not as a puzzling button state further down.
        QCOMPARE(document.parentRow(1), 0);
        QCOMPARE(document.parentRow(3), 2);

        // From a selection of all, so that every row is a change.
        selectRows(document, {0, 1, 2, 3, 4, 5});
        // For "nothing selected" the detour matters most: an empty selection over an empty one
        // sends no signal, and the two commands would merely show their start state.
        selectRows(document, rows);
        QCOMPARE(actionWithText(window, QStringLiteral("&Duplicate Selected Surface"))->isEnabled(), duplicate);
        QCOMPARE(actionWithText(window, QStringLiteral("&Group Selected Surfaces"))->isEnabled(), group);
    }

    // The command stays enabled in an inactive window but does nothing there. The test triggers it
    // once before and once after activation and reads the effect from the number of rows.
    void groupingNeedsTheActiveWindow()
    {
        MainWindow window;
        Document &document = *window.document();
        insertInto(document, new Quad, QStringLiteral("C"), -1);
        insertInto(document, new Quad, QStringLiteral("D"), -1);
        selectRows(document, {0, 1});
        QAction *group = actionWithText(window, QStringLiteral("&Group Selected Surfaces"));
        QVERIFY(group->isEnabled());

        // Not the active window: nothing happens.
        QVERIFY(!window.isActiveWindow());
        // trigger() does nothing for a disabled action, so the check that it is enabled comes
        // first. The unchanged count of 2 then shows that the command itself declined.
        group->trigger();
        QCOMPARE(document.rowCount(), 2);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // Activation is granted by the window system some time after the request, so the state is
        // polled for up to 15 seconds instead of being read once.
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 15000);
        group->trigger();
        // The two surfaces stay and the new group adds a row, which makes 3.
        QCOMPARE(document.rowCount(), 3);
        // The group's row is read from its member instead of being assumed. Rows 1 and 2 must
        // share a parent, and as neither is its own parent, that leaves row 0 for the group.
        const int groupRow = document.parentRow(1);
        QVERIFY(groupRow >= 0);
        QVERIFY(dynamic_cast<SurfaceGroup *>(document.surfaceAt(groupRow)));
        QCOMPARE(document.parentRow(2), groupRow);
        QVERIFY(document.undoStack()->canUndo());
    }

    // Each switch is thrown both ways and read back from the position scene and the UV scene, so a
    // connection missing on one side shows up.
    void lockAndSnapReachBothScenes()
    {
        MainWindow window;
        QAction *lock = actionWithText(window, QStringLiteral("Lock Surfaces Movement"));
        QAction *snap = actionWithText(window, QStringLiteral("Snap To Objects"));
        QVERIFY(!window.positionScene()->blockAffineModification());
        QVERIFY(!window.uvScene()->blockAffineModification());

        lock->trigger();
        QVERIFY(window.positionScene()->blockAffineModification());
        QVERIFY(window.uvScene()->blockAffineModification());
        // setChecked() sends toggled but not triggered, while trigger() above sends both.
        // Expecting the scenes to follow here means the lock has to act on the check mark's
        // change, whatever caused it.
        lock->setChecked(false);
        QVERIFY(!window.positionScene()->blockAffineModification());
        QVERIFY(!window.uvScene()->blockAffineModification());

        QCOMPARE(window.positionScene()->snappingState(), 1);
        // The action starts checked, so the first trigger takes the state from 1 to 0 and the
        // second brings it back to 1.
        snap->trigger();
        QCOMPARE(window.positionScene()->snappingState(), 0);
        QCOMPARE(window.uvScene()->snappingState(), 0);
        snap->trigger();
        QCOMPARE(window.positionScene()->snappingState(), 1);
        QCOMPARE(window.uvScene()->snappingState(), 1);

        QAction *highlight = actionWithText(window, QStringLiteral("Highlight Selection"));
        highlight->trigger();
        QAction *isolation = actionWithText(window, QStringLiteral("Object Isolation"));
        isolation->trigger();
        // Isolation is kept by the document, not by a scene. The action starts unchecked, so one
        // trigger switches it on.
        QVERIFY(window.document()->isObjectIsolationOn());
    }

    // Sets both orientations explicitly, so the result does not depend on the one a new window
    // starts with.
    void layoutIconsFollowTheOrientation()
    {
        MainWindow window;
        QAction *dual = actionWithText(window, QStringLiteral("Dual View"));
        QAction *input = actionWithText(window, QStringLiteral("Input"));
        QAction *preview = actionWithText(window, QStringLiteral("Output Preview"));

        window.setOrientation(false);
        QCOMPARE(pictureOf(dual->icon()), QImage(QStringLiteral(":doubleH.png")).convertToFormat(QImage::Format_ARGB32));
        // The On state is what a checked button shows, and it has to come from the "_pressed"
        // file, not from the plain picture drawn differently.
        QCOMPARE(pictureOf(dual->icon(), QIcon::Normal, QIcon::On),
            QImage(QStringLiteral(":doubleH_pressed.png")).convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(pictureOf(input->icon()),
            QImage(QStringLiteral(":expandSurfaceH.png")).convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(pictureOf(preview->icon()),
            QImage(QStringLiteral(":expandPreviewH.png")).convertToFormat(QImage::Format_ARGB32));

        // Side by side: the V pictures, on the tool bar's buttons too.
        window.setOrientation(true);
        // Qt names a splitter by the direction in which its children are lined up, so
        // Qt::Horizontal means side by side even though the pictures for it end in V.
        QCOMPARE(window.findChild<KorSplitter *>()->orientation(), Qt::Horizontal);
        QCOMPARE(pictureOf(dual->icon()), QImage(QStringLiteral(":doubleV.png")).convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(pictureOf(input->icon()),
            QImage(QStringLiteral(":expandSurfaceV.png")).convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(pictureOf(preview->icon(), QIcon::Normal, QIcon::On),
            QImage(QStringLiteral(":expandPreviewV_pressed.png")).convertToFormat(QImage::Format_ARGB32));
        // The button is found as a plain QWidget and its icon is read as a property, so the test
        // does not depend on the button's class. A widget without that property would give an
        // empty icon and fail the comparison.
        auto *button = window.findChild<QWidget *>(QStringLiteral("dualViewToolbutton"));
        QVERIFY(button);
        QCOMPARE(pictureOf(button->property("icon").value<QIcon>()),
            QImage(QStringLiteral(":doubleV.png")).convertToFormat(QImage::Format_ARGB32));
    }

    // The names are bare: iconResources adds the ending for the normal picture and for the one of
    // twice the size.
    void iconResources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // The action size equals the icon size that mainToolBar expects of the bar, so those
        // pictures fit it without scaling.
        const QSize action(22, 22), small(16, 16), tab(24, 24);
        for (const char *name : {"undo", "undo_pressed", "undo_disabled", "redo", "redo_pressed", "redo_disabled",
                 "blockAffine", "blockAffine_pressed", "snap", "snap_pressed", "snap_disabled", "switchOrientation",
                 "switchOrientation_pressed", "doubleH", "doubleH_pressed", "expandSurfaceH",
                 "expandSurfaceH_pressed", "expandPreviewH", "expandPreviewH_pressed", "doubleV", "doubleV_pressed",
                 "expandSurfaceV", "expandSurfaceV_pressed", "expandPreviewV", "expandPreviewV_pressed"})
            QTest::newRow(name) << QString::fromLatin1(name) << action;
        for (const char *name : {"zoomin", "zoomin_pressed", "zoomout", "zoomout_pressed", "zoomfit",
                 "zoomfit_pressed", "zoomselsurf", "zoomselsurf_pressed", "audio_mute_on_button",
                 "audio_mute_off_button", "plus", "minus"})
            QTest::newRow(name) << QString::fromLatin1(name) << small;
        for (const char *name : {"tab_media", "tab_media_on", "tab_surface", "tab_surface_on", "tab_fixture",
                 "tab_fixture_on", "tab_preset", "tab_preset_on", "tab_output", "tab_output_on", "tab_master",
                 "tab_master_on", "tab_transparent"})
            QTest::newRow(name) << QString::fromLatin1(name) << tab;
    }

    // Every picture the window names is compiled in, with a companion of twice
    // its size; all but the transparent tab show something.
    void iconResources()
    {
        // The resources are opened directly by name and no window is built, so a failure here
        // points to the picture files and not to the code that uses them.
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QImage normal(QStringLiteral(":%1.png").arg(name));
        const QImage twice(QStringLiteral(":%1@2x.png").arg(name));
        // A missing resource loads as a null image of size 0 by 0, so this line also catches a
        // picture that was not compiled in. size() counts real pixels, so a 22 by 22 picture needs
        // a companion of 44 by 44.
        QCOMPARE(normal.size(), size);
        QCOMPARE(twice.size(), size * 2);
        // Counts the pixels that are more than half opaque. At least nine are needed for a picture
        // to count as showing something, so an empty or nearly empty file of the right size does
        // not pass.
        int opaque = 0;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x)
                opaque += qAlpha(normal.pixel(x, y)) > 128 ? 1 : 0;
        if (name == QLatin1String("tab_transparent"))
            QCOMPARE(opaque, 0);
        else
            QVERIFY2(opaque > 8, qPrintable(QString::number(opaque)));
    }

    // A button's pressed or on picture differs from its picture at rest.
    void iconStatesDiffer()
    {
        for (const char *base : {"undo", "snap", "blockAffine", "doubleV", "zoomin", "tab_surface", "movie_play",
                 "movie_pause", "movie_loop", "movie_once", "noflip", "xflip", "yflip", "xyflip", "reveal"}) {
            const QImage rest(QStringLiteral(":%1.png").arg(QLatin1String(base)));
            // Two naming schemes are in use. "undo" has "undo_pressed", while "tab_surface" has no
            // such file: its first load gives a null image, and the second try finds
            // "tab_surface_on".
            QImage other(QStringLiteral(":%1_pressed.png").arg(QLatin1String(base)));
            if (other.isNull())
                other = QImage(QStringLiteral(":%1_on.png").arg(QLatin1String(base)));
            // The base name is the failure message, as the loop has no table rows that would tell
            // which picture was at fault.
            QVERIFY2(!other.isNull() && other != rest, base);
        }
    }

    // Every picture the media panel names (its form, read here, and the
    // list's assign button) is compiled in and shows something, with a
    // companion of twice its size; only the built-in "reveal" has none.
    void mediaPanelIcons_data()
    {
        QTest::addColumn<QString>("name");
        // The names come from the form itself, so a picture added to the panel is tested without
        // touching this table. If the file cannot be opened the list stays empty, and the short
        // count below then adds a name that no resource has, which turns the problem into a
        // failing row.
        QFile form(QStringLiteral(KORVALITE_MEDIA_FORM));
        QStringList names;
        if (form.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // Matches a resource path standing alone between two tags: ">:/plus.png<" gives
            // "plus". The slash is optional, and a path with a folder in it does not match because
            // the name may hold only letters, digits and underscores.
            const QRegularExpression picture(QStringLiteral(">:/?([A-Za-z0-9_]+)\\.png<"));
            auto matches = picture.globalMatch(QString::fromUtf8(form.readAll()));
            while (matches.hasNext()) {
                // Several buttons may use the same picture, and each name should give one row.
                const QString name = matches.next().captured(1);
                if (!names.contains(name))
                    names.append(name);
            }
        }
        // A form that names fewer pictures than it has buttons was not read.
        if (names.size() < 20)
            names.append(QStringLiteral("<media form unread>"));
        // These two are set in code and not in the form, so they are added by hand. They come
        // after the count above, which has to judge the form alone.
        names << QStringLiteral("assign_media") << QStringLiteral("assign_media_press");
        for (const QString &name : qAsConst(names))
            QTest::newRow(qPrintable(name)) << name;
    }

    void mediaPanelIcons()
    {
        QFETCH(QString, name);
        const QImage normal(QStringLiteral(":%1.png").arg(name));
        // Checked before the pixels are counted, as a null image has none and would otherwise be
        // reported merely as showing too little.
        QVERIFY2(!normal.isNull(), qPrintable(name));
        int opaque = 0;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x)
                opaque += qAlpha(normal.pixel(x, y)) > 128 ? 1 : 0;
        QVERIFY2(opaque > 8, qPrintable(QString::number(opaque)));
        // No fixed size is expected here, unlike in iconResources: the companion is measured
        // against the normal picture, whatever its size.
        if (name != QLatin1String("reveal"))
            QCOMPARE(QImage(QStringLiteral(":%1@2x.png").arg(name)).size(), normal.size() * 2);
    }

    // The guide in the README walks through a show by menu paths written
    // "**Menu › Entry**" (a submenu may stand between, or be the last step):
    // each of them is in the menus of a real window, with scripting switched
    // on so that every entry a setting adds is there.
    void readmeMenuPathsAreInTheMenus()
    {
        QFile readme(QStringLiteral(KORVALITE_README));
        QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(readme.readAll());
        // The spaces are part of the separator, so splitting a path at it gives the bare step
        // names with nothing to trim.
        const QString separator = QStringLiteral(" \u203A ");
        QStringList paths;
        // The text between the stars may hold neither a star nor a line break, so a path wrapped
        // over two lines is not found here. The count below would then notice its separator.
        QRegularExpressionMatchIterator found =
            QRegularExpression(QStringLiteral("\\*\\*([^*\\n]+)\\*\\*")).globalMatch(text);
        int boldSeparators = 0;
        while (found.hasNext()) {
            const QString bold = found.next().captured(1);
            if (bold.contains(separator)) {
                paths << bold;
                // Counts separators, not paths: a path with a submenu in between has three steps
                // and adds 2.
                boldSeparators += bold.count(separator);
            }
        }
        // A path written any other way would escape the check.
        QCOMPARE(text.count(QChar(0x203A)), boldSeparators);
        // Guards against an empty result, with which the loop below would have nothing to check
        // and pass.
        QVERIFY(paths.size() >= 10);

        // The setting has to be stored before the window is built, since the menus are put
        // together then. It can be removed straight afterwards, as the finished window keeps its
        // entries.
        QSettings().setValue(QStringLiteral("enableScripting"), true);
        MainWindow window;
        QSettings().remove(QStringLiteral("enableScripting"));
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Takes its argument by value because remove() changes the string in place. The guide is
        // written without mnemonics, so "&File" has to become "File" before it is compared.
        const auto plain = [](QString entry) { return entry.remove(QLatin1Char('&')); };
        QStringList missing;
        for (const QString &path : qAsConst(paths)) {
            const QStringList steps = path.split(separator);
            // Each path starts again at the menu bar, and the level then moves down one menu with
            // every step matched. Hidden entries count as present, since visibility is not asked.
            QList<QAction *> level = window.menuBar()->actions();
            bool ok = true;
            for (const QString &step : steps) {
                QAction *match = nullptr;
                for (QAction *action : qAsConst(level))
                    if (!action->isSeparator() && plain(action->text()) == step)
                        match = action;
                if (!match) {
                    ok = false;
                    break;
                }
                // A submenu as the last step is fine, as its actions are simply not looked at. An
                // entry without a submenu leaves an empty level, so a path that goes on past it
                // finds no match and is reported.
                level = match->menu() ? match->menu()->actions() : QList<QAction *>();
            }
            if (!ok)
                missing << path;
        }
        // The paths are collected first and reported together, so one run shows all that needs
        // mending.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
    }

    // The menu notes name the menu entries that are shown greyed out; each one
    // named is an entry of its menu and greyed out in a new window.
    void menuNotesNameTheGreyedOutEntries()
    {
        QFile readme(QStringLiteral(KORVALITE_MENU_NOTES));
        QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
        // The list: "  - Menu: entry, entry, ..." lines (continued on lines
        // indented by four) under the item that introduces them.
        QMap<QString, QStringList> listed;
        // Stays false until the introducing item is met, so lines of the same shape elsewhere in
        // the notes are not taken for part of the list.
        bool inList = false;
        QString menu;
        QString entries;
        // Stores the menu gathered so far and starts afresh. With no menu pending it stores
        // nothing, so calling it before the first menu line does no harm. Entries are split at a
        // comma and a space, so a name holding both would fall apart.
        const auto flush = [&] {
            if (!menu.isEmpty())
                listed[menu] = entries.split(QStringLiteral(", "));
            menu.clear();
            entries.clear();
        };
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("- Menu commands shown but not yet available"))) {
                inList = true;
                continue;
            }
            if (!inList)
                continue;
            if (line.startsWith(QLatin1String("  - "))) {
                // A new menu line is what ends the one before it, continuation lines included, so
                // the pending menu is stored before its variables are filled again.
                flush();
                const int colon = line.indexOf(QLatin1String(": "));
                QVERIFY2(colon > 0, qPrintable(line));
                // For "  - File: A, B" the name starts at 4 and the colon is at 8, so mid(4, 4)
                // gives "File". The entries start two further on, at 10, which gives "A, B".
                menu = line.mid(4, colon - 4);
                entries = line.mid(colon + 2).trimmed();
            } else if (line.startsWith(QLatin1String("    ")) && !menu.isEmpty()) {
                // Joined with one space, so a line that ends in a comma is split correctly later:
                // "A," and "B" become "A, B". An entry broken between two words is mended the same
                // way.
                entries += QLatin1Char(' ') + line.trimmed();
            } else if (!line.startsWith(QLatin1String("  ")) || line.trimmed().isEmpty()) {
                // A blank line or one that is not indented ends the list, but not before a menu
                // has been read. Such lines between the introduction and the first menu are passed
                // over.
                if (!menu.isEmpty() || !listed.isEmpty())
                    break;
            }
        }
        // The last menu has no menu line after it to store it, so it is stored here.
        flush();
        QVERIFY(!listed.isEmpty());

        MainWindow window;
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
        QStringList wrong;
        for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
            QMenu *found = nullptr;
            for (QAction *action : window.menuBar()->actions())
                if (action->menu() && plain(action->text()) == it.key())
                    found = action->menu();
            if (!found) {
                // Collected like the other complaints instead of ending the test, so the remaining
                // menus are still checked.
                wrong << QStringLiteral("no menu %1").arg(it.key());
                continue;
            }
            // Each entry, in the menu or one of its submenus.
            QList<QAction *> actions;
            // Works through the menu and its submenus with a queue. Submenu titles go into the
            // queue and not into the list of actions, so a listed entry has to be a command and
            // not the name of a submenu.
            QList<QMenu *> menus{found};
            while (!menus.isEmpty()) {
                // takeFirst() runs once, before the body of the loop, so adding submenus to the
                // queue while going through the actions does not disturb the loop.
                for (QAction *action : menus.takeFirst()->actions()) {
                    if (action->menu())
                        menus << action->menu();
                    else if (!action->isSeparator())
                        actions << action;
                }
            }
            for (const QString &entry : it.value()) {
                QAction *action = nullptr;
                for (QAction *candidate : actions)
                    if (plain(candidate->text()) == entry)
                        action = candidate;
                // An entry the menu holds only under a setting is the
                // window's action all the same.
                for (QAction *candidate : window.findChildren<QAction *>())
                    if (!action && plain(candidate->text()) == entry && !candidate->menu())
                        action = candidate;
                // At this point both searches are over: first the entries of the menu, then all of
                // the window's actions that open no menu. The message tells a name nobody knows
                // from an entry that is not greyed out.
                if (!action)
                    wrong << QStringLiteral("%1: no entry %2").arg(it.key(), entry);
                else if (action->isEnabled())
                    wrong << QStringLiteral("%1: %2 is enabled").arg(it.key(), entry);
            }
        }
        if (!wrong.isEmpty()) {
            // What the menus hold, to mend the list by.
            for (QAction *menuAction : window.menuBar()->actions()) {
                // The separator in the menu bar has no menu and is passed over.
                if (!menuAction->menu())
                    continue;
                // Hidden actions are left out because they read as disabled without being shown
                // grey.
                QStringList greyed;
                for (QAction *action : menuAction->menu()->actions())
                    if (!action->isSeparator() && action->isVisible() && !action->isEnabled())
                        greyed << plain(action->text());
                // Printed without quotes and joined by a comma and a space, the form the notes
                // use, so a line can be carried over as it stands.
                qInfo().noquote() << plain(menuAction->text()) << "greyed out:" << greyed.join(QStringLiteral(", "));
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    void menusInOrder()
    {
        MainWindow window;
        // The bar found in the object tree must be the one the window uses, so there is no second
        // bar ahead of it.
        QCOMPARE(window.menuBar(), window.findChild<QMenuBar *>());
        QStringList titles;
        for (QAction *action : window.menuBar()->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // The extra parentheses keep the preprocessor from taking the commas inside the braces for
        // further arguments of QCOMPARE. The Tools menu is left out of the lists below because its
        // entries depend on settings; toolsMenuFollowsTheSettings covers it.
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Controls", "&View", "&Output", "&Tools", "-", "&Help"}));

        // The comparison includes hidden entries and mnemonics, so it fixes how the menu is put
        // together and not just what is on show.
        QCOMPARE(allEntries(menuTitled(window, "&File")),
            (QStringList{"&New Project", "&Open Project...", "Open Recent", "-", "Import Media...",
                "Import 3D Object...", "-", "&Save Project", "&Save Project As...", "-", "&Export Input...",
                "&Export Output...", "-", "&Export Fixtures...", "&Import Fixtures...", "-", "Import SVG Lines...",
                "-", "Export to MiniKor", "-", "&Preferences...", "Reset to Factory defaults", "E&xit"}));
        QCOMPARE(allEntries(menuTitled(window, "&Edit")),
            (QStringList{"&Undo", "&Redo", "-", "C&opy", "Paste", "-", "&Duplicate Selected Surface",
                "&Group Selected Surfaces", "Lock Surfaces Movement", "Snap To Objects"}));
        QCOMPARE(allEntries(menuTitled(window, "&Controls")),
            (QStringList{"Edit &Keyboard Controls", "Edit &MIDI Controls", "Edit &DMX Controls",
                "Edit &OSC Controls", "-", "&Controls List", "-", "&Clear all controls"}));
        // The View menu ends with a separator.
        QCOMPARE(allEntries(menuTitled(window, "&View")),
            (QStringList{"Zoom to selected surface", "Fit To Window", "Zoom In", "Zoom Out", "Actual Pixel Size", "-",
                "Input", "Output Preview", "Dual View", "-", "Switch &Orientation", "Collapse Views", "-"}));
        QCOMPARE(allEntries(menuTitled(window, "&Output")),
            (QStringList{"Desktop Mode", "Full Screen Mode", "-", "Show Info", "Show Testcard", "&Cursor", "-",
                "Highlight &Background", "Highlight Selection", "-", "Save Outputs as default",
                "Reset Outputs to factory", "Import Outputs...", "Export Outputs..."}));
        QCOMPARE(allEntries(menuTitled(window, "&Help")),
            (QStringList{"&About", "-", "Keyboard Shortcuts", "OSC Channel List", "-", "Korvalite Website",
                "Korvalite Online Tutorials", "Online Forum"}));
    }

    void toolsMenuFollowsTheSettings_data()
    {
        QTest::addColumn<QVariant>("scripting");
        QTest::addColumn<QVariant>("logging");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<bool>("sendLogInMenu");

        // The part that is visible under all settings. It ends with a separator, so whatever the
        // settings add starts a new section, and "Scripting..." brings a separator of its own.
        const QStringList head{"&Spacial Scanner...", "LED Scanner...", "-", "Fixtures Editor", "DMX Monitor", "-"};
        // An invalid QVariant stands for a key that was not written, which is not the same as a
        // stored false. Both rows expect the same menu, so a missing key has to count as off.
        QTest::newRow("settings absent") << QVariant() << QVariant() << head << false;
        QTest::newRow("logging off") << QVariant(false) << QVariant(false) << head << false;
        // With logging on, "Disable Log" is visible and "Enable Log" is not. With logging off, the
        // rows above expect neither of them to be seen.
        QTest::newRow("logging on") << QVariant(false) << QVariant(true)
                                    << head + QStringList{"Disable Log", "Send Current Log"} << true;
        QTest::newRow("scripting") << QVariant(true) << QVariant(false)
                                   << head + QStringList{"Scripting...", "-"} << false;
        QTest::newRow("scripting and logging")
            << QVariant(true) << QVariant(true)
            << head + QStringList{"Scripting...", "-", "Disable Log", "Send Current Log"} << true;
    }

    void toolsMenuFollowsTheSettings()
    {
        QFETCH(QVariant, scripting);
        QFETCH(QVariant, logging);
        QFETCH(QStringList, visible);
        QFETCH(bool, sendLogInMenu);
        QSettings settings;
        // toBool() would turn an invalid value into false, so validity is asked instead to keep an
        // absent key truly absent.
        if (scripting.isValid())
            settings.setValue(QStringLiteral("enableScripting"), scripting);
        if (logging.isValid())
            settings.setValue(QStringLiteral("logenabled"), logging);
        settings.sync();

        MainWindow window;
        // The script dialog exists with scripting only.
        QCOMPARE(window.scriptDialog() != nullptr, scripting.toBool());
        QMenu *tools = menuTitled(window, QStringLiteral("&Tools"));
        QVERIFY(tools);
        QCOMPARE(visibleEntries(tools), visible);
        // Asks whether the entry was added at all, hidden or not. Without logging "Send Current
        // Log" is missing from the menu altogether, whereas the two log switches checked below are
        // there and merely hidden.
        QCOMPARE(allEntries(tools).contains(QStringLiteral("Send Current Log")), sendLogInMenu);
        // Both log switches are in the menu, shown or not.
        QVERIFY(allEntries(tools).contains(QStringLiteral("Enable Log")));
        QVERIFY(allEntries(tools).contains(QStringLiteral("Disable Log")));
    }

    void mainToolBar()
    {
        MainWindow window;
        auto *toolBar = window.findChild<QToolBar *>(QStringLiteral("MainToolbar"));
        QVERIFY(toolBar);
        QCOMPARE(toolBar->windowTitle(), QStringLiteral("Main"));
        QVERIFY(!toolBar->isMovable());
        QVERIFY(!toolBar->isFloatable());
        QCOMPARE(toolBar->iconSize(), QSize(22, 22));
        // Equal minimum and maximum heights fix the bar at 48, whatever its contents would ask
        // for.
        QCOMPARE(toolBar->minimumHeight(), 48);
        QCOMPARE(toolBar->maximumHeight(), 48);

        const QList<QAction *> items = toolBar->actions();
        // Seven items from the table below plus the combo at the end. The count must be right
        // before the loop starts, because the loop uses the position in the bar as an index into
        // the table.
        QCOMPARE(items.size(), 8);
        // Lists the bar from left to right. A null text marks the spacer, which has no action text
        // to compare, and an empty button name expects a button without an object name.
        const struct {
            const char *text;
            const char *button;
        } expected[] = {
            {"Dual View", "dualViewToolbutton"},
            {"Input", "expandUvViewToolbutton"},
            {"Output Preview", "expandPreviewToolbutton"},
            {"Switch &Orientation", "toggleOrientationToolbutton"},
            {nullptr, nullptr},
            {"Snap To Objects", ""},
            {"Object Isolation", "toggleObjecIsolationToolbutton"},
        };
        // Last, the selection-group combo itself.
        QWidget *combo = toolBar->widgetForAction(items.last());
        // For an item added as a widget, widgetForAction() returns that widget itself, so the cast
        // tells whether the bar holds the real combo and not a button standing in for it.
        QVERIFY(qobject_cast<SelectionGroupCombo *>(combo));
        QCOMPARE(combo->objectName(), QStringLiteral("selectionGroupCombo"));
        // Leaves out the combo and so stops at index 6, the last one in the table.
        for (int i = 0; i < items.size() - 1; ++i) {
            QWidget *widget = toolBar->widgetForAction(items[i]);
            QVERIFY(widget);
            if (!expected[i].text) {
                // The spacer: takes the free width, has no height of its own.
                QCOMPARE(widget->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
                QCOMPARE(widget->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
                QCOMPARE(widget->maximumHeight(), 0);
                // The remaining comparisons need a text, and the spacer's is null.
                continue;
            }
            QCOMPARE(items[i]->text(), QString::fromLatin1(expected[i].text));
            QCOMPARE(widget->objectName(), QString::fromLatin1(expected[i].button));
        }
    }

    // The window as the user first sees it, with the File and then the View
    // menu open.
    void screenshotsWithMenusOpen()
    {
        MainWindow window;
        window.setGeometry(40, 40, 1200, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        for (const char *title : {"&File", "&View"}) {
            QMenu *menu = menuTitled(window, QString::fromLatin1(title));
            QVERIFY(menu);
            // The rectangle is in the menu bar's own coordinates, which is also what the click on
            // the bar expects, so its centre can be used as it is.
            const QRect item = window.menuBar()->actionGeometry(menu->menuAction());
            QVERIFY(item.isValid());
            // Opened as a click on its title opens it.
            QTest::mouseClick(window.menuBar(), Qt::LeftButton, Qt::NoModifier, item.center());
            QTRY_VERIFY(menu->isVisible());
            // The menu is a window of its own and its geometry is in screen coordinates, so the
            // title's corner is mapped to the screen first. The menu must not open above its
            // title.
            QVERIFY(menu->geometry().top() >= window.menuBar()->mapToGlobal(item.topLeft()).y());

            // What the screen shows: the window, its GL views and the menu.
            QCoreApplication::processEvents();
            // The menu may reach beyond the window, so the picture covers the smallest rectangle
            // that holds both. frameGeometry() adds the title bar and borders that geometry()
            // leaves out.
            const QRect area = window.frameGeometry().united(menu->geometry());
            // Window id 0 means the whole screen. Grabbing the main window alone would leave out
            // the menu, as it is a separate window lying on top.
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                    .toImage();
            // Saved before the check on the picture. The ampersand is dropped from the title, so
            // "&File" gives "mainwindow_menu_File.png".
            saveArtifact(shot,
                QStringLiteral("mainwindow_menu_%1.png").arg(QString::fromLatin1(title).remove(QLatin1Char('&'))));
            QVERIFY(!shot.isNull());
            // The menu has to be gone before the next title is clicked, as an open menu would
            // receive that click itself.
            menu->close();
            QTRY_VERIFY(!menu->isVisible());
        }
    }
private:
    // Holds a window from the first row of actionTable until the next other test, or the end of
    // the run, resets it. The other tests build their own window and do not use this one.
    std::unique_ptr<MainWindow> m_tableWindow;
};

// The class is declared in a .cpp file, so the moc file for its Q_OBJECT macro has to be included
// here, after the full declaration.
KORVALITE_TEST_MAIN(TestActions)
#include "tst_actions.moc"
