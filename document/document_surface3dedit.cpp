/*
 * Reads and edits what a document row holds when it is a 3D surface: links, vertices, colours,
 * rotation, octree display and lights. Getters look the row up through surface3DAt and fall back
 * to a neutral value when it finds nothing. Setters without a leading underscore change nothing
 * themselves: they build an undo command from the row numbers and the new value and hand it to
 * pushCommand, many of them by way of pushUnlessEmpty. Setters with a leading underscore act on
 * the surface at once and record no undo step; those for links and shadow maps then emit signals
 * so that listeners can follow.
 */
#include "document/document.h"

#include "core/log.h"
#include "core/threadcheck.h"
#include "surface3d/surface3d.h"
#include "surface3d/surface3dlight.h"
#include "undo/surface3deditcommands.h"

namespace {

// What the getters hand out for a row that holds no 3D surface.
const Surface3DLink &emptyLink()
{
    // The getter returns a reference, so the fallback has to outlive the call. One shared static
    // object does, where a temporary would leave the caller with a dangling reference.
    static const Surface3DLink link;
    return link;
}

const Surface3D::MeshModifications &emptyMeshModifications()
{
    // Static for the same reason as the empty link: surface3DMeshModifications returns it by
    // reference.
    static const Surface3D::MeshModifications modifications;
    return modifications;
}

const Surface3D::UvsModifications &emptyUvsModifications()
{
    static const Surface3D::UvsModifications modifications;
    return modifications;
}

// Accepts the result of surface3DAt unchecked, null included. A light ID is a position from 0 to
// lightCount() - 1: with three lights, 2 gives the last one, while 3 and -1 give nullptr. The
// pointer refers to the surface's own light, so writing through it changes the surface.
Surface3DLight *lightOf(Surface3D *surface, int lightID)
{
    if (!surface || lightID < 0 || lightID >= surface->lightCount())
        return nullptr;
    return &surface->light(lightID);
}

// Pushes a command that found something to change; an empty one is dropped
// without opening a queued macro.
template <class Command>
void pushUnlessEmpty(Document *document, Command *command)
{
    // The command has to be constructed first, because only it can tell whether the edit changes
    // something. Until it is pushed it belongs to this function, hence the delete; after
    // pushCommand it is not touched here again.
    if (command->isEmpty()) {
        delete command;
        return;
    }
    document->pushCommand(command);
}

} // namespace

// --- Transform mode and links ---------------------------------------------------------------

int Document::transformMode(int index) const
{
    const Surface3D *surface = surface3DAt(index);
    // A row without a 3D surface reads as mode 0, so the result alone does not tell that case from
    // a surface whose mode is 0.
    return surface ? surface->transformMode() : 0;
}

void Document::setTransformMode(int index, int mode)
{
    pushCommand(new SetTransformModeCommand(this, index, mode));
}

int Document::surface3DLinkCount(int index) const
{
    const Surface3D *surface = surface3DAt(index);
    return surface ? surface->links().size() : 0;
}

// Both a wrong row and a wrong link index give the shared empty link rather than a failure. The
// result is a reference, so a caller that needs the link after the surface's links change should
// take a copy first.
const Surface3DLink &Document::surface3DLink(int index, int linkIndex) const
{
    const Surface3D *surface = surface3DAt(index);
    if (!surface || linkIndex < 0 || linkIndex >= surface->links().size())
        return emptyLink();
    return surface->links().at(linkIndex);
}

void Document::addSurface3DLink(int index, int meshID, int vertexID, const QPointF &point2D)
{
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    // The link is built before the check because calibrationOutputForLink judges the surface
    // together with this very link. When it finds no output, the local link is simply discarded
    // and no undo step appears.
    const Surface3DLink link(surface, meshID, vertexID, point2D);
    if (!calibrationOutputForLink(surface, link))
        return;
    // The current link count is the position just past the last link, so the new one is appended:
    // with links 0 to 3 present, it is given index 4.
    pushCommand(new AddSurface3DLink(this, index, surface->links().size(), link));
}

// The point and the flag are only passed on to the command. An index it finds nothing to change
// for leaves no undo step.
void Document::pushUpdateSurface3DLink(int index, int linkIndex, const QPointF &point2D, bool fullCalibration)
{
    pushUnlessEmpty(this, new UpdateSurface3DLink(this, index, linkIndex, point2D, fullCalibration));
}

void Document::pushRemoveSurface3DLink(int index, int linkIndex)
{
    pushUnlessEmpty(this, new RemoveSurface3DLink(this, index, linkIndex));
}

// Direct counterpart of pushRemoveSurface3DLink: it records no undo step, and a row or link index
// out of range is ignored without a signal.
void Document::_removeSurface3DLink(int index, int linkIndex)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface || linkIndex < 0 || linkIndex >= surface->links().size())
        return;
    surface->removeLink(linkIndex);
    // Sent after the removal, so linkIndex names the place the link used to have. A listener must
    // not use it to read the removed link back from the surface.
    Q_EMIT removeSurface3DLink(index, linkIndex);
    // The parameter index hides the model's index() method, hence the explicit this. First and
    // last index are the same because a single row changed.
    Q_EMIT dataChanged(this->index(index), this->index(index));
}

void Document::_setSurface3DLink(int index, int linkIndex, const Surface3DLink &link, bool fullCalibration)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface || linkIndex < 0 || linkIndex >= surface->links().size())
        return;
    surface->setLink(linkIndex, link, fullCalibration);
    // This signal carries only the row, not the link index, so a listener cannot tell from it
    // which link was replaced.
    Q_EMIT updateSurface3DLinks(index);
    Q_EMIT dataChanged(this->index(index), this->index(index));
}

// --- Vertex and UV edits ---------------------------------------------------------------------

const Surface3D::MeshModifications &Document::surface3DMeshModifications(int row) const
{
    // With a surface present the reference is to its own data and not to a snapshot; otherwise it
    // is to the shared empty object.
    const Surface3D *surface = surface3DAt(row);
    return surface ? surface->meshModifications() : emptyMeshModifications();
}

const Surface3D::UvsModifications &Document::surface3DUvsModifications(int row) const
{
    const Surface3D *surface = surface3DAt(row);
    return surface ? surface->uvsModifications() : emptyUvsModifications();
}

// Checks the row alone; meshID and vertexID go to the surface as they are. Unlike the link
// setters, it emits no signal of its own.
void Document::_setSurface3DVertexPosition(int index, int meshID, int vertexID, const QVector3D &position)
{
    KOR_MAIN_THREAD_ONLY();
    if (Surface3D *surface = surface3DAt(index))
        surface->setVertexPosition(meshID, vertexID, position);
}

void Document::_setSurface3DVertexUv(int index, int meshID, int vertexID, const QPointF &uv)
{
    KOR_MAIN_THREAD_ONLY();
    if (Surface3D *surface = surface3DAt(index))
        surface->setVertexUv(meshID, vertexID, uv);
}

// Undoable way to move a vertex: the point reaches the command still normalized, and the command
// decides whether there is a move to record.
void Document::setSurface3DMeshHandlePosition(int index, int meshID, int vertexID, const QVector3D &normalizedPoint)
{
    pushUnlessEmpty(this, new ChangeS3DMeshHandlePosCommand(this, index, meshID, vertexID, normalizedPoint));
}

void Document::setSurface3DUVMeshHandlePosition(int index, int meshID, int vertexID, const QPointF &normalizedPoint)
{
    pushUnlessEmpty(this, new ChangeS3DUVMeshHandlePosCommand(this, index, meshID, vertexID, normalizedPoint));
}

// --- Rotation, material and render mode --------------------------------------------------------

QVector3D Document::rotation3D(int index) const
{
    const Surface3D *surface = surface3DAt(index);
    // A row without a 3D surface gives the zero vector, the same answer as an unrotated surface.
    return surface ? surface->rotation3DEuler() : QVector3D();
}

QColor Document::surface3DWireframeColor(int index) const
{
    const Surface3D *surface = surface3DAt(index);
    // The default QColor is invalid, so isValid() tells a caller that the row held no 3D surface.
    // The two colour getters below do the same.
    return surface ? surface->renderWireframeColor() : QColor();
}

QColor Document::surface3DSolidColor(int index) const
{
    const Surface3D *surface = surface3DAt(index);
    return surface ? surface->renderSolidColor() : QColor();
}

QColor Document::surface3DTextureColor(int index) const
{
    const Surface3D *surface = surface3DAt(index);
    return surface ? surface->renderTextureColor() : QColor();
}

void Document::setRotation3D(int index, const QVector3D &rotation)
{
    // The compiler's own spelling of the signature differs between
    // compilers; the log reads alike everywhere.
    qLogMsg().noquote() << "void Document::setRotation3D(int, const QVector3D &)" << index;
    // The comparison happens here, before a command exists, so setting the current rotation again
    // adds no undo step. The log line above is written even then.
    const Surface3D *surface = surface3DAt(index);
    if (!surface || surface->rotation3DEuler() == rotation)
        return;
    pushCommand(new ChangeRotation3DCommand(this, index, rotation));
}

// One command covers the whole list of rows, so recolouring five surfaces is one undo step and not
// five. The colour and shininess setters below work alike.
void Document::setSurface3DWireframeColor(const QVector<int> &indexes, const QColor &val)
{
    pushUnlessEmpty(this, new ChangeSurface3DWireframeColorCommand(this, indexes, val));
}

void Document::setSurface3DSolidColor(const QVector<int> &indexes, const QColor &val)
{
    pushUnlessEmpty(this, new ChangeSurface3DSolidColorCommand(this, indexes, val));
}

void Document::setSurface3DTextureColor(const QVector<int> &indexes, const QColor &val)
{
    pushUnlessEmpty(this, new ChangeSurface3DTextureColorCommand(this, indexes, val));
}

void Document::setSurface3DAmbiantColor(const QVector<int> &indexes, const QColor &color)
{
    pushUnlessEmpty(this, new ChangeSurface3DAmbiantColorCommand(this, indexes, color));
}

void Document::setSurface3DSpecularColor(const QVector<int> &indexes, const QColor &color)
{
    pushUnlessEmpty(this, new ChangeSurface3DSpecularColorCommand(this, indexes, color));
}

void Document::setSurface3DShininess(const QVector<int> &indexes, float shininess)
{
    pushUnlessEmpty(this, new ChangeSurface3DShininessCommand(this, indexes, shininess));
}

bool Document::surface3DRenderModeEnabled(int index, int mode) const
{
    const Surface3D *surface = surface3DAt(index);
    return surface && surface->hasRenderMode(mode);
}

// Here index is a list of rows, while renderMode is a single mode that enabled switches on or off
// for them.
void Document::setSurface3DRenderMode(const QVector<int> &index, int renderMode, bool enabled)
{
    pushUnlessEmpty(this, new ChangeRenderModeCommand(this, index, renderMode, enabled));
}

// --- Octree display ---------------------------------------------------------------------------

void Document::setShowOctree(int index, bool showOctree)
{
    // Only the presence of a 3D surface is checked, not whether the value differs, so repeating
    // the current value still pushes a command. The other octree setters follow the same pattern.
    if (surface3DAt(index))
        pushCommand(new ChangeShowOctreeCommand(this, index, showOctree));
}

void Document::setShowOctreeDepth(int index, int depth)
{
    if (surface3DAt(index))
        pushCommand(new ChangeShowOctreeDepthCommand(this, index, depth));
}

void Document::setShowOctreeCell(int index, bool showCells)
{
    if (surface3DAt(index))
        pushCommand(new ChangeShowOctreeCellCommand(this, index, showCells));
}

void Document::setShowOctreeCellID(int index, const QVector3D &cellID)
{
    if (surface3DAt(index))
        pushCommand(new ChangeShowOctreeCellIDCommand(this, index, cellID));
}

// --- Lights -------------------------------------------------------------------------------------

#define KOR_SHADOW_MAP_SETTER(Name, Type, setter)                                                               \
    void Document::_setSurface3DShadowMap##Name(int index, int lightID, Type value)                             \
    {                                                                                                           \
        Surface3DLight *light = lightOf(surface3DAt(index), lightID);                                           \
        if (!light)                                                                                             \
            return;                                                                                             \
        light->setter(value);                                                                                   \
        Q_EMIT surfaceChanged(index, SurfaceField::Lights, int(lightID), nullptr);                              \
    }

// Each use defines a direct setter, here _setSurface3DShadowMapPrecision, which calls
// setShadowMapLevel on the light. A missing surface or light ends it silently; otherwise
// surfaceChanged follows the write, carrying the light ID so that listeners can tell which light
// changed. The second macro below defines the undoable slots instead, which take several rows but
// one light ID for them all.
KOR_SHADOW_MAP_SETTER(Precision, int, setShadowMapLevel)
KOR_SHADOW_MAP_SETTER(Enabled, bool, setShadowMapEnabled)
KOR_SHADOW_MAP_SETTER(Size, int, setShadowMapSize)
KOR_SHADOW_MAP_SETTER(Samples, int, setShadowMapSamples)
KOR_SHADOW_MAP_SETTER(Offset, float, setShadowMapOffset)

#undef KOR_SHADOW_MAP_SETTER

#define KOR_LIGHT_SLOT(slot, Command, Type)                                                                     \
    void Document::slot(const QVector<int> &idx, int lightID, Type value)                                       \
    {                                                                                                           \
        pushUnlessEmpty(this, new Command(this, idx, lightID, value));                                          \
    }

KOR_LIGHT_SLOT(setSurface3DLightDistance, ChangeS3DLightDistanceCommand, float)
KOR_LIGHT_SLOT(setSurface3DLightLongitude, ChangeS3DLightLongitudeCommand, float)
KOR_LIGHT_SLOT(setSurface3DLightLatitude, ChangeS3DLightLatitudeCommand, float)
KOR_LIGHT_SLOT(setSurface3DLightColor, ChangeS3DLightColorCommand, const QVector3D &)
KOR_LIGHT_SLOT(setSurface3DLightAttenuated, ChangeS3DLightAttenuatedCommand, bool)
KOR_LIGHT_SLOT(setSurface3DLightAttenuationType, ChangeS3DLightAttenuationTypeCommand, int)
KOR_LIGHT_SLOT(setSurface3DLightAttenuation, ChangeS3DLightAttenuationCommand, float)
KOR_LIGHT_SLOT(setSurface3DLightSpot, ChangeS3DLightSpotCommand, bool)
KOR_LIGHT_SLOT(setSurface3DLightSpotExponent, ChangeS3DLightSpotExponentCommand, float)
KOR_LIGHT_SLOT(setSurface3DLightSpotCutoff, ChangeS3DLightSpotCutoffCommand, float)
KOR_LIGHT_SLOT(setSurface3DShadowMapPrecision, ChangeS3DShadowMapPrecisionCommand, int)
KOR_LIGHT_SLOT(setSurface3DShadowMapEnabled, ChangeS3DShadowMapEnableCommand, bool)
KOR_LIGHT_SLOT(setSurface3DShadowMapSize, ChangeS3DShadowMapSizeCommand, int)
KOR_LIGHT_SLOT(setSurface3DShadowMapSamples, ChangeS3DShadowMapSamplesCommand, int)
KOR_LIGHT_SLOT(setSurface3DShadowMapOffset, ChangeS3DShadowMapOffsetCommand, float)

#undef KOR_LIGHT_SLOT
