#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QRectF>
#include <QtCore/QSet>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtWidgets/QGraphicsScene>

#include <functional>
#include <vector>

class Document;
class GLWidget;
class GraphicsOutputItem;
class GraphicsSurfaceGroupItem;
class GraphicsSurfaceItem;
class GraphicsView;
class KVVisual;
class KVVisualDisplayer;
class OutputHandle;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QItemSelection;
class QModelIndex;
class Output;
class Surface;

namespace boost {
namespace posix_time {
class ptime;
}
} // namespace boost

// The editing scene of the stage. Two live beside each other, both made by the
// main window: the position scene ("PositionScene", this class) shows every
// surface at its output geometry together with the outputs; the UV scene
// ("UvScene", GraphicsSceneUv) shows the surfaces at their input geometry over
// the edited visual.
//
// The scene mirrors the document row by row: surfaceItems()[i] is the item of
// row i and answers surfaceIndex() with i, and row 0 lies on top (z value =
// row count - row). Every surface but a group gets a KVVisualDisplayer that
// plays its visual; the position scene counts those uses on the visuals
// (mediaRefCount). While the scene applies a model change to its items it
// blocks its own signals, so nothing is written back into the document.
//
// The surfaces are drawn by the scene itself, in its background pass, with
// legacy OpenGL (graphicsscene_drawing.cpp); the items only draw their
// outlines and labels over them.
//
// Main thread only: document signals arrive through direct connections and
// the render tick calls triggerVisuals on the main thread.
class GraphicsScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit GraphicsScene(QObject *parent = nullptr);
    ~GraphicsScene() override;

    // --- Document and stage ----------------------------------------------------

    // Disconnects from the previous document and its models, connects to the
    // new one and rebuilds from it; nothing for the current document.
    virtual void setDocument(Document *document);
    Document *document() const { return m_document; }

    // The stage in scene coordinates. The UV scene widens it to the edited
    // visual's media ratio when asked to.
    virtual QRectF stageRect(bool withMediaRatio = true) const;
    // Nothing for the current rectangle (fuzzy compare); else stores it as the
    // stage and stage-size rectangle and updates the stage item.
    virtual void setStageRect(const QRectF &rect);
    virtual void setStageRect(double x, double y, double width, double height);
    // (0, 0, document stage width, stage height).
    QRectF outputSizeRect() const { return m_stageSizeRect; }
    QGraphicsRectItem *stageRectItem() const { return m_stageRectItem; }
    QGraphicsRectItem *stageSizeItem() const { return m_stageSizeItem; }

    virtual void setAudioEnabled(bool enabled);
    // Advances every displayer to the frame time; emits visualNewImageAvailable
    // once when one of them got a new image of a visual that has users.
    virtual void triggerVisuals(const boost::posix_time::ptime &time);

    // The master level, [0, 1]; below 1 a black quad darkens the whole frame.
    void setFadeLevel(float level);
    float fadeLevel() const { return m_fadeLevel; }
    // Masks are filled with the colour instead of black while enabled.
    void setHighlightColor(bool enabled, const QColor &color);
    bool highlightBackground() const { return m_highlightBackground; }
    QColor highlightColor() const { return m_highlightColor; }
    bool highlightSelection() const { return m_highlightSelection; }
    bool blockAffineModification() const { return m_blockAffineModification; }
    bool isNonInteractive() const { return m_nonInteractive; }
    bool isUvScene() const { return m_isUvScene; }
    bool usePushAttrib() const { return m_usePushAttrib; }
    double edgeConstraintTolerance() const { return m_edgeConstraintTolerance; }
    double sqrtSnappingDistance() const { return m_sqrtSnappingDistance; }

    // --- Items ----------------------------------------------------------------------

    // In document row order; entries are never null once a row notification
    // has been handled.
    const QList<GraphicsSurfaceItem *> &surfaceItems() const { return m_surfaceItems; }
    // In output row order (position scene only).
    const QList<GraphicsOutputItem *> &outputItems() const { return m_outputItems; }
    GraphicsSurfaceItem *editedItem() const { return m_editedItem; }
    GraphicsSurfaceGroupItem *selectionGroupItem() const { return m_selectionGroupItem; }
    // The displayer of a surface (null for groups and unknown surfaces).
    KVVisualDisplayer *displayer(const Surface *surface) const;
    int displayerCount() const { return m_displayers.size(); }

    // Display-only items are shown but cannot be edited (disabled, locked,
    // z 0, no mouse button); others are enabled unless locked.
    void setItemInteraction(GraphicsSurfaceItem *item, bool displayOnly, bool locked);

    // Union of the scene bounding rectangles of the visible items (items that
    // ignore transformations left out), and of the selected surfaces' fit
    // rectangles; both empty when there is nothing.
    QRectF visibleItemsBoundingRect() const;
    QRectF selectedSurfacesBoundingRect() const;

    // --- Stage coordinate mapping (editor/graphicsscene_mapping.cpp) --------------
    // Normalised stage coordinates to and from scene coordinates, in the
    // scene's own convention (isUvScene), over the size of stageRect(true).
    QPointF mapToNormalized(const QPointF &scenePoint) const;
    QPointF mapFromNormalized(const QPointF &normalizedPoint) const;
    QSizeF mapSizeToNormalized(const QSizeF &size) const;
    QSizeF mapSizeFromNormalized(const QSizeF &size) const;
    float viewPixelsToNormalized(int pixels) const;
    QPointF mapViewPointToScene(const QPoint &viewPoint) const;
    double pixelsToSceneSize() const;
    QPointF surfacePointToNormalized(int surfaceRow, int handleIndex, int outputRow) const;
    QRectF stageRectangleItemRect() const;
    void updateSelectedItemsGeometry();

    // --- Snapping, modes and drags (the state the items read) ----------------------

    // 0 off, 1 on, 2 off and suspended, 3 on and suspended.
    int snappingState() const { return m_snappingState; }
    bool isSnapped() const { return m_snapped; }
    QPointF snapOffset() const { return m_snapOffset; }
    QPointF dragOffset() const { return m_dragOffset; }
    void setDragOffset(const QPointF &offset) { m_dragOffset = offset; }
    bool isShiftPressed() const { return m_shiftPressed; }
    // Stores the Shift flag; held Shift suspends snapping (the same bit as
    // suspendSnapping and handleHoverEnter).
    void setShiftPressed(bool pressed);
    // Suspend and resume snapping around a transform-handle drag: 2 is added
    // to the snapping state when it is 0 or 1 and taken off when it is 2 or
    // more.
    void suspendSnapping();
    void resumeSnapping();
    // The rotate, scale and width handles while held.
    void handleHoverEnter();
    void handleHoverLeave();
    // Nearest multiple of 22.5 degrees while Shift is held.
    double snapAngle(double degrees) const;
    // Rubber-band selection (editor/graphicsscene_selection.cpp): the
    // selectable items the area covers are combined with the initial
    // selection by operation 0 add, 1 intersect or 2 subtract. Members of the
    // initial set that are no longer in the scene are left out, unread.
    // Emits selectionChanged() once when any item's state changed.
    using QGraphicsScene::setSelectionArea;
    void setSelectionArea(const QPainterPath &path, Qt::ItemSelectionMode mode, const QTransform &deviceTransform,
        QSet<QGraphicsItem *> initialSelection, int operation);
    // The squared scene distance from the moving handles, displaced by d, to
    // the nearest snap target, stage corner or edge crossing; snapOffset()
    // then leads from the handles to it. The largest double when snapping is
    // not on or nothing moves (editor/graphicsscene_snapping.cpp).
    double findSnapOffset(const QPointF &displacement);
    // The handles moving with the selection, those they may land on and the
    // extra crossing points, as last rebuilt.
    const QSet<QGraphicsItem *> &movingHandles() const { return m_movingHandles; }
    const QSet<QGraphicsItem *> &targetHandles() const { return m_targetHandles; }
    const QSet<OutputHandle *> &edgeIntersectionHandles() const { return m_edgeIntersectionHandles; }
    const QSet<GraphicsSurfaceItem *> &selectedSurfaceItems() const { return m_selectedSurfaceItems; }
    // Tab neighbours: surfaces in row order, or outputs in the output
    // selection mode, wrapping; null for an empty list.
    GraphicsSurfaceItem *previousItem(GraphicsSurfaceItem *item) const;
    GraphicsSurfaceItem *nextItem(GraphicsSurfaceItem *item) const;
    // Commits the surface being drawn or point-edited, if any. False when a
    // shape is left incomplete: one being drawn is then dropped as by
    // cancelEditedItem, one in point editing stays edited.
    bool validateEditedItem();
    // Drops the shape being drawn: its item leaves the edit mode and the open
    // macro of its creation is closed and undone, so no step is left.
    void cancelEditedItem();
    // Makes every output and surface item display-only or editable for the
    // selection mode.
    void applyOutputInteraction(bool displayOnly);
    void applySurfaceInteraction(bool fixtures, bool displayOnly);

    // --- Drawing (editor/graphicsscene_drawing.cpp) -----------------------------------

    // Binds the texture of the visual's current frame and loads the texture
    // matrix that maps surface UVs onto it.
    void bindVisualTexture(KVVisual *visual, bool clampToEdge);
    // Blend state, texture environment, colour and UV flip of one surface,
    // then its render operation. opaqueTexture: every texel of the bound
    // texture has an alpha of 1 (Texture::opaque), which lets a surface at
    // full opacity be drawn without blending.
    void drawSurface(GLWidget *widget, Surface *surface, bool selected, bool rectangleTexture, bool overlay,
        bool plainWhite, bool opaqueTexture = false);
    // The black quad of the master level over the whole viewport.
    void drawMasterFade();
    // Loads the view's stage projection when the painter paints into a
    // GLWidget of a GraphicsView; nothing otherwise.
    void applyGlStageProjection(QPainter *painter, const QTransform &transform);
    // The UV polygon a flip turns the surface's UV polygon into (X swaps points
    // 0-1 and 2-3, Y swaps 0-3 and 1-2). Polygons with fewer than four points
    // are not flipped.
    static QPolygonF flippedUvs(const QPolygonF &uvs, unsigned int uvFlip);

Q_SIGNALS:
    void stageRectChanged(QRectF rect);
    void surfaceClicked();
    void visualNewImageAvailable();
    void repaintNeeded();

public Q_SLOTS:
    virtual void documentCreated();
    virtual void documentAboutToBeDeleted();
    virtual void modelDestroyed();
    virtual void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    virtual void headerDataChanged();
    virtual void rowsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    virtual void rowsInserted(const QModelIndex &parent, int first, int last);
    virtual void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    virtual void rowsRemoved(const QModelIndex &parent, int first, int last);
    virtual void columnsInserted(const QModelIndex &parent, int first, int last);
    virtual void columnsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    virtual void columnsRemoved(const QModelIndex &parent, int first, int last);
    virtual void layoutAboutToBeChanged();
    virtual void layoutChanged();
    virtual void reset();
    virtual void syncFromDocumentAndUpdate(int idx);
    // Group items take their new members together and work out their
    // outlines once; every row's visibility is read once.
    virtual void surfaceParentsChanged(const QVector<int> &rows, const QVector<int> &oldGroupRows,
        const QVector<int> &newGroupRows);
    virtual void uvsChanged(int idx);
    virtual void positionChanged(int idx);
    virtual void positionUvChanged(int idx);
    virtual void rotationChanged(int idx);
    virtual void rotationUvChanged(int idx);
    virtual void scaleChanged(int idx);
    virtual void scaleUvChanged(int idx);
    virtual void rotation3DChanged(int idx);
    virtual void meshSettingsChanged(int idx);
    virtual void meshElementChanged(int idx, int x, int y);
    virtual void lineUvsChanged(int idx, int lineId);
    virtual void linePositionsChanged(int idx, int lineId);
    virtual void linesGeometryChanged(int idx);
    virtual void lineSettingsChanged(int idx, int lineId);
    virtual void lineAdded(int idx, int lineId);
    virtual void lineRemoved(int idx, int lineId);
    virtual void surfaceVisualChanged(int idx, KVVisual *visual);
    virtual void updateDisplayerVisibility(int row);
    // Model selection to items.
    virtual void changeSelection(const QItemSelection &selected, const QItemSelection &deselected);
    // Item selection to the model of the current selection mode.
    virtual void changeSelection();
    virtual void modeChanged(int row, int oldMode, int newMode);
    virtual void rescaleItems(const QRectF &rect);
    virtual void updateStageRect();
    virtual void changeOutputSize();
    virtual void onMediaAboutToBeRemoved(KVVisual *visual);

public:
    // Shows or hides the row's item by the row's final visibility and the
    // object isolation; then its displayer follows.
    virtual void updateItemVisibility(int row);

public Q_SLOTS:
    void updateTexture();
    void setHighlightSelection(bool highlight);
    void setBlockAffineModification(bool block);
    void setNonInteractiveMode(bool nonInteractive);
    void setSnapping(bool snapping);
    void updateSurfacesVisibility();
    void selectionModeChanged(int oldMode, int newMode);
    void displayNames(bool display);
    void restoreNamesVisibility();
    void mode3DChanged(int row, int oldMode, int newMode);
    void invalidateSnappingHandles();
    void invalidateSnappingHandles(int row);
    void calculateSnappingHandlesIfDirty();
    // While the document runs a change batch, a group whose member changed
    // is rebuilt once at the batch's end instead of at each member's change
    // (its outline spans every member); true when it was kept for then. A
    // group transforming its members itself is never kept.
    bool deferGroupUpdate(GraphicsSurfaceGroupItem *group);

    // Outputs (position scene only).
    void outputModelDestroyed();
    void outputDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void outputHeaderDataChanged();
    void outputRowsAboutToBeInserted(const QModelIndex &parent, int start, int end);
    void outputRowsInserted(const QModelIndex &parent, int start, int end);
    void outputRowsAboutToBeRemoved(const QModelIndex &parent, int start, int end);
    void outputRowsRemoved(const QModelIndex &parent, int start, int end);
    void outputColumnsInserted(const QModelIndex &parent, int start, int end);
    void outputColumnsAboutToBeRemoved(const QModelIndex &parent, int start, int end);
    void outputColumnsRemoved(const QModelIndex &parent, int start, int end);
    void outputLayoutAboutToBeChanged();
    void outputLayoutChanged();
    void outputPositionChanged(int idx);
    void outputRotationChanged(int idx);
    void outputScaleChanged(int idx);
    void outputBackgroundChanged(int idx);
    void outputBackgroundOpacityChanged(int idx);
    void outputMaskChanged(int idx);
    void outputMaskOpacityChanged(int idx);
    void outputChangeSelection(const QItemSelection &selected, const QItemSelection &deselected);

    // 3D calibration links (position scene only).
    void removeSurface3DLink(int idx, int linkIndex);
    void insertSurface3DLink(int idx, int linkIndex);
    void updateSurface3DLink(int idx, int linkIndex);
    void updateSurface3DLinks(int idx);
    void updateTransformMode(int idx);
    void updateSurface3DGeometry(int idx);

protected:
    bool event(QEvent *event) override;
    // The editor's gestures (editor/graphicsscene_input.cpp): drawing routed
    // to the edited item, Return/Enter/Escape, Tab cycling, Shift, the
    // "Move" step of a drag, snapping and the Delete fallback; the rest goes
    // on to QGraphicsScene and the items.
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

    // The item of a row (null outside the list).
    GraphicsSurfaceItem *itemAt(int row) const;
    GraphicsOutputItem *outputItemAt(int row) const;
    // Saves the item's flags, stops geometry notifications, runs the setter,
    // commits, restores the flags and resyncs from the model.
    void geometryUpdate(GraphicsSurfaceItem *item, const std::function<void(GraphicsSurfaceItem *)> &setter);
    // Puts items back at the rows their persistent indexes moved to, renumbers
    // them and restacks them (row 0 on top; a raised selected item stays raised).
    template <typename Item>
    void reorderAfterLayoutChange(QList<Item *> &items)
    {
        const QList<Item *> before = items;
        for (int k = 0; k < m_persistentRows.size() && k < before.size(); ++k) {
            const int row = m_persistentRows.at(k).row();
            if (row >= 0 && row < items.size())
                items[row] = before.at(k);
        }
        m_persistentRows.clear();
        const int n = items.size();
        for (int j = 0; j < n; ++j) {
            Item *item = items.at(j);
            if (!item)
                continue;
            item->setSurfaceIndex(j);
            if (item->zValue() != 2147483647.0)
                item->setZValue(n - j);
        }
        update();
    }
    // Sets a surface's stage-side or UV-side transform on its item, in the scene of that side.
    void syncItemTransform(int idx, bool uvSide, const std::function<void(const Surface *, GraphicsSurfaceItem *)> &apply);
    // Swaps an output item's picture without letting the swap move the item.
    void updateOutputPicture(int idx, const std::function<void(Output *, GraphicsOutputItem *)> &apply);
    void syncRowItem(int row);
    void restack();
    // Cancels the edited item and undoes its creation macro.
    void abandonDrawnItem();
    // Snapping internals (editor/graphicsscene_snapping.cpp).
    double nearestSnapTarget(const QSet<QGraphicsItem *> &targets, const QPointF &displacement, QPointF *offset) const;
    void rebuildEdgeIntersections();
    void updateSelectionGroup(bool *rebuildAgain);
    // The drag-time test of a move; true when the move is swallowed (the
    // dragged handles stay on their target).
    bool snapDrag(QGraphicsSceneMouseEvent *event);
    void clearEdgeIntersectionHandles();
    // Keys (editor/graphicsscene_input.cpp).
    bool cycleEditedHandles(QKeyEvent *event);
    bool cycleSelection(QKeyEvent *event);
    bool offerKeyToSelection(QKeyEvent *event, bool press);
    bool heldTransformHandle() const;
    void endMoveMacro();
    void restackOutputs();
    // The groups kept for the end of the change batch, rebuilt now.
    void updateDeferredGroups();
    void forgetDeferredGroup(GraphicsSurfaceItem *item);
    void disconnectDocument();
    void connectDocument();
    // The visual a surface shows, loading its source.
    KVVisual *visualOf(const Surface *surface) const;
    static void changeRefCount(KVVisual *visual, int delta);

    QRectF m_stageRectangle;
    QRectF m_stageSizeRect;
    float m_fadeLevel = 1.0f;
    bool m_highlightBackground = false;
    QColor m_highlightColor = Qt::black;
    bool m_blockAffineModification = false;
    Document *m_document = nullptr;
    QList<GraphicsSurfaceItem *> m_surfaceItems;
    QList<GraphicsOutputItem *> m_outputItems;
    QGraphicsRectItem *m_stageRectItem = nullptr;
    QGraphicsRectItem *m_stageSizeItem = nullptr;
    GraphicsSurfaceItem *m_editedItem = nullptr;
    QHash<const Surface *, KVVisualDisplayer *> m_displayers;
    // The displayers in a list that the render tick walks; made again from
    // m_displayers by the first tick after the map changed.
    std::vector<KVVisualDisplayer *> m_displayerList;
    bool m_displayerListDirty = true;
    // The vertices of the run of plain quads being gathered by the
    // background pass, kept so that a frame reuses the last one's memory.
    std::vector<float> m_plainQuadVertices;
    bool m_highlightSelection = false;
    QList<QPersistentModelIndex> m_persistentRows;
    bool m_isUvScene = false;
    bool m_nonInteractive = false;
    double m_sqrtSnappingDistance = 100.0;
    int m_snappingState = 1;
    bool m_snapped = false;
    QPointF m_snapOffset;
    QPointF m_snapAnchor;
    QSet<QGraphicsItem *> m_selectedHandles;
    QSet<QGraphicsItem *> m_movingHandles;
    QSet<QGraphicsItem *> m_targetHandles;
    // Owned; never added to the scene, they only carry a position.
    QSet<OutputHandle *> m_edgeIntersectionHandles;
    QSet<GraphicsSurfaceItem *> m_selectedSurfaceItems;
    QPointF m_dragOffset;
    bool m_moveMacroOpen = false;
    bool m_snappingHandlesDirty = true;
    GraphicsSurfaceGroupItem *m_selectionGroupItem = nullptr;
    bool m_shiftPressed = false;
    double m_edgeConstraintTolerance = 100.0;
    bool m_suppressGroupUpdate = false;
    bool m_usePushAttrib = false;
    float m_maxAnisotropy = 0.0f;
    bool m_insertingRows = false;
    // The groups to rebuild at the end of the change batch, in the order
    // they were kept, and the same as a set.
    QVector<GraphicsSurfaceGroupItem *> m_deferredGroups;
    QSet<GraphicsSurfaceGroupItem *> m_deferredGroupSet;
    QMap<QGraphicsSimpleTextItem *, bool> m_savedNameVisibility;
    // The connections made to the document and its models, undone by the next
    // setDocument.
    QList<QMetaObject::Connection> m_documentConnections;
};
