#pragma once

#include "app/bonjourrecord.h"

#include <QtCore/QObject>

class QSocketNotifier;
struct _DNSServiceRef_t;

// Announces one service over DNS-SD while it lives: the registration is
// withdrawn when the object is destroyed. The daemon's answers arrive on the
// registration's socket and are read on the main thread.
class BonjourServiceRegister : public QObject
{
    Q_OBJECT

public:
    explicit BonjourServiceRegister(QObject *parent = nullptr);
    ~BonjourServiceRegister() override;

    // All interfaces; the record's domain, or the default domain when it is
    // empty; port in host order. The outcome comes through the signals.
    void registerService(const BonjourRecord &record, quint16 port);

    // The record the daemon confirmed (it may rename a service to resolve a
    // conflict); empty until then.
    BonjourRecord registeredRecord() const { return m_finalRecord; }
    bool isRegistering() const { return m_ref != nullptr; }

Q_SIGNALS:
    // A DNS-SD error code (DNSServiceErrorType).
    void error(qint32 code);
    void serviceRegistered(const BonjourRecord &record);

private Q_SLOTS:
    void bonjourSocketReadyRead();

private:
    static void registerReply(_DNSServiceRef_t *ref, unsigned flags, qint32 errorCode, const char *name,
        const char *type, const char *domain, void *context);

    _DNSServiceRef_t *m_ref = nullptr;
    QSocketNotifier *m_notifier = nullptr; // child
    BonjourRecord m_finalRecord;
};
