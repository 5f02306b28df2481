// The OpenGL renderer's render targets, framebuffer copies and render
// windows.
#include "engine3d/renderer/rendereropengl.h"

#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/renderstates.h"
#include "engine3d/renderer/rendertargetopengl.h"
#include "engine3d/renderer/renderwindowopengl.h"

#include <algorithm>

namespace gxl3d {

RenderTarget *RendererOpenGL::create_render_target()
{
    auto *target = new RenderTargetOpenGL;
    target->set_gl(&gl_functions(), &states());
    render_target_list().push_back(target);
    return target;
}

bool RendererOpenGL::kill_render_target(RenderTarget *target)
{
    std::vector<RenderTarget *> &list = render_target_list();
    const auto it = std::find(list.begin(), list.end(), target);
    if (!target || it == list.end())
        return false;
    target->destroy();
    delete target;
    list.erase(it);
    return true;
}

bool RendererOpenGL::kill_render_target(uint32_t targetId)
{
    return kill_render_target(get_render_target(targetId));
}

bool RendererOpenGL::kill_all_render_targets()
{
    std::vector<RenderTarget *> &list = render_target_list();
    for (RenderTarget *target : list) {
        target->destroy();
        delete target;
    }
    list.clear();
    return true;
}

RenderTarget *RendererOpenGL::get_render_target(uint32_t targetId)
{
    for (RenderTarget *target : render_target_list()) {
        if (target->get_id() == targetId)
            return target;
    }
    return nullptr;
}

int RendererOpenGL::get_num_render_targets() const
{
    return int(const_cast<RendererOpenGL *>(this)->render_target_list().size());
}

void RendererOpenGL::render_target_bind_color_tex(RenderTarget *target, int, int textureUnit)
{
    if (!target)
        return;
    if (target->get_samples() < 1)
        texture_activate_rt(target->get_color_texture(), textureUnit);
    else
        texture_activate_rt_ms(target->get_color_texture(), textureUnit);
}

void RendererOpenGL::render_target_bind_depth_tex(RenderTarget *target, int textureUnit)
{
    if (!target)
        return;
    if (target->get_samples() < 1)
        texture_activate_rt(target->get_depth_texture(), textureUnit);
    else
        texture_activate_rt_ms(target->get_depth_texture(), textureUnit);
}

// --- framebuffers ------------------------------------------------------------

void RendererOpenGL::fbo_bind(uint32_t framebuffer)
{
    if (gl_functions().glBindFramebuffer)
        gl_functions().glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

uint32_t RendererOpenGL::fbo_get_current_bound()
{
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return uint32_t(bound);
}

bool RendererOpenGL::fbo_copy_color_buffer(uint32_t source, uint32_t destination, int width, int height)
{
    const GLFunctions &gl = gl_functions();
    if (!gl.glBlitFramebuffer || source == destination)
        return false;
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    gl.glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

bool RendererOpenGL::fbo_copy_color_buffer_to_bound_fbo(uint32_t source, int width, int height)
{
    return fbo_copy_color_buffer(source, fbo_get_current_bound(), width, height);
}

uint32_t RendererOpenGL::blit_filter(int sx1, int sy1, int dx1, int dy1, bool depth)
{
    if (depth)
        return GL_NEAREST;
    return sx1 == dx1 && sy1 == dy1 ? GL_NEAREST : GL_LINEAR;
}

bool RendererOpenGL::fbo_blit(uint32_t source, int sx0, int sy0, int sx1, int sy1, uint32_t destination, int dx0,
                              int dy0, int dx1, int dy1, bool color, bool depth)
{
    const GLFunctions &gl = gl_functions();
    if (!gl.glBlitFramebuffer || source == destination)
        return false;
    GLbitfield mask = 0;
    if (color)
        mask |= GL_COLOR_BUFFER_BIT;
    if (depth)
        mask |= GL_DEPTH_BUFFER_BIT;
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    gl.glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, blit_filter(sx1, sy1, dx1, dy1, depth));
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

bool RendererOpenGL::fbo_resolve_multisampling(uint32_t source, int width, int height, uint32_t destination,
                                               int destinationWidth, int destinationHeight)
{
    return fbo_blit(source, 0, 0, width, height, destination, 0, 0, destinationWidth, destinationHeight, true, true);
}

// --- windows -------------------------------------------------------------------

RenderWindow *RendererOpenGL::create_render_window()
{
    auto *window = new RenderWindowOpenGL;
    window->set_log(get_log());
    render_window_list().push_back(window);
    return window;
}

bool RendererOpenGL::kill_render_window(RenderWindow *window)
{
    std::vector<RenderWindow *> &list = render_window_list();
    const auto it = std::find(list.begin(), list.end(), window);
    if (!window || it == list.end())
        return false;
    if (auto *gl = dynamic_cast<RenderWindowOpenGL *>(window))
        gl->destroy();
    delete window;
    list.erase(it);
    return true;
}

bool RendererOpenGL::kill_all_render_windows()
{
    std::vector<RenderWindow *> &list = render_window_list();
    for (RenderWindow *window : list) {
        if (auto *gl = dynamic_cast<RenderWindowOpenGL *>(window))
            gl->destroy();
        delete window;
    }
    list.clear();
    return true;
}

} // namespace gxl3d
