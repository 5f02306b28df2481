/*
 * Checks a decoded Hap frame, uploads its compressed blocks to a texture and, for scaled YCoCg,
 * draws that texture through a shader into an RGBA one. setDecodedFrame drives it all: validation,
 * then upload, then convertScaledYCoCg, which reads the texture just filled. The validity flag and
 * the conversion flag decide which names the accessors hand out. Both GL passes put back the state
 * they change, because the context is shared with other drawing code.
 */
#include "media/happixelbuffertexture.h"

#include "core/log.h"
#include "platform/avfoundation/hapframe.h"

#include <QtCore/QFile>

// Has to precede the GL headers, which declare the extension functions called below only when it
// is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cinttypes>
#include <limits>

namespace {

const char *const SetFrameMethod = "HapPixelBufferTexture::setDecodedFrame";

unsigned internalFormatFor(std::uint32_t pixelFormat)
{
    if (pixelFormat == HapPixelFormatRGB_DXT1)
        return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    if (pixelFormat == HapPixelFormatRGBA_DXT5 || pixelFormat == HapPixelFormatYCoCg_DXT5)
        return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    // Zero stands for a format that cannot be uploaded; setDecodedFrame refuses the frame on it.
    return 0;
}

// Acts on the texture bound at the time. The default minifying filter expects mipmaps, and with
// only level 0 filled the texture would be incomplete and sample as black.
void setLinearClamped()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

} // namespace

HapPixelBufferTexture::HapPixelBufferTexture() = default;

HapPixelBufferTexture::~HapPixelBufferTexture()
{
    if (m_texture != 0)
        glDeleteTextures(1, &m_texture);
    if (m_shader != 0)
        glDeleteObjectARB(m_shader);
    deleteConversionTarget();
}

void HapPixelBufferTexture::setDecodedFrame(std::shared_ptr<const HapDecoderFrame> frame)
{
    m_decodedFrame = std::move(frame);
    // Cleared before any early return, so a refused frame cannot leave the previous conversion
    // marked as current.
    m_converted = false;
    if (!m_decodedFrame) {
        qLogPrintf("\t\terr: decodedFrame nil, bailing. %s", SetFrameMethod);
        m_valid = false;
        return;
    }
    const HapDecoderFrame &decoded = *m_decodedFrame;
    const HapDecoderFrame::Size image = decoded.imgSize();
    const HapDecoderFrame::Size dxt = decoded.dxtImgSize();
    // Sizes come from outside the program: anything not a whole, positive
    // number of pixels a texture can have is refused below rather than
    // converted.
    const double largest = double(std::numeric_limits<int>::max());
    // A NaN size fails its >= 0 comparison and so is refused too. The upper bound keeps the later
    // casts to unsigned and GLsizei in range.
    const bool sane = image.width >= 0 && image.height >= 0 && dxt.width >= 0 && dxt.height >= 0
        && image.width <= largest && image.height <= largest && dxt.width <= largest && dxt.height <= largest;
    m_width = sane ? unsigned(image.width) : 0;
    m_height = sane ? unsigned(image.height) : 0;
    m_backingWidth = sane ? unsigned(dxt.width) : 0;
    m_backingHeight = sane ? unsigned(dxt.height) : 0;
    // S3TC stores blocks of 4 by 4 pixels, so the backing size must be made of whole blocks. An
    // image 1918 wide with a backing width of 1920 passes, since 1920 % 4 is 0; a backing width of
    // 1918 leaves 2 and is refused.
    if (!sane || m_backingWidth % 4 != 0 || m_backingHeight % 4 != 0) {
        qLogPrintf("\t\terr: width isn't a multiple of 4, bailing. %s", SetFrameMethod);
        m_valid = false;
        return;
    }
    const unsigned format = internalFormatFor(decoded.dxtPixelFormat());
    if (format == 0) {
        qLogPrintf("\t\terr: unrecognized pixel format in %s", SetFrameMethod);
        m_valid = false;
        return;
    }
    // In 64 bits: a backing size whose length wraps in 32 bits would pass a
    // short buffer to GL.
    const std::uint64_t expected = HapDecoderFrame::dxtLength(decoded.dxtPixelFormat(), m_backingWidth, m_backingHeight);
    // The buffer may be longer than needed but not shorter, as GL reads exactly the expected
    // length from it. The GLsizei bound makes the narrowing casts lossless, and the zero test
    // refuses an empty picture.
    if (expected > decoded.dxtDataSize() || expected > std::uint64_t(std::numeric_limits<GLsizei>::max())
        || expected == 0) {
        qLogPrintf("\t\terr: new data length incorrect, %" PRIu64 " vs %ld in %s", expected, long(decoded.dxtDataSize()),
                   SetFrameMethod);
        m_valid = false;
        return;
    }
    // Set before the conversion, because shaderProgramObject returns 0 while the frame is not
    // valid.
    m_valid = true;
    upload(decoded, format, unsigned(expected));
    if (decoded.dxtPixelFormat() == HapPixelFormatYCoCg_DXT5)
        m_converted = convertScaledYCoCg();
}

void HapPixelBufferTexture::upload(const HapDecoderFrame &frame, unsigned format, unsigned length)
{
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
    // Pixel storage is client state, kept on a stack of its own, so glPushAttrib does not cover
    // it.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glEnable(GL_TEXTURE_2D);
    // Only a change of format calls for a new texture name; a change of size keeps the name and
    // respecifies level 0.
    const bool sameStorage = m_texture != 0 && m_internalFormat == format;
    GLint allocatedWidth = 0, allocatedHeight = 0;
    if (sameStorage) {
        glBindTexture(GL_TEXTURE_2D, m_texture);
        // The allocated size is asked of GL because m_backingWidth and m_backingHeight already
        // describe the new frame, and may also have been overwritten by frames refused since the
        // last upload.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &allocatedWidth);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &allocatedHeight);
    } else {
        // The new name is made before the old one goes, so that holders of
        // the old name never see it stand for the new storage.
        GLuint fresh = 0;
        glGenTextures(1, &fresh);
        if (m_texture != 0)
            glDeleteTextures(1, &m_texture);
        m_texture = fresh;
        glBindTexture(GL_TEXTURE_2D, m_texture);
        setLinearClamped();
        m_internalFormat = format;
    }
    if (sameStorage && GLint(m_backingWidth) == allocatedWidth && GLint(m_backingHeight) == allocatedHeight) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(m_backingWidth), GLsizei(m_backingHeight), format,
                                  GLsizei(length), frame.dxtData());
    } else {
        // A new name, or the same format at another size: level 0 is
        // (re)allocated with the frame's blocks.
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, GLsizei(m_backingWidth), GLsizei(m_backingHeight), 0,
                               GLsizei(length), frame.dxtData());
    }
    glPopClientAttrib();
    glPopAttrib();
    // Submits the upload so that other contexts of the share group can come to see it.
    glFlush();
}

unsigned HapPixelBufferTexture::shaderProgramObject()
{
    if (!m_valid || !m_decodedFrame || m_decodedFrame->dxtPixelFormat() != HapPixelFormatYCoCg_DXT5)
        return 0;
    // The program is kept across frames. m_shader is set only after a successful link, so a
    // failure leaves it at 0.
    if (m_shader == 0) {
        const unsigned vertex = loadShaderOfType(GL_VERTEX_SHADER);
        const unsigned fragment = loadShaderOfType(GL_FRAGMENT_SHADER);
        if (vertex != 0 && fragment != 0) {
            GLhandleARB program = glCreateProgramObjectARB();
            glAttachObjectARB(program, vertex);
            glAttachObjectARB(program, fragment);
            glLinkProgramARB(program);
            GLint linked = 0;
            glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
            if (linked)
                m_shader = program;
            else
                glDeleteObjectARB(program);
        }
        // A shader attached to a program is only marked for deletion here and lives as long as the
        // program does. If just one of the two compiled, this frees it.
        if (vertex != 0)
            glDeleteObjectARB(vertex);
        if (fragment != 0)
            glDeleteObjectARB(fragment);
    }
    return m_shader;
}

unsigned HapPixelBufferTexture::loadShaderOfType(unsigned shaderType)
{
    QFile file(shaderType == GL_VERTEX_SHADER ? QStringLiteral(":/hap/ScaledCoCgYToRGBA.vert")
                                              : QStringLiteral(":/hap/ScaledCoCgYToRGBA.frag"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray source = file.readAll();
    if (source.isEmpty())
        return 0;
    GLhandleARB shader = glCreateShaderObjectARB(shaderType);
    const GLcharARB *text = source.constData();
    // The explicit length tells GL where the source ends, without relying on a terminating zero.
    const GLint length = GLint(source.size());
    glShaderSourceARB(shader, 1, &text, &length);
    glCompileShaderARB(shader);
    GLint compiled = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    if (!compiled) {
        glDeleteObjectARB(shader);
        return 0;
    }
    return shader;
}

unsigned HapPixelBufferTexture::convertedTextureName() const
{
    if (!m_valid || !m_decodedFrame)
        return 0;
    // A failed conversion gives 0 rather than m_texture, whose YCoCg values would be drawn as if
    // they were colours.
    if (m_decodedFrame->dxtPixelFormat() == HapPixelFormatYCoCg_DXT5)
        return m_converted ? m_rgbaTexture : 0;
    return m_texture;
}

void HapPixelBufferTexture::deleteConversionTarget()
{
    if (m_rgbaFramebuffer != 0)
        glDeleteFramebuffers(1, &m_rgbaFramebuffer);
    if (m_rgbaTexture != 0)
        glDeleteTextures(1, &m_rgbaTexture);
    // Zeroed names make a repeated call harmless and tell convertScaledYCoCg to build a new
    // target.
    m_rgbaFramebuffer = 0;
    m_rgbaTexture = 0;
    m_rgbaWidth = m_rgbaHeight = 0;
}

bool HapPixelBufferTexture::convertScaledYCoCg()
{
    const unsigned program = shaderProgramObject();
    if (program == 0) {
        qLogMsg() << "Hap Q frame not converted: the ScaledCoCgYToRGBA program did not build";
        return false;
    }
    // The framebuffer binding and the current program are not covered by glPushAttrib, so both are
    // saved by hand.
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    const GLhandleARB previousProgram = glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
    // Pushed before the texture unit is switched, so the pop also brings back the caller's active
    // unit.
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT);
    glActiveTexture(GL_TEXTURE0);
    bool ok = true;
    // Successive frames of 1920 by 1080 reuse one target; a following 1280 by 720 frame has it
    // deleted and rebuilt.
    if (m_rgbaTexture == 0 || m_rgbaWidth != m_backingWidth || m_rgbaHeight != m_backingHeight) {
        deleteConversionTarget();
        glGenTextures(1, &m_rgbaTexture);
        glBindTexture(GL_TEXTURE_2D, m_rgbaTexture);
        setLinearClamped();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(m_backingWidth), GLsizei(m_backingHeight), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &m_rgbaFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_rgbaFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_rgbaTexture, 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            qLogMsg() << "Hap Q frame not converted: framebuffer status" << Qt::hex << status;
            deleteConversionTarget();
            ok = false;
        } else {
            // Recorded only once the framebuffer is complete, so these sizes describe a target
            // that can be drawn into.
            m_rgbaWidth = m_backingWidth;
            m_rgbaHeight = m_backingHeight;
        }
    }
    if (ok) {
        glBindFramebuffer(GL_FRAMEBUFFER, m_rgbaFramebuffer);
        glViewport(0, 0, GLsizei(m_backingWidth), GLsizei(m_backingHeight));
        // Each fixed-function test or blend left on by the caller could drop or alter pixels of
        // the result, as could a partial colour mask.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        // Attribute stacks do not hold matrices, so each of the three is pushed on its own stack.
        // With identity in all of them, the corners at -1 and 1 fill the viewport exactly.
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glUseProgramObjectARB(program);
        // Sampler value 0 means texture unit 0, the unit made active above and holding the
        // compressed texture.
        glUniform1iARB(glGetUniformLocationARB(program, "cocgsy_src"), 0);
        // Row 0 of the blocks (the image's top) stays row 0 of the result.
        glBegin(GL_QUADS);
        glTexCoord2f(0.f, 0.f);
        glVertex2f(-1.f, -1.f);
        glTexCoord2f(1.f, 0.f);
        glVertex2f(1.f, -1.f);
        glTexCoord2f(1.f, 1.f);
        glVertex2f(1.f, 1.f);
        glTexCoord2f(0.f, 1.f);
        glVertex2f(-1.f, 1.f);
        glEnd();
        glUseProgramObjectARB(previousProgram);
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        // The texture matrix belongs to the active unit, so it is popped while unit 0 is still
        // selected, before glPopAttrib restores the caller's unit and matrix mode.
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
    }
    // Reached after a failed target build as well, so the caller's framebuffer is bound again
    // either way.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glPopAttrib();
    glFlush();
    return ok;
}
