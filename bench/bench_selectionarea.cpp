// The rubber band of the views over 2,000 selectable items: the scene's
// combination with an initial selection (add, intersect, subtract) against
// Qt's own QGraphicsScene::setSelectionArea over the same band, in one run.
// Prints the times and the ratios. Needs a display (xvfb-run) for the widgets.
#include "editor/graphicsscene.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsRectItem>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const int kItems = 2000;
const int kRuns = 200;

// Times the call alone: before each run the selection is put back.
double msPerRun(const std::function<void()> &reset, const std::function<void()> &call)
{
    qint64 total = 0;
    for (int i = 0; i < kRuns; ++i) {
        reset();
        QElapsedTimer timer;
        timer.start();
        call();
        total += timer.nsecsElapsed();
    }
    return total / 1e6 / kRuns;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    GraphicsScene scene;
    scene.setStageRect(0, 0, 2000, 1000);
    // 50 x 40 squares; the band covers the left half.
    std::vector<QGraphicsItem *> items;
    for (int i = 0; i < kItems; ++i) {
        auto *item = scene.addRect(QRectF((i % 50) * 40, (i / 50) * 25, 30, 20));
        item->setFlag(QGraphicsItem::ItemIsSelectable);
        items.push_back(item);
    }
    QPainterPath band;
    band.addRect(QRectF(-5, -5, 1000, 1010));
    // The initial selection: every other item.
    QSet<QGraphicsItem *> initial;
    for (int i = 0; i < kItems; i += 2)
        initial.insert(items[i]);
    const auto reset = [&] {
        scene.clearSelection();
        for (QGraphicsItem *item : initial)
            item->setSelected(true);
    };

    const double qt = msPerRun(reset, [&] { scene.QGraphicsScene::setSelectionArea(band, Qt::IntersectsItemShape); });
    std::printf("band over %d items, %d runs each\n", kItems, kRuns);
    std::printf("QGraphicsScene::setSelectionArea       %8.3f ms\n", qt);
    const char *names[] = {"add", "intersect", "subtract"};
    for (int op = 0; op < 3; ++op) {
        const double ours = msPerRun(reset,
            [&] { scene.setSelectionArea(band, Qt::IntersectsItemShape, QTransform(), initial, op); });
        std::printf("GraphicsScene::setSelectionArea %-9s %8.3f ms   ratio %.2f\n", names[op], ours, ours / qt);
    }
    return 0;
}
