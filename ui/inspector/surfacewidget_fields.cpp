// The typed fields of the surface panel: position, size and rotation of the
// first selected surface on the input side, and the position of the one
// selected editing handle.
#include "ui/inspector/surfacewidget.h"

#include "core/geometry.h"
#include "core/log.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicsquadlineitem.h"
#include "editor/items/graphicssurface3ditem.h"
#include "editor/items/surfacehandle.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QAbstractProxyModel>
#include <QtGui/QTransform>

#include <cmath>

namespace {

// A role that holds no point counts as the origin.
QPointF pointOf(const QModelIndex &index, int role)
{
    const QVariant value = index.data(role);
    return value.userType() == QMetaType::QPointF ? value.toPointF() : QPointF();
}

} // namespace

void SurfaceWidget::connectFieldControls()
{
    for (QDoubleSpinBox *box : {static_cast<QDoubleSpinBox *>(positionX), static_cast<QDoubleSpinBox *>(positionY)})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SurfaceWidget::positionChanged);
    for (QDoubleSpinBox *box : {static_cast<QDoubleSpinBox *>(sizeWidth), static_cast<QDoubleSpinBox *>(sizeHeight)})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SurfaceWidget::scaleChanged);
    connect(rotation, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SurfaceWidget::rotationChanged);
    for (QDoubleSpinBox *box : {static_cast<QDoubleSpinBox *>(hPositionX), static_cast<QDoubleSpinBox *>(hPositionY)})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &SurfaceWidget::handlePositionChanged);
}

bool SurfaceWidget::inputStageSize(QSizeF *stage) const
{
    GraphicsView *view = m_mainWindow ? m_mainWindow->uvView() : nullptr;
    if (!view)
        return false;
    *stage = view->sceneStageRect(true).size();
    // Normalised input coordinates divide by the stage height.
    if (!(stage->height() > 0.0) || !std::isfinite(stage->width())) {
        qLogMsg() << "bool SurfaceWidget::inputStageSize(QSizeF *) const: the input stage has no size" << stage->width() << stage->height();
        return false;
    }
    return true;
}

void SurfaceWidget::positionChanged()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    QSizeF stage;
    if (indexes.size() != 1 || !inputStageSize(&stage))
        return;
    // Return in a field nobody changed is no edit: the field shows the
    // document's value rounded to its decimals.
    const bool touchedX = isTouched(positionX);
    const bool touchedY = isTouched(positionY);
    if (!touchedX && !touchedY)
        return;
    const QModelIndex index = indexes.first();
    const QPointF corner = pointOf(index, Document::TopLeftCornerRole);
    QPointF typed = scenePointToNormalized(QPointF(positionX->value(), positionY->value()), stage, true);
    // The axis the user left keeps the document's exact value.
    if (!touchedX)
        typed.setX(corner.x());
    if (!touchedY)
        typed.setY(corner.y());
    const QPointF position = pointOf(index, Document::PositionUvRole);
    markShown(positionX);
    markShown(positionY);
    // The input scene moves the item by the same offset and writes its
    // corners back, so corner 3 lands on the typed point.
    m_document->setPositionUv(index.data(Document::RowRole).toInt(), position + (typed - corner));
    updateProperties();
}

void SurfaceWidget::rotationChanged()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    if (indexes.size() != 1 || !isTouched(rotation))
        return;
    markShown(rotation);
    // Surfaces keep their angles in single precision.
    const double degrees = double(float(rotation->value()));
    m_document->setRotationUv(indexes.first().data(Document::RowRole).toInt(), degrees);
    updateProperties();
}

void SurfaceWidget::scaleChanged()
{
    const QModelIndexList indexes = selectedSurfaceIndexes();
    QSizeF stage;
    if (indexes.size() != 1 || !inputStageSize(&stage))
        return;
    QGraphicsScene *scene = m_mainWindow->uvView()->scene();
    if (!scene)
        return;
    const bool touchedWidth = isTouched(sizeWidth);
    const bool touchedHeight = isTouched(sizeHeight);
    if (!touchedWidth && !touchedHeight)
        return;
    const QModelIndex index = indexes.first();
    const QPointF corner = normalizedToScenePoint(pointOf(index, Document::TopLeftCornerRole), stage, true);
    // The side the user left keeps the length the surface has.
    const QPointF p2 = normalizedToScenePoint(pointOf(index, Document::TopRightCornerRole), stage, true);
    const QPointF p1 = normalizedToScenePoint(pointOf(index, Document::BottomRightCornerRole), stage, true);
    const double width = touchedWidth ? sizeWidth->value() : vectorLength(p2 - corner);
    const double height = touchedHeight ? sizeHeight->value() : vectorLength(p1 - p2);
    markShown(sizeWidth);
    markShown(sizeHeight);
    QTransform turn;
    turn.rotate(index.data(Document::RotationUvRole).toDouble());
    const QPointF target = corner + turn.map(QPointF(width, height));

    const QList<QGraphicsItem *> selected = scene->selectedItems();
    for (QGraphicsItem *item : selected) {
        // A 3D surface's UV quad: its corner 1 goes to the target, and its
        // rectangle mode brings the neighbouring corners along.
        GraphicsSurface3DItem *item3D = dynamic_cast<GraphicsSurface3DItem *>(item);
        if (!item3D) {
            if (auto *handle = dynamic_cast<GraphicsSurface3DHandle *>(item))
                item3D = dynamic_cast<GraphicsSurface3DItem *>(handle->item());
        }
        if (item3D) {
            if (GraphicsSurface3DHandle *handle = item3D->corner(1))
                handle->setPos(handle->parentItem() ? handle->parentItem()->mapFromScene(target)
                                                    : item3D->mapFromScene(target));
            continue;
        }
        GraphicsQuadItem *quadItem = dynamic_cast<GraphicsQuadItem *>(item);
        if (!quadItem) {
            if (auto *handle = dynamic_cast<GraphicsQuadHandle *>(item))
                quadItem = dynamic_cast<GraphicsQuadItem *>(handle->item());
        }
        if (!quadItem)
            continue;
        if (auto *line = dynamic_cast<GraphicsQuadLineItem *>(quadItem)) {
            // A quad line's ends sit on its edges 1-2 and 3-0, so the field
            // that shows corner 3 to corner 2 shows its length and the other
            // its thickness; each sets what it shows.
            line->setItemWidth(height);
            line->setItemLength(width);
        } else if (GraphicsQuadHandle *handle = quadItem->cornerHandle(1)) {
            handle->setPos(handle->parentItem() ? handle->parentItem()->mapFromScene(target)
                                                : quadItem->mapFromScene(target));
        }
    }
    // Each item writes its handles into the document as one step.
    for (QGraphicsItem *item : selected) {
        GraphicsSurfaceItem *surfaceItem = dynamic_cast<GraphicsSurfaceItem *>(item);
        if (!surfaceItem) {
            if (auto *handle = dynamic_cast<SurfaceHandle *>(item))
                surfaceItem = handle->item();
        }
        if (surfaceItem)
            surfaceItem->updateFromHandles();
    }
}

void SurfaceWidget::handlePositionChanged()
{
    if (!m_mainWindow)
        return;
    const bool uvMode = handlePropertiesWidget->property("uvMode").toBool();
    QGraphicsScene *scene = uvMode ? static_cast<QGraphicsScene *>(m_mainWindow->uvScene())
                                   : static_cast<QGraphicsScene *>(m_mainWindow->positionScene());
    if (!scene)
        return;
    const bool touchedX = isTouched(hPositionX);
    const bool touchedY = isTouched(hPositionY);
    if (!touchedX && !touchedY)
        return;
    const QList<QGraphicsItem *> selected = scene->selectedItems();
    for (QGraphicsItem *item : selected) {
        auto *handle = dynamic_cast<SurfaceHandle *>(item);
        if (!handle)
            continue;
        // Only the first selected handle moves; one without an item has
        // nothing to commit to.
        GraphicsSurfaceItem *owner = handle->item();
        if (!owner)
            return;
        const QPointF at = handle->scenePos();
        const QPointF point(touchedX ? hPositionX->value() : at.x(), touchedY ? hPositionY->value() : at.y());
        markShown(hPositionX);
        markShown(hPositionY);
        QGraphicsItem *parent = handle->parentItem();
        handle->setPos(parent ? parent->mapFromScene(point) : owner->mapFromScene(point));
        owner->updateFromHandles();
        return;
    }
}

void SurfaceWidget::updateListView()
{
    auto *proxy = qobject_cast<QAbstractProxyModel *>(surfaceListView->model());
    for (const QModelIndex &index : selectedSurfaceIndexes())
        surfaceListView->update(proxy ? proxy->mapFromSource(index) : index);
}
