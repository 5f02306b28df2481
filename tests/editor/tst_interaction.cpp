// The stage editor's gestures on a shown view, as the user makes them: shapes
// drawn point by point and committed with Return or dropped with Escape, the
// main window's commit and cancel, and the undo steps they leave.
#include "editor/items/graphicsmaskitem.h"
#include "editor/items/graphicspolygonitem.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicssurfacegroupitem.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "tests/support/logcapture.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QUndoStack>

namespace {

// Scene points on the 800 x 600 stage, well inside it.
const QVector<QPointF> kClicks{ QPointF(300, 200), QPointF(500, 220), QPointF(420, 420), QPointF(280, 380) };

void click(StageFixture &f, const QPointF &scenePoint)
{
    f.press(scenePoint);
    f.release(scenePoint);
}

const Mask *maskAt(const Document &document, int row)
{
    return dynamic_cast<const Mask *>(document.surfaceAt(row));
}

} // namespace

class TestInteraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawMask_data();
    void drawMask();
    void maskBeingDrawnScreenshot();
    void mainWindowCommitsAndCancels();

};

void TestInteraction::drawMask_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("kept");

    QTest::newRow("3 clicks and Return") << 3 << int(Qt::Key_Return) << true;
    QTest::newRow("4 clicks and Enter") << 4 << int(Qt::Key_Enter) << true;
    QTest::newRow("2 clicks and Return") << 2 << int(Qt::Key_Return) << false;
    QTest::newRow("3 clicks and Escape") << 3 << int(Qt::Key_Escape) << false;
    QTest::newRow("no click and Escape") << 0 << int(Qt::Key_Escape) << false;
}

void TestInteraction::drawMask()
{
    QFETCH(int, clicks);
    QFETCH(int, key);
    QFETCH(bool, kept);

    StageFixture f;
    f.focusView();
    f.document.addMask();
    QCOMPARE(f.document.rowCount(), 1);
    auto *item = dynamic_cast<GraphicsMaskItem *>(f.scene->surfaceItems().value(0));
    QVERIFY(item);
    QCOMPARE(f.scene->editedItem(), item);
    QCOMPARE(item->editMode(), 1);

    for (int i = 0; i < clicks; ++i)
        click(f, kClicks.at(i));
    QCOMPARE(maskAt(f.document, 0)->positions().size(), clicks);

    QTest::keyClick(f.view.get(), Qt::Key(key));

    QVERIFY(!f.scene->editedItem());
    QCOMPARE(f.document.openMacroCount(), 0);
    QVERIFY(f.document.pendingMacroNames().isEmpty());
    if (kept) {
        QCOMPARE(f.document.rowCount(), 1);
        const Mask *mask = maskAt(f.document, 0);
        QCOMPARE(mask->editMode(), 0);
        QCOMPARE(mask->positions().size(), clicks);
        for (int i = 0; i < clicks; ++i)
            QVERIFY2(nearPoint(f.scene->mapFromNormalized(mask->positions().at(i)), kClicks.at(i), 1e-6),
                qPrintable(pointText(f.scene->mapFromNormalized(mask->positions().at(i)))));
        // The creation and every point: one step.
        QCOMPARE(f.document.undoStack()->count(), 1);
        QCOMPARE(f.document.undoStack()->text(0), QStringLiteral("Create Mask"));
    } else {
        QCOMPARE(f.document.rowCount(), 0);
        QCOMPARE(f.document.undoStack()->index(), 0);
        QVERIFY(!f.document.undoStack()->canUndo());
    }
    // The next click is an ordinary one again: nothing is drawn.
    click(f, QPointF(100, 100));
    QCOMPARE(f.document.rowCount(), kept ? 1 : 0);
    if (kept) {
        QCOMPARE(maskAt(f.document, 0)->positions().size(), clicks);
        f.document.undo();
        QCOMPARE(f.document.rowCount(), 0);
    }
}

void TestInteraction::maskBeingDrawnScreenshot()
{
    StageFixture f;
    f.focusView();
    f.document.addMask();
    for (int i = 0; i < 3; ++i)
        click(f, kClicks.at(i));
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("interaction_mask_drawn.png"));
    // The open outline runs through the points drawn: the pixels between the
    // first two are lit, the middle of the would-be closing edge is not.
    const QPoint onEdge = f.at((kClicks.at(0) + kClicks.at(1)) / 2.0);
    bool lit = false;
    for (int dy = -1; dy <= 1 && !lit; ++dy)
        lit = frame.pixelColor(onEdge + QPoint(0, dy)).lightness() > 60;
    QVERIFY2(lit, "the drawn edge is not shown");
    QCOMPARE(f.scene->editedItem()->editMode(), 1);
}

void TestInteraction::mainWindowCommitsAndCancels()
{
    MainWindow window;
    Document &document = *window.document();
    GraphicsScene *scene = window.positionScene();
    QVERIFY(scene);
    const int before = document.rowCount();

    // Nothing edited: nothing to commit, nothing to cancel.
    QVERIFY(window.validateEditedItem());
    window.cancelEditedItem();
    QCOMPARE(document.rowCount(), before);

    // Cancelled while drawn: gone without a step.
    document.addMask();
    GraphicsSurfaceItem *item = scene->editedItem();
    QVERIFY(item);
    item->creationMousePress(scene->mapFromNormalized(QPointF(-0.5, 0.5)));
    item->creationMouseRelease(scene->mapFromNormalized(QPointF(-0.5, 0.5)));
    window.cancelEditedItem();
    QVERIFY(!scene->editedItem());
    QCOMPARE(document.rowCount(), before);
    QVERIFY(!document.undoStack()->canUndo());

    // Two points cannot make a mask: the commit fails and drops it.
    document.addMask();
    item = scene->editedItem();
    QVERIFY(item);
    item->creationMousePress(scene->mapFromNormalized(QPointF(-0.5, 0.5)));
    item->creationMousePress(scene->mapFromNormalized(QPointF(0.5, 0.5)));
    QVERIFY(!window.validateEditedItem());
    QCOMPARE(document.rowCount(), before);
    QVERIFY(!document.undoStack()->canUndo());

    // Three points commit as one step.
    document.addMask();
    item = scene->editedItem();
    QVERIFY(item);
    item->creationMousePress(scene->mapFromNormalized(QPointF(-0.5, 0.5)));
    item->creationMousePress(scene->mapFromNormalized(QPointF(0.5, 0.5)));
    item->creationMousePress(scene->mapFromNormalized(QPointF(0.0, -0.5)));
    QVERIFY(window.validateEditedItem());
    QVERIFY(!scene->editedItem());
    QCOMPARE(document.rowCount(), before + 1);
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Create Mask"));
    // Committed: a cancel has nothing left to take.
    window.cancelEditedItem();
    QCOMPARE(document.rowCount(), before + 1);
}

KORVALITE_TEST_MAIN(TestInteraction)
#include "tst_interaction.moc"
