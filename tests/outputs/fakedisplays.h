#pragma once

#include "platform/displays/displays.h"

// A fixed list of displays in place of the machine's, installed while it lives.
class FakeDisplays : public DisplayProvider
{
public:
    FakeDisplays() { setDisplayProvider(this); }
    ~FakeDisplays() override { setDisplayProvider(nullptr); }
    FakeDisplays(const FakeDisplays &) = delete;
    FakeDisplays &operator=(const FakeDisplays &) = delete;

    QVector<DisplayInfo> activeDisplays(bool *ok) const override
    {
        *ok = true;
        return displays;
    }

    // A display on the first card with a product name and a connector of its
    // own, its whole frame available.
    DisplayInfo &add(const QRect &geometry, const QString &productName, bool primary = false)
    {
        DisplayInfo info;
        info.id = quint32(displays.size());
        info.name = QStringLiteral("DP-%1").arg(displays.size() + 1);
        info.productName = productName;
        info.geometry = geometry;
        info.availableGeometry = geometry;
        info.primary = primary;
        info.currentMode.width = geometry.width();
        info.currentMode.height = geometry.height();
        info.currentMode.refreshRate = 60.0;
        info.cardId = QStringLiteral("0000:01:00.0");
        info.vendorId = 0x10de;
        info.deviceId = 0x1b80;
        info.slotPath = QStringLiteral("/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0/drm/card0/card0-DP-%1")
                            .arg(displays.size() + 1);
        info.rendererName = QStringLiteral("NVIDIA GeForce GTX 1080/PCIe/SSE2");
        displays.append(info);
        return displays.last();
    }

    QVector<DisplayInfo> displays;
};
