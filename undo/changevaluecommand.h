#pragma once

#include "core/log.h"
#include "document/surfacefield.h"
#include "undo/undocommand.h"

#include <QtCore/QMap>
#include <QtCore/QModelIndex>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <functional>

class Document;
class Output;
class OutputModel;
class Surface;

namespace ValueCommandSupport {

// The object at a row of a model: the document's surface, the output model's
// output. Null outside the list.
Surface *element(Document *document, int row);
Output *element(OutputModel *model, int row);

// The document behind a model, for the command base; null for the output
// model, whose commands never touch the document.
// The change notice of the field of the row's surface, from no writer
// (Document::surfaceChanged); announceField is its form for m_announce.
void announce(Document &document, int row, SurfaceField field);
template <SurfaceField Field>
void announceField(Document &document, int row)
{
    announce(document, row, Field);
}

inline Document *documentOf(Document *document) { return document; }
template <class M>
Document *documentOf(M *)
{
    return nullptr;
}

// The type a function template was instantiated with, as the compiler spells
// it ("double", "K4::Polygon"), cut out of the function's pretty signature.
QString typeFromSignature(const char *signature);
template <class T>
QString spelledType()
{
    return typeFromSignature(Q_FUNC_INFO);
}

// "virtual void ChangeValueCommand<Document, double, Surface>::undo()
// [DM = Document, T = double, C = Surface]": the same text whatever compiler
// built the program, so that the log reads alike everywhere.
QString signature(const QString &model, const QString &value, const QString &target, const char *function);

} // namespace ValueCommandSupport

// The undo command that changes one stored value of objects addressed by row
// in a model (DM: the document, or the output model), the target objects being
// of class C, the value of type T. It records the value of each target row
// before the command and the value after it, applies either set through a
// setter of C, announces each change through a signal of the model, and
// merges with a later command of the same class made within the merge
// window, collecting the rows of both: the merged command keeps each row's
// oldest value and newest value.
//
// The template by itself never merges (id -1); instances give their own id.
// A row that holds no object of class C when the command is made is left out
// with a log line, and one that no longer does when it runs is skipped, so a
// history that no longer fits the model never crashes.
template <class DM, class T, class C>
class ChangeValueCommand : public UndoCommand
{
public:
    // The getter returns the value by const reference, or (ValueGetter) by
    // value. Only the constructor uses it.
    typedef const T &(C::*Getter)() const;
    typedef T (C::*ValueGetter)() const;
    // Any member function of C taking the value by value or by const
    // reference; a virtual one runs the override of the target's own class.
    typedef std::function<void(C &, const T &)> Setter;
    typedef void (DM::*ChangedSignal)(int);
    typedef void (*Announce)(DM &, int row);

    ChangeValueCommand(DM *model, int row, const T &value, Getter getter, Setter setter,
        QUndoCommand *parent = nullptr)
        : UndoCommand(ValueCommandSupport::documentOf(model), parent)
        , m_model(model)
        , m_setter(std::move(setter))
    {
        if (C *target = targetOf(row))
            record(row, (target->*getter)(), value);
        else
            reportMissing(Q_FUNC_INFO, row);
        stampTime();
    }

    ChangeValueCommand(DM *model, int row, const T &value, ValueGetter getter, Setter setter,
        QUndoCommand *parent = nullptr)
        : UndoCommand(ValueCommandSupport::documentOf(model), parent)
        , m_model(model)
        , m_setter(std::move(setter))
    {
        if (C *target = targetOf(row))
            record(row, (target->*getter)(), value);
        else
            reportMissing(Q_FUNC_INFO, row);
        stampTime();
    }

    ~ChangeValueCommand() override = default;

    void undo() override { apply(m_oldValues, "undo"); }
    void redo() override
    {
        apply(m_newValues, "redo");
        // A command that found none of its rows would be a step that does
        // nothing: the stack drops it instead of keeping it.
        if (m_targets.isEmpty())
            setObsolete(true);
    }

    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *newer = mergeCandidate<ChangeValueCommand>(other);
        if (!newer)
            return false;
        for (int row : newer->m_targets) {
            if (!m_targets.contains(row)) {
                m_targets.insert(row);
                m_oldValues.insert(row, newer->m_oldValues.value(row));
            }
            m_newValues.insert(row, newer->m_newValues.value(row));
        }
        takeTimeStamp(newer);
        return true;
    }

    DM *model() const { return m_model; }
    const QSet<int> &targets() const { return m_targets; }
    const QMap<int, T> &oldValues() const { return m_oldValues; }
    const QMap<int, T> &newValues() const { return m_newValues; }

protected:
    // The text that opens the log lines of undo ("undo") and redo ("redo").
    static QString logSignature(const char *function)
    {
        return ValueCommandSupport::signature(ValueCommandSupport::spelledType<DM>(),
            ValueCommandSupport::spelledType<T>(), ValueCommandSupport::spelledType<C>(), function);
    }

    DM *m_model = nullptr;
    QSet<int> m_targets;
    QMap<int, T> m_oldValues;
    QMap<int, T> m_newValues;
    Setter m_setter;
    // Emitted with the row after each change; null unless the instance sets it.
    ChangedSignal m_changedSignal = nullptr;
    // Called with the row after each change instead, where the model tells
    // the change in a notice of its own; null unless the instance sets it.
    Announce m_announce = nullptr;
    // With a change signal or notice, the model's dataChanged is emitted as well.
    bool m_emitDataChanged = false;

private:
    C *targetOf(int row) const
    {
        auto *element = m_model ? ValueCommandSupport::element(m_model, row) : nullptr;
        return dynamic_cast<C *>(element);
    }

    void record(int row, const T &oldValue, const T &newValue)
    {
        m_targets.insert(row);
        m_oldValues.insert(row, oldValue);
        m_newValues.insert(row, newValue);
    }

    void reportMissing(const char *function, int row) const
    {
        qLogMsg() << function << "row" << row << "holds no object of the edited kind; left out";
    }

    void apply(const QMap<int, T> &values, const char *function)
    {
        const QString signature = logSignature(function);
        qInfoMsg().noquote() << signature << m_targets;
        for (int row : m_targets) {
            C *target = targetOf(row);
            if (!target) {
                qLogMsg().noquote() << signature << "row" << row << "holds no object of the edited kind; skipped";
                continue;
            }
            m_setter(*target, values.value(row));
            if (m_changedSignal)
                Q_EMIT(m_model->*m_changedSignal)(row);
            if (m_announce)
                m_announce(*m_model, row);
            if ((!m_changedSignal && !m_announce) || m_emitDataChanged) {
                const QModelIndex index = m_model->index(row, 0, QModelIndex());
                Q_EMIT m_model->dataChanged(index, index, QVector<int>());
            }
        }
    }
};
