#pragma once

#include "surfaces/surface.h"

#include <QtCore/QPointF>
#include <QtCore/QSharedPointer>
#include <QtCore/QVector>
#include <QtGui/QPolygonF>

#include <memory>
#include <vector>

namespace K4 {

// How a polygon's two sides follow one another: the output positions and the
// input (UV) points. The base maps nothing, so both sides of a free polygon
// are edited independently; a quad's mask installs a protocol that ties them
// to the quad's mapping. Shared between copies of a polygon.
class PolygonProtocol
{
public:
    PolygonProtocol() = default;
    PolygonProtocol(const PolygonProtocol &) = default;
    PolygonProtocol &operator=(const PolygonProtocol &) = default;
    virtual ~PolygonProtocol();

    // Maps the UV points `in` onto the position space. `out` arrives holding
    // as many points as `in` and is overwritten point by point. False when
    // nothing was mapped (`out` untouched).
    virtual bool mapToOutput(const QPolygonF &in, QPolygonF *out);
    // The reverse direction: positions to UV points.
    virtual bool mapToInput(const QPolygonF &in, QPolygonF *out);
    // The points to insert between `from` and `to` when an outline is built,
    // without the two end points, so that an edge can bend with a mapping.
    virtual QPolygonF boundaryPolygon(const QPointF &from, const QPointF &to);
};

// A free polygon surface: any number of output positions, each with its input
// point in the visual's texture space, drawn as a textured polygon cut into
// triangles by a tessellator (odd winding rule). Inverted, it draws the square
// from -10 to 10 with its outline cut out. Base of Mask, Triangle and Line.
// Main thread only.
class Polygon : public Surface
{
public:
    Polygon();
    Polygon(const Polygon &other);
    ~Polygon() override;

    Surface *clone() const override;
    void translate(const QPointF &offset) override;
    QRectF boundingRect() override;
    QPointF center(bool uv) override;
    QPointF rightEdgePoint(bool uv) override;
    QPointF bottomEdgePoint(bool uv) override;
    void render(GLWidget *widget, bool selected, bool rectangleTexture, bool highlighted, bool overlay,
        double brightness) override;
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
    bool fromVariantMap(const QVariantMap &map) override;

    // Store one side as given (a repeated point is nudged 0.0001 down in the
    // stored copy); a polygon equal within 1e-12 per coordinate changes nothing.
    // setPolygonUvs also frames the new points with the surface's input quad.
    virtual void setPositions(const QPolygonF &positions);
    virtual void setPolygonUvs(const QPolygonF &uvs);

    // Replaces the mapping between the two sides; the outlines and the
    // tessellation are rebuilt on next use.
    void setProtocol(const QSharedPointer<PolygonProtocol> &protocol);

    QPolygonF positions() const { return m_positions; }
    const QPolygonF &polygonUvs() const { return m_polygonUvs; }

    // Set one side and let the protocol derive the other when it can.
    void setPositionsLinked(const QPolygonF &positions);
    void setUvsLinked(const QPolygonF &uvs);
    // Empties the positions (and the UV points when the protocol maps them).
    void clearPositions();
    bool isEmpty() const { return m_positions.isEmpty(); }

    bool isInverted() const { return m_inverted; }
    void setInverted(bool inverted);

    // The two sides with the protocol's boundary points inserted between
    // consecutive points; point i of one corresponds to point i of the other.
    QPolygonF outputOutline();
    QPolygonF inputOutline();

    // Mean of the points last given to each setter, and the largest distance
    // from that mean to one of them (the points as passed in, before nudging).
    QPointF positionsCenter() const { return m_positionsCenter; }
    QPointF uvsCenter() const { return m_uvsCenter; }
    double positionsRadius() const { return m_positionsRadius; }
    double uvsRadius() const { return m_uvsRadius; }

    // Derived data, rebuilt lazily after a change.
    bool geometryDirty() const { return m_geometryDirty; }
    bool tessellationDirty() const { return m_tessellationDirty; }
    // Rebuilds the outlines while they are dirty; also cuts or pads the
    // positions to the number of UV points and lets the protocol map them.
    void updateGeometry();
    // Cuts the outline into primitives (GL_TRIANGLES, GL_TRIANGLE_STRIP or
    // GL_TRIANGLE_FAN) with vertex runs of x, y, u, v. Runs on the CPU; needs
    // no GL context. Errors are logged and whatever was delivered is kept.
    void tessellate();
    const QVector<int> &primitiveTypes() const { return m_primitiveTypes; }
    const QVector<QVector<double>> &primitiveVertices() const { return m_primitiveVertices; }

protected:
    QSharedPointer<PolygonProtocol> m_protocol;
    QPolygonF m_positions;
    QPolygonF m_polygonUvs;
    bool m_inverted = false;
    QPointF m_positionsCenter;
    QPointF m_uvsCenter;
    double m_positionsRadius = 0.0;
    double m_uvsRadius = 0.0;

private:
    struct Tessellation;
    friend struct Tessellation;

    QPointF edgePoint(bool uv, bool right);
    void invalidate();

    bool m_geometryDirty = true;
    QPolygonF m_outputOutline;
    QPolygonF m_inputOutline;
    bool m_tessellationDirty = true;
    QVector<int> m_primitiveTypes;
    QVector<QVector<double>> m_primitiveVertices;
    // Vertices made by the tessellator where edges cross; they live for one
    // tessellation only.
    std::vector<std::unique_ptr<double[]>> m_combinedVertices;
    QVector<double> m_currentPrimitive;
};

} // namespace K4
