#pragma once

#include <QtCore/QtGlobal>
#include <QtWidgets/QUndoCommand>

#include <typeinfo>

class Document;
class Surface;

// The surface at a row of the document, or null for a row outside the list.
Surface *surfaceAtRow(Document *document, int row);
// One LOG line for a command that leaves a row out: its function, the row and
// the kind of surface the row should have held.
void reportRowWithout(const char *function, int row, const char *kind);

// The surface of kind T at a row, or null after reportRowWithout: commands
// never trust the rows they were made with.
template <class T>
T *surfaceOfKind(Document *document, int row, const char *function, const char *kind)
{
    T *surface = dynamic_cast<T *>(surfaceAtRow(document, row));
    if (!surface)
        reportRowWithout(function, row, kind);
    return surface;
}

// The common shape of every undoable edit of a project. A maker (a slot of the
// document, the output model, the preset model...) builds the command without
// a parent, reading the old values from the model, and hands it to
// Document::pushCommand; from then on the stack owns it and runs redo() at
// once. redo() and undo() write one INFO line (the function signature, then
// the targets and values) and change the model only through its direct
// setters, never through the slots that would push further commands.
//
// Commands that a drag or a slider produces in quick succession merge: they
// carry a fixed id and fold into the command pushed just before them when
// that one is of exactly the same class and was made at most 200 ms earlier.
// The ids are not unique across classes, so the class is checked as well.
//
// Main thread only.
class UndoCommand : public QUndoCommand
{
public:
    // Two stamps this far apart still merge; one millisecond more does not.
    static const qint64 MergeWindowMs = 200;

    explicit UndoCommand(Document *document, QUndoCommand *parent = nullptr);
    ~UndoCommand() override;

    // Not owned: the document outlives every command on its stack.
    Document *document() const { return m_document; }

    // The creation stamp of a merging command in milliseconds of the program
    // clock, -1 while unstamped.
    qint64 timeStamp() const { return m_time; }

    // Whether the two stamps lie at most MergeWindowMs apart, either way. An
    // unstamped command is never within the window.
    static bool withinMergeWindow(qint64 first, qint64 second);

protected:
    // Takes the creation stamp; merging commands call it in their constructor.
    void stampTime();

    // What mergeWith() of a merging command starts with: `other` as the same
    // class T, when it may be folded into this command (same id, not -1,
    // exactly the same class, stamps within the window), else null. T is the
    // class whose mergeWith() asks; a subclass that inherits that mergeWith()
    // merges only with its own kind.
    template <class T>
    const T *mergeCandidate(const QUndoCommand *other) const
    {
        if (!other || id() == -1 || other->id() != id())
            return nullptr;
        if (typeid(*other) != typeid(*this))
            return nullptr;
        const T *candidate = dynamic_cast<const T *>(other);
        if (!candidate || !withinMergeWindow(m_time, candidate->timeStamp()))
            return nullptr;
        return candidate;
    }

    // After a merge the window slides on from the newer command.
    void takeTimeStamp(const UndoCommand *other) { m_time = other->m_time; }

    Document *m_document = nullptr;
    qint64 m_time = -1;
};
