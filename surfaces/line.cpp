#include "surfaces/line.h"

#include "core/log.h"
#include "core/settingskeys.h"

#include <QtCore/QLineF>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtGui/QOpenGLContext>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>
#include <QtGui/QTransform>
#include <QtOpenGL/QGLBuffer>

#include <memory>

namespace {

// The unit strip shared by every line of every container, created once in the
// shared context group and kept until the process ends. A context of another
// group (a window made after the one whose context built them has gone) gets
// a strip of its own: the old buffers are left, they died with their context.
QGLBuffer *s_vertexBuffer = nullptr;
QGLBuffer *s_texCoordBuffer = nullptr;
QGLBuffer *s_indexBuffer = nullptr;
QPointer<QOpenGLContextGroup> s_bufferGroup;

// Scale of the two sides while stroking: the stroke covers the same share of
// the 2-unit line space as of the 1-unit input.
const double OutputScale = 500.0;
const double InputScale = 1000.0;

QPolygonF strokeOutline(const QPolygonF &points, double scale, int capStyle, float width)
{
    QPainterPath path;
    path.moveTo(points.at(0) * scale);
    path.lineTo(points.at(1) * scale);

    QPainterPathStroker stroker;
    stroker.setCapStyle(Qt::PenCapStyle(capStyle));
    stroker.setWidth(double(width));
    QPolygonF outline = stroker.createStroke(path).toFillPolygon(QTransform());
    for (QPointF &point : outline)
        point /= scale;
    if (!outline.isEmpty())
        outline.removeLast();
    return outline;
}

// Null when the buffer cannot be made (no current context, out of memory).
std::unique_ptr<QGLBuffer> makeBuffer(QGLBuffer::Type type, const void *data, int bytes)
{
    auto buffer = std::make_unique<QGLBuffer>(type);
    if (!buffer->create() || !buffer->bind())
        return nullptr;
    buffer->allocate(data, bytes);
    buffer->release();
    return buffer;
}

} // namespace

Line::Line(LineContainer *container)
    : m_container(container)
{
    QSettings settings;
    m_width = float(readSetting(settings, SettingsKeys::LineWidth));
    m_capStyle = readSetting(settings, SettingsKeys::LineStyle) != 0 ? int(Qt::RoundCap) : int(Qt::FlatCap);
}

Line::Line(const Line &other)
    : K4::Polygon(other)
    , m_container(other.m_container)
    , m_pathStart(other.m_pathStart)
    , m_pathEnd(other.m_pathEnd)
    , m_width(other.m_width)
    , m_capStyle(other.m_capStyle)
{
}

Line::~Line() = default;

Surface *Line::clone() const
{
    return new Line(*this);
}

QString Line::typeName() const
{
    return QStringLiteral("line");
}

QVariantMap Line::toVariantMap() const
{
    QVariantMap map = K4::Polygon::toVariantMap();
    map.insert(QStringLiteral("type"), QStringLiteral("line"));
    map.insert(QStringLiteral("width"), m_width);
    map.insert(QStringLiteral("capStyle"), m_capStyle);
    return map;
}

bool Line::fromVariantMap(const QVariantMap &map)
{
    if (!K4::Polygon::fromVariantMap(map))
        return false;
    // A line shows its container's visual and has none of its own (-1): the
    // fallback the base gives surfaces without one does not apply.
    setVisualId(map.value(QStringLiteral("visualId"), -1).toInt());
    setWidth(map.value(QStringLiteral("width"), 0.0f).toFloat());
    setCapStyle(map.value(QStringLiteral("capStyle"), 0).toInt());
    return true;
}

void Line::setPositions(const QPolygonF &positions)
{
    K4::Polygon::setPositions(positions);
    m_outlinesDirty = true;
}

void Line::setPolygonUvs(const QPolygonF &uvs)
{
    K4::Polygon::setPolygonUvs(uvs);
    m_outlinesDirty = true;
}

void Line::setWidth(float width)
{
    m_width = width;
    m_outlinesDirty = true;
}

void Line::setCapStyle(int capStyle)
{
    m_capStyle = capStyle;
    m_outlinesDirty = true;
}

double Line::length() const
{
    if (m_positions.size() != 2)
        return 0.0;
    return QLineF(m_positions.at(0), m_positions.at(1)).length();
}

QPolygonF Line::outputOutline()
{
    updateOutlines();
    return m_outputOutline;
}

QPolygonF Line::inputOutline()
{
    updateOutlines();
    return m_inputOutline;
}

void Line::updateOutlines()
{
    if (!m_outlinesDirty)
        return;
    if (m_positions.size() != 2 || m_polygonUvs.size() != 2)
        return;
    m_outputOutline = strokeOutline(m_positions, OutputScale, m_capStyle, m_width);
    m_inputOutline = strokeOutline(m_polygonUvs, InputScale, m_capStyle, m_width);
    m_outlinesDirty = false;
}

bool Line::createSharedBuffers()
{
    const QOpenGLContext *context = QOpenGLContext::currentContext();
    QOpenGLContextGroup *group = context ? context->shareGroup() : nullptr;
    if (s_vertexBuffer && group == s_bufferGroup.data())
        return true;
    static const float vertices[12] = {0, -0.5f, 0, 0, 0.5f, 0, 1, 0.5f, 0, 1, -0.5f, 0};
    static const float texCoords[8] = {0, -0.5f, 0, 0.5f, 1, 0.5f, 1, -0.5f};
    static const quint32 indices[6] = {0, 2, 1, 0, 2, 3};
    // All three or none: the vertex buffer marks them made, and a failed
    // attempt is tried again at the next draw.
    std::unique_ptr<QGLBuffer> vertexBuffer = makeBuffer(QGLBuffer::VertexBuffer, vertices, int(sizeof(vertices)));
    std::unique_ptr<QGLBuffer> texCoordBuffer =
        makeBuffer(QGLBuffer::VertexBuffer, texCoords, int(sizeof(texCoords)));
    std::unique_ptr<QGLBuffer> indexBuffer = makeBuffer(QGLBuffer::IndexBuffer, indices, int(sizeof(indices)));
    if (!vertexBuffer || !texCoordBuffer || !indexBuffer) {
        qLogMsg() << Q_FUNC_INFO << "cannot create the line buffers; no current OpenGL context?";
        return false;
    }
    s_vertexBuffer = vertexBuffer.release();
    s_texCoordBuffer = texCoordBuffer.release();
    s_indexBuffer = indexBuffer.release();
    s_bufferGroup = group;
    return true;
}

QGLBuffer *Line::sharedVertexBuffer()
{
    return s_vertexBuffer;
}

QGLBuffer *Line::sharedTexCoordBuffer()
{
    return s_texCoordBuffer;
}

QGLBuffer *Line::sharedIndexBuffer()
{
    return s_indexBuffer;
}

QMap<int, int> &Line::lineUniformLocations()
{
    static QMap<int, int> locations;
    return locations;
}
