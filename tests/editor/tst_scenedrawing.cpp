// The position scene's drawing, rendered into a framebuffer and read back: the
// master fade, the blend modes over a known background, the UV flip and the
// texture matrix of a visual.
#include "core/attribute.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/imagesources.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "surfaces/triangle.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QTransform>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// A quad over the whole viewport (identity matrices): corners top left, top
// right, bottom right, bottom left.
QPolygonF viewportCorners()
{
    return QPolygonF(QVector<QPointF>{ QPointF(-1, 1), QPointF(1, 1), QPointF(1, -1), QPointF(-1, -1) });
}

// A quad that notes the texture matrix the scene set up for it.
class ProbeQuad : public Quad
{
public:
    void render(GLWidget *widget, bool selected, bool rectangleTexture, bool highlighted, bool overlay,
        double brightness) override
    {
        // The matrix is read inside render() because that is when the scene's setup is in force;
        // by the time drawSurface() returns it may have been put back. The quad then draws as
        // usual.
        glGetFloatv(GL_TEXTURE_MATRIX, textureMatrix.data());
        Quad::render(widget, selected, rectangleTexture, highlighted, overlay, brightness);
    }
    std::array<GLfloat, 16> textureMatrix {};
};

// Maps a point as a plane projection. OpenGL stores a matrix column by column, so m[0], m[4] and
// m[12] form the first row, and columns 0, 1 and 3 multiply x, y and 1. The third row gives the
// divisor. For the identity that divisor, m[14], is 0, so the function suits only matrices that
// write their divisor into that row.
QPointF applyMatrix(const std::array<GLfloat, 16> &m, const QPointF &p)
{
    const double x = m[0] * p.x() + m[4] * p.y() + m[12];
    const double y = m[1] * p.x() + m[5] * p.y() + m[13];
    const double z = m[2] * p.x() + m[6] * p.y() + m[14];
    return QPointF(x / z, y / z);
}

// Clamps as the framebuffer does, then rounds to the nearest of 256 steps: 0.25 gives 63.75 and so
// 64, and a sum of 1.3 gives 255.
int channel(double value)
{
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// A kind the scene does not know by its exact class draws as its base does,
// always blended: the reference for the pictures the scene draws unblended.
template <class Kind>
class AlwaysBlended : public Kind
{
};

// A surface of the named kind over the viewport: "quad", "soft edge quad"
// (its left side fading), "masked quad" (a mask over its left half),
// "triangle" (the lower left half) or "mask" (which the scene always blends,
// so it is its own reference).
std::unique_ptr<Surface> makeSurface(const QString &kind, bool alwaysBlended)
{
    if (kind == QLatin1String("triangle")) {
        // The template adds no code, but it makes a different class. That is enough for the scene
        // to miss its exact class check and to draw the same shape with blending on.
        std::unique_ptr<Triangle> triangle(alwaysBlended ? new AlwaysBlended<Triangle> : new Triangle);
        // The upper right half of the viewport stays uncovered. Each texture coordinate is
        // (position + 1) / 2, so the picture is laid out as on a full quad.
        triangle->setPositions(QPolygonF(QVector<QPointF>{ QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1) }));
        triangle->setPolygonUvs(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 0), QPointF(0, 1) }));
        return triangle;
    }
    if (kind == QLatin1String("mask")) {
        // The flag is not used for a mask, so the surface and its reference are two equal masks.
        auto mask = std::make_unique<Mask>();
        mask->setPositions(viewportCorners());
        mask->setPolygonUvs(QPolygonF(QVector<QPointF>{ QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0) }));
        return mask;
    }
    std::unique_ptr<Quad> quad(alwaysBlended ? new AlwaysBlended<Quad> : new Quad);
    quad->setPositions(viewportCorners());
    if (kind == QLatin1String("soft edge quad")) {
        // The side's settings come with the switch that turns soft edges on. The plain "quad" kind
        // passes both branches and keeps its hard edges and no mask.
        quad->setSoftEdgeActive(true);
        quad->setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(0.8f, 0.5f));
    } else if (kind == QLatin1String("masked quad")) {
        quad->setMaskEnabled(true);
        // In x the mask spans -1 to 0, the left half of a viewport that spans -1 to 1.
        quad->setMaskPositions(
            QPolygonF(QVector<QPointF>{ QPointF(-1, 1), QPointF(0, 1), QPointF(0, -1), QPointF(-1, -1) }));
    }
    return quad;
}

} // namespace

// The OpenGL tests each make their own fixture. Matrices, blending and the bound framebuffer
// belong to the current context and outlast a single call, so the tests set what they rely on
// before drawing.
class TestSceneDrawing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void masterFade_data();
    void masterFade();
    void blendModes_data();
    void blendModes();
    void blendingOnlyWhereItShows_data();
    void blendingOnlyWhereItShows();
    void flipSwapsCorners_data();
    void flipSwapsCorners();
    void flipReachesTextureMatrix();
    void rectangleTextureScale();
};

void TestSceneDrawing::masterFade_data()
{
    QTest::addColumn<float>("level");
    QTest::newRow("quarter") << 0.25f;
    QTest::newRow("black") << 0.0f;
    QTest::newRow("three quarters") << 0.75f;
}

void TestSceneDrawing::masterFade()
{
    QFETCH(float, level);
    GlFixture gl(QSize(32, 32));
    QVERIFY2(gl.isValid(), qPrintable(gl.error()));
    gl.bindFramebuffer();
    // The background is white, so what remains after the fade is the level itself: 0.25 of 255 is
    // 64 after rounding, 0.75 is 191.
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    GraphicsScene scene;
    scene.setFadeLevel(level);
    scene.drawMasterFade();
    // Drawing has to be complete before the pixel is read back.
    glFinish();

    const QRgb pixel = gl.pixelAt(16, 16);
    const int expected = channel(level);
    QVERIFY2(qAbs(qRed(pixel) - expected) <= 1, qPrintable(QString::number(qRed(pixel))));
    QVERIFY(qAbs(qGreen(pixel) - expected) <= 1);
    QVERIFY(qAbs(qBlue(pixel) - expected) <= 1);
    gl.releaseFramebuffer();
}

void TestSceneDrawing::blendModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("ignore alpha") << int(Surface::IgnoreAlpha);
    QTest::newRow("add") << int(Surface::Add);
    QTest::newRow("over") << int(Surface::Over);
    QTest::newRow("over premultiplied") << int(Surface::OverPremultiplied);
    QTest::newRow("multiply") << int(Surface::Multiply);
    QTest::newRow("subtract") << int(Surface::Subtract);
}

void TestSceneDrawing::blendModes()
{
    QFETCH(int, mode);
    GlFixture gl(QSize(32, 32));
    QVERIFY2(gl.isValid(), qPrintable(gl.error()));
    gl.bindFramebuffer();
    // The three channels differ, so a mode that mixes up channels or leaves out the background
    // cannot match by accident.
    const QColor background = QColor::fromRgb(128, 64, 192);
    glClearColor(float(background.redF()), float(background.greenF()), float(background.blueF()), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Both matrices are the identity, so the corners at -1 and 1 are the corners of the viewport
    // and the middle pixel lies inside the quad.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    Quad quad;
    QVERIFY(quad.setPositions(viewportCorners()));
    // An alpha of 102 is 102 / 255 = 0.4. Neither 0 nor 1 would do, because several of the
    // equations give the same result there.
    quad.setModulationColor(QColor::fromRgb(255, 128, 32, 102));
    quad.setBlendMode(unsigned(mode));

    GraphicsScene scene;
    scene.drawSurface(nullptr, &quad, false, false, true, false);
    glFinish();
    const QRgb pixel = gl.pixelAt(16, 16);

    // The blend equation of the mode, on the colour the scene draws with.
    const QColor c = quad.renderColor();
    const double a = c.alphaF();
    const double src[3] = { c.redF(), c.greenF(), c.blueF() };
    const double dst[3] = { background.redF(), background.greenF(), background.blueF() };
    int expected[3];
    for (int i = 0; i < 3; ++i) {
        double v = 0;
        // For a red of 1 with alpha 0.4 over the background's 128 (0.502): Add gives 0.902 or 230,
        // Multiply 0.803 or 205, Subtract 0.102 or 26, Over 0.701 or 179. OverPremultiplied
        // reaches 1.301, which channel() clamps to 255.
        switch (mode) {
        case Surface::Add: v = src[i] * a + dst[i]; break;
        case Surface::OverPremultiplied: v = src[i] + dst[i] * (1 - a); break;
        case Surface::Multiply: v = src[i] * dst[i] + dst[i] * (1 - a); break;
        case Surface::Subtract: v = dst[i] - src[i] * a; break;
        // Over and IgnoreAlpha share this equation. What IgnoreAlpha leaves out is the alpha of a
        // picture; the alpha of the surface's own colour still counts, and there is no picture
        // here.
        default: v = src[i] * a + dst[i] * (1 - a); break;
        }
        expected[i] = channel(v);
    }
    const int actual[3] = { qRed(pixel), qGreen(pixel), qBlue(pixel) };
    for (int i = 0; i < 3; ++i) {
        // Two steps are allowed per channel, as the expected value is computed in doubles and the
        // framebuffer holds eight bits.
        QVERIFY2(qAbs(actual[i] - expected[i]) <= 2,
            qPrintable(QStringLiteral("channel %1: %2, expected %3").arg(i).arg(actual[i]).arg(expected[i])));
    }
    gl.releaseFramebuffer();
}

void TestSceneDrawing::blendingOnlyWhereItShows_data()
{
    QTest::addColumn<bool>("withAlpha");   // the picture's texels have an alpha of 100
    QTest::addColumn<bool>("qtReader");    // read by Qt (as the test cards) or by FreeImage
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("blended");     // whether the scene draws with blending

    const int over = Surface::Over;
    const int premultiplied = Surface::OverPremultiplied;
    const int ignore = Surface::IgnoreAlpha;
    const QString quad = QStringLiteral("quad");
    // The rows with blending off have these in common: one of the two over modes or ignore alpha,
    // an opacity of 1, a plain quad or triangle, and texels that are opaque or whose alpha is
    // ignored. Changing any one of these turns blending on.
    QTest::newRow("opaque picture, over") << false << false << over << 1.0 << quad << false;
    QTest::newRow("opaque picture read by Qt, over") << false << true << over << 1.0 << quad << false;
    QTest::newRow("opaque picture, over premultiplied") << false << false << premultiplied << 1.0 << quad << false;
    QTest::newRow("opaque picture, ignore alpha") << false << false << ignore << 1.0 << quad << false;
    // Add, Multiply and Subtract need the background even under an opaque picture, so these modes
    // cannot do without blending.
    QTest::newRow("opaque picture, add") << false << false << int(Surface::Add) << 1.0 << quad << true;
    QTest::newRow("opaque picture, multiply") << false << false << int(Surface::Multiply) << 1.0 << quad << true;
    QTest::newRow("opaque picture, subtract") << false << false << int(Surface::Subtract) << 1.0 << quad << true;
    QTest::newRow("translucent surface, over") << false << true << over << 0.6 << quad << true;
    QTest::newRow("translucent surface, over premultiplied") << false << false << premultiplied << 0.6 << quad << true;
    QTest::newRow("translucent surface, ignore alpha") << false << false << ignore << 0.6 << quad << true;
    QTest::newRow("picture with alpha, over") << true << false << over << 1.0 << quad << true;
    QTest::newRow("picture with alpha read by Qt, over") << true << true << over << 1.0 << quad << true;
    QTest::newRow("picture with alpha, over premultiplied") << true << false << premultiplied << 1.0 << quad << true;
    // The counterpart of the rows above: the texels have alpha, but this mode does not use it, so
    // the surface covers the background completely.
    QTest::newRow("picture with alpha, ignore alpha") << true << false << ignore << 1.0 << quad << false;
    // The picture and the colour are opaque here, but the shape is not: a fading side or a mask
    // lets the background through, so the decision cannot rest on the texture alone.
    QTest::newRow("soft edge quad") << false << false << over << 1.0 << QStringLiteral("soft edge quad") << true;
    QTest::newRow("masked quad") << false << false << over << 1.0 << QStringLiteral("masked quad") << true;
    QTest::newRow("opaque triangle") << false << false << over << 1.0 << QStringLiteral("triangle") << false;
    QTest::newRow("translucent triangle") << false << false << over << 0.6 << QStringLiteral("triangle") << true;
    QTest::newRow("translucent mask") << false << false << over << 0.6 << QStringLiteral("mask") << true;
}

// Blending is left out only where it cannot change a pixel: the picture the
// scene draws is the very picture drawn with blending, over a background that
// any blending would show through.
void TestSceneDrawing::blendingOnlyWhereItShows()
{
    QFETCH(bool, withAlpha);
    QFETCH(bool, qtReader);
    QFETCH(int, mode);
    QFETCH(double, opacity);
    QFETCH(QString, kind);
    QFETCH(bool, blended);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(4, 4, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Red runs from 20 to 200, green from 200 down to 50 and blue from 40 to 220, so no value
    // overflows. No two texels are alike, and a shifted or mirrored picture would show.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            picture.setPixel(x, y, qRgba(60 * x + 20, 200 - 50 * y, 40 + 30 * (x + y), withAlpha ? 100 : 255));
    }
    const QString file = dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(picture.save(file));

    GlFixture gl(QSize(32, 32));
    QVERIFY2(gl.isValid(), qPrintable(gl.error()));
    installMediaServices();
    std::shared_ptr<MediaSource> source;
    if (qtReader)
        source = std::make_shared<QImageSource>(file.toStdString());
    else
        source = std::make_shared<FreeImageSource>(file.toStdString());
    QVERIFY(source->start());
    KVVisual visual(source);
    visual.start();
    gl.makeCurrent();
    // The trigger is what gives the visual its texture, so a context has to be current and the
    // source started beforehand.
    visual.trigger(KVVisualDisplayer::frameTimeNow());
    const std::shared_ptr<Texture> texture = visual.texture();
    QVERIFY(texture);
    // The scene's choice rests on this flag, so it is checked for both readers before anything is
    // drawn.
    QCOMPARE(texture->opaque, !withAlpha);

    GraphicsScene scene;
    // If drawing were wrapped in glPushAttrib and glPopAttrib, the blend state would be restored
    // at the end, and the glIsEnabled() call after the drawing would not tell what was used during
    // it.
    QVERIFY(!scene.usePushAttrib());
    gl.bindFramebuffer();
    const QColor background = QColor::fromRgb(128, 64, 192);
    // The picture of one surface over the background, and whether blending
    // was on while it was drawn.
    auto draw = [&](Surface &surface, bool *blending) {
        // Colour, stencil and matrices are set anew for each drawing, so the reference picture
        // owes nothing to the one drawn before it.
        glClearColor(float(background.redF()), float(background.greenF()), float(background.blueF()), 1.0f);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        surface.setModulationColor(QColor::fromRgbF(1.0, 0.9, 0.8, opacity));
        surface.setBlendMode(unsigned(mode));
        // The texture is bound before the surface is drawn, and its opaque flag goes along as the
        // last argument. The scene needs the flag to leave blending out.
        scene.bindVisualTexture(&visual, true);
        scene.drawSurface(nullptr, &surface, false, false, true, false, texture->opaque);
        *blending = glIsEnabled(GL_BLEND) == GL_TRUE;
        glFinish();
        return gl.readPixels();
    };

    const std::unique_ptr<Surface> surface = makeSurface(kind, false);
    const std::unique_ptr<Surface> reference = makeSurface(kind, true);
    bool blending = false;
    const QImage drawn = draw(*surface, &blending);
    QCOMPARE(blending, blended);
    bool referenceBlending = false;
    const QImage expected = draw(*reference, &referenceBlending);
    // A reference drawn without blending would prove nothing, because both pictures would then
    // come from the same path.
    QVERIFY(referenceBlending);
    QString why;
    // The name comes from the data row, with dashes for spaces: "opaque picture, over" becomes
    // "blending-opaque-picture,-over".
    const QString name = QStringLiteral("blending-")
        + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    QVERIFY2(GlFixture::compare(drawn, expected, 0, name, &why), qPrintable(why));
    // The surface shows: some of the background is covered.
    int covered = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            covered += (drawn.pixel(x, y) & 0xFFFFFFu) != (background.rgb() & 0xFFFFFFu) ? 1 : 0;
    }
    QVERIFY(covered > 0);

    gl.releaseFramebuffer();
    // Binding the visual changed the texture matrix. It is set back to the identity, and the model
    // view matrix is made current again.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    visual.stop();
}

void TestSceneDrawing::flipSwapsCorners_data()
{
    QTest::addColumn<unsigned>("flip");
    // order[i] is the original corner whose coordinate ends up at corner i. Flipping x swaps 0
    // with 1 and 2 with 3, flipping y swaps 0 with 3 and 1 with 2, and doing both gives 2, 3, 0,
    // 1.
    QTest::addColumn<QVector<int>>("order");
    QTest::newRow("none") << 0u << QVector<int>{ 0, 1, 2, 3 };
    QTest::newRow("x") << unsigned(Surface::FlipX) << QVector<int>{ 1, 0, 3, 2 };
    QTest::newRow("y") << unsigned(Surface::FlipY) << QVector<int>{ 3, 2, 1, 0 };
    QTest::newRow("both") << unsigned(Surface::FlipX | Surface::FlipY) << QVector<int>{ 2, 3, 0, 1 };
}

void TestSceneDrawing::flipSwapsCorners()
{
    QFETCH(unsigned, flip);
    QFETCH(QVector<int>, order);
    // No two points share an x or a y, so every wrong order of corners shows. A plain unit square
    // would repeat its values.
    const QPolygonF uvs(QVector<QPointF>{ QPointF(0.1, 0.2), QPointF(0.9, 0.1), QPointF(0.8, 0.95), QPointF(0.2, 0.9) });
    const QPolygonF flipped = GraphicsScene::flippedUvs(uvs, flip);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(flipped.at(i), uvs.at(order.at(i)));

    // Three points have no corner 3 to swap: a triangle is drawn unflipped.
    const QPolygonF triangle(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 0), QPointF(0.5, 1) });
    QCOMPARE(GraphicsScene::flippedUvs(triangle, flip), triangle);
}

void TestSceneDrawing::flipReachesTextureMatrix()
{
    GlFixture gl(QSize(16, 16));
    QVERIFY2(gl.isValid(), qPrintable(gl.error()));
    gl.bindFramebuffer();
    // The texture matrix starts as the identity, so whatever the probe reads was put there by
    // drawSurface().
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();

    ProbeQuad quad;
    QVERIFY(quad.setPositions(viewportCorners()));
    const QPolygonF uvs(QVector<QPointF>{ QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0) });
    quad.setUvs(uvs);
    quad.setUvFlip(Surface::FlipX | Surface::FlipY);

    GraphicsScene scene;
    scene.drawSurface(nullptr, &quad, false, false, true, false);
    // p0..p3 reach the texture as p2, p3, p0, p1.
    for (int i = 0; i < 4; ++i) {
        // Both flips together are a half turn, so corner i must land on corner i + 2. For example
        // p0 at (0, 1) is mapped to p2 at (1, 0), and p3 at (0, 0) to p1 at (1, 1).
        const QPointF mapped = applyMatrix(quad.textureMatrix, uvs.at(i));
        const QPointF expected = uvs.at((i + 2) % 4);
        QVERIFY2(qAbs(mapped.x() - expected.x()) < 1e-5 && qAbs(mapped.y() - expected.y()) < 1e-5,
            qPrintable(QStringLiteral("p%1 -> (%2, %3)").arg(i).arg(mapped.x()).arg(mapped.y())));
    }

    // A flipped triangle keeps its texture matrix (the identity here).
    struct ProbeTriangle : Triangle {
        // This probe only notes the matrix and draws nothing, as no pixel is looked at.
        void render(GLWidget *, bool, bool, bool, bool, double) override
        {
            glGetFloatv(GL_TEXTURE_MATRIX, matrix.data());
        }
        std::array<GLfloat, 16> matrix {};
    } triangle;
    triangle.setUvs(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 0), QPointF(0.5, 1) }));
    triangle.setUvFlip(Surface::FlipX | Surface::FlipY);
    scene.drawSurface(nullptr, &triangle, false, false, true, false);
    // The comparison is exact: for three points the scene must not multiply anything into the
    // matrix, in line with flippedUvs() returning a triangle unchanged.
    const std::array<GLfloat, 16> identity { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    QVERIFY(triangle.matrix == identity);
    gl.releaseFramebuffer();
}

void TestSceneDrawing::rectangleTextureScale()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("hd.png"));
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(file));

    GlFixture gl(QSize(16, 16));
    QVERIFY2(gl.isValid(), qPrintable(gl.error()));
    installMediaServices();
    Document document;
    KVVisual *visual = document.mediaModel()->importVisual(file);
    QVERIFY(visual);
    document.mediaModel()->loadVisualSource(visual);
    visual->start();
    gl.makeCurrent();
    visual->trigger(KVVisualDisplayer::frameTimeNow());
    const std::shared_ptr<Texture> texture = visual->texture();
    QVERIFY(texture);
    // The signs expected below hold for an image stored from the top down, so the test makes sure
    // that the texture is one.
    QVERIFY(!texture->flipped);

    GraphicsScene scene;
    scene.setDocument(&document);
    // With the media's own ratio the horizontal coordinate is narrowed about
    // 0.5; a forced 1:1 ratio leaves the flip and scale alone.
    document._setMediaRatio(true, 1, 1);
    // The target is changed only while binding, to get the matrix for a texture addressed in
    // texels, and then put back, as the texture object itself is still the one made by the
    // trigger.
    const int target = texture->target;
    texture->target = 2;
    scene.bindVisualTexture(visual, true);
    texture->target = target;
    std::array<GLfloat, 16> m {};
    glGetFloatv(GL_TEXTURE_MATRIX, m.data());
    // Coordinates from 0 to 1 are stretched to texels: u = 1 reaches column 1920. The negative
    // m[5] makes v run downwards, so v = 0 reaches row 1080.
    QCOMPARE(m[0], 1920.0f);
    QCOMPARE(m[5], -1080.0f);
    QCOMPARE(m[10], 1.0f);
    // v = 1 (the top of the surface) reaches texture row 0, the top of a
    // top-down image.
    QCOMPARE(m[5] * 1.0f + m[13], 0.0f);

    // A 2D texture is addressed in unit coordinates; the media ratio of
    // 16:9 scales u by 9/16 about 0.5.
    document._setMediaRatio(false, 1, 1);
    scene.bindVisualTexture(visual, true);
    glGetFloatv(GL_TEXTURE_MATRIX, m.data());
    // The scale is 1080 / 1920 = 0.5625 and the offset (1 - 0.5625) / 2 = 0.21875. So u = 0 goes
    // to 0.21875, u = 1 to 0.78125, and u = 0.5 stays in the middle.
    QCOMPARE(m[0], 1080.0f / 1920.0f);
    QVERIFY(qAbs(m[12] - (1.0f - 1080.0f / 1920.0f) * 0.5f) < 1e-6f);
    QCOMPARE(m[5], -1.0f);
    // The texture matrix is reset, as bindVisualTexture() leaves its own in place, and the visual
    // is stopped while the fixture, the document and the scene still exist.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    visual->stop();
}

KORVALITE_TEST_MAIN(TestSceneDrawing)
#include "tst_scenedrawing.moc"
