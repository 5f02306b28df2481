// Drawing of the quad and the circle. Everything here runs on the main thread
// inside the state that the scene prepares: the visual's texture bound and
// enabled on unit 0 (active and client-active), the blend state and colour
// set, the texture matrix pushed. No shader program: client arrays, vertex
// buffers and texture combiners only.

#include "surfaces/quad.h"

#include "surfaces/circle.h"

#include <QtCore/QtGlobal>
#include <QtGui/QImage>
#include <QtGui/QOpenGLTexture>
#include <QtOpenGL/QGLBuffer>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Texels of one ramp; a soft-edge width of 1 covers half of them.
const int RampLength = 2048;

// The mesh square, corners top-left, top-right, bottom-right, bottom-left,
// and the ramp coordinates of those corners.
const GLfloat SquareCorners[8] = {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f};
const GLfloat RampCorners[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};

void pushPerspective(const QDoubleMatrix4x4 &perspective)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMultMatrixd(perspective.constData());
}

// Every byte of the image takes the ramp byte of its pixel, so that red,
// green, blue and the fourth byte all carry it.
void replaceRamp(QImage &image, QOpenGLTexture *&texture, const QSize &size, const char *ramp)
{
    image = QImage(size, QImage::Format_RGB32);
    const qint64 byteCount = image.sizeInBytes();
    uchar *bits = image.bits();
    for (qint64 j = 0; j < byteCount; ++j)
        bits[j] = uchar(ramp[(j * RampLength) / byteCount]);

    delete texture;
    texture = new QOpenGLTexture(image, QOpenGLTexture::GenerateMipMaps);
    // Without a texture name the unit would draw with texture 0: the
    // renderer leaves a missing ramp out instead.
    if (!texture->isCreated()) {
        delete texture;
        texture = nullptr;
    }
}

// Column-major 4 x 4 product a * b, as GL multiplies its matrices.
void multiply(const double a[16], const double b[16], double out[16])
{
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * k + row] * b[4 * column + k];
            out[4 * column + row] = sum;
        }
    }
}

// The window pixels (as glScissor takes them) that hold every point added,
// drawn under a column-major matrix to clip coordinates into a viewport. A
// point behind the eye (w not above zero) or not finite bounds nothing: the
// box is then the whole viewport.
class PixelBox
{
public:
    PixelBox(const double clip[16], const GLint viewport[4]) : m_clip(clip)
    {
        std::copy(viewport, viewport + 4, m_viewport);
    }

    void add(double x, double y)
    {
        if (m_unbounded)
            return;
        const double *m = m_clip;
        const double cx = m[0] * x + m[4] * y + m[12];
        const double cy = m[1] * x + m[5] * y + m[13];
        const double w = m[3] * x + m[7] * y + m[15];
        if (!(w > 1e-12) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(w)) {
            m_unbounded = true;
            return;
        }
        // Normalised device coordinates, held to the viewport's range.
        const double nx = std::min(std::max(cx / w, -1.0), 1.0);
        const double ny = std::min(std::max(cy / w, -1.0), 1.0);
        if (!m_any) {
            m_left = m_right = nx;
            m_bottom = m_top = ny;
            m_any = true;
            return;
        }
        m_left = std::min(m_left, nx);
        m_right = std::max(m_right, nx);
        m_bottom = std::min(m_bottom, ny);
        m_top = std::max(m_top, ny);
    }

    // Into box (x0, y0, x1, y1, the far edges excluded): the pixels the
    // points touch, two beyond on every side for the rasteriser's own
    // rounding; nothing when no point was added.
    void intersect(GLint box[4]) const
    {
        if (m_unbounded)
            return;
        GLint mine[4] = {0, 0, 0, 0};
        if (m_any) {
            const double margin = 2.0;
            mine[0] = GLint(std::floor(m_viewport[0] + (m_left + 1.0) * 0.5 * m_viewport[2] - margin));
            mine[1] = GLint(std::floor(m_viewport[1] + (m_bottom + 1.0) * 0.5 * m_viewport[3] - margin));
            mine[2] = GLint(std::ceil(m_viewport[0] + (m_right + 1.0) * 0.5 * m_viewport[2] + margin));
            mine[3] = GLint(std::ceil(m_viewport[1] + (m_top + 1.0) * 0.5 * m_viewport[3] + margin));
        }
        box[0] = std::max(box[0], mine[0]);
        box[1] = std::max(box[1], mine[1]);
        box[2] = std::min(box[2], mine[2]);
        box[3] = std::min(box[3], mine[3]);
    }

private:
    const double *m_clip;
    GLint m_viewport[4] = {0, 0, 0, 0};
    bool m_unbounded = false;
    bool m_any = false;
    double m_left = 0.0;
    double m_right = 0.0;
    double m_bottom = 0.0;
    double m_top = 0.0;
};

} // namespace

void fillSoftEdgeRamp(char *ramp, int length, bool fromEnd, double width, double curve, double gamma)
{
    if (!ramp || length <= 0 || !(width > 0.0))
        return;
    // Half a ramp per unit of width: beyond 2 one side would need more bytes
    // than the ramp holds, so it covers the whole ramp.
    width = std::min(width, 2.0);
    const int n = int(width * double(length) * 0.5);
    if (n <= 0)
        return;
    const double p = curve * 3.0 + 1.0;
    const int h = n / 2;
    // 1 / gamma has no meaning for a gamma of 0 or below: no correction then.
    const double exponent = gamma > 0.0 ? 1.0 / gamma : 1.0;
    for (int i = 0; i < n; ++i) {
        const double v = i < h ? 0.5 * std::pow(double(2 * i) / double(n), p)
                               : 1.0 - 0.5 * std::pow(double(2 * n - 2 * i) / double(n), p);
        double value = std::pow(v, exponent) * 255.0;
        // A curve below -1/3 bends the shape out of 0..1 (or to NaN); keep the
        // conversion to a byte defined.
        if (!(value >= 0.0))
            value = 0.0;
        else if (value > 255.0)
            value = 255.0;
        ramp[fromEnd ? length - 1 - i : i] = char(uchar(int(value)));
    }
}

// --- Quad: GPU side

QGLBuffer &Quad::vertexBuffer()
{
    updateMeshBuffers();
    return verticesBuffer();
}

QGLBuffer &Quad::uvBuffer()
{
    updateMeshBuffers();
    return uvsBuffer();
}

QGLBuffer &Quad::indexBuffer()
{
    updateMeshBuffers();
    return indicesBuffer();
}

void Quad::updateMeshBuffers()
{
    updateMesh();
    if (m_meshBuffersDirty)
        uploadMeshBuffers();
}

void Quad::uploadMeshBuffers()
{
    if (!m_meshBuffersDirty)
        return;
    QGLBuffer *const buffers[3] = {&verticesBuffer(), &uvsBuffer(), &indicesBuffer()};
    for (QGLBuffer *buffer : buffers) {
        if (!buffer->isCreated() && !buffer->create())
            qWarning("Problem creation positions vbo");
    }
    for (int k = 0; k < 3; ++k) {
        QGLBuffer &buffer = *buffers[k];
        buffer.bind();
        updateMesh();
        const void *data = nullptr;
        int bytes = 0;
        if (k == 0) {
            data = m_meshVertices.constData();
            bytes = m_meshVertices.size() * int(sizeof(QVector2D));
        } else if (k == 1) {
            data = m_meshTexCoords.constData();
            bytes = m_meshTexCoords.size() * int(sizeof(QVector2D));
        } else {
            data = m_meshIndices.constData();
            bytes = m_meshIndices.size() * int(sizeof(uint));
        }
        // No map/unmap after the write: it would only make the driver wait
        // for the draws still reading the buffer.
        if (buffer.size() == bytes)
            buffer.write(0, data, bytes);
        else
            buffer.allocate(data, bytes);
        buffer.release();
    }
    m_meshBuffersDirty = false;
    m_rampCoordinatesDirty[0] = m_rampCoordinatesDirty[1] = true;
}

void Quad::fillRampCoordinates(int index)
{
    QGLBuffer &buffer = rampBuffer(index);
    if (!buffer.isCreated() && !buffer.create())
        qWarning("Problem creating the UVs VBO");
    if (!buffer.bind())
        qWarning("Problem binding the UVs VBO");

    updateMesh();
    const int columns = std::max(m_meshSize.width(), 0);
    const int rows = std::max(m_meshSize.height(), 0);
    QVector<GLfloat> coordinates;
    if (columns > 0 && rows > 0) {
        coordinates.reserve(2 * (columns + 1) * (rows + 1));
        for (int y = 0; y <= rows; ++y) {
            for (int x = 0; x <= columns; ++x) {
                coordinates.append(float(x) / float(columns));
                coordinates.append(float(y) / float(rows));
            }
        }
    }
    const int bytes = coordinates.size() * int(sizeof(GLfloat));
    if (buffer.size() != bytes)
        buffer.allocate(coordinates.constData(), bytes);
    else
        buffer.write(0, coordinates.constData(), bytes);
    m_rampCoordinatesDirty[index == 0 ? 0 : 1] = false;
}

void Quad::rebuildSoftEdgeRamps()
{
    char ramps[2][RampLength]; // horizontal, vertical
    std::memset(ramps, 255, sizeof ramps);
    bool used[2] = {false, false};
    // Later sides overwrite earlier ones where they overlap.
    for (int side : {LeftSide, RightSide, TopSide, BottomSide}) {
        const SoftEdgePartSettings settings = softEdge(side);
        if (!(settings.width > 0.0f))
            continue;
        const int which = side == LeftSide || side == RightSide ? 0 : 1;
        used[which] = true;
        fillSoftEdgeRamp(ramps[which], RampLength, side == RightSide || side == BottomSide, settings.width,
            settings.curve, m_softEdgeGamma);
    }
    if (used[1])
        replaceRamp(verticalRampImage(), verticalRampTexture(), QSize(1, RampLength), ramps[1]);
    if (used[0])
        replaceRamp(horizontalRampImage(), horizontalRampTexture(), QSize(RampLength, 1), ramps[0]);
}

// --- Quad: drawing

void Quad::renderMaskIntoStencil(GLWidget *widget, bool overlay, double brightness, bool maskOverTheQuad)
{
    // The stencil is this quad's for the pixels that both the quad and its
    // mask may cover, and only those: the scissor bounds the clear, the mask
    // and the quad's own draw (render restores it), so that a mask costs
    // about the pixels it cuts, whatever earlier masks left elsewhere.
    // Matrices and viewport as the mask draws with them; the quad's
    // perspective is still to come when the mask lies over the quad.
    GLdouble projection[16];
    GLdouble modelView[16];
    GLint viewport[4];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetIntegerv(GL_VIEWPORT, viewport);
    double maskClip[16];
    multiply(projection, modelView, maskClip);
    // The perspective goes onto the projection (pushPerspective).
    double quadClip[16];
    if (maskOverTheQuad) {
        double perspective[16];
        multiply(projection, m_perspectiveMatrix.constData(), perspective);
        multiply(perspective, modelView, quadClip);
    } else {
        std::copy(maskClip, maskClip + 16, quadClip);
    }

    GLint box[4] = {viewport[0], viewport[1], viewport[0] + viewport[2], viewport[1] + viewport[3]};
    PixelBox quadBox(quadClip, viewport);
    if (m_warpingEnabled) {
        for (const QVector2D &v : qAsConst(m_meshVertices))
            quadBox.add(v.x(), v.y());
    } else {
        for (int i = 0; i < 4; ++i)
            quadBox.add(SquareCorners[2 * i], SquareCorners[2 * i + 1]);
    }
    quadBox.intersect(box);
    // The mask draws nothing while it is being drawn point by point.
    PixelBox maskBox(maskClip, viewport);
    if (m_mask.editMode() != 1) {
        if (m_mask.tessellationDirty())
            m_mask.tessellate();
        for (const QVector<double> &run : m_mask.primitiveVertices()) {
            for (int k = 0; k + 1 < run.size(); k += 4)
                maskBox.add(run.at(k), run.at(k + 1));
        }
    }
    maskBox.intersect(box);

    glPushAttrib(GL_SCISSOR_BIT);
    if (glIsEnabled(GL_SCISSOR_TEST)) {
        GLint scissor[4];
        glGetIntegerv(GL_SCISSOR_BOX, scissor);
        box[0] = std::max(box[0], scissor[0]);
        box[1] = std::max(box[1], scissor[1]);
        box[2] = std::min(box[2], scissor[0] + scissor[2]);
        box[3] = std::min(box[3], scissor[1] + scissor[3]);
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(box[0], box[1], std::max(0, box[2] - box[0]), std::max(0, box[3] - box[1]));

    glEnable(GL_STENCIL_TEST);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);

    glPushAttrib(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);

    m_mask.render(widget, false, false, false, overlay, brightness);

    // From here only pixels the mask covered are drawn.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glPopAttrib();
}

void Quad::render(GLWidget *widget, bool, bool, bool, bool overlay, double brightness)
{
    if (m_transformDirty)
        updateTransform();
    if (!m_transformValid)
        return;
    const bool warped = m_warpingEnabled;
    if (warped) {
        // A warped quad without a drawn mesh (no usable grid) has nothing to
        // draw: leave the state as the scene set it.
        updateMesh();
        if (m_meshIndices.isEmpty())
            return;
    }

    // With the mask inside the quad its points are mesh coordinates: the
    // perspective applies to the mask pass too. Over the quad they are output
    // coordinates, drawn before the perspective.
    const bool maskOverTheQuad = m_maskAttachedTo == OverTheQuad;
    if (!maskOverTheQuad)
        pushPerspective(m_perspectiveMatrix);
    // In edition mode 1 the quad is shown whole while its mask is drawn.
    const bool masked = m_maskEnabled && m_editMode != 1;
    if (masked)
        renderMaskIntoStencil(widget, overlay, brightness, maskOverTheQuad);
    if (maskOverTheQuad)
        pushPerspective(m_perspectiveMatrix);

    // Which ramps darken the quad.
    bool horizontal = false;
    bool vertical = false;
    if (m_softEdgeActive) {
        horizontal = softEdge(LeftSide).width > 0.0f || softEdge(RightSide).width > 0.0f;
        vertical = softEdge(TopSide).width > 0.0f || softEdge(BottomSide).width > 0.0f;
    }
    if (horizontal || vertical) {
        // Textures deleted by releaseGLResources are made again here, whether
        // or not a setting changed since.
        const bool missing = (horizontal && !horizontalRampTexture()) || (vertical && !verticalRampTexture());
        if (m_softEdgeDirty || missing) {
            m_softEdgeDirty = false;
            // Unit 0 keeps the visual's texture while the ramps are made.
            glActiveTexture(GL_TEXTURE1);
            rebuildSoftEdgeRamps();
            glActiveTexture(GL_TEXTURE0);
        }
        horizontal = horizontal && horizontalRampTexture();
        vertical = vertical && verticalRampTexture();
    }

    // Unit 0: the geometry and the visual's coordinates.
    GLfloat uvCorners[8];
    if (warped) {
        glEnableClientState(GL_VERTEX_ARRAY);
        updateMeshBuffers();
        if (!verticesBuffer().bind())
            qWarning("Problem binding the vertices VBO");
        glVertexPointer(2, GL_FLOAT, 0, nullptr);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if (!uvsBuffer().bind())
            qWarning("Problem binding the UVs VBO");
        glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    } else {
        // A loaded input polygon may hold fewer than four points.
        for (int i = 0; i < 4; ++i) {
            const QPointF uv = i < m_uvs.size() ? m_uvs.at(i) : QPointF();
            uvCorners[2 * i] = GLfloat(uv.x());
            uvCorners[2 * i + 1] = GLfloat(uv.y());
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, SquareCorners);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, uvCorners);
    }

    // Units 1 and 2: the ramps, horizontal first, each multiplying the colour
    // that leaves the unit before it.
    int rampUnits = 0;
    for (int ramp = 0; ramp < 2; ++ramp) {
        if (!(ramp == 0 ? horizontal : vertical))
            continue;
        const GLenum unit = GLenum(GL_TEXTURE1 + rampUnits);
        ++rampUnits;
        glActiveTexture(unit);
        glEnable(GL_TEXTURE_2D);
        glClientActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, (ramp == 0 ? horizontalRampTexture() : verticalRampTexture())->textureId());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (warped) {
            // The coordinates change with the drawn mesh only: written when
            // the mesh was uploaded since, bound as they are otherwise.
            QGLBuffer &buffer = rampBuffer(ramp);
            if (m_rampCoordinatesDirty[ramp] || !buffer.isCreated())
                fillRampCoordinates(ramp);
            else if (!buffer.bind())
                qWarning("Problem binding the UVs VBO");
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
        } else {
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(2, GL_FLOAT, 0, SquareCorners);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, RampCorners);
        }
        // The mipmaps are made but not used.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    }

    if (warped) {
        updateMeshBuffers();
        if (!indicesBuffer().bind())
            qWarning("Problem binding the indices VBO");
        glDrawElements(GL_QUADS, GLsizei(m_meshIndices.size()), GL_UNSIGNED_INT, nullptr);
        indicesBuffer().release();
        verticesBuffer().release();
        uvsBuffer().release();
        for (int ramp = 0; ramp < 2; ++ramp) {
            if (rampBuffer(ramp).isCreated())
                rampBuffer(ramp).release();
        }
    } else {
        glDrawArrays(GL_QUADS, 0, 4);
    }

    // Ramp units back to their rest, the last one first; unit 0 active and
    // client-active at the end.
    for (int unit = rampUnits; unit >= 1; --unit) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glClientActiveTexture(GLenum(GL_TEXTURE0 + unit - 1));
        glActiveTexture(GLenum(GL_TEXTURE0 + unit - 1));
    }

    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    if (masked) {
        glDisable(GL_STENCIL_TEST);
        // The scissor as it was before the mask.
        glPopAttrib();
    }
}

bool Quad::plainVertices(float positions[16], float uvs[8])
{
    if (m_transformDirty)
        updateTransform();
    if (!m_transformValid || m_warpingEnabled || m_maskEnabled)
        return false;
    // A ramp of any width draws on further texture units (render below).
    if (m_softEdgeActive) {
        for (int side : {LeftSide, TopSide, RightSide, BottomSide}) {
            if (softEdge(side).width > 0.0f)
                return false;
        }
    }
    // render() multiplies the perspective onto the projection; here it goes
    // onto the vertices instead, which reach the same clip coordinates while
    // the modelview matrix is the identity, as in the scene's pass.
    const double *m = m_perspectiveMatrix.constData(); // column-major
    for (int i = 0; i < 4; ++i) {
        const double x = SquareCorners[2 * i];
        const double y = SquareCorners[2 * i + 1];
        for (int row = 0; row < 4; ++row)
            positions[4 * i + row] = float(m[row] * x + m[4 + row] * y + m[12 + row]);
        // A loaded input polygon may hold fewer than four points.
        const QPointF uv = i < m_uvs.size() ? m_uvs.at(i) : QPointF();
        uvs[2 * i] = float(uv.x());
        uvs[2 * i + 1] = float(uv.y());
    }
    return true;
}

// --- Circle

void Circle::render(GLWidget *, bool, bool, bool, bool, double)
{
    if (!hasValidTransform())
        return;
    pushPerspective(perspectiveTransform());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, m_circleVertices.constData());
    glTexCoordPointer(2, GL_FLOAT, 0, m_circleTexCoords.constData());
    glDrawArrays(GL_POLYGON, 0, GLsizei(m_circleVertices.size() / 2));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
}
