// The media panel in the main window, driven as the user drives it: the movie
// controls as undoable edits of the document and the document's changes back
// into them, the info pages, the Delete key, the DMX transport commands, the
// control bindings of the movie controls and of the Quartz parameters, the
// live-input flip, and the panel's place in the window.
#include "control/controllers/mediacontroller.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "core/attribute.h"
#include "document/document.h"
#include "editor/graphicsview.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/movieplayer.h"
#include "media/visualsource.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/screenshots.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/korsplitter.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"
#include "ui/media/qattributewidget.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

namespace {

// A movie the test makes up: its length, rate and codec are the test's, and
// it never decodes anything.
class TestMovie : public MoviePlayer
{
public:
    // Nothing is opened at the made-up path; the attributes are filled by hand so that the info
    // page has something to show. The loop range is set to the whole length, which is why a fresh
    // 20 s movie shows a loop maximum of 1.0. A duration of 0 is allowed and gives the range 0 to
    // 0.
    TestMovie(const std::string &name, double duration, double fps = 25.0)
        : MoviePlayer("/media/" + name + ".mov", "TestPlayer")
    {
        m_fpsAttribute->setValue(fps);
        m_codecNameAttribute->setValue("mpeg4");
        widthAttribute()->setValue(64);
        heightAttribute()->setValue(48);
        setDuration(duration);
        setLoopRange(0.0, duration);
    }
    // With no decoder there is no clock: the media time is the stored position. The empty hooks
    // below leave play, pause, seek and speed changes as plain stored values, so the tests can
    // compare them exactly.
    double currentMediaTime() const override { return position(); }
    void onPlay() override {}
    void onPause() override {}
    void onSeek(double) override {}
    void onSpeedChanged(double) override {}
    void onLoopRangeChanged(double, double) override {}
    void onLoopingModeChanged(int) override {}
    int outputKind() const override { return GlTextureOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// A source of another kind (a composition, a Syphon server, a live input):
// its size, and whatever attributes the test adds.
class KindSource : public VisualSource
{
public:
    // visualType decides which page the panel shows, as Syphon, Quartz and Live do in the tests.
    // Width and height are taken as given, zero included, since syphonSize needs a server without
    // a frame.
    KindSource(int visualType, const std::string &name, int width, int height)
        : VisualSource(name, "/media/" + name, visualType, "TestPlayer")
    {
        widthAttribute()->setValue(width);
        heightAttribute()->setValue(height);
    }
    int outputKind() const override { return GlTextureOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// Puts the visual straight into the media model, past the undo stack: controlChangesShow adds a
// movie this way and still finds zero steps. The pointer returned is for looking at the visual,
// not for deleting it.
KVVisual *addVisual(Document *document, const std::shared_ptr<MediaSource> &source, const QString &name)
{
    auto *visual = new KVVisual(source);
    visual->setName(name);
    document->mediaModel()->addVisual(visual);
    return visual;
}

KVVisual *addMovie(Document *document, const QString &name, double duration, double fps = 25.0)
{
    return addVisual(document, std::make_shared<TestMovie>(name.toStdString(), duration, fps), name);
}

// A composition with inputs of the given types, keyed in1, in2 ... in their
// order.
KVVisual *addComposition(Document *document, const QString &name, const QVector<NA_Type> &types)
{
    auto source = std::make_shared<KindSource>(VisualSource::Quartz, name.toStdString(), 640, 360);
    source->addDoubleAttribute("FPS", 30.0, "FPS", 0);
    int n = 0;
    for (NA_Type type : types) {
        // n is raised before use, so the keys start at in1, and each input takes a number whatever
        // its type: {NA_BOOL, NA_DOUBLE, NA_TEXTURE} gives in1, in2 and in3, labelled Input 1 to
        // Input 3. A type other than the three tested for becomes a texture.
        const std::string key = "in" + std::to_string(++n);
        const std::string label = "Input " + std::to_string(n);
        if (type == NA_BOOL)
            source->addBoolAttribute(key, false, label, 0);
        else if (type == NA_DOUBLE)
            source->addDoubleAttribute(key, 0.5, label, 0);
        else if (type == NA_INT)
            source->addIntAttribute(key, 3, label, 0);
        else
            source->addAttribute(key, std::make_shared<Texture>(), label, 0);
    }
    return addVisual(document, source, name);
}

// The file goes away with dir, so the caller has to keep the QTemporaryDir alive while the
// document may read the picture. The file format follows from the extension in name.
QString picture(const QTemporaryDir &dir, const QString &name)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

using TestArtifacts::saveScreen;

// Mode 0 is off and 1 is MIDI learning. Writing the mode tells nobody; notify() makes listeners
// act on it, such as the panel with its target bar. The variable is shared by the whole process,
// so a test that sets it has to put it back, and init and cleanup reset it as well.
void setLearnMode(int mode)
{
    MappingEditionModeVariable *variable = MappingEditionModeVariable::instance();
    variable->mode = mode;
    variable->notify();
}

// An empty string comes back for no node and also for more than one, so comparing with a path
// checks that the widget stands for exactly one node.
std::string pathOf(const MappableWidget *widget)
{
    return widget->controlNodes().size() == 1 ? widget->controlNodes().front()->path() : std::string();
}

// The mappable editor inside an attribute widget.
const MappableWidget *mappableIn(QAttributeWidget *editor)
{
    // findChildren selects by meta-object, so it collects the child widgets and dynamic_cast then
    // finds one that is also a MappableWidget. The first hit wins; an editor without one gives
    // null, which the callers check before use.
    for (QWidget *child : editor->findChildren<QWidget *>())
        if (auto *mappable = dynamic_cast<const MappableWidget *>(child))
            return mappable;
    return nullptr;
}

// Press, move with the button held, release: a drag as the mouse makes it.
void drag(QWidget *widget, const QPoint &from, const QPoint &to)
{
    // The button and the held buttons differ per event, as in real input: the press names the left
    // button and has it down, a move names none but has it held, and the release names it with
    // none held. sendEvent delivers at once, so the caller can check the result right after the
    // drag.
    QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    for (int step = 1; step <= 4; ++step) {
        // The moves stop at the quarters of the way: from x 100 to 60 they pass 90, 80, 70 and 60.
        // The last one is on the end point, and having several is what gives the check for one
        // undo step per drag its meaning.
        const QPoint at = from + (to - from) * step / 4;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Types a value into the slider's text, as a double click on it opens.
void typeInto(Slider *slider, const QString &text)
{
    // The number sits at the right end of the slider, so half its width in from the edge hits its
    // middle: with a width of 200 and a text width of 40 that is x 180.
    const QPoint onText(slider->width() - slider->textWidth / 2, slider->height() / 2);
    QTest::mouseDClick(slider, Qt::LeftButton, {}, onText);
    // The editor may not exist before the double click, so it is checked before it is used. A
    // failing check here returns from this helper and marks the test as failed, but the calling
    // test goes on with its next line.
    QVERIFY(slider->editor() && slider->editor()->isVisible());
    // With the old number selected, the first typed digit replaces it; otherwise the digits would
    // be added to it. Return then commits the value.
    slider->editor()->selectAll();
    QTest::keyClicks(slider->editor(), text);
    QTest::keyClick(slider->editor(), Qt::Key_Return);
}

// What the movie page shows.
struct MovieControls {
    // Speed and level are slider positions, a quarter of the real value: 0.5 means speed 2.0 or
    // level 2.0. The direction is in the two play buttons, not in the speed. The loop points are
    // fractions of the movie's length, from 0 to 1.
    double speed = 0;
    bool forward = false;
    bool backward = false;
    bool paused = false;
    bool loop = false;
    bool once = false;
    double loopStart = 0;
    double loopEnd = 0;
    bool audio = false;
    double level = 0;

    // Copies the state at the moment it is built and keeps no link to the panel, so a snapshot
    // from before a gesture can be held against one from after it, or after undo.
    explicit MovieControls(const MediaWidget *panel)
        : speed(panel->speedSlider->doubleValue())
        , forward(panel->playForwardToolButton->isChecked())
        , backward(panel->playBackwardToolButton->isChecked())
        , paused(panel->pauseToolButton->isChecked())
        , loop(panel->loopToolButton->isChecked())
        , once(panel->playOnceToolButton->isChecked())
        , loopStart(panel->loopRangeWidget->minValue())
        , loopEnd(panel->loopRangeWidget->maxValue())
        , audio(panel->audioEnabledCheckBox->isChecked())
        , level(panel->audioLevelSlider->doubleValue())
    {
    }
    // The doubles are compared exactly, because undo must bring back the same values and not near
    // ones. A field added to the struct has to be added here and in describe(), or a difference in
    // it goes unseen.
    bool operator==(const MovieControls &o) const
    {
        return speed == o.speed && forward == o.forward && backward == o.backward && paused == o.paused
            && loop == o.loop && once == o.once && loopStart == o.loopStart && loopEnd == o.loopEnd
            && audio == o.audio && level == o.level;
    }
};

// Feeds the message of a failing QVERIFY2, which would otherwise not tell which control differs.
// The arguments fill %1 to %10 in the order of the fields.
QString describe(const MovieControls &c)
{
    return QStringLiteral("speed %1 fwd %2 bwd %3 pause %4 loop %5 once %6 range %7..%8 audio %9 level %10")
        .arg(c.speed)
        .arg(c.forward)
        .arg(c.backward)
        .arg(c.paused)
        .arg(c.loop)
        .arg(c.once)
        .arg(c.loopStart)
        .arg(c.loopEnd)
        .arg(c.audio)
        .arg(c.level);
}

// The playback values of a visual.
struct Playback {
    // The same state on the document's side, in its own units: the sign of speed is the direction,
    // the loop points are seconds, and mode is 0 for looping and 1 for playing once. For a 20 s
    // movie a loopEnd of 16 here matches 0.8 in MovieControls.
    bool playing;
    double speed;
    int mode;
    double loopStart;
    double loopEnd;
    bool audio;
    double level;
    explicit Playback(const KVVisual *v)
        : playing(v->isPlaying())
        , speed(v->speed())
        , mode(v->loopingMode())
        , loopStart(v->loopStart())
        , loopEnd(v->loopEnd())
        , audio(v->isAudioEnabled())
        , level(v->audioLevel())
    {
    }
    bool operator==(const Playback &o) const
    {
        return playing == o.playing && speed == o.speed && mode == o.mode && loopStart == o.loopStart
            && loopEnd == o.loopEnd && audio == o.audio && level == o.level;
    }
};

} // namespace

// Tests act on one side and look at the other: the document after a click, the panel after a
// change of the document. Setters with a leading underscore write directly and push no undo step,
// as controlChangesShow checks; tests prepare their state with them so that the step count covers
// the gesture alone.
class TestMediaWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;
    // Both pointers are borrowed from m_window: openWindow sets them, closeWindow clears them. The
    // tests rely on the document object staying the same over File > New, and use m_document right
    // after newFileNoConfirmation().
    MediaWidget *m_panel = nullptr;
    Document *m_document = nullptr;

    // Chooses a media by a click on its row, so the list's own path is taken. The visual has to be
    // in the list already. scrollTo must come before visualRect, because the rectangle is relative
    // to the scrolled viewport and a row out of view could not be hit.
    void selectRow(KVVisual *visual)
    {
        MediaListWidget *list = m_panel->mediaListWidget;
        const int row = list->rowOfVisual(visual->id());
        QVERIFY(row >= 0);
        const QModelIndex item = list->model()->index(row, 0);
        list->scrollTo(item);
        const QRect rect = list->visualRect(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 20, rect.center().y()));
        QCOMPARE(m_panel->currentVisual(), visual);
    }

    // QUndoStack::count() includes commands that have been undone, so an undo does not lower it.
    // The tests compare it right after the gesture, before they call undo.
    int steps() const { return m_document->undoStack()->count(); }

    // One window serves the rows, as the user's window serves one document
    // after another: each row starts on a new document, the learn mode off,
    // the controls bound to the shown media, the views in place and the side
    // panel on the page the window opened with. A row that failed may have
    // left anything behind, so the next one gets a new window.
    void openWindow()
    {
        // Callers make sure that m_window is empty here, because the assignment would build the
        // new window before dropping an old one.
        m_window = std::make_unique<MainWindow>();
        m_window->setGeometry(20, 20, 1400, 1000);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_panel = m_window->mediaWidget();
        m_document = m_window->document();
        QVERIFY(m_panel);
        TabWidget *left = m_window->findChild<TabWidget *>(QStringLiteral("leftWidget"));
        QVERIFY(left);
        // Remembered before a test can switch pages, so that startNextRow can go back to it.
        m_leftPage = left->currentIndex();
    }

    // Leaves m_window empty, which is what init looks at before it opens a new window. The
    // borrowed pointers are cleared too, so they do not point into the destroyed one.
    void closeWindow()
    {
        m_window.reset();
        m_panel = nullptr;
        m_document = nullptr;
    }

    // Resets a window that is going to be used again. The checks in here can fail like those of a
    // test, and cleanup asks for that afterwards.
    void startNextRow()
    {
        setLearnMode(0);
        // The target buttons are on a bar that shows while learning, so the mode goes on for the
        // click and off again. The choice of RELATIVE outlives the learn mode, and left alone it
        // would bind the next row's controls to the selected entry.
        if (m_panel->mapToSelectedToolButton->isChecked()) {
            setLearnMode(1);
            QTest::mouseClick(m_panel->mapToThisMediaToolButton, Qt::LeftButton);
            setLearnMode(0);
        }
        QVERIFY(m_panel->mapToThisMediaToolButton->isChecked());
        m_window->quartzInteractiveMode(false);
        m_window->collapseViews(false);
        m_window->findChild<TabWidget *>(QStringLiteral("leftWidget"))->setCurrentIndex(m_leftPage);
        // The new document drops the media added by the last row and empties the undo stack, which
        // gives the next row a count of 0 to start from.
        m_window->newFileNoConfirmation();
        QCOMPARE(m_document->undoStack()->count(), 0);
        // The default media is the current one, as in a window just opened.
        m_panel->activateVisual(m_document->getDefaultVisualId());
        QVERIFY(m_panel->currentVisual());
        QCOMPARE(m_panel->currentVisual()->id(), m_document->getDefaultVisualId());
        QCOMPARE(m_panel->mediaStackedWidget->currentWidget(), m_panel->testcardPage);
    }

    int m_leftPage = -1;

private Q_SLOTS:
    void initTestCase()
    {
        installMediaServices();
        // Emptied before the first window opens, so a state kept by an earlier run, such as the
        // splitter's, cannot shape it.
        QSettings().clear();
        setLearnMode(0);
        openWindow();
    }

    void cleanupTestCase() { closeWindow(); }

    // Runs before each row; the first one finds the window of initTestCase already open. Settings
    // written by a row, such as disableAudioPlayback, are gone before the next, and a window is
    // built where the last row closed its own.
    void init()
    {
        QSettings().clear();
        setLearnMode(0);
        if (!m_window)
            openWindow();
    }

    void cleanup()
    {
        // A failed row closes the window without tidying it first. m_window can also be empty here
        // after a passing row, since splitterStateIsKept closes its window itself.
        if (QTest::currentTestFailed())
            closeWindow();
        else if (m_window)
            startNextRow();
        // Asked a second time because the checks in startNextRow may have failed in between. If
        // the window is closed already, resetting the empty pointer does nothing.
        if (QTest::currentTestFailed())
            closeWindow();
        setLearnMode(0);
    }

    // --- The panel in the window ----------------------------------------------------------

    // The right Media tab holds the panel; the default media is its current
    // one at start, and a new surface would show it.
    void startsOnTheDefaultMedia()
    {
        QVERIFY(m_panel->isVisible());
        QVERIFY(m_panel->parentWidget()->objectName() == QStringLiteral("mediaTabPage"));
        const int defaultVisual = m_document->getDefaultVisualId();
        QVERIFY(defaultVisual != -1);
        QVERIFY(m_panel->currentVisual());
        QCOMPARE(m_panel->currentVisual()->id(), defaultVisual);
        // The window hands this id to new surfaces, as the next test shows with a quad, so it has
        // to agree with the panel from the start.
        QCOMPARE(m_window->currentVisualId(), defaultVisual);
        QCOMPARE(m_panel->mediaStackedWidget->currentWidget(), m_panel->testcardPage);
        QCOMPARE(m_panel->testcardWidthLabel->text(), QString::number(m_panel->currentVisual()->width()));
        QVERIFY(m_panel->currentVisual()->width() > 0);
    }

    // The chosen media is the one new surfaces show; the edited media of the
    // document becomes the panel's current one.
    void currentMediaFollowsTheListAndTheEditedMedia()
    {
        KVVisual *movie = addMovie(m_document, QStringLiteral("Clip"), 20.0);
        KVVisual *other = addMovie(m_document, QStringLiteral("Other"), 10.0);
        // Created before the click, since it has to be listening when the window logs the
        // selection change.
        LogCapture log;
        selectRow(movie);
        QCOMPARE(m_window->currentVisualId(), movie->id());
        QVERIFY(log.contains(QStringLiteral("void MainWindow::onMediaListSelectionChanged(int)")));
        // A new quad shows the chosen media.
        const int rows = m_document->rowCount();
        m_window->surfaceWidget()->addQuad(false);
        QCOMPARE(m_document->rowCount(), rows + 1);
        // Rows count from 0 and the new surface is appended, so the old row count is its index.
        QCOMPARE(m_document->surfaceAt(rows)->visualId(), movie->id());
        // From here the change comes from the other side: the document names the edited media, and
        // the panel, the window and the info page have to follow without a click on the list.
        m_document->setEditedVisualId(other->id());
        QCOMPARE(m_panel->currentVisual(), other);
        QCOMPARE(m_window->currentVisualId(), other->id());
        QCOMPARE(m_panel->mediaStackedWidget->currentWidget(), m_panel->moviePage);
        QCOMPARE(m_panel->movieNameLabel->text(), QStringLiteral("Other"));
    }

    // File > New leaves the panel on the new document's default media, not on
    // a media of the document that went.
    void newDocumentShowsTheDefaultMedia()
    {
        KVVisual *movie = addMovie(m_document, QStringLiteral("Clip"), 20.0);
        selectRow(movie);
        QCOMPARE(m_panel->currentVisual(), movie);
        // The movie pointer is not touched after this call, as its document's content is gone; the
        // checks below ask the panel, the window and the list instead.
        m_window->newFileNoConfirmation();
        QVERIFY(m_panel->currentVisual());
        QCOMPARE(m_panel->currentVisual()->id(), m_document->getDefaultVisualId());
        QCOMPARE(m_window->currentVisualId(), m_document->getDefaultVisualId());
        const QModelIndex current = m_panel->mediaListWidget->currentIndex();
        QVERIFY(current.isValid());
        // The row's Qt::UserRole holds the id of its visual, so the list's own current row can be
        // checked apart from the panel's current visual.
        QCOMPARE(current.data(Qt::UserRole).toInt(), m_document->getDefaultVisualId());
        QCOMPARE(m_panel->mediaStackedWidget->currentWidget(), m_panel->testcardPage);
        saveScreen(QStringLiteral("ui_media_mediawidget_new_document"));
    }

    // A double click on a media row gives it to the selected surfaces, in one
    // step, through the window.
    void doubleClickAssignsToTheSelection()
    {
        KVVisual *movie = addMovie(m_document, QStringLiteral("Clip"), 20.0);
        m_window->surfaceWidget()->addQuad(false);
        const int row = m_document->rowCount() - 1;
        // If the surface showed the movie already, the assignment below would prove nothing.
        QVERIFY(m_document->surfaceAt(row)->visualId() != movie->id());
        m_document->selectionModel()->select(m_document->index(row, 0), QItemSelectionModel::ClearAndSelect);
        const int before = steps();
        MediaListWidget *list = m_panel->mediaListWidget;
        const QModelIndex item = list->model()->index(list->rowOfVisual(movie->id()), 0);
        list->scrollTo(item);
        const QRect rect = list->visualRect(item);
        const QPoint at(rect.left() + 20, rect.center().y());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        // The plain click before it chooses the row, as in a real double click. That choice must
        // not count as an edit: the two together make one step.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(m_document->surfaceAt(row)->visualId(), movie->id());
        QCOMPARE(steps(), before + 1);
        // Commands are numbered from 0, so with before of them on the stack the new one is at
        // index before.
        QCOMPARE(m_document->undoStack()->text(before), QStringLiteral("Change surface media"));
        QCOMPARE(m_panel->currentVisual(), movie);
    }

    // Collapsing the views carries the panel into the left side panel's Media
    // page; restoring brings it back to the right.
    void collapseMovesThePanel()
    {
        // The same MediaWidget object is given another parent and later goes back, so m_panel
        // stays valid throughout.
        m_window->collapseViews(true);
        QCOMPARE(m_panel->parentWidget()->objectName(), QStringLiteral("leftMediaTabPage"));
        m_window->collapseViews(false);
        QCOMPARE(m_panel->parentWidget()->objectName(), QStringLiteral("mediaTabPage"));
        QVERIFY(m_panel->isVisible());
    }

    // The splitter between the list and the inspector is kept between runs.
    void splitterStateIsKept()
    {
        KorSplitter *splitter = m_panel->splitter;
        QList<int> sizes = splitter->sizes();
        QVERIFY(sizes.size() == 3);
        // Index 0 is the bar, 1 the list and 2 the inspector. Moving 60 pixels from the inspector
        // to the list leaves the total unchanged.
        sizes[1] += 60;
        sizes[2] -= 60;
        splitter->setSizes(sizes);
        // Read back instead of using sizes, because a splitter may adjust the requested sizes to
        // the limits of its children.
        const QList<int> wanted = splitter->sizes();
        m_window->close();
        // Closing the window is what writes the state. Checking the stored value before the next
        // window opens tells a failure to save from a failure to restore.
        QVERIFY(!QSettings().value(QStringLiteral("mediatab/splitter/state")).toByteArray().isEmpty());
        // The next run's window.
        // One window at a time: the old one uninstalls the services it held.
        m_window.reset();
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The members pointed into the window just destroyed, so they are fetched again from the
        // new one before use.
        m_panel = m_window->mediaWidget();
        m_document = m_window->document();
        QTRY_COMPARE(m_panel->splitter->sizes(), wanted);
        // This window has the size the settings gave it, not the rows' size.
        closeWindow();
    }

    // Another side-panel page takes the input view out of the composition's
    // interactive mode.
    void tabChangeEndsInteractiveMode()
    {
        m_window->quartzInteractiveMode(true);
        QVERIFY(m_window->uvView()->quartzInteractive());
        auto *left = m_window->findChild<TabWidget *>(QStringLiteral("leftWidget"));
        QVERIFY(left);
        // The target must differ from the current page, because setting the same index signals no
        // change: from page 2 it goes to 3, from another page to 2.
        left->setCurrentIndex(left->currentIndex() == 2 ? 3 : 2);
        QVERIFY(!m_window->uvView()->quartzInteractive());
    }

    // --- Movie controls -------------------------------------------------------------------

    // Speed 2.0 reads 200 % on a slider at 0.5; play backward then runs at
    // -2.0, the slider stays; undo brings the forward state back.
    void speedAndDirection()
    {
        KVVisual *movie = addMovie(m_document, QStringLiteral("Clip"), 20.0);
        selectRow(movie);
        m_document->setVisualSpeed(movie->id(), 2.0);
        // The slider shows a quarter of the speed: 2.0 / 4 = 0.5, with 1.0 standing for 400 %.
        QCOMPARE(m_panel->speedSlider->doubleValue(), 0.5);
        QCOMPARE(m_panel->speedSlider->valueText(), QStringLiteral("200%"));
        QVERIFY(m_panel->playForwardToolButton->isChecked());

        const int before = steps();
        QTest::mouseClick(m_panel->playBackwardToolButton, Qt::LeftButton);
        // Amount and direction are kept apart in the panel: the slider holds the 2.0 and the
        // button gives the sign, so the click turns 2.0 into -2.0 while the slider has no reason
        // to move.
        QCOMPARE(movie->speed(), -2.0);
        QVERIFY(movie->isPlaying());
        QCOMPARE(m_panel->speedSlider->doubleValue(), 0.5);
        QVERIFY(m_panel->playBackwardToolButton->isChecked());
        QCOMPARE(steps(), before + 1);

        m_document->undo();
        QCOMPARE(movie->speed(), 2.0);
        QVERIFY(m_panel->playForwardToolButton->isChecked());
        QVERIFY(!m_panel->playBackwardToolButton->isChecked());
    }

    // The slider keeps the direction of the checked button.
    void speedSliderKeepsTheDirection_data()
    {
        QTest::addColumn<bool>("backward");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("speed");
        // Percent is typed and a signed speed expected: 350 while playing backward gives slider
        // 0.875 and speed -3.5. The movie starts at 2.0 or -2.0, so each row changes the amount.
        QTest::newRow("backward, 100 %") << true << QStringLiteral("100") << -1.0;
        QTest::newRow("forward, 100 %") << false << QStringLiteral("100") << 1.0;
        QTest::newRow("backward, 350 %") << true << QStringLiteral("350") << -3.5;
    }
    void speedSliderKeepsTheDirection()
    {
        QFETCH(bool, backward);
        QFETCH(QString, typed);
        QFETCH(double, speed);
        KVVisual *movie = addMovie(m_document, QStringLiteral("Clip"), 20.0);
        // Set before the movie is selected, so the panel takes the direction over when it loads
        // the page and the right button is checked before anything is typed.
        m_document->_setVisualSpeed(movie->id(), backward ? -2.0 : 2.0);
        selectRow(movie);
        QCOMPARE(m_panel->playBackwardToolButton->isChecked(), backward);
        typeInto(m_panel->speedSlider, typed);
        QCOMPARE(m_panel->speedSlider->doubleValue(), std::abs(speed) / 4.0);
        QCOMPARE(movie->speed(), speed);
    }

    // A loop start of 5 s of a 20 s movie sits at a quarter; the maximum
    // dragged to the middle sends 10 s.
    void loopRange()
    {
        KVVisual *movie = addMovie(m_document, QStringLiteral("Clip"), 20.0);
        selectRow(movie);
        m_document->setVisualLoopStart(movie->id(), 5.0);
        // Loop points are seconds in the document and fractions on the widget: 5 / 20 = 0.25, and
        // the untouched end is 20 / 20 = 1.0.
        QCOMPARE(m_panel->loopRangeWidget->minValue(), 0.25);
        QCOMPARE(m_panel->loopRangeWidget->maxValue(), 1.0);

        LoopWidget *range = m_panel->loopRangeWidget;
        const int before = steps();
        // The height of the press matters: the maximum is taken near the bottom edge here, and the
        // minimum near the top edge in eachEditIsOneStep. xOfValue gives the place of a value, so
        // the drag does not depend on the widget's width.
        drag(range, QPoint(range->xOfValue(1.0), range->height() - 2),
            QPoint(range->xOfValue(0.5), range->height() - 2));
        // The track is what remains of the width after the two number fields and 2 pixels. One
        // pixel is worth 20 / track seconds, so on a track of 200 pixels the 10 s must be hit
        // within 0.1 s. The exact compare that follows ties the document's value to the widget's.
        const int track = range->width() - 2 * range->textWidth() - 2;
        QVERIFY2(std::abs(movie->loopEnd() - 10.0) <= 20.0 / track, qPrintable(QString::number(movie->loopEnd())));
        QCOMPARE(movie->loopEnd(), range->maxValue() * 20.0);
        QCOMPARE(movie->loopStart(), 5.0);
        // The whole drag is one step.
        QCOMPARE(steps(), before + 1);
    }

    // A movie without a duration shows its loop points at the start, not as
    // a division by zero.
    void loopOfAMovieWithoutDuration()
    {
        KVVisual *movie = addMovie(m_document, QStringLiteral("Empty"), 0.0);
        selectRow(movie);
        QCOMPARE(m_panel->loopRangeWidget->minValue(), 0.0);
        QCOMPARE(m_panel->loopRangeWidget->maxValue(), 0.0);
        // The checks above cover loading the page, these cover later changes: 5 s and 8 s have no
        // place on a range of length 0, so both ends have to stay at 0.
        m_document->_setVisualLoopStart(movie->id(), 5.0);
        m_document->_setVisualLoopEnd(movie->id(), 8.0);
        QCOMPARE(m_panel->loopRangeWidget->minValue(), 0.0);
        QCOMPARE(m_panel->loopRangeWidget->maxValue(), 0.0);
        saveScreen(QStringLiteral("ui_media_mediawidget_noduration"));
    }

    // Every gesture on the movie page is one step; undo gives back the
    // widgets and the media as they were, redo the edited state.
    void eachEditIsOneStep_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("mode");
        // Each row starts from a state that its gesture really changes: the two play rows from a
        // paused movie, loop from mode 1 and play once from mode 0.
        QTest::newRow("speed typed") << QStringLiteral("speed") << true << 0;
        QTest::newRow("play forward") << QStringLiteral("forward") << false << 0;
        QTest::newRow("play backward") << QStringLiteral("backward") << false << 0;
        QTest::newRow("pause") << QStringLiteral("pause") << true << 0;
        QTest::newRow("loop") << QStringLiteral("loop") << true << 1;
        QTest::newRow("play once") << QStringLiteral("once") << true << 0;
        QTest::newRow("loop end dragged") << QStringLiteral("loopEnd") << true << 0;
        QTest::newRow("loop start dragged") << QStringLiteral("loopStart") << true << 0;
        QTest::newRow("audio switched") << QStringLiteral("audio") << true << 0;
        QTest::newRow("audio level typed") << QStringLiteral("level") << true << 0;
    }
    void eachEditIsOneStep()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, playing);
        QFETCH(int, mode);
        KVVisual *movie = addMovie(m_document, QStringLiteral("Clip"), 20.0);
        // The direct setters leave the undo stack alone. Loop points of 4 s and 16 s out of 20 s
        // lie at 0.2 and 0.8, the places where the two drags below take hold.
        m_document->_setVisualPlaying(movie->id(), playing);
        m_document->_setVisualSpeed(movie->id(), 2.0);
        m_document->_setVisualLoopingMode(movie->id(), mode);
        m_document->_setVisualLoopStart(movie->id(), 4.0);
        m_document->_setVisualLoopEnd(movie->id(), 16.0);
        selectRow(movie);
        // Both snapshots are taken after the selection has filled the panel and before the
        // gesture; they are the state that undo has to bring back.
        const MovieControls shownBefore(m_panel);
        const Playback before(movie);
        const int stepsBefore = steps();

        LoopWidget *range = m_panel->loopRangeWidget;
        const int bottom = range->height() - 2;
        // One branch per gesture name in the table. Typed numbers are percent, so 300 is speed 3.0
        // and 200 is level 2.0. The audio box is clicked 4 pixels from its left edge because the
        // middle of a wide check box can lie outside the part that reacts.
        if (gesture == QLatin1String("speed"))
            typeInto(m_panel->speedSlider, QStringLiteral("300"));
        else if (gesture == QLatin1String("forward"))
            QTest::mouseClick(m_panel->playForwardToolButton, Qt::LeftButton);
        else if (gesture == QLatin1String("backward"))
            QTest::mouseClick(m_panel->playBackwardToolButton, Qt::LeftButton);
        else if (gesture == QLatin1String("pause"))
            QTest::mouseClick(m_panel->pauseToolButton, Qt::LeftButton);
        else if (gesture == QLatin1String("loop"))
            QTest::mouseClick(m_panel->loopToolButton, Qt::LeftButton);
        else if (gesture == QLatin1String("once"))
            QTest::mouseClick(m_panel->playOnceToolButton, Qt::LeftButton);
        else if (gesture == QLatin1String("loopEnd"))
            drag(range, QPoint(range->xOfValue(0.8), bottom), QPoint(range->xOfValue(0.6), bottom));
        else if (gesture == QLatin1String("loopStart"))
            drag(range, QPoint(range->xOfValue(0.2), 1), QPoint(range->xOfValue(0.4), 1));
        else if (gesture == QLatin1String("audio"))
            QTest::mouseClick(m_panel->audioEnabledCheckBox, Qt::LeftButton, {},
                QPoint(4, m_panel->audioEnabledCheckBox->height() / 2));
        else if (gesture == QLatin1String("level"))
            typeInto(m_panel->audioLevelSlider, QStringLiteral("200"));

        const MovieControls shownAfter(m_panel);
        const Playback after(movie);
        QCOMPARE(steps(), stepsBefore + 1);
        // A step that changed nothing would pass the undo and redo checks below, so a change is
        // demanded first.
        QVERIFY2(!(after == before), "the gesture changed nothing");
        if (gesture == QLatin1String("speed"))
            QCOMPARE(after.speed, 3.0);
        else if (gesture == QLatin1String("forward"))
            QVERIFY(after.playing && after.speed == 2.0 && shownAfter.forward);
        else if (gesture == QLatin1String("backward"))
            QVERIFY(after.playing && after.speed == -2.0 && shownAfter.backward);
        else if (gesture == QLatin1String("pause"))
            QVERIFY(!after.playing && shownAfter.paused);
        else if (gesture == QLatin1String("loop"))
            QVERIFY(after.mode == 0 && shownAfter.loop);
        else if (gesture == QLatin1String("once"))
            QVERIFY(after.mode == 1 && shownAfter.once);
        else if (gesture == QLatin1String("level"))
            QCOMPARE(after.level, 2.0);
        // Holds after each gesture, not just the drags: the widget's fraction times the 20 s
        // length must give the document's seconds exactly.
        QCOMPARE(shownAfter.loopStart * 20.0, after.loopStart);
        QCOMPARE(shownAfter.loopEnd * 20.0, after.loopEnd);

        m_document->undo();
        // Document and panel are compared separately, since the values could go back while the
        // widgets kept the edited state. Redo is held against the snapshots from after the gesture
        // in the same way.
        QVERIFY(Playback(movie) == before);
        QVERIFY2(MovieControls(m_panel) == shownBefore, qPrintable(describe(MovieControls(m_panel))));
        m_document->redo();
        QVERIFY(Playback(movie) == after);
        QVERIFY2(MovieControls(m_panel) == shownAfter, qPrintable(describe(MovieControls(m_panel))));
    }

    // Changes of a media that is not the shown one leave the page alone.
    void anotherMediasChangeIsIgnored()
    {
        KVVisual *shown = addMovie(m_document, QStringLiteral("Shown"), 20.0);
        KVVisual *other = addMovie(m_document, QStringLiteral("Other"), 10.0);
        selectRow(shown);
        const MovieControls before(m_panel);
        // All seven playback values of the other movie are written, so a handler that does not
        // compare the media first can show up in its own control.
        m_document->setVisualSpeed(other->id(), -3.0);
        m_document->setVisualPlaying(other->id(), false);
        m_document->setVisualLoopingMode(other->id(), 1);
        m_document->setVisualLoopStart(other->id(), 5.0);
        m_document->setVisualLoopEnd(other->id(), 6.0);
        m_document->setVisualAudioEnabled(other->id(), true);
        m_document->setVisualAudioLevel(other->id(), 3.0);
        QVERIFY2(MovieControls(m_panel) == before, qPrintable(describe(MovieControls(m_panel))));
    }

    // A mapped control (the document's direct setters) moves the buttons as
    // a click would.
    void controlChangesShow()
    {
        KVVisual *movie = addMovie(m_document, QStringLiteral("Clip"), 20.0);
        selectRow(movie);
        // Each direct write is followed by a look at its widget. The widget must move without
        // sending its new value back as a user's edit, or the count at the end would not be 0.
        m_document->_setVisualPlaying(movie->id(), false);
        QVERIFY(m_panel->pauseToolButton->isChecked());
        QVERIFY(!m_panel->playForwardToolButton->isChecked());
        m_document->_setVisualLoopingMode(movie->id(), 1);
        QVERIFY(m_panel->playOnceToolButton->isChecked());
        QVERIFY(!m_panel->loopToolButton->isChecked());
        m_document->_setVisualAudioEnabled(movie->id(), true);
        QVERIFY(m_panel->audioEnabledCheckBox->isChecked());
        m_document->_setVisualAudioLevel(movie->id(), 2.0);
        // Level uses the same scale as speed, so 2.0 shows as 0.5. The loop end that follows is 15
        // / 20 = 0.75.
        QCOMPARE(m_panel->audioLevelSlider->doubleValue(), 0.5);
        m_document->_setVisualLoopEnd(movie->id(), 15.0);
        QCOMPARE(m_panel->loopRangeWidget->maxValue(), 0.75);
        // Nothing of it went back to the document as an edit.
        QCOMPARE(m_document->undoStack()->count(), 0);
    }

    // The DMX transport commands do what a press of the button does: the
    // media plays or pauses, in one step, and the panel shows it.
    void dmxPlayAndPause()
    {
        KVVisual *movie = addMovie(m_document, QStringLiteral("Clip"), 20.0);
        m_document->_setVisualPlaying(movie->id(), false);
        // Paused and set backward, the movie gives the play command two things to change: it
        // starts the movie and turns -1.5 into 1.5, keeping the amount, and both have to fit in
        // one step.
        m_document->_setVisualSpeed(movie->id(), -1.5);
        selectRow(movie);
        const int before = steps();
        m_panel->playSelected();
        QVERIFY(movie->isPlaying());
        QCOMPARE(movie->speed(), 1.5);
        QVERIFY(m_panel->playForwardToolButton->isChecked());
        QCOMPARE(steps(), before + 1);
        m_panel->pauseSelected();
        QVERIFY(!movie->isPlaying());
        QVERIFY(m_panel->pauseToolButton->isChecked());
        QCOMPARE(steps(), before + 2);
        // Takes back the pause alone; play is the step below it on the stack and stays done.
        m_document->undo();
        QVERIFY(movie->isPlaying());
        QVERIFY(m_panel->playForwardToolButton->isChecked());
    }

    // --- Info pages ------------------------------------------------------------------------

    void durationText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // The hours are a count and not a time of day, so they must not wrap at 24: 90061.25 s is
        // 25 hours, or 90000 s, plus 61.25 s, shown as 25:01:01.250. The row just under a day
        // checks that 999 ms is not rounded up to 24:00:00.
        QTest::newRow("90.5 s") << 90.5 << QStringLiteral("00:01:30.500");
        QTest::newRow("just under a day") << 86399.999 << QStringLiteral("23:59:59.999");
        QTest::newRow("a day") << 86400.0 << QStringLiteral("24:00:00.000");
        QTest::newRow("25 h 1 min 1.25 s") << 90061.25 << QStringLiteral("25:01:01.250");
    }
    void durationText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        KVVisual *movie = addMovie(m_document, QStringLiteral("Long"), seconds);
        selectRow(movie);
        QCOMPARE(m_panel->mediaStackedWidget->currentWidget(), m_panel->moviePage);
        QCOMPARE(m_panel->movieDurationLabel->text(), text);
        // These values are the ones TestMovie's constructor stores. The rate is its default of
        // 25.0, which is shown without decimals.
        QCOMPARE(m_panel->movieResolutionLabel->text(), QStringLiteral("64x48"));
        QCOMPARE(m_panel->movieCodecLabel->text(), QStringLiteral("mpeg4"));
        QCOMPARE(m_panel->movieFpsLabel->text(), QStringLiteral("25"));
    }

    // A Syphon server that has sent no frame has no size yet.
    void syphonSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no frame yet") << 0 << QStringLiteral("-");
        QTest::newRow("a frame") << 1280 << QStringLiteral("1280");
    }
    void syphonSize()
    {
        QFETCH(int, width);
        QFETCH(QString, shown);
        auto source = std::make_shared<KindSource>(VisualSource::Syphon, "server", width, width / 2);
        KVVisual *server = addVisual(m_document, source, QStringLiteral("Server"));
        m_panel->activateVisual(server->id());
        QCOMPARE(m_panel->currentVisual(), server);
        QCOMPARE(m_panel->mediaStackedWidget->currentWidget(), m_panel->syphonPage);
        QCOMPARE(m_panel->syphonWidthLabel->text(), shown);
    }

    void audioRowFollowsTheSetting_data()
    {
        QTest::addColumn<bool>("disabled");
        QTest::newRow("audio playback on") << false;
        QTest::newRow("disableAudioPlayback") << true;
    }
    void audioRowFollowsTheSetting()
    {
        QFETCH(bool, disabled);
        // The window is already open when the setting is written, so the panel has to take it into
        // account when it shows the movie, not just when it is built.
        QSettings().setValue(QStringLiteral("disableAudioPlayback"), disabled);
        KVVisual *movie = addMovie(m_document, QStringLiteral("Sound"), 20.0);
        selectRow(movie);
        // isVisibleTo tells whether the control would show if the panel did, so the result does
        // not depend on the panel itself being on screen.
        QCOMPARE(m_panel->audioEnabledCheckBox->isVisibleTo(m_panel), !disabled);
        QCOMPARE(m_panel->audioLevelSlider->isVisibleTo(m_panel), !disabled);
    }

    // The list, and the movie page of a chosen movie, as the user sees them.
    void screenshots()
    {
        // Lives to the end of the test, so the imported file is still there while the list is
        // drawn.
        QTemporaryDir dir;
        m_document->importVisuals({picture(dir, QStringLiteral("still.png"))});
        KVVisual *movie = addMovie(m_document, QStringLiteral("Intro"), 90.5);
        addComposition(m_document, QStringLiteral("Waves"), {NA_BOOL, NA_DOUBLE, NA_INT});
        selectRow(movie);
        m_document->_setVisualLoopStart(movie->id(), 10.0);
        m_document->_setVisualLoopEnd(movie->id(), 60.0);
        // Lets the event loop run for 50 ms, so that queued layout and paint work can be done
        // before the picture is taken.
        QTest::qWait(50);
        saveScreen(QStringLiteral("ui_media_mediawidget_movie"));
        QVERIFY(m_panel->moviePage->isVisible());
        QVERIFY(m_panel->seekSlider->isVisible());
    }

    // --- Delete key --------------------------------------------------------------------------

    void deleteKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("learnMode");
        QTest::addColumn<bool>("removed");
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << true;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << true;
        // While learning, the key must leave the media alone, with neither a removal nor an undo
        // step.
        QTest::newRow("Delete while learning MIDI") << int(Qt::Key_Delete) << 1 << false;
    }
    void deleteKey()
    {
        QFETCH(int, key);
        QFETCH(int, learnMode);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString path = picture(dir, QStringLiteral("unused.png"));
        m_document->importVisuals({path});
        KVVisual *image = m_document->mediaModel()->visualByUrl(path);
        QVERIFY(image);
        selectRow(image);
        // Switched on after the row is chosen, so the click in selectRow happens in normal mode in
        // all three rows.
        setLearnMode(learnMode);
        const int before = steps();
        m_panel->mediaListWidget->setFocus();
        QTest::keyClick(m_panel->mediaListWidget, Qt::Key(key));
        // visualByUrl gives null once the media is gone, so the negated pointer is compared with
        // removed. The media is looked up by its path here and after undo, which avoids relying on
        // the image pointer after a removal.
        QCOMPARE(!m_document->mediaModel()->visualByUrl(path), removed);
        QCOMPARE(steps(), before + (removed ? 1 : 0));
        if (removed) {
            m_document->undo();
            QVERIFY(m_document->mediaModel()->visualByUrl(path));
        }
    }

    // --- Bindings ----------------------------------------------------------------------------

    // The movie controls stand for the shown movie's nodes, or for those of
    // "selected" after a click on RELATIVE; both loop buttons for "loop".
    void movieBindings()
    {
        KVVisual *movie = addMovie(m_document, QStringLiteral("Intro"), 20.0);
        selectRow(movie);
        // The media's name is part of the path, so the name given to addMovie turns up in the
        // bound nodes.
        QCOMPARE(pathOf(m_panel->seekSlider), std::string("/medias/Intro/seek"));
        QCOMPARE(pathOf(m_panel->speedSlider), std::string("/medias/Intro/playSpeed"));
        QCOMPARE(pathOf(m_panel->loopToolButton), std::string("/medias/Intro/loop"));
        QCOMPARE(pathOf(m_panel->playOnceToolButton), std::string("/medias/Intro/loop"));
        // The range has one node per end, held in two lists, so each end is read from its own list
        // instead of through pathOf.
        QCOMPARE(m_panel->loopRangeWidget->minNodes().front()->path(), std::string("/medias/Intro/loopStart"));
        QCOMPARE(m_panel->loopRangeWidget->maxNodes().front()->path(), std::string("/medias/Intro/loopEnd"));
        QCOMPARE(m_panel->mapToThisMediaToolButton->text(), QStringLiteral("Intro"));
        // This path has no media in it: stepping through the list is the same whichever movie is
        // shown.
        QCOMPARE(pathOf(m_panel->nextButton), std::string("/medias/next"));

        setLearnMode(1);
        QVERIFY(m_panel->controlsDestinationWidget->isVisible());
        QVERIFY(m_panel->previousNextMediaWidget->isVisible());
        QTest::mouseClick(m_panel->mapToSelectedToolButton, Qt::LeftButton);
        QVERIFY(m_panel->mapToSelectedToolButton->isChecked());
        QVERIFY(!m_panel->mapToThisMediaToolButton->isChecked());
        // The entry called selected takes the place of the media's name in the path. Clicking the
        // other button afterwards has to give back the path with Intro, though the shown movie
        // never changed.
        QCOMPARE(pathOf(m_panel->seekSlider), std::string("/medias/selected/seek"));
        QCOMPARE(pathOf(m_panel->playOnceToolButton), std::string("/medias/selected/loop"));
        QTest::mouseClick(m_panel->mapToThisMediaToolButton, Qt::LeftButton);
        QCOMPARE(pathOf(m_panel->seekSlider), std::string("/medias/Intro/seek"));
        setLearnMode(0);
        QVERIFY(!m_panel->controlsDestinationWidget->isVisible());
    }

    // A media whose path the tree cannot resolve (a slash in its name, after
    // a media named like its first part) leaves the controls unbound, rather
    // than bound to the previous media or to nothing.
    void unresolvedPathUnbinds()
    {
        KVVisual *intro = addMovie(m_document, QStringLiteral("Intro"), 20.0);
        addMovie(m_document, QStringLiteral("a"), 20.0);
        KVVisual *slashed = addMovie(m_document, QStringLiteral("a/b"), 20.0);
        // The test rests on this: the slash splits the name, so the path asks for b under the
        // media a, where there is none. If the path resolved, the checks for empty bindings would
        // no longer apply.
        QVERIFY(!m_document->controlNodeRegistry()->findMappableNode("/medias/a/b/seek"));
        selectRow(intro);
        // Bound to Intro first, so the empty lists below show that an old binding was taken away,
        // not that there never was one.
        QVERIFY(!m_panel->seekSlider->controlNodes().empty());
        selectRow(slashed);
        for (const MappableWidget *widget : {static_cast<const MappableWidget *>(m_panel->seekSlider),
                 static_cast<const MappableWidget *>(m_panel->speedSlider),
                 static_cast<const MappableWidget *>(m_panel->pauseToolButton),
                 static_cast<const MappableWidget *>(m_panel->loopRangeWidget)})
            QVERIFY(widget->controlNodes().empty());
        QVERIFY(m_panel->loopRangeWidget->minNodes().empty());
        QVERIFY(m_panel->loopRangeWidget->maxNodes().empty());
    }

    // A composition's editors: one row per input with an editor (a texture
    // has none), bound by key or by position.
    void quartzParameters_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QStringList>("paths");
        // The own paths end in the input's key, the relative ones in its position counted from 1,
        // so the relative paths stay the same whichever composition is shown.
        QTest::newRow("this media") << false
                                    << QStringList{"/medias/Waves/qtzParams/in1", "/medias/Waves/qtzParams/in2"};
        QTest::newRow("relative") << true
                                  << QStringList{"/medias/selected/qtzParams/qtzParam1",
                                         "/medias/selected/qtzParams/qtzParam2"};
    }
    void quartzParameters()
    {
        QFETCH(bool, relative);
        QFETCH(QStringList, paths);
        KVVisual *waves = addComposition(m_document, QStringLiteral("Waves"), {NA_BOOL, NA_DOUBLE, NA_TEXTURE});
        // Chosen before the composition is selected, so the target is already relative when its
        // editors are made. The choice holds after the learn mode is off.
        if (relative) {
            setLearnMode(1);
            QTest::mouseClick(m_panel->mapToSelectedToolButton, Qt::LeftButton);
            setLearnMode(0);
        }
        selectRow(waves);
        QCOMPARE(m_panel->mediaStackedWidget->currentWidget(), m_panel->quartzPage);
        // Three inputs give two editors, as the texture in3 has none. The FPS attribute that
        // addComposition adds to the source does not count as an input either.
        QCOMPARE(m_panel->parameterWidgets().size(), 2);
        QVERIFY(m_panel->qcInputsGroupBox->isVisible());
        // A composition renders at the preferences' size and rate until the
        // user sets its own.
        QCOMPARE(m_panel->quartzWidthSpinBox->value(), 1024);
        // The source was made with 640 by 360 and an FPS of 30, so 1024, 1024 and 60 show that the
        // page does not start from the source's own values.
        QCOMPARE(m_panel->quartzHeightSpinBox->value(), 1024);
        QCOMPARE(m_panel->quartzFPSSpinBox->value(), 60);
        const QStringList keys{QStringLiteral("in1"), QStringLiteral("in2")};
        for (int i = 0; i < 2; ++i) {
            QAttributeWidget *editor = m_panel->parameterWidgets().value(keys[i]);
            QVERIFY(editor);
            const MappableWidget *mappable = mappableIn(editor);
            QVERIFY(mappable);
            QCOMPARE(QString::fromStdString(pathOf(mappable)), paths[i]);
        }
        QVERIFY(qobject_cast<QAttributeBool *>(m_panel->parameterWidgets().value(keys[0])));
        QVERIFY(!m_panel->parameterWidgets().contains(QStringLiteral("in3")));
        saveScreen(QStringLiteral("ui_media_mediawidget_quartz_") + (relative ? "relative" : "own"));
    }

    // Under "selected" there are twenty numbered nodes: the editors of the
    // inputs beyond them stand for nothing.
    void inputsBeyondTheNumberedNodes()
    {
        QVector<NA_Type> types(25, NA_DOUBLE);
        KVVisual *many = addComposition(m_document, QStringLiteral("Many"), types);
        setLearnMode(1);
        QTest::mouseClick(m_panel->mapToSelectedToolButton, Qt::LeftButton);
        setLearnMode(0);
        selectRow(many);
        QCOMPARE(m_panel->parameterWidgets().size(), 25);
        for (int n = 1; n <= 25; ++n) {
            const MappableWidget *mappable =
                mappableIn(m_panel->parameterWidgets().value(QStringLiteral("in%1").arg(n)));
            QVERIFY(mappable);
            // Inputs 1 to 20 stand for qtzParam1 to qtzParam20, while 21 to 25 have an editor with
            // an empty node list. Going through all 25 covers the edge between 20 and 21.
            if (n <= 20)
                QCOMPARE(pathOf(mappable), "/medias/selected/qtzParams/qtzParam" + std::to_string(n));
            else
                QVERIFY2(mappable->controlNodes().empty(), qPrintable(QString::number(n)));
        }
    }

    // An input edited in the panel is one step; undo shows the old value in
    // its editor again. Another media's page leaves no editor behind.
    void quartzEditsAndUndo()
    {
        KVVisual *waves = addComposition(m_document, QStringLiteral("Waves"), {NA_BOOL, NA_INT});
        selectRow(waves);
        // Held across undo and redo below: the test counts on the editor being updated in place,
        // since a rebuilt one would leave this pointer behind.
        auto *flag = qobject_cast<QAttributeBool *>(m_panel->parameterWidgets().value(QStringLiteral("in1")));
        QVERIFY(flag);
        const int before = steps();
        QTest::mouseClick(flag->checkBox, Qt::LeftButton, {}, QPoint(4, flag->checkBox->height() / 2));
        QCOMPARE(steps(), before + 1);
        QCOMPARE(waves->sourceAttribute(QStringLiteral("in1")).toBool(), true);
        m_document->undo();
        QCOMPARE(waves->sourceAttribute(QStringLiteral("in1")).toBool(), false);
        QVERIFY(!flag->checkBox->isChecked());
        m_document->redo();
        QVERIFY(flag->checkBox->isChecked());

        // The rendering width is a step of its own.
        m_panel->quartzWidthSpinBox->selectAll();
        // No Return is pressed: the source has to get the value as it is typed, by way of 8 and 80
        // to 800. Selecting the old number first makes the typed digits replace it.
        QTest::keyClicks(m_panel->quartzWidthSpinBox, QStringLiteral("800"));
        QCOMPARE(waves->sourceAttribute(QStringLiteral("WIDTH")).toInt(), 800);

        KVVisual *movie = addMovie(m_document, QStringLiteral("Clip"), 20.0);
        selectRow(movie);
        QVERIFY(m_panel->parameterWidgets().isEmpty());
        // The map could be emptied while the widgets stay behind, so the box is searched as well;
        // an editor that still had it as a parent would be counted.
        QCOMPARE(m_panel->qcInputsGroupBox->findChildren<QAttributeWidget *>().size(), 0);
    }

    // The flip buttons of a live input: X mirrors across only, XY both ways.
    void liveInputFlip_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("flipX");
        QTest::addColumn<bool>("flipY");
        // The first value is the button's id in the flip group. The ids combine like bits: 1 is X,
        // 2 is Y, 3 is both and 0 is neither.
        QTest::newRow("X") << 1 << true << false;
        QTest::newRow("Y") << 2 << false << true;
        QTest::newRow("XY") << 3 << true << true;
        QTest::newRow("none") << 0 << false << false;
    }
    void liveInputFlip()
    {
        QFETCH(int, button);
        QFETCH(bool, flipX);
        QFETCH(bool, flipY);
        auto source = std::make_shared<KindSource>(VisualSource::Live, "camera", 640, 480);
        auto format = std::make_shared<EnumAttribute>(std::vector<std::string>{"640x480", "1280x720"});
        // The attributes of the device decide which combo boxes show: with VIDEO_FORMAT alone, the
        // format box appears with its two entries and the connection box stays hidden.
        source->addAttribute("VIDEO_FORMAT", format, "Video Format", 0);
        KVVisual *camera = addVisual(m_document, source, QStringLiteral("Camera"));
        // Both axes start at the opposite of what is expected, so the click has to write both. In
        // the X row flipY starts as true, and a handler that set just flipX would leave it so and
        // fail.
        camera->flipX = !flipX;
        camera->flipY = !flipY;
        m_panel->activateVisual(camera->id());
        QCOMPARE(m_panel->mediaStackedWidget->currentWidget(), m_panel->liveInputPage);
        QVERIFY(m_panel->liveInputVideoFormatComboBox->isVisible());
        QVERIFY(!m_panel->liveInputConnectionComboBox->isVisible());
        QCOMPARE(m_panel->liveInputVideoFormatComboBox->count(), 2);
        QAbstractButton *flip = m_panel->uvFlipGroup()->button(button);
        QTest::mouseClick(flip, Qt::LeftButton);
        QCOMPARE(camera->flipX, flipX);
        QCOMPARE(camera->flipY, flipY);
        QVERIFY(flip->isChecked());
        // Choosing a format hands the entry's text to the device.
        m_panel->liveInputVideoFormatComboBox->setCurrentIndex(1);
        // The combo box is set by index, but what is stored is the entry's text: index 1 becomes
        // 1280x720, not 1.
        QCOMPARE(camera->storedValues().value(QStringLiteral("VIDEO_FORMAT")).toString(), QStringLiteral("1280x720"));
    }
};

// Gives the program a main() that runs the slots in the order they are declared, with initTestCase
// before the first and cleanupTestCase after the last. Rows share the window, so it is cleanup
// that keeps them independent of that order.
KORVALITE_TEST_MAIN(TestMediaWidget)

#include "tst_mediawidget.moc"
