#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtGui/QVector3D>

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
    bool isShadowMapEnabled() const { return m_shadowMapEnabled; }
    // Side of the square depth texture, in texels.
    int shadowMapSize() const { return m_shadowMapSize; }
    int shadowMapSamples() const { return m_shadowMapSamples; }
    float shadowMapOffset() const { return m_shadowMapOffset; }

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

    // Neither marks the shadow matrices dirty by itself.
    void updatePolarFromPosition();
    void updatePositionFromPolar();

private:
    void forgetShadowMap();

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
};
