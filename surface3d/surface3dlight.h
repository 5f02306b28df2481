#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtGui/QVector3D>

class QWidget;

// Column-major 4 x 4 matrices of 16 doubles, as the fixed-function stacks
// load them. Input vectors are widened to double.
// The view from eye towards target, with up roughly upwards in the view.
void lookAtMatrix(double *out, const QVector3D &eye, const QVector3D &target, const QVector3D &up);
void frustumMatrix(double *out, double left, double right, double bottom, double top, double nearPlane,
    double farPlane);
// halfAngle in radians (the half of the vertical opening, not halved again).
void perspectiveMatrix(double *out, double halfAngle, double aspect, double nearPlane, double farPlane);
// Post-multiplies matrix by a translation.
void translateMatrix(double *matrix, double x, double y, double z);

// A point or spot light of a 3D surface, placed on a sphere around its look-at
// point: distance, longitude and latitude move the light, and its position and
// spot direction follow. Positions are in the mesh's normalised space. A spot
// light can cast shadows through a depth texture of its own.
class Surface3DLight
{
public:
    Surface3DLight();
    explicit Surface3DLight(const QString &name);
    // The copy has every setting but none of the shadow-map objects: it makes
    // its own at its next shadow pass.
    Surface3DLight(const Surface3DLight &other);
    Surface3DLight &operator=(const Surface3DLight &other);
    virtual ~Surface3DLight();

    virtual QVariantMap toVariantMap() const;
    // Accepts any map: a missing key reads as an empty string, false, 0 or the
    // zero vector. Never fails.
    virtual bool fromVariantMap(const QVariantMap &map);

    const QString &name() const { return m_name; }
    const QVector3D &position() const { return m_position; }
    float distance() const { return m_distance; }
    // Degrees about the Y axis, from +Z towards +X.
    float longitude() const { return m_longitude; }
    // Degrees from the +Y axis: 0 above the look-at point, 90 level with it.
    float latitude() const { return m_latitude; }
    // Red, green and blue in 0..1.
    const QVector3D &color() const { return m_color; }
    bool isAttenuated() const { return m_attenuated; }
    // GL_LINEAR_ATTENUATION or GL_QUADRATIC_ATTENUATION.
    int attenuationType() const { return m_attenuationType; }
    float attenuation() const { return m_attenuation; }
    bool isSpot() const { return m_spot; }
    const QVector3D &spotLookAt() const { return m_spotLookAt; }
    const QVector3D &spotDirection() const { return m_spotDirection; }
    float spotExponent() const { return m_spotExponent; }
    // Half-angle in degrees.
    float spotCutoff() const { return m_spotCutoff; }
    // Shadow projection and view, column-major; current after the last
    // updateShadowMatrices.
    const double *projectionMatrix() const { return m_projectionMatrix; }
    const double *viewMatrix() const { return m_viewMatrix; }
    bool isShadowMapEnabled() const { return m_shadowMapEnabled; }
    // Side of the square depth texture, in texels.
    int shadowMapSize() const { return m_shadowMapSize; }
    // Samples per axis of the shader's shadow lookup.
    int shadowMapSamples() const { return m_shadowMapSamples; }
    // Depth bias of the shadow test.
    float shadowMapOffset() const { return m_shadowMapOffset; }
    // 0 when the shadow map is off; else the level n in 1..8 whose size
    // 32 x 2^(n-1) is the map's, and 0 for any other size.
    int shadowMapLevel() const;

    // Setters for the document's direct edits. Moving the light (position,
    // distance, longitude, latitude, look-at point) keeps the position and the
    // polar placement in step and marks the shadow matrices dirty.
    void setPosition(const QVector3D &position);
    void setDistance(float distance);
    void setLongitude(float longitude);
    void setLatitude(float latitude);
    void setColor(const QVector3D &color) { m_color = color; }
    void setAttenuated(bool attenuated) { m_attenuated = attenuated; }
    void setAttenuationType(int type) { m_attenuationType = type; }
    void setAttenuation(float attenuation) { m_attenuation = attenuation; }
    void setSpot(bool spot);
    void setSpotLookAt(const QVector3D &lookAt);
    void setSpotExponent(float exponent) { m_spotExponent = exponent; }
    void setSpotCutoff(float cutoff);
    void setShadowMapEnabled(bool enabled);
    void setShadowMapSize(int size);
    // 0 switches the shadow map off (the size stays); any other level
    // switches it on with the size 32 x 2^(n-1): 32 for levels below 2,
    // 8192 at most (levels above 9 give 8192 too).
    void setShadowMapLevel(int level);
    void setShadowMapSamples(int samples) { m_shadowMapSamples = samples; }
    void setShadowMapOffset(float offset) { m_shadowMapOffset = offset; }
    // Every setting but the name back to a new light's; the shadow-map
    // objects are forgotten, not deleted (deleteShadowMap first when they
    // exist).
    void reset();

    // Neither marks the shadow matrices dirty by itself.
    void updatePolarFromPosition();
    void updatePositionFromPolar();

    // --- Shadow map ---
    // All of these run in the GL context of the view that draws the surface,
    // on the main thread. centre and radius are those of the bounding sphere
    // of the mesh the light shines on, in the mesh's space.

    // Makes the depth texture and its framebuffer when none exist or a
    // setting changed; true when it made a complete pair. An incomplete
    // framebuffer is released at once and the light has no shadow map.
    bool createShadowMap();
    // Recomputes the view and projection when the light, its cut-off or the
    // mesh moved; true when it did.
    bool updateShadowMatrices(const QVector3D &centre, float radius);
    // Starts the depth pass into the light's map: true when the caller is to
    // draw the mesh (with projectionMatrix and viewMatrix) and then call
    // endShadowPass. False, with no GL state changed, when the map is current
    // (neither made nor moved) or the light has no complete map.
    bool beginShadowPass(const QVector3D &centre, float radius);
    // Ends the pass begun: the previous framebuffer, the view's viewport (in
    // device pixels), colour writes and back-face culling come back. Nothing
    // when no pass is open.
    void endShadowPass(QWidget *view);
    // Deletes the GL objects; the next pass makes them again.
    void deleteShadowMap();
    // Loads bias x projection x view onto the texture matrix of texture unit
    // textureUnit (an index: 0 is GL_TEXTURE0), for the lighting shader's
    // shadow-map coordinates; leaves that unit active and the model-view
    // stack selected.
    void loadShadowTextureMatrix(int textureUnit) const;
    // A complete depth texture and framebuffer exist.
    bool hasShadowMap() const { return m_shadowMapCreated; }
    // GL name of the depth texture, 0 when none.
    unsigned int shadowDepthTexture() const { return m_shadowDepthTexture; }

    // Draws the position marker, an octahedron of radius 0.1, as lines in the
    // current colour.
    void drawMarker() const;

private:
    void forgetShadowMap();
    void releaseShadowObjects();

    QString m_name;
    QVector3D m_position = QVector3D(0.0f, 0.0f, 1.0f);
    float m_distance = 1.0f;
    float m_longitude = 0.0f;
    float m_latitude = 90.0f;
    QVector3D m_color = QVector3D(1.0f, 1.0f, 1.0f);
    bool m_attenuated = false;
    int m_attenuationType = 0x1209; // GL_QUADRATIC_ATTENUATION
    float m_attenuation = 1.0f;
    bool m_spot = false;
    QVector3D m_spotLookAt;
    float m_spotExponent = 0.5f;
    float m_spotCutoff = 20.0f;
    QVector3D m_spotDirection = QVector3D(0.0f, 0.0f, -1.0f);
    bool m_matricesDirty = true;
    // Shadow projection and view, column-major.
    double m_projectionMatrix[16] = {};
    double m_viewMatrix[16] = {};
    bool m_shadowMapEnabled = true;
    int m_shadowMapSize = 512;
    int m_shadowMapSamples = 4;
    float m_shadowMapOffset = 0.005f;
    bool m_shadowMapNeedsRebuild = true;
    bool m_shadowMapCreated = false;
    // GL names in the context of the view that draws the surface.
    unsigned int m_shadowFramebuffer = 0;
    int m_previousFramebuffer = 0;
    unsigned int m_shadowDepthTexture = 0;
    // Between a beginShadowPass that returned true and its endShadowPass.
    bool m_shadowPassOpen = false;
};
