// Depth and stencil in the stage frames of a shown view: a frame clears the
// colour alone, the surfaces that read depth or stencil clear what they read.
// Frames of plain, masked and 3D surfaces drawn over whatever earlier frames
// left in those buffers are the frames drawn over clean ones, pixel for
// pixel, and show each quad where its mask lets it; depth and stencil that
// nothing reads are left as they were.
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "surface3d/surface3d.h"
#include "surfaces/quad.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/documentfixture.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <GL/gl.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QSize kViewSize(320, 240);

// A quad of one flat colour, by its rectangle in view pixels, with a mask
// that lets the left or the right half of it show, or none.
struct QuadPlan {
    QRect rect;
    QRgb colour = 0;
    enum Mask { None, LeftHalf, RightHalf } mask = None;
};

// What a frame should show at a view pixel: a colour, or "like the frame of
// the 3D surface alone" (any lit colour there).
struct Probe {
    QPoint at;
    QRgb colour = 0;
    bool asThe3DFrame = false;
};

struct FramePlan {
    bool surface3D = false; // the built-in box in the middle, below the quads
    QVector<QuadPlan> quads; // the last on top
    QVector<Probe> probes;
};

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// A view with the surfaces of a plan on its stage, the pictures uploaded.
class PlannedView
{
public:
    PlannedView(const FramePlan &plan, const QGLWidget *share)
        : f(false, true, kViewSize, share)
    {
        f.view->setOverlayEnabled(false);
        const int card = f.document.getDefaultVisualId();
        QVector<int> visuals;
        if (plan.surface3D) {
            auto *box = new Surface3D;
            box->setMeshPath(f.document.mesh3DFiles()->entry(0));
            box->setPosition(f.scene->mapToNormalized(f.view->mapToScene(QPoint(kViewSize.width() / 2,
                kViewSize.height() / 2))));
            box->setScale(0.5);
            box->setVisualId(card);
            f.document.add3DSurface(box);
            visuals.append(card);
        }
        for (const QuadPlan &quadPlan : plan.quads) {
            const QString path = m_dir.filePath(QStringLiteral("%1.png").arg(quadPlan.colour, 8, 16, QLatin1Char('0')));
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(quadPlan.colour);
            if (!picture.save(path))
                return;
            KVVisual *visual = f.document.mediaModel()->importVisual(path);
            if (!visual)
                return;
            auto *quad = new Quad;
            const QRect &r = quadPlan.rect;
            // Top left, top right, bottom right, bottom left: mesh x runs
            // from the left side (-1) to the right one (1).
            quad->setPositions(QPolygonF(QVector<QPointF>{ stagePoint(r.topLeft()),
                stagePoint(QPoint(r.right() + 1, r.top())), stagePoint(QPoint(r.right() + 1, r.bottom() + 1)),
                stagePoint(QPoint(r.left(), r.bottom() + 1)) }));
            quad->setVisualId(visual->id());
            if (quadPlan.mask != QuadPlan::None) {
                // Mask points are mesh coordinates; with the corners given
                // in this order the mesh's x of 1 lies on the view's left.
                const double from = quadPlan.mask == QuadPlan::LeftHalf ? 0.0 : -1.0;
                quad->setMaskEnabled(true);
                quad->setMaskPositions(QPolygonF(QVector<QPointF>{ QPointF(from, 1), QPointF(from + 1.0, 1),
                    QPointF(from + 1.0, -1), QPointF(from, -1) }));
            }
            insertSurface(f.document, quad, QString(), 0);
            m_quads.append(quad);
            visuals.append(visual->id());
        }
        m_ready = QTest::qWaitFor([&] {
            f.gl->makeCurrent();
            f.scene->triggerVisuals(KVVisualDisplayer::frameTimeNow());
            return std::all_of(visuals.begin(), visuals.end(), [this](int id) {
                KVVisual *visual = f.document.mediaModel()->visualById(id, false);
                return visual && visual->hasFrame();
            });
        }, 10000);
    }

    bool isReady() const { return m_ready; }

    // The next frame, drawn after depth and stencil were filled with these.
    QImage frameOver(double depth, int stencil)
    {
        fill(depth, stencil);
        return f.frame();
    }

    QImage frame() { return f.frame(); }

    void fill(double depth, int stencil)
    {
        f.gl->makeCurrent();
        glStencilMask(0xFF);
        glDepthMask(GL_TRUE);
        glClearStencil(stencil);
        glClearDepth(depth);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glClearStencil(0);
        glClearDepth(1.0);
    }

    // Depth and stencil as the last frame left them, top row first.
    void readDepthAndStencil(std::vector<GLfloat> *depth, std::vector<GLubyte> *stencil)
    {
        f.gl->makeCurrent();
        glFinish();
        const int w = f.gl->width();
        const int h = f.gl->height();
        depth->assign(size_t(w * h), -1.0f);
        stencil->assign(size_t(w * h), 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth->data());
        glReadPixels(0, 0, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil->data());
        // GL's rows run upwards.
        for (int y = 0; y < h / 2; ++y) {
            std::swap_ranges(depth->begin() + y * w, depth->begin() + (y + 1) * w, depth->begin() + (h - 1 - y) * w);
            std::swap_ranges(
                stencil->begin() + y * w, stencil->begin() + (y + 1) * w, stencil->begin() + (h - 1 - y) * w);
        }
    }

    bool hasStencil()
    {
        f.gl->makeCurrent();
        GLint bits = 0;
        glGetIntegerv(GL_STENCIL_BITS, &bits);
        return bits > 0;
    }

    void showQuads(bool shown)
    {
        for (Quad *quad : qAsConst(m_quads))
            quad->setVisible(shown);
    }

    QSize frameSize() const { return f.gl->size(); }

private:
    QPointF stagePoint(const QPoint &viewPixel) const
    {
        return f.scene->mapToNormalized(f.view->mapToScene(viewPixel));
    }

    QTemporaryDir m_dir;
    StageFixture f;
    QVector<Quad *> m_quads;
    bool m_ready = false;
};

QString colourText(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

bool lit(QRgb c)
{
    return (c & 0xFFFFFFu) != 0;
}

} // namespace

Q_DECLARE_METATYPE(FramePlan)

class TestFrameBuffers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        installMediaServices();
        // As the main window has them: the shader programs a 3D surface
        // draws with, and the first GL widget, whose context the views share.
        ShaderProgramRegistry::setInstance(&m_programs);
        ShaderProgramRegistry::registerStandardPrograms();
        m_sharedGL = std::make_unique<GLWidget>(QGLFormat(), nullptr, nullptr);
        m_sharedGL->makeCurrent();
        m_sharedGL->initializeGL();
    }

    void cleanupTestCase()
    {
        m_sharedGL.reset();
        ShaderProgramRegistry::setInstance(nullptr);
    }

    void leftoversDoNotShow_data()
    {
        QTest::addColumn<FramePlan>("plan");

        FramePlan plain;
        plain.quads = { { QRect(40, 40, 120, 120), kRed }, { QRect(120, 80, 160, 120), kGreen } };
        plain.probes = { { QPoint(60, 60), kRed }, { QPoint(140, 120), kGreen }, { QPoint(260, 180), kGreen },
            { QPoint(300, 20), kBlack } };
        QTest::newRow("plain quads") << plain;

        // The red quad shows x 40 to 119, the green one above it x 190 to 279;
        // where the green one's cut half lies over the red one's shown half,
        // red shows, whatever the red mask left in the stencil.
        FramePlan overlapping;
        overlapping.quads = { { QRect(40, 40, 160, 160), kRed, QuadPlan::LeftHalf },
            { QRect(100, 60, 180, 160), kGreen, QuadPlan::RightHalf } };
        overlapping.probes = { { QPoint(60, 100), kRed }, { QPoint(110, 100), kRed }, { QPoint(110, 210), kBlack },
            { QPoint(150, 100), kBlack }, { QPoint(195, 100), kGreen }, { QPoint(250, 210), kGreen },
            { QPoint(60, 190), kRed }, { QPoint(195, 50), kBlack } };
        QTest::newRow("overlapping masked quads") << overlapping;

        FramePlan over3D;
        over3D.surface3D = true;
        over3D.quads = { { QRect(60, 20, 200, 200), kBlue, QuadPlan::LeftHalf } };
        over3D.probes = { { QPoint(100, 120), kBlue }, { QPoint(140, 60), kBlue }, { QPoint(175, 120), 0, true },
            { QPoint(200, 100), 0, true }, { QPoint(200, 140), 0, true } };
        QTest::newRow("masked quad over a 3D surface") << over3D;

        FramePlan alone3D;
        alone3D.surface3D = true;
        alone3D.probes = { { QPoint(160, 120), 0, true } };
        QTest::newRow("3D surface") << alone3D;
    }

    // Over the depth nearest of all and a stencil full of ones (what a mask
    // or a 3D pass of an earlier frame may leave), a frame is the frame drawn
    // over clean buffers.
    void leftoversDoNotShow()
    {
        QFETCH(FramePlan, plan);
        PlannedView view(plan, m_sharedGL.get());
        QVERIFY(view.isReady());
        if (!view.hasStencil())
            QSKIP("the display format has no stencil buffer here");

        QImage alone3D;
        if (plan.surface3D) {
            view.showQuads(false);
            alone3D = view.frameOver(1.0, 0);
            view.showQuads(true);
        }
        const QImage clean = view.frameOver(1.0, 0);
        const QImage over = view.frameOver(0.0, 0xFF);
        const QString name = QStringLiteral("framebuffers-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        QString why;
        QVERIFY2(GlFixture::compare(over, clean, 0, name, &why), qPrintable(why));

        for (const Probe &probe : qAsConst(plan.probes)) {
            const QRgb shown = over.pixel(probe.at) & 0xFFFFFFu;
            if (probe.asThe3DFrame) {
                const QRgb expected = alone3D.pixel(probe.at) & 0xFFFFFFu;
                QVERIFY2(lit(expected), qPrintable(QStringLiteral("the 3D surface shows nothing at (%1, %2)")
                                                       .arg(probe.at.x())
                                                       .arg(probe.at.y())));
                QVERIFY2(shown == expected, qPrintable(QStringLiteral("(%1, %2) shows %3, the 3D surface alone %4")
                                                           .arg(probe.at.x())
                                                           .arg(probe.at.y())
                                                           .arg(colourText(shown), colourText(expected))));
            } else {
                QVERIFY2(shown == (probe.colour & 0xFFFFFFu),
                    qPrintable(QStringLiteral("(%1, %2) shows %3, not %4")
                                   .arg(probe.at.x())
                                   .arg(probe.at.y())
                                   .arg(colourText(shown), colourText(probe.colour))));
            }
        }
    }

    void untouchedWhereNothingReads_data()
    {
        QTest::addColumn<FramePlan>("plan");
        QTest::addColumn<bool>("depthKept");
        // The pixels whose stencil a frame may change; none when empty.
        QTest::addColumn<QRect>("stencilWork");

        FramePlan plain;
        plain.quads = { { QRect(40, 40, 120, 120), kRed }, { QRect(120, 80, 160, 120), kGreen } };
        QTest::newRow("plain quads") << plain << true << QRect();

        // The mask's stencil work keeps to the quad, with a few pixels of
        // rounding around it.
        FramePlan masked;
        masked.quads = { { QRect(40, 40, 80, 60), kRed, QuadPlan::LeftHalf } };
        QTest::newRow("masked quad") << masked << true << QRect(40, 40, 80, 60).adjusted(-6, -6, 6, 6);

        FramePlan alone3D;
        alone3D.surface3D = true;
        QTest::newRow("3D surface") << alone3D << false << QRect();
    }

    void untouchedWhereNothingReads()
    {
        QFETCH(FramePlan, plan);
        QFETCH(bool, depthKept);
        QFETCH(QRect, stencilWork);
        PlannedView view(plan, m_sharedGL.get());
        QVERIFY(view.isReady());
        if (!view.hasStencil())
            QSKIP("the display format has no stencil buffer here");

        view.fill(0.25, 7);
        std::vector<GLfloat> depthBefore;
        std::vector<GLubyte> stencilBefore;
        view.readDepthAndStencil(&depthBefore, &stencilBefore);
        const QImage frame = view.frame();
        // The surfaces were drawn.
        int litPixels = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x)
                litPixels += lit(frame.pixel(x, y)) ? 1 : 0;
        }
        QVERIFY(litPixels > 100);

        std::vector<GLfloat> depth;
        std::vector<GLubyte> stencil;
        view.readDepthAndStencil(&depth, &stencil);
        const int w = view.frameSize().width();
        const int h = view.frameSize().height();
        QCOMPARE(int(std::count(stencilBefore.begin(), stencilBefore.end(), GLubyte(7))), w * h);
        int depthChanged = 0;
        int stencilChanged = 0;
        int stencilOne = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y * w + x);
                depthChanged += depth[i] != depthBefore[i] ? 1 : 0;
                if (stencilWork.contains(x, y))
                    stencilOne += stencil[i] == 1 ? 1 : 0;
                else
                    stencilChanged += stencil[i] != stencilBefore[i] ? 1 : 0;
            }
        }
        if (depthKept)
            QCOMPARE(depthChanged, 0);
        QCOMPARE(stencilChanged, 0);
        // Under the shown half of a masked quad the mask stands in the stencil.
        if (!stencilWork.isEmpty())
            QVERIFY(stencilOne >= 30 * 50);
    }

private:
    ShaderProgramRegistry m_programs;
    std::unique_ptr<GLWidget> m_sharedGL;
};

KORVALITE_TEST_MAIN(TestFrameBuffers)
#include "tst_framebuffers.moc"
