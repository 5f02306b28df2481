/*
 * Shows a set of surface items as one four-cornered frame and turns what the user does to the
 * frame into changes of the leaves, the non-group items found through nested groups. A drag on a
 * corner, the rotate or the scale handle opens a document macro at its first step and calls the
 * group, which changes the leaves, moves the corners and refreshes the outline. Such a change runs
 * between beginOwnTransform and endOwnTransform, so that updates coming back meanwhile do not
 * rebuild the frame. Outside that bracket updateFromModel fits an upright frame to the leaves
 * again.
 */
#include "editor/items/graphicssurfacegroupitem.h"

#include "core/geometry.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicslinecontaineritem.h"
#include "editor/items/graphicssurfaceitemkinds.h"
#include "surface3d/surface3d.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QVector2D>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>

#include <cmath>
#include <typeinfo>

namespace {

const QColor kGroupColor(11, 215, 243, 255);

// QTransform products apply from left to right: c goes to the origin, t acts there, then c goes
// back, so c stays fixed. With c (10, 0) and a scale of 2, the point (15, 0) passes through (5, 0)
// and (10, 0) and ends at (20, 0).
QTransform aboutPoint(const QPointF &c, const QTransform &t)
{
    return QTransform::fromTranslate(-c.x(), -c.y()) * t * QTransform::fromTranslate(c.x(), c.y());
}

std::array<SurfaceHandle *, 4> frameOf(const GraphicsSurfaceGroupItem *group)
{
    return { group->cornerHandle(0), group->cornerHandle(1), group->cornerHandle(2), group->cornerHandle(3) };
}

// One pixel of the view with the focus, in scene units, so that an arrow key moves by the same
// distance on screen at any zoom. Without a scene, a focused view or a GraphicsView the step is 1.
double focusedViewStep(const QGraphicsItem *item)
{
    QGraphicsScene *s = item->scene();
    if (!s)
        return 1.0;
    for (QGraphicsView *view : s->views()) {
        if (!view->hasFocus())
            continue;
        if (auto *graphicsView = qobject_cast<GraphicsView *>(view))
            return graphicsView->pixelsToSceneSize(QSize(1, 1)).width();
        return 1.0;
    }
    return 1.0;
}

} // namespace

// --- GroupHandle ----------------------------------------------------------------------------------

GroupHandle::GroupHandle(const QRectF &rect, GraphicsSurfaceGroupItem *group, QGraphicsItem *parent)
    : SurfaceHandle(rect, group, parent, false)
    , m_group(group)
{
}

// Called from release, loss of focus and loss of the mouse grab, which can follow one another for
// the same drag. The flag pairs one endMacro with the one beginMacro, so later calls find nothing
// to close.
void GroupHandle::endMacro()
{
    if (m_macroOpen) {
        if (Document *d = m_group ? m_group->document() : nullptr)
            d->endMacro();
        m_macroOpen = false;
    }
    m_freeCorner = false;
}

void GroupHandle::focusOutEvent(QFocusEvent *event)
{
    endMacro();
    SurfaceHandle::focusOutEvent(event);
}

bool GroupHandle::sceneEvent(QEvent *event)
{
    // The grab can go without a release event, for instance when the item is hidden in mid-drag;
    // the macro would then stay open.
    if (event->type() == QEvent::UngrabMouse)
        endMacro();
    return SurfaceHandle::sceneEvent(event);
}

void GroupHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    GraphicsScene *s = itemScene();
    if (s) {
        // Keeps the distance from pointer to handle for the whole drag. With the handle at (100,
        // 50) and a press at (103, 48) the offset is (-3, 2); a move to (110, 48) then gives 110 -
        // 100 - 3 = 7, and the handle goes to x 107 without a jump.
        s->setDragOffset(scenePos() - event->scenePos());
        s->update();
    }
    updateShiftAnchor(scenePos());
    // Decided once at the press and kept for the drag: Alt moves this corner alone, except on the
    // UV side.
    m_freeCorner = (event->modifiers() & Qt::AltModifier) && s && !s->isUvScene();
    // A rectangular drag cannot start from a distorted frame, so the frame is first fitted upright
    // to the leaves, which also clears the distorted mark.
    if (!m_freeCorner && m_group && m_group->isDistorted()) {
        refitKeepingPointer(this, s, [this] { m_group->updateFromModel(); });
    }
    QGraphicsItem::mousePressEvent(event);
}

// Shared by mouse and arrow keys. The corners take their new places first, since updateFromHandles
// reads them to map the leaves; in the rectangular case keepRightAngles adjusts the frame after
// this corner has moved.
void GroupHandle::moveTo(const QPointF &target)
{
    if (m_freeCorner) {
        m_group->setDistorted(true);
        setPos(target);
    } else {
        setPos(target);
        keepRightAngles(frameOf(m_group), qBound(0, handleIndex(), 3));
    }
    m_group->updateFromHandles();
    update();
}

void GroupHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    GraphicsScene *s = itemScene();
    if (!m_group || !s || !(event->buttons() & Qt::LeftButton) || !(flags() & ItemIsMovable)) {
        event->ignore();
        return;
    }
    // Opened at the first move rather than at the press, so a plain click leaves no empty macro on
    // the undo stack.
    if (!m_macroOpen && event->buttons() != Qt::NoButton) {
        if (Document *d = m_group->document()) {
            d->beginMacro(QStringLiteral("Move Surfaces"));
            m_macroOpen = true;
        }
    }
    moveTo(pos() + (event->scenePos() - scenePos() + s->dragOffset()));
    event->ignore();
}

void GroupHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (GraphicsScene *s = itemScene()) {
        s->setDragOffset(QPointF(0, 0));
        s->update();
    }
    endMacro();
    event->accept();
}

QVariant GroupHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Tries the proposed position in the quad before Qt applies it; returning pos() makes the
    // corner stay. In a square from (0, 0) to (10, 10), pulling corner 0 to (8, 8) crosses the
    // diagonal between its neighbours and is refused. The check for corner 3 makes sure that the
    // quad has all four points to index.
    if (change == ItemPositionChange && m_freeCorner && m_group && m_group->cornerHandle(3)) {
        QPolygonF q = m_group->corners();
        q[qBound(0, handleIndex(), 3)] = value.toPointF();
        if (!isConvexQuad(q))
            return pos();
    }
    return SurfaceHandle::itemChange(change, value);
}

void GroupHandle::handleKeyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (!m_group || !isArrowKey(key)) {
        SurfaceHandle::handleKeyPressEvent(event);
        return;
    }
    const QPointF offset = arrowKeyOffset(key, focusedViewStep(this));
    GraphicsScene *s = itemScene();
    m_freeCorner = (event->modifiers() & Qt::AltModifier) && s && !s->isUvScene();
    moveTo(pos() + offset);
    // No release event follows a key press, so the free mode has to be dropped here or it would
    // carry over to later position changes.
    m_freeCorner = false;
    event->accept();
}

// --- Rotation and scale handles -----------------------------------------------------------------

SurfaceGroupRotateHandle::SurfaceGroupRotateHandle(QGraphicsItem *parent, GraphicsSurfaceGroupItem *group,
    const QColor &color)
    : RotateHandle(parent, group, color)
    , m_group(group)
{
    setZValue(10000);
}

void SurfaceGroupRotateHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    beginDrag(event);
    // The pivot is held for the whole drag, so every step turns about the same point even as the
    // corners it was computed from move.
    m_pivot = m_group ? m_group->pivotPoint() : QPointF();
    m_angle = 0.0;
    event->accept();
}

void SurfaceGroupRotateHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_group)
        return;
    const QPointF c = m_pivot;
    const QVector2D u0 = QVector2D(m_pressScenePos - c).normalized();
    const QVector2D u1 = QVector2D(event->scenePos() - m_grabOffset - c).normalized();
    // A pointer right on the pivot has a null direction and so no angle; the turn stays as it is.
    if (u0 == u1 || u0.isNull() || u1.isNull())
        return;
    // Rounding can carry the dot product of two unit vectors slightly past 1, where acos would
    // give NaN, hence the bound.
    double angle = std::acos(double(qBound(-1.0f, QVector2D::dotProduct(u0, u1), 1.0f))) * 180.0 / M_PI;
    // acos gives no direction, so the cross product supplies the sign, here opposite to
    // QTransform's. From u0 (1, 0) to u1 (0, 1) it is -1 and the angle becomes -90.
    if (u1.x() * u0.y() - u1.y() * u0.x() < 0)
        angle = -angle;
    GraphicsScene *s = itemScene();
    // Snaps the whole turn since the press, not the single step, so small movements add up until
    // the next snapped angle is reached.
    if (s && s->isShiftPressed())
        angle = s->snapAngle(angle);
    // The part of the turn not applied yet, with the sign turned back to QTransform's. If the
    // angle goes from 0 to -90 and then to -100, the steps are 90 and 10 degrees.
    const double d = m_angle - angle;
    if (d != 0.0) {
        if (!m_macroOpen) {
            if (Document *doc = m_group->document()) {
                doc->beginMacro(QStringLiteral("Move Surfaces"));
                m_macroOpen = true;
            }
        }
        m_group->rotateAround(m_pivot, d);
        m_angle = angle;
    }
    QGraphicsItem::mouseMoveEvent(event);
}

void SurfaceGroupRotateHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    releaseDrag();
    QGraphicsItem::mouseReleaseEvent(event);
}

void SurfaceGroupRotateHandle::releaseDrag()
{
    if (m_macroOpen) {
        if (Document *doc = m_group->document())
            doc->endMacro();
        m_macroOpen = false;
    }
    RotateHandle::releaseDrag();
}

SurfaceGroupScaleHandle::SurfaceGroupScaleHandle(QGraphicsItem *parent, GraphicsSurfaceGroupItem *group,
    const QColor &color)
    : PivotScaleHandle(parent, group, color)
    , m_group(group)
{
    setZValue(10000);
}

QPointF SurfaceGroupScaleHandle::scenePivot() const
{
    return m_group->pivotPoint();
}

// The step is a factor on the present size, not on the size at the press: two steps of 1.1 give
// 1.21. The macro opened here is closed by dragFinished.
void SurfaceGroupScaleHandle::scaleStep(const QPointF &pivot, double step)
{
    if (!m_macroOpen) {
        if (Document *doc = m_group->document()) {
            doc->beginMacro(QStringLiteral("Move Surfaces"));
            m_macroOpen = true;
        }
    }
    m_group->scaleAround(pivot, step);
}

void SurfaceGroupScaleHandle::dragFinished()
{
    if (m_macroOpen) {
        if (Document *doc = m_group->document())
            doc->endMacro();
        m_macroOpen = false;
    }
}

// --- GraphicsSurfaceGroupItem ---------------------------------------------------------------------------

GraphicsSurfaceGroupItem::GraphicsSurfaceGroupItem(QGraphicsItem *parent, bool uvSide)
    : GraphicsSurfaceItem(kGroupColor, parent, uvSide, true)
{
    // The base class's two handles make way for ones that act on the whole group.
    deleteRotateHandle();
    deleteScaleHandle();
    m_rotateHandle = new SurfaceGroupRotateHandle(m_outerHandleGroup, this, kGroupColor);
    m_scaleHandle = new SurfaceGroupScaleHandle(m_outerHandleGroup, this, kGroupColor);
    for (int i = 0; i < 4; ++i) {
        auto *h = new GroupHandle(QRectF(-15, -15, 30, 30), this, m_outerHandleGroup);
        h->setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
        // The index fixes the corner's place in the frame: 0 top left, 1 top right, 2 bottom
        // right, 3 bottom left before any turn. corners(), the edge handles and updateOutline rely
        // on this order.
        h->setHandleIndex(i);
        m_cornerHandles.append(h);
    }
    // Turned on only once all four corners exist, so that no position change is reported while the
    // frame is incomplete.
    for (GroupHandle *h : qAsConst(m_cornerHandles))
        h->setFlag(ItemSendsGeometryChanges, true);
    setFlag(ItemIsSelectable, true);
    setFlag(ItemIsFocusable, true);
    setEnabled(true);
    hide();
}

GraphicsSurfaceGroupItem::~GraphicsSurfaceGroupItem()
{
    // Works on a copy, so the loop holds even if a member's answer to losing its parent changes
    // m_members. The members are only unlinked, not deleted.
    const QList<GraphicsSurfaceItem *> members = m_members;
    for (GraphicsSurfaceItem *member : members)
        member->removeParentGroup(this);
    m_members.clear();
    m_memberSet.clear();
    m_groupMembers.clear();
}

bool GraphicsSurfaceGroupItem::isMultiSelectionGroup() const
{
    GraphicsScene *s = graphicsScene();
    return s && s->selectionGroupItem() == this;
}

// The corner positions in index order. They are used both as item coordinates, in paint and shape,
// and as scene coordinates, in outlineContains and updateOutline, which agrees only while the
// group itself stays untransformed at the scene origin.
QPolygonF GraphicsSurfaceGroupItem::corners() const
{
    QPolygonF q;
    for (GroupHandle *h : m_cornerHandles)
        q.append(h->pos());
    return q;
}

// The first flag makes updateFromModel skip its refit, the second makes updateOutline leave the
// corners where the caller put them. They are plain flags, not counters: a nested pair would end
// the outer bracket early.
void GraphicsSurfaceGroupItem::beginOwnTransform()
{
    m_inOwnTransform = true;
    m_resetHandles = false;
}

void GraphicsSurfaceGroupItem::endOwnTransform()
{
    m_resetHandles = true;
    m_inOwnTransform = false;
}

// --- Membership -----------------------------------------------------------------------------------

void GraphicsSurfaceGroupItem::removeChildItem(GraphicsSurfaceItem *item, bool recompute)
{
    if (!takeMember(item))
        return;
    if (recompute) {
        updateFromModel();
        updateHandlesVisibility();
    }
}

void GraphicsSurfaceGroupItem::changeMembers(const QSet<GraphicsSurfaceItem *> &leaving,
    const QList<GraphicsSurfaceItem *> &joining)
{
    // Leaving items go before joining ones come, so an item in both sets ends up a member, at the
    // end of the list. The outline and handles are refreshed once, and not at all if nothing
    // changed.
    bool changed = false;
    if (!leaving.isEmpty())
        changed = !dropMembers([&leaving](GraphicsSurfaceItem *member) { return leaving.contains(member); }).isEmpty();
    for (GraphicsSurfaceItem *item : joining)
        changed |= insertMember(item);
    if (!changed)
        return;
    updateFromModel();
    updateHandlesVisibility();
}

QList<GraphicsSurfaceItem *> GraphicsSurfaceGroupItem::dropMembers(
    const std::function<bool(GraphicsSurfaceItem *)> &leaves)
{
    QList<GraphicsSurfaceItem *> left;
    QList<GraphicsSurfaceItem *> kept;
    kept.reserve(m_members.size());
    for (GraphicsSurfaceItem *member : qAsConst(m_members)) {
        if (leaves(member))
            left.append(member);
        else
            kept.append(member);
    }
    // The set forgets the member before the member is told, so a question asked from
    // removeParentGroup already gets the new answer. Refitting the frame is left to the callers.
    for (GraphicsSurfaceItem *member : qAsConst(left)) {
        m_memberSet.remove(member);
        member->removeParentGroup(this);
    }
    if (!left.isEmpty()) {
        m_members = kept;
        m_groupMembers.clear();
        for (GraphicsSurfaceItem *member : qAsConst(m_members)) {
            if (auto *group = dynamic_cast<GraphicsSurfaceGroupItem *>(member))
                m_groupMembers.append(group);
        }
    }
    return left;
}

bool GraphicsSurfaceGroupItem::insertMember(GraphicsSurfaceItem *item)
{
    // Refusing a held item keeps m_members free of duplicates, which leafItems counts on when it
    // returns that list as it stands.
    if (!item || item == this || m_memberSet.contains(item))
        return false;
    m_members.append(item);
    m_memberSet.insert(item);
    if (auto *group = dynamic_cast<GraphicsSurfaceGroupItem *>(item))
        m_groupMembers.append(group);
    item->addParentGroup(this);
    return true;
}

bool GraphicsSurfaceGroupItem::takeMember(GraphicsSurfaceItem *item)
{
    if (!m_memberSet.remove(item))
        return false;
    m_members.removeOne(item);
    // By address: a member on its way out (its destructor running) no longer
    // casts to a group.
    for (int i = 0; i < m_groupMembers.size(); ++i) {
        if (static_cast<GraphicsSurfaceItem *>(m_groupMembers.at(i)) == item) {
            m_groupMembers.remove(i);
            break;
        }
    }
    item->removeParentGroup(this);
    return true;
}

void GraphicsSurfaceGroupItem::setMembers(const QSet<GraphicsSurfaceItem *> &items)
{
    // The membership changes first, the outline and the handles follow once:
    // every member's handles ask the group whether it holds them, so the
    // group must hold its final set before any of them asks.
    const QList<GraphicsSurfaceItem *> left
        = dropMembers([&items](GraphicsSurfaceItem *member) { return !items.contains(member); });
    // Items already held are refused and keep their place; new ones are appended in the set's
    // iteration order, which is not defined.
    for (GraphicsSurfaceItem *item : items)
        insertMember(item);

    updateFromModel();
    for (GraphicsSurfaceItem *member : qAsConst(left))
        member->updateHandlesVisibility();
    for (GraphicsSurfaceItem *item : items) {
        if (item == this)
            continue;
        item->setZValue(item->surfaceIndex());
        item->updateHandlesVisibility();
    }
    for (GroupHandle *h : qAsConst(m_cornerHandles))
        h->setSelected(!items.isEmpty());
    updateHandlesVisibility();
}

// Direct members are looked up first, then each nested group. The descent keeps no record of
// visited groups and so needs a nesting without loops.
bool GraphicsSurfaceGroupItem::containsRecursive(const GraphicsSurfaceItem *item) const
{
    if (m_memberSet.contains(const_cast<GraphicsSurfaceItem *>(item)))
        return true;
    for (const GraphicsSurfaceGroupItem *group : m_groupMembers) {
        if (group->containsRecursive(item))
            return true;
    }
    return false;
}

QList<GraphicsSurfaceItem *> GraphicsSurfaceGroupItem::leafItems() const
{
    QList<GraphicsSurfaceItem *> leaves;
    if (m_groupMembers.isEmpty()) {
        // No group among the members: the members are the leaves, each once.
        leaves = m_members;
        return leaves;
    }
    // Shared by the whole descent, so a leaf reached by two ways is listed once: members A and a
    // group of A and B give A, B.
    QSet<const GraphicsSurfaceItem *> seen;
    seen.reserve(m_members.size());
    appendLeaves(leaves, seen);
    return leaves;
}

void GraphicsSurfaceGroupItem::appendLeaves(QList<GraphicsSurfaceItem *> &leaves,
    QSet<const GraphicsSurfaceItem *> &seen) const
{
    for (GraphicsSurfaceItem *member : m_members) {
        if (auto *group = dynamic_cast<GraphicsSurfaceGroupItem *>(member))
            group->appendLeaves(leaves, seen);
        else if (!seen.contains(member)) {
            seen.insert(member);
            leaves.append(member);
        }
    }
}

// Tests the quad itself, so the empty corners of a turned frame's bounding box do not count.
bool GraphicsSurfaceGroupItem::outlineContains(const QPointF &scenePoint) const
{
    return corners().containsPoint(scenePoint, Qt::OddEvenFill);
}

// --- Outline -----------------------------------------------------------------------------------------

void GraphicsSurfaceGroupItem::updateOutline()
{
    // Qt must hear of a change of bounds before it happens, or its scene index goes stale.
    prepareGeometryChange();
    // For a turned group the leaves are turned back by the angle, boxed upright, and the box is
    // turned forward again, so the frame fits tightly at its angle. For a leaf from (0, 0) to (4,
    // 2) at 90 degrees, the box runs from (0, -4) to (2, 0) and its top left corner lands on scene
    // point (4, 0).
    const double a = m_rotationAngle;
    QTransform unturn;
    unturn.rotate(-a);
    QRectF united;
    for (GraphicsSurfaceItem *leaf : leafItems()) {
        QRectF r;
        if (a == 0.0)
            r = leaf->outlineRect();
        else if (dynamic_cast<GraphicsSurfaceItemWithPolygon *>(leaf))
            r = unturn.map(leaf->mapToScene(leaf->extentPolygon())).boundingRect();
        // While the group is turned, a leaf without a polygon leaves r null, and uniting with a
        // null rectangle changes nothing.
        if (united.isNull())
            united = r;
        else
            united |= r;
    }
    QTransform turn;
    turn.rotate(a);
    m_outline = a == 0.0 ? united : turn.map(QPolygonF(united)).boundingRect();
    // Skipped during the group's own changes, whose caller has already placed the corners; a refit
    // there would undo a distorted frame.
    if (m_resetHandles && m_cornerHandles.size() == 4) {
        const QPointF c[4] = { united.topLeft(), united.topRight(), united.bottomRight(), united.bottomLeft() };
        for (int i = 0; i < 4; ++i)
            m_cornerHandles.at(i)->setPosQuietly(a == 0.0 ? c[i] : turn.map(c[i]));
        rebuildReferenceQuad();
    }
    if (isMultiSelectionGroup()) {
        if (m_nameLabel)
            m_nameLabel->hide();
    } else {
        updateNameLabelPosition();
    }
}

// Records the frame that the leaves fit at present. updateFromHandles maps from it to the moved
// corners, so it must follow whenever corners and leaves have moved together.
void GraphicsSurfaceGroupItem::rebuildReferenceQuad()
{
    m_referenceQuad = corners();
}

void GraphicsSurfaceGroupItem::updateFromModel()
{
    // An update from elsewhere forgets turn and distortion, and the frame becomes upright again.
    // The base class part runs in both cases.
    if (!m_inOwnTransform) {
        m_rotationAngle = 0.0;
        m_distorted = false;
        updateOutline();
        updateTransformHandles();
        setZValue(isMultiSelectionGroup() ? 100000 : 10000);
    }
    GraphicsSurfaceItem::updateFromModel();
}

QPainterPath GraphicsSurfaceGroupItem::shape() const
{
    QPainterPath path;
    path.addPolygon(corners());
    path.closeSubpath();
    return path;
}

// The mean of the corners: the centre of a rectangle, (2, 1) for one from (0, 0) to (4, 2). In a
// distorted frame it need not be the centre of the area.
QPointF GraphicsSurfaceGroupItem::pivotPoint() const
{
    const QPolygonF q = corners();
    QPointF sum;
    for (const QPointF &p : q)
        sum += p;
    return q.isEmpty() ? QPointF() : sum / q.size();
}

// The middle of the edge between corners 1 and 2, the right side of an upright frame, so the
// handle follows the frame as it turns.
QPointF GraphicsSurfaceGroupItem::rotateHandlePoint() const
{
    const QPolygonF q = corners();
    return q.size() == 4 ? (q.at(1) + q.at(2)) / 2.0 : QPointF();
}

QPointF GraphicsSurfaceGroupItem::scaleHandlePoint() const
{
    const QPolygonF q = corners();
    return q.size() == 4 ? (q.at(0) + q.at(1)) / 2.0 : QPointF();
}

// --- Selection and visibility --------------------------------------------------------------------------

void GraphicsSurfaceGroupItem::setSurfaceSelected(bool selected)
{
    if (selected == m_surfaceSelected)
        return;
    if (!isMultiSelectionGroup())
        setVisible(selected);
    GraphicsSurfaceItem::setSurfaceSelected(selected);
    setSelected(selected);
    updateHandlesVisibility();
    // The bracket keeps a mere change of selection from resetting the frame's turn and distortion;
    // only the base class part of updateFromModel runs.
    beginOwnTransform();
    updateFromModel();
    endOwnTransform();
}

void GraphicsSurfaceGroupItem::updateHandlesVisibility()
{
    // Besides visibility this refreshes the counts of 3D leaves. translateBy relies on the
    // calibrated one, so a change of members or calibration takes effect there only after this has
    // run.
    m_surface3DCount = 0;
    m_calibratedSurface3DCount = 0;
    for (GraphicsSurfaceItem *leaf : leafItems()) {
        // Compares the exact type: an item of a class derived from GraphicsSurface3DItem is not
        // counted.
        if (typeid(*leaf) != typeid(GraphicsSurface3DItem))
            continue;
        ++m_surface3DCount;
        if (auto *s = dynamic_cast<Surface3D *>(leaf->surface())) {
            if (s->isCalibrated())
                ++m_calibratedSurface3DCount;
        }
    }
    GraphicsScene *s = graphicsScene();
    GraphicsSurfaceGroupItem *multi = s ? s->selectionGroupItem() : nullptr;
    // A group held by the multi-selection, directly or through other groups, does not show its
    // inner handles.
    m_innerHandleGroup->setVisible(!(multi && multi != this && multi->containsRecursive(this)));
    // A single 3D leaf is enough to hide the corner, rotate and scale handles. The multi-selection
    // group shows them regardless of lock and non-interactive mode, which hide them for other
    // groups.
    if (isMultiSelectionGroup())
        m_outerHandleGroup->setVisible(m_surface3DCount == 0);
    else if (m_locked || (s && s->isNonInteractive()))
        m_outerHandleGroup->hide();
    else
        m_outerHandleGroup->setVisible(m_surface3DCount == 0);
    update();
}

QSet<QGraphicsItem *> GraphicsSurfaceGroupItem::snappingHandles(bool) const
{
    QSet<QGraphicsItem *> result;
    if (!isVisible())
        return result;
    for (GroupHandle *h : m_cornerHandles)
        result.insert(h);
    return result;
}

void GraphicsSurfaceGroupItem::clearHandleSelection()
{
    for (GroupHandle *h : qAsConst(m_cornerHandles))
        h->setSelected(false);
}

bool GraphicsSurfaceGroupItem::allHandlesSelected() const
{
    for (GroupHandle *h : m_cornerHandles) {
        if (!h->isSelected())
            return false;
    }
    return true;
}

bool GraphicsSurfaceGroupItem::anyHandleSelected() const
{
    for (GroupHandle *h : m_cornerHandles) {
        if (h->isSelected())
            return true;
    }
    return false;
}

QGraphicsItem *GraphicsSurfaceGroupItem::nextHandle(QGraphicsItem *handle) const
{
    auto *h = dynamic_cast<GroupHandle *>(handle);
    return h ? m_cornerHandles.value((h->handleIndex() + 1) % 4, nullptr) : nullptr;
}

QGraphicsItem *GraphicsSurfaceGroupItem::previousHandle(QGraphicsItem *handle) const
{
    auto *h = dynamic_cast<GroupHandle *>(handle);
    // Adding 3 modulo 4 steps back by one without going negative: from corner 0 to corner 3.
    return h ? m_cornerHandles.value((h->handleIndex() + 3) % 4, nullptr) : nullptr;
}

// --- Group transformations ----------------------------------------------------------------------------

void GraphicsSurfaceGroupItem::commitLeaves(const QTransform &sceneTransform)
{
    for (GraphicsSurfaceItem *leaf : leafItems()) {
        auto *polygonLeaf = dynamic_cast<GraphicsSurfaceItemWithPolygon *>(leaf);
        if (!polygonLeaf || polygonLeaf->polygon().isEmpty())
            continue;
        // Takes a leaf point to the scene, transforms it there and brings it back. For a leaf at
        // (10, 0) and a scale of 2 about the origin, local (1, 0) becomes 11, then 22 in the
        // scene, and is committed as (12, 0).
        const QTransform s = leaf->sceneTransform();
        polygonLeaf->commitTransformedPolygon(s * sceneTransform * s.inverted());
    }
}

void GraphicsSurfaceGroupItem::translateBy(const QPointF &delta)
{
    // One calibrated 3D leaf holds the whole group in place, so the members keep their positions
    // relative to each other.
    if (m_calibratedSurface3DCount >= 1)
        return;
    // The members move in one step.
    const Document::GeometryStepScope step(document(), true);
    beginOwnTransform();
    // Moving shifts the positions of the leaves and leaves their polygons alone, unlike turning
    // and scaling.
    for (GraphicsSurfaceItem *leaf : leafItems())
        leaf->setPos(leaf->pos() + delta);
    for (GroupHandle *h : qAsConst(m_cornerHandles))
        h->setPos(h->pos() + delta);
    rebuildReferenceQuad();
    updateOutline();
    updateTransformHandles();
    endOwnTransform();
}

// Turning and scaling have every leaf commit its outline mapped by the
// transform through the document's undoable setters, so that an undo puts
// each member back exactly (moving leaves quietly and committing with the
// undo bypassed would leave them displaced after an undo).
void GraphicsSurfaceGroupItem::rotateAround(const QPointF &centre, double degrees)
{
    beginOwnTransform();
    const QTransform t = aboutPoint(centre, QTransform().rotate(degrees));
    commitLeaves(t);
    for (GroupHandle *h : qAsConst(m_cornerHandles))
        h->setPosQuietly(t.map(h->pos()));
    // Has to come before updateOutline, which reads the angle to box the leaves in the turned
    // frame.
    m_rotationAngle += degrees;
    rebuildReferenceQuad();
    updateOutline();
    updateTransformHandles();
    endOwnTransform();
}

void GraphicsSurfaceGroupItem::scaleAround(const QPointF &centre, double factor)
{
    Document *d = document();
    if (!d || surfaceIndex() >= d->rowCount())
        return;
    beginOwnTransform();
    GraphicsScene *s = graphicsScene();
    const bool shift = s && s->isShiftPressed();
    // Shift is lifted while the leaves commit, so that nothing asking the scene during the commits
    // sees it pressed, and is put back right after.
    if (shift)
        s->setShiftPressed(false);
    const QTransform t = aboutPoint(centre, QTransform::fromScale(factor, factor));
    commitLeaves(t);
    if (shift)
        s->setShiftPressed(true);
    for (GroupHandle *h : qAsConst(m_cornerHandles))
        h->setPosQuietly(t.map(h->pos()));
    rebuildReferenceQuad();
    updateOutline();
    updateTransformHandles();
    endOwnTransform();
}

void GraphicsSurfaceGroupItem::updateFromHandles()
{
    const QPolygonF q = corners();
    // With a quad that is not convex neither the leaves nor the reference change, so the next
    // convex frame is still mapped from the last one that the leaves fitted.
    if (!isConvexQuad(q))
        return;
    beginOwnTransform();
    for (GraphicsSurfaceItem *leaf : leafItems()) {
        auto *polygonLeaf = dynamic_cast<GraphicsSurfaceItemWithPolygon *>(leaf);
        if (!polygonLeaf || polygonLeaf->polygon().isEmpty())
            continue;
        QTransform t;
        // Both quads are taken into the leaf's own coordinates, where its polygon lives. If a
        // frame 10 wide is pulled to 20 from its left edge, a point at x 5 goes to 10. Where no
        // mapping exists, the identity commits the polygon unchanged.
        if (!QTransform::quadToQuad(leaf->mapFromScene(m_referenceQuad), leaf->mapFromScene(q), t))
            t = QTransform();
        polygonLeaf->commitTransformedPolygon(t);
    }
    updateOutline();
    updateTransformHandles();
    endOwnTransform();
    // Replaced only after the loop, as every leaf must be mapped from the same old frame.
    m_referenceQuad = q;
}

// --- Events -------------------------------------------------------------------------------------------

void GraphicsSurfaceGroupItem::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    // Groups have no part menu.
    QGraphicsItem::contextMenuEvent(event);
}

void GraphicsSurfaceGroupItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    GraphicsScene *s = graphicsScene();
    if (s && s->blockAffineModification()) {
        event->accept();
        return;
    }
    // The multi-selection group takes only presses without modifiers; others are ignored and can
    // reach the items below, so the Control toggle further down serves ordinary groups alone.
    const bool counts = outlineContains(event->scenePos())
        && (event->modifiers() == Qt::NoModifier || !isMultiSelectionGroup());
    if (!counts) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        setSurfaceSelected(!m_surfaceSelected);
        event->accept();
        return;
    }
    if (s) {
        s->setDragOffset(scenePos() - event->scenePos());
        s->update();
    }
    applyShiftAnchorRule();
    event->accept();
}

void GraphicsSurfaceGroupItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    GraphicsScene *s = graphicsScene();
    if (!s || s->blockAffineModification())
        return;
    if (!(event->buttons() & Qt::LeftButton) || !(flags() & ItemIsMovable)) {
        event->ignore();
        return;
    }
    // The travel since the last event. After a press at (30, 20) with the group at the origin the
    // offset is (-30, -20), and a move to (35, 20) gives (5, 0). The group itself stays put while
    // its leaves move, so the offset is taken anew after each step.
    const QPointF travel = s->dragOffset() + (event->scenePos() - scenePos());
    // The difference of two mapped points turns the scene travel into a vector in the parent's
    // coordinates, with any translation cancelled.
    translateBy(mapToParent(mapFromScene(travel)) - mapToParent(mapFromScene(QPointF(0, 0))));
    s->setDragOffset(scenePos() - event->scenePos());
    s->update();
    event->accept();
}

void GraphicsSurfaceGroupItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    GraphicsScene *s = graphicsScene();
    if (s && outlineContains(event->scenePos())) {
        s->setDragOffset(QPointF(0, 0));
        s->update();
    }
    event->ignore();
}

void GraphicsSurfaceGroupItem::handleKeyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (surfaceIndex() < 0 || !isArrowKey(key)) {
        GraphicsSurfaceItem::handleKeyPressEvent(event);
        return;
    }
    double step = focusedViewStep(this);
    // On the group Alt makes the step ten times longer, whereas on a corner handle it frees the
    // corner.
    if (event->modifiers() & Qt::AltModifier)
        step *= 10.0;
    translateBy(arrowKeyOffset(key, step));
    event->accept();
}

void GraphicsSurfaceGroupItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Draws the quad of the corners, not the bounding box, so a turned or distorted frame shows
    // its true shape.
    QColor fill = kGroupColor;
    fill.setAlpha(64);
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    painter->setPen(cosmeticItemPen(kGroupColor));
    painter->drawPolygon(corners());
}
