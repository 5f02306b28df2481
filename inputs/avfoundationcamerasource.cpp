/*
 * Turns a capture input's frames into pictures for the renderer, with two threads meeting at a few
 * atomics and the strategy's buffers. open() registers onFrame and settles on one format per size;
 * activate() allocates buffers of the current size and starts the input. onFrame then publishes
 * frames on the capture thread, and updateFrame takes the newest. A frame of another size is not
 * shown but leaves a request, which updateFrame answers by rebuilding the buffers. m_hasFrame
 * keeps currentBitmap and getTexture empty until a picture has been published.
 */
#include "inputs/avfoundationcamerasource.h"

#include "core/attribute.h"
#include "inputs/captureframe.h"
#include "core/log.h"
#include "media/bitmap/korbitmap.h"
#include "platform/v4l2/avfoundationvideoinput.h"
#include "platform/v4l2/v4l2io.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

namespace {

constexpr const char *kPlayerName = "AVFoundation Capture";

// The order in which the device's pixel formats are preferred for one size.
int preference(std::uint32_t code)
{
    // Lower is better. An unlisted code ranks 4 but is still kept when it is the first offered for
    // its size.
    switch (code) {
    case V4L2PixelFormats::BiPlanar420VideoRange: return 0;
    case V4L2PixelFormats::Packed422CbYCrY: return 1;
    case V4L2PixelFormats::Packed422YCbYCr: return 2;
    case V4L2PixelFormats::BGRA32: return 3;
    default: return 4;
    }
}

std::string sizeLabel(std::int32_t width, std::int32_t height)
{
    // The label is also the key by which onAttributesChanged finds a format again.
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

template <class Strategy>
AVFoundationCameraSource_t<Strategy>::AVFoundationCameraSource_t(AVFoundationVideoInput *input)
    : CameraSource(input->deviceName(), "/camera/avfoundation/" + input->deviceUniqueId(), kPlayerName)
    , m_input(input)
{
}

template <class Strategy>
AVFoundationCameraSource_t<Strategy>::~AVFoundationCameraSource_t()
{
    stop();
    // The observer's lambda captures this, and the input outlives the source, so the entry must
    // not stay behind.
    m_input->frameNotifier().removeObserver(this);
}

template <class Strategy>
std::int64_t AVFoundationCameraSource_t<Strategy>::memorySize() const
{
    return cameraFrameBytes(m_hasFrame.load() ? Strategy::currentFrame() : nullptr);
}

template <class Strategy>
KorBitmap *AVFoundationCameraSource_t<Strategy>::currentBitmap()
{
    return m_hasFrame.load() ? Strategy::currentFrame() : nullptr;
}

template <class Strategy>
std::shared_ptr<Texture> AVFoundationCameraSource_t<Strategy>::getTexture()
{
    if (!m_hasFrame.load() || !Strategy::currentFrame())
        return std::shared_ptr<Texture>();
    return VisualSource::getTexture();
}

template <class Strategy>
KorBitmap *AVFoundationCameraSource_t<Strategy>::snapshot(int width, int height)
{
    return blackCameraSnapshot(width, height);
}

template <class Strategy>
void AVFoundationCameraSource_t<Strategy>::reapplyFormat()
{
    CaptureFormat format = m_input->currentFormat();
    // The change is made in a copy; m_formats keeps the device's own code, so picking the same
    // size later returns to it.
    format.pixelFormat = V4L2PixelFormats::BGRA32;
    setVideoFormat(format);
}

template <class Strategy>
void AVFoundationCameraSource_t<Strategy>::onAttributesChanged(const std::vector<std::string> &keys)
{
    if (!m_videoFormatAttribute || std::find(keys.begin(), keys.end(), m_videoFormatKey) == keys.end())
        return;
    const std::string entry = m_videoFormatAttribute->entry();
    for (const CaptureFormat &format : m_formats) {
        if (format.label == entry) {
            setVideoFormat(format);
            return;
        }
    }
}

template <class Strategy>
void AVFoundationCameraSource_t<Strategy>::setVideoFormat(const CaptureFormat &format)
{
    const bool wasRunning = m_input->isRunning();
    // The old buffers go before the format changes. activate() sizes new ones from the input's
    // pixel code and the stored frame size, so both are set before it runs.
    if (wasRunning)
        deactivate();
    m_input->setFormat(format);
    applySize(format.width, format.height);
    formatAttribute()->setValue(format.label);
    if (m_videoFormatAttribute)
        m_videoFormatAttribute->setEntry(format.label);
    if (wasRunning)
        activate();
    notify();
}

template <class Strategy>
void AVFoundationCameraSource_t<Strategy>::applySize(std::int32_t width, std::int32_t height)
{
    widthAttribute()->setValue(width);
    heightAttribute()->setValue(height);
    m_frameWidth.store(width);
    m_frameHeight.store(height);
}

template <class Strategy>
std::int32_t AVFoundationCameraSource_t<Strategy>::bufferFormat() const
{
    return bitmapFormatOfCaptureCode(m_input->currentFormat().pixelFormat);
}

template <class Strategy>
void AVFoundationCameraSource_t<Strategy>::mergeFormats()
{
    // One entry per size, in the order sizes first appear, each in the best
    // pixel format the device has for it; the default is the largest.
    CaptureFormat chosen;
    bool haveDefault = false;
    for (const CaptureFormat &offered : m_input->formats()) {
        CaptureFormat format = offered;
        format.label = sizeLabel(format.width, format.height);
        auto same = std::find_if(m_formats.begin(), m_formats.end(), [&format](const CaptureFormat &f) {
            return f.width == format.width && f.height == format.height;
        });
        // If a size comes as BGRA32 (3) and then as BiPlanar420VideoRange (0), 0 < 3 replaces the
        // entry in place, so the order of sizes holds. On equal rank the earlier offer stays, and
        // continue keeps the rejected one from becoming the default.
        if (same == m_formats.end()) {
            m_formats.push_back(format);
        } else if (preference(format.pixelFormat) < preference(same->pixelFormat)) {
            *same = format;
        } else {
            continue;
        }
        // Neither side may be smaller than the current choice: after 1280 x 720, 1920 x 1080 takes
        // over but 1024 x 768 does not. Equality counts, so a better pixel code for the chosen
        // size replaces it too.
        if (format.width >= chosen.width && format.height >= chosen.height) {
            chosen = format;
            haveDefault = true;
        }
    }
    if (!haveDefault && !m_formats.empty())
        chosen = m_formats.front();
    m_input->setFormat(chosen);
}

template <class Strategy>
bool AVFoundationCameraSource_t<Strategy>::open()
{
    if (!VisualSource::open())
        return false;
    try {
        m_input->frameNotifier().addObserver(this, [this](AVFoundationVideoInput::FrameNotifier &notifier) {
            onFrame(notifier.frame());
        });
        m_input->setAuthorizedPixelFormats({V4L2PixelFormats::BiPlanar420VideoRange, V4L2PixelFormats::Packed422CbYCrY,
                                            V4L2PixelFormats::Packed422YCbYCr, V4L2PixelFormats::BGRA32});
        if (!m_input->open())
            return false;
        mergeFormats();

        std::vector<std::string> labels;
        for (const CaptureFormat &format : m_formats)
            labels.push_back(format.label);
        m_videoFormatAttribute = addAttribute(m_videoFormatKey, EnumAttribute::create(labels), "Video Format", 0);

        const CaptureFormat chosen = m_input->currentFormat();
        applySize(chosen.width, chosen.height);
        formatAttribute()->setValue(chosen.label);
        m_videoFormatAttribute->setEntry(chosen.label);
        return true;
    } catch (const std::exception &) {
        qLogMsg() << "Exception trapped initializing AVFoundationCameraSource";
        return false;
    }
}

template <class Strategy>
bool AVFoundationCameraSource_t<Strategy>::activate()
{
    if (!VisualSource::activate())
        return false;
    // Buffers exist before capture starts, since onFrame may publish into them as soon as start()
    // runs.
    if (!Strategy::allocateBuffers(bufferFormat(), m_frameWidth.load(), m_frameHeight.load()))
        return false;
    if (!m_input->start())
        return false;
    m_hasFrame = false;
    return true;
}

template <class Strategy>
void AVFoundationCameraSource_t<Strategy>::deactivate()
{
    // Capture stops before the buffers go, because onFrame writes to them.
    m_input->stop();
    Strategy::freeBuffers();
    m_hasFrame = false;
    // Drops a size request left from this run, which would make the next run rebuild at an
    // outdated size.
    m_sizeChanged = false;
    VisualSource::deactivate();
}

template <class Strategy>
void AVFoundationCameraSource_t<Strategy>::close()
{
    m_input->close();
    m_input->frameNotifier().removeObserver(this);
}

template <class Strategy>
void AVFoundationCameraSource_t<Strategy>::updateFrame(const boost::posix_time::ptime &)
{
    if (Strategy::takeNewestFrame())
        setFrameTimeToNow();
    // Reads and clears the flag in one step, so a request raised afterwards waits for the next
    // call.
    if (m_sizeChanged.exchange(false)) {
        m_hasFrame = false;
        applySize(m_pendingWidth.load(), m_pendingHeight.load());
        Strategy::rebuildBuffers(bufferFormat(), m_frameWidth.load(), m_frameHeight.load());
        notify();
    }
}

template <class Strategy>
void AVFoundationCameraSource_t<Strategy>::onFrame(const CaptureFrame *frame)
{
    if (!frame)
        return;
    // With 1280 x 720 buffers, 640 x 480 frames are dropped until updateFrame stores that as the
    // frame size. Both pending values are written before the flag, so a reader that sees the flag
    // sees them too.
    if (frame->width != m_frameWidth.load() || frame->height != m_frameHeight.load()) {
        qLogPrintf("Camera source frame changed size to %dx%d", frame->width, frame->height);
        m_pendingWidth = frame->width;
        m_pendingHeight = frame->height;
        m_sizeChanged = true;
        return;
    }
    if (bitmapFormatOfCaptureCode(frame->pixelFormat) == KorBitmap::Unknown)
        return;
    std::unique_ptr<KorBitmap> wrapper(wrapCaptureFrame(*frame));
    // Shown only once a picture is in the buffers.
    if (wrapper && Strategy::publishFrame(*wrapper))
        m_hasFrame = true;
    // The wrapper is freed on return, so observers may use the pointer only during the call. It is
    // null when wrapping failed, and they are told even if publishing did not succeed.
    frameNotifier().announce(wrapper.get());
}

// The header declares this instance extern and the bodies are here, so another strategy needs its
// own line.
template class AVFoundationCameraSource_t<TripleBufferedBitmapStrategy>;
