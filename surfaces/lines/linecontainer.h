#pragma once

#include "core/qdoublematrix4x4.h"
#include "surfaces/lines/linecontainersettings.h"
#include "surfaces/surface.h"

#include <QtCore/QVector>
#include <QtGui/QPolygonF>

#include <memory>

class Line;
class LineAnimation;
struct LineSegment;

// A set of straight lines warped onto the stage by one perspective map. The
// lines live in line space, the square from (-1, -1) to (1, 1); the four
// anchors are the stage images of its corners (-1, -1), (1, -1), (1, 1),
// (-1, 1), in that order. On the input side the container's input quad frames
// the lines' texture coordinates. Three animation slots decide which parts of
// the lines are lit at each frame. Owns its lines and its animation objects.
// Main thread only.
class LineContainer : public Surface
{
public:
    static const int SlotCount = 3;

    explicit LineContainer(const QString &name);
    // Clones every line; the animation objects are made afresh from the
    // settings, so per-line flicker state is not copied. The line selection
    // starts empty.
    LineContainer(const LineContainer &other);
    ~LineContainer() override;

    // The lines' input points follow the container's input quad.
    void setUvs(const QPolygonF &uvs) override;
    Surface *clone() const override;
    void translate(const QPointF &offset) override;
    QRectF boundingRect() override;
    // Where the diagonals of the quad cross; the mean of its points when they
    // are parallel (or the polygon is not a quad).
    QPointF center(bool uv) override;
    // Midpoint of points 1 and 2.
    QPointF rightEdgePoint(bool uv) override;
    // Midpoint of points 0 and 1.
    QPointF bottomEdgePoint(bool uv) override;
    void render(GLWidget *widget, bool selected, bool rectangleTexture, bool highlighted, bool overlay,
        double brightness) override;
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
    // Refuses (false) a map whose "positions" do not decode to exactly four
    // anchors; nothing after them is read then.
    bool fromVariantMap(const QVariantMap &map) override;
    // Line space to the input side; the identity when the anchors do not map.
    QTransform transform() const override;
    QTransform inverseTransform() const override;

    // Anchors, in stage coordinates.
    QPolygonF positions() const { return m_positions; }
    void setPositions(const QPolygonF &positions);
    // New anchors whose save writes `saved` rather than the map's images of
    // the corners: the numbers a load read, or the ones an undo step
    // recorded. The map is built from `positions`.
    void setPositions(const QPolygonF &positions, const QPolygonF &saved);
    // The anchors a save writes.
    QPolygonF savedAnchors() const;

    // Recomputes the perspective map after the anchors changed (and first the
    // concatenated line geometry after a line changed). Derived data only,
    // hence const.
    void updateGeometryIfDirty() const;
    // The anchors give a perspective map that can be inverted and keeps every
    // corner in front; drawing skips the container otherwise.
    bool hasValidTransform() const;
    const QDoubleMatrix4x4 &perspectiveTransform() const;
    const QDoubleMatrix4x4 &inversePerspectiveTransform() const;
    // (-1, -1, 2, 2), after bringing the line geometry up to date.
    QRectF lineSpaceRect() const;

    // Per-line operations take an index of a line of this container.
    int lineCount() const { return m_lines.size(); }
    const QVector<Line *> &lines() const { return m_lines; }
    Line *lineAt(int index) const;
    // Takes ownership.
    void insertLine(int index, Line *line);
    // Hands the line back to the caller (not deleted) and renumbers the
    // selection.
    Line *removeLine(int index);
    QPolygonF linePositions(int index) const;
    void setLinePositions(int index, const QPolygonF &positions);
    QPolygonF lineUvs(int index) const;
    void setLineUvs(int index, const QPolygonF &uvs);
    QPolygonF lineOutputOutline(int index) const;
    QPolygonF lineInputOutline(int index) const;
    // The positions of every two-point line, concatenated in line order, and
    // their input points.
    const QPolygonF &allLinePositions() const;
    const QPolygonF &allLineUvs() const;

    const QVector<int> &selectedLines() const { return m_selectedLines; }
    void setSelectedLines(const QVector<int> &lines) { m_selectedLines = lines; }

    bool allLinesSameWidth() const;
    // Round caps against any other style.
    bool allLinesSameStyle() const;
    // Every line has the first line's width (style); true without lines.
    bool hasUniformLineWidth() const { return allLinesSameWidth(); }
    bool hasUniformLineStyle() const { return allLinesSameStyle(); }

    // Settings and animation clocks.
    const LineContainerSettings &settings() const { return m_settings; }
    void setSettings(const LineContainerSettings &settings);
    // Keeps each slot's animation object while its type is unchanged, so its
    // state survives; otherwise replaces it (null for type 0).
    void updateAnimations();
    LineAnimation *animation(int slot) const;
    bool isAnimationRunning() const;
    double animationTime(int slot) const;
    void resetAnimationTime(int slot);
    // Puts the running position of one animation slot back to its start; a
    // slot outside 0..SlotCount-1 is ignored (controls name slots by number).
    void restartAnimation(int slot);
    // Steps each slot's clock by the time since the last step, at
    // 4 x speed^3 x repeat count per second, and folds in offset changes.
    // Called once per draw of the container.
    void stepAnimationClocks();

    // Gives each line its share of the path, in proportion to its length in
    // line space, in list order.
    void updatePathFractions();
    // The stretches of the path that every slot lights, in ascending order of
    // start, with the product of the slots' strokes at both ends.
    void computeSegments(QVector<LineSegment> &out);

private:
    void updateLineGeometry() const;
    void updatePerspective() const;
    void slotSegments(int slot, QVector<LineSegment> &segments);
    QPointF centerOf(const QPolygonF &polygon) const;

    // Anchors; the line geometry update may snap them onto the saved
    // anchors, which changes nothing the map says.
    mutable QPolygonF m_positions;
    // The anchors as the save writes them. Worked out when the map is built
    // from new anchors (the map's images of the corners, or the anchors
    // themselves while the map is not valid); a load keeps the numbers it
    // read, so that saving what was read writes the same bytes.
    mutable QPolygonF m_savedAnchors;
    mutable bool m_geometryDirty = true;
    mutable QDoubleMatrix4x4 m_perspectiveMatrix;
    mutable bool m_transformValid = false;
    mutable QDoubleMatrix4x4 m_inversePerspectiveMatrix;

    QVector<Line *> m_lines; // owned
    // Starts set so that the first geometry update gathers the lines a load
    // brought in.
    mutable bool m_linesDirty = true;
    mutable QPolygonF m_allLinePositions;
    mutable QPolygonF m_allLineUvs;

    LineContainerSettings m_settings;
    std::unique_ptr<LineAnimation> m_animations[SlotCount];
    double m_animTime[SlotCount] = {0.0, 0.0, 0.0};
    // The slot offsets already folded into m_animTime.
    double m_lastOffsets[SlotCount] = {0.0, 0.0, 0.0};
    // Seconds on the program clock at the last clock step.
    double m_lastFrameTime = 0.0;
    QVector<int> m_selectedLines;
};
