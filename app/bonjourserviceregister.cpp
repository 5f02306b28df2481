/*
 * Announces a service through the DNS-SD daemon and turns its answers into Qt signals.
 * registerService opens the registration and watches its socket; when data arrives,
 * bonjourSocketReadyRead lets the DNS-SD library process it, and the library calls registerReply,
 * which emits the result. The registration reference ties these steps together: while it is set, a
 * second registration is refused, and the destructor releases it.
 */
#include "app/bonjourserviceregister.h"

#include "app/dnssdcalls.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QtEndian>

#include <cstring>

BonjourServiceRegister::BonjourServiceRegister(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<BonjourRecord>("BonjourRecord");
}

BonjourServiceRegister::~BonjourServiceRegister()
{
    if (m_ref) {
        // Withdraws the announcement.
        DnsSdCalls::current().refDeallocate(m_ref);
        m_ref = nullptr;
    }
}

void BonjourServiceRegister::registerService(const BonjourRecord &record, quint16 port)
{
    if (m_ref) {
        qWarning("Warning: Already registered a service for this object, aborting new register");
        return;
    }
    const QByteArray name = record.serviceName.toUtf8();
    const QByteArray type = record.registeredType.toUtf8();
    const QByteArray domain = record.replyDomain.toUtf8();
    DNSServiceRef ref = nullptr;
    // The call expects the port in network byte order: on a little-endian machine 8000 (0x1F40) is
    // passed as 0x401F. Passing this as the context lets the static callback find its object.
    const DNSServiceErrorType result = DnsSdCalls::current().registerService(&ref, 0, 0, name.constData(),
        type.constData(), domain.isEmpty() ? nullptr : domain.constData(), nullptr, qToBigEndian(port), 0, nullptr,
        &BonjourServiceRegister::registerReply, this);
    if (result != kDNSServiceErr_NoError) {
        Q_EMIT error(result);
        return;
    }
    // Stored only after success, so a refused call leaves the object free to try again.
    m_ref = ref;
    const int socket = DnsSdCalls::current().refSockFD(m_ref);
    if (socket == -1) {
        Q_EMIT error(kDNSServiceErr_Invalid);
        return;
    }
    m_notifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BonjourServiceRegister::bonjourSocketReadyRead);
}

void BonjourServiceRegister::bonjourSocketReadyRead()
{
    if (!m_ref)
        return;
    // registerReply runs inside this call, on the thread that owns the notifier.
    const DNSServiceErrorType result = DnsSdCalls::current().processResult(m_ref);
    if (result != kDNSServiceErr_NoError)
        Q_EMIT error(result);
}

void BonjourServiceRegister::registerReply(_DNSServiceRef_t *, unsigned, qint32 errorCode, const char *name,
    const char *type, const char *domain, void *context)
{
    auto *self = static_cast<BonjourServiceRegister *>(context);
    if (errorCode != kDNSServiceErr_NoError) {
        Q_EMIT self->error(errorCode);
        return;
    }
    // The daemon's values replace the requested ones here, before the signal, so a slot that calls
    // registeredRecord already sees them. Null strings become empty.
    self->m_finalRecord = BonjourRecord(QString::fromUtf8(name ? name : ""), QString::fromUtf8(type ? type : ""),
        QString::fromUtf8(domain ? domain : ""));
    Q_EMIT self->serviceRegistered(self->m_finalRecord);
}
