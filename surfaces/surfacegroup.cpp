/*
 * Answers for a tree node mostly by asking its children, descending into nested groups through
 * virtual calls or dynamic_cast. The tree must therefore hold no cycle, or the recursion would not
 * end. Child pointers are borrowed: the destructor deletes none, and a surface has to be taken out
 * of its group before it is destroyed, because later queries would still call it.
 */
#include "surfaces/surfacegroup.h"

#include <algorithm>

SurfaceGroup::SurfaceGroup(bool isFixtureGroup)
    : m_isFixtureGroup(isFixtureGroup)
{
}

SurfaceGroup::SurfaceGroup(const SurfaceGroup &other)
    : Surface(other)
    , m_expanded(other.m_expanded)
    , m_isFixtureGroup(other.m_isFixtureGroup)
{
}

SurfaceGroup::~SurfaceGroup() = default;

int SurfaceGroup::visualId() const
{
    if (m_children.isEmpty())
        return -1;
    // Children showing 4, 4 give 4, and 4, 4, 7 give -1. An empty or mixed nested group answers -1
    // itself, which makes this group answer -1 as well.
    const int first = m_children.first()->visualId();
    for (int i = 1; i < m_children.size(); ++i) {
        if (m_children.at(i)->visualId() != first)
            return -1;
    }
    return first;
}

Surface *SurfaceGroup::clone() const
{
    return new SurfaceGroup(*this);
}

void SurfaceGroup::translate(const QPointF &)
{
}

QRectF SurfaceGroup::boundingRect()
{
    if (m_children.isEmpty())
        return QRectF(-10000, -10000, 0, 0);
    QRectF rect = m_children.first()->boundingRect();
    // An empty nested group does not stretch the union to -10000: its rectangle has zero width and
    // height, and QRectF leaves such a null rectangle out.
    for (int i = 1; i < m_children.size(); ++i)
        rect = rect | m_children.at(i)->boundingRect();
    return rect;
}

QPointF SurfaceGroup::center(bool)
{
    return QPointF(0, 0);
}

QPointF SurfaceGroup::rightEdgePoint(bool)
{
    return QPointF(0, 0);
}

QPointF SurfaceGroup::bottomEdgePoint(bool)
{
    return QPointF(0, 0);
}

void SurfaceGroup::render(GLWidget *, bool, bool, bool, bool, double)
{
}

QString SurfaceGroup::typeName() const
{
    return QStringLiteral("group");
}

QVariantMap SurfaceGroup::toVariantMap() const
{
    // Membership is recorded by the project file, not by the group.
    QVariantMap map = Surface::toVariantMap();
    map.insert(QStringLiteral("type"), typeName());
    map.insert(QStringLiteral("expanded"), m_expanded);
    map.insert(QStringLiteral("isFixtureGroup"), m_isFixtureGroup);
    return map;
}

bool SurfaceGroup::fromVariantMap(const QVariantMap &map)
{
    // A group needs none of the base keys to be usable.
    Surface::fromVariantMap(map);
    // A map without this key gives a folded group, whereas a newly constructed one starts
    // expanded.
    m_expanded = map.value(QStringLiteral("expanded"), false).toBool();
    m_isFixtureGroup = map.value(QStringLiteral("isFixtureGroup"), false).toBool();
    return true;
}

void SurfaceGroup::addChild(Surface *surface)
{
    m_children.append(surface);
}

void SurfaceGroup::removeChild(Surface *surface)
{
    const int index = m_children.indexOf(surface);
    if (index >= 0)
        m_children.remove(index);
}

void SurfaceGroup::removeChildren(const QSet<const Surface *> &surfaces)
{
    if (surfaces.isEmpty())
        return;
    // Children are compared by address only and not called. remove_if moves the kept ones forward,
    // then erase cuts off the tail.
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                         [&surfaces](const Surface *child) { return surfaces.contains(child); }),
        m_children.end());
}

bool SurfaceGroup::containsRecursive(const Surface *surface) const
{
    for (Surface *child : m_children) {
        if (child == surface)
            return true;
    }
    // Runs only after no direct child matched, so nested groups are searched last. The group
    // itself does not count as contained.
    for (Surface *child : m_children) {
        const SurfaceGroup *group = dynamic_cast<const SurfaceGroup *>(child);
        if (group && group->containsRecursive(surface))
            return true;
    }
    return false;
}

int SurfaceGroup::descendantCount() const
{
    // A nested group counts as one child plus its contents: two plain surfaces and a group holding
    // one more give 3 + 1 = 4.
    int count = m_children.size();
    for (Surface *child : m_children) {
        if (const SurfaceGroup *group = dynamic_cast<const SurfaceGroup *>(child))
            count += group->descendantCount();
    }
    return count;
}
