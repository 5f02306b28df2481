/*
 * Turns one Case into both a drawing and the place its line must land, so a test can compare what
 * was read with a result computed apart from it. markup() writes the attribute texts out
 * unchanged, while landed() sends both ends of the line through land(). That function resolves the
 * viewports from the outermost inwards, then carries the point back out through them. cases()
 * supplies the table, with viewport() and moved() building its levels. Nothing is kept between
 * calls, but markup() and land() must agree on what counts as absent: an empty text or a null
 * viewBox.
 */
#pragma once

// Drawings with svg elements inside the root, and where their one line must
// land, worked out from the attributes alone: each inner viewport places its
// viewBox, scaled and aligned by its preserveAspectRatio, at its x and y.
// Shared by the reader's tests and the line import's.

#include <QtCore/QByteArray>
#include <QtCore/QLineF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <vector>

namespace SvgViewports {

// One inner svg element, outermost first, with the move of a group around it.
struct Level {
    QPointF move;           // the group's translate(); (0, 0): no group
    // Kept as texts so that a percentage reaches the drawing as written and is resolved only in
    // land().
    QString x, y, width, height; // attribute texts; empty: absent
    // Null means that both sides are 0. A viewBox that is present needs two nonzero sides, as
    // land() divides by them.
    QRectF viewBox;         // null: absent
    QString aspect;         // preserveAspectRatio; empty: absent
};

struct Case {
    const char *name;
    QSizeF root;            // the root's width and height (it has no viewBox)
    std::vector<Level> levels;
    QLineF line;            // in the innermost element's units
};

// Twelve significant digits keep 0.1 as "0.1" rather than its full binary expansion, and the
// decimal sign is a point in every locale.
inline QByteArray number(double v)
{
    return QByteArray::number(v, 'g', 12);
}

// The drawing, its line drawn with `lineAttributes`.
inline QByteArray markup(const Case &c, const QByteArray &lineAttributes)
{
    // The opening tags grow at the end and the closing tags at the front, so the elements close in
    // the reverse of the order they opened.
    QByteArray open, close;
    for (const Level &level : c.levels) {
        // The group opens before its svg, so the move counts in the parent's units, as land()
        // applies it after placing the viewport.
        if (!level.move.isNull()) {
            open += "<g transform=\"translate(" + number(level.move.x()) + " " + number(level.move.y()) + ")\">";
            close.prepend("</g>");
        }
        open += "<svg";
        const auto attribute = [&](const char *name, const QString &value) {
            // An absent attribute is left out altogether, not written with an empty value, so the
            // reader's own defaults are put to the test.
            if (!value.isEmpty())
                open += QByteArray(" ") + name + "=\"" + value.toLatin1() + "\"";
        };
        attribute("x", level.x);
        attribute("y", level.y);
        attribute("width", level.width);
        attribute("height", level.height);
        if (!level.viewBox.isNull())
            attribute("viewBox", QString::fromLatin1(number(level.viewBox.x()) + " " + number(level.viewBox.y()) + " "
                + number(level.viewBox.width()) + " " + number(level.viewBox.height())));
        attribute("preserveAspectRatio", level.aspect);
        open += ">";
        close.prepend("</svg>");
    }
    const QLineF &l = c.line;
    // The root gets no viewBox, so one unit directly inside it is one pixel of the drawing.
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(c.root.width())
        + "\" height=\"" + number(c.root.height()) + "\">" + open + "<path " + lineAttributes + " d=\"M "
        + number(l.x1()) + " " + number(l.y1()) + " L " + number(l.x2()) + " " + number(l.y2()) + "\"/>" + close
        + "</svg>\n";
}

// A length or a percentage of `reference`; `fallback` when absent.
inline double resolve(const QString &text, double reference, double fallback)
{
    if (text.isEmpty())
        return fallback;
    if (text.endsWith(QLatin1Char('%')))
        return text.chopped(1).toDouble() / 100.0 * reference;
    return text.toDouble();
}

// A viewport with its percentages and defaults resolved, in the units of its parent.
struct Placed {
    double x, y, w, h;
};

// Where a point of the innermost units lands in the drawing's pixels, and
// the scale of each axis on the way.
inline QPointF land(const Case &c, QPointF p, double *scaleX = nullptr, double *scaleY = nullptr)
{
    // Outermost first: each viewport in the units its parent establishes.
    std::vector<Placed> placed;
    double parentW = c.root.width(), parentH = c.root.height();
    for (const Level &level : c.levels) {
        // x and width refer to the parent's width, y and height to its height. An absent position
        // is 0 and an absent size fills the parent.
        const Placed v{resolve(level.x, parentW, 0.0), resolve(level.y, parentH, 0.0),
            resolve(level.width, parentW, parentW), resolve(level.height, parentH, parentH)};
        placed.push_back(v);
        // Percentages further in refer to the viewBox where there is one: a 200 wide viewport with
        // a 20 wide viewBox makes "50%" inside it 10, not 100.
        parentW = level.viewBox.isNull() ? v.w : level.viewBox.width();
        parentH = level.viewBox.isNull() ? v.h : level.viewBox.height();
    }
    double totalX = 1.0, totalY = 1.0;
    // Innermost first, since each pass turns the point into the units of the next level out.
    // Testing before the decrement ends the unsigned count at 0, also when there are no levels.
    for (size_t k = c.levels.size(); k-- > 0;) {
        const Level &level = c.levels[k];
        const Placed &v = placed[k];
        if (level.viewBox.isNull()) {
            p = QPointF(v.x + p.x(), v.y + p.y());
        } else {
            const QRectF &box = level.viewBox;
            // The scales that would fill each axis: a 10x5 box in a 120x100 viewport gives 12 and
            // 20. "meet" then takes 12 for both, "slice" 20.
            double sx = v.w / box.width(), sy = v.h / box.height();
            double alignX = 0.5, alignY = 0.5;
            // The first word is the alignment, the second meet or slice. Anything but "slice"
            // there, or no second word, counts as meet.
            const QStringList words = level.aspect.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString align = words.isEmpty() ? QStringLiteral("xMidYMid") : words.first();
            if (align != QLatin1String("none")) {
                const bool slice = words.size() > 1 && words.at(1) == QLatin1String("slice");
                sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
                const auto where = [](const QString &word) {
                    return word == QLatin1String("Min") ? 0.0 : word == QLatin1String("Max") ? 1.0 : 0.5;
                };
                // "xMinYMax" holds its x part at 1 and its y part at 5, three letters each, here
                // "Min" and "Max".
                alignX = where(align.mid(1, 3));
                alignY = where(align.mid(5, 3));
            } else {
                // With separate scales the box fills the viewport exactly, so there is no room
                // left to align in.
                alignX = alignY = 0.0;
            }
            // The share of the leftover room comes first, then the point from the box's origin. In
            // "meet, xMidYMid" the scale is 12 and 100 - 60 = 40 is left in height, so (1, 1)
            // lands at (20 + 12, 30 + 20 + 12) = (32, 62). For slice the room is negative and
            // shifts the box outwards: 50 - 100 = -50, half of it -25.
            p = QPointF(v.x + alignX * (v.w - box.width() * sx) + (p.x() - box.x()) * sx,
                v.y + alignY * (v.h - box.height() * sy) + (p.y() - box.y()) * sy);
            totalX *= sx;
            totalY *= sy;
        }
        // Added after this level's own scaling, which must not touch it; the levels further out
        // still scale it. A move of (1, 0.5) inside a viewport scaled by 10 comes to (10, 5)
        // pixels.
        p += level.move;
    }
    if (scaleX)
        *scaleX = totalX;
    if (scaleY)
        *scaleY = totalY;
    return p;
}

// Mapping the ends is enough: each level only scales and shifts, so a straight line stays
// straight.
inline QLineF landed(const Case &c)
{
    return QLineF(land(c, c.line.p1()), land(c, c.line.p2()));
}

// Takes numbers and stores them as texts, with six significant digits. Without an aspect the
// attribute stays out of the drawing.
inline Level viewport(double x, double y, double w, double h, const QRectF &box, const QString &aspect = QString())
{
    Level level;
    level.x = QString::number(x);
    level.y = QString::number(y);
    level.width = QString::number(w);
    level.height = QString::number(h);
    level.viewBox = box;
    level.aspect = aspect;
    return level;
}

// Works on its own copy, so a level passed in by name keeps its move.
inline Level moved(Level level, const QPointF &move)
{
    level.move = move;
    return level;
}

// The cases: each keeps its line inside what its viewports show, as a
// renderer clips to them.
inline std::vector<Case> cases()
{
    const QSizeF root(320, 240);
    const QRectF box10x5(0, 0, 10, 5);
    const QRectF box10x10(0, 0, 10, 10);
    // Used inside a 20x10 viewBox, where it resolves to x 10, y 1, width 5 and height 8. The scale
    // is min(1.25, 2) = 1.25 and half of the 3 left in height is 1.5, so (0.5, 0.5) goes to
    // (10.625, 3.125). Its move, the outer scale of 10 and the outer offsets then bring it to
    // (166.25, 86.25).
    Level percentages;
    percentages.x = QStringLiteral("50%");
    percentages.y = QStringLiteral("10%");
    percentages.width = QStringLiteral("25%");
    percentages.height = QStringLiteral("80%");
    percentages.viewBox = QRectF(0, 0, 4, 4);
    percentages.aspect = QStringLiteral("xMinYMid meet");
    // No size and no viewBox: a pure shift, (1, 1) to (101, 51).
    Level bare;
    bare.x = QStringLiteral("100");
    bare.y = QStringLiteral("50");
    Level nestedBare;
    nestedBare.x = QStringLiteral("2");
    nestedBare.y = QStringLiteral("1");
    Level boxOnly;
    boxOnly.viewBox = QRectF(0, 0, 32, 24);
    // The slice lines differ because each alignment shows another part of the 10 high box: y 0 to
    // 5 for YMin, 2.5 to 7.5 for YMid, 5 to 10 for YMax. A changed case must keep its line inside
    // that part.
    return {
        {"viewBox, default aspect", root, {viewport(100, 50, 100, 50, box10x5)}, QLineF(1, 1, 9, 4)},
        {"meet, xMinYMin", root, {viewport(20, 30, 120, 100, box10x5, "xMinYMin meet")}, QLineF(1, 1, 9, 4)},
        {"meet, xMidYMid", root, {viewport(20, 30, 120, 100, box10x5, "xMidYMid meet")}, QLineF(1, 1, 9, 4)},
        {"meet, xMaxYMax", root, {viewport(20, 30, 120, 100, box10x5, "xMaxYMax meet")}, QLineF(1, 1, 9, 4)},
        {"meet, xMaxYMin, wide viewport", root, {viewport(20, 30, 280, 50, box10x5, "xMaxYMin")},
            QLineF(1, 1, 9, 4)},
        {"meet, xMinYMax, wide viewport", root, {viewport(20, 30, 280, 50, box10x5, "xMinYMax")},
            QLineF(1, 1, 9, 4)},
        {"slice, xMidYMid", root, {viewport(100, 50, 100, 50, box10x10, "xMidYMid slice")}, QLineF(1, 3, 9, 7)},
        {"slice, xMinYMin", root, {viewport(100, 50, 100, 50, box10x10, "xMinYMin slice")}, QLineF(1, 1, 9, 4)},
        {"slice, xMaxYMax", root, {viewport(100, 50, 100, 50, box10x10, "xMaxYMax slice")}, QLineF(1, 6, 9, 9)},
        {"none", root, {viewport(20, 40, 200, 50, box10x10, "none")}, QLineF(1, 1, 9, 9)},
        {"viewBox with an offset origin", root, {viewport(100, 50, 100, 50, QRectF(-5, -5, 10, 5))},
            QLineF(-4, -4, 4, -1)},
        {"inside a translated group", root, {moved(viewport(100, 50, 100, 50, box10x5), QPointF(30, 20))},
            QLineF(1, 1, 9, 4)},
        {"nested inner svg", root,
            {viewport(40, 40, 200, 100, QRectF(0, 0, 20, 10)), viewport(10, 0, 10, 10, QRectF(0, 0, 1, 1))},
            QLineF(0.1, 0.1, 0.9, 0.9)},
        {"nested, moved, in percentages", root,
            {moved(viewport(40, 40, 200, 100, QRectF(0, 0, 20, 10)), QPointF(10, 10)),
                moved(percentages, QPointF(1, 0.5))},
            QLineF(0.5, 0.5, 3.5, 3.5)},
        {"missing viewBox", root, {bare}, QLineF(1, 1, 90, 40)},
        {"missing viewBox, inside one with a viewBox", root, {viewport(50, 50, 100, 50, box10x5), nestedBare},
            QLineF(1, 1, 5, 3)},
        {"viewBox alone: the whole parent viewport", root, {boxOnly}, QLineF(2, 2, 30, 20)},
    };
}

} // namespace SvgViewports
