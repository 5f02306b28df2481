/*
 * Builds document content for tests: a surface inserted between the document's begin and end
 * calls, and a quad with known bezier points.
 */
#include "tests/support/documentfixture.h"

#include "document/document.h"
#include "surfaces/quad.h"
#include "surfaces/surface.h"

int insertSurface(Document &document, Surface *surface, const QString &name, int row)
{
    if (row < 0)
        row = document.rowCount();
    if (!name.isNull())
        surface->setName(name);
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, -1, surface);
    document.endSurfaceInsertion();
    return row;
}

Quad *bezierQuad(int columns, int rows)
{
    auto *quad = new Quad;
    quad->setWarpingEnabled(true);
    quad->setWarpingSize(QSize(columns, rows));
    quad->setBezierEnabled(true);
    QPolygonF points;
    // Neighbouring cells share their edge points, so 2 x 1 cells give 7 x 4 = 28 points, row by
    // row.
    for (int j = 0; j <= 3 * rows; ++j) {
        for (int i = 0; i <= 3 * columns; ++i)
            points << QPointF(i, j);
    }
    quad->setWarpingPositions(points);
    return quad;
}
