#pragma once

#include <QtWidgets/QUndoStack>

// The document's history: a QUndoStack that refuses a push while one of its
// steps runs. QUndoStack itself takes a command pushed from inside another
// command's undo() or redo(), as a view answering the step's change signals
// would send it: the push cuts the redo side, possibly the very commands the
// step still walks, and slips a step between the halves of another. Here such
// a command is deleted unrun; debug builds log it.
//
// QUndoStack's push, undo, redo and setIndex are not virtual: these hide
// them, so the history is always held as an UndoStack (Document::undoStack()
// gives one). Main thread only.
class UndoStack : public QUndoStack
{
    Q_OBJECT

public:
    explicit UndoStack(QObject *parent = nullptr);
    ~UndoStack() override;

    // Takes the command and runs its redo(), as QUndoStack does; false when
    // a step was running and the command was deleted instead.
    bool push(QUndoCommand *command);
    // True while undo(), redo(), setIndex() or discardLastStep() runs commands.
    bool isStepRunning() const { return m_stepRunning != 0; }
    // Takes the last step back and out of the history, so nothing is left to
    // redo; nothing when there is no step to take back. Never called while a
    // macro is open: its caller knows, the stack does not say.
    void discardLastStep();

public Q_SLOTS:
    void undo();
    void redo();
    void setIndex(int index);

private:
    int m_stepRunning = 0;
};
