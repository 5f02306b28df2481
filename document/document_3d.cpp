/*
 * Applies the document's edits to 3D surfaces: edit mode, calibration links, the output a surface
 * is calibrated on, colours, lights and mesh. The setters find the surface by row, change it in
 * place and emit a signal for the views; a row without a 3D surface is ignored. Resetting a
 * calibration and assigning a mesh file go through undo commands instead. The calibration output
 * is kept in two places, m_calibrationOutputs and the surface itself, and the link and unlink
 * methods update both together.
 */
#include "document/document.h"

#include "core/threadcheck.h"
#include "document/outputmodel.h"
#include "outputs/output.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "undo/surface3dcommands.h"

#include <QtGui/QPolygonF>

// The cast gives null when the row holds another kind of surface, and a null from surfaceAt stays
// null, so callers test the result before using it.
Surface3D *Document::surface3DAt(int row) const
{
    return dynamic_cast<Surface3D *>(surfaceAt(row));
}

// --- 3D edit mode ------------------------------------------------------------------------

Surface3D::EditMode3D Document::editMode3D(int index) const
{
    const Surface3D *surface = surface3DAt(index);
    // A row without a 3D surface answers the same as a 3D surface that is not being edited.
    return surface ? surface->editMode3D() : Surface3D::EditMode3DNone;
}

void Document::_setEditMode3D(int index, Surface3D::EditMode3D editMode)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    // Announced also for the mode held: the views rebuild their handles on
    // the signal.
    const Surface3D::EditMode3D oldMode = surface->editMode3D();
    // The old mode had to be read before this call, since the signal reports both modes.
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
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    // Does nothing, and emits nothing, when the surface has no recorded output.
    _unlinkSurface3DFromOutput(surface);
    surface->resetCalibration();
    // The vertex edits go (the file's geometry comes back); the UV edits stay.
    if (mesh3DOfFile(surface->meshPath()).constData()) {
        _reloadSurface3DMesh(index);
    } else {
        // No mesh is held for the file, so there is nothing to reload: the vertex edits are
        // cleared on the surface and the geometry change is announced from here.
        surface->clearMeshModifications();
        Q_EMIT surface3DGeometryChanged(index);
    }
    Q_EMIT transformModeChanged(index);
}

void Document::_insertSurface3DLink(int index, int linkIndex, const Surface3DLink &link)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    // Null when no output contains the points that count; the link is then dropped without a
    // signal and the stored links stay as they were.
    Output *output = calibrationOutputForLink(surface, link);
    if (!output)
        return;
    if (!surface->calibrationOutput())
        _linkSurface3DToOutput(surface, output);
    surface->insertLink(linkIndex, link);
    Q_EMIT insertSurface3DLink(index, linkIndex);
    // The parameter hides the model's index() method, hence the explicit this.
    Q_EMIT dataChanged(this->index(index), this->index(index));
}

// Prefers the current output as long as it contains the new point. Failing that, it looks for one
// output that contains the new point together with the links already held: with three links held,
// four points must fit.
Output *Document::calibrationOutputForLink(Surface3D *surface, const Surface3DLink &link) const
{
    Output *current = surface->calibrationOutput();
    if (current && current->containsStagePoint(link.point2D()))
        return current;
    QPolygonF points;
    // Without a current output the held links are left out and the new point alone decides.
    if (current) {
        for (const Surface3DLink &held : surface->links())
            points.append(held.point2D());
    }
    points.append(link.point2D());
    return outputContainingPoints(points);
}

// Returns the first output, in the model's order, that contains every point, so where outputs
// overlap the earlier one wins. If the first contains one of two points and the second contains
// both, the second is returned.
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
    KOR_MAIN_THREAD_ONLY();
    m_calibrationOutputs.insert(surface, output);
    surface->setCalibrationOutput(output, true);
    // The output is recorded even for a surface that has no row; only the signal needs one.
    const int row = surfaceRow(surface);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
}

void Document::_unlinkSurface3DFromOutput(Surface3D *surface)
{
    KOR_MAIN_THREAD_ONLY();
    // Nothing removed means no output was recorded, so a repeated unlink ends here without a
    // signal.
    if (!m_calibrationOutputs.remove(surface))
        return;
    surface->setCalibrationOutput(nullptr, true);
    const int row = surfaceRow(surface);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
}

// --- Direct setters for controls ----------------------------------------------------------

namespace {

// The light of the 3D surface, or null for another row or light index.
Surface3DLight *lightOf(Surface3D *surface, int lightID)
{
    // With three lights, IDs 0 to 2 pass, while -1 and 3 give null. A null surface is accepted, so
    // callers can pass the result of surface3DAt directly.
    if (!surface || lightID < 0 || lightID >= surface->lightCount())
        return nullptr;
    // Points at the surface's own light, so a setter called through it changes the surface.
    return &surface->light(lightID);
}

} // namespace

void Document::_setRotation3D(int index, const QVector3D &rotation)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    surface->setRotation3DEuler(rotation);
    Q_EMIT rotation3DChanged(index);
}

void Document::_setSurface3DWireframeColor(int index, const QColor &color)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    // A colour equal to the rendered one ends here, so no signal goes out for it.
    if (!surface || surface->renderWireframeColor() == color)
        return;
    surface->setWireframeColor(color);
    Q_EMIT wireframeColorChanged(index);
}

void Document::_setSurface3DSolidColor(int index, const QColor &color)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface || surface->renderSolidColor() == color)
        return;
    surface->setSolidColor(color);
    Q_EMIT solidColorChanged(index);
}

void Document::_setSurface3DTextureColor(int index, const QColor &color)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface || surface->renderTextureColor() == color)
        return;
    surface->setTextureColor(color);
    Q_EMIT textureColorChanged(index);
}

void Document::_setSurface3DAmbiantColor(int index, const QColor &color, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    surface->setAmbientColor(color);
    // The sender is only passed along, which lets a receiver recognise a change it made itself.
    // The -1 stands where the light setters put their light ID.
    Q_EMIT surfaceChanged(index, SurfaceField::AmbientColor, -1, sender);
}

void Document::_setSurface3DSpecularColor(int index, const QColor &color)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    surface->setSpecularColor(color);
    Q_EMIT specularColorChanged(index);
}

void Document::_setSurface3DShininess(int index, float shininess)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    surface->setShininess(shininess);
    Q_EMIT shininessChanged(index);
}

void Document::_setSurface3DRenderMode(int index, int renderMode, bool enabled, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    surface->setRenderMode(renderMode, enabled);
    Q_EMIT surfaceChanged(index, SurfaceField::RenderMode, -1, sender);
}

// Generates one setter per light property. Distance with float and setDistance becomes
// _setSurface3DLightDistance(int, int, float, const void *). A wrong row and a wrong light ID both
// end at the null test, with no signal.
#define KOR_LIGHT_SETTER(Name, Type, setter)                                                                    \
    void Document::_setSurface3DLight##Name(int index, int lightID, Type value, const void *sender)             \
    {                                                                                                           \
        Surface3DLight *light = lightOf(surface3DAt(index), lightID);                                           \
        if (!light)                                                                                             \
            return;                                                                                             \
        light->setter(value);                                                                                   \
        Q_EMIT surfaceChanged(index, SurfaceField::Lights, int(lightID), sender);                               \
    }

KOR_LIGHT_SETTER(Position, const QVector3D &, setPosition)
KOR_LIGHT_SETTER(Distance, float, setDistance)
KOR_LIGHT_SETTER(Longitude, float, setLongitude)
KOR_LIGHT_SETTER(Latitude, float, setLatitude)
KOR_LIGHT_SETTER(Color, const QVector3D &, setColor)
KOR_LIGHT_SETTER(Attenuated, bool, setAttenuated)
KOR_LIGHT_SETTER(AttenuationType, int, setAttenuationType)
KOR_LIGHT_SETTER(Attenuation, float, setAttenuation)
KOR_LIGHT_SETTER(Spot, bool, setSpot)
KOR_LIGHT_SETTER(SpotLookAt, const QVector3D &, setSpotLookAt)
KOR_LIGHT_SETTER(SpotExponent, float, setSpotExponent)
KOR_LIGHT_SETTER(SpotCutoff, float, setSpotCutoff)

#undef KOR_LIGHT_SETTER

void Document::setMeshFileToSurfaces(const QVector<int> &indexes, int meshRow)
{
    if (meshRow < 0 || meshRow >= m_mesh3DFiles->rowCount())
        return;
    const QString fileName = m_mesh3DFiles->entry(meshRow).fileName();
    // One differing row is enough to go on. If rows 2 and 5 use a.obj and b.obj, choosing b.obj
    // runs the commands for both; if both already use b.obj, nothing is pushed.
    bool differs = false;
    for (int row : indexes) {
        const Surface3D *surface = surface3DAt(row);
        if (surface && surface->meshPath().fileName() != fileName)
            differs = true;
    }
    if (!differs)
        return;
    // The macro groups the resets and the mesh change into a single undo step.
    beginMacro(tr("Set Mesh to Surface"));
    for (int row : indexes)
        pushCommand(new ResetCalibrationCommand(this, row));
    pushCommand(new SetMeshToSurface3DCommand(this, indexes, fileName));
    endMacro();
}

void Document::_setSurface3DMeshFile(int index, const QString &fileName, const Surface3D::MeshModifications &meshEdits,
    const Surface3D::UvsModifications &uvEdits)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    // The file's entry carries the loaded meshes; a name no entry holds
    // leaves the surface without a model.
    Mesh3DFilePath path;
    // This path serves first as a search key holding just the name; when an entry matches, it is
    // replaced by that entry.
    path.setFileName(fileName);
    const int row = m_mesh3DFiles->indexOf(path);
    if (row >= 0)
        path = m_mesh3DFiles->entry(row);
    surface->setMeshModifications(meshEdits);
    surface->setUvsModifications(uvEdits);
    surface->setMesh(path, path.mesh3D(), path.mesh2D());
    // Comes after setMesh so that the edits stored above are applied to the new mesh, not the
    // previous one.
    surface->applyModifications();
    Q_EMIT meshInSurface3DChanged(index);
}
