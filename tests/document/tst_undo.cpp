/*
 * Checks how a Document records edits on its undo stack: macros that open only when a command
 * arrives, the history limit, the clean and index signals, and the merging of commands made
 * shortly after each other. The test commands change plain memory, a counter or a Target, so the
 * effect of redo and undo can be read directly. pushCommand runs a command's redo, and the stack's
 * count, texts and children then show what was recorded. Tests that depend on gaps in time create
 * a ManualClock before the first command and advance it between two constructions.
 */
#include "core/log.h"
#include "document/document.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"
#include "undo/undocommand.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QAction>
#include <QtWidgets/QUndoStack>

namespace {

// A value the test commands edit, standing in for a property of the model.
struct Target {
    // Four rows, 0 to 3, all starting at 0.0. A command's row numbers must stay in that range,
    // since they are read with at().
    QVector<double> values = QVector<double>(4, 0.0);
};

// The typical merging command: target rows, old values read when made, one
// new value, a creation stamp; merges with its own kind on the same rows.
class SetValueCommand : public UndoCommand
{
public:
    // The old values are read here, not in redo(), so the target must already hold the state that
    // undo has to bring back. Build the command right before pushing it; an edit made in between
    // would be lost on undo. The target is only pointed to and has to outlive each redo and undo.
    SetValueCommand(Document *document, Target *target, const QVector<int> &rows, double value, int commandId = 6666)
        : UndoCommand(document)
        , m_target(target)
        , m_indexes(rows)
        , m_newValue(value)
        , m_id(commandId)
    {
        // Keeps m_oldValues parallel to m_indexes: entry i is the former value of row
        // m_indexes[i], which undo() relies on.
        for (int row : rows)
            m_oldValues.append(target->values.at(row));
        // The merge window is measured between these stamps, so what counts is when a command is
        // built, not when it is pushed.
        stampTime();
        setText(QStringLiteral("Set Value"));
    }

    // Runs for the first push as well as for each later redo. It writes an absolute value, so
    // after a merge one call goes straight to the last value.
    void redo() override
    {
        // logsEveryRedoAndUndo compares this output as text, so the order and number of the logged
        // values matter.
        qInfoMsg() << Q_FUNC_INFO << m_indexes << m_newValue;
        for (int row : m_indexes)
            m_target->values[row] = m_newValue;
    }
    // Restores each row by position. The old values never change after construction, so a merged
    // command still goes back to the state before its first change.
    void undo() override
    {
        qInfoMsg() << Q_FUNC_INFO << m_indexes << m_oldValues;
        for (int i = 0; i < m_indexes.size(); ++i)
            m_target->values[m_indexes.at(i)] = m_oldValues.at(i);
    }
    // QUndoStack offers a command for merging only if its id equals that of the command before it
    // and is not -1.
    int id() const override { return m_id; }
    // Called on the command already on the stack, with the newer one whose redo has already run.
    // On true the stack deletes the newer command, so all that is needed from it must be copied
    // here; on false nothing may have changed.
    bool mergeWith(const QUndoCommand *other) override
    {
        const SetValueCommand *newer = mergeCandidate<SetValueCommand>(other);
        // Compares the rows as ordered lists, because the old values are matched to them by
        // position: {1, 2} and {2, 1} count as different targets.
        if (!newer || newer->m_indexes != m_indexes)
            return false;
        m_newValue = newer->m_newValue;
        // Moves the window along with each merge. Without it the gap would be measured from the
        // first change, and a third change 150 ms after the second would already be 300 ms away
        // and start a new step.
        takeTimeStamp(newer);
        return true;
    }

private:
    Target *m_target;
    QVector<int> m_indexes;
    QVector<double> m_oldValues;
    double m_newValue;
    int m_id;
};

// Another class that uses the same id and the same merge rule.
class OtherValueCommand : public SetValueCommand
{
public:
    using SetValueCommand::SetValueCommand;
};

// A plain step that never merges.
class StepCommand : public UndoCommand
{
public:
    StepCommand(Document *document, const QString &text, int *counter) : UndoCommand(document), m_counter(counter)
    {
        setText(text);
    }
    // The counter holds how many steps are applied at the moment, so 0 after an undo proves that
    // each redo was matched.
    void redo() override { ++*m_counter; }
    void undo() override { --*m_counter; }

private:
    int *m_counter;
};

// Lists direct children only; a nested macro appears as its own text, not as the commands inside
// it.
QStringList childTexts(const QUndoCommand *command)
{
    QStringList texts;
    for (int i = 0; i < command->childCount(); ++i)
        texts.append(command->child(i)->text());
    return texts;
}

} // namespace

// Qt Test runs each slot as a test and calls a slot ending in _data first to get the rows for its
// namesake. Each test builds its own Document, so none depends on the order of the others.
class TestUndo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void macroWithoutPushLeavesNoTrace();
    void macroHoldsItsCommand();
    void queuedMacrosNestMostRecentOutside();
    void openMacroSpansOperations();
    void endMacroWithNothingOpen();
    void clearUndoStackClosesMacros();
    void clearKeepsNamesQueuedWithoutOpenMacro();
    void undoLimitDropsOldest();
    void undoBypassCountIsNotClamped();
    void modifiedFollowsCleanIndex();
    void indexChangesAreRelayed();

    void mergeWindow_data();
    void mergeWindow();
    void slidingWindowKeepsFirstOldValue();
    void differentTargetsNeverMerge_data();
    void differentTargetsNeverMerge();
    void differentClassesWithOneIdNeverMerge();
    void mergeInsideMacroOnlyWithPreviousChild();
    void equalValueStillOneStep();
    void logsEveryRedoAndUndo();
};

void TestUndo::macroWithoutPushLeavesNoTrace()
{
    Document document;
    document.beginMacro(QStringLiteral("Create Mask"));
    // beginMacro only queues the name. With no command pushed there is no macro to close, so
    // endMacro drops the name and returns false.
    QCOMPARE(document.endMacro(), false);
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(document.openMacroCount(), 0);
    QVERIFY(document.pendingMacroNames().isEmpty());
}

void TestUndo::macroHoldsItsCommand()
{
    Document document;
    int counter = 0;
    document.beginMacro(QStringLiteral("Create Mask"));
    document.pushCommand(new StepCommand(&document, QStringLiteral("Add Mask"), &counter));
    // The push has turned the queued name into an open macro.
    QCOMPARE(document.openMacroCount(), 1);
    QCOMPARE(document.endMacro(), true);

    QCOMPARE(document.undoStack()->count(), 1);
    const QUndoCommand *entry = document.undoCommand(0);
    QCOMPARE(entry->text(), QStringLiteral("Create Mask"));
    QCOMPARE(childTexts(entry), QStringList{QStringLiteral("Add Mask")});
    QCOMPARE(counter, 1);
    document.undo();
    QCOMPARE(counter, 0);
}

void TestUndo::queuedMacrosNestMostRecentOutside()
{
    Document document;
    int counter = 0;
    document.beginMacro(QStringLiteral("A"));
    document.beginMacro(QStringLiteral("B"));
    document.pushCommand(new StepCommand(&document, QStringLiteral("step"), &counter));
    // The push opens both queued names, the last one first: B becomes the stack entry, A its
    // child, and the step lands inside A.
    QCOMPARE(document.openMacroCount(), 2);

    // The first call closes A and returns false because B is still open, the second closes B and
    // returns true, and the third finds nothing to close.
    QCOMPARE(document.endMacro(), false);
    QCOMPARE(document.endMacro(), true);
    QCOMPARE(document.endMacro(), false);

    QCOMPARE(document.undoStack()->count(), 1);
    const QUndoCommand *outer = document.undoCommand(0);
    QCOMPARE(outer->text(), QStringLiteral("B"));
    QCOMPARE(childTexts(outer), QStringList{QStringLiteral("A")});
    QCOMPARE(childTexts(outer->child(0)), QStringList{QStringLiteral("step")});
}

void TestUndo::openMacroSpansOperations()
{
    Document document;
    int counter = 0;
    // Created without a parent, so the scoped pointer is what deletes the action.
    QScopedPointer<QAction> undoAction(document.createUndoAction(nullptr, QStringLiteral("&Undo")));
    document.beginMacro(QStringLiteral("Create Mask"));
    document.pushCommand(new StepCommand(&document, QStringLiteral("first"), &counter));
    // The macro is already open, so this command becomes its second child instead of opening
    // another one.
    document.pushCommand(new StepCommand(&document, QStringLiteral("second"), &counter));
    QVERIFY(!undoAction->isEnabled());
    // The stack refuses to undo into an open macro.
    document.undo();
    QCOMPARE(counter, 2);

    QCOMPARE(document.endMacro(), true);
    QVERIFY(undoAction->isEnabled());
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(childTexts(document.undoCommand(0)), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    document.undo();
    QCOMPARE(counter, 0);
}

void TestUndo::endMacroWithNothingOpen()
{
    Document document;
    QCOMPARE(document.endMacro(), false);
    QCOMPARE(document.undoStack()->count(), 0);
}

void TestUndo::clearUndoStackClosesMacros()
{
    Document document;
    int counter = 0;
    document.beginMacro(QStringLiteral("outer"));
    document.pushCommand(new StepCommand(&document, QStringLiteral("step"), &counter));
    // Queued on top of the open macro: dropped by the closing.
    document.beginMacro(QStringLiteral("queued"));
    document.clearUndoStack();
    QCOMPARE(document.openMacroCount(), 0);
    QVERIFY(document.pendingMacroNames().isEmpty());
    QCOMPARE(document.undoStack()->count(), 0);

    // clear() does the same.
    document.beginMacro(QStringLiteral("outer"));
    document.pushCommand(new StepCommand(&document, QStringLiteral("step"), &counter));
    document.clear();
    QCOMPARE(document.openMacroCount(), 0);
    QCOMPARE(document.undoStack()->count(), 0);
    // A macro left open would swallow this command. As an entry of its own, with its own text, it
    // shows that the clearing closed everything.
    document.pushCommand(new StepCommand(&document, QStringLiteral("after"), &counter));
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoCommand(0)->text(), QStringLiteral("after"));
}

void TestUndo::clearKeepsNamesQueuedWithoutOpenMacro()
{
    Document document;
    int counter = 0;
    document.beginMacro(QStringLiteral("pending"));
    // No command was pushed, so no macro is open and the queued name survives, unlike in the test
    // above. The next push then opens it.
    document.clearUndoStack();
    QCOMPARE(document.pendingMacroNames(), QStringList{QStringLiteral("pending")});
    document.pushCommand(new StepCommand(&document, QStringLiteral("step"), &counter));
    QCOMPARE(document.endMacro(), true);
    QCOMPARE(document.undoCommand(0)->text(), QStringLiteral("pending"));
}

void TestUndo::undoLimitDropsOldest()
{
    Document document;
    int counter = 0;
    // Entry i gets the text i + 1, so the texts tell which commands are left after the overflow.
    for (int i = 1; i <= Document::UndoLimit; ++i)
        document.pushCommand(new StepCommand(&document, QString::number(i), &counter));
    QCOMPARE(document.undoStack()->count(), 1000);
    QCOMPARE(document.undoCommand(0)->text(), QStringLiteral("1"));

    // One push past the limit removes entry "1": the rest move down, "2" is now at index 0 and the
    // new command at index 999.
    document.pushCommand(new StepCommand(&document, QStringLiteral("1001"), &counter));
    QCOMPARE(document.undoStack()->count(), 1000);
    QCOMPARE(document.undoCommand(0)->text(), QStringLiteral("2"));
    QCOMPARE(document.undoCommand(999)->text(), QStringLiteral("1001"));
}

void TestUndo::undoBypassCountIsNotClamped()
{
    Document document;
    QVERIFY(!document.isUndoBypassed());
    document.setUndoBypassed(true);
    document.setUndoBypassed(true);
    QCOMPARE(document.undoBypassCount(), 2);
    document.setUndoBypassed(false);
    // Two calls with true need two with false; after one of them the count is 1 and the bypass is
    // still on.
    QVERIFY(document.isUndoBypassed());
    document.setUndoBypassed(false);
    document.setUndoBypassed(false);
    QCOMPARE(document.undoBypassCount(), -1);
    // The third release took the count from 0 to -1, and a negative count also reads as bypassed.
    QVERIFY(document.isUndoBypassed());
    // clear() leaves the count alone.
    document.clear();
    QCOMPARE(document.undoBypassCount(), -1);
}

void TestUndo::modifiedFollowsCleanIndex()
{
    Document document;
    int counter = 0;
    // Read by name here and through isModified() below, so both the property and its getter are
    // covered.
    QVERIFY(!document.property("modified").toBool());
    QSignalSpy clean(&document, &Document::cleanChanged);
    document.pushCommand(new StepCommand(&document, QStringLiteral("step"), &counter));
    QVERIFY(document.property("modified").toBool());
    QCOMPARE(clean.count(), 1);
    QCOMPARE(clean.last().at(0).toBool(), false);
    document.undo();
    QVERIFY(!document.isModified());
    // The undo returns the index to 0, the clean index of a new document, which sends a second
    // signal, this time with true.
    QCOMPARE(clean.count(), 2);
    QCOMPARE(clean.last().at(0).toBool(), true);
}

void TestUndo::indexChangesAreRelayed()
{
    Document document;
    int counter = 0;
    QSignalSpy index(&document, &Document::undoStackIndexChanged);
    document.pushCommand(new StepCommand(&document, QStringLiteral("one"), &counter));
    document.pushCommand(new StepCommand(&document, QStringLiteral("two"), &counter));
    document.undo();
    // One signal for each push and one for the undo, each carrying the new index: 1, 2, then 1
    // again.
    QCOMPARE(index.count(), 3);
    QCOMPARE(index.at(0).at(0).toInt(), 1);
    QCOMPARE(index.at(1).at(0).toInt(), 2);
    QCOMPARE(index.at(2).at(0).toInt(), 1);
}

void TestUndo::mergeWindow_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("steps");
    QTest::newRow("150 ms apart merge") << 150 << 1;
    // The limit is inclusive: 200 ms still merges and 201 ms does not.
    QTest::newRow("200 ms apart still merge") << 200 << 1;
    QTest::newRow("201 ms apart are two steps") << 201 << 2;
    QTest::newRow("same instant merge") << 0 << 1;
}

void TestUndo::mergeWindow()
{
    QFETCH(int, gapMs);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    Target target;
    document.pushCommand(new SetValueCommand(&document, &target, {1, 2}, 0.5));
    clock.advanceMs(gapMs);
    document.pushCommand(new SetValueCommand(&document, &target, {1, 2}, 0.75));

    QCOMPARE(document.undoStack()->count(), steps);
    QCOMPARE(target.values, (QVector<double>{0, 0.75, 0.75, 0}));
    // Merged or not, undoing exactly the recorded steps must end at zero. At 150 ms the single
    // step goes from 0.75 straight to 0, without stopping at 0.5.
    for (int i = 0; i < steps; ++i)
        document.undo();
    QCOMPARE(target.values, (QVector<double>{0, 0, 0, 0}));
}

void TestUndo::slidingWindowKeepsFirstOldValue()
{
    ManualClock clock;
    Document document;
    Target target;
    target.values[0] = 0.25;
    // Ten changes 150 ms apart: 1.35 s in all, one step.
    for (int i = 1; i <= 10; ++i) {
        // Each command reads the value left by the one before, so the second holds 0.1 as its old
        // value. Merging discards that, and the entry keeps the 0.25 read by the first.
        document.pushCommand(new SetValueCommand(&document, &target, {0}, i / 10.0));
        clock.advanceMs(150);
    }
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(target.values.at(0), 1.0);
    document.undo();
    QCOMPARE(target.values.at(0), 0.25);
    document.undoStack()->redo();
    QCOMPARE(target.values.at(0), 1.0);
}

void TestUndo::differentTargetsNeverMerge_data()
{
    QTest::addColumn<QVector<int>>("first");
    QTest::addColumn<QVector<int>>("second");
    QTest::newRow("other rows") << QVector<int>{1, 2} << QVector<int>{3};
    // Both commands touch the same rows, but the lists differ in order, which is enough to keep
    // them apart.
    QTest::newRow("same rows in another order") << QVector<int>{1, 2} << QVector<int>{2, 1};
    QTest::newRow("one row more") << QVector<int>{1} << QVector<int>{1, 2};
}

void TestUndo::differentTargetsNeverMerge()
{
    QFETCH(QVector<int>, first);
    QFETCH(QVector<int>, second);
    ManualClock clock;
    Document document;
    Target target;
    document.pushCommand(new SetValueCommand(&document, &target, first, 0.5));
    // Well inside the merge window, so only the rows can keep the two commands apart.
    clock.advanceMs(10);
    document.pushCommand(new SetValueCommand(&document, &target, second, 0.75));
    QCOMPARE(document.undoStack()->count(), 2);
}

void TestUndo::differentClassesWithOneIdNeverMerge()
{
    ManualClock clock;
    Document document;
    Target target;
    document.pushCommand(new SetValueCommand(&document, &target, {1}, 0.5, 6666));
    clock.advanceMs(10);
    // The equal id makes the stack ask for a merge, and the class check in mergeWith has to refuse
    // it.
    document.pushCommand(new OtherValueCommand(&document, &target, {1}, 0.75, 6666));
    QCOMPARE(document.undoStack()->count(), 2);
    document.undo();
    QCOMPARE(target.values.at(1), 0.5);

    // Each kind still merges with its own.
    clock.advanceMs(10);
    // Pushing after the undo discards the undone 0.75 command. This one takes its place as the
    // second entry, and the 0.9 that follows merges into it, so the count stays at 2.
    document.pushCommand(new OtherValueCommand(&document, &target, {1}, 0.8, 6666));
    clock.advanceMs(10);
    document.pushCommand(new OtherValueCommand(&document, &target, {1}, 0.9, 6666));
    QCOMPARE(document.undoStack()->count(), 2);

    // A command without an id never merges.
    clock.advanceMs(10);
    // With id -1 the stack never calls mergeWith, so equal rows and a 10 ms gap still give two
    // more entries, 2 + 2 = 4.
    document.pushCommand(new SetValueCommand(&document, &target, {1}, 0.1, -1));
    clock.advanceMs(10);
    document.pushCommand(new SetValueCommand(&document, &target, {1}, 0.2, -1));
    QCOMPARE(document.undoStack()->count(), 4);
}

void TestUndo::mergeInsideMacroOnlyWithPreviousChild()
{
    ManualClock clock;
    Document document;
    Target target;
    document.pushCommand(new SetValueCommand(&document, &target, {0}, 0.5));
    document.beginMacro(QStringLiteral("macro"));
    clock.advanceMs(10);
    // As the first child of the macro it has no earlier sibling to merge with, and the 0.5 command
    // outside is left alone. The 0.7 then merges into this child, leaving one.
    document.pushCommand(new SetValueCommand(&document, &target, {0}, 0.6));
    clock.advanceMs(10);
    document.pushCommand(new SetValueCommand(&document, &target, {0}, 0.7));
    QCOMPARE(document.endMacro(), true);

    QCOMPARE(document.undoStack()->count(), 2);
    QCOMPARE(document.undoCommand(1)->childCount(), 1);
    // Undoes the whole macro, back to the 0.5 that its first child read when it was built.
    document.undo();
    QCOMPARE(target.values.at(0), 0.5);
}

void TestUndo::equalValueStillOneStep()
{
    Document document;
    Target target;
    // The row already holds 0.0. The command is recorded all the same, and the document counts as
    // modified.
    document.pushCommand(new SetValueCommand(&document, &target, {0}, 0.0));
    QCOMPARE(document.undoStack()->count(), 1);
    QVERIFY(document.isModified());
}

void TestUndo::logsEveryRedoAndUndo()
{
    Document document;
    Target target;
    // Has to exist before the push, which already logs the first redo.
    LogCapture log;
    document.pushCommand(new SetValueCommand(&document, &target, {1, 2}, 0.5));
    document.undo();
    document.undoStack()->redo();

    QStringList infos;
    for (const LogCapture::Line &line : log.lines()) {
        if (line.type == QLog::InfoMsg)
            infos.append(line.text);
    }
    // The text includes what Q_FUNC_INFO expands to, so it depends on how the compiler spells an
    // unnamed namespace and changes when the class or method is renamed.
    const QString redo = QStringLiteral("INFO: virtual void {anonymous}::SetValueCommand::redo() QVector(1, 2) 0.5");
    const QString undo = QStringLiteral("INFO: virtual void {anonymous}::SetValueCommand::undo() QVector(1, 2) QVector(0, 0)");
    QCOMPARE(infos, (QStringList{redo, undo, redo}));
}

KORVALITE_TEST_MAIN(TestUndo)
#include "tst_undo.moc"
