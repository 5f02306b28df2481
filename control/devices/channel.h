#pragma once

#include "core/cfvalue.h"
#include "core/controlevents.h"

#include <cstddef>
#include <string>

class ControlDevice;

// One addressable value of a control device: a key, a MIDI controller, an OSC
// address, a game-pad axis. Device input code sets values as often as data
// arrives; the channel announces a change once per device trigger, carrying
// the last value, unless an observer needs every sample (immediateCount > 0).
// Relative movements are summed between triggers and announced as one delta.
//
// Owned by its device. No lock: one thread at a time (the main-thread tick).
class Channel;

// How many channels ahead a pass over thousands of them starts fetching.
constexpr std::size_t PrefetchDistance = 8;
// Starts fetching what storing a value into the channel and announcing it
// read, so that a pass over many channels overlaps their cache misses.
void prefetchChannel(const Channel *channel);

class Channel : public CFControlEventProducer<Channel>
{
public:
    // The device's URL and name must be set already; the device adds the
    // channel to its list itself.
    Channel(const std::string &path, ControlDevice *device, const CFValue &initialValue);
    ~Channel() override;

    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    // Whether the channel delivers relative deltas (endless encoders).
    virtual bool isRelative() const;

    // Dispatches by the channel's own type, reading only the matching member
    // of value; a channel of any other type ignores it.
    virtual void setValue(const CFValue &value, bool forced = false);
    // Unless forced, a value equal to the stored one is ignored; a stored
    // change is emitted at once while immediateCount > 0, else marked changed.
    // None of them clamps or changes the range.
    virtual void setDouble(double value, bool forced = false);
    virtual void setInt(int value, bool forced = false);
    virtual void setBool(bool value, bool forced = false);
    virtual void setString(const std::string &value, bool forced = false);
    virtual void setColor(double red, double green, double blue, double alpha, bool forced = false);
    virtual void setMap(const ContainerAttribute<std::string, NA_CONTAINER> &map, bool forced = false);

    // A relative movement decoded by device input code: summed until the next
    // trigger, or emitted at once while immediateCount > 0.
    void addRelativeInput(double delta);
    // The device trigger's step: the pending value event, then the summed delta.
    void announce();

    const std::string &name() const { return m_name; }
    void setName(const std::string &name) { m_name = name; }
    // A family that keeps the value elsewhere brings it in first.
    const CFValue &value() const
    {
        if (m_valueKeptElsewhere)
            refreshValue();
        return m_value;
    }
    ControlDevice *device() const { return m_device; }
    const std::string &path() const { return m_path; }
    const std::string &url() const { return m_url; }
    bool isLearnable() const { return m_learnable; }
    void setLearnable(bool learnable) { m_learnable = learnable; }
    bool isChanged() const { return m_changed; }
    // Place in the device's channels(); -1 before the device added it.
    long position() const { return m_position; }
    void setChanged(bool changed);
    double relativeTotal() const { return m_relativeTotal; }
    void setRelativeTotal(double total);
    int immediateCount() const { return m_immediateCount; }
    void setImmediateCount(int count) { m_immediateCount = count; }
    bool inputEcho() const { return m_inputEcho; }
    void setInputEcho(bool echo) { m_inputEcho = echo; }

protected:
    // For families that adopt another value type (OSC).
    CFValue &storedValue() { return m_value; }
    // For a family whose stored value may be behind the one it keeps
    // elsewhere (the LED value table, written without touching the channel
    // while nobody listens): value() and announce() call refreshValue first,
    // which brings that value into the stored one.
    void setValueKeptElsewhere(bool elsewhere) { m_valueKeptElsewhere = elsewhere; }
    virtual void refreshValue() const {}
    // The stored value, for refreshValue.
    CFValue &valueToRefresh() const { return m_value; }
    // What a typed setter does once it has stored a changed value.
    void stored();

private:
    friend class ControlDevice;
    friend void prefetchChannel(const Channel *channel);

    // Puts the channel on its device's list for the next trigger, once.
    void queueAnnouncement();

    // What storing a value and announcing it read and write, together and
    // just before the value's numbers: a device changing thousands of
    // channels per frame then touches one or two cache lines per channel
    // instead of one for each of these.
    double m_relativeTotal = 0.0;
    ControlDevice *m_device = nullptr;
    // Place in the device's list (set when the device adds it, -1 before),
    // and whether the device's next trigger already has it to announce.
    long m_position = -1;
    int m_immediateCount = 0;
    bool m_changed = false;
    bool m_queued = false;
    bool m_learnable = true;
    bool m_inputEcho = false;
    bool m_valueKeptElsewhere = false;
    // Written by refreshValue behind a const value().
    mutable CFValue m_value;
    std::string m_name;
    std::string m_path;
    std::string m_url;
};

inline void prefetchChannel(const Channel *channel)
{
    // The observer lists and virtual table (the start), the flags and the
    // relative total, and the value's numbers.
    const char *start = reinterpret_cast<const char *>(channel);
    __builtin_prefetch(start);
    __builtin_prefetch(reinterpret_cast<const char *>(&channel->m_relativeTotal));
    __builtin_prefetch(reinterpret_cast<const char *>(&channel->m_changed));
    __builtin_prefetch(reinterpret_cast<const char *>(&channel->m_value.intValue));
}
