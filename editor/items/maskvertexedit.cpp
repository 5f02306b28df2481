/*
 * Inserts and removes the vertices of a polygon item. Two functions work on plain values and
 * decide what changes; the other two take the item, ask the first pair, and write the answer back.
 * Both writers call setPolygon before commitGeometry, so that the commit follows the changed
 * outline.
 */
#include "editor/items/maskvertexedit.h"

#include "core/geometry.h"
#include "document/document.h"
#include "editor/items/graphicspolygonitem.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QKeyEvent>
#include <QtGui/QTransform>

#include <algorithm>

QVector<int> verticesToRemove(int editMode, const QVector<bool> &selected)
{
    QVector<int> indices;
    const int n = selected.size();
    if (editMode == 1) {
        // Drawing has no lower limit: repeated keys can take the last vertex too, and an empty
        // polygon gives an empty list.
        if (n > 0)
            indices.append(n - 1);
    } else if (editMode == 2) {
        for (int i = n - 1; i >= 0; --i) {
            if (selected.at(i))
                indices.append(i);
        }
        // All or nothing: with 5 vertices and 3 selected, 2 would remain, so none goes.
        if (n - indices.size() <= 2)
            indices.clear();
    }
    return indices;
}

bool vertexToInsert(const QPolygonF &polygon, const QPointF &q, double tolerance, int *index, QPointF *point)
{
    const int n = polygon.size();
    for (int i = 0; i < n; ++i) {
        QPointF nearest;
        const double d = distanceToSegment(q, QLineF(polygon.at(i), polygon.at((i + 1) % n)), &nearest);
        // The first edge within reach wins, even if a later one is nearer. On the closing edge of
        // 4 vertices i is 3, so the index is 4 and the insertion appends.
        if (d < tolerance) {
            *index = i + 1;
            *point = nearest;
            return true;
        }
    }
    return false;
}

int insertVertexAt(GraphicsPolygonItem *item, const QPointF &scenePoint, const QTransform &viewTransform)
{
    if (viewTransform.m11() == 0.0)
        return -1;
    QPolygonF vertices = item->polygon();
    int index = -1;
    QPointF point;
    // At a view scale of 2, ten view pixels make a tolerance of 5.
    if (!vertexToInsert(vertices, item->mapFromScene(scenePoint), 10.0 / viewTransform.m11(), &index, &point))
        return -1;
    vertices.insert(index, point);
    item->setSelected(true);
    item->setPolygon(vertices);
    item->commitGeometry();
    return index;
}

void removeVerticesByKey(GraphicsPolygonItem *item, int editMode, QKeyEvent *event, GraphicsSurfaceItem *owner)
{
    QVector<bool> selected;
    for (PolygonHandle *h : item->handles())
        selected.append(h->isSelected());
    const QVector<int> indices = verticesToRemove(editMode, selected);
    // The key is taken even when nothing can go: passed on, it would reach
    // the scene, which removes the selected surfaces, the one whose mask is
    // being edited among them.
    event->accept();
    if (indices.isEmpty())
        return;
    item->setSelected(true);
    for (PolygonHandle *h : item->handles())
        h->setSelected(false);
    QPolygonF vertices = item->polygon();
    // Highest index first, so a removal never shifts an index still to come.
    for (int i : indices)
        vertices.remove(i);
    item->setPolygon(vertices);
    item->commitGeometry();
    if (editMode != 2)
        return;
    Document *d = item->document();
    if (d && d->selectionModel())
        d->selectionModel()->select(d->index(item->surfaceIndex(), 0), QItemSelectionModel::ClearAndSelect);
    if (owner)
        owner->setSurfaceSelected(true);
    item->setSurfaceSelected(true);
    item->setEditMode(2);
    const int k = *std::min_element(indices.begin(), indices.end());
    const int m = item->polygon().size();
    if (m > 0) {
        if (PolygonHandle *h = item->handle((k + 1) % m))
            h->setSelected(true);
    }
}
