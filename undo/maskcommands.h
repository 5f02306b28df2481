#pragma once

#include "surfaces/quad.h"
#include "undo/undocommand.h"

#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QVector>
#include <QtGui/QPolygonF>

class Document;

// The mask and soft-edge edits: the points of a quad's embedded mask on
// either side, the mask switched on or off with its inversion and
// attachment, the resets of a quad's mask and of a mask surface, and a
// quad's soft edges. Rows, never surface pointers; a row that no longer
// holds the kind a command needs is left out with a log line.

// "Change Mask Uvs", id 6669: the input points of quads' embedded masks (the
// positions follow where the mask can map them). Built for one row; merging
// with the next command of this class within the window collects the rows
// of both, keeping each row's oldest polygon before and newest after.
class ChangeMaskUvsCommand : public UndoCommand
{
public:
    ChangeMaskUvsCommand(Document *document, int row, const QPolygonF &uvs, QUndoCommand *parent = nullptr);
    ~ChangeMaskUvsCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 6669; }
    bool mergeWith(const QUndoCommand *other) override;

    const QSet<int> &targets() const { return m_targets; }

private:
    void apply(const QMap<int, QPolygonF> &values, const char *function);

    QSet<int> m_targets;
    QMap<int, QPolygonF> m_oldValues;
    QMap<int, QPolygonF> m_newValues;
};

// "Change Mask Positions", id 6666 (also the id of the rotation command,
// with which it never merges): the output points of quads' embedded masks,
// merging like the above.
class ChangeMaskPositionsCommand : public UndoCommand
{
public:
    ChangeMaskPositionsCommand(Document *document, int row, const QPolygonF &positions,
        QUndoCommand *parent = nullptr);
    ~ChangeMaskPositionsCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 6666; }
    bool mergeWith(const QUndoCommand *other) override;

    const QSet<int> &targets() const { return m_targets; }

private:
    void apply(const QMap<int, QPolygonF> &values, const char *function);
    void applyUvs(const QMap<int, QPolygonF> &uvs, const char *function);

    QSet<int> m_targets;
    QMap<int, QPolygonF> m_oldValues;
    QMap<int, QPolygonF> m_newValues;
    // The masks' UV points before, and after the first redo: the positions
    // follow them.
    QMap<int, QPolygonF> m_oldUvs;
    QMap<int, QPolygonF> m_newUvs;
    bool m_redone = false;
};

// "Modify Quad Mask Settings": the mask of quads switched on or off, with
// its inversion and attachment. A mask switched on starts empty; undo of a
// switch-off gives the mask its input points back. Never merges.
class ModifyMaskSettingsCommand : public UndoCommand
{
public:
    ModifyMaskSettingsCommand(Document *document, const QVector<int> &indexes, bool maskEnabled, bool invertedMask,
        Quad::Attachment attachTo, QUndoCommand *parent = nullptr);
    ~ModifyMaskSettingsCommand() override;

    void undo() override;
    void redo() override;

private:
    QVector<int> m_indexes;
    QVector<bool> m_oldMaskEnabled;
    QVector<bool> m_oldInverted;
    QVector<int> m_oldAttachments;
    // Empty where the mask was off.
    QVector<QPolygonF> m_oldMaskUvs;
    bool m_maskEnabled = false;
    bool m_invertedMask = false;
    Quad::Attachment m_attachTo = Quad::InsideTheQuad;
};

// "Reset the Quad Mask": empties a quad's mask so that the user draws it
// again. Undo restores the settings, then the mask's output points, and
// leaves the quad in edit mode 0. Never merges.
class ResetQuadMaskCommand : public UndoCommand
{
public:
    ResetQuadMaskCommand(Document *document, int row, QUndoCommand *parent = nullptr);
    ~ResetQuadMaskCommand() override;

    void undo() override;
    void redo() override;

private:
    int m_row = 0;
    bool m_oldMaskEnabled = false;
    bool m_oldInverted = false;
    QPolygonF m_oldMaskPositions;
    Quad::Attachment m_oldAttachment = Quad::InsideTheQuad;
};

// A quad's soft edges: the active flag, the gamma and the four sides at
// once. Its text stays empty and it writes no log line. Never merges.
class ChangeSoftEdgeSettingsCommand : public UndoCommand
{
public:
    ChangeSoftEdgeSettingsCommand(Document *document, int row, bool active, double gamma,
        const SoftEdgePartSettings &left, const SoftEdgePartSettings &right, const SoftEdgePartSettings &top,
        const SoftEdgePartSettings &bottom);
    ~ChangeSoftEdgeSettingsCommand() override;

    void undo() override;
    void redo() override;

private:
    int m_row = 0;
    bool m_oldActive = false;
    bool m_newActive = false;
    double m_oldGamma = 0.0;
    double m_newGamma = 0.0;
    SoftEdgePartSettings m_oldLeft;
    SoftEdgePartSettings m_newLeft;
    SoftEdgePartSettings m_oldRight;
    SoftEdgePartSettings m_newRight;
    SoftEdgePartSettings m_oldTop;
    SoftEdgePartSettings m_newTop;
    SoftEdgePartSettings m_oldBottom;
    SoftEdgePartSettings m_newBottom;
};

// "Reset the Mask": empties a mask surface so that the user draws it again.
// Undo restores its inverted flag, its points and their input side, and
// leaves it in edit mode 0.
// Never merges.
class ResetMaskCommand : public UndoCommand
{
public:
    ResetMaskCommand(Document *document, int row, QUndoCommand *parent = nullptr);
    ~ResetMaskCommand() override;

    void undo() override;
    void redo() override;

private:
    int m_row = 0;
    bool m_oldInverted = false;
    QPolygonF m_oldPositions;
    // The input side, which the reset empties with the points.
    QPolygonF m_oldPolygonUvs;
    QPolygonF m_oldUvs;
    QPointF m_oldPositionUv;
};
