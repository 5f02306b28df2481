// The input-stage part menu of the surface items, opened by a right click
// on the UV view and answered as a user would (the entry picked on the open
// menu): the regions it commits, triangles, the output side that opens no
// menu and a stage of zero height that commits nothing.
#include "editor/items/graphicspolygonitem.h"
#include "editor/items/graphicsquaditem.h"
#include "surfaces/quad.h"
#include "surfaces/triangle.h"
#include "tests/editor/itemtesthelpers.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAction>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QUndoStack>

namespace {

// Filled in by the timer callback in pickOnMenu, not by the caller. An opened that is still false
// means the callback found no popup, or has not run yet, so a negative check has to wait for it
// first.
struct MenuSeen {
    bool opened = false;
    QStringList texts;
    QStringList tips;
    QKeySequence fullStageShortcut;
};

// Picks `entry` on the next popup menu (or closes it with Escape when the
// entry is empty) and records what the menu offered.
void pickOnMenu(MenuSeen *seen, const QString &entry, const QString &screenshot = QString())
{
    // Has to be scheduled before the right click. The tests read seen straight after the click
    // without waiting, so they count on the click returning only once the menu has closed, with
    // this timer firing in the menu's own event loop. The raw pointer must stay valid until then.
    QTimer::singleShot(50, [seen, entry, screenshot] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        seen->opened = true;
        QAction *chosen = nullptr;
        // The texts are matched exactly. An empty entry matches nothing, because entries() pins a
        // list without empty texts.
        for (QAction *action : menu->actions()) {
            seen->texts << action->text();
            seen->tips << action->statusTip();
            if (action->text() == QLatin1String("Full Stage"))
                seen->fullStageShortcut = action->shortcut();
            if (action->text() == entry)
                chosen = action;
        }
        // Grabbed before the key press below, which closes the menu.
        if (!screenshot.isEmpty())
            saveArtifact(menu->grab().toImage(), screenshot);
        if (chosen) {
            // Return triggers the active action, so the chosen one has to be made active first.
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            // Also reached when a named entry is not on the menu. The menu then closes instead of
            // blocking the test, and the caller's polygon check fails.
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
}

// Sends the event to the viewport, so it takes the view's real route: position mapping, hit test,
// then delivery to the item. sendEvent is synchronous, so the handling is over when this returns.
void rightClick(StageFixture &f, const QPointF &scenePoint)
{
    const QPoint p = f.at(scenePoint);
    QContextMenuEvent event(QContextMenuEvent::Mouse, p, f.view->viewport()->mapToGlobal(p));
    QApplication::sendEvent(f.view->viewport(), &event);
}

// The input polygon covers the middle 0.4 x 0.4 of the stage, so it differs from the regions the
// tests expect. The two positions are computed from the corners and therefore set after them.
Quad *makeQuad()
{
    auto *quad = new Quad(QStringLiteral("Quad"));
    quad->setPositions(QPolygonF(QVector<QPointF>{ QPointF(-0.4, -0.4), QPointF(0.4, -0.4), QPointF(0.4, 0.4), QPointF(-0.4, 0.4) }));
    quad->setUvs(QPolygonF(QVector<QPointF>{ QPointF(0.3, 0.3), QPointF(0.7, 0.3), QPointF(0.7, 0.7), QPointF(0.3, 0.7) }));
    quad->setPosition(quad->center(false));
    quad->setPositionUv(quad->center(true));
    return quad;
}

// Sets only the input polygon and leaves the output corners as the constructor made them. The apex
// is the third point here.
Triangle *makeTriangle()
{
    auto *t = new Triangle;
    t->setPolygonUvs(QPolygonF(QVector<QPointF>{ QPointF(0.3, 0.3), QPointF(0.7, 0.3), QPointF(0.5, 0.7) }));
    t->setPositionUv(t->center(true));
    t->setPosition(t->center(false));
    return t;
}

// The centre of a row's item on its scene.
QPointF itemCentre(StageFixture &f, int row = 0)
{
    // The rectangle's centre is used as a scene point without further mapping. The row must exist,
    // since at() does not accept an index out of range.
    return f.scene->surfaceItems().at(row)->outlineRect().center();
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data. Each test builds its own StageFixture, so no document or undo state carries over.
class TestPartMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entries();
    void quadRegions_data();
    void quadRegions();
    void triangleRegions_data();
    void triangleRegions();
    void outputSideOpensNoMenu();
    void closedMenuCommitsNothing();
    void zeroHeightStageCommitsNothing();
};

void TestPartMenu::entries()
{
    StageFixture f(true);
    f.scene->setStageRect(0, 0, 600, 600);
    insertSurface(f.document, makeQuad());
    editVisualOfRow(f);
    MenuSeen seen;
    pickOnMenu(&seen, QString(), QStringLiteral("items_part_menu.png"));
    rightClick(f, itemCentre(f));
    QVERIFY(seen.opened);
    QCOMPARE(seen.texts, QStringList({ "Full Stage", "Left", "Right", "Top", "Bottom", "Top Left", "Top Right",
                             "Bottom Left", "Bottom Right" }));
    QCOMPARE(seen.tips.first(), QStringLiteral("Use full input stage for this surface"));
    // Index 6 follows from the order checked above: Full Stage is 0, the four halves are 1 to 4,
    // Top Left is 5 and Top Right is 6.
    QCOMPARE(seen.tips.at(6), QStringLiteral("Use top right quarter part of input stage for this surface"));
    QCOMPARE(seen.fullStageShortcut, QKeySequence(Qt::Key_Home));
    // The right click selected the item.
    QVERIFY(f.scene->surfaceItems().at(0)->isSelected());
}

void TestPartMenu::quadRegions_data()
{
    QTest::addColumn<QSizeF>("stage");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QPolygonF>("uvs");
    const double w = 800;
    const double h = 600;
    // Input coordinates are measured in stage heights around a centre of 0.5. For 800 x 600, l =
    // -200 / 1200 = -1/6 and r = 1400 / 1200 = 7/6, a width of 4/3. A square stage gives 0 and 1.
    const double l = (h - w) / (2 * h);
    const double r = (h + w) / (2 * h);
    QTest::newRow("wide stage, Full Stage") << QSizeF(w, h) << QStringLiteral("Full Stage")
                                            << QPolygonF(QVector<QPointF>{ QPointF(l, 0), QPointF(r, 0), QPointF(r, 1), QPointF(l, 1) });
    QTest::newRow("square, Full Stage") << QSizeF(600, 600) << QStringLiteral("Full Stage")
                                        << QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1) });
    // The upper half is y from 0.5 to 1, so y grows upwards here, unlike in scene coordinates.
    QTest::newRow("square, Top Right")
        << QSizeF(600, 600) << QStringLiteral("Top Right")
        << QPolygonF(QVector<QPointF>{ QPointF(0.5, 0.5), QPointF(1, 0.5), QPointF(1, 1), QPointF(0.5, 1) });
    QTest::newRow("square, Bottom") << QSizeF(600, 600) << QStringLiteral("Bottom")
                                    << QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 0), QPointF(1, 0.5), QPointF(0, 0.5) });
}

void TestPartMenu::quadRegions()
{
    QFETCH(QSizeF, stage);
    QFETCH(QString, entry);
    QFETCH(QPolygonF, uvs);
    StageFixture f(true);
    f.scene->setStageRect(0, 0, stage.width(), stage.height());
    f.document.setMediaRatio(true, int(stage.width()), int(stage.height()));
    insertSurface(f.document, makeQuad());
    editVisualOfRow(f);
    // The expected regions depend on the stage's proportions, so the size is confirmed after the
    // insert and the switch to the input side.
    QCOMPARE(f.scene->stageRect(true).size(), stage);
    // Counted after the setup, so that the difference below is due to the menu alone.
    const int steps = f.document.undoStack()->count();
    MenuSeen seen;
    pickOnMenu(&seen, entry);
    rightClick(f, itemCentre(f));
    QVERIFY(seen.opened);
    const QPolygonF result = f.document.surfaceAt(0)->uvs();
    QVERIFY2(samePolygon(result, uvs, 1e-12), qPrintable(polygonText(result)));
    // One pick is one undo step, and undoing it brings back the polygon from makeQuad.
    QCOMPARE(f.document.undoStack()->count(), steps + 1);
    f.document.undoStack()->undo();
    QVERIFY(samePolygon(f.document.surfaceAt(0)->uvs(), makeQuad()->uvs(), 1e-12));
}

void TestPartMenu::triangleRegions_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QPolygonF>("uvs");
    // The apex sits over the middle of the region and comes second in the list: x = 0.5 for the
    // full width, 0.25 for the left half.
    QTest::newRow("Full Stage") << QStringLiteral("Full Stage")
                                << QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(0.5, 1), QPointF(1, 0) });
    QTest::newRow("Left") << QStringLiteral("Left") << QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(0.25, 1), QPointF(0.5, 0) });
}

void TestPartMenu::triangleRegions()
{
    QFETCH(QString, entry);
    QFETCH(QPolygonF, uvs);
    StageFixture f(true);
    f.scene->setStageRect(0, 0, 600, 600);
    insertSurface(f.document, makeTriangle());
    editVisualOfRow(f);
    MenuSeen seen;
    pickOnMenu(&seen, entry);
    rightClick(f, itemCentre(f));
    QVERIFY(seen.opened);
    const QPolygonF result = static_cast<Triangle *>(f.document.surfaceAt(0))->polygonUvs();
    QVERIFY2(samePolygon(result, uvs, 1e-12), qPrintable(polygonText(result)));
}

void TestPartMenu::outputSideOpensNoMenu()
{
    StageFixture f(false);
    insertSurface(f.document, makeQuad());
    const QPolygonF uvs = f.document.surfaceAt(0)->uvs();
    MenuSeen seen;
    pickOnMenu(&seen, QStringLiteral("Full Stage"));
    rightClick(f, itemCentre(f));
    // Outlasts the 50 ms timer. Without the wait, opened would be false merely because the
    // callback had not run, and the callback could later write to a seen that is gone.
    QTest::qWait(100);
    QVERIFY(!seen.opened);
    QVERIFY(f.scene->surfaceItems().at(0)->isSelected());
    QVERIFY(samePolygon(f.document.surfaceAt(0)->uvs(), uvs, 0.0));
}

void TestPartMenu::closedMenuCommitsNothing()
{
    StageFixture f(true);
    insertSurface(f.document, makeQuad());
    editVisualOfRow(f);
    const int steps = f.document.undoStack()->count();
    MenuSeen seen;
    pickOnMenu(&seen, QString());
    rightClick(f, itemCentre(f));
    QVERIFY(seen.opened);
    QCOMPARE(f.document.undoStack()->count(), steps);
}

void TestPartMenu::zeroHeightStageCommitsNothing()
{
    StageFixture f(true);
    insertSurface(f.document, makeQuad());
    editVisualOfRow(f);
    const QPolygonF uvs = f.document.surfaceAt(0)->uvs();
    GraphicsSurfaceItem *item = f.scene->surfaceItems().at(0);
    // Flattened only after the item exists. With a height of 0 the full stage region has no finite
    // width, as the height is the divisor.
    f.scene->setStageRect(0, 0, 800, 0);
    const int steps = f.document.undoStack()->count();
    MenuSeen seen;
    pickOnMenu(&seen, QStringLiteral("Full Stage"));
    // Delivered to the item directly, bypassing the view's mapping and hit test, so the test does
    // not depend on finding the item on a flat stage.
    QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
    event.setScenePos(item->scenePos());
    event.setScreenPos(f.view->mapToGlobal(QPoint(10, 10)));
    event.setWidget(f.view->viewport());
    f.scene->sendEvent(item, &event);
    // The menu still opens and Full Stage is picked. Only the commit is dropped.
    QVERIFY(seen.opened);
    QCOMPARE(f.document.undoStack()->count(), steps);
    QVERIFY(samePolygon(f.document.surfaceAt(0)->uvs(), uvs, 0.0));
}

KORVALITE_TEST_MAIN(TestPartMenu)
#include "tst_partmenu.moc"
