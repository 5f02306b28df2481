// The edited visual, the media ratio, the final lock and visibility of rows
// (their groups included) and the release of a surface's GL objects.
#include "document/document.h"

#include "core/installable.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"
#include "ui/media/mediamodel.h"
#include "ui/media/sharedglcontext.h"
#include "ui/media/visual.h"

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
    if (!m_mediaRatioForced && visual && visual->width() != 0)
        return visual->height() != 0 ? double(visual->width()) / double(visual->height()) : 1.0;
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
