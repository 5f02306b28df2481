/*
 * Registers textures and fills them from files or memory blocks through the image codec plugins it
 * holds. A load asks the preferred codec, then the list, and puts the decoded image into the
 * texture's CPU record; upload_texture is the separate step that hands it to the renderer. Pixels
 * are offered back to the codecs before a texture is killed, so the codecs must outlive the
 * textures, and terminate keeps to that order. Saving goes through one codec picked at
 * registration.
 */
#include "engine3d/resources/texturemgr.h"

#include "engine3d/plugins/imagecodec.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/renderer/rendertarget.h"
#include "engine3d/resources/image.h"
#include "engine3d/resources/texture.h"

#include <cstring>

namespace gxl3d {

// Made once, on the first call, and not deleted at exit, so the destructor does not run by itself.
// Call terminate with the renderer while it still exists.
TextureMgr *TextureMgr::get_instance()
{
    static TextureMgr *instance = new TextureMgr;
    return instance;
}

// Without a renderer the textures' GPU side is not unloaded here.
TextureMgr::~TextureMgr()
{
    terminate(nullptr);
    delete m_screenshotImage;
}

bool TextureMgr::terminate(Renderer *ctx)
{
    m_preferredCodec = nullptr;
    // Must run before release_codecs: with an empty codec list there is nobody to take back the
    // pixel data.
    kill_all_textures(ctx);
    release_codecs();
    ResourceMgr::kill_all(ctx);
    return true;
}

// The save codec ends up with two references, one for the list and one for m_saveCodec, and
// release_codecs gives both back. Later codecs with "STB" in their name do not replace it. The
// match is case-sensitive and needs a non-null name.
bool TextureMgr::add_image_codec(ImageCodec *codec)
{
    if (!codec)
        return false;
    codec->add_ref();
    m_codecs.push_back(codec);
    if (!m_saveCodec && strstr(codec->get_name(), "STB")) {
        m_saveCodec = codec;
        codec->add_ref();
    }
    return true;
}

bool TextureMgr::release_codecs()
{
    if (m_saveCodec) {
        m_saveCodec->release();
        m_saveCodec = nullptr;
    }
    std::vector<ImageCodec *> codecs;
    // The member list is already empty while the releases run, so nothing can reach a codec
    // through it that has just been released.
    codecs.swap(m_codecs);
    for (ImageCodec *codec : codecs)
        codec->release();
    // The preferred codec is a plain pointer to a listed codec with no reference of its own, so it
    // must not outlast the list.
    m_preferredCodec = nullptr;
    return true;
}

int TextureMgr::get_num_image_codecs() const
{
    return int(m_codecs.size());
}

// No reference is added for the caller; the pointer holds as long as the codec stays registered or
// the caller takes its own.
ImageCodec *TextureMgr::get_image_codec(int i) const
{
    if (i < 0 || size_t(i) >= m_codecs.size())
        return nullptr;
    return m_codecs[size_t(i)];
}

ImageCodec *TextureMgr::get_save_codec() const
{
    return m_saveCodec;
}

ImageCodec *TextureMgr::get_preferred_codec() const
{
    return m_preferredCodec;
}

// Offers the pixels of textures about to go to the codecs, then lets the base class kill the
// resources. The cast relies on nothing but textures being added to this manager.
bool TextureMgr::kill_all_textures(Renderer *ctx)
{
    for (int i = 0; i < get_num_resources() && !m_codecs.empty(); ++i) {
        auto *texture = static_cast<Texture *>(get_resource(i));
        const int32_t owner = texture->get_renderer_id();
        // Passes over textures that will outlive this call. With renderer 1, a texture of renderer
        // 2 is skipped, while one with id 0 or 1 and a single reference goes on. A count of 2
        // means that someone else still uses the pixels. Without a renderer the owner is not
        // compared.
        if ((owner > 0 && ctx && uint32_t(owner) != ctx->get_id()) || texture->get_ref_count() > 1)
            continue;
        if (!texture->get_image())
            continue;
        for (ImageCodec *codec : m_codecs) {
            // The codec that answers true has taken the data back, so the search ends there.
            if (codec->free_image_data(texture->get_image()))
                break;
        }
    }
    return ResourceMgr::kill_all(ctx);
}

namespace {

// Reads through the preferred codec, then each codec in order; the codec
// that read it, or null.
template <typename Read>
ImageCodec *readWith(std::vector<ImageCodec *> &codecs, ImageCodec *&preferred, Image *image, Read read)
{
    // The result is the caller's to store as the preferred codec. With codecs A and B and A
    // preferred, a file that only B reads returns B, and the next load asks B first.
    if (preferred && read(preferred, image))
        return preferred;
    for (ImageCodec *codec : codecs) {
        if (read(codec, image))
            return codec;
    }
    return nullptr;
}

} // namespace

Texture *TextureMgr::create_texture()
{
    auto *texture = new Texture;
    add_resource(texture);
    return texture;
}

// The texture is returned whether or not the pixels could be allocated, so a non-null result does
// not prove that there is an image. The 2D and cube versions do the same.
Texture *TextureMgr::create_texture_1d(uint64_t width, int format)
{
    Texture *texture = create_texture();
    texture->alloc_1d(width, format);
    return texture;
}

Texture *TextureMgr::create_texture_2d(uint64_t width, uint64_t height, int format)
{
    Texture *texture = create_texture();
    texture->alloc_2d(width, height, format);
    return texture;
}

Texture *TextureMgr::create_texture_cube(uint64_t size, int format)
{
    Texture *texture = create_texture();
    texture->alloc_cube(size, format);
    return texture;
}

// The target's texture id goes into the record and the image stays empty, so there are no CPU
// pixels to save or edit until some are read back.
Texture *TextureMgr::create_texture_from_render_target(RenderTarget *target, int index)
{
    auto *texture = new Texture;
    texture->set_type(2);
    texture->attach_render_target_color(target, index);
    add_texture(texture);
    return texture;
}

Texture *TextureMgr::create_depth_texture_from_render_target(RenderTarget *target)
{
    auto *texture = new Texture;
    texture->set_type(2);
    texture->attach_render_target_depth(target);
    add_texture(texture);
    return texture;
}

bool TextureMgr::add_texture(Texture *texture)
{
    return texture ? add_resource(texture) : false;
}

// True means that a texture was given, not that it was destroyed: with other references it lives
// on, and its pixels are left alone for that reason.
bool TextureMgr::kill_texture(Renderer *ctx, Texture *texture)
{
    if (!texture)
        return false;
    // Done before kill_resource, after which the texture and its image may be gone.
    if (texture->get_ref_count() <= 1 && texture->get_image()) {
        for (ImageCodec *codec : m_codecs) {
            if (codec->free_image_data(texture->get_image()))
                break;
        }
    }
    kill_resource(ctx, texture);
    return true;
}

bool TextureMgr::load_image(Texture *texture, const char *path, bool copy)
{
    if (!texture || !path)
        return false;
    // Decoding goes into a local image, so a file that no codec reads leaves the texture's own
    // image untouched.
    Image image;
    ImageCodec *codec = readWith(m_codecs, m_preferredCodec, &image, [path, copy](ImageCodec *c, Image *i) {
        return c->load_image_from_file(i, path, copy);
    });
    if (!codec)
        return false;
    const bool result = texture->set_image(image);
    // Also reached by textures that create_texture has registered already, so add_resource must
    // cope with one it holds.
    add_texture(texture);
    if (result)
        m_preferredCodec = codec;
    return result;
}

// The type is set after a successful load, so a failed one leaves, say, a cube map's type at 4.
bool TextureMgr::load_image_2d(Texture *texture, const char *path, bool copy)
{
    if (!load_image(texture, path, copy))
        return false;
    texture->set_type(2);
    return true;
}

Texture *TextureMgr::create_texture_from_file(const char *path, bool copy)
{
    if (!path)
        return nullptr;
    Texture *texture = create_texture();
    if (!load_image(texture, path, copy)) {
        // Nothing has been uploaded yet, so no renderer is needed to throw the texture away.
        kill_resource(nullptr, texture);
        return nullptr;
    }
    texture->set_type(2);
    return texture;
}

bool TextureMgr::load_image_memory(Texture *texture, const unsigned char *buffer, size_t size, bool copy)
{
    if (!texture || !buffer || size == 0)
        return false;
    // Set before decoding, unlike in load_image_2d, so the type is 2 even if the load fails.
    texture->set_type(2);
    Image image;
    ImageCodec *codec = readWith(m_codecs, m_preferredCodec, &image, [=](ImageCodec *c, Image *i) {
        return c->load_image_from_memory(i, buffer, size, copy);
    });
    if (!codec)
        return false;
    const bool result = texture->set_image(image);
    add_texture(texture);
    if (result)
        m_preferredCodec = codec;
    return result;
}

Texture *TextureMgr::create_texture_from_memory(const unsigned char *buffer, size_t size, bool copy)
{
    if (!buffer || size == 0)
        return nullptr;
    Texture *texture = create_texture();
    if (!load_image_memory(texture, buffer, size, copy)) {
        kill_resource(nullptr, texture);
        return nullptr;
    }
    return texture;
}

// Decodes straight into the face inside the texture's record, without a local image in between, so
// the texture must have its record. The type is 4 from here on, also after a failed read.
bool TextureMgr::load_cube_face(Texture *texture, int face, const char *path, bool copy)
{
    if (!texture || !path || face < 0 || face > 5)
        return false;
    texture->set_type(4);
    ImageCodec *codec = readWith(m_codecs, m_preferredCodec, texture->get_face(face),
                                 [path, copy](ImageCodec *c, Image *i) { return c->load_image_from_file(i, path, copy); });
    if (!codec)
        return false;
    m_preferredCodec = codec;
    return true;
}

// Stops at the first face that fails, a null path included; faces read before it stay loaded.
bool TextureMgr::load_cube_faces(Texture *texture, const char *const paths[6])
{
    if (!texture || !paths)
        return false;
    texture->set_type(4);
    for (int face = 0; face < 6; ++face) {
        if (!load_cube_face(texture, face, paths[face], false))
            return false;
    }
    return true;
}

Texture *TextureMgr::create_cube_texture_from_files(const char *const paths[6], bool copy)
{
    if (!paths)
        return nullptr;
    Texture *texture = create_texture();
    texture->set_type(4);
    // Loops here instead of calling load_cube_faces, which has no copy parameter and passes false.
    for (int face = 0; face < 6; ++face) {
        if (!load_cube_face(texture, face, paths[face], copy)) {
            kill_resource(nullptr, texture);
            return nullptr;
        }
    }
    return texture;
}

bool TextureMgr::load_cube_face_memory(Texture *texture, int face, const unsigned char *buffer, size_t size, bool copy)
{
    if (!texture || !buffer || size == 0 || face < 0 || face > 5)
        return false;
    texture->set_type(4);
    ImageCodec *codec = readWith(m_codecs, m_preferredCodec, texture->get_face(face), [=](ImageCodec *c, Image *i) {
        return c->load_image_from_memory(i, buffer, size, copy);
    });
    if (!codec)
        return false;
    m_preferredCodec = codec;
    return true;
}

// An empty buffer counts as a failure: with sizes[3] at 0, faces 0 to 2 are loaded and the call
// returns false at face 3.
bool TextureMgr::load_cube_faces_memory(Texture *texture, const unsigned char *const buffers[6], const size_t sizes[6], bool copy)
{
    if (!texture || !buffers || !sizes)
        return false;
    texture->set_type(4);
    for (int face = 0; face < 6; ++face) {
        if (!load_cube_face_memory(texture, face, buffers[face], sizes[face], copy))
            return false;
    }
    return true;
}

Texture *TextureMgr::create_cube_texture_from_memory(const unsigned char *const buffers[6], const size_t sizes[6], bool copy)
{
    if (!buffers || !sizes)
        return nullptr;
    Texture *texture = create_texture();
    if (!load_cube_faces_memory(texture, buffers, sizes, copy)) {
        kill_resource(nullptr, texture);
        return nullptr;
    }
    return texture;
}

bool TextureMgr::update_texture_from_file(Renderer *ctx, Texture *texture, const char *path, bool copy)
{
    if (!ctx || !texture || !path)
        return false;
    Image image;
    ImageCodec *codec = readWith(m_codecs, m_preferredCodec, &image, [path, copy](ImageCodec *c, Image *i) {
        return c->load_image_from_file(i, path, copy);
    });
    if (!codec)
        return false;
    m_preferredCodec = codec;
    // The region is the size of the file's image, placed at 0, 0, not the size of the texture. The
    // GPU side then differs from the texture's CPU image, so a later upload or update brings the
    // old pixels back.
    const bool result = ctx->texture_2d_update_pixmap(texture->get_data(), 0, 0, int(image.width), int(image.height),
                                                      image.format, image.get_pixels_8bit());
    // The local image's pixels are given back to the codec that made them, and only after the
    // renderer has read them.
    codec->free_image_data(&image);
    return result;
}

// Does what Texture::upload does, but on a unit of the caller's choice. A texture without a record
// reports type 0 and ends in the default case, so no null record reaches the renderer.
bool TextureMgr::upload_texture(Renderer *ctx, Texture *texture, int unit)
{
    if (!ctx || !texture)
        return false;
    switch (texture->get_type()) {
    case 2: return ctx->texture_2d_load(texture->get_data(), unit);
    case 1: return ctx->texture_1d_load(texture->get_data(), unit);
    case 4: return ctx->texture_cube_load(texture->get_data(), unit);
    default: return false;
    }
}

// Writes the CPU image, so anything drawn into the texture on the GPU must be read back first. The
// type test also turns away a texture without a record, whose type is 0.
bool TextureMgr::save_texture(Texture *texture, const char *path)
{
    if (!m_saveCodec || !path || !texture || texture->get_type() != 2)
        return false;
    return m_saveCodec->save_image(texture->get_image(), path);
}

bool TextureMgr::save_screenshot(Renderer *ctx, const char *path)
{
    if (!ctx || !m_saveCodec || !path)
        return false;
    int bytes = 0, width = 0, height = 0;
    ctx->get_color_buffer_size(&bytes, &width, &height);
    // The frame must have at least four bytes a pixel: 1920 x 1080 needs 8294400.
    if (width <= 0 || height <= 0 || bytes < width * height * 4)
        return false;
    if (!m_screenshotImage)
        m_screenshotImage = new Image;
    Image *image = m_screenshotImage;
    // Repeated screenshots of one size reuse the buffer. Its format needs no test, as this is the
    // one place that allocates it.
    if (image->width != uint64_t(width) || image->height != uint64_t(height) || !image->pixels_8bit) {
        if (!image->alloc(uint64_t(width), uint64_t(height), 1, Image::BGRA8, false))
            return false;
    }
    // Overwrites the rows that the previous call left flipped, so the flip below starts from GL
    // order each time.
    ctx->get_color_buffer(image->pixels_8bit);
    // GL rows run bottom to top.
    image->flip_vertical();
    return m_saveCodec->save_image(image, path);
}

} // namespace gxl3d
