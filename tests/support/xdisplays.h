#pragma once

// The X server of a test of several displays (KORVALITE_TEST_OWN_DISPLAY set
// to "xorg" or "screens:N", see testmain.cpp), changed and read as the window
// system itself would: monitors switched with xrandr, the screens' pixels read
// from their root windows.
#include <QtCore/QPoint>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QImage>

namespace XDisplays {

// One monitor of the dummy driver's outputs (DUMMY0 to DUMMY15).
struct Monitor {
    QString output;
    QSize mode;
    QPoint position;
    bool primary = false;
};

// Runs xrandr on the test's display with the arguments; false (and the
// words it said in *error) when it failed.
bool xrandr(const QStringList &arguments, QString *error = nullptr);

// Switches exactly these monitors on, with their modes, places and the
// primary flag, and every other output of the dummy driver off.
bool setMonitors(const QVector<Monitor> &monitors, QString *error = nullptr);

// Switches one output off, as a cable pulled or a projector's power cut does.
bool switchOff(const QString &output, QString *error = nullptr);
// Switches one output on again with the mode at the place given.
bool switchOn(const Monitor &monitor, QString *error = nullptr);
// Makes the output the desktop's primary display.
bool makePrimary(const QString &output, QString *error = nullptr);

// The pixels of the X screen's root window (what the screen shows, windows
// included) within the rectangle, read on a connection of our own; a null
// image when the display cannot be read.
QImage rootPixels(int xScreen, const QRect &rect);

// The colour most of the rectangle's pixels have, and the share of the
// pixels that have it (0 to 1); exact colours, no tolerance.
QColor dominantColour(const QImage &image, double *share = nullptr);

} // namespace XDisplays
