/*
 * Holds bitmaps as a format plus a list of planes, each a data pointer and a row length, and
 * answers size questions about their pixel codes. Pixel memory is either owned or borrowed, and
 * one flag per bitmap settles which for its whole plane list. The create functions and copying
 * allocate through allocatePlane, whose blocks only freePlane can release; wrap borrows the
 * caller's memory. Destruction and move assignment go through freePlanes, which reads that flag.
 * Copying always yields an owning bitmap, while moving hands over planes and flag together. Plane
 * sizes come from the subsampling shifts, so allocation, copying and the plane queries agree on
 * row counts.
 */
#include "media/bitmap/korbitmap.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Must stay a power of two: allocatePlane rounds by masking off the low bits.
constexpr std::size_t kPlaneAlignment = 64;
// Room for the stored block start before the data and for rounding the data
// up to the alignment after it.
constexpr std::size_t kPlaneSlack = sizeof(void *) + kPlaneAlignment - 1;

// A range test, so it relies on the planar codes being consecutive with NV12 last.
bool isPlanar(int format)
{
    return format >= KorBitmap::YUV420P && format <= KorBitmap::NV12;
}

bool hasPixels(int format)
{
    return format >= KorBitmap::Luminance8 && format <= KorBitmap::NV12;
}

// Chroma subsampling of the planes after the first, as right shifts.
struct Subsampling
{
    int width;
    int height;
};

// For a 640x480 bitmap the chroma planes are 320x240 with {1, 1}, 160x120 with {2, 2} and 160x480
// with {2, 0}. Codes without subsampling get {0, 0}.
Subsampling subsampling(int format)
{
    switch (format) {
    case KorBitmap::YUV420P: case KorBitmap::YUVJ420P: case KorBitmap::NV12: return {1, 1};
    case KorBitmap::YUV422P: case KorBitmap::YUVJ422P: return {1, 0};
    case KorBitmap::YUV410P: case KorBitmap::YUVJ410P: return {2, 2};
    case KorBitmap::YUV411P: case KorBitmap::YUVJ411P: return {2, 0};
    default: return {0, 0};
    }
}

// Rows times row length, with negative sizes counting as empty.
std::size_t planeBytes(int rows, int bytesPerRow)
{
    if (rows <= 0 || bytesPerRow <= 0)
        return 0;
    // Widened before multiplying: 40000 rows of 80000 bytes are 3.2 billion, more than an int
    // holds.
    return std::size_t(rows) * std::size_t(bytesPerRow);
}

} // namespace

KorBitmap::KorBitmap(const KorBitmapFormat &format, std::vector<Plane> planes, bool ownsPixels)
    : KorBitmapFormat(format)
    , planes(std::move(planes))
    , m_ownsPixels(ownsPixels)
{
}

KorBitmap::KorBitmap(const KorBitmap &other)
    : KorBitmapFormat(other)
    , m_ownsPixels(true)
{
    // The destructor does not run when a constructor throws, so copyPlanesFrom frees what it has
    // allocated itself. That needs m_ownsPixels to be true already.
    copyPlanesFrom(other);
}

KorBitmap &KorBitmap::operator=(const KorBitmap &other)
{
    if (this != &other) {
        // The copy is complete before anything here changes, so a failed allocation leaves this
        // bitmap as it was. The old planes go with the temporary after the swap.
        KorBitmap copy(other);
        swap(copy);
    }
    return *this;
}

KorBitmap::KorBitmap(KorBitmap &&other) noexcept
    : KorBitmapFormat(other)
    , planes(std::move(other.planes))
    , m_ownsPixels(other.m_ownsPixels)
{
    // The source keeps its format and size but has no planes left, so its destructor frees
    // nothing.
    other.planes.clear();
    other.m_ownsPixels = false;
}

KorBitmap &KorBitmap::operator=(KorBitmap &&other) noexcept
{
    if (this != &other) {
        // Has to come before the flag is overwritten: freePlanes must judge the old planes by the
        // old ownership.
        freePlanes();
        static_cast<KorBitmapFormat &>(*this) = other;
        planes = std::move(other.planes);
        m_ownsPixels = other.m_ownsPixels;
        other.planes.clear();
        other.m_ownsPixels = false;
    }
    return *this;
}

KorBitmap::~KorBitmap()
{
    freePlanes();
}

void KorBitmap::swap(KorBitmap &other) noexcept
{
    std::swap(static_cast<KorBitmapFormat &>(*this), static_cast<KorBitmapFormat &>(other));
    planes.swap(other.planes);
    std::swap(m_ownsPixels, other.m_ownsPixels);
}

void KorBitmap::freePlanes() noexcept
{
    // Borrowed memory is left alone; only the list of planes is dropped. With the list empty, a
    // second call does nothing.
    if (m_ownsPixels) {
        for (Plane &plane : planes) {
            freePlane(plane.data);
            plane.data = nullptr;
        }
    }
    planes.clear();
}

void KorBitmap::copyPlanesFrom(const KorBitmap &other)
{
    // With the room reserved, push_back cannot throw and lose a plane that was just allocated.
    planes.reserve(other.planes.size());
    try {
        for (std::size_t i = 0; i < other.planes.size(); ++i) {
            const Plane &source = other.planes[i];
            // Whole rows are copied, padding included, so the row length carries over. A code
            // outside the pixel range has a plane height of 0, and the copy then gets empty
            // planes.
            const std::size_t size = planeBytes(other.planeHeight(int(i)), source.bytesPerRow);
            Plane plane;
            plane.bytesPerRow = source.bytesPerRow;
            plane.data = allocatePlane(size);
            if (source.data)
                std::memcpy(plane.data, source.data, size);
            else
                std::memset(plane.data, 0, size);
            planes.push_back(plane);
        }
    } catch (...) {
        freePlanes();
        throw;
    }
}

std::uint8_t *KorBitmap::allocatePlane(std::size_t size)
{
    // Keeps the sum below from wrapping round to a small block.
    if (size > SIZE_MAX - kPlaneSlack)
        throw std::bad_alloc();
    void *block = std::malloc(size + kPlaneSlack);
    if (!block)
        throw std::bad_alloc();
    // The first aligned address past the stored block start: 16 to 64 bytes
    // into the block with the allocator's 16-byte alignment.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    // With 8-byte pointers, a block at 4096 gives (4096 + 71) rounded down to 4160, 64 bytes in;
    // one at 4144 also gives 4160, 16 bytes in. Either way the 8 bytes before the data lie inside
    // the block and hold its start for freePlane.
    const std::uintptr_t data = (start + sizeof(void *) + kPlaneAlignment - 1) & ~std::uintptr_t(kPlaneAlignment - 1);
    std::memcpy(reinterpret_cast<void *>(data - sizeof(void *)), &block, sizeof(void *));
    return reinterpret_cast<std::uint8_t *>(data);
}

void KorBitmap::freePlane(std::uint8_t *data)
{
    if (!data)
        return;
    void *block = nullptr;
    std::memcpy(&block, data - sizeof(void *), sizeof(void *));
    std::free(block);
}

KorBitmap *KorBitmap::create(KorBitmapFormat format)
{
    if (!isPlanar(format.format))
        return createPacked(format.width, format.height, format.format, 0);

    const int count = planeCount(format.format);
    std::vector<Plane> planes;
    planes.reserve(std::size_t(count));
    try {
        // For NV12 at 6x4, plane 0 has 4 rows of 6 bytes and plane 1 has 2 rows of 6 bytes, three
        // pairs each. YUV420P chroma rows are also 6 bytes although planeWidth says 3, so step
        // through rows by bytesPerRow.
        for (int i = 0; i < count; ++i) {
            // The chroma rows are twice as long as their samples need.
            const int rowBytes = (format.width >> widthShift(format.format, i)) * (i == 0 ? 1 : 2);
            const int rows = format.height >> heightShift(format.format, i);
            Plane plane;
            plane.bytesPerRow = rowBytes;
            plane.data = allocatePlane(planeBytes(rows, rowBytes));
            planes.push_back(plane);
        }
    } catch (...) {
        for (Plane &plane : planes)
            freePlane(plane.data);
        throw;
    }
    return new KorBitmap(format, std::move(planes), true);
}

KorBitmap *KorBitmap::createPacked(int width, int height, int format, int bytesPerRow)
{
    // A row length of 0 asks for tightly packed rows: RGB888 at width 5 gets 15 bytes, with no
    // padding.
    if (bytesPerRow == 0)
        bytesPerRow = bytesPerPixel(format) * width;
    Plane plane;
    plane.bytesPerRow = bytesPerRow;
    plane.data = allocatePlane(planeBytes(height, bytesPerRow));
    try {
        return new KorBitmap(KorBitmapFormat{format, width, height}, {plane}, true);
    } catch (...) {
        freePlane(plane.data);
        throw;
    }
}

KorBitmap *KorBitmap::wrap(int width, int height, int format, int bytesPerRow, void *data)
{
    // Unlike createPacked, no row length is worked out here. Null data is accepted with any row
    // length.
    if (data && bytesPerRow == 0)
        return nullptr;
    Plane plane;
    plane.bytesPerRow = bytesPerRow;
    plane.data = static_cast<std::uint8_t *>(data);
    return new KorBitmap(KorBitmapFormat{format, width, height}, {plane}, false);
}

KorBitmap *KorBitmap::wrapPlanes(int format, int width, int height, std::vector<Plane> planes, bool owned)
{
    // With owned set, each non-null data pointer must come from allocatePlane, since freePlane
    // reads the block start stored just before it.
    return new KorBitmap(KorBitmapFormat{format, width, height}, std::move(planes), owned);
}

int KorBitmap::planeWidth(int plane) const
{
    if (!hasPixels(format))
        return 0;
    // Odd sizes round down: width 5 with a shift of 1 gives 2 chroma samples.
    return width >> widthShift(format, plane);
}

int KorBitmap::planeHeight(int plane) const
{
    if (!hasPixels(format))
        return 0;
    return height >> heightShift(format, plane);
}

KorBitmap::PlaneKind KorBitmap::planeKind(int plane) const
{
    if (plane < 0 || plane >= int(planes.size()) || plane >= planeCount(format))
        return NotPlanar;
    if (format >= YUV420P && format <= YUVJ411P)
        return SingleChannelPlane;
    if (format == NV12)
        return plane == 0 ? SingleChannelPlane : TwoChannelPlane;
    return NotPlanar;
}

int KorBitmap::bytesPerPixel(int format)
{
    switch (format) {
    case Luminance8: case Red8: return 1;
    case AlphaLuminance8: case RedGreen8: case L16: case Packed16: case UYVY: case YUY2: return 2;
    case RGB888: case BGR888: return 3;
    case RGBA8888: case ARGB8888: case BGRA8888: case Float32R: return 4;
    case Half16RGB: return 6;
    case Float32RG: case Packed64: return 8;
    case Float32RGB: return 12;
    case Float32RGBA: return 16;
    default:
        // One sample for the planar codes; NV12 has no single size.
        return (format >= YUV420P && format <= YUVJ411P) ? 1 : 0;
    }
}

int KorBitmap::planeCount(int format)
{
    if (format >= YUV420P && format <= YUVJ411P)
        return 3;
    if (format == NV12)
        return 2;
    return 1;
}

int KorBitmap::widthShift(int format, int plane)
{
    return (plane == 1 || plane == 2) ? subsampling(format).width : 0;
}

int KorBitmap::heightShift(int format, int plane)
{
    return (plane == 1 || plane == 2) ? subsampling(format).height : 0;
}

const char *KorBitmap::formatName(int format)
{
    switch (format) {
    case Unknown: return "Unknown";
    case Luminance8: return "Luminance 8";
    case AlphaLuminance8: return "Alpha 8 + Luminance 8";
    case Red8: return "Red 8";
    case RedGreen8: return "Red 8 + Green 8";
    case RGB888: return "RGB888";
    case BGR888: return "BGR888";
    case RGBA8888: return "RGBA8888";
    case ARGB8888: return "ARGB8888";
    case BGRA8888: return "BGRA8888";
    case L16: return "L16";
    case UYVY: return "UYVY";
    case YUY2: return "YUY2";
    case YUV420P: return "YUV420P";
    case YUV422P: return "YUV422P";
    case YUV444P: return "YUV444P";
    case YUV410P: return "YUV410P";
    case YUV411P: return "YUV411P";
    case YUVJ420P: return "YUVJ420P";
    case YUVJ422P: return "YUVJ422P";
    case YUVJ444P: return "YUVJ444P";
    case YUVJ410P: return "YUVJ410P";
    case YUVJ411P: return "YUVJ411P";
    // Several valid codes, NV12 and the float ones among them, have no name here, so callers must
    // expect null.
    default: return nullptr;
    }
}
