// Arbitrary bytes as the mapping of a frame file: the header and every slot
// are checked, and whatever passes is read to its last pixel, so that a check
// that lets an offset or size through shows as an out-of-bounds read.
#include "platform/syphon/framefile.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A whole file of one 16x8 frame in slot 0, and variants of it.
void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    const std::uint64_t capacity = 4096;
    std::vector<unsigned char> file(syphon::fileSizeFor(capacity), 0);
    auto *header = reinterpret_cast<syphon::FrameFileHeader *>(file.data());
    std::memcpy(header->magic, syphon::kMagic, 4);
    header->version = syphon::kVersion;
    std::strcpy(header->uuid, "00000000-0000-0000-0000-000000000001");
    std::strcpy(header->name, "Main");
    std::strcpy(header->appName, "Editor");
    header->slotCapacity.store(capacity);
    header->frameCounter.store(1);
    header->newestSlot.store(0);
    header->frameSlots[0].sequenceBefore.store(1);
    header->frameSlots[0].width = 16;
    header->frameSlots[0].height = 8;
    header->frameSlots[0].stride = 64;
    header->frameSlots[0].format = syphon::kFormatBgra;
    header->frameSlots[0].sequenceAfter.store(1);
    auto write = [&folder](const char *name, const std::vector<unsigned char> &bytes) {
        QFile out(folder + QLatin1Char('/') + QLatin1String(name));
        if (out.open(QIODevice::WriteOnly))
            out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    };
    write("frame", file);
    std::vector<unsigned char> headerOnly(file.begin(), file.begin() + sizeof(syphon::FrameFileHeader));
    write("header-only", headerOnly);
    header->frameSlots[1].width = 4096;
    header->frameSlots[1].height = 4096;
    header->frameSlots[1].stride = 16384;
    header->frameSlots[1].format = syphon::kFormatBgra;
    write("oversized-slot", file);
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
    // A mapping is page-aligned; the copy gives the atomics their alignment
    // and ends exactly where the input does.
    std::vector<std::uint64_t> aligned((size + 7) / 8);
    if (size)
        std::memcpy(aligned.data(), data, size);
    unsigned char *mapping = reinterpret_cast<unsigned char *>(aligned.data());
    // Reads past size but inside the vector's last word are no finding of
    // the checks; poisoning them would need the allocator, so keep size a
    // multiple of 8 for exact bounds.
    const std::size_t mappedSize = size & ~std::size_t(7);

    syphon::HeaderInfo info;
    std::string why;
    syphon::readHeader(mapping, mappedSize, &info, &why);
    unsigned sum = 0;
    for (int slot = -1; slot <= syphon::kSlotCount; ++slot) {
        syphon::SlotView view;
        if (!syphon::viewSlot(mapping, mappedSize, slot, &view, &why))
            continue;
        for (std::uint32_t row = 0; row < view.height; ++row) {
            const unsigned char *p = view.pixels + std::size_t(row) * view.stride;
            sum += p[0] + p[std::size_t(view.width) * 4 - 1];
        }
        if (view.pixels + std::size_t(view.stride) * view.height > mapping + mappedSize)
            std::abort();
        sum += syphon::slotUnchanged(mapping, slot, view) ? 1u : 0u;
    }
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
