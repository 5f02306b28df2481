#pragma once

#include "surfaces/polygon.h"

// A free polygon of three points, drawn straight as one triangle without
// tessellation, in every edit mode and never inverted. A new triangle lies
// around the output's origin with its apex at (0, 0.3) and shows the triangle
// (0, 0), (0.5, 1), (1, 0) of the input.
class Triangle : public K4::Polygon
{
public:
    Triangle();
    Triangle(const Triangle &other);
    ~Triangle() override;

    Surface *clone() const override;
    void render(GLWidget *widget, bool selected, bool rectangleTexture, bool highlighted, bool overlay,
        double brightness) override;
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
};
