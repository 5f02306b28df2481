#include "scripting/scriptdialog.h"

#include "platform/pythonqt/pythonqt.h"
#include "scripting/channelvalue.h"
#include "scripting/scriptableobject.h"
#include "ui_scriptdialog.h"

#include <QtCore/QSettings>

namespace {

const char kScriptKey[] = "script";
// Python's grammar start symbol for the statements of a module.
const int kFileInput = 257;

} // namespace

ScriptDialog::ScriptDialog(QWidget *parent) : QDialog(parent, Qt::WindowFlags()), ui(std::make_unique<Ui::ScriptDialog>())
{
    // Fills the editor with the example and connects the text slot.
    ui->setupUi(this);
    PythonQt::init(PythonQt::IgnoreSiteModule | PythonQt::RedirectStdOut);
    if (PythonQt *python = PythonQt::self())
        python->registerClass(&ChannelValue::staticMetaObject);

    // Runs at once, before the window is ever shown.
    const QString stored = QSettings().value(QLatin1String(kScriptKey)).toString();
    if (!stored.isEmpty())
        ui->scriptTextEdit->setText(stored);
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

    QSettings().setValue(QLatin1String(kScriptKey), text);
    PythonQt *python = PythonQt::self();
    if (!python)
        return;
    m_scriptableObject = std::make_unique<ScriptableObject>(nullptr, ui->logTextEdit);
    m_mainModule = std::make_unique<PythonQtObjectPtr>(python->getMainModule());
    python->addObject(m_mainModule->object(), QStringLiteral("kor"), m_scriptableObject.get());
    m_mainModule->evalScript(text, kFileInput);
}
