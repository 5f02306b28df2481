// The stage scenes mirroring the document: items per row in row order and
// stacking, the stage rectangle, displayers and visual use counts, output
// items and the selection between models and items.
#include "control/controllers/presetmodel.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/items/graphicsoutputitem.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/graphicssurfaceitemkinds.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "outputs/output.h"
#include "surfaces/quad.h"
#include "surfaces/quadnonperspectivecorrect.h"
#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsSimpleTextItem>

namespace {

// Each row's item shows that row's surface, answers the row, and the rows are
// stacked with row 0 on top.
void verifyAligned(const GraphicsScene &scene, const Document &document)
{
    // The size check comes first so that at(row) below stays in range. A failed QCOMPARE or
    // QVERIFY returns from this helper only, so the calling test is marked as failed but goes on
    // with its next line.
    QCOMPARE(scene.surfaceItems().size(), document.rowCount());
    const int n = document.rowCount();
    for (int row = 0; row < n; ++row) {
        GraphicsSurfaceItem *item = scene.surfaceItems().at(row);
        QVERIFY(item);
        QCOMPARE(item->surfaceIndex(), row);
        QCOMPARE(item->surface(), document.surfaceAt(row));
        // Being in the list is not enough: the item must also have been added to this scene, or it
        // would be tracked but not shown.
        QCOMPARE(item->scene(), &scene);
    }
}

// A quad whose visual is `visualId`.
Quad *quadShowing(int visualId)
{
    auto *quad = new Quad;
    // The id is set before the quad goes into a document, so the scenes meet the surface with its
    // visual already chosen and count that use on insertion.
    quad->setVisualId(visualId);
    return quad;
}

} // namespace

// The class has no members: each slot builds its own objects as locals, so the tests share no
// state and can run alone or in any order. Qt Test runs the slot ending in _data first to fill the
// table, then calls the slot of the same name once per row.
class TestScene : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void insertedRowsAreRenumberedAndRestacked();
    void removedRowsLeaveAlignedItems();
    void rowsArrivingTogetherAreNumberedOnce();
    void everySurfaceClassGetsAnItem_data();
    void everySurfaceClassGetsAnItem();
    void layoutChangeKeepsTopmostZ();
    void stageRect();
    void emptyStageBecomesDefault();
    void groupHasNoDisplayer();
    void visualUseCounts();
    void outputItemsFollowModel();
    void outputDataChangeForMissingRowIsLogged();
    void modelSelectionRaisesItem();
    void sceneSelectionReachesModel();
    void namesHideAndRestore();
    void uvStageFollowsVisual();
    void finalLockAndVisibilityFollowGroups();
    void mediaRatioAndEditedVisual();
};

// Covers insertion at the end and in the middle. An item stores its row, so an insertion must
// renumber the items below it as well as give the new one its number.
void TestScene::insertedRowsAreRenumberedAndRestacked()
{
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    for (int i = 0; i < 3; ++i)
        insertSurface(document, new Quad, QStringLiteral("q%1").arg(i));
    verifyAligned(scene, document);

    // Two rows into the middle of three.
    insertSurface(document, new Quad, QStringLiteral("new a"), 2);
    insertSurface(document, new Quad, QStringLiteral("new b"), 3);
    verifyAligned(scene, document);
    const QList<GraphicsSurfaceItem *> &items = scene.surfaceItems();
    // The order is now q0, q1, new a, new b, q2. Z is the row count less the row, so it runs 5, 4,
    // 3, 2, 1 from top to bottom.
    QCOMPARE(items.size(), 5);
    for (int row = 0; row < 5; ++row)
        QCOMPARE(items.at(row)->zValue(), qreal(5 - row));
    // The surface's name shows in two places, the label and the tool tip. One of them is checked
    // on each new row.
    QCOMPARE(items.at(2)->nameLabel()->text(), QStringLiteral("new a"));
    QCOMPARE(items.at(3)->toolTip(), QStringLiteral("new b"));
}

void TestScene::removedRowsLeaveAlignedItems()
{
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    for (int i = 0; i < 4; ++i)
        insertSurface(document, new Quad, QStringLiteral("q%1").arg(i));

    // The removal itself is the middle call. The begin and end calls around it belong to the
    // sequence, and the scene is compared with the document only once the end call has returned.
    document.beginSurfaceRemoval(1);
    document._removeSurface(1, true);
    document.endSurfaceRemoval();
    verifyAligned(scene, document);
    // Three rows are left, so the last one, row 2, must have moved down to a z of 3 - 2 = 1. Each
    // of the three remaining quads keeps one displayer.
    QCOMPARE(scene.surfaceItems().at(2)->zValue(), qreal(1));
    QCOMPARE(scene.displayerCount(), 3);

    document.clear();
    QVERIFY(scene.surfaceItems().isEmpty());
    QCOMPARE(scene.displayerCount(), 0);
}

// A recall puts every row back in one insertion: each item answers its row,
// the rows stack with row 0 on top (a group above them all) and the members
// join their group's item.
void TestScene::rowsArrivingTogetherAreNumberedOnce()
{
    // The rows are 0 top, 1 the group G, 2 to 4 its members and 5 bottom. The preset is stored
    // with all six, then row 0 is removed, so the recall has to bring back a list that differs
    // from the current one.
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    insertSurface(document, new Quad, QStringLiteral("top"));
    insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"));
    for (int i = 0; i < 3; ++i)
        insertSurface(document, new Quad, QStringLiteral("member %1").arg(i));
    insertSurface(document, new Quad, QStringLiteral("bottom"));
    for (int row = 2; row <= 4; ++row)
        document._setSurfaceParent(row, 1);
    document.presetModel()->addPreset();
    // No begin and end calls surround this removal, unlike in the other tests. Taking the document
    // away and setting it again makes the scene start from the five rows that are left.
    document._removeSurface(0, true);
    scene.setDocument(nullptr);
    scene.setDocument(&document);
    document.undoStack()->clear();

    document.usePreset(0, -1);
    QCOMPARE(document.rowCount(), 6);
    verifyAligned(scene, document);
    const QList<GraphicsSurfaceItem *> &items = scene.surfaceItems();
    // A group's item stands above every surface; the rest in row order.
    for (int row = 0; row < 6; ++row)
        QCOMPARE(items.at(row)->zValue(), row == 1 ? items.at(1)->zValue() : qreal(6 - row));
    // For row 1 the loop compares the group's z with itself, which says nothing about it. This
    // line does: row 0 has 6, the highest of the plain rows (6, 4, 3, 2, 1), so a group above row
    // 0 is above them all.
    QVERIFY(items.at(1)->zValue() > items.at(0)->zValue());
    // A static_cast does not check the class. isGroupItem() is therefore asked before
    // containsItem(), which is called through the group type.
    auto *groupItem = static_cast<GraphicsSurfaceGroupItem *>(items.at(1));
    QVERIFY(groupItem->isGroupItem());
    for (int row = 2; row <= 4; ++row)
        QVERIFY(groupItem->containsItem(items.at(row)));
    QVERIFY(!groupItem->containsItem(items.at(0)));
    QVERIFY(!groupItem->containsItem(items.at(5)));
    QCOMPARE(items.at(5)->nameLabel()->text(), QStringLiteral("bottom"));
    // Six rows less the group, which gets no displayer, leave five.
    QCOMPARE(scene.displayerCount(), 5);
}

void TestScene::everySurfaceClassGetsAnItem_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("itemType");
    QTest::newRow("quad") << "quad" << int(GraphicsQuadItem::Type);
    // Not in the factory's list of classes: it takes the item of its base, so
    // the rows after it keep their items.
    QTest::newRow("quad without perspective correction") << "npc" << int(GraphicsQuadItem::Type);
    // A triangle and a group both answer the plain surface type, so this column alone cannot tell
    // them apart. The test also compares isGroupItem() with the kind.
    QTest::newRow("triangle") << "triangle" << int(GraphicsSurfaceItem::Type);
    QTest::newRow("group") << "group" << int(GraphicsSurfaceItem::Type);
}

void TestScene::everySurfaceClassGetsAnItem()
{
    QFETCH(QString, kind);
    QFETCH(int, itemType);
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    insertSurface(document, new Quad, QStringLiteral("above"));
    Surface *surface = nullptr;
    if (kind == QLatin1String("quad"))
        surface = new Quad;
    else if (kind == QLatin1String("npc"))
        surface = new QuadNonPerspectiveCorrect;
    else if (kind == QLatin1String("triangle"))
        surface = new Triangle;
    else
        surface = new SurfaceGroup(false);
    // Both insertions are at row 0, so the surface under test is pushed down to row 1 and the
    // first quad to row 2. With a quad on either side, a class that got no item would leave the
    // list one short and shift the row below it.
    insertSurface(document, surface, QStringLiteral("middle"), 0);
    insertSurface(document, new Quad, QStringLiteral("top"), 0);

    verifyAligned(scene, document);
    QCOMPARE(scene.surfaceItems().at(1)->type(), itemType);
    QCOMPARE(scene.surfaceItems().at(1)->isGroupItem(), kind == QLatin1String("group"));
}

void TestScene::layoutChangeKeepsTopmostZ()
{
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    for (int i = 0; i < 3; ++i)
        insertSurface(document, new Quad, QStringLiteral("q%1").arg(i));
    Surface *first = document.surfaceAt(0);
    GraphicsSurfaceItem *raised = scene.surfaceItems().at(0);
    // No row count here gives such a z. Finding it again after the reorder shows that this item
    // kept its own value, while the others took theirs from their new rows.
    raised->setZValue(2147483647);

    // Reversed order: the surface of row 0 goes to row 2.
    Q_EMIT document.layoutAboutToBeChanged();
    QVERIFY(document._reorderSurfaces({ 2, 1, 0 }));
    Q_EMIT document.layoutChanged();

    verifyAligned(scene, document);
    QCOMPARE(document.surfaceAt(2), first);
    // The same item object has moved with its surface from row 0 to row 2; it was not replaced by
    // a new one.
    QCOMPARE(scene.surfaceItems().at(2), raised);
    QCOMPARE(raised->zValue(), qreal(2147483647));
    // With three rows, row 0 gets 3 - 0 = 3 and row 1 gets 3 - 1 = 2. Row 2 would get 1, but it
    // holds the raised item, which is left alone.
    QCOMPARE(scene.surfaceItems().at(0)->zValue(), qreal(3));
    QCOMPARE(scene.surfaceItems().at(1)->zValue(), qreal(2));
}

void TestScene::stageRect()
{
    GraphicsScene scene;
    QSignalSpy spy(&scene, &GraphicsScene::stageRectChanged);
    scene.setStageRect(0, 0, 800, 600);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(scene.stageRect(true), QRectF(0, 0, 800, 600));
    QCOMPARE(scene.stageRectItem()->rect(), QRectF(0, 0, 800, 600));
    // 101 stages wide and high, centred on the stage.
    QCOMPARE(scene.sceneRect(), QRectF(-40000, -30000, 80800, 60600));

    // Neither call may signal: the first repeats the rectangle, and the second differs by 1e-10 in
    // 800, which must count as equal. Comparing exactly would send a signal for mere rounding
    // noise.
    scene.setStageRect(QRectF(0, 0, 800, 600));
    scene.setStageRect(QRectF(0, 0, 800 + 1e-10, 600));
    QCOMPARE(spy.count(), 1);
}

void TestScene::emptyStageBecomesDefault()
{
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    // A stage other than the default is set first, so that the 1024 by 768 found below must come
    // from the rescale with an empty rectangle.
    scene.setStageRect(0, 0, 800, 600);
    scene.rescaleItems(QRectF(0, 0, 0, 0));
    QCOMPARE(scene.stageRect(true), QRectF(0, 0, 1024, 768));
    // The stage-size frame shows the document's stage.
    QCOMPARE(scene.stageSizeItem()->rect(), QRectF(0, 0, document.stageSize().width(), document.stageSize().height()));
}

void TestScene::groupHasNoDisplayer()
{
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    auto *group = new SurfaceGroup(false);
    insertSurface(document, group, QStringLiteral("group"));
    auto *quad = new Quad;
    insertSurface(document, quad, QStringLiteral("quad"));

    // Asking for a group's displayer is allowed and answers null, so callers have to check the
    // result before using it.
    QCOMPARE(scene.displayer(group), nullptr);
    QVERIFY(scene.displayer(quad));
    QCOMPARE(scene.displayerCount(), 1);
    QVERIFY(scene.surfaceItems().at(0)->isGroupItem());

    // A member added to the group joins the group's item.
    document._setSurfaceParent(1, 0);
    auto *groupItem = static_cast<GraphicsSurfaceGroupItem *>(scene.surfaceItems().at(0));
    QVERIFY(groupItem->containsItem(scene.surfaceItems().at(1)));
}

void TestScene::visualUseCounts()
{
    Document document;
    // The file does not have to exist. Counting uses needs only a visual with an id that surfaces
    // can refer to, not a loaded picture.
    KVVisual *visual = document.mediaModel()->addVisualFromRecord([] {
        VisualRecord r;
        r.type = 1;
        r.url = QStringLiteral("/missing/picture.png");
        r.name = QStringLiteral("picture");
        return r;
    }());
    QVERIFY(visual);
    // The count is read before there are any surfaces, and the later checks are relative to it, so
    // the test does not depend on uses that exist already.
    const int before = visual->mediaRefCount;

    GraphicsScene position;
    GraphicsSceneUv uv;
    // Both scenes follow the same document, so each of them handles every insertion. If the UV
    // scene counted its displayers too, two quads would add four uses instead of two.
    position.setDocument(&document);
    uv.setDocument(&document);
    QSignalSpy refs(visual, &KVVisual::mediaRefCountChanged);

    insertSurface(document, quadShowing(visual->id()), QStringLiteral("a"));
    insertSurface(document, quadShowing(visual->id()), QStringLiteral("b"));
    // Only the position scene counts its uses.
    QCOMPARE(visual->mediaRefCount, before + 2);
    // There is one signal per use added, so two insertions give two, and the removal further down
    // brings the third.
    QCOMPARE(refs.count(), 2);
    QCOMPARE(uv.displayerCount(), 2);
    QCOMPARE(uv.displayer(document.surfaceAt(0))->current(), visual);

    document.beginSurfaceRemoval(0);
    document._removeSurface(0, true);
    document.endSurfaceRemoval();
    QCOMPARE(visual->mediaRefCount, before + 1);
    QCOMPARE(refs.count(), 3);

    // Changing a surface's visual moves the count.
    position.surfaceVisualChanged(0, nullptr);
    uv.surfaceVisualChanged(0, nullptr);
    QCOMPARE(visual->mediaRefCount, before);
}

void TestScene::outputItemsFollowModel()
{
    Document document;
    GraphicsScene scene;
    scene.setStageRect(0, 0, 800, 600);
    scene.setDocument(&document);
    OutputModel *outputs = document.outputModel();
    document.addOutput();
    document.addOutput();
    QCOMPARE(outputs->rowCount(), 2);
    QCOMPARE(scene.outputItems().size(), 2);
    // Output items stack like surface items: of two rows, row 0 gets 2 and row 1 gets 1.
    QCOMPARE(scene.outputItems().at(0)->zValue(), qreal(2));
    QCOMPARE(scene.outputItems().at(1)->zValue(), qreal(1));
    QCOMPARE(scene.outputItems().at(1)->output(), outputs->outputs().at(1));

    // In the surfaces mode outputs are shown, not edited.
    QVERIFY(document.isSelectionMode(Document::SurfacesSelectionMode));
    GraphicsOutputItem *second = scene.outputItems().at(1);
    // Display only means that the item is disabled and takes no mouse button, so clicks pass to
    // the surfaces instead of picking an output.
    QVERIFY(second->isDisplayOnly());
    QVERIFY(!second->isEnabled());
    QCOMPARE(second->acceptedMouseButtons(), Qt::NoButton);

    // The UV scene has no output items.
    GraphicsSceneUv uv;
    // Two outputs exist when the UV scene gets the document and a third follows, so neither the
    // existing rows nor an inserted one may create an item there.
    uv.setDocument(&document);
    document.addOutput();
    QVERIFY(uv.outputItems().isEmpty());
    QCOMPARE(scene.outputItems().size(), 3);

    // Adding an output can be undone. The undo takes away the third one, and the items left must
    // still answer rows 0 and 1.
    document.undo();
    QCOMPARE(scene.outputItems().size(), 2);
    for (int row = 0; row < 2; ++row)
        QCOMPARE(scene.outputItems().at(row)->surfaceIndex(), row);
}

void TestScene::outputDataChangeForMissingRowIsLogged()
{
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    OutputModel *outputs = document.outputModel();
    for (int i = 0; i < 3; ++i)
        document.addOutput();
    QCOMPARE(scene.outputItems().size(), 3);

    // Rows the scene never heard of.
    QObject::disconnect(outputs, &QAbstractItemModel::rowsInserted, &scene, nullptr);
    for (int i = 0; i < 3; ++i)
        document.addOutput();
    QCOMPARE(outputs->rowCount(), 6);

    // The capture begins after the setup, right before the signal whose message is wanted. Row 5
    // has no item, and the scene must report that instead of reading past the end of its list.
    LogCapture log;
    Q_EMIT outputs->dataChanged(outputs->index(5, 0), outputs->index(5, 0));
    const QStringList lines = log.texts();
    // The three fragments have to occur in the same line. On a failure all captured lines are
    // printed.
    bool found = false;
    for (const QString &line : lines)
        found = found || (line.contains(QLatin1String("Error: output")) && line.contains(QLatin1String("5"))
                             && line.contains(QLatin1String("is not in the GraphicsScene")));
    QVERIFY2(found, qPrintable(lines.join(QLatin1Char('\n'))));
}

void TestScene::modelSelectionRaisesItem()
{
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    for (int i = 0; i < 3; ++i)
        insertSurface(document, new Quad, QStringLiteral("q%1").arg(i));
    // Fill the scene up to 100 graphics items (labels, handles, embedded
    // mask items, stage frames and the selection group count too).
    const int n = 100;
    // The loop can only add items, so a scene that already held more than 100 would make the
    // expected z values wrong. The scene takes ownership of what addItem() receives.
    QVERIFY(scene.items().size() <= n);
    while (scene.items().size() < n)
        scene.addItem(new QGraphicsRectItem(0, 0, 1, 1));
    QCOMPARE(scene.items().size(), n);

    QSignalSpy sceneSelection(&scene, &QGraphicsScene::selectionChanged);
    document.selectionModel()->select(document.index(2, 0), QItemSelectionModel::ClearAndSelect);
    const QList<GraphicsSurfaceItem *> &items = scene.surfaceItems();
    QVERIFY(items.at(2)->isSelected());
    QVERIFY(items.at(2)->isSurfaceSelected());
    // After a selection the z values start from the number of graphics items in the scene, not
    // from the number of rows. The selected row 2 gets 100 + 1 = 101, while rows 0 and 1 get 100 -
    // 0 = 100 and 100 - 1 = 99.
    QCOMPARE(items.at(2)->zValue(), qreal(n + 1));
    QCOMPARE(items.at(0)->zValue(), qreal(n));
    QCOMPARE(items.at(1)->zValue(), qreal(n - 1));
    // Applying a model's selection writes nothing back.
    QCOMPARE(sceneSelection.count(), 0);

    // Without the selection row 2 falls back into row order at 100 - 2 = 98. The base is still the
    // item count.
    document.selectionModel()->select(document.index(2, 0), QItemSelectionModel::Deselect);
    QVERIFY(!items.at(2)->isSelected());
    QCOMPARE(items.at(2)->zValue(), qreal(n - 2));
}

void TestScene::sceneSelectionReachesModel()
{
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    for (int i = 0; i < 3; ++i)
        insertSurface(document, new Quad, QStringLiteral("q%1").arg(i));
    // An output is selected first, so that there is something to clear: selecting a surface in the
    // scene must empty the selection of the outputs.
    document.addOutput();
    document.outputModel()->selectionModel()->select(document.outputModel()->index(0, 0),
        QItemSelectionModel::Select);

    scene.surfaceItems().at(1)->setSelected(true);
    QCOMPARE(document.selectionModel()->selectedRows(), QModelIndexList({ document.index(1, 0) }));
    QVERIFY(!document.outputModel()->selectionModel()->hasSelection());

    // A locked row does not enter the model's selection.
    document._setLocked(1, true);
    // setSelected() on one item does not deselect the others, so item 1 is not cleared by this
    // call. The model still ends with row 0 alone, because row 1 is locked.
    scene.surfaceItems().at(0)->setSelected(true);
    QCOMPARE(document.selectionModel()->selectedRows(), QModelIndexList({ document.index(0, 0) }));
}

void TestScene::namesHideAndRestore()
{
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    insertSurface(document, new Quad, QStringLiteral("a"));
    insertSurface(document, new Quad, QStringLiteral("b"));
    QGraphicsSimpleTextItem *a = scene.surfaceItems().at(0)->nameLabel();
    QGraphicsSimpleTextItem *b = scene.surfaceItems().at(1)->nameLabel();
    // The labels start in different states. Restoring must bring back each label's own state, and
    // simply showing every name would fail on b.
    a->setVisible(true);
    b->setVisible(false);
    scene.displayNames(false);
    QVERIFY(!a->isVisible());
    scene.restoreNamesVisibility();
    QVERIFY(a->isVisible());
    QVERIFY(!b->isVisible());
}

void TestScene::uvStageFollowsVisual()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("wide.png"));
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(file));

    Document document;
    KVVisual *visual = document.mediaModel()->importVisual(file);
    QVERIFY(visual);
    document.mediaModel()->loadVisualSource(visual);
    QCOMPARE(visual->width(), 1920);
    QCOMPARE(visual->height(), 1080);

    GraphicsSceneUv uv;
    uv.setDocument(&document);
    // The stage starts at another size, so the 1920 by 1080 found below must come from the visual.
    uv.setStageRect(0, 0, 1024, 768);
    QSignalSpy mediaSize(&uv, &GraphicsSceneUv::mediaSizeChanged);
    uv.setEditedVisual(visual, false);
    QCOMPARE(uv.stageRect(false), QRectF(0, 0, 1920, 1080));
    QCOMPARE(uv.stageRect(true), QRectF(0, 0, 1920, 1080));
    QCOMPARE(mediaSize.count(), 1);

    // Setting the same visual again changes nothing.
    uv.setEditedVisual(visual, false);
    QCOMPARE(mediaSize.count(), 1);

    document._setMediaRatio(true, 4, 3);
    // A forced ratio keeps the height and changes the width: 1080 * 4 / 3 = 1440. The frame item
    // on the stage has to follow.
    QCOMPARE(uv.stageRect(true), QRectF(0, 0, 1440, 1080));
    QCOMPARE(uv.stageRectItem()->rect(), QRectF(0, 0, 1440, 1080));

    // The scene lets go of the visual while both still exist. Locals are destroyed in reverse
    // order, so the UV scene goes before the document.
    uv.setEditedVisual(nullptr, false);
}

void TestScene::finalLockAndVisibilityFollowGroups()
{
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    auto *outer = new SurfaceGroup(false);
    auto *inner = new SurfaceGroup(false);
    auto *quad = new Quad;
    insertSurface(document, outer, QStringLiteral("outer"));
    insertSurface(document, inner, QStringLiteral("inner"));
    insertSurface(document, quad, QStringLiteral("quad"));
    // The nesting is quad in inner in outer, so a flag set on row 0 has to pass through row 1 to
    // reach row 2.
    document._setSurfaceParent(1, 0);
    document._setSurfaceParent(2, 1);
    QVERIFY(document.finalVisible(2));
    QVERIFY(!document.finalLocked(2));

    // Hidden two groups up: the quad's own flag stays, its final one goes.
    document._setVisible(0, false);
    QVERIFY(quad->isVisible());
    QVERIFY(!document.finalVisible(2));
    QCOMPARE(document.data(document.index(2, 0), Document::FinalVisibleRole).toBool(), false);
    QCOMPARE(document.data(document.index(2, 0), Document::VisibleRole).toBool(), true);
    // The item of a finally hidden surface is hidden; a group item keeps its own.
    QVERIFY(!scene.surfaceItems().at(2)->isVisible());

    // A lock works downwards only: the quad inside the inner group becomes finally locked, the
    // outer group around it does not.
    document._setLocked(1, true);
    QVERIFY(document.finalLocked(2));
    QVERIFY(!document.finalLocked(0));
    QCOMPARE(document.data(document.index(2, 0), Document::FinalLockedRole).toBool(), true);
    // A null surface and a row that does not exist are valid questions, and both get false.
    QVERIFY(!document.finalLocked(nullptr));
    QVERIFY(!document.finalVisible(99));
}

void TestScene::mediaRatioAndEditedVisual()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto picture = [&dir](const QString &name, int w, int h) {
        const QString file = dir.filePath(name);
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image.save(file) ? file : QString();
    };
    Document document;
    KVVisual *wide = document.mediaModel()->importVisual(picture(QStringLiteral("wide.png"), 1920, 1080));
    QVERIFY(wide);
    document.mediaModel()->loadVisualSource(wide);
    QCOMPARE(document.mediaRatioForVisual(wide), 1920.0 / 1080.0);
    // No visual: the media ratio (1:1 by default).
    QCOMPARE(document.mediaRatioForVisual(nullptr), 1.0);
    document._setMediaRatio(true, 16, 9);
    QCOMPARE(document.mediaRatioForVisual(wide), 16.0 / 9.0);
    // A ratio with a zero height has no quotient, so 1 is answered. As the picture's own ratio is
    // about 1.78, this also shows that a forced ratio takes precedence over it.
    document._setMediaRatio(true, 4, 0);
    QCOMPARE(document.mediaRatioForVisual(wide), 1.0);
    auto *quad = new Quad;
    quad->setVisualId(wide->id());
    insertSurface(document, quad, QStringLiteral("q"));
    QCOMPARE(document.mediaRatioForSurface(quad), 1.0);

    QSignalSpy edited(&document, &Document::editedVisualChanged);
    document.setEditedVisualId(wide->id());
    QCOMPARE(document.editedVisualId(), wide->id());
    // Only a real change signals. Setting the same id again and setting an id that no visual has
    // are both ignored, so the count stays at 1. The value -1 is accepted, although it names no
    // visual, and gives the second signal.
    document.setEditedVisualId(wide->id());
    document.setEditedVisualId(987654);
    QCOMPARE(edited.count(), 1);
    document.setEditedVisualId(-1);
    QCOMPARE(edited.count(), 2);
    QCOMPARE(document.editedVisualId(), -1);

    // A visual leaving the project hands the edited role to the default one.
    document.setEditedVisualId(wide->id());
    document.mediaModel()->removeVisual(wide);
    QCOMPARE(document.editedVisualId(), document.getDefaultVisualId());
}

// The class with Q_OBJECT is declared in this source file, so the generated moc code has to be
// included here too; without it the program would not link.
KORVALITE_TEST_MAIN(TestScene)
#include "tst_scene.moc"
