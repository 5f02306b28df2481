#pragma once

#include "core/attributecontainer.h"
#include "core/controlevents.h"
#include "core/namedobject.h"
#include "core/observers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CFValue;
class Channel;

// A source or destination of control values (the keyboard, a MIDI port, an
// OSC endpoint, a game pad...), addressed by URL and owning its channels.
// Runs through open, start, stop, close; the hardware steps are the do*
// operations each family implements. While open it is listed in the
// ControlDeviceRegistry, whose tick triggers it while it is started.
//
// Observers: state (open, start, stop, close, online status, pairing), the
// channel container (a channel was added), and URL events (a channel has just
// received input; learn mode listens). Main thread only, except where a family
// says otherwise.
class ControlDevice : public CFUrlEventProducer<ControlDevice>,
                      public CFObservableObject<ControlDevice>,
                      public CFObservableContainer<ControlDevice, Channel>,
                      public CFNamedObject,
                      public AttributeContainer,
                      public IdentifiedObject
{
public:
    // Throws std::runtime_error for a kind outside 0..12 (it has no keyword).
    ControlDevice(const std::string &url, const std::string &deviceName, int kind);
    // Leaves the registry and its pairings if the family did not close it,
    // then detaches the observers of every channel and deletes the channels.
    ~ControlDevice() override;

    ControlDevice(const ControlDevice &) = delete;
    ControlDevice &operator=(const ControlDevice &) = delete;

    // "Device " followed by the device name.
    std::string name() const override;

    // "Midi In:all"; the device name alone for kind 9.
    virtual std::string displayName() const;
    // The channel of the same path on the paired output device, created when
    // missing; null without a paired device.
    virtual Channel *feedbackChannel(const Channel &channel);
    virtual bool isAvailable() const;
    // 0 input, 1 output, 2 both.
    virtual int direction() const = 0;
    virtual std::string description() const;
    // "Offline", "Active" (started) or "Online".
    virtual std::string statusText() const;
    // Whether input can reach the device now: started and online. When no
    // device of a kind can, learn mode says so, with statusText as the why.
    virtual bool receivesInput() const;
    virtual bool canCreateCustomChannel() const;
    // Throws std::logic_error on a device without custom channels.
    virtual Channel *createCustomChannel(const std::string &path, const CFValue &initialValue);
    // A new channel for a path of the family's grammar, or null; not added.
    virtual Channel *createChannel(const std::string &path) = 0;
    virtual bool doOpen() = 0;
    virtual void doClose() = 0;
    virtual bool doStart() = 0;
    virtual void doStop() = 0;
    // Turns what the device's threads queued into channel values and URL events.
    virtual void processPendingInput() = 0;
    // Called at every rescan: reopen or re-check the hardware.
    virtual void refreshConnection() = 0;
    // Notifies only on a change.
    virtual void setOnlineStatus(int status);

    // Life cycle. open and start are idempotent and report failure only by
    // their result; close stops a started device first.
    bool open();
    void close();
    bool start();
    void stop();
    // The device's input, then every changed channel in creation order. Only
    // the channels that changed since the last trigger are visited, so an
    // idle device with thousands of channels costs nothing.
    void trigger();
    // Called by a channel when it has something to announce at the next
    // trigger (once until then).
    void queueAnnouncement(const Channel &channel);
    // How many channels the last trigger announced (visited); for tests and
    // measurements.
    std::size_t lastTriggerVisits() const { return m_lastTriggerVisits; }

    // The first channel of the path; with create, a missing one is made by
    // createChannel and added. Null when there is none.
    Channel *getChannel(const std::string &path, bool create);
    void addChannel(Channel *channel);

    void setFeedbackDevice(ControlDevice *device);
    void setInputDevice(ControlDevice *device);
    Channel *inputChannel(const Channel &channel);
    // feedbackChannel for an input device, inputChannel for an output device.
    Channel *pairedChannel(const Channel &channel);

    // The two notifications by name: both bases call theirs notify().
    void notifyState() { CFObservableObject<ControlDevice>::notify(); }
    void notifyUrl(const std::string &url) { CFUrlEventProducer<ControlDevice>::notify(url); }

    int kind() const { return m_kind; }
    const std::string &deviceName() const { return m_deviceName; }
    const std::string &url() const { return m_url; }
    const std::vector<Channel *> &channels() const { return m_channels; }
    bool autoCreateChannels() const { return m_autoCreateChannels; }
    void setAutoCreateChannels(bool create) { m_autoCreateChannels = create; }
    bool isOpened() const { return m_opened; }
    bool isStarted() const { return m_started; }
    int onlineStatus() const { return m_onlineStatus; }
    ControlDevice *feedbackDevice() const { return m_feedbackDevice; }
    ControlDevice *inputDevice() const { return m_inputDevice; }

protected:
    // For families that name a device only once it is registered (game pads
    // get a free "DualShock3-1" then). Channels made before keep their URLs.
    void rename(const std::string &deviceName, const std::string &url);
    // Takes the channels off the list (one pass over it, keeping the order
    // and the pending announcements of the others), after telling the
    // channel-container observers of each. Ownership goes to the caller,
    // who must make sure nothing else still holds them.
    void removeChannels(const std::vector<Channel *> &channels);

private:
    int m_kind = 0;
    std::string m_deviceName;
    std::string m_url;
    std::vector<Channel *> m_channels;
    // The first channel of each path, so that input finds its channel without
    // walking the list.
    std::unordered_map<std::string, Channel *> m_channelByPath;
    // The next queued position at or after from, or npos.
    std::size_t nextQueued(std::size_t from) const;

    // Positions in m_channels of the channels to announce at the next
    // trigger: one bit each, so that queueing costs a store and a pass finds
    // the next one a word at a time (LED controllers queue thousands of
    // channels per frame).
    std::vector<std::uint64_t> m_queuedBits;
    std::size_t m_queuedCount = 0;
    std::size_t m_lastTriggerVisits = 0;
    bool m_autoCreateChannels = false;
    bool m_opened = false;
    bool m_started = false;
    int m_onlineStatus = 0;
    ControlDevice *m_feedbackDevice = nullptr;
    ControlDevice *m_inputDevice = nullptr;
};
