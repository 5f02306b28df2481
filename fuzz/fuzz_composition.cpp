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
