/*
 * Turns a device kind number into its keyword or display name by indexing two parallel tables,
 * whose entries must both stay in the order of the enum's numbers.
 */
#include "control/devices/controldevicekind.h"

namespace {

constexpr int KindCount = 13;

const char *const Keywords[KindCount] = {"key", "midiin", "dmxin", "osc", "hid", "audioin", "LED", "gpioin",
    "custom", "other", "midiout", "dmxout", "gpioout"};

const char *const DisplayNames[KindCount] = {"Keyboard", "Midi In", "Dmx In", "OSC", "PS3/4", "Audio Input",
    "Serial", "GPIO IN", "Custom", "Other", "Midi Out", "Dmx Out", "GPIO Out"};

} // namespace

std::string controlDeviceKindKeyword(int kind)
{
    // Kind 13 (no device) fails the upper bound and gives an empty string.
    return kind >= 0 && kind < KindCount ? Keywords[kind] : std::string();
}

std::string controlDeviceKindDisplayName(int kind)
{
    return kind >= 0 && kind < KindCount ? DisplayNames[kind] : std::string();
}

std::vector<std::string> controlDeviceKindKeywords()
{
    return std::vector<std::string>(Keywords, Keywords + KindCount);
}
