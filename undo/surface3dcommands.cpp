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
