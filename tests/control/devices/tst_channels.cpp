/*
 * Runs Qt Test cases on channels, the devices that own them, the registry that finds both, the
 * services told of a rescan and the choice of a default channel. Input goes in through a channel's
 * setters or a device's queue; observers append what comes out to plain containers, which the test
 * then compares. Unless a channel has immediate observers, nothing comes out before the device is
 * triggered. The registry is a single instance shared by the tests, so a device opened in one test
 * has to be gone from it before the next.
 */
#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/controlservice.h"
#include "control/devices/keyboarddevice.h"
#include "control/mapping/defaultchannel.h"
#include "core/attributekeys.h"
#include "dmx/dmxdevice.h"
#include "tests/support/logcapture.h"
#include "tests/support/plaindmxinput.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"

#include <memory>
#include <stdexcept>

namespace {

// Records what channels announce.
class ChannelWatcher : public CFControlEventObserver<Channel>
{
public:
    // Both observers are registered under the same key, this, and their lambdas hold that pointer.
    // A watcher therefore must not be moved or copied while registered. The tests declare it after
    // its device, so it is destroyed first.
    void watch(Channel *channel)
    {
        channel->addValueObserver(this, [this](const Channel &c, const CFValue &v) {
            events << QString::fromStdString(c.path()) + " value";
            values.push_back(v);
        });
        channel->addRelativeObserver(this, [this](const Channel &c, double d) {
            events << QString::fromStdString(c.path()) + " relative";
            deltas.push_back(d);
        });
    }
    // One list for both kinds of event and for every watched channel, so a test can check their
    // relative order, which the two vectors below can't show.
    QStringList events;
    std::vector<CFValue> values;
    std::vector<double> deltas;
};

class DeviceWatcher : public CFObjectObserver<ControlDevice>
{
public:
    explicit DeviceWatcher(ControlDevice &device)
    {
        // The base is named so that lookup considers only its addObserver and not one from
        // elsewhere in the device's hierarchy.
        device.CFObservableObject<ControlDevice>::addObserver(this, [this](ControlDevice &) { ++count; });
    }
    int count = 0;
};

ControlDeviceRegistry *registry()
{
    return ControlDeviceRegistry::instance();
}

// Asks for exactly one entry, so a device listed twice counts as not registered. lifeCycle()
// relies on this after calling open() twice.
bool isRegistered(ControlDevice *device)
{
    const auto &devices = registry()->devices();
    return std::count(devices.begin(), devices.end(), device) == 1;
}

// Keeps the order of the channels, which the callers compare. The pointers must not be null.
QStringList paths(const std::vector<Channel *> &channels)
{
    QStringList result;
    for (const Channel *channel : channels)
        result << QString::fromStdString(channel->path());
    return result;
}

} // namespace

// Qt Test calls the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without the ending, which then runs once for each row.
class TestChannels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test, and after each row of a table, when the test's locals are already
    // destroyed. Several tests let open devices go out of scope without close(), so this also
    // checks that destruction takes them out of the registry.
    void cleanup() { QCOMPARE(registry()->deviceCount(), 0); }

    // Channels

    void realToleranceScalesWithTheRange_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("next");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("changed");
        // Every row starts at 0.5. With a range of 1 the tolerance is 0.000001: this step of
        // 0.0000005 is ignored, while the next row's 0.000002 counts.
        QTest::newRow("below a millionth") << 0.0 << 1.0 << 0.5000005 << false << false;
        QTest::newRow("above a millionth") << 0.0 << 1.0 << 0.500002 << false << true;
        QTest::newRow("same value forced") << 0.0 << 1.0 << 0.5 << true << true;
        // With min equal to max the tolerance shrinks to 0, and even an equal value counts as a
        // change without being forced.
        QTest::newRow("empty range") << 0.5 << 0.5 << 0.5 << false << true;
        // The tolerance is 1000 times a millionth, 0.001, so a step of 0.0004 is ignored although
        // it would count in a range of 1.
        QTest::newRow("wide range, small step") << 0.0 << 1000.0 << 0.5004 << false << false;
    }
    void realToleranceScalesWithTheRange()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, next);
        QFETCH(bool, forced);
        QFETCH(bool, changed);
        TestDevice device("d", ControlDeviceOsc);
        // Built directly instead of through the device, so that the row decides the range.
        Channel channel("x", &device, CFValue(0.5, min, max));
        channel.setDouble(next, forced);
        QCOMPARE(channel.isChanged(), changed);
        // An ignored step must leave the stored value alone. If it were stored silently, a run of
        // tiny steps could move the value far without ever being announced.
        QCOMPARE(channel.value().doubleValue, changed ? next : 0.5);
        QCOMPARE(channel.value().doubleMin, min);
    }

    void valuesCoalesceUntilTheTrigger()
    {
        TestDevice device("d", ControlDeviceOsc);
        Channel *channel = device.channel("int/a");
        ChannelWatcher watcher;
        watcher.watch(channel);
        channel->setInt(3);
        channel->setInt(7);
        channel->setInt(9);
        // The setters only store the value and mark the channel as changed; 3 and 7 are
        // overwritten before anyone sees them.
        QVERIFY(watcher.values.empty());
        device.trigger();
        QCOMPARE(watcher.values.size(), std::size_t(1));
        QCOMPARE(watcher.values[0].intValue, 9);
        QVERIFY(!channel->isChanged());
        // The first trigger cleared the changed mark, so a second one without new input announces
        // nothing.
        device.trigger();
        QCOMPARE(watcher.values.size(), std::size_t(1));
    }

    void immediateObserversSeeEverySample()
    {
        TestDevice device("d", ControlDeviceOsc);
        Channel *channel = device.channel("int/a");
        // With a count above 0 each setter announces its value at once, so no trigger() is needed
        // and 3, 7 and 9 all arrive.
        channel->setImmediateCount(1);
        ChannelWatcher watcher;
        watcher.watch(channel);
        channel->setInt(3);
        channel->setInt(7);
        channel->setInt(9);
        QCOMPARE(watcher.values.size(), std::size_t(3));
        QCOMPARE(watcher.values[1].intValue, 7);
        // An announced value must not stay marked as changed, or the next trigger would deliver it
        // again.
        QVERIFY(!channel->isChanged());
    }

    void relativeDeltasAreSummed_data()
    {
        QTest::addColumn<QList<double>>("deltas");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<double>("total");
        QTest::newRow("0.5 and -0.25") << QList<double>{0.5, -0.25} << QStringList{"int/a value", "int/a relative"}
                                       << 0.25;
        // Deltas that cancel out give no relative event at all, not one with 0. Both deltas are
        // exact in binary, so the sum is exactly 0.
        QTest::newRow("summing to 0") << QList<double>{0.5, -0.5} << QStringList{"int/a value"} << 0.0;
    }
    void relativeDeltasAreSummed()
    {
        QFETCH(QList<double>, deltas);
        QFETCH(QStringList, events);
        QFETCH(double, total);
        TestDevice device("d", ControlDeviceOsc);
        Channel *channel = device.channel("int/a");
        ChannelWatcher watcher;
        watcher.watch(channel);
        // Leaves a value pending beside the deltas, so the rows can show that the value is
        // announced before the relative sum.
        channel->setInt(5);
        for (double delta : deltas)
            channel->addRelativeInput(delta);
        device.trigger();
        QCOMPARE(watcher.events, events);
        // With a total of 0 no delta was recorded, and at(0) would throw on the empty vector.
        if (total != 0.0)
            QCOMPARE(watcher.deltas.at(0), total);
    }

    // A channel reads the field of the incoming value that matches its own type and converts
    // nothing: a real 0.9 doesn't switch a bool channel on, but setting boolValue in the same real
    // value does. The channel's type stays what it was.
    void setValueGoesByTheChannelsOwnType()
    {
        TestDevice device("d", ControlDeviceOsc);
        Channel *flag = device.channel("bool/a");
        CFValue real(0.9, 0.0, 1.0);
        flag->setValue(real);
        QVERIFY(!flag->isChanged()); // the real value's boolValue is false
        real.boolValue = true;
        flag->setValue(real);
        QVERIFY(flag->value().boolValue);
        QCOMPARE(flag->value().type, int(CFValue::Bool));

        Channel *choice = device.channel("choice/a");
        // An int value is enough to select entry 2, and the channel still has its type and its
        // four entries afterwards.
        choice->setValue(CFValue(2, 0, 3));
        QCOMPARE(choice->value().intValue, 2);
        QCOMPARE(choice->value().type, int(CFValue::Choice));
        QCOMPARE(choice->value().entries.size(), std::size_t(4));
    }

    void anObserverMayLeaveDuringAnEmission()
    {
        TestDevice device("d", ControlDeviceOsc);
        Channel *channel = device.channel("int/a");
        channel->setImmediateCount(1);
        auto first = std::make_unique<ChannelWatcher>();
        auto second = std::make_unique<ChannelWatcher>();
        // Whichever comes first in key order removes itself.
        int calls = 0;
        // Both observers remove themselves, so the test doesn't depend on which is called first.
        // The count of 2 shows that a removal in mid-emission neither skips the other observer nor
        // stops the loop.
        for (ChannelWatcher *watcher : {first.get(), second.get()}) {
            channel->addValueObserver(watcher, [channel, watcher, &calls](const Channel &, const CFValue &) {
                // Counts before leaving, because the removal may destroy this lambda together with
                // its captures.
                ++calls;
                channel->removeObserver(watcher);
            });
        }
        channel->setInt(4);
        QCOMPARE(calls, 2);
    }

    // Devices

    void lifeCycle()
    {
        // Declared before the device, which keeps a pointer to it, so the journal outlives the
        // device.
        std::vector<std::string> journal;
        TestDevice device("d", ControlDeviceMidiIn, 0, &journal);
        DeviceWatcher watcher(device);
        QCOMPARE(QString::fromStdString(device.statusText()), QString("Offline"));
        QVERIFY(device.open());
        // Opening an open device succeeds without calling doOpen() again, hence the count of 1
        // below.
        QVERIFY(device.open());
        QCOMPARE(device.doOpenCount, 1);
        QVERIFY(isRegistered(&device));
        QVERIFY(device.start());
        QCOMPARE(QString::fromStdString(device.statusText()), QString("Active"));
        device.stop();
        QCOMPARE(QString::fromStdString(device.statusText()), QString("Online"));
        QVERIFY(device.start());
        // Both records are cleared so that the checks below see only what close() causes.
        watcher.count = 0;
        journal.clear();
        device.close();
        // Closing a running device stops it first, so doClose() never meets an active device here.
        // Observers are notified twice.
        QCOMPARE(journal, (std::vector<std::string>{"doStop d", "doClose d"}));
        QCOMPARE(watcher.count, 2);
        QVERIFY(!isRegistered(&device));
        // The status is 1 after a close but 0 on the never opened device in
        // failedStartChangesNothing(), so it can't be read as a plain "is open" flag.
        QCOMPARE(device.onlineStatus(), 1);
    }

    void failedStartChangesNothing()
    {
        TestDevice device("d", ControlDeviceOsc);
        device.startResult = false;
        DeviceWatcher watcher(device);
        QVERIFY(!device.start());
        // A start that fails must be silent: observers hear nothing and the status stays at its
        // initial 0.
        QCOMPARE(watcher.count, 0);
        QCOMPARE(device.onlineStatus(), 0);
        device.openResult = false;
        QVERIFY(!device.open());
        QVERIFY(!isRegistered(&device));
    }

    void namesAndAttributes()
    {
        TestDevice leap("Leap Motion", ControlDeviceOther);
        // The third argument sets the direction independently of the kind: this device is of an
        // input kind, yet its direction attribute reads "out" below.
        TestDevice midi("all", ControlDeviceMidiIn, 1);
        // A device of kind Other shows its bare name, while other kinds put their label in front,
        // as in "Midi In:all". The URL uses the kind's keyword, "midiin", instead of the label.
        QCOMPARE(QString::fromStdString(leap.displayName()), QString("Leap Motion"));
        QCOMPARE(QString::fromStdString(midi.displayName()), QString("Midi In:all"));
        QCOMPARE(QString::fromStdString(midi.url()), QString("/midiin/all"));
        QCOMPARE(QString::fromStdString(midi.name()), QString("Device all"));
        auto type = std::dynamic_pointer_cast<EnumAttribute>(midi.attributeAt(AttributeKeys::CONTROL_DEVICE_TYPE));
        QVERIFY(type);
        QCOMPARE(QString::fromStdString(type->entry()), QString("midiin"));
        // One entry for each kind from 0 to 12, which is why constructing a device of kind 13
        // throws below.
        QCOMPARE(type->entries().size(), std::size_t(13));
        auto direction = std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(
            midi.attributeAt(AttributeKeys::CONTROL_DEVICE_DIRECTION));
        QCOMPARE(QString::fromStdString(direction->value()), QString("out"));
        QVERIFY_EXCEPTION_THROWN(TestDevice("bad", 13), std::runtime_error);
        QVERIFY_EXCEPTION_THROWN(midi.createCustomChannel("x", CFValue()), std::logic_error);
    }

    void kindKeywords_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("0") << 0 << "key";
        // This keyword is in capitals, so code that builds or compares URLs can't assume lower
        // case.
        QTest::newRow("6 upper case") << 6 << "LED";
        QTest::newRow("12") << 12 << "gpioout";
        // Numbers just outside 0 to 12, on either side, give an empty keyword instead of an error.
        QTest::newRow("13 no kind") << 13 << "";
        QTest::newRow("negative") << -1 << "";
    }
    void kindKeywords()
    {
        QFETCH(int, kind);
        QFETCH(QString, keyword);
        QCOMPARE(QString::fromStdString(controlDeviceKindKeyword(kind)), keyword);
    }

    void channelsByPath()
    {
        TestDevice device("d", ControlDeviceOsc);
        // Without the create flag a lookup has no side effect. With it, a path the device can't
        // serve still gives null and leaves no empty entry in the channel list.
        QVERIFY(!device.getChannel("real/a", false));
        QVERIFY(device.channels().empty());
        QVERIFY(!device.getChannel("nothing/a", true));
        QVERIFY(device.channels().empty());
        Channel *channel = device.getChannel("real/a", true);
        QVERIFY(channel);
        // Asking again returns the same object, so callers may compare channels by pointer.
        QCOMPARE(device.getChannel("real/a", true), channel);
        QCOMPARE(QString::fromStdString(channel->url()), QString("/osc/d/real/a"));
        QCOMPARE(QString::fromStdString(channel->name()), QString("d/real/a"));
    }

    void pairing()
    {
        TestDevice a("a", ControlDeviceMidiIn, 0);
        TestDevice b("b", ControlDeviceMidiOut, 1);
        TestDevice c("c", ControlDeviceMidiOut, 1);
        Channel *input = a.channel("int/7");
        QVERIFY(!a.feedbackChannel(*input));
        // Sets both ends of the link: b learns its input device from this call. pairedChannel()
        // then works in both directions, and from a it yields a channel on b although none was
        // requested there before.
        a.setFeedbackDevice(&b);
        QCOMPARE(b.inputDevice(), &a);
        Channel *feedback = a.pairedChannel(*input);
        QVERIFY(feedback);
        QCOMPARE(feedback->device(), &b);
        QCOMPARE(b.pairedChannel(*feedback), input);
        a.setFeedbackDevice(&c);
        // Choosing another feedback device must also clear the link back from the old one, or b
        // would still name a as its input.
        QCOMPARE(b.inputDevice(), nullptr);
        QCOMPARE(c.inputDevice(), &a);
    }

    // Registry

    void secondPassKindsComeLast()
    {
        // The MIDI input is opened first but triggered last, since its kind belongs to the second
        // pass. The idle device is open but not started, and the closed one is started but not
        // open; neither is triggered.
        std::vector<std::string> journal;
        TestDevice midiIn("in", ControlDeviceMidiIn, 0, &journal);
        TestDevice osc("osc", ControlDeviceOsc, 2, &journal);
        TestDevice midiOut("out", ControlDeviceMidiOut, 1, &journal);
        TestDevice idle("idle", ControlDeviceOsc, 0, &journal);
        for (TestDevice *device : {&midiIn, &osc, &midiOut, &idle})
            device->open();
        for (TestDevice *device : {&midiIn, &osc, &midiOut})
            device->start();
        TestDevice notOpen("closed", ControlDeviceOsc, 0, &journal);
        notOpen.start();
        journal.clear();
        registry()->triggerAllDevices();
        QCOMPARE(journal, (std::vector<std::string>{"trigger osc", "trigger out", "trigger in"}));
        journal.clear();
        registry()->triggerDevices({ControlDeviceMidiIn});
        QCOMPARE(journal, (std::vector<std::string>{"trigger in"}));
    }

    // One device that throws must not starve the devices behind it.
    void aThrowingDeviceDoesNotStarveTheOthers()
    {
        LogCapture log;
        // Opened first, so that its failure comes before the others' turn. The MIDI input named
        // second belongs to the later pass, which shows that the failure doesn't cancel that pass
        // either.
        TestDevice faulty("faulty", ControlDeviceOsc);
        TestDevice healthy("healthy", ControlDeviceOsc);
        TestDevice second("second", ControlDeviceMidiIn);
        for (TestDevice *device : {&faulty, &healthy, &second}) {
            device->open();
            device->start();
        }
        ChannelWatcher watcher;
        watcher.watch(healthy.channel("int/a"));
        watcher.watch(second.channel("int/b"));
        faulty.queueFailure();
        healthy.queueValue("int/a", CFValue(5, 0, 127));
        second.queueValue("int/b", CFValue(6, 0, 127));
        registry()->triggerAllDevices();
        QCOMPARE(watcher.events, (QStringList{"int/a value", "int/b value"}));
        QCOMPARE(log.texts().filter("Exception catched triggering control devices").size(), 1);
        // The triggering mark has to be reset even though a device threw, or the registry would
        // seem busy from then on.
        QVERIFY(!registry()->isTriggering());
    }

    void findChannel_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("path");
        // An empty path means that no channel is found. The create flag doesn't help when the URL
        // names only the device, with or without a final slash, or when no such device is
        // registered.
        QTest::newRow("device URL") << "/key/all" << true << "";
        QTest::newRow("device URL and a slash") << "/key/all/" << true << "";
        QTest::newRow("existing key") << "/key/all/a" << false << "a";
        QTest::newRow("missing key") << "/key/all/b" << false << "";
        QTest::newRow("created key") << "/key/all/b" << true << "b";
        QTest::newRow("unregistered device") << "/osc/nobody/real/x" << true << "";
    }
    void findChannel()
    {
        QFETCH(QString, url);
        QFETCH(bool, create);
        QFETCH(QString, path);
        // The keyboard family without its Qt filter: any path is a key.
        class Keys : public KeyboardDevice
        {
        public:
            // Closes while the object is still a Keys. From a base class destructor, the virtual
            // calls would no longer reach the overrides below.
            ~Keys() override { close(); }
            bool doOpen() override { return true; }
            void doClose() override {}
            bool doStart() override { return true; }
            void doStop() override {}
            void processPendingInput() override {}
            void refreshConnection() override {}
        } keys;
        keys.open();
        // Makes the key that the "existing key" row finds with create off.
        keys.keyChannel("a", false, true);
        Channel *found = registry()->findChannel(url.toStdString(), create);
        QCOMPARE(found ? QString::fromStdString(found->path()) : QString(), path);
        if (found)
            QCOMPARE(found->device(), static_cast<ControlDevice *>(&keys));
    }

    void channelsFromUrl_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("plain") << "/osc/d/int/1" << QStringList{"int/1"};
        // None of these channels exists beforehand: a range creates its channels, and both bounds
        // belong to it.
        QTest::newRow("range") << "/osc/d/int/[1-3]" << QStringList{"int/1", "int/2", "int/3"};
        QTest::newRow("falling range") << "/osc/d/int/[5-3]" << QStringList{};
        // The first range varies slowest. A falling range or one without numbers gives an empty
        // list instead of an error.
        QTest::newRow("two ranges") << "/osc/d/int/[1-2]/[7-8]"
                                    << QStringList{"int/1/7", "int/1/8", "int/2/7", "int/2/8"};
        QTest::newRow("bounds not numbers") << "/osc/d/int/[a-b]" << QStringList{};
        // A wildcard creates nothing here. It returns the existing channels under the prefix, so
        // int/9, made between the two, is left out.
        QTest::newRow("wildcard lists existing") << "/osc/d/real/[*]" << QStringList{"real/x", "real/y"};
    }
    void channelsFromUrl()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, paths);
        TestDevice device("d", ControlDeviceOsc);
        device.open();
        device.channel("real/x");
        device.channel("int/9");
        device.channel("real/y");
        // The local variable paths hides the helper function, so the helper needs the leading
        // colons.
        QCOMPARE(::paths(registry()->channelsFromUrl(pattern.toStdString())), paths);
        device.close();
    }

    void wildcardWithSuffixesAndRemainders()
    {
        TestDevice device("d", ControlDeviceOsc);
        device.open();
        device.channel("real/x");
        const std::vector<std::string> suffixes{"a", "b"};
        // Given suffixes, the wildcard stands for those instead of the existing channels: real/a
        // and real/b are created and real/x isn't returned.
        QCOMPARE(paths(registry()->channelsFromUrl("/osc/d/real/[*]", &suffixes)), (QStringList{"real/a", "real/b"}));
        std::vector<std::string> remainders;
        // Now the list holds real/x and the two channels made by the call above, in order of
        // creation. The remainders are what the wildcard matched, in step with the channels.
        QCOMPARE(paths(registry()->channelsFromUrl("/osc/d/real/[*]", nullptr, &remainders)).size(), 3);
        QCOMPARE(remainders, (std::vector<std::string>{"x", "a", "b"}));
        // A wildcard in the device part matches nothing.
        QVERIFY(registry()->channelsFromUrl("/osc/d[*]").empty());
        device.close();
    }

    // Services

    void serviceNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "Keyboard Service";
        // Kinds 8 and 12 are valid device kinds but have no service name, so a caller has to
        // expect an empty string.
        QTest::newRow("8") << 8 << "";
        QTest::newRow("9") << 9 << "Other";
        QTest::newRow("12") << 12 << "";
    }
    void serviceNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        TestService service("svc", kind);
        QCOMPARE(QString::fromStdString(service.name()), name);
    }

    void rescanReachesStartedServicesThenDevices()
    {
        // Held by pointer so that the test can destroy it halfway and check that it leaves the
        // service registry.
        auto failing = std::make_unique<TestService>("failing", 2);
        TestService working("working", 3);
        failing->startResult = false;
        failing->start();
        working.start();
        TestDevice late("late", ControlDeviceOsc);
        // The service opens this device during its own update. The refresh count of 1 shows that
        // the services come first and that devices they add are covered by the same rescan.
        working.openOnUpdate = &late;
        registry()->checkForNewDevices(true);
        // A service whose start failed is passed over until a later start succeeds, as the second
        // rescan shows.
        QCOMPARE(failing->updateCount, 0);
        QCOMPARE(working.updateCount, 1);
        QVERIFY(working.lastRequested);
        QCOMPARE(late.refreshCount, 1);
        failing->startResult = true;
        failing->start();
        registry()->checkForNewDevices(false);
        QCOMPARE(failing->updateCount, 1);
        failing.reset();
        QVERIFY(!ControlServiceRegistry::instance()->findService("failing"));
        QCOMPARE(ControlServiceRegistry::instance()->findService("working"), &working);
        late.close();
    }

    void defaultChannels()
    {
        TestDevice osc("o", ControlDeviceOsc);
        QVERIFY(!osc.getChannel("parameter", false));
        // For OSC the default channel is created on demand under a fixed path, and a second call
        // returns the same one.
        Channel *parameter = defaultChannelForDevice(&osc);
        QVERIFY(parameter);
        QCOMPARE(QString::fromStdString(parameter->path()), QString("parameter"));
        QCOMPARE(defaultChannelForDevice(&osc), parameter);
        TestDevice audio("a", ControlDeviceAudioIn);
        QVERIFY(!defaultChannelForDevice(&audio));
        QVERIFY(audio.channels().empty());
        Channel *first = audio.channel("real/level");
        audio.channel("real/bass");
        // An audio input gets no channel made for it: the result is null while it has none, then
        // the first one created. That is real/level, although real/bass sorts before it.
        QCOMPARE(defaultChannelForDevice(&audio), first);
    }

    // DMX devices go by class, inputs and outputs alike: channel 1, 8 bits,
    // made once. A device of the DMX kind but another class has no such rule.
    void defaultDmxChannels_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("input") << int(ControlDeviceDmxIn);
        QTest::newRow("output") << int(ControlDeviceDmxOut);
    }

    void defaultDmxChannels()
    {
        QFETCH(int, kind);
        // The same class serves both rows and only the kind differs, so the result can't come from
        // the class being an input.
        PlainDmxInput desk("desk", kind);
        QVERIFY(desk.channels().empty());
        auto *channel = dynamic_cast<DmxChannel *>(defaultChannelForDevice(&desk));
        QVERIFY(channel);
        QCOMPARE(channel->channelNumber(), 1);
        // The width is a code and not a number of bits: 0 means 8 bits.
        QCOMPARE(channel->width(), 0);
        QCOMPARE(QString::fromStdString(channel->path()), QString("1"));
        QCOMPARE(defaultChannelForDevice(&desk), static_cast<Channel *>(channel));
        QCOMPARE(desk.channels().size(), std::size_t(1));
        TestDevice plain("plain", kind);
        QVERIFY(!defaultChannelForDevice(&plain));
        QVERIFY(plain.channels().empty());
    }
};

// The test class is defined in a source file, so its moc code has to be included below, after the
// full definition.
KORVALITE_TEST_MAIN(TestChannels)
#include "tst_channels.moc"
