/*
 * Exercises quad surfaces through their public calls: how four corners become a perspective
 * matrix, how warping grids and masks follow it, and how the state survives being saved to a map
 * and read back. The helpers at the top build corner lists, damaged byte lists and a quad with
 * many settings changed, and an OpenCV homography serves as a second opinion on the matrix. Tests
 * set a quad up step by step, and the order matters because the transform and the mesh are built
 * lazily behind dirty flags. Three spaces recur: output positions, input UVs, and a mesh square
 * from -1 to 1 that lies between them. The persistence tests alter single keys of a good map, so a
 * refusal can be traced to the altered key.
 */
#include "surfaces/circle.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/quadnonperspectivecorrect.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtGui/QColor>
#include <QtGui/QVector3D>
#include <QtOpenGL/QGLBuffer>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

namespace {

// Compares each axis on its own, so the tolerance is a box and not a distance. A NaN coordinate
// makes the comparison false, so a broken result cannot pass as near.
bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// Points are matched by index after the sizes agree, so the same outline starting at another
// corner does not match. Two empty polygons do match.
bool nearPolygon(const QPolygonF &a, const QPolygonF &b, double tolerance)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!near(a.at(i), b.at(i), tolerance))
            return false;
    return true;
}

// Seventeen significant digits identify a double uniquely, so a failure message shows differences
// that a shorter print would round away.
QString describe(const QPolygonF &polygon)
{
    QStringList points;
    for (const QPointF &p : polygon)
        points << QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
    return points.join(QStringLiteral(", "));
}

// Builds the list in the order the quads use: top left, top right, bottom right, bottom left, with
// y growing downwards. Grid lists run row by row instead, so the two orders must not be mixed.
QPolygonF corners(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3)
{
    return QPolygonF(QVector<QPointF>{QPointF(x0, y0), QPointF(x1, y1), QPointF(x2, y2), QPointF(x3, y3)});
}

QPolygonF decodedPolygon(const QVariant &value)
{
    QPolygonF polygon;
    polygonFromByteArray(value.toByteArray(), &polygon);
    return polygon;
}

// The announced count and the points really written are separate, so a list can claim more than it
// holds. rawPointList(4, 2) gives 4 + 2 * 16 = 36 bytes under a header that calls for 68. Point i
// is (i, -i).
QByteArray rawPointList(quint32 count, int pointsWritten)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The pinned stream version and byte order keep the layout the same whatever Qt the test is
    // built with: a four-byte count, then eight bytes for each coordinate.
    stream.setVersion(QDataStream::Qt_4_8);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << count;
    for (int i = 0; i < pointsWritten; ++i)
        stream << double(i) << double(-i);
    return bytes;
}

// Whether the mask maps through the quad's mesh: UV points far outside the
// mesh land on (0, 0) there, and far away through the single perspective.
bool maskMapsThroughMesh(Quad &quad)
{
    // With the default UVs the single perspective takes a UV u to 2u - 1, so (5, 5) lands on (9,
    // 9), far outside the tolerance. The call replaces the quad's mask points, so tests make it
    // after they are done with their own mask. An empty position list would return true.
    quad.setMaskUvs(QPolygonF(QVector<QPointF>{QPointF(5, 5), QPointF(6, 5), QPointF(5, 6)}));
    for (const QPointF &p : quad.maskPositions())
        if (!near(p, QPointF(0, 0), 1e-3))
            return false;
    return true;
}

// The map written by a quad in every state worth carrying.
Quad *richQuad(bool warping, bool bezier, bool mask, int attachment)
{
    // The caller owns the quad; the tests hold it in a QScopedPointer. Flags and numbers are set
    // away from a new quad's defaults where possible, so a value that is lost on the way shows up
    // as a difference.
    Quad *quad = new Quad(QStringLiteral("rich"));
    quad->setVisualId(3);
    quad->setPositions(corners(0, 0, 10, 1, 12, 8, -1, 9));
    quad->setPerspective(false);
    quad->setUvs(corners(0.125, 0, 0.875, 0, 1, 1, 0, 1));
    if (warping) {
        quad->setWarpingEnabled(true);
        // Two by three cells give 3 * 4 = 12 grid points. As a Bezier grid the same cells have (2
        // * 3 + 1) * (3 * 3 + 1) = 70 control points, a number the damaged-list rows rely on.
        quad->setWarpingSize(QSize(2, 3));
        quad->setBezierEnabled(bezier);
        quad->setShowUvGrid(true);
        quad->setShowMeshGrid(true);
        quad->setInputOutputLinked(false);
        quad->setSubdivisionLevel(5);
        quad->markMeshDirty();
        // Bezier control points lie three to a cell, so index 3 there is the same grid vertex as
        // index 1 in the plain grid, and index 6 is the same right-hand end as index 2.
        quad->setWarpingPosition(bezier ? 3 : 1, bezier ? 3 : 1, QPointF(0.25, -0.125));
        quad->setWarpingPosition(bezier ? 6 : 2, 0, QPointF(1.5, -1.25));
        // UVs exist once per grid vertex even in a Bezier grid, so this index needs no factor of
        // three.
        quad->setWarpingUv(1, 1, QPointF(0.5, 0.375));
        if (bezier) {
            quad->setBezierHorizontalLink(1, 1, false);
            quad->setBezierVerticalLink(2, 3, false);
        }
    }
    if (mask) {
        // The mask goes on first, since switching it off resets the attachment and the points.
        quad->setMaskEnabled(true);
        quad->setMaskAttachedTo(attachment);
        quad->setMaskInverted(false);
        quad->setMaskUvs(QPolygonF(QVector<QPointF>{QPointF(0.25, 0.25), QPointF(0.75, 0.3), QPointF(0.5, 0.7)}));
    }
    quad->setSoftEdgeActive(true);
    // The widths and curves are exact in binary, so they can be compared with == after a round
    // trip through float. The right and top sides keep their defaults.
    quad->setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(0.25f, 0.75f));
    quad->setSoftEdge(Quad::BottomSide, SoftEdgePartSettings(1.5f, 0.0f));
    return quad;
}

// The keys shared with the other surface kinds, in no particular order. A test that compares them
// with a map's keys must sort them first, as QVariantMap hands its keys out sorted.
QStringList baseKeys()
{
    return {QStringLiteral("name"), QStringLiteral("visualId"), QStringLiteral("visible"), QStringLiteral("locked"),
        QStringLiteral("uvFlip"), QStringLiteral("blendMode"), QStringLiteral("opacity"),
        QStringLiteral("modulation"), QStringLiteral("uvs"), QStringLiteral("position"), QStringLiteral("rotation"),
        QStringLiteral("scale"), QStringLiteral("positionUv"), QStringLiteral("rotationUv"),
        QStringLiteral("scaleUv")};
}

// Combines four sides with two parts into eight names, from softEdgeLeftWidth to
// softEdgeBottomCurve.
QStringList softEdgeKeys()
{
    QStringList keys;
    for (const char *side : {"Left", "Right", "Top", "Bottom"})
        for (const char *part : {"Width", "Curve"})
            keys << QStringLiteral("softEdge%1%2").arg(QLatin1String(side), QLatin1String(part));
    return keys;
}

// --- The independent oracle: OpenCV's homography of the mesh square onto
// the corners, and the validity rules applied to it.
struct Oracle
{
    // Judged from the first eight coefficients only: OpenCV sets the ninth to 1 even when the
    // system has no solution, so it tells nothing.
    bool solved = false;
    // Row by row, taking (x, y, 1) on the mesh square to homogeneous output coordinates.
    double h[3][3] = {};
    // Stays false when the system is unsolved or the matrix has no inverse; otherwise it starts
    // true and any one corner can clear it.
    bool valid = false;
};

// Works from the corners alone and never asks a Quad, so agreement between the two is real
// evidence. The expected validity of each row is stated a third time in the test table.
Oracle perspectiveOracle(const QPolygonF &positions)
{
    Oracle oracle;
    // Listed in the same order as corners(), so source[i] belongs to positions[i]. Another order
    // would describe a mirrored or twisted mapping.
    std::vector<cv::Point2f> source = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<cv::Point2f> target;
    // OpenCV takes single precision points here. The corners in the test table are all exact as
    // floats, so the narrowing costs nothing; corners such as 0.1 would weaken the 1e-9
    // comparison.
    for (const QPointF &p : positions)
        target.emplace_back(float(p.x()), float(p.y()));
    const cv::Mat h = cv::getPerspectiveTransform(source, target);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            oracle.h[r][c] = h.at<double>(r, c);
    // A singular system comes back as zeros.
    for (int k = 0; k < 8; ++k)
        if (oracle.h[k / 3][k % 3] != 0.0)
            oracle.solved = true;
    if (!oracle.solved)
        return oracle;

    // The last row gives the divisor w = a * x + b * y + 1. On the square its smallest value is 1
    // - |a| - |b|, reached at one of the corners.
    const double a = oracle.h[2][0];
    const double b = oracle.h[2][1];
    cv::Mat inverse;
    // Both calls report a singular matrix as 0. Leaving here keeps the empty inverse from being
    // read below.
    if (cv::determinant(h) == 0.0 || cv::invert(h, inverse) == 0.0)
        return oracle;
    oracle.valid = true;
    for (int i = 0; i < 4; ++i) {
        const double x = source[i].x;
        const double y = source[i].y;
        // Depth of (x, y, 1): z' = 1 - |a| - |b| over w'.
        const double w = a * x + b * y + 1.0;
        // Negative depth means that w changes sign inside the square. For corners (-0.5, -0.25),
        // (0.5, -0.25), (3, 2), (-3, 2), a is 0 and b is -5/7, so the numerator is 2/7 and the
        // depths are 1/6 at the top and 1 at the bottom, which is valid.
        const float depth = float((1.0 - std::abs(a) - std::abs(b)) / w);
        if (std::isnan(depth) || std::isinf(depth) || depth < 0.0f)
            oracle.valid = false;
        const double px = (oracle.h[0][0] * x + oracle.h[0][1] * y + oracle.h[0][2]) / w;
        const double py = (oracle.h[1][0] * x + oracle.h[1][1] * y + oracle.h[1][2]) / w;
        // The corner is sent forward and must come back within one unit, x and y errors added.
        // This is a coarse test for a collapsed matrix, not a measure of accuracy.
        if (std::abs(positions.at(i).x() - px) + std::abs(positions.at(i).y() - py) > 1.0)
            oracle.valid = false;
        const double X = positions.at(i).x();
        const double Y = positions.at(i).y();
        // The same check the other way: the output corner goes through the inverse and must land
        // within one unit of its corner on the square.
        const double iw = inverse.at<double>(2, 0) * X + inverse.at<double>(2, 1) * Y + inverse.at<double>(2, 2);
        const double qx = (inverse.at<double>(0, 0) * X + inverse.at<double>(0, 1) * Y + inverse.at<double>(0, 2)) / iw;
        const double qy = (inverse.at<double>(1, 0) * X + inverse.at<double>(1, 1) * Y + inverse.at<double>(1, 2)) / iw;
        if (std::abs(x - qx) + std::abs(y - qy) > 1.0)
            oracle.valid = false;
    }
    return oracle;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name and is not run as a test itself. The tests build
// their own quads, so none depends on what another left behind.
class TestQuad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // geometry and the perspective mapping
    void newQuad();
    void perspectiveAgainstOpenCv_data();
    void perspectiveAgainstOpenCv();
    void coincidentCornersCollapseTheMatrix();
    void cornersRefuseOtherCounts();
    void movingCornersRecomputesButUvsDoNot();
    void setUvsCarriesGridAndMask();
    void setUvsFromDegeneratePolygonKeepsGrids();
    void softEdges();
    void maskAttachment_data();
    void maskAttachment();
    void maskOffResetsModeMaskAndAttachment();
    void visibleMask();
    void copyRebuildsAndMapsThroughItself();
    void copyHasItsOwnGlBuffers();
    void releaseGlResources();

    // queries and transforms
    void centreAndEdgePoints_data();
    void centreAndEdgePoints();
    void parallelDiagonalsGiveTheMean();
    void translate();
    void transforms();
    void fewerThanFourInputPointsReadNothingPastTheEnd();

    // persistence
    void newQuadMap();
    void roundTrip_data();
    void roundTrip();
    void savedCorners();
    void savedReadAndSavedAgain_data();
    void savedReadAndSavedAgain();
    void badCorners_data();
    void badCorners();
    void badWarpingKeys_data();
    void badWarpingKeys();
    void gridSizes_data();
    void gridSizes();
    void warpedQuadWithoutGrid();
    void warpingKeysIgnoredWhenOff();
    void bezierWithoutLinksLinksEverything();
    void maskKeyIgnoredWhenMaskOff();
    void meshMaskFollowsMeshAfterReload();
    void gammaIsNotSaved();
    void sameStateAsTellsEverySavedValue_data();
    void sameStateAsTellsEverySavedValue();
    void softEdgeWidthStoredAsInt();
    void listFormats();

    // kinds
    void quadLine();
    void quadNonPerspectiveCorrect();
};

// --- Geometry

void TestQuad::newQuad()
{
    Quad quad(QStringLiteral("Quad 1"));
    QCOMPARE(quad.name(), QStringLiteral("Quad 1"));
    QCOMPARE(quad.positions(), corners(-0.1, -0.1, 0.1, -0.1, 0.1, 0.1, -0.1, 0.1));
    // The transform is built on first use. Asking whether it is valid builds it and clears the
    // flag, so the two flag checks must stand on either side of that question.
    QVERIFY(quad.isTransformDirty());
    QVERIFY(quad.hasValidTransform());
    QVERIFY(!quad.isTransformDirty());
    QVERIFY(near(quad.perspectiveTransform().map(QPointF(-1, -1)), QPointF(-0.1, -0.1), 1e-15));
    QVERIFY(near(quad.perspectiveTransform().map(QPointF(1, 1)), QPointF(0.1, 0.1), 1e-15));
    QVERIFY(near(quad.inversePerspectiveTransform().map(QPointF(0.1, -0.1)), QPointF(1, -1), 1e-12));
    QCOMPARE(quad.typeName(), QStringLiteral("quad"));
    QVERIFY(quad.isPerspective());
    QVERIFY(!quad.isWarpingEnabled());
    QVERIFY(!quad.isBezierEnabled());
    QVERIFY(quad.isInputOutputLinked());
    // An invalid size stands for no grid at all, not for a grid without cells.
    QCOMPARE(quad.warpingSize(), QSize(-1, -1));
    QCOMPARE(quad.subdivisionLevel(), 16);
    QCOMPARE(quad.maskAttachedTo(), Quad::InsideTheQuad);
    QVERIFY(!quad.isMaskEnabled());
    QVERIFY(quad.isMaskInverted());
    QVERIFY(quad.maskPositions().isEmpty());
    QCOMPARE(quad.softEdgeGamma(), 1.8);
    QVERIFY(!quad.isSoftEdgeActive());
    QVERIFY(quad.isSoftEdgeDirty());
    QVERIFY(quad.isMeshBuffersDirty());
    // A new quad has buffer objects but nothing on the GL side yet, which is why this test needs
    // no GL context.
    QVERIFY(!quad.verticesBuffer().isCreated());
    QCOMPARE(quad.verticesBuffer().type(), QGLBuffer::VertexBuffer);
    QCOMPARE(quad.indicesBuffer().type(), QGLBuffer::IndexBuffer);
    QCOMPARE(quad.rampBuffer(1).usagePattern(), QGLBuffer::DynamicDraw);
    // A ramp texture exists only after it has been made, so the pointer starts null.
    QCOMPARE(quad.verticalRampTexture(), nullptr);
}

void TestQuad::perspectiveAgainstOpenCv_data()
{
    // The valid column is written by hand and checked against both OpenCV and the quad.
    QTest::addColumn<QPolygonF>("positions");
    QTest::addColumn<bool>("valid");

    QTest::newRow("rectangle") << corners(1, 2, 5, 2, 5, 6, 1, 6) << true;
    QTest::newRow("parallelogram") << corners(0, 0, 4, 1, 5, 4, 1, 3) << true;
    QTest::newRow("mild perspective") << corners(0, 0, 10, 1, 12, 8, -1, 9) << true;
    QTest::newRow("strong perspective") << corners(-0.5, -0.25, 0.5, -0.25, 3, 2, -3, 2) << true;
    QTest::newRow("rotated square") << corners(0, -2, 2, 0, 0, 2, -2, 0) << true;
    // Reversed winding alone is no fault: the mapping flips the picture but w stays positive over
    // the whole square.
    QTest::newRow("mirrored") << corners(4, 0, 0, 0, 0, 4, 4, 4) << true;
    // Crossed edges would need w of opposite sign at opposite corners, which makes w zero in the
    // centre. No matrix whose last element is 1 can do that, so the system has no solution.
    QTest::newRow("bow tie") << corners(0, 0, 4, 0, 0, 4, 4, 4) << false;
    // A reflex corner solves but fails on depth. Here a = b = 1.5, so the numerator is 1 - 3 = -2
    // while w is -2, 1, 4 and 1 at the corners, and the depth at the second corner is -2.
    QTest::newRow("dart") << corners(0, 0, 4, 0, 1, 1, 0, 4) << false;
    // Three corners on a line flatten the square, so the matrix has no inverse even though
    // coefficients can be found.
    QTest::newRow("three collinear corners") << corners(0, 0, 2, 0, 4, 0, 0, 4) << false;
    QTest::newRow("all collinear") << corners(0, 0, 1, 0, 2, 0, 3, 0) << false;
    QTest::newRow("two coincident corners") << corners(0, 0, 0, 0, 4, 4, 0, 4) << false;
    QTest::newRow("all coincident") << corners(2.5, 1.5, 2.5, 1.5, 2.5, 1.5, 2.5, 1.5) << false;
}

void TestQuad::perspectiveAgainstOpenCv()
{
    QFETCH(QPolygonF, positions);
    QFETCH(bool, valid);

    const Oracle oracle = perspectiveOracle(positions);
    // Checked before the quad is touched, so a wrong entry in the table is not blamed on the quad.
    QCOMPARE(oracle.valid, valid);

    Quad quad;
    QVERIFY(quad.setPositions(positions));
    QCOMPARE(quad.hasValidTransform(), valid);

    // Elements are compared only for usable quads. What the matrices hold for degenerate corners
    // is pinned by the next test.
    if (oracle.solved && valid) {
        const QDoubleMatrix4x4 &m = quad.perspectiveTransform();
        QCOMPARE(m.flags(), int(QDoubleMatrix4x4::General));
        // The 4x4 matrix carries z in row and column 2, so the rows 0, 1, 2 of the homography sit
        // at 0, 1, 3. The homography's element (2, 0), for instance, is m(3, 0).
        const int rows[3] = {0, 1, 3};
        const int columns[3] = {0, 1, 3};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::abs(m(rows[r], columns[c]) - oracle.h[r][c]) <= 1e-9,
                    qPrintable(QStringLiteral("element (%1, %2): %3, OpenCV %4")
                                   .arg(rows[r])
                                   .arg(columns[c])
                                   .arg(m(rows[r], columns[c]), 0, 'g', 17)
                                   .arg(oracle.h[r][c], 0, 'g', 17)));
        const double a = oracle.h[2][0];
        const double b = oracle.h[2][1];
        // The z scale is the smallest w on the square. After the division by w the depth therefore
        // stays between 0 and 1 at the corners of a valid quad.
        QVERIFY(std::abs(m(2, 2) - (1.0 - std::abs(a) - std::abs(b))) <= 1e-9);
        QCOMPARE(m(3, 3), 1.0);
        // Off the diagonal, row and column 2 must be zero so that z does not mix with x and y. The
        // index 2 is swapped for 3 in the row check to step over the diagonal element.
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(m(2, k == 2 ? 3 : k), 0.0);
            if (k != 2)
                QCOMPARE(m(k, 2), 0.0);
        }
        // The inverse brings the corners back onto the square.
        QVERIFY2(nearPolygon(quad.meshSpaceCorners(), corners(-1, -1, 1, -1, 1, 1, -1, 1), 1e-9),
            qPrintable(describe(quad.meshSpaceCorners())));
    }
}

void TestQuad::coincidentCornersCollapseTheMatrix()
{
    Quad quad;
    // All corners at one point give a matrix that is singular but still defined: every mesh point
    // lands on that spot, and the inverse falls back to the identity.
    quad.setPositions(corners(2.5, 1.5, 2.5, 1.5, 2.5, 1.5, 2.5, 1.5));
    QVERIFY(!quad.hasValidTransform());
    for (const QPointF &p : {QPointF(-1, -1), QPointF(0.3, 0.7), QPointF(1, 1)})
        QVERIFY(near(quad.perspectiveTransform().map(p), QPointF(2.5, 1.5), 1e-12));
    QCOMPARE(quad.inversePerspectiveTransform().flags(), int(QDoubleMatrix4x4::Identity));
    QVERIFY(quad.inversePerspectiveTransform().isIdentity());

    // quadToQuad itself fails on collinear corners: both matrices identity.
    quad.setPositions(corners(0, 0, 1, 0, 2, 0, 3, 0));
    // The two degenerate cases differ: here the forward matrix is the identity as well, so the
    // quad is no longer drawn at its corners by it.
    QVERIFY(!quad.hasValidTransform());
    QVERIFY(quad.perspectiveTransform().isIdentity());
    QVERIFY(quad.inversePerspectiveTransform().isIdentity());
}

void TestQuad::cornersRefuseOtherCounts()
{
    // A refused list must leave the quad as it was, so the corners are kept for comparison.
    // QPolygonF(5) makes five points at the origin, which covers a list that is too long.
    Quad quad;
    const QPolygonF before = quad.positions();
    QVERIFY(!quad.setPositions(QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)})));
    QVERIFY(!quad.setPositions(QPolygonF(5)));
    QCOMPARE(quad.positions(), before);
}

void TestQuad::movingCornersRecomputesButUvsDoNot()
{
    Quad quad;
    // This builds the transform so that the flag is clean. Without it, the check after setUvs
    // would see the flag of a fresh quad and prove nothing.
    QVERIFY(quad.hasValidTransform());
    quad.setUvs(corners(0, 0, 2, 0, 2, 2, 0, 2));
    QVERIFY(!quad.isTransformDirty());

    quad.setPositions(corners(0, 0, 8, 0, 8, 4, 0, 4));
    QVERIFY(quad.isTransformDirty());
    // Reading the matrix is enough to rebuild it; no separate update call is needed after moving
    // corners.
    QVERIFY(near(quad.perspectiveTransform().map(QPointF(1, 1)), QPointF(8, 4), 1e-12));
    QVERIFY(!quad.isTransformDirty());
}

void TestQuad::setUvsCarriesGridAndMask()
{
    Quad quad;
    quad.setWarpingEnabled(true);
    quad.setWarpingSize(QSize(2, 1));
    quad.setMaskEnabled(true);
    const QPolygonF maskUvs(QVector<QPointF>{QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.5, 0.75)});
    quad.setMaskUvs(maskUvs);
    // QVector shares its data until one side writes, so this copy keeps the old values while the
    // quad changes its own.
    const QVector<QPointF> gridUvs = quad.warpingUvs();
    // Builds the mesh before the UVs move, so that the texture coordinates read below could be
    // stale if setUvs failed to mark them.
    quad.updateMesh();

    quad.setUvs(Surface::defaultUvs().translated(10, 0));
    QCOMPARE(quad.uvs(), Surface::defaultUvs().translated(10, 0));
    // The centre of the input region: a unit square shifted by 10 runs from 10 to 11, so its
    // centre is at 10.5.
    QCOMPARE(quad.positionUv(), QPointF(10.5, 0.5));
    // The sizes are compared first because the loop indexes both lists.
    QCOMPARE(quad.warpingUvs().size(), gridUvs.size());
    for (int k = 0; k < gridUvs.size(); ++k)
        QVERIFY(near(quad.warpingUvs().at(k), gridUvs.at(k) + QPointF(10, 0), 1e-12));
    QVERIFY(nearPolygon(quad.maskUvs(), maskUvs.translated(10, 0), 1e-12));
    // Every drawn cell follows the new input region.
    QCOMPARE(quad.meshTexCoords().first(), QVector2D(10, 0));
    QCOMPARE(quad.meshTexCoords().last(), QVector2D(11, 1));
    // The mask's positions live in mesh space: the same UV region maps to
    // the same place.
    QVERIFY(nearPolygon(quad.maskPositions(),
        QPolygonF(QVector<QPointF>{QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0, 0.5)}), 1e-9));
}

void TestQuad::setUvsFromDegeneratePolygonKeepsGrids()
{
    Quad quad;
    // Collinear input corners span no area, so there is no mapping from them to a new region. The
    // grid is created while they are in place, and the next setUvs must keep its UVs instead of
    // producing infinities.
    quad.setUvs(corners(0, 0, 1, 0, 2, 0, 3, 0));
    quad.setWarpingEnabled(true);
    quad.setWarpingSize(QSize(1, 1));
    const QVector<QPointF> gridUvs = quad.warpingUvs();
    quad.setUvs(corners(5, 5, 6, 5, 6, 6, 5, 6));
    QCOMPARE(quad.warpingUvs(), gridUvs);
    QCOMPARE(quad.uvs(), corners(5, 5, 6, 5, 6, 6, 5, 6));
}

void TestQuad::softEdges()
{
    Quad quad;
    // A new quad has width 0 and curve 0.5 on its four sides. Changing the top must not reach its
    // neighbours, which the left side stands for.
    for (int side = 0; side < 4; ++side)
        QCOMPARE(quad.softEdge(side), SoftEdgePartSettings(0.0f, 0.5f));
    quad.setSoftEdge(Quad::TopSide, SoftEdgePartSettings(0.2f, 0.7f));
    QCOMPARE(quad.softEdge(Quad::TopSide), SoftEdgePartSettings(0.2f, 0.7f));
    QCOMPARE(quad.softEdge(Quad::LeftSide), SoftEdgePartSettings(0.0f, 0.5f));
    QVERIFY(quad.isSoftEdgeDirty());
    quad.setSoftEdgeGamma(2.2);
    QCOMPARE(quad.softEdgeGamma(), 2.2);
    quad.setSoftEdgeActive(true);
    QVERIFY(quad.isSoftEdgeActive());
}

void TestQuad::maskAttachment_data()
{
    // The stored column is what the quad reports afterwards, and throughMesh is how it really
    // maps. They part when the mesh is asked for without warping: the wish is kept, but the single
    // perspective is used.
    QTest::addColumn<bool>("warping");
    QTest::addColumn<int>("attachment");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("throughMesh");

    QTest::newRow("over the quad") << true << 0 << 0 << false;
    QTest::newRow("inside the quad") << true << 1 << 1 << false;
    QTest::newRow("inside the mesh while warping") << true << 2 << 2 << true;
    QTest::newRow("inside the mesh without warping") << false << 2 << 2 << false;
    // Values outside 0 to 2 are dropped, so the default 1 remains.
    QTest::newRow("5 ignored") << true << 5 << 1 << false;
    QTest::newRow("-1 ignored") << true << -1 << 1 << false;
}

void TestQuad::maskAttachment()
{
    QFETCH(bool, warping);
    QFETCH(int, attachment);
    QFETCH(int, stored);
    QFETCH(bool, throughMesh);

    Quad quad;
    quad.setMaskEnabled(true);
    if (warping) {
        quad.setWarpingEnabled(true);
        quad.setWarpingSize(QSize(1, 1));
    }
    // Warping is set up before the attachment here; the other order is covered by the test of
    // switching the mask off.
    quad.setMaskAttachedTo(attachment);
    QCOMPARE(int(quad.maskAttachedTo()), stored);
    // Comes last because the helper overwrites the mask's points.
    QCOMPARE(maskMapsThroughMesh(quad), throughMesh);
}

void TestQuad::maskOffResetsModeMaskAndAttachment()
{
    Quad quad;
    quad.setWarpingEnabled(true);
    quad.setWarpingSize(QSize(1, 1));
    quad.setMaskEnabled(true);
    quad.setMaskAttachedTo(Quad::InsideTheMesh);
    quad.setMaskUvs(QPolygonF(QVector<QPointF>{QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.5, 0.75)}));
    // Confirms that there is something to clear; otherwise the empty lists below would prove
    // nothing.
    QCOMPARE(quad.maskPositions().size(), 3);
    quad.setEditMode(2);

    // One switch takes back four things: the mask itself, its points, the edit mode and the
    // attachment. The attachment returns to the default, not to the value it had before.
    quad.setMaskEnabled(false);
    QVERIFY(!quad.isMaskEnabled());
    QCOMPARE(quad.editMode(), 0);
    QVERIFY(quad.maskUvs().isEmpty());
    QVERIFY(quad.maskPositions().isEmpty());
    QCOMPARE(quad.maskAttachedTo(), Quad::InsideTheQuad);
    QVERIFY(!maskMapsThroughMesh(quad));

    // Warping on afterwards installs the mesh delegate for attachment 2 only.
    Quad other;
    other.setMaskEnabled(true);
    other.setMaskAttachedTo(Quad::InsideTheMesh);
    other.setWarpingEnabled(true);
    other.setWarpingSize(QSize(1, 1));
    QVERIFY(maskMapsThroughMesh(other));
    // Turning warping off changes how the mask maps but not what was asked for, so the mesh
    // mapping can return when warping does.
    other.setWarpingEnabled(false);
    QCOMPARE(other.maskAttachedTo(), Quad::InsideTheMesh);
    QVERIFY(!maskMapsThroughMesh(other));
}

void TestQuad::visibleMask()
{
    Quad quad;
    quad.setMaskEnabled(true);
    // An enabled mask without points is not visible. It takes the mask being on, points being
    // there and, as the last check shows, an edit mode other than 1.
    QVERIFY(!quad.hasVisibleMask());
    quad.setMaskPositions(QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(0.5, 0), QPointF(0, 0.5)}));
    QVERIFY(quad.hasVisibleMask());
    QCOMPARE(quad.maskOutputOutline().size(), 3);
    QCOMPARE(quad.maskInputOutline().size(), 3);
    quad.setEditMode(1);
    QVERIFY(!quad.hasVisibleMask());
}

void TestQuad::copyRebuildsAndMapsThroughItself()
{
    QScopedPointer<Quad> source(new Quad(QStringLiteral("source")));
    source->setPositions(corners(0, 0, 10, 0, 10, 10, 0, 10));
    source->setWarpingEnabled(true);
    source->setWarpingSize(QSize(1, 1));
    source->setMaskEnabled(true);
    source->setMaskAttachedTo(Quad::InsideTheMesh);
    source->setSoftEdgeGamma(2.2);
    // Cleans the source's flags, so the dirty flags seen on the copy cannot simply have been
    // copied over.
    source->updateMesh();
    QVERIFY(!source->isMeshPositionsDirty());

    QScopedPointer<Quad> copy(new Quad(*source));
    QCOMPARE(copy->name(), QStringLiteral("source"));
    QVERIFY(copy->isMeshPositionsDirty());
    QVERIFY(copy->isMeshUvsDirty());
    QCOMPARE(copy->maskAttachedTo(), Quad::InsideTheMesh);
    QCOMPARE(copy->softEdgeGamma(), 2.2);
    // The copy builds its own mesh from the copied grid, and the result must equal the source's
    // mesh exactly.
    QCOMPARE(copy->meshVertices(), source->meshVertices());

    // Bend only the copy, and drop the source: the copy's mask maps through
    // the copy's own mesh.
    copy->setWarpingPosition(1, 0, QPointF(3, -1));
    // Deleting the source makes a mask that still mapped through the source's mesh fail here,
    // since that mesh is gone.
    source.reset();
    const QPolygonF uvs(QVector<QPointF>{QPointF(0.9, 0.1), QPointF(0.8, 0.2), QPointF(0.9, 0.2)});
    copy->setMaskUvs(uvs);
    for (int i = 0; i < uvs.size(); ++i) {
        // A UV may have more than one place on a folded mesh, so a list comes back. The mask takes
        // the first entry.
        const QPolygonF expected = copy->mapUvToMesh(uvs.at(i));
        QVERIFY(!expected.isEmpty());
        QVERIFY(near(copy->maskPositions().at(i), expected.first(), 1e-9));
    }
    // On the unbent mesh this point would sit at x = 2 * 0.9 - 1 = 0.8, so a value above 1.5 can
    // only come from the dragged corner.
    QVERIFY(copy->maskPositions().at(0).x() > 1.5);

    // A copy of a quad whose grid is off does not rebuild a mesh.
    Quad plain;
    // There is no mesh to rebuild without a grid, so the copy must not ask for one.
    Quad plainCopy(plain);
    QVERIFY(!plainCopy.isMeshPositionsDirty());
    QCOMPARE(plainCopy.maskAttachedTo(), Quad::InsideTheQuad);

    // clone() hands over ownership. The cast checks the real type, since the pointer type alone
    // would accept any surface.
    QScopedPointer<Surface> clone(copy->clone());
    QVERIFY(dynamic_cast<Quad *>(clone.data()));
    QCOMPARE(clone->typeName(), QStringLiteral("quad"));
}

void TestQuad::copyHasItsOwnGlBuffers()
{
    // Buffers need a current GL context. Declared before the quads, the fixture is destroyed after
    // them, so the context is still there when they go.
    GlFixture gl;
    QVERIFY2(gl.isValid(), qPrintable(gl.error()));

    Quad source;
    source.setWarpingEnabled(true);
    source.setWarpingSize(QSize(1, 1));
    QVERIFY(source.verticesBuffer().create());
    QVERIFY(source.uvsBuffer().create());
    QVERIFY(source.indicesBuffer().create());
    QVERIFY(source.rampBuffer(0).create());
    // Kept to tell later whether the source still owns the same buffer, since isCreated() alone
    // would accept a replacement.
    const GLuint sourceId = source.verticesBuffer().bufferId();
    QVERIFY(sourceId != 0);

    {
        Quad copy(source);
        // Copying a QGLBuffer shares the GL object between both handles. The copied quad must
        // therefore start with new, uncreated buffers, or releasing one quad would take the
        // other's data.
        for (QGLBuffer *buffer : {&copy.verticesBuffer(), &copy.uvsBuffer(), &copy.indicesBuffer(),
                 &copy.rampBuffer(0), &copy.rampBuffer(1)}) {
            QVERIFY(!buffer->isCreated());
            QCOMPARE(buffer->bufferId(), GLuint(0));
        }
        // The new buffers must still have the right kind and usage, which a plain
        // default-constructed QGLBuffer would not have.
        QCOMPARE(copy.indicesBuffer().type(), QGLBuffer::IndexBuffer);
        QCOMPARE(copy.verticesBuffer().usagePattern(), QGLBuffer::DynamicDraw);
        QVERIFY(copy.isMeshBuffersDirty());
        QVERIFY(copy.isSoftEdgeDirty());
        // The copy builds its own.
        QVERIFY(copy.verticesBuffer().create());
        QVERIFY(copy.verticesBuffer().bufferId() != sourceId);
        // Released while the source is alive, so the checks after the block can see whether the
        // source lost anything.
        copy.releaseGLResources();
    }
    // Releasing the copy left the source's buffers alone.
    QVERIFY(source.verticesBuffer().isCreated());
    QCOMPARE(source.verticesBuffer().bufferId(), sourceId);
    source.releaseGLResources();
}

void TestQuad::releaseGlResources()
{
    GlFixture gl;
    QVERIFY2(gl.isValid(), qPrintable(gl.error()));

    // Without warping the mesh buffers are left as they are.
    Quad plain;
    QVERIFY(plain.verticesBuffer().create());
    plain.releaseGLResources();
    QVERIFY(plain.verticesBuffer().isCreated());
    // Unlike releaseGLResources, this call frees the mesh buffers whether or not the quad is
    // warped.
    plain.releaseMeshBuffers();
    QVERIFY(!plain.verticesBuffer().isCreated());

    Quad warped;
    warped.setWarpingEnabled(true);
    warped.setWarpingSize(QSize(1, 1));
    warped.updateMesh();
    QVERIFY(warped.verticesBuffer().create());
    QVERIFY(warped.rampBuffer(1).create());
    // For a warped quad the mesh and ramp buffers go together, and both dirty flags rise so that
    // the next drawing fills new ones.
    warped.releaseGLResources();
    QVERIFY(!warped.verticesBuffer().isCreated());
    QVERIFY(!warped.rampBuffer(1).isCreated());
    QVERIFY(warped.isMeshBuffersDirty());
    QVERIFY(warped.isSoftEdgeDirty());

    // Turning warping off frees the mesh and its buffers.
    warped.setWarpingEnabled(true);
    // Only a created buffer can show that switching warping off destroys it, so one is made again
    // after the release above.
    QVERIFY(warped.indicesBuffer().create());
    warped.setWarpingEnabled(false);
    QVERIFY(!warped.indicesBuffer().isCreated());
}

// --- Queries

void TestQuad::centreAndEdgePoints_data()
{
    // The expected points for positions and for UVs differ in the grid rows, because each side
    // avoids a grid vertex only where a grid is shown.
    QTest::addColumn<QPolygonF>("positions");
    QTest::addColumn<QSize>("grid");
    QTest::addColumn<bool>("showUvGrid");
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<QPointF>("right");
    QTest::addColumn<QPointF>("bottom");
    QTest::addColumn<QPointF>("rightUv");
    QTest::addColumn<QPointF>("bottomUv");

    const QPolygonF square = corners(0, 0, 10, 0, 10, 10, 0, 10);
    QTest::newRow("new quad") << corners(-0.1, -0.1, 0.1, -0.1, 0.1, 0.1, -0.1, 0.1) << QSize() << false
                              << QPointF(0, 0) << QPointF(0.1, 0) << QPointF(0, 0.1) << QPointF(1, 0.5)
                              << QPointF(0.5, 1);
    // With an even number of cells a vertex sits at the edge's middle, so the point moves to 6/11
    // along the edge. Edges run clockwise on the output: the right one from y = 0 gives 60/11,
    // about 5.45, and the bottom one from x = 10 gives 10 - 60/11 = 50/11, about 4.55.
    QTest::newRow("even grid: beside the middle vertex")
        << square << QSize(2, 2) << false << QPointF(5, 5) << QPointF(10, 60.0 / 11) << QPointF(50.0 / 11, 10)
        << QPointF(1, 0.5) << QPointF(0.5, 1);
    // The UV points shift only while the UV grid is shown. Four rows give the same 6/11 as two, so
    // the shift does not depend on the cell size.
    QTest::newRow("even grid shown on the input side")
        << square << QSize(2, 4) << true << QPointF(5, 5) << QPointF(10, 60.0 / 11) << QPointF(50.0 / 11, 10)
        << QPointF(1, 6.0 / 11) << QPointF(5.0 / 11, 1);
    // With an odd number of cells the middle falls between two vertices, so nothing has to move.
    QTest::newRow("odd grid: the midpoints") << square << QSize(3, 3) << true << QPointF(5, 5) << QPointF(10, 5)
                                             << QPointF(5, 10) << QPointF(1, 0.5) << QPointF(0.5, 1);
    // Each direction is judged alone: two rows shift the right edge's point, while three columns
    // leave the bottom one at its middle.
    QTest::newRow("mixed grid") << square << QSize(3, 2) << false << QPointF(5, 5) << QPointF(10, 60.0 / 11)
                                << QPointF(5, 10) << QPointF(1, 0.5) << QPointF(0.5, 1);
    // The diagonals y = 2x/3 and y = 2(8 - x)/3 meet at (4, 8/3), which is the perspective centre
    // and not the mean (4, 2). The edge points are plain midpoints: (8, 0) and (6, 4) give (7, 2).
    QTest::newRow("perspective: diagonals cross") << corners(0, 0, 8, 0, 6, 4, 2, 4) << QSize() << false
                                                  << QPointF(4, 8.0 / 3) << QPointF(7, 2) << QPointF(4, 4)
                                                  << QPointF(1, 0.5) << QPointF(0.5, 1);
}

void TestQuad::centreAndEdgePoints()
{
    QFETCH(QPolygonF, positions);
    QFETCH(QSize, grid);
    QFETCH(bool, showUvGrid);
    QFETCH(QPointF, center);
    QFETCH(QPointF, right);
    QFETCH(QPointF, bottom);
    QFETCH(QPointF, rightUv);
    QFETCH(QPointF, bottomUv);

    Quad quad;
    quad.setPositions(positions);
    // A default QSize is invalid and marks the rows that want no warping.
    if (grid.isValid()) {
        quad.setWarpingEnabled(true);
        quad.setWarpingSize(grid);
        quad.setShowUvGrid(showUvGrid);
    }
    QVERIFY(near(quad.center(false), center, 1e-12));
    QVERIFY(near(quad.rightEdgePoint(false), right, 1e-12));
    QVERIFY(near(quad.bottomEdgePoint(false), bottom, 1e-12));
    QVERIFY(near(quad.center(true), QPointF(0.5, 0.5), 1e-12));
    QVERIFY(near(quad.rightEdgePoint(true), rightUv, 1e-12));
    QVERIFY(near(quad.bottomEdgePoint(true), bottomUv, 1e-12));
}

void TestQuad::parallelDiagonalsGiveTheMean()
{
    Quad quad;
    // Both diagonals lie on the line y = 0, so they have no single crossing. The mean is used
    // instead: (0 + 1 + 2 + 5) / 4 = 2.
    quad.setPositions(corners(0, 0, 1, 0, 2, 0, 5, 0));
    QCOMPARE(quad.center(false), QPointF(2, 0));
}

void TestQuad::translate()
{
    Quad quad;
    quad.setWarpingEnabled(true);
    quad.setWarpingSize(QSize(1, 1));
    quad.setMaskEnabled(true);
    quad.setMaskUvs(QPolygonF(QVector<QPointF>{QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.5, 0.75)}));
    const QPolygonF before = quad.positions();
    const QVector<QPointF> grid = quad.warpingPositions();
    const QPolygonF maskPositions = quad.maskPositions();
    // The calls above have already built the transform, so a dirty flag after the move must come
    // from the move itself.
    QVERIFY(!quad.isTransformDirty());

    quad.translate(QPointF(5, -2));
    QVERIFY(nearPolygon(quad.positions(), before.translated(5, -2), 1e-15));
    QVERIFY(near(quad.position(), QPointF(5, -2), 1e-15));
    QVERIFY(quad.isTransformDirty());
    QCOMPARE(quad.uvs(), Surface::defaultUvs());
    // Grid points and mask positions live in mesh space, which moves along with the corners.
    // Adding the offset to them as well would move them twice.
    QCOMPARE(quad.warpingPositions(), grid);
    QCOMPARE(quad.maskPositions(), maskPositions);
    QVERIFY(near(quad.perspectiveTransform().map(QPointF(0, 0)), QPointF(5, -2), 1e-12));
    // QPolygonF made from a rectangle repeats its first corner at the end, so four points are
    // taken and the fifth is dropped.
    QVERIFY(nearPolygon(QPolygonF(quad.boundingRect()).mid(0, 4),
        QPolygonF(QRectF(QPointF(4.9, -2.1), QPointF(5.1, -1.9))).mid(0, 4), 1e-12));
}

void TestQuad::transforms()
{
    Quad quad;
    quad.setPositions(corners(0, 0, 10, 1, 12, 8, -1, 9));
    // This transform leads from the mesh square to the UVs, so the output corners set above must
    // have no influence on it.
    const QTransform t = quad.transform();
    QVERIFY(near(t.map(QPointF(-1, -1)), QPointF(0, 0), 1e-12));
    QVERIFY(near(t.map(QPointF(1, 1)), QPointF(1, 1), 1e-12));
    QVERIFY(near(quad.inverseTransform().map(QPointF(0.5, 0.5)), QPointF(0, 0), 1e-12));
    QVERIFY(nearPolygon(quad.meshSpaceCorners(), corners(-1, -1, 1, -1, 1, 1, -1, 1), 1e-12));

    quad.setUvs(corners(2, 2, 4, 2, 4, 6, 2, 6));
    // With UVs from (2, 2) to (4, 6) the mesh's top right corner goes to (4, 2), and the region's
    // centre (3, 4) comes back as (0, 0).
    QVERIFY(near(quad.transform().map(QPointF(1, -1)), QPointF(4, 2), 1e-12));
    QVERIFY(near(quad.inverseTransform().map(QPointF(3, 4)), QPointF(0, 0), 1e-12));

    // A degenerate input cannot be inverted: the identity.
    quad.setUvs(corners(1, 1, 1, 1, 1, 1, 1, 1));
    QVERIFY(quad.inverseTransform().isIdentity());
}

void TestQuad::fewerThanFourInputPointsReadNothingPastTheEnd()
{
    // Input polygons come from saved maps; two points must not be read as four.
    const QPolygonF twoPoints(QVector<QPointF>{QPointF(0, 0), QPointF(2, 0)});
    for (const QPolygonF &uvs : {twoPoints, QPolygonF()}) {
        Quad quad;
        quad.setUvs(uvs);
        QCOMPARE(quad.uvs(), uvs);
        // The point is halfway between UV corners 1 and 2. Corner 2 is missing and counts as (0,
        // 0), so (2, 0) gives (1, 0); with no points at all the result is (0, 0).
        QCOMPARE(quad.rightEdgePoint(true), uvs.value(1) * 0.5);
        QCOMPARE(quad.bottomEdgePoint(true), QPointF(0, 0));
        QCOMPARE(quad.uvBottomLeft(), QPointF(0, 0));
        const QPointF c = quad.center(true);
        // The diagonals of such a list can collapse to a point, and intersecting them without care
        // would divide by zero.
        QVERIFY(std::isfinite(c.x()) && std::isfinite(c.y()));
        // The results are not compared: these two calls only have to come through with too few
        // points.
        quad.transform();
        quad.inverseTransform();

        quad.setWarpingEnabled(true);
        quad.setWarpingSize(QSize(2, 2));
        QCOMPARE(quad.warpingUvs().size(), 9);
        quad.resetWarpingMesh();
        quad.spherizeMesh();
        // The reset and the spherizing leave a grid of one cell, so four UVs remain, listed row by
        // row. Corners the input polygon lacks are filled in as null points.
        QCOMPARE(quad.warpingUvs(), QVector<QPointF>({uvs.value(0), uvs.value(1), QPointF(), QPointF()}));
        // One cell at the default subdivision of 16 has 17 vertices along each side.
        QCOMPARE(quad.meshTexCoords().size(), 17 * 17);
    }

    // Loaded from a map, too.
    Quad loaded;
    QVariantMap map = Quad().toVariantMap();
    map.insert(QStringLiteral("uvs"), polygonToByteArray(twoPoints));
    QVERIFY(loaded.fromVariantMap(map));
    QCOMPARE(loaded.uvs(), twoPoints);
    QCOMPARE(loaded.bottomEdgePoint(true), QPointF(0, 0));
}

// --- Persistence

void TestQuad::newQuadMap()
{
    Quad quad(QStringLiteral("Quad 1"));
    const QVariantMap map = quad.toVariantMap();
    // An unwarped, unmasked quad writes no warping or mask details, only the flags that say they
    // are off. The complete key list is compared, so an extra key fails as well as a missing one.
    QStringList expected = baseKeys();
    expected << QStringLiteral("type") << QStringLiteral("positions") << QStringLiteral("isPerspective")
             << QStringLiteral("warpingEnabled") << QStringLiteral("maskEnabled") << QStringLiteral("softEdgeActive")
             << softEdgeKeys();
    expected.sort();
    QCOMPARE(map.keys(), expected);
    QCOMPARE(map.value(QStringLiteral("type")).toString(), QStringLiteral("quad"));
    QCOMPARE(map.value(QStringLiteral("isPerspective")), QVariant(true));
    QCOMPARE(map.value(QStringLiteral("warpingEnabled")), QVariant(false));
    for (const QString &key : softEdgeKeys()) {
        // The values must be stored as float. Writing them as double would read back equal but
        // would change the saved form.
        QCOMPARE(map.value(key).userType(), int(QMetaType::Float));
        QCOMPARE(map.value(key).toFloat(), key.endsWith(QLatin1String("Width")) ? 0.0f : 0.5f);
    }
    const QPolygonF saved = decodedPolygon(map.value(QStringLiteral("positions")));
    QVERIFY(nearPolygon(saved, corners(-0.1, -0.1, 0.1, -0.1, 0.1, 0.1, -0.1, 0.1), 1e-15));
}

void TestQuad::roundTrip_data()
{
    QTest::addColumn<bool>("warping");
    QTest::addColumn<bool>("bezier");
    QTest::addColumn<bool>("mask");
    QTest::addColumn<int>("attachment");

    // Rows without a mask pass attachment 1, the default, and do not save it.
    QTest::newRow("plain") << false << false << false << 1;
    QTest::newRow("bilinear grid") << true << false << false << 1;
    QTest::newRow("bezier grid with links") << true << true << false << 1;
    QTest::newRow("mask over the quad") << false << false << true << 0;
    QTest::newRow("mask inside the quad") << true << false << true << 1;
    QTest::newRow("mask inside the mesh") << true << true << true << 2;
}

void TestQuad::roundTrip()
{
    QFETCH(bool, warping);
    QFETCH(bool, bezier);
    QFETCH(bool, mask);
    QFETCH(int, attachment);

    QScopedPointer<Quad> source(richQuad(warping, bezier, mask, attachment));
    const QVariantMap map = source->toVariantMap();
    // Optional groups of keys must follow their switches in both directions: present when on,
    // absent when off.
    QCOMPARE(map.contains(QStringLiteral("warping_positions")), warping);
    QCOMPARE(map.contains(QStringLiteral("warping_bezierHorizontalLinks")), warping && bezier);
    QCOMPARE(map.contains(QStringLiteral("mask")), mask);
    QCOMPARE(map.contains(QStringLiteral("maskAttachedTo")), mask);

    Quad loaded;
    QVERIFY(loaded.fromVariantMap(map));
    QCOMPARE(loaded.name(), QStringLiteral("rich"));
    QCOMPARE(loaded.visualId(), 3);
    QCOMPARE(loaded.uvs(), source->uvs());
    QVERIFY(!loaded.isPerspective());
    QCOMPARE(loaded.isWarpingEnabled(), warping);
    QCOMPARE(loaded.isMaskEnabled(), mask);
    QVERIFY(loaded.isSoftEdgeActive());
    for (int side = 0; side < 4; ++side)
        QCOMPARE(loaded.softEdge(side), source->softEdge(side));
    QVERIFY(loaded.isSoftEdgeDirty());
    if (warping) {
        QCOMPARE(loaded.warpingSize(), QSize(2, 3));
        QCOMPARE(loaded.isBezierEnabled(), bezier);
        QVERIFY(loaded.showUvGrid());
        QVERIFY(loaded.showMeshGrid());
        QVERIFY(!loaded.isInputOutputLinked());
        QCOMPARE(loaded.subdivisionLevel(), 5);
        // Grid points, UVs and mesh vertices are compared exactly, since they are stored as they
        // are. The corners below go through a matrix and need a tolerance.
        QCOMPARE(loaded.warpingPositions(), source->warpingPositions());
        QCOMPARE(loaded.warpingUvs(), source->warpingUvs());
        QCOMPARE(loaded.bezierHorizontalLinks(), source->bezierHorizontalLinks());
        QCOMPARE(loaded.bezierVerticalLinks(), source->bezierVerticalLinks());
        QCOMPARE(loaded.meshVertices(), source->meshVertices());
    }
    // The corners come back through the matrix, so up to rounding.
    QVERIFY2(nearPolygon(loaded.positions(), source->positions(), 1e-9),
        qPrintable(describe(loaded.positions()) + QStringLiteral(" / ") + describe(source->positions())));
    QVERIFY(loaded.hasValidTransform());
    if (mask) {
        QCOMPARE(int(loaded.maskAttachedTo()), attachment);
        QCOMPARE(loaded.maskUvs(), source->maskUvs());
        QVERIFY(!loaded.isMaskInverted());
        QVERIFY(nearPolygon(loaded.maskPositions(), source->maskPositions(), 1e-9));
    }

    // Written again, the map is the same but for rounding in the corners.
    QVariantMap again = loaded.toVariantMap();
    // take() removes the corners from the map while decoding them, so the comparison of the
    // remaining keys can be exact.
    QVERIFY(nearPolygon(decodedPolygon(again.take(QStringLiteral("positions"))),
        decodedPolygon(map.value(QStringLiteral("positions"))), 1e-9));
    QVariantMap original = map;
    original.remove(QStringLiteral("positions"));
    QCOMPARE(again.keys(), original.keys());
    for (const QString &key : original.keys()) {
        // Both depend on the corners and carry the same rounding: the position is their centre,
        // and the mask holds an outline computed through them.
        if (key == QLatin1String("mask") || key == QLatin1String("position"))
            continue;
        QVERIFY2(again.value(key) == original.value(key), qPrintable(key));
    }
}

void TestQuad::savedCorners()
{
    // A quad without warping saves its corners as they are.
    Quad quad;
    quad.setPositions(corners(0, 0, 10, 1, 12, 8, -1, 9));
    QCOMPARE(decodedPolygon(quad.toVariantMap().value(QStringLiteral("positions"))), corners(0, 0, 10, 1, 12, 8, -1, 9));

    // A degenerate quad saves its corners as they are.
    const QPolygonF bowTie = corners(0, 0, 4, 0, 0, 4, 4, 4);
    // A bow tie has no usable matrix, so sending its corners through one would destroy them.
    quad.setPositions(bowTie);
    QCOMPARE(decodedPolygon(quad.toVariantMap().value(QStringLiteral("positions"))), bowTie);

    // A warped quad whose mesh left the square saves the square's image; read
    // back, its mesh puts the corners where they were.
    Quad warped;
    warped.setPositions(corners(0, 0, 10, 0, 10, 10, 0, 10));
    warped.setWarpingEnabled(true);
    warped.setWarpingSize(QSize(1, 1));
    warped.positions(); // the transform is built before the drag
    warped.setWarpingPosition(1, 0, QPointF(2, -1));
    const QPolygonF widened = warped.positions();
    // The square spans 10 units, so mesh x = 2 maps to 5 + 5 * 2 = 15. The positions are the image
    // of the mesh's bounding box, so the bottom right corner moves out to 15 too, although only
    // the top one was dragged.
    QVERIFY2(nearPolygon(widened, corners(0, 0, 15, 0, 15, 10, 0, 10), 1e-9), qPrintable(describe(widened)));
    const QVariantMap map = warped.toVariantMap();
    // The saved corners must be the square's own image. Saving the widened ones would stretch the
    // quad again at every save and load.
    QVERIFY(nearPolygon(decodedPolygon(map.value(QStringLiteral("positions"))), corners(0, 0, 10, 0, 10, 10, 0, 10),
        1e-9));
    Quad loaded;
    QVERIFY(loaded.fromVariantMap(map));
    QVERIFY(nearPolygon(loaded.positions(), widened, 1e-9));
}

// Quads and circles of many odd corners (as drags leave them) without
// warping: saved, read and saved again, the map is the same to the byte.
void TestQuad::savedReadAndSavedAgain_data()
{
    QTest::addColumn<bool>("circle");
    QTest::newRow("quad") << false;
    QTest::newRow("circle") << true;
}

void TestQuad::savedReadAndSavedAgain()
{
    QFETCH(bool, circle);
    // A fixed start makes every run test the same shapes, so a failure can be repeated.
    quint32 state = 12345;
    const auto next = [&state] {
        // The product wraps at 32 bits, which is well defined for unsigned numbers. Dropping the
        // low 8 bits leaves 24, and dividing by 2^24 gives a value from 0 up to but not including
        // 1.
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1 << 24);
    };
    int differing = 0;
    for (int i = 0; i < 200; ++i) {
        QScopedPointer<Quad> source(circle ? new Circle : new Quad);
        const QPointF shift(next() * 3 - 1.5, next() * 2 - 1);
        // Each corner wanders by less than 0.1 in its own region, with left x below -0.3 and right
        // x from 0.4 up, so the edges never cross and the quads stay usable.
        source->setPositions(corners(-0.4 + next() * 0.1, -0.3 + next() * 0.1, 0.4 + next() * 0.1, -0.3 + next() * 0.1,
            0.4 + next() * 0.1, 0.3 + next() * 0.1, -0.4 + next() * 0.1, 0.3 + next() * 0.1).translated(shift));
        const QVariantMap map = source->toVariantMap();
        QScopedPointer<Quad> loaded(circle ? new Circle : new Quad);
        QVERIFY(loaded->fromVariantMap(map));
        QCOMPARE(loaded->positions(), source->positions());
        // QPointF compares with a tolerance, so equal positions may still differ in their last
        // bits. Comparing the saved bytes catches even that; otherwise a map would drift a little
        // with each save.
        if (loaded->toVariantMap().value(QStringLiteral("positions")) != map.value(QStringLiteral("positions")))
            ++differing;
    }
    QCOMPARE(differing, 0);
}

void TestQuad::badCorners_data()
{
    QTest::addColumn<QVariant>("positions");

    QTest::newRow("absent") << QVariant();
    QTest::newRow("three points") << QVariant(rawPointList(3, 3));
    QTest::newRow("five points") << QVariant(rawPointList(5, 5));
    QTest::newRow("no points") << QVariant(rawPointList(0, 0));
    // The count is acceptable but only half of the points follow, so the reader must notice the
    // end of the data and not fill in zeros.
    QTest::newRow("count beyond the bytes") << QVariant(rawPointList(4, 2));
    // The count is close to 2^32, so memory must not be set aside on its word.
    QTest::newRow("huge count") << QVariant(rawPointList(0xffffffffu, 4));
    QTest::newRow("empty bytes") << QVariant(QByteArray());
    QTest::newRow("a number") << QVariant(42);
}

void TestQuad::badCorners()
{
    QFETCH(QVariant, positions);

    QScopedPointer<Quad> source(richQuad(true, true, true, 2));
    QVariantMap map = source->toVariantMap();
    // An invalid variant stands for a missing key, which is not the same as a key with an empty
    // value.
    if (positions.isValid())
        map.insert(QStringLiteral("positions"), positions);
    else
        map.remove(QStringLiteral("positions"));

    Quad quad;
    const QPolygonF before = quad.positions();
    QVERIFY(!quad.fromVariantMap(map));
    // The base keys and the perspective flag were read before the corners.
    QCOMPARE(quad.name(), QStringLiteral("rich"));
    // Refusal is not a rollback: what was read before the corners stays changed, while corners,
    // warping and mask are untouched because reading stops there.
    QVERIFY(!quad.isPerspective());
    QCOMPARE(quad.positions(), before);
    QVERIFY(!quad.isWarpingEnabled());
    QVERIFY(!quad.isMaskEnabled());
    QVERIFY(quad.hasValidTransform());
}

void TestQuad::badWarpingKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("positions absent") << QStringLiteral("warping_positions") << QVariant();
    // The count 70 is right for the Bezier grid of 2 by 3 cells, so only the missing bytes can
    // give the damage away.
    QTest::newRow("positions damaged") << QStringLiteral("warping_positions") << QVariant(rawPointList(70, 3));
    // The list itself is sound, but 12 points fit the plain grid and not the Bezier one, so it
    // must be checked against size and kind together.
    QTest::newRow("positions of another grid") << QStringLiteral("warping_positions") << QVariant(rawPointList(12, 12));
    QTest::newRow("uvs absent") << QStringLiteral("warping_uvs") << QVariant();
    // The mirror case: the UV list needs one entry per grid vertex, 12, and gets the 70 of the
    // control points.
    QTest::newRow("uvs of another grid") << QStringLiteral("warping_uvs") << QVariant(rawPointList(70, 70));
    QTest::newRow("subdivision absent") << QStringLiteral("warping_subdivisionlevel") << QVariant();
    QTest::newRow("subdivision not a number") << QStringLiteral("warping_subdivisionlevel")
                                              << QVariant(QStringLiteral("fine"));
    // Two bytes are too short even for the four-byte count.
    QTest::newRow("links damaged") << QStringLiteral("warping_bezierVerticalLinks") << QVariant(QByteArray("\0\0", 2));
    QTest::newRow("size absent") << QStringLiteral("warping_size") << QVariant();
    // Found by fuzzing: a damaged size used to build a grid of that size first.
    QTest::newRow("size of a hundred thousand cells") << QStringLiteral("warping_size")
                                                      << QVariant(QSize(100000, 100000));
    QTest::newRow("size negative") << QStringLiteral("warping_size") << QVariant(QSize(-5, 3));
    QTest::newRow("subdivision beyond the drawn mesh limit") << QStringLiteral("warping_subdivisionlevel")
                                                             << QVariant(2000000);
}

void TestQuad::badWarpingKeys()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    QScopedPointer<Quad> source(richQuad(true, true, false, 1));
    QVariantMap map = source->toVariantMap();
    if (value.isValid())
        map.insert(key, value);
    else
        map.remove(key);
    if (key == QLatin1String("warping_size") && !value.isValid())
        map.remove(QStringLiteral("warping_size"));

    Quad quad;
    QVERIFY(!quad.fromVariantMap(map));
    // Whatever was read, the grid never holds a list its size does not fit.
    if (quad.isWarpingEnabled() && quad.warpingSize().isValid()) {
        // A Bezier grid has three control steps per cell, so 2 by 3 cells need 7 * 10 positions
        // but still only 3 * 4 UVs.
        const int columns = quad.warpingSize().width() * (quad.isBezierEnabled() ? 3 : 1);
        const int rows = quad.warpingSize().height() * (quad.isBezierEnabled() ? 3 : 1);
        QCOMPARE(quad.warpingPositions().size(), (columns + 1) * (rows + 1));
        QCOMPARE(quad.warpingUvs().size(), (quad.warpingSize().width() + 1) * (quad.warpingSize().height() + 1));
    }
    // The results are dropped on purpose: after a refused map these calls must still work on
    // whatever state is left.
    quad.meshVertices();
    quad.positions();
    quad.hasValidTransform();
}

void TestQuad::gridSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("bezier");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("loads");

    // The surface panel offers up to 30 cells a side and a subdivision of 40;
    // splitting cells makes longer sides at lower subdivisions.
    QTest::newRow("panel maxima 30 x 30 at 40") << QSize(30, 30) << false << 40 << true;
    QTest::newRow("panel maxima as bezier") << QSize(30, 30) << true << 40 << true;
    // A side of 26 * 40 = 1040 drawn cells is fine when the other is short.
    QTest::newRow("26 x 1 at 40") << QSize(26, 1) << true << 40 << true;
    QTest::newRow("65 x 1 at 16") << QSize(65, 1) << false << 16 << true;
    QTest::newRow("1 x 1 at 1") << QSize(1, 1) << false << 1 << true;
    QTest::newRow("one row beyond the panel at 40") << QSize(30, 31) << false << 40 << false;
    QTest::newRow("1000 x 1000 at 16") << QSize(1000, 1000) << false << 16 << false;
    QTest::newRow("subdivision of two million") << QSize(1, 1) << false << 2000000 << false;
    // Twice this level does not fit in an int, so a limit check must not multiply in int before
    // comparing.
    QTest::newRow("subdivision of INT_MAX") << QSize(2, 1) << false << std::numeric_limits<int>::max() << false;
}

void TestQuad::gridSizes()
{
    QFETCH(QSize, size);
    QFETCH(bool, bezier);
    QFETCH(int, level);
    QFETCH(bool, loads);

    QVariantMap map;
    if (loads) {
        // Saved by the program itself.
        Quad source;
        // Using the program's own calls proves that whatever the panel can set up can also be read
        // back.
        source.setPositions(corners(0, 0, 10, 0, 10, 10, 0, 10));
        source.setWarpingEnabled(true);
        source.setWarpingSize(size);
        source.setBezierEnabled(bezier);
        source.setSubdivisionLevel(level);
        map = source.toVariantMap();
    } else {
        // A damaged map whose lists fit the size it asks for.
        QScopedPointer<Quad> small(richQuad(true, bezier, false, 1));
        map = small->toVariantMap();
        const int per = bezier ? 3 : 1;
        // The lists are made to fit the requested size, so a refusal can only come from the size
        // or the level. For 30 by 31 plain cells both lists hold 31 * 32 = 992 points.
        const quint32 points = quint32((per * size.width() + 1) * (per * size.height() + 1));
        const quint32 vertices = quint32((size.width() + 1) * (size.height() + 1));
        map.insert(QStringLiteral("warping_size"), size);
        map.insert(QStringLiteral("warping_positions"), rawPointList(points, int(points)));
        map.insert(QStringLiteral("warping_uvs"), rawPointList(vertices, int(vertices)));
        map.insert(QStringLiteral("warping_subdivisionlevel"), level);
        map.remove(QStringLiteral("warping_bezierHorizontalLinks"));
        map.remove(QStringLiteral("warping_bezierVerticalLinks"));
    }

    Quad quad;
    QCOMPARE(quad.fromVariantMap(map), loads);
    if (!loads)
        return;
    QCOMPARE(quad.warpingSize(), size);
    QCOMPARE(quad.subdivisionLevel(), level);
    const int columns = size.width() * (bezier ? 3 : 1);
    const int rows = size.height() * (bezier ? 3 : 1);
    QCOMPARE(quad.warpingPositions().size(), (columns + 1) * (rows + 1));
    QCOMPARE(quad.meshSize(), QSize(level * size.width(), level * size.height()));
    // Vertices are one more than cells on each side: 30 cells at level 40 give 1201 * 1201 =
    // 1442401.
    QCOMPARE(quad.meshVertices().size(), (level * size.width() + 1) * (level * size.height() + 1));
}

void TestQuad::warpedQuadWithoutGrid()
{
    // Warping switched on, the grid never sized.
    Quad source;
    source.setPositions(corners(0, 0, 10, 1, 12, 8, -1, 9));
    // Warping on without a size is a state a user can save, so it must load and not be taken for
    // damage.
    source.setWarpingEnabled(true);
    const QVariantMap map = source.toVariantMap();
    QVERIFY(map.value(QStringLiteral("warpingEnabled")).toBool());

    // Into a quad that had a grid of its own: it takes the saved state.
    Quad quad;
    quad.setWarpingEnabled(true);
    quad.setWarpingSize(QSize(3, 3));
    QVERIFY(quad.fromVariantMap(map));
    QVERIFY(quad.isWarpingEnabled());
    QCOMPARE(quad.warpingSize(), source.warpingSize());
    // The quad's earlier 3 by 3 grid has to go; keeping it would mix two states.
    QVERIFY(quad.warpingPositions().isEmpty());
    QVERIFY(quad.warpingUvs().isEmpty());
    QVERIFY(nearPolygon(quad.positions(), source.positions(), 1e-9));
    QCOMPARE(quad.toVariantMap().value(QStringLiteral("warping_positions")),
        map.value(QStringLiteral("warping_positions")));

    // The grid can be sized afterwards.
    quad.setWarpingSize(QSize(2, 2));
    QCOMPARE(quad.warpingPositions().size(), 9);
    // Two cells at the default subdivision of 16 give 33 vertices a side, 1089 in all.
    QCOMPARE(quad.meshVertices().size(), (2 * 16 + 1) * (2 * 16 + 1));

    // Lists without a size are still a damaged map, and so is a subdivision
    // that even a single cell could not be drawn at.
    QVariantMap damaged = map;
    // Four points would suit a single cell, but no size says so, and the lists must match the
    // missing grid by being empty.
    damaged.insert(QStringLiteral("warping_uvs"), rawPointList(4, 4));
    Quad other;
    QVERIFY(!other.fromVariantMap(damaged));
    damaged = map;
    damaged.insert(QStringLiteral("warping_subdivisionlevel"), 2000000);
    QVERIFY(!other.fromVariantMap(damaged));
    // A single cell at 1200 draws 1200 by 1200, as many cells as the panel's largest setting, so
    // it is still accepted.
    damaged.insert(QStringLiteral("warping_subdivisionlevel"), 1200);
    QVERIFY(other.fromVariantMap(damaged));
}

void TestQuad::warpingKeysIgnoredWhenOff()
{
    QScopedPointer<Quad> source(richQuad(true, true, false, 1));
    QVariantMap map = source->toVariantMap();
    // With the switch off the other warping keys are not read at all. The junk bytes would make
    // the load fail if they were.
    map.insert(QStringLiteral("warpingEnabled"), false);
    map.insert(QStringLiteral("warping_positions"), QByteArray("junk"));

    Quad quad;
    quad.setInputOutputLinked(true);
    QVERIFY(quad.fromVariantMap(map));
    QVERIFY(!quad.isWarpingEnabled());
    QCOMPARE(quad.warpingSize(), QSize(-1, -1));
    QVERIFY(quad.warpingPositions().isEmpty());
    QVERIFY(!quad.showUvGrid());
    QVERIFY(!quad.showMeshGrid());
    // The map says unlinked, so a value of true shows that the key was skipped.
    QVERIFY(quad.isInputOutputLinked());
    QCOMPARE(quad.subdivisionLevel(), 16);
}

void TestQuad::bezierWithoutLinksLinksEverything()
{
    QScopedPointer<Quad> source(richQuad(true, true, false, 1));
    QVariantMap map = source->toVariantMap();
    map.remove(QStringLiteral("warping_bezierHorizontalLinks"));
    map.remove(QStringLiteral("warping_bezierVerticalLinks"));
    Quad quad;
    QVERIFY(quad.fromVariantMap(map));
    // Links are kept per grid vertex: 2 by 3 cells have 3 * 4 = 12. Missing links are taken as all
    // set, and the load still succeeds.
    QCOMPARE(quad.bezierHorizontalLinks(), QVector<bool>(12, true));
    QCOMPARE(quad.bezierVerticalLinks(), QVector<bool>(12, true));
}

void TestQuad::maskKeyIgnoredWhenMaskOff()
{
    QScopedPointer<Quad> source(richQuad(false, false, true, 1));
    QVariantMap map = source->toVariantMap();
    map.insert(QStringLiteral("maskEnabled"), false);
    // The value differs from the default, so finding the default afterwards shows that the key was
    // passed over.
    map.insert(QStringLiteral("maskAttachedTo"), 0);
    Quad quad;
    QVERIFY(quad.fromVariantMap(map));
    QVERIFY(!quad.isMaskEnabled());
    QVERIFY(quad.maskUvs().isEmpty());
    QCOMPARE(quad.maskAttachedTo(), Quad::InsideTheQuad);

    // Reading "mask off" into a quad whose mask is on turns it off.
    Quad masked;
    masked.setMaskEnabled(true);
    masked.setMaskUvs(QPolygonF(QVector<QPointF>{QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.5, 0.9)}));
    masked.setMaskAttachedTo(Quad::OverTheQuad);
    masked.setEditMode(2);
    // Switching off through a map must have the same effects as setMaskEnabled(false), down to the
    // edit mode.
    QVERIFY(masked.fromVariantMap(map));
    QVERIFY(!masked.isMaskEnabled());
    QVERIFY(masked.maskUvs().isEmpty());
    QCOMPARE(masked.editMode(), 0);
    QCOMPARE(masked.maskAttachedTo(), Quad::InsideTheQuad);
}

void TestQuad::meshMaskFollowsMeshAfterReload()
{
    QScopedPointer<Quad> source(richQuad(true, false, true, Quad::InsideTheMesh));
    const QVariantMap map = source->toVariantMap();
    QCOMPARE(map.value(QStringLiteral("maskAttachedTo")).toInt(), 2);

    Quad loaded;
    QVERIFY(loaded.fromVariantMap(map));
    QCOMPARE(loaded.maskAttachedTo(), Quad::InsideTheMesh);

    // Drag the grid point nearest to the mask: the mask's positions follow
    // the mesh, as they do on the quad that was saved.
    const QPolygonF before = loaded.maskPositions();
    // The same drag is applied to the loaded quad and to the one it was saved from, so any
    // difference comes from the loading.
    loaded.setWarpingPosition(1, 1, QPointF(0.5, 0.25));
    source->setWarpingPosition(1, 1, QPointF(0.5, 0.25));
    const QPolygonF after = loaded.maskPositions();
    // Makes sure that the drag moved the mask at all. Without this, two masks that both ignore the
    // mesh would pass the next comparison.
    QVERIFY(!nearPolygon(after, before, 1e-3));
    QVERIFY2(nearPolygon(after, source->maskPositions(), 1e-9),
        qPrintable(describe(after) + QStringLiteral(" / ") + describe(source->maskPositions())));
    for (int i = 0; i < after.size(); ++i) {
        const QPolygonF candidates = loaded.mapUvToMesh(loaded.maskUvs().at(i));
        QVERIFY(!candidates.isEmpty());
        QVERIFY(near(after.at(i), candidates.first(), 1e-9));
    }
    QVERIFY(maskMapsThroughMesh(loaded));

    // An attachment outside 0..2 in the map leaves the current one.
    QVariantMap odd = map;
    odd.insert(QStringLiteral("maskAttachedTo"), 7);
    Quad oddQuad;
    QVERIFY(oddQuad.fromVariantMap(odd));
    QCOMPARE(oddQuad.maskAttachedTo(), Quad::InsideTheQuad);
}

namespace {

// The values a saved value could be changed to, nearest first: a flag the
// other way, a number a little off either way, a text longer, the last bit
// of a byte list turned (the last coordinate's lowest bit, or the last flag).
// Null when the kind of value is one the test does not know yet.
QVector<QVariant> otherValues(const QVariant &value)
{
    // The type is compared as an int because QVariant::Type has no entry for some of the types
    // held here, such as float.
    switch (int(value.type())) {
    case QMetaType::Bool:
        return {!value.toBool()};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        // Two directions are offered since one may be out of range. An attachment of 2 plus one is
        // ignored by the reader, while minus one gives a different valid value.
        return {value.toLongLong() + 1, value.toLongLong() - 1};
    case QMetaType::Double:
    case QMetaType::Float:
        // A step of 0.125 is exact in binary and large enough to survive being stored as a float.
        return {value.toDouble() + 0.125, value.toDouble() - 0.125};
    case QMetaType::QString:
        return {value.toString() + QStringLiteral("x")};
    case QMetaType::QByteArray: {
        QByteArray bytes = value.toByteArray();
        if (bytes.isEmpty())
            return {};
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
        return {bytes};
    }
    case QMetaType::QColor: {
        const QColor color = value.value<QColor>();
        // Red and alpha are changed separately, because the alpha also carries the opacity and may
        // be treated differently.
        return {QColor(color.red() ^ 1, color.green(), color.blue(), color.alpha()),
            QColor(color.red(), color.green(), color.blue(), color.alpha() ^ 1)};
    }
    case QMetaType::QPointF: {
        const QPointF point = value.toPointF();
        return {QPointF(point.x() + 0.125, point.y()), QPointF(point.x(), point.y() - 0.125)};
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return {QSize(size.width() + 1, size.height()), QSize(size.width(), size.height() + 1)};
    }
    // An empty list makes the calling test fail and name the type, so a new kind of value cannot
    // slip by unchecked.
    default:
        return {};
    }
}

// Every saved value's place in the map, a nested map's values by their
// path ("mask/positions").
void savedPaths(const QVariantMap &map, const QString &prefix, QStringList &paths)
{
    // Goes down into nested maps and appends only plain values. A nested map is represented by its
    // contents and is not listed itself.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString path = prefix + it.key();
        if (int(it.value().type()) == QMetaType::QVariantMap)
            savedPaths(it.value().toMap(), path + QLatin1Char('/'), paths);
        else
            paths << path;
    }
}

// Returns a changed copy and leaves the caller's map alone. For mask/positions it takes the inner
// map out, sets positions in it and puts it back under mask. The path must have at least one part.
QVariantMap withValue(QVariantMap map, const QStringList &path, const QVariant &value)
{
    if (path.size() == 1)
        map.insert(path.first(), value);
    else
        map.insert(path.first(), withValue(map.value(path.first()).toMap(), path.mid(1), value));
    return map;
}

// Follows the same path as withValue. A missing step gives an invalid variant, since converting
// that to a map gives an empty one.
QVariant valueAt(const QVariantMap &map, const QStringList &path)
{
    const QVariant value = map.value(path.first());
    return path.size() == 1 ? value : valueAt(value.toMap(), path.mid(1));
}

} // namespace

void TestQuad::sameStateAsTellsEverySavedValue_data()
{
    QTest::addColumn<bool>("warping");
    QTest::addColumn<bool>("bezier");
    QTest::addColumn<bool>("mask");
    QTest::addColumn<int>("attachment");

    QTest::newRow("plain") << false << false << false << 1;
    QTest::newRow("mask over the quad") << false << false << true << 0;
    QTest::newRow("bilinear grid with a mask inside the quad") << true << false << true << 1;
    QTest::newRow("bezier grid with links and a mask inside the mesh") << true << true << true << 2;
}

// A preset recall keeps a quad where it stands when it is in the state
// stored: whatever value the saved form holds, one quad that differs from
// another in it alone is not in the same state. The walk goes over the saved
// form itself, so a value saved later is walked too. The quad's name is the
// one value left out: the recall renames a quad it keeps.
void TestQuad::sameStateAsTellsEverySavedValue()
{
    QFETCH(bool, warping);
    QFETCH(bool, bezier);
    QFETCH(bool, mask);
    QFETCH(int, attachment);

    // The quad as read from its saved form, and that form as it saves it
    // (a read quad's corners may come back a round-off off the first).
    QScopedPointer<Quad> source(richQuad(warping, bezier, mask, attachment));
    Quad read;
    QVERIFY(read.fromVariantMap(source->toVariantMap()));
    // The second save is the reference, not the first, so rounding in the corners is already
    // settled and only the changed value can make a difference.
    const QVariantMap saved = read.toVariantMap();
    Quad again;
    QVERIFY(again.fromVariantMap(saved));
    // Asked both ways round, since the comparison is a method of one quad and could overlook
    // something only the other has.
    QVERIFY(read.sameStateAs(again));
    QVERIFY(again.sameStateAs(read));

    QStringList paths;
    savedPaths(saved, QString(), paths);
    QStringList unchanged;
    int told = 0;
    for (const QString &path : qAsConst(paths)) {
        if (path == QLatin1String("name"))
            continue;
        // Relies on keys without a slash in them, as a slash separates the levels of a path.
        const QStringList keys = path.split(QLatin1Char('/'));
        const QVariant value = valueAt(saved, keys);
        const QVector<QVariant> others = otherValues(value);
        QVERIFY2(!others.isEmpty(),
            qPrintable(QStringLiteral("%1 holds a %2, which the walk cannot change").arg(path, value.typeName())));
        bool changed = false;
        for (const QVariant &other : others) {
            Quad differing;
            // A value the reader refuses, or reads as the same state, says
            // nothing: another is tried.
            if (!differing.fromVariantMap(withValue(saved, keys, other)) || differing.toVariantMap() == saved)
                continue;
            // Set only when the altered map was accepted and really saves differently. The first
            // such alternative is enough, and a value for which none exists goes to the unchanged
            // list.
            changed = true;
            QVERIFY2(!read.sameStateAs(differing) && !differing.sameStateAs(read),
                qPrintable(QStringLiteral("two quads that differ in %1 (%2 and %3) are said to be in the same state")
                               .arg(path, value.toString(), other.toString())));
            break;
        }
        if (changed)
            ++told;
        else
            unchanged << path;
    }
    qInfo("%d saved values walked, %d told apart; read alike whatever they hold: %s", int(paths.size()), told,
        qPrintable(unchanged.join(QStringLiteral(", "))));
    // The values the reader works out from others, or reads only when the
    // rest fits them: the kind, the opacity (the colour's alpha holds it),
    // an unwarped quad's stage position (its corners' centre), a mask's UV
    // points (its outline through the quad), a grid's size and its Bezier
    // flag (the grid's points must fit them), and warping switched on with
    // no grid saved. Any other value read alike whatever it holds would go
    // untested here.
    const QStringList readFromOthers{QStringLiteral("type"), QStringLiteral("mask/type"), QStringLiteral("opacity"),
        QStringLiteral("mask/opacity"), QStringLiteral("position"), QStringLiteral("mask/uvs"),
        QStringLiteral("warping_size"), QStringLiteral("warping_bezier"), QStringLiteral("warpingEnabled")};
    // The list of exceptions is closed: a saved value that starts to be ignored by the reader
    // fails here until it is added with a reason.
    for (const QString &path : qAsConst(unchanged))
        QVERIFY2(readFromOthers.contains(path),
            qPrintable(QStringLiteral("%1 reads back the same whatever it holds").arg(path)));
    // Guards against a walk that found nothing to compare and would pass without testing anything.
    QVERIFY(told > 0);
}

void TestQuad::gammaIsNotSaved()
{
    Quad source;
    source.setSoftEdgeGamma(2.2);
    Quad loaded;
    QVERIFY(loaded.fromVariantMap(source.toVariantMap()));
    // The loaded quad keeps the default of 1.8, not the 2.2 of the source.
    QCOMPARE(loaded.softEdgeGamma(), 1.8);
}

void TestQuad::softEdgeWidthStoredAsInt()
{
    QVariantMap map = Quad().toVariantMap();
    // The reader must accept any numeric type here, not just float. The removed keys fall back to
    // the defaults: curve 0.5 and width 0.
    map.insert(QStringLiteral("softEdgeRightWidth"), 1);
    map.remove(QStringLiteral("softEdgeRightCurve"));
    map.remove(QStringLiteral("softEdgeTopWidth"));
    Quad quad;
    QVERIFY(quad.fromVariantMap(map));
    QCOMPARE(quad.softEdge(Quad::RightSide), SoftEdgePartSettings(1.0f, 0.5f));
    QCOMPARE(quad.softEdge(Quad::TopSide), SoftEdgePartSettings(0.0f, 0.5f));
}

void TestQuad::listFormats()
{
    // The second point holds an extremely small number, which would become zero if the format went
    // through float.
    const QVector<QPointF> points({QPointF(1.5, -2), QPointF(0, 1e-300)});
    const QByteArray bytes = pointsToByteArray(points);
    // A four-byte count, then two doubles of eight bytes for each point: 36 bytes in all.
    QCOMPARE(bytes.size(), 4 + 2 * 16);
    QCOMPARE(bytes.left(4), QByteArray("\0\0\0\2", 4));
    // The first coordinate, 1.5, as an IEEE double with its most significant byte first.
    QCOMPARE(bytes.mid(4, 8), QByteArray("\x3f\xf8\0\0\0\0\0\0", 8));
    bool ok = false;
    QCOMPARE(pointsFromByteArray(bytes, &ok), points);
    QVERIFY(ok);
    QCOMPARE(bytes, polygonToByteArray(QPolygonF(points)));
    // Twenty bytes hold the count of two and just one whole point.
    pointsFromByteArray(bytes.left(20), &ok);
    QVERIFY(!ok);
    pointsFromByteArray(QByteArray(), &ok);
    QVERIFY(!ok);
    // The success flag is optional. Without it, failure still shows as an empty list and not as
    // the points read so far.
    QVERIFY(pointsFromByteArray(bytes.left(20), nullptr).isEmpty());

    const QVector<bool> flags({true, false, true});
    const QByteArray flagBytes = flagsToByteArray(flags);
    // Flags take one byte each after the count, not one bit: three flags make 4 + 3 = 7 bytes.
    QCOMPARE(flagBytes, QByteArray("\0\0\0\3\1\0\1", 7));
    QCOMPARE(flagsFromByteArray(flagBytes, &ok), flags);
    QVERIFY(ok);
    flagsFromByteArray(flagBytes.left(6), &ok);
    QVERIFY(!ok);
    // A count of nearly 2^32 followed by a single flag must be refused without reserving memory
    // for it.
    flagsFromByteArray(QByteArray("\xff\xff\xff\xff\1", 5), &ok);
    QVERIFY(!ok);
}

// --- Kinds

void TestQuad::quadLine()
{
    QuadLine line;
    QVERIFY(line.name().isEmpty());
    line.setName(QStringLiteral("Line 1"));
    line.setPositions(corners(0, 0, 10, 0, 10, 1, 0, 1));
    line.setSoftEdge(Quad::RightSide, SoftEdgePartSettings(0.5f, 1.0f));
    // The name for display has a space, while the type written to the map below does not. Code
    // that looks a saved type up must use the second form.
    QCOMPARE(line.typeName(), QStringLiteral("quad line"));
    const QVariantMap map = line.toVariantMap();
    QCOMPARE(map.value(QStringLiteral("type")).toString(), QStringLiteral("quadline"));

    QuadLine loaded;
    QVERIFY(loaded.fromVariantMap(map));
    QCOMPARE(loaded.name(), QStringLiteral("Line 1"));
    QVERIFY(nearPolygon(loaded.positions(), line.positions(), 1e-12));
    QCOMPARE(loaded.softEdge(Quad::RightSide), SoftEdgePartSettings(0.5f, 1.0f));
    QCOMPARE(loaded.toVariantMap().keys(), map.keys());

    QScopedPointer<Surface> clone(line.clone());
    QVERIFY(dynamic_cast<QuadLine *>(clone.data()));
    QCOMPARE(clone->typeName(), QStringLiteral("quad line"));

    QVariantMap bad = map;
    // The target already holds a good state, so this is a refusal on a loaded line and not on a
    // new one.
    bad.insert(QStringLiteral("positions"), rawPointList(2, 2));
    QVERIFY(!loaded.fromVariantMap(bad));
}

void TestQuad::quadNonPerspectiveCorrect()
{
    QuadNonPerspectiveCorrect quad;
    QVERIFY(quad.name().isEmpty());
    // This kind switches warping on with a single cell in its constructor, so it always has a
    // mesh: 16 by 16 at the default subdivision.
    QVERIFY(quad.isWarpingEnabled());
    QCOMPARE(quad.warpingSize(), QSize(1, 1));
    QCOMPARE(quad.warpingPositions().size(), 4);
    QCOMPARE(quad.meshSize(), QSize(16, 16));
    QCOMPARE(quad.typeName(), QStringLiteral("quad npc"));

    const QVariantMap map = quad.toVariantMap();
    QCOMPARE(map.value(QStringLiteral("type")).toString(), QStringLiteral("quadnpc"));
    for (const char *key : {"warping_size", "warping_bezier", "showUvGrid", "inputOutputLinked", "showMeshGrid",
             "warping_positions", "warping_uvs", "warping_subdivisionlevel"})
        QVERIFY2(map.contains(QLatin1String(key)), key);

    // The copy keeps the source's state, not the constructor's set-up.
    quad.setWarpingSize(QSize(3, 2));
    QScopedPointer<Surface> clone(quad.clone());
    QuadNonPerspectiveCorrect *copy = dynamic_cast<QuadNonPerspectiveCorrect *>(clone.data());
    QVERIFY(copy);
    QCOMPARE(copy->warpingSize(), QSize(3, 2));
    QCOMPARE(copy->typeName(), QStringLiteral("quad npc"));

    QuadNonPerspectiveCorrect loaded;
    // A grid unlike the saved one is set first, so finding one cell afterwards shows that the map
    // replaced it.
    loaded.setWarpingSize(QSize(2, 2));
    QVERIFY(loaded.fromVariantMap(map));
    QCOMPARE(loaded.warpingSize(), QSize(1, 1));
    // Grid points run row by row: top left, top right, bottom left, bottom right. The last two are
    // swapped compared with the corner order.
    QCOMPARE(loaded.warpingPositions(),
        QVector<QPointF>({QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)}));
    QCOMPARE(loaded.typeName(), QStringLiteral("quad npc"));
}

// The moc output has to be included after this, because a Q_OBJECT class declared in a source file
// has no header from which its meta-object code could be built separately.
KORVALITE_TEST_MAIN(TestQuad)
#include "tst_quad.moc"
