// Xlib's XGetGeometry, answered by libX11 but with a defined size when the
// drawable is gone.
//
// Another X client may destroy an output window at any moment (xdotool
// windowclose); until the program has read the server's DestroyNotify, the
// render tick still binds the output view's GL context to that window and
// draws into it. Mesa's software rasteriser (llvmpipe through the swrast
// loader: Xvfb, machines without a GPU driver) asks for the window's size
// with XGetGeometry at every context bind and after every buffer swap, and
// takes the size whether or not the request failed. On a destroyed window it
// fails and leaves its results untouched, so the driver sizes its colour
// buffers from whatever its stack held (seen: 48 x 0, 3166279792 x 32764)
// and writes past them; an empty size overruns the heap as well. glibc then
// aborts in a later malloc or free ("malloc(): unsorted double linked list
// corrupted", "free(): invalid pointer") or the process faults inside
// _int_malloc.
//
// This definition comes before libX11's in the process's symbol lookup:
// korvalite_domain is a direct dependency of the program, libX11 only one of
// the GL and X11 libraries further down, so the GL driver's calls come here.
// The request goes to libX11; a failed one reports the drawable's last known
// geometry, so the driver keeps the buffers it has and draws into them unseen
// until the output's window is made again and the context is bound to the
// new one. A drawable never measured gets the size of the display's default
// root window. Successful requests are passed on unchanged.
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <cstdint>
#include <mutex>

namespace {

using GetGeometry = Status (*)(Display *, Drawable, Window *, int *, int *, unsigned int *, unsigned int *,
    unsigned int *, unsigned int *);

struct Geometry {
    Window root = None;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
};

// The drawables measured last: a GL driver measures each drawable it draws
// into once a frame, so the few in use stay; the one used longest ago makes
// room for a new one.
struct Measured {
    Display *display = nullptr;
    Drawable drawable = None;
    std::uint64_t used = 0;
    Geometry geometry;
};

const int kMeasuredCount = 32;
Measured g_measured[kMeasuredCount];
std::uint64_t g_useCount = 0;
std::mutex g_measuredMutex;

// libX11's own XGetGeometry. A handle's lookup starts at that library, so
// this definition is not found again.
GetGeometry libraryGetGeometry()
{
    static const GetGeometry function = [] {
        void *library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            library = dlopen("libX11.so.6", RTLD_LAZY);
        auto *found = library ? reinterpret_cast<GetGeometry>(dlsym(library, "XGetGeometry")) : nullptr;
        return found == &XGetGeometry ? nullptr : found;
    }();
    return function;
}

void remember(Display *display, Drawable drawable, const Geometry &geometry)
{
    const std::lock_guard<std::mutex> lock(g_measuredMutex);
    Measured *slot = &g_measured[0];
    for (Measured &entry : g_measured) {
        if (entry.display == display && entry.drawable == drawable) {
            slot = &entry;
            break;
        }
        if (entry.used < slot->used)
            slot = &entry;
    }
    *slot = Measured{display, drawable, ++g_useCount, geometry};
}

bool recall(Display *display, Drawable drawable, Geometry *geometry)
{
    const std::lock_guard<std::mutex> lock(g_measuredMutex);
    for (const Measured &entry : g_measured) {
        if (entry.used != 0 && entry.display == display && entry.drawable == drawable) {
            *geometry = entry.geometry;
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" __attribute__((visibility("default"))) Status XGetGeometry(Display *display, Drawable drawable,
    Window *root, int *x, int *y, unsigned int *width, unsigned int *height, unsigned int *border,
    unsigned int *depth)
{
    const GetGeometry function = libraryGetGeometry();
    Geometry geometry;
    const Status status = function ? function(display, drawable, &geometry.root, &geometry.x, &geometry.y,
                                         &geometry.width, &geometry.height, &geometry.border, &geometry.depth)
                                   : 0;
    if (status != 0) {
        remember(display, drawable, geometry);
    } else if (!recall(display, drawable, &geometry)) {
        const Window screenRoot = DefaultRootWindow(display);
        geometry = Geometry();
        if (!function || drawable == screenRoot
            || function(display, screenRoot, &geometry.root, &geometry.x, &geometry.y, &geometry.width,
                   &geometry.height, &geometry.border, &geometry.depth)
                == 0)
            geometry = Geometry{screenRoot, 0, 0, 1, 1, 0, unsigned(DefaultDepth(display, DefaultScreen(display)))};
    }
    *root = geometry.root;
    *x = geometry.x;
    *y = geometry.y;
    *width = geometry.width;
    *height = geometry.height;
    *border = geometry.border;
    *depth = geometry.depth;
    return status;
}
