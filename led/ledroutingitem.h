#pragma once

#include "core/observers.h"

#include <QtCore/QVariantMap>

#include <cstdint>
#include <string>

class ArtNetInterface;
class LEDControlDevice;

// One row of the LED routing table: copies channelCount consecutive bytes of
// an Art-Net output universe (subnet, universe, from DMX channel
// inStartChannel counted from 1) onto the channels of an LED device's line
// (from outStartChannel counted from 0). The device is looked up by name at
// every use, so a row may wait for its device to be plugged in. Setters notify
// the observers only on a change. Main thread.
class LedRoutingItem : public CFObservableObject<LedRoutingItem>
{
public:
    // Every number 0 and no device: a row about to be read.
    LedRoutingItem() = default;
    // An empty device name becomes firstLedDeviceName().
    LedRoutingItem(std::int32_t subnet, std::int32_t universe, std::int32_t inStartChannel,
                   const std::string &outDeviceName, std::int32_t outLineNumber, std::int32_t outStartChannel,
                   std::int32_t channelCount);
    ~LedRoutingItem() override;

    // The name of the first LED device of the registry, or "".
    static std::string firstLedDeviceName();

    std::int32_t subnet() const { return m_subnet; }
    std::int32_t universe() const { return m_universe; }
    std::int32_t inStartChannel() const { return m_inStartChannel; }
    const std::string &outDeviceName() const { return m_outDeviceName; }
    std::int32_t outLineNumber() const { return m_outLineNumber; }
    std::int32_t outStartChannel() const { return m_outStartChannel; }
    std::int32_t channelCount() const { return m_channelCount; }

    void setSubnet(std::int32_t subnet);
    void setUniverse(std::int32_t universe);
    void setInStartChannel(std::int32_t channel);
    void setChannelCount(std::int32_t count);
    void setOutDeviceName(const std::string &name);
    void setOutLineNumber(std::int32_t line);
    void setOutStartChannel(std::int32_t channel);

    // The stored form: "subnet", "universe", "channelCount", "outDeviceName",
    // "outLineNumber", "outStartChannel", "inStartChannel".
    QVariantMap toVariantMap() const;
    // Missing or unconvertible values read as 0 or "". Notifies nobody.
    void fromVariantMap(const QVariantMap &map);

    // The LED device of that name, or null.
    LEDControlDevice *outDevice() const;
    // Zeroes the device's channels when it is there and started.
    void resetDeviceChannels() const;
    // Copies the row's range out of the interface's output universe into the
    // device (starting it when online and not started). Source slots outside
    // the universe and target indexes outside the device are skipped.
    void routeUniverse(ArtNetInterface *interface) const;

private:
    void changed();

    std::int32_t m_subnet = 0;
    std::int32_t m_universe = 0;
    std::int32_t m_inStartChannel = 0;
    std::string m_outDeviceName;
    std::int32_t m_outLineNumber = 0;
    std::int32_t m_outStartChannel = 0;
    std::int32_t m_channelCount = 0;
};
