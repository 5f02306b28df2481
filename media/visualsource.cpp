/*
 * Brings a source's current CPU bitmap into an OpenGL texture and publishes the result through
 * attributes created in the constructor. getTexture makes the convertor for the first bitmap it
 * sees; after that, two stamps decide whether there is work to do: the frame time set by the
 * subclass and the upload time written here. activate publishes the output kind, and deactivate
 * clears the convertor and both stamps together. The pixel shape and the cached thumbnail stand
 * outside this cycle and survive a deactivation.
 */
#include "media/visualsource.h"

#include "core/attributekeys.h"
#include "core/installable.h"
#include "core/log.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <numeric>

namespace {

std::string visualTypeName(int visualType)
{
    switch (visualType) {
    case VisualSource::Movie:
        return "Movie";
    case VisualSource::Image:
        return "Image";
    case VisualSource::Live:
        return "Live";
    case VisualSource::Syphon:
        return "Syphon";
    case VisualSource::Quartz:
        return "Quartz";
    default:
        return std::string();
    }
}

std::string outputKindName(int outputKind)
{
    switch (outputKind) {
    case VisualSource::GlTextureOutput:
        return "GlTexture";
    case VisualSource::BitmapOutput:
        return "Bitmap";
    default:
        return std::string();
    }
}

// The widest and the narrowest pixel shape taken from a file: anamorphic
// film squeezes by 2, HDV and DVCPRO HD by 4:3 and 3:2.
constexpr int kPixelAspectBound = 4;

} // namespace

VisualSource::VisualSource(const std::string &name, const std::string &url, int visualType,
                           const std::string &playerName)
    : MediaSource(name, url, VisualMedia, playerName), m_visualType(visualType)
{
    addStringAttribute(AttributeKeys::VISUAL_TYPE, visualTypeName(visualType), "Visual Source Type", 0);
    m_visualFormatAttribute = addStringAttribute(AttributeKeys::VISUAL_FORMAT, "Undefined", "Visual Source Format", 0);
    m_widthAttribute = addIntAttribute(AttributeKeys::WIDTH, 0, "Width", 0);
    m_heightAttribute = addIntAttribute(AttributeKeys::HEIGHT, 0, "Height", 0);
    // getTexture refills this one object in place and never replaces it, so a holder of the
    // pointer sees each new GL name and size.
    m_textureAttribute = addAttribute(AttributeKeys::TEXTURE, std::make_shared<Texture>(), std::string(), 0);
}

// Here, where the convertor and bitmap types are complete.
VisualSource::~VisualSource() = default;

void VisualSource::setPixelAspectRatio(int numerator, int denominator)
{
    // Besides meaning "unknown", a side of 0 has to go here because pixelAspectRatio divides by
    // the stored denominator.
    if (numerator <= 0 || denominator <= 0) {
        numerator = 1;
        denominator = 1;
    } else if (std::int64_t(numerator) > std::int64_t(kPixelAspectBound) * denominator
               || std::int64_t(denominator) > std::int64_t(kPixelAspectBound) * numerator) {
        // A shape of 9:2 gives 9 > 4 * 2 and is held to 4:1, and 1:5 becomes 1:4, while exactly
        // 4:1 passes unchanged. The products above are 64 bits wide, so large int values cannot
        // overflow them.
        const bool wide = numerator > denominator;
        const int heldNumerator = wide ? kPixelAspectBound : 1;
        const int heldDenominator = wide ? 1 : kPixelAspectBound;
        qLogPrintf("%s: a pixel shape of %d:%d is beyond 1:%d to %d:1; taken as %d:%d", displayName().c_str(),
                   numerator, denominator, kPixelAspectBound, kPixelAspectBound, heldNumerator, heldDenominator);
        numerator = heldNumerator;
        denominator = heldDenominator;
    }
    // Stored in lowest terms: 64:48 has the divisor 16 and becomes 4:3.
    const int divisor = std::gcd(numerator, denominator);
    m_pixelAspectNumerator = numerator / divisor;
    m_pixelAspectDenominator = denominator / divisor;
}

KorBitmap *VisualSource::thumbnail()
{
    // A null snapshot leaves the member empty, so the next call tries again; only a real bitmap is
    // kept.
    if (!m_thumbnail)
        m_thumbnail.reset(snapshot(ThumbnailWidth, ThumbnailHeight));
    return m_thumbnail.get();
}

Texture *VisualSource::currentTextureFrame()
{
    return nullptr;
}

bool VisualSource::hasOpaquePixels() const
{
    return false;
}

std::shared_ptr<Texture> VisualSource::getTexture()
{
    // Having no bitmap does not end the call: an existing convertor can still give its texture
    // below.
    if (KorBitmap *bitmap = currentBitmap()) {
        if (m_convertor) {
            // ptime orders not-a-date-time after every real time, so a frame
            // time that was never stamped always counts as newer.
            const bool uploadIsCurrent = !m_lastUploadTime.is_not_a_date_time() && m_lastUploadTime >= m_frameTime;
            // A failed upload leaves the stamp as it was, so the next call tries the same frame
            // again.
            if (!uploadIsCurrent && m_convertor->upload(*bitmap))
                m_lastUploadTime = localTimeNow();
        } else {
            BitmapToTextureHandler *handler = CFInstallable<BitmapToTextureHandler>::installed();
            m_convertor.reset(handler ? handler->createConvertor(*bitmap) : nullptr);
            if (!m_convertor) {
                qLogPrintf("Failed to create bitmap to texture convertor");
                return std::shared_ptr<Texture>();
            }
            // The convertor is kept even when init fails: later calls only
            // retry the upload, without a log line per tick.
            if (!m_convertor->init(*bitmap)) {
                qLogPrintf("Could not create a texture for visual %s", displayName().c_str());
                return std::shared_ptr<Texture>();
            }
            // A successful init counts as the first upload; without this stamp the next call would
            // upload the same frame again.
            m_lastUploadTime = localTimeNow();
        }
    }

    if (m_convertor) {
        if (const std::shared_ptr<Texture> texture = m_convertor->texture()) {
            m_textureAttribute->name = texture->name;
            m_textureAttribute->width = texture->width;
            m_textureAttribute->height = texture->height;
            m_textureAttribute->opaque = texture->opaque || hasOpaquePixels();
            return m_textureAttribute;
        }
    }
    return std::shared_ptr<Texture>();
}

boost::posix_time::ptime VisualSource::localTimeNow()
{
    return boost::posix_time::microsec_clock::local_time();
}

bool VisualSource::open()
{
    return true;
}

bool VisualSource::activate()
{
    // outputKind is pure virtual and cannot be asked from the constructor, so the attribute reads
    // "Undefined" until the first activation.
    m_visualFormatAttribute->setValue(outputKindName(outputKind()));
    return true;
}

void VisualSource::deactivate()
{
    m_convertor.reset();
    m_frameTime = boost::posix_time::ptime();
    m_lastUploadTime = boost::posix_time::ptime();
}

void VisualSource::close() {}

void VisualSource::uploadCurrentBitmap()
{
    KorBitmap *bitmap = currentBitmap();
    // No convertor is made here: until getTexture has created one, the call does nothing.
    if (bitmap && m_convertor && m_convertor->upload(*bitmap))
        m_lastUploadTime = localTimeNow();
}
