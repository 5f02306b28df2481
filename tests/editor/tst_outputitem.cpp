// The output item on the stage scene: corner drags as size and position
// changes of the output model, the clamp against the opposite corner, the
// kept ratio, the arrow keys, the end of a drag, and its painting.
#include "core/geometry.h"
#include "document/outputmodel.h"
#include "editor/items/graphicsoutputitem.h"
#include "outputs/output.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSimpleTextItem>
#include <QtWidgets/QStyleOptionGraphicsItem>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <limits>

namespace {

// Drives the frame of an output on the stage by its corner handles and reads the outcome from the
// output model, the undo stack and painted pixels. Each test starts from an OutputStage: one
// selected output at the origin with scale 1 and an empty undo stack. Corners are numbered
// clockwise on the screen from the top left, so 0 and 2 are opposite, as are 1 and 3. A moved
// handle reaches the model through the item's updateFromHandles(), and a changed model reaches the
// handles through updateFromModel(); tests that skip the mouse call these themselves.
struct OutputStage : StageFixture {
    explicit OutputStage(bool show = true)
        : StageFixture(false, show)
    {
        document._setSelectionMode(Document::OutputsSelectionMode);
        document.addOutput();
        output()->setPosition(QPointF(0, 0));
        output()->setScale(1.0);
        model()->selectionModel()->select(model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        // Position and scale were set on the output itself, so the item is told to take them over
        // before a test reads its corners.
        item()->updateFromModel();
        // Last, so that the setup leaves no steps behind and tests can count from zero.
        document.undoStack()->clear();
    }
    OutputModel *model() { return document.outputModel(); }
    Output *output() { return model()->outputs().first(); }
    GraphicsOutputItem *item() { return scene->outputItems().first(); }
    OutputHandle *corner(int i) { return item()->cornerHandles().at(i); }
    QStringList undoTexts()
    {
        QStringList texts;
        // A drag is one "Move" step holding the item's own commands.
        for (int i = 0; i < document.undoStack()->count(); ++i) {
            // The step's own text comes first, then those of its children, one level deep: a
            // corner drag can give "Move", "Change Output Size", "Move Output".
            const QUndoCommand *command = document.undoStack()->command(i);
            texts << command->text();
            for (int k = 0; k < command->childCount(); ++k)
                texts << command->child(k)->text();
        }
        return texts;
    }
};

bool sendKey(OutputHandle *handle, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // A new key event starts out accepted; ignoring it first means that a true result can only
    // come from the handler.
    event.ignore();
    handle->handleKeyPressEvent(&event);
    return event.isAccepted();
}

} // namespace

// The tests share no state; each has its own OutputStage, built with false where no shown view is
// needed.
class TestOutputItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void itemFollowsTheOutput();
    void cornerDragChangesSizeAndPosition();
    void unchangedStepPushesNothing();
    void cornerStopsShortOfTheOppositeOne_data();
    void cornerStopsShortOfTheOppositeOne();
    void preservedRatioKeepsTheDiagonal();
    void keptRatioCornerSnapsToEdgeCrossing_data();
    void keptRatioCornerSnapsToEdgeCrossing();
    void altArrowsFollowTheScreen_data();
    void altArrowsFollowTheScreen();
    void releaseEndsTheDrag();
    void navigation();
    void lockedOutlineAndLabel();
    void screenshot();
};

void TestOutputItem::itemFollowsTheOutput()
{
    OutputStage f(false);
    GraphicsOutputItem *item = f.item();
    QCOMPARE(item->type(), QGraphicsItem::UserType + 5);
    const QPolygonF stage = f.output()->stagePolygon();
    // The stage polygon and the corner handles use the same order, so index i means the same
    // corner in both.
    for (int i = 0; i < 4; ++i)
        QVERIFY(nearPoint(f.scene->mapToNormalized(f.corner(i)->scenePos()), stage.at(i), 1e-9));
    QVERIFY(nearPoint(item->pivotPoint(), QPointF(0, 0)));
}

void TestOutputItem::cornerDragChangesSizeAndPosition()
{
    OutputStage f;
    const QSizeF before(f.output()->scaledWidth(), f.output()->scaledHeight());
    const QPointF bottomRight = f.corner(2)->scenePos();
    const QPointF from = f.corner(0)->scenePos();
    // Up and to the left from the top left corner, that is away from corner 2, so both width and
    // height must grow.
    f.drag(from, from + QPointF(-30, -20), 3);
    QVERIFY2(f.undoTexts().contains(QStringLiteral("Change Output Size")), qPrintable(f.undoTexts().join(',')));
    QVERIFY(f.undoTexts().contains(QStringLiteral("Move Output")));
    // The opposite corner stays where it was (the output keeps its size in
    // single precision); the output grew.
    QVERIFY2(nearPoint(f.corner(2)->scenePos(), bottomRight, 1e-3), qPrintable(pointText(f.corner(2)->scenePos())));
    QVERIFY(nearPoint(f.corner(0)->scenePos(), from + QPointF(-30, -20), 1e-3));
    const QSizeF grown(f.output()->scaledWidth(), f.output()->scaledHeight());
    // The 30 scene units are turned into the normalized units of the output's size; the height is
    // checked the same way with 20.
    QVERIFY(std::abs(grown.width() - before.width() - f.scene->mapSizeToNormalized(QSizeF(30, 0)).width()) < 1e-4);
    QVERIFY(std::abs(grown.height() - before.height() - f.scene->mapSizeToNormalized(QSizeF(0, 20)).height()) < 1e-4);
    // The number of steps is not fixed here, only that undoing and redoing all of them ends at the
    // same count and the same geometry.
    const int steps = f.document.undoStack()->count();
    while (f.document.undoStack()->canUndo())
        f.document.undo();
    QVERIFY(std::abs(f.output()->scaledWidth() - before.width()) < 1e-6);
    QVERIFY(nearPoint(f.corner(0)->scenePos(), from, 1e-3));
    while (f.document.undoStack()->canRedo())
        f.document.redo();
    QCOMPARE(f.document.undoStack()->count(), steps);
    QVERIFY(std::abs(f.output()->scaledWidth() - grown.width()) < 1e-6);
    QVERIFY(nearPoint(f.corner(0)->scenePos(), from + QPointF(-30, -20), 1e-3));
}

void TestOutputItem::unchangedStepPushesNothing()
{
    OutputStage f(false);
    // The handles still stand where the model put them, so there is no difference to push.
    f.item()->updateFromHandles();
    QCOMPARE(f.document.undoStack()->count(), 0);
}

void TestOutputItem::cornerStopsShortOfTheOppositeOne_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("gap");
    // The smallest extent is 1 divided by the scale, in item units, so it comes to one unit once
    // the item's scale is applied. A scale of 0 falls back to 1.
    QTest::newRow("scale 1: one item unit") << 1.0 << 1.0;
    QTest::newRow("scale 2: half an item unit") << 2.0 << 0.5;
    QTest::newRow("scale 0: one unit, never infinite") << 0.0 << 1.0;
}

void TestOutputItem::cornerStopsShortOfTheOppositeOne()
{
    QFETCH(double, scale);
    QFETCH(double, gap);
    OutputStage f(false);
    if (scale > 0.0) {
        f.item()->applyScale(scale);
    } else {
        // A scale of 0 has no inverse: the item cannot be shown at it, but the
        // clamp must still keep a finite extent.
        f.output()->setScale(scale);
    }
    const QPointF opposite = f.corner(2)->pos();
    // Far past the opposite corner, in item coordinates.
    f.corner(0)->setPos(opposite + QPointF(500, 500));
    const QPointF p = f.corner(0)->pos();
    QVERIFY2(std::isfinite(p.x()) && std::isfinite(p.y()), qPrintable(pointText(p)));
    // Corner 0 ends up and to the left of corner 2 by the gap, so the rectangle neither collapses
    // nor turns over. At scale 2 that is half an item unit in x and in y.
    QVERIFY2(nearPoint(p, opposite - QPointF(gap, gap), 1e-9), qPrintable(pointText(p)));
    // The neighbours followed, keeping a rectangle.
    QCOMPARE(f.corner(1)->pos().y(), p.y());
    QCOMPARE(f.corner(3)->pos().x(), p.x());
}

void TestOutputItem::preservedRatioKeepsTheDiagonal()
{
    OutputStage f;
    f.output()->setPreserveRatio(true);
    const double ratio = f.output()->scaledWidth() / f.output()->scaledHeight();
    const QPointF from = f.corner(1)->scenePos();
    // Off the diagonal on purpose.
    f.drag(from, from + QPointF(60, 5), 3);
    // The item's origin is its centre, so corner 1 lies at half the width and half the height from
    // it, and |x / y| is the ratio itself.
    const QPointF c = f.corner(1)->pos();
    // A drag that did nothing would keep the ratio as well, so the corner must be seen to have
    // moved.
    QVERIFY(!nearPoint(f.corner(1)->scenePos(), from, 1e-3));
    QVERIFY2(std::abs(std::abs(c.x() / c.y()) - ratio) < 1e-6, qPrintable(pointText(c)));
    QVERIFY2(std::abs(f.output()->scaledWidth() / f.output()->scaledHeight() - ratio) < 1e-6,
        qPrintable(QString::number(f.output()->scaledWidth() / f.output()->scaledHeight())));
}

void TestOutputItem::keptRatioCornerSnapsToEdgeCrossing_data()
{
    QTest::addColumn<bool>("onTheEdge");
    QTest::newRow("crossing inside the edge") << true;
    QTest::newRow("crossing past the edge's end") << false;
}

// A corner of an output that keeps its ratio slides along the line from the
// output's centre through the corner; where that line crosses another
// output's edge, between the edge's ends, the corner snaps.
void TestOutputItem::keptRatioCornerSnapsToEdgeCrossing()
{
    QFETCH(bool, onTheEdge);
    OutputStage f;
    f.output()->setPreserveRatio(true);
    f.document.addOutput();
    QCOMPARE(f.model()->outputs().size(), 2);
    Output *other = f.model()->outputs().at(1);
    GraphicsOutputItem *otherItem = f.scene->outputItems().at(1);
    // Makes the first output the only selected one again, as it is the one to be dragged while the
    // second serves as snapping target.
    f.model()->selectionModel()->select(f.model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    f.item()->updateFromModel();

    const QPointF from = f.corner(2)->scenePos();
    const QLineF diagonal(f.item()->scenePos(), from);
    // A unit vector from the centre out through the corner; the next one is perpendicular to it.
    // Together they place points by distance along the line and beside it.
    const QPointF along = (diagonal.p2() - diagonal.p1()) / diagonal.length();
    const QPointF across(-along.y(), along.x());
    // The other output's centre beyond the corner, a little off its line (the
    // two outputs share a ratio, so on the line the crossing would be the
    // other's corner); for the second row pushed sideways so the line meets
    // only its edges' extensions.
    const double half = 0.5 * std::hypot(otherItem->boundingRect().width(), otherItem->boundingRect().height());
    QPointF centre = from + along * (half + 60.0) + across * 40.0;
    if (!onTheEdge)
        centre += across * (3.0 * half);
    other->setPosition(f.scene->mapToNormalized(centre));
    otherItem->updateFromModel();

    // Where the corner's line crosses the other output's edges: the nearest
    // crossing inside an edge, else the nearest with an edge's extension.
    QPolygonF outline;
    for (OutputHandle *h : otherItem->cornerHandles())
        outline << h->scenePos();
    const QLineF line(from, from + along);
    QPointF target;
    double nearest = std::numeric_limits<double>::max();
    bool inside = false;
    for (int k = 0; k < 4; ++k) {
        const QLineF edge(outline.at(k), outline.at((k + 1) % 4));
        QPointF crossing;
        // Only parallel lines are dropped here. For all others Qt gives the crossing even beyond
        // the ends of both lines, which is why a line of length 1 is enough.
        if (line.intersects(edge, &crossing) == QLineF::NoIntersection)
            continue;
        // Distance from the corner along its line; negative if the crossing lies behind the
        // corner.
        const double ahead = QPointF::dotProduct(crossing - from, along);
        // Place of the crossing along the edge: 0 at its first end, 1 at its second, outside that
        // range on the extension.
        const double t = QPointF::dotProduct(crossing - edge.p1(), edge.p2() - edge.p1()) / (edge.length() * edge.length());
        const bool within = t > 0.0 && t < 1.0;
        // A crossing inside an edge beats one on an extension, however near; among equals the
        // nearer wins. An extension at 50 gives way to an edge at 80, which in turn gives way to
        // an edge at 70.
        if (ahead <= 1.0 || (inside && !within) || (within == inside && ahead >= nearest))
            continue;
        nearest = ahead;
        target = crossing;
        inside = within;
    }
    QVERIFY(nearest < std::numeric_limits<double>::max());
    // Checks the layout itself: if the line did not meet the outline as the row says, the snapping
    // result would prove nothing.
    QCOMPARE(inside, onTheEdge);

    // Drag the corner to six view pixels short of the crossing, on the line.
    f.view->setFocus(Qt::OtherFocusReason);
    QApplication::setActiveWindow(f.view.get());
    // Pressed, moved and released one by one instead of through drag(), so that the snap can be
    // looked at while the button is still down.
    f.press(from);
    const QPointF stop = target - along * 6.0;
    // Four equal steps; the last one, at 4 / 4, lands exactly on stop.
    for (int i = 1; i <= 4; ++i)
        f.move(from + (stop - from) * (i / 4.0));
    QCOMPARE(f.scene->isSnapped(), onTheEdge);
    f.release(stop);
    const QPointF landed = f.corner(2)->scenePos();
    const double miss = std::hypot(landed.x() - target.x(), landed.y() - target.y());
    // The pointer stops 6 short of the crossing. A snapped corner is pulled over that gap and
    // misses by almost nothing, while an unsnapped one stays about 6 away, so 0.5 and 3 separate
    // the two clearly.
    if (onTheEdge)
        QVERIFY2(miss < 0.5, qPrintable(QStringLiteral("%1 from the crossing").arg(miss)));
    else
        QVERIFY2(miss > 3.0, qPrintable(QStringLiteral("%1 from the crossing").arg(miss)));
}

void TestOutputItem::altArrowsFollowTheScreen_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<QPointF>("delta");
    // Scene y grows downwards, so up is -1. With or without Alt, the expected step is one scene
    // unit.
    QTest::newRow("Alt+Up goes to the top edge") << int(Qt::Key_Up) << true << QPointF(0, -1);
    QTest::newRow("Alt+Down goes to the bottom edge") << int(Qt::Key_Down) << true << QPointF(0, 1);
    QTest::newRow("Alt+Right") << int(Qt::Key_Right) << true << QPointF(1, 0);
    QTest::newRow("Up") << int(Qt::Key_Up) << false << QPointF(0, -1);
    QTest::newRow("Left") << int(Qt::Key_Left) << false << QPointF(-1, 0);
}

void TestOutputItem::altArrowsFollowTheScreen()
{
    QFETCH(int, key);
    QFETCH(bool, alt);
    QFETCH(QPointF, delta);
    OutputStage f(false);
    OutputHandle *handle = f.corner(0);
    const QPointF before = handle->scenePos();
    QVERIFY(sendKey(handle, key, alt ? Qt::AltModifier : Qt::NoModifier));
    QVERIFY2(nearPoint(handle->scenePos(), before + delta, 1e-6), qPrintable(pointText(handle->scenePos())));
    // The key press is followed by an explicit commit; the size step is looked for only after it.
    f.item()->updateFromHandles();
    QVERIFY(f.undoTexts().contains(QStringLiteral("Change Output Size")));
}

void TestOutputItem::releaseEndsTheDrag()
{
    OutputStage f;
    const QPointF from = f.corner(3)->scenePos();
    // Grabbed a little beside the corner on purpose: the scene keeps the distance between pointer
    // and handle as its drag offset, and a press right on the corner would leave it at zero.
    f.press(from + QPointF(4, 3));
    QVERIFY(!nearPoint(f.scene->dragOffset(), QPointF(0, 0)));
    f.move(from + QPointF(-20, 20));
    f.release(from + QPointF(-20, 20));
    // An offset left over after the release would shift the next drag.
    QVERIFY(nearPoint(f.scene->dragOffset(), QPointF(0, 0)));
    QVERIFY(!f.corner(3)->hasFocus());
}

void TestOutputItem::navigation()
{
    OutputStage f(false);
    // Forward runs against the corner numbers, from 0 to 3; backward from 3 leads to 0 again. A
    // null handle gives null.
    QCOMPARE(f.item()->nextHandle(f.corner(0)), f.corner(3));
    QCOMPARE(f.item()->previousHandle(f.corner(3)), f.corner(0));
    QCOMPARE(f.item()->nextHandle(nullptr), nullptr);
    // A corner never snaps onto another corner of its output.
    QVERIFY(!f.item()->acceptsHandlePosition(f.corner(0), f.corner(2)->scenePos()));
    QVERIFY(f.item()->acceptsHandlePosition(f.corner(0), f.corner(2)->scenePos() + QPointF(1, 0)));
    QCOMPARE(f.item()->snappingHandles(false).size(), 4);
}

void TestOutputItem::lockedOutlineAndLabel()
{
    OutputStage f(false);
    GraphicsOutputItem *item = f.item();
    // Selection is taken away in the model and on the item, so that only the locked state decides
    // how the item is painted.
    f.model()->selectionModel()->clear();
    item->setSelected(false);
    item->setSurfaceSelected(false);
    item->setLocked(true);
    QVERIFY(!item->nameLabel()->isVisible());
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is read.
        QPainter painter(&image);
        // The transforms act on the item from the last to the first: its centre goes to the
        // origin, its rectangle is scaled to 150 x 150, and the result is moved to the middle of
        // the 200 x 200 image, leaving 25 pixels on each side.
        painter.translate(100, 100);
        painter.scale(1.0 / item->boundingRect().width() * 150, 1.0 / item->boundingRect().height() * 150);
        painter.translate(-item->boundingRect().center());
        QStyleOptionGraphicsItem option;
        item->paint(&painter, &option, nullptr);
    }
    // White at half transparency (more only where the outline crosses
    // itself at a corner), never the output's yellow.
    int outline = 0;
    int half = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            QVERIFY2(c.red() == 255 && c.green() == 255 && c.blue() == 255, qPrintable(c.name(QColor::HexArgb)));
            ++outline;
            half += c.alpha() == 128 ? 1 : 0;
        }
    QVERIFY(outline > 100);
    // Nine in ten painted pixels must have alpha 128: of 1000, more than 900. The rest is room for
    // the overlaps at the corners.
    QVERIFY(half > outline * 9 / 10);
    item->setLocked(false);
    // Asked relative to the item, so only the label's own state counts and not whether the item is
    // shown.
    QVERIFY(item->nameLabel()->isVisibleTo(item));
}

void TestOutputItem::screenshot()
{
    OutputStage f;
    QImage background(64, 36, QImage::Format_RGB32);
    // A blue that the yellow test below cannot take for a handle: its red and green are far under
    // 200 and its blue is over 80.
    background.fill(QColor(40, 80, 160));
    f.item()->setBackgroundPixmap(QPixmap::fromImage(background));
    f.item()->setSurfaceSelected(true);
    QVERIFY(f.corner(0)->isVisible());
    f.view->setTransform(QTransform::fromScale(0.5, 0.5));
    f.view->centerOn(400, 300);
    // The view's scale was just halved, so the handles are laid out anew before the frame is
    // taken.
    f.item()->updateTransformHandles();
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("outputitem_handles.png"));
    // The yellow handle circle 15 pixels right of corner 1 and the yellow
    // rotation handle picture.
    auto yellowNear = [&frame](QPoint p) {
        // Looks at 7 x 7 pixels around the point, so rounding to whole pixels or a smoothed edge
        // does not fail the test; one yellow pixel is enough.
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const QColor c = frame.pixelColor(p + QPoint(dx, dy));
                if (c.red() > 200 && c.green() > 200 && c.blue() < 80)
                    return true;
            }
        return false;
    };
    // The offset is added after at() has mapped the corner, so the 15 are view pixels and do not
    // shrink with the view's scale. The same goes for the 9 pixels below the rotation handle's
    // position.
    QVERIFY(yellowNear(f.at(f.corner(1)->scenePos()) + QPoint(15, 0)));
    QVERIFY(yellowNear(f.at(f.item()->rotateHandleScenePos()) + QPoint(0, 9)));
}

KORVALITE_TEST_MAIN(TestOutputItem)
#include "tst_outputitem.moc"
