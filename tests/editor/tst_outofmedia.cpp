// A surface whose input lies wholly outside its medium is drawn black at its
// own opacity; rendered into a framebuffer and read back.
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <GL/gl.h>

#include <cmath>

// Draws one half-transparent quad straight through GraphicsScene into a small framebuffer and
// compares the middle pixel with the blend worked out by hand. Both rows use the same white
// picture and the same opacity and differ only in the input polygon, so the source colour alone
// decides the result. The out-of-media flag is checked before anything is drawn, which tells a
// wrong flag from wrong drawing.
class TestOutOfMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawnBlackAtOpacity_data()
    {
        QTest::addColumn<QPolygonF>("uvs");
        QTest::addColumn<bool>("outOfMedia");
        QTest::newRow("input on the medium") << QPolygonF(Surface::defaultUvs()) << false;
        // The 64 x 32 picture spans u from -0.5 to 1.5.
        QTest::newRow("input right of the medium")
            << QPolygonF({QPointF(1.6, 0), QPointF(2, 0), QPointF(2, 1), QPointF(1.6, 1)}) << true;
    }

    void drawnBlackAtOpacity()
    {
        QFETCH(QPolygonF, uvs);
        QFETCH(bool, outOfMedia);
        // Declared before the document, so the directory with the picture is removed only after
        // the document is gone.
        QTemporaryDir dir;
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(Qt::white);
        const QString path = dir.filePath(QStringLiteral("wide.png"));
        QVERIFY(picture.save(path));

        Document document;
        KVVisual *visual = document.mediaModel()->importVisual(path);
        QVERIFY(visual);
        auto *quad = new Quad(QStringLiteral("A"));
        // With the identity matrices set below, these corners fill the whole framebuffer, so the
        // pixel read at (16, 16) lies inside the quad.
        QVERIFY(quad->setPositions(QPolygonF(
            QVector<QPointF>{QPointF(-1, 1), QPointF(1, 1), QPointF(1, -1), QPointF(-1, -1)})));
        quad->setModulationColor(QColor::fromRgb(255, 255, 255, 102));
        quad->setVisualId(visual->id());
        insertSurface(document, quad);
        // Goes by the surface's index in the document, so the quad has to be inserted first.
        document._setUvs(0, uvs);
        QCOMPARE(quad->isOutOfMedia(), outOfMedia);

        GlFixture gl(QSize(32, 32));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        gl.bindFramebuffer();
        // Three different channel values, so swapped channels would show up too.
        const QColor background = QColor::fromRgb(128, 64, 192);
        glClearColor(float(background.redF()), float(background.greenF()), float(background.blueF()), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        GraphicsScene scene;
        scene.drawSurface(nullptr, quad, false, false, true, false);
        glFinish();
        const QRgb pixel = gl.pixelAt(16, 16);
        const QImage image = gl.readPixels();
        const QString artifacts = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
        if (!artifacts.isEmpty() && QDir().mkpath(artifacts)) {
            image.save(QDir(artifacts).filePath(
                QStringLiteral("outofmedia-%1.png").arg(outOfMedia ? QStringLiteral("out") : QStringLiteral("in"))));
        }
        // Released after both reads, which need it bound, and before the checks, since a failing
        // QVERIFY2 leaves the function at once.
        gl.releaseFramebuffer();

        // Over: source x alpha + background x (1 - alpha), the source being
        // white on the medium and black outside it.
        const double alpha = 102.0 / 255.0;
        const double source = outOfMedia ? 0.0 : 1.0;
        // With alpha 0.4, red over 128 gives 102 + 76.8, rounded to 179, on the medium and 77
        // outside it; green gives 140 and 38, blue 217 and 115.
        const int expected[3] = {int(std::lround((source * alpha + background.redF() * (1 - alpha)) * 255)),
            int(std::lround((source * alpha + background.greenF() * (1 - alpha)) * 255)),
            int(std::lround((source * alpha + background.blueF() * (1 - alpha)) * 255))};
        const int actual[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
        for (int i = 0; i < 3; ++i) {
            // Two steps of leeway for rounding in the blending. The two cases lie 102 apart in
            // each channel, so it cannot hide a mix-up.
            QVERIFY2(qAbs(actual[i] - expected[i]) <= 2,
                qPrintable(QStringLiteral("channel %1: %2, expected %3").arg(i).arg(actual[i]).arg(expected[i])));
        }
    }
};

KORVALITE_TEST_MAIN(TestOutOfMedia)
#include "tst_outofmedia.moc"
