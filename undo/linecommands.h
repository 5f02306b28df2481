#pragma once

#include "surfaces/lines/linecontainersettings.h"
#include "undo/undocommand.h"

#include <QtCore/QLineF>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QVector>
#include <QtGui/QPolygonF>

#include <memory>
#include <vector>

class Document;
class Line;

// The edits of the lines of a line container. A container is addressed by its
// row in the document and a line by its index in the container's list; both
// are looked up again at every undo and redo. Indexes are positions, not
// identities: the stack's order keeps them valid, as every change of a
// container's lines goes through these commands.
//
// The makers pass rows that hold line containers and indexes that exist; a
// command that finds otherwise when it runs leaves that target alone with a
// log line instead of crashing.

// A (container row, line index) pair.
typedef QPair<int, int> LineTarget;

// Appends one line to a container, made from a prototype the command keeps.
class AddLineCommand : public UndoCommand
{
public:
    // Takes ownership of the prototype, which never enters the container
    // itself: every redo inserts a fresh copy. The line goes to the end, at
    // the index equal to the number of lines the container holds now.
    AddLineCommand(Document *document, int row, Line *line, QUndoCommand *parent = nullptr);
    ~AddLineCommand() override;

    void undo() override;
    void redo() override;

    int row() const { return m_row; }
    int lineIndex() const { return m_lineIndex; }

private:
    int m_row = 0;
    int m_lineIndex = 0;
    std::unique_ptr<Line> m_line;
};

// Takes one line out of a container and puts it back at the same index on
// undo. The line itself goes back and forth: while it is out the command owns
// it, while it is in the container owns it, so it is deleted exactly once,
// by whichever holds it last.
class RemoveLineCommand : public UndoCommand
{
public:
    RemoveLineCommand(Document *document, int row, int lineIndex, QUndoCommand *parent = nullptr);
    ~RemoveLineCommand() override;

    void undo() override;
    void redo() override;

    int row() const { return m_row; }
    int lineIndex() const { return m_lineIndex; }
    // The line while it is out of the container, else null.
    const Line *removedLine() const { return m_removed.get(); }

private:
    int m_row = 0;
    int m_lineIndex = 0;
    std::unique_ptr<Line> m_removed;
};

// The common part of the UV and position commands: one polygon per target,
// the one before the first command of a merged run and the newest one.
class LinePolygonCommand : public UndoCommand
{
public:
    // The targets as a set (what the log prints).
    QSet<LineTarget> targets() const;
    QPolygonF oldPolygon(const LineTarget &target) const { return m_oldPolygons.value(target); }
    QPolygonF newPolygon(const LineTarget &target) const { return m_newPolygons.value(target); }

protected:
    LinePolygonCommand(Document *document, int row, int lineIndex, const QPolygonF &oldPolygon,
        const QPolygonF &newPolygon, QUndoCommand *parent);

    // Folds another command of the same class in: new targets join with
    // their polygon before, every target of `other` takes its new polygon.
    void mergeTargets(const LinePolygonCommand *other);

    // Every target with its polygon before, newest target first; every
    // target with its new polygon, in the order of their newest change.
    void applyOld();
    void applyNew();
    // Applies one polygon to one target.
    virtual void apply(const LineTarget &target, const QPolygonF &polygon) = 0;

    // In the order the targets first joined; undo walks it backwards, so
    // that when two targets share one polygon (the UVs of a container) the
    // oldest value is the one that stays.
    QVector<LineTarget> m_firstOrder;
    // In the order of their newest change; redo walks it forwards, so that
    // the newest value is the one that stays.
    QVector<LineTarget> m_lastOrder;
    QMap<LineTarget, QPolygonF> m_oldPolygons;
    QMap<LineTarget, QPolygonF> m_newPolygons;
};

// Moves the input (UV) points of a line. All lines of a container share one
// input polygon, so the document's setter gives it to every line.
class ChangeLineUvsCommand : public LinePolygonCommand
{
public:
    static const int Id = 9000;

    ChangeLineUvsCommand(Document *document, int row, int lineIndex, const QPolygonF &uvs,
        QUndoCommand *parent = nullptr);
    ~ChangeLineUvsCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand *other) override;

protected:
    void apply(const LineTarget &target, const QPolygonF &polygon) override;
};

// Moves the output points of a line. The per-line signals are held back and
// each container touched is announced once, so the views rebuild it once.
class ChangeLinePositionsCommand : public LinePolygonCommand
{
public:
    static const int Id = 9001;

    ChangeLinePositionsCommand(Document *document, int row, int lineIndex, const QPolygonF &positions,
        QUndoCommand *parent = nullptr);
    ~ChangeLinePositionsCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand *other) override;

protected:
    void apply(const LineTarget &target, const QPolygonF &polygon) override;

private:
    // One linePositionsChanged(row, 0) for every container row touched.
    void announce();
};

// Replaces all lines of a container by one line per segment. Undo puts the
// former lines back whole (points, input points, width, cap style, name),
// whatever the number of segments.
class SetLineContainerLinesCommmand : public UndoCommand
{
public:
    SetLineContainerLinesCommmand(Document *document, int row, const QVector<QLineF> &segments,
        QUndoCommand *parent = nullptr);
    ~SetLineContainerLinesCommmand() override;

    void undo() override;
    void redo() override;

    int row() const { return m_row; }
    const QVector<QLineF> &segments() const { return m_segments; }

private:
    int m_row = 0;
    // Copies of the lines the container held when the command was made.
    std::vector<std::unique_ptr<Line>> m_oldLines;
    QVector<QLineF> m_segments;
};

// Changes the line settings (texturing, blur, animation slots) of containers.
class ChangeLinesSettingsCommand : public UndoCommand
{
public:
    static const int Id = 9002;

    // With a reference row (0 or more), each target keeps its own settings
    // except for the fields in which `settings` differ from the reference
    // container's current ones; with -1 every target gets `settings`.
    ChangeLinesSettingsCommand(Document *document, const QVector<int> &rows, int refIndex,
        const LineContainerSettings &settings, QUndoCommand *parent = nullptr);
    ~ChangeLinesSettingsCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand *other) override;

    const QVector<int> &rows() const { return m_rows; }
    LineContainerSettings newSettings(int row) const { return m_newSettings.value(row); }
    LineContainerSettings oldSettings(int row) const { return m_oldSettings.value(row); }

    // The settings a target gets: `target` with every field taken from
    // `given` in which `given` differs from `reference` (floats differ when
    // they compare unequal or either is not a number).
    static LineContainerSettings derive(const LineContainerSettings &target, const LineContainerSettings &reference,
        const LineContainerSettings &given);

private:
    QVector<int> m_rows;
    int m_refIndex = -1;
    QMap<int, LineContainerSettings> m_oldSettings;
    QMap<int, LineContainerSettings> m_newSettings;
};

// The common part of the width and style commands: per target row the lines
// they act on (the selected ones, or all when none is selected, fixed at
// construction), with a value before and a new value per line.
class LineValueCommand : public UndoCommand
{
public:
    const QVector<int> &rows() const { return m_rows; }
    QVector<int> affectedLines(int row) const { return m_affected.value(row); }
    double oldValue(int row, int line) const { return m_oldValues.value(LineTarget(row, line)); }
    double newValue(int row, int line) const { return m_newValues.value(LineTarget(row, line)); }

protected:
    LineValueCommand(Document *document, const QVector<int> &rows, QUndoCommand *parent);

    // Records the affected lines of every target row; `current` reads a
    // line's value before, `value` is the new one.
    template <class Read>
    void record(double value, Read current);
    // Same rows with the same affected lines: takes the other's new values.
    bool mergeValues(const LineValueCommand *other);

    QVector<int> m_rows;
    QMap<int, QVector<int>> m_affected;
    QMap<LineTarget, double> m_oldValues;
    QMap<LineTarget, double> m_newValues;
};

// Changes the width of the affected lines. The per-line signals are held
// back; each target row is announced once, as lineSettingsChanged(row, 0).
class ChangeLineWidthCommand : public LineValueCommand
{
public:
    static const int Id = 9003;

    ChangeLineWidthCommand(Document *document, const QVector<int> &rows, double width,
        QUndoCommand *parent = nullptr);
    ~ChangeLineWidthCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    void apply(const QMap<LineTarget, double> &values);
};

// Changes the cap style of the affected lines: 0 flat, anything else round.
// The value before is recorded as 0 or 1, so undo restores flat or round.
class ChangeLineStyleCommand : public LineValueCommand
{
public:
    static const int Id = 9004;

    ChangeLineStyleCommand(Document *document, const QVector<int> &rows, int style,
        QUndoCommand *parent = nullptr);
    ~ChangeLineStyleCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    void apply(const QMap<LineTarget, double> &values);
};
