/*
 * Exercises the undo commands for lines and their containers: adding, removing and replacing
 * lines, and changing positions, input polygons, settings, width and cap style. Most tests fill a
 * Document through insert(), push commands built by hand, and walk the history back and forth. The
 * state is turned into text by describe() and snapshot(), so before and after are compared as
 * string lists, while calls() does the same for signals. A ManualClock decides whether
 * neighbouring commands may merge. The last test chains these commands and checks each state in
 * both directions.
 */
#include "core/log.h"
#include "document/document.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/quad.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "undo/linecommands.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

namespace {

// Far apart enough that nothing merges.
const qint64 Apart = 1000;

QPolygonF segment(double x1, double y1, double x2, double y2)
{
    return QPolygonF() << QPointF(x1, y1) << QPointF(x2, y2);
}

// A container named `name` with `count` lines that differ in the fields the
// commands touch per line (positions, width, cap style, name) and share the
// input polygon (0, 0.2)-(1, 0.8), as the lines of a container do.
LineContainer *makeContainer(const QString &name, int count)
{
    auto *container = new LineContainer(name);
    for (int i = 0; i < count; ++i) {
        auto *line = new Line(container);
        line->setName(QStringLiteral("L%1").arg(i));
        line->setPositions(segment(-0.5 + 0.1 * i, -0.5, 0.5, 0.1 * i));
        line->setPolygonUvs(segment(0.0, 0.2, 1.0, 0.8));
        line->setWidth(10.0f + float(i));
        line->setCapStyle(i % 2 == 0 ? int(Qt::FlatCap) : int(Qt::RoundCap));
        container->insertLine(i, line);
    }
    return container;
}

void insert(Document &document, int row, Surface *surface)
{
    // Takes the row before the surface, the other way round from insertSurface, and passes an
    // empty name.
    insertSurface(document, surface, QString(), row);
}

LineContainer *containerAt(const Document &document, int row)
{
    // Null when the surface at the row isn't a line container.
    return dynamic_cast<LineContainer *>(document.surfaceAt(row));
}

QString pointsText(const QPolygonF &polygon)
{
    // Numbers are printed with QString's default of six significant digits, so tiny rounding
    // differences don't make two descriptions unequal.
    QStringList points;
    for (const QPointF &point : polygon)
        points.append(QStringLiteral("(%1,%2)").arg(point.x()).arg(point.y()));
    return points.join(QLatin1Char(' '));
}

// Every line of the container with everything the commands may change.
QStringList describe(const LineContainer *container)
{
    QStringList lines;
    for (const Line *line : container->lines()) {
        // The two texts are equal only if names, points, widths and caps all agree. The last field
        // also catches a line that sits in the container's list but points to another container or
        // to none.
        lines.append(QStringLiteral("%1 | %2 | %3 | w%4 | c%5 | %6")
                         .arg(line->name(), pointsText(line->positions()), pointsText(line->polygonUvs()))
                         .arg(double(line->width()))
                         .arg(line->capStyle())
                         .arg(line->container() == container ? QStringLiteral("bound") : QStringLiteral("stray")));
    }
    return lines;
}

// Every container of the document, in row order, with its settings.
QStringList snapshot(const Document &document)
{
    // A flat list: one heading per container, followed by one entry per line. Surfaces of other
    // types are skipped, and of the settings only blur and textured are recorded; the selection
    // counts by size, not by index.
    QStringList state;
    for (const Surface *surface : document.surfaces()) {
        if (const auto *container = dynamic_cast<const LineContainer *>(surface)) {
            state.append(QStringLiteral("container %1: blur %2, textured %3, selected %4")
                             .arg(container->name())
                             .arg(double(container->settings().blur))
                             .arg(container->settings().textured)
                             .arg(container->selectedLines().size()));
            state.append(describe(container));
        }
    }
    return state;
}

QStringList infoLines(const LogCapture &log)
{
    return log.texts(QLog::InfoMsg);
}

QList<QPair<int, int>> calls(const QSignalSpy &spy)
{
    // Reduces each emission to its first two arguments. A signal with a single argument gives 0 as
    // the second, because value(1) falls back to an empty QVariant.
    QList<QPair<int, int>> list;
    for (const QList<QVariant> &call : spy)
        list.append(qMakePair(call.at(0).toInt(), call.value(1).toInt()));
    return list;
}

} // namespace

// The class keeps no state of its own; documents, clocks and spies are local to each test, so the
// order of the slots doesn't matter.
class TestLineCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addLineInsertsFreshCopies();
    void removeLineRestoresAtItsIndex();
    void removeLineOwnership_data();
    void removeLineOwnership();
    void removeLineText();

    void positionsMerge_data();
    void positionsMerge();
    void positionsSignalPerContainer();
    void uvsChangeWholeContainer();
    void uvsMergedLinesRestoreOldest();

    void replaceLinesRestoresWholeLines_data();
    void replaceLinesRestoresWholeLines();

    void settingsWithReference();
    void settingsWithoutReference();
    void settingsMerge_data();
    void settingsMerge();

    void widthAffectedLines();
    void widthMergeAndSignals();
    void styleRoundsAndRestores();
    void styleNormalisesForeignCaps();

    void idsAndTexts();
    void logLines();
    void undoWalk();
};

void TestLineCommands::addLineInsertsFreshCopies()
{
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("c"), 3));
    LineContainer *container = containerAt(document, 0);

    // The prototype is tied to the container but isn't in its list yet; only the command gets it.
    auto *prototype = new Line(container);
    prototype->setName(QStringLiteral("Line 3"));
    auto *command = new AddLineCommand(&document, 0, prototype);
    // The target index is known before the command runs. With three lines present, the new one
    // goes to the end, at 3.
    QCOMPARE(command->lineIndex(), 3);
    QSignalSpy added(&document, &Document::lineAdded);
    QSignalSpy removed(&document, &Document::lineRemoved);
    document.pushCommand(command);

    QCOMPARE(container->lineCount(), 4);
    const Line *first = container->lineAt(3);
    // What lands in the container is a copy, so the prototype stays out of it and can serve again
    // on redo.
    QVERIFY(first != prototype);
    QCOMPARE(first->name(), QStringLiteral("Line 3"));
    QCOMPARE(first->container(), container);
    QCOMPARE(calls(added), (QList<QPair<int, int>>{{0, 3}}));

    document.undo();
    QCOMPARE(container->lineCount(), 3);
    QCOMPARE(calls(removed), (QList<QPair<int, int>>{{0, 3}}));

    document.undoStack()->redo();
    QCOMPARE(container->lineCount(), 4);
    QCOMPARE(container->lineAt(3)->name(), QStringLiteral("Line 3"));
    // Redo inserts a copy again and doesn't fall back to the prototype itself.
    QVERIFY(container->lineAt(3) != prototype);
}

void TestLineCommands::removeLineRestoresAtItsIndex()
{
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("c"), 3));
    LineContainer *container = containerAt(document, 0);
    const QStringList before = describe(container);
    QSignalSpy added(&document, &Document::lineAdded);
    QSignalSpy removed(&document, &Document::lineRemoved);

    document.pushCommand(new RemoveLineCommand(&document, 0, 1));
    // With index 1 gone, L2 moves up to index 1, so undo has to insert in the middle rather than
    // append.
    QCOMPARE(describe(container), (QStringList{before.at(0), before.at(2)}));
    QCOMPARE(calls(removed), (QList<QPair<int, int>>{{0, 1}}));

    document.undo();
    QCOMPARE(describe(container), before);
    QCOMPARE(calls(added), (QList<QPair<int, int>>{{0, 1}}));

    document.undoStack()->redo();
    QCOMPARE(describe(container), (QStringList{before.at(0), before.at(2)}));
}

void TestLineCommands::removeLineOwnership_data()
{
    // How the command ends: each leaves every line deleted exactly once (the
    // sanitizer build reports a leak or a double delete otherwise).
    QTest::addColumn<int>("undos");
    // A push drops a command only from the redo side, so this is true just for the odd move
    // counts, where the command is undone at the end.
    QTest::addColumn<bool>("dropByPush");
    QTest::newRow("destroyed while it holds the line (stack cleared)") << 0 << false;
    QTest::newRow("destroyed after undo (redo side dropped by a new push)") << 1 << true;
    QTest::newRow("destroyed after undo, redo, undo") << 3 << true;
    QTest::newRow("destroyed after undo and redo (stack cleared)") << 2 << false;
}

void TestLineCommands::removeLineOwnership()
{
    QFETCH(int, undos);
    QFETCH(bool, dropByPush);
    ManualClock clock;
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("c"), 3));
    LineContainer *container = containerAt(document, 0);
    const QStringList before = describe(container);

    auto *command = new RemoveLineCommand(&document, 0, 1);
    document.pushCommand(command);
    // While the line is out of the container, the command holds it; after an undo the pointer must
    // be null, or the command and the container would both own the line.
    QVERIFY(command->removedLine());
    QCOMPARE(command->removedLine()->name(), QStringLiteral("L1"));
    for (int i = 0; i < undos; ++i) {
        if (i % 2 == 0) {
            document.undo();
            QVERIFY(!command->removedLine());
            QCOMPARE(describe(container), before);
        } else {
            document.undoStack()->redo();
            QVERIFY(command->removedLine());
        }
    }

    // An odd number of moves ends on an undo, which means the line is back in the container.
    const bool lineIsIn = undos % 2 == 1;
    // Both branches destroy the command, so its pointer must not be used from here on. QUndoStack
    // deletes undone commands when a new one is pushed.
    if (dropByPush) {
        clock.advanceMs(Apart);
        document.setLineWidth({0}, 3.0);
    } else {
        document.clearUndoStack();
    }
    // The command is gone; the container's lines are still whole.
    QCOMPARE(container->lineCount(), lineIsIn ? 3 : 2);
    // With the line back, L1 is at index 1 again. Otherwise L0 is checked, the neighbour that was
    // never taken out.
    QCOMPARE(container->lineAt(lineIsIn ? 1 : 0)->name(), lineIsIn ? QStringLiteral("L1") : QStringLiteral("L0"));
    for (const Line *line : container->lines())
        QVERIFY(line->container() == container);
}

void TestLineCommands::removeLineText()
{
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("c"), 2));
    // This command never runs. Its destruction must leave the line in the container, as it hasn't
    // taken it out.
    RemoveLineCommand command(&document, 0, 0);
    QCOMPARE(command.text(), QStringLiteral("Remove Line"));
    // QUndoStack doesn't try to merge commands whose id is -1, so two removals in a row stay two
    // steps.
    QCOMPARE(command.id(), -1);
}

void TestLineCommands::positionsMerge_data()
{
    QTest::addColumn<int>("secondLine");
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<int>("steps");
    QTest::newRow("same line, 150 ms: one step") << 1 << qint64(150) << 1;
    QTest::newRow("other line, 150 ms: one step") << 2 << qint64(150) << 1;
    QTest::newRow("same line, 200 ms: one step") << 1 << qint64(200) << 1;
    QTest::newRow("same line, 201 ms: two steps") << 1 << qint64(201) << 2;
}

void TestLineCommands::positionsMerge()
{
    QFETCH(int, secondLine);
    QFETCH(qint64, gap);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("c"), 3));
    LineContainer *container = containerAt(document, 0);
    const QStringList before = describe(container);

    document.pushCommand(new ChangeLinePositionsCommand(&document, 0, 1, segment(0, 0, 0.2, 0.2)));
    // Taken between the two pushes, since it is the state one undo must reach when they stay
    // separate.
    const QStringList afterFirst = describe(container);
    clock.advanceMs(gap);
    document.pushCommand(new ChangeLinePositionsCommand(&document, 0, secondLine, segment(0, 0, 0.3, 0.3)));
    QCOMPARE(document.undoStack()->count(), steps);
    QCOMPARE(container->linePositions(secondLine), segment(0, 0, 0.3, 0.3));

    document.undo();
    QCOMPARE(describe(container), steps == 1 ? before : afterFirst);
    if (steps == 1) {
        // The cast holds because only position commands were pushed. The step has been undone but
        // stays on the stack at index 0, so it can still be looked at.
        const auto *merged = static_cast<const ChangeLinePositionsCommand *>(document.undoCommand(0));
        // A line changed twice is one target and not two; a different second line adds one.
        QCOMPARE(merged->targets().size(), secondLine == 1 ? 1 : 2);
    }
}

void TestLineCommands::positionsSignalPerContainer()
{
    ManualClock clock;
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("a"), 3));
    insert(document, 1, new Quad(QStringLiteral("q")));
    insert(document, 2, makeContainer(QStringLiteral("b"), 3));
    QSignalSpy spy(&document, &Document::linePositionsChanged);

    // One drag over lines of two containers, merged into one step.
    document.pushCommand(new ChangeLinePositionsCommand(&document, 0, 2, segment(0, 0, 0.2, 0.2)));
    clock.advanceMs(40);
    document.pushCommand(new ChangeLinePositionsCommand(&document, 0, 1, segment(0, 0, 0.4, 0.2)));
    clock.advanceMs(40);
    document.pushCommand(new ChangeLinePositionsCommand(&document, 2, 0, segment(0, 0, 0.2, 0.4)));
    QCOMPARE(document.undoStack()->count(), 1);

    // Each redo and undo tells each container once, with line 0, and no line
    // on its own.
    spy.clear();
    document.undo();
    QCOMPARE(calls(spy), (QList<QPair<int, int>>{{0, 0}, {2, 0}}));
    spy.clear();
    document.undoStack()->redo();
    QCOMPARE(calls(spy), (QList<QPair<int, int>>{{0, 0}, {2, 0}}));
    // The merged step has to carry the new points of the second container too, not just those of
    // the first.
    QCOMPARE(containerAt(document, 2)->linePositions(0), segment(0, 0, 0.2, 0.4));
}

void TestLineCommands::uvsChangeWholeContainer()
{
    Document document;
    auto *container = new LineContainer(QStringLiteral("c"));
    for (int i = 0; i < 4; ++i) {
        auto *line = new Line(container);
        line->setPolygonUvs(segment(0, 0.5, 1, 0.5));
        container->insertLine(i, line);
    }
    insert(document, 0, container);
    QSignalSpy spy(&document, &Document::lineUvsChanged);

    document.pushCommand(new ChangeLineUvsCommand(&document, 0, 2, segment(0.1, 0.2, 0.9, 0.8)));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(container->lineUvs(i), segment(0.1, 0.2, 0.9, 0.8));
    QCOMPARE(calls(spy), (QList<QPair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));

    spy.clear();
    document.undo();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(container->lineUvs(i), segment(0, 0.5, 1, 0.5));
    QCOMPARE(spy.count(), 4);
}

void TestLineCommands::uvsMergedLinesRestoreOldest()
{
    // Two lines of one container share one input polygon; a merged step over
    // both must give back the polygon from before the first change, not the
    // one in between.
    ManualClock clock;
    Document document;
    auto *container = new LineContainer(QStringLiteral("c"));
    for (int i = 0; i < 3; ++i) {
        auto *line = new Line(container);
        line->setPolygonUvs(segment(0, 0.5, 1, 0.5));
        container->insertLine(i, line);
    }
    insert(document, 0, container);

    document.pushCommand(new ChangeLineUvsCommand(&document, 0, 0, segment(0, 0.4, 1, 0.4)));
    clock.advanceMs(50);
    document.pushCommand(new ChangeLineUvsCommand(&document, 0, 1, segment(0, 0.3, 1, 0.3)));
    clock.advanceMs(50);
    document.pushCommand(new ChangeLineUvsCommand(&document, 0, 0, segment(0, 0.2, 1, 0.2)));
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(container->lineUvs(1), segment(0, 0.2, 1, 0.2));

    document.undo();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(container->lineUvs(i), segment(0, 0.5, 1, 0.5));
    document.undoStack()->redo();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(container->lineUvs(i), segment(0, 0.2, 1, 0.2));
}

void TestLineCommands::replaceLinesRestoresWholeLines_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("segments");
    // The four rows cover fewer lines than before, equally many, more, and a container that starts
    // empty.
    QTest::newRow("5 lines by 3 segments") << 5 << 3;
    QTest::newRow("4 lines by 4 segments") << 4 << 4;
    QTest::newRow("2 lines by 6 segments") << 2 << 6;
    QTest::newRow("empty container by 2 segments") << 0 << 2;
}

void TestLineCommands::replaceLinesRestoresWholeLines()
{
    QFETCH(int, before);
    QFETCH(int, segments);
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("c"), before));
    LineContainer *container = containerAt(document, 0);
    container->setSelectedLines({0});
    const QStringList original = describe(container);

    QVector<QLineF> lines;
    for (int i = 0; i < segments; ++i)
        lines.append(QLineF(0.1 * i, 0.0, 0.1 * i, 0.9));
    auto *command = new SetLineContainerLinesCommmand(&document, 0, lines);
    // The step has an empty text, unlike the other line commands tested here.
    QVERIFY(command->text().isEmpty());
    document.pushCommand(command);
    QCOMPARE(container->lineCount(), segments);
    for (int i = 0; i < segments; ++i) {
        QCOMPARE(container->linePositions(i), segment(0.1 * i, 0.0, 0.1 * i, 0.9));
        // Replaced lines don't inherit the old input polygon (0, 0.2)-(1, 0.8); each gets the
        // level one at 0.5.
        QCOMPARE(container->lineUvs(i), segment(0, 0.5, 1, 0.5));
    }
    const QStringList replaced = describe(container);

    // The spies start after the push, so they see only what undo sends.
    QSignalSpy added(&document, &Document::lineAdded);
    QSignalSpy removed(&document, &Document::lineRemoved);
    document.undo();
    // Positions, input points, widths, cap styles and names, all of them.
    QCOMPARE(describe(container), original);
    QCOMPARE(removed.count(), segments);
    QCOMPARE(calls(added), (QList<QPair<int, int>>{{0, 0}}));

    // Undoing a second time shows that the first undo and the redo didn't use up or alter the kept
    // lines.
    document.undoStack()->redo();
    QCOMPARE(describe(container), replaced);
    document.undo();
    QCOMPARE(describe(container), original);
}

void TestLineCommands::settingsWithReference()
{
    Document document;
    for (int row = 0; row < 3; ++row) {
        auto *container = makeContainer(QStringLiteral("c%1").arg(row), 1);
        LineContainerSettings settings = container->settings();
        // Blur, animation type, speed and texturing differ between the rows, so a field copied by
        // mistake from the reference would show up.
        settings.blur = 0.1f * float(row + 1);
        settings.animType = {row, row + 1, 0};
        settings.speed = {0.5f * float(row), 0.0f, 0.0f};
        settings.textured = row == 1;
        container->setSettings(settings);
        insert(document, row, container);
    }
    QVector<LineContainerSettings> before;
    for (int row = 0; row < 3; ++row)
        before.append(containerAt(document, row)->settings());

    // The inspector shows the reference (row 2) and the user changed its blur.
    LineContainerSettings given = before.at(2);
    given.blur = 0.9f;
    // Arguments are the target rows, the reference row and the edited settings. Only fields in
    // which the edited settings differ from the reference are applied.
    auto *command = new ChangeLinesSettingsCommand(&document, {0, 1}, 2, given);
    document.pushCommand(command);
    for (int row = 0; row < 2; ++row) {
        // Row 0 goes from blur 0.1 to 0.9 but keeps its own animation type {0, 1, 0}, and row 1
        // stays textured.
        LineContainerSettings expected = before.at(row);
        expected.blur = 0.9f;
        QVERIFY2(containerAt(document, row)->settings() == expected, qPrintable(QString::number(row)));
    }
    // The reference row is only compared against. It isn't among the targets, so it keeps blur
    // 0.3.
    QVERIFY(containerAt(document, 2)->settings() == before.at(2));

    document.undo();
    for (int row = 0; row < 3; ++row)
        QVERIFY(containerAt(document, row)->settings() == before.at(row));
}

void TestLineCommands::settingsWithoutReference()
{
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("a"), 1));
    insert(document, 1, makeContainer(QStringLiteral("b"), 1));
    LineContainerSettings given;
    given.blur = 0.7f;
    given.animType = {2, 0, 1};
    given.subdivisions = {3, 4, 5};
    // With -1 there is no reference to compare with, so the given settings replace those of both
    // targets as a whole.
    document.pushCommand(new ChangeLinesSettingsCommand(&document, {1, 0}, -1, given));
    QVERIFY(containerAt(document, 0)->settings() == given);
    QVERIFY(containerAt(document, 1)->settings() == given);

    // A NaN given on purpose counts as a change against the reference.
    LineContainerSettings reference = given;
    LineContainerSettings nan = given;
    nan.blur = std::nanf("");
    // NaN is unequal to every number, so comparing it with the reference blur of 0.7 finds a
    // difference and the NaN is carried into the result.
    QVERIFY(std::isnan(ChangeLinesSettingsCommand::derive(given, reference, nan).blur));
}

void TestLineCommands::settingsMerge_data()
{
    QTest::addColumn<QVector<int>>("secondRows");
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<int>("steps");
    QTest::newRow("same rows, 150 ms") << QVector<int>{1, 2} << qint64(150) << 1;
    // The rows must match in order as well: {1, 2} followed by {2, 1} stays two steps although the
    // same containers are meant.
    QTest::newRow("rows in another order") << QVector<int>{2, 1} << qint64(150) << 2;
    QTest::newRow("same rows, 201 ms") << QVector<int>{1, 2} << qint64(201) << 2;
}

void TestLineCommands::settingsMerge()
{
    QFETCH(QVector<int>, secondRows);
    QFETCH(qint64, gap);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    for (int row = 0; row < 3; ++row)
        insert(document, row, makeContainer(QStringLiteral("c%1").arg(row), 1));
    const LineContainerSettings before = containerAt(document, 1)->settings();

    LineContainerSettings first = before;
    first.blur = 0.5f;
    LineContainerSettings second = before;
    second.blur = 0.6f;
    document.pushCommand(new ChangeLinesSettingsCommand(&document, {1, 2}, -1, first));
    clock.advanceMs(gap);
    document.pushCommand(new ChangeLinesSettingsCommand(&document, secondRows, -1, second));
    QCOMPARE(document.undoStack()->count(), steps);
    QCOMPARE(containerAt(document, 1)->settings().blur, 0.6f);

    document.undo();
    // A merged step goes back past 0.5 to the blur from before both changes.
    QCOMPARE(containerAt(document, 1)->settings().blur, steps == 1 ? before.blur : 0.5f);
}

void TestLineCommands::widthAffectedLines()
{
    ManualClock clock;
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("a"), 4));
    insert(document, 1, makeContainer(QStringLiteral("b"), 2));
    LineContainer *a = containerAt(document, 0);
    LineContainer *b = containerAt(document, 1);

    // No selection: every line of every target.
    document.pushCommand(new ChangeLineWidthCommand(&document, {0, 1}, 40.0));
    for (const Line *line : a->lines())
        QCOMPARE(line->width(), 40.0f);
    for (const Line *line : b->lines())
        QCOMPARE(line->width(), 40.0f);
    document.undo();
    // Both targets had been set to 40, so each line needs its own old width back: 10 + 3 for the
    // last line of a, 10 + 1 for the last line of b.
    QCOMPARE(a->lineAt(3)->width(), 13.0f);
    QCOMPARE(b->lineAt(1)->width(), 11.0f);

    // Line 2 selected: only line 2, and undo gives it back its width even
    // after the selection moved on.
    clock.advanceMs(Apart);
    a->setSelectedLines({2});
    auto *command = new ChangeLineWidthCommand(&document, {0}, 50.0);
    // The affected lines are settled before the push, from the selection at that moment.
    QCOMPARE(command->affectedLines(0), QVector<int>{2});
    document.pushCommand(command);
    QCOMPARE(a->lineAt(2)->width(), 50.0f);
    QCOMPARE(a->lineAt(1)->width(), 11.0f);
    a->setSelectedLines({0});
    document.undo();
    QCOMPARE(a->lineAt(2)->width(), 12.0f);
    QCOMPARE(a->lineAt(0)->width(), 10.0f);
}

void TestLineCommands::widthMergeAndSignals()
{
    ManualClock clock;
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("a"), 3));
    insert(document, 1, makeContainer(QStringLiteral("empty"), 0));
    LineContainer *a = containerAt(document, 0);
    QSignalSpy spy(&document, &Document::lineSettingsChanged);

    // The pushes are 150 ms apart and the last comes 300 ms after the first. They still form one
    // step, so the gap is measured from the latest merged change and not from the first.
    for (double width : {20.0, 30.0, 40.0}) {
        document.pushCommand(new ChangeLineWidthCommand(&document, {0, 1}, width));
        clock.advanceMs(150);
    }
    QCOMPARE(document.undoStack()->count(), 1);
    // One announcement per target row and run, none per line, also for the
    // container without lines.
    QCOMPARE(calls(spy), (QList<QPair<int, int>>{{0, 0}, {1, 0}, {0, 0}, {1, 0}, {0, 0}, {1, 0}}));

    spy.clear();
    document.undo();
    QCOMPARE(calls(spy), (QList<QPair<int, int>>{{0, 0}, {1, 0}}));
    // Undo skips the widths 20 and 30 and returns to the originals.
    QCOMPARE(a->lineAt(0)->width(), 10.0f);
    QCOMPARE(a->lineAt(2)->width(), 12.0f);
    document.undoStack()->redo();
    for (const Line *line : a->lines())
        QCOMPARE(line->width(), 40.0f);

    // A different selection is a different set of affected lines: no merge.
    clock.advanceMs(50);
    a->setSelectedLines({1});
    document.pushCommand(new ChangeLineWidthCommand(&document, {0, 1}, 45.0));
    QCOMPARE(document.undoStack()->count(), 2);
}

void TestLineCommands::styleRoundsAndRestores()
{
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("a"), 4));
    LineContainer *a = containerAt(document, 0);
    QSignalSpy spy(&document, &Document::lineSettingsChanged);

    // A style of 5 ends up as the round cap, while 0 gives the flat one in the next test.
    document.pushCommand(new ChangeLineStyleCommand(&document, {0}, 5));
    for (const Line *line : a->lines())
        QCOMPARE(line->capStyle(), int(Qt::RoundCap));
    // One signal per line that changed (0 and 2 were flat).
    QCOMPARE(calls(spy), (QList<QPair<int, int>>{{0, 0}, {0, 2}}));

    document.undo();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(a->lineAt(i)->capStyle(), i % 2 == 0 ? int(Qt::FlatCap) : int(Qt::RoundCap));
}

void TestLineCommands::styleNormalisesForeignCaps()
{
    // A cap other than flat or round (from a file) counts as round: the
    // command records it as round and its undo restores the round cap.
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("a"), 2));
    LineContainer *a = containerAt(document, 0);
    // Must be set before the command is built, since the command reads the old cap style then, as
    // the check ahead of the push shows.
    a->lineAt(0)->setCapStyle(int(Qt::SquareCap));
    auto *command = new ChangeLineStyleCommand(&document, {0}, 0);
    QCOMPARE(command->oldValue(0, 0), 1.0);
    document.pushCommand(command);
    QCOMPARE(a->lineAt(0)->capStyle(), int(Qt::FlatCap));
    document.undo();
    QCOMPARE(a->lineAt(0)->capStyle(), int(Qt::RoundCap));
}

void TestLineCommands::idsAndTexts()
{
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("a"), 2));
    // None of these commands is pushed. The array is declared after the document and so destroyed
    // before it, while the document they point to still exists.
    const std::unique_ptr<QUndoCommand> commands[] = {
        std::make_unique<AddLineCommand>(&document, 0, new Line(containerAt(document, 0))),
        std::make_unique<RemoveLineCommand>(&document, 0, 0),
        std::make_unique<ChangeLineUvsCommand>(&document, 0, 0, segment(0, 0, 1, 1)),
        std::make_unique<ChangeLinePositionsCommand>(&document, 0, 0, segment(0, 0, 1, 1)),
        std::make_unique<SetLineContainerLinesCommmand>(&document, 0, QVector<QLineF>{QLineF(0, 0, 1, 1)}),
        std::make_unique<ChangeLinesSettingsCommand>(&document, QVector<int>{0}, -1, LineContainerSettings()),
        std::make_unique<ChangeLineWidthCommand>(&document, QVector<int>{0}, 3.0),
        std::make_unique<ChangeLineStyleCommand>(&document, QVector<int>{0}, 1),
    };
    const QStringList texts{"Add Line", "Remove Line", "Change Line Uvs", "Change Line Positions", "",
        "Change Lines Settings", "Change Lines Width", "Change Lines Style"};
    // QUndoStack offers a merge only between commands with equal ids, so each mergeable kind needs
    // a number of its own. The -1 entries, which add, remove or replace lines, don't merge.
    const QVector<int> ids{-1, -1, 9000, 9001, -1, 9002, 9003, 9004};
    // Texts, ids and commands are matched by position, so a new command needs an entry at the same
    // place in all three lists and a higher bound here.
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(commands[i]->text(), texts.at(i));
        QCOMPARE(commands[i]->id(), ids.at(i));
    }
}

void TestLineCommands::logLines()
{
    ManualClock clock;
    Document document;
    // The empty container takes row 0, so that a logged 1 is clearly the target row and not a
    // default.
    insert(document, 0, makeContainer(QStringLiteral("q"), 0));
    insert(document, 1, makeContainer(QStringLiteral("a"), 3));
    LogCapture log;
    auto run = [&](QUndoCommand *command) {
        document.pushCommand(command);
        document.undo();
        clock.advanceMs(Apart);
    };
    run(new AddLineCommand(&document, 1, new Line(containerAt(document, 1))));
    run(new RemoveLineCommand(&document, 1, 2));
    run(new ChangeLinePositionsCommand(&document, 1, 2, segment(0, 0, 1, 1)));
    run(new ChangeLineUvsCommand(&document, 1, 0, segment(0, 0, 1, 1)));
    // The expected list has no entry for this command: it writes no info line on redo or undo. The
    // other seven commands write two each, fourteen in all.
    run(new SetLineContainerLinesCommmand(&document, 1, {QLineF(0, 0, 1, 1)}));
    // The rows are logged in the order given, 1 before 0, and not sorted.
    run(new ChangeLinesSettingsCommand(&document, {1, 0}, -1, LineContainerSettings()));
    run(new ChangeLineWidthCommand(&document, {1}, 3.0));
    run(new ChangeLineStyleCommand(&document, {1}, 1));
    QCOMPARE(infoLines(log), (QStringList{
        "INFO: virtual void AddLineCommand::redo() 1",
        "INFO: virtual void AddLineCommand::undo() 1",
        "INFO: virtual void RemoveLineCommand::redo() 1",
        "INFO: virtual void RemoveLineCommand::undo() 1",
        "INFO: virtual void ChangeLinePositionsCommand::redo() QSet(QPair(1,2))",
        "INFO: virtual void ChangeLinePositionsCommand::undo() QSet(QPair(1,2))",
        "INFO: virtual void ChangeLineUvsCommand::redo() QSet(QPair(1,0))",
        "INFO: virtual void ChangeLineUvsCommand::undo() QSet(QPair(1,0))",
        "INFO: virtual void ChangeLinesSettingsCommand::redo() QVector(1, 0)",
        "INFO: virtual void ChangeLinesSettingsCommand::undo() QVector(1, 0)",
        "INFO: virtual void ChangeLineWidthCommand::redo() QVector(1)",
        "INFO: virtual void ChangeLineWidthCommand::undo() QVector(1)",
        "INFO: virtual void ChangeLineStyleCommand::redo() QVector(1)",
        "INFO: virtual void ChangeLineStyleCommand::undo() QVector(1)"}));
}

void TestLineCommands::undoWalk()
{
    ManualClock clock;
    Document document;
    insert(document, 0, makeContainer(QStringLiteral("a"), 3));
    insert(document, 1, makeContainer(QStringLiteral("b"), 2));
    // Entry 0 is the state before any command, so entry i is the state after i steps.
    QList<QStringList> states{snapshot(document)};
    auto step = [&](QUndoCommand *command) {
        document.pushCommand(command);
        // Advancing the clock keeps each command a step of its own; a merge would shift the
        // history against the list of states.
        clock.advanceMs(Apart);
        states.append(snapshot(document));
    };

    auto *line = new Line(containerAt(document, 0));
    line->setName(QStringLiteral("new"));
    line->setPolygonUvs(segment(0, 0.5, 1, 0.5));
    step(new AddLineCommand(&document, 0, line));
    // Index 3 is the line added just before, so this step depends on the previous one having run.
    step(new ChangeLinePositionsCommand(&document, 0, 3, segment(-0.2, -0.2, 0.2, 0.2)));
    step(new RemoveLineCommand(&document, 0, 1));
    step(new ChangeLineUvsCommand(&document, 1, 1, segment(0, 0.25, 1, 0.75)));
    step(new ChangeLineWidthCommand(&document, {0, 1}, 33.0));
    step(new ChangeLineStyleCommand(&document, {1}, 0));
    LineContainerSettings settings;
    settings.blur = 0.125f;
    settings.textured = true;
    step(new ChangeLinesSettingsCommand(&document, {0}, -1, settings));
    // Two lines are replaced by three, and the next step removes one of the new ones. Undo must
    // therefore restore that line before the replacement can be taken back.
    step(new SetLineContainerLinesCommmand(&document, 1, {QLineF(0, 0, 1, 0), QLineF(0, 1, 1, 1), QLineF(0, 0, 0, 1)}));
    step(new RemoveLineCommand(&document, 1, 0));
    // Nine steps and the starting state.
    QCOMPARE(states.size(), 10);
    QCOMPARE(states.at(3).size(), 7); // two containers, three and two lines

    // The document is at the last entry, 9, so the first undo must reach entry 8 and the ninth
    // entry 0.
    for (int i = states.size() - 2; i >= 0; --i) {
        document.undo();
        QCOMPARE(snapshot(document), states.at(i));
    }
    // The way forward starts at entry 1, as the document now stands at entry 0. Redo works on
    // lines that were removed and restored in between, so a command that kept a stale line pointer
    // or index would fail here.
    for (int i = 1; i < states.size(); ++i) {
        document.undoStack()->redo();
        QCOMPARE(snapshot(document), states.at(i));
    }
}

KORVALITE_TEST_MAIN(TestLineCommands)
#include "tst_lines.moc"
