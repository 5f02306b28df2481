#pragma once

#include <QtCore/QVector>

class GraphicsPolygonItem;
class GraphicsSurfaceItem;
class QKeyEvent;
class QPointF;
class QPolygonF;
class QTransform;

// Point editing shared by the free mask and the quad's mask: both are drawn
// vertex by vertex (edit mode 1) and get vertices inserted by a double click
// and removed with Backspace or Delete (edit mode 2).

// The vertices Backspace or Delete removes from a polygon of `count` vertices
// in an edit mode, highest first: the last one while it is drawn (mode 1),
// the selected ones while its points are edited (mode 2) unless fewer than 3
// would remain.
QVector<int> verticesToRemove(int editMode, const QVector<bool> &selected);

// The vertex a double click inserts: the nearest point of the first edge
// (closing edge included) closer than the tolerance to q, as index i + 1.
// False when no edge is that close.
bool vertexToInsert(const QPolygonF &polygon, const QPointF &q, double tolerance, int *index, QPointF *point);

// Inserts the vertex a double click at scenePoint adds (edges within ten view
// pixels), selects the item and commits. The new vertex's index, -1 when
// nothing was inserted.
int insertVertexAt(GraphicsPolygonItem *item, const QPointF &scenePoint, const QTransform &viewTransform);

// Backspace or Delete in edit mode 1 or 2: removes what verticesToRemove
// names and commits. After a removal in mode 2 the surface is the only one
// selected, still in mode 2, with the vertex after the lowest removed one
// selected. `owner` is the item of the surface, when not the item itself.
void removeVerticesByKey(GraphicsPolygonItem *item, int editMode, QKeyEvent *event, GraphicsSurfaceItem *owner);
