#include "core/log.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtTest/QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Devices log from threads of their own (a USB monitor, a decoder) while the
// main thread runs and logs too. Every line reaches the log and the capture
// as it is written; the test framework's logger, which is not thread-safe
// (it names the running test and row, which the main thread changes as it
// goes), hears a line from another thread only on the main thread.
class TestLogThreads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_capture = std::make_unique<LogCapture>();
        // A few lines during each row, not as many as the thread can write:
        // each is printed on the main thread, and a thread that writes
        // faster than that grows the queue without end (a loaded machine
        // had it print 50 million lines).
        m_worker = std::thread([this] {
            int row = -1;
            int lines = 0;
            while (!m_stop.load()) {
                const int now = m_row.load();
                if (now != row) {
                    row = now;
                    lines = 0;
                }
                if (lines < kLinesPerRow) {
                    qWarning("device thread line %d", m_written.load());
                    ++m_written;
                    ++lines;
                }
                std::this_thread::yield();
            }
        });
    }

    void rowsGoByWhileAnotherThreadLogs_data()
    {
        QTest::addColumn<int>("row");
        for (int row = 0; row < 4000; ++row)
            QTest::newRow(qPrintable(QStringLiteral("a row with a long name to be copied %1").arg(row))) << row;
    }

    void rowsGoByWhileAnotherThreadLogs()
    {
        QFETCH(int, row);
        m_row.store(row);
        qLogMsg() << "main thread line" << row;
        QCoreApplication::processEvents();
        QVERIFY(row >= 0);
    }

    void cleanupTestCase()
    {
        m_stop.store(true);
        m_worker.join();
        QCoreApplication::processEvents();
        QVERIFY(m_written.load() > 0);
        QCOMPARE(m_capture->texts(QtWarningMsg).filter(QStringLiteral("device thread line")).size(),
            m_written.load());
        QCOMPARE(m_capture->texts(QLog::LogMsg).filter(QStringLiteral("main thread line")).size(), 4000);
        m_capture.reset();
    }

private:
    std::unique_ptr<LogCapture> m_capture;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_written{0};
    std::atomic<int> m_row{-1};
    static constexpr int kLinesPerRow = 8;
};

// Every line reaches the framework's logger: past its default of 2,000 it
// stops writing them, and the other thread's lines would go unheard.
int main(int argc, char **argv)
{
    std::vector<char *> arguments(argv, argv + argc);
    char maxWarnings[] = "-maxwarnings";
    char unlimited[] = "0";
    arguments.push_back(maxWarnings);
    arguments.push_back(unlimited);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    TestSupport::prepareEnvironment(count, arguments.data());
    QApplication app(count, arguments.data());
    TestLogThreads tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, count, arguments.data());
}

#include "tst_logthreads.moc"
