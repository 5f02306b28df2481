// File > Save of a large show on the shown main window while the show plays
// (a movie on one of its quads, drawn in an output window). The key holds the
// main thread for the reading of the project only, a part of the time until
// the file is in place (seen by a watch on the folder, on a thread of the
// test's own); the output goes on drawing until the status bar tells the file
// safe; and the save costs a few times a bare write of the same bytes (the
// same temporary file, flush and replace), at two sizes of the show. What
// was saved opens again to the same bytes; a second save and the window's
// end wait for the first.
#include "app/application.h"
#include "core/savefile.h"
#include "document/document.h"
#include "editor/graphicsview.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/output.h"
#include "surfaces/quad.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/support/documentfixture.h"
#include "tests/support/programstyle.h"
#include "tests/support/testmain.h"
#include "tests/support/viewpicture.h"
#include "tests/support/windowhelpers.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QUndoStack>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// How many saves each size is measured over; the median is kept.
constexpr int kRounds = 3;

// A clip of 64 x 48 pixels, 25 frames a second, each frame different.
QString writeClip(const QString &path, int seconds)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
        QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t",
            QString::number(seconds), "-c:v", "mpeg4", "-pix_fmt", "yuv420p", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return path;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values.at(values.size() / 2);
}

// The times (seconds on the test's clock) of the frames an output view really
// draws: the paints that find a frame due. Counted by an event filter, so
// that they go on whatever event loop the main thread is in.
class FrameMeter : public QObject
{
public:
    FrameMeter(GraphicsView *output, const QElapsedTimer &clock) : m_view(output), m_clock(clock)
    {
        m_view->viewport()->installEventFilter(this);
    }
    ~FrameMeter() override
    {
        if (m_view)
            m_view->viewport()->removeEventFilter(this);
    }

    std::vector<double> times;

    int framesBetween(double from, double to) const
    {
        return int(std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t <= to; }));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view->viewport() && event->type() == QEvent::Paint && m_view->isFrameDue())
            times.push_back(m_clock.nsecsElapsed() / 1e9);
        return false;
    }

private:
    QPointer<GraphicsView> m_view;
    const QElapsedTimer &m_clock;
};

// The times (seconds on the test's clock) at which files of a folder were put
// in place by a rename, the safe replace's very last step: seen by a thread
// of the test's own, whatever the main thread is doing.
class ReplacementWatch
{
public:
    ReplacementWatch(const QString &folder, const QElapsedTimer &clock) : m_folder(folder), m_clock(clock)
    {
        m_fd = inotify_init1(IN_CLOEXEC);
        if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CREATE) >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~ReplacementWatch()
    {
        if (m_thread.joinable()) {
            // A file of that name ends the thread.
            QFile stop(m_folder + QLatin1Char('/') + QLatin1String(kStop));
            stop.open(QIODevice::WriteOnly);
            stop.close();
            m_thread.join();
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReplacementWatch(const ReplacementWatch &) = delete;
    ReplacementWatch &operator=(const ReplacementWatch &) = delete;

    bool isWatching() const { return m_thread.joinable(); }

    // How many times `name` was put in place after `since`.
    int replacementsAfter(const QString &name, double since) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_times.find(name);
        if (found == m_times.end())
            return 0;
        return int(std::count_if(found->second.begin(), found->second.end(), [since](double t) { return t >= since; }));
    }

    // When `name` was last put in place after `since`; negative if not yet.
    double replacedAfter(const QString &name, double since) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty() || found->second.back() < since)
            return -1.0;
        return found->second.back();
    }

private:
    static constexpr const char *kStop = "end-of-watch";

    void run()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t read = ::read(m_fd, buffer, sizeof buffer);
            if (read <= 0)
                return;
            const double at = m_clock.nsecsElapsed() / 1e9;
            for (char *next = buffer; next < buffer + read;) {
                const auto *event = reinterpret_cast<const inotify_event *>(next);
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                if (name == QLatin1String(kStop))
                    return;
                if (event->mask & IN_MOVED_TO) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_times[name].push_back(at);
                }
                next += sizeof(inotify_event) + event->len;
            }
        }
    }

    const QString m_folder;
    const QElapsedTimer &m_clock;
    int m_fd = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<QString, std::vector<double>> m_times;
};

} // namespace

class TestSaving : public QObject
{
    Q_OBJECT

    ShaderProgramRegistry m_programs;
    QTemporaryDir m_dir;
    QElapsedTimer m_clock;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<Output> m_output;
    GraphicsView *m_outputView = nullptr;
    std::unique_ptr<FrameMeter> m_meter;
    std::unique_ptr<ReplacementWatch> m_watch;
    std::map<int, QString> m_showFiles;
    // When the status bar last said the file is safe, on the test's clock.
    double m_savedAt = -1.0;
    int m_savedNotices = 0;

    Document &document() const { return *m_window->document(); }
    double now() const { return m_clock.nsecsElapsed() / 1e9; }

    // The show of `count` quads on the test card, saved once. They are
    // hidden: they are saved as any others, and the output draws the movie's
    // quad at the movie's rate, which a software renderer would not with
    // thousands of quads in view.
    QString showFile(int count)
    {
        QString &path = m_showFiles[count];
        if (!path.isEmpty())
            return path;
        Document show;
        const int visual = show.getDefaultVisualId();
        for (int i = 0; i < count; ++i) {
            auto *quad = new Quad(QStringLiteral("Quad %1").arg(i + 1));
            const double x = (i % 100) / 100.0 - 0.5;
            const double y = (i / 100 % 100) / 100.0 - 0.5;
            quad->setPositions(rectangle(x, y, x + 0.008, y + 0.008));
            quad->setUvs(rectangle(0, 0, 1, 1));
            quad->setVisualId(visual);
            quad->setVisible(false);
            insertSurface(show, quad);
        }
        path = m_dir.filePath(QStringLiteral("show%1.kor").arg(count));
        if (!show.saveProject(path))
            path.clear();
        return path;
    }

    // The show opened as File > Open does, a movie put on one more quad and
    // saved under a name of its own, so that File > Save writes there.
    void openPlaying(int count, const QString &saveAs)
    {
        const QString path = showFile(count);
        QVERIFY(!path.isEmpty());
        QVERIFY(m_window->loadFile(path));
        const QString clip = m_dir.filePath(QStringLiteral("clip.mp4"));
        if (!QFileInfo::exists(clip))
            QVERIFY(!writeClip(clip, 60).isEmpty());
        KVVisual *movie = document().mediaModel()->importVisual(clip);
        QVERIFY(movie);
        auto *quad = new Quad(QStringLiteral("Movie"));
        quad->setVisualId(movie->id());
        document().addSurface(quad);
        QCOMPARE(document().rowCount(), count + 1);
        QVERIFY(m_window->saveFile(saveAs));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isWindowModified(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(saveAs).size() > 0, 60000);
    }

    // The output draws: `frames` more frames, within a generous bound.
    void showRuns(int frames)
    {
        const size_t before = m_meter->times.size();
        QTRY_VERIFY2_WITH_TIMEOUT(m_meter->times.size() >= before + size_t(frames),
            qPrintable(QStringLiteral("%1 frames of %2").arg(m_meter->times.size() - before).arg(frames)), 120000);
    }

    // An edit the history records, so that File > Save has something to save.
    // Returns the first surface's new name.
    QString edit()
    {
        const QString name = document().surfaceAt(0)->name() + QLatin1Char('*');
        document().setName(0, name);
        return m_window->isWindowModified() ? document().surfaceAt(0)->name() : QString();
    }

    // Ctrl+S on the window, as the user saves; returns at once with a save
    // written off the main thread. The seconds until the status bar says the
    // file is safe land in *seconds.
    // The seconds the key itself kept the main thread land in *onMainThread.
    void pressSaveAndWait(double *seconds, double *pressedAt = nullptr, double *onMainThread = nullptr)
    {
        const int notices = m_savedNotices;
        const double start = now();
        if (pressedAt)
            *pressedAt = start;
        QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
        if (onMainThread)
            *onMainThread = now() - start;
        QTRY_VERIFY_WITH_TIMEOUT(m_savedNotices > notices, 120000);
        *seconds = m_savedAt - start;
    }

    // The seconds a bare write of these bytes takes through the same safe
    // replace, as the median of a few.
    double bareWrite(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("bare.kor"));
        std::vector<double> times;
        for (int i = 0; i < kRounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            const bool written = SaveFile::write(path, [&bytes](QIODevice *device) {
                return device->write(bytes) == bytes.size();
            });
            times.push_back(timer.nsecsElapsed() / 1e9);
            if (!written)
                return -1.0;
        }
        return median(times);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_clock.start();
        ShaderProgramRegistry::setInstance(&m_programs);
        ShaderProgramRegistry::registerStandardPrograms();
        useProgramStyle();
        QSettings().clear();
        m_window = std::make_unique<MainWindow>();
        showAndActivate(m_window.get());
        m_window->setGeometry(40, 40, 1280, 800);
        QTRY_COMPARE(m_window->size(), QSize(1280, 800));
        connect(m_window->statusBar(), &QStatusBar::messageChanged, this, [this](const QString &message) {
            if (message == QLatin1String("File saved")) {
                m_savedAt = now();
                ++m_savedNotices;
            }
        });
        m_output = std::make_unique<Output>(QStringLiteral("Projector"));
        m_outputView = static_cast<GraphicsView *>(m_window->createOutputView(m_output.get()));
        m_outputView->setGeometry(1400, 40, 320, 240);
        m_outputView->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_outputView));
        m_meter = std::make_unique<FrameMeter>(m_outputView, m_clock);
        m_watch = std::make_unique<ReplacementWatch>(m_dir.path(), m_clock);
        QVERIFY(m_watch->isWatching());
        m_window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isActiveWindow(), 60000);
    }

    void cleanupTestCase()
    {
        m_watch.reset();
        m_meter.reset();
        if (m_window && m_outputView)
            m_window->deleteOutputView(m_outputView);
        m_window.reset();
        m_output.reset();
        ShaderProgramRegistry::setInstance(nullptr);
    }

    // The output draws while the file is written, and the save costs a few
    // times a bare write of its bytes, at either size; a save that grows
    // faster than the show shows as a ratio that climbs with the size.
    void theShowDrawsWhileSaving_data()
    {
        QTest::addColumn<int>("small");
        QTest::addColumn<int>("large");
        // The most a save may cost against a bare write of its bytes (the
        // reading of the project, its stream, the write). About 6 to 9 on a
        // quiet machine; a machine whose every core is busy with the rest of
        // the suite starves the save's thread more than the bare write, which
        // mostly waits for the disk, and doubles the small show's figure; on
        // a machine of two cores it may do more than that.
        QTest::addColumn<double>("bound");
        QTest::newRow("1,000 and 10,000 quads") << 1000 << 10000 << 30.0;
    }

    void theShowDrawsWhileSaving()
    {
        QFETCH(int, small);
        QFETCH(int, large);
        QFETCH(double, bound);

        std::map<int, std::vector<double>> ratios;
        std::map<int, std::vector<double>> drawnShares;
        std::map<int, std::vector<double>> mainShares;
        // The sizes alternate, so that a stretch of load weighs on both.
        for (int i = 0; i < kRounds; ++i) {
            for (const int count : {small, large}) {
                const QString path = m_dir.filePath(QStringLiteral("playing%1.kor").arg(count));
                if (i == 0) {
                    openPlaying(count, path);
                    if (QTest::currentTestFailed())
                        return;
                } else {
                    QVERIFY(m_window->loadFile(path));
                }
                // The frame rate of the playing show, just before the save.
                showRuns(5);
                if (QTest::currentTestFailed())
                    return;
                const double rateFrom = now();
                showRuns(25);
                if (QTest::currentTestFailed())
                    return;
                const double rate = m_meter->framesBetween(rateFrom, now()) / (now() - rateFrom);

                QVERIFY(!edit().isEmpty());
                // What the edit left for later (the panels, the views) is done
                // before the key.
                showRuns(3);
                if (QTest::currentTestFailed())
                    return;
                double seconds = 0.0;
                double pressedAt = 0.0;
                double onMainThread = 0.0;
                pressSaveAndWait(&seconds, &pressedAt, &onMainThread);
                if (QTest::currentTestFailed())
                    return;
                QTRY_VERIFY_WITH_TIMEOUT(!m_window->isWindowModified(), 60000);
                // The save's cost: from the key until the file is in place.
                const double replacedAt = m_watch->replacedAfter(QFileInfo(path).fileName(), pressedAt);
                QVERIFY(replacedAt >= pressedAt);
                const double cost = replacedAt - pressedAt;
                // Frames from the key until the status bar told the file safe.
                const int drawn = m_meter->framesBetween(pressedAt, pressedAt + seconds);
                const double expected = rate * seconds;
                const QByteArray bytes = contents(path);
                QVERIFY(!bytes.isEmpty());
                const double bare = bareWrite(bytes);
                QVERIFY(bare > 0.0);
                const double ratio = cost / bare;
                qInfo("%d quads: save %.3f s until the file was in place (the key held the main thread %.3f s of it, "
                      "the status bar told it after %.3f s), bare write of its %lld bytes %.3f s, ratio %.2f; %d "
                      "frames drawn meanwhile at %.1f frames a second (%.1f expected)",
                    count, cost, onMainThread, seconds, static_cast<long long>(bytes.size()), bare, ratio, drawn,
                    rate, expected);
                ratios[count].push_back(ratio);
                mainShares[count].push_back(onMainThread / std::max(cost, 1e-6));
                // Too few frames to count count as drawn.
                drawnShares[count].push_back(expected < 4.0 ? 1.0 : drawn / expected);
            }
        }
        for (const int count : {small, large}) {
            const double ratio = median(ratios[count]);
            const double onMain = median(mainShares[count]);
            const double drawn = median(drawnShares[count]);
            qInfo("median at %d quads: save against a bare write %.2f, share of the save on the main thread %.2f, "
                  "share of the frames drawn %.2f",
                count, ratio, onMain, drawn);
            QVERIFY2(onMain <= 0.75, qPrintable(QStringLiteral("at %1 quads the save held the main thread for %2 of "
                                                               "its time")
                                                    .arg(count)
                                                    .arg(onMain, 0, 'f', 2)));
            QVERIFY2(drawn >= 0.5, qPrintable(QStringLiteral("at %1 quads the output drew %2 of its frames while "
                                                             "the file was saved")
                                                  .arg(count)
                                                  .arg(drawn, 0, 'f', 2)));
            QVERIFY2(ratio <= bound, qPrintable(QStringLiteral("at %1 quads a save costs %2 times a bare write (at "
                                                               "most %3)")
                                                    .arg(count)
                                                    .arg(ratio, 0, 'f', 2)
                                                    .arg(bound)));
        }
        // Ten times the show: a save that grows with the show keeps its
        // ratio; the margin is for what the small save spends whatever its
        // size (the thread's wake, the file's creation).
        const double atSmall = median(ratios[small]);
        const double atLarge = median(ratios[large]);
        QVERIFY2(atLarge <= 2.5 * std::max(atSmall, 1.0),
            qPrintable(QStringLiteral("a save against a bare write grows from %1 at %2 quads to %3 at %4")
                           .arg(atSmall, 0, 'f', 2)
                           .arg(small)
                           .arg(atLarge, 0, 'f', 2)
                           .arg(large)));
    }

    // What File > Save wrote opens again to the very same bytes.
    void whatWasSavedOpensAgain()
    {
        const QString first = m_dir.filePath(QStringLiteral("first.kor"));
        openPlaying(1000, first);
        if (QTest::currentTestFailed())
            return;
        const QString name = edit();
        QVERIFY(!name.isEmpty());
        double seconds = 0.0;
        pressSaveAndWait(&seconds);
        if (QTest::currentTestFailed())
            return;
        const QByteArray saved = contents(first);
        QVERIFY(!saved.isEmpty());
        QVERIFY(m_window->loadFile(first));
        QCOMPARE(document().surfaceAt(0)->name(), name);
        // Saved again under the same name, so that the stored folder and
        // every path in the file stay the same.
        pressSaveAndWait(&seconds);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(contents(first), saved);
    }

    // A second save while the first is written, and the window's end right
    // after a save: the file is put in place once per save, in order, and
    // holds the last saved show, whole.
    void aSecondSaveAndTheEndWaitForTheFirst()
    {
        const QString path = m_dir.filePath(QStringLiteral("twice.kor"));
        const QString name = QFileInfo(path).fileName();
        openPlaying(1000, path);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!edit().isEmpty());
        const double from = now();
        QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
        const QString second = edit();
        QVERIFY(!second.isEmpty());
        QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(m_watch->replacementsAfter(name, from), 2, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isWindowModified(), 60000);
        Document reopened;
        QVERIFY(reopened.loadProject(path));
        QCOMPARE(reopened.rowCount(), 1001);
        QCOMPARE(reopened.surfaceAt(0)->name(), second);

        // The end of the window right after a save: the file is whole when
        // the window is gone.
        const QString last = edit();
        QVERIFY(!last.isEmpty());
        QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
        m_meter.reset();
        m_window->deleteOutputView(m_outputView);
        m_outputView = nullptr;
        m_window.reset();
        Document ended;
        QVERIFY(ended.loadProject(path));
        QCOMPARE(ended.rowCount(), 1001);
        QCOMPARE(ended.surfaceAt(0)->name(), last);
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    // The application object installs what the views draw pictures with.
    Application app(argc, argv);
    TestSaving tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}
#include "tst_saving.moc"
