/*
 * Keeps a light's place both as a point and as polar values around its look-at point, converts it
 * to and from a stored map, and renders its depth texture for shadows. Setters do no GL work: they
 * mark the matrices dirty or the shadow map for rebuild, and beginShadowPass acts on both marks.
 * It returns true when the caller has to draw the scene's depth, which endShadowPass then closes.
 * loadShadowTextureMatrix uses the matrices that pass left behind. Matrices are 16 doubles in
 * OpenGL's column-major order, and the shadow map methods need a current GL context.
 */
#include "surface3d/surface3dlight.h"

#include "core/log.h"
#include "core/storedrange.h"

#include <QtWidgets/QWidget>

// Has to stand before the GL headers: glext.h declares functions such as glGenFramebuffers only
// when it is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The smallest side of a shadow map, at level 1, and the largest level the
// size follows: 32 doubled 8 times is 8192, far beyond what a surface's
// shadow needs, and well inside an int.
constexpr int kSmallestShadowMap = 32;
constexpr int kLargestShadowMapDoublings = 8;
// Levels with a size of their own in the interface.
constexpr int kShadowMapLevels = 8;
// Samples per axis of the shadow lookup the panel offers: the shader reads
// the square of it for every pixel.
constexpr int kFewestShadowSamples = 1;
constexpr int kMostShadowSamples = 10;

// A zero vector stays zero instead of turning into NaN through the division.
void normalize(double v[3])
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0)
        return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

// out must not be a or b: its elements are written while the inputs are still being read.
void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

// Builds a view matrix in which the eye is the origin and the target lies along -z. The up vector
// must not be parallel to the line of sight, or s becomes zero and the matrix collapses;
// updateShadowMatrices picks its up vector with that in mind.
void lookAtMatrix(double *out, const QVector3D &eye, const QVector3D &target, const QVector3D &up)
{
    double f[3] = {double(target.x()) - double(eye.x()), double(target.y()) - double(eye.y()),
        double(target.z()) - double(eye.z())};
    normalize(f);
    const double upVector[3] = {double(up.x()), double(up.y()), double(up.z())};
    double s[3];
    cross(f, upVector, s);
    normalize(s);
    double u[3];
    cross(s, f, u);
    // The axes s, u and -f are the rows of the rotation, so in column-major order their components
    // interleave. u needs no normalizing, being the cross product of two perpendicular unit
    // vectors.
    const double columns[16] = {s[0], u[0], -f[0], 0.0, s[1], u[1], -f[1], 0.0, s[2], u[2], -f[2], 0.0, 0.0, 0.0,
        0.0, 1.0};
    std::copy(std::begin(columns), std::end(columns), out);
    // Multiplied on the right, so a point is first moved relative to the eye and then rotated.
    translateMatrix(out, -double(eye.x()), -double(eye.y()), -double(eye.z()));
}

// Same matrix as glFrustum, written to memory instead of the GL stack. Opposite planes must differ
// and both depths be positive. The -1 in out[11] makes w equal to -z. With near 1 and far 3,
// out[10] is -2 and out[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
void frustumMatrix(double *out, double left, double right, double bottom, double top, double nearPlane,
    double farPlane)
{
    std::fill(out, out + 16, 0.0);
    out[0] = 2.0 * nearPlane / (right - left);
    out[5] = 2.0 * nearPlane / (top - bottom);
    out[8] = (right + left) / (right - left);
    out[9] = (top + bottom) / (top - bottom);
    out[10] = (-farPlane - nearPlane) / (farPlane - nearPlane);
    out[11] = -1.0;
    out[14] = -(2.0 * nearPlane * farPlane) / (farPlane - nearPlane);
}

// halfAngle is in radians and covers half the vertical opening; aspect is width over height. A
// half-angle of pi / 4 with near 1 puts top at about 1.
void perspectiveMatrix(double *out, double halfAngle, double aspect, double nearPlane, double farPlane)
{
    const double top = double(std::tan(float(halfAngle))) * nearPlane;
    const double right = aspect * top;
    frustumMatrix(out, -right, right, -top, top, nearPlane, farPlane);
}

// Multiplies by a translation on the right. Only the last column changes, and it is computed from
// the first three, so working in place is fine.
void translateMatrix(double *matrix, double x, double y, double z)
{
    for (int row = 0; row < 4; ++row)
        matrix[12 + row] += x * matrix[row] + y * matrix[4 + row] + z * matrix[8 + row];
}

Surface3DLight::Surface3DLight() = default;

Surface3DLight::Surface3DLight(const QString &name)
    : m_name(name)
{
}

Surface3DLight::Surface3DLight(const Surface3DLight &other)
{
    *this = other;
}

Surface3DLight &Surface3DLight::operator=(const Surface3DLight &other)
{
    // Without this, forgetShadowMap below would drop the light's own GL names on self-assignment.
    if (this == &other)
        return *this;
    m_name = other.m_name;
    m_position = other.m_position;
    m_distance = other.m_distance;
    m_longitude = other.m_longitude;
    m_latitude = other.m_latitude;
    m_color = other.m_color;
    m_attenuated = other.m_attenuated;
    m_attenuationType = other.m_attenuationType;
    m_attenuation = other.m_attenuation;
    m_spot = other.m_spot;
    m_spotLookAt = other.m_spotLookAt;
    m_spotExponent = other.m_spotExponent;
    m_spotCutoff = other.m_spotCutoff;
    m_spotDirection = other.m_spotDirection;
    std::copy(std::begin(other.m_projectionMatrix), std::end(other.m_projectionMatrix), m_projectionMatrix);
    std::copy(std::begin(other.m_viewMatrix), std::end(other.m_viewMatrix), m_viewMatrix);
    m_shadowMapEnabled = other.m_shadowMapEnabled;
    m_shadowMapSize = other.m_shadowMapSize;
    m_shadowMapSamples = other.m_shadowMapSamples;
    m_shadowMapOffset = other.m_shadowMapOffset;
    // The GL objects belong to the light that made them; whoever copies a light
    // gets none and makes its own, with its own matrices.
    forgetShadowMap();
    return *this;
}

Surface3DLight::~Surface3DLight() = default;

// Zeroes the names without any GL call, so lights can be copied with no context current. Both
// marks are set so that the next shadow pass builds a map and matrices of its own.
void Surface3DLight::forgetShadowMap()
{
    m_matricesDirty = true;
    m_shadowMapNeedsRebuild = true;
    m_shadowMapCreated = false;
    m_shadowFramebuffer = 0;
    m_shadowDepthTexture = 0;
    m_shadowPassOpen = false;
}

// Inverse of setShadowMapLevel for the sizes on offer: 256 is 32 << 3, so level 4. A size between
// the steps, such as 300, gives 0, the same answer as a switched-off map.
int Surface3DLight::shadowMapLevel() const
{
    if (!m_shadowMapEnabled)
        return 0;
    for (int level = 1; level <= kShadowMapLevels; ++level) {
        if (kSmallestShadowMap << (level - 1) == m_shadowMapSize)
            return level;
    }
    return 0;
}

// Only marks the map; the texture is replaced in the next createShadowMap, where a context is
// current.
void Surface3DLight::setShadowMapEnabled(bool enabled)
{
    m_shadowMapEnabled = enabled;
    m_shadowMapNeedsRebuild = true;
}

void Surface3DLight::setShadowMapSize(int size)
{
    m_shadowMapSize = size;
    m_shadowMapNeedsRebuild = true;
}

// Level 0 switches the map off but keeps its size, so enabling it again through
// setShadowMapEnabled brings back the former resolution. Level 1 is 32 pixels a side, level 8 is
// 4096.
void Surface3DLight::setShadowMapLevel(int level)
{
    if (level == 0) {
        m_shadowMapEnabled = false;
    } else {
        m_shadowMapEnabled = true;
        // Bounded: unbounded doubling runs out of int from level 27 on.
        m_shadowMapSize = kSmallestShadowMap << std::max(0, std::min(level - 1, kLargestShadowMapDoublings));
    }
    m_shadowMapNeedsRebuild = true;
}

// Goes through the assignment operator, so the shadow map state is reset along with the settings;
// just the name is kept.
void Surface3DLight::reset()
{
    const QString name = m_name;
    *this = Surface3DLight(name);
}

// The spot direction is left out because it follows from the position and the look-at point.
// Adding a "spotDirection" key would also make fromVariantMap take the map for an old one and
// ignore "spotLookAt".
QVariantMap Surface3DLight::toVariantMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), m_name);
    map.insert(QStringLiteral("pos"), m_position);
    map.insert(QStringLiteral("distance"), m_distance);
    map.insert(QStringLiteral("longitude"), m_longitude);
    map.insert(QStringLiteral("latitude"), m_latitude);
    map.insert(QStringLiteral("color"), m_color);
    map.insert(QStringLiteral("isAttenuated"), m_attenuated);
    map.insert(QStringLiteral("attenuationType"), m_attenuationType);
    map.insert(QStringLiteral("attenuation"), m_attenuation);
    map.insert(QStringLiteral("isSpot"), m_spot);
    map.insert(QStringLiteral("spotLookAt"), m_spotLookAt);
    map.insert(QStringLiteral("spotExponent"), m_spotExponent);
    map.insert(QStringLiteral("spotCutoff"), m_spotCutoff);
    map.insert(QStringLiteral("shadowMapSize"), m_shadowMapSize);
    map.insert(QStringLiteral("shadowMapSamples"), m_shadowMapSamples);
    map.insert(QStringLiteral("shadowMapOffset"), m_shadowMapOffset);
    map.insert(QStringLiteral("shadowMapEnabled"), m_shadowMapEnabled);
    return map;
}

// Outside the groups guarded by a key test, a missing key reads as the empty value of its type:
// zero, false or an empty string. The name is read first because the range checks further down put
// it in their messages.
bool Surface3DLight::fromVariantMap(const QVariantMap &map)
{
    m_name = map.value(QStringLiteral("name")).toString();
    m_position = map.value(QStringLiteral("pos")).value<QVector3D>();

    // The position is never recomputed from the polar values: it is the
    // reference, and the polar values of old maps follow from it.
    if (map.contains(QStringLiteral("distance"))) {
        m_distance = map.value(QStringLiteral("distance")).toFloat();
        m_longitude = map.value(QStringLiteral("longitude")).toFloat();
        m_latitude = map.value(QStringLiteral("latitude")).toFloat();
    } else {
        updatePolarFromPosition();
    }

    m_color = map.value(QStringLiteral("color")).value<QVector3D>();
    m_attenuated = map.value(QStringLiteral("isAttenuated")).toBool();
    m_attenuationType = map.value(QStringLiteral("attenuationType")).toInt();
    m_attenuation = map.value(QStringLiteral("attenuation")).toFloat();
    m_spot = map.value(QStringLiteral("isSpot")).toBool();

    // Older maps stored the direction instead of the look-at point.
    const auto direction = map.constFind(QStringLiteral("spotDirection"));
    // A position of (1, 2, 3) with a stored direction of (0, -1, 0) gives the look-at point (1, 1,
    // 3).
    if (direction != map.constEnd())
        m_spotLookAt = m_position + direction->value<QVector3D>();
    else
        m_spotLookAt = map.value(QStringLiteral("spotLookAt")).value<QVector3D>();
    // Needs the position and the look-at point just read, so it has to come after both.
    m_spotDirection = (m_spotLookAt - m_position).normalized();

    m_spotExponent = map.value(QStringLiteral("spotExponent")).toFloat();
    m_spotCutoff = map.value(QStringLiteral("spotCutoff")).toFloat();

    // This key stands for the whole group: without it the samples and the offset keep their
    // present values too. The size range works out as 32 to 32 << 7 = 4096.
    if (map.contains(QStringLiteral("shadowMapSize"))) {
        // Both size the shadow pass: the map's side its texture, the samples
        // the lookup loop of every lit pixel. A file gets what the panel
        // offers.
        m_shadowMapSize = storedIntInRange(map.value(QStringLiteral("shadowMapSize")), kSmallestShadowMap,
            kSmallestShadowMap << (kShadowMapLevels - 1), QStringLiteral("Light \"%1\" shadowMapSize").arg(m_name));
        m_shadowMapSamples = storedIntInRange(map.value(QStringLiteral("shadowMapSamples")), kFewestShadowSamples,
            kMostShadowSamples, QStringLiteral("Light \"%1\" shadowMapSamples").arg(m_name));
        m_shadowMapOffset = map.value(QStringLiteral("shadowMapOffset")).toFloat();
    }
    // Maps written before the switch was stored leave it as it is: on, in the
    // new light the surface reads into.
    const auto enabled = map.constFind(QStringLiteral("shadowMapEnabled"));
    if (enabled != map.constEnd())
        m_shadowMapEnabled = enabled->toBool();
    return true;
}

// Latitude is the angle from the +y axis, not from the horizon: 0 is straight above the look-at
// point, 90 level with it. Longitude turns from +z towards +x. An offset of (3, 0, 3) gives
// distance 4.24, latitude 90 and longitude 45.
void Surface3DLight::updatePolarFromPosition()
{
    const QVector3D v = m_position - m_spotLookAt;
    const float length = v.length();
    m_distance = length;
    // A light on its look-at point has no direction; 270 marks that case.
    // The ratio is clamped because rounding can take it a hair past 1.
    m_latitude = length != 0.0f
        ? float(std::acos(std::max(-1.0, std::min(1.0, double(v.y() / length)))) * 57.29577951308232)
        : 270.0f;
    m_longitude = v.x() == 0.0f && v.z() == 0.0f
        ? 0.0f
        : float(std::atan2(double(v.x()), double(v.z())) * 57.29577951308232);
}

// Reverse of updatePolarFromPosition, turning around a fixed look-at point. u is the unit vector
// from that point to the light, so the direction holds even at distance 0. The 270 mark works as
// an ordinary angle here: with longitude 0 and distance 5 the light leaves its look-at point along
// -z.
void Surface3DLight::updatePositionFromPolar()
{
    const float lon = float(double(m_longitude) * 0.017453292519943295);
    const float lat = float(double(m_latitude) * 0.017453292519943295);
    const QVector3D u(std::sin(lon) * std::sin(lat), std::cos(lat), std::cos(lon) * std::sin(lat));
    m_spotDirection = -u;
    m_position = m_spotLookAt + m_distance * u;
}

// The look-at point stays put, so the polar values have to be derived again; otherwise the next
// setDistance would throw the light back to its old bearing.
void Surface3DLight::setPosition(const QVector3D &position)
{
    m_position = position;
    updatePolarFromPosition();
    m_spotDirection = (m_spotLookAt - m_position).normalized();
    m_matricesDirty = true;
}

void Surface3DLight::setDistance(float distance)
{
    m_distance = distance;
    updatePositionFromPolar();
    m_matricesDirty = true;
}

// The polar setters keep the angle as given, without wrapping: 400 stays 400 while the light
// stands where 40 would put it.
void Surface3DLight::setLongitude(float longitude)
{
    m_longitude = longitude;
    updatePositionFromPolar();
    m_matricesDirty = true;
}

void Surface3DLight::setLatitude(float latitude)
{
    m_latitude = latitude;
    updatePositionFromPolar();
    m_matricesDirty = true;
}

void Surface3DLight::setSpot(bool spot)
{
    m_spot = spot;
    m_matricesDirty = true;
}

// Here the light stays where it is and the polar values change, as they are measured from the
// point that moves.
void Surface3DLight::setSpotLookAt(const QVector3D &lookAt)
{
    m_spotLookAt = lookAt;
    updatePolarFromPosition();
    m_spotDirection = (m_spotLookAt - m_position).normalized();
    m_matricesDirty = true;
}

// The cutoff, in degrees, caps the opening of the shadow frustum, so the projection depends on it.
void Surface3DLight::setSpotCutoff(float cutoff)
{
    m_spotCutoff = cutoff;
    m_matricesDirty = true;
}

// --- Shadow map ---------------------------------------------------------------------------------

void Surface3DLight::releaseShadowObjects()
{
    // Tests the names rather than m_shadowMapCreated, because createShadowMap also calls this for
    // a failed map, before that flag is ever set.
    if (m_shadowFramebuffer) {
        GLuint framebuffer = m_shadowFramebuffer;
        glDeleteFramebuffers(1, &framebuffer);
    }
    if (m_shadowDepthTexture) {
        GLuint texture = m_shadowDepthTexture;
        glDeleteTextures(1, &texture);
    }
    m_shadowFramebuffer = 0;
    m_shadowDepthTexture = 0;
    m_shadowMapCreated = false;
}

// Returns true only when a new map was made, whose texture is still undrawn; false means the old
// one still fits or none could be made. m_previousFramebuffer must already hold the caller's
// binding, since it is bound again at the end.
bool Surface3DLight::createShadowMap()
{
    if (m_shadowMapCreated && !m_shadowMapNeedsRebuild)
        return false;
    if (m_shadowMapCreated)
        releaseShadowObjects();

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps, and with just level 0 uploaded the texture
    // would be incomplete. Nearest also gives the stored depths unblended.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // The null pointer allocates storage without filling it, so the GL_UNSIGNED_BYTE type does not
    // limit the depth precision.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, m_shadowMapSize, m_shadowMapSize, 0, GL_DEPTH_COMPONENT,
        GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_shadowDepthTexture = texture;

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // There is no colour attachment; a draw or read buffer naming one can make the framebuffer
    // incomplete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
    m_shadowFramebuffer = framebuffer;

    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Comes before the status is judged, so the caller's framebuffer is back on success and
    // failure alike.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_previousFramebuffer));
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        m_shadowMapNeedsRebuild = false;
        m_shadowMapCreated = true;
    } else {
        // Nothing can be drawn into it: the objects go at once, and the next
        // pass tries again.
        qLogMsg() << "Surface3DLight::createShadowMap:" << m_name << "has no shadow map of size"
                  << m_shadowMapSize << "(framebuffer status" << Qt::hex << status << Qt::dec << ")";
        releaseShadowObjects();
    }
    return m_shadowMapCreated;
}

// Aims the light's frustum at the sphere given by centre and radius. Returns true when the
// matrices were recomputed, which tells beginShadowPass that the depths drawn with the old ones no
// longer match.
bool Surface3DLight::updateShadowMatrices(const QVector3D &centre, float radius)
{
    if (!m_matricesDirty)
        return false;

    // Straight above or below its look-at point the light looks along the
    // usual up vector, which then leaves the view undefined: up is taken
    // along z there.
    QVector3D up(0.0f, 1.0f, 0.0f);
    const QVector3D direction = m_spotLookAt - m_position;
    // The squared length is the squared sine of the angle between the two, so the limit is about a
    // millionth of a radian.
    if (QVector3D::crossProduct(direction.normalized(), up).lengthSquared() < 1e-12f)
        up = QVector3D(0.0f, 0.0f, 1.0f);
    lookAtMatrix(m_viewMatrix, m_position, m_spotLookAt, up);

    const float d = (m_position - centre).length();
    // The half-angle under which the light sees the bounding sphere, no wider
    // than the spot.
    const double angle = std::min(std::atan(double(radius / d)), double(m_spotCutoff) * 2.0 * M_PI / 360.0);
    // The planes touch the sphere's front and back: distance 5 and radius 2 give 3 and 7. From
    // inside the sphere the front would lie behind the light, so near stops at 0.01, as a
    // perspective needs a positive one.
    const float nearPlane = d - radius > 0.01f ? d - radius : 0.01f;
    const float farPlane = d + radius;
    // Half the frustum's width at the near plane, used for both axes because the map is square.
    const double h = std::tan(angle) * double(nearPlane);
    frustumMatrix(m_projectionMatrix, -h, h, -h, h, double(nearPlane), double(farPlane));

    m_matricesDirty = false;
    return true;
}

// On true the caller draws the scene and then calls endShadowPass. False means either that the
// existing depths still hold or that there is no usable map.
bool Surface3DLight::beginShadowPass(const QVector3D &centre, float radius)
{
    // Read before createShadowMap, which binds its own framebuffer and returns to this one.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    m_previousFramebuffer = previous;
    // Both steps run before the test, as either alone calls for drawing: a new texture is empty
    // even under unchanged matrices. If creation fails while the matrices are refreshed, a later
    // successful pass still draws because made is then true.
    const bool made = createShadowMap();
    const bool changed = updateShadowMatrices(centre, radius);
    // Without a complete map there is nothing to draw into, and no state is
    // changed that endShadowPass would have to give back.
    if (!m_shadowMapCreated || (!made && !changed))
        return false;

    glBindFramebuffer(GL_FRAMEBUFFER, m_shadowFramebuffer);
    // Depth alone is wanted, so the fixed pipeline does the drawing.
    glUseProgramObjectARB(0);
    glViewport(0, 0, m_shadowMapSize, m_shadowMapSize);
    glClear(GL_DEPTH_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // With face culling enabled, the faces turned away from the light are recorded. Their depths
    // lie behind the lit faces, which keeps those from shadowing themselves through rounding.
    glCullFace(GL_FRONT);
    m_shadowPassOpen = true;
    return true;
}

// Does nothing unless beginShadowPass returned true, so it may be called after every attempt. The
// shader program unbound there is not bound again.
void Surface3DLight::endShadowPass(QWidget *view)
{
    if (!m_shadowPassOpen)
        return;
    m_shadowPassOpen = false;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_previousFramebuffer));
    if (view) {
        // Viewports count device pixels and widgets logical ones: a width of 800 at ratio 1.5
        // becomes 1200. Without a view the viewport keeps the map's size.
        const qreal ratio = view->devicePixelRatioF();
        glViewport(0, 0, int(view->width() * ratio), int(view->height() * ratio));
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glCullFace(GL_BACK);
}

// The destructor frees no GL objects, so this has to run with the context current before a light
// that has a map goes away. A later shadow pass simply makes a new map.
void Surface3DLight::deleteShadowMap()
{
    if (!m_shadowMapCreated)
        return;
    releaseShadowObjects();
}

// Call it after the shadow pass has brought the matrices up to date. Texture coordinates must be
// given in the space of the light's position; they pass through view, projection and bias in that
// order. The given texture unit stays active afterwards.
void Surface3DLight::loadShadowTextureMatrix(int textureUnit) const
{
    // Clip coordinates (-1..1) to texture coordinates and depths (0..1).
    static const double bias[16] = {0.5, 0.0, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.5, 0.0, 0.5, 0.5, 0.5, 1.0};
    glActiveTextureARB(GLenum(GL_TEXTURE0 + textureUnit));
    glMatrixMode(GL_TEXTURE);
    // The bias works before the divide by w, as its offset is scaled by w too: x = -2 with w = 2
    // becomes -1 + 1 = 0.
    glLoadMatrixd(bias);
    glMultMatrixd(m_projectionMatrix);
    glMultMatrixd(m_viewMatrix);
    glMatrixMode(GL_MODELVIEW);
}

void Surface3DLight::drawMarker() const
{
    // Read in pairs, these are the 12 edges of an octahedron with its corners at distance 1 on the
    // axes.
    static const float corners[24][3] = {
        {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0},
        {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, -1, 0}, {1, 0, 0},
        {0, 0, -1}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(m_position.x(), m_position.y(), m_position.z());
    // Shrinks the marker to 0.2 units from tip to tip, whatever the light's distance. It is drawn
    // in the current GL colour.
    glScalef(0.1f, 0.1f, 0.1f);
    glBegin(GL_LINES);
    for (const auto &corner : corners)
        glVertex3fv(corner);
    glEnd();
    glPopMatrix();
}
