// Boxes and file dialogs asked for while nobody can answer (what a control
// starts): nothing is shown, the responder standing for the user is not
// asked, the log says what was not asked, and the answer is the refusal.
#include "core/dialogs.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

Q_DECLARE_METATYPE(QMessageBox::StandardButtons)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nobodyToAskRefuses_data()
    {
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("save the changes?") << QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No
                                                  | QMessageBox::Cancel)
                                           << QMessageBox::Cancel;
        QTest::newRow("remove it anyway?") << QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No)
                                           << QMessageBox::No;
        QTest::newRow("locate the file?") << QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No
                                                 | QMessageBox::NoToAll)
                                          << QMessageBox::No;
        QTest::newRow("a notice") << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Ok;
    }

    void nobodyToAskRefuses()
    {
        QFETCH(QMessageBox::StandardButtons, buttons);
        QFETCH(QMessageBox::StandardButton, answer);
        DialogResponder responder;
        LogCapture log;
        {
            const Dialogs::NobodyToAsk nobody;
            {
                // They nest: the inner one ending leaves nobody to ask still.
                const Dialogs::NobodyToAsk inner;
            }
            QVERIFY(Dialogs::nobodyToAsk());
            QCOMPARE(Dialogs::warning(nullptr, "Question", "Really?", buttons, QMessageBox::Yes), answer);
            QCOMPARE(Dialogs::getSaveFileName(nullptr, "Save Korvalite document"), QString());
            Dialogs::MessageRequest request;
            request.title = "Choice";
            request.text = "Which one?";
            request.buttons = buttons;
            request.unattendedButton = QMessageBox::Cancel;
            QMessageBox::StandardButton button = QMessageBox::Yes;
            QCOMPARE(Dialogs::choose(nullptr, request, {"One", "Two"}, &button), -1);
            QCOMPARE(button, QMessageBox::Cancel);
        }
        QVERIFY(!Dialogs::nobodyToAsk());
        QVERIFY(responder.messages.isEmpty());
        QVERIFY(responder.fileRequests.isEmpty());
        QCOMPARE(log.texts().filter("Not asked").size(), 3);
        QVERIFY(log.contains("Really?"));
        QVERIFY(log.contains("Save Korvalite document"));
        QVERIFY(log.contains("Which one?"));

        // Someone is there again: the responder answers.
        responder.queue(QMessageBox::Yes);
        QCOMPARE(Dialogs::warning(nullptr, "Question", "Really?", buttons), QMessageBox::Yes);
        QCOMPARE(responder.messages.size(), 1);
    }
};

KORVALITE_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
