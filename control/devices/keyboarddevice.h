#pragma once

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controlservice.h"
#include "core/installable.h"

#include <string>
#include <vector>

// The channel of one key: true while the key is held, or, for the toggle
// variant (path: key name + "[t]"), flipped by each press.
class KeyboardChannel : public Channel
{
public:
    KeyboardChannel(const std::string &path, ControlDevice *device, const std::string &keyName, bool toggle);
    ~KeyboardChannel() override;

    const std::string &keyName() const { return m_keyName; }
    bool isToggle() const { return m_toggle; }

private:
    std::string m_keyName;
    bool m_toggle = false;
};

// The computer keyboard, "/key/all": one plain and one toggle channel per key
// name. Key names are the key's text, or a fixed name for special keys and for
// digits and operators ("ESC", "SP", "#5"); see keyName.
class KeyboardDevice : public ControlDevice
{
public:
    KeyboardDevice();
    ~KeyboardDevice() override;

    // "Keyboard".
    std::string displayName() const override;
    int direction() const override { return 0; }
    // Never null: any path names a key (a trailing "[t]" the toggle).
    Channel *createChannel(const std::string &path) override;

    Channel *keyChannel(const std::string &keyName, bool toggle, bool create);
    bool isIgnoredKey(const std::string &keyName) const;
    const std::vector<std::string> &ignoredKeys() const { return m_ignoredKeys; }
    void setIgnoredKeys(const std::vector<std::string> &keys) { m_ignoredKeys = keys; }

    // The name of a key for a Qt key code and the text it typed (UTF-8).
    static std::string keyName(int key, const std::string &text);
    // One press or release: the URL event, then the plain and toggle channels.
    void processKey(int key, const std::string &text, bool press);

private:
    std::vector<std::string> m_ignoredKeys;
};

// The installed keyboard service (one per process).
class KeyboardService : public CFInstallable<KeyboardService>, public ControlService
{
public:
    KeyboardService();
    ~KeyboardService() override;
};
