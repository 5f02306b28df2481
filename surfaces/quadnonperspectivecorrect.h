#pragma once

#include "surfaces/quad.h"

// A quad drawn through a one-cell warping grid, subdivided, instead of the
// plain four-corner drawing. Saved as "quadnpc", a type the factory does not
// build.
class QuadNonPerspectiveCorrect : public Quad
{
public:
    QuadNonPerspectiveCorrect();
    // Keeps the source's warping state; the constructor's set-up is not repeated.
    QuadNonPerspectiveCorrect(const QuadNonPerspectiveCorrect &other) = default;
    ~QuadNonPerspectiveCorrect() override;

    Surface *clone() const override;
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
    bool fromVariantMap(const QVariantMap &map) override;
};
