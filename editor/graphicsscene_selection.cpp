// The rubber-band selection of the views: the area a band covers combined with
// the selection the band started from.
#include "editor/graphicsscene.h"

#include "document/document.h"
#include "editor/items/graphicsitemtypes.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSignalBlocker>
#include <QtGui/QPainterPath>

namespace {

// Selects or deselects; true when the item's state changed.
bool applySelected(QGraphicsItem *item, bool selected)
{
    if (item->isSelected() == selected)
        return false;
    item->setSelected(selected);
    // An item may refuse (not selectable, hidden): only a real change counts.
    return item->isSelected() == selected;
}

} // namespace

void GraphicsScene::setSelectionArea(const QPainterPath &path, Qt::ItemSelectionMode mode,
    const QTransform &deviceTransform, QSet<QGraphicsItem *> initialSelection, int operation)
{
    // The initial set was taken at the band's press; an item deleted since
    // then may have left a dangling pointer in it. Keep only pointers that are
    // still items of this scene, compared as addresses, never dereferenced.
    if (!initialSelection.isEmpty()) {
        const QList<QGraphicsItem *> present = items();
        QSet<QGraphicsItem *> alive;
        alive.reserve(initialSelection.size());
        for (QGraphicsItem *item : present)
            if (initialSelection.contains(item))
                alive.insert(item);
        initialSelection.swap(alive);
    }

    bool changed = false;
    {
        const QSignalBlocker blocker(this);
        const QList<QGraphicsItem *> covered = items(path, mode, Qt::DescendingOrder, deviceTransform);
        for (QGraphicsItem *item : covered) {
            if (!(item->flags() & QGraphicsItem::ItemIsSelectable))
                continue;
            switch (operation) {
            case 0:
                changed |= applySelected(item, true);
                break;
            case 1:
                changed |= applySelected(item, initialSelection.remove(item));
                break;
            case 2:
                initialSelection.remove(item);
                changed |= applySelected(item, false);
                break;
            default:
                break;
            }
        }

        if (operation == 1) {
            for (QGraphicsItem *item : qAsConst(initialSelection))
                changed |= applySelected(item, false);
        } else if (operation == 0 || operation == 2) {
            QItemSelectionModel *rows = m_document ? m_document->selectionModel() : nullptr;
            for (QGraphicsItem *item : qAsConst(initialSelection)) {
                // A handle kept selected keeps its surface's row selected too
                // (first, so the surface shows its handles again).
                const auto *handle = dynamic_cast<const SurfaceHandle *>(item);
                const GraphicsSurfaceItem *owner = handle ? handle->item() : nullptr;
                if (rows && owner && owner->type() != ItemTypes::Output) {
                    const int row = owner->surfaceIndex();
                    if (row >= 0 && row < m_document->rowCount())
                        rows->select(m_document->index(row, 0), QItemSelectionModel::Select);
                }
                changed |= applySelected(item, true);
            }
        }
    }
    if (changed)
        Q_EMIT selectionChanged();
}
