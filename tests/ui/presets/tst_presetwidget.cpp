#include "app/application.h"
#include "control/controllers/presetcontroller.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "surfaces/triangle.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "ui/control/qmappabletoolbutton.h"
#include "ui/presets/presetlistview.h"
#include "ui/presets/presetwidget.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

void saveScreenshot(QWidget *widget, const QString &name)
{
    QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

void setLearnMode(int mode)
{
    MappingEditionModeVariable::instance()->mode = mode;
    MappingEditionModeVariable::instance()->notify();
}

// Saves the project into a new file of the folder and gives its bytes
// (empty when it could not be saved or read back).
class ProjectBytes
{
public:
    explicit ProjectBytes(Document &document) : m_document(document) {}
    bool isValid() const { return m_dir.isValid(); }
    QByteArray operator()()
    {
        const QString path = m_dir.filePath(QStringLiteral("%1.kor").arg(++m_saves));
        QFile file(path);
        return m_document.saveProject(path) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    Document &m_document;
    QTemporaryDir m_dir;
    int m_saves = 0;
};

// A document with presets "Preset 1".. each holding one surface s1.., the
// document showing the last, no selection and an empty history; the panel
// shown on it.
struct Panel {
    explicit Panel(int count)
    {
        for (int i = 1; i <= count; ++i) {
            document.applyPreset(Preset());
            insertSurface(document, new Triangle, QStringLiteral("s%1").arg(i));
            model()->addPreset();
        }
        model()->selectionModel()->clear();
        document.undoStack()->clear();
        widget = std::make_unique<PresetWidget>(&document);
        widget->resize(270, 300);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    }
    ~Panel() { setLearnMode(0); }
    PresetModel *model() const { return document.presetModel(); }
    PresetListView *list() const { return widget->presetListView(); }
    QUndoStack *stack() const { return document.undoStack(); }
    QString shown() const { return document.rowCount() ? document.surfaceAt(0)->name() : QString(); }
    QPoint rowCentre(int row) const { return list()->visualRect(model()->index(row, 0)).center(); }
    void clickRow(int row) const { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCentre(row)); }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : model()->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    }
    QToolButton *mappingButton(const QString &text) const
    {
        for (QToolButton *button : widget->mappingButtons()->findChildren<QToolButton *>()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

    Document document;
    std::unique_ptr<PresetWidget> widget;
};

} // namespace

class TestPresetWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clickRecallsAPreset()
    {
        Panel panel(3);
        QCOMPARE(panel.shown(), QString("s3"));
        panel.clickRow(0);
        QCOMPARE(panel.shown(), QString("s1"));
        QCOMPARE(panel.stack()->count(), 1);
        QCOMPARE(panel.stack()->text(0), QString("Use Preset"));
        panel.clickRow(1);
        QCOMPARE(panel.shown(), QString("s2"));
        QCOMPARE(panel.stack()->count(), 2);
        saveScreenshot(panel.widget.get(), "preset-panel");
    }

    // Presets holding the same quads under other names, as the cues of a
    // show often do: a click renames the project's quads where they stand
    // (the same surfaces, no row removed or inserted), and undo and redo give
    // the saved project back exactly.
    void clickKeepsQuadsHoldingTheStoredState()
    {
        Document document;
        for (int preset = 1; preset <= 2; ++preset) {
            document.applyPreset(Preset());
            for (int i = 1; i <= 3; ++i)
                insertSurface(document, bezierQuad(2, 2), QStringLiteral("p%1 q%2").arg(preset).arg(i));
            document.presetModel()->addPreset();
        }
        document.presetModel()->selectionModel()->clear();
        document.undoStack()->clear();
        PresetWidget widget(&document);
        widget.resize(270, 300);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        ProjectBytes saved(document);
        QVERIFY(saved.isValid());
        const QByteArray before = saved();
        QVERIFY(!before.isEmpty());
        QVector<const Surface *> surfaces;
        for (int row = 0; row < document.rowCount(); ++row)
            surfaces.append(document.surfaceAt(row));
        QSignalSpy removed(&document, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&document, &QAbstractItemModel::rowsInserted);

        PresetListView *list = widget.presetListView();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            list->visualRect(document.presetModel()->index(0, 0)).center());
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(document.surfaceAt(row), surfaces.at(row));
            QCOMPARE(document.surfaceAt(row)->name(), QStringLiteral("p1 q%1").arg(row + 1));
        }
        const QByteArray recalled = saved();
        QVERIFY(recalled != before);
        saveScreenshot(&widget, "preset-panel-quads-kept");

        document.undo();
        QCOMPARE(document.surfaceAt(0)->name(), QStringLiteral("p2 q1"));
        QCOMPARE(saved(), before);
        document.redo();
        QCOMPARE(saved(), recalled);
        document.undo();
        QCOMPARE(saved(), before);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(document.surfaceAt(row), surfaces.at(row));
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 0);
    }

    void mappingButtonsOnlyInALearnMode()
    {
        Panel panel(3);
        QWidget *buttons = panel.widget->mappingButtons();
        QVERIFY(!buttons->isVisible());
        setLearnMode(1);
        QVERIFY(buttons->isVisible());
        saveScreenshot(panel.widget.get(), "preset-panel-learn-mode");
        for (const QString &text : {"Previous", "Select", "Next"}) {
            QToolButton *button = panel.mappingButton(text);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        Q_EMIT Application::instance()->changePresetIfNeeded();
        QCOMPARE(panel.stack()->count(), 0);
        QCOMPARE(panel.shown(), QString("s3"));
        QCOMPARE(panel.model()->controller()->pendingPresetIndex(), -1);
        setLearnMode(0);
        QVERIFY(!buttons->isVisible());
    }

    void removalKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("left");
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << 2;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << 2;
        QTest::newRow("Delete in a learn mode") << int(Qt::Key_Delete) << 1 << 3;
        QTest::newRow("Backspace in a learn mode") << int(Qt::Key_Backspace) << 4 << 3;
    }
    void removalKeys()
    {
        QFETCH(int, key);
        QFETCH(int, mode);
        QFETCH(int, left);
        Panel panel(3);
        panel.clickRow(2);
        const int steps = panel.stack()->count();
        setLearnMode(mode);
        panel.list()->setFocus();
        QTest::keyClick(panel.list(), Qt::Key(key));
        QCOMPARE(panel.model()->rowCount(), left);
        if (left == 3) {
            QCOMPARE(panel.stack()->count(), steps);
            return;
        }
        QCOMPARE(panel.stack()->count(), steps + 1);
        QCOMPARE(panel.model()->presets().last().name, QString("Preset 2"));
        panel.stack()->undo();
        QCOMPARE(panel.model()->rowCount(), 3);
        QCOMPARE(panel.model()->presets().last().name, QString("Preset 3"));
    }

    void addButtonNamesThePresets()
    {
        Panel panel(0);
        QTest::mouseClick(panel.widget->addButton(), Qt::LeftButton);
        QTest::mouseClick(panel.widget->addButton(), Qt::LeftButton);
        QCOMPARE(panel.model()->rowCount(), 2);
        QCOMPARE(panel.model()->presets().at(0).name, QString("Preset 1"));
        QCOMPARE(panel.model()->presets().at(1).name, QString("Preset 2"));
        QCOMPARE(panel.stack()->text(1), QString("Add Preset"));
        // The new preset is the selected one.
        QCOMPARE(panel.selectedRows(), QList<int>{1});
    }

    void anotherEditClearsTheSelection()
    {
        Panel panel(2);
        panel.clickRow(0);
        QCOMPARE(panel.selectedRows(), QList<int>{0});
        panel.document.setStageSize(800, 600);
        QVERIFY(panel.selectedRows().isEmpty());
        // The current row again: applied again.
        const int steps = panel.stack()->count();
        panel.clickRow(0);
        QCOMPARE(panel.stack()->count(), steps + 1);
        QCOMPARE(panel.stack()->text(steps), QString("Use Preset"));
        QCOMPARE(panel.selectedRows(), QList<int>{0});
    }

    // After an edit dropped the selection, a click on a row replaces the
    // surfaces once: one step, one insertion of the preset's surfaces.
    void clickAfterAnEditRecallsOnce_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("another row") << 1;
        QTest::newRow("the current row") << 0;
    }

    void clickAfterAnEditRecallsOnce()
    {
        QFETCH(int, row);
        Panel panel(2);
        panel.clickRow(0);
        panel.document.setStageSize(800, 600);
        QVERIFY(panel.selectedRows().isEmpty());
        const int steps = panel.stack()->count();
        QSignalSpy inserted(&panel.document, &QAbstractItemModel::rowsInserted);
        panel.clickRow(row);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(panel.stack()->count(), steps + 1);
        QCOMPARE(panel.shown(), QStringLiteral("s%1").arg(row + 1));
        QCOMPARE(panel.selectedRows(), QList<int>{row});
    }

    void undoToTheStartClearsTheSelection()
    {
        Panel panel(2);
        panel.document.setStageSize(800, 600);
        {
            const QSignalBlocker blocker(panel.model()->selectionModel());
            panel.model()->selectionModel()->select(panel.model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
        }
        panel.stack()->undo();
        QCOMPARE(panel.stack()->index(), 0);
        QVERIFY(panel.selectedRows().isEmpty());
    }

    void rowButtonUpdatesThePreset()
    {
        Panel panel(2);
        insertSurface(panel.document, new Triangle, QStringLiteral("extra"));
        const QRect row = panel.list()->visualRect(panel.model()->index(0, 0));
        // The button sits at the right end of the row.
        QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 11, row.center().y()));
        const Preset &updated = panel.model()->presets().at(0);
        QCOMPARE(updated.name, QString("Preset 1"));
        QCOMPARE(updated.surfaces.size(), 2);
        QCOMPARE(updated.surfaces.at(1)->name(), QString("extra"));
        QCOMPARE(panel.model()->presets().at(1).surfaces.size(), 1);
        // The row is the current one, showing what it now holds.
        QCOMPARE(panel.selectedRows(), QList<int>{0});
        QCOMPARE(panel.document.rowCount(), 2);
        QCOMPARE(panel.document.surfaceAt(1)->name(), QString("extra"));
    }

    // What the list hands its model when a dragged row is released below the
    // last row (the drag gesture itself runs in QDrag's own event loop).
    void droppingARowMovesIt()
    {
        Panel panel(3);
        panel.clickRow(0);
        QAbstractItemModel *model = panel.list()->model();
        std::unique_ptr<QMimeData> data(model->mimeData(panel.list()->selectionModel()->selectedIndexes()));
        QVERIFY(model->mimeTypes().contains("application/x-presetindexes"));
        QCOMPARE(model->supportedDropActions(), Qt::DropActions(Qt::MoveAction));
        QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, QModelIndex()));
        QStringList names;
        for (const Preset &preset : panel.model()->presets())
            names << preset.name;
        QCOMPARE(names, (QStringList{"Preset 2", "Preset 3", "Preset 1"}));
        QCOMPARE(panel.stack()->text(panel.stack()->count() - 1), QString("Change Preset Order"));
        QCOMPARE(panel.list()->dragDropMode(), QAbstractItemView::InternalMove);
    }

    void focusAppliesNothing()
    {
        Panel panel(2);
        panel.list()->setFocus(Qt::TabFocusReason);
        QVERIFY(!panel.list()->currentIndex().isValid());
        QCOMPARE(panel.stack()->count(), 0);
    }

    // A click recalls its row once; undo brings back the state the click
    // left, even when that was no preset's, and redo the recalled one, each
    // once and without a step of their own.
    void undoAndRedoOfAClick_data()
    {
        QTest::addColumn<int>("clicked");
        QTest::newRow("another row after an edit") << 1;
        QTest::newRow("the same row after an edit") << 0;
    }
    void undoAndRedoOfAClick()
    {
        QFETCH(int, clicked);
        Panel panel(3);
        ProjectBytes saved(panel.document);
        QVERIFY(saved.isValid());
        panel.clickRow(0);
        QCOMPARE(panel.shown(), QString("s1"));
        // An edit of the recalled state: the panel's selection goes.
        panel.document.addTriangle();
        QCOMPARE(panel.document.rowCount(), 2);
        QVERIFY(panel.selectedRows().isEmpty());
        const int steps = panel.stack()->count();
        const QByteArray edited = saved();
        QVERIFY(!edited.isEmpty());

        // Each recall of a preset inserts its rows once.
        QSignalSpy recalls(&panel.document, &QAbstractItemModel::rowsInserted);
        panel.clickRow(clicked);
        QCOMPARE(recalls.count(), 1);
        QCOMPARE(panel.shown(), QStringLiteral("s%1").arg(clicked + 1));
        QCOMPARE(panel.document.rowCount(), 1);
        QCOMPARE(panel.stack()->count(), steps + 1);
        QCOMPARE(panel.stack()->text(steps), QString("Use Preset"));
        QCOMPARE(panel.selectedRows(), QList<int>{clicked});
        const QByteArray recalled = saved();

        for (int round = 0; round < 2; ++round) {
            recalls.clear();
            panel.document.undo();
            QCOMPARE(recalls.count(), 1);
            QCOMPARE(panel.document.rowCount(), 2);
            QCOMPARE(panel.stack()->index(), steps);
            QCOMPARE(saved(), edited);
            recalls.clear();
            panel.document.redo();
            QCOMPARE(recalls.count(), 1);
            QCOMPARE(panel.stack()->index(), steps + 1);
            QCOMPARE(panel.stack()->count(), steps + 1);
            QCOMPARE(panel.selectedRows(), QList<int>{clicked});
            QCOMPARE(saved(), recalled);
        }
    }

    // After a click, recalls from controls follow the panel and add no steps.
    void recallsFromControlsAfterAClick()
    {
        Panel panel(3);
        panel.clickRow(0);
        QCOMPARE(panel.stack()->count(), 1);
        MappableControlNode *select = panel.document.controlNodeRegistry()->findMappableNode("/presets/select");
        for (int number : {2, 3, 1}) {
            select->processValueChange(CFValue(number, 0, 255));
            Q_EMIT Application::instance()->changePresetIfNeeded();
            QCOMPARE(panel.shown(), QStringLiteral("s%1").arg(number));
            QCOMPARE(panel.list()->currentIndex().row(), number - 1);
        }
        QCOMPARE(panel.stack()->count(), 1);
        panel.stack()->undo();
        QCOMPARE(panel.shown(), QString("s3"));
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    Application app(argc, argv);
    TestPresetWidget tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_presetwidget.moc"
