// What a view decides before its scene sees the input: hand dragging with the
// space bar, wheel and pinch zoom, its own rubber band, Delete and Backspace,
// the point-editing mouse capture, the Quartz interactive mode, the mirrored
// cursor and dropped files.
#include "editor/graphicsview.h"

#include "core/log.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/items/graphicssurfaceitem.h"
#include "media/mediasuffixes.h"
#include "outputs/conversions.h"

#include <QtCore/QMimeData>
#include <QtCore/QSignalBlocker>
#include <QtCore/QUrl>
#include <QtGui/QCursor>
#include <QtGui/QDrag>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QGesture>

#include <cmath>

namespace {

// The suffix a dropped URL counts by: resolved, as a local path, lower case.
QString droppedSuffix(const QUrl &url, QString *localPath = nullptr)
{
    const QString path = resolveDroppedFileUrl(url).toLocalFile();
    if (localPath)
        *localPath = path;
    return path.isEmpty() ? QString() : MediaSuffixes::of(path);
}

bool isMediaSuffix(const QString &suffix)
{
    if (suffix.isEmpty())
        return false;
    return MediaSuffixes::images().contains(suffix) || MediaSuffixes::movies().contains(suffix)
        || MediaSuffixes::quartzCompositions().contains(suffix);
}

// 3D models become mesh files of the document.
const QLatin1String kModelSuffix("obj");

// The edited item and its edit mode (0 without one).
GraphicsSurfaceItem *editedItemOf(const GraphicsView *view, int *mode)
{
    GraphicsScene *scene = view->graphicsScene();
    GraphicsSurfaceItem *item = scene ? scene->editedItem() : nullptr;
    *mode = item ? item->editMode() : 0;
    return item;
}

} // namespace

std::vector<GraphicsView *> &GraphicsView::liveViews()
{
    static std::vector<GraphicsView *> views;
    return views;
}

// --- Space bar, gestures, wheel ---------------------------------------------------------------

void GraphicsView::spaceBar(QKeyEvent *event)
{
    // The window system repeats a held key as release-press pairs; only the
    // real press and release switch, so a pan in progress is not cut at every
    // repeat.
    if (event->isAutoRepeat())
        return;
    const bool pressed = event->type() == QEvent::KeyPress;
    for (GraphicsView *view : liveViews()) {
        if (!view->m_scrollEnabled)
            continue;
        if (pressed && view->dragMode() != QGraphicsView::ScrollHandDrag) {
            view->setDragMode(QGraphicsView::ScrollHandDrag);
            view->setInteractive(false);
            view->m_zoomOffset = QPointF(0, 0);
        } else if (!pressed && view->dragMode() == QGraphicsView::ScrollHandDrag) {
            view->setDragMode(QGraphicsView::NoDrag);
            view->setInteractive(true);
        }
    }
}

bool GraphicsView::pinchGesture(QGestureEvent *event)
{
    auto *pinch = static_cast<QPinchGesture *>(event->gesture(Qt::PinchGesture));
    if (!pinch || !(pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) || !m_zoomEnabled)
        return false;
    if (pinch->lastScaleFactor() != 0)
        zoomBy(std::abs(pinch->scaleFactor() / pinch->lastScaleFactor()));
    return true;
}

void GraphicsView::wheelEvent(QWheelEvent *event)
{
    // Ctrl stands for the Command key of the original keyboard layout.
    if (((event->modifiers() & Qt::ControlModifier) || dragMode() == QGraphicsView::ScrollHandDrag)
        && m_zoomEnabled) {
        const QPoint angle = event->angleDelta();
        const int delta = angle.y() != 0 ? angle.y() : angle.x();
        const double factor = std::pow(0.9, -delta / 120.0);
        qLogMsg() << "virtual void GraphicsView::wheelEvent(QWheelEvent *)" << objectName() << "wheel zoom:" << factor;
        zoomBy(factor);
    } else {
        // The view scrolls; the scene never receives wheel events.
        QAbstractScrollArea::wheelEvent(event);
    }
    event->accept();
}

// --- Keys -----------------------------------------------------------------------------------

void GraphicsView::keyPressEvent(QKeyEvent *event)
{
    if (m_quartzInteractive) {
        Q_EMIT quartzKeyPressEvent(event);
        return;
    }
    const int key = event->key();
    int mode = 0;
    editedItemOf(this, &mode);
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mode == 0) {
        // The scene and its items see the key first (a selected vertex, a
        // handle); only a key nobody used removes the selection.
        QGraphicsView::keyPressEvent(event);
        if (event->isAccepted())
            return;
        event->accept();
        if (GraphicsScene *s = graphicsScene())
            if (Document *document = s->document())
                document->removeSelected();
        return;
    }
    // While a surface is drawn or point-edited, Delete and Backspace are the
    // edited item's (they remove a selected vertex); the surface itself is
    // never removed from here while it is being edited.
    event->ignore();
    QGraphicsView::keyPressEvent(event);
}

void GraphicsView::keyReleaseEvent(QKeyEvent *event)
{
    if (m_quartzInteractive) {
        Q_EMIT quartzKeyReleaseEvent(event);
        return;
    }
    event->ignore();
    QGraphicsView::keyReleaseEvent(event);
}

// --- Mouse ----------------------------------------------------------------------------------

bool GraphicsView::forwardQuartzMouseEvent(QMouseEvent *event)
{
    if (!m_quartzInteractive)
        return false;
    const QPointF scenePoint = mapToScene(event->localPos().toPoint());
    // Whole scene units, each truncated towards zero.
    const QPointF position(double(int(scenePoint.x())), double(int(scenePoint.y())));
    QMouseEvent copy(event->type(), position, event->button(), event->buttons(), event->modifiers());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        Q_EMIT quartzMousePressEvent(&copy);
        break;
    case QEvent::MouseButtonRelease:
        Q_EMIT quartzMouseReleaseEvent(&copy);
        break;
    case QEvent::MouseMove:
        Q_EMIT quartzMouseMoveEvent(&copy);
        break;
    case QEvent::MouseButtonDblClick:
        Q_EMIT quartzMouseDoubleClickEvent(&copy);
        break;
    default:
        break;
    }
    return true;
}

void GraphicsView::mousePressEvent(QMouseEvent *event)
{
    if (forwardQuartzMouseEvent(event))
        return;
    if (dragMode() == QGraphicsView::ScrollHandDrag) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    GraphicsScene *s = graphicsScene();
    // Each band combines with the selection of its own press; a band
    // without Shift or Alt combines with nothing.
    m_selectionAtPress.clear();
    if (s && (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
        const QList<QGraphicsItem *> selected = s->selectedItems();
        m_selectionAtPress = QSet<QGraphicsItem *>(selected.begin(), selected.end());
    }

    int mode = 0;
    GraphicsSurfaceItem *edited = editedItemOf(this, &mode);
    if (edited && mode == 2) {
        // Point editing keeps the mouse: a press elsewhere neither deselects
        // nor starts a band.
        if (isSelfOrAncestor(edited, itemAt(event->pos())))
            QGraphicsView::mousePressEvent(event);
        event->accept();
        return;
    }

    QGraphicsView::mousePressEvent(event);
    if (event->isAccepted())
        return;
    const QPoint p = event->localPos().toPoint();
    m_rubberBandActive = true;
    m_rubberBandOrigin = p;
    m_rubberBandRect = QRect(p, p + QPoint(1, 1)).normalized();
    viewport()->update();
    updateRubberBandSelection(event->modifiers());
    event->accept();
}

void GraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    if (forwardQuartzMouseEvent(event))
        return;
    const QPoint p = event->localPos().toPoint();
    if (m_fullsceneCursor) {
        m_cursorScenePos = mapToScene(p);
        m_cursorVisible = true;
        viewport()->update();
    }
    Q_EMIT cursorMoved(mapToScene(p));
    if (m_rubberBandActive) {
        QRect r = QRect(m_rubberBandOrigin, p).normalized();
        if (r.width() == 0)
            r.setRight(r.left());
        if (r.height() == 0)
            r.setBottom(r.top());
        m_rubberBandRect = r;
        viewport()->update();
        updateRubberBandSelection(event->modifiers());
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void GraphicsView::mouseReleaseEvent(QMouseEvent *event)
{
    if (forwardQuartzMouseEvent(event))
        return;
    if (m_rubberBandActive) {
        m_rubberBandActive = false;
        // Kept items are only compared by address: none is kept past the
        // band that needed it.
        m_selectionAtPress.clear();
        viewport()->update();
    }
    int mode = 0;
    GraphicsSurfaceItem *edited = editedItemOf(this, &mode);
    if (dragMode() != QGraphicsView::ScrollHandDrag && edited && mode == 2) {
        // The release of a press the scene took (a handle dragged off the
        // item) goes to the scene wherever it falls: it ends the item's grab
        // and the drag's step.
        if (isSelfOrAncestor(edited, itemAt(event->pos())) || (scene() && scene()->mouseGrabberItem()))
            QGraphicsView::mouseReleaseEvent(event);
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void GraphicsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (forwardQuartzMouseEvent(event))
        return;
    int mode = 0;
    GraphicsSurfaceItem *edited = editedItemOf(this, &mode);
    if (edited && mode == 2) {
        edited->editDoubleClick(mapToScene(event->localPos().toPoint()), viewportTransform());
        QGraphicsView::mouseDoubleClickEvent(event);
        event->accept();
        return;
    }
    // A shape being drawn takes no double click.
    if (edited && mode == 1)
        return;
    QGraphicsView::mouseDoubleClickEvent(event);
}

void GraphicsView::updateRubberBandSelection(Qt::KeyboardModifiers modifiers)
{
    const int w = m_rubberBandRect.right() - m_rubberBandRect.left() + 1;
    const int h = m_rubberBandRect.bottom() - m_rubberBandRect.top() + 1;
    // A click does not select by area.
    if (w <= 2 && h <= 2)
        return;
    GraphicsScene *s = graphicsScene();
    if (!scene())
        return;
    QPainterPath path;
    path.addPolygon(mapToScene(m_rubberBandRect));
    path.closeSubpath();
    const QTransform transform = viewportTransform();

    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    if (!s || (!shift && !alt)) {
        scene()->setSelectionArea(path, Qt::IntersectsItemShape, transform);
        return;
    }
    // The band alone, then combined with the press's selection: listeners
    // hear one selectionChanged() for the pair, and only when the selection
    // ended up different.
    const QList<QGraphicsItem *> beforeList = s->selectedItems();
    const QSet<QGraphicsItem *> before(beforeList.begin(), beforeList.end());
    {
        const QSignalBlocker blocker(s);
        s->setSelectionArea(path, Qt::IntersectsItemShape, transform);
    }
    const int operation = shift && alt ? 1 : (shift ? 0 : 2);
    bool combinedChanged = false;
    const QMetaObject::Connection probe
        = connect(s, &QGraphicsScene::selectionChanged, this, [&combinedChanged] { combinedChanged = true; });
    s->setSelectionArea(path, Qt::IntersectsItemShape, transform, m_selectionAtPress, operation);
    disconnect(probe);
    if (combinedChanged)
        return;
    const QList<QGraphicsItem *> afterList = s->selectedItems();
    if (QSet<QGraphicsItem *>(afterList.begin(), afterList.end()) != before)
        Q_EMIT s->selectionChanged();
}

void GraphicsView::leaveEvent(QEvent *event)
{
    if (m_fullsceneCursor) {
        m_cursorVisible = false;
        viewport()->update();
    }
    Q_EMIT cursorLeaved();
    QWidget::leaveEvent(event);
}

bool GraphicsView::cursorInView(QPoint *position) const
{
    const QPoint q = mapFromGlobal(QCursor::pos());
    *position = q;
    return QRect(0, 0, width(), height()).contains(q);
}

void GraphicsView::scrollContentsBy(int dx, int dy)
{
    // With scrolling off the contents never move, but the view must still
    // take the scroll bars' new values: it keeps the offset it last read
    // until a scroll marks it stale, so a window resized after its first
    // frame would draw its picture shifted by the scroll its resize made.
    // The output transform puts the bars back to zero before every frame.
    if (!m_scrollEnabled) {
        QGraphicsView::scrollContentsBy(0, 0);
        return;
    }
    QGraphicsView::scrollContentsBy(dx, dy);
    QPoint q;
    if (cursorInView(&q))
        Q_EMIT cursorMoved(mapToScene(q));
}

// --- Cursor mirroring and the Quartz interactive mode ------------------------------------------

void GraphicsView::setOutputCursorEnabled(bool on)
{
    if (!on) {
        Q_EMIT cursorLeaved();
        return;
    }
    QPoint q;
    if (cursorInView(&q))
        Q_EMIT cursorMoved(mapToScene(q));
}

void GraphicsView::setQuartzInteractive(bool on)
{
    m_quartzInteractive = on;
    if (GraphicsScene *s = graphicsScene())
        s->setNonInteractiveMode(on);
}

// --- Dropped files ----------------------------------------------------------------------------

void GraphicsView::acceptDrag(QDragMoveEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    GraphicsScene *s = graphicsScene();
    if (s && s->isUvScene()) {
        for (const QUrl &url : urls) {
            if (isMediaSuffix(droppedSuffix(url))) {
                event->setDropAction(event->proposedAction());
                event->accept();
                break;
            }
        }
    } else {
        event->acceptProposedAction();
    }
    for (const QUrl &url : urls) {
        if (droppedSuffix(url) == kModelSuffix) {
            event->acceptProposedAction();
            break;
        }
    }
}

void GraphicsView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        QGraphicsView::dragEnterEvent(event);
        return;
    }
    event->ignore();
    acceptDrag(event);
}

void GraphicsView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        QGraphicsView::dragMoveEvent(event);
        return;
    }
    event->ignore();
    acceptDrag(event);
}

void GraphicsView::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasUrls()) {
        QGraphicsView::dropEvent(event);
        return;
    }
    event->ignore();
    const QList<QUrl> urls = data->urls();
    QStringList files;
    bool models = false;
    for (const QUrl &url : urls) {
        QString path;
        const QString suffix = droppedSuffix(url, &path);
        if (isMediaSuffix(suffix))
            files.append(path);
        else if (suffix == kModelSuffix)
            models = true;
    }
    if (!files.isEmpty()) {
        Q_EMIT mediasDropped(files);
        event->acceptProposedAction();
    }
    // The document takes every model of the drop in one step.
    GraphicsScene *s = graphicsScene();
    Document *document = s ? s->document() : nullptr;
    if (models && document && document->dropMeshModels(data))
        event->acceptProposedAction();
}
