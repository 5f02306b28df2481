#include "media/imagesources.h"

#include "core/attributekeys.h"
#include "core/log.h"
#include "media/bitmap/korbitmap.h"
#include "media/bitmap/korblitter.h"
#include "media/picturereaderprocess.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <FreeImage.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The 32-bit format a QImageSource keeps its picture in: ARGB, or RGB for a
// picture without alpha. Both store the bytes B, G, R, A (little-endian), RGB
// with A always 255, which lets the drawing skip blending.
QImage::Format keptFormat(const QImage &image)
{
    return image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

// The built-in pictures never change while the program runs, and every new
// document opens the same test cards: each is decoded and converted once.
// The sources share the pixels until one writes to them.
QImage builtInPicture(const QString &path)
{
    static QMutex mutex;
    static QHash<QString, QImage> pictures;
    const QMutexLocker lock(&mutex);
    const auto found = pictures.constFind(path);
    if (found != pictures.constEnd())
        return *found;
    QImage image(path);
    if (!image.isNull() && image.format() != keptFormat(image))
        image = image.convertToFormat(keptFormat(image));
    if (!image.isNull())
        pictures.insert(path, image);
    return image;
}

// Every FreeImage image is unloaded on every way out of the loading steps.
struct FreeImageUnloader
{
    void operator()(FIBITMAP *dib) const
    {
        if (dib)
            FreeImage_Unload(dib);
    }
};
using FreeImagePtr = std::unique_ptr<FIBITMAP, FreeImageUnloader>;

std::int64_t bitmapBytes(const KorBitmap *bitmap)
{
    if (!bitmap)
        return 0;
    std::int64_t bytes = 0;
    const int count = std::min<int>(KorBitmap::planeCount(bitmap->format), int(bitmap->planes.size()));
    for (int i = 0; i < count; ++i)
        bytes += std::int64_t(bitmap->planeHeight(i)) * bitmap->planes[std::size_t(i)].bytesPerRow;
    return bytes;
}

// The FreeImage type of a decoded picture's code, for rescaling the codes the
// scaling library does not take; FIT_UNKNOWN for the others.
FREE_IMAGE_TYPE freeImageTypeOf(int code)
{
    switch (code) {
    case KorBitmap::L16: return FIT_UINT16;
    case KorBitmap::Float32R: return FIT_FLOAT;
    case KorBitmap::Float32RGB: return FIT_RGBF;
    case KorBitmap::Float32RGBA: return FIT_RGBAF;
    default: return FIT_UNKNOWN;
    }
}

// FreeImage keeps its scan lines bottom-up; the bitmap's row 0 is the top of
// the picture.
KorBitmap *copyFlipped(FIBITMAP *dib, int code)
{
    const int width = int(FreeImage_GetWidth(dib));
    const int height = int(FreeImage_GetHeight(dib));
    const int pitch = int(FreeImage_GetPitch(dib));
    KorBitmap *bitmap = KorBitmap::createPacked(width, height, code, pitch);
    for (int k = 0; k < height; ++k) {
        std::memcpy(bitmap->planes[0].data + std::size_t(height - 1 - k) * std::size_t(pitch),
                    FreeImage_GetScanLine(dib, k), std::size_t(pitch));
    }
    return bitmap;
}

// A code the handler uploads in place of one it does not take.
int replacementFor(int code, const std::vector<int> &accepted)
{
    const auto accepts = [&accepted](int c) { return std::find(accepted.begin(), accepted.end(), c) != accepted.end(); };
    if (accepted.empty() || accepts(code))
        return code;
    if (code == KorBitmap::BGR888 && accepts(KorBitmap::RGB888))
        return KorBitmap::RGB888;
    if (code == KorBitmap::BGRA8888) {
        if (accepts(KorBitmap::ARGB8888))
            return KorBitmap::ARGB8888;
        if (accepts(KorBitmap::RGBA8888))
            return KorBitmap::RGBA8888;
    }
    return KorBitmap::Unknown;
}

// A code-10 bitmap of width by height holding src scaled; null (and a log line)
// when it cannot be allocated.
KorBitmap *scaledSnapshot(const KorBitmap &src, int width, int height)
{
    KorBitmap *snapshot = nullptr;
    try {
        snapshot = KorBitmap::create(KorBitmapFormat{KorBitmap::BGRA8888, width, height});
    } catch (const std::bad_alloc &) {
        snapshot = nullptr;
    }
    if (!snapshot) {
        qLogMsg() << "Failed to allocate space for image snapshot";
        return nullptr;
    }
    KorBlitter::instance()->blit(src, *snapshot);
    return snapshot;
}

} // namespace

// FreeImageSource ---------------------------------------------------------------

FreeImageSource::FreeImageSource(const std::string &path) : FileVisualSource(path, Image, "FreeImage")
{
    addBoolAttribute(AttributeKeys::CONVERT_TO_RGBA_32, false, "Convert to RGBA32", 0);
}

FreeImageSource::FreeImageSource(const std::string &path, PictureReaderProcess::Picture decoded)
    : FreeImageSource(path)
{
    m_decoded = std::move(decoded);
    m_hasDecoded = true;
}

FreeImageSource::~FreeImageSource()
{
    stop();
}

std::int64_t FreeImageSource::memorySize() const
{
    return bitmapBytes(m_image.get());
}

bool FreeImageSource::open()
{
    if (fileSize() < 1)
        return false;
    const std::string path =
        std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(attributeAt(AttributeKeys::FILE_PATH))->value();
    const bool toRgba32 =
        std::dynamic_pointer_cast<AttributeT<bool, NA_BOOL>>(attributeAt(AttributeKeys::CONVERT_TO_RGBA_32))->value();

    // FreeImage falls over on some damaged files (crashes, endless loops,
    // allocations of gigabytes): the picture is decoded in a child process,
    // waited for here unless it was read in the background already.
    PictureReaderProcess::Picture decoded;
    if (m_hasDecoded) {
        decoded = std::move(m_decoded);
        m_hasDecoded = false;
    } else {
        decoded = PictureReaderProcess::read(QString::fromStdString(path), toRgba32);
    }
    if (!decoded.bitmap)
        return false;
    std::unique_ptr<KorBitmap> image = std::move(decoded.bitmap);
    formatAttribute()->setValue(decoded.description.toStdString());
    widthAttribute()->setValue(image->width);
    heightAttribute()->setValue(image->height);

    // Only when the handler does not take the code; with no usable
    // replacement the image is kept as it is rather than turned into an empty
    // bitmap of no format.
    const int code = image->format;
    const int replacement = replacementFor(code, acceptedPixelFormats());
    if (replacement != code && replacement != KorBitmap::Unknown) {
        std::unique_ptr<KorBitmap> replaced(
            KorBitmap::createPacked(image->width, image->height, replacement, image->planes[0].bytesPerRow));
        KorBlitter::instance()->blit(*image, *replaced);
        image = std::move(replaced);
    }

    m_image = std::move(image);
    return true;
}

bool FreeImageSource::activate()
{
    VisualSource::activate();
    setFrameTimeToNow();
    return true;
}

void FreeImageSource::deactivate()
{
    VisualSource::deactivate();
}

void FreeImageSource::close()
{
    m_image.reset();
}

void FreeImageSource::updateFrame(const boost::posix_time::ptime &)
{
    // A still image never changes.
}

int FreeImageSource::outputKind() const
{
    return BitmapOutput;
}

KorBitmap *FreeImageSource::currentBitmap()
{
    return m_image.get();
}

KorBitmap *FreeImageSource::snapshot(int width, int height)
{
    if (!m_image)
        return nullptr;
    if (KorBlitter::isScalerFormat(m_image->format))
        return scaledSnapshot(*m_image, width, height);

    // The scaling library does not take floating-point images: FreeImage
    // rescales the decoded pixels (the program's own, not the file) and the
    // blitter only converts.
    const FREE_IMAGE_TYPE type = freeImageTypeOf(m_image->format);
    if (type == FIT_UNKNOWN)
        return nullptr;
    const int rowBytes = m_image->width * KorBitmap::bytesPerPixel(m_image->format);
    FreeImagePtr decoded(FreeImage_AllocateT(type, m_image->width, m_image->height));
    if (!decoded)
        return nullptr;
    for (int k = 0; k < m_image->height; ++k) {
        std::memcpy(FreeImage_GetScanLine(decoded.get(), m_image->height - 1 - k),
                    m_image->planes[0].data + std::size_t(k) * std::size_t(m_image->planes[0].bytesPerRow),
                    std::size_t(rowBytes));
    }
    FreeImagePtr rescaled(FreeImage_Rescale(decoded.get(), width, height, FILTER_BILINEAR));
    decoded.reset();
    if (!rescaled)
        return nullptr;
    std::unique_ptr<KorBitmap> intermediate(copyFlipped(rescaled.get(), m_image->format));
    rescaled.reset();
    return scaledSnapshot(*intermediate, width, height);
}

// QImageSource ------------------------------------------------------------------

QImageSource::QImageSource(const std::string &path) : FileVisualSource(path, Image, "QImageSource") {}

QImageSource::~QImageSource()
{
    stop();
}

std::int64_t QImageSource::memorySize() const
{
    return bitmapBytes(m_frame.get());
}

bool QImageSource::open()
{
    const QString path = QString::fromStdString(
        std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(attributeAt(AttributeKeys::FILE_PATH))->value());
    formatAttribute()->setValue(QImageReader::imageFormat(path).toStdString());

    auto image = std::make_unique<QImage>(path.startsWith(QLatin1Char(':')) ? builtInPicture(path) : QImage(path));
    if (image->isNull()) {
        qLogMsg() << "Failed to load image file " << path;
        return false;
    }
    if (image->format() != keptFormat(*image))
        *image = image->convertToFormat(keptFormat(*image));

    widthAttribute()->setValue(image->width());
    heightAttribute()->setValue(image->height());
    if (path.startsWith(QLatin1Char(':')))
        nameAttribute()->setValue(path.mid(1).toStdString());

    m_image = std::move(image);
    return true;
}

bool QImageSource::activate()
{
    VisualSource::activate();
    if (m_image) {
        m_frame.reset(KorBitmap::wrap(m_image->width(), m_image->height(), KorBitmap::BGRA8888,
                                      int(m_image->bytesPerLine()), m_image->bits()));
    }
    setFrameTimeToNow();
    return true;
}

void QImageSource::deactivate()
{
    m_frame.reset();
    VisualSource::deactivate();
}

void QImageSource::close()
{
    VisualSource::close();
    // A source still held by another user stays active after close; its frame
    // wraps the pixels freed here and must go with them.
    m_frame.reset();
    m_image.reset();
}

void QImageSource::updateFrame(const boost::posix_time::ptime &)
{
    // A still image never changes.
}

int QImageSource::outputKind() const
{
    return BitmapOutput;
}

KorBitmap *QImageSource::currentBitmap()
{
    return m_frame.get();
}

bool QImageSource::hasOpaquePixels() const
{
    return m_image && m_image->format() == QImage::Format_RGB32;
}

KorBitmap *QImageSource::snapshot(int width, int height)
{
    if (!m_image)
        return nullptr;
    std::unique_ptr<KorBitmap> wrapped(KorBitmap::wrap(m_image->width(), m_image->height(), KorBitmap::BGRA8888,
                                                       int(m_image->bytesPerLine()), m_image->bits()));
    return scaledSnapshot(*wrapped, width, height);
}
