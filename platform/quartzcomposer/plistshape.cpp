#include "platform/quartzcomposer/plistshape.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void say(std::string *why, const std::string &text)
{
    if (why)
        *why = text;
}

std::string tooDeep(const PlistLimits &limits)
{
    return "the property list nests deeper than " + std::to_string(limits.maximumDepth) + " levels";
}

std::string tooLarge(const PlistLimits &limits)
{
    return "the property list would grow past " + std::to_string(limits.maximumNodes) + " nodes";
}

// --- XML ---------------------------------------------------------------------------

// Where `what` next occurs at or after `from`, or `size`.
std::size_t find(const char *data, std::size_t size, std::size_t from, const char *what)
{
    const std::size_t length = std::strlen(what);
    if (from >= size || size - from < length)
        return size;
    const char *end = data + size;
    const char *hit = std::search(data + from, end, what, what + length);
    return hit == end ? size : std::size_t(hit - data);
}

bool startsWith(const char *data, std::size_t size, std::size_t at, const char *what)
{
    const std::size_t length = std::strlen(what);
    return at <= size && size - at >= length && std::memcmp(data + at, what, length) == 0;
}

// Every element opened and not yet closed is one level; comments, character
// data, declarations and processing instructions are skipped whole. A list
// whose tags do not match is the parser's to refuse: only the counts matter
// here, and an unterminated construct ends the scan (nothing after it is
// parsed either).
bool xmlWithinLimits(const char *data, std::size_t size, const PlistLimits &limits, std::string *why)
{
    std::size_t depth = 0;
    std::size_t nodes = 0;
    std::size_t at = 0;
    while (at < size) {
        const char *open = static_cast<const char *>(std::memchr(data + at, '<', size - at));
        if (!open)
            break;
        at = std::size_t(open - data);
        if (startsWith(data, size, at, "<!--")) {
            at = find(data, size, at + 4, "-->") + 3;
            continue;
        }
        if (startsWith(data, size, at, "<![CDATA[")) {
            at = find(data, size, at + 9, "]]>") + 3;
            continue;
        }
        if (startsWith(data, size, at, "<?")) {
            at = find(data, size, at + 2, "?>") + 2;
            continue;
        }
        if (startsWith(data, size, at, "<!")) {
            at = find(data, size, at + 2, ">") + 1;
            continue;
        }
        if (startsWith(data, size, at, "</")) {
            if (depth > 0)
                --depth;
            at = find(data, size, at + 2, ">") + 1;
            continue;
        }
        // An opening tag, to its '>' outside quoted attribute values.
        std::size_t end = at + 1;
        char quote = 0;
        for (; end < size; ++end) {
            const char c = data[end];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= size)
            break;
        const bool empty = data[end - 1] == '/';
        if (depth + 1 > limits.maximumDepth) {
            say(why, tooDeep(limits));
            return false;
        }
        if (++nodes > limits.maximumNodes) {
            say(why, tooLarge(limits));
            return false;
        }
        if (!empty)
            ++depth;
        at = end + 1;
    }
    return true;
}

// --- Binary -------------------------------------------------------------------------

constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;

std::uint64_t bigEndian(const unsigned char *bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

struct BinaryList
{
    const unsigned char *bytes = nullptr;
    std::size_t objectsEnd = 0; // the offset table starts here
    std::size_t offsetSize = 0;
    std::size_t referenceSize = 0;
    std::uint64_t objectCount = 0;
    std::uint64_t offsetTable = 0;

    // Where object `index` starts; false when outside the objects.
    bool offsetOf(std::uint64_t index, std::size_t *offset) const
    {
        const std::uint64_t value = bigEndian(bytes + offsetTable + index * offsetSize, offsetSize);
        if (value < headerSize || value >= objectsEnd)
            return false;
        *offset = std::size_t(value);
        return true;
    }

    // The references of the container at `offset`: where they start and how
    // many there are (keys and values for a dictionary). Leaves have none.
    // False when the container runs past the objects.
    bool references(std::size_t offset, std::size_t *first, std::uint64_t *count) const
    {
        const unsigned char marker = bytes[offset];
        const unsigned kind = marker >> 4;
        *count = 0;
        *first = offset + 1;
        if (kind != 0xA && kind != 0xC && kind != 0xD)
            return true;
        std::uint64_t entries = marker & 0x0F;
        if (entries == 0x0F) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (*first >= objectsEnd || (bytes[*first] >> 4) != 0x1)
                return false;
            const std::size_t width = std::size_t(1) << (bytes[*first] & 0x0F);
            if (width > 8 || objectsEnd - *first - 1 < width)
                return false;
            entries = bigEndian(bytes + *first + 1, width);
            *first += 1 + width;
        }
        const std::uint64_t total = kind == 0xD ? entries * 2 : entries;
        if (kind == 0xD && entries > (std::uint64_t(1) << 62))
            return false;
        if (*first > objectsEnd || total > (objectsEnd - *first) / referenceSize)
            return false;
        *count = total;
        return true;
    }

    std::uint64_t reference(std::size_t first, std::uint64_t i) const
    {
        return bigEndian(bytes + first + i * referenceSize, referenceSize);
    }
};

// A walk from the top object, each object once: its height (levels from it
// down to its deepest leaf) and the nodes it grows into are kept, so that an
// object named again adds its counts without a second walk.
bool binaryWithinLimits(const char *data, std::size_t size, const PlistLimits &limits, std::string *why)
{
    const std::string damaged = "the binary property list is damaged";
    if (size < headerSize + trailerSize) {
        say(why, damaged);
        return false;
    }
    BinaryList list;
    list.bytes = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *trailer = list.bytes + size - trailerSize;
    list.offsetSize = trailer[6];
    list.referenceSize = trailer[7];
    list.objectCount = bigEndian(trailer + 8, 8);
    const std::uint64_t top = bigEndian(trailer + 16, 8);
    list.offsetTable = bigEndian(trailer + 24, 8);
    const std::size_t tableSpace = size - trailerSize;
    if (list.offsetSize < 1 || list.offsetSize > 8 || list.referenceSize < 1 || list.referenceSize > 8
        || list.objectCount == 0 || top >= list.objectCount || list.offsetTable < headerSize
        || list.offsetTable > tableSpace || list.objectCount > (tableSpace - list.offsetTable) / list.offsetSize) {
        say(why, damaged);
        return false;
    }
    // Every object becomes at least one node.
    if (list.objectCount > limits.maximumNodes) {
        say(why, tooLarge(limits));
        return false;
    }
    list.objectsEnd = std::size_t(list.offsetTable);

    enum State : unsigned char { Unseen, Open, Done };
    const std::size_t count = std::size_t(list.objectCount);
    std::vector<unsigned char> state(count, Unseen);
    std::vector<std::uint32_t> height(count, 0);
    std::vector<std::uint64_t> nodes(count, 0);

    struct Frame
    {
        std::uint64_t object;
        std::size_t first;
        std::uint64_t count;
        std::uint64_t next;
    };
    std::vector<Frame> path;

    // Opens an object on the path, or false with *why set.
    auto open = [&](std::uint64_t object) {
        std::size_t offset = 0;
        Frame frame{object, 0, 0, 0};
        if (!list.offsetOf(object, &offset) || !list.references(offset, &frame.first, &frame.count)) {
            say(why, damaged);
            return false;
        }
        if (path.size() + 1 > limits.maximumDepth) {
            say(why, tooDeep(limits));
            return false;
        }
        state[std::size_t(object)] = Open;
        height[std::size_t(object)] = 1;
        nodes[std::size_t(object)] = 1;
        path.push_back(frame);
        return true;
    };

    if (!open(top))
        return false;
    while (!path.empty()) {
        Frame &frame = path.back();
        const std::size_t parent = std::size_t(frame.object);
        if (frame.next == frame.count) {
            state[parent] = Done;
            path.pop_back();
            if (!path.empty()) {
                const std::size_t above = std::size_t(path.back().object);
                height[above] = std::max(height[above], height[parent] + 1);
                nodes[above] += nodes[parent];
                if (nodes[above] > limits.maximumNodes) {
                    say(why, tooLarge(limits));
                    return false;
                }
            }
            continue;
        }
        const std::uint64_t child = list.reference(frame.first, frame.next++);
        if (child >= list.objectCount) {
            say(why, damaged);
            return false;
        }
        switch (state[std::size_t(child)]) {
        case Unseen:
            if (!open(child))
                return false;
            break;
        case Open:
            say(why, "the binary property list contains itself");
            return false;
        case Done:
            // Named again: the parser copies it once more.
            if (path.size() + height[std::size_t(child)] > limits.maximumDepth) {
                say(why, tooDeep(limits));
                return false;
            }
            height[parent] = std::max(height[parent], height[std::size_t(child)] + 1);
            nodes[parent] += nodes[std::size_t(child)];
            if (nodes[parent] > limits.maximumNodes) {
                say(why, tooLarge(limits));
                return false;
            }
            break;
        }
    }
    return true;
}

} // namespace

bool plistWithinLimits(const char *data, std::size_t size, const PlistLimits &limits, std::string *why)
{
    if (!data)
        return size == 0;
    // The parser takes a list for binary by these eight bytes alone.
    if (size >= headerSize && std::memcmp(data, "bplist00", headerSize) == 0)
        return binaryWithinLimits(data, size, limits, why);
    return xmlWithinLimits(data, size, limits, why);
}
