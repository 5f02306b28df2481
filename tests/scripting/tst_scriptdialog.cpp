// The script dialog in the main window: the example, runs on every edit, the
// stored script, the per-frame loop, what closing and clearing leave, runs
// that go past the time limit and objects a script cannot destroy.
#include "scripting/scriptdialog.h"

#include "control/mapping/controlnode.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsview.h"
#include "editor/graphicsviewhost.h"
#include "platform/pythonqt/pythonqt.h"
#include "scripting/scriptableobject.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/manualclock.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtWidgets/QAction>
#include <QtWidgets/QTextEdit>

#include <memory>

namespace {

// Takes the display links' blanks: only the test's ticks decide.
class SilentHost : public GraphicsViewHost
{
public:
    // Swallowing the blank means no frame is drawn behind the test's back; frames then come only
    // from its own refreshIfNeeded() calls.
    void onVBL(GraphicsView *) override {}
    bool viewUpdatesEnabled() const override { return true; }
    bool quitting() const override { return false; }
};

// Evaluates in the main module, where the dialog's scripts also leave their globals. That is how
// the cases read names such as frames and started from outside.
QVariant pythonValue(const QString &expression)
{
    PythonQtObjectPtr module = PythonQt::self()->getMainModule();
    return module.evalScript(expression, 258);
}

QTextEdit *editor(ScriptDialog *dialog)
{
    // Both panes are found by object name, so renaming them in the dialog makes these lookups
    // return null.
    return dialog->findChild<QTextEdit *>(QStringLiteral("scriptTextEdit"));
}

QTextEdit *logPane(ScriptDialog *dialog)
{
    return dialog->findChild<QTextEdit *>(QStringLiteral("logTextEdit"));
}

// Finds the menu action by its visible text, three dots included. It gives null when no action
// matches, and the callers use the result without checking.
QAction *scriptingAction(MainWindow &window)
{
    for (QAction *action : window.findChildren<QAction *>()) {
        if (action->text() == QLatin1String("Scripting..."))
            return action;
    }
    return nullptr;
}

// The count is kept in builtins rather than in the script's own globals, so it does not depend on
// those lasting from one run to the next. The getattr() default lets the first run start from 0.
const char kCounter[] = "import builtins\nbuiltins.runs = getattr(builtins, 'runs', 0) + 1\n";

// Puts script into the editor without its last closing parenthesis (a text
// that runs nothing), then types that parenthesis: the whole script runs in
// the key press. Returns how long the key press took.
qint64 typeLastParenthesis(ScriptDialog *dialog, const QString &script)
{
    // Taking out one parenthesis leaves a syntax error, and Python compiles the whole text before
    // running any of it, so nothing executes yet. For "time.sleep(30)\n" the editor first holds
    // "time.sleep(30\n". The script must contain a closing parenthesis.
    const int closing = script.lastIndexOf(QLatin1Char(')'));
    editor(dialog)->setPlainText(script.left(closing) + script.mid(closing + 1));
    QTextCursor cursor = editor(dialog)->textCursor();
    // Puts the cursor in the gap, which need not be at the end since lines may follow.
    // textCursor() returns a copy, so it has to be set back on the editor.
    cursor.setPosition(closing);
    editor(dialog)->setTextCursor(cursor);
    QElapsedTimer timer;
    // Started only now, so the edit that placed the incomplete text is not counted. The script
    // runs inside the key press, so the measured time covers the run.
    timer.start();
    QTest::keyClick(editor(dialog), ')');
    return timer.elapsed();
}

// Short enough to keep the cases quick, yet tiny beside the 30 s the blocking scripts ask for, so
// the two cannot be confused in a measured time.
const int kShortLimitMs = 400;

} // namespace

// Each case writes the settings first and then builds a MainWindow, because the window reads them
// while it is being built. The interpreter belongs to the process, not to the window: its run
// limit, interruption count and lost state carry over from case to case, so counts are compared as
// differences and the case that loses the interpreter comes last.
class TestScriptDialog : public QObject
{
    Q_OBJECT

private:
    SilentHost m_silentHost;

    void setScripting(bool enabled, const QString &stored = QString())
    {
        QSettings settings;
        settings.setValue(QStringLiteral("enableScripting"), enabled);
        // Every start here follows a run that ended.
        settings.remove(QStringLiteral("scriptEnded"));
        // An empty argument means that no script is stored at all, which is how the first case
        // gets the example text in the editor.
        if (stored.isEmpty())
            settings.remove(QStringLiteral("script"));
        else
            settings.setValue(QStringLiteral("script"), stored);
        settings.sync();
    }

private Q_SLOTS:
    void exampleRunsAtTheFirstEdit()
    {
        setScripting(true);
        MainWindow window;
        window.refreshTimer()->stop();
        ScriptDialog *dialog = window.scriptDialog();
        QVERIFY(dialog);
        // The command tree comes with scripting.
        QVERIFY(window.document()->controlNodeRegistry()->findMappableNode("/application/file/new"));
        QVERIFY(!dialog->isVisible());
        // The scripting object is made for a run, so its absence here, and that of startupTime
        // below, shows that the example was only displayed.
        QVERIFY(!dialog->scriptableObject());
        const QString example = editor(dialog)->toPlainText();
        QVERIFY2(example.startsWith(QLatin1String("import time;\nimport math;\n\n# ")), qPrintable(example.left(60)));
        QVERIFY(example.contains(QLatin1String("\n\nstartupTime=time.time();\n\n# ")));
        // The connect line in the example is commented out, so running the example defines the
        // function without starting anything for each frame.
        QVERIFY(example.contains(QLatin1String("\n#kor.connect(\"onLoop()\", generateOscEventsFromTime)")));
        QCOMPARE(editor(dialog)->font().pointSize() > 0, true);
        QVERIFY(!pythonValue(QStringLiteral("'startupTime' in globals()")).toBool());

        scriptingAction(window)->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, 60000));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Script"));
        editor(dialog)->moveCursor(QTextCursor::End);
        // Any edit runs the whole text, even a line break at the end. The same edit stores the
        // script, which is why the setting ends in one extra newline.
        QTest::keyClick(editor(dialog), Qt::Key_Return);
        QVERIFY(dialog->scriptableObject());
        QVERIFY(pythonValue(QStringLiteral("'startupTime' in globals() and callable(generateOscEventsFromTime)")).toBool());
        QCOMPARE(QSettings().value(QStringLiteral("script")).toString(), example + QLatin1Char('\n'));
        // Inserted as one edit, so the script runs once with the complete line. The lookup fails,
        // logs its error and returns an invalid value, whose text is then logged below it.
        editor(dialog)->insertPlainText(QStringLiteral("kor.log(kor.getChannelValue('/x/y').toString())"));
        QCOMPARE(logPane(dialog)->toPlainText(),
            QStringLiteral("Error in getChannelValue: Channel does not exist:/x/y\nINVALID VALUE"));
        TestArtifacts::saveScreen(QStringLiteral("scriptdialog"));

        // Each prefix of what is typed runs, half-typed or not, and shows no message.
        editor(dialog)->setPlainText(QString::fromLatin1(kCounter));
        // Replacing the whole text is a single edit and so a single run.
        QCOMPARE(pythonValue(QStringLiteral("runs")).toInt(), 1);
        editor(dialog)->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor(dialog), QStringLiteral("(1"));
        // "(" and "(1" are both incomplete, so the whole script fails to compile and even the
        // counter lines above do not run.
        QCOMPARE(pythonValue(QStringLiteral("runs")).toInt(), 1);
        QTest::keyClicks(editor(dialog), QStringLiteral(")#x"));
        // The three keys give "(1)", "(1)#" and "(1)#x". Each of them is valid and runs the script
        // once, which takes the count from 1 to 4.
        QCOMPARE(pythonValue(QStringLiteral("runs")).toInt(), 4);
        QCOMPARE(logPane(dialog)->toPlainText(), QString());

        // A half-typed endless loop is stopped at the limit, not abandoned;
        // its text stays to be mended.
        PythonQt::setRunLimitMs(300);
        // The count covers the whole process, so only the difference says what this run did.
        const int interruptions = PythonQt::interruptionCount();
        editor(dialog)->setPlainText(QStringLiteral("while True: pass"));
        // The edit returns only when the run is over, so the interruption has already been counted
        // here.
        QCOMPARE(PythonQt::interruptionCount(), interruptions + 1);
        QVERIFY(!PythonQt::isLost());
        QCOMPARE(editor(dialog)->toPlainText(), QStringLiteral("while True: pass"));
        QVERIFY(dialog->scriptableObject());
        PythonQt::setRunLimitMs(PythonQt::kDefaultRunLimitMs);
        // Leaves "while True: pas", where the unknown name ends the loop with an error at once.
        // The interpreter must then answer as usual.
        QTest::keyClick(editor(dialog), Qt::Key_Backspace);
        QCOMPARE(pythonValue(QStringLiteral("1 + 1")).toInt(), 2);
    }

    void storedScriptRunsFromTheStartOncePerFrame()
    {
        // The script logs once at the top level and counts in a function connected to onLoop(), so
        // its start and its frames can be told apart.
        setScripting(true, QStringLiteral("kor.log('started')\nframes = 0\ndef onFrame():\n    global frames\n"
                                          "    frames += 1\nkor.connect('onLoop()', onFrame)\n"));
        // Created before the window, so the window's refresh times depend on advanceMs() from the
        // beginning.
        ManualClock clock;
        MainWindow window;
        window.refreshTimer()->stop();
        window.document()->outputModel()->clear();
        GraphicsViewHost::install(&m_silentHost);
        // The stored script ran while the window was built, the dialog never shown.
        ScriptDialog *dialog = window.scriptDialog();
        QVERIFY(!dialog->isVisible());
        QVERIFY(dialog->scriptableObject());
        QCOMPARE(logPane(dialog)->toPlainText(), QStringLiteral("started"));
        // Running the script only connects the function; no frame has been drawn yet.
        QCOMPARE(pythonValue(QStringLiteral("frames")).toInt(), 0);

        // The first tick draws at once. Time from ticks that do not draw adds up: 50 ms is too
        // soon, and 60 ms more makes 110 ms since the last frame, which draws. Then 1 ms is too
        // soon again and 151 ms draws.
        const struct {
            qint64 advanceMs;
            bool draws;
        } ticks[] = {{0, true}, {0, false}, {50, false}, {60, true}, {1, false}, {150, true}};
        int frames = 0;
        for (const auto &tick : ticks) {
            clock.advanceMs(tick.advanceMs);
            const qint64 before = window.lastRefreshTime();
            window.refreshIfNeeded();
            // A changed refresh time is the sign of a drawn frame. The script's count must follow
            // it exactly, so ticks that are skipped do not call the script.
            const bool drew = window.lastRefreshTime() != before;
            QCOMPARE(drew, tick.draws);
            frames += drew ? 1 : 0;
            QCOMPARE(pythonValue(QStringLiteral("frames")).toInt(), frames);
        }

        // Closing the window keeps the script running.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, 60000));
        dialog->close();
        QVERIFY(!dialog->isVisible());
        // 200 ms is longer than the gaps that drew above, so the next refresh is certain to be
        // due.
        clock.advanceMs(200);
        window.refreshIfNeeded();
        QCOMPARE(pythonValue(QStringLiteral("frames")).toInt(), frames + 1);

        // Clearing stops it, and keeps the stored text for the next start.
        const QString stored = QSettings().value(QStringLiteral("script")).toString();
        editor(dialog)->clear();
        // An empty editor removes the scripting object, and with it the connection to onFrame().
        QVERIFY(!dialog->scriptableObject());
        clock.advanceMs(200);
        window.refreshIfNeeded();
        // Calling the loop directly as well shows that it does nothing without a scripting object,
        // whether or not the refresh above got that far.
        dialog->emitLoop();
        QCOMPARE(pythonValue(QStringLiteral("frames")).toInt(), frames + 1);
        QCOMPARE(QSettings().value(QStringLiteral("script")).toString(), stored);
        // Undoes the swap, so the window is the installed host again when it is destroyed at the
        // end of the case.
        GraphicsViewHost::install(&window);
    }

    // Qt Test runs this after every case, also after one that left early on a failed check, so a
    // short limit cannot leak into the next case.
    void cleanup() { PythonQt::setRunLimitMs(PythonQt::kDefaultRunLimitMs); }

    // Every script sets started before it blocks, which later proves that it really ran and was
    // not merely refused. The four differ in how hard they are to stop: two block in a call, and
    // two catch the interruption and carry on.
    void blockingRunsEndAtTheLimit_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("sleep") << QStringLiteral("import time\nstarted = True\ntime.sleep(30)\n");
        QTest::newRow("wait for an event")
            << QStringLiteral("import threading\nstarted = True\nthreading.Event().wait(30)\n");
        QTest::newRow("loop that catches the interruption")
            << QStringLiteral("import time\nstarted = True\nwhile True:\n    try:\n        time.sleep(30)\n"
                              "    except BaseException:\n        pass\n");
        // The handler calls back into the program after the interruption. Its "1" must not show,
        // since the pane is compared as a whole with the message about the stopped run.
        QTest::newRow("busy loop that catches the interruption")
            << QStringLiteral("started = True\nwhile True:\n    try:\n        while True: pass\n"
                              "    except KeyboardInterrupt:\n        kor.log(str(1))\n");
    }

    void blockingRunsEndAtTheLimit()
    {
        QFETCH(QString, script);
        setScripting(true);
        PythonQt::setRunLimitMs(kShortLimitMs);
        MainWindow window;
        window.refreshTimer()->stop();
        ScriptDialog *dialog = window.scriptDialog();
        scriptingAction(window)->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, 60000));
        // Read after the window is up and just before the script is typed, so only that run can
        // change it.
        const int before = PythonQt::interruptionCount();

        const qint64 elapsed = typeLastParenthesis(dialog, script);
        // Stopped at the limit, far under the 30 s asked for: interrupted
        // once, and it ended within the grace after that (else it would have
        // been abandoned and the interpreter lost).
        QVERIFY2(elapsed >= kShortLimitMs, qPrintable(QString::number(elapsed)));
        QVERIFY(!PythonQt::isLost());
        QCOMPARE(PythonQt::interruptionCount(), before + 1);
        QCOMPARE(editor(dialog)->toPlainText(), script);
        QCOMPARE(logPane(dialog)->toPlainText(),
            QStringLiteral("The script ran longer than %1 ms and was stopped.").arg(kShortLimitMs));
        // The mark stays false because the script did not end by itself. The next start relies on
        // this to decide whether to ask first.
        QCOMPARE(QSettings().value(QStringLiteral("scriptEnded")).toBool(), false);
        TestArtifacts::saveScreen(QStringLiteral("scriptdialog-stopped-") + QTest::currentDataTag());

        // The window and the interpreter answer, and a script that ends clears the mark.
        QVERIFY(pythonValue(QStringLiteral("started")).toBool());
        // The pane then holds only "42", so the message about the stopped run does not survive
        // into the next one.
        typeLastParenthesis(dialog, QStringLiteral("kor.log(str(6 * 7))"));
        QCOMPARE(logPane(dialog)->toPlainText(), QStringLiteral("42"));
        QCOMPARE(QSettings().value(QStringLiteral("scriptEnded")).toBool(), true);
    }

    void aStoppedScriptRunsAtTheNextStartOnlyWhenWanted_data()
    {
        QTest::addColumn<bool>("wanted");
        QTest::newRow("not wanted") << false;
        QTest::newRow("wanted") << true;
    }

    // Two windows follow each other: the first leaves a stopped script in the settings, the second
    // stands for the next program start and has to ask before running it.
    void aStoppedScriptRunsAtTheNextStartOnlyWhenWanted()
    {
        QFETCH(bool, wanted);
        const QString script = QStringLiteral("import time\nstarted = True\ntime.sleep(30)\n");
        setScripting(true);
        PythonQt::setRunLimitMs(kShortLimitMs);
        {
            MainWindow window;
            window.refreshTimer()->stop();
            // The inner block destroys the first window here, so the second one finds only what
            // the settings kept.
            typeLastParenthesis(window.scriptDialog(), script);
        }

        // The next start, on the path start-up takes: the script runs only
        // when wanted, and then under the limit, which stops it.
        DialogResponder responder;
        // The question comes up while the window is being built, so the answer has to be waiting
        // before the constructor runs.
        responder.queue(wanted ? QMessageBox::Yes : QMessageBox::No);
        const int interruptions = PythonQt::interruptionCount();
        MainWindow window;
        window.refreshTimer()->stop();
        QCOMPARE(PythonQt::interruptionCount(), interruptions + (wanted ? 1 : 0));
        QVERIFY(!PythonQt::isLost());
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().kind, Dialogs::MessageKind::Question);
        // No is the default, so pressing Return without reading does not start a script that
        // blocks.
        QCOMPARE(responder.messages.first().defaultButton, QMessageBox::No);
        QCOMPARE(responder.unexpected, 0);
        ScriptDialog *dialog = window.scriptDialog();
        // The text is in the editor whatever the answer, so it can be mended.
        QCOMPARE(editor(dialog)->toPlainText(), script);
        // The first window's run had set started too. Its absence after No shows both that the
        // script did not run and that no globals came over from the earlier window.
        QCOMPARE(pythonValue(QStringLiteral("'started' in globals()")).toBool(), wanted);
        QCOMPARE(bool(dialog->scriptableObject()), wanted);
        QCOMPARE(logPane(dialog)->toPlainText(),
            wanted ? QStringLiteral("The script ran longer than %1 ms and was stopped.").arg(kShortLimitMs)
                   : QStringLiteral("The stored script was not run: it did not end by itself when it last ran. "
                                    "Edit it to run it."));
        // False after either answer: the script was not run, or it was stopped again. Neither
        // counts as ending by itself.
        QCOMPARE(QSettings().value(QStringLiteral("scriptEnded")).toBool(), false);
    }

    // Deleting either object, or giving it another parent, would take its lifetime away from the
    // C++ side, so scripts must not find these methods at all.
    void objectsGivenToScriptsCannotBeDestroyed_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("the scripting object") << QStringLiteral("kor.deleteLater()");
        QTest::newRow("a channel value") << QStringLiteral("kor.doubleValue(1.0, 0.0, 2.0).deleteLater()");
        QTest::newRow("re-parenting the scripting object") << QStringLiteral("kor.setParent(None)");
        QTest::newRow("re-parenting a channel value")
            << QStringLiteral("kor.doubleValue(1.0, 0.0, 2.0).setParent(kor)");
    }

    void objectsGivenToScriptsCannotBeDestroyed()
    {
        QFETCH(QString, call);
        setScripting(true);
        MainWindow window;
        window.refreshTimer()->stop();
        ScriptDialog *dialog = window.scriptDialog();
        scriptingAction(window)->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, 60000));
        // A hidden method raises AttributeError, which the script turns into "refused"; a call
        // that went through would log "done". The final kor.log() also shows that the script ran
        // to its end.
        typeLastParenthesis(dialog,
            QStringLiteral("try:\n    %1\n    outcome = 'done'\nexcept AttributeError:\n    outcome = 'refused'\n"
                           "kor.log(outcome)\n")
                .arg(call));
        QCOMPARE(logPane(dialog)->toPlainText(), QStringLiteral("refused"));
        // deleteLater() acts only when the event loop handles it. Sending those events now makes a
        // deletion that slipped through take effect before the checks below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Both objects still serve the script.
        QVERIFY(dialog->scriptableObject());
        typeLastParenthesis(dialog, QStringLiteral("kor.log(kor.doubleValue(1.5, 0.0, 2.0).toString())"));
        QCOMPARE(logPane(dialog)->toPlainText(), QStringLiteral("1.500000"));
    }

    // Last: an abandoned interpreter is lost to the process.
    void aRunThatWillNotStopIsAbandoned()
    {
        // Uses the same short limit as the blocking runs, but here the interruption cannot end the
        // script, so the dialog has to give up on it.
        setScripting(true);
        PythonQt::setRunLimitMs(kShortLimitMs);
        MainWindow window;
        window.refreshTimer()->stop();
        ScriptDialog *dialog = window.scriptDialog();
        scriptingAction(window)->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, 60000));
        // Summing an endless iterator never leaves C code, where no interruption reaches.
        const qint64 elapsed =
            typeLastParenthesis(dialog, QStringLiteral("import itertools\nsum(itertools.repeat(1))\n"));
        // Abandoned after the grace; a run never abandoned would hold the
        // window for good (the bound only spares waiting for the test's end).
        QVERIFY2(elapsed < kShortLimitMs + PythonQt::kGraceMs + 60000, qPrintable(QString::number(elapsed)));
        // From here on the interpreter is unusable for the whole process, so no later case could
        // run a script.
        QVERIFY(PythonQt::isLost());
        QCOMPARE(logPane(dialog)->toPlainText(),
            QStringLiteral("The script would not stop and was abandoned: scripting is off until the program "
                           "starts again."));
        TestArtifacts::saveScreen(QStringLiteral("scriptdialog-abandoned"));

        // The window answers; scripting stays off.
        QTest::keyClick(editor(dialog), Qt::Key_Return);
        // The key press is an edit and would normally run the script. Now it runs nothing and
        // shows a different message from the one given when the run was abandoned.
        QCOMPARE(logPane(dialog)->toPlainText(),
            QStringLiteral("Scripting is off until the program starts again: a script would not stop."));
        // An abandoned script did not end by itself either, so it is marked like a stopped one.
        QCOMPARE(QSettings().value(QStringLiteral("scriptEnded")).toBool(), false);
    }
};

KORVALITE_TEST_MAIN(TestScriptDialog)
#include "tst_scriptdialog.moc"
