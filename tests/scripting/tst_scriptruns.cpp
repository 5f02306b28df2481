// A script imports a 3D model through the command tree, and the user edits
// the script while the model loads. The import runs after the script's call
// has returned, as an import from any control does; every key the user types
// meanwhile runs the new text as a run of its own with its own limit and its
// own grace. Such short runs end and scripting stays on; the import's own run
// is stopped as any run past its limit is; only a run that will not end is
// abandoned.
#include "scripting/scriptdialog.h"

#include "core/filepath.h"
#include "core/installable.h"
#include "document/document.h"
#include "platform/pythonqt/pythonqt.h"
#include "surface3d/mesh3dload.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>
#include <QtWidgets/QTextEdit>

#include <functional>
#include <utility>

namespace {

const int kShortLimitMs = 400;

// The loads of the imports: what the window's runner does with the events
// going while a worker loads, done here by the test's own work before the
// load runs on the calling thread.
class HeldLoad : public Mesh3DLoadRunner
{
public:
    HeldLoad() : m_previous(CFInstallable<Mesh3DLoadRunner>::installed())
    {
        CFInstallable<Mesh3DLoadRunner>::install(this);
    }
    ~HeldLoad() override { CFInstallable<Mesh3DLoadRunner>::install(m_previous); }
    HeldLoad(const HeldLoad &) = delete;
    HeldLoad &operator=(const HeldLoad &) = delete;

    Mesh3DLoad run(const QString &, const std::function<Mesh3DLoad(const Mesh3DLoadProgress &)> &load) override
    {
        ++loads;
        if (whileLoading)
            std::exchange(whileLoading, nullptr)();
        return load(Mesh3DLoadProgress());
    }

    // Done once, by the next load.
    std::function<void()> whileLoading;
    int loads = 0;

private:
    Mesh3DLoadRunner *m_previous = nullptr;
};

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

// Puts script into the editor without its last closing parenthesis (a text
// that runs nothing), then types that parenthesis: the whole script runs in
// the key press.
void typeLastParenthesis(ScriptDialog *dialog, const QString &script)
{
    const int closing = script.lastIndexOf(QLatin1Char(')'));
    editor(dialog)->setPlainText(script.left(closing) + script.mid(closing + 1));
    QTextCursor cursor = editor(dialog)->textCursor();
    cursor.setPosition(closing);
    editor(dialog)->setTextCursor(cursor);
    QTest::keyClick(editor(dialog), ')');
}

// The script that imports the model at path, then goes on.
QString importScript(const QString &path, const QString &after)
{
    return QStringLiteral("kor.setControlNodeValue('/application/file/import3dObject', '%1')\n%2\n").arg(path, after);
}

} // namespace

class TestScriptRuns : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_model;

    // The window with its script dialog shown, under the short limit.
    void open(MainWindow &window)
    {
        window.refreshTimer()->stop();
        scriptingAction(window)->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(window.scriptDialog()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A flat square of two triangles.
        m_model = m_folder.filePath(QStringLiteral("square.obj"));
        QFile file(m_model);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                   "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    }

    void init()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("enableScripting"), true);
        settings.remove(QStringLiteral("scriptEnded"));
        settings.remove(QStringLiteral("script"));
        PythonQt::setRunLimitMs(kShortLimitMs);
    }

    void cleanup() { PythonQt::setRunLimitMs(PythonQt::kDefaultRunLimitMs); }

    void anEditDuringAnImportRunsAndScriptingStaysOn()
    {
        MainWindow window;
        open(window);
        ScriptDialog *dialog = window.scriptDialog();
        HeldLoad held;
        QElapsedTimer sinceRun;
        QString logWhileLoading;
        held.whileLoading = [&] {
            // A long load: past the import run's limit and a grace after it.
            QVERIFY(QTest::qWaitFor(
                [&] { return sinceRun.elapsed() > kShortLimitMs + PythonQt::kGraceMs + 500; }, 60000));
            // The user writes another script meanwhile.
            editor(dialog)->selectAll();
            QTest::keyClicks(editor(dialog), QStringLiteral("kor.log('edited')"));
            logWhileLoading = logPane(dialog)->toPlainText();
        };
        sinceRun.start();
        // Once back from the import the script goes on past its limit.
        typeLastParenthesis(dialog, importScript(m_model, QStringLiteral("while True: pass")));

        QTRY_COMPARE_WITH_TIMEOUT(held.loads, 1, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(window.document()->mesh3DFileIndex(FilePath(m_model)) >= 0, 120000);
        QCOMPARE(logWhileLoading, QStringLiteral("edited"));
        QVERIFY(!PythonQt::isLost());
        // The import's run was stopped; the edited script ran to its end.
        QCOMPARE(logPane(dialog)->toPlainText(), QStringLiteral("edited"));
        QCOMPARE(editor(dialog)->toPlainText(), QStringLiteral("kor.log('edited')"));
        QCOMPARE(QSettings().value(QStringLiteral("script")).toString(), QStringLiteral("kor.log('edited')"));
        QCOMPARE(QSettings().value(QStringLiteral("scriptEnded")).toBool(), true);
        TestArtifacts::saveScreen(QStringLiteral("scriptruns-edit-during-import"));

        // Scripting answers on.
        typeLastParenthesis(dialog, QStringLiteral("kor.log(str(6 * 7))"));
        QCOMPARE(logPane(dialog)->toPlainText(), QStringLiteral("42"));
    }

    // Last: an abandoned interpreter is lost to the process.
    void anEditThatWillNotEndIsAbandoned()
    {
        MainWindow window;
        open(window);
        ScriptDialog *dialog = window.scriptDialog();
        HeldLoad held;
        held.whileLoading = [&] {
            // Summing an endless iterator never leaves C code, where no
            // interruption reaches.
            typeLastParenthesis(dialog, QStringLiteral("import itertools\nsum(itertools.repeat(1))\n"));
        };
        typeLastParenthesis(dialog, importScript(m_model, QStringLiteral("kor.log('imported')")));

        // The import went through; scripting is off, said once.
        QTRY_COMPARE_WITH_TIMEOUT(held.loads, 1, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(window.document()->mesh3DFileIndex(FilePath(m_model)) >= 0, 120000);
        QVERIFY(PythonQt::isLost());
        QCOMPARE(logPane(dialog)->toPlainText(),
            QStringLiteral("The script would not stop and was abandoned: scripting is off until the program "
                           "starts again."));
        TestArtifacts::saveScreen(QStringLiteral("scriptruns-abandoned-during-import"));
        QTest::keyClick(editor(dialog), Qt::Key_Return);
        QCOMPARE(logPane(dialog)->toPlainText(),
            QStringLiteral("Scripting is off until the program starts again: a script would not stop."));
    }
};

KORVALITE_TEST_MAIN(TestScriptRuns)
#include "tst_scriptruns.moc"
