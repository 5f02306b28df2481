// Arbitrary bytes as a composition file: the property-list reader (binary and
// XML), the published inputs with their descriptions and values, and a
// renderer setting and reading every input back.
#include "platform/quartzcomposer/qccomposition.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

void writeFile(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string composition(const std::string &ports, const std::string &descriptions, const std::string &values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>rootPatch</key><dict>"
           "<key>state</key><dict><key>publishedInputPorts</key><array>"
        + ports + "</array></dict></dict><key>portAttributes</key><dict>" + descriptions
        + "</dict><key>inputParameters</key><dict>" + values + "</dict></dict></plist>";
}

void appendBigEndian(std::string *out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out->push_back(char((value >> (8 * i)) & 0xFF));
}

// A binary list of the given objects, each already encoded with four-byte
// references; object 0 is the top.
std::string binaryList(const std::vector<std::string> &objects)
{
    std::string list("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const std::string &object : objects) {
        offsets.push_back(list.size());
        list += object;
    }
    const std::uint64_t table = list.size();
    for (std::uint64_t offset : offsets)
        appendBigEndian(&list, offset, 4);
    list.append(6, '\0');
    list.push_back(char(4));
    list.push_back(char(4));
    appendBigEndian(&list, offsets.size(), 8);
    appendBigEndian(&list, 0, 8);
    appendBigEndian(&list, table, 8);
    return list;
}

// An array (0xA) or dictionary (0xD) marker with its count, then references.
std::string container(int kind, const std::vector<std::uint64_t> &references)
{
    std::string object;
    const std::uint64_t count = kind == 0xD ? references.size() / 2 : references.size();
    if (count < 15) {
        object.push_back(char((kind << 4) | int(count)));
    } else {
        object.push_back(char((kind << 4) | 0xF));
        object.push_back(char(0x12));
        appendBigEndian(&object, count, 4);
    }
    for (std::uint64_t reference : references)
        appendBigEndian(&object, reference, 4);
    return object;
}

std::string repeated(const std::string &text, int count)
{
    std::string out;
    out.reserve(text.size() * std::size_t(count));
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Large seeds, for the pass of large inputs: nesting far past any real
// composition (XML and binary), a binary list naming one object twice at
// every level (it doubles as it is copied out), and damaged records repeated
// tens of thousands of times. (The list reader grows its arrays an item at a
// time, which the sanitizer's reallocation copies whole: many more items make
// a unit slower than the time limit under the sanitizer alone.)
std::vector<std::string> largeSeeds()
{
    std::vector<std::string> seeds;
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>rootPatch</key>";
    const std::string tail = "</dict></plist>";
    seeds.push_back(head + repeated("<array>", 200000) + repeated("</array>", 200000) + tail);
    seeds.push_back(head + repeated("<dict><key>state</key>", 100000) + "<true/>" + repeated("</dict>", 100000) + tail);
    // Unclosed: the parser meets the end of the file 200000 levels down.
    seeds.push_back(head + repeated("<array><dict><key>a</key>", 100000));

    // Binary: root dictionary, its key, then a chain of arrays.
    const int levels = 100000;
    std::vector<std::string> chain{container(0xD, {1, 2}), std::string("\x59rootPatch", 10)};
    for (int level = 0; level < levels; ++level)
        chain.push_back(level + 1 < levels ? container(0xA, {std::uint64_t(3 + level)}) : container(0xA, {}));
    seeds.push_back(binaryList(chain));
    // Binary: every level names the next one twice; 64 levels copy out to
    // 2^64 nodes.
    std::vector<std::string> doubling{container(0xD, {1, 2}), std::string("\x59rootPatch", 10)};
    for (int level = 0; level < 64; ++level) {
        const std::uint64_t next = std::uint64_t(3 + level);
        doubling.push_back(level + 1 < 64 ? container(0xA, {next, next}) : container(0xA, {}));
    }
    seeds.push_back(binaryList(doubling));

    // Published ports whose key is no string, and ports with a menu of
    // numbers, each repeated tens of thousands of times.
    seeds.push_back(composition(repeated("<dict><key>key</key><integer>1</integer></dict>", 25000), "", ""));
    seeds.push_back(composition("<dict><key>key</key><string>Mode</string></dict>",
        "<key>Mode</key><dict><key>type</key><string>QCPortTypeIndex</string><key>menuItems</key><array>"
            + repeated("<integer>3</integer>", 50000) + "</array></dict>",
        ""));
    std::string ports;
    std::string descriptions;
    for (int i = 0; i < 15000; ++i) {
        const std::string key = "P" + std::to_string(i);
        ports += "<dict><key>key</key><string>" + key + "</string></dict>";
        descriptions += "<key>" + key + "</key><dict><key>type</key><string>QCPortTypeNumber</string></dict>";
    }
    seeds.push_back(composition(ports, descriptions, ""));
    return seeds;
}

void writeSeeds(const std::string &folder)
{
    const std::string seeds[] = {
        composition("<dict><key>key</key><string>Scale</string></dict><dict><key>key</key><string>Mode</string></dict>"
                    "<dict><key>key</key><string>Tint</string></dict>",
            "<key>Scale</key><dict><key>type</key><string>QCPortTypeNumber</string><key>minimumValue</key>"
            "<real>-1</real><key>maximumValue</key><real>inf</real></dict><key>Mode</key><dict><key>type</key>"
            "<string>QCPortTypeIndex</string><key>menuItems</key><array><string>A</string><integer>3</integer>"
            "</array></dict><key>Tint</key><dict><key>type</key><string>QCPortTypeColor</string><key>name</key>"
            "<string>Tint</string></dict>",
            "<key>Scale</key><real>nan</real><key>Mode</key><integer>-9223372036854775808</integer><key>Tint</key>"
            "<dict><key>red</key><real>1e40</real></dict>"),
        composition("<dict><key>key</key><string>A</string></dict><dict><key>key</key><string>A</string></dict>"
                    "<string>stray</string><dict><key>key</key><integer>1</integer></dict>",
            "<key>A</key><string>not a dictionary</string>", "<key>A</key><data>AAEC</data>"),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/><date>2020-01-01T00:00:00Z</date></array></plist>",
        std::string("bplist00\xd1\x01\x02QaQb\x08\x0b\x0d\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00"
                    "\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0f",
            48),
    };
    int i = 0;
    for (const std::string &s : seeds)
        writeFile(folder + "/seed" + std::to_string(i++), s);
    i = 0;
    for (const std::string &s : largeSeeds())
        writeFile(folder + "/large" + std::to_string(i++), s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string error;
    auto read = QCComposition::compositionWithData(reinterpret_cast<const char *>(data), size, &error);
    if (!read) {
        if (error.empty())
            std::abort();
        return 0;
    }
    QCRenderer renderer(read);
    std::set<std::string> seen;
    for (const std::string &key : renderer.inputKeys()) {
        // Inputs are unique, named and described.
        if (key.empty() || !seen.insert(key).second || !renderer.attributes().count(key))
            std::abort();
        const QCPortDescription &description = renderer.attributes().at(key);
        if (description.hasMenuItems && description.menuItems.size() > size)
            std::abort();
        const QCValue value = renderer.valueForInputKey(key);
        (void)value.boolValue();
        (void)value.doubleValue();
        (void)value.stringValue();
        if (!renderer.setValueForInputKey(value, key))
            std::abort();
    }
    if (renderer.setValueForInputKey(QCValue::number(1.0), std::string("\0", 1)) && !seen.count(std::string("\0", 1)))
        std::abort();
    renderer.renderAtTime(0.0, 1, 1);
    return 0;
}
