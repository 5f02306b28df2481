#pragma once

#include <cstdint>
#include <memory>

class HapDecoderFrame;

// One Hap frame on the GPU: the frame's DXT blocks uploaded as they are into
// a two-dimensional S3TC texture (DXT1 for Hap, DXT5 for Hap Alpha and the
// scaled YCoCg of Hap Q), reallocated only when the compressed format
// changes.
//
// Hap Q blocks hold scaled YCoCg, not colours: each new Hap Q frame is
// converted once, by a framebuffer pass with the "ScaledCoCgYToRGBA"
// program, into an RGBA texture of the same size, which convertedTextureName
// gives; surfaces draw that one.
//
// Main thread only, with a context of the drawing share group current for
// every call, the destructor included.
class HapPixelBufferTexture
{
public:
    HapPixelBufferTexture();
    ~HapPixelBufferTexture();
    HapPixelBufferTexture(const HapPixelBufferTexture &) = delete;
    HapPixelBufferTexture &operator=(const HapPixelBufferTexture &) = delete;

    // Keeps the frame and uploads it; a null or unusable frame is logged and
    // leaves the texture invalid (its name kept for the next good frame).
    void setDecodedFrame(std::shared_ptr<const HapDecoderFrame> frame);
    const std::shared_ptr<const HapDecoderFrame> &decodedFrame() const { return m_decodedFrame; }

    bool isValid() const { return m_valid; }
    // Each 0 while the last frame was refused.
    unsigned textureName() const { return m_valid ? m_texture : 0; }
    unsigned width() const { return m_valid ? m_width : 0; }
    unsigned height() const { return m_valid ? m_height : 0; }
    unsigned textureWidth() const { return m_valid ? m_backingWidth : 0; }
    unsigned textureHeight() const { return m_valid ? m_backingHeight : 0; }
    // The compressed format the texture was last allocated with.
    unsigned internalFormat() const { return m_internalFormat; }

    // The Hap Q conversion program (an ARB program object), built at the
    // first call for a valid Hap Q frame; 0 for other frames or when the
    // build failed (tried again at the next call).
    unsigned shaderProgramObject();
    // A compiled "ScaledCoCgYToRGBA" shader of the type (vertex, or else
    // fragment), or 0.
    unsigned loadShaderOfType(unsigned shaderType);

    // The texture to draw: the RGBA conversion for Hap Q frames, the DXT
    // texture for the others; 0 while invalid or when the conversion failed.
    unsigned convertedTextureName() const;

private:
    void upload(const HapDecoderFrame &frame, unsigned format, unsigned length);
    bool convertScaledYCoCg();
    void deleteConversionTarget();

    std::shared_ptr<const HapDecoderFrame> m_decodedFrame;
    unsigned m_texture = 0;
    unsigned m_backingWidth = 0;
    unsigned m_backingHeight = 0;
    unsigned m_width = 0;
    unsigned m_height = 0;
    bool m_valid = false;
    unsigned m_internalFormat = 0;
    unsigned m_shader = 0;

    // The Hap Q conversion target and whether it holds the current frame.
    unsigned m_rgbaTexture = 0;
    unsigned m_rgbaFramebuffer = 0;
    unsigned m_rgbaWidth = 0;
    unsigned m_rgbaHeight = 0;
    bool m_converted = false;
};
