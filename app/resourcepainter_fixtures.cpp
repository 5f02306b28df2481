// Build tool, fourth part: the fixture pictures (the panel's add button, the
// DMX address switches, the definitions editor's add and mapping-order
// buttons, the definition list's stars and the definition tree's menu marks).
// Figures and letters are drawn with a small stroke font of our own, three
// units wide and five high, so the tool still needs no fonts.

#include "app/resourcepainter_icons.h"

#include <QtCore/QList>
#include <QtCore/QVector>
#include <QtCore/QtMath>
#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>

namespace {

const QColor Rest(193, 193, 193);
const QColor On(11, 215, 243);
const QColor Ink(40, 40, 40);
const QColor Print(96, 96, 96);
const QColor SwitchBody(40, 46, 54);

using Glyph = std::function<void(QPainter &, const QColor &)>;

QPen pen(const QColor &colour, qreal width = 1.6)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// --- Stroke font ------------------------------------------------------------------------

// The strokes of one character on a grid 0..2 wide and 0..4 high (y down).
QList<QPolygonF> characterStrokes(QChar c)
{
    const auto s = [](std::initializer_list<QPointF> points) { return QPolygonF(QVector<QPointF>(points)); };
    switch (c.unicode()) {
    case '0': return {s({{0, 0}, {2, 0}, {2, 4}, {0, 4}, {0, 0}})};
    case '1': return {s({{0, 1}, {1, 0}, {1, 4}})};
    case '2': return {s({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 4}, {2, 4}})};
    case '3': return {s({{0, 0}, {2, 0}, {2, 4}, {0, 4}}), s({{0, 2}, {2, 2}})};
    case '4': return {s({{0, 0}, {0, 2}, {2, 2}}), s({{2, 0}, {2, 4}})};
    case '5': return {s({{2, 0}, {0, 0}, {0, 2}, {2, 2}, {2, 4}, {0, 4}})};
    case '6': return {s({{2, 0}, {0, 0}, {0, 4}, {2, 4}, {2, 2}, {0, 2}})};
    case '7': return {s({{0, 0}, {2, 0}, {2, 4}})};
    case '8': return {s({{0, 0}, {2, 0}, {2, 4}, {0, 4}, {0, 0}}), s({{0, 2}, {2, 2}})};
    case '9': return {s({{2, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 4}, {0, 4}})};
    case 'O': return {s({{0, 0}, {2, 0}, {2, 4}, {0, 4}, {0, 0}})};
    case 'N': return {s({{0, 4}, {0, 0}, {2, 4}, {2, 0}})};
    default: return {};
    }
}

// Width of a text in units: two per character and one between characters.
qreal textWidth(const QString &text, qreal unit)
{
    return text.isEmpty() ? 0 : (text.size() * 3 - 1) * unit;
}

// Draws the text with its top left corner at origin. With a unit of one pixel
// and the origin on a pixel centre the strokes fall on whole pixels.
void drawText(QPainter &p, const QString &text, const QPointF &origin, qreal unit, const QColor &colour)
{
    p.save();
    p.setPen(QPen(colour, unit, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    qreal x = origin.x();
    for (const QChar c : text) {
        for (const QPolygonF &stroke : characterStrokes(c)) {
            QPolygonF placed;
            for (const QPointF &point : stroke)
                placed << QPointF(x + point.x() * unit, origin.y() + point.y() * unit);
            p.drawPolyline(placed);
        }
        x += 3 * unit;
    }
    p.restore();
}

// Draws the text centred horizontally on x, top at y, snapped to pixel centres.
void drawCentredText(QPainter &p, const QString &text, qreal x, qreal y, const QColor &colour)
{
    const qreal left = std::floor(x - textWidth(text, 1) / 2) + 0.5;
    drawText(p, text, QPointF(left, y + 0.5), 1, colour);
}

// --- The fixture panel ------------------------------------------------------------------

// 22 x 22: a fixture housing holding three by three LEDs.
void paintLed(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 2.5, 17, 17), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            p.drawEllipse(QPointF(6.5 + column * 4.5, 6.5 + row * 4.5), 1.6, 1.6);
}

// The address switches sit 15 pixels apart (11 wide, 4 between): nine of them
// make a row 131 pixels wide.
const int SwitchPitch = 15;
const int SwitchWidth = 11;
const int SwitchCount = 9;
const QSize SwitchRowLabel(SwitchPitch * (SwitchCount - 1) + SwitchWidth, 8);

// 11 x 22: one switch, a dark slot with its lever at the top when on.
void paintDipSwitch(QPainter &p, bool on)
{
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.setBrush(SwitchBody);
    p.drawRoundedRect(QRectF(0.5, 0.5, 10, 21), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? On : QColor(225, 225, 225));
    p.drawRoundedRect(on ? QRectF(2, 2, 7, 9) : QRectF(2, 11, 7, 9), 1.2, 1.2);
}

// Above the switches: the value each one adds to the start channel.
void paintDipChannel(QPainter &p)
{
    for (int bit = 0; bit < SwitchCount; ++bit)
        drawCentredText(p, QString::number(1 << bit), bit * SwitchPitch + SwitchWidth / 2.0, 1, Print);
}

// Below the switches: their numbers as printed on a housing, 1 to 9.
void paintDipNumbers(QPainter &p)
{
    for (int bit = 0; bit < SwitchCount; ++bit)
        drawCentredText(p, QString::number(bit + 1), bit * SwitchPitch + SwitchWidth / 2.0, 2, Print);
}

// 12 x 22, right of the switches: "ON" over an arrow pointing up.
void paintOnOff(QPainter &p)
{
    drawCentredText(p, QStringLiteral("ON"), 6, 1, Print);
    p.setPen(pen(Print, 1.2));
    p.drawLine(QPointF(6, 10), QPointF(6, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(Print);
    p.drawPolygon(QPolygonF({QPointF(6, 8), QPointF(9, 12), QPointF(3, 12)}));
}

// --- The definitions editor -------------------------------------------------------------

// 17 x 17: a small LED matrix and a plus.
void paintAddFixture(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, 10, 10), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            p.drawEllipse(QPointF(4.7 + column * 3.6, 4.7 + row * 3.6), 1.1, 1.1);
    p.setPen(pen(c, 1.8));
    p.drawLine(QPointF(13, 10), QPointF(13, 16));
    p.drawLine(QPointF(10, 13), QPointF(16, 13));
}

// 17 x 17: a folder and a plus.
void paintAddFixtureGroup(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath folder;
    folder.moveTo(1.5, 12.5);
    folder.lineTo(1.5, 3.5);
    folder.lineTo(5.5, 3.5);
    folder.lineTo(7, 5);
    folder.lineTo(12.5, 5);
    folder.lineTo(12.5, 8);
    folder.moveTo(9, 12.5);
    folder.lineTo(1.5, 12.5);
    p.drawPath(folder);
    p.setPen(pen(c, 1.8));
    p.drawLine(QPointF(13, 10), QPointF(13, 16));
    p.drawLine(QPointF(10, 13), QPointF(16, 13));
}

// The sixteen mapping orders. Each is read as "along a line, then from line
// to line": LRTB runs every row from left to right, rows from top to bottom;
// a trailing Z turns back at the end of every line (zigzag).
struct MappingOrder {
    int picture;
    const char *order;
};
const MappingOrder MappingOrders[] = {
    {12, "LRTB"}, {15, "TBRL"}, {10, "RLBT"}, {9, "BTLR"}, {14, "RLTB"}, {11, "BTRL"}, {8, "LRBT"}, {13, "TBLR"},
    {4, "LRTBZ"}, {7, "TBRLZ"}, {3, "RLBTZ"}, {0, "BTLRZ"}, {6, "RLTBZ"}, {2, "BTRLZ"}, {1, "LRBTZ"}, {5, "TBLRZ"},
};

// The position (0..1) a direction starts from on its axis.
bool startsHigh(const QByteArray &direction)
{
    return direction == "RL" || direction == "BT";
}

// 25 x 25: three lines of the order with a dot where it starts and an arrow
// where it ends; a plain order draws each line as its own arrow, a zigzag one
// path turning at the ends.
void paintMappingOrder(QPainter &p, const QColor &c, const QByteArray &order)
{
    const QByteArray along = order.left(2);
    const QByteArray across = order.mid(2, 2);
    const bool zigzag = order.endsWith('Z');
    const bool rows = along == "LR" || along == "RL";
    const qreal low = 5.5;
    const qreal high = 19.5;
    const int lines = 3;

    // Maps (position along the line, position across the lines), both 0..1, to the picture.
    const auto point = [&](qreal a, qreal b) {
        const qreal x = low + (high - low) * (rows ? a : b);
        const qreal y = low + (high - low) * (rows ? b : a);
        return QPointF(x, y);
    };
    QList<QPolygonF> strokes;
    for (int i = 0; i < lines; ++i) {
        const qreal b = startsHigh(across) ? 1.0 - qreal(i) / (lines - 1) : qreal(i) / (lines - 1);
        bool forward = !startsHigh(along);
        if (zigzag && i % 2 == 1)
            forward = !forward;
        const qreal from = forward ? 0.0 : 1.0;
        const qreal to = 1.0 - from;
        strokes.append(QPolygonF() << point(from, b) << point(to, b));
    }

    // A line from tail to tip ending in an arrowhead.
    const auto arrowHead = [&p, &c](const QPointF &tail, const QPointF &tip) {
        const QPointF direction = (tip - tail) / QLineF(tail, tip).length();
        const QPointF normal(-direction.y(), direction.x());
        const QPointF head = tip + direction * 1.5;
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF() << head << head - direction * 5 + normal * 3.2
                                  << head - direction * 5 - normal * 3.2);
        p.restore();
        return tip - direction * 3;
    };
    p.setBrush(Qt::NoBrush);
    if (zigzag) {
        QPolygonF path;
        for (const QPolygonF &stroke : strokes)
            path << stroke[0] << stroke[1];
        path.last() = arrowHead(path[path.size() - 2], path.last());
        p.setPen(pen(c, 1.6));
        p.drawPolyline(path);
    } else {
        p.setPen(QPen(c, 1, Qt::DotLine));
        for (int i = 0; i + 1 < strokes.size(); ++i)
            p.drawLine(strokes[i][1], strokes[i + 1][0]);
        p.setPen(pen(c, 1.6));
        for (const QPolygonF &stroke : strokes)
            p.drawLine(stroke[0], arrowHead(stroke[0], stroke[1]));
    }
    // The dot where the order starts.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(strokes.first()[0], 2.2, 2.2);
}

// 16 x 16: the definition list's star; filled for a favourite, an outline otherwise.
void paintStar(QPainter &p, bool filled)
{
    QPolygonF star;
    const QPointF centre(8, 8.6);
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? 7.0 : 2.9;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        star << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    p.setPen(pen(Ink, 1.1));
    p.setBrush(filled ? QBrush(Ink) : QBrush(Qt::NoBrush));
    p.drawPolygon(star);
}

// 21 x 20: the definition tree's menu mark, three dots in a rounded box; the
// mark under the mouse is filled. Without a menu the picture stays empty.
void paintMenuMark(QPainter &p, bool hovered)
{
    const QColor colour = hovered ? QColor(40, 110, 200) : QColor(120, 120, 120);
    p.setPen(pen(colour, 1.2));
    p.setBrush(hovered ? QBrush(colour) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(QRectF(3.5, 4.5, 14, 11), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(hovered ? QColor(Qt::white) : colour);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(7 + i * 3.5, 10), 1.1, 1.1);
}

struct Picture {
    QString name;
    QSize size;
    std::function<void(QPainter &)> paint;
};

} // namespace

bool paintFixtureIcons(const PictureWriter &write)
{
    QList<Picture> pictures;
    const auto glyph = [](const Glyph &g, const QColor &c) {
        return [g, c](QPainter &p) { g(p, c); };
    };
    pictures.append({QStringLiteral("led"), QSize(22, 22), glyph(paintLed, Rest)});
    pictures.append({QStringLiteral("led_pressed"), QSize(22, 22), glyph(paintLed, On)});
    pictures.append({QStringLiteral("dipOff"), QSize(11, 22), [](QPainter &p) { paintDipSwitch(p, false); }});
    pictures.append({QStringLiteral("dipOn"), QSize(11, 22), [](QPainter &p) { paintDipSwitch(p, true); }});
    pictures.append({QStringLiteral("dibChannel"), SwitchRowLabel, paintDipChannel});
    pictures.append({QStringLiteral("dipNum"), SwitchRowLabel, paintDipNumbers});
    pictures.append({QStringLiteral("onOff"), QSize(12, 22), paintOnOff});
    pictures.append({QStringLiteral("addFixture"), QSize(17, 17), glyph(paintAddFixture, Ink)});
    pictures.append({QStringLiteral("addFixtureGroup"), QSize(17, 17), glyph(paintAddFixtureGroup, Ink)});
    for (const MappingOrder &entry : MappingOrders) {
        const QByteArray order(entry.order);
        const QString base = QStringLiteral("auto%1").arg(entry.picture, 2, 10, QLatin1Char('0'));
        pictures.append({base + QStringLiteral("_off"), QSize(25, 25),
            [order](QPainter &p) { paintMappingOrder(p, Rest, order); }});
        pictures.append({base + QStringLiteral("_on"), QSize(25, 25),
            [order](QPainter &p) { paintMappingOrder(p, On, order); }});
    }
    pictures.append({QStringLiteral("favFixture"), QSize(16, 16), [](QPainter &p) { paintStar(p, true); }});
    pictures.append({QStringLiteral("nfavFixture"), QSize(16, 16), [](QPainter &p) { paintStar(p, false); }});
    pictures.append({QStringLiteral("FixMenu"), QSize(21, 20), [](QPainter &p) { paintMenuMark(p, false); }});
    pictures.append({QStringLiteral("FixMenuOver"), QSize(21, 20), [](QPainter &p) { paintMenuMark(p, true); }});
    pictures.append({QStringLiteral("FixNoMenu"), QSize(21, 20), [](QPainter &) {}});

    bool ok = true;
    for (const Picture &picture : pictures) {
        ok = write(picture.name + QStringLiteral(".png"), picture.size, 1, picture.paint) && ok;
        ok = write(picture.name + QStringLiteral("@2x.png"), picture.size, 2, picture.paint) && ok;
    }
    return ok;
}
