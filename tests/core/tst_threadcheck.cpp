// The check at the entry of main-thread-only functions: called from another
// thread, a checked entry reports its class and function (and, by default,
// ends the process); called on the application's thread it passes.
//
// This source is compiled without NDEBUG whatever the build type (see
// CMakeLists.txt), so the check is in force in the entry defined here. The
// libraries' own entries carry it only when they were built without NDEBUG
// (a Debug build); in the normal build they must carry nothing.
#include "control/mapping/mappingtable.h"
#include "core/threadcheck.h"
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"
#include "tests/support/testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef NDEBUG
#error "tst_threadcheck.cpp must be compiled without NDEBUG"
#endif

// A main-thread-only class of the test's own, its entry checked here.
class MainThreadCounter
{
public:
    void increment()
    {
        KOR_MAIN_THREAD_ONLY();
        ++m_count;
    }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

namespace {

// Set in the environment of the child process that calls the test's entry
// from a thread with the default handler in place.
const char kChildVariable[] = "KORVALITE_THREADCHECK_CHILD";

std::mutex g_failuresMutex;
std::vector<std::string> g_failures;

void recordFailure(const char *function)
{
    std::lock_guard<std::mutex> lock(g_failuresMutex);
    g_failures.push_back(function);
}

std::vector<std::string> takeFailures()
{
    std::lock_guard<std::mutex> lock(g_failuresMutex);
    std::vector<std::string> failures;
    failures.swap(g_failures);
    return failures;
}

QByteArray joined(const std::vector<std::string> &failures)
{
    QByteArray text;
    for (const std::string &failure : failures)
        text += QByteArray::fromStdString(failure) + '\n';
    return text;
}

// The objects whose entries the rows call; made on the main thread.
struct Objects
{
    MainThreadCounter counter;
    LedRoutingTable routingTable;
    LedRoutingItem routingItem;
    MappingTable mappingTable;
};

struct Entry
{
    const char *function;  // "Class::function", as the report must name it
    bool inTheLibraries;   // checked in a library rather than in this source
    std::function<void(Objects &)> call;
};

const std::vector<Entry> &entries()
{
    static const std::vector<Entry> list = {
        {"MainThreadCounter::increment", false, [](Objects &o) { o.counter.increment(); }},
        {"LedRoutingTable::toVariantList", true, [](Objects &o) { o.routingTable.toVariantList(); }},
        {"LedRoutingItem::setSubnet", true, [](Objects &o) { o.routingItem.setSubnet(3); }},
        {"MappingTable::clear", true, [](Objects &o) { o.mappingTable.clear(); }},
        {"MappingTable::applyPendingValues", true, [](Objects &o) { o.mappingTable.applyPendingValues(); }},
    };
    return list;
}

void addEntryRows()
{
    QTest::addColumn<int>("entry");
    for (int i = 0; i < int(entries().size()); ++i)
        QTest::newRow(entries()[std::size_t(i)].function) << i;
}

} // namespace

class TestThreadCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        ThreadCheck::setFailureHandler(&recordFailure);
        takeFailures();
    }

    void cleanup()
    {
        ThreadCheck::setFailureHandler(nullptr);
    }

    void passesOnTheMainThread_data() { addEntryRows(); }
    void passesOnTheMainThread()
    {
        QFETCH(int, entry);
        Objects objects;
        entries()[std::size_t(entry)].call(objects);
        const std::vector<std::string> failures = takeFailures();
        QVERIFY2(failures.empty(), joined(failures).constData());
    }

    void reportsACallFromAnotherThread_data() { addEntryRows(); }
    void reportsACallFromAnotherThread()
    {
        QFETCH(int, entry);
        const Entry &tested = entries()[std::size_t(entry)];
        Objects objects;
        std::thread caller([&tested, &objects] { tested.call(objects); });
        caller.join();
        const std::vector<std::string> failures = takeFailures();
        if (tested.inTheLibraries && !ThreadCheck::compiledIn()) {
            // The libraries were built with NDEBUG: nothing is checked there.
            QVERIFY2(failures.empty(), joined(failures).constData());
            return;
        }
        QVERIFY2(failures.size() == 1, joined(failures).constData());
        // The report names the class and the function.
        QVERIFY2(failures.front().find(std::string(tested.function) + "(") != std::string::npos,
            failures.front().c_str());
    }

    // The handler the program runs with ends the process, naming the function.
    void theDefaultHandlerEndsTheProcess()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY2(child.waitForStarted(60000), qPrintable(child.errorString()));
        QVERIFY(child.waitForFinished(120000));
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(errors.contains(QStringLiteral(
                     "Main-thread-only function called from another thread: void MainThreadCounter::increment()")),
            qPrintable(errors));
    }
};

namespace {

// The child: the test's entry called from a thread, the default handler in
// place. Never returns normally when the check works.
int callFromAnotherThread(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    MainThreadCounter counter;
    std::thread caller([&counter] { counter.increment(); });
    caller.join();
    return counter.count() == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return callFromAnotherThread(argc, argv);
    TestSupport::prepareEnvironment(argc, argv);
    QApplication app(argc, argv);
    TestThreadCheck tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_threadcheck.moc"
