// The SVG path reader: its geometry against Qt's own SVG renderer drawing the
// same file, and the exact values of sizes, units, transforms and pieces.
#include "platform/svgpath/svgpath.h"

#include "tests/platform/svgviewports.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <clocale>
#include <cmath>
#include <vector>

// Feeds SVG text to svgpath::parse() and checks the image it fills: a size and a list of shapes,
// each with its paths. A path's points are a flat run of x, y floats, the start point first and
// then six floats for each cubic piece, and most tests index into that layout. document() and
// onlyPath() build the input, while samples() and compareWithPicture() turn the pieces back into a
// drawing to hold against another renderer. The declaration here lets expected points be a column
// of test data.
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

// Every shape outlined 1 px wide, whatever the transforms, so that Qt's
// picture is a line drawing like ours.
QByteArray document(const QByteArray &rootAttributes, QByteArray body)
{
    // The body is taken by value because it is edited here. Each STROKE in it becomes the pen
    // attributes, so the word must not occur in a body for another purpose.
    body.replace("STROKE", "fill=\"none\" stroke=\"#000\" stroke-width=\"1\" vector-effect=\"non-scaling-stroke\"");
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttributes + ">\n" + body
        + "\n</svg>\n";
}

// A position in the picture's pixels. A pair of NANs marks the gap between two subpaths, so code
// that walks a list of samples has to test for it.
struct Sample {
    double x;
    double y;
};

// Points along every cubic piece, at most a quarter pixel apart for the
// drawings here.
std::vector<Sample> samples(const svgpath::Image &image)
{
    std::vector<Sample> out;
    for (const svgpath::Shape &shape : image.shapes)
        for (const svgpath::Path &path : shape.paths) {
            const std::vector<float> &p = path.points;
            // Subpaths are not joined: a gap between them.
            if (!out.empty())
                out.push_back({NAN, NAN});
            // A piece uses floats i to i + 7, and the next begins six further on because its start
            // is this one's end. With 14 floats the loop runs for 0 and 6. At 12 the last index
            // would be 19, so it stops.
            for (size_t i = 0; i + 7 < p.size(); i += 6) {
                const int steps = 400;
                for (int s = 0; s <= steps; ++s) {
                    const double t = double(s) / steps;
                    const double u = 1.0 - t;
                    // The four weights of a cubic curve, which add up to 1. At t = 0 only the
                    // start counts and at t = 1 only the end, so both ends are sampled exactly.
                    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    out.push_back({a * p[i] + b * p[i + 2] + c * p[i + 4] + d * p[i + 6],
                        a * p[i + 1] + b * p[i + 3] + c * p[i + 5] + d * p[i + 7]});
                }
            }
        }
    return out;
}

// A pixel of a stroke: darker than `grey` (the strokes of thin lines are
// drawn lighter where they cover a pixel in part).
bool dark(const QImage &image, int x, int y, int grey = 160)
{
    // The range is tested before the pixel is read, so a point outside the picture counts as not
    // dark and needs no check by the caller.
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qGray(image.pixel(x, y)) < grey;
}

// Whether a dark pixel of the picture has its centre within 1.5 px of (x, y).
bool nearDarkPixel(const QImage &image, double x, double y, int grey = 160)
{
    // The window of five by five pixels is just large enough. With x at the left edge of pixel cx,
    // a centre 1.5 away lies in pixel cx - 2; with x close to the right edge it lies in cx + 2.
    const int cx = int(std::floor(x));
    const int cy = int(std::floor(y));
    for (int py = cy - 2; py <= cy + 2; ++py)
        for (int px = cx - 2; px <= cx + 2; ++px) {
            // The half moves from a pixel's corner to its centre. A centre one pixel away both
            // ways counts, as 1 + 1 = 2 is below 2.25, while one at (1.5, 0.5) gives 2.5 and does
            // not.
            const double dx = px + 0.5 - x;
            const double dy = py + 0.5 - y;
            if (dx * dx + dy * dy <= 1.5 * 1.5 && dark(image, px, py, grey))
                return true;
        }
    return false;
}

// A new QImage holds undefined pixels, so the white fill is needed before anything is drawn or
// counted on it.
QImage blank(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Adds 1 or 0 after each path for closed or open, so comparing two such lists compares the closing
// of the paths along with their coordinates.
std::vector<float> allPoints(const svgpath::Image &image)
{
    std::vector<float> out;
    for (const svgpath::Shape &shape : image.shapes)
        for (const svgpath::Path &path : shape.paths) {
            out.insert(out.end(), path.points.begin(), path.points.end());
            out.push_back(path.closed ? 1.0f : 0.0f);
        }
    return out;
}

// For drawings expected to be read. A refusal is only logged, and the image without shapes then
// fails the caller's count of shapes.
svgpath::Image parsed(const QByteArray &data)
{
    svgpath::Image image;
    if (!svgpath::parse(data, &image))
        qWarning("the drawing was refused");
    return image;
}

// The points of the one path of the one shape of a drawing.
std::vector<float> onlyPath(const QByteArray &body, bool *closed = nullptr)
{
    // The root has a size but no viewBox, so the path's numbers come out as they were written,
    // without scale or offset.
    const svgpath::Image image = parsed(document("width=\"200\" height=\"200\"", body));
    // An empty list means there was not exactly one shape with one path. In that case *closed is
    // left as the caller set it.
    if (image.shapes.size() != 1 || image.shapes[0].paths.size() != 1)
        return {};
    if (closed)
        *closed = image.shapes[0].paths[0].closed;
    return image.shapes[0].paths[0].points;
}

// Our pieces drawn beside another renderer's picture of the same file:
// nearly every point of ours lies on its strokes (pixels darker than `grey`)
// and nearly every pixel of its strokes lies on ours. Both pictures are left
// for a person to look at.
void compareWithPicture(const svgpath::Image &image, const QImage &theirs, const QString &renderer, int grey,
    int leastPixels)
{
    // Both pictures share this size, so a pixel position means the same in each.
    const QSize size = theirs.size();
    const std::vector<Sample> ours = samples(image);
    // A failed check returns from this helper only, not from the test that called it.
    QVERIFY(ours.size() > 100);
    QImage mine = blank(size);
    {
        // The block ends the painter before the picture is read or saved.
        QPainter painter(&mine);
        painter.setPen(QPen(Qt::black, 1.0));
        // A line is drawn only between two real samples. A NAN on either side means a new subpath
        // starts, and joining them would ink a stroke the file does not have.
        for (size_t i = 1; i < ours.size(); ++i)
            if (!std::isnan(ours[i - 1].x) && !std::isnan(ours[i].x))
                painter.drawLine(QPointF(ours[i - 1].x, ours[i - 1].y), QPointF(ours[i].x, ours[i].y));
    }

    int onTheirs = 0;
    int sampleCount = 0;
    for (const Sample &s : ours) {
        if (std::isnan(s.x))
            continue;
        // Gaps are not counted, so the share below is taken of real samples only.
        ++sampleCount;
        onTheirs += nearDarkPixel(theirs, s.x, s.y, grey) ? 1 : 0;
    }
    int theirPixels = 0;
    int theirsOnOurs = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (dark(theirs, x, y, grey)) {
                ++theirPixels;
                // The pixel's centre is looked up in our picture with the usual threshold, since
                // our pen is a full pixel wide. `grey` applies only to the other renderer's
                // strokes.
                theirsOnOurs += nearDarkPixel(mine, x + 0.5, y + 0.5) ? 1 : 0;
            }

    // Makes a file name of the row's tag: "viewBox in mm" becomes "viewbox-in-mm". Digits turn
    // into hyphens as well, so tags need to differ in their letters to get separate pictures.
    const QString name = QString::fromLatin1(QTest::currentDataTag()).toLower()
        .replace(QRegularExpression("[^a-z]+"), "-");
    const QString theirPath = TestArtifacts::picturePath("svgpath-" + name + "-" + renderer);
    // An empty path means no pictures are wanted. Saving comes before the ratio checks, so that a
    // failed comparison still leaves both pictures behind.
    if (!theirPath.isEmpty()) {
        theirs.save(theirPath);
        mine.save(TestArtifacts::picturePath("svgpath-" + name + "-ours"));
    }
    // Without strokes the last check would compare 0 with 0 and pass, so a least number of dark
    // pixels is asked for first.
    QVERIFY(theirPixels > leastPixels);
    // This direction finds pieces of ours that the other picture lacks, the next one finds strokes
    // that we lack. One percent is left for the differences at corners and ends.
    QVERIFY2(onTheirs >= 0.99 * double(sampleCount),
        qPrintable(QStringLiteral("%1 of %2 samples on the strokes of %3").arg(onTheirs).arg(sampleCount)
            .arg(renderer)));
    QVERIFY2(theirsOnOurs >= 0.99 * double(theirPixels),
        qPrintable(QStringLiteral("%1 of %2 pixels of %3 on our pieces").arg(theirsOnOurs).arg(theirPixels)
            .arg(renderer)));
}

} // namespace

// QtTest pairs each function with the one of the same name ending in _data and runs it once for
// each row added there, so the two must be renamed together.
class TestSvgPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void againstQtRenderer_data();
    void againstQtRenderer();
    void sizes_data();
    void sizes();
    void viewBoxIsCentredAndFitted();
    void rootAspectRatio_data();
    void rootAspectRatio();
    void innerViewports_data();
    void innerViewports();
    void innerViewportsAgainstRsvg_data();
    void innerViewportsAgainstRsvg();
    void innerViewportsOfNoAreaShowNothing_data();
    void innerViewportsOfNoAreaShowNothing();
    void straightPiecesHaveControlPointsAtThirds();
    void pathData_data();
    void pathData();
    void compactNumbersReadAsSpaced_data();
    void compactNumbersReadAsSpaced();
    void transforms_data();
    void transforms();
    void shapesInOrderWithTheirSubpaths();
    void undrawnElementsAreSkipped();
    void refusedFiles_data();
    void refusedFiles();
    void internalEntitiesExpand();
    void refusedPaths_data();
    void refusedPaths();
    void numbersPastFloatRangeAreInfinite();
    void germanLocaleReadsTheSamePoints();
    void fileReading();
};

void TestSvgPath::againstQtRenderer_data()
{
    QTest::addColumn<QByteArray>("svg");

    // No viewBox, so a unit in these drawings is one pixel of a 320 by 320 picture.
    const QByteArray square("width=\"320\" height=\"320\"");
    QTest::newRow("path, absolute commands") << document(square,
        "<path STROKE d=\"M 20 20 L 120 40 H 180 V 100 C 200 140 260 60 300 120 S 280 200 240 220 "
        "Q 200 300 150 260 T 90 280 A 40 30 20 0 1 50 200 Z M 60 80 L 100 130 L 40 150 z\"/>");
    // The same drawing as the row above with relative numbers. After z the current point is back
    // at (20, 20), so "m 40 60" starts the second subpath at (60, 80).
    QTest::newRow("path, relative commands") << document(square,
        "<path STROKE d=\"m 20 20 l 100 20 h 60 v 60 c 20 40 80 -40 120 20 s -20 80 -60 100 "
        "q -40 80 -90 40 t -60 20 a 40 30 20 0 1 -40 -80 z m 40 60 l 40 50 l -60 20 z\"/>");
    // The last arc asks for a radius of 10 across a distance of 80, which no such circle can span.
    // SVG scales the radius up until it fits, here to 40.
    QTest::newRow("arcs, every flag") << document(square,
        "<path STROKE d=\"M 40 80 A 50 30 0 0 0 140 80 M 40 160 A 50 30 0 1 0 140 160 "
        "M 180 80 A 50 30 30 0 1 280 80 M 180 200 A 50 30 -45 1 1 280 200 "
        "M 100 260 a 10 10 0 0 1 80 0\"/>");
    // The second rectangle gives only rx, so its ry has to follow it. The third gives both, and
    // its corners are elliptical.
    QTest::newRow("each shape") << document(square,
        "<rect STROKE x=\"10\" y=\"10\" width=\"90\" height=\"60\"/>"
        "<rect STROKE x=\"120\" y=\"10\" width=\"90\" height=\"60\" rx=\"15\"/>"
        "<rect STROKE x=\"220\" y=\"10\" width=\"90\" height=\"60\" rx=\"30\" ry=\"10\"/>"
        "<circle STROKE cx=\"60\" cy=\"140\" r=\"45\"/>"
        "<ellipse STROKE cx=\"180\" cy=\"140\" rx=\"60\" ry=\"30\"/>"
        "<line STROKE x1=\"250\" y1=\"100\" x2=\"310\" y2=\"190\"/>"
        "<polyline STROKE points=\"10,210 60,300 110,220 160,300\"/>"
        "<polygon STROKE points=\"190,210 300,230 260,310 200,290\"/>");
    // Mixes nested groups with lists separated by a space and by a comma. The sizes and the
    // rotation are chosen so that a wrong order of multiplication moves the strokes visibly.
    QTest::newRow("nested transforms") << document(square,
        "<g transform=\"translate(160 160)\">"
        "  <g transform=\"rotate(30) scale(1.5 0.8)\">"
        "    <rect STROKE x=\"-60\" y=\"-40\" width=\"120\" height=\"80\"/>"
        "    <g transform=\"skewX(20)\"><circle STROKE cx=\"0\" cy=\"0\" r=\"30\"/></g>"
        "  </g>"
        "  <g transform=\"matrix(0.9 0.2 -0.1 1.1 -120 -140), skewY(-15)\">"
        "    <path STROKE d=\"M 10 10 C 40 0 60 60 90 30\"/>"
        "  </g>"
        "  <polyline STROKE transform=\"rotate(-40 60 60)\" points=\"20,20 100,20 100,100\"/>"
        "</g>");
    // At 96 pixels to the inch, 80mm is about 302.4 pixels, so each viewBox unit is about 3.78
    // pixels wide. The drawing tests the unit and the fitting together.
    QTest::newRow("viewBox in mm") << document("width=\"80mm\" height=\"60mm\" viewBox=\"0 0 80 60\"",
        "<circle STROKE cx=\"40\" cy=\"30\" r=\"20\"/>"
        "<path STROKE d=\"M 5 5 L 75 5 L 40 55 Z\"/>"
        "<rect STROKE x=\"10\" y=\"35\" width=\"20\" height=\"15\" rx=\"3\"/>");
}

// Qt draws the file, we draw our pieces: nearly every point of ours lies on
// Qt's strokes and nearly every pixel of Qt's strokes lies on ours.
void TestSvgPath::againstQtRenderer()
{
    QFETCH(QByteArray, svg);
    svgpath::Image image;
    QVERIFY(svgpath::parse(svg, &image));
    QVERIFY(image.width > 0 && image.height > 0);
    QVERIFY(!image.shapes.empty());
    // Rounded up so that a fractional size keeps its last column and row: 302.4 by 226.8 gives a
    // picture of 303 by 227.
    const QSize size(int(std::ceil(image.width)), int(std::ceil(image.height)));

    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QImage qt = blank(size);
    {
        QPainter painter(&qt);
        // Drawn into the exact size, not the rounded one, because stretching to whole pixels would
        // shift Qt's strokes against ours.
        renderer.render(&painter, QRectF(0, 0, image.width, image.height));
    }

    compareWithPicture(image, qt, QStringLiteral("qt"), 160, 100);
}

void TestSvgPath::sizes_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    const QByteArray shape("<path d=\"M 10 20 L 150 90\"/>");
    QTest::newRow("plain numbers") << QByteArray("width=\"300\" height=\"200\"") << shape << 300.0 << 200.0;
    QTest::newRow("px") << QByteArray("width=\"300px\" height=\"200px\"") << shape << 300.0 << 200.0;
    // Absolute units are turned into pixels at 96 to the inch: 72pt, 6pc, 25.4mm and 2.54cm are
    // all one inch.
    QTest::newRow("in") << QByteArray("width=\"1in\" height=\"2in\"") << shape << 96.0 << 192.0;
    QTest::newRow("pt") << QByteArray("width=\"72pt\" height=\"36pt\"") << shape << 96.0 << 48.0;
    QTest::newRow("pc") << QByteArray("width=\"6pc\" height=\"3pc\"") << shape << 96.0 << 48.0;
    QTest::newRow("mm") << QByteArray("width=\"25.4mm\" height=\"50.8mm\"") << shape << 96.0 << 192.0;
    QTest::newRow("cm") << QByteArray("width=\"2.54cm\" height=\"1.27cm\"") << shape << 96.0 << 48.0;
    QTest::newRow("viewBox alone") << QByteArray("viewBox=\"-5 -5 400 250\"") << shape << 400.0 << 250.0;
    // A percentage has nothing to refer to in a file on its own, so the viewBox supplies the size.
    QTest::newRow("percentages fall back to the viewBox")
        << QByteArray("width=\"100%\" height=\"100%\" viewBox=\"0 0 120 80\"") << shape << 120.0 << 80.0;
    // With neither size nor viewBox, the size reaches from the origin to the far edge of the
    // shapes: 150 and not 140, although the path begins at x = 10.
    QTest::newRow("shapes' bounds") << QByteArray() << shape << 150.0 << 90.0;
    QTest::newRow("transformed shapes' bounds") << QByteArray()
        << QByteArray("<g transform=\"scale(2)\"><path d=\"M 10 20 L 150 90\"/></g>") << 300.0 << 180.0;
    // A size of zero that is written out is not the same as a missing one, so the bounds do not
    // replace it.
    QTest::newRow("zero size is kept") << QByteArray("width=\"0\" height=\"0\"") << shape << 0.0 << 0.0;
}

void TestSvgPath::sizes()
{
    QFETCH(QByteArray, root);
    QFETCH(QByteArray, body);
    QFETCH(double, width);
    QFETCH(double, height);
    svgpath::Image image;
    QVERIFY(svgpath::parse(document(root, body), &image));
    // A small tolerance is needed because the size is stored as float: 25.4mm need not come to
    // exactly 96.
    QVERIFY2(std::fabs(image.width - width) < 1e-3, qPrintable(QString::number(image.width)));
    QVERIFY2(std::fabs(image.height - height) < 1e-3, qPrintable(QString::number(image.height)));
}

void TestSvgPath::viewBoxIsCentredAndFitted()
{
    // A square box in a wide document: scaled by 2 to the height, centred.
    const svgpath::Image image = parsed(document("width=\"400\" height=\"200\" viewBox=\"10 10 100 100\"",
        "<path d=\"M 10 10 L 110 110\"/>"));
    QCOMPARE(image.shapes.size(), size_t(1));
    const std::vector<float> &p = image.shapes[0].paths[0].points;
    // One straight piece is a start and three more points, so eight floats, with the start at 0
    // and 1 and the end at 6 and 7.
    QCOMPARE(p.size(), size_t(8));
    // The scale is the smaller of 400 / 100 and 200 / 100. The drawing is then 200 wide, which
    // leaves 100 on each side, so (10, 10) lands on (100, 0) and (110, 110) on (300, 200).
    QCOMPARE(p[0], 100.0f);
    QCOMPARE(p[1], 0.0f);
    QCOMPARE(p[6], 300.0f);
    QCOMPARE(p[7], 200.0f);
}

// The root fits its viewBox by its preserveAspectRatio as an inner svg does:
// the same drawing as the root's content at the origin.
void TestSvgPath::rootAspectRatio_data()
{
    // With a box of 100 by 100 in 400 by 200, meet scales by 2 and slice by 4, while none
    // stretches by 4 across and 2 down. The alignment then decides where the spare or overhanging
    // part goes.
    QTest::addColumn<QString>("aspect");
    QTest::newRow("absent") << QString();
    QTest::newRow("xMinYMin meet") << QStringLiteral("xMinYMin meet");
    QTest::newRow("xMaxYMax") << QStringLiteral("xMaxYMax");
    QTest::newRow("xMidYMid slice") << QStringLiteral("xMidYMid slice");
    QTest::newRow("xMaxYMin slice") << QStringLiteral("xMaxYMin slice");
    QTest::newRow("none") << QStringLiteral("none");
}

void TestSvgPath::rootAspectRatio()
{
    QFETCH(QString, aspect);
    const QRectF box(5, 10, 100, 100);
    // The root is described as a single viewport at the origin, so that the same calculation as
    // for inner ones gives the expected line.
    const SvgViewports::Case c{"root", QSizeF(400, 200), {SvgViewports::viewport(0, 0, 400, 200, box, aspect)},
        QLineF(10, 20, 90, 100)};
    QByteArray root = "width=\"400\" height=\"200\" viewBox=\"5 10 100 100\"";
    // For the "absent" row the attribute is left out altogether, which tests the default rather
    // than an empty value.
    if (!aspect.isEmpty())
        root += " preserveAspectRatio=\"" + aspect.toLatin1() + "\"";
    const svgpath::Image image = parsed(document(root, "<path d=\"M 10 20 L 90 100\"/>"));
    QCOMPARE(image.width, 400.0f);
    QCOMPARE(image.height, 200.0f);
    QCOMPARE(image.shapes.size(), size_t(1));
    const std::vector<float> &p = image.shapes[0].paths[0].points;
    QCOMPARE(p.size(), size_t(8));
    // For the default, the scale is 2 and the offset across is 100: (10, 20) lands on (100 + 5 *
    // 2, 10 * 2) = (110, 20) and (90, 100) on (270, 180).
    const QLineF expected = SvgViewports::landed(c);
    QVERIFY2(std::fabs(p[0] - expected.x1()) < 1e-3 && std::fabs(p[1] - expected.y1()) < 1e-3
            && std::fabs(p[6] - expected.x2()) < 1e-3 && std::fabs(p[7] - expected.y2()) < 1e-3,
        qPrintable(QStringLiteral("(%1, %2)-(%3, %4), not (%5, %6)-(%7, %8)").arg(p[0]).arg(p[1]).arg(p[6]).arg(p[7])
            .arg(expected.x1()).arg(expected.y1()).arg(expected.x2()).arg(expected.y2())));
}

void TestSvgPath::innerViewports_data()
{
    // A row carries only the position in the list and the tests fetch the case again by it, so
    // cases() has to give the same order on each call.
    QTest::addColumn<int>("index");
    const std::vector<SvgViewports::Case> cases = SvgViewports::cases();
    for (size_t i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << int(i);
}

// The line of each drawing lands where the attributes of its viewports put
// it, as one straight piece with its control points at thirds.
void TestSvgPath::innerViewports()
{
    QFETCH(int, index);
    const SvgViewports::Case c = SvgViewports::cases()[size_t(index)];
    // Empty attributes leave the line without a pen. Only its geometry is compared here, so none
    // is needed.
    const svgpath::Image image = parsed(SvgViewports::markup(c, QByteArray()));
    QCOMPARE(image.width, float(c.root.width()));
    QCOMPARE(image.height, float(c.root.height()));
    QCOMPARE(image.shapes.size(), size_t(1));
    QCOMPARE(image.shapes[0].paths.size(), size_t(1));
    const std::vector<float> &p = image.shapes[0].paths[0].points;
    QCOMPARE(p.size(), size_t(8));
    const QLineF expected = SvgViewports::landed(c);
    // The four points lie at 0, 1/3, 2/3 and the whole of the expected line. Checking all of them
    // shows that the viewports' transforms reached the control points as well as the ends.
    for (int k = 0; k < 4; ++k) {
        const QPointF at = expected.pointAt(k / 3.0);
        QVERIFY2(std::fabs(p[size_t(2 * k)] - at.x()) < 1e-3 && std::fabs(p[size_t(2 * k + 1)] - at.y()) < 1e-3,
            qPrintable(QStringLiteral("point %1 at (%2, %3), not (%4, %5)").arg(k).arg(p[size_t(2 * k)])
                .arg(p[size_t(2 * k + 1)]).arg(at.x()).arg(at.y())));
    }
}

void TestSvgPath::innerViewportsAgainstRsvg_data()
{
    // Both tests take the same rows, so a drawing added to the cases is checked by calculation and
    // by picture.
    innerViewports_data();
}

// The same drawings as librsvg draws them: its strokes and our pieces on
// each other, and the line where the attributes put it.
void TestSvgPath::innerViewportsAgainstRsvg()
{
    QFETCH(int, index);
    // The program is optional on a machine, and without it the row is skipped rather than failed.
    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (rsvg.isEmpty())
        QSKIP("rsvg-convert is not installed");
    const SvgViewports::Case c = SvgViewports::cases()[size_t(index)];
    double scaleX = 1.0, scaleY = 1.0;
    // Called for the two scales only, the landed point is not used. With scales of 4 and 2 the pen
    // becomes 0.25 wide, which is one pixel in one direction and half a pixel in the other.
    SvgViewports::land(c, QPointF(), &scaleX, &scaleY);
    // A pen about a pixel wide after the viewports' scales (rsvg has no
    // strokes that keep their width).
    const QByteArray svg = SvgViewports::markup(c, "fill=\"none\" stroke=\"#000\" stroke-width=\""
            + SvgViewports::number(1.0 / std::max(scaleX, scaleY)) + "\"");
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("drawing.svg"));
    const QString out = dir.filePath(QStringLiteral("drawing.png"));
    {
        // The block closes the file, and so writes it out, before the other process opens it.
        QFile file(in);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(svg);
    }
    QProcess process;
    // The white background matters because the picture is judged by how dark it is, and an
    // unpainted pixel should count as paper.
    process.start(rsvg, {QStringLiteral("-b"), QStringLiteral("white"), QStringLiteral("-o"), out, in});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QImage theirs(out);
    QVERIFY(!theirs.isNull());
    // Brought to the format of our own pictures, so that both are read in the same way.
    theirs = theirs.convertToFormat(QImage::Format_RGB32);
    svgpath::Image image;
    QVERIFY(svgpath::parse(svg, &image));
    // The comparison is pixel by pixel, so a different size would make it meaningless.
    QCOMPARE(theirs.size(), QSize(int(image.width), int(image.height)));
    // The pen may be thinner than a pixel in one direction and then leaves only pale ink, so
    // anything darker than 240 counts. The least number of pixels is lower too, as each drawing is
    // a single line.
    compareWithPicture(image, theirs, QStringLiteral("rsvg"), 240, 30);
    // Both ends of the line are inked where the attributes put them.
    const QLineF expected = SvgViewports::landed(c);
    // Tested two percent inside each end, because the outermost pixel may be covered too little to
    // show.
    QVERIFY(nearDarkPixel(theirs, expected.pointAt(0.02).x(), expected.pointAt(0.02).y(), 240));
    QVERIFY(nearDarkPixel(theirs, expected.pointAt(0.98).x(), expected.pointAt(0.98).y(), 240));
}

void TestSvgPath::innerViewportsOfNoAreaShowNothing_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::newRow("width 0") << QByteArray("x=\"10\" y=\"10\" width=\"0\" height=\"50\" viewBox=\"0 0 10 10\"");
    QTest::newRow("height 0") << QByteArray("width=\"50\" height=\"0\"");
    QTest::newRow("negative width") << QByteArray("width=\"-5\" height=\"50\" viewBox=\"0 0 10 10\"");
    // A percentage of zero has no area either, whatever it refers to. This row gives no height at
    // all.
    QTest::newRow("0%") << QByteArray("width=\"0%\" viewBox=\"0 0 10 10\"");
}

// An inner svg of no area shows none of its content, even nested deeper;
// what follows it is read on.
void TestSvgPath::innerViewportsOfNoAreaShowNothing()
{
    QFETCH(QByteArray, attributes);
    // The skipped svg holds another svg, so the reader has to find the matching end tag and not
    // the first one. Stopping too early would let content through, too late would lose the path at
    // 20.
    const svgpath::Image image = parsed(document("width=\"200\" height=\"200\"",
        "<svg " + attributes + "><path d=\"M 1 1 L 5 5\"/><svg><path d=\"M 2 2 L 3 3\"/></svg></svg>"
        "<path d=\"M 20 20 L 30 30\"/>"));
    QCOMPARE(image.shapes.size(), size_t(1));
    QCOMPARE(image.shapes[0].paths[0].points.front(), 20.0f);
}

void TestSvgPath::straightPiecesHaveControlPointsAtThirds()
{
    const std::vector<float> p = onlyPath("<path d=\"M 0 0 L 30 60\"/>");
    // A third of the way along is (10, 20) and two thirds is (20, 40), so a straight line fits the
    // same eight floats as a curve.
    const std::vector<float> expected{0, 0, 10, 20, 20, 40, 30, 60};
    QCOMPARE(p, expected);
}

void TestSvgPath::pathData_data()
{
    // The points are written out in the reader's own layout: the start, then two control points
    // and an end for each piece.
    QTest::addColumn<QByteArray>("d");
    QTest::addColumn<std::vector<float>>("points");
    QTest::addColumn<bool>("closed");

    using V = std::vector<float>;
    // A pair of numbers left over after a move is a line, relative or absolute like the move
    // itself.
    QTest::newRow("implicit line after move") << QByteArray("M 0 0 30 0") << V{0, 0, 10, 0, 20, 0, 30, 0} << false;
    QTest::newRow("implicit relative line after m") << QByteArray("m 10 10 30 0")
        << V{10, 10, 20, 10, 30, 10, 40, 10} << false;
    QTest::newRow("horizontal and vertical") << QByteArray("M 0 0 H 30 v 30")
        << V{0, 0, 10, 0, 20, 0, 30, 0, 30, 10, 30, 20, 30, 30} << false;
    QTest::newRow("cubic as is") << QByteArray("M 1 2 C 3 4 5 6 7 8") << V{1, 2, 3, 4, 5, 6, 7, 8} << false;
    // The last control point (20, 10) is mirrored at the current point (20, 0), which gives (20,
    // -10).
    QTest::newRow("smooth cubic reflects") << QByteArray("M 0 0 C 0 10 20 10 20 0 S 40 -10 40 0")
        << V{0, 0, 0, 10, 20, 10, 20, 0, 20, -10, 40, -10, 40, 0} << false;
    // After a line there is no control point to mirror, so the current point (30, 0) serves as the
    // first one.
    QTest::newRow("smooth cubic after a line") << QByteArray("M 0 0 L 30 0 S 60 30 60 0")
        << V{0, 0, 10, 0, 20, 0, 30, 0, 30, 0, 60, 30, 60, 0} << false;
    // The control points lie two thirds of the way from each end to the quadratic one: from (0, 0)
    // and (60, 0) towards (30, 30) that is (20, 20) and (40, 20).
    QTest::newRow("quadratic raised") << QByteArray("M 0 0 Q 30 30 60 0")
        << V{0, 0, 20, 20, 40, 20, 60, 0} << false;
    // The mirrored point is that of the quadratic, (90, -30), not of the cubic made from it.
    // Raised in the same way it gives (80, -20) and (100, -20).
    QTest::newRow("smooth quadratic reflects") << QByteArray("M 0 0 Q 30 30 60 0 T 120 0")
        << V{0, 0, 20, 20, 40, 20, 60, 0, 80, -20, 100, -20, 120, 0} << false;
    // The line back to the start is a piece of its own. In the next row the path has already
    // returned there, so only the closed mark is set.
    QTest::newRow("close adds the way back") << QByteArray("M 0 0 L 30 0 L 30 30 Z")
        << V{0, 0, 10, 0, 20, 0, 30, 0, 30, 10, 30, 20, 30, 30, 20, 20, 10, 10, 0, 0} << true;
    QTest::newRow("close at the start adds nothing") << QByteArray("M 0 0 L 30 0 L 0 0 z")
        << V{0, 0, 10, 0, 20, 0, 30, 0, 20, 0, 10, 0, 0, 0} << true;
    // The faulty command is dropped whole, including its good first number, and what came before
    // it is kept.
    QTest::newRow("error ends the path") << QByteArray("M 0 0 L 30 0 L 60 x 90 0")
        << V{0, 0, 10, 0, 20, 0, 30, 0} << false;
    QTest::newRow("arc of zero radius is a line") << QByteArray("M 0 0 A 0 10 0 0 1 30 0")
        << V{0, 0, 10, 0, 20, 0, 30, 0} << false;
}

void TestSvgPath::pathData()
{
    QFETCH(QByteArray, d);
    QFETCH(std::vector<float>, points);
    QFETCH(bool, closed);
    bool isClosed = false;
    const std::vector<float> p = onlyPath("<path d=\"" + d + "\"/>", &isClosed);
    // The sizes are compared first, and a difference ends the test, so the loop cannot read past
    // the expected points.
    QCOMPARE(p.size(), points.size());
    for (size_t i = 0; i < p.size(); ++i)
        QVERIFY2(std::fabs(p[i] - points[i]) < 1e-4, qPrintable(QStringLiteral("float %1: %2").arg(i).arg(p[i])));
    QCOMPARE(isClosed, closed);
}

void TestSvgPath::compactNumbersReadAsSpaced_data()
{
    QTest::addColumn<QByteArray>("compact");
    QTest::addColumn<QByteArray>("spaced");

    QTest::newRow("signs as separators") << QByteArray("M10-20L-30-40l5-5") << QByteArray("M 10 -20 L -30 -40 l 5 -5");
    // A second dot begins a new number, so ".5.5" is two of them. The last pair has no letter and
    // repeats the line command.
    QTest::newRow("dots as separators") << QByteArray("M.5.5L1.5.25.75.125")
                                        << QByteArray("M 0.5 0.5 L 1.5 0.25 L 0.75 0.125");
    // The e belongs to the number, as does a sign straight after it, while the minus before 4
    // begins the next number.
    QTest::newRow("exponents") << QByteArray("M1e1,2E+1L3.5e-1-4e0") << QByteArray("M 10 20 L 0.35 -4");
    QTest::newRow("commas and no spaces") << QByteArray("M10,20C30,40,50,60,70,80")
                                          << QByteArray("M 10 20 C 30 40 50 60 70 80");
    // A flag is a single digit, so "0130" reads as 0, 1 and 30, and "1010-10" as 1, 0, 10 and -10.
    // Reading flags as ordinary numbers would swallow the coordinates.
    QTest::newRow("arc flags without separators") << QByteArray("M10 10a20 20 0 0130 30a5 5 0 1010-10")
                                                  << QByteArray("M 10 10 a 20 20 0 0 1 30 30 a 5 5 0 1 0 10 -10");
}

void TestSvgPath::compactNumbersReadAsSpaced()
{
    QFETCH(QByteArray, compact);
    QFETCH(QByteArray, spaced);
    const std::vector<float> a = onlyPath("<path d=\"" + compact + "\"/>");
    const std::vector<float> b = onlyPath("<path d=\"" + spaced + "\"/>");
    // Two refused paths would both give an empty list and compare as equal, so one side must be
    // shown to hold points.
    QVERIFY(!b.empty());
    QCOMPARE(a, b);
}

void TestSvgPath::transforms_data()
{
    QTest::addColumn<QByteArray>("transform");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    // Where the point (10, 0) lands.
    QTest::newRow("translate") << QByteArray("translate(5 7)") << 15.0 << 7.0;
    QTest::newRow("translate x only") << QByteArray("translate(5)") << 15.0 << 0.0;
    QTest::newRow("scale") << QByteArray("scale(2 3)") << 20.0 << 0.0;
    QTest::newRow("rotate") << QByteArray("rotate(90)") << 0.0 << 10.0;
    // Half a turn about (20, 0) carries x = 10 to the other side, to 30.
    QTest::newRow("rotate about a point") << QByteArray("rotate(180 20 0)") << 30.0 << 0.0;
    QTest::newRow("skewY") << QByteArray("skewY(45)") << 10.0 << 10.0;
    // x is 1 * 10 + 3 * 0 + 5 = 15 and y is 2 * 10 + 4 * 0 + 6 = 26. The six different numbers
    // show up a swapped row or column.
    QTest::newRow("matrix") << QByteArray("matrix(1 2 3 4 5 6)") << 15.0 << 26.0;
    // The scale acts first, 10 * 2 + 100 = 120. The row below has the opposite order, (10 + 100) *
    // 2 = 220.
    QTest::newRow("list applies right to left") << QByteArray("translate(100,0) scale(2)") << 120.0 << 0.0;
    QTest::newRow("list with commas") << QByteArray("scale(2),translate(100)") << 220.0 << 0.0;
    // Not even the valid scale in front of the error is applied, as the point would then land on
    // 20.
    QTest::newRow("an error voids the attribute") << QByteArray("scale(2) bogus(1)") << 10.0 << 0.0;
}

void TestSvgPath::transforms()
{
    QFETCH(QByteArray, transform);
    QFETCH(double, x);
    QFETCH(double, y);
    // The transform sits on a group around the path, so it also has to be handed down. Only the
    // path's first point is compared.
    const std::vector<float> p = onlyPath("<g transform=\"" + transform + "\"><path d=\"M 10 0 L 10 5\"/></g>");
    QVERIFY(!p.empty());
    QVERIFY2(std::fabs(p[0] - x) < 1e-4 && std::fabs(p[1] - y) < 1e-4,
        qPrintable(QStringLiteral("(%1, %2)").arg(p[0]).arg(p[1])));

    // A skewX moves points by their height: (0, 10) goes to (10, 10) at 45°.
    const std::vector<float> s = onlyPath("<path transform=\"skewX(45)\" d=\"M 0 10 L 5 10\"/>");
    QVERIFY(std::fabs(s[0] - 10.0f) < 1e-4 && std::fabs(s[1] - 10.0f) < 1e-4);
}

void TestSvgPath::shapesInOrderWithTheirSubpaths()
{
    const svgpath::Image image = parsed(document("width=\"100\" height=\"100\"",
        "<line x1=\"1\" y1=\"1\" x2=\"2\" y2=\"2\"/>"
        "<g><path d=\"M 3 3 L 4 4 M 5 5 L 6 6 Z L 7 7\"/></g>"
        "<circle cx=\"50\" cy=\"50\" r=\"10\"/>"
        "<rect x=\"0\" y=\"0\" width=\"0\" height=\"10\"/>"
        "<path d=\"M 9 9\"/>"
        "<polygon points=\"8 8 9 8 9 9 7\"/>"));
    // Six elements give four shapes: the rectangle without width and the path with only a move
    // draw nothing. A path of n pieces has 1 + 3n points, so the 13 and 10 below stand for four
    // and three pieces.
    QCOMPARE(image.shapes.size(), size_t(4));
    QCOMPARE(image.shapes[0].paths.size(), size_t(1));
    QCOMPARE(image.shapes[0].paths[0].points.front(), 1.0f);
    // Three subpaths: the one after Z starts again at the closed path's start.
    QCOMPARE(image.shapes[1].paths.size(), size_t(3));
    // The move starts a second subpath in the same shape, and only that one is closed by the Z.
    QCOMPARE(image.shapes[1].paths[0].points.front(), 3.0f);
    QCOMPARE(image.shapes[1].paths[1].closed, true);
    QCOMPARE(image.shapes[1].paths[2].points[0], 5.0f);
    QCOMPARE(image.shapes[1].paths[2].points.back(), 7.0f);
    // The circle: four quarter pieces, closed.
    QCOMPARE(image.shapes[2].paths[0].pointCount(), 13);
    QVERIFY(image.shapes[2].paths[0].closed);
    // The polygon's odd last number is left out: a closed triangle.
    QCOMPARE(image.shapes[3].paths[0].pointCount(), 10);
    QVERIFY(image.shapes[3].paths[0].closed);
}

void TestSvgPath::undrawnElementsAreSkipped()
{
    // One path only is to be drawn. The one in defs stays hidden although use points to it, and
    // x:path has the right name in the wrong namespace. The last path has a child element, which
    // must not stop it from being read.
    const svgpath::Image image = parsed(document("width=\"100\" height=\"100\" xmlns:x=\"urn:other\"",
        "<defs><path id=\"p\" d=\"M 0 0 L 50 50\"/></defs>"
        "<use href=\"#p\"/>"
        "<text x=\"10\" y=\"10\">hello</text>"
        "<image href=\"file:///etc/passwd\" width=\"10\" height=\"10\"/>"
        "<x:path d=\"M 0 0 L 1 1\"/>"
        "<path d=\"M 20 20 L 30 30\"><title>kept</title></path>"));
    QCOMPARE(image.shapes.size(), size_t(1));
    QCOMPARE(image.shapes[0].paths[0].points.front(), 20.0f);
}

void TestSvgPath::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("error");

    // Errors travel through the table as int, so the enum needs no registration as a column type.
    const int malformed = int(svgpath::Error::Malformed);
    const int entities = int(svgpath::Error::Entities);
    QTest::newRow("empty") << QByteArray() << malformed;
    QTest::newRow("not XML") << QByteArray("M 0 0 L 10 10") << malformed;
    QTest::newRow("not an svg root") << QByteArray("<html><path d=\"M 0 0 L 1 1\"/></html>") << malformed;
    QTest::newRow("svg of another namespace")
        << QByteArray("<svg xmlns=\"urn:x\"><path d=\"M 0 0 L 1 1\"/></svg>") << malformed;
    QTest::newRow("truncated") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M 0 0 L 1 1\"/>")
                               << malformed;
    const QByteArray root("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">");
    // Nothing refers to the entity in this row. The declaration alone is reason to refuse.
    QTest::newRow("external entity")
        << "<!DOCTYPE svg [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>" + root + "<path d=\"M 0 0 L 1 1\"/></svg>"
        << entities;
    QTest::newRow("public external entity")
        << "<!DOCTYPE svg [<!ENTITY e PUBLIC \"-//x//y\" \"http://example.com/e\">]>" + root
            + "<path d=\"M 0 0 L 1 1\"/></svg>"
        << entities;
    QTest::newRow("unparsed entity")
        << "<!DOCTYPE svg [<!NOTATION n SYSTEM \"n\"><!ENTITY e SYSTEM \"x.png\" NDATA n>]>" + root
            + "<path d=\"M 0 0 L 1 1\"/></svg>"
        << entities;
    // The ordinary entity beside it would be accepted by itself, so it is the parameter entity
    // that causes the refusal.
    QTest::newRow("parameter entity")
        << "<!DOCTYPE svg [<!ENTITY % p \"x\"><!ENTITY a \"M 0 0 L 1 1\">]>" + root + "<path d=\"&a;\"/></svg>"
        << entities;
    QByteArray laughs("<!DOCTYPE svg [<!ENTITY l0 \"lol\">");
    // Each level refers ten times to the one below, so &l9; would grow from a few hundred bytes to
    // three characters times 10 to the power of 9.
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10)
            + "\">";
    QTest::newRow("expansion past the bound") << laughs + "]>" + root + "<title>&l9;</title></svg>" << entities;
    // &#38; is an ampersand written as a character reference. Once it is resolved, the text of b
    // holds 600 references to a, or 1.2 million characters, which a count of plain ampersands in
    // the declaration would miss.
    QTest::newRow("character references building references")
        << "<!DOCTYPE svg [<!ENTITY a \"" + QByteArray("x").repeated(2000) + "\"><!ENTITY b \""
            + QByteArray("&#38;a;").repeated(600) + "\">]>" + root + "<title>&b;</title></svg>"
        << entities;
    QByteArray deep("<!DOCTYPE svg [<!ENTITY d0 \"M 0 0 L 1 1\">");
    // Each link holds a single reference, so the expanded text stays tiny and only the limit on
    // depth can refuse it. The chain is one link longer than allowed.
    for (int i = 1; i <= svgpath::MaxEntityDepth + 1; ++i)
        deep += "<!ENTITY d" + QByteArray::number(i) + " \"&d" + QByteArray::number(i - 1) + ";\">";
    QTest::newRow("nesting past the depth")
        << deep + "]>" + root + "<path d=\"&d" + QByteArray::number(svgpath::MaxEntityDepth + 1) + ";\"/></svg>"
        << entities;
    // Neither entity names itself directly: a leads to b and b back to a.
    QTest::newRow("a reference to itself")
        << "<!DOCTYPE svg [<!ENTITY a \"M 0 0 &b;\"><!ENTITY b \"&a;\">]>" + root + "<path d=\"&a;\"/></svg>"
        << entities;
    // One use of p is 6 * 500 = 3000 characters. Dividing the bound by 3000 and adding one gives
    // the smallest number of uses that passes it.
    QTest::newRow("references past the bound")
        << "<!DOCTYPE svg [<!ENTITY p \"" + QByteArray("L 1 1 ").repeated(500) + "\">]>" + root + "<path d=\"M 0 0 "
            + QByteArray("&p;").repeated(int(svgpath::MaxEntityExpansion / 3000) + 1) + "\"/></svg>"
        << entities;
}

void TestSvgPath::refusedFiles()
{
    QFETCH(QByteArray, data);
    QFETCH(int, error);
    svgpath::Image image;
    // Set beforehand to show that a refusal clears the image and does not leave old values for the
    // caller to draw.
    image.width = 5;
    svgpath::Error why = svgpath::Error::None;
    QVERIFY(!svgpath::parse(data, &image, &why));
    QCOMPARE(int(why), error);
    QCOMPARE(image.shapes.size(), size_t(0));
    QCOMPARE(image.width, 0.0f);
}

// Internal entities within their bounds are expanded where they are used,
// as the usual exports of drawing programs need for their namespace names.
void TestSvgPath::internalEntitiesExpand()
{
    const QByteArray plain = document("width=\"100\" height=\"100\"",
        "<path d=\"M 0 0 L 50 50 L 100 0\"/><rect x=\"10\" y=\"10\" width=\"20\" height=\"30\"/>");
    // The entity path uses end before it is declared, and through a character reference, so names
    // must be looked up at the time of use. The DOCTYPE also names an external document type,
    // which by itself is no reason to refuse. The text in x:data is expanded but draws nothing.
    QByteArray declared("<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
                        "<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n<!ENTITY ns_x \"urn:example:x\">\n"
                        "<!ENTITY start \"M 0 0\">\n<!ENTITY path \"&start; L 50 50 &#38;end;\">\n"
                        "<!ENTITY end \"L 100 0\">\n<!ENTITY side \"20\">\n]>\n"
                        "<svg xmlns=\"&ns_svg;\" xmlns:x=\"&ns_x;\" width=\"100\" height=\"100\">\n"
                        "<path d=\"&path;\"/><rect x=\"10\" y=\"10\" width=\"&side;\" height=\"30\"/>"
                        "<x:data>&path;</x:data>\n</svg>\n");
    // Starts as an error, so that success is seen to set it to None.
    svgpath::Error why = svgpath::Error::Malformed;
    svgpath::Image image;
    QVERIFY(svgpath::parse(declared, &image, &why));
    QCOMPARE(int(why), int(svgpath::Error::None));
    const svgpath::Image expected = parsed(plain);
    QCOMPARE(image.shapes.size(), size_t(2));
    // Equal in every float to the same drawing written without entities.
    QCOMPARE(allPoints(image), allPoints(expected));
    QCOMPARE(image.width, 100.0f);
}

// Only regular files of a bounded size are read: anything else is refused
// before a byte of it is read.
void TestSvgPath::refusedPaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size"); // of a sparse file; -1: a folder
    QTest::addColumn<int>("error");

    QTest::newRow("over the limit by one byte") << "big.svg" << qint64(svgpath::MaxFileBytes + 1)
                                                << int(svgpath::Error::TooLarge);
    // The cast comes before the shift, so the size is calculated in 64 bits.
    QTest::newRow("a gigabyte") << "huge.svg" << (qint64(1) << 30) << int(svgpath::Error::TooLarge);
    QTest::newRow("a folder") << "folder.svg" << qint64(-1) << int(svgpath::Error::Unreadable);
    // The size -2 makes refusedPaths() create nothing at this path.
    QTest::newRow("missing") << "missing.svg" << qint64(-2) << int(svgpath::Error::Unreadable);
    // A file of exactly the limit is still read: it fails as bad XML and not as too large, which
    // fixes the bound as inclusive.
    QTest::newRow("at the limit, not XML") << "zeros.svg" << qint64(svgpath::MaxFileBytes)
                                           << int(svgpath::Error::Malformed);
}

void TestSvgPath::refusedPaths()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (size == -1) {
        QVERIFY(QDir().mkpath(path));
    } else if (size >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing an empty file by resize gives it the size without writing its content, so even
        // the row of a gigabyte stays quick where the file system keeps such files sparse.
        QVERIFY(file.resize(size));
    }
    svgpath::Image image;
    image.width = 5;
    svgpath::Error why = svgpath::Error::None;
    QVERIFY(!svgpath::parseFile(path, &image, &why));
    QCOMPARE(int(why), error);
    QCOMPARE(image.width, 0.0f);
}

void TestSvgPath::numbersPastFloatRangeAreInfinite()
{
    // 1e39 fits a double but is above the largest float of about 3.4e38, and 1e-60 is below the
    // smallest. Converting them gives infinity and zero.
    const std::vector<float> p = onlyPath("<path d=\"M 1e39 0 L 0 -1e39 L 1e-60 5\"/>");
    // A start and two lines: 2 + 6 + 6 floats. The ends are at 0, 6 and 12, and the control points
    // beside an infinite end are not checked.
    QCOMPARE(p.size(), size_t(14));
    QVERIFY(std::isinf(p[0]) && p[0] > 0);
    QVERIFY(std::isinf(p[7]) && p[7] < 0);
    QCOMPARE(p[12], 0.0f);
    QCOMPARE(p[13], 5.0f);
}

void TestSvgPath::germanLocaleReadsTheSamePoints()
{
    // Each kind of number has a fraction somewhere: sizes, path data, transforms and attributes.
    // German writes the fraction with a comma, so a reader that follows the locale would stop at
    // the dot.
    const QByteArray svg = document("width=\"12.5mm\" height=\"100.25\"",
        "<path d=\"M 1.5 2.25 C 3.125,4.5 6.75e1 8.5 10.5 .25 A 20.5 10.5 12.5 0 1 40.75 30.5\"/>"
        "<g transform=\"rotate(12.5 3.5 4.5) scale(1.5)\"><circle cx=\"20.5\" cy=\"30.25\" r=\"5.5\"/></g>");
    const svgpath::Image before = parsed(svg);
    const QLocale previous;
    // Qt and the C library each keep a locale of their own, so both are switched.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Gives null where the locale is not installed, and then changes nothing.
    const char *set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    const svgpath::Image during = parsed(svg);
    // Put back before the first check or skip below, since either one leaves the function and
    // would hand the German locale on to later tests.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(previous);
    if (!set)
        QSKIP("the German locale is not installed");
    QVERIFY(!before.shapes.empty());
    QCOMPARE(during.width, before.width);
    QCOMPARE(during.height, before.height);
    QCOMPARE(allPoints(during), allPoints(before));
    // Guards against both readings being wrong in the same way, as equality alone would not show
    // that the fraction was read.
    QVERIFY(std::fabs(before.shapes[0].paths[0].points[0] - 1.5f) < 1e-6);
}

void TestSvgPath::fileReading()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drawing.svg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(document("width=\"50\" height=\"40\"", "<line x1=\"0\" y1=\"0\" x2=\"50\" y2=\"40\"/>"));
    // Closed before parseFile() opens the path, so that the buffered text has reached the file.
    file.close();
    svgpath::Image image;
    QVERIFY(svgpath::parseFile(path, &image));
    QCOMPARE(image.width, 50.0f);
    QCOMPARE(image.shapes.size(), size_t(1));
    // The image still holds the shape from the successful read, so this also shows that a missing
    // file clears it.
    QVERIFY(!svgpath::parseFile(dir.filePath(QStringLiteral("missing.svg")), &image));
    QCOMPARE(image.shapes.size(), size_t(0));
}

KORVALITE_TEST_MAIN(TestSvgPath)
#include "tst_svgpath.moc"
