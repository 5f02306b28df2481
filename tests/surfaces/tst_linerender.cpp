/*
 * Draws lines and line containers into a 64 x 64 framebuffer and compares the pixels read back
 * with coverage, colour and alpha worked out on the CPU. A typical test builds a container, adds
 * lines, and passes it to the scene helper, which clears, sets up fixed-function state, renders,
 * restores the state and returns an image whose row 0 is the bottom. The GL fixture and the scene
 * are shared by all tests and must exist before the first draw. Two tests step through the scene's
 * stages by hand, because they need to act between set-up and restore. Animated cases advance a
 * manual clock, so elapsed time is exact.
 */
#include "surfaces/line.h"
#include "surfaces/lines/lineanimations.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/lines/linecontainersettings.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtCore/QLineF>
#include <QtOpenGL/QGLBuffer>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <memory>

namespace {

// A pixel is 2 / 64 = 0.03125 stage units, so the edges of an axis-aligned stroke such as y =
// 0.125 fall between pixel centres and its coverage can be counted exactly.
const int Size = 64;
// Must match the colour that Scene::clear() sets, since tests take a pixel of exactly this value
// as not drawn.
const QRgb Cleared = qRgba(0, 0, 0, 0);
const QRgb White = qRgba(255, 255, 255, 255);
const QRgb Red = qRgba(255, 0, 0, 255);
const QRgb Green = qRgba(0, 255, 0, 255);

QPolygonF pts(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// Stage coordinates of a pixel's centre: the view shows the square from -1 to 1.
QPointF pixelCenter(int x, int y)
{
    // Pixel 32 maps to -1 + 32.5 / 32 = 0.015625, so no centre lies on 0. A stroke reaching 0.125
    // either side of y = 0 covers rows 28 to 35, as rows 27 and 36 have their centres at -0.140625
    // and 0.140625.
    return QPointF(-1.0 + (x + 0.5) * 2.0 / Size, -1.0 + (y + 0.5) * 2.0 / Size);
}

// Anchors that map line space onto the stage square of the given half size.
QPolygonF anchors(double scale)
{
    // The corners run bottom left, bottom right, top right, top left, with y pointing up.
    return pts({QPointF(-scale, -scale), QPointF(scale, -scale), QPointF(scale, scale), QPointF(-scale, scale)});
}

// The default texture coordinates give one point per position; a caller passing its own should
// keep the two lists the same length.
Line *addLine(LineContainer &container, const QPointF &from, const QPointF &to, float width, int capStyle,
    const QPolygonF &uvs = pts({QPointF(0, 0), QPointF(1, 0)}))
{
    Line *line = new Line(&container);
    line->setPositionsLinked(pts({from, to}));
    line->setUvsLinked(uvs);
    line->setWidth(width);
    line->setCapStyle(capStyle);
    // Inserting at the current count appends, so lines stand in the container in the order of the
    // calls.
    container.insertLine(container.lineCount(), line);
    return line;
}

// Still, untextured, hard-edged, all slots off.
LineContainerSettings plainSettings()
{
    LineContainerSettings settings;
    settings.textured = false;
    // Without blur a pixel is either fully lit or untouched, which lets tests compare with exact
    // colours.
    settings.blur = 0.0f;
    // Turning every slot off lets a test enable a single one and know that nothing else
    // contributes.
    for (int slot = 0; slot < LineContainer::SlotCount; ++slot) {
        settings.animType[slot] = 0;
        settings.speed[slot] = 0.0f;
        settings.offset[slot] = 0.0f;
    }
    return settings;
}

// White modulation makes an untextured stroke come out as exactly White. A test that needs other
// settings copies settings(), changes the copy and sets it again, keeping the plain values for the
// rest.
std::unique_ptr<LineContainer> makeContainer(double scale = 1.0)
{
    auto container = std::make_unique<LineContainer>(QStringLiteral("lines"));
    container->setPositions(anchors(scale));
    container->setModulationColor(Qt::white);
    container->setSettings(plainSettings());
    return container;
}

// Position along a segment (0 to 1) and distance from its infinite line.
void project(const QPointF &p, const QLineF &line, double *along, double *across)
{
    // The dot product gives the position along the line, the cross product the distance from it.
    // For a line from (0, 0) to (2, 0) and the point (1, 0.5), along is 2 / 4 = 0.5 and across is
    // 1 / 2 = 0.5. The line must have a length, as both results are divided by it.
    const QPointF d = line.p2() - line.p1();
    const double length = line.length();
    const QPointF r = p - line.p1();
    *along = QPointF::dotProduct(r, d) / (length * length);
    *across = std::fabs(r.x() * d.y() - r.y() * d.x()) / length;
}

// Distance from a point to the segment itself.
double distanceToSegment(const QPointF &p, const QLineF &line)
{
    double along = 0;
    double across = 0;
    project(p, line, &along, &across);
    // Past either end the nearest point is the end itself. Points within half a width of the
    // segment therefore form a stroke with round caps, which is how the coverage test uses this.
    if (along < 0)
        return QLineF(p, line.p1()).length();
    if (along > 1)
        return QLineF(p, line.p2()).length();
    return across;
}

// What the scene sets up before it calls a surface's render: blend mode Over,
// the visual's texture bound and enabled on unit 0 (2 x 2 texels: red and
// green along the bottom row, blue and yellow along the top, nearest
// filtering), the colour, a pushed texture matrix (scaled by the texture's
// size for a rectangle texture). The view maps the square from -1 to 1 onto
// the framebuffer.
class Scene
{
public:
    // Issues GL calls straight away, so the fixture's context must already be current. The fixture
    // is held by reference and has to outlive the scene.
    explicit Scene(GlFixture &gl) : m_gl(gl)
    {
        const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glGenTextures(2, m_textures);
        // The order matters: begin() picks index 1 for the rectangle texture and index 0 for the
        // 2D one.
        const GLenum targets[2] = {GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE};
        for (int i = 0; i < 2; ++i) {
            glBindTexture(targets[i], m_textures[i]);
            // The default minifying filter of a 2D texture expects mipmaps. As just level 0 is
            // uploaded, leaving that filter would make the texture incomplete.
            glTexParameteri(targets[i], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(targets[i], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // Rectangle textures do not accept the repeating wrap modes, so both targets use
            // clamping.
            glTexParameteri(targets[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(targets[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(targets[i], 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
            glBindTexture(targets[i], 0);
        }
    }
    // Needs the context to be current, which cleanupTestCase() sees to.
    ~Scene() { glDeleteTextures(2, m_textures); }

    // Also makes the context current and binds the framebuffer, so it has to come before begin()
    // when a test runs the stages itself.
    void clear()
    {
        m_gl.makeCurrent();
        m_gl.bindFramebuffer();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    // Must be paired with end(), which undoes the attribute and texture matrix pushes. The
    // projection and modelview matrices are simply overwritten and stay as they are set here.
    void begin(bool rectangleTexture)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();

        // Pushed while the matrix mode is still GL_MODELVIEW, so that is the mode end() brings
        // back. Client state, such as the client active texture and the vertex arrays, is not part
        // of this stack.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        glClientActiveTexture(GL_TEXTURE0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        const GLenum target = rectangleTexture ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
        glBindTexture(target, m_textures[rectangleTexture ? 1 : 0]);
        glEnable(target);
        glColor4f(1, 1, 1, 1);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        // Rectangle textures are addressed in texels. With this scale a coordinate of 0.5 becomes
        // 1, the border between the two texels, so tests can use the same 0 to 1 coordinates for
        // both targets.
        if (rectangleTexture)
            glScaled(2, 2, 1);
    }

    void end()
    {
        // The texture matrix goes first: popping the attributes would switch the matrix mode back,
        // and glPopMatrix would then act on another stack. It also relies on unit 0 still being
        // active, since each unit has its own texture stack.
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glPopAttrib();
    }

    // Clears, draws one surface as the scene does, returns the pixels with
    // row y = GL y.
    QImage draw(Surface *surface, bool rectangleTexture = false)
    {
        // The flag given to begin() and to render() must be the same, or the surface would be told
        // of a different target than the one bound.
        clear();
        begin(rectangleTexture);
        surface->render(nullptr, false, rectangleTexture, false, false, 1.0);
        end();
        return m_gl.readPixels().mirrored(false, true);
    }

private:
    GlFixture &m_gl;
    GLuint m_textures[2] = {0, 0};
};

// A snapshot of the GL state that rendering may disturb. Two of them, taken before and after a
// render, show what it left changed.
struct GlState
{
    GLint vertexArray = 0;
    GLint texCoordArray = 0;
    GLint normalArray = 0;
    GLint activeTexture = 0;
    GLint clientActiveTexture = 0;
    // Stack depths reveal a push without its pop, which the matrices' contents would not show.
    GLint projectionDepth = 0;
    GLint modelviewDepth = 0;
    GLint textureDepth = 0;
    GLint program = 0;
    GLint arrayBuffer = 0;
    GLint elementBuffer = 0;
    GLint texture2D = 0;
    GLint textureRect = 0;
    GLint cullFace = 0;
    GLint matrixMode = 0;

    // Just queries, so reading changes nothing. The texture enables and the texture stack depth
    // are those of the active unit, and the texture coordinate array is that of the client active
    // unit.
    static GlState read()
    {
        GlState s;
        s.vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
        s.texCoordArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        s.normalArray = glIsEnabled(GL_NORMAL_ARRAY);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &s.clientActiveTexture);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelviewDepth);
        glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &s.textureDepth);
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
        s.texture2D = glIsEnabled(GL_TEXTURE_2D);
        s.textureRect = glIsEnabled(GL_TEXTURE_RECTANGLE);
        s.cullFace = glIsEnabled(GL_CULL_FACE);
        glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
        return s;
    }
};

// A difference in a single channel is enough to count, so faint stray pixels are found as well.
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

QString pixelText(QRgb rgba)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(rgba)).arg(qGreen(rgba)).arg(qBlue(rgba)).arg(qAlpha(rgba));
}

} // namespace

typedef QVector<QPointF> LitRanges; // per line: lit from x to y (fractions); (0, 0) dark

// Qt Test runs the slots in the order they are declared, which is what puts the program check
// ahead of the other draws. Containers are made anew by each test; the fixture and the scene carry
// over.
class TestLineRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // Runs first: the programs are built once per process, at the first draw.
    void programsBuildCleanly();
    void strokeCoversItsWidth_data();
    void strokeCoversItsWidth();
    void blurFadesTheEdge();
    void animatedContainerLightsTheStretch_data();
    void animatedContainerLightsTheStretch();
    void texturedLineShowsItsInputSegment_data();
    void texturedLineShowsItsInputSegment();
    void drawSegmentEmptyRanges_data();
    void drawSegmentEmptyRanges();
    void linesWithoutLengthDrawNothing();
    void invalidMapDrawsNothingAndHoldsTheClock();
    void stateLeftAsTheContractSays_data();
    void stateLeftAsTheContractSays();

private:
    std::unique_ptr<GlFixture> m_gl;
    std::unique_ptr<Scene> m_scene;
};

void TestLineRender::initTestCase()
{
    m_gl = std::make_unique<GlFixture>(QSize(Size, Size));
    // A failed check returns from here, leaving m_scene null, so no texture is created without a
    // valid context.
    QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
    m_scene = std::make_unique<Scene>(*m_gl);
}

void TestLineRender::cleanupTestCase()
{
    // Destroying the scene deletes textures, which takes a current context. The scene goes before
    // the fixture because it holds a reference to it.
    if (m_gl)
        m_gl->makeCurrent();
    m_scene.reset();
    m_gl.reset();
}

void TestLineRender::programsBuildCleanly()
{
    // Capturing starts ahead of the first draw so that messages from building the programs are
    // caught.
    LogCapture log;
    // One pass for each texture target, so that both programs get built and used.
    for (bool rectangleTexture : {false, true}) {
        auto container = makeContainer();
        addLine(*container, QPointF(-0.5, 0), QPointF(0.5, 0), 125.0f, Qt::FlatCap);
        const QImage image = m_scene->draw(container.get(), rectangleTexture);
        QCOMPARE(image.pixel(Size / 2, Size / 2), White);
    }
    QVERIFY2(log.texts().isEmpty(), qPrintable(log.texts().join(QLatin1Char('\n'))));
    // Both programs agree on where their uniforms are.
    const QMap<int, int> &locations = Line::lineUniformLocations();
    // QMap returns its keys sorted, so this also rules out extra entries. It has to come before
    // the loop: value() gives 0 for a missing key, which would pass the check there.
    QCOMPARE(locations.keys(), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // GL reports -1 for a uniform that the program does not use.
    for (int index = 1; index <= 9; ++index)
        QVERIFY2(locations.value(index) >= 0, qPrintable(QString::number(index)));
}

void TestLineRender::strokeCoversItsWidth_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<int>("capStyle");
    QTest::addColumn<double>("scale");
    // Width 125 is 0.25 in line space: 8 pixels at scale 1.
    QTest::newRow("horizontal, flat") << QPointF(-0.5, 0) << QPointF(0.5, 0) << int(Qt::FlatCap) << 1.0;
    // Swapping the ends must light the same pixels as the row before.
    QTest::newRow("right to left, flat") << QPointF(0.5, 0) << QPointF(-0.5, 0) << int(Qt::FlatCap) << 1.0;
    QTest::newRow("vertical, flat") << QPointF(0, -0.5) << QPointF(0, 0.5) << int(Qt::FlatCap) << 1.0;
    QTest::newRow("diagonal, flat") << QPointF(-0.5, -0.4) << QPointF(0.6, 0.5) << int(Qt::FlatCap) << 1.0;
    QTest::newRow("horizontal, round") << QPointF(-0.5, 0) << QPointF(0.5, 0) << int(Qt::RoundCap) << 1.0;
    QTest::newRow("diagonal, round") << QPointF(0.5, -0.6) << QPointF(-0.4, 0.3) << int(Qt::RoundCap) << 1.0;
    // The ends at -1 and 1 in line space land at -0.5 and 0.5 on the stage, and the stroke shrinks
    // from 8 pixels to 4.
    QTest::newRow("half-size anchors") << QPointF(-1, 0.5) << QPointF(1, -0.5) << int(Qt::FlatCap) << 0.5;
}

void TestLineRender::strokeCoversItsWidth()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(int, capStyle);
    QFETCH(double, scale);
    auto container = makeContainer(scale);
    addLine(*container, from, to, 125.0f, capStyle);
    const QImage image = m_scene->draw(container.get());

    // On the stage the line is scaled with the anchors, and so is its width.
    const QLineF stage(from * scale, to * scale);
    const double halfWidth = 0.125 * scale;
    const double pixel = 2.0 / Size;
    int lit = 0;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const QPointF p = pixelCenter(x, y);
            double along = 0;
            double across = 0;
            project(p, stage, &along, &across);
            double outside = 0; // distance outside the stroke (negative: inside)
            if (capStyle == Qt::RoundCap) {
                outside = distanceToSegment(p, stage) - halfWidth;
            } else {
                // Negative between the ends, positive past them: along = 1.1 on a line of length 1
                // gives 0.1, along = 0.5 gives -0.5. Taking the larger of this and the sideways
                // excess is negative just where the point is inside both limits, which describes a
                // flat-capped rectangle.
                const double beyondEnds = std::max(-along, along - 1.0) * stage.length();
                outside = std::max(across - halfWidth, beyondEnds);
            }
            // Centres this close to the edge may be rasterised either way. On the horizontal line,
            // row 36 lies 0.015625 outside, half a pixel, so it is still checked and must be dark.
            if (std::fabs(outside) < 0.3 * pixel)
                continue;
            const QRgb expected = outside < 0 ? White : Cleared;
            lit += outside < 0;
            QVERIFY2(image.pixel(x, y) == expected,
                qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                               .arg(x).arg(y).arg(pixelText(image.pixel(x, y)), pixelText(expected))));
        }
    }
    // Guards against a pass in which the expected stroke misses the framebuffer and there are just
    // dark pixels to compare.
    QVERIFY(lit > 50);
}

void TestLineRender::blurFadesTheEdge()
{
    auto container = makeContainer();
    LineContainerSettings settings = container->settings();
    settings.blur = 0.5f;
    container->setSettings(settings);
    addLine(*container, QPointF(-0.5, 0), QPointF(0.5, 0), 125.0f, Qt::FlatCap);
    const QImage image = m_scene->draw(container.get());

    // Rows 28 to 35 are the stroke. Across it, d runs from 0 at the centre to
    // 1 at the edges; alpha is (1 - d) / blur where that is below 1. Blended
    // Over onto the cleared framebuffer, colour = alpha, stored alpha = alpha^2.
    const double expectedAlpha[8] = {0.25, 0.75, 1, 1, 1, 1, 0.75, 0.25};
    // Row 28 has its centre 0.109375 from the middle, so d = 0.109375 / 0.125 = 0.875 and alpha =
    // 0.125 / 0.5 = 0.25. For row 30, d = 0.375 gives 1.25, which is capped at 1.
    for (int row = 0; row < 8; ++row) {
        const QRgb pixel = image.pixel(Size / 2, 28 + row);
        const double a = expectedAlpha[row];
        // A tolerance of 2 steps allows for rounding in the shader, the blending and the 8-bit
        // storage.
        QVERIFY2(std::abs(qRed(pixel) - qRound(255 * a)) <= 2, qPrintable(pixelText(pixel)));
        QVERIFY2(std::abs(qAlpha(pixel) - qRound(255 * a * a)) <= 2, qPrintable(pixelText(pixel)));
    }
    QCOMPARE(image.pixel(Size / 2, 27), Cleared);
    QCOMPARE(image.pixel(Size / 2, 36), Cleared);
}

void TestLineRender::animatedContainerLightsTheStretch_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<bool>("chained");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<double>("clock");
    QTest::addColumn<LitRanges>("lit");

    // Slot 0 "Fill Up" at speed 0.5: the clock moves 4 x 0.5^3 x repeats per second.
    QTest::newRow("chained, half the path: the first line whole")
        << 2 << true << 1 << 1000 << 0.5 << LitRanges({QPointF(0, 1), QPointF(0, 0)});
    // 0.75 of two equal lines is 1.5 lines.
    QTest::newRow("chained, three quarters: on into the second line")
        << 2 << true << 1 << 1500 << 0.75 << LitRanges({QPointF(0, 1), QPointF(0, 0.5)});
    // Two repeats double the clock's rate to 1 per second, hence 0.5 after 500 ms. Each repeat
    // spans half the path, here one whole line, and is half full.
    QTest::newRow("chained, repeated twice: each line's first half")
        << 2 << true << 2 << 500 << 0.5 << LitRanges({QPointF(0, 0.5), QPointF(0, 0.5)});
    // Unchained, each line measures the clock against its own length instead of the joint path.
    QTest::newRow("per line: each line's first half")
        << 2 << false << 1 << 1000 << 0.5 << LitRanges({QPointF(0, 0.5), QPointF(0, 0.5)});
    // 0.9 of three lines is 2.7 lines, so the last one is lit to 0.7.
    QTest::newRow("chained over three lines")
        << 3 << true << 1 << 1800 << 0.9 << LitRanges({QPointF(0, 1), QPointF(0, 1), QPointF(0, 0.7)});
    QTest::newRow("no time passed: nothing lit")
        << 2 << true << 1 << 0 << 0.0 << LitRanges({QPointF(0, 0), QPointF(0, 0)});
}

void TestLineRender::animatedContainerLightsTheStretch()
{
    QFETCH(int, lineCount);
    QFETCH(bool, chained);
    QFETCH(int, repeats);
    QFETCH(int, elapsedMs);
    QFETCH(double, clock);
    QFETCH(LitRanges, lit);

    ManualClock manualClock;
    auto container = makeContainer();
    // Lines of equal length from left to right, stacked downwards.
    QVector<double> rows;
    for (int i = 0; i < lineCount; ++i) {
        // Two lines lie at 0.5 and -0.5, three at 0.5, 0 and -0.5, far enough apart for 8-pixel
        // strokes not to touch.
        const double y = lineCount == 2 ? 0.5 - i : 0.5 - 0.5 * i;
        rows.append(y);
        addLine(*container, QPointF(-0.75, y), QPointF(0.75, y), 125.0f, Qt::FlatCap);
    }
    LineContainerSettings settings = container->settings();
    settings.animType[0] = 1;
    settings.speed[0] = 0.5f;
    settings.chained[0] = chained;
    settings.subdivisions[0] = repeats;
    container->setSettings(settings);

    // Time moves before the first draw, and that draw is expected to account for all of it.
    manualClock.advanceMs(elapsedMs);
    const QImage image = m_scene->draw(container.get());
    QVERIFY(std::fabs(container->animationTime(0) - clock) < 1e-9);

    const double pixel = 2.0 / Size;
    for (int i = 0; i < lineCount; ++i) {
        const int y = int((rows.at(i) + 1.0) / pixel); // the row just above the centre line
        for (int x = 0; x < Size; ++x) {
            // Fraction along the line, which starts at -0.75 and is 1.5 long. Columns off its ends
            // fall outside 0 to 1 and so are expected dark.
            const double f = (pixelCenter(x, y).x() + 0.75) / 1.5;
            const double from = lit.at(i).x();
            const double to = lit.at(i).y();
            // Half a pixel either side of a stretch's end may go either way.
            const double slack = 0.6 * pixel / 1.5;
            // The slack is 0.0125 of the line, slightly more than the half pixel of 0.0104 by
            // which the first centre, column 8, lies past the start.
            if (std::fabs(f - from) < slack || std::fabs(f - to) < slack)
                continue;
            const bool expectLit = to > from && f > from && f < to;
            // A pixel has to be exactly White or exactly Cleared, so a half-blended one fails in
            // either case.
            QVERIFY2((image.pixel(x, y) == White) == expectLit && (expectLit || image.pixel(x, y) == Cleared),
                qPrintable(QStringLiteral("line %1 at %2: %3").arg(i).arg(f).arg(pixelText(image.pixel(x, y)))));
        }
    }
}

void TestLineRender::texturedLineShowsItsInputSegment_data()
{
    QTest::addColumn<bool>("rectangleTexture");
    QTest::newRow("2D texture") << false;
    QTest::newRow("rectangle texture") << true;
}

void TestLineRender::texturedLineShowsItsInputSegment()
{
    QFETCH(bool, rectangleTexture);
    auto container = makeContainer();
    LineContainerSettings settings = container->settings();
    settings.textured = true;
    container->setSettings(settings);
    // Along the bottom texel row: red on the left half of the input, green on the right.
    addLine(*container, QPointF(-0.75, 0), QPointF(0.75, 0), 125.0f, Qt::FlatCap,
        pts({QPointF(0.125, 0.25), QPointF(0.875, 0.25)}));
    const QImage image = m_scene->draw(container.get(), rectangleTexture);

    // Rows 29 to 34 leave out the outermost row on each side of the stroke; columns 8 to 55 are
    // the line's full length.
    for (int y = 29; y <= 34; ++y) {
        for (int x = 8; x < 56; ++x) {
            // The input runs from u = 0.125 to 0.875, so it crosses the texel border at 0.125 +
            // 0.75 x 0.5 = 0.5, the middle of the line. Pixels within 0.03 of it, about one and a
            // half pixels, are skipped.
            const double f = (pixelCenter(x, y).x() + 0.75) / 1.5;
            if (std::fabs(f - 0.5) < 0.03)
                continue;
            const QRgb expected = f < 0.5 ? Red : Green;
            QVERIFY2(image.pixel(x, y) == expected,
                qPrintable(QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(pixelText(image.pixel(x, y)))));
        }
    }
    QCOMPARE(image.pixel(4, 32), Cleared);
}

void TestLineRender::drawSegmentEmptyRanges_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("capStyle");
    QTest::addColumn<bool>("draws");
    QTest::newRow("from equal to to") << 0.5 << 0.5 << int(Qt::FlatCap) << false;
    // A reversed range must come out empty, not be swapped into 0.2 to 0.7.
    QTest::newRow("from after to") << 0.7 << 0.2 << int(Qt::FlatCap) << false;
    // A round cap must not turn an empty range into a dot.
    QTest::newRow("round cap, from equal to to") << 0.5 << 0.5 << int(Qt::RoundCap) << false;
    QTest::newRow("first half") << 0.0 << 0.5 << int(Qt::FlatCap) << true;
}

void TestLineRender::drawSegmentEmptyRanges()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, capStyle);
    QFETCH(bool, draws);
    // Declared ahead of the line, which is constructed with its address, so the line is destroyed
    // first.
    LineContainer container(QStringLiteral("lines"));
    Line line(&container);
    line.setPositionsLinked(pts({QPointF(-0.5, 0), QPointF(0.5, 0)}));
    line.setUvsLinked(pts({QPointF(0, 0), QPointF(1, 0)}));
    line.setWidth(125.0f);
    line.setCapStyle(capStyle);

    // The caller's part of the bargain: the unit strip bound, no program.
    m_scene->clear();
    m_scene->begin(false);
    // With texturing off, the strip takes the white that begin() set as the current colour.
    glDisable(GL_TEXTURE_2D);
    Line::createSharedBuffers();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // glVertexPointer records the buffer bound at the time of the call, with the null pointer
    // meaning offset 0. Releasing the buffer afterwards therefore does not lose it; the texture
    // coordinates work the same way.
    Line::sharedVertexBuffer()->bind();
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    Line::sharedVertexBuffer()->release();
    Line::sharedTexCoordBuffer()->bind();
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    Line::sharedTexCoordBuffer()->release();
    // Index buffers are looked up when drawing, so this one has to stay bound until drawSegment()
    // has returned.
    Line::sharedIndexBuffer()->bind();
    line.drawSegment(nullptr, from, to, 1.0, 1.0);
    Line::sharedIndexBuffer()->release();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    m_scene->end();

    const QImage image = m_gl->readPixels().mirrored(false, true);
    QCOMPARE(countNotCleared(image) > 0, draws);
    if (draws) {
        // The fixed-function strip: the first half of the line, 8 pixels thick.
        QCOMPARE(countNotCleared(image), 16 * 8);
        // The half from -0.5 to 0 covers columns 16 to 31, so column 16 is its first and column 32
        // the first one past its end.
        QCOMPARE(image.pixel(16, 31), White);
        QCOMPARE(image.pixel(32, 31), Cleared);
    }
    QCOMPARE(GLenum(glGetError()), GLenum(GL_NO_ERROR));
}

void TestLineRender::linesWithoutLengthDrawNothing()
{
    auto container = makeContainer();
    // A single point and an empty line: neither has a length.
    Line *point = new Line(container.get());
    point->setPositionsLinked(pts({QPointF(0.1, 0.1)}));
    point->setUvsLinked(pts({QPointF(0.5, 0.5)}));
    container->insertLine(0, point);
    Line *empty = new Line(container.get());
    container->insertLine(1, empty);
    const QImage image = m_scene->draw(container.get());
    QCOMPARE(countNotCleared(image), 0);
    QCOMPARE(GLenum(glGetError()), GLenum(GL_NO_ERROR));

    // A drawable line after them takes the whole path.
    addLine(*container, QPointF(-0.5, 0), QPointF(0.5, 0), 125.0f, Qt::FlatCap);
    // The two lines without length are still in the container, so this also shows that they do not
    // stop later ones from drawing. The new line covers columns 16 to 47 and rows 28 to 35.
    const QImage withLine = m_scene->draw(container.get());
    QCOMPARE(countNotCleared(withLine), 32 * 8);
}

void TestLineRender::invalidMapDrawsNothingAndHoldsTheClock()
{
    ManualClock manualClock;
    auto container = makeContainer();
    addLine(*container, QPointF(-0.75, 0), QPointF(0.75, 0), 125.0f, Qt::FlatCap);
    LineContainerSettings settings = container->settings();
    settings.animType[0] = 1;
    settings.speed[0] = 0.5f;
    container->setSettings(settings);

    // All anchors on one point: no perspective map.
    container->setPositions(pts({QPointF(0.2, 0.2), QPointF(0.2, 0.2), QPointF(0.2, 0.2), QPointF(0.2, 0.2)}));
    manualClock.advanceMs(400);
    // This draw must leave the clock alone. Had it counted the 400 ms, the clock would read 0.2.
    QCOMPARE(countNotCleared(m_scene->draw(container.get())), 0);
    QCOMPARE(container->animationTime(0), 0.0);

    // Once the map is usable again, the next draw takes the whole pause.
    container->setPositions(anchors(1.0));
    manualClock.advanceMs(600);
    const QImage image = m_scene->draw(container.get());
    // 400 ms and 600 ms at 0.5 per second make 0.5. Had the pause been dropped, it would be 0.3.
    QVERIFY(std::fabs(container->animationTime(0) - 0.5) < 1e-9);
    // Half of the line is lit, columns 8 to 31, so column 16 is white and column 47 still dark.
    QCOMPARE(image.pixel(16, 31), White);
    QCOMPARE(image.pixel(47, 31), Cleared);
}

void TestLineRender::stateLeftAsTheContractSays_data()
{
    QTest::addColumn<bool>("rectangleTexture");
    QTest::addColumn<bool>("textured");
    QTest::newRow("2D, untextured") << false << false;
    QTest::newRow("2D, textured") << false << true;
    QTest::newRow("rectangle, untextured") << true << false;
}

void TestLineRender::stateLeftAsTheContractSays()
{
    QFETCH(bool, rectangleTexture);
    QFETCH(bool, textured);
    auto container = makeContainer();
    LineContainerSettings settings = container->settings();
    settings.textured = textured;
    container->setSettings(settings);
    // One round and one flat cap, so the state is checked after drawing both styles.
    addLine(*container, QPointF(-0.5, 0.2), QPointF(0.5, -0.3), 60.0f, Qt::RoundCap);
    addLine(*container, QPointF(0.5, -0.3), QPointF(0.1, 0.7), 60.0f, Qt::FlatCap);

    m_scene->clear();
    m_scene->begin(rectangleTexture);
    // begin() leaves the texture matrix selected. Choosing modelview here gives a known mode that
    // differs from the one expected after the render.
    glMatrixMode(GL_MODELVIEW);
    const GlState before = GlState::read();
    container->render(nullptr, false, rectangleTexture, false, false, 1.0);
    const GlState after = GlState::read();
    // Has to come before the comparisons: a failing QCOMPARE returns at once, and the pushed
    // attributes and matrix would then leak into the next test.
    m_scene->end();

    QCOMPARE(GLenum(glGetError()), GLenum(GL_NO_ERROR));
    // Some values are compared with fixed ones and must hold whatever was set before; the others
    // just have to equal the first snapshot.
    QCOMPARE(after.vertexArray, GLint(GL_FALSE));
    QCOMPARE(after.texCoordArray, GLint(GL_FALSE));
    QCOMPARE(after.normalArray, before.normalArray);
    QCOMPARE(after.activeTexture, GLint(GL_TEXTURE0));
    QCOMPARE(after.clientActiveTexture, GLint(GL_TEXTURE0));
    QCOMPARE(after.projectionDepth, before.projectionDepth);
    QCOMPARE(after.modelviewDepth, before.modelviewDepth);
    QCOMPARE(after.textureDepth, before.textureDepth);
    QCOMPARE(after.program, before.program);
    // An array buffer left bound would make later client-side pointers be read as offsets into it.
    QCOMPARE(after.arrayBuffer, 0);
    QCOMPARE(after.elementBuffer, 0);
    // Texturing and culling come back from the attribute stack.
    QCOMPARE(after.texture2D, before.texture2D);
    QCOMPARE(after.textureRect, before.textureRect);
    QCOMPARE(after.cullFace, before.cullFace);
    // The matrix mode is not restored, so a caller must select its own before touching a matrix,
    // as Scene::end() does.
    QCOMPARE(after.matrixMode, GLint(GL_PROJECTION));
}

KORVALITE_TEST_MAIN(TestLineRender)
#include "tst_linerender.moc"
