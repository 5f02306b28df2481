// Build tool, second part: the main window's icons. Every icon is one glyph
// painted in the colour of its state (grey at rest, cyan when pressed or on,
// dim when disabled), so that all of them read as one set.

#include "app/resourcepainter_icons.h"

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>

namespace {

const QColor Rest(193, 193, 193);
const QColor On(11, 215, 243);
const QColor Dim(90, 94, 100);
const QColor Dark(40, 46, 54);

using Glyph = std::function<void(QPainter &, const QColor &)>;

QPen line(const QColor &colour, qreal width = 1.6)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A curved arrow turning left (undo); mirrored for redo. 22 x 22.
void paintUndo(QPainter &p, const QColor &c, bool mirrored)
{
    if (mirrored) {
        p.translate(22, 0);
        p.scale(-1, 1);
    }
    p.setPen(line(c, 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(6, 9);
    arc.lineTo(13, 9);
    arc.cubicTo(20, 9, 20, 18, 13, 18);
    arc.lineTo(9, 18);
    p.drawPath(arc);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(2, 9), QPointF(8, 4.5), QPointF(8, 13.5)}));
}

// A magnifying glass with an optional sign in its lens. 16 x 16.
void paintMagnifier(QPainter &p, const QColor &c, int sign)
{
    p.setPen(line(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    p.setPen(line(c, 2.2));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.setPen(line(c, 1.4));
    if (sign != 0)
        p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
    if (sign > 0)
        p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
}

// Four corner brackets around the picture; with a small filled quad inside
// for "to the selected surface". 16 x 16.
void paintFit(QPainter &p, const QColor &c, bool selected)
{
    p.setPen(line(c, 1.5));
    p.setBrush(Qt::NoBrush);
    const qreal a = 2, b = 14, l = 4;
    p.drawPolyline(QPolygonF({QPointF(a, a + l), QPointF(a, a), QPointF(a + l, a)}));
    p.drawPolyline(QPolygonF({QPointF(b - l, a), QPointF(b, a), QPointF(b, a + l)}));
    p.drawPolyline(QPolygonF({QPointF(b, b - l), QPointF(b, b), QPointF(b - l, b)}));
    p.drawPolyline(QPolygonF({QPointF(a + l, b), QPointF(a, b), QPointF(a, b - l)}));
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(5.5, 6), QPointF(10.5, 5), QPointF(11, 10.5), QPointF(5, 10)}));
    } else {
        p.drawRect(QRectF(5.5, 5.5, 5, 5));
    }
}

// A speaker, with a cross when muted or with sound waves. 16 x 16.
void paintSpeaker(QPainter &p, const QColor &c, bool muted)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(2, 6), QPointF(5, 6), QPointF(9, 2.5), QPointF(9, 13.5), QPointF(5, 10),
        QPointF(2, 10)}));
    p.setPen(line(c, 1.4));
    p.setBrush(Qt::NoBrush);
    if (muted) {
        p.drawLine(QPointF(11, 5.5), QPointF(15, 10.5));
        p.drawLine(QPointF(15, 5.5), QPointF(11, 10.5));
    } else {
        p.drawArc(QRectF(7, 4.5, 6, 7), -60 * 16, 120 * 16);
        p.drawArc(QRectF(6, 2, 9.5, 12), -60 * 16, 120 * 16);
    }
}

// A padlock. 22 x 22.
void paintLock(QPainter &p, const QColor &c)
{
    p.setPen(line(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(6.5, 3, 9, 10), 0, 180 * 16);
    p.drawLine(QPointF(6.5, 8), QPointF(6.5, 10));
    p.drawLine(QPointF(15.5, 8), QPointF(15.5, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(4.5, 10, 13, 9), 1.5, 1.5);
    p.setBrush(Dark);
    p.drawEllipse(QPointF(11, 14.5), 1.5, 1.5);
}

// A horseshoe magnet pulling a handle. 22 x 22.
void paintSnap(QPainter &p, const QColor &c)
{
    p.setPen(QPen(c, 4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath magnet;
    magnet.moveTo(5, 3);
    magnet.lineTo(5, 10);
    magnet.arcTo(QRectF(5, 5, 10, 10), 180, 180);
    magnet.lineTo(15, 3);
    p.drawPath(magnet);
    p.setPen(Qt::NoPen);
    p.setBrush(Dark);
    p.drawRect(QRectF(3, 2.5, 4, 2.5));
    p.drawRect(QRectF(13, 2.5, 4, 2.5));
    p.setBrush(c);
    p.drawRect(QRectF(16, 16, 4, 4));
}

// Two panes with an arrow turning from one to the other. 22 x 22.
void paintSwitchOrientation(QPainter &p, const QColor &c)
{
    p.setPen(line(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2.5, 2.5, 7, 7));
    p.drawRect(QRectF(12.5, 12.5, 7, 7));
    p.setPen(line(c, 1.6));
    QPainterPath arc;
    arc.moveTo(13, 5);
    arc.cubicTo(17, 5, 17, 6, 17, 10);
    p.drawPath(arc);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(14, 9), QPointF(20, 9), QPointF(17, 12.5)}));
}

// The two editor views: split by a horizontal line (H, one above the other)
// or a vertical one (V, side by side); the expanded view is filled. 22 x 22.
// expanded: 0 both, 1 the input view (first), 2 the preview (second).
void paintLayout(QPainter &p, const QColor &c, bool sideBySide, int expanded)
{
    const QRectF frame(2.5, 4.5, 17, 13);
    QRectF first = frame, second = frame;
    if (sideBySide) {
        first.setRight(frame.center().x() - 1);
        second.setLeft(frame.center().x() + 1);
    } else {
        first.setBottom(frame.center().y() - 1);
        second.setTop(frame.center().y() + 1);
    }
    p.setPen(line(c, 1.4));
    p.setBrush(expanded == 1 ? QBrush(c) : QBrush(Qt::NoBrush));
    p.drawRect(first);
    p.setBrush(expanded == 2 ? QBrush(c) : QBrush(Qt::NoBrush));
    p.drawRect(second);
}

// A plus or a minus in a rounded box. 16 x 16.
void paintPlusMinus(QPainter &p, const QColor &c, bool plus)
{
    p.setPen(line(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    p.setPen(line(c, 1.8));
    p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
    if (plus)
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
}

// The preset panel's add button: a stack of two cards and a plus. 20 x 20.
void paintPresetAdd(QPainter &p, const QColor &c)
{
    p.setPen(line(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 5.5, 11, 12), 1.5, 1.5);
    p.drawLine(QPointF(5.5, 2.5), QPointF(16.5, 2.5));
    p.drawLine(QPointF(16.5, 2.5), QPointF(16.5, 8));
    p.setPen(line(c, 1.8));
    p.drawLine(QPointF(5, 11.5), QPointF(11, 11.5));
    p.drawLine(QPointF(8, 8.5), QPointF(8, 14.5));
}

// A preset row's update button: a circular arrow. 16 x 16.
void paintRefresh(QPainter &p, const QColor &c)
{
    p.setPen(line(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(10, 1.5), QPointF(14.5, 4.5), QPointF(10, 7.5)}));
}

// A media row's assign button: an arrow dropping into a surface, drawn on the
// light media rows (grey, or cyan when selected); when pressed the surface
// is filled. 17 x 17.
void paintAssignMedia(QPainter &p, const QColor &c, bool pressed)
{
    const QPolygonF surface({QPointF(2.5, 10.5), QPointF(14.5, 9.5), QPointF(14.5, 15.5), QPointF(2.5, 15.5)});
    p.setPen(line(c, 1.4));
    p.setBrush(pressed ? QBrush(On) : QBrush(Qt::NoBrush));
    p.drawPolygon(surface);
    p.setPen(line(c, 1.8));
    p.drawLine(QPointF(8.5, 1.5), QPointF(8.5, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(5, 5.5), QPointF(12, 5.5), QPointF(8.5, 9)}));
}

// --- The media panel ---------------------------------------------------------------

// Transport buttons, 20 x 20: two bars (pause), a loop of two arrows chasing
// each other (loop) and a play triangle up to a stop bar (play once).
void paintPause(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(5, 4, 3.5, 12));
    p.drawRect(QRectF(11.5, 4, 3.5, 12));
}

void paintLoop(QPainter &p, const QColor &c)
{
    p.setPen(line(c, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath upper;
    upper.moveTo(4, 11);
    upper.lineTo(4, 9);
    upper.cubicTo(4, 6.5, 5.5, 6, 7.5, 6);
    upper.lineTo(13, 6);
    p.drawPath(upper);
    QPainterPath lower;
    lower.moveTo(16, 9);
    lower.lineTo(16, 11);
    lower.cubicTo(16, 13.5, 14.5, 14, 12.5, 14);
    lower.lineTo(7, 14);
    p.drawPath(lower);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(12.5, 2.5), QPointF(17, 6), QPointF(12.5, 9.5)}));
    p.drawPolygon(QPolygonF({QPointF(7.5, 10.5), QPointF(3, 14), QPointF(7.5, 17.5)}));
}

void paintPlayOnce(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(4, 4), QPointF(13, 10), QPointF(4, 16)}));
    p.drawRect(QRectF(13.5, 4, 2.5, 12));
}

// The pressed companions of the play buttons the surface panel paints (21 x
// 21, the same triangle), mirrored for backward.
void paintPlayTriangle(QPainter &p, const QColor &c, bool backward)
{
    if (backward) {
        p.translate(21, 0);
        p.scale(-1, 1);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(16, 10.5), QPointF(6, 17)}));
}

// The composition's interactive mode, 20 x 20: a pointer over a screen, the
// keyboard and mouse going to the composition.
void paintInteractive(QPainter &p, const QColor &c)
{
    p.setPen(line(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 2.5, 14, 11), 1.5, 1.5);
    p.drawLine(QPointF(5.5, 16.5), QPointF(10, 16.5));
    const QPolygonF pointer({QPointF(9, 7), QPointF(9, 18.5), QPointF(11.8, 15.8), QPointF(14, 19.5),
        QPointF(15.8, 18.5), QPointF(13.7, 14.8), QPointF(17.5, 14.5)});
    p.setPen(QPen(Dark, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(c);
    p.drawPolygon(pointer);
}

// The reveal button when pressed, 16 x 15: the magnifier of the rest picture
// on a cyan disc.
void paintRevealPressed(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(On);
    p.drawEllipse(QRectF(0.5, 0.0, 15, 15));
    p.setPen(QPen(Dark, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4.0, 3.5, 5.5, 5.5));
    p.setPen(QPen(Dark, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.0, 8.5), QPointF(11.5, 11.0));
}

} // namespace

void paintFlipPicture(QPainter &p, bool horizontal, bool vertical, const FlipColours &colours)
{
    const QRectF frame(3.5, 5.5, 17, 13);
    p.setPen(QPen(colours.frame, 1.5));
    p.setBrush(colours.ground);
    p.drawRoundedRect(frame, 2, 2);

    p.save();
    p.translate(12, 12);
    p.scale(horizontal ? -1 : 1, vertical ? -1 : 1);
    p.translate(-12, -12);
    p.setClipRect(frame.adjusted(1, 1, -1, -1));
    p.setPen(Qt::NoPen);
    p.setBrush(colours.sun);
    p.drawEllipse(QPointF(8, 9.5), 2, 2);
    QPainterPath slope;
    slope.moveTo(4, 18);
    slope.lineTo(20, 8);
    slope.lineTo(20, 18);
    slope.closeSubpath();
    p.setBrush(colours.slope);
    p.drawPath(slope);
    p.restore();

    // Arrows across the flipped axes.
    p.setPen(QPen(colours.arrows, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (horizontal) {
        p.drawLine(QPointF(7, 2), QPointF(17, 2));
        p.drawPolyline(QPolygonF({QPointF(9, 0.5), QPointF(7, 2), QPointF(9, 3.5)}));
        p.drawPolyline(QPolygonF({QPointF(15, 0.5), QPointF(17, 2), QPointF(15, 3.5)}));
    }
    if (vertical) {
        p.drawLine(QPointF(22.5, 8), QPointF(22.5, 16));
        p.drawPolyline(QPolygonF({QPointF(21, 10), QPointF(22.5, 8), QPointF(24, 10)}));
        p.drawPolyline(QPolygonF({QPointF(21, 14), QPointF(22.5, 16), QPointF(24, 14)}));
    }
}

namespace {

// The UV flip buttons when on: the rest pictures framed in cyan on a
// cyan-tinted ground.
void paintFlipOn(QPainter &p, bool horizontal, bool vertical)
{
    paintFlipPicture(p, horizontal, vertical, {On, QColor(20, 72, 86), On, Rest, On});
}

// Side-panel tabs, 24 x 24.

void paintTabMedia(QPainter &p, const QColor &c)
{
    // A strip of film.
    p.setPen(line(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(4.5, 5.5, 15, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(6 + i * 3.5, 6.5, 2, 1.8));
        p.drawRect(QRectF(6 + i * 3.5, 15.7, 2, 1.8));
    }
    p.drawPolygon(QPolygonF({QPointF(10.5, 9.5), QPointF(14.5, 12), QPointF(10.5, 14.5)}));
}

void paintTabSurface(QPainter &p, const QColor &c)
{
    // A warped quad with its corner handles.
    const QPolygonF quad({QPointF(4, 7), QPointF(19, 4), QPointF(20, 19), QPointF(6, 17)});
    p.setPen(line(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(quad);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (const QPointF &corner : quad)
        p.drawRect(QRectF(corner.x() - 1.8, corner.y() - 1.8, 3.6, 3.6));
}

void paintTabFixture(QPainter &p, const QColor &c)
{
    // A grid of LED pixels.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            p.drawEllipse(QPointF(6 + column * 4, 6 + row * 4), 1.4, 1.4);
}

void paintTabPreset(QPainter &p, const QColor &c)
{
    // Three stacked cards.
    p.setPen(line(c, 1.4));
    p.setBrush(Dark);
    p.drawRoundedRect(QRectF(8.5, 4.5, 11, 8), 1.5, 1.5);
    p.drawRoundedRect(QRectF(6.5, 8.5, 11, 8), 1.5, 1.5);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(4.5, 12.5, 11, 8), 1.5, 1.5);
}

void paintTabOutput(QPainter &p, const QColor &c)
{
    // A projector throwing onto a screen.
    p.setPen(line(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(13.5, 4.5, 7, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(2.5, 9, 7, 6), 1.5, 1.5);
    QColor beam = c;
    beam.setAlpha(110);
    p.setBrush(beam);
    p.drawPolygon(QPolygonF({QPointF(9.5, 11), QPointF(13.5, 5), QPointF(13.5, 19), QPointF(9.5, 13)}));
}

void paintTabMaster(QPainter &p, const QColor &c)
{
    // Two faders.
    p.setPen(line(c, 1.5));
    p.drawLine(QPointF(8, 4), QPointF(8, 20));
    p.drawLine(QPointF(16, 4), QPointF(16, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(5, 13, 6, 3.5), 1, 1);
    p.drawRoundedRect(QRectF(13, 7, 6, 3.5), 1, 1);
}

// The MiniKor export window's pictures.

// Eject: a triangle pointing up over a bar. 16 x 16.
void paintEject(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(8, 2.5), QPointF(14, 9), QPointF(2, 9)}));
    p.drawRect(QRectF(2, 11, 12, 2.5));
}

// A padlock, its shackle closed or swung open. 16 x 16.
void paintPadlock(QPainter &p, const QColor &c, bool locked)
{
    p.setPen(line(c, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(5, 8);
    shackle.lineTo(5, 5);
    shackle.arcTo(QRectF(5, 1.5, 6, 6), 180, -180);
    shackle.lineTo(11, locked ? 8 : 5);
    if (!locked)
        shackle.translate(3, 0);
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(3, 8, 10, 6.5), 1, 1);
}

// The player's SD card: a card with a cut corner, its contacts and a play
// mark. 64 x 64.
void paintPlayerCard(QPainter &p, const QColor &c)
{
    const QPolygonF card({QPointF(18, 6), QPointF(50, 6), QPointF(50, 58), QPointF(12, 58), QPointF(12, 14)});
    p.setPen(line(c, 2));
    p.setBrush(Dark);
    p.drawPolygon(card);
    p.setPen(Qt::NoPen);
    p.setBrush(On);
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(21 + i * 7, 10, 3.5, 9));
    // A play mark on the label: the tool paints without fonts.
    p.setPen(line(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(18, 28, 26, 22), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(27, 33), QPointF(37, 39), QPointF(27, 45)}));
}

struct Icon {
    QString name;
    QSize size;
    Glyph glyph;
    // The extra files of the icon, each with its colour: "_pressed", "_on",
    // "_disabled".
    QList<QPair<QString, QColor>> variants;
};

} // namespace

bool paintWindowIcons(const PictureWriter &write)
{
    const QSize action(22, 22);
    const QSize small(16, 16);
    const QSize tab(24, 24);
    const QSize transport(20, 20);
    const QPair<QString, QColor> pressed(QStringLiteral("_pressed"), On);
    const QPair<QString, QColor> on(QStringLiteral("_on"), On);
    const QPair<QString, QColor> disabled(QStringLiteral("_disabled"), Dim);

    QList<Icon> icons = {
        {QStringLiteral("undo"), action, [](QPainter &p, const QColor &c) { paintUndo(p, c, false); },
            {pressed, disabled}},
        {QStringLiteral("redo"), action, [](QPainter &p, const QColor &c) { paintUndo(p, c, true); },
            {pressed, disabled}},
        {QStringLiteral("zoomin"), small, [](QPainter &p, const QColor &c) { paintMagnifier(p, c, 1); }, {pressed}},
        {QStringLiteral("zoomout"), small, [](QPainter &p, const QColor &c) { paintMagnifier(p, c, -1); },
            {pressed}},
        {QStringLiteral("zoomfit"), small, [](QPainter &p, const QColor &c) { paintFit(p, c, false); }, {pressed}},
        {QStringLiteral("zoomselsurf"), small, [](QPainter &p, const QColor &c) { paintFit(p, c, true); },
            {pressed}},
        {QStringLiteral("audio_mute_on_button"), small,
            [](QPainter &p, const QColor &c) { paintSpeaker(p, c, true); }, {}},
        {QStringLiteral("audio_mute_off_button"), small,
            [](QPainter &p, const QColor &) { paintSpeaker(p, On, false); }, {}},
        {QStringLiteral("blockAffine"), action, paintLock, {pressed}},
        {QStringLiteral("snap"), action, paintSnap, {pressed, disabled}},
        {QStringLiteral("switchOrientation"), action, paintSwitchOrientation, {pressed}},
        {QStringLiteral("plus"), small, [](QPainter &p, const QColor &c) { paintPlusMinus(p, c, true); }, {}},
        {QStringLiteral("minus"), small, [](QPainter &p, const QColor &) { paintPlusMinus(p, On, false); }, {}},
        {QStringLiteral("tab_media"), tab, paintTabMedia, {on}},
        {QStringLiteral("tab_surface"), tab, paintTabSurface, {on}},
        {QStringLiteral("tab_fixture"), tab, paintTabFixture, {on}},
        {QStringLiteral("tab_preset"), tab, paintTabPreset, {on}},
        {QStringLiteral("tab_output"), tab, paintTabOutput, {on}},
        {QStringLiteral("tab_master"), tab, paintTabMaster, {on}},
        {QStringLiteral("presetAdd"), QSize(20, 20), paintPresetAdd, {qMakePair(QStringLiteral("Sel"), On)}},
        {QStringLiteral("refresh_preset_button"), small, paintRefresh,
            {qMakePair(QStringLiteral("_press"), On)}},
        {QStringLiteral("assign_media"), QSize(17, 17),
            [](QPainter &p, const QColor &) { paintAssignMedia(p, Dim, false); }, {}},
        {QStringLiteral("assign_media_press"), QSize(17, 17),
            [](QPainter &p, const QColor &) { paintAssignMedia(p, Dark, true); }, {}},
        // The media panel. Its rest pictures of play, play backward, the flips
        // and reveal come from elsewhere (the surface panel's line animation,
        // the built-in pictures): only their companions are painted here.
        {QStringLiteral("movie_pause"), transport, paintPause, {pressed}},
        {QStringLiteral("movie_loop"), transport, paintLoop, {pressed}},
        {QStringLiteral("movie_once"), transport, paintPlayOnce, {pressed}},
        {QStringLiteral("movie_play_pressed"), QSize(21, 21),
            [](QPainter &p, const QColor &) { paintPlayTriangle(p, On, false); }, {}},
        {QStringLiteral("movie_play_backward_pressed"), QSize(21, 21),
            [](QPainter &p, const QColor &) { paintPlayTriangle(p, On, true); }, {}},
        {QStringLiteral("interatifQuartzOff"), transport, paintInteractive, {}},
        {QStringLiteral("interatifQuartzOn"), transport,
            [](QPainter &p, const QColor &) { paintInteractive(p, On); }, {}},
        {QStringLiteral("reveal_pressed"), QSize(16, 15), [](QPainter &p, const QColor &) { paintRevealPressed(p); },
            {}},
        // The right panel's only tab shows no picture.
        {QStringLiteral("tab_transparent"), tab, [](QPainter &, const QColor &) {}, {}},
        // The MiniKor export window.
        {QStringLiteral("eject"), small, paintEject, {qMakePair(QStringLiteral("Dis"), Dim)}},
        {QStringLiteral("presetLock"), small, [](QPainter &p, const QColor &c) { paintPadlock(p, c, true); }, {}},
        {QStringLiteral("presetUnlock"), small, [](QPainter &p, const QColor &c) { paintPadlock(p, c, false); },
            {}},
        {QStringLiteral("micro-sd-card-kor"), QSize(64, 64), paintPlayerCard, {}},
    };
    const struct {
        const char *name;
        bool sideBySide;
        int expanded;
    } layouts[] = {
        {"doubleH", false, 0}, {"expandSurfaceH", false, 1}, {"expandPreviewH", false, 2},
        {"doubleV", true, 0}, {"expandSurfaceV", true, 1}, {"expandPreviewV", true, 2},
    };
    for (const auto &layout : layouts) {
        const bool sideBySide = layout.sideBySide;
        const int expanded = layout.expanded;
        icons.append({QLatin1String(layout.name), action,
            [sideBySide, expanded](QPainter &p, const QColor &c) { paintLayout(p, c, sideBySide, expanded); },
            {pressed}});
    }

    const struct {
        const char *name;
        bool horizontal;
        bool vertical;
    } flips[] = {{"noflip_on", false, false}, {"xflip_on", true, false}, {"yflip_on", false, true},
        {"xyflip_on", true, true}};
    for (const auto &flip : flips) {
        const bool horizontal = flip.horizontal;
        const bool vertical = flip.vertical;
        icons.append({QLatin1String(flip.name), QSize(24, 24),
            [horizontal, vertical](QPainter &p, const QColor &) { paintFlipOn(p, horizontal, vertical); }, {}});
    }

    bool ok = true;
    for (const Icon &icon : icons) {
        QList<QPair<QString, QColor>> files = icon.variants;
        files.prepend(qMakePair(QString(), Rest));
        for (const auto &file : files) {
            const QColor colour = file.second;
            const Glyph glyph = icon.glyph;
            const auto paint = [glyph, colour](QPainter &p) { glyph(p, colour); };
            const QString base = icon.name + file.first;
            ok = write(base + QStringLiteral(".png"), icon.size, 1, paint) && ok;
            ok = write(base + QStringLiteral("@2x.png"), icon.size, 2, paint) && ok;
        }
    }
    return ok;
}
