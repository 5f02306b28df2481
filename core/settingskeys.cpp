#include "core/settingskeys.h"

#include "core/log.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QSettings>
#include <QtCore/QSize>
#include <QtGui/QColor>

QString SettingsKeys::lastMappedChannelKey(const QString &deviceType)
{
    return QStringLiteral("lastMapped%1Channel").arg(deviceType);
}

QString SettingsKeys::cameraSetupKey(const QString &cameraName)
{
    return QStringLiteral("cameraSetup/") + cameraName;
}

QVariant readSettingValue(const QSettings &settings, const QString &key, int typeId)
{
    if (!settings.contains(key))
        return QVariant();
    QVariant value = settings.value(key);
    // The store writes an empty list and a null value as an invalid variant (and
    // Qt reports a binary value it cannot decode itself): all read as absent.
    if (!value.isValid())
        return QVariant();
    // Text that does not convert to the key's type: the reader's default is the
    // better guess than a zero or an invalid date.
    bool readable = value.convert(typeId);
    if (readable && typeId == QMetaType::QDateTime)
        readable = value.toDateTime().isValid();
    if (readable && typeId == QMetaType::QColor)
        readable = value.value<QColor>().isValid();
    if (!readable) {
        qLogMsg() << "Setting" << key << "holds an unreadable value, using its default";
        return QVariant();
    }
    return value;
}

namespace {

QVariant stored(const QSettings &settings, const char *name, int typeId)
{
    return readSettingValue(settings, QLatin1String(name), typeId);
}

} // namespace

bool readSetting(const QSettings &settings, SettingsKeys::Key<bool> key)
{
    const QVariant value = stored(settings, key.name, QMetaType::Bool);
    return value.isValid() ? value.toBool() : key.defaultValue;
}

int readSetting(const QSettings &settings, SettingsKeys::Key<int> key)
{
    const QVariant value = stored(settings, key.name, QMetaType::Int);
    return value.isValid() ? value.toInt() : key.defaultValue;
}

double readSetting(const QSettings &settings, SettingsKeys::Key<double> key)
{
    const QVariant value = stored(settings, key.name, QMetaType::Double);
    return value.isValid() ? value.toDouble() : key.defaultValue;
}

float readSetting(const QSettings &settings, SettingsKeys::Key<float> key)
{
    const QVariant value = stored(settings, key.name, QMetaType::Float);
    return value.isValid() ? value.toFloat() : key.defaultValue;
}

QString readSetting(const QSettings &settings, SettingsKeys::Key<const char *> key)
{
    const QVariant value = stored(settings, key.name, QMetaType::QString);
    return value.isValid() ? value.toString() : QString::fromLatin1(key.defaultValue);
}

QColor readSetting(const QSettings &settings, SettingsKeys::Key<Qt::GlobalColor> key)
{
    const QVariant value = stored(settings, key.name, QMetaType::QColor);
    return value.isValid() ? value.value<QColor>() : QColor(key.defaultValue);
}

QDateTime readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QDateTime> key, const QDateTime &defaultValue)
{
    const QVariant value = stored(settings, key.name, QMetaType::QDateTime);
    return value.isValid() ? value.toDateTime() : defaultValue;
}

QDateTime readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QDateTime> key)
{
    return readSetting(settings, key, QDateTime());
}

QString readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QString> key)
{
    return stored(settings, key.name, QMetaType::QString).toString();
}

QSize readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QSize> key)
{
    return stored(settings, key.name, QMetaType::QSize).toSize();
}

QByteArray readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QByteArray> key)
{
    return stored(settings, key.name, QMetaType::QByteArray).toByteArray();
}

QStringList readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QStringList> key)
{
    return stored(settings, key.name, QMetaType::QStringList).toStringList();
}

QVariantMap readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QVariantMap> key)
{
    return stored(settings, key.name, QMetaType::QVariantMap).toMap();
}

QVariantList readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QVariantList> key)
{
    return stored(settings, key.name, QMetaType::QVariantList).toList();
}
