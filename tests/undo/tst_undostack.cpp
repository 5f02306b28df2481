// The document's history refuses a push while one of its steps runs: a view
// that answers a step's change signals with an edit of its own, through the
// document or straight on the stack, leaves the history as the step left it.
#include "document/document.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "undo/undostack.h"

#include <QtWidgets/QUndoCommand>

#include <functional>

namespace {

// A step setting a value; on its chosen side it runs `answer` after its own
// change, as a view hearing of the change would.
class AnsweredStep : public QUndoCommand
{
public:
    AnsweredStep(int &value, int to, bool answerUndo, bool answerRedo, std::function<void()> answer)
        : m_value(value), m_to(to), m_answerUndo(answerUndo), m_answerRedo(answerRedo), m_answer(std::move(answer))
    {
        setText(QStringLiteral("Set Value"));
    }

    void undo() override
    {
        m_value = m_from;
        if (m_answerUndo)
            m_answer();
    }

    void redo() override
    {
        m_from = m_value;
        m_value = m_to;
        // Not on the first redo, which the push runs: that one is the edit.
        if (m_answerRedo && m_pushed)
            m_answer();
        m_pushed = true;
    }

private:
    int &m_value;
    int m_to = 0;
    int m_from = 0;
    bool m_answerUndo = false;
    bool m_answerRedo = false;
    bool m_pushed = false;
    std::function<void()> m_answer;
};

// The answer's edit: counts its instances and its runs.
class AnswerEdit : public QUndoCommand
{
public:
    AnswerEdit(int &alive, int &runs)
        : m_alive(alive), m_runs(runs)
    {
        ++m_alive;
        setText(QStringLiteral("Answer"));
    }
    ~AnswerEdit() override { --m_alive; }

    void redo() override { ++m_runs; }
    void undo() override {}

private:
    int &m_alive;
    int &m_runs;
};

} // namespace

class TestUndoStack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aPushDuringAStepIsRefused_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("duringUndo");
        QTest::newRow("document, during undo") << QStringLiteral("document") << true;
        QTest::newRow("document, during redo") << QStringLiteral("document") << false;
        QTest::newRow("stack, during undo") << QStringLiteral("stack") << true;
        QTest::newRow("stack, during redo") << QStringLiteral("stack") << false;
        QTest::newRow("stack index signal, during undo") << QStringLiteral("signal") << true;
        QTest::newRow("stack index signal, during redo") << QStringLiteral("signal") << false;
    }

    void aPushDuringAStepIsRefused()
    {
        QFETCH(QString, route);
        QFETCH(bool, duringUndo);
        Document document;
        UndoStack *stack = document.undoStack();
        int value = 0;
        int alive = 0;
        int runs = 0;
        bool answering = false;
        auto answer = [&] {
            if (!answering)
                return;
            if (route == QLatin1String("document"))
                document.pushCommand(new AnswerEdit(alive, runs));
            else
                stack->push(new AnswerEdit(alive, runs));
        };
        const bool fromSignal = route == QLatin1String("signal");
        QObject context;
        if (fromSignal)
            connect(stack, &QUndoStack::indexChanged, &context, [&] { answer(); });

        document.pushCommand(new AnsweredStep(value, 1, !fromSignal && duringUndo, !fromSignal && !duringUndo, answer));
        document.pushCommand(new AnsweredStep(value, 2, !fromSignal && duringUndo, !fromSignal && !duringUndo, answer));
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->index(), 2);
        if (!duringUndo) {
            document.undo();
            QCOMPARE(stack->index(), 1);
        }

        LogCapture log;
        answering = true;
        if (duringUndo)
            document.undo();
        else
            document.redo();
        answering = false;

        // The step ran alone: the answer never ran and is gone, the history
        // keeps both steps and stands where the step put it.
        QCOMPARE(alive, 0);
        QCOMPARE(runs, 0);
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->index(), duringUndo ? 1 : 2);
        QCOMPARE(value, duringUndo ? 1 : 2);
        QVERIFY(!stack->isStepRunning());
        QVERIFY(!document.isStepRunning());
#ifndef QT_NO_DEBUG
        QVERIFY(log.contains(QStringLiteral("refused while a step runs: \"Answer\"")));
#endif

        // Walking on from there: both steps back, both again.
        document.undo();
        document.undo();
        QCOMPARE(stack->index(), 0);
        QCOMPARE(value, 0);
        document.redo();
        document.redo();
        QCOMPARE(stack->index(), 2);
        QCOMPARE(value, 2);

        // Outside a step a push is an edit like any other.
        QVERIFY(stack->push(new AnswerEdit(alive, runs)));
        QCOMPARE(runs, 1);
        QCOMPARE(alive, 1);
        QCOMPARE(stack->count(), 3);
    }

    // The step a drawing abandons is taken back and out; its own answer is
    // refused like any other.
    void aDiscardedStepLeavesNothingToRedo()
    {
        Document document;
        UndoStack *stack = document.undoStack();
        int value = 0;
        int alive = 0;
        int runs = 0;
        document.pushCommand(new AnsweredStep(value, 1, false, false, [] {}));
        document.pushCommand(new AnsweredStep(value, 2, true, false,
            [&] { document.pushCommand(new AnswerEdit(alive, runs)); }));
        QCOMPARE(stack->count(), 2);

        document.discardLastStep();
        QCOMPARE(value, 1);
        QCOMPARE(stack->count(), 1);
        QCOMPARE(stack->index(), 1);
        QVERIFY(!stack->canRedo());
        QCOMPARE(alive, 0);
        QCOMPARE(runs, 0);
        document.undo();
        QCOMPARE(value, 0);
        document.redo();
        QCOMPARE(value, 1);
    }
};

KORVALITE_TEST_MAIN(TestUndoStack)
#include "tst_undostack.moc"
