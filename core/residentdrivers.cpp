#include "core/residentdrivers.h"

#if defined(__SANITIZE_ADDRESS__)
#define KORVALITE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVALITE_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef KORVALITE_ADDRESS_SANITIZER

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The vendor side of the GL stack: Mesa's GLX and EGL vendors, its DRI and
// gallium drivers, and the LLVM they compile shaders with.
bool isGraphicsDriver(const char *path)
{
    const char *name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    return std::strstr(name, "_dri.so") || std::strncmp(name, "libGLX_mesa", 11) == 0 ||
           std::strncmp(name, "libEGL_mesa", 11) == 0 || std::strncmp(name, "libgallium", 10) == 0 ||
           std::strncmp(name, "libLLVM", 7) == 0 || std::strncmp(name, "libglapi", 8) == 0;
}

} // namespace

void keepGraphicsDriversLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            if (info->dlpi_name && isGraphicsDriver(info->dlpi_name))
                static_cast<std::vector<std::string> *>(found)->emplace_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    // A library opened again with RTLD_NODELETE stays mapped whoever closes it.
    for (const std::string &path : drivers)
        dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

#else

void keepGraphicsDriversLoaded()
{
}

#endif
