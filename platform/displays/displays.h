#pragma once

#include <QtCore/QString>
#include <QtCore/QVector>

// The active displays of the machine, as the probes ask for them. The system
// answer comes from Qt's screens; tests replace it with a fixed list.

struct DisplayInfo {
    // Numbers the display within the list of one answer.
    quint32 id = 0;
    // The X screen whose OpenGL renderers drive this display: what a renderer
    // query takes (see platform/gl/renderers.h).
    int glScreen = 0;
    QString name;
};

class DisplayProvider
{
public:
    virtual ~DisplayProvider() = default;
    // The active displays. On failure *ok is false and the list holds what could
    // still be found, possibly nothing.
    virtual QVector<DisplayInfo> activeDisplays(bool *ok) const = 0;
};

// Asks the current provider. ok may be null.
QVector<DisplayInfo> activeDisplays(bool *ok);

// Replaces the system's provider, which nullptr restores. The provider is not
// owned and must outlive its use. Main thread only.
void setDisplayProvider(const DisplayProvider *provider);
