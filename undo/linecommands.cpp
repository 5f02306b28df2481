/*
 * Undoable edits of the lines in a line container: adding and removing one, replacing the whole
 * set, and changing points, widths, cap styles and container settings. The commands hold rows and
 * line indexes, never container pointers, so they give the right result only when run in undo
 * stack order. Adding and replacing keep prototypes and hand clones to the document, while
 * removing passes the very same line back and forth. Point changes merge across lines and
 * containers and therefore remember the order of their targets; settings, width and style changes
 * merge only when they cover the same rows.
 */
#include "undo/linecommands.h"

#include "core/log.h"
#include "document/document.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"

#include <QtCore/QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// Null both for a row without a surface and for a surface of another kind. Callers look it up
// again on each run instead of keeping it, since the object behind a row can be replaced between
// undo and redo.
LineContainer *containerAt(const Document *document, int row)
{
    return dynamic_cast<LineContainer *>(document->surfaceAt(row));
}

// For existing lines only: with three lines, 0 to 2 pass. Inserting also allows 3, so the methods
// that add a line make their own test against lineCount().
bool hasLine(const LineContainer *container, int lineIndex)
{
    return container && lineIndex >= 0 && lineIndex < container->lineCount();
}

// The rows that hold line containers, in the given order; the others are
// left out with a log line.
QVector<int> containerRows(const Document *document, const QVector<int> &rows, const char *function)
{
    // Order and duplicates are kept, and merging compares these lists as they are: rows 1, 2 and
    // rows 2, 1 count as different.
    QVector<int> valid;
    for (int row : rows) {
        if (containerAt(document, row))
            valid.append(row);
        else
            qLogMsg() << function << "row" << row << "holds no line container; left out";
    }
    return valid;
}

// Floats count as different when they compare unequal or either is not a
// number, so that a NaN given on purpose is never mistaken for "unchanged".
bool differs(float a, float b)
{
    return a != b || std::isnan(a) || std::isnan(b);
}

// For two floats the plain overload above is preferred to this template; every other type, double
// included, comes here.
template <class T>
bool differs(const T &a, const T &b)
{
    return a != b;
}

// Takes slot i of `given` into `result` where it differs from `reference`;
// lists shorter than the slot are left alone.
template <class T>
void deriveSlot(QVector<T> &result, const QVector<T> &reference, const QVector<T> &given, int slot)
{
    // With a reference of 2, a given 5 replaces a result of 3, while a given 2 leaves the 3 alone
    // because nothing was changed in that slot.
    if (slot < result.size() && slot < reference.size() && slot < given.size()
        && differs(given.at(slot), reference.at(slot)))
        result[slot] = given.at(slot);
}

} // namespace

// --- AddLineCommand ------------------------------------------------------------------

AddLineCommand::AddLineCommand(Document *document, int row, Line *line, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_line(line)
{
    const LineContainer *container = containerAt(document, row);
    // The place is fixed now, at the end of the list: with four lines the new one gets index 4.
    // Without a container it is 0, and redo() declines as long as there is none.
    m_lineIndex = container ? container->lineCount() : 0;
    setText(QObject::tr("Add Line"));
}

AddLineCommand::~AddLineCommand() = default;

void AddLineCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    LineContainer *container = containerAt(m_document, m_row);
    // An index equal to lineCount() is valid here, as it appends; only a larger one would leave a
    // gap.
    if (!m_line || !container || m_lineIndex > container->lineCount()) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "has no place for line" << m_lineIndex << "; nothing added";
        return;
    }
    // A fresh clone on each run, because undo() deletes the one that was inserted. The container
    // is set before the line enters the list, so that it is never listed without one.
    auto *copy = static_cast<Line *>(m_line->clone());
    copy->setContainer(container);
    m_document->_addLine(m_row, m_lineIndex, copy);
}

void AddLineCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    LineContainer *container = containerAt(m_document, m_row);
    if (!hasLine(container, m_lineIndex)) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "has no line" << m_lineIndex << "; nothing removed";
        return;
    }
    // The pointer must be fetched before the removal: afterwards the index belongs to the next
    // line or to none. _removeLine() takes the line out of the list without destroying it.
    Line *line = m_document->lineAt(m_row, m_lineIndex);
    m_document->_removeLine(m_row, m_lineIndex);
    // The copy that redo inserted; the prototype stays with the command.
    delete line;
}

// --- RemoveLineCommand ---------------------------------------------------------------

RemoveLineCommand::RemoveLineCommand(Document *document, int row, int lineIndex, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_lineIndex(lineIndex)
{
    setText(QObject::tr("Remove Line"));
}

RemoveLineCommand::~RemoveLineCommand() = default;

void RemoveLineCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    LineContainer *container = containerAt(m_document, m_row);
    // A filled m_removed means the line is already out. Running again would take the line that
    // moved up into its index, and the reset below would destroy the one held.
    if (m_removed || !hasLine(container, m_lineIndex)) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "has no line" << m_lineIndex << "; nothing removed";
        return;
    }
    Line *line = m_document->lineAt(m_row, m_lineIndex);
    m_document->_removeLine(m_row, m_lineIndex);
    // From here the command owns the line and destroys it with itself if the removal is never
    // undone.
    m_removed.reset(line);
}

void RemoveLineCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    LineContainer *container = containerAt(m_document, m_row);
    if (!m_removed || !container || m_lineIndex > container->lineCount()) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "has no place for line" << m_lineIndex << "; nothing restored";
        return;
    }
    // The container may be a copy of the one the line left (a removed and
    // restored surface comes back as a copy).
    m_removed->setContainer(container);
    // release() hands the line over and leaves m_removed empty, which both keeps it from being
    // deleted twice and lets a later redo() pass its test. The original object goes back, not a
    // clone.
    m_document->_addLine(m_row, m_lineIndex, m_removed.release());
}

// --- LinePolygonCommand --------------------------------------------------------------

LinePolygonCommand::LinePolygonCommand(Document *document, int row, int lineIndex, const QPolygonF &oldPolygon,
    const QPolygonF &newPolygon, QUndoCommand *parent)
    : UndoCommand(document, parent)
{
    const LineTarget target(row, lineIndex);
    // The same targets in two orders: m_firstOrder by first change, for undo, and m_lastOrder by
    // latest change, for redo. The order counts because setting one line's points can change other
    // lines of the container too.
    m_firstOrder.append(target);
    m_lastOrder.append(target);
    m_oldPolygons.insert(target, oldPolygon);
    m_newPolygons.insert(target, newPolygon);
    stampTime();
}

// The set loses the order, so it will not do for applying polygons.
QSet<LineTarget> LinePolygonCommand::targets() const
{
    QSet<LineTarget> set;
    for (const LineTarget &target : m_firstOrder)
        set.insert(target);
    return set;
}

void LinePolygonCommand::mergeTargets(const LinePolygonCommand *other)
{
    // Merging a change of A into a command with both orders at A, B leaves m_firstOrder at A, B
    // and turns m_lastOrder into B, A. A keeps its oldest polygon and takes the newest one.
    for (const LineTarget &target : other->m_lastOrder) {
        // The keys of m_oldPolygons double as the set of known targets, so m_firstOrder never
        // lists one twice.
        if (!m_oldPolygons.contains(target)) {
            m_firstOrder.append(target);
            m_oldPolygons.insert(target, other->m_oldPolygons.value(target));
        }
        m_newPolygons.insert(target, other->m_newPolygons.value(target));
        m_lastOrder.removeOne(target);
        m_lastOrder.append(target);
    }
    takeTimeStamp(other);
}

void LinePolygonCommand::applyOld()
{
    // Backwards, because a later target's old polygon was read after the earlier change. If A
    // changed and then B, writing B's old points first and A's last ends in the state before A.
    for (int i = m_firstOrder.size() - 1; i >= 0; --i)
        apply(m_firstOrder.at(i), m_oldPolygons.value(m_firstOrder.at(i)));
}

void LinePolygonCommand::applyNew()
{
    // Forwards by latest change, so that the polygon written last during the edit is also the last
    // written here.
    for (const LineTarget &target : qAsConst(m_lastOrder))
        apply(target, m_newPolygons.value(target));
}

// --- ChangeLineUvsCommand ------------------------------------------------------------

ChangeLineUvsCommand::ChangeLineUvsCommand(Document *document, int row, int lineIndex, const QPolygonF &uvs,
    QUndoCommand *parent)
    : LinePolygonCommand(document, row, lineIndex,
          hasLine(containerAt(document, row), lineIndex) ? containerAt(document, row)->lineUvs(lineIndex) : QPolygonF(),
          uvs, parent)
{
    setText(QObject::tr("Change Line Uvs"));
}

ChangeLineUvsCommand::~ChangeLineUvsCommand() = default;

bool ChangeLineUvsCommand::mergeWith(const QUndoCommand *other)
{
    const auto *command = mergeCandidate<ChangeLineUvsCommand>(other);
    // Refusing makes QUndoStack keep the other command as a step of its own.
    if (!command)
        return false;
    mergeTargets(command);
    return true;
}

void ChangeLineUvsCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << targets();
    applyOld();
}

void ChangeLineUvsCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << targets();
    applyNew();
}

void ChangeLineUvsCommand::apply(const LineTarget &target, const QPolygonF &polygon)
{
    // A polygon recorded for a line that did not exist is never applied: it
    // would leave every line of the container without input points.
    if (polygon.isEmpty())
        return;
    // Emits lineUvsChanged for every line it changes.
    m_document->_setLineUvs(target.first, target.second, polygon);
}

// --- ChangeLinePositionsCommand ------------------------------------------------------

ChangeLinePositionsCommand::ChangeLinePositionsCommand(Document *document, int row, int lineIndex,
    const QPolygonF &positions, QUndoCommand *parent)
    : LinePolygonCommand(document, row, lineIndex,
          hasLine(containerAt(document, row), lineIndex) ? containerAt(document, row)->linePositions(lineIndex)
                                                           : QPolygonF(),
          positions, parent)
{
    setText(QObject::tr("Change Line Positions"));
}

ChangeLinePositionsCommand::~ChangeLinePositionsCommand() = default;

bool ChangeLinePositionsCommand::mergeWith(const QUndoCommand *other)
{
    const auto *command = mergeCandidate<ChangeLinePositionsCommand>(other);
    if (!command)
        return false;
    mergeTargets(command);
    return true;
}

void ChangeLinePositionsCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << targets();
    applyOld();
    // Only after every target is written, so that a view reading a container in response finds all
    // its lines in their final place.
    announce();
}

void ChangeLinePositionsCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << targets();
    applyNew();
    announce();
}

void ChangeLinePositionsCommand::apply(const LineTarget &target, const QPolygonF &polygon)
{
    // The per-line signal is held back; announce() tells each container once.
    const QSignalBlocker blocker(m_document);
    // While blocked, whatever the document would emit is dropped, not queued. The blocker ends
    // with this function, so announce() is free to emit.
    m_document->_setLinePositions(target.first, target.second, polygon);
}

void ChangeLinePositionsCommand::announce()
{
    // A merged drag can span several containers: each of them is told, not
    // only the first, or the others would keep showing the old points.
    QVector<int> rows;
    for (const LineTarget &target : qAsConst(m_firstOrder)) {
        if (!rows.contains(target.first))
            rows.append(target.first);
    }
    // Targets (4, 0), (2, 1) and (4, 2) give rows 4, 2, sorted to 2, 4: two signals for three
    // lines. The line index 0 sent along stands for the whole container.
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        Q_EMIT m_document->linePositionsChanged(row, 0);
}

// --- SetLineContainerLinesCommmand ---------------------------------------------------

SetLineContainerLinesCommmand::SetLineContainerLinesCommmand(Document *document, int row,
    const QVector<QLineF> &segments, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_segments(segments)
{
    // Whole clones, taken before redo() replaces the lines: the segments alone could not bring
    // back widths, styles and the like.
    if (const LineContainer *container = containerAt(document, row)) {
        for (const Line *line : container->lines())
            m_oldLines.emplace_back(static_cast<Line *>(line->clone()));
    }
    // No text of its own: the maker's macro names the step.
}

SetLineContainerLinesCommmand::~SetLineContainerLinesCommmand() = default;

void SetLineContainerLinesCommmand::redo()
{
    // The lines are built from the segments on every run, so undo() can delete them without
    // keeping anything.
    m_document->_setLineContainerLines(m_row, m_segments);
}

void SetLineContainerLinesCommmand::undo()
{
    LineContainer *container = containerAt(m_document, m_row);
    if (!container) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "holds no line container; nothing restored";
        return;
    }
    // The lines redo made go, the former ones come back whole, in the same
    // order of signals as redo: one lineRemoved per line, one lineAdded(row, 0).
    for (int i = container->lineCount() - 1; i >= 0; --i) {
        Line *line = m_document->lineAt(m_row, i);
        m_document->_removeLine(m_row, i);
        delete line;
    }
    {
        const QSignalBlocker blocker(m_document);
        // The container is empty by now, so each index equals the current line count and appends,
        // which restores the old order. Clones go in because the prototypes must serve the next
        // undo as well.
        for (std::size_t i = 0; i < m_oldLines.size(); ++i) {
            auto *copy = static_cast<Line *>(m_oldLines.at(i)->clone());
            copy->setContainer(container);
            m_document->_addLine(m_row, int(i), copy);
        }
    }
    // Sent outside the block above, since its blocker would have swallowed this signal too.
    Q_EMIT m_document->lineAdded(m_row, 0);
}

// --- ChangeLinesSettingsCommand ------------------------------------------------------

ChangeLinesSettingsCommand::ChangeLinesSettingsCommand(Document *document, const QVector<int> &rows, int refIndex,
    const LineContainerSettings &settings, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_rows(containerRows(document, rows, Q_FUNC_INFO))
    , m_refIndex(refIndex)
{
    const LineContainer *reference = nullptr;
    // A negative refIndex means that there is no reference, and every row then takes the given
    // settings whole.
    if (refIndex >= 0) {
        reference = containerAt(document, refIndex);
        if (!reference)
            qLogMsg() << Q_FUNC_INFO << "reference row" << refIndex
                      << "holds no line container; the settings are given whole";
    }
    // containerAt() needs no null test here: the initializer list has already reduced m_rows to
    // rows that hold a container.
    for (int row : qAsConst(m_rows)) {
        const LineContainerSettings current = containerAt(document, row)->settings();
        m_oldSettings.insert(row, current);
        // Only what differs from the reference row is carried to the others. If the reference has
        // blur 2 and 5 is given, a row with blur 8 goes to 5; if 2 is given, it keeps its 8.
        m_newSettings.insert(row, reference ? derive(current, reference->settings(), settings) : settings);
    }
    stampTime();
    setText(QObject::tr("Change Lines Settings"));
}

ChangeLinesSettingsCommand::~ChangeLinesSettingsCommand() = default;

LineContainerSettings ChangeLinesSettingsCommand::derive(const LineContainerSettings &target,
    const LineContainerSettings &reference, const LineContainerSettings &given)
{
    LineContainerSettings result = target;
    if (given.textured != reference.textured)
        result.textured = given.textured;
    if (differs(given.blur, reference.blur))
        result.blur = given.blur;
    // Slots are compared one by one, so a new speed in one slot leaves the other slots of each row
    // as they were.
    for (int slot = 0; slot < LineContainer::SlotCount; ++slot) {
        deriveSlot(result.animType, reference.animType, given.animType, slot);
        deriveSlot(result.speed, reference.speed, given.speed, slot);
        deriveSlot(result.reverse, reference.reverse, given.reverse, slot);
        deriveSlot(result.offset, reference.offset, given.offset, slot);
        deriveSlot(result.chained, reference.chained, given.chained, slot);
        deriveSlot(result.subdivisions, reference.subdivisions, given.subdivisions, slot);
    }
    return result;
}

void ChangeLinesSettingsCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_rows;
    for (int row : qAsConst(m_rows))
        m_document->_setLinesSettings(row, m_newSettings.value(row));
}

void ChangeLinesSettingsCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_rows;
    for (int row : qAsConst(m_rows))
        m_document->_setLinesSettings(row, m_oldSettings.value(row));
}

bool ChangeLinesSettingsCommand::mergeWith(const QUndoCommand *other)
{
    const auto *command = mergeCandidate<ChangeLinesSettingsCommand>(other);
    // The rows must match in order too. With equal rows both maps have the same keys, so the old
    // settings need nothing from the newer command.
    if (!command || command->m_rows != m_rows)
        return false;
    // Only the new side is replaced: blur 0 to 3 merged with 3 to 7 undoes to 0 and redoes to 7.
    for (int row : qAsConst(m_rows))
        m_newSettings.insert(row, command->m_newSettings.value(row));
    takeTimeStamp(command);
    return true;
}

// --- LineValueCommand ----------------------------------------------------------------

LineValueCommand::LineValueCommand(Document *document, const QVector<int> &rows, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_rows(containerRows(document, rows, "LineValueCommand"))
{
}

// Called from the subclass constructors, once m_rows is filled, with a function that reads the
// property concerned as a double. The definition can stay in this file because its callers are
// here as well.
template <class Read>
void LineValueCommand::record(double value, Read current)
{
    for (int row : qAsConst(m_rows)) {
        const LineContainer *container = containerAt(m_document, row);
        QVector<int> lines;
        for (int line : container->selectedLines()) {
            if (hasLine(container, line))
                lines.append(line);
        }
        if (lines.isEmpty()) {
            for (int line = 0; line < container->lineCount(); ++line)
                lines.append(line);
        }
        // Kept so that undo and redo reach the same lines whatever is selected by then.
        m_affected.insert(row, lines);
        for (int line : qAsConst(lines)) {
            m_oldValues.insert(LineTarget(row, line), current(container->lineAt(line)));
            m_newValues.insert(LineTarget(row, line), value);
        }
    }
    stampTime();
}

bool LineValueCommand::mergeValues(const LineValueCommand *other)
{
    // A null other is what mergeCandidate() returns on refusal. Equal rows and lines mean equal
    // keys, so m_oldValues already holds the start of every line, and only the new values are
    // overwritten.
    if (!other || other->m_rows != m_rows || other->m_affected != m_affected)
        return false;
    for (auto it = other->m_newValues.cbegin(); it != other->m_newValues.cend(); ++it)
        m_newValues.insert(it.key(), it.value());
    takeTimeStamp(other);
    return true;
}

// --- ChangeLineWidthCommand ----------------------------------------------------------

ChangeLineWidthCommand::ChangeLineWidthCommand(Document *document, const QVector<int> &rows, double width,
    QUndoCommand *parent)
    : LineValueCommand(document, rows, parent)
{
    record(width, [](const Line *line) { return double(line->width()); });
    setText(QObject::tr("Change Lines Width"));
}

ChangeLineWidthCommand::~ChangeLineWidthCommand() = default;

void ChangeLineWidthCommand::apply(const QMap<LineTarget, double> &values)
{
    for (int row : qAsConst(m_rows)) {
        // Tested again on each run, since the row held a container at construction but may hold
        // something else now.
        if (!containerAt(m_document, row)) {
            qLogMsg() << "ChangeLineWidthCommand: row" << row << "holds no line container; left out";
            continue;
        }
        // value() returns a temporary, which the loop keeps alive; qAsConst() does not accept one.
        for (int line : m_affected.value(row)) {
            // One announcement per container below instead of one per line.
            const QSignalBlocker blocker(m_document);
            m_document->_setLineWidth(row, line, values.value(LineTarget(row, line)));
        }
        // The blockers above end with each pass of the inner loop, so this signal gets through.
        Q_EMIT m_document->lineSettingsChanged(row, 0);
    }
}

void ChangeLineWidthCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_rows;
    apply(m_newValues);
}

void ChangeLineWidthCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_rows;
    // The old values are kept per line: widths 2 and 5 both set to 8 go back to 2 and 5.
    apply(m_oldValues);
}

bool ChangeLineWidthCommand::mergeWith(const QUndoCommand *other)
{
    return mergeValues(mergeCandidate<ChangeLineWidthCommand>(other));
}

// --- ChangeLineStyleCommand ----------------------------------------------------------

ChangeLineStyleCommand::ChangeLineStyleCommand(Document *document, const QVector<int> &rows, int style,
    QUndoCommand *parent)
    : LineValueCommand(document, rows, parent)
{
    // Flat or round: any other cap a line came with counts as round.
    record(style != 0 ? 1.0 : 0.0, [](const Line *line) { return line->capStyle() != 0 ? 1.0 : 0.0; });
    setText(QObject::tr("Change Lines Style"));
}

ChangeLineStyleCommand::~ChangeLineStyleCommand() = default;

void ChangeLineStyleCommand::apply(const QMap<LineTarget, double> &values)
{
    for (int row : qAsConst(m_rows)) {
        if (!containerAt(m_document, row)) {
            qLogMsg() << "ChangeLineStyleCommand: row" << row << "holds no line container; left out";
            continue;
        }
        // The map holds exactly 0.0 or 1.0, so the cast loses nothing; a line that came with cap 2
        // was recorded as 1.0 and gets 1 on undo. Nothing is blocked here, unlike for widths, so
        // no signal of its own follows the loop.
        for (int line : m_affected.value(row))
            m_document->_setLineStyle(row, line, int(values.value(LineTarget(row, line))));
    }
}

void ChangeLineStyleCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_rows;
    apply(m_newValues);
}

void ChangeLineStyleCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_rows;
    apply(m_oldValues);
}

bool ChangeLineStyleCommand::mergeWith(const QUndoCommand *other)
{
    // Flat to round merged with round to flat leaves one step whose old and new values agree; it
    // is still kept as a step.
    return mergeValues(mergeCandidate<ChangeLineStyleCommand>(other));
}
