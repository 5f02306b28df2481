#pragma once

#include <QtCore/QString>

class Document;
class Quad;
class Surface;

// Puts a surface straight into the document's list at a row, top level and
// without an undo step (as the project reader does), naming it first when a
// name is given; a row of -1 appends. Returns the row.
int insertSurface(Document &document, Surface *surface, const QString &name = QString(), int row = -1);

// A new quad with a bezier warping grid of columns x rows cells whose output
// point (i, j) lies at (i, j); every tangent link on.
Quad *bezierQuad(int columns, int rows);
