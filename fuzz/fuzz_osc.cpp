// Arbitrary bytes as one datagram received by the default OSC device: it
// creates a channel for every address it reads and sends every value back to
// a loopback port. Nothing may crash, hang, leak or read out of bounds.
#include "control/devices/controldeviceregistry.h"
#include "control/devices/datagramsocket.h"
#include "control/devices/oscpackdevice.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

std::unique_ptr<DatagramSocket> g_feedback;
std::unique_ptr<OscPackDevice> g_device;
int g_runs = 0;

void freshDevice()
{
    if (g_device)
        g_device->close();
    g_device = std::make_unique<OscPackDevice>("Korvalite");
    g_device->setAutoCreateChannels(true);
    g_device->open();
    g_device->setTarget("127.0.0.1", int(g_feedback->port()));
    g_device->start();
}

void writeSeed(const QString &folder, const char *name, const QByteArray &bytes)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    // The datagram that crashes oscpack 1.1's message constructor.
    writeSeed(folder, "blob-size-crasher", QByteArray("\x2f\x61\x00\x00\x2c\x62\x62\x00\x10\x00\x00\x00", 12));
    char buffer[1024];
    const auto build = [&](const char *name, auto fill) {
        osc::OutboundPacketStream stream(buffer, sizeof buffer);
        fill(stream);
        writeSeed(folder, name, QByteArray(stream.Data(), int(stream.Size())));
    };
    build("float", [](osc::OutboundPacketStream &s) { s << osc::BeginMessage("/1/fader3") << 0.25f << osc::EndMessage; });
    build("arguments", [](osc::OutboundPacketStream &s) {
        s << osc::BeginMessage("/m") << "go" << osc::Blob("abc", 3) << osc::int32(7) << 0.5f << true
          << osc::RgbaColor(0xff8000ffu) << osc::int64(5) << 2.5 << 'c' << osc::BeginArray << osc::EndArray
          << osc::EndMessage;
    });
    build("query", [](osc::OutboundPacketStream &s) {
        s << osc::BeginMessage("/fader?min=0&max=127") << osc::int32(64) << osc::EndMessage;
    });
    build("nested-bundle", [](osc::OutboundPacketStream &s) {
        s << osc::BeginBundleImmediate << osc::BeginMessage("/a") << 0.1f << osc::EndMessage
          << osc::BeginBundleImmediate << osc::BeginMessage("/b") << 0.2f << osc::EndMessage << osc::EndBundle
          << osc::EndBundle;
    });
    build("ping", [](osc::OutboundPacketStream &s) { s << osc::BeginMessage("/ping") << osc::EndMessage; });
    build("arguments-of-one-address", [](osc::OutboundPacketStream &s) {
        s << osc::BeginMessage("/xy") << 0.5f << osc::int32(7) << osc::EndMessage;
    });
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
    // The replies go to a port of ours on loopback, drained after each run.
    for (std::uint32_t port = 47000; port < 48000 && !g_feedback; ++port) {
        auto socket = std::make_unique<DatagramSocket>(0x7f000001, port);
        if (socket->isValid())
            g_feedback = std::move(socket);
    }
    if (!g_feedback)
        std::abort();
    freshDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > std::size_t(OscPackDevice::ReceiveBufferSize))
        return 0; // the socket cuts datagrams to this size
    // Channels pile up by address; a fresh device now and then keeps lookups fast.
    if (++g_runs % 100 == 0)
        freshDevice();
    g_device->processDatagram(reinterpret_cast<const char *>(data), int(size));
    // The tick: value events queue the channels, the next pass builds their
    // messages for the network thread.
    ControlDeviceRegistry::instance()->triggerAllDevices();
    g_device->processPendingInput();
    char buffer[4096];
    for (int i = 0; i < 1000; ++i) {
        int read = sizeof buffer;
        DatagramAddress source;
        if (!g_feedback->receive(source, buffer, read) || read == 0)
            break;
    }
    return 0;
}
