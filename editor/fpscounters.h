#pragma once

#include <QtCore/QString>

// Frame counters by name (one per view object name, the DMX monitor's...),
// counting frames over 10-second periods. The map is created under a lock on
// first use; the counters themselves are used on the main thread only.

// Counts one frame under the name; true once per completed 10 s period.
bool tickFpsCounter(const QString &name);
// The mean rate of the last completed period of the name, 0 until one
// completed. Creates the counter without counting.
float currentFps(const QString &name);
