#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QVector>

class QScreen;

// The active displays of the machine: where they lie on the desktop, their
// current mode, their names and the graphics card that drives them. The system
// answer comes from Qt's screens, XRandR (modes, EDID) and the kernel's DRM tree
// in /sys/class/drm (card and connector); tests replace it with a fixed list.

struct DisplayMode {
    int width = 0;
    int height = 0;
    // Hz; 0 when the window system does not say.
    double refreshRate = 0.0;
};

struct DisplayInfo {
    // Numbers the display within the list of one answer.
    quint32 id = 0;
    // The X screen whose OpenGL renderers drive this display: what a renderer
    // query takes (see platform/gl/renderers.h).
    int glScreen = 0;
    // The window system's name of the connector ("HDMI-1").
    QString name;

    // The monitor's own product name (from its EDID); empty when it gives none.
    QString productName;
    // The display's frame on the desktop in device-independent pixels, y down,
    // inclusive right and bottom edges (QRect's own convention).
    QRect geometry;
    // The frame less the panels and docks of the desktop.
    QRect availableGeometry;
    // The window system's primary display.
    bool primary = false;
    DisplayMode currentMode;

    // The PCI device of the graphics card ("0000:01:00.0") with its vendor and
    // device ids; empty and 0 when the card could not be found.
    QString cardId;
    quint32 vendorId = 0;
    quint32 deviceId = 0;
    // The card's connector the display hangs on, as its path in the kernel's
    // device tree; empty when it could not be found.
    QString slotPath;
    // GL_RENDERER of the renderer that draws the display; empty when no OpenGL
    // context could be made.
    QString rendererName;
};

class DisplayProvider
{
public:
    virtual ~DisplayProvider() = default;
    // The active displays. On failure *ok is false and the list holds what could
    // still be found, possibly nothing.
    virtual QVector<DisplayInfo> activeDisplays(bool *ok) const = 0;
};

// Asks the current provider. ok may be null. Main thread only.
QVector<DisplayInfo> activeDisplays(bool *ok);

// Replaces the system's provider, which nullptr restores. The provider is not
// owned and must outlive its use. Main thread only.
void setDisplayProvider(const DisplayProvider *provider);

// Tells when the desktop's displays change: one was added or removed, or one
// changed its frame or became the primary display. Every such event is passed
// on at once, none is merged. Main thread only.
class DisplayWatcher : public QObject
{
    Q_OBJECT

public:
    explicit DisplayWatcher(QObject *parent = nullptr);

Q_SIGNALS:
    void displaysChanged();

private:
    void watch(QScreen *screen);
};

// Where a display hangs in the kernel's DRM tree (drmRoot, normally
// "/sys/class/drm"), found by the EDID the display sent, which the kernel keeps
// beside each connector. Without a matching connector, and with exactly one
// card in the tree, that card is still named (no slot path).
struct DrmConnectorInfo {
    QString slotPath;
    QString cardId;
    quint32 vendorId = 0;
    quint32 deviceId = 0;
};
DrmConnectorInfo findDrmConnector(const QByteArray &edid, const QString &drmRoot);

// The monitor name descriptor of an EDID base block; empty when there is none.
QString edidProductName(const QByteArray &edid);
