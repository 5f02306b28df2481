// Stage coordinate mapping: normalised stage coordinates, scene coordinates
// and view pixels, on the position side and on the UV side.
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "outputs/output.h"
#include "surfaces/circle.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <memory>

namespace {

// The bound is absolute and per axis, so an expected coordinate of 0 is held to the same 1e-9 as
// one of 600. A NaN on either side makes the comparison false and fails the check.
bool near(const QPointF &a, const QPointF &b)
{
    return qAbs(a.x() - b.x()) < 1e-9 && qAbs(a.y() - b.y()) < 1e-9;
}

} // namespace

// Each test builds its own scene, so no state passes from one to the next. The stages are all 1200
// by 900, which makes one position unit half the height, 450 scene units, on both axes.
class TestViewMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void points_data()
    {
        QTest::addColumn<bool>("uv");
        QTest::addColumn<QRectF>("stage");
        QTest::addColumn<QPointF>("scene");
        QTest::addColumn<QPointF>("normalized");
        const QRectF stage(0, 0, 1200, 900);
        QTest::newRow("stage centre") << false << stage << QPointF(600, 450) << QPointF(0, 0);
        QTest::newRow("stage top middle") << false << stage << QPointF(600, 0) << QPointF(0, 1);
        // x is (0 - 600) / 450 = -4/3 and y is (450 - 900) / 450 = -1: y points up, and x runs
        // past 1 on a stage wider than high.
        QTest::newRow("stage bottom left") << false << stage << QPointF(0, 900) << QPointF(-4.0 / 3.0, -1);
        // The rectangle's own centre is (700, 550), yet (600, 450) has to give zero: only width
        // and height take part in the mapping.
        QTest::newRow("origin does not enter") << false << QRectF(100, 100, 1200, 900) << QPointF(600, 450)
                                               << QPointF(0, 0);
        // On the UV side the centre is (0.5, 0.5) and the top edge is at y = 1.
        QTest::newRow("uv centre") << true << stage << QPointF(600, 450) << QPointF(0.5, 0.5);
        QTest::newRow("uv top middle") << true << stage << QPointF(600, 0) << QPointF(0.5, 1);
    }

    void points()
    {
        QFETCH(bool, uv);
        QFETCH(QRectF, stage);
        QFETCH(QPointF, scene);
        QFETCH(QPointF, normalized);
        // Held through the base class, so the same checks run on both kinds of scene.
        std::unique_ptr<GraphicsScene> s(uv ? new GraphicsSceneUv : new GraphicsScene);
        s->setStageRect(stage);
        QCOMPARE(s->isUvScene(), uv);
        QVERIFY2(near(s->mapToNormalized(scene), normalized),
            qPrintable(QStringLiteral("(%1, %2)").arg(s->mapToNormalized(scene).x()).arg(s->mapToNormalized(scene).y())));
        QVERIFY(near(s->mapFromNormalized(normalized), scene));
        const QPointF other(123.25, 678.5);
        // A point off the centre on both axes. The round trip alone would miss an error shared by
        // both directions; the table's fixed values catch that.
        QVERIFY(near(s->mapFromNormalized(s->mapToNormalized(other)), other));
    }

    void sizes()
    {
        GraphicsScene stage;
        stage.setStageRect(0, 0, 1200, 900);
        QCOMPARE(stage.mapSizeToNormalized(QSizeF(450, 90)), QSizeF(1.0, 0.2));
        // Signs are dropped: a size dragged backwards gives the same result as its positive twin.
        QCOMPARE(stage.mapSizeToNormalized(QSizeF(-450, -90)), QSizeF(1.0, 0.2));
        QCOMPARE(stage.mapSizeFromNormalized(QSizeF(1.0, 0.2)), QSizeF(450, 90));
        GraphicsSceneUv uv;
        uv.setStageRect(0, 0, 1200, 900);
        // A UV unit is the full height, so 450 / 900 = 0.5 and 90 / 900 = 0.1, half the position
        // side's numbers.
        QCOMPARE(uv.mapSizeToNormalized(QSizeF(450, 90)), QSizeF(0.5, 0.1));
    }

    void withoutViews()
    {
        GraphicsScene scene;
        scene.setStageRect(0, 0, 1200, 900);
        // With no view to measure by, the result is 1 whatever the pixel count, while the two
        // calls below fall back to zero.
        QCOMPARE(scene.viewPixelsToNormalized(20), 1.0f);
        QCOMPARE(scene.mapViewPointToScene(QPoint(5, 5)), QPointF(0, 0));
        QCOMPARE(scene.pixelsToSceneSize(), 0.0);
        // Declared after the scene, so it is destroyed first and doesn't outlive what it shows.
        GraphicsView view(&scene, nullptr);
        // A view without focus does not count.
        QCOMPARE(scene.pixelsToSceneSize(), 0.0);
    }

    void viewPixels()
    {
        GraphicsScene scene;
        scene.setStageRect(0, 0, 1200, 900);
        GraphicsView view(&scene, nullptr);
        view.resize(300, 200);
        view.setTransform(QTransform::fromScale(2, 2));
        // 90 pixels are 45 scene units, 0.1 stage units at a height of 900.
        QVERIFY(qAbs(scene.viewPixelsToNormalized(90) - 0.1f) < 1e-6f);
        // Starts from a fresh transform, so the scale of 2 is gone: 90 pixels are 90 scene units,
        // and 90 / 450 = 0.2.
        view.setTransform(QTransform().rotate(90));
        // Rotated: the run is vertical in the scene; the sum of both differences.
        QVERIFY(qAbs(scene.viewPixelsToNormalized(90) - 0.2f) < 1e-6f);
    }

    // A handle in its output's frame: (-1, -1) at the output's top-left, y
    // down, each coordinate cut to six decimals towards minus infinity.
    void surfacePointToNormalized()
    {
        Document document;
        GraphicsScene scene;
        // Attached before the output and the surfaces are added, so the item counts below also
        // check that the scene follows later changes to the document.
        scene.setDocument(&document);
        scene.setStageRect(0, 0, 1200, 900);
        document.addOutput();
        Output *output = document.outputModel()->outputs().first();
        const QSizeF size = output->stageSize();
        // Turns the -1 to 1 frame into a point within the output's size, then into stage
        // coordinates: (-1, -1) becomes (0, 0), and (1, 1) the full size.
        auto inOutput = [&](double x, double y) {
            return output->mapToStage(QPointF((x + 1) / 2 * size.width(), (y + 1) / 2 * size.height()));
        };
        auto *quad = new Quad(QStringLiteral("Quad"));
        quad->setPositions(QPolygonF() << inOutput(0.9999996, -0.0000004) << inOutput(1, 1) << inOutput(0.5, 1)
                                       << inOutput(-1, -1));
        insertSurface(document, quad, QStringLiteral("Quad"));
        auto *circle = new Circle(QStringLiteral("Circle"));
        insertSurface(document, circle, QStringLiteral("Circle"));
        QCOMPARE(scene.surfaceItems().size(), 2);
        QCOMPARE(scene.outputItems().size(), 1);

        const QPointF corner = scene.surfacePointToNormalized(0, 0, 0);
        // 0.9999996 would round to 1, and -0.0000004 would round or truncate to 0; only a cut
        // downwards gives 0.999999 and -0.000001.
        QCOMPARE(corner.x(), 0.999999);
        QCOMPARE(corner.y(), -0.000001);
        const QPointF topLeft = scene.surfacePointToNormalized(0, 3, 0);
        // Within one step of the cut: the corner goes through two projective maps.
        QVERIFY2(qAbs(topLeft.x() + 1) < 2e-6 && qAbs(topLeft.y() + 1) < 2e-6, qPrintable(QStringLiteral("(%1, %2)").arg(topLeft.x()).arg(topLeft.y())));
        // Surface 1 is the circle, left where it was created, and its point falls on the middle of
        // the output.
        QCOMPARE(scene.surfacePointToNormalized(1, 0, 0), QPointF(0, 0));
    }
};

KORVALITE_TEST_MAIN(TestViewMapping)
#include "tst_viewmapping.moc"
