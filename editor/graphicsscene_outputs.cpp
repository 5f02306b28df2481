// The output items of the position scene, kept in step with the document's
// output model as the surface items are with its rows.
#include "editor/graphicsscene.h"

#include "core/log.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/items/graphicsoutputitem.h"
#include "outputs/output.h"

#include <QtCore/QItemSelectionModel>

namespace {

// Keeps one graphics item per output row in m_outputItems, where the list index is the row by
// which handlers find both the item and its Output. Row handlers create, delete and reorder items;
// the data and property handlers copy values from the model into existing ones. The layout
// handlers work as a pair, the first saving persistent indexes before the rows move. Lookups yield
// null for a missing document, model or row, and the handlers skip such rows.
OutputModel *outputModelOf(Document *document)
{
    return document ? document->outputModel() : nullptr;
}

Output *outputAt(Document *document, int row)
{
    OutputModel *model = outputModelOf(document);
    return model ? model->outputs().value(row, nullptr) : nullptr;
}

} // namespace

// Works in two passes: the first creates and places every item, the second refreshes them by row
// once the whole range exists and is stacked.
void GraphicsScene::outputRowsInserted(const QModelIndex &parent, int start, int end)
{
    Q_UNUSED(parent)
    if (m_isUvScene || !m_document)
        return;
    for (int i = start; i <= end; ++i) {
        Output *o = outputAt(m_document, i);
        if (!o)
            continue;
        auto *item = new GraphicsOutputItem(nullptr, false);
        const QGraphicsItem::GraphicsItemFlags flags = item->flags();
        // With this flag off, QGraphicsItem does not report position, rotation or scale changes to
        // itemChange, so values coming from the model are not announced as moves. The saved flags
        // are put back once the item is loaded.
        item->setFlag(QGraphicsItem::ItemSendsGeometryChanges, false);
        // The clamp keeps the insertion legal: with 2 items in the list, row 5 goes in at index 2.
        m_outputItems.insert(qBound(0, i, m_outputItems.size()), item);
        item->setSurfaceIndex(i);
        item->setNameText(o->name());
        addItem(item);
        item->applyPosition(o->position());
        item->applyRotation(o->rotation());
        item->applyScale(o->scale());
        item->setBackgroundPixmap(o->backgroundPixmap());
        item->keepBackgroundRatio = o->backgroundPreserveRatio();
        item->setFlags(flags);
    }
    restackOutputs();
    for (int i = start; i <= end; ++i) {
        GraphicsOutputItem *item = outputItemAt(i);
        Output *o = outputAt(m_document, i);
        if (!item || !o)
            continue;
        item->setNameText(o->name());
        item->setToolTip(o->name());
        item->updateFromModel();
    }
    const int mode = m_document->selectionMode();
    // The mode itself has not changed; passing it as both old and new applies it again now that
    // the new items exist.
    selectionModeChanged(mode, mode);
    // A display-only item is put at z 0; the outputs keep their row order
    // among themselves all the same, row 0 on top.
    restackOutputs();
    update();
}

// Clears the whole selection, not just the rows leaving, while the items and their outputs still
// exist.
void GraphicsScene::outputRowsAboutToBeRemoved(const QModelIndex &, int, int)
{
    OutputModel *model = outputModelOf(m_document);
    if (model && model->selectionModel())
        model->selectionModel()->clearSelection();
}

// Deletes the items of the range first and closes the gap in the list afterwards, with the scene's
// signals blocked so that listeners do not see the list half updated.
void GraphicsScene::outputRowsRemoved(const QModelIndex &parent, int start, int end)
{
    Q_UNUSED(parent)
    const bool blocked = blockSignals(true);
    for (int i = start; i <= end; ++i) {
        GraphicsOutputItem *item = outputItemAt(i);
        if (!item)
            continue;
        // The scene must not keep a pointer to an item about to be deleted.
        if (m_editedItem == item)
            m_editedItem = nullptr;
        // removeItem hands ownership back to the caller, hence the delete that follows.
        removeItem(item);
        delete item;
        // Leaving a null instead of taking the entry out keeps the later rows of the range at
        // their indexes until the loop ends.
        m_outputItems[i] = nullptr;
    }
    const int from = qBound(0, start, m_outputItems.size());
    // Both ends are clamped to the list. With 3 items, rows 1 to 5 erase indexes 1 and 2; rows 5
    // to 6 give from 3 and to 2, an empty range.
    const int to = qBound(from - 1, end, m_outputItems.size() - 1);
    m_outputItems.erase(m_outputItems.begin() + from, m_outputItems.begin() + to + 1);
    restackOutputs();
    blockSignals(blocked);
    // The snapping sets may still hold handles of the deleted items, so they are rebuilt at once.
    // The flag has to be set first, since the rebuild does nothing without it.
    m_snappingHandlesDirty = true;
    calculateSnappingHandlesIfDirty();
    update();
}

void GraphicsScene::outputModelDestroyed()
{
    const bool blocked = blockSignals(true);
    while (!m_outputItems.isEmpty()) {
        // Each item leaves the list before it is deleted, so a lookup by row cannot find it half
        // destroyed.
        GraphicsOutputItem *item = m_outputItems.takeLast();
        if (!item)
            continue;
        if (m_editedItem == item)
            m_editedItem = nullptr;
        removeItem(item);
        delete item;
    }
    blockSignals(blocked);
    update();
}

// Saves one persistent index per item, in list order. Qt updates these as the rows move, so entry
// i later tells where item i went.
void GraphicsScene::outputLayoutAboutToBeChanged()
{
    m_persistentRows.clear();
    OutputModel *model = outputModelOf(m_document);
    if (!model)
        return;
    for (int i = 0; i < m_outputItems.size(); ++i)
        m_persistentRows.append(QPersistentModelIndex(model->index(i, 0)));
}

void GraphicsScene::outputLayoutChanged()
{
    reorderAfterLayoutChange(m_outputItems);
}

// Refreshes every row of the range from its output; a row lacking an item or an output is logged
// and skipped, and the rest still go through.
void GraphicsScene::outputDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        GraphicsOutputItem *item = outputItemAt(r);
        Output *o = outputAt(m_document, r);
        if (!item || !o) {
            qLogMsg() << "Error: output " << r << " is not in the GraphicsScene";
            continue;
        }
        item->setNameText(o->name());
        item->setToolTip(o->name());
        // An active output follows the selection mode and keeps its own lock; an inactive one gets
        // true for both arguments whatever the mode.
        if (o->isActive()) {
            setItemInteraction(item, !m_document->isSelectionMode(Document::OutputsSelectionMode),
                item->isLocked());
        } else {
            setItemInteraction(item, true, true);
        }
        item->updateFromModel();
        item->setBackgroundPixmap(o->backgroundPixmap());
        item->keepBackgroundRatio = o->backgroundPreserveRatio();
        item->setMaskPixmap(o->maskPixmap());
        item->keepMaskRatio = o->maskPreserveRatio();
        item->maskOpacity = o->maskOpacity();
    }
    update();
}

// Nothing is taken from headers or columns, and a new row is handled only once its Output can be
// read, so these slots stay empty.
void GraphicsScene::outputHeaderDataChanged() {}
void GraphicsScene::outputRowsAboutToBeInserted(const QModelIndex &, int, int) {}
void GraphicsScene::outputColumnsInserted(const QModelIndex &, int, int) {}
void GraphicsScene::outputColumnsAboutToBeRemoved(const QModelIndex &, int, int) {}
void GraphicsScene::outputColumnsRemoved(const QModelIndex &, int, int) {}

void GraphicsScene::outputPositionChanged(int idx)
{
    OutputModel *model = outputModelOf(m_document);
    if (model && outputItemAt(idx)) {
        const QPointF position = model->outputPosition(idx);
        // The position is captured by value, so the lambda does not go back to the model when it
        // runs.
        geometryUpdate(outputItemAt(idx), [position](GraphicsSurfaceItem *item) { item->applyPosition(position); });
    }
    update();
}

void GraphicsScene::outputRotationChanged(int idx)
{
    if (Output *o = outputAt(m_document, idx)) {
        const double rotation = o->rotation();
        geometryUpdate(outputItemAt(idx), [rotation](GraphicsSurfaceItem *item) { item->applyRotation(rotation); });
    }
    update();
}

void GraphicsScene::outputScaleChanged(int idx)
{
    if (Output *o = outputAt(m_document, idx)) {
        const double scale = o->scale();
        geometryUpdate(outputItemAt(idx), [scale](GraphicsSurfaceItem *item) { item->applyScale(scale); });
    }
    update();
}

// Shared frame for picture changes: apply runs only when both item and output exist, with geometry
// notifications off. The flags are restored before the item updates itself from the model.
void GraphicsScene::updateOutputPicture(int idx, const std::function<void(Output *, GraphicsOutputItem *)> &apply)
{
    GraphicsOutputItem *item = outputItemAt(idx);
    Output *o = outputAt(m_document, idx);
    if (item && o) {
        const QGraphicsItem::GraphicsItemFlags flags = item->flags();
        item->setFlag(QGraphicsItem::ItemSendsGeometryChanges, false);
        apply(o, item);
        item->setFlags(flags);
        item->updateFromModel();
    }
    update();
}

void GraphicsScene::outputBackgroundChanged(int idx)
{
    updateOutputPicture(idx, [](Output *o, GraphicsOutputItem *item) {
        item->setBackgroundPixmap(o->backgroundPixmap());
        item->keepBackgroundRatio = o->backgroundPreserveRatio();
    });
}

void GraphicsScene::outputMaskChanged(int idx)
{
    updateOutputPicture(idx, [](Output *o, GraphicsOutputItem *item) {
        item->setMaskPixmap(o->maskPixmap());
        item->keepMaskRatio = o->maskPreserveRatio();
    });
}

// Unlike the mask's opacity, no copy on the item is refreshed here; only a repaint is requested.
void GraphicsScene::outputBackgroundOpacityChanged(int)
{
    update();
}

void GraphicsScene::outputMaskOpacityChanged(int idx)
{
    // The painting reads the opacity from the item's copy.
    GraphicsOutputItem *item = outputItemAt(idx);
    Output *o = outputAt(m_document, idx);
    if (item && o)
        item->maskOpacity = o->maskOpacity();
    update();
}
