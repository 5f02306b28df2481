/*
 * Drives the geometry edits of a Document on quads, polygons, line containers and groups, and
 * checks the values, undo steps and signals they produce. Two layers are exercised: setters such
 * as setRotation() push an undo step, while those with a leading underscore apply a value directly
 * and push none. Raising the undo bypass makes the plain polygon setters apply directly as well.
 * Surfaces are prepared before the spies are created, so the counts start with the call under
 * test. In the bezier mesh tests point (x, y) starts at position (x, y), which makes any shift
 * easy to read.
 */
#include "core/log.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QTransform>
#include <QtGui/QVector2D>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <functional>

namespace {

// A name without a comma can pass through macros such as QFETCH, which would split the written-out
// type into two arguments.
typedef QList<QPair<int, int>> PointList;

int insert(Document &document, Surface *surface, const QString &name)
{
    return insertSurface(document, surface, name);
}

// Corners run from (x, y) along the width, then the height, and the first is not repeated at the
// end. Tests rely on this order when they pull a single corner by its number.
QPolygonF rectangle(double x, double y, double w, double h)
{
    return QPolygonF({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)});
}

// The corners are set on the quad itself before any document knows it, so this makes neither an
// undo step nor a document signal.
Quad *quadWith(const QPolygonF &corners)
{
    auto *quad = new Quad;
    quad->setPositions(corners);
    return quad;
}

// The tolerance is absolute, applies to x and y separately and includes the limit itself. A
// coordinate that is not a number is never near, because the comparison is then false.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// Points are compared pairwise in order, so the same outline starting at another corner does not
// match.
bool nearPolygon(const QPolygonF &a, const QPolygonF &b, double tolerance = 1e-6)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!near(a.at(i), b.at(i), tolerance))
            return false;
    }
    return true;
}

// The grid points a mesh spy saw, in emission order.
PointList meshPoints(const QSignalSpy &spy)
{
    PointList points;
    // Argument 0 of the signal is the surface row, arguments 1 and 2 are the column and row in the
    // grid.
    for (const QList<QVariant> &call : spy)
        points.append(qMakePair(call.at(1).toInt(), call.at(2).toInt()));
    return points;
}

QStringList logLines(const LogCapture &log, int type)
{
    QStringList lines;
    for (const LogCapture::Line &line : log.lines()) {
        if (line.type == type)
            lines.append(line.text);
    }
    return lines;
}

// Whether the four points form a rectangle with sides along the axes.
bool isUprightRectangle(const QPolygonF &p, double tolerance = 1e-9)
{
    // Sides 0-1 and 2-3 must be level and sides 3-0 and 1-2 upright. This holds for any start
    // corner in rectangle() order, but also for a rectangle of no width or height, so callers
    // compare sizes separately where they matter.
    return p.size() == 4 && std::abs(p[0].y() - p[1].y()) <= tolerance && std::abs(p[2].y() - p[3].y()) <= tolerance
        && std::abs(p[0].x() - p[3].x()) <= tolerance && std::abs(p[1].x() - p[2].x()) <= tolerance;
}

} // namespace

class TestGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transformSlotsCompare_data();
    void transformSlotsCompare();
    void transformSlotsLog();
    void transformMerge_data();
    void transformMerge();
    void transformCommandsRaiseBypass();
    void controllerSettersAnnounceBypassed();

    void uvsCompare_data();
    void uvsCompare();
    void polygonSlotsBypass_data();
    void polygonSlotsBypass();
    void quadCorners();
    void polygonPointCount_data();
    void polygonPointCount();
    void otherKinds();
    void maskPolygonsCompare();

    void leavingPerspective();
    void perspectiveUndo();
    void resetQuadFitsMedia();

    void meshVertexCarriesBlock_data();
    void meshVertexCarriesBlock();
    void meshTangent_data();
    void meshTangent();
    void meshPlainGrid();
    void meshOutsideGridIgnored_data();
    void meshOutsideGridIgnored();
    void linkAlignsTangents();
    void linkAtBorderVertex();
    void linkOnPlainGridMovesNothing();
    void meshUvCompare();
    void unchangedMeshPositionStillPushes();
};

// --- Transform handles -----------------------------------------------------------------

void TestGeometry::transformSlotsCompare_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("text");
    // The two offsets lie on either side of the tolerance of 1e-12 that positions are compared
    // with.
    QTest::newRow("position 1e-13 off: nothing") << "position" << 1e-13 << 0 << "";
    QTest::newRow("position 1e-11 off: one step") << "position" << 1e-11 << 1 << "Move Surface";
    QTest::newRow("position uv 1e-13 off: nothing") << "positionUv" << 1e-13 << 0 << "";
    QTest::newRow("position uv 1e-11 off: one step") << "positionUv" << 1e-11 << 1 << "Move Surface UV";
    QTest::newRow("same rotation: nothing") << "rotation" << 0.0 << 0 << "";
    // Rotation and scale are compared exactly, without the tolerance of the points. Near 10 a
    // double still resolves 1e-13, so 10 + 1e-13 is a different value and makes a step.
    QTest::newRow("rotation 1e-13 off: one step") << "rotation" << 1e-13 << 1 << "Rotate Surface";
    QTest::newRow("same uv rotation: nothing") << "rotationUv" << 0.0 << 0 << "";
    QTest::newRow("uv rotation changed") << "rotationUv" << 1e-13 << 1 << "Rotate Surface UV";
    QTest::newRow("same scale: nothing") << "scale" << 0.0 << 0 << "";
    QTest::newRow("scale changed") << "scale" << 0.5 << 1 << "Scale Surface";
    QTest::newRow("same uv scale: nothing") << "scaleUv" << 0.0 << 0 << "";
    QTest::newRow("uv scale changed") << "scaleUv" << 0.5 << 1 << "Scale Surface UV";
    // Not-a-number is unequal to everything, itself included, so an exact comparison sees a
    // change.
    QTest::newRow("rotation not a number: one step") << "rotationNaN" << 0.0 << 1 << "Rotate Surface";
}

void TestGeometry::transformSlotsCompare()
{
    QFETCH(QString, slot);
    QFETCH(double, offset);
    QFETCH(int, steps);
    QFETCH(QString, text);
    Document document;
    Quad *quad = new Quad;
    const int row = insert(document, quad, QStringLiteral("q"));
    // Set on the quad and not through the document, so the undo stack is still empty when the slot
    // under test is called. The six values differ from a new quad's usual zeros and ones, which
    // makes a wrong undo visible.
    quad->setPosition(QPointF(0.25, 0.5));
    quad->setPositionUv(QPointF(0.5, 0.5));
    quad->setRotation(10.0);
    quad->setRotationUv(20.0);
    quad->setScale(2.0);
    quad->setScaleUv(3.0);

    // Only one coordinate of a point moves, so that one over the tolerance
    // is enough.
    if (slot == QLatin1String("position"))
        document.setPosition(row, QPointF(0.25 + offset, 0.5 + (offset < 1e-12 ? offset : 0.0)));
    else if (slot == QLatin1String("positionUv"))
        document.setPositionUv(row, QPointF(0.5, 0.5 + offset));
    else if (slot == QLatin1String("rotation"))
        document.setRotation(row, 10.0 + offset);
    else if (slot == QLatin1String("rotationNaN"))
        document.setRotation(row, std::nan(""));
    else if (slot == QLatin1String("rotationUv"))
        document.setRotationUv(row, 20.0 + offset);
    else if (slot == QLatin1String("scale"))
        document.setScale(row, 2.0 + offset);
    else if (slot == QLatin1String("scaleUv"))
        document.setScaleUv(row, 3.0 + offset);

    QCOMPARE(document.undoStack()->count(), steps);
    // Without a step there is nothing to undo.
    if (steps == 0)
        return;
    QCOMPARE(document.undoStack()->text(0), text);
    // Undo brings the value back exactly.
    document.undo();
    // The whole set is compared, not just the edited value, so an undo that also touched a
    // neighbouring property would fail here.
    QCOMPARE(quad->position(), QPointF(0.25, 0.5));
    QCOMPARE(quad->positionUv(), QPointF(0.5, 0.5));
    QCOMPARE(quad->rotation(), 10.0);
    QCOMPARE(quad->rotationUv(), 20.0);
    QCOMPARE(quad->scale(), 2.0);
    QCOMPARE(quad->scaleUv(), 3.0);
}

void TestGeometry::transformSlotsLog()
{
    Document document;
    const int row = insert(document, new Quad, QStringLiteral("q"));
    LogCapture log;
    document.setPosition(row, QPointF(0.5, 0.25));
    document.setPositionUv(row, QPointF(0.75, 0.125));
    document.setRotation(row, 30.0);
    document.setRotationUv(row, 45.5);
    document.setScale(row, 2.0);
    document.setScaleUv(row, 0.5);
    // An unchanged value pushes nothing but is logged all the same.
    document.setScale(row, 2.0);

    // The text holds the full signature of the slot, then the row and the value, with a point
    // written as two numbers. A changed parameter type therefore changes the expected lines.
    QCOMPARE(logLines(log, QLog::LogMsg),
        (QStringList{QStringLiteral("LOG: void Document::setPosition(int, const QPointF &) 0 0.5 0.25"),
            QStringLiteral("LOG: void Document::setPositionUv(int, const QPointF &) 0 0.75 0.125"),
            QStringLiteral("LOG: void Document::setRotation(int, double) 0 30"),
            QStringLiteral("LOG: void Document::setRotationUv(int, double) 0 45.5"),
            QStringLiteral("LOG: void Document::setScale(int, double) 0 2"),
            QStringLiteral("LOG: void Document::setScaleUv(int, double) 0 0.5"),
            QStringLiteral("LOG: void Document::setScale(int, double) 0 2")}));
    // Seven calls, six steps: the repeated scale adds none. It also shows that edits of different
    // kinds stay separate steps, even when they follow one another directly.
    QCOMPARE(document.undoStack()->count(), 6);
}

void TestGeometry::transformMerge_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("secondRow");
    QTest::addColumn<int>("steps");
    // The limit is inclusive: 200 ms still joins the former step and 201 ms starts a new one.
    QTest::newRow("same row 200 ms apart: one step") << 200 << 0 << 1;
    QTest::newRow("same row 201 ms apart: two steps") << 201 << 0 << 2;
    // A different row does not prevent joining. The joined step then covers both surfaces, and
    // undoing it must restore both.
    QTest::newRow("another row 100 ms apart: one step over both") << 100 << 1 << 1;
}

void TestGeometry::transformMerge()
{
    QFETCH(int, gapMs);
    QFETCH(int, secondRow);
    QFETCH(int, steps);
    // Time advances by advanceMs(), so the test can hit the limit to the millisecond without
    // waiting.
    ManualClock clock;
    Document document;
    Quad *first = new Quad;
    Quad *second = new Quad;
    insert(document, first, QStringLiteral("a"));
    insert(document, second, QStringLiteral("b"));

    document.setRotation(0, 10.0);
    clock.advanceMs(gapMs);
    document.setRotation(secondRow, 20.0);
    QCOMPARE(document.undoStack()->count(), steps);

    // Undoing and redoing to the end makes the checks below the same for one step and for two.
    while (document.undoStack()->canUndo())
        document.undo();
    QCOMPARE(first->rotation(), 0.0);
    QCOMPARE(second->rotation(), 0.0);
    while (document.undoStack()->canRedo())
        document.undoStack()->redo();
    // For the row that edits surface 1 after 100 ms, redo must give 10 to the first quad and 20 to
    // the second. With the same row edited twice, the first ends at 20 and the second stays at 0.
    QCOMPARE(first->rotation(), secondRow == 0 ? 20.0 : 10.0);
    QCOMPARE(second->rotation(), secondRow == 1 ? 20.0 : 0.0);
}

void TestGeometry::transformCommandsRaiseBypass()
{
    Document document;
    Quad *quad = quadWith(rectangle(0, 0, 1, 1));
    const int row = insert(document, quad, QStringLiteral("q"));
    const QPolygonF echo = rectangle(1, 0, 1, 1);

    // A view that follows the handle writes its corners back through the
    // polygon slot; the raised bypass applies them without a further step.
    QVector<int> counts;
    // This listener runs three times: when the step is pushed, since QUndoStack applies a step on
    // push, then on undo and on redo. It sees a bypass count of 1 on each run. Without the bypass,
    // setPositions() would push a further step from inside the one being applied.
    onSurfaceChange(&document, SurfaceField::Rot, this, [&](int changed) {
        counts.append(document.undoBypassCount());
        document.setPositions(changed, echo);
    });

    document.setRotation(row, 30.0);
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(quad->positions(), echo);
    document.undo();
    document.undoStack()->redo();
    QCOMPARE(counts, (QVector<int>{1, 1, 1}));
    // The bypass must be back at 0, or later polygon edits would silently lose their undo steps.
    QCOMPARE(document.undoBypassCount(), 0);
    QCOMPARE(document.undoStack()->count(), 1);
}

void TestGeometry::controllerSettersAnnounceBypassed()
{
    Document document;
    Quad *quad = new Quad;
    const int row = insert(document, quad, QStringLiteral("q"));
    QVector<int> counts;
    // Stores the bypass count at the moment of the signal, since after the setter has returned the
    // raised count can no longer be seen.
    auto record = [&](int) { counts.append(document.undoBypassCount()); };
    onSurfaceChange(&document, SurfaceField::X, this, record);
    connect(&document, &Document::positionUvChanged, this, record);
    onSurfaceChange(&document, SurfaceField::Rot, this, record);
    onSurfaceChange(&document, SurfaceField::UvRot, this, record);
    onSurfaceChange(&document, SurfaceField::Scale, this, record);
    onSurfaceChange(&document, SurfaceField::UvScale, this, record);

    // No comparison: the current values are announced again.
    document._setPosition(row, quad->position());
    document._setPositionUv(row, QPointF(0.25, 0.75));
    document._setRotation(row, quad->rotation());
    document._setRotationUv(row, 12.0);
    document._setScale(row, 4.0);
    document._setScaleUv(row, quad->scaleUv());

    // Six entries of 1, one per setter. A setter that skipped an unchanged value would leave the
    // list short, and one that announced without the bypass would add a 0.
    QCOMPARE(counts, QVector<int>(6, 1));
    QCOMPARE(document.undoBypassCount(), 0);
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(quad->positionUv(), QPointF(0.25, 0.75));
    QCOMPARE(quad->rotationUv(), 12.0);
    QCOMPARE(quad->scale(), 4.0);
}

// --- Polygons ------------------------------------------------------------------------------

void TestGeometry::uvsCompare_data()
{
    QTest::addColumn<int>("bypass");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("changed");
    QTest::newRow("1e-13 off: nothing") << 0 << 1e-13 << 4 << 0 << false;
    QTest::newRow("1e-11 off: one step") << 0 << 1e-11 << 4 << 1 << true;
    // The offset is 0 here, so the missing fourth point is the sole difference and must count as a
    // change.
    QTest::newRow("another point count: one step") << 0 << 0.0 << 3 << 1 << true;
    // The bypass leaves out the undo step but not the comparison: a shift below the tolerance is
    // dropped with or without it.
    QTest::newRow("bypassed, 1e-13 off: nothing") << 1 << 1e-13 << 4 << 0 << false;
    QTest::newRow("bypassed, 1e-11 off: applied at once") << 1 << 1e-11 << 4 << 0 << true;
}

void TestGeometry::uvsCompare()
{
    QFETCH(int, bypass);
    QFETCH(double, offset);
    QFETCH(int, points);
    QFETCH(int, steps);
    QFETCH(bool, changed);
    Document document;
    Quad *quad = new Quad;
    const int row = insert(document, quad, QStringLiteral("q"));
    const QPolygonF before = quad->uvs();
    // Taking the first points of the quad's own input polygon keeps them identical to the current
    // ones, so just the offset or the shorter length can make a difference.
    QPolygonF uvs = before.mid(0, points);
    uvs[0].rx() += offset;
    SurfaceChangeSpy spy(&document, SurfaceField::UvX);

    // Raising and lowering are counted, so the loops before and after the call must run equally
    // often.
    for (int i = 0; i < bypass; ++i)
        document.setUndoBypassed(true);
    document.setUvs(row, uvs);
    for (int i = 0; i < bypass; ++i)
        document.setUndoBypassed(false);

    QCOMPARE(document.undoStack()->count(), steps);
    QCOMPARE(spy.count(), changed ? 1 : 0);
    // Ties the signal to the value: it is sent exactly in the cases where the stored polygon
    // differs afterwards.
    QCOMPARE(quad->uvs() != before, changed);
    if (steps == 1) {
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Surface Texture Coordinates"));
        document.undo();
        QCOMPARE(quad->uvs(), before);
    }
}

void TestGeometry::polygonSlotsBypass_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("bypassed");
    QTest::addColumn<QString>("text");
    for (const QString &slot : {QStringLiteral("positions"), QStringLiteral("polygonUvs"),
             QStringLiteral("maskPositions"), QStringLiteral("maskUvs")}) {
        QTest::addRow("%s, bypassed: applied at once", qPrintable(slot)) << slot << true << "";
        QString text = slot == QLatin1String("positions") ? QStringLiteral("Modify Vertices")
            : slot == QLatin1String("polygonUvs")         ? QStringLiteral("Change Texture Coordinates")
            : slot == QLatin1String("maskPositions")      ? QStringLiteral("Change Mask Positions")
                                                          : QStringLiteral("Change Mask Uvs");
        QTest::addRow("%s: one step", qPrintable(slot)) << slot << false << text;
    }
}

void TestGeometry::polygonSlotsBypass()
{
    QFETCH(QString, slot);
    QFETCH(bool, bypassed);
    QFETCH(QString, text);
    Document document;
    Quad *quad = quadWith(rectangle(0, 0, 1, 1));
    const int quadRow = insert(document, quad, QStringLiteral("q"));
    auto *polygon = new K4::Polygon;
    polygon->setPositionsLinked(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(0, 1)}));
    polygon->setUvsLinked(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(0, 1)}));
    const int polygonRow = insert(document, polygon, QStringLiteral("p"));
    // Four points, because a quad takes no other number of corners. The polygon starts with three
    // input points and accepts four here.
    const QPolygonF value({QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.5, 0.75), QPointF(0.25, 0.5)});

    if (bypassed)
        document.setUndoBypassed(true);
    // The reader is picked together with the slot, so the same checks serve all four. It captures
    // the surfaces by reference and must not outlive this function.
    std::function<QPolygonF()> read;
    if (slot == QLatin1String("positions")) {
        document.setPositions(quadRow, value);
        read = [&] { return quad->positions(); };
    } else if (slot == QLatin1String("polygonUvs")) {
        document.setPolygonUvs(polygonRow, value);
        read = [&] { return polygon->polygonUvs(); };
    } else if (slot == QLatin1String("maskPositions")) {
        document.setMaskPositions(quadRow, value);
        read = [&] { return quad->maskPositions(); };
    } else {
        document.setMaskUvs(quadRow, value);
        read = [&] { return quad->maskUvs(); };
    }
    // Lowered again before the checks. The value must already be in place by then, as no step
    // exists that could still apply it.
    if (bypassed)
        document.setUndoBypassed(false);

    QCOMPARE(read(), value);
    QCOMPARE(document.undoStack()->count(), bypassed ? 0 : 1);
    if (bypassed)
        return;
    QCOMPARE(document.undoStack()->text(0), text);
    document.undo();
    // The former masks are not recorded, so this asks just that the new value is gone.
    QVERIFY(read() != value);
}

void TestGeometry::quadCorners()
{
    Document document;
    Quad *quad = quadWith(rectangle(0, 0, 1, 1));
    const int row = insert(document, quad, QStringLiteral("q"));
    SurfaceChangeSpy positions(&document, SurfaceField::Handles);
    QSignalSpy sizes(&document, &Document::polygonSizeChanged);

    const QPolygonF corners({QPointF(0, 0), QPointF(2, 0), QPointF(2, 4), QPointF(0, 4)});
    document._setPositions(row, corners);
    QCOMPARE(quad->positions(), corners);
    // The handle follows: the crossing of the diagonals.
    QCOMPARE(quad->position(), QPointF(1, 2));
    QCOMPARE(positions.count(), 1);

    // Within 1e-12 per coordinate is the same polygon.
    QPolygonF almost = corners;
    almost[3] += QPointF(1e-13, -1e-13);
    document._setPositions(row, almost);
    QCOMPARE(positions.count(), 1);
    // The old corners are kept exactly. Storing the almost equal ones without an announcement
    // would let small shifts add up unseen.
    QCOMPARE(quad->positions(), corners);

    // A quad keeps four corners: three points change nothing.
    document._setPositions(row, corners.mid(0, 3));
    QCOMPARE(quad->positions(), corners);
    QCOMPARE(positions.count(), 1);
    QCOMPARE(sizes.count(), 0);
}

void TestGeometry::polygonPointCount_data()
{
    QTest::addColumn<QPolygonF>("positions");
    QTest::addColumn<QPolygonF>("uvs");
    QTest::addColumn<bool>("sizeChanged");
    // Must stay equal to the input polygon that polygonPointCount() sets up, because the expected
    // results are built from it.
    const QPolygonF uvs({QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.5, 0.9)});
    QTest::newRow("a point added: input point at (0, 0)")
        << QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)})
        << QPolygonF({uvs[0], uvs[1], uvs[2], QPointF(0, 0)}) << true;
    // Two points in plain braces could also be read as the opposite corners of a QRectF, so the
    // vector type is written out.
    QTest::newRow("a point removed: input cut") << QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(1, 0)}) << QPolygonF(uvs.mid(0, 2)) << true;
    QTest::newRow("a point moved: count kept") << QPolygonF({QPointF(0, 0), QPointF(2, 0), QPointF(1, 1)}) << uvs
                                               << false;
}

void TestGeometry::polygonPointCount()
{
    QFETCH(QPolygonF, positions);
    QFETCH(QPolygonF, uvs);
    QFETCH(bool, sizeChanged);
    Document document;
    auto *polygon = new K4::Polygon;
    polygon->setPositionsLinked(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
    polygon->setUvsLinked(QPolygonF({QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.5, 0.9)}));
    const int row = insert(document, polygon, QStringLiteral("p"));
    SurfaceChangeSpy changed(&document, SurfaceField::Handles);
    QSignalSpy sizes(&document, &Document::polygonSizeChanged);

    // Only output positions are passed in. The input polygon has to follow by itself so that both
    // keep the same number of points: it is padded or cut at its end, and the remaining points
    // keep their values.
    document._setPositions(row, positions);
    QCOMPARE(polygon->positions(), positions);
    QCOMPARE(polygon->polygonUvs(), uvs);
    QCOMPARE(changed.count(), 1);
    // The size signal comes in addition to the handle signal and just when the number of points
    // differs, so a plain move sends one signal and not two.
    QCOMPARE(sizes.count(), sizeChanged ? 1 : 0);
}

void TestGeometry::otherKinds()
{
    Document document;
    auto *lines = new LineContainer(QStringLiteral("lines"));
    lines->setPositions(rectangle(-1, -1, 2, 2));
    const int linesRow = insert(document, lines, QStringLiteral("l"));
    const int groupRow = insert(document, new SurfaceGroup(false), QStringLiteral("g"));
    SurfaceChangeSpy changed(&document, SurfaceField::Handles);
    QSignalSpy sizes(&document, &Document::polygonSizeChanged);

    document._setPositions(linesRow, rectangle(0, 0, 3, 3));
    QCOMPARE(lines->positions(), rectangle(0, 0, 3, 3));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(sizes.count(), 0);
    // Line containers compare as well, so the same rectangle again is not announced.
    document._setPositions(linesRow, rectangle(0, 0, 3, 3));
    QCOMPARE(changed.count(), 1);

    // A group has no polygon of its own; a row outside the list none at all.
    document._setPositions(groupRow, rectangle(0, 0, 3, 3));
    document._setPositions(7, rectangle(0, 0, 3, 3));
    document._setMaskPositions(linesRow, rectangle(0, 0, 3, 3));
    QCOMPARE(changed.count(), 1);

    // A vertex step on a group is pushed and does nothing either way.
    document.setPositions(groupRow, rectangle(0, 0, 3, 3));
    QCOMPARE(document.undoStack()->count(), 1);
    document.undo();
    // Still 1, from the first move of the lines: neither pushing nor undoing the group's step
    // announced anything.
    QCOMPARE(changed.count(), 1);
}

void TestGeometry::maskPolygonsCompare()
{
    Document document;
    Quad *quad = quadWith(rectangle(0, 0, 1, 1));
    const int row = insert(document, quad, QStringLiteral("q"));
    QSignalSpy positions(&document, &Document::maskPositionsChanged);
    QSignalSpy uvs(&document, &Document::maskUvsChanged);
    // Three points on a four-cornered quad: a mask is not bound to the number of corners.
    const QPolygonF mask({QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.5, 0.8)});

    document._setMaskPositions(row, mask);
    QCOMPARE(quad->maskPositions(), mask);
    QCOMPARE(positions.count(), 1);
    QPolygonF almost = mask;
    almost[0].ry() += 1e-13;
    document._setMaskPositions(row, almost);
    QCOMPARE(positions.count(), 1);

    // The input side followed; giving it back unchanged announces nothing.
    document._setMaskUvs(row, quad->maskUvs());
    // Zero also covers the first call above: setting the mask positions changed the input side
    // without sending maskUvsChanged.
    QCOMPARE(uvs.count(), 0);
    document._setMaskUvs(row, QPolygonF({QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.5, 0.9)}));
    QCOMPARE(uvs.count(), 1);
}

// --- Perspective and reset ----------------------------------------------------------------

void TestGeometry::leavingPerspective()
{
    Document document;
    // A rectangle in the frame the rotation of 30 degrees straightens, then
    // one corner pulled out, as a perspective edit leaves it.
    QTransform turn;
    // The quad's rotation is the turn that makes its outline upright. Applying the inverse to an
    // upright rectangle therefore gives corners that fit a rotation of 30 degrees.
    turn.rotate(30.0);
    QPolygonF corners = turn.inverted().map(rectangle(0, 0, 2, 1));
    corners[2] += QPointF(0.3, 0.2);
    Quad *quad = quadWith(corners);
    quad->setRotation(30.0);
    const int row = insert(document, quad, QStringLiteral("q"));
    QSignalSpy spy(&document, &Document::perspectiveChanged);

    // Entering perspective mode moves nothing.
    document._setPerspective(row, true);
    QCOMPARE(quad->positions(), corners);
    // A new quad is already in perspective mode, as perspectiveUndo() relies on, so the signal is
    // sent even though the mode stays the same.
    QCOMPARE(spy.count(), 1);

    document._setPerspective(row, false);
    QVERIFY(!quad->isPerspective());
    QCOMPARE(spy.count(), 2);
    const QPolygonF straightened = turn.map(quad->positions());
    QVERIFY2(isUprightRectangle(straightened), "not a rectangle in the quad's frame");
    // The new outline is the bounding box taken in the turned frame. There the pull of (0.3, 0.2)
    // amounts to about (0.16, 0.32), so the box grows from 2 x 1 to about 2.16 x 1.32. A box taken
    // in document coordinates would come out different.
    QCOMPARE(straightened.boundingRect(), turn.map(corners).boundingRect());
}

void TestGeometry::perspectiveUndo()
{
    Document document;
    QPolygonF corners = rectangle(0, 0, 2, 1);
    // With rotation 0 the frame is the document's own. The pulled corner lies at (2.5, -0.25), so
    // leaving perspective widens the outline to the box from (0, -0.25) to (2.5, 1).
    corners[1] += QPointF(0.5, -0.25);
    Quad *first = quadWith(corners);
    Quad *second = quadWith(rectangle(0, 0, 1, 1));
    // The second quad is out of perspective from the start. Undo must give each quad back its own
    // former mode, and setting both to true would be caught at the end.
    second->setPerspective(false);
    insert(document, first, QStringLiteral("a"));
    insert(document, second, QStringLiteral("b"));

    document.setPerspective({0, 1}, false);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Perspective"));
    QVERIFY(isUprightRectangle(first->positions()));
    document.undo();
    // The exact former corners, not a rectangle.
    QCOMPARE(first->positions(), corners);
    QVERIFY(first->isPerspective());
    QVERIFY(!second->isPerspective());
}

void TestGeometry::resetQuadFitsMedia()
{
    QTemporaryDir folder;
    // The folder is declared before the document, so the image file outlives the document that
    // imported it.
    const QString file = folder.filePath(QStringLiteral("wide.png"));
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(file));

    Document document;
    KVVisual *visual = document.mediaModel()->importVisual(file);
    QVERIFY(visual);
    QCOMPARE(visual->width(), 160);

    // Upright it is the rectangle (0, 0)-(2, 1); its rotation of 20 degrees
    // turns it about its centre.
    QTransform turn;
    // QTransform applies the last call first: the centre (1, 0.5) moves to the origin, the outline
    // turns there, and then it moves back.
    turn.translate(1.0, 0.5);
    turn.rotate(-20.0);
    turn.translate(-1.0, -0.5);
    const QPolygonF corners = turn.map(rectangle(0, 0, 2, 1));
    Quad *quad = quadWith(corners);
    quad->setVisualId(visual->id());
    quad->setRotation(20.0);
    quad->setRotationUv(15.0);
    // Kept for the undo check, since resetting replaces the input polygon too.
    const QPolygonF uvs = quad->uvs();
    const int row = insert(document, quad, QStringLiteral("q"));

    document.resetQuad({row});
    // Half the new width. The upright height of 1 and the centre (1, 0.5) are kept, and a 160 x 90
    // image at height 1 is 16/9 wide. The corners thus run from 1 - 8/9 = 0.11 to 1.89.
    const double half = 8.0 / 9.0;
    QVERIFY2(nearPolygon(quad->positions(), rectangle(1.0 - half, 0.0, 2 * half, 1.0), 1e-9), "corners");
    // The input polygon gets the same size around 0.5, from about -0.39 to 1.39. It may reach
    // beyond the range 0 to 1.
    QVERIFY2(nearPolygon(quad->uvs(), rectangle(0.5 - half, 0.0, 2 * half, 1.0), 1e-12), "input polygon");
    QCOMPARE(quad->rotation(), 0.0);
    QCOMPARE(quad->rotationUv(), 0.0);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Reset Quad"));
    QCOMPARE(document.undoBypassCount(), 0);

    document.undo();
    // One undo brings back corners, input polygon and both rotations, so the reset has to be a
    // single step that remembers all of them.
    QCOMPARE(quad->positions(), corners);
    QCOMPARE(quad->uvs(), uvs);
    QCOMPARE(quad->rotation(), 20.0);
    QCOMPARE(quad->rotationUv(), 15.0);
}

// --- Warping mesh ----------------------------------------------------------------------------

void TestGeometry::meshVertexCarriesBlock_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QRect>("block");
    // Two bezier cells per direction make 7 x 7 points. Those with both numbers divisible by three
    // are vertices, and a vertex takes the points directly around it along. QRect built from two
    // points includes both, so this is columns and rows 2 to 4.
    QTest::newRow("inner vertex: 3 x 3") << 3 << 3 << QRect(QPoint(2, 2), QPoint(4, 4));
    QTest::newRow("corner vertex: 2 x 2") << 0 << 0 << QRect(QPoint(0, 0), QPoint(1, 1));
    QTest::newRow("right edge vertex: 2 x 3") << 6 << 3 << QRect(QPoint(5, 2), QPoint(6, 4));
    QTest::newRow("bottom right corner: 2 x 2") << 6 << 6 << QRect(QPoint(5, 5), QPoint(6, 6));
}

void TestGeometry::meshVertexCarriesBlock()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QRect, block);
    Document document;
    Quad *quad = bezierQuad(2, 2);
    const int row = insert(document, quad, QStringLiteral("q"));
    QSignalSpy spy(&document, &Document::meshPositionChanged);
    // Both parts are exact in binary, which keeps the sums below exact too.
    const QPointF offset(0.5, -0.25);

    document._setMeshPosition(row, x, y, QPointF(x, y) + offset);

    PointList expected;
    // Goes over the whole grid, so a point moved outside the block fails as well as one left
    // behind inside it.
    for (int j = 0; j <= 6; ++j) {
        for (int i = 0; i <= 6; ++i) {
            const bool moved = block.contains(i, j);
            QCOMPARE(quad->warpingPosition(i, j), QPointF(i, j) + (moved ? offset : QPointF()));
        }
    }
    // Signals are expected row by row from the top, left to right in each row, with the vertex in
    // its normal place and not first.
    for (int j = block.top(); j <= block.bottom(); ++j) {
        for (int i = block.left(); i <= block.right(); ++i)
            expected.append(qMakePair(i, j));
    }
    QCOMPARE(meshPoints(spy), expected);
}

void TestGeometry::meshTangent_data()
{
    QTest::addColumn<QPoint>("tangent");
    QTest::addColumn<QPointF>("target");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QPoint>("opposite");
    QTest::addColumn<QPointF>("oppositeAfter");
    QTest::addColumn<PointList>("emitted");
    // The new tangent points along (1, 1), which scaled to length 1 is (r, r) with r about 0.707.
    // The opposite one therefore ends at 3 - r, about 2.293, on both axes.
    const double r = 1.0 / std::sqrt(2.0);
    // The opposite tangent keeps its length 1 and points away from the new one.
    QTest::newRow("right tangent of a linked inner vertex")
        << QPoint(4, 3) << QPointF(4, 4) << true << QPoint(2, 3) << QPointF(3 - r, 3 - r)
        << PointList{{2, 3}, {4, 3}, {2, 2}, {4, 2}, {2, 4}, {4, 4}};
    // The turned partner is announced first, then the dragged tangent, then the four inner points
    // around the vertex row by row.
    QTest::newRow("left tangent of a linked inner vertex")
        << QPoint(2, 3) << QPointF(2, 2) << true << QPoint(4, 3) << QPointF(3 + r, 3 + r)
        << PointList{{4, 3}, {2, 3}, {2, 2}, {4, 2}, {2, 4}, {4, 4}};
    // Vertical tangents are tied in the same way: the point below the vertex turns the one above.
    QTest::newRow("lower tangent of a linked inner vertex")
        << QPoint(3, 4) << QPointF(4, 4) << true << QPoint(3, 2) << QPointF(3 - r, 3 - r)
        << PointList{{3, 2}, {3, 4}, {2, 2}, {4, 2}, {2, 4}, {4, 4}};
    // No direction to turn to: the opposite tangent keeps its place rather
    // than collapsing onto the vertex.
    QTest::newRow("linked tangent dragged onto its vertex")
        << QPoint(4, 3) << QPointF(3, 3) << true << QPoint(2, 3) << QPointF(2, 3)
        << PointList{{4, 3}, {2, 2}, {4, 2}, {2, 4}, {4, 4}};
    // The opposite tangent is missing from the list, as a point that does not move is not
    // announced.
    QTest::newRow("linked lower tangent dragged onto its vertex")
        << QPoint(3, 4) << QPointF(3, 3) << true << QPoint(3, 2) << QPointF(3, 2)
        << PointList{{3, 4}, {2, 2}, {4, 2}, {2, 4}, {4, 4}};
    // The inner points are still updated without a link, since they depend on the dragged tangent
    // too.
    QTest::newRow("unlinked: the opposite stays") << QPoint(4, 3) << QPointF(4, 4) << false << QPoint(2, 3)
                                                  << QPointF(2, 3) << PointList{{4, 3}, {2, 2}, {4, 2}, {2, 4}, {4, 4}};
    // (1, 3) belongs to vertex (0, 3), whose partner would lie at column -1. The opposite columns
    // name a neighbouring border point instead, which must stay put, and just the two inner points
    // on the right side follow.
    QTest::newRow("left border vertex: nothing beyond") << QPoint(1, 3) << QPointF(1, 4) << true << QPoint(0, 2)
                                                        << QPointF(0, 2) << PointList{{1, 3}, {1, 2}, {1, 4}};
    QTest::newRow("top border vertex: nothing above") << QPoint(3, 1) << QPointF(4, 1) << true << QPoint(2, 0)
                                                      << QPointF(2, 0) << PointList{{3, 1}, {2, 1}, {4, 1}};
}

void TestGeometry::meshTangent()
{
    QFETCH(QPoint, tangent);
    QFETCH(QPointF, target);
    QFETCH(bool, linked);
    QFETCH(QPoint, opposite);
    QFETCH(QPointF, oppositeAfter);
    QFETCH(PointList, emitted);
    Document document;
    Quad *quad = bezierQuad(2, 2);
    if (!linked) {
        // Link numbers count vertices, not grid points: vertex (1, 1) is grid point (3, 3).
        // Horizontal and vertical pairs have separate links, so both are switched off.
        quad->setBezierHorizontalLink(1, 1, false);
        quad->setBezierVerticalLink(1, 1, false);
    }
    const int row = insert(document, quad, QStringLiteral("q"));
    QSignalSpy spy(&document, &Document::meshPositionChanged);

    document._setMeshPosition(row, tangent.x(), tangent.y(), target);

    QCOMPARE(quad->warpingPosition(tangent.x(), tangent.y()), target);
    QVERIFY2(near(quad->warpingPosition(opposite.x(), opposite.y()), oppositeAfter), "opposite tangent");
    QCOMPARE(meshPoints(spy), emitted);
    // Each inner point beside the moved tangent completes the parallelogram
    // of the two tangents around it.
    const QPoint vertex(tangent.x() - tangent.x() % 3 + (tangent.x() % 3 == 2 ? 3 : 0),
        tangent.y() - tangent.y() % 3 + (tangent.y() % 3 == 2 ? 3 : 0));
    // The vertex belonging to the tangent is the nearest multiple of three on each axis: remainder
    // 1 goes down and 2 goes up, so columns 4 and 2 both lead to 3.
    const QPointF v = quad->warpingPosition(vertex.x(), vertex.y());
    for (const auto &point : emitted) {
        const int i = point.first;
        const int j = point.second;
        // Points in the row or column of the vertex are the tangents themselves. The rule checked
        // below is for the diagonal neighbours.
        if (i == vertex.x() || j == vertex.y())
            continue;
        // In the first table row the point (4, 4) becomes (4, 4) + (3, 4) - (3, 3) = (4, 5), one
        // down with its tangent.
        const QPointF expected = quad->warpingPosition(i, vertex.y()) + quad->warpingPosition(vertex.x(), j) - v;
        QVERIFY2(near(quad->warpingPosition(i, j), expected, 1e-12), qPrintable(QStringLiteral("inner %1,%2").arg(i).arg(j)));
    }
}

void TestGeometry::meshPlainGrid()
{
    Document document;
    auto *quad = new Quad;
    quad->setWarpingEnabled(true);
    // On a plain grid the size counts cells, so 2 x 2 cells have 3 x 3 points.
    quad->setWarpingSize(QSize(2, 2));
    const int row = insert(document, quad, QStringLiteral("q"));
    const QVector<QPointF> before = quad->warpingPositions();
    QSignalSpy spy(&document, &Document::meshPositionChanged);

    // Without bezier editing a vertex moves alone.
    document._setMeshPosition(row, 1, 1, QPointF(0.5, 0.25));
    QVector<QPointF> expected = before;
    // Points are stored row by row, so column 1 of row 1 is number 1 * 3 + 1 = 4.
    expected[4] = QPointF(0.5, 0.25);
    QCOMPARE(quad->warpingPositions(), expected);
    QCOMPARE(meshPoints(spy), (PointList{{1, 1}}));

    // A move of at most 1e-12 is none.
    document._setMeshPosition(row, 1, 1, QPointF(0.5 + 1e-13, 0.25 - 1e-13));
    QCOMPARE(spy.count(), 1);
}

void TestGeometry::meshOutsideGridIgnored_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QPoint>("uvPoint");
    // The two meshes have different sizes here. Positions have columns and rows 0 to 6 because of
    // the tangents, the input mesh has just the cell corners 0 to 2. Hence 7 is outside for one
    // and 3 for the other.
    QTest::newRow("left of the grid") << QPoint(-1, 0) << QPoint(-1, 0);
    QTest::newRow("above the grid") << QPoint(3, -1) << QPoint(1, -1);
    QTest::newRow("right of the grid") << QPoint(7, 3) << QPoint(3, 1);
    QTest::newRow("below the grid") << QPoint(0, 7) << QPoint(0, 3);
}

void TestGeometry::meshOutsideGridIgnored()
{
    QFETCH(QPoint, point);
    QFETCH(QPoint, uvPoint);
    Document document;
    Quad *quad = bezierQuad(2, 2);
    const int row = insert(document, quad, QStringLiteral("q"));
    const QVector<QPointF> before = quad->warpingPositions();
    QSignalSpy positions(&document, &Document::meshPositionChanged);
    QSignalSpy uvs(&document, &Document::meshUvChanged);

    // Reading there answers the nearest border point, so the move would look
    // like a real one: it must neither move a border point nor announce one
    // that the views cannot index.
    document._setMeshPosition(row, point.x(), point.y(), QPointF(10, 10));
    document._setMeshUv(row, uvPoint.x(), uvPoint.y(), QPointF(10, 10));
    QCOMPARE(quad->warpingPositions(), before);
    QCOMPARE(positions.count(), 0);
    QCOMPARE(uvs.count(), 0);
}

void TestGeometry::linkAlignsTangents()
{
    Document document;
    Quad *quad = bezierQuad(2, 2);
    // Both links start out off, so that a kink can exist and the call below really switches them
    // on.
    quad->setBezierHorizontalLink(1, 1, false);
    quad->setBezierVerticalLink(1, 1, false);
    // A kink at vertex (3, 3): its right tangent points down a little.
    quad->setWarpingPosition(4, 3, QPointF(4, 3.5));
    const int row = insert(document, quad, QStringLiteral("q"));
    QSignalSpy links(&document, &Document::bezierLinkChanged);

    document._setBezierLink(row, 1, 1, true);

    QVERIFY(quad->bezierHorizontalLink(1, 1));
    QVERIFY(quad->bezierVerticalLink(1, 1));
    // One signal stands for the horizontal and vertical link together. Its arguments are the
    // surface row and the vertex numbers.
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.at(0), (QList<QVariant>{row, 1, 1}));
    // QVector2D holds floats, which is why the checks below allow 1e-5 and not the tolerance used
    // for points.
    const QVector2D v(quad->warpingPosition(3, 3));
    const QVector2D left = QVector2D(quad->warpingPosition(2, 3)) - v;
    const QVector2D right = QVector2D(quad->warpingPosition(4, 3)) - v;
    // Collinear, opposite, each of its former length.
    QVERIFY(std::abs(left.x() * right.y() - left.y() * right.x()) < 1e-5);
    QVERIFY(QVector2D::dotProduct(left, right) < 0);
    QVERIFY(std::abs(left.length() - 1.0f) < 1e-5);
    // The kinked tangent is (1, 0.5), so its length is the root of 1.25, about 1.118. Aligning may
    // turn it but not shorten it to match the left one.
    QVERIFY(std::abs(right.length() - std::sqrt(1.25f)) < 1e-5);
    // The vertical pair was straight already.
    QVERIFY(near(quad->warpingPosition(3, 2), QPointF(3, 2)));
    QVERIFY(near(quad->warpingPosition(3, 4), QPointF(3, 4)));
}

void TestGeometry::linkAtBorderVertex()
{
    Document document;
    Quad *quad = bezierQuad(2, 2);
    quad->setBezierHorizontalLink(0, 1, false);
    quad->setBezierVerticalLink(0, 1, false);
    // This tangent slants by half a unit. If linking tried to straighten it against a partner that
    // does not exist, the slant would be lost.
    quad->setWarpingPosition(1, 3, QPointF(1, 3.5));
    const int row = insert(document, quad, QStringLiteral("q"));
    QSignalSpy spy(&document, &Document::meshPositionChanged);

    // Vertex (0, 1) sits on the left border: its only horizontal tangent has
    // no partner, so linking leaves it where it is.
    document._setBezierLink(row, 0, 1, true);

    QVERIFY(quad->bezierHorizontalLink(0, 1));
    QVERIFY(near(quad->warpingPosition(1, 3), QPointF(1, 3.5)));
    QVERIFY(near(quad->warpingPosition(0, 3), QPointF(0, 3)));
    // The missing partner would be (-1, 3). No such point may be announced, because a view would
    // look it up in a grid that runs from 0 to 6.
    for (const auto &point : meshPoints(spy))
        QVERIFY2(point.first >= 0 && point.first <= 6 && point.second >= 0 && point.second <= 6, "outside the grid");
}

void TestGeometry::linkOnPlainGridMovesNothing()
{
    Document document;
    auto *quad = new Quad;
    quad->setWarpingEnabled(true);
    // 6 x 6 plain cells have 7 x 7 points, as many as a bezier grid of 2 x 2. The points that
    // would be tangents there thus exist here and could be moved by mistake.
    quad->setWarpingSize(QSize(6, 6));
    // Puts the point left of (3, 3) out of line, so that an alignment would have something to
    // change.
    quad->setWarpingPosition(2, 3, QPointF(0.1, 0.3));
    const int row = insert(document, quad, QStringLiteral("q"));
    const QVector<QPointF> before = quad->warpingPositions();
    QSignalSpy spy(&document, &Document::meshPositionChanged);

    // Without bezier editing (3x - 1, 3y) and its like are vertices of their
    // own, not tangents to align.
    document._setBezierLink(row, 1, 1, true);
    QCOMPARE(quad->warpingPositions(), before);
    QCOMPARE(spy.count(), 0);
}

void TestGeometry::meshUvCompare()
{
    Document document;
    auto *quad = new Quad;
    quad->setWarpingEnabled(true);
    // Two cells side by side give 3 x 2 input points, and (1, 1) is the middle one of the lower
    // row.
    quad->setWarpingSize(QSize(2, 1));
    const int row = insert(document, quad, QStringLiteral("q"));
    QSignalSpy spy(&document, &Document::meshUvChanged);

    document._setMeshUv(row, 1, 1, quad->warpingUv(1, 1) + QPointF(1e-13, 0));
    // Input points follow the same rule as positions: a shift within the tolerance is neither
    // stored nor announced.
    QCOMPARE(spy.count(), 0);
    document._setMeshUv(row, 1, 1, QPointF(0.4, 0.9));
    QCOMPARE(quad->warpingUv(1, 1), QPointF(0.4, 0.9));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (QList<QVariant>{row, 1, 1}));
}

void TestGeometry::unchangedMeshPositionStillPushes()
{
    Document document;
    Quad *quad = bezierQuad(1, 1);
    const int row = insert(document, quad, QStringLiteral("q"));
    QSignalSpy spy(&document, &Document::meshPositionChanged);

    // Unlike setPosition(), this setter pushes its step without comparing first. Applying the step
    // then finds the point already in place, so there is an undo entry but no signal. One bezier
    // cell has 4 x 4 points, and (3, 3) is its last corner.
    document.setMeshPosition(row, 3, 3, quad->warpingPosition(3, 3));
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Quad Mesh Position"));
    QCOMPARE(spy.count(), 0);
}

// The class with Q_OBJECT is declared in this source file, so the generated moc code has to be
// included after it.
KORVALITE_TEST_MAIN(TestGeometry)
#include "tst_geometry.moc"
