#include "media/picturereader/picturedecode.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace PictureDecode {

namespace {

// Pixels of a side copied as one block in the turns, so that both the rows
// read and the rows written stay in the cache.
constexpr int kTile = 64;

// Where the stored pixel shown at (0, 0) lies, and how far on in the stored
// rows the next pixel of a shown row and of a shown column lie, in bytes.
struct Walk
{
    std::ptrdiff_t origin = 0;
    std::ptrdiff_t alongRow = 0;
    std::ptrdiff_t alongColumn = 0;
};

// The orientations are named by where the stored first row and first
// column go.
Walk walkOf(int orientation, int width, int height, std::ptrdiff_t pixel, std::ptrdiff_t row)
{
    const std::ptrdiff_t right = (width - 1) * pixel, bottom = (height - 1) * row;
    switch (orientation) {
    case 2: return {right, -pixel, row};          // mirrored left to right
    case 3: return {right + bottom, -pixel, -row}; // half turn
    case 4: return {bottom, pixel, -row};          // mirrored top to bottom
    case 5: return {0, row, pixel};                // mirrored along the main diagonal
    case 6: return {bottom, -row, pixel};          // a quarter turn clockwise
    case 7: return {right + bottom, -row, -pixel}; // mirrored along the other diagonal
    case 8: return {right, row, -pixel};           // a quarter turn anticlockwise
    default: return {0, pixel, row};
    }
}

// The shown rows from the stored ones, Bytes a pixel (a constant, so that
// each pixel's copy is a move or two).
template <std::size_t Bytes>
void walk(const unsigned char *stored, const Walk &w, unsigned char *shown, std::size_t shownRowBytes, int shownWidth,
          int shownHeight)
{
    for (int top = 0; top < shownHeight; top += kTile) {
        for (int left = 0; left < shownWidth; left += kTile) {
            const int bottom = std::min(top + kTile, shownHeight), right = std::min(left + kTile, shownWidth);
            for (int y = top; y < bottom; ++y) {
                unsigned char *out = shown + std::size_t(y) * shownRowBytes + std::size_t(left) * Bytes;
                const unsigned char *in = stored + w.origin + y * w.alongColumn + left * w.alongRow;
                for (int x = left; x < right; ++x, out += Bytes, in += w.alongRow)
                    std::memcpy(out, in, Bytes);
            }
        }
    }
}

} // namespace

bool orient(Picture *picture, int orientation, std::string *why)
{
    if (orientation < 2 || orientation > 8)
        return true;
    const int width = picture->width, height = picture->height;
    const int bytes = bytesPerPixel(picture->layout);
    const bool swapsSides = orientation >= 5;
    const int shownWidth = swapsSides ? height : width;
    const int shownHeight = swapsSides ? width : height;
    // Rows of whole 4-byte words, as the library's own rows are.
    const std::size_t shownRowBytes = (std::size_t(shownWidth) * std::size_t(bytes) + 3) & ~std::size_t(3);
    std::vector<unsigned char> shown;
    try {
        shown.resize(shownRowBytes * std::size_t(shownHeight));
    } catch (const std::bad_alloc &) {
        *why = "no memory to turn the picture";
        return false;
    }
    const Walk w = walkOf(orientation, width, height, bytes, picture->bytesPerRow);
    const unsigned char *stored = picture->pixels.data();
    switch (bytes) {
    case 2: walk<2>(stored, w, shown.data(), shownRowBytes, shownWidth, shownHeight); break;
    case 3: walk<3>(stored, w, shown.data(), shownRowBytes, shownWidth, shownHeight); break;
    case 4: walk<4>(stored, w, shown.data(), shownRowBytes, shownWidth, shownHeight); break;
    case 12: walk<12>(stored, w, shown.data(), shownRowBytes, shownWidth, shownHeight); break;
    default: walk<16>(stored, w, shown.data(), shownRowBytes, shownWidth, shownHeight); break;
    }
    picture->pixels.swap(shown);
    picture->width = shownWidth;
    picture->height = shownHeight;
    picture->bytesPerRow = int(shownRowBytes);
    return true;
}

} // namespace PictureDecode
