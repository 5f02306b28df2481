// Selection modes, object isolation, edit modes and the queries that turn the
// current selection into document rows.
#include "document/document.h"

#include "control/controllers/surfacecontroller.h"
#include "control/mapping/controlnode.h"
#include "core/log.h"
#include "core/threadcheck.h"
#include "document/outputmodel.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"

#include <QtCore/QItemSelectionModel>

// --- Selection modes -------------------------------------------------------------------

void Document::_setSelectionMode(SelectionMode newMode)
{
    KOR_MAIN_THREAD_ONLY();
    const SelectionMode oldMode = m_selectionMode;
    // The new mode is stored before any signal, so a slot that reads the mode while handling the
    // change already sees the new one.
    m_selectionMode = newMode;
    if (oldMode == newMode)
        return;
    // The order matters: the old selection is stored and cleared first, then the change is
    // announced, and only then is the new mode's selection put in place, so listeners have adapted
    // before it arrives.
    saveSelection(oldMode);
    Q_EMIT selectionModeChanged(oldMode, newMode);
    restoreSelection(newMode);
}

// Runs the same exchange of selections for a pair of modes given by the caller. It neither reads
// nor writes m_selectionMode.
void Document::changeSelectionMode(SelectionMode oldMode, SelectionMode newMode)
{
    if (oldMode == newMode)
        return;
    saveSelection(oldMode);
    Q_EMIT selectionModeChanged(oldMode, newMode);
    restoreSelection(newMode);
}

bool Document::belongsToSelectionMode(int row, SelectionMode mode) const
{
    // Every row belongs to exactly one of the surface and fixture modes. The other modes do not
    // select document rows, so the answer for them is false.
    switch (mode) {
    case SurfacesSelectionMode:
        return !isFixtureItem(row);
    case FixturesSelectionMode:
        return isFixtureItem(row);
    default:
        return false;
    }
}

namespace {

// The selection model a mode works on. Surfaces and fixtures share the document's row model, which
// is why their selections must be saved and swapped. Null, for other modes or without an output
// model, makes the callers do nothing.
QItemSelectionModel *modeSelectionModel(int mode, QItemSelectionModel *rows, OutputModel *outputs)
{
    switch (mode) {
    case Document::SurfacesSelectionMode:
    case Document::FixturesSelectionMode:
        return rows;
    case Document::OutputsSelectionMode:
        return outputs ? outputs->selectionModel() : nullptr;
    default:
        return nullptr;
    }
}

} // namespace

void Document::saveSelection(SelectionMode mode)
{
    QItemSelectionModel *model = modeSelectionModel(mode, m_selectionModel, m_outputModel);
    if (!model)
        return;
    // Stored as persistent indexes because rows may move or vanish before the mode is entered
    // again.
    QList<QPersistentModelIndex> saved;
    for (const QModelIndex &index : model->selectedIndexes())
        saved.append(QPersistentModelIndex(index));
    // An empty selection is stored too and replaces the earlier one, so a mode left with nothing
    // selected comes back that way.
    m_savedSelections.insert(mode, saved);
    model->clear();
}

void Document::restoreSelection(SelectionMode mode)
{
    QItemSelectionModel *model = modeSelectionModel(mode, m_selectionModel, m_outputModel);
    if (!model)
        return;
    QItemSelection selection;
    // Persistent indexes followed later row moves; the rows removed meanwhile
    // are no longer valid and are left out.
    for (const QPersistentModelIndex &index : m_savedSelections.value(mode)) {
        if (index.isValid())
            selection.select(index, index);
    }
    // Replaces whatever is selected. For a mode that was never saved the list is empty, so this
    // simply clears the selection.
    model->select(selection, QItemSelectionModel::ClearAndSelect);
}

// --- Selected rows -----------------------------------------------------------------------

Document::SelectionView Document::surfacesView() const
{
    SelectionView view;
    // Without a selection model of its own, the view falls back to the document's selection.
    view.model = m_surfacesSelectionModel ? m_surfacesSelectionModel : m_selectionModel;
    // The proxy is used only together with its own selection model; otherwise the document stands
    // in as its own proxy. The const_cast is needed because this method is const while the view
    // holds a non-const model pointer.
    view.proxy = m_surfacesSelectionModel && m_surfacesProxy ? m_surfacesProxy : const_cast<Document *>(this);
    return view;
}

Document::SelectionView Document::fixturesView() const
{
    SelectionView view;
    view.model = m_fixturesSelectionModel ? m_fixturesSelectionModel : m_selectionModel;
    view.proxy = m_fixturesSelectionModel && m_fixturesProxy ? m_fixturesProxy : const_cast<Document *>(this);
    return view;
}

QModelIndexList Document::selectedIndexesOf(QItemSelectionModel *model) const
{
    QModelIndexList list;
    if (!model)
        model = m_selectionModel;
    // The given model only says whether anything is selected; the rows come
    // from the document selection model, so the result holds document indexes.
    if (!model->hasSelection())
        return list;
    for (const QModelIndex &index : m_selectionModel->selectedIndexes())
        appendExpandedIndex(list, index);
    return list;
}

// Appends the index itself or, for a group, the indexes of its members in place of the group.
// Nested groups are opened by recursion: members at row 3 and a group holding rows 6 and 7 give 3,
// 6, 7. An empty group adds nothing.
void Document::appendExpandedIndex(QModelIndexList &list, const QModelIndex &index) const
{
    const auto *group = dynamic_cast<const SurfaceGroup *>(surfaceAt(index.row()));
    if (!group) {
        list.append(index);
        return;
    }
    for (const Surface *member : group->children()) {
        // Members missing from the document's list have no row and are left out.
        const int row = surfaceRow(member);
        if (row >= 0)
            appendExpandedIndex(list, this->index(row));
    }
}

QModelIndexList Document::selectedSurfaceIndexes() const
{
    return selectedIndexesOf(surfacesView().model);
}

QModelIndexList Document::selectedFixtureIndexes() const
{
    return selectedIndexesOf(fixturesView().model);
}

QVector<int> Document::selectedSurfaceRows() const
{
    QVector<int> rows;
    // Groups are already expanded here, so the result holds the rows of their members and never
    // that of a group.
    for (const QModelIndex &index : selectedSurfaceIndexes())
        rows.append(index.data(RowRole).toInt());
    return rows;
}

QVector<int> Document::selectedFixtureRows() const
{
    QVector<int> rows;
    for (const QModelIndex &index : selectedFixtureIndexes())
        rows.append(index.data(RowRole).toInt());
    return rows;
}

void Document::updateOutputs()
{
    if (m_outputModel)
        m_outputModel->updateOutputs();
}

// --- Object isolation --------------------------------------------------------------------

void Document::setObjectIsolation(bool isolate)
{
    qLogMsg() << Q_FUNC_INFO << objectName() << isolate;

    m_isolation = isolate;
    // Cleared in both directions, so switching isolation on again takes the present selection
    // instead of adding to the earlier one.
    m_isolatedRows.clear();

    if (!m_surfaces.isEmpty()) {
        if (isolate) {
            for (const QModelIndex &index : m_selectionModel->selectedRows(0)) {
                const QPersistentModelIndex persistent(index);
                if (!m_isolatedRows.contains(persistent))
                    m_isolatedRows.append(persistent);
                qLogMsg() << "    isolate row:" << index.row();
            }
        }
        // Isolation affects how every row is shown, so the whole list is announced. The check for
        // an empty list avoids building a range that ends at row -1.
        Q_EMIT dataChanged(index(0), index(m_surfaces.size() - 1));
    }
    Q_EMIT objectIsolationChanged();
}

bool Document::isIsolated(int index) const
{
    if (index < 0 || index >= m_surfaces.size())
        return false;
    // The list is empty while isolation is off, so this is then false for every row; false does
    // not by itself mean that a surface is hidden.
    return m_isolatedRows.contains(QPersistentModelIndex(this->index(index)));
}

void Document::rowsInsertedSlot(const QModelIndex &parent, int start, int end)
{
    Q_UNUSED(parent)
    if (!m_isolation || start > end)
        return;
    // New rows arrive shown while isolation is on.
    for (int row = start; row <= end; ++row)
        m_isolatedRows.append(QPersistentModelIndex(index(row)));
}

// --- Edit modes -----------------------------------------------------------------------------

int Document::editMode(int index) const
{
    const Surface *surface = surfaceAt(index);
    // 0 is the mode of a surface that is not being edited, and also the answer for a row outside
    // the list.
    return surface ? surface->editMode() : 0;
}

void Document::setEditMode(int index, int editMode)
{
    Surface *surface = surfaceAt(index);
    if (!surface || surface->editMode() == editMode)
        return;

    // Modes 1 and 2 are held by one surface of the document at a time.
    if (editMode == 1 || editMode == 2) {
        // The loop ends any mode other than 0, not just 1 and 2, and includes the surface about to
        // be edited.
        for (int row = 0; row < m_surfaces.size(); ++row) {
            Surface *other = m_surfaces.at(row);
            const int oldMode = other->editMode();
            if (oldMode != 0) {
                other->setEditMode(0);
                Q_EMIT modeChanged(row, oldMode, 0);
            }
        }
    }

    // Read after the loop, which may have reset this surface too. Going from mode 2 to mode 1, the
    // loop reports 2 to 0 and this part then reports 0 to 1, so listeners see one unbroken chain
    // of changes.
    const int oldMode = surface->editMode();
    surface->setEditMode(editMode);
    Q_EMIT modeChanged(index, oldMode, editMode);
}

QString Document::typeName(int index) const
{
    const Surface *surface = surfaceAt(index);
    return surface ? surface->typeName() : QString();
}

namespace {

// Finds a child node of a surface in the control tree. Null when there is no controller, no
// surface, no node for the surface, or no mappable child of that name, so both callers can pass on
// surfaceAt() unchecked.
const MappableControlNode *surfaceChildNode(const SurfaceController *controller, const Surface *surface,
    const std::string &child)
{
    if (!controller || !surface)
        return nullptr;
    // The node is looked up by the surface's name, not its row, so a result depends on the name
    // held at the time of the call.
    const ControlNode *node = controller->surfaceNode(surface->name());
    return node ? node->findMappableNode(child) : nullptr;
}

} // namespace

const MappableControlNode *Document::getConrolNodeForSurfaceVisible(int index) const
{
    return surfaceChildNode(m_surfaceController.get(), surfaceAt(index), "visible");
}

const MappableControlNode *Document::getConrolNodeForSurfaceSelect(int index) const
{
    return surfaceChildNode(m_surfaceController.get(), surfaceAt(index), "select");
}
