// Build tool: paints the pictures compiled into the program's resources (the
// splash at normal and double resolution, the three message-box icons, the
// flip-button and combo-delete icons with their double-resolution companions,
// the test cards, the 3D link markers) and writes them as PNG files into the folder given as its
// argument. With the second argument "icons" it paints the main window's icons
// instead (resourcepainter_icons.cpp, resourcepainter_surfacepanel.cpp,
// resourcepainter_fixtures.cpp).
// It paints shapes only: no text, so it needs no fonts and no display.

#include "app/resourcepainter_icons.h"

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtCore/QtMath>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtGui/QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

const QColor Cyan(11, 215, 243);

// A point of the quad (corners in order) at (u, v) in [0, 1]^2.
QPointF bilinear(const QPolygonF &quad, qreal u, qreal v)
{
    const QPointF top = quad[0] + (quad[1] - quad[0]) * u;
    const QPointF bottom = quad[3] + (quad[2] - quad[3]) * u;
    return top + (bottom - top) * v;
}

// 480 x 360 logical pixels: a dark card with a projector throwing a beam onto a
// warped grid. The left part below y = 140 stays calm for the credits and the
// version text laid over it.
void paintSplash(QPainter &p)
{
    const QRectF card(1, 1, 478, 358);
    QPainterPath outline;
    outline.addRoundedRect(card, 18, 18);

    QLinearGradient background(0, 0, 0, 360);
    background.setColorAt(0, QColor(40, 46, 54));
    background.setColorAt(1, QColor(13, 15, 18));
    p.fillPath(outline, background);

    p.save();
    p.setClipPath(outline);
    QRadialGradient glow(QPointF(360, 80), 220);
    glow.setColorAt(0, QColor(11, 215, 243, 60));
    glow.setColorAt(1, QColor(11, 215, 243, 0));
    p.fillRect(card, glow);
    p.restore();

    const QPolygonF quad({QPointF(262, 34), QPointF(444, 52), QPointF(432, 128), QPointF(270, 116)});
    const QPointF lens(86, 78);

    // The beam: from the lens to the four corners, fading away from the lens.
    QPainterPath beam;
    beam.moveTo(lens);
    beam.lineTo(quad[0]);
    beam.lineTo(quad[1]);
    beam.lineTo(quad[2]);
    beam.lineTo(quad[3]);
    beam.closeSubpath();
    QLinearGradient beamFill(lens, QPointF(440, 90));
    beamFill.setColorAt(0, QColor(11, 215, 243, 110));
    beamFill.setColorAt(1, QColor(11, 215, 243, 25));
    p.fillPath(beam, beamFill);

    // The warped grid the beam lands on.
    p.setPen(QPen(QColor(11, 215, 243, 170), 1.2));
    const int cells = 6;
    for (int i = 0; i <= cells; ++i) {
        const qreal t = qreal(i) / cells;
        p.drawLine(bilinear(quad, t, 0), bilinear(quad, t, 1));
        p.drawLine(bilinear(quad, 0, t), bilinear(quad, 1, t));
    }
    p.setPen(QPen(Cyan, 2.0));
    p.drawPolygon(quad);

    // The projector.
    QPainterPath body;
    body.addRoundedRect(QRectF(30, 60, 52, 36), 7, 7);
    QLinearGradient bodyFill(0, 60, 0, 96);
    bodyFill.setColorAt(0, QColor(120, 128, 138));
    bodyFill.setColorAt(1, QColor(62, 68, 76));
    p.setPen(Qt::NoPen);
    p.fillPath(body, bodyFill);
    p.setBrush(QColor(20, 24, 28));
    p.drawEllipse(lens, 11, 11);
    p.setBrush(Cyan);
    p.drawEllipse(lens, 6, 6);

    // A rule under the picture, then the card's edge.
    p.setPen(QPen(QColor(11, 215, 243, 70), 1.0));
    p.drawLine(QPointF(37, 140), QPointF(443, 140));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(11, 215, 243, 110), 1.5));
    p.drawPath(outline);
}

// 64 x 64 logical pixels each.
void paintInformation(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(45, 140, 235));
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 19), 4.5, 4.5);
    p.drawRoundedRect(QRectF(28, 27, 8, 24), 2, 2);
}

void paintWarning(QPainter &p)
{
    QPainterPath triangle;
    triangle.moveTo(32, 5);
    triangle.lineTo(60, 56);
    triangle.lineTo(4, 56);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(240, 180, 30), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(240, 180, 30));
    p.drawPath(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    p.drawRoundedRect(QRectF(29, 20, 6, 22), 2, 2);
    p.drawEllipse(QPointF(32, 48), 3.5, 3.5);
}

void paintCritical(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(215, 45, 45));
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(22, 22), QPointF(42, 42));
    p.drawLine(QPointF(42, 22), QPointF(22, 42));
}

// The flip buttons at rest, 24 x 24 logical pixels.
void paintFlip(QPainter &p, bool horizontal, bool vertical)
{
    const QColor light(193, 193, 193);
    paintFlipPicture(p, horizontal, vertical, {light, QColor(40, 46, 54), Cyan, light, Cyan});
}

// 16 x 16 logical pixels: a red disc with a white cross.
void paintComboDelete(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 60, 60));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
}

// 16 x 15: the search boxes' magnifier, a light lens and handle on a dark
// grey disc filling the picture.
void paintReveal(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 90));
    p.drawEllipse(QRectF(0.5, 0.0, 15, 15));
    const QColor light(235, 235, 235);
    p.setPen(QPen(light, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4.0, 3.5, 5.5, 5.5));
    p.setPen(QPen(light, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.0, 8.5), QPointF(11.5, 11.0));
}

// 11 x 11: the empty check box of the MIDI devices table, a flat mid-grey
// rounded square.
void paintCheck150(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 150));
    p.drawRoundedRect(QRectF(0.5, 0.5, 10, 10), 2.5, 2.5);
}

// 21 x 21: the rotation handle, an opaque white disc with a dark curved
// arrow. The handle tints it with its item's colour, so the disc is white.
void paintRotateHandle(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0.5, 0.5, 20, 20));
    const QColor dark(40, 40, 40);
    p.setPen(QPen(dark, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Three quarters of a circle, opening at the top right, and its arrowhead.
    p.drawArc(QRectF(5, 5, 11, 11), 60 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(dark);
    p.drawPolygon(QPolygonF({QPointF(12.2, 2.8), QPointF(16.8, 5.6), QPointF(12.0, 8.4)}));
}

// 21 x 21: the circle's rotation handle, a disc with a tilted orbit and its
// arrowhead; the picture shown while it is held has a light blue disc.
void paintRotate3DHandle(QPainter &p, const QColor &disc)
{
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QRectF(0.5, 0.5, 20, 20));
    const QColor dark(40, 40, 40);
    p.setPen(QPen(dark, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3.5, 7, 14, 7), 30 * 16, 300 * 16);
    p.drawLine(QPointF(10.5, 4), QPointF(10.5, 17));
    p.setPen(Qt::NoPen);
    p.setBrush(dark);
    p.drawPolygon(QPolygonF({QPointF(15.2, 6.0), QPointF(18.4, 8.6), QPointF(14.2, 9.6)}));
}

void paintRotate3D(QPainter &p)
{
    paintRotate3DHandle(p, Qt::white);
}

void paintRotate3DSel(QPainter &p)
{
    paintRotate3DHandle(p, QColor(11, 215, 243));
}

// 21 x 21: the scale and width handle, an opaque white disc with a dark
// four-way arrow.
// The small downward arrow of a button that opens a menu (12 x 12).
void paintPopupArrow(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 220, 220));
    p.drawPolygon(QPolygonF({QPointF(2.0, 4.0), QPointF(10.0, 4.0), QPointF(6.0, 9.0)}));
}

void paintResizeHandle(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0.5, 0.5, 20, 20));
    const QColor dark(40, 40, 40);
    p.setPen(QPen(dark, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.5, 5), QPointF(10.5, 16));
    p.drawLine(QPointF(5, 10.5), QPointF(16, 10.5));
    p.setPen(Qt::NoPen);
    p.setBrush(dark);
    p.drawPolygon(QPolygonF({QPointF(10.5, 3), QPointF(13, 6), QPointF(8, 6)}));
    p.drawPolygon(QPolygonF({QPointF(10.5, 18), QPointF(13, 15), QPointF(8, 15)}));
    p.drawPolygon(QPolygonF({QPointF(3, 10.5), QPointF(6, 8), QPointF(6, 13)}));
    p.drawPolygon(QPolygonF({QPointF(18, 10.5), QPointF(15, 8), QPointF(15, 13)}));
}

// A test card: TestCardSize split into n by n cells, alternately dark and light
// grey with the even cell ((column + row) even) dark at the top left, and cyan
// lines TestCardLineWidth pixels wide along every cell edge and the border.
// Edges sit at round(k * width / n) and round(k * height / n); a line covers
// the pixels [edge - 1, edge + 1) clipped to the picture. Nothing is smoothed,
// so every pixel is one of the three colours and the grid reads back exactly.
const QSize TestCardSize(1024, 768);
const int TestCardLineWidth = 2;
const QColor TestCardDark(48, 48, 48);
const QColor TestCardLight(112, 112, 112);

int testCardEdge(int k, int length, int n)
{
    return qRound(qreal(k) * length / n);
}

QImage paintTestCard(int n)
{
    QImage image(TestCardSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    for (int row = 0; row < n; ++row) {
        const int top = testCardEdge(row, TestCardSize.height(), n);
        const int bottom = testCardEdge(row + 1, TestCardSize.height(), n);
        for (int column = 0; column < n; ++column) {
            const int left = testCardEdge(column, TestCardSize.width(), n);
            const int right = testCardEdge(column + 1, TestCardSize.width(), n);
            p.fillRect(QRect(left, top, right - left, bottom - top),
                (column + row) % 2 == 0 ? TestCardDark : TestCardLight);
        }
    }
    for (int k = 0; k <= n; ++k) {
        const int x = testCardEdge(k, TestCardSize.width(), n);
        const int y = testCardEdge(k, TestCardSize.height(), n);
        p.fillRect(QRect(x - TestCardLineWidth / 2, 0, TestCardLineWidth, TestCardSize.height()), Cyan);
        p.fillRect(QRect(0, y - TestCardLineWidth / 2, TestCardSize.width(), TestCardLineWidth), Cyan);
    }
    return image;
}

// 31 x 31: the 3D link's target, an opaque black disc with a red rim and one
// white pixel in the centre.
void paintLinkTarget(QPainter &p)
{
    p.setPen(QPen(QColor(255, 0, 0), 2.0));
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(1.0, 1.0, 29.0, 29.0));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRect(15, 15, 1, 1));
}

// 15 x 15: the linked vertex's mark, a red ring, transparent inside.
void paintLinkVertex(QPainter &p)
{
    p.setPen(QPen(QColor(255, 0, 0), 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 12.0, 12.0));
}

bool save(const QDir &folder, const QString &name, const QImage &image)
{
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "resourcepainter: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool write(const QDir &folder, const QString &name, const QSize &logicalSize, int scale,
    const std::function<void(QPainter &)> &paint)
{
    QImage image(logicalSize * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        paint(painter);
    }
    return save(folder, name, image);
}

} // namespace

int main(int argc, char **argv)
{
    const bool windowIcons = argc == 3 && QLatin1String(argv[2]) == QLatin1String("icons");
    if (argc != 2 && !windowIcons) {
        std::fprintf(stderr, "usage: %s <output folder> [icons]\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "resourcepainter: cannot create %s\n", argv[1]);
        return 1;
    }
    if (windowIcons) {
        const PictureWriter writer = [&folder](const QString &name, const QSize &logicalSize, int scale,
                                         const std::function<void(QPainter &)> &paint) {
            return write(folder, name, logicalSize, scale, paint);
        };
        bool ok = paintWindowIcons(writer);
        ok = paintSurfacePanelIcons(writer) && ok;
        ok = paintFixtureIcons(writer) && ok;
        return ok ? 0 : 1;
    }
    const QSize splash(480, 360);
    const QSize icon(64, 64);
    bool ok = write(folder, QStringLiteral("splash.png"), splash, 1, paintSplash);
    ok = write(folder, QStringLiteral("splash@2x.png"), splash, 2, paintSplash) && ok;
    ok = write(folder, QStringLiteral("MessageBoxInformationIcon.png"), icon, 1, paintInformation) && ok;
    ok = write(folder, QStringLiteral("MessageBoxWarningIcon.png"), icon, 1, paintWarning) && ok;
    ok = write(folder, QStringLiteral("MessageBoxCriticalIcon.png"), icon, 1, paintCritical) && ok;
    const struct {
        const char *name;
        bool horizontal;
        bool vertical;
    } flips[] = {{"noflip", false, false}, {"xflip", true, false}, {"yflip", false, true}, {"xyflip", true, true}};
    for (const auto &flip : flips) {
        const auto paint = [&flip](QPainter &p) { paintFlip(p, flip.horizontal, flip.vertical); };
        ok = write(folder, QStringLiteral("%1.png").arg(QLatin1String(flip.name)), QSize(24, 24), 1, paint) && ok;
        ok = write(folder, QStringLiteral("%1@2x.png").arg(QLatin1String(flip.name)), QSize(24, 24), 2, paint) && ok;
    }
    ok = write(folder, QStringLiteral("combo_delete.png"), QSize(16, 16), 1, paintComboDelete) && ok;
    ok = write(folder, QStringLiteral("combo_delete@2x.png"), QSize(16, 16), 2, paintComboDelete) && ok;
    ok = write(folder, QStringLiteral("reveal.png"), QSize(16, 15), 1, paintReveal) && ok;
    ok = write(folder, QStringLiteral("rotateSel.png"), QSize(21, 21), 1, paintRotateHandle) && ok;
    ok = write(folder, QStringLiteral("resizeSel.png"), QSize(21, 21), 1, paintResizeHandle) && ok;
    ok = write(folder, QStringLiteral("rotate3D.png"), QSize(21, 21), 1, paintRotate3D) && ok;
    ok = write(folder, QStringLiteral("rotate3DSel.png"), QSize(21, 21), 1, paintRotate3DSel) && ok;
    ok = write(folder, QStringLiteral("popupArrow.png"), QSize(12, 12), 1, paintPopupArrow) && ok;
    ok = write(folder, QStringLiteral("check-150.png"), QSize(11, 11), 1, paintCheck150) && ok;
    ok = write(folder, QStringLiteral("mouche.png"), QSize(31, 31), 1, paintLinkTarget) && ok;
    ok = write(folder, QStringLiteral("miniMouche.png"), QSize(15, 15), 1, paintLinkVertex) && ok;
    for (const int n : {4, 5, 8, 9, 16})
        ok = save(folder, QStringLiteral("%1x%1.png").arg(n), paintTestCard(n)) && ok;
    return ok ? 0 : 1;
}
