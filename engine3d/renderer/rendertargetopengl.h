#pragma once

#include "engine3d/renderer/rendertarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace gxl3d {

class RenderStates;
struct GLFunctions;

// An off-screen target of the OpenGL renderer: a framebuffer object with
// colour and depth renderbuffers, or colour and depth textures (2D,
// rectangle or multisampled). Creation errors pile up in the error text
// ("...FBO creation error: XXXX" and CR LF each) until cleared. Without the
// renderer's function table every operation fails.
class RenderTargetOpenGL : public RenderTarget
{
public:
    static constexpr size_t MaxColorBuffers = 8;

    RenderTargetOpenGL();
    ~RenderTargetOpenGL() override;

    bool create_target_rb(int width, int height, int colorFormat, int unused, int colorCount, int unused2,
                          int samples) override;
    bool create_target(int width, int height, int colorFormat, int unused, bool linear, bool clamp,
                       int samples) override;
    bool create_target_rect(int width, int height, int colorFormat, int unused, bool linear, bool clamp,
                            int samples) override;
    bool create_depth_target(int width, int height, bool linear) override;
    bool create_depth_target_rect(int width, int height, bool linear) override;
    bool clear_color(int drawBuffer, float r, float g, float b, float a) override;
    bool clear_depth(float depth) override;
    bool read_color_rgb_u8(unsigned char *pixels) override;
    bool read_color_rgba_u8(unsigned char *pixels) override;
    void destroy() override;
    bool bind() override;
    bool unbind() override;
    bool resize(int width, int height) override;
    uint32_t get_fbo() const override { return fbo; }
    uint32_t get_color_texture() const override { return color_texture; }
    uint32_t get_depth_texture() const override { return depth_texture; }
    void clear_error() override { error_text.clear(); }
    const char *get_error() const override { return error_text.c_str(); }
    size_t get_error_length() const override { return error_text.size(); }

    void set_gl(const GLFunctions *functions, RenderStates *renderStates);
    size_t get_color_count() const { return color_count; }
    uint32_t get_color_renderbuffer(size_t i) const { return i < MaxColorBuffers ? color_renderbuffers[i] : 0; }
    int32_t get_color_internal_format() const { return color_internal_format; }
    // Appends the creation error of a framebuffer status; the checks call it.
    void append_status_error(const char *prefix, uint32_t status);

private:
    bool create_target_tex(int width, int height, int colorFormat, bool linear, bool clamp, int samples, bool rect);
    bool create_target_depth(int width, int height, bool linear, bool rect);
    bool check(const char *prefix);
    bool read_color(unsigned char *pixels, uint32_t format);
    void forget_unit0();

    uint32_t fbo = 0;
    bool rect = false;
    uint32_t color_renderbuffers[MaxColorBuffers] = {};
    size_t color_count = 0;
    uint32_t depth_renderbuffer = 0;
    uint32_t color_texture = 0;
    int32_t color_filter = 0x2600; // GL_NEAREST
    int32_t color_wrap = 0x2900;   // GL_CLAMP
    int32_t color_internal_format = 0x1908; // GL_RGBA
    int32_t color_format = 0x1908;
    int32_t color_type = 0x1401; // GL_UNSIGNED_BYTE
    uint32_t depth_texture = 0;
    int32_t depth_filter = 0x2600;
    int32_t depth_wrap = 0x2900;
    const GLFunctions *gl = nullptr;
    RenderStates *states = nullptr;
    std::string error_text;
};

} // namespace gxl3d
