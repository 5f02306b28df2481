/*
 * Drives preset recall through the control nodes under "/presets/" and checks which rows the
 * document is asked to show. A value sent to a node leaves a pending row in the controller, and
 * the signal raised by Show::tick() hands that row on as Document::changePreset, which Show
 * records. Most tests stop at the recorded rows, while those that call followLikeThePanel() let
 * the request change the shown surfaces and the undo stack. The "select" node counts presets from
 * 1 with 0 for no selection, whereas rows and pendingPresetIndex() count from 0 with -1 for none.
 */
#include "app/application.h"
#include "control/controllers/controller.h"
#include "control/controllers/presetcontroller.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "document/document.h"
#include "surfaces/triangle.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

namespace {

// A document with presets "Preset 1".. each holding one surface named s1..,
// the document left showing the last one.
struct Show {
    explicit Show(int count)
    {
        // Each pass starts from an empty preset, so that the one stored by addPreset() holds just
        // the surface inserted in that pass.
        for (int i = 1; i <= count; ++i) {
            document.applyPreset(Preset());
            insertSurface(document, new Triangle, QStringLiteral("s%1").arg(i));
            model()->addPreset();
        }
        // Tests start with no selected row and an empty undo stack, so their step counts begin at
        // 0. The recorder is connected last and sees nothing of the set-up.
        model()->selectionModel()->clear();
        document.undoStack()->clear();
        QObject::connect(&document, &Document::changePreset, &document, [this](int row) { requests.append(row); });
    }
    PresetModel *model() const { return document.presetModel(); }
    PresetController *controller() const { return model()->controller(); }
    // Gives null when no node has this path, which the tests use to check that a node is gone.
    MappableControlNode *node(const std::string &path) const
    {
        return document.controlNodeRegistry()->findMappableNode(path);
    }
    // Replaces the selection but leaves the current index alone, so it does not raise the
    // currentRowChanged that followLikeThePanel() listens to.
    void select(int row) const
    {
        model()->selectionModel()->select(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }
    // The end of one control tick.
    void tick() const { Q_EMIT Application::instance()->changePresetIfNeeded(); }
    // The first surface's name is enough to tell which preset is showing, since each preset built
    // by the constructor holds a single surface.
    QString shown() const { return document.rowCount() ? document.surfaceAt(0)->name() : QString(); }
    // What the preset panel does with a recall: the row becomes current and
    // the change of current row recalls it.
    void followLikeThePanel()
    {
        QItemSelectionModel *selection = model()->selectionModel();
        QObject::connect(&document, &Document::changePreset, &document, [this, selection](int row) {
            selection->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
        });
        QObject::connect(selection, &QItemSelectionModel::currentRowChanged, &document,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                // The current index turns invalid when the selection model is reset, and there is
                // no row to recall then. With no earlier current row, previous.row() is -1.
                if (current.isValid())
                    model()->usePreset(current.row(), previous.row());
            });
    }

    Document document;
    // Rows announced by the document, in order of arrival.
    QList<int> requests;
};

// Holds the shared mapping mode for one scope. A failing QCOMPARE returns from the test at once,
// so the reset to 0 sits in the destructor, where it still runs and keeps the mode from leaking
// into later tests.
struct LearnMode {
    explicit LearnMode(int mode) { MappingEditionModeVariable::instance()->mode = mode; }
    ~LearnMode() { MappingEditionModeVariable::instance()->mode = 0; }
};

} // namespace

class TestPresetController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namedAfterItsClass()
    {
        // Without any preset the fixed nodes must already exist, and "select" reads 0.
        Show show(0);
        QCOMPARE(show.controller()->name(), std::string("PresetController"));
        QVERIFY(show.node("/presets/select"));
        QCOMPARE(show.node("/presets/select")->currentValue().intValue, 0);
        QVERIFY(show.node("/presets/next")->isTrigger());
        QVERIFY(show.node("/presets/previous")->isTrigger());
    }

    void normalizedValues_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("normalized");
        // (3 - 2) / (6 - 2) = 0.25.
        QTest::newRow("within") << 3.0 << 2.0 << 6.0 << 0.25;
        // A range of zero width would mean dividing by zero; the result is expected to be 0.
        QTest::newRow("empty range") << 3.0 << 3.0 << 3.0 << 0.0;
        // The plain formula would give (1 - 4) / (2 - 4) = 1.5, outside 0 to 1, so an inverted
        // range also yields 0.
        QTest::newRow("inverted range") << 1.0 << 4.0 << 2.0 << 0.0;
    }
    void normalizedValues()
    {
        QFETCH(double, value);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, normalized);
        const double real = controlNormalizedValue(CFValue(value, minimum, maximum));
        // The rows use whole numbers, so the casts lose nothing. The "within" row would come out
        // as 0 instead of 0.25 if the integer case divided as integers.
        const double integer = controlNormalizedValue(CFValue(int(value), int(minimum), int(maximum)));
        QVERIFY(std::isfinite(real) && std::isfinite(integer));
        QCOMPARE(real, normalized);
        QCOMPARE(integer, normalized);
        QCOMPARE(controlNormalizedValue(CFValue(true)), 1.0);
        QCOMPARE(controlNormalizedValue(CFValue("text")), 0.0);
    }

    // Values sent within one tick; the rows the tick asks the document for.
    void recallsFromControls_data()
    {
        // Row selected beforehand, or -1 for none.
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<int>>("requests");
        QTest::newRow("select 2") << -1 << QStringList{"select 2"} << QList<int>{1};
        // Only the last valid value within a tick counts: 1 sets row 0, then 3 replaces it with
        // row 2.
        QTest::newRow("select 1 then 3") << -1 << QStringList{"select 1", "select 3"} << QList<int>{2};
        QTest::newRow("select 0") << 1 << QStringList{"select 0"} << QList<int>{};
        QTest::newRow("select 4 of 3") << -1 << QStringList{"select 4"} << QList<int>{};
        QTest::newRow("select -1") << -1 << QStringList{"select -1"} << QList<int>{};
        // With nothing selected, both "next" and "previous" go to the first row.
        QTest::newRow("next, none selected") << -1 << QStringList{"next"} << QList<int>{0};
        QTest::newRow("next from the first") << 0 << QStringList{"next"} << QList<int>{1};
        // Stepping does not wrap around at either end of the list.
        QTest::newRow("next at the last") << 2 << QStringList{"next"} << QList<int>{};
        QTest::newRow("previous, none selected") << -1 << QStringList{"previous"} << QList<int>{0};
        QTest::newRow("previous from the last") << 2 << QStringList{"previous"} << QList<int>{1};
        QTest::newRow("previous at the first") << 0 << QStringList{"previous"} << QList<int>{};
        QTest::newRow("preset node") << -1 << QStringList{"Preset 3"} << QList<int>{2};
    }
    void recallsFromControls()
    {
        QFETCH(int, selected);
        QFETCH(QStringList, values);
        QFETCH(QList<int>, requests);
        Show show(3);
        if (selected >= 0)
            show.select(selected);
        for (const QString &value : values) {
            // "select 2" is split into node and number, while names such as "Preset 3" contain a
            // space themselves and are used whole as the node name.
            const QStringList words = value.split(' ');
            if (words.first() == "select")
                show.node("/presets/select")->processValueChange(CFValue(words.last().toInt(), 0, 255));
            else
                show.node("/presets/" + value.toStdString())->processValueChange(CFValue(true));
        }
        show.tick();
        QCOMPARE(show.requests, requests);
        // Handed over once.
        show.tick();
        QCOMPARE(show.requests, requests);
        // Nothing stays pending, whether the value was recalled or ignored.
        QCOMPARE(show.controller()->pendingPresetIndex(), -1);
    }

    void learnModeMovesNothing()
    {
        Show show(3);
        const LearnMode learning(1);
        show.node("/presets/select")->processValueChange(CFValue(2, 0, 255));
        show.node("/presets/next")->processValueChange(CFValue(true));
        show.node("/presets/previous")->processValueChange(CFValue(true));
        show.node("/presets/Preset 2")->processValueChange(CFValue(true));
        // Checked before the tick, to show that the values are dropped on arrival and not merely
        // held back.
        QCOMPARE(show.controller()->pendingPresetIndex(), -1);
        show.tick();
        QVERIFY(show.requests.isEmpty());
    }

    // Node "A" recalls the preset "A" even when "AB" stands above it.
    void presetNodeRecallsExactlyItsName()
    {
        Show show(0);
        QString first = "A";
        QString second = "AB";
        show.model()->addPreset(first);
        show.model()->addPreset(second);
        QCOMPARE(second, QString("AB"));
        QMimeData data;
        data.setData("application/x-presetindexes", show.model()->mimeData({show.model()->index(1)})->data(
            "application/x-presetindexes"));
        // Dropping row 1 at row 0 puts "AB" above "A". A lookup from the top that matched by
        // prefix would then stop at row 0, while the exact match is row 1.
        QVERIFY(show.model()->dropMimeData(&data, Qt::MoveAction, 0, 0, QModelIndex()));
        QCOMPARE(show.model()->presets().at(0).name, QString("AB"));
        show.node("/presets/A")->processValueChange(CFValue(true));
        show.tick();
        QCOMPARE(show.requests, QList<int>{1});
    }

    void selectionIsFedBack()
    {
        Show show(3);
        show.select(0);
        // Moving on from row 0 shows that the node of the preset left behind falls back to false.
        show.select(1);
        QCOMPARE(show.node("/presets/select")->currentValue().intValue, 2);
        QCOMPARE(show.node("/presets/Preset 2")->currentValue().boolValue, true);
        QCOMPARE(show.node("/presets/Preset 1")->currentValue().boolValue, false);
        show.model()->selectionModel()->clearSelection();
        QCOMPARE(show.node("/presets/select")->currentValue().intValue, 0);
        // Feedback raises no control event.
        show.tick();
        QVERIFY(show.requests.isEmpty());
    }

    void nodesFollowTheList()
    {
        Show show(2);
        show.model()->addPreset();
        MappableControlNode *added = show.node("/presets/Preset 3");
        QVERIFY(added);
        QVERIFY(added->isTrigger());

        show.model()->setPresetName(2, "Finale");
        // Renaming moves the same node object to the new path, so pointers to it stay valid, and
        // it still recalls row 2.
        QCOMPARE(show.node("/presets/Finale"), added);
        QVERIFY(!show.node("/presets/Preset 3"));
        added->processValueChange(CFValue(true));
        QCOMPARE(show.controller()->pendingPresetIndex(), 2);
        // Hands over the pending row 2 before that row is deleted.
        show.tick();

        show.model()->deletePreset(2);
        QVERIFY(!show.node("/presets/Finale"));
        // Undoing the deletion brings the node back along with the preset.
        show.document.undoStack()->undo();
        QVERIFY(show.node("/presets/Finale"));
    }

    // A preset may carry the name of a fixed node; removing it leaves the
    // fixed node in place.
    void presetsNamedLikeTheFixedNodes()
    {
        Show show(1);
        QString name = "select";
        show.model()->addPreset(name);
        MappableControlNode *select = show.node("/presets/select");
        show.model()->deletePreset(1);
        // The pointer taken while both shared the name must still be the registered node. The
        // steps below check that it still works both ways, showing the selection and recalling a
        // row.
        QCOMPARE(show.node("/presets/select"), select);
        show.select(0);
        QCOMPARE(select->currentValue().intValue, 1);
        show.model()->selectionModel()->clearSelection();
        select->processValueChange(CFValue(1, 0, 255));
        show.tick();
        QCOMPARE(show.requests, QList<int>{0});
    }

    // Recalls from controls right after a recall by click add no steps.
    void recallsAfterAClickAddNoSteps()
    {
        Show show(3);
        show.followLikeThePanel();
        QCOMPARE(show.shown(), QString("s3"));
        // Stands for the click: the change of current row recalls row 0 and pushes the one "Use
        // Preset" step.
        show.model()->selectionModel()->setCurrentIndex(show.model()->index(0, 0),
            QItemSelectionModel::ClearAndSelect);
        QCOMPARE(show.shown(), QString("s1"));
        QUndoStack *stack = show.document.undoStack();
        QCOMPARE(stack->count(), 1);
        QCOMPARE(stack->text(0), QString("Use Preset"));
        // Each number differs from the row current at that moment, so every pass changes the
        // current row and really recalls a preset.
        for (int number : {2, 3, 1}) {
            show.node("/presets/select")->processValueChange(CFValue(number, 0, 255));
            show.tick();
            QCOMPARE(show.shown(), QStringLiteral("s%1").arg(number));
        }
        QCOMPARE(stack->count(), 1);
        // The single step spans the click and the recalls after it, so undoing it returns to "s3",
        // shown before the click, and not to the preset recalled just before.
        stack->undo();
        QCOMPARE(show.shown(), QString("s3"));
    }

    void firstRecallAfterAnEditIsAStep()
    {
        Show show(2);
        show.followLikeThePanel();
        // The rename is the first step on the stack. As the top step is then an edit and not a
        // recall, the next recall adds a step of its own, making 2.
        show.model()->setPresetName(0, "Intro");
        QUndoStack *stack = show.document.undoStack();
        QCOMPARE(stack->count(), 1);
        show.node("/presets/select")->processValueChange(CFValue(1, 0, 255));
        show.tick();
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->text(1), QString("Use Preset"));
        QCOMPARE(show.shown(), QString("s1"));
    }

    void controllerGoesBeforeTheNodes()
    {
        // Held by pointer so that destruction happens inside the test, with a preset present so
        // that its node is torn down too. There is nothing to compare; the test passes by getting
        // through the reset.
        auto document = std::make_unique<Document>();
        document->presetModel()->addPreset();
        // Tearing down must not touch nodes that are gone.
        document.reset();
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    // Must exist before the tests run, since tick() emits through Application::instance().
    Application app(argc, argv);
    TestPresetController tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_presetcontroller.moc"
