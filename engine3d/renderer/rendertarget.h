/*
 * Defines the interface for creating, binding, clearing, reading, resizing and freeing an
 * off-screen target, whatever the graphics API behind it. The base holds the id and the plain
 * values behind the getters; an implementation fills in size, samples and kind as it creates its
 * storage.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace gxl3d {

// What every off-screen render target shares: an id, a size and a sample
// count (above 0: multisampled storage). The OpenGL target implements the
// rest.
class RenderTarget
{
public:
    RenderTarget();
    virtual ~RenderTarget();
    // Not copyable: a copy would carry the same id as its source.
    RenderTarget(const RenderTarget &) = delete;
    RenderTarget &operator=(const RenderTarget &) = delete;

    virtual bool create_target_rb(int width, int height, int colorFormat, int unused, int colorCount, int unused2,
                                  int samples) = 0;
    virtual bool create_target(int width, int height, int colorFormat, int unused, bool linear, bool clamp,
                               int samples) = 0;
    virtual bool create_target_rect(int width, int height, int colorFormat, int unused, bool linear, bool clamp,
                                    int samples) = 0;
    virtual bool create_depth_target(int width, int height, bool linear) = 0;
    virtual bool create_depth_target_rect(int width, int height, bool linear) = 0;
    virtual bool clear_color(int drawBuffer, float r, float g, float b, float a) = 0;
    virtual bool clear_depth(float depth) = 0;
    // `pixels` must hold width * height * 3 bytes; a 4 x 2 target needs 24.
    virtual bool read_color_rgb_u8(unsigned char *pixels) = 0;
    // Four bytes per pixel, so a 4 x 2 target needs 32.
    virtual bool read_color_rgba_u8(unsigned char *pixels) = 0;
    // Call this while the context is current; the base destructor releases no graphics objects.
    virtual void destroy() = 0;
    virtual bool bind() = 0;
    virtual bool unbind() = 0;
    virtual bool resize(int width, int height) = 0;
    virtual uint32_t get_fbo() const = 0;
    virtual uint32_t get_color_texture() const = 0;
    virtual uint32_t get_depth_texture() const = 0;
    virtual void clear_error() = 0;
    virtual const char *get_error() const = 0;
    virtual size_t get_error_length() const = 0;

    uint32_t get_id() const { return id; }
    uint32_t get_target_id() const { return id; }
    int32_t get_width() const { return width; }
    int32_t get_height() const { return height; }
    int32_t get_samples() const { return samples; }
    int32_t get_kind() const { return kind; }

protected:
    // Written by the implementation; the base itself just reads these.
    int32_t width = 0;
    int32_t height = 0;
    int32_t samples = 0;
    int32_t kind = 0;

private:
    // Private, so an implementation can read the id but not change it.
    uint32_t id = 0;
};

} // namespace gxl3d
