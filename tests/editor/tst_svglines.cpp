// Lines generated from SVG drawings: the unit coordinates of the segments, the
// chaining and merging of points, the flattening at its finest, and the
// coarsening under a line limit.
#include "editor/linegenerator.h"
#include "platform/svgpath/svgpath.h"

#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <cmath>

namespace {

QByteArray svg(const QByteArray &size, const QByteArray &body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + ">" + body + "</svg>";
}

svgpath::Image image(const QByteArray &data)
{
    svgpath::Image result;
    if (!svgpath::parse(data, &result))
        qWarning("the drawing was refused");
    return result;
}

bool near(const QPointF &a, const QPointF &b, double epsilon = 1e-6)
{
    return std::fabs(a.x() - b.x()) <= epsilon && std::fabs(a.y() - b.y()) <= epsilon;
}

QString describe(const QVector<QLineF> &lines)
{
    QStringList parts;
    for (const QLineF &l : lines)
        parts << QStringLiteral("(%1,%2)-(%3,%4)").arg(l.x1()).arg(l.y1()).arg(l.x2()).arg(l.y2());
    return parts.join(QLatin1Char(' '));
}

QPointF cubicAt(const float *p, double t)
{
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return QPointF(a * p[0] + b * p[2] + c * p[4] + d * p[6], a * p[1] + b * p[3] + c * p[5] + d * p[7]);
}

// Distance in pixels from a point to the nearest of a path's cubic pieces.
double distanceToPieces(const svgpath::Path &path, const QPointF &point)
{
    double best = INFINITY;
    for (int i = 0; i + 3 < path.pointCount(); i += 3) {
        const float *p = path.points.data() + 2 * i;
        // Coarse search, then a fine one about the best parameter.
        double bestT = 0.0;
        double bestD = INFINITY;
        for (int s = 0; s <= 512; ++s) {
            const QPointF q = cubicAt(p, s / 512.0);
            const double d = std::hypot(q.x() - point.x(), q.y() - point.y());
            if (d < bestD) {
                bestD = d;
                bestT = s / 512.0;
            }
        }
        for (int s = -400; s <= 400; ++s) {
            const double t = std::min(1.0, std::max(0.0, bestT + s / 100000.0));
            const QPointF q = cubicAt(p, t);
            bestD = std::min(bestD, std::hypot(q.x() - point.x(), q.y() - point.y()));
        }
        best = std::min(best, bestD);
    }
    return best;
}

} // namespace

class TestSvgLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void segmentsInUnitCoordinates_data();
    void segmentsInUnitCoordinates();
    void nearPointsMerge_data();
    void nearPointsMerge();
    void finestToleranceKeepsCurves_data();
    void finestToleranceKeepsCurves();
    void straightPieceAtToleranceZero();
    void pointsOfOneDrawingAreBounded();
    void flatPieceGivesItsEndPoint();
    void noScaleGivesNoSegment_data();
    void noScaleGivesNoSegment();
    void pathsWithInfinitePointsAreDropped();
    void unreadableFileGivesNothing();
    void limitCoarsensStepByStep();
    void coarsestCountStopsAtOnce();
    void passLimitEndsTheLoop();
    void wavesCoarsenInFewFlattenings_data();
    void wavesCoarsenInFewFlattenings();
    void flatteningsEndAtTheirPoints();
};

void TestSvgLines::segmentsInUnitCoordinates_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QVector<QLineF>>("expected");

    const QByteArray square("width=\"100\" height=\"100\"");
    QTest::newRow("diagonal of a square") << svg(square, "<path d=\"M 0 0 L 100 100\"/>")
                                          << QVector<QLineF>{QLineF(0, 1, 1, 0)};
    QTest::newRow("closed triangle") << svg(square, "<path d=\"M 0 0 L 100 0 L 50 50 Z\"/>")
        << QVector<QLineF>{QLineF(0, 1, 1, 1), QLineF(1, 1, 0.5, 0.5), QLineF(0.5, 0.5, 0, 1)};
    QTest::newRow("polygon ends where it began")
        << svg(square, "<polygon points=\"10 10 90 10 90 90\"/>")
        << QVector<QLineF>{QLineF(0.1, 0.9, 0.9, 0.9), QLineF(0.9, 0.9, 0.9, 0.1), QLineF(0.9, 0.1, 0.1, 0.9)};
    QTest::newRow("chained through the bottom-left corner")
        << svg(square, "<path d=\"M 0 100 L 50 50 L 0 100 L 100 0\"/>")
        << QVector<QLineF>{QLineF(0, 0, 0.5, 0.5), QLineF(0.5, 0.5, 0, 0), QLineF(0, 0, 1, 1)};
    QTest::newRow("wide document keeps proportions")
        << svg("width=\"200\" height=\"50\"", "<line x1=\"0\" y1=\"50\" x2=\"200\" y2=\"0\"/>")
        << QVector<QLineF>{QLineF(0, 0, 1, 0.25)};
    QTest::newRow("tall document: y from the bottom edge")
        << svg("width=\"50\" height=\"200\"", "<line x1=\"0\" y1=\"0\" x2=\"50\" y2=\"100\"/>")
        << QVector<QLineF>{QLineF(0, 1, 0.25, 0.5)};
    QTest::newRow("shapes and subpaths are not joined")
        << svg(square, "<path d=\"M 0 0 L 10 0 M 20 0 L 30 0\"/><line x1=\"40\" y1=\"0\" x2=\"50\" y2=\"0\"/>")
        << QVector<QLineF>{QLineF(0, 1, 0.1, 1), QLineF(0.2, 1, 0.3, 1), QLineF(0.4, 1, 0.5, 1)};
}

void TestSvgLines::segmentsInUnitCoordinates()
{
    QFETCH(QByteArray, data);
    QFETCH(QVector<QLineF>, expected);
    const QVector<QLineF> lines = linesFromSvg(data, toleranceForPrecision(4.0));
    QVERIFY2(lines.size() == expected.size(), qPrintable(describe(lines)));
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(near(lines[i].p1(), expected[i].p1()) && near(lines[i].p2(), expected[i].p2()),
            qPrintable(describe(lines)));
}

void TestSvgLines::nearPointsMerge_data()
{
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("count");

    // A 2 x 2 document: points closer than 1/2 px (sum of the differences)
    // are one point.
    QTest::newRow("closer: merged") << QByteArray("0.25 0.2") << 1;
    QTest::newRow("at the distance: merged") << QByteArray("0.25 0.25") << 1;
    QTest::newRow("farther: kept") << QByteArray("0.3 0.3") << 2;
}

void TestSvgLines::nearPointsMerge()
{
    QFETCH(QByteArray, second);
    QFETCH(int, count);
    const QVector<QLineF> lines =
        linesFromSvg(svg("width=\"2\" height=\"2\"", "<path d=\"M 0 0 L " + second + " L 1.5 1.5\"/>"), 16.0f);
    QVERIFY2(lines.size() == count, qPrintable(describe(lines)));
    // Merged or not, the chain runs unbroken from the first point to the last.
    QVERIFY(near(lines.first().p1(), QPointF(0, 1)));
    QVERIFY(near(lines.last().p2(), QPointF(0.75, 0.25)));
    for (int i = 1; i < lines.size(); ++i)
        QCOMPARE(lines[i].p1(), lines[i - 1].p2());
}

void TestSvgLines::finestToleranceKeepsCurves_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("pieces");

    QTest::newRow("circle") << QByteArray("<circle cx=\"100\" cy=\"100\" r=\"90\"/>") << 4;
    QTest::newRow("ellipse turned") << QByteArray("<ellipse transform=\"rotate(17 100 100)\" cx=\"100\" cy=\"100\" "
                                                  "rx=\"90\" ry=\"40\"/>") << 4;
    QTest::newRow("s-curve") << QByteArray("<path d=\"M 10 190 C 30 -60 190 260 170 20\"/>") << 1;
}

// At tolerance 0 no curved piece is flat: every piece is split down to the
// depth limit and still contributes its points, all on the curve.
void TestSvgLines::finestToleranceKeepsCurves()
{
    QFETCH(QByteArray, body);
    QFETCH(int, pieces);
    const svgpath::Image drawing = image(svg("width=\"200\" height=\"200\"", body));
    QCOMPARE(drawing.shapes.size(), size_t(1));
    const svgpath::Path &path = drawing.shapes[0].paths[0];
    QCOMPARE((path.pointCount() - 1) / 3, pieces);

    const QVector<QLineF> lines = linesFromSvg(drawing, 0.0f);
    QVERIFY(lines.size() > pieces * 1000);
    QVERIFY(lines.size() <= pieces * 4096);
    double longest = 0.0;
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QCOMPARE(lines[i].p1(), lines[i - 1].p2());
        longest = std::max(longest, lines[i].length() * 200.0);
    }
    // No gap: the pieces follow the curve closely.
    QVERIFY2(longest < 1.0, qPrintable(QString::number(longest)));
    // The chain starts at the path's start; a closed path ends there too.
    const QPointF start(path.points[0] / 200.0, (200.0 - path.points[1]) / 200.0);
    QVERIFY(near(lines.first().p1(), start));
    if (path.closed)
        QVERIFY(near(lines.last().p2(), start));
    for (int i = 0; i < lines.size(); i += 7) {
        const QPointF pixel(lines[i].x2() * 200.0, 200.0 - lines[i].y2() * 200.0);
        const double d = distanceToPieces(path, pixel);
        QVERIFY2(d <= 0.01, qPrintable(QStringLiteral("(%1, %2) is %3 px off").arg(pixel.x()).arg(pixel.y()).arg(d)));
    }
}

// A drawing of many curves at tolerance 0 stops splitting once it reaches
// its point bound: the pieces left give their end points, so the outline
// still runs to the path's end, and one line says so.
void TestSvgLines::pointsOfOneDrawingAreBounded()
{
    const int pieces = 1000;
    const svgpath::Image drawing =
        image(svg("width=\"10000\" height=\"1000\"", "<path d=\"M0 500" + QByteArray("c5 -50 5 50 10 0").repeated(pieces) + "\"/>"));
    QCOMPARE((drawing.shapes.at(0).paths.at(0).pointCount() - 1) / 3, pieces);

    LogCapture log;
    const QVector<QLineF> lines = linesFromSvg(drawing, 0.0f);
    QVERIFY2(lines.size() <= MaxDrawingPoints + pieces, qPrintable(QString::number(lines.size())));
    QVERIFY(lines.size() > MaxDrawingPoints / 2);
    QCOMPARE(log.texts().filter(QStringLiteral("points; the pieces left were taken as straight")).size(), 1);
    QVERIFY(near(lines.last().p2(), QPointF(1.0, 0.05), 1e-5));
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].p1() != lines[i - 1].p2())
            QFAIL(qPrintable(QStringLiteral("gap before segment %1").arg(i)));
    }

    // At a usable precision the same drawing stays well within the bound.
    log.clear();
    QVERIFY(linesFromSvg(drawing, toleranceForPrecision(1.0)).size() < pieces * 64);
    QCOMPARE(log.texts(), QStringList());
}

// A straight piece at an angle is seldom exactly straight in float
// arithmetic: at tolerance 0 it still runs from its start to its end.
void TestSvgLines::straightPieceAtToleranceZero()
{
    const QVector<QLineF> lines =
        linesFromSvg(svg("width=\"100\" height=\"100\"", "<path d=\"M 0.1 0.3 L 77.7 51.3\"/>"), 0.0f);
    QVERIFY(!lines.isEmpty());
    QVERIFY(lines.size() <= 4096);
    QVERIFY(near(lines.first().p1(), QPointF(0.001, 0.997), 1e-5));
    QVERIFY(near(lines.last().p2(), QPointF(0.777, 0.487), 1e-5));
}

void TestSvgLines::flatPieceGivesItsEndPoint()
{
    QVector<QPointF> points;
    flattenCubicBezier(points, {0, 0}, {10, 0.5f}, {20, -0.5f}, {30, 0}, 1.0f, 0);
    QCOMPARE(points, QVector<QPointF>{QPointF(30, 0)});

    // The same piece with a tight tolerance is split in two halves or more,
    // their points on the curve in order.
    points.clear();
    flattenCubicBezier(points, {0, 0}, {10, 30}, {20, 30}, {30, 0}, 0.5f, 0);
    QVERIFY(points.size() >= 2);
    QCOMPARE(points.last(), QPointF(30, 0));
    for (int i = 1; i < points.size(); ++i)
        QVERIFY(points[i].x() > points[i - 1].x());

    // A path: its first point, its pieces, and its start again when closed.
    const float square[] = {0, 0, 1, 0, 2, 0, 3, 0, 3, 1, 3, 2, 3, 3};
    points.clear();
    flattenSvgPath(points, square, 7, true, 1.0f);
    QCOMPARE(points, (QVector<QPointF>{QPointF(0, 0), QPointF(3, 0), QPointF(3, 3), QPointF(0, 0)}));
    // A trailing incomplete piece is not read past.
    points.clear();
    flattenSvgPath(points, square, 6, false, 1.0f);
    QCOMPARE(points, (QVector<QPointF>{QPointF(0, 0), QPointF(3, 0)}));
}

void TestSvgLines::noScaleGivesNoSegment_data()
{
    QTest::addColumn<QByteArray>("size");

    QTest::newRow("zero size") << QByteArray("width=\"0\" height=\"0\"");
    QTest::newRow("negative size") << QByteArray("width=\"-10\" height=\"-20\"");
    QTest::newRow("size past float range") << QByteArray("width=\"1e39\" height=\"100\"");
    QTest::newRow("shapes all left of the origin") << QByteArray();
}

void TestSvgLines::noScaleGivesNoSegment()
{
    QFETCH(QByteArray, size);
    const QByteArray body = size.isEmpty() ? QByteArray("<path d=\"M -10 -10 L -50 -20\"/>")
                                           : QByteArray("<path d=\"M 0 0 L 10 20 L 30 5\"/>");
    const QVector<QLineF> lines = linesFromSvg(svg(size, body), 16.0f);
    QVERIFY2(lines.isEmpty(), qPrintable(describe(lines)));
}

void TestSvgLines::pathsWithInfinitePointsAreDropped()
{
    const QVector<QLineF> lines = linesFromSvg(svg("width=\"100\" height=\"100\"",
        "<path d=\"M 0 0 L 1e39 5 L 50 50\"/><path d=\"M 0 0 L 100 100\"/>"
        "<g transform=\"scale(1e30)\"><path d=\"M 0 0 L 1e10 1\"/></g>"), 16.0f);
    QCOMPARE(lines.size(), 1);
    QVERIFY(near(lines[0].p1(), QPointF(0, 1)) && near(lines[0].p2(), QPointF(1, 0)));
}

void TestSvgLines::unreadableFileGivesNothing()
{
    QTemporaryDir dir;
    QVERIFY(linesFromSvg(dir.filePath(QStringLiteral("missing.svg")), 16.0f).isEmpty());
    QVERIFY(linesFromSvg(QByteArray("<svg><path d=\"M 0 0 L 1 1\"/>"), 16.0f).isEmpty());
}

// With a limit of 10 the tolerance grows by 0.1 a pass until at most 10
// segments remain; one pass fewer would have left more.
void TestSvgLines::limitCoarsensStepByStep()
{
    const svgpath::Image drawing = image(svg("width=\"200\" height=\"200\"",
        "<circle cx=\"100\" cy=\"100\" r=\"90\"/><path d=\"M 10 10 C 90 200 120 -20 190 190\"/>"));
    const int coarsest = coarsestLineCount(drawing);
    QCOMPARE(coarsest, 5);
    const float start = toleranceForPrecision(1.0);
    QVERIFY(linesFromSvg(drawing, start).size() > 10);

    double offset = 0.0;
    const QVector<QLineF> lines = linesWithinLimit(drawing, start, 10, coarsest, &offset);
    QVERIFY2(lines.size() <= 10, qPrintable(QString::number(lines.size())));
    const int passes = int(std::lround(offset / 0.1));
    QVERIFY(passes >= 1);
    QVERIFY(std::fabs(offset - passes * 0.1) < 1e-9);
    // Replaying the passes: the tolerance of the last one gives the result,
    // the one before still too many.
    float tolerance = start;
    for (int i = 0; i < passes - 1; ++i)
        tolerance = float(double(tolerance) + 0.1);
    QVERIFY(linesFromSvg(drawing, tolerance).size() > 10);
    QCOMPARE(linesFromSvg(drawing, float(double(tolerance) + 0.1)), lines);

    // The offset carries on from where it is.
    double carried = offset;
    linesWithinLimit(drawing, start, 10, coarsest, &carried);
    QVERIFY(std::fabs(carried - 2 * offset) < 1e-9);
}

// 3000 separate straight paths cannot get under a limit of 2000: the loop
// returns at once with all of them.
void TestSvgLines::coarsestCountStopsAtOnce()
{
    QByteArray body;
    for (int i = 0; i < 3000; ++i)
        body += "<line x1=\"" + QByteArray::number(i % 60 * 10) + "\" y1=\"" + QByteArray::number(i / 60 * 10)
            + "\" x2=\"" + QByteArray::number(i % 60 * 10 + 5) + "\" y2=\"" + QByteArray::number(i / 60 * 10 + 5)
            + "\"/>";
    const svgpath::Image drawing = image(svg("width=\"600\" height=\"500\"", body));
    QCOMPARE(coarsestLineCount(drawing), 3000);
    double offset = 0.0;
    QElapsedTimer timer;
    timer.start();
    const QVector<QLineF> lines = linesWithinLimit(drawing, toleranceForPrecision(4.0), 2000, 3000, &offset);
    QCOMPARE(lines.size(), 3000);
    QCOMPARE(offset, 0.0);
    QVERIFY(timer.elapsed() < 5000);
}

// Coordinates so large that no reachable tolerance flattens them: the loop
// ends after its passes, keeps the last result and says so in the log.
void TestSvgLines::passLimitEndsTheLoop()
{
    const svgpath::Image drawing =
        image(svg("width=\"1e15\" height=\"1e15\"", "<path d=\"M 0 0 C 1e15 0 1e15 0 1e15 1e15\"/>"));
    const int coarsest = coarsestLineCount(drawing);
    QCOMPARE(coarsest, 1);
    LogCapture log;
    double offset = 0.0;
    QElapsedTimer timer;
    timer.start();
    const QVector<QLineF> lines = linesWithinLimit(drawing, toleranceForPrecision(4.0), 10, coarsest, &offset);
    QVERIFY(timer.elapsed() < 60000);
    QVERIFY(lines.size() > 1000 && lines.size() <= 4096);
    QVERIFY(std::fabs(offset - MaxCoarseningPasses * 0.1) < 1e-6);
    QVERIFY2(log.contains(QStringLiteral("still %1 lines over the limit of 10").arg(lines.size())),
        qPrintable(log.texts().join('\n')));

    // A smaller pass limit stops sooner.
    offset = 0.0;
    linesWithinLimit(drawing, 16.0f, 10, coarsest, &offset, 3);
    QVERIFY(std::fabs(offset - 0.3) < 1e-9);
}

void TestSvgLines::wavesCoarsenInFewFlattenings_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("maxPasses");
    QTest::newRow("down to the limit") << 2100 << MaxCoarseningPasses;
    QTest::newRow("down to the coarsest count") << 500 << MaxCoarseningPasses;
    QTest::newRow("ended by the pass limit") << 500 << 200;
}

// A thousand waves whose pieces only a tolerance of about 50 takes as flat,
// from the default precision (16): hundreds of passes of 0.1 give the same
// lines as one flattening a pass would, while the drawing is flattened only
// when a pass can change it, and a flattening over the limit stops there.
void TestSvgLines::wavesCoarsenInFewFlattenings()
{
    QFETCH(int, maxLines);
    QFETCH(int, maxPasses);
    QByteArray waves = "M0 500";
    for (int i = 0; i < 1000; ++i)
        waves += "c5 -50 5 50 10 0s5 50 10 0";
    const svgpath::Image drawing = image(svg("width=\"20000\" height=\"1000\"", "<path d=\"" + waves + "\"/>"));
    const int coarsest = coarsestLineCount(drawing);
    QCOMPARE(coarsest, 2000);
    const float start = toleranceForPrecision(4.0);
    const int firstCount = linesFromSvg(drawing, start).size();
    QVERIFY(firstCount > 2100);

    // The passes one by one, each flattening the drawing.
    float tolerance = start;
    QVector<QLineF> expected = linesFromSvg(drawing, tolerance);
    int passes = 0;
    while (expected.size() > maxLines && expected.size() > coarsest && passes < maxPasses) {
        ++passes;
        tolerance = float(double(tolerance) + 0.1);
        expected = linesFromSvg(drawing, tolerance);
    }
    QVERIFY2(passes > 100, qPrintable(QString::number(passes)));

    double offset = 0.0;
    LineGenerationWork work;
    const QVector<QLineF> lines = linesWithinLimit(drawing, start, maxLines, coarsest, &offset, maxPasses, &work);
    QCOMPARE(lines, expected);
    QVERIFY(std::fabs(offset - passes * 0.1) < 1e-6);
    QVERIFY2(work.flattenings <= 12, qPrintable(QString::number(work.flattenings)));
    QVERIFY2(work.points <= 12 * qint64(firstCount + 1),
        qPrintable(QStringLiteral("%1 points, %2 at the start").arg(work.points).arg(firstCount)));
}

// Twenty thousand waves of as many heights, from 17 to 1017 pixels: each
// pass of 0.1 turns some of them flat, so each would flatten the drawing
// anew, ten thousand times. The flattenings end once they made
// MaxCoarseningPoints points, keeping the lines of the last tolerance, and
// say so in the log.
void TestSvgLines::flatteningsEndAtTheirPoints()
{
    QByteArray waves = "M0 500";
    for (int i = 0; i < 20000; ++i) {
        const QByteArray height = QByteArray::number(17.0 + std::fmod(i * 0.37, 1000.0), 'f', 2);
        waves += "c5 -" + height + " 5 " + height + " 10 0";
    }
    const svgpath::Image drawing = image(svg("width=\"200000\" height=\"2000\"", "<path d=\"" + waves + "\"/>"));
    const int coarsest = coarsestLineCount(drawing);
    QCOMPARE(coarsest, 20000);
    const float start = toleranceForPrecision(4.0);
    const int firstCount = linesFromSvg(drawing, start).size();
    QVERIFY(firstCount > 2 * coarsest);

    LogCapture log;
    double offset = 0.0;
    LineGenerationWork work;
    const QVector<QLineF> lines = linesWithinLimit(drawing, start, 2000, coarsest, &offset, MaxCoarseningPasses, &work);
    QVERIFY2(work.points <= MaxCoarseningPoints + 2 * qint64(firstCount + 2),
        qPrintable(QStringLiteral("%1 points in %2 flattenings").arg(work.points).arg(work.flattenings)));
    const int passes = int(std::lround(offset / 0.1));
    QVERIFY2(passes > 10 && passes < MaxCoarseningPasses, qPrintable(QString::number(passes)));
    float tolerance = start;
    for (int i = 0; i < passes; ++i)
        tolerance = float(double(tolerance) + 0.1);
    QCOMPARE(lines, linesFromSvg(drawing, tolerance));
    QVERIFY(lines.size() > coarsest);
    QVERIFY2(log.contains(QStringLiteral("still %1 lines over the limit of 2000 after %2 coarser passes")
                              .arg(lines.size())
                              .arg(passes)),
        qPrintable(log.texts().join('\n')));
}

KORVALITE_TEST_MAIN(TestSvgLines)
#include "tst_svglines.moc"
