#include "undo/surface3dcommands.h"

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
    for (int i = 0; i < m_links.size(); ++i)
        document()->_insertSurface3DLink(m_row, i, m_links.at(i));
    surface->setMeshModifications(m_meshModifications);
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
