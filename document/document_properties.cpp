// The document's edits of surface properties that are not geometry: the
// slots that push their undo commands, the direct setters those commands and
// the surface controller call, and the visual look-ups.

#include "document/document.h"

#include "core/installable.h"
#include "core/log.h"
#include "core/threadcheck.h"
#include "document/newsurfacevisual.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"
#include "undo/appearancecommands.h"
#include "undo/changevaluecommand.h"
#include "undo/maskcommands.h"
#include "undo/warpingcommands.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QColor>

#include <cmath>
#include <typeinfo>

namespace {

// The surface list's row changed; column 0, every role.
void announceRow(Document *document, int row)
{
    const QModelIndex index = document->index(row, 0);
    // An empty role vector tells the views that any role may have changed, so they read the whole
    // cell again.
    Q_EMIT document->dataChanged(index, index, QVector<int>());
}

// The surface at a row as a quad (or one of its kinds), null otherwise; both
// cases that are not a quad are logged under the calling setter's name.
Quad *quadAt(const Document *document, int row, const char *function)
{
    // The surface is kept apart from the cast result so that the log line can tell a row outside
    // the list from a row holding another kind of surface.
    Surface *surface = document->surfaceAt(row);
    // A dynamic_cast of a null pointer gives null, so the single test below covers both the
    // missing row and the wrong kind.
    auto *quad = dynamic_cast<Quad *>(surface);
    if (!quad)
        qLogMsg() << function << "row" << row << (surface ? "holds no quad" : "is outside the list") << "; nothing changed";
    return quad;
}

// The surface at a row, or null after a log line. The setters pass Q_FUNC_INFO as the function, so
// the log names the setter that was called and not this helper.
Surface *surfaceOrLog(const Document *document, int row, const char *function)
{
    Surface *surface = document->surfaceAt(row);
    if (!surface)
        qLogMsg() << function << "row" << row << "is outside the list; nothing changed";
    return surface;
}

// A colour component as the colour keeps it: value times 255, truncated.
int componentByte(double value)
{
    // The cast drops the fraction: 0.5 gives 127.5 and becomes 127, 0.999 gives 254.7 and becomes
    // 254, and only a full 1.0 reaches 255.
    return int(value * 255.0);
}

// The enumerators double as indexes into the components array of setColorComponent(), so their
// order and the order of that array's initialiser must change together.
enum ColorComponent { AlphaComponent, RedComponent, GreenComponent, BlueComponent };

// Sets one component of a surface's modulation colour. False, with nothing
// changed, when the component already has the value. The value is clamped
// to 0..1 first: out of range, the colour would turn invalid and the surface
// would draw in no colour at all; a NaN changes nothing.
bool setColorComponent(Surface *surface, ColorComponent component, double value)
{
    // This test has to come before the others: a NaN compares unequal to everything, so it would
    // pass the equality check below and reach a conversion to int that has no defined result.
    if (std::isnan(value))
        return false;
    value = qBound(0.0, value, 1.0);
    const QColor color = surface->modulationColor();
    // Listed in the order of ColorComponent: alpha first, then red, green and blue.
    double components[4] = {color.alphaF(), color.redF(), color.greenF(), color.blueF()};
    // The comparison uses the clamped value. A request for 1.7 on a component already at 1.0 is
    // clamped to 1.0, found equal and reported as no change, so the caller emits no signal.
    if (components[component] == value)
        return false;
    components[component] = value;
    // QColor takes red, green, blue and then alpha, which is not the array's order, so the
    // components are picked by name. The colour is rebuilt whole because the surface takes it as
    // one value.
    surface->setModulationColor(QColor(componentByte(components[RedComponent]),
        componentByte(components[GreenComponent]), componentByte(components[BlueComponent]),
        componentByte(components[AlphaComponent])));
    return true;
}

// Takes the first selected row out of the selection; the caller puts it back
// with reselect() once the change is made. An invalid index when none.
QPersistentModelIndex deselectFirst(QItemSelectionModel *selection)
{
    // Lists only rows selected across all their columns, each one by its index in column 0.
    const QModelIndexList rows = selection->selectedRows(0);
    if (rows.isEmpty())
        return QPersistentModelIndex();
    // A persistent index follows its row if rows move before reselect() runs, and turns invalid if
    // the row is removed.
    const QPersistentModelIndex first(rows.first());
    selection->select(first, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return first;
}

// Does nothing for an invalid index, which is what deselectFirst() returns when no row was
// selected and what a removed row leaves behind. The Select flag adds the row to the selection and
// leaves other selected rows alone.
void reselect(QItemSelectionModel *selection, const QPersistentModelIndex &index)
{
    if (index.isValid())
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

// --- Slots -----------------------------------------------------------------------------------

void Document::setName(int index, QString name)
{
    const Surface *surface = surfaceAt(index);
    // An unknown row, an empty name and the name already held push nothing, so none of them leaves
    // an undo step. The last test also keeps a surface's own current name from going through the
    // unique name generator.
    if (!surface || name.isEmpty() || name == surface->name())
        return;
    // The name is made unique before the command is built, so the command carries the final name.
    // _setSurfaceNames() stores what it is given without checking for duplicates.
    pushCommand(new ChangeNameCommand(this, index, generateUniqueSurfaceName(name)));
}

// The whole list goes into one command, so locking several surfaces is undone in one step.
void Document::setLocked(QVector<int> indexes, bool locked)
{
    pushCommand(new ChangeLockedCommand(this, indexes, locked));
}

// Visibility, blending, flip, colour components and mask inversion share one command class. The
// SurfaceField argument says which property the value belongs to, so field and value type have to
// match in each of these slots.
void Document::setVisible(QVector<int> indexes, bool visible)
{
    pushCommand(new ChangeSurfaceValuesCommand(this, SurfaceField::Visible, indexes, visible));
}

// A single surface goes through the same command as a one-element list.
void Document::setVisible(int index, bool visible)
{
    pushCommand(new ChangeSurfaceValuesCommand(this, SurfaceField::Visible, {index}, visible));
}

// The blend mode travels as a plain int, since the shared command carries values of several types.
void Document::setBlendMode(QVector<int> indexes, Surface::BlendModes blend)
{
    pushCommand(new ChangeSurfaceValuesCommand(this, SurfaceField::BlendMode, indexes, int(blend)));
}

void Document::setUvFlip(QVector<int> indexes, Surface::Flips uvFlip)
{
    pushCommand(new ChangeSurfaceValuesCommand(this, SurfaceField::UvFlip, indexes, int(uvFlip)));
}

// The opacity is passed on as given. The limit to 0..1 is applied in setColorComponent(), when
// _setOpacity() changes the surface; red, green and blue are treated the same way.
void Document::setOpacity(QVector<int> indexes, double opacity)
{
    pushCommand(new ChangeSurfaceValuesCommand(this, SurfaceField::Opacity, indexes, opacity));
}

void Document::setRed(QVector<int> indexes, double red)
{
    pushCommand(new ChangeSurfaceValuesCommand(this, SurfaceField::Red, indexes, red));
}

void Document::setGreen(QVector<int> indexes, double green)
{
    pushCommand(new ChangeSurfaceValuesCommand(this, SurfaceField::Green, indexes, green));
}

void Document::setBlue(QVector<int> indexes, double blue)
{
    pushCommand(new ChangeSurfaceValuesCommand(this, SurfaceField::Blue, indexes, blue));
}

void Document::setInvertMask(QVector<int> indexes, bool inverted)
{
    pushCommand(new ChangeSurfaceValuesCommand(this, SurfaceField::InvertMask, indexes, inverted));
}

// The switch, the gamma and all four sides travel together, so a single undo step covers the
// complete soft edge setup.
void Document::setSoftEdgeSettings(int index, bool active, double gamma, SoftEdgePartSettings left,
    SoftEdgePartSettings right, SoftEdgePartSettings top, SoftEdgePartSettings bottom)
{
    pushCommand(new ChangeSoftEdgeSettingsCommand(this, index, active, gamma, left, right, top, bottom));
}

// Carries the full set of mesh settings, not just the one that changed, so callers must fill in
// the present value of every setting they want to keep.
void Document::modifyMeshSettings(QVector<int> indexes, bool meshEnabled, bool bezierEnabled, bool showUvGrid,
    bool showMeshGrid, bool inputOutputLinked, QSize size, int subdivisionLevel)
{
    pushCommand(new ModifyMeshSettingsCommand(this, indexes, meshEnabled, bezierEnabled, showUvGrid, showMeshGrid,
        inputOutputLinked, size, subdivisionLevel));
}

void Document::resetMesh(QVector<int> indexes)
{
    pushCommand(new ResetMeshCommand(this, indexes));
}

void Document::spherizeMesh(QVector<int> indexes)
{
    pushCommand(new SpherizeMeshCommand(this, indexes));
}

void Document::modifyMaskSettings(QVector<int> indexes, bool maskEnabled, bool invertedMask,
    Quad::Attachment attachTo)
{
    // A new mask is drawn point by point in the stage editor; the macro keeps
    // the drawing and the switch-on together as one step.
    const Quad *first = indexes.isEmpty() ? nullptr : dynamic_cast<const Quad *>(surfaceAt(indexes.first()));
    // Only the first surface of the list decides whether a macro is opened. If it is no quad,
    // already has its mask on, or the mask is being switched off, the command below is pushed on
    // its own. An empty list gives a null pointer and also skips the macro.
    if (first && !first->isMaskEnabled() && maskEnabled)
        beginMacro(tr("Create Quad Mask"));
    // Pushed after beginMacro() so that switching the mask on becomes part of the macro, which is
    // still open when this method returns.
    pushCommand(new ModifyMaskSettingsCommand(this, indexes, maskEnabled, invertedMask, attachTo));
}

void Document::resetQuadMask(int index)
{
    // The macro is opened before the push, so the reset becomes part of it; it is still open on
    // return.
    beginMacro(tr("Reset Quad Mask"));
    pushCommand(new ResetQuadMaskCommand(this, index));
}

void Document::resetMask(int index)
{
    beginMacro(tr("Reset Mask"));
    pushCommand(new ResetMaskCommand(this, index));
    // The emptied mask is drawn again point by point: the stage editor ends
    // the macro when that drawing is committed or dropped, as it does for a
    // new mask.
    if (dynamic_cast<const Mask *>(surfaceAt(index)))
        setEditMode(index, 1);
}

// --- Visual look-ups ---------------------------------------------------------------------------

int Document::visualId(int index) const
{
    // A group's own answer is the id its members share.
    const Surface *surface = surfaceAt(index);
    // -1 stands for a row outside the list.
    return surface ? surface->visualId() : -1;
}

KVVisual *Document::visual(int surface_index) const
{
    const Surface *surface = surfaceAt(surface_index);
    // Null when the row is outside the list or no media model is set, so callers must check the
    // result.
    return surface && m_mediaModel ? m_mediaModel->visualById(surface->visualId(), false) : nullptr;
}

KVVisual *Document::editedVisual() const
{
    return m_mediaModel ? m_mediaModel->visualById(m_editedVisualId, false) : nullptr;
}

int Document::getVisualIdForNewSurface() const
{
    // An installed NewSurfaceVisual has the first say; the document's default visual is used only
    // when none is installed.
    if (const NewSurfaceVisual *window = CFInstallable<NewSurfaceVisual>::installed())
        return window->visualIdForNewSurface(*this);
    return getDefaultVisualId();
}

int Document::visualIdForDrawnSurface() const
{
    // -1 in m_editedVisualId means that no visual is being edited. Otherwise the edited visual
    // takes precedence over the choice for new surfaces.
    return m_editedVisualId != -1 ? m_editedVisualId : getVisualIdForNewSurface();
}

// --- Direct setters: names, flags, blending --------------------------------------------------

void Document::_setSurfaceNames(int row, const QString &name)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    if (!surface)
        return;
    // Read before the change, because both the name count and the signal still need the old name.
    const QString oldName = surface->name();
    surface->setName(name);
    // One use is taken off the old name and one added to the new one, keeping the counts in step
    // with the names in the list. Renaming to the same name cancels out to no change, though the
    // signals are still sent.
    countSurfaceName(oldName, -1);
    countSurfaceName(name, 1);
    Q_EMIT itemRenamed(name, oldName);
    announceRow(this, row);
}

void Document::_setLocked(int row, bool locked)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    // Unlike the setters for drawn properties, a change of the lock is announced through the row
    // alone, without surfaceChanged.
    if (!surface || surface->isLocked() == locked)
        return;
    surface->setLocked(locked);
    announceRow(this, row);
}

void Document::_setVisible(int row, bool visible, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    // A value already held sends no signal, so a listener that answers a change by setting the
    // same value again ends here instead of looping.
    if (!surface || surface->isVisible() == visible)
        return;
    surface->setVisible(visible);
    // The sender is not used here, only handed on with the signal so that a receiver can tell
    // where the change came from.
    Q_EMIT surfaceChanged(row, SurfaceField::Visible, -1, sender);
    announceRow(this, row);
}

void Document::_setBlendMode(int row, Surface::BlendModes blend, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    // The surface keeps the blend mode as an unsigned number, so the argument is converted both
    // for the comparison and for storing.
    if (!surface || surface->blendMode() == unsigned(blend))
        return;
    surface->setBlendMode(unsigned(blend));
    // Only surfaceChanged is sent here; the row itself is not announced, as it is for visibility.
    Q_EMIT surfaceChanged(row, SurfaceField::BlendMode, -1, sender);
}

void Document::_setUvFlip(int row, Surface::Flips uvFlip, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    if (!surface || surface->uvFlip() == unsigned(uvFlip))
        return;
    surface->setUvFlip(unsigned(uvFlip));
    Q_EMIT surfaceChanged(row, SurfaceField::UvFlip, -1, sender);
}

// --- Direct setters: the modulation colour ---------------------------------------------------

void Document::_setOpacity(int row, double opacity, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    // setColorComponent() returns false when nothing changed, so the signal goes out only for a
    // real change. The other three components follow the same pattern and differ only in the
    // component and the field.
    if (surface && setColorComponent(surface, AlphaComponent, opacity))
        Q_EMIT surfaceChanged(row, SurfaceField::Opacity, -1, sender);
}

void Document::_setRed(int row, double red, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    if (surface && setColorComponent(surface, RedComponent, red))
        Q_EMIT surfaceChanged(row, SurfaceField::Red, -1, sender);
}

void Document::_setGreen(int row, double green, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    if (surface && setColorComponent(surface, GreenComponent, green))
        Q_EMIT surfaceChanged(row, SurfaceField::Green, -1, sender);
}

void Document::_setBlue(int row, double blue, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    if (surface && setColorComponent(surface, BlueComponent, blue))
        Q_EMIT surfaceChanged(row, SurfaceField::Blue, -1, sender);
}

// --- Direct setters: masks and soft edges ----------------------------------------------------

void Document::_setInvertMask(int row, bool inverted, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    auto *mask = dynamic_cast<Mask *>(surface);
    if (!mask) {
        // Logs only when a surface exists, because surfaceOrLog() has already reported a row
        // outside the list.
        if (surface)
            qLogMsg() << Q_FUNC_INFO << "row" << row << "holds no mask; nothing changed";
        return;
    }
    // The present state is not compared first, so each call on a mask sends both signals.
    mask->setInverted(inverted);
    Q_EMIT surfaceChanged(row, SurfaceField::InvertMask, -1, sender);
    announceRow(this, row);
}

void Document::_setQuadMaskInverted(int row, bool inverted, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Quad *quad = quadAt(this, row, Q_FUNC_INFO);
    if (!quad)
        return;
    // This inverts the mask a quad carries, while _setInvertMask() handles rows that are masks
    // themselves. Both report the same InvertMask field, so receivers need not tell them apart.
    quad->setMaskInverted(inverted);
    Q_EMIT surfaceChanged(row, SurfaceField::InvertMask, -1, sender);
    announceRow(this, row);
}

void Document::_setSoftEdgeSettings(int row, bool active, double gamma, const SoftEdgePartSettings &left,
    const SoftEdgePartSettings &right, const SoftEdgePartSettings &top, const SoftEdgePartSettings &bottom)
{
    KOR_MAIN_THREAD_ONLY();
    Quad *quad = quadAt(this, row, Q_FUNC_INFO);
    if (!quad)
        return;
    quad->setSoftEdgeActive(active);
    quad->setSoftEdgeGamma(gamma);
    quad->setSoftEdge(Quad::LeftSide, left);
    quad->setSoftEdge(Quad::RightSide, right);
    quad->setSoftEdge(Quad::TopSide, top);
    quad->setSoftEdge(Quad::BottomSide, bottom);
    // The soft edge has no field of its own in the signals here; the row announcement is the only
    // notice of the change.
    announceRow(this, row);
}

void Document::_setMaskSettings(int row, bool maskEnabled, bool invertedMask, Quad::Attachment attachTo,
    const QPolygonF &maskUvs)
{
    KOR_MAIN_THREAD_ONLY();
    Quad *quad = quadAt(this, row, Q_FUNC_INFO);
    if (!quad)
        return;
    // Both old states are read before anything is set. The first tells a fresh switch-on from a
    // mask that was already on, the second lets an edit mode ended by the switch-off be reported.
    const bool wasEnabled = quad->isMaskEnabled();
    const Surface::EditMode oldMode = quad->editMode();

    // Inversion and attachment are set before the mask is switched. With maskEnabled false the
    // switch then has the last word and attaches the mask to the quad, whatever attachTo says.
    quad->setMaskInverted(invertedMask);
    quad->setMaskAttachedTo(attachTo);
    // Switching the mask off empties it, attaches it to the quad again and
    // ends any edit of its points.
    quad->setMaskEnabled(maskEnabled);
    // The given points are used only when the mask goes from off to on. A mask that was already on
    // keeps its points, and maskUvs is ignored.
    if (!wasEnabled && maskEnabled)
        quad->setMaskUvs(maskUvs);

    // Sent with a null sender, and without checking whether the inversion really changed.
    Q_EMIT surfaceChanged(row, SurfaceField::InvertMask, -1, nullptr);
    const Surface::EditMode newMode = quad->editMode();
    // Reports a mode change only if the calls above caused one, for example when switching the
    // mask off ended an edit of its points.
    if (newMode != oldMode)
        Q_EMIT modeChanged(row, oldMode, newMode);
    announceRow(this, row);
}

void Document::_resetQuadMask(int row)
{
    KOR_MAIN_THREAD_ONLY();
    Quad *quad = quadAt(this, row, Q_FUNC_INFO);
    if (!quad)
        return;
    // The first selected row is deselected during the reset and selected again afterwards, so
    // whatever follows the selection is notified again once the mask is reset. That row need not
    // be the one being reset.
    const QPersistentModelIndex selected = deselectFirst(m_selectionModel);
    quad->resetMask();
    announceRow(this, row);
    reselect(m_selectionModel, selected);
}

void Document::_resetMask(int row)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    auto *mask = dynamic_cast<Mask *>(surface);
    if (!mask) {
        if (surface)
            qLogMsg() << Q_FUNC_INFO << "row" << row << "holds no mask; nothing changed";
        return;
    }
    // As in _resetQuadMask(), the selection is released around the change and restored after the
    // row has been announced.
    const QPersistentModelIndex selected = deselectFirst(m_selectionModel);
    mask->clearPositions();
    // The two sides keep one point each: input points left behind would pad
    // the emptied output side back to their count, at the origin.
    if (!mask->polygonUvs().isEmpty())
        mask->setUvsLinked(QPolygonF());
    announceRow(this, row);
    reselect(m_selectionModel, selected);
}

// --- Direct setters: the visual --------------------------------------------------------------

void Document::_setVisualId(int row, int visualId, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceOrLog(this, row, Q_FUNC_INFO);
    if (!surface)
        return;
    // Exactly a group: its members take the visual, the group keeps nothing.
    if (typeid(*surface) == typeid(SurfaceGroup)) {
        // A local copy of the list is walked, because the signals sent for each member run other
        // code while the loop is still going.
        const QVector<Surface *> members = static_cast<SurfaceGroup *>(surface)->children();
        for (Surface *member : members) {
            // Members are held as pointers but the setter works on rows, so each is looked up in
            // the document's list; a member not found there is skipped. With members at rows 3 and
            // 4, surfaceChanged goes out for 3 and 4 but not for the group. A group inside the
            // group is resolved by the recursion.
            const int memberRow = m_surfaces.indexOf(member);
            if (memberRow >= 0)
                _setVisualId(memberRow, visualId, sender);
        }
        return;
    }
    // The id is stored without checking that such a visual exists, and the signal is sent even if
    // the id is the one already held.
    surface->setVisualId(visualId);
    Q_EMIT surfaceChanged(row, SurfaceField::MediaNumber, -1, sender);
}

void Document::_setVisualByName(int row, const QString &name, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    // An unknown name, or no media model, leaves the surface as it is, with no log line.
    const KVVisual *visual = m_mediaModel ? m_mediaModel->visualByName(name) : nullptr;
    if (visual)
        _setVisualId(row, visual->id(), sender);
}

// --- Direct setters: the warping mesh --------------------------------------------------------

void Document::_setMeshSettings(int row, bool meshEnabled, bool bezierEnabled, bool showUvGrid, bool showMeshGrid,
    bool inputOutputLinked, const QSize &size, int subdivisionLevel)
{
    KOR_MAIN_THREAD_ONLY();
    Quad *quad = quadAt(this, row, Q_FUNC_INFO);
    if (!quad)
        return;
    // Warping is switched first, and the remaining settings are applied whether it is on or off.
    quad->setWarpingEnabled(meshEnabled);
    // The quad converts its point grid between plain and bezier cells, then
    // resamples it to the new size.
    quad->setBezierEnabled(bezierEnabled);
    quad->setShowUvGrid(showUvGrid);
    quad->setShowMeshGrid(showMeshGrid);
    quad->setInputOutputLinked(inputOutputLinked);
    quad->setWarpingSize(size);
    quad->setSubdivisionLevel(subdivisionLevel);
    // Marked once, after all settings are in, and before the signals so that receivers find the
    // mesh already flagged.
    quad->markMeshDirty();
    Q_EMIT meshSettingsChanged(row);
    announceRow(this, row);
}

void Document::_notifyMeshPositions(int row, const QPolygonF &positions)
{
    KOR_MAIN_THREAD_ONLY();
    Quad *quad = quadAt(this, row, Q_FUNC_INFO);
    if (!quad)
        return;
    // Replaces the whole set of output points. Only the positions signal follows; the settings and
    // the row are not announced.
    quad->setWarpingPositions(positions);
    quad->markMeshDirty();
    Q_EMIT meshPositionsChanged(row);
}

// The counterpart of _notifyMeshPositions() for the input side: same order of steps, but with its
// own signal, so receivers can refresh one side alone.
void Document::_notifyMeshUvs(int row, const QPolygonF &uvs)
{
    KOR_MAIN_THREAD_ONLY();
    Quad *quad = quadAt(this, row, Q_FUNC_INFO);
    if (!quad)
        return;
    quad->setWarpingUvs(uvs);
    quad->markMeshDirty();
    Q_EMIT meshUvsChanged(row);
}

void Document::_resetMesh(int row)
{
    KOR_MAIN_THREAD_ONLY();
    Quad *quad = quadAt(this, row, Q_FUNC_INFO);
    if (!quad)
        return;
    quad->resetWarpingMesh();
    // A reset touches both sides of the mesh, so positions and uvs are each announced.
    Q_EMIT meshPositionsChanged(row);
    Q_EMIT meshUvsChanged(row);
}

void Document::_spherizeMesh(int row)
{
    KOR_MAIN_THREAD_ONLY();
    Quad *quad = quadAt(this, row, Q_FUNC_INFO);
    if (!quad)
        return;
    quad->spherizeMesh();
    // Spherizing reports the settings as well as both point sets, where a plain reset reports only
    // the points.
    Q_EMIT meshSettingsChanged(row);
    Q_EMIT meshPositionsChanged(row);
    Q_EMIT meshUvsChanged(row);
}
