// A preset clicked in the main window's preset panel, then presets recalled
// from controls (no step of their own): Edit > Undo brings the project back
// as it was before the click, and Edit > Redo to the recalled preset, each
// checked in the saved project.
#include "app/application.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "surfaces/triangle.h"
#include "tests/support/programstyle.h"
#include "tests/support/testmain.h"
#include "tests/support/windowsession.h"
#include "ui/presets/presetlistview.h"
#include "ui/presets/presetwidget.h"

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
        session.picture(QStringLiteral("presetrecall_%1").arg(QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(',')).replace(QLatin1Char(' '), QLatin1Char('_'))));

        for (int round = 0; round < 2; ++round) {
            session.undo();
            QCOMPARE(rows(document), before);
            QCOMPARE(session.saved(), beforeBytes);
            session.redo();
            QCOMPARE(rows(document), clicked);
            QCOMPARE(session.saved(), clickedBytes);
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
