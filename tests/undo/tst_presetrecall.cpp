// A preset clicked in the main window's preset panel, then presets recalled
// from controls (no step of their own): Edit > Undo brings the project back
// as it was before the click, and Edit > Redo to the last preset recalled,
// each checked in the saved project.
#include "app/application.h"
#include "control/controllers/presetmodel.h"
#include "control/controllers/surfacecontroller.h"
#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/items/graphicssurfaceitem.h"
#include "surfaces/quad.h"
#include "surfaces/triangle.h"
#include "tests/support/programstyle.h"
#include "tests/support/testmain.h"
#include "tests/support/windowsession.h"
#include "ui/inspector/surfacelistview.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/presets/presetlistview.h"
#include "ui/presets/presetwidget.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QUndoStack>

namespace {

// The kind and name of every row, top to bottom.
QStringList rows(const Document &document)
{
    QStringList shown;
    for (int row = 0; row < document.rowCount(); ++row) {
        const Surface *surface = document.surfaceAt(row);
        shown << surface->typeName() + QLatin1Char(' ') + surface->name();
    }
    return shown;
}

// Whether any announcement a spy caught names the row: a row number as the
// first argument, or a (parent, first, last) range of the model.
bool names(const QSignalSpy &spy, int row)
{
    for (const QList<QVariant> &arguments : spy) {
        if (arguments.size() == 1 && arguments.at(0).toInt() == row)
            return true;
        if (arguments.size() == 3 && arguments.at(1).toInt() <= row && row <= arguments.at(2).toInt())
            return true;
    }
    return false;
}

} // namespace

class TestPresetRecall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useProgramStyle(); }

    // The presets recalled from controls after the click, by their number
    // (1 for the first preset).
    void undoOfAClickAfterRecallsFromControls_data()
    {
        QTest::addColumn<QList<int>>("recalls");
        QTest::newRow("none") << QList<int>();
        QTest::newRow("2, 1, 2") << QList<int>({2, 1, 2});
        QTest::newRow("2") << QList<int>({2});
        QTest::newRow("1, 2, 1") << QList<int>({1, 2, 1});
    }
    void undoOfAClickAfterRecallsFromControls()
    {
        QFETCH(QList<int>, recalls);
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        auto *panel = window.findChild<PresetWidget *>();
        QVERIFY(panel);

        // A quad, preset 1; a triangle, preset 2; another quad.
        session.click("addQuadToolButton");
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        session.click("addTriangleToolButton");
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        session.click("addQuadToolButton");
        QCOMPARE(document.rowCount(), 3);
        QCOMPARE(document.presetModel()->rowCount(), 2);
        const QStringList before = rows(document);
        const QByteArray beforeBytes = session.saved();
        QVERIFY(!beforeBytes.isEmpty());
        const int start = document.undoStack()->index();

        PresetListView *list = panel->presetListView();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            list->visualRect(document.presetModel()->index(0, 0)).center());
        QCOMPARE(document.undoStack()->index(), start + 1);
        QCOMPARE(document.undoStack()->text(start), QStringLiteral("Use Preset"));
        const QStringList clicked = rows(document);
        const QByteArray clickedBytes = session.saved();

        MappableControlNode *select = document.controlNodeRegistry()->findMappableNode("/presets/select");
        QVERIFY(select);
        for (int number : recalls) {
            select->processValueChange(CFValue(number, 0, 255));
            Q_EMIT Application::instance()->changePresetIfNeeded();
            QCOMPARE(list->currentIndex().row(), number - 1);
        }
        QCOMPARE(document.undoStack()->count(), start + 1);
        // The recalls joined the clicked step: its redo comes back to the
        // last of them, where the history stood.
        const QStringList recalled = rows(document);
        const QByteArray recalledBytes = session.saved();
        session.picture(QStringLiteral("presetrecall_%1").arg(QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(',')).replace(QLatin1Char(' '), QLatin1Char('_'))));

        for (int round = 0; round < 2; ++round) {
            session.undo();
            QCOMPARE(rows(document), before);
            QCOMPARE(session.saved(), beforeBytes);
            session.redo();
            QCOMPARE(rows(document), recalled);
            QCOMPARE(session.saved(), recalledBytes);
        }
        QCOMPARE(recalledBytes == clickedBytes, recalls.isEmpty() || recalls.last() == 1);
    }
    // A quad the recall keeps in place (the same state) is neither taken out
    // nor put in, and the document does not announce it as if it were: the
    // surface list keeps it selected, the editor keeps its item and the
    // controls its node, while the triangle beside it leaves or arrives. Kept
    // under its own name it is not announced at all; renamed, its row is
    // announced as changed.
    void aQuadKeptInPlaceIsNotAnnouncedAsLeaving_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("the triangle leaves") << 1 << 2;
        QTest::newRow("the triangle arrives") << 2 << 1;
        QTest::newRow("the quad renamed") << 3 << 2;
    }
    void aQuadKeptInPlaceIsNotAnnouncedAsLeaving()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        auto *panel = window.findChild<PresetWidget *>();
        QVERIFY(panel);
        PresetListView *presetList = panel->presetListView();
        const auto clickPreset = [&](int number) {
            QTest::mouseClick(presetList->viewport(), Qt::LeftButton, {},
                presetList->visualRect(document.presetModel()->index(number - 1, 0)).center());
        };
        SurfaceListView *surfaceList = window.surfaceWidget()->surfaceListView;
        const auto surfaceCentre = [&](int row) {
            return surfaceList->visualRect(surfaceList->model()->index(row, 0)).center();
        };

        // A quad above a triangle, preset 1; the triangle deleted in the
        // surface list, preset 2; the quad renamed there, preset 3.
        session.click("addTriangleToolButton");
        session.click("addQuadToolButton");
        QCOMPARE(document.rowCount(), 2);
        QVERIFY(dynamic_cast<Triangle *>(document.surfaceAt(1)));
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        QTest::mouseClick(surfaceList->viewport(), Qt::LeftButton, {}, surfaceCentre(1));
        QTest::keyClick(surfaceList, Qt::Key_Delete);
        QCOMPARE(document.rowCount(), 1);
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        QTest::mouseClick(surfaceList->viewport(), Qt::LeftButton, {}, surfaceCentre(0));
        QTest::mouseDClick(surfaceList->viewport(), Qt::LeftButton, {}, surfaceCentre(0));
        auto *nameEditor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(nameEditor && surfaceList->isAncestorOf(nameEditor));
        nameEditor->selectAll();
        QTest::keyClicks(nameEditor, QStringLiteral("Front"));
        QTest::keyClick(nameEditor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(document.surfaceAt(0)->name(), QStringLiteral("Front"), 30000);
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        QCOMPARE(document.presetModel()->rowCount(), 3);
        const auto rowsOf = [](int preset) { return preset == 1 ? 2 : 1; };
        if (from != 3)
            clickPreset(from);
        QCOMPARE(document.rowCount(), rowsOf(from));
        Surface *quad = document.surfaceAt(0);
        const QString newName = document.presetModel()->presets().at(to - 1).surfaces.at(0)->name();
        const bool renamed = quad->name() != newName;
        QCOMPARE(renamed, from == 3);

        // The quad chosen in the surface list.
        QTest::mouseClick(surfaceList->viewport(), Qt::LeftButton, {}, surfaceCentre(0));
        QCOMPARE(document.selectionModel()->selectedRows(0).size(), 1);
        QCOMPARE(document.selectionModel()->selectedRows(0).first().row(), 0);

        GraphicsScene *scene = window.positionScene();
        QVERIFY(scene);
        QTRY_COMPARE_WITH_TIMEOUT(scene->surfaceItems().size(), rowsOf(from), 30000);
        GraphicsSurfaceItem *quadItem = scene->surfaceItems().first();
        const ControlNode *quadNode = document.surfaceController()->surfaceNode(quad->name());
        QVERIFY(quadNode);
        const QByteArray beforeBytes = session.saved();
        QVERIFY(!beforeBytes.isEmpty());
        const int start = document.undoStack()->index();

        QSignalSpy leaving(&document, &Document::itemAboutToBeRemoved);
        QSignalSpy arriving(&document, &Document::itemAdded);
        QSignalSpy rowsLeaving(&document, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy rowsArriving(&document, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&document, &QAbstractItemModel::dataChanged);
        clickPreset(to);
        QCOMPARE(document.undoStack()->index(), start + 1);
        QCOMPARE(document.rowCount(), rowsOf(to));
        QCOMPARE(document.surfaceAt(0), quad);
        QCOMPARE(quad->name(), newName);
        QVERIFY(!names(leaving, 0));
        QVERIFY(!names(arriving, 0));
        QVERIFY(!names(rowsLeaving, 0));
        QVERIFY(!names(rowsArriving, 0));
        bool changedNamesQuad = false;
        for (const QList<QVariant> &arguments : changed)
            changedNamesQuad = changedNamesQuad || arguments.at(0).toModelIndex().row() == 0;
        if (renamed) {
            // The node of the new name stands for it.
            QVERIFY(changedNamesQuad);
            QVERIFY(document.surfaceController()->surfaceNode(newName));
        } else {
            // The triangle's row is announced, the quad's is not.
            QVERIFY(names(leaving, 1) || names(arriving, 1));
            QVERIFY(!changedNamesQuad);
            QCOMPARE(document.surfaceController()->surfaceNode(newName), quadNode);
        }
        QCOMPARE(document.selectionModel()->selectedRows(0).size(), 1);
        QCOMPARE(document.selectionModel()->selectedRows(0).first().row(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(scene->surfaceItems().size(), rowsOf(to), 30000);
        QCOMPARE(scene->surfaceItems().first(), quadItem);
        QVERIFY(surfaceList->model()->index(0, 0).data().toString().contains(QStringLiteral(">%1<").arg(newName)));
        const QByteArray recalledBytes = session.saved();
        session.picture(QStringLiteral("presetrecall_kept_%1_to_%2").arg(from).arg(to));

        for (int round = 0; round < 2; ++round) {
            session.undo();
            QCOMPARE(document.rowCount(), rowsOf(from));
            QCOMPARE(session.saved(), beforeBytes);
            session.redo();
            QCOMPARE(document.rowCount(), rowsOf(to));
            QCOMPARE(document.surfaceAt(0)->name(), newName);
            QCOMPARE(session.saved(), recalledBytes);
        }
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    Application app(argc, argv);
    TestPresetRecall tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_presetrecall.moc"
