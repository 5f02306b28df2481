// The editor's mouse and key gestures: a shape drawn point by point and
// committed or dropped, Tab cycling through surfaces and handles, Shift, a
// drag as one "Move" step with snapping, and Delete for the selection.
#include "editor/graphicsscene.h"

#include "document/document.h"
#include "editor/items/graphicslineitem.h"
#include "editor/items/graphicslinecontaineritem.h"
#include "editor/items/graphicsoutputitem.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>

namespace {

bool isTabKey(int key)
{
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

bool isReturnKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isDeleteKey(int key)
{
    return key == Qt::Key_Backspace || key == Qt::Key_Delete;
}

} // namespace

bool GraphicsScene::event(QEvent *event)
{
    return QGraphicsScene::event(event);
}

// --- The edited item ---------------------------------------------------------------------------

bool GraphicsScene::validateEditedItem()
{
    GraphicsSurfaceItem *item = m_editedItem;
    if (!item || item->editMode() == 0)
        return true;
    const int mode = item->editMode();
    if (!item->isValid()) {
        // A shape too short to stand is dropped while it is being drawn; an
        // incomplete one in point editing stays edited for the user to mend.
        if (mode == 1)
            abandonDrawnItem();
        return false;
    }
    m_editedItem = nullptr;
    item->validate();
    if (mode == 1 && m_document && (m_document->openMacroCount() > 0 || !m_document->pendingMacroNames().isEmpty()))
        m_document->endMacro();
    return true;
}

void GraphicsScene::cancelEditedItem()
{
    if (m_editedItem && m_editedItem->editMode() == 1)
        abandonDrawnItem();
}

void GraphicsScene::abandonDrawnItem()
{
    GraphicsSurfaceItem *item = m_editedItem;
    m_editedItem = nullptr;
    if (item)
        item->cancel();
    // The shape's creation and every point drawn so far form one macro:
    // closing it and discarding it takes the half-drawn surface away and
    // leaves no step behind, neither to undo nor to redo. A macro that never
    // reached the history is only dropped.
    if (!m_document)
        return;
    const bool open = m_document->openMacroCount() > 0;
    const bool queued = !m_document->pendingMacroNames().isEmpty();
    if ((open || queued) && m_document->endMacro())
        m_document->discardLastStep();
}

// --- Tab neighbours --------------------------------------------------------------------------------

namespace {

// The item step places after item in the list, wrapping. An item not in the
// list counts as index -1, or, with absentToEnds, leads to the first going
// forward and to the last going back.
template <class List>
GraphicsSurfaceItem *neighbourIn(const List &items, GraphicsSurfaceItem *item, int step, bool absentToEnds)
{
    const int n = items.size();
    if (n == 0)
        return nullptr;
    int i = -1;
    for (int k = 0; k < n && i < 0; ++k) {
        if (items.at(k) == item)
            i = k;
    }
    if (i < 0 && absentToEnds)
        return step > 0 ? items.first() : items.last();
    return items.at(((i + step) % n + n) % n);
}

} // namespace

GraphicsSurfaceItem *GraphicsScene::previousItem(GraphicsSurfaceItem *item) const
{
    if (m_document && m_document->isSelectionMode(Document::OutputsSelectionMode))
        return neighbourIn(m_outputItems, item, -1, true);
    return neighbourIn(m_surfaceItems, item, -1, false);
}

GraphicsSurfaceItem *GraphicsScene::nextItem(GraphicsSurfaceItem *item) const
{
    if (m_document && m_document->isSelectionMode(Document::OutputsSelectionMode))
        return neighbourIn(m_outputItems, item, 1, true);
    return neighbourIn(m_surfaceItems, item, 1, false);
}

// --- Mouse ------------------------------------------------------------------------------------------

void GraphicsScene::endMoveMacro()
{
    if (!m_moveMacroOpen)
        return;
    m_moveMacroOpen = false;
    if (m_document)
        m_document->endMacro();
}

void GraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_editedItem && m_editedItem->editMode() == 1) {
        const QPointF p = event->scenePos();
        m_editedItem->creationMousePress(p);
        // In a line container a press closes the line being drawn and starts
        // the next one there.
        if (m_editedItem && m_editedItem->type() == ItemTypes::LineContainer) {
            m_editedItem->creationMouseRelease(p);
            m_editedItem->creationMousePress(p);
        }
        event->accept();
        return;
    }
    setShiftPressed(event->modifiers() & Qt::ShiftModifier);
    for (GraphicsSurfaceItem *item : qAsConst(m_surfaceItems)) {
        if (item && item->type() == ItemTypes::LineContainer)
            static_cast<GraphicsLineContainerItem *>(item)->updateShapePath();
    }
    QGraphicsScene::mousePressEvent(event);
}

void GraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    const bool buttonHeld = event->buttons() != Qt::NoButton;
    if (m_moveMacroOpen && !buttonHeld)
        endMoveMacro();
    // Only a press an item took drags anything: the moves of a press nobody
    // took (in point editing, one off the edited item) move nothing, and
    // their release may never come here to close a step.
    if (!m_movingHandles.isEmpty() && !m_moveMacroOpen && buttonHeld && m_document && mouseGrabberItem()) {
        // Queued only: a drag that changes nothing leaves no step.
        m_document->beginMacro(tr("Move"));
        m_moveMacroOpen = true;
    }
    if (buttonHeld && m_editedItem && m_editedItem->editMode() == 1) {
        m_editedItem->creationMouseMove(event->scenePos());
        event->accept();
        return;
    }
    if (mouseGrabberItem() && m_snappingState == 1) {
        if (snapDrag(event)) {
            event->accept();
            return;
        }
    } else {
        m_snapped = false;
    }
    QGraphicsScene::mouseMoveEvent(event);
}

void GraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_editedItem && m_editedItem->editMode() == 1) {
        m_editedItem->creationMouseRelease(event->scenePos());
        endMoveMacro();
        event->accept();
        return;
    }
    endMoveMacro();
    m_snapped = false;
    QGraphicsScene::mouseReleaseEvent(event);
    if (m_document && m_document->selectionModel() && m_document->selectionModel()->hasSelection())
        Q_EMIT surfaceClicked();
}

// --- Keys ----------------------------------------------------------------------------------------------

bool GraphicsScene::cycleEditedHandles(QKeyEvent *event)
{
    QGraphicsItem *last = nullptr;
    const QList<QGraphicsItem *> selection = selectedItems();
    for (QGraphicsItem *item : selection) {
        if (dynamic_cast<SurfaceHandle *>(item))
            last = item;
    }
    if (!last)
        return true;
    QGraphicsItem *next = event->key() == Qt::Key_Tab ? m_editedItem->nextHandle(last)
                                                      : m_editedItem->previousHandle(last);
    if (next) {
        next->setSelected(true);
        if (next != last)
            last->setSelected(false);
    }
    return true;
}

bool GraphicsScene::cycleSelection(QKeyEvent *event)
{
    const bool forward = event->key() == Qt::Key_Tab;
    QList<SurfaceHandle *> handles;
    QList<GraphicsSurfaceItem *> items;
    const QList<QGraphicsItem *> selection = selectedItems();
    for (QGraphicsItem *selected : selection) {
        if (auto *handle = dynamic_cast<SurfaceHandle *>(selected))
            handles.append(handle);
        else if (auto *item = dynamic_cast<GraphicsSurfaceItem *>(selected))
            if (!dynamic_cast<GraphicsLineItem *>(item))
                items.append(item);
    }

    if (!handles.isEmpty() && items.isEmpty()) {
        SurfaceHandle *from = forward ? handles.last() : handles.first();
        GraphicsSurfaceItem *owner = from->item();
        QGraphicsItem *next = owner ? (forward ? owner->nextHandle(from) : owner->previousHandle(from)) : nullptr;
        if (!next)
            return false;
        GraphicsSurfaceItem *firstOwner = handles.first()->item();
        const bool group = firstOwner && firstOwner->isGroupItem();
        if (group)
            m_suppressGroupUpdate = true;
        next->setSelected(true);
        for (SurfaceHandle *handle : qAsConst(handles)) {
            if (handle != next)
                handle->setSelected(false);
        }
        if (group)
            m_suppressGroupUpdate = false;
        return true;
    }

    if (!items.isEmpty() && handles.isEmpty()) {
        GraphicsSurfaceItem *next = forward ? nextItem(items.last()) : previousItem(items.first());
        if (!next)
            return false;
        for (GraphicsSurfaceItem *item : qAsConst(items))
            item->setSelected(false);
        next->setSelected(true);
        return true;
    }
    return false;
}

bool GraphicsScene::heldTransformHandle() const
{
    // A rotate or scale handle held by the pointer has the focus and takes
    // the keys (Up and Down turn by a degree); the selected item it belongs
    // to would otherwise take the arrows as moves.
    QGraphicsItem *focus = focusItem();
    return focus && focus->isSelected() && dynamic_cast<TransformHandle *>(focus);
}

bool GraphicsScene::offerKeyToSelection(QKeyEvent *event, bool press)
{
    QList<QGraphicsItem *> recipients = selectedItems();
    // While a shape's points are edited, Delete and Backspace are the shape's
    // own (they remove its selected points), even when only a point is
    // selected and not the shape itself.
    if (press && isDeleteKey(event->key()) && m_editedItem && m_editedItem->editMode() == 2
        && !recipients.contains(m_editedItem))
        recipients.append(m_editedItem);
    bool used = false;
    for (QGraphicsItem *recipient : qAsConst(recipients)) {
        if (recipient != m_editedItem && !recipient->isSelected())
            continue;
        event->ignore();
        if (auto *item = dynamic_cast<GraphicsSurfaceItem *>(recipient)) {
            if (press)
                item->handleKeyPressEvent(event);
            else
                item->handleKeyReleaseEvent(event);
        } else if (auto *handle = dynamic_cast<SurfaceHandle *>(recipient)) {
            if (press)
                handle->handleKeyPressEvent(event);
            else
                handle->handleKeyReleaseEvent(event);
        } else {
            continue;
        }
        if (event->isAccepted())
            used = true;
    }
    return used;
}

void GraphicsScene::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const int mode = m_editedItem ? m_editedItem->editMode() : 0;

    if (mode == 1) {
        if (key == Qt::Key_Escape) {
            abandonDrawnItem();
            event->accept();
            return;
        }
        if (isReturnKey(key)) {
            validateEditedItem();
            event->accept();
            return;
        }
    } else if (mode == 2) {
        if (isReturnKey(key) || key == Qt::Key_Escape) {
            GraphicsSurfaceItem *item = m_editedItem;
            item->setEditMode(0);
            item->setSelected(true);
            event->accept();
            return;
        }
        if (isTabKey(key)) {
            cycleEditedHandles(event);
            event->accept();
            return;
        }
    }

    if (isTabKey(key)) {
        validateEditedItem();
        if (cycleSelection(event)) {
            event->accept();
            return;
        }
    }

    if (key == Qt::Key_Shift)
        setShiftPressed(true);

    if (heldTransformHandle()) {
        QGraphicsScene::keyPressEvent(event);
        return;
    }

    // Several surfaces that an arrow key moves together move in one step,
    // which the repeats of a held key join.
    const Document::GeometryStepScope step(
        m_document, isArrowKey(key) && m_selectedSurfaceItems.size() > 1, event->isAutoRepeat());
    if (offerKeyToSelection(event, true)) {
        QSet<GraphicsSurfaceItem *> owners;
        for (QGraphicsItem *selected : selectedItems()) {
            if (auto *handle = dynamic_cast<SurfaceHandle *>(selected)) {
                if (handle->item())
                    owners.insert(handle->item());
            }
        }
        for (GraphicsSurfaceItem *owner : qAsConst(owners))
            owner->updateFromHandles();
        event->accept();
        return;
    }

    // Nobody used it: Delete and Backspace remove the selected surfaces, but
    // never while a surface is drawn or point-edited (it would go with them).
    if (isDeleteKey(key) && m_document && !(m_editedItem && m_editedItem->editMode() != 0)) {
        event->accept();
        if (m_document->removeSelectedSurfaces())
            return;
    }
    QGraphicsScene::keyPressEvent(event);
}

void GraphicsScene::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Shift)
        setShiftPressed(false);
    if (heldTransformHandle()) {
        QGraphicsScene::keyReleaseEvent(event);
        return;
    }
    if (offerKeyToSelection(event, false)) {
        event->accept();
        return;
    }
    QGraphicsScene::keyReleaseEvent(event);
}
