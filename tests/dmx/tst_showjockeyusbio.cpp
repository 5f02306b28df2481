// The ShowJockey unit registry: units that arrive and leave on the USB
// layer's hot-plug thread reach the registry's map on the main thread, and
// their ids reach its observers there.
#include "dmx/showjockeyusbio.h"

#include "tests/support/fakeusb.h"

#include "tests/support/testmain.h"

#include <QtCore/QThread>

#include <memory>
#include <vector>

namespace {

// Filled by the observer callbacks. The ids keep the order in which they were heard, and
// offMainThread stays true once a single callback has run on another thread.
struct Heard
{
    std::vector<unsigned int> added;
    std::vector<unsigned int> removed;
    bool offMainThread = false;
};

class Listener : public CFContainerObserver<OSXShowJockeyUsbIo, unsigned int>
{
public:
    explicit Listener(OSXShowJockeyUsbIo &registry)
    {
        // The callbacks capture this and write into heard, so the listener has to stay where it
        // was constructed. The second of the three callbacks is left empty because only additions
        // and removals are checked.
        registry.addObserver(
            this,
            [this](const OSXShowJockeyUsbIo &, unsigned int &id) {
                note();
                heard.added.push_back(id);
            },
            {},
            [this](const OSXShowJockeyUsbIo &, unsigned int &id) {
                note();
                heard.removed.push_back(id);
            });
    }
    Heard heard;

private:
    void note()
    {
        if (QThread::currentThread() != qApp->thread())
            heard.offMainThread = true;
    }
};

} // namespace

class TestShowJockeyUsbIo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        auto bus = std::make_unique<FakeUsbBus>();
        m_bus = bus.get();
        // The location id holds the bus in its top byte and then one hex digit per hub port, from
        // the left: bus 1 with port 2 gives 0x01200000, and bus 1 with ports 1 and 4 gives
        // 0x01140000.
        m_first = std::make_shared<FakeShowJockeyUnit>(1, std::vector<std::uint8_t>{2});
        m_second = std::make_shared<FakeShowJockeyUnit>(1, std::vector<std::uint8_t>{1, 4});
        // Plugged before any registry exists, so each test starts with one unit already on the
        // bus.
        m_bus->plug(m_first);
        // A std::function must be copyable, which a lambda holding a unique_ptr is not, hence the
        // shared_ptr around it. The bus can be handed out once; a further call would return null.
        auto owned = std::make_shared<std::unique_ptr<FakeUsbBus>>(std::move(bus));
        OSXShowJockeyUsbIo::setBusFactory([owned]() -> std::unique_ptr<UsbBus> { return std::move(*owned); });
    }

    void cleanup()
    {
        delete OSXShowJockeyUsbIo::instance();
        OSXShowJockeyUsbIo::setBusFactory({});
        m_bus = nullptr;
    }

    void arrivalsAndRemovalsReachTheMainThread()
    {
        OSXShowJockeyUsbIo *registry = OSXShowJockeyUsbIo::instance();
        Listener listener(*registry);
        QTRY_COMPARE(registry->unitIds(), std::vector<std::uint32_t>{0x01200000u});
        m_bus->plug(m_second);
        // The ids come back in ascending order, whereas the listener has them in order of arrival,
        // so the two expected lists differ.
        QTRY_COMPARE(registry->unitIds(), (std::vector<std::uint32_t>{0x01140000u, 0x01200000u}));
        QCOMPARE(listener.heard.added, (std::vector<unsigned int>{0x01200000u, 0x01140000u}));
        {
            // The lock covers both the lookup and the send. The block also ends the local
            // shared_ptr to the record.
            std::lock_guard<std::mutex> lock(registry->mutex());
            const std::shared_ptr<showJockeyDevice> unit = registry->unit(0x01140000u);
            QVERIFY(unit);
            const std::uint8_t universe[3] = {1, 2, 3};
            QCOMPARE(registry->usbIo().sendShowJockeyDeviceBuf(unit.get(), universe, 3), int(UsbSuccess));
            QVERIFY(!registry->unit(0x01300000u));
        }
        QCOMPARE(m_second->universes().size(), std::size_t(1));
        QCOMPARE(m_first->universes().size(), std::size_t(0));

        m_bus->unplug(m_first);
        QTRY_COMPARE(registry->unitIds(), std::vector<std::uint32_t>{0x01140000u});
        QCOMPARE(listener.heard.removed, std::vector<unsigned int>{0x01200000u});
        // Nothing holds the record any more: the unit is closed.
        QVERIFY(!m_first->isOpen());
        QVERIFY(m_second->isOpen());
        QVERIFY(!listener.heard.offMainThread);
    }

    // The hot-plug thread only queues: the map changes when the main thread
    // handles its events.
    void theHotplugThreadOnlyQueues()
    {
        OSXShowJockeyUsbIo *registry = OSXShowJockeyUsbIo::instance();
        waitForDiscovery(*registry);
        QVERIFY(registry->unitIds().empty());
        // QTRY_COMPARE runs the event loop while it waits, which lets the queued arrival through.
        QTRY_COMPARE(registry->unitIds(), std::vector<std::uint32_t>{0x01200000u});
    }

    // A registry that goes with an arrival still queued drops it.
    void queuedArrivalsGoWithTheRegistry()
    {
        OSXShowJockeyUsbIo *registry = OSXShowJockeyUsbIo::instance();
        waitForDiscovery(*registry);
        delete registry;
        // Would deliver any call still queued for the deleted registry.
        QCoreApplication::processEvents();
        QVERIFY(!m_first->isOpen());
    }

private:
    // Without handling this thread's events, which would run the queued
    // steps.
    static void waitForDiscovery(OSXShowJockeyUsbIo &registry)
    {
        // Polls the layer's own count for up to 5 s (500 times 10 ms). msleep blocks without
        // running the event loop, unlike QTest::qWait.
        for (int i = 0; i < 500 && registry.usbIo().getShowJockeyDeviceCount() == 0; ++i)
            QThread::msleep(10);
        QCOMPARE(registry.usbIo().getShowJockeyDeviceCount(), 1u);
    }

    FakeUsbBus *m_bus = nullptr;
    std::shared_ptr<FakeShowJockeyUnit> m_first;
    std::shared_ptr<FakeShowJockeyUnit> m_second;
};

KORVALITE_TEST_MAIN(TestShowJockeyUsbIo)
#include "tst_showjockeyusbio.moc"
