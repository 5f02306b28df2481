/*
 * Edits quads and polygons through a Document and checks that undo gives back the state before the
 * edit and redo the state after it. A test usually shapes a surface directly, inserts it into a
 * document, copies its points or its whole state, and then calls Document setters, which put
 * commands on the document's undo stack. Changes made straight on the surface leave no step, so
 * they serve as setup or as later interference that undo must leave alone. Where merging matters,
 * a ManualClock is advanced by hand between edits, because edits up to 200 ms apart may join into
 * one step. Signal spies and a log capture cover what views and the log are told, and the last
 * test walks a mixed history down and up again.
 */
#include "core/log.h"
#include "document/document.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testmain.h"
#include "undo/warpingcommands.h"

#include <QtCore/QTranslator>
#include <QtGui/QVector2D>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <functional>

namespace {

// Inserting leaves no step on the undo stack: the tests count steps from zero and read text(0) as
// their first edit. Rows follow the order of insertion, so the first surface is row 0.
int insert(Document &document, Surface *surface, const QString &name)
{
    return insertSurface(document, surface, name);
}

// Corners run from (x, y) along the width, then the height, then back: rectangle(0, 0, 1, 2) gives
// (0, 0), (1, 0), (1, 2), (0, 2). The tests compare whole polygons, so this order is part of the
// expected value.
QPolygonF rectangle(double x, double y, double w, double h)
{
    return QPolygonF({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)});
}

// Checks each axis by itself, not the distance. Used where a position comes out of a scaling or an
// addition and may carry a rounding error.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// Keeps info messages alone, so debug output or warnings in between do not upset the comparison in
// logLines().
QStringList infoLines(const LogCapture &log)
{
    return log.texts(QLog::InfoMsg);
}

// Everything the commands of this file change on a quad.
QVariantList quadState(Document &document, int row)
{
    // The row has to hold a quad; for another kind of surface the cast yields null.
    auto *quad = dynamic_cast<Quad *>(document.surfaceAt(row));
    QVariantList links;
    for (bool link : quad->bezierHorizontalLinks())
        links.append(link);
    for (bool link : quad->bezierVerticalLinks())
        links.append(link);
    // The order of the entries matters: meshSettingsUndo() cuts entries 4 to 10 out by position,
    // from the warping flag to the subdivision level. The mesh lists are wrapped in QPolygonF
    // because that converts to a QVariant and compares point by point.
    return {quad->positions(), quad->uvs(), quad->rotation(), quad->rotationUv(), quad->isWarpingEnabled(),
        quad->isBezierEnabled(), quad->showUvGrid(), quad->showMeshGrid(), quad->isInputOutputLinked(),
        quad->warpingSize(), quad->subdivisionLevel(), QPolygonF(quad->warpingPositions()),
        QPolygonF(quad->warpingUvs()), links, quad->editMode()};
}

// Records the plural count the texts of interest are translated with.
class CountingTranslator : public QTranslator
{
public:
    // Nothing is loaded from a file, so the base class would report empty, and installTranslator()
    // returns false for an empty translator.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        Q_UNUSED(context)
        Q_UNUSED(disambiguation)
        if (qstrcmp(sourceText, "Reset Quad") == 0)
            counts.append(n);
        // A null string means "no translation here": Qt falls back to the source text, so the
        // command still gets its English name while the count is recorded.
        return QString();
    }

    // Mutable because translate() is const and has to append to it. One entry is added for each
    // lookup of the watched text.
    mutable QVector<int> counts;
};

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row with a fresh document.
class TestWarping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void meshPositionMerge_data();
    void meshPositionMerge();
    void meshUvUnlinked();
    void meshUvLinked_data();
    void meshUvLinked();
    void meshUvKeepsConstructionFlags();
    void meshUvFlatInputPolygon();
    void meshUvMerge_data();
    void meshUvMerge();
    void bezierLinkUndo();
    void bezierLinkBorderVertex();
    void meshStepsRestoreEveryPoint_data();
    void meshStepsRestoreEveryPoint();
    void bezierLinkRestoresInnerPoints();

    void positionsMerge_data();
    void positionsMerge();
    void positionsEditModes_data();
    void positionsEditModes();
    void positionsMergedRowKeepsItsEditMode();
    void polygonPointCountUndo_data();
    void polygonPointCountUndo();

    void meshSettingsUndo_data();
    void meshSettingsUndo();
    void resetMeshUndo();
    void spherizeUndo();
    void resetQuadTextAndCount();
    void resetQuadUndoOrder();

    void logLines();
    void undoWalk();
};

// --- Single-point commands -----------------------------------------------------------------

void TestWarping::meshPositionMerge_data()
{
    // The window includes its end: 200 ms still merges, 201 ms does not. The last two rows stay
    // well inside it at 10 ms, so there it is the other point or the other quad that keeps the
    // steps apart.
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QPoint>("second");
    QTest::addColumn<int>("secondRow");
    QTest::addColumn<int>("steps");
    QTest::newRow("same point 150 ms apart: one step") << 150 << QPoint(3, 3) << 0 << 1;
    QTest::newRow("same point 200 ms apart: one step") << 200 << QPoint(3, 3) << 0 << 1;
    QTest::newRow("same point 201 ms apart: two steps") << 201 << QPoint(3, 3) << 0 << 2;
    QTest::newRow("another point: two steps") << 10 << QPoint(4, 3) << 0 << 2;
    QTest::newRow("another quad: two steps") << 10 << QPoint(3, 3) << 1 << 2;
}

// Makes two moves with a set gap and tells from the step count whether the second joined the
// first. Both quads are compared at the end, since the second move may have gone to row 1.
void TestWarping::meshPositionMerge()
{
    QFETCH(int, gapMs);
    QFETCH(QPoint, second);
    QFETCH(int, secondRow);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    Quad *quad = bezierQuad(2, 2);
    insert(document, quad, QStringLiteral("a"));
    Quad *other = bezierQuad(2, 2);
    insert(document, other, QStringLiteral("b"));
    const QVector<QPointF> before = quad->warpingPositions();
    const QVector<QPointF> otherBefore = other->warpingPositions();

    // For the rows with the same point the second target is (3, 3) + (0.5, 0) = (3.5, 3), an
    // absolute position. A merged step must therefore end at 3.5 and not add up to 3.75.
    document.setMeshPosition(0, 3, 3, QPointF(3.25, 3));
    clock.advanceMs(gapMs);
    document.setMeshPosition(secondRow, second.x(), second.y(), QPointF(second) + QPointF(0.5, 0));

    QCOMPARE(document.undoStack()->count(), steps);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Quad Mesh Position"));
    if (steps == 1) {
        QVERIFY(near(quad->warpingPosition(3, 3), QPointF(3.5, 3)));
        // One undo goes back to before the first move.
        document.undo();
        QCOMPARE(quad->warpingPositions(), before);
        document.undoStack()->redo();
        QVERIFY(near(quad->warpingPosition(3, 3), QPointF(3.5, 3)));
        return;
    }
    // Two steps need two undos. The first takes back the second move, whichever quad it went to.
    document.undo();
    document.undo();
    QCOMPARE(quad->warpingPositions(), before);
    QCOMPARE(other->warpingPositions(), otherBefore);
}

// With the link off, moving an input vertex must leave the whole position list alone, on the edit
// as well as on undo and redo.
void TestWarping::meshUvUnlinked()
{
    Document document;
    Quad *quad = bezierQuad(2, 2);
    // Quads start out linked, which meshUvLinked() relies on without setting it, so the link has
    // to be turned off here.
    quad->setInputOutputLinked(false);
    insert(document, quad, QStringLiteral("q"));
    const QVector<QPointF> positions = quad->warpingPositions();
    const QPointF uv = quad->warpingUv(1, 1);

    document.setMeshUv(0, 1, 1, QPointF(0.6, 0.4));
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Quad Mesh Uv"));
    QCOMPARE(quad->warpingUv(1, 1), QPointF(0.6, 0.4));
    QCOMPARE(quad->warpingPositions(), positions);
    document.undo();
    QCOMPARE(quad->warpingUv(1, 1), uv);
    QCOMPARE(quad->warpingPositions(), positions);
    document.undoStack()->redo();
    QCOMPARE(quad->warpingUv(1, 1), QPointF(0.6, 0.4));
    QCOMPARE(quad->warpingPositions(), positions);
}

void TestWarping::meshUvLinked_data()
{
    // The carried point is the mesh position that follows UV vertex (1, 2). A bezier grid has two
    // tangent points between neighbouring vertices, so vertex (x, y) sits at (3x, 3y); a plain
    // grid uses the same indices for both.
    QTest::addColumn<bool>("bezier");
    QTest::addColumn<QPoint>("carried");
    // The input polygon is one unit wide and two high: half its width maps to
    // one unit of the mesh's 2-unit square, half its height likewise.
    QTest::newRow("bezier: point (1, 2) carried by (3, 6)") << true << QPoint(3, 6);
    QTest::newRow("plain: point (1, 2) carried by (1, 2)") << false << QPoint(1, 2);
}

void TestWarping::meshUvLinked()
{
    QFETCH(bool, bezier);
    QFETCH(QPoint, carried);
    ManualClock clock;
    Document document;
    Quad *quad = bezier ? bezierQuad(2, 2) : new Quad;
    if (!bezier) {
        quad->setWarpingEnabled(true);
        quad->setWarpingSize(QSize(2, 2));
    }
    // Width and height differ on purpose: with a square input polygon, mixing up the two scales
    // would go unnoticed.
    quad->setUvs(rectangle(0, 0, 1, 2));
    insert(document, quad, QStringLiteral("q"));
    const QPointF position = quad->warpingPosition(carried.x(), carried.y());
    const QPointF uv = quad->warpingUv(1, 2);

    // Across: 0.5 of a width of 1 is half, and half of the 2-unit mesh is 1, so the carried point
    // moves by (1, 0).
    document.setMeshUv(0, 1, 2, uv + QPointF(0.5, 0.0));
    QVERIFY(near(quad->warpingPosition(carried.x(), carried.y()), position + QPointF(1, 0)));
    // Well past the 200 ms window, so that the two edits stay two steps and the undos below can
    // stop in between.
    clock.advanceMs(1000);
    // Down: 1.0 of a height of 2 is half, again one mesh unit. The x offset is that of the first
    // edit, so the total is (1, 1) from the start and not (2, 1).
    document.setMeshUv(0, 1, 2, uv + QPointF(0.5, 1.0));
    QVERIFY(near(quad->warpingPosition(carried.x(), carried.y()), position + QPointF(1, 1)));

    document.undo();
    QCOMPARE(quad->warpingUv(1, 2), uv + QPointF(0.5, 0.0));
    QVERIFY(near(quad->warpingPosition(carried.x(), carried.y()), position + QPointF(1, 0)));
    document.undo();
    QCOMPARE(quad->warpingUv(1, 2), uv);
    QCOMPARE(quad->warpingPosition(carried.x(), carried.y()), position);
}

// Whether a step carries the linked vertex is settled when the step is made. If undo or redo asked
// the quad for its present link flag, the vertex would be left behind after the unlinking below.
void TestWarping::meshUvKeepsConstructionFlags()
{
    Document document;
    Quad *quad = bezierQuad(2, 2);
    insert(document, quad, QStringLiteral("q"));
    const QPointF position = quad->warpingPosition(3, 3);

    document.setMeshUv(0, 1, 1, quad->warpingUv(1, 1) + QPointF(0.25, 0));
    // The input polygon is one unit wide and the mesh two, so 0.25 in UV becomes 0.5 in position.
    QVERIFY(near(quad->warpingPosition(3, 3), position + QPointF(0.5, 0)));
    // Unlinking afterwards does not stop the step from carrying the vertex.
    quad->setInputOutputLinked(false);
    document.undo();
    QCOMPARE(quad->warpingPosition(3, 3), position);
    document.undoStack()->redo();
    QVERIFY(near(quad->warpingPosition(3, 3), position + QPointF(0.5, 0)));
}

// The scale divides by the size of the input polygon, which is zero across here. That axis has to
// be left out while the other still works.
void TestWarping::meshUvFlatInputPolygon()
{
    Document document;
    Quad *quad = bezierQuad(2, 2);
    // An input polygon without width: no scale across, so the linked vertex
    // keeps its x instead of going to infinity.
    quad->setUvs(QPolygonF({QPointF(0.5, 0), QPointF(0.5, 0), QPointF(0.5, 1), QPointF(0.5, 1)}));
    insert(document, quad, QStringLiteral("q"));
    const QPointF position = quad->warpingPosition(3, 3);

    // Moves on both axes: the 0.25 across has no scale and is dropped, the 0.5 down is half of the
    // height 1 and becomes 1 mesh unit.
    document.setMeshUv(0, 1, 1, quad->warpingUv(1, 1) + QPointF(0.25, 0.5));
    const QPointF moved = quad->warpingPosition(3, 3);
    QVERIFY(std::isfinite(moved.x()) && std::isfinite(moved.y()));
    QVERIFY(near(moved, position + QPointF(0, 1)));
}

// The same inclusive 200 ms limit as for mesh positions, checked on its own because UV edits are a
// separate command.
void TestWarping::meshUvMerge_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("steps");
    QTest::newRow("200 ms apart: one step") << 200 << 1;
    QTest::newRow("201 ms apart: two steps") << 201 << 2;
}

// A merged UV step has to keep two pairs: the UV and carried position from before the first edit
// for undo, and those of the last edit for redo.
void TestWarping::meshUvMerge()
{
    QFETCH(int, gapMs);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    Quad *quad = bezierQuad(2, 2);
    insert(document, quad, QStringLiteral("q"));
    const QPointF position = quad->warpingPosition(3, 3);
    const QPointF uv = quad->warpingUv(1, 1);

    document.setMeshUv(0, 1, 1, uv + QPointF(0.25, 0));
    clock.advanceMs(gapMs);
    document.setMeshUv(0, 1, 1, uv + QPointF(0.5, 0));
    QCOMPARE(document.undoStack()->count(), steps);

    document.undo();
    if (steps == 1) {
        QCOMPARE(quad->warpingUv(1, 1), uv);
        QCOMPARE(quad->warpingPosition(3, 3), position);
        // Redo takes the newest UV and the position derived with it.
        document.undoStack()->redo();
        QCOMPARE(quad->warpingUv(1, 1), uv + QPointF(0.5, 0));
        QVERIFY(near(quad->warpingPosition(3, 3), position + QPointF(1, 0)));
    } else {
        // Unmerged, one undo stops at the state between the edits: UV +0.25, and so position +0.5.
        QCOMPARE(quad->warpingUv(1, 1), uv + QPointF(0.25, 0));
        QVERIFY(near(quad->warpingPosition(3, 3), position + QPointF(0.5, 0)));
    }
}

// Links the tangents at a kinked vertex, undoes, redoes, and then unlinks. Linking moves points
// while unlinking only clears the flags, so the two directions are checked against different point
// lists.
void TestWarping::bezierLinkUndo()
{
    Document document;
    Quad *quad = bezierQuad(2, 2);
    // Both links go off before the tangents are placed, so that the vertex starts with kinks for
    // the link command to straighten.
    quad->setBezierHorizontalLink(1, 1, false);
    quad->setBezierVerticalLink(1, 1, false);
    // Kinks at vertex (3, 3) in both directions.
    quad->setWarpingPosition(4, 3, QPointF(4, 3.5));
    // The upper tangent moves a quarter to the right, off the vertical through (3, 3) and (3, 4).
    // The line before it lifted the right tangent off the horizontal in the same way.
    quad->setWarpingPosition(3, 2, QPointF(3.25, 2));
    insert(document, quad, QStringLiteral("q"));
    // Points are stored row by row. Two bezier cells give 3 * 2 + 1 = 7 points across, so point
    // (x, y) is at x + y * 7, and (2, 3) at 23.
    const QVector<QPointF> before = quad->warpingPositions();

    document.setBezierLink(0, 1, 1, true);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Link Tangents"));
    QVERIFY(quad->bezierHorizontalLink(1, 1));
    QVERIFY(quad->warpingPosition(4, 3) != QPointF(4, 3.5));
    // Kept for both later checks: redo must reach these points again, and unlinking must not move
    // them.
    const QVector<QPointF> linked = quad->warpingPositions();

    document.undo();
    QVERIFY(!quad->bezierHorizontalLink(1, 1));
    // One link step sets both directions, so its undo has to clear both.
    QVERIFY(!quad->bezierVerticalLink(1, 1));
    // The four tangents the link had turned are back.
    QCOMPARE(quad->warpingPosition(2, 3), before.at(2 + 3 * 7));
    QCOMPARE(quad->warpingPosition(4, 3), before.at(4 + 3 * 7));
    QCOMPARE(quad->warpingPosition(3, 2), before.at(3 + 2 * 7));
    QCOMPARE(quad->warpingPosition(3, 4), before.at(3 + 4 * 7));
    document.undoStack()->redo();
    QCOMPARE(quad->warpingPositions(), linked);

    // This becomes a second step even with no pause after the first. The tangents stay where the
    // link turned them; nothing brings the old kinks back except undo.
    document.setBezierLink(0, 1, 1, false);
    QCOMPARE(document.undoStack()->text(1), QStringLiteral("Unlink Tangents"));
    QVERIFY(!quad->bezierVerticalLink(1, 1));
    QCOMPARE(quad->warpingPositions(), linked);
}

// Covers the corner, where the usual four neighbours of a vertex do not exist on two sides.
void TestWarping::bezierLinkBorderVertex()
{
    Document document;
    Quad *quad = bezierQuad(2, 2);
    quad->setBezierHorizontalLink(0, 0, false);
    quad->setBezierVerticalLink(0, 0, false);
    insert(document, quad, QStringLiteral("q"));
    // Arguments 1 and 2 of the signal are the column and row of the changed point. A tangent left
    // of vertex (0, 0) would show up as column -1, one above it as row -1.
    QSignalSpy spy(&document, &Document::meshPositionChanged);

    // The corner vertex has no tangents left of it or above it: neither the
    // link nor its undo may announce such points.
    document.setBezierLink(0, 0, 0, true);
    document.undo();
    document.undoStack()->redo();
    for (const QList<QVariant> &call : spy) {
        QVERIFY(call.at(1).toInt() >= 0);
        QVERIFY(call.at(2).toInt() >= 0);
    }
    QCOMPARE(quad->warpingPosition(0, 0), QPointF(0, 0));
}

// A 2 x 2 bezier quad whose inner points around vertex (3, 3) were placed by
// hand, off the parallelograms their tangents would give them, and whose
// vertex lies off the integer grid so that moves are not exact in binary.
Quad *handPlacedQuad()
{
    Quad *quad = bezierQuad(2, 2);
    quad->setWarpingPosition(2, 2, QPointF(1.7, 2.35));
    quad->setWarpingPosition(4, 2, QPointF(4.45, 1.6));
    quad->setWarpingPosition(2, 4, QPointF(2.2, 4.9));
    quad->setWarpingPosition(4, 4, QPointF(4.3, 4.15));
    quad->setWarpingPosition(3, 3, QPointF(3.1, 2.9));
    return quad;
}

// The point is an index into the position grid, 7 wide, for "position" rows and into the vertex
// grid, 3 wide, for "uv" rows. Rows with five moves check that a merged drag goes back to its
// start and not just one move.
void TestWarping::meshStepsRestoreEveryPoint_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("moves");
    QTest::newRow("linked right tangent") << "position" << QPoint(4, 3) << 1;
    QTest::newRow("linked lower tangent") << "position" << QPoint(3, 4) << 1;
    QTest::newRow("linked tangent, one drag of five moves") << "position" << QPoint(2, 3) << 5;
    QTest::newRow("vertex") << "position" << QPoint(3, 3) << 1;
    QTest::newRow("vertex, one drag of five moves") << "position" << QPoint(3, 3) << 5;
    QTest::newRow("linked input vertex") << "uv" << QPoint(1, 1) << 1;
    QTest::newRow("linked input vertex, one drag of five moves") << "uv" << QPoint(1, 1) << 5;
}

// Undo gives back the whole mesh as it was, bit for bit, and redo the mesh
// the step left, however many points the step moved on the way.
void TestWarping::meshStepsRestoreEveryPoint()
{
    QFETCH(QString, kind);
    QFETCH(QPoint, point);
    QFETCH(int, moves);
    ManualClock clock;
    Document document;
    Quad *quad = handPlacedQuad();
    // The "uv" rows need the link, otherwise the input edit would leave the mesh positions as they
    // were and the check for a change below would fail.
    quad->setInputOutputLinked(true);
    const int row = insert(document, quad, QStringLiteral("q"));
    const QVector<QPointF> before = quad->warpingPositions();
    // UVs exist for vertices only, 3 across for two cells: (1, 1) is at 1 + 1 * 3 = 4 here, while
    // its mesh position (3, 3) is at 3 + 3 * 7 = 24.
    const QVector<QPointF> uvsBefore = quad->warpingUvs();

    for (int i = 1; i <= moves; ++i) {
        // Offsets count from the starting point, not from the last move: the fifth is (0.5, 0.35),
        // and a tenth of that for UVs. Fractions such as 0.1 have no exact binary form, so undoing
        // by subtraction could miss the old value.
        const QPointF offset(0.1 * i, 0.07 * i);
        if (kind == QLatin1String("uv"))
            document.setMeshUv(row, point.x(), point.y(), uvsBefore.at(point.x() + point.y() * 3) + offset / 10.0);
        else
            document.setMeshPosition(row, point.x(), point.y(), before.at(point.x() + point.y() * 7) + offset);
        // Five moves span 4 * 30 = 120 ms from first to last, inside the merge window, so a single
        // step is expected.
        clock.advanceMs(30);
    }
    QCOMPARE(document.undoStack()->count(), 1);
    const QVector<QPointF> after = quad->warpingPositions();
    const QVector<QPointF> uvsAfter = quad->warpingUvs();
    // Makes sure the edit did something; otherwise the undo checks would pass without proving
    // anything.
    QVERIFY(after != before);

    document.undo();
    QCOMPARE(quad->warpingPositions(), before);
    QCOMPARE(quad->warpingUvs(), uvsBefore);
    document.undoStack()->redo();
    QCOMPARE(quad->warpingPositions(), after);
    QCOMPARE(quad->warpingUvs(), uvsAfter);
}

// Undo cannot work the inner points out from the tangents here, because they were placed by hand.
// The step has to have recorded them before linking.
void TestWarping::bezierLinkRestoresInnerPoints()
{
    Document document;
    Quad *quad = handPlacedQuad();
    quad->setBezierHorizontalLink(1, 1, false);
    quad->setBezierVerticalLink(1, 1, false);
    quad->setWarpingPosition(4, 3, QPointF(4, 3.5));
    quad->setWarpingPosition(3, 2, QPointF(3.25, 2));
    const int row = insert(document, quad, QStringLiteral("q"));
    const QVector<QPointF> before = quad->warpingPositions();

    document.setBezierLink(row, 1, 1, true);
    const QVector<QPointF> linked = quad->warpingPositions();
    // Linking turned the tangents, which placed the inner points anew.
    QVERIFY(linked.at(2 + 2 * 7) != before.at(2 + 2 * 7));

    document.undo();
    QCOMPARE(quad->warpingPositions(), before);
    document.undoStack()->redo();
    QCOMPARE(quad->warpingPositions(), linked);
}

// --- Vertex command ------------------------------------------------------------------------

void TestWarping::positionsMerge_data()
{
    // The gap is used twice, between three edits. At 100 ms the last one comes 200 ms after the
    // first and still merges.
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("steps");
    QTest::newRow("rows 2 and 5 100 ms apart: one step") << 100 << 1;
    QTest::newRow("rows 2 and 5 201 ms apart: two steps") << 201 << 2;
}

// Moves rows 2, 5 and 2 again. A merged step has to hold one entry per row, with the oldest
// polygon to undo to and the newest to redo to.
void TestWarping::positionsMerge()
{
    QFETCH(int, gapMs);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    QVector<Quad *> quads;
    for (int i = 0; i < 6; ++i) {
        quads.append(new Quad);
        quads.last()->setPositions(rectangle(i, 0, 1, 1));
        insert(document, quads.last(), QStringLiteral("q%1").arg(i));
    }

    document.setPositions(2, rectangle(2, 1, 1, 1));
    clock.advanceMs(gapMs);
    document.setPositions(5, rectangle(5, 1, 1, 1));
    // A later move of row 2 in the same drag keeps row 2's first polygon.
    clock.advanceMs(gapMs);
    document.setPositions(2, rectangle(2, 2, 1, 1));

    // The steps column only tells merged from unmerged: at 201 ms the third edit does not merge
    // either, which makes three steps.
    QCOMPARE(document.undoStack()->count(), steps == 1 ? 1 : 3);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Modify Vertices"));
    if (steps == 1) {
        const auto *command = static_cast<const ChangePositionsCommand *>(document.undoCommand(0));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(command->targets(), (QSet<int>{2, 5}));
    }
    // Loops instead of a fixed number of calls, since the history holds one step or three.
    while (document.undoStack()->canUndo())
        document.undo();
    // Back to y = 0, not to the y = 1 that row 2 had before its second move.
    QCOMPARE(quads.at(2)->positions(), rectangle(2, 0, 1, 1));
    QCOMPARE(quads.at(5)->positions(), rectangle(5, 0, 1, 1));
    while (document.undoStack()->canRedo())
        document.undoStack()->redo();
    QCOMPARE(quads.at(2)->positions(), rectangle(2, 2, 1, 1));
    QCOMPARE(quads.at(5)->positions(), rectangle(5, 1, 1, 1));
}

void TestWarping::positionsEditModes_data()
{
    // The first column is the edit mode when the points are set, the second the mode expected
    // after redo. Undo goes to mode 0 in both rows.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("redoneMode");
    // The drawing adds points while the surface is in mode 1; by the time
    // they are redone the drawing has ended.
    QTest::newRow("drawn point by point") << 1 << 0;
    QTest::newRow("points edited") << 2 << 2;
}

void TestWarping::positionsEditModes()
{
    QFETCH(int, mode);
    QFETCH(int, redoneMode);
    Document document;
    auto *mask = new K4::Polygon;
    const int row = insert(document, mask, QStringLiteral("m"));
    // Set before the edit, because the step records the mode the surface is in at that moment.
    document.setEditMode(row, mode);

    document.setPositions(row, QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
    document.undo();
    QCOMPARE(document.editMode(row), 0);
    QVERIFY(mask->positions().isEmpty());
    document.undoStack()->redo();
    QCOMPARE(document.editMode(row), redoneMode);
    QCOMPARE(mask->positions().size(), 3);
}

void TestWarping::positionsMergedRowKeepsItsEditMode()
{
    ManualClock clock;
    Document document;
    auto *first = new K4::Polygon;
    auto *second = new K4::Polygon;
    insert(document, first, QStringLiteral("a"));
    insert(document, second, QStringLiteral("b"));

    document.setPositions(0, QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
    // Changing the mode adds no step of its own, as the count of 1 below shows. Doing it between
    // the edits gives the merged step two rows with different recorded modes, 0 and 2.
    document.setEditMode(1, 2);
    clock.advanceMs(50);
    document.setPositions(1, QPolygonF({QPointF(2, 0), QPointF(3, 0), QPointF(3, 1)}));
    QCOMPARE(document.undoStack()->count(), 1);

    document.undo();
    QCOMPARE(document.editMode(0), 0);
    QCOMPARE(document.editMode(1), 0);
    // The absorbed row comes back in the mode it was recorded with.
    document.undoStack()->redo();
    QCOMPARE(document.editMode(0), 0);
    QCOMPARE(document.editMode(1), 2);
}

void TestWarping::polygonPointCountUndo_data()
{
    // The polygons of a row are set one after the other within the merge window, as one drag.
    QTest::addColumn<QVector<QPolygonF>>("drag");
    const QPolygonF square({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)});
    const QPolygonF three({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)});
    const QPolygonF five({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0.5, 1.5), QPointF(0, 1)});
    QTest::newRow("shrunk from four points to three") << QVector<QPolygonF>{three};
    // Ends with as many points as it began with, so a comparison of the counts before and after
    // would wrongly find no input side to restore.
    QTest::newRow("shrunk and grown again in one drag") << QVector<QPolygonF>{three, square};
    QTest::newRow("grown to five points") << QVector<QPolygonF>{five};
}

// A free polygon's input side follows its point count: undo puts back the
// input points, the input frame and the input handle the polygon had, redo
// the ones the step left.
void TestWarping::polygonPointCountUndo()
{
    QFETCH(QVector<QPolygonF>, drag);
    ManualClock clock;
    Document document;
    auto *polygon = new K4::Polygon;
    polygon->setPositionsLinked(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}));
    // Uneven points, unlike the output polygon, so that undo passes only with the recorded input
    // points and not with default or copied ones.
    polygon->setUvsLinked(QPolygonF({QPointF(0.1, 0.2), QPointF(0.9, 0.1), QPointF(0.8, 0.9), QPointF(0.2, 0.8)}));
    polygon->setPositionUv(QPointF(0.3, 0.4));
    const int row = insert(document, polygon, QStringLiteral("p"));
    // The whole serialized polygon is compared, which covers the input frame and the handle
    // together with the points.
    const QVariantMap before = polygon->toVariantMap();

    for (const QPolygonF &points : drag) {
        document.setPositions(row, points);
        clock.advanceMs(30);
    }
    QCOMPARE(document.undoStack()->count(), 1);
    const QVariantMap after = polygon->toVariantMap();

    // The spies are created after the drag, so what they hold comes from the undo: views must be
    // told of the input points and the handle as well.
    SurfaceChangeSpy uvs(&document, SurfaceField::UvX);
    QSignalSpy handle(&document, &Document::positionUvChanged);
    document.undo();
    QCOMPARE(polygon->toVariantMap(), before);
    QCOMPARE(polygon->polygonUvs().size(), 4);
    QVERIFY(!uvs.isEmpty());
    QVERIFY(!handle.isEmpty());
    document.undoStack()->redo();
    QCOMPARE(polygon->toVariantMap(), after);
}

// --- Target-list commands ------------------------------------------------------------------

void TestWarping::meshSettingsUndo_data()
{
    // The edit flips this flag, so the two rows also check warping being turned on and turned off.
    QTest::addColumn<bool>("warpingBefore");
    QTest::newRow("warping off before: settings only") << false;
    QTest::newRow("warping on before: settings and mesh") << true;
}

void TestWarping::meshSettingsUndo()
{
    QFETCH(bool, warpingBefore);
    Document document;
    Quad *quad = bezierQuad(2, 2);
    quad->setWarpingEnabled(warpingBefore);
    quad->setSubdivisionLevel(8);
    insert(document, quad, QStringLiteral("q"));
    const QVariantList before = quadState(document, 0);
    // Warping, bezier, the two grids, the link, the size, the subdivision.
    auto settings = [&] { return quadState(document, 0).mid(4, 7); };
    // Kept apart from the full state because with warping off before, undo gives back these seven
    // settings but not the mesh points.
    const QVariantList settingsBefore = settings();

    // Another grid: the point lists no longer fit the old size.
    document.modifyMeshSettings({0}, !warpingBefore, false, true, true, false, QSize(3, 1), 4);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Modify Quad Mesh Settings"));
    QCOMPARE(quad->isWarpingEnabled(), !warpingBefore);
    QCOMPARE(quad->warpingSize(), QSize(3, 1));
    QCOMPARE(quad->subdivisionLevel(), 4);
    const QVariantList after = quadState(document, 0);

    // Created after the edit, so that the count below is that of the undo alone.
    QSignalSpy positions(&document, &Document::meshPositionsChanged);
    document.undo();
    QCOMPARE(settings(), settingsBefore);
    // The recorded mesh comes back only where warping was on.
    QCOMPARE(positions.count(), warpingBefore ? 1 : 0);
    if (warpingBefore)
        QCOMPARE(quadState(document, 0), before);
    // Redo is held to the full state in both rows, points included, whatever the undo restored.
    document.undoStack()->redo();
    QCOMPARE(quadState(document, 0), after);
}

void TestWarping::resetMeshUndo()
{
    Document document;
    Quad *quad = bezierQuad(2, 1);
    insert(document, quad, QStringLiteral("q"));
    // Moved off its place directly on the quad, which adds no step. Without it the UVs might
    // already equal the reset ones, and the check for a change below could not tell.
    quad->setWarpingUv(1, 1, QPointF(0.4, 0.9));
    const QVector<QPointF> positions = quad->warpingPositions();
    const QVector<QPointF> uvs = quad->warpingUvs();
    QSignalSpy spy(&document, &Document::meshPositionsChanged);

    document.resetMesh({0});
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Reset Warping Mesh"));
    // The fixture's mesh starts at (0, 0), so a corner at (-1, -1) shows that the reset laid out
    // the grid anew.
    QCOMPARE(quad->warpingPosition(0, 0), QPointF(-1, -1));
    QVERIFY(quad->warpingUvs() != uvs);
    document.undo();
    QCOMPARE(quad->warpingPositions(), positions);
    QCOMPARE(quad->warpingUvs(), uvs);
    // One signal for the reset and one for its undo: the mesh is announced as a whole, not point
    // by point.
    QCOMPARE(spy.count(), 2);
}

// Spherizing turns bezier on and shrinks the grid to 1 x 1, so undo has to restore the kind and
// size of the grid along with its points. Flags outside that must keep their present values.
void TestWarping::spherizeUndo()
{
    Document document;
    auto *quad = new Quad;
    quad->setWarpingEnabled(true);
    quad->setWarpingSize(QSize(3, 2));
    insert(document, quad, QStringLiteral("q"));
    const QVector<QPointF> positions = quad->warpingPositions();
    const QVector<QPointF> uvs = quad->warpingUvs();

    document.spherizeMesh({0});
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Spherize Warping Mesh"));
    QVERIFY(quad->isBezierEnabled());
    QCOMPARE(quad->warpingSize(), QSize(1, 1));

    // Flags the spherize step never touched, changed since: undo leaves them.
    quad->setShowUvGrid(true);
    quad->setShowMeshGrid(true);
    quad->setInputOutputLinked(false);
    quad->setSubdivisionLevel(5);
    document.undo();
    QVERIFY(quad->isWarpingEnabled());
    QVERIFY(!quad->isBezierEnabled());
    QCOMPARE(quad->warpingSize(), QSize(3, 2));
    QCOMPARE(quad->warpingPositions(), positions);
    QCOMPARE(quad->warpingUvs(), uvs);
    QVERIFY(quad->showUvGrid());
    QVERIFY(quad->showMeshGrid());
    QVERIFY(!quad->isInputOutputLinked());
    QCOMPARE(quad->subdivisionLevel(), 5);
}

// The number of targets goes into the command's text as the plural count, so that translations can
// choose a form for it.
void TestWarping::resetQuadTextAndCount()
{
    Document document;
    for (int i = 0; i < 3; ++i)
        insert(document, new Quad, QStringLiteral("q%1").arg(i));

    // Installed before the reset, because the text is looked up while the command is made, and
    // removed straight after. The single entry 3 shows one lookup, for three targets.
    CountingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    document.resetQuad({0, 1, 2});
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(translator.counts, QVector<int>{3});
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Reset Quad"));
}

// Listens to the four change signals during the undo and notes their order and the bypass count at
// that moment. A change to the order in which undo restores the values makes this fail even if the
// final values are right.
void TestWarping::resetQuadUndoOrder()
{
    Document document;
    Quad *quad = new Quad;
    quad->setPositions(rectangle(0, 0, 3, 1));
    // Rotations and rectangles differ from those of a new quad, so the reset changes all four and
    // undo has something to announce for each.
    quad->setRotation(10.0);
    quad->setRotationUv(5.0);
    quad->setUvs(rectangle(0.1, 0.1, 0.5, 0.5));
    insert(document, quad, QStringLiteral("q"));
    document.resetQuad({0});

    QStringList order;
    QVector<int> counts;
    // Builds a listener for one field. The name is captured by copy because the parameter is gone
    // once this returns, while the two lists are captured by reference.
    auto note = [&](const char *name) {
        return [&, name](int) {
            order.append(QLatin1String(name));
            counts.append(document.undoBypassCount());
        };
    };
    // Connected after the reset, so that just the undo is recorded.
    onSurfaceChange(&document, SurfaceField::Rot, this, note("rotation"));
    onSurfaceChange(&document, SurfaceField::UvRot, this, note("rotationUv"));
    onSurfaceChange(&document, SurfaceField::Handles, this, note("positions"));
    onSurfaceChange(&document, SurfaceField::UvX, this, note("uvs"));

    document.undo();
    QCOMPARE(order, (QStringList{"rotation", "rotationUv", "positions", "uvs"}));
    // Each of the four listeners runs while the bypass count is 1; the next check wants it back at
    // 0 once the undo is over.
    QCOMPARE(counts, QVector<int>(4, 1));
    QCOMPARE(document.undoBypassCount(), 0);
    QCOMPARE(quad->positions(), rectangle(0, 0, 3, 1));
    QCOMPARE(quad->rotation(), 10.0);
    QCOMPARE(quad->rotationUv(), 5.0);
    QCOMPARE(quad->uvs(), rectangle(0.1, 0.1, 0.5, 0.5));
}

// --- Log lines and the undo walk -------------------------------------------------------------

void TestWarping::logLines()
{
    // Runs each kind of command once and then undoes them all. A push runs redo, so the log shows
    // eight redo lines in order of the edits, then eight undo lines in reverse.
    Document document;
    insert(document, bezierQuad(1, 1), QStringLiteral("q"));
    // Starts after the insert, so that its messages stay out of the comparison.
    LogCapture log;

    document.setMeshPosition(0, 1, 0, QPointF(1, 0.5));
    document.setMeshUv(0, 1, 1, QPointF(0.9, 0.9));
    document.setBezierLink(0, 0, 0, false);
    document.setPositions(0, rectangle(0, 0, 2, 2));
    document.modifyMeshSettings({0}, true, true, false, false, true, QSize(1, 1), 4);
    document.resetMesh({0});
    document.spherizeMesh({0});
    document.resetQuad({0});
    while (document.undoStack()->canUndo())
        document.undo();

    // The lines are matched word for word, so a change to a command's name or logged values has to
    // be repeated here. The link command logs the value it sets: false on redo, true when undo
    // puts the link back.
    const QStringList expected = {
        "INFO: virtual void ChangeMeshPositionCommand::redo() 0",
        "INFO: virtual void ChangeMeshUvCommand::redo() 0",
        "INFO: virtual void ChangeBezierLinkCommand::redo() 0 false",
        "INFO: virtual void ChangePositionsCommand::redo() QSet(0)",
        "INFO: virtual void ModifyMeshSettingsCommand::redo() QVector(0) true 4",
        "INFO: virtual void ResetMeshCommand::redo() QVector(0)",
        "INFO: virtual void SpherizeMeshCommand::redo() QVector(0)",
        "INFO: virtual void ResetQuadCommand::redo() QVector(0)",
        "INFO: virtual void ResetQuadCommand::undo() QVector(0)",
        "INFO: virtual void SpherizeMeshCommand::undo() QVector(0)",
        "INFO: virtual void ResetMeshCommand::undo() QVector(0)",
        "INFO: virtual void ModifyMeshSettingsCommand::undo() QVector(0)",
        "INFO: virtual void ChangePositionsCommand::undo() QSet(0)",
        "INFO: virtual void ChangeBezierLinkCommand::undo() 0 true",
        "INFO: virtual void ChangeMeshUvCommand::undo() 0",
        "INFO: virtual void ChangeMeshPositionCommand::undo() 0",
    };
    QCOMPARE(infoLines(log), expected);
}

// Runs ten different edits on one history and checks the state at every stop, which catches a
// command that leaves behind something a neighbouring one relies on.
void TestWarping::undoWalk()
{
    ManualClock clock;
    Document document;
    Quad *quad = bezierQuad(2, 2);
    quad->setRotation(12.0);
    insert(document, quad, QStringLiteral("q"));
    auto *polygon = new K4::Polygon;
    polygon->setPositionsLinked(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
    polygon->setUvsLinked(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
    insert(document, polygon, QStringLiteral("p"));

    // Includes the polygon's input points, because the edit that grows it from three points to
    // four changes them too.
    auto snapshot = [&] { return QVariantList{quadState(document, 0), polygon->positions(), polygon->polygonUvs()}; };
    // Entry i is the state after i steps, with the starting state at 0, so the list ends up one
    // longer than the steps.
    QList<QVariantList> states{snapshot()};
    // The order matters. The tangent at (4, 3) is moved while its vertex is unlinked, and the
    // three mesh commands at the end each start from the grid the one before left.
    const QList<std::function<void()>> steps = {
        [&] { document.setMeshPosition(0, 3, 3, QPointF(3.5, 2.5)); },
        [&] { document.setBezierLink(0, 1, 1, false); },
        [&] { document.setMeshPosition(0, 4, 3, QPointF(4.5, 4)); },
        [&] { document.setMeshUv(0, 2, 2, QPointF(0.8, 0.7)); },
        [&] { document.setPositions(1, QPolygonF({QPointF(0, 0), QPointF(2, 0), QPointF(2, 2), QPointF(0, 1)})); },
        [&] { document.resetQuad({0}); },
        // Linked again before the grid changes kind: the settings command
        // records no link flags, and a bezier grid made anew links them all.
        [&] { document.setBezierLink(0, 1, 1, true); },
        [&] { document.modifyMeshSettings({0}, true, false, false, false, true, QSize(3, 3), 8); },
        [&] { document.spherizeMesh({0}); },
        [&] { document.resetMesh({0}); },
    };
    for (const auto &step : steps) {
        step();
        states.append(snapshot());
        // Keeps the steps beyond the merge window, so that one undo matches one entry of the list.
        clock.advanceMs(1000);
    }
    QCOMPARE(document.undoStack()->count(), steps.size());
    // Undoing step i + 1 must lead to state i: the first undo goes from state 10 to state 9, the
    // last to state 0.
    for (int i = steps.size() - 1; i >= 0; --i) {
        document.undo();
        QVERIFY2(snapshot() == states.at(i), qPrintable(QStringLiteral("undo to state %1").arg(i)));
    }
    // Redo starts from state 0, so the first one is compared with state 1.
    for (int i = 1; i <= steps.size(); ++i) {
        document.undoStack()->redo();
        QVERIFY2(snapshot() == states.at(i), qPrintable(QStringLiteral("redo to state %1").arg(i)));
    }
}

// The moc output is included below because the class with Q_OBJECT is defined in a source file and
// not in a header.
KORVALITE_TEST_MAIN(TestWarping)
#include "tst_warping.moc"
