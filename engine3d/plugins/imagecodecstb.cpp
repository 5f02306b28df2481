/*
 * Decodes images through stb_image into 8-bit RGB and encodes baseline JPEG files with its own
 * code. Loading from a path reads the whole file and passes it to the memory loader, which either
 * copies the pixels into the image or hands over stb_image's buffer for free_image_data to
 * release. Saving brings float pixels down to bytes and calls write_jpeg, which builds the
 * quantisation and Huffman tables, writes the headers through a JpegWriter and then codes 8x8
 * blocks of Y, Cb and Cr in turn. Each block is coded against the previous DC value of its
 * component, so the block order matters.
 */
#include "engine3d/plugins/imagecodecstb.h"

#include "engine3d/resources/image.h"

#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gxl3d {

ImageCodecStb::ImageCodecStb()
{
    set_core_identity("GXL3D_STB_Image_Codec_Core_Plugin",
                      "STB image loader. Supported formats: *.JPEG, *.PNG, *.TGA, *.BMP, *.PSD, *.GIF, *.HDR, *.PIC", 3);
}

ImageCodecStb::~ImageCodecStb() = default;

bool ImageCodecStb::load_image_from_file(Image *image, const char *path, bool copy)
{
    if (!image || !path)
        return false;
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::vector<unsigned char> buffer;
    // The size comes from seeking to the end. Any failed step clears ok instead of returning, so
    // that the file is closed on every path.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        // The extra zero byte is counted in the length passed on, so an empty file arrives as one
        // byte and not as a zero length.
        buffer.resize(size_t(size) + 1, 0);
        ok = std::fread(buffer.data(), 1, size_t(size), file) == size_t(size);
    }
    std::fclose(file);
    if (!ok)
        return false;
    return load_image_from_memory(image, buffer.data(), buffer.size(), copy);
}

namespace {

// The packaged stb_image reads binary PNM files with a maximum value above
// 255 past its buffer: such files are refused before it sees them.
bool wide_pnm(const unsigned char *bytes, size_t length)
{
    if (length < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return false;
    size_t p = 2;
    // Width, height and maximum value, in header order. "P5 2 2 65535" gives 2, 2 and 65535 and is
    // refused; a field that is missing stays 0 and counts as not wide.
    long fields[3] = {0, 0, 0};
    for (long &field : fields) {
        while (p < length) {
            // A comment is skipped up to its line end, which the whitespace branch then takes on
            // the next turn.
            if (bytes[p] == '#') {
                while (p < length && bytes[p] != '\n' && bytes[p] != '\r')
                    ++p;
            } else if (bytes[p] == ' ' || (bytes[p] >= '\t' && bytes[p] <= '\r')) {
                ++p;
            } else {
                break;
            }
        }
        while (p < length && bytes[p] >= '0' && bytes[p] <= '9') {
            // Digits past this bound are consumed but not added. The field stays at or below
            // 9999999, which fits a 32-bit long however many digits the header holds.
            if (field < 1000000)
                field = field * 10 + (bytes[p] - '0');
            ++p;
        }
    }
    return fields[2] > 255;
}

} // namespace

bool ImageCodecStb::load_image_from_memory(Image *image, const unsigned char *bytes, size_t length, bool copy)
{
    // stb_image takes the length as an int, hence the upper bound.
    if (!image || !bytes || length == 0 || length > size_t(0x7fffffff))
        return false;
    if (wide_pnm(bytes, length))
        return false;
    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels whatever the file holds; n receives the file's own
    // count and is not used further.
    stbi_uc *pixels = stbi_load_from_memory(bytes, int(length), &w, &h, &n, 3);
    if (!pixels)
        return false;
    image->width = uint64_t(w);
    image->height = uint64_t(h);
    // A copy lives in the image's own storage, so stb_image's buffer is freed here, and only this
    // path mirrors the pixels. Without a copy the image keeps the buffer with the rows as decoded.
    if (copy) {
        image->alloc(uint64_t(w), uint64_t(h), 1, Image::RGB8, false);
        std::memcpy(image->pixels_8bit, pixels, size_t(w) * size_t(h) * 3);
        stbi_image_free(pixels);
        image->mirror_horizontal();
    } else {
        // A buffer left from an earlier load is released before its pointer is overwritten, or it
        // would leak.
        if (image->codec_pixels)
            stbi_image_free(image->codec_pixels);
        image->format = Image::RGB8;
        image->codec_pixels = pixels;
    }
    return true;
}

bool ImageCodecStb::free_image_data(Image *image)
{
    // Returns false when there is no handed-over buffer. The pointer is cleared after the release,
    // so a second call does nothing.
    if (!image || !image->codec_pixels)
        return false;
    stbi_image_free(image->codec_pixels);
    image->codec_pixels = nullptr;
    return true;
}

// Byte formats go to the encoder as stored, float formats through a temporary byte buffer, both at
// quality 90. A format not listed here, or missing pixels, gives false.
bool ImageCodecStb::save_image(Image *image, const char *path)
{
    if (!image || !path)
        return false;
    const uint64_t w = image->width, h = image->height;
    switch (image->format) {
    case Image::RGBA8:
    case Image::BGRA8:
        if (const uint8_t *p = image->get_pixels_8bit())
            return write_jpeg(path, p, w, h, 4, 90);
        return false;
    case Image::RGB8:
    case Image::BGR8:
        if (const uint8_t *p = image->get_pixels_8bit())
            return write_jpeg(path, p, w, h, 3, 90);
        return false;
    case Image::RGBAF:
    case Image::RGBF: {
        const float *f = image->pixels_float;
        if (!f || w == 0 || h == 0)
            return false;
        const int src = image->format == Image::RGBAF ? 4 : 3;
        // Four bytes per pixel for both float formats, so one call to write_jpeg serves them; the
        // encoder steps over the fourth byte.
        std::vector<uint8_t> bytes(size_t(w * h) * 4);
        for (size_t p = 0; p < size_t(w * h); ++p) {
            for (int c = 0; c < 3; ++c)
                bytes[p * 4 + size_t(c)] = Image::float_to_byte(f[p * size_t(src) + size_t(c)]);
            bytes[p * 4 + 3] = src == 4 ? Image::float_to_byte(f[p * 4 + 3]) : 255;
        }
        return write_jpeg(path, bytes.data(), w, h, 4, 90);
    }
    default:
        return false;
    }
}

// --- baseline JPEG -------------------------------------------------------

namespace {

// Maps a position in JPEG's zigzag order to a row-major index in the 8x8 block: position 2 is
// index 8, the first column of the second row.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Base quantisation steps in row-major order, for luminance here and for chrominance below.
// write_jpeg scales them by quality and reorders them only when writing them to the file.
const int kLumQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                           14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                           18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                           49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const int kChromQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Entry i of a Bits table is the number of codes of length i + 1; the matching Values table lists
// the symbols from the shortest code to the longest. The counts must add up to the number of
// symbols, 12 for DC and 162 for AC, because the same arrays are both written to the file and used
// to build the codes.
const uint8_t kDcLumBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChromBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcLumBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
// An AC symbol holds a run of zeros in its high four bits and the bit count of the following
// coefficient in its low four.
const uint8_t kAcLumValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChromBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChromValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Code for one symbol, right-aligned in its length. A length of 0 marks a symbol the table does
// not have.
struct HuffCode
{
    uint16_t code = 0;
    uint8_t length = 0;
};

// Canonical codes from the counts per length and the symbols in order.
void build_codes(const uint8_t bits[16], const uint8_t *values, HuffCode out[256])
{
    // Codes count up within one length and gain a zero bit at each longer one. From kDcLumBits,
    // symbol 0 gets 00, symbols 1 to 5 get 010 to 110, and symbol 6 gets 1110, since 111 shifted
    // left is 1110. A decoder derives the same codes from the counts in the file.
    uint16_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < bits[len - 1]; ++i) {
            out[values[k]].code = code;
            out[values[k]].length = uint8_t(len);
            ++code;
            ++k;
        }
        code = uint16_t(code << 1);
    }
}

// Byte and bit output to a file it does not close. A write error is remembered and never reset, so
// callers may write on and ask failed() at convenient points.
class JpegWriter
{
public:
    explicit JpegWriter(FILE *file)
        : m_file(file)
    {
    }

    void byte(uint8_t b)
    {
        if (std::fputc(b, m_file) == EOF)
            m_failed = true;
    }
    void bytes(const uint8_t *p, size_t n)
    {
        if (n && std::fwrite(p, 1, n, m_file) != n)
            m_failed = true;
    }
    void word(unsigned w)
    {
        // Multi-byte values in JPEG headers are stored high byte first.
        byte(uint8_t(w >> 8));
        byte(uint8_t(w & 0xff));
    }

    // Entropy-coded bits, most significant first, with 0x00 stuffed after
    // every 0xFF byte.
    void bits(uint32_t value, int count)
    {
        // Pending bits sit at the top of a 24-bit window. Fewer than 8 remain between calls, so a
        // count of up to 16 keeps the shift from going negative. With nothing pending, 101
        // followed by 11111 fills one byte, 0xBF.
        m_bitCount += count;
        m_bitBuffer |= (value & ((1u << count) - 1)) << (24 - m_bitCount);
        while (m_bitCount >= 8) {
            const uint8_t b = uint8_t((m_bitBuffer >> 16) & 0xff);
            byte(b);
            if (b == 0xff)
                byte(0);
            m_bitBuffer <<= 8;
            m_bitCount -= 8;
        }
    }
    void code(const HuffCode &c) { bits(c.code, c.length); }

    bool failed() const { return m_failed; }

private:
    FILE *m_file;
    uint32_t m_bitBuffer = 0;
    int m_bitCount = 0;
    bool m_failed = false;
};

// One row or column of the AAN float forward DCT, in place with a stride.
void fdct_line(float *d, int s)
{
    // Sums and differences of mirrored samples split the work: the sums give the even outputs, the
    // differences the odd ones. The outputs are left scaled by a factor for each frequency, which
    // the divisors from write_jpeg remove.
    const float tmp0 = d[0] + d[7 * s], tmp7 = d[0] - d[7 * s];
    const float tmp1 = d[s] + d[6 * s], tmp6 = d[s] - d[6 * s];
    const float tmp2 = d[2 * s] + d[5 * s], tmp5 = d[2 * s] - d[5 * s];
    const float tmp3 = d[3 * s] + d[4 * s], tmp4 = d[3 * s] - d[4 * s];

    float tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    float tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    d[0] = tmp10 + tmp11;
    d[4 * s] = tmp10 - tmp11;
    const float z1 = (tmp12 + tmp13) * 0.707106781f;
    d[2 * s] = tmp13 + z1;
    d[6 * s] = tmp13 - z1;

    tmp10 = tmp4 + tmp5;
    tmp11 = tmp5 + tmp6;
    tmp12 = tmp6 + tmp7;
    const float z5 = (tmp10 - tmp12) * 0.382683433f;
    const float z2 = 0.541196100f * tmp10 + z5;
    const float z4 = 1.306562965f * tmp12 + z5;
    const float z3 = tmp11 * 0.707106781f;
    const float z11 = tmp7 + z3, z13 = tmp7 - z3;
    d[5 * s] = z13 + z2;
    d[3 * s] = z13 - z2;
    d[s] = z11 + z4;
    d[7 * s] = z11 - z4;
}

// Splits a coefficient into its bit count and the bits that follow the Huffman code. A negative
// value is stored as the low bits of v - 1, so its first bit is 0: 5 gives 3 bits 101, and -5
// gives 3 bits 010.
void magnitude(int v, uint32_t &bitsOut, int &countOut)
{
    int a = v < 0 ? -v : v;
    int n = 0;
    while (a) {
        ++n;
        a >>= 1;
    }
    countOut = n;
    bitsOut = uint32_t(v < 0 ? v - 1 : v) & ((1u << n) - 1);
}

// Transforms, quantises and codes one block, overwriting its samples. Returns the quantised DC
// value, which the caller must pass as previousDc for the next block of the same component.
int encode_block(JpegWriter &w, float block[64], const float divisors[64], int previousDc, const HuffCode *dc,
                 const HuffCode *ac)
{
    for (int r = 0; r < 8; ++r)
        fdct_line(block + r * 8, 1);
    for (int c = 0; c < 8; ++c)
        fdct_line(block + c, 8);

    int coeff[64];
    // Coefficients are gathered in zigzag order, which tends to put the zeros at the end. The half
    // added before the cast rounds to nearest, as the cast alone cuts toward zero. For a flat
    // block of 100 the transform gives 6400; with a quantiser of 3 the divisor is 1 / 24, and the
    // result is 267.
    for (int k = 0; k < 64; ++k) {
        const int natural = kZigzag[k];
        const float v = block[natural] * divisors[natural];
        coeff[k] = int(v < 0.0f ? v - 0.5f : v + 0.5f);
    }

    const int diff = coeff[0] - previousDc;
    if (diff == 0) {
        w.code(dc[0]);
    } else {
        uint32_t b = 0;
        int n = 0;
        magnitude(diff, b, n);
        w.code(dc[n]);
        w.bits(b, n);
    }

    // Finds the last nonzero AC coefficient; the zeros after it are covered by one end-of-block
    // code.
    int last = 63;
    while (last > 0 && coeff[last] == 0)
        --last;
    if (last == 0) {
        w.code(ac[0x00]);
        return coeff[0];
    }
    for (int k = 1; k <= last; ++k) {
        // coeff[last] is not zero, so the scan for the next nonzero value ends there at the
        // latest.
        const int start = k;
        while (coeff[k] == 0 && k <= last)
            ++k;
        int run = k - start;
        // A symbol has room for a run of at most 15, so each 16 zeros take a code of their own.
        // With 17 zeros before a 5, this writes 0xf0, then symbol 0x13 (run 1, 3 bits) and the
        // bits 101.
        while (run >= 16) {
            w.code(ac[0xf0]);
            run -= 16;
        }
        uint32_t b = 0;
        int n = 0;
        magnitude(coeff[k], b, n);
        w.code(ac[(run << 4) + n]);
        w.bits(b, n);
    }
    // When position 63 is coded the block is full, and a decoder expects no end-of-block code.
    if (last != 63)
        w.code(ac[0x00]);
    return coeff[0];
}

} // namespace

bool ImageCodecStb::write_jpeg(const char *path, const uint8_t *pixels, uint64_t width, uint64_t height,
                               int components, int quality)
{
    // The arguments are checked before the file is opened, because opening it for writing empties
    // a file already there.
    if (!path || !pixels || width == 0 || height == 0)
        return false;
    if (components != 1 && components != 3 && components != 4)
        return false;
    // The frame header holds 16-bit dimensions.
    if (width > 65535 || height > 65535)
        return false;
    FILE *file = std::fopen(path, "wb");
    if (!file)
        return false;

    // Zero stands for the default, which also keeps it out of the division below. Quality 50 gives
    // scale 100 and leaves the base tables as they are; 90 gives 20, and a negative value the same
    // 5000 as quality 1.
    if (quality == 0)
        quality = 90;
    if (quality > 100)
        quality = 100;
    const int scale = quality < 0 ? 5000 : quality < 50 ? 5000 / quality : 200 - 2 * quality;
    uint8_t qY[64], qC[64];
    for (int i = 0; i < 64; ++i) {
        int y = (kLumQuant[i] * scale + 50) / 100;
        int c = (kChromQuant[i] * scale + 50) / 100;
        // A step of 0 would divide by zero below, and one above 255 would not fit the byte written
        // for it. At quality 90 the first luminance entry is (16 * 20 + 50) / 100 = 3.
        qY[i] = uint8_t(y < 1 ? 1 : y > 255 ? 255 : y);
        qC[i] = uint8_t(c < 1 ? 1 : c > 255 ? 255 : c);
    }
    // Scale factors left in the output of fdct_line, one for the row and one for the column. For
    // the DC value they multiply to 8, which turns the sum of 64 samples into JPEG's DC
    // coefficient.
    float aan[8];
    aan[0] = 2.0f * std::sqrt(2.0f);
    for (int k = 1; k < 8; ++k)
        aan[k] = 4.0f * std::cos(float(k) * 3.14159265358979f / 16.0f);
    float divY[64], divC[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int i = r * 8 + c;
            divY[i] = 1.0f / (float(qY[i]) * aan[r] * aan[c]);
            divC[i] = 1.0f / (float(qC[i]) * aan[r] * aan[c]);
        }

    HuffCode dcY[256], acY[256], dcC[256], acC[256];
    build_codes(kDcLumBits, kDcValues, dcY);
    build_codes(kAcLumBits, kAcLumValues, acY);
    build_codes(kDcChromBits, kDcValues, dcC);
    build_codes(kAcChromBits, kAcChromValues, acC);

    JpegWriter w(file);
    w.word(0xffd8);
    static const uint8_t app0[] = {0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    w.bytes(app0, sizeof app0);

    w.word(0xffdb);
    // A segment length counts its own two bytes but not the marker. Here each table adds an id
    // byte and 64 steps, 132 in all.
    w.word(2 + 2 * 65);
    w.byte(0);
    for (int k = 0; k < 64; ++k)
        w.byte(qY[kZigzag[k]]);
    w.byte(1);
    for (int k = 0; k < 64; ++k)
        w.byte(qC[kZigzag[k]]);

    w.word(0xffc0);
    w.word(17);
    w.byte(8);
    // The frame header takes the height before the width.
    w.word(unsigned(height));
    w.word(unsigned(width));
    w.byte(3);
    // Three bytes per component: id, sampling factors 1x1, and quantisation table. Y uses table 0,
    // Cb and Cr share table 1. Grey input is written with three components too.
    static const uint8_t components3[] = {1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
    w.bytes(components3, sizeof components3);

    w.word(0xffc4);
    w.word(2 + (1 + 16 + 12) * 2 + (1 + 16 + 162) * 2);
    // The high four bits tell DC (0) from AC (1), the low four give the table number.
    w.byte(0x00);
    w.bytes(kDcLumBits, 16);
    w.bytes(kDcValues, 12);
    w.byte(0x10);
    w.bytes(kAcLumBits, 16);
    w.bytes(kAcLumValues, 162);
    w.byte(0x01);
    w.bytes(kDcChromBits, 16);
    w.bytes(kDcValues, 12);
    w.byte(0x11);
    w.bytes(kAcChromBits, 16);
    w.bytes(kAcChromValues, 162);

    w.word(0xffda);
    w.word(12);
    // Pairs each component with its Huffman tables, 0 for Y and 1 for Cb and Cr. The tables passed
    // to encode_block must agree with this.
    static const uint8_t sos[] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    w.bytes(sos, sizeof sos);

    int dcY0 = 0, dcCb0 = 0, dcCr0 = 0;
    float Y[64], Cb[64], Cr[64];
    for (uint64_t by = 0; by < height && !w.failed(); by += 8) {
        for (uint64_t bx = 0; bx < width; bx += 8) {
            for (int r = 0; r < 8; ++r) {
                // Blocks that reach past the image repeat its last row and column. At width 10 the
                // second block reads columns 8, 9 and then 9 six more times.
                const uint64_t y = by + uint64_t(r) < height ? by + uint64_t(r) : height - 1;
                for (int c = 0; c < 8; ++c) {
                    const uint64_t x = bx + uint64_t(c) < width ? bx + uint64_t(c) : width - 1;
                    const uint8_t *p = pixels + (y * width + x) * uint64_t(components);
                    const float R = p[0];
                    const float G = components == 1 ? p[0] : p[1];
                    const float B = components == 1 ? p[0] : p[2];
                    const int i = r * 8 + c;
                    // Samples must be centred on zero for the transform. Y is shifted by 128; Cb
                    // and Cr already are, as their weights add up to 0.
                    Y[i] = 0.299f * R + 0.587f * G + 0.114f * B - 128.0f;
                    Cb[i] = -0.16874f * R - 0.33126f * G + 0.5f * B;
                    Cr[i] = 0.5f * R - 0.41869f * G - 0.08131f * B;
                }
            }
            dcY0 = encode_block(w, Y, divY, dcY0, dcY, acY);
            dcCb0 = encode_block(w, Cb, divC, dcCb0, dcC, acC);
            dcCr0 = encode_block(w, Cr, divC, dcCr0, dcC, acC);
        }
    }
    // Seven ones complete a partly filled byte; ones left over stay in the buffer and are never
    // written. This must precede the end marker, which bypasses the bit buffer.
    w.bits(0x7f, 7);
    w.word(0xffd9);

    // Flushing brings out errors of writes still buffered. The file is closed even after a
    // failure, and before it is removed.
    const bool written = !w.failed() && std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // Leave no truncated image behind for a reader to trip over.
        std::remove(path);
        return false;
    }
    return true;
}

} // namespace gxl3d
