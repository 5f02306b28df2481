// The edited visual, the media ratio, the final lock and visibility of rows
// (their groups included), the release of a surface's GL objects, and the
// choosing, importing, removing and relinking of visuals.
#include "document/document.h"

#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "core/dialogs.h"
#include "core/installable.h"
#include "media/library/mediamodel.h"
#include "media/library/sharedglcontext.h"
#include "media/library/visual.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"
#include "undo/mediacommands.h"

namespace {

// Whether the input polygon is a convex quadrilateral, turning one way at
// every corner, with every corner inside the medium (its edges included):
// it then meets the medium in itself, which is not empty, and needs no
// clipping to say so. Anything else (NaN included) answers false.
bool convexQuadWithin(const QPolygonF &polygon, const QRectF &medium)
{
    if (polygon.size() != 4)
        return false;
    int turn = 0;
    for (int i = 0; i < 4; ++i) {
        const QPointF &a = polygon.at(i);
        const QPointF &b = polygon.at((i + 1) % 4);
        const QPointF &c = polygon.at((i + 2) % 4);
        if (!(a.x() >= medium.left() && a.x() <= medium.right() && a.y() >= medium.top() && a.y() <= medium.bottom()))
            return false;
        const double cross = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
        const int side = cross > 0.0 ? 1 : (cross < 0.0 ? -1 : 0);
        if (side == 0 || (turn != 0 && side != turn))
            return false;
        turn = side;
    }
    return true;
}

} // namespace

// --- Edited visual ----------------------------------------------------------------------

void Document::setEditedVisualId(int visualId)
{
    if (visualId == m_editedVisualId)
        return;
    if (visualId != -1 && (!m_mediaModel || !m_mediaModel->visualById(visualId, false)))
        return;
    m_editedVisualId = visualId;
    Q_EMIT editedVisualChanged(visualId);
}

void Document::onMediaAboutToBeRemoved(KVVisual *visual)
{
    if (visual && visual->id() == m_editedVisualId)
        setEditedVisualId(getDefaultVisualId());
}

// --- Media ratio --------------------------------------------------------------------------

double Document::mediaRatioForVisual(const KVVisual *visual) const
{
    // The picture as shown: pixels that are not square widen or narrow it.
    if (!m_mediaRatioForced && visual && visual->width() != 0)
        return visual->height() != 0 ? double(visual->width()) * visual->pixelAspectRatio() / double(visual->height())
                                     : 1.0;
    return m_mediaRatioDenominator != 0 ? double(m_mediaRatioNumerator) / double(m_mediaRatioDenominator) : 1.0;
}

double Document::mediaRatioForSurface(const Surface *surface) const
{
    const KVVisual *visual = surface && m_mediaModel ? m_mediaModel->visualById(surface->visualId(), false) : nullptr;
    return mediaRatioForVisual(visual);
}

// --- Final lock and visibility -------------------------------------------------------------

bool Document::finalLocked(const Surface *surface) const
{
    // Walks up the child-to-parent map; a group never holds itself, which the
    // parent setter refuses, so the walk ends.
    for (const Surface *s = surface; s; s = parentGroup(s)) {
        if (s->isLocked())
            return true;
    }
    return false;
}

bool Document::finalLocked(int row) const
{
    return finalLocked(surfaceAt(row));
}

bool Document::finalVisible(const Surface *surface) const
{
    if (!surface)
        return false;
    for (const Surface *s = surface; s; s = parentGroup(s)) {
        if (!s->isVisible())
            return false;
    }
    return true;
}

bool Document::finalVisible(int row) const
{
    return finalVisible(surfaceAt(row));
}

// --- GL resources ----------------------------------------------------------------------------

void Document::releaseSurfacesGLResources(int row)
{
    Surface *surface = surfaceAt(row);
    if (!surface)
        return;
    if (SharedGlContext *shared = CFInstallable<SharedGlContext>::installed())
        shared->finishGlAndMakeSharedContextCurrent();
    surface->releaseGLResources();
}

// --- Visuals of the project ---------------------------------------------------------------------

void Document::connectMediaVisibility()
{
    // A new input polygon or visual moves a surface in or out of its medium.
    connect(this, &Document::surfaceChanged, this, [this](int row, SurfaceField field, int, const void *) {
        if (field == SurfaceField::UvX || field == SurfaceField::MediaNumber)
            updateOutOfMedia(row);
    });
    // A quad a recall keeps in place is not announced as added: it keeps
    // its input and medium, so it lies in or out of its medium as before.
    connect(this, &Document::itemAdded, this, &Document::updateOutOfMedia);
    connect(this, &Document::mediaRatioChanged, this, &Document::updateSurfaceMediaVisibility);
    connect(this, &Document::documentLoaded, this, &Document::updateSurfaceMediaVisibility);
    // A picture read in the background brings its size when it comes, after
    // the surfaces that show it: they lie in or out of it anew.
    connect(m_mediaModel, &MediaModel::mediaChanged, this, [this](KVVisual *visual) {
        for (int row = 0; row < m_surfaces.size(); ++row) {
            if (m_surfaces.at(row)->visualId() == visual->id())
                updateOutOfMedia(row);
        }
    });
}

void Document::setVisualId(QVector<int> indexes, int visualId)
{
    pushCommand(new ChooseVisualCommand(this, indexes, visualId));
}

void Document::updateOutOfMedia(int idx)
{
    Surface *surface = surfaceAt(idx);
    if (!surface)
        return;
    // The medium spans the whole height of the input space and its own ratio
    // in width, centred on u = 0.5.
    const double ratio = mediaRatioForSurface(surface);
    const QRectF mediumRect(0.5 - ratio / 2.0, 0.0, ratio, 1.0);
    // Most inputs are quadrilaterals well inside the medium: said without
    // clipping, which every surface arriving in the list would pay.
    if (convexQuadWithin(surface->uvs(), mediumRect)) {
        surface->setOutOfMedia(false);
        return;
    }
    const QPolygonF medium(mediumRect);
    surface->setOutOfMedia(medium.intersected(surface->uvs()).isEmpty());
}

void Document::updateSurfaceMediaVisibility()
{
    for (int row = 0; row < m_surfaces.size(); ++row)
        updateOutOfMedia(row);
}

void Document::importVisuals(QStringList urls)
{
    pushCommand(new AddVisualCommand(this, urls));
}

bool Document::removeVisual(KVVisual *visual)
{
    if (!visual || !m_mediaModel)
        return false;
    if (visual->category() == KVVisual::TestCard)
        return false;
    if ((visual->category() == KVVisual::Syphon || visual->category() == KVVisual::LiveInput) && visual->isStarted())
        return false;

    QString question;
    for (const Surface *surface : qAsConst(m_surfaces)) {
        if (surface->visualId() != visual->id())
            continue;
        if (finalLocked(surface)) {
            Dialogs::warning(nullptr, tr("Remove media"),
                tr("The file cannot be removed because it is used by a locked surface."), QMessageBox::Ok);
            return false;
        }
        question = tr("The media you are trying to remove is being use by surface \"%1\". Are you sure you want to "
                      "remove it ?")
                       .arg(surface->name());
        break;
    }
    for (const Preset &preset : m_presetModel->presets()) {
        for (const Surface *surface : preset.surfaces) {
            if (surface->visualId() != visual->id())
                continue;
            question = tr("The media you are trying to remove is being use by: preset \"%1\" - surface \"%2\". Are "
                          "you sure you want to remove it ?")
                           .arg(preset.name, surface->name());
            break;
        }
    }
    if (!question.isEmpty()
        && Dialogs::warning(nullptr, tr("Remove media"), question, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes)
            != QMessageBox::Yes)
        return false;

    pushCommand(new RemoveVisualCommand(this, visual->record()));
    return true;
}

void Document::replaceVisualFile(int visualId, QString url)
{
    if (!m_mediaModel || !m_mediaModel->visualById(visualId, false))
        return;
    pushCommand(new ReplaceVisualFileCommand(this, visualId, url));
}
