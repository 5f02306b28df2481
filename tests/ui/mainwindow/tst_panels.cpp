// The side panels as the user sees them in a window of the size a first run
// opens with: every control of a page inside the panel and its text readable
// (the media panel with a movie chosen, the preferences, the fixtures
// editor), the pages and the views' headers painting their own background,
// nothing of a closed dialog left on the views, the status bar showing one
// message at a time, and the master tab's switches acting when a control
// value reaches them.
#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"
#include "core/installable.h"
#include "core/probes.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "document/outputmodel.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surface3d/surface3d.h"
#include "surface3d/surface3dcalibration.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/programstyle.h"
#include "tests/support/testmain.h"
#include "ui/preferences/preferencesdialog.h"
#include "ui/control/slider.h"
#include "ui/fixtures/fixturecomponentwidget.h"
#include "ui/fixtures/fixturedefinitionseditor.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/masterwidget.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// The window is resized to this before it is shown, and tests compare the size again after a page
// is up. A page whose minimum size pushed the window larger would otherwise be judged with more
// room than a first run gives it.
const QSize kFirstRunSize(1280, 800);

// The whole screen, as the user sees it: the GL views and whatever a widget
// failed to paint included, which a widget grab would hide.
QImage grabScreen(const QString &name)
{
    // Widget positions in global coordinates are used directly as pixel positions in this image,
    // which holds for a primary screen that starts at 0,0 and has a device pixel ratio of 1. RGB32
    // makes each pixel read back opaque, so it compares equal to a palette colour's rgb() or to
    // another picture converted the same way.
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    // The picture is written to disk only when the variable names a folder, while the image is
    // returned either way. A second grab under the same name overwrites the first, as happens when
    // a QTRY macro polls with it.
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

// Puts widgets of different parents into one coordinate system, so their rectangles can be
// intersected and compared. As with any QRect, right() and bottom() are the last pixels inside.
QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QToolButton *tabButton(TabWidget *tabs, const QString &text)
{
    // findChildren() searches the whole tree, so a button on one of the pages with the same text
    // as a tab would match too. Buttons below the stacked widget are passed over for that reason.
    // The result is null when no tab has the text.
    const QStackedWidget *pages = tabs->findChild<QStackedWidget *>();
    for (QToolButton *button : tabs->findChildren<QToolButton *>())
        if (button->text() == text && !(pages && pages->isAncestorOf(button)))
            return button;
    return nullptr;
}

bool isControl(const QWidget *widget)
{
    // A scroll bar is a QAbstractSlider as well, so it has to be turned away before the casts
    // below. Frames, group boxes and other containers match none of the casts and do not count as
    // controls.
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QAbstractSlider *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QLabel *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QAbstractItemView *>(widget);
}

// The controls a user sees on the page: their inner parts (a spin box's line
// edit, a list's scroll bars) belong to them.
QList<QWidget *> shownControls(QWidget *page)
{
    QList<QWidget *> controls;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        // isVisible() is false for a widget on a stacked page that is not on show, but stays true
        // for one that is merely scrolled out of view. Controls further down a scrolling page are
        // therefore judged too.
        if (!widget->isVisible() || !isControl(widget))
            continue;
        bool inner = false;
        // Each ancestor below the page is looked at, not just the parent, since a part can sit
        // several levels inside its control. The page itself is not tested, so its own type cannot
        // turn its controls into inner parts.
        for (QWidget *parent = widget->parentWidget(); parent && parent != page; parent = parent->parentWidget())
            inner = inner || isControl(parent);
        if (!inner)
            controls.append(widget);
    }
    return controls;
}

// The part of the widget the window shows. A scroll area hides nothing for
// good in a direction it scrolls in, so it clips only in the other.
QRect shownRect(const QWidget *widget)
{
    // Starts from the full rectangle and cuts it by each ancestor up to the window. The two flags
    // stay set once a scrolling viewport is passed, so ancestors above it no longer clip in that
    // direction, while those between the widget and the viewport still do. A control at y 900 to
    // 919 in a viewport showing y 0 to 599 keeps its 20 px if the area scrolls down, and is left
    // with nothing if it does not.
    QRect shown = globalRect(widget);
    bool scrollsDown = false;
    bool scrollsSideways = false;
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        QRect clip = globalRect(parent);
        const auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
        // A scroll area's content lies in its viewport, whose parent is the area. The comparison
        // keeps other children of the area, such as its scroll bars, from being taken for the
        // scrolled content.
        if (area && area->viewport() == parent) {
            // A direction whose scroll bar is always off gives the user no bar to reach hidden
            // content with, so there the viewport clips like any other parent.
            scrollsDown = scrollsDown || area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
            scrollsSideways = scrollsSideways || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        }
        // Giving the clip the rectangle's own top and bottom makes the intersection below leave
        // the height untouched, and only the sides can still be cut.
        if (scrollsDown) {
            clip.setTop(shown.top());
            clip.setBottom(shown.bottom());
        }
        if (scrollsSideways) {
            clip.setLeft(shown.left());
            clip.setRight(shown.right());
        }
        shown &= clip;
        // A dialog's parent widget can be the main window, which does not clip it. The walk has to
        // end at the control's own window.
        if (parent->isWindow())
            break;
    }
    return shown;
}

QString describe(const QWidget *widget)
{
    // Only labels and buttons contribute a text; for other controls the quotes stay empty. The
    // object name and class are what lead a reader of the failure message to the widget.
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    return QStringLiteral("%1 (%2 \"%3\")")
        .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()), text);
}

// Whether the text the control shows is drawn whole.
bool textFits(const QWidget *widget, QString *why)
{
    // The casts run from the special to the general: tool and push buttons are QAbstractButtons
    // too and must be handled before that case. Each path that returns false has filled in the
    // reason first; on success it may be filled in as well, so the caller should read it only
    // after a false result.
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        // Measuring rich text with font metrics would count its markup as letters, so a label set
        // to that format passes unmeasured, as does an empty one.
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
            return true;
        // The indent is -1 when it was never set, and without qMax that would add a pixel of room.
        // A contents width of 120 with margin 2 and indent -1 leaves 116 px.
        const int room = label->contentsRect().width() - 2 * label->margin() - qMax(0, label->indent());
        // A wrapping label is measured by height, one that does not wrap by width. The two numbers
        // compared below are always of the same direction: the height the text needs at the
        // present width against the label's height, or the text's width against the room.
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->fontMetrics().horizontalAdvance(label->text());
        const int have = label->wordWrap() ? label->height() : room;
        *why = QStringLiteral("needs %1 px, has %2").arg(needed).arg(have);
        // A text shown shortened is read whole in the label's tool tip.
        return needed <= have || (!label->wordWrap() && label->toolTip() == label->text());
    }
    // A tool button showing its icon alone draws no text.
    if (auto *tool = qobject_cast<const QToolButton *>(widget))
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return true;
    if (auto *button = qobject_cast<const QPushButton *>(widget)) {
        // The style's contents rectangle must hold the text and the icon.
        QStyleOptionButton option;
        option.initFrom(button);
        option.rect = button->rect();
        const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        // The icon takes its width plus 4 px beside the text: a 60 px text with a 16 px icon needs
        // 80 px.
        int needed = button->fontMetrics().horizontalAdvance(button->text());
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 4;
        *why = QStringLiteral("text needs %1 px, has %2").arg(needed).arg(room);
        return needed <= room;
    }
    // Check boxes, radio buttons and tool buttons with text arrive here. Their size hint covers
    // the indicator or icon and the text together, so a width below it means that something is
    // cut.
    if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        if (button->text().isEmpty())
            return true;
        *why = QStringLiteral("needs %1 px, has %2").arg(button->sizeHint().width()).arg(button->width());
        return button->sizeHint().width() <= button->width();
    }
    if (auto *slider = qobject_cast<const Slider *>(widget)) {
        // The slider's value is compared with the width set aside for it in textWidth, not with
        // the whole widget, which would nearly always be wide enough.
        const int needed = slider->fontMetrics().horizontalAdvance(slider->valueText());
        *why = QStringLiteral("value text needs %1 px, has %2").arg(needed).arg(slider->textWidth);
        return needed <= slider->textWidth;
    }
    if (auto *box = qobject_cast<const QAbstractSpinBox *>(widget)) {
        // The text is drawn in the inner line edit, which is narrower than the box by at least its
        // arrows where those are shown. box->text() includes a prefix and suffix, so a unit behind
        // the number is measured too. A box without a line edit counts as a fault.
        const QLineEdit *edit = box->findChild<QLineEdit *>();
        const int needed = box->fontMetrics().horizontalAdvance(box->text());
        *why = QStringLiteral("text needs %1 px, has %2").arg(needed).arg(edit ? edit->width() : 0);
        return edit && needed <= edit->width();
    }
    // Combo boxes, line edits and item views end here unmeasured; for them faults() checks only
    // clipping and overlap.
    return true;
}

// What is wrong with the controls shown on a page: cut by what holds them,
// a text drawn short, or two controls on top of each other.
QStringList faults(QWidget *page)
{
    // Gathers every fault into one list instead of stopping at the first, so that a single run
    // names all the controls a layout change has spoiled. An empty list means the page passed.
    const QList<QWidget *> controls = shownControls(page);
    QStringList cut;
    // A page that failed to show anything would have no faults to find and would pass. Fewer than
    // two controls is therefore reported as a fault of its own.
    if (controls.size() < 2)
        cut << QStringLiteral("only %1 control shown").arg(controls.size());
    for (QWidget *control : controls) {
        const QRect whole = globalRect(control);
        const QRect shown = shownRect(control);
        if (shown != whole)
            cut << QStringLiteral("%1 shows %2 x %3 px of %4 x %5").arg(describe(control)).arg(shown.width())
                       .arg(shown.height()).arg(whole.width()).arg(whole.height());
        QString why;
        if (!textFits(control, &why))
            cut << QStringLiteral("%1: %2").arg(describe(control), why);
    }
    // Each pair is compared once. Because shownControls() has left out inner parts, a spin box and
    // its own line edit are not reported as lying on each other. Buttons at x 0 to 49 and 49 to 98
    // share one column, which the limit below lets pass; from two columns and two rows on it is a
    // fault.
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j) {
            const QRect overlap = globalRect(controls[i]) & globalRect(controls[j]);
            // A pixel's touch is the layouts' rounding, not an overlap.
            if (overlap.width() > 1 && overlap.height() > 1)
                cut << QStringLiteral("%1 overlaps %2 by %3 x %4 px").arg(describe(controls[i]), describe(controls[j]))
                           .arg(overlap.width()).arg(overlap.height());
        }
    return cut;
}

// A one-second clip made by the ffmpeg tool, of the given size.
QString writeClip(const QString &path, const QString &size)
{
    QProcess process;
    // The arguments are passed as a list with no shell between, so a path with spaces or commas
    // needs no quoting. "-y" lets ffmpeg replace an existing file without asking.
    process.start(QStringLiteral("ffmpeg"),
        QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=25").arg(size), "-t",
            "1", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", path});
    // waitForFinished() is also false when ffmpeg could not be started at all. Each failure gives
    // an empty path, which the calling test checks before it imports anything.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
        return QString();
    }
    return path;
}

// A main window in the state of a first run, with the means to click through its side panel. The
// tabs pointer belongs to the window's widget tree and is valid only as long as the window is.
struct Window {
    Window()
    {
        // The stored settings have to go before the window is built, or it could start from what
        // an earlier test left behind.
        QSettings().clear();
        window = std::make_unique<MainWindow>();
        window->resize(kFirstRunSize);
        window->show();
        // qFatal() ends the whole test program. A QVERIFY here would only leave the constructor,
        // and the calling test would go on with a window that is not on the screen.
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("the main window never showed");
        tabs = window->findChild<TabWidget *>(QStringLiteral("leftWidget"));
    }
    // Lets the layouts settle and the window paint.
    void settle()
    {
        // Handling one event can post others, as when a layout request travels up from a child to
        // its parents, so one round may not be enough. The repaint() afterwards paints at once
        // instead of scheduling an update, so that a screen grab right after it finds the window
        // drawn.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        window->repaint();
    }
    // Presses the tab's real button, so a tab the user could not reach by clicking is not reached
    // here either. False means there is no such tab; the callers check it.
    bool showTab(const QString &text)
    {
        QToolButton *button = tabButton(tabs, text);
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        return true;
    }

    std::unique_ptr<MainWindow> window;
    TabWidget *tabs = nullptr;
};

} // namespace

// The tests bring the window into a state mostly by clicking, then either measure the widgets
// through faults() or compare pixels from grabScreen(). Those that open dialogs or rearrange the
// views build a Window of their own, while the functions named in sharesAWindow() take theirs from
// sharedWindow(). init() drops the shared one before any other function runs, so the two kinds are
// not open together.
class TestPanels : public QObject
{
    Q_OBJECT

    // The rows of some tables share a window: each row starts on a new
    // document with nothing selected, on the page the window opened with,
    // and only when the window and its side panel have the place they had
    // when it opened; otherwise, and after a failed row, it gets a new
    // window. One window is open at a time.
    std::unique_ptr<Window> m_shared;
    // The test function that ran last, whether it shares a window or not; init() compares it with
    // the current one to notice the change from one function to the next.
    QString m_sharedBy;
    QRect m_openedTabs;
    int m_openedPage = -1;

    // The names must match the test functions letter by letter. A function that calls
    // sharedWindow() without being listed still works, but init() then drops the window before
    // each of its rows and each row pays for a new one.
    static bool sharesAWindow(const QString &function)
    {
        return function == QLatin1String("everyControlIsShownWhole")
            || function == QLatin1String("pagesPaintTheirBackground")
            || function == QLatin1String("mappedHighlightSwitchesDriveTheWindow");
    }

    Window &sharedWindow()
    {
        // Tries to bring the window back to its opening state, then checks the outcome instead of
        // trusting it: any difference in size, panel position, surface count or undo count gives
        // the window up. The settle() has to come before the check, since a layout that is still
        // pending would leave the old geometry in place.
        if (m_shared) {
            QSettings().clear();
            m_shared->window->newFileNoConfirmation();
            m_shared->window->document()->selectionModel()->clearSelection();
            m_shared->tabs->setCurrentIndex(m_openedPage);
            m_shared->settle();
            if (m_shared->window->size() != kFirstRunSize || globalRect(m_shared->tabs) != m_openedTabs
                || m_shared->window->document()->rowCount() != 0
                || m_shared->window->document()->undoStack()->count() != 0)
                m_shared.reset();
        }
        if (!m_shared) {
            m_shared = std::make_unique<Window>();
            // The panel's rectangle is recorded only after the layouts have run. Taken earlier, it
            // could differ from the settled one, and each later row would then find a mismatch and
            // build a new window.
            m_shared->settle();
            m_openedTabs = globalRect(m_shared->tabs);
            m_openedPage = m_shared->tabs->currentIndex();
        }
        return *m_shared;
    }

private Q_SLOTS:
    // Qt Test calls this before each data row, not once per function. Between two rows of a
    // sharing function the name stays the same and the window survives; at the first row of the
    // next function it is dropped.
    void init()
    {
        const QString function = QString::fromLatin1(QTest::currentTestFunction());
        if (function != m_sharedBy || !sharesAWindow(function))
            m_shared.reset();
        m_sharedBy = function;
    }

    void cleanup()
    {
        // A failing QVERIFY returns from the middle of the test and can leave the window in any
        // state, including one that sharedWindow() does not check for. The next row therefore
        // starts with a new window.
        if (QTest::currentTestFailed())
            m_shared.reset();
    }

    // Takes down the last shared window while the test run is still going on, not later along with
    // the test object.
    void cleanupTestCase() { m_shared.reset(); }

    void initTestCase()
    {
        // Has to come before the first window is built: the size hints and contents rectangles
        // that textFits() relies on come from the style.
        useProgramStyle();
    }

    void everyControlIsShownWhole_data()
    {
        // An empty button name leaves the document without a surface. The part after a colon is
        // the transform mode: "add3DToolButton:1" clicks add3DToolButton and then sets mode 1 on
        // the new surface.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("addButton");
        QTest::newRow("surface, empty") << QStringLiteral("Surface") << QString();
        QTest::newRow("surface, a quad") << QStringLiteral("Surface") << QStringLiteral("addQuadToolButton");
        QTest::newRow("surface, lines") << QStringLiteral("Surface") << QStringLiteral("addLinesToolButton");
        QTest::newRow("surface, a circle") << QStringLiteral("Surface") << QStringLiteral("addCircleToolButton");
        QTest::newRow("surface, a triangle") << QStringLiteral("Surface") << QStringLiteral("addTriangleToolButton");
        QTest::newRow("surface, a mask") << QStringLiteral("Surface") << QStringLiteral("addMaskToolButton");
        QTest::newRow("surface, a 3D surface") << QStringLiteral("Surface") << QStringLiteral("add3DToolButton");
        QTest::newRow("surface, a 3D calibration being edited") << QStringLiteral("Surface")
                                                                << QStringLiteral("add3DToolButton:1");
        QTest::newRow("surface, a 3D calibration fixed") << QStringLiteral("Surface")
                                                         << QStringLiteral("add3DToolButton:2");
        QTest::newRow("fixture") << QStringLiteral("Fixture") << QString();
        QTest::newRow("preset") << QStringLiteral("Preset") << QString();
        QTest::newRow("output") << QStringLiteral("Output") << QString();
        QTest::newRow("master") << QStringLiteral("Master") << QString();
    }

    void everyControlIsShownWhole()
    {
        QFETCH(QString, tab);
        QFETCH(QString, addButton);
        Window &w = sharedWindow();
        QVERIFY(w.tabs);
        if (!addButton.isEmpty()) {
            // "button:mode": a 3D surface in that calibration mode, with the
            // solver's figure at its longest.
            const QStringList parts = addButton.split(QLatin1Char(':'));
            auto *add = w.window->surfaceWidget()->findChild<QToolButton *>(parts.first());
            QVERIFY(add);
            QTest::mouseClick(add, Qt::LeftButton);
            // The page shows the controls of the selected surface, so a new surface that was not
            // selected would leave the empty page to be judged in its place.
            QVERIFY(!w.window->surfaceWidget()->selectedSurfaceIndexes().isEmpty());
            if (parts.size() > 1) {
                Document *document = w.window->document();
                Surface3D *surface = document->surface3DAt(0);
                QVERIFY(surface);
                surface->setTransformMode(parts.last().toInt());
                surface->setCalibrationOutput(document->outputModel()->output(0), false);
                const_cast<Surface3DCalibration *>(surface->calibration())->setError(6.41762e-05);
                // Shown anew from an empty selection, as a click would.
                document->selectionModel()->clearSelection();
                document->selectionModel()->select(document->index(0), QItemSelectionModel::ClearAndSelect);
            }
        }
        QVERIFY(w.showTab(tab));
        QWidget *page = w.tabs->findChild<QStackedWidget *>()->currentWidget();
        QVERIFY(page);
        QCOMPARE(w.window->size(), kFirstRunSize);
        // Each run of characters other than small letters becomes one dash, digits and capitals
        // included: "surface, a 3D surface" gives "panels-surface-a-surface". New row names have
        // to stay distinct after this, or their pictures overwrite each other.
        grabScreen(QStringLiteral("panels-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegExp(QStringLiteral("[^a-z]+")), QStringLiteral("-"))));

        const QStringList cut = faults(page);
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("\n") + cut.join(QLatin1Char('\n'))));
    }

    // The media panel on the right with each kind of media chosen in its
    // list, the page that media shows at its widest: a movie's long figures,
    // a name longer than the panel. The page fits the panel's width: nothing
    // to scroll sideways to.
    void mediaPagesShowEveryControlWhole_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("page");
        QTest::newRow("test card") << QString() << QStringLiteral("testcardPage");
        QTest::newRow("picture") << QStringLiteral("picture.png") << QStringLiteral("imagePage");
        QTest::newRow("movie") << QStringLiteral("movie.mp4") << QStringLiteral("moviePage");
        QTest::newRow("movie with a long name")
            << QStringLiteral("the opening sequence of the second act, final cut.mp4") << QStringLiteral("moviePage");
    }

    void mediaPagesShowEveryControlWhole()
    {
        QFETCH(QString, file);
        QFETCH(QString, page);
        Window w;
        MediaWidget *media = w.window->mediaWidget();
        QVERIFY(media);
        int visualId = -1;
        // The temporary folder is deleted with its file at the end of this block, so the import
        // has to happen inside it. Only the visual's id is carried out.
        if (!file.isEmpty()) {
            QTemporaryDir folder;
            QString path = folder.filePath(file);
            if (file.endsWith(QLatin1String(".mp4"))) {
                path = writeClip(path, QStringLiteral("1920x1080"));
            } else {
                QImage picture(1920, 1080, QImage::Format_RGB32);
                picture.fill(Qt::darkCyan);
                QVERIFY(picture.save(path));
            }
            QVERIFY(!path.isEmpty());
            KVVisual *visual = w.window->document()->mediaModel()->importVisual(path);
            QVERIFY(visual);
            visualId = visual->id();
        } else {
            // Without a file the first visual of the new document is used, which is expected to be
            // the test card; the comparison of the page name below confirms it.
            visualId = w.window->document()->mediaModel()->visuals().at(0)->id();
        }
        // Chosen with a click on its row, as the user does.
        MediaListWidget *list = media->mediaListWidget;
        const int row = list->rowOfVisual(visualId);
        QVERIFY(row >= 0);
        // The click below needs a position inside the viewport, and a row outside the visible part
        // has its rectangle elsewhere. The list is scrolled first, and the rectangle is asked for
        // only after that.
        list->scrollTo(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
            list->visualRect(list->model()->index(row, 0)).center() + QPoint(40, 0));
        QTRY_COMPARE(media->mediaStackedWidget->currentWidget()->objectName(), page);
        // The movie's figures can arrive after its page does. Without the wait the label could
        // still be empty, and textFits() passes an empty label, so the longest text would go
        // unmeasured.
        if (file.endsWith(QLatin1String(".mp4")))
            QTRY_VERIFY(!media->movieResolutionLabel->text().isEmpty());
        w.settle();
        QCOMPARE(w.window->size(), kFirstRunSize);
        grabScreen(QStringLiteral("panels-media-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));

        QStringList cut = faults(media);
        QScrollArea *area = media->mediaScrollArea;
        if (area->horizontalScrollBar()->isVisible())
            cut << QStringLiteral("the page scrolls sideways");
        // shownRect() does not clip in a direction the area may scroll in, so faults() can miss a
        // control that sticks out sideways. Here the sides are compared with the viewport
        // directly: in a view at x 0 to 299, a control at 290 to 309 is reported.
        const QRect view = globalRect(area->viewport());
        for (QWidget *control : shownControls(media->mediaStackedWidget->currentWidget())) {
            const QRect at = globalRect(control);
            if (at.left() < view.left() || at.right() > view.right())
                cut << QStringLiteral("%1 lies at x %2..%3 of a view at x %4..%5").arg(describe(control))
                           .arg(at.left() - view.left()).arg(at.right() - view.left()).arg(0).arg(view.width() - 1);
        }
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("\n") + cut.join(QLatin1Char('\n'))));
    }

    // Every tab of the preferences dialog at the size it opens with.
    void preferencesTabsShowEveryControlWhole()
    {
        Window w;
        // Declared after the window that is its parent, so it is destroyed first. In the other
        // order the parent would delete a dialog that lives on the stack.
        PreferencesDialog dialog(w.window.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.width() >= dialog.minimumSizeHint().width());
        QVERIFY(dialog.height() >= dialog.minimumSizeHint().height());
        auto *tabs = dialog.findChild<QTabWidget *>();
        // Besides finding the tabs, this makes sure that the loop has at least six pages to go
        // through and cannot pass for want of any.
        QVERIFY(tabs && tabs->count() > 5);
        QStringList cut;
        for (int i = 0; i < tabs->count(); ++i) {
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(i).center());
            // Shows that the click reached the tab it aimed at. Had it missed, the page before
            // would be judged a second time under this tab's name.
            QCOMPARE(tabs->currentIndex(), i);
            w.settle();
            dialog.repaint();
            const QString name = tabs->tabText(i).toLower().replace(QRegExp(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
            grabScreen(QStringLiteral("panels-preferences-") + name);
            for (const QString &fault : faults(tabs->currentWidget()))
                cut << tabs->tabText(i) + QStringLiteral(": ") + fault;
        }
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("\n") + cut.join(QLatin1Char('\n'))));
    }

    // The fixture definitions editor as Tools opens it, on a definition of
    // the library, its component rows shown or not.
    void fixturesEditorShowsEveryControlWhole_data()
    {
        // An invalid QSize, which is what QSize() gives, leaves the editor at the size it opens
        // with.
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("expression");
        QTest::newRow("a definition") << false << QSize() << false;
        QTest::newRow("a definition, advanced") << true << QSize() << false;
        QTest::newRow("a definition, advanced, a wide window") << true << QSize(1200, 700) << false;
        QTest::newRow("an expression component, advanced") << true << QSize() << true;
    }

    void fixturesEditorShowsEveryControlWhole()
    {
        QFETCH(bool, advanced);
        QFETCH(QSize, windowSize);
        QFETCH(bool, expression);
        // The folder is emptied before the library is built, so that nothing an earlier row stored
        // there is found by this one.
        QDir(dataLocation()).removeRecursively();
        QVERIFY(QDir().mkpath(dataLocation()));
        FixtureDefinitionsLibrary library;
        auto *definition = new FixtureDefinition;
        definition->setGroup(QStringLiteral("Bars"));
        definition->setProductName(QStringLiteral("Bar 8"));
        definition->setPixelType(FixtureDefinition::RGB);
        if (expression) {
            definition->setComponentType(2, FixtureDefinition::Expresion);
            definition->setComponentExpression(2, QStringLiteral("x / fixturePixelWidth"));
        }
        library.addDefinition(definition);
        // A definition is named by its group and product joined with " - ": "Bars" and "Bar 8"
        // give the name used here. If either changes above, this lookup must change with it.
        QVERIFY(library.setDefaultDefinition(QStringLiteral("Bars - Bar 8")));
        CFInstallable<FixtureDefinitionsLibrary>::install(&library);
        // The library lives on the stack, so it must not stay installed after the test. The guard
        // also runs when a QVERIFY returns early. The window is declared after it and so goes
        // first, while the library is still installed and alive.
        auto uninstall = qScopeGuard([] { CFInstallable<FixtureDefinitionsLibrary>::install(nullptr); });

        Window w;
        QAction *open = nullptr;
        for (QAction *action : w.window->findChildren<QAction *>())
            if (action->text() == QLatin1String("Fixtures Editor"))
                open = action;
        QVERIFY(open);
        open->trigger();
        auto *editor = w.window->findChild<FixtureDefinitionsEditor *>();
        QVERIFY(editor);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QVERIFY(editor->fixtureDefinition());
        if (windowSize.isValid())
            editor->resize(windowSize);
        auto *more = editor->findChild<QCheckBox *>(QStringLiteral("advancedSettings"));
        QVERIFY(more);
        // A definition with an expression opens with its component rows.
        if (advanced && !more->isChecked()) {
            auto *area = editor->findChild<QScrollArea *>(QStringLiteral("surfaceScrollArea"));
            QVERIFY(area);
            // A mouse click goes to a position, so the check box has to be scrolled into view
            // first. The click lands near its left edge, on the indicator, because a check box
            // stretched by its layout does not react in the empty space behind its text.
            area->ensureWidgetVisible(more);
            QTest::mouseClick(more, Qt::LeftButton, Qt::NoModifier, QPoint(8, more->height() / 2));
            QVERIFY(more->isChecked());
        }
        w.settle();
        editor->repaint();
        grabScreen(QStringLiteral("panels-fixtures-editor-") + QString::fromLatin1(QTest::currentDataTag())
                                                                  .replace(QRegExp(QStringLiteral("[^a-z]+")), QStringLiteral("-")));
        QStringList cut = faults(editor);
        // The component rows keep the height their controls need.
        for (FixtureComponentWidget *row : editor->findChildren<FixtureComponentWidget *>())
            if (row->isVisible() && row->height() < row->minimumSizeHint().height())
                cut << QStringLiteral("component row %1 is %2 px high, needs %3")
                           .arg(row->objectName()).arg(row->height()).arg(row->minimumSizeHint().height());
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("\n") + cut.join(QLatin1Char('\n'))));
    }

    // A header shows what it holds now: after a change of the views' layout
    // the screen shows what the header paints afresh, nothing that was
    // there before.
    void viewHeadersRepaintWhatTheyUncover_data()
    {
        // The buttons are clicked in the order given, with the layout settled after each. The
        // orientation row clicks the same button twice, so the views change over and back before
        // the headers are compared.
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("output preview alone") << QStringList{QStringLiteral("expandPreviewToolbutton")};
        QTest::newRow("input alone") << QStringList{QStringLiteral("expandUvViewToolbutton")};
        QTest::newRow("output preview alone, back to both")
            << QStringList{QStringLiteral("expandPreviewToolbutton"), QStringLiteral("dualViewToolbutton")};
        QTest::newRow("orientation switched")
            << QStringList{QStringLiteral("toggleOrientationToolbutton"), QStringLiteral("toggleOrientationToolbutton")};
    }

    void viewHeadersRepaintWhatTheyUncover()
    {
        QFETCH(QStringList, buttons);
        Window w;
        w.settle();
        for (const QString &name : buttons) {
            auto *button = w.window->findChild<QToolButton *>(name);
            QVERIFY2(button, qPrintable(name));
            QTest::mouseClick(button, Qt::LeftButton);
            w.settle();
        }
        // The screen is taken before any header is asked to paint itself, so the fresh painting
        // below cannot alter the picture it is compared with.
        const QImage screen = grabScreen(QStringLiteral("panels-headers-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(QRegExp(QStringLiteral("[^a-z]+")), QStringLiteral("-")));
        int headers = 0;
        for (const QString &name : {QStringLiteral("UvToolbar"), QStringLiteral("PreviewToolbar")}) {
            auto *header = w.window->findChild<QToolBar *>(name);
            QVERIFY(header);
            // When one view is shown alone the other's header is hidden and has nothing to
            // compare. The count makes sure that at least one header was compared in the end.
            if (!header->isVisible())
                continue;
            ++headers;
            const QImage fresh = header->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage shown = screen.copy(globalRect(header));
            // The loop reads both pictures with the coordinates of the fresh one, so equal sizes
            // are a precondition for it and not only a result to check.
            QCOMPARE(shown.size(), fresh.size());
            int wrong = 0;
            for (int y = 0; y < fresh.height(); ++y)
                for (int x = 0; x < fresh.width(); ++x)
                    wrong += shown.pixel(x, y) == fresh.pixel(x, y) ? 0 : 1;
            QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1: %2 pixels differ from a fresh paint").arg(name).arg(wrong)));
        }
        QVERIFY(headers > 0);
    }

    // A file dialog cancelled over the idle views leaves nothing behind: the
    // views draw again what it uncovered.
    void viewsRepaintWhatADialogUncovers()
    {
        Window w;
        QTest::mouseClick(w.window->surfaceWidget()->findChild<QToolButton *>(QStringLiteral("addQuadToolButton")),
            Qt::LeftButton);
        // Both columns, their headers and the handle between them.
        const QWidget *views = w.window->previewView()->parentWidget()->parentWidget();
        // The container is found by going up two parents from the preview. This check fails if the
        // nesting changes and the widget no longer holds both views.
        QVERIFY(views->isAncestorOf(w.window->uvView()));
        const QRect area = globalRect(views);
        QVERIFY(area.width() > 400 && area.height() > 300);
        w.settle();
        const QImage before = grabScreen(QStringLiteral("panels-views-before")).copy(area);

        // The program's file dialogs are Qt's own.
        QFileDialog dialog(w.window.get(), QStringLiteral("Import Media"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setGeometry(QRect(QPoint(area.center().x() - 200, area.top() + 10), QSize(400, 300)));
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(globalRect(&dialog).intersects(area));
        // Waits until the dialog has really changed the picture. If it never covered the views,
        // the comparison at the end would hold without having tested anything.
        QTRY_VERIFY(grabScreen(QStringLiteral("panels-views-dialog")).copy(area) != before);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog.isVisible());

        // The picture must match pixel for pixel. QTRY_VERIFY keeps running the event loop and
        // grabbing anew until it does or the time is up, which gives the views time to draw again.
        QTRY_VERIFY(grabScreen(QStringLiteral("panels-views-after")).copy(area) == before);
    }

    // A button without text shows a picture: an icon that paints something
    // in the state the button is in.
    void everyButtonShowsTextOrPicture()
    {
        Window w;
        PreferencesDialog preferences(w.window.get());
        // The children are collected from the whole tree of both windows, the pages not on show
        // included. The preferences dialog need not be shown for this.
        QList<QAbstractButton *> buttons = w.window->findChildren<QAbstractButton *>();
        buttons += preferences.findChildren<QAbstractButton *>();
        QStringList blank;
        int pictures = 0;
        for (QAbstractButton *button : qAsConst(buttons)) {
            // Check boxes and radio buttons draw an indicator of their own and are not expected to
            // have an icon, so only tool and push buttons are judged.
            if (!qobject_cast<QToolButton *>(button) && !qobject_cast<QPushButton *>(button))
                continue;
            const auto *tool = qobject_cast<QToolButton *>(button);
            // The style draws an arrow button's picture, a hidden one shows
            // nothing.
            if ((tool && tool->arrowType() != Qt::NoArrow) || button->isHidden())
                continue;
            // A tool button set to show its icon alone hides its text once it has an icon, so
            // there the picture must stand for itself even though a text is set.
            const QIcon icon = button->icon();
            // A tool button shows its text in place of an icon it lacks.
            const bool textShown = !button->text().isEmpty()
                && (!tool || tool->toolButtonStyle() != Qt::ToolButtonIconOnly || icon.isNull());
            if (textShown)
                continue;
            const QSize size = button->iconSize().isValid() ? button->iconSize() : QSize(16, 16);
            // The icon is asked for the state the button is in, since a checked button may use a
            // different picture. A null icon gives an empty image, the loop finds no pixel, and
            // the button is reported.
            const QImage picture = icon.pixmap(size, QIcon::Normal, button->isChecked() ? QIcon::On : QIcon::Off)
                                       .toImage()
                                       .convertToFormat(QImage::Format_ARGB32);
            int painted = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    painted += qAlpha(picture.pixel(x, y)) > 128 ? 1 : 0;
            // Only pixels more than half opaque were counted, so a fully transparent icon or one
            // with a few stray dots is blank as well.
            if (painted < 4)
                blank << describe(button);
            else
                ++pictures;
        }
        // Makes sure that the conditions above did not filter out nearly every button and leave
        // the empty list of faults without meaning.
        QVERIFY(pictures > 20);
        QVERIFY2(blank.isEmpty(), qPrintable(QStringLiteral("\n") + blank.join(QLatin1Char('\n'))));
    }

    // A page paints its background: what another page left on the screen
    // does not show through.
    void pagesPaintTheirBackground_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("preset") << QStringLiteral("Preset");
        QTest::newRow("master") << QStringLiteral("Master");
    }

    void pagesPaintTheirBackground()
    {
        QFETCH(QString, tab);
        Window &w = sharedWindow();
        QTest::mouseClick(w.window->surfaceWidget()->findChild<QToolButton *>(QStringLiteral("addQuadToolButton")),
            Qt::LeftButton);
        // The Surface page is painted first so that there is something to show through: if the
        // next page left its background unpainted, these controls would remain visible between its
        // own.
        QVERIFY(w.showTab(QStringLiteral("Surface")));
        QVERIFY(w.showTab(tab));
        QWidget *page = w.tabs->findChild<QStackedWidget *>()->currentWidget();
        const QImage screen = grabScreen(QStringLiteral("panels-background-%1").arg(tab.toLower()));

        // The page's own pixels: those no child covers.
        QRegion bare(globalRect(page));
        // Direct children are enough, since anything deeper lies within the area of one of them.
        // What remains of the region is painted by the page alone.
        for (QWidget *child : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                bare -= globalRect(child);
        QVERIFY(!bare.isEmpty());
        const QRgb window = page->palette().color(QPalette::Window).rgb();
        int wrong = 0;
        int total = 0;
        for (const QRect &rect : bare) {
            // The rectangles of a region do not overlap, so each pixel is counted once. bottom()
            // and right() are the last pixels inside, hence the inclusive comparisons.
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    ++total;
                    wrong += screen.pixel(x, y) == window ? 0 : 1;
                }
            }
        }
        // Proves that enough bare background was looked at; a page almost covered by its children
        // would have little to get wrong.
        QVERIFY2(total > 1000, qPrintable(QString::number(total)));
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 of %2 pixels are not the window colour").arg(wrong).arg(total)));
    }

    // A new message takes the place of the last one.
    void statusMessagesReplaceEachOther()
    {
        Window w;
        QStatusBar *bar = w.window->statusBar();
        const QString longMessage = QStringLiteral("A long message that reaches far to the right of the bar");
        bar->showMessage(longMessage);
        // Puts the long message on the screen before the next one replaces it. Without this the
        // two changes could end in one painting, and the long text would never have been there to
        // leave marks.
        bar->repaint();
        bar->showMessage(QStringLiteral("OK"));
        bar->repaint();
        const QImage screen = grabScreen(QStringLiteral("panels-status-bar"));

        // Past the short message, where only the long one's letters were.
        const QFontMetrics metrics(bar->font());
        QRect past = globalRect(bar);
        // The strip begins 20 px past the short text and is as wide as the difference between the
        // two texts. With "OK" 20 px wide, the long message 400 px and the bar at x 0, it covers x
        // 40 to 419, where the short message has no letters.
        past.setLeft(past.left() + metrics.horizontalAdvance(QStringLiteral("OK")) + 20);
        past.setWidth(metrics.horizontalAdvance(longMessage) - metrics.horizontalAdvance(QStringLiteral("OK")));
        QVERIFY(past.width() > 100);
        const QRgb background = bar->palette().color(QPalette::Window).rgb();
        int marks = 0;
        for (int y = past.top() + 2; y < past.bottom() - 2; ++y)
            for (int x = past.left(); x < past.right(); ++x)
                marks += screen.pixel(x, y) == background ? 0 : 1;
        QCOMPARE(marks, 0);
    }

    // A control value that reaches a highlight switch of the master tab acts
    // as the user's click would: the window's highlight follows.
    void mappedHighlightSwitchesDriveTheWindow_data()
    {
        // The last column chooses which colour picker, check box and scene belong to the row:
        // those of the output when true, those of the input when false.
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("actionText");
        QTest::addColumn<bool>("output");
        QTest::newRow("output") << QStringLiteral("highlightBackgroundColor") << QStringLiteral("Highlight &Background")
                                << true;
        QTest::newRow("input") << QStringLiteral("highlightUvBackgroundColor")
                               << QStringLiteral("Highlight Input &Background") << false;
    }

    void mappedHighlightSwitchesDriveTheWindow()
    {
        QFETCH(QString, node);
        QFETCH(QString, actionText);
        QFETCH(bool, output);
        Window &w = sharedWindow();
        QAction *action = nullptr;
        for (QAction *candidate : w.window->findChildren<QAction *>())
            if (candidate->text() == actionText)
                action = candidate;
        QVERIFY(action);
        // The switch has to be off at the start, or turning it on would prove nothing. In a window
        // shared with the row before, this also shows that the reset worked.
        QVERIFY(!action->isChecked());
        MasterWidget *master = w.window->findChild<MasterWidget *>();
        QVERIFY(master);
        QColor colour(Qt::red);
        (output ? master->backgroundColorPicker : master->uvBackgroundColorPicker)->setCurrentColor(colour);
        GraphicsScene *scene = output ? w.window->positionScene() : static_cast<GraphicsScene *>(w.window->uvScene());

        // The node's path is "/master/" followed by the name in the data row, so the first row
        // looks up "/master/highlightBackgroundColor". An unknown path is caught by the check
        // below.
        MappableControlNode *control = w.window->document()->controlNodeRegistry()->findMappableNode(
            "/master/" + node.toStdString());
        QVERIFY(control);
        // The value is handed to the control node itself, not to the check box, so the way from
        // the node to the widget is tested too. The checks that follow do not wait: box, action
        // and scene must have changed by the time this call returns.
        control->processValueChange(CFValue(true));
        QCheckBox *box = output ? master->highlightBackgroundColorCheckBox : master->highlightUvBackgroundColorCheckBox;
        QVERIFY(box->isChecked());
        QVERIFY(action->isChecked());
        QCOMPARE(scene->backgroundBrush().color(), colour);

        // Off is tested as well as on, and the scene must go back to black even though the picker
        // still holds red.
        control->processValueChange(CFValue(false));
        QVERIFY(!box->isChecked());
        QVERIFY(!action->isChecked());
        QCOMPARE(scene->backgroundBrush().color(), QColor(Qt::black));
    }
};

KORVALITE_TEST_MAIN(TestPanels)
#include "tst_panels.moc"
