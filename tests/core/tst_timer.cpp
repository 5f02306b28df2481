#include "core/timer.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <boost/bind/bind.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace boost::placeholders;

namespace {

using Timer = korex::Timer<korex::Threaded>;

constexpr auto Period = boost::posix_time::milliseconds(5);
// Generous: a loaded machine may be slow to schedule the timer's thread.
constexpr auto Patience = std::chrono::seconds(10);

// Counts ticks and lets the test wait for them. The callback runs on the
// timer's thread; everything shared is under the mutex.
class Step : public CFObjectObserver<Timer>
{
public:
    void watch(Timer &timer) { timer.addObserver(this, boost::bind(&Step::tick, this, _1)); }

    void tick(Timer &timer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_calls;
        m_thread = std::this_thread::get_id();
        if (m_calls == stopAt)
            timer.running.store(false);
        if (m_calls <= throwUntil) {
            m_changed.notify_all();
            throw std::runtime_error("no signal on the input");
        }
        m_changed.notify_all();
    }

    // True when at least count ticks came within the timeout.
    template <class Duration>
    bool waitFor(int count, Duration timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_calls >= count; });
    }

    int calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::thread::id thread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_thread;
    }

    // Set before the timer starts.
    int stopAt = -1;
    int throwUntil = 0;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
    std::thread::id m_thread;
};

} // namespace

class TestTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void neverStartedIsDestroyedAtOnce();
    void startedTimerTicksOnItsOwnThread();
    void observerClearingRunningGetsNoFurtherCall();
    void stoppedTimerStartsAgain();
    void throwingObserverDoesNotStopTheTimer();
    void destroyingARunningTimerJoinsIt();
    void observerOutlivedByNothing();
};

void TestTimer::neverStartedIsDestroyedAtOnce()
{
    Step step;
    const auto before = std::chrono::steady_clock::now();
    {
        Timer timer(boost::posix_time::seconds(3600));
        step.watch(timer);
        QVERIFY(!timer.running.load());
        timer.removeObserver(&step);
    }
    // Nothing to join and no wait on the hour-long deadline.
    QVERIFY(std::chrono::steady_clock::now() - before < std::chrono::seconds(5));
    QCOMPARE(step.calls(), 0);
}

void TestTimer::startedTimerTicksOnItsOwnThread()
{
    Step step;
    Timer timer(Period);
    step.watch(timer);
    timer.start();
    QVERIFY(timer.running.load());
    QVERIFY(step.waitFor(3, Patience));
    QVERIFY(step.thread() != std::this_thread::get_id());
    timer.start(); // already running: no second thread
    QVERIFY(step.waitFor(4, Patience));

    // Once stop() returns no tick is under way or to come, so the observer may go.
    timer.stop();
    QVERIFY(!timer.running.load());
    const int calls = step.calls();
    timer.removeObserver(&step);
    QVERIFY(!step.waitFor(calls + 1, std::chrono::milliseconds(20)));
}

void TestTimer::observerClearingRunningGetsNoFurtherCall()
{
    Step step;
    step.stopAt = 3;
    Timer timer(Period);
    step.watch(timer);
    timer.start();
    QVERIFY(step.waitFor(3, Patience));
    QVERIFY(!timer.running.load());
    // Twenty periods without a fourth call: a timer ignoring the flag would have
    // ticked again long before.
    QVERIFY(!step.waitFor(4, std::chrono::milliseconds(100)));
    QCOMPARE(step.calls(), 3);
    timer.stop();
    timer.removeObserver(&step);
}

void TestTimer::stoppedTimerStartsAgain()
{
    Step step;
    step.stopAt = 2;
    Timer timer(Period);
    step.watch(timer);
    timer.start();
    QVERIFY(step.waitFor(2, Patience));
    timer.start();
    QVERIFY(timer.running.load());
    QVERIFY(step.waitFor(4, Patience));
    timer.stop();
    timer.removeObserver(&step);
}

void TestTimer::throwingObserverDoesNotStopTheTimer()
{
    LogCapture log;
    Step step;
    step.throwUntil = 2;
    Timer timer(Period);
    step.watch(timer);
    timer.start();
    QVERIFY(step.waitFor(4, Patience));
    timer.stop();
    timer.removeObserver(&step);
    // Both failures were logged before the third tick began.
    QCOMPARE(log.texts().filter(QStringLiteral("Timer observer failed: no signal on the input")).size(), 2);
}

void TestTimer::destroyingARunningTimerJoinsIt()
{
    Step step;
    auto timer = std::make_unique<Timer>(Period);
    step.watch(*timer);
    timer->start();
    QVERIFY(step.waitFor(2, Patience));
    timer.reset();
    // Joined: no tick can still be under way or come later.
    const int calls = step.calls();
    QVERIFY(!step.waitFor(calls + 1, std::chrono::milliseconds(20)));
}

void TestTimer::observerOutlivedByNothing()
{
    // The timer goes first while its observer is still registered: the timer
    // joins, and the observer's own destructor finds nothing left to undo.
    Step step;
    {
        Timer timer(Period);
        step.watch(timer);
        timer.start();
        QVERIFY(step.waitFor(1, Patience));
    }
    QVERIFY(step.calls() >= 1);
}

KORVALITE_TEST_MAIN(TestTimer)
#include "tst_timer.moc"
