#pragma once

#include <QtCore/QtGlobal>

#include <memory>

class QScreen;

// Paces drawing by a screen's refresh: a thread of its own wakes once per
// refresh period of the display it is bound to and calls the output callback.
// Linux gives no vertical-blank event to an X11 client without a GL swap, so
// the period comes from QScreen::refreshRate and the steady clock; a screen
// that reports no usable rate counts as 60 Hz.
//
// Create, set the callback, bind a display and start on the main thread. The
// callback runs on the link's thread: it must only record the blank (an atomic
// store) and return. stop() and the destructor join the thread, so once they
// return no callback runs any more.
class DisplayLink
{
public:
    // now: the steady clock when the link woke, in microseconds; outputTime:
    // when the refresh being announced is due, on the same clock. Returns 0
    // on success (the value is not used further).
    using OutputCallback = int (*)(DisplayLink *link, qint64 now, qint64 outputTime, void *context);

    static constexpr double DefaultRefreshRate = 60.0;

    // A link bound to the primary screen, or to none (60 Hz) without a GUI.
    DisplayLink();
    ~DisplayLink();

    DisplayLink(const DisplayLink &) = delete;
    DisplayLink &operator=(const DisplayLink &) = delete;

    // The link for all active displays: bound to the primary screen. Null
    // when the thread cannot be provided (never on this platform).
    static std::unique_ptr<DisplayLink> createWithActiveDisplays();

    // Only while stopped; false (and nothing changed) while running.
    bool setOutputCallback(OutputCallback callback, void *context);

    // Binds the link to a screen and takes its refresh rate. Null keeps the
    // current binding and returns false. Main thread (QScreen is a GUI object).
    bool setCurrentDisplay(QScreen *screen);
    QScreen *currentDisplay() const;

    // Replaces the rate of the bound screen, in Hz; a value that is not a
    // positive finite number gives DefaultRefreshRate. Takes effect at the
    // next period, also while running. Tests use it for a short, fixed period.
    void setRefreshRate(double hz);
    // The refresh rate the link paces by, in Hz.
    double refreshRate() const;
    // The period in microseconds.
    qint64 refreshPeriod() const;

    // Starts the thread; true when it runs (also when it already ran). False
    // without a callback.
    bool start();
    // Wakes and joins the thread. Nothing when not running. Must not be
    // called from the callback.
    void stop();
    bool isRunning() const;

    // A screen's refresh rate as the link uses it: 60 Hz for none, zero,
    // negative or not a number.
    static double usableRefreshRate(double reported);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
