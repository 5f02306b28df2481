/*
 * Resets the calibration of 3D surfaces, swaps their mesh file, and adds or removes mesh files of
 * the document. The constructors copy the state that redo will overwrite, so a command must be
 * built before its change is made. Surfaces are fetched again by row at each run, which relies on
 * the undo stack replaying edits in order, so that a row means the same surface as before.
 */
#include "undo/surface3dcommands.h"

#include "core/log.h"
#include "document/document.h"

ResetCalibrationCommand::ResetCalibrationCommand(Document *document, int row, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
{
    const Surface3D *surface = document->surface3DAt(row);
    if (!surface)
        return;
    setText(QObject::tr("Reset Calibration"));
    m_links = surface->links();
    m_meshModifications = surface->meshModifications();
    m_transformMode = surface->transformMode();
}

void ResetCalibrationCommand::redo()
{
    document()->_resetCalibration(m_row);
}

void ResetCalibrationCommand::undo()
{
    Surface3D *surface = document()->surface3DAt(m_row);
    if (!surface)
        return;
    surface->setTransformMode(m_transformMode);
    // The links go in by rising index, so after a reset each one lands at the end of the list
    // built so far: 0, then 1, then 2.
    for (int i = 0; i < m_links.size(); ++i)
        document()->_insertSurface3DLink(m_row, i, m_links.at(i));
    // The saved vertex edits go back into the map and into the mesh.
    surface->setMeshModifications(m_meshModifications);
    document()->giveSurface3DMeshes(surface);
    // The mode was set on the surface directly, so the command emits the signal itself, and does
    // so last, when links and vertex edits are back too.
    Q_EMIT document()->transformModeChanged(m_row);
}

SetMeshToSurface3DCommand::SetMeshToSurface3DCommand(Document *document, const QVector<int> &rows,
    const QString &meshFileName, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_fileName(meshFileName)
{
    setText(QObject::tr("Change 3D Mesh"));
    for (int row : rows) {
        const Surface3D *surface = document->surface3DAt(row);
        if (!surface)
            continue;
        // Former files and edits are kept per row, as the surfaces may have had different meshes
        // before they all received the same one.
        m_former.append({row, surface->meshPath().fileName(), surface->meshModifications(), surface->uvsModifications()});
    }
}

void SetMeshToSurface3DCommand::redo()
{
    for (const Former &former : qAsConst(m_former))
        document()->_setSurface3DMeshFile(former.row, m_fileName, {}, {});
}

void SetMeshToSurface3DCommand::undo()
{
    for (const Former &former : qAsConst(m_former))
        document()->_setSurface3DMeshFile(former.row, former.fileName, former.meshEdits, former.uvEdits);
}

Add3DMeshFileCommand::Add3DMeshFileCommand(Document *document, const Mesh3DFilePath &file, QUndoCommand *parent)
    : Add3DMeshFileCommand(document, file, true, parent)
{
}

// The flag gives the direction of redo, and undo runs the opposite one. With true, redo adds and
// undo removes; Remove3DMeshFileCommand passes false and needs no redo or undo of its own.
Add3DMeshFileCommand::Add3DMeshFileCommand(Document *document, const Mesh3DFilePath &file, bool adding,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_file(file)
    , m_adding(adding)
{
    setText(adding ? QObject::tr("Add 3D Mesh") : QObject::tr("Remove 3D Mesh"));
}

void Add3DMeshFileCommand::redo()
{
    if (m_adding)
        add();
    else
        remove();
}

void Add3DMeshFileCommand::undo()
{
    if (m_adding)
        remove();
    else
        add();
}

void Add3DMeshFileCommand::add()
{
    qInfoMsg() << Q_FUNC_INFO << m_file.fileName();
    document()->_addMesh3DFile(m_file);
}

void Add3DMeshFileCommand::remove()
{
    qInfoMsg() << Q_FUNC_INFO << m_file.fileName();
    document()->_removeMesh3DFile(m_file);
}

Remove3DMeshFileCommand::Remove3DMeshFileCommand(Document *document, const Mesh3DFilePath &file,
    QUndoCommand *parent)
    : Add3DMeshFileCommand(document, file, false, parent)
{
}
