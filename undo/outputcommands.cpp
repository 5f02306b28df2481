/*
 * Edits outputs through the OutputModel, with each command keeping the old and new state it needs
 * to go both ways. Plain values use the ChangeValueCommand template with a getter and a setter.
 * Adding and removing move the Output object itself between the model's list and the command's
 * m_held, so one of them owns it at a time and its address survives undo and redo. Most of the
 * rest address their output by row and so depend on the undo stack's order. The width, height and
 * size commands share OutputSizeRecord, which brings back recorded size states, and merge runs of
 * edits of one row.
 */
#include "undo/outputcommands.h"

#include "core/log.h"
#include "core/resourcemodels.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSet>

#include <algorithm>

namespace {

// Outputs are edited on their views while the document is in the outputs mode.
bool editsOutputs(const Document *document)
{
    // A null document counts as not editing. The callers pass the negated answer to
    // setViewInteractive and use the plain one to decide whether to select the output.
    return document && document->isSelectionMode(Document::OutputsSelectionMode);
}

// An output back in the model takes the screen the matching rules choose now,
// which is another one than before when the displays changed meanwhile.
void reassignScreen(OutputModel *model, Output *output)
{
    output->assignScreen(model->findScreenForOutput(output));
}

} // namespace

// --- The seven value commands ------------------------------------------------------------------

ChangeOutputPositionCommand::ChangeOutputPositionCommand(OutputModel *model, int row, const QPointF &position,
    QUndoCommand *parent)
    : ChangeValueCommand<OutputModel, QPointF, Output>(model, row, position, &Output::position,
        &Output::setPosition, parent)
{
    m_changedSignal = &OutputModel::positionChanged;
    setText(QObject::tr("Move Output"));
}

void ChangeOutputPositionCommand::undo()
{
    // The base step runs between changeCounterStep(true) and changeCounterStep(false); rotation
    // and scale do the same, while the enable, opacity and ratio commands use the base undo and
    // redo as they are. The calls must stay paired: a return added between them would leave the
    // step open.
    m_model->changeCounterStep(true);
    ChangeValueCommand<OutputModel, QPointF, Output>::undo();
    m_model->changeCounterStep(false);
}

void ChangeOutputPositionCommand::redo()
{
    m_model->changeCounterStep(true);
    ChangeValueCommand<OutputModel, QPointF, Output>::redo();
    m_model->changeCounterStep(false);
}

ChangeOutputRotationCommand::ChangeOutputRotationCommand(OutputModel *model, int row, double rotation,
    QUndoCommand *parent)
    : ChangeValueCommand<OutputModel, double, Output>(model, row, rotation, &Output::rotation,
        &Output::setRotation, parent)
{
    m_changedSignal = &OutputModel::rotationChanged;
    setText(QObject::tr("Rotate Output"));
}

void ChangeOutputRotationCommand::undo()
{
    m_model->changeCounterStep(true);
    ChangeValueCommand<OutputModel, double, Output>::undo();
    m_model->changeCounterStep(false);
}

void ChangeOutputRotationCommand::redo()
{
    m_model->changeCounterStep(true);
    ChangeValueCommand<OutputModel, double, Output>::redo();
    m_model->changeCounterStep(false);
}

ChangeOutputScaleCommand::ChangeOutputScaleCommand(OutputModel *model, int row, double scale, QUndoCommand *parent)
    : ChangeValueCommand<OutputModel, double, Output>(model, row, scale, &Output::scale,
        &Output::setScale, parent)
{
    m_changedSignal = &OutputModel::scaleChanged;
    setText(QObject::tr("Scale Output"));
}

void ChangeOutputScaleCommand::undo()
{
    m_model->changeCounterStep(true);
    ChangeValueCommand<OutputModel, double, Output>::undo();
    m_model->changeCounterStep(false);
}

void ChangeOutputScaleCommand::redo()
{
    m_model->changeCounterStep(true);
    ChangeValueCommand<OutputModel, double, Output>::redo();
    m_model->changeCounterStep(false);
}

ChangeOutputEnableCommand::ChangeOutputEnableCommand(OutputModel *model, int row, bool enabled, QUndoCommand *parent)
    : ChangeValueCommand<OutputModel, bool, Output>(model, row, enabled, &Output::isActive,
        &Output::setActive, parent)
{
    m_changedSignal = &OutputModel::enabledChanged;
    // The text names what redo does, so it follows the new value and not the output's present
    // state.
    setText(enabled ? QObject::tr("Enable Output") : QObject::tr("Disable Output"));
}

ChangeOutputBackgroundOpacityCommand::ChangeOutputBackgroundOpacityCommand(OutputModel *model, int row,
    double opacity, QUndoCommand *parent)
    : ChangeValueCommand<OutputModel, double, Output>(model, row, opacity, &Output::backgroundOpacity,
        &Output::setBackgroundOpacity, parent)
{
    m_changedSignal = &OutputModel::backgroundOpacityChanged;
    setText(QObject::tr("Change Projector Background Opacity"));
}

ChangeOutputMaskOpacityCommand::ChangeOutputMaskOpacityCommand(OutputModel *model, int row, double opacity,
    QUndoCommand *parent)
    : ChangeValueCommand<OutputModel, double, Output>(model, row, opacity, &Output::maskOpacity,
        &Output::setMaskOpacity, parent)
{
    m_changedSignal = &OutputModel::maskOpacityChanged;
    setText(QObject::tr("Change Projector Mask Opacity"));
}

ChangeOutputRatioPreservedCommand::ChangeOutputRatioPreservedCommand(OutputModel *model, int row,
    bool preserveRatio, QUndoCommand *parent)
    : ChangeValueCommand<OutputModel, bool, Output>(model, row, preserveRatio, &Output::preserveRatio,
        &Output::setPreserveRatio, parent)
{
    // The value picks the text. No m_changedSignal is set here, unlike in the six commands above.
    setText(preserveRatio ? QObject::tr("Output Ratio Locked") : QObject::tr("Output Ratio Unlocked"));
}

// --- AddOutputCommand ------------------------------------------------------------------------

AddOutputCommand::AddOutputCommand(Document *document, Output *output, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_output(output)
    , m_held(output)
{
    // From construction on the command owns the output through m_held, while m_output is a plain
    // pointer that stays good when ownership moves to the model.
    setText(QObject::tr("Add Output"));
}

AddOutputCommand::~AddOutputCommand() = default;

void AddOutputCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO;
    OutputModel *model = m_document ? m_document->outputModel() : nullptr;
    // An empty m_held means the output is already in the list, so a second redo without an undo
    // between them adds nothing.
    if (!model || !m_held) {
        qLogMsg() << Q_FUNC_INFO << "no output to add";
        return;
    }
    const int row = model->m_outputs.size();
    // Qt needs the list to change between beginInsertRows and endInsertRows. The output is made
    // active and its view set up inside that pair, so listeners told of the inserted row find it
    // finished.
    model->beginInsertRows(QModelIndex(), row, row);
    model->m_outputs.append(m_held.release());
    m_output->setActive(true);
    m_output->setViewInteractive(!editsOutputs(m_document));
    model->endInsertRows();
    // Selecting waits for endInsertRows, when the views know the new row.
    if (editsOutputs(m_document))
        model->setCurrentIndex(model->index(row), QItemSelectionModel::ClearAndSelect);
}

void AddOutputCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO;
    OutputModel *model = m_document ? m_document->outputModel() : nullptr;
    // Every later change of the order is undone first, so the output is the
    // last row; it is looked up all the same.
    const int row = model && !m_held ? model->rowOf(m_output) : -1;
    if (row < 0) {
        qLogMsg() << Q_FUNC_INFO << "the added output is not in the list; nothing removed";
        return;
    }
    model->beginRemoveRows(QModelIndex(), row, row);
    // Ownership returns to the command, so the output is deleted with it if the command is dropped
    // while undone. m_output still points to it for the next line and the next redo.
    m_held.reset(model->m_outputs.takeAt(row));
    m_output->setActive(false);
    model->endRemoveRows();
}

// --- RemoveOutputCommand ----------------------------------------------------------------------

RemoveOutputCommand::RemoveOutputCommand(OutputModel *model, int row, QUndoCommand *parent)
    : UndoCommand(model->document(), parent)
    , m_model(model)
    , m_row(row)
    , m_output(model->output(row))
{
    // A row outside the list makes m_output null, and redo then removes nothing.
    setText(QObject::tr("Remove Output"));
}

RemoveOutputCommand::~RemoveOutputCommand() = default;

void RemoveOutputCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    // Refused when the output is already out, when the row named none, or when another output
    // stands there now, so that the wrong one is not taken.
    if (m_held || !m_output || m_model->output(m_row) != m_output) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "does not hold the output to remove; nothing removed";
        return;
    }
    // Read before setActive(false) changes it, and anew on each redo, so undo gives back the state
    // the output had just before this removal.
    m_wasActive = m_output->isActive();
    m_model->beginRemoveRows(QModelIndex(), m_row, m_row);
    m_held.reset(m_model->m_outputs.takeAt(m_row));
    m_output->setActive(false);
    m_output->assignScreen(nullptr);
    m_model->endRemoveRows();
}

void RemoveOutputCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    // A row equal to the list's size is valid and appends: taking row 2 out of three leaves two
    // outputs, and undo inserts at 2.
    if (!m_held || m_row < 0 || m_row > m_model->m_outputs.size()) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "cannot take the output back; nothing inserted";
        return;
    }
    m_model->beginInsertRows(QModelIndex(), m_row, m_row);
    m_model->m_outputs.insert(m_row, m_held.release());
    // The screen is chosen before the active flag is restored, so an output that was active is
    // switched on with its screen settled. One that was inactive stays off and its view is left
    // alone.
    reassignScreen(m_model, m_output);
    m_output->setActive(m_wasActive);
    if (m_wasActive)
        m_output->setViewInteractive(!editsOutputs(m_model->document()));
    m_model->endInsertRows();
    if (editsOutputs(m_model->document()))
        m_model->setCurrentIndex(m_model->index(m_row), QItemSelectionModel::ClearAndSelect);
}

// --- RemoveOutputsCommand --------------------------------------------------------------------

RemoveOutputsCommand::RemoveOutputsCommand(OutputModel *model, const QVector<int> &rows, QUndoCommand *parent)
    : UndoCommand(model->document(), parent)
    , m_model(model)
{
    for (int row : rows) {
        if (!model->output(row)) {
            qLogMsg() << Q_FUNC_INFO << "row" << row << "is outside the list of" << model->rowCount()
                      << "outputs; left out";
            continue;
        }
        // Duplicates have to go: a row listed twice would make redo take a second output from the
        // same place.
        if (!m_rows.contains(row))
            m_rows.append(row);
    }
    // Redo's downward and undo's upward walk rely on ascending order. m_rows, m_outputs,
    // m_wasActive and, while the outputs are out, m_held run parallel: index i means the same
    // output in all of them.
    std::sort(m_rows.begin(), m_rows.end());
    for (int row : qAsConst(m_rows))
        m_outputs.append(model->output(row));
    m_wasActive.fill(false, m_rows.size());
    setText(QObject::tr("Remove Output"));
}

RemoveOutputsCommand::~RemoveOutputsCommand() = default;

void RemoveOutputsCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_rows;
    if (!m_held.empty()) {
        qLogMsg() << Q_FUNC_INFO << "the outputs are already out of the list";
        return;
    }
    // The rows are all checked before the first is touched, so the removal is done whole or not at
    // all.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_model->output(m_rows.at(i)) != m_outputs.at(i)) {
            qLogMsg() << Q_FUNC_INFO << "row" << m_rows.at(i) << "no longer holds its output; nothing removed";
            return;
        }
    }
    // Downwards, so that the lower rows stay valid.
    m_held.resize(std::size_t(m_rows.size()));
    // Taking rows 1 and 3 from A B C D E removes D first, leaving A B C E, then B, leaving A C E.
    // Going upwards, removing B first would put E at row 3.
    for (int i = m_rows.size() - 1; i >= 0; --i) {
        const int row = m_rows.at(i);
        Output *output = m_outputs.at(i);
        m_wasActive[i] = output->isActive();
        m_model->beginRemoveRows(QModelIndex(), row, row);
        m_held[std::size_t(i)].reset(m_model->m_outputs.takeAt(row));
        output->setActive(false);
        output->assignScreen(nullptr);
        m_model->endRemoveRows();
    }
}

void RemoveOutputsCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_rows;
    if (m_held.empty()) {
        qLogMsg() << Q_FUNC_INFO << "the outputs are not out of the list";
        return;
    }
    // Upwards, so that every output lands on its former row.
    for (int i = 0; i < m_rows.size(); ++i) {
        // From A C E, B goes in at row 1 and gives A B C E, then D at row 3 restores A B C D E.
        // qMin appends instead when the list has become too short for the row.
        const int row = qMin(m_rows.at(i), m_model->m_outputs.size());
        Output *output = m_outputs.at(i);
        m_model->beginInsertRows(QModelIndex(), row, row);
        m_model->m_outputs.insert(row, m_held[std::size_t(i)].release());
        reassignScreen(m_model, output);
        output->setActive(m_wasActive.at(i));
        if (m_wasActive.at(i))
            output->setViewInteractive(!editsOutputs(m_model->document()));
        m_model->endInsertRows();
    }
    // The pointers were released one by one, so clearing deletes no output; the empty vector tells
    // the next redo that the outputs are in the list again.
    m_held.clear();
    if (editsOutputs(m_model->document())) {
        QItemSelectionModel *selection = m_model->selectionModel();
        // Cleared once and then added to: ClearAndSelect on each row would leave just the last one
        // selected.
        selection->clearSelection();
        for (int row : qAsConst(m_rows))
            selection->select(m_model->index(row), QItemSelectionModel::Select);
    }
}

// --- ChangeOutputOrderCommand ------------------------------------------------------------------

ChangeOutputOrderCommand::ChangeOutputOrderCommand(OutputModel *model, const QVector<int> &rows, int destination,
    QUndoCommand *parent)
    : UndoCommand(model->document(), parent)
    , m_model(model)
{
    const int count = model->rowCount();
    QVector<int> moved;
    for (int row : rows) {
        if (row >= 0 && row < count && !moved.contains(row))
            moved.append(row);
    }
    std::sort(moved.begin(), moved.end());
    // The destination counts rows as they stand before the move; count itself is allowed and means
    // the end.
    destination = qBound(0, destination, count);

    // Mark the moved rows, insert them before the row that stood at the
    // destination, then drop the marks.
    const int Marker = -1;
    // With rows 0 to 3, moving row 0 to destination 3 gives -1 1 2 3, then -1 1 2 0 3, then 1 2 0
    // 3. Marking the moved rows instead of removing them first keeps the destination's index valid
    // while they are inserted.
    QVector<int> order(count);
    for (int row = 0; row < count; ++row)
        order[row] = row;
    for (int row : qAsConst(moved))
        order[row] = Marker;
    for (int i = 0; i < moved.size(); ++i)
        order.insert(destination + i, moved.at(i));
    order.removeAll(Marker);

    m_order = order;
    m_inverseOrder.resize(count);
    // m_order holds the old row for each new row, the inverse holds the new row for each old one:
    // 1 2 0 3 inverts to 2 0 1 3. Undo can then use the same apply as redo.
    for (int newRow = 0; newRow < count; ++newRow)
        m_inverseOrder[m_order.at(newRow)] = newRow;
    setText(QObject::tr("Change Output Order"));
}

void ChangeOutputOrderCommand::apply(const QVector<int> &permutation)
{
    // A permutation fits one list length; with another, the loop below would read or write outside
    // the list or miss rows.
    if (permutation.size() != m_model->m_outputs.size()) {
        qLogMsg() << Q_FUNC_INFO << "the order of" << permutation.size() << "rows does not fit"
                  << m_model->m_outputs.size() << "outputs; nothing moved";
        return;
    }
    Q_EMIT m_model->layoutAboutToBeChanged();
    // The copy keeps the old order while m_outputs is overwritten in place; without it, a later
    // row could read an entry that was already replaced.
    const QVector<Output *> before = m_model->m_outputs;
    QModelIndexList from;
    QModelIndexList to;
    for (int row = 0; row < permutation.size(); ++row) {
        m_model->m_outputs[row] = before.at(permutation.at(row));
        // Each output's old index is paired with its new one, so persistent indexes, those of
        // selections included, follow the output and not the row. Qt expects this update between
        // layoutAboutToBeChanged and layoutChanged.
        from.append(m_model->index(permutation.at(row)));
        to.append(m_model->index(row));
    }
    m_model->changePersistentIndexList(from, to);
    Q_EMIT m_model->layoutChanged();
}

void ChangeOutputOrderCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_order;
    apply(m_order);
}

void ChangeOutputOrderCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_inverseOrder;
    apply(m_inverseOrder);
}

// --- ChangeOutputNameCommand --------------------------------------------------------------------

ChangeOutputNameCommand::ChangeOutputNameCommand(OutputModel *model, int row, const QString &name,
    QUndoCommand *parent)
    : UndoCommand(model->document(), parent)
    , m_model(model)
    , m_row(row)
    , m_newName(name)
{
    // Without an output at the row the old name stays empty. Both directions pass the row to
    // setOutputName, so undo needs it to name the same output again.
    if (const Output *output = model->output(row))
        m_oldName = output->name();
    setText(QObject::tr("Change Output Name"));
}

void ChangeOutputNameCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_newName;
    m_model->setOutputName(m_row, m_newName);
}

void ChangeOutputNameCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_oldName;
    m_model->setOutputName(m_row, m_oldName);
}

// --- OutputSizeRecord ----------------------------------------------------------------------

void OutputSizeRecord::take(const OutputModel *model, int row)
{
    // The commands call this in their constructors, before anything changes. Without an output
    // m_taken stays false, and redone and undone then do nothing.
    if (const Output *output = model->output(row)) {
        m_before = output->sizeState();
        m_taken = true;
    }
}

// Must be called after the size has been set. The first call stores the state this produced as
// m_after; later calls put the stored state back, so a repeated redo ends on the recorded state
// whatever the setter computed this time.
void OutputSizeRecord::redone(OutputModel *model, int row)
{
    const Output *output = model->output(row);
    if (!m_taken || !output)
        return;
    if (m_redone) {
        model->restoreOutputSize(row, m_after);
        return;
    }
    m_redone = true;
    m_after = output->sizeState();
}

// Called after the old size has been set, so that the recorded state from before the change
// replaces what the setter computed.
void OutputSizeRecord::undone(OutputModel *model, int row) const
{
    if (m_taken && model->output(row))
        model->restoreOutputSize(row, m_before);
}

// --- ChangeOutputStageWidthCommand -----------------------------------------------------------

ChangeOutputStageWidthCommand::ChangeOutputStageWidthCommand(OutputModel *model, int row, float width,
    QUndoCommand *parent)
    : UndoCommand(model->document(), parent)
    , m_model(model)
    , m_row(row)
    , m_newWidth(width)
{
    if (const Output *output = model->output(row)) {
        // The position is kept along with the width because redo moves the output to hold its
        // corner in place.
        m_oldWidth = output->scaledWidth();
        m_oldPosition = output->position();
    }
    m_size.take(model, row);
    stampTime();
    setText(QObject::tr("Change Output Width"));
}

// QUndoStack redoes a new command before offering it here, so the later one already carries the
// position its redo reached. The old values stay as they are: 100 to 120 merged with 120 to 150
// undoes to 100. Returning true makes the stack delete the later command.
bool ChangeOutputStageWidthCommand::mergeWith(const QUndoCommand *other)
{
    const auto *later = mergeCandidate<ChangeOutputStageWidthCommand>(other);
    if (!later || later->m_model != m_model || later->m_row != m_row)
        return false;
    m_newWidth = later->m_newWidth;
    m_size.merge(later->m_size);
    m_newPosition = later->m_newPosition;
    m_newPositionKnown = later->m_newPositionKnown;
    takeTimeStamp(later);
    return true;
}

void ChangeOutputStageWidthCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    const Output *output = m_model->output(m_row);
    if (!output) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "names no output";
        return;
    }
    // A redo after an undo replays the stored position instead of measuring the corner again;
    // after a merge that is the later command's position.
    if (m_newPositionKnown) {
        m_model->setOutputStageWidth(m_row, m_newWidth);
        m_model->setOutputPosition(m_row, m_newPosition);
    } else {
        // The top-left corner stays: the output grows to the right.
        const QPointF cornerBefore = output->stageTopLeft();
        m_model->setOutputStageWidth(m_row, m_newWidth);
        // If the corner stood at (100, 50) and the new width puts it at (80, 50), the position
        // moves by (20, 0) and the corner is back. The pointer reads the live output, so the two
        // corner readings must stay on either side of the width change.
        const QPointF cornerAfter = output->stageTopLeft();
        m_model->setOutputPosition(m_row, output->position() + cornerBefore - cornerAfter);
        // Read back from the output, so a later redo replays the position it took and not the one
        // computed here.
        m_newPosition = output->position();
        m_newPositionKnown = true;
    }
    m_size.redone(m_model, m_row);
    Q_EMIT m_model->positionChanged(m_row);
}

void ChangeOutputStageWidthCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (!m_model->output(m_row)) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "names no output";
        return;
    }
    m_model->setOutputStageWidth(m_row, m_oldWidth);
    m_size.undone(m_model, m_row);
    // The position comes last, so any shift made by the two size steps is overwritten.
    m_model->setOutputPosition(m_row, m_oldPosition);
    Q_EMIT m_model->positionChanged(m_row);
}

// --- ChangeOutputStageHeightCommand ----------------------------------------------------------

ChangeOutputStageHeightCommand::ChangeOutputStageHeightCommand(OutputModel *model, int row, float height,
    QUndoCommand *parent)
    : UndoCommand(model->document(), parent)
    , m_model(model)
    , m_row(row)
    , m_newHeight(height)
{
    if (const Output *output = model->output(row))
        m_oldHeight = output->scaledHeight();
    // No position is kept: unlike the width command, this one does not hold a corner in place.
    m_size.take(model, row);
    stampTime();
    setText(QObject::tr("Change Output Height"));
}

bool ChangeOutputStageHeightCommand::mergeWith(const QUndoCommand *other)
{
    const auto *later = mergeCandidate<ChangeOutputStageHeightCommand>(other);
    if (!later || later->m_model != m_model || later->m_row != m_row)
        return false;
    // m_oldHeight is left alone, so one undo crosses the whole run of merged edits.
    m_newHeight = later->m_newHeight;
    m_size.merge(later->m_size);
    takeTimeStamp(later);
    return true;
}

void ChangeOutputStageHeightCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    // On the first redo the setter's result is what redone records; on later ones the setter runs
    // again and the recorded state then goes over it.
    m_model->setOutputStageHeight(m_row, m_newHeight);
    m_size.redone(m_model, m_row);
}

void ChangeOutputStageHeightCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    m_model->setOutputStageHeight(m_row, m_oldHeight);
    m_size.undone(m_model, m_row);
}

// --- ChangeOutputStageSizeCommand ------------------------------------------------------------

ChangeOutputStageSizeCommand::ChangeOutputStageSizeCommand(OutputModel *model, int row, const QSizeF &size,
    QUndoCommand *parent)
    : UndoCommand(model->document(), parent)
    , m_model(model)
    , m_row(row)
    , m_newSize(size)
{
    // Without an output at the row m_oldSize keeps its default, and apply stops before using it.
    if (const Output *output = model->output(row))
        m_oldSize = QSizeF(output->scaledWidth(), output->scaledHeight());
    m_size.take(model, row);
    stampTime();
    setText(QObject::tr("Change Output Size"));
}

bool ChangeOutputStageSizeCommand::mergeWith(const QUndoCommand *other)
{
    const auto *later = mergeCandidate<ChangeOutputStageSizeCommand>(other);
    if (!later || later->m_model != m_model || later->m_row != m_row)
        return false;
    m_newSize = later->m_newSize;
    m_size.merge(later->m_size);
    takeTimeStamp(later);
    return true;
}

// The signal carries both ends of the change, so undo calls this with the pair swapped. After a
// merge, undo reports one jump from the latest size to the first.
void ChangeOutputStageSizeCommand::apply(const QSizeF &from, const QSizeF &to)
{
    if (!m_model->output(m_row)) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "names no output";
        return;
    }
    m_model->setOutputStageSize(m_row, to);
    Q_EMIT m_model->normalizedSizeChanged(m_row, from, to);
}

void ChangeOutputStageSizeCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    apply(m_oldSize, m_newSize);
    m_size.redone(m_model, m_row);
}

void ChangeOutputStageSizeCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    apply(m_newSize, m_oldSize);
    m_size.undone(m_model, m_row);
}

// --- ChangeOutputFlipStateCommand ------------------------------------------------------------

ChangeOutputFlipStateCommand::ChangeOutputFlipStateCommand(OutputModel *model, int row, bool horizontal,
    bool vertical, QUndoCommand *parent)
    : UndoCommand(model->document(), parent)
    , m_model(model)
    , m_row(row)
    , m_newHorizontal(horizontal)
    , m_newVertical(vertical)
{
    // Both flags travel together: a command that flips one axis sets the other as well, so the
    // caller has to pass the value that is to stay.
    if (const Output *output = model->output(row)) {
        m_oldHorizontal = output->isFlippedHorizontally();
        m_oldVertical = output->isFlippedVertically();
    }
    setText(QObject::tr("Change Output Flip"));
}

void ChangeOutputFlipStateCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    m_model->setOutputFlipState(m_row, m_newHorizontal, m_newVertical);
}

void ChangeOutputFlipStateCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    m_model->setOutputFlipState(m_row, m_oldHorizontal, m_oldVertical);
}

// --- ChangeOutputScreenCommand -----------------------------------------------------------------

ChangeOutputScreenCommand::ChangeOutputScreenCommand(OutputModel *model, int row, OutputScreen *entry,
    QUndoCommand *parent)
    : UndoCommand(model->document(), parent)
    , m_model(model)
    , m_row(row)
{
    // Type, geometry and name are copied instead of keeping the pointer, so the command does not
    // depend on how long that screen object lives. A null entry leaves the new values at their
    // defaults.
    if (entry) {
        m_newScreenType = entry->type();
        m_newScreenGeometry = entry->geometry();
        m_newScreenName = entry->screenName();
    }
    // What the output remembers of its screen: the shown rectangle would be
    // the desktop window's while the outputs are previewed on the desktop,
    // and would find no screen on undo.
    if (const Output *output = model->output(row)) {
        m_oldScreenType = output->screenType();
        m_oldScreenGeometry = output->geometry();
        m_oldScreenName = output->screenName();
    }
    setText(QObject::tr("Change Screen"));
}

void ChangeOutputScreenCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    m_model->setOutputScreen(m_row, m_newScreenType, m_newScreenName, m_newScreenGeometry);
}

void ChangeOutputScreenCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    m_model->setOutputScreen(m_row, m_oldScreenType, m_oldScreenName, m_oldScreenGeometry);
}

// --- ChangeOutputPictureCommand ----------------------------------------------------------------

ChangeOutputPictureCommand::ChangeOutputPictureCommand(Picture picture, OutputModel *model, int row,
    const QString &fileName, bool preserveRatio, QUndoCommand *parent)
    : UndoCommand(model->document(), parent)
    , m_picture(picture)
    , m_model(model)
    , m_row(row)
    , m_newFile(fileName)
    , m_newPreserveRatio(preserveRatio)
{
    if (const Output *output = model->output(row)) {
        // The kind of picture is fixed at construction; it picks the getters here and the setter
        // in apply, and the two subclasses add just their text.
        m_oldFile = picture == Picture::Background ? output->backgroundFileName() : output->maskFileName();
        m_oldPreserveRatio
            = picture == Picture::Background ? output->backgroundPreserveRatio() : output->maskPreserveRatio();
    }
}

void ChangeOutputPictureCommand::apply(const QString &fileName, bool preserveRatio)
{
    if (m_picture == Picture::Background)
        m_model->setOutputBackground(m_row, fileName, preserveRatio);
    else
        m_model->setOutputMask(m_row, fileName, preserveRatio);
}

void ChangeOutputPictureCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_newFile;
    apply(m_newFile, m_newPreserveRatio);
}

void ChangeOutputPictureCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_oldFile;
    apply(m_oldFile, m_oldPreserveRatio);
}

ChangeOutputBackgroundCommand::ChangeOutputBackgroundCommand(OutputModel *model, int row, const QString &fileName,
    bool preserveRatio, QUndoCommand *parent)
    : ChangeOutputPictureCommand(Picture::Background, model, row, fileName, preserveRatio, parent)
{
    // An empty file name is how a picture is cleared, so one command serves both cases and differs
    // in its text.
    setText(fileName.isEmpty() ? QObject::tr("Clear Output Background") : QObject::tr("Change Output Background"));
}

ChangeOutputMaskCommand::ChangeOutputMaskCommand(OutputModel *model, int row, const QString &fileName,
    bool preserveRatio, QUndoCommand *parent)
    : ChangeOutputPictureCommand(Picture::Mask, model, row, fileName, preserveRatio, parent)
{
    setText(fileName.isEmpty() ? QObject::tr("Clear Output Projector Mask")
                               : QObject::tr("Change Output Projector Mask"));
}

// --- RemoveOutputPictureEntryCommand ---------------------------------------------------------

RemoveOutputPictureEntryCommand::RemoveOutputPictureEntryCommand(bool background, OutputModel *model, int row)
    : UndoCommand(model->document())
    , m_background(background)
    , m_model(model)
{
    // The entry itself is kept and not its row, so redo can find it wherever it stands by then. A
    // row outside the list leaves an entry that undo passes over when its file name is empty.
    const FileListModel<BackgroundFilePath> &list = files();
    if (row >= 0 && row < list.rowCount())
        m_file = list.entry(row);
}

FileListModel<BackgroundFilePath> &RemoveOutputPictureEntryCommand::files() const
{
    return m_background ? m_model->backgroundFiles() : m_model->maskFiles();
}

void RemoveOutputPictureEntryCommand::redo()
{
    FileListModel<BackgroundFilePath> &list = files();
    const int row = list.indexOf(m_file);
    // The built-in rows refuse the removal themselves.
    if (row < 0 || !list.removeRows(row, 1))
        qLogMsg() << Q_FUNC_INFO << "no picture" << m_file.fileName() << "to remove from the list";
}

void RemoveOutputPictureEntryCommand::undo()
{
    FileListModel<BackgroundFilePath> &list = files();
    // If the list refused the removal, the entry is still there and must not be added twice.
    if (m_file.fileName().isEmpty() || list.indexOf(m_file) >= 0)
        return;
    // The entry returns at the end and not on its former row: A B C without B becomes A C B.
    list.appendEntry(m_file);
}

RemoveOutputBackgroundImageCommand::RemoveOutputBackgroundImageCommand(OutputModel *model, int row)
    : RemoveOutputPictureEntryCommand(true, model, row)
{
    setText(QObject::tr("Remove Background Image"));
}

RemoveOutputMaskImageCommand::RemoveOutputMaskImageCommand(OutputModel *model, int row)
    : RemoveOutputPictureEntryCommand(false, model, row)
{
    setText(QObject::tr("Remove Output Mask Image"));
}

// --- ChangeOutputRatioCommand ---------------------------------------------------------------

ChangeOutputRatioCommand::ChangeOutputRatioCommand(Document *document, int numerator, int denominator,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_newNumerator(numerator)
    , m_newDenominator(denominator)
    , m_oldNumerator(document->outputRatioNumerator())
    , m_oldDenominator(document->outputRatioDenominator())
{
    // The old ratio was read from the document in the initialiser list, before the first redo.
    // Numerator and denominator are set in one call, so going from 16:9 to 4:3 does not hand the
    // document a mixed 4:9.
    setText(QObject::tr("Change Output Ratio"));
}

void ChangeOutputRatioCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_newNumerator << m_newDenominator;
    m_document->_setOutputRatio(m_newNumerator, m_newDenominator);
}

void ChangeOutputRatioCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_oldNumerator << m_oldDenominator;
    m_document->_setOutputRatio(m_oldNumerator, m_oldDenominator);
}
