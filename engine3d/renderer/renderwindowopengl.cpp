/*
 * Manages a window's OpenGL context through a platform object and answers questions about its
 * version and extensions. create() makes the context, makes it current and reads the version. The
 * version queries and load_extensions() need a context that is both created and current. Extension
 * lookups search the stored list, so load_extensions() has to run before them. The platform_
 * methods at the end wrap the platform object.
 */
#include "engine3d/renderer/renderwindowopengl.h"

#include "engine3d/core/log.h"

#include "platform/gl/glcontext.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

namespace gxl3d {

namespace {

// Entries 0 and 1 are the GL version, 4 the depth bits, 5 the stencil bits and 6 the colour bits:
// version 2.1, depth 32, no stencil, colour 32.
const int DefaultPixelFormat[7] = {2, 1, 0, 0, 32, 0, 32};

} // namespace

RenderWindowOpenGL::RenderWindowOpenGL() = default;

RenderWindowOpenGL::~RenderWindowOpenGL()
{
    if (m_platform)
        m_platform->destroy();
}

// The match is exact, case included: "4X MSAA" gives 4, while "4x MSAA", null and unknown names
// give 0.
int RenderWindowOpenGL::samples_for(const char *multisampling)
{
    if (!multisampling)
        return 0;
    if (std::strcmp(multisampling, "2X MSAA") == 0)
        return 2;
    if (std::strcmp(multisampling, "4X MSAA") == 0)
        return 4;
    if (std::strcmp(multisampling, "8X MSAA") == 0)
        return 8;
    return 0;
}

// The base keeps its size private, so this class holds a copy that has to change along with it.
void RenderWindowOpenGL::set_size(int w, int h)
{
    RenderWindow::set_size(w, h);
    m_width = w;
    m_height = h;
}

// `pixelFormat` is null for the default or points to at least seven ints. The first parameter is
// ignored.
bool RenderWindowOpenGL::create(void *, void *hostWindow, int width, int height, const char *multisampling,
                                RenderWindowOpenGL *share, const int *pixelFormat)
{
    const int *format = pixelFormat ? pixelFormat : DefaultPixelFormat;
    set_size(width, height);
    m_depthBits = format[4];
    m_colorBits = format[6];
    m_created = platform_create_context(hostWindow, width, height, multisampling, share, format);
    // Has to come before the version query, which needs a current context. It does nothing if
    // creation failed.
    make_current(true);
    // 0 means not read yet; without this, a second create() would report the former context's
    // version.
    m_glMajor = 0;
    int major = 0, minor = 0;
    // Other major versions, or a failed query, leave the version class as it was.
    if (m_created && get_gl_version(&major, &minor) && major >= 2 && major <= 4)
        m_glVersionClass = major;
    return m_created;
}

// The platform object itself is kept, and a later create() uses it again.
void RenderWindowOpenGL::destroy()
{
    clear_extensions();
    m_current = false;
    m_created = false;
    platform_destroy();
}

bool RenderWindowOpenGL::make_current(bool on)
{
    if (!m_created)
        return false;
    if (!platform_make_current(on))
        return false;
    // Recorded only after the platform call succeeded, so a refused switch leaves the former
    // value.
    m_current = on;
    return true;
}

bool RenderWindowOpenGL::swap_buffers()
{
    platform_swap_buffers();
    return false;
}

bool RenderWindowOpenGL::set_vsync(bool on)
{
    return platform_set_swap_interval(on);
}

int RenderWindowOpenGL::get_gl_version_class() const
{
    return m_glVersionClass;
}

// Asks GL once and answers from the cached pair afterwards. Either pointer may be null.
bool RenderWindowOpenGL::get_gl_version(int *major, int *minor)
{
    if (!m_created || !m_current)
        return false;
    if (m_glMajor == 0) {
        GLint ma = 0, mi = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &ma);
        glGetIntegerv(GL_MINOR_VERSION, &mi);
        glGetError(); // 2.x contexts know neither name
        // Contexts before 3.0 leave the zeros in place, so the version string is read instead.
        // Characters 0 and 2 are the digits: "2.1.0" gives 2 and 1.
        if (ma <= 2) {
            const char *text = reinterpret_cast<const char *>(glGetString(GL_VERSION));
            if (!text || std::strlen(text) < 3)
                return false;
            ma = text[0] - '0';
            mi = text[2] - '0';
        }
        m_glMajor = ma;
        m_glMinor = mi;
    }
    if (major)
        *major = m_glMajor;
    if (minor)
        *minor = m_glMinor;
    return true;
}

bool RenderWindowOpenGL::is_gl_version_supported(int major, int minor)
{
    int ma = 0, mi = 0;
    if (!get_gl_version(&ma, &mi)) {
        if (!m_created || !m_current)
            return false;
        const char *text = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        if (!text || std::sscanf(text, "%d.%d", &ma, &mi) != 2)
            return false;
    }
    // The major version decides first: 4.1 satisfies a request for 3.3, and 3.1 does not.
    return ma > major || (ma == major && mi >= minor);
}

bool RenderWindowOpenGL::is_extension_supported(const char *name) const
{
    if (!name)
        return false;
    for (const std::string &extension : m_extensions) {
        if (extension == name)
            return true;
    }
    return false;
}

// Replaces the list, first by indexed queries and, if those yield nothing, from the single
// extension string.
bool RenderWindowOpenGL::load_extensions()
{
    if (!m_created || !m_current || !m_platform)
        return false;
    m_extensions.clear();
    using GetStringi = const GLubyte *(*)(GLenum, GLuint);
    // Looked up at run time because older contexts lack it, while core profiles no longer offer
    // the single string.
    auto getStringi = reinterpret_cast<GetStringi>(m_platform->procAddress("glGetStringi"));
    if (getStringi) {
        GLint count = 0;
        // If the query is unknown, count stays 0 and the string is tried.
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        glGetError();
        for (GLint i = 0; i < count; ++i) {
            if (const GLubyte *name = getStringi(GL_EXTENSIONS, GLuint(i)))
                m_extensions.emplace_back(reinterpret_cast<const char *>(name));
        }
        if (!m_extensions.empty())
            return true;
    }
    const char *text = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (!text)
        return false;
    std::string name;
    for (const char *c = text; *c; ++c) {
        if (*c == ' ') {
            // Repeated spaces add no empty names; a name is cut to 127 characters.
            if (!name.empty())
                m_extensions.push_back(name.substr(0, 127));
            name.clear();
        } else {
            name += *c;
        }
    }
    return !m_extensions.empty();
}

bool RenderWindowOpenGL::clear_extensions()
{
    m_extensions.clear();
    return true;
}

// Names starting with WGL are left out: a list of GL_ARB_sync and WGL_ARB_pbuffer counts as 1.
int RenderWindowOpenGL::get_num_extensions() const
{
    int count = 0;
    for (const std::string &extension : m_extensions)
        count += extension.compare(0, 3, "WGL") == 0 ? 0 : 1;
    return count;
}

// The pointer refers to the stored string and is good until the list is reloaded or cleared, which
// destroy() does too. An index out of range gives null.
const char *RenderWindowOpenGL::get_extension(int i) const
{
    if (i < 0 || size_t(i) >= m_extensions.size())
        return nullptr;
    return m_extensions[size_t(i)].c_str();
}

void *RenderWindowOpenGL::get_platform_context() const
{
    return platform_get_context();
}

// --- platform ----------------------------------------------------------------

bool RenderWindowOpenGL::platform_create_context(void *hostWindow, int width, int height, const char *multisampling,
                                                 RenderWindowOpenGL *share, const int *pixelFormat)
{
    const int *format = pixelFormat ? pixelFormat : DefaultPixelFormat;
    if (!m_platform)
        m_platform = std::make_unique<PlatformGLContext>();
    GLContextRequest request;
    request.majorVersion = format[0];
    request.minorVersion = format[1];
    // Version 2.1 asks for no core profile; 3.0 and above do.
    request.coreProfile = format[0] > 2;
    // A depth of 32 or more is requested as 24; 16 stays 16.
    request.depthBits = format[4] >= 32 ? 24 : format[4];
    request.stencilBits = format[5];
    request.colorBits = format[6];
    request.samples = samples_for(multisampling);
    // A share window without a platform object counts as no share window.
    return m_platform->create(hostWindow, width, height, request,
                              share && share->m_platform ? share->m_platform.get() : nullptr);
}

// Takes on an existing context instead of creating one. Unlike create(), it does not make the
// context current, so make_current(true) has to follow before the version is queried.
bool RenderWindowOpenGL::platform_attach_context(void *existingContext)
{
    if (!existingContext)
        return false;
    if (!m_platform)
        m_platform = std::make_unique<PlatformGLContext>();
    if (!m_platform->attach(existingContext))
        return false;
    if (get_log())
        get_log()->write(4, "Linux/Qt GL render window - GL version: %d.%d", m_platform->actualMajorVersion(),
                         m_platform->actualMinorVersion());
    m_created = true;
    return true;
}

// A missing platform object, an invalid context and a failed switch all give false.
bool RenderWindowOpenGL::platform_make_current(bool on)
{
    return m_platform && m_platform->isValid() && m_platform->makeCurrent(on);
}

bool RenderWindowOpenGL::platform_swap_buffers()
{
    return m_platform && m_platform->isValid() && m_platform->swapBuffers(m_flushBeforeSwap);
}

bool RenderWindowOpenGL::platform_set_swap_interval(bool on)
{
    return m_platform && m_platform->isValid() && m_platform->setSwapInterval(on);
}

void *RenderWindowOpenGL::platform_get_context() const
{
    return m_platform ? m_platform->nativeContext() : nullptr;
}

void RenderWindowOpenGL::platform_destroy()
{
    if (m_platform)
        m_platform->destroy();
}

} // namespace gxl3d
