#include "platform/displaylink/displaylink.h"

#include "tests/support/testmain.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What the link's thread reports, guarded for the test thread to wait on.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<qint64> now;
    std::vector<qint64> outputTime;
    std::atomic<int> count{0};
    DisplayLink *link = nullptr;
    bool wrongLink = false;

    static int callback(DisplayLink *link, qint64 now, qint64 outputTime, void *context)
    {
        auto *self = static_cast<Recorder *>(context);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->now.push_back(now);
            self->outputTime.push_back(outputTime);
            if (link != self->link)
                self->wrongLink = true;
        }
        self->count.fetch_add(1);
        self->changed.notify_all();
        return 0;
    }

    // Waits (no longer than timeout) until n callbacks have come.
    bool waitFor(int n, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return int(now.size()) >= n; });
    }
};

// A callback that holds the link's thread until the test lets it go.
struct Blocker {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> exited{false};

    static int callback(DisplayLink *, qint64, qint64, void *context)
    {
        auto *self = static_cast<Blocker *>(context);
        self->entered.store(true);
        while (!self->release.load())
            std::this_thread::yield();
        self->exited.store(true);
        return 0;
    }
};

} // namespace

class TestDisplayLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usableRefreshRate_data()
    {
        QTest::addColumn<double>("reported");
        QTest::addColumn<double>("used");
        QTest::newRow("a real rate") << 75.0 << 75.0;
        QTest::newRow("fractional rate") << 59.94 << 59.94;
        QTest::newRow("unknown (0)") << 0.0 << 60.0;
        QTest::newRow("negative") << -1.0 << 60.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 60.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 60.0;
    }

    void usableRefreshRate()
    {
        QFETCH(double, reported);
        QFETCH(double, used);
        QCOMPARE(DisplayLink::usableRefreshRate(reported), used);
        DisplayLink link;
        link.setRefreshRate(reported);
        QCOMPARE(link.refreshRate(), used);
        QCOMPARE(link.refreshPeriod(), qint64(std::llround(1000000.0 / used)));
    }

    void bindsToTheScreenRate()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const std::unique_ptr<DisplayLink> link = DisplayLink::createWithActiveDisplays();
        QVERIFY(link);
        QCOMPARE(link->currentDisplay(), screen);
        QCOMPARE(link->refreshRate(), DisplayLink::usableRefreshRate(screen->refreshRate()));
        link->setRefreshRate(500);
        QVERIFY(link->setCurrentDisplay(screen));
        QCOMPARE(link->refreshRate(), DisplayLink::usableRefreshRate(screen->refreshRate()));
        QVERIFY(!link->setCurrentDisplay(nullptr));
        QCOMPARE(link->currentDisplay(), screen);
    }

    void startNeedsACallback()
    {
        DisplayLink link;
        QVERIFY(!link.start());
        QVERIFY(!link.isRunning());
        link.stop(); // nothing to join
    }

    // A 250 Hz link: callbacks come once per 4 ms period on a fixed grid, never
    // faster, each announcing the next refresh, and the link passes itself and
    // the context.
    void callsBackOncePerRefresh()
    {
        Recorder recorder;
        DisplayLink link;
        recorder.link = &link;
        link.setRefreshRate(250);
        QVERIFY(link.setOutputCallback(&Recorder::callback, &recorder));
        const auto started = std::chrono::steady_clock::now();
        QVERIFY(link.start());
        QVERIFY(link.isRunning());
        QVERIFY(!link.setOutputCallback(&Recorder::callback, nullptr));
        const int n = 25;
        QVERIFY(recorder.waitFor(n, std::chrono::seconds(10)));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        link.stop();
        QVERIFY(!link.isRunning());

        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(!recorder.wrongLink);
        const qint64 period = link.refreshPeriod();
        QCOMPARE(period, qint64(4000));
        // n periods at least have passed: no callback comes early.
        QVERIFY2(elapsed >= std::chrono::microseconds(n * period),
            qPrintable(QString::number(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count())));
        for (size_t i = 0; i < recorder.now.size(); ++i) {
            // Each callback announces the refresh after its wake-up, within a period.
            QVERIFY(recorder.outputTime[i] > recorder.now[i]);
            QVERIFY(recorder.outputTime[i] - recorder.now[i] <= period);
            if (i > 0) {
                // Refreshes lie on one grid: whole periods apart, increasing.
                const qint64 step = recorder.outputTime[i] - recorder.outputTime[i - 1];
                QVERIFY(step >= period);
                QCOMPARE(step % period, qint64(0));
            }
        }
    }

    // stop() returns only after a callback under way has returned.
    void stopJoinsTheThread()
    {
        Blocker blocker;
        DisplayLink link;
        link.setRefreshRate(1000);
        QVERIFY(link.setOutputCallback(&Blocker::callback, &blocker));
        QVERIFY(link.start());
        while (!blocker.entered.load())
            std::this_thread::yield();
        std::atomic<bool> exitedWhenStopReturned{false};
        std::thread stopper([&] {
            link.stop();
            exitedWhenStopReturned.store(blocker.exited.load());
        });
        blocker.release.store(true);
        stopper.join();
        QVERIFY(exitedWhenStopReturned.load());
        QVERIFY(!link.isRunning());
    }

    // After stop no callback comes, and the link starts again.
    void stopsAndRestarts()
    {
        Recorder recorder;
        DisplayLink link;
        recorder.link = &link;
        link.setRefreshRate(1000);
        link.setOutputCallback(&Recorder::callback, &recorder);
        QVERIFY(link.start());
        QVERIFY(link.start()); // already running: still one thread
        QVERIFY(recorder.waitFor(3, std::chrono::seconds(10)));
        link.stop();
        const int afterStop = recorder.count.load();
        // A stopped link's thread is gone: a later start makes the count move
        // again, and only from there.
        QVERIFY(!recorder.waitFor(afterStop + 1, std::chrono::milliseconds(20)));
        QCOMPARE(recorder.count.load(), afterStop);
        QVERIFY(link.start());
        QVERIFY(recorder.waitFor(afterStop + 3, std::chrono::seconds(10)));
    }

    // The destructor joins a running link: nothing calls back afterwards.
    void destructorJoins()
    {
        Recorder recorder;
        {
            DisplayLink link;
            recorder.link = &link;
            link.setRefreshRate(1000);
            link.setOutputCallback(&Recorder::callback, &recorder);
            QVERIFY(link.start());
            QVERIFY(recorder.waitFor(2, std::chrono::seconds(10)));
        }
        const int afterDestruction = recorder.count.load();
        QVERIFY(!recorder.waitFor(afterDestruction + 1, std::chrono::milliseconds(20)));
    }

    // A new rate takes effect while the link runs.
    void rateChangesWhileRunning()
    {
        Recorder recorder;
        DisplayLink link;
        recorder.link = &link;
        link.setRefreshRate(20);
        link.setOutputCallback(&Recorder::callback, &recorder);
        QVERIFY(link.start());
        QVERIFY(recorder.waitFor(1, std::chrono::seconds(10)));
        link.setRefreshRate(1000);
        // At 20 Hz ten more would take 500 ms.
        const auto before = std::chrono::steady_clock::now();
        QVERIFY(recorder.waitFor(12, std::chrono::seconds(10)));
        QVERIFY(std::chrono::steady_clock::now() - before < std::chrono::milliseconds(400));
        link.stop();
    }
};

KORVALITE_TEST_MAIN(TestDisplayLink)
#include "tst_displaylink.moc"
