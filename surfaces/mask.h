#pragma once

#include "surfaces/polygon.h"

// A free polygon that hides part of the output: the scene recognises this
// exact class and draws it untextured in a flat colour. A quad embeds one as
// its mask. A new mask is empty.
class Mask : public K4::Polygon
{
public:
    Mask();
    Mask(const Mask &other);
    ~Mask() override;

    Surface *clone() const override;
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
};
