/*
 * Places a 3D mesh on the 2D stage, holds its UV quad, colours, lights and links, and converts
 * this state to a variant map and back. The placement setters store a value and raise a dirty
 * flag; the work waits for the next query. updateTransform3D() rebuilds the matrices and marks
 * inverse and outline stale, modelToStage() adds the output's stage matrix when calibrated, and
 * updateOutline() and updateInverseTransform3D() derive their results from that. UV changes take
 * another path: the 2D twin is transformed first, then its UVs are copied into the 3D mesh.
 */
#include "surface3d/surface3d.h"

#include "core/dialogs.h"
#include "core/geometry.h"
#include "outputs/output.h"

#include <QtCore/QLineF>
#include <QtGui/QQuaternion>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {


// Equal point counts and every coordinate within 1e-12.
bool nearlyEqual(const QPolygonF &a, const QPolygonF &b)
{
    if (a.size() != b.size())
        return false;
    // Points are compared by index, so the same quad listed from another corner counts as
    // different.
    for (int i = a.size() - 1; i >= 0; --i) {
        if (std::abs(a.at(i).x() - b.at(i).x()) > 1e-12 || std::abs(a.at(i).y() - b.at(i).y()) > 1e-12)
            return false;
    }
    return true;
}

// Links written before the mesh index was saved pin vertices of the first
// mesh; the user is told once per run that their calibration will be wrong.
void warnOfLinksWithoutMesh()
{
    static bool shown = false;
    if (shown)
        return;
    // Set before the dialog opens, so a further old link read while it is showing cannot open a
    // second one.
    shown = true;
    Dialogs::warning(nullptr, QStringLiteral("Erroneous File"),
        QStringLiteral("This file was saved with BETA incompatible with the current version. "
                       "The result will be a wrong calibration for this object."));
}

} // namespace

Surface3DLink::Surface3DLink(Surface3D *surface, int meshIndex, int vertexIndex, const QPointF &point2D)
    : m_surface(surface)
    , m_meshIndex(meshIndex)
    , m_vertexIndex(vertexIndex)
    , m_point2D(point2D)
{
}

// Starts with one light; fromVariantMap() replaces it when the map has a "lights" entry and keeps
// it otherwise.
Surface3D::Surface3D()
    : m_originUvs(defaultUvs())
{
    setModulationColor(QColor(255, 255, 255, 255));
    m_lights.append(Surface3DLight(QStringLiteral("Light 1")));
}

// The dirty flags are copied together with the matrices and outline they guard, so a stale cache
// stays marked stale in the copy and a current one need not be computed again.
Surface3D::Surface3D(const Surface3D &other)
    : Surface(other)
    , m_renderMode(other.m_renderMode)
    , m_meshPath(other.m_meshPath)
    , m_originUvs(other.m_originUvs)
    , m_transformMode(other.m_transformMode)
    , m_links(other.m_links)
    , m_editMode3D(other.m_editMode3D)
    , m_currentLink(other.m_currentLink)
    , m_currentLinkActive(other.m_currentLinkActive)
    , m_rotation3DEuler(other.m_rotation3DEuler)
    , m_wireframeColor(other.m_wireframeColor)
    , m_solidColor(other.m_solidColor)
    , m_textureColor(other.m_textureColor)
    , m_ambientColor(other.m_ambientColor)
    , m_shininess(other.m_shininess)
    , m_specularColor(other.m_specularColor)
    , m_outlineDirty(other.m_outlineDirty)
    , m_center3D(other.m_center3D)
    , m_center2D(other.m_center2D)
    , m_outline(other.m_outline)
    , m_outlineBoundingRect(other.m_outlineBoundingRect)
    , m_transformDirty(other.m_transformDirty)
    , m_translationMatrix(other.m_translationMatrix)
    , m_eulerMatrix(other.m_eulerMatrix)
    , m_scaleMatrix(other.m_scaleMatrix)
    , m_rotationMatrix(other.m_rotationMatrix)
    , m_handleMatrix(other.m_handleMatrix)
    , m_transform3D(other.m_transform3D)
    , m_inverseDirty(other.m_inverseDirty)
    , m_inverse3D(other.m_inverse3D)
    , m_calibration(other.m_calibration)
    , m_calibrationProjection(other.m_calibrationProjection)
    , m_calibrationModelView(other.m_calibrationModelView)
    , m_showOctree(other.m_showOctree)
    , m_showOctreeDepth(other.m_showOctreeDepth)
    , m_showOctreeCell(other.m_showOctreeCell)
    , m_showOctreeCellID(other.m_showOctreeCellID)
    , m_markerImage(other.m_markerImage)
    , m_markerTexture(other.m_markerTexture)
    , m_miniMarkerImage(other.m_miniMarkerImage)
    , m_miniMarkerTexture(other.m_miniMarkerTexture)
    , m_lights(other.m_lights)
    , m_meshModifications(other.m_meshModifications)
    , m_uvsModifications(other.m_uvsModifications)
{
    std::copy(std::begin(other.m_programs), std::end(other.m_programs), std::begin(m_programs));
    // The copied links still point at the source surface. They are aimed at this one, as they
    // would otherwise refer to a surface that may be deleted before the copy.
    for (Surface3DLink &link : m_links)
        link.setSurface(this);
    m_currentLink.setSurface(this);
    // Each surface's lights make their own shadow maps.
    m_lights.detach();
}

Surface3D::~Surface3D()
{
    // The UV twin goes first, as it was made from the 3D mesh.
    m_mesh2D = QSharedDataPointer<Mesh2D>();
    // Assigning an empty pointer drops one reference, so a mesh that is shared with another holder
    // outlives this surface. Doing it here fixes the order, which member destruction would
    // otherwise take from the declarations.
    m_mesh3D = QSharedDataPointer<Mesh3D>();
}

void Surface3D::releaseGLResources()
{
    // The loop changes the lights, so the list is made this surface's own first; a surface sharing
    // it keeps its own elements.
    m_lights.detach();
    for (Surface3DLight &light : m_lights)
        light.deleteShadowMap();
    if (m_mesh3D)
        m_mesh3D->releaseGLResources();
    if (m_mesh2D)
        m_mesh2D->releaseGLResources();
}

void Surface3D::setUvs(const QPolygonF &uvs)
{
    if (nearlyEqual(uvs, m_uvs))
        return;
    // The mesh's UVs already lie in the current quad, so the map leads from the old quad to the
    // new one, not from the origin quad. It has to be computed before m_uvs is overwritten below.
    if (m_mesh2D) {
        QTransform map;
        QTransform::quadToQuad(m_uvs, uvs, map);
        m_mesh2D->transformUvs(map);
        if (m_mesh3D)
            m_mesh3D->copyUvsFrom(*m_mesh2D.constData());
    }
    m_uvs = uvs;
    // m_positionUv caches the centre of the quad and has to follow each change of m_uvs.
    m_positionUv = center(true);
}

void Surface3D::setModulationColor(const QColor &color)
{
    Surface::setModulationColor(color);
    if (m_mesh3D)
        m_mesh3D->setColor(color);
}

// Changes the origin quad but keeps the mapping from origin to current UVs. Example: the origin is
// the unit square and m_uvs spans 0 to 0.5 on both axes, so the map halves. A new origin covering
// x 0 to 0.5 and y 0 to 1 gives m_uvs x 0 to 0.25 and y 0 to 0.5. The old origin is needed for the
// map, so it is replaced last.
void Surface3D::setOriginUvs(const QPolygonF &uvs)
{
    QTransform map;
    QTransform::quadToQuad(m_originUvs, m_uvs, map);
    m_uvs = map.map(uvs);
    m_positionUv = center(true);
    m_originUvs = uvs;
}

// Position, rotation and scale enter the matrices built by updateTransform3D(), so each of these
// overrides marks them stale after the base has stored the value.
void Surface3D::setPosition(const QPointF &position)
{
    Surface::setPosition(position);
    m_transformDirty = true;
}

void Surface3D::setRotation(double rotation)
{
    Surface::setRotation(rotation);
    m_transformDirty = true;
}

void Surface3D::setScale(double scale)
{
    Surface::setScale(scale);
    m_transformDirty = true;
}

Surface *Surface3D::clone() const
{
    return new Surface3D(*this);
}

void Surface3D::translate(const QPointF &)
{
    // A 3D surface moves only through its position.
}

QRectF Surface3D::boundingRect()
{
    updateOutline();
    return m_outlineBoundingRect;
}

QPointF Surface3D::center(bool uv)
{
    if (uv)
        return quadCenter(m_uvs);
    updateOutline();
    // This is the stage image of m_center3D, which need not be the middle of the bounding
    // rectangle.
    return m_center2D;
}

QPointF Surface3D::rightEdgePoint(bool uv)
{
    if (uv)
        return (uvTopRight() + uvBottomRight()) / 2;
    // From the rectangle and handle matrix as last computed: nothing is
    // refreshed here.
    const QRectF &r = m_outlineBoundingRect;
    // A rectangle at (10, 20) of size 100 x 40 gives (110, 40), which the handle matrix then turns
    // about the position. A call to boundingRect() beforehand brings both rectangle and matrix up
    // to date.
    return m_handleMatrix.map(QPointF(r.x() + r.width(), r.y() + r.height() / 2));
}

QPointF Surface3D::bottomEdgePoint(bool uv)
{
    if (uv)
        return (uvBottomRight() + uvBottomLeft()) / 2;
    const QRectF &r = m_outlineBoundingRect;
    return m_handleMatrix.map(QPointF(r.x() + r.width() / 2, r.y() + r.height()));
}

QString Surface3D::typeName() const
{
    return QStringLiteral("surface3D");
}

void Surface3D::setRenderMode(int bits, bool on)
{
    if (on)
        m_renderMode |= bits;
    else
        m_renderMode &= ~bits;
}

bool Surface3D::hasRenderMode(int bits) const
{
    // Zero asks whether no bit is set. The masked test below would answer true for it in any mode.
    if (bits == 0)
        return m_renderMode == 0;
    // All the requested bits must be set: with mode 5, asking for 4 is true, but asking for 6 is
    // false, as 5 & 6 is 4.
    return (m_renderMode & bits) == bits;
}

void Surface3D::setRotation3DEuler(const QVector3D &angles)
{
    m_rotation3DEuler = angles;
    m_transformDirty = true;
}

namespace {

// Premultiplied blending adds the source colour without scaling it by alpha, so the channels are
// scaled here: white at alpha 0.5 becomes 0.5 in all four. The stored colours stay unscaled, and
// those are what toVariantMap() writes.
QColor asDrawn(const QColor &color, unsigned int blendMode)
{
    if (blendMode != Surface::OverPremultiplied)
        return color;
    return QColor::fromRgbF(color.redF() * color.alphaF(), color.greenF() * color.alphaF(),
        color.blueF() * color.alphaF(), color.alphaF());
}

} // namespace

QColor Surface3D::renderWireframeColor() const
{
    return asDrawn(m_wireframeColor, blendMode());
}

QColor Surface3D::renderSolidColor() const
{
    return asDrawn(m_solidColor, blendMode());
}

QColor Surface3D::renderTextureColor() const
{
    return asDrawn(m_textureColor, blendMode());
}

void Surface3D::setMeshPath(const Mesh3DFilePath &path)
{
    if (m_meshPath == path)
        return;
    m_meshPath = path;
    // The origin quad belongs to the former file, so a new path starts again from the default;
    // setting the same path keeps it.
    m_originUvs = defaultUvs();
}

void Surface3D::setMesh(const Mesh3DFilePath &path, const QSharedDataPointer<Mesh3D> &mesh3D,
    const QSharedDataPointer<Mesh2D> &mesh2D)
{
    // Comes first because it may reset m_originUvs, from which the map below is built.
    setMeshPath(path);
    m_mesh2D = mesh2D;
    m_mesh3D = mesh3D;
    QTransform map;
    QTransform::quadToQuad(m_originUvs, m_uvs, map);
    // The surface lays the UVs out at once, so it holds its own copies from
    // here on and the file's meshes stay as loaded.
    if (m_mesh3D) {
        m_mesh3D.detach();
        if (m_mesh2D) {
            // The non-const access detaches the twin before it is changed, while constData() on
            // the next line reads it without another detach.
            m_mesh2D->transformUvs(map);
            m_mesh3D->copyUvsFrom(*m_mesh2D.constData());
        }
    }
    refreshLights();
    // Only the outline depends on the mesh's vertices; the matrices are built from the placement
    // and the calibration, so they stay valid.
    m_outlineDirty = true;
}

void Surface3D::refreshLights()
{
    m_lights.detach();
    // Each light is given the position it already has, so the value stays and only what the setter
    // does along with it is repeated.
    for (Surface3DLight &light : m_lights)
        light.setPosition(light.position());
}

QStringList Surface3D::lightNames() const
{
    QStringList names;
    for (const Surface3DLight &light : m_lights)
        names.append(light.name());
    return names;
}


void Surface3D::updateTransform3D()
{
    if (!m_transformDirty)
        return;

    // The model is oriented by the Euler angles, scaled, turned in the stage
    // plane about its centre by the base's rotation and moved to the position.
    // The stage rotation comes last in the product, so it turns about the
    // viewing axis as seen from the model's rotated frame.
    m_translationMatrix.setToIdentity();
    m_translationMatrix.translate(m_position.x(), m_position.y(), 0.0);
    m_eulerMatrix.setToIdentity();
    m_eulerMatrix.rotateQuaternion(quaternionFromEulerAngles(m_rotation3DEuler));
    // The stage's viewing axis expressed in the model's frame. If the Euler turn is 180 degrees
    // about y, the axis becomes (0, 0, 1), and the Euler matrix, applied after the rotation, turns
    // it back to (0, 0, -1) on the stage.
    const QVector3D axis = m_eulerMatrix.inverted().map(QVector3D(0.0f, 0.0f, -1.0f));
    m_scaleMatrix.setToIdentity();
    m_scaleMatrix.scale(m_scale, m_scale, m_scale);
    m_rotationMatrix.setToIdentity();
    m_rotationMatrix.rotate(m_rotation, axis);
    // Applied to a point from right to left. The scale is the same on all axes, so it commutes
    // with the rotations on either side of it.
    m_transform3D = m_translationMatrix * m_eulerMatrix * m_scaleMatrix * m_rotationMatrix;
    // A valid calibration places the model through its camera instead.
    if (isCalibrated())
        m_transform3D = m_calibrationProjection * m_calibrationModelView;

    // Turns about the position, not the stage origin: with the position at (100, 50), that point
    // is moved to (0, 0), rotated in place and moved back. It is built from the position and
    // rotation even when a calibration replaces m_transform3D.
    m_handleMatrix.setToIdentity();
    m_handleMatrix.translate(m_position.x(), m_position.y());
    m_handleMatrix.rotate(m_rotation, 0.0, 0.0, -1.0);
    m_handleMatrix.translate(-m_position.x(), -m_position.y());

    m_transformDirty = false;
    // Both results derive from the matrices above, so a rebuild makes them stale, and each clears
    // its own flag once recomputed.
    m_inverseDirty = true;
    m_outlineDirty = true;
}

QDoubleMatrix4x4 Surface3D::modelToStage()
{
    updateTransform3D();
    // Calibrated, the transform ends in the calibration output's normalised
    // device square, which the output's stage matrix places on the stage.
    if (isCalibrated()) {
        QDoubleMatrix4x4 stage(m_calibration->output()->stageMatrix());
        stage.optimize();
        return stage * m_transform3D;
    }
    return m_transform3D;
}

void Surface3D::updateOutline()
{
    // Must run before the flag is tested: a setter marks only the transform, and it is the rebuild
    // in this call that raises m_outlineDirty. Testing first would return the old outline after a
    // move.
    const QDoubleMatrix4x4 toStage = modelToStage();
    if (!m_outlineDirty)
        return;
    // The outline bounds the stage images of the mesh's vertices; a surface
    // whose meshes are not set has none, and a null rectangle.
    m_outline = hasMesh() ? m_mesh3D.constData()->projectedBounds(toStage) : QPolygonF(QRectF());
    m_outlineBoundingRect = m_outline.boundingRect();
    const QVector3D center = toStage.map(m_center3D);
    m_center2D = QPointF(center.x(), center.y());
    m_outlineDirty = false;
}

QPolygonF Surface3D::outline()
{
    updateOutline();
    return m_outline;
}

void Surface3D::updateInverseTransform3D()
{
    // Both flags count, because m_inverseDirty is raised only when the transform is rebuilt; after
    // a setter alone, just m_transformDirty is set.
    if (!m_inverseDirty && !m_transformDirty)
        return;
    m_inverse3D = modelToStage().inverted();
    // Cleared after the call above, since modelToStage() may rebuild the transform and raise this
    // flag again.
    m_inverseDirty = false;
}

QDoubleMatrix4x4 Surface3D::inverseTransform3D()
{
    updateInverseTransform3D();
    return m_inverse3D;
}

QVariantMap Surface3D::toVariantMap() const
{
    QVariantMap map = Surface::toVariantMap();
    // Inserted after the base's entries, so it replaces any "type" the base may have written.
    map.insert(QStringLiteral("type"), typeName());
    map.insert(QStringLiteral("renderMode"), m_renderMode);
    map.insert(QStringLiteral("meshPath"), m_meshPath.toVariantMap());
    map.insert(QStringLiteral("rotation3DEuler"), m_rotation3DEuler);
    map.insert(QStringLiteral("transformMode"), m_transformMode);

    QVariantList links;
    // The owning surface is not written; fromVariantMap() gives each link the surface that reads
    // it.
    for (const Surface3DLink &link : m_links) {
        QVariantMap entry;
        entry.insert(QStringLiteral("meshID"), link.meshIndex());
        entry.insert(QStringLiteral("vertexID"), link.vertexIndex());
        entry.insert(QStringLiteral("2D"), link.point2D());
        links.append(entry);
    }
    map.insert(QStringLiteral("3D2DLinks"), links);

    QVariantList lights;
    const QVector<Surface3DLight> lightsCopy = m_lights;
    for (const Surface3DLight &light : lightsCopy)
        lights.append(light.toVariantMap());
    map.insert(QStringLiteral("lights"), lights);

    map.insert(QStringLiteral("wireframeColor"), m_wireframeColor);
    map.insert(QStringLiteral("solidColor"), m_solidColor);
    map.insert(QStringLiteral("textureColor"), m_textureColor);
    map.insert(QStringLiteral("ambientColor"), m_ambientColor);
    map.insert(QStringLiteral("specularColor"), m_specularColor);
    map.insert(QStringLiteral("shininess"), m_shininess);
    map.insert(QStringLiteral("meshModifications"), QVariant::fromValue(m_meshModifications));
    map.insert(QStringLiteral("uvsModifications"), QVariant::fromValue(m_uvsModifications));
    map.insert(QStringLiteral("originUvs"), polygonToByteArray(m_originUvs));
    return map;
}

// Keeps reading after a base failure and reports it only in the final result, so a false return
// can leave the surface partly or wholly filled. Absent optional keys keep the values already
// held.
bool Surface3D::fromVariantMap(const QVariantMap &map)
{
    // The base stops at the first key it cannot read, leaving the rest of the
    // surface unread, and the UV operations work on a quad: either refuses the
    // map, whatever the keys below hold.
    const bool baseRead = Surface::fromVariantMap(map) && m_uvs.size() == 4;

    m_renderMode = map.value(QStringLiteral("renderMode")).toInt();
    // Loads the model when the file exists; a missing file is not looked for.
    m_meshPath.fromVariantMap(map.value(QStringLiteral("meshPath")).toMap(), false);

    const auto oldRotation = map.constFind(QStringLiteral("rotation3D"));
    if (oldRotation != map.constEnd()) {
        // Older files kept the orientation as a quaternion.
        m_rotation3DEuler = matrixToEulerAngles(oldRotation->value<QQuaternion>());
    } else {
        m_rotation3DEuler = map.value(QStringLiteral("rotation3DEuler")).value<QVector3D>();
    }
    // The values were read without going through the setters, so the matrices are marked stale
    // here.
    m_transformDirty = true;

    const auto links = map.constFind(QStringLiteral("3D2DLinks"));
    if (links != map.constEnd()) {
        const QVariantList entries = links->toList();
        for (const QVariant &value : entries) {
            const QVariantMap entry = value.toMap();
            if (!entry.contains(QStringLiteral("meshID")))
                warnOfLinksWithoutMesh();
            // An entry without "meshID" yields index 0, the first mesh.
            m_links.append(Surface3DLink(this, entry.value(QStringLiteral("meshID")).toInt(),
                entry.value(QStringLiteral("vertexID")).toInt(), entry.value(QStringLiteral("2D")).toPointF()));
        }
        // Links imply mode 1 for maps that lack "transformMode". The explicit key is read
        // afterwards and wins: a map with links and transformMode 0 ends in mode 0.
        if (!m_links.isEmpty())
            m_transformMode = 1;
    }
    const auto transformMode = map.constFind(QStringLiteral("transformMode"));
    if (transformMode != map.constEnd())
        m_transformMode = transformMode->toInt();

    const auto lights = map.constFind(QStringLiteral("lights"));
    if (lights != map.constEnd()) {
        m_lights.clear();
        const QVariantList entries = lights->toList();
        for (const QVariant &value : entries) {
            Surface3DLight light;
            light.fromVariantMap(value.toMap());
            m_lights.append(light);
        }
    }

    const auto shininess = map.constFind(QStringLiteral("shininess"));
    if (shininess != map.constEnd())
        m_shininess = shininess->toFloat();
    // Pairs each key with the field it fills; the names must match those written by
    // toVariantMap(), or the colour silently keeps its present value.
    const struct {
        const char *key;
        QColor *field;
    } colors[] = {{"ambientColor", &m_ambientColor}, {"specularColor", &m_specularColor},
        {"wireframeColor", &m_wireframeColor}, {"solidColor", &m_solidColor}, {"textureColor", &m_textureColor}};
    for (const auto &color : colors) {
        const auto value = map.constFind(QLatin1String(color.key));
        if (value != map.constEnd())
            *color.field = value->value<QColor>();
    }

    const auto meshModifications = map.constFind(QStringLiteral("meshModifications"));
    if (meshModifications != map.constEnd())
        m_meshModifications = meshModifications->value<MeshModifications>();
    const auto uvsModifications = map.constFind(QStringLiteral("uvsModifications"));
    if (uvsModifications != map.constEnd())
        m_uvsModifications = uvsModifications->value<UvsModifications>();

    const auto originUvs = map.constFind(QStringLiteral("originUvs"));
    if (originUvs != map.constEnd()) {
        QPolygonF polygon;
        // Decoded into a local polygon first, so data that cannot be read leaves m_originUvs as it
        // was.
        if (!polygonFromByteArray(originUvs->toByteArray(), &polygon))
            return false;
        m_originUvs = polygon;
    }
    return baseRead;
}
