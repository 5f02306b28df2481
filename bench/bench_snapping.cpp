// The snap search of one pointer move against the plainest search there is,
// in one run: 200 quads with 4 x 4 warping grids on the stage, one of them
// selected and dragged, so that its grid points move and every other quad's
// grid points are targets. The plain loop takes the same points as bare
// QPointF vectors and finds the nearest squared distance. Prints the times
// and the ratio. Needs a display (xvfb-run) for the widgets.
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/items/graphicssurfaceitem.h"
#include "surfaces/quad.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <limits>
#include <vector>

namespace {

void insert(Document &document, Surface *surface)
{
    const int row = document.rowCount();
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, -1, surface);
    document.endSurfaceInsertion();
}

QPolygonF cornersOf(int i)
{
    const double x = -1.3 + (i % 20) * 0.13;
    const double y = -0.95 + (i / 20) * 0.19;
    return QPolygonF({ QPointF(x, y), QPointF(x + 0.11, y), QPointF(x + 0.11, y + 0.16), QPointF(x, y + 0.16) });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    scene.setStageRect(0, 0, 1600, 1200);
    const int quads = 200;
    for (int i = 0; i < quads; ++i) {
        auto *quad = new Quad(QStringLiteral("Q%1").arg(i));
        quad->setPositions(cornersOf(i));
        quad->setPosition(quad->center(false));
        quad->setWarpingEnabled(true);
        quad->setWarpingSize(QSize(4, 4));
        quad->resetWarpingMesh();
        insert(document, quad);
    }
    document.selectionModel()->select(document.index(quads / 2, 0), QItemSelectionModel::ClearAndSelect);
    scene.invalidateSnappingHandles();

    const int moving = scene.movingHandles().size();
    const int targets = scene.targetHandles().size();
    std::vector<QPointF> movingPoints;
    std::vector<QPointF> targetPoints;
    for (QGraphicsItem *h : scene.movingHandles())
        movingPoints.push_back(h->scenePos());
    for (QGraphicsItem *h : scene.targetHandles())
        targetPoints.push_back(h->scenePos());

    const int moves = 2000;
    QElapsedTimer timer;
    double sink = 0.0;
    timer.start();
    for (int i = 0; i < moves; ++i)
        sink += scene.findSnapOffset(QPointF((i % 7) * 0.5, (i % 5) * 0.5));
    const double searchUs = timer.nsecsElapsed() / 1e3 / moves;

    timer.restart();
    for (int i = 0; i < moves; ++i) {
        const QPointF d((i % 7) * 0.5, (i % 5) * 0.5);
        double best = std::numeric_limits<double>::max();
        for (const QPointF &m : movingPoints) {
            const QPointF p = m + d;
            for (const QPointF &t : targetPoints) {
                const double dx = p.x() - t.x();
                const double dy = p.y() - t.y();
                const double dist = dx * dx + dy * dy;
                if (dist < best)
                    best = dist;
            }
        }
        sink += best;
    }
    const double plainUs = timer.nsecsElapsed() / 1e3 / moves;

    std::printf("snap search per move (%d moving x %d targets over %d warped quads): %.2f us, plain loop %.2f us, "
                "ratio %.2f (checksum %g)\n",
        moving, targets, quads, searchUs, plainUs, searchUs / plainUs, sink);
    scene.setDocument(nullptr);
    return 0;
}
