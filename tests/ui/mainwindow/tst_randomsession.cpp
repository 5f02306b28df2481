// Seeded random sessions on the real main window: a user adding surfaces of
// every kind, dragging in both views, typing into the surface fields,
// grouping, copying and pasting, making and recalling presets, importing and
// assigning media (two clips of the same name among them) with and without a
// selection, playing a movie, adding, sizing and flipping outputs, drawing
// lines into line containers, warping quads and dragging their grids,
// drawing quad masks and moving their points with Edit Mask, dragging the
// handles of groups and of the frame around a selection, setting up
// fixtures, linking 3D surfaces to the stage, fading the master, undoing
// and redoing. Sessions of a family of their own work selections of many
// surfaces: Ctrl+A or a Shift-clicked range in the list, copied and pasted,
// duplicated, grouped, and the members of a group dragged out of it in the
// list. Every few actions the project is saved,
// opened in a fresh document and saved again (same bytes), undone to the
// start (the starting project) and redone to the end (the project before the
// undo); at the end the saved file is opened in the same window and saved
// again (same bytes). Where the window saves twice, two values that are no
// edit are left out of the comparison: the clock of the running line
// animations, and (across the undo and the redo) the media the media panel
// shows, which a click on a media row chooses without a step.
//
// A failing session is shrunk to the shortest list of actions that still
// fails the same check, and printed with its seed in a form that replays it:
//   KORVALITE_RANDOM_SESSION_REPLAY='<actions>' KORVALITE_RANDOM_SESSION_CHECK_EVERY=<n>
// Each action reads its numbers against the window as it is when it runs (a
// row number is taken modulo the rows there are), so any part of a list
// replays. Environment:
//   KORVALITE_RANDOM_SESSION_SEEDS    a count (seeds 1 to n) or a list ("3,17,42"; "17," for one),
//                                     each drawn from every kind and from the kinds that work on
//                                     selections of many surfaces ("selections seed n"); unset, a
//                                     few seeds of each and the replays of failures since mended
//   KORVALITE_RANDOM_SESSION_ACTIONS  actions per session
//   KORVALITE_RANDOM_SESSION_CHECK_EVERY  actions between two checks
//   KORVALITE_RANDOM_SESSION_SHRINK_SECONDS  the time each failure may take to shrink (else
//                                     three minutes for all the failures of a run)
//   KORVALITE_RANDOM_SESSION_SKIP     kinds never drawn ("lines,paste"), to look past a known failure
#include "app/application.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphics3d2dlink.h"
#include "editor/items/graphicsmeshitem.h"
#include "editor/items/graphicsquadmaskitem.h"
#include "editor/items/graphicssurface3ditem.h"
#include "editor/items/graphicssurfacegroupitem.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"
#include "media/library/mediamodel.h"
#include "surface3d/surface3d.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/listrows.h"
#include "tests/support/programstyle.h"
#include "tests/support/testmain.h"
#include "tests/support/variantcompare.h"
#include "tests/support/windowhelpers.h"
#include "ui/fixtures/fixturewidget.h"
#include "ui/inspector/surfacelistview.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/masterwidget.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"
#include "ui/outputs/outputlistwidget.h"
#include "ui/outputs/outputwidget.h"
#include "ui/presets/presetlistview.h"
#include "ui/presets/presetwidget.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QUndoStack>

#include <functional>
#include <memory>
#include <random>
#include <typeinfo>

namespace {

// --- Actions ---------------------------------------------------------------------------

// What a user does, with four numbers in [0, 1000) drawn from the seed; each
// kind reads them its own way.
struct Action {
    QString kind;
    int n[4] = {0, 0, 0, 0};
};

// The kinds and how often each is drawn.
const struct {
    const char *kind;
    int weight;
} kKinds[] = {
    {"quad", 6},
    {"triangle", 4},
    {"circle", 3},
    {"mask", 3},
    {"lines", 3},
    {"3d", 1},
    {"group", 2},
    {"select", 10},
    {"dragPreview", 6},
    {"dragInput", 6},
    {"dragHandle", 6},
    {"type", 8},
    {"button", 5},
    {"combo", 2},
    {"slider", 3},
    {"rename", 2},
    {"copy", 2},
    {"paste", 2},
    {"duplicate", 2},
    {"groupSelected", 2},
    {"delete", 2},
    {"undo", 4},
    {"redo", 2},
    {"addPreset", 2},
    {"clickPreset", 2},
    {"controlPreset", 1},
    {"importMedia", 2},
    {"assignMedia", 3},
    {"addOutput", 1},
    {"selectOutput", 1},
    {"typeOutput", 1},
    {"moreLines", 2},
    {"warpGrid", 3},
    {"quadMask", 2},
    {"editQuadMask", 2},
    {"selectionHandle", 3},
    {"assignButton", 3},
    {"fixture", 2},
    {"flipOutput", 1},
    {"link3d", 1},
    {"arrowMove", 3},
    {"masterFade", 1},
    {"playMedia", 1},
};

// The kinds of the sessions on selections of many surfaces: many surfaces
// made, selected whole or by ranges, copied, pasted, duplicated, grouped
// and ungrouped, undone and redone.
const struct {
    const char *kind;
    int weight;
} kSelectionKinds[] = {
    {"quad", 6},
    {"triangle", 2},
    {"circle", 1},
    {"group", 1},
    {"select", 3},
    {"selectAll", 4},
    {"selectRange", 4},
    {"copy", 3},
    {"paste", 4},
    {"duplicate", 4},
    {"groupSelected", 4},
    {"ungroup", 4},
    {"delete", 1},
    {"undo", 3},
    {"redo", 2},
    {"dragPreview", 2},
    {"type", 2},
};

QString actionText(const Action &action)
{
    return QStringLiteral("%1:%2,%3,%4,%5").arg(action.kind).arg(action.n[0]).arg(action.n[1]).arg(action.n[2]).arg(action.n[3]);
}

QString listText(const QVector<Action> &actions)
{
    QStringList parts;
    for (const Action &action : actions)
        parts << actionText(action);
    return parts.join(QLatin1Char(' '));
}

QVector<Action> parseList(const QString &text)
{
    QVector<Action> actions;
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Action action;
        action.kind = part.section(QLatin1Char(':'), 0, 0);
        const QStringList numbers = part.section(QLatin1Char(':'), 1).split(QLatin1Char(','));
        for (int i = 0; i < 4 && i < numbers.size(); ++i)
            action.n[i] = numbers.at(i).toInt();
        actions << action;
    }
    return actions;
}

template <class Kinds>
QVector<Action> drawActions(quint32 seed, int count, const Kinds &kinds)
{
    std::mt19937 random(seed);
    const QStringList skipped = qEnvironmentVariable("KORVALITE_RANDOM_SESSION_SKIP").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto weight = [&skipped](const char *kind) {
        return skipped.contains(QLatin1String(kind)) ? 0 : 1;
    };
    int total = 0;
    for (const auto &kind : kinds)
        total += kind.weight * weight(kind.kind);
    std::uniform_int_distribution<int> pick(0, total - 1);
    std::uniform_int_distribution<int> number(0, 999);
    QVector<Action> actions;
    for (int i = 0; i < count; ++i) {
        int draw = pick(random);
        Action action;
        for (const auto &kind : kinds) {
            const int share = kind.weight * weight(kind.kind);
            if (draw < share) {
                action.kind = QLatin1String(kind.kind);
                break;
            }
            draw -= share;
        }
        for (int &n : action.n)
            n = number(random);
        actions << action;
    }
    return actions;
}

// The actions of a session drawn from the kinds of a family of its own.
QVector<Action> drawFamily(const QString &family, quint32 seed, int count)
{
    if (family == QLatin1String("selections"))
        return drawActions(seed, count, kSelectionKinds);
    qFatal("no family of kinds %s", qPrintable(family));
    return {};
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The values of two saved projects that differ, by their keys (at most a
// few), for the message.
void differingValues(const QVariant &expected, const QVariant &actual, const QString &path, QStringList *out,
    const QStringList &ignored)
{
    if (out->size() >= 6 || streamedVariant(expected) == streamedVariant(actual))
        return;
    if (expected.userType() == QMetaType::QVariantMap && actual.userType() == QMetaType::QVariantMap) {
        const QVariantMap a = expected.toMap();
        const QVariantMap b = actual.toMap();
        QStringList keys = a.keys() + b.keys();
        keys.removeDuplicates();
        for (const QString &key : qAsConst(keys))
            if (!ignored.contains(key))
                differingValues(a.value(key), b.value(key), path + QLatin1Char('/') + key, out, ignored);
        return;
    }
    if (expected.userType() == QMetaType::QVariantList && actual.userType() == QMetaType::QVariantList &&
        expected.toList().size() == actual.toList().size()) {
        const QVariantList a = expected.toList();
        const QVariantList b = actual.toList();
        for (int i = 0; i < a.size(); ++i)
            differingValues(a.at(i), b.at(i), path + QStringLiteral("[%1]").arg(i), out, ignored);
        return;
    }
    *out << QStringLiteral("  %1: expected %2, got %3")
                .arg(path, describeVariant(expected).left(400), describeVariant(actual).left(400));
}

// Empty when the two saved projects are the same, byte for byte or but for
// the ignored keys (at any depth); else where they differ.
QString difference(const QByteArray &expected, const QByteArray &actual, const QStringList &ignored = QStringList())
{
    if (expected == actual)
        return QString();
    QTemporaryDir dir;
    QVariantMap maps[2];
    const QByteArray *bytes[2] = {&expected, &actual};
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.kor").arg(i));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(*bytes[i]);
        file.close();
        maps[i] = savedProjectMap(path);
    }
    QStringList lines;
    differingValues(maps[0], maps[1], QString(), &lines, ignored);
    if (lines.isEmpty() && !ignored.isEmpty())
        return QString();
    if (lines.isEmpty())
        lines << QStringLiteral("  (the same values, %1 and %2 bytes)").arg(expected.size()).arg(actual.size());
    return QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

// What a saved project holds that is no edit of the user's, left out where
// the window saves twice: the time of the running line animations, which
// moves on by itself, and the media the media panel shows (a click on a
// media row, no step in the history).
const QStringList kRunningState{QStringLiteral("animTime")};
const QStringList kViewState{QStringLiteral("animTime"), QStringLiteral("editedVisualId")};

// --- A session --------------------------------------------------------------------------

// The media files a session imports, written once: two clips of the same
// name in two folders, and a third picture.
struct MediaFiles {
    QTemporaryDir dir;
    QStringList paths;
    MediaFiles()
    {
        const struct {
            const char *path;
            QColor colour;
        } files[] = {{"a/clip.png", Qt::red}, {"b/clip.png", Qt::blue}, {"stage.png", Qt::green}};
        for (const auto &file : files) {
            const QString path = dir.filePath(QLatin1String(file.path));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QImage image(64, 36, QImage::Format_RGB32);
            image.fill(file.colour);
            image.save(path);
            paths << path;
        }
        // A short clip for the media panel's playback, made by the ffmpeg
        // tool; without it the playback draws nothing to play.
        const QString clip = dir.filePath(QStringLiteral("movie.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=64x36:rate=10"), QStringLiteral("-t"), QStringLiteral("2"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip});
        if (ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0)
            movie = clip;
    }
    // Imported and played by their own kind of action, so that the pictures
    // the other kinds draw from stay as they were.
    QString movie;
};

// The window, driven as a user drives it. Every step returns quietly when
// the window offers nothing to do it on; checks return what failed.
class Session
{
public:
    Session(const MediaFiles &media) : m_media(media)
    {
        QSettings().clear();
        // Nothing left to paste by an earlier session of the process.
        QGuiApplication::clipboard()->clear();
        m_window = std::make_unique<MainWindow>();
        m_window->setGeometry(0, 0, 1280, 800);
        showAndActivate(m_window.get());
        m_tabs = m_window->findChild<TabWidget *>(QStringLiteral("leftWidget"));
        m_start = saved();
    }

    MainWindow &window() { return *m_window; }
    Document &document() { return *m_window->document(); }
    QByteArray start() const { return m_start; }
    int unexpectedDialogs() const { return m_responder.unexpected; }

    QByteArray saved(QString *path = nullptr)
    {
        const QString file = m_dir.filePath(QStringLiteral("save%1.kor").arg(++m_saves));
        if (path)
            *path = file;
        return document().saveProject(file) ? fileBytes(file) : QByteArray();
    }

    void run(const Action &action)
    {
        const QString &kind = action.kind;
        const int *n = action.n;
        if (kind == QLatin1String("quad"))
            addButton("addQuadToolButton");
        else if (kind == QLatin1String("triangle"))
            addButton("addTriangleToolButton");
        else if (kind == QLatin1String("circle"))
            addButton("addCircleToolButton");
        else if (kind == QLatin1String("3d"))
            addButton("add3DToolButton");
        else if (kind == QLatin1String("group"))
            addButton("addGroupToolButton");
        else if (kind == QLatin1String("mask"))
            drawMask(n);
        else if (kind == QLatin1String("lines"))
            drawLines(n);
        else if (kind == QLatin1String("select"))
            selectRow(n);
        else if (kind == QLatin1String("dragPreview"))
            dragSurface(m_window->previewView(), n);
        else if (kind == QLatin1String("dragInput"))
            dragSurface(m_window->uvView(), n);
        else if (kind == QLatin1String("dragHandle"))
            dragHandle(n);
        else if (kind == QLatin1String("type"))
            typeField(n);
        else if (kind == QLatin1String("button"))
            panelButton(n);
        else if (kind == QLatin1String("combo"))
            panelCombo(n);
        else if (kind == QLatin1String("slider"))
            panelSlider(n);
        else if (kind == QLatin1String("rename"))
            rename(n);
        else if (kind == QLatin1String("copy"))
            menu(QStringLiteral("&Edit"), QStringLiteral("C&opy"));
        else if (kind == QLatin1String("paste"))
            menu(QStringLiteral("&Edit"), QStringLiteral("Paste"));
        else if (kind == QLatin1String("duplicate"))
            menu(QStringLiteral("&Edit"), QStringLiteral("&Duplicate Selected Surface"));
        else if (kind == QLatin1String("groupSelected")) {
            // Another row Ctrl-clicked into the selection first.
            const int other[4] = {n[0], 0, n[2], n[3]};
            selectRow(other);
            menu(QStringLiteral("&Edit"), QStringLiteral("&Group Selected Surfaces"));
        } else if (kind == QLatin1String("delete"))
            deleteSelected();
        else if (kind == QLatin1String("undo")) {
            for (int i = 0; i <= n[0] % 3; ++i)
                menu(QStringLiteral("&Edit"), QString(), QStringLiteral("Undo"));
        } else if (kind == QLatin1String("redo")) {
            for (int i = 0; i <= n[0] % 2; ++i)
                menu(QStringLiteral("&Edit"), QString(), QStringLiteral("Redo"));
        }
        else if (kind == QLatin1String("addPreset"))
            addPreset();
        else if (kind == QLatin1String("clickPreset"))
            clickPreset(n);
        else if (kind == QLatin1String("controlPreset"))
            controlPreset(n);
        else if (kind == QLatin1String("importMedia"))
            importMedia(n);
        else if (kind == QLatin1String("assignMedia"))
            assignMedia(n);
        else if (kind == QLatin1String("addOutput"))
            addOutput();
        else if (kind == QLatin1String("selectOutput"))
            selectOutput(n);
        else if (kind == QLatin1String("typeOutput"))
            typeOutput(n);
        else if (kind == QLatin1String("moreLines"))
            moreLines(n);
        else if (kind == QLatin1String("warpGrid"))
            warpGrid(n);
        else if (kind == QLatin1String("quadMask"))
            quadMask(n);
        else if (kind == QLatin1String("editQuadMask"))
            editQuadMask(n);
        else if (kind == QLatin1String("selectionHandle"))
            selectionHandle(n);
        else if (kind == QLatin1String("assignButton"))
            assignButton(n);
        else if (kind == QLatin1String("fixture"))
            fixture(n);
        else if (kind == QLatin1String("flipOutput"))
            flipOutput(n);
        else if (kind == QLatin1String("link3d"))
            link3d(n);
        else if (kind == QLatin1String("masterFade"))
            masterFade(n);
        else if (kind == QLatin1String("playMedia"))
            playMedia(n);
        else if (kind == QLatin1String("selectAll"))
            selectAll();
        else if (kind == QLatin1String("selectRange"))
            selectRange(n);
        else if (kind == QLatin1String("ungroup"))
            ungroup(n);
        else if (kind == QLatin1String("arrowMove"))
            arrowMove(n);
        settle();
    }

    // Save, open in a fresh document, save again: the same bytes. Then undo
    // everything (the starting project) and redo everything (the project as
    // it was). Empty when all held; else the check's name, a colon, and why.
    QString check()
    {
        finishDrawing();
        QString path;
        const QByteArray before = saved(&path);
        if (before.isEmpty())
            return QStringLiteral("save: the project could not be saved");
        {
            Document fresh;
            if (!fresh.loadProject(path))
                return QStringLiteral("reopen: the saved project does not open");
            const QString again = m_dir.filePath(QStringLiteral("fresh%1.kor").arg(++m_saves));
            if (!fresh.saveProject(again))
                return QStringLiteral("reopen: the reopened project could not be saved");
            const QString why = difference(before, fileBytes(again));
            if (!why.isEmpty())
                return QStringLiteral("reopen: saved, opened in a fresh document and saved again, it differs: ") + why;
            // The same bytes can hide a value that reads back otherwise (a
            // reader that keeps what it read to write it again): the stage
            // positions the X and Y controls and presets read must be the
            // saved ones, to the bit.
            for (int row = 0; row < document().rowCount() && row < fresh.rowCount(); ++row) {
                const Surface *mine = document().surfaceAt(row);
                const Surface *read = fresh.surfaceAt(row);
                if (!mine || !read)
                    continue;
                const QPointF a = mine->position();
                const QPointF b = read->position();
                if (a.x() != b.x() || a.y() != b.y())
                    return QStringLiteral("reopen: %1 was saved at (%2, %3) and reads back at (%4, %5)")
                        .arg(mine->name())
                        .arg(a.x(), 0, 'g', 17)
                        .arg(a.y(), 0, 'g', 17)
                        .arg(b.x(), 0, 'g', 17)
                        .arg(b.y(), 0, 'g', 17);
            }
        }
        QUndoStack *stack = document().undoStack();
        const int index = stack->index();
        QAction *undo = historyAction(QStringLiteral("Undo"));
        QAction *redo = historyAction(QStringLiteral("Redo"));
        for (int i = index; i > 0; --i) {
            if (!undo->isEnabled())
                return QStringLiteral("undo-all: Undo is greyed out at step %1 of %2").arg(i).arg(index);
            undo->trigger();
            if (stack->index() != i - 1)
                return QStringLiteral("undo-all: Undo of step %1 left the history at %2").arg(i).arg(stack->index());
        }
        settle();
        const QString undone = difference(m_start, saved(), kViewState);
        if (!undone.isEmpty())
            return QStringLiteral("undo-all: everything undone, the project is not the starting one: ") + undone;
        for (int i = 0; i < index; ++i) {
            if (!redo->isEnabled())
                return QStringLiteral("redo-all: Redo is greyed out at step %1 of %2").arg(i + 1).arg(index);
            redo->trigger();
            if (stack->index() != i + 1)
                return QStringLiteral("redo-all: Redo of step %1 left the history at %2").arg(i + 1).arg(stack->index());
        }
        settle();
        const QString redone = difference(before, saved(), kViewState);
        if (!redone.isEmpty())
            return QStringLiteral("redo-all: everything redone, the project is not the one before the undo: ") + redone;
        return QString();
    }

    // The steps of the history, for a failure's message.
    QString history() const
    {
        QUndoStack *stack = m_window->document()->undoStack();
        QStringList steps;
        for (int i = 0; i < stack->count(); ++i)
            steps << stack->text(i);
        return QStringLiteral("\n  history (%1 of %2 done): %3").arg(stack->index()).arg(stack->count()).arg(steps.join(QStringLiteral(", ")));
    }

    // The saved file opened in the same window and saved again: the same bytes.
    QString finalCheck()
    {
        finishDrawing();
        QString path;
        const QByteArray before = saved(&path);
        if (before.isEmpty())
            return QStringLiteral("save: the project could not be saved");
        if (!m_window->loadFile(path))
            return QStringLiteral("final-open: the saved project does not open in the window");
        settle();
        const QString again = difference(before, saved(), kRunningState);
        if (!again.isEmpty())
            return QStringLiteral("final-open: opened in the same window and saved again, it differs: ") + again;
        return QString();
    }

    void picture(const QString &name)
    {
        const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        settle();
        const QRect frame = m_window->frameGeometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

private:
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    QAction *historyAction(const QString &tip) const
    {
        for (QAction *action : m_window->findChildren<QAction *>())
            if (action->statusTip() == tip && action->menu() == nullptr)
                return action;
        return nullptr;
    }

    // A shape still being drawn (a reset mask, a quad mask just switched on,
    // lines being added) is finished as a user finishes it before saving:
    // Return in the stage view. Until then its macro is open and the history
    // offers no undo.
    void finishDrawing()
    {
        if (document().openMacroCount() == 0 && document().pendingMacroNames().isEmpty())
            return;
        GraphicsView *view = m_window->previewView();
        view->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(view, Qt::Key_Return);
        settle();
    }

    // A tab of the left panel, clicked by its text.
    void showTab(const QString &text)
    {
        if (!m_tabs)
            return;
        const QStackedWidget *pages = m_tabs->findChild<QStackedWidget *>();
        for (QToolButton *button : m_tabs->findChildren<QToolButton *>()) {
            if (button->text() == text && !(pages && pages->isAncestorOf(button))) {
                if (!button->isChecked())
                    QTest::mouseClick(button, Qt::LeftButton);
                settle();
                return;
            }
        }
    }

    // A control of the panel by its name (the fixture panel's form uses the
    // same names), when the user can reach it.
    template <class T = QAbstractButton>
    T *usable(const char *name, QWidget *panel = nullptr) const
    {
        if (!panel)
            panel = m_window->surfaceWidget();
        T *widget = panel->findChild<T *>(QLatin1String(name));
        return widget && widget->isVisible() && widget->isEnabled() ? widget : nullptr;
    }

    void addButton(const char *name)
    {
        showTab(QStringLiteral("Surface"));
        if (QAbstractButton *button = usable(name))
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // A point of the view's viewport from two numbers, away from its edges.
    static QPoint viewPoint(const GraphicsView *view, int x, int y)
    {
        const QRect area = view->viewport()->rect();
        return QPoint(area.left() + area.width() * (100 + x * 0.8) / 1000.0,
            area.top() + area.height() * (100 + y * 0.8) / 1000.0);
    }

    static void press(GraphicsView *view, const QPoint &at, bool down)
    {
        if (down)
            QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        else
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    static void drag(GraphicsView *view, const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 4; ++i) {
            const QPoint p = from + (to - from) * (i / 4.0);
            QMouseEvent event(QEvent::MouseMove, p, view->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
        }
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    }

    void drawMask(const int *n)
    {
        addButton("addMaskToolButton");
        GraphicsView *view = m_window->previewView();
        const int count = 3 + n[0] % 3;
        std::mt19937 random(quint32(n[1] * 1000 + n[2]));
        std::uniform_int_distribution<int> number(0, 999);
        for (int i = 0; i < count; ++i) {
            const QPoint at = viewPoint(view, number(random), number(random));
            press(view, at, true);
            press(view, at, false);
        }
        view->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(view, n[3] % 8 == 0 ? Qt::Key_Escape : Qt::Key_Return);
    }

    void drawLines(const int *n)
    {
        addButton("addLinesToolButton");
        GraphicsView *view = m_window->previewView();
        view->setFocus(Qt::OtherFocusReason);
        drag(view, viewPoint(view, n[0], n[1]), viewPoint(view, n[2], n[3]));
        QTest::keyClick(view, Qt::Key_Return);
    }

    // A row of the surface list clicked, or Ctrl-clicked into the selection.
    void selectRow(const int *n)
    {
        showTab(QStringLiteral("Surface"));
        SurfaceListView *list = m_window->surfaceWidget()->surfaceListView;
        QAbstractItemModel *model = list->model();
        if (!model || model->rowCount() == 0)
            return;
        const QModelIndex index = model->index(n[0] % model->rowCount(), 0);
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        if (!rect.isValid())
            return;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, n[1] % 4 == 0 ? Qt::ControlModifier : Qt::NoModifier,
            rect.center());
    }

    // A surface of the view's scene dragged by its middle.
    void dragSurface(GraphicsView *view, const int *n)
    {
        auto *scene = qobject_cast<GraphicsScene *>(view->scene());
        if (!scene)
            return;
        QList<GraphicsSurfaceItem *> items;
        for (GraphicsSurfaceItem *item : scene->surfaceItems())
            if (item && item->isVisible())
                items << item;
        if (items.isEmpty())
            return;
        GraphicsSurfaceItem *item = items.at(n[0] % items.size());
        const QPoint from = view->mapFromScene(item->mapToScene(item->boundingRect().center()));
        if (!view->viewport()->rect().contains(from))
            return;
        drag(view, from, from + QPoint((n[1] - 500) / 8, (n[2] - 500) / 8));
    }

    // A visible handle of either view dragged: a corner or point, or a
    // rotation or scale handle.
    void dragHandle(const int *n)
    {
        GraphicsView *view = n[3] % 2 ? m_window->uvView() : m_window->previewView();
        QGraphicsScene *scene = view->scene();
        if (!scene)
            return;
        QList<QGraphicsItem *> handles;
        for (QGraphicsItem *item : scene->items(Qt::AscendingOrder))
            if (item->isVisible() && (dynamic_cast<SurfaceHandle *>(item) || dynamic_cast<TransformHandle *>(item)))
                handles << item;
        if (handles.isEmpty())
            return;
        QGraphicsItem *handle = handles.at(n[0] % handles.size());
        const QPoint from = view->mapFromScene(handle->scenePos());
        if (!view->viewport()->rect().contains(from))
            return;
        drag(view, from, from + QPoint((n[1] - 500) / 10, (n[2] - 500) / 10));
    }

    // A typed field of the surface panel: a new value typed, then Return.
    void typeField(const int *n)
    {
        showTab(QStringLiteral("Surface"));
        static const char *const names[] = {
            "positionX", "positionY", "sizeWidth", "sizeHeight", "rotation", "hPositionX", "hPositionY"};
        auto *box = usable<QDoubleSpinBox>(names[n[0] % 7]);
        if (!box)
            return;
        const double value = box->value() + (n[1] - 500) / (n[0] % 7 == 4 ? 5.0 : 10.0) + n[2] / 1000.0;
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        QTest::keyClicks(box, QString::number(value, 'f', box->decimals()));
        QTest::keyClick(box, Qt::Key_Return);
    }

    // A button or box of the surface panel.
    void panelButton(const int *n)
    {
        showTab(QStringLiteral("Surface"));
        static const char *const names[] = {"uvNoFlipToolButton", "uvXFlipToolButton", "uvYFlipToolButton",
            "uvXYFlipToolButton", "defaultModeToolButton", "editModeToolButton", "createModeToolButton",
            "perspectiveCheckBox", "enableWarpingCheckBox", "resetPushButton", "editMaskButton", "resetMaskButton",
            "invertMaskCheckBox", "quadMaskCheckBox", "editQuadMaskButton", "invertQuadMaskCheckBox",
            "resetQuadMaskButton", "addLinesButton", "editLinesButton", "editMeshButton", "resetMeshPushButton",
            "softEdgeActive", "linesTexturedCheckBox"};
        const int count = int(sizeof(names) / sizeof(names[0]));
        if (QAbstractButton *button = usable(names[n[0] % count]))
            QTest::mouseClick(button, Qt::LeftButton);
    }

    void panelCombo(const int *n)
    {
        showTab(QStringLiteral("Surface"));
        static const char *const names[] = {"blendModeComboBox", "lineStyleComboBox", "maskAttachComboBox"};
        auto *combo = usable<QComboBox>(names[n[0] % 3]);
        if (!combo)
            return;
        combo->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(combo, n[1] % 2 ? Qt::Key_Down : Qt::Key_Up);
    }

    // A slider of the surface panel dragged from one point to another.
    void panelSlider(const int *n)
    {
        showTab(QStringLiteral("Surface"));
        static const char *const names[] = {"opacitySlider", "redSlider", "greenSlider", "blueSlider",
            "lineWidthSlider", "linesBlurSlider", "linesSpeed1Slider", "softEdgeLeftWidth", "softEdgeGamma"};
        const int count = int(sizeof(names) / sizeof(names[0]));
        auto *slider = usable<QWidget>(names[n[0] % count]);
        if (!slider)
            return;
        dragSlider(slider, n[1], n[2]);
    }

    // A slider dragged along its track from one point to another, given in
    // thousandths of the track. The value's text sits at the right end: the
    // track is the rest.
    static void dragSlider(QWidget *slider, int from, int to)
    {
        const int track = std::max(4, slider->width() * 3 / 4);
        const int y = slider->height() / 2;
        const QPoint start(2 + from * track / 1000, y);
        const QPoint end(2 + to * track / 1000, y);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
        QMouseEvent move(QEvent::MouseMove, end, slider->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, end);
    }

    // A row of the surface list renamed in place: double-click, a name from
    // a few (so that names meet), Return.
    void rename(const int *n)
    {
        showTab(QStringLiteral("Surface"));
        SurfaceListView *list = m_window->surfaceWidget()->surfaceListView;
        QAbstractItemModel *model = list->model();
        if (!model || model->rowCount() == 0)
            return;
        const QModelIndex index = model->index(n[0] % model->rowCount(), 0);
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        if (!rect.isValid())
            return;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QWidget *editor = QApplication::focusWidget();
        if (!qobject_cast<QLineEdit *>(editor) || !list->isAncestorOf(editor))
            return;
        static const char *const names[] = {"Stage", "Left", "Right", "Quad 1", "Stage 2"};
        static_cast<QLineEdit *>(editor)->selectAll();
        QTest::keyClicks(editor, QLatin1String(names[n[1] % 5]));
        QTest::keyClick(editor, Qt::Key_Return);
    }

    void deleteSelected()
    {
        showTab(QStringLiteral("Surface"));
        SurfaceListView *list = m_window->surfaceWidget()->surfaceListView;
        if (document().selectedSurfaceRows().isEmpty())
            return;
        list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(list, Qt::Key_Delete);
    }

    // A menu entry by its text (or, with a status tip, by that), when enabled.
    void menu(const QString &title, QString entry, const QString &tip = QString())
    {
        if (!tip.isEmpty()) {
            QAction *action = historyAction(tip);
            if (!action)
                return;
            entry = action->text();
        }
        QMenuBar *bar = m_window->menuBar();
        for (QAction *top : bar->actions()) {
            if (top->text() != title || !top->menu())
                continue;
            for (QAction *candidate : top->menu()->actions()) {
                if (candidate->text() != entry)
                    continue;
                if (!candidate->isEnabled())
                    return;
                QMenu *menu = top->menu();
                // The pointer on the title, as the user's (see clickMenuEntry).
                QCursor::setPos(bar->mapToGlobal(bar->actionGeometry(top).center()));
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(top).center());
                if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 15000))
                    return;
                const QPoint at = menu->actionGeometry(candidate).center();
                QTest::mouseMove(menu, at);
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
                (void)QTest::qWaitFor([menu] { return !menu->isVisible(); }, 15000);
                return;
            }
        }
    }

    void addPreset()
    {
        showTab(QStringLiteral("Preset"));
        if (auto *panel = m_window->findChild<PresetWidget *>())
            QTest::mouseClick(panel->addButton(), Qt::LeftButton);
    }

    void clickPreset(const int *n)
    {
        showTab(QStringLiteral("Preset"));
        auto *panel = m_window->findChild<PresetWidget *>();
        PresetModel *presets = document().presetModel();
        if (!panel || presets->rowCount() == 0)
            return;
        PresetListView *list = panel->presetListView();
        const QModelIndex index = presets->index(n[0] % presets->rowCount(), 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }

    // A preset recalled from a control, as a MIDI or OSC message does it.
    void controlPreset(const int *n)
    {
        const int count = document().presetModel()->rowCount();
        MappableControlNode *select = document().controlNodeRegistry()->findMappableNode("/presets/select");
        if (count == 0 || !select)
            return;
        select->processValueChange(CFValue(1 + n[0] % count, 0, 255));
        Q_EMIT Application::instance()->changePresetIfNeeded();
    }

    void importMedia(const int *n)
    {
        m_responder.queue(QStringList{m_media.paths.at(n[0] % m_media.paths.size())});
        menu(QStringLiteral("&File"), QStringLiteral("Import Media..."));
    }

    // A media row of the media panel double-clicked: the selected surfaces
    // show it.
    void assignMedia(const int *n)
    {
        MediaListWidget *list = m_window->mediaWidget()->mediaListWidget;
        QList<QModelIndex> rows;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (!list->model()->index(r, 0).data(MediaListWidget::HeaderRole).toBool() && !list->isRowHidden(r))
                rows << list->model()->index(r, 0);
        if (rows.isEmpty())
            return;
        const QModelIndex item = rows.at(n[0] % rows.size());
        list->scrollTo(item);
        const QPoint at = list->visualRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    void addOutput()
    {
        showTab(QStringLiteral("Output"));
        if (QAbstractButton *button = usable("addOutputButton", m_window->outputWidget()))
            QTest::mouseClick(button, Qt::LeftButton);
    }

    void selectOutput(const int *n)
    {
        showTab(QStringLiteral("Output"));
        QListView *list = m_window->outputWidget()->outputList->listView();
        QAbstractItemModel *model = list->model();
        if (!model || model->rowCount() == 0)
            return;
        const QModelIndex index = model->index(n[0] % model->rowCount(), 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }

    // A row of the output list clicked, then a size typed.
    void typeOutput(const int *n)
    {
        selectOutput(n + 2);
        auto *box = usable<QSpinBox>(n[0] % 2 ? "outputSizeWidthSpinBox" : "outputSizeHeightSpinBox", m_window->outputWidget());
        if (!box)
            return;
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        QTest::keyClicks(box, QString::number(std::max(box->minimum(), box->value() + (n[1] - 500) / 2)));
        QTest::keyClick(box, Qt::Key_Return);
    }


    // --- The wider draw ------------------------------------------------------------------

    // The visible items of a kind in the view's scene.
    template <class T>
    static QList<T *> shown(GraphicsView *view)
    {
        QList<T *> found;
        if (!view->scene())
            return found;
        for (QGraphicsItem *item : view->scene()->items(Qt::AscendingOrder))
            if (auto *t = dynamic_cast<T *>(item))
                if (item->isVisible())
                    found << t;
        return found;
    }

    // An item's point dragged by two numbers, when the view shows it.
    static void dragItem(GraphicsView *view, const QGraphicsItem *item, const int *n, int divisor)
    {
        const QPoint from = view->mapFromScene(item->scenePos());
        if (!view->viewport()->rect().contains(from))
            return;
        drag(view, from, from + QPoint((n[0] - 500) / divisor, (n[1] - 500) / divisor));
    }

    // A row of the surface list clicked among those whose surface is of a
    // kind; false when the list has none.
    bool selectRowOf(const std::function<bool(const Surface *)> &kind, int n)
    {
        showTab(QStringLiteral("Surface"));
        SurfaceListView *list = m_window->surfaceWidget()->surfaceListView;
        QAbstractItemModel *model = list->model();
        if (!model)
            return false;
        QModelIndexList rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, 0);
            if (kind(document().surfaceAt(index.data(Document::RowRole).toInt())))
                rows << index;
        }
        if (rows.isEmpty())
            return false;
        const QModelIndex index = rows.at(n % rows.size());
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        if (!rect.isValid())
            return false;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        settle();
        return true;
    }

    static bool isQuad(const Surface *surface) { return dynamic_cast<const Quad *>(surface); }

    // More lines drawn into a selected line container: Add Lines, a drag, Return.
    void moreLines(const int *n)
    {
        if (!selectRowOf([](const Surface *surface) { return dynamic_cast<const LineContainer *>(surface); }, n[0]))
            return;
        QAbstractButton *button = usable("addLinesButton");
        if (!button)
            return;
        QTest::mouseClick(button, Qt::LeftButton);
        GraphicsView *view = m_window->previewView();
        view->setFocus(Qt::OtherFocusReason);
        drag(view, viewPoint(view, n[1], n[2]), viewPoint(view, n[3], n[0]));
        QTest::keyClick(view, Qt::Key_Return);
    }

    // Warping switched on for a quad, then a point of a warping grid shown
    // in either view dragged.
    void warpGrid(const int *n)
    {
        if (!selectRowOf(isQuad, n[2]))
            return;
        auto *box = usable<QCheckBox>("enableWarpingCheckBox");
        if (!box)
            return;
        // Off again now and then: the grid stays for the next time.
        if (!box->isChecked() || n[1] % 5 == 0) {
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
            return;
        }
        GraphicsView *view = n[3] % 2 ? m_window->uvView() : m_window->previewView();
        const QList<MeshHandle *> handles = shown<MeshHandle>(view);
        if (handles.isEmpty())
            return;
        dragItem(view, handles.at(n[0] % handles.size()), n + 1, 10);
    }

    // The selected quad's mask switched on and drawn with a few clicks in the
    // preview, closed with Return.
    void quadMask(const int *n)
    {
        if (!selectRowOf(isQuad, n[3]))
            return;
        auto *box = usable<QCheckBox>("quadMaskCheckBox");
        if (!box || box->isChecked())
            return;
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        GraphicsView *view = m_window->previewView();
        std::mt19937 random(quint32(n[1] * 1000 + n[2]));
        std::uniform_int_distribution<int> number(0, 999);
        for (int i = 0; i < 3 + n[0] % 3; ++i) {
            const QPoint at = viewPoint(view, number(random), number(random));
            press(view, at, true);
            press(view, at, false);
        }
        view->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(view, Qt::Key_Return);
    }

    // Edit Mask on the selected quad's mask, a point of it dragged in either
    // view, Edit Mask again.
    void editQuadMask(const int *n)
    {
        const auto masked = [](const Surface *surface) {
            const auto *quad = dynamic_cast<const Quad *>(surface);
            return quad && quad->isMaskEnabled();
        };
        if (!selectRowOf(masked, n[2]))
            return;
        QAbstractButton *button = usable("editQuadMaskButton");
        if (!button)
            return;
        if (!button->isChecked())
            QTest::mouseClick(button, Qt::LeftButton);
        settle();
        GraphicsView *view = n[3] % 2 ? m_window->uvView() : m_window->previewView();
        const QList<QuadMaskHandle *> handles = shown<QuadMaskHandle>(view);
        if (!handles.isEmpty())
            dragItem(view, handles.at(n[0] % handles.size()), n + 1, 8);
        if ((button = usable("editQuadMaskButton")) && button->isChecked())
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // A corner, rotation or scale handle of a group or of the frame around
    // the selection dragged in the preview.
    void selectionHandle(const int *n)
    {
        // A group's row, or two rows Ctrl-clicked, first: the frame or the
        // group's handles show.
        const auto group = [](const Surface *surface) { return surface && typeid(*surface) == typeid(SurfaceGroup); };
        if (n[3] % 2 == 0 || !selectRowOf(group, n[3])) {
            const int first[4] = {n[2], 1, 0, 0};
            const int second[4] = {n[3], 0, 0, 0};
            selectRow(first);
            selectRow(second);
        }
        settle();
        GraphicsView *view = m_window->previewView();
        QList<QGraphicsItem *> handles;
        for (GroupHandle *h : shown<GroupHandle>(view))
            handles << h;
        for (SurfaceGroupRotateHandle *h : shown<SurfaceGroupRotateHandle>(view))
            handles << h;
        for (SurfaceGroupScaleHandle *h : shown<SurfaceGroupScaleHandle>(view))
            handles << h;
        if (handles.isEmpty())
            return;
        dragItem(view, handles.at(n[0] % handles.size()), n + 1, 8);
    }

    // The assign button at the left of a media row, with the selection as it
    // is or with nothing selected (a click below the rows of the surface list).
    void assignButton(const int *n)
    {
        if (n[1] % 2) {
            showTab(QStringLiteral("Surface"));
            SurfaceListView *list = m_window->surfaceWidget()->surfaceListView;
            const QRect area = list->viewport()->rect();
            const QPoint below(area.center().x(), area.bottom() - 2);
            if (list->indexAt(below).isValid())
                return;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
        }
        MediaListWidget *list = m_window->mediaWidget()->mediaListWidget;
        QList<QModelIndex> rows;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (!list->model()->index(r, 0).data(MediaListWidget::HeaderRole).toBool() && !list->isRowHidden(r))
                rows << list->model()->index(r, 0);
        if (rows.isEmpty())
            return;
        const QModelIndex item = rows.at(n[0] % rows.size());
        list->scrollTo(item);
        const QRect rect = list->visualRect(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + 11, rect.center().y()));
    }

    // A fixture set up in the fixture panel: one added, or a field typed.
    void fixture(const int *n)
    {
        showTab(QStringLiteral("Fixture"));
        FixtureWidget *panel = m_window->fixtureWidget();
        if (!panel)
            return;
        if (n[0] % 2 == 0) {
            if (QAbstractButton *button = usable("addFixtureToolButton", panel))
                QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
        QList<QAbstractSpinBox *> boxes;
        for (QAbstractSpinBox *box : panel->findChildren<QAbstractSpinBox *>())
            if (box->isVisible() && box->isEnabled())
                boxes << box;
        if (boxes.isEmpty())
            return;
        QAbstractSpinBox *box = boxes.at(n[1] % boxes.size());
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        if (auto *real = qobject_cast<QDoubleSpinBox *>(box))
            QTest::keyClicks(box, QString::number(real->value() + (n[2] - 500) / 100.0, 'f', real->decimals()));
        else if (auto *whole = qobject_cast<QSpinBox *>(box))
            QTest::keyClicks(box, QString::number(qBound(whole->minimum(), whole->value() + (n[2] - 500) / 50, whole->maximum())));
        QTest::keyClick(box, Qt::Key_Return);
    }

    // A row of the output list clicked, then one of its flip buttons.
    void flipOutput(const int *n)
    {
        selectOutput(n + 1);
        static const char *const names[] = {"noFlipToolButton", "xFlipToolButton", "yFlipToolButton", "xyFlipToolButton"};
        if (QAbstractButton *button = usable(names[n[0] % 4], m_window->outputWidget()))
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // The selected 3D surface's calibration: Link to Output on, then a vertex
    // offered under the pointer dragged to a new place on the stage.
    void link3d(const int *n)
    {
        if (!selectRowOf([](const Surface *surface) { return dynamic_cast<const Surface3D *>(surface); }, n[3]))
            return;
        if (auto *box = usable<QCheckBox>("linkToOutputCheckBox")) {
            if (!box->isChecked())
                QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        }
        settle();
        GraphicsView *view = m_window->previewView();
        auto *scene = qobject_cast<GraphicsScene *>(view->scene());
        const QList<GraphicsSurface3DItem *> items = shown<GraphicsSurface3DItem>(view);
        if (!scene || items.isEmpty())
            return;
        GraphicsSurface3DItem *item = items.at(n[0] % items.size());
        Surface3D *surface = item->surface3D();
        if (!surface || !item->hoverLink())
            return;
        QVector<int> vertices;
        for (int v = 0; v < 64 && surface->hasVertex(0, v); ++v)
            vertices << v;
        if (vertices.isEmpty())
            return;
        const int vertex = vertices.at(n[1] % vertices.size());
        const QPointF at = scene->mapFromNormalized(surface->transformedVertex(0, vertex).toPointF());
        const QLineF toCentre(at, item->sceneBoundingRect().center());
        const QPointF near = toCentre.length() > 3 ? toCentre.pointAt(3.0 / toCentre.length()) : at;
        const QPoint hover = view->mapFromScene(near);
        if (!view->viewport()->rect().contains(hover))
            return;
        QMouseEvent move(QEvent::MouseMove, hover, view->viewport()->mapToGlobal(hover), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        if (!item->hoverLink()->isVisible())
            return;
        const QPoint from = view->mapFromScene(at);
        drag(view, from, from + QPoint((n[2] - 500) / 10, (n[3] - 500) / 10));
    }

    // The master panel's fade to black dragged.
    void masterFade(const int *n)
    {
        showTab(QStringLiteral("Master"));
        auto *panel = m_window->findChild<MasterWidget *>();
        QWidget *slider = panel ? panel->findChild<QWidget *>(QStringLiteral("fadeToBlackSlider")) : nullptr;
        if (!slider || !slider->isVisible() || !slider->isEnabled())
            return;
        dragSlider(slider, n[0], n[1]);
    }

    // A play button of the media panel for the media it shows; the clip is
    // imported first when the show has none.
    void playMedia(const int *n)
    {
        if (m_media.movie.isEmpty())
            return;
        if (!document().mediaModel()->visualByUrl(m_media.movie)) {
            m_responder.queue(QStringList{m_media.movie});
            menu(QStringLiteral("&File"), QStringLiteral("Import Media..."));
            return;
        }
        showTab(QStringLiteral("Media"));
        static const char *const names[] = {"playForwardToolButton", "pauseToolButton", "playBackwardToolButton",
            "playOnceToolButton"};
        if (QAbstractButton *button = usable(names[n[0] % 4], m_window->mediaWidget()))
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // --- Selections of many surfaces ------------------------------------------------------

    // The point of the list in a row, the row scrolled into view; an
    // invalid point when the list does not show the row.
    QPoint listRowPoint(int row, bool upperEdge = false)
    {
        SurfaceListView *list = m_window->surfaceWidget()->surfaceListView;
        const QModelIndex index = list->model()->index(row, 0);
        if (!index.isValid())
            return QPoint(-1, -1);
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        if (!rect.isValid() || !list->viewport()->rect().intersects(rect))
            return QPoint(-1, -1);
        // The middle of the row, as a click to select one: clear of the
        // eye, the lock and a nested group's arrow.
        return QPoint(rect.center().x(), upperEdge ? rect.top() + 2 : rect.center().y());
    }

    // Ctrl+A in the surface list.
    void selectAll()
    {
        showTab(QStringLiteral("Surface"));
        SurfaceListView *list = m_window->surfaceWidget()->surfaceListView;
        if (!list->model() || list->model()->rowCount() == 0)
            return;
        list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    }

    // A row of the surface list clicked, another Shift-clicked.
    void selectRange(const int *n)
    {
        showTab(QStringLiteral("Surface"));
        SurfaceListView *list = m_window->surfaceWidget()->surfaceListView;
        const int rows = list->model() ? list->model()->rowCount() : 0;
        if (rows == 0)
            return;
        const QPoint first = listRowPoint(n[0] % rows);
        if (first.x() < 0)
            return;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, first);
        const QPoint last = listRowPoint(n[1] % rows);
        if (last.x() >= 0)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, last);
    }

    // The members of a group selected in the list (a click on the first, a
    // Shift-click on the last) and dragged out of it: dropped on the upper
    // edge of the group's row, so that they stand above it, at its level.
    void ungroup(const int *n)
    {
        showTab(QStringLiteral("Surface"));
        SurfaceListView *list = m_window->surfaceWidget()->surfaceListView;
        QAbstractItemModel *model = list->model();
        if (!model)
            return;
        // Groups with members shown below them, with their last member row.
        QVector<QPair<int, int>> groups;
        for (int row = 0; row + 1 < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (!index.data(Document::IsGroupRole).toBool() || !index.data(Document::ExpandedRole).toBool())
                continue;
            const int depth = index.data(Document::GroupDepthRole).toInt();
            int last = row;
            while (last + 1 < model->rowCount() && model->index(last + 1, 0).data(Document::GroupDepthRole).toInt() > depth)
                ++last;
            if (last > row)
                groups.append({row, last});
        }
        if (groups.isEmpty())
            return;
        const QPair<int, int> group = groups.at(n[0] % groups.size());
        const QPoint first = listRowPoint(group.first + 1);
        if (first.x() < 0)
            return;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, first);
        const QPoint last = listRowPoint(group.second);
        if (last.x() < 0)
            return;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, last);
        // The group's row first, which shows its first member below it.
        const QPoint above = listRowPoint(group.first, true);
        const QPoint from = listRowPoint(group.first + 1);
        if (above.x() < 0 || from.x() < 0)
            return;
        dragListRows(list, from, above);
    }

    // Several surfaces moved by an arrow key held in the preview or the
    // input view: all of them (Ctrl+A in the list) or two rows, the second
    // Ctrl-clicked into the selection; the key pressed once or held for a
    // few repeats, as the window system sends them.
    void arrowMove(const int *n)
    {
        showTab(QStringLiteral("Surface"));
        SurfaceListView *list = m_window->surfaceWidget()->surfaceListView;
        QAbstractItemModel *model = list->model();
        if (!model || model->rowCount() < 2)
            return;
        if (n[0] % 3 == 0) {
            const int first[4] = {0, 1, 0, 0};
            selectRow(first);
            list->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        } else {
            const int one[4] = {n[1], 1, 0, 0};
            const int other[4] = {n[1] + 1 + n[2] % (model->rowCount() - 1), 0, 0, 0};
            selectRow(one);
            selectRow(other);
        }
        settle();
        GraphicsView *view = n[0] % 4 == 3 ? m_window->uvView() : m_window->previewView();
        view->setFocus(Qt::OtherFocusReason);
        const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
        const Qt::Key key = keys[n[3] % 4];
        const Qt::KeyboardModifiers modifiers = n[2] % 5 == 0 ? Qt::ShiftModifier : Qt::NoModifier;
        const int repeats = n[3] / 4 % 6;
        for (int i = 0; i <= repeats; ++i) {
            if (i > 0) {
                QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), true);
                QApplication::sendEvent(view, &release);
            }
            QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), i > 0);
            QApplication::sendEvent(view, &press);
            settle();
        }
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(view, &release);
    }

    const MediaFiles &m_media;
    DialogResponder m_responder;
    QTemporaryDir m_dir;
    int m_saves = 0;
    std::unique_ptr<MainWindow> m_window;
    TabWidget *m_tabs = nullptr;
    QByteArray m_start;
};

// --- Running and shrinking ----------------------------------------------------------------

struct Outcome {
    QString failure; // empty: every check held
    int actionsRun = 0;
    // Per kind: the actions run, and those that made a step in the history.
    QMap<QString, QPair<int, int>> steps;
    // Message boxes and file dialogs that came up unasked (each printed).
    int unexpectedDialogs = 0;
};

// The check a failure names ("reopen", "undo-all", ...).
QString checkName(const QString &failure)
{
    return failure.section(QLatin1Char(':'), 0, 0);
}

Outcome runSession(const MediaFiles &media, const QVector<Action> &actions, int checkEvery, const QString &picture = QString())
{
    Outcome outcome;
    Session session(media);
    if (session.start().isEmpty()) {
        outcome.failure = QStringLiteral("save: the new project could not be saved");
        return outcome;
    }
    for (int i = 0; i < actions.size(); ++i) {
        const int index = session.document().undoStack()->index();
        session.run(actions.at(i));
        ++outcome.actionsRun;
        QPair<int, int> &steps = outcome.steps[actions.at(i).kind];
        ++steps.first;
        if (session.document().undoStack()->index() != index)
            ++steps.second;
        if ((i + 1) % checkEvery == 0 || i + 1 == actions.size()) {
            outcome.failure = session.check();
            if (!outcome.failure.isEmpty()) {
                outcome.failure += session.history();
                return outcome;
            }
        }
    }
    outcome.failure = session.finalCheck();
    outcome.unexpectedDialogs = session.unexpectedDialogs();
    if (!picture.isEmpty())
        session.picture(picture);
    return outcome;
}

// The time shrinking took so far in this process: the failures of one run
// share three minutes unless more is asked for, so that the test ends
// within its time limit.
qint64 s_shrinkingSpent = 0;

// The failure kept while chunks of the list are taken out, halving the
// chunks down to single actions, within the time allowed.
QVector<Action> shrink(const MediaFiles &media, QVector<Action> actions, int checkEvery, const QString &name,
    QString *failure)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 asked = qint64(envInt("KORVALITE_RANDOM_SESSION_SHRINK_SECONDS", 0)) * 1000;
    const qint64 budget = asked > 0 ? asked : std::max<qint64>(0, 180000 - s_shrinkingSpent);
    struct Spent {
        QElapsedTimer &clock;
        ~Spent() { s_shrinkingSpent += clock.elapsed(); }
    } spent{clock};
    int chunk = std::max(1, int(actions.size()) / 2);
    while (clock.elapsed() < budget) {
        bool removed = false;
        for (int from = 0; from < actions.size() && clock.elapsed() < budget;) {
            QVector<Action> fewer = actions;
            fewer.remove(from, std::min(chunk, int(fewer.size()) - from));
            const Outcome outcome = runSession(media, fewer, checkEvery);
            if (!outcome.failure.isEmpty() && checkName(outcome.failure) == name) {
                actions = fewer;
                *failure = outcome.failure;
                removed = true;
            } else {
                from += chunk;
            }
        }
        if (chunk == 1 && !removed)
            break;
        if (!removed || chunk > 1)
            chunk = std::max(1, chunk / 2);
    }
    return actions;
}

QList<quint32> seeds()
{
    const QString text = qEnvironmentVariable("KORVALITE_RANDOM_SESSION_SEEDS").trimmed();
    QList<quint32> list;
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char(' '))) {
        for (const QString &part : text.split(QRegularExpression(QStringLiteral("[, ]+")), Qt::SkipEmptyParts))
            list << part.toUInt();
        return list;
    }
    const int count = text.isEmpty() ? 0 : text.toInt();
    if (count > 0) {
        for (int i = 1; i <= count; ++i)
            list << quint32(i);
        return list;
    }
    // Sessions that pass today, drawn from all kinds of action (4 and 704
    // once found a line container's drag redone off its anchors).
    return {1, 2, 3, 4, 5, 7, 704};
}

// The shortest sessions of failures since mended, replayed with the default
// seeds: a line container dragged, a mask reset, an edit after a new preset
// undone, a duplicated line container moved by a handle and reopened, a 3D
// surface's input side dragged by a handle, and an input handle of a line
// container in point editing let go off the container (its step stayed open
// around the lines drawn next, and Undo was greyed out), and a preset
// recalled from a control right after a clicked one, before more edits (the
// redo of the click brought back the clicked preset under them), a warped
// quad's input dragged (redo worked its grid out again, a bit off), and two
// projects that opened other than saved: a triangle whose input points were
// left a round-off from where its outline maps them, and a quad mask drawn
// in the preview (it also took the fallback visual); and an output scaled,
// then sized by a corner (undo worked its stage size out again, a bit off);
// and an input view in point editing dragged from off the edited item (the
// drag opened a step its release never reached, and Undo was greyed out);
// and a quad's mask, its quad then turned or scaled by the handles of the
// frame around the selection or of a group (opened in the window, the mask
// came a round-off off: its positions were made of its UV points through the
// corners as they were before the turn), and a mask point moved with Edit
// Mask and undone (undo made the UV points again from the positions, a
// round-off off those that redo of the drawing gave); and a warped quad whose
// grid was dragged, reopened (its stage position read back as the centre of
// its saved corners, not the position saved).
const char *const kMendedReplays[] = {
    "lines:685,918,947,431 dragPreview:572,846,845,733",
    "mask:301,257,927,911 button:862,831,405,117",
    "triangle:581,404,428,257 addPreset:37,253,273,143 dragPreview:422,382,477,244 undo:441,253,721,729",
    "lines:175,306,519,147 duplicate:575,428,401,104 dragHandle:714,975,346,802",
    "3d:294,408,368,792 dragHandle:223,940,670,377",
    "lines:265,550,170,860 dragPreview:617,481,946,206 type:670,869,643,172 triangle:834,528,197,60 addOutput:762,38,588,205 dragHandle:221,384,389,293 dragPreview:179,305,617,384 select:447,0,332,782 dragInput:525,887,404,815 button:536,451,894,684 select:854,822,903,35 group:666,892,825,140 "
    "importMedia:358,175,443,353 dragHandle:961,374,647,319 type:947,22,788,904 triangle:176,944,386,747 paste:555,426,440,542 quad:620,801,563,526 addOutput:95,843,396,878 dragInput:546,21,357,5 addPreset:162,348,606,345 triangle:479,846,750,812 button:68,64,203,88 select:559,619,933,932 "
    "mask:504,450,798,929 assignMedia:562,55,19,911 dragInput:596,447,753,822 type:92,641,965,724 dragHandle:216,298,872,904 select:90,484,259,820 combo:698,712,809,68 selectOutput:152,660,958,163 button:892,738,8,325 dragInput:602,651,703,75 lines:620,895,148,279",
    "addPreset:651,56,739,356 quad:218,342,653,397 triangle:784,604,39,174 type:719,621,272,944 button:128,538,312,890 addPreset:872,92,639,550 addPreset:700,469,195,593 dragPreview:293,611,439,492 mask:959,763,226,213 "
    "dragInput:676,934,636,353 mask:744,184,475,800 3d:439,919,202,289 clickPreset:965,600,593,748 redo:340,715,121,976 controlPreset:45,719,140,985 addPreset:174,129,644,743 mask:283,581,781,761 paste:740,866,212,104",
    "quad:247,246,904,325 button:123,256,365,77 dragInput:145,484,85,4",
    "triangle:639,560,990,309 triangle:505,870,521,546 dragInput:667,536,856,534 delete:94,296,106,947 undo:711,930,233,550 dragInput:262,435,200,47",
    "quad:686,15,599,37 button:496,402,966,66 dragPreview:683,932,78,469 dragPreview:428,851,742,975 dragHandle:380,562,760,268",
    "selectOutput:208,673,955,286 dragHandle:619,729,720,594 dragHandle:29,491,576,598",
    "quad:502,207,504,336 dragHandle:574,510,2,922 button:675,838,299,109",
    "quad:301,286,241,601 lines:8,203,933,223 button:846,955,427,713 dragInput:860,830,184,601 rename:367,251,835,474 "
    "typeOutput:974,767,35,572 3d:111,563,6,349",
    "quad:302,999,146,236 quad:396,186,387,345 quadMask:829,85,829,39 quad:593,421,671,957 selectionHandle:287,119,130,524",
    "quad:299,485,266,632 dragHandle:818,529,683,134 quad:746,247,431,67 quadMask:993,941,970,503 "
    "groupSelected:702,601,706,764 selectionHandle:983,711,441,517",
    "quad:565,574,613,146 quadMask:540,137,447,139 quad:663,498,621,73 editQuadMask:687,13,426,234 undo:616,756,949,397",
    "fixture:60,893,525,204 fixture:979,485,67,478",
    "fixture:408,541,425,697 fixture:615,31,891,386",
    "3d:736,636,995,849 link3d:219,45,78,566 dragHandle:99,786,350,613 undo:317,251,771,812",
    "quad:746,247,431,67 dragHandle:826,350,411,550 warpGrid:283,31,200,67",
};

} // namespace

class TestRandomSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<MediaFiles> m_media;

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        m_media = std::make_unique<MediaFiles>();
        QVERIFY(m_media->dir.isValid());
    }

    // The shrinking replays make window after window in one process: a line
    // container drawn in a later window draws with that window's own
    // programs and buffers, not those of the first window's gone context.
    void linesDrawnInWindowAfterWindow()
    {
        for (int round = 0; round < 2; ++round) {
            Session session(*m_media);
            const Action lines{QStringLiteral("lines"), {150, 200, 800, 700}};
            session.run(lines);
            QCOMPARE(session.document().rowCount(), 1);
            const qint64 before = session.window().lastRefreshTime();
            session.window().previewView()->viewport()->update();
            QTRY_VERIFY_WITH_TIMEOUT(session.window().lastRefreshTime() != before, 30000);
            session.picture(QStringLiteral("randomsession_lines%1").arg(round + 1));
        }
    }

    void randomSession_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QString>("replay");
        // The kinds drawn from: empty for every kind, else the name of a
        // family of its own (see drawFamily).
        QTest::addColumn<QString>("family");
        const QString replay = qEnvironmentVariable("KORVALITE_RANDOM_SESSION_REPLAY");
        if (!replay.isEmpty()) {
            QTest::newRow("replay") << quint32(0) << replay << QString();
            return;
        }
        const bool asked = !qEnvironmentVariable("KORVALITE_RANDOM_SESSION_SEEDS").trimmed().isEmpty();
        for (quint32 seed : seeds())
            QTest::addRow("seed %u", seed) << seed << QString() << QString();
        // Paste, duplicate, group and ungroup of selections of many surfaces.
        for (quint32 seed : asked ? seeds() : QList<quint32>{1, 2, 3})
            QTest::addRow("selections seed %u", seed) << seed << QString() << QStringLiteral("selections");
        if (!asked) {
            int n = 0;
            for (const char *mended : kMendedReplays)
                QTest::addRow("mended %d", ++n) << quint32(0) << QString::fromLatin1(mended) << QString();
        }
    }
    void randomSession()
    {
        QFETCH(quint32, seed);
        QFETCH(QString, replay);
        QFETCH(QString, family);
        const int count = envInt("KORVALITE_RANDOM_SESSION_ACTIONS", 40);
        const int checkEvery = envInt("KORVALITE_RANDOM_SESSION_CHECK_EVERY", 20);
        const QVector<Action> actions = !replay.isEmpty() ? parseList(replay)
            : family.isEmpty()                            ? drawActions(seed, count, kKinds)
                                                          : drawFamily(family, seed, count);
        const Outcome outcome = runSession(*m_media, actions, checkEvery,
            !replay.isEmpty() ? QStringLiteral("randomsession_replay")
                : QStringLiteral("randomsession_%1seed%2").arg(family.isEmpty() ? QString() : family + QLatin1Char('_')).arg(seed));
        if (outcome.failure.isEmpty()) {
            QStringList made;
            for (auto it = outcome.steps.constBegin(); it != outcome.steps.constEnd(); ++it)
                made << QStringLiteral("%1 %2/%3").arg(it.key()).arg(it.value().second).arg(it.value().first);
            qInfo("seed %u: %d actions, checks every %d: clean (actions that made a step: %s; dialogs nobody "
                  "asked for: %d)",
                seed, outcome.actionsRun, checkEvery, qPrintable(made.join(QStringLiteral(", "))),
                outcome.unexpectedDialogs);
            return;
        }
        const QVector<Action> run = actions.mid(0, outcome.actionsRun);
        QString failure = outcome.failure;
        const QVector<Action> shortest = shrink(*m_media, run, checkEvery, checkName(failure), &failure);
        QFAIL(qPrintable(QStringLiteral("seed %1, after %2 of %3 actions (checks every %4): %5\n"
                                        "shortest sequence (%6 actions):\n"
                                        "KORVALITE_RANDOM_SESSION_CHECK_EVERY=%4 KORVALITE_RANDOM_SESSION_REPLAY='%7'")
                             .arg(seed)
                             .arg(outcome.actionsRun)
                             .arg(actions.size())
                             .arg(checkEvery)
                             .arg(failure)
                             .arg(shortest.size())
                             .arg(listText(shortest))));
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    Application app(argc, argv);
    TestRandomSession tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_randomsession.moc"
