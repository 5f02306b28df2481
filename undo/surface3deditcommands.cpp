/*
 * Edits 3D surfaces: material, lights, render and transform mode, rotation, octree display, vertex
 * and UV handles, and calibration links. The constructors read the old state, so a command must be
 * built before the document changes. Material and light commands are stamped out by two macros and
 * write through document setters, while rotation and octree commands write to the surface and name
 * the signal that goes with the value. Handle commands share one apply that writes first and
 * announces afterwards. Adding and removing a link share insert and remove, which record what
 * really happened so that the reverse step undoes no more than that.
 */
#include "undo/surface3deditcommands.h"

#include "core/log.h"
#include "document/document.h"

#include <QtCore/QObject>

// --- Material ----------------------------------------------------------------------------

#define KOR_SURFACE3D_PARAM_COMMAND(Name, Type, commandId, getter, setter, text)                                 \
    Name::Name(Document *document, const QVector<int> &indexes, const Type &value, QUndoCommand *parent)         \
        : ChangeSurfacesParamCommand<Surface3D, Type>(                                                           \
            document, indexes, value, parent, [](const Surface3D &surface) { return Type(surface.getter()); },   \
            [](Document &target, int row, const Type &newValue) { target.setter(row, newValue); })               \
    {                                                                                                            \
        setText(QObject::tr(text));                                                                              \
    }                                                                                                            \
    int Name::id() const { return commandId; }

// Each use expands to a constructor and id(). The getter reads the old value from a surface,
// converted to the command's type, and the setter writes a value by row. The light commands
// further down follow the same pattern with a light id added. Ids must differ between classes,
// because QUndoStack offers two commands for merging when their ids are equal and not -1.
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DAmbiantColorCommand, QColor, 70021, ambientColor,
    _setSurface3DAmbiantColor, "Change Ambiant color")
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DSpecularColorCommand, QColor, 70022, specularColor,
    _setSurface3DSpecularColor, "Change Specular color")
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DShininessCommand, float, 70023, shininess, _setSurface3DShininess,
    "Change Shininess")
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DWireframeColorCommand, QColor, 70026, wireframeColor,
    _setSurface3DWireframeColor, "Change Wireframe color")
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DSolidColorCommand, QColor, 70027, solidColor,
    _setSurface3DSolidColor, "Change Solid color")
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DTextureColorCommand, QColor, 70028, textureColor,
    _setSurface3DTextureColor, "Change Texture color")

#undef KOR_SURFACE3D_PARAM_COMMAND

// --- Lights ------------------------------------------------------------------------------

#define KOR_SURFACE3D_LIGHT_COMMAND(Name, Type, commandId, getter, setter, text)                                 \
    Name::Name(Document *document, const QVector<int> &indexes, int lightId, const Type &value,                  \
        QUndoCommand *parent)                                                                                    \
        : ChangeSurfaces3DLightParamCommand<Type>(                                                               \
            document, indexes, lightId, value, parent,                                                           \
            [](const Surface3DLight &light) { return Type(light.getter()); },                                    \
            [](Document &target, int row, int light, const Type &newValue) { target.setter(row, light, newValue); }) \
    {                                                                                                            \
        setText(QObject::tr(text));                                                                              \
    }                                                                                                            \
    int Name::id() const { return commandId; }

KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightColorCommand, QVector3D, 70010, color, _setSurface3DLightColor,
    "Change Light Color")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightAttenuatedCommand, bool, 70011, isAttenuated,
    _setSurface3DLightAttenuated, "ChangeLight Attenuated")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightAttenuationTypeCommand, int, 70012, attenuationType,
    _setSurface3DLightAttenuationType, "Change Light Attenuation type")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightAttenuationCommand, float, 70013, attenuation,
    _setSurface3DLightAttenuation, "Change Light Attenuation")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightSpotCommand, bool, 70014, isSpot, _setSurface3DLightSpot,
    "Change Light Spot")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightSpotExponentCommand, float, 70016, spotExponent,
    _setSurface3DLightSpotExponent, "Change Light Spot exponent")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightSpotCutoffCommand, float, 70017, spotCutoff,
    _setSurface3DLightSpotCutoff, "Change Light Spot cutoff")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DShadowMapSizeCommand, int, 70018, shadowMapSize, _setSurface3DShadowMapSize,
    "Change Shadow Map Size")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DShadowMapSamplesCommand, int, 70019, shadowMapSamples,
    _setSurface3DShadowMapSamples, "Change Shadow Map Samples")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DShadowMapOffsetCommand, float, 70020, shadowMapOffset,
    _setSurface3DShadowMapOffset, "Change Shadow Map Offset")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DShadowMapPrecisionCommand, int, 70024, shadowMapLevel,
    _setSurface3DShadowMapPrecision, "Shadow Map Precision")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DShadowMapEnableCommand, bool, 70025, isShadowMapEnabled,
    _setSurface3DShadowMapEnabled, "Enabled/Disable Shadow Map")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightDistanceCommand, float, 70029, distance, _setSurface3DLightDistance,
    "Change Light Distance")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightLongitudeCommand, float, 70030, longitude, _setSurface3DLightLongitude,
    "Change Light Longitude")
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightLatitudeCommand, float, 70031, latitude, _setSurface3DLightLatitude,
    "Change Light Latitude")

#undef KOR_SURFACE3D_LIGHT_COMMAND

// --- Render mode -------------------------------------------------------------------------

ChangeRenderModeCommand::ChangeRenderModeCommand(Document *document, const QVector<int> &indexes, int renderMode,
    bool enabled, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_renderMode(renderMode)
    , m_enabled(enabled)
{
    // Rows that hold no 3D surface are left out here, so redo and undo need no check of their own.
    // A row listed twice is inserted once.
    for (int row : indexes) {
        if (!surfaceOfKind<Surface3D>(document, row, Q_FUNC_INFO, "3D surface"))
            continue;
        m_targets.insert(row);
        // The former flag is kept per row because a selection can be mixed. If row 1 had the mode
        // on and row 4 off, enabling both and undoing gives on for row 1 and off for row 4 again.
        m_oldFlags.insert(row, document->surface3DRenderModeEnabled(row, renderMode));
    }
}

void ChangeRenderModeCommand::redo()
{
    for (int row : qAsConst(m_targets))
        document()->_setSurface3DRenderMode(row, m_renderMode, m_enabled);
    // QUndoStack deletes a command that is obsolete after its redo, so an edit without targets
    // leaves no step that does nothing.
    if (isEmpty())
        setObsolete(true);
}

void ChangeRenderModeCommand::undo()
{
    for (int row : qAsConst(m_targets))
        document()->_setSurface3DRenderMode(row, m_renderMode, m_oldFlags.value(row));
}

// --- Transform mode ----------------------------------------------------------------------

SetTransformModeCommand::SetTransformModeCommand(Document *document, int row, const int &mode, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_newMode(mode)
{
    const Surface3D *surface = document->surface3DAt(row);
    if (!surface)
        return;
    // Stays unset for a row without a 3D surface; redo and undo then both return at once, and the
    // command has no text.
    m_valid = true;
    m_oldMode = surface->transformMode();
    // Copied now, since redo may throw these edits away and undo has no other source for them.
    m_meshModifications = surface->meshModifications();
    setText(QObject::tr("Change Calibration Mode"));
}

void SetTransformModeCommand::redo()
{
    // The surface is looked up by row on each run and its pointer is never kept, so a surface
    // object made anew in that row is found too.
    Surface3D *surface = m_valid ? document()->surface3DAt(m_row) : nullptr;
    if (!surface)
        return;
    // Leaving local mesh editing throws the vertex edits away; without the
    // file in the model the mesh and its edits stay and only the mode changes.
    if (m_oldMode == 2 && !surface->meshModifications().isEmpty())
        document()->_reloadSurface3DMesh(m_row);
    // Comes after the reload, so listeners told of the new mode below already find the reloaded
    // mesh. With old mode 2 and vertex edits the mesh is reloaded first; with old mode 0 this line
    // and the signal are all that happens.
    surface->setTransformMode(m_newMode);
    Q_EMIT document()->transformModeChanged(m_row);
}

void SetTransformModeCommand::undo()
{
    Surface3D *surface = m_valid ? document()->surface3DAt(m_row) : nullptr;
    if (!surface)
        return;
    surface->setTransformMode(m_oldMode);
    // Must be compared before the next line overwrites the surface's edits; afterwards the two
    // would be equal and the geometry signal would never go out.
    const bool restore = surface->meshModifications() != m_meshModifications;
    surface->setMeshModifications(m_meshModifications);
    // Works on the edits stored by the line above, so the two calls cannot change places.
    surface->applyMeshModifications();
    // The geometry signal goes out only when the edits really differ. Undoing a change from mode 0
    // to 1 that left them alone sends just the mode signal and spares the views a rebuild.
    if (restore)
        Q_EMIT document()->surface3DGeometryChanged(m_row);
    Q_EMIT document()->transformModeChanged(m_row);
}

// --- Rotation and octree display ---------------------------------------------------------

ChangeRotation3DCommand::ChangeRotation3DCommand(Document *document, int row, const QVector3D &rotation,
    QUndoCommand *parent)
    : ChangeValueCommand<Document, QVector3D, Surface3D>(document, row, rotation, &Surface3D::rotation3DEuler,
        &Surface3D::setRotation3DEuler, parent)
{
    // The setter passed to the base writes to the surface itself and not through a document
    // method, so the command has to name the document signal that belongs to the value.
    m_changedSignal = &Document::rotation3DChanged;
    setText(QObject::tr("Change the Mesh of the 3D Surface"));
}

// The surface takes flag and depth in one call, so the setter hands the current depth back
// unchanged. It is read at each write and not when the command is made: if the depth has become 4
// since, hiding the octree calls setShowOctree(false, 4) and does not bring an older depth back.
ChangeShowOctreeCommand::ChangeShowOctreeCommand(Document *document, int row, const bool &showOctree,
    QUndoCommand *parent)
    : ChangeValueCommand<Document, bool, Surface3D>(document, row, showOctree, &Surface3D::showOctree,
        [](Surface3D &surface, const bool &show) { surface.setShowOctree(show, surface.showOctreeDepth()); }, parent)
{
    m_changedSignal = &Document::showOctreeChanged;
    setText(showOctree ? QObject::tr("Show the octree") : QObject::tr("Hide the octree"));
}

// The counterpart of the command above: the depth changes and the current flag is passed through,
// so setting a depth does not make a hidden octree visible.
ChangeShowOctreeDepthCommand::ChangeShowOctreeDepthCommand(Document *document, int row, const int &depth,
    QUndoCommand *parent)
    : ChangeValueCommand<Document, int, Surface3D>(document, row, depth, &Surface3D::showOctreeDepth,
        [](Surface3D &surface, const int &value) { surface.setShowOctree(surface.showOctree(), value); }, parent)
{
    m_changedSignal = &Document::showOctreeDepthChanged;
    setText(QObject::tr("Change octree depth"));
}

// Flag and cell id share one setter as well; the current id is passed along so that showing or
// hiding keeps the chosen cell.
ChangeShowOctreeCellCommand::ChangeShowOctreeCellCommand(Document *document, int row, const bool &showCell,
    QUndoCommand *parent)
    : ChangeValueCommand<Document, bool, Surface3D>(document, row, showCell, &Surface3D::showOctreeCell,
        [](Surface3D &surface, const bool &show) { surface.setShowOctreeCell(show, surface.showOctreeCellID()); },
        parent)
{
    m_changedSignal = &Document::showOctreeCellChanged;
    setText(showCell ? QObject::tr("Show the octree cell") : QObject::tr("Hide the octree cell"));
}

// Passes the current visibility through, so another cell can be chosen while the display is off.
ChangeShowOctreeCellIDCommand::ChangeShowOctreeCellIDCommand(Document *document, int row, const QVector3D &cellID,
    QUndoCommand *parent)
    : ChangeValueCommand<Document, QVector3D, Surface3D>(document, row, cellID, &Surface3D::showOctreeCellID,
        [](Surface3D &surface, const QVector3D &cell) { surface.setShowOctreeCell(surface.showOctreeCell(), cell); },
        parent)
{
    m_changedSignal = &Document::showOctreeCellIDChanged;
    setText(QObject::tr("Change the octree cell"));
}

// --- Vertex and UV handles -----------------------------------------------------------------

template <class V>
void Surface3DHandlesCommand<V>::apply(const QMap<Surface3DHandleKey, V> &values, const char *signature)
{
    // The caller passes its own Q_FUNC_INFO; used here, the macro would name this template
    // function for redo and undo alike.
    qInfoMsg().noquote() << signature << m_handles;
    // Each row is announced once, after all its handles moved: the views
    // rebuild a surface's geometry per signal.
    QVector<int> touched;
    // A key is the row paired with the mesh index and vertex index. For the keys (2, (0, 5)), (2,
    // (0, 9)) and (4, (0, 1)) there are three writes, touched becomes 2, 4, and two announcements
    // follow.
    for (const Surface3DHandleKey &key : qAsConst(m_handles)) {
        // value() returns a default-constructed point for a key the map lacks, which would move
        // the handle to zero. Every key in m_handles therefore needs an entry in both the old and
        // the new values.
        write(key.first, key.second.first, key.second.second, values.value(key));
        if (!touched.contains(key.first))
            touched.append(key.first);
    }
    for (int row : qAsConst(touched))
        announce(row);
}

template class Surface3DHandlesCommand<QVector3D>;
template class Surface3DHandlesCommand<QPointF>;

namespace {

// The vertex's stage position with depth and its UV, or unset for a row that
// is not a 3D surface.
std::optional<QVector3D> vertexPositionAt(Document *document, int row, int meshIndex, int vertexIndex)
{
    // The command's name is written out because this runs in a free function, where Q_FUNC_INFO
    // would name the helper.
    Surface3D *surface = surfaceOfKind<Surface3D>(document, row, "ChangeS3DMeshHandlePosCommand", "3D surface");
    if (!surface)
        return std::nullopt;
    return surface->transformedVertex(meshIndex, vertexIndex);
}

std::optional<QPointF> vertexUvAt(Document *document, int row, int meshIndex, int vertexIndex)
{
    Surface3D *surface = surfaceOfKind<Surface3D>(document, row, "ChangeS3DUVMeshHandlePosCommand", "3D surface");
    if (!surface)
        return std::nullopt;
    return surface->vertexUv(meshIndex, vertexIndex);
}

// Turns an unset value into a null pointer, which tells the base constructor that there is no old
// value. The pointer leads into the optional itself. In the constructors below that is a temporary
// that lives until the base constructor returns, so the base may copy the value but must not keep
// the pointer.
template <class V>
const V *valueOrNull(const std::optional<V> &value)
{
    return value ? &*value : nullptr;
}

} // namespace

ChangeS3DMeshHandlePosCommand::ChangeS3DMeshHandlePosCommand(Document *document, int row, int meshIndex,
    int vertexIndex, const QVector3D &position, QUndoCommand *parent)
    : Surface3DHandlesCommand<QVector3D>(document, row, meshIndex, vertexIndex, position,
        valueOrNull(vertexPositionAt(document, row, meshIndex, vertexIndex)), parent)
{
    setText(QObject::tr("Change vertices position"));
}

void ChangeS3DMeshHandlePosCommand::redo()
{
    apply(m_newValues, Q_FUNC_INFO);
    // Same rule as for the render mode: a command without handles is dropped by the stack after
    // its first redo.
    if (isEmpty())
        setObsolete(true);
}

void ChangeS3DMeshHandlePosCommand::undo()
{
    apply(m_oldValues, Q_FUNC_INFO);
}

void ChangeS3DMeshHandlePosCommand::write(int row, int meshIndex, int vertexIndex, const QVector3D &value)
{
    // Called by apply() once per handle. Telling the views is left to announce(), which runs when
    // the last handle has been written.
    document()->_setSurface3DVertexPosition(row, meshIndex, vertexIndex, value);
}

void ChangeS3DMeshHandlePosCommand::announce(int row)
{
    Q_EMIT document()->surfaceChanged(row, SurfaceField::Handles, -1, nullptr);
}

ChangeS3DUVMeshHandlePosCommand::ChangeS3DUVMeshHandlePosCommand(Document *document, int row, int meshIndex,
    int vertexIndex, const QPointF &uv, QUndoCommand *parent)
    : Surface3DHandlesCommand<QPointF>(document, row, meshIndex, vertexIndex, uv,
        valueOrNull(vertexUvAt(document, row, meshIndex, vertexIndex)), parent)
{
    setText(QObject::tr("Change UV Position"));
}

void ChangeS3DUVMeshHandlePosCommand::redo()
{
    apply(m_newValues, Q_FUNC_INFO);
    if (isEmpty())
        setObsolete(true);
}

void ChangeS3DUVMeshHandlePosCommand::undo()
{
    apply(m_oldValues, Q_FUNC_INFO);
}

void ChangeS3DUVMeshHandlePosCommand::write(int row, int meshIndex, int vertexIndex, const QPointF &value)
{
    document()->_setSurface3DVertexUv(row, meshIndex, vertexIndex, value);
}

void ChangeS3DUVMeshHandlePosCommand::announce(int row)
{
    // One signal with UvX stands for the whole move, also when both coordinates changed.
    Q_EMIT document()->surfaceChanged(row, SurfaceField::UvX, -1, nullptr);
}

// --- Calibration links -----------------------------------------------------------------------

AddSurface3DLink::AddSurface3DLink(Document *document, int row, int linkIndex, const Surface3DLink &link,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_linkIndex(linkIndex)
    , m_link(link)
{
    setText(QObject::tr("Add a 3D2D link"));
}

void AddSurface3DLink::redo()
{
    insert();
}

void AddSurface3DLink::undo()
{
    remove();
}

void AddSurface3DLink::insert()
{
    // The document inserts nothing when no output holds the point any more;
    // the undo must then not take another link away.
    const int before = document()->surface3DLinkCount(m_row);
    const Surface3D *surface = document()->surface3DAt(m_row);
    // Has to be read before the insertion, which can itself link the surface to an output; read
    // later, it could not tell an older output from a new one.
    const bool linked = surface && surface->calibrationOutput();
    document()->_insertSurface3DLink(m_row, m_linkIndex, m_link);
    // The growth of the count shows whether the document took the link: 3 before and 4 after means
    // yes, 3 and 3 means no, and remove() then does nothing.
    m_linkIn = document()->surface3DLinkCount(m_row) > before;
    // True only if this insertion brought the output. A surface that already had one keeps it when
    // the link is taken out again.
    m_outputLinked = m_linkIn && !linked && surface->calibrationOutput();
}

void AddSurface3DLink::remove()
{
    if (!m_linkIn)
        return;
    document()->_removeSurface3DLink(m_row, m_linkIndex);
    // Cleared so that a second call does not take away whichever link has moved up to this index.
    m_linkIn = false;
    if (m_outputLinked) {
        if (Surface3D *surface = document()->surface3DAt(m_row))
            document()->_unlinkSurface3DFromOutput(surface);
        m_outputLinked = false;
    }
}

// The base constructor copies the link while it is still in the surface, which is what undo
// inserts again. With four links the indexes 0 to 3 are valid, while -1 and 4 are not.
RemoveSurface3DLink::RemoveSurface3DLink(Document *document, int row, int linkIndex)
    : AddSurface3DLink(document, row, linkIndex, document->surface3DLink(row, linkIndex))
    , m_valid(linkIndex >= 0 && linkIndex < document->surface3DLinkCount(row))
{
    setText(QObject::tr("Remove a 3D2D link"));
    // The link stands in the surface until the redo takes it out.
    m_linkIn = m_valid;
}

void RemoveSurface3DLink::redo()
{
    if (!m_valid) {
        setObsolete(true);
        return;
    }
    remove();
}

void RemoveSurface3DLink::undo()
{
    // Inserts only after a redo has taken the link out, so the link cannot end up in the surface
    // twice. If this insertion links the surface to an output, insert() notes it and the next redo
    // unlinks that output again.
    if (m_valid && !m_linkIn)
        insert();
}

// The new link starts as a copy of the old one, and only its 2D point is replaced, so the rest of
// the link carries over. Members are initialised in the order of their declaration, not of this
// list, so m_oldLink must stay declared before m_newLink.
UpdateSurface3DLink::UpdateSurface3DLink(Document *document, int row, int linkIndex, const QPointF &point2D,
    bool fullCalibration, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_linkIndex(linkIndex)
    , m_oldLink(document->surface3DLink(row, linkIndex))
    , m_newLink(m_oldLink)
    , m_fullCalibration(fullCalibration)
    , m_valid(linkIndex >= 0 && linkIndex < document->surface3DLinkCount(row))
{
    m_newLink.setPoint2D(point2D);
    setText(QObject::tr("Update 3D2D link"));
}

void UpdateSurface3DLink::redo()
{
    if (!m_valid) {
        setObsolete(true);
        return;
    }
    document()->_setSurface3DLink(m_row, m_linkIndex, m_newLink, m_fullCalibration);
}

void UpdateSurface3DLink::undo()
{
    // Uses the same calibration flag as redo. After a merge that took over a full calibration, the
    // undo asks for a full one too.
    if (m_valid)
        document()->_setSurface3DLink(m_row, m_linkIndex, m_oldLink, m_fullCalibration);
}

bool UpdateSurface3DLink::mergeWith(const QUndoCommand *other)
{
    // No time window: the updates of one drag merge until one asks for the
    // full calibration.
    if (!other || other->id() != id() || m_fullCalibration)
        return false;
    // Equal ids do not prove the class, hence the cast. Row and index must match, or the drag of
    // one link would swallow that of another. QUndoStack runs the newer command's redo before it
    // offers the merge, so an invalid command can still arrive here and has to be refused.
    const auto *newer = dynamic_cast<const UpdateSurface3DLink *>(other);
    if (!newer || newer->m_row != m_row || newer->m_linkIndex != m_linkIndex || !newer->m_valid)
        return false;
    // The old link stays that of the first update. A drag from (10, 10) over (12, 10) to (15, 11)
    // becomes one step, and its undo returns to (10, 10).
    m_newLink = newer->m_newLink;
    // Taking over the flag closes the step: after two updates without full calibration and a third
    // with it, all three are one command, and a fourth update is refused above and starts a new
    // one.
    m_fullCalibration = newer->m_fullCalibration;
    return true;
}
