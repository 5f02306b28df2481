#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <map>
#include <string>
#include <vector>

class Channel;
class ControlDevice;

// The device a mapped channel belongs to.
struct DeviceInfos {
    DeviceInfos() = default;
    // From a live device: its kind, URL, name and display name.
    explicit DeviceInfos(const ControlDevice &device);

    // The device kind: 0 key, 1 midiin, 2 dmxin, 3 osc, 4 hid, 5 audioin,
    // 6 LED, 7 gpioin, 8 custom, 9 other, 10 midiout, 11 dmxout, 12 gpioout;
    // 13 means no device.
    int kind = 13;
    std::string url;
    std::string name;
    std::string path;

    bool operator==(const DeviceInfos &other) const;
    bool operator!=(const DeviceInfos &other) const { return !(*this == other); }
};

// The channel a mapping listens to.
struct ChannelInfos {
    ChannelInfos() = default;
    // From a live channel: its URL, its path (into name), its human-readable
    // name (into path) and its device.
    explicit ChannelInfos(const Channel &channel);

    // The channel's URL, to which the mapping connects.
    std::string url;
    // The channel's path within its device ("1/cc7", "A").
    std::string name;
    // The channel's human-readable name.
    std::string path;
    DeviceInfos device;

    bool operator==(const ChannelInfos &other) const;
    bool operator!=(const ChannelInfos &other) const { return !(*this == other); }
};

// How a mapping smooths its values: 0 "Average", 1 "Weighted Average",
// 2 "Attack Release".
struct FilterSettings {
    FilterSettings();

    // Nothing when the type is already chosen; else the type's parameters
    // with their default values.
    void setFilterType(int type);

    bool active = false;
    int filterType = 3;
    std::vector<double> parameters;
    // Display names; not stored and not compared.
    std::vector<std::string> parameterNames;

    bool operator==(const FilterSettings &other) const;
    bool operator!=(const FilterSettings &other) const { return !(*this == other); }
};

// Everything that describes one control mapping: its channel, how the value
// is transformed and how it is smoothed.
struct MappingSettings {
    ChannelInfos channelInfos;
    double sourceMin = 0.0;
    double sourceMax = 1.0;
    bool toggle = false;
    double targetMin = 0.0;
    double targetMax = 1.0;
    bool circular = false;
    double sensitivity = 1.0;
    FilterSettings filterSettings;

    bool operator==(const MappingSettings &other) const;
    bool operator!=(const MappingSettings &other) const { return !(*this == other); }
};

// Stored forms of the records, as the project and the clipboard hold them.
QVariantMap mappingSettingsToVariant(const MappingSettings &settings);
MappingSettings mappingSettingsFromVariant(const QVariantMap &map);
// The same for the mapping of a node path, which names the mapping in the log
// line of a number that is not finite (read as 0). A "channel" key (older
// projects: the channel URL alone) wins over "channelInfos".
MappingSettings mappingSettingsFromVariant(const QVariantMap &map, const QString &nodePath);
QVariantMap channelInfosToVariant(const ChannelInfos &infos);
ChannelInfos channelInfosFromVariant(const QVariantMap &map);
QVariantMap deviceInfosToVariant(const DeviceInfos &infos);
DeviceInfos deviceInfosFromVariant(const QVariantMap &map);
QVariantMap filterSettingsToVariant(const FilterSettings &settings);
FilterSettings filterSettingsFromVariant(const QVariantMap &map);
FilterSettings filterSettingsFromVariant(const QVariantMap &map, const QString &nodePath);

// The clipboard form: node path and settings map alternating, in key order.
QVariantList copyMappings(const std::map<std::string, MappingSettings> &mappings);
std::map<std::string, MappingSettings> pasteMappings(const QVariantList &list);
