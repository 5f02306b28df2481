#include "surface3d/surface3dlight.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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

void Surface3DLight::forgetShadowMap()
{
    m_matricesDirty = true;
    m_shadowMapNeedsRebuild = true;
    m_shadowMapCreated = false;
    m_shadowFramebuffer = 0;
    m_shadowDepthTexture = 0;
}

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
    return map;
}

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
    if (direction != map.constEnd())
        m_spotLookAt = m_position + direction->value<QVector3D>();
    else
        m_spotLookAt = map.value(QStringLiteral("spotLookAt")).value<QVector3D>();
    m_spotDirection = (m_spotLookAt - m_position).normalized();

    m_spotExponent = map.value(QStringLiteral("spotExponent")).toFloat();
    m_spotCutoff = map.value(QStringLiteral("spotCutoff")).toFloat();

    if (map.contains(QStringLiteral("shadowMapSize"))) {
        m_shadowMapSize = map.value(QStringLiteral("shadowMapSize")).toInt();
        m_shadowMapSamples = map.value(QStringLiteral("shadowMapSamples")).toInt();
        m_shadowMapOffset = map.value(QStringLiteral("shadowMapOffset")).toFloat();
    }
    return true;
}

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

void Surface3DLight::updatePositionFromPolar()
{
    const float lon = float(double(m_longitude) * 0.017453292519943295);
    const float lat = float(double(m_latitude) * 0.017453292519943295);
    const QVector3D u(std::sin(lon) * std::sin(lat), std::cos(lat), std::cos(lon) * std::sin(lat));
    m_spotDirection = -u;
    m_position = m_spotLookAt + m_distance * u;
}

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

void Surface3DLight::setSpotLookAt(const QVector3D &lookAt)
{
    m_spotLookAt = lookAt;
    updatePolarFromPosition();
    m_spotDirection = (m_spotLookAt - m_position).normalized();
    m_matricesDirty = true;
}

void Surface3DLight::setSpotCutoff(float cutoff)
{
    m_spotCutoff = cutoff;
    m_matricesDirty = true;
}
