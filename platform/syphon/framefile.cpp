/*
 * Opens frame files and turns the bytes of a mapping, which another process may be changing, into
 * checked local values. viewSlot runs readHeader anew on each call, because the slot capacity can
 * grow, and then checks the slot against that capacity and the mapped size. The caller copies the
 * pixels and passes the same view to slotUnchanged, which tells whether to keep the copy. Nothing
 * is remembered between calls.
 */
#include "platform/syphon/framefile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace syphon {

namespace {

const FrameFileHeader *headerOf(const void *mapping)
{
    return static_cast<const FrameFileHeader *>(mapping);
}

// The text of a fixed field, which must end within the field.
bool fieldText(const char *field, std::size_t length, std::string *text)
{
    // The search stops at the field's length, so a missing NUL cannot lead the read into the next
    // field.
    const void *end = std::memchr(field, '\0', length);
    if (!end)
        return false;
    text->assign(field, static_cast<const char *>(end));
    return true;
}

} // namespace

std::size_t fileSizeFor(std::uint64_t slotCapacity)
{
    // This cap keeps the sum below far from 64-bit overflow. A capacity of 1000 gives 4096 + 3 *
    // 1000 = 7096.
    const std::uint64_t limit = (std::uint64_t(1) << 40);
    if (slotCapacity > limit)
        return 0;
    return std::size_t(kDataOffset + slotCapacity * kSlotCount);
}

bool readHeader(const void *mapping, std::size_t mappedSize, HeaderInfo *info, std::string *why)
{
    if (!mapping || mappedSize < sizeof(FrameFileHeader)) {
        *why = "file shorter than its header";
        return false;
    }
    const FrameFileHeader *header = headerOf(mapping);
    if (std::memcmp(header->magic, kMagic, sizeof kMagic) != 0) {
        *why = "bad magic";
        return false;
    }
    if (header->version != kVersion) {
        *why = "unknown version " + std::to_string(header->version);
        return false;
    }
    // Filled locally, so *info stays untouched when a check fails.
    HeaderInfo read;
    if (!fieldText(header->uuid, kUuidLength, &read.uuid) || read.uuid.empty()
        || !fieldText(header->name, kTextLength, &read.name)
        || !fieldText(header->appName, kTextLength, &read.appName)) {
        *why = "unterminated text field";
        return false;
    }
    // Loaded once, so the value checked is the value returned even if the capacity grows
    // meanwhile. A mapping made before such growth can then be too small and is refused.
    read.slotCapacity = header->slotCapacity.load(std::memory_order_acquire);
    const std::size_t needed = fileSizeFor(read.slotCapacity);
    if (needed == 0 || needed > mappedSize) {
        *why = "slots of " + std::to_string(read.slotCapacity) + " bytes do not fit in "
            + std::to_string(mappedSize) + " bytes";
        return false;
    }
    if (info)
        *info = std::move(read);
    return true;
}

bool viewSlot(const void *mapping, std::size_t mappedSize, int slot, SlotView *view, std::string *why)
{
    // An empty *why on a false return marks an empty slot, so old text must go.
    why->clear();
    HeaderInfo info;
    if (!readHeader(mapping, mappedSize, &info, why))
        return false;
    if (slot < 0 || slot >= kSlotCount) {
        *why = "slot " + std::to_string(slot) + " out of range";
        return false;
    }
    const SlotHeader &header = headerOf(mapping)->frameSlots[slot];
    SlotView read;
    // Taken before the size fields and the pixels: a write that starts later then shows up as a
    // different sequenceBefore.
    read.sequence = header.sequenceAfter.load(std::memory_order_acquire);
    read.width = header.width;
    read.height = header.height;
    read.stride = header.stride;
    read.format = header.format;
    if (read.width == 0 || read.height == 0)
        return false; // nothing written yet: not damage
    if (read.format != kFormatBgra) {
        *why = "pixel format " + std::to_string(read.format);
        return false;
    }
    if (read.width > kMaxDimension || read.height > kMaxDimension) {
        *why = "frame " + std::to_string(read.width) + "x" + std::to_string(read.height) + " too large";
        return false;
    }
    // Widened to 64 bits so the products cannot wrap. A 1920x1080 frame needs a stride of at least
    // 7680 and, at that stride, 8294400 bytes of capacity.
    const std::uint64_t rowBytes = std::uint64_t(read.width) * 4;
    if (read.stride < rowBytes || read.stride % 4 != 0
        || std::uint64_t(read.stride) * read.height > info.slotCapacity) {
        *why = "rows of " + std::to_string(read.stride) + " bytes do not fit the slot";
        return false;
    }
    const std::uint64_t offset = kDataOffset + info.slotCapacity * std::uint64_t(slot);
    if (offset + std::uint64_t(read.stride) * read.height > mappedSize) {
        *why = "slot pixels past the mapping";
        return false;
    }
    read.pixels = static_cast<const unsigned char *>(mapping) + offset;
    *view = read;
    return true;
}

bool slotUnchanged(const void *mapping, int slot, const SlotView &view)
{
    // The fence keeps the caller's pixel reads ahead of this load; acquire on the load itself
    // would order only later reads.
    std::atomic_thread_fence(std::memory_order_acquire);
    return headerOf(mapping)->frameSlots[slot].sequenceBefore.load(std::memory_order_relaxed) == view.sequence;
}

int openFrameFile(const char *path, int flags, struct stat *info, std::string *why)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a peer.
    const int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    // Checks the open descriptor, not the path, which could be replaced in between.
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || info->st_uid != ::getuid()) {
        ::close(fd);
        *why = "not a regular file of this user";
        return -1;
    }
    return fd;
}

std::int64_t monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345.
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace syphon
