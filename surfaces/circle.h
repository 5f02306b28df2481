#pragma once

#include "surfaces/quad.h"

#include <QtCore/QVector>

// A quad drawn as a disc: the circle through the corners of the mesh square
// (radius sqrt 2, so the disc circumscribes the quad's outline), textured with
// the ellipse inscribed in the input polygon. A circle never warps.
class Circle : public Quad
{
public:
    explicit Circle(const QString &name = QString());
    Circle(const Circle &other) = default;
    ~Circle() override;

    void setUvs(const QPolygonF &uvs) override;
    Surface *clone() const override;
    // The disc's outline at 0 and 90 degrees (input side: the quad's midpoints).
    QPointF rightEdgePoint(bool uv) override;
    QPointF bottomEdgePoint(bool uv) override;
    void render(GLWidget *widget, bool selected, bool rectangleTexture, bool highlighted, bool overlay,
        double brightness) override;
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
    bool fromVariantMap(const QVariantMap &map) override;

    // The disc's outline at 180 degrees, for the circle's scene item.
    QPointF leftEdgePoint();

    // 180 points as x, y pairs: mesh space, and input space.
    const QVector<float> &circleVertices() const { return m_circleVertices; }
    const QVector<float> &circleTexCoords() const { return m_circleTexCoords; }

private:
    void fillTexCoords();

    QVector<float> m_circleVertices;
    QVector<float> m_circleTexCoords;
};
