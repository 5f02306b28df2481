#include "scripting/scriptdialog.h"

#include "platform/pythonqt/pythonqt.h"
#include "scripting/channelvalue.h"
#include "scripting/scriptableobject.h"
#include "core/dialogs.h"
#include "ui_scriptdialog.h"

#include <QtCore/QSettings>
#include <QtCore/QSignalBlocker>

#include <utility>

namespace {

const char kScriptKey[] = "script";
// False from the moment the stored script starts running until it has ended
// by itself: a script that had to be stopped, or whose run never came back,
// is not run again at the next start without asking.
const char kScriptEndedKey[] = "scriptEnded";
// Python's grammar start symbol for the statements of a module.
const int kFileInput = 257;

} // namespace

ScriptDialog::ScriptDialog(QWidget *parent) : QDialog(parent, Qt::WindowFlags()), ui(std::make_unique<Ui::ScriptDialog>())
{
    // Fills the editor with the example and connects the text slot.
    ui->setupUi(this);
    PythonQt::init(PythonQt::IgnoreSiteModule | PythonQt::RedirectStdOut);
    if (PythonQt *python = PythonQt::self()) {
        python->registerClass(&ChannelValue::staticMetaObject);
        connect(python, &PythonQt::runStopped, this, &ScriptDialog::runStopped);
    }

    // Runs at once, before the window is ever shown; unless its last run
    // did not end, and the operator does not want it now.
    QSettings settings;
    const QString stored = settings.value(QLatin1String(kScriptKey)).toString();
    if (!stored.isEmpty()) {
        if (!PythonQt::self() || settings.value(QLatin1String(kScriptEndedKey), true).toBool()
            || Dialogs::question(nullptr, tr("Script"),
                   tr("The stored script did not end by itself when it last ran. Run it now?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                == QMessageBox::Yes) {
            ui->scriptTextEdit->setText(stored);
        } else {
            const QSignalBlocker blocker(ui->scriptTextEdit);
            ui->scriptTextEdit->setText(stored);
            logLine(tr("The stored script was not run: it did not end by itself when it last ran. "
                       "Edit it to run it."));
        }
    }
    ui->logTextEdit->setAcceptRichText(false);
}

ScriptDialog::~ScriptDialog()
{
    // Drops the script like an emptied editor, which stores nothing.
    ui->scriptTextEdit->setText(QString());
    PythonQt::cleanup();
}

void ScriptDialog::emitLoop()
{
    if (m_scriptableObject)
        Q_EMIT m_scriptableObject->onLoop();
}

void ScriptDialog::on_scriptTextEdit_textChanged()
{
    m_mainModule.reset();
    // Its connections to Python callables go with it.
    m_scriptableObject.reset();
    const QString text = ui->scriptTextEdit->toPlainText();
    ui->logTextEdit->clear();
    if (text.isEmpty())
        return;

    QSettings settings;
    settings.setValue(QLatin1String(kScriptKey), text);
    PythonQt *python = PythonQt::self();
    if (!python || PythonQt::isLost()) {
        if (PythonQt::isLost())
            logLine(tr("Scripting is off until the program starts again: a script would not stop."));
        return;
    }
    // On disk before the run: should it never come back, the next start asks.
    settings.setValue(QLatin1String(kScriptEndedKey), false);
    settings.sync();
    m_runStopped = false;
    const int run = ++m_textRuns;
    m_scriptableObject = std::make_unique<ScriptableObject>(nullptr, ui->logTextEdit);
    m_mainModule = std::make_unique<PythonQtObjectPtr>(python->getMainModule());
    python->addObject(m_mainModule->object(), QStringLiteral("kor"), m_scriptableObject.get());
    const int outer = std::exchange(m_evaluating, run);
    m_mainModule->evalScript(text, kFileInput);
    m_evaluating = outer;
    if (!m_runStopped && run == m_textRuns)
        settings.setValue(QLatin1String(kScriptEndedKey), true);
}

void ScriptDialog::runStopped(bool abandoned)
{
    // A run of a text that has been replaced meanwhile says nothing of the
    // stored one; signal-driven runs (outside any evaluation) are of the
    // stored text.
    if (m_evaluating == 0 || m_evaluating == m_textRuns) {
        m_runStopped = true;
        QSettings().setValue(QLatin1String(kScriptEndedKey), false);
    }
    if (abandoned) {
        logLine(tr("The script would not stop and was abandoned: scripting is off until the program starts "
                   "again."));
    } else {
        logLine(tr("The script ran longer than %1 ms and was stopped.").arg(PythonQt::runLimitMs()));
    }
}

void ScriptDialog::logLine(const QString &text)
{
    ui->logTextEdit->append(text);
}
