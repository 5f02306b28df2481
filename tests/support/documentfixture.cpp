#include "tests/support/documentfixture.h"

#include "document/document.h"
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
