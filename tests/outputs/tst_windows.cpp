/*
 * Checks where an output's view is shown: full screen on its display, in a desktop window, or
 * nowhere. Most tests build a Stage, whose TestHost hands out the views and whose device model
 * matches the outputs to fake displays again on each rebuild. NoticeResponder runs a test's action
 * while the full-screen notice is up, so display changes and deletions arrive in the middle of a
 * matching or an edit. The file tests write a project or set-up file with altered output values,
 * load it into a Document, and check the log, the output and its window.
 */
#include "outputs/outputwindow.h"

#include "core/variantstream.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "outputs/devicetree.h"
#include "outputs/matching.h"
#include "outputs/output.h"
#include "outputs/setupfile.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Stands in for the main window: plain views over a stage scene of 800 x 600
// pixels, where one stage unit is 300 pixels.
class TestHost : public OutputWindowHost
{
public:
    // Registers itself as the host for as long as it lives; the destructor puts null back. Two
    // hosts alive at once would therefore leave none installed as soon as either one goes.
    TestHost()
    {
        scene.setSceneRect(0, 0, 800, 600);
        install(this);
    }
    ~TestHost() override { install(nullptr); }

    // The view is made without a parent and the list only tracks it: the host's destructor deletes
    // no views, so each one has to come back through deleteOutputView().
    QGraphicsView *createOutputView(Output *output) override
    {
        auto *view = new QGraphicsView(&scene);
        view->setObjectName(output->name());
        views.append(view);
        ++created;
        return view;
    }

    void deleteOutputView(QGraphicsView *view) override
    {
        // Only a view still in the list is deleted and counted, so a second call with the same
        // pointer, or one with null, does nothing and `deleted` stays the number of views really
        // destroyed.
        if (views.removeOne(view)) {
            delete view;
            ++deleted;
        }
    }

    QWidget *mainWindow() const override { return m_mainWindow.get(); }
    bool outputPreview() const override { return preview; }
    bool fullScreenNoticeEnabled() const override { return notice; }
    void setKeepAspect(QGraphicsView *, bool enabled, int, int) override { keepAspect = enabled; }
    // With this factor a stage of 1 x 1 at scale 1 becomes 300 x 300 pixels, the size the desktop
    // window tests expect.
    QSizeF mapSizeFromNormalized(QGraphicsView *, const QSizeF &size) const override { return size * 300.0; }

    QGraphicsScene scene;
    QList<QGraphicsView *> views;
    int created = 0;
    int deleted = 0;
    bool preview = false;
    bool notice = true;
    // Starts as true so that a test finding it false knows setKeepAspect() was called with false.
    bool keepAspect = true;

private:
    std::unique_ptr<QWidget> m_mainWindow = std::make_unique<QWidget>();
};

// Answers the full-screen notice and runs what the test asks while it is up,
// as events of the nested event loop would.
class NoticeResponder : public DialogResponder
{
public:
    // The button is queued before the action runs, so an answer is ready when the base class is
    // asked for one. The action runs before the base class handles the request, while the code
    // that raised the notice is still waiting further up the stack.
    QMessageBox::StandardButton answer(const Dialogs::MessageRequest &request) override
    {
        queue(QMessageBox::Ok);
        if (whileShown) {
            // Copied and cleared before the call: a second notice raised by the action itself does
            // not run it again, and the copy keeps the function alive while it executes.
            auto action = whileShown;
            whileShown = nullptr;
            action();
        }
        return DialogResponder::answer(request);
    }
    std::function<void()> whileShown;
};

// Outputs shown through a device model that re-matches them on every rebuild.
class Stage
{
public:
    // With false no fakes are made and the model works from the machine's real screens. Otherwise
    // the main display has index 0 and the side display, which starts where the main one ends at x
    // = 1920, has index 1; the tests rely on that order.
    explicit Stage(bool fakeDisplays = true)
    {
        if (fakeDisplays) {
            fake = std::make_unique<FakeDisplays>();
            fake->add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
            fake->add(QRect(1920, 0, 1280, 1024), QStringLiteral("Side"));
        }
    }

    // Built on first use, when the fake displays are already in place. The signal is connected
    // after construction, so `rebuilds` stays 0 until a later updateOutputDevices().
    OutputDeviceModel &model()
    {
        if (!m_model) {
            m_model = std::make_unique<OutputDeviceModel>(nullptr);
            QObject::connect(m_model.get(), &OutputDeviceModel::outputDevicesUpdated, m_model.get(), [this] {
                // Counted before the matching starts, so a test that looks during a notice raised
                // by the matching already sees the rebuild under way.
                ++rebuilds;
                // A snapshot of plain pointers: an output removed while the matching runs is still
                // in this list, which is the case outputDeletedDuringTheNotice() sets up.
                QList<Output *> list;
                for (const auto &output : m_outputs)
                    list.append(output.get());
                matchOutputsToScreens(list, *m_model);
            });
        }
        return *m_model;
    }

    // The last child of a display is the screen that covers all of it. The pointer belongs to the
    // current build of the model, so tests call this again after a rebuild instead of keeping the
    // old result.
    OutputScreen *whole(int display)
    {
        const OutputDisplay *d = model().displays().at(display);
        return d->screenAt(d->children().size() - 1);
    }

    // An active output the operator placed on a screen.
    Output *shown(const QString &name, OutputScreen *screen)
    {
        // The stage owns the output and the caller gets a plain pointer, good until remove() or
        // the end of the stage.
        m_outputs.push_back(std::make_unique<Output>(name));
        Output *output = m_outputs.back().get();
        output->setManuallySetup(true);
        if (screen)
            output->setScreen(screen->type(), screen->geometry(), screen->screenName(), screen);
        // The screen is set before the output becomes active and its view is updated, so the
        // window comes up in the right place at once. On the main display the full-screen notice
        // is raised before this method returns.
        output->setActive(true);
        output->updateView();
        return output;
    }

    // Erasing the owning pointer destroys the output, so the caller's pointer is dead afterwards.
    // The loop has to stop there, because the erase invalidates its iterator; a pointer that is
    // not in the list is ignored.
    void remove(Output *output)
    {
        for (auto it = m_outputs.begin(); it != m_outputs.end(); ++it)
            if (it->get() == output) {
                m_outputs.erase(it);
                return;
            }
    }

    // Members are destroyed in reverse order: outputs first, then the model, the fake displays and
    // last the host. The host has to outlive the outputs, since they give their views back through
    // it.
    TestHost host;
    std::unique_ptr<FakeDisplays> fake;
    int rebuilds = 0;

private:
    std::unique_ptr<OutputDeviceModel> m_model;
    std::vector<std::unique_ptr<Output>> m_outputs;
};

// A project of one active output whose map the test then changes, written as
// the program writes projects.
bool writeProject(const QString &path, const QVariantMap &outputValues)
{
    {
        // The inner block ends the document's life before the file it saved is opened again and
        // rewritten.
        Document document;
        document.addOutput();
        if (!document.saveProject(path))
            return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    // Version and byte order have to be the same here and in the writing stream below, or the
    // header and the map would be decoded differently from how they were stored.
    in.setVersion(QDataStream::Qt_4_6);
    in.setByteOrder(QDataStream::BigEndian);
    // The two header numbers are read only to be written back unchanged in front of the altered
    // map.
    qint32 magic = 0, version = 0;
    in >> magic >> version;
    QVariantMap map;
    VariantStream::readMap(in, &map);
    file.close();
    // The list of outputs lies two levels deep, under "outputs" within "outputs". toMap() and
    // toList() return copies, so after the change each level has to be put back into the one
    // above: output into list, list into inner map, inner map into the whole.
    QVariantMap outputs = map.value(QStringLiteral("outputs")).toMap();
    QVariantList list = outputs.value(QStringLiteral("outputs")).toList();
    if (list.isEmpty())
        return false;
    QVariantMap first = list.first().toMap();
    // An existing key is overwritten and the others stay as the program saved them, so the file
    // differs from a normal project only in the values under test.
    for (auto it = outputValues.begin(); it != outputValues.end(); ++it)
        first.insert(it.key(), it.value());
    list[0] = first;
    outputs.insert(QStringLiteral("outputs"), list);
    map.insert(QStringLiteral("outputs"), outputs);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_4_6);
    out.setByteOrder(QDataStream::BigEndian);
    out << magic << version << map;
    return out.status() == QDataStream::Ok;
}

// An output set-up file of one output with those values.
bool writeSetupFile(const QString &path, const QVariantMap &outputValues)
{
    // Starting from a new output's own map gives the file the full set of keys, with only the
    // tested values replaced.
    Output output(QStringLiteral("Projector 1"));
    QVariantMap map = output.toVariantMap();
    for (auto it = outputValues.begin(); it != outputValues.end(); ++it)
        map.insert(it.key(), it.value());
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && OutputSetupFile::write(&file, QVariantMap{{QLatin1String(OutputSetupFile::OutputsKey), QVariantList{map}}});
}

// The most a desktop window may take: four times the largest side of the
// screens Qt knows.
int windowSideLimit()
{
    // Width and height both count, so a portrait screen is measured by its height. A single 1920 x
    // 1080 screen gives 4 * 1920 = 7680. These are Qt's real screens, not the fake displays, so
    // the limit differs between machines and is computed instead of written down.
    int largest = 0;
    for (const QScreen *screen : QGuiApplication::screens())
        largest = std::max({largest, screen->geometry().width(), screen->geometry().height()});
    return 4 * largest;
}

} // namespace

// Each test builds its responder, displays, host and outputs as locals, so nothing carries over
// from one test to the next. The responder is declared before the stage and so outlives any notice
// the stage's outputs raise.
class TestWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The machine's own display under Xvfb: full screen, the notice once, and
    // everything gone again when the output is switched off.
    void fullScreenOnTheXvfbScreen()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under xvfb-run)");
        NoticeResponder responder;
        LogCapture capture;
        // Real screens are used here, so the expected geometry is read from the model instead of
        // being written as numbers.
        Stage stage(false);
        OutputScreen *screen = stage.model().mainScreen();
        QVERIFY(screen);
        const QRect r = screen->geometry();
        Output *output = stage.shown(QStringLiteral("Main Projector"), screen);

        // A QPointer turns null when the window is deleted, which is how the end of the test sees
        // that it is really gone and not merely hidden.
        QPointer<QFrame> window = output->fullScreenWindow();
        QVERIFY(window);
        // The window system shows a window asynchronously; the geometry is compared only once the
        // window has been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->geometry(), r);
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window->cursor().shape(), Qt::BlankCursor);
        QCOMPARE(window->parentWidget(), stage.host.mainWindow());
        QCOMPARE(output->view()->parentWidget(), window.data());
        QCOMPARE(output->view()->size(), r.size());
        QVERIFY(!output->desktopWindow());
        QVERIFY(!stage.host.keepAspect);
        // The text is matched as logged, including the two spaces after "using".
        QVERIFY(capture.contains(QStringLiteral("LOG: Full screen using  %1 %2 - %3 x %4")
                                     .arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height())));

        QCOMPARE(responder.messages.size(), 1);
        const Dialogs::MessageRequest notice = responder.messages.first();
        QCOMPARE(int(notice.kind), int(Dialogs::MessageKind::Warning));
        QCOMPARE(notice.title, QStringLiteral("Korvalite"));
        QCOMPARE(notice.text, QStringLiteral("You can use CTRL+T to exit the full screen mode.\n"
                                             "This warning will close automatically in 5 seconds"));
        QCOMPARE(notice.buttons, QMessageBox::StandardButtons(QMessageBox::NoButton));

        // Shown again while visible: no second notice.
        output->showWindow();
        QCOMPARE(responder.messages.size(), 1);

        output->setActive(false);
        output->updateView();
        QVERIFY(!output->view());
        QVERIFY(!window);
        // One view made and one given back: switching off returns the view to the host instead of
        // only hiding its window.
        QCOMPARE(stage.host.deleted, 1);
        QVERIFY(stage.host.views.isEmpty());
        QCOMPARE(responder.unexpected, 0);
    }

    void fullScreenNotice_data()
    {
        QTest::addColumn<int>("display");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("notices");
        // The notice depends on both conditions: the main display and the host's setting. The last
        // row shows that the setting alone does not raise it.
        QTest::newRow("main display") << 0 << true << 1;
        QTest::newRow("main display, notice switched off") << 0 << false << 0;
        QTest::newRow("another display") << 1 << true << 0;
    }

    void fullScreenNotice()
    {
        QFETCH(int, display);
        QFETCH(bool, enabled);
        QFETCH(int, notices);
        NoticeResponder responder;
        Stage stage;
        stage.host.notice = enabled;
        Output *output = stage.shown(QStringLiteral("Projector"), stage.whole(display));
        // shown() has already put the window up, so the notice, if there is one, has been answered
        // by now.
        QCOMPARE(responder.messages.size(), notices);
        QVERIFY(output->fullScreenWindow()->isVisible());
        QCOMPARE(output->fullScreenWindow()->geometry(), stage.whole(display)->geometry());
        // Focus goes to the window on the main display only; the window
        // system decides, so only the request is pinned by the notice rule.
    }

    // With the preview on, every output is in its desktop window at its saved
    // place, whatever its display.
    void previewUsesDesktopWindows()
    {
        Stage stage;
        // Set before the output is shown, so it never gets a full-screen window and
        // fullScreenWindow() is still null below.
        stage.host.preview = true;
        Output *output = stage.shown(QStringLiteral("Projector 2"), stage.whole(1));
        output->setDesktopWindowPosition(QPoint(100, 50));
        output->showWindow();

        QFrame *window = output->desktopWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(!output->fullScreenWindow());
        QCOMPARE(window->windowTitle(), QStringLiteral("Projector 2"));
        QVERIFY(!(window->windowFlags() & Qt::FramelessWindowHint));
        // One stage unit square at scale 1: 300 x 300 pixels.
        QCOMPARE(window->geometry(), QRect(100, 50, 300, 300));
        QCOMPARE(output->view()->parentWidget(), window);
        QCOMPARE(output->view()->size(), QSize(300, 300));
        QCOMPARE(output->desktopWindowGeometry().topLeft(), QPoint(100, 50));

        // Preview off: the same output goes full screen on its display.
        stage.host.preview = false;
        // The desktop window is hidden, not deleted, so the pointer taken earlier may still be
        // used on the next line.
        output->showWindow();
        QVERIFY(!window->isVisible());
        QVERIFY(output->fullScreenWindow()->isVisible());
        QCOMPARE(output->fullScreenWindow()->geometry(), stage.whole(1)->geometry());
    }

    void desktopWindowPlace_data()
    {
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("automatic output on the None screen: the desktop's corner") << false << QPoint(0, 0);
        QTest::newRow("output placed on the desktop by hand: its saved place") << true << QPoint(120, 80);
    }

    void desktopWindowPlace()
    {
        QFETCH(bool, byHand);
        QFETCH(QPoint, topLeft);
        Stage stage;
        Output *output = stage.shown(QStringLiteral("Projector"), stage.model().noneScreen());
        // shown() marks its output as set up by hand, so the automatic row has to take that back
        // before showWindow() chooses the place.
        output->setManuallySetup(byHand);
        output->setDesktopWindowPosition(QPoint(120, 80));
        output->showWindow();
        QVERIFY(output->desktopWindow()->isVisible());
        QCOMPARE(output->desktopWindow()->pos(), topLeft);
        // By hand, the output reports its own saved rectangle; otherwise it reports the None
        // screen's, which is 1024 x 768 at the origin.
        QCOMPARE(output->screenGeometry(), byHand ? output->desktopWindowGeometry() : QRect(0, 0, 1024, 768));
    }

    // No screen, no preview, not placed by hand: the view is shown nowhere.
    void nowhere()
    {
        Stage stage;
        Output *output = stage.shown(QStringLiteral("Projector"), stage.whole(1));
        QPointer<QFrame> window = output->fullScreenWindow();
        QVERIFY(window->isVisible());
        // Capturing starts after the output has been shown, so the first text is the one logged by
        // the unassignment.
        LogCapture capture;
        output->assignScreen(nullptr);
        QVERIFY(output->view());
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        QVERIFY(!output->desktopWindow());
        QCOMPARE(capture.texts().first(),
            QStringLiteral("LOG: Unassign screen to output ( \"%1\" - 1920 , 0 - 1280 x 1024 )")
                .arg(output->screenName()));
        // Assigning the screen it already has logs and changes nothing.
        capture.clear();
        output->assignScreen(nullptr);
        QVERIFY(capture.texts().isEmpty());
    }

    // Two scale edits within 200 ms start two resizes; the window ends at the
    // size of the last one, at the same place.
    void delayedResize()
    {
        Stage stage;
        stage.host.preview = true;
        Output *output = stage.shown(QStringLiteral("Projector"), nullptr);
        QFrame *window = output->desktopWindow();
        QCOMPARE(window->size(), QSize(300, 300));
        const QPoint place = window->pos();

        output->setScale(1.5);
        output->scheduleDesktopWindowResize();
        output->setScale(2.0);
        output->scheduleDesktopWindowResize();
        // No event has been processed since the edits, so the old size still stands; the wait on
        // the next line lets the delayed resizes run. The final size comes from the last scale:
        // 300 * 2.0 = 600.
        QCOMPARE(window->size(), QSize(300, 300));
        QTRY_COMPARE(window->size(), QSize(600, 600));
        QCOMPARE(output->view()->size(), QSize(600, 600));
        QCOMPARE(window->pos(), place);

        // A hidden window is not resized.
        window->hide();
        output->setScale(1.0);
        // Called directly instead of waiting for the delay. Had the hidden window been resized,
        // scale 1.0 would have made it 300 x 300.
        output->delayedUpdateDesktopWindowSize();
        QCOMPARE(window->size(), QSize(600, 600));
    }

    // The saved desktop rectangle follows the desktop window only while the
    // output is shown there.
    void desktopMovesWhileFullScreen()
    {
        Stage stage;
        Output *output = stage.shown(QStringLiteral("Projector"), stage.whole(1));
        const QRect saved = output->desktopWindowGeometry();
        output->setDesktopWindowPosition(QPoint(500, 500));
        output->setDesktopWindowSize(QSize(10, 10));
        // Both setters were ignored, because the output is full screen on the side display.
        QCOMPARE(output->desktopWindowGeometry(), saved);
        // Turning the preview on is enough for the setters to take effect: no showWindow() comes
        // in between, so they go by the host's present answer.
        stage.host.preview = true;
        output->setDesktopWindowPosition(QPoint(500, 500));
        output->setDesktopWindowSize(QSize(10, 10));
        QCOMPARE(output->desktopWindowGeometry(), QRect(500, 500, 10, 10));
    }

    // The display of a full-screen output goes away and comes back.
    void displayRemovedWhileShown()
    {
        Stage stage;
        Output *output = stage.shown(QStringLiteral("Projector 2"), stage.whole(1));
        QVERIFY(output->fullScreenWindow()->isVisible());

        // Changing the fake list has no effect by itself; the model sees it at the next
        // updateOutputDevices(). The entry is kept so that exactly the same display can come back.
        const DisplayInfo side = stage.fake->displays.takeLast();
        stage.model().updateOutputDevices();
        // Only the None screen is left for it (never the main display).
        QCOMPARE(output->screen(), stage.model().noneScreen());
        QVERIFY(!output->fullScreenWindow()->isVisible());
        QVERIFY(output->desktopWindow()->isVisible());
        QCOMPARE(output->desktopWindow()->pos(), QPoint(0, 0));

        stage.fake->displays.append(side);
        stage.model().updateOutputDevices();
        // whole(1) is looked up again because the rebuild may have replaced the screens. The
        // output has returned to its display without any further call from the test.
        QCOMPARE(output->screen(), stage.whole(1));
        QVERIFY(output->fullScreenWindow()->isVisible());
        QVERIFY(!output->desktopWindow()->isVisible());
    }

    // The displays change while the notice is up: the rebuild waits until the
    // matching under way has finished, then runs.
    void displaysChangeDuringTheNotice()
    {
        NoticeResponder responder;
        Stage stage;
        Output *output = stage.shown(QStringLiteral("Main Projector"), stage.whole(0));
        QCOMPARE(responder.messages.size(), 1);
        // Taking the screen away makes the next matching put the output back on the main display,
        // which raises the second notice in the middle of that matching.
        output->assignScreen(nullptr);

        responder.whileShown = [&stage] {
            stage.fake->displays.removeFirst(); // the main display goes
            stage.model().updateOutputDevices();
            // The nested update returned without rebuilding: the count is still that of the
            // rebuild whose matching waits on this notice.
            QCOMPARE(stage.rebuilds, 1);
        };
        stage.model().updateOutputDevices();
        // The postponed rebuild has run by the time the outer call returns, with no need for the
        // event loop. The two notices are the one from shown() and the one from the first
        // matching; moving to the side display added none.
        QCOMPARE(stage.rebuilds, 2);
        QCOMPARE(responder.messages.size(), 2);
        // It went to the closest free screen of the new displays.
        QCOMPARE(stage.model().displays().size(), 1);
        QCOMPARE(output->screen(), stage.whole(0));
        QVERIFY(output->fullScreenWindow()->isVisible());
        QCOMPARE(output->fullScreenWindow()->geometry(), QRect(1920, 0, 1280, 1024));
    }

    // The displays change while the notice of an edit is up (the operator
    // chose the main display): the screens the edit holds stay valid until it
    // has finished; the rebuild follows from the event loop.
    void displaysChangeDuringTheNoticeOfAnEdit()
    {
        NoticeResponder responder;
        Stage stage;
        Output *output = stage.shown(QStringLiteral("Main Projector"), nullptr);
        output->setManuallySetup(false);
        // Later checks are made against this count, so they do not depend on how many rebuilds
        // came before.
        const int rebuilds = stage.rebuilds;
        responder.whileShown = [&stage, rebuilds] {
            stage.fake->displays.removeFirst();
            stage.model().updateOutputDevices();
            QCOMPARE(stage.rebuilds, rebuilds);
        };
        OutputScreen *entry = stage.whole(0);
        // The notice comes up inside this call, and with it the change of displays. `entry` is
        // used again right after, so it would dangle if the nested update had rebuilt the screens
        // at once.
        entry->setOutput(output);
        QCOMPARE(responder.messages.size(), 1);
        output->setScreen(entry->type(), entry->geometry(), entry->screenName(), entry);
        QCOMPARE(output->screen(), entry);
        QCOMPARE(stage.rebuilds, rebuilds);

        // Unlike a change during a matching, this rebuild waits for the event loop, which runs
        // here for the first time since the edit. From then on `entry` is no longer used and the
        // screen is looked up anew.
        QTRY_COMPARE(stage.rebuilds, rebuilds + 1);
        QCOMPARE(stage.model().displays().size(), 1);
        QCOMPARE(output->screen(), stage.whole(0));
        QCOMPARE(output->fullScreenWindow()->geometry(), QRect(1920, 0, 1280, 1024));
    }

    // The output is deleted while its notice is up (an edit in the nested loop).
    void outputDeletedDuringTheNotice()
    {
        NoticeResponder responder;
        Stage stage;
        Output *first = stage.shown(QStringLiteral("Main Projector"), stage.whole(0));
        Output *second = stage.shown(QStringLiteral("Projector 2"), stage.whole(1));
        // Freed so that the next matching assigns it to the main display again and raises its
        // notice; the action then deletes the output while the matching still holds its pointer.
        first->assignScreen(nullptr);
        responder.whileShown = [&stage, first] { stage.remove(first); };
        stage.model().updateOutputDevices();
        QCOMPARE(responder.messages.size(), 2);
        QCOMPARE(second->screen(), stage.whole(1));
        // The deleted output must not stay behind as the occupant of the main screen, and the
        // matching must still have gone on to keep the second output in its place.
        QVERIFY(stage.whole(0)->isFree());
        QCOMPARE(stage.host.views.size(), 1);
    }

    // Output sizes from a file that no screen could show, or that are no
    // sizes at all, are refused with a log line naming them; the file opens
    // and the desktop window stays within reach of the displays.
    void outlandishSizesFromFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSizeF>("stageSize");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QSizeF>("expectedSize");
        QTest::addColumn<double>("expectedScale");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (const QString &file : {QStringLiteral("project"), QStringLiteral("set-up file")}) {
            // Puts the kind of file in front of the row's name, since each case runs for both
            // kinds and the names have to differ. Returning the row by reference lets the values
            // be streamed into it.
            auto row = [&file](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(file + QStringLiteral(": ") + QLatin1String(name)));
            };
            const QString stageRefused = QStringLiteral("stageSize refused");
            const QString scaleRefused = QStringLiteral("scale refused");
            // At 300 pixels a unit this would be 300000 pixels a side. A refused value falls back
            // to the default, stage 1 x 1 or scale 1.0, and the load still succeeds.
            row("stage 1000 x 1000") << file << QSizeF(1000, 1000) << 1.0 << stageRefused << QSizeF(1, 1) << 1.0;
            row("stage 1e300") << file << QSizeF(1e300, 1e300) << 1.0 << stageRefused << QSizeF(1, 1) << 1.0;
            row("stage infinite") << file << QSizeF(inf, 2) << 1.0 << stageRefused << QSizeF(1, 1) << 1.0;
            row("stage NaN") << file << QSizeF(2, nan) << 1.0 << stageRefused << QSizeF(1, 1) << 1.0;
            row("stage negative") << file << QSizeF(-2, 1) << 1.0 << stageRefused << QSizeF(1, 1) << 1.0;
            row("scale 1e6") << file << QSizeF(1, 1) << 1e6 << scaleRefused << QSizeF(1, 1) << 1.0;
            row("scale infinite") << file << QSizeF(1, 1) << inf << scaleRefused << QSizeF(1, 1) << 1.0;
            // Allowed on the stage, yet wider than any screen: the window is held.
            row("stage 90 x 30") << file << QSizeF(90, 30) << 1.0 << QStringLiteral("held to") << QSizeF(90, 30) << 1.0;
        }
    }

    void outlandishSizesFromFiles()
    {
        QFETCH(QString, file);
        QFETCH(QSizeF, stageSize);
        QFETCH(double, scale);
        QFETCH(QString, logged);
        QFETCH(QSizeF, expectedSize);
        QFETCH(double, expectedScale);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The output is active in the file, so loading alone has to bring up its window; the test
        // never calls showWindow().
        const QVariantMap values{{"stageSize", stageSize}, {"scale", scale}, {"active", true}};
        const QString path = dir.filePath(file == QLatin1String("project") ? "show.kor" : "outputs.koros");
        QVERIFY(file == QLatin1String("project") ? writeProject(path, values) : writeSetupFile(path, values));

        FakeDisplays displays;
        displays.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        // Displays and host are in place, with the preview on, before the document loads anything,
        // and being declared first they also outlive it.
        TestHost host;
        host.preview = true;
        Document document;
        LogCapture log;
        QVERIFY(file == QLatin1String("project") ? document.loadProject(path)
                                                 : document.outputModel()->readSetupFile(path));
        QVERIFY2(log.contains(logged), qPrintable(log.texts().join('\n')));
        const Output *output = document.outputModel()->output(0);
        QVERIFY(output);
        QCOMPARE(output->stageSize(), expectedSize);
        QCOMPARE(output->scale(), expectedScale);
        QFrame *window = output->desktopWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        // Only bounds are checked, because the size a window is held to depends on the screens of
        // the machine running the test.
        QVERIFY(window->width() <= windowSideLimit() && window->height() <= windowSideLimit());
        QVERIFY(window->width() > 0 && window->height() > 0);
    }

    // Edits that would make an output no size, or one beyond any screen, are
    // refused before they reach the undo stack.
    void outlandishSizeEdits_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<double>("value");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("scale 1e6") << QStringLiteral("scale") << 1e6;
        QTest::newRow("scale infinite") << QStringLiteral("scale") << inf;
        QTest::newRow("scale NaN") << QStringLiteral("scale") << nan;
        QTest::newRow("scale negative") << QStringLiteral("scale") << -1.0;
        QTest::newRow("width 1000") << QStringLiteral("width") << 1000.0;
        QTest::newRow("width NaN") << QStringLiteral("width") << nan;
        QTest::newRow("height infinite") << QStringLiteral("height") << inf;
        QTest::newRow("height negative") << QStringLiteral("height") << -2.0;
        QTest::newRow("size 1000 x 1000") << QStringLiteral("size") << 1000.0;
        // This value is tried only as a size, which is passed on as double. Width and height go
        // through float, whose range ends near 3.4e38.
        QTest::newRow("size 1e300") << QStringLiteral("size") << 1e300;
    }

    void outlandishSizeEdits()
    {
        QFETCH(QString, edit);
        QFETCH(double, value);
        FakeDisplays displays;
        displays.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        TestHost host;
        host.preview = true;
        Document document;
        document.addOutput();
        OutputModel *model = document.outputModel();
        Output *output = model->output(model->rowCount() - 1);
        QVERIFY(output);
        const int row = model->rowCount() - 1;
        output->setActive(true);
        const QSizeF size = output->stageSize();
        const double scale = output->scale();
        // Taken after the output was added and activated, so any undo steps from the set-up are
        // not mistaken for one from the refused edit.
        const int steps = document.undoStack()->count();

        LogCapture log;
        if (edit == QLatin1String("scale"))
            model->changeOutputScale(row, value);
        else if (edit == QLatin1String("width"))
            model->changeOutputStageWidth(row, float(value));
        else if (edit == QLatin1String("height"))
            model->changeOutputStageHeight(row, float(value));
        else
            model->changeOutputStageSize(row, value, value);
        QVERIFY2(log.contains(QStringLiteral("refused")), qPrintable(log.texts().join('\n')));
        // An unchanged count means the edit was refused before a command was pushed, so undo has
        // no empty step to go through.
        QCOMPARE(document.undoStack()->count(), steps);
        QCOMPARE(output->stageSize(), size);
        QCOMPARE(output->scale(), scale);

        // Straight at the output, as undo commands and older callers reach it.
        if (edit == QLatin1String("scale"))
            output->setScale(value);
        else if (edit == QLatin1String("width"))
            output->setScaledWidth(float(value));
        else if (edit == QLatin1String("height"))
            output->setScaledHeight(float(value));
        else
            output->setScaledSize(QSizeF(value, value));
        // These setters bypass the model and its check, so the output has to refuse the value by
        // itself and keep its former size and scale.
        QCOMPARE(output->stageSize(), size);
        QCOMPARE(output->scale(), scale);
        // Shown after both refused attempts, to see that the window is sized from the kept values
        // and not from the rejected one.
        output->showWindow();
        QFrame *window = output->desktopWindow();
        QVERIFY(window);
        QVERIFY(window->width() <= windowSideLimit() && window->height() <= windowSideLimit());
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
KORVALITE_TEST_MAIN(TestWindows)
#include "tst_windows.moc"
