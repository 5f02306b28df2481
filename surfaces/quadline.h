#pragma once

#include "surfaces/quad.h"

// A quad the editor treats as a line: its own scene item and saved type,
// otherwise exactly a quad.
class QuadLine : public Quad
{
public:
    QuadLine();
    QuadLine(const QuadLine &other) = default;
    ~QuadLine() override;

    Surface *clone() const override;
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
    bool fromVariantMap(const QVariantMap &map) override;
};
