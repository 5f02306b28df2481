/*
 * Checks how a Document changes the properties of its surfaces and whom it tells. Each test builds
 * a new Document, fills it through the insertion helpers, attaches its spies and only then makes
 * the calls under test, so the notices it counts come from those calls alone. Methods with a
 * leading underscore are called for the direct effect on a surface, while the plain slots are also
 * checked for the step they leave on the undo stack. The results are compared in three places: the
 * state of the surface, the rows announced by dataChanged or by a per-field notice, and the
 * history.
 */
#include "core/log.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <limits>

namespace {

// The three document calls belong together in this order: the insertion is announced for the row,
// the surface is put in, then the insertion is closed. A parentRow of -1 means the top level;
// otherwise it is the row of a group that is already in the document. The name is set on the
// surface itself, so no rename step reaches the undo stack, and tests can expect an empty history
// after setup. Callers hand over a new surface and do not delete it.
void insert(Document &document, int row, Surface *surface, const QString &name, int parentRow = -1)
{
    surface->setName(name);
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, parentRow, surface);
    document.endSurfaceInsertion();
}

// Quads named q0, q1... at the top level.
void fillQuads(Document &document, int count)
{
    // Rows are filled in ascending order, so each quad's name matches its row: row 2 holds q2.
    for (int row = 0; row < count; ++row)
        insert(document, row, new Quad, QStringLiteral("q%1").arg(row));
}

// Gives null when the row holds another kind of surface. The callers use the result without a
// check, so ask only for rows where the test has put a Quad.
Quad *quadAt(const Document &document, int row)
{
    return dynamic_cast<Quad *>(document.surfaceAt(row));
}

// Takes the first argument of each recorded call as the row, so it fits only signals that lead
// with a row number. Order and repeats are kept: two notices for row 1 give {1, 1}, which lets a
// test tell one announcement from two.
QVector<int> spyRows(const QList<QList<QVariant>> &spy)
{
    QVector<int> rows;
    for (const QList<QVariant> &call : spy)
        rows.append(call.at(0).toInt());
    return rows;
}

// The rows dataChanged announced, each check also pinning column 0 and the
// empty role list.
QVector<int> dataChangedRows(const QSignalSpy &spy)
{
    QVector<int> rows;
    for (const QList<QVariant> &call : spy) {
        const QModelIndex first = call.at(0).toModelIndex();
        const QModelIndex last = call.at(1).toModelIndex();
        // A notice that covers more than one cell, sits in another column or names roles turns the
        // whole result into {-1}. No test expects that list, so a single malformed notice fails
        // the comparison even when the others are right.
        if (first != last || first.column() != 0 || !call.at(2).value<QVector<int>>().isEmpty())
            return {-1};
        rows.append(first.row());
    }
    return rows;
}

// A visual without media behind it, with the given id and name.
KVVisual *addVisual(Document &document, int id, const QString &name)
{
    VisualRecord record;
    record.id = id;
    record.type = 1;
    record.name = name;
    record.url = QStringLiteral("/nonexistent/%1.png").arg(name);
    return document.mediaModel()->addVisualFromRecord(record);
}

// Reads the id stored on the surface itself. Document::visualId can answer differently for a
// group, since there the result depends on the members.
int visualIdOf(const Document &document, int row)
{
    return document.surfaceAt(row)->visualId();
}

// The property that each row of the unchanged-value table sets.
enum Setter { Locked, Visible, Blend, UvFlip, Opacity, Red, Green, Blue };

} // namespace

// Test tables keep their cells as QVariant, so addColumn and QFETCH need the enum to be a known
// meta-type. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Setter)

class TestProperties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name. initTestCase runs once before the rest, and a slot ending
    // in _data fills the table for the slot with the same name without that ending, so the two
    // must be renamed together.
    void initTestCase();
    void unchangedValueEmitsNothing_data();
    void unchangedValueEmitsNothing();
    void colorComponentsGoThroughBytes_data();
    void colorComponentsGoThroughBytes();
    void colorValueOutOfRange_data();
    void colorValueOutOfRange();
    void repeatedColorRequestCountsAsChange();

    void renameSkipsEmptyAndUnchanged();
    void renameMakesNameUnique();
    void lockThreeWithOneLocked();
    void visibleRowsMergeIntoOneStep();
    void showAndHideWithinWindowIsOneStep();
    void blendModeUnchangedStillPushed();
    void invertMaskAlwaysAnnounces();

    void visualIdReachesGroupMembers();
    void visualByNameAndLookups();

    void softEdgeSidesInOrder();
    void meshSettingsAndMeshUndo();
    void maskSettingsCreateMacroStaysOpen();
    void maskSwitchedOffLeavesEditMode();
    void maskResetRefreshesSelection_data();
    void maskResetRefreshesSelection();
    void wrongKindsChangeNothing();
};

void TestProperties::initTestCase()
{
    // Signal spies store arguments as QVariant, which requires this pointer type to be registered
    // before a signal carrying it is recorded.
    qRegisterMetaType<KVVisual *>();
}

// --- Direct setters compare first ------------------------------------------------------------

void TestProperties::unchangedValueEmitsNothing_data()
{
    QTest::addColumn<Setter>("setter");
    // The field of the change notice, -1 for none.
    QTest::addColumn<int>("field");
    // True for the two flags, locked and visible, whose setters also emit dataChanged for the row.
    // For the others dataChanged must stay silent even on a real change.
    QTest::addColumn<bool>("announcesRow");
    QTest::newRow("locked") << Locked << -1 << true;
    QTest::newRow("visible") << Visible << int(SurfaceField::Visible) << true;
    QTest::newRow("blend mode") << Blend << int(SurfaceField::BlendMode) << false;
    QTest::newRow("uv flip") << UvFlip << int(SurfaceField::UvFlip) << false;
    QTest::newRow("opacity") << Opacity << int(SurfaceField::Opacity) << false;
    QTest::newRow("red") << Red << int(SurfaceField::Red) << false;
    QTest::newRow("green") << Green << int(SurfaceField::Green) << false;
    QTest::newRow("blue") << Blue << int(SurfaceField::Blue) << false;
}

void TestProperties::unchangedValueEmitsNothing()
{
    QFETCH(Setter, setter);
    QFETCH(int, field);
    QFETCH(bool, announcesRow);

    Document document;
    fillQuads(document, 2);
    Surface *surface = document.surfaceAt(1);
    // Four different bytes, none of them 255, so that setting any one component to 1.0 is a real
    // change. Passing back the current value, such as 40/255 for alpha, must be recognised as
    // equal.
    surface->setModulationColor(QColor(10, 20, 30, 40));

    // Applies the surface's current value, or a different one.
    auto apply = [&](bool change) {
        const QColor color = surface->modulationColor();
        switch (setter) {
        // Comparing the flag with change keeps it when change is false and flips it when change is
        // true: a visible surface gives true != true, which is false, so it gets hidden.
        case Locked:
            document._setLocked(1, surface->isLocked() != change);
            break;
        case Visible:
            document._setVisible(1, surface->isVisible() != change);
            break;
        case Blend:
            // Multiply here and FlipY below count as changes only because a new quad starts with
            // other values. If those defaults moved, the second half of the test would fail.
            document._setBlendMode(1, change ? Surface::Multiply : Surface::BlendModes(surface->blendMode()));
            break;
        case UvFlip:
            document._setUvFlip(1, change ? Surface::FlipY : Surface::Flips(surface->uvFlip()));
            break;
        case Opacity:
            document._setOpacity(1, change ? 1.0 : color.alphaF());
            break;
        case Red:
            document._setRed(1, change ? 1.0 : color.redF());
            break;
        case Green:
            document._setGreen(1, change ? 1.0 : color.greenF());
            break;
        case Blue:
            document._setBlue(1, change ? 1.0 : color.blueF());
            break;
        }
    };

    QSignalSpy rowChanges(&document, &QAbstractItemModel::dataChanged);
    std::unique_ptr<SurfaceChangeSpy> own;
    // Locked has no field of its own, so the pointer stays null for that row and both checks on it
    // below are skipped.
    if (field >= 0)
        own.reset(new SurfaceChangeSpy(&document, SurfaceField(field)));

    // The spies are not cleared between the two calls. The unchanged value goes first and must
    // leave them empty, so the single row found after the second call can come only from the real
    // change.
    apply(false);
    QCOMPARE(rowChanges.count(), 0);
    if (own)
        QCOMPARE(own->count(), 0);

    apply(true);
    QCOMPARE(dataChangedRows(rowChanges), announcesRow ? QVector<int>{1} : QVector<int>());
    if (own)
        QCOMPARE(spyRows(*own), QVector<int>{1});
}

void TestProperties::colorComponentsGoThroughBytes_data()
{
    // The expected bytes follow from multiplying by 255 and cutting off the fraction, not
    // rounding: 0.5 gives 127.5 and becomes 127, 0.999 gives 254.745 and becomes 254, 0.25 gives
    // 63.75 and becomes 63.
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<double>("value");
    QTest::addColumn<QColor>("before");
    QTest::addColumn<QColor>("after");
    QTest::newRow("opacity 0.5 is alpha 127") << Opacity << 0.5 << QColor(255, 0, 0, 255) << QColor(255, 0, 0, 127);
    QTest::newRow("red 1.0 keeps the rest") << Red << 1.0 << QColor(0, 10, 20, 200) << QColor(255, 10, 20, 200);
    QTest::newRow("green truncates") << Green << 0.999 << QColor(1, 2, 3, 4) << QColor(1, 254, 3, 4);
    QTest::newRow("blue to zero") << Blue << 0.0 << QColor(9, 8, 7, 6) << QColor(9, 8, 0, 6);
    // Components kept at 8 bits come back unchanged when another one is set.
    QTest::newRow("odd bytes survive") << Red << 0.25 << QColor(127, 129, 1, 254) << QColor(63, 129, 1, 254);
}

void TestProperties::colorComponentsGoThroughBytes()
{
    QFETCH(Setter, setter);
    QFETCH(double, value);
    QFETCH(QColor, before);
    QFETCH(QColor, after);

    Document document;
    fillQuads(document, 1);
    document.surfaceAt(0)->setModulationColor(before);
    const QVector<int> rows{0};
    switch (setter) {
    case Opacity:
        document.setOpacity(rows, value);
        break;
    case Red:
        document.setRed(rows, value);
        break;
    case Green:
        document.setGreen(rows, value);
        break;
    // Stands for Blue. A table row with any setter not listed above would also end up here, so a
    // new kind of row needs its own case.
    default:
        document.setBlue(rows, value);
        break;
    }
    QCOMPARE(document.surfaceAt(0)->modulationColor(), after);
    // A slot call on one row leaves exactly one step, and undoing it must bring back the whole
    // colour, not only the component that was set.
    QCOMPARE(document.undoStack()->count(), 1);
    document.undo();
    QCOMPARE(document.surfaceAt(0)->modulationColor(), before);
}

void TestProperties::colorValueOutOfRange_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<bool>("announced");
    // The test starts at alpha 100, which differs from both limits, so clamping 1.5 to 255 or -0.5
    // to 0 is a visible change that must be announced once. With NaN the alpha must still be 100
    // and no notice may appear.
    QTest::newRow("above one is one") << 1.5 << 255 << true;
    QTest::newRow("below zero is zero") << -0.5 << 0 << true;
    QTest::newRow("not a number changes nothing") << std::numeric_limits<double>::quiet_NaN() << 100 << false;
}

void TestProperties::colorValueOutOfRange()
{
    // Out of range, the colour would turn invalid and the surface draw in no
    // colour at all.
    QFETCH(double, value);
    QFETCH(int, alpha);
    QFETCH(bool, announced);
    Document document;
    fillQuads(document, 1);
    document.surfaceAt(0)->setModulationColor(QColor(50, 60, 70, 100));
    SurfaceChangeSpy opacity(&document, SurfaceField::Opacity);
    document._setOpacity(0, value);
    QVERIFY(document.surfaceAt(0)->modulationColor().isValid());
    QCOMPARE(document.surfaceAt(0)->modulationColor(), QColor(50, 60, 70, alpha));
    QCOMPARE(opacity.count(), announced ? 1 : 0);
}

void TestProperties::repeatedColorRequestCountsAsChange()
{
    // 0.5 is stored as 127/255, so asking for 0.5 again is a change.
    Document document;
    fillQuads(document, 1);
    SurfaceChangeSpy opacity(&document, SurfaceField::Opacity);
    // The request is compared with the stored value before it is converted to a byte. 127/255 is
    // about 0.498, so 0.5 differs from it each time, and the second call is announced although
    // alpha stays 127.
    document._setOpacity(0, 0.5);
    QCOMPARE(document.surfaceAt(0)->modulationColor().alphaF(), 127.0 / 255.0);
    document._setOpacity(0, 0.5);
    QCOMPARE(opacity.count(), 2);
    QCOMPARE(document.surfaceAt(0)->modulationColor().alpha(), 127);
    // Its stored value itself is no change.
    document._setOpacity(0, 127.0 / 255.0);
    QCOMPARE(opacity.count(), 2);
}

// --- Slots ------------------------------------------------------------------------------------

void TestProperties::renameSkipsEmptyAndUnchanged()
{
    Document document;
    fillQuads(document, 2);
    QSignalSpy renamed(&document, &Document::itemRenamed);
    // An empty name and the current name are both dropped before anything is pushed, so neither
    // the history nor itemRenamed shows a trace of them.
    document.setName(0, QString());
    document.setName(0, QStringLiteral("q0"));
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(renamed.count(), 0);
    QCOMPARE(document.name(0), QStringLiteral("q0"));
}

void TestProperties::renameMakesNameUnique()
{
    Document document;
    insert(document, 0, new Quad, QStringLiteral("left"));
    insert(document, 1, new Quad, QStringLiteral("right"));
    QSignalSpy renamed(&document, &Document::itemRenamed);
    QSignalSpy rowChanges(&document, &QAbstractItemModel::dataChanged);

    // Row 0 already has this name, so the document adds a number and stores "left 1". Names stay
    // unique without the request being refused.
    document.setName(1, QStringLiteral("left"));
    QCOMPARE(document.name(1), QStringLiteral("left 1"));
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Surface Name"));
    QCOMPARE(renamed.count(), 1);
    // The signal carries the new name first and the old one second. Undo sends it again with the
    // two swapped, so a listener that tracks names can follow in both directions.
    QCOMPARE(renamed.at(0), (QList<QVariant>{QStringLiteral("left 1"), QStringLiteral("right")}));
    QCOMPARE(dataChangedRows(rowChanges), QVector<int>{1});

    document.undo();
    QCOMPARE(document.name(1), QStringLiteral("right"));
    QCOMPARE(renamed.at(1), (QList<QVariant>{QStringLiteral("right"), QStringLiteral("left 1")}));
}

void TestProperties::lockThreeWithOneLocked()
{
    Document document;
    fillQuads(document, 4);
    // Set on the surface directly, so it leaves no undo step. Row 2 is then already in the
    // requested state when the slot runs.
    document.surfaceAt(2)->setLocked(true);
    QSignalSpy rowChanges(&document, &QAbstractItemModel::dataChanged);

    document.setLocked({1, 2, 3}, true);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Lock Surface"));
    // Only the flags that changed are announced.
    QCOMPARE(dataChangedRows(rowChanges), (QVector<int>{1, 3}));
    for (int row : {1, 2, 3})
        QVERIFY(document.surfaceAt(row)->isLocked());

    rowChanges.clear();
    // Undo restores the earlier flag of each row instead of unlocking all three. Row 2 was locked
    // before the step, so it stays locked and is not announced.
    document.undo();
    QCOMPARE(dataChangedRows(rowChanges), (QVector<int>{1, 3}));
    QVERIFY(!document.surfaceAt(1)->isLocked());
    QVERIFY(document.surfaceAt(2)->isLocked());
    QVERIFY(!document.surfaceAt(3)->isLocked());

    document.setLocked({2}, false);
    // The stack index points past the last step done, so index - 1 is the newest one. The undone
    // lock step was discarded by this push, which puts the unlock step at position 0.
    QCOMPARE(document.undoStack()->text(document.undoStack()->index() - 1), QStringLiteral("Unlock Surface"));
}

void TestProperties::visibleRowsMergeIntoOneStep()
{
    // Visibility steps merge by time. With a clock moved only by hand, the result does not depend
    // on how fast the test runs.
    ManualClock clock;
    Document document;
    fillQuads(document, 5);
    document.surfaceAt(3)->setVisible(false);
    SurfaceChangeSpy visible(&document, SurfaceField::Visible);

    document.setVisible({1, 3, 4}, false);
    // The step writes through the document's setter, which announces the
    // rows whose flag changes.
    QCOMPARE(spyRows(visible), (QVector<int>{1, 4}));
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Hide Surface"));
    for (int row : {1, 3, 4})
        QVERIFY(!document.surfaceAt(row)->isVisible());
    QVERIFY(document.surfaceAt(0)->isVisible());

    // Row 3 was hidden before the step, so undo must leave it hidden while rows 1 and 4 come back.
    // Redo hides all three again.
    document.undo();
    QVERIFY(document.surfaceAt(1)->isVisible());
    QVERIFY(!document.surfaceAt(3)->isVisible());
    QVERIFY(document.surfaceAt(4)->isVisible());
    document.undoStack()->redo();
    for (int row : {1, 3, 4})
        QVERIFY(!document.surfaceAt(row)->isVisible());
}

void TestProperties::showAndHideWithinWindowIsOneStep()
{
    ManualClock clock;
    Document document;
    fillQuads(document, 3);
    document.surfaceAt(2)->setVisible(false);

    document.setVisible(0, false);
    // 200 ms is the last moment at which a second step still joins the first; 201 ms, tried below,
    // is too late. The merge works across different rows and opposite values.
    clock.advanceMs(200);
    document.setVisible(2, true);
    QCOMPARE(document.undoStack()->count(), 1);
    // The merged step keeps the text of the first one, although the second call showed a surface.
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Hide Surface"));
    // One undo reverts both parts, each to its own earlier state: row 0 is visible again and row 2
    // is hidden again.
    document.undo();
    QVERIFY(document.surfaceAt(0)->isVisible());
    QVERIFY(!document.surfaceAt(2)->isVisible());

    // 201 ms later it is a step of its own.
    document.undoStack()->redo();
    clock.advanceMs(201);
    document.setVisible(1, false);
    QCOMPARE(document.undoStack()->count(), 2);
}

void TestProperties::blendModeUnchangedStillPushed()
{
    Document document;
    fillQuads(document, 1);
    SurfaceChangeSpy blend(&document, SurfaceField::BlendMode);
    // Over is what a new quad already has. The slot pushes a step without comparing, but the write
    // beneath it sees no difference and sends no notice.
    document.setBlendMode({0}, Surface::Over);
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Blending"));
    QCOMPARE(blend.count(), 0);
    document.setBlendMode({0}, Surface::Subtract);
    // blendMode() returns an unsigned number, and QCOMPARE needs both sides to have the same type,
    // hence the cast of the enum value.
    QCOMPARE(document.surfaceAt(0)->blendMode(), unsigned(Surface::Subtract));
    QCOMPARE(spyRows(blend), QVector<int>{0});
}

void TestProperties::invertMaskAlwaysAnnounces()
{
    Document document;
    insert(document, 0, new Mask, QStringLiteral("m"));
    SurfaceChangeSpy mask(&document, SurfaceField::InvertMask);
    QSignalSpy rowChanges(&document, &QAbstractItemModel::dataChanged);
    // A new mask is not inverted, so this sets the value it already has. Unlike the setters that
    // compare first, this one still sends both the field notice and dataChanged.
    document._setInvertMask(0, false);
    QCOMPARE(spyRows(mask), QVector<int>{0});
    QCOMPARE(dataChangedRows(rowChanges), QVector<int>{0});
    document.setInvertMask({0}, true);
    QVERIFY(static_cast<Mask *>(document.surfaceAt(0))->isInverted());
    document.undo();
    QVERIFY(!static_cast<Mask *>(document.surfaceAt(0))->isInverted());

    // A quad's embedded mask, as the surface controller sets it.
    insert(document, 1, new Quad, QStringLiteral("q"));
    mask.clear();
    rowChanges.clear();
    document._setQuadMaskInverted(1, false);
    QVERIFY(!static_cast<Quad *>(document.surfaceAt(1))->isMaskInverted());
    // Repeating the same value makes the second call a certain non-change whatever the quad
    // started with. Two notices for row 1 show that this setter does not compare either.
    document._setQuadMaskInverted(1, false);
    QCOMPARE(spyRows(mask), (QVector<int>{1, 1}));
    QCOMPARE(dataChangedRows(rowChanges), (QVector<int>{1, 1}));
}

// --- Visuals ------------------------------------------------------------------------------------

void TestProperties::visualIdReachesGroupMembers()
{
    Document document;
    addVisual(document, 501, QStringLiteral("five"));
    // Rows number the tree from top to bottom, with members right after their group: g is 0 and
    // holds a at 1 and inner at 2, inner holds b at 3, and outside at 4 is back at the top level.
    // The parent argument is a row in this same numbering.
    insert(document, 0, new SurfaceGroup(false), QStringLiteral("g"));
    insert(document, 1, new Quad, QStringLiteral("a"), 0);
    insert(document, 2, new SurfaceGroup(false), QStringLiteral("inner"), 0);
    insert(document, 3, new Quad, QStringLiteral("b"), 2);
    insert(document, 4, new Quad, QStringLiteral("outside"));
    // Gives every surface the same starting id, groups included, so that 501 is a change for each
    // member and row 4 shows whether the id leaks out of the group.
    for (int row = 0; row < 5; ++row)
        document.surfaceAt(row)->setVisualId(7);
    QCOMPARE(document.visualId(0), 7);

    SurfaceChangeSpy changed(&document, SurfaceField::MediaNumber);
    document._setVisualId(0, 501);
    // Every surface below the group, nested ones included, and nothing else.
    QCOMPARE(spyRows(changed), (QVector<int>{1, 3}));
    QCOMPARE(document.visual(1)->id(), 501);
    QCOMPARE(visualIdOf(document, 1), 501);
    QCOMPARE(visualIdOf(document, 3), 501);
    QCOMPARE(visualIdOf(document, 4), 7);
    QCOMPARE(document.visualId(0), 501);
    QCOMPARE(document.visualId(2), 501);

    // Members that differ: the group has no single visual.
    document._setVisualId(3, 8);
    QCOMPARE(document.visualId(0), -1);
    QCOMPARE(document.visualId(2), 8);

    // An id no visual has is stored all the same, announced with no visual.
    changed.clear();
    document._setVisualId(4, 999);
    QCOMPARE(visualIdOf(document, 4), 999);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(document.visual(4), nullptr);
}

void TestProperties::visualByNameAndLookups()
{
    Document document;
    KVVisual *five = addVisual(document, 501, QStringLiteral("five"));
    fillQuads(document, 1);
    document.surfaceAt(0)->setVisualId(-1);
    QCOMPARE(document.visual(0), nullptr);

    SurfaceChangeSpy changed(&document, SurfaceField::MediaNumber);
    // A name that matches no visual leaves the surface alone and sends nothing. This differs from
    // setting an unknown id, which is stored and announced.
    document._setVisualByName(0, QStringLiteral("nobody"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(visualIdOf(document, 0), -1);

    document._setVisualByName(0, QStringLiteral("five"));
    QCOMPARE(visualIdOf(document, 0), 501);
    QCOMPARE(document.visual(0), five);
    // Row 5 does not exist here, and the lookup answers null just as it does for a surface without
    // a visual.
    QCOMPARE(document.visual(5), nullptr);
}

// --- Quads and masks ------------------------------------------------------------------------

void TestProperties::softEdgeSidesInOrder()
{
    Document document;
    fillQuads(document, 1);
    // Eight different numbers, so that two sides or the two values of one side cannot be swapped
    // unnoticed. The slot takes left, right, top, bottom, while the checks below read the sides by
    // their enum values.
    const SoftEdgePartSettings left(0.1f, 0.2f), right(0.3f, 0.4f), top(0.5f, 0.6f), bottom(0.7f, 0.8f);
    QSignalSpy rowChanges(&document, &QAbstractItemModel::dataChanged);
    document.setSoftEdgeSettings(0, true, 2.2, left, right, top, bottom);

    const Quad *quad = quadAt(document, 0);
    QVERIFY(quad->isSoftEdgeActive());
    QCOMPARE(quad->softEdgeGamma(), 2.2);
    QCOMPARE(quad->softEdge(Quad::LeftSide), left);
    QCOMPARE(quad->softEdge(Quad::TopSide), top);
    QCOMPARE(quad->softEdge(Quad::RightSide), right);
    QCOMPARE(quad->softEdge(Quad::BottomSide), bottom);
    QCOMPARE(dataChangedRows(rowChanges), QVector<int>{0});
    // The one history entry without a text.
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QString());

    // The step changes settings on the existing surface and does not replace it, so the quad
    // pointer taken earlier can still be used after the undo.
    document.undo();
    QVERIFY(!quad->isSoftEdgeActive());
    QCOMPARE(quad->softEdge(Quad::RightSide), SoftEdgePartSettings());
}

void TestProperties::meshSettingsAndMeshUndo()
{
    Document document;
    fillQuads(document, 1);
    Quad *quad = quadAt(document, 0);
    QSignalSpy settings(&document, &Document::meshSettingsChanged);
    document._setMeshSettings(0, true, false, true, false, true, QSize(3, 2), 8);
    QCOMPARE(spyRows(settings), QVector<int>{0});
    QVERIFY(quad->isWarpingEnabled());
    QVERIFY(quad->showUvGrid());
    QVERIFY(!quad->showMeshGrid());
    QVERIFY(quad->isInputOutputLinked());
    QCOMPARE(quad->warpingSize(), QSize(3, 2));
    QCOMPARE(quad->subdivisionLevel(), 8);
    // The size counts cells, not points: 3 by 2 cells need (3 + 1) x (2 + 1) = 12 points.
    QCOMPARE(quad->warpingPositions().size(), 12);

    // Move a point, then switch the mesh off: undo brings the moved mesh back.
    QPolygonF moved(quad->warpingPositions());
    moved[5] += QPointF(0.125, -0.25);
    QSignalSpy positions(&document, &Document::meshPositionsChanged);
    document._notifyMeshPositions(0, moved);
    QCOMPARE(spyRows(positions), QVector<int>{0});
    // Taken by value after the move, so switching the mesh off cannot alter the list that the
    // undone state is compared with.
    const QVector<QPointF> before = quad->warpingPositions();
    QCOMPARE(before.at(5), moved.at(5));

    document.modifyMeshSettings({0}, false, false, true, false, true, QSize(3, 2), 8);
    QVERIFY(!quad->isWarpingEnabled());
    document.undo();
    QVERIFY(quad->isWarpingEnabled());
    QCOMPARE(quad->warpingPositions(), before);

    // Reset goes back to the regular grid; spherize turns bezier on.
    QSignalSpy uvs(&document, &Document::meshUvsChanged);
    positions.clear();
    // Resetting touches both halves of the mesh, so listeners for positions and for uvs must each
    // hear about row 0 once.
    document._resetMesh(0);
    QCOMPARE(spyRows(positions), QVector<int>{0});
    QCOMPARE(spyRows(uvs), QVector<int>{0});
    QVERIFY(quad->warpingPositions().at(5) != moved.at(5));
    // Switching the mesh off and undoing that came after the last check of this spy, so it is
    // emptied to count the spherize call alone.
    settings.clear();
    document._spherizeMesh(0);
    QCOMPARE(spyRows(settings), QVector<int>{0});
    QVERIFY(quad->isBezierEnabled());
}

void TestProperties::maskSettingsCreateMacroStaysOpen()
{
    Document document;
    fillQuads(document, 2);
    Quad *quad = quadAt(document, 0);
    SurfaceChangeSpy mask(&document, SurfaceField::InvertMask);

    // Switching masks on opens a macro and returns with it still open, so the caller has to end
    // it. Until then nothing can be undone, although the entry and its text are already on the
    // stack.
    document.modifyMaskSettings({0, 1}, true, true, Quad::InsideTheQuad);
    QVERIFY(quad->isMaskEnabled());
    QVERIFY(quad->isMaskInverted());
    QVERIFY(quad->maskUvs().isEmpty());
    QCOMPARE(spyRows(mask), (QVector<int>{0, 1}));
    QCOMPARE(document.openMacroCount(), 1);
    QVERIFY(!document.undoStack()->canUndo());
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Create Quad Mask"));

    // What the stage editor does while the macro is open joins it.
    document.setOpacity({0}, 0.5);
    QVERIFY(document.endMacro());
    QCOMPARE(document.undoStack()->count(), 1);
    // Mask and opacity share the one macro step, so a single undo switches the mask off and also
    // takes alpha from 127 back to 255.
    document.undo();
    QVERIFY(!quad->isMaskEnabled());
    QCOMPARE(quad->modulationColor().alpha(), 255);

    // Changing the settings of a mask that is on opens no macro.
    document.undoStack()->redo();
    // Row 0 already has its mask on after the redo, so this is pushed as an ordinary second step
    // at position 1.
    document.modifyMaskSettings({0}, true, false, Quad::InsideTheQuad);
    QCOMPARE(document.openMacroCount(), 0);
    QCOMPARE(document.undoStack()->text(1), QStringLiteral("Modify Quad Mask Settings"));
}

void TestProperties::maskSwitchedOffLeavesEditMode()
{
    Document document;
    fillQuads(document, 1);
    Quad *quad = quadAt(document, 0);
    document._setMaskSettings(0, true, false, Quad::InsideTheQuad, QPolygonF({{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.8}}));
    QCOMPARE(quad->maskUvs().size(), 3);
    // Set on the quad itself before the spy exists, so the one modeChanged notice counted below
    // comes from switching the mask off.
    quad->setEditMode(2);

    QSignalSpy modes(&document, &Document::modeChanged);
    QSignalSpy rowChanges(&document, &QAbstractItemModel::dataChanged);
    document._setMaskSettings(0, false, false, Quad::InsideTheQuad, QPolygonF());
    QCOMPARE(modes.count(), 1);
    QCOMPARE(modes.at(0), (QList<QVariant>{0, 2, 0}));
    QCOMPARE(dataChangedRows(rowChanges), QVector<int>{0});
    QVERIFY(quad->maskUvs().isEmpty());

    // The polygon is taken only when the mask is switched on.
    document._setMaskSettings(0, true, false, Quad::InsideTheQuad, QPolygonF({{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}));
    // The mask is already on, so this one-point polygon is ignored and the triangle from the line
    // before must survive. Neither call may send another mode notice.
    document._setMaskSettings(0, true, false, Quad::InsideTheQuad, QPolygonF({{0.0, 0.0}}));
    QCOMPARE(quad->maskUvs(), QPolygonF({{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}));
    QCOMPARE(modes.count(), 1);
}

void TestProperties::maskResetRefreshesSelection_data()
{
    QTest::addColumn<bool>("quadMask");
    QTest::addColumn<QVector<int>>("selected");
    QTest::newRow("quad, first selected row refreshed") << true << QVector<int>{1, 0};
    // The reset is made on row 0 while only row 1 is selected. The refresh therefore concerns the
    // selection and not the surface that was reset.
    QTest::newRow("mask surface, first selected row refreshed") << false << QVector<int>{1};
    QTest::newRow("quad, nothing selected") << true << QVector<int>();
}

void TestProperties::maskResetRefreshesSelection()
{
    QFETCH(bool, quadMask);
    QFETCH(QVector<int>, selected);
    Document document;
    const QPolygonF triangle({{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.8}});
    if (quadMask) {
        fillQuads(document, 2);
        document._setMaskSettings(0, true, false, Quad::InsideTheQuad, triangle);
    } else {
        insert(document, 0, new Mask, QStringLiteral("m"));
        // The second surface is there only so that row 1 exists and can be selected, as in the
        // quad case.
        insert(document, 1, new Quad, QStringLiteral("q"));
        static_cast<Mask *>(document.surfaceAt(0))->setPositions(triangle);
    }
    QItemSelectionModel *selection = document.selectionModel();
    // Select adds to what is chosen so far, and the Rows flag covers whole rows, which
    // selectedRows and isRowSelected depend on.
    for (int row : selected)
        selection->select(document.index(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QModelIndexList before = selection->selectedRows();

    QSignalSpy selectionChanges(selection, &QItemSelectionModel::selectionChanged);
    QSignalSpy rowChanges(&document, &QAbstractItemModel::dataChanged);
    if (quadMask)
        document._resetQuadMask(0);
    else
        document._resetMask(0);

    if (quadMask)
        QVERIFY(quadAt(document, 0)->maskUvs().isEmpty());
    else
        QVERIFY(static_cast<Mask *>(document.surfaceAt(0))->positions().isEmpty());
    QCOMPARE(dataChangedRows(rowChanges), QVector<int>{0});
    // The equal size together with the row checks that follow proves that the selection is the
    // same set as before, with nothing lost and nothing added.
    QCOMPARE(selection->selectedRows().size(), before.size());
    for (const QModelIndex &index : before)
        QVERIFY(selection->isRowSelected(index.row(), QModelIndex()));
    // Out and back in again, or not touched at all.
    QCOMPARE(selectionChanges.count(), selected.isEmpty() ? 0 : 2);
}

void TestProperties::wrongKindsChangeNothing()
{
    Document document;
    insert(document, 0, new Mask, QStringLiteral("m"));
    insert(document, 1, new Quad, QStringLiteral("q"));
    const bool quadMaskInverted = quadAt(document, 1)->isMaskInverted();
    // Has to exist before the calls below, because their log messages are counted at the end.
    LogCapture log;
    QSignalSpy anything(&document, &QAbstractItemModel::dataChanged);
    SurfaceChangeSpy mask(&document, SurfaceField::InvertMask);
    QSignalSpy mesh(&document, &Document::meshSettingsChanged);

    // Row 0 is a Mask and row 1 a Quad. The first five calls aim quad operations at the mask, the
    // next two aim mask operations at the quad, and the last three use rows outside 0 to 1.
    document._setMeshSettings(0, true, true, true, true, true, QSize(2, 2), 4);
    document._setMaskSettings(0, true, true, Quad::InsideTheQuad, QPolygonF());
    document._setSoftEdgeSettings(0, true, 1.0, {}, {}, {}, {});
    document._setQuadMaskInverted(0, !quadMaskInverted);
    document._resetQuadMask(0);
    document._setInvertMask(1, true);
    document._resetMask(1);
    document._setLocked(7, true);
    document._setOpacity(-1, 0.5);
    document._setVisualId(12, 3);
    QCOMPARE(anything.count(), 0);
    QCOMPARE(mask.count(), 0);
    QCOMPARE(mesh.count(), 0);
    QCOMPARE(quadAt(document, 1)->isMaskInverted(), quadMaskInverted);
    int logLines = 0;
    for (const LogCapture::Line &line : log.lines())
        logLines += line.type == QLog::LogMsg ? 1 : 0;
    // One message for each refused call: seven for the wrong kind of surface and three for a row
    // that does not exist. Lines of other log types are not counted.
    QCOMPARE(logLines, 10);
}

KORVALITE_TEST_MAIN(TestProperties)
#include "tst_properties.moc"
