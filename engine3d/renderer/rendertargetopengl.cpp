/*
 * Builds framebuffer objects whose attachments are renderbuffers or textures, and records size and
 * formats so that resize() can reallocate the storage later. set_gl() has to come first, because
 * creating, binding and clearing go through that function table and return false without it; a GL
 * context must be current too. The create calls end with framebuffer 0 bound, so bind() has to
 * precede drawing or clearing. An incomplete framebuffer makes a create call return false and adds
 * a line to the error text, while destroy() releases the GL objects.
 */
#include "engine3d/renderer/rendertargetopengl.h"

#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/renderstates.h"

#include <algorithm>
#include <cstdio>

namespace gxl3d {

namespace {

// Renderbuffer storage by colour format index.
GLenum renderbuffer_format(int index)
{
    static const GLenum formats[] = {GL_RGB8, GL_BGR, GL_RGBA8, GL_BGRA, GL_RGB32F,
                                     GL_RGBA32F, GL_R32F, GL_RGB16F, GL_RGBA16F};
    // Indices count from 1, so 3 reads entry 2, GL_RGBA8.
    if (index >= 1 && index <= 9)
        return formats[index - 1];
    // Zero, negative and larger indices fall back to GL_RGBA8.
    return index == 10 ? GL_R16F : GL_RGBA8;
}

// Texture storage by colour format index: internal format, format, type.
void texture_format(int index, GLint *internal, GLenum *format, GLenum *type)
{
    // Indices 1 to 4 share RGBA8 storage and differ just in the layout of the pixel data; 5 to 10
    // are float formats. Index 7, for example, reads entry 6 of both tables: GL_R32F, GL_RED and
    // GL_FLOAT.
    static const GLint internals[] = {GL_RGBA8, GL_RGBA8, GL_RGBA8, GL_RGBA8, GL_RGB32F,
                                      GL_RGBA32F, GL_R32F, GL_RGB16F, GL_RGBA16F};
    static const GLenum formats[] = {GL_RGB, GL_BGR, GL_RGBA, GL_BGRA, GL_RGB, GL_RGBA, GL_RED, GL_RGB, GL_RGBA};
    if (index >= 1 && index <= 9) {
        *internal = internals[index - 1];
        *format = formats[index - 1];
        *type = index <= 4 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    } else if (index == 10) {
        *internal = GL_R16F;
        *format = GL_RED;
        *type = GL_FLOAT;
    } else {
        *internal = GL_RGBA8;
        *format = GL_RGBA;
        *type = GL_UNSIGNED_BYTE;
    }
}

} // namespace

RenderTargetOpenGL::RenderTargetOpenGL()
{
    kind = 1;
}

RenderTargetOpenGL::~RenderTargetOpenGL() = default;

// Both pointers are borrowed and must stay valid while this target uses them. `renderStates` may
// be null; forget_unit0() then has no cache to update.
void RenderTargetOpenGL::set_gl(const GLFunctions *functions, RenderStates *renderStates)
{
    gl = functions;
    states = renderStates;
}

void RenderTargetOpenGL::append_status_error(const char *prefix, uint32_t status)
{
    char text[160];
    // At least four uppercase hex digits: status 0x8CD6 prints as 8CD6 and 0 as 0000. A prefix too
    // long for the buffer loses the end of the line.
    std::snprintf(text, sizeof text, "%s - FBO creation error: %.4X\r\n", prefix, status);
    error_text += text;
}

// Looks at the framebuffer bound at this moment, so callers run it after attaching and before they
// go back to framebuffer 0.
bool RenderTargetOpenGL::check(const char *prefix)
{
    const GLenum status = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    append_status_error(prefix, status);
    return false;
}

// Creating a texture binds on unit 0 without telling the state cache. Clearing the binding and the
// cache entry together keeps them in agreement; a stale entry could make the renderer take a
// texture for still bound. Unit 0 must be the active one here. The cache array is empty until its
// units are set up, hence the test.
void RenderTargetOpenGL::forget_unit0()
{
    glBindTexture(GL_TEXTURE_2D, 0);
    if (states && !states->bound_textures.empty())
        states->bound_textures[0] = 0;
}

// Renderbuffers can be drawn to but not sampled as textures, so this form suits targets whose
// result is not read in a shader. The unnamed parameters are ignored.
bool RenderTargetOpenGL::create_target_rb(int w, int h, int colorFormat, int, int colorCount, int, int requestedSamples)
{
    if (!gl || !gl->glGenFramebuffers)
        return false;
    width = w;
    height = h;
    color_internal_format = int32_t(renderbuffer_format(colorFormat));
    // Stays 0 if the context does not know the query, which then selects plain storage. Otherwise
    // the limit caps the request: 16 samples with a limit of 8 gives 8.
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    samples = std::min(requestedSamples, int(maxSamples));
    // Clamps to 0 to 8: 12 gives 8, and -1 gives 0, which leaves depth as the sole attachment.
    color_count = size_t(std::max(0, std::min(colorCount, int(MaxColorBuffers))));
    // Colour and depth go through one helper because a framebuffer is complete only if its
    // attachments agree on the sample count.
    auto storage = [&](GLenum format) {
        if (samples >= 1)
            gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, w, h);
        else
            gl->glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
    };
    if (color_count)
        gl->glGenRenderbuffers(GLsizei(color_count), color_renderbuffers);
    for (size_t i = 0; i < color_count; ++i) {
        gl->glBindRenderbuffer(GL_RENDERBUFFER, color_renderbuffers[i]);
        storage(GLenum(color_internal_format));
    }
    gl->glGenRenderbuffers(1, &depth_renderbuffer);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, depth_renderbuffer);
    storage(GL_DEPTH_COMPONENT);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // An earlier bind() may have generated the framebuffer already; it is then reused.
    if (!fbo)
        gl->glGenFramebuffers(1, &fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Attaching acts on the bound framebuffer, so it follows the bind above. Renderbuffer i
    // becomes colour attachment i.
    for (size_t i = 0; i < color_count; ++i)
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(i), GL_RENDERBUFFER,
                                      color_renderbuffers[i]);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_renderbuffer);
    const bool ok = check("RenderTargetOpenGL");
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

bool RenderTargetOpenGL::create_target(int w, int h, int colorFormat, int, bool linear, bool clamp, int s)
{
    if (!gl)
        return false;
    // Kept for resize(), which reallocates with it, and for read_color(), which refuses
    // multisampled targets.
    samples = s;
    return create_target_tex(w, h, colorFormat, linear, clamp, s, false);
}

bool RenderTargetOpenGL::create_target_rect(int w, int h, int colorFormat, int, bool linear, bool clamp, int s)
{
    if (!gl)
        return false;
    return create_target_tex(w, h, colorFormat, linear, clamp, s, true);
}

// Shared by the 2D and rectangle variants, whose callers have already tested `gl`. Creates one
// colour and one depth texture of the same target and size, then attaches both.
bool RenderTargetOpenGL::create_target_tex(int w, int h, int colorFormat, bool linear, bool clamp, int s, bool isRect)
{
    if (!gl->glGenFramebuffers || !gl->glActiveTexture)
        return false;
    width = w;
    height = h;
    rect = isRect;
    // The rectangle variant is single-sampled whatever `s` says.
    const bool multisampled = !isRect && s >= 1;
    if (multisampled && !gl->glTexImage2DMultisample)
        return false;
    const GLenum target = isRect ? GL_TEXTURE_RECTANGLE : multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    GLint internal;
    GLenum format, type;
    texture_format(colorFormat, &internal, &format, &type);
    color_internal_format = internal;
    color_format = int32_t(format);
    color_type = int32_t(type);
    // Multisample textures have no filter or wrap state: GL_NEAREST is recorded for them and the
    // lambda below returns early.
    const GLint filter = linear && !multisampled ? GL_LINEAR : GL_NEAREST;
    color_filter = depth_filter = filter;
    color_wrap = clamp ? GL_CLAMP : GL_REPEAT;
    depth_wrap = GL_CLAMP;
    // From here on the bindings must land on unit 0, the one whose cache entry forget_unit0()
    // clears.
    gl->glActiveTexture(GL_TEXTURE0);

    auto parameters = [&](GLint wrap) {
        if (multisampled)
            return;
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
        // The rectangle target and core contexts know no GL_CLAMP.
        const GLint w2 = isRect || wrap == GL_CLAMP ? GL_CLAMP_TO_EDGE : wrap;
        glTexParameteri(target, GL_TEXTURE_WRAP_S, w2);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, w2);
    };

    glGenTextures(1, &color_texture);
    glBindTexture(target, color_texture);
    if (multisampled) {
        // GL_TRUE asks for fixed sample locations; colour and depth have to agree on this for the
        // framebuffer to be complete.
        gl->glTexImage2DMultisample(target, s, GLenum(internal), w, h, GL_TRUE);
    } else {
        glTexImage2D(target, 0, internal, w, h, 0, format, type, nullptr);
        // Limits the 2D texture to its single level, so that it counts as complete without
        // mipmaps. Rectangle textures have no further levels.
        if (!isRect) {
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
        }
    }
    parameters(color_wrap);

    glGenTextures(1, &depth_texture);
    glBindTexture(target, depth_texture);
    if (multisampled) {
        gl->glTexImage2DMultisample(target, s, GL_DEPTH_COMPONENT24, w, h, GL_TRUE);
    } else {
        if (!isRect) {
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
        }
        // Null pixels reserve storage without uploading anything; the format and type still have
        // to fit a depth texture.
        glTexImage2D(target, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    }
    parameters(GL_CLAMP);

    // Generates the framebuffer if there is none yet; the two attach calls need it bound.
    bind();
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, color_texture, 0);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, depth_texture, 0);
    const bool ok = check("RenderTargetOpenGL");
    unbind();
    glBindTexture(target, 0);
    forget_unit0();
    // Takes a pending error off the context so that a later glGetError() elsewhere does not pick
    // it up. The result rests on the completeness check alone.
    glGetError();
    return ok;
}

bool RenderTargetOpenGL::create_depth_target(int w, int h, bool linear)
{
    if (!gl)
        return false;
    return create_target_depth(w, h, linear, false);
}

bool RenderTargetOpenGL::create_depth_target_rect(int w, int h, bool linear)
{
    if (!gl)
        return false;
    return create_target_depth(w, h, linear, true);
}

// Makes a target with a depth texture and no colour attachment, as used for shadow maps for
// example. Both callers have tested `gl`.
bool RenderTargetOpenGL::create_target_depth(int w, int h, bool linear, bool isRect)
{
    if (!gl->glGenFramebuffers || !gl->glActiveTexture)
        return false;
    width = w;
    height = h;
    rect = isRect;
    const GLenum target = isRect ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    depth_filter = linear ? GL_LINEAR : GL_NEAREST;
    depth_wrap = GL_CLAMP;
    gl->glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &depth_texture);
    glBindTexture(target, depth_texture);
    glTexImage2D(target, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, depth_filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, depth_filter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
    glGetError(); // core contexts refuse the depth texture mode
    bind();
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, depth_texture, 0);
    // Without a colour attachment, older GL versions call the framebuffer incomplete unless its
    // draw and read buffers are none. The setting belongs to the bound framebuffer, so it has to
    // stand between bind() and unbind().
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const bool ok = check("RenderTargetOpenGL::create_target_depth()");
    unbind();
    glBindTexture(target, 0);
    forget_unit0();
    return ok;
}

// Clears one draw buffer of whatever framebuffer is bound, so bind() comes first. The context's
// own clear colour is not changed; its scissor box and colour mask still apply.
bool RenderTargetOpenGL::clear_color(int drawBuffer, float r, float g, float b, float a)
{
    if (!gl || !gl->glClearBufferfv)
        return false;
    const GLfloat color[4] = {r, g, b, a};
    gl->glClearBufferfv(GL_COLOR, drawBuffer, color);
    return true;
}

bool RenderTargetOpenGL::clear_depth(float depth)
{
    if (!gl || !gl->glClearBufferfv)
        return false;
    // Depth has just the one buffer, index 0. The depth mask applies, so with depth writes off
    // nothing is cleared.
    gl->glClearBufferfv(GL_DEPTH, 0, &depth);
    return true;
}

// Reads the colour texture itself, not the framebuffer, so no bind() is needed. Renderbuffer,
// depth-only, rectangle and multisampled targets are refused.
bool RenderTargetOpenGL::read_color(unsigned char *pixels, uint32_t format)
{
    if (!gl || !pixels || samples >= 1 || !color_texture || rect)
        return false;
    // Packs rows without padding. An RGB row of 5 pixels takes 15 bytes; the default alignment of
    // 4 would make it 16 and overrun a tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, color_texture);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels);
    return true;
}

bool RenderTargetOpenGL::read_color_rgb_u8(unsigned char *pixels)
{
    return read_color(pixels, GL_RGB);
}

bool RenderTargetOpenGL::read_color_rgba_u8(unsigned char *pixels)
{
    return read_color(pixels, GL_RGBA);
}

// Names are set to 0 after deletion, so a second call finds nothing to delete and a create call
// can follow. Size, formats and sample count keep their last values.
void RenderTargetOpenGL::destroy()
{
    if (!gl)
        return;
    if (color_count && gl->glDeleteRenderbuffers)
        gl->glDeleteRenderbuffers(GLsizei(color_count), color_renderbuffers);
    std::fill(std::begin(color_renderbuffers), std::end(color_renderbuffers), 0u);
    color_count = 0;
    if (depth_renderbuffer && gl->glDeleteRenderbuffers)
        gl->glDeleteRenderbuffers(1, &depth_renderbuffer);
    depth_renderbuffer = 0;
    if (color_texture)
        glDeleteTextures(1, &color_texture);
    color_texture = 0;
    if (depth_texture)
        glDeleteTextures(1, &depth_texture);
    depth_texture = 0;
    if (fbo && gl->glDeleteFramebuffers)
        gl->glDeleteFramebuffers(1, &fbo);
    fbo = 0;
}

// The framebuffer is generated on first use, so this works before any create call too, though
// nothing is attached then.
bool RenderTargetOpenGL::bind()
{
    if (!gl || !gl->glBindFramebuffer)
        return false;
    if (!fbo)
        gl->glGenFramebuffers(1, &fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    return true;
}

// Framebuffer 0 is the context's default one, so drawing goes there again.
bool RenderTargetOpenGL::unbind()
{
    if (!gl || !gl->glBindFramebuffer)
        return false;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return true;
}

// Gives the existing GL objects new storage under their old names, so they stay attached to the
// framebuffer. The former contents are lost. Completeness is not checked again: true does not
// prove that the new storage was accepted.
bool RenderTargetOpenGL::resize(int w, int h)
{
    if (!gl)
        return false;
    width = w;
    height = h;
    auto storage = [&](GLenum format) {
        if (samples >= 1)
            gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, w, h);
        else
            gl->glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
    };
    for (size_t i = 0; i < color_count; ++i) {
        gl->glBindRenderbuffer(GL_RENDERBUFFER, color_renderbuffers[i]);
        storage(GLenum(color_internal_format));
    }
    if (depth_renderbuffer) {
        gl->glBindRenderbuffer(GL_RENDERBUFFER, depth_renderbuffer);
        storage(GL_DEPTH_COMPONENT);
    }
    gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const bool multisampled = !rect && samples >= 1 && gl->glTexImage2DMultisample;
    // A texture keeps the target it was first bound to, so this choice has to match the one made
    // at creation.
    const GLenum target = rect ? GL_TEXTURE_RECTANGLE : multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    if (color_texture) {
        glBindTexture(target, color_texture);
        if (multisampled)
            gl->glTexImage2DMultisample(target, samples, GLenum(color_internal_format), w, h, GL_TRUE);
        else
            glTexImage2D(target, 0, color_internal_format, w, h, 0, GLenum(color_format), GLenum(color_type), nullptr);
    }
    if (depth_texture) {
        glBindTexture(target, depth_texture);
        if (multisampled)
            gl->glTexImage2DMultisample(target, samples, GL_DEPTH_COMPONENT24, w, h, GL_TRUE);
        else
            glTexImage2D(target, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    }
    glBindTexture(target, 0);
    return true;
}

} // namespace gxl3d
