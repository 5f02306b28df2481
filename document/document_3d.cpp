#include "document/document.h"

#include "outputs/output.h"
#include "outputs/outputmodel.h"
#include "surface3d/surface3d.h"
#include "undo/surface3dcommands.h"

#include <QtGui/QPolygonF>

Surface3D *Document::surface3DAt(int row) const
{
    return dynamic_cast<Surface3D *>(surfaceAt(row));
}

// --- 3D edit mode ------------------------------------------------------------------------

Surface3D::EditMode3D Document::editMode3D(int index) const
{
    const Surface3D *surface = surface3DAt(index);
    return surface ? surface->editMode3D() : Surface3D::EditMode3DNone;
}

void Document::_setEditMode3D(int index, Surface3D::EditMode3D editMode)
{
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    // Announced also for the mode held: the views rebuild their handles on
    // the signal.
    const Surface3D::EditMode3D oldMode = surface->editMode3D();
    surface->setEditMode3D(editMode);
    Q_EMIT mode3DChanged(index, oldMode, editMode);
}

// --- Calibration -------------------------------------------------------------------------

void Document::resetCalibration(int index)
{
    pushCommand(new ResetCalibrationCommand(this, index));
}

void Document::_resetCalibration(int index)
{
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    _unlinkSurface3DFromOutput(surface);
    surface->resetCalibration();
    // The vertex edits go; the UV edits stay.
    surface->setMeshModifications(Surface3D::MeshModifications());
    Q_EMIT surface3DGeometryChanged(index);
    Q_EMIT transformModeChanged(index);
}

void Document::_insertSurface3DLink(int index, int linkIndex, const Surface3DLink &link)
{
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    Output *output = calibrationOutputForLink(surface, link);
    if (!output)
        return;
    if (!surface->calibrationOutput())
        _linkSurface3DToOutput(surface, output);
    surface->insertLink(linkIndex, link);
    Q_EMIT insertSurface3DLink(index, linkIndex);
    Q_EMIT dataChanged(this->index(index), this->index(index));
}

Output *Document::calibrationOutputForLink(Surface3D *surface, const Surface3DLink &link) const
{
    Output *current = surface->calibrationOutput();
    if (current && current->containsStagePoint(link.point2D()))
        return current;
    QPolygonF points;
    if (current) {
        for (const Surface3DLink &held : surface->links())
            points.append(held.point2D());
    }
    points.append(link.point2D());
    return outputContainingPoints(points);
}

Output *Document::outputContainingPoints(const QPolygonF &points) const
{
    for (Output *output : m_outputModel->outputs()) {
        bool containsAll = true;
        for (const QPointF &point : points) {
            if (!output->containsStagePoint(point)) {
                containsAll = false;
                break;
            }
        }
        if (containsAll)
            return output;
    }
    return nullptr;
}

void Document::_linkSurface3DToOutput(Surface3D *surface, Output *output)
{
    m_calibrationOutputs.insert(surface, output);
    surface->setCalibrationOutput(output, true);
    const int row = surfaceRow(surface);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
}

void Document::_unlinkSurface3DFromOutput(Surface3D *surface)
{
    if (!m_calibrationOutputs.remove(surface))
        return;
    surface->setCalibrationOutput(nullptr, true);
    const int row = surfaceRow(surface);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
}
