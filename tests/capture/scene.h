#pragma once

#include <QtGui/QImage>

#include <QtCore/QVector>

// A camera looking at a coloured scene lit by the projector: camera pixel
// (x, y) inside the margin sees projector pixel (px, py), stretched so that
// every projector pixel is seen; under a white pattern pixel it shows the
// scene's colour, under a black one a tenth of it. Outside the projector's
// light the scene stays a dull grey whatever is projected.
namespace CaptureScene {

struct Geometry {
    int projectorWidth = 160;
    int projectorHeight = 100;
    int cameraWidth = 200;
    int cameraHeight = 130;
    int margin = 10;
};

// The colour of the scene at projector pixel (px, py).
QRgb sceneColour(int px, int py, const Geometry &g);
// Projector pixel seen by camera pixel (x, y); false outside the light.
bool projectorPixel(int x, int y, const Geometry &g, int *px, int *py);
// The camera's photograph of a pattern image of the projector's size.
QImage photograph(const QImage &pattern, const Geometry &g);

} // namespace CaptureScene
