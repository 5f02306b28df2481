#pragma once

#include <cstdint>

namespace gxl3d {

// A pixel buffer of width x height x depth pixels in one of seven formats:
// 1 RGB, 2 BGR, 3 RGBA, 4 BGRA (8 bits a channel), 5 RGB, 6 RGBA, 7 R (32-bit
// floats). Formats 1 to 4 live in the 8-bit store or in a buffer a codec
// allocated and still owns (borrowed, freed by that codec's free_image_data);
// formats 5 to 7 live in the float store. Operations that walk pixels cover
// the first slice only.
class Image
{
public:
    enum Format { RGB8 = 1, BGR8 = 2, RGBA8 = 3, BGRA8 = 4, RGBF = 5, RGBAF = 6, RF = 7 };

    Image();
    Image(const Image &other);
    virtual ~Image();
    Image &operator=(const Image &other);

    bool free_pixels();
    void free_pixels_8bit();
    void free_pixels_float();

    int get_bytes_per_pixel() const;
    static int bytes_per_pixel(int format);
    uint8_t *get_pixels_8bit() const;
    float *get_pixels_float() const { return pixels_float; }

    bool alloc(uint64_t width, uint64_t height, uint64_t depth, int format, bool zero);
    bool alloc_rgb_8bit(uint64_t w, uint64_t h, uint64_t d, bool zero) { return alloc(w, h, d, RGB8, zero); }
    bool alloc_rgba_8bit(uint64_t w, uint64_t h, uint64_t d, bool zero) { return alloc(w, h, d, RGBA8, zero); }
    bool alloc_rgb_float(uint64_t w, uint64_t h, uint64_t d, bool zero) { return alloc(w, h, d, RGBF, zero); }
    bool alloc_rgba_float(uint64_t w, uint64_t h, uint64_t d, bool zero) { return alloc(w, h, d, RGBAF, zero); }
    bool alloc_r_float(uint64_t w, uint64_t h, uint64_t d, bool zero) { return alloc(w, h, d, RF, zero); }

    bool convert(int target_format);

    bool fill_rgb_8bit(uint8_t r, uint8_t g, uint8_t b);
    bool fill_rgba_8bit(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    bool fill_rgb_float(float r, float g, float b);
    bool fill_rgba_float(float r, float g, float b, float a);

    bool flip_vertical();
    bool mirror_horizontal();

    // The colour is four floats; for the 8-bit formats it is given in 0..255.
    bool set_pixel(uint64_t index, const float *color);
    bool set_pixel_xy(uint64_t x, uint64_t y, const float *color);

    bool make_random_dots(uint64_t count, const float *background, const float *dot, unsigned int seed);

    // A float channel value as a byte: value x 255 truncated, clamped to
    // 0..255 first (NaN gives 0).
    static uint8_t float_to_byte(float value);

    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t depth = 0;
    int format = 0;
    uint8_t *pixels_8bit = nullptr;
    float *pixels_float = nullptr;
    uint8_t *codec_pixels = nullptr;

private:
    bool own_codec_pixels();
};

} // namespace gxl3d
