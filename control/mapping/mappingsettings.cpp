/*
 * Converts mapping settings to QVariant maps and back, compares them field by field and fills in
 * the defaults of a filter type. The converters nest as the records do: settings contain channel
 * infos and filter settings, and channel infos contain device infos. Reading has no failure
 * result: an absent key gives an empty text, false or 0 instead of the member's default value. The
 * node path is handed down through the readers only for the log line of a number that is not
 * finite.
 */
#include "control/mapping/mappingsettings.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldeviceregistry.h"
#include "core/log.h"

#include <QtCore/QString>

#include <cmath>
#include <limits>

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

// The index is the filter type and the text is what gets stored, so the order must match
// setFilterType, and a stored name that is not listed reads back as type 0. Both filter converters
// repeat the length 3.
const char *const kFilterNames[] = {"Average", "Weighted Average", "Attack Release"};

// A stored number as QVariant converts it, except that a NaN or an infinity
// (which only a damaged or hand-made file holds) reads as 0, like an absent
// key, with a line naming the mapping's node path: such a range would make
// every value of the mapping a NaN.
double storedNumber(const QVariantMap &map, const QString &key, const QString &nodePath)
{
    // Absent keys and text that is no number already give 0 here without a log line; only a NaN or
    // an infinity goes on to the message.
    const double number = map.value(key).toDouble();
    if (std::isfinite(number))
        return number;
    qLogMsg().noquote() << "Stored mapping of" << (nodePath.isEmpty() ? QStringLiteral("(no path)") : nodePath)
                        << ":" << key << "is not a finite number; read as 0";
    return 0.0;
}

// An integer key: a stored double outside the int range (a NaN included)
// has no int value and reads as 0.
int storedInt(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    const int type = value.userType();
    // Doubles and text are cut toward zero: 2.9 and the text "2.9" both give 2, where QString's
    // own toInt would refuse the text. Other types are left to QVariant.
    if (type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::QString) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        // The range is tested before the cast because converting a double outside the int range is
        // undefined in C++. Both limits are exact as doubles and still accepted; 2147483648.0
        // gives 0.
        if (!ok || !std::isfinite(number) || number < double(std::numeric_limits<int>::min())
            || number > double(std::numeric_limits<int>::max()))
            return 0;
        return int(number);
    }
    return value.toInt();
}

} // namespace

DeviceInfos::DeviceInfos(const ControlDevice &device)
    : kind(device.kind()), url(device.url()), name(device.deviceName()), path(device.displayName())
{
}

// The channel must belong to a device, since device() is followed without a test. The infos hold
// their own strings and no pointer, so they stay usable after the channel and its device are gone.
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
    // filterType starts as 3, which is no known type, so this call gets past the early return in
    // setFilterType. With a start value of 0 the parameters would stay empty.
    setFilterType(0);
}

void FilterSettings::setFilterType(int type)
{
    // Returning here keeps values already changed: choosing type 0 again leaves a duration of 0.5
    // as it is instead of resetting it to 0.2.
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
    // An unknown type keeps its number but has no parameters. It is stored without a name and so
    // reads back as type 0.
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
    // Without a "ct" key the kind becomes 0 (key), not the 13 of a default DeviceInfos.
    infos.kind = storedInt(map, QStringLiteral("ct"));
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
    return filterSettingsFromVariant(map, QString());
}

FilterSettings filterSettingsFromVariant(const QVariantMap &map, const QString &nodePath)
{
    FilterSettings settings;
    settings.active = map.value(QStringLiteral("active")).toBool();
    const QString typeName = map.value(QStringLiteral("filterType")).toString();
    int type = 0;
    for (int i = 0; i < 3; ++i) {
        if (typeName == QLatin1String(kFilterNames[i]))
            type = i;
    }
    // Must precede the loop, as it sizes the parameter list that the loop fills. The default
    // values do not survive: an absent filterParam0 overwrites 0.2 with 0.
    settings.setFilterType(type);
    for (std::size_t i = 0; i < settings.parameters.size(); ++i)
        settings.parameters[i] = storedNumber(map, QStringLiteral("filterParam%1").arg(i), nodePath);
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
    return mappingSettingsFromVariant(map, QString());
}

MappingSettings mappingSettingsFromVariant(const QVariantMap &map, const QString &nodePath)
{
    MappingSettings settings;
    if (map.contains(QStringLiteral("channel"))) {
        // Older projects name the channel by its URL alone; its infos come
        // from the live channel of the control devices, and without one the
        // infos stay empty (the mapping never connects).
        const std::string url = toStdString(map.value(QStringLiteral("channel")));
        // The result depends on the devices known at the moment of reading, so the same older
        // project can give different infos with other devices present.
        if (Channel *channel = ControlDeviceRegistry::instance()->findChannel(url, true))
            settings.channelInfos = ChannelInfos(*channel);
        else
            settings.channelInfos = ChannelInfos();
    } else {
        settings.channelInfos = channelInfosFromVariant(map.value(QStringLiteral("channelInfos")).toMap());
    }
    // Numbers are read without regard to the defaults of MappingSettings: a map without sourceMax
    // gives 0, not 1, and one without sensitivity likewise gives 0.
    settings.sourceMin = storedNumber(map, QStringLiteral("sourceMin"), nodePath);
    settings.sourceMax = storedNumber(map, QStringLiteral("sourceMax"), nodePath);
    settings.toggle = map.value(QStringLiteral("toggle")).toBool();
    settings.targetMin = storedNumber(map, QStringLiteral("targetMin"), nodePath);
    settings.targetMax = storedNumber(map, QStringLiteral("targetMax"), nodePath);
    settings.circular = map.value(QStringLiteral("circular")).toBool();
    settings.sensitivity = storedNumber(map, QStringLiteral("sensitivity"), nodePath);
    settings.filterSettings =
        filterSettingsFromVariant(map.value(QStringLiteral("filterSettings")).toMap(), nodePath);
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
    // An odd size also means that the list is not empty, so last() may be called.
    if (list.size() % 2 != 0)
        qLogMsg().noquote() << "Stored mappings: the path" << list.last().toString() << "has no settings; dropped";
    // A list of five entries gives the pairs 0-1 and 2-3 and leaves out entry 4.
    for (int i = 0; i + 1 < list.size(); i += 2) {
        const QString path = list.at(i).toString();
        // A path that occurs twice keeps the settings of its last pair.
        mappings[toStdString(path)] = mappingSettingsFromVariant(list.at(i + 1).toMap(), path);
    }
    return mappings;
}
