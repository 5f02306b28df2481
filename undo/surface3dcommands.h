#pragma once

#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "undo/undocommand.h"

#include <QtCore/QVector>

class Document;

// The undo commands of the calibration of 3D surfaces. They address the
// surface by document row and leave a row that no longer holds a 3D surface
// alone.

// Returns a 3D surface to transform mode 0 without links, calibration output
// and vertex edits; undo puts the links back in their order (which links the
// surface to an output again), the mode and the vertex edits. No merge; no
// text for a row that is not a 3D surface.
class ResetCalibrationCommand : public UndoCommand
{
public:
    ResetCalibrationCommand(Document *document, int row, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    int m_row = -1;
    QVector<Surface3DLink> m_links;
    Surface3D::MeshModifications m_meshModifications;
    int m_transformMode = 0;
};

// Gives the listed 3D surfaces one mesh file of the document's mesh file
// model, with no vertex or UV edits; undo gives each its former file and
// edits back. Rows that hold no 3D surface are left out.
class SetMeshToSurface3DCommand : public UndoCommand
{
public:
    SetMeshToSurface3DCommand(Document *document, const QVector<int> &rows, const QString &meshFileName,
        QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    struct Former {
        int row = -1;
        QString fileName;
        Surface3D::MeshModifications meshEdits;
        Surface3D::UvsModifications uvEdits;
    };
    QVector<Former> m_former;
    QString m_fileName;
};

// Adds a 3D model file to the document's mesh files ("Add 3D Mesh"); undo
// removes it again. Keeps a copy of the entry, with its loaded meshes, so
// that the redo after an undo needs no new load. No merge.
class Add3DMeshFileCommand : public UndoCommand
{
public:
    Add3DMeshFileCommand(Document *document, const Mesh3DFilePath &file, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

protected:
    // Remove3DMeshFileCommand runs the two the other way round.
    Add3DMeshFileCommand(Document *document, const Mesh3DFilePath &file, bool adding, QUndoCommand *parent);

private:
    void add();
    void remove();

    Mesh3DFilePath m_file;
    bool m_adding = true;
};

// Removes a 3D model file from the document's mesh files ("Remove 3D
// Mesh"); undo appends it again. No merge.
class Remove3DMeshFileCommand : public Add3DMeshFileCommand
{
public:
    Remove3DMeshFileCommand(Document *document, const Mesh3DFilePath &file, QUndoCommand *parent = nullptr);
};
