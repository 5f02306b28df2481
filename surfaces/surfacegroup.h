#pragma once

#include "surfaces/surface.h"

#include <QtCore/QSet>
#include <QtCore/QVector>

// A node of the document's surface tree: gathers surfaces (groups included)
// under one foldable row. It has no geometry and draws nothing; its children
// belong to the document, which keeps them in step with its parent map.
class SurfaceGroup : public Surface
{
public:
    explicit SurfaceGroup(bool isFixtureGroup);
    // Copies the flags and the Surface part; the copy has no children.
    SurfaceGroup(const SurfaceGroup &other);
    ~SurfaceGroup() override;

    // The visual every child shows (nested groups answer the same way);
    // -1 when they differ or there are no children.
    int visualId() const override;
    Surface *clone() const override;
    void translate(const QPointF &offset) override;
    // The union of the children's rectangles; (-10000, -10000, 0, 0) without.
    QRectF boundingRect() override;
    QPointF center(bool uv) override;
    QPointF rightEdgePoint(bool uv) override;
    QPointF bottomEdgePoint(bool uv) override;
    void render(GLWidget *widget, bool selected, bool rectangleTexture, bool highlighted, bool overlay,
        double brightness) override;
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
    bool fromVariantMap(const QVariantMap &map) override;

    // Appends without a test for duplicates.
    void addChild(Surface *surface);
    // Removes the first occurrence; a surface that is no child changes nothing.
    void removeChild(Surface *surface);
    // Removes every child in the set in one pass over the children, which
    // keep their order.
    void removeChildren(const QSet<const Surface *> &surfaces);
    // True when the surface is a child of this group or, at any depth, of one
    // of its child groups.
    bool containsRecursive(const Surface *surface) const;
    // Children plus the descendants of every child group.
    int descendantCount() const;
    const QVector<Surface *> &children() const { return m_children; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded) { m_expanded = expanded; }
    bool isFixtureGroup() const { return m_isFixtureGroup; }

private:
    QVector<Surface *> m_children; // not owned
    bool m_expanded = true;
    bool m_isFixtureGroup = false;
};
