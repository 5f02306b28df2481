#pragma once

class QPainter;
class QPointF;
class QRectF;
class QString;
class QTime;

// Paints the output test card into `rect` (view pixels, top-left corner at
// the origin): border bands, corner targets, a grid, colour bars, a spectrum
// bar, a grey scale, resolution wedges, the output's name, its size
// (`outputSize`, x the width and y the height in scene units) and the current
// time. The card is twelve units high; every position follows from the
// rectangle's size. The caller saves and restores the painter's state.
void drawTestCard(QPainter *painter, const QRectF &rect, const QPointF &outputSize, const QString &outputName);

// The card's information line: "<width> x <height> - hh:mm:ss", the sizes with
// at most six significant digits.
QString testCardInformationLine(const QPointF &outputSize, const QTime &time);

// The pixel size of the card's text for a rectangle of that height: the whole
// part of a 38.4th of it, at least 1.
int testCardFontPixelSize(double height);
