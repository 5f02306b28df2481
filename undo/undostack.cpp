#include "undo/undostack.h"

#include "core/log.h"

namespace {

// Counts a running step for as long as it lives.
class StepRun
{
public:
    explicit StepRun(int &count)
        : m_count(count)
    {
        ++m_count;
    }
    ~StepRun() { --m_count; }
    StepRun(const StepRun &) = delete;
    StepRun &operator=(const StepRun &) = delete;

private:
    int &m_count;
};

} // namespace

UndoStack::UndoStack(QObject *parent)
    : QUndoStack(parent)
{
}

UndoStack::~UndoStack() = default;

bool UndoStack::push(QUndoCommand *command)
{
    if (!command)
        return false;
    if (m_stepRunning != 0) {
        // In a release build the views' answers to a step are routine and
        // harmless once refused; a debug build names them so they get mended.
#ifndef QT_NO_DEBUG
        qLogMsg().noquote() << Q_FUNC_INFO << "refused while a step runs:" << command->text();
#endif
        delete command;
        return false;
    }
    QUndoStack::push(command);
    return true;
}

void UndoStack::undo()
{
    StepRun run(m_stepRunning);
    QUndoStack::undo();
}

void UndoStack::redo()
{
    StepRun run(m_stepRunning);
    QUndoStack::redo();
}

void UndoStack::setIndex(int index)
{
    StepRun run(m_stepRunning);
    QUndoStack::setIndex(index);
}

void UndoStack::discardLastStep()
{
    const int last = index() - 1;
    if (last < 0)
        return;
    StepRun run(m_stepRunning);
    // The stack deletes a command that is obsolete when it is undone, but
    // skips the undo of one already obsolete: undo it here first.
    auto *command = const_cast<QUndoCommand *>(this->command(last));
    command->undo();
    command->setObsolete(true);
    QUndoStack::undo();
}
