#include "control/mapping/mappingsettings.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"

#include <QtCore/QString>

namespace {

QString toQString(const std::string &text)
{
    // Stored up to the first zero byte, as the text of a C string.
    return QString::fromUtf8(text.c_str());
}

std::string toStdString(const QVariant &value)
{
    return value.toString().toUtf8().toStdString();
}

const char *const kFilterNames[] = {"Average", "Weighted Average", "Attack Release"};

} // namespace

DeviceInfos::DeviceInfos(const ControlDevice &device)
    : kind(device.kind()), url(device.url()), name(device.deviceName()), path(device.displayName())
{
}

ChannelInfos::ChannelInfos(const Channel &channel)
    : url(channel.url()), name(channel.path()), path(channel.name()), device(*channel.device())
{
}

bool DeviceInfos::operator==(const DeviceInfos &other) const
{
    return url == other.url && name == other.name && path == other.path && kind == other.kind;
}

bool ChannelInfos::operator==(const ChannelInfos &other) const
{
    return url == other.url && name == other.name && path == other.path && device == other.device;
}

FilterSettings::FilterSettings()
{
    setFilterType(0);
}

void FilterSettings::setFilterType(int type)
{
    if (type == filterType)
        return;
    filterType = type;
    parameters.clear();
    parameterNames.clear();
    switch (type) {
    case 0:
    case 1:
        parameters = {0.2};
        parameterNames = {"Duration (sec)"};
        break;
    case 2:
        parameters = {0.0, 0.0, 0.6};
        parameterNames = {"Attack", "Decay", "Release"};
        break;
    default:
        break;
    }
}

bool FilterSettings::operator==(const FilterSettings &other) const
{
    return active == other.active && filterType == other.filterType && parameters == other.parameters;
}

bool MappingSettings::operator==(const MappingSettings &other) const
{
    return channelInfos == other.channelInfos && sourceMin == other.sourceMin && sourceMax == other.sourceMax
        && toggle == other.toggle && targetMin == other.targetMin && targetMax == other.targetMax
        && circular == other.circular && sensitivity == other.sensitivity && filterSettings == other.filterSettings;
}

QVariantMap deviceInfosToVariant(const DeviceInfos &infos)
{
    QVariantMap map;
    map.insert(QStringLiteral("ct"), infos.kind);
    map.insert(QStringLiteral("url"), toQString(infos.url));
    map.insert(QStringLiteral("name"), toQString(infos.name));
    map.insert(QStringLiteral("path"), toQString(infos.path));
    return map;
}

DeviceInfos deviceInfosFromVariant(const QVariantMap &map)
{
    DeviceInfos infos;
    infos.kind = map.value(QStringLiteral("ct")).toInt();
    infos.url = toStdString(map.value(QStringLiteral("url")));
    infos.name = toStdString(map.value(QStringLiteral("name")));
    infos.path = toStdString(map.value(QStringLiteral("path")));
    return infos;
}

QVariantMap channelInfosToVariant(const ChannelInfos &infos)
{
    QVariantMap map;
    map.insert(QStringLiteral("device"), deviceInfosToVariant(infos.device));
    map.insert(QStringLiteral("url"), toQString(infos.url));
    map.insert(QStringLiteral("name"), toQString(infos.name));
    map.insert(QStringLiteral("path"), toQString(infos.path));
    return map;
}

ChannelInfos channelInfosFromVariant(const QVariantMap &map)
{
    ChannelInfos infos;
    infos.device = deviceInfosFromVariant(map.value(QStringLiteral("device")).toMap());
    infos.url = toStdString(map.value(QStringLiteral("url")));
    infos.name = toStdString(map.value(QStringLiteral("name")));
    infos.path = toStdString(map.value(QStringLiteral("path")));
    return infos;
}

QVariantMap filterSettingsToVariant(const FilterSettings &settings)
{
    QVariantMap map;
    map.insert(QStringLiteral("active"), settings.active);
    const bool named = settings.filterType >= 0 && settings.filterType < 3;
    map.insert(QStringLiteral("filterType"),
        named ? QString::fromLatin1(kFilterNames[settings.filterType]) : QString());
    for (std::size_t i = 0; i < settings.parameters.size(); ++i)
        map.insert(QStringLiteral("filterParam%1").arg(i), settings.parameters[i]);
    return map;
}

FilterSettings filterSettingsFromVariant(const QVariantMap &map)
{
    FilterSettings settings;
    settings.active = map.value(QStringLiteral("active")).toBool();
    const QString typeName = map.value(QStringLiteral("filterType")).toString();
    int type = 0;
    for (int i = 0; i < 3; ++i) {
        if (typeName == QLatin1String(kFilterNames[i]))
            type = i;
    }
    settings.setFilterType(type);
    for (std::size_t i = 0; i < settings.parameters.size(); ++i)
        settings.parameters[i] = map.value(QStringLiteral("filterParam%1").arg(i)).toDouble();
    return settings;
}

QVariantMap mappingSettingsToVariant(const MappingSettings &settings)
{
    QVariantMap map;
    map.insert(QStringLiteral("channelInfos"), channelInfosToVariant(settings.channelInfos));
    map.insert(QStringLiteral("sourceMin"), settings.sourceMin);
    map.insert(QStringLiteral("sourceMax"), settings.sourceMax);
    map.insert(QStringLiteral("toggle"), settings.toggle);
    map.insert(QStringLiteral("targetMin"), settings.targetMin);
    map.insert(QStringLiteral("targetMax"), settings.targetMax);
    map.insert(QStringLiteral("circular"), settings.circular);
    map.insert(QStringLiteral("sensitivity"), settings.sensitivity);
    map.insert(QStringLiteral("filterSettings"), filterSettingsToVariant(settings.filterSettings));
    return map;
}

MappingSettings mappingSettingsFromVariant(const QVariantMap &map)
{
    MappingSettings settings;
    if (map.contains(QStringLiteral("channel"))) {
        // Older projects name the channel by its URL alone; its infos come
        // from the live channel of the control devices, and without one the
        // infos stay empty.
    } else {
        settings.channelInfos = channelInfosFromVariant(map.value(QStringLiteral("channelInfos")).toMap());
    }
    settings.sourceMin = map.value(QStringLiteral("sourceMin")).toDouble();
    settings.sourceMax = map.value(QStringLiteral("sourceMax")).toDouble();
    settings.toggle = map.value(QStringLiteral("toggle")).toBool();
    settings.targetMin = map.value(QStringLiteral("targetMin")).toDouble();
    settings.targetMax = map.value(QStringLiteral("targetMax")).toDouble();
    settings.circular = map.value(QStringLiteral("circular")).toBool();
    settings.sensitivity = map.value(QStringLiteral("sensitivity")).toDouble();
    settings.filterSettings = filterSettingsFromVariant(map.value(QStringLiteral("filterSettings")).toMap());
    return settings;
}

QVariantList copyMappings(const std::map<std::string, MappingSettings> &mappings)
{
    QVariantList list;
    for (const auto &entry : mappings) {
        list.append(QString::fromUtf8(entry.first.c_str()));
        list.append(mappingSettingsToVariant(entry.second));
    }
    return list;
}

std::map<std::string, MappingSettings> pasteMappings(const QVariantList &list)
{
    std::map<std::string, MappingSettings> mappings;
    // A trailing path without its settings is ignored.
    for (int i = 0; i + 1 < list.size(); i += 2)
        mappings[toStdString(list.at(i))] = mappingSettingsFromVariant(list.at(i + 1).toMap());
    return mappings;
}
