/*
 * Pushes the undo commands for stage size, media ratio, pictures, opacities and audio level onto a
 * Document and checks its state after push, undo and redo. Each test builds its own Document, so
 * tests share nothing and stack counts start at zero. Where timing matters, a ManualClock exists
 * before the first push and is moved by hand, which makes the gap between two commands exact. The
 * last test runs a mixed sequence all the way back and forward again and compares snapshots of the
 * whole state.
 */
#include "core/filepath.h"
#include "core/log.h"
#include "core/resourcemodels.h"
#include "document/document.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"
#include "undo/stagecommands.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

namespace {

// Milliseconds between the steps of undoWalk. It lies well above the 200 ms within which
// paramMerge expects two commands to join.
const qint64 Apart = 1000;

// Keeps info messages alone, so that output of other levels cannot upset the exact comparisons.
QStringList infoLines(const LogCapture &log)
{
    return log.texts(QLog::InfoMsg);
}

// The stored paths of the list, built-in row first.
QStringList paths(const FileListModel<BackgroundFilePath> *list)
{
    QStringList names;
    for (int row = 0; row < list->rowCount(); ++row)
        names.append(list->entry(row).fileName());
    return names;
}

// The stage backgrounds or masks with three user pictures a, b, c.
FileListModel<BackgroundFilePath> *fill(Document &document, bool masks)
{
    // Row 0 is the built-in entry, so the pictures land on rows 1 (a), 2 (b) and 3 (c), and the
    // list has 4 rows.
    FileListModel<BackgroundFilePath> *list = masks ? document.stageMasks() : document.stageBackgrounds();
    for (const char *name : {"/pictures/a.png", "/pictures/b.png", "/pictures/c.png"})
        list->appendEntry(BackgroundFilePath(QString::fromLatin1(name), true));
    return list;
}

// The result is not pushed yet; the caller hands it to pushCommand. The row counts the built-in
// entry too.
UndoCommand *removeCommand(Document &document, bool masks, int row)
{
    if (masks)
        return new RemoveStageMaskImageCommand(&document, row);
    return new RemoveStageBackgroundImageCommand(&document, row);
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is no test: it
// fills the table for the slot of the same name, which then runs once per table row.
class TestStageCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stageSize();
    void stageSizeNeverMerges();
    void mediaRatio();
    void removeImageAppendsOnUndo_data();
    void removeImageAppendsOnUndo();
    void removeImageFindsEntryByPath();
    void removeImageOfMissingEntry();
    void removeImageKeepsFlag();
    void paramMerge_data();
    void paramMerge();
    void paramClassesDoNotMerge();
    void imagesNeverMerge();
    void idsAndTexts();
    void undoWalk();
};

void TestStageCommands::stageSize()
{
    Document document;
    LogCapture log;
    QSignalSpy spy(&document, &Document::stageSizeChanged);
    // Pushing runs redo() at once, so the new size can be read without a further call.
    document.pushCommand(new ChangeStageSizeCommand(&document, 1920, 1080));
    QCOMPARE(document.stageSize(), QSize(1920, 1080));
    document.undo();
    QCOMPARE(document.stageSize(), QSize(1024, 768));
    QCOMPARE(spy.count(), 2);
    // Undo logs the size it goes back to, 1024 by 768, not the one it leaves. The texts must match
    // to the last space.
    QCOMPARE(infoLines(log), (QStringList{"INFO: virtual void ChangeStageSizeCommand::redo() ( 1920 ,  1080 )",
                                 "INFO: virtual void ChangeStageSizeCommand::undo() ( 1024 ,  768 )"}));
}

// At 50 ms apart two opacity changes would join; two size changes must not, so one undo leads to
// 800 x 600 and not to the default size.
void TestStageCommands::stageSizeNeverMerges()
{
    ManualClock clock;
    Document document;
    document.pushCommand(new ChangeStageSizeCommand(&document, 800, 600));
    clock.advanceMs(50);
    document.pushCommand(new ChangeStageSizeCommand(&document, 640, 480));
    QCOMPARE(document.undoStack()->count(), 2);
    document.undo();
    QCOMPARE(document.stageSize(), QSize(800, 600));
}

// The way back goes from 4:9 to 16:9 to the unforced default. That is two pushes and two undos,
// hence four signals.
void TestStageCommands::mediaRatio()
{
    ManualClock clock;
    Document document;
    LogCapture log;
    QSignalSpy spy(&document, &Document::mediaRatioChanged);
    document.pushCommand(new ChangeMediaRatioCommand(&document, true, 16, 9));
    clock.advanceMs(50);
    // Only the numerator changes; the log still shows the flag alone.
    document.pushCommand(new ChangeMediaRatioCommand(&document, true, 4, 9));
    QCOMPARE(document.undoStack()->count(), 2);
    QCOMPARE(document.mediaRatioNumerator(), 4);
    document.undo();
    QCOMPARE(document.mediaRatioNumerator(), 16);
    document.undo();
    QVERIFY(!document.isMediaRatioForced());
    QCOMPARE(document.mediaRatioDenominator(), 1);
    QCOMPARE(spy.count(), 4);
    // The flag logged is the one being put in place. The first undo returns to the forced 16:9 and
    // logs true, the second returns to the unforced start and logs false.
    QCOMPARE(infoLines(log), (QStringList{"INFO: virtual void ChangeMediaRatioCommand::redo() true",
                                 "INFO: virtual void ChangeMediaRatioCommand::redo() true",
                                 "INFO: virtual void ChangeMediaRatioCommand::undo() true",
                                 "INFO: virtual void ChangeMediaRatioCommand::undo() false"}));
}

void TestStageCommands::removeImageAppendsOnUndo_data()
{
    QTest::addColumn<bool>("masks");
    QTest::newRow("backgrounds") << false;
    QTest::newRow("masks") << true;
}

void TestStageCommands::removeImageAppendsOnUndo()
{
    QFETCH(bool, masks);
    Document document;
    FileListModel<BackgroundFilePath> *list = fill(document, masks);
    // Read from the list, so the expectations hold whatever path the built-in entry has.
    const QString none = list->entry(0).fileName();
    LogCapture log;
    // Created after fill(), so its three appends are not counted.
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);

    // The second user row of three.
    document.pushCommand(removeCommand(document, masks, 2));
    QCOMPARE(paths(list), (QStringList{none, "/pictures/a.png", "/pictures/c.png"}));
    document.undo();
    QCOMPARE(paths(list), (QStringList{none, "/pictures/a.png", "/pictures/c.png", "/pictures/b.png"}));
    QCOMPARE(inserted.count(), 1);
    // Argument 1 of rowsInserted is the first new row. Three rows (0 to 2) are left after the
    // removal, so the returning picture gets row 3.
    QCOMPARE(inserted.at(0).at(1).toInt(), 3);
    QVERIFY(infoLines(log).isEmpty());
}

// Undo gives the picture a new row, so redo cannot rely on the old one. Once a is removed and
// undone, rows 1 to 3 hold b, c, a; a redo going by row 1 would take b away.
void TestStageCommands::removeImageFindsEntryByPath()
{
    Document document;
    FileListModel<BackgroundFilePath> *list = fill(document, false);
    document.pushCommand(new RemoveStageBackgroundImageCommand(&document, 1));
    document.undo();
    // a is now the last row; the redo finds it there.
    QCOMPARE(list->entry(3).fileName(), QStringLiteral("/pictures/a.png"));
    document.undoStack()->redo();
    QCOMPARE(paths(list).mid(1), (QStringList{"/pictures/b.png", "/pictures/c.png"}));
}

void TestStageCommands::removeImageOfMissingEntry()
{
    Document document;
    FileListModel<BackgroundFilePath> *list = fill(document, false);
    // Row 2 is b when the command is built and c once b has gone. A command that trusted the row
    // alone would now remove c.
    auto *command = new RemoveStageBackgroundImageCommand(&document, 2);
    // The entry goes by another way before the command runs.
    list->removeRows(2, 1);
    document.pushCommand(command);
    QCOMPARE(list->rowCount(), 3);
    // Nothing was removed, so nothing comes back: no duplicate row.
    document.undo();
    QCOMPARE(paths(list).mid(1), (QStringList{"/pictures/a.png", "/pictures/c.png"}));

    // A built-in row and a row outside the list remove nothing either.
    document.pushCommand(new RemoveStageBackgroundImageCommand(&document, 0));
    // Three rows are left, 0 to 2, so 9 lies outside the list.
    document.pushCommand(new RemoveStageBackgroundImageCommand(&document, 9));
    document.undo();
    document.undo();
    QCOMPARE(list->rowCount(), 3);
}

// The command must keep the whole entry, not just its path, or the false flag of free.png would be
// lost on undo.
void TestStageCommands::removeImageKeepsFlag()
{
    Document document;
    FileListModel<BackgroundFilePath> *list = document.stageBackgrounds();
    list->appendEntry(BackgroundFilePath(QStringLiteral("/pictures/free.png"), false));
    list->appendEntry(BackgroundFilePath(QStringLiteral("/pictures/kept.png"), true));
    document.pushCommand(new RemoveStageBackgroundImageCommand(&document, 1));
    document.undo();
    QCOMPARE(list->entry(2).fileName(), QStringLiteral("/pictures/free.png"));
    QVERIFY(!list->entry(2).preserveRatio());
}

// 200 ms is the longest gap that still joins and 201 ms the shortest tried that does not, which
// pins the limit from both sides.
void TestStageCommands::paramMerge_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<int>("steps");
    for (int which = 0; which < 3; ++which) {
        const char *name = which == 0 ? "background opacity" : which == 1 ? "mask opacity" : "audio level";
        QTest::addRow("%s, 200 ms: one step", name) << which << qint64(200) << 1;
        QTest::addRow("%s, 201 ms: two steps", name) << which << qint64(201) << 2;
    }
}

// Pushes 0.75, then 0.5. If they join, one undo skips 0.75 and lands on the value before both; if
// not, it lands on 0.75.
void TestStageCommands::paramMerge()
{
    QFETCH(int, which);
    QFETCH(qint64, gap);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    // The order of the three cases must match the names in the data function and the getters in
    // read(). The return type is spelled out because the branches return different pointer types,
    // from which a lambda cannot deduce one.
    auto make = [&](double value) -> UndoCommand * {
        if (which == 0)
            return new ChangeStageBackgroundOpacityCommand(&document, value);
        if (which == 1)
            return new ChangeStageMaskOpacityCommand(&document, value);
        return new ChangeAudioInputLevelCommand(&document, value);
    };
    auto read = [&]() {
        return which == 0 ? document.stageBackgroundOpacity()
                          : which == 1 ? document.stageMaskOpacity() : document.audioInputLevel();
    };
    const double before = read();
    LogCapture log;
    document.pushCommand(make(0.75));
    clock.advanceMs(gap);
    document.pushCommand(make(0.5));
    QCOMPARE(document.undoStack()->count(), steps);
    QCOMPARE(read(), 0.5);
    document.undo();
    QCOMPARE(read(), steps == 1 ? before : 0.75);
    // One undo was made, so one redo is enough in both cases. A joined step must redo to the later
    // value, 0.5.
    document.undoStack()->redo();
    QCOMPARE(read(), 0.5);
    QVERIFY(infoLines(log).isEmpty());
}

// The gaps of 10 ms and the equal values leave the class as the reason for keeping the three steps
// apart.
void TestStageCommands::paramClassesDoNotMerge()
{
    ManualClock clock;
    Document document;
    document.pushCommand(new ChangeStageBackgroundOpacityCommand(&document, 0.5));
    clock.advanceMs(10);
    document.pushCommand(new ChangeStageMaskOpacityCommand(&document, 0.5));
    clock.advanceMs(10);
    document.pushCommand(new ChangeAudioInputLevelCommand(&document, 0.5));
    QCOMPARE(document.undoStack()->count(), 3);
}

void TestStageCommands::imagesNeverMerge()
{
    ManualClock clock;
    Document document;
    QSignalSpy spy(&document, &Document::stageMaskChanged);
    document.pushCommand(new ChangeStageMaskImageCommand(&document, QStringLiteral("/m1.png")));
    clock.advanceMs(50);
    document.pushCommand(new ChangeStageMaskImageCommand(&document, QStringLiteral("/m2.png")));
    QCOMPARE(document.undoStack()->count(), 2);
    document.undo();
    QCOMPARE(document.stageMaskImage(), QStringLiteral("/m1.png"));
    document.undo();
    // Qt treats a null and an empty QString as equal, so either passes here.
    QCOMPARE(document.stageMaskImage(), QString());
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.at(3).at(0).toString(), QString());
}

void TestStageCommands::idsAndTexts()
{
    Document document;
    // The two removal commands below are built for row 1, which needs a picture in each list
    // first.
    document.stageBackgrounds()->appendEntry(BackgroundFilePath(QStringLiteral("/b.png")));
    document.stageMasks()->appendEntry(BackgroundFilePath(QStringLiteral("/m.png")));
    // These commands are not pushed, so no stack deletes them. The array is declared after the
    // document and therefore freed before it, while the pointer the commands were given is still
    // valid.
    const std::unique_ptr<QUndoCommand> commands[] = {
        std::make_unique<ChangeStageSizeCommand>(&document, 1, 1),
        std::make_unique<ChangeMediaRatioCommand>(&document, true, 1, 1),
        std::make_unique<RemoveStageBackgroundImageCommand>(&document, 1),
        std::make_unique<RemoveStageMaskImageCommand>(&document, 1),
        std::make_unique<ChangeStageBackgroundOpacityCommand>(&document, 0.5),
        std::make_unique<ChangeStageMaskOpacityCommand>(&document, 0.5),
        std::make_unique<ChangeAudioInputLevelCommand>(&document, 0.5),
        std::make_unique<ChangeStageBackgroundImageCommand>(&document, QStringLiteral("/b.png")),
        std::make_unique<ChangeStageMaskImageCommand>(&document, QStringLiteral("/m.png")),
    };
    const QStringList texts{"Change Stage Size", "Change Media Ratio", "Remove Stage Background Image",
        "Remove Stage Mask Image", "Change Stage Background Opacity", "Change Stage Mask Opacity",
        "Change Audio Input Level", "Change Stage Background", "Change Stage Mask"};
    // Position i belongs to commands[i]. QUndoStack attempts a merge just for two commands with
    // the same id other than -1, so the entries with -1 cannot join. An id alone does not make
    // commands join: the size and ratio commands have one and still stay separate steps.
    const QVector<int> ids{7662, 7661, -1, -1, 6501, 6502, 6503, -1, -1};
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(commands[i]->text(), texts.at(i));
        QCOMPARE(commands[i]->id(), ids.at(i));
    }
}

void TestStageCommands::undoWalk()
{
    ManualClock clock;
    Document document;
    fill(document, false);
    fill(document, true);
    // A removed picture comes back as the last row, so the lists are
    // compared as sets here; the order is pinned by the removal tests.
    auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    // Flattens the state into strings, so that one QCOMPARE covers all of it.
    auto snapshot = [&]() {
        return QStringList{QStringLiteral("%1x%2").arg(document.stageSize().width()).arg(document.stageSize().height()),
                   QStringLiteral("ratio %1 %2:%3")
                       .arg(document.isMediaRatioForced())
                       .arg(document.mediaRatioNumerator())
                       .arg(document.mediaRatioDenominator()),
                   document.stageBackgroundImage(), QString::number(document.stageBackgroundOpacity()),
                   document.stageMaskImage(), QString::number(document.stageMaskOpacity()),
                   QString::number(document.audioInputLevel())}
            + sorted(paths(document.stageBackgrounds())) + sorted(paths(document.stageMasks()));
    };
    // states[i] is the state after i commands, with the start at index 0. Ten steps give 11
    // entries.
    QList<QStringList> states{snapshot()};
    auto step = [&](QUndoCommand *command) {
        document.pushCommand(command);
        clock.advanceMs(Apart);
        states.append(snapshot());
    };
    step(new ChangeStageSizeCommand(&document, 1280, 720));
    step(new ChangeStageBackgroundImageCommand(&document, QStringLiteral("/pictures/b.png")));
    step(new ChangeStageBackgroundOpacityCommand(&document, 0.25));
    step(new ChangeMediaRatioCommand(&document, true, 16, 9));
    step(new RemoveStageMaskImageCommand(&document, 1));
    step(new ChangeStageMaskImageCommand(&document, QStringLiteral("/pictures/c.png")));
    step(new ChangeStageMaskOpacityCommand(&document, 0.5));
    step(new ChangeAudioInputLevelCommand(&document, 0.125));
    step(new RemoveStageBackgroundImageCommand(&document, 3));
    // What the document makes of a width of 0 is not fixed here; the snapshot taken after the push
    // is the reference for the redo.
    step(new ChangeStageSizeCommand(&document, 0, 720));

    // The last entry, index 10, is the present state, so the first undo must lead to index 9.
    for (int i = states.size() - 2; i >= 0; --i) {
        document.undo();
        QCOMPARE(snapshot(), states.at(i));
    }
    // The undone removals have moved their pictures to the last row, so these redos also need the
    // lookup by path.
    for (int i = 1; i < states.size(); ++i) {
        document.undoStack()->redo();
        QCOMPARE(snapshot(), states.at(i));
    }
}

KORVALITE_TEST_MAIN(TestStageCommands)
#include "tst_stage.moc"
