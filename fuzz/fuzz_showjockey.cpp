// Arbitrary bytes as what a ShowJockey unit answers to an input request: the
// reply decoder must never write past the room it is given nor read past the
// bytes received, whatever offsets the packets carry, and every byte it
// decodes must be the data byte of a packet it accepted.
//
// The first two bytes set the room (0 to 1023 bytes), the rest is the reply.
#include "platform/usb/showjockeycodec.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void writeSeed(const QString &folder, const char *name, std::size_t room, const std::vector<std::uint8_t> &reply)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly))
        return;
    const char head[2] = {char(room & 0xFF), char(room >> 8)};
    file.write(head, 2);
    file.write(reinterpret_cast<const char *>(reply.data()), qint64(reply.size()));
}

// The packets of a universe as the unit sends them, cut to the raw count.
std::vector<std::uint8_t> reply(std::size_t raw)
{
    std::vector<std::uint8_t> universe(512);
    for (std::size_t i = 0; i < universe.size(); ++i)
        universe[i] = std::uint8_t(i * 13);
    std::vector<std::uint8_t> out;
    for (const std::vector<std::uint8_t> &packet : showJockeyPackets(universe.data(), universe.size()))
        out.insert(out.end(), packet.begin(), packet.end());
    out.resize(std::min(raw, out.size()));
    return out;
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    writeSeed(folder, "universe", 512, reply(512));
    writeSeed(folder, "whole-run", 512, reply(530));
    writeSeed(folder, "short-room", 100, reply(512));
    writeSeed(folder, "one-byte", 512, {0, 0, 42});
    std::vector<std::uint8_t> wrong = reply(512);
    wrong[128] = 0xFF;
    writeSeed(folder, "third-offset-wrong", 512, wrong);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t room = (data[0] | (std::size_t(data[1]) << 8)) & 0x3FF;
    data += 2;
    size -= 2;

    // Exact sizes, so that the address sanitizer catches a read past the
    // reply or a write past the room.
    std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(raw.get(), data, size);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room ? room : 1]);
    const std::size_t n = decodeShowJockeyReply(raw.get(), size, out.get(), room);
    if (n > room)
        std::abort();
    // Byte i of the output is byte i % 62 of the data of packet i / 62, whose
    // offset must be 62 * (i / 62).
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t packet = i / ShowJockeyPacketData;
        const std::size_t start = packet * ShowJockeyPacketSize;
        if (start + 2 + i % ShowJockeyPacketData >= size)
            std::abort();
        const std::size_t offset = raw[start] | (std::size_t(raw[start + 1]) << 8);
        if (offset != packet * ShowJockeyPacketData || out[i] != raw[start + 2 + i % ShowJockeyPacketData])
            std::abort();
    }
    return 0;
}
