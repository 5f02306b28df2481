/*
 * Draws polygon, mask and triangle surfaces with fixed-function OpenGL into a 64 x 64 framebuffer
 * and checks the pixels that come back. A test builds an outline in stage coordinates, derives the
 * texture coordinates from the same points and passes the surface to render(), which clears, draws
 * through Scene and returns an image whose row 0 is the bottom row. The expected colour is worked
 * out without OpenGL, by asking Qt whether a pixel's centre lies in the outline and which texel
 * belongs there. One GL context and one Scene serve the whole run, so state left behind by one
 * draw can reach the next; GlState snapshots look for such leaks.
 */
#include "surfaces/mask.h"
#include "surfaces/polygon.h"
#include "surfaces/triangle.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QLineF>

#include <GL/gl.h>

#include <cmath>
#include <memory>

namespace {

// Width and height of the framebuffer in pixels. The view is 2 stage units wide, so a pixel
// measures 2 / 64 = 0.03125, and coordinates that are multiples of this, such as 0.5 or 0.75, fall
// exactly on pixel boundaries.
const int Size = 64;

// A polygon of the listed points (two points would otherwise read as a rectangle).
QPolygonF pts(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// Stage coordinates of a pixel's centre: the view shows the square from -1 to 1.
QPointF pixelCenter(int x, int y)
{
    // The 0.5 moves from the pixel's corner to its centre: pixel (0, 0) gives (-0.984375,
    // -0.984375) and pixel (32, 32) gives (0.015625, 0.015625).
    return QPointF(-1.0 + (x + 0.5) * 2.0 / Size, -1.0 + (y + 0.5) * 2.0 / Size);
}

// The input point of a stage point: the whole view shows the whole texture.
QPointF uvOf(const QPointF &p)
{
    // Maps -1..1 to 0..1 on both axes: (0, -0.5) becomes (0.5, 0.25).
    return (p + QPointF(1, 1)) / 2.0;
}

// Keeps the number and order of the points, so uv i belongs to position i. An empty outline gives
// an empty result.
QPolygonF uvsOf(const QPolygonF &positions)
{
    QPolygonF uvs;
    for (const QPointF &p : positions)
        uvs.append(uvOf(p));
    return uvs;
}

// The test texture: 2 x 2 texels, nearest filtering, one colour per quarter
// of the texture space.
const QRgb TexelBottomLeft = qRgba(255, 0, 0, 255);
const QRgb TexelBottomRight = qRgba(0, 255, 0, 255);
const QRgb TexelTopLeft = qRgba(0, 0, 255, 255);
const QRgb TexelTopRight = qRgba(255, 255, 0, 255);
// Alpha 0 tells an untouched pixel from one drawn in opaque black.
const QRgb Cleared = qRgba(0, 0, 0, 0);

// Nearest filtering done by hand: each texel covers half the range on each axis, so (0.25, 0.75)
// is the top left one. A value of exactly 0.5 counts as right or top here, but the callers skip
// pixels that close to a seam.
QRgb texelAt(const QPointF &uv)
{
    const bool right = uv.x() >= 0.5;
    const bool top = uv.y() >= 0.5;
    if (top)
        return right ? TexelTopRight : TexelTopLeft;
    return right ? TexelBottomRight : TexelBottomLeft;
}

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    // t is the position of p's projection along the segment, 0 at a and 1 at b. A segment of no
    // length, as between repeated points, would divide by zero, so it is treated as the point a.
    double t = lengthSquared > 0 ? QPointF::dotProduct(p - a, ab) / lengthSquared : 0.0;
    // Without the clamp the distance would be to the endless line, and pixels far beyond an edge's
    // ends would count as near it.
    t = qBound(0.0, t, 1.0);
    const QPointF d = p - (a + t * ab);
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

// Pixels whose centre lies closer than a pixel to an edge may go either way.
bool nearOutline(const QPointF &p, const QPolygonF &outline)
{
    const double pixel = 2.0 / Size;
    for (int i = 0; i < outline.size(); ++i) {
        // The modulo joins the last point to the first, since the outlines are listed without
        // repeating the start. An empty outline never enters the loop and has nothing near it.
        if (distanceToSegment(p, outline.at(i), outline.at((i + 1) % outline.size())) < pixel)
            return true;
    }
    return false;
}

// What the scene sets up before it calls a surface's render: blend mode Over,
// the visual's texture bound and enabled on unit 0 with a modulating texture
// environment, the colour, and a pushed texture matrix. The view maps the
// square from -1 to 1 onto the framebuffer.
class Scene
{
public:
    explicit Scene(GlFixture &gl) : m_gl(gl)
    {
        // OpenGL takes the first row as the bottom of the texture, so the order is red, green,
        // then blue, yellow. It must agree with the Texel constants above, or texelAt() predicts
        // the wrong colours.
        const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        // The default minifying filter needs mipmaps. Only level 0 is uploaded, so without this
        // line the texture would be incomplete and would not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Needs the fixture's context to be current, which cleanupTestCase() sees to before it resets
    // the scene.
    ~Scene() { glDeleteTextures(1, &m_texture); }

    void clear()
    {
        m_gl.bindFramebuffer();
        glClearColor(0, 0, 0, 0);
        // Stencil and depth are cleared along with the colour, so no values from an earlier draw
        // affect the next one.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    // Draws one surface as the scene does. Without a texture the colour is
    // flat, as for a mask.
    void draw(Surface *surface, bool textured, const QColor &color = Qt::white)
    {
        // Matrices are not part of what glPushAttrib saves, so this projection and the identity
        // modelview stay in place after draw() returns.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();

        // Saves server state such as the blend setup, the texture binding, the enables and the
        // matrix mode. Client state, such as enabled vertex arrays, is not covered and would
        // outlive the glPopAttrib below.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        // An opaque source replaces the cleared background exactly: source times 1 plus background
        // times 0. That is why the tests can compare colours for equality.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        glClientActiveTexture(GL_TEXTURE0);
        // Modulating multiplies the texel by the current colour. With the default white the texel
        // arrives unchanged.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        if (textured)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        glColor4f(color.redF(), color.greenF(), color.blueF(), color.alphaF());
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();

        surface->render(nullptr, false, false, false, false, 1.0);

        // Selected again because render() may leave another matrix mode current, and glPopMatrix
        // acts on the stack of the current mode.
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glPopAttrib();
    }

private:
    GlFixture &m_gl;
    GLuint m_texture = 0;
};

// A snapshot of the GL state a surface might disturb. Two of them, taken around a render, are
// compared field by field.
struct GlState
{
    GLint vertexArray = 0;
    GLint texCoordArray = 0;
    GLint activeTexture = 0;
    GLint clientActiveTexture = 0;
    GLint projectionDepth = 0;
    GLint modelviewDepth = 0;
    GLint textureDepth = 0;
    GLint stencilTest = 0;
    GLint program = 0;
    GLint arrayBuffer = 0;
    GLint elementBuffer = 0;

    static GlState read()
    {
        GlState s;
        s.vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
        // This flag belongs to the client active texture unit, and the texture stack depth below
        // to the active unit. Both values only mean something together with the unit selected at
        // the time.
        s.texCoordArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &s.clientActiveTexture);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelviewDepth);
        glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &s.textureDepth);
        s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
        return s;
    }
};

// A protocol that maps nothing but hands back one point more than it was
// given: the output outline then outgrows the input outline.
class OverlongProtocol : public K4::PolygonProtocol
{
public:
    bool mapToOutput(const QPolygonF &in, QPolygonF *out) override
    {
        *out = in;
        // Three input points thus become four output points, the last at (0.9, -0.9).
        out->append(QPointF(0.9, -0.9));
        return true;
    }
};

// Because the uvs come from the positions, a pixel inside the outline shows the texel that lies
// under it when the texture fills the whole view. This is what lets texelAt(uvOf(p)) predict its
// colour.
std::unique_ptr<K4::Polygon> texturedPolygon(const QPolygonF &outline)
{
    auto polygon = std::make_unique<K4::Polygon>();
    polygon->setPositionsLinked(outline);
    polygon->setUvsLinked(uvsOf(outline));
    return polygon;
}

int countNotCleared(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != Cleared)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestPolygonRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase() once at the start, init() before each test function and data
    // row, and cleanupTestCase() once at the end. A slot ending in _data supplies the rows for the
    // test of the same name.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void texturedPolygonCoversItsInside_data();
    void texturedPolygonCoversItsInside();
    void invertedPolygonCoversTheOutside();
    void maskDrawsInTheSceneColour_data();
    void maskDrawsInTheSceneColour();
    void editModes_data();
    void editModes();
    void degenerateOutlinesDrawNothing_data();
    void degenerateOutlinesDrawNothing();
    void outlinesOfUnequalLengthDrawSafely();
    void triangleDraws_data();
    void triangleDraws();
    void shortTriangleDrawsNothing_data();
    void shortTriangleDrawsNothing();
    void stateLeftAsTheContractSays_data();
    void stateLeftAsTheContractSays();

private:
    QImage render(Surface *surface, bool textured = true, const QColor &color = Qt::white);

    // The scene keeps a reference to the fixture, so the fixture must be created first and
    // destroyed last. The order of these two members keeps to that as well.
    std::unique_ptr<GlFixture> m_gl;
    std::unique_ptr<Scene> m_scene;
};

void TestPolygonRender::initTestCase()
{
    m_gl = std::make_unique<GlFixture>(QSize(Size, Size));
    // QVERIFY2 returns on failure, so the Scene, whose constructor makes GL calls, is only built
    // on a valid fixture.
    QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
    m_scene = std::make_unique<Scene>(*m_gl);
}

void TestPolygonRender::init()
{
    m_gl->makeCurrent();
    m_scene->clear();
}

void TestPolygonRender::cleanupTestCase()
{
    if (m_gl)
        m_gl->makeCurrent();
    // The texture is deleted while its context still exists. After a failed initTestCase() the
    // scene is null and the reset does nothing.
    m_scene.reset();
    m_gl.reset();
}

QImage TestPolygonRender::render(Surface *surface, bool textured, const QColor &color)
{
    // Clearing here as well as in init() lets one test render several times without the earlier
    // image showing through.
    m_scene->clear();
    m_scene->draw(surface, textured, color);
    return m_gl->readPixels().mirrored(false, true); // row y = GL y
}

void TestPolygonRender::texturedPolygonCoversItsInside_data()
{
    QTest::addColumn<QPolygonF>("outline");

    // Edges on pixel boundaries: every pixel is exactly in or out.
    QTest::newRow("concave U") << pts({QPointF(-0.75, -0.75), QPointF(0.75, -0.75), QPointF(0.75, 0.75),
        QPointF(0.25, 0.75), QPointF(0.25, -0.25), QPointF(-0.25, -0.25), QPointF(-0.25, 0.75),
        QPointF(-0.75, 0.75)});
    QTest::newRow("concave arrow") << pts({QPointF(-0.8, -0.8), QPointF(0.0, -0.2), QPointF(0.8, -0.8),
        QPointF(0.0, 0.9)});
    // The U and the arrow run counter-clockwise, so this row shows that the direction of the
    // points does not change what is filled.
    QTest::newRow("clockwise star") << pts({QPointF(0, 0.9), QPointF(0.2, 0.2), QPointF(0.9, 0),
        QPointF(0.2, -0.2), QPointF(0, -0.9), QPointF(-0.2, -0.2), QPointF(-0.9, 0), QPointF(-0.2, 0.2)});
    // Odd rule: both lobes, the crossing a vertex made by the tessellator.
    QTest::newRow("bow tie") << pts({QPointF(-0.8, -0.6), QPointF(0.8, 0.6), QPointF(0.8, -0.6),
        QPointF(-0.8, 0.6)});
}

void TestPolygonRender::texturedPolygonCoversItsInside()
{
    QFETCH(QPolygonF, outline);
    auto polygon = texturedPolygon(outline);
    const QImage image = render(polygon.get());

    int inside = 0;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const QPointF p = pixelCenter(x, y);
            // Even where edges lie on pixel boundaries, the nearest centres are half a pixel away,
            // 0.015625 against a limit of 0.03125, so a row on either side of the edge is skipped.
            if (nearOutline(p, outline))
                continue;
            const bool in = outline.containsPoint(p, Qt::OddEvenFill);
            // Near the texture's own seams the texel may go either way.
            const QPointF uv = uvOf(p);
            // The seams are at uv 0.5. Column 31 has u = 0.4921875 and is skipped, as is column
            // 32; column 30 with u = 0.4765625 is checked.
            if (in && (std::fabs(uv.x() - 0.5) < 0.01 || std::fabs(uv.y() - 0.5) < 0.01))
                continue;
            const QRgb expected = in ? texelAt(uv) : Cleared;
            inside += in;
            QVERIFY2(image.pixel(x, y) == expected,
                qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                               .arg(x).arg(y).arg(image.pixel(x, y), 8, 16).arg(expected, 8, 16)));
        }
    }
    // Guards against a loop that passes because it skipped nearly everything. The count comes from
    // the outline, not from the image.
    QVERIFY(inside > 100);
}

void TestPolygonRender::invertedPolygonCoversTheOutside()
{
    const QPolygonF outline = pts({QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.0, 0.5)});
    auto polygon = texturedPolygon(outline);
    polygon->setInverted(true);
    // A flat colour: outside the outline the texture coordinates run out to
    // (0, 0) at the far corners of the square.
    const QImage image = render(polygon.get(), false, QColor(0, 255, 0));
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const QPointF p = pixelCenter(x, y);
            if (nearOutline(p, outline))
                continue;
            // The reverse of the normal case: inside stays cleared, and the rest of the view is
            // filled up to its borders. With a flat colour there are no texture seams to skip.
            const QRgb expected = outline.containsPoint(p, Qt::OddEvenFill) ? Cleared : qRgba(0, 255, 0, 255);
            QCOMPARE(image.pixel(x, y), expected);
        }
    }

    // Turned back, the same polygon draws its inside again.
    polygon->setInverted(false);
    const QImage again = render(polygon.get(), false, QColor(0, 255, 0));
    // Two samples are enough to tell the modes apart: the centre lies in the triangle, and pixel
    // (2, 2), near (-0.92, -0.92), lies outside it.
    QCOMPARE(again.pixel(Size / 2, Size / 2), qRgba(0, 255, 0, 255));
    QCOMPARE(again.pixel(2, 2), Cleared);
}

void TestPolygonRender::maskDrawsInTheSceneColour_data()
{
    QTest::addColumn<QColor>("color");
    QTest::newRow("scene colour") << QColor(255, 0, 255);
    QTest::newRow("black") << QColor(0, 0, 0);
}

void TestPolygonRender::maskDrawsInTheSceneColour()
{
    QFETCH(QColor, color);
    Mask mask;
    const QPolygonF outline = pts({QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.5, 0.5), QPointF(-0.5, 0.5)});
    mask.setPositionsLinked(outline);
    mask.setUvsLinked(uvsOf(outline));
    // The scene switches texturing off for a mask and sets its own colour.
    const QImage image = render(&mask, false, color);
    QCOMPARE(image.pixel(Size / 2, Size / 2), color.rgba());
    // The square from -0.5 to 0.5 covers pixels 16 to 47 on each axis. Pixels 17 and 46 are one in
    // from its edges, while 15 and 48 below are the first ones outside.
    QCOMPARE(image.pixel(17, 17), color.rgba());
    QCOMPARE(image.pixel(46, 46), color.rgba());
    QCOMPARE(image.pixel(15, 32), Cleared);
    QCOMPARE(image.pixel(48, 32), Cleared);
    // The mask covers the 32 x 32 pixels of its square and nothing else.
    if (color != QColor(0, 0, 0))
        QCOMPARE(countNotCleared(image), 32 * 32);
}

void TestPolygonRender::editModes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("draws");
    QTest::newRow("polygon mode 0") << "polygon" << 0 << true;
    QTest::newRow("polygon mode 1 (points being placed)") << "polygon" << 1 << false;
    QTest::newRow("polygon mode 2") << "polygon" << 2 << true;
    QTest::newRow("mask mode 1") << "mask" << 1 << false;
    // Mode 1 stops a polygon and a mask from drawing, but not a triangle.
    QTest::newRow("triangle mode 1") << "triangle" << 1 << true;
}

void TestPolygonRender::editModes()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(bool, draws);
    std::unique_ptr<K4::Polygon> polygon;
    if (kind == QLatin1String("triangle"))
        polygon = std::make_unique<Triangle>();
    else if (kind == QLatin1String("mask"))
        polygon = std::make_unique<Mask>();
    else
        polygon = std::make_unique<K4::Polygon>();
    // The triangle keeps its default outline, which must also cover the centre pixel for the check
    // below to hold.
    if (kind != QLatin1String("triangle")) {
        const QPolygonF outline = pts({QPointF(-0.3, -0.3), QPointF(0, 0.3), QPointF(0.3, -0.3)});
        polygon->setPositionsLinked(outline);
        polygon->setUvsLinked(uvsOf(outline));
    }
    polygon->setEditMode(mode);
    const QImage image = render(polygon.get(), false, Qt::white);
    QCOMPARE(image.pixel(Size / 2, Size / 2) != Cleared, draws);
}

void TestPolygonRender::degenerateOutlinesDrawNothing_data()
{
    QTest::addColumn<QPolygonF>("outline");
    QTest::newRow("no points") << QPolygonF();
    QTest::newRow("one point") << pts({QPointF(0.1, 0.1)});
    QTest::newRow("two points") << pts({QPointF(-0.5, -0.5), QPointF(0.5, 0.5)});
    // Enough points for a polygon but no area, so a check on the number of points alone would not
    // catch this row or the next.
    QTest::newRow("three points on a line") << pts({QPointF(-0.5, 0), QPointF(0, 0), QPointF(0.5, 0)});
    QTest::newRow("one point repeated") << pts({QPointF(0.2, 0.2), QPointF(0.2, 0.2), QPointF(0.2, 0.2)});
}

void TestPolygonRender::degenerateOutlinesDrawNothing()
{
    QFETCH(QPolygonF, outline);
    auto polygon = texturedPolygon(outline);
    const GlState before = GlState::read();
    const QImage image = render(polygon.get());
    QCOMPARE(countNotCleared(image), 0);
    // Client state survives the glPopAttrib in Scene::draw(), so an early return that left the
    // vertex array enabled would show here.
    QCOMPARE(GlState::read().vertexArray, before.vertexArray);
    QCOMPARE(GLenum(glGetError()), GLenum(GL_NO_ERROR));
}

void TestPolygonRender::outlinesOfUnequalLengthDrawSafely()
{
    // The output outline is one point longer than the input outline: the
    // surplus point draws with texture coordinate (0, 0), nothing is read
    // past the shorter outline.
    K4::Polygon polygon;
    // The shared pointer takes ownership of the protocol. It is set before the outline so that the
    // mapping applies when the points arrive.
    polygon.setProtocol(QSharedPointer<K4::PolygonProtocol>(new OverlongProtocol));
    const QPolygonF outline = pts({QPointF(-0.75, -0.75), QPointF(0.75, -0.75), QPointF(0.75, 0.75)});
    polygon.setUvsLinked(uvsOf(outline));
    // Confirms the mismatch of 4 against 3 points first; with equal lengths the render below would
    // not exercise the case.
    QCOMPARE(polygon.outputOutline().size(), polygon.inputOutline().size() + 1);
    const QImage image = render(&polygon);
    QVERIFY(countNotCleared(image) > 0);
    QCOMPARE(GLenum(glGetError()), GLenum(GL_NO_ERROR));
}

void TestPolygonRender::triangleDraws_data()
{
    QTest::addColumn<bool>("inverted");
    QTest::newRow("plain") << false;
    QTest::newRow("marked inverted: still its inside") << true;
}

void TestPolygonRender::triangleDraws()
{
    QFETCH(bool, inverted);
    Triangle triangle;
    const QPolygonF outline = pts({QPointF(-0.75, -0.75), QPointF(0.0, 0.75), QPointF(0.75, -0.75)});
    triangle.setPositionsLinked(outline);
    triangle.setUvsLinked(uvsOf(outline));
    triangle.setInverted(inverted);
    const QImage image = render(&triangle);
    int inside = 0;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const QPointF p = pixelCenter(x, y);
            const QPointF uv = uvOf(p);
            if (nearOutline(p, outline) || std::fabs(uv.x() - 0.5) < 0.01 || std::fabs(uv.y() - 0.5) < 0.01)
                continue;
            const bool in = outline.containsPoint(p, Qt::OddEvenFill);
            inside += in;
            QCOMPARE(image.pixel(x, y), in ? texelAt(uv) : Cleared);
        }
    }
    // The triangle covers 1.125 of the view's 4 square units, about 1152 of 4096 pixels, before
    // those near the outline and the seams are left out.
    QVERIFY(inside > 500);

    // The default triangle shows its own input triangle: red at the bottom
    // left of its texture, green at the bottom right, blue-ish top half.
    Triangle fresh;
    const QImage small = render(&fresh);
    // Columns 24 and 39 mirror each other about the centre. Pixel (24, 24) has uv near (0.38,
    // 0.38), pixel (39, 24) near (0.62, 0.38), so they fall in the two bottom texels.
    QCOMPARE(small.pixel(24, 24), TexelBottomLeft);
    QCOMPARE(small.pixel(39, 24), TexelBottomRight);
    QCOMPARE(small.pixel(5, 5), Cleared);
}

void TestPolygonRender::shortTriangleDrawsNothing_data()
{
    QTest::addColumn<QPolygonF>("positions");
    QTest::addColumn<QPolygonF>("uvs");
    const QPolygonF three = pts({QPointF(-0.75, -0.75), QPointF(0.0, 0.75), QPointF(0.75, -0.75)});
    const QPolygonF two = pts({QPointF(-0.75, -0.75), QPointF(0.0, 0.75)});
    QTest::newRow("two positions") << two << uvsOf(three);
    QTest::newRow("two uv points") << three << uvsOf(two);
    QTest::newRow("no points") << QPolygonF() << QPolygonF();
}

void TestPolygonRender::shortTriangleDrawsNothing()
{
    QFETCH(QPolygonF, positions);
    QFETCH(QPolygonF, uvs);
    Triangle triangle;
    // Positions and uvs are set separately here so that their lengths can differ. Either one being
    // short is enough to keep the triangle from drawing.
    triangle.setPositions(positions);
    triangle.setPolygonUvs(uvs);
    const QImage image = render(&triangle);
    QCOMPARE(countNotCleared(image), 0);
}

void TestPolygonRender::stateLeftAsTheContractSays_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("inverted");
    QTest::newRow("polygon") << "polygon" << false;
    QTest::newRow("inverted polygon") << "polygon" << true;
    QTest::newRow("mask") << "mask" << false;
    QTest::newRow("triangle") << "triangle" << false;
}

void TestPolygonRender::stateLeftAsTheContractSays()
{
    QFETCH(QString, kind);
    QFETCH(bool, inverted);
    std::unique_ptr<K4::Polygon> polygon;
    if (kind == QLatin1String("triangle"))
        polygon = std::make_unique<Triangle>();
    else if (kind == QLatin1String("mask"))
        polygon = std::make_unique<Mask>();
    else
        polygon = std::make_unique<K4::Polygon>();
    if (kind != QLatin1String("triangle")) {
        const QPolygonF outline = pts({QPointF(-0.3, -0.3), QPointF(0, 0.3), QPointF(0.3, -0.3)});
        polygon->setPositionsLinked(outline);
        polygon->setUvsLinked(uvsOf(outline));
    }
    polygon->setInverted(inverted);

    m_scene->clear();
    // Selects unit 0 on both the server and the client side, so that the unit-dependent values in
    // both snapshots refer to the same unit.
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    const GlState before = GlState::read();
    // Pushes the texture matrix as Scene::draw() does but saves no attributes, so a glPopAttrib
    // cannot hide what render() leaves changed.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glEnable(GL_TEXTURE_2D);
    polygon->render(nullptr, false, false, false, false, 1.0);
    // Read before the pop, so the texture stack still holds the test's own push. That accounts for
    // the + 1 in the comparison below.
    const GlState after = GlState::read();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();

    // The arrays, the texture units and the stencil test are held to fixed values; the stack
    // depths and the program are compared with the first snapshot.
    QCOMPARE(after.vertexArray, GLint(GL_FALSE));
    QCOMPARE(after.texCoordArray, GLint(GL_FALSE));
    QCOMPARE(after.activeTexture, GLint(GL_TEXTURE0));
    QCOMPARE(after.clientActiveTexture, GLint(GL_TEXTURE0));
    QCOMPARE(after.projectionDepth, before.projectionDepth);
    QCOMPARE(after.modelviewDepth, before.modelviewDepth);
    QCOMPARE(after.textureDepth, before.textureDepth + 1);
    QCOMPARE(after.stencilTest, GLint(GL_FALSE));
    QCOMPARE(after.program, before.program);
    QCOMPARE(GLenum(glGetError()), GLenum(GL_NO_ERROR));
    // No attribute push surrounds this test, so the enable above is undone by hand.
    glDisable(GL_TEXTURE_2D);
}

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// here, after the full class definition.
KORVALITE_TEST_MAIN(TestPolygonRender)
#include "tst_polygonrender.moc"
