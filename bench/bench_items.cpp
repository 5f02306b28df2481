// The editing items against plain Qt items of the same count, in one run:
//  - rebuilding the handles of a 16 x 16 bezier warping grid (2,401 handles)
//    against creating and deleting as many QGraphicsEllipseItems;
//  - one drag step of a grid vertex (commit, document report, handle and path
//    refresh) against moving one of those ellipses;
//  - painting 100 selected quad items (with their corner handles and
//    transform handles) against 100 QGraphicsPolygonItems, into a QImage.
// Prints the times and the ratios. Needs a display (xvfb-run) for the widgets.
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/items/graphicsmeshitem.h"
#include "editor/items/graphicsquaditem.h"
#include "surfaces/quad.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEllipseItem>
#include <QtWidgets/QGraphicsPolygonItem>
#include <QtWidgets/QGraphicsScene>

#include <cstdio>
#include <vector>

namespace {

// Elapsed nanoseconds divided by 1e6 give milliseconds, then the mean per run: 40,000,000 ns over
// 20 runs gives 2.0. The double division comes first, so fractions of a millisecond are kept.
double msSince(const QElapsedTimer &timer, int runs)
{
    return timer.nsecsElapsed() / 1e6 / runs;
}

// Appends the surface after the last row. The row is read before the insertion begins, so begin
// and insert name the same position.
void insert(Document &document, Surface *surface)
{
    const int row = document.rowCount();
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, -1, surface);
    document.endSurfaceInsertion();
}

// Normalized corners of quad i in a grid ten wide, listed around the outline. For i = 37 the
// column is 7 and the row 3, so the first corner is (0.48, -0.36). Each quad is 0.2 by 0.15 in a
// cell of 0.24 by 0.18, so neighbours never touch; i / 10 must stay an integer division to give
// the row.
QPolygonF cornersOf(int i)
{
    const double x = -1.2 + (i % 10) * 0.24;
    const double y = -0.9 + (i / 10) * 0.18;
    return QPolygonF({ QPointF(x, y), QPointF(x + 0.2, y), QPointF(x + 0.2, y + 0.15), QPointF(x, y + 0.15) });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = 20;

    // --- Grid rebuild -----------------------------------------------------------
    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    scene.setStageRect(0, 0, 1600, 1200);
    auto *quad = new Quad(QStringLiteral("Grid"));
    quad->setPositions(QPolygonF({ QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1) }));
    quad->setWarpingEnabled(true);
    // With bezier on, 16 cells a side give 3 * 16 + 1 = 49 handles a side, hence 49 * 49 = 2,401.
    quad->setWarpingSize(QSize(16, 16));
    quad->setBezierEnabled(true);
    quad->resetWarpingMesh();
    insert(document, quad);
    auto *item = dynamic_cast<GraphicsQuadItem *>(scene.surfaceItems().first());
    GraphicsMeshItem *mesh = item->meshItem();
    // Built once untimed, so the handle count is known and the first timed rebuild also starts
    // from a built grid.
    mesh->rebuildHandles();
    const int handles = mesh->handles().size();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        mesh->rebuildHandles();
    const double rebuildMs = msSince(timer, runs);

    QGraphicsScene plain;
    auto *holder = new QGraphicsRectItem;
    plain.addItem(holder);
    std::vector<QGraphicsEllipseItem *> ellipses;
    timer.restart();
    for (int i = 0; i < runs; ++i) {
        // The first pass has nothing to delete, so the time covers 20 creations and 19 deletions.
        // The last set stays alive for the drag comparison below.
        for (QGraphicsEllipseItem *e : ellipses)
            delete e;
        ellipses.clear();
        for (int k = 0; k < handles; ++k) {
            // The parent is already in the scene, so each ellipse joins it without a call to
            // addItem.
            auto *e = new QGraphicsEllipseItem(QRectF(-6, -6, 12, 12), holder);
            e->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIgnoresTransformations);
            // Lays the ellipses out 49 to a row like the handles: k = 1200 lands at (24, 24).
            e->setPos(k % 49, k / 49);
            ellipses.push_back(e);
        }
    }
    const double plainRebuildMs = msSince(timer, runs);

    // --- One drag step of a vertex -------------------------------------------------
    MeshHandle *vertex = mesh->handleAt(24, 24);
    const int steps = 200;
    // x swings by one unit and y always grows by 0.5, so no step sets the position the item
    // already has, which QGraphicsItem::setPos would return from early.
    timer.restart();
    for (int i = 0; i < steps; ++i)
        vertex->setPos(vertex->pos() + QPointF((i % 2) ? 1.0 : -1.0, 0.5));
    const double dragMs = msSince(timer, steps);
    // Index 2401 / 2 = 1200 is the ellipse at (24, 24), the counterpart of the handle dragged
    // above.
    QGraphicsEllipseItem *ellipse = ellipses.at(ellipses.size() / 2);
    timer.restart();
    for (int i = 0; i < steps; ++i)
        ellipse->setPos(ellipse->pos() + QPointF((i % 2) ? 1.0 : -1.0, 0.5));
    const double plainDragMs = msSince(timer, steps);

    // --- Painting 100 selected quads ------------------------------------------------
    Document quads;
    GraphicsScene quadScene;
    quadScene.setDocument(&quads);
    quadScene.setStageRect(0, 0, 1600, 1200);
    for (int i = 0; i < 100; ++i) {
        auto *q = new Quad(QStringLiteral("Q%1").arg(i));
        q->setPositions(cornersOf(i));
        insert(quads, q);
    }
    // Both corners are inclusive, so rows 0 to 99 cover the 100 quads just inserted.
    QItemSelection all(quads.index(0, 0), quads.index(99, 0));
    quads.selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
    for (GraphicsSurfaceItem *surfaceItem : quadScene.surfaceItems())
        surfaceItem->setSurfaceSelected(true);

    QGraphicsScene polygons;
    // The same corners mapped through the quad scene, so both scenes hold the same outlines in the
    // same coordinates.
    for (int i = 0; i < 100; ++i) {
        QPolygonF scenePolygon;
        for (const QPointF &p : cornersOf(i))
            scenePolygon << quadScene.mapFromNormalized(p);
        auto *polygonItem = polygons.addPolygon(scenePolygon, QPen(Qt::white), QBrush(QColor(11, 215, 243, 64)));
        polygonItem->setSelected(true);
    }

    QImage image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    const int frames = 20;
    // Clearing the image and starting and ending the painter count in both paint times alike.
    timer.restart();
    for (int i = 0; i < frames; ++i) {
        image.fill(Qt::black);
        QPainter painter(&image);
        // Given a null source rectangle, render takes the scene's own sceneRect and fits it into
        // the target, keeping its aspect ratio.
        quadScene.render(&painter, QRectF(), QRectF(0, 0, 1600, 1200));
    }
    const double paintMs = msSince(timer, frames);
    timer.restart();
    for (int i = 0; i < frames; ++i) {
        image.fill(Qt::black);
        QPainter painter(&image);
        polygons.render(&painter, QRectF(), QRectF(0, 0, 1600, 1200));
    }
    const double plainPaintMs = msSince(timer, frames);

    // Each ratio is editing item over plain item, so 6 ms against 2 ms prints 3.00 and lower is
    // better.
    std::printf("grid rebuild (%d handles): %.3f ms, ellipses %.3f ms, ratio %.2f\n", handles, rebuildMs,
        plainRebuildMs, rebuildMs / plainRebuildMs);
    std::printf("vertex drag step: %.4f ms, ellipse move %.4f ms, ratio %.1f\n", dragMs, plainDragMs, dragMs / plainDragMs);
    std::printf("paint 100 selected quads: %.3f ms, polygon items %.3f ms, ratio %.2f\n", paintMs, plainPaintMs,
        paintMs / plainPaintMs);
    // Both scenes let go of their documents while these are still alive.
    scene.setDocument(nullptr);
    quadScene.setDocument(nullptr);
    return 0;
}
