#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Four-character codes, most significant byte first.
constexpr std::uint32_t fourCharCode(char a, char b, char c, char d)
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16)
        | (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// The three DXT layouts a Hap frame decompresses to.
constexpr std::uint32_t HapPixelFormatRGB_DXT1 = fourCharCode('D', 'X', 't', '1');
constexpr std::uint32_t HapPixelFormatRGBA_DXT5 = fourCharCode('D', 'X', 'T', '5');
constexpr std::uint32_t HapPixelFormatYCoCg_DXT5 = fourCharCode('D', 'Y', 't', '5');

// One Hap frame decompressed to its DXT blocks, ready for
// glCompressedTexSubImage2D. The image size is the movie's; the DXT size is
// that rounded up to whole 4x4 blocks.
class HapDecoderFrame
{
public:
    struct Size {
        double width = 0.0;
        double height = 0.0;
    };

    HapDecoderFrame(int imageWidth, int imageHeight, int dxtWidth, int dxtHeight, std::uint32_t pixelFormat,
                    std::vector<std::uint8_t> data);
    // Leaves the frame's buffer to the next frame decoded, on any thread.
    ~HapDecoderFrame();
    HapDecoderFrame(const HapDecoderFrame &) = default;
    HapDecoderFrame &operator=(const HapDecoderFrame &) = default;

    // Reads one Hap packet: its section header, the second-stage compressor
    // (none, snappy, or chunked with decode instructions) and the texture
    // format, and decompresses it for an image of width by height. Every
    // length, count, offset and decompressed size in the packet is checked
    // against the packet and the DXT length before it is used. Null with
    // the reason in *error when the packet is not a Hap frame this program
    // can show or is damaged.
    static std::unique_ptr<HapDecoderFrame> decode(const std::uint8_t *packet, std::size_t size, int width, int height,
                                                   std::string *error);

    // Bytes of DXT data for a backing size, in 64 bits; 0 for an unknown format.
    static std::uint64_t dxtLength(std::uint32_t pixelFormat, std::uint64_t dxtWidth, std::uint64_t dxtHeight);
    static int bitsPerPixel(std::uint32_t pixelFormat);

    Size imgSize() const { return m_imageSize; }
    Size dxtImgSize() const { return m_dxtSize; }
    std::uint32_t dxtPixelFormat() const { return m_pixelFormat; }
    const void *dxtData() const { return m_data.data(); }
    std::size_t dxtDataSize() const { return m_data.size(); }

private:
    Size m_imageSize;
    Size m_dxtSize;
    std::uint32_t m_pixelFormat = 0;
    std::vector<std::uint8_t> m_data;
};
