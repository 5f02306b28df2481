/*
 * Checks how Document edits the lines of a line container: adding, removing, replacing, selecting,
 * restyling, and building them from the edges of 3D surfaces. The tests share one fixture, a quad
 * at row 0 and a line container at row 1, which is built without adding an undo step, so undo
 * counts start at zero. A test edits through the document, then compares three results: the
 * container's state, the recorded signals and the undo stack. Methods with a leading underscore
 * are called to apply a change directly, while the others are mostly checked for the undo step
 * they leave. Spies must be created after the fixture and before the edit, or they would record
 * the wrong signals.
 */
#include "document/document.h"
#include "media/library/visual.h"
#include "surface3d/surface3d.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/quad.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testmain.h"
#include "undo/linecommands.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

namespace {

// Milliseconds the manual clock moves between edits in widthFollowsSelection, which expects those
// edits as separate undo steps.
const qint64 Apart = 1000;

// Two-point polygon, start point first. It serves both as line positions and as input polygon,
// since both are compared as QPolygonF.
QPolygonF segment(double x1, double y1, double x2, double y2)
{
    return QPolygonF() << QPointF(x1, y1) << QPointF(x2, y2);
}

// A container with `count` lines, each with its own positions, the shared
// input polygon (0, 0.2)-(1, 0.8), width 10 + i and alternating caps.
LineContainer *makeContainer(int count)
{
    auto *container = new LineContainer(QStringLiteral("lines"));
    for (int i = 0; i < count; ++i) {
        // The setters run before insertLine and before the container is in a document, so building
        // the fixture reaches no spy. For i = 2 the line runs from (0.2, 0) to (0.2, 1), with
        // width 12 and a flat cap.
        auto *line = new Line(container);
        line->setPositions(segment(0.1 * i, 0.0, 0.1 * i, 1.0));
        line->setPolygonUvs(segment(0.0, 0.2, 1.0, 0.8));
        line->setWidth(10.0f + float(i));
        line->setCapStyle(i % 2 == 0 ? int(Qt::FlatCap) : int(Qt::RoundCap));
        container->insertLine(i, line);
    }
    return container;
}

// Row 0: a quad; row 1: a line container with `count` lines.
LineContainer *setUp(Document &document, int count)
{
    // The row given to beginSurfaceInsertion must be the row then inserted, and the end call must
    // follow before the next begin. This path bypasses the undo stack.
    document.beginSurfaceInsertion(0);
    document._insertSurface(0, -1, new Quad(QStringLiteral("quad")));
    document.endSurfaceInsertion();
    document.beginSurfaceInsertion(1);
    document._insertSurface(1, -1, makeContainer(count));
    document.endSurfaceInsertion();
    // The cast is unchecked and holds because row 1 has just received the container.
    return static_cast<LineContainer *>(document.surfaceAt(1));
}

// Reduces recorded signals to (surface row, line index) pairs in the order of emission. The first
// argument must exist.
QList<QPair<int, int>> calls(const QSignalSpy &spy)
{
    QList<QPair<int, int>> list;
    for (const QList<QVariant> &call : spy)
        list.append(qMakePair(call.at(0).toInt(), call.value(1).toInt()));
    return list;
}

// Expected counterpart of calls(): sequence(1, {4, 3}) gives (1, 4), (1, 3). Order counts in the
// comparison.
QList<QPair<int, int>> sequence(int row, std::initializer_list<int> lines)
{
    QList<QPair<int, int>> list;
    for (int line : lines)
        list.append(qMakePair(row, line));
    return list;
}

// A 3D surface whose mesh shows the given edges on the stage.
class EdgesSurface3D : public Surface3D
{
public:
    explicit EdgesSurface3D(const QVector<QLineF> &edges) : m_edges(edges) {}
    // Returns the stored list as it is, so a test controls the number and coordinates of edges
    // without building a mesh.
    QVector<QLineF> projectedEdgeLines() const override { return m_edges; }

private:
    QVector<QLineF> m_edges;
};

// Vertical edges at x = 0, 1, 2 and so on, from y = 0 to y = 10. Being distinct, they show in a
// comparison which edge became which line.
QVector<QLineF> edges(int count)
{
    QVector<QLineF> list;
    for (int i = 0; i < count; ++i)
        list.append(QLineF(i, 0.0, i, 10.0));
    return list;
}

// Appends the surfaces at the end of the list.
void append(Document &document, std::initializer_list<Surface *> surfaces)
{
    for (Surface *surface : surfaces) {
        // Read anew for each surface because the list grows. After setUp() the first appended
        // surface lands on row 2, the next on row 3.
        const int row = document.rowCount();
        document.beginSurfaceInsertion(row);
        document._insertSurface(row, -1, surface);
        document.endSurfaceInsertion();
    }
}

// Copies the positions into a list of its own, so a snapshot taken before an edit can be compared
// after it.
QList<QPolygonF> positions(const LineContainer *container)
{
    QList<QPolygonF> list;
    for (int i = 0; i < container->lineCount(); ++i)
        list.append(container->linePositions(i));
    return list;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to supply rows to
// the test of the same name. Each test builds its own Document, so no lines, selection or undo
// steps carry over.
class TestDocumentLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addFirstLine();
    void addLaterLineOpensMacro();
    void addLineOnOtherKind();
    void uvsGoToEveryLine();
    void unchangedUvsPushEmptyStep();
    void positionsUnchangedPushNothing();
    void bypassAppliesDirectly();
    void replaceLines();
    void replaceWithNoSegments();
    void removeLineKeepsSelection_data();
    void removeLineKeepsSelection();
    void selectLine();
    void widthFollowsSelection();
    void settingsSignals_data();
    void settingsSignals();
    void styleNormalised_data();
    void styleNormalised();
    void settersCompareFirst();
    void otherKindsAreLeftAlone();
    void linesFromSurface3DRefused_data();
    void linesFromSurface3DRefused();
    void linesFromFirstFittingSurface3D();
    void linesFromSurface3DLimitIsExclusive();
    void aDamagedLineLimitTakesTheDefault_data();
    void aDamagedLineLimitTakesTheDefault();
};

void TestDocumentLines::addFirstLine()
{
    Document document;
    LineContainer *container = setUp(document, 0);
    QSignalSpy added(&document, &Document::lineAdded);

    document.addLine(1);
    QCOMPARE(container->lineCount(), 1);
    QCOMPARE(container->lineAt(0)->name(), QStringLiteral("Line 0"));
    // With no earlier line to copy from, the input polygon is the horizontal middle line, v = 0.5.
    QCOMPARE(container->lineUvs(0), segment(0, 0.5, 1, 0.5));
    QCOMPARE(calls(added), sequence(1, {0}));
    // No macro of its own: the first line belongs to the container's creation.
    QCOMPARE(document.openMacroCount(), 0);
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Add Line"));
}

void TestDocumentLines::addLaterLineOpensMacro()
{
    Document document;
    LineContainer *container = setUp(document, 3);
    // A macro left open by the previous line.
    document.beginMacro(QStringLiteral("Add Line"));
    // Gives the open macro a command, so it is a real undo step when addLine() closes it.
    document.pushCommand(new ChangeLineWidthCommand(&document, {1}, 5.0));
    QCOMPARE(document.openMacroCount(), 1);

    document.addLine(1);
    QCOMPARE(container->lineCount(), 4);
    QCOMPARE(container->lineAt(3)->name(), QStringLiteral("Line 3"));
    // A later line takes over the input polygon its siblings share instead of the middle line a
    // first line gets.
    QCOMPARE(container->lineUvs(3), segment(0, 0.2, 1, 0.8));
    // The previous macro was closed and a new one opened, still open.
    QCOMPARE(document.openMacroCount(), 1);
    QCOMPARE(document.undoStack()->count(), 2);
    // QUndoStack does not undo inside an open macro, so it is closed before the undo below. The
    // count stays at 2 because the open macro was already counted.
    QVERIFY(document.endMacro());
    QCOMPARE(document.undoStack()->count(), 2);
    QCOMPARE(document.undoStack()->text(1), QStringLiteral("Add Line"));

    document.undo();
    QCOMPARE(container->lineCount(), 3);
}

void TestDocumentLines::addLineOnOtherKind()
{
    Document document;
    setUp(document, 0);
    document.addLine(0);
    // Row 7 lies past the two rows of the fixture. Like the quad, it must leave neither an undo
    // step nor a macro name waiting.
    document.addLine(7);
    QCOMPARE(document.undoStack()->count(), 0);
    QVERIFY(document.pendingMacroNames().isEmpty());
}

void TestDocumentLines::uvsGoToEveryLine()
{
    Document document;
    LineContainer *container = setUp(document, 5);
    QSignalSpy spy(&document, &Document::lineUvsChanged);

    document.setLineUvs(1, 2, segment(0.1, 0.1, 0.9, 0.9));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(container->lineUvs(i), segment(0.1, 0.1, 0.9, 0.9));
    QCOMPARE(calls(spy), sequence(1, {0, 1, 2, 3, 4}));
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Line Uvs"));
}

void TestDocumentLines::unchangedUvsPushEmptyStep()
{
    Document document;
    LineContainer *container = setUp(document, 3);
    QSignalSpy spy(&document, &Document::lineUvsChanged);
    document.setLineUvs(1, 0, container->lineUvs(0));
    // Unlike positions, an unchanged input polygon still adds an undo step. Neither applying nor
    // undoing it emits a signal, since no line differs.
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(spy.count(), 0);
    document.undo();
    QCOMPARE(spy.count(), 0);
}

void TestDocumentLines::positionsUnchangedPushNothing()
{
    Document document;
    LineContainer *container = setUp(document, 3);
    document.setLinePositions(1, 1, container->linePositions(1));
    // Within 1e-12 counts as the same points.
    document.setLinePositions(1, 1, segment(0.1 + 1e-13, 0.0, 0.1, 1.0));
    QCOMPARE(document.undoStack()->count(), 0);

    QSignalSpy spy(&document, &Document::linePositionsChanged);
    document.setLinePositions(1, 1, segment(0.1, 0.0, 0.2, 0.9));
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(container->linePositions(1), segment(0.1, 0.0, 0.2, 0.9));
    QCOMPARE(calls(spy), sequence(1, {0}));
}

void TestDocumentLines::bypassAppliesDirectly()
{
    Document document;
    LineContainer *container = setUp(document, 3);
    QSignalSpy positions(&document, &Document::linePositionsChanged);
    // While this is set, the same public setters change the container at once and push nothing.
    document.setUndoBypassed(true);
    document.setLinePositions(1, 2, segment(0, 0, 0.5, 0.5));
    document.setLineUvs(1, 2, segment(0, 0.3, 1, 0.3));
    document.setUndoBypassed(false);
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(container->linePositions(2), segment(0, 0, 0.5, 0.5));
    QCOMPARE(container->lineUvs(0), segment(0, 0.3, 1, 0.3));
    // The direct setter announces the line itself.
    QCOMPARE(calls(positions), sequence(1, {2}));
}

void TestDocumentLines::replaceLines()
{
    Document document;
    LineContainer *container = setUp(document, 5);
    QSignalSpy added(&document, &Document::lineAdded);
    QSignalSpy removed(&document, &Document::lineRemoved);

    document.setLineContainerLines(1, {QLineF(0, 0, 1, 0), QLineF(0, 0.5, 1, 0.5), QLineF(0, 1, 1, 1)});
    // Lines go from the highest index down, so the indexes still to be removed stay valid.
    QCOMPARE(calls(removed), sequence(1, {4, 3, 2, 1, 0}));
    // Three lines arrive, but lineAdded is emitted once, with index 0. A listener has to read the
    // whole container and not count signals.
    QCOMPARE(calls(added), sequence(1, {0}));
    QCOMPARE(container->lineCount(), 3);
    QCOMPARE(container->linePositions(2), segment(0, 1, 1, 1));
    // The new lines get the middle line as input polygon; the old (0, 0.2)-(1, 0.8) is not carried
    // over.
    QCOMPARE(container->lineUvs(2), segment(0, 0.5, 1, 0.5));
    for (const Line *line : container->lines())
        QCOMPARE(line->container(), container);

    document.undo();
    QCOMPARE(container->lineCount(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(container->linePositions(i), segment(0.1 * i, 0.0, 0.1 * i, 1.0));
        QCOMPARE(container->lineUvs(i), segment(0.0, 0.2, 1.0, 0.8));
        QCOMPARE(container->lineAt(i)->width(), 10.0f + float(i));
        QCOMPARE(container->lineAt(i)->capStyle(), i % 2 == 0 ? int(Qt::FlatCap) : int(Qt::RoundCap));
    }
}

void TestDocumentLines::replaceWithNoSegments()
{
    Document document;
    LineContainer *container = setUp(document, 2);
    // An empty list does not clear the container; it is ignored, as is a replacement aimed at the
    // quad in row 0.
    document.setLineContainerLines(1, {});
    document.setLineContainerLines(0, {QLineF(0, 0, 1, 1)});
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(container->lineCount(), 2);
}

void TestDocumentLines::removeLineKeepsSelection_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QVector<int>>("after");
    QTest::newRow("above the removed line: renumbered") << 3 << 1 << QVector<int>{2};
    QTest::newRow("below the removed line: kept") << 0 << 1 << QVector<int>{0};
    QTest::newRow("the removed line itself: none left") << 1 << 1 << QVector<int>{};
}

void TestDocumentLines::removeLineKeepsSelection()
{
    QFETCH(int, selected);
    QFETCH(int, removed);
    QFETCH(QVector<int>, after);
    Document document;
    LineContainer *container = setUp(document, 4);
    document.selectLine(1, selected, true);
    document.removeLine(1, removed);
    QCOMPARE(container->selectedLines(), after);
    QCOMPARE(container->lineCount(), 3);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Remove Line"));
}

void TestDocumentLines::selectLine()
{
    Document document;
    LineContainer *container = setUp(document, 4);
    document.selectLine(1, 2, true);
    document.selectLine(1, 3, true);
    QCOMPARE(container->selectedLines(), QVector<int>{3});
    // Losing the selection: another line leaves it as it is, the selected
    // line empties it.
    document.selectLine(1, 2, false);
    QCOMPARE(container->selectedLines(), QVector<int>{3});
    document.selectLine(1, 3, false);
    QVERIFY(container->selectedLines().isEmpty());
    document.selectLine(1, 1, true);
    document.clearLineSelection(1);
    QVERIFY(container->selectedLines().isEmpty());
    // Selection is not undoable: none of the calls above left a step.
    QCOMPARE(document.undoStack()->count(), 0);
}

void TestDocumentLines::widthFollowsSelection()
{
    // Declared before the document, so it is in place when the document is built and outlives it.
    ManualClock clock;
    Document document;
    LineContainer *container = setUp(document, 4);
    QSignalSpy spy(&document, &Document::lineSettingsChanged);

    // The list holds surface rows, not line indexes. With nothing selected, the width goes to all
    // four lines of row 1, announced by a single signal.
    document.setLineWidth({1}, 30.0);
    for (const Line *line : container->lines())
        QCOMPARE(line->width(), 30.0f);
    QCOMPARE(calls(spy), sequence(1, {0}));

    clock.advanceMs(Apart);
    document.selectLine(1, 2, true);
    document.setLineWidth({1}, 40.0);
    QCOMPARE(container->lineAt(2)->width(), 40.0f);
    QCOMPARE(container->lineAt(1)->width(), 30.0f);
    QCOMPARE(document.undoStack()->text(1), QStringLiteral("Change Lines Width"));

    clock.advanceMs(Apart);
    spy.clear();
    // Without a selection the style again reaches the whole container. The spy is emptied first so
    // that only signals of the style change are compared.
    document.clearLineSelection(1);
    document.setLineStyle({1}, 0);
    // One signal per line that changed: 1 and 3 were round.
    QCOMPARE(calls(spy), sequence(1, {1, 3}));
    QCOMPARE(document.undoStack()->text(2), QStringLiteral("Change Lines Style"));
}

void TestDocumentLines::settingsSignals_data()
{
    QTest::addColumn<bool>("switchTextured");
    QTest::newRow("textured flag switched") << true;
    QTest::newRow("textured flag kept") << false;
}

void TestDocumentLines::settingsSignals()
{
    QFETCH(bool, switchTextured);
    Document document;
    LineContainer *container = setUp(document, 2);
    SurfaceChangeSpy settings(&document, SurfaceField::LineThickness);
    QSignalSpy geometry(&document, &Document::linesGeometryChanged);
    SurfaceChangeSpy visual(&document, SurfaceField::MediaNumber);

    // A copy, changed in one or two fields and handed back whole. Comparing it with the
    // container's settings afterwards shows that the other fields survived.
    LineContainerSettings changed = container->settings();
    changed.blur = 0.5f;
    if (switchTextured)
        changed.textured = !changed.textured;
    document.modifyLinesSettings({1}, changed);
    QVERIFY(container->settings() == changed);
    // One notice per edit, even when blur and the textured flag change together.
    QCOMPARE(settings.count(), 1);
    // The blur alone leaves geometry and media untouched; only switching the textured flag
    // announces both.
    QCOMPARE(geometry.count(), switchTextured ? 1 : 0);
    QCOMPARE(visual.count(), switchTextured ? 1 : 0);
    // Without the switch the spy is empty, and at(0) would be out of range.
    if (switchTextured)
        QCOMPARE(visual.at(0).at(0).toInt(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Lines Settings"));
}

// A style is not a Qt cap value: 0 means flat, and each other value tried here, negative ones
// included, gives a round cap.
void TestDocumentLines::styleNormalised_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("cap");
    QTest::newRow("0: flat") << 0 << int(Qt::FlatCap);
    QTest::newRow("1: round") << 1 << int(Qt::RoundCap);
    QTest::newRow("5: round") << 5 << int(Qt::RoundCap);
    QTest::newRow("square cap value: round") << int(Qt::SquareCap) << int(Qt::RoundCap);
    QTest::newRow("-1: round") << -1 << int(Qt::RoundCap);
}

void TestDocumentLines::styleNormalised()
{
    QFETCH(int, style);
    QFETCH(int, cap);
    Document document;
    LineContainer *container = setUp(document, 2);
    document._setLineStyle(1, 0, style);
    document._setLineStyle(1, 1, style);
    QCOMPARE(container->lineAt(0)->capStyle(), cap);
    QCOMPARE(container->lineAt(1)->capStyle(), cap);
}

void TestDocumentLines::settersCompareFirst()
{
    Document document;
    LineContainer *container = setUp(document, 3);
    QSignalSpy line(&document, &Document::lineSettingsChanged);
    SurfaceChangeSpy settings(&document, SurfaceField::LineThickness);
    QSignalSpy positions(&document, &Document::linePositionsChanged);
    QSignalSpy uvs(&document, &Document::lineUvsChanged);

    document._setLineWidth(1, 2, 12.0);
    document._setLineStyle(1, 1, 32);
    document._setLineStyle(1, 0, 0);
    document._setLinesSettings(1, container->settings());
    document._setLinePositions(1, 0, container->linePositions(0));
    document._setLineUvs(1, 0, container->lineUvs(0));
    // Counts cannot be negative, so a sum of 0 means that each spy is empty.
    QCOMPARE(line.count() + settings.count() + positions.count() + uvs.count(), 0);

    // A real change does emit, which shows that the silence above was not a dead connection. The
    // direct setter names the line, 2.
    document._setLineWidth(1, 2, 13.0);
    QCOMPARE(calls(line), sequence(1, {2}));
    QCOMPARE(container->lineAt(2)->width(), 13.0f);
}

void TestDocumentLines::otherKindsAreLeftAlone()
{
    Document document;
    LineContainer *container = setUp(document, 2);
    QSignalSpy added(&document, &Document::lineAdded);
    document._setLineUvs(0, 0, segment(0, 0, 1, 1));
    document._setLinePositions(0, 0, segment(0, 0, 1, 1));
    document._setLineContainerLines(0, {QLineF(0, 0, 1, 1)});
    document._setLinePositions(1, 5, segment(0, 0, 1, 1));
    // A line with no place is not kept (and not leaked).
    document._addLine(0, 0, new Line(container));
    document._addLine(1, 9, new Line(container));
    QCOMPARE(added.count(), 0);
    QCOMPARE(container->lineCount(), 2);
    QVERIFY(!document.lineAt(0, 0));
    // Index 2 equals the line count, the first one past the end, and gives null just as the quad's
    // row does.
    QVERIFY(!document.lineAt(1, 2));
    QVERIFY(document.lineAt(1, 1));
}

void TestDocumentLines::linesFromSurface3DRefused_data()
{
    // Rows 2 to 4: 3D surfaces with no edge, 2500 edges and 3 edges.
    QTest::addColumn<QVector<int>>("rows");
    // Row 4 would fit on its own. A single row of another kind refuses the whole request, whatever
    // the order.
    QTest::newRow("quad after a fitting surface") << QVector<int>{4, 0};
    QTest::newRow("line container among the rows") << QVector<int>{1, 4};
    // A surface without edges also refuses the request instead of being skipped in favour of row
    // 4.
    QTest::newRow("surface with no edge") << QVector<int>{2, 4};
    // 2500 edges exceed the default limit of 2000. Such a surface is passed over, and here no
    // other one is left to try.
    QTest::newRow("only too many edges") << QVector<int>{3};
}

void TestDocumentLines::linesFromSurface3DRefused()
{
    QFETCH(QVector<int>, rows);
    Document document;
    const LineContainer *container = setUp(document, 2);
    append(document, {new Surface3D, new EdgesSurface3D(edges(2500)), new EdgesSurface3D(edges(3))});
    const QList<QPolygonF> before = positions(container);
    QSignalSpy removed(&document, &Document::lineRemoved);

    QVERIFY(!document.createLinesFromSurface3D(1, rows));
    QCOMPARE(document.undoStack()->count(), 0);
    // The check comes before any change: a refusal must not have removed the old lines on the way.
    QCOMPARE(removed.count(), 0);
    QCOMPARE(positions(container), before);
}

void TestDocumentLines::linesFromFirstFittingSurface3D()
{
    Document document;
    const LineContainer *container = setUp(document, 2);
    const QVector<QLineF> fitting = {QLineF(0, 0, 5, 5), QLineF(5, 5, 9, 1)};
    append(document, {new EdgesSurface3D(edges(2500)), new EdgesSurface3D(fitting), new EdgesSurface3D(edges(3))});
    const QList<QPolygonF> before = positions(container);

    // Row 2 is passed over for its 2500 edges, row 3 fits and is used, and row 4 is not merged in.
    // Each edge becomes one line with the same end points.
    QVERIFY(document.createLinesFromSurface3D(1, {2, 3, 4}));
    // Removing the old lines and adding the new ones forms one undo step, so undo and redo swap
    // the two sets whole.
    QCOMPARE(document.undoStack()->count(), 1);
    const QList<QPolygonF> after = {segment(0, 0, 5, 5), segment(5, 5, 9, 1)};
    QCOMPARE(positions(container), after);
    QCOMPARE(container->lineUvs(1), segment(0, 0.5, 1, 0.5));

    document.undo();
    QCOMPARE(positions(container), before);
    document.undoStack()->redo();
    QCOMPARE(positions(container), after);
}

void TestDocumentLines::linesFromSurface3DLimitIsExclusive()
{
    Document document;
    const LineContainer *container = setUp(document, 1);
    append(document, {new EdgesSurface3D(edges(3)), new EdgesSurface3D(edges(2))});
    QSettings().setValue(QStringLiteral("maxLineCount"), 3);

    // The edge count must be below the limit: 3 edges with a limit of 3 are refused, while the 2
    // edges of row 3 are accepted next.
    QVERIFY(!document.createLinesFromSurface3D(1, {2}));
    QCOMPARE(container->lineCount(), 1);
    QVERIFY(document.createLinesFromSurface3D(1, {2, 3}));
    QCOMPARE(container->lineCount(), 2);
    QSettings().remove(QStringLiteral("maxLineCount"));
}

void TestDocumentLines::aDamagedLineLimitTakesTheDefault_data()
{
    // QVariant as column type lets one column hold numbers and text, as a settings file may.
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("0") << QVariant(0);
    QTest::newRow("-1") << QVariant(-1);
    // A valid int, yet treated like the damaged values instead of as an effectively unlimited
    // count.
    QTest::newRow("the int maximum") << QVariant(2147483647);
    QTest::newRow("text") << QVariant(QStringLiteral("no limit"));
}

// A limit the settings file cannot hold: the default 2000 decides, so the
// surface of 2500 edges is passed over for the next one.
void TestDocumentLines::aDamagedLineLimitTakesTheDefault()
{
    QFETCH(QVariant, stored);
    Document document;
    const LineContainer *container = setUp(document, 1);
    append(document, {new EdgesSurface3D(edges(2500)), new EdgesSurface3D(edges(3))});
    QSettings().setValue(QStringLiteral("maxLineCount"), stored);
    // QVERIFY and QCOMPARE return from the function on failure. The guard still removes the key
    // then, so later tests see the default limit.
    const auto restore = qScopeGuard([] { QSettings().remove(QStringLiteral("maxLineCount")); });

    LogCapture log;
    QVERIFY(document.createLinesFromSurface3D(1, {2, 3}));
    // The count tells the cases apart: a limit of 0 or -1 taken literally would refuse both
    // surfaces, and the int maximum would give 2500 lines. Three lines mean the default was used.
    QCOMPARE(container->lineCount(), 3);
    QVERIFY2(log.contains(QStringLiteral("Setting \"maxLineCount\" holds")), qPrintable(log.texts().join('\n')));
}

KORVALITE_TEST_MAIN(TestDocumentLines)
#include "tst_lines.moc"
