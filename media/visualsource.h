#pragma once

#include "media/mediasource.h"

#include <memory>
#include <string>
#include <vector>

class BitmapToTextureConvertor;
class KorBitmap;
class Texture;

// The media source of images: movies, still images, compositions, cameras,
// capture cards and shared frames. A visual source delivers its current image
// either as a CPU frame (a KorBitmap, outputKind 1) or as an OpenGL texture of
// its own (outputKind 0).
//
// For CPU frames it owns the hand-over to the GPU: getTexture uploads the
// current bitmap through a convertor made by the installed
// BitmapToTextureHandler, and only when the frame time (set by the subclass
// when its bitmap changes) is later than the last upload, so still images and
// paused movies are not uploaded again on every tick.
//
// Main thread only, with the shared GL context current.
class VisualSource : public MediaSource
{
public:
    enum VisualType { Movie = 0, Image = 1, Live = 2, Syphon = 3, Quartz = 4 };
    enum OutputKind { GlTextureOutput = 0, BitmapOutput = 1 };

    // Size of the cached thumbnail.
    static constexpr int ThumbnailWidth = 320;
    static constexpr int ThumbnailHeight = 240;

    using IntAttribute = AttributeT<int, NA_INT>;

    // Adds "VISUAL_TYPE", "VISUAL_FORMAT", "WIDTH", "HEIGHT" and "TEXTURE".
    VisualSource(const std::string &name, const std::string &url, int visualType, const std::string &playerName);
    ~VisualSource() override;

    // A snapshot of ThumbnailWidth by ThumbnailHeight taken at the first call
    // and kept (never refreshed) until the source goes.
    KorBitmap *thumbnail() override;

    // GlTextureOutput when the source renders its own textures, BitmapOutput
    // when it delivers KorBitmap frames.
    virtual int outputKind() const = 0;
    // The image to show now, owned by the source and valid until its next
    // frame change on the main thread; null when there is none yet.
    virtual KorBitmap *currentBitmap() = 0;
    // No source delivers texture frames apart from getTexture: null.
    virtual Texture *currentTextureFrame();
    // The source's "TEXTURE" attribute holding the current image's GL name
    // and size (the same object on every call), or an empty pointer while
    // there is no texture. Uploads the current bitmap when it is newer than
    // the last upload.
    virtual std::shared_ptr<Texture> getTexture();
    // A new bitmap of the current image scaled to width by height, owned by
    // the caller, or null.
    virtual KorBitmap *snapshot(int width, int height) = 0;
    // Whether every pixel of the current bitmap has full alpha although its
    // format carries an alpha channel (a picture without one, delivered as
    // BGRA). getTexture then marks the texture opaque. False unless a
    // subclass knows.
    virtual bool hasOpaquePixels() const;

    int visualType() const { return m_visualType; }

    // The pixel codes the installed handler uploads; the media model copies
    // them in before start, and decoders choose their output from them.
    const std::vector<int> &acceptedPixelFormats() const { return m_acceptedPixelFormats; }
    void setAcceptedPixelFormats(const std::vector<int> &formats) { m_acceptedPixelFormats = formats; }

    // When the current bitmap last changed (local time); not-a-date-time until
    // a subclass sets it, which counts as newer than any upload.
    const boost::posix_time::ptime &frameTime() const { return m_frameTime; }
    // When an image was last handed over (local time); not-a-date-time before
    // the first upload of an activation. Visuals read it to see new images.
    const boost::posix_time::ptime &lastUploadTime() const { return m_lastUploadTime; }

    const std::shared_ptr<IntAttribute> &widthAttribute() const { return m_widthAttribute; }
    const std::shared_ptr<IntAttribute> &heightAttribute() const { return m_heightAttribute; }

    // The shape of one pixel of the frames as they are shown, width over
    // height (a movie's sample aspect ratio): 1:1 unless the source says
    // otherwise. The frames themselves stay as decoded, "WIDTH" by
    // "HEIGHT" pixels; what the picture looks like is width x ratio by
    // height.
    int pixelAspectNumerator() const { return m_pixelAspectNumerator; }
    int pixelAspectDenominator() const { return m_pixelAspectDenominator; }
    double pixelAspectRatio() const { return double(m_pixelAspectNumerator) / double(m_pixelAspectDenominator); }
    const std::shared_ptr<Texture> &textureAttribute() const { return m_textureAttribute; }

    // The local time now, at microsecond resolution: the clock of the frame
    // and upload stamps.
    static boost::posix_time::ptime localTimeNow();

protected:
    // Nothing to open: true.
    bool open() override;
    // Publishes the output kind in "VISUAL_FORMAT"; true. Subclasses call it
    // first and then prepare their frames.
    bool activate() override;
    // Drops the convertor with its GL objects and forgets both stamps, so the
    // next activation uploads afresh. Subclasses free their frames first.
    void deactivate() override;
    // Nothing to close.
    void close() override;

    // Subclasses stamp every change of their current bitmap.
    void setFrameTimeStamp(const boost::posix_time::ptime &t) { m_frameTime = t; }
    void setFrameTimeToNow() { m_frameTime = localTimeNow(); }
    // Sources that fill their texture themselves stamp each new image.
    void setLastUploadTime(const boost::posix_time::ptime &t) { m_lastUploadTime = t; }

    // The pixel shape a file gives. Unknown (a side not above 0) is square;
    // a shape beyond 1:4 or 4:1, which no camera or format makes (a damaged
    // file), is held to that bound, with a log line naming the file.
    void setPixelAspectRatio(int numerator, int denominator);

    // Uploads the current bitmap through the existing convertor whatever the
    // stamps say (players that upload by media time); stamps a success.
    void uploadCurrentBitmap();

private:
    int m_visualType = Movie;
    std::shared_ptr<StringAttribute> m_visualFormatAttribute;
    std::shared_ptr<IntAttribute> m_widthAttribute;
    std::shared_ptr<IntAttribute> m_heightAttribute;
    std::shared_ptr<Texture> m_textureAttribute;
    int m_pixelAspectNumerator = 1;
    int m_pixelAspectDenominator = 1;

    std::unique_ptr<BitmapToTextureConvertor> m_convertor;
    std::vector<int> m_acceptedPixelFormats;
    std::unique_ptr<KorBitmap> m_thumbnail;
    boost::posix_time::ptime m_frameTime;
    boost::posix_time::ptime m_lastUploadTime;
};
