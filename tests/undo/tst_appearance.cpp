/*
 * Drives the undo commands that change how surfaces look and are named, and checks what they write
 * to a Document, to the undo stack and to the log. Each test fills a fresh Document, builds
 * commands from row lists and a new value, and mostly runs them by pushing them, since the push
 * performs the first redo. State is then compared as text through snapshot(), so an undo or redo
 * counts as right when the whole list of strings matches one taken earlier. Tests that depend on
 * time move a ManualClock by hand between pushes, because colour edits close together become one
 * step.
 */
#include "core/log.h"
#include "document/document.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "undo/appearancecommands.h"

#include <QtWidgets/QUndoStack>

#include <functional>

namespace {

void insert(Document &document, int row, Surface *surface, const QString &name)
{
    insertSurface(document, surface, name, row);
}

// Quads q0..q2, then the mask m3.
void fill(Document &document)
{
    // The digit in each name equals the row, and the tests rely on it: row 2 is logged as "q2",
    // and row 3 is the target for InvertMask because it is the one mask.
    for (int row = 0; row < 3; ++row)
        insert(document, row, new Quad, QStringLiteral("q%1").arg(row));
    insert(document, 3, new Mask, QStringLiteral("m3"));
}

// Keeps just the messages at info level, so output at other levels cannot upset the exact
// comparison in logLines().
QStringList infoLines(const LogCapture &log)
{
    return log.texts(QLog::InfoMsg);
}

// Everything these commands change, surface by surface.
QStringList snapshot(const Document &document)
{
    QStringList rows;
    for (const Surface *surface : document.surfaces()) {
        // The cast gives null for a quad, which is then written as inverted=0, so both kinds of
        // surface share one line format.
        const auto *mask = dynamic_cast<const Mask *>(surface);
        // The arg() calls fill the markers in number order, so a new field must be added at the
        // same place in both the text and the chain. HexArgb puts alpha in the text; without it an
        // opacity edit would leave the snapshot unchanged. A name must not contain a marker such
        // as %2, or the next arg() would fill that one too.
        rows.append(QStringLiteral("%1 locked=%2 blend=%3 flip=%4 color=%5 inverted=%6 visible=%7")
                        .arg(surface->name())
                        .arg(surface->isLocked())
                        .arg(surface->blendMode())
                        .arg(surface->uvFlip())
                        .arg(surface->modulationColor().name(QColor::HexArgb))
                        .arg(mask && mask->isInverted())
                        .arg(surface->isVisible()));
    }
    return rows;
}

// Anything but the three names tested here gives Blue, so callers must deal with the kinds that
// are not colours first, as the if chains in the tests do.
SurfaceField colourField(const QString &kind)
{
    return kind == QLatin1String("opacity") ? SurfaceField::Opacity
        : kind == QLatin1String("red")      ? SurfaceField::Red
        : kind == QLatin1String("green")    ? SurfaceField::Green
                                            : SurfaceField::Blue;
}

// One value goes to all the rows. The result is a bare pointer to a new command, so the caller has
// to pass it on to an owner: a push, or the unique_ptr in textsAndIds().
QUndoCommand *values(Document *document, SurfaceField field, const QVector<int> &rows, const QVariant &value)
{
    return new ChangeSurfaceValuesCommand(document, field, rows, value);
}

typedef std::function<QUndoCommand *(Document *, const QVector<int> &, double)> ColorMaker;

// The field is looked up once and captured by value; a reference to this local would dangle as
// soon as the maker is returned.
ColorMaker colorMaker(const QString &kind)
{
    const SurfaceField field = colourField(kind);
    return [field](Document *d, const QVector<int> &rows, double v) { return values(d, field, rows, v); };
}

} // namespace

// QtTest runs each private slot as a test, and one with a _data twin once for each row of its
// table. The slots share no members, so they can run alone or in another order.
class TestAppearance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textsAndIds_data();
    void textsAndIds();
    void logLines_data();
    void logLines();

    void colorMergeWindow_data();
    void colorMergeWindow();
    void colorMergeSlides();
    void colorMergeNeedsSameRowsInSameOrder();
    void colorClassesNeverMerge();
    void mergedUndoRestoresEachRow();
    void otherCommandsNeverMerge();
    void oldValuesPerTarget();
    void eachRowGetsItsOwnValueBack_data();
    void eachRowGetsItsOwnValueBack();

    void undoWalk();
};

// --- Texts, ids, log lines ---------------------------------------------------------------------

void TestAppearance::textsAndIds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // QUndoStack tries to merge a command with the one before it when both have the same id and
    // that id is not -1. So -1 marks the commands that stay separate steps, and the four colour
    // ids must differ from each other to keep, say, red from merging into opacity.
    QTest::addColumn<int>("id");
    QTest::newRow("blend") << "blend" << "Change Blending" << -1;
    QTest::newRow("invert mask") << "invert" << "Change Invert Mask" << -1;
    // Lock and unlock are one class; the text follows the flag given to the constructor.
    QTest::newRow("lock") << "lock" << "Lock Surface" << -1;
    QTest::newRow("unlock") << "unlock" << "Unlock Surface" << -1;
    QTest::newRow("name") << "name" << "Change Surface Name" << -1;
    QTest::newRow("opacity") << "opacity" << "Change Opacity" << 66630;
    QTest::newRow("red") << "red" << "Change Red" << 66631;
    // Green has the highest of the four ids, above blue, so the numbers do not follow the order of
    // the channels.
    QTest::newRow("green") << "green" << "Change Green" << 66633;
    QTest::newRow("blue") << "blue" << "Change Blue" << 66632;
    QTest::newRow("uv flip") << "flip" << "Change UV Flip" << -1;
}

void TestAppearance::textsAndIds()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, id);
    Document document;
    fill(document);
    // These commands are never pushed, so the test owns them. It also means that text and id must
    // be right from construction on, before any redo.
    std::unique_ptr<QUndoCommand> command;
    const QVector<int> rows{0, 1};
    if (kind == QLatin1String("blend"))
        command.reset(values(&document, SurfaceField::BlendMode, rows, int(Surface::Add)));
    else if (kind == QLatin1String("invert"))
        command.reset(values(&document, SurfaceField::InvertMask, {3}, true));
    else if (kind == QLatin1String("lock"))
        command.reset(new ChangeLockedCommand(&document, rows, true));
    else if (kind == QLatin1String("unlock"))
        command.reset(new ChangeLockedCommand(&document, rows, false));
    else if (kind == QLatin1String("name"))
        command.reset(new ChangeNameCommand(&document, 0, QStringLiteral("x")));
    else if (kind == QLatin1String("flip"))
        command.reset(values(&document, SurfaceField::UvFlip, rows, int(Surface::FlipX)));
    else
        command.reset(colorMaker(kind)(&document, rows, 0.5));
    QCOMPARE(command->text(), text);
    QCOMPARE(command->id(), id);
}

void TestAppearance::logLines_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("lines");
    const QString prefix = QStringLiteral("INFO: virtual void ");
    // The undo line must show the old values: 0x2 is the blend mode the quads have after fill(),
    // and 0x4 is the Multiply that redo sets.
    QTest::newRow("blend: rows and flags both ways")
        << "blend"
        << QStringList{prefix + "ChangeSurfaceValuesCommand::redo() Change Blending QVector(0, 2) (QFlags(0x4), QFlags(0x4))",
               prefix + "ChangeSurfaceValuesCommand::undo() Change Blending QVector(0, 2) (QFlags(0x2), QFlags(0x2))"};
    QTest::newRow("invert mask") << "invert"
                                 << QStringList{prefix + "ChangeSurfaceValuesCommand::redo() Change Invert Mask QVector(3) (true)",
                                        prefix + "ChangeSurfaceValuesCommand::undo() Change Invert Mask QVector(3) (false)"};
    // The undo line carries the rows but no flag, unlike the redo line.
    QTest::newRow("lock") << "lock"
                          << QStringList{prefix + "ChangeLockedCommand::redo() QVector(0, 2) true",
                                 prefix + "ChangeLockedCommand::undo() QVector(0, 2)"};
    QTest::newRow("name: old and new names quoted")
        << "name"
        << QStringList{prefix + "ChangeNameCommand::redo() 2 \"renamed\"",
               prefix + "ChangeNameCommand::undo() 2 \"q2\""};
    // Row 2 starts with alpha 51, and 51 / 255 = 0.2, which prints as 0.20000000000000001 at 17
    // digits. Row 0 is still opaque and gives 1.
    QTest::newRow("opacity: each row's value both ways")
        << "opacity"
        << QStringList{prefix + "ChangeSurfaceValuesCommand::redo() Change Opacity QVector(0, 2) (0.25, 0.25)",
               prefix + "ChangeSurfaceValuesCommand::undo() Change Opacity QVector(0, 2) (1, 0.20000000000000001)"};
    // The setup changes just the alpha of row 2, so its green is still 255 and both old values are
    // 1.
    QTest::newRow("green") << "green"
                           << QStringList{prefix + "ChangeSurfaceValuesCommand::redo() Change Green QVector(0, 2) (0.25, 0.25)",
                                  prefix + "ChangeSurfaceValuesCommand::undo() Change Green QVector(0, 2) (1, 1)"};
    // Row 0 has no flip and prints empty flags, while row 2 starts with FlipY and prints 0x2. Redo
    // gives both rows the two flags together.
    QTest::newRow("uv flip: flags both ways")
        << "flip"
        << QStringList{prefix + "ChangeSurfaceValuesCommand::redo() Change UV Flip QVector(0, 2) (QFlags(0x1|0x2), QFlags(0x1|0x2))",
               prefix + "ChangeSurfaceValuesCommand::undo() Change UV Flip QVector(0, 2) (QFlags(), QFlags(0x2))"};
}

void TestAppearance::logLines()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, lines);
    Document document;
    fill(document);
    // Rows 0 and 2 now differ in opacity and flip, so an undo line that repeated one row's old
    // value for both would not match.
    document.surfaceAt(2)->setModulationColor(QColor(255, 255, 255, 51));
    document.surfaceAt(2)->setUvFlip(Surface::FlipY);
    const QVector<int> rows{0, 2};
    QUndoCommand *command = nullptr;
    if (kind == QLatin1String("blend"))
        command = values(&document, SurfaceField::BlendMode, rows, int(Surface::Multiply));
    else if (kind == QLatin1String("invert"))
        command = values(&document, SurfaceField::InvertMask, {3}, true);
    else if (kind == QLatin1String("lock"))
        command = new ChangeLockedCommand(&document, rows, true);
    else if (kind == QLatin1String("name"))
        command = new ChangeNameCommand(&document, 2, QStringLiteral("renamed"));
    else if (kind == QLatin1String("flip"))
        command = values(&document, SurfaceField::UvFlip, rows, int(Surface::FlipX | Surface::FlipY));
    else
        command = colorMaker(kind)(&document, rows, 0.25);

    // Capturing starts after the setup, so that what is logged while the document is filled stays
    // out of the expected lines.
    LogCapture log;
    // The first redo, run by the push, writes its line too.
    document.pushCommand(command);
    document.undo();
    QCOMPARE(infoLines(log), lines);
}

// --- Merging ---------------------------------------------------------------------------------------

void TestAppearance::colorMergeWindow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("steps");
    // The limit itself still merges: a gap of 200 ms leaves one step, and 201 ms leaves two.
    for (const char *kind : {"opacity", "red", "green", "blue"}) {
        QTest::addRow("%s 200 ms apart merge", kind) << kind << 200 << 1;
        QTest::addRow("%s 201 ms apart do not", kind) << kind << 201 << 2;
    }
}

void TestAppearance::colorMergeWindow()
{
    QFETCH(QString, kind);
    QFETCH(int, gap);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    fill(document);
    const ColorMaker make = colorMaker(kind);
    document.pushCommand(make(&document, {0, 1}, 0.5));
    clock.advanceMs(gap);
    document.pushCommand(make(&document, {0, 1}, 0.25));
    QCOMPARE(document.undoStack()->count(), steps);
    // The surface starts white, so just the edited channel moves. 0.25 * 255 = 63.75 is expected
    // as 63, with the fraction dropped and not rounded.
    QCOMPARE(document.surfaceAt(1)->modulationColor(), kind == QLatin1String("opacity") ? QColor(255, 255, 255, 63)
            : kind == QLatin1String("red")                                             ? QColor(63, 255, 255)
            : kind == QLatin1String("green")                                           ? QColor(255, 63, 255)
                                                                                       : QColor(255, 255, 63));
    // One undo goes back to before the first change when they merged.
    document.undo();
    // Merged, the single undo returns to white. Unmerged, it takes back the second edit alone and
    // leaves the channel at the 0.5 of the first, so the colour is not white and both sides are
    // false.
    QCOMPARE(document.surfaceAt(1)->modulationColor() == QColor(Qt::white), steps == 1);
}

void TestAppearance::colorMergeSlides()
{
    // A slider dragged for three seconds, a value every 50 ms, is one step.
    ManualClock clock;
    Document document;
    fill(document);
    // The 60 edits span about 3000 ms, far more than the 200 ms window, so the gap has to be
    // measured from the latest merged edit. Measured from the first one, the chain would break
    // after a few values.
    for (int step = 1; step <= 60; ++step) {
        document.pushCommand(values(&document, SurfaceField::Red, {0}, 1.0 - step / 100.0));
        clock.advanceMs(50);
    }
    QCOMPARE(document.undoStack()->count(), 1);
    const auto *merged = static_cast<const ChangeSurfaceValuesCommand *>(document.undoCommand(0));
    // A merged command keeps the old value of the first edit, 1.0, and takes the new value of the
    // last: 1.0 - 60 / 100.0 = 0.4.
    QCOMPARE(merged->before(), QVector<QVariant>{1.0});
    QCOMPARE(merged->after(), QVector<QVariant>{0.4});
}

void TestAppearance::colorMergeNeedsSameRowsInSameOrder()
{
    ManualClock clock;
    Document document;
    fill(document);
    // Both gaps are 100 ms, well inside the window, so the row lists alone keep these apart: first
    // the same rows in another order, then a part of them. Values are listed in the order of the
    // rows, so joining lists of different order could give a row the value of another.
    document.pushCommand(values(&document, SurfaceField::Green, {2, 0}, 0.5));
    clock.advanceMs(100);
    document.pushCommand(values(&document, SurfaceField::Green, {0, 2}, 0.5));
    clock.advanceMs(100);
    document.pushCommand(values(&document, SurfaceField::Green, {0}, 0.5));
    QCOMPARE(document.undoStack()->count(), 3);
}

void TestAppearance::colorClassesNeverMerge()
{
    // Opacity, red, opacity 150 ms apart: the red change breaks the chain.
    ManualClock clock;
    Document document;
    fill(document);
    // The stack compares a new command just with the one directly before it. The second opacity
    // edit therefore meets red, whose id differs, and never reaches the first opacity edit.
    document.pushCommand(values(&document, SurfaceField::Opacity, {0, 1}, 0.5));
    clock.advanceMs(150);
    document.pushCommand(values(&document, SurfaceField::Red, {0, 1}, 0.5));
    clock.advanceMs(150);
    document.pushCommand(values(&document, SurfaceField::Opacity, {0, 1}, 0.25));
    QCOMPARE(document.undoStack()->count(), 3);
}

void TestAppearance::mergedUndoRestoresEachRow()
{
    ManualClock clock;
    Document document;
    fill(document);
    // The two blues start at 30 and 70, so undo needs an old value for each row. They must come
    // from the first command, as the second one already finds both rows at the value 0.5 gave
    // them.
    document.surfaceAt(0)->setModulationColor(QColor(10, 20, 30, 40));
    document.surfaceAt(1)->setModulationColor(QColor(50, 60, 70, 80));
    const QStringList before = snapshot(document);
    document.pushCommand(values(&document, SurfaceField::Blue, {0, 1}, 0.5));
    clock.advanceMs(150);
    document.pushCommand(values(&document, SurfaceField::Blue, {0, 1}, 1.0));
    QCOMPARE(document.undoStack()->count(), 1);
    // Blue is full, 1.0 giving 255, while red, green and alpha keep what they were.
    QCOMPARE(document.surfaceAt(0)->modulationColor(), QColor(10, 20, 255, 40));
    document.undo();
    QCOMPARE(snapshot(document), before);
}

void TestAppearance::otherCommandsNeverMerge()
{
    ManualClock clock;
    Document document;
    fill(document);
    // The clock stands still through all ten pushes, and each pair has the same class and row.
    // Time and target would thus allow a merge, and still each push must leave its own step.
    document.pushCommand(values(&document, SurfaceField::BlendMode, {0}, int(Surface::Add)));
    document.pushCommand(values(&document, SurfaceField::BlendMode, {0}, int(Surface::Multiply)));
    document.pushCommand(new ChangeLockedCommand(&document, {0}, true));
    document.pushCommand(new ChangeLockedCommand(&document, {0}, false));
    document.pushCommand(values(&document, SurfaceField::UvFlip, {0}, int(Surface::FlipX)));
    document.pushCommand(values(&document, SurfaceField::UvFlip, {0}, int(Surface::FlipY)));
    document.pushCommand(new ChangeNameCommand(&document, 0, QStringLiteral("a")));
    document.pushCommand(new ChangeNameCommand(&document, 0, QStringLiteral("b")));
    document.pushCommand(values(&document, SurfaceField::InvertMask, {3}, true));
    document.pushCommand(values(&document, SurfaceField::InvertMask, {3}, false));
    QCOMPARE(document.undoStack()->count(), 10);
}

void TestAppearance::oldValuesPerTarget()
{
    // A row given twice is recorded twice; undo runs in list order, so the
    // later entry wins, as it does on redo.
    Document document;
    fill(document);
    document.surfaceAt(1)->setLocked(true);
    auto *command = new ChangeLockedCommand(&document, {1, 0, 1}, false);
    // Old values are read in the constructor, before anything changes, so both entries for row 1
    // hold true. The extra parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    QCOMPARE(command->oldValues(), (QVector<bool>{true, false, true}));
    document.pushCommand(command);
    QVERIFY(!document.surfaceAt(1)->isLocked());
    document.undo();
    QVERIFY(document.surfaceAt(1)->isLocked());
    QVERIFY(!document.surfaceAt(0)->isLocked());
}

void TestAppearance::eachRowGetsItsOwnValueBack_data()
{
    // The enum travels as an int, a type that QtTest can store in a column without registration,
    // and is cast back in the test.
    QTest::addColumn<int>("field");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("opacity") << int(SurfaceField::Opacity) << QVariant(0.5);
    QTest::newRow("red") << int(SurfaceField::Red) << QVariant(0.5);
    QTest::newRow("green") << int(SurfaceField::Green) << QVariant(0.5);
    QTest::newRow("blue") << int(SurfaceField::Blue) << QVariant(0.5);
    // Each value differs from what at least one target row starts with: Subtract is used by none
    // of rows 0 to 2, both flips together by no row, row 3 starts inverted, and row 1 starts
    // hidden.
    QTest::newRow("blend mode") << int(SurfaceField::BlendMode) << QVariant(int(Surface::Subtract));
    QTest::newRow("uv flip") << int(SurfaceField::UvFlip) << QVariant(int(Surface::FlipX | Surface::FlipY));
    QTest::newRow("invert mask") << int(SurfaceField::InvertMask) << QVariant(false);
    QTest::newRow("visible") << int(SurfaceField::Visible) << QVariant(true);
}

// Every row starts from a value of its own: undo gives each back exactly,
// redo the value the step set, so a step that kept its value after, or one
// row's value, as what it puts back fails here.
void TestAppearance::eachRowGetsItsOwnValueBack()
{
    QFETCH(int, field);
    QFETCH(QVariant, value);
    ManualClock clock;
    Document document;
    fill(document);
    // With a second mask, InvertMask has two targets that can start in different states.
    insert(document, 4, new Mask, QStringLiteral("m4"));
    // Indexed by row, so it needs an entry for each of the five rows; adding a surface above means
    // adding one here.
    const unsigned blends[] = {Surface::Add, Surface::Multiply, Surface::Over, Surface::Subtract, Surface::Add};
    for (int row = 0; row < document.rowCount(); ++row) {
        Surface *surface = document.surfaceAt(row);
        // Each channel differs from row to row and from the other channels: row 2 gets 12, 76,
        // 140, 204. A swapped row or channel therefore shows in the snapshot.
        surface->setModulationColor(QColor(10 + row, 70 + 3 * row, 130 + 5 * row, 190 + 7 * row));
        surface->setBlendMode(blends[row]);
        // Rows 0, 1 and 2 get no flip, FlipX and FlipY in turn.
        surface->setUvFlip(Surface::Flips(row % 3));
        surface->setVisible(row % 2 == 0);
        if (auto *mask = dynamic_cast<Mask *>(surface))
            mask->setInverted(row == 3);
    }
    const QStringList before = snapshot(document);
    // The rows are out of ascending order on purpose of the check: values matched to sorted rows
    // instead of list positions would land on the wrong surface. InvertMask gets the two masks,
    // the other fields the three quads.
    const QVector<int> rows = SurfaceField(field) == SurfaceField::InvertMask ? QVector<int>{4, 3}
                                                                             : QVector<int>{2, 0, 1};
    document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField(field), rows, value));
    const QStringList after = snapshot(document);
    // Without a visible change the comparisons after undo and redo would pass whatever the command
    // did.
    QVERIFY(after != before);
    document.undo();
    QCOMPARE(snapshot(document), before);
    document.undoStack()->redo();
    QCOMPARE(snapshot(document), after);
}

// --- A walk through the history -----------------------------------------------------------------

void TestAppearance::undoWalk()
{
    ManualClock clock;
    Document document;
    fill(document);
    // Row 1 is already locked when the first edit locks rows 0 to 2, so its undo must leave row 1
    // locked and free the other two.
    document.surfaceAt(1)->setLocked(true);

    // These are makers, not finished commands, because a command reads its old values when it is
    // built. The last edit shows it: built up front it would record row 2 as unlocked, while by
    // its turn the first edit has locked that row. The captured document is declared earlier and
    // so outlives them.
    const QVector<std::function<QUndoCommand *()>> edits{
        [&] { return new ChangeLockedCommand(&document, {0, 1, 2}, true); },
        [&] { return new ChangeNameCommand(&document, 1, QStringLiteral("renamed")); },
        [&] { return values(&document, SurfaceField::BlendMode, {2, 0}, int(Surface::Subtract)); },
        [&] { return values(&document, SurfaceField::UvFlip, {1}, int(Surface::FlipY)); },
        [&] { return values(&document, SurfaceField::Opacity, {0, 1}, 0.5); },
        [&] { return values(&document, SurfaceField::Red, {1, 2}, 0.2); },
        [&] { return values(&document, SurfaceField::Green, {2}, 0.0); },
        [&] { return values(&document, SurfaceField::Blue, {0}, 0.75); },
        [&] { return values(&document, SurfaceField::InvertMask, {3}, true); },
        [&] { return new ChangeLockedCommand(&document, {1, 2}, false); },
    };

    // states[n] is the document after n edits, with the start at index 0, so ten edits give eleven
    // entries.
    QVector<QStringList> states{snapshot(document)};
    for (const auto &edit : edits) {
        // Far enough apart that nothing merges.
        clock.advanceMs(1000);
        document.pushCommand(edit());
        // Each edit has to show in the snapshot, or the walk could not tell whether that step was
        // undone.
        QVERIFY(snapshot(document) != states.last());
        states.append(snapshot(document));
    }
    QCOMPARE(document.undoStack()->count(), edits.size());

    // Undoing the edit at index step leads to the state before it, states[step], so the walk ends
    // at states[0].
    for (int step = edits.size() - 1; step >= 0; --step) {
        document.undo();
        QCOMPARE(snapshot(document), states.at(step));
    }
    // Redo starts from states[0], so the first one must reach states[1].
    for (int step = 1; step <= edits.size(); ++step) {
        document.undoStack()->redo();
        QCOMPARE(snapshot(document), states.at(step));
    }
}

// Q_OBJECT in a .cpp file needs the moc output included below the class, or its meta-object code
// is missing at link time.
KORVALITE_TEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
