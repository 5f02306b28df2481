// The check at the entry of main-thread-only functions: called from another
// thread, a checked entry reports its class and function (and, by default,
// ends the process); called on the application's thread it passes.
//
// The entry defined here calls the check itself, so that the report and the
// default handler are tested in every build. The libraries' entries, and the
// walks the headers define, carry it only in a build with
// KORVALITE_THREAD_CHECKS (the suite's build, the sanitizer and fuzz
// builds); in a plain build they must carry nothing.
#include "control/controllers/surfacecontroller.h"
#include "control/devices/channel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "core/threadcheck.h"
#include "document/document.h"
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"
#include "surfaces/quad.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"
#include "tests/support/threadfailures.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A main-thread-only class of the test's own, its entry checked here.
class MainThreadCounter
{
public:
    void increment()
    {
        // What KOR_MAIN_THREAD_ONLY() is in a checked build.
        ThreadCheck::onApplicationThread() ? static_cast<void>(0) : ThreadCheck::fail(Q_FUNC_INFO);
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

using ThreadFailures::joined;
using ThreadFailures::names;
using ThreadFailures::recordFailure;
using ThreadFailures::takeFailures;

// The control path of one surface: a quad whose opacity node is mapped to a
// channel of a test device, through the document's surface controller.
struct MappedSurface
{
    MappedSurface()
    {
        device.open();
        device.start();
        auto *quad = new Quad(QStringLiteral("Quad 1"));
        quad->setName(QStringLiteral("Quad 1"));
        document.beginSurfaceInsertion(0);
        document._insertSurface(0, -1, quad);
        document.endSurfaceInsertion();
        node = document.surfaceController()->surfaceNode(QStringLiteral("Quad 1"))->findMappableNode("opacity");
        channel = device.channel("real/0");
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*channel);
        document.mappingTable()->setMapping(node, settings);
        // Announced from another thread, a change would be queued for the
        // views (whose argument types are not all registered for that); the
        // rows call the controller's handlers themselves.
        document.blockSignals(true);
    }
    ~MappedSurface()
    {
        document.mappingTable()->clear();
        device.close();
    }

    TestDevice device{"threadcheck", 3, 0};
    Document document;
    MappableControlNode *node = nullptr;
    Channel *channel = nullptr;
};

// The objects whose entries the rows call; made on the main thread.
struct Objects
{
    explicit Objects(bool withSurface)
    {
        if (withSurface)
            surface = std::make_unique<MappedSurface>();
    }

    MainThreadCounter counter;
    LedRoutingTable routingTable;
    LedRoutingItem routingItem;
    MappingTable mappingTable;
    std::unique_ptr<MappedSurface> surface;
};

struct Entry
{
    // "Class::function", as a report must name it; a template's walk as
    // "Class<T>::function".
    const char *function;
    bool inTheLibraries;  // checked only in a checked build, not by this source
    bool withSurface;     // needs the mapped surface
    std::function<void(Objects &)> call;
};

const std::vector<Entry> &entries()
{
    static const std::vector<Entry> list = {
        {"MainThreadCounter::increment", false, false, [](Objects &o) { o.counter.increment(); }},
        {"LedRoutingTable::toVariantList", true, false, [](Objects &o) { o.routingTable.toVariantList(); }},
        {"LedRoutingItem::setSubnet", true, false, [](Objects &o) { o.routingItem.setSubnet(3); }},
        {"MappingTable::clear", true, false, [](Objects &o) { o.mappingTable.clear(); }},
        {"MappingTable::applyPendingValues", true, false, [](Objects &o) { o.mappingTable.applyPendingValues(); }},
        // The document's direct setters.
        {"Document::_setOpacity", true, true, [](Objects &o) { o.surface->document._setOpacity(0, 0.5); }},
        {"Document::_setPosition", true, true,
            [](Objects &o) { o.surface->document._setPosition(0, QPointF(10.0, 20.0)); }},
        {"Document::_setVisible", true, true, [](Objects &o) { o.surface->document._setVisible(0, false); }},
        // The surface controller: a node's value reaching the document, the
        // document's change fed back to the nodes.
        {"SurfaceController::deliver", true, true, [](Objects &o) { o.surface->node->processPosition(0.25); }},
        {"SurfaceController::onSurfaceChanged", true, true,
            [](Objects &o) {
                o.surface->document.surfaceController()->onSurfaceChanged(0, SurfaceField::Opacity, -1, nullptr);
            }},
        {"SurfaceController::refreshSurfaceNodes", true, true, [](Objects &o) {
             o.surface->document.surfaceController()->refreshSurfaceNodes(o.surface->document.surfaceAt(0));
         }},
        // The walks of the control events: a channel's value and step, a
        // node's feedback, a device's URL.
        {"CFControlEventProducer<T>::emitValue", true, true,
            [](Objects &o) { o.surface->channel->emitValue(CFValue(0.5, 0.0, 1.0)); }},
        {"CFControlEventProducer<T>::emitRelative", true, true,
            [](Objects &o) { o.surface->channel->emitRelative(0.1); }},
        {"CFFeedbackProducer<T>::emitFeedback", true, true, [](Objects &o) { o.surface->node->setDouble(0.5); }},
        {"CFUrlEventProducer<T>::notify", true, true, [](Objects &o) { o.surface->device.notifyUrl("/x"); }},
        // The mapping's entries of a value from its channel and its node.
        {"ControlNodeMapping::onChannelValue", true, true,
            [](Objects &o) { o.surface->channel->emitValue(CFValue(0.25, 0.0, 1.0)); }},
        {"ControlNodeMapping::onChannelRelative", true, true,
            [](Objects &o) { o.surface->channel->emitRelative(-0.1); }},
        {"ControlNodeMapping::onNodeFeedback", true, true, [](Objects &o) { o.surface->node->setDouble(0.25); }},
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
        const Entry &tested = entries()[std::size_t(entry)];
        Objects objects(tested.withSurface);
        tested.call(objects);
        const std::vector<std::string> failures = takeFailures();
        QVERIFY2(failures.empty(), joined(failures).constData());
    }

    void reportsACallFromAnotherThread_data() { addEntryRows(); }
    void reportsACallFromAnotherThread()
    {
        QFETCH(int, entry);
        const Entry &tested = entries()[std::size_t(entry)];
        Objects objects(tested.withSurface);
        std::thread caller([&tested, &objects] { tested.call(objects); });
        caller.join();
        const std::vector<std::string> failures = takeFailures();
        if (tested.inTheLibraries && !ThreadCheck::compiledIn()) {
            // A plain build: nothing is checked there.
            QVERIFY2(failures.empty(), joined(failures).constData());
            return;
        }
        // One of the reports names the class and the function of the row.
        QVERIFY2(names(failures, tested.function), joined(failures).constData());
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
