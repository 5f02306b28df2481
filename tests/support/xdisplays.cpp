#include "tests/support/xdisplays.h"

#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtCore/QRect>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace XDisplays {

namespace {

const int kOutputs = 16;
// A loaded machine's X server may take long to answer; nothing waits this
// long when all is well.
const int kXrandrTimeoutMs = 60000;

QString modeName(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString position(const QPoint &at)
{
    return QStringLiteral("%1x%2").arg(at.x()).arg(at.y());
}

int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

bool xrandr(const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xrandr"), arguments);
    const bool finished = process.waitForFinished(kXrandrTimeoutMs);
    const QString said = QString::fromLocal8Bit(process.readAll());
    const bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && error)
        *error = QStringLiteral("xrandr %1: %2").arg(arguments.join(QLatin1Char(' ')), said);
    return ok;
}

namespace {

// The dummy driver tells its clients of a change only once a client asks for
// the outputs again, as a desktop's own display daemon does after every
// change it makes: the program then hears of it as of a real monitor's.
bool changeAndTell(const QStringList &arguments, QString *error)
{
    const bool ok = xrandr(arguments, error);
    xrandr({QStringLiteral("--query")});
    return ok;
}

} // namespace

bool setMonitors(const QVector<Monitor> &monitors, QString *error)
{
    // A disconnected output of the dummy driver has no modes: each gets the
    // one it is to show first (adding a mode it has already is refused,
    // which changes nothing).
    for (const Monitor &monitor : monitors)
        xrandr({QStringLiteral("--addmode"), monitor.output, modeName(monitor.mode)});
    QStringList arguments;
    QHash<QString, const Monitor *> on;
    for (const Monitor &monitor : monitors)
        on.insert(monitor.output, &monitor);
    // The ones to go off first, so that the desktop never has to hold both.
    for (int i = 0; i < kOutputs; ++i) {
        const QString output = QStringLiteral("DUMMY%1").arg(i);
        if (!on.contains(output))
            arguments << QStringLiteral("--output") << output << QStringLiteral("--off");
    }
    for (const Monitor &monitor : monitors) {
        arguments << QStringLiteral("--output") << monitor.output << QStringLiteral("--mode") << modeName(monitor.mode)
                  << QStringLiteral("--pos") << position(monitor.position);
        if (monitor.primary)
            arguments << QStringLiteral("--primary");
    }
    return changeAndTell(arguments, error);
}

bool switchOff(const QString &output, QString *error)
{
    return changeAndTell({QStringLiteral("--output"), output, QStringLiteral("--off")}, error);
}

bool switchOn(const Monitor &monitor, QString *error)
{
    xrandr({QStringLiteral("--addmode"), monitor.output, modeName(monitor.mode)});
    QStringList arguments{QStringLiteral("--output"), monitor.output, QStringLiteral("--mode"), modeName(monitor.mode),
        QStringLiteral("--pos"), position(monitor.position)};
    if (monitor.primary)
        arguments << QStringLiteral("--primary");
    return changeAndTell(arguments, error);
}

bool makePrimary(const QString &output, QString *error)
{
    return changeAndTell({QStringLiteral("--output"), output, QStringLiteral("--primary")}, error);
}

QImage rootPixels(int xScreen, const QRect &rect)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return QImage();
    QImage result;
    int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(ignoreXError);
    if (xScreen >= 0 && xScreen < ScreenCount(display) && !rect.isEmpty()) {
        XImage *image = XGetImage(display, RootWindow(display, xScreen), rect.x(), rect.y(), unsigned(rect.width()),
            unsigned(rect.height()), AllPlanes, ZPixmap);
        if (image) {
            result = QImage(rect.size(), QImage::Format_RGB32);
            for (int y = 0; y < rect.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
                for (int x = 0; x < rect.width(); ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    line[x] = qRgb(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
                }
            }
            XDestroyImage(image);
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return result;
}

QColor dominantColour(const QImage &image, double *share)
{
    QHash<QRgb, int> counts;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[line[x] | 0xff000000u];
    }
    QRgb best = 0;
    int bestCount = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    const int total = rgb.width() * rgb.height();
    if (share)
        *share = total > 0 ? double(bestCount) / total : 0.0;
    return bestCount > 0 ? QColor(best) : QColor();
}

} // namespace XDisplays
