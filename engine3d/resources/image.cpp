/*
 * Manages an image's pixel memory and the operations on it: allocation, copying, format
 * conversion, fills, flips and single-pixel writes. The width, height, depth and format members
 * size the buffer accesses, so they must describe the buffer in place. Reads of 8-bit data through
 * get_pixels_8bit fall back on a codec's buffer, while the fills, set_pixel and make_random_dots
 * need a store the image owns and return false without one. Flipping or mirroring RGB8 and BGR8
 * first turns a borrowed buffer into an owned one through own_codec_pixels.
 */
#include "engine3d/resources/image.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace gxl3d {

Image::Image() = default;

// The header's member initialisers run before this body, so operator= starts from null pointers
// and has nothing to free.
Image::Image(const Image &other)
{
    *this = other;
}

Image::~Image()
{
    free_pixels();
}

bool Image::free_pixels()
{
    // Only the two owned stores are deleted; codec_pixels stays untouched because its memory
    // belongs to the codec.
    free_pixels_8bit();
    free_pixels_float();
    return true;
}

void Image::free_pixels_8bit()
{
    delete[] pixels_8bit;
    pixels_8bit = nullptr;
}

void Image::free_pixels_float()
{
    delete[] pixels_float;
    pixels_float = nullptr;
}

// An unknown format, including the 0 of a new image, gives 0, and so do the byte counts built on
// it.
int Image::bytes_per_pixel(int format)
{
    switch (format) {
    case RGB8:
    case BGR8:
        return 3;
    case RGBA8:
    case BGRA8:
        return 4;
    case RGBF:
        return 12;
    case RGBAF:
        return 16;
    case RF:
        return 4;
    default:
        return 0;
    }
}

int Image::get_bytes_per_pixel() const
{
    return bytes_per_pixel(format);
}

uint8_t *Image::get_pixels_8bit() const
{
    return pixels_8bit ? pixels_8bit : codec_pixels;
}

Image &Image::operator=(const Image &other)
{
    // Without this test a self-assignment would free the store it is about to copy from.
    if (this == &other)
        return *this;
    width = other.width;
    height = other.height;
    depth = other.depth;
    format = other.format;
    // All slices count: 4 x 2 x 3 pixels in RGBF take 24 x 12 = 288 bytes, allocated below as 72
    // floats.
    const size_t bytes = size_t(width * height * depth) * size_t(bytes_per_pixel(format));
    if (other.pixels_8bit) {
        free_pixels_8bit();
        pixels_8bit = new uint8_t[bytes];
        std::memcpy(pixels_8bit, other.pixels_8bit, bytes);
    } else if (other.pixels_float) {
        free_pixels_float();
        pixels_float = new float[bytes / sizeof(float)];
        std::memcpy(pixels_float, other.pixels_float, bytes);
    } else {
        // Only the pointer is copied: both images read the same codec buffer, and neither may use
        // it once the codec has freed it.
        codec_pixels = other.codec_pixels;
    }
    return *this;
}

// The format is checked before any member changes, so a rejected call leaves the image as it was.
// Without `zero` the new memory holds indeterminate values that the caller has to overwrite.
bool Image::alloc(uint64_t w, uint64_t h, uint64_t d, int f, bool zero)
{
    if (f < RGB8 || f > RF)
        return false;
    width = w;
    height = h;
    depth = d;
    const size_t pixels = size_t(w * h * d);
    // These range tests rely on the order of Format: byte formats first, and among them the
    // three-channel pair before the four-channel pair.
    if (f <= BGRA8) {
        const size_t bytes = pixels * (f <= BGR8 ? 3 : 4);
        free_pixels_8bit();
        pixels_8bit = new uint8_t[bytes];
        if (zero)
            std::memset(pixels_8bit, 0, bytes);
    } else {
        const size_t floats = pixels * (f == RGBF ? 3 : f == RGBAF ? 4 : 1);
        free_pixels_float();
        pixels_float = new float[floats];
        if (zero)
            std::memset(pixels_float, 0, floats * sizeof(float));
    }
    format = f;
    return true;
}

// Truncates rather than rounds: 0.5 gives 127.5 and so 127. Both limits are tested before the
// cast, because converting an out-of-range float to uint8_t is undefined.
uint8_t Image::float_to_byte(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))  // also NaN
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return uint8_t(scaled);
}

namespace {

int channels_of(int format)
{
    switch (format) {
    case Image::RGB8:
    case Image::BGR8:
    case Image::RGBF:
        return 3;
    case Image::RGBA8:
    case Image::BGRA8:
    case Image::RGBAF:
        return 4;
    case Image::RF:
        return 1;
    default:
        return 0;
    }
}

bool is_float_format(int format)
{
    return format >= Image::RGBF && format <= Image::RF;
}

} // namespace

// Builds a complete new buffer, then replaces the old one. Bytes become floats by dividing by 255
// (51 gives 0.2), floats become bytes through float_to_byte, and values of the same kind pass
// unchanged.
bool Image::convert(int target)
{
    if (target < RGB8 || target > RF)
        return false;
    if (target == format)
        return true;
    const size_t count = size_t(width * height);
    const int src_channels = channels_of(format);
    const int dst_channels = channels_of(target);
    const bool src_float = is_float_format(format);
    const bool dst_float = is_float_format(target);
    // Reading through get_pixels_8bit lets a borrowed codec buffer be converted too; the result
    // goes to an owned store.
    const uint8_t *src8 = src_float ? nullptr : get_pixels_8bit();
    const float *srcf = src_float ? pixels_float : nullptr;

    if (!src8 && !srcf) {
        // Nothing to carry over: only the format code changes.
        format = target;
        return true;
    }

    uint8_t *new8 = dst_float ? nullptr : new uint8_t[count * size_t(dst_channels)];
    float *newf = dst_float ? new float[count * size_t(dst_channels)] : nullptr;
    for (size_t p = 0; p < count; ++p) {
        for (int c = 0; c < dst_channels; ++c) {
            // Alpha of an alpha format is always opaque; a single-channel
            // source fills the first channel only.
            const bool alpha = dst_channels == 4 && c == 3;
            float value = 0.0f;  // in the source's unit
            bool have = false;
            // Colour channels the source lacks leave `have` false and become 0: an RF value of 0.5
            // converted to RGBA8 gives 127, 0, 0, 255.
            if (!alpha && c < src_channels && !(src_channels == 4 && c == 3)) {
                value = src_float ? srcf[p * size_t(src_channels) + size_t(c)]
                                  : float(src8[p * size_t(src_channels) + size_t(c)]);
                have = true;
            }
            if (dst_float) {
                float out = alpha ? 1.0f : have ? (src_float ? value : value / 255.0f) : 0.0f;
                newf[p * size_t(dst_channels) + size_t(c)] = out;
            } else {
                uint8_t out = alpha ? 255 : have ? (src_float ? float_to_byte(value) : uint8_t(value)) : 0;
                new8[p * size_t(dst_channels) + size_t(c)] = out;
            }
        }
    }
    // Same-kind conversions copy channels in storage order and never reorder.
    if (src_float)
        free_pixels_float();
    else
        free_pixels_8bit();  // a codec store is left to its codec
    // When the kind changes, this drops a leftover buffer in the target store; otherwise the
    // pointer is already null from the free above.
    if (dst_float) {
        free_pixels_float();
        pixels_float = newf;
    } else {
        free_pixels_8bit();
        pixels_8bit = new8;
    }
    format = target;
    return true;
}

namespace {

// Every pixel of a three- or four-channel store set to the colour; the alpha
// only where the pixels have one and the caller gives one.
template <typename T>
void fill_pixels(T *pixels, size_t count, int channels, T r, T g, T b, const T *a)
{
    // Values are written in argument order for every format, BGR8 and BGRA8 included.
    for (size_t p = 0; p < count; ++p) {
        T *px = pixels + p * size_t(channels);
        px[0] = r;
        px[1] = g;
        px[2] = b;
        if (a && channels == 4)
            px[3] = *a;
    }
}

} // namespace

bool Image::fill_rgb_8bit(uint8_t r, uint8_t g, uint8_t b)
{
    if (!pixels_8bit)
        return false;
    // The null alpha leaves the fourth channel of an RGBA8 or BGRA8 image at its old value.
    fill_pixels<uint8_t>(pixels_8bit, size_t(width * height), channels_of(format) == 4 ? 4 : 3, r, g, b, nullptr);
    return true;
}

bool Image::fill_rgba_8bit(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (!pixels_8bit)
        return false;
    fill_pixels<uint8_t>(pixels_8bit, size_t(width * height), channels_of(format) == 4 ? 4 : 3, r, g, b, &a);
    return true;
}

bool Image::fill_rgb_float(float r, float g, float b)
{
    if (!pixels_float)
        return false;
    fill_pixels<float>(pixels_float, size_t(width * height), channels_of(format) == 4 ? 4 : 3, r, g, b, nullptr);
    return true;
}

bool Image::fill_rgba_float(float r, float g, float b, float a)
{
    if (!pixels_float)
        return false;
    fill_pixels<float>(pixels_float, size_t(width * height), channels_of(format) == 4 ? 4 : 3, r, g, b, &a);
    return true;
}

bool Image::own_codec_pixels()
{
    // Formats 1 and 2 that only borrow a codec buffer take a copy of their
    // own before changing pixels, so the codec's buffer stays intact.
    if (pixels_8bit)
        return true;
    if (!codec_pixels)
        return false;
    // Three bytes a pixel are enough because both callers come here only for RGB8 and BGR8.
    const size_t bytes = size_t(width * height) * 3;
    pixels_8bit = new uint8_t[bytes];
    std::memcpy(pixels_8bit, codec_pixels, bytes);
    // The copy holds a single slice, so the depth has to match it.
    depth = 1;
    format = RGB8;
    return true;
}

// Swaps row i with row height - 1 - i in place: of 5 rows, 0 trades with 4 and 1 with 3, while 2
// stays. RF is refused.
bool Image::flip_vertical()
{
    uint8_t *bytes = nullptr;
    size_t row = 0;
    switch (format) {
    case RGB8:
    case BGR8:
        if (!own_codec_pixels())
            return false;
        bytes = pixels_8bit;
        row = size_t(width) * 3;
        break;
    case RGBA8:
    case BGRA8:
        // Nothing is copied from a codec here: a four-channel image that only borrows its pixels
        // has a null store and fails the test below.
        bytes = pixels_8bit;
        row = size_t(width) * 4;
        break;
    case RGBF:
    case RGBAF:
        bytes = reinterpret_cast<uint8_t *>(pixels_float);
        row = size_t(width) * size_t(bytes_per_pixel(format));
        break;
    default:
        return false;
    }
    if (!bytes)
        return false;
    // For a height of 0 the loop does not run, so the unsigned height - 1 cannot wrap.
    for (uint64_t i = 0; i < height / 2; ++i)
        std::swap_ranges(bytes + i * row, bytes + (i + 1) * row, bytes + (height - 1 - i) * row);
    return true;
}

bool Image::mirror_horizontal()
{
    uint8_t *bytes = nullptr;
    switch (format) {
    case RGB8:
    case BGR8:
        if (!own_codec_pixels())
            return false;
        bytes = pixels_8bit;
        break;
    case RGBA8:
    case BGRA8:
        bytes = pixels_8bit;
        break;
    case RGBF:
    case RGBAF:
        bytes = reinterpret_cast<uint8_t *>(pixels_float);
        break;
    default:
        return false;
    }
    if (!bytes)
        return false;
    const size_t pixel = size_t(bytes_per_pixel(format));
    const size_t row = size_t(width) * pixel;
    // Whole pixels are swapped, which keeps the channel order inside each one: at width 4 with
    // three bytes a pixel, bytes 0 to 2 trade with 9 to 11.
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t *r = bytes + y * row;
        for (uint64_t j = 0; j < width / 2; ++j)
            std::swap_ranges(r + j * pixel, r + (j + 1) * pixel, r + (width - 1 - j) * pixel);
    }
    return true;
}

// `index` counts pixels through all slices. An RF image is refused, as is one with only a codec
// buffer.
bool Image::set_pixel(uint64_t index, const float *color)
{
    if (!color || index >= width * height * depth)
        return false;
    if (pixels_8bit) {
        if (format == RGBA8 || format == BGRA8) {
            uint8_t *px = pixels_8bit + index * 4;
            // The cast through int drops the fraction and then keeps the low eight bits: 200.7 is
            // stored as 200 but 256 as 0, so callers must stay in range.
            for (int c = 0; c < 4; ++c)
                px[c] = uint8_t(int(color[c]));
            return true;
        }
        if (format == RGB8 || format == BGR8) {
            uint8_t *px = pixels_8bit + index * 3;
            for (int c = 0; c < 3; ++c)
                px[c] = uint8_t(int(color[c]));
            return true;
        }
        return false;
    }
    if (pixels_float) {
        if (format == RGBAF) {
            std::memcpy(pixels_float + index * 4, color, 4 * sizeof(float));
            return true;
        }
        if (format == RGBF) {
            std::memcpy(pixels_float + index * 3, color, 3 * sizeof(float));
            return true;
        }
    }
    return false;
}

bool Image::set_pixel_xy(uint64_t x, uint64_t y, const float *color)
{
    // Only the combined index is checked: at width 4, x = 4 with y = 0 reaches pixel 4, the first
    // of row 1.
    return set_pixel(x + y * width, color);
}

// Both colours are in 0..1 even for byte formats, unlike in set_pixel, because they pass through
// float_to_byte. The background is written first, since it would otherwise cover the dots.
bool Image::make_random_dots(uint64_t count, const float *background, const float *dot, unsigned int seed)
{
    if (!background || !dot)
        return false;
    const int channels = channels_of(format);
    const bool floats = format == RGBF || format == RGBAF;
    if (!(format >= RGB8 && format <= BGRA8) && !floats)
        return false;
    if (floats ? !pixels_float : !pixels_8bit)
        return false;
    uint8_t bg8[4], dot8[4];
    for (int c = 0; c < 4; ++c) {
        bg8[c] = float_to_byte(background[c]);
        dot8[c] = float_to_byte(dot[c]);
    }
    const size_t pixels = size_t(width * height);
    auto put = [&](size_t p, bool isDot) {
        if (floats) {
            const float *src = isDot ? dot : background;
            std::memcpy(pixels_float + p * size_t(channels), src, size_t(channels) * sizeof(float));
        } else {
            std::memcpy(pixels_8bit + p * size_t(channels), isDot ? dot8 : bg8, size_t(channels));
        }
    };
    for (size_t p = 0; p < pixels; ++p)
        put(p, false);
    if (width == 0 || height == 0)
        return true;
    // This restarts the rand() sequence for the whole process, not just for this image.
    std::srand(seed);
    // The count is capped at the pixels of one slice, and several dots may land on the same pixel.
    const uint64_t n = count < pixels ? count : pixels;
    // Brings a rand() value into the range of the width or height: 1073741824 at width 100 gives
    // 0.5 x 100, column 50.
    const float scale = 1.0f / 2147483648.0f;
    for (uint64_t k = 0; k < n; ++k) {
        // rand() near RAND_MAX rounds up to the full width in single
        // precision: clamp to the last column and row.
        uint64_t x = uint64_t(std::floor(float(std::rand()) * (float(width) * scale)));
        uint64_t y = uint64_t(std::floor(float(std::rand()) * (float(height) * scale)));
        if (x >= width)
            x = width - 1;
        if (y >= height)
            y = height - 1;
        put(size_t(x + y * width), true);
    }
    return true;
}

} // namespace gxl3d
