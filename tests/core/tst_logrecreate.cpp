#include "core/log.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtTest/QTest>

#include <atomic>
#include <thread>

// The log is replaced (QLog::recreate, as the tests do to read its switches
// again) while a device's thread logs: the thread never reaches the log
// being replaced, and every line it wrote reaches the one that follows.
class TestLogRecreate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aThreadLogsWhileTheLogIsReplaced()
    {
        const LogCapture capture;
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::thread device([&stop, &written] {
            while (!stop.load()) {
                qLogMsg() << "device line" << written.load();
                ++written;
                std::this_thread::yield();
            }
        });
        // Replaced until the thread has logged through a good many of the
        // replacements, however slowly a loaded machine runs it.
        int replaced = 0;
        while (replaced < 200 || written.load() < 200) {
            QLog::recreate();
            ++replaced;
            if (replaced > 200000)
                break;
        }
        stop.store(true);
        device.join();
        QVERIFY(written.load() >= 200);
        QCOMPARE(capture.texts(QLog::LogMsg).filter(QStringLiteral("device line")).size(), written.load());
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    QApplication app(argc, argv);
    TestLogRecreate tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_logrecreate.moc"
