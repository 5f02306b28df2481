#pragma once

#include <cstdint>
#include <vector>

// The YCbCr-to-RGB matrix of a bitmap's YCbCr pixels (planar or packed); the
// range (video or full) is part of the pixel code. RGB and grey bitmaps
// ignore it.
enum class KorColourMatrix : std::int32_t {
    BT601 = 0, // standard definition, JPEG; also what untagged pixels are taken as
    BT709 = 1, // high definition
    BT2020 = 2 // ultra high definition, non-constant luminance
};

// What a bitmap is: its pixel format code, its size in pixels and, for YCbCr
// codes, its colour matrix. Passed by value to KorBitmap::create.
struct KorBitmapFormat
{
    std::int32_t format = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    KorColourMatrix colourMatrix = KorColourMatrix::BT601;
};

// The CPU frame: one image in one pixel format, made of one to three planes of
// rows, row 0 at the top. A bitmap either owns its planes (allocated by the
// factories or a copy, each plane 64-byte aligned) or only describes memory that
// belongs to somebody else (a decoder frame, a QImage, a capture buffer).
//
// No lock: a bitmap is filled by one thread and handed over whole.
class KorBitmap : public KorBitmapFormat
{
public:
    // Pixel format codes. The range (video or full) of the planar YCbCr codes is
    // part of the code. 0 and 1 are not formats: their planes have no pixels.
    enum PixelFormat : std::int32_t {
        Unknown = 0,
        NotAFormat = 1,
        Luminance8 = 2,
        AlphaLuminance8 = 3,   // alpha byte, luminance byte; no upload, no conversion
        Red8 = 4,
        RedGreen8 = 5,         // the interleaved chroma plane of NV12
        RGB888 = 6,
        BGR888 = 7,
        RGBA8888 = 8,
        ARGB8888 = 9,          // the scaler reads A,R,G,B; the upload reads B,G,R,A
        BGRA8888 = 10,         // a native 32-bit ARGB word on little-endian machines
        L16 = 11,              // 16-bit grey, native byte order
        Float32R = 12,
        Float32RG = 13,
        Float32RGB = 14,
        Float32RGBA = 15,
        Half16RGB = 16,
        Packed64 = 17,         // eight bytes per pixel of no fixed meaning
        Packed16 = 18,         // two bytes per pixel of no fixed meaning
        UYVY = 19,             // Cb Y0 Cr Y1
        YUY2 = 20,             // Y0 Cb Y1 Cr
        YUV420P = 21,          // planar, video range
        YUV422P = 22,
        YUV444P = 23,
        YUV410P = 24,
        YUV411P = 25,
        YUVJ420P = 26,         // planar, full range
        YUVJ422P = 27,
        YUVJ444P = 28,
        YUVJ410P = 29,
        YUVJ411P = 30,
        NV12 = 31              // Y plane, then one plane of interleaved Cb Cr pairs
    };

    // What a plane of a planar format holds.
    enum PlaneKind : int {
        NotPlanar = 0,         // a packed bitmap's plane, or no plane at all
        SingleChannelPlane = 1,
        TwoChannelPlane = 2
    };

    struct Plane
    {
        std::int32_t bytesPerRow = 0;
        std::uint8_t *data = nullptr;
    };

    // Takes the planes over; when ownsPixels is set each plane's data must come
    // from allocatePlane, which the destructor frees.
    KorBitmap(const KorBitmapFormat &format, std::vector<Plane> planes, bool ownsPixels);
    KorBitmap(const KorBitmap &other);             // deep copy, always owning
    KorBitmap &operator=(const KorBitmap &other);  // deep copy, always owning
    KorBitmap(KorBitmap &&other) noexcept;         // leaves other without planes
    KorBitmap &operator=(KorBitmap &&other) noexcept;
    virtual ~KorBitmap();

    void swap(KorBitmap &other) noexcept;

    // Factories: each returns a new bitmap that the caller deletes. Allocation
    // failure throws std::bad_alloc.
    //
    // Planar codes get one owned block per plane; the chroma planes' rows are
    // twice as long as their samples (width >> shift) need. Other codes go
    // through createPacked with a row length of 0.
    static KorBitmap *create(KorBitmapFormat format);
    // One owned plane; bytesPerRow 0 means bytesPerPixel(format) * width.
    static KorBitmap *createPacked(int width, int height, int format, int bytesPerRow);
    // One plane over memory the caller keeps owning. Null when data is given
    // without a row length; a null data gives a bitmap with a null plane.
    static KorBitmap *wrap(int width, int height, int format, int bytesPerRow, void *data);
    // A bitmap over the given planes (a capture buffer's luma and chroma, say).
    // When owned is false they stay the caller's; when it is set each plane's
    // data must come from allocatePlane.
    static KorBitmap *wrapPlanes(int format, int width, int height, std::vector<Plane> planes, bool owned);

    // An owned plane block of at least size bytes, 64-byte aligned, freed with
    // freePlane. Throws std::bad_alloc.
    static std::uint8_t *allocatePlane(std::size_t size);
    static void freePlane(std::uint8_t *data);

    // Per-bitmap queries. Planes are counted by the format (planeCount), not by
    // the vector; widths and heights are 0 for codes without pixels.
    int planeWidth(int plane) const;
    int planeHeight(int plane) const;
    PlaneKind planeKind(int plane) const;
    bool ownsPixels() const { return m_ownsPixels; }

    // Per-format tables. bytesPerPixel is one sample for the planar codes 21 to
    // 30 and 0 for NV12 and codes without a packed size.
    static int bytesPerPixel(int format);
    static int planeCount(int format);
    static int widthShift(int format, int plane);
    static int heightShift(int format, int plane);
    // The text that format descriptions show, null for codes without a name.
    static const char *formatName(int format);

    std::vector<Plane> planes;

private:
    void freePlanes() noexcept;
    void copyPlanesFrom(const KorBitmap &other);

    bool m_ownsPixels = false;
};
