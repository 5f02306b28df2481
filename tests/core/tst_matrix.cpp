/*
 * Checks a 4x4 matrix of doubles that carries flags describing its structure, from which it picks
 * short cuts for multiplying, inverting and mapping. Most tests build a matrix through its own
 * operations, then compare its elements with the same calculation in Eigen, with Qt's QMatrix4x4
 * or QTransform, or with numbers worked out by hand, and often its flags as well. Elements and
 * flags are checked together because a flag that promises too much gives a wrong inverse or a
 * wrongly mapped point even when the elements are right. Data functions fill the rows, and the
 * helpers at the top turn both sides into Eigen matrices for comparison.
 */
#include "core/qdoublematrix4x4.h"

#include "tests/support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtGui/QMatrix>
#include <QtGui/QMatrix4x4>
#include <QtGui/QQuaternion>
#include <QtGui/QTransform>

#include <Eigen/Dense>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

namespace {

using Matrix = QDoubleMatrix4x4;

// Needs sixteen values, given row by row. The result is flagged General even if the values form an
// identity or a translation, which the optimize test relies on.
Matrix fromRows(std::initializer_list<double> rows)
{
    Q_ASSERT(rows.size() == 16);
    return Matrix(rows.begin());
}

// Copies through the const element access. The writable access would drop the flags of the matrix
// to General.
Eigen::Matrix4d toEigen(const Matrix &m)
{
    Eigen::Matrix4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = m(r, c);
    return e;
}

// Seventeen significant digits identify a double, so two values that differ in the last bit also
// look different in the failure message.
QString describe(const Matrix &m)
{
    QString text;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            text += QString::number(m(r, c), 'g', 17) + QLatin1Char(' ');
        text += QLatin1String("| ");
    }
    return text;
}

// Empty when every element matches within the tolerance (0: exactly),
// otherwise both matrices for the failure message.
QString differs(const Matrix &actual, const Eigen::Matrix4d &expected, double tolerance = 0.0)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The tolerance is relative for elements above 1 and absolute below: with 1e-12, an
            // expected 1000 may be off by 1e-9, an expected 0.001 by 1e-12.
            const double scale = std::max(1.0, std::abs(expected(r, c)));
            // Written as a negated comparison so that NaN counts as a difference; a plain "greater
            // than" would be false for NaN and let it pass.
            if (!(std::abs(actual(r, c) - expected(r, c)) <= tolerance * scale)) {
                std::stringstream s;
                s << expected;
                return QStringLiteral("element (%1, %2): actual %3 expected %4\nactual   %5\nexpected %6")
                    .arg(r)
                    .arg(c)
                    .arg(actual(r, c), 0, 'g', 17)
                    .arg(expected(r, c), 0, 'g', 17)
                    .arg(describe(actual), QString::fromStdString(s.str()));
            }
        }
    }
    return QString();
}

QString differs(const Matrix &actual, const Matrix &expected, double tolerance = 0.0)
{
    return differs(actual, toEigen(expected), tolerance);
}

// Widens the floats to doubles. The caller has to state a tolerance, as float rounding is part of
// the expected side.
QString differs(const Matrix &actual, const QMatrix4x4 &expected, double tolerance)
{
    Eigen::Matrix4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = expected(r, c);
    return differs(actual, e, tolerance);
}

// A failed QVERIFY2 returns from the function that uses the macro, so it belongs in the test
// function itself. The loop that runs once makes it a single statement and keeps "why" local.
#define COMPARE_MATRIX(actual, expected, tolerance)                   \
    do {                                                              \
        const QString why = differs(actual, expected, tolerance);     \
        QVERIFY2(why.isEmpty(), qPrintable(why));                     \
    } while (false)

// A matrix with no structure the short cuts could use.
Matrix generalMatrix()
{
    // The bottom row is not 0, 0, 0, 1, so mapping a point with this matrix has to divide by w. It
    // must stay invertible, since several tests ask for its inverse.
    return fromRows({2, 0.5, -1, 3, 0.25, 1.5, 2, -4, -0.75, 1, 3, 0.5, 0.1, -0.2, 0.05, 1.2});
}

Eigen::Matrix4d eigenRotation(double degrees, Eigen::Vector3d axis)
{
    Eigen::Matrix4d e = Eigen::Matrix4d::Identity();
    // Eigen expects radians and an axis of length 1, while the tests pass degrees and axes of
    // other lengths.
    e.topLeftCorner<3, 3>() = Eigen::AngleAxisd(degrees * M_PI / 180.0, axis.normalized()).toRotationMatrix();
    return e;
}

} // namespace

// The data tables write the flags as numbers: Identity is 1, General 2, Translation 4, Scale 8 and
// Rotation 16. They combine as bits, so 12 is a translation with a scale and 20 a rotation with a
// translation.
class Testmatrix : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction();
    void fromTransformAndAffine();
    void rotateQuarterTurnsExactly_data();
    void rotateQuarterTurnsExactly();
    void rotateAnyAxisMatchesSinglePrecision_data();
    void rotateAnyAxisMatchesSinglePrecision();
    void rotateByZeroDoesNothing();
    void flagRules_data();
    void flagRules();
    void productShortCuts();
    void translateThenScaleInvertsGenerally();
    void invertRotationIsTranspose();
    void invertTranslation();
    void invertGeneral_data();
    void invertGeneral();
    void invertSingular_data();
    void invertSingular();
    void normalMatrix_data();
    void normalMatrix();
    void orthoShortCut();
    void projectionsMatchSinglePrecision_data();
    void projectionsMatchSinglePrecision();
    void degenerateProjectionsDoNothing_data();
    void degenerateProjectionsDoNothing();
    void projectedRotate_data();
    void projectedRotate();
    void mapPoint_data();
    void mapPoint();
    void mapPointF();
    void mapRect_data();
    void mapRect();
    void mapRectF_data();
    void mapRectF();
    void optimize_data();
    void optimize();
    void streamRoundTrip_data();
    void streamRoundTrip();
    void streamTruncatedLeavesMatrix();
    void debugText();
    void toMatrix4x4();
    void variant();
};

void Testmatrix::construction()
{
    const Matrix identity;
    QCOMPARE(identity.flags(), int(Matrix::Identity));
    COMPARE_MATRIX(identity, Eigen::Matrix4d::Identity(), 0.0);

    double rows[16];
    for (int i = 0; i < 16; ++i)
        rows[i] = i + 1;
    const Matrix m(rows);
    QCOMPARE(m.flags(), int(Matrix::General));
    QCOMPARE(m(0, 1), 2.0); // row by row
    QCOMPARE(m(1, 0), 5.0);
    QCOMPARE(m.constData()[1], 5.0); // stored column by column
    double copied[16];
    m.copyDataTo(copied);
    QVERIFY(std::equal(rows, rows + 16, copied));
    COMPARE_MATRIX(m.transposed().transposed(), m, 0.0);
    QCOMPARE(m.transposed().flags(), int(Matrix::General));
    QCOMPARE(m.transposed()(0, 1), 5.0);

    // Two columns of three values, the rest from the identity.
    const double columns[6] = {1, 2, 3, 4, 5, 6};
    Eigen::Matrix4d expected;
    expected << 1, 4, 0, 0, //
        2, 5, 0, 0,         //
        3, 6, 1, 0,         //
        0, 0, 0, 1;
    // The six values fill columns from the left: 1, 2, 3 become the top of the first column and 4,
    // 5, 6 that of the second. The bottom row and the other columns keep their identity values.
    const Matrix partial(columns, 2, 3);
    COMPARE_MATRIX(partial, expected, 0.0);
    QCOMPARE(partial.flags(), int(Matrix::General));

    // Writing elements directly drops the short cuts.
    Matrix written;
    written(0, 3) = 5.0;
    QCOMPARE(written.flags(), int(Matrix::General));
    // The written element is the x offset, so (1, 1) moves to (6, 1). Had the Identity flag
    // survived the write, the point would come back unmoved.
    QCOMPARE(written.map(QPointF(1, 1)), QPointF(6, 1));
}

void Testmatrix::fromTransformAndAffine()
{
    // QTransform multiplies row vectors, so its rows become columns here: m12 = 0.25 lands in row
    // 1, column 0, and m13 = 0.001 in the bottom row. The z row and column are filled in from the
    // identity.
    const QTransform projective(1.5, 0.25, 0.001, -0.5, 2.0, 0.002, 10, 20, 1.1);
    const Matrix m = Matrix::fromTransform(projective);
    QCOMPARE(m.flags(), int(Matrix::General));
    Eigen::Matrix4d expected;
    expected << 1.5, -0.5, 0, 10, //
        0.25, 2.0, 0, 20,         //
        0, 0, 1, 0,               //
        0.001, 0.002, 0, 1.1;
    COMPARE_MATRIX(m, expected, 0.0);
    QCOMPARE(m.toTransform(), projective);
    // The matrix has no terms in z, so a distance of 0 has nothing to project and must give the
    // same transform.
    QCOMPARE(m.toTransform(0.0), projective);
    for (const QPointF &p : {QPointF(3, 4), QPointF(-7.5, 2.25)}) {
        const QPointF a = m.map(p), b = projective.map(p);
        QVERIFY(std::abs(a.x() - b.x()) < 1e-12 && std::abs(a.y() - b.y()) < 1e-12);
    }

    const QMatrix affine(1.5, 0.25, -0.5, 2.0, 10, 20);
    const Matrix fromAffine(affine);
    QCOMPARE(fromAffine.flags(), int(Matrix::General));
    expected << 1.5, -0.5, 0, 10, //
        0.25, 2.0, 0, 20,         //
        0, 0, 1, 0,               //
        0, 0, 0, 1;
    COMPARE_MATRIX(fromAffine, expected, 0.0);
    // An affine matrix holds six values. The round trip works because the bottom row is still 0,
    // 0, 0, 1.
    QCOMPARE(fromAffine.toAffine(), affine);

    // Projecting the z axis away from the distance 1024 is what a rotation
    // projected at that distance does.
    Matrix rotated;
    rotated.rotate(30, 0, 1, 0);
    Matrix projected;
    projected.projectedRotate(30, 0, 1, 0);
    QCOMPARE(rotated.toTransform(1024), projected.toTransform());
    // Any other distance d scales the z terms by 1/d.
    const QTransform at512 = rotated.toTransform(512);
    // The turn by 30 degrees leaves a z term of size sin 30 = 0.5. Projection makes it 0.5 / 1024
    // at the one distance and 0.5 / 512, twice as much, at the other.
    QVERIFY(std::abs(at512.m13() - 2.0 * projected.toTransform().m13()) < 1e-15);
}

void Testmatrix::rotateQuarterTurnsExactly_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");
    QTest::addColumn<Matrix>("expected");

    // The expected elements are whole numbers compared without tolerance. The cosine of 90 degrees
    // computed in radians is about 6e-17 rather than 0, so quarter turns must not depend on it.
    const Matrix z90 = fromRows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const Matrix zMinus90 = fromRows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    QTest::newRow("90 about z") << 90.0 << 0.0 << 0.0 << 1.0 << z90;
    // The length of the axis must neither stretch the result nor leave rounding errors behind. The
    // next row reaches the same matrix from the other side, as -270 and 90 differ by a full turn.
    QTest::newRow("90 about a longer z axis") << 90.0 << 0.0 << 0.0 << 5.0 << z90;
    QTest::newRow("-270 about z") << -270.0 << 0.0 << 0.0 << 1.0 << z90;
    QTest::newRow("90 about -z") << 90.0 << 0.0 << 0.0 << -1.0 << zMinus90;
    QTest::newRow("-90 about z") << -90.0 << 0.0 << 0.0 << 1.0 << zMinus90;
    QTest::newRow("270 about z") << 270.0 << 0.0 << 0.0 << 1.0 << zMinus90;
    QTest::newRow("180 about z") << 180.0 << 0.0 << 0.0 << 1.0
                                 << fromRows({-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    QTest::newRow("-180 about y") << -180.0 << 0.0 << 2.0 << 0.0
                                  << fromRows({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1});
    QTest::newRow("90 about x") << 90.0 << 3.0 << 0.0 << 0.0
                                << fromRows({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1});
    QTest::newRow("90 about y") << 90.0 << 0.0 << 1.0 << 0.0
                                << fromRows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1});
    QTest::newRow("90 about -y") << 90.0 << 0.0 << -1.0 << 0.0
                                 << fromRows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
}

void Testmatrix::rotateQuarterTurnsExactly()
{
    QFETCH(double, angle);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    QFETCH(Matrix, expected);

    Matrix m;
    m.rotate(angle, x, y, z);
    COMPARE_MATRIX(m, expected, 0.0);
    QCOMPARE(m.flags(), int(Matrix::Rotation));

    Matrix byVector;
    // The vector form takes floats. These axis values are whole numbers that a float holds
    // exactly, so the exact comparison still applies.
    byVector.rotate(angle, QVector3D(float(x), float(y), float(z)));
    COMPARE_MATRIX(byVector, expected, 0.0);
}

void Testmatrix::rotateAnyAxisMatchesSinglePrecision_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<QVector3D>("axis");

    QTest::newRow("30 about unit diagonal") << 30.0 << QVector3D(1, 1, 1).normalized();
    QTest::newRow("30 about unnormalised axis") << 30.0 << QVector3D(1, 2, 3);
    QTest::newRow("-117.5 about tilted axis") << -117.5 << QVector3D(-0.3f, 0.5f, 2.0f);
    QTest::newRow("45 about x") << 45.0 << QVector3D(1, 0, 0);
    QTest::newRow("12 about -y") << 12.0 << QVector3D(0, -4, 0);
    QTest::newRow("200 about z") << 200.0 << QVector3D(0, 0, 1);
}

void Testmatrix::rotateAnyAxisMatchesSinglePrecision()
{
    QFETCH(double, angle);
    QFETCH(QVector3D, axis);

    // On top of a translation, to exercise the product as well.
    Matrix m;
    m.translate(1, -2, 3);
    m.rotate(angle, axis);
    // The translation flag has to survive the rotation; without it the offset would be ignored
    // when a short cut is chosen.
    QCOMPARE(m.flags(), int(Matrix::Rotation | Matrix::Translation));

    QMatrix4x4 reference;
    reference.translate(1, -2, 3);
    reference.rotate(float(angle), axis);
    COMPARE_MATRIX(m, reference, 1e-6);

    Eigen::Matrix4d expected = Eigen::Matrix4d::Identity();
    expected.block<3, 1>(0, 3) = Eigen::Vector3d(1, -2, 3);
    expected *= eigenRotation(angle, Eigen::Vector3d(axis.x(), axis.y(), axis.z()));
    // Checked twice: against Qt's float matrix to 1e-6 and here in doubles to 1e-14. The axis
    // comes from the same floats on both sides, so its rounding does not show in the difference.
    COMPARE_MATRIX(m, expected, 1e-14);
}

void Testmatrix::rotateByZeroDoesNothing()
{
    Matrix m;
    // An angle of zero returns the matrix as it was, without setting the Rotation flag.
    m.rotate(0.0, 1, 2, 3);
    QCOMPARE(m.flags(), int(Matrix::Identity));
    m.translate(1, 2, 3);
    const Matrix before = m;
    m.rotate(0.0, 0, 0, 1);
    // A default QQuaternion is the identity rotation, so the elements stay, but this path does set
    // the flag.
    m.rotateQuaternion(QQuaternion());
    COMPARE_MATRIX(m, before, 0.0);
    QCOMPARE(m.flags(), int(Matrix::Translation | Matrix::Rotation)); // the quaternion is still a rotation
}

namespace {

// A way to reach one combination of flags, with the flags it must have. The build function expects
// a fresh identity matrix to work on.
struct StartState
{
    const char *name;
    int flags;
    std::function<void(Matrix &)> build;
};

// The position in this list is the "start" column of the test rows and also the index into the
// flags of each rule, so a new state needs a new number in every rule.
const QVector<StartState> &startStates()
{
    static const QVector<StartState> states = {
        {"Identity", 1, [](Matrix &) {}},
        {"Translation", 4, [](Matrix &m) { m.translate(1, 2, 3); }},
        {"Scale", 8, [](Matrix &m) { m.scale(2, 3, 4); }},
        {"Translation and Scale", 12,
         [](Matrix &m) {
             // Translating first leaves the offset unscaled at (1, 2, 3); scaling first would
             // multiply it.
             m.translate(1, 2, 3);
             m.scale(2, 3, 4);
         }},
        {"Rotation", 16, [](Matrix &m) { m.rotate(30, 0, 0, 1); }},
        {"Rotation and Translation", 20,
         [](Matrix &m) {
             m.rotate(30, 0, 1, 0);
             m.translate(1, 2, 3);
         }},
        {"General", 2, [](Matrix &m) { m = generalMatrix(); }},
    };
    return states;
}

} // namespace

void Testmatrix::flagRules_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("expectedFlags");

    // Flags after each operation, by start state, in the order of startStates().
    const struct
    {
        const char *operation;
        // Rotating adds 16 to the flags and clears Identity: a scale goes from 8 to 24 and a
        // general matrix from 2 to 18. Scaling after a rotation gives General instead, since the
        // columns may then differ in length.
        int flags[7];
    } rules[] = {
        {"scale", {8, 12, 8, 12, 2, 2, 2}},
        {"scale 2D", {8, 12, 8, 12, 2, 2, 2}},
        {"scale factor", {8, 12, 8, 12, 2, 2, 2}},
        {"translate", {4, 4, 12, 12, 20, 20, 2}},
        {"translate 2D", {4, 4, 12, 12, 20, 20, 2}},
        {"rotate", {16, 20, 24, 28, 16, 20, 18}},
        {"rotateQuaternion", {16, 20, 24, 28, 16, 20, 18}},
        {"flipCoordinates", {8, 12, 8, 12, 2, 2, 2}},
    };
    for (const auto &rule : rules) {
        for (int i = 0; i < startStates().size(); ++i) {
            // Every operation is paired with every start state, eight rules by seven states, and
            // the row name tells which pair failed.
            QTest::addRow("%s: %s", startStates().at(i).name, rule.operation)
                << i << QString::fromLatin1(rule.operation) << rule.flags[i];
        }
    }
}

// Applies one operation to one start state and checks three things: the flags, the elements
// against a plain matrix product, and an inverse that really undoes the matrix.
void Testmatrix::flagRules()
{
    QFETCH(int, start);
    QFETCH(QString, operation);
    QFETCH(int, expectedFlags);

    Matrix m;
    startStates().at(start).build(m);
    // Checks the starting point first, so that a wrong start state is not blamed on the operation.
    QCOMPARE(m.flags(), startStates().at(start).flags);
    const Eigen::Matrix4d before = toEigen(m);

    // The same operation as a plain product, for the elements.
    Eigen::Matrix4d op = Eigen::Matrix4d::Identity();
    const QQuaternion q = QQuaternion::fromAxisAndAngle(QVector3D(1, 2, 2).normalized(), 40.0f);
    if (operation == QLatin1String("scale")) {
        m.scale(2, -3, 0.5);
        op.diagonal() << 2, -3, 0.5, 1;
    } else if (operation == QLatin1String("scale 2D")) {
        m.scale(2, -3);
        op.diagonal() << 2, -3, 1, 1;
    } else if (operation == QLatin1String("scale factor")) {
        m.scale(1.5);
        op.diagonal() << 1.5, 1.5, 1.5, 1;
    } else if (operation == QLatin1String("translate")) {
        m.translate(5, -6, 7);
        op.block<3, 1>(0, 3) << 5, -6, 7;
    } else if (operation == QLatin1String("translate 2D")) {
        m.translate(5, -6);
        op.block<3, 1>(0, 3) << 5, -6, 0;
    } else if (operation == QLatin1String("rotate")) {
        m.rotate(45, 1, 1, 0);
        op = eigenRotation(45, Eigen::Vector3d(1, 1, 0));
    } else if (operation == QLatin1String("rotateQuaternion")) {
        m.rotateQuaternion(q);
        // Eigen takes the scalar part of a quaternion first, then x, y and z.
        op.topLeftCorner<3, 3>() =
            Eigen::Quaterniond(q.scalar(), q.x(), q.y(), q.z()).toRotationMatrix();
    } else {
        m.flipCoordinates();
        // Flipping the coordinates equals scaling by 1, -1, -1, so its rule has the same flags as
        // a scale.
        op.diagonal() << 1, -1, -1, 1;
    }

    QCOMPARE(m.flags(), expectedFlags);
    // Each operation multiplies on the right, so it acts on a point before whatever the matrix
    // already held.
    COMPARE_MATRIX(m, Eigen::Matrix4d(before * op), 1e-7);

    // Whatever short cut the flags select, the inverse must be right.
    bool invertible = false;
    const Matrix inverse = m.inverted(&invertible);
    QVERIFY(invertible);
    // The product with the original shows a wrong short cut even if the flags looked plausible: a
    // transpose taken for a stretched matrix, for one, would not give the identity.
    COMPARE_MATRIX(inverse * m, Eigen::Matrix4d::Identity(), 1e-6);
}

void Testmatrix::productShortCuts()
{
    const Matrix identity;
    Matrix translation;
    translation.translate(1, 2, 3);

    // Multiplying by an identity hands back the other factor with its flags.
    QCOMPARE((identity * translation).flags(), int(Matrix::Translation));
    QCOMPARE((translation * identity).flags(), int(Matrix::Translation));
    // The product of two translations is again a translation, with offsets 2, 4 and 6, but
    // multiplying does not work that out and marks the result General.
    QCOMPARE((translation * translation).flags(), int(Matrix::General));
    COMPARE_MATRIX(translation * translation, fromRows({1, 0, 0, 2, 0, 1, 0, 4, 0, 0, 1, 6, 0, 0, 0, 1}), 0.0);

    const Matrix g = generalMatrix();
    Matrix product = g;
    product *= translation;
    COMPARE_MATRIX(product, Eigen::Matrix4d(toEigen(g) * toEigen(translation)), 1e-15);

    const Matrix halved = g / 2.0;
    QCOMPARE(halved.flags(), int(Matrix::General));
    COMPARE_MATRIX(halved, Eigen::Matrix4d(toEigen(g) / 2.0), 0.0);
    Matrix divided = translation;
    divided /= 4.0;
    QCOMPARE(divided.flags(), int(Matrix::General));
    // Division reaches every element, the corner too: 1 / 4 = 0.25. The matrix then no longer ends
    // in 0, 0, 0, 1 and has to lose its Translation flag.
    QCOMPARE(divided(3, 3), 0.25);
}

void Testmatrix::translateThenScaleInvertsGenerally()
{
    Matrix m;
    m.translate(1, 2, 3);
    m.scale(2, 2, 2);
    QCOMPARE(m.flags(), int(Matrix::Translation | Matrix::Scale));
    COMPARE_MATRIX(m, fromRows({2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1}), 0.0);

    bool invertible = false;
    const Matrix inverse = m.inverted(&invertible);
    QVERIFY(invertible);
    QCOMPARE(inverse.flags(), int(Matrix::General)); // not the translation short cut
    COMPARE_MATRIX(inverse * m, Eigen::Matrix4d::Identity(), 1e-15);
    // The matrix maps p to 2p + t, so the inverse is p / 2 - t / 2, with offsets -0.5, -1 and
    // -1.5. Negating the offsets alone would leave both the scale and the offsets wrong.
    COMPARE_MATRIX(inverse, fromRows({0.5, 0, 0, -0.5, 0, 0.5, 0, -1, 0, 0, 0.5, -1.5, 0, 0, 0, 1}), 1e-15);
}

void Testmatrix::invertRotationIsTranspose()
{
    Matrix m;
    m.rotate(37, 1, 2, 3);
    QCOMPARE(m.flags(), int(Matrix::Rotation));
    bool invertible = false;
    const Matrix inverse = m.inverted(&invertible);
    QVERIFY(invertible);
    QCOMPARE(inverse.flags(), int(Matrix::General));
    // The exact match shows that the inverse is the transpose itself and not a calculation that
    // comes close to it.
    COMPARE_MATRIX(inverse, m.transposed(), 0.0);
}

void Testmatrix::invertTranslation()
{
    Matrix m;
    m.translate(1.5, -2, 3);
    bool invertible = false;
    const Matrix inverse = m.inverted(&invertible);
    QVERIFY(invertible);
    QCOMPARE(inverse.flags(), int(Matrix::Translation));
    // A pure translation is inverted by negating its offsets, so no rounding occurs and the
    // Translation flag can stay.
    COMPARE_MATRIX(inverse, fromRows({1, 0, 0, -1.5, 0, 1, 0, 2, 0, 0, 1, -3, 0, 0, 0, 1}), 0.0);

    QCOMPARE(Matrix().inverted().flags(), int(Matrix::Identity));
}

void Testmatrix::invertGeneral_data()
{
    QTest::addColumn<Matrix>("matrix");

    QTest::newRow("no structure") << generalMatrix();
    // The corner element is 0 and the bottom row has -1 under z, so an inverse that divided by the
    // corner or assumed an affine matrix would fail. The determinant is 1.2 * 2.1 * -0.2 = -0.504.
    QTest::newRow("perspective") << fromRows({1.2, 0, 0.3, 0, 0, 2.1, -0.1, 0, 0, 0, -1.01, -0.2, 0, 0, -1, 0});
    QTest::newRow("large and small elements")
        << fromRows({1e3, 2, 3, 4, 5, 1e-3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1e2});
}

void Testmatrix::invertGeneral()
{
    QFETCH(Matrix, matrix);

    const Eigen::Matrix4d reference = toEigen(matrix);
    // The allowed error grows with the size of the determinant but never falls below 1e-12, as in
    // the element comparison.
    QVERIFY(std::abs(matrix.determinant() - reference.determinant())
            <= 1e-12 * std::max(1.0, std::abs(reference.determinant())));

    bool invertible = false;
    const Matrix inverse = matrix.inverted(&invertible);
    QVERIFY(invertible);
    QCOMPARE(inverse.flags(), int(Matrix::General));
    COMPARE_MATRIX(inverse, Eigen::Matrix4d(reference.inverse()), 1e-12);
}

void Testmatrix::invertSingular_data()
{
    QTest::addColumn<Matrix>("matrix");

    QTest::newRow("two equal rows") << fromRows({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 0, 1});
    Matrix flat;
    flat.scale(1, 0, 1);
    // This matrix is flagged Scale, so the zero has to be noticed whichever way the inverse is
    // found for such a matrix.
    QTest::newRow("zero scale") << flat;
    QTest::newRow("all zero") << fromRows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

void Testmatrix::invertSingular()
{
    QFETCH(Matrix, matrix);

    // QCOMPARE compares doubles relative to their size, so against 0.0 nothing but an exact zero
    // passes.
    QCOMPARE(matrix.determinant(), 0.0);
    // Starts out true so that the call itself has to report the failure. The tests that expect
    // success start from false for the same reason.
    bool invertible = true;
    const Matrix inverse = matrix.inverted(&invertible);
    QVERIFY(!invertible);
    // A matrix without an inverse yields the identity, flags included, so a caller that ignores
    // the flag still receives usable elements.
    QCOMPARE(inverse.flags(), int(Matrix::Identity));
    COMPARE_MATRIX(inverse, Eigen::Matrix4d::Identity(), 0.0);
}

void Testmatrix::normalMatrix_data()
{
    QTest::addColumn<Matrix>("matrix");
    QTest::addColumn<QVector<double>>("expected"); // 3x3, row by row

    const QVector<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    QTest::newRow("identity") << Matrix() << identity;
    Matrix translation;
    translation.translate(4, 5, 6);
    QTest::newRow("translation") << translation << identity;
    Matrix scale;
    scale.translate(1, 1, 1);
    scale.scale(2, -4, 8);
    // The offsets have no effect on normals. Each factor turns into its reciprocal with the sign
    // kept: 2, -4, 8 give 0.5, -0.25, 0.125.
    QTest::newRow("scale: reciprocal diagonal") << scale << QVector<double>{0.5, 0, 0, 0, -0.25, 0, 0, 0, 0.125};
    Matrix flat;
    flat.scale(2, 0, 1);
    // A factor of zero has no reciprocal, so the whole result falls back to the identity rather
    // than holding infinities.
    QTest::newRow("scale with a zero: identity") << flat << identity;
    // The second row is twice the first, which makes the 3x3 part singular although the matrix is
    // not flagged as a scale.
    QTest::newRow("singular general: identity")
        << fromRows({1, 2, 3, 0, 2, 4, 6, 0, 0, 1, 0, 0, 0, 0, 0, 1}) << identity;

    // The inverse transpose of the upper-left 3x3 part, worked by hand: the
    // part is R * diag(2, 1, 1) with R the quarter turn about z.
    Matrix turnedAndStretched;
    turnedAndStretched.rotate(90, 0, 0, 1);
    turnedAndStretched.scale(2, 1, 1);
    // The inverse transpose of R * diag(2, 1, 1) is R * diag(0.5, 1, 1). The quarter turn stays as
    // it is, and the 2 it had carried into row 1, column 0 becomes 0.5.
    QTest::newRow("rotation and stretch") << turnedAndStretched << QVector<double>{0, -1, 0, 0.5, 0, 0, 0, 0, 1};
}

void Testmatrix::normalMatrix()
{
    QFETCH(Matrix, matrix);
    QFETCH(QVector<double>, expected);

    // The expected values are listed row by row, so element (r, c) stands at r * 3 + c.
    const QGenericMatrix<3, 3, double> normal = matrix.normalMatrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::abs(normal(r, c) - expected[r * 3 + c]) < 1e-15,
                     qPrintable(QStringLiteral("(%1, %2) = %3").arg(r).arg(c).arg(normal(r, c))));
}

void Testmatrix::orthoShortCut()
{
    Matrix m;
    m.ortho(-1, 1, -1, 1, -1, 1);
    QCOMPARE(m.flags(), int(Matrix::Translation | Matrix::Scale));
    // The box from -1 to 1 already has the size of the target, so x and y are unchanged. Only z
    // changes sign, as the view looks along the negative z axis.
    COMPARE_MATRIX(m, fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}), 0.0);

    // The rectangle forms take the same short cut.
    Matrix screen;
    screen.ortho(QRect(0, 0, 800, 600));
    QCOMPARE(screen.flags(), int(Matrix::Translation | Matrix::Scale));
    QMatrix4x4 reference;
    reference.ortho(QRect(0, 0, 800, 600));
    COMPARE_MATRIX(screen, reference, 1e-6);
    QCOMPARE(screen.map(QPoint(0, 0)), QPoint(-1, 1));
    // The far corner is x + width and y + height, not QRect's right() and bottom(), which are 799
    // and 599 here. The y axis turns over: the top of the rectangle maps to 1 and the bottom to
    // -1.
    QCOMPARE(screen.map(QPoint(800, 600)), QPoint(1, -1));

    Matrix screenF;
    // Covers a rectangle away from the origin: x runs from 10 to 210 and y from 20 to 120, so both
    // the offset and the size enter the result.
    screenF.ortho(QRectF(10, 20, 200, 100));
    QMatrix4x4 referenceF;
    referenceF.ortho(QRectF(10, 20, 200, 100));
    COMPARE_MATRIX(screenF, referenceF, 1e-6);
}

void Testmatrix::projectionsMatchSinglePrecision_data()
{
    QTest::addColumn<QString>("projection");

    QTest::newRow("ortho with depth") << "ortho";
    QTest::newRow("frustum") << "frustum";
    QTest::newRow("perspective") << "perspective";
    QTest::newRow("lookAt") << "lookAt";
}

void Testmatrix::projectionsMatchSinglePrecision()
{
    QFETCH(QString, projection);

    // Start from a translation so that the product is exercised too.
    Matrix m;
    m.translate(0.5, -1, 2);
    QMatrix4x4 reference;
    reference.translate(0.5, -1, 2);
    if (projection == QLatin1String("ortho")) {
        m.ortho(-2, 6, -1, 3, 0.5, 50);
        reference.ortho(-2, 6, -1, 3, 0.5, 50);
    } else if (projection == QLatin1String("frustum")) {
        m.frustum(-1, 2, -0.5, 1, 1, 100);
        reference.frustum(-1, 2, -0.5, 1, 1, 100);
    } else if (projection == QLatin1String("perspective")) {
        // The matrix takes doubles and the reference floats, so the inputs already differ in
        // rounding.
        m.perspective(60, 16.0 / 9.0, 0.1, 1000);
        reference.perspective(60, 16.0f / 9.0f, 0.1f, 1000);
    } else {
        // The up vector is not at right angles to the view direction, so lookAt has to straighten
        // it before using it as an axis.
        const QVector3D eye(1, 2, 3), center(-1, 0.5, -4), up(0, 1, 0.2f);
        m.lookAt(eye, center, up);
        reference.lookAt(eye, center, up);
    }
    // The matrix started as a translation; after a projection that flag must be gone, or the
    // inverse would just negate the offsets.
    QCOMPARE(m.flags(), int(Matrix::General));
    COMPARE_MATRIX(m, reference, 1e-5);
}

void Testmatrix::degenerateProjectionsDoNothing_data()
{
    QTest::addColumn<QString>("projection");
    QTest::addColumn<QVector<double>>("arguments");

    // Every row makes a divisor zero: a width, height or depth of the view volume, the aspect, or
    // the sine of the angle. The arguments are in call order: left, right, bottom, top, near, far,
    // or angle, aspect, near, far.
    QTest::newRow("ortho: left = right") << "ortho" << QVector<double>{1, 1, 0, 1, 0, 1};
    QTest::newRow("ortho: bottom = top") << "ortho" << QVector<double>{0, 1, 2, 2, 0, 1};
    QTest::newRow("ortho: near = far") << "ortho" << QVector<double>{0, 1, 0, 1, 3, 3};
    QTest::newRow("frustum: left = right") << "frustum" << QVector<double>{1, 1, 0, 1, 1, 2};
    QTest::newRow("frustum: near = far") << "frustum" << QVector<double>{0, 1, 0, 1, 2, 2};
    QTest::newRow("perspective: zero aspect") << "perspective" << QVector<double>{60, 0, 1, 10};
    QTest::newRow("perspective: near = far") << "perspective" << QVector<double>{60, 1, 5, 5};
    QTest::newRow("perspective: zero angle") << "perspective" << QVector<double>{0, 1, 1, 10};
}

void Testmatrix::degenerateProjectionsDoNothing()
{
    QFETCH(QString, projection);
    QFETCH(QVector<double>, arguments);

    Matrix m;
    // Starting from a translation tells "left alone" apart from "reset to the identity", which a
    // fresh matrix could not show.
    m.translate(1, 2, 3);
    const Matrix before = m;
    const QVector<double> &a = arguments;
    if (projection == QLatin1String("ortho"))
        m.ortho(a[0], a[1], a[2], a[3], a[4], a[5]);
    else if (projection == QLatin1String("frustum"))
        m.frustum(a[0], a[1], a[2], a[3], a[4], a[5]);
    else
        m.perspective(a[0], a[1], a[2], a[3]);
    COMPARE_MATRIX(m, before, 0.0);
    QCOMPARE(m.flags(), int(Matrix::Translation));
}

void Testmatrix::projectedRotate_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<QVector3D>("axis");
    QTest::addColumn<QTransform>("expected");
    QTest::addColumn<int>("expectedFlags");

    // QTransform projects its rotations about X and Y from the same distance.
    // Its turn about Y runs the other way round from the right-handed one.
    QTest::newRow("about x") << 35.0 << QVector3D(1, 0, 0) << QTransform().rotate(35, Qt::XAxis) << 2;
    QTest::newRow("about y") << 35.0 << QVector3D(0, 1, 0) << QTransform().rotate(-35, Qt::YAxis) << 2;
    QTest::newRow("about z") << 35.0 << QVector3D(0, 0, 1) << QTransform().rotate(35, Qt::ZAxis) << 16;
    QTest::newRow("about a longer x axis") << 60.0 << QVector3D(2, 0, 0) << QTransform().rotate(60, Qt::XAxis) << 2;
}

void Testmatrix::projectedRotate()
{
    QFETCH(double, angle);
    QFETCH(QVector3D, axis);
    QFETCH(QTransform, expected);
    QFETCH(int, expectedFlags);

    Matrix rotated;
    rotated.projectedRotate(angle, axis.x(), axis.y(), axis.z());
    const Matrix &m = rotated;
    const QTransform t = m.toTransform();
    // Listed by QTransform's own rows, so the index in a failure message runs from m11 (0) to m33
    // (8).
    const qreal actual[9] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
    const qreal wanted[9] = {expected.m11(), expected.m12(), expected.m13(), expected.m21(), expected.m22(),
                             expected.m23(), expected.m31(), expected.m32(), expected.m33()};
    for (int i = 0; i < 9; ++i)
        QVERIFY2(std::abs(actual[i] - wanted[i]) < 1e-12, qPrintable(QString::number(i)));
    // The z row and column stay those of the identity.
    QCOMPARE(m(2, 2), 1.0);
    // A plain rotation about x or y would put sines and cosines into these elements. The
    // projection drops them, which leaves a flat transform.
    QCOMPARE(m(0, 2), 0.0);
    QCOMPARE(m(2, 0), 0.0);

    // Only the turn about z is still a rotation; the others are projective and
    // must invert as such.
    QCOMPARE(m.flags(), expectedFlags);
    Matrix moved;
    moved.translate(3, -2);
    moved.projectedRotate(angle, axis.x(), axis.y(), axis.z());
    // For a matrix flagged Rotation the inverse is the transpose. That would be wrong with
    // perspective terms in the bottom row, so this product fails if the flag was kept for a turn
    // about x or y.
    COMPARE_MATRIX(moved.inverted() * moved, Eigen::Matrix4d::Identity(), 1e-12);
}

void Testmatrix::mapPoint_data()
{
    QTest::addColumn<Matrix>("matrix");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("identity") << Matrix() << QPoint(3, -4) << QPoint(3, -4);
    Matrix halfStep;
    halfStep.translate(0.5, 0.5);
    // The exact results are 2.5 and -2.5. Halves go towards positive infinity, giving 3 and -2;
    // rounding away from zero would give -3 for the second.
    QTest::newRow("translation: halves round up") << halfStep << QPoint(2, -3) << QPoint(3, -2);
    Matrix scale;
    scale.scale(2.5, 2.5);
    QTest::newRow("scale: halves round up") << scale << QPoint(1, -1) << QPoint(3, -2);
    Matrix both;
    both.translate(0.25, 0);
    both.scale(0.5, 2);
    // x is -3 * 0.5 + 0.25 = -1.25, which rounds to -1, and y is 4 * 2 = 8.
    QTest::newRow("translation and scale") << both << QPoint(-3, 4) << QPoint(-1, 8);
    // Rotation then translation: takes the general path.
    Matrix turned;
    turned.rotate(90, 0, 0, 1);
    turned.translate(0.5, 0.5);
    // The point is moved first, to (-2.5, 2.5), and the quarter turn takes (x, y) to (-y, x),
    // giving -2.5 twice. The general path has to round halves like the short cuts do.
    QTest::newRow("general: halves round up") << turned << QPoint(-3, 2) << QPoint(-2, -2);
    // Here w is 0.5 * 2 + 1 = 2, so (2, 4) becomes (1, 2) after the division.
    QTest::newRow("general: projective division")
        << Matrix::fromTransform(QTransform(1, 0, 0.5, 0, 1, 0, 0, 0, 1)) << QPoint(2, 4) << QPoint(1, 2);
    // Beyond the range of int the result is held at its ends; NaN reads as 0.
    Matrix huge;
    huge.scale(1e300, 1e300);
    const int most = std::numeric_limits<int>::max();
    // Converting a double outside the range of int is undefined in C++, so the mapping has to
    // limit the value before it converts.
    QTest::newRow("scale beyond int") << huge << QPoint(1, -1) << QPoint(most, std::numeric_limits<int>::min());
    Matrix lost;
    lost.translate(std::numeric_limits<double>::quiet_NaN(), 2.0);
    QTest::newRow("NaN translation") << lost << QPoint(1, 1) << QPoint(0, 3);
}

void Testmatrix::mapPoint()
{
    QFETCH(Matrix, matrix);
    QFETCH(QPoint, point);
    QFETCH(QPoint, expected);

    QCOMPARE(matrix.map(point), expected);
}

void Testmatrix::mapPointF()
{
    // A 3D point through a general matrix against the same done in Eigen.
    const Matrix g = generalMatrix();
    // The product is not yet a point: w is 0.1 + 0.4 + 0.025 + 1.2 = 1.725, and the comparisons
    // below divide by it.
    const Eigen::Vector4d v = toEigen(g) * Eigen::Vector4d(1, -2, 0.5, 1);
    const QVector3D mapped = g.map(QVector3D(1, -2, 0.5f));
    QVERIFY(std::abs(mapped.x() - v.x() / v.w()) < 1e-6);
    QVERIFY(std::abs(mapped.y() - v.y() / v.w()) < 1e-6);
    QVERIFY(std::abs(mapped.z() - v.z() / v.w()) < 1e-6);

    Matrix both;
    both.translate(1, 2, 3);
    both.scale(2, 3, 4);
    // Scale first, then offset: 2 * 1 + 1, 3 * 1 + 2 and 4 * 1 + 3. The 2D form below works the
    // same way with z left out.
    QCOMPARE(both.map(QVector3D(1, 1, 1)), QVector3D(3, 5, 7));
    QCOMPARE(both.map(QPointF(0.5, 0.5)), QPointF(2, 3.5));
}

void Testmatrix::mapRect_data()
{
    QTest::addColumn<Matrix>("matrix");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("expected");

    Matrix translation;
    translation.translate(1.5, -0.5);
    // The offsets 1.5 and -0.5 round up to 2 and 0. Because the offset is rounded and not the
    // edges, the size cannot change by a pixel.
    QTest::newRow("translation: rounded offset, same size") << translation << QRect(0, 0, 10, 10)
                                                            << QRect(2, 0, 10, 10);
    Matrix mirror;
    mirror.scale(-2, 1);
    // The x range from 1 to 4 becomes -2 to -8. The result starts at the smaller end, -8, with
    // width 6, where a plain product would give a negative width.
    QTest::newRow("negative scale: turned positive") << mirror << QRect(1, 2, 3, 4) << QRect(-8, 2, 6, 4);
    Matrix scale;
    scale.translate(0.5, 0);
    scale.scale(1.5, 1.5);
    // Position and size are rounded separately: y is 1.5, rounded to 2, and the height 4.5,
    // rounded to 5. Rounding the lower edge at 6 instead would leave a height of 4.
    QTest::newRow("translation and scale: rounded") << scale << QRect(1, 1, 3, 3) << QRect(2, 2, 5, 5);
    Matrix turned;
    turned.rotate(90, 0, 0, 1);
    // The quarter turn sends x from 0..10 to y, and y from 0..20 to x from -20..0, so width and
    // height change places.
    QTest::newRow("rotation: spans the corners") << turned << QRect(0, 0, 10, 20) << QRect(-20, 0, 20, 10);
}

void Testmatrix::mapRect()
{
    QFETCH(Matrix, matrix);
    QFETCH(QRect, rect);
    QFETCH(QRect, expected);

    QCOMPARE(matrix.mapRect(rect), expected);
}

void Testmatrix::mapRectF_data()
{
    QTest::addColumn<Matrix>("matrix");

    Matrix translation;
    translation.translate(1.5, -0.5);
    QTest::newRow("translation") << translation;
    Matrix mirror;
    mirror.translate(0.25, 1);
    mirror.scale(-2, 0.5);
    QTest::newRow("negative scale") << mirror;
    Matrix turned;
    turned.rotate(30, 0, 0, 1);
    QTest::newRow("rotation") << turned;
    // With perspective terms the corners are divided by different w values, so the bounds cannot
    // be found by mapping a position and a size.
    QTest::newRow("projective") << Matrix::fromTransform(QTransform(1, 0.1, 0.001, 0.2, 1, 0.002, 5, 6, 1));
}

void Testmatrix::mapRectF()
{
    QFETCH(Matrix, matrix);

    const QRectF rect(1.5, -2, 10.25, 4);
    const QRectF mapped = matrix.mapRect(rect);
    // QTransform's own mapRect is the reference for all four rows. Unlike the integer form,
    // nothing is rounded here, so the two may differ by less than 1e-12 only.
    const QRectF expected = matrix.toTransform().mapRect(rect);
    QVERIFY2(std::abs(mapped.left() - expected.left()) < 1e-12 && std::abs(mapped.top() - expected.top()) < 1e-12
                 && std::abs(mapped.width() - expected.width()) < 1e-12
                 && std::abs(mapped.height() - expected.height()) < 1e-12,
             qPrintable(QStringLiteral("%1 %2 %3 %4")
                            .arg(mapped.left())
                            .arg(mapped.top())
                            .arg(mapped.width())
                            .arg(mapped.height())));
}

void Testmatrix::optimize_data()
{
    QTest::addColumn<Matrix>("matrix");
    QTest::addColumn<int>("expected");

    // fromRows flags these matrices General, so the flags expected here can come only from looking
    // at the elements.
    QTest::newRow("identity") << fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}) << 1;
    QTest::newRow("translation") << fromRows({1, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}) << 4;
    QTest::newRow("scale") << fromRows({2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}) << 8;
    // A zero on the diagonal is still a scale; whether the matrix can be inverted plays no part in
    // the choice of flags.
    QTest::newRow("zero scale") << fromRows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) << 8;
    // A single factor and a single offset are enough to set both flags, even on different axes: 3
    // on y and -1 on z.
    QTest::newRow("translation and scale") << fromRows({1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, -1, 0, 0, 0, 1}) << 12;
    QTest::newRow("w not 1") << fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}) << 2;
    QTest::newRow("off the diagonal") << fromRows({1, 0, 0.5, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}) << 2;
    QTest::newRow("projective row") << fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.1, 0, 1}) << 2;
}

void Testmatrix::optimize()
{
    QFETCH(Matrix, matrix);
    QFETCH(int, expected);

    matrix.optimize();
    QCOMPARE(matrix.flags(), expected);
}

void Testmatrix::streamRoundTrip_data()
{
    QTest::addColumn<Matrix>("matrix");
    QTest::addColumn<int>("expectedFlags");

    Matrix translation;
    translation.translate(1, 2, 3);
    QTest::newRow("translation") << translation << 4;
    Matrix rotated;
    rotated.rotate(90, 0, 0, 1);
    // The stream holds no flags. Reading finds them again from the elements, which can reveal an
    // identity, a translation or a scale, but a rotation is not recognised.
    QTest::newRow("rotation reads back as General") << rotated << 2;
    QTest::newRow("identity") << Matrix() << 1;
    QTest::newRow("general") << generalMatrix() << 2;
}

void Testmatrix::streamRoundTrip()
{
    QFETCH(Matrix, matrix);
    QFETCH(int, expectedFlags);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << matrix;
    }
    // Sixteen doubles of eight bytes make 128, which leaves no room for flags or a header.
    QCOMPARE(bytes.size(), 16 * 8);

    // Row by row, as plain doubles.
    double rows[16];
    // Memory holds the elements column by column, but the stream has them row by row; copyDataTo
    // supplies that same order to compare with.
    matrix.copyDataTo(rows);
    QDataStream raw(bytes);
    for (double expected : rows) {
        double value = 0;
        raw >> value;
        QCOMPARE(value, expected);
    }

    QDataStream in(bytes);
    // Starts with other values in every element that matters, so one that was not read would show
    // up as a difference.
    Matrix read = generalMatrix();
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    COMPARE_MATRIX(read, matrix, 0.0);
    QCOMPARE(read.flags(), expectedFlags);
}

void Testmatrix::streamTruncatedLeavesMatrix()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << generalMatrix();
    }
    // Takes away the last of the sixteen doubles. Fifteen can still be read, so the target may be
    // changed only once the last one has arrived.
    bytes.chop(8);
    QDataStream in(bytes);
    Matrix m;
    m.translate(1, 2, 3);
    const Matrix before = m;
    in >> m;
    QCOMPARE(in.status(), QDataStream::ReadPastEnd);
    COMPARE_MATRIX(m, before, 0.0);
    QCOMPARE(m.flags(), int(Matrix::Translation));
}

void Testmatrix::debugText()
{
    QString text;
    QDebug(&text) << Matrix();
    // A newline padded to a width of ten gives nine blanks and the line break, which is why they
    // are part of the pattern.
    const QString row = QStringLiteral("%1%2%3%4         \n");
    // The end of each row is written at the field width of the elements;
    // QDebug separates the closing parenthesis from what follows.
    QString expected = QStringLiteral("QDoubleMatrix4x4(type:Identity\n");
    // Every element is set to the right in ten characters, so the columns line up.
    expected += row.arg(1, 10).arg(0, 10).arg(0, 10).arg(0, 10);
    expected += row.arg(0, 10).arg(1, 10).arg(0, 10).arg(0, 10);
    expected += row.arg(0, 10).arg(0, 10).arg(1, 10).arg(0, 10);
    expected += row.arg(0, 10).arg(0, 10).arg(0, 10).arg(1, 10);
    expected += QLatin1String(") ");
    QCOMPARE(text, expected);

    Matrix both;
    both.translate(1, 2, 3);
    both.rotate(30, 0, 0, 1);
    // QDebug appends to the string it is given, so the first text has to go before the second is
    // written.
    text.clear();
    QDebug(&text) << both;
    // Two flags are listed with a comma between them. Numbers keep six significant digits: the
    // cosine of 30 degrees prints as 0.866025.
    QVERIFY2(text.startsWith(QLatin1String("QDoubleMatrix4x4(type:Translation,Rotation\n  0.866025      -0.5         0         1         \n")),
             qPrintable(text));
}

void Testmatrix::toMatrix4x4()
{
    const Matrix g = generalMatrix();
    const QMatrix4x4 single = g.toMatrix4x4();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            QCOMPARE(single(r, c), float(g(r, c)));

    // The single-precision matrix must not take a short cut of its own: a
    // translation converted maps like the original.
    Matrix translation;
    translation.translate(1, 2, 3);
    QCOMPARE(translation.toMatrix4x4().map(QVector3D(1, 1, 1)), QVector3D(2, 3, 4));
}

void Testmatrix::variant()
{
    const Matrix g = generalMatrix();
    const QVariant v = g;
    QCOMPARE(v.userType(), qMetaTypeId<QDoubleMatrix4x4>());
    // The value comes back through QVariant as its own type and is compared element by element
    // with the original.
    QVERIFY(v.value<QDoubleMatrix4x4>() == g);
}

KORVALITE_TEST_MAIN(Testmatrix)
#include "tst_matrix.moc"
