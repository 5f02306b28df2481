// Line items and the line container item: validity, the end point's
// arrowhead (pixels), visibility and stacking, Remove Lines, the input-side
// Home key, the frame warp through a corner drag on a shown view, refused
// frames, arrow keys, line drawing and the commits that have no place.
#include "core/geometry.h"
#include "core/qdoublematrix4x4.h"
#include "editor/items/graphicslinecontaineritem.h"
#include "editor/items/graphicslineitem.h"
#include "editor/items/surfacehandle.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "tests/editor/itemtesthelpers.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "tests/support/variantcompare.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyleOptionGraphicsItem>
#include <QtWidgets/QUndoStack>

namespace {

// Builds line containers in memory, puts them into a staged document and drives their graphics
// items with keys, mouse events or direct calls, then compares the surface, the items and the undo
// stack. makeContainer() gives the known geometry, containerItem() and container() fetch the two
// sides of one row, and grabPoint() finds where a drag can take hold. Each test makes its own
// fixture or bare items, so nothing carries over between tests. The order inside a test matters:
// reference values are read before the input is sent, and the square of anchors here is the one
// the tests start from.
const QPolygonF kAnchors({ QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.5, 0.5), QPointF(-0.5, 0.5) });

// n horizontal lines across line space, line i at height -0.6 + 0.3 i.
LineContainer *makeContainer(int n, bool textured = false)
{
    // Line i spans x from -0.6 to 0.6 - 0.1 i, so no two lines have the same length or height and
    // a mix-up of indexes shows. With n = 3 the last line runs from (-0.6, 0) to (0.4, 0). The
    // lines reach beyond the anchors' coordinates of ±0.5 because they are given in line space,
    // not in the space of the anchors.
    auto *c = new LineContainer(QStringLiteral("Lines"));
    c->setPositions(kAnchors);
    c->setUvs(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1) }));
    for (int i = 0; i < n; ++i) {
        auto *line = new Line(c);
        const double y = -0.6 + 0.3 * i;
        line->setPositions(QPolygonF(QVector<QPointF>{ QPointF(-0.6, y), QPointF(0.6 - 0.1 * i, y) }));
        line->setPolygonUvs(QPolygonF(QVector<QPointF>{ QPointF(0.2, 0.2 + 0.1 * i), QPointF(0.8, 0.2 + 0.1 * i) }));
        c->insertLine(i, line);
    }
    LineContainerSettings settings = c->settings();
    settings.textured = textured;
    c->setSettings(settings);
    // The position is taken from the centre only after anchors and texture corners are set, since
    // the centre is worked out from the container as it stands.
    c->setPosition(c->center(false));
    c->setPositionUv(c->center(true));
    return c;
}

// Gives null when the row has no item or an item of another kind, since value() yields a null
// pointer past the end and the cast keeps it null. Call it again after anything that may rebuild
// the items.
GraphicsLineContainerItem *containerItem(StageFixture &f, int row = 0)
{
    return dynamic_cast<GraphicsLineContainerItem *>(f.scene->surfaceItems().value(row));
}

// The surface behind the item of the same row, or null when that surface is not a line container.
// The tests read results here, so that they check what the document holds and not only what the
// item shows.
LineContainer *container(StageFixture &f, int row = 0)
{
    return dynamic_cast<LineContainer *>(f.document.surfaceAt(row));
}

// Where a drag takes the container: the middle of its second line, which
// moves it, or its rotation handle, which turns it (null when not shown).
bool grabPoint(GraphicsLineContainerItem *item, bool turn, QPointF *at)
{
    // On failure the output point is left as it was, so callers have to check the result before
    // they drag.
    if (turn) {
        if (!item->rotateHandle() || !item->rotateHandle()->isVisible())
            return false;
        *at = item->rotateHandle()->scenePos();
        return true;
    }
    // Needs a container of at least two lines, because at() does not accept an index past the end.
    // The line's polygon is in its own coordinates and is mapped to the scene, which is where
    // drags are given.
    GraphicsLineItem *line = item->lineItems().at(1);
    const QPolygonF onLine = line->mapToScene(line->polygon());
    *at = (onLine.at(0) + onLine.at(1)) / 2.0;
    return true;
}

// Calls the handle's paint() directly, without a scene or view, on a black 24 by 24 image. The
// origin is moved to (12, 12), so the handle's own (0, 0) falls in the middle and parts on either
// side of it can be probed.
QImage paintHandle(LineHandle *handle)
{
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.translate(12, 12);
    QStyleOptionGraphicsItem option;
    handle->paint(&painter, &option, nullptr);
    // Painting has to end before the image is handed back, as the painter would otherwise still be
    // active on it.
    painter.end();
    return image;
}

// x and y count from the handle's origin and must stay within -12 to 11 to hit the image. The
// three channels are added up, so black gives 0, pure red gives 255 and counts as lit, and a faint
// antialiased edge stays below the limit.
bool lit(const QImage &image, int x, int y)
{
    const QColor c = image.pixelColor(12 + x, 12 + y);
    return c.red() + c.green() + c.blue() > 200;
}

// Delivers the event straight to the given item, past the scene's search for the item under the
// mouse and past its mouse grabber. Only scene coordinates are filled in: the item-local pos()
// stays at (0, 0), and the button-down point is this event's own point, not that of an earlier
// press.
void sendMouse(QGraphicsScene *scene, QGraphicsItem *item, QEvent::Type type, const QPointF &scenePos)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePos);
    event.setButton(Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    event.setButtonDownScenePos(Qt::LeftButton, scenePos);
    scene->sendEvent(item, &event);
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. The test then runs once for each row, so a new row needs no other
// change, while a new column also needs a QFETCH of the same name and type.
class TestLineItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validity();
    void arrowhead_data();
    void arrowhead();
    void uvShowsLineZeroOnly();
    void selectedLineRaised();
    void removeLines_data();
    void removeLines();
    void removeNothingStillTaken();
    void uvHomeCoversMediaRatio();
    void cornerDragWarpsLines();
    void concaveFrameRefused();
    void arrowMovesOneViewPixel();
    void clickWithoutDragAddsNoLine();
    void noValidTransformCommitsNothing();
    void scalePressOnCentreRefused();
    void dragUndoneAndRedone_data();
    void dragUndoneAndRedone();
    void draggedSavedReadsBack_data();
    void draggedSavedReadsBack();
    void openedDragUndoneSavesAsRead_data();
    void openedDragUndoneSavesAsRead();
    void convexity_data();
    void convexity();
    void screenshot();
};

void TestLineItems::validity()
{
    // Both items live on the stack without a document. The line is declared second and so
    // destroyed first; a QGraphicsItem deletes the children it still has, which must not happen to
    // an object on the stack. The variable also hides the helper containerItem() within this
    // function.
    GraphicsLineContainerItem containerItem(nullptr, false);
    GraphicsLineItem line(&containerItem, &containerItem, false);
    line.setPolygon(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(10, 0) }));
    QVERIFY(line.isValid());
    line.setPolygon(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(10, 0), QPointF(10, 10) }));
    QVERIFY(!line.isValid());
    QCOMPARE(line.lineIndex(), -1);
    QVERIFY(!line.line());
    // An empty container: nothing bounded, handles hidden.
    QVERIFY(containerItem.boundingRect().isEmpty());
    QVERIFY(!containerItem.isValid());
}

void TestLineItems::arrowhead_data()
{
    QTest::addColumn<double>("direction");
    QTest::newRow("left to right: points right") << 1.0;
    QTest::newRow("right to left: points left") << -1.0;
}

// The line runs along the x axis to 100 or -100, so its direction decides which side of the end
// handle is probed. For -1 the probe is int(-3.0) = -3, which is pixel (9, 12) of the image; for 1
// it is (15, 12).
void TestLineItems::arrowhead()
{
    QFETCH(double, direction);
    GraphicsLineContainerItem containerItem(nullptr, false);
    GraphicsLineItem line(&containerItem, &containerItem, false);
    line.setPolygon(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(100 * direction, 0) }));
    auto *start = static_cast<LineHandle *>(line.handle(0));
    auto *end = static_cast<LineHandle *>(line.handle(1));
    QVERIFY(start->isFirst());
    QVERIFY(!end->isFirst());
    const QImage first = paintHandle(start);
    const QImage last = paintHandle(end);
    saveArtifact(last, QStringLiteral("items_line_arrowhead.png"));
    // The start shows its ring only; the end a filled triangle towards the end.
    QVERIFY(!lit(first, int(3 * direction), 0));
    QVERIFY(lit(last, int(3 * direction), 0));
    // Five pixels straight above and below the origin must be dark, which a triangle pointing up
    // or down, or a filled disc of that radius, would not give.
    QVERIFY(!lit(last, 0, -5));
    QVERIFY(!lit(last, 0, 5));
}

void TestLineItems::uvShowsLineZeroOnly()
{
    StageFixture f(true, false);
    insertSurface(f.document, makeContainer(3, true));
    editVisualOfRow(f);
    GraphicsLineContainerItem *item = containerItem(f);
    QVERIFY(item);
    // Items exist for all three lines and only their visibility differs, so a place in lineItems()
    // still matches the line's index.
    QCOMPARE(item->lineItems().size(), 3);
    QVERIFY(item->lineItems().at(0)->isVisible());
    QVERIFY(!item->lineItems().at(1)->isVisible());
    QVERIFY(!item->lineItems().at(2)->isVisible());
}

void TestLineItems::selectedLineRaised()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeContainer(3));
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    GraphicsLineContainerItem *item = containerItem(f);
    // The expected layers are relative to the container's own z: lines at z + 1, a selected line
    // at z + 2 and its handles at z + 3. The selected line thus lies above its neighbours, and its
    // handles above the line itself.
    const double z = item->zValue();
    GraphicsLineItem *line = item->lineItems().at(1);
    line->setSelected(true);
    QCOMPARE(line->zValue(), z + 2);
    QCOMPARE(line->handle(0)->zValue(), z + 3);
    QCOMPARE(item->lineItems().at(0)->zValue(), z + 1);
    // Selecting the item must also reach the surface, which keeps the selection as a list of line
    // indexes.
    QCOMPARE(container(f)->selectedLines(), QVector<int>{ 1 });
    line->setSelected(false);
    QCOMPARE(line->zValue(), z + 1);
    // Deselecting takes the handle down by two layers and the line by one, so both end on the
    // layer of the other lines.
    QCOMPARE(line->handle(0)->zValue(), z + 1);
}

void TestLineItems::removeLines_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<QVector<int>>("selected");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<double>("selectedY");
    // Selecting everything still leaves one line, and it is the first, at y = -0.6.
    QTest::newRow("all of three: line 0 stays") << 3 << QVector<int>{ 0, 1, 2 } << 1 << 0 << -0.6;
    QTest::newRow("1 and 2 of five: line 3 next") << 5 << QVector<int>{ 1, 2 } << 3 << 1 << 0.3;
}

void TestLineItems::removeLines()
{
    QFETCH(int, lines);
    QFETCH(QVector<int>, selected);
    QFETCH(int, remaining);
    QFETCH(int, selectedAfter);
    QFETCH(double, selectedY);
    StageFixture f(false, false);
    insertSurface(f.document, makeContainer(lines));
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    GraphicsLineContainerItem *item = containerItem(f);
    // setSelected() on one item does not clear the others, so the selection grows with each pass.
    for (int i : selected)
        item->lineItems().at(i)->setSelected(true);
    const int steps = f.document.undoStack()->count();
    // The key goes to one line only, yet every selected line has to be removed, and in a single
    // undo step.
    QVERIFY(sendKey(item->lineItems().at(selected.first()), Qt::Key_Delete));
    QCOMPARE(container(f)->lineCount(), remaining);
    QCOMPARE(item->lineItems().size(), remaining);
    QCOMPARE(f.document.undoStack()->count(), steps + 1);
    // count() was read before the key, so it is also the index of the step the key pushed.
    QCOMPARE(f.document.undoStack()->text(steps), QStringLiteral("Remove Lines"));
    for (int i = 0; i < remaining; ++i)
        QCOMPARE(item->lineItems().at(i)->lineIndex(), i);
    // The item is looked up again after the removal, since the list has shrunk and the old indexes
    // no longer apply.
    GraphicsLineItem *kept = item->lineItems().at(selectedAfter);
    QVERIFY(kept->isSelected());
    QVERIFY(std::abs(container(f)->lineAt(selectedAfter)->positions().at(0).y() - selectedY) < 1e-9);
    f.document.undoStack()->undo();
    QCOMPARE(container(f)->lineCount(), lines);
    QCOMPARE(item->lineItems().size(), lines);
}

void TestLineItems::removeNothingStillTaken()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeContainer(1));
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    GraphicsLineContainerItem *item = containerItem(f);
    item->lineItems().at(0)->setSelected(true);
    // One line cannot go; the key is taken so that the scene keeps the
    // container being edited.
    QVERIFY(sendKey(item, Qt::Key_Backspace));
    QCOMPARE(container(f)->lineCount(), 1);
    // Modes 1 and 2 both take the key although nothing can be removed; only in mode 0 is it left
    // for others to handle.
    f.document.setEditMode(0, 1);
    QVERIFY(sendKey(item, Qt::Key_Delete));
    f.document.setEditMode(0, 0);
    QVERIFY(!sendKey(item, Qt::Key_Delete));
}

void TestLineItems::uvHomeCoversMediaRatio()
{
    StageFixture f(true, false);
    f.document.setMediaRatio(true, 3, 2);
    insertSurface(f.document, makeContainer(2, true));
    GraphicsLineContainerItem *item = containerItem(f);
    QVERIFY(std::abs(f.document.mediaRatioForSurface(container(f)) - 1.5) < 1e-12);
    sendKey(item, Qt::Key_Home);
    // Home fits the texture corners to a 3:2 medium at full height, centred on 0.5: the width is
    // 1.5, so x runs from 0.5 - 0.75 = -0.25 to 0.5 + 0.75 = 1.25, while y stays at 0 to 1.
    const QPolygonF expected({ QPointF(-0.25, 0), QPointF(1.25, 0), QPointF(1.25, 1), QPointF(-0.25, 1) });
    QVERIFY2(samePolygon(container(f)->uvs(), expected, 1e-12), qPrintable(polygonText(container(f)->uvs())));
}

void TestLineItems::cornerDragWarpsLines()
{
    StageFixture f;
    // Without this the dragged corner could be pulled to a nearby guide and would not end on the
    // expected point.
    f.scene->setSnapping(false);
    insertSurface(f.document, makeContainer(3));
    f.selectRow(0);
    GraphicsLineContainerItem *item = containerItem(f);
    QVERIFY(item->cornerHandle(2)->isVisible());
    // Frame and lines are recorded in scene coordinates before the drag, as they are the source
    // side of the map worked out below.
    QPolygonF frame;
    for (int i = 0; i < 4; ++i)
        frame.append(item->cornerHandle(i)->scenePos());
    const QPointF c0 = frame.at(0);
    QVector<QPolygonF> before;
    for (GraphicsLineItem *line : item->lineItems())
        before.append(line->mapToScene(line->polygon()));

    const QPointF to = frame.at(2) + QPointF(40, 30);
    f.drag(frame.at(2), to, 4);
    const QPointF X = item->cornerHandle(2)->scenePos();
    QVERIFY2(nearPoint(X, to, 1e-6), qPrintable(pointText(X)));
    // A drag without a modifier keeps the frame a rectangle: the corner opposite stays, and each
    // neighbour takes one coordinate from the dragged corner and one from the fixed corner.
    QVERIFY2(nearPoint(item->cornerHandle(1)->scenePos(), QPointF(X.x(), c0.y()), 1e-6),
        qPrintable(pointText(item->cornerHandle(1)->scenePos())));
    QVERIFY(nearPoint(item->cornerHandle(3)->scenePos(), QPointF(c0.x(), X.y()), 1e-6));
    QVERIFY(nearPoint(item->cornerHandle(0)->scenePos(), c0, 1e-6));

    QPolygonF after;
    for (int i = 0; i < 4; ++i)
        after.append(item->cornerHandle(i)->scenePos());
    QTransform t;
    // The expected lines come from one map between the first and the last frame, although the drag
    // went in several moves. Rounding or drift gathered from move to move would therefore show as
    // a difference.
    QVERIFY(QTransform::quadToQuad(frame, after, t));
    LineContainer *lines = container(f);
    const QSizeF stage = f.scene->stageRect(true).size();
    for (int i = 0; i < before.size(); ++i) {
        const QPolygonF expected = t.map(before.at(i));
        // The mapped points go from the scene to normalized stage coordinates and then through the
        // inverse of the container's perspective into line space, the space in which a Line stores
        // its points. This relies on the anchors being unchanged, which is checked at the end.
        QPolygonF expectedLineSpace;
        for (const QPointF &p : expected)
            expectedLineSpace.append(lines->inversePerspectiveTransform().map(scenePointToNormalized(p, stage, false)));
        QVERIFY2(samePolygon(lines->lineAt(i)->positions(), expectedLineSpace, 1e-9),
            qPrintable(polygonText(lines->lineAt(i)->positions()) + QStringLiteral(" / ")
                + polygonText(expectedLineSpace)));
    }
    // The anchors did not move: the lines did.
    QVERIFY(samePolygon(lines->positions(), kAnchors, 1e-12));
}

void TestLineItems::concaveFrameRefused()
{
    StageFixture f;
    f.scene->setSnapping(false);
    insertSurface(f.document, makeContainer(3));
    f.selectRow(0);
    GraphicsLineContainerItem *item = containerItem(f);
    const QPointF c2 = item->cornerHandle(2)->pos();
    const QPointF c0 = item->cornerHandle(0)->pos();
    const QVector<QPolygonF> before = { container(f)->lineAt(0)->positions(), container(f)->lineAt(2)->positions() };
    // Across the diagonal through corners 1 and 3: concave.
    const QPointF across = c0 + (c2 - c0) * 0.25;
    // The diagonals of a rectangular frame cross halfway between c0 and c2, so a corner at a
    // quarter of the way lies beyond the line through corners 1 and 3 and folds the outline
    // inwards. The handle must read back its old place at once.
    item->cornerHandle(2)->setPos(across);
    QCOMPARE(item->cornerHandle(2)->pos(), c2);
    // Onto corner 1 (degenerate).
    item->cornerHandle(2)->setPos(item->cornerHandle(1)->pos());
    QCOMPARE(item->cornerHandle(2)->pos(), c2);
    // An Alt drag through the view stops at the last convex position.
    const QPointF from = item->cornerHandle(2)->scenePos();
    f.drag(from, item->mapToScene(across), 6, Qt::AltModifier);
    QPolygonF frame;
    for (int i = 0; i < 4; ++i)
        frame.append(item->cornerHandle(i)->pos());
    QVERIFY(isConvexQuad(frame));
    // Shows that the drag did change the frame; a drag refused from its first move would pass the
    // convexity check as well.
    QVERIFY(item->isDistorted());
    QVERIFY(!hasNaN(container(f)->lineAt(0)->positions()));
    Q_UNUSED(before)
}

void TestLineItems::arrowMovesOneViewPixel()
{
    StageFixture f;
    insertSurface(f.document, makeContainer(2));
    f.selectRow(0);
    f.focusView();
    // At a zoom of 2, one view pixel is 0.5 scene units, so Right moves the item by (0.5, 0). With
    // Alt the step is ten pixels, so Up then adds (0, -5).
    f.view->setTransform(QTransform::fromScale(2, 2));
    GraphicsLineContainerItem *item = containerItem(f);
    const QPointF start = item->scenePos();
    const QPolygonF anchors = container(f)->positions();
    QVERIFY(sendKey(item, Qt::Key_Right));
    QVERIFY(nearPoint(item->scenePos(), start + QPointF(0.5, 0), 1e-9));
    QVERIFY(sendKey(item, Qt::Key_Up, Qt::AltModifier));
    QVERIFY(nearPoint(item->scenePos(), start + QPointF(0.5, -5), 1e-9));
    // Subtracting the image of the origin leaves the pure displacement, as normalized coordinates
    // have an origin of their own.
    const QPointF moved = f.scene->mapToNormalized(QPointF(0.5, -5)) - f.scene->mapToNormalized(QPointF(0, 0));
    QVERIFY2(nearPoint(container(f)->positions().at(0), anchors.at(0) + moved, 1e-9),
        qPrintable(polygonText(container(f)->positions())));
}

void TestLineItems::clickWithoutDragAddsNoLine()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeContainer(2));
    f.selectRow(0);
    f.document.setEditMode(0, 1);
    GraphicsLineContainerItem *item = containerItem(f);
    // The scene's press sequence: press, release, press; then a release.
    const QPointF p(420, 330);
    item->creationMousePress(p);
    item->creationMouseRelease(p);
    item->creationMousePress(p);
    item->creationMouseRelease(p);
    // Start and end fall on the same point, so no line is added for the sequence.
    QCOMPARE(container(f)->lineCount(), 2);
    // A drawn line: press at its start, drag, release at its end.
    item->creationMousePress(p);
    item->creationMouseRelease(p);
    item->creationMousePress(p);
    item->creationMouseMove(p + QPointF(30, 0));
    item->creationMouseRelease(p + QPointF(60, 0));
    QCOMPARE(container(f)->lineCount(), 3);
    // Validating ends the drawing by setting edit mode 0, and the line just drawn has to survive
    // it.
    QVERIFY(item->isValid());
    item->validate();
    QCOMPARE(int(container(f)->editMode()), 0);
    QCOMPARE(container(f)->lineCount(), 3);
}

void TestLineItems::noValidTransformCommitsNothing()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeContainer(2));
    GraphicsLineContainerItem *item = containerItem(f);
    GraphicsLineItem *line = item->lineItems().at(0);
    const QPolygonF before = container(f)->lineAt(0)->positions();
    // Four anchors on one point span no area, so no perspective map exists. They are set on the
    // surface directly, and the step count is taken afterwards, so that only a commit from the
    // line item could change it.
    container(f)->setPositions(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(0, 0), QPointF(0, 0), QPointF(0, 0) }));
    QVERIFY(!container(f)->hasValidTransform());
    const int steps = f.document.undoStack()->count();
    line->handle(0)->setPosQuietly(line->handle(0)->pos() + QPointF(5, 0));
    line->updateFromHandles();
    QVERIFY(line->normalizedPolygon().isEmpty());
    QCOMPARE(f.document.undoStack()->count(), steps);
    // The tolerance is 0.0 because nothing may be written at all; even a rounding difference would
    // mean that the points went through a map.
    QVERIFY(samePolygon(container(f)->lineAt(0)->positions(), before, 0.0));
}

void TestLineItems::scalePressOnCentreRefused()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeContainer(3));
    f.selectRow(0);
    GraphicsLineContainerItem *item = containerItem(f);
    auto *handle = static_cast<LineContainerScaleHandle *>(item->scaleHandle());
    const QPolygonF before = container(f)->lineAt(0)->positions();
    // The scale is a ratio of distances from the pivot. From a start 1e-10 away, a move of 50
    // would give a factor of about 5e11, so the press must not begin a drag and the move after it
    // must change nothing.
    handle->setPosQuietly(item->pivotPoint() + QPointF(1e-10, 0));
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMousePress, handle->scenePos());
    QVERIFY(!handle->isDragging());
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseMove, handle->scenePos() + QPointF(50, 0));
    QVERIFY(samePolygon(container(f)->lineAt(0)->positions(), before, 0.0));
    // Away from the centre, moving towards it shrinks the lines.
    item->updateTransformHandles();
    const QPointF centre = item->mapToScene(item->pivotPoint());
    const QPointF start = handle->scenePos();
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMousePress, start);
    QVERIFY(handle->isDragging());
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseMove, centre + (start - centre) * 0.5);
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseRelease, centre + (start - centre) * 0.5);
    const QPolygonF after = container(f)->lineAt(0)->positions();
    // Halving the distance to the centre should halve the line. The limit of 0.6 leaves room for
    // rounding while still ruling out a line that kept its length.
    QVERIFY(vectorLength(after.at(1) - after.at(0)) < vectorLength(before.at(1) - before.at(0)) * 0.6);
}

// A container dragged by its lines (a step of its anchors and one of its
// position for each move) or turned by its rotation handle: undoing every
// step and redoing them all gives back the anchors and handles the drag
// left, to the last bit, twice over.
void TestLineItems::dragUndoneAndRedone_data()
{
    QTest::addColumn<bool>("turned");
    QTest::newRow("moved by its lines") << false;
    QTest::newRow("turned by its rotation handle") << true;
}

void TestLineItems::dragUndoneAndRedone()
{
    QFETCH(bool, turned);
    StageFixture f;
    f.scene->setSnapping(false);
    insertSurface(f.document, makeContainer(3));
    f.selectRow(0);
    GraphicsLineContainerItem *item = containerItem(f);
    QUndoStack *stack = f.document.undoStack();
    // The stack already holds steps from setting up the surface. Undoing stops at this index, as
    // going further would take the container itself away.
    const int start = stack->index();
    LineContainer *lines = container(f);
    const QPolygonF anchorsBefore = lines->positions();
    const QPointF positionBefore = lines->position();
    const double rotationBefore = lines->rotation();
    QPointF at;
    QVERIFY(grabPoint(item, turned, &at));

    // Two drags, the second from where the first let go.
    for (const QPointF &offset : {QPointF(37, 21), QPointF(-12, 44)}) {
        f.clock.advanceMs(1000);
        f.drag(at, at + offset, 4);
        at += offset;
    }
    const int end = stack->index();
    QVERIFY2(end > start, qPrintable(QString::number(end - start)));
    const QPolygonF anchorsAfter = lines->positions();
    const QPointF positionAfter = lines->position();
    const double rotationAfter = lines->rotation();
    // Without a real change, the comparisons after undo and redo would hold for a drag that did
    // nothing.
    QVERIFY(!samePolygon(anchorsAfter, anchorsBefore, 1e-6));
    // Moving must leave the rotation exactly as it was, and turning must change it.
    QCOMPARE(rotationAfter != rotationBefore, turned);
    const QPointF sceneAfter = item->scenePos();

    // The second round starts from values that undo and redo have written, so an error that only
    // builds up on repetition is found too.
    for (int round = 0; round < 2; ++round) {
        while (stack->index() > start)
            stack->undo();
        QVERIFY2(samePolygon(lines->positions(), anchorsBefore, 0.0),
            qPrintable(polygonText(lines->positions()) + QStringLiteral(" / ") + polygonText(anchorsBefore)));
        QVERIFY(nearPoint(lines->position(), positionBefore, 0.0));
        QCOMPARE(lines->rotation(), rotationBefore);
        while (stack->index() < end)
            stack->redo();
        QVERIFY2(samePolygon(lines->positions(), anchorsAfter, 0.0),
            qPrintable(polygonText(lines->positions()) + QStringLiteral(" / ") + polygonText(anchorsAfter)));
        QVERIFY(nearPoint(lines->position(), positionAfter, 0.0));
        QCOMPARE(lines->rotation(), rotationAfter);
        // The item stands where the drag left it.
        QVERIFY2(nearPoint(item->scenePos(), sceneAfter, 1e-9), qPrintable(pointText(item->scenePos())));
    }
}

// A container moved or turned by its handles in the view is saved,
// opened in a fresh document and saved again: the same bytes, its anchors
// to the last bit (they are the map's images of the corners, and opening
// them again builds the map anew).
void TestLineItems::draggedSavedReadsBack_data()
{
    QTest::addColumn<int>("handle"); // 0 its lines, 1 its rotation handle
    QTest::addColumn<QPointF>("offset");
    QTest::newRow("moved by its lines") << 0 << QPointF(37.3, 21.7);
    QTest::newRow("moved by its lines, up and left") << 0 << QPointF(-13.1, -44.9);
    QTest::newRow("turned by its rotation handle") << 1 << QPointF(-12, 44);
    QTest::newRow("turned the other way") << 1 << QPointF(23, -31);
}

void TestLineItems::draggedSavedReadsBack()
{
    QFETCH(int, handle);
    QFETCH(QPointF, offset);
    StageFixture f;
    f.scene->setSnapping(false);
    insertSurface(f.document, makeContainer(3));
    f.selectRow(0);
    GraphicsLineContainerItem *item = containerItem(f);
    QPointF at;
    QVERIFY(grabPoint(item, handle != 0, &at));
    const QPolygonF anchorsBefore = container(f)->positions();
    f.drag(at, at + offset, 4);
    // The drag must have changed the anchors, otherwise only the round numbers from
    // makeContainer() would be saved and read back.
    QVERIFY(!samePolygon(container(f)->positions(), anchorsBefore, 1e-6));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("first.kor"));
    const QString second = dir.filePath(QStringLiteral("second.kor"));
    QVERIFY(f.document.saveProject(first));
    Document fresh;
    QVERIFY(fresh.loadProject(first));
    auto *reopened = dynamic_cast<LineContainer *>(fresh.surfaceAt(0));
    QVERIFY(reopened);
    QVERIFY(reopened->hasValidTransform());
    QVERIFY(fresh.saveProject(second));
    // The fresh document brings its own output and media along: the
    // container is compared, key by key as the file holds it.
    const QVariantList before = savedProjectMap(first).value(QStringLiteral("surfaces")).toList();
    const QVariantList after = savedProjectMap(second).value(QStringLiteral("surfaces")).toList();
    // The sizes are checked before first() is called, which needs a list that is not empty.
    QCOMPARE(after.size(), 1);
    QCOMPARE(before.size(), 1);
    QVariantMap saved = before.first().toMap();
    QVariantMap again = after.first().toMap();
    // The visual's id belongs to the document around the container and may differ in the fresh
    // one, so it is taken out of both maps before they are compared.
    saved.remove(QStringLiteral("visualId"));
    again.remove(QStringLiteral("visualId"));
    compareVariantMaps(again, saved);
}

// A project holding a turned container is opened (turns whose anchors the
// container's map gives back off in the last bit), the container dragged in
// the view by its lines or turned by its rotation handle, and the drag
// undone from the Edit menu's slot: saving writes the very bytes saved right
// after opening. Done again, it saves as the drag left it; undone again, as
// opened.
void TestLineItems::openedDragUndoneSavesAsRead_data()
{
    QTest::addColumn<QPointF>("turn"); // the rotation handle's drag before the save
    QTest::addColumn<int>("handle"); // 0 its lines, 1 its rotation handle
    QTest::addColumn<QPointF>("offset");
    QTest::newRow("moved by its lines") << QPointF(8.73, -2.13) << 0 << QPointF(37.3, 21.7);
    QTest::newRow("moved by its lines, up and left") << QPointF(8.73, -2.13) << 0 << QPointF(-13.1, -44.9);
    QTest::newRow("turned by its rotation handle") << QPointF(23.99, 55.27) << 1 << QPointF(8.7, 37.1);
    QTest::newRow("turned the other way") << QPointF(34.0, 7.6) << 1 << QPointF(23, -31);
}

void TestLineItems::openedDragUndoneSavesAsRead()
{
    QFETCH(QPointF, turn);
    QFETCH(int, handle);
    QFETCH(QPointF, offset);
    StageFixture f;
    f.scene->setSnapping(false);
    insertSurface(f.document, makeContainer(3));
    f.selectRow(0);
    // Turned first, so that its anchors are no round numbers.
    QVERIFY(containerItem(f)->rotateHandle() && containerItem(f)->rotateHandle()->isVisible());
    const QPointF turnFrom = containerItem(f)->rotateHandle()->scenePos();
    f.drag(turnFrom, turnFrom + turn, 4);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("file.kor"));
    QVERIFY(f.document.saveProject(file));
    // The project is loaded into the same document, so item and surface pointers from before this
    // line must not be used afterwards. The row is selected and the item fetched again below for
    // that reason.
    QVERIFY(f.document.loadProject(file));
    // Opening brings the default output along: what the document saves
    // right after opening is what the undone drag must save.
    const QString opened = dir.filePath(QStringLiteral("opened.kor"));
    QVERIFY(f.document.saveProject(opened));
    f.clock.advanceMs(1000);
    f.selectRow(0);
    GraphicsLineContainerItem *item = containerItem(f);
    QVERIFY(item);
    QPointF at;
    QVERIFY(grabPoint(item, handle != 0, &at));
    UndoStack *stack = f.document.undoStack();
    // Read after opening and selecting, so undoing back to this index removes the steps of the
    // drag and nothing before them.
    const int start = stack->index();
    const QPolygonF anchorsOpened = container(f)->positions();
    f.drag(at, at + offset, 4);
    const int end = stack->index();
    QVERIFY(end > start);
    QVERIFY(!samePolygon(container(f)->positions(), anchorsOpened, 1e-6));
    // This file is the reference for the redone state, as the file saved right after opening is
    // for the undone state.
    const QString dragged = dir.filePath(QStringLiteral("dragged.kor"));
    QVERIFY(f.document.saveProject(dragged));

    // QVERIFY and QFAIL return from the function they stand in, which here is only the lambda.
    // Callers have to ask currentTestFailed() after each call, or the test would run on after a
    // failure.
    const auto savesAs = [&](const QString &expected, const QString &what) {
        const QString path = dir.filePath(what + QStringLiteral(".kor"));
        QVERIFY(f.document.saveProject(path));
        QFile actualFile(path);
        QFile expectedFile(expected);
        QVERIFY(actualFile.open(QIODevice::ReadOnly) && expectedFile.open(QIODevice::ReadOnly));
        if (actualFile.readAll() == expectedFile.readAll())
            return;
        // Comparing the maps first names the key that differs. The failure below still follows
        // when the maps agree, as equal content in other bytes is not accepted either.
        compareVariantMaps(savedProjectMap(path), savedProjectMap(expected));
        QFAIL(qPrintable(what + QStringLiteral(": other bytes than ") + QFileInfo(expected).fileName()));
    };
    for (int round = 1; round <= 2; ++round) {
        while (stack->index() > start)
            f.document.undo();
        // The round is part of the name, giving undone1, redone1, undone2 and redone2, so no save
        // overwrites a reference file or an earlier result.
        savesAs(opened, QStringLiteral("undone%1").arg(round));
        if (QTest::currentTestFailed())
            return;
        while (stack->index() < end)
            f.document.redo();
        savesAs(dragged, QStringLiteral("redone%1").arg(round));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestLineItems::convexity_data()
{
    QTest::addColumn<QPolygonF>("quad");
    QTest::addColumn<bool>("convex");
    QTest::newRow("square") << QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1) }) << true;
    QTest::newRow("trapezoid") << QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(4, 0), QPointF(3, 1), QPointF(1, 1) }) << true;
    // The corner (1, 1) lies inside the triangle of the other three, as 1 + 1 is less than 4. The
    // turn at (4, 0) has cross product 4 and the one at (1, 1) has -8, so the signs disagree.
    QTest::newRow("concave") << QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(4, 0), QPointF(1, 1), QPointF(0, 4) }) << false;
    // The first and third sides cross at (0.5, 0.5), so the outline turns one way at two corners
    // and the other way at the other two.
    QTest::newRow("folded") << QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 1), QPointF(1, 0), QPointF(0, 1) }) << false;
    QTest::newRow("two corners on one point")
        << QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(0, 0), QPointF(1, 1), QPointF(0, 1) }) << false;
    // A triangle is convex, but it is refused because a frame needs exactly four corners.
    QTest::newRow("three corners") << QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 0), QPointF(1, 1) }) << false;
}

void TestLineItems::convexity()
{
    QFETCH(QPolygonF, quad);
    QFETCH(bool, convex);
    QCOMPARE(isConvexQuad(quad), convex);
}

void TestLineItems::screenshot()
{
    StageFixture f;
    insertSurface(f.document, makeContainer(4));
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    GraphicsLineContainerItem *item = containerItem(f);
    item->lineItems().at(1)->setSelected(true);
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("items_line_container.png"));
    // The frame's top edge shows in the item colour, the selected line red.
    const QPoint top = f.at((item->cornerHandle(0)->scenePos() + item->cornerHandle(1)->scenePos()) / 2.0);
    bool frameSeen = false;
    // The edge may land a pixel above or below the computed point through rounding, so one
    // matching pixel out of three is enough.
    for (int dy = -1; dy <= 1; ++dy) {
        const QColor c = frame.pixelColor(top + QPoint(0, dy));
        frameSeen = frameSeen || (c.blue() > 150 && c.green() > 150 && c.red() < 100);
    }
    QVERIFY(frameSeen);
}

// The generated moc source is included after this line because the Q_OBJECT class is declared in a
// source file and not in a header; without it the class's meta-object code would be missing at
// link time.
KORVALITE_TEST_MAIN(TestLineItems)
#include "tst_lineitems.moc"
