// Arbitrary bytes as a ".korled" LED routing table file: the reader either
// refuses them or gives rows; the rows then go into a table, are routed from
// an Art-Net output universe onto an LED device whose channel table grows
// with the indexes asked for (as the serial controllers' does), and written
// out again, which must read back to the same rows. Nothing may crash,
// overflow or grow the device past its channel limit.
#include "control/devices/channel.h"
#include "core/cfvalue.h"
#include "dmx/artnetinterface.h"
#include "led/ledcontroldevice.h"
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// One line; a channel index is its path; the table grows to the highest
// index made.
class GrowingLedDevice : public LEDControlDevice
{
public:
    explicit GrowingLedDevice(const std::string &name) : LEDControlDevice("/led/fuzz/" + name, name)
    {
        setOnlineStatus(1);
    }
    ~GrowingLedDevice() override { close(); }

    Channel *createChannel(const std::string &path) override
    {
        const long index = std::strtol(path.c_str(), nullptr, 10);
        if (index < 0 || index >= maxChannelCount())
            std::abort();
        if (m_table.size() <= std::size_t(index))
            m_table.resize(std::size_t(index) + 1, nullptr);
        auto *channel = new Channel(path, this, CFValue(0, 0, 255));
        m_table[std::size_t(index)] = channel;
        return channel;
    }
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void processPendingInput() override {}
    void refreshConnection() override {}
    int maxChannelCount() const override { return 10000; }
    Channel *channel(int, int index, bool create) override
    {
        if (index >= 0 && std::size_t(index) < m_table.size() && m_table[std::size_t(index)])
            return m_table[std::size_t(index)];
        return create && index >= 0 ? getChannel(std::to_string(index), true) : nullptr;
    }
    void resetChannels() override
    {
        for (Channel *channel : m_table) {
            if (channel)
                channel->setInt(0);
        }
    }

private:
    std::vector<Channel *> m_table;
};

std::unique_ptr<GrowingLedDevice> g_device;
std::unique_ptr<ArtNetInterface> g_interface;

QByteArray fileOf(const std::vector<LedRoutingItem *> &rows, quint32 announced)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << announced;
    for (const LedRoutingItem *row : rows)
        stream << QVariant(row->toVariantMap());
    return bytes;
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
    LedRoutingItem whole(0, 0, 1, "strip", 0, 0, 512);
    LedRoutingItem tail(3, 4, 500, "strip", 0, 9990, 20);
    LedRoutingItem extreme(15, 15, INT_MIN, "strip", INT_MAX, INT_MAX - 3, INT_MAX);
    LedRoutingItem other(1, 1, 0, "teensy(ttyACM0)", 2, 100, 64);
    writeSeed(folder, "empty", fileOf({}, 0));
    writeSeed(folder, "one-row", fileOf({&whole}, 1));
    writeSeed(folder, "four-rows", fileOf({&whole, &tail, &extreme, &other}, 4));
    writeSeed(folder, "count-beyond", fileOf({&tail, &whole}, 1000));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    qInstallMessageHandler(&quiet);

    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    g_device = std::make_unique<GrowingLedDevice>("strip");
    g_device->open();
    // No sockets: only its output universes are used.
    g_interface = std::make_unique<ArtNetInterface>("Fuzz", "fuzz", "127.0.0.5", "255.255.255.0");
    std::uint8_t data[512];
    for (int i = 0; i < 512; ++i)
        data[i] = std::uint8_t(i * 7 + 1);
    for (int universe = 0; universe < ArtNetInterface::Universes; ++universe)
        g_interface->setUniverseData(universe / 16, universe % 16, data, 512);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QVariantList rows;
    if (!LedRoutingTable::readFile(QByteArray(reinterpret_cast<const char *>(data), int(size)), &rows))
        return 0;
    // Many tiny records would make a long routing pass; the reader's own
    // limits are what is tested beyond this.
    if (rows.size() > 256)
        return 0;
    LedRoutingTable table;
    table.fromVariantList(rows);
    LedRoutingTable::route(table, *g_interface);

    const QVariantList stored = table.toVariantList();
    QVariantList again;
    if (!LedRoutingTable::readFile(LedRoutingTable::writeFile(stored), &again) || again != stored)
        std::abort();
    return 0;
}
