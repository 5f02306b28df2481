/*
 * Drives an OSC device through its whole path: datagrams go in, either handed straight to its
 * parser or sent over loopback UDP, and the resulting channels, URL events, outgoing messages, log
 * lines and mapped nodes are compared with expected values, mostly as text. Helpers build packets
 * with oscpack and turn channel values into short strings, while small observers collect what the
 * device announces. Input from the network is handled and output is sent while the shared device
 * registry is triggered, so the network tests repeat a tick until the result shows. That registry
 * is common to the tests, which is why a device must be gone from it when its test ends.
 */
#include "control/devices/bonjourserver.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/datagramsocket.h"
#include "control/devices/oscframing.h"
#include "control/devices/oscpackdevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingtable.h"
#include "core/attribute.h"
#include "core/attributekeys.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/udpsockets.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr std::uint32_t Loopback = 0x7f000001;

// Gets a UDP port number by letting the kernel choose: the socket is bound without a port, asked
// which one it received, and closed again so that the caller can bind the number itself.
std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Zeroing the structure leaves sin_port at 0, and binding to port 0 is the request for an
    // unused port.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(Loopback);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // getsockname reads the size of the buffer from this variable and writes the size of the
    // address back, so it has to be set before the call. The call replaces the zero port in
    // address with the one chosen.
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    // The port comes back in network byte order. The rest of the tests, DatagramAddress included,
    // work with host order and convert only for raw sockets.
    return ntohs(address.sin_port);
}

using Builder = std::function<void(osc::OutboundPacketStream &)>;

// Runs build on a stream that writes into a stack buffer, then copies the bytes written, so the
// result outlives the buffer. The 8192 bytes are a hard bound: oscpack throws when a packet does
// not fit.
QByteArray packet(const Builder &build)
{
    char buffer[8192];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    build(stream);
    return QByteArray(stream.Data(), int(stream.Size()));
}

// One complete OSC message. The arguments callback may be left out: an empty std::function tests
// as false, and the message then consists of its address with no arguments, which the device
// treats as a press.
QByteArray message(const char *address, const Builder &arguments = {})
{
    return packet([&](osc::OutboundPacketStream &s) {
        s << osc::BeginMessage(address);
        if (arguments)
            arguments(s);
        s << osc::EndMessage;
    });
}

// Takes ints so that values above 0x7f can be listed in braces without a narrowing error. The cast
// keeps the low eight bits: 0xff becomes the char with the same bit pattern.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

// Writes a value as a type letter, the value and, for numbers, its range: 0.25 in 0 to 1 gives "r
// 0.25 [0,1]". QString::arg prints doubles with six significant digits, so a float 0.1 widened to
// 0.10000000149 still reads 0.1. The expected texts in the data rows rely on that.
QString describe(const CFValue &v)
{
    switch (v.type) {
    case CFValue::Double:
        return QString("r %1 [%2,%3]").arg(v.doubleValue).arg(v.doubleMin).arg(v.doubleMax);
    case CFValue::Int:
        return QString("i %1 [%2,%3]").arg(v.intValue).arg(v.intMin).arg(v.intMax);
    case CFValue::Bool:
        return QString("b %1").arg(int(v.boolValue));
    case CFValue::String:
        return "s " + QString::fromStdString(v.stringValue);
    case CFValue::Color:
        return QString("c %1,%2,%3,%4").arg(v.red).arg(v.green).arg(v.blue).arg(v.alpha);
    default:
        return QString("type %1").arg(v.type);
    }
}

// Joins "path value" for the channels in the device's own order, with ";" between them. Comparing
// this one string therefore also checks the number of channels and their order; a device without
// channels gives an empty string.
QString channelList(const ControlDevice &device)
{
    QStringList parts;
    for (const Channel *channel : device.channels())
        parts << QString::fromStdString(channel->path()) + " " + describe(channel->value());
    return parts.join(';');
}

// Collects the URLs the device reports for received values. The object itself is the key under
// which the callback is registered. Tests declare it after the device, so it is destroyed first.
class UrlWatcher : public CFUrlEventObserver<ControlDevice>
{
public:
    explicit UrlWatcher(ControlDevice &device)
    {
        // The base class is spelled out because the device offers several addObserver functions,
        // one for each kind of event it produces: URL events, container changes and changes of the
        // object itself.
        device.CFUrlEventProducer<ControlDevice>::addObserver(this, [this](ControlDevice &, const std::string &url) {
            urls << QString::fromStdString(url);
        });
    }
    QStringList urls;
};

// The paths of the channels the device tells it removes, in order.
class ChannelRemovals : public CFContainerObserver<ControlDevice, Channel>
{
public:
    explicit ChannelRemovals(ControlDevice &device)
    {
        device.CFObservableContainer<ControlDevice, Channel>::addObserver(this, [](const ControlDevice &, Channel &) {},
            [](const ControlDevice &, Channel &) {},
            [this](const ControlDevice &, Channel &channel) { paths << QString::fromStdString(channel.path()); });
    }
    QStringList paths;
};

// Takes the place of the announcing service through BonjourServer::install and turns the calls
// into lines of text. One list for both kinds of call keeps the order between registering and
// unregistering.
class RecordingAnnouncer : public BonjourServer
{
public:
    void registerService(const std::string &name, const std::string &type, std::uint16_t port) override
    {
        calls << QString("register %1 %2 %3").arg(QString::fromStdString(name), QString::fromStdString(type)).arg(port);
    }
    void unregisterService(const std::string &name) override
    {
        calls << "unregister " + QString::fromStdString(name);
    }
    QStringList calls;
};

// Records the values a mapping hands to a node, in order. It does not write them back to the node,
// unlike the observer in the push button test, which does so with setValue.
class NodeOwner : public CFControlEventObserver<MappableControlNode>
{
public:
    explicit NodeOwner(MappableControlNode *node)
    {
        node->addValueObserver(this, [this](const MappableControlNode &, const CFValue &v) { values.push_back(v); });
    }
    std::vector<CFValue> values;
};

// The default device as the application builds it, with its input port on
// a free loopback port, started.
struct Rig {
    // The settings come before start() so that the device starts on the chosen port. With
    // targetPort 0 the target address stays empty, which gives a device that receives but has no
    // feedback target.
    explicit Rig(int targetPort = 0, bool autoCreate = true)
    {
        device.setAutoCreateChannels(autoCreate);
        device.open();
        inputPort = freePort();
        device.setSettings(inputPort, targetPort ? "127.0.0.1" : "", targetPort);
        device.start();
    }
    ~Rig() { device.close(); }
    // Parses the bytes at once on the calling thread, without a socket. The channels hold the new
    // values when it returns, so a test can check them without a tick; observers of channel values
    // still wait for the next tick.
    void feed(const QByteArray &data) { device.processDatagram(data.constData(), data.size()); }
    // Triggers the devices in the shared registry, not just this one. On this device a tick
    // handles what the network thread received, releases pressed channels, announces changed
    // values and sends feedback. The first tick after a start also starts the network thread.
    void tick() { ControlDeviceRegistry::instance()->triggerAllDevices(); }
    // Looks the channel up without creating it: false as the second argument means a null result
    // when the path has no channel. The checks that a channel was removed depend on this.
    Channel *channel(const std::string &path) { return device.getChannel(path, false); }

    // The name is part of the URLs. A channel's URL is "/osc/Korvalite/" followed by its path, and
    // a received path begins with a slash itself, hence the double slash in
    // "/osc/Korvalite//fader".
    OscPackDevice device{"Korvalite"};
    std::uint16_t inputPort = 0;
};

// Everything that arrives at a loopback port, as OSC messages in text.
struct Listener {
    // The socket is built from the member port, and members are initialised in the order of their
    // declaration. port must therefore stay declared above socket, or the socket would be opened
    // on an indeterminate number.
    Listener() : port(freePort()), socket(Loopback, port) {}
    // Drains the socket; each message as "address tags" and its arguments.
    void drain()
    {
        while (true) {
            char buffer[4096];
            // receive() takes the capacity of the buffer in this variable and leaves the length of
            // the datagram there. It is set again on each round, since the length of a short
            // datagram would otherwise be the capacity for the next one.
            int size = sizeof buffer;
            DatagramAddress source;
            if (!socket.receive(source, buffer, size) || size == 0)
                return;
            const osc::ReceivedMessage m(osc::ReceivedPacket(buffer, size));
            // The type tags come without their leading comma, and a null pointer becomes empty
            // text. A message without arguments therefore reads "/xy ", with a space at the end.
            QStringList parts{QString::fromLatin1(m.AddressPattern()), QString::fromLatin1(m.TypeTags() ? m.TypeTags() : "")};
            for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
                // A float 0.5 prints as "0.5", a colour as hexadecimal RGBA such as "ff8000ff",
                // and a string is cut to eight characters. An argument of another type shows in
                // the tags but adds no text of its own.
                if (it->IsFloat())
                    parts << QString::number(it->AsFloat());
                else if (it->IsInt32())
                    parts << QString::number(it->AsInt32());
                else if (it->IsRgbaColor())
                    parts << QString::number(it->AsRgbaColor(), 16);
                else if (it->IsString())
                    parts << QString::fromLatin1(it->AsString()).left(8);
            }
            received << parts.join(' ');
        }
    }
    std::uint16_t port;
    DatagramSocket socket;
    QStringList received;
};

// One bundle of messages, each one float to its own address.
QByteArray bundleOf(const QStringList &addresses, float value)
{
    return packet([&](osc::OutboundPacketStream &s) {
        s << osc::BeginBundleImmediate;
        for (const QString &address : addresses) {
            const QByteArray latin = address.toLatin1();
            s << osc::BeginMessage(latin.constData()) << value << osc::EndMessage;
        }
        s << osc::EndBundle;
    });
}

// Sends one datagram to a loopback port. A true result says that the socket accepted it, not that
// the device has read it, so callers still tick until its effect shows.
bool sendToPort(DatagramSocket &sender, std::uint16_t port, const QByteArray &data)
{
    DatagramAddress address;
    address.address = Loopback;
    address.port = port;
    return sender.sendTo(address, data.constData(), data.size());
}

// Set by the test that starts this executable again as a second program
// holding an OSC port.
const char *const HoldPortVariable = "KORVALITE_TEST_HOLD_OSC_PORT";

} // namespace

// The tests share no members: each builds the devices it needs as locals. A slot ending in _data
// fills a table, and QtTest runs the slot of the same name once for each of its rows.
class TestOsc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this after each test and each data row, when the locals of the test are already
    // destroyed. A device still registered here would be triggered by the ticks of later tests as
    // well.
    void cleanup() { QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), 0); }

    // ---- Channels and device attributes

    void channelPathGrammar_data()
    {
        // The index is -1 where the path names no argument. The OSC address stays empty where the
        // whole path is the address, so the message can go by the path itself.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("argumentIndex");
        QTest::addColumn<QString>("oscAddress");
        QTest::addColumn<bool>("colorComponent");
        QTest::newRow("argument") << "/a/#12" << 12 << "/a" << false;
        QTest::newRow("digits then text") << "/a/#3x" << 3 << "/a" << false;
        QTest::newRow("colour word") << "/a/#blue" << -1 << "/a" << true;
        // "x" is neither a number nor a colour component, so the path is not split and the three
        // results are the same as for a plain "/a".
        QTest::newRow("other word") << "/a/#x" << -1 << "" << false;
        QTest::newRow("whole message") << "/a" << -1 << "" << false;
        // The split is made at the last mark: "/a/#1/#2" is argument 2 of the address "/a/#1",
        // whose own mark stays plain text.
        QTest::newRow("last mark") << "/a/#1/#2" << 2 << "/a/#1" << false;
        // Zero is an index that was given, distinct from the -1 that stands for no index.
        QTest::newRow("zero") << "/a/#0" << 0 << "/a" << false;
    }

    // createChannel hands the channel to the caller without adding it to the device, so the
    // unique_ptr here must delete it. Whatever the path, the channel starts as the double 0 in the
    // range 0 to 1.
    void channelPathGrammar()
    {
        QFETCH(QString, path);
        OscPackDevice device("d");
        std::unique_ptr<Channel> channel(device.createChannel(path.toStdString()));
        auto *osc = dynamic_cast<OscChannel *>(channel.get());
        QVERIFY(osc);
        QTEST(osc->argumentIndex, "argumentIndex");
        QTEST(QString::fromStdString(osc->oscAddress), "oscAddress");
        QTEST(osc->colorComponent, "colorComponent");
        QCOMPARE(describe(osc->value()), QString("r 0 [0,1]"));
    }

    void newDeviceSendsNothingAndSettingsNotifyOnlyOnChange()
    {
        OscPackDevice device("d");
        QCOMPARE(QString::fromStdString(device.url()), QString("/osc/d"));
        QCOMPARE(device.inputPort(), 0);
        QCOMPARE(device.outputPort(), 0);
        QVERIFY(device.targetIp().empty());
        // Counts the changes the device reports about itself. Setting the values it already has
        // adds nothing, and one setSettings call that changes port, address and target port
        // together adds 1, not 3.
        int notified = 0;
        struct Watch : CFObjectObserver<ControlDevice> {} watch;
        device.CFObservableObject<ControlDevice>::addObserver(&watch, [&](ControlDevice &) { ++notified; });
        device.setSettings(0, "", 0);
        QCOMPARE(notified, 0);
        const int port = freePort();
        device.setSettings(port, "10.0.0.2", 9000);
        QCOMPARE(notified, 1);
        // Brings the device up without separate calls to open() and start(). The count goes from 1
        // to 4, as each of the three state changes notifies on its own.
        device.applyAttributes();
        QVERIFY(device.isStarted());
        QCOMPARE(notified, 4); // opened, started, online
        QCOMPARE(device.inputPort(), port);
        QCOMPARE(device.outputPort(), 9000);
        QCOMPARE(QString::fromStdString(device.targetIp()), QString("10.0.0.2"));
        device.close();
    }

    // ---- Received messages

    void messagesBecomeChannelValues_data()
    {
        // The expected text is that of channelList. Without a query the range starts as 0 to 1 and
        // is widened just enough to hold the value: -5 gives [-5,1] and 64 gives [0,64].
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("channels");
        QTest::newRow("float") << message("/1/fader3", [](auto &s) { s << 0.25f; }) << "/1/fader3 r 0.25 [0,1]";
        QTest::newRow("negative int") << message("/n", [](auto &s) { s << osc::int32(-5); }) << "/n i -5 [-5,1]";
        QTest::newRow("int above 1") << message("/n", [](auto &s) { s << osc::int32(64); }) << "/n i 64 [0,64]";
        // 0x100000005 is 2 to the power of 32 plus 5. The channel holds an int, so the upper half
        // is dropped and 5 remains.
        QTest::newRow("int64 low bits") << message("/h", [](auto &s) { s << osc::int64(0x100000005LL); })
                                        << "/h i 5 [0,5]";
        QTest::newRow("double") << message("/d", [](auto &s) { s << 2.5; }) << "/d r 2.5 [0,2.5]";
        // With more than one argument there is a channel for each, its path being the address plus
        // "/#" and the position, counted from 1. A message with one argument uses the bare
        // address.
        QTest::newRow("booleans") << message("/t", [](auto &s) { s << true << false; }) << "/t/#1 b 1;/t/#2 b 0";
        // The blob makes no channel but keeps its place: the int after it is argument 3, not 2.
        // Numbering by position lets a mapping on "/m/#3" stay right whatever the types before it
        // are.
        QTest::newRow("string blob int")
            << message("/m", [](auto &s) { s << "go" << osc::Blob("abc", 3) << osc::int32(3); })
            << "/m/#1 s go;/m/#3 i 3 [0,3]";
        QTest::newRow("char") << message("/c", [](auto &s) { s << 'x'; }) << "/c s x";
        // The colour is packed as RGBA from the highest byte down: ff, 00, 00, ff gives red 1,
        // green 0, blue 0 and alpha 1.
        QTest::newRow("colour") << message("/l", [](auto &s) { s << osc::RgbaColor(0xff0000ffu); }) << "/l c 1,0,0,1";
        QTest::newRow("two floats") << message("/xy", [](auto &s) { s << 0.25f << 0.75f; })
                                    << "/xy/#1 r 0.25 [0,1];/xy/#2 r 0.75 [0,1]";
        // The query sets the range and is cut from the path, so the same control has one channel
        // with or without it. The value keeps its type: 64 stays an int.
        QTest::newRow("query range on int") << message("/fader?min=0&max=127", [](auto &s) { s << osc::int32(64); })
                                            << "/fader i 64 [0,127]";
        QTest::newRow("query max on float") << message("/f?max=10", [](auto &s) { s << 2.0f; }) << "/f r 2 [0,10]";
        // "x" has no "=" and so is no query the device understands. The text stays part of the
        // address, and the channel is called "/a?x".
        QTest::newRow("query that does not parse") << message("/a?x", [](auto &s) { s << 0.5f; })
                                                   << "/a?x r 0.5 [0,1]";
        QTest::newRow("no arguments") << message("/ping") << "/ping r 1 [0,1]";
        // Bundles are flattened: the messages of the inner bundle become channels like those of
        // the outer one, in the order in which they stand in the datagram.
        QTest::newRow("nested bundle") << packet([](osc::OutboundPacketStream &s) {
            s << osc::BeginBundleImmediate << osc::BeginMessage("/a") << 0.1f << osc::EndMessage
              << osc::BeginBundleImmediate << osc::BeginMessage("/b") << 0.2f << osc::EndMessage
              << osc::BeginMessage("/c") << 0.3f << osc::EndMessage << osc::EndBundle << osc::EndBundle;
        }) << "/a r 0.1 [0,1];/b r 0.2 [0,1];/c r 0.3 [0,1]";
    }

    void messagesBecomeChannelValues()
    {
        QFETCH(QByteArray, datagram);
        Rig rig;
        rig.feed(datagram);
        QTEST(channelList(rig.device), "channels");
    }

    // An event stands for a value that differs from the one the channel holds, and the first
    // message to an address counts as such.
    void urlEventsOnlyForNewValues()
    {
        Rig rig;
        UrlWatcher watcher(rig.device);
        rig.feed(message("/1/fader3", [](auto &s) { s << 0.25f; }));
        QCOMPARE(watcher.urls, QStringList{"/osc/Korvalite//1/fader3"});
        rig.feed(message("/1/fader3", [](auto &s) { s << 0.25f; }));
        // As floats, 0.2500001 and 0.25 are different numbers about 0.0000001 apart. The device
        // treats them as the same value, so the count stays at 1.
        rig.feed(message("/1/fader3", [](auto &s) { s << 0.2500001f; }));
        QCOMPARE(watcher.urls.size(), 1);
        // Both the value and the range are new here, so a second event follows. Its URL equals the
        // first one because the query is not part of it.
        rig.feed(message("/1/fader3?min=0&max=127", [](auto &s) { s << 0.5f; }));
        QCOMPARE(watcher.urls, (QStringList{"/osc/Korvalite//1/fader3", "/osc/Korvalite//1/fader3"}));
    }

    // With automatic creation off there is no channel holding an earlier value to compare with, so
    // the same message sent twice is reported twice.
    void routerDevicesReportUnknownAddressesWithoutChannels()
    {
        Rig rig(0, false);
        UrlWatcher watcher(rig.device);
        rig.feed(message("/x", [](auto &s) { s << 0.5f; }));
        rig.feed(message("/x", [](auto &s) { s << 0.5f; }));
        QCOMPARE(watcher.urls, (QStringList{"/osc/Korvalite//x", "/osc/Korvalite//x"}));
        QVERIFY(rig.device.channels().empty());
    }

    // A message without arguments sets 1, and the following input pass puts 0 back. The release
    // waits for that pass, which leaves the 1 readable in between.
    void pingIsPressedThenReleased()
    {
        Rig rig;
        rig.feed(message("/ping"));
        QCOMPARE(rig.channel("/ping")->value().doubleValue, 1.0);
        rig.device.processPendingInput();
        QCOMPARE(rig.channel("/ping")->value().doubleValue, 0.0);
    }

    void malformedDatagramsAreRefused_data()
    {
        // The lengths are passed explicitly because the packets contain zero bytes, at which a
        // QByteArray made from the bare literal would end.
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("3 bytes") << QByteArray("/a\0", 3);
        // The tags ask for two blobs, and the first claims 0x10000000 bytes, about 268 million,
        // while nothing follows the size.
        QTest::newRow("blob size past the end")
            << bytes({0x2f, 0x61, 0, 0, 0x2c, 0x62, 0x62, 0, 0x10, 0, 0, 0});
        // Rounding 0xfffffffe up to a multiple of 4 in 32 bits wraps round to 0. A check of the
        // rounded size alone would take this blob for an empty one.
        QTest::newRow("blob size wraps") << bytes({0x2f, 0x61, 0, 0, 0x2c, 0x62, 0, 0, 0xff, 0xff, 0xff, 0xfe});
        QTest::newRow("unterminated address") << QByteArray("/abc", 4);
        // oscpack reads an address that starts with a zero byte as four bytes:
        // its type tags ask for two blobs that are not there.
        QTest::newRow("empty address, blobs past the end") << bytes({0, 0, 0x2c, 0x80, 0x2c, 0x62, 0x62, 0});
        QTest::newRow("tags without comma") << QByteArray("/a\0\0xf\0\0\0\0\0\0", 12);
        QTest::newRow("unknown tag") << QByteArray("/a\0\0,q\0\0", 8);
        QTest::newRow("int past the end") << QByteArray("/a\0\0,i\0\0", 8);
        QTest::newRow("unterminated string") << QByteArray("/a\0\0,s\0\0abcd", 12);
        QTest::newRow("unbalanced array") << QByteArray("/a\0\0,[\0\0", 8);
        QTest::newRow("array end first") << QByteArray("/a\0\0,][\0", 8);
        QTest::newRow("bad bundle header") << QByteArray("#bundlX\0\0\0\0\0\0\0\0\0", 16);
        // A bundle's header has 16 bytes: "#bundle" with its terminating zero makes eight, and the
        // time tag, zero here, the other eight. Elements follow, each behind a four-byte
        // big-endian size.
        QByteArray element("#bundle\0\0\0\0\0\0\0\0\0", 16);
        // The element claims 8 bytes, but the bundle ends after 4.
        QTest::newRow("bundle element past parent") << element + bytes({0, 0, 0, 8}) + QByteArray("/a\0\0", 4);
        QTest::newRow("bundle element not a multiple of 4") << element + bytes({0, 0, 0, 3}) + QByteArray("/a\0\0", 4);
        QTest::newRow("empty bundle element") << element + bytes({0, 0, 0, 0});
        QByteArray deep = message("/a", [](auto &s) { s << 1.0f; });
        // Wraps the message in one bundle more than the limit allows. Each round puts a header and
        // the big-endian size of what exists so far in front: the 12-byte message becomes 32
        // bytes, then 52. The size has to be taken before deep is replaced.
        for (int i = 0; i < maxOscBundleDepth + 1; ++i) {
            const int size = deep.size();
            deep = element + bytes({(size >> 24) & 0xff, (size >> 16) & 0xff, (size >> 8) & 0xff, size & 0xff}) + deep;
        }
        QTest::newRow("bundles nested too deep") << deep;
        // This row and the next are well framed as OSC; what is wrong is the number in the query.
        // "nan" does parse as a number, but it cannot be the end of a range.
        QTest::newRow("bad min number") << message("/f?min=abc", [](auto &s) { s << 1.0f; });
        QTest::newRow("min not finite") << message("/f?min=nan", [](auto &s) { s << osc::int32(1); });
    }

    void malformedDatagramsAreRefused()
    {
        QFETCH(QByteArray, datagram);
        // Two negations compared: a row must be well framed exactly when its address starts with
        // "/f?". This tells the packets turned down by the framing check from the two whose query
        // is refused later, in the device.
        QVERIFY(!datagram.startsWith("/f?") == !isWellFramedOscPacket(datagram.constData(), datagram.size()));
        Rig rig;
        LogCapture log;
        rig.feed(datagram);
        QVERIFY(log.contains("Exception parsing osc packet"));
        QVERIFY(rig.device.channels().empty());
        // A good message straight after the bad one shows that the refusal left nothing behind:
        // its channel is the one channel in the device.
        rig.feed(message("/next", [](auto &s) { s << 0.5f; }));
        QCOMPARE(channelList(rig.device), QString("/next r 0.5 [0,1]"));
    }

    void bundlesWithinTheLimitAreRead()
    {
        QByteArray element("#bundle\0\0\0\0\0\0\0\0\0", 16);
        QByteArray deep = message("/a", [](auto &s) { s << 1.0f; });
        // Exactly maxOscBundleDepth bundles around the message, one fewer than in the refused row,
        // so the two tests together pin down where the limit lies.
        for (int i = 0; i < maxOscBundleDepth; ++i) {
            const int size = deep.size();
            deep = element + bytes({(size >> 24) & 0xff, (size >> 16) & 0xff, (size >> 8) & 0xff, size & 0xff}) + deep;
        }
        Rig rig;
        rig.feed(deep);
        QCOMPARE(channelList(rig.device), QString("/a r 1 [0,1]"));
    }

    // ---- Many addresses

    // A sender that makes up addresses (a counter in the path) must not grow
    // the device without end, nor lock new addresses out for good: past the
    // limit the least recently used channels make room, a batch at a time
    // with one log line each, and the addresses in use keep working.
    void madeUpAddressesMakeRoomOverTheNetwork()
    {
        // The default limit is read from a device of its own, since the Rig below works with a
        // smaller one to reach it with fewer messages.
        QCOMPARE(OscPackDevice("fresh").autoCreateLimit(), 4096);
        constexpr int Limit = 1000;
        Rig rig;
        rig.device.setAutoCreateLimit(Limit);
        LogCapture log;
        rig.tick(); // the thread starts
        DatagramSocket sender(0, 0);
        QVERIFY(sendToPort(sender, rig.inputPort, message("/known", [](auto &s) { s << 0.25f; })));
        // 8 bundles of 150 new addresses each, as one datagram each, with the
        // known address used between them.
        for (int bundle = 0; bundle < 8; ++bundle) {
            QStringList addresses;
            for (int i = 0; i < 150; ++i)
                addresses << QString("/flood/%1").arg(bundle * 150 + i);
            addresses << "/known";
            // The values run from 0.5 for the first bundle to 7.5 for the last, so the value of
            // "/known" tells which bundle was read last. A full bundle takes 16 bytes of header,
            // 150 times 24 for the new addresses at most and 20 for "/known": 3636 bytes.
            const QByteArray data = bundleOf(addresses, 0.5f + bundle);
            QVERIFY(data.size() <= OscPackDevice::ReceiveBufferSize);
            QVERIFY(sendToPort(sender, rig.inputPort, data));
        }
        // Datagrams from one socket arrive in order: once the known address
        // has the last bundle's value, every bundle has been read.
        QTRY_VERIFY((rig.tick(), rig.channel("/known") && rig.channel("/known")->value().doubleValue == 7.5));

        QVERIFY(rig.device.autoCreatedCount() <= std::size_t(Limit));
        QVERIFY(rig.device.channels().size() <= std::size_t(Limit));
        // 8 times 150 addresses end at number 1199. The newest is there and the oldest has gone,
        // so room was made from the old end.
        QVERIFY(rig.channel("/flood/1199"));
        QVERIFY(!rig.channel("/flood/0"));
        const QStringList batches = log.texts().filter("least recently used that nothing maps were removed to make room");
        QVERIFY(!batches.isEmpty());
        // A batch is a sixteenth of the limit: 1000 / 16 is 62 in integer division.
        QVERIFY(log.contains(QString("OSC device Korvalite: %1 channels made from received addresses, the limit; the %2 "
                                     "least recently used")
                                 .arg(Limit)
                                 .arg(Limit / 16)));
        // Each line stands for a batch: their counts add up to what went.
        int removed = 0;
        for (const QString &line : batches)
            removed += QRegularExpression("the (\\d+) least").match(line).captured(1).toInt();
        // 1201 addresses were made: 1200 numbered ones and "/known", which stays because it is
        // used in each bundle. Room is made at the 1001st, 1063rd, 1125th and 1187th new address,
        // 62 channels at a time. That is 248 removed and 953 left.
        QCOMPARE(removed, 1201 - int(rig.device.channels().size()));
        QVERIFY(log.texts().filter("are ignored").isEmpty());
    }

    // The order in which channels go, and what they take along.
    void theLeastRecentlyUsedGoFirst()
    {
        constexpr int Limit = 160; // batches of 10
        Rig rig;
        rig.device.setAutoCreateLimit(Limit);
        ChannelRemovals removals(rig.device);
        LogCapture log;
        for (int i = 0; i < Limit; ++i)
            rig.feed(message(QString("/made/%1").arg(i).toLatin1().constData(), [](auto &s) { s << 0.5f; }));
        // Filling the device exactly to its limit removes nothing. It takes one more new address
        // to start a batch.
        QCOMPARE(rig.device.autoCreatedCount(), std::size_t(Limit));
        QVERIFY(log.texts().filter("make room").isEmpty());
        // Used again: the newest now.
        rig.feed(message("/made/0", [](auto &s) { s << 0.75f; }));
        // Pressed (no argument): released at the next pass, if still there.
        rig.feed(message("/made/1"));

        // The 161st address needs room, and a batch of 160 / 16 = 10 goes. Numbers 0 and 1 are the
        // oldest by creation but were just used, so the batch begins at 2 and ends at 11.
        rig.feed(message("/new", [](auto &s) { s << 0.5f; }));
        QCOMPARE(removals.paths, QStringList({"/made/2", "/made/3", "/made/4", "/made/5", "/made/6", "/made/7",
                                     "/made/8", "/made/9", "/made/10", "/made/11"}));
        QVERIFY(rig.channel("/made/0") && rig.channel("/made/1") && rig.channel("/made/12") && rig.channel("/new"));
        // 160 minus the 10 removed plus the new one makes 151, for the count of automatically made
        // channels as well as for the channels in total.
        QCOMPARE(rig.device.autoCreatedCount(), std::size_t(Limit - 10 + 1));
        QCOMPARE(int(rig.device.channels().size()), Limit - 10 + 1);
        QCOMPARE(log.texts().filter("the 10 least recently used that nothing maps were removed to make room").size(), 1);
        // The order of the others and their values are kept.
        QCOMPARE(QString::fromStdString(rig.device.channels()[0]->path()), QString("/made/0"));
        // Channels 0 and 1 keep the first two places and 2 to 11 are gone, so number 12 moves up
        // to index 2. Being used again changes when a channel goes, not where it stands in the
        // list.
        QCOMPARE(QString::fromStdString(rig.device.channels()[2]->path()), QString("/made/12"));
        QCOMPARE(rig.channel("/made/0")->value().doubleValue, 0.75);
        rig.tick();
        QCOMPARE(rig.channel("/made/1")->value().doubleValue, 0.0);
        // A removed address that comes back is new again.
        rig.feed(message("/made/2", [](auto &s) { s << 0.25f; }));
        QCOMPARE(rig.channel("/made/2")->value().doubleValue, 0.25);
    }

    // Nothing that a mapping, a watcher or the show uses is taken away; a
    // mapping that let go of its channel finds a live one when it takes it
    // again.
    void channelsInUseStay()
    {
        constexpr int Limit = 32; // batches of 2
        Rig rig;
        rig.device.setAutoCreateLimit(Limit);
        // rfind with position 0 can match only at the very start of the path, which makes this a
        // test for the prefix "/show/".
        rig.device.setAddressInUse([](const std::string &path) { return path.rfind("/show/", 0) == 0; });
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 1.0), false);
        MappableControlNode *paused = nodes.root()->addMappableChildNode("p", "P", CFValue(0.0, 0.0, 1.0), false);
        NodeOwner owner(node);
        const auto feedValue = [&rig](const QString &address, float value) {
            rig.feed(message(address.toLatin1().constData(), [value](auto &s) { s << value; }));
        };
        // The oldest of all: made from received addresses, then mapped,
        // watched, or named by the show.
        feedValue("/mapped", 0.5f);
        feedValue("/paused", 0.5f);
        feedValue("/watched", 0.5f);
        feedValue("/show/fade", 0.5f);
        QVERIFY(table.setMappingForUrl(node, "/osc/Korvalite//mapped"));
        QVERIFY(table.setMappingForUrl(paused, "/osc/Korvalite//paused"));
        // The pointers are kept to compare identity later on. A channel that was removed and made
        // anew under the same path would also be found by its path, but the mapping and the
        // observer would have lost theirs.
        Channel *mapped = rig.channel("/mapped");
        Channel *watched = rig.channel("/watched");
        Channel *show = rig.channel("/show/fade");
        QCOMPARE(table.findMapping(node, ControlDeviceOsc)->inputChannel(), mapped);
        CFControlEventObserver<Channel> watcher;
        watched->addValueObserver(&watcher, [](const Channel &, const CFValue &) {});
        // A mapping let go of its channel (as learning does with the
        // selected controls'): nothing holds that one any more.
        table.findMapping(paused, ControlDeviceOsc)->disconnect();
        // The show's address is outside the count from the start.
        QCOMPARE(rig.device.autoCreatedCount(), std::size_t(3));

        // 128 new addresses against a limit of 32, in batches of 2, so the old channels come up
        // for removal many times over. A single batch could spare them by chance of order.
        for (int i = 0; i < 4 * Limit; ++i)
            feedValue(QString("/made/%1").arg(i), 0.5f);
        QVERIFY(rig.device.autoCreatedCount() <= std::size_t(Limit));
        QCOMPARE(rig.channel("/mapped"), mapped);
        QCOMPARE(rig.channel("/watched"), watched);
        QCOMPARE(rig.channel("/show/fade"), show);
        // The mapping still exists but was disconnected, so it no longer holds the channel, and
        // that channel went as one of the oldest.
        QVERIFY(!rig.channel("/paused"));
        // The mapping still drives its node from its channel.
        feedValue("/mapped", 0.25f);
        rig.tick();
        table.applyPendingValues();
        QVERIFY(!owner.values.empty());
        QCOMPARE(owner.values.back().doubleValue, 0.25);
        // The one that let go takes a channel of its address again.
        table.findMapping(paused, ControlDeviceOsc)->connect();
        // connect() made the channel again from the URL the mapping had kept, as no message to
        // this address has arrived since the channel was removed.
        Channel *again = rig.channel("/paused");
        QVERIFY(again);
        QCOMPARE(table.findMapping(paused, ControlDeviceOsc)->inputChannel(), again);
        // The watcher comes off while its channel still exists, and the table is emptied while the
        // nodes and the device that its mappings join are still there. The locals are destroyed
        // only after that, in reverse order.
        watched->removeObserver(&watcher);
        table.clear();
    }

    // While every counted channel is mapped or watched (the device monitor
    // watches them all), a message to a new address is dropped, said once,
    // until one is free; the show's own addresses are still taken.
    void whenNoneCanGoNewAddressesWait()
    {
        constexpr int Limit = 4;
        Rig rig;
        rig.device.setAutoCreateLimit(Limit);
        rig.device.setAddressInUse([](const std::string &path) { return path == "/master/fadeToBlack"; });
        LogCapture log;
        CFControlEventObserver<Channel> watcher;
        for (int i = 0; i < Limit; ++i) {
            const QString path = QString("/held/%1").arg(i);
            rig.feed(message(path.toLatin1().constData(), [](auto &s) { s << 0.5f; }));
            // An observer on the value is enough to hold a channel: once the loop has ended, none
            // of the four can be removed.
            rig.channel(path.toStdString())->addValueObserver(&watcher, [](const Channel &, const CFValue &) {});
        }
        rig.feed(message("/new/1", [](auto &s) { s << 0.5f; }));
        rig.feed(message("/new/2", [](auto &s) { s << 0.5f; }));
        QVERIFY(!rig.channel("/new/1") && !rig.channel("/new/2"));
        // Two messages were dropped but one line is logged, so a sender that goes on does not fill
        // the log.
        QCOMPARE(log.texts().filter("are ignored").size(), 1);
        rig.feed(message("/master/fadeToBlack", [](auto &s) { s << 0.25f; }));
        QVERIFY(rig.channel("/master/fadeToBlack"));
        // The four held channels and the show's own. That one is outside the count and gets in
        // although the limit is reached.
        QCOMPARE(int(rig.device.channels().size()), Limit + 1);

        // One let go: at the next pass a new address takes its place.
        rig.channel("/held/2")->removeObserver(&watcher);
        rig.tick();
        rig.feed(message("/new/3", [](auto &s) { s << 0.5f; }));
        QVERIFY(rig.channel("/new/3"));
        QVERIFY(!rig.channel("/held/2"));
        QVERIFY(rig.channel("/held/0") && rig.channel("/held/1") && rig.channel("/held/3"));
        // The count stays at 4: "/held/0", "/held/1", "/held/3" and "/new/3".
        // "/master/fadeToBlack" is a fifth channel that is not counted.
        QCOMPARE(rig.device.autoCreatedCount(), std::size_t(Limit));
        // 4 / 16 is 0 in integer division, yet one channel was removed: a batch has at least one,
        // or a small limit could make no room.
        QCOMPARE(log.texts().filter("the 1 least recently used that nothing maps were removed").size(), 1);
        for (const char *path : {"/held/0", "/held/1", "/held/3"})
            rig.channel(path)->removeObserver(&watcher);
    }

    // A pass announces the channels that changed since the last one, in
    // creation order, and visits no other.
    void aPassVisitsOnlyChangedChannels()
    {
        Rig rig;
        QStringList addresses;
        for (int i = 0; i < 150; ++i)
            addresses << QString("/many/%1").arg(i);
        rig.feed(bundleOf(addresses, 0.5f));
        QCOMPARE(int(rig.device.channels().size()), 150);
        // The first tick deals with the 150 new channels. The second finds nothing changed, and
        // its count of 0 is what the next line checks.
        rig.tick();
        rig.tick();
        QCOMPARE(int(rig.device.lastTriggerVisits()), 0);

        struct Recorder : CFControlEventObserver<Channel> {
        } recorder;
        QStringList announced;
        // The observers are added after the new channels have settled, so their first values do
        // not show up among the announcements.
        for (Channel *channel : rig.device.channels()) {
            channel->addValueObserver(&recorder, [&announced](const Channel &c, const CFValue &) {
                announced << QString::fromStdString(c.path());
            });
        }
        // Received out of creation order; one of them twice.
        rig.feed(bundleOf({"/many/120", "/many/7", "/many/120"}, 0.25f));
        rig.feed(message("/many/7", [](auto &s) { s << 0.125f; }));
        rig.tick();
        // Four messages arrived for two channels, and a channel counts once per pass however often
        // it was written. Channel 7 was made before 120 and is announced first, although 120 was
        // received first.
        QCOMPARE(int(rig.device.lastTriggerVisits()), 2);
        QCOMPARE(announced, (QStringList{"/many/7", "/many/120"}));
        rig.tick();
        QCOMPARE(int(rig.device.lastTriggerVisits()), 0);
        QCOMPARE(announced.size(), 2);

        // A value set from outside the input (a mapping's feedback) is
        // announced at the next pass too.
        rig.channel("/many/42")->setValue(CFValue(0.9, 0.0, 1.0));
        rig.tick();
        QCOMPARE(int(rig.device.lastTriggerVisits()), 1);
        QCOMPARE(announced.last(), QString("/many/42"));
    }

    // ---- Network: datagrams in and out through the device's thread

    void argumentChannelsSendOneMessage()
    {
        // The listener is made before the Rig because its port is the Rig's target.
        Listener listener;
        Rig rig(listener.port);
        auto *first = rig.device.createCustomChannel("/xy/#1", CFValue(0.5, 0.0, 1.0));
        rig.device.addChannel(first);
        rig.tick();
        // Only /xy/#1 exists: the message has one argument.
        first->setValue(CFValue(0.5, 0.0, 1.0), true);
        // The comma operator makes one attempt of three steps: tick, collect what has arrived,
        // then test the count. QTRY_VERIFY repeats the whole expression, which gives the network
        // thread time between ticks. The value set was the one already held; true as the second
        // argument of setValue sends it all the same.
        QTRY_VERIFY((rig.tick(), listener.drain(), listener.received.size() == 1));
        QCOMPARE(listener.received.front(), QString("/xy f 0.5"));
        auto *second = rig.device.createCustomChannel("/xy/#2", CFValue(7, 0, 10));
        rig.device.addChannel(second);
        second->setValue(CFValue(7, 0, 10), true);
        QTRY_VERIFY((rig.tick(), listener.drain(), listener.received.size() == 2));
        // Only the second channel was set, but the message carries both arguments: channels of one
        // address are sent together with their current values, in the order of their index. "fi"
        // says float, then int.
        QCOMPARE(listener.received.back(), QString("/xy fi 0.5 7"));
    }

    // A channel made from a mapping path ("/osc/Device/fader" gives the path
    // "fader") goes out to a valid address, which begins with "/".
    void pathsWithoutASlashGoOutToAnAddress()
    {
        Listener listener;
        Rig rig(listener.port);
        auto *fader = rig.device.createCustomChannel("fader", CFValue(0.25, 0.0, 1.0));
        rig.device.addChannel(fader);
        auto *argument = rig.device.createCustomChannel("xy/#1", CFValue(3, 0, 10));
        rig.device.addChannel(argument);
        fader->setValue(CFValue(0.25, 0.0, 1.0), true);
        argument->setValue(CFValue(3, 0, 10), true);
        QTRY_VERIFY((rig.tick(), listener.drain(), listener.received.size() == 2));
        // "xy/#1" is first split into the address "xy" and argument 1, and the address then gets
        // its leading slash. Without one, a receiver could not match it as an OSC address.
        QCOMPARE(listener.received, (QStringList{"/fader f 0.25", "/xy i 3"}));
    }

    // Arguments are written from 1 upwards and stop at the first gap. With argument 1 not there, 2
    // has no valid place, so the message goes out with its address alone.
    void argumentTwoAloneGoesOutWithoutArguments()
    {
        Listener listener;
        Rig rig(listener.port);
        auto *second = rig.device.createCustomChannel("/xy/#2", CFValue(7, 0, 10));
        rig.device.addChannel(second);
        second->setValue(CFValue(7, 0, 10), true);
        QTRY_VERIFY((rig.tick(), listener.drain(), listener.received.size() == 1));
        QCOMPARE(listener.received.front(), QString("/xy "));
    }

    // A channel holding a colour goes out as one RGBA argument, while channels for single
    // components are packed into one int sent to their common address.
    void coloursGoOutAsRgba()
    {
        Listener listener;
        Rig rig(listener.port);
        auto *whole = rig.device.createCustomChannel("/light", CFValue(1.0, 0.5, 0.0, 1.0));
        rig.device.addChannel(whole);
        whole->setValue(CFValue(1.0, 0.5, 0.0, 1.0), true);
        auto *red = rig.device.createCustomChannel("/led/#red", CFValue(200, 0, 255));
        auto *alpha = rig.device.createCustomChannel("/led/#alpha", CFValue(16, 0, 255));
        rig.device.addChannel(red);
        rig.device.addChannel(alpha);
        // Red alone is set again, yet the packed int holds the current alpha of 16 too, since the
        // components share one message.
        red->setValue(CFValue(200, 0, 255), true);
        QTRY_VERIFY((rig.tick(), listener.drain(), listener.received.size() == 2));
        // 1.0, 0.5, 0.0 and 1.0 scale to ff, 80, 00 and ff: half of 255 is 127.5 and rounds up to
        // 128, which is 80 in hexadecimal.
        QCOMPARE(listener.received, (QStringList{"/light r ff8000ff", "/led i 281542656"}));
        // alpha 16 in bits 31-24, red 200 in bits 23-16.
        QCOMPARE(281542656, int(0x10c80000));
    }

    // A non-canonical target would be 0.0.0.0, which Linux delivers to this
    // machine (our own input port among others): nothing goes out.
    void nonCanonicalTargetSendsNothing()
    {
        Listener listener;
        Rig rig(listener.port);
        rig.device.setSettings(rig.inputPort, "127.000.000.001", listener.port);
        Channel *channel = rig.device.getChannel("/a", true);
        LogCapture log;
        channel->setValue(CFValue(0.3, 0.0, 1.0));
        rig.tick();
        rig.tick();
        QVERIFY(log.contains("nothing is sent"));
        rig.device.setSettings(rig.inputPort, "127.0.0.1", listener.port);
        // A value different from the earlier 0.3, so the text received at the end tells which of
        // the two went out.
        channel->setValue(CFValue(0.4, 0.0, 1.0));
        QTRY_VERIFY((rig.tick(), listener.drain(), !listener.received.isEmpty()));
        // Queues keep their order: the earlier value was never queued.
        QCOMPARE(listener.received, QStringList{"/a f 0.4"});
    }

    void tooLongMessageIsDroppedAndTheRestSent()
    {
        Listener listener;
        Rig rig(listener.port);
        Channel *text = rig.device.getChannel("/text", true);
        text->setValue(CFValue(std::string("short")));
        Channel *value = rig.device.getChannel("/v", true);
        LogCapture log;
        rig.tick();
        text->setValue(CFValue(std::string(2000, 'x')));
        // Both values change before the same pass, so the text that is dropped and the number that
        // must still go out are handled together. The drop is logged rather than passed over in
        // silence.
        value->setValue(CFValue(0.6, 0.0, 1.0));
        QTRY_VERIFY((rig.tick(), listener.drain(), !listener.received.isEmpty()));
        QVERIFY(log.contains("not sent"));
        QCOMPARE(listener.received, QStringList{"/v f 0.6"});
    }

    void faderQueryDrivesAMappedNode()
    {
        Rig rig;
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 1.0), false);
        NodeOwner owner(node);
        QVERIFY(table.setMappingForUrl(node, "/osc/Korvalite//fader"));
        DatagramSocket sender(0, 0);
        const QByteArray data = message("/fader?min=0&max=127", [](auto &s) { s << osc::int32(64); });
        DatagramAddress address;
        address.address = Loopback;
        address.port = rig.inputPort;
        QVERIFY(sender.sendTo(address, data.constData(), data.size()));
        // The tick brings the datagram into the channel, and applyPendingValues then hands the
        // mapped value to the node. Both are needed, in this order, for the node to see a value in
        // the same round.
        QTRY_VERIFY((rig.tick(), table.applyPendingValues(), !owner.values.empty()));
        // The mapping scales from the channel's range to the node's: 64 in 0 to 127 becomes
        // 64/127, about 0.504, in 0 to 1. Without the range from the query the int would have had
        // 0 to 64 and landed on 1.
        QCOMPARE(owner.values.back().doubleValue, 64.0 / 127.0);
        QCOMPARE(QString::number(owner.values.back().doubleValue, 'f', 3), QString("0.504"));
        table.clear();
    }

    void realPeerSetsAndHearsBack()
    {
        if (QStandardPaths::findExecutable("oscsend").isEmpty() || QStandardPaths::findExecutable("oscdump").isEmpty())
            QSKIP("liblo-tools is missing (scripts/packages.txt installs it)");
        const std::uint16_t outputPort = freePort();
        QProcess dump;
        // -L makes oscdump write line by line. Into a pipe its output would otherwise be held back
        // in a block buffer, and the loop below would wait for text already printed.
        dump.start("oscdump", {"-L", QString::number(outputPort)});
        QVERIFY(dump.waitForStarted());

        Rig rig(outputPort);
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        // The node runs from 0 to 100 and the channel from 0 to 1, so the 0.25 that is sent must
        // arrive at the node as 25.
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 100.0), false);
        NodeOwner owner(node);
        QVERIFY(table.setMappingForUrl(node, "/osc/Korvalite//1/fader3"));
        UrlWatcher watcher(rig.device);

        QProcess send;
        send.start("oscsend", {"127.0.0.1", QString::number(rig.inputPort), "/1/fader3", "f", "0.25"});
        QVERIFY(send.waitForFinished());
        QCOMPARE(send.exitCode(), 0);
        // Tick until the pass that parses the datagram; the node must hold
        // the value at the end of that very tick.
        QTRY_VERIFY((rig.tick(), table.applyPendingValues(), !watcher.urls.isEmpty()));
        QCOMPARE(watcher.urls, QStringList{"/osc/Korvalite//1/fader3"});
        QCOMPARE(rig.channel("/1/fader3")->value().doubleValue, 0.25);
        QVERIFY(!owner.values.empty());
        QCOMPARE(owner.values.back().doubleValue, 25.0);

        // The value event went back to the target; oscdump may not have been
        // listening yet the first time, so the channel repeats itself until
        // it is heard.
        QByteArray heard;
        // The same value is set again with true, which sends it although nothing changed. Output
        // is appended to heard because a line may reach the pipe in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((rig.channel("/1/fader3")->setValue(CFValue(0.25, 0.0, 1.0), true), rig.tick(),
                                     heard += dump.readAllStandardOutput(), heard.contains(" /1/fader3 f 0.250000")),
            10000);
        // After its time tag.
        QVERIFY(QRegularExpression("[0-9a-f]+\\.[0-9a-f]+ /1/fader3 f 0.250000\n").match(QString::fromLatin1(heard)).hasMatch());
        // oscdump runs until it is stopped. Waiting for its end keeps the QProcess from being
        // destroyed while the program is still running.
        dump.kill();
        dump.waitForFinished();
        table.clear();
    }

    // A remote's push button sends 1 when pressed and 0 when let go, and the
    // remote is the device's feedback target: its own control hears the
    // state back. A toggle flips once per press and a release leaves it; a
    // fader mapped beside it follows its values as before.
    void aPushButtonOnAToggleFlipsOncePerPress()
    {
        Listener remote;
        Rig rig(remote.port);
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *pattern = nodes.root()->addMappableChildNode("pattern", "Pattern", CFValue(0.0, 0.0, 1.0), false);
        MappableControlNode *level = nodes.root()->addMappableChildNode("level", "Level", CFValue(0.0, 0.0, 1.0), false);
        // The show's controls report every value they take, as a panel does.
        CFControlEventObserver<MappableControlNode> owner;
        // Both nodes write the received value back into themselves, and the checks below read it
        // from position().
        for (MappableControlNode *node : {pattern, level})
            node->addValueObserver(&owner, [node](const MappableControlNode &, const CFValue &v) { node->setValue(v); });
        pattern->setDouble(0.0);
        level->setDouble(0.0);
        ControlNodeMapping *button = table.setMappingForUrl(pattern, "/osc/Korvalite//1/push1");
        QVERIFY(button);
        // settings() is copied, changed and set again, so the other settings of the mapping keep
        // their values.
        MappingSettings toggle = button->settings();
        toggle.toggle = true;
        button->setSettings(toggle);
        QVERIFY(table.setMappingForUrl(level, "/osc/Korvalite//1/fader1"));

        DatagramSocket sender(0, 0);
        UrlWatcher watcher(rig.device);
        // Each step has the address and value to send and the positions both nodes must have
        // afterwards. The pattern moves on the steps with push1 at 1 and stays on those with 0.
        // The fader steps lie between presses and releases to show that neither control disturbs
        // the other.
        const struct {
            const char *address;
            float value;
            double pattern;
            double level;
        } steps[] = {
            {"/1/push1", 1.0f, 1.0, 0.0}, {"/1/push1", 0.0f, 1.0, 0.0}, {"/1/fader1", 0.25f, 1.0, 0.25},
            {"/1/push1", 1.0f, 0.0, 0.25}, {"/1/push1", 0.0f, 0.0, 0.25}, {"/1/push1", 1.0f, 1.0, 0.25},
            {"/1/fader1", 0.75f, 1.0, 0.75}, {"/1/push1", 0.0f, 1.0, 0.75}, {"/1/push1", 1.0f, 0.0, 0.75},
            {"/1/push1", 0.0f, 0.0, 0.75},
        };
        // Counts the messages sent, which must equal the URL events seen. This works because two
        // successive values to one address differ in the table, so each message is a new value for
        // its channel.
        int heard = 0;
        for (const auto &step : steps) {
            const QByteArray where = QByteArray(step.address) + " " + QByteArray::number(step.value) + " after "
                + QByteArray::number(heard) + " messages";
            QVERIFY(sendToPort(sender, rig.inputPort, message(step.address, [&](auto &s) { s << step.value; })));
            ++heard;
            // Ticks until the pass that read it, then a few more: a value the
            // mapping wrote back would come round as input there.
            QTRY_VERIFY2_WITH_TIMEOUT((rig.tick(), table.applyPendingValues(), watcher.urls.size() == heard),
                where, 10000);
            for (int k = 0; k < 3; ++k) {
                rig.tick();
                table.applyPendingValues();
            }
            // Comparing doubles exactly is fine here: 0, 0.25, 0.75 and 1 are exact in binary,
            // both as float and as double.
            QVERIFY2(pattern->position() == step.pattern, where + " pattern at " + QByteArray::number(pattern->position()));
            QVERIFY2(level->position() == step.level, where + " level at " + QByteArray::number(level->position()));
        }

        // The remote's button shows the pattern's state: the last message to
        // it is the state, off after the last press.
        QString last;
        QTRY_VERIFY_WITH_TIMEOUT((rig.tick(), remote.drain(),
                                     std::any_of(remote.received.cbegin(), remote.received.cend(),
                                         [](const QString &m) { return m.startsWith(QLatin1String("/1/push1")); })),
            10000);
        for (const QString &m : qAsConst(remote.received))
            if (m.startsWith(QLatin1String("/1/push1")))
                last = m;
        // There are four presses, at steps 1, 4, 6 and 9, which take the pattern through 1, 0, 1
        // and 0, so the remote must end with its button off. The release that follows does not
        // change that.
        QCOMPARE(last, QStringLiteral("/1/push1 f 0"));
        table.clear();
    }

    void threeBytesThenAGoodDatagramInOnePass()
    {
        Rig rig;
        LogCapture log;
        DatagramSocket sender(0, 0);
        DatagramAddress address;
        address.address = Loopback;
        address.port = rig.inputPort;
        rig.tick(); // the thread starts
        // The bad datagram goes first: the device must log it and go on to the good one behind it,
        // not give up on what is waiting.
        QVERIFY(sender.sendTo(address, "/a\0", 3));
        const QByteArray good = message("/b", [](auto &s) { s << 0.5f; });
        QVERIFY(sender.sendTo(address, good.constData(), good.size()));
        QTRY_VERIFY((rig.tick(), rig.channel("/b") != nullptr));
        QVERIFY(log.contains("Exception parsing osc packet"));
        // Two datagrams came from the same host, and the list of senders has a single entry for
        // it.
        QCOMPARE(rig.device.senderAddresses(), std::vector<std::uint32_t>{Loopback});
    }

    // A URL event's observer (learn mode, a dialog) may reconfigure the
    // device in the middle of a pass.
    void observersMayRestartTheDeviceDuringAPass()
    {
        Rig rig;
        const std::uint16_t other = freePort();
        // Has no members; the object serves as the key under which the callback is registered.
        struct Restarter : CFUrlEventObserver<ControlDevice> {
        } restarter;
        rig.device.CFUrlEventProducer<ControlDevice>::addObserver(&restarter,
            [other](ControlDevice &device, const std::string &) {
                // Restarts the device on another port from inside its own event, while it is still
                // working on the datagram that caused it. The cast is valid because the observed
                // device is the Rig's OscPackDevice.
                static_cast<OscPackDevice &>(device).setSettings(other, "", 0);
            });
        rig.tick();
        DatagramSocket sender(0, 0);
        DatagramAddress address;
        address.address = Loopback;
        address.port = rig.inputPort;
        const QByteArray data = message("/go", [](auto &s) { s << 0.5f; });
        QVERIFY(sender.sendTo(address, data.constData(), data.size()));
        QTRY_VERIFY((rig.tick(), rig.device.inputPort() == other));
        QVERIFY(rig.device.isStarted());
        // The channel for the message exists although the transport was replaced in the middle of
        // handling it.
        QVERIFY(rig.channel("/go"));
    }

    // ---- Ports, restarts and the announcement

    void announcesItsInputPort()
    {
        RecordingAnnouncer announcer;
        // Installed before the Rig is made, since its constructor starts the device and the port
        // is registered at that moment. The inner block ends the Rig while the announcer is still
        // installed.
        BonjourServer::install(&announcer);
        {
            Rig rig;
            const QString name = QString("Korvalite:%1").arg(rig.inputPort);
            QCOMPARE(announcer.calls, QStringList{QString("register %1 _osc._udp %2").arg(name).arg(rig.inputPort)});
            rig.device.stop();
            QCOMPARE(announcer.calls.last(), "unregister " + name);
            announcer.calls.clear();
            // With a feedback target set, starting again registers nothing: the list was cleared
            // just before and stays empty.
            rig.device.setTarget("127.0.0.1", 9);
            rig.device.start();
            QVERIFY(announcer.calls.isEmpty());
        }
        // The installed pointer is global, so it is taken back before the local announcer it
        // points to is destroyed.
        BonjourServer::install(nullptr);
    }

    // The kernel would split the datagrams between two sockets on one port:
    // the second device must not get it.
    void twoDevicesOnOnePortSecondFails()
    {
        Rig first;
        OscPackDevice second("second");
        second.open();
        second.setSettings(first.inputPort, "", 0);
        LogCapture log;
        QVERIFY(!second.start());
        QVERIFY(log.contains(QString("Failed to open OSC socket on port %1").arg(first.inputPort)));
        // start() reports the failure as false, and the reason is kept as status text for the
        // user, apart from the line in the log.
        QCOMPARE(second.statusText(), QString("Offline: OSC port %1 is already in use").arg(first.inputPort).toStdString());
        second.close();
    }

    // Another program holding the port: this test executable started again
    // (helperHoldsAPort), with a device of its own started on that port.
    void secondProgramCannotTakeTheInputPort()
    {
        const std::uint16_t port = freePort();
        QProcess holder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The port travels in an environment variable because the command line is read by QtTest,
        // which takes the argument below as the name of the one test function to run.
        environment.insert(HoldPortVariable, QString::number(port));
        holder.setProcessEnvironment(environment);
        holder.start(QCoreApplication::applicationFilePath(), {"helperHoldsAPort"});
        QVERIFY(holder.waitForStarted());
        QByteArray said;
        const QByteArray ready = "holding OSC port " + QByteArray::number(port);
        // The other program prints this line after its device has started. Going on any earlier
        // could find the port still free, and the start below would succeed.
        QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput(), said.contains(ready)), 20000);

        OscPackService service;
        std::unique_ptr<OscDevice> device(service.createDevice("Korvalite"));
        auto *osc = static_cast<OscPackDevice *>(device.get());
        osc->open();
        osc->setSettings(port, "", 0);
        LogCapture log;
        QVERIFY(!osc->start());
        QVERIFY2(log.contains(QString("Failed to open OSC socket on port %1").arg(port)),
            qPrintable(log.texts().join('\n')));
        QCOMPARE(osc->statusText(), QString("Offline: OSC port %1 is already in use").arg(port).toStdString());
        // A rescan while the port is still held changes nothing. The same call further down, after
        // the other program has ended, brings the device online without a start().
        service.update(true);
        QCOMPARE(osc->onlineStatus(), 0);

        // The other program ends: the port is free again.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        // Exit code 0 means that the checks inside the other program passed as well, among them
        // that its device did start.
        QCOMPARE(holder.exitCode(), 0);
        service.update(true);
        QCOMPARE(osc->onlineStatus(), 1);
        QVERIFY(osc->start());
        QCOMPARE(osc->statusText(), std::string("Active"));
        osc->close();
    }

    // Not a test of its own: the second program of the test above. It holds
    // the port until its standard input closes.
    void helperHoldsAPort()
    {
        // In an ordinary run the variable is not set and the function skips itself. Otherwise it
        // would wait on standard input in the middle of the suite.
        const QByteArray port = qgetenv(HoldPortVariable);
        if (port.isEmpty())
            QSKIP("runs only as the second program of secondProgramCannotTakeTheInputPort");
        OscPackDevice device("holder");
        device.open();
        device.setSettings(port.toInt(), "", 0);
        QVERIFY(device.start());
        std::printf("holding OSC port %d\n", port.toInt());
        // Standard output is a pipe here and therefore block buffered. Without the flush the line
        // would stay in this process and the waiting test would time out.
        std::fflush(stdout);
        QFile input;
        QVERIFY(input.open(stdin, QIODevice::ReadOnly));
        // Blocks until standard input ends, which happens when the starting test closes its end of
        // the pipe or is itself gone, so this process does not stay behind.
        input.readAll();
        device.close();
    }

    void busyPortFailsAndIsRetried()
    {
        const std::uint16_t port = freePort();
        const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Apart from family and port the address stays zero, which is INADDR_ANY: the port is
        // taken on all interfaces, whichever one the device tries.
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        QCOMPARE(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        OscPackService service;
        std::unique_ptr<OscDevice> device(service.createDevice("KorRouterOsc-1"));
        auto *osc = static_cast<OscPackDevice *>(device.get());
        osc->open();
        osc->setSettings(port, "", 0);
        LogCapture log;
        QVERIFY(!osc->start());
        QVERIFY(log.contains(QString("Failed to open OSC socket on port %1").arg(port)));
        // The same failure shows in two ways: start() returns false, while applyAttributes()
        // throws, so its caller has to be ready for a std::runtime_error.
        QVERIFY_EXCEPTION_THROWN(osc->applyAttributes(), std::runtime_error);
        service.update(true);
        QCOMPARE(osc->onlineStatus(), 0);
        ::close(holder);
        // The port is free by now, but update(false) leaves the device offline. update(true), the
        // rescan a user asks for, tries it again and succeeds.
        service.update(false);
        QCOMPARE(osc->onlineStatus(), 0);
        service.update(true);
        QCOMPARE(osc->onlineStatus(), 1);
        osc->close();
    }

    void portsThatAreNoUdpPortsKeepTheDeviceOffline_data()
    {
        // A 0 in either port column means that this port is not the wrong one: the test then uses
        // the Rig's own input port, or no feedback target.
        QTest::addColumn<bool>("throughAttributes");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("feedback");
        QTest::addColumn<QString>("refused");
        // 105412 and 70000 cut to 16 bits are 39876 and 4464.
        for (bool attributes : {false, true}) {
            const char *entry = attributes ? "attributes" : "settings";
            QTest::addRow("%s, input 105412", entry) << attributes << 105412 << 0 << "input port 105412";
            QTest::addRow("%s, input -1", entry) << attributes << -1 << 0 << "input port -1";
            QTest::addRow("%s, feedback 70000", entry) << attributes << 0 << 70000 << "feedback port 70000";
            QTest::addRow("%s, feedback -5", entry) << attributes << 0 << -5 << "feedback port -5";
        }
    }

    // Whatever enters the ports (the settings, the devices dialog's
    // attributes, the control tree), a number outside 1-65535 is refused
    // with a log line and the device stays offline, listening nowhere.
    void portsThatAreNoUdpPortsKeepTheDeviceOffline()
    {
        QFETCH(bool, throughAttributes);
        QFETCH(int, input);
        QFETCH(int, feedback);
        QFETCH(QString, refused);
        OscPackService service;
        Rig rig;
        // The device is running at first, so the test also shows that a wrong port stops a started
        // device and does not merely keep a stopped one from starting.
        QVERIFY(rig.device.isStarted());
        const int inputPort = input != 0 ? input : int(rig.inputPort);
        LogCapture log;
        if (throughAttributes) {
            // attributeAt gives a pointer to the base type, and the static cast does not check it.
            // It is valid only for keys whose attribute holds an int, as both port keys do.
            const auto intAttribute = [&rig](const char *key) {
                return std::static_pointer_cast<AttributeT<int, NA_INT>>(rig.device.attributeAt(key));
            };
            intAttribute(AttributeKeys::INPUT_PORT)->setValue(inputPort);
            intAttribute(AttributeKeys::OUTPUT_PORT)->setValue(feedback);
            // Both attributes are written first and then reported in one call, so the device takes
            // up the two ports together.
            rig.device.onAttributesChanged({AttributeKeys::INPUT_PORT, AttributeKeys::OUTPUT_PORT});
        } else {
            rig.device.setSettings(inputPort, feedback != 0 ? "127.0.0.1" : "", feedback);
        }
        QVERIFY(!rig.device.isStarted());
        QVERIFY(!rig.device.start());
        QCOMPARE(rig.device.onlineStatus(), 0);
        QVERIFY2(log.contains(QStringLiteral("OSC %1 is not a UDP port (1-65535): device Korvalite stays offline")
                                  .arg(refused)),
            qPrintable(log.texts().join('\n')));
        QCOMPARE(rig.device.statusText(), "Offline: OSC " + refused.toStdString() + " is not a UDP port (1-65535)");
        // A rescan asked for by the user does not bring it back either.
        service.update(true);
        QCOMPARE(rig.device.onlineStatus(), 0);
        // Looks for the number cut to 16 bits, the port a silent conversion would have opened:
        // 105412 & 0xffff is 39876, and -1 gives 65535. The line after it checks that the port
        // used before was released too.
        QVERIFY(!processHoldsUdpPort(input & 0xffff));
        QVERIFY(!processHoldsUdpPort(rig.inputPort));

        // A port again: the device starts.
        rig.device.setSettings(int(rig.inputPort), "", 0);
        QVERIFY(rig.device.start());
        QVERIFY(processHoldsUdpPort(rig.inputPort));
    }

    void settingsChangeRestartsTheTransport()
    {
        Rig rig;
        rig.tick();
        QVERIFY(rig.device.hasNetworkThread());
        const std::uint16_t other = freePort();
        rig.device.setSettings(other, "", 0);
        QVERIFY(rig.device.isStarted());
        // The device is started again on the new port, but its network thread is not there yet; it
        // comes with the next tick. That is why a tick precedes the datagram below.
        QVERIFY(!rig.device.hasNetworkThread());
        DatagramSocket sender(0, 0);
        DatagramAddress address;
        address.address = Loopback;
        address.port = other;
        rig.tick();
        const QByteArray data = message("/moved", [](auto &s) { s << 0.5f; });
        QVERIFY(sender.sendTo(address, data.constData(), data.size()));
        QTRY_VERIFY((rig.tick(), rig.channel("/moved") != nullptr));
    }
};

// Supplies the main function that runs the class. The moc output has to be included below it
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
KORVALITE_TEST_MAIN(TestOsc)
#include "tst_osc.moc"
