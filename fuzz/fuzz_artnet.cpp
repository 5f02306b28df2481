// Arbitrary bytes as one datagram received by an Art-Net interface: polls are
// answered by a started input device, replies become routing rows, ArtDmx
// fills the input universes, and now and then a unicast send pass follows the
// rows. Nothing may crash, hang, leak or read past the datagram.
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/datagramsocket.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetpackets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// An Art-Net input device as far as polls go.
class Responder : public ControlDevice, public ArtNetPollResponder
{
public:
    Responder() : ControlDevice("/dmxin/ArtNet In", "ArtNet In", ControlDeviceDmxIn) {}
    ~Responder() override { close(); }
    int direction() const override { return 0; }
    Channel *createChannel(const std::string &) override { return nullptr; }
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void processPendingInput() override {}
    void refreshConnection() override {}
    std::vector<std::uint8_t> artNetPollReply() const override
    {
        return buildArtPollReply("Korvalite", "ArtNet In", "Ethernet (lo)", 0, 3, 7);
    }
};

std::unique_ptr<ArtNetInterface> g_interface;
std::unique_ptr<Responder> g_responder;
int g_runs = 0;

void writeSeed(const QString &folder, const char *name, const QByteArray &bytes)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray bytes(const std::uint8_t *data, int size)
{
    return QByteArray(reinterpret_cast<const char *>(data), size);
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    const auto poll = buildArtPoll();
    writeSeed(folder, "poll", bytes(poll.data(), int(poll.size())));
    QByteArray input = bytes(poll.data(), int(poll.size()));
    input[9] = 0x70;
    writeSeed(folder, "input", input);
    std::vector<std::uint8_t> reply = buildArtPollReply("Node", "Out", "eth0", 0, 1, 3);
    reply[183] = 0x80;
    reply[191] = 0x21;
    writeSeed(folder, "reply", bytes(reply.data(), int(reply.size())));
    writeSeed(folder, "short-reply", bytes(reply.data(), 100));
    std::uint8_t dmx[ArtNet::DmxPacketSize];
    std::uint8_t values[ArtNet::Channels];
    for (int i = 0; i < ArtNet::Channels; ++i)
        values[i] = std::uint8_t(i);
    writeSeed(folder, "dmx", bytes(dmx, writeArtDmx(dmx, 1, 0x23, values, 512)));
    writeSeed(folder, "dmx-24", bytes(dmx, writeArtDmx(dmx, 2, 0x11, values, 24)));
    QByteArray longLength = bytes(dmx, writeArtDmx(dmx, 3, 0xff, values, 512));
    longLength[16] = 0x02;
    longLength[17] = 0x58; // 600
    writeSeed(folder, "dmx-length-600", longLength);
    writeSeed(folder, "dmx-header-only", bytes(dmx, 17));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    qputenv("KORVALITE_LOOPBACK_ONLY", "1");
    static QCoreApplication application(*argc, *argv);
    qInstallMessageHandler(&quiet);

    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    // No sockets (never acquired): the answers and sends go as far as the
    // socket and stop there, so parallel jobs share nothing.
    g_interface = std::make_unique<ArtNetInterface>("Ethernet (lo) - 127.0.0.5", "Ethernet (lo)", "127.0.0.5",
        "255.255.255.0");
    g_interface->setUnicast(true);
    std::uint8_t values[ArtNet::Channels] = {};
    for (int subnet = 0; subnet < 16; ++subnet) {
        for (int universe = 0; universe < 16; ++universe)
            g_interface->setUniverseData(subnet, universe, values, ArtNet::Channels);
    }
    g_responder = std::make_unique<Responder>();
    g_responder->open();
    g_responder->start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > std::size_t(ArtNet::ReceiveBufferSize))
        return 0; // the socket cuts datagrams to this size
    // A copy of exactly the datagram's size, so that reading past it is caught.
    std::unique_ptr<std::uint8_t[]> datagram(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(datagram.get(), data, size);
    DatagramAddress source;
    source.address = 0x7f000002;
    source.port = ArtNet::Port;
    g_interface->handleDatagram(source, datagram.get(), int(size));
    // Rows pile up per node port: a pass over them now and then, then a
    // fresh table.
    if (++g_runs % 100 == 0) {
        g_interface->setKeepAliveMs(0);
        g_interface->sendDmx();
        g_interface->population().clear();
    }
    return 0;
}
