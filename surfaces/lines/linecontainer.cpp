/*
 * Keeps a cached perspective map between line space and the stage, and turns three animation
 * clocks into the lit stretches of a path made of all lines laid end to end. Setters only raise
 * dirty flags; the queries rebuild what they need through updateGeometryIfDirty and
 * updateLineGeometry, which call each other and rely on those flags to stop. For the lighting,
 * stepAnimationClocks advances the clocks, and computeSegments then gives the lines their path
 * shares, asks each slot for its stretches and intersects the three lists. Saving and loading
 * carry the anchors, lines, settings and clocks, with the anchors kept as numbers that survive a
 * round trip.
 */
#include "surfaces/lines/linecontainer.h"

#include "core/clock.h"
#include "core/storedrange.h"
#include "surfaces/line.h"
#include "surfaces/lines/lineanimations.h"

#include <QtCore/QLineF>
#include <QtGui/QVector3D>

#include <algorithm>
#include <cmath>

namespace {

// The four corners of line space in anchor order.
QPolygonF lineSpaceSquare()
{
    return QPolygonF({QPointF(-1.0, -1.0), QPointF(1.0, -1.0), QPointF(1.0, 1.0), QPointF(-1.0, 1.0)});
}

// The program clock in seconds; only differences between two readings count.
double nowSeconds()
{
    return Clock::current().microseconds() / 1000000.0;
}

// More repeats than a stage has pixels cannot be seen, and a damaged count
// must not make every draw build billions of stretches.
const int kMaxRepeats = 4096;
// The repeat control's upper end, the settings' editing range.
const int kMostEditedRepeats = 20;

// Point i, or (0, 0) when the polygon is shorter: the input quad comes from a
// map and may hold any number of points.
QPointF pointAt(const QPolygonF &polygon, int i)
{
    return polygon.value(i);
}

bool segmentStartLess(const LineSegment &a, const LineSegment &b)
{
    return a.start < b.start;
}

// The stroke of a segment at a position inside it, in single precision.
float strokeAt(const LineSegment &segment, double x)
{
    // Needs end > start, or this divides by zero; the walk in computeSegments passes over empty
    // stretches before it gets here. For a stretch 0.2 to 0.6 with strokes 1 and 0, x = 0.3 gives
    // u = 0.25 and a stroke of 0.75.
    const float u = float((x - segment.start) / (segment.end - segment.start));
    return float(segment.startStroke) * (1.0f - u) + float(segment.endStroke) * u;
}

} // namespace

LineContainer::LineContainer(const QString &name)
    : m_positions({QPointF(-0.1, -0.1), QPointF(0.1, -0.1), QPointF(0.1, 0.1), QPointF(-0.1, 0.1)})
{
    setName(name);
    for (int slot = 0; slot < SlotCount; ++slot) {
        // Clock and folded-in offset start out equal, so the first clock step does not add the
        // offset a second time.
        m_animTime[slot] = m_settings.offset.at(slot);
        m_lastOffsets[slot] = m_settings.offset.at(slot);
    }
    m_lastFrameTime = nowSeconds();
    m_geometryDirty = true;
    updateAnimations();
}

// The map, its validity, the saved anchors and the dirty flag are copied as one set, so a clone of
// an up-to-date container needs no rebuild and saves the same anchor numbers. The concatenated
// line geometry is not copied; m_linesDirty starts set, and the clone gathers it from its own
// lines.
LineContainer::LineContainer(const LineContainer &other)
    : Surface(other)
    , m_positions(other.m_positions)
    , m_savedAnchors(other.m_savedAnchors)
    , m_geometryDirty(other.m_geometryDirty)
    , m_perspectiveMatrix(other.m_perspectiveMatrix)
    , m_transformValid(other.m_transformValid)
    , m_inversePerspectiveMatrix(other.m_inversePerspectiveMatrix)
    , m_settings(other.m_settings)
    , m_lastFrameTime(other.m_lastFrameTime)
{
    m_lines.reserve(other.m_lines.size());
    for (const Line *line : other.m_lines) {
        Line *copy = static_cast<Line *>(line->clone());
        // The cloned line must point at this container, not at the one it was copied from.
        copy->setContainer(this);
        m_lines.append(copy);
    }
    updateAnimations();
    for (int slot = 0; slot < SlotCount; ++slot) {
        m_animTime[slot] = other.m_animTime[slot];
        m_lastOffsets[slot] = other.m_lastOffsets[slot];
    }
}

// Defined here because destroying the animation objects needs the full LineAnimation type, which
// the header only declares. The explicit resets make the animations go before the lines; as plain
// members they would outlive them.
LineContainer::~LineContainer()
{
    for (auto &animation : m_animations)
        animation.reset();
    qDeleteAll(m_lines);
}

// Surface operations

void LineContainer::setUvs(const QPolygonF &uvs)
{
    // The old quad is kept because the lines are moved by the map from old to new. Without such a
    // map, for instance when either quad does not have four points, the identity leaves the lines'
    // input points where they are.
    const QPolygonF oldUvs = m_uvs;
    m_uvs = uvs;
    // Reads m_uvs, so it has to follow the assignment.
    m_positionUv = center(true);
    QTransform map;
    if (!QTransform::quadToQuad(oldUvs, uvs, map))
        map = QTransform();
    for (Line *line : qAsConst(m_lines))
        line->setUvsLinked(map.map(line->polygonUvs()));
    // The concatenated input points follow the lines.
    if (!m_lines.isEmpty())
        m_linesDirty = true;
}

Surface *LineContainer::clone() const
{
    return new LineContainer(*this);
}

void LineContainer::translate(const QPointF &offset)
{
    // Only the anchors move: the lines are stored in line space and follow through the rebuilt
    // map.
    setPositions(m_positions.translated(offset));
}

QRectF LineContainer::boundingRect()
{
    return m_positions.boundingRect();
}

QPointF LineContainer::centerOf(const QPolygonF &polygon) const
{
    if (polygon.size() == 4) {
        const QLineF first(polygon.at(0), polygon.at(2));
        const QLineF second(polygon.at(1), polygon.at(3));
        QPointF crossing;
        // Crossings outside the two diagonals count too. A perspective map keeps straight lines
        // straight, so the crossing is the image of the square's centre, which the mean is not:
        // (0, 0), (4, 0), (2, 2), (0, 2) cross at (1.33, 1.33), while their mean is (1.5, 1).
        if (first.intersects(second, &crossing) != QLineF::NoIntersection)
            return crossing;
    }
    if (polygon.isEmpty())
        return QPointF();
    QPointF sum;
    for (const QPointF &point : polygon)
        sum += point;
    return sum / polygon.size();
}

QPointF LineContainer::center(bool uv)
{
    return centerOf(uv ? m_uvs : m_positions);
}

QPointF LineContainer::rightEdgePoint(bool uv)
{
    const QPolygonF &polygon = uv ? m_uvs : m_positions;
    return (pointAt(polygon, 1) + pointAt(polygon, 2)) / 2.0;
}

QPointF LineContainer::bottomEdgePoint(bool uv)
{
    const QPolygonF &polygon = uv ? m_uvs : m_positions;
    return (pointAt(polygon, 0) + pointAt(polygon, 1)) / 2.0;
}

QString LineContainer::typeName() const
{
    return QStringLiteral("lines");
}

QVariantMap LineContainer::toVariantMap() const
{
    QVariantMap map = Surface::toVariantMap();
    map.insert(QStringLiteral("type"), typeName());

    // m_savedAnchors is read directly below and is stale while the geometry is dirty.
    updateGeometryIfDirty();
    map.insert(QStringLiteral("positions"), polygonToByteArray(m_savedAnchors));

    QVariantList lines;
    for (const Line *line : m_lines)
        lines.append(line->toVariantMap());
    map.insert(QStringLiteral("line"), lines);
    map.insert(QStringLiteral("settings"), m_settings.toVariantMap());
    // Lists the slots by hand, as does the cursor array in computeSegments; a change of SlotCount
    // has to reach both.
    map.insert(QStringLiteral("animTime"), QVariantList({m_animTime[0], m_animTime[1], m_animTime[2]}));
    return map;
}

bool LineContainer::fromVariantMap(const QVariantMap &map)
{
    // The base's own result does not decide: a container stands on its anchors.
    Surface::fromVariantMap(map);

    QPolygonF anchors;
    if (!polygonFromByteArray(map.value(QStringLiteral("positions")).toByteArray(), &anchors))
        return false;
    // Every geometry query reads four anchors.
    if (anchors.size() != 4)
        return false;
    // The map's images of the corners can differ from the anchors it was
    // built from in the last bit: the numbers read are the ones to save.
    setPositions(anchors, anchors);

    const QVariantList lines = map.value(QStringLiteral("line")).toList();
    for (const QVariant &entry : lines) {
        Line *line = new Line(this);
        line->fromVariantMap(entry.toMap());
        m_lines.append(line);
    }

    LineContainerSettings settings;
    settings.fromVariantMap(map.value(QStringLiteral("settings")).toMap());
    // The repeats size the drawing loop of every frame: a project gets what
    // the repeat control offers (the settings' editing range).
    for (int slot = 0; slot < settings.subdivisions.size(); ++slot) {
        settings.subdivisions[slot] = storedIntInRange(settings.subdivisions.at(slot), 0, kMostEditedRepeats,
            QStringLiteral("Line surface \"%1\" subdivisions%2").arg(name()).arg(slot));
    }
    // Comes before the clocks are read: setSettings can itself set the clock of a still slot, and
    // the fallback below takes its offsets from m_settings.
    setSettings(settings);

    const QVariantList times = map.value(QStringLiteral("animTime")).toList();
    // A list with too few entries leaves the remaining slots at their offset.
    for (int slot = 0; slot < SlotCount; ++slot)
        m_animTime[slot] = slot < times.size() ? times.at(slot).toDouble() : double(m_settings.offset.at(slot));

    // The first clock step then counts from the end of the load, not from the construction of the
    // container.
    m_lastFrameTime = nowSeconds();
    return true;
}

QTransform LineContainer::transform() const
{
    updateGeometryIfDirty();
    QPolygonF lineSpace;
    // Taking the anchors back through the inverse gives the line space corners as the current map
    // sees them; these are then paired with the input quad point by point.
    for (const QPointF &anchor : qAsConst(m_positions))
        lineSpace.append(m_inversePerspectiveMatrix.map(anchor));
    QTransform result;
    if (!QTransform::quadToQuad(lineSpace, m_uvs, result))
        return QTransform();
    return result;
}

QTransform LineContainer::inverseTransform() const
{
    // QTransform gives the identity for a map that cannot be inverted.
    return transform().inverted();
}

// Geometry

void LineContainer::setPositions(const QPolygonF &positions)
{
    m_positions = positions;
    m_geometryDirty = true;
}

void LineContainer::setPositions(const QPolygonF &positions, const QPolygonF &saved)
{
    setPositions(positions);
    // The rebuild writes m_savedAnchors itself, so it has to run before the assignment below; left
    // for later, the next geometry query would overwrite the given numbers.
    updateGeometryIfDirty();
    m_savedAnchors = saved;
}

QPolygonF LineContainer::savedAnchors() const
{
    updateGeometryIfDirty();
    return m_savedAnchors;
}

void LineContainer::updateGeometryIfDirty() const
{
    if (!m_geometryDirty)
        return;
    // When lines are dirty this call already builds the map once and may snap the anchors onto it;
    // the call after it then builds the map from the snapped anchors.
    updateLineGeometry();
    updatePerspective();
}

void LineContainer::updatePerspective() const
{
    const QPolygonF square = lineSpaceSquare();
    QTransform map;
    if (!QTransform::quadToQuad(square, m_positions, map)) {
        // Four points without a map leave identity matrices and the raw anchors to save. Clearing
        // the dirty flag keeps every query from trying again until new anchors are set.
        m_perspectiveMatrix = QDoubleMatrix4x4();
        m_inversePerspectiveMatrix = QDoubleMatrix4x4();
        m_transformValid = false;
        m_savedAnchors = m_positions;
        m_geometryDirty = false;
        return;
    }

    // The weight at the line space origin. Dividing all entries by it makes that weight 1 and
    // leaves the map unchanged; a zero gives entries that are not finite, which cannot pass the
    // corner tests below.
    const double w = map.m33();
    const double a = map.m13() / w;
    const double b = map.m23() / w;
    // Column by column. The depth column shrinks z so that a corner the
    // projection pushes towards the viewer keeps a non-negative depth.
    double *m = m_perspectiveMatrix.data();
    // QTransform multiplies row vectors, so its first row (m11, m12, m13) becomes the first column
    // here: what x adds to x, y and the weight.
    m[0] = map.m11() / w;
    m[1] = map.m12() / w;
    m[2] = 0.0;
    m[3] = a;
    m[4] = map.m21() / w;
    m[5] = map.m22() / w;
    m[6] = 0.0;
    m[7] = b;
    m[8] = 0.0;
    m[9] = 0.0;
    // The smallest weight among the four corners: with a = 0.2 and b = 0.1 the weights run from
    // 0.7 to 1.3 and this entry is 0.7. If it is negative, the opposite corner still has a
    // positive weight and gets a negative depth, which fails the test below; zero makes the matrix
    // singular.
    m[10] = 1.0 - std::fabs(a) - std::fabs(b);
    m[11] = 0.0;
    m[12] = map.dx() / w;
    m[13] = map.dy() / w;
    m[14] = 0.0;
    m[15] = 1.0;

    bool invertible = false;
    m_inversePerspectiveMatrix = m_perspectiveMatrix.inverted(&invertible);
    m_transformValid = invertible;
    if (invertible) {
        // Each corner has to survive the trip to its anchor and back. One failure is enough, as
        // nothing in the loop sets the flag to true again.
        for (int i = 0; i < 4; ++i) {
            const QPointF corner = square.at(i);
            const QVector3D depth = m_perspectiveMatrix.map(QVector3D(float(corner.x()), float(corner.y()), 1.0f));
            if (!std::isfinite(depth.x()) || !std::isfinite(depth.y()) || !std::isfinite(depth.z())
                || depth.z() < 0.0f) {
                m_transformValid = false;
                continue;
            }
            const QPointF there = m_perspectiveMatrix.map(corner) - m_positions.at(i);
            // Written as a negated <= so that a NaN fails as well; a plain > 1.0 would let it
            // through.
            if (!(std::fabs(there.x()) + std::fabs(there.y()) <= 1.0)) {
                m_transformValid = false;
                continue;
            }
            const QPointF back = m_inversePerspectiveMatrix.map(m_positions.at(i)) - corner;
            if (!(std::fabs(back.x()) + std::fabs(back.y()) <= 1.0))
                m_transformValid = false;
        }
    }
    if (m_transformValid) {
        m_savedAnchors.clear();
        for (const QPointF &corner : square)
            m_savedAnchors.append(m_perspectiveMatrix.map(corner));
    } else {
        m_savedAnchors = m_positions;
    }
    m_geometryDirty = false;
}

void LineContainer::updateLineGeometry() const
{
    if (!m_linesDirty)
        return;
    // Cleared before any work because updateGeometryIfDirty below calls back into this method;
    // with the flag still set the two would recurse without end.
    m_linesDirty = false;
    m_allLinePositions.clear();
    m_allLineUvs.clear();
    if (m_lines.isEmpty())
        return;
    for (const Line *line : m_lines) {
        const QPolygonF positions = line->positions();
        // A skipped line adds neither positions nor input points, so the two lists stay in step.
        // Points 2i and 2i + 1 belong to line i only while no line before it was skipped.
        if (positions.size() != 2)
            continue;
        m_allLinePositions += positions;
        m_allLineUvs += line->polygonUvs();
    }
    updateGeometryIfDirty();
    // Snap the anchors onto the map's own images of the corners, as saved
    // (after a load, the numbers read).
    if (m_transformValid)
        m_positions = m_savedAnchors;
}

bool LineContainer::hasValidTransform() const
{
    updateGeometryIfDirty();
    return m_transformValid;
}

const QDoubleMatrix4x4 &LineContainer::perspectiveTransform() const
{
    updateGeometryIfDirty();
    return m_perspectiveMatrix;
}

const QDoubleMatrix4x4 &LineContainer::inversePerspectiveTransform() const
{
    updateGeometryIfDirty();
    return m_inversePerspectiveMatrix;
}

QRectF LineContainer::lineSpaceRect() const
{
    updateLineGeometry();
    return QRectF(-1.0, -1.0, 2.0, 2.0);
}

// Lines

Line *LineContainer::lineAt(int index) const
{
    Q_ASSERT(index >= 0 && index < m_lines.size());
    return m_lines.at(index);
}

// An index equal to the line count appends. The selected indexes and the line's container pointer
// are left as they are.
void LineContainer::insertLine(int index, Line *line)
{
    Q_ASSERT(index >= 0 && index <= m_lines.size());
    m_lines.insert(index, line);
    m_linesDirty = true;
}

Line *LineContainer::removeLine(int index)
{
    Q_ASSERT(index >= 0 && index < m_lines.size());
    m_selectedLines.removeOne(index);
    QVector<int> renumbered;
    renumbered.reserve(m_selectedLines.size());
    for (int selected : qAsConst(m_selectedLines)) {
        if (selected < index)
            renumbered.append(selected);
        else if (selected > index)
            renumbered.append(selected - 1);
    }
    m_selectedLines = renumbered;
    m_linesDirty = true;
    return m_lines.takeAt(index);
}

QPolygonF LineContainer::linePositions(int index) const
{
    return lineAt(index)->positions();
}

void LineContainer::setLinePositions(int index, const QPolygonF &positions)
{
    lineAt(index)->setPositionsLinked(positions);
    m_linesDirty = true;
}

QPolygonF LineContainer::lineUvs(int index) const
{
    return lineAt(index)->polygonUvs();
}

void LineContainer::setLineUvs(int index, const QPolygonF &uvs)
{
    lineAt(index)->setUvsLinked(uvs);
    m_linesDirty = true;
}

QPolygonF LineContainer::lineOutputOutline(int index) const
{
    // The qualified name calls the K4::Polygon version even if Line overrides the method; the
    // input outline below does the same.
    return lineAt(index)->K4::Polygon::outputOutline();
}

QPolygonF LineContainer::lineInputOutline(int index) const
{
    return lineAt(index)->K4::Polygon::inputOutline();
}

const QPolygonF &LineContainer::allLinePositions() const
{
    updateLineGeometry();
    return m_allLinePositions;
}

const QPolygonF &LineContainer::allLineUvs() const
{
    updateLineGeometry();
    return m_allLineUvs;
}

bool LineContainer::allLinesSameWidth() const
{
    for (const Line *line : m_lines) {
        // An exact comparison. first() is read only inside the loop, so an empty list never
        // reaches it.
        if (line->width() != m_lines.first()->width())
            return false;
    }
    return true;
}

bool LineContainer::allLinesSameStyle() const
{
    for (const Line *line : m_lines) {
        // Only zero against non-zero matters: styles 1 and 2 count as the same.
        if ((line->capStyle() == 0) != (m_lines.first()->capStyle() == 0))
            return false;
    }
    return true;
}

// Settings and animation clocks

void LineContainer::setSettings(const LineContainerSettings &settings)
{
    if (settings == m_settings)
        return;
    // Compares old with new, so it has to run before m_settings is replaced. A moving slot keeps
    // its old m_lastOffsets: going from offset 0.2 to 0.5, the next step adds 0.3 to the running
    // clock and the pattern shifts without restarting.
    for (int slot = 0; slot < SlotCount; ++slot) {
        // A still slot jumps to its new offset at once; a moving one takes
        // the change through its next clock step.
        if (m_settings.offset.at(slot) != settings.offset.at(slot) && settings.speed.at(slot) == 0.0f) {
            m_animTime[slot] = settings.offset.at(slot);
            m_lastOffsets[slot] = settings.offset.at(slot);
        }
    }
    m_settings = settings;
    updateAnimations();
}

void LineContainer::updateAnimations()
{
    for (int slot = 0; slot < SlotCount; ++slot) {
        const int type = m_settings.animType.at(slot);
        if (m_animations[slot] && m_animations[slot]->type() == type)
            continue;
        m_animations[slot].reset(LineAnimation::create(type));
    }
}

LineAnimation *LineContainer::animation(int slot) const
{
    Q_ASSERT(slot >= 0 && slot < SlotCount);
    // Still owned by the container, null for type 0, and gone once the slot's type changes.
    return m_animations[slot].get();
}

bool LineContainer::isAnimationRunning() const
{
    for (int slot = 0; slot < SlotCount; ++slot) {
        // Looks at the type alone, so an animated slot with speed 0 counts as running.
        if (m_settings.animType.at(slot) != 0)
            return true;
    }
    return false;
}

double LineContainer::animationTime(int slot) const
{
    Q_ASSERT(slot >= 0 && slot < SlotCount);
    return m_animTime[slot];
}

void LineContainer::resetAnimationTime(int slot)
{
    Q_ASSERT(slot >= 0 && slot < SlotCount);
    // Goes to 0, not to the slot's offset: m_lastOffsets is untouched, so later steps add only
    // further offset changes.
    m_animTime[slot] = 0.0;
}

void LineContainer::restartAnimation(int slot)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    m_animTime[slot] = 0.0;
}

void LineContainer::stepAnimationClocks()
{
    const double now = nowSeconds();
    for (int slot = 0; slot < SlotCount; ++slot) {
        double speed = m_settings.speed.at(slot);
        if (m_settings.reverse.at(slot))
            speed = -speed;
        // The speed control acts cubically; the repeat count scales the
        // clock so that a repeated pattern moves at the speed of a single one.
        const double k = std::pow(speed, 3);
        m_animTime[slot] += (m_settings.offset.at(slot) - m_lastOffsets[slot])
            + (now - m_lastFrameTime) * 4.0 * k * m_settings.subdivisions.at(slot);
        m_lastOffsets[slot] = m_settings.offset.at(slot);
    }
    // Set after the loop so that all slots step by the same time span.
    m_lastFrameTime = now;
}

// Path and lit stretches

void LineContainer::updatePathFractions()
{
    double total = 0.0;
    for (const Line *line : qAsConst(m_lines))
        total += line->length();
    // Lines that all have length 0 (or a length that is no number) share no
    // path: every line gets the empty stretch at 0 instead of 0 / 0.
    const bool hasLength = total > 0.0 && std::isfinite(total);
    // One line's end and the next one's start are the same t, so neighbours meet without a gap:
    // lengths 1 and 3 give 0 to 0.25 and 0.25 to 1.
    float t = 0.0f;
    for (Line *line : qAsConst(m_lines)) {
        line->setPathStart(t);
        if (hasLength)
            t += line->length() / total;
        line->setPathEnd(t);
    }
}

void LineContainer::slotSegments(int slot, QVector<LineSegment> &segments)
{
    segments.clear();
    LineAnimation *animation = m_animations[slot].get();
    if (!animation) {
        // A slot without an animation lights the whole path at full stroke, which changes nothing
        // when the slots are combined. Its repeat count plays no part.
        segments.append({0.0, 1.0, 1.0, 1.0});
        return;
    }

    // With 0 repeats the loops below add nothing, and an empty list in one slot leaves the whole
    // container dark. The division by r happens only inside those loops.
    const int repeats = std::min(m_settings.subdivisions.at(slot), kMaxRepeats);
    const double r = repeats;
    const int lineCount = m_lines.size();
    QVector<LineSegment> evaluated;
    // A stretch whose ends are no number (a clock that became NaN or
    // infinite) has no place on the path; it would also break the ordering.
    const auto append = [&segments](const LineSegment &segment) {
        if (!std::isnan(segment.start) && !std::isnan(segment.end))
            segments.append(segment);
    };
    if (m_settings.chained.at(slot)) {
        // Chained slots treat the whole path as one line. With 2 repeats, a stretch 0.25 to 0.75
        // becomes 0.125 to 0.375 and 0.625 to 0.875.
        animation->evaluate(0, lineCount, evaluated, m_animTime[slot]);
        for (const LineSegment &s : qAsConst(evaluated)) {
            for (int j = 0; j < repeats; ++j)
                append({j / r + s.start / r, j / r + s.end / r, s.startStroke, s.endStroke});
        }
    } else {
        for (int n = 0; n < lineCount; ++n) {
            evaluated.clear();
            animation->evaluate(n, lineCount, evaluated, m_animTime[slot]);
            const Line *line = m_lines.at(n);
            // Depends on updatePathFractions having run first. The same pattern is squeezed into
            // each line's share: on a line from 0.4 to 0.6, the stretches of the example above
            // become 0.425 to 0.475 and 0.525 to 0.575. A line without a share gets empty
            // stretches, which computeSegments skips.
            const double p = line->pathStart();
            const double d = line->pathEnd() - line->pathStart();
            for (const LineSegment &s : qAsConst(evaluated)) {
                for (int j = 0; j < repeats; ++j) {
                    append({p + d * (j / r + s.start / r), p + d * (j / r + s.end / r), s.startStroke,
                        s.endStroke});
                }
            }
        }
    }
    // The walk in computeSegments only moves forward, so it needs ascending starts; repeats and
    // lines are not added in that order.
    std::stable_sort(segments.begin(), segments.end(), segmentStartLess);
}

void LineContainer::computeSegments(QVector<LineSegment> &out)
{
    out.clear();
    updatePathFractions();
    QVector<LineSegment> lists[SlotCount];
    for (int slot = 0; slot < SlotCount; ++slot)
        slotSegments(slot, lists[slot]);

    // A stretch is lit only where every slot lights it: walk the three
    // sorted lists together, t being the first position not yet covered.
    int cursor[SlotCount] = {0, 0, 0};
    double t = 0.0;
    for (;;) {
        int slot = 0;
        while (slot < SlotCount) {
            const QVector<LineSegment> &list = lists[slot];
            // One slot with nothing left ends the walk, since no further position can be lit by
            // all three.
            if (cursor[slot] >= list.size())
                return;
            // Also drops empty and reversed stretches, because t has reached their start by the
            // time they could be used.
            while (t >= list.at(cursor[slot]).end) {
                if (++cursor[slot] >= list.size())
                    return;
            }
            const double start = list.at(cursor[slot]).start;
            if (start > t) {
                t = start;
                // A raised t may have passed the ends of stretches already accepted in earlier
                // slots, so all slots are checked again. With 0 to 0.5, 0.2 to 0.8 and 0 to 1, the
                // second slot raises t to 0.2, and the result is one stretch from 0.2 to 0.5.
                slot = 0;
                continue;
            }
            ++slot;
        }

        // Uses the stretches' own starts, not t, so the small step added to t below never shows as
        // a gap between touching stretches.
        double from = lists[0].at(cursor[0]).start;
        double to = lists[0].at(cursor[0]).end;
        for (slot = 1; slot < SlotCount; ++slot) {
            from = std::max(from, lists[slot].at(cursor[slot]).start);
            to = std::min(to, lists[slot].at(cursor[slot]).end);
        }
        float startStroke = 1.0f;
        float endStroke = 1.0f;
        for (slot = 0; slot < SlotCount; ++slot) {
            // Every chosen stretch holds t, so from < to and both lie inside each of them, as
            // strokeAt requires.
            startStroke *= strokeAt(lists[slot].at(cursor[slot]), from);
            endStroke *= strokeAt(lists[slot].at(cursor[slot]), to);
        }
        out.append({from, to, startStroke, endStroke});
        // At least one stretch ends at `to`, so the next round moves at least one cursor on and
        // the loop ends. The extra 1e-10 also passes ends that differ only by rounding, which
        // would otherwise leave tiny slivers.
        t = to + 1e-10;
    }
}
