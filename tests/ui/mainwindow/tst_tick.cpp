// The render tick: which ticks draw a frame, on a manual clock with blanks
// reported by the test.
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/graphicsviewhost.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/output.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/lines/linecontainersettings.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>

#include <memory>

namespace {

// Takes the real display links' blanks, so that only the test reports blanks.
class SilentHost : public GraphicsViewHost
{
public:
    void onVBL(GraphicsView *) override {}
    bool viewUpdatesEnabled() const override { return true; }
    bool quitting() const override { return false; }
};

// Counts the frames a view really draws: the paints that find a frame due
// (any other paint only asks the tick for one).
class FrameCounter : public QObject
{
public:
    explicit FrameCounter(GraphicsView *view) : m_view(view) { view->viewport()->installEventFilter(this); }

    int frames = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view->viewport() && event->type() == QEvent::Paint && m_view->isFrameDue())
            ++frames;
        return false;
    }

private:
    GraphicsView *m_view;
};

// A clip of 64 x 48 pixels, 25 frames a second, each frame different, made by
// the ffmpeg tool.
QString writeClip(const QString &path, int seconds)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
        QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t",
            QString::number(seconds), "-c:v", "mpeg4", "-pix_fmt", "yuv420p", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
        return QString();
    }
    return path;
}

} // namespace

class TestTick : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<MainWindow> m_window;
    SilentHost m_silentHost;
    std::unique_ptr<Output> m_output;
    GraphicsView *m_outputView = nullptr;

    // One tick; true when it drew a frame.
    bool tick()
    {
        const qint64 before = m_window->lastRefreshTime();
        m_window->refreshIfNeeded();
        return m_window->lastRefreshTime() != before && m_window->lastRefreshTime() == m_clock->microseconds();
    }

    // Lets the queued requests of the set-up arrive and draws the frame they
    // ask for, so that the next ticks start from a quiet state.
    void settle()
    {
        QCoreApplication::processEvents();
        m_clock->advanceMs(500);
        m_window->onVBL(m_outputView);
        QVERIFY(tick());
        // A drawn frame may bring the scenes' own late updates; they ask for
        // one more frame each, never for an endless run of them.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            m_clock->advanceMs(200);
            m_window->refreshIfNeeded();
        }
        QCoreApplication::processEvents();
        m_clock->advanceMs(1);
        QVERIFY(!tick());
    }

    void makeWindow(bool showEditorViews)
    {
        m_clock = std::make_unique<ManualClock>();
        m_window = std::make_unique<MainWindow>();
        m_window->refreshTimer()->stop();
        // Without the output the window starts with: the test adds its own.
        m_window->document()->outputModel()->clear();
        GraphicsViewHost::install(&m_silentHost);
        // Views that are shown paint once at once; the test decides instead.
        m_window->uvView()->setShouldPaint(false);
        m_window->previewView()->setShouldPaint(false);
        if (showEditorViews) {
            m_window->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        }
        m_output = std::make_unique<Output>(QStringLiteral("Projector"));
        m_outputView = static_cast<GraphicsView *>(m_window->createOutputView(m_output.get()));
        m_outputView->setShouldPaint(false);
        m_outputView->resize(160, 120);
        m_outputView->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_outputView));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Images become textures as in the program.
        installMediaServices();
    }

    void cleanup()
    {
        if (m_window) {
            GraphicsViewHost::install(m_window.get());
            m_window->deleteOutputView(m_outputView);
        }
        m_outputView = nullptr;
        m_window.reset();
        m_output.reset();
        m_clock.reset();
    }

    void firstTickDraws()
    {
        m_clock = std::make_unique<ManualClock>();
        m_window = std::make_unique<MainWindow>();
        m_window->refreshTimer()->stop();
        // Without the output the window starts with: the test adds its own.
        m_window->document()->outputModel()->clear();
        QCOMPARE(m_window->lastRefreshTime(), MainWindow::kInvalidTime);
        QVERIFY(m_window->outputVblPending());
        QVERIFY(m_window->editorVblPending());
        QVERIFY(tick());
        QVERIFY(!m_window->outputVblPending());
        QVERIFY(!m_window->editorVblPending());
    }

    // Outputs that blanked less than 100 ms ago set the pace: an editor blank
    // alone waits for them.
    void outputBlankBlocksEditorBlank_data()
    {
        QTest::addColumn<int>("sinceOutputBlankMs");
        QTest::addColumn<bool>("draws");
        QTest::newRow("50 ms") << 50 << false;
        QTest::newRow("99 ms") << 99 << false;
        QTest::newRow("101 ms") << 101 << true;
    }

    void outputBlankBlocksEditorBlank()
    {
        QFETCH(int, sinceOutputBlankMs);
        QFETCH(bool, draws);
        makeWindow(true);
        settle();

        m_window->onVBL(m_outputView);
        QCOMPARE(m_window->lastOutputVblTime(), m_clock->microseconds());
        m_window->onRepaintRequest();
        QVERIFY(tick());

        m_clock->advanceMs(sinceOutputBlankMs);
        m_window->onVBL(m_window->uvView());
        QVERIFY(m_window->editorVblPending());
        m_window->onRepaintRequest();
        QCOMPARE(tick(), draws);
        QCOMPARE(m_window->editorVblPending(), !draws);
    }

    // What an output blank drew while the editor views waited (a surface
    // just added) reaches them at their next blank, with nothing else asking:
    // the first 3D surface stayed undrawn in the preview until the pointer
    // moved over it.
    void requestDrawnOnAnOutputBlankReachesTheEditorViews()
    {
        makeWindow(true);
        settle();
        FrameCounter preview(m_window->previewView());
        FrameCounter output(m_outputView);

        m_clock->advanceMs(16);
        m_window->onVBL(m_outputView);
        m_window->onRepaintRequest();
        QVERIFY(tick());
        QCOMPARE(output.frames, 1);
        QCOMPARE(preview.frames, 0);

        // The outputs fall quiet; the preview's own blank comes.
        m_clock->advanceMs(101);
        m_window->onVBL(m_window->previewView());
        QVERIFY(tick());
        QCOMPARE(preview.frames, 1);
        // The outputs showed it already.
        QCOMPARE(output.frames, 1);

    }

    void outputBlankDrawsAtOnce()
    {
        makeWindow(true);
        settle();
        m_clock->advanceMs(16);
        m_window->onVBL(m_outputView);
        m_window->onRepaintRequest();
        QVERIFY(tick());
        // Nothing asked for a frame: the next blank finds nothing to draw.
        m_clock->advanceMs(16);
        m_window->onVBL(m_outputView);
        QVERIFY(!tick());
    }

    // An idle output view draws nothing at its blanks; shown again after
    // being hidden, its window has lost the picture and gets a frame at the
    // next blank, with nothing in the project having changed.
    void idleViewDrawsAgainWhenShownAgain()
    {
        makeWindow(false);
        settle();
        FrameCounter output(m_outputView);
        auto blankAndTick = [&] {
            m_clock->advanceMs(16);
            m_window->onVBL(m_outputView);
            m_window->refreshIfNeeded();
            QCoreApplication::processEvents();
        };
        for (int i = 0; i < 10; ++i)
            blankAndTick();
        QCOMPARE(output.frames, 0);

        m_outputView->hide();
        QTRY_VERIFY(!m_outputView->windowHandle() || !m_outputView->windowHandle()->isExposed());
        m_outputView->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_outputView));
        QTRY_VERIFY((blankAndTick(), output.frames > 0));
        // One frame makes up for the loss; then the view is idle again.
        const int frames = output.frames;
        for (int i = 0; i < 10; ++i)
            blankAndTick();
        QCOMPARE(output.frames, frames);
    }

    void hiddenViewBlanksAreIgnored()
    {
        makeWindow(false);
        settle();
        m_outputView->hide();
        m_clock->advanceMs(16);
        m_window->onVBL(m_outputView);
        QVERIFY(!m_window->outputVblPending());
        m_window->onVBL(m_window->previewView());
        QVERIFY(!m_window->editorVblPending());
    }

    // Without blanks and with the editor views hidden, a frame every 100 ms.
    void idleFramePer100Ms_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<bool>("draws");
        QTest::newRow("99 ms") << 99 << false;
        QTest::newRow("100 ms") << 100 << false;
        QTest::newRow("101 ms") << 101 << true;
    }

    void idleFramePer100Ms()
    {
        QFETCH(int, elapsedMs);
        QFETCH(bool, draws);
        makeWindow(false);
        m_outputView->hide();
        settle();
        const qint64 last = m_window->lastRefreshTime();
        m_clock->advanceMs(elapsedMs - (m_clock->microseconds() - last) / 1000);
        QCOMPARE(tick(), draws);
    }

    // Visible editor views without a blank: nothing is drawn until one comes.
    void visibleEditorViewsWaitForABlank()
    {
        makeWindow(true);
        m_outputView->hide();
        settle();
        m_clock->advanceMs(500);
        m_window->onRepaintRequest();
        QVERIFY(!tick());
        m_window->onVBL(m_window->previewView());
        QVERIFY(tick());
    }

    void lineAnimationDrawsEveryTick()
    {
        makeWindow(false);
        m_outputView->hide();
        settle();
        auto *lines = new LineContainer(QStringLiteral("Lines"));
        LineContainerSettings settings = lines->settings();
        settings.animType[0] = 1;
        lines->setSettings(settings);
        insertSurface(*m_window->document(), lines, QStringLiteral("Lines"));
        QVERIFY(m_window->anyLineAnimationRunning());
        for (int i = 0; i < 5; ++i) {
            m_clock->advanceMs(1);
            QVERIFY(tick());
        }
        m_window->document()->setVisible(0, false);
        QVERIFY(!m_window->anyLineAnimationRunning());
    }

    // A document showing a still image: once the image is on screen the
    // blanks keep coming, the tick keeps its 100 ms pulse for the controls,
    // and no view draws again, whichever views blank.
    void idleDocumentDrawsNoFrame_data()
    {
        QTest::addColumn<bool>("outputBlanks");
        QTest::newRow("output view blanking") << true;
        QTest::newRow("editor views blanking") << false;
    }

    void idleDocumentDrawsNoFrame()
    {
        QFETCH(bool, outputBlanks);
        makeWindow(true);
        if (!outputBlanks)
            m_outputView->hide();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("still.png"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path));
        Document *document = m_window->document();
        KVVisual *visual = document->mediaModel()->importVisual(path);
        QVERIFY(visual);
        auto *quad = new Quad(QStringLiteral("Still"));
        quad->setVisualId(visual->id());
        insertSurface(*document, quad);
        document->setEditedVisualId(visual->id());

        GraphicsView *views[] = {m_outputView, m_window->previewView(), m_window->uvView()};
        auto blankAndTick = [&] {
            m_clock->advanceMs(16);
            if (outputBlanks) {
                m_window->onVBL(m_outputView);
            } else {
                m_window->onVBL(m_window->previewView());
                m_window->onVBL(m_window->uvView());
            }
            m_window->refreshIfNeeded();
            QCoreApplication::processEvents();
        };
        // Until the image is up and the frames its arrival asked for are drawn.
        QTRY_VERIFY((blankAndTick(), visual->texture() != nullptr));
        for (int i = 0; i < 20; ++i)
            blankAndTick();

        std::vector<std::unique_ptr<FrameCounter>> counters;
        for (GraphicsView *view : views)
            counters.emplace_back(new FrameCounter(view));
        const qint64 pulse = m_window->lastRefreshTime();
        for (int i = 0; i < 120; ++i)
            blankAndTick();
        for (size_t i = 0; i < counters.size(); ++i)
            QVERIFY2(counters[i]->frames == 0,
                qPrintable(QStringLiteral("%1 drew %2 frames").arg(views[i]->objectName()).arg(counters[i]->frames)));
        QVERIFY(m_window->lastRefreshTime() != pulse);

        // A change is drawn at the next blank.
        document->setVisible(0, false);
        for (int i = 0; i < 3; ++i)
            blankAndTick();
        const int drawn = outputBlanks ? counters[0]->frames : counters[1]->frames + counters[2]->frames;
        QVERIFY(drawn > 0);
    }

    // A playing movie is a change of every frame: each new frame reaches the
    // views that show it, whichever views blank and whether or not the input
    // view edits the movie itself; paused, the views go quiet again.
    void playingMovieDrawsEachNewFrame_data()
    {
        QTest::addColumn<bool>("outputBlanks");
        QTest::addColumn<bool>("movieEdited");
        QTest::newRow("output view, movie edited") << true << true;
        QTest::newRow("output view, still edited") << true << false;
        QTest::newRow("editor views, movie edited") << false << true;
        QTest::newRow("editor views, still edited") << false << false;
    }

    void playingMovieDrawsEachNewFrame()
    {
        QFETCH(bool, outputBlanks);
        QFETCH(bool, movieEdited);
        makeWindow(true);
        if (!outputBlanks)
            m_outputView->hide();
        QTemporaryDir folder;
        const QString clip = writeClip(folder.filePath(QStringLiteral("clip.mp4")), 4);
        QVERIFY(!clip.isEmpty());
        const QString stillPath = folder.filePath(QStringLiteral("still.png"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(stillPath));
        Document *document = m_window->document();
        KVVisual *movie = document->mediaModel()->importVisual(clip);
        KVVisual *still = document->mediaModel()->importVisual(stillPath);
        QVERIFY(movie && still);
        auto *quad = new Quad(QStringLiteral("Movie"));
        quad->setVisualId(movie->id());
        insertSurface(*document, quad);
        document->setEditedVisualId(movieEdited ? movie->id() : still->id());

        auto blankAndTick = [&](int ms) {
            m_clock->advanceMs(ms);
            if (outputBlanks) {
                m_window->onVBL(m_outputView);
            } else {
                m_window->onVBL(m_window->previewView());
                m_window->onVBL(m_window->uvView());
            }
            m_window->refreshIfNeeded();
            QCoreApplication::processEvents();
        };
        QTRY_VERIFY((blankAndTick(16), movie->texture() && (movieEdited || still->texture())));

        FrameCounter projector(m_outputView);
        FrameCounter stage(m_window->previewView());
        auto drawn = [&] { return outputBlanks ? projector.frames : stage.frames; };
        QSignalSpy frames(movie, &KVVisual::currentFrameChanged);
        // Each step of one movie frame: once the decoder has that frame,
        // the next blank draws it.
        for (int step = 0; step < 10; ++step) {
            const int before = drawn();
            const int framesBefore = frames.count();
            blankAndTick(40);
            QTRY_VERIFY2((blankAndTick(0), frames.count() > framesBefore && drawn() > before),
                qPrintable(QStringLiteral("step %1: %2 new frames, %3 drawn")
                               .arg(step)
                               .arg(frames.count() - framesBefore)
                               .arg(drawn() - before)));
        }

        movie->setPlaying(false);
        for (int i = 0; i < 20; ++i)
            blankAndTick(16);
        const int paused = drawn();
        for (int i = 0; i < 50; ++i)
            blankAndTick(40);
        QCOMPARE(drawn(), paused);
    }

    // The real display links running against the real clock: blanks of the
    // visible views arrive on their threads while the main thread ticks.
    void realDisplayLinks()
    {
        m_clock.reset();
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_output = std::make_unique<Output>(QStringLiteral("Projector"));
        m_outputView = static_cast<GraphicsView *>(m_window->createOutputView(m_output.get()));
        m_outputView->resize(160, 120);
        m_outputView->show();
        QTRY_VERIFY(m_outputView->displayLink() && m_window->previewView()->displayLink());
        QTRY_VERIFY(m_window->lastOutputVblTime() != MainWindow::kInvalidTime);
        const qint64 frame = m_window->lastRefreshTime();
        QTRY_VERIFY(m_window->lastRefreshTime() != frame);
    }
};

KORVALITE_TEST_MAIN(TestTick)
#include "tst_tick.moc"
