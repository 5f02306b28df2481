#pragma once

#include "media/filevisualsource.h"
#include "media/picturereaderprocess.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <memory>
#include <string>

class KorBitmap;
class QImage;

// A still image file decoded by FreeImage, in the picture reader process
// (PictureReaderProcess), so that a damaged file FreeImage falls over on is
// refused instead of taking the program. High-bit-depth and floating-point
// images keep their precision (16-bit grey, float grey, float RGB and RGBA
// codes); everything else becomes 24-bit BGR or 32-bit BGRA. The pixels are
// decoded at open (waiting for the reader) or handed over already decoded by
// a read in the background, and freed at close; a still image never changes,
// so the hand-over uploads it once per activation. Main thread only.
class FreeImageSource : public FileVisualSource
{
public:
    explicit FreeImageSource(const std::string &path);
    // A source whose open takes the picture given (the answer of
    // PictureReaderProcess::readLater for path) instead of reading the file:
    // it starts without waiting. A null bitmap fails the open.
    FreeImageSource(const std::string &path, PictureReaderProcess::Picture decoded);
    ~FreeImageSource() override;

    std::int64_t memorySize() const override;
    int outputKind() const override;
    KorBitmap *currentBitmap() override;
    KorBitmap *snapshot(int width, int height) override;

protected:
    bool open() override;
    bool activate() override;
    void deactivate() override;
    void close() override;
    void updateFrame(const boost::posix_time::ptime &now) override;

private:
    // The decoded image, row 0 at the top; null until open and after close.
    std::unique_ptr<KorBitmap> m_image;
    // A picture decoded before the open, which the open takes.
    PictureReaderProcess::Picture m_decoded;
    bool m_hasDecoded = false;
};

// A still image decoded by Qt: any format Qt reads, and images compiled into
// the program's resources (paths beginning with ':'), such as the test cards.
// The image is kept as 32-bit ARGB, or as 32-bit RGB (the same bytes, alpha
// always full) when it has no alpha channel; while active a BGRA bitmap wraps
// its pixels without copying them. Main thread only.
class QImageSource : public FileVisualSource
{
public:
    explicit QImageSource(const std::string &path);
    ~QImageSource() override;

    std::int64_t memorySize() const override;
    int outputKind() const override;
    KorBitmap *currentBitmap() override;
    KorBitmap *snapshot(int width, int height) override;
    // True for an image without an alpha channel.
    bool hasOpaquePixels() const override;

protected:
    bool open() override;
    bool activate() override;
    void deactivate() override;
    void close() override;
    void updateFrame(const boost::posix_time::ptime &now) override;

private:
    // Null until open and after close.
    std::unique_ptr<QImage> m_image;
    // Wraps m_image's pixels while the source is active; it must never outlive
    // them, so close drops it too.
    std::unique_ptr<KorBitmap> m_frame;
};
