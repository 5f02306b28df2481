// The fixture items: a fixture's corners keep a rectangle, a fixture line's
// ends keep its width (Shift turns it in 22.5 degree steps), the pixel grid,
// Home, the inert stage side and the locked state in the fixtures mode.
#include "core/geometry.h"
#include "editor/items/graphicsfixtureitem.h"
#include "editor/items/graphicsfixturelineitem.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixtureline.h"
#include "tests/editor/itemtesthelpers.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPicture>
#include <QtGui/QScreen>
#include <QtWidgets/QStyleOptionGraphicsItem>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

namespace {

// Corners run clockwise from the top left, as y grows downwards: 0 top left, 1 top right, 2 bottom
// right, 3 bottom left. The tests index corners by this order.
const QPolygonF kArea({ QPointF(0.2, 0.3), QPointF(0.6, 0.3), QPointF(0.6, 0.5), QPointF(0.2, 0.5) });
// A horizontal band: end 1 on the left at (0.2, 0.5), end 0 on the right at
// (0.6, 0.5), 0.04 wide.
const QPolygonF kBand({ QPointF(0.2, 0.48), QPointF(0.6, 0.48), QPointF(0.6, 0.52), QPointF(0.2, 0.52) });

// Counts the lines a paint draws.
class LineCounter : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating operations for this engine, which could
    // break a primitive into others and upset the counts.
    LineCounter() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    // One call can carry a whole batch, so the batch size is added, not 1: a grid sent as 15 lines
    // in a single call counts 15.
    void drawLines(const QLineF *, int count) override { lines += count; }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { ++polygons; }
    void drawPath(const QPainterPath &) override { ++paths; }
    Type type() const override { return QPaintEngine::User; }
    int lines = 0;
    int polygons = 0;
    int paths = 0;
};

class CountingDevice : public QPaintDevice
{
public:
    // The method is const but hands out a pointer the painter writes through, hence the mutable
    // engine below.
    QPaintEngine *paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: case PdmHeight: return 1000;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return 1;
        default: return 1;
        }
    }
    mutable LineCounter engine;
};

// What the item paints: (lines, polygons).
QPair<int, int> paintCounts(GraphicsFixtureItem *item)
{
    // A new device for each call, so the counts start at zero. It is declared before the painter
    // and so outlives it.
    CountingDevice device;
    QPainter painter(&device);
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
    painter.end();
    // An outline may reach the engine as a polygon or as a path, so the two are summed: an outline
    // alone gives (0, 1), an item that paints nothing (0, 0).
    return qMakePair(device.engine.lines, device.engine.polygons + device.engine.paths);
}

// A document holding one fixture at row 0, with its definition and a scene on it. The definition
// is declared before the StageFixture and so is destroyed after it; the fixture keeps a plain
// pointer to it until the destructor clears that.
struct FixtureScene {
    std::unique_ptr<FixtureDefinition> definition = std::make_unique<FixtureDefinition>();
    StageFixture f;
    Fixture *fixture = nullptr;

    // With uvSide the scene is the UV scene, otherwise the stage scene. With show false there is
    // no view, so focusView, drag and screenshot must not be called, while painting the item
    // directly or handing it keys still works.
    FixtureScene(Fixture *made, int width, int height, const QPolygonF &uvs, bool uvSide = true, bool show = true)
        : f(uvSide, show)
    {
        definition->setWidth(width);
        definition->setHeight(height);
        fixture = made;
        fixture->setFixtureDefinition(definition.get());
        fixture->setUvs(uvs);
        insertSurface(f.document, fixture, QStringLiteral("F"));
        editVisualOfRow(f);
        // As the main window has the scenes follow the selection mode.
        QObject::connect(&f.document, &Document::selectionModeChanged, f.scene.get(),
            &GraphicsScene::selectionModeChanged);
        // Set after the connection above, so that the scene hears of the change. A test therefore
        // starts in the fixtures mode.
        f.document._setSelectionMode(Document::FixturesSelectionMode);
    }
    ~FixtureScene()
    {
        // The scene's items go before the definition the fixture follows.
        fixture->setFixtureDefinition(nullptr);
    }
    // Null when the scene has no item or its first one is not a fixture item, which is why some
    // tests verify the pointer first.
    GraphicsFixtureItem *item() const { return dynamic_cast<GraphicsFixtureItem *>(f.scene->surfaceItems().value(0)); }
    // Read from the document, not from the item, so the tests see what an edit really wrote.
    QPolygonF uvs() const { return f.document.surfaceAt(0)->uvs(); }
    QPointF sceneOf(const QPointF &uv) const { return f.scene->mapFromNormalized(uv); }
    void select()
    {
        f.document.selectionModel()->select(f.document.index(0, 0), QItemSelectionModel::ClearAndSelect);
    }
    // Needs a shown view even when no artifacts folder is set, because the frame is read back from
    // GL before saveArtifact looks for the folder.
    void screenshot(const QString &name)
    {
        saveArtifact(f.frame(), name + QStringLiteral(".png"));
        const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
        // The folder exists by now, as saveArtifact has made it. This second picture is of the
        // whole screen, not just the view's own frame.
        if (!folder.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral("-screen.png")));
    }
};

} // namespace

// Every test builds its own FixtureScene, so none depends on the order they run in. The class has
// Q_OBJECT in a .cpp file, so the moc output must be included after it at the end.
class TestFixtureItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cornerDragKeepsRectangle();
    void lineEndDragKeepsWidth_data();
    void lineEndDragKeepsWidth();
    void widthHandleSetsWidth();
    void gridLines_data();
    void gridLines();
    void homeCoversMedia();
    void stageSideIsInert();
    void handleOrder();
    void fixtureModeKeepsLockedFixtureLocked();
};

void TestFixtureItems::cornerDragKeepsRectangle()
{
    FixtureScene s(new Fixture, 4, 2, kArea);
    s.f.focusView();
    s.select();
    GraphicsFixtureItem *item = s.item();
    QVERIFY(item && item->isUvSide());
    QCOMPARE(item->cornerHandleCount(), 4);
    QVERIFY(item->cornerHandle(1)->isVisible());
    // Taken after the setup and the selection, so that steps those may have pushed do not count.
    const int before = s.f.document.undoStack()->count();
    // Corner 1 (top right) dragged up and to the right with the mouse.
    const QPointF from = item->cornerHandle(1)->scenePos();
    // The offset is in whole pixels and the view is at scale 1, so both ends of the drag round to
    // view pixels by the same amount. The corner then moves by exactly (40, -30), and the check
    // below can be as tight as 1e-6.
    const QPointF to = from + QPointF(40, -30);
    s.f.drag(from, to, 4);
    const QPolygonF uvs = s.uvs();
    QVERIFY2(nearPoint(s.sceneOf(uvs.at(1)), to, 1e-6), qPrintable(polygonText(uvs)));
    // Corner 0 followed vertically, corner 2 horizontally, corner 3 stayed.
    QVERIFY2(nearPoint(uvs.at(0), QPointF(0.2, uvs.at(1).y()), 1e-9), qPrintable(polygonText(uvs)));
    // The expected x comes from where corner 1 landed: for a rectangle, corners 1 and 2 must share
    // it, while y stays at the 0.5 of kArea.
    QVERIFY2(nearPoint(uvs.at(2), QPointF(uvs.at(1).x(), 0.5), 1e-9), qPrintable(polygonText(uvs)));
    QVERIFY2(nearPoint(uvs.at(3), QPointF(0.2, 0.5), 1e-9), qPrintable(polygonText(uvs)));
    // One gesture, one undo step, and undoing it gives the area back.
    QCOMPARE(s.f.document.undoStack()->count(), before + 1);
    s.screenshot(QStringLiteral("fixtureitems-corner-drag"));
    s.f.document.undoStack()->undo();
    QVERIFY2(samePolygon(s.uvs(), kArea, 1e-9), qPrintable(polygonText(s.uvs())));
}

void TestFixtureItems::lineEndDragKeepsWidth_data()
{
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("degrees");
    // End 0 (the right end) dragged to 30 degrees above end 1.
    QTest::newRow("free") << false << -30.0;
    // The pointer goes to -30 degrees in this row too. -30 / 22.5 is about -1.33, the nearest
    // whole step is -1, and so the line ends at -22.5.
    QTest::newRow("shift: 22.5 degree steps") << true << -22.5;
}

void TestFixtureItems::lineEndDragKeepsWidth()
{
    QFETCH(bool, shift);
    QFETCH(double, degrees);
    FixtureScene s(new FixtureLine, 16, 1, kBand);
    s.f.focusView();
    s.select();
    auto *item = dynamic_cast<GraphicsFixtureLineItem *>(s.item());
    QVERIFY(item);
    // A line is edited by its ends and its width, so the corner and rotate handles it has as a
    // fixture item stay hidden even when it is selected.
    QVERIFY(!item->cornerHandle(0)->isVisible());
    QVERIFY(!item->rotateHandle()->isVisible());
    QVERIFY(item->endHandle(0)->isVisible() && item->widthHandle()->isVisible());
    // Corners 1 and 2 bound the right short edge. Lengths and angles are taken in scene
    // coordinates, where the handles and the pointer move.
    const double width = vectorLength(s.sceneOf(kBand.at(1)) - s.sceneOf(kBand.at(2)));
    const QPointF o = item->endHandle(1)->scenePos();
    const QPointF from = item->endHandle(0)->scenePos();
    const double length = vectorLength(from - o);
    const double a = -30.0 * M_PI / 180.0;
    // The target lies on the circle around end 1 through end 0, so the drag asks for a turn
    // without a change of length. The sine of -30 degrees is -0.5, which is upwards as y grows
    // downwards.
    const QPointF to = o + length * QPointF(std::cos(a), std::sin(a));
    const int before = s.f.document.undoStack()->count();
    // The moves follow the chord, not the arc: halfway, the pointer is only about 0.966 of the
    // length from end 1. Just the final position has to restore the length.
    s.f.drag(from, to, 6, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(s.f.document.undoStack()->count(), before + 1);
    const QPolygonF uvs = s.uvs();
    QPolygonF c;
    for (const QPointF &p : uvs)
        c.append(s.sceneOf(p));
    // The width is kept: corners 1 and 2 (and 0 and 3) lie width apart.
    QVERIFY2(std::abs(vectorLength(c.at(1) - c.at(2)) - width) < 1e-3, qPrintable(polygonText(c)));
    QVERIFY2(std::abs(vectorLength(c.at(0) - c.at(3)) - width) < 1e-3, qPrintable(polygonText(c)));
    // The ends: end 0 the middle of corners 1 and 2, end 1 of 3 and 0.
    const QPointF e0 = (c.at(1) + c.at(2)) / 2.0;
    const QPointF e1 = (c.at(3) + c.at(0)) / 2.0;
    QVERIFY2(nearPoint(e1, o, 1e-3), qPrintable(pointText(e1)));
    const QPointF v = e0 - e1;
    // The pointer lands on whole view pixels: exact with Shift, within a
    // pixel's turn without.
    const double tolerance = shift ? 1e-3 : 0.5;
    QVERIFY2(std::abs(std::atan2(v.y(), v.x()) * 180.0 / M_PI - degrees) < tolerance, qPrintable(pointText(v)));
    // Shift fixes the angle but not the distance, which still comes from a pointer on whole
    // pixels, so both rows get a tolerance of one unit here.
    QVERIFY2(std::abs(vectorLength(v) - length) < 1.0, qPrintable(pointText(v)));
    if (shift)
        s.screenshot(QStringLiteral("fixtureitems-line-shift"));
}

void TestFixtureItems::widthHandleSetsWidth()
{
    FixtureScene s(new FixtureLine, 16, 1, kBand);
    s.f.focusView();
    s.select();
    auto *item = dynamic_cast<GraphicsFixtureLineItem *>(s.item());
    QVERIFY(item);
    WidthHandle *handle = item->widthHandle();
    const QPointF e0 = item->endHandle(0)->scenePos();
    const QPointF e1 = item->endHandle(1)->scenePos();
    // The handle stands beyond the band's edge, away from the line.
    const QPointF start = handle->scenePos();
    const QLineF line(e0, e1);
    // The handle's position projected onto the line. With e0 (0, 0), e1 (10, 0) and start (4, 3),
    // the factor is 40 / 100 = 0.4, the foot (4, 0) and the distance 3.
    const QPointF foot = line.pointAt(QPointF::dotProduct(start - e0, e1 - e0) / QPointF::dotProduct(e1 - e0, e1 - e0));
    const double away = vectorLength(start - foot);
    QVERIFY2(away > vectorLength(s.sceneOf(kBand.at(1)) - s.sceneOf(kBand.at(2))) / 2.0, qPrintable(pointText(start)));
    const int before = s.f.document.undoStack()->count();
    // The dragged point (pointer minus grab offset) ends 10 from the line;
    // the pointer lands on whole view pixels.
    s.f.drag(start, foot + (start - foot) * (10.0 / away), 4);
    QPolygonF c;
    for (const QPointF &p : s.uvs())
        c.append(s.sceneOf(p));
    // 20 wide, centred on the line, whose ends stay.
    QVERIFY2(std::abs(vectorLength(c.at(1) - c.at(2)) - 20.0) < 1.0, qPrintable(polygonText(c)));
    // Pixel rounding affects how wide the band gets, not its symmetry about the line. That is why
    // this check and the two on the ends are far tighter than the one on the width.
    QVERIFY2(std::abs(vectorLength(c.at(0) - c.at(3)) - vectorLength(c.at(1) - c.at(2))) < 1e-6, qPrintable(polygonText(c)));
    QVERIFY2(nearPoint((c.at(1) + c.at(2)) / 2.0, e0, 1e-6), qPrintable(polygonText(c)));
    QVERIFY2(nearPoint((c.at(3) + c.at(0)) / 2.0, e1, 1e-6), qPrintable(polygonText(c)));
    QCOMPARE(s.f.document.undoStack()->count(), before + 1);
    s.screenshot(QStringLiteral("fixtureitems-line-width"));
}

void TestFixtureItems::gridLines_data()
{
    QTest::addColumn<bool>("line");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("lines");
    QTest::newRow("fixture 16 x 1") << false << 16 << 1 << 15;
    QTest::newRow("fixture 8 x 1") << false << 8 << 1 << 7;
    // A grid has width - 1 inner columns and height - 1 inner rows: here 3 + 2 = 5. A height of 1
    // adds no row, so 16 x 1 gives 15.
    QTest::newRow("fixture 4 x 3") << false << 4 << 3 << 5;
    QTest::newRow("line 16 x 1") << true << 16 << 1 << 15;
}

void TestFixtureItems::gridLines()
{
    QFETCH(bool, line);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, lines);
    // No view is needed, as paintCounts calls the item's paint directly.
    FixtureScene s(line ? new FixtureLine : new Fixture, width, height, line ? kBand : kArea, true, false);
    GraphicsFixtureItem *item = s.item();
    // Unselected: the outline only.
    QCOMPARE(paintCounts(item), qMakePair(0, 1));
    s.select();
    QVERIFY(item->isSurfaceSelected());
    QCOMPARE(paintCounts(item).first, lines);
    // The columns run from corner 0 towards corner 1: the first is parallel
    // to edge 0-3, a 1/width of edge 0-1 along.
    const QPolygonF p = item->polygon();
    const QLineF first = item->gridLines().first();
    QVERIFY(nearPoint(first.p1(), p.at(0) + (p.at(1) - p.at(0)) / width, 1e-9));
    // The same step is added to corner 3, since edges 0-1 and 3-2 of a rectangle are equal
    // vectors. In normalized terms, a kArea 4 wide has its first column at x = 0.2 + 0.4 / 4 =
    // 0.3.
    QVERIFY(nearPoint(first.p2(), p.at(3) + (p.at(1) - p.at(0)) / width, 1e-9));
    // Unselected again, the setting shows it still.
    s.f.document.selectionModel()->clearSelection();
    // Zero again first, so that the lines counted next can come from the setting alone.
    QCOMPARE(paintCounts(item).first, 0);
    s.f.document.setAlwaysShowFixtureGrid(true);
    QCOMPARE(paintCounts(item).first, lines);
}

void TestFixtureItems::homeCoversMedia()
{
    FixtureScene s(new Fixture, 4, 2, kArea, true, false);
    s.f.document._setMediaRatio(true, 16, 9);
    GraphicsFixtureItem *item = s.item();
    item->setRotation(10);
    item->setScale(1.5);
    const QPolygonF turned = s.uvs();
    // Makes sure the rotation and scale reached the document's polygon; otherwise the comparison
    // after the undo would prove nothing.
    QVERIFY(!samePolygon(turned, kArea, 1e-6));
    const int before = s.f.document.undoStack()->count();
    QVERIFY(sendKey(item, Qt::Key_Home));
    const double r = 16.0 / 9.0;
    // The area is as high as the media's unit height and 16/9 wide, centred on 0.5. It runs from
    // about -0.389 to 1.389, so coordinates outside 0 to 1 are expected.
    const QPolygonF expected({ QPointF(0.5 - r / 2, 0), QPointF(0.5 + r / 2, 0), QPointF(0.5 + r / 2, 1),
        QPointF(0.5 - r / 2, 1) });
    QVERIFY2(samePolygon(s.uvs(), expected, 1e-9), qPrintable(polygonText(s.uvs())));
    QVERIFY(std::abs(s.uvs().at(0).x() - (-0.388888888889)) < 1e-9);
    QCOMPARE(item->rotation(), 0.0);
    QCOMPARE(item->scale(), 1.0);
    // The polygon is written once (the base records the rotation and scale
    // of its own), and undoing that gives the area back as before Home.
    QUndoStack *stack = s.f.document.undoStack();
    int uvSteps = 0;
    for (int i = before; i < stack->count(); ++i)
        uvSteps += stack->text(i) == QLatin1String("Change Surface Texture Coordinates") ? 1 : 0;
    QCOMPARE(uvSteps, 1);
    // The polygon step has to be the last one, because the single undo below takes back just the
    // top of the stack.
    QCOMPARE(stack->text(stack->count() - 1), QStringLiteral("Change Surface Texture Coordinates"));
    stack->undo();
    QVERIFY2(samePolygon(s.uvs(), turned, 1e-9), qPrintable(polygonText(s.uvs())));
}

void TestFixtureItems::stageSideIsInert()
{
    FixtureScene s(new Fixture, 16, 1, kArea, false, true);
    s.f.focusView();
    s.select();
    GraphicsFixtureItem *item = s.item();
    QVERIFY(item && !item->isUvSide());
    QCOMPARE(item->cornerHandleCount(), 0);
    QVERIFY(item->polygon().isEmpty());
    QVERIFY(!item->nextHandle(nullptr));
    QVERIFY(!item->previousHandle(nullptr));
    QCOMPARE(paintCounts(item), qMakePair(0, 0));
    QVERIFY(!item->rotateHandle()->isVisible());
    const int before = s.f.document.undoStack()->count();
    // sendKey ignores the event beforehand, so false means that the item did not accept the key.
    QVERIFY(!sendKey(item, Qt::Key_Home));
    // Called directly, without a gesture, these must neither write the polygon nor push an undo
    // step on this side.
    item->commitGeometry();
    item->updateFromHandles();
    QVERIFY(samePolygon(s.uvs(), kArea));
    QCOMPARE(s.f.document.undoStack()->count(), before);
    // A fixture line on the stage side has no ends and no width handle.
    FixtureScene l(new FixtureLine, 16, 1, kBand, false, false);
    auto *line = dynamic_cast<GraphicsFixtureLineItem *>(l.item());
    // The handles are null here, not merely hidden, so code that asks a line for them has to
    // check.
    QVERIFY(line && !line->endHandle(0) && !line->widthHandle());
    line->setItemWidth(30);
    line->setItemLength(30);
    QVERIFY(samePolygon(l.uvs(), kBand));
}

void TestFixtureItems::handleOrder()
{
    FixtureScene s(new Fixture, 4, 2, kArea, true, false);
    GraphicsFixtureItem *item = s.item();
    // The order wraps around: after corner 3 comes corner 0, and before corner 0 comes corner 3.
    QCOMPARE(item->nextHandle(item->cornerHandle(3)), item->cornerHandle(0));
    QCOMPARE(item->previousHandle(item->cornerHandle(0)), item->cornerHandle(3));
    QCOMPARE(item->nextHandle(item), item->cornerHandle(0));
    QCOMPARE(item->previousHandle(item), item->cornerHandle(2));
    // No corner snaps onto another corner of its own.
    QVERIFY(!item->acceptsHandlePosition(item->cornerHandle(0), item->cornerHandle(2)->scenePos()));
    // One unit beside the other corner is enough to be accepted; the position refused above is the
    // corner's own.
    QVERIFY(item->acceptsHandlePosition(item->cornerHandle(0), item->cornerHandle(2)->scenePos() + QPointF(1, 0)));
}

void TestFixtureItems::fixtureModeKeepsLockedFixtureLocked()
{
    FixtureScene s(new Fixture, 4, 2, kArea, true, false);
    s.f.document._setSelectionMode(Document::SurfacesSelectionMode);
    s.f.document._setLocked(0, true);
    GraphicsFixtureItem *item = s.item();
    // In the surfaces mode a fixture item is just displayed. This state and the lock are separate:
    // going back to the fixtures mode must end the first and leave the second.
    QVERIFY(item->isDisplayOnly());
    s.f.document._setSelectionMode(Document::FixturesSelectionMode);
    QVERIFY(!item->isDisplayOnly());
    QVERIFY(item->isLocked());
    QVERIFY(!item->isEnabled());
    // Locked and unselected, its outline is blue.
    QImage image(900, 700, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is filled before the pixels are compared.
    image.fill(Qt::black);
    QPainter painter(&image);
    // With the item's scene transform on the painter, image pixels equal scene coordinates, so the
    // mapped corners below can be looked up directly.
    painter.setTransform(item->sceneTransform());
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
    painter.end();
    const QPointF corner = item->sceneTransform().map(item->polygon().at(0));
    const QPointF mid = (corner + item->sceneTransform().map(item->polygon().at(1))) / 2.0;
    bool blue = false;
    // A thin line may land a pixel row above or below the rounded midpoint, so three rows are
    // tried for an exact blue.
    for (int dy = -1; dy <= 1; ++dy)
        blue = blue || image.pixelColor(mid.toPoint() + QPoint(0, dy)) == QColor(Qt::blue);
    QVERIFY2(blue, qPrintable(pointText(mid)));
    // Unlocked, it is editable again.
    s.f.document._setLocked(0, false);
    QVERIFY(!item->isLocked());
    QVERIFY(item->isEnabled());
}

KORVALITE_TEST_MAIN(TestFixtureItems)
#include "tst_fixtureitems.moc"
