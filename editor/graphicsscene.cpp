/*
 * Mirrors a document's rows as graphics items and keeps the two in step both ways. Signals of the
 * document, gathered in one connection list, create, move, restack, hide and delete items;
 * selections made on items travel back to the selection models. Item lists are indexed by row, so
 * an item's place in its list, its surface index and the document row must agree. Displayers are
 * kept per surface and triggered on each tick. A scene shows either the stage side or the UV side,
 * and some connections and the visual use counts belong to the stage side alone.
 */
#include "editor/graphicsscene.h"

#include "core/geometry.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "document/projectopenprogress.h"
#include "document/outputmodel.h"
#include "editor/items/graphicsoutputitem.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/graphicssurfaceitemkinds.h"
#include "fixtures/fixture.h"
#include "fixtures/fixtureline.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "outputs/output.h"
#include "surface3d/surface3d.h"
#include "surfaces/circle.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"

#include <QtCore/QHash>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPen>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsSimpleTextItem>

#include <initializer_list>
#include <typeinfo>

namespace {

// How many displayers ahead the tick's trigger loop fetches.
const std::size_t kDisplayerPrefetch = 8;

// Qt's fuzzy compare on the four values of two rectangles: |a - b| * 1e12 <= min(|a|, |b|).
bool fuzzyEqual(const QRectF &a, const QRectF &b)
{
    // The allowed difference shrinks with the smaller value, so zero matches only zero: 0 against
    // 1e-15 counts as a change, while 1024 against 1024 + 1e-10 does not.
    return qFuzzyCompare(a.x(), b.x()) && qFuzzyCompare(a.y(), b.y()) && qFuzzyCompare(a.width(), b.width())
        && qFuzzyCompare(a.height(), b.height());
}

QPen cosmeticPen(const QColor &color)
{
    // A cosmetic pen keeps its width on screen whatever the zoom of the view, so the outline
    // neither thickens nor vanishes when the view is scaled.
    QPen pen(QBrush(color, Qt::SolidPattern), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

// The item of a new row, chosen by the exact class of its surface. A class
// without an item of its own (a quad kind made outside the factory) takes
// the item of its nearest base that has one, so every row still gets an item
// and the list stays aligned with the rows.
GraphicsSurfaceItem *createItemFor(const Surface *s, bool uvSide)
{
    // typeid on the dereferenced pointer gives the exact dynamic class, not a base. The pointer
    // must not be null; rowsInserted() tests it before calling.
    const std::type_info &t = typeid(*s);
    GraphicsSurfaceItem *item = nullptr;
    if (t == typeid(Quad)) {
        item = new GraphicsQuadItem(nullptr, uvSide);
    } else if (t == typeid(QuadLine)) {
        item = new GraphicsQuadLineItem(nullptr, uvSide);
    } else if (t == typeid(LineContainer)) {
        item = new GraphicsLineContainerItem(nullptr, uvSide);
    } else if (t == typeid(Circle)) {
        item = new GraphicsCircleItem(nullptr, uvSide);
    } else if (t == typeid(Mask)) {
        item = new GraphicsMaskItem(nullptr, uvSide);
        item->setHandlesInEditModeOnly(true);
    } else if (t == typeid(K4::Polygon)) {
        item = new GraphicsPolygonItem(nullptr, uvSide, true);
        item->setHandlesInEditModeOnly(true);
    } else if (t == typeid(Triangle)) {
        item = new GraphicsPolygonItem(nullptr, uvSide, true);
        // Triangles and polygons share one item class. This flag is what sets them apart: a
        // triangle's handles do not wait for the edit mode.
        item->setHandlesInEditModeOnly(false);
    } else if (t == typeid(Fixture)) {
        item = new GraphicsFixtureItem(nullptr, uvSide);
    } else if (t == typeid(FixtureLine)) {
        item = new GraphicsFixtureLineItem(nullptr, uvSide);
    } else if (t == typeid(Surface3D)) {
        item = new GraphicsSurface3DItem(nullptr, uvSide);
    } else if (t == typeid(SurfaceGroup)) {
        item = new GraphicsSurfaceGroupItem(nullptr, uvSide);
    } else if (dynamic_cast<const FixtureLine *>(s)) {
        // From here on dynamic_cast also matches derived classes, so the order of the tests
        // decides. A surface that is both a FixtureLine and a Fixture must meet the FixtureLine
        // test first, or it would get the plain fixture item.
        item = new GraphicsFixtureLineItem(nullptr, uvSide);
    } else if (dynamic_cast<const Fixture *>(s)) {
        item = new GraphicsFixtureItem(nullptr, uvSide);
    } else if (dynamic_cast<const Circle *>(s)) {
        item = new GraphicsCircleItem(nullptr, uvSide);
    } else if (dynamic_cast<const QuadLine *>(s)) {
        item = new GraphicsQuadLineItem(nullptr, uvSide);
    } else if (dynamic_cast<const Quad *>(s)) {
        item = new GraphicsQuadItem(nullptr, uvSide);
    } else if (dynamic_cast<const Mask *>(s)) {
        item = new GraphicsMaskItem(nullptr, uvSide);
        item->setHandlesInEditModeOnly(true);
    } else if (dynamic_cast<const Triangle *>(s)) {
        item = new GraphicsPolygonItem(nullptr, uvSide, true);
    } else if (dynamic_cast<const K4::Polygon *>(s)) {
        item = new GraphicsPolygonItem(nullptr, uvSide, true);
        item->setHandlesInEditModeOnly(true);
    } else if (dynamic_cast<const LineContainer *>(s)) {
        item = new GraphicsLineContainerItem(nullptr, uvSide);
    } else if (dynamic_cast<const Surface3D *>(s)) {
        item = new GraphicsSurface3DItem(nullptr, uvSide);
    } else if (dynamic_cast<const SurfaceGroup *>(s)) {
        item = new GraphicsSurfaceGroupItem(nullptr, uvSide);
    } else {
        // A kind of surface no item knows: shown as a plain outline.
        item = new GraphicsSurfaceItemWithPolygon(Qt::white, nullptr, uvSide);
    }
    return item;
}

bool isGroupSurface(const Surface *s)
{
    return dynamic_cast<const SurfaceGroup *>(s) != nullptr;
}

// Two selections are equal when they have as many ranges and, from the last
// to the first, every range has the same corners.
bool sameSelection(const QItemSelection &a, const QItemSelection &b)
{
    // The ranges are compared as they are cut, not cell by cell: rows 1 and 2 as one range differ
    // from the same rows as two ranges. In changeSelection() such a difference only leads to the
    // selection being applied again in its new form.
    if (a.size() != b.size())
        return false;
    for (int i = a.size() - 1; i >= 0; --i) {
        if (a.at(i).topLeft() != b.at(i).topLeft() || a.at(i).bottomRight() != b.at(i).bottomRight())
            return false;
    }
    return true;
}

// Drops an item about to be deleted, and its handles, from the scene's
// snapping and selection sets. Every handle of an item is one of its
// descendants (the handle groups', the mesh's, a line container's lines').
void forgetItemAndHandles(GraphicsSurfaceItem *item, std::initializer_list<QSet<QGraphicsItem *> *> handleSets,
    QSet<GraphicsSurfaceItem *> &surfaceItems)
{
    surfaceItems.remove(item);
    // Qt deletes an item's children along with it, so a handle left in one of these sets would be
    // a dangling pointer. The list serves as a stack that reaches descendants at any depth without
    // recursion.
    QList<QGraphicsItem *> pending = item->childItems();
    while (!pending.isEmpty()) {
        QGraphicsItem *child = pending.takeLast();
        for (QSet<QGraphicsItem *> *set : handleSets)
            set->remove(child);
        if (auto *surfaceItem = dynamic_cast<GraphicsSurfaceItem *>(child))
            surfaceItems.remove(surfaceItem);
        pending.append(child->childItems());
    }
}

} // namespace

// --- Construction -------------------------------------------------------------------------

GraphicsScene::GraphicsScene(QObject *parent)
    : QGraphicsScene(parent)
{
    // Qt runs slots in the order they were connected: the selection models take over the items'
    // selection first, and the snapping handles are marked for renewal after that.
    connect(this, &QGraphicsScene::selectionChanged, this, qOverload<>(&GraphicsScene::changeSelection));
    connect(this, &QGraphicsScene::selectionChanged, this, qOverload<>(&GraphicsScene::invalidateSnappingHandles));
    connect(this, &GraphicsScene::stageRectChanged, this, &GraphicsScene::rescaleItems);
    // The views draw only in the render tick and never through
    // QGraphicsView::paintEvent, the one place that lets a scene report a
    // whole-scene update again: undelivered, the first update() would mute
    // every later one. Listening to changed() keeps each update reported, and
    // a change of the scene is a frame to draw.
    connect(this, &QGraphicsScene::changed, this, &GraphicsScene::repaintNeeded);

    m_highlightColor = Qt::black;
    m_snappingHandlesDirty = true;
    // Surfaces move all the time (drags, arrow keys, controls at their
    // rate, a whole selection at once), and the stage shows nearly all of
    // them in every frame: the default index redoes its tree for each item
    // that moves, at a cost that grows with the items sharing its cells, so
    // that moving many items costs more than linearly; without an index a
    // move costs nothing beyond the item, and a look-up walks the items.
    setItemIndexMethod(NoIndex);

    // This rectangle is never painted, having neither pen nor brush. It holds the stage rectangle
    // last applied, which updateStageRect() compares with the wanted one.
    m_stageRectItem = new QGraphicsRectItem(m_stageRectangle);
    m_stageRectItem->setPen(Qt::NoPen);
    m_stageRectItem->setBrush(Qt::NoBrush);
    addItem(m_stageRectItem);

    // The faint outline shows the document's stage size; changeOutputSize() sets its rectangle
    // again whenever that size changes.
    m_stageSizeItem = new QGraphicsRectItem(m_stageSizeRect);
    m_stageSizeItem->setPen(cosmeticPen(QColor(255, 255, 255, 64)));
    m_stageSizeItem->setBrush(Qt::NoBrush);
    addItem(m_stageSizeItem);

    QSettings settings;
    m_sqrtSnappingDistance = readSetting(settings, SettingsKeys::SceneSqrtSnappingDistance);
    m_edgeConstraintTolerance = readSetting(settings, SettingsKeys::SceneEdgeConstraintTolerance);
    m_usePushAttrib = settings.value(QStringLiteral("scene/usePushAttrib"), false).toBool();

    // The selection group item is made right away, before a document is set. The document's own
    // signal runs the same function later and finds the item already there.
    documentCreated();
}

GraphicsScene::~GraphicsScene()
{
    // The document may outlive the scene: nothing of it may call back. Items
    // leaving a selection announce it, which must not reach this half-destroyed
    // scene from QGraphicsScene's destructor: they go now.
    disconnectDocument();
    blockSignals(true);
    m_surfaceItems.clear();
    m_outputItems.clear();
    m_editedItem = nullptr;
    m_selectionGroupItem = nullptr;
    m_selectedHandles.clear();
    m_movingHandles.clear();
    m_targetHandles.clear();
    m_selectedSurfaceItems.clear();
    clearEdgeIntersectionHandles();
    m_savedNameVisibility.clear();
    // Deletes the items still in the scene. The lists and sets above are emptied first because
    // they hold plain pointers to these items.
    clear();
    // Displayers are not graphics items, so clear() does not reach them; the scene owns them and
    // deletes them itself.
    qDeleteAll(m_displayers);
    m_displayers.clear();
    m_displayerListDirty = true;
}

// --- Document ----------------------------------------------------------------------------------

void GraphicsScene::disconnectDocument()
{
    // Only the connections gathered by connectDocument() are cut. Those the constructor made from
    // the scene to itself stay, so the scene goes on working with the next document.
    for (const QMetaObject::Connection &c : qAsConst(m_documentConnections))
        disconnect(c);
    m_documentConnections.clear();
}

void GraphicsScene::setDocument(Document *document)
{
    // Setting the same document again must keep the items and displayers; going on would drop them
    // all through reset().
    if (document == m_document)
        return;
    disconnectDocument();
    // The displayers of the previous document's surfaces hold its visuals,
    // which go with that document: they are released now, not left to a
    // destructor that would find the visuals gone.
    for (auto it = m_displayers.begin(); it != m_displayers.end(); ++it) {
        // Only a stage scene counts its use of a visual. A surface that has an item in both a
        // stage scene and a UV scene is therefore counted once, not twice.
        if (!m_isUvScene)
            changeRefCount(it.value()->current(), -1);
        delete it.value();
    }
    m_displayers.clear();
    m_displayerListDirty = true;
    m_document = document;
    if (m_document)
        connectDocument();
    reset();
}

void GraphicsScene::connectDocument()
{
    Document *d = m_document;
    // Each connection made here goes into this list, since disconnectDocument() can cut only what
    // is in it. A connection added outside the list would go on calling this scene after a change
    // of document.
    auto &c = m_documentConnections;
    c << connect(d, &Document::documentCreated, this, &GraphicsScene::documentCreated);
    c << connect(d, &Document::documentAboutToBeDeleted, this, &GraphicsScene::documentAboutToBeDeleted);
    c << connect(d, &QObject::destroyed, this, &GraphicsScene::modelDestroyed);
    c << connect(d, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &a, const QModelIndex &b) { dataChanged(a, b); });
    c << connect(d, &QAbstractItemModel::headerDataChanged, this, [this] { headerDataChanged(); });
    c << connect(d, &QAbstractItemModel::rowsAboutToBeInserted, this, &GraphicsScene::rowsAboutToBeInserted);
    c << connect(d, &QAbstractItemModel::rowsInserted, this, &GraphicsScene::rowsInserted);
    c << connect(d, &QAbstractItemModel::rowsAboutToBeRemoved, this, &GraphicsScene::rowsAboutToBeRemoved);
    c << connect(d, &QAbstractItemModel::rowsRemoved, this, &GraphicsScene::rowsRemoved);
    c << connect(d, &QAbstractItemModel::columnsAboutToBeRemoved, this, &GraphicsScene::columnsAboutToBeRemoved);
    c << connect(d, &QAbstractItemModel::columnsRemoved, this, &GraphicsScene::columnsRemoved);
    c << connect(d, &QAbstractItemModel::columnsInserted, this, &GraphicsScene::columnsInserted);
    c << connect(d, &QAbstractItemModel::modelReset, this, &GraphicsScene::reset);
    c << connect(d, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { layoutAboutToBeChanged(); });
    c << connect(d, &QAbstractItemModel::layoutChanged, this, [this] { layoutChanged(); });
    c << connect(d, &Document::changeBatchFinished, this, &GraphicsScene::updateDeferredGroups);

    // A surface's values: its items follow the geometry, the drawing the
    // colour, blending, flip and mask, its displayer the visual.
    c << connect(d, &Document::surfaceChanged, this, [this](int row, SurfaceField field, int, const void *) {
        // One field can stand for several: a stage position is announced as X, so Y has no case of
        // its own. Fields that change nothing drawn by this switch fall through to the default and
        // cause no repaint here.
        switch (field) {
        case SurfaceField::Handles:
            syncFromDocumentAndUpdate(row);
            break;
        case SurfaceField::UvX:
            uvsChanged(row);
            break;
        case SurfaceField::X:
            positionChanged(row);
            break;
        case SurfaceField::Rot:
            rotationChanged(row);
            break;
        case SurfaceField::UvRot:
            rotationUvChanged(row);
            break;
        case SurfaceField::Scale:
            scaleChanged(row);
            break;
        case SurfaceField::UvScale:
            scaleUvChanged(row);
            break;
        case SurfaceField::Opacity:
            // A displayer plays only while the surface's modulation alpha is above zero, so an
            // opacity going to or from zero must decide that again as well as repaint.
            update();
            updateDisplayerVisibility(row);
            break;
        case SurfaceField::BlendMode:
        case SurfaceField::UvFlip:
        case SurfaceField::Red:
        case SurfaceField::Green:
        case SurfaceField::Blue:
            update();
            break;
        case SurfaceField::InvertMask:
            update();
            invalidateSnappingHandles();
            break;
        case SurfaceField::MediaNumber:
            surfaceVisualChanged(row, m_document ? m_document->visual(row) : nullptr);
            break;
        default:
            break;
        }
    });
    // The signals in the braces must share one signature, or the list would not compile. Each
    // passes the row whose item is brought up to date.
    for (auto signal : { &Document::perspectiveChanged, &Document::meshPositionsChanged, &Document::meshUvsChanged,
             &Document::maskPositionsChanged, &Document::maskUvsChanged })
        c << connect(d, signal, this, &GraphicsScene::syncFromDocumentAndUpdate);
    c << connect(d, &Document::surfaceParentsChanged, this, &GraphicsScene::surfaceParentsChanged);
    c << connect(d, &Document::polygonUvsChanged, this, &GraphicsScene::uvsChanged);
    c << connect(d, &Document::positionUvChanged, this, &GraphicsScene::positionUvChanged);
    // Three slots hang on this signal and run in this order: the item takes the new mesh settings
    // first, so handles gathered for snapping afterwards are those of the new mesh.
    c << connect(d, &Document::meshSettingsChanged, this, &GraphicsScene::meshSettingsChanged);
    c << connect(d, &Document::meshSettingsChanged, this, qOverload<int>(&GraphicsScene::invalidateSnappingHandles));
    c << connect(d, &Document::meshSettingsChanged, this, [this] { invalidateSnappingHandles(); });
    c << connect(d, &Document::meshPositionChanged, this, &GraphicsScene::meshElementChanged);
    c << connect(d, &Document::meshUvChanged, this, &GraphicsScene::meshElementChanged);

    auto repaint = [this] { update(); };
    c << connect(d, &Document::bezierLinkChanged, this, repaint);
    c << connect(d, &Document::mediaRatioChanged, this, repaint);
    // What the fixture pass draws: a fixture's definition, the selected
    // element of its definition and its Art-Net address.
    c << connect(d, &Document::fixtureChanged, this, repaint);
    c << connect(d, &Document::selectedElementChanged, this, repaint);
    c << connect(d, &Document::artNetChanged, this, repaint);
    c << connect(d, &Document::stageSizeChanged, this, &GraphicsScene::changeOutputSize);
    c << connect(d, &Document::objectIsolationChanged, this, &GraphicsScene::updateSurfacesVisibility);
    c << connect(d, &Document::modeChanged, this, &GraphicsScene::modeChanged);
    c << connect(d, &Document::mode3DChanged, this,
        [this](int row, Surface3D::EditMode3D o, Surface3D::EditMode3D n) { mode3DChanged(row, int(o), int(n)); });
    c << connect(d, &Document::polygonSizeChanged, this, qOverload<int>(&GraphicsScene::invalidateSnappingHandles));
    // As with the mesh, the item is changed before the snapping handles are marked for renewal;
    // the same order holds for removed lines below.
    c << connect(d, &Document::lineAdded, this, &GraphicsScene::lineAdded);
    c << connect(d, &Document::lineAdded, this, [this] { invalidateSnappingHandles(); });
    c << connect(d, &Document::lineRemoved, this, &GraphicsScene::lineRemoved);
    c << connect(d, &Document::lineRemoved, this, [this] { invalidateSnappingHandles(); });
    c << connect(d, &Document::linePositionsChanged, this, &GraphicsScene::linePositionsChanged);
    c << connect(d, &Document::lineUvsChanged, this, &GraphicsScene::lineUvsChanged);
    c << connect(d, &Document::linesGeometryChanged, this, &GraphicsScene::linesGeometryChanged);
    c << connect(d, &Document::lineSettingsChanged, this, &GraphicsScene::lineSettingsChanged);

    // The document's selection is carried to the items here, and the items' selection to the
    // document by changeSelection() without arguments. The two do not chase each other: this way
    // blocks the scene's signals, and the other writes only a selection that differs.
    if (QItemSelectionModel *selection = d->selectionModel()) {
        c << connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &s, const QItemSelection &ds) { changeSelection(s, ds); });
        c << connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { invalidateSnappingHandles(); });
    }
    // The displayers hold visuals by plain pointer, so they must let go of one while it still
    // exists; hence the signal sent before the removal.
    if (MediaModel *media = d->mediaModel())
        c << connect(media, &MediaModel::mediaAboutToBeRemoved, this,
            [this](KVVisual *visual) { onMediaAboutToBeRemoved(visual); });

    // Nothing below is wired in a UV scene: outputs, calibration links, 3D rotation, transform
    // mode and 3D geometry are followed on the stage side only. A new connection needed on both
    // sides must go above this line.
    if (m_isUvScene)
        return;

    if (OutputModel *outputs = d->outputModel()) {
        c << connect(outputs, &QObject::destroyed, this, &GraphicsScene::outputModelDestroyed);
        c << connect(outputs, &QAbstractItemModel::dataChanged, this, &GraphicsScene::outputDataChanged);
        c << connect(outputs, &QAbstractItemModel::headerDataChanged, this, &GraphicsScene::outputHeaderDataChanged);
        c << connect(outputs, &QAbstractItemModel::rowsAboutToBeInserted, this,
            &GraphicsScene::outputRowsAboutToBeInserted);
        c << connect(outputs, &QAbstractItemModel::rowsInserted, this, &GraphicsScene::outputRowsInserted);
        c << connect(outputs, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &GraphicsScene::outputRowsAboutToBeRemoved);
        c << connect(outputs, &QAbstractItemModel::rowsRemoved, this, &GraphicsScene::outputRowsRemoved);
        c << connect(outputs, &QAbstractItemModel::columnsInserted, this, &GraphicsScene::outputColumnsInserted);
        c << connect(outputs, &QAbstractItemModel::columnsAboutToBeRemoved, this,
            &GraphicsScene::outputColumnsAboutToBeRemoved);
        c << connect(outputs, &QAbstractItemModel::columnsRemoved, this, &GraphicsScene::outputColumnsRemoved);
        c << connect(outputs, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this] { outputLayoutAboutToBeChanged(); });
        c << connect(outputs, &QAbstractItemModel::layoutChanged, this, [this] { outputLayoutChanged(); });
        c << connect(outputs, &OutputModel::positionChanged, this, &GraphicsScene::outputPositionChanged);
        c << connect(outputs, &OutputModel::rotationChanged, this, &GraphicsScene::outputRotationChanged);
        c << connect(outputs, &OutputModel::scaleChanged, this, &GraphicsScene::outputScaleChanged);
        c << connect(outputs, &OutputModel::backgroundChanged, this, &GraphicsScene::outputBackgroundChanged);
        c << connect(outputs, &OutputModel::backgroundOpacityChanged, this,
            &GraphicsScene::outputBackgroundOpacityChanged);
        c << connect(outputs, &OutputModel::maskChanged, this, &GraphicsScene::outputMaskChanged);
        c << connect(outputs, &OutputModel::maskOpacityChanged, this, &GraphicsScene::outputMaskOpacityChanged);
        // Outputs have a selection model of their own, apart from that of the surfaces.
        // changeSelection() clears one when it writes a new selection to the other.
        if (QItemSelectionModel *selection = outputs->selectionModel()) {
            c << connect(selection, &QItemSelectionModel::selectionChanged, this,
                &GraphicsScene::outputChangeSelection);
            c << connect(selection, &QItemSelectionModel::selectionChanged, this,
                [this] { invalidateSnappingHandles(); });
        }
    }

    c << connect(d, &Document::insertSurface3DLink, this, &GraphicsScene::insertSurface3DLink);
    c << connect(d, &Document::removeSurface3DLink, this, &GraphicsScene::removeSurface3DLink);
    c << connect(d, &Document::rotation3DChanged, this, &GraphicsScene::rotation3DChanged);
    c << connect(d, &Document::updateSurface3DLinks, this, &GraphicsScene::updateSurface3DLinks);
    c << connect(d, &Document::transformModeChanged, this, &GraphicsScene::updateTransformMode);
    c << connect(d, &Document::surface3DGeometryChanged, this, &GraphicsScene::updateSurface3DGeometry);
}

// --- Stage ---------------------------------------------------------------------------------------

QRectF GraphicsScene::stageRect(bool withMediaRatio) const
{
    Q_UNUSED(withMediaRatio)
    return m_stageRectangle;
}

void GraphicsScene::setStageRect(const QRectF &rect)
{
    // An unchanged rectangle stops here, which keeps a view that sets its size repeatedly from
    // causing a full update of all items each time.
    if (fuzzyEqual(rect, m_stageRectangle))
        return;
    m_stageRectangle = rect;
    m_stageSizeRect = rect;
    updateStageRect();
}

void GraphicsScene::setStageRect(double x, double y, double width, double height)
{
    setStageRect(QRectF(x, y, width, height));
}

// Compares with the rectangle held by the item, since setStageRect() has already overwritten the
// member. The signal at the end leads to rescaleItems(), which lays the items out for the new
// size.
void GraphicsScene::updateStageRect()
{
    const QRectF r = stageRect(true);
    if (fuzzyEqual(m_stageRectItem->rect(), r))
        return;
    m_stageRectItem->setRect(r);
    // The scene reaches fifty stage sizes beyond each edge, leaving room to scroll and to drag
    // items far off the stage. For a stage of 1024 x 768 at the origin, x runs from -51200 to
    // 52224 and y from -38400 to 39168.
    setSceneRect(r.adjusted(-50.0 * r.width(), -50.0 * r.height(), 50.0 * r.width(), 50.0 * r.height()));
    Q_EMIT stageRectChanged(m_stageRectangle);
}

void GraphicsScene::rescaleItems(const QRectF &rect)
{
    qLogMsg() << "virtual void GraphicsScene::rescaleItems(const QRectF &)" << objectName() << rect.width()
              << rect.height();
    // A rectangle with no extent at all is replaced by a default one. That call emits
    // stageRectChanged again and so runs this function a second time, nested, with a usable size;
    // the outer call has nothing left to do.
    if (rect.width() == 0.0 && rect.height() == 0.0) {
        setStageRect(0, 0, 1024, 768);
        return;
    }
    changeOutputSize();
    // The loop runs over a copy of the list, so a change made to the member while an item updates
    // does not disturb the iteration.
    const QList<GraphicsSurfaceItem *> items = m_surfaceItems;
    for (GraphicsSurfaceItem *item : items) {
        if (item)
            item->updateFromModel();
    }
}

void GraphicsScene::changeOutputSize()
{
    // The size comes from the document, not from the stage rectangle, so this replaces the value
    // setStageRect() stored in the same member. Without a document the last outline stays.
    if (!m_document || !m_stageSizeItem)
        return;
    const QSize size = m_document->stageSize();
    m_stageSizeRect = QRectF(0, 0, size.width(), size.height());
    m_stageSizeItem->setRect(m_stageSizeRect);
}

void GraphicsScene::setAudioEnabled(bool enabled)
{
    for (KVVisualDisplayer *displayer : qAsConst(m_displayers))
        displayer->setAudioEnabled(enabled);
}

void GraphicsScene::triggerVisuals(const boost::posix_time::ptime &time)
{
    bool anyNew = false;
    // The flat list is made from the hash only when displayers came or went, not at each tick. Any
    // code that adds or deletes a displayer must set the flag, or this loop would miss the new one
    // or use a deleted one.
    if (m_displayerListDirty) {
        m_displayerList.assign(m_displayers.cbegin(), m_displayers.cend());
        m_displayerListDirty = false;
    }
    // By index: a trigger reaches the visuals' signals, and a list made
    // again meanwhile must not leave this loop an iterator of the old one.
    for (std::size_t i = 0; i < m_displayerList.size(); ++i) {
        KVVisualDisplayer *displayer = m_displayerList[i];
        // Each displayer lies apart in memory: fetching the next ones while
        // this one is triggered keeps a large show from waiting on each.
#if defined(__GNUC__)
        if (i + kDisplayerPrefetch < m_displayerList.size())
            __builtin_prefetch(m_displayerList[i + kDisplayerPrefetch]);
#endif
        bool newImage = false;
        displayer->trigger(time, newImage);
        if (newImage) {
            KVVisual *visual = displayer->currentVisual();
            // A new image on a visual with no users needs no redraw. However many displayers have
            // a new image, the signal goes out once per call.
            if (visual && visual->userCount() > 0)
                anyNew = true;
        }
    }
    if (anyNew)
        Q_EMIT visualNewImageAvailable();
}

void GraphicsScene::setFadeLevel(float level)
{
    // Values outside the range are clamped: 1.5 becomes 1 and -0.2 becomes 0.
    m_fadeLevel = qBound(0.0f, level, 1.0f);
    update();
}

void GraphicsScene::setHighlightColor(bool enabled, const QColor &color)
{
    m_highlightBackground = enabled;
    m_highlightColor = color;
    update();
}

void GraphicsScene::updateTexture()
{
    update();
}

void GraphicsScene::setHighlightSelection(bool highlight)
{
    m_highlightSelection = highlight;
    update();
}

void GraphicsScene::setBlockAffineModification(bool block)
{
    m_blockAffineModification = block;
    update();
}

void GraphicsScene::setNonInteractiveMode(bool nonInteractive)
{
    if (nonInteractive == m_nonInteractive)
        return;
    m_nonInteractive = nonInteractive;
    // Only selected items are refreshed. The new mode is stored before this loop, so the items can
    // already read it when they work out which handles to show.
    const QList<QGraphicsItem *> selected = selectedItems();
    for (QGraphicsItem *item : selected) {
        if (auto *surfaceItem = dynamic_cast<GraphicsSurfaceItem *>(item))
            surfaceItem->updateHandlesVisibility();
    }
    update();
}

// --- Items -------------------------------------------------------------------------------------------

KVVisualDisplayer *GraphicsScene::displayer(const Surface *surface) const
{
    // Null for a surface without a displayer. Groups are such a case, as rowsInserted() makes
    // displayers for the other kinds only.
    return m_displayers.value(surface, nullptr);
}

GraphicsSurfaceItem *GraphicsScene::itemAt(int row) const
{
    // Null for a row outside the list, including -1, and for a row whose item has just been
    // deleted by rowsAboutToBeRemoved(). Callers rely on this and test the result instead of the
    // row.
    return row >= 0 && row < m_surfaceItems.size() ? m_surfaceItems.at(row) : nullptr;
}

GraphicsOutputItem *GraphicsScene::outputItemAt(int row) const
{
    return row >= 0 && row < m_outputItems.size() ? m_outputItems.at(row) : nullptr;
}

KVVisual *GraphicsScene::visualOf(const Surface *surface) const
{
    // The visual is looked up by the surface's id each time, not kept here. Without a document, a
    // media library or a surface the result is null.
    MediaModel *media = m_document ? m_document->mediaModel() : nullptr;
    return media && surface ? media->visualById(surface->visualId(), true) : nullptr;
}

void GraphicsScene::changeRefCount(KVVisual *visual, int delta)
{
    // Null is accepted, so callers can pass a surface's visual without testing it first. The count
    // changes before the signal, so listeners read the new value.
    if (!visual)
        return;
    visual->mediaRefCount += delta;
    Q_EMIT visual->mediaRefCountChanged();
}

void GraphicsScene::restack()
{
    // Row 0 is on top: with three rows the values are 3, 2 and 1. None gets 0, which
    // setItemInteraction() gives to display-only items, so those lie below.
    const int n = m_surfaceItems.size();
    for (int j = 0; j < n; ++j) {
        if (GraphicsSurfaceItem *item = m_surfaceItems.at(j)) {
            item->setZValue(n - j);
            item->setSurfaceIndex(j);
        }
    }
}

void GraphicsScene::restackOutputs()
{
    // Same order as for the surfaces: the first output is on top and the values run down to 1.
    const int n = m_outputItems.size();
    for (int j = 0; j < n; ++j) {
        if (GraphicsOutputItem *item = m_outputItems.at(j)) {
            item->setZValue(n - j);
            item->setSurfaceIndex(j);
        }
    }
}

void GraphicsScene::setItemInteraction(GraphicsSurfaceItem *item, bool displayOnly, bool locked)
{
    if (!item)
        return;
    if (displayOnly) {
        // A display-only item is still drawn but takes no part in editing: it goes to the bottom
        // of the stack, loses its selected look and accepts no mouse button, so a click goes on to
        // the items under it.
        item->setEnabled(false);
        item->setLocked(true);
        item->setDisplayOnly(true);
        item->setZValue(0);
        item->setAcceptedMouseButtons(Qt::NoButton);
        item->setSurfaceSelected(false);
    } else {
        // A locked item is disabled, yet unlike a display-only one it keeps its place in the stack
        // and its mouse buttons, ready for when it is unlocked.
        item->setEnabled(!locked);
        item->setLocked(locked);
        item->setDisplayOnly(false);
        item->setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    }
}

void GraphicsScene::geometryUpdate(GraphicsSurfaceItem *item, const std::function<void(GraphicsSurfaceItem *)> &setter)
{
    if (!item)
        return;
    const QGraphicsItem::GraphicsItemFlags flags = item->flags();
    // With this flag on, Qt reports each move to the item's itemChange() as it would a drag. The
    // setter only copies a value the document already has, so the reports are off while it runs.
    item->setFlag(QGraphicsItem::ItemSendsGeometryChanges, false);
    setter(item);
    // While an undo or redo runs the step restores every value itself: the
    // item only mirrors the model, and a commit would be an edit pushed in
    // the middle of the step. Edits applied directly (undo bypassed) still
    // carry the moved geometry into the model.
    if (!m_document || !m_document->isStepRunning() || m_document->isUndoBypassed())
        item->commitGeometry();
    // The saved flags are put back as a whole instead of switching the one flag on, because it may
    // have been off before. The last update then runs with the item's normal flags.
    item->setFlags(flags);
    item->updateFromModel();
}

QRectF GraphicsScene::visibleItemsBoundingRect() const
{
    QRectF result;
    const QList<QGraphicsItem *> all = items();
    for (const QGraphicsItem *item : all) {
        // Items that ignore transformations keep one size on screen at any zoom, so their extent
        // in scene units says nothing about the content and would distort the result.
        if (item->isVisible() && !(item->flags() & QGraphicsItem::ItemIgnoresTransformations))
            result |= item->sceneBoundingRect();
    }
    return result;
}

QRectF GraphicsScene::selectedSurfacesBoundingRect() const
{
    QRectF result;
    const QList<QGraphicsItem *> all = items();
    for (const QGraphicsItem *item : all) {
        const auto *surfaceItem = dynamic_cast<const GraphicsSurfaceItem *>(item);
        if (!surfaceItem || !surfaceItem->isVisible() || (item->flags() & QGraphicsItem::ItemIgnoresTransformations))
            continue;
        // A surface counts as selected here when just one of its handles is, since selecting a
        // handle need not select the item itself. With nothing selected the result is a null
        // rectangle.
        if (surfaceItem->isSelected() || surfaceItem->anyHandleSelected())
            result |= surfaceItem->outlineRect();
    }
    return result;
}

// --- Row notifications ----------------------------------------------------------------------------------

void GraphicsScene::documentCreated()
{
    // Called from the constructor and again by the document's signal; the test keeps a single
    // selection group item.
    if (m_selectionGroupItem)
        return;
    m_selectionGroupItem = new GraphicsSurfaceGroupItem(nullptr, false);
    // This group belongs to the scene and has no row in the document. With -1, itemAt() and other
    // row look-ups find nothing instead of mistaking it for row 0.
    m_selectionGroupItem->setSurfaceIndex(-1);
    addItem(m_selectionGroupItem);
}

void GraphicsScene::documentAboutToBeDeleted()
{
    if (!m_selectionGroupItem)
        return;
    clearSelection();
    // The queue of deferred groups holds plain pointers. The item must leave it before it is
    // deleted, or the end of the change batch would update a deleted item.
    forgetDeferredGroup(m_selectionGroupItem);
    removeItem(m_selectionGroupItem);
    delete m_selectionGroupItem;
    m_selectionGroupItem = nullptr;
}

void GraphicsScene::modelDestroyed()
{
    // Items leaving the scene change its selection, and the slot for that would call the document.
    // The document is being destroyed at this point, so the signals stay blocked until the items
    // are gone.
    const bool blocked = blockSignals(true);
    for (GraphicsSurfaceItem *item : qAsConst(m_surfaceItems)) {
        if (!item)
            continue;
        if (item == m_editedItem)
            m_editedItem = nullptr;
        forgetDeferredGroup(item);
        removeItem(item);
        delete item;
    }
    m_surfaceItems.clear();
    blockSignals(blocked);
    // QObject::destroyed is emitted when the Document part of the object is already gone, so no
    // method of the document is called here, not even to release GL resources as reset() does.
    m_document = nullptr;
    // Qt has dropped the connections of a destroyed sender by itself; only the stored handles are
    // left to clear.
    m_documentConnections.clear();
    update();
}

void GraphicsScene::headerDataChanged() {}
void GraphicsScene::rowsAboutToBeInserted(const QModelIndex &, int, int) {}
void GraphicsScene::columnsInserted(const QModelIndex &, int, int) {}
void GraphicsScene::columnsAboutToBeRemoved(const QModelIndex &, int, int) {}
void GraphicsScene::columnsRemoved(const QModelIndex &, int, int) {}

void GraphicsScene::rowsInserted(const QModelIndex &parent, int first, int last)
{
    Q_UNUSED(parent)
    if (!m_document)
        return;
    // While this is set, changeSelection() puts itself off to the event loop. During the passes
    // below some new rows have no item yet, and a selection read from the items would be
    // incomplete.
    m_insertingRows = true;

    // An open being watched is told how far the items are, over the three
    // passes below.
    ProjectOpenProgress *progress = CFInstallable<ProjectOpenProgress>::installed();
    const int count = last - first + 1;
    auto advance = [progress, count](int pass, int done) {
        // The passes share one scale. With 200 new rows, row 50 of the second pass reports 1 * 200
        // + 50 = 250 out of 600.
        if (progress)
            progress->openAdvanced(ProjectOpenProgress::Stage::Views, pass * count + done, 3 * count);
    };

    // The items first, each at its row, then every row from the first
    // inserted numbered once: a batch of rows costs one pass over the list,
    // not one per row.
    QVector<QGraphicsItem::GraphicsItemFlags> flags(last - first + 1);
    for (int i = first; i <= last; ++i) {
        const Surface *s = m_document->surfaceAt(i);
        if (!s)
            continue;
        GraphicsSurfaceItem *item = createItemFor(s, m_isUvScene);
        // The flags are kept because reporting geometry changes is switched off while the item is
        // placed; the next pass restores them once the item is in the scene. Otherwise the first
        // placement would look like an edit.
        flags[i - first] = item->flags();
        item->setFlag(QGraphicsItem::ItemSendsGeometryChanges, false);
        const QRectF r = stageRect(true);
        // No transform is applied to a group here. It gets its name and is updated from the model
        // in the last pass, after its members have joined.
        if (!isGroupSurface(s)) {
            // The document stores normalized positions, turned into scene points with the size of
            // the stage. Each scene reads the values of its own side, stage or UV.
            item->setPos(normalizedToScenePoint(m_isUvScene ? s->positionUv() : s->position(), r.size(), m_isUvScene));
            item->applyRotation(m_isUvScene ? s->rotationUv() : s->rotation());
            item->applyScale(m_isUvScene ? s->scaleUv() : s->scale());
            item->setNameText(s->name());
        }
        // The row is clamped to the list, as inserting beyond its end is not allowed: with 3 items
        // in the list, row 5 goes in at 3.
        m_surfaceItems.insert(qBound(0, i, m_surfaceItems.size()), item);
        advance(0, i - first + 1);
    }
    // Starts at the first new row and runs to the end of the list, as the rows behind the new ones
    // have moved down too.
    for (int j = qBound(0, first, m_surfaceItems.size()); j < m_surfaceItems.size(); ++j) {
        if (m_surfaceItems.at(j))
            m_surfaceItems.at(j)->setSurfaceIndex(j);
    }

    // The members each group item takes, in row order, joined once all are
    // in: a group pasted with a thousand members works out its outline once.
    QHash<const SurfaceGroup *, QList<GraphicsSurfaceItem *>> joining;
    // The hash finds a group's members quickly but has no fixed order. This list keeps the groups
    // in the order they were first met, so they are updated in the same order each time.
    QVector<const SurfaceGroup *> joined;
    for (int i = first; i <= last; ++i) {
        const Surface *s = m_document->surfaceAt(i);
        GraphicsSurfaceItem *item = s ? itemAt(i) : nullptr;
        if (!item)
            continue;
        addItem(item);
        item->setFlags(flags.at(i - first));

        if (const SurfaceGroup *parentGroup = m_document->parentGroup(s)) {
            auto members = joining.find(parentGroup);
            if (members == joining.end()) {
                joined.append(parentGroup);
                members = joining.insert(parentGroup, {});
            }
            members->append(item);
        }

        if (!isGroupSurface(s)) {
            auto *displayer = new KVVisualDisplayer;
            displayer->setAudioEnabled(true);
            m_displayers.insert(s, displayer);
            m_displayerListDirty = true;
            KVVisual *visual = visualOf(s);
            if (!m_isUvScene)
                changeRefCount(visual, +1);
            // The displayer must already be in m_displayers at this point: the call looks it up
            // there to decide whether it plays. Only then is the visual handed over.
            updateItemVisibility(i);
            displayer->setVisual(visual, true, true);
        }
        advance(1, i - first + 1);
    }
    // Runs after all new items are in the list, because a group may come later in the same batch
    // than its members, or may be an older row. If the group has no item, the cast gives null and
    // it is skipped.
    for (const SurfaceGroup *group : qAsConst(joined)) {
        if (auto *groupItem = dynamic_cast<GraphicsSurfaceGroupItem *>(itemAt(m_document->surfaceRow(group))))
            groupItem->changeMembers({}, joining.value(group));
    }

    // Must come before the last pass: setItemInteraction() lowers display-only items to 0, and a
    // restack after it would lift them into the normal order again.
    restack();

    for (int i = first; i <= last; ++i) {
        GraphicsSurfaceItem *item = itemAt(i);
        const Surface *s = m_document->surfaceAt(i);
        if (!item || !s)
            continue;
        // The name is set here for groups too, which the first pass left out.
        item->setNameText(s->name());
        item->setToolTip(s->name());
        updateItemVisibility(i);
        setItemInteraction(item, !m_document->belongsToSelectionMode(i, m_document->selectionMode()),
            m_document->finalLocked(i));
        item->updateFromModel();
        if (dynamic_cast<const LineContainer *>(s)) {
            // The item of a line container may write its geometry back to the document. With undo
            // bypassed this does not become an undo step of its own, and the second update shows
            // the item as the document now has it.
            m_document->setUndoBypassed(true);
            item->commitGeometry();
            item->updateFromModel();
            m_document->setUndoBypassed(false);
        }
        advance(2, i - first + 1);
    }

    update();
    m_insertingRows = false;
}

void GraphicsScene::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    Q_UNUSED(parent)
    const bool blocked = blockSignals(true);
    // The rows are still in the document at this point, so surfaceAt(i) gives the surface that is
    // about to go. This is needed to find its displayer, which is stored under the surface's
    // address.
    for (int i = first; i <= last; ++i) {
        GraphicsSurfaceItem *item = itemAt(i);
        if (item) {
            // An item that took no part in the selection leaves the snapping
            // sets as they were, less its own handles: a whole show removed
            // row by row rebuilds them once, not once per row from all the
            // rows still there.
            if (item == m_editedItem || item->isSelected() || item->anyHandleSelected()
                || m_selectedSurfaceItems.contains(item)
                || (m_selectionGroupItem && m_selectionGroupItem->containsItem(item)))
                m_snappingHandlesDirty = true;
            forgetItemAndHandles(item, { &m_selectedHandles, &m_movingHandles, &m_targetHandles },
                m_selectedSurfaceItems);
            if (m_selectionGroupItem)
                m_selectionGroupItem->removeChildItem(item, true);
            if (m_editedItem == item)
                m_editedItem = nullptr;
            // Like the sets above, the deferred queue must lose the pointer before the item is
            // deleted.
            forgetDeferredGroup(item);
            if (m_document)
                m_document->releaseSurfacesGLResources(i);
            removeItem(item);
            delete item;
            // The slot is emptied but stays in the list, so the following rows of the loop are
            // still found at their own numbers. The slots are erased together after the loop.
            m_surfaceItems[i] = nullptr;
        }
        const Surface *s = m_document ? m_document->surfaceAt(i) : nullptr;
        if (KVVisualDisplayer *displayer = m_displayers.take(s)) {
            m_displayerListDirty = true;
            // The count of the visual is lowered while the displayer can still tell which one it
            // shows; after the delete that is lost.
            if (!m_isUvScene)
                changeRefCount(displayer->current(), -1);
            delete displayer;
        }
    }
    // Both ends are clamped to the list. With 5 items, rows 3 to 9 erase 3 and 4. With 2 items,
    // rows 4 to 5 give from = 2 and to = 1, an empty range that erases nothing.
    const int from = qBound(0, first, m_surfaceItems.size());
    const int to = qBound(from - 1, last, m_surfaceItems.size() - 1);
    m_surfaceItems.erase(m_surfaceItems.begin() + from, m_surfaceItems.begin() + to + 1);
    // The rows left keep their stacking (a removal changes no one's order);
    // only those below the removed ones take their new numbers. A full
    // restack here would touch every row once per removed row.
    for (int j = from; j < m_surfaceItems.size(); ++j) {
        if (GraphicsSurfaceItem *item = m_surfaceItems.at(j))
            item->setSurfaceIndex(j);
    }
    blockSignals(blocked);
    update();
}

void GraphicsScene::rowsRemoved(const QModelIndex &, int, int)
{
    // Dirty when a removed item was selected, edited or in the selection
    // group (rowsAboutToBeRemoved).
    calculateSnappingHandlesIfDirty();
}

void GraphicsScene::layoutAboutToBeChanged()
{
    m_persistentRows.clear();
    if (!m_document)
        return;
    // The model keeps persistent indexes up to date while it reorders. Entry i belongs to item i
    // of the old order and tells its new row once the layout has changed, so this must run before
    // the change.
    for (int i = 0; i < m_surfaceItems.size(); ++i)
        m_persistentRows.append(QPersistentModelIndex(m_document->index(i, 0)));
}

void GraphicsScene::layoutChanged()
{
    // Puts the items in the order the rows have now, following the persistent rows noted just
    // before the change.
    reorderAfterLayoutChange(m_surfaceItems);
}

void GraphicsScene::reset()
{
    while (!m_surfaceItems.isEmpty()) {
        // The item leaves the list before it is deleted, so a call made meanwhile through itemAt()
        // cannot reach it. The function only removes items; new ones are made by rowsInserted().
        GraphicsSurfaceItem *item = m_surfaceItems.takeLast();
        if (!item)
            continue;
        if (m_document)
            m_document->releaseSurfacesGLResources(item->surfaceIndex());
        if (item == m_editedItem)
            m_editedItem = nullptr;
        forgetDeferredGroup(item);
        removeItem(item);
        delete item;
    }
    update();
}

bool GraphicsScene::deferGroupUpdate(GraphicsSurfaceGroupItem *group)
{
    // False tells the caller to update the group itself: outside a change batch nothing would ever
    // empty the queue on time, and a group in its own transform is not put off.
    if (!group || !m_document || !m_document->isInChangeBatch() || group->isInOwnTransform())
        return false;
    // The set answers quickly whether a group is queued, and the list keeps the order. However
    // many members change in one batch, their group is queued once.
    if (!m_deferredGroupSet.contains(group)) {
        m_deferredGroupSet.insert(group);
        m_deferredGroups.append(group);
    }
    return true;
}

void GraphicsScene::updateDeferredGroups()
{
    // The queue is copied and emptied before any group is updated, so a group deferred anew during
    // the loop lands in a fresh queue and is not lost when this one is cleared.
    const QVector<GraphicsSurfaceGroupItem *> groups = m_deferredGroups;
    m_deferredGroups.clear();
    m_deferredGroupSet.clear();
    for (GraphicsSurfaceGroupItem *group : groups)
        group->updateFromModel();
    if (!groups.isEmpty())
        update();
}

void GraphicsScene::forgetDeferredGroup(GraphicsSurfaceItem *item)
{
    // For an item that is not a group the cast gives null and nothing happens, so callers can pass
    // any item they are about to delete.
    auto *group = dynamic_cast<GraphicsSurfaceGroupItem *>(item);
    if (group && m_deferredGroupSet.remove(group))
        m_deferredGroups.removeOne(group);
}

void GraphicsScene::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Both ends are included, so a change of a single row, where the corners are equal, syncs that
    // row once.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        syncRowItem(row);
}

void GraphicsScene::syncRowItem(int row)
{
    GraphicsSurfaceItem *item = itemAt(row);
    const Surface *s = m_document ? m_document->surfaceAt(row) : nullptr;
    if (!item || !s)
        return;
    item->setNameText(s->name());
    item->setToolTip(s->name());
    updateItemVisibility(row);
    // An item whose row does not belong to the current selection mode is made display-only; the
    // others take the lock state the document works out for the row.
    setItemInteraction(item, !m_document->belongsToSelectionMode(row, m_document->selectionMode()),
        m_document->finalLocked(row));
    item->updateFromModel();
    if (const auto *group = dynamic_cast<const SurfaceGroup *>(s)) {
        // A change of a group is carried on to its members, and by recursion to those of nested
        // groups. Members without a row (-1) and the group's own row are skipped.
        for (const Surface *member : group->children()) {
            const int memberRow = m_document->surfaceRow(member);
            if (memberRow >= 0 && memberRow != row)
                syncRowItem(memberRow);
        }
    }
    update();
}

// --- Visibility and displayers ------------------------------------------------------------------------

void GraphicsScene::updateItemVisibility(int row)
{
    GraphicsSurfaceItem *item = itemAt(row);
    if (!item || !m_document)
        return;
    // With isolation on, an item shows only if it is both visible and isolated. A group item may
    // be hidden here but is not shown, and with isolation off its visibility is left alone.
    if (m_document->isObjectIsolationOn()) {
        if (!m_document->finalVisible(row) || !m_document->isIsolated(row))
            item->setVisible(false);
        else if (!item->isGroupItem())
            item->setVisible(true);
    } else if (!item->isGroupItem()) {
        item->setVisible(m_document->finalVisible(row));
    }
    updateDisplayerVisibility(row);
}

void GraphicsScene::updateSurfacesVisibility()
{
    for (int row = 0; row < m_surfaceItems.size(); ++row)
        updateItemVisibility(row);
}

void GraphicsScene::updateDisplayerVisibility(int row)
{
    // A null surface finds no displayer, so past the test below the surface is known to exist.
    // Groups have none and end there too.
    const Surface *s = m_document ? m_document->surfaceAt(row) : nullptr;
    KVVisualDisplayer *displayer = m_displayers.value(s, nullptr);
    if (!displayer)
        return;
    // Playing depends on the surface's own visible flag and alpha; the visibility of the graphics
    // item, set just before by updateItemVisibility(), is not asked.
    displayer->setPlaying(s->isVisible() && s->modulationColor().alphaF() > 0.0);
}

void GraphicsScene::surfaceVisualChanged(int row, KVVisual *visual)
{
    const Surface *s = m_document ? m_document->surfaceAt(row) : nullptr;
    KVVisualDisplayer *displayer = m_displayers.value(s, nullptr);
    if (!displayer)
        return;
    // The old visual is counted down first, because after setVisual() the displayer no longer
    // names it as current. A null visual on either side leaves the counts alone.
    if (!m_isUvScene)
        changeRefCount(displayer->current(), -1);
    displayer->setVisual(visual, true, true);
    if (!m_isUvScene)
        changeRefCount(visual, +1);
}

void GraphicsScene::onMediaAboutToBeRemoved(KVVisual *visual)
{
    const QList<KVVisualDisplayer *> displayers = m_displayers.values();
    for (KVVisualDisplayer *displayer : displayers) {
        // A displayer can hold a visual as its current and as its previous one. The two tests are
        // separate, so the second still looks at the previous one after the first has replaced the
        // current.
        if (displayer->current() == visual)
            displayer->setVisual(nullptr, false, false);
        if (displayer->previous() == visual)
            displayer->setVisual(displayer->current(), false, false);
    }
}

// --- Per-surface geometry ---------------------------------------------------------------------------------

void GraphicsScene::syncFromDocumentAndUpdate(int idx)
{
    if (GraphicsSurfaceItem *item = itemAt(idx))
        item->updateFromModel();
    update();
}

void GraphicsScene::uvsChanged(int idx)
{
    syncFromDocumentAndUpdate(idx);
}

void GraphicsScene::syncItemTransform(int idx, bool uvSide,
    const std::function<void(const Surface *, GraphicsSurfaceItem *)> &apply)
{
    // The item is touched only in the scene that shows the changed side: a stage rotation moves
    // nothing in a UV scene. The repaint happens in both. The callback runs before
    // geometryUpdate() returns, so capturing it by reference is fine.
    const Surface *s = m_document ? m_document->surfaceAt(idx) : nullptr;
    if (m_isUvScene == uvSide && s)
        geometryUpdate(itemAt(idx), [s, &apply](GraphicsSurfaceItem *item) { apply(s, item); });
    update();
}

void GraphicsScene::positionChanged(int idx)
{
    // The transform functions from here on differ in the side they name and the value they apply.
    // A null item, for a row without one, is dealt with in geometryUpdate().
    syncItemTransform(idx, false, [](const Surface *s, GraphicsSurfaceItem *item) { item->applyPosition(s->position()); });
}

void GraphicsScene::positionUvChanged(int idx)
{
    syncItemTransform(idx, true, [](const Surface *s, GraphicsSurfaceItem *item) { item->applyPosition(s->positionUv()); });
}

void GraphicsScene::rotationChanged(int idx)
{
    syncItemTransform(idx, false, [](const Surface *s, GraphicsSurfaceItem *item) { item->applyRotation(s->rotation()); });
}

void GraphicsScene::rotationUvChanged(int idx)
{
    syncItemTransform(idx, true, [](const Surface *s, GraphicsSurfaceItem *item) { item->applyRotation(s->rotationUv()); });
}

void GraphicsScene::scaleChanged(int idx)
{
    syncItemTransform(idx, false, [](const Surface *s, GraphicsSurfaceItem *item) { item->applyScale(s->scale()); });
}

void GraphicsScene::scaleUvChanged(int idx)
{
    syncItemTransform(idx, true, [](const Surface *s, GraphicsSurfaceItem *item) { item->applyScale(s->scaleUv()); });
}

void GraphicsScene::rotation3DChanged(int idx)
{
    // The cast limits this to 3D surfaces; for another kind, or a row without an item, only the
    // repaint is left.
    if (auto *item = dynamic_cast<GraphicsSurface3DItem *>(itemAt(idx)))
        item->updateFromModel();
    update();
}

void GraphicsScene::meshSettingsChanged(int idx)
{
    if (auto *item = dynamic_cast<GraphicsQuadItem *>(itemAt(idx)))
        item->meshSettingsChanged();
    // Select without Clear adds the row to the selection and leaves the other selected rows as
    // they are.
    if (m_document && m_document->selectionModel())
        m_document->selectionModel()->select(m_document->index(idx, 0), QItemSelectionModel::Select);
    update();
}

void GraphicsScene::meshElementChanged(int idx, int x, int y)
{
    if (auto *item = dynamic_cast<GraphicsQuadItem *>(itemAt(idx))) {
        item->meshElementChanged(x, y);
        const Quad *quad = item->quad();
        if (quad && quad->maskAttachedTo() == 2)
            item->refreshMaskItem();
    }
    update();
}

void GraphicsScene::lineUvsChanged(int idx, int)
{
    // A line's input points, positions and settings all end up here. The line number is not used:
    // the container's item is synced as a whole, whichever line changed.
    if (auto *item = dynamic_cast<GraphicsLineContainerItem *>(itemAt(idx)))
        item->syncFromModel();
    update();
}

void GraphicsScene::linePositionsChanged(int idx, int lineId)
{
    lineUvsChanged(idx, lineId);
}

void GraphicsScene::lineSettingsChanged(int idx, int lineId)
{
    lineUvsChanged(idx, lineId);
}

void GraphicsScene::linesGeometryChanged(int idx)
{
    if (auto *item = dynamic_cast<GraphicsLineContainerItem *>(itemAt(idx)))
        item->updateFromModel();
    update();
}

void GraphicsScene::lineAdded(int idx, int)
{
    linesGeometryChanged(idx);
}

void GraphicsScene::lineRemoved(int idx, int lineId)
{
    // Needs the number of the line that went, unlike an added line, which is picked up by updating
    // the whole item from the model.
    if (auto *item = dynamic_cast<GraphicsLineContainerItem *>(itemAt(idx)))
        item->removeLineItem(lineId);
    update();
}

void GraphicsScene::surfaceParentsChanged(const QVector<int> &rows, const QVector<int> &oldGroupRows,
    const QVector<int> &newGroupRows)
{
    // Per group item, the members leaving and those joining in row order.
    QHash<GraphicsSurfaceGroupItem *, QPair<QSet<GraphicsSurfaceItem *>, QList<GraphicsSurfaceItem *>>> changes;
    QVector<GraphicsSurfaceGroupItem *> order;
    // Finds or creates the entry of a group. The pointer leads into the hash and holds only until
    // the next insertion, so each result below is used before the next call. A row of -1, or one
    // that is not a group, gives null.
    const auto changesOf = [&](int groupRow) -> QPair<QSet<GraphicsSurfaceItem *>, QList<GraphicsSurfaceItem *>> * {
        auto *group = groupRow >= 0 ? dynamic_cast<GraphicsSurfaceGroupItem *>(itemAt(groupRow)) : nullptr;
        if (!group)
            return nullptr;
        auto found = changes.find(group);
        if (found == changes.end()) {
            order.append(group);
            found = changes.insert(group, {});
        }
        return &found.value();
    };
    // The vectors run in parallel. For rows 4 and 5 with old groups 2, 2 and new groups -1, 7,
    // group 2 loses both items and group 7 gains the item of row 5. A missing entry counts as -1,
    // no group.
    for (int i = 0; i < rows.size(); ++i) {
        GraphicsSurfaceItem *item = itemAt(rows.at(i));
        if (!item)
            continue;
        if (auto *left = changesOf(oldGroupRows.value(i, -1)))
            left->first.insert(item);
        if (auto *joined = changesOf(newGroupRows.value(i, -1)))
            joined->second.append(item);
    }
    for (GraphicsSurfaceGroupItem *group : qAsConst(order)) {
        const auto &change = changes.value(group);
        // Leaving and joining members are handed over in one call, so a group is changed once
        // however many rows moved.
        group->changeMembers(change.first, change.second);
    }
    // All rows are tested again, not just those moved, so the items agree with the document's
    // final visibility under the new parents.
    for (int row = 0; row < m_surfaceItems.size(); ++row)
        updateItemVisibility(row);
}

// --- 3D calibration links ----------------------------------------------------------------------------------

void GraphicsScene::removeSurface3DLink(int idx, int linkIndex)
{
    // In the link functions the cast doubles as the test: a row that is not a 3D surface, or has
    // no item, is ignored.
    if (auto *item = dynamic_cast<GraphicsSurface3DItem *>(itemAt(idx)))
        item->removeLinkItem(linkIndex);
}

void GraphicsScene::insertSurface3DLink(int idx, int linkIndex)
{
    if (auto *item = dynamic_cast<GraphicsSurface3DItem *>(itemAt(idx)))
        item->insertLinkItem(linkIndex);
}

void GraphicsScene::updateSurface3DLink(int idx, int linkIndex)
{
    if (auto *item = dynamic_cast<GraphicsSurface3DItem *>(itemAt(idx)))
        item->updateLinkItem(linkIndex);
}

void GraphicsScene::updateSurface3DLinks(int idx)
{
    if (auto *item = dynamic_cast<GraphicsSurface3DItem *>(itemAt(idx)))
        item->updateLinkItems();
}

void GraphicsScene::updateTransformMode(int idx)
{
    if (GraphicsSurfaceItem *item = itemAt(idx)) {
        // Which handles show depends on the transform mode, so they are chosen first and then
        // placed with the rest of the item.
        item->updateHandlesVisibility();
        item->updateFromModel();
    }
}

void GraphicsScene::updateSurface3DGeometry(int idx)
{
    if (auto *item = dynamic_cast<GraphicsSurface3DItem *>(itemAt(idx))) {
        // The reset comes first, so the update that follows starts from the reset item and not
        // from the geometry it held before.
        item->resetGeometry();
        item->updateFromModel();
    }
    update();
}

// --- Selection ------------------------------------------------------------------------------------------------

void GraphicsScene::changeSelection(const QItemSelection &selected, const QItemSelection &deselected)
{
    qLogMsg() << "virtual void GraphicsScene::changeSelection(const QItemSelection &, const QItemSelection &)"
              << objectName();
    if (!m_document)
        return;
    // Carries the document's selection to the items. Without the block, each setSelected() would
    // emit the scene's selectionChanged and write a half-applied selection back to the document.
    const bool blocked = blockSignals(true);
    // Counts all items in the scene, handles included, so n + 1 is above any unselected row. With
    // n = 40 a selected item gets 41 and the unselected row 3 gets 37.
    const int n = items().size();
    const QList<GraphicsSurfaceItem *> list = m_surfaceItems;
    for (GraphicsSurfaceItem *item : list) {
        if (!item)
            continue;
        const int row = item->surfaceIndex();
        const QModelIndex index = m_document->index(row, 0);
        if (selected.contains(index)) {
            item->setSelected(true);
            item->setSurfaceSelected(true);
            item->setZValue(n + 1);
        } else if (deselected.contains(index)) {
            item->setSelected(false);
            item->setSurfaceSelected(false);
            item->setZValue(n - row);
        } else if (item->zValue() != n - row) {
            // Rows whose selection did not change are restacked as well. The values depend on n,
            // which changes as items come and go, and values from different counts would mix up
            // the order.
            item->setZValue(n - row);
        }
    }
    blockSignals(blocked);
}

void GraphicsScene::outputChangeSelection(const QItemSelection &selected, const QItemSelection &deselected)
{
    qLogMsg() << "void GraphicsScene::outputChangeSelection(const QItemSelection &, const QItemSelection &)"
              << objectName();
    OutputModel *outputs = m_document ? m_document->outputModel() : nullptr;
    if (!outputs)
        return;
    // Works like the function above for outputs, with one difference: outputs whose selection did
    // not change keep their place in the stack.
    const bool blocked = blockSignals(true);
    const int n = items().size();
    const QList<GraphicsOutputItem *> list = m_outputItems;
    for (GraphicsOutputItem *item : list) {
        if (!item)
            continue;
        const int row = item->surfaceIndex();
        const QModelIndex index = outputs->index(row, 0);
        if (selected.contains(index)) {
            item->setSelected(true);
            item->setSurfaceSelected(true);
            item->setZValue(n + 1);
            qLogMsg() << "    select output :" << row;
        }
        if (deselected.contains(index)) {
            item->setSelected(false);
            item->setSurfaceSelected(false);
            item->setZValue(n - row);
            qLogMsg() << "  deselect output :" << row;
        }
    }
    blockSignals(blocked);
    // Done after the signals are released, when the items already show the new selection.
    validateEditedItem();
}

void GraphicsScene::changeSelection()
{
    // Items selected while rows are being inserted are read on the next turn of the event loop,
    // when the list is complete and numbered.
    if (m_insertingRows) {
        QTimer::singleShot(0, this, [this] { changeSelection(); });
        return;
    }
    qLogMsg() << "virtual void GraphicsScene::changeSelection()" << objectName();
    if (!m_document || m_suppressGroupUpdate)
        return;

    OutputModel *outputs = m_document->outputModel();
    QItemSelectionModel *surfaceSelection = m_document->selectionModel();
    QItemSelectionModel *outputSelection = outputs ? outputs->selectionModel() : nullptr;

    // Carries the items' selection to the models, the opposite way from the overloads above. The
    // selection mode decides which of the two models is written.
    if (m_document->isSelectionMode(Document::OutputsSelectionMode)) {
        if (!outputSelection)
            return;
        const QItemSelection current = outputSelection->selection();
        QItemSelection next;
        const QList<GraphicsOutputItem *> list = m_outputItems;
        for (GraphicsOutputItem *item : list) {
            if (!item || !item->output() || !item->output()->isActive())
                continue;
            const QModelIndex index = outputs->index(item->surfaceIndex(), 0);
            // A selected handle counts for the item it belongs to, so clicking a corner keeps its
            // output or surface selected in the model.
            if (isItemOrDescendantSelected(item)) {
                item->setSurfaceSelected(true);
                next.select(index, index);
            } else {
                item->setSurfaceSelected(false);
            }
        }
        // Writing only a real difference ends the round trip: the select below makes the model
        // announce a change, which comes back to the items but not to this point again. It also
        // spares the other model from being cleared for nothing.
        if (!sameSelection(next, current)) {
            outputSelection->select(next, QItemSelectionModel::ClearAndSelect);
            if (surfaceSelection)
                surfaceSelection->clear();
        }
        return;
    }

    if (!surfaceSelection)
        return;
    const QItemSelection current = surfaceSelection->selection();
    QItemSelection next;
    const QList<GraphicsSurfaceItem *> list = m_surfaceItems;
    for (GraphicsSurfaceItem *item : list) {
        if (!item)
            continue;
        const int row = item->surfaceIndex();
        // Hidden and locked rows do not enter the new selection. As it is applied with
        // ClearAndSelect, such a row also loses a selection it had before, if the selection is
        // written at all.
        if (!m_document->finalVisible(row) || m_document->finalLocked(row))
            continue;
        const QModelIndex index = m_document->index(row, 0);
        if (isItemOrDescendantSelected(item)) {
            item->setSurfaceSelected(true);
            next.select(index, index);
        } else {
            item->setSurfaceSelected(false);
        }
    }
    if (!sameSelection(next, current)) {
        // The same rule as for outputs: a new surface selection clears that of the outputs, so the
        // user edits one kind at a time.
        surfaceSelection->select(next, QItemSelectionModel::ClearAndSelect);
        if (outputSelection)
            outputSelection->clear();
    }
}

void GraphicsScene::displayNames(bool display)
{
    const QList<QGraphicsItem *> all = items();
    for (QGraphicsItem *item : all) {
        if (auto *label = dynamic_cast<QGraphicsSimpleTextItem *>(item)) {
            // Each text label's state is kept so that restoreNamesVisibility() can put it back, as
            // some may have been hidden before. The labels are stored by plain pointer and must
            // still exist when that is called.
            m_savedNameVisibility.insert(label, label->isVisible());
            label->setVisible(display);
        }
    }
}

void GraphicsScene::restoreNamesVisibility()
{
    for (auto it = m_savedNameVisibility.constBegin(); it != m_savedNameVisibility.constEnd(); ++it)
        it.key()->setVisible(it.value());
    m_savedNameVisibility.clear();
}

// --- Modes -------------------------------------------------------------------------------------------------

void GraphicsScene::modeChanged(int row, int oldMode, int newMode)
{
    qLogMsg() << "virtual void GraphicsScene::modeChanged(int, Surface::EditMode, Surface::EditMode)" << objectName()
              << row << oldMode << newMode;
    if (!m_document || m_document->isSelectionMode(Document::OutputsSelectionMode))
        return;
    // With the focus on the scene, key presses reach it while a surface is being edited.
    if (newMode != 0)
        setFocus(Qt::OtherFocusReason);
    GraphicsSurfaceItem *item = itemAt(row);
    // The former item is remembered before the member changes. If row 2 is edited and row 5 enters
    // an edit mode, item 5 takes over and item 2 is asked below to update its handles.
    GraphicsSurfaceItem *previous = m_editedItem;
    if (newMode != 0 && item != previous)
        m_editedItem = item;
    else if (newMode == 0 && item == m_editedItem)
        m_editedItem = nullptr;
    if (item) {
        // The item is selected without the scene announcing it, so changeSelection() does not run
        // in the middle of the mode change.
        const bool blocked = blockSignals(true);
        item->editModeChanged();
        item->setSelected(true);
        blockSignals(blocked);
    }
    // Both items work out their handles last, when m_editedItem already names the new one.
    if (previous && previous != item)
        previous->updateHandlesVisibility();
    if (item)
        item->updateHandlesVisibility();
}

void GraphicsScene::mode3DChanged(int row, int oldMode, int newMode)
{
    qLogMsg() << "void GraphicsScene::mode3DChanged(int, Surface3D::EditMode3D, Surface3D::EditMode3D)" << objectName()
              << row << oldMode << newMode;
    if (!m_document || m_document->isSelectionMode(Document::OutputsSelectionMode))
        return;
    if (newMode != 0)
        setFocus(Qt::OtherFocusReason);
    GraphicsSurfaceItem *item = itemAt(row);
    if (item) {
        // As in modeChanged(), the selection is made quietly. The edited item is left alone here,
        // since the 3D mode is a separate setting of the surface.
        const bool blocked = blockSignals(true);
        item->editModeChanged();
        item->setSelected(true);
        blockSignals(blocked);
        item->updateHandlesVisibility();
    }
}

void GraphicsScene::selectionModeChanged(int oldMode, int newMode)
{
    Q_UNUSED(oldMode)
    applyOutputInteraction(newMode != Document::OutputsSelectionMode);
    // Each kind is editable in its own selection mode and display-only in the others. In the
    // fixtures mode, outputs and surfaces become display-only and fixtures react to the mouse.
    applySurfaceInteraction(false, newMode != Document::SurfacesSelectionMode);
    applySurfaceInteraction(true, newMode != Document::FixturesSelectionMode);
}

void GraphicsScene::applyOutputInteraction(bool displayOnly)
{
    OutputModel *outputs = m_document ? m_document->outputModel() : nullptr;
    if (!outputs)
        return;
    for (int row = 0; row < outputs->rowCount(); ++row) {
        const Output *output = outputs->outputs().value(row, nullptr);
        // The item is found by the output it shows, not by its place in the list, so this does not
        // depend on both lists having the same order.
        for (GraphicsOutputItem *item : qAsConst(m_outputItems)) {
            if (!item || item->output() != output)
                continue;
            // An inactive output is locked even in the outputs mode, so it stays visible but
            // cannot be edited.
            setItemInteraction(item, displayOnly,
                displayOnly || outputs->data(outputs->index(row, 0), OutputModel::InactiveRole).toBool());
        }
    }
}

void GraphicsScene::applySurfaceInteraction(bool fixtures, bool displayOnly)
{
    if (!m_document)
        return;
    // The rows of the surface list (or the fixture list): every row that
    // belongs to that selection mode.
    const Document::SelectionMode mode
        = fixtures ? Document::FixturesSelectionMode : Document::SurfacesSelectionMode;
    for (int row = 0; row < m_surfaceItems.size(); ++row) {
        GraphicsSurfaceItem *item = m_surfaceItems.at(row);
        // Rows of the other kind are skipped, which lets selectionModeChanged() call this once for
        // surfaces and once for fixtures without one call undoing the other.
        if (!item || !m_document->belongsToSelectionMode(row, mode))
            continue;
        setItemInteraction(item, displayOnly, m_document->finalLocked(row));
    }
}
