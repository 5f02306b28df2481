/*
 * Holds the state shared by the surface kinds, its saved-map form and the polygon helpers that
 * encode the input polygon. toVariantMap() and fromVariantMap() use the same keys, so a key
 * changed in one must change in the other. Loading goes through the virtual setters, which lets a
 * derived class react to loaded values, and its order matters because setUvs() also moves the
 * input centre.
 */
#include "surfaces/surface.h"

#include "core/geometry.h"
#include "core/visualidtouse.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QLineF>

QByteArray polygonToByteArray(const QPolygonF &polygon)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Version and byte order are pinned so that the bytes do not vary with the Qt release or the
    // machine; the reader must set the same pair. Four points take 4 + 4 * 16 = 68 bytes.
    stream.setVersion(QDataStream::Qt_4_8);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << polygon;
    return bytes;
}

bool polygonFromByteArray(const QByteArray &bytes, QPolygonF *polygon)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_8);
    stream.setByteOrder(QDataStream::BigEndian);
    // The count is checked against the bytes present before anything is
    // allocated: a damaged count must not ask for gigabytes.
    quint32 count = 0;
    stream >> count;
    // The status is tested first: with fewer than four bytes the count cannot be read, and size()
    // - 4 would wrap to a huge unsigned number. With 68 bytes a count of 4 needs 64 and passes, a
    // count of 5 needs 80 and fails.
    if (stream.status() != QDataStream::Ok || quint64(count) * 16 > quint64(bytes.size() - 4))
        return false;
    QPolygonF read;
    read.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        double x = 0;
        double y = 0;
        stream >> x >> y;
        read.append(QPointF(x, y));
    }
    // The caller's polygon is assigned only past this point, so a failed read leaves it as it was.
    if (stream.status() != QDataStream::Ok)
        return false;
    *polygon = read;
    return true;
}

QPointF quadCenter(const QPolygonF &quad)
{
    // Bounded and unbounded crossings both count. For (0, 0), (4, 0), (2, 2), (0, 2) the diagonals
    // cross at about (1.33, 1.33), while the mean of the points would be (1.5, 1).
    if (quad.size() == 4) {
        QPointF crossing;
        if (QLineF(quad.at(0), quad.at(2)).intersects(QLineF(quad.at(1), quad.at(3)), &crossing)
            != QLineF::NoIntersection)
            return crossing;
    }
    // Keeps the mean below from dividing by zero.
    if (quad.isEmpty())
        return QPointF();
    QPointF sum;
    for (const QPointF &point : quad)
        sum += point;
    return sum / quad.size();
}

const QPolygonF &Surface::defaultUvs()
{
    static const QPolygonF uvs({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)});
    return uvs;
}

// The polygon is set directly, not through setUvs(), which calls center(), pure virtual while this
// constructor runs. The default input centre (0.5, 0.5) already matches the default polygon.
Surface::Surface()
    : m_uvs(defaultUvs())
    , m_modulationColor(QColor::fromRgbF(1, 1, 1, 1))
{
}

// Fields are listed by hand: one left out takes its default in the copy, as m_outOfMedia does. The
// copy also starts with no edit mode.
Surface::Surface(const Surface &other)
    : m_name(other.m_name)
    , m_visualId(other.m_visualId)
    , m_visible(other.m_visible)
    , m_locked(other.m_locked)
    , m_uvs(other.m_uvs)
    , m_uvFlip(other.m_uvFlip)
    , m_blendMode(other.m_blendMode)
    , m_modulationColor(other.m_modulationColor)
    , m_editMode(0)
    , m_position(other.m_position)
    , m_rotation(other.m_rotation)
    , m_scale(other.m_scale)
    , m_positionUv(other.m_positionUv)
    , m_rotationUv(other.m_rotationUv)
    , m_scaleUv(other.m_scaleUv)
{
}

Surface::~Surface() = default;

void Surface::releaseGLResources()
{
}

void Surface::setName(const QString &name)
{
    m_name = name;
}

int Surface::visualId() const
{
    return m_visualId;
}

void Surface::setVisualId(int id)
{
    m_visualId = id;
}

void Surface::setUvs(const QPolygonF &uvs)
{
    m_uvs = uvs;
    // Comes after the assignment so that the derived class's center() can work from the new
    // polygon. The input rotation and scale are left alone.
    m_positionUv = center(true);
}

void Surface::setModulationColor(const QColor &color)
{
    m_modulationColor = color;
}

void Surface::setPosition(const QPointF &position)
{
    m_position = position;
}

void Surface::setRotation(double rotation)
{
    m_rotation = rotation;
}

void Surface::setScale(double scale)
{
    m_scale = scale;
}

QColor Surface::renderColor() const
{
    // The stored colour is never premultiplied, so changing the blend mode back loses nothing.
    if (m_blendMode == OverPremultiplied)
        return premultipliedColor(m_modulationColor);
    return m_modulationColor;
}

QPointF Surface::uvTopRight() const
{
    return m_uvs.size() > 1 ? m_uvs.at(1) : QPointF();
}

QPointF Surface::uvBottomRight() const
{
    return m_uvs.size() > 2 ? m_uvs.at(2) : QPointF();
}

QPointF Surface::uvBottomLeft() const
{
    return m_uvs.size() > 3 ? m_uvs.at(3) : QPointF();
}

QVariantMap Surface::toVariantMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), m_name);
    // Asks the virtual method, not the field, so that a group saves the visual its children share.
    // The "type" key that create() looks for is added by derived classes.
    map.insert(QStringLiteral("visualId"), visualId());
    map.insert(QStringLiteral("visible"), m_visible);
    map.insert(QStringLiteral("locked"), m_locked);
    map.insert(QStringLiteral("uvFlip"), m_uvFlip);
    map.insert(QStringLiteral("blendMode"), m_blendMode);
    map.insert(QStringLiteral("opacity"), m_modulationColor.alphaF());
    map.insert(QStringLiteral("modulation"), m_modulationColor);
    map.insert(QStringLiteral("uvs"), polygonToByteArray(m_uvs));
    map.insert(QStringLiteral("position"), m_position);
    map.insert(QStringLiteral("rotation"), m_rotation);
    map.insert(QStringLiteral("scale"), m_scale);
    map.insert(QStringLiteral("positionUv"), m_positionUv);
    map.insert(QStringLiteral("rotationUv"), m_rotationUv);
    map.insert(QStringLiteral("scaleUv"), m_scaleUv);
    return map;
}

// Returning false leaves the fields read so far in place, so a caller that needs a whole surface
// has to discard the object, as create() does.
bool Surface::fromVariantMap(const QVariantMap &map)
{
    setName(map.value(QStringLiteral("name")).toString());

    int id = map.value(QStringLiteral("visualId"), -1).toInt();
    // An absent id and a saved -1 both end up with the shared fallback id.
    if (id == -1)
        id = VisualIdToUseIfNoMediaOnSurface::instance()->visualId;
    setVisualId(id);

    m_visible = map.value(QStringLiteral("visible"), true).toBool();
    m_locked = map.value(QStringLiteral("locked"), false).toBool();

    bool ok = false;
    // An absent key yields the default and passes; only a value that cannot be converted fails the
    // load.
    m_uvFlip = map.value(QStringLiteral("uvFlip"), 0u).toUInt(&ok);
    if (!ok)
        return false;
    m_blendMode = map.value(QStringLiteral("blendMode"), 2u).toUInt(&ok);
    if (!ok)
        return false;

    const double opacity = map.value(QStringLiteral("opacity"), 1.0).toDouble(&ok);
    const QColor current = m_modulationColor;
    // An opacity beyond 0..1 (or NaN) from a damaged file is kept to a channel,
    // and so are the components of an extended-range colour read before.
    auto channel = [](double value) { return truncatedToInt(value * 255, 0, 255); };
    // Only the alpha comes from the opacity; red, green and blue stay those the surface already
    // has.
    setModulationColor(QColor(channel(current.redF()), channel(current.greenF()), channel(current.blueF()),
        channel(opacity)));
    if (!ok)
        return false;

    // The full colour, alpha included, wins over the opacity just applied, which therefore counts
    // only in maps without this key.
    const auto modulation = map.constFind(QStringLiteral("modulation"));
    if (modulation != map.constEnd())
        setModulationColor(modulation->value<QColor>());

    QPolygonF uvs;
    // Unlike the other keys this one is required: a missing value gives an empty array, from which
    // no count can be read.
    if (!polygonFromByteArray(map.value(QStringLiteral("uvs")).toByteArray(), &uvs))
        return false;
    setUvs(uvs);

    setPosition(map.value(QStringLiteral("position"), QPointF(0, 0)).toPointF());
    setRotation(map.value(QStringLiteral("rotation"), 0.0).toDouble());
    setScale(map.value(QStringLiteral("scale"), 1.0).toDouble());

    // Has to follow setUvs(), which would otherwise overwrite the saved input centre with a
    // computed one.
    m_positionUv = map.value(QStringLiteral("positionUv"), QPointF(0, 0)).toPointF();
    m_rotationUv = map.value(QStringLiteral("rotationUv"), 0.0).toDouble();
    m_scaleUv = map.value(QStringLiteral("scaleUv"), 1.0).toDouble();
    return true;
}

QTransform Surface::inverseTransform() const
{
    return QTransform();
}

QTransform Surface::transform() const
{
    return QTransform();
}
