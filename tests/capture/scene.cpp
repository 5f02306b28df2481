/*
 * Renders a synthetic photograph pixel by pixel: photograph() asks projectorPixel() which pattern
 * pixel a camera pixel sees, takes the colour there from sceneColour(), and dims it where the
 * pattern's red channel is 128 or less.
 */
#include "tests/capture/scene.h"

namespace CaptureScene {

QRgb sceneColour(int px, int py, const Geometry &g)
{
    return qRgb(60 + px * 190 / g.projectorWidth, 60 + py * 190 / g.projectorHeight, 200 - px * 100 / g.projectorWidth);
}

bool projectorPixel(int x, int y, const Geometry &g, int *px, int *py)
{
    const int spanX = g.cameraWidth - 2 * g.margin;
    const int spanY = g.cameraHeight - 2 * g.margin;
    // With the default geometry spanX is 180, so x = 10 gives px 0 and x = 189 gives 179 * 160 /
    // 180 = 159, the last column. When false is returned, *px and *py stay unset.
    if (x < g.margin || y < g.margin || x >= g.margin + spanX || y >= g.margin + spanY)
        return false;
    *px = (x - g.margin) * g.projectorWidth / spanX;
    *py = (y - g.margin) * g.projectorHeight / spanY;
    return true;
}

QImage photograph(const QImage &pattern, const Geometry &g)
{
    QImage photo(g.cameraWidth, g.cameraHeight, QImage::Format_RGB32);
    for (int y = 0; y < g.cameraHeight; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < g.cameraWidth; ++x) {
            int px, py;
            if (!projectorPixel(x, y, g, &px, &py)) {
                line[x] = qRgb(30, 30, 30);
                continue;
            }
            const QRgb scene = sceneColour(px, py, g);
            const bool lit = qRed(pattern.pixel(px, py)) > 128;
            line[x] = lit ? scene : qRgb(qRed(scene) / 10, qGreen(scene) / 10, qBlue(scene) / 10);
        }
    }
    return photo;
}

} // namespace CaptureScene
