/*
 * Checks service announcements over DNS-SD with the library's calls replaced by fakes. Before each
 * test init() saves the table of calls, puts the fakes in and opens a socket pair that stands for
 * the connection to the daemon; cleanup() undoes this. The fake registration records its arguments
 * and keeps the reply callback. A byte written to one end of the pair makes the other end
 * readable, and the fake result step then calls that callback as the daemon would. The last test
 * puts the real calls back.
 */
#include "app/bonjourserviceregister.h"
#include "app/dnssdcalls.h"
#include "app/qbonjourserver.h"
#include "core/network.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtTest/QSignalSpy>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// What the registration asked of DNS-SD.
struct RegisterCall {
    DNSServiceFlags flags = 0;
    uint32_t interfaceIndex = 0;
    QByteArray name;
    QByteArray type;
    // Kept apart from the text because a QByteArray made from a null pointer is empty too, so the
    // text alone could not tell null from "".
    bool hasDomain = false;
    QByteArray domain;
    bool hasHost = false;
    QByteArray portBytes; // as passed, in memory order
    uint16_t txtLength = 0;
};

QList<RegisterCall> g_calls;
DNSServiceErrorType g_registerResult = kDNSServiceErr_NoError;
// What fakeSockFD() reports. init() points it at one end of the pair; a test sets -1 to play a
// missing connection, which is why cleanup() closes m_pair and not this.
int g_socket = -1;
int g_deallocated = 0;
DNSServiceRegisterReply g_reply = nullptr;
void *g_context = nullptr;
// Only its address is used, as a reference that is not null.
char g_reference;

// Records the call first and then gives the prepared result, so refused registrations are counted
// in g_calls too. On failure the caller's reference is left untouched.
DNSServiceErrorType fakeRegister(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t interfaceIndex, const char *name,
    const char *type, const char *domain, const char *host, uint16_t port, uint16_t txtLength, const void *,
    DNSServiceRegisterReply reply, void *context)
{
    RegisterCall call;
    call.flags = flags;
    call.interfaceIndex = interfaceIndex;
    call.name = name;
    call.type = type;
    call.hasDomain = domain != nullptr;
    call.domain = domain;
    call.hasHost = host != nullptr;
    // Copies the two bytes as they lie in memory, so that the test sees the byte order that was
    // passed and not a converted number.
    call.portBytes = QByteArray(reinterpret_cast<const char *>(&port), 2);
    call.txtLength = txtLength;
    g_calls << call;
    // Kept for fakeProcessResult(): the daemon's answer comes later through the socket, not from
    // inside the registration.
    g_reply = reply;
    g_context = context;
    if (g_registerResult == kDNSServiceErr_NoError)
        *ref = reinterpret_cast<DNSServiceRef>(&g_reference);
    return g_registerResult;
}

int fakeSockFD(DNSServiceRef)
{
    return g_socket;
}

// The daemon renamed the service to resolve a conflict.
DNSServiceErrorType fakeProcessResult(DNSServiceRef ref)
{
    char byte;
    // Takes the byte the test wrote. Left in the socket, it would keep the descriptor readable and
    // report the same answer again.
    if (::read(g_socket, &byte, 1) != 1)
        return kDNSServiceErr_Unknown;
    g_reply(ref, 0, kDNSServiceErr_NoError, "Korvalite:8000 (2)", "_osc._udp.", "local.", g_context);
    return kDNSServiceErr_NoError;
}

void fakeDeallocate(DNSServiceRef)
{
    ++g_deallocated;
}

} // namespace

class TestBonjour : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and cleanup() after each, also after a failed
    // one.
    void init()
    {
        g_calls.clear();
        g_registerResult = kDNSServiceErr_NoError;
        g_deallocated = 0;
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair) == 0);
        g_socket = m_pair[0];
        // A copy, taken before the lines below write through the reference that current() returns.
        m_real = DnsSdCalls::current();
        DnsSdCalls &calls = DnsSdCalls::current();
        calls.registerService = &fakeRegister;
        calls.refSockFD = &fakeSockFD;
        calls.processResult = &fakeProcessResult;
        calls.refDeallocate = &fakeDeallocate;
        // The DNS-SD calls are fakes: nothing reaches the network.
        NetworkPolicy::setLoopbackOnly(false);
    }

    void cleanup()
    {
        NetworkPolicy::setLoopbackOnly(true);
        DnsSdCalls::current() = m_real;
        ::close(m_pair[0]);
        ::close(m_pair[1]);
    }

    void announcesOnceByName()
    {
        QBonjourServer server;
        server.registerService("Korvalite:8000", "_osc._udp", 8000);
        server.registerService("Korvalite:8000", "_osc._udp", 8000);
        QCOMPARE(g_calls.size(), 1);
        // Refers into g_calls, so it is used only before the next registration appends to the
        // list.
        const RegisterCall &call = g_calls.front();
        QCOMPARE(call.name, QByteArray("Korvalite:8000"));
        QCOMPARE(call.type, QByteArray("_osc._udp"));
        // 8000 is 0x1f40. Network order puts the high byte first, whatever the order of the
        // machine.
        QCOMPARE(call.portBytes, QByteArray("\x1f\x40", 2));
        QCOMPARE(call.flags, DNSServiceFlags(0));
        QCOMPARE(call.interfaceIndex, uint32_t(0));
        QVERIFY(!call.hasDomain);
        QVERIFY(!call.hasHost);
        QCOMPARE(call.txtLength, uint16_t(0));
        QVERIFY(server.isRegistered("Korvalite:8000"));

        // A name that was not announced releases nothing.
        server.unregisterService("Never:1");
        QCOMPARE(g_deallocated, 0);
        server.unregisterService("Korvalite:8000");
        QCOMPARE(g_deallocated, 1);
        // Unregistering frees the name, so the same announcement reaches DNS-SD again as the
        // second recorded call.
        server.registerService("Korvalite:8000", "_osc._udp", 8000);
        QCOMPARE(g_calls.size(), 2);
    }

    // A refusal does not free the name: the second request makes no new call, and the name counts
    // as registered until it is unregistered.
    void aRefusedNameStaysTaken()
    {
        g_registerResult = kDNSServiceErr_Unknown;
        QBonjourServer server;
        server.registerService("Korvalite:8000", "_osc._udp", 8000);
        server.registerService("Korvalite:8000", "_osc._udp", 8000);
        QCOMPARE(g_calls.size(), 1);
        QVERIFY(server.isRegistered("Korvalite:8000"));
        server.unregisterService("Korvalite:8000");
        QCOMPARE(g_deallocated, 0); // nothing was registered
    }

    void loopbackOnlyAnnouncesNothing()
    {
        // Turns back on what init() switched off, so it is the policy that stops the announcement
        // here.
        NetworkPolicy::setLoopbackOnly(true);
        LogCapture log;
        QBonjourServer server;
        server.registerService("Korvalite:8000", "_osc._udp", 8000);
        QVERIFY(g_calls.isEmpty());
        QVERIFY(!server.isRegistered("Korvalite:8000"));
        QCOMPARE(log.texts().size(), 1);
        QVERIFY(log.contains("Korvalite:8000"));
    }

    void daemonAnswersOnTheSocket()
    {
        BonjourServiceRegister announcement;
        QSignalSpy registered(&announcement, &BonjourServiceRegister::serviceRegistered);
        QSignalSpy errors(&announcement, &BonjourServiceRegister::error);
        announcement.registerService(BonjourRecord("Korvalite:8000", "_osc._udp", "example.org."), 8000);
        QCOMPARE(g_calls.size(), 1);
        QVERIFY(g_calls.front().hasDomain);
        QCOMPARE(g_calls.front().domain, QByteArray("example.org."));
        // The byte's value does not matter. It makes the other end readable, and the event loop
        // inside wait() then gets to the result step.
        QVERIFY(::write(m_pair[1], "x", 1) == 1);
        QVERIFY(registered.wait(5000));
        // Name, type and domain are those of the reply, not of the request: "example.org." was
        // asked for and "local." is reported.
        QCOMPARE(announcement.registeredRecord(), BonjourRecord("Korvalite:8000 (2)", "_osc._udp.", "local."));
        QCOMPARE(registered.front().front().value<BonjourRecord>().serviceName, QString("Korvalite:8000 (2)"));
        QVERIFY(errors.isEmpty());
    }

    void failuresComeAsErrors()
    {
        {
            // The registration itself is refused, and its code reaches the error signal unchanged.
            g_registerResult = kDNSServiceErr_NameConflict;
            BonjourServiceRegister announcement;
            QSignalSpy errors(&announcement, &BonjourServiceRegister::error);
            announcement.registerService(BonjourRecord("a", "_osc._udp", QString()), 1);
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.front().front().toInt(), int(kDNSServiceErr_NameConflict));
            QVERIFY(!announcement.isRegistering());
        }
        {
            g_registerResult = kDNSServiceErr_NoError;
            // Now the registration succeeds but there is no socket on which to hear the answer,
            // which is reported as an error as well.
            g_socket = -1;
            BonjourServiceRegister announcement;
            QSignalSpy errors(&announcement, &BonjourServiceRegister::error);
            announcement.registerService(BonjourRecord("b", "_osc._udp", QString()), 1);
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.front().front().toInt(), -65549);
            LogCapture log;
            announcement.registerService(BonjourRecord("c", "_osc._udp", QString()), 1);
            QVERIFY(log.contains("Already registered a service for this object"));
            // The two calls are those for "a" and "b". The request for "c" was turned down before
            // it reached DNS-SD.
            QCOMPARE(g_calls.size(), 2);
        }
        // "a" got no reference, so the single release belongs to "b".
        QCOMPARE(g_deallocated, 1);
    }

    // Avahi's library without a daemon: an error, never a crash.
    void realLibraryWithoutDaemonFails()
    {
        // Undoes the fakes that init() has just put in. m_real stays as it is, so cleanup() can
        // assign it again.
        DnsSdCalls::current() = m_real;
        BonjourServiceRegister announcement;
        QSignalSpy errors(&announcement, &BonjourServiceRegister::error);
        announcement.registerService(BonjourRecord("Korvalite:8000", "_osc._udp", QString()), 8000);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.front().front().toInt() != 0);
    }

private:
    int m_pair[2] = {-1, -1};
    DnsSdCalls m_real;
};

KORVALITE_TEST_MAIN(TestBonjour)
#include "tst_bonjour.moc"
