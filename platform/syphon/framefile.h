#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

struct stat;

// The layout of a frame file: one file per published server, mapped by the
// server and by every client. Lives in shared memory between processes, so
// every field has a fixed size and the counters other processes poll are
// lock-free atomics (address-free, so they work in a mapping).
//
// A slot is written under a sequence pair: the writer stores the new number
// in sequenceBefore, writes the frame, then stores it in sequenceAfter. A
// reader takes sequenceAfter, copies, then reads sequenceBefore: when the two
// differ the writer came by during the copy and the copy is dropped. No
// process ever waits on another, so a dead peer blocks nobody.
namespace syphon {

constexpr char kMagic[4] = {'K', 'V', 'F', 'R'};
constexpr std::uint32_t kVersion = 1;
constexpr int kSlotCount = 3;
constexpr int kMaxClients = 16;
constexpr std::size_t kTextLength = 256;
constexpr std::size_t kUuidLength = 64;
// The largest frame side a reader accepts.
constexpr std::uint32_t kMaxDimension = 16384;
// KorBitmap's code of 32-bit BGRA, the only format written.
constexpr std::uint32_t kFormatBgra = 10;
// The pixels start on their own page.
constexpr std::size_t kDataOffset = 4096;

struct SlotHeader {
    std::atomic<std::uint64_t> sequenceBefore;
    std::uint32_t width;
    std::uint32_t height;
    // Bytes per row.
    std::uint32_t stride;
    std::uint32_t format;
    std::atomic<std::uint64_t> sequenceAfter;
};

struct ClientEntry {
    // 0 for a free entry.
    std::atomic<std::int32_t> pid;
    std::uint32_t reserved;
    // CLOCK_MONOTONIC milliseconds of the client's last poll (one clock for
    // every process of the machine).
    std::atomic<std::int64_t> lastSeenMs;
};

struct FrameFileHeader {
    char magic[4];
    std::uint32_t version;
    // UTF-8, NUL-terminated within the field.
    char uuid[kUuidLength];
    char name[kTextLength];
    char appName[kTextLength];
    // Bytes of pixels each slot may hold; grows with the frame size.
    std::atomic<std::uint64_t> slotCapacity;
    // Frames published so far; a client polls it.
    std::atomic<std::uint64_t> frameCounter;
    std::atomic<std::uint32_t> newestSlot;
    std::uint32_t reserved;
    ClientEntry clients[kMaxClients];
    SlotHeader frameSlots[kSlotCount];
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "frame counters must be lock-free");
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "client times must be lock-free");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the newest slot must be lock-free");
static_assert(std::is_standard_layout<FrameFileHeader>::value, "the header is shared between processes");
static_assert(sizeof(SlotHeader) == 32, "slot header layout");
static_assert(sizeof(ClientEntry) == 16, "client entry layout");
static_assert(sizeof(FrameFileHeader) == 4 + 4 + 64 + 256 + 256 + 8 + 8 + 4 + 4 + 16 * 16 + 3 * 32,
    "frame file header layout");
static_assert(offsetof(FrameFileHeader, slotCapacity) % 8 == 0, "aligned counters");
static_assert(sizeof(FrameFileHeader) <= kDataOffset, "the header fits before the pixels");

// What a header says, once checked.
struct HeaderInfo {
    std::string uuid;
    std::string name;
    std::string appName;
    std::uint64_t slotCapacity = 0;
};

// One slot's frame, checked against the mapping it lies in.
struct SlotView {
    const unsigned char *pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint32_t format = 0;
    // sequenceAfter when the view was taken.
    std::uint64_t sequence = 0;
};

// The file size that holds the header and three slots of capacity bytes;
// 0 when it would overflow.
std::size_t fileSizeFor(std::uint64_t slotCapacity);

// Checks magic, version, text fields and that the slots of the announced
// capacity fit in mappedSize bytes. False with the reason in *why.
bool readHeader(const void *mapping, std::size_t mappedSize, HeaderInfo *info, std::string *why);

// The frame of a slot (0..2): every size and offset is checked against the
// mapping and kMaxDimension. False for an empty slot, or with a reason in
// *why for a damaged one.
bool viewSlot(const void *mapping, std::size_t mappedSize, int slot, SlotView *view, std::string *why);

// True when no writer touched the slot since view was taken.
bool slotUnchanged(const void *mapping, int slot, const SlotView &view);

// Opens a frame file with the checks every reader makes, whether it lists the
// servers or maps one: no symbolic link, no blocking open, and a regular file
// of this user. flags adds the access mode (O_RDONLY, O_RDWR); the file is
// closed on exec. The descriptor with *info filled in, or -1 with the reason
// in *why.
int openFrameFile(const char *path, int flags, struct stat *info, std::string *why);

// Milliseconds of CLOCK_MONOTONIC.
std::int64_t monotonicMs();

} // namespace syphon
