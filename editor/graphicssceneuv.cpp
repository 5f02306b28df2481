/*
 * Keeps one visual, the edited one, in a displayer of its own and draws it as the textured
 * background on which the surface items lie. setEditedVisual puts a visual into that displayer,
 * after which onVisualSizeChanged passes its pixel size to setStageRect and item visibility is
 * worked out again. On a paint, drawBackground gives the views their warning text, sets up the
 * texture matrix and lets drawVisualQuad fill the stage rectangle. The displayer is separate from
 * what the base class handles, so triggering, audio and media removal are each done here as well
 * as passed on.
 */
#include "editor/graphicssceneuv.h"

#include "core/attribute.h"
#include "core/log.h"
#include "document/document.h"
#include "editor/glwidget.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicssurfaceitem.h"
#include "fixtures/fixture.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "surfaces/surface.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtWidgets/QGraphicsRectItem>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

GraphicsSceneUv::GraphicsSceneUv(QObject *parent)
    : GraphicsScene(parent)
{
    m_isUvScene = true;
    // removeItem hands ownership back to the caller, so the item has to be deleted here.
    removeItem(m_stageSizeItem);
    delete m_stageSizeItem;
    m_stageSizeItem = nullptr;
    // Width 0 with the cosmetic flag keeps the frame one pixel wide at any zoom.
    QPen pen(QBrush(Qt::white, Qt::SolidPattern), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    m_stageRectItem->setPen(pen);
    m_editedVisualDisplayer = new KVVisualDisplayer;
    m_editedVisualDisplayer->setPlaying(true);
}

GraphicsSceneUv::~GraphicsSceneUv()
{
    // stageRect tests this pointer before using it, so it is cleared as well as deleted.
    delete m_editedVisualDisplayer;
    m_editedVisualDisplayer = nullptr;
}

void GraphicsSceneUv::setDocument(Document *document)
{
    if (document == m_document)
        return;
    disconnect(m_mediaRatioConnection);
    if (document)
        m_mediaRatioConnection = connect(document, &Document::mediaRatioChanged, this, &GraphicsSceneUv::updateStageRect);
    // The mesh signals are disconnected after this call because disconnect removes just those
    // connections that exist at that moment.
    GraphicsScene::setDocument(document);
    if (!document)
        return;
    // Changes of the output side of a mesh do not move anything here.
    disconnect(document, &Document::meshPositionChanged, this, nullptr);
    disconnect(document, &Document::meshPositionsChanged, this, nullptr);
}

QRectF GraphicsSceneUv::stageRect(bool withMediaRatio) const
{
    // Without a document the stored width is kept, even with the flag. For a stored 1920 x 1080
    // and a media ratio of 4:3 the result is 1440 x 1080; position and height stay as stored.
    QRectF r = m_stageRectangle;
    if (withMediaRatio && m_document && m_editedVisualDisplayer)
        r.setWidth(r.height() * m_document->mediaRatioForVisual(m_editedVisualDisplayer->current()));
    return r;
}

void GraphicsSceneUv::setStageRect(const QRectF &rect)
{
    qLogMsg() << "virtual void GraphicsSceneUv::setStageRect(const QRectF &)" << rect.width() << rect.height();
    // A difference in one of the four values is enough to emit. Directly connected receivers run
    // before the base class is handed the new rectangle.
    if (!(qFuzzyCompare(rect.x(), m_stageRectangle.x()) && qFuzzyCompare(rect.y(), m_stageRectangle.y())
            && qFuzzyCompare(rect.width(), m_stageRectangle.width())
            && qFuzzyCompare(rect.height(), m_stageRectangle.height())))
        Q_EMIT mediaSizeChanged();
    GraphicsScene::setStageRect(rect);
}

void GraphicsSceneUv::setAudioEnabled(bool enabled)
{
    GraphicsScene::setAudioEnabled(enabled);
    m_editedVisualDisplayer->setAudioEnabled(enabled);
}

void GraphicsSceneUv::triggerVisuals(const boost::posix_time::ptime &time)
{
    bool newImage = false;
    m_editedVisualDisplayer->trigger(time, newImage);
    if (newImage)
        Q_EMIT visualNewImageAvailable();
    GraphicsScene::triggerVisuals(time);
}

void GraphicsSceneUv::onMediaAboutToBeRemoved(KVVisual *visual)
{
    // Remembered up front, since current() no longer answers this once the displayer is cleared.
    // The previous visual is checked after the current one, so that a visual which clearing has
    // just turned into the previous one is caught too.
    const bool edited = m_editedVisualDisplayer->current() == visual;
    if (edited) {
        disconnect(m_visualSizeConnection);
        m_editedVisualDisplayer->setVisual(nullptr, false, false);
    }
    if (m_editedVisualDisplayer->previous() == visual)
        m_editedVisualDisplayer->setVisual(m_editedVisualDisplayer->current(), false, false);
    GraphicsScene::onMediaAboutToBeRemoved(visual);
    // Without the visual the frame takes the document's media ratio.
    if (edited)
        onVisualSizeChanged();
}

void GraphicsSceneUv::surfaceVisualChanged(int idx, KVVisual *visual)
{
    GraphicsScene::surfaceVisualChanged(idx, visual);
    updateItemVisibility(idx);
}

void GraphicsSceneUv::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        // Rows without an item are skipped.
        if (GraphicsSurfaceItem *item = itemAt(row))
            item->updateFromModel();
    }
    GraphicsScene::dataChanged(topLeft, bottomRight);
}

void GraphicsSceneUv::changeSelection(const QItemSelection &selected, const QItemSelection &deselected)
{
    GraphicsScene::changeSelection(selected, deselected);
}

void GraphicsSceneUv::changeSelection()
{
    GraphicsScene::changeSelection();
    if (!m_document)
        return;
    // The first selected row alone decides the filter. An empty selection leaves the last choice
    // in place, and a surface that is not a Fixture gives linear filtering.
    const QVector<int> rows = m_document->selectedFixtureRows();
    if (rows.isEmpty())
        return;
    const auto *fixture = dynamic_cast<const Fixture *>(m_document->surfaceAt(rows.first()));
    m_nearestFiltering = fixture && !fixture->filtering();
}

void GraphicsSceneUv::updateItemVisibility(int row)
{
    GraphicsSurfaceItem *item = itemAt(row);
    if (!item || !m_document)
        return;
    // The base class decides about visibility just for surfaces that use the edited visual; the
    // others are hidden whatever their own state.
    if (m_document->visualId(row) == m_document->editedVisualId()) {
        GraphicsScene::updateItemVisibility(row);
        QItemSelectionModel *selection = m_document->selectionModel();
        // Hiding an item makes Qt deselect it, so an item that comes back is selected again from
        // the document's selection model. Signals are blocked so that this does not come back as a
        // selection made by the user.
        if (item->isVisible() && selection && selection->isRowSelected(row, QModelIndex()) && !item->isSelected()) {
            const bool blocked = blockSignals(true);
            item->setSelected(true);
            blockSignals(blocked);
        }
    } else {
        const bool blocked = blockSignals(true);
        item->setVisible(false);
        blockSignals(blocked);
    }
    // Playback follows the surface's own visibility, not the item's: a surface hidden here because
    // it uses another visual goes on playing.
    const Surface *s = m_document->surfaceAt(row);
    if (KVVisualDisplayer *d = displayer(s))
        d->setPlaying(s->isVisible());
}

void GraphicsSceneUv::setEditedVisual(KVVisual *visual, bool play)
{
    if (visual == m_editedVisualDisplayer->current())
        return;
    // The size signal of the old visual is dropped before the switch, so its later changes no
    // longer resize the stage.
    if (m_editedVisualDisplayer->current())
        disconnect(m_visualSizeConnection);
    m_editedVisualDisplayer->setVisual(visual, play, false);
    if (KVVisual *current = m_editedVisualDisplayer->current()) {
        // The source may be replaced while it announces the change.
        m_visualSizeConnection = connect(current, &KVVisual::mediaSourceChanged, this,
            &GraphicsSceneUv::onVisualSizeChanged, Qt::QueuedConnection);
    }
    onVisualSizeChanged();
    updateSurfacesVisibility();
    invalidateSnappingHandles();
}

void GraphicsSceneUv::onVisualSizeChanged()
{
    KVVisual *v = m_editedVisualDisplayer->current();
    if (v && (v->width() != 0 || v->height() != 0)) {
        // Compared without the media ratio, because the stored rectangle is what setStageRect
        // replaces. With 1920 x 1080 stored, a 1280 x 720 visual sets the stage to (0, 0, 1280,
        // 720); a visual still reporting 0 x 0 leaves it alone.
        const QRectF s = stageRect(false);
        const QRect r(qRound(s.x()), qRound(s.y()), qRound(s.width()), qRound(s.height()));
        if (r != QRect(0, 0, v->width(), v->height())) {
            setStageRect(QRectF(0, 0, v->width(), v->height()));
            return;
        }
    }
    // The frame's width follows the media ratio of the edited visual, which
    // the visual itself and its size (known once its source is open) decide
    // even when the stage keeps its size: the frame and the items are placed
    // again whenever it moved, so that they show what the document holds.
    updateStageRect();
}

QString GraphicsSceneUv::warningText() const
{
    if (!m_document)
        return QString();
    // This case is settled before the displayer is asked, so the offline text does not appear
    // along with it.
    if (m_document->editedVisualId() == -1) {
        QItemSelectionModel *selection = m_document->selectionModel();
        return selection && selection->hasSelection() ? QStringLiteral("MULTIPLE MEDIAS IN SELECTION") : QString();
    }
    KVVisual *current = m_editedVisualDisplayer->current();
    return current && !current->isStarted() ? QStringLiteral("MEDIA OFFLINE") : QString();
}

void GraphicsSceneUv::drawBackground(QPainter *painter, const QRectF &rect)
{
    Q_UNUSED(rect)
    if (!painter || !dynamic_cast<GLWidget *>(painter->device()))
        return;
    KVVisual *v = m_editedVisualDisplayer->currentVisual();

    // Set before the texture is looked at, so that a visual with nothing to draw still gets its
    // warning. An empty text clears the one shown before.
    const QString warning = warningText();
    const QList<QGraphicsView *> allViews = views();
    for (QGraphicsView *view : allViews) {
        if (auto *graphicsView = qobject_cast<GraphicsView *>(view))
            graphicsView->setWarningText(warning);
    }

    // The shared pointer keeps the texture object alive until the drawing is done.
    const std::shared_ptr<Texture> t = v ? v->texture() : nullptr;
    if (!t)
        return;

    // The early returns all come before this call, so it is matched by endNativePainting.
    painter->beginNativePainting();
    const bool rectangle = t->target == 2;
    const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    glDisable(rectangle ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB);
    glEnable(target);
    glBindTexture(target, t->name);

    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    const double sx = v->flipX ? -1.0 : 1.0;
    double sy = v->flipY ? 1.0 : -1.0;
    if (t->flipped)
        sy = -sy;
    if (rectangle)
        glScaled(sx * v->width(), sy * v->height(), 1.0);
    else
        glScaled(sx, sy, 1.0);
    // The translation reaches the coordinates before the scale and so works in the 0 to 1 range
    // for both targets. With sy at -1, t becomes -(t - 1) = 1 - t. For a rectangle texture 1920
    // wide with flipX, s = 0.25 becomes -1920 * (0.25 - 1) = 1440.
    glTranslated(v->flipX ? -1.0 : 0.0, sy == -1.0 ? -1.0 : 0.0, 0.0);

    const GLint filter = m_nearestFiltering ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    // Clamping keeps linear filtering from blending the opposite edge into the border.
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    drawVisualQuad();

    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    painter->endNativePainting();
}

void GraphicsSceneUv::drawVisualQuad()
{
    const QRectF r = stageRect(true);
    const GLfloat x = GLfloat(r.x()), y = GLfloat(r.y()), w = GLfloat(r.width()), h = GLfloat(r.height());
    // Corners run around the rectangle from (x, y), as the triangle fan needs, and texCoords lists
    // its pairs in the same order.
    const GLfloat vertices[] = { x, y, x + w, y, x + w, y + h, x, y + h };
    static const GLfloat texCoords[] = { 0, 1, 1, 1, 1, 0, 0, 0 };
    glPushAttrib(GL_ENABLE_BIT);
    glPushAttrib(GL_CURRENT_BIT);
    // The painter leaves the fixed-function colour as it pleases; the visual
    // is shown as it is.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // glPushAttrib does not save client state, so the arrays are switched off by hand.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
    glPopAttrib();
}
