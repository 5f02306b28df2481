// A line container of 500 lines against 500 plain QGraphicsPathItems, in one
// run: one frame-warp step (a corner of the frame moved, every line mapped by
// the quad-to-quad transform, committed and redrawn into its stroke) and a
// paint of the scene into a QImage, against moving the 500 path items by the
// same transform and painting them. Prints the times and the ratios. Needs a
// display (xvfb-run) for the widgets.
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/items/graphicslinecontaineritem.h"
#include "editor/items/graphicslineitem.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsPathItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QUndoStack>

#include <cstdio>
#include <vector>

namespace {

const int kLines = 500;

double msSince(const QElapsedTimer &timer, int runs)
{
    return timer.nsecsElapsed() / 1e6 / runs;
}

QPolygonF lineOf(int i)
{
    const double y = -0.95 + 1.9 * i / kLines;
    return QPolygonF(QVector<QPointF>{ QPointF(-0.9, y), QPointF(0.9, y + 0.01) });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = 10;

    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    scene.setStageRect(0, 0, 1600, 1200);
    auto *lines = new LineContainer(QStringLiteral("Lines"));
    lines->setPositions(QPolygonF(QVector<QPointF>{ QPointF(-0.8, -0.8), QPointF(0.8, -0.8), QPointF(0.8, 0.8), QPointF(-0.8, 0.8) }));
    for (int i = 0; i < kLines; ++i) {
        auto *line = new Line(lines);
        line->setPositions(lineOf(i));
        lines->insertLine(i, line);
    }
    const int row = document.rowCount();
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, -1, lines);
    document.endSurfaceInsertion();
    document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
    auto *item = dynamic_cast<GraphicsLineContainerItem *>(scene.surfaceItems().first());
    if (!item || item->lineItems().size() != kLines) {
        std::fprintf(stderr, "line container item not built\n");
        return 1;
    }
    // Undo records are not what is measured.
    document.undoStack()->setUndoLimit(1);

    QImage image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i) {
        LineContainerHandle *corner = item->cornerHandle(2);
        corner->setPos(corner->pos() + QPointF((i % 2) ? -3.0 : 3.0, 2.0));
        item->updateFromHandles();
        QPainter painter(&image);
        scene.render(&painter);
    }
    const double itemMs = msSince(timer, runs);

    QGraphicsScene plain;
    plain.setSceneRect(0, 0, 1600, 1200);
    std::vector<QGraphicsPathItem *> paths;
    for (int i = 0; i < kLines; ++i) {
        QPainterPath path;
        const QPolygonF l = lineOf(i);
        path.moveTo(800 + l.at(0).x() * 600, 600 - l.at(0).y() * 600);
        path.lineTo(800 + l.at(1).x() * 600, 600 - l.at(1).y() * 600);
        auto *p = new QGraphicsPathItem(path);
        plain.addItem(p);
        paths.push_back(p);
    }
    timer.restart();
    for (int i = 0; i < runs; ++i) {
        QTransform t;
        QPolygonF from(QRectF(320, 120, 960, 960));
        QPolygonF to = from;
        to[2] += QPointF((i % 2) ? -3.0 : 3.0, 2.0);
        QTransform::quadToQuad(from, to, t);
        for (QGraphicsPathItem *p : paths)
            p->setPath(t.map(p->path()));
        QPainter painter(&image);
        plain.render(&painter);
    }
    const double plainMs = msSince(timer, runs);

    std::printf("frame warp + paint, %d lines: container %.3f ms, QGraphicsPathItems %.3f ms, ratio %.2f\n", kLines,
        itemMs, plainMs, itemMs / plainMs);
    return 0;
}
