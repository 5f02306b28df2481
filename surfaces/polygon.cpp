#include "surfaces/polygon.h"

#include "core/geometry.h"

#include <QtCore/QtGlobal>

#include <GL/glu.h>

#include <array>
#include <cmath>

namespace {

const double Pi = 3.141592653589793;

// Same number of points and every coordinate within 1e-12.
bool samePolygon(const QPolygonF &a, const QPolygonF &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!(std::fabs(a.at(i).x() - b.at(i).x()) <= 1e-12) || !(std::fabs(a.at(i).y() - b.at(i).y()) <= 1e-12))
            return false;
    }
    return true;
}

// Stores `p` with every point that repeats its predecessor moved 0.0001 down
// (a zero-length edge would give the tessellator nothing to work with); the
// centre and radius come from the points as given.
void storeSide(const QPolygonF &p, QPolygonF *stored, QPointF *center, double *radius)
{
    *stored = p;
    for (int i = 1; i < stored->size(); ++i) {
        if (vectorLength((*stored)[i] - (*stored)[i - 1]) == 0.0)
            (*stored)[i].ry() += 0.0001;
    }

    QPointF sum;
    for (const QPointF &point : p)
        sum += point;
    *center = p.isEmpty() ? QPointF() : sum / p.size();
    double largest = 0.0;
    for (const QPointF &point : p)
        largest = qMax(largest, vectorLength(point - *center));
    *radius = largest;
}

// The points with the protocol's boundary points inserted before each point,
// the closing edge from the last point to the first included.
QPolygonF buildOutline(const QPolygonF &points, K4::PolygonProtocol *protocol)
{
    const int n = points.size();
    if (n <= 1)
        return points;
    QPolygonF outline;
    for (int j = 0; j < n; ++j) {
        const int previous = j == 0 ? n - 1 : j - 1;
        outline += protocol->boundaryPolygon(points.at(previous), points.at(j));
        outline.append(points.at(j));
    }
    return outline;
}

} // namespace

namespace K4 {

PolygonProtocol::~PolygonProtocol() = default;

bool PolygonProtocol::mapToOutput(const QPolygonF &, QPolygonF *)
{
    return false;
}

bool PolygonProtocol::mapToInput(const QPolygonF &, QPolygonF *)
{
    return false;
}

QPolygonF PolygonProtocol::boundaryPolygon(const QPointF &, const QPointF &)
{
    return QPolygonF();
}

// The tessellator's callbacks. Each vertex handed to GLU is a record of five
// doubles: x, y, z (always 0), u, v.
struct Polygon::Tessellation
{
    static void GLAPIENTRY begin(GLenum type, void *data)
    {
        static_cast<Polygon *>(data)->m_primitiveTypes.append(int(type));
    }

    static void GLAPIENTRY vertex(void *vertexData, void *data)
    {
        const double *record = static_cast<const double *>(vertexData);
        QVector<double> &primitive = static_cast<Polygon *>(data)->m_currentPrimitive;
        primitive.append(record[0]);
        primitive.append(record[1]);
        primitive.append(record[3]);
        primitive.append(record[4]);
    }

    static void GLAPIENTRY end(void *data)
    {
        Polygon *polygon = static_cast<Polygon *>(data);
        polygon->m_primitiveVertices.append(polygon->m_currentPrimitive);
        polygon->m_currentPrimitive.clear();
    }

    // A vertex where edges cross: its UV is the weighted sum of the UVs of the
    // vertices it is made from.
    static void GLAPIENTRY combine(GLdouble coordinates[3], void *vertexData[4], GLfloat weight[4], void **out,
        void *data)
    {
        Polygon *polygon = static_cast<Polygon *>(data);
        std::unique_ptr<double[]> record(new double[5]);
        record[0] = coordinates[0];
        record[1] = coordinates[1];
        record[2] = coordinates[2];
        record[3] = 0.0;
        record[4] = 0.0;
        for (int k = 0; k < 4; ++k) {
            const double *source = static_cast<const double *>(vertexData[k]);
            if (!source)
                continue;
            record[3] += double(weight[k]) * source[3];
            record[4] += double(weight[k]) * source[4];
        }
        *out = record.get();
        polygon->m_combinedVertices.push_back(std::move(record));
    }

    static void GLAPIENTRY error(GLenum code)
    {
        qWarning("Tessellation Error: %s", reinterpret_cast<const char *>(gluErrorString(code)));
    }
};

Polygon::Polygon()
    : m_protocol(new PolygonProtocol)
{
}

Polygon::Polygon(const Polygon &other)
    : Surface(other)
    , m_protocol(other.m_protocol)
    , m_positions(other.m_positions)
    , m_polygonUvs(other.m_polygonUvs)
    , m_inverted(other.m_inverted)
    , m_positionsCenter(other.m_positionsCenter)
    , m_uvsCenter(other.m_uvsCenter)
    , m_positionsRadius(other.m_positionsRadius)
    , m_uvsRadius(other.m_uvsRadius)
{
}

Polygon::~Polygon()
{
    m_combinedVertices.clear();
}

Surface *Polygon::clone() const
{
    return new Polygon(*this);
}

void Polygon::invalidate()
{
    m_geometryDirty = true;
    m_tessellationDirty = true;
}

void Polygon::setPositions(const QPolygonF &positions)
{
    if (samePolygon(positions, m_positions))
        return;
    storeSide(positions, &m_positions, &m_positionsCenter, &m_positionsRadius);
    invalidate();
}

void Polygon::setPolygonUvs(const QPolygonF &uvs)
{
    if (samePolygon(uvs, m_polygonUvs))
        return;
    storeSide(uvs, &m_polygonUvs, &m_uvsCenter, &m_uvsRadius);

    // The surface's input quad always frames the UV polygon; setUvs takes the
    // input position from center(true), which already answers with the new points.
    const QRectF frame = uvs.boundingRect();
    setUvs(QPolygonF({frame.topLeft(), frame.topRight(), frame.bottomRight(), frame.bottomLeft()}));
    invalidate();
}

void Polygon::setProtocol(const QSharedPointer<PolygonProtocol> &protocol)
{
    m_protocol = protocol;
    invalidate();
}

void Polygon::setPositionsLinked(const QPolygonF &positions)
{
    QPolygonF uvs(positions.size());
    const bool mapped = m_protocol->mapToInput(positions, &uvs);
    setPositions(positions);
    if (mapped)
        setPolygonUvs(uvs);
}

void Polygon::setUvsLinked(const QPolygonF &uvs)
{
    QPolygonF positions(uvs.size());
    const bool mapped = m_protocol->mapToOutput(uvs, &positions);
    setPolygonUvs(uvs);
    if (mapped)
        setPositions(positions);
}

void Polygon::clearPositions()
{
    setPositionsLinked(QPolygonF());
}

void Polygon::setInverted(bool inverted)
{
    if (inverted == m_inverted)
        return;
    m_inverted = inverted;
    m_tessellationDirty = true;
}

QPolygonF Polygon::outputOutline()
{
    updateGeometry();
    return m_outputOutline;
}

QPolygonF Polygon::inputOutline()
{
    updateGeometry();
    return m_inputOutline;
}

void Polygon::updateGeometry()
{
    if (!m_geometryDirty)
        return;

    m_inputOutline = buildOutline(m_polygonUvs, m_protocol.data());

    // Both sides always hold the same number of points once the outlines exist;
    // with a mapping protocol the positions follow the UV points.
    m_positions.resize(m_polygonUvs.size());
    m_protocol->mapToOutput(m_polygonUvs, &m_positions);

    m_outputOutline = QPolygonF(m_inputOutline.size());
    if (!m_protocol->mapToOutput(m_inputOutline, &m_outputOutline))
        m_outputOutline = buildOutline(m_positions, m_protocol.data());

    m_geometryDirty = false;
}

void Polygon::tessellate()
{
    typedef void(GLAPIENTRY * Callback)();
    GLUtesselator *tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&Tessellation::begin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(&Tessellation::vertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<Callback>(&Tessellation::end));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&Tessellation::combine));
    gluTessCallback(tess, GLU_TESS_ERROR, reinterpret_cast<Callback>(&Tessellation::error));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);

    m_primitiveTypes.clear();
    m_primitiveVertices.clear();
    m_currentPrimitive.clear();

    const QPolygonF output = outputOutline();
    const QPolygonF input = inputOutline();

    // GLU keeps pointers to the records until the tessellator is deleted: the
    // vector is sized once and never grows.
    std::vector<std::array<double, 5>> records(size_t(output.size()) + (m_inverted ? 4 : 0));

    gluTessBeginPolygon(tess, this);
    gluTessBeginContour(tess);
    for (int i = 0; i < output.size(); ++i) {
        // A protocol may deliver outlines of different lengths; a point
        // without a partner gets UV (0, 0) rather than a read past the end.
        const QPointF uv = i < input.size() ? input.at(i) : QPointF();
        std::array<double, 5> &record = records[size_t(i)];
        record = {output.at(i).x(), output.at(i).y(), 0.0, uv.x(), uv.y()};
        gluTessVertex(tess, record.data(), record.data());
    }
    gluTessEndContour(tess);

    if (m_inverted) {
        // Under the odd rule this square minus the outline is what is drawn.
        static const double corners[4][2] = {{10, -10}, {10, 10}, {-10, 10}, {-10, -10}};
        gluTessBeginContour(tess);
        for (int k = 0; k < 4; ++k) {
            std::array<double, 5> &record = records[size_t(output.size() + k)];
            record = {corners[k][0], corners[k][1], 0.0, 0.0, 0.0};
            gluTessVertex(tess, record.data(), record.data());
        }
        gluTessEndContour(tess);
    }

    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    m_combinedVertices.clear();
    m_currentPrimitive.clear();

    // After an error a primitive may have begun without ending: keep only
    // primitives that have both a type and their vertices.
    const int complete = qMin(m_primitiveTypes.size(), m_primitiveVertices.size());
    m_primitiveTypes.resize(complete);
    m_primitiveVertices.resize(complete);

    m_tessellationDirty = false;
}

void Polygon::translate(const QPointF &offset)
{
    setPositionsLinked(m_positions.translated(offset));
}

QRectF Polygon::boundingRect()
{
    return m_positions.boundingRect();
}

QPointF Polygon::center(bool uv)
{
    const QPolygonF &p = uv ? m_polygonUvs : m_positions;
    if (p.size() == 3)
        return (p.at(0) + p.at(1) + p.at(2)) / 3.0;
    return uv ? m_uvsCenter : m_positionsCenter;
}

QPointF Polygon::edgePoint(bool uv, bool right)
{
    const QPolygonF &p = uv ? m_polygonUvs : m_positions;
    if (p.size() == 3)
        return right ? (p.at(1) + p.at(2)) / 2.0 : (p.at(0) + p.at(1)) / 2.0;
    const double a = -(uv ? rotationUv() : rotation()) * Pi / 180.0;
    const QPointF c = uv ? m_uvsCenter : m_positionsCenter;
    const double r = uv ? m_uvsRadius : m_positionsRadius;
    if (right)
        return c + r * QPointF(std::cos(a), std::sin(a));
    return c + r * QPointF(-std::sin(a), std::cos(a));
}

QPointF Polygon::rightEdgePoint(bool uv)
{
    return edgePoint(uv, true);
}

QPointF Polygon::bottomEdgePoint(bool uv)
{
    return edgePoint(uv, false);
}

QString Polygon::typeName() const
{
    return QStringLiteral("polygon");
}

QVariantMap Polygon::toVariantMap() const
{
    QVariantMap map = Surface::toVariantMap();
    map.insert(QStringLiteral("type"), QStringLiteral("polygon"));
    map.insert(QStringLiteral("positions"), polygonToByteArray(m_positions));
    map.insert(QStringLiteral("polygonuvs"), polygonToByteArray(m_polygonUvs));
    map.insert(QStringLiteral("polygonInverted"), m_inverted);
    return map;
}

bool Polygon::fromVariantMap(const QVariantMap &map)
{
    // The base keys have their own defaults; a polygon needs only its points.
    Surface::fromVariantMap(map);
    // New points put the input handle at their centre; a stored handle
    // stands where it was saved.
    const bool handleStored = map.contains(QStringLiteral("positionUv"));
    const QPointF handle = positionUv();

    QPolygonF positions;
    if (!polygonFromByteArray(map.value(QStringLiteral("positions")).toByteArray(), &positions))
        return false;
    QPolygonF uvs;
    if (!polygonFromByteArray(map.value(QStringLiteral("polygonuvs")).toByteArray(), &uvs))
        return false;
    // Both sides as saved, to the last bit: not worked out one from the
    // other, and each through no points first, since a side within 1e-12 of
    // the new points would be left as it is.
    setPositions(QPolygonF());
    setPositions(positions);
    setPolygonUvs(QPolygonF());
    setPolygonUvs(uvs);
    if (handleStored)
        setPositionUv(handle);

    const bool inverted = map.value(QStringLiteral("polygonInverted"), false).toBool();
    if (inverted != m_inverted) {
        m_inverted = inverted;
        m_tessellationDirty = true;
    }
    return true;
}

} // namespace K4
