#pragma once

#include <QtGui/QImage>

#include <cstdint>
#include <vector>

// The frames the test publishers send: frame n is a pattern that names n in
// its first pixel, so a reader can tell which frame it got and rebuild it.
namespace FramePattern {

// BGRA rows, bottom row first (as a server publishes them).
inline void fill(std::vector<std::uint8_t> &pixels, int width, int height, std::uint32_t n)
{
    pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    std::uint8_t *p = pixels.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            *p++ = std::uint8_t(n);
            *p++ = std::uint8_t(x + int(n));
            *p++ = std::uint8_t(y + int(n >> 8));
            *p++ = 255;
        }
    }
}

// The frame number a first pixel (B, G, R) names.
inline std::uint32_t frameOf(const std::uint8_t *firstPixel)
{
    return std::uint32_t(firstPixel[0]) | (std::uint32_t(firstPixel[2]) << 8);
}

// BGRA rows bottom-up as an image with its top row first.
inline QImage toImage(const std::uint8_t *pixels, int width, int height)
{
    QImage image(pixels, width, height, width * 4, QImage::Format_ARGB32);
    return image.mirrored(false, true);
}

} // namespace FramePattern
