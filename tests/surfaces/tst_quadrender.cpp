/*
 * Draws quads, warped meshes and circles into an offscreen OpenGL framebuffer and compares the
 * pixels read back with values computed on the CPU. Scene sets up the state a surface expects
 * before render and undoes it afterwards. A typical test configures a Quad, calls Scene::clear and
 * Scene::draw, then passes Scene::image to checkPicture with a function that maps output points to
 * input points. GlState snapshots the OpenGL state before and after render for the tests that
 * check what is left behind. OpenGL calls need a live Scene, whose fixture holds the context, and
 * prepare must be paired with finish.
 */
#include "surfaces/circle.h"
#include "surfaces/quad.h"
#include "surfaces/quadnonperspectivecorrect.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtGui/QOpenGLTexture>
#include <QtOpenGL/QGLBuffer>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Must equal the length of the ramp images the quad builds; rampImagesFollowSides compares their
// size with it. One unit of soft-edge width covers half the ramp, so width 0.5 spans 0.5 * 1024 =
// 512 texels and width 2 spans the whole ramp.
const int RampLength = 2048;

// The quadrant texture: 2 x 2 texels, nearest filtering, one colour per
// quarter of the input (y downwards: row 0 is the top of the input).
const QRgb TopLeftTexel = qRgba(255, 0, 0, 255);
const QRgb TopRightTexel = qRgba(0, 255, 0, 255);
const QRgb BottomLeftTexel = qRgba(0, 0, 255, 255);
const QRgb BottomRightTexel = qRgba(255, 255, 0, 255);
const QRgb White = qRgba(255, 255, 255, 255);
// Differs from the four texels by far more than the tolerances used, so a background pixel cannot
// pass for a drawn one. The nearest texel is the blue one, 191 away in the blue channel.
const QColor Background(0, 0, 64);

// Does the nearest lookup in the quadrant texture on the CPU. A coordinate of exactly 0.5 belongs
// to the right or bottom texel, so (0.5, 0.2) gives TopRightTexel. Values outside 0 to 1 fall to
// the nearest quarter, just as clamping does.
QRgb texelAt(const QPointF &uv)
{
    const bool right = uv.x() >= 0.5;
    const bool bottom = uv.y() >= 0.5;
    if (bottom)
        return right ? BottomRightTexel : BottomLeftTexel;
    return right ? TopRightTexel : TopLeftTexel;
}

// The order is top left, top right, bottom right, bottom left, and it has to match the order of
// the input corners because positions and uvs are paired by index. The values are not sorted or
// checked: corners(20, 20, 20, 20) gives four equal points, which the degenerate tests use.
QPolygonF corners(double left, double top, double right, double bottom)
{
    return QPolygonF(QVector<QPointF>{QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom)});
}

QPolygonF points(std::initializer_list<QPointF> list)
{
    return QPolygonF(QVector<QPointF>(list));
}

// Compares channel by channel with an inclusive tolerance and ignores alpha, so the alpha that
// blending leaves in the framebuffer does not affect a test.
bool sameRgb(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString rgbText(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// The fixed-function state the quad promises to leave as it found it (or,
// for the matrix mode, at the projection stack).
struct GlState
{
    // Both unit fields hold the enum value, GL_TEXTURE0 plus the unit, not a bare index.
    // describe() subtracts GL_TEXTURE0 to print the unit number.
    GLint activeTexture = 0;
    GLint clientActiveTexture = 0;
    GLint matrixMode = 0;
    GLint projectionDepth = 0;
    GLint arrayBuffer = 0;
    GLint elementBuffer = 0;
    GLboolean stencilTest = GL_FALSE;
    GLboolean colorMask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    GLboolean vertexArray = GL_FALSE;
    // The three arrays are indexed by texture unit: unit 0 carries the surface's own texture,
    // units 1 and 2 are the ones soft-edge ramps use.
    GLboolean texCoordArray[3] = {GL_FALSE, GL_FALSE, GL_FALSE};
    GLboolean texture2d[3] = {GL_FALSE, GL_FALSE, GL_FALSE};
    GLint boundTexture[3] = {0, 0, 0};

    // Needs a current context. Apart from reading, it only switches the active units, and it puts
    // those back, so it can be called between prepare and finish without disturbing the render
    // under test.
    static GlState capture()
    {
        GlState s;
        // Both selectors have to be read before the loop below, which changes them; read later,
        // they would report unit 2 and the restore would leave the wrong unit active.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &s.clientActiveTexture);
        glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
        s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
        glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask);
        s.vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
        for (int unit = 0; unit < 3; ++unit) {
            // Two selectors are needed per unit: glActiveTexture governs the GL_TEXTURE_2D enable
            // and the binding, while glClientActiveTexture governs the texture coordinate array.
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
            s.texCoordArray[unit] = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
            s.texture2d[unit] = glIsEnabled(GL_TEXTURE_2D);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.boundTexture[unit]);
        }
        glActiveTexture(GLenum(s.activeTexture));
        glClientActiveTexture(GLenum(s.clientActiveTexture));
        return s;
    }

    // Puts the whole state in one string, so a single QCOMPARE of two snapshots covers every field
    // and a failure shows them side by side. The matrix mode is printed in hexadecimal, the way
    // the GL headers write it.
    QString describe() const
    {
        return QStringLiteral("active %1 client %2 mode %3 projection depth %4 array %5 element %6 stencil %7 "
                              "mask %8%9%10%11 vertex %12 texcoord %13%14%15 tex2d %16%17%18 bound %19/%20/%21")
            .arg(activeTexture - GL_TEXTURE0).arg(clientActiveTexture - GL_TEXTURE0).arg(matrixMode, 0, 16)
            .arg(projectionDepth).arg(arrayBuffer).arg(elementBuffer).arg(stencilTest)
            .arg(colorMask[0]).arg(colorMask[1]).arg(colorMask[2]).arg(colorMask[3]).arg(vertexArray)
            .arg(texCoordArray[0]).arg(texCoordArray[1]).arg(texCoordArray[2])
            .arg(texture2d[0]).arg(texture2d[1]).arg(texture2d[2])
            .arg(boundTexture[0]).arg(boundTexture[1]).arg(boundTexture[2]);
    }
};

// Emulates what the scene does around Surface::render: the output seen in
// pixels (y downwards), blending by the surface's blend mode, the visual's
// texture on unit 0 with its environment, the render colour, the texture
// matrix pushed.
class Scene
{
public:
    explicit Scene(const QSize &size = QSize(64, 64)) : m_gl(size) {}
    // The textures have to go while the context still exists. m_gl is destroyed after this body
    // has run, and making it current first ensures the ids are deleted in the context that created
    // them.
    ~Scene()
    {
        m_gl.makeCurrent();
        for (GLuint texture : m_textures)
            glDeleteTextures(1, &texture);
    }

    bool isValid() const { return m_gl.isValid(); }
    GlFixture &gl() { return m_gl; }
    QSize size() const { return m_gl.size(); }

    // Nearest filtering, clamped.
    GLuint texture(const QImage &image)
    {
        // RGBA8888 fixes the byte order in memory to R, G, B, A, which is what GL_RGBA with
        // GL_UNSIGNED_BYTE reads. Format_ARGB32 is stored as a native 32-bit word, so uploading it
        // directly would swap red and blue on a little-endian machine.
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        // The default minifying filter uses mipmaps. With only level 0 uploaded the texture would
        // be incomplete and fixed-function drawing would behave as if texturing were off.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Image row 0 is uploaded first and so lies at texture coordinate v = 0. Together with the
        // downward y axis set in clear() this puts the top of the input at the top of the output.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
            rgba.constBits());
        // Unbinds on whichever unit is active at the call. stateLeftAsContract calls this with
        // unit 2 active and later expects nothing bound there, so the binding must not be left
        // behind.
        glBindTexture(GL_TEXTURE_2D, 0);
        // The Scene owns the id until its destructor runs. A test that asks for a texture in each
        // frame gets a new one each time, and none must be deleted by the caller.
        m_textures.push_back(id);
        return id;
    }

    GLuint quadrantTexture()
    {
        QImage image(2, 2, QImage::Format_ARGB32);
        image.setPixel(0, 0, TopLeftTexel);
        image.setPixel(1, 0, TopRightTexel);
        image.setPixel(0, 1, BottomLeftTexel);
        image.setPixel(1, 1, BottomRightTexel);
        return texture(image);
    }

    GLuint solidTexture(const QColor &color)
    {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, color.rgba());
        return texture(image);
    }

    // The output seen in pixels unless another output rectangle is given.
    void clear(const QColor &color = Background, const QRectF &output = QRectF())
    {
        // A default QRectF is null and selects one unit per pixel. maskClipsByAttachment instead
        // passes -1 to 1 by -0.5 to 0.5 on a 64 x 32 output, which gives 32 pixels per unit.
        const QRectF shown = output.isNull() ? QRectF(QPointF(0, 0), QSizeF(m_gl.size())) : output;
        m_gl.bindFramebuffer();
        glClearColor(float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF()));
        glClearStencil(0);
        // The stencil buffer is cleared with the colour so that a mask from one frame cannot clip
        // the next one. glClear obeys the colour mask, so a surface that left the mask off would
        // also spoil the next clear.
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom and top are swapped on purpose: y = 0 maps to the upper edge of the viewport and
        // y grows downwards, as it does in QImage.
        glOrtho(shown.left(), shown.right(), shown.bottom(), shown.top(), -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // Sets the blend function and also the texture environment of the active unit, so the caller
    // must have selected unit 0 first. Both branches at the end set the environment mode, because
    // the combine mode of an earlier IgnoreAlpha draw would otherwise carry over.
    static void applyBlendMode(unsigned int mode)
    {
        glEnable(GL_BLEND);
        // Reverse subtract computes destination minus source. The plain subtract equation would
        // take the background away from the surface instead.
        glBlendEquation(mode == Surface::Subtract ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD);
        switch (mode) {
        case Surface::Add:
        case Surface::Subtract:
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            break;
        case Surface::OverPremultiplied:
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case Surface::Multiply:
            glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
            break;
        // IgnoreAlpha, Over and unknown values share this blend function. IgnoreAlpha differs from
        // Over only through the texture environment below, which keeps the texture's alpha out of
        // the source alpha.
        default:
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            break;
        }
        if (mode == Surface::IgnoreAlpha) {
            // Colour from texture and drawing colour, alpha from the colour alone.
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

    // What the scene does before render; afterwards the caller may inspect
    // the state the surface left, then calls finish().
    void prepare(Surface &surface, GLuint texture)
    {
        m_gl.bindFramebuffer();
        glActiveTexture(GL_TEXTURE0);
        glClientActiveTexture(GL_TEXTURE0);
        applyBlendMode(surface.blendMode());
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        const QColor c = surface.renderColor();
        // This becomes the primary colour that the texture environment multiplies with the texel,
        // so modulation colour and opacity reach the pixels by this route and not through the
        // texture.
        glColor4f(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()));
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
    }

    // Texture matrix stacks, enables and bindings belong to a unit, so this works on the right
    // ones only if the surface has left unit 0 active. It does not touch the stencil test, so
    // tests can still check that state after draw().
    static void finish()
    {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }

    void draw(Surface &surface, GLuint texture)
    {
        prepare(surface, texture);
        surface.render(nullptr, false, false, false, false, 1.0);
        finish();
    }

    // Row 0 is the top of the output, so image.pixel(x, y) covers the point (x + 0.5, y + 0.5) in
    // the coordinates that clear() sets up by default.
    QImage image() { return m_gl.readPixels(); }

private:
    GlFixture m_gl;
    std::vector<GLuint> m_textures;
};

// Maps an output point to the input point drawn there, or false outside.
typedef std::function<bool(const QPointF &, QPointF *)> OutputToInput;

// Checks every pixel against the mapping: a pixel whose centre and four
// neighbours 1.5 pixels away all fall inside one quarter of the input shows
// that quarter's texel; one whose five points all fall outside shows the
// background; pixels on an edge or a quarter boundary may go either way.
bool checkPicture(const QImage &image, const OutputToInput &map, QRgb background, QString *why, int *checkedInside)
{
    *checkedInside = 0;
    // The distance decides how wide a band along edges is left unchecked. On a square from 16 to
    // 48, pixel 18 has its centre at 18.5 and probes at 17 and 20, so it is checked; pixel 31 has
    // a probe at 33, where u is 0.53, across the boundary, so it is skipped.
    const double d = 1.5;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPointF c(x + 0.5, y + 0.5);
            const QPointF probes[5] = {c, c + QPointF(d, 0), c - QPointF(d, 0), c + QPointF(0, d), c - QPointF(0, d)};
            int inside = 0;
            QRgb texel = 0;
            bool oneTexel = true;
            // The quarter is compared with that of the previous inside probe. One difference
            // clears oneTexel for good, so the order of the probes does not matter. uv is read
            // only when map returns true, since the mappings leave it unset otherwise.
            for (const QPointF &p : probes) {
                QPointF uv;
                if (!map(p, &uv))
                    continue;
                const QRgb t = texelAt(uv);
                if (inside > 0 && t != texel)
                    oneTexel = false;
                texel = t;
                ++inside;
            }
            QRgb expected = 0;
            if (inside == 0)
                expected = background;
            else if (inside == 5 && oneTexel)
                expected = texel;
            else
                continue;
            // Counts the pixels that were really compared with a texel. Callers demand a minimum,
            // because a mapping that places nothing inside would otherwise let an empty picture
            // pass.
            if (inside == 5)
                ++*checkedInside;
            // Stops at the first pixel that differs, so checkedInside then covers just the part
            // scanned so far; callers test the result before the count.
            const QRgb actual = image.pixel(x, y);
            if (!sameRgb(actual, expected, 1)) {
                *why = QStringLiteral("pixel (%1, %2) is %3, expected %4").arg(x).arg(y).arg(rgbText(actual), rgbText(expected));
                return false;
            }
        }
    }
    return true;
}

// The plain quad's mapping: inside its corners, through quadToQuad.
OutputToInput cornerMapping(const QPolygonF &outputCorners, const QPolygonF &uvs)
{
    QTransform t;
    QTransform::quadToQuad(outputCorners, uvs, t);
    return [outputCorners, t](const QPointF &p, QPointF *uv) {
        if (!outputCorners.containsPoint(p, Qt::OddEvenFill))
            return false;
        *uv = t.map(p);
        return true;
    };
}

// A warped quad's mapping: back into mesh space, then through the drawn mesh.
OutputToInput meshMapping(Quad &quad)
{
    // The quad is captured by reference and queried at each probe, so it must outlive the returned
    // function and must not change between drawing and checking.
    return [&quad](const QPointF &p, QPointF *uv) {
        // A warped mesh can fold over itself, so one point may have several input positions. The
        // first is taken as the expected one; an empty list means that the point lies outside the
        // mesh.
        const QPolygonF candidates = quad.mapMeshToUv(quad.inversePerspectiveTransform().map(p));
        if (candidates.isEmpty())
            return false;
        *uv = candidates.first();
        return true;
    };
}

// The ramp byte a pixel centre samples with linear filtering over 2048 texels.
double sampledRamp(const QImage &rampImage, bool horizontal, double coordinate)
{
    // Texel centres lie at k + 0.5, hence the half texel taken off. For pixel 0 of 64 the
    // coordinate is 0.5 / 64, so t = 16 - 0.5 = 15.5 and the result is the mean of texels 15 and
    // 16.
    const double t = coordinate * RampLength - 0.5;
    const int k0 = qBound(0, int(std::floor(t)), RampLength - 1);
    const int k1 = qBound(0, k0 + 1, RampLength - 1);
    const double f = qBound(0.0, t - std::floor(t), 1.0);
    auto at = [&](int k) {
        return double(horizontal ? qRed(rampImage.pixel(k, 0)) : qRed(rampImage.pixel(0, k)));
    };
    return (1.0 - f) * at(k0) + f * at(k1);
}

// Turning warping on and giving a grid size are separate steps, and both are needed before there
// is a mesh to draw. The grid is left unmoved, so until a control point is changed the picture
// matches that of the plain quad.
void makeWarped(Quad &quad, const QSize &grid, bool bezier)
{
    quad.setWarpingEnabled(true);
    quad.setWarpingSize(grid);
    quad.setBezierEnabled(bezier);
}

} // namespace

// Qt Test runs the private slots one after another and calls a slot once per row of its matching
// _data function. Each test that draws builds its own Scene, so no OpenGL state passes from one
// test or row to the next.
class TestQuadRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texturedQuadLandsOnItsCorners_data();
    void texturedQuadLandsOnItsCorners();
    void bezierMeshDrawn();
    void circleDrawsTexturedDisc();

    void maskClipsByAttachment_data();
    void maskClipsByAttachment();
    void maskInEditModeOneShowsWholeQuad();

    void blendModes_data();
    void blendModes();

    void rampBytes_data();
    void rampBytes();
    void rampImagesFollowSides();
    void drawnRampMatchesBytes_data();
    void drawnRampMatchesBytes();
    void bothRampsMultiply();
    void zeroWidthsTouchNoRampUnit();
    void missingRampTextureRebuiltAfterRelease();
    void staticBuffersUploadedOnlyOnChange();

    void degenerateQuadDrawsNothing_data();
    void degenerateQuadDrawsNothing();
    void stateLeftAsContract_data();
    void stateLeftAsContract();
};

// --- Geometry

void TestQuadRender::texturedQuadLandsOnItsCorners_data()
{
    QTest::addColumn<int>("kind"); // 0 quad, 1 identity warping grid, 2 non-perspective-correct quad
    QTest::addColumn<QPolygonF>("outputCorners");
    QTest::addColumn<QPolygonF>("uvs");

    const QPolygonF wholeInput = Surface::defaultUvs();
    QTest::newRow("axis-aligned square") << 0 << corners(16, 16, 48, 48) << wholeInput;
    QTest::newRow("perspective trapezoid")
        << 0 << points({QPointF(20, 6), QPointF(44, 6), QPointF(60, 58), QPointF(4, 58)}) << wholeInput;
    QTest::newRow("rotated corners")
        << 0 << points({QPointF(32, 4), QPointF(60, 32), QPointF(32, 60), QPointF(4, 32)}) << wholeInput;
    // Shows u from 0.25 to 0.75 over pixels 8 to 56, so half the input's width is stretched over
    // the quad. The boundary between left and right texels stays at x = 32, but a quad that
    // ignored its uvs horizontally would look the same here; the other rows do not cover uvs
    // either.
    QTest::newRow("input region of one quarter and a half")
        << 0 << corners(8, 8, 56, 56)
        << points({QPointF(0.25, 0.0), QPointF(0.75, 0.0), QPointF(0.75, 1.0), QPointF(0.25, 1.0)});
    QTest::newRow("identity warping grid through the mesh buffers")
        << 1 << points({QPointF(20, 6), QPointF(44, 6), QPointF(60, 58), QPointF(4, 58)}) << wholeInput;
    QTest::newRow("non-perspective-correct quad")
        << 2 << points({QPointF(20, 6), QPointF(44, 6), QPointF(60, 58), QPointF(4, 58)}) << wholeInput;
}

void TestQuadRender::texturedQuadLandsOnItsCorners()
{
    // All three kinds are held to the same projective mapping from cornerMapping, including the
    // non-perspective-correct quad on the trapezoid.
    QFETCH(int, kind);
    QFETCH(QPolygonF, outputCorners);
    QFETCH(QPolygonF, uvs);

    Scene scene;
    QVERIFY2(scene.isValid(), qPrintable(scene.gl().error()));
    std::unique_ptr<Quad> quad(kind == 2 ? new QuadNonPerspectiveCorrect : new Quad);
    if (kind == 1)
        makeWarped(*quad, QSize(2, 2), false);
    QVERIFY(quad->setPositions(outputCorners));
    quad->setUvs(uvs);

    // Capturing starts before the draw, so that a message containing "Problem" logged while
    // rendering fails the test even when the pixels are right.
    LogCapture log;
    scene.clear();
    scene.draw(*quad, scene.quadrantTexture());
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    // Proves that these kinds took the path through the vertex buffer. An equal picture alone
    // would not show which path had drawn it.
    if (kind != 0)
        QVERIFY(quad->verticesBuffer().isCreated());

    const QImage image = scene.image();
    QString why;
    int checkedInside = 0;
    const bool ok = checkPicture(image, cornerMapping(outputCorners, uvs), Background.rgba(), &why, &checkedInside);
    if (!ok)
        GlFixture::compare(image, image, 0, QStringLiteral("quadrender-corners-%1").arg(kind));
    QVERIFY2(ok, qPrintable(why));
    // The smallest outlines here cover a good deal more than 300 pixels even without their
    // unchecked bands. A lower count would mean that the mapping, not the drawing, had gone wrong.
    QVERIFY2(checkedInside > 300, qPrintable(QString::number(checkedInside)));
    QVERIFY2(!log.contains(QStringLiteral("Problem")), qPrintable(log.texts().join('\n')));
    quad->releaseGLResources();
}

void TestQuadRender::bezierMeshDrawn()
{
    Scene scene;
    QVERIFY(scene.isValid());
    Quad quad;
    QVERIFY(quad.setPositions(corners(8, 20, 56, 56)));
    makeWarped(quad, QSize(1, 1), true);
    // The corners frame the unwarped mesh square; a warp that leaves the
    // square then widens the outline and the picture stays where it was.
    QVERIFY(quad.hasValidTransform());
    // Pull the two inner control points of the top edge up by half a unit:
    // the top edge bulges upwards by 3/8 of a unit at its middle.
    for (int i : {1, 2}) {
        // With one Bezier cell, points 1 and 2 of row 0 are the inner controls of the top edge. At
        // its middle each weighs 3/8, so the edge rises by 2 * 3/8 * 0.5 = 3/8 of a unit, or 6.75
        // pixels at 18 per unit, from y 20 to 13.25.
        const QPointF p = quad.warpingPosition(i, 0);
        quad.setWarpingPosition(i, 0, p + QPointF(0, -0.5));
    }

    scene.clear();
    scene.draw(quad, scene.quadrantTexture());
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    const QImage image = scene.image();

    // 18 output pixels per mesh unit vertically: the middle of the top edge
    // rises from y 20 to about 13; its ends stay.
    QCOMPARE(QRgb(image.pixel(28, 16)) & 0xffffff, TopLeftTexel & 0xffffff);
    QCOMPARE(QRgb(image.pixel(35, 16)) & 0xffffff, TopRightTexel & 0xffffff);
    QVERIFY(sameRgb(image.pixel(32, 10), Background.rgba(), 0));
    // Close to the end the bulge is still small. At x = 10.5 the edge parameter is 2.5 / 48 =
    // 0.052 and the rise about 1.3 pixels, so the edge is near y 18.7 and the centre of this
    // pixel, 17.5, is still background.
    QVERIFY(sameRgb(image.pixel(10, 17), Background.rgba(), 0));

    QString why;
    int checkedInside = 0;
    const bool ok = checkPicture(image, meshMapping(quad), Background.rgba(), &why, &checkedInside);
    if (!ok)
        GlFixture::compare(image, image, 0, QStringLiteral("quadrender-bezier"));
    QVERIFY2(ok, qPrintable(why));
    QVERIFY(checkedInside > 800);
    quad.releaseGLResources();
}

void TestQuadRender::circleDrawsTexturedDisc()
{
    Scene scene;
    QVERIFY(scene.isValid());
    Circle circle;
    QVERIFY(circle.setPositions(corners(16, 16, 48, 48)));

    scene.clear();
    scene.draw(circle, scene.quadrantTexture());
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    const QImage image = scene.image();

    // The disc circumscribes the corners (radius 16 sqrt 2) and shows the
    // circle inscribed in the input, stretched onto it.
    const double radius = 16.0 * std::sqrt(2.0);
    QString why;
    int checkedInside = 0;
    const bool ok = checkPicture(image,
        [radius](const QPointF &p, QPointF *uv) {
            const QPointF d = p - QPointF(32, 32);
            // Points in the outermost 0.3 pixels count as outside, so the limit is 22.33 instead
            // of 22.63. This tolerates a drawn outline that falls slightly short of the ideal
            // circle.
            if (std::hypot(d.x(), d.y()) > radius - 0.3)
                return false;
            *uv = d / (2.0 * radius) + QPointF(0.5, 0.5);
            return true;
        },
        Background.rgba(), &why, &checkedInside);
    QVERIFY2(ok, qPrintable(why));
    QVERIFY(checkedInside > 900);
    // Outside the corners but inside the disc.
    QCOMPARE(QRgb(image.pixel(28, 12)) & 0xffffff, TopLeftTexel & 0xffffff);
}

// --- Mask

void TestQuadRender::maskClipsByAttachment_data()
{
    // 1 ties the mask to the quad's mesh space, 0 to the output. The two mask squares cover the
    // same pixels at first, so just the move can tell the attachments apart.
    QTest::addColumn<int>("attachment");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<QPolygonF>("maskPositions");
    QTest::addColumn<bool>("drawnAtHoleBefore");
    QTest::addColumn<bool>("drawnAtHoleAfter"); // at (48, 16) once the quad moved right by 32

    // The output shows x -1 to 1 and y -0.5 to 0.5, 32 pixels per unit (an
    // inverted mask covers the square from -10 to 10 of its own space). The
    // quad covers pixels x 0 to 32 first, then 32 to 64; its mesh square
    // maps to 16 pixels per unit; both masks cover pixels 8 to 24.
    const QPolygonF meshSquare = corners(-0.5, -0.5, 0.5, 0.5);
    const QPolygonF outputSquare = corners(-0.75, -0.25, -0.25, 0.25);
    QTest::newRow("Inside the Quad: the cut-out moves with the quad") << 1 << true << meshSquare << false << false;
    QTest::newRow("Over the Quad: the cut-out stays on the output") << 0 << true << outputSquare << false << true;
    QTest::newRow("Inside the Quad, not inverted: only the inside drawn") << 1 << false << meshSquare << true << true;
    // The mask stays at pixels 8 to 24 while the quad now covers 32 to 64. They no longer overlap,
    // so nothing of the quad is left to draw.
    QTest::newRow("Over the Quad, not inverted: the quad leaves the mask") << 0 << false << outputSquare << true << false;
}

void TestQuadRender::maskClipsByAttachment()
{
    QFETCH(int, attachment);
    QFETCH(bool, inverted);
    QFETCH(QPolygonF, maskPositions);
    QFETCH(bool, drawnAtHoleBefore);
    QFETCH(bool, drawnAtHoleAfter);

    Scene scene(QSize(64, 32));
    QVERIFY(scene.isValid());
    const GLuint white = scene.solidTexture(Qt::white);
    const QRectF output(-1.0, -0.5, 2.0, 1.0);
    Quad quad;
    QVERIFY(quad.setPositions(corners(-1.0, -0.5, 0.0, 0.5)));
    quad.setMaskEnabled(true);
    quad.setMaskAttachedTo(attachment);
    quad.setMaskInverted(inverted);
    quad.setMaskPositions(maskPositions);

    auto drawnAt = [](const QImage &image, int x, int y) { return sameRgb(image.pixel(x, y), White, 1); };

    scene.clear(Background, output);
    scene.draw(quad, white);
    QImage image = scene.image();
    QCOMPARE(drawnAt(image, 16, 16), drawnAtHoleBefore);
    // Pixel (3, 3) is inside the quad but outside the mask's 8 to 24, so it has to show the
    // opposite of the pixel in the middle of the mask.
    QCOMPARE(drawnAt(image, 3, 3), !drawnAtHoleBefore);
    QCOMPARE(drawnAt(image, 48, 16), false);
    // finish() leaves the stencil test alone, so this shows that the quad itself switched it off
    // after the masked draw.
    QCOMPARE(glIsEnabled(GL_STENCIL_TEST), GLboolean(GL_FALSE));

    quad.translate(QPointF(1.0, 0));
    scene.clear(Background, output);
    scene.draw(quad, white);
    image = scene.image();
    QCOMPARE(drawnAt(image, 16, 16), false); // the quad has left
    QCOMPARE(drawnAt(image, 48, 16), drawnAtHoleAfter);
    // Inside the moved quad, away from both masks' places.
    QCOMPARE(drawnAt(image, 35, 29), inverted);
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
}

void TestQuadRender::maskInEditModeOneShowsWholeQuad()
{
    Scene scene(QSize(32, 32));
    QVERIFY(scene.isValid());
    const GLuint white = scene.solidTexture(Qt::white);
    Quad quad;
    QVERIFY(quad.setPositions(corners(0, 0, 32, 32)));
    quad.setMaskEnabled(true);
    quad.setMaskPositions(corners(-0.5, -0.5, 0.5, 0.5));
    // Edit mode 1 suspends the mask although it stays enabled. The stencil test must be off and
    // both sample points, the middle and one near the corner, must be plain white.
    quad.setEditMode(1);

    scene.clear();
    scene.prepare(quad, white);
    quad.render(nullptr, false, false, false, false, 1.0);
    QCOMPARE(glIsEnabled(GL_STENCIL_TEST), GLboolean(GL_FALSE));
    Scene::finish();
    const QImage image = scene.image();
    QVERIFY(sameRgb(image.pixel(16, 16), White, 0));
    QVERIFY(sameRgb(image.pixel(3, 3), White, 0));
}

// --- Blend modes

void TestQuadRender::blendModes_data()
{
    QTest::addColumn<unsigned int>("mode");
    QTest::newRow("IgnoreAlpha") << 0u;
    QTest::newRow("Add") << 1u;
    QTest::newRow("Over") << 2u;
    QTest::newRow("OverPremultiplied") << 3u;
    QTest::newRow("Multiply") << 4u;
    QTest::newRow("Subtract") << 5u;
    QTest::newRow("unknown value drawn like Over") << 9u;
}

void TestQuadRender::blendModes()
{
    QFETCH(unsigned int, mode);

    Scene scene(QSize(16, 16));
    QVERIFY(scene.isValid());
    const QColor background(60, 120, 180);
    const QColor texel(200, 100, 40, 153);
    // The texel has alpha 153, which is 0.6, and the modulation alpha is 0.5. Both are partial, so
    // modes that treat texture alpha differently give different colours.
    const GLuint texture = scene.solidTexture(texel);
    Quad quad;
    QVERIFY(quad.setPositions(corners(0, 0, 16, 16)));
    quad.setBlendMode(mode);
    quad.setModulationColor(QColor::fromRgbF(1.0, 0.8, 0.6, 0.5));

    scene.clear(background);
    scene.draw(quad, texture);
    const QRgb actual = scene.image().pixel(8, 8);

    // Recomputes the blend from the same render colour that prepare() hands to OpenGL. Assuming it
    // equals the modulation colour, red in Over mode has source alpha 0.6 * 0.5 = 0.3, and 200 *
    // 0.3 + 60 * 0.7 gives 102.
    const QColor c = quad.renderColor();
    const double drawing[4] = {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
    const double t[4] = {texel.redF(), texel.greenF(), texel.blueF(), texel.alphaF()};
    const double dst[3] = {background.redF(), background.greenF(), background.blueF()};
    double src[4];
    for (int i = 0; i < 4; ++i)
        src[i] = t[i] * drawing[i];
    if (mode == Surface::IgnoreAlpha)
        src[3] = drawing[3];
    int expected[3];
    for (int i = 0; i < 3; ++i) {
        double v = 0.0;
        switch (mode) {
        case Surface::Add: v = src[i] * src[3] + dst[i]; break;
        case Surface::OverPremultiplied: v = src[i] + dst[i] * (1.0 - src[3]); break;
        case Surface::Multiply: v = src[i] * dst[i] + dst[i] * (1.0 - src[3]); break;
        case Surface::Subtract: v = dst[i] - src[i] * src[3]; break;
        default: v = src[i] * src[3] + dst[i] * (1.0 - src[3]); break;
        }
        // OpenGL clamps the blended value before storing it, so the prediction is clamped as well
        // before rounding. The tolerance of 2 below absorbs rounding of texel, colour and result
        // in the framebuffer.
        expected[i] = int(std::lround(qBound(0.0, v, 1.0) * 255.0));
    }
    const QRgb expectedRgb = qRgb(expected[0], expected[1], expected[2]);
    QVERIFY2(sameRgb(actual, expectedRgb, 2), qPrintable(rgbText(actual) + " against " + rgbText(expectedRgb)));
}

// --- Soft edges

void TestQuadRender::rampBytes_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("curve");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<bool>("fromEnd");
    QTest::addColumn<QVector<int>>("texels");   // indexes counted from the side's border
    QTest::addColumn<QVector<int>>("expected"); // -1: not written (stays at the fill value 255)

    const QVector<int> probes{0, 1, 128, 255, 256, 511, 512, 2047};
    // Width 0.5 writes texels 0 to 511. The curve passes through 0.5 at texel 256, and the gamma
    // turns this into 255 * 0.5^(1/1.8) = 173.5, cut to 173. Texel 511 ends at 254, and from 512
    // on the fill value stays.
    QTest::newRow("width 0.5, curve 0.5, gamma 1.8")
        << 0.5 << 0.5 << 1.8 << false << probes << QVector<int>{0, 0, 66, 172, 173, 254, -1, -1};
    QTest::newRow("from the end") << 0.5 << 0.5 << 1.8 << true << probes << QVector<int>{0, 0, 66, 172, 173, 254, -1, -1};
    QTest::newRow("gamma 1") << 0.5 << 0.5 << 1.0 << false << QVector<int>{256} << QVector<int>{127};
    // Curve 0 is a straight line and gamma 1 leaves it alone: texel 128 of 512 gives 0.25 * 255 =
    // 63.75, cut to 63, and texel 384 gives 191.25, cut to 191. Bytes are truncated, not rounded.
    QTest::newRow("straight curve") << 0.5 << 0.0 << 1.0 << false << QVector<int>{128, 384} << QVector<int>{63, 191};
    QTest::newRow("width 1 reaches the middle")
        << 1.0 << 0.5 << 1.8 << false << QVector<int>{1023, 1024} << QVector<int>{254, -1};
    // At width 2 the ramp is 2048 texels long, so its middle moves to texel 1024 with the same 173
    // as before. Rows with larger widths expect these values too, which shows the clamp.
    QTest::newRow("width 2 fills the ramp") << 2.0 << 0.5 << 1.8 << false << QVector<int>{2047, 1024} << QVector<int>{254, 173};
    QTest::newRow("width 3 clamped to 2") << 3.0 << 0.5 << 1.8 << false << QVector<int>{2047, 1024} << QVector<int>{254, 173};
    QTest::newRow("width 3 from the end clamped to 2") << 3.0 << 0.5 << 1.8 << true << QVector<int>{2047, 1024} << QVector<int>{254, 173};
    QTest::newRow("infinite width clamped to 2")
        << std::numeric_limits<double>::infinity() << 0.5 << 1.8 << false << QVector<int>{1024} << QVector<int>{173};
    QTest::newRow("gamma 0 applies no correction") << 0.5 << 0.5 << 0.0 << false << QVector<int>{128, 256} << QVector<int>{22, 127};
    QTest::newRow("negative gamma applies no correction") << 0.5 << 0.5 << -2.0 << false << QVector<int>{128, 256} << QVector<int>{22, 127};
    QTest::newRow("gamma not a number applies no correction")
        << 0.5 << 0.5 << std::nan("") << false << QVector<int>{128, 256} << QVector<int>{22, 127};
    // 0.0009 * 1024 is about 0.92, less than one texel, so the count comes to zero and even texel
    // 0 keeps its fill value.
    QTest::newRow("width too small for a texel writes nothing") << 0.0009 << 0.5 << 1.8 << false << QVector<int>{0} << QVector<int>{-1};
    QTest::newRow("zero width writes nothing") << 0.0 << 0.5 << 1.8 << false << QVector<int>{0} << QVector<int>{-1};
    QTest::newRow("curve below -1/3 stays within bytes") << 0.5 << -1.0 << 1.8 << false << QVector<int>{0, 511} << QVector<int>{255, 0};
}

void TestQuadRender::rampBytes()
{
    QFETCH(double, width);
    QFETCH(double, curve);
    QFETCH(double, gamma);
    QFETCH(bool, fromEnd);
    QFETCH(QVector<int>, texels);
    QFETCH(QVector<int>, expected);

    // Guard bytes around the ramp catch a write past either end.
    const int guard = 64;
    // The marker 0x5a is below 128, so it reads back unchanged as an int whether char is signed or
    // not. Ramp bytes need the cast to uchar below: 173 would read as -83 in a signed char.
    std::vector<char> buffer(size_t(RampLength + 2 * guard), char(0x5a));
    char *ramp = buffer.data() + guard;
    std::fill(ramp, ramp + RampLength, char(255));
    fillSoftEdgeRamp(ramp, RampLength, fromEnd, width, curve, gamma);

    for (int i = 0; i < guard; ++i) {
        QCOMPARE(int(buffer[size_t(i)]), 0x5a);
        QCOMPARE(int(buffer[size_t(guard + RampLength + i)]), 0x5a);
    }
    for (int k = 0; k < texels.size(); ++k) {
        // Texel numbers count from the border the ramp starts at. From the end, texel 0 is index
        // 2047, so both directions can share one list of expected values.
        const int index = fromEnd ? RampLength - 1 - texels.at(k) : texels.at(k);
        const int want = expected.at(k) < 0 ? 255 : expected.at(k);
        QVERIFY2(int(uchar(ramp[index])) == want,
            qPrintable(QStringLiteral("texel %1: %2, expected %3").arg(texels.at(k)).arg(int(uchar(ramp[index]))).arg(want)));
    }
}

void TestQuadRender::rampImagesFollowSides()
{
    Scene scene(QSize(8, 8));
    QVERIFY(scene.isValid());
    Quad quad;
    quad.setSoftEdgeActive(true);

    // Left 1.5 and right 1.0 overlap from the middle texel to 1535: the
    // right side, written later, wins there.
    quad.setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(1.5f, 0.5f));
    quad.setSoftEdge(Quad::RightSide, SoftEdgePartSettings(1.0f, 0.5f));
    glActiveTexture(GL_TEXTURE1);
    quad.rebuildSoftEdgeRamps();
    glActiveTexture(GL_TEXTURE0);

    std::array<char, RampLength> left;
    std::array<char, RampLength> right;
    left.fill(char(255));
    right.fill(char(255));
    // The 1.8 is the gamma of a new quad: this test sets none, so a different default in Quad
    // would make the comparison fail.
    fillSoftEdgeRamp(left.data(), RampLength, false, 1.5, 0.5, 1.8);
    fillSoftEdgeRamp(right.data(), RampLength, true, 1.0, 0.5, 1.8);

    const QImage &h = quad.horizontalRampImage();
    QCOMPARE(h.size(), QSize(RampLength, 1));
    QCOMPARE(h.format(), QImage::Format_RGB32);
    for (int k = 0; k < RampLength; ++k) {
        // Left covers 1.5 * 1024 = 1536 texels, 0 to 1535, and right covers 1024 to 2047. From the
        // middle on the right side's bytes win, so the left ramp's texels 1024 to 1535 must not
        // show.
        const char want = k >= RampLength / 2 ? right[size_t(k)] : left[size_t(k)];
        // All four bytes of a pixel carry the ramp value, including the one that Format_RGB32 does
        // not use for colour.
        for (int b = 0; b < 4; ++b)
            QCOMPARE(char(h.constBits()[4 * k + b]), want);
    }
    QVERIFY(quad.horizontalRampTexture());
    QVERIFY(quad.horizontalRampTexture()->isCreated());
    QCOMPARE(quad.horizontalRampTexture()->width(), RampLength);
    QVERIFY(quad.verticalRampImage().isNull());
    QCOMPARE(quad.verticalRampTexture(), nullptr);

    // A width too small for one texel still rebuilds the image, all 255; the
    // horizontal ramp, no longer used, keeps its image and texture.
    QOpenGLTexture *const horizontal = quad.horizontalRampTexture();
    quad.setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(0.0f, 0.5f));
    quad.setSoftEdge(Quad::RightSide, SoftEdgePartSettings(0.0f, 0.5f));
    // 0.0005 * 1024 is about half a texel, so no byte is written, yet the width is above zero and
    // the vertical side still counts as in use.
    quad.setSoftEdge(Quad::BottomSide, SoftEdgePartSettings(0.0005f, 0.5f));
    glActiveTexture(GL_TEXTURE1);
    quad.rebuildSoftEdgeRamps();
    glActiveTexture(GL_TEXTURE0);
    const QImage &v = quad.verticalRampImage();
    QCOMPARE(v.size(), QSize(1, RampLength));
    for (int k = 0; k < RampLength; ++k)
        QCOMPARE(v.pixel(0, k), 0xffffffffu);
    QVERIFY(quad.verticalRampTexture());
    QCOMPARE(quad.horizontalRampTexture(), horizontal);
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    quad.releaseGLResources();
    QCOMPARE(quad.horizontalRampTexture(), nullptr);
}

void TestQuadRender::drawnRampMatchesBytes_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("warped");
    QTest::newRow("horizontal, four corners") << true << false;
    QTest::newRow("horizontal, warped mesh") << true << true;
    QTest::newRow("vertical, four corners") << false << false;
    QTest::newRow("vertical, warped mesh") << false << true;
}

void TestQuadRender::drawnRampMatchesBytes()
{
    QFETCH(bool, horizontal);
    QFETCH(bool, warped);

    // One pixel per texel along the ramp: each pixel samples its texel's centre.
    const QSize size = horizontal ? QSize(RampLength, 2) : QSize(2, RampLength);
    Scene scene(size);
    QVERIFY(scene.isValid());
    const GLuint white = scene.solidTexture(Qt::white);
    Quad quad;
    QVERIFY(quad.setPositions(corners(0, 0, size.width(), size.height())));
    if (warped)
        makeWarped(quad, QSize(2, 2), false);
    quad.setSoftEdgeActive(true);
    quad.setSoftEdge(horizontal ? Quad::LeftSide : Quad::TopSide, SoftEdgePartSettings(0.5f, 0.5f));
    // The two sides have different widths and curves, so a ramp drawn mirrored or with its sides
    // swapped cannot match. Left reaches texel 511 and right starts at 1792, so they do not
    // overlap.
    quad.setSoftEdge(horizontal ? Quad::RightSide : Quad::BottomSide, SoftEdgePartSettings(0.25f, 0.0f));

    std::array<char, RampLength> ramp;
    ramp.fill(char(255));
    fillSoftEdgeRamp(ramp.data(), RampLength, false, 0.5, 0.5, 1.8);
    fillSoftEdgeRamp(ramp.data(), RampLength, true, 0.25, 0.0, 1.8);
    QCOMPARE(int(uchar(ramp[128])), 66);
    QCOMPARE(int(uchar(ramp[256])), 173);

    // On black a white quad shows the ramp value itself, and the red channel can be compared
    // directly with the byte.
    scene.clear(Qt::black);
    scene.draw(quad, white);
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    QVERIFY(!quad.isSoftEdgeDirty());
    const QImage image = scene.image();
    int worst = 0;
    int worstAt = -1;
    for (int k = 0; k < RampLength; ++k) {
        const QRgb p = horizontal ? image.pixel(k, 0) : image.pixel(0, k);
        const int d = std::abs(qRed(p) - int(uchar(ramp[size_t(k)])));
        if (d > worst) {
            worst = d;
            worstAt = k;
        }
    }
    // Sampling at a texel centre makes linear filtering return that texel unmixed, so just one
    // step of rounding is allowed. The worst texel is reported instead of the first one that is
    // off.
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("texel %1 off by %2").arg(worstAt).arg(worst)));
    quad.releaseGLResources();
}

void TestQuadRender::bothRampsMultiply()
{
    Scene scene;
    QVERIFY(scene.isValid());
    const GLuint white = scene.solidTexture(Qt::white);
    Quad quad;
    QVERIFY(quad.setPositions(corners(0, 0, 64, 64)));
    quad.setSoftEdgeActive(true);
    quad.setSoftEdgeGamma(1.0);
    quad.setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(1.0f, 0.0f));
    quad.setSoftEdge(Quad::BottomSide, SoftEdgePartSettings(1.0f, 0.5f));

    scene.clear(Qt::black);
    scene.draw(quad, white);
    const QImage image = scene.image();
    for (int y = 0; y < 64; y += 3) {
        for (int x = 0; x < 64; x += 3) {
            const double h = sampledRamp(quad.horizontalRampImage(), true, (x + 0.5) / 64.0);
            const double v = sampledRamp(quad.verticalRampImage(), false, (y + 0.5) / 64.0);
            // The ramps multiply as fractions of 255. At (15, 0) the horizontal sample lies
            // between texels 495 and 496, both 123, and the vertical one is 255 because the bottom
            // ramp starts halfway down, so 123 is expected.
            const int expected = int(std::lround(h * v / 255.0));
            QVERIFY2(std::abs(qRed(image.pixel(x, y)) - expected) <= 2,
                qPrintable(QStringLiteral("(%1, %2): %3 against %4").arg(x).arg(y).arg(qRed(image.pixel(x, y))).arg(expected)));
        }
    }
    // The visual's colour goes through both ramp units unchanged in hue.
    QCOMPARE(qRed(image.pixel(60, 3)), qGreen(image.pixel(60, 3)));
    quad.releaseGLResources();
}

void TestQuadRender::zeroWidthsTouchNoRampUnit()
{
    Scene scene(QSize(16, 16));
    QVERIFY(scene.isValid());
    const GLuint white = scene.solidTexture(Qt::white);
    Quad quad;
    QVERIFY(quad.setPositions(corners(0, 0, 16, 16)));
    quad.setSoftEdgeActive(true);
    for (int side = 0; side < 4; ++side)
        quad.setSoftEdge(side, SoftEdgePartSettings(0.0f, 0.5f));

    // Units 1 and 2 keep their environment: the quad never set them up.
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE2}) {
        glActiveTexture(unit);
        // Gives both units a known environment mode to look for afterwards. The quad selects
        // GL_COMBINE when it sets up a ramp unit, so GL_MODULATE surviving the draw shows that it
        // stayed away.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    glActiveTexture(GL_TEXTURE0);
    scene.clear(Qt::black);
    scene.draw(quad, white);

    // The soft-edge settings stay dirty because with zero widths there is no ramp to rebuild. A
    // later width above zero therefore still triggers the rebuild.
    QVERIFY(quad.isSoftEdgeDirty());
    QCOMPARE(quad.horizontalRampTexture(), nullptr);
    QCOMPARE(quad.verticalRampTexture(), nullptr);
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE2}) {
        glActiveTexture(unit);
        GLint mode = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        QCOMPARE(mode, GLint(GL_MODULATE));
    }
    glActiveTexture(GL_TEXTURE0);
    // Column 0 is where a left ramp would be darkest, so full white there shows that no ramp was
    // applied.
    QVERIFY(sameRgb(scene.image().pixel(0, 8), White, 0));
}

void TestQuadRender::missingRampTextureRebuiltAfterRelease()
{
    Scene scene(QSize(RampLength, 2));
    QVERIFY(scene.isValid());
    const GLuint white = scene.solidTexture(Qt::white);
    Quad quad;
    QVERIFY(quad.setPositions(corners(0, 0, RampLength, 2)));
    quad.setSoftEdgeActive(true);
    quad.setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(0.5f, 0.5f));

    scene.clear(Qt::black);
    scene.draw(quad, white);
    const QImage first = scene.image();
    // Confirms that the first picture really contains a ramp; otherwise the exact comparison with
    // the second picture could pass with two plain white quads.
    QCOMPARE(qRed(first.pixel(128, 0)), 66);

    // An unwarped quad's release leaves its settings clean: the draw must
    // notice the missing texture itself.
    quad.releaseGLResources();
    QCOMPARE(quad.horizontalRampTexture(), nullptr);
    QVERIFY(!quad.isSoftEdgeDirty());

    scene.clear(Qt::black);
    scene.draw(quad, white);
    QVERIFY(quad.horizontalRampTexture());
    QString why;
    QVERIFY2(GlFixture::compare(scene.image(), first, 0, QStringLiteral("quadrender-rebuilt-ramp"), &why), qPrintable(why));
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    quad.releaseGLResources();
}

namespace {

// The ramp coordinates held by a quad's ramp buffer.
std::vector<float> rampBufferContents(Quad &quad, int ramp)
{
    QGLBuffer &buffer = quad.rampBuffer(ramp);
    if (!buffer.bind())
        return {};
    std::vector<float> values(size_t(buffer.size()) / sizeof(float));
    if (!values.empty() && !buffer.read(0, values.data(), buffer.size()))
        values.clear();
    buffer.release();
    return values;
}

// QVERIFY leaves by a plain return, so a helper that uses it must return void. On failure it ends
// just the helper: the failure is recorded but the calling test carries on.
void overwriteBuffer(QGLBuffer &buffer, const std::vector<float> &values)
{
    QVERIFY(buffer.bind());
    // Writes from the start of the buffer and leaves the rest as it was; two floats replace the
    // first vertex alone.
    buffer.write(0, values.data(), int(values.size() * sizeof(float)));
    buffer.release();
}

// A warped quad with left and top soft edges of the given width.
void makeSoftWarped(Quad &quad, const QSize &grid, float width)
{
    QVERIFY(quad.setPositions(corners(0, 0, 64, 64)));
    makeWarped(quad, grid, false);
    quad.setSoftEdgeActive(true);
    quad.setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(width, 0.5f));
    quad.setSoftEdge(Quad::TopSide, SoftEdgePartSettings(width, 0.5f));
}

} // namespace

void TestQuadRender::staticBuffersUploadedOnlyOnChange()
{
    Scene scene;
    QVERIFY(scene.isValid());
    const GLuint white = scene.solidTexture(Qt::white);
    // What a quad shows when it is drawn for the first time.
    auto freshPicture = [&](const QSize &grid, float width) {
        Quad fresh;
        makeSoftWarped(fresh, grid, width);
        scene.clear(Qt::black);
        scene.draw(fresh, white);
        fresh.releaseGLResources();
        return scene.image();
    };
    const QImage wide = freshPicture(QSize(2, 3), 0.8f);
    const QImage narrowPicture = freshPicture(QSize(2, 3), 0.5f);
    const QImage otherGrid = freshPicture(QSize(3, 2), 0.5f);
    // If the two widths looked alike, the later comparison could not tell whether the changed
    // setting had reached the screen.
    QVERIFY(wide != narrowPicture);

    Quad quad;
    makeSoftWarped(quad, QSize(2, 3), 0.8f);
    scene.clear(Qt::black);
    scene.draw(quad, white);
    QVERIFY(!quad.isMeshBuffersDirty());
    QString why;
    QVERIFY2(GlFixture::compare(scene.image(), wide, 0, QStringLiteral("quadrender-static-first"), &why), qPrintable(why));

    // 2 x 3 cells at subdivision 16: 33 x 49 vertices, one pair each.
    const int pairs = 33 * 49;
    for (int ramp = 0; ramp < 2; ++ramp) {
        const std::vector<float> values = rampBufferContents(quad, ramp);
        QCOMPARE(int(values.size()), 2 * pairs);
        QCOMPARE(values[0], 0.0f);
        QCOMPARE(values[1], 0.0f);
        // Pairs are stored row by row as x, y. Element 2 is the x of the second vertex, one of 32
        // steps across, and element 2 * 33 + 1 is the y of the first vertex in the second row, one
        // of 48 steps down.
        QCOMPARE(values[2], 1.0f / 32.0f);
        QCOMPARE(values[2 * 33 + 1], 1.0f / 48.0f);
        QCOMPARE(values[size_t(2 * pairs - 2)], 1.0f);
        QCOMPARE(values[size_t(2 * pairs - 1)], 1.0f);
    }

    // A soft-edge setting changed: the picture follows.
    quad.setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(0.5f, 0.5f));
    quad.setSoftEdge(Quad::TopSide, SoftEdgePartSettings(0.5f, 0.5f));
    scene.clear(Qt::black);
    scene.draw(quad, white);
    QVERIFY2(GlFixture::compare(scene.image(), narrowPicture, 0, QStringLiteral("quadrender-static-settings"), &why),
        qPrintable(why));

    // Overwrite the first vertex and every ramp coordinate: a draw without
    // changes must upload nothing, so both stay as overwritten.
    overwriteBuffer(quad.verticesBuffer(), {100.0f, 100.0f});
    const std::vector<float> marks(size_t(2 * pairs), 0.5f);
    overwriteBuffer(quad.rampBuffer(0), marks);
    overwriteBuffer(quad.rampBuffer(1), marks);
    for (int frame = 0; frame < 2; ++frame) {
        scene.clear(Qt::black);
        scene.draw(quad, white);
    }
    float vertex[2] = {0, 0};
    QVERIFY(quad.verticesBuffer().bind());
    QVERIFY(quad.verticesBuffer().read(0, vertex, sizeof vertex));
    quad.verticesBuffer().release();
    QCOMPARE(vertex[0], 100.0f);
    QVERIFY(rampBufferContents(quad, 0) == marks);
    QVERIFY(rampBufferContents(quad, 1) == marks);

    // A change of the mesh uploads it again, ramp coordinates included.
    quad.markMeshDirty();
    scene.clear(Qt::black);
    scene.draw(quad, white);
    QVERIFY2(GlFixture::compare(scene.image(), narrowPicture, 0, QStringLiteral("quadrender-static-reupload"), &why),
        qPrintable(why));

    // So does a new grid size, whose ramp coordinates differ.
    quad.setWarpingSize(QSize(3, 2));
    scene.clear(Qt::black);
    scene.draw(quad, white);
    QVERIFY2(GlFixture::compare(scene.image(), otherGrid, 0, QStringLiteral("quadrender-static-resized"), &why),
        qPrintable(why));
    const std::vector<float> resized = rampBufferContents(quad, 0);
    QCOMPARE(int(resized.size()), 2 * 49 * 33);
    // With 3 x 2 cells there are 49 columns and 33 rows, so the steps change places: 1/48 across
    // and 1/32 down. The total number of pairs is the same as before, so a check of the size alone
    // would miss stale coordinates.
    QCOMPARE(resized[2], 1.0f / 48.0f);
    QCOMPARE(resized[2 * 49 + 1], 1.0f / 32.0f);

    quad.releaseGLResources();
    QVERIFY(!quad.verticesBuffer().isCreated());
    // A warped quad's release marks the soft edges dirty, unlike the unwarped quad in
    // missingRampTextureRebuiltAfterRelease, whose settings stay clean.
    QVERIFY(quad.isSoftEdgeDirty());
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
}

// --- Degenerate quads and the state left behind

void TestQuadRender::degenerateQuadDrawsNothing_data()
{
    QTest::addColumn<int>("kind"); // 0 quad, 1 warped quad, 2 circle
    QTest::addColumn<QPolygonF>("outputCorners");
    QTest::addColumn<bool>("warpedWithoutGrid");

    const double nan = std::nan("");
    QTest::newRow("all corners at one point") << 0 << corners(20, 20, 20, 20) << false;
    QTest::newRow("corners on one line")
        << 0 << points({QPointF(0, 0), QPointF(10, 10), QPointF(20, 20), QPointF(30, 30)}) << false;
    QTest::newRow("a corner not a number")
        << 0 << points({QPointF(0, 0), QPointF(nan, 0), QPointF(30, 30), QPointF(0, 30)}) << false;
    QTest::newRow("warped, corners at one point") << 1 << corners(20, 20, 20, 20) << false;
    QTest::newRow("warping on without a grid") << 1 << corners(8, 8, 56, 56) << true;
    QTest::newRow("circle, corners at one point") << 2 << corners(20, 20, 20, 20) << false;
}

void TestQuadRender::degenerateQuadDrawsNothing()
{
    QFETCH(int, kind);
    QFETCH(QPolygonF, outputCorners);
    QFETCH(bool, warpedWithoutGrid);

    Scene scene;
    QVERIFY(scene.isValid());
    std::unique_ptr<Quad> quad(kind == 2 ? new Circle : new Quad);
    // Starts from valid corners, so the quad holds a usable transform before it is made
    // degenerate. Drawing with that stale transform would show up as pixels on the background.
    QVERIFY(quad->setPositions(corners(8, 8, 56, 56)));
    QVERIFY(quad->hasValidTransform());
    if (warpedWithoutGrid) {
        // The transform was computed before warping came on.
        quad->setWarpingEnabled(true);
    } else {
        if (kind == 1)
            makeWarped(*quad, QSize(2, 2), true);
        // Degenerate corners are accepted here, even those with a value that is not a number, so
        // it is render() that has to decline to draw them.
        QVERIFY(quad->setPositions(outputCorners));
    }
    // Mask and soft edges are switched on so that skipping the quad must also skip the stencil,
    // ramp and buffer work that goes with them.
    quad->setMaskEnabled(true);
    quad->setMaskPositions(corners(-0.5, -0.5, 0.5, 0.5));
    quad->setSoftEdgeActive(true);
    quad->setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(0.5f, 0.5f));
    quad->setSoftEdge(Quad::TopSide, SoftEdgePartSettings(0.5f, 0.5f));

    scene.clear();
    scene.prepare(*quad, scene.quadrantTexture());
    // A quad that draws ends in the projection matrix mode, as stateLeftAsContract checks. Finding
    // GL_TEXTURE unchanged afterwards shows that render returned before it touched the matrices.
    glMatrixMode(GL_TEXTURE);
    const GlState before = GlState::capture();
    quad->render(nullptr, false, false, false, false, 1.0);
    const GlState after = GlState::capture();
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    QCOMPARE(after.describe(), before.describe());
    QCOMPARE(after.matrixMode, GLint(GL_TEXTURE));
    Scene::finish();

    // Dirty settings and a missing vertex buffer show that nothing was built or uploaded for a
    // quad that cannot be shown, and that the work is still due once its corners are valid.
    QVERIFY(quad->isSoftEdgeDirty());
    QVERIFY(!quad->verticesBuffer().isCreated());
    const QImage image = scene.image();
    QImage expected(image.size(), image.format());
    expected.fill(Background);
    QString why;
    QVERIFY2(GlFixture::compare(image, expected, 0, QStringLiteral("quadrender-degenerate"), &why), qPrintable(why));
}

void TestQuadRender::stateLeftAsContract_data()
{
    QTest::addColumn<int>("kind"); // 0 quad, 1 circle
    QTest::addColumn<bool>("warped");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<int>("editMode");
    // Bits 0 and 2 belong to one ramp, bits 1 and 3 to the other. So 0xf needs both ramps, while
    // 0x5 sets two sides that share a single ramp.
    QTest::addColumn<int>("softEdgeSides"); // bit per side

    QTest::newRow("plain quad") << 0 << false << false << 0 << 0;
    QTest::newRow("warped quad") << 0 << true << false << 0 << 0;
    QTest::newRow("both ramps") << 0 << false << false << 0 << 0xf;
    QTest::newRow("vertical ramp only") << 0 << false << false << 0 << (1 << Quad::TopSide);
    QTest::newRow("warped quad, both ramps") << 0 << true << false << 0 << 0xf;
    QTest::newRow("masked quad") << 0 << false << true << 0 << 0;
    QTest::newRow("masked warped quad with ramps") << 0 << true << true << 0 << 0x5;
    QTest::newRow("masked quad in edit mode 1") << 0 << false << true << 1 << 0;
    QTest::newRow("circle") << 1 << false << false << 0 << 0;
}

void TestQuadRender::stateLeftAsContract()
{
    QFETCH(int, kind);
    QFETCH(bool, warped);
    QFETCH(bool, masked);
    QFETCH(int, editMode);
    QFETCH(int, softEdgeSides);

    Scene scene;
    QVERIFY(scene.isValid());
    std::unique_ptr<Quad> quad(kind == 1 ? new Circle : new Quad);
    QVERIFY(quad->setPositions(corners(8, 8, 56, 56)));
    if (warped)
        makeWarped(*quad, QSize(3, 2), true);
    if (masked) {
        quad->setMaskEnabled(true);
        quad->setMaskPositions(corners(-0.5, -0.5, 0.5, 0.5));
        quad->setEditMode(editMode);
    }
    quad->setSoftEdgeActive(softEdgeSides != 0);
    for (int side = 0; side < 4; ++side) {
        if (softEdgeSides & (1 << side))
            quad->setSoftEdge(side, SoftEdgePartSettings(0.4f, 0.5f));
    }
    // Unit 2 starts in its default environment: only a second ramp changes it.
    glActiveTexture(GL_TEXTURE2);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    LogCapture log;
    // The first frame uploads buffers and ramps, the second reuses them. The two can take
    // different paths through render, and both must leave the same state.
    for (int frame = 0; frame < 2; ++frame) {
        scene.clear();
        scene.prepare(*quad, scene.quadrantTexture());
        const GlState before = GlState::capture();
        quad->render(nullptr, false, false, false, false, 1.0);
        const GlState after = GlState::capture();
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));

        QCOMPARE(after.activeTexture, GLint(GL_TEXTURE0));
        QCOMPARE(after.clientActiveTexture, GLint(GL_TEXTURE0));
        // Unlike the other entries this one is not restored: prepare() selected the texture matrix
        // mode, and a quad that drew leaves the projection mode selected. The depth check that
        // follows ensures that its pushes and pops balance.
        QCOMPARE(after.matrixMode, GLint(GL_PROJECTION));
        QCOMPARE(after.projectionDepth, before.projectionDepth);
        QCOMPARE(after.stencilTest, GLboolean(GL_FALSE));
        QCOMPARE(after.vertexArray, GLboolean(GL_FALSE));
        for (int unit = 0; unit < 3; ++unit)
            QCOMPARE(after.texCoordArray[unit], GLboolean(GL_FALSE));
        // Unit 0 belongs to the caller, so it must stay enabled with the same texture bound. Units
        // 1 and 2 belong to the quad while it draws and must end up disabled and unbound.
        QCOMPARE(after.texture2d[0], GLboolean(GL_TRUE));
        QCOMPARE(after.boundTexture[0], before.boundTexture[0]);
        QCOMPARE(after.texture2d[1], GLboolean(GL_FALSE));
        QCOMPARE(after.texture2d[2], GLboolean(GL_FALSE));
        QCOMPARE(after.boundTexture[1], 0);
        QCOMPARE(after.boundTexture[2], 0);
        QCOMPARE(after.arrayBuffer, 0);
        QCOMPARE(after.elementBuffer, 0);
        // A mask drawn into the stencil buffer with colour writes turned off would leave later
        // drawing invisible if they were not turned on again.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(after.colorMask[i], GLboolean(GL_TRUE));
        Scene::finish();
    }

    // A single ramp sits on unit 1 whichever it is; unit 2 only takes the second.
    const bool both = (softEdgeSides & 0x5) && (softEdgeSides & 0xa);
    glActiveTexture(GL_TEXTURE2);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glActiveTexture(GL_TEXTURE0);
    QCOMPARE(mode, GLint(both ? GL_COMBINE : GL_MODULATE));

    // Something was drawn, in the middle of the quad.
    QVERIFY(!sameRgb(scene.image().pixel(28, 28), Background.rgba(), 0) || (masked && editMode != 1));
    QVERIFY2(!log.contains(QStringLiteral("Problem")), qPrintable(log.texts().join('\n')));
    quad->releaseGLResources();
}

// The test class is declared in this .cpp file, so the code moc generates for its Q_OBJECT has to
// be included below, after the full class definition.
KORVALITE_TEST_MAIN(TestQuadRender)
#include "tst_quadrender.moc"
