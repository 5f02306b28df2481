#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <functional>

class QPainter;

// Writes one picture: its file name, its size in logical pixels, the scale (1,
// or 2 for the double-resolution companion) and what to paint in logical
// pixels. Returns false when the file could not be written.
using PictureWriter = std::function<bool(
    const QString &name, const QSize &logicalSize, int scale, const std::function<void(QPainter &)> &paint)>;

// The main window's icons: its actions, view tool bars, side-panel tabs, the
// media list's assign button and the media panel's transport, flip, reveal
// and interactive-mode buttons, each with its "@2x" companion.
bool paintWindowIcons(const PictureWriter &write);

// The surface panel's pictures: its add and edit-mode buttons, the surface
// list's eye, lock and group arrows, the line-animation buttons and the 3D
// groups' model-file and render-mode buttons.
bool paintSurfacePanelIcons(const PictureWriter &write);

// The fixture pictures: the fixture panel's add button and DMX address
// switches, the definitions editor's add and mapping-order buttons, the
// definition list's stars and the definition tree's menu marks.
bool paintFixtureIcons(const PictureWriter &write);

// The flip pictures, 24 x 24 logical pixels: a picture frame holding an
// asymmetric motif (a sun at the top left, a slope rising to the right),
// mirrored as the flip state says, with arrows across the flipped axes.
struct FlipColours {
    QColor frame;
    QColor ground;
    QColor sun;
    QColor slope;
    QColor arrows;
};
void paintFlipPicture(QPainter &p, bool horizontal, bool vertical, const FlipColours &colours);
