/*
 * Turns key presses and releases into channel values. processKey gets a key's fixed name from
 * keyName, announces the key's URL and then sets up to two channels: a plain one that follows the
 * key and a toggle one, marked by "[t]" in its path, that flips on each press.
 */
#include "control/devices/keyboarddevice.h"

#include "control/devices/controldevicekind.h"

#include <algorithm>

KeyboardChannel::KeyboardChannel(const std::string &path, ControlDevice *device, const std::string &keyName,
    bool toggle)
    : Channel(path, device, CFValue(false)), m_keyName(keyName), m_toggle(toggle)
{
    setName("Key " + keyName + (toggle ? " (toggle)" : ""));
}

KeyboardChannel::~KeyboardChannel() = default;

KeyboardDevice::KeyboardDevice() : ControlDevice("/key/all", "key", ControlDeviceKey) {}

KeyboardDevice::~KeyboardDevice() = default;

std::string KeyboardDevice::displayName() const
{
    return controlDeviceKindDisplayName(ControlDeviceKey);
}

// "q[t]" makes a toggle channel with the key name "q", and "q" a plain one. The channel keeps the
// full path, mark included, so that the two variants stay distinct.
Channel *KeyboardDevice::createChannel(const std::string &path)
{
    static const std::string ToggleMark = "[t]";
    std::string keyName = path;
    bool toggle = false;
    if (path.size() >= 3) {
        const std::size_t mark = path.find(ToggleMark);
        if (mark != std::string::npos) {
            keyName = path.substr(0, mark);
            toggle = true;
        }
    }
    return new KeyboardChannel(path, this, keyName, toggle);
}

Channel *KeyboardDevice::keyChannel(const std::string &keyName, bool toggle, bool create)
{
    return getChannel(toggle ? keyName + "[t]" : keyName, create);
}

// Compares with the names keyName returns, so the list must hold "ESC" or "#5", not the typed
// text.
bool KeyboardDevice::isIgnoredKey(const std::string &keyName) const
{
    return std::find(m_ignoredKeys.begin(), m_ignoredKeys.end(), keyName) != m_ignoredKeys.end();
}

std::string KeyboardDevice::keyName(int key, const std::string &text)
{
    // Qt's special keys count from 2^24; the names are those of the stored
    // mappings, so the table never changes.
    constexpr int Special = 1 << 24;
    if (key >= Special) {
        const int n = key - Special;
        switch (n) {
        case 0: return "ESC";
        case 1: return "TAB";
        case 3: return "BSP";
        case 4: return "RET";
        case 5: return "#RET";
        case 6: return "INS";
        case 7: return "DE";
        case 8: return "PSE";
        case 16: return "HOM";
        case 17: return "END";
        case 18: return "LFT";
        case 19: return "UP";
        case 20: return "RGT";
        case 21: return "DWN";
        case 22: return "PGU";
        case 23: return "PGD";
        case 32: return "SFT";
        case 33: return "CT";
        case 37: return "NML";
        case 38: return "SCL";
        case 85: return "ALT";
        case 97: return "BCK";
        default:
            // Function keys: 48 gives "F1" and 71 gives "F24".
            if (n >= 48 && n <= 71)
                return "F" + std::to_string(n - 47);
            // A special key not in the table usually types no text; processKey drops an empty
            // name.
            return text;
        }
    }
    if (key == 32)
        return "SP";
    // "* + , - . /" and the digits, on the keypad or not.
    if (key >= 42 && key <= 57)
        return "#" + std::string(1, char(key));
    return text;
}

void KeyboardDevice::processKey(int key, const std::string &text, bool press)
{
    const std::string name = keyName(key, text);
    if (name.empty() || isIgnoredKey(name))
        return;
    // Announced even if the key has no channel and none may be created.
    notifyUrl(url() + "/" + name);
    if (Channel *plain = keyChannel(name, false, autoCreateChannels()))
        plain->setBool(press, false);
    // A release leaves the toggle alone; flipping on both would undo each press.
    if (press) {
        if (Channel *toggle = keyChannel(name, true, autoCreateChannels()))
            toggle->setBool(!toggle->value().boolValue, false);
    }
}

KeyboardService::KeyboardService() : ControlService("KEYBOARD", 0) {}

KeyboardService::~KeyboardService() = default;
