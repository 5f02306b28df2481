/*
 * Checks a light that orbits a look-at point: its polar and Cartesian placement, shadow-map
 * sizing, shadow matrices, variant-map round trip and OpenGL drawing. The first tests need no GL
 * context and compare numbers with hand-worked values or with QMatrix4x4. The later ones open a
 * GlFixture, let the light change the GL state, then read back depths, pixels, matrices and state
 * to see both the result and what was restored. Shadow work follows a fixed order: place the
 * light, bring its matrices up to date, then read them. A pass that beginShadowPass accepts is
 * closed with endShadowPass, and a map is deleted while its context still exists.
 */
#include "surface3d/surface3dlight.h"

#include "tests/support/glfixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include <QtGui/QMatrix4x4>

// Must stand before the GL headers, because glext.h declares its function prototypes only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

// Measures the length of the difference, not each component. A NaN in either vector makes the
// comparison false, so it counts as not near.
bool near(const QVector3D &a, const QVector3D &b, float tolerance = 1e-5f)
{
    return (a - b).length() <= tolerance;
}

QString text(const QVector3D &v)
{
    return QStringLiteral("(%1, %2, %3)").arg(v.x()).arg(v.y()).arg(v.z());
}

// A column-major double array as a QMatrix4x4 (which takes rows).
QMatrix4x4 matrixOf(const double *m)
{
    // Starts as identity, but all sixteen entries are overwritten. For example m[12], the first
    // entry of the fourth column, lands in row 0, column 3, where a translation keeps its x.
    QMatrix4x4 result;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            result(row, column) = float(m[column * 4 + row]);
    return result;
}

bool near(const QMatrix4x4 &a, const QMatrix4x4 &b, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i) {
        // Written as a negated <= so that a NaN entry fails; a plain > test would be false for NaN
        // and let it through.
        if (!(std::abs(a.constData()[i] - b.constData()[i]) <= tolerance))
            return false;
    }
    return true;
}

QVector3D mapped(const QMatrix4x4 &m, const QVector3D &p)
{
    return m.map(p);
}

double degrees(double radians)
{
    return radians * 180.0 / M_PI;
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in _data is not a test but
// fills the table for the slot of the same name, which then runs once per row and reads its values
// with QFETCH or QTEST.
class TestSurface3DLight : public QObject
{
    Q_OBJECT

private slots:
    void newLight()
    {
        const Surface3DLight light(QStringLiteral("Key"));
        QCOMPARE(light.name(), QStringLiteral("Key"));
        // The look-at point starts at the origin, so distance 1, longitude 0 and latitude 90 mean
        // one unit along +Z. Latitude counts down from +Y: 0 is straight above, 90 level and 180
        // straight below.
        QCOMPARE(light.position(), QVector3D(0, 0, 1));
        QCOMPARE(light.distance(), 1.0f);
        QCOMPARE(light.longitude(), 0.0f);
        QCOMPARE(light.latitude(), 90.0f);
        QCOMPARE(light.spotDirection(), QVector3D(0, 0, -1));
        QVERIFY(light.isShadowMapEnabled());
        QCOMPARE(light.shadowMapLevel(), 5);
        QVERIFY(!light.hasShadowMap());
    }

    // The polar setters move the light on its sphere; the position setters
    // give back the polar values.
    void placement()
    {
        Surface3DLight light;
        // Longitude turns from +Z towards +X, so 90 degrees at distance 1 gives (1, 0, 0). The
        // comparison needs a tolerance because the sine and cosine of these angles are not exact
        // in floating point.
        light.setLongitude(90);
        QVERIFY2(near(light.position(), QVector3D(1, 0, 0)), qPrintable(text(light.position())));
        QVERIFY(near(light.spotDirection(), QVector3D(-1, 0, 0)));
        light.setLatitude(0);
        QVERIFY2(near(light.position(), QVector3D(0, 1, 0)), qPrintable(text(light.position())));

        // The reverse direction: two units along -Z is distance 2, level, half a turn from +Z. The
        // spot direction is a unit vector from the light to the look-at point, so it does not grow
        // with the distance.
        light.setPosition(QVector3D(0, 0, -2));
        QCOMPARE(light.distance(), 2.0f);
        QCOMPARE(light.latitude(), 90.0f);
        QCOMPARE(light.longitude(), 180.0f);
        QVERIFY(near(light.spotDirection(), QVector3D(0, 0, 1)));

        // A light on its look-at point has no direction from which to take angles. These are the
        // fixed values it reports then, rather than NaN.
        light.setPosition(QVector3D(0, 0, 0));
        QCOMPARE(light.distance(), 0.0f);
        QCOMPARE(light.latitude(), 270.0f);
        QCOMPARE(light.longitude(), 0.0f);

        // The look-at point moves; the light stays where it is.
        light.setPosition(QVector3D(0, 0, 3));
        // The distance is now measured from the new look-at point: 3 - 1 = 2. Setting it to 4
        // keeps the direction and moves the light to z = 1 + 4 = 5, not to 4.
        light.setSpotLookAt(QVector3D(0, 0, 1));
        QCOMPARE(light.position(), QVector3D(0, 0, 3));
        QCOMPARE(light.distance(), 2.0f);
        light.setDistance(4);
        QVERIFY2(near(light.position(), QVector3D(0, 0, 5)), qPrintable(text(light.position())));
    }

    void shadowMapLevels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("levelAfter");
        // The size is 16 doubled once per level: level 1 gives 32, level 5 gives 512, level 8
        // gives 4096. Level 0 only clears the switch, so the 512 here is the size a new light
        // already has.
        QTest::newRow("0 switches it off, size kept") << 0 << false << 512 << 0;
        QTest::newRow("1 is the smallest") << 1 << true << 32 << 1;
        QTest::newRow("5") << 5 << true << 512 << 5;
        QTest::newRow("8 is the largest level") << 8 << true << 4096 << 8;
        // 16 doubled nine times is 8192, which is a usable size but lies above the last level. The
        // level then reads 0 although the map is on, so a level of 0 alone does not mean that
        // shadows are off.
        QTest::newRow("9 doubles once more, no level") << 9 << true << 8192 << 0;
        QTest::newRow("negative is the smallest") << -3 << true << 32 << 1;
        QTest::newRow("large stops at 8192") << 40 << true << 8192 << 0;
        // The level has to be limited before it is used as a shift count or in a doubling:
        // shifting an int by that much is undefined in C++.
        QTest::newRow("INT_MAX stops at 8192") << INT_MAX << true << 8192 << 0;
    }

    void shadowMapLevels()
    {
        QFETCH(int, level);
        Surface3DLight light;
        light.setShadowMapLevel(level);
        QTEST(light.isShadowMapEnabled(), "enabled");
        QTEST(light.shadowMapSize(), "size");
        QTEST(light.shadowMapLevel(), "levelAfter");
    }

    void sizeOffTheLevels()
    {
        Surface3DLight light;
        // 500 is not 16 times a power of two, so no level matches and 0 is reported while the map
        // stays on. 1024 is 16 doubled six times, hence level 6. Switching the map off makes the
        // level 0 again whatever the size.
        light.setShadowMapSize(500);
        QVERIFY(light.isShadowMapEnabled());
        QCOMPARE(light.shadowMapLevel(), 0);
        light.setShadowMapSize(1024);
        QCOMPARE(light.shadowMapLevel(), 6);
        light.setShadowMapEnabled(false);
        QCOMPARE(light.shadowMapLevel(), 0);
    }

    // The projection just encloses the bounding sphere, or the spot's cone
    // when that is narrower.
    void shadowProjection_data()
    {
        QTest::addColumn<float>("distance");
        QTest::addColumn<float>("radius");
        QTest::addColumn<float>("cutoff");
        QTest::addColumn<double>("halfAngle");
        QTest::addColumn<double>("nearPlane");
        QTest::addColumn<double>("farPlane");
        // The expected half angle is the smaller of atan(radius / distance) and the cutoff: atan(1
        // / 5) is 11.3099 degrees, below 20. The planes are distance - radius = 4 and distance +
        // radius = 6.
        QTest::newRow("sphere inside the cone") << 5.0f << 1.0f << 20.0f << 11.3099 << 4.0 << 6.0;
        QTest::newRow("cone inside the sphere") << 5.0f << 1.0f << 5.0f << 5.0 << 4.0 << 6.0;
        // The near plane would be 0.5 - 1 = -0.5, which no perspective projection can use, so it
        // is held at a small positive minimum. The odd digits are 0.01f widened to double. The
        // angle is atan(1 / 0.5) = 63.4349, still below the cutoff of 80.
        QTest::newRow("inside the sphere") << 0.5f << 1.0f << 80.0f << 63.4349 << 0.009999999776482582 << 1.5;
    }

    void shadowProjection()
    {
        QFETCH(float, distance);
        QFETCH(float, radius);
        QFETCH(float, cutoff);
        Surface3DLight light;
        light.setDistance(distance);
        light.setSpotCutoff(cutoff);
        // The result says whether the matrices were recomputed. The second call has the same
        // light, centre and radius, so it must report that nothing was done.
        QVERIFY(light.updateShadowMatrices(QVector3D(0, 0, 0), radius));
        QVERIFY(!light.updateShadowMatrices(QVector3D(0, 0, 0), radius));

        // Recovers the planes from the column-major matrix, where p[10] = -(f + n) / (f - n) and
        // p[14] = -2fn / (f - n). With n = 4 and f = 6 these are -5 and -24, giving -24 / -6 = 4
        // and -24 / -4 = 6.
        const double *p = light.projectionMatrix();
        const double nearFound = p[14] / (p[10] - 1.0);
        const double farFound = p[14] / (p[10] + 1.0);
        QFETCH(double, halfAngle);
        // p[5] is the cotangent of the half angle, so the arctangent of its inverse gives the
        // angle back. p[0] must equal it because the shadow map is square.
        QVERIFY2(std::abs(degrees(std::atan(1.0 / p[5])) - halfAngle) < 1e-3,
            qPrintable(QString::number(degrees(std::atan(1.0 / p[5])))));
        QCOMPARE(p[0], p[5]);
        QFETCH(double, nearPlane);
        QFETCH(double, farPlane);
        QVERIFY2(std::abs(nearFound - nearPlane) < 1e-9, qPrintable(QString::number(nearFound, 'g', 17)));
        // Looser than the near check because p[10] + 1 subtracts nearly equal numbers when far is
        // much larger than near, as in the last row.
        QVERIFY2(std::abs(farFound - farPlane) < 1e-6, qPrintable(QString::number(farFound, 'g', 17)));
        QCOMPARE(p[11], -1.0);
        // A move makes them dirty again.
        light.setLongitude(10);
        QVERIFY(light.updateShadowMatrices(QVector3D(0, 0, 0), radius));
    }

    // The shadow view looks from the light at its look-at point; straight
    // above or below it the view stays defined.
    void shadowView_data()
    {
        QTest::addColumn<float>("latitude");
        QTest::addColumn<float>("longitude");
        QTest::newRow("level") << 90.0f << 30.0f;
        QTest::newRow("above at an angle") << 45.0f << -60.0f;
        // Here the line of sight is parallel to the Y axis. A view built from a cross product with
        // an up vector of (0, 1, 0) would divide by zero length, so these rows need another up
        // direction.
        QTest::newRow("straight above") << 0.0f << 0.0f;
        QTest::newRow("straight below") << 180.0f << 0.0f;
        QTest::newRow("straight above, turned") << 0.0f << 75.0f;
    }

    void shadowView()
    {
        QFETCH(float, latitude);
        QFETCH(float, longitude);
        Surface3DLight light;
        // Kept off the origin so that an error in the translation part of the view shows up.
        light.setSpotLookAt(QVector3D(0.25f, -0.5f, 0.0f));
        light.setDistance(3);
        light.setLatitude(latitude);
        light.setLongitude(longitude);
        // Has to run before viewMatrix() is read, because the setters above only change the
        // placement.
        light.updateShadowMatrices(QVector3D(0, 0, 0), 1.0f);
        const QMatrix4x4 view = matrixOf(light.viewMatrix());
        for (int i = 0; i < 16; ++i)
            QVERIFY2(std::isfinite(view.constData()[i]), "the view is not defined");
        // The look-at point lies straight ahead, 3 units away, and the view
        // is a rotation.
        QVERIFY2(near(mapped(view, light.spotLookAt()), QVector3D(0, 0, -3), 1e-5f),
            qPrintable(text(mapped(view, light.spotLookAt()))));
        // For a rotation, the inverse transpose of the upper 3x3 part is the rotation itself, and
        // its product with its own transpose is the identity. Going through normalMatrix() also
        // drops the translation, which would spoil the product.
        const QMatrix4x4 rotation = QMatrix4x4(view.normalMatrix()) * QMatrix4x4(view.normalMatrix()).transposed();
        QVERIFY(near(rotation, QMatrix4x4(), 1e-5f));
        // QMatrix4x4::lookAt with this up vector has no usable answer straight above or below, so
        // it serves as a reference only for the other rows.
        if (latitude != 0.0f && latitude != 180.0f) {
            QMatrix4x4 oracle;
            oracle.lookAt(light.position(), light.spotLookAt(), QVector3D(0, 1, 0));
            QVERIFY(near(view, oracle, 1e-5f));
        }
    }

    void matrixFunctionsMatchQt()
    {
        double m[16];
        // The bounds are deliberately uneven, which makes the off-centre terms non-zero and so
        // covers them too.
        frustumMatrix(m, -1, 2, -0.5, 1.5, 0.25, 20);
        QMatrix4x4 frustum;
        frustum.frustum(-1, 2, -0.5, 1.5, 0.25, 20);
        QVERIFY(near(matrixOf(m), frustum));

        // perspectiveMatrix takes half the vertical angle in radians, while Qt takes the full
        // angle in degrees: 30 degrees here matches 60 below.
        perspectiveMatrix(m, 30 * M_PI / 180, 1.5, 0.1, 100);
        QMatrix4x4 perspective;
        perspective.perspective(60, 1.5f, 0.1f, 100);
        QVERIFY(near(matrixOf(m), perspective, 1e-4f));

        // Multiplies the translation onto the matrix already in m, on the right, as
        // QMatrix4x4::translate does. Both sides therefore carry on from the perspective above.
        translateMatrix(m, 1, 2, 3);
        perspective.translate(1, 2, 3);
        QVERIFY(near(matrixOf(m), perspective, 1e-4f));
    }

    void copiesAndReset()
    {
        Surface3DLight light(QStringLiteral("Key"));
        light.setLongitude(45);
        light.setSpot(true);
        light.setShadowMapLevel(3);
        // Brings the source up to date before it is copied. If a copy took over that up-to-date
        // mark, the check on copied below would get false.
        light.updateShadowMatrices(QVector3D(), 1);
        const Surface3DLight copy(light);
        QCOMPARE(copy.name(), QStringLiteral("Key"));
        QCOMPARE(copy.position(), light.position());
        QCOMPARE(copy.shadowMapSize(), 128);
        // The copy computes its own matrices.
        Surface3DLight copied(copy);
        QVERIFY(copied.updateShadowMatrices(QVector3D(), 1));

        // Reset restores the placement, the spot switch and the map size but keeps the name. It
        // also marks the matrices as out of date, which the last check relies on.
        light.reset();
        QCOMPARE(light.name(), QStringLiteral("Key"));
        QCOMPARE(light.position(), QVector3D(0, 0, 1));
        QVERIFY(!light.isSpot());
        QCOMPARE(light.shadowMapSize(), 512);
        QVERIFY(light.updateShadowMatrices(QVector3D(), 1));
    }

    void mapForm_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("shadow map on") << true;
        QTest::newRow("shadow map off") << false;
    }

    // Every written setting reads back, the shadow-map switch included.
    void mapForm()
    {
        QFETCH(bool, enabled);
        Surface3DLight light(QStringLiteral("Rim"));
        light.setSpotLookAt(QVector3D(0.1f, 0.2f, 0.3f));
        light.setDistance(2.5f);
        light.setLongitude(-40);
        light.setLatitude(70);
        light.setColor(QVector3D(0.2f, 0.4f, 0.6f));
        light.setAttenuated(true);
        light.setAttenuationType(0x1208);
        light.setAttenuation(0.25f);
        light.setSpot(true);
        light.setSpotExponent(3);
        light.setSpotCutoff(12);
        // Level 7 sets the size to 2048. Level 0 leaves the size at 512, so the second row expects
        // that size together with a cleared switch.
        light.setShadowMapLevel(enabled ? 7 : 0);
        light.setShadowMapSamples(3);
        light.setShadowMapOffset(0.02f);

        Surface3DLight read;
        QVERIFY(read.fromVariantMap(light.toVariantMap()));
        QCOMPARE(read.name(), light.name());
        // QVector3D values are compared exactly, unlike single floats, which QCOMPARE compares
        // with a relative tolerance. The position must therefore not drift on its way through the
        // map.
        QCOMPARE(read.position(), light.position());
        QCOMPARE(read.distance(), light.distance());
        QCOMPARE(read.longitude(), light.longitude());
        QCOMPARE(read.latitude(), light.latitude());
        QCOMPARE(read.color(), light.color());
        QCOMPARE(read.isAttenuated(), true);
        QCOMPARE(read.attenuationType(), 0x1208);
        QCOMPARE(read.attenuation(), 0.25f);
        QCOMPARE(read.isSpot(), true);
        QCOMPARE(read.spotLookAt(), light.spotLookAt());
        QVERIFY(near(read.spotDirection(), light.spotDirection()));
        QCOMPARE(read.spotExponent(), 3.0f);
        QCOMPARE(read.spotCutoff(), 12.0f);
        QCOMPARE(read.isShadowMapEnabled(), enabled);
        QCOMPARE(read.shadowMapSize(), enabled ? 2048 : 512);
        QCOMPARE(read.shadowMapSamples(), 3);
        QCOMPARE(read.shadowMapOffset(), 0.02f);
    }

    // Maps written before the switch was stored load as they always did: on.
    void olderMapsKeepTheShadowMapOn()
    {
        // The map comes from a light that is switched off, so once the key is gone no other entry
        // may decide the switch. A new light starts with it on and stays on.
        Surface3DLight off;
        off.setShadowMapEnabled(false);
        QVariantMap map = off.toVariantMap();
        map.remove(QStringLiteral("shadowMapEnabled"));
        Surface3DLight read;
        QVERIFY(read.fromVariantMap(map));
        QVERIFY(read.isShadowMapEnabled());

        // An existing light keeps its own switch.
        Surface3DLight kept;
        // Together with the case above this shows that a missing key leaves the receiver's switch
        // alone, rather than setting it to true.
        kept.setShadowMapEnabled(false);
        QVERIFY(kept.fromVariantMap(map));
        QVERIFY(!kept.isShadowMapEnabled());
    }

    // --- In a GL context ---

    // The depth pass renders the mesh from the light into the map; a second
    // pass with nothing changed is skipped; the state comes back after it.
    void shadowPass()
    {
        GlFixture gl(QSize(48, 32));
        // QVERIFY2 returns from the slot on failure, so no GL call below runs without a context.
        // The light is declared after the fixture and is therefore destroyed before it.
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        gl.bindFramebuffer();
        GLint screenFramebuffer = 0;
        // The binding to return to is whatever is bound now, which need not be framebuffer 0.
        // Restoring 0 blindly would send later drawing to the wrong target.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screenFramebuffer);

        Surface3DLight light;
        light.setSpot(true);
        // Level 2 is a map of 64 by 64, which the viewport check and the depth buffer below depend
        // on.
        light.setShadowMapLevel(2);
        light.setDistance(5);
        QVERIFY(light.beginShadowPass(QVector3D(0, 0, 0), 1.0f));
        QVERIFY(light.hasShadowMap());
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        QCOMPARE(viewport[2], 64);
        GLboolean colorWrites[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, colorWrites);
        QCOMPARE(colorWrites[0], GLboolean(GL_FALSE));

        // A square of half the sphere's width across the look-at point.
        glMatrixMode(GL_PROJECTION);
        // No updateShadowMatrices call is needed here: beginShadowPass has already brought the
        // matrices up to date for this sphere.
        glLoadMatrixd(light.projectionMatrix());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(light.viewMatrix());
        glEnable(GL_DEPTH_TEST);
        glBegin(GL_QUADS);
        glVertex3f(-0.5f, -0.5f, 0);
        glVertex3f(0.5f, -0.5f, 0);
        glVertex3f(0.5f, 0.5f, 0);
        glVertex3f(-0.5f, 0.5f, 0);
        glEnd();
        // endShadowPass takes the viewport from this widget's size in device pixels, so on a
        // display with ratio 2 the width to expect is 96, not 48.
        QWidget view;
        view.resize(48, 32);
        light.endShadowPass(&view);

        glGetIntegerv(GL_VIEWPORT, viewport);
        QCOMPARE(viewport[2], int(48 * view.devicePixelRatioF()));
        glGetBooleanv(GL_COLOR_WRITEMASK, colorWrites);
        for (GLboolean write : colorWrites)
            QCOMPARE(write, GLboolean(GL_TRUE));
        GLint framebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        QCOMPARE(framebuffer, screenFramebuffer);
        GLint cullFace = 0;
        glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
        QCOMPARE(cullFace, GLint(GL_BACK));

        // The square sits 5 from the light, between near 4 and far 6: depth
        // 0.6 in the middle of the map; the corners stay cleared.
        std::vector<float> depths(64 * 64);
        glBindTexture(GL_TEXTURE_2D, light.shadowDepthTexture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Perspective depth is not linear: f / (f - n) * (1 - n / d) = 6 / 2 * (1 - 4 / 5) = 0.6,
        // where a linear depth would give 0.5. The index is row 32, column 32; the two below are
        // opposite corners.
        QVERIFY2(std::abs(depths[32 * 64 + 32] - 0.6f) < 0.01f, qPrintable(QString::number(depths[32 * 64 + 32])));
        QCOMPARE(depths[0], 1.0f);
        QCOMPARE(depths[63 * 64 + 63], 1.0f);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));

        // A refused pass needs no endShadowPass. The cases after it each undo one condition for
        // skipping: the light moved, the map size changed, or the map was deleted.
        QVERIFY(!light.beginShadowPass(QVector3D(0, 0, 0), 1.0f));
        light.setLatitude(80);
        QVERIFY(light.beginShadowPass(QVector3D(0, 0, 0), 1.0f));
        light.endShadowPass(&view);
        light.setShadowMapLevel(3);
        QVERIFY(light.beginShadowPass(QVector3D(0, 0, 0), 1.0f));
        light.endShadowPass(&view);

        // Releases the texture while the context is alive and sets the reported name to 0. The
        // light stays usable: the next pass makes a new map although neither light nor sphere
        // changed.
        light.deleteShadowMap();
        QVERIFY(!light.hasShadowMap());
        QCOMPARE(light.shadowDepthTexture(), 0u);
        QVERIFY(light.beginShadowPass(QVector3D(0, 0, 0), 1.0f));
        light.endShadowPass(&view);
        light.deleteShadowMap();
    }

    // A map that cannot be completed runs no pass and leaves every state
    // as it was: colour writes stay on.
    void incompleteShadowMap()
    {
        GlFixture gl(QSize(32, 32));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        gl.bindFramebuffer();
        GLint screenFramebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screenFramebuffer);

        Surface3DLight light;
        light.setSpot(true);
        // A framebuffer attachment of zero width or height is never complete in OpenGL, which
        // makes this a dependable way to provoke the failure.
        light.setShadowMapSize(0);
        QVERIFY(!light.beginShadowPass(QVector3D(0, 0, 0), 1.0f));
        QVERIFY(!light.hasShadowMap());
        QCOMPARE(light.shadowDepthTexture(), 0u);
        QWidget view;
        // Ending a pass that never began must do nothing. This widget was not given the fixture's
        // size, so a viewport set from it would show in the width check below.
        light.endShadowPass(&view);
        GLboolean colorWrites[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, colorWrites);
        for (GLboolean write : colorWrites)
            QCOMPARE(write, GLboolean(GL_TRUE));
        GLint framebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        QCOMPARE(framebuffer, screenFramebuffer);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        QCOMPARE(viewport[2], 32);
        // glGetError returns and clears one flag at a time, so errors left by the failed attempt
        // are drained here until none remain.
        while (glGetError() != GL_NO_ERROR) {
        }

        // A size that works makes the map at the next pass.
        light.setShadowMapLevel(1);
        QVERIFY(light.beginShadowPass(QVector3D(0, 0, 0), 1.0f));
        QVERIFY(light.hasShadowMap());
        light.endShadowPass(&view);
        light.deleteShadowMap();
    }

    void shadowTextureMatrix()
    {
        GlFixture gl(QSize(16, 16));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        Surface3DLight light;
        light.setDistance(4);
        light.setLongitude(30);
        // Fills the projection and view that loadShadowTextureMatrix combines.
        light.updateShadowMatrices(QVector3D(0, 0, 0), 1.0f);
        light.loadShadowTextureMatrix(2);

        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        QCOMPARE(active, GLint(GL_TEXTURE2));
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        QCOMPARE(mode, GLint(GL_MODELVIEW));
        double loaded[16];
        // GL_TEXTURE_MATRIX reads the stack of the active unit, so this has to happen before unit
        // 0 is selected again.
        glGetDoublev(GL_TEXTURE_MATRIX, loaded);
        glActiveTexture(GL_TEXTURE0);

        // Moves clip coordinates from -1..1 to the 0..1 of a texture: -1 becomes 0 and 1 becomes
        // 1. The scale is applied to a point first, then the shift, since the product works from
        // right to left.
        QMatrix4x4 bias;
        bias.translate(0.5f, 0.5f, 0.5f);
        bias.scale(0.5f);
        const QMatrix4x4 expected = bias * matrixOf(light.projectionMatrix()) * matrixOf(light.viewMatrix());
        QVERIFY(near(matrixOf(loaded), expected, 1e-5f));
        // The look-at point lands in the middle of the map.
        const QVector3D middle = expected.map(light.spotLookAt());
        QVERIFY2(near(QVector3D(middle.x(), middle.y(), 0), QVector3D(0.5f, 0.5f, 0), 1e-5f), qPrintable(text(middle)));
    }

    // The marker: an octahedron of radius 0.1 around the light, in lines.
    void marker()
    {
        GlFixture gl(QSize(40, 40));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        gl.bindFramebuffer();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 0.4 units across 40 pixels makes 0.01 a pixel. The light's x of 0.055 falls at (0.055 +
        // 0.2) * 100 = 25.5 and its y at 20.5, the half putting both at pixel centres so that
        // rounding cannot move the lines.
        glOrtho(-0.2, 0.2, -0.2, 0.2, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        Surface3DLight light;
        light.setPosition(QVector3D(0.055f, 0.005f, 0.5f));
        glColor3f(1, 1, 0);
        light.drawMarker();
        glFinish();
        const QImage image = gl.readPixels();
        const QString path = TestArtifacts::picturePath(QStringLiteral("light-marker"));
        if (!path.isEmpty())
            image.save(path);
        // 100 pixels a unit: the light at the centre of pixel (25, 20), the
        // diamond's corners 10 pixels away; x, y in GL pixels (bottom up).
        auto lit = [&](int x, int y) { return qRed(image.pixel(x, 39 - y)) > 128; };
        // Seen along Z, the front and back corners fall on the centre, so their edges draw a cross
        // inside the diamond. The first four points lie on that cross, 5 pixels from the centre.
        // The next two lie on the outline, where the x and y offsets add up to 10.
        QVERIFY(lit(30, 20));
        QVERIFY(lit(20, 20));
        QVERIFY(lit(25, 25));
        QVERIFY(lit(25, 15));
        QVERIFY(lit(30, 25));
        QVERIFY(lit(20, 15));
        // Offsets of 3 and 3 add up to 6, between cross and outline, so this pixel stays dark only
        // if the faces are not filled. The next two lie outside the diamond.
        QVERIFY(!lit(28, 23));
        QVERIFY(!lit(5, 20));
        QVERIFY(!lit(25, 36));
        // The model-view stack is as it was.
        double modelView[16];
        // Identity was loaded before drawing, so any translation to the light left on the matrix
        // would show here.
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        QVERIFY(near(matrixOf(modelView), QMatrix4x4()));
    }
};

// The moc file is included below because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same translation unit.
KORVALITE_TEST_MAIN(TestSurface3DLight)
#include "tst_light.moc"
