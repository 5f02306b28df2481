#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QVector>

struct DisplayInfo;

// How the enumeration reads one display and cuts a splitter box, a device that
// drives two or three projectors from one graphics output and shows itself as
// one very wide (or very tall) display.

// The number of equal parts a frame of that size is cut into (1, 2 or 3) and
// their direction: side by side from a ratio of 2.5 (three parts from 3.75),
// stacked from 2.5 (three from 5).
struct DisplaySplit {
    int parts = 1;
    Qt::Orientation direction = Qt::Horizontal;
};
DisplaySplit displaySplit(int width, int height);

// The parts of a frame, left to right or top to bottom. Leftover columns or rows
// of an uneven division belong to no part.
QVector<QRect> splitFrame(const QRect &frame, const DisplaySplit &split);

// A renderer name without its maker's words ("ATI Radeon ", "NVIDIA ").
QString cleanRendererName(const QString &renderer);

// What the enumeration asks of each display, with its log lines.
QString graphicsCardIDForDisplay(const DisplayInfo &display);
QString graphicsCardSlotPathForDisplay(const DisplayInfo &display);
QString displayRendererName(const DisplayInfo &display);
QString displayProductName(const DisplayInfo &display);
