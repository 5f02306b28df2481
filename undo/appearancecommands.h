#pragma once

#include "document/surfacefield.h"
#include "surfaces/surface.h"
#include "undo/undocommand.h"

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVector>
#include <QtGui/QPolygonF>

class Document;

// The commands that change one appearance property of surfaces. The plain
// values (opacity, the red, green and blue of the modulation colour, the
// blend mode, the UV flip, a mask's inversion, the visible flag) are one recorded step,
// ChangeSurfaceValuesCommand; the lock and the name have commands of their
// own. Each is pushed by one slot of the document.

// A recorded change of one plain value of surfaces: for each row given (in
// the order given, a row given twice counted twice) the value before, read
// when the step is made, and the value after. Undo and redo write one INFO
// line and then put each row's recorded value back through the document's
// direct setter of the field, in list order, each with the field's change
// notice (from no writer). A row outside the list when the step is made
// records a neutral value (white's component, "Over", no flip, not
// inverted), but for the visible flag, whose step leaves such a row out
// (and records a row given twice once; one that found no row is dropped);
// the setters check the rows, so a row that no longer fits the list is
// skipped there, and a row that holds no mask keeps no inversion.
//
// The colour components merge with a step of the same field pushed just
// before, made at most 200 ms earlier, for the same rows in the same order:
// the merged step keeps its values before and takes the newer ones after,
// so a slider drag is one history step. The visible flag merges so whatever
// the rows, each row keeping its oldest value before and its newest after.
// The other values never merge.
class ChangeSurfaceValuesCommand : public UndoCommand
{
public:
    // field: Opacity, Red, Green, Blue (a double, 0 to 1), BlendMode (a
    // Surface::BlendModes value), UvFlip (Surface::Flips), InvertMask or
    // Visible (a bool); value, the value after for every row.
    ChangeSurfaceValuesCommand(Document *document, SurfaceField field, const QVector<int> &rows,
        const QVariant &value, QUndoCommand *parent = nullptr);
    ~ChangeSurfaceValuesCommand() override;

    void undo() override;
    void redo() override;
    // The ids the colour and visible steps have always had; -1 for the others.
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

    SurfaceField field() const { return m_field; }
    const QVector<int> &rows() const { return m_rows; }
    const QVector<QVariant> &before() const { return m_before; }
    const QVector<QVariant> &after() const { return m_after; }

private:
    void apply(const QVector<QVariant> &values, const char *function);

    SurfaceField m_field;
    QVector<int> m_rows;
    QVector<QVariant> m_before;
    QVector<QVariant> m_after;
};

class ChangeLockedCommand : public UndoCommand
{
public:
    ChangeLockedCommand(Document *document, const QVector<int> &indexes, bool locked,
        QUndoCommand *parent = nullptr);
    ~ChangeLockedCommand() override;

    void undo() override;
    void redo() override;

    const QVector<bool> &oldValues() const { return m_oldValues; }

private:
    QVector<int> m_indexes;
    QVector<bool> m_oldValues;
    bool m_newValue = false;
};

// One surface's name. The maker has made the name unique already.
class ChangeNameCommand : public UndoCommand
{
public:
    ChangeNameCommand(Document *document, int row, const QString &name, QUndoCommand *parent = nullptr);
    ~ChangeNameCommand() override;

    void undo() override;
    void redo() override;

    const QString &oldName() const { return m_oldName; }
    const QString &newName() const { return m_newName; }

private:
    int m_row = 0;
    QString m_oldName;
    QString m_newName;
};
