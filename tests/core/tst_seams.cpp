/*
 * Checks the replaceable parts that let other tests run without real time, real dialogs or outside
 * network traffic. Objects such as ManualClock and DialogResponder take over while they live, so
 * the tests create one, call the ordinary entry points and look at what was recorded. The
 * responder and the loopback switch hold for the whole process, so a test that changes them puts
 * them back for the next one.
 */
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/log.h"
#include "core/network.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtNetwork/QHostAddress>

// The seams every later test leans on: the clock, the dialog responder, the
// loopback switch and the log capture.
class TestSeams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void manualClockReplacesTheSteadyClock()
    {
        // Taken from the steady clock before it is replaced, to compare with once the manual clock
        // is gone.
        const qint64 before = Clock::current().microseconds();
        {
            // The start is in microseconds: 5000000 is 5000 ms. Adding 201 ms gives 5201 ms, and
            // 999 us more give 5201999 us.
            ManualClock clock(5000000);
            QCOMPARE(Clock::current().milliseconds(), qint64(5000));
            clock.advanceMs(201);
            QCOMPARE(Clock::current().milliseconds(), qint64(5201));
            clock.advanceUs(999);
            QCOMPARE(Clock::current().microseconds(), qint64(5201999));
        }
        // Back on the steady clock, which never runs backwards.
        QVERIFY(Clock::current().microseconds() >= before);
    }

    void responderAnswersMessageBoxes()
    {
        DialogResponder responder;
        // The answer is queued before the question is asked, because the call returns at once with
        // what the queue holds.
        responder.queue(QMessageBox::Discard);
        const QMessageBox::StandardButton answer = Dialogs::question(nullptr, QStringLiteral("Save"),
            QStringLiteral("Save changes?"), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QCOMPARE(answer, QMessageBox::Discard);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().kind, Dialogs::MessageKind::Question);
        QCOMPARE(responder.messages.first().text, QStringLiteral("Save changes?"));
        QCOMPARE(responder.unexpected, 0);
    }

    void responderAnswersFileDialogs()
    {
        DialogResponder responder;
        // Answers are used in the order queued: the path goes to the open dialog and the empty
        // list, a cancelled dialog, to the save dialog, which then returns an empty string.
        responder.queue(QStringList{QStringLiteral("/tmp/a.kor")});
        responder.queue(QStringList());
        QCOMPARE(Dialogs::getOpenFileName(nullptr, QStringLiteral("Open")), QStringLiteral("/tmp/a.kor"));
        QCOMPARE(Dialogs::getSaveFileName(nullptr, QStringLiteral("Save")), QString());
        QCOMPARE(responder.fileRequests.size(), 2);
        QCOMPARE(responder.fileRequests.at(1).kind, Dialogs::FileKind::SaveFile);
    }

    void unansweredDialogIsCountedNotBlocking()
    {
        DialogResponder responder;
        const QMessageBox::StandardButton answer = Dialogs::warning(nullptr, QStringLiteral("Oops"), QStringLiteral("text"));
        // With nothing queued the call returns Cancel instead of waiting for a user.
        QCOMPARE(answer, QMessageBox::Cancel);
        QCOMPARE(responder.unexpected, 1);
        responder.unexpected = 0; // expected here; the run must not fail for it
    }

    void withoutResponderATestRunNeverShowsAModalDialog()
    {
        // The earlier responder is kept and put back before the checks, because a failing check
        // leaves the function at once and later tests would be without it.
        Dialogs::Responder *previous = Dialogs::responder();
        Dialogs::setResponder(nullptr);
        LogCapture capture;
        const QMessageBox::StandardButton answer = Dialogs::critical(nullptr, QStringLiteral("Title"), QStringLiteral("Body"));
        Dialogs::setResponder(previous);
        QCOMPARE(answer, QMessageBox::Cancel);
        // The log entry carries the dialog's title, which tells which dialog was left unanswered.
        QVERIFY(capture.contains(QStringLiteral("Unanswered dialog \"Title\"")));
    }

    void loopbackOnlyKeepsSendersOnLoopback_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowedWhenRestricted");
        // Qt Test stores a plain literal as a QString, which matches the type of the address
        // column.
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("other loopback 127.4.5.6") << "127.4.5.6" << true;
        QTest::newRow("IPv6 loopback") << "::1" << true;
        QTest::newRow("private network") << "192.168.1.20" << false;
        QTest::newRow("limited broadcast") << "255.255.255.255" << false;
        QTest::newRow("directed broadcast") << "2.255.255.255" << false;
        QTest::newRow("mDNS multicast") << "224.0.0.251" << false;
        QTest::newRow("any address") << "0.0.0.0" << false;
    }

    void loopbackOnlyKeepsSendersOnLoopback()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowedWhenRestricted);
        // The test main sets KORVALITE_LOOPBACK_ONLY=1, as scripts/test does.
        QVERIFY(NetworkPolicy::loopbackOnly());
        QCOMPARE(NetworkPolicy::mayReach(QHostAddress(address)), allowedWhenRestricted);

        NetworkPolicy::setLoopbackOnly(false);
        QVERIFY(NetworkPolicy::mayReach(QHostAddress(address)));
        NetworkPolicy::setLoopbackOnly(true);
    }

    void nullAddressIsNeverReachable()
    {
        // A default QHostAddress is null and belongs to no network, so it is refused here with the
        // restriction on.
        QVERIFY(!NetworkPolicy::mayReach(QHostAddress()));
    }

    void captureSeesTheLogsOwnLevels()
    {
        LogCapture capture;
        // The stream puts a space between its items and no quotes around plain literals, which
        // gives the exact text expected below.
        qLogMsg() << "Found" << 2 << "displays.";
        qInfoMsg() << "Remove Surface";
        // A plain Qt message passes through the same capture and gets its prefix from its level,
        // like the log's own.
        qWarning("plain warning");
        const QList<LogCapture::Line> lines = capture.lines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0).type, int(QLog::LogMsg));
        QCOMPARE(lines.at(0).text, QStringLiteral("LOG: Found 2 displays."));
        QCOMPARE(lines.at(1).type, int(QLog::InfoMsg));
        QCOMPARE(lines.at(1).text, QStringLiteral("INFO: Remove Surface"));
        QCOMPARE(lines.at(2).type, int(QtWarningMsg));
        QCOMPARE(lines.at(2).text, QStringLiteral("WARNING: plain warning"));
    }
};

KORVALITE_TEST_MAIN(TestSeams)
#include "tst_seams.moc"
