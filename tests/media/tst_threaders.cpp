/*
 * Checks that a threader runs posted messages on its worker thread, in order, and that it releases
 * waiting posters and shuts down correctly. The sources and movies used here write each step into
 * a shared Journal together with whether the worker made it, and the test compares the entries
 * afterwards. A post that waits is the usual way to make sure that the earlier messages have run
 * before anything is compared. The journal has to outlive the source and the threader, so each
 * test declares it first.
 */
#include "tests/support/testmain.h"

#include "media/movieplayer.h"
#include "media/sourcethreader.h"
#include "media/visualsource.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::posix_time::ptime;

// All times are offsets from one fixed moment, so a source can turn a time back into the number
// that the test posted.
ptime atMicroseconds(int microseconds)
{
    return ptime(boost::gregorian::date(2024, 1, 1), boost::posix_time::microseconds(microseconds));
}

// What the sources saw, in order, with the thread that did it. Shared by the
// worker (writes) and the test (reads).
class Journal
{
public:
    // The caller decides whether it is on the worker. Steps made elsewhere are recorded as well
    // and only raise a counter, so the order stays complete.
    void add(const std::string &entry, bool onWorker)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        if (!onWorker)
            ++m_offWorker;
        m_changed.notify_all();
    }

    // Returns a copy, so the caller can go through it without the lock while the worker keeps
    // adding.
    std::vector<std::string> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

    bool contains(const std::string &entry) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
    }

    int offWorker() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_offWorker;
    }

    // Waits (bounded) until the entry was recorded.
    bool waitFor(const std::string &entry)
    {
        // The condition is checked before the first wait, so an entry recorded earlier returns at
        // once. If it does not appear within 10 seconds, the result is false.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
        });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
    int m_offWorker = 0;
};

// Records every step of its life cycle; updateFrame can be made slow.
class RecordingSource : public VisualSource
{
public:
    explicit RecordingSource(Journal &journal) : VisualSource("test", "test://source", Movie, "Test"), m_journal(journal)
    {
    }

    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

    // Stays null until the test sets it, because the threader is built from the source. Steps
    // recorded before that count as off the worker.
    const MediaSourceThreader *threader = nullptr;
    // Atomic because the test thread changes it while the worker may be reading it.
    std::atomic<bool> failActivation{false};
    // updateFrame holds the worker this long, as a slow decode would.
    std::atomic<int> frameDelayMilliseconds{0};

protected:
    bool open() override { return record("open"); }
    bool activate() override
    {
        // Throws before recording, so a failed activation leaves no entry in the journal.
        if (failActivation.load())
            throw std::runtime_error("device gone");
        return record("activate");
    }
    void deactivate() override { record("deactivate"); }
    void close() override { record("close"); }
    void updateFrame(const ptime &t) override
    {
        // With a delay the frame gives two entries, one before the pause and one after it. A test
        // can wait for "begin" to know that the message is running and has not finished.
        if (const int delay = frameDelayMilliseconds.load()) {
            record("begin " + std::to_string((t - atMicroseconds(0)).total_microseconds()));
            std::unique_lock<std::mutex> lock(m_delayMutex);
            m_delay.wait_for(lock, std::chrono::milliseconds(delay));
        }
        record("frame " + std::to_string((t - atMicroseconds(0)).total_microseconds()));
    }

private:
    bool record(const std::string &entry)
    {
        m_journal.add(entry, threader && threader->isWorkerThread());
        return true;
    }

    Journal &m_journal;
    std::mutex m_delayMutex;
    std::condition_variable m_delay; // never signalled: a bounded pause
};

// A movie whose timeline hooks are recorded.
class RecordingMovie : public SimpleMoviePlayer
{
public:
    explicit RecordingMovie(Journal &journal) : SimpleMoviePlayer("/nonexistent/movie.mov", "Test"), m_journal(journal)
    {
        // Long enough for the positions used below, such as a seek to 3 and a loop from 1 to 4.
        setDuration(10.0);
    }

    double currentMediaTime() const override { return -1; }
    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }
    void showFrameAt(double) override {}

    void onPlay() override { record("play"); }
    void onPause() override { record("pause"); }
    // std::to_string writes six decimals, so 2.5 is recorded as "seek 2.500000".
    void onSeek(double position) override { record("seek " + std::to_string(position)); }
    void onSpeedChanged(double speed) override { record("speed " + std::to_string(speed)); }
    void onLoopRangeChanged(double start, double end) override
    {
        record("loop " + std::to_string(start) + " " + std::to_string(end));
    }
    void onLoopingModeChanged(int mode) override { record("mode " + std::to_string(mode)); }

    const MediaSourceThreader *threader = nullptr;

protected:
    bool open() override
    {
        record("open");
        return true;
    }

private:
    void record(const std::string &entry) { m_journal.add(entry, threader && threader->isWorkerThread()); }

    Journal &m_journal;
};

// Sets only the kind; the other fields keep the values that ThreaderMessage gives them.
ThreaderMessage message(int kind)
{
    ThreaderMessage m;
    m.kind = kind;
    return m;
}

ThreaderMessage frameMessage(int microseconds)
{
    ThreaderMessage m = message(ThreaderMessage::SetFrameTime);
    m.frameTime = atMicroseconds(microseconds);
    return m;
}

} // namespace

class TestThreaders : public QObject
{
    Q_OBJECT

private slots:
    // Messages run on the worker, in posting order; a repeated frame time and
    // an unknown kind do nothing.
    void messagesRunOnTheWorkerInOrder()
    {
        Journal journal;
        auto source = std::make_shared<RecordingSource>(journal);
        MediaSourceThreader threader(source);
        source->threader = &threader;
        QVERIFY(!threader.isWorkerThread());

        threader.post(message(ThreaderMessage::Start), false);
        threader.post(message(ThreaderMessage::Acquire), false);
        threader.post(frameMessage(40000), false);
        // The same time again, which must not reach updateFrame a second time.
        threader.post(frameMessage(40000), false);
        threader.post(frameMessage(80000), false);
        threader.post(message(11), false);
        threader.post(message(ThreaderMessage::Release), false);
        // Only the last post waits. Messages run in order, so the seven before it are finished too
        // when it returns.
        threader.post(message(ThreaderMessage::Stop), true);

        const std::vector<std::string> expected{"open", "activate", "frame 40000", "frame 80000", "deactivate",
                                                "close"};
        QCOMPARE(journal.entries(), expected);
        QCOMPARE(journal.offWorker(), 0);
        QVERIFY(!source->isStarted());
    }

    // A waiting poster returns once its own message ran, not when an earlier
    // batch completed while nobody waited.
    void waitingPosterWaitsForItsOwnMessage()
    {
        Journal journal;
        auto source = std::make_shared<RecordingSource>(journal);
        MediaSourceThreader threader(source);
        source->threader = &threader;

        // A batch completes with nobody waiting.
        threader.post(message(ThreaderMessage::Start), false);
        // Waits on the journal and not on the threader, so the batch runs without a waiting
        // poster.
        QVERIFY(journal.waitFor("open"));

        // The entry is written after the pause. A poster released too early would return well
        // within the 200 milliseconds and find it missing.
        source->frameDelayMilliseconds = 200;
        threader.post(frameMessage(1000), true);
        QVERIFY(journal.contains("frame 1000"));
    }

    // Several threads post and wait at once: each is released by its own
    // message, and each thread's messages run in its posting order.
    void concurrentPostersAreReleasedByTheirOwnMessages()
    {
        Journal journal;
        auto source = std::make_shared<RecordingSource>(journal);
        MediaSourceThreader threader(source);
        source->threader = &threader;

        const int posters = 4;
        const int perPoster = 100;
        std::atomic<int> releasedEarly{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < posters; ++p) {
            threads.emplace_back([&, p] {
                for (int i = 0; i < perPoster; ++i) {
                    // Holds the poster and the sequence in one number: poster 0 with i = 5 gives
                    // 100005, where the division yields 1 and the remainder 5. All values differ,
                    // so none is skipped as a repeat.
                    const int time = (p + 1) * 100000 + i;
                    // Two of three posts wait and the third does not, which mixes both kinds in
                    // the queue.
                    threader.post(frameMessage(time), i % 3 != 2);
                    // Counted here and compared after the join, because a failing QCOMPARE would
                    // return only from the lambda.
                    if (i % 3 != 2 && !journal.contains("frame " + std::to_string(time)))
                        ++releasedEarly;
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        // An unknown kind records nothing, so it serves purely as a barrier behind everything
        // queued before.
        threader.post(message(11), true);

        QCOMPARE(releasedEarly.load(), 0);
        const std::vector<std::string> entries = journal.entries();
        QCOMPARE(int(entries.size()), posters * perPoster);
        for (int p = 0; p < posters; ++p) {
            int next = 0;
            for (const std::string &e : entries) {
                // Skips the six characters of "frame " to reach the number.
                const int time = std::stoi(e.substr(6));
                if (time / 100000 == p + 1) {
                    // Entries of different posters may alternate freely; only the order within one
                    // poster is fixed.
                    QCOMPARE(time % 100000, next);
                    ++next;
                }
            }
            QCOMPARE(next, perPoster);
        }
    }

    // Destruction stops the worker at once, lets a running message finish,
    // drops what is still queued and lets go of the source.
    void stopIsClean()
    {
        Journal journal;
        auto source = std::make_shared<RecordingSource>(journal);
        QElapsedTimer timer;
        timer.start();
        {
            // Nothing posted: the stop wakes the waiting worker at once.
            MediaSourceThreader idle(source);
        }
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        // The threader has given up its share, so the test holds the only one.
        QCOMPARE(source.use_count(), long(1));

        timer.restart();
        {
            MediaSourceThreader threader(source);
            source->threader = &threader;
            source->frameDelayMilliseconds = 100;
            threader.post(frameMessage(1), false);
            // Makes sure that the first message is already running. The next two are then still
            // queued when the threader is destroyed.
            QVERIFY(journal.waitFor("begin 1"));
            threader.post(frameMessage(2), false);
            threader.post(frameMessage(3), false);
        }
        QVERIFY2(timer.elapsed() < 900, qPrintable(QString::number(timer.elapsed())));
        // The running frame was completed, and frames 2 and 3 never began.
        QCOMPARE(journal.entries(), (std::vector<std::string>{"begin 1", "frame 1"}));
        QCOMPARE(source.use_count(), long(1));
    }

    // An exception from the source ends its message only.
    void exceptionsDoNotStopTheWorker()
    {
        Journal journal;
        auto source = std::make_shared<RecordingSource>(journal);
        MediaSourceThreader threader(source);
        source->threader = &threader;

        threader.post(message(ThreaderMessage::Start), true);
        source->failActivation = true;
        // The activation throws, yet the waiting post has to return and the worker has to go on to
        // the next message.
        threader.post(message(ThreaderMessage::Acquire), true);
        QCOMPARE(source->userCount(), 0);
        source->failActivation = false;
        threader.post(message(ThreaderMessage::Acquire), true);
        QCOMPARE(source->userCount(), 1);
        QCOMPARE(journal.entries(), (std::vector<std::string>{"open", "activate"}));
    }

    // A movie threader runs the timeline operations on its worker and hands
    // the life-cycle kinds to the source handling.
    void movieThreaderRunsTheTimeline_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");

        // Each row is expected to cause exactly one entry. Fields that a kind does not use are
        // left at zero.
        QTest::newRow("play") << 5 << 0.0 << 0.0 << 0 << "play";
        QTest::newRow("seek") << 7 << 2.5 << 0.0 << 0 << "seek 2.500000";
        QTest::newRow("speed") << 8 << -1.5 << 0.0 << 0 << "speed -1.500000";
        QTest::newRow("loop range") << 9 << 1.0 << 4.0 << 0 << "loop 1.000000 4.000000";
        QTest::newRow("looping mode") << 10 << 0.0 << 0.0 << 1 << "mode 1";
        QTest::newRow("life cycle kind") << 0 << 0.0 << 0.0 << 0 << "open";
    }

    void movieThreaderRunsTheTimeline()
    {
        QFETCH(int, kind);
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(int, mode);
        QFETCH(QString, expected);

        Journal journal;
        auto movie = std::make_shared<RecordingMovie>(journal);
        MovieThreader threader(movie);
        movie->threader = &threader;

        ThreaderMessage m = message(kind);
        m.firstValue = first;
        m.secondValue = second;
        m.mode = mode;
        threader.post(m, true);
        QCOMPARE(journal.entries(), std::vector<std::string>{expected.toStdString()});
        QCOMPARE(journal.offWorker(), 0);
    }

    void movieThreaderChangesTheTimeline()
    {
        Journal journal;
        auto movie = std::make_shared<RecordingMovie>(journal);
        MovieThreader threader(movie);

        ThreaderMessage m = message(ThreaderMessage::SetLoopRange);
        m.firstValue = 1;
        m.secondValue = 4;
        threader.post(m, false);
        // Building a new message for each step clears the values of the one before.
        m = message(ThreaderMessage::SetSpeed);
        m.firstValue = 2;
        threader.post(m, false);
        m = message(ThreaderMessage::SetLoopingMode);
        m.mode = MediaWithTimeline::PlayOnce;
        threader.post(m, false);
        m = message(ThreaderMessage::Seek);
        m.firstValue = 3;
        threader.post(m, false);
        threader.post(message(ThreaderMessage::Play), false);
        threader.post(message(ThreaderMessage::Pause), false);
        // The only post that waits, so the getters below run after the worker has handled all
        // seven messages.
        threader.post(message(ThreaderMessage::Play), true);

        QCOMPARE(movie->loopStart(), 1.0);
        QCOMPARE(movie->loopEnd(), 4.0);
        QCOMPARE(movie->speed(), 2.0);
        QCOMPARE(movie->loopingMode(), int(MediaWithTimeline::PlayOnce));
        // The position set by the seek is still reported after play, pause and play.
        QCOMPARE(movie->position(), 3.0);
        QVERIFY(movie->isPlaying());
    }
};

KORVALITE_TEST_MAIN(TestThreaders)
#include "tst_threaders.moc"
