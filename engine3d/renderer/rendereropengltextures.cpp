// The OpenGL renderer's textures: loads from a texture's images, updates,
// unit and image-unit binding, sampling parameters and read-back.
#include "engine3d/renderer/rendereropengl.h"

#include "engine3d/renderer/bitmapfont.h"
#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/renderstates.h"
#include "engine3d/resources/texture.h"

#include <GL/freeglut.h>

#include <algorithm>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

namespace gxl3d {

namespace {

// Format, type and internal format of an upload by engine pixel format.
struct UploadFormat
{
    GLenum format = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
    GLint internal = GL_RGBA8;
    bool floats = false;
    bool known = false;
};

UploadFormat upload_format(int pixelFormat)
{
    switch (pixelFormat) {
    case 1: return {GL_RGB, GL_UNSIGNED_BYTE, GL_RGBA8, false, true};
    case 2: return {GL_BGR, GL_UNSIGNED_BYTE, GL_RGBA8, false, true};
    case 3: return {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8, false, true};
    case 4: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA8, false, true};
    case 5: return {GL_RGB, GL_FLOAT, GL_RGB32F, true, true};
    case 6: return {GL_RGBA, GL_FLOAT, GL_RGBA32F, true, true};
    case 7: return {GL_RED, GL_FLOAT, GL_R32F, true, true};
    case 8: return {GL_RGB, GL_FLOAT, GL_RGB16F, true, true};
    case 9: return {GL_RGBA, GL_FLOAT, GL_RGBA16F, true, true};
    case 10: return {GL_RED, GL_FLOAT, GL_R16F, true, true};
    default: return {};
    }
}

const void *image_pixels(Image &image, const UploadFormat &f)
{
    if (!f.known)
        return nullptr;
    return f.floats ? static_cast<const void *>(image.get_pixels_float()) : image.get_pixels_8bit();
}

// 4 for a width that is a multiple of 4, 1 for an odd one, else 2.
GLint unpack_alignment(uint64_t width)
{
    return width % 4 == 0 ? 4 : width % 2 == 1 ? 1 : 2;
}

GLenum target_of(const TextureData *texture)
{
    if (!texture)
        return GL_TEXTURE_2D;
    switch (texture->type) {
    case 1: return GL_TEXTURE_1D;
    case 4: return GL_TEXTURE_CUBE_MAP;
    default: return GL_TEXTURE_2D;
    }
}

bool linear(const TextureData *texture)
{
    return texture->filtering_mode == 2;
}

} // namespace

float RendererOpenGL::get_max_texture_anisotropy()
{
    GLfloat value = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &value);
    glGetError();
    return value > 1.0f ? value : 1.0f;
}

void RendererOpenGL::get_color_buffer(unsigned char *pixels)
{
    if (!pixels)
        return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

bool RendererOpenGL::font_bitmap_linux_render(RenderWindow *, int x, int y, const char *text, void *font, float r,
                                              float g, float b, float a)
{
    if (!text || !font)
        return false;
    // A character before glutInit would end the process.
    init_bitmap_fonts();
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, viewport[2], 0.0, viewport[3], -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glColor4f(r, g, b, a);
    // (x, y) is the pen position in pixels from the lower left corner.
    glRasterPos2i(x, y);
    for (const char *c = text; *c; ++c)
        glutBitmapCharacter(font, static_cast<unsigned char>(*c));
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    return true;
}

// --- units -------------------------------------------------------------------

bool RendererOpenGL::reset_texture_unit(int unit)
{
    RenderStates &s = states();
    const GLFunctions &gl = gl_functions();
    if (unit < 0 || size_t(unit) >= s.texture_unit_count || !gl.glActiveTexture)
        return false;
    s.bound_textures[size_t(unit)] = 0;
    gl.glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE}) {
        glBindTexture(target, 0);
        if (!is_core_profile())
            glDisable(target);
    }
    glGetError();
    if (gl.glBindImageTexture)
        gl.glBindImageTexture(GLuint(unit), 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
    gl.glActiveTexture(GL_TEXTURE0);
    s.active_unit = 0;
    if (!is_core_profile() && gl.glClientActiveTexture) {
        gl.glClientActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    return true;
}

bool RendererOpenGL::reset_all_texture_units()
{
    RenderStates &s = states();
    for (size_t unit = 0; unit < s.texture_unit_count; ++unit)
        reset_texture_unit(int(unit));
    if (gl_functions().glActiveTexture)
        gl_functions().glActiveTexture(GL_TEXTURE0);
    s.active_unit = 0;
    return true;
}

bool RendererOpenGL::texture_bind(TextureData *texture, int unit)
{
    RenderStates &s = states();
    const GLFunctions &gl = gl_functions();
    if (unit < 0 || size_t(unit) >= s.texture_unit_count || !gl.glActiveTexture)
        return false;
    if (texture) {
        if (texture->gl_name == 0)
            return false;
        s.active_unit = size_t(unit);
        s.bound_textures[size_t(unit)] = texture->gl_name;
        gl.glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glBindTexture(target_of(texture), GLuint(texture->gl_name));
        return true;
    }
    s.active_unit = size_t(unit);
    s.bound_textures[size_t(unit)] = 0;
    gl.glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP,
                          GL_TEXTURE_RECTANGLE})
        glBindTexture(target, 0);
    glGetError();
    return true;
}

bool RendererOpenGL::texture_activate(TextureData *texture, int unit)
{
    report_warning("*** RendererOpenGL::texture_activate() is deprecated. Use RendererOpenGL::texture_bind().");
    return texture_bind(texture, unit);
}

namespace {

bool bind_named(RendererOpenGL *renderer, GLenum target, uint32_t name, int unit)
{
    RenderStates &s = renderer->states();
    const GLFunctions &gl = renderer->gl_functions();
    if (name == 0 || unit < 0 || size_t(unit) >= s.texture_unit_count || !gl.glActiveTexture)
        return false;
    s.active_unit = size_t(unit);
    s.bound_textures[size_t(unit)] = int32_t(name);
    gl.glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    glBindTexture(target, name);
    return true;
}

} // namespace

bool RendererOpenGL::texture_activate_rt(uint32_t textureName, int unit)
{
    return bind_named(this, GL_TEXTURE_2D, textureName, unit);
}

bool RendererOpenGL::texture_activate_rt_ms(uint32_t textureName, int unit)
{
    return bind_named(this, GL_TEXTURE_2D_MULTISAMPLE, textureName, unit);
}

bool RendererOpenGL::texture_activate_rect_rt(uint32_t textureName, int unit)
{
    return bind_named(this, GL_TEXTURE_RECTANGLE, textureName, unit);
}

// --- loads -------------------------------------------------------------------

namespace {

// Makes `unit` (or the last unit when it is out of range) active and gives
// the texture a new GL name bound to `target` there.
bool select_and_generate(RendererOpenGL *renderer, TextureData *texture, GLenum target, int unit)
{
    RenderStates &s = renderer->states();
    const GLFunctions &gl = renderer->gl_functions();
    if (s.texture_unit_count == 0 || !gl.glActiveTexture)
        return false;
    const size_t u = unit >= 0 && size_t(unit) < s.texture_unit_count ? size_t(unit) : s.texture_unit_count - 1;
    gl.glActiveTexture(GL_TEXTURE0 + GLenum(u));
    s.active_unit = u;
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name)
        return false;
    texture->gl_name = int32_t(name);
    glBindTexture(target, name);
    s.bound_textures[u] = int32_t(name);
    renderer->add_texture_name(name);
    texture->renderer_id = int32_t(renderer->get_id());
    return true;
}

void set_filters(RendererOpenGL *renderer, TextureData *texture, GLenum target, bool leaveLevels)
{
    if (texture->mode) {
        if (renderer->gl_functions().glGenerateMipmap)
            renderer->gl_functions().glGenerateMipmap(target);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, linear(texture) ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    } else {
        if (!leaveLevels) {
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
        }
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, linear(texture) ? GL_LINEAR : GL_NEAREST);
    }
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, linear(texture) ? GL_LINEAR : GL_NEAREST);
}

void set_anisotropy_parameter(GLenum target, float value)
{
    glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, value);
    // Contexts without the extension refuse the name: nothing to keep.
    glGetError();
}

} // namespace

bool RendererOpenGL::texture_2d_load(TextureData *texture, int unit)
{
    if (!texture || texture->type != 2)
        return false;
    if (texture->loaded)
        return true;
    Image &image = texture->image;
    const size_t max = states().max_texture_size;
    if (image.width > max || image.height > max) {
        report_error("texture loading failed (texture size must be <= %dx%d)", int(max), int(max));
        return false;
    }
    if (!select_and_generate(this, texture, GL_TEXTURE_2D, unit))
        return false;
    set_anisotropy_parameter(GL_TEXTURE_2D, texture->anisotropy);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment(image.width));
    const UploadFormat f = upload_format(image.format);
    glTexImage2D(GL_TEXTURE_2D, 0, f.internal, GLsizei(image.width), GLsizei(image.height), 0, f.format, f.type,
                 image_pixels(image, f));
    set_filters(this, texture, GL_TEXTURE_2D, false);
    set_texture_addressing_mode(texture, texture->addressing_mode);
    texture->loaded = true;
    texture->pixels_changed = false;
    report_trace("texture loaded ok (GL id=%d, size=%dx%d)", texture->gl_name, int(image.width), int(image.height));
    return true;
}

bool RendererOpenGL::texture_1d_load(TextureData *texture, int unit)
{
    if (!texture || texture->type != 1)
        return false;
    if (texture->loaded)
        return true;
    Image &image = texture->image;
    const size_t max = states().max_texture_size;
    if (image.width > max) {
        report_error("texture loading failed (texture size must be <= %d)", int(max));
        return false;
    }
    if (!select_and_generate(this, texture, GL_TEXTURE_1D, unit))
        return false;
    set_anisotropy_parameter(GL_TEXTURE_1D, texture->anisotropy);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment(image.width));
    const UploadFormat f = upload_format(image.format);
    glTexImage1D(GL_TEXTURE_1D, 0, f.internal, GLsizei(image.width), 0, f.format, f.type, image_pixels(image, f));
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    const GLint filter = linear(texture) ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, filter);
    texture->loaded = true;
    texture->pixels_changed = false;
    report_trace("texture 1D loaded ok (GL id=%d, size=%d)", texture->gl_name, int(image.width));
    return true;
}

bool RendererOpenGL::texture_cube_load(TextureData *texture, int unit)
{
    if (!texture || texture->type != 4)
        return false;
    if (texture->loaded)
        return true;
    const uint64_t size = texture->faces[0].width;
    const size_t max = states().max_texture_size;
    if (size > max) {
        report_error("cube texture loading failed (texture size must be <= %dx%d)", int(max), int(max));
        return false;
    }
    if (!select_and_generate(this, texture, GL_TEXTURE_CUBE_MAP, unit))
        return false;
    set_anisotropy_parameter(GL_TEXTURE_CUBE_MAP, texture->anisotropy);
    for (int face = 0; face < 6; ++face) {
        Image &image = texture->faces[face];
        if (texture->gl_name == 0)
            return false;
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment(size));
        const UploadFormat f = upload_format(image.format);
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), 0, f.internal, GLsizei(size), GLsizei(size), 0,
                     f.format, f.type, image_pixels(image, f));
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    set_filters(this, texture, GL_TEXTURE_CUBE_MAP, true);
    texture->loaded = true;
    texture->pixels_changed = false;
    report_trace("cube texture loaded ok (GL id=%d, size=%dx%d)", texture->gl_name, int(size), int(size));
    return true;
}

// --- updates -------------------------------------------------------------------

namespace {

// Format and type of an update: the upload's for 1 to 7, else RGBA bytes
// without pixels.
UploadFormat update_format(int pixelFormat)
{
    if (pixelFormat >= 1 && pixelFormat <= 7)
        return upload_format(pixelFormat);
    UploadFormat f;
    f.known = false;
    return f;
}

} // namespace

bool RendererOpenGL::texture_1d_update(TextureData *texture, int offset, int width)
{
    if (!texture || texture->type != 1)
        return false;
    const UploadFormat f = update_format(texture->image.format);
    glTexSubImage1D(GL_TEXTURE_1D, 0, offset, width, f.format, f.type, image_pixels(texture->image, f));
    texture->pixels_changed = false;
    return true;
}

bool RendererOpenGL::texture_2d_update(TextureData *texture, int rowOffset, int columnOffset, int width, int height)
{
    if (!texture || texture->type != 2)
        return false;
    const UploadFormat f = update_format(texture->image.format);
    glTexSubImage2D(GL_TEXTURE_2D, 0, columnOffset, rowOffset, width, height, f.format, f.type,
                    image_pixels(texture->image, f));
    texture->pixels_changed = false;
    return true;
}

bool RendererOpenGL::texture_2d_update_pixmap(TextureData *texture, int rowOffset, int columnOffset, int width,
                                              int height, int pixelFormat, const void *pixels)
{
    if (!texture || texture->type != 2 || !pixels)
        return false;
    GLenum format = GL_RGBA, type = GL_UNSIGNED_BYTE;
    switch (pixelFormat) {
    case 1: format = GL_RGB; break;
    case 2: format = GL_BGR; break;
    case 3: format = GL_RGBA; break;
    case 4: format = GL_BGRA; break;
    case 5: format = GL_RGB; type = GL_FLOAT; break;
    case 6: format = GL_RGBA; type = GL_FLOAT; break;
    case 7: format = GL_RED; type = GL_FLOAT; break;
    default: break;
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, columnOffset, rowOffset, width, height, format, type, pixels);
    set_anisotropy_parameter(GL_TEXTURE_2D, texture->anisotropy);
    set_filters(this, texture, GL_TEXTURE_2D, false);
    texture->pixels_changed = false;
    return true;
}

bool RendererOpenGL::texture_cube_update(TextureData *texture)
{
    if (!texture || texture->type != 4)
        return false;
    const GLsizei size = GLsizei(texture->faces[0].width);
    for (int face = 0; face < 6; ++face) {
        Image &image = texture->faces[face];
        const UploadFormat f = update_format(image.format);
        const void *pixels = image_pixels(image, f);
        if (!pixels)
            return false;
        glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), 0, 0, 0, size, size, f.format, f.type, pixels);
    }
    texture->pixels_changed = false;
    return true;
}

// --- parameters ----------------------------------------------------------------

void RendererOpenGL::set_texture_filtering_mode(TextureData *texture, int mode)
{
    if (!texture)
        return;
    const GLenum target = target_of(texture);
    GLint mag = GL_LINEAR, min = GL_LINEAR;
    if (mode == 1) {
        mag = min = GL_NEAREST;
    } else if (mode == 3) {
        min = GL_LINEAR_MIPMAP_LINEAR;
    }
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
}

void RendererOpenGL::set_texture_addressing_mode(TextureData *texture, int mode)
{
    const GLenum target = target_of(texture);
    const GLint wrap = mode == 3 ? GL_MIRRORED_REPEAT : mode == 1 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
}

void RendererOpenGL::set_texture_anisotropy(TextureData *texture, float value)
{
    set_anisotropy_parameter(target_of(texture), std::max(1.0f, std::min(value, get_max_texture_anisotropy())));
}

// --- read-back and unload --------------------------------------------------------

namespace {

bool read_pixmap(RendererOpenGL *renderer, TextureData *texture, GLenum format)
{
    if (!texture || texture->type != 2 || !texture->image.get_pixels_8bit() || texture->gl_name == 0)
        return false;
    (void)renderer;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture->gl_name));
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, texture->image.get_pixels_8bit());
    return true;
}

} // namespace

bool RendererOpenGL::texture_2d_read_pixmap_rgb_u8(TextureData *texture)
{
    return read_pixmap(this, texture, GL_RGB);
}

bool RendererOpenGL::texture_2d_read_pixmap_rgba_u8(TextureData *texture)
{
    return read_pixmap(this, texture, GL_RGBA);
}

bool RendererOpenGL::texture_unload(TextureData *texture)
{
    if (!texture || texture->gl_name == 0)
        return false;
    const GLuint name = GLuint(texture->gl_name);
    remove_texture_name(name);
    glDeleteTextures(1, &name);
    texture->gl_name = 0;
    texture->loaded = false;
    return true;
}

// --- image units -----------------------------------------------------------------

bool RendererOpenGL::image_texture_bind(TextureData *texture, int unit, int access)
{
    const GLFunctions &gl = gl_functions();
    if (!gl.glBindImageTexture)
        return false;
    if (!texture) {
        gl.glBindImageTexture(GLuint(unit), 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
        return true;
    }
    if (unit < 0 || size_t(unit) >= states().texture_unit_count || texture->gl_name == 0)
        return false;
    const GLenum mode = access == 1 ? GL_WRITE_ONLY : access == 2 ? GL_READ_ONLY : GL_READ_WRITE;
    GLenum format = GL_RGBA;
    switch (texture->image.format) {
    case 1: format = GL_RGB; break;
    case 2: format = GL_BGR; break;
    case 3: format = GL_RGBA; break;
    case 4: format = GL_BGRA; break;
    case 5: format = GL_RGB32F; break;
    case 6: format = GL_RGBA32F; break;
    case 7: format = GL_R32F; break;
    default: break;
    }
    gl.glBindImageTexture(GLuint(unit), GLuint(texture->gl_name), 0, GL_FALSE, 0, mode, format);
    return true;
}

bool RendererOpenGL::image_texture_activate(TextureData *texture, int unit, int access)
{
    report_warning(
        "*** RendererOpenGL::image_texture_activate() is deprecated. Use RendererOpenGL::image_texture_bind().");
    return image_texture_bind(texture, unit, access);
}

} // namespace gxl3d
