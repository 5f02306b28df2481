#pragma once

#include <QtWidgets/QGraphicsItem>

// The QGraphicsItem::type() numbers of the editing items and the keys under
// which items keep small facts in QGraphicsItem::data. The scenes tell kinds
// apart by these numbers, so they never change.
namespace ItemTypes {

enum : int {
    // The base and most surface kinds (polygons, masks, lines, groups, 3D).
    Surface = QGraphicsItem::UserType + 1,
    // Quads, circles and quad lines.
    Quad = QGraphicsItem::UserType + 2,
    // The warping grid of a quad (not a surface item).
    Mesh = QGraphicsItem::UserType + 3,
    Fixture = QGraphicsItem::UserType + 4,
    Output = QGraphicsItem::UserType + 5,
    LineContainer = QGraphicsItem::UserType + 6,
};

} // namespace ItemTypes

namespace ItemDataKeys {

enum : int {
    // A grid handle's column and row; a tangent line's follows-selection flag
    // (key 0, bool).
    GridColumn = 0,
    GridRow = 1,
    // A vertex handle's vertex index.
    Vertex = 2,
    // A mesh vertex handle's vertex index (3D surfaces).
    MeshVertex = 5,
    // A handle's index within its item (corner number).
    HandleIndex = 8,
    // The mesh (child object of the model) a 3D mesh item holds vertices of.
    MeshIndex = 10,
};

} // namespace ItemDataKeys
