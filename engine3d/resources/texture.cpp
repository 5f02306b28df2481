/*
 * Keeps a texture's pixels, settings and GPU names in a counted TextureData record, to which a
 * Texture is a handle. Pixels enter the record's image or its six faces; upload then hands the
 * record to the renderer by its type, and bind sends changed pixels on through update. Textures
 * sharing a record see each other's changes, and the GPU side is unloaded when the last one lets
 * go with a renderer at hand. After kill a texture has no record: its getters give zero or null
 * until init, create_data or set_data supplies one.
 */
#include "engine3d/resources/texture.h"

#include "engine3d/renderer/renderer.h"
#include "engine3d/renderer/rendertarget.h"

namespace gxl3d {

Texture::Texture()
{
    add_type_id(TypeTexture);
    init(nullptr);
}

// No renderer is known here, so this frees the CPU record but unloads nothing from the GPU. Call
// kill or release_data with the renderer first when the GPU texture must go too.
Texture::~Texture()
{
    drop_data(nullptr);
}

// Calling this again starts over with default settings and an empty image; textures that shared
// the old record keep it.
bool Texture::init(Renderer *ctx)
{
    create_data(ctx);
    return true;
}

bool Texture::kill(Renderer *ctx)
{
    release_data(ctx);
    return true;
}

int32_t Texture::get_renderer_id() const
{
    return m_data ? m_data->renderer_id : 0;
}

// The one place where a use of the record ends. With two textures on one record, the first call
// takes the count from 2 to 1 and returns; the second reaches 0, unloads and deletes.
void Texture::drop_data(Renderer *ctx)
{
    TextureData *data = m_data;
    // Cleared before anything else, so this texture no longer points at a record that may be
    // deleted below.
    m_data = nullptr;
    if (!data)
        return;
    if (data->share_count > 0)
        --data->share_count;
    if (data->share_count > 0)
        return;
    // Must come before the delete, since the renderer needs the record's GL fields to find what to
    // free.
    if (ctx)
        ctx->texture_unload(data);
    // The last user frees the record with its pixel buffers.
    delete data;
}

void Texture::create_data(Renderer *ctx)
{
    auto *data = new TextureData;
    drop_data(ctx);
    // The count starts at 1 for this texture. m_data is set after drop_data because that call
    // clears it.
    data->share_count = 1;
    m_data = data;
}

// Null is accepted and leaves the texture without a record. The renderer passed in is used for
// unloading the old record, not for uploading the new one.
bool Texture::set_data(Renderer *ctx, TextureData *data)
{
    // Without this early return, setting the same record again would raise its count and then drop
    // it for no gain.
    if (data == m_data)
        return true;
    if (data)
        ++data->share_count;
    drop_data(ctx);
    m_data = data;
    return true;
}

// Both textures then work on one record, so a pixel or filter change through either shows in both.
// If the other has no record, this one ends up without one as well and the result is still true.
bool Texture::share_data(Renderer *ctx, Texture *other)
{
    if (!other)
        return false;
    return set_data(ctx, other->m_data);
}

void Texture::release_data(Renderer *ctx)
{
    drop_data(ctx);
}

TextureData *Texture::get_data() const
{
    return m_data;
}

// The record's type stays as it was, so a caller that changes the kind of texture also calls
// set_type, as TextureMgr::load_image_2d does.
bool Texture::set_image(const Image &image)
{
    if (!m_data)
        return false;
    m_data->image = image;
    return true;
}

bool Texture::set_face_image(int face, const Image &image)
{
    if (!m_data || face < 0 || face > 5)
        return false;
    m_data->faces[face] = image;
    return true;
}

bool Texture::alloc_1d(uint64_t width, int format)
{
    if (!m_data || !m_data->image.alloc(width, 1, 1, format, true))
        return false;
    m_data->type = 1;
    return true;
}

bool Texture::alloc_2d(uint64_t width, uint64_t height, int format)
{
    if (!m_data || !m_data->image.alloc(width, height, 1, format, true))
        return false;
    m_data->type = 2;
    return true;
}

// The type turns to 4 after all six faces are made. If a face fails, the faces before it keep
// their new pixels and the type is unchanged.
bool Texture::alloc_cube(uint64_t size, int format)
{
    if (!m_data)
        return false;
    for (Image &face : m_data->faces) {
        if (!face.alloc(size, size, 1, format, true))
            return false;
    }
    m_data->type = 4;
    return true;
}

// The type picks the loader, so it must match where the pixels are: the image for 1 and 2, the
// faces for 4. Another value gives false.
bool Texture::upload(Renderer *ctx)
{
    if (!ctx || !m_data)
        return false;
    switch (m_data->type) {
    case 1: return ctx->texture_1d_load(m_data, 0);
    case 2: return ctx->texture_2d_load(m_data, 0);
    case 4: return ctx->texture_cube_load(m_data, 0);
    default: return false;
    }
}

bool Texture::unload(Renderer *ctx)
{
    return ctx && m_data ? ctx->texture_unload(m_data) : false;
}

// Sends the whole image again, not just the changed part: a 256 x 128 2D texture updates the
// region from 0, 0 with size 256 x 128.
bool Texture::update(Renderer *ctx)
{
    if (!ctx || !m_data)
        return false;
    bool result = false;
    switch (m_data->type) {
    case 1: result = ctx->texture_1d_update(m_data, 0, int(m_data->image.width)); break;
    case 4: result = ctx->texture_cube_update(m_data); break;
    case 2:
        result = ctx->texture_2d_update(m_data, 0, 0, int(m_data->image.width), int(m_data->image.height));
        break;
    default: break;
    }
    // Cleared whatever the result, so bind makes one attempt per change instead of one at each
    // bind.
    m_data->pixels_changed = false;
    return result;
}

// Pixel edits such as set_pixel only raise pixels_changed; this is where they reach the GPU. The
// result does not tell whether that update worked.
bool Texture::bind(Renderer *ctx, int unit)
{
    if (!ctx || !m_data)
        return false;
    ctx->texture_bind(m_data, unit);
    if (m_data->pixels_changed)
        update(ctx);
    return true;
}

bool Texture::unbind(Renderer *ctx, int unit)
{
    return ctx ? ctx->texture_bind(nullptr, unit) : false;
}

bool Texture::bind_image(Renderer *ctx, int unit, int access)
{
    return ctx ? ctx->image_texture_bind(m_data, unit, access) : false;
}

bool Texture::unbind_image(Renderer *ctx, int unit)
{
    return ctx ? ctx->image_texture_bind(nullptr, unit, 0) : false;
}

uint64_t Texture::get_width() const
{
    return m_data ? m_data->image.width : 0;
}

uint64_t Texture::get_height() const
{
    return m_data ? m_data->image.height : 0;
}

uint64_t Texture::get_depth() const
{
    return m_data ? m_data->image.depth : 0;
}

// Face 0 stands for the six, which alloc_cube makes equal in size. get_width and get_height read
// the main image instead, also for a cube map.
uint64_t Texture::get_face_size() const
{
    return m_data ? m_data->faces[0].width : 0;
}

// Gives 0 without a record, which is none of the types 1, 2 and 4, so switches on it fall to their
// default.
int32_t Texture::get_type() const
{
    return m_data ? m_data->type : 0;
}

void Texture::set_type(int32_t type)
{
    if (m_data)
        m_data->type = type;
}

int Texture::get_pixel_format() const
{
    if (!m_data)
        return 0;
    return m_data->type == 4 ? m_data->faces[0].format : m_data->image.format;
}

uint8_t *Texture::get_pixels() const
{
    return m_data ? m_data->image.get_pixels_8bit() : nullptr;
}

float *Texture::get_float_pixels() const
{
    return m_data ? m_data->image.get_pixels_float() : nullptr;
}

// The pointer leads into the record, so it goes stale once the record is freed, for example by
// create_data or by the last release.
Image *Texture::get_image() const
{
    return m_data ? &m_data->image : nullptr;
}

Image *Texture::get_face(int i) const
{
    return m_data && i >= 0 && i < 6 ? &m_data->faces[i] : nullptr;
}

void Texture::free_faces()
{
    if (!m_data)
        return;
    for (Image &face : m_data->faces)
        face.free_pixels();
}

// A cube map converts its faces, other types the main image. The change is flagged for the next
// bind once the whole conversion has worked.
bool Texture::convert_pixel_format(int format)
{
    if (!m_data)
        return false;
    if (m_data->type == 4) {
        for (Image &face : m_data->faces) {
            if (!face.convert(format))
                return false;
        }
    } else if (!m_data->image.convert(format)) {
        return false;
    }
    m_data->pixels_changed = true;
    return true;
}

bool Texture::flip_horizontal()
{
    return m_data ? m_data->image.mirror_horizontal() : false;
}

// The record is written even without a renderer, so a mode can be chosen before there is a GPU
// texture. Addressing mode and anisotropy work the same way.
void Texture::set_filtering_mode(Renderer *ctx, int mode)
{
    if (!m_data)
        return;
    m_data->filtering_mode = mode;
    if (ctx)
        ctx->set_texture_filtering_mode(m_data, mode);
}

int Texture::get_filtering_mode() const
{
    return m_data ? m_data->filtering_mode : 0;
}

void Texture::set_addressing_mode(Renderer *ctx, int mode)
{
    if (!m_data)
        return;
    m_data->addressing_mode = mode;
    if (ctx)
        ctx->set_texture_addressing_mode(m_data, mode);
}

int Texture::get_addressing_mode() const
{
    return m_data ? m_data->addressing_mode : 0;
}

void Texture::set_anisotropy(Renderer *ctx, float value)
{
    if (!m_data)
        return;
    m_data->anisotropy = value;
    if (ctx)
        ctx->set_texture_anisotropy(m_data, value);
}

float Texture::get_anisotropy() const
{
    return m_data ? m_data->anisotropy : 0.0f;
}

void Texture::set_mode(uint8_t value)
{
    if (m_data)
        m_data->mode = value;
}

bool Texture::fill_noise(uint64_t count, const float *colour, const float *dotColour, unsigned int seed)
{
    return m_data ? m_data->image.make_random_dots(count, colour, dotColour, seed) : false;
}

// An index the image refuses leaves pixels_changed alone, so no update follows from it.
bool Texture::set_pixel(uint64_t index, const float *colour)
{
    if (!m_data || !m_data->image.set_pixel(index, colour))
        return false;
    m_data->pixels_changed = true;
    return true;
}

bool Texture::set_pixel_xy(uint64_t x, uint64_t y, const float *colour)
{
    if (!m_data || !m_data->image.set_pixel_xy(x, y, colour))
        return false;
    m_data->pixels_changed = true;
    return true;
}

bool Texture::read_color_buffer(Renderer *ctx)
{
    if (!ctx || !m_data)
        return false;
    int bytes = 0, width = 0, height = 0;
    ctx->get_color_buffer_size(&bytes, &width, &height);
    if (width <= 0 || height <= 0)
        return false;
    // The colour buffer comes as four bytes a pixel: an image of another
    // size or pixel size is made again before it is written.
    Image &image = m_data->image;
    // An 800 x 600 BGRA8 image is reused with its format kept; an 800 x 600 image of three bytes a
    // pixel is made again as RGBA8. The format test also turns away four-byte formats numbered
    // above BGRA8.
    if (image.width != uint64_t(width) || image.height != uint64_t(height) || image.depth != 1
        || image.get_bytes_per_pixel() != 4 || !image.pixels_8bit || image.format > Image::BGRA8) {
        if (!image.alloc(uint64_t(width), uint64_t(height), 1, Image::RGBA8, false))
            return false;
        m_data->type = 2;
    }
    ctx->get_color_buffer(image.pixels_8bit);
    return true;
}

// Stores the id of the target's texture and marks the record loaded; no pixels are copied, so the
// image stays as it was.
bool Texture::attach_render_target_color(RenderTarget *target, int)
{
    if (!target || !m_data)
        return false;
    m_data->render_target_texture = int32_t(target->get_color_texture());
    m_data->loaded = true;
    return true;
}

bool Texture::attach_render_target_depth(RenderTarget *target)
{
    if (!target || !m_data)
        return false;
    m_data->render_target_texture = int32_t(target->get_depth_texture());
    m_data->loaded = true;
    return true;
}

namespace {

// The target's colour pixels into `image` in `format` (RGB8 or RGBA8),
// made again at the target's size and that format when it differs (the
// target writes a whole frame of that pixel size).
bool copy_target(RenderTarget *target, Image &image, int format, int32_t *type)
{
    if (!target)
        return false;
    const int32_t w = target->get_width(), h = target->get_height();
    if (w <= 0 || h <= 0)
        return false;
    // The format must match exactly, as the reader below is picked by it. A 640 x 480 frame takes
    // 921600 bytes as RGB8 but 1228800 as RGBA8, so a buffer made for the first is too small for
    // the second.
    if (image.width != uint64_t(w) || image.height != uint64_t(h) || image.depth != 1 || image.format != format
        || !image.pixels_8bit) {
        if (!image.alloc(uint64_t(w), uint64_t(h), 1, format, false))
            return false;
        if (format == Image::RGBA8)
            *type = 2;
    }
    return format == Image::RGBA8 ? target->read_color_rgba_u8(image.pixels_8bit)
                                  : target->read_color_rgb_u8(image.pixels_8bit);
}

} // namespace

// m_data is tested first because the arguments refer to fields inside the record.
bool Texture::copy_from_render_target_rgb(RenderTarget *target)
{
    return m_data && copy_target(target, m_data->image, Image::RGB8, &m_data->type);
}

bool Texture::copy_from_render_target_rgba(RenderTarget *target)
{
    return m_data && copy_target(target, m_data->image, Image::RGBA8, &m_data->type);
}

} // namespace gxl3d
