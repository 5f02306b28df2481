#pragma once

#include <QtCore/QMetaType>
#include <QtGui/QGenericMatrix>

class QDataStream;
class QDebug;
class QMatrix;
class QMatrix4x4;
class QPoint;
class QPointF;
class QQuaternion;
class QRect;
class QRectF;
class QTransform;
class QVariant;
class QVector3D;

// A 4x4 transformation matrix of doubles with the interface of QMatrix4x4.
// The 3D surfaces and editing items compute their transforms with it, where
// single precision loses too much over long chains of products, and hand it
// to shader programs converted with toMatrix4x4().
//
// Storage is column-major, m[column][row], the layout glMultMatrixd takes.
// Points are column vectors: the matrix maps v to M * v.
//
// The flags record what is known about the content so that the common cases
// (identity, translation, scale, rotation) take short cuts. Only the exact
// values Identity, Translation, Scale, Translation|Scale, Rotation and
// Rotation|Translation select a short cut; every other value acts as General.
class QDoubleMatrix4x4
{
public:
    enum Flag {
        Identity = 0x0001,
        General = 0x0002,
        Translation = 0x0004,
        Scale = 0x0008,
        Rotation = 0x0010
    };

    QDoubleMatrix4x4();
    // 16 values given row by row (values[0..3] are row 0).
    explicit QDoubleMatrix4x4(const double *values);
    // The first `cols` columns of `rows` values each, column by column; the
    // rest comes from the identity.
    QDoubleMatrix4x4(const double *values, int cols, int rows);
    explicit QDoubleMatrix4x4(const QMatrix &matrix);

    static QDoubleMatrix4x4 fromTransform(const QTransform &transform);

    // Element access by (row, column). Writing through the non-const forms
    // makes the matrix General: the short cuts can no longer be trusted.
    const double &operator()(int row, int column) const { return m[column][row]; }
    double &operator()(int row, int column)
    {
        flagBits = General;
        return m[column][row];
    }
    double *data()
    {
        flagBits = General;
        return *m;
    }
    const double *data() const { return *m; }
    const double *constData() const { return *m; }

    int flags() const { return flagBits; }
    bool isIdentity() const;
    void setToIdentity();

    double determinant() const;
    QDoubleMatrix4x4 inverted(bool *invertible = nullptr) const;
    QDoubleMatrix4x4 transposed() const;
    QGenericMatrix<3, 3, double> normalMatrix() const;

    QDoubleMatrix4x4 &operator*=(const QDoubleMatrix4x4 &other);
    QDoubleMatrix4x4 &operator/=(double divisor);
    bool operator==(const QDoubleMatrix4x4 &other) const;
    bool operator!=(const QDoubleMatrix4x4 &other) const { return !(*this == other); }

    void scale(const QVector3D &vector);
    void scale(double x, double y);
    void scale(double x, double y, double z);
    void scale(double factor);

    void translate(const QVector3D &vector);
    void translate(double x, double y);
    void translate(double x, double y, double z);

    // Angles in degrees.
    void rotate(double angle, const QVector3D &axis);
    void rotate(double angle, double x, double y, double z);
    void rotateQuaternion(const QQuaternion &quaternion);
    // A rotation projected back onto the plane z = 0 as seen from the
    // distance 1024, the way QTransform rotates about the X and Y axes.
    void projectedRotate(double angle, double x, double y, double z);

    void ortho(const QRect &rect);
    void ortho(const QRectF &rect);
    void ortho(double left, double right, double bottom, double top, double nearPlane, double farPlane);
    void frustum(double left, double right, double bottom, double top, double nearPlane, double farPlane);
    void perspective(double verticalAngle, double aspectRatio, double nearPlane, double farPlane);
    void lookAt(const QVector3D &eye, const QVector3D &center, const QVector3D &up);
    // Negates the y and z axes.
    void flipCoordinates();

    // The 16 elements row by row.
    void copyDataTo(double *values) const;

    QMatrix toAffine() const;
    QTransform toTransform() const;
    QTransform toTransform(double distanceToPlane) const;
    QMatrix4x4 toMatrix4x4() const;

    QPoint map(const QPoint &point) const;
    QPointF map(const QPointF &point) const;
    QVector3D map(const QVector3D &point) const;
    QRect mapRect(const QRect &rect) const;
    QRectF mapRect(const QRectF &rect) const;

    // Recomputes the flags from the elements.
    void optimize();

    operator QVariant() const;

    friend QDoubleMatrix4x4 operator*(const QDoubleMatrix4x4 &a, const QDoubleMatrix4x4 &b);
    friend QDoubleMatrix4x4 operator/(const QDoubleMatrix4x4 &matrix, double divisor);

private:
    // Leaves the elements uninitialised; for results that fill every element.
    struct Uninitialized {};
    QDoubleMatrix4x4(Uninitialized, int flags) : flagBits(flags) {}
    // Multiplies by a rotation and updates the flags for a rotation.
    void applyRotation(const QDoubleMatrix4x4 &rotation);

    double m[4][4];
    int flagBits;
};

QDoubleMatrix4x4 operator*(const QDoubleMatrix4x4 &a, const QDoubleMatrix4x4 &b);
QDoubleMatrix4x4 operator/(const QDoubleMatrix4x4 &matrix, double divisor);

QDataStream &operator<<(QDataStream &stream, const QDoubleMatrix4x4 &matrix);
QDataStream &operator>>(QDataStream &stream, QDoubleMatrix4x4 &matrix);
QDebug operator<<(QDebug debug, const QDoubleMatrix4x4 &matrix);

Q_DECLARE_METATYPE(QDoubleMatrix4x4)
