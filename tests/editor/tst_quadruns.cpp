// The stage scene's background pass draws runs of plain quads in one call:
// the frame it draws of many quads, read back from a shown view, against each
// of those quads drawn in a frame of its own. The quads do not overlap, so
// every pixel of the whole frame is a pixel of one quad's frame (or of none).
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/documentfixture.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <algorithm>
#include <cmath>

namespace {

enum class Picture { TestCard, Translucent, Wide };

struct QuadPlan {
    QPolygonF corners; // top left, top right, bottom right, bottom left
    Picture picture = Picture::TestCard;
    unsigned int mode = Surface::Over;
    QColor colour = Qt::white;
    unsigned int flip = 0;
    bool line = false;     // a quad line
    bool masked = false;   // a mask over its left half
    bool softEdge = false; // soft edges on, every side of width 0
    bool warped = false;   // a warping grid of 3 x 3 points, left as it starts
};

using Layout = QVector<QuadPlan>;

// Columns x rows quads over the stage, each a little smaller than its cell;
// `skew` moves the corners apart so that no two edges meet at right angles.
Layout grid(int columns, int rows, double skew = 0.0)
{
    Layout layout;
    const double w = 2.5 / columns;
    const double h = 1.875 / rows;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const double left = -1.25 + i * w;
            const double top = 0.9375 - j * h;
            const double k = skew * ((i + j) % 3 + 1) / 3.0;
            layout.append({ QPolygonF(QVector<QPointF>{ QPointF(left + w * 0.1 * k, top),
                QPointF(left + w * 0.875, top - h * 0.2 * k), QPointF(left + w * (0.875 - 0.15 * k), top - h * 0.875),
                QPointF(left, top - h * (0.875 - 0.1 * k)) }) });
        }
    }
    return layout;
}

// Neighbours that share a picture and state only now and then: runs begin
// and end at every kind of change.
Layout mixed()
{
    Layout layout = grid(5, 3, 0.5);
    layout[1].picture = Picture::Translucent;
    layout[2].picture = Picture::Translucent;
    layout[3].mode = Surface::Add;
    layout[4].mode = Surface::Multiply;
    layout[5].mode = Surface::IgnoreAlpha;
    layout[5].picture = Picture::Translucent;
    layout[6].colour = QColor::fromRgbF(1.0, 0.5, 0.25, 0.6);
    layout[7].colour = QColor::fromRgbF(0.25, 1.0, 0.5, 1.0);
    layout[8].flip = Surface::FlipX;
    layout[9].flip = Surface::FlipX | Surface::FlipY;
    layout[10].mode = Surface::Subtract;
    layout[11].softEdge = true;
    layout[12].line = true;
    layout[13].mode = Surface::OverPremultiplied;
    layout[13].colour = QColor::fromRgbF(1.0, 1.0, 1.0, 0.5);
    // Drawn first (the last row), before any run; masked quads drawn after
    // other draws are ownCallsAfterOthers' rows.
    layout[14].masked = true;
    return layout;
}

// Quads that the pass draws by their own render call (masked, warped), after
// a run and after one another: each shows the crop of a picture twice as wide
// as high to the middle of its width, and its flip, as when drawn alone.
Layout ownCallsAfterOthers()
{
    Layout layout = grid(3, 2);
    for (QuadPlan &plan : layout)
        plan.picture = Picture::Wide;
    layout[4].masked = true;
    layout[4].flip = Surface::FlipX;
    layout[3].warped = true;
    layout[3].flip = Surface::FlipY;
    layout[2].masked = true;
    layout[2].warped = true;
    layout[2].flip = Surface::FlipX | Surface::FlipY;
    layout[1].flip = Surface::FlipX;
    layout[0].masked = true;
    return layout;
}

// The frame of all the layout's quads, and the frame of each quad alone (the
// others hidden), from one document and GL context. Row 0 is the layout's
// first quad.
bool drawnFrames(const Layout &layout, const QString &translucentPath, const QString &widePath, QImage *all,
    QVector<QImage> *each)
{
    StageFixture f(false, true, QSize(640, 480));
    f.view->setOverlayEnabled(false);
    KVVisual *translucent = f.document.mediaModel()->importVisual(translucentPath);
    KVVisual *wide = f.document.mediaModel()->importVisual(widePath);
    const int card = f.document.getDefaultVisualId();
    if (!translucent || !wide)
        return false;
    QVector<Quad *> quads;
    for (int row = layout.size() - 1; row >= 0; --row) {
        const QuadPlan &plan = layout.at(row);
        Quad *quad = plan.line ? new QuadLine : new Quad;
        quad->setPositions(plan.corners);
        const int visualIds[] = { card, translucent->id(), wide->id() }; // in Picture's order
        quad->setVisualId(visualIds[int(plan.picture)]);
        quad->setBlendMode(plan.mode);
        quad->setModulationColor(plan.colour);
        quad->setUvFlip(plan.flip);
        if (plan.masked) {
            quad->setMaskEnabled(true);
            quad->setMaskPositions(QPolygonF(
                QVector<QPointF>{ QPointF(-1, 1), QPointF(0, 1), QPointF(0, -1), QPointF(-1, -1) }));
        }
        if (plan.softEdge)
            quad->setSoftEdgeActive(true);
        if (plan.warped) {
            quad->setWarpingSize(QSize(3, 3));
            quad->setWarpingEnabled(true);
        }
        insertSurface(f.document, quad, QString(), 0);
        quads.prepend(quad);
    }
    // Pictures are read in the background and uploaded by the tick's
    // trigger, with the view's context current.
    KVVisual *cardVisual = f.document.mediaModel()->visualById(card, false);
    auto shows = [&](Picture picture) {
        return std::any_of(
            layout.begin(), layout.end(), [picture](const QuadPlan &plan) { return plan.picture == picture; });
    };
    const bool withTranslucent = shows(Picture::Translucent);
    const bool withCard = shows(Picture::TestCard);
    const bool withWide = shows(Picture::Wide);
    const bool ready = QTest::qWaitFor([&] {
        f.gl->makeCurrent();
        f.scene->triggerVisuals(KVVisualDisplayer::frameTimeNow());
        return (!withCard || (cardVisual && cardVisual->hasFrame())) && (!withTranslucent || translucent->hasFrame())
            && (!withWide || wide->hasFrame());
    }, 10000);
    if (!ready)
        return false;
    *all = f.frame();
    for (int k = 0; k < quads.size(); ++k) {
        for (int other = 0; other < quads.size(); ++other)
            quads[other]->setVisible(other == k);
        each->append(f.frame());
    }
    return true;
}

// What a quad showing the wide picture shows of it in `frame`, over the
// pixels well inside the part that the quad's frame alone lights: the range
// of red (which grows with the picture's columns) and the covariance of red
// with x and of green (which grows with its rows) with y.
struct WideShown {
    int minRed = 255;
    int maxRed = 0;
    double redRightwards = 0.0;
    double greenDownwards = 0.0;
};

WideShown wideShown(const QImage &frame, const QImage &alone)
{
    const int margin = 3;
    auto lit = [&alone](int x, int y) {
        return x >= 0 && y >= 0 && x < alone.width() && y < alone.height() && (alone.pixel(x, y) & 0xFFFFFFu) != 0;
    };
    QVector<QPoint> inner;
    for (int y = 0; y < alone.height(); ++y) {
        for (int x = 0; x < alone.width(); ++x) {
            if (lit(x - margin, y - margin) && lit(x + margin, y - margin) && lit(x - margin, y + margin)
                && lit(x + margin, y + margin))
                inner.append(QPoint(x, y));
        }
    }
    WideShown shown;
    if (inner.isEmpty())
        return shown;
    double cx = 0.0, cy = 0.0, red = 0.0, green = 0.0;
    for (const QPoint &p : qAsConst(inner)) {
        const QRgb c = frame.pixel(p);
        cx += p.x();
        cy += p.y();
        red += qRed(c);
        green += qGreen(c);
        shown.minRed = std::min(shown.minRed, qRed(c));
        shown.maxRed = std::max(shown.maxRed, qRed(c));
    }
    const double n = inner.size();
    cx /= n;
    cy /= n;
    red /= n;
    green /= n;
    for (const QPoint &p : qAsConst(inner)) {
        const QRgb c = frame.pixel(p);
        shown.redRightwards += (p.x() - cx) * (qRed(c) - red);
        shown.greenDownwards += (p.y() - cy) * (qGreen(c) - green);
    }
    return shown;
}

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestQuadRuns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installMediaServices(); }

    void eachQuadAsDrawnAlone_data()
    {
        QTest::addColumn<Layout>("layout");
        // Differences of round-off only: a run carries each quad's
        // perspective on its vertices, where a quad drawn alone multiplies it
        // onto the projection.
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<double>("outliers"); // share of pixels beyond it

        QTest::newRow("grid of one picture") << grid(8, 6) << 1 << 0.0;
        QTest::newRow("quads in perspective") << grid(6, 4, 1.0) << 1 << 0.002;
        QTest::newRow("changing picture, blend mode, colour, flip, mask") << mixed() << 1 << 0.002;
        QTest::newRow("masked and warped quads after other draws") << ownCallsAfterOthers() << 1 << 0.0;
    }

    void eachQuadAsDrawnAlone()
    {
        QFETCH(Layout, layout);
        QFETCH(int, tolerance);
        QFETCH(double, outliers);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage picture(8, 8, QImage::Format_ARGB32);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                picture.setPixel(x, y, qRgba(30 * x + 20, 220 - 25 * y, 40 + 15 * (x + y), 60 + 20 * x));
        }
        const QString path = dir.filePath(QStringLiteral("translucent.png"));
        QVERIFY(picture.save(path));
        // Opaque, twice as wide as high, every texel its own colour: a lost
        // crop or flip moves the colours on the quad.
        QImage widePicture(16, 8, QImage::Format_RGB32);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x)
                widePicture.setPixel(x, y, qRgb(15 * x + 10, 30 * y + 10, 120 + 16 * ((x + 2 * y) % 8)));
        }
        const QString widePath = dir.filePath(QStringLiteral("wide.png"));
        QVERIFY(widePicture.save(widePath));

        QImage all;
        QVector<QImage> each;
        QVERIFY(drawnFrames(layout, path, widePath, &all, &each));
        // What the quads drawn alone make together: each pixel from the one
        // frame that lit it, the background (black) elsewhere.
        QImage expected(all.size(), all.format());
        expected.fill(Qt::black);
        int lit = 0;
        for (const QImage &frame : qAsConst(each)) {
            QCOMPARE(frame.size(), all.size());
            for (int y = 0; y < frame.height(); ++y) {
                for (int x = 0; x < frame.width(); ++x) {
                    if ((frame.pixel(x, y) & 0xFFFFFFu) != 0) {
                        expected.setPixel(x, y, frame.pixel(x, y));
                        ++lit;
                    }
                }
            }
        }
        // The quads show: much of the view is covered.
        QVERIFY(lit > all.width() * all.height() / 4);

        // A quad of the wide picture shows the middle half of its columns
        // (texels 4 to 11: red from 70 to 175, and half a texel beyond where
        // it is filtered), which way round as the unflipped quad that the
        // pass draws first (the last row) unless flipped.
        const bool wideLayout = layout.last().picture == Picture::Wide;
        QVERIFY(!wideLayout || layout.last().flip == 0);
        const WideShown upright = wideLayout ? wideShown(all, each.last()) : WideShown();
        for (int k = 0; wideLayout && k < layout.size(); ++k) {
            QCOMPARE(layout.at(k).picture, Picture::Wide);
            const WideShown shown = wideShown(all, each.at(k));
            const unsigned int flip = layout.at(k).flip;
            const QString where = QStringLiteral("quad %1: red %2 to %3, rightwards %4, green downwards %5")
                                      .arg(k)
                                      .arg(shown.minRed)
                                      .arg(shown.maxRed)
                                      .arg(shown.redRightwards)
                                      .arg(shown.greenDownwards);
            QVERIFY2(shown.minRed >= 55 && shown.maxRed <= 190, qPrintable(where));
            QVERIFY2((shown.redRightwards < 0.0) == bool(flip & Surface::FlipX), qPrintable(where));
            QVERIFY2((shown.greenDownwards * upright.greenDownwards < 0.0) == bool(flip & Surface::FlipY),
                qPrintable(where));
        }

        const QString name = QStringLiteral("quadruns-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        if (outliers == 0.0) {
            QString why;
            QVERIFY2(GlFixture::compare(all, expected, tolerance, name, &why), qPrintable(why));
            return;
        }
        int beyond = 0;
        for (int y = 0; y < all.height(); ++y) {
            for (int x = 0; x < all.width(); ++x) {
                const QRgb a = all.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                const int d = std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)) });
                beyond += d > tolerance ? 1 : 0;
            }
        }
        if (double(beyond) > outliers * all.width() * all.height()) {
            saveArtifact(all, name + QStringLiteral("-all.png"));
            saveArtifact(expected, name + QStringLiteral("-each.png"));
        }
        QVERIFY2(double(beyond) <= outliers * all.width() * all.height(),
            qPrintable(QStringLiteral("%1 pixels differ by more than %2").arg(beyond).arg(tolerance)));
    }
};

KORVALITE_TEST_MAIN(TestQuadRuns)
#include "tst_quadruns.moc"
