#pragma once

#include "undo/undocommand.h"

#include <QtCore/QMap>
#include <QtCore/QPointF>
#include <QtCore/QSet>
#include <QtCore/QSize>
#include <QtCore/QVector>
#include <QtGui/QPolygonF>

#include <functional>

class Document;
class Surface;

// The output mesh points one step of a quad's mesh moved, by point index:
// where each was before the step and where the step left it. A tangent or a
// vertex carries its neighbours and the inner points around it, so a step
// moves more than the point it names; undo and redo put every one of them
// back exactly, rather than moving the named point back and letting the
// tangent rules recompute the others.
class MeshPointRecord
{
public:
    // Runs the edit and notes every point of the quad at the row it moved;
    // a point noted before keeps its first position before.
    void record(Document *document, int row, const std::function<void()> &edit);
    // Takes over the points of a newer record of the same drag.
    void merge(const MeshPointRecord &newer);
    // Every noted point where it was before (after) the step.
    void restoreBefore(Document *document, int row) const;
    void restoreAfter(Document *document, int row) const;
    bool isEmpty() const { return m_before.isEmpty(); }

private:
    QMap<int, QPointF> m_before;
    QMap<int, QPointF> m_after;
    // The quad's corners, which a grid that changes its bounds reframes.
    QPolygonF m_cornersBefore;
    QPolygonF m_cornersAfter;
};

// What a mesh-wide step changes of each target quad besides its settings
// and points: the tangent links, which a new grid makes afresh, and the
// corners, which the new grid's bounds reframe.
struct QuadFrame {
    QVector<bool> horizontalLinks;
    QVector<bool> verticalLinks;
    QPolygonF corners;
    // The grid itself, put back only where a redo must give the grid of
    // the first run (the grid made anew depends on the grid before).
    QPolygonF meshPositions;
    QPolygonF meshUvs;
    bool warpingEnabled = false;
};

// The geometric edits of quads (their warping mesh and its settings, the quad
// reset) and the vertex edits of every surface. Rows, never surface pointers:
// each command looks its surface up at every undo and redo, and leaves out
// with a log line a row that no longer holds the kind it needs.

// "Change Quad Mesh Position", id 6661: one point of a quad's output mesh.
// A drag of one point stays one step while its commands follow each other
// within the merge window.
class ChangeMeshPositionCommand : public UndoCommand
{
public:
    ChangeMeshPositionCommand(Document *document, int row, int x, int y, const QPointF &position,
        QUndoCommand *parent = nullptr);
    ~ChangeMeshPositionCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 6661; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    int m_row = 0;
    int m_x = 0;
    int m_y = 0;
    QPointF m_oldPosition;
    QPointF m_newPosition;
    // Filled by the first redo; later redos replay it.
    MeshPointRecord m_points;
    bool m_done = false;
};

// "Change Quad Mesh Uv", id 6662: one point of a quad's input mesh. When the
// quad's input and output were linked as the command was made, the output
// vertex carrying that point moves with it, by the UV move scaled from the
// input polygon's bounds to the mesh's 2-unit square. The flags are those of
// construction, whatever they are when the command runs.
class ChangeMeshUvCommand : public UndoCommand
{
public:
    ChangeMeshUvCommand(Document *document, int row, int x, int y, const QPointF &uv, QUndoCommand *parent = nullptr);
    ~ChangeMeshUvCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 6662; }
    bool mergeWith(const QUndoCommand *other) override;

    QPointF linkedPosition() const { return m_linkedPosition; }

private:
    // The output point carrying UV point (x, y).
    int carriedX() const { return m_bezier ? 3 * m_x : m_x; }
    int carriedY() const { return m_bezier ? 3 * m_y : m_y; }

    int m_row = 0;
    int m_x = 0;
    int m_y = 0;
    QPointF m_oldUv;
    QPointF m_newUv;
    bool m_bezier = false;
    bool m_linked = false;
    QPointF m_oldPosition;
    QPointF m_linkedPosition;
    // The output points the linked move carried along; filled by the first
    // redo, replayed by later ones.
    MeshPointRecord m_points;
    bool m_done = false;
};

// "Link Tangents" / "Unlink Tangents": both tangent links of mesh vertex
// (x, y) (vertex numbers). Linking turns the tangents and with them the
// inner points around the vertex, so undo puts every point the step moved
// back after the old link state. Never merges.
class ChangeBezierLinkCommand : public UndoCommand
{
public:
    ChangeBezierLinkCommand(Document *document, int row, int x, int y, bool linked, QUndoCommand *parent = nullptr);
    ~ChangeBezierLinkCommand() override;

    void undo() override;
    void redo() override;

private:
    int m_row = 0;
    int m_x = 0;
    int m_y = 0;
    bool m_oldLinked = false;
    // Points (3x-1, 3y), (3x+1, 3y), (3x, 3y+1), (3x, 3y-1), in that order.
    QPointF m_oldTangents[4];
    bool m_newLinked = false;
    MeshPointRecord m_points;
    bool m_done = false;
};

// "Modify Vertices", id 6665: the output polygon of a surface of any kind.
// Built for one row; merging with the next command of this class within the
// window collects the rows of both, keeping each row's oldest polygon before,
// newest polygon after, and the edit modes recorded with it. Redo puts each
// row back into the edit mode it had when its command was made, but for the
// drawing mode 1, which only the push's own redo keeps (the drawing ends with
// its macro); undo leaves it in mode 0. A quad takes its position from its corners and a polygon
// pads or cuts its input points to the new count, so the position of each
// row and the input side of each polygon are restored as they were too.
class ChangePositionsCommand : public UndoCommand
{
public:
    ChangePositionsCommand(Document *document, int row, const QPolygonF &positions, QUndoCommand *parent = nullptr);
    ~ChangePositionsCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 6665; }
    bool mergeWith(const QUndoCommand *other) override;

    const QSet<int> &targets() const { return m_targets; }

private:
    // What a row has besides its output polygon that the polygon moves.
    struct Sides {
        QPointF position;
        QPolygonF polygonUvs;
        QPolygonF uvs;
        QPointF positionUv;
        bool polygon = false;
        // A line container's anchors and the ones a save writes for them
        // (after a load, the numbers read).
        QPolygonF anchors;
        QPolygonF savedAnchors;
        bool lines = false;
    };
    static Sides sidesOf(Surface *surface);
    void restoreSides(int row, const Sides &sides);

    QSet<int> m_targets;
    QMap<int, QPolygonF> m_oldValues;
    QMap<int, int> m_undoEditModes;
    QMap<int, QPolygonF> m_newValues;
    QMap<int, int> m_redoEditModes;
    QMap<int, Sides> m_oldSides;
    // Filled by the first redo; later redos restore them.
    QMap<int, Sides> m_newSides;
    bool m_done = false;
};

// "Modify Quad Mesh Settings": the seven warping settings of quads. Undo
// restores the settings, then the mesh of each quad whose warping was on
// before. Never merges.
class ModifyMeshSettingsCommand : public UndoCommand
{
public:
    ModifyMeshSettingsCommand(Document *document, const QVector<int> &indexes, bool meshEnabled, bool bezierEnabled,
        bool showUvGrid, bool showMeshGrid, bool inputOutputLinked, const QSize &size, int subdivisionLevel,
        QUndoCommand *parent = nullptr);
    ~ModifyMeshSettingsCommand() override;

    void undo() override;
    void redo() override;

private:
    // The frames of the targets before, and after the first redo.
    QVector<QuadFrame> m_oldFrames;
    QVector<QuadFrame> m_newFrames;
    QVector<int> m_indexes;
    QVector<bool> m_oldMeshEnabled;
    QVector<bool> m_oldBezierEnabled;
    QVector<bool> m_oldShowUvGrid;
    QVector<bool> m_oldShowMeshGrid;
    QVector<bool> m_oldInputOutputLinked;
    QVector<QSize> m_oldSizes;
    QVector<int> m_oldSubdivisionLevels;
    QVector<QPolygonF> m_oldMeshPositions;
    QVector<QPolygonF> m_oldMeshUvs;
    bool m_meshEnabled = false;
    bool m_bezierEnabled = false;
    bool m_showUvGrid = false;
    bool m_showMeshGrid = false;
    bool m_inputOutputLinked = false;
    QSize m_size;
    int m_subdivisionLevel = 0;
};

// "Reset Warping Mesh": each quad's mesh back to the regular grid of its
// size; undo restores both point lists. Never merges.
class ResetMeshCommand : public UndoCommand
{
public:
    ResetMeshCommand(Document *document, const QVector<int> &indexes, QUndoCommand *parent = nullptr);
    ~ResetMeshCommand() override;

    void undo() override;
    void redo() override;

private:
    // The frames of the targets before, and after the first redo.
    QVector<QuadFrame> m_oldFrames;
    QVector<QuadFrame> m_newFrames;
    QVector<int> m_indexes;
    QVector<QPolygonF> m_oldMeshUvs;
    QVector<QPolygonF> m_oldMeshPositions;
};

// "Spherize Warping Mesh": each quad's mesh bulged into a sphere (warping and
// bezier on, one cell). Undo restores warping, bezier, the size and the mesh;
// the display flags, the link and the subdivision level stay as they are
// then. Never merges.
class SpherizeMeshCommand : public UndoCommand
{
public:
    SpherizeMeshCommand(Document *document, const QVector<int> &indexes, QUndoCommand *parent = nullptr);
    ~SpherizeMeshCommand() override;

    void undo() override;
    void redo() override;

private:
    // The frames of the targets before, and after the first redo.
    QVector<QuadFrame> m_oldFrames;
    QVector<QuadFrame> m_newFrames;
    QVector<int> m_indexes;
    QVector<QSize> m_oldSizes;
    QVector<bool> m_oldMeshEnabled;
    QVector<bool> m_oldBezierEnabled;
    QVector<QPolygonF> m_oldMeshUvs;
    QVector<QPolygonF> m_oldMeshPositions;
};

// "Reset Quad": upright corners in the media's proportions, rotations 0 and
// the whole medium as input. Runs with the undo bypass raised, since the
// views answer the rotation signals by writing corners back. Undo restores
// the rotations before the corners and the input polygon. Never merges.
class ResetQuadCommand : public UndoCommand
{
public:
    ResetQuadCommand(Document *document, const QVector<int> &indexes, QUndoCommand *parent = nullptr);
    ~ResetQuadCommand() override;

    void undo() override;
    void redo() override;

private:
    QVector<int> m_indexes;
    QVector<QPolygonF> m_oldUvs;
    QVector<QPolygonF> m_oldPositions;
    QVector<double> m_oldRotations;
    QVector<double> m_oldRotationsUv;
};
