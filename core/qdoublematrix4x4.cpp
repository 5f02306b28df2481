#include "core/qdoublematrix4x4.h"

#include "core/geometry.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QVariant>
#include <QtGui/QMatrix>
#include <QtGui/QMatrix4x4>
#include <QtGui/QQuaternion>
#include <QtGui/QTransform>
#include <QtGui/QVector3D>

#include <algorithm>
#include <cmath>

namespace {

// Every element to 0, column by column: the storage is an array of columns,
// so one run over 16 elements from the first column would step out of it.
void zeroElements(double (&m)[4][4])
{
    for (auto &column : m)
        std::fill(std::begin(column), std::end(column), 0.0);
}

// The distance of the viewer from the plane z = 0 that projectedRotate and
// toTransform project onto: the one QTransform uses for its 3D rotations.
constexpr double kDistanceToPlane = 1024.0;

// Nearest integer, halves upwards (2.5 -> 3, -2.5 -> -2). A matrix read from
// a file may send a point beyond int (or to NaN): held at int's ends, NaN as 0.
int roundHalfUp(double value)
{
    return truncatedToInt(std::floor(value + 0.5));
}

// Sine and cosine of an angle in degrees, exact for the quarter turns so that
// rotating by them leaves exact zeros and ones behind.
void sineAndCosine(double angle, double *s, double *c)
{
    if (angle == 90.0 || angle == -270.0) {
        *s = 1.0;
        *c = 0.0;
    } else if (angle == -90.0 || angle == 270.0) {
        *s = -1.0;
        *c = 0.0;
    } else if (angle == 180.0 || angle == -180.0) {
        *s = 0.0;
        *c = -1.0;
    } else {
        const double radians = angle * M_PI / 180.0;
        *s = std::sin(radians);
        *c = std::cos(radians);
    }
}

// The 3x3 rotation by angle degrees about (x, y, z), r[row][column], as
// glRotate defines it. Returns true when the axis is the Z axis (either way
// round), the one case whose projection onto the plane z = 0 is still a
// rotation.
bool rotationMatrix(double angle, double x, double y, double z, double r[3][3])
{
    double s, c;
    sineAndCosine(angle, &s, &c);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            r[row][column] = row == column ? 1.0 : 0.0;

    if (x == 0.0 && y == 0.0 && z != 0.0) {
        if (z < 0.0)
            s = -s;
        r[0][0] = c;
        r[0][1] = -s;
        r[1][0] = s;
        r[1][1] = c;
        return true;
    }
    if (x == 0.0 && z == 0.0 && y != 0.0) {
        if (y < 0.0)
            s = -s;
        r[0][0] = c;
        r[0][2] = s;
        r[2][0] = -s;
        r[2][2] = c;
        return false;
    }
    if (y == 0.0 && z == 0.0 && x != 0.0) {
        if (x < 0.0)
            s = -s;
        r[1][1] = c;
        r[1][2] = -s;
        r[2][1] = s;
        r[2][2] = c;
        return false;
    }

    const double lengthSquared = x * x + y * y + z * z;
    if (std::abs(lengthSquared - 1.0) > 1e-12 && lengthSquared > 1e-12) {
        const double length = std::sqrt(lengthSquared);
        x /= length;
        y /= length;
        z /= length;
    }
    const double ic = 1.0 - c;
    r[0][0] = x * x * ic + c;
    r[0][1] = x * y * ic - z * s;
    r[0][2] = x * z * ic + y * s;
    r[1][0] = y * x * ic + z * s;
    r[1][1] = y * y * ic + c;
    r[1][2] = y * z * ic - x * s;
    r[2][0] = x * z * ic - y * s;
    r[2][1] = y * z * ic + x * s;
    r[2][2] = z * z * ic + c;
    return false;
}

} // namespace

QDoubleMatrix4x4::QDoubleMatrix4x4()
{
    setToIdentity();
}

QDoubleMatrix4x4::QDoubleMatrix4x4(const double *values)
    : flagBits(General)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m[column][row] = values[row * 4 + column];
}

QDoubleMatrix4x4::QDoubleMatrix4x4(const double *values, int cols, int rows)
    : flagBits(General)
{
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            if (column < cols && row < rows)
                m[column][row] = values[column * rows + row];
            else
                m[column][row] = column == row ? 1.0 : 0.0;
        }
    }
}

QDoubleMatrix4x4::QDoubleMatrix4x4(const QMatrix &matrix)
    : flagBits(General)
{
    zeroElements(m);
    m[0][0] = matrix.m11();
    m[0][1] = matrix.m12();
    m[1][0] = matrix.m21();
    m[1][1] = matrix.m22();
    m[3][0] = matrix.dx();
    m[3][1] = matrix.dy();
    m[2][2] = 1.0;
    m[3][3] = 1.0;
}

QDoubleMatrix4x4 QDoubleMatrix4x4::fromTransform(const QTransform &transform)
{
    QDoubleMatrix4x4 result(Uninitialized(), General);
    zeroElements(result.m);
    result.m[0][0] = transform.m11();
    result.m[0][1] = transform.m12();
    result.m[0][3] = transform.m13();
    result.m[1][0] = transform.m21();
    result.m[1][1] = transform.m22();
    result.m[1][3] = transform.m23();
    result.m[3][0] = transform.dx();
    result.m[3][1] = transform.dy();
    result.m[3][3] = transform.m33();
    result.m[2][2] = 1.0;
    return result;
}

bool QDoubleMatrix4x4::isIdentity() const
{
    if (flagBits == Identity)
        return true;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            if (m[column][row] != (column == row ? 1.0 : 0.0))
                return false;
    return true;
}

void QDoubleMatrix4x4::setToIdentity()
{
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            m[column][row] = column == row ? 1.0 : 0.0;
    flagBits = Identity;
}

namespace {

// The 2x2 minors of the upper two rows (s) and the lower two rows (c) of a
// 4x4 matrix; the determinant and the adjugate are both built from them.
struct Minors
{
    double s[6];
    double c[6];
    double determinant() const
    {
        return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
    }
};

// a(r, c) is the element in row r and column c.
template<typename Element>
Minors minorsOf(Element a)
{
    Minors n;
    n.s[0] = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    n.s[1] = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    n.s[2] = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    n.s[3] = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    n.s[4] = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    n.s[5] = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    n.c[0] = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    n.c[1] = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    n.c[2] = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    n.c[3] = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    n.c[4] = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    n.c[5] = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    return n;
}

} // namespace

double QDoubleMatrix4x4::determinant() const
{
    return minorsOf([this](int r, int c) { return m[c][r]; }).determinant();
}

QDoubleMatrix4x4 QDoubleMatrix4x4::inverted(bool *invertible) const
{
    if (flagBits == Identity) {
        if (invertible)
            *invertible = true;
        return QDoubleMatrix4x4();
    }

    if (flagBits == Translation) {
        QDoubleMatrix4x4 inverse;
        inverse.m[3][0] = -m[3][0];
        inverse.m[3][1] = -m[3][1];
        inverse.m[3][2] = -m[3][2];
        inverse.flagBits = Translation;
        if (invertible)
            *invertible = true;
        return inverse;
    }

    if (flagBits == Rotation || flagBits == (Rotation | Translation)) {
        // Orthonormal: the inverse is the transpose, with the translation
        // carried back through it.
        QDoubleMatrix4x4 inverse(Uninitialized(), General);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                inverse.m[column][row] = m[row][column];
        for (int row = 0; row < 3; ++row)
            inverse.m[3][row] = -(m[row][0] * m[3][0] + m[row][1] * m[3][1] + m[row][2] * m[3][2]);
        inverse.m[0][3] = 0.0;
        inverse.m[1][3] = 0.0;
        inverse.m[2][3] = 0.0;
        inverse.m[3][3] = 1.0;
        if (invertible)
            *invertible = true;
        return inverse;
    }

    auto a = [this](int r, int c) { return m[c][r]; };
    const Minors n = minorsOf(a);
    const double det = n.determinant();
    if (det == 0.0) {
        if (invertible)
            *invertible = false;
        return QDoubleMatrix4x4();
    }

    // The adjugate, b(r, c), divided by the determinant.
    const double *s = n.s;
    const double *c = n.c;
    const double b[4][4] = {
        {a(1, 1) * c[5] - a(1, 2) * c[4] + a(1, 3) * c[3],
         -a(0, 1) * c[5] + a(0, 2) * c[4] - a(0, 3) * c[3],
         a(3, 1) * s[5] - a(3, 2) * s[4] + a(3, 3) * s[3],
         -a(2, 1) * s[5] + a(2, 2) * s[4] - a(2, 3) * s[3]},
        {-a(1, 0) * c[5] + a(1, 2) * c[2] - a(1, 3) * c[1],
         a(0, 0) * c[5] - a(0, 2) * c[2] + a(0, 3) * c[1],
         -a(3, 0) * s[5] + a(3, 2) * s[2] - a(3, 3) * s[1],
         a(2, 0) * s[5] - a(2, 2) * s[2] + a(2, 3) * s[1]},
        {a(1, 0) * c[4] - a(1, 1) * c[2] + a(1, 3) * c[0],
         -a(0, 0) * c[4] + a(0, 1) * c[2] - a(0, 3) * c[0],
         a(3, 0) * s[4] - a(3, 1) * s[2] + a(3, 3) * s[0],
         -a(2, 0) * s[4] + a(2, 1) * s[2] - a(2, 3) * s[0]},
        {-a(1, 0) * c[3] + a(1, 1) * c[1] - a(1, 2) * c[0],
         a(0, 0) * c[3] - a(0, 1) * c[1] + a(0, 2) * c[0],
         -a(3, 0) * s[3] + a(3, 1) * s[1] - a(3, 2) * s[0],
         a(2, 0) * s[3] - a(2, 1) * s[1] + a(2, 2) * s[0]},
    };
    QDoubleMatrix4x4 inverse(Uninitialized(), General);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            inverse.m[column][row] = b[row][column] / det;
    if (invertible)
        *invertible = true;
    return inverse;
}

QDoubleMatrix4x4 QDoubleMatrix4x4::transposed() const
{
    QDoubleMatrix4x4 result(Uninitialized(), General);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            result.m[column][row] = m[row][column];
    return result;
}

QGenericMatrix<3, 3, double> QDoubleMatrix4x4::normalMatrix() const
{
    QGenericMatrix<3, 3, double> result; // the identity
    if (flagBits == Identity || flagBits == Translation)
        return result;

    if (flagBits == Scale || flagBits == (Translation | Scale)) {
        if (m[0][0] == 0.0 || m[1][1] == 0.0 || m[2][2] == 0.0)
            return result;
        result(0, 0) = 1.0 / m[0][0];
        result(1, 1) = 1.0 / m[1][1];
        result(2, 2) = 1.0 / m[2][2];
        return result;
    }

    auto a = [this](int r, int c) { return m[c][r]; };
    // Cofactors of the upper-left 3x3 part; divided by its determinant they
    // form the inverse transpose.
    const double cof[3][3] = {
        {a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1),
         -(a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)),
         a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)},
        {-(a(0, 1) * a(2, 2) - a(0, 2) * a(2, 1)),
         a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0),
         -(a(0, 0) * a(2, 1) - a(0, 1) * a(2, 0))},
        {a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1),
         -(a(0, 0) * a(1, 2) - a(0, 2) * a(1, 0)),
         a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)},
    };
    const double det = a(0, 0) * cof[0][0] + a(0, 1) * cof[0][1] + a(0, 2) * cof[0][2];
    if (det == 0.0)
        return result;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            result(row, column) = cof[row][column] / det;
    return result;
}

QDoubleMatrix4x4 operator*(const QDoubleMatrix4x4 &a, const QDoubleMatrix4x4 &b)
{
    if (a.flagBits == QDoubleMatrix4x4::Identity)
        return b;
    if (b.flagBits == QDoubleMatrix4x4::Identity)
        return a;
    QDoubleMatrix4x4 result(QDoubleMatrix4x4::Uninitialized(), QDoubleMatrix4x4::General);
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            result.m[column][row] = a.m[0][row] * b.m[column][0] + a.m[1][row] * b.m[column][1]
                                    + a.m[2][row] * b.m[column][2] + a.m[3][row] * b.m[column][3];
        }
    }
    return result;
}

QDoubleMatrix4x4 &QDoubleMatrix4x4::operator*=(const QDoubleMatrix4x4 &other)
{
    *this = *this * other;
    return *this;
}

QDoubleMatrix4x4 &QDoubleMatrix4x4::operator/=(double divisor)
{
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            m[column][row] /= divisor;
    flagBits = General;
    return *this;
}

QDoubleMatrix4x4 operator/(const QDoubleMatrix4x4 &matrix, double divisor)
{
    QDoubleMatrix4x4 result = matrix;
    result /= divisor;
    return result;
}

bool QDoubleMatrix4x4::operator==(const QDoubleMatrix4x4 &other) const
{
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            if (m[column][row] != other.m[column][row])
                return false;
    return true;
}

void QDoubleMatrix4x4::scale(const QVector3D &vector)
{
    scale(double(vector.x()), double(vector.y()), double(vector.z()));
}

void QDoubleMatrix4x4::scale(double x, double y)
{
    switch (flagBits) {
    case Identity:
    case Translation:
        m[0][0] = x;
        m[1][1] = y;
        flagBits |= Scale;
        flagBits &= ~Identity;
        break;
    case Scale:
    case Translation | Scale:
        m[0][0] *= x;
        m[1][1] *= y;
        break;
    default:
        for (int row = 0; row < 4; ++row) {
            m[0][row] *= x;
            m[1][row] *= y;
        }
        flagBits = General;
        break;
    }
}

void QDoubleMatrix4x4::scale(double x, double y, double z)
{
    switch (flagBits) {
    case Identity:
    case Translation:
        m[0][0] = x;
        m[1][1] = y;
        m[2][2] = z;
        flagBits |= Scale;
        flagBits &= ~Identity;
        break;
    case Scale:
    case Translation | Scale:
        m[0][0] *= x;
        m[1][1] *= y;
        m[2][2] *= z;
        break;
    default:
        for (int row = 0; row < 4; ++row) {
            m[0][row] *= x;
            m[1][row] *= y;
            m[2][row] *= z;
        }
        flagBits = General;
        break;
    }
}

void QDoubleMatrix4x4::scale(double factor)
{
    scale(factor, factor, factor);
}

void QDoubleMatrix4x4::translate(const QVector3D &vector)
{
    translate(double(vector.x()), double(vector.y()), double(vector.z()));
}

void QDoubleMatrix4x4::translate(double x, double y)
{
    translate(x, y, 0.0);
}

void QDoubleMatrix4x4::translate(double x, double y, double z)
{
    switch (flagBits) {
    case Identity:
        m[3][0] = x;
        m[3][1] = y;
        m[3][2] = z;
        flagBits = Translation;
        break;
    case Translation:
        m[3][0] += x;
        m[3][1] += y;
        m[3][2] += z;
        break;
    case Scale:
        m[3][0] = m[0][0] * x;
        m[3][1] = m[1][1] * y;
        m[3][2] = m[2][2] * z;
        flagBits = Translation | Scale;
        break;
    case Translation | Scale:
        m[3][0] += m[0][0] * x;
        m[3][1] += m[1][1] * y;
        m[3][2] += m[2][2] * z;
        break;
    default:
        for (int row = 0; row < 4; ++row)
            m[3][row] += m[0][row] * x + m[1][row] * y + m[2][row] * z;
        if (flagBits == Rotation || flagBits == (Rotation | Translation))
            flagBits = Rotation | Translation;
        else
            flagBits = General;
        break;
    }
}

void QDoubleMatrix4x4::applyRotation(const QDoubleMatrix4x4 &rotation)
{
    const int previous = flagBits;
    *this = *this * rotation;
    flagBits = previous == Identity ? int(Rotation) : previous | Rotation;
}

void QDoubleMatrix4x4::rotate(double angle, const QVector3D &axis)
{
    rotate(angle, double(axis.x()), double(axis.y()), double(axis.z()));
}

void QDoubleMatrix4x4::rotate(double angle, double x, double y, double z)
{
    if (angle == 0.0)
        return;
    double r[3][3];
    rotationMatrix(angle, x, y, z, r);
    QDoubleMatrix4x4 rotation;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rotation.m[column][row] = r[row][column];
    rotation.flagBits = General;
    applyRotation(rotation);
}

void QDoubleMatrix4x4::rotateQuaternion(const QQuaternion &quaternion)
{
    // The products of the components stay in single precision, as the
    // quaternion itself is.
    const float x = quaternion.x();
    const float y = quaternion.y();
    const float z = quaternion.z();
    const float w = quaternion.scalar();
    const double xx = x * x, yy = y * y, zz = z * z;
    const double xy = x * y, xz = x * z, yz = y * z;
    const double xw = x * w, yw = y * w, zw = z * w;

    QDoubleMatrix4x4 rotation;
    rotation.m[0][0] = 1.0 - 2.0 * (yy + zz);
    rotation.m[1][0] = 2.0 * (xy - zw);
    rotation.m[2][0] = 2.0 * (xz + yw);
    rotation.m[0][1] = 2.0 * (xy + zw);
    rotation.m[1][1] = 1.0 - 2.0 * (xx + zz);
    rotation.m[2][1] = 2.0 * (yz - xw);
    rotation.m[0][2] = 2.0 * (xz - yw);
    rotation.m[1][2] = 2.0 * (yz + xw);
    rotation.m[2][2] = 1.0 - 2.0 * (xx + yy);
    rotation.flagBits = General;
    applyRotation(rotation);
}

void QDoubleMatrix4x4::projectedRotate(double angle, double x, double y, double z)
{
    if (angle == 0.0)
        return;
    double r[3][3];
    const bool aboutZ = rotationMatrix(angle, x, y, z, r);

    // Points of the plane z = 0 are rotated, then seen in perspective from
    // the distance d: w = 1 - z' / d. The z row and column drop out.
    QDoubleMatrix4x4 projected;
    projected.m[0][0] = r[0][0];
    projected.m[1][0] = r[0][1];
    projected.m[0][1] = r[1][0];
    projected.m[1][1] = r[1][1];
    projected.m[0][3] = -r[2][0] / kDistanceToPlane;
    projected.m[1][3] = -r[2][1] / kDistanceToPlane;
    projected.flagBits = General;
    applyRotation(projected);

    // Only the turn about Z stays orthonormal; anything else is projective,
    // and inverted() must not take the transpose short cut for it.
    if (!aboutZ)
        flagBits = General;
}

void QDoubleMatrix4x4::ortho(const QRect &rect)
{
    ortho(double(rect.x()), double(rect.x() + rect.width()), double(rect.y() + rect.height()),
          double(rect.y()), -1.0, 1.0);
}

void QDoubleMatrix4x4::ortho(const QRectF &rect)
{
    ortho(rect.left(), rect.left() + rect.width(), rect.top() + rect.height(), rect.top(), -1.0, 1.0);
}

void QDoubleMatrix4x4::ortho(double left, double right, double bottom, double top, double nearPlane,
                             double farPlane)
{
    if (left == right || bottom == top || nearPlane == farPlane)
        return;

    const double width = right - left;
    const double invheight = top - bottom;
    const double clip = farPlane - nearPlane;

    if (clip == 2.0 && nearPlane + farPlane == 0.0) {
        // The usual 2D case: a translation and a scale keep the short cuts.
        translate(QVector3D(float(-(left + right) / width), float(-(top + bottom) / invheight), 0.0f));
        scale(QVector3D(float(2.0 / width), float(2.0 / invheight), -1.0f));
        return;
    }

    QDoubleMatrix4x4 o;
    o.m[0][0] = 2.0 / width;
    o.m[3][0] = -(left + right) / width;
    o.m[1][1] = 2.0 / invheight;
    o.m[3][1] = -(top + bottom) / invheight;
    o.m[2][2] = -2.0 / clip;
    o.m[3][2] = -(nearPlane + farPlane) / clip;
    o.flagBits = General;
    *this *= o;
}

void QDoubleMatrix4x4::frustum(double left, double right, double bottom, double top, double nearPlane,
                               double farPlane)
{
    if (left == right || bottom == top || nearPlane == farPlane)
        return;

    const double width = right - left;
    const double height = top - bottom;
    const double clip = farPlane - nearPlane;

    QDoubleMatrix4x4 f;
    f.m[0][0] = 2.0 * nearPlane / width;
    f.m[2][0] = (left + right) / width;
    f.m[1][1] = 2.0 * nearPlane / height;
    f.m[2][1] = (top + bottom) / height;
    f.m[2][2] = -(nearPlane + farPlane) / clip;
    f.m[3][2] = -2.0 * nearPlane * farPlane / clip;
    f.m[2][3] = -1.0;
    f.m[3][3] = 0.0;
    f.flagBits = General;
    *this *= f;
}

void QDoubleMatrix4x4::perspective(double verticalAngle, double aspectRatio, double nearPlane,
                                   double farPlane)
{
    if (nearPlane == farPlane || aspectRatio == 0.0)
        return;

    const double radians = (verticalAngle / 2.0) * M_PI / 180.0;
    const double sine = std::sin(radians);
    if (sine == 0.0)
        return;
    const double cotan = std::cos(radians) / sine;
    const double clip = farPlane - nearPlane;

    QDoubleMatrix4x4 p(Uninitialized(), General);
    zeroElements(p.m);
    p.m[0][0] = cotan / aspectRatio;
    p.m[1][1] = cotan;
    p.m[2][2] = -(nearPlane + farPlane) / clip;
    p.m[3][2] = -(2.0 * nearPlane * farPlane) / clip;
    p.m[2][3] = -1.0;
    *this *= p;
}

void QDoubleMatrix4x4::lookAt(const QVector3D &eye, const QVector3D &center, const QVector3D &up)
{
    const QVector3D forward = (center - eye).normalized();
    const QVector3D side = QVector3D::crossProduct(forward, up).normalized();
    const QVector3D upVector = QVector3D::crossProduct(side, forward);

    QDoubleMatrix4x4 view;
    view.m[0][0] = side.x();
    view.m[1][0] = side.y();
    view.m[2][0] = side.z();
    view.m[0][1] = upVector.x();
    view.m[1][1] = upVector.y();
    view.m[2][1] = upVector.z();
    view.m[0][2] = -forward.x();
    view.m[1][2] = -forward.y();
    view.m[2][2] = -forward.z();
    view.flagBits = General;
    *this *= view;
    translate(-eye);
}

void QDoubleMatrix4x4::flipCoordinates()
{
    switch (flagBits) {
    case Identity:
    case Translation:
        m[1][1] = -m[1][1];
        m[2][2] = -m[2][2];
        flagBits |= Scale;
        flagBits &= ~Identity;
        break;
    case Scale:
    case Translation | Scale:
        m[1][1] = -m[1][1];
        m[2][2] = -m[2][2];
        break;
    default:
        for (int row = 0; row < 4; ++row) {
            m[1][row] = -m[1][row];
            m[2][row] = -m[2][row];
        }
        flagBits = General;
        break;
    }
}

void QDoubleMatrix4x4::copyDataTo(double *values) const
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            values[row * 4 + column] = m[column][row];
}

QMatrix QDoubleMatrix4x4::toAffine() const
{
    return QMatrix(m[0][0], m[0][1], m[1][0], m[1][1], m[3][0], m[3][1]);
}

QTransform QDoubleMatrix4x4::toTransform() const
{
    return QTransform(m[0][0], m[0][1], m[0][3], m[1][0], m[1][1], m[1][3], m[3][0], m[3][1], m[3][3]);
}

QTransform QDoubleMatrix4x4::toTransform(double distanceToPlane) const
{
    if (distanceToPlane == 0.0)
        return toTransform();
    const double k = distanceToPlane == kDistanceToPlane ? 1.0 / kDistanceToPlane : 1.0 / distanceToPlane;
    // Project the z axis away: what the z row would add to w for a point of
    // the plane z = 0 seen from that distance.
    return QTransform(m[0][0], m[0][1], m[0][3] - k * m[0][2], m[1][0], m[1][1], m[1][3] - k * m[1][2],
                      m[3][0], m[3][1], m[3][3] - k * m[3][2]);
}

QMatrix4x4 QDoubleMatrix4x4::toMatrix4x4() const
{
    float values[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            values[row * 4 + column] = float(m[column][row]);
    return QMatrix4x4(values);
}

QPoint QDoubleMatrix4x4::map(const QPoint &point) const
{
    if (flagBits == Identity)
        return point;
    const QPointF mapped = map(QPointF(point));
    return QPoint(roundHalfUp(mapped.x()), roundHalfUp(mapped.y()));
}

QPointF QDoubleMatrix4x4::map(const QPointF &point) const
{
    const double x = point.x();
    const double y = point.y();
    switch (flagBits) {
    case Identity:
        return point;
    case Translation:
        return QPointF(x + m[3][0], y + m[3][1]);
    case Scale:
        return QPointF(x * m[0][0], y * m[1][1]);
    case Translation | Scale:
        return QPointF(x * m[0][0] + m[3][0], y * m[1][1] + m[3][1]);
    default: {
        double xr = x * m[0][0] + y * m[1][0] + m[3][0];
        double yr = x * m[0][1] + y * m[1][1] + m[3][1];
        const double w = x * m[0][3] + y * m[1][3] + m[3][3];
        if (w != 1.0) {
            xr /= w;
            yr /= w;
        }
        return QPointF(xr, yr);
    }
    }
}

QVector3D QDoubleMatrix4x4::map(const QVector3D &point) const
{
    const double x = point.x();
    const double y = point.y();
    const double z = point.z();
    switch (flagBits) {
    case Identity:
        return point;
    case Translation:
        return QVector3D(float(x + m[3][0]), float(y + m[3][1]), float(z + m[3][2]));
    case Scale:
        return QVector3D(float(x * m[0][0]), float(y * m[1][1]), float(z * m[2][2]));
    case Translation | Scale:
        return QVector3D(float(x * m[0][0] + m[3][0]), float(y * m[1][1] + m[3][1]),
                         float(z * m[2][2] + m[3][2]));
    default: {
        double xr = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
        double yr = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
        double zr = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
        const double w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
        if (w != 1.0) {
            xr /= w;
            yr /= w;
            zr /= w;
        }
        return QVector3D(float(xr), float(yr), float(zr));
    }
    }
}

QRect QDoubleMatrix4x4::mapRect(const QRect &rect) const
{
    if (flagBits == Translation)
        return rect.translated(roundHalfUp(m[3][0]), roundHalfUp(m[3][1]));

    if (flagBits == Scale || flagBits == (Translation | Scale)) {
        double x = rect.x() * m[0][0] + m[3][0];
        double y = rect.y() * m[1][1] + m[3][1];
        double w = rect.width() * m[0][0];
        double h = rect.height() * m[1][1];
        if (w < 0.0) {
            w = -w;
            x -= w;
        }
        if (h < 0.0) {
            h = -h;
            y -= h;
        }
        return QRect(roundHalfUp(x), roundHalfUp(y), roundHalfUp(w), roundHalfUp(h));
    }

    const QPoint corners[4] = {
        map(QPoint(rect.x(), rect.y())),
        map(QPoint(rect.x() + rect.width(), rect.y())),
        map(QPoint(rect.x(), rect.y() + rect.height())),
        map(QPoint(rect.x() + rect.width(), rect.y() + rect.height())),
    };
    int xmin = corners[0].x(), xmax = xmin, ymin = corners[0].y(), ymax = ymin;
    for (const QPoint &corner : corners) {
        xmin = std::min(xmin, corner.x());
        xmax = std::max(xmax, corner.x());
        ymin = std::min(ymin, corner.y());
        ymax = std::max(ymax, corner.y());
    }
    return QRect(xmin, ymin, xmax - xmin, ymax - ymin);
}

QRectF QDoubleMatrix4x4::mapRect(const QRectF &rect) const
{
    if (flagBits == Translation)
        return rect.translated(m[3][0], m[3][1]);

    if (flagBits == Scale || flagBits == (Translation | Scale)) {
        double x = rect.x() * m[0][0] + m[3][0];
        double y = rect.y() * m[1][1] + m[3][1];
        double w = rect.width() * m[0][0];
        double h = rect.height() * m[1][1];
        if (w < 0.0) {
            w = -w;
            x -= w;
        }
        if (h < 0.0) {
            h = -h;
            y -= h;
        }
        return QRectF(x, y, w, h);
    }

    const QPointF corners[4] = {
        map(QPointF(rect.x(), rect.y())),
        map(QPointF(rect.x() + rect.width(), rect.y())),
        map(QPointF(rect.x(), rect.y() + rect.height())),
        map(QPointF(rect.x() + rect.width(), rect.y() + rect.height())),
    };
    double xmin = corners[0].x(), xmax = xmin, ymin = corners[0].y(), ymax = ymin;
    for (const QPointF &corner : corners) {
        xmin = std::min(xmin, corner.x());
        xmax = std::max(xmax, corner.x());
        ymin = std::min(ymin, corner.y());
        ymax = std::max(ymax, corner.y());
    }
    return QRectF(xmin, ymin, xmax - xmin, ymax - ymin);
}

void QDoubleMatrix4x4::optimize()
{
    // Anything off the diagonal outside the translation, or a projective
    // row 3, leaves no short cut.
    if (m[3][3] != 1.0 || m[1][0] != 0.0 || m[2][0] != 0.0 || m[2][1] != 0.0 || m[0][1] != 0.0
        || m[0][2] != 0.0 || m[1][2] != 0.0 || m[0][3] != 0.0 || m[1][3] != 0.0 || m[2][3] != 0.0) {
        flagBits = General;
        return;
    }
    const bool unitDiagonal = m[0][0] == 1.0 && m[1][1] == 1.0 && m[2][2] == 1.0;
    const bool translated = m[3][0] != 0.0 || m[3][1] != 0.0 || m[3][2] != 0.0;
    if (translated)
        flagBits = unitDiagonal ? int(Translation) : Translation | Scale;
    else
        flagBits = unitDiagonal ? int(Identity) : int(Scale);
}

QDoubleMatrix4x4::operator QVariant() const
{
    return QVariant::fromValue(*this);
}

QDataStream &operator<<(QDataStream &stream, const QDoubleMatrix4x4 &matrix)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            stream << matrix(row, column);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, QDoubleMatrix4x4 &matrix)
{
    double values[16];
    for (double &value : values)
        stream >> value;
    // A short or damaged stream leaves the matrix as it was.
    if (stream.status() != QDataStream::Ok)
        return stream;
    matrix = QDoubleMatrix4x4(values);
    matrix.optimize();
    return stream;
}

QDebug operator<<(QDebug debug, const QDoubleMatrix4x4 &matrix)
{
    static const struct
    {
        int flag;
        const char *name;
    } names[] = {
        {QDoubleMatrix4x4::Identity, "Identity"},
        {QDoubleMatrix4x4::General, "General"},
        {QDoubleMatrix4x4::Translation, "Translation"},
        {QDoubleMatrix4x4::Scale, "Scale"},
        {QDoubleMatrix4x4::Rotation, "Rotation"},
    };

    QDebugStateSaver saver(debug);
    debug.nospace() << "QDoubleMatrix4x4(type:";
    bool first = true;
    for (const auto &entry : names) {
        if (!(matrix.flags() & entry.flag))
            continue;
        if (!first)
            debug << ',';
        debug << entry.name;
        first = false;
    }
    debug << Qt::endl << qSetFieldWidth(10);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            debug << matrix(row, column);
        debug << Qt::endl;
    }
    debug << qSetFieldWidth(0) << ')';
    return debug;
}
