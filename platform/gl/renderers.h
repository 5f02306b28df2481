#pragma once

#include <QtCore/QVector>

// The OpenGL renderers that drive a display, as the probes ask for them. The
// system answer comes from GLX_MESA_query_renderer on a connection of our own
// to the X server; tests replace it with fixed answers.

struct RendererInfo {
    // A 32-bit renderer ID whose bits 8 to 19 name the chip family and whose low
    // byte numbers renderers within it (see rendererIdFromPci).
    quint32 rendererId = 0;
    bool accelerated = false;
};

class RendererProvider
{
public:
    virtual ~RendererProvider() = default;
    // The renderers of one X screen (DisplayInfo::glScreen). On failure *ok is
    // false and the list is empty.
    virtual QVector<RendererInfo> renderers(int glScreen, bool *ok) const = 0;
};

// Asks the current provider. ok may be null.
QVector<RendererInfo> screenRenderers(int glScreen, bool *ok);

// Replaces the system's provider, which nullptr restores. The provider is not
// owned and must outlive its use. Main thread only.
void setRendererProvider(const RendererProvider *provider);

// Linux names renderers by their PCI vendor and device ids only; this gives
// them a renderer ID with a family. Family values (ID & 0xFFF00):
//   Intel (vendor 0x8086), any device          -> 0x24400, the Intel HD 4000 family
//   ATI/AMD (vendor 0x1002) devices 0x7100 to 0x72FF, the R500 chips sold as
//   Radeon X1000 (X1300 to X1950, their Mobility and FireGL parts)
//                                               -> 0x21900
//   anything else, software renderers included -> 0xFFF00, a family of its own
// The low byte is the low byte of the device id.
quint32 rendererIdFromPci(quint32 vendorId, quint32 deviceId);
