/*
 * Lists the OpenGL renderers of an X screen and turns their PCI ids into renderer IDs.
 * screenRenderers() asks the provider set by setRendererProvider(), or else the built-in one,
 * which opens an X connection, queries GLX through Mesa's extension and closes the connection
 * again. The provider pointer is the one piece of shared mutable state, and it is read afresh on
 * each call.
 */
#include "platform/gl/renderers.h"

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

#include <cstring>

namespace {

constexpr quint32 kIntelVendor = 0x8086;
constexpr quint32 kAtiVendor = 0x1002;
constexpr quint32 kIntelFamily = 0x24400;
constexpr quint32 kRadeonX1000Family = 0x21900;
constexpr quint32 kOtherFamily = 0xFFF00;

// Mesa answers for renderer 0 only today; the bound keeps a driver that
// answered every index from looping for ever.
constexpr int kMaxRenderers = 16;

// Matches whole words of a space-separated list, so a longer name that merely begins with the
// wanted one does not count. The name must not be empty, since the search advances by its length.
bool hasExtension(const char *extensions, const char *name)
{
    if (!extensions)
        return false;
    const size_t length = std::strlen(name);
    for (const char *at = std::strstr(extensions, name); at; at = std::strstr(at + length, name)) {
        // The start is tested first, so at[-1] never reads before the list.
        const bool startsWord = at == extensions || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

class SystemRendererProvider : public RendererProvider
{
public:
    QVector<RendererInfo> renderers(int glScreen, bool *ok) const override
    {
        *ok = false;
        QVector<RendererInfo> result;
        // A connection of our own: the query loads the driver for it, and closing
        // it frees what the query set up.
        Display *display = XOpenDisplay(nullptr);
        if (!display)
            return result;
        // The result holds plain numbers, so it stays valid once the connection is closed.
        result = query(display, glScreen, ok);
        XCloseDisplay(display);
        return result;
    }

private:
    // Leaves *ok untouched on the early returns, relying on the caller having set it to false.
    static QVector<RendererInfo> query(Display *display, int glScreen, bool *ok)
    {
        QVector<RendererInfo> result;
        int errorBase = 0;
        int eventBase = 0;
        if (glScreen < 0 || glScreen >= ScreenCount(display) || !glXQueryExtension(display, &errorBase, &eventBase))
            return result;
        // Checked before the function lookup because glXGetProcAddress may return a non-null
        // pointer even for a function the driver does not support.
        if (!hasExtension(glXQueryExtensionsString(display, glScreen), "GLX_MESA_query_renderer"))
            return result;
        const auto queryInteger = reinterpret_cast<PFNGLXQUERYRENDERERINTEGERMESAPROC>(
            glXGetProcAddress(reinterpret_cast<const GLubyte *>("glXQueryRendererIntegerMESA")));
        if (!queryInteger)
            return result;

        for (int renderer = 0; renderer < kMaxRenderers; ++renderer) {
            unsigned int vendor = 0;
            unsigned int device = 0;
            unsigned int accelerated = 0;
            // The first index that fails any of the three queries ends the list; a half-answered
            // renderer is not added.
            if (!queryInteger(display, glScreen, renderer, GLX_RENDERER_VENDOR_ID_MESA, &vendor)
                || !queryInteger(display, glScreen, renderer, GLX_RENDERER_DEVICE_ID_MESA, &device)
                || !queryInteger(display, glScreen, renderer, GLX_RENDERER_ACCELERATED_MESA, &accelerated))
                break;
            RendererInfo info;
            info.rendererId = rendererIdFromPci(vendor, device);
            info.accelerated = accelerated != 0;
            result.append(info);
        }
        // A screen without a single renderer answered nothing we can use.
        *ok = !result.isEmpty();
        return result;
    }
};

const RendererProvider *g_provider = nullptr;

const RendererProvider &currentProvider()
{
    // Built on first use and kept for the life of the process, so the returned reference stays
    // valid.
    static const SystemRendererProvider system;
    return g_provider ? *g_provider : system;
}

} // namespace

QVector<RendererInfo> screenRenderers(int glScreen, bool *ok)
{
    // Providers write through ok without testing it, so they get a local flag and the caller may
    // still pass null.
    bool answered = false;
    QVector<RendererInfo> renderers = currentProvider().renderers(glScreen, &answered);
    if (ok)
        *ok = answered;
    return renderers;
}

void setRendererProvider(const RendererProvider *provider)
{
    g_provider = provider;
}

// Family values have a zero low byte, so the OR keeps both halves intact: Intel device 0x0166
// gives 0x24400 | 0x66 = 0x24466. Only the low byte of the device survives, so Intel 0x0466 gives
// the same ID.
quint32 rendererIdFromPci(quint32 vendorId, quint32 deviceId)
{
    quint32 family = kOtherFamily;
    if (vendorId == kIntelVendor)
        family = kIntelFamily;
    else if (vendorId == kAtiVendor && deviceId >= 0x7100 && deviceId <= 0x72FF)
        family = kRadeonX1000Family;
    return family | (deviceId & 0xFF);
}
