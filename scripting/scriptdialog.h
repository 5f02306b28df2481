#pragma once

#include <QtWidgets/QDialog>

#include <memory>

class PythonQtObjectPtr;
class ScriptableObject;

namespace Ui {
class ScriptDialog;
}

// The window in which the operator writes a Python script that runs inside
// the program, and the owner of what runs it: the embedded interpreter, the
// scripting object published to the script as "kor" and the stored script
// ("script" in the settings). Every change of the text runs the script again
// with a new scripting object; there is no run button. Closing the window
// only hides it: the script keeps running.
//
// A run that goes past the interpreter's limit is stopped, with a line in the
// "Log" pane; the stored script is then marked as not having ended, and the
// next start asks before it runs it.
//
// Made by the main window when "enableScripting" is set, never otherwise.
// Main thread only.
class ScriptDialog : public QDialog
{
    Q_OBJECT

public:
    // Starts the interpreter and runs the stored script, if there is one (after
    // asking, when its last run did not end by itself).
    explicit ScriptDialog(QWidget *parent = nullptr);
    // Stops the script (the stored text stays) and ends the interpreter.
    ~ScriptDialog() override;

    // Once per drawn frame: the scripting object's onLoop, when a script runs.
    void emitLoop();

    // The running script's "kor", or null while the text is empty.
    ScriptableObject *scriptableObject() const { return m_scriptableObject.get(); }

private Q_SLOTS:
    // Connected by name by the form.
    void on_scriptTextEdit_textChanged();

private:
    // A run of the script had to be interrupted, or was abandoned.
    void runStopped(bool abandoned);
    void logLine(const QString &text);

    std::unique_ptr<Ui::ScriptDialog> ui;
    std::unique_ptr<ScriptableObject> m_scriptableObject;
    std::unique_ptr<PythonQtObjectPtr> m_mainModule;
    // Set by runStopped while the text is evaluated.
    bool m_runStopped = false;
    // Counts the texts run. An edit made while a run goes on (the script's
    // slot call lets the window's events in) runs the new text inside it;
    // the older run then says nothing of the stored script.
    int m_textRuns = 0;
    // The text run whose evaluation is under way, 0 outside any.
    int m_evaluating = 0;
};
