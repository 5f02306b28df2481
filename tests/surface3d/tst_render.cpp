#define GL_GLEXT_PROTOTYPES 1

#include "surface3d/surface3d.h"

#include "document/builtinmeshes.h"
#include "editor/glwidget.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshbox.h"
#include "engine3d/scene/object.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "surfaces/shaders/surface3dshaderprogram.h"
#include "tests/support/scaledchild.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/surface3d/meshtestsupport.h"

#include <QtGui/QOpenGLTexture>
#include <QtOpenGL/QGLFramebufferObject>
#include <QtOpenGL/QGLShaderProgram>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const int Side = 200;
const QColor Cyan(11, 215, 243);
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);

Mesh3DFilePath entryOf(const QString &name, gxl3d::Object *model)
{
    Mesh3DFilePath entry(name);
    QSharedDataPointer<Mesh3D> mesh3D(new Mesh3D(model));
    QSharedDataPointer<Mesh2D> mesh2D;
    Mesh2D::create(mesh3D, &mesh2D);
    entry.setMeshes(mesh3D, mesh2D);
    return entry;
}

bool sameRgb(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A quad of two triangles with the normal (0, 0, 1).
gxl3d::Mesh *facingQuad(float x0, float y0, float x1, float y1, float z)
{
    gxl3d::Mesh *mesh = MeshTest::meshOf({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, {0, 1, 2, 0, 2, 3});
    for (size_t i = 0; i < 4; ++i)
        mesh->set_vertex_normal(i, gxl3d::vec3{0.0f, 0.0f, 1.0f});
    mesh->build_edges(false);
    return mesh;
}

// The six sides of the box as (outward normal, centre), model space.
const QVector3D SideNormals[6] = {QVector3D(1, 0, 0), QVector3D(-1, 0, 0), QVector3D(0, 1, 0), QVector3D(0, -1, 0),
    QVector3D(0, 0, 1), QVector3D(0, 0, -1)};

} // namespace

class TestSurface3DRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ShaderProgramRegistry::setInstance(&m_registry);
        ShaderProgramRegistry::registerStandardPrograms();

        m_widget = std::make_unique<GLWidget>(GLWidget::offscreenFormat(), nullptr, nullptr);
        m_widget->makeCurrent();
        m_widget->initializeGL();
        QVERIFY(GLWidget::engineRenderer);
        m_fbo = std::make_unique<QGLFramebufferObject>(QSize(Side, Side), QGLFramebufferObject::Depth);
        QVERIFY(m_fbo->isValid());

        // A 4 x 4 checker of red and blue, nearest filtering.
        QImage checker(4, 4, QImage::Format_RGBA8888);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x)
                checker.setPixelColor(x, y, (x + y) % 2 ? Red : Blue);
        }
        m_checker = std::make_unique<QOpenGLTexture>(checker, QOpenGLTexture::DontGenerateMipMaps);
        m_checker->setMinMagFilters(QOpenGLTexture::Nearest, QOpenGLTexture::Nearest);
        m_box = entryOf(QStringLiteral("Box"), builtInBoxModel());
    }

    void cleanupTestCase()
    {
        m_widget->makeCurrent();
        m_checker.reset();
        m_fbo.reset();
        ShaderProgramRegistry::setInstance(nullptr);
    }

    // Opaque wireframe and solid: white faces, crease edges in the wireframe
    // colour and no diagonal across a side.
    void solidWithCreaseEdges()
    {
        Surface3D surface;
        place(surface);
        const QImage image = draw(surface, QStringLiteral("surface3d-solid"));
        for (int side = 0; side < 6; ++side) {
            if (!facesViewer(surface, side))
                continue;
            // A side's centre lies on its diagonal.
            QVERIFY2(sameRgb(pixel(image, stagePoint(surface, SideNormals[side] * 0.5f)), Qt::white, 3),
                qPrintable(QString::number(side)));
        }
        // The middle of every edge between two sides facing the viewer.
        int edges = 0;
        for (int a = 0; a < 6; ++a) {
            for (int b = a + 1; b < 6; ++b) {
                if (SideNormals[a] == -SideNormals[b] || !facesViewer(surface, a) || !facesViewer(surface, b))
                    continue;
                QVERIFY(near(image, stagePoint(surface, (SideNormals[a] + SideNormals[b]) * 0.5f), Cyan));
                ++edges;
            }
        }
        QCOMPARE(edges, 3);
        // The edges between two far sides are hidden.
        QVERIFY(!near(image, farEdgeMiddle(surface), Cyan));
    }

    // Wireframe alone: the far edges show too.
    void wireframeShowsFarEdges()
    {
        Surface3D surface;
        place(surface);
        surface.setRenderMode(Surface3D::Solid, false);
        const QImage image = draw(surface, QStringLiteral("surface3d-wireframe"));
        QVERIFY(near(image, farEdgeMiddle(surface), Cyan));
        // Outside the model, nothing.
        QVERIFY(sameRgb(pixel(image, QPointF(10, 190)), Qt::black, 1));
    }

    // Texture alone: the faces show the checker's texels.
    void textureShowsTexels()
    {
        Surface3D surface;
        place(surface);
        surface.setRenderMode(Surface3D::Wireframe | Surface3D::Solid, false);
        surface.setRenderMode(Surface3D::Texture, true);
        const QImage image = draw(surface, QStringLiteral("surface3d-texture"));
        const QRectF bounds = surface.boundingRect();
        int red = 0;
        int blue = 0;
        int other = 0;
        for (int y = int(bounds.top()) + 4; y < int(bounds.bottom()) - 4; y += 2) {
            for (int x = int(bounds.left()) + 4; x < int(bounds.right()) - 4; x += 2) {
                const QColor c = pixel(image, QPointF(x, y));
                if (sameRgb(c, Qt::black, 3))
                    continue;
                if (sameRgb(c, Red, 3))
                    ++red;
                else if (sameRgb(c, Blue, 3))
                    ++blue;
                else
                    ++other;
            }
        }
        QVERIFY2(red > 100 && blue > 100 && other * 20 < red + blue,
            qPrintable(QStringLiteral("%1 %2 %3").arg(red).arg(blue).arg(other)));
    }

    // Half transparent: only the front-most faces blend over the background,
    // each once.
    void translucentShowsFrontFacesOnly()
    {
        Surface3D surface;
        place(surface);
        surface.setRenderMode(Surface3D::Wireframe, false);
        surface.setModulationColor(QColor(255, 255, 255, 128));
        const QImage image = draw(surface, QStringLiteral("surface3d-translucent"));
        for (int side = 0; side < 6; ++side) {
            if (!facesViewer(surface, side))
                continue;
            const QColor c = pixel(image, stagePoint(surface, SideNormals[side] * 0.5f + offsetInSide(side)));
            QVERIFY2(sameRgb(c, QColor(128, 128, 128), 4), qPrintable(QStringLiteral("%1: %2").arg(side).arg(c.name())));
        }
    }

    // A lit, textured box: the sides turned differently to the light are
    // shaded differently. The picture goes to the artifacts.
    void litTexturedBox()
    {
        Surface3D surface;
        place(surface);
        surface.setRenderMode(Surface3D::Texture | Surface3D::Lighting, true);
        surface.setAmbientColor(QColor(40, 40, 40));
        surface.light(0).setPosition(QVector3D(0.6f, 0.8f, 1.5f));
        const QImage image = draw(surface, QStringLiteral("surface3d-lit-textured"));
        QVector<int> levels;
        for (int side = 0; side < 6; ++side) {
            if (!facesViewer(surface, side))
                continue;
            const QColor c = pixel(image, stagePoint(surface, SideNormals[side] * 0.5f + offsetInSide(side)));
            levels.append(c.red() + c.green() + c.blue());
        }
        QCOMPARE(levels.size(), 3);
        std::sort(levels.begin(), levels.end());
        QVERIFY2(levels.last() > 60 && levels.last() - levels.first() > 20,
            qPrintable(QStringLiteral("%1 %2 %3").arg(levels[0]).arg(levels[1]).arg(levels[2])));
        QVERIFY(sameRgb(pixel(image, QPointF(5, 5)), Qt::black, 1));
    }

    // A spot light with a shadow map: the block casts its shadow onto the
    // wall behind it; without the shadow map the same spot of the wall is lit.
    void shadowOfABlock()
    {
        // The block: 0.2 x 0.2 x 0.1 about (0, 0, -0.25), closed.
        auto *block = new gxl3d::MeshBox;
        block->set_params(0.2f, 0.2f, 0.1f, 1, 1, 1);
        block->update(0.0f);
        const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -0.25f, 1};
        transformMeshPositions(block, shift);
        block->build_edges(false);
        const Mesh3DFilePath scene = entryOf(QStringLiteral("Block"),
            MeshTest::modelOf({facingQuad(-0.5f, -0.5f, 0.5f, 0.5f, -0.4f), block}));
        Surface3D surface;
        surface.setRotation3DEuler(QVector3D(0, 0, 0));
        surface.setPosition(QPointF(100, 100));
        surface.setScale(180);
        surface.setMesh(scene, scene.mesh3D(), scene.mesh2D());
        surface.setRenderMode(Surface3D::Wireframe, false);
        surface.setRenderMode(Surface3D::Solid | Surface3D::Lighting, true);
        Surface3DLight &light = surface.light(0);
        light.setSpotLookAt(QVector3D(0, 0, -0.4f));
        light.setPosition(QVector3D(0.6f, 0.0f, 0.8f));
        light.setSpot(true);
        light.setSpotCutoff(60);
        light.setShadowMapEnabled(true);
        light.setShadowMapSamples(1);

        // The block's shadow on the wall reaches from x -0.24 to 0; the
        // block itself hides x -0.1 to 0.1 from the viewer.
        const QPointF shadowed(100 - 0.18 * 180, 100);
        const QPointF lit(100 + 0.3 * 180, 100);
        const QImage image = draw(surface, QStringLiteral("surface3d-shadow"));
        QVERIFY2(pixel(image, shadowed).red() < 30, qPrintable(pixel(image, shadowed).name()));
        QVERIFY2(pixel(image, lit).red() > 80, qPrintable(pixel(image, lit).name()));
        QCOMPARE(Surface3D::shadowTextureUnits().at(0), 7);

        light.setShadowMapEnabled(false);
        const QImage plain = draw(surface, QStringLiteral("surface3d-no-shadow"));
        QVERIFY2(pixel(plain, shadowed).red() > 80, qPrintable(pixel(plain, shadowed).name()));
        // Another surface's draw leaves no unit of the first one behind.
        QCOMPARE(Surface3D::shadowTextureUnits(), QVector<int>(10, 1));
    }

    // The stages evaluate one light: the upload counts at most one, while
    // the surface keeps and saves all of them.
    void onlyTheFirstLightReachesTheProgram()
    {
        Surface3D surface;
        place(surface);
        surface.setRenderMode(Surface3D::Lighting, true);
        QVariantMap map = surface.toVariantMap();
        QVariantList lights = map.value(QStringLiteral("lights")).toList();
        lights << lights.first() << lights.first();
        map.insert(QStringLiteral("lights"), lights);
        QVERIFY(surface.fromVariantMap(map));
        QCOMPARE(surface.lightCount(), 3);
        draw(surface, QString());

        auto *program = static_cast<Surface3DShaderProgram *>(ShaderProgramRegistry::program(6, 0));
        QVERIFY(program && program->isValid());
        program->program()->bind();
        program->setUniforms(QDoubleMatrix4x4(), Qt::black, true, Qt::white, false, 1.0f, Qt::white, true, 0,
            surface.lights(), QVector<int>(10, 1), false);
        GLint count = -1;
        glGetUniformiv(program->program()->programId(), program->location("numLights"), &count);
        program->program()->release();
        QCOMPARE(count, 1);
        QCOMPARE(surface.toVariantMap().value(QStringLiteral("lights")).toList().size(), 3);
    }

    // The program's shading on a quad facing +z, drawn without blending so
    // that the output alpha is read back as written.
    void programShading_data()
    {
        QTest::addColumn<int>("modes");
        QTest::addColumn<bool>("ignoreAlpha");
        QTest::addColumn<QColor>("texel");
        QTest::addColumn<int>("light");
        QTest::addColumn<QColor>("expected");
        // modes: 1 solid, 2 texture, 4 lighting. light: 0 none, 1 quadratic
        // attenuation at distance 2, 2 a spot whose cone misses the quad.
        // The opacity, 0.6, scales the output alpha: 0.6 x 255 = 153.
        QTest::newRow("all off") << 0 << false << QColor(Qt::white) << 0 << QColor(0, 0, 0, 0);
        QTest::newRow("all off, alpha ignored") << 0 << true << QColor(Qt::white) << 0 << QColor(0, 0, 0, 153);
        QTest::newRow("opaque texel over solid") << 3 << false << QColor(0, 0, 255) << 0 << QColor(0, 0, 255, 153);
        QTest::newRow("clear texel over solid") << 3 << false << QColor(0, 0, 255, 0) << 0 << QColor(255, 0, 0, 153);
        // A quarter of the light; alpha 0.6 x (1 + 0.25).
        QTest::newRow("quadratic attenuation") << 5 << false << QColor(Qt::white) << 1 << QColor(64, 0, 0, 191);
        QTest::newRow("outside the spot cone") << 5 << false << QColor(Qt::white) << 2 << QColor(0, 0, 0, 153);
    }

    void programShading()
    {
        QFETCH(int, modes);
        QFETCH(bool, ignoreAlpha);
        QFETCH(QColor, texel);
        QFETCH(int, light);
        QFETCH(QColor, expected);
        m_widget->makeCurrent();
        QImage one(1, 1, QImage::Format_RGBA8888);
        one.setPixelColor(0, 0, texel);
        QOpenGLTexture texture(one, QOpenGLTexture::DontGenerateMipMaps);

        Surface3DLight lamp;
        lamp.setAttenuated(light == 1);
        lamp.setAttenuationType(0x1209);
        lamp.setAttenuation(1.0f);
        if (light == 1) {
            // Two units in front of the quad's middle.
            lamp.setPosition(QVector3D(0, 0, 2));
        } else {
            lamp.setSpotLookAt(QVector3D(0, 0, 0));
            lamp.setPosition(QVector3D(0, 0, 1));
            lamp.setSpot(true);
            lamp.setSpotLookAt(QVector3D(5, 0, -1));
            lamp.setSpotCutoff(20);
        }

        auto *program = static_cast<Surface3DShaderProgram *>(ShaderProgramRegistry::program(6, 0));
        QVERIFY(program);
        if (!program->isValid())
            program->initialize();
        QVERIFY(program->isValid());
        m_fbo->bind();
        glViewport(0, 0, Side, Side);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glActiveTexture(GL_TEXTURE0);
        texture.bind();
        program->program()->bind();
        program->setUniforms(QDoubleMatrix4x4(), Qt::black, modes & 1, QColor(255, 0, 0), modes & 2, 0.6f,
            Qt::white, modes & 4, 0, {lamp}, QVector<int>(10, 1), ignoreAlpha);
        // A small quad about the middle: the attenuation is worked out per
        // vertex, so its vertices lie at about the middle's distance.
        const float h = 0.02f;
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        glTexCoord2f(0.5f, 0.5f);
        glVertex3f(-h, -h, 0);
        glVertex3f(h, -h, 0);
        glVertex3f(h, h, 0);
        glVertex3f(-h, h, 0);
        glEnd();
        program->program()->release();
        glFinish();
        unsigned char rgba[4] = {0, 0, 0, 0};
        glReadPixels(Side / 2, Side / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        m_fbo->release();
        glClearColor(0, 0, 0, 1);
        const QColor c(rgba[0], rgba[1], rgba[2], rgba[3]);
        QVERIFY2(sameRgb(c, expected, 3) && std::abs(c.alpha() - expected.alpha()) <= 3,
            qPrintable(QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha())));
    }

    // No meshes: nothing is drawn.
    void withoutMeshesNothingIsDrawn()
    {
        Surface3D surface;
        surface.setPosition(QPointF(100, 100));
        surface.setScale(100);
        const QImage image = draw(surface, QString());
        for (int y = 0; y < Side; y += 10) {
            for (int x = 0; x < Side; x += 10)
                QVERIFY(sameRgb(image.pixelColor(x, y), Qt::black, 0));
        }
    }

    // The link markers' textures are made once and shared by copies; the
    // last copy to go frees them.
    void markerTexturesAreShared()
    {
        auto surface = std::make_unique<Surface3D>();
        place(*surface);
        surface->insertLink(0, Surface3DLink(surface.get(), 0, 0, QPointF(20, 20)));
        surface->setTransformMode(1);
        draw(*surface, QStringLiteral("surface3d-link-overlay"), true);
        QOpenGLTexture *marker = surface->markerTexture();
        QVERIFY(marker && surface->miniMarkerTexture());
        const GLuint id = marker->textureId();
        QVERIFY(glIsTexture(id));

        std::unique_ptr<Surface3D> copy(static_cast<Surface3D *>(surface->clone()));
        QCOMPARE(copy->markerTexture(), marker);
        surface.reset();
        QVERIFY(glIsTexture(id));
        copy.reset();
        QVERIFY(!glIsTexture(id));
    }

    // The link markers keep their size in view pixels at screen scalings of
    // 125 %, 150 % and 200 %: point sprites are sized in device pixels.
    void linkMarkersAtEveryScale_data()
    {
        ScaledChild::addScaleRows();
    }
    void linkMarkersAtEveryScale()
    {
        QFETCH(QString, factor);
        QString output;
        QVERIFY2(ScaledChild::run("linkMarkerAtThisScale", factor, &output), qPrintable(output));
    }

    // Run by linkMarkersAtEveryScale in a child scaled by its factor: the
    // marker of a link, 32 view pixels wide, its picture's visible part.
    void linkMarkerAtThisScale()
    {
        const double factor = ScaledChild::factor();
        if (factor <= 0)
            QSKIP("run by linkMarkersAtEveryScale at a device pixel ratio of its own");
        const QImage marker = QImage(QStringLiteral(":/mouche.png")).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!marker.isNull());
        int firstColumn = marker.width();
        int lastColumn = -1;
        for (int y = 0; y < marker.height(); ++y)
            for (int x = 0; x < marker.width(); ++x)
                if (qAlpha(marker.pixel(x, y)) > 128) {
                    firstColumn = std::min(firstColumn, x);
                    lastColumn = std::max(lastColumn, x);
                }
        const double expected = 32 * factor * (lastColumn - firstColumn + 1) / marker.width();

        // The Box far off the picture; only the marker of its link shows.
        Surface3D surface;
        place(surface);
        surface.setPosition(QPointF(-1000, -1000));
        surface.insertLink(0, Surface3DLink(&surface, 0, 0, QPointF(100.5, 100.5)));
        surface.setTransformMode(1);
        const QImage image = draw(surface, QStringLiteral("surface3d-link-marker-%1").arg(factor), true);
        // Along the row through the link's point; the line to the link's
        // vertex ends at that point.
        int left = Side;
        int right = -1;
        const QPointF point(100.5, 100.5);
        for (int x = 0; x < Side; ++x)
            if (!sameRgb(pixel(image, QPointF(x, point.y())), Qt::black, 40)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        const int drawn = right - left + 1;
        QVERIFY2(std::abs(drawn - expected) <= 2,
            qPrintable(QStringLiteral("the marker is %1 pixels wide, expected %2").arg(drawn).arg(expected)));
    }

private:
    // The Box turned so that three sides face the viewer, 100 units wide,
    // about the middle of the picture.
    void place(Surface3D &surface)
    {
        surface.setRotation3DEuler(QVector3D(25, 35, 0));
        surface.setPosition(QPointF(100, 100));
        surface.setScale(100);
        surface.setMesh(m_box, m_box.mesh3D(), m_box.mesh2D());
    }

    // Draws the surface as a view does: y up, the checker bound on unit 0,
    // source-alpha blending, white colour.
    QImage draw(Surface3D &surface, const QString &name, bool selected = false)
    {
        m_widget->makeCurrent();
        m_fbo->bind();
        glViewport(0, 0, Side, Side);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, Side, 0, Side, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        m_checker->bind();
        glColor4f(1, 1, 1, 1);
        surface.render(m_widget.get(), selected, false, false, false, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_TEXTURE_2D);
        glFinish();
        m_fbo->release();
        const QImage image = m_fbo->toImage();
        const QString path = TestArtifacts::picturePath(name);
        if (!name.isEmpty() && !path.isEmpty())
            image.save(path);
        return image;
    }

    static QPointF stagePoint(Surface3D &surface, const QVector3D &model)
    {
        const QVector3D p = surface.modelToStage().map(model);
        return QPointF(p.x(), p.y());
    }

    // The picture's pixel at a stage point (stage y up, picture rows down):
    // the colour channels as the framebuffer holds them (the picture is
    // premultiplied, and a blend leaves the destination alpha below 1).
    static QColor pixel(const QImage &image, const QPointF &stage)
    {
        return QColor(QRgb(image.pixel(int(std::floor(stage.x())), Side - 1 - int(std::floor(stage.y())))) | 0xff000000u);
    }

    // Whether a pixel of about the colour lies within 2 pixels of the point.
    static bool near(const QImage &image, const QPointF &stage, const QColor &color)
    {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (sameRgb(pixel(image, stage + QPointF(dx, dy)), color, 12))
                    return true;
            }
        }
        return false;
    }

    // A side faces the viewer when its normal points to larger stage z.
    static bool facesViewer(Surface3D &surface, int side)
    {
        const QDoubleMatrix4x4 m = surface.modelToStage();
        return m.map(SideNormals[side]).z() - m.map(QVector3D()).z() > 0.0f;
    }

    // A point of the side a quarter of the way from its centre towards a
    // corner, off both diagonals' crossing but on no edge.
    static QVector3D offsetInSide(int side)
    {
        const QVector3D n = SideNormals[side];
        const QVector3D u = std::abs(n.x()) > 0 ? QVector3D(0, 1, 0) : QVector3D(1, 0, 0);
        return u * 0.25f;
    }

    // The middle of an edge between two sides turned away from the viewer.
    static QPointF farEdgeMiddle(Surface3D &surface)
    {
        for (int a = 0; a < 6; ++a) {
            for (int b = a + 1; b < 6; ++b) {
                if (SideNormals[a] == -SideNormals[b] || facesViewer(surface, a) || facesViewer(surface, b))
                    continue;
                return stagePoint(surface, (SideNormals[a] + SideNormals[b]) * 0.5f);
            }
        }
        return QPointF();
    }

    ShaderProgramRegistry m_registry;
    std::unique_ptr<GLWidget> m_widget;
    std::unique_ptr<QGLFramebufferObject> m_fbo;
    std::unique_ptr<QOpenGLTexture> m_checker;
    Mesh3DFilePath m_box;
};

KORVALITE_TEST_MAIN(TestSurface3DRender)
#include "tst_render.moc"
