#pragma once

#include "engine3d/renderer/renderwindow.h"

#include <memory>
#include <string>
#include <vector>

class PlatformGLContext;

namespace gxl3d {

// A render window of the OpenGL renderer: a context of its own on a host
// window (or offscreen), its version and its extension list. Every
// operation without a context fails (false, or -1 for a number).
class RenderWindowOpenGL : public RenderWindow
{
public:
    RenderWindowOpenGL();
    ~RenderWindowOpenGL() override;

    // `pixelFormat`: major, minor, core profile, unused, depth bits, stencil
    // bits, colour bits; null gives (2, 1, 0, 0, 32, 0, 32). `multisampling`
    // is "Off", "2X MSAA", "4X MSAA" or "8X MSAA".
    virtual bool create(void *unused, void *hostWindow, int width, int height, const char *multisampling,
                        RenderWindowOpenGL *share, const int *pixelFormat);
    virtual void destroy();
    virtual bool make_current(bool on);
    // Always false, as the base reports it.
    virtual bool swap_buffers();
    virtual bool set_vsync(bool on);
    virtual int get_gl_version_class() const;
    virtual bool is_gl_version_supported(int major, int minor);
    virtual bool get_gl_version(int *major, int *minor);
    virtual bool is_extension_supported(const char *name) const;
    virtual bool load_extensions();
    virtual bool clear_extensions();
    virtual int get_num_extensions() const;
    virtual const char *get_extension(int i) const;
    virtual void *get_platform_context() const;
    void set_size(int w, int h) override;

    // The platform operations the window stands on.
    virtual bool platform_create_context(void *hostWindow, int width, int height, const char *multisampling,
                                         RenderWindowOpenGL *share, const int *pixelFormat);
    virtual bool platform_attach_context(void *existingContext);
    virtual bool platform_make_current(bool on);
    virtual bool platform_swap_buffers();
    virtual bool platform_set_swap_interval(bool on);
    virtual void *platform_get_context() const;
    virtual void platform_destroy();

    bool is_created() const { return m_created; }
    bool is_current() const { return m_current; }
    // The context's creation settings (null before the first creation).
    const PlatformGLContext *get_platform() const { return m_platform.get(); }
    // Sample count of a multisampling name: 0 for "Off", none or an
    // unknown name.
    static int samples_for(const char *multisampling);
    // Ask glFlush before each swap (a software renderer wants it).
    void set_flush_before_swap(bool flag) { m_flushBeforeSwap = flag; }

private:
    int m_width = 0;
    int m_height = 0;
    bool m_created = false;
    int m_glVersionClass = 2;
    bool m_current = false;
    int m_glMajor = 0;
    int m_glMinor = 0;
    int m_depthBits = 16;
    int m_colorBits = 24;
    bool m_flushBeforeSwap = false;
    std::vector<std::string> m_extensions;
    std::unique_ptr<PlatformGLContext> m_platform;
};

} // namespace gxl3d
