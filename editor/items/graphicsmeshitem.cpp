/*
 * Shows the warping grid of a quad as draggable handles and lines, on the stage or in UV space.
 * Moving a handle writes its grid point to the document through MeshHandle::itemChange;
 * updateHandle and updateHandles carry model values back to the handles and redraw the paths.
 * Cells are either plain, with one handle per vertex, or Bezier, with three index steps per cell,
 * so that indices divisible by 3 are vertices. Handles and tangent lines are kept in maps keyed by
 * column and row, and rebuildHandles has to run whenever the grid changes size or kind.
 */
#include "editor/items/graphicsmeshitem.h"

#include "core/geometry.h"
#include "core/qdoublematrix4x4.h"
#include "document/document.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/items/graphicsquaditem.h"
#include "surfaces/quad.h"

#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyleOptionGraphicsItem>
#include <QtWidgets/QWidget>

#include <GL/gl.h>

#include <cmath>

namespace {

QPen whitePen()
{
    return cosmeticItemPen(Qt::white);
}

bool samePoint(const QPointF &a, const QPointF &b)
{
    // The tolerance only absorbs rounding: near 1000 neighbouring doubles are about 1e-13 apart,
    // so points that differ visibly never count as the same.
    return std::abs(a.x() - b.x()) <= 1e-12 && std::abs(a.y() - b.y()) <= 1e-12;
}

} // namespace

// --- MeshHandle ---------------------------------------------------------------------------------

MeshHandle::MeshHandle(const QPointF &pos, const QRectF &rect, GraphicsSurfaceItem *owner, GraphicsMeshItem *meshItem,
    bool uvSide, QGraphicsItem *parent, bool snapTarget)
    : SurfaceHandle(rect, owner, parent, snapTarget)
    , m_meshItem(meshItem)
    , m_uvSide(uvSide)
{
    setPen(whitePen());
    setBrush(Qt::NoBrush);
    setShapeRect(rect);
    // The position is set before geometry notices are switched on below and before a grid index
    // exists, as a notice at this point would have no grid point to write to. The index stays (-1,
    // -1) until setGridIndex is called.
    setPos(pos);
    setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations | ItemSendsGeometryChanges);
    setGridIndex(-1, -1);
}

// The shape is set apart from the drawn rectangle, so a handle can be easier to hit than it looks.
// Tangent handles draw a square of 8, whose corners lie about 5.7 from the centre, inside this
// ellipse of radius 6.
void MeshHandle::setShapeRect(const QRectF &rect)
{
    prepareGeometryChange();
    m_shapeBounds = rect;
    m_shapePath = QPainterPath();
    m_shapePath.addEllipse(rect);
}

void MeshHandle::setGridIndex(int column, int row)
{
    // Kept as item data, so that the index can be read through a plain QGraphicsItem pointer.
    setData(ItemDataKeys::GridColumn, column);
    setData(ItemDataKeys::GridRow, row);
}

Quad *MeshHandle::quad() const
{
    return m_meshItem && m_meshItem->owner() ? m_meshItem->owner()->quad() : nullptr;
}

bool MeshHandle::bezierCells() const
{
    return m_meshItem && m_meshItem->bezierCells();
}

// Finds the line that joins a vertex to its tangents, for the vertex as well as for the tangents,
// by reducing the grid index to that of the vertex. Null for plain cells and on the UV side, which
// have no such lines.
BezierLine *MeshHandle::vertexLine() const
{
    if (m_uvSide || !bezierCells())
        return nullptr;
    const GraphicsMeshItem::Key key(GraphicsMeshItem::vertexOf(gridColumn()), GraphicsMeshItem::vertexOf(gridRow()));
    return m_meshItem->lines().value(key, nullptr);
}

QVariant MeshHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionHasChanged && m_item) {
        Quad *q = quad();
        auto *s = qobject_cast<GraphicsScene *>(scene());
        Document *d = s ? s->document() : nullptr;
        // The new position travels from item to scene to normalised coordinates. A stage point is
        // then taken back through the inverse perspective, because the document stores it in the
        // quad's own space; a UV point is stored as it is.
        if (q && d && q->hasValidTransform()) {
            const QSizeF stage = s->stageRect(true).size();
            const QPointF point = m_item->mapToScene(value.toPointF());
            // A stage without width or height gives no scale to normalise by, so nothing is
            // written.
            if (stage.width() != 0.0 && stage.height() != 0.0) {
                const int index = m_item->surfaceIndex();
                if (m_uvSide) {
                    d->setMeshUv(index, gridColumn(), gridRow(), scenePointToNormalized(point, stage, true));
                } else {
                    const QPointF n = scenePointToNormalized(point, stage, false);
                    d->setMeshPosition(index, gridColumn(), gridRow(), q->inversePerspectiveTransform().map(n));
                }
            }
        }
    } else if (change == ItemSelectedHasChanged) {
        if (BezierLine *line = vertexLine()) {
            // mousePressEvent switches this off for a moment, so that selection changes during a
            // press do not hide the line.
            if (line->followsSelection())
                line->setVisible(value.toBool());
        }
    }
    return SurfaceHandle::itemChange(change, value);
}

void MeshHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // The press may clear the old selection before selecting this handle. If the vertex was
    // selected and one of its tangents is pressed, that would hide the line and with it the
    // tangent, which is the line's child, and a hidden item loses the mouse. So the line is held
    // visible until the base has handled the press.
    if (BezierLine *line = vertexLine()) {
        line->setFollowsSelection(false);
        line->show();
        QGraphicsItem::mousePressEvent(event);
        line->setFollowsSelection(true);
        line->updateLine();
    }
    SurfaceHandle::mousePressEvent(event);
}

void MeshHandle::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    Quad *q = quad();
    const int column = gridColumn();
    const int row = gridRow();
    // Only vertices have tangents to link, so tangents, inner points, plain cells and UV handles
    // get the default treatment.
    if (!q || m_uvSide || !bezierCells() || column % 3 != 0 || row % 3 != 0) {
        QGraphicsItem::contextMenuEvent(event);
        return;
    }
    // Grid indices count three per cell: with 2 by 1 cells the last column is 6 and the last row
    // 3, so the vertices in column 3 offer the menu while the four corners do not.
    const int lastColumn = 3 * q->warpingSize().width();
    const int lastRow = 3 * q->warpingSize().height();
    const bool corner = (column == 0 || column == lastColumn) && (row == 0 || row == lastRow);
    if (corner) {
        QGraphicsItem::contextMenuEvent(event);
        return;
    }
    const bool linked = q->bezierVerticalLink(column / 3, row / 3);
    QMenu menu;
    // The action names the change it will make, and the opposite of the state read here is what
    // gets written.
    QAction *action = menu.addAction(linked ? QObject::tr("Unlink Tangents") : QObject::tr("Link Tangents"));
    action->setShortcut(QKeySequence(Qt::Key_L));
    bool chosen = false;
    QObject::connect(action, &QAction::triggered, &menu, [&chosen] { chosen = true; });
    menu.exec(event->screenPos());
    auto *s = qobject_cast<GraphicsScene *>(scene());
    if (chosen) {
        // The document counts whole vertices, so grid column 3 is passed as 1.
        if (Document *d = s ? s->document() : nullptr)
            d->setBezierLink(m_item->surfaceIndex(), column / 3, row / 3, !linked);
        return;
    }
    // Closed without a choice: the view under the pointer refreshes its
    // hover state, which the menu's grab interrupted.
    if (QWidget *widget = event->widget()) {
        QMouseEvent move(QEvent::MouseMove, widget->mapFromGlobal(event->screenPos()), event->screenPos(), Qt::NoButton,
            Qt::NoButton, event->modifiers());
        QApplication::sendEvent(widget, &move);
    }
}

void MeshHandle::handleKeyPressEvent(QKeyEvent *event)
{
    if (!m_item) {
        SurfaceHandle::handleKeyPressEvent(event);
        return;
    }
    const int key = event->key();
    const int column = gridColumn();
    const int row = gridRow();
    Quad *q = quad();
    if (key == Qt::Key_L) {
        auto *s = qobject_cast<GraphicsScene *>(scene());
        Document *d = s ? s->document() : nullptr;
        if (q && d && !m_uvSide && bezierCells() && column % 3 == 0 && row % 3 == 0)
            d->setBezierLink(m_item->surfaceIndex(), column / 3, row / 3, !q->bezierVerticalLink(column / 3, row / 3));
        // The key is passed on even after it has toggled a link.
        SurfaceHandle::handleKeyPressEvent(event);
        return;
    }
    if (key != Qt::Key_Left && key != Qt::Key_Up && key != Qt::Key_Right && key != Qt::Key_Down) {
        SurfaceHandle::handleKeyPressEvent(event);
        return;
    }
    const double s = arrowKeyStep();
    if (!(event->modifiers() & Qt::AltModifier) || m_uvSide || !q) {
        // Without Alt the handle moves along the scene's axes, where y grows downwards, so Up
        // subtracts. The result is converted to the owner's coordinates, and setPos then writes it
        // to the document through itemChange.
        QPointF p = scenePos();
        switch (key) {
        case Qt::Key_Left: p.rx() -= s; break;
        case Qt::Key_Right: p.rx() += s; break;
        case Qt::Key_Up: p.ry() -= s; break;
        default: p.ry() += s; break;
        }
        setPos(m_item->mapFromScene(p));
    } else {
        // Along the grid's own directions: one warping unit through the
        // perspective, not normalised, so the distance follows the warp.
        const QDoubleMatrix4x4 &m = q->perspectiveTransform();
        const QPointF p = q->warpingPosition(column, row);
        const QPointF a = m.map(p + QPointF(1, 0)) - m.map(p);
        const QPointF b = m.map(p + QPointF(0, 1)) - m.map(p);
        // The normalised y axis points the other way from the item's, hence the changed sign. With
        // a perspective that leaves points unchanged, one unit up gives b = (0, 1) and vertical =
        // (0, -1), so Up lowers y by s, just as without Alt.
        const QPointF horizontal(a.x(), -a.y());
        const QPointF vertical(b.x(), -b.y());
        QPointF position = pos();
        switch (key) {
        case Qt::Key_Right: position += s * horizontal; break;
        case Qt::Key_Left: position -= s * horizontal; break;
        case Qt::Key_Up: position += s * vertical; break;
        default: position -= s * vertical; break;
        }
        setPos(position);
    }
    event->accept();
}

// --- BezierHandle and BezierLine -------------------------------------------------------------------------

void BezierHandle::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    Quad *q = quad();
    // Leads a tangent's index to its nearest vertex and counts in cells: 4 becomes 3 and gives 1,
    // 5 becomes 6 and gives 2, while 3 stays and gives 1.
    auto vertex = [](int n) {
        if (n % 3 == 1)
            --n;
        else if (n % 3 == 2)
            ++n;
        return n / 3;
    };
    const bool linked = q && q->bezierVerticalLink(vertex(gridColumn()), vertex(gridRow()));
    painter->setPen(cosmeticItemPen((option->state & QStyle::State_Selected) ? QColor(Qt::white) : QColor(11, 215, 243)));
    painter->setBrush(linked ? Qt::black : Qt::lightGray);
    painter->drawRect(rect());
}

BezierLine::BezierLine(QGraphicsItem *vertexHandle, QGraphicsItem *parent)
    : QAbstractGraphicsShapeItem(parent)
    , m_vertexHandle(vertexHandle)
{
    setPen(whitePen());
    setBrush(Qt::NoBrush);
    // No tangents are attached yet, so this only sets up the bounds; rebuildHandles calls it again
    // after it has parented them.
    updateLine();
}

// The children are the tangent handles, so their positions are the far ends of the segments. The
// vertex handle is no child, but its position must count in the bounds because paint starts every
// segment there. This has to be called after any of these handles moves.
void BezierLine::updateLine()
{
    m_points.clear();
    const QList<QGraphicsItem *> children = childItems();
    for (const QGraphicsItem *child : children)
        m_points.append(child->pos());
    prepareGeometryChange();
    QPolygonF all = m_points;
    if (m_vertexHandle)
        all.append(m_vertexHandle->pos());
    m_bounds = all.boundingRect();
    m_path = QPainterPath();
    m_path.addPolygon(m_points);
}

void BezierLine::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_vertexHandle)
        return;
    QPen p = pen();
    p.setWidth(0);
    painter->setPen(p);
    for (const QPointF &point : qAsConst(m_points))
        painter->drawLine(m_vertexHandle->pos(), point);
}

// --- GraphicsMeshItem ---------------------------------------------------------------------------------------

GraphicsMeshItem::GraphicsMeshItem(GraphicsQuadItem *owner, QGraphicsItem *parent, bool uvSide)
    : QAbstractGraphicsShapeItem(parent)
    , m_owner(owner)
    , m_uvSide(uvSide)
{
    setPen(cosmeticItemPen(QColor(193, 193, 193, 255)));
    setBrush(Qt::NoBrush);
}

Quad *GraphicsMeshItem::quad() const
{
    return m_owner ? m_owner->quad() : nullptr;
}

bool GraphicsMeshItem::bezierCells() const
{
    const Quad *q = quad();
    // The UV grid keeps plain cells even when the quad has Bezier warping enabled.
    return q && !m_uvSide && q->isBezierEnabled();
}

// Gives the last column index, not the number of columns: two plain cells give 2 and three handles
// per row, two Bezier cells give 6 and seven. The -1 returned without a quad makes loops from 0 up
// to this value run not at all.
int GraphicsMeshItem::gridWidth() const
{
    const Quad *q = quad();
    if (!q)
        return -1;
    return bezierCells() ? qRound(3.0 * q->warpingSize().width()) : q->warpingSize().width();
}

int GraphicsMeshItem::gridHeight() const
{
    const Quad *q = quad();
    if (!q)
        return -1;
    return bezierCells() ? qRound(3.0 * q->warpingSize().height()) : q->warpingSize().height();
}

// Converts a model grid point to this item's coordinates. Stage points pass through the
// perspective, UV points do not; without a quad or a scene the result is the origin.
QPointF GraphicsMeshItem::gridPointToItem(int column, int row) const
{
    Quad *q = quad();
    GraphicsScene *s = m_owner ? m_owner->graphicsScene() : nullptr;
    if (!q || !s)
        return QPointF();
    const QSizeF stage = s->stageRect(true).size();
    QPointF scenePoint;
    if (m_uvSide)
        scenePoint = normalizedToScenePoint(q->warpingUv(column, row), stage, true);
    else
        scenePoint = normalizedToScenePoint(q->perspectiveTransform().map(q->warpingPosition(column, row)), stage, false);
    return mapFromScene(scenePoint);
}

void GraphicsMeshItem::clearPaths()
{
    setGridPath(QPainterPath());
    setOutline(QPainterPath());
}

void GraphicsMeshItem::deleteAll()
{
    // Handles first: tangent handles are children of their lines.
    const QList<MeshHandle *> handles = m_handles.values();
    // Both maps are emptied before anything is deleted, so no lookup can find an item that is
    // already gone.
    m_handles.clear();
    const QList<BezierLine *> lines = m_lines.values();
    m_lines.clear();
    for (MeshHandle *handle : handles)
        delete handle;
    for (BezierLine *line : lines)
        delete line;
}

void GraphicsMeshItem::rebuildHandles()
{
    Quad *q = quad();
    if (!q || q->warpingSize().width() < 0 || q->warpingSize().height() < 0 || !q->isWarpingEnabled()) {
        deleteAll();
        hide();
        clearPaths();
        return;
    }
    // Everything is made anew, so pointers to old handles and their selection do not outlive this
    // call.
    deleteAll();
    if (!q->hasValidTransform()) {
        clearPaths();
        return;
    }
    const bool bezier = bezierCells();
    const int w = gridWidth();
    const int h = gridHeight();
    for (int row = 0; row <= h; ++row) {
        for (int column = 0; column <= w; ++column) {
            const QPointF p = gridPointToItem(column, row);
            // Two indices divisible by 3 make a vertex, exactly one makes a tangent, none an inner
            // control point. A single Bezier cell has 4 by 4 points: 4 vertices, 8 tangents and 4
            // inner points.
            const bool columnVertex = column % 3 == 0;
            const bool rowVertex = row % 3 == 0;
            MeshHandle *handle = nullptr;
            if (bezier && columnVertex != rowVertex) {
                handle = new BezierHandle(p, QRectF(-4, -4, 8, 8), m_owner, this, false, this, false);
            } else {
                handle = new MeshHandle(p, QRectF(-6, -6, 12, 12), m_owner, this, m_uvSide, this, false);
                // Only the border of the grid, where it can meet other surfaces, attracts snapping
                // from the start.
                if (column == 0 || row == 0 || column == w || row == h)
                    handle->setSnapTarget(true);
            }
            handle->setShapeRect(QRectF(-6, -6, 12, 12));
            handle->setGridIndex(column, row);
            m_handles.insert(Key(column, row), handle);
            // Inner control points get a handle, so that the map has no gaps, but it is not shown.
            if (bezier && !columnVertex && !rowVertex)
                handle->hide();
        }
    }
    if (bezier) {
        for (int row = 0; row <= h; row += 3) {
            for (int column = 0; column <= w; column += 3) {
                MeshHandle *vertex = m_handles.value(Key(column, row));
                auto *line = new BezierLine(vertex, this);
                line->setFollowsSelection(true);
                // Tangents become children of this hidden line and so appear only together with
                // it, when the vertex or one of its tangents is selected.
                line->hide();
                m_lines.insert(Key(column, row), line);
                // Each tangent lies one step from exactly one vertex: column 1 belongs to vertex 0
                // and column 2 to vertex 3, so no handle is parented twice. Steps that leave the
                // grid at a border are skipped.
                const Key tangents[] = { Key(column - 1, row), Key(column + 1, row), Key(column, row + 1),
                    Key(column, row - 1) };
                for (const Key &k : tangents) {
                    if (k.first < 0 || k.second < 0 || k.first > w || k.second > h)
                        continue;
                    if (MeshHandle *t = m_handles.value(k, nullptr))
                        t->setParentItem(line);
                }
                line->updateLine();
            }
        }
    }
    // Must follow the handles, since the paths of plain cells are read from their positions.
    rebuildPaths();
}

void GraphicsMeshItem::refreshLineOf(int column, int row)
{
    if (!bezierCells())
        return;
    if (BezierLine *line = m_lines.value(Key(vertexOf(column), vertexOf(row)), nullptr))
        line->updateLine();
}

void GraphicsMeshItem::updateHandles()
{
    // Also the way in for the first build; once handles exist, only their positions are refreshed
    // here.
    if (m_handles.isEmpty()) {
        rebuildHandles();
        return;
    }
    Quad *q = quad();
    if (!q || !q->hasValidTransform()) {
        hide();
        clearPaths();
        return;
    }
    // The owner is not null here, because quad() finds a quad only through it. On the UV side the
    // quad's own switch has to be on as well.
    setVisible(m_owner->isSurfaceSelected() && (!m_uvSide || q->showUvGrid()));
    const int w = gridWidth();
    const int h = gridHeight();
    for (int row = 0; row <= h; ++row) {
        for (int column = 0; column <= w; ++column) {
            // The grid's size only changes through a rebuild; a point the
            // grid has no handle for is skipped, not dereferenced.
            MeshHandle *handle = m_handles.value(Key(column, row), nullptr);
            if (!handle)
                continue;
            // Vertices are children of this item, but a tangent's parent is its line, so its
            // position has to be converted to the line's coordinates.
            handle->setPosQuietly(handle->parentItem() == this ? gridPointToItem(column, row)
                                                                : handle->parentItem()->mapFromParent(gridPointToItem(column, row)));
            // Comes after the move, because the line reads its end points from the handles.
            refreshLineOf(column, row);
        }
    }
    rebuildPaths();
}

void GraphicsMeshItem::updateHandle(int column, int row)
{
    MeshHandle *handle = m_handles.value(Key(column, row), nullptr);
    Quad *q = quad();
    if (!q || !q->hasValidTransform()) {
        hide();
        clearPaths();
        return;
    }
    if (!handle)
        return;
    handle->setPosQuietly(handle->parentItem() == this ? gridPointToItem(column, row)
                                                        : handle->parentItem()->mapFromParent(gridPointToItem(column, row)));
    refreshLineOf(column, row);
    // One point touches up to four cells and perhaps the outline, so both paths are rebuilt as a
    // whole.
    rebuildPaths();
}

// --- Paths ------------------------------------------------------------------------------------------------------

void GraphicsMeshItem::addSegment(QPainterPath &path, const QPointF (&points)[4], bool newSubpath) const
{
    Quad *q = quad();
    GraphicsScene *s = m_owner ? m_owner->graphicsScene() : nullptr;
    if (!q || !s)
        return;
    const QSizeF stage = s->stageRect(true).size();
    const QDoubleMatrix4x4 &m = q->perspectiveTransform();
    // A level of 0 or below has no pieces to cut the curve into: it is drawn
    // as one straight piece rather than reading samples never computed.
    const int n = std::max(q->subdivisionLevel(), 1);
    for (int k = 0; k <= n; ++k) {
        const double t = double(k) / n;
        const double u = 1.0 - t;
        // The four weights add up to 1 for every t; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8. The
        // curve therefore starts at the first point and ends at the last.
        const QPointF b = u * u * u * points[0] + 3 * t * u * u * points[1] + 3 * t * t * u * points[2] + t * t * t * points[3];
        const QPointF item = mapFromScene(normalizedToScenePoint(m.map(b), stage, m_uvSide));
        // A segment that continues a subpath begins where the one before ended, so its first
        // lineTo adds no visible length.
        if (k == 0 && newSubpath)
            path.moveTo(item);
        else
            path.lineTo(item);
    }
}

void GraphicsMeshItem::rebuildPaths()
{
    Quad *q = quad();
    if (!q)
        return;
    const int w = gridWidth();
    const int h = gridHeight();
    if (w < 0 || h < 0)
        return;
    QPainterPath grid;
    QPainterPath outline;
    if (bezierCells()) {
        // Collects four consecutive control points from (c0, r0) in the given direction. A
        // direction of -1 walks a curve backwards, which the outline needs to go round without a
        // break.
        auto controls = [q](int c0, int r0, int dc, int dr, QPointF (&out)[4]) {
            for (int i = 0; i < 4; ++i)
                out[i] = q->warpingPosition(c0 + i * dc, r0 + i * dr);
        };
        QPointF pts[4];
        for (int r = 0; r <= h; r += 3) {
            for (int c = 0; c < w; c += 3) {
                controls(c, r, 1, 0, pts);
                addSegment(grid, pts, c == 0);
            }
        }
        for (int c = 0; c <= w; c += 3) {
            for (int r = 0; r < h; r += 3) {
                controls(c, r, 0, 1, pts);
                addSegment(grid, pts, r == 0);
            }
        }
        // Carried through all four loops so that only the very first segment opens a subpath, even
        // when the grid has no width and the first loop adds nothing. The outline runs along row
        // 0, the last column, back along the last row and back along column 0.
        bool first = true;
        for (int c = 0; c < w; c += 3) {
            controls(c, 0, 1, 0, pts);
            addSegment(outline, pts, first);
            first = false;
        }
        for (int r = 0; r < h; r += 3) {
            controls(w, r, 0, 1, pts);
            addSegment(outline, pts, first);
            first = false;
        }
        for (int c = w; c > 0; c -= 3) {
            controls(c, h, -1, 0, pts);
            addSegment(outline, pts, first);
            first = false;
        }
        for (int r = h; r > 0; r -= 3) {
            controls(0, r, 0, -1, pts);
            addSegment(outline, pts, first);
            first = false;
        }
    } else {
        // Takes the row first, while the map's key has the column first; swapping them would
        // mirror the grid across its diagonal.
        auto g = [this](int row, int column) {
            MeshHandle *handle = m_handles.value(Key(column, row), nullptr);
            return handle ? handle->pos() : QPointF();
        };
        // Each cell draws only its two sides towards row 0 and column 0, so shared edges are not
        // drawn twice; the last row and column follow separately. For 2 by 1 cells that is 4
        // sides, then 2 and 1, which makes all 7 edges.
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                grid.moveTo(g(r + 1, c));
                grid.lineTo(g(r, c));
                grid.lineTo(g(r, c + 1));
            }
        }
        grid.moveTo(g(h, 0));
        for (int c = 1; c <= w; ++c)
            grid.lineTo(g(h, c));
        grid.moveTo(g(0, w));
        for (int r = 1; r <= h; ++r)
            grid.lineTo(g(r, w));
        QPolygonF border;
        for (int c = 0; c <= w; ++c)
            border << g(0, c);
        for (int r = 1; r <= h; ++r)
            border << g(r, w);
        for (int c = w; c >= 0; --c)
            border << g(h, c);
        for (int r = h; r >= 0; --r)
            border << g(r, 0);
        outline.addPolygon(border);
    }
    setGridPath(grid);
    setOutline(outline);
}

void GraphicsMeshItem::setGridPath(const QPainterPath &path)
{
    const QRectF bounds = path.boundingRect();
    // The scene has to hear of the change while m_bounds still holds the old rectangle, or it
    // would not repaint the area that was left.
    if (bounds != m_bounds)
        prepareGeometryChange();
    m_gridPath = path;
    m_bounds = bounds;
}

void GraphicsMeshItem::setOutline(const QPainterPath &path)
{
    if (path == m_outline)
        return;
    prepareGeometryChange();
    m_outline = path;
    m_bounds = path.boundingRect();
}

void GraphicsMeshItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    Quad *q = quad();
    GraphicsScene *s = m_owner ? m_owner->graphicsScene() : nullptr;
    auto *widget = dynamic_cast<GLWidget *>(painter->device());
    // The wireframe needs the widget's GL context, so it is left out when the scene is rendered to
    // another device; the grid path is drawn in either case.
    if (q && s && !m_uvSide && q->showMeshGrid() && widget) {
        painter->save();
        painter->beginNativePainting();
        // Saves what is changed below: the colour, the polygon mode and the enabled state of
        // texturing and blending. The matrices are not part of it and are pushed separately.
        glPushAttrib(GL_CURRENT_BIT | GL_POLYGON_BIT | GL_ENABLE_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        s->applyGlStageProjection(painter, sceneTransform().inverted());
        // The quad's own rendering is reused and drawn as edges, so the wireframe shows the
        // subdivision that is really rendered.
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // The wireframe is plain white whatever texture the scene left bound.
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
        q->render(widget, false, false, false, false, s->fadeLevel());
        // Each matrix stack is popped under its own mode, and all of it before endNativePainting,
        // so that QPainter gets back the state it left.
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        painter->endNativePainting();
        painter->restore();
    }
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_gridPath);
}

// --- Queries ------------------------------------------------------------------------------------------------------

bool GraphicsMeshItem::ownsHandle(const QGraphicsItem *item) const
{
    // A null item or another kind of item fails the cast and gives false.
    auto *handle = dynamic_cast<const MeshHandle *>(item);
    return handle && handle->meshItem() == this;
}

// Refuses a position that falls on a direct neighbour, which would shrink a cell's side to
// nothing. Diagonal neighbours are not compared, and without a handle or a quad every position is
// accepted.
bool GraphicsMeshItem::acceptsHandlePosition(const MeshHandle *handle, const QPointF &scenePoint) const
{
    const Quad *q = quad();
    if (!handle || !q)
        return true;
    const int d = step();
    // The last index in steps of d: with d = 3 and 2 by 1 cells it is 6 for columns and 3 for
    // rows, so the vertex (3, 0) is compared with (0, 0), (6, 0) and (3, 3).
    const int maxColumn = d * q->warpingSize().width();
    const int maxRow = d * q->warpingSize().height();
    const int c = handle->gridColumn();
    const int r = handle->gridRow();
    QVector<Key> neighbours;
    if (c - d >= 0)
        neighbours << Key(c - d, r);
    if (c + d <= maxColumn)
        neighbours << Key(c + d, r);
    if (r - d >= 0)
        neighbours << Key(c, r - d);
    if (r + d <= maxRow)
        neighbours << Key(c, r + d);
    for (const Key &k : qAsConst(neighbours)) {
        if (MeshHandle *n = m_handles.value(k, nullptr)) {
            if (samePoint(n->scenePos(), scenePoint))
                return false;
        }
    }
    return true;
}

QSet<QGraphicsItem *> GraphicsMeshItem::snappingHandles(bool all) const
{
    QSet<QGraphicsItem *> result;
    const Quad *q = quad();
    if (!q)
        return result;
    const int d = step();
    const int maxColumn = d * q->warpingSize().width();
    const int maxRow = d * q->warpingSize().height();
    auto add = [&](int c, int r) {
        if (MeshHandle *h = m_handles.value(Key(c, r), nullptr))
            result.insert(h);
    };
    // Either all vertices or only those on the border. The corners are added twice there, which
    // the set absorbs.
    if (all) {
        for (int r = 0; r <= maxRow; r += d)
            for (int c = 0; c <= maxColumn; c += d)
                add(c, r);
    } else {
        for (int c = 0; c <= maxColumn; c += d) {
            add(c, 0);
            add(c, maxRow);
        }
        for (int r = 0; r <= maxRow; r += d) {
            add(0, r);
            add(maxColumn, r);
        }
    }
    return result;
}

void GraphicsMeshItem::clearHandleSelection()
{
    for (MeshHandle *handle : qAsConst(m_handles))
        handle->setSelected(false);
}

// True for a mesh without handles, so callers that need a real selection have to ask
// anyHandleSelected as well.
bool GraphicsMeshItem::allHandlesSelected() const
{
    for (MeshHandle *handle : m_handles) {
        if (!handle->isSelected())
            return false;
    }
    return true;
}

bool GraphicsMeshItem::anyHandleSelected() const
{
    for (MeshHandle *handle : m_handles) {
        if (handle->isSelected())
            return true;
    }
    return false;
}

QGraphicsItem *GraphicsMeshItem::nextHandle(QGraphicsItem *item) const
{
    return neighbourHandle(item, 1);
}

QGraphicsItem *GraphicsMeshItem::previousHandle(QGraphicsItem *item) const
{
    return neighbourHandle(item, -1);
}

// Walks the grid by whole vertices along a row, wrapping to the row below
// (forward) or above (backward) and from the last row to the first; a tangent
// of a bezier cell leads to its cell's corner.
QGraphicsItem *GraphicsMeshItem::neighbourHandle(QGraphicsItem *item, int direction) const
{
    const Quad *q = quad();
    if (!q)
        return nullptr;
    // The map is searched by value, and an item that is not in it is treated as if it were the
    // handle at (0, 0).
    Key key(0, 0);
    for (auto it = m_handles.constBegin(); it != m_handles.constEnd(); ++it) {
        if (it.value() == item) {
            key = it.key();
            break;
        }
    }
    if (dynamic_cast<BezierHandle *>(item) && bezierCells())
        return m_handles.value(Key(3 * (key.first / 3), 3 * (key.second / 3)), nullptr);
    const int d = step();
    const int wv = d * q->warpingSize().width();
    const int hv = d * q->warpingSize().height();
    int c = key.first + direction * d;
    int r = key.second;
    if (c < 0 || c > wv) {
        c = direction > 0 ? 0 : wv;
        // Going forward lowers the row. With step 1 and 2 by 2 cells, the one after (2, 1) is (0,
        // 0), and after (2, 0) the row becomes -1 and wraps to 2, giving (0, 2); going backward
        // from there returns to (2, 0).
        r -= direction * d;
        if (r < 0)
            r = hv;
        else if (r > hv)
            r = 0;
    }
    return m_handles.value(Key(c, r), nullptr);
}
