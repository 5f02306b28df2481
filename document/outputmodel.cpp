/*
 * Keeps the ordered list of outputs and shows it to Qt views as a flat list model, with its own
 * selection model, the list of displays and the lists of background and mask pictures. An edit
 * normally enters through a method that checks the row, drops requests that change nothing or are
 * not allowed, and pushes an undo command. The direct setters below write to the output and
 * announce the row, and add nothing to the history themselves. Outputs are addressed by row, so a
 * row number holds only until outputs are inserted, removed or reordered.
 */
#include "document/outputmodel.h"

#include "core/log.h"
#include "document/document.h"
#include "outputs/matching.h"
#include "outputs/output.h"
#include "undo/outputcommands.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtGui/QPixmap>
#include <QtWidgets/QUndoStack>

#include <cmath>

// Names the drag payload for mimeTypes(), mimeData() and dropMimeData() alike. The payload is a
// row count followed by the rows, as big-endian 32-bit integers, so a change to that layout has to
// be made in mimeData() and readDraggedRows() together.
const char OutputModel::MimeType[] = "application/x-outputindexes";

OutputModel::OutputModel(Document *document, QObject *parent)
    : QAbstractListModel(parent), m_document(document), m_selectionModel(new QItemSelectionModel(this, this))
{
    // Built-in entries survive clear(), which drops only the user's entries, and removePicture()
    // refuses their rows, so each list keeps its "None" choice.
    m_backgroundFiles.addBuiltInEntry(BackgroundFilePath(tr("None"), true));
    m_maskFiles.addBuiltInEntry(BackgroundFilePath(tr("None"), true));
    connect(&m_deviceModel, &OutputDeviceModel::outputDevicesUpdated, this, &OutputModel::outputDevicesUpdated);
    // The signal is brought back into the model, so a toggle requested by a view becomes an
    // undoable step through changeOutputEnabled().
    connect(this, &OutputModel::changeEnableState, this, &OutputModel::enableStateChange);
}

// This calls deleteOutputs() and not clear(), because clear() goes through dropHistory(), which
// would ask the document for its undo stack while the document is going away.
OutputModel::~OutputModel()
{
    // The document is being destroyed around its child model: its history
    // went first, so only the outputs are left to delete.
    deleteOutputs();
}

// --- Item model ------------------------------------------------------------------------------

int OutputModel::rowCount(const QModelIndex &) const
{
    return m_outputs.size();
}

QVariant OutputModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the present size as well, since an index kept from before a
    // removal is still valid in Qt's sense but may lie past the end.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_outputs.size())
        return QVariant();
    const Output *output = m_outputs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return output->name();
    case ActiveRole:
        return output->isActive();
    case OutputRole:
        // The variant holds a const Output *, so a reader should ask value<>() for that same type.
        return QVariant::fromValue(output);
    case InactiveRole:
        return !output->isActive();
    default:
        return QVariant();
    }
}

bool OutputModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (index.isValid() && index.row() >= 0 && index.row() < m_outputs.size() && role == Qt::EditRole) {
        // Editing a name in a view takes the undoable path. An unchanged name pushes no command,
        // yet the edit still counts as accepted.
        changeOutputName(index.row(), value.toString());
        return true;
    }
    return role == Qt::DisplayRole;
}

QStringList OutputModel::mimeTypes() const
{
    return QStringList(QString::fromLatin1(MimeType));
}

QMimeData *OutputModel::mimeData(const QModelIndexList &indexes) const
{
    // Qt starts no drag when it is given a null payload.
    if (indexes.isEmpty())
        return nullptr;
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    QByteArray bytes;
    {
        // The stream lives in its own block so that it is finished with the byte array before the
        // array is handed over.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::BigEndian);
        // Writes the count and then each row in four bytes: dragging rows 0 and 2 gives the
        // numbers 2, 0, 2 in 12 bytes. The rows keep the order in which the view passed them.
        out << rows;
    }
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(MimeType), bytes);
    return data;
}

namespace {

// The dragged rows, when the payload is exactly a list of distinct rows of a
// model of rowCount rows. A payload from another program or another model may
// hold anything.
bool readDraggedRows(const QByteArray &bytes, int rowCount, QVector<int> *rows)
{
    // The list is read number by number instead of in one extraction, so that a bogus count is
    // refused before anything is allocated for it.
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::BigEndian);
    quint32 count = 0;
    in >> count;
    // A count above rowCount cannot be a list of distinct rows. The last test asks whether the
    // bytes after the 4-byte count can hold that many rows: a count of 3 needs 12 more bytes, so a
    // 12-byte payload, with 8 left, is refused. The 64-bit arithmetic keeps the product from
    // overflowing, and lets the right side go negative for a tiny payload.
    if (in.status() != QDataStream::Ok || count == 0 || count > quint32(rowCount)
        || qint64(count) * 4 > qint64(bytes.size()) - 4)
        return false;
    QSet<int> seen;
    for (quint32 i = 0; i < count; ++i) {
        qint32 row = -1;
        in >> row;
        // On failure some rows may already have been appended, so the caller must not use the list
        // when this returns false.
        if (in.status() != QDataStream::Ok || row < 0 || row >= rowCount || seen.contains(row))
            return false;
        seen.insert(row);
        rows->append(row);
    }
    return true;
}

} // namespace

bool OutputModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
    const QModelIndex &parent)
{
    // Drops land between rows, never on one.
    if (parent.isValid())
        return false;
    const QString format = QString::fromLatin1(MimeType);
    // Row is the gap the drop falls into: 0 is before the first output and the list size is after
    // the last, so the size itself is allowed. Qt passes -1 when the drop has no position between
    // rows, and that is refused. A column of -1 or 0 is accepted.
    if (column > 0 || !data || !data->hasFormat(format) || row < 0 || row > m_outputs.size())
        return false;
    if (action != Qt::MoveAction)
        return false;
    QVector<int> rows;
    if (!readDraggedRows(data->data(format), m_outputs.size(), &rows)) {
        qLogMsg() << Q_FUNC_INFO << "refused: the dragged rows are not distinct rows of the" << m_outputs.size()
                  << "outputs";
        return false;
    }
    // The target row is counted in the list as it stands now, with the dragged outputs still in
    // their old places.
    push(new ChangeOutputOrderCommand(this, rows, row));
    return true;
}

Qt::DropActions OutputModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::ItemFlags OutputModel::flags(const QModelIndex &index) const
{
    // Qt treats a drop between rows as a drop on the root, which is the invalid index. Only that
    // index accepts drops, while the rows below can be dragged, selected and edited but are not
    // given the drop flag.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return QAbstractListModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled
        | Qt::ItemIsEnabled;
}

// --- Members -------------------------------------------------------------------------------------

Output *OutputModel::output(int row) const
{
    // A row outside the list gives null, which the selection queries rely on: selectedRow()
    // answers -1 without a selection, and that falls through to null here.
    return row >= 0 && row < m_outputs.size() ? m_outputs.at(row) : nullptr;
}

int OutputModel::rowOf(const Output *output) const
{
    // The cast only matches the element type of the list for the search; the output is not
    // modified. Null and an output that is not in the list both give -1.
    return output ? m_outputs.indexOf(const_cast<Output *>(output)) : -1;
}

void OutputModel::changeCounterStep(bool up)
{
    m_changeCounter += up ? 1 : -1;
}

// --- Outputs ------------------------------------------------------------------------------------

Output *OutputModel::createOutput()
{
    // The new output is not in the list yet: the caller owns it until it is passed to
    // insertOutput(). Only an output created while the list is empty is given a display here.
    Output *output = nullptr;
    if (m_outputs.isEmpty()) {
        output = new Output(tr("Main Projector"));
        // A free display other than the main one is preferred, and the main display is the
        // fallback. If neither is free, the output is returned without a screen.
        OutputScreen *entry = m_deviceModel.findFreeScreenOfType(OutputScreen::OtherDisplay);
        if (!entry)
            entry = m_deviceModel.findFreeScreenOfType(OutputScreen::MainDisplay);
        if (entry) {
            // Remembering the display pairs them already, so telling the
            // entry changes nothing and logs no assignment.
            output->setScreen(entry->type(), entry->geometry(), entry->screenName(), entry);
            entry->setOutput(output);
        }
    } else {
        // The counter is raised before it is used, so the second output is "Projector 1". Removing
        // an output does not lower it: after "Projector 2" is removed, the next one is "Projector
        // 3", which keeps a name from coming back while undo can still restore its first owner.
        ++m_projectorCounter;
        output = new Output(tr("Projector %1").arg(m_projectorCounter));
        output->setManuallySetup(true);
    }
    return output;
}

void OutputModel::insertOutput(int row, Output *output)
{
    if (!output)
        return;
    // An invalid row means the end of the list: -1 with three outputs becomes row 3. Once
    // inserted, the output belongs to the list, and deleteOutputs() will delete it if it is still
    // there.
    if (row < 0 || row > m_outputs.size())
        row = m_outputs.size();
    beginInsertRows(QModelIndex(), row, row);
    m_outputs.insert(row, output);
    endInsertRows();
}

Output *OutputModel::takeOutput(int row)
{
    if (row < 0 || row >= m_outputs.size())
        return nullptr;
    // Ownership passes to the caller, and this does not delete the output. The rows after it move
    // up by one, so row numbers collected earlier no longer fit.
    beginRemoveRows(QModelIndex(), row, row);
    Output *output = m_outputs.takeAt(row);
    endRemoveRows();
    return output;
}

void OutputModel::deleteOutputs()
{
    // With no outputs the range below would run from 0 to -1, which beginRemoveRows() does not
    // accept.
    if (m_outputs.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_outputs.size() - 1);
    // The member list is emptied before the outputs are deleted, so code that looks at the model
    // while they are being destroyed finds no rows instead of dangling pointers.
    const QVector<Output *> outputs = m_outputs;
    m_outputs.clear();
    qDeleteAll(outputs);
    endRemoveRows();
}

void OutputModel::dropHistory()
{
    // The steps of the history name outputs by row. Replayed after the outputs were replaced, they
    // would change whichever outputs now stand in those rows, so the whole history has to go.
    QUndoStack *stack = m_document ? m_document->undoStack() : nullptr;
    // An empty stack is left alone, and its clean state with it.
    if (!stack || stack->count() == 0)
        return;
    qLogMsg() << Q_FUNC_INFO << "the outputs are replaced outside the history; its" << stack->count()
              << "steps are dropped";
    m_document->clearUndoStack();
    // The history no longer leads back to the saved project.
    stack->resetClean();
}

void OutputModel::clear()
{
    // The history is dropped first, while the outputs its steps were made for still exist.
    dropHistory();
    deleteOutputs();
    m_backgroundFiles.clearUserEntries();
    m_maskFiles.clearUserEntries();
    // Numbering starts again with the list: the next output is "Main Projector" and the one after
    // it "Projector 1".
    m_projectorCounter = 0;
}

void OutputModel::removeOutputs(const QVector<int> &rows)
{
    // Returning here keeps an empty macro out of the history.
    if (rows.isEmpty())
        return;
    beginMacro(QStringLiteral("Remove Outputs"));
    // The resets go first, inside the same step, so that undoing it brings
    // the outputs back before the calibrations that need them.
    if (m_document) {
        // The resets are given row numbers, which are right only as long as no output has been
        // removed. This is a second reason for running them before the command below.
        for (int row : rows)
            m_document->resetSurfaces3DUsingOutput(row);
    }
    push(new RemoveOutputsCommand(this, rows));
    endMacro();
}

void OutputModel::removeSelectedOutputs()
{
    if (!m_selectionModel->hasSelection())
        return;
    // The rows are collected before the removal, because the selection model drops rows as they
    // leave the model.
    QVector<int> rows;
    for (const QModelIndex &index : m_selectionModel->selectedIndexes())
        rows.append(index.row());
    if (rows.isEmpty())
        return;
    removeOutputs(rows);
    const int last = rows.last();
    const int count = m_outputs.size();
    // Picks the row that now stands where the last listed one was, or the new last row. Removing
    // rows 1 and 2 of five leaves three, and 2 < 3 selects row 2, formerly row 4. Removing row 4
    // of five leaves four, so row 3 is selected. Removing all of them gives -1, and nothing is
    // selected.
    const int current = last < count ? last : count - 1;
    if (current != -1)
        setCurrentIndex(index(current), QItemSelectionModel::ClearAndSelect);
}

void OutputModel::removeOutputAt(int row)
{
    if (!checkedOutput(row, Q_FUNC_INFO))
        return;
    push(new RemoveOutputCommand(this, row));
}

void OutputModel::setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags flags)
{
    m_selectionModel->setCurrentIndex(index, flags);
}

// --- Queries --------------------------------------------------------------------------------------

bool OutputModel::hasSelection() const
{
    return !m_selectionModel->selectedRows(0).isEmpty();
}

int OutputModel::selectedRow() const
{
    // With several outputs selected, the first row the selection model reports stands for the
    // selection. Every query and setter for one selected output goes through this choice.
    const QModelIndexList rows = m_selectionModel->selectedRows(0);
    return rows.isEmpty() ? -1 : rows.first().row();
}

Output *OutputModel::selectedOutput() const
{
    return output(selectedRow());
}

QSizeF OutputModel::selectedOutputScaledSize() const
{
    const Output *selected = selectedOutput();
    // Without a selection the size is a default QSizeF, which is invalid and not zero, so
    // isValid() can tell the two cases apart.
    return selected ? QSizeF(selected->scaledWidth(), selected->scaledHeight()) : QSizeF();
}

bool OutputModel::selectedOutputPreserveRatio() const
{
    const Output *selected = selectedOutput();
    return selected && selected->preserveRatio();
}

bool OutputModel::selectedOutputFlipX() const
{
    const Output *selected = selectedOutput();
    return selected && selected->isFlippedHorizontally();
}

bool OutputModel::selectedOutputFlipY() const
{
    const Output *selected = selectedOutput();
    return selected && selected->isFlippedVertically();
}

QPointF OutputModel::outputPosition(int row) const
{
    if (row < 0 || row >= m_outputs.size()) {
        qLogMsg() << "ERROR NormPos: Output index out of range.";
        // The fallback looks like a real position at the origin; only the log line tells them
        // apart.
        return QPointF(0.0, 0.0);
    }
    return m_outputs.at(row)->position();
}

QModelIndex OutputModel::screenIndexOfOutput(int row) const
{
    if (row < 0 || row >= m_outputs.size()) {
        qLogMsg() << "ERROR: Output index out of range.";
        return m_deviceModel.noneScreenIndex();
    }
    const Output *target = m_outputs.at(row);
    // An output that reports isHandSetDesktop() answers with the None entry even while it has a
    // screen.
    if (target->screen() && !target->isHandSetDesktop())
        return m_deviceModel.indexOfScreen(target->screen());
    return m_deviceModel.noneScreenIndex();
}

QModelIndex OutputModel::selectedOutputScreenIndex() const
{
    return screenIndexOfOutput(selectedRow());
}

// Without a selection (callers ask hasSelection() first) each answers the
// empty value of its type rather than reading past the list.
QString OutputModel::selectedOutputName() const
{
    const Output *selected = selectedOutput();
    return selected ? selected->name() : QString();
}

float OutputModel::selectedOutputScaledWidth() const
{
    const Output *selected = selectedOutput();
    return selected ? selected->scaledWidth() : 0.0f;
}

float OutputModel::selectedOutputScaledHeight() const
{
    const Output *selected = selectedOutput();
    return selected ? selected->scaledHeight() : 0.0f;
}

QPointF OutputModel::selectedOutputPosition() const
{
    return outputPosition(selectedRow());
}

double OutputModel::selectedOutputRotation() const
{
    const Output *selected = selectedOutput();
    return selected ? selected->rotation() : 0.0;
}

double OutputModel::selectedOutputScale() const
{
    const Output *selected = selectedOutput();
    return selected ? selected->scale() : 0.0;
}

int OutputModel::selectedOutputScreenType() const
{
    const Output *selected = selectedOutput();
    return selected ? selected->screenType() : 0;
}

QRect OutputModel::selectedOutputScreenGeometry() const
{
    const Output *selected = selectedOutput();
    return selected ? selected->screenGeometry() : QRect();
}

QSize OutputModel::selectedOutputScreenSize() const
{
    const Output *selected = selectedOutput();
    return selected ? selected->screenSize() : QSize();
}

QString OutputModel::selectedOutputScreenName() const
{
    const Output *selected = selectedOutput();
    return selected ? selected->currentScreenName() : QString();
}

bool OutputModel::outputMatchesScreen(int row, OutputScreen *entry) const
{
    const Output *target = output(row);
    return target && target->matchesScreen(entry);
}

OutputScreen *OutputModel::findScreenForOutput(Output *output) const
{
    // The leading :: is needed: inside the class the plain name finds this method, which hides the
    // free function.
    return output ? ::findScreenForOutput(output, m_deviceModel) : nullptr;
}

bool OutputModel::hasOutputOnMainDisplay() const
{
    for (const Output *output : m_outputs) {
        if (output->isOnMainDisplay() && output->isOnDisplay())
            return true;
    }
    return false;
}

// --- Edit operations -----------------------------------------------------------------------------

void OutputModel::push(QUndoCommand *command)
{
    // Takes over the command, which must have been allocated with new. With a document, the
    // command goes into the document's history. Without one, it is carried out once and deleted,
    // so the edit takes effect but cannot be undone.
    if (m_document) {
        m_document->pushCommand(command);
        return;
    }
    command->redo();
    delete command;
}

void OutputModel::beginMacro(const QString &text)
{
    // Macros do nothing without a document, matching push(), so callers can open and close them
    // unconditionally. Each beginMacro() needs its endMacro() on every way out of the caller.
    if (m_document)
        m_document->beginMacro(text);
}

void OutputModel::endMacro()
{
    if (m_document)
        m_document->endMacro();
}

QVector<int> OutputModel::selectedRowList() const
{
    // The rows are returned as a copy, so the loops over them are not disturbed if an edit leads a
    // view to change the selection.
    QVector<int> rows;
    for (const QModelIndex &index : m_selectionModel->selectedRows(0))
        rows.append(index.row());
    return rows;
}

Output *OutputModel::checkedOutput(int row, const char *function) const
{
    // Callers pass Q_FUNC_INFO, so the log names the method that received the bad row and not this
    // helper. The plain output() is for lookups where a missing row is normal and should not be
    // logged.
    Output *found = output(row);
    if (!found)
        qLogMsg() << function << "row" << row << "is outside the list of" << m_outputs.size() << "outputs";
    return found;
}

void OutputModel::setSelectedOutputsWidth(float width)
{
    // The macro turns the edits of all selected outputs into one step, so a single undo restores
    // them together. Each row still goes through the single-output method with its own checks, so
    // one output may refuse the width while the others take it.
    beginMacro(tr("Change Output Width"));
    for (int row : selectedRowList())
        changeOutputStageWidth(row, width);
    endMacro();
}

void OutputModel::setSelectedOutputsHeight(float height)
{
    beginMacro(tr("Change Output Height"));
    for (int row : selectedRowList())
        changeOutputStageHeight(row, height);
    endMacro();
}

void OutputModel::setSelectedOutputsSize(double width, double height)
{
    beginMacro(tr("Change Output Size"));
    for (int row : selectedRowList())
        changeOutputStageSize(row, width, height);
    endMacro();
}

void OutputModel::setSelectedOutputsPreserveRatio(bool preserveRatio)
{
    beginMacro(preserveRatio ? tr("Output Ratio Locked") : tr("Output Ratio Unlocked"));
    for (int row : selectedRowList())
        changeOutputPreserveRatio(row, preserveRatio);
    endMacro();
}

void OutputModel::setSelectedOutputsFlip(bool horizontal, bool vertical)
{
    beginMacro(tr("Change Output Flip"));
    for (int row : selectedRowList())
        changeOutputFlip(row, horizontal, vertical);
    endMacro();
}

void OutputModel::setSelectedOutputsBackground(const QString &fileName, bool preserveRatio)
{
    // An empty file name means no picture. It changes the text of the step here, and
    // changeOutputPicture() keeps it out of the picture list.
    beginMacro(fileName.isEmpty() ? tr("Clear Output Background") : tr("Change Output Background"));
    for (int row : selectedRowList())
        changeOutputBackground(row, fileName, preserveRatio);
    endMacro();
}

void OutputModel::setSelectedOutputsMask(const QString &fileName, bool preserveRatio)
{
    beginMacro(fileName.isEmpty() ? tr("Clear Output Mask") : tr("Change Output Mask"));
    for (int row : selectedRowList())
        changeOutputMask(row, fileName, preserveRatio);
    endMacro();
}

void OutputModel::setSelectedOutputsBackgroundOpacity(double opacity)
{
    // There is no macro here, unlike the setters above: each selected output gets a command of its
    // own. The mask opacity below works the same way.
    for (int row : selectedRowList())
        changeOutputBackgroundOpacity(row, opacity);
}

void OutputModel::setSelectedOutputsMaskOpacity(double opacity)
{
    for (int row : selectedRowList())
        changeOutputMaskOpacity(row, opacity);
}

void OutputModel::setSelectedOutputScreen(OutputScreen *entry)
{
    const int row = selectedRow();
    // Testing the row first keeps a missing selection from being logged as a row outside the list.
    if (row >= 0)
        changeOutputScreen(row, entry);
}

void OutputModel::setSelectedOutputManuallySetup(bool manuallySetup)
{
    // This writes to the output directly, so the change is not part of the history.
    if (Output *selected = selectedOutput())
        selected->setManuallySetup(manuallySetup);
}

void OutputModel::setSelectedOutputName(const QString &name)
{
    const int row = selectedRow();
    if (row >= 0)
        changeOutputName(row, name);
}

void OutputModel::changeOutputName(int row, const QString &name)
{
    const Output *target = checkedOutput(row, Q_FUNC_INFO);
    // A name equal to the present one pushes nothing, so undo does not have to step through edits
    // without effect. The other edit methods that compare first do it for the same reason.
    if (target && target->name() != name)
        push(new ChangeOutputNameCommand(this, row, name));
}

void OutputModel::changeOutputStageWidth(int row, float width)
{
    const Output *target = checkedOutput(row, Q_FUNC_INFO);
    if (!target || target->scaledWidth() == width)
        return;
    // Refused here rather than by the output, so that no empty step is kept.
    if (!target->isScaledWidthAllowed(double(width))) {
        qLogMsg() << Q_FUNC_INFO << "width" << width << "of output" << row << "refused";
        return;
    }
    push(new ChangeOutputStageWidthCommand(this, row, width));
}

void OutputModel::changeOutputStageHeight(int row, float height)
{
    const Output *target = checkedOutput(row, Q_FUNC_INFO);
    if (!target || target->scaledHeight() == height)
        return;
    if (!target->isScaledHeightAllowed(double(height))) {
        qLogMsg() << Q_FUNC_INFO << "height" << height << "of output" << row << "refused";
        return;
    }
    push(new ChangeOutputStageHeightCommand(this, row, height));
}

void OutputModel::changeOutputStageSize(int row, double width, double height)
{
    const Output *target = checkedOutput(row, Q_FUNC_INFO);
    if (!target)
        return;
    if (qFuzzyCompare(double(target->scaledWidth()), width) && qFuzzyCompare(double(target->scaledHeight()), height))
        return;
    // The output takes the size in single precision, side by side.
    if (!target->isScaledWidthAllowed(double(float(width))) || !target->isScaledHeightAllowed(double(float(height)))) {
        qLogMsg() << Q_FUNC_INFO << "size" << width << height << "of output" << row << "refused";
        return;
    }
    push(new ChangeOutputStageSizeCommand(this, row, QSizeF(width, height)));
}

void OutputModel::changeOutputPreserveRatio(int row, bool preserveRatio)
{
    const Output *target = checkedOutput(row, Q_FUNC_INFO);
    if (target && target->preserveRatio() != preserveRatio)
        push(new ChangeOutputRatioPreservedCommand(this, row, preserveRatio));
}

void OutputModel::changeOutputFlip(int row, bool horizontal, bool vertical)
{
    const Output *target = checkedOutput(row, Q_FUNC_INFO);
    if (!target)
        return;
    // Both directions travel in one command, so a caller that wants to change one has to pass the
    // present state of the other.
    if (target->isFlippedHorizontally() == horizontal && target->isFlippedVertically() == vertical)
        return;
    push(new ChangeOutputFlipStateCommand(this, row, horizontal, vertical));
}

void OutputModel::changeOutputScreen(int row, OutputScreen *entry)
{
    const Output *target = checkedOutput(row, Q_FUNC_INFO);
    // A null entry is ignored and does not mean "no display". To take an output off its display,
    // pass the None screen, as moveOutputsOffMainDisplay() does.
    if (target && entry && !target->matchesScreen(entry))
        push(new ChangeOutputScreenCommand(this, row, entry));
}

void OutputModel::moveOutputsOffMainDisplay()
{
    OutputScreen *none = m_deviceModel.noneScreen();
    for (int row = 0; row < m_outputs.size(); ++row) {
        const Output *target = m_outputs.at(row);
        const OutputScreen *screen = target->screen();
        if (screen && screen->type() == OutputScreen::MainDisplay && target->isOnDisplay())
            changeOutputScreen(row, none);
    }
}

void OutputModel::changeOutputPicture(Picture picture, int row, const QString &fileName, bool preserveRatio)
{
    if (!checkedOutput(row, Q_FUNC_INFO))
        return;
    // The picture is offered in the panel's list from now on.
    FileListModel<BackgroundFilePath> &files = picture == Picture::Background ? m_backgroundFiles : m_maskFiles;
    const BackgroundFilePath entry(fileName, preserveRatio);
    // The entry is added outside the history, so undoing the step gives the output its old picture
    // back but leaves the file on offer in the list. An empty name, which clears the picture, is
    // not added.
    if (!fileName.isEmpty() && files.indexOf(entry) == -1)
        files.appendEntry(entry);
    if (picture == Picture::Background)
        push(new ChangeOutputBackgroundCommand(this, row, fileName, preserveRatio));
    else
        push(new ChangeOutputMaskCommand(this, row, fileName, preserveRatio));
}

void OutputModel::changeOutputBackground(int row, const QString &fileName, bool preserveRatio)
{
    changeOutputPicture(Picture::Background, row, fileName, preserveRatio);
}

void OutputModel::changeOutputMask(int row, const QString &fileName, bool preserveRatio)
{
    changeOutputPicture(Picture::Mask, row, fileName, preserveRatio);
}

void OutputModel::changeOutputBackgroundOpacity(int row, double opacity)
{
    if (checkedOutput(row, Q_FUNC_INFO))
        push(new ChangeOutputBackgroundOpacityCommand(this, row, opacity));
}

void OutputModel::changeOutputMaskOpacity(int row, double opacity)
{
    if (checkedOutput(row, Q_FUNC_INFO))
        push(new ChangeOutputMaskOpacityCommand(this, row, opacity));
}

void OutputModel::changeOutputPosition(int row, const QPointF &position)
{
    if (!checkedOutput(row, Q_FUNC_INFO))
        return;
    const QPointF current = outputPosition(row);
    // The tolerance is absolute, so it also works for coordinates at or near 0, where a relative
    // comparison fails. Moving x from 0.5 to 0.5000001 is pushed; a difference of 1e-13, as
    // rounding may leave, is not. Both axes must match for the move to be dropped.
    if (std::fabs(current.x() - position.x()) <= 1e-12 && std::fabs(current.y() - position.y()) <= 1e-12)
        return;
    push(new ChangeOutputPositionCommand(this, row, position));
}

void OutputModel::changeOutputRotation(int row, double rotation)
{
    const Output *target = checkedOutput(row, Q_FUNC_INFO);
    if (target && target->rotation() != rotation)
        push(new ChangeOutputRotationCommand(this, row, rotation));
}

void OutputModel::changeOutputScale(int row, double scale)
{
    const Output *target = checkedOutput(row, Q_FUNC_INFO);
    if (!target || target->scale() == scale)
        return;
    if (!target->isScaleAllowed(scale)) {
        qLogMsg() << Q_FUNC_INFO << "scale" << scale << "of output" << row << "refused";
        return;
    }
    push(new ChangeOutputScaleCommand(this, row, scale));
}

void OutputModel::changeOutputEnabled(int row, bool enabled)
{
    const Output *target = checkedOutput(row, Q_FUNC_INFO);
    if (!target || target->isActive() == enabled)
        return;
    push(new ChangeOutputEnableCommand(this, row, enabled));
    // The list paints active and inactive rows in different colours.
    emitRowChanged(row);
}

void OutputModel::enableStateChange(const QModelIndex &index, bool enabled)
{
    // An invalid index has row -1, which changeOutputEnabled() logs and refuses.
    changeOutputEnabled(index.row(), enabled);
}

// --- Direct setters --------------------------------------------------------------------------------

void OutputModel::emitRowChanged(int row)
{
    const QModelIndex changed = index(row, 0);
    // No roles are listed, which in Qt means that any of them may have changed, so views read the
    // whole row again.
    Q_EMIT dataChanged(changed, changed);
}

void OutputModel::setOutputName(int row, const QString &name)
{
    // This and the setters that follow neither compare with the old value nor push a command.
    // Calling them for an operator's edit would leave that edit out of the history; the change...
    // methods are the way in for those.
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setName(name);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputStageWidth(int row, float width)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setScaledWidth(width);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputStageHeight(int row, float height)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setScaledHeight(height);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputStageSize(int row, const QSizeF &size)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setScaledSize(size);
        emitRowChanged(row);
    }
}

void OutputModel::restoreOutputSize(int row, const Output::SizeState &state)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->restoreSizeState(state);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputFlipState(int row, bool horizontal, bool vertical)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setFlip(horizontal, vertical);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputScreen(int row, int type, const QString &screenName, const QRect &geometry)
{
    Output *target = checkedOutput(row, Q_FUNC_INFO);
    if (!target)
        return;
    // Only this output lets go: the None screen shows other outputs as well.
    target->assignScreen(nullptr);
    // The search comes after the old screen was let go, and its result may be null when no such
    // display is in the list. The type, geometry and name are handed to the output in either case,
    // together with the null entry.
    OutputScreen *entry = m_deviceModel.findScreen(type, geometry, screenName);
    if (entry)
        entry->setOutput(target);
    target->setScreen(type, geometry, screenName, entry);
    // An output whose display is gone goes dark; one that finds it shows again.
    target->setActive(entry != nullptr);
    emitRowChanged(row);
}

void OutputModel::setOutputPosition(int row, const QPointF &position)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setPosition(position);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputRotation(int row, double rotation)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setRotation(rotation);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputScale(int row, double scale)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setScale(scale);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputBackground(int row, const QString &fileName, bool preserveRatio)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        // The file and its ratio flag are both set before the single signal, so a view that reacts
        // to it does not see the new picture with the old flag. The mask setter keeps the same
        // order.
        target->setBackground(fileName);
        target->setBackgroundPreserveRatio(preserveRatio);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputMask(int row, const QString &fileName, bool preserveRatio)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setMask(fileName);
        target->setMaskPreserveRatio(preserveRatio);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputBackgroundPixmap(int row, const QPixmap &pixmap)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setBackgroundPixmap(pixmap);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputBackgroundPreserveRatio(int row, bool preserveRatio)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setBackgroundPreserveRatio(preserveRatio);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputMaskPixmap(int row, const QPixmap &pixmap)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setMaskPixmap(pixmap);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputMaskPreserveRatio(int row, bool preserveRatio)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO)) {
        target->setMaskPreserveRatio(preserveRatio);
        emitRowChanged(row);
    }
}

void OutputModel::setOutputPreserveRatio(int row, bool preserveRatio)
{
    Output *target = checkedOutput(row, Q_FUNC_INFO);
    if (target && target->preserveRatio() != preserveRatio)
        target->setPreserveRatio(preserveRatio);
}

void OutputModel::setOutputManuallySetup(int row, bool manuallySetup)
{
    if (Output *target = checkedOutput(row, Q_FUNC_INFO))
        target->setManuallySetup(manuallySetup);
}

void OutputModel::applySelectedOutputsPreserveRatio(bool preserveRatio)
{
    // This writes to the outputs directly; setSelectedOutputsPreserveRatio() is the variant that
    // records an undo step.
    for (int row : selectedRowList())
        setOutputPreserveRatio(row, preserveRatio);
}

// --- Picture lists ---------------------------------------------------------------------------------

void OutputModel::removePicture(Picture picture, int row)
{
    const bool background = picture == Picture::Background;
    FileListModel<BackgroundFilePath> &files = background ? m_backgroundFiles : m_maskFiles;
    // The built-in "None" row is not a picture of the operator's.
    if (row < files.builtInCount() || row >= files.rowCount()) {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "is not a picture of the list";
        return;
    }
    const BackgroundFilePath entry = files.entry(row);
    beginMacro(background ? tr("Remove Background Image") : tr("Remove Mask Image"));
    // The outputs are cleared before the list entry is removed, all in one macro. Undo runs the
    // steps backwards, so the entry is back in the list before the outputs show its picture again.
    for (int outputRow = 0; outputRow < m_outputs.size(); ++outputRow) {
        const Output *target = m_outputs.at(outputRow);
        const QString used = background ? target->backgroundFileName() : target->maskFileName();
        // Only the file names are compared, so an output that shows the same file with the other
        // ratio setting is cleared too.
        if (used != entry.fileName())
            continue;
        if (background)
            push(new ChangeOutputBackgroundCommand(this, outputRow, QString(), true));
        else
            push(new ChangeOutputMaskCommand(this, outputRow, QString(), true));
    }
    if (background)
        push(new RemoveOutputBackgroundImageCommand(this, row));
    else
        push(new RemoveOutputMaskImageCommand(this, row));
    endMacro();
}

void OutputModel::removeBackgroundImage(int row)
{
    removePicture(Picture::Background, row);
}

void OutputModel::removeMaskImage(int row)
{
    removePicture(Picture::Mask, row);
}

void OutputModel::reloadPicture(Picture picture, int row)
{
    const bool background = picture == Picture::Background;
    FileListModel<BackgroundFilePath> &files = background ? m_backgroundFiles : m_maskFiles;
    if (row < 0 || row >= files.rowCount()) {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "is outside the list";
        return;
    }
    const BackgroundFilePath entry = files.entry(row);
    // Reloading is not an edit and leaves the history alone. Each output that uses the file,
    // whatever its ratio setting, refreshes its own pixmap, and its row is announced.
    for (int outputRow = 0; outputRow < m_outputs.size(); ++outputRow) {
        Output *target = m_outputs.at(outputRow);
        const QString used = background ? target->backgroundFileName() : target->maskFileName();
        if (used != entry.fileName())
            continue;
        if (background)
            target->updateBackgroundPixmap();
        else
            target->updateMaskPixmap();
        emitRowChanged(outputRow);
    }
}

void OutputModel::reloadBackgroundImage(int row)
{
    reloadPicture(Picture::Background, row);
}

void OutputModel::reloadMaskImage(int row)
{
    reloadPicture(Picture::Mask, row);
}

void OutputModel::updateOutputs()
{
    // Showing a window may run the full-screen notice's event loop, during
    // which the list may change.
    const QVector<Output *> outputs = m_outputs;
    for (Output *output : outputs) {
        // An output that left the list in the meantime may already be deleted. The check compares
        // only the pointer and does not touch the object, so it must stay ahead of updateView().
        if (m_outputs.contains(output))
            output->updateView();
    }
}

void OutputModel::outputDevicesUpdated()
{
    // The matching gets a copy of the list: it can change the outputs through their pointers, but
    // not their order or number in the model.
    matchOutputsToScreens(QList<Output *>::fromVector(m_outputs), m_deviceModel);
    // One signal covers all rows, since any output may have gained or lost its display. An empty
    // list has no first or last index to report.
    if (!m_outputs.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_outputs.size() - 1, 0));
}
