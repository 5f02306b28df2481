#pragma once

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controlservice.h"
#include "core/cfvalue.h"
#include "core/controlevents.h"
#include "core/installable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The channel of one OSC address, or of one argument ("/xy/#2") or colour
// component ("/light/#red") of the messages sent to an address. It takes the
// type and range of whatever value arrives for it.
class OscChannel : public Channel
{
public:
    OscChannel(const std::string &path, ControlDevice *device, const CFValue &initialValue);
    ~OscChannel() override;

    // A value of another type replaces the channel's value whole; numbers
    // bring their range along.
    void setValue(const CFValue &value, bool forced = false) override;

    CFValue lastReceivedValue;
    // 1-based argument number, -1 for a channel standing for a whole message.
    int argumentIndex = -1;
    // The address of the message an argument or colour channel belongs to.
    std::string oscAddress;
    bool colorComponent = false;

private:
    friend class OscDevice;
    // Place in the device's list of the channels it counts against its
    // limit, least recently used first.
    OscChannel *m_older = nullptr;
    OscChannel *m_newer = nullptr;
    bool m_counted = false;
};

// An Open Sound Control endpoint: received messages become channel values
// (one channel per address, or per argument), channel values go back out as
// messages to TARGET_IP:OUTPUT_PORT. This half knows nothing of sockets: the
// transport is OscPackDevice. Its channels feed their value events back into
// the device, which is its own feedback device.
class OscDevice : public ControlDevice, public CFControlEventObserver<Channel>
{
public:
    explicit OscDevice(const std::string &name);
    ~OscDevice() override;

    Channel *feedbackChannel(const Channel &channel) override;
    bool isAvailable() const override { return true; }
    int direction() const override { return 2; }
    bool canCreateCustomChannel() const override { return true; }
    Channel *createCustomChannel(const std::string &path, const CFValue &initialValue) override;
    // A real channel 0 in 0..1.
    Channel *createChannel(const std::string &path) override;

    // Store the three network attributes (only when they change), forget the
    // senders and tell the observers.
    virtual void setSettings(int inputPort, const std::string &targetIp, int targetPort);
    // Send-only: INPUT_PORT 0.
    virtual void setTarget(const std::string &targetIp, int targetPort);
    // Puts the stored attributes in force, opens and starts the device; throws
    // std::runtime_error when it cannot.
    void applyAttributes() override;
    void onAttributesChanged(const std::vector<std::string> &keys) override;
    virtual void onChannelValue(const Channel &channel, const CFValue &value) = 0;
    virtual void onChannelRelative(const Channel &channel, double delta) = 0;

    // Throw std::out_of_range when the attribute is missing.
    int inputPort() const;
    int outputPort() const;
    std::string targetIp() const;

    // One received value for a path that may carry "?min=..&max=.." (main
    // thread, inside an input pass): looks the channel up (creating it with
    // autoCreateChannels), sets the value and sends the URL event when the
    // channel was missing or the value differs from the last one received.
    // Throws std::invalid_argument for a "min" or "max" that is not a number.
    void setChannelValue(const std::string &pathWithQuery, const CFValue &value);

    const std::vector<std::uint32_t> &senderAddresses() const { return m_senderAddresses; }

    // Which received addresses the show itself uses (the paths of its
    // control tree, the addresses its mappings name): a new one always gets
    // a channel, outside the limit below, and such a channel is never
    // removed to make room. Called on the main thread while input is read.
    using AddressCheck = std::function<bool(const std::string &path)>;
    void setAddressInUse(AddressCheck check) { m_addressInUse = std::move(check); }

    // The most channels setChannelValue keeps for received addresses that
    // the show does not use (the setting "oscAutoChannelLimit"). A new
    // address that finds them all made has the least recently used that
    // nothing maps or watches make room, a batch (a sixteenth of the limit)
    // at a time with one log line per batch; only while every one of them is
    // mapped or watched is its message dropped. Channels of the show's
    // addresses, and those made otherwise (mappings, learning, custom
    // channels), do not count.
    int autoCreateLimit() const { return m_autoCreateLimit; }
    void setAutoCreateLimit(int limit) { m_autoCreateLimit = limit; }
    std::size_t autoCreatedCount() const { return m_countedChannels; }

protected:
    void noteSender(std::uint32_t address);
    void forgetSenders() { m_senderAddresses.clear(); }
    // Called as each input pass begins: deletes the channels removed to make
    // room, kept until then because whoever took one during the last pass
    // (learn mode, which applies what it learned after the device trigger)
    // may still have read it.
    void beginInputPass();
    // Told of channels about to leave the device to make room, so that the
    // transport lets go of them.
    virtual void forgetChannels(const std::vector<Channel *> &) {}

private:
    // Whether something besides this device observes the channel (a
    // mapping, a dialog, a monitor): it must not be taken away.
    bool isWatched(const OscChannel &channel) const;
    void count(OscChannel *channel);
    void uncount(OscChannel *channel);
    void touch(OscChannel *channel);
    // Removes a batch of the least recently used channels that nothing
    // watches and the show does not use, so that a new one can be counted.
    void makeRoom(std::size_t limit);

    std::vector<std::uint32_t> m_senderAddresses;
    AddressCheck m_addressInUse;
    int m_autoCreateLimit = 0;
    OscChannel *m_oldest = nullptr;
    OscChannel *m_newest = nullptr;
    std::size_t m_countedChannels = 0;
    std::vector<std::unique_ptr<Channel>> m_removedChannels;
    bool m_reportedFull = false;
    bool m_noRoomThisPass = false;
};

// The installed OSC service: makes OSC devices.
class OscService : public CFInstallable<OscService>, public ControlService
{
public:
    OscService(const std::string &identifier, int kind) : ControlService(identifier, kind) {}
    // A new device, neither opened nor configured.
    virtual OscDevice *createDevice(const std::string &name) = 0;
};
