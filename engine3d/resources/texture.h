#pragma once

#include "engine3d/resources/image.h"
#include "engine3d/resources/resource.h"

#include <cstdint>

namespace gxl3d {

class RenderTarget;

// The CPU side of a texture and the settings the renderer creates, binds
// and updates the GPU texture with. Several textures may share one record;
// the last one to let go frees it.
struct TextureData
{
    Image image;
    Image faces[6];
    bool loaded = false;
    bool pixels_changed = true;
    int32_t type = 2; // 1 1D, 2 2D, 4 cube map
    uint8_t mode = 1;
    int32_t filtering_mode = 2;
    int32_t addressing_mode = 1;
    float anisotropy = 1.0f;
    int32_t gl_format = 0x1908; // GL_RGBA
    int32_t render_target_texture = 0;

    // Owned and interpreted by the OpenGL renderer.
    int32_t gl_name = 0;
    uint64_t gl_target = 0;
    uint64_t gl_internal_format = 0;
    uint8_t gl_flags[5] = {0, 1, 0, 0, 0};
    uint64_t gl_extra = 0;

    int32_t renderer_id = 0;
    int32_t share_count = 0;
};

// A texture resource (type id 3): an image (or six cube faces) and the
// settings of its GPU texture, which the renderer creates on upload.
class Texture : public Resource
{
public:
    Texture();
    ~Texture() override;

    bool init(Renderer *ctx) override;
    bool kill(Renderer *ctx) override;
    int32_t get_renderer_id() const override;

    virtual bool set_image(const Image &image);
    virtual bool set_face_image(int face, const Image &image);
    virtual bool alloc_1d(uint64_t width, int format);
    virtual bool alloc_2d(uint64_t width, uint64_t height, int format);
    virtual bool alloc_cube(uint64_t size, int format);
    // Takes the target's colour (depth) texture as this texture's GPU side;
    // false without a target.
    virtual bool attach_render_target_color(RenderTarget *target, int index);
    virtual bool attach_render_target_depth(RenderTarget *target);
    virtual bool upload(Renderer *ctx);
    virtual bool unload(Renderer *ctx);
    virtual bool update(Renderer *ctx);
    virtual bool bind(Renderer *ctx, int unit);
    virtual bool unbind(Renderer *ctx, int unit);
    virtual bool bind_image(Renderer *ctx, int unit, int access);
    virtual bool unbind_image(Renderer *ctx, int unit);

    // New data with the defaults, in place of the current data.
    void create_data(Renderer *ctx);
    // Shares `data` (its count + 1); the current data is let go first.
    bool set_data(Renderer *ctx, TextureData *data);
    bool share_data(Renderer *ctx, Texture *other);
    // Lets go of the data: its count - 1; the last user unloads it (with a
    // renderer) and frees it.
    void release_data(Renderer *ctx);
    TextureData *get_data() const;

    uint64_t get_width() const;
    uint64_t get_height() const;
    uint64_t get_depth() const;
    uint64_t get_face_size() const;
    int32_t get_type() const;
    void set_type(int32_t type);
    int get_pixel_format() const;
    uint8_t *get_pixels() const;
    float *get_float_pixels() const;
    Image *get_image() const;
    Image *get_face(int i) const;
    void free_faces();

    bool convert_pixel_format(int format);
    bool flip_horizontal();
    void set_filtering_mode(Renderer *ctx, int mode);
    int get_filtering_mode() const;
    void set_addressing_mode(Renderer *ctx, int mode);
    int get_addressing_mode() const;
    void set_anisotropy(Renderer *ctx, float value);
    float get_anisotropy() const;
    void set_mode(uint8_t value);
    bool fill_noise(uint64_t count, const float *colour, const float *dotColour, unsigned int seed);
    bool set_pixel(uint64_t index, const float *colour);
    bool set_pixel_xy(uint64_t x, uint64_t y, const float *colour);
    bool read_color_buffer(Renderer *ctx);
    // The target's colour pixels into `image` (RGB or RGBA bytes), which is
    // made again at the target's size and that format when it differs.
    bool copy_from_render_target_rgb(RenderTarget *target);
    bool copy_from_render_target_rgba(RenderTarget *target);

private:
    void drop_data(Renderer *ctx);

    TextureData *m_data = nullptr;
};

} // namespace gxl3d
