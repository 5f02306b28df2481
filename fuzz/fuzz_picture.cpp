// Arbitrary bytes as a still picture file through the program's picture
// path: the header checks, the Exif orientation reader and the turn it asks
// for, and FFmpeg's bitmap decoder with its conversion (the reader's second
// decoder), all in this process; then the picture reader, the child process
// that runs FreeImage's own readers (Photoshop, TIFF, Targa, DDS, icons,
// OpenEXR, BMP, PNG...) and the bitmap decoder, whose answer is read back
// here. FreeImage falls over on some inputs inside the child; a finding is
// this process going wrong (an overflow in a check, a malformed answer taken
// in, a read that outlives the time limit), not the child's crash. Seeds are
// small pictures FreeImage writes itself, hand-made Photoshop, DDS, icon,
// bitmap and Exif JPEG files, and large ones that repeat a record thousands
// of times (TIFF directory entries, icon entries, Photoshop resource blocks,
// OpenEXR attributes, JPEG segments before the Exif block, Exif directory
// entries, bitmap runs).
#include "media/bitmap/korbitmap.h"
#include "media/picturereader/picturedecode.h"
#include "media/picturereaderprocess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void writeSeed(const std::string &folder, const std::string &name, const Bytes &bytes)
{
    if (FILE *file = std::fopen((folder + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

// A small picture saved by FreeImage in the given format.
Bytes saved(FREE_IMAGE_FORMAT format, FREE_IMAGE_TYPE type, int bpp, int flags)
{
    Bytes bytes;
    FIBITMAP *dib = FreeImage_AllocateT(type, 7, 5, bpp);
    if (!dib)
        return bytes;
    for (unsigned y = 0; y < 5; ++y) {
        BYTE *line = FreeImage_GetScanLine(dib, int(y));
        for (unsigned x = 0; x < FreeImage_GetLine(dib); ++x)
            line[x] = BYTE(x * 37 + y * 11);
    }
    FIMEMORY *memory = FreeImage_OpenMemory();
    if (memory && FreeImage_SaveToMemory(format, dib, memory, flags)) {
        BYTE *data = nullptr;
        DWORD size = 0;
        if (FreeImage_AcquireMemory(memory, &data, &size))
            bytes.assign(data, data + size);
    }
    if (memory)
        FreeImage_CloseMemory(memory);
    FreeImage_Unload(dib);
    return bytes;
}

void be16(Bytes &out, unsigned v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void be32(Bytes &out, std::uint32_t v)
{
    be16(out, v >> 16);
    be16(out, v & 0xffff);
}

void le32(Bytes &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// An 8-bit RGB Photoshop file of 4 x 3 with raw pixels; resources image
// resource blocks before the layer section.
Bytes psd(int resources)
{
    Bytes out{'8', 'B', 'P', 'S'};
    be16(out, 1);
    out.insert(out.end(), 6, 0);
    be16(out, 3);
    be32(out, 3);
    be32(out, 4);
    be16(out, 8);
    be16(out, 3);
    be32(out, 0);   // colour mode data
    Bytes blocks;
    for (int i = 0; i < resources; ++i) {
        blocks.insert(blocks.end(), {'8', 'B', 'I', 'M'});
        be16(blocks, 1000 + unsigned(i % 50));
        be16(blocks, 0);   // empty Pascal name, padded
        be32(blocks, 4);
        be32(blocks, std::uint32_t(i));
    }
    be32(out, std::uint32_t(blocks.size()));
    out.insert(out.end(), blocks.begin(), blocks.end());
    be32(out, 0);   // layer and mask section
    be16(out, 0);   // raw pixels
    for (int i = 0; i < 3 * 4 * 3; ++i)
        out.push_back(std::uint8_t(i * 7));
    return out;
}

// A DDS header of a 4 x 4 DXT1 texture and its one block.
Bytes dds()
{
    Bytes out{'D', 'D', 'S', ' '};
    le32(out, 124);
    le32(out, 0x1007);   // caps, height, width, pixel format
    le32(out, 4);
    le32(out, 4);
    le32(out, 8);
    out.insert(out.end(), 4 * 13, 0);
    le32(out, 32);       // pixel format size
    le32(out, 4);        // four-character code
    out.insert(out.end(), {'D', 'X', 'T', '1'});
    out.insert(out.end(), 4 * 5, 0);
    le32(out, 0x1000);
    out.insert(out.end(), 4 * 4, 0);
    out.insert(out.end(), {0xff, 0xff, 0, 0, 0x55, 0x55, 0x55, 0x55});
    return out;
}

// An icon directory of count entries (at most 65535), all pointing at one
// 1 x 1 bitmap, or (damaged) at a bitmap past the end of the file.
Bytes icon(int count, bool damaged = false)
{
    Bytes out{0, 0, 1, 0, std::uint8_t(count), std::uint8_t(count >> 8)};
    const std::uint32_t imageOffset = 6 + 16 * std::uint32_t(count);
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), {1, 1, 0, 0, 1, 0, 32, 0});
        le32(out, 40 + 4 + 4);
        le32(out, damaged ? imageOffset + 0x100000u : imageOffset);
    }
    le32(out, 40);
    le32(out, 1);
    le32(out, 2);
    out.insert(out.end(), {1, 0, 32, 0});
    out.insert(out.end(), 24, 0);
    out.insert(out.end(), {10, 20, 30, 255, 0, 0, 0, 0});
    return out;
}

// A little-endian TIFF of 1 x 1 grey with count repeats of one directory
// entry: a short text, or (damaged) a long one whose bytes lie far past the
// end of the file.
Bytes tiff(int count, bool damaged = false)
{
    Bytes out{'I', 'I', 42, 0};
    le32(out, 8);
    const int entries = 6 + count;
    out.push_back(std::uint8_t(entries));
    out.push_back(std::uint8_t(entries >> 8));
    auto entry = [&out](unsigned tag, unsigned type, std::uint32_t n, std::uint32_t value) {
        out.push_back(std::uint8_t(tag));
        out.push_back(std::uint8_t(tag >> 8));
        out.push_back(std::uint8_t(type));
        out.push_back(0);
        le32(out, n);
        le32(out, value);
    };
    const std::uint32_t pixel = 8 + 2 + 12 * std::uint32_t(entries) + 4;
    entry(256, 3, 1, 1);
    entry(257, 3, 1, 1);
    entry(258, 3, 1, 8);
    entry(262, 3, 1, 1);
    entry(273, 4, 1, pixel);
    entry(279, 4, 1, 1);
    for (int i = 0; i < count; ++i) {
        if (damaged)
            entry(305, 2, 0x10000, 0xfffffff0u);
        else
            entry(305, 2, 4, 0x00414141);   // Software, "AAA"
    }
    le32(out, 0);
    out.push_back(0x80);
    return out;
}

// An OpenEXR scan-line file's header written by FreeImage, with count extra
// string attributes put in front of its own.
Bytes exrWithAttributes(const Bytes &exr, int count)
{
    if (exr.size() < 8)
        return exr;
    Bytes out(exr.begin(), exr.begin() + 8);
    for (int i = 0; i < count; ++i) {
        const std::string name = "note" + std::to_string(i);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        for (const char c : std::string("string"))
            out.push_back(std::uint8_t(c));
        out.push_back(0);
        le32(out, 2);
        out.insert(out.end(), {'h', 'i'});
    }
    out.insert(out.end(), exr.begin() + 8, exr.end());
    return out;
}

void le16(Bytes &out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// A Windows bitmap of width x height with a header of headerSize bytes (40,
// 108 or 124), depth bits a pixel and coding (0 none, 1 runs of 8-bit
// indices, 3 bit fields), its palette and masks as the coding needs, then
// pixels: the bytes given.
Bytes bitmap(int headerSize, int width, int height, int depth, int coding, const Bytes &pixels)
{
    const bool palette = depth <= 8;
    const bool masks = coding == 3;
    Bytes info;
    le32(info, std::uint32_t(headerSize));
    le32(info, std::uint32_t(width));
    le32(info, std::uint32_t(height));
    le16(info, 1);
    le16(info, unsigned(depth));
    le32(info, std::uint32_t(coding));
    le32(info, std::uint32_t(pixels.size()));
    le32(info, 2835);
    le32(info, 2835);
    le32(info, palette ? 256 : 0);
    le32(info, 0);
    if (headerSize >= 108 || masks) {
        const bool wide = depth == 32;
        le32(info, wide ? 0x00ff0000u : 0xf800u);
        le32(info, wide ? 0x0000ff00u : 0x07e0u);
        le32(info, wide ? 0x000000ffu : 0x001fu);
    }
    if (headerSize >= 108) {
        le32(info, depth == 32 ? 0xff000000u : 0u);
        info.insert(info.end(), {'B', 'G', 'R', 's'});
        info.resize(std::size_t(headerSize), 0);
    }
    Bytes colours;
    for (int i = 0; palette && i < 256; ++i)
        colours.insert(colours.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 0});
    const std::uint32_t offset = 14 + std::uint32_t(info.size() + colours.size());
    Bytes out{'B', 'M'};
    le32(out, offset + std::uint32_t(pixels.size()));
    le32(out, 0);
    le32(out, offset);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), colours.begin(), colours.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Runs of an 8-bit run-length coded bitmap: count runs of a length and an
// index, then the end of the picture; damaged, each run is a delta that
// jumps far past the picture instead.
Bytes runs(int count, bool damaged = false)
{
    Bytes out;
    for (int i = 0; i < count; ++i) {
        if (damaged)
            out.insert(out.end(), {0, 2, 0xff, 0xff});
        else
            out.insert(out.end(), {5, std::uint8_t(i)});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

// A JPEG FreeImage writes, with segments before it and an Exif block after
// the start of image: fillers empty APP2 segments, then an APP1 of a TIFF
// header whose first directory holds entries fields (the orientation 6
// last), little- or big-endian.
Bytes exifJpeg(const Bytes &jpeg, int fillers, int entries, bool bigEndian)
{
    if (jpeg.size() < 2)
        return jpeg;
    Bytes tiff{bigEndian ? std::uint8_t('M') : std::uint8_t('I'), bigEndian ? std::uint8_t('M') : std::uint8_t('I')};
    const auto put16 = [&](unsigned v) { bigEndian ? be16(tiff, v) : le16(tiff, v); };
    const auto put32 = [&](std::uint32_t v) { bigEndian ? be32(tiff, v) : le32(tiff, v); };
    put16(42);
    put32(8);
    put16(unsigned(entries));
    for (int i = 0; i < entries; ++i) {
        const bool last = i == entries - 1;
        put16(last ? 274 : 700 + unsigned(i % 100));
        put16(3);
        put32(1);
        put16(last ? 6 : 1);
        put16(0);
    }
    put32(0);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (int i = 0; i < fillers; ++i)
        out.insert(out.end(), {0xff, 0xe2, 0, 2});
    const std::size_t length = 2 + 6 + tiff.size();
    if (length <= 0xffff) {
        out.insert(out.end(), {0xff, 0xe1});
        be16(out, unsigned(length));
        out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
        out.insert(out.end(), tiff.begin(), tiff.end());
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

void writeSeeds(const std::string &folder)
{
    FreeImage_Initialise(FALSE);
    writeSeed(folder, "tiff", saved(FIF_TIFF, FIT_BITMAP, 24, TIFF_NONE));
    writeSeed(folder, "tiff_float", saved(FIF_TIFF, FIT_RGBF, 96, TIFF_NONE));
    writeSeed(folder, "tga", saved(FIF_TARGA, FIT_BITMAP, 32, TARGA_DEFAULT));
    writeSeed(folder, "tga_rle", saved(FIF_TARGA, FIT_BITMAP, 24, TARGA_SAVE_RLE));
    writeSeed(folder, "ico", icon(1));
    writeSeed(folder, "bmp", saved(FIF_BMP, FIT_BITMAP, 8, BMP_SAVE_RLE));
    writeSeed(folder, "png", saved(FIF_PNG, FIT_BITMAP, 24, 0));
    const Bytes exr = saved(FIF_EXR, FIT_RGBF, 96, EXR_NONE);
    writeSeed(folder, "exr", exr);
    writeSeed(folder, "exr_zip", saved(FIF_EXR, FIT_RGBAF, 128, EXR_ZIP));
    writeSeed(folder, "psd", psd(1));
    writeSeed(folder, "dds", dds());
    const Bytes jpeg = saved(FIF_JPEG, FIT_BITMAP, 24, JPEG_QUALITYSUPERB);
    writeSeed(folder, "jpeg_exif", exifJpeg(jpeg, 0, 1, false));
    writeSeed(folder, "jpeg_exif_big_endian", exifJpeg(jpeg, 1, 3, true));
    // The bitmaps FreeImage refuses, which the second decoder reads.
    Bytes rgb(std::size_t(8 * 3 * 4), 0x5a);
    writeSeed(folder, "bmp_v5", bitmap(124, 4, 4, 24, 0, rgb));
    writeSeed(folder, "bmp_v4", bitmap(108, 4, 4, 24, 0, rgb));
    writeSeed(folder, "bmp_alpha", bitmap(124, 4, 4, 32, 3, Bytes(64, 0x80)));
    writeSeed(folder, "bmp_565", bitmap(124, 4, 4, 16, 3, Bytes(32, 0x3c)));
    writeSeed(folder, "bmp_rle8", bitmap(124, 16, 4, 8, 1, runs(12)));
    // The large pass: one record, sound or damaged, repeated tens of
    // thousands of times, up to a few megabytes.
    writeSeed(folder, "psd_resources", psd(150000));
    writeSeed(folder, "ico_entries", icon(65535));
    writeSeed(folder, "ico_entries_damaged", icon(65535, true));
    writeSeed(folder, "tiff_entries", tiff(65000));
    writeSeed(folder, "tiff_entries_damaged", tiff(65000, true));
    writeSeed(folder, "exr_attributes", exrWithAttributes(exr, 150000));
    writeSeed(folder, "jpeg_segments", exifJpeg(jpeg, 250000, 1, false));
    writeSeed(folder, "jpeg_segments_kept", exifJpeg(jpeg, 4000, 1, false));
    writeSeed(folder, "jpeg_exif_entries", exifJpeg(jpeg, 0, 5400, true));
    writeSeed(folder, "bmp_rle8_runs", bitmap(124, 4000, 4000, 8, 1, runs(1000000)));
    writeSeed(folder, "bmp_rle8_runs_damaged", bitmap(124, 4000, 4000, 8, 1, runs(500000, true)));
}

} // namespace

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    static QCoreApplication application(*argc, *argv);
    char dir[] = "/tmp/fuzz_picture.XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    g_path = std::string(dir) + "/picture";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string why;
    for (const int format : {FIF_PSD, FIF_EXR, FIF_TARGA, FIF_ICO, FIF_DDS, FIF_TIFF, FIF_JPEG, FIF_PNG})
        PictureDecode::headerIsSound(format, data, size, std::int64_t(size), &why);
    // The reader's own code over the bytes: the Exif orientation, and the
    // bitmap decoder's picture turned by it (every pixel of the turn read).
    // A few run-length coded bytes make a picture of millions of pixels,
    // whose turn under the sanitizers takes seconds and covers nothing a
    // megapixel does not.
    const int orientation = PictureDecode::exifOrientation(data, size);
    if (orientation < 1 || orientation > 8)
        std::abort();
    for (const bool toBgra8 : {false, true}) {
        PictureDecode::Picture decoded;
        if (!PictureDecode::decodeBitmapWithFfmpeg(data, size, toBgra8, &decoded, &why)
            || std::int64_t(decoded.width) * decoded.height > (std::int64_t(1) << 20))
            continue;
        const int turn = orientation > 1 ? orientation : 1 + int(size % 8);
        if (!PictureDecode::orient(&decoded, turn, &why))
            continue;
        unsigned sum = 0;
        for (const unsigned char byte : decoded.pixels)
            sum += byte;
        if (sum == 0x12345678u)
            std::fputs("", stderr);
    }

    FILE *file = std::fopen(g_path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (const bool toBgra8 : {false, true}) {
        PictureReaderProcess::Picture picture = PictureReaderProcess::read(QString::fromStdString(g_path), toBgra8);
        if (!picture.bitmap)
            continue;
        // Every byte of the rows taken in is read.
        const KorBitmap &bitmap = *picture.bitmap;
        unsigned sum = 0;
        for (int y = 0; y < bitmap.height; ++y) {
            const std::uint8_t *row = bitmap.planes[0].data + std::size_t(y) * std::size_t(bitmap.planes[0].bytesPerRow);
            for (int x = 0; x < bitmap.planes[0].bytesPerRow; ++x)
                sum += row[x];
        }
        if (sum == 0x12345678u)
            std::fputs("", stderr);
    }
    return 0;
}
