// Arbitrary bytes as what an Enttec widget sends over its serial line: they
// arrive in pieces in the unit's receive buffer, every complete message is
// taken out and handled as the receiver thread handles it (received
// universes, changes of state on both ports). Nothing may crash, read past a
// message or break the framing's limits.
//
// The first byte sets the size of the pieces (1 to 2041 bytes), the rest is
// the line.
#include "dmx/enttecprounit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

std::unique_ptr<OSXEnttecProUnit> g_unit;

QByteArray frame(int label, const QByteArray &payload)
{
    QByteArray out;
    out.append(char(0x7E));
    out.append(char(label));
    out.append(char(payload.size() & 0xFF));
    out.append(char(payload.size() >> 8));
    out.append(payload);
    out.append(char(0xE7));
    return out;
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
    QByteArray universe(2, '\0');
    for (int i = 0; i < 512; ++i)
        universe.append(char(i));
    writeSeed(folder, "universe", QByteArray(1, char(0xFF)) + frame(5, universe));
    writeSeed(folder, "universe-port-2-in-pieces", QByteArray(1, char(3)) + frame(144, universe));
    QByteArray faulty = universe;
    faulty[0] = 3;
    writeSeed(folder, "universe-status-3", QByteArray(1, char(10)) + frame(5, faulty));
    const char change[] = {64, 0x03, 0, 0, 0, 0, 0x10, 0x20};
    writeSeed(folder, "change-of-state-last-block", QByteArray(1, char(0)) + frame(9, QByteArray(change, 8)));
    const char all[] = {0, char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), 1, 2, 3};
    writeSeed(folder, "change-of-state-short", QByteArray(1, char(1)) + frame(219, QByteArray(all, 9)));
    writeSeed(folder, "junk-then-frame",
        QByteArray(1, char(40)) + QByteArray(700, char(0x7E)) + frame(10, QByteArray(4, char(1))));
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
    // Never opened: the unit only handles what the buffer hands it.
    g_unit = std::make_unique<OSXEnttecProUnit>("/dev/ttyUSB-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = std::size_t(data[0]) * 8 + 1;
    ++data;
    --size;

    EnttecProFrameBuffer buffer;
    std::vector<std::uint8_t> payload;
    for (std::size_t offset = 0; offset < size; offset += piece) {
        const std::size_t count = std::min(piece, size - offset);
        if (count > buffer.room())
            std::abort();
        buffer.append(data + offset, count);
        for (;;) {
            const int label = buffer.takeMessage(payload);
            if (buffer.length() > EnttecProFrameBuffer::Capacity)
                std::abort();
            if (label == EnttecProFrameBuffer::NoMessage)
                break;
            if (label == 0 || payload.size() > EnttecProFrameBuffer::MaxPayload)
                std::abort();
            // A copy of exactly the payload's size, so that reading past it is
            // caught.
            std::unique_ptr<std::uint8_t[]> message(new std::uint8_t[payload.empty() ? 1 : payload.size()]);
            if (!payload.empty())
                std::memcpy(message.get(), payload.data(), payload.size());
            g_unit->handleReceivedMessage(label, message.get(), payload.size());
        }
    }
    for (int port = 0; port < OSXEnttecProUnit::Ports; ++port)
        g_unit->clearInputChanged(port);
    return 0;
}
