#pragma once

#include "editor/items/graphicsquaditem.h"

#include <QtCore/QVector>
#include <QtGui/QPainterPath>

class Fixture;
class GraphicsFixtureItem;

// A corner of a fixture's area. With keepsRectangle set the two neighbouring
// corners follow its moves so that the four stay an axis-aligned rectangle in
// item coordinates; the arrow keys move it by one view pixel (with Alt along
// the area's own edges).
class FixtureHandle : public QuadHandle<GraphicsFixtureItem>
{
public:
    FixtureHandle(const QRectF &rect, GraphicsFixtureItem *owner, QGraphicsItem *parent, bool keepsRectangle);

    bool keepsRectangle() const { return rectangleMode(); }
};

// The editing item of an LED fixture: the four-cornered area of the input
// picture the fixture samples, with the definition's pixel grid drawn on it.
// It works on the UV side only; on the stage side it has no outline and no
// corner handles, draws nothing and commits nothing of its own. Every change
// the operator makes goes to the document as the fixture's new UV polygon
// (Document::setUvs); the scene then rebuilds the item from the fixture.
class GraphicsFixtureItem : public GraphicsSurfaceItemWithPolygon
{
public:
    enum { Type = ItemTypes::Fixture };

    GraphicsFixtureItem(QGraphicsItem *parent, bool uvSide);
    ~GraphicsFixtureItem() override;

    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override { return m_path; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    void updateFromModel() override;
    void updateHandlesVisibility() override;
    // A corner is never snapped onto another corner of the same fixture.
    bool acceptsHandlePosition(QGraphicsItem *handle, const QPointF &scenePoint) const override;
    QSet<QGraphicsItem *> snappingHandles(bool movingWithItem) const override;
    void clearHandleSelection() override;
    bool allHandlesSelected() const override;
    bool anyHandleSelected() const override;
    QGraphicsItem *nextHandle(QGraphicsItem *handle) const override;
    QGraphicsItem *previousHandle(QGraphicsItem *handle) const override;
    void commitGeometry() override;
    void updateFromHandles() override;
    // Arrow keys move the whole item (Alt: ten steps); Home, on the UV side,
    // gives the fixture the whole media picture, upright and unscaled.
    void handleKeyPressEvent(QKeyEvent *event) override;
    QRectF outlineRect() const override { return m_sceneBounds; }
    void setPolygon(const QPolygonF &polygon) override;
    QPolygonF normalizedPolygon() const override;

    // Places the item on the fixture's centre and the corners and corner
    // handles on the normalised UV polygon; nothing on the stage side.
    virtual void setNormalizedPolygon(const QPolygonF &polygon);
    virtual void updatePath();

    Fixture *fixture() const;
    int cornerHandleCount() const { return m_handles.size(); }
    FixtureHandle *cornerHandle(int corner) const { return m_handles.value(corner); }
    // The inner lines of the pixel grid, item coordinates: the columns run
    // from corner 0 towards corner 1, the rows towards corner 3. Empty
    // without a definition or an outline.
    QVector<QLineF> gridLines() const;
    // Whether paint draws the grid now.
    bool showsGrid() const;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    // The polygon committed: the corner handles' positions.
    void rebuildFromCorners();

    QPainterPath m_path;
    QRectF m_sceneBounds;
    QVector<FixtureHandle *> m_handles;
    // Off while Home turns and scales the item back.
    bool m_committing = true;
};
