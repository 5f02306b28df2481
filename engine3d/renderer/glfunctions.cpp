#include "engine3d/renderer/glfunctions.h"

#include "engine3d/core/log.h"

#include <GL/glx.h>

#include <cstdio>
#include <dlfcn.h>

namespace gxl3d {

namespace {

// What the last load_gl_functions asked for; read by later lookups.
bool g_trace = false;
Log *g_traceLog = nullptr;

// Mesa's glXGetProcAddressARB hands out a dispatch stub for any name that
// begins with "gl", known or not, so a name only counts as present when the
// GL library itself exports it as well.
void *library_symbol(const char *name)
{
    static void *library = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    return library ? dlsym(library, name) : nullptr;
}

} // namespace

void *load_gl_function(const char *name)
{
    if (!name)
        return nullptr;
    void *pointer = nullptr;
    if (library_symbol(name))
        pointer = reinterpret_cast<void *>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
    if (g_trace) {
        const char *format = pointer ? "OpenGL function pointer - %s FETCHED OK." : "OpenGL function pointer - %s NOT AVAILABLE!";
        if (g_traceLog)
            g_traceLog->write(3, format, name);
        std::printf("\n");
        std::printf(format, name);
        std::fflush(stdout);
    }
    return pointer;
}

bool load_gl_functions(GLFunctions *table, bool trace, Log *log)
{
    g_trace = trace;
    g_traceLog = log;
    if (!table)
        return false;
#define GXL3D_GL_LOAD(type, name) table->name = reinterpret_cast<type>(load_gl_function(#name));
    GXL3D_GL_FUNCTIONS(GXL3D_GL_LOAD)
#undef GXL3D_GL_LOAD
    table->loaded = true;
    return true;
}

void clear_gl_functions(GLFunctions *table)
{
    if (!table)
        return;
    table->loaded = false;
#define GXL3D_GL_CLEAR(type, name) table->name = nullptr;
    GXL3D_GL_FUNCTIONS(GXL3D_GL_CLEAR)
#undef GXL3D_GL_CLEAR
}

} // namespace gxl3d
