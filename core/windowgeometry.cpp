/*
 * Decodes the bytes of QWidget::saveGeometry() itself, finds the screen that shares the largest
 * area with the saved rectangle, and shrinks and shifts the rectangle into that screen's available
 * area before applying it. Maximised and full-screen states go to Qt's restoreGeometry() instead.
 * keepWindowOnScreen() runs the same fitting on a window's current rectangle.
 */
#include "core/windowgeometry.h"

#include <QtCore/QDataStream>
#include <QtCore/QRect>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

namespace {

// What QWidget::saveGeometry() writes, versions 1 to 3.
struct SavedGeometry {
    QRect frame;
    QRect normal;
    QRect geometry;
    bool maximized = false;
    bool fullScreen = false;
};

bool readState(const QByteArray &state, SavedGeometry *saved)
{
    if (state.size() < 4)
        return false;
    QDataStream stream(state);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    stream >> magic >> major >> minor;
    if (magic != 0x1D9D0CB || major < 1 || major > 3)
        return false;
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 fullScreen = 0;
    stream >> saved->frame >> saved->normal >> screen >> maximized >> fullScreen;
    if (major > 1) {
        // Read only to step over it: the geometry of version 3 comes after it in the stream.
        qint32 screenWidth = 0;
        stream >> screenWidth;
    }
    if (major > 2)
        stream >> saved->geometry;
    if (stream.status() != QDataStream::Ok)
        return false;
    saved->maximized = maximized != 0;
    saved->fullScreen = fullScreen != 0;
    // Versions 1 and 2 carry no geometry, so the field is still the invalid default QRect and the
    // normal rectangle stands in.
    if (!saved->geometry.isValid())
        saved->geometry = saved->normal;
    return saved->geometry.isValid();
}

QScreen *screenFor(const QRect &rect)
{
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        // Rectangles that do not meet give an empty one of area 0, which cannot beat the starting
        // bestArea.
        const QRect common = screen->availableGeometry() & rect;
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

QRect onScreen(QRect rect)
{
    const QScreen *screen = screenFor(rect);
    if (!screen)
        return rect;
    const QRect room = screen->availableGeometry();
    rect.setWidth(qMin(rect.width(), room.width()));
    rect.setHeight(qMin(rect.height(), room.height()));
    // QRect::right() is left + width - 1, hence the + 1: on a screen from 0 to 1919, a window 800
    // wide gets a left edge of at most 1120.
    rect.moveLeft(qBound(room.left(), rect.left(), room.right() + 1 - rect.width()));
    rect.moveTop(qBound(room.top(), rect.top(), room.bottom() + 1 - rect.height()));
    return rect;
}

} // namespace

bool restoreWindowGeometry(QWidget *window, const QByteArray &state)
{
    SavedGeometry saved;
    if (!window || !readState(state, &saved))
        return false;
    if (saved.maximized || saved.fullScreen)
        return window->restoreGeometry(state);
    // Qt's own restore places the frame from a guess of its height when the
    // window has not been shown yet, which moved the window down at every
    // start; the window's own rectangle needs no guess.
    const QRect target = onScreen(saved.geometry);
    const QSize smallest = window->minimumSize();
    // A minimum size larger than the fitted one wins; the top left corner stays, so the excess
    // goes right and down.
    window->setGeometry(QRect(target.topLeft(), target.size().expandedTo(smallest)));
    return true;
}

void keepWindowOnScreen(QWidget *window)
{
    if (!window)
        return;
    const QRect now = window->geometry();
    const QRect placed = onScreen(now);
    if (placed != now)
        window->setGeometry(placed);
}
