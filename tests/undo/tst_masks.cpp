/*
 * Checks the undoable edits of quad masks, Mask surfaces and soft edges through the Document calls
 * that push them. The tests cover which changes merge into one step, what undo and redo restore,
 * which log lines appear and when a macro is opened. Switching a mask on and both resets can leave
 * a macro open, and a test has to close it with endMacro() before it undoes. The last test runs a
 * chain of edits and compares a snapshot of the state after each undo and redo.
 */
#include "core/log.h"
#include "document/document.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "undo/geometrycommands.h"
#include "undo/maskcommands.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <functional>

namespace {

// Rows follow the order of insertion, starting at 0, and tests use them as literals. Inserting
// adds no undo step, so step counts cover the edits alone.
int insert(Document &document, Surface *surface, const QString &name)
{
    return insertSurface(document, surface, name);
}

// Corners run round the outline and the first is not repeated: rectangle(0, 0, 2, 2) gives (0,0),
// (2,0), (2,2), (0,2).
QPolygonF rectangle(double x, double y, double w, double h)
{
    return QPolygonF({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)});
}

QPolygonF triangle(double x, double y, double size)
{
    return QPolygonF({QPointF(x, y), QPointF(x + size, y), QPointF(x + size / 2, y + size)});
}

// The mask is given as UVs, and maskPositions() then follows from them through the quad's mapping.
// The caller gets a bare pointer to pass to insert().
Quad *maskedQuad()
{
    auto *quad = new Quad;
    quad->setPositions(rectangle(0, 0, 2, 2));
    quad->setMaskEnabled(true);
    quad->setMaskUvs(triangle(0.2, 0.2, 0.4));
    return quad;
}

QStringList infoLines(const LogCapture &log)
{
    return log.texts(QLog::InfoMsg);
}

// Packs both values into one variant, so that two sides can be compared, and stored in a snapshot,
// as a single item.
QVariant side(const SoftEdgePartSettings &settings)
{
    return QVariantList{settings.width, settings.curve};
}

// Polygons compare within 1e-9 (a polygon given on one side comes back
// through the mapping on the other); everything else exactly.
bool sameState(const QVariantList &a, const QVariantList &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).userType() == QMetaType::QPolygonF && b.at(i).userType() == QMetaType::QPolygonF) {
            const QPolygonF p = a.at(i).value<QPolygonF>();
            const QPolygonF q = b.at(i).value<QPolygonF>();
            if (p.size() != q.size())
                return false;
            for (int k = 0; k < p.size(); ++k) {
                if (std::abs(p[k].x() - q[k].x()) > 1e-9 || std::abs(p[k].y() - q[k].y()) > 1e-9)
                    return false;
            }
        } else if (a.at(i) != b.at(i)) {
            return false;
        }
    }
    return true;
}

} // namespace

class TestMasks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void maskUvsMerge_data();
    void maskUvsMerge();
    void maskPositionsMergeRows();
    void otherClassesNeverMerge_data();
    void otherClassesNeverMerge();
    void unchangedMaskPushesNothing();

    void switchingOnOpensMacro_data();
    void switchingOnOpensMacro();
    void switchingOffUndoGivesUvsBack();
    void resetQuadMaskUndo();
    void resetMaskUndo();
    void softEdgeUndo();

    void logLines();
    void undoWalk();
};

// --- Mask point commands -------------------------------------------------------------------

void TestMasks::maskUvsMerge_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("steps");
    QTest::newRow("150 ms apart: one step") << 150 << 1;
    QTest::newRow("200 ms apart: one step") << 200 << 1;
    QTest::newRow("201 ms apart: two steps") << 201 << 2;
}

void TestMasks::maskUvsMerge()
{
    QFETCH(int, gapMs);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    Quad *quad = maskedQuad();
    insert(document, quad, QStringLiteral("q"));
    const QPolygonF before = quad->maskUvs();

    // The mask starts at x 0.2 and moves to 0.3 and then 0.4. One merged step undoes to 0.2; with
    // two steps the first undo stops at 0.3.
    document.setMaskUvs(0, triangle(0.3, 0.2, 0.4));
    clock.advanceMs(gapMs);
    document.setMaskUvs(0, triangle(0.4, 0.2, 0.4));

    QCOMPARE(document.undoStack()->count(), steps);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Mask Uvs"));
    QCOMPARE(quad->maskUvs(), triangle(0.4, 0.2, 0.4));
    document.undo();
    QCOMPARE(quad->maskUvs(), steps == 1 ? before : triangle(0.3, 0.2, 0.4));
}

void TestMasks::maskPositionsMergeRows()
{
    ManualClock clock;
    Document document;
    QVector<Quad *> quads;
    for (int i = 0; i < 5; ++i) {
        quads.append(maskedQuad());
        insert(document, quads.last(), QStringLiteral("q%1").arg(i));
    }
    const QPolygonF first = quads.at(1)->maskPositions();
    const QPolygonF fourth = quads.at(4)->maskPositions();

    // Rows 1, 4 and 1 again change within 200 ms in all, and merge although the rows differ. The
    // merged step keeps the oldest state and the newest value of each row: redo puts row 1 at
    // 0.75, not at 0.5.
    document.setMaskPositions(1, triangle(0.5, 0.5, 1));
    clock.advanceMs(100);
    document.setMaskPositions(4, triangle(0.25, 0.5, 1));
    clock.advanceMs(100);
    document.setMaskPositions(1, triangle(0.75, 0.5, 1));

    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Mask Positions"));
    // The cast is unchecked; it holds because the text compared above has already identified the
    // command, and QCOMPARE leaves the test on a mismatch.
    const auto *command = static_cast<const ChangeMaskPositionsCommand *>(document.undoCommand(0));
    QCOMPARE(command->targets(), (QSet<int>{1, 4}));
    document.undo();
    QCOMPARE(quads.at(1)->maskPositions(), first);
    QCOMPARE(quads.at(4)->maskPositions(), fourth);
    document.undoStack()->redo();
    QCOMPARE(quads.at(1)->maskPositions(), triangle(0.75, 0.5, 1));
    QCOMPARE(quads.at(4)->maskPositions(), triangle(0.25, 0.5, 1));
}

void TestMasks::otherClassesNeverMerge_data()
{
    // QUndoStack offers a command for merging only if its id equals that of the last one. Pairs
    // with different ids never get that far; those that share an id do, and the command itself has
    // to refuse the other class.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("mask UVs, then mask positions") << "uvs" << "positions";
    QTest::newRow("mask positions, then mask UVs") << "positions" << "uvs";
    // 6666 is the id of both the rotation and the mask positions commands.
    QTest::newRow("rotation, then mask positions (same id)") << "rotation" << "positions";
    QTest::newRow("mask positions, then rotation (same id)") << "positions" << "rotation";
}

void TestMasks::otherClassesNeverMerge()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    ManualClock clock;
    Document document;
    Quad *quad = maskedQuad();
    insert(document, quad, QStringLiteral("q"));
    const QPolygonF positions = quad->maskPositions();

    auto push = [&](const QString &kind) {
        if (kind == QLatin1String("uvs"))
            document.setMaskUvs(0, triangle(0.1, 0.1, 0.5));
        else if (kind == QLatin1String("positions"))
            document.setMaskPositions(0, triangle(0.5, 0.5, 1));
        else
            document.setRotation(0, 45.0);
    };
    push(first);
    clock.advanceMs(10);
    push(second);
    QCOMPARE(document.undoStack()->count(), 2);

    // Undoing the second step leaves the first one's change in place.
    document.undo();
    if (first == QLatin1String("rotation"))
        QCOMPARE(quad->rotation(), 45.0);
    if (second == QLatin1String("rotation"))
        QCOMPARE(quad->rotation(), 0.0);
    document.undo();
    QCOMPARE(quad->rotation(), 0.0);
    // After a UV step is undone, these positions are worked out from the restored UVs, so a
    // rounding difference is allowed.
    QVERIFY(std::abs(quad->maskPositions().at(0).x() - positions.at(0).x()) < 1e-9);
}

void TestMasks::unchangedMaskPushesNothing()
{
    Document document;
    Quad *quad = maskedQuad();
    insert(document, quad, QStringLiteral("q"));
    const int steps = document.undoStack()->count();
    QSignalSpy uvs(&document, &Document::maskUvsChanged);
    QSignalSpy positions(&document, &Document::maskPositionsChanged);

    // A view mirroring the model sends back what it was shown: no step, no
    // announcement.
    document.setMaskUvs(0, quad->maskUvs());
    // These positions were derived from the UVs, and handing them back must still count as no
    // change.
    document.setMaskPositions(0, quad->maskPositions());
    QCOMPARE(document.undoStack()->count(), steps);
    QCOMPARE(uvs.count(), 0);
    QCOMPARE(positions.count(), 0);
}

// --- Settings and resets ----------------------------------------------------------------------

void TestMasks::switchingOnOpensMacro_data()
{
    // An empty macro name stands for no macro. One opens only when the mask is switched on and the
    // first target has none: the second quad never starts with a mask, yet the middle row opens no
    // macro.
    QTest::addColumn<bool>("firstHasMask");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<QString>("macro");
    QTest::newRow("first target without mask, on: macro") << false << true << "Create Quad Mask";
    QTest::newRow("first target with mask, on: no macro") << true << true << "";
    QTest::newRow("switching off: no macro") << false << false << "";
}

void TestMasks::switchingOnOpensMacro()
{
    QFETCH(bool, firstHasMask);
    QFETCH(bool, enable);
    QFETCH(QString, macro);
    Document document;
    Quad *first = firstHasMask ? maskedQuad() : new Quad;
    Quad *second = new Quad;
    insert(document, first, QStringLiteral("a"));
    insert(document, second, QStringLiteral("b"));

    document.modifyMaskSettings({0, 1}, enable, true, Quad::OverTheQuad);

    // Read before endMacro(), which closes it. Where none is open the same call must leave the
    // single step as it is.
    QCOMPARE(document.openMacroCount(), macro.isEmpty() ? 0 : 1);
    document.endMacro();
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), macro.isEmpty() ? QStringLiteral("Modify Quad Mask Settings") : macro);
    QCOMPARE(second->isMaskEnabled(), enable);
    if (!enable)
        return;
    // A mask switched on starts without points; undo switches it off again.
    QVERIFY(second->maskUvs().isEmpty());
    QVERIFY(second->isMaskInverted());
    QCOMPARE(second->maskAttachedTo(), Quad::OverTheQuad);
    document.undo();
    QVERIFY(!second->isMaskEnabled());
    QCOMPARE(first->isMaskEnabled(), firstHasMask);
}

void TestMasks::switchingOffUndoGivesUvsBack()
{
    Document document;
    Quad *quad = maskedQuad();
    insert(document, quad, QStringLiteral("q"));
    const QPolygonF uvs = quad->maskUvs();

    // Switching off empties the UVs, so the step has to record them or undo would have nothing to
    // bring back. No macro opens here, so no endMacro() follows.
    document.modifyMaskSettings({0}, false, false, Quad::InsideTheQuad);
    QVERIFY(!quad->isMaskEnabled());
    QVERIFY(quad->maskUvs().isEmpty());
    document.undo();
    QVERIFY(quad->isMaskEnabled());
    QCOMPARE(quad->maskUvs(), uvs);
    document.undoStack()->redo();
    QVERIFY(!quad->isMaskEnabled());
    QVERIFY(quad->maskUvs().isEmpty());
}

void TestMasks::resetQuadMaskUndo()
{
    Document document;
    Quad *quad = maskedQuad();
    insert(document, quad, QStringLiteral("q"));
    const QPolygonF positions = quad->maskPositions();
    // Setting the mode leaves no step: the reset is found at index 0. Undo ends in mode 0, not in
    // the 2 set here.
    document.setEditMode(0, 2);

    document.resetQuadMask(0);
    QVERIFY(quad->maskPositions().isEmpty());
    // The macro stays open after the reset, so later edits join the same step until endMacro().
    QCOMPARE(document.openMacroCount(), 1);
    document.endMacro();
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Reset Quad Mask"));

    document.undo();
    QVERIFY(quad->isMaskEnabled());
    QCOMPARE(quad->maskPositions(), positions);
    QCOMPARE(document.editMode(0), 0);
}

void TestMasks::resetMaskUndo()
{
    Document document;
    auto *mask = new Mask;
    mask->setPositionsLinked(triangle(0, 0, 1));
    mask->setInverted(true);
    insert(document, mask, QStringLiteral("m"));
    document.setEditMode(0, 1);

    document.resetMask(0);
    QVERIFY(mask->positions().isEmpty());
    document.endMacro();
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Reset Mask"));
    // The reset itself leaves the flag alone; undo writes the recorded one.
    mask->setInverted(false);

    document.undo();
    QVERIFY(mask->isInverted());
    QCOMPARE(mask->positions(), triangle(0, 0, 1));
    QCOMPARE(document.editMode(0), 0);
}

void TestMasks::softEdgeUndo()
{
    Document document;
    Quad *quad = new Quad;
    // Only the left side is set beforehand, so undo has to handle three sides that were given no
    // settings.
    quad->setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(0.3f, 0.2f));
    insert(document, quad, QStringLiteral("q"));
    const double gamma = quad->softEdgeGamma();
    // Soft edge steps write no info line on push, undo or redo, unlike the mask steps; the check
    // is at the end.
    LogCapture log;

    // Different values per side reveal a mix-up: the second settings belong to the right side and
    // the fourth to the bottom.
    document.setSoftEdgeSettings(0, true, 2.2, SoftEdgePartSettings(0.1f, 0.1f), SoftEdgePartSettings(0.2f, 0.2f),
        SoftEdgePartSettings(0.3f, 0.3f), SoftEdgePartSettings(0.4f, 0.4f));
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QString());
    QCOMPARE(side(quad->softEdge(Quad::BottomSide)), side(SoftEdgePartSettings(0.4f, 0.4f)));

    document.undo();
    QVERIFY(!quad->isSoftEdgeActive());
    QCOMPARE(quad->softEdgeGamma(), gamma);
    QCOMPARE(side(quad->softEdge(Quad::LeftSide)), side(SoftEdgePartSettings(0.3f, 0.2f)));
    // Sides never set were recorded as width 0 and curve 0.5.
    for (int s : {Quad::RightSide, Quad::TopSide, Quad::BottomSide})
        QCOMPARE(side(quad->softEdge(s)), side(SoftEdgePartSettings(0.0f, 0.5f)));
    document.undoStack()->redo();
    QCOMPARE(side(quad->softEdge(Quad::RightSide)), side(SoftEdgePartSettings(0.2f, 0.2f)));
    QCOMPARE(infoLines(log), QStringList());
}

// --- Log lines and the undo walk -------------------------------------------------------------

void TestMasks::logLines()
{
    ManualClock clock;
    Document document;
    insert(document, maskedQuad(), QStringLiteral("q"));
    auto *mask = new Mask;
    mask->setPositionsLinked(triangle(0, 0, 1));
    insert(document, mask, QStringLiteral("m"));
    LogCapture log;

    document.setMaskUvs(0, triangle(0.3, 0.3, 0.2));
    document.setMaskPositions(0, triangle(0.5, 0.5, 0.5));
    // The quad already has a mask, so this opens no macro and needs no endMacro(), unlike the two
    // resets after it.
    document.modifyMaskSettings({0}, true, true, Quad::InsideTheQuad);
    document.resetQuadMask(0);
    document.endMacro();
    document.resetMask(1);
    document.endMacro();
    while (document.undoStack()->canUndo())
        document.undo();

    // The whole text counts, including the signature with the class name. The two point commands
    // print a set of rows, the settings command a vector, with the flag on redo only, and the
    // resets a bare row.
    const QStringList expected = {
        "INFO: virtual void ChangeMaskUvsCommand::redo() QSet(0)",
        "INFO: virtual void ChangeMaskPositionsCommand::redo() QSet(0)",
        "INFO: virtual void ModifyMaskSettingsCommand::redo() QVector(0) true",
        "INFO: virtual void ResetQuadMaskCommand::redo() 0",
        "INFO: virtual void ResetMaskCommand::redo() 1",
        "INFO: virtual void ResetMaskCommand::undo() 1",
        "INFO: virtual void ResetQuadMaskCommand::undo() 0",
        "INFO: virtual void ModifyMaskSettingsCommand::undo() QVector(0)",
        "INFO: virtual void ChangeMaskPositionsCommand::undo() QSet(0)",
        "INFO: virtual void ChangeMaskUvsCommand::undo() QSet(0)",
    };
    QCOMPARE(infoLines(log), expected);
}

void TestMasks::undoWalk()
{
    ManualClock clock;
    Document document;
    Quad *quad = new Quad;
    quad->setPositions(rectangle(0, 0, 2, 2));
    insert(document, quad, QStringLiteral("q"));
    auto *mask = new Mask;
    mask->setPositionsLinked(triangle(0, 0, 1));
    insert(document, mask, QStringLiteral("m"));

    // Polygons go in as QPolygonF and are thus compared with the tolerance of sameState();
    // everything else is exact. The list covers both surfaces, so a step that disturbs the other
    // one is noticed.
    auto snapshot = [&] {
        return QVariantList{quad->isMaskEnabled(), quad->isMaskInverted(), int(quad->maskAttachedTo()),
            quad->maskUvs(), quad->maskPositions(), quad->isSoftEdgeActive(), quad->softEdgeGamma(),
            side(quad->softEdge(Quad::LeftSide)), side(quad->softEdge(Quad::RightSide)),
            side(quad->softEdge(Quad::TopSide)), side(quad->softEdge(Quad::BottomSide)), quad->editMode(),
            mask->positions(), mask->isInverted(), mask->editMode()};
    };
    // states[0] is taken before any step and states[i] after step i, so the eight steps give nine
    // states.
    QList<QVariantList> states{snapshot()};
    const QList<std::function<void()>> steps = {
        [&] {
            // No mask exists yet, so switching on opens a macro that must be closed before the
            // next step.
            document.modifyMaskSettings({0}, true, false, Quad::InsideTheQuad);
            document.endMacro();
        },
        [&] { document.setMaskUvs(0, triangle(0.2, 0.2, 0.5)); },
        [&] { document.setMaskPositions(0, triangle(-0.5, 0.25, 1.5)); },
        [&] {
            document.setSoftEdgeSettings(0, true, 1.2, SoftEdgePartSettings(0.1f, 0.6f), SoftEdgePartSettings(),
                SoftEdgePartSettings(0.5f, 0.5f), SoftEdgePartSettings());
        },
        [&] {
            document.resetQuadMask(0);
            document.endMacro();
        },
        [&] { document.setMaskPositions(0, rectangle(0.5, 0.5, 1, 1)); },
        [&] {
            // The emptied mask is drawn again; the stage editor ends the
            // drawing (mode 0) and then the macro.
            document.resetMask(1);
            // These calls come before endMacro(), so the reset and the new outline make one step
            // and the count stays equal to the number of entries.
            document.setPositions(1, triangle(0.1, 0.2, 0.7));
            document.setEditMode(1, 0);
            document.endMacro();
        },
        [&] { document.modifyMaskSettings({0}, false, true, Quad::OverTheQuad); },
    };
    for (const auto &step : steps) {
        step();
        states.append(snapshot());
        // A second between steps is far past the 200 ms limit, so no step can merge with the one
        // before.
        clock.advanceMs(1000);
    }
    QCOMPARE(document.undoStack()->count(), steps.size());
    // The first undo goes from states[8] to states[7], which is why i starts one below the number
    // of steps.
    for (int i = steps.size() - 1; i >= 0; --i) {
        document.undo();
        QVERIFY2(sameState(snapshot(), states.at(i)), qPrintable(QStringLiteral("undo to state %1").arg(i)));
    }
    for (int i = 1; i <= steps.size(); ++i) {
        document.undoStack()->redo();
        QVERIFY2(sameState(snapshot(), states.at(i)), qPrintable(QStringLiteral("redo to state %1").arg(i)));
    }
}

KORVALITE_TEST_MAIN(TestMasks)
#include "tst_masks.moc"
