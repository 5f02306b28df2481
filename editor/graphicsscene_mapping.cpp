// Stage coordinate mapping of GraphicsScene: normalised stage coordinates, the
// scene's coordinates and view pixels.
#include "editor/graphicsscene.h"

#include "core/geometry.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsoutputitem.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/graphicssurfaceitemkinds.h"

#include <QtGui/QTransform>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsView>

#include <cmath>
#include <typeinfo>

namespace {

// Moves points and sizes between normalized stage coordinates, scene coordinates and view pixels.
// Point and size conversions share one frame, the stage size read here plus the UV flag, so both
// directions must keep using the same pair. Pixel conversions also need an attached view and
// return a fixed fallback without one. surfacePointToNormalized takes another path, through two
// projective maps: the output's outline onto the scene rectangle, then that rectangle onto a
// square from -1 to 1.
QSizeF stageSize(const GraphicsScene *scene)
{
    return scene->stageRect(true).size();
}

// Towards minus infinity, so that 0.9999996 stays below 1.
double truncateToSixDecimals(double c)
{
    // Negative values move away from zero: -0.9999996 becomes -1.0, while 0.9999996 becomes
    // 0.999999.
    return std::floor(c * 1000000.0) / 1000000.0;
}

// Exactly four corners, clockwise on screen from the top left. quadToQuad pairs corners by index
// and refuses other counts, so the closed five-point polygon that QPolygonF builds from a
// rectangle would not do.
QPolygonF cornersOf(const QRectF &r)
{
    QPolygonF polygon;
    polygon << r.topLeft() << r.topRight() << r.bottomRight() << r.bottomLeft();
    return polygon;
}

QGraphicsView *firstView(const QGraphicsScene *scene)
{
    const QList<QGraphicsView *> views = scene->views();
    if (views.isEmpty() || !views.first()->viewport())
        return nullptr;
    return views.first();
}

} // namespace

QPointF GraphicsScene::mapToNormalized(const QPointF &scenePoint) const
{
    return scenePointToNormalized(scenePoint, stageSize(this), m_isUvScene);
}

QPointF GraphicsScene::mapFromNormalized(const QPointF &normalizedPoint) const
{
    return normalizedToScenePoint(normalizedPoint, stageSize(this), m_isUvScene);
}

// Subtracting the mapped origin cancels any offset in the point mapping, and hypot keeps both
// lengths positive even if an axis is flipped.
QSizeF GraphicsScene::mapSizeToNormalized(const QSizeF &size) const
{
    const QPointF a = mapToNormalized(QPointF(0, 0));
    const QPointF b = mapToNormalized(QPointF(size.width(), 0));
    const QPointF c = mapToNormalized(QPointF(0, size.height()));
    return QSizeF(std::hypot(b.x() - a.x(), b.y() - a.y()), std::hypot(c.x() - a.x(), c.y() - a.y()));
}

QSizeF GraphicsScene::mapSizeFromNormalized(const QSizeF &size) const
{
    const QPointF a = mapFromNormalized(QPointF(0, 0));
    const QPointF b = mapFromNormalized(QPointF(size.width(), 0));
    const QPointF c = mapFromNormalized(QPointF(0, size.height()));
    return QSizeF(std::hypot(b.x() - a.x(), b.y() - a.y()), std::hypot(c.x() - a.x(), c.y() - a.y()));
}

// Measures a horizontal run of pixels. The x and y differences are added, so a rotated view still
// gives a length, though not the straight-line one.
float GraphicsScene::viewPixelsToNormalized(int pixels) const
{
    QGraphicsView *view = firstView(this);
    if (!view)
        return 1.0f;
    const QPointF a = mapToNormalized(view->mapToScene(QPoint(0, 0)));
    const QPointF b = mapToNormalized(view->mapToScene(QPoint(pixels, 0)));
    return float(std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()));
}

QPointF GraphicsScene::mapViewPointToScene(const QPoint &viewPoint) const
{
    QGraphicsView *view = firstView(this);
    return view ? view->mapToScene(viewPoint) : QPointF(0, 0);
}

// Uses the view with keyboard focus, not the first one. snapDrag squares this value for its
// threshold, so the 0 returned without a focused view means no handle snaps.
double GraphicsScene::pixelsToSceneSize() const
{
    for (QGraphicsView *view : views()) {
        if (!view->hasFocus())
            continue;
        if (auto *graphicsView = qobject_cast<GraphicsView *>(view))
            return graphicsView->pixelsToSceneSize(QSize(1, 1)).width();
        return 0.0;
    }
    return 0.0;
}

// Returns where a vertex of the surface lies within the output, with -1 to 1 spanning the output
// on both axes. (0, 0) is the centre but also the answer to every failed lookup, so a caller
// cannot tell them apart.
QPointF GraphicsScene::surfacePointToNormalized(int surfaceRow, int handleIndex, int outputRow) const
{
    GraphicsSurfaceItem *item = itemAt(surfaceRow);
    if (!item)
        return QPointF(0, 0);
    // Quads and free polygons only (not their subclasses: circles, lines...).
    const std::type_info &kind = typeid(*item);
    if (kind != typeid(GraphicsQuadItem) && kind != typeid(GraphicsPolygonItem))
        return QPointF(0, 0);

    const QPolygonF sceneCorners = cornersOf(sceneRect());
    GraphicsOutputItem *output = outputItemAt(outputRow);
    if (!output)
        return QPointF(0, 0);
    const QPolygonF outputPolygon = output->mapToScene(output->polygon());
    QTransform toScene;
    // Fails when the output's outline is not four points or is too degenerate to invert.
    if (!QTransform::quadToQuad(outputPolygon, sceneCorners, toScene))
        return QPointF(0, 0);

    // The handles sit on the outline's vertices.
    const QPolygonF outline = item->polygon();
    if (handleIndex < 0 || handleIndex >= outline.size())
        return QPointF(0, 0);
    const QPointF point = toScene.map(item->mapToScene(outline.at(handleIndex)));

    QPolygonF square;
    // Same corner order as cornersOf, with y growing downwards. In a scene rectangle of 800 by 600
    // at the origin, (600, 150) becomes (0.5, -0.5).
    square << QPointF(-1, -1) << QPointF(1, -1) << QPointF(1, 1) << QPointF(-1, 1);
    QTransform toSquare;
    if (!QTransform::quadToQuad(sceneCorners, square, toSquare))
        return QPointF(0, 0);
    const QPointF result = toSquare.map(point);
    return QPointF(truncateToSixDecimals(result.x()), truncateToSixDecimals(result.y()));
}

QRectF GraphicsScene::stageRectangleItemRect() const
{
    return m_stageRectItem ? m_stageRectItem->rect() : QRectF();
}

void GraphicsScene::updateSelectedItemsGeometry()
{
    for (QGraphicsItem *selected : selectedItems()) {
        if (auto *item = dynamic_cast<GraphicsSurfaceItem *>(selected)) {
            item->updateViewDependentGeometry();
            continue;
        }
        // A selected handle re-places its owner's decorations.
        for (QGraphicsItem *parent = selected->parentItem(); parent; parent = parent->parentItem()) {
            // Stops at the nearest surface ancestor; items further up are left alone.
            if (auto *owner = dynamic_cast<GraphicsSurfaceItem *>(parent)) {
                owner->updateViewDependentGeometry();
                break;
            }
        }
    }
}
