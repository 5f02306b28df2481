#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>

// A DNS-SD service as announced: name, type ("_osc._udp") and domain (empty:
// the default domain).
struct BonjourRecord
{
    BonjourRecord() = default;
    BonjourRecord(const QString &name, const QString &type, const QString &domain)
        : serviceName(name), registeredType(type), replyDomain(domain)
    {
    }

    bool operator==(const BonjourRecord &other) const
    {
        return serviceName == other.serviceName && registeredType == other.registeredType
            && replyDomain == other.replyDomain;
    }

    QString serviceName;
    QString registeredType;
    QString replyDomain;
};

Q_DECLARE_METATYPE(BonjourRecord)
