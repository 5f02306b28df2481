// The script dialog in the main window: the example, runs on every edit, the
// stored script, the per-frame loop and what closing and clearing leave.
#include "scripting/scriptdialog.h"

#include "control/mapping/controlnode.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsview.h"
#include "editor/graphicsviewhost.h"
#include "platform/pythonqt/pythonqt.h"
#include "scripting/scriptableobject.h"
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
    void onVBL(GraphicsView *) override {}
    bool viewUpdatesEnabled() const override { return true; }
    bool quitting() const override { return false; }
};

QVariant pythonValue(const QString &expression)
{
    PythonQtObjectPtr module = PythonQt::self()->getMainModule();
    return module.evalScript(expression, 258);
}

QTextEdit *editor(ScriptDialog *dialog)
{
    return dialog->findChild<QTextEdit *>(QStringLiteral("scriptTextEdit"));
}

QTextEdit *logPane(ScriptDialog *dialog)
{
    return dialog->findChild<QTextEdit *>(QStringLiteral("logTextEdit"));
}

QAction *scriptingAction(MainWindow &window)
{
    for (QAction *action : window.findChildren<QAction *>()) {
        if (action->text() == QLatin1String("Scripting..."))
            return action;
    }
    return nullptr;
}

const char kCounter[] = "import builtins\nbuiltins.runs = getattr(builtins, 'runs', 0) + 1\n";

} // namespace

class TestScriptDialog : public QObject
{
    Q_OBJECT

private:
    SilentHost m_silentHost;

    void setScripting(bool enabled, const QString &stored = QString())
    {
        QSettings settings;
        settings.setValue(QStringLiteral("enableScripting"), enabled);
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
        QVERIFY(!dialog->scriptableObject());
        const QString example = editor(dialog)->toPlainText();
        QVERIFY2(example.startsWith(QLatin1String("import time;\nimport math;\n\n# ")), qPrintable(example.left(60)));
        QVERIFY(example.contains(QLatin1String("\n\nstartupTime=time.time();\n\n# ")));
        QVERIFY(example.contains(QLatin1String("\n#kor.connect(\"onLoop()\", generateOscEventsFromTime)")));
        QCOMPARE(editor(dialog)->font().pointSize() > 0, true);
        QVERIFY(!pythonValue(QStringLiteral("'startupTime' in globals()")).toBool());

        scriptingAction(window)->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Script"));
        editor(dialog)->moveCursor(QTextCursor::End);
        QTest::keyClick(editor(dialog), Qt::Key_Return);
        QVERIFY(dialog->scriptableObject());
        QVERIFY(pythonValue(QStringLiteral("'startupTime' in globals() and callable(generateOscEventsFromTime)")).toBool());
        QCOMPARE(QSettings().value(QStringLiteral("script")).toString(), example + QLatin1Char('\n'));
        editor(dialog)->insertPlainText(QStringLiteral("kor.log(kor.getChannelValue('/x/y').toString())"));
        QCOMPARE(logPane(dialog)->toPlainText(),
            QStringLiteral("Error in getChannelValue: Channel does not exist:/x/y\nINVALID VALUE"));
        TestArtifacts::saveScreen(QStringLiteral("scriptdialog"));

        // Each prefix of what is typed runs, half-typed or not, and shows no message.
        editor(dialog)->setPlainText(QString::fromLatin1(kCounter));
        QCOMPARE(pythonValue(QStringLiteral("runs")).toInt(), 1);
        editor(dialog)->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor(dialog), QStringLiteral("(1"));
        QCOMPARE(pythonValue(QStringLiteral("runs")).toInt(), 1);
        QTest::keyClicks(editor(dialog), QStringLiteral(")#x"));
        QCOMPARE(pythonValue(QStringLiteral("runs")).toInt(), 4);
        QCOMPARE(logPane(dialog)->toPlainText(), QString());

        // A half-typed endless loop is stopped; its text stays to be mended.
        PythonQt::setRunLimitMs(300);
        QElapsedTimer timer;
        timer.start();
        editor(dialog)->setPlainText(QStringLiteral("while True: pass"));
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(editor(dialog)->toPlainText(), QStringLiteral("while True: pass"));
        QVERIFY(dialog->scriptableObject());
        PythonQt::setRunLimitMs(PythonQt::kDefaultRunLimitMs);
        QTest::keyClick(editor(dialog), Qt::Key_Backspace);
        QCOMPARE(pythonValue(QStringLiteral("1 + 1")).toInt(), 2);
    }

    void storedScriptRunsFromTheStartOncePerFrame()
    {
        setScripting(true, QStringLiteral("kor.log('started')\nframes = 0\ndef onFrame():\n    global frames\n"
                                          "    frames += 1\nkor.connect('onLoop()', onFrame)\n"));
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
        QCOMPARE(pythonValue(QStringLiteral("frames")).toInt(), 0);

        const struct {
            qint64 advanceMs;
            bool draws;
        } ticks[] = {{0, true}, {0, false}, {50, false}, {60, true}, {1, false}, {150, true}};
        int frames = 0;
        for (const auto &tick : ticks) {
            clock.advanceMs(tick.advanceMs);
            const qint64 before = window.lastRefreshTime();
            window.refreshIfNeeded();
            const bool drew = window.lastRefreshTime() != before;
            QCOMPARE(drew, tick.draws);
            frames += drew ? 1 : 0;
            QCOMPARE(pythonValue(QStringLiteral("frames")).toInt(), frames);
        }

        // Closing the window keeps the script running.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->close();
        QVERIFY(!dialog->isVisible());
        clock.advanceMs(200);
        window.refreshIfNeeded();
        QCOMPARE(pythonValue(QStringLiteral("frames")).toInt(), frames + 1);

        // Clearing stops it, and keeps the stored text for the next start.
        const QString stored = QSettings().value(QStringLiteral("script")).toString();
        editor(dialog)->clear();
        QVERIFY(!dialog->scriptableObject());
        clock.advanceMs(200);
        window.refreshIfNeeded();
        dialog->emitLoop();
        QCOMPARE(pythonValue(QStringLiteral("frames")).toInt(), frames + 1);
        QCOMPARE(QSettings().value(QStringLiteral("script")).toString(), stored);
        GraphicsViewHost::install(&window);
    }
};

KORVALITE_TEST_MAIN(TestScriptDialog)
#include "tst_scriptdialog.moc"
