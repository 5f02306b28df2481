/*
 * Puts questions through Dialogs in a process whose application object is a plain
 * QCoreApplication. With a DialogResponder in place, each of the three data rows queues an answer,
 * asks through a different entry point and compares what comes back. The last test takes the
 * responder away and expects the request's own unattended button instead. The hand-written main is
 * what keeps a GUI application from existing.
 */
#include "core/dialogs.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/testmain.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

// The readers below the user interface put their questions through Dialogs,
// and run where no GUI application exists: the command-line tools and the
// fuzz targets make a plain QCoreApplication. A question there is answered by
// the responder, or unattended, without reaching for the pointer or a window.
class TestDialogsHeadless : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void questionsAreAnsweredWithoutGui_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("choice") << QStringLiteral("choice");
        QTest::newRow("message") << QStringLiteral("message");
        QTest::newRow("file") << QStringLiteral("file");
    }

    void questionsAreAnsweredWithoutGui()
    {
        QFETCH(QString, kind);
        // The cast gives null for a plain QCoreApplication; with a GUI application running, the
        // rest would prove nothing.
        QVERIFY(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr);
        DialogResponder responder;
        if (kind == QLatin1String("choice")) {
            responder.queueChoice(QStringLiteral("Keep both"));
            Dialogs::MessageRequest request;
            request.kind = Dialogs::MessageKind::Question;
            request.title = QStringLiteral("Fixture conflict");
            request.buttons = QMessageBox::Cancel;
            // Starts at a value neither offered nor expected, so the comparison below shows that
            // choose wrote to it.
            QMessageBox::StandardButton button = QMessageBox::Ok;
            const int chosen = Dialogs::choose(nullptr, request,
                {QStringLiteral("Replace"), QStringLiteral("Keep both")}, &button);
            // "Keep both" is the second choice, hence index 1, and taking a choice sets the button
            // to NoButton.
            QCOMPARE(chosen, 1);
            QCOMPARE(button, QMessageBox::NoButton);
        } else if (kind == QLatin1String("message")) {
            responder.queue(QMessageBox::No);
            QCOMPARE(Dialogs::question(nullptr, QStringLiteral("Replace?"), QStringLiteral("Replace it?")),
                QMessageBox::No);
        } else {
            responder.queue(QStringList{QStringLiteral("/tmp/a.kvfl")});
            QCOMPARE(Dialogs::getOpenFileName(nullptr), QStringLiteral("/tmp/a.kvfl"));
        }
        QCOMPARE(responder.unexpected, 0);
    }

    void unansweredQuestionWithoutGuiTakesTheUnattendedAnswer()
    {
        Dialogs::Responder *previous = Dialogs::responder();
        Dialogs::setResponder(nullptr);
        Dialogs::MessageRequest request;
        request.title = QStringLiteral("Fixture conflict");
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        request.unattendedButton = QMessageBox::No;
        QMessageBox::StandardButton button = QMessageBox::Ok;
        const int chosen = Dialogs::choose(nullptr, request, {QStringLiteral("Keep both")}, &button);
        // Put back before the comparisons, since a failing QCOMPARE returns from the test at once
        // and would skip this line.
        Dialogs::setResponder(previous);
        QCOMPARE(chosen, -1);
        QCOMPARE(button, QMessageBox::No);
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    QCoreApplication app(argc, argv);
    TestDialogsHeadless tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_dialogsheadless.moc"
