#include "core/settingskeys.h"

#include "core/log.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QSettings>
#include <QtCore/QSize>
#include <QtGui/QColor>

#include <cmath>
#include <cstring>
#include <limits>

QString SettingsKeys::lastMappedChannelKey(const QString &deviceType)
{
    return QStringLiteral("lastMapped%1Channel").arg(deviceType);
}

QString SettingsKeys::cameraSetupKey(const QString &cameraName)
{
    return QStringLiteral("cameraSetup/") + cameraName;
}

namespace {

// Qt's reader of a stored colour takes its colour model as it finds it, and a
// colour whose model is none of Qt's may not even be copied. The model is the
// colour's first member: looked at in its bytes before anything copies it.
bool colourSpecIsKnown(const QVariant &value)
{
    static_assert(sizeof(QColor::Spec) == sizeof(int), "the model is an int");
    int spec = -1;
    std::memcpy(&spec, value.constData(), sizeof spec);
    return spec >= int(QColor::Invalid) && spec <= int(QColor::ExtendedRgb);
}

} // namespace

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
    bool readable = value.userType() != QMetaType::QColor || colourSpecIsKnown(value);
    readable = readable && value.convert(typeId);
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

namespace {

// A stored number within the key's range, else the default with a log line.
// Read as a double whatever the key's type, so that a number beyond the type
// is refused instead of wrapped or cut; every int and float is exact in one.
template <typename T>
T numberInRange(const QSettings &settings, const SettingsKeys::NumberKey<T> &key, bool whole)
{
    const QVariant value = stored(settings, key.name, QMetaType::Double);
    if (!value.isValid())
        return key.defaultValue;
    const double number = value.toDouble();
    // NaN fails both comparisons.
    const bool inRange = number >= double(key.low) && number <= double(key.high);
    if (inRange && (!whole || number == std::trunc(number)))
        return T(number);
    const bool ranged = key.low != std::numeric_limits<T>::lowest() || key.high != std::numeric_limits<T>::max();
    const QString held = QString::number(number, 'g', 10);
    if (!inRange && (ranged || whole) && !std::isnan(number)) {
        qLogMsg().noquote() << QStringLiteral("Setting \"%1\" holds %2, outside %3..%4: using its default %5")
                                   .arg(QLatin1String(key.name), held, QString::number(key.low, 'g', 10),
                                       QString::number(key.high, 'g', 10), QString::number(key.defaultValue, 'g', 10));
    } else {
        qLogMsg().noquote() << QStringLiteral("Setting \"%1\" holds %2, not %3: using its default %4")
                                   .arg(QLatin1String(key.name), held,
                                       whole ? QStringLiteral("a whole number") : QStringLiteral("a finite number"),
                                       QString::number(key.defaultValue, 'g', 10));
    }
    return key.defaultValue;
}

} // namespace

int readSetting(const QSettings &settings, SettingsKeys::Key<int> key)
{
    return numberInRange<int>(settings, key, true);
}

double readSetting(const QSettings &settings, SettingsKeys::Key<double> key)
{
    return numberInRange<double>(settings, key, false);
}

float readSetting(const QSettings &settings, SettingsKeys::Key<float> key)
{
    return numberInRange<float>(settings, key, false);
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
    const QVariant value = stored(settings, key.name, QMetaType::QSize);
    if (!value.isValid())
        return QSize();
    const QSize size = value.toSize();
    if (size.width() >= key.smallest.width() && size.height() >= key.smallest.height()
        && size.width() <= key.largest.width() && size.height() <= key.largest.height())
        return size;
    qLogMsg().noquote() << QStringLiteral("Setting \"%1\" holds %2 x %3, outside %4 x %5..%6 x %7: read as absent")
                               .arg(QLatin1String(key.name))
                               .arg(size.width())
                               .arg(size.height())
                               .arg(key.smallest.width())
                               .arg(key.smallest.height())
                               .arg(key.largest.width())
                               .arg(key.largest.height());
    return QSize();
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
