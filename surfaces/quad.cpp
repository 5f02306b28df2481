#include "surfaces/quad.h"

#include "surfaces/projectiondelegates.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QLineF>
#include <QtGui/QImage>
#include <QtGui/QOpenGLTexture>
#include <QtGui/QVector3D>
#include <QtOpenGL/QGLBuffer>

#include <cmath>
#include <cstring>

struct Quad::GpuResources
{
    GpuResources()
    {
        for (QGLBuffer *buffer : {&verticesBuffer, &uvsBuffer, &indicesBuffer, &rampBuffers[0], &rampBuffers[1]})
            buffer->setUsagePattern(QGLBuffer::DynamicDraw);
    }

    QGLBuffer verticesBuffer{QGLBuffer::VertexBuffer};
    QGLBuffer uvsBuffer{QGLBuffer::VertexBuffer};
    QGLBuffer indicesBuffer{QGLBuffer::IndexBuffer};
    QGLBuffer rampBuffers[2]; // vertex buffers
    QImage verticalRampImage;
    QImage horizontalRampImage;
    // Owned; freed by releaseGLResources with the context current.
    QOpenGLTexture *verticalRampTexture = nullptr;
    QOpenGLTexture *horizontalRampTexture = nullptr;
};

namespace {

// Point i of a polygon, or (0, 0) past its end: input polygons come from
// saved maps and may hold fewer than four points.
QPointF pointAt(const QPolygonF &polygon, int i)
{
    return i >= 0 && i < polygon.size() ? polygon.at(i) : QPointF();
}

// The corners of a rectangle, top-left, top-right, bottom-right, bottom-left.
QPolygonF rectCorners(const QRectF &rect)
{
    QPolygonF corners(rect);
    corners.removeLast();
    return corners;
}

QDataStream &prepared(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_4_8);
    stream.setByteOrder(QDataStream::BigEndian);
    return stream;
}

const char *const kSoftEdgeNames[4] = {"Left", "Top", "Right", "Bottom"};

} // namespace

QByteArray pointsToByteArray(const QVector<QPointF> &points)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepared(stream) << points;
    return bytes;
}

QVector<QPointF> pointsFromByteArray(const QByteArray &bytes, bool *ok)
{
    if (ok)
        *ok = false;
    QDataStream stream(bytes);
    prepared(stream);
    // The count is checked against the bytes present before anything is
    // allocated: a damaged count must not ask for gigabytes.
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || quint64(count) * 16 > quint64(bytes.size() - 4))
        return {};
    QVector<QPointF> points;
    points.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        double x = 0;
        double y = 0;
        stream >> x >> y;
        points.append(QPointF(x, y));
    }
    if (stream.status() != QDataStream::Ok)
        return {};
    if (ok)
        *ok = true;
    return points;
}

QByteArray flagsToByteArray(const QVector<bool> &flags)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepared(stream) << flags;
    return bytes;
}

QVector<bool> flagsFromByteArray(const QByteArray &bytes, bool *ok)
{
    if (ok)
        *ok = false;
    QDataStream stream(bytes);
    prepared(stream);
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || quint64(count) > quint64(bytes.size() - 4))
        return {};
    QVector<bool> flags;
    flags.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        bool flag = false;
        stream >> flag;
        flags.append(flag);
    }
    if (stream.status() != QDataStream::Ok)
        return {};
    if (ok)
        *ok = true;
    return flags;
}

// --- Construction

Quad::Quad(const QString &name)
    : m_gpu(new GpuResources)
{
    setName(name);
    m_positions << QPointF(-0.1, -0.1) << QPointF(0.1, -0.1) << QPointF(0.1, 0.1) << QPointF(-0.1, 0.1);
    m_mask.setInverted(true);
    m_mask.setProtocol(QSharedPointer<K4::PolygonProtocol>(new SurfaceProjectionDelegate(this)));
    m_maskAttachedTo = InsideTheQuad;
    setWarpingEnabled(false);
}

Quad::Quad(const Quad &other)
    : Surface(other)
    , m_positions(other.m_positions)
    , m_transformDirty(other.m_transformDirty)
    , m_perspectiveMatrix(other.m_perspectiveMatrix)
    , m_transformValid(other.m_transformValid)
    , m_inversePerspectiveMatrix(other.m_inversePerspectiveMatrix)
    , m_transformRect(other.m_transformRect)
    , m_isPerspective(other.m_isPerspective)
    , m_warpingEnabled(other.m_warpingEnabled)
    , m_bezierEnabled(other.m_bezierEnabled)
    , m_showUvGrid(other.m_showUvGrid)
    , m_showMeshGrid(other.m_showMeshGrid)
    , m_inputOutputLinked(other.m_inputOutputLinked)
    , m_warpingSize(other.m_warpingSize)
    , m_warpingPositions(other.m_warpingPositions)
    , m_warpingUvs(other.m_warpingUvs)
    , m_bezierHorizontalLinks(other.m_bezierHorizontalLinks)
    , m_bezierVerticalLinks(other.m_bezierVerticalLinks)
    , m_softEdgeActive(other.m_softEdgeActive)
    , m_softEdgeGamma(other.m_softEdgeGamma)
    , m_softEdges(other.m_softEdges)
    , m_subdivisionLevel(other.m_subdivisionLevel)
    , m_meshPositionsDirty(other.m_warpingEnabled)
    , m_meshUvsDirty(other.m_warpingEnabled)
    , m_maskEnabled(other.m_maskEnabled)
    , m_mask(other.m_mask)
    , m_asRead(other.m_asRead)
    , m_gpu(new GpuResources)
{
    // The copied mask still shares the source's delegate: give it one that
    // maps through this quad.
    setMaskAttachedTo(other.m_maskAttachedTo);
}

Quad::~Quad() = default;

namespace {

// Numbers as the saved form writes them: 0 and -0 differ, a NaN equals itself.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(const QPointF &a, const QPointF &b)
{
    return sameBits(a.x(), b.x()) && sameBits(a.y(), b.y());
}

// Lists held once are told equal by their shared block alone, before its
// header is read: a recall compares hundreds of quads whose lists are mostly
// shared, and those headers lie all over the heap.
bool sameBits(const QVector<QPointF> &a, const QVector<QPointF> &b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    if (a.isEmpty() || a.constData() == b.constData())
        return true;
    static_assert(sizeof(QPointF) == 2 * sizeof(qreal), "a point is two numbers, without padding");
    return std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QPointF)) == 0;
}

// What a copy takes of the base, the name and the editor's marks aside.
bool sameSurfaceState(const Surface &a, const Surface &b)
{
    return a.visualId() == b.visualId() && a.isVisible() == b.isVisible() && a.isLocked() == b.isLocked()
        && sameBits(a.uvs(), b.uvs()) && a.uvFlip() == b.uvFlip() && a.blendMode() == b.blendMode()
        && a.modulationColor() == b.modulationColor() && sameBits(a.position(), b.position())
        && sameBits(a.rotation(), b.rotation()) && sameBits(a.scale(), b.scale())
        && sameBits(a.positionUv(), b.positionUv()) && sameBits(a.rotationUv(), b.rotationUv())
        && sameBits(a.scaleUv(), b.scaleUv());
}

bool sameMaskState(const Mask &a, const Mask &b)
{
    return (a.name().isSharedWith(b.name()) || a.name() == b.name()) && sameSurfaceState(a, b)
        && a.isInverted() == b.isInverted() && sameBits(a.positions(), b.positions())
        && sameBits(a.polygonUvs(), b.polygonUvs());
}

// Equal lists held twice are held once: the other takes this one's.
bool sameSharedBits(const QVector<QPointF> &mine, QVector<QPointF> &theirs)
{
    if (!sameBits(mine, theirs))
        return false;
    if (!mine.isSharedWith(theirs))
        theirs = mine;
    return true;
}

bool sameSharedFlags(const QVector<bool> &mine, QVector<bool> &theirs)
{
    if (mine != theirs)
        return false;
    if (!mine.isSharedWith(theirs))
        theirs = mine;
    return true;
}

} // namespace

bool Quad::sameStateAs(Quad &other)
{
    if (&other == this)
        return true;
    // The matrices, the drawn mesh and the GPU side follow from the rest.
    if (!sameSurfaceState(*this, other) || !sameBits(m_positions, other.m_positions)
        || m_isPerspective != other.m_isPerspective || m_warpingEnabled != other.m_warpingEnabled
        || m_bezierEnabled != other.m_bezierEnabled || m_showUvGrid != other.m_showUvGrid
        || m_showMeshGrid != other.m_showMeshGrid || m_inputOutputLinked != other.m_inputOutputLinked
        || m_warpingSize != other.m_warpingSize || m_subdivisionLevel != other.m_subdivisionLevel
        || m_softEdgeActive != other.m_softEdgeActive || !sameBits(m_softEdgeGamma, other.m_softEdgeGamma)
        || m_maskEnabled != other.m_maskEnabled || m_maskAttachedTo != other.m_maskAttachedTo
        || !sameMaskState(m_mask, other.m_mask))
        return false;
    for (int side : {LeftSide, TopSide, RightSide, BottomSide}) {
        const SoftEdgePartSettings mine = softEdge(side);
        const SoftEdgePartSettings theirs = other.softEdge(side);
        if (!sameBits(mine.width, theirs.width) || !sameBits(mine.curve, theirs.curve))
            return false;
    }
    return sameSharedBits(m_warpingPositions, other.m_warpingPositions)
        && sameSharedBits(m_warpingUvs, other.m_warpingUvs)
        && sameSharedFlags(m_bezierHorizontalLinks, other.m_bezierHorizontalLinks)
        && sameSharedFlags(m_bezierVerticalLinks, other.m_bezierVerticalLinks);
}

Surface *Quad::clone() const
{
    return new Quad(*this);
}

QString Quad::typeName() const
{
    return QStringLiteral("quad");
}

// --- GPU side

void Quad::releaseGLResources()
{
    delete m_gpu->verticalRampTexture;
    m_gpu->verticalRampTexture = nullptr;
    delete m_gpu->horizontalRampTexture;
    m_gpu->horizontalRampTexture = nullptr;
    if (m_warpingEnabled)
        releaseMeshBuffers();
}

void Quad::releaseMeshBuffers()
{
    // QGLBuffer::destroy calls GL only for a buffer that was created.
    m_meshBuffersDirty = true;
    m_gpu->verticesBuffer.destroy();
    m_gpu->uvsBuffer.destroy();
    m_gpu->indicesBuffer.destroy();
    m_softEdgeDirty = true;
    m_gpu->rampBuffers[0].destroy();
    m_gpu->rampBuffers[1].destroy();
}

QGLBuffer &Quad::verticesBuffer()
{
    return m_gpu->verticesBuffer;
}

QGLBuffer &Quad::uvsBuffer()
{
    return m_gpu->uvsBuffer;
}

QGLBuffer &Quad::indicesBuffer()
{
    return m_gpu->indicesBuffer;
}

QGLBuffer &Quad::rampBuffer(int index)
{
    return m_gpu->rampBuffers[index == 0 ? 0 : 1];
}

QImage &Quad::verticalRampImage()
{
    return m_gpu->verticalRampImage;
}

QImage &Quad::horizontalRampImage()
{
    return m_gpu->horizontalRampImage;
}

QOpenGLTexture *&Quad::verticalRampTexture()
{
    return m_gpu->verticalRampTexture;
}

QOpenGLTexture *&Quad::horizontalRampTexture()
{
    return m_gpu->horizontalRampTexture;
}

// --- Corners and the perspective mapping

QPolygonF Quad::positions()
{
    if (m_meshPositionsDirty)
        updateMesh();
    return m_positions;
}

bool Quad::setPositions(const QPolygonF &corners)
{
    if (corners.size() != 4)
        return false;
    m_positions = corners;
    m_transformDirty = true;
    return true;
}

bool Quad::hasValidTransform()
{
    updateTransform();
    return m_transformValid;
}

const QDoubleMatrix4x4 &Quad::perspectiveTransform()
{
    updateTransform();
    return m_perspectiveMatrix;
}

const QDoubleMatrix4x4 &Quad::inversePerspectiveTransform()
{
    updateTransform();
    return m_inversePerspectiveMatrix;
}

void Quad::updateTransform()
{
    if (!m_transformDirty)
        return;

    QRectF meshRectangle(-1, -1, 2, 2);
    if (m_warpingEnabled) {
        if (m_meshPositionsDirty) {
            // The rebuild brings the transform up to date itself once it
            // knows the new mesh rectangle.
            updateMesh();
            if (!m_transformDirty)
                return;
        }
        meshRectangle = boundingRectOf(m_meshVertices);
    }
    const QPolygonF square = rectCorners(meshRectangle);
    m_transformRect = meshRectangle;

    QTransform t;
    if (!QTransform::quadToQuad(square, m_positions, t)) {
        m_perspectiveMatrix = QDoubleMatrix4x4();
        m_inversePerspectiveMatrix = QDoubleMatrix4x4();
        m_transformValid = false;
        m_transformDirty = false;
        return;
    }

    const double w = t.m33();
    const double a = t.m13() / w;
    const double b = t.m23() / w;
    QDoubleMatrix4x4 m;
    m(0, 0) = t.m11() / w;
    m(0, 1) = t.m21() / w;
    m(0, 2) = 0.0;
    m(0, 3) = t.dx() / w;
    m(1, 0) = t.m12() / w;
    m(1, 1) = t.m22() / w;
    m(1, 2) = 0.0;
    m(1, 3) = t.dy() / w;
    m(2, 0) = 0.0;
    m(2, 1) = 0.0;
    // Not the identity row: keeps the projected depth of the corners
    // positive exactly while w' stays positive over the whole square.
    m(2, 2) = 1.0 - std::abs(a) - std::abs(b);
    m(2, 3) = 0.0;
    m(3, 0) = a;
    m(3, 1) = b;
    m(3, 2) = 0.0;
    m(3, 3) = 1.0;
    m_perspectiveMatrix = m;

    bool invertible = false;
    m_inversePerspectiveMatrix = m_perspectiveMatrix.inverted(&invertible);
    m_transformValid = invertible;

    if (m_transformValid) {
        for (int i = 0; i < 4; ++i) {
            const QPointF s = square.at(i);
            const QVector3D mapped = m_perspectiveMatrix.map(QVector3D(float(s.x()), float(s.y()), 1.0f));
            if (std::isnan(mapped.z()) || std::isinf(mapped.z()) || mapped.z() < 0.0f || !std::isfinite(mapped.x())
                || !std::isfinite(mapped.y()))
                m_transformValid = false;
            const QPointF p = m_perspectiveMatrix.map(s);
            if (std::abs(m_positions.at(i).x() - p.x()) + std::abs(m_positions.at(i).y() - p.y()) > 1.0)
                m_transformValid = false;
            const QPointF q = m_inversePerspectiveMatrix.map(m_positions.at(i));
            if (std::abs(s.x() - q.x()) + std::abs(s.y() - q.y()) > 1.0)
                m_transformValid = false;
        }
    }
    m_transformDirty = false;
}

QPolygonF Quad::meshSpaceCorners()
{
    const QPolygonF corners = positions();
    updateTransform();
    // The perspective maps the corners of the bounds it was made for onto
    // the quad's corners: those bounds' corners are their images in mesh
    // space, exactly. The inverse matrix gives them only to a round-off that
    // changes with every move of the corners, and the input mapping made of
    // them would tie a mask's positions to its UV points a little otherwise
    // after each move than when the mask was drawn or read.
    if (m_transformValid)
        return rectCorners(m_transformRect);
    QPolygonF result;
    result.reserve(corners.size());
    for (const QPointF &p : corners)
        result.append(m_inversePerspectiveMatrix.map(p));
    return result;
}

// --- Input side

void Quad::setUvs(const QPolygonF &uvs)
{
    // Whatever quadToQuad leaves in t is applied: with a degenerate current
    // polygon that is the identity and the grids keep their values.
    QTransform t;
    QTransform::quadToQuad(m_uvs, uvs, t);
    for (QPointF &uv : m_warpingUvs)
        uv = t.map(uv);
    m_meshPositionsDirty = true;
    m_meshUvsDirty = true;
    m_uvs = uvs;
    // The mask maps its moved UV points only once the quad's input side is
    // the new one, so that its positions stay where they were.
    QPolygonF maskUvs = m_mask.polygonUvs();
    for (QPointF &uv : maskUvs)
        uv = t.map(uv);
    m_mask.setUvsLinked(maskUvs);
    m_positionUv = center(true);
}

// --- Queries

void Quad::translate(const QPointF &offset)
{
    m_positions = positions().translated(offset);
    setPosition(center(false));
    m_transformDirty = true;
}

QRectF Quad::boundingRect()
{
    return positions().boundingRect();
}

QPointF Quad::center(bool uv)
{
    const QPolygonF &p = uv ? m_uvs : m_positions;
    const QPointF p0 = pointAt(p, 0);
    const QPointF p1 = pointAt(p, 1);
    const QPointF p2 = pointAt(p, 2);
    const QPointF p3 = pointAt(p, 3);
    QPointF intersection;
    if (QLineF(p0, p2).intersects(QLineF(p1, p3), &intersection) != QLineF::NoIntersection)
        return intersection;
    return (p0 + p1 + p2 + p3) * 0.25;
}

QPointF Quad::rightEdgePoint(bool uv)
{
    const QPolygonF &p = uv ? m_uvs : m_positions;
    const QPointF a = pointAt(p, 1);
    const QPointF b = pointAt(p, 2);
    // With an even number of rows a grid vertex sits in the middle of the
    // side: the handle goes beside it.
    if (m_warpingEnabled && (!uv || m_showUvGrid) && (m_warpingSize.height() & 1) == 0)
        return (a + 1.2 * b) / 2.2;
    return (a + b) * 0.5;
}

QPointF Quad::bottomEdgePoint(bool uv)
{
    const QPolygonF &p = uv ? m_uvs : m_positions;
    const QPointF a = pointAt(p, 2);
    const QPointF b = pointAt(p, 3);
    if (m_warpingEnabled && (!uv || m_showUvGrid) && (m_warpingSize.width() & 1) == 0)
        return (a + 1.2 * b) / 2.2;
    return (a + b) * 0.5;
}

QTransform Quad::transform() const
{
    // The matrices and the mesh are caches: bringing them up to date does not
    // change what the quad is.
    const QPolygonF corners = const_cast<Quad *>(this)->meshSpaceCorners();
    QTransform t;
    QTransform::quadToQuad(corners, m_uvs, t);
    return t;
}

QTransform Quad::inverseTransform() const
{
    return transform().inverted();
}

// --- Mask

void Quad::setMaskEnabled(bool on)
{
    if (on == m_maskEnabled)
        return;
    if (!on) {
        if (m_editMode != 0)
            setEditMode(0);
        resetMask();
        setMaskAttachedTo(InsideTheQuad);
    }
    m_maskEnabled = on;
}

void Quad::setMaskAttachedTo(int attachment)
{
    if (attachment < OverTheQuad || attachment > InsideTheMesh)
        return;
    m_maskAttachedTo = Attachment(attachment);
    installMaskDelegate(attachment == InsideTheMesh && m_warpingEnabled);
}

void Quad::installMaskDelegate(bool throughMesh)
{
    if (throughMesh)
        m_mask.setProtocol(QSharedPointer<K4::PolygonProtocol>(new MeshProjectionDelegate(this)));
    else
        m_mask.setProtocol(QSharedPointer<K4::PolygonProtocol>(new SurfaceProjectionDelegate(this)));
}

void Quad::resetMask()
{
    m_mask.setUvsLinked(QPolygonF());
}

bool Quad::isMaskInverted() const
{
    return m_mask.isInverted();
}

void Quad::setMaskInverted(bool inverted)
{
    m_mask.setInverted(inverted);
}

QPolygonF Quad::maskPositions() const
{
    return m_mask.positions();
}

void Quad::setMaskPositions(const QPolygonF &positions)
{
    m_mask.setPositionsLinked(positions);
}

QPolygonF Quad::maskUvs() const
{
    return m_mask.polygonUvs();
}

void Quad::setMaskUvs(const QPolygonF &uvs)
{
    m_mask.setUvsLinked(uvs);
}

QPolygonF Quad::maskOutputOutline()
{
    return m_mask.outputOutline();
}

QPolygonF Quad::maskInputOutline()
{
    return m_mask.inputOutline();
}

bool Quad::hasVisibleMask() const
{
    return !m_mask.positions().isEmpty() && m_editMode != 1;
}

// --- Soft edges

void Quad::setSoftEdgeActive(bool on)
{
    m_softEdgeActive = on;
    m_softEdgeDirty = true;
}

void Quad::setSoftEdgeGamma(double gamma)
{
    m_softEdgeGamma = gamma;
    m_softEdgeDirty = true;
}

SoftEdgePartSettings Quad::softEdge(int side) const
{
    return m_softEdges.value(side, SoftEdgePartSettings(0.0f, 0.5f));
}

void Quad::setSoftEdge(int side, const SoftEdgePartSettings &settings)
{
    m_softEdges.insert(side, settings);
    m_softEdgeDirty = true;
}

// --- Persistence

QVariantMap Quad::toVariantMap() const
{
    Quad *self = const_cast<Quad *>(this); // brings caches up to date only
    QVariantMap map = Surface::toVariantMap();
    map.insert(QStringLiteral("type"), QStringLiteral("quad"));

    QPolygonF corners = self->cornersToSave();
    const bool asRead = m_asRead && m_warpingEnabled;
    if (asRead && sameBits(corners, m_asRead->savedCorners))
        corners = m_asRead->corners;
    map.insert(QStringLiteral("positions"), polygonToByteArray(corners));
    if (asRead && m_asRead->positionRead && sameBits(position(), m_asRead->positionGiven))
        map.insert(QStringLiteral("position"), m_asRead->position);

    map.insert(QStringLiteral("isPerspective"), m_isPerspective);
    map.insert(QStringLiteral("warpingEnabled"), m_warpingEnabled);
    if (m_warpingEnabled) {
        map.insert(QStringLiteral("warping_size"), m_warpingSize);
        map.insert(QStringLiteral("warping_bezier"), m_bezierEnabled);
        map.insert(QStringLiteral("showUvGrid"), m_showUvGrid);
        map.insert(QStringLiteral("inputOutputLinked"), m_inputOutputLinked);
        map.insert(QStringLiteral("showMeshGrid"), m_showMeshGrid);
        map.insert(QStringLiteral("warping_positions"), pointsToByteArray(m_warpingPositions));
        map.insert(QStringLiteral("warping_uvs"), pointsToByteArray(m_warpingUvs));
        map.insert(QStringLiteral("warping_subdivisionlevel"), m_subdivisionLevel);
        if (m_bezierEnabled) {
            map.insert(QStringLiteral("warping_bezierHorizontalLinks"), flagsToByteArray(m_bezierHorizontalLinks));
            map.insert(QStringLiteral("warping_bezierVerticalLinks"), flagsToByteArray(m_bezierVerticalLinks));
        }
    }

    map.insert(QStringLiteral("maskEnabled"), m_maskEnabled);
    if (m_maskEnabled) {
        map.insert(QStringLiteral("mask"), m_mask.toVariantMap());
        map.insert(QStringLiteral("maskAttachedTo"), int(m_maskAttachedTo));
    }

    map.insert(QStringLiteral("softEdgeActive"), m_softEdgeActive);
    for (int side : {LeftSide, RightSide, TopSide, BottomSide}) {
        const SoftEdgePartSettings settings = softEdge(side);
        const QString name = QLatin1String(kSoftEdgeNames[side]);
        map.insert(QStringLiteral("softEdge") + name + QStringLiteral("Width"), settings.width);
        map.insert(QStringLiteral("softEdge") + name + QStringLiteral("Curve"), settings.curve);
    }
    return map;
}

QPolygonF Quad::cornersToSave()
{
    // Without warping, the corners as they are: the matrix read back maps
    // the square onto them, and a project saved, read and saved again is the
    // same to the byte. A warped quad stores the image of the mesh square
    // instead: read back with warping off first, it rebuilds this same
    // matrix, and the warped mesh then moves the corners back where they
    // were. The matrix is made afresh from the corners and the mesh as they
    // are now: the one kept may date from corners since reframed, and the
    // map would then depend on the order of past edits, not on the quad alone.
    positions();
    m_transformDirty = true;
    updateTransform();
    if (!m_transformValid || !m_warpingEnabled)
        return positions();
    QPolygonF corners;
    for (const QPointF &s : rectCorners(QRectF(-1, -1, 2, 2)))
        corners.append(m_perspectiveMatrix.map(s));
    return corners;
}

namespace {

// Whether a warped quad's map holds a grid: one whose warping was switched on
// but never sized saves no size and two empty point lists.
bool hasGridToRead(const QVariantMap &map)
{
    const QSize size = map.value(QStringLiteral("warping_size")).toSize();
    if (size.width() >= 1 && size.height() >= 1)
        return true;
    for (const char *key : {"warping_positions", "warping_uvs"}) {
        bool ok = false;
        const QVector<QPointF> points = pointsFromByteArray(map.value(QLatin1String(key)).toByteArray(), &ok);
        if (!ok || !points.isEmpty())
            return true;
    }
    return false;
}

} // namespace

bool Quad::fromVariantMap(const QVariantMap &map)
{
    return readQuadMap(map, nullptr);
}

bool Quad::readQuadMap(const QVariantMap &map, bool *cornersRead)
{
    if (cornersRead)
        *cornersRead = false;
    m_asRead.reset();
    Surface::fromVariantMap(map);
    m_isPerspective = map.value(QStringLiteral("isPerspective"), true).toBool();

    // A quad has exactly four corners; any other count is a damaged map.
    QPolygonF corners;
    if (!polygonFromByteArray(map.value(QStringLiteral("positions")).toByteArray(), &corners) || corners.size() != 4)
        return false;
    m_positions = corners;
    setPosition(center(false));
    m_transformDirty = true;
    setWarpingEnabled(false);
    updateTransform();
    if (cornersRead)
        *cornersRead = true;

    setWarpingEnabled(map.value(QStringLiteral("warpingEnabled"), false).toBool());
    if (m_warpingEnabled && !hasGridToRead(map)) {
        // Warping switched on, the grid never sized: saved so, it loads so.
        m_warpingSize = QSize(-1, -1);
        m_warpingPositions.clear();
        m_warpingUvs.clear();
        m_bezierHorizontalLinks.clear();
        m_bezierVerticalLinks.clear();
        setBezierEnabled(map.value(QStringLiteral("warping_bezier"), false).toBool());
        m_showUvGrid = map.value(QStringLiteral("showUvGrid"), false).toBool();
        m_showMeshGrid = map.value(QStringLiteral("showMeshGrid"), false).toBool();
        m_inputOutputLinked = map.value(QStringLiteral("inputOutputLinked"), true).toBool();
        bool ok = false;
        m_subdivisionLevel = map.value(QStringLiteral("warping_subdivisionlevel")).toInt(&ok);
        markMeshDirty();
        // Even the smallest grid sized later must stay within the drawn mesh bound.
        const qint64 level = qMax(1, m_subdivisionLevel);
        if (!ok || (level + 1) * (level + 1) > MaxDrawnMeshVertices)
            return false;
    } else if (m_warpingEnabled) {
        // A damaged size must not reach the grid before it is known to fit the
        // points saved with it: a grid is built at its size, and a size of a
        // hundred thousand cells would ask for gigabytes. Nor may it, with the
        // subdivision level, make a drawn mesh of more than MaxDrawnMeshVertices.
        {
            const QSize size = map.value(QStringLiteral("warping_size")).toSize();
            const qint64 per = map.value(QStringLiteral("warping_bezier"), false).toBool() ? 3 : 1;
            bool ok = false;
            const QVector<QPointF> saved =
                pointsFromByteArray(map.value(QStringLiteral("warping_positions")).toByteArray(), &ok);
            if (!ok || size.width() < 1 || size.height() < 1
                || (per * size.width() + 1) * (per * size.height() + 1) != qint64(saved.size()))
                return false;
            const qint64 level = qMax(1, map.value(QStringLiteral("warping_subdivisionlevel")).toInt());
            // Each factor is below 2^31, so neither product overflows.
            const qint64 drawnColumns = level * size.width();
            const qint64 drawnRows = level * size.height();
            if (drawnColumns >= MaxDrawnMeshVertices || drawnRows >= MaxDrawnMeshVertices
                || (drawnColumns + 1) * (drawnRows + 1) > MaxDrawnMeshVertices)
                return false;
        }
        setWarpingSize(map.value(QStringLiteral("warping_size")).toSize());
        setBezierEnabled(map.value(QStringLiteral("warping_bezier"), false).toBool());
        m_showUvGrid = map.value(QStringLiteral("showUvGrid"), false).toBool();
        m_showMeshGrid = map.value(QStringLiteral("showMeshGrid"), false).toBool();
        m_inputOutputLinked = map.value(QStringLiteral("inputOutputLinked"), true).toBool();

        // The lists must fit the grid they were saved with: every reader of
        // the grid indexes them by its size.
        const int vertexCount = hasGrid() ? (m_warpingSize.width() + 1) * (m_warpingSize.height() + 1) : -1;
        const int pointCount = hasGrid() ? (gridColumns() + 1) * (gridRows() + 1) : -1;

        bool ok = false;
        const QVector<QPointF> points =
            pointsFromByteArray(map.value(QStringLiteral("warping_positions")).toByteArray(), &ok);
        if (!ok || points.size() != pointCount)
            return false;
        m_warpingPositions = points;
        m_meshPositionsDirty = true;
        m_meshUvsDirty = true;

        const QVector<QPointF> uvs = pointsFromByteArray(map.value(QStringLiteral("warping_uvs")).toByteArray(), &ok);
        if (!ok || uvs.size() != vertexCount)
            return false;
        m_warpingUvs = uvs;
        m_meshPositionsDirty = true;
        m_meshUvsDirty = true;

        m_subdivisionLevel = map.value(QStringLiteral("warping_subdivisionlevel")).toInt(&ok);
        m_meshPositionsDirty = true;
        m_meshUvsDirty = true;
        if (!ok)
            return false;

        if (m_bezierEnabled) {
            for (bool horizontal : {true, false}) {
                const QString key = horizontal ? QStringLiteral("warping_bezierHorizontalLinks")
                                               : QStringLiteral("warping_bezierVerticalLinks");
                QVector<bool> links;
                const auto found = map.constFind(key);
                if (found != map.constEnd()) {
                    links = flagsFromByteArray(found->toByteArray(), &ok);
                    if (!ok)
                        return false;
                }
                if (horizontal)
                    setBezierHorizontalLinks(links);
                else
                    setBezierVerticalLinks(links);
            }
        }
    }

    const bool maskOn = map.value(QStringLiteral("maskEnabled"), false).toBool();
    if (maskOn != m_maskEnabled) {
        if (!maskOn) {
            if (m_editMode != 0)
                setEditMode(0);
            resetMask();
            setMaskAttachedTo(InsideTheQuad);
        }
        m_maskEnabled = maskOn;
    }
    if (m_maskEnabled) {
        // Through the setter, so that "Inside the Mesh" installs the mesh
        // delegate the mask's points are mapped through.
        setMaskAttachedTo(map.value(QStringLiteral("maskAttachedTo"), 0).toInt());
        const QVariantMap mask = map.value(QStringLiteral("mask")).toMap();
        m_mask.fromVariantMap(mask);
        // The mask is drawn in a flat colour and has no visual of its own
        // (-1): the fallback the base gives surfaces without one does not
        // apply.
        m_mask.setVisualId(mask.value(QStringLiteral("visualId"), -1).toInt());
    }

    m_softEdgeActive = map.value(QStringLiteral("softEdgeActive"), false).toBool();
    for (int side : {LeftSide, RightSide, TopSide, BottomSide}) {
        const QString name = QLatin1String(kSoftEdgeNames[side]);
        const float width = map.value(QStringLiteral("softEdge") + name + QStringLiteral("Width"), 0).toFloat();
        const float curve = map.value(QStringLiteral("softEdge") + name + QStringLiteral("Curve"), 0.5f).toFloat();
        m_softEdges.insert(side, SoftEdgePartSettings(width, curve));
        m_softEdgeDirty = true;
    }
    if (m_warpingEnabled) {
        const QVariant readPosition = map.value(QStringLiteral("position"));
        const QPolygonF savedCorners = cornersToSave();
        // The stage position a warped quad was saved with is not always the
        // centre of the corners saved for it: those frame the mesh square,
        // while a grid point dragged past the square widened the outline the
        // position moved with since. The saved one is the show's.
        const QPointF saved = readPosition.toPointF();
        if (readPosition.userType() == QMetaType::QPointF && std::isfinite(saved.x()) && std::isfinite(saved.y()))
            setPosition(saved);
        m_asRead = AsRead{corners, savedCorners, readPosition.userType() == QMetaType::QPointF,
            readPosition.toPointF(), position()};
    }
    return true;
}
