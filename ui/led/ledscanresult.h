#pragma once

#include <QtCore/QString>

// One LED fixture found by the scanner: where its first and last pixel lit up
// in the camera picture and where it listens on DMX. Positions are fractions
// of the picture: x = column / width from the left edge, y = 1 - row / height
// (1 at the top edge). A one-pixel fixture has its last pixel on its first.
struct LEDScanResult
{
    float firstX = 0.0f;
    float firstY = 0.0f;
    float lastX = 0.0f;
    float lastY = 0.0f;
    int subnet = 0;
    int universe = 0;
    int startChannel = 0;
    // The fixture definition's full name (group and product).
    QString definitionName;
    // Blue + green + red of the found pixels on the difference picture, 0..765.
    int firstAmplitude = 0;
    int lastAmplitude = 0;
};
