// The position scene's background pass: every surface drawn with its visual
// and blend mode in legacy OpenGL, from the last document row to row 0 (so
// row 0 lies on top), then the output masks and the master fade.
#include "editor/graphicsscene.h"

#include "core/applicationservices.h"
#include "core/attribute.h"
#include "core/installable.h"
#include "core/profiling.h"
#include "dmx/dmxtransmitter.h"
#include "document/document.h"
#include "editor/glwidget.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsoutputitem.h"
#include "fixtures/fixture.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "outputs/output.h"
#include "surface3d/surface3d.h"
#include "surfaces/circle.h"
#include "surfaces/mask.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/quadnonperspectivecorrect.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QPainter>
#include <QtGui/QTransform>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <typeinfo>
#include <vector>

namespace {

// The application's drawing preferences; true when no application object
// publishes them (tests).
bool preference(const char *name)
{
    const QVariant value = QCoreApplication::instance() ? QCoreApplication::instance()->property(name) : QVariant();
    return value.isValid() ? value.toBool() : true;
}

GraphicsView *viewOf(GLWidget *widget)
{
    return widget ? qobject_cast<GraphicsView *>(widget->parentWidget()) : nullptr;
}

// Whether every fragment of the surface leaves the fixed-function pipeline with
// the alpha of the current colour times that of its texture, over hard edges:
// the kinds that draw plain geometry with texture coordinates, and a quad only
// without soft edges (ramps on further units) or a mask. Exact classes, so that
// a subclass drawing more is not taken for its base.
bool drawsPlainGeometry(const Surface *surface)
{
    const std::type_info &kind = typeid(*surface);
    if (kind == typeid(Quad) || kind == typeid(QuadLine) || kind == typeid(QuadNonPerspectiveCorrect)) {
        const auto *quad = static_cast<const Quad *>(surface);
        return !quad->isSoftEdgeActive() && !quad->isMaskEnabled();
    }
    return kind == typeid(Circle) || kind == typeid(Triangle) || kind == typeid(K4::Polygon);
}

// Whether the blend mode writes a fragment of alpha 1 as it is, whatever lies
// below: then drawing without blending gives the same pixels, and spares the
// destination reads that make up most of a software rasteriser's work.
bool modeReplacesAtFullAlpha(unsigned int mode)
{
    return mode == Surface::Over || mode == Surface::OverPremultiplied || mode == Surface::IgnoreAlpha;
}

// The blend equation and factors of a blend mode, and the texture
// environment of unit 0 that goes with it.
void applyBlendMode(unsigned int mode)
{
    switch (mode) {
    case Surface::Add:
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case Surface::OverPremultiplied:
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case Surface::Multiply:
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case Surface::Subtract:
        glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    default: // IgnoreAlpha, Over and unknown values
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }

    if (mode == Surface::IgnoreAlpha) {
        // The texture's colour modulated by the current colour; its alpha is
        // ignored and the fragment takes the current colour's alpha.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    } else {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
}

// Whether drawSurface draws a textured surface of this alpha and mode with
// blending: only where blending can change a pixel. A fragment of alpha 1 in
// a mode that then writes it as it is looks the same without; the texture's
// alpha counts unless the mode takes the colour's alone.
bool blendsTextured(const Surface *surface, unsigned int mode, float alpha, bool opaqueTexture)
{
    const bool opaqueFragments = alpha == 1.0f && drawsPlainGeometry(surface)
        && (opaqueTexture || mode == Surface::IgnoreAlpha);
    return !(opaqueFragments && modeReplacesAtFullAlpha(mode));
}

// Floats per vertex of a run of plain quads: the position (x, y, z, w), the
// texture coordinates (s, t) and the colour (r, g, b, a).
const int kRunStride = 10;

} // namespace

QPolygonF GraphicsScene::flippedUvs(const QPolygonF &uvs, unsigned int uvFlip)
{
    QPolygonF dst = uvs;
    // The flip swaps corners 0 to 3; a triangle has no corner 3 and a polygon
    // of more points would only have its first four moved, so only quads flip.
    if (uvs.size() != 4)
        return dst;
    if (uvFlip & Surface::FlipX) {
        std::swap(dst[0], dst[1]);
        std::swap(dst[2], dst[3]);
    }
    if (uvFlip & Surface::FlipY) {
        std::swap(dst[0], dst[3]);
        std::swap(dst[1], dst[2]);
    }
    return dst;
}

void GraphicsScene::applyGlStageProjection(QPainter *painter, const QTransform &transform)
{
    auto *widget = painter ? dynamic_cast<GLWidget *>(painter->device()) : nullptr;
    if (GraphicsView *view = viewOf(widget))
        view->applyGlStageProjection(painter, transform);
}

void GraphicsScene::drawBackground(QPainter *painter, const QRectF &rect)
{
    ProfilingScope scope(QStringLiteral("GraphicsScene::DrawBackground"));
    auto *widget = painter ? dynamic_cast<GLWidget *>(painter->device()) : nullptr;
    if (!widget) {
        QGraphicsScene::drawBackground(painter, rect);
        return;
    }
    GraphicsView *view = viewOf(widget);

    painter->beginNativePainting();

    const int rows = m_document ? m_document->rowCount() : 0;
    if (rows > 0 && m_fadeLevel > 0.0f) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        if (view)
            view->applyGlStageProjection(painter, QTransform());

        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glEnable(GL_MULTISAMPLE);

        if (preference("anisotropic")) {
            if (m_maxAnisotropy == 0.0f)
                glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_maxAnisotropy);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, m_maxAnisotropy);
            glTexParameterf(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAX_ANISOTROPY_EXT, m_maxAnisotropy);
        }

        const bool overlay = view ? view->overlayEnabled() : true;
        QItemSelectionModel *selection = m_document->selectionModel();
        // Most frames of a show have nothing selected: no row is asked then.
        const bool anySelected = selection && selection->hasSelection();
        const bool isolation = m_document->isObjectIsolationOn();
        const bool fixturePass = view && view->isFixtureRenderView();
        // The texture of the visual last asked for: neighbouring rows mostly
        // show the same visual, whose texture stays the same for the pass.
        KVVisual *textureVisual = nullptr;
        std::shared_ptr<Texture> visualTexture;
        // The visual of a row and its texture, or null when the row is not
        // drawn: hidden by isolation or visibility, or without a current
        // picture.
        auto drawnVisual = [&](int row, Surface *surface, Texture **texture) -> KVVisual * {
            if (isolation && !m_document->isIsolated(row))
                return nullptr;
            if (!m_document->finalVisible(surface))
                return nullptr;
            KVVisualDisplayer *displayer = m_displayers.value(surface, nullptr);
            KVVisual *visual = displayer ? displayer->currentVisual() : nullptr;
            if (!visual)
                return nullptr;
            if (visual != textureVisual) {
                visualTexture = visual->texture();
                textureVisual = visual;
            }
            *texture = visualTexture.get();
            return *texture ? visual : nullptr;
        };
        if (fixturePass) {
            // Only the fixtures, into the channel image of the DMX output; a
            // selected fixture lights full so that it can be found in the rig.
            ApplicationServices *application = CFInstallable<ApplicationServices>::installed();
            DMXTransmitter *transmitter = application ? application->dmxTransmitterIfActive() : nullptr;
            if (transmitter && transmitter->beginFixtureRendering()) {
                for (int row = rows - 1; row >= 0; --row) {
                    Surface *surface = m_document->surfaceAt(row);
                    if (!dynamic_cast<Fixture *>(surface))
                        continue;
                    Texture *texture = nullptr;
                    KVVisual *visual = drawnVisual(row, surface, &texture);
                    if (!visual)
                        continue;
                    const bool rectangle = texture->target == 2;
                    bindVisualTexture(visual, true);
                    const bool selected = anySelected && selection->isRowSelected(row, QModelIndex());
                    drawSurface(widget, surface, selected, rectangle, overlay, selected);
                }
                transmitter->endFixtureRendering();
            }
        } else {
            // Consecutive plain quads (Quad::plainVertices) that show the same
            // visual in the same blend state are drawn by one call: the
            // driver's cost of a draw and of its state changes, not the
            // pixels, is what a show of many quads would otherwise spend its
            // frame on. Their perspective goes onto the vertices and their UV
            // flip onto the texture coordinates; the colour is a vertex
            // attribute. Rows keep their order inside the call.
            KVVisual *runVisual = nullptr;
            unsigned int runMode = 0;
            bool runBlends = false;
            std::vector<float> &run = m_plainQuadVertices;
            run.clear();
            auto drawRun = [&]() {
                if (run.empty())
                    return;
                bindVisualTexture(runVisual, true);
                applyBlendMode(runMode);
                if (runBlends)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
                const GLsizei stride = GLsizei(kRunStride * sizeof(float));
                glEnableClientState(GL_VERTEX_ARRAY);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glEnableClientState(GL_COLOR_ARRAY);
                glVertexPointer(4, GL_FLOAT, stride, run.data());
                glTexCoordPointer(2, GL_FLOAT, stride, run.data() + 4);
                glColorPointer(4, GL_FLOAT, stride, run.data() + 6);
                glDrawArrays(GL_QUADS, 0, GLsizei(run.size() / kRunStride));
                glDisableClientState(GL_COLOR_ARRAY);
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                glDisableClientState(GL_VERTEX_ARRAY);
                run.clear();
            };
            for (int row = rows - 1; row >= 0; --row) {
                Surface *surface = m_document->surfaceAt(row);
                if (!surface)
                    continue;
                // Exact classes: a subclass may draw more than its base. A
                // quad is no fixture, which spares the cast for most rows.
                const std::type_info &kind = typeid(*surface);
                const bool quadKind = kind == typeid(Quad) || kind == typeid(QuadLine);
                if (!quadKind && (dynamic_cast<Fixture *>(surface) || kind == typeid(SurfaceGroup)))
                    continue;
                Texture *texture = nullptr;
                KVVisual *visual = drawnVisual(row, surface, &texture);
                if (!visual)
                    continue;
                const bool selected = anySelected && selection->isRowSelected(row, QModelIndex());
                const bool plainWhite = selected && m_highlightSelection;
                float positions[16];
                float uvs[8];
                if (quadKind && !m_usePushAttrib && !plainWhite && !surface->isOutOfMedia()
                    && static_cast<Quad *>(surface)->plainVertices(positions, uvs)) {
                    const unsigned int mode = surface->blendMode();
                    const QColor color = surface->renderColor();
                    const float rgba[4] = { float(color.redF()), float(color.greenF()), float(color.blueF()),
                        float(color.alphaF()) };
                    const bool blends = blendsTextured(surface, mode, rgba[3], texture->opaque);
                    if (!run.empty() && (visual != runVisual || mode != runMode || blends != runBlends))
                        drawRun();
                    runVisual = visual;
                    runMode = mode;
                    runBlends = blends;
                    // The flip as drawSurface's texture matrix applies it.
                    const unsigned int flip = surface->uvFlip();
                    QTransform q;
                    const bool flipped = (flip & (Surface::FlipX | Surface::FlipY)) && surface->uvs().size() == 4
                        && QTransform::quadToQuad(surface->uvs(), flippedUvs(surface->uvs(), flip), q);
                    // The run's storage is kept from frame to frame: written
                    // in place, a quad costs no allocation once it has grown.
                    const std::size_t at = run.size();
                    run.resize(at + 4 * kRunStride);
                    float *vertex = run.data() + at;
                    for (int i = 0; i < 4; ++i, vertex += kRunStride) {
                        std::copy(positions + 4 * i, positions + 4 * i + 4, vertex);
                        if (flipped) {
                            const double u = uvs[2 * i];
                            const double v = uvs[2 * i + 1];
                            vertex[4] = float(q.m11() * u + q.m21() * v + q.dx());
                            vertex[5] = float(q.m12() * u + q.m22() * v + q.dy());
                        } else {
                            vertex[4] = uvs[2 * i];
                            vertex[5] = uvs[2 * i + 1];
                        }
                        std::copy(rgba, rgba + 4, vertex + 6);
                    }
                    continue;
                }
                drawRun();
                bindVisualTexture(visual, kind != typeid(Surface3D));
                drawSurface(widget, surface, selected, texture->target == 2, overlay, plainWhite, texture->opaque);
            }
            drawRun();
        }

        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glPopClientAttrib();
        glPopAttrib();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }

    // The masks are painted with the painter, which may not draw while GL is
    // driven directly.
    painter->endNativePainting();

    // Output masks: all of them in the preview, only its own in an output window.
    const bool preview = view && view->objectName() == QLatin1String("Preview");
    for (GraphicsOutputItem *item : qAsConst(m_outputItems)) {
        if (!item)
            continue;
        if (preview || (view && view->output() && item->output() == view->output()))
            item->drawMask(painter);
    }

    if (m_fadeLevel < 1.0f) {
        painter->beginNativePainting();
        drawMasterFade();
        painter->endNativePainting();
    }
}

void GraphicsScene::drawMasterFade()
{
    static const GLfloat vertices[] = { -1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f };
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f - m_fadeLevel);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glDrawArrays(GL_QUADS, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void GraphicsScene::bindVisualTexture(KVVisual *visual, bool clampToEdge)
{
    const std::shared_ptr<Texture> t = visual ? visual->texture() : nullptr;
    if (!t)
        return;
    const bool rectangle = t->target == 2;
    const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    glDisable(rectangle ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB);
    glEnable(target);
    glBindTexture(target, t->name);

    const GLint filter = preference("linear_filtering") ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    if (clampToEdge) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        // Outside its image a 3D surface is transparent.
        static const GLfloat border[] = { 0.0f, 0.0f, 0.0f, 0.0f };
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);
    }

    // Built from the identity on every call, so that the driver sees it
    // change before the draw (drawSurface).
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    const double sx = visual->flipX ? -1.0 : 1.0;
    double sy = visual->flipY ? 1.0 : -1.0;
    if (t->flipped)
        sy = -sy;
    if (rectangle)
        glScaled(sx * visual->width(), sy * visual->height(), 1.0);
    else
        glScaled(sx, sy, 1.0);
    glTranslated(visual->flipX ? -1.0 : 0.0, sy == -1.0 ? -1.0 : 0.0, 0.0);
    // The horizontal coordinate is scaled by 1/ratio about 0.5, so that a
    // surface's UVs, which span the media ratio in width, cover the image.
    const float a = float(1.0 / (m_document ? m_document->mediaRatioForVisual(visual) : 1.0));
    const GLfloat ratio[16] = { a, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, (1.0f - a) * 0.5f, 0, 0, 1 };
    glMultMatrixf(ratio);
}

void GraphicsScene::drawSurface(GLWidget *widget, Surface *surface, bool selected, bool rectangleTexture,
    bool overlay, bool plainWhite, bool opaqueTexture)
{
    if (!surface)
        return;
    if (m_usePushAttrib)
        glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);

    const unsigned int mode = surface->blendMode();
    applyBlendMode(mode);

    // The alpha of the colour set below, and whether the texture stays on.
    float alpha = 1.0f;
    bool textured = !plainWhite;
    if (plainWhite) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
    } else {
        const QColor c = surface->renderColor();
        alpha = float(c.alphaF());
        glColor4f(float(c.redF()), float(c.greenF()), float(c.blueF()), alpha);
    }

    if (!plainWhite && typeid(*surface) == typeid(Mask)) {
        // A mask covers what lies below it with the view's background colour.
        const QColor fill = m_highlightBackground ? m_highlightColor : QColor(Qt::black);
        alpha = float(surface->modulationColor().alphaF());
        glColor4f(float(fill.redF()), float(fill.greenF()), float(fill.blueF()), alpha);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
        textured = false;
    }

    if (!plainWhite && surface->isOutOfMedia()) {
        // None of the medium falls inside the surface's input: it shows black
        // at its own opacity.
        alpha = float(surface->modulationColor().alphaF());
        glColor4f(0.0f, 0.0f, 0.0f, alpha);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
        textured = false;
    }

    // Blending only where it can change a pixel (blendsTextured); without
    // the texture only the colour's alpha counts.
    if (blendsTextured(surface, mode, alpha, opaqueTexture || !textured))
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);

    // The UV flip goes onto the texture matrix for the render only. The
    // matrix is pushed only when the flip changes it: a pushed copy drawn
    // with unchanged, after the matrix was loaded and with nothing else about
    // the texture changed since the previous draw, is taken for the identity
    // by some drivers (Mesa 22's fixed-function path among them), which would
    // lose the visual's scale, media ratio and orientation.
    const unsigned int flip = surface->uvFlip();
    QTransform q;
    const bool flipped = (flip & (Surface::FlipX | Surface::FlipY)) && surface->uvs().size() == 4
        && QTransform::quadToQuad(surface->uvs(), flippedUvs(surface->uvs(), flip), q) && !q.isIdentity();
    if (flipped) {
        const GLfloat m[16] = { float(q.m11()), float(q.m12()), float(q.m13()), 0.0f, float(q.m21()), float(q.m22()),
            float(q.m23()), 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, float(q.dx()), float(q.dy()), float(q.m33()), 1.0f };
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glMultMatrixf(m);
    }

    surface->render(widget, selected, rectangleTexture, plainWhite, overlay, double(m_fadeLevel));

    if (flipped) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
    }
    if (m_usePushAttrib)
        glPopAttrib();
}
