/*
 * Checks the matrix, quaternion and ray functions, which work on raw float arrays, against
 * hand-worked values or against a second route to the same result. Matrices are column-major:
 * elements 12 to 14 hold the translation, and in a product A x B it is B that acts first on a
 * column vector. A slot ending in _data fills a table, and Qt Test runs the slot of the matching
 * name once per row. Each case builds its own values, so nothing carries over from one to the
 * next.
 */
#include "engine3d/core/math.h"

#include "tests/support/testmain.h"

#include <cmath>
#include <cstring>

using namespace gxl3d;

namespace {

// The tolerance is absolute, inclusive and applied to each element on its own. Passing 0 demands
// equal values, which suits cases whose arithmetic is exact or is repeated identically.
bool near(const float *a, const float *b, int n, float tolerance = 1e-5f)
{
    for (int i = 0; i < n; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    }
    return true;
}

// Nine significant digits tell any two different floats apart, so a failure message shows even a
// difference in the last bit.
QString text(const float *v, int n)
{
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << QString::number(double(v[i]), 'g', 9);
    return QStringLiteral("(%1)").arg(parts.join(QStringLiteral(", ")));
}

// Rotates v (x, y, z) by the unit quaternion q as q v q^-1, through the matrix.
vec4 rotate(const quat &q, const vec4 &v)
{
    // The conversion below fills only the upper 3x3, so the last row and column must come from the
    // default constructor, which makes an identity. No translation can enter the result.
    mat4 m;
    mat4_from_quat(m.ptr(), q.ptr());
    vec4 out;
    mat4_transform_vec4(out.ptr(), m.ptr(), v.ptr());
    return out;
}

mat4 sampleMatrix()
{
    mat4 m;
    // Each group of four is a column: (2, 1, 0, 0) is the first, (4, -2, 7, 1) the translation.
    // The 3x3 part has determinant 10.625, so the matrix is invertible, and it is not symmetric,
    // so swapped rows and columns show.
    const float values[16] = {2, 1, 0, 0, -1, 3, 0.5f, 0, 0.25f, 0, 1.5f, 0, 4, -2, 7, 1};
    memcpy(m.m, values, sizeof values);
    return m;
}

} // namespace

class Testmath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eulerRotations_data();
    void eulerRotations();
    void eulerOrderIsZThenXThenY();
    void quaternionMatrixMatchesRotationMatrices();
    void multiplyMayAliasItsInputs();
    void scaleTimesTranslationScalesTheTranslation();
    void invert_data();
    void invert();
    void setTranslationKeepsScale();
    void transformColumnVector();
    void triangle_data();
    void triangle();
    void triangleWritesDistanceOnAMiss();
    void sphere_data();
    void sphere();
    void pointRayDistance();
};

void Testmath::eulerRotations_data()
{
    QTest::addColumn<float>("ax");
    QTest::addColumn<float>("ay");
    QTest::addColumn<float>("az");
    QTest::addColumn<QVector<float>>("in");
    QTest::addColumn<QVector<float>>("out");

    // Angles are in degrees, and a positive one turns counter-clockwise as seen from the tip of
    // the axis.
    QTest::newRow("90 about x: y to z") << 90.f << 0.f << 0.f << QVector<float>{0, 1, 0} << QVector<float>{0, 0, 1};
    QTest::newRow("90 about z: x to y") << 0.f << 0.f << 90.f << QVector<float>{1, 0, 0} << QVector<float>{0, 1, 0};
    QTest::newRow("90 about y: z to x") << 0.f << 90.f << 0.f << QVector<float>{0, 0, 1} << QVector<float>{1, 0, 0};
    QTest::newRow("-90 about x: z to y") << -90.f << 0.f << 0.f << QVector<float>{0, 0, 1}
                                         << QVector<float>{0, 1, 0};
    QTest::newRow("zero angles: identity") << 0.f << 0.f << 0.f << QVector<float>{0.3f, -2, 5}
                                           << QVector<float>{0.3f, -2, 5};
}

void Testmath::eulerRotations()
{
    QFETCH(float, ax);
    QFETCH(float, ay);
    QFETCH(float, az);
    QFETCH(QVector<float>, in);
    QFETCH(QVector<float>, out);

    quat q;
    quat_from_euler(q.ptr(), ax, ay, az);
    // The vector check below relies on a unit quaternion, so the length is tested first, with a
    // tighter tolerance.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    QVERIFY(std::abs(length - 1.0f) < 1e-6f);
    const vec4 rotated = rotate(q, {in[0], in[1], in[2], 0});
    QVERIFY2(near(rotated.ptr(), out.constData(), 3), qPrintable(text(rotated.ptr(), 3)));
}

void Testmath::eulerOrderIsZThenXThenY()
{
    // With three angles the rotation about z applies first, then x, then y
    // (fixed axes): R = Ry x Rx x Rz.
    quat q;
    quat_from_euler(q.ptr(), 30, 50, 70);
    mat4 rx, ry, rz, ryx, expected;
    mat4_make_rotation_x(rx.ptr(), 30);
    mat4_make_rotation_y(ry.ptr(), 50);
    mat4_make_rotation_z(rz.ptr(), 70);
    // Rx stands to the right of Ry and so acts before it. Multiplying Rz in last, on the far
    // right, makes it the first to act.
    mat4_multiply(ryx.ptr(), ry.ptr(), rx.ptr());
    mat4_multiply(expected.ptr(), ryx.ptr(), rz.ptr());
    mat4 fromQuat;
    mat4_from_quat(fromQuat.ptr(), q.ptr());
    QVERIFY2(near(fromQuat.ptr(), expected.ptr(), 16), qPrintable(text(fromQuat.ptr(), 16)));

    // Another order gives another rotation.
    mat4 rxy, wrong;
    mat4_multiply(rxy.ptr(), rx.ptr(), ry.ptr());
    mat4_multiply(wrong.ptr(), rxy.ptr(), rz.ptr());
    // The wider tolerance requires some element to differ by more than 0.001, so rounding alone
    // cannot satisfy this check.
    QVERIFY(!near(fromQuat.ptr(), wrong.ptr(), 16, 1e-3f));
}

void Testmath::quaternionMatrixMatchesRotationMatrices()
{
    // mat4_from_quat writes only the upper 3x3.
    mat4 m;
    // 42 marks the elements that must stay untouched. Starting from an identity would hide a stray
    // write of 0 or 1.
    for (float &value : m.m)
        value = 42.0f;
    quat q;
    const float zAxis[3] = {0, 0, 1};
    quat_from_axis_angle(q.ptr(), zAxis, 90);
    mat4_from_quat(m.ptr(), q.ptr());
    // By columns: x goes to (0, 1, 0) and y to (-1, 0, 0). The 42s remain at 3, 7, 11 and 12 to
    // 15.
    const float rotation[] = {0, 1, 0, 42, -1, 0, 0, 42, 0, 0, 1, 42, 42, 42, 42, 42};
    QVERIFY2(near(m.ptr(), rotation, 16), qPrintable(text(m.ptr(), 16)));
}

void Testmath::multiplyMayAliasItsInputs()
{
    const mat4 a = sampleMatrix();
    mat4 b;
    mat4_make_rotation_y(b.ptr(), 33);
    mat4_set_translation(b.ptr(), 1, 2, 3);
    mat4 separate;
    mat4_multiply(separate.ptr(), a.ptr(), b.ptr());

    mat4 outIsA = a;
    // Writing an element to the output before the inputs are fully read would spoil the later
    // sums. Both runs do the same arithmetic, hence the tolerance of 0.
    mat4_multiply(outIsA.ptr(), outIsA.ptr(), b.ptr());
    QVERIFY(near(outIsA.ptr(), separate.ptr(), 16, 0));
    mat4 outIsB = b;
    mat4_multiply(outIsB.ptr(), a.ptr(), outIsB.ptr());
    QVERIFY(near(outIsB.ptr(), separate.ptr(), 16, 0));
    // Column j of the product is a applied to column j of b.
    vec4 column{b.m[12], b.m[13], b.m[14], b.m[15]};
    vec4 applied;
    // Column 3 of b is its translation (1, 2, 3, 1), so the result must equal elements 12 to 15 of
    // the product.
    mat4_transform_vec4(applied.ptr(), a.ptr(), column.ptr());
    QVERIFY(near(applied.ptr(), separate.m + 12, 4));
}

void Testmath::scaleTimesTranslationScalesTheTranslation()
{
    mat4 s, t, m;
    mat4_make_scale(s.ptr(), 0.5f, 0.5f, 0.5f);
    mat4_make_translation(t.ptr(), 4, -6, 8);
    mat4_multiply(m.ptr(), s.ptr(), t.ptr());
    // The scale acts after the translation: 4 x 0.5 = 2, -6 x 0.5 = -3, 8 x 0.5 = 4. Halving is
    // exact in binary, so no tolerance is needed.
    const float expected[3] = {2, -3, 4};
    QVERIFY(near(m.m + 12, expected, 3, 0));
    QCOMPARE(m.m[0], 0.5f);
    QCOMPARE(m.m[15], 1.0f);
}

void Testmath::invert_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("zero column: identity") << 0;
    QTest::newRow("rotation: transpose") << 1;
    QTest::newRow("general: product is identity") << 2;
}

void Testmath::invert()
{
    QFETCH(int, kind);
    const mat4 identity;
    if (kind == 0) {
        mat4 m = sampleMatrix();
        // A zero column makes the determinant 0. The inversion then yields the identity instead of
        // keeping its input.
        m.m[4] = m.m[5] = m.m[6] = m.m[7] = 0;
        mat4_invert(m.ptr());
        QVERIFY2(near(m.ptr(), identity.ptr(), 16, 0), qPrintable(text(m.ptr(), 16)));
    } else if (kind == 1) {
        mat4 m;
        // This axis has length sqrt(14). The transpose equals the inverse only for a pure
        // rotation, so the check also needs mat4_make_rotation to scale the axis to unit length.
        float axis[3] = {1, 2, 3};
        mat4_make_rotation(m.ptr(), axis, 40);
        mat4 transposed = m;
        mat4_transpose(transposed.ptr());
        mat4_invert(m.ptr());
        QVERIFY(near(m.ptr(), transposed.ptr(), 16));
    } else {
        const mat4 m = sampleMatrix();
        mat4 inverse = m;
        mat4_invert(inverse.ptr());
        mat4 product;
        mat4_multiply(product.ptr(), m.ptr(), inverse.ptr());
        QVERIFY2(near(product.ptr(), identity.ptr(), 16), qPrintable(text(product.ptr(), 16)));
    }
}

void Testmath::setTranslationKeepsScale()
{
    mat4 m;
    mat4_make_scale(m.ptr(), 2, 3, 4);
    // The 9 shows that setting the translation also writes 1 to the last element, while the scale
    // on the diagonal stays.
    m.m[15] = 9;
    mat4_set_translation(m.ptr(), 5, 6, 7);
    const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    QVERIFY(near(m.ptr(), expected, 16, 0));
}

void Testmath::transformColumnVector()
{
    const mat4 m = sampleMatrix();
    vec4 v{1, 2, 3, 1};
    mat4_transform_vec4(v.ptr(), m.ptr(), v.ptr()); // out may be v
    // Row by row this is (4.75, 5, 12.5, 1). For x: 2 x 1 - 1 x 2 + 0.25 x 3 + 4 x 1.
    const float expected[4] = {2 - 2 + 0.75f + 4, 1 + 6 - 2, 0 + 1 + 4.5f + 7, 1};
    QVERIFY2(near(v.ptr(), expected, 4), qPrintable(text(v.ptr(), 4)));
}

void Testmath::triangle_data()
{
    // Triangle A (0,0,0), B (1,0,0), C (0,1,0): a point (x, y) of its plane
    // has weight x for B and y for C. The ray comes down the z axis.
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<bool>("hit");

    QTest::newRow("inside") << 0.25f << 0.25f << true;
    QTest::newRow("through vertex A") << 0.f << 0.f << true;
    QTest::newRow("through vertex B") << 1.f << 0.f << true;
    QTest::newRow("through vertex C") << 0.f << 1.f << true;
    // The limits are not symmetric: this row and the next are equally far outside, yet only a
    // slightly negative weight of C still counts as a hit.
    QTest::newRow("weight of C -0.0005, beyond edge A-B") << 0.3f << -0.0005f << true;
    QTest::newRow("weight of B -0.0005, beyond edge A-C") << -0.0005f << 0.3f << false;
    QTest::newRow("weight of C -0.002") << 0.3f << -0.002f << false;
    QTest::newRow("beyond edge B-C") << 0.6f << 0.6f << false;
    QTest::newRow("far outside") << 5.f << 5.f << false;
}

void Testmath::triangle()
{
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(bool, hit);
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    const float origin[4] = {x, y, 2, 1};
    const float direction[4] = {0, 0, -1, 0};
    float distance = -1;
    QCOMPARE(ray_intersects_triangle(origin, direction, a, b, c, &distance), hit);
    // The ray starts 2 above the plane whatever x and y are, so the distance is 2 for hits and
    // misses alike.
    QCOMPARE(distance, 2.0f);
    QCOMPARE(ray_intersects_triangle(origin, direction, a, b, c, nullptr), hit);
}

void Testmath::triangleWritesDistanceOnAMiss()
{
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    // Pointing away: the plane lies behind, the distance is negative and
    // written all the same; the sign is not tested.
    const float origin[4] = {0.2f, 0.2f, 3, 1};
    // The direction has length 2 and is not normalised: 3 + 2t = 0 gives t = -1.5. The distance is
    // thus a multiple of the direction vector, not a length in space.
    const float away[4] = {0, 0, 2, 0};
    float distance = 0;
    QVERIFY(ray_intersects_triangle(origin, away, a, b, c, &distance));
    QCOMPARE(distance, -1.5f);
    const float outside[4] = {7, 7, 3, 1};
    const float down[4] = {0, 0, -1, 0};
    // Reset so that the 3 checked below can only come from the next call.
    distance = 0;
    QVERIFY(!ray_intersects_triangle(outside, down, a, b, c, &distance));
    QCOMPARE(distance, 3.0f);
    // A ray parallel to the plane misses.
    const float parallel[4] = {1, 0, 0, 0};
    QVERIFY(!ray_intersects_triangle(origin, parallel, a, b, c, &distance));
}

void Testmath::sphere_data()
{
    QTest::addColumn<QVector<float>>("centre");
    QTest::addColumn<float>("radius");
    QTest::addColumn<bool>("hit");
    // The test treats the ray as a line endless both ways, so a sphere behind the origin is hit.
    // Touching counts too: the centre lies 1 from the line and the radius is 1.
    QTest::newRow("ahead on the line") << QVector<float>{0, 0, -5} << 1.f << true;
    QTest::newRow("behind the origin") << QVector<float>{0, 0, 5} << 1.f << true;
    QTest::newRow("touching") << QVector<float>{1, 0, -5} << 1.f << true;
    QTest::newRow("off the line") << QVector<float>{1.5f, 0, -5} << 1.f << false;
}

void Testmath::sphere()
{
    QFETCH(QVector<float>, centre);
    QFETCH(float, radius);
    QFETCH(bool, hit);
    const float origin[4] = {0, 0, 0, 1};
    const float direction[4] = {0, 0, -1, 0};
    QCOMPARE(ray_intersects_sphere(origin, direction, centre.constData(), radius), hit);
}

void Testmath::pointRayDistance()
{
    const float origin[4] = {1, 1, 1, 1};
    const float direction[4] = {1, 0, 0, 0};
    const float point[3] = {-4, 4, 5};
    // From the origin to the point is (-5, 3, 4). The part along x drops out, leaving sqrt(9 + 16)
    // = 5. The point lies behind the origin, and clamping to the origin would give sqrt(50)
    // instead.
    QCOMPARE(point_ray_distance(origin, direction, point), 5.0f);
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the class.
KORVALITE_TEST_MAIN(Testmath)
#include "tst_math.moc"
