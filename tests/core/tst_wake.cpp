// The in-process wake of the sender threads: any number of posts before the
// sender waits make one pass, and nothing outlives the object.
#include "core/wake.h"
#include "tests/support/testmain.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

class TestWake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void manyPostsMakeOnePass()
    {
        Wake wake;
        for (int i = 0; i < 100; ++i)
            wake.post();
        QVERIFY(wake.waitFor(0us));
        QVERIFY(!wake.waitFor(1ms));
        QVERIFY(!wake.take());
    }

    // Two objects of the same use share nothing (a named system semaphore
    // would be shared by every instance and outlive the run).
    void eachWakeIsItsOwn()
    {
        Wake first;
        Wake second;
        first.post();
        QVERIFY(!second.take());
        QVERIFY(first.take());
    }

    void aPostWakesTheWaitingThread()
    {
        Wake wake;
        std::atomic<int> passes{0};
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            for (;;) {
                wake.wait();
                if (stop.load())
                    return;
                passes.fetch_add(1);
            }
        });
        wake.post();
        for (int i = 0; i < 2000 && passes.load() == 0; ++i)
            std::this_thread::sleep_for(1ms);
        QCOMPARE(passes.load(), 1);
        stop.store(true);
        wake.post();
        sender.join();
        QCOMPARE(passes.load(), 1);
    }
};

KORVALITE_TEST_MAIN(TestWake)
#include "tst_wake.moc"
