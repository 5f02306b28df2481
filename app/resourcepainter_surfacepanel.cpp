// Build tool, third part: the surface panel's pictures (the add buttons, the
// edit-mode buttons, the list's eye, lock and group arrows, the line-animation
// buttons, the 3D groups' model-file and render-mode buttons). Same manner as
// the window's icons: one glyph per picture, grey at rest, cyan when pressed
// or on, dimmed for a state inherited from a group.

#include "app/resourcepainter_icons.h"

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>

#include <cmath>

namespace {

// The paint functions take their colour as a parameter and never choose one of these four; the
// list in paintSurfacePanelIcons pairs glyph and colour.
const QColor Rest(193, 193, 193);
const QColor On(11, 215, 243);
const QColor Dim(120, 120, 120);
// Dark ink for the surface list's plain states: the eyes, the closed lock and the group arrows.
// The buttons start from Rest instead.
const QColor Ink(40, 40, 40);

using Glyph = std::function<void(QPainter &, const QColor &)>;

// Round caps and joins run half the pen's width past the given points, so a glyph needs that much
// room at its edges. At width 1.8 a corner at x = 18 reaches 18.9.
QPen pen(const QColor &colour, qreal width = 1.6)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// --- Add buttons, 22 x 22 ---------------------------------------------------------------

void paintQuad(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(4, 17), QPointF(18, 18), QPointF(17, 4), QPointF(6, 5)}));
}

void paintLine(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 2.2));
    p.drawLine(QPointF(4, 17), QPointF(18, 5));
    // The pen goes off before the end dots are filled, as a stroke would widen them. With a radius
    // of 2 they are 4 across and stand out from the line's 2.2.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(4, 17), 2, 2);
    p.drawEllipse(QPointF(18, 5), 2, 2);
}

void paintTriangle(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(3, 18), QPointF(11, 4), QPointF(19, 18)}));
}

void paintEllipse(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(11, 11), 7.5, 7.5);
}

void paintPolygon(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(4, 14), QPointF(8, 4), QPointF(17, 6), QPointF(19, 15), QPointF(10, 19)}));
}

void paintMask(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath path;
    path.addRect(QRectF(3, 4, 16, 14));
    path.addEllipse(QPointF(11, 11), 4.5, 4.5);
    // Under the odd-even rule a point inside both outlines is counted twice and stays empty, so
    // the disc becomes a see-through hole of radius 4.5 in the rectangle.
    path.setFillRule(Qt::OddEvenFill);
    p.drawPath(path);
}

void paint3D(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    // The top face is a closed rhombus; the five lines below add three uprights of length 7 and
    // the two lower edges. The edges hidden behind the box are left out.
    p.drawPolygon(QPolygonF({QPointF(4, 8), QPointF(11, 4), QPointF(18, 8), QPointF(11, 12)}));
    p.drawLine(QPointF(4, 8), QPointF(4, 15));
    p.drawLine(QPointF(18, 8), QPointF(18, 15));
    p.drawLine(QPointF(11, 12), QPointF(11, 19));
    p.drawLine(QPointF(4, 15), QPointF(11, 19));
    p.drawLine(QPointF(18, 15), QPointF(11, 19));
}

void paintGroup(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3, 3, 10, 8));
    p.drawRect(QRectF(9, 11, 10, 8));
    // Half-pixel coordinates keep this thin frame sharp: a stroke of width 1 centred on 1.5 covers
    // 1 to 2, exactly one pixel at scale 1. The far side, at 20.5, covers 20 to 21 and leaves the
    // same margin of 1.
    p.setPen(QPen(c, 1, Qt::DotLine));
    p.drawRect(QRectF(1.5, 1.5, 19, 19));
}

// --- Edit-mode buttons, 20 x 20 --------------------------------------------------------

void paintModeNormal(QPainter &p, const QColor &c)
{
    // An arrow pointer.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(6, 16), QPointF(9, 13), QPointF(12, 18), QPointF(14, 17),
        QPointF(11, 12), QPointF(15, 12)}));
}

void paintModeEdit(QPainter &p, const QColor &c)
{
    // A path with its points.
    p.setPen(pen(c, 1.4));
    p.drawLine(QPointF(4, 15), QPointF(10, 5));
    p.drawLine(QPointF(10, 5), QPointF(16, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // These are the same three points the lines above join, so a moved corner has to change in
    // both places. Taking (2, 2) off centres the square: the point (10, 5) gets one from (8, 3) to
    // (12, 7).
    for (const QPointF &point : {QPointF(4, 15), QPointF(10, 5), QPointF(16, 14)})
        p.drawRect(QRectF(point - QPointF(2, 2), QSizeF(4, 4)));
}

void paintModeAdd(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 2.2));
    p.drawLine(QPointF(10, 4), QPointF(10, 16));
    p.drawLine(QPointF(4, 10), QPointF(16, 10));
}

// --- Surface list, 16 x 16 --------------------------------------------------------------

void paintEye(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    QPainterPath lid;
    lid.moveTo(1.5, 8);
    // A quadratic curve reaches only halfway to its control point. From y = 8 towards 1.5 the lid
    // peaks at 4.75, and its lower half mirrors that at 11.25, which leaves room for the pupil
    // from 5.5 to 10.5.
    lid.quadTo(8, 1.5, 14.5, 8);
    lid.quadTo(8, 14.5, 1.5, 8);
    p.drawPath(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
}

void paintClosedEye(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    QPainterPath lid;
    lid.moveTo(1.5, 7);
    // The lid sags to y = 9.75 in the middle, just above the lashes, which start at 10.
    lid.quadTo(8, 12.5, 14.5, 7);
    p.drawPath(lid);
    for (const qreal x : {4.0, 8.0, 12.0})
        p.drawLine(QPointF(x, 10), QPointF(x, 12.5));
}

// Draws the shackle as a stroked path and then the filled body. Both states share the body and the
// right-hand post at x = 11; only the side to which the arc swings differs.
void paintPadlock(QPainter &p, const QColor &c, bool closed)
{
    p.setPen(pen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    if (closed) {
        shackle.moveTo(5, 8);
        shackle.lineTo(5, 5.5);
        // Qt counts angles counter-clockwise from three o'clock, so 180 is the arc's left end, (5,
        // 5.5), where the path already stands. The sweep of -180 runs over the top to (11, 5.5); a
        // positive one would run underneath.
        shackle.arcTo(QRectF(5, 2.5, 6, 6), 180, -180);
        shackle.lineTo(11, 8);
    } else {
        shackle.moveTo(11, 8);
        shackle.lineTo(11, 5.5);
        // The arc starts at the post and swings away to the right, with no second leg coming down,
        // which makes the lock look open.
        shackle.arcTo(QRectF(11, 2.5, 6, 6), 180, -180);
    }
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The body comes last so that it covers the round ends of the shackle at y = 8.
    p.drawRoundedRect(QRectF(3.5, 8, 9, 6.5), 1, 1);
}

// Expanded points down, collapsed points right.
void paintArrow(QPainter &p, const QColor &c, bool expanded)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    if (expanded)
        p.drawPolygon(QPolygonF({QPointF(2, 5), QPointF(14, 5), QPointF(8, 12)}));
    else
        p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(12, 8), QPointF(4, 14)}));
}

// --- Line-animation buttons, 21 x 21 ---------------------------------------------------

void paintGotoBegin(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(5, 5, 2, 11));
    p.drawPolygon(QPolygonF({QPointF(16, 5), QPointF(16, 16), QPointF(8, 10.5)}));
}

// One frame on or back: a bar after (or before) a small triangle. 21 x 21.
void paintStep(QPainter &p, const QColor &c, bool backward)
{
    // Mirrors the drawing by mapping x to 21 - x, so the bar at 14 to 16 lands at 5 to 7. The
    // shift must come before the scale, or the glyph would fall outside the picture. The 21 is the
    // picture's width and has to follow it. The painter stays mirrored on return.
    if (backward) {
        p.translate(21, 0);
        p.scale(-1, 1);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(5, 5), QPointF(13, 10.5), QPointF(5, 16)}));
    p.drawRect(QRectF(14, 5, 2, 11));
}

// The output tab's small buttons, 16 x 16: a size copied (two frames, one
// over the other), a file read again (a circling arrow) and a file opened
// (a folder).
void paintCopySize(QPainter &p, const QColor &c)
{
    p.setPen(QPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2, 2, 8, 8));
    // The brush is set only now, so the first frame stays an outline and the second, being filled,
    // hides its lower right corner.
    p.setBrush(c);
    p.drawRect(QRectF(6, 6, 8, 8));
}

void paintReload(QPainter &p, const QColor &c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree, counter-clockwise. The arc starts at the top, 90
    // degrees, and runs by the left and the bottom to the right-hand side, leaving the top right
    // quarter open for the arrowhead.
    p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The head is centred on y = 3, the arc's upper end, and points right, so the arrow reads as
    // turning clockwise.
    p.drawPolygon(QPolygonF({QPointF(8, 0.5), QPointF(12, 3), QPointF(8, 5.5)}));
}

void paintFolder(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(1.5, 3), QPointF(6, 3), QPointF(7.5, 5), QPointF(14.5, 5), QPointF(14.5, 13.5),
        QPointF(1.5, 13.5)}));
}

void paintPlay(QPainter &p, const QColor &c, bool backward)
{
    // Same mirroring as in paintStep: the tip at x = 16 moves to 5.
    if (backward) {
        p.translate(21, 0);
        p.scale(-1, 1);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(16, 10.5), QPointF(6, 17)}));
}

// --- 3D groups: model file and render modes, 20 x 20 -----------------------------------

void paintLoad(QPainter &p, const QColor &c)
{
    // An open folder with an arrow coming out of it.
    p.setPen(pen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    // A polyline is not closed, so a gap remains between the last point, (5, 7), and the first,
    // (3, 8).
    p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(3, 16), QPointF(17, 16), QPointF(17, 9), QPointF(10, 9),
        QPointF(8.5, 7), QPointF(5, 7)}));
    p.drawLine(QPointF(12, 13), QPointF(12, 3.5));
    p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(12, 3.5), QPointF(15, 6.5)}));
}

// The corners of the cube the render-mode pictures share: a front face and
// the top and right faces seen from above right.
const QPolygonF CubeFront({QPointF(3, 7), QPointF(13, 7), QPointF(13, 17), QPointF(3, 17)});
// Top and side both recede by (4, -4) from the front face: its corner (13, 7) goes to (17, 3), a
// point the two faces share. Change one polygon and the others must follow for the edges to meet.
const QPolygonF CubeTop({QPointF(3, 7), QPointF(7, 3), QPointF(17, 3), QPointF(13, 7)});
const QPolygonF CubeSide({QPointF(13, 7), QPointF(17, 3), QPointF(17, 13), QPointF(13, 17)});

void paintWireframe(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    for (const QPolygonF &face : {CubeFront, CubeTop, CubeSide})
        p.drawPolygon(face);
    // The hidden edges, thinner: the picture is of edges only.
    p.setPen(QPen(c, 0.7, Qt::DotLine));
    // The three hidden edges meet in the back corner (7, 13), which is the front's (3, 17) moved
    // by the same (4, -4). No polygon holds that corner, so it must be kept in step by hand.
    p.drawLine(QPointF(7, 3), QPointF(7, 13));
    p.drawLine(QPointF(7, 13), QPointF(3, 17));
    p.drawLine(QPointF(7, 13), QPointF(17, 13));
}

void paintSolid(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(CubeFront);
    // Without outlines, only the shade separates the faces. For Rest, brightness 193 drops to
    // about 154 on the side and rises to about 222 on top. On starts at 243, too bright to be
    // raised by 15 percent, so Qt lowers its saturation and the top turns paler.
    p.setBrush(c.darker(125));
    p.drawPolygon(CubeSide);
    p.setBrush(c.lighter(115));
    p.drawPolygon(CubeTop);
}

void paintTexture(QPainter &p, const QColor &c)
{
    // A chequered front face on an outlined cube.
    p.setPen(pen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    for (const QPolygonF &face : {CubeFront, CubeTop, CubeSide})
        p.drawPolygon(face);
    // Four cells of 2.5 fill the front face's side of 10. Cells whose row and column add up to an
    // even number are painted, starting with the one at (3, 7). A pen would make them spill over
    // their neighbours.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if ((row + column) % 2 == 0)
                p.drawRect(QRectF(3 + column * 2.5, 7 + row * 2.5, 2.5, 2.5));
}

void paintLighting(QPainter &p, const QColor &c)
{
    // A sun: a disc and its rays.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(10, 10), 3.5, 3.5);
    p.setPen(pen(c, 1.4));
    for (int ray = 0; ray < 8; ++ray) {
        // Eight rays lie 45 degrees apart. Since y grows downwards, ray 2 points down, from (10,
        // 15.5) to (10, 18). Starting at 5.5 leaves a gap around the disc of radius 3.5.
        const double angle = ray * 3.14159265358979 / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        p.drawLine(QPointF(10, 10) + 5.5 * direction, QPointF(10, 10) + 8 * direction);
    }
}

// One entry of the list; it yields two files, the plain one and its "@2x" companion.
struct Picture {
    // Base name, without scale mark or extension; the writing loop adds both.
    QString name;
    QSize size;
    Glyph glyph;
    QColor colour;
};

} // namespace

// Collects all pictures in a list first and writes them in one loop at the end, so a new picture
// needs only an entry. Returns false if at least one file failed.
bool paintSurfacePanelIcons(const PictureWriter &write)
{
    // The glyphs draw at fixed coordinates and do not scale to these sizes, so a changed size
    // means redrawing the glyphs that use it.
    const QSize add(22, 22);
    const QSize mode(20, 20);
    const QSize row(16, 16);
    const QSize small(21, 21);

    QList<Picture> pictures;
    const struct {
        const char *name;
        Glyph glyph;
        // Spelled out in full because the names follow no single pattern: "quad" goes with
        // "quad_pressed", but "group" with "groupSel".
        const char *pressed;
    } addButtons[] = {
        {"quad", paintQuad, "quad_pressed"},
        {"line", paintLine, "line_pressed"},
        {"triangle", paintTriangle, "triangle_pressed"},
        {"ellipse", paintEllipse, "ellipse_pressed"},
        {"polygon", paintPolygon, "polygon_pressed"},
        {"mask", paintMask, "mask_pressed"},
        {"3d", paint3D, "3d_pressed"},
        {"group", paintGroup, "groupSel"},
    };
    for (const auto &button : addButtons) {
        pictures.append({QLatin1String(button.name), add, button.glyph, Rest});
        pictures.append({QLatin1String(button.pressed), add, button.glyph, On});
    }
    const struct {
        const char *name;
        Glyph glyph;
    } modes[] = {{"mode_normal", paintModeNormal}, {"mode_edit", paintModeEdit}, {"mode_add", paintModeAdd}};
    for (const auto &entry : modes) {
        pictures.append({QLatin1String(entry.name), mode, entry.glyph, Rest});
        // The name for the on state is derived here, so "mode_edit" also gives "mode_edit_on".
        pictures.append({QLatin1String(entry.name) + QStringLiteral("_on"), mode, entry.glyph, On});
    }
    // A Glyph takes only painter and colour, so small lambdas fix the extra argument of
    // paintPadlock; the arrow, step and play entries do the same.
    const auto locked = [](QPainter &p, const QColor &c) { paintPadlock(p, c, true); };
    const auto unlocked = [](QPainter &p, const QColor &c) { paintPadlock(p, c, false); };
    pictures.append({QStringLiteral("visible"), row, paintEye, Ink});
    pictures.append({QStringLiteral("hidden"), row, paintClosedEye, Ink});
    pictures.append({QStringLiteral("hiddenDisabled"), row, paintEye, Dim});
    pictures.append({QStringLiteral("superhiddenvisible"), row, paintClosedEye, Dim});
    pictures.append({QStringLiteral("surface_locked"), row, locked, Ink});
    pictures.append({QStringLiteral("surface_unlocked"), row, unlocked, Dim});
    pictures.append({QStringLiteral("surface_lockedDisabled"), row, locked, Dim});
    // Same glyph and colour as the entry before, written under a second name.
    pictures.append({QStringLiteral("superhiddenlocked"), row, locked, Dim});
    // The output tab's aspect-ratio lock: open when off, closed when on.
    pictures.append({QStringLiteral("output_unlocked"), row, unlocked, Rest});
    pictures.append({QStringLiteral("output_locked"), row, locked, On});
    pictures.append({QStringLiteral("group_expandArrow"), row,
        [](QPainter &p, const QColor &c) { paintArrow(p, c, true); }, Ink});
    pictures.append({QStringLiteral("group_collapseArrow"), row,
        [](QPainter &p, const QColor &c) { paintArrow(p, c, false); }, Ink});
    pictures.append({QStringLiteral("movie_gotobegin"), small, paintGotoBegin, Rest});
    pictures.append({QStringLiteral("movie_nextframe"), small,
        [](QPainter &p, const QColor &c) { paintStep(p, c, false); }, Rest});
    pictures.append({QStringLiteral("movie_prevframe"), small,
        [](QPainter &p, const QColor &c) { paintStep(p, c, true); }, Rest});
    pictures.append({QStringLiteral("output_copysize"), row, paintCopySize, Rest});
    pictures.append({QStringLiteral("file_reload"), row, paintReload, Rest});
    pictures.append({QStringLiteral("file_open"), row, paintFolder, Rest});
    pictures.append({QStringLiteral("movie_play"), small,
        [](QPainter &p, const QColor &c) { paintPlay(p, c, false); }, Rest});
    pictures.append({QStringLiteral("movie_play_backward"), small,
        [](QPainter &p, const QColor &c) { paintPlay(p, c, true); }, On});

    const QSize render(20, 20);
    pictures.append({QStringLiteral("load_button"), render, paintLoad, Rest});
    const struct {
        const char *name;
        Glyph glyph;
    } renderModes[] = {{"wireframe", paintWireframe}, {"solid", paintSolid}, {"texture", paintTexture},
        {"lighting", paintLighting}};
    for (const auto &entry : renderModes) {
        pictures.append({QLatin1String(entry.name), render, entry.glyph, Rest});
        pictures.append({QLatin1String(entry.name) + QStringLiteral("_on"), render, entry.glyph, On});
    }

    bool ok = true;
    for (const Picture &picture : pictures) {
        // Glyph and colour are captured by value, so the paint function does not depend on the
        // list entry.
        const Glyph glyph = picture.glyph;
        const QColor colour = picture.colour;
        const auto paint = [glyph, colour](QPainter &p) { glyph(p, colour); };
        ok = write(picture.name + QStringLiteral(".png"), picture.size, 1, paint) && ok;
        ok = write(picture.name + QStringLiteral("@2x.png"), picture.size, 2, paint) && ok;
    }
    return ok;
}
