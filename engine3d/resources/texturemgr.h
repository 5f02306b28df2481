#pragma once

#include "engine3d/resources/resource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gxl3d {

class Image;
class ImageCodec;
class RenderTarget;
class Texture;

// The process-wide texture manager: a resource manager of textures that
// also keeps the image codec plugins (one reference each) through which
// image files are read. The first codec whose name contains "STB" writes
// every saved image. Main thread only; created on first use.
class TextureMgr : public ResourceMgr
{
public:
    static TextureMgr *get_instance();

    ~TextureMgr() override;
    // Forgets the preferred codec, kills the textures, releases the codecs.
    bool terminate(Renderer *ctx) override;

    bool add_image_codec(ImageCodec *codec);
    bool release_codecs();
    int get_num_image_codecs() const;
    ImageCodec *get_image_codec(int i) const;
    ImageCodec *get_save_codec() const;
    ImageCodec *get_preferred_codec() const;

    bool kill_all_textures(Renderer *ctx);

    Texture *create_texture();
    Texture *create_texture_1d(uint64_t width, int format);
    Texture *create_texture_2d(uint64_t width, uint64_t height, int format);
    Texture *create_texture_cube(uint64_t size, int format);
    // A 2D texture whose GPU side is the target's colour (depth) texture.
    Texture *create_texture_from_render_target(RenderTarget *target, int index);
    Texture *create_depth_texture_from_render_target(RenderTarget *target);
    bool add_texture(Texture *texture);
    bool kill_texture(Renderer *ctx, Texture *texture);

    // Reads an image file through the preferred codec, then the others in
    // registration order; a codec that succeeds after the preferred one
    // failed becomes the preferred codec.
    bool load_image(Texture *texture, const char *path, bool copy);
    bool load_image_2d(Texture *texture, const char *path, bool copy);
    Texture *create_texture_from_file(const char *path, bool copy);
    bool load_image_memory(Texture *texture, const unsigned char *buffer, size_t size, bool copy);
    Texture *create_texture_from_memory(const unsigned char *buffer, size_t size, bool copy);
    bool load_cube_face(Texture *texture, int face, const char *path, bool copy);
    bool load_cube_faces(Texture *texture, const char *const paths[6]);
    Texture *create_cube_texture_from_files(const char *const paths[6], bool copy);
    bool load_cube_face_memory(Texture *texture, int face, const unsigned char *buffer, size_t size, bool copy);
    bool load_cube_faces_memory(Texture *texture, const unsigned char *const buffers[6], const size_t sizes[6], bool copy);
    Texture *create_cube_texture_from_memory(const unsigned char *const buffers[6], const size_t sizes[6], bool copy);
    // Reads an image file as load_image does and hands its pixels straight
    // to the texture's GPU side; the texture's image stays as it was.
    bool update_texture_from_file(Renderer *ctx, Texture *texture, const char *path, bool copy);
    bool upload_texture(Renderer *ctx, Texture *texture, int unit = 0);
    bool save_texture(Texture *texture, const char *path);
    // The renderer's colour buffer, top row first, through the save codec.
    bool save_screenshot(Renderer *ctx, const char *path);

private:
    TextureMgr() = default;

    std::vector<ImageCodec *> m_codecs;
    ImageCodec *m_preferredCodec = nullptr;
    ImageCodec *m_saveCodec = nullptr;
    // Reused by save_screenshot.
    Image *m_screenshotImage = nullptr;
};

} // namespace gxl3d
