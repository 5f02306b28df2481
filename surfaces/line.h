#pragma once

#include "surfaces/polygon.h"

#include <QtCore/QMap>

class LineContainer;
class QGLBuffer;
class QGLShaderProgram;

// One straight stroke of a line container: two positions in the container's
// line space (the square from -1 to 1) and the two UV points of the matching
// segment of the input, with a width and a cap style. The container owns it,
// lays it out on its path and draws it; the line's own render draws nothing.
class Line : public K4::Polygon
{
public:
    explicit Line(LineContainer *container);
    Line(const Line &other);
    ~Line() override;

    Surface *clone() const override;
    void render(GLWidget *widget, bool selected, bool rectangleTexture, bool highlighted, bool overlay,
        double brightness) override;
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
    bool fromVariantMap(const QVariantMap &map) override;
    void setPositions(const QPolygonF &positions) override;
    void setPolygonUvs(const QPolygonF &uvs) override;

    LineContainer *container() const { return m_container; }
    void setContainer(LineContainer *container) { m_container = container; }

    // Stroke width in units of 1/500 of the line space (25 is 0.05).
    float width() const { return m_width; }
    void setWidth(float width);
    // A Qt::PenCapStyle: 32 (round) or 0 (flat).
    int capStyle() const { return m_capStyle; }
    void setCapStyle(int capStyle);

    // The share of the container's path this line covers, as fractions of the
    // total length; written by the container before it draws.
    float pathStart() const { return m_pathStart; }
    void setPathStart(float fraction) { m_pathStart = fraction; }
    float pathEnd() const { return m_pathEnd; }
    void setPathEnd(float fraction) { m_pathEnd = fraction; }

    // Distance between the two positions; 0 unless there are exactly two.
    double length() const;

    // The stroked outlines of the segment on the output side (line space) and
    // on the input side (UV space); empty until the line has two points on
    // both sides.
    QPolygonF outputOutline();
    QPolygonF inputOutline();
    bool outlinesDirty() const { return m_outlinesDirty; }
    void setOutlinesDirty() { m_outlinesDirty = true; }

    // The unit strip every line draws with: four vertices (0, -0.5, 0),
    // (0, 0.5, 0), (1, 0.5, 0), (1, -0.5, 0), their texture coordinates and
    // the six indices of two triangles. Created once in the current context
    // (all views share one context group) and kept for the process; false
    // (and null buffers) while they cannot be made, tried again at each call.
    static bool createSharedBuffers();
    static QGLBuffer *sharedVertexBuffer();
    static QGLBuffer *sharedTexCoordBuffer();
    static QGLBuffer *sharedIndexBuffer();
    // Uniform index to location in the line shader program; filled by the
    // container when it builds the program (4 "lineWidth", 5 "lineLength",
    // 7 "rounded", 8 "startStroke", 9 "endStroke").
    static QMap<int, int> &lineUniformLocations();

    // Draws the part of the line between the fractions `from` and `to` of its
    // length through the container's line program (may be null), with the
    // unit strip bound by the caller.
    void drawSegment(QGLShaderProgram *program, double from, double to, double startStroke, double endStroke);

private:
    void updateOutlines();

    LineContainer *m_container = nullptr; // not owned: the container owns the line
    float m_pathStart = 0.0f;
    float m_pathEnd = 1.0f;
    float m_width = 25.0f;
    int m_capStyle = 0;
    bool m_outlinesDirty = true;
    QPolygonF m_outputOutline;
    QPolygonF m_inputOutline;
};
