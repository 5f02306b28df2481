/*
 * Turns capture-card inputs into camera sources and hands them out by URL. The service looks
 * devices up, makes an input and a source for an opened device, and drops both when the last
 * holder lets go. A source opens its input, offers connections and modes as attributes, then sizes
 * its buffers for the current mode and starts the streams. From there the driver's thread runs
 * onFrame, which checks a frame against the mode kept in atomics and publishes it, while the main
 * thread takes the newest one in updateFrame. m_hasFrame links the two sides and keeps the source
 * blank until a picture has been published.
 */
#include "inputs/blackmagiccamerasource.h"
#include "inputs/captureframe.h"

#include "core/attribute.h"
#include "core/log.h"
#include "media/bitmap/korbitmap.h"
#include "platform/decklink/blackmagicsystem.h"
#include "platform/decklink/blackmagicvideoinput.h"
#include "platform/decklink/decklinkapi.h"

#include <QtCore/QSettings>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr const char *kPlayerName = "Blackmagic Capture";

// Asked separately from isProgressive because a field dominance can be neither; bitmapSize and
// onFrame both treat that third case as no picture.
bool isInterlaced(std::uint32_t fieldDominance)
{
    return fieldDominance == bmdLowerFieldFirst || fieldDominance == bmdUpperFieldFirst;
}

bool isProgressive(std::uint32_t fieldDominance)
{
    return fieldDominance == bmdProgressiveFrame || fieldDominance == bmdProgressiveSegmentedFrame;
}

// The bitmap size a mode gives: one field of interlaced modes, nothing for a
// field dominance the source does not know.
void bitmapSize(std::uint32_t fieldDominance, std::int32_t width, std::int32_t height, std::int32_t *w, std::int32_t *h)
{
    // A 1920x1080 mode with either field order gives 1920x540; the same size progressive or
    // segmented gives 1920x1080. An odd height rounds down.
    if (isInterlaced(fieldDominance)) {
        *w = width;
        *h = height / 2;
    } else if (isProgressive(fieldDominance)) {
        *w = width;
        *h = height;
    } else {
        *w = 0;
        *h = 0;
    }
}

} // namespace

template <class Strategy>
int BlackmagicCameraSource_t<Strategy>::bitmapFormatOf(std::uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case bmdFormat8BitBGRA: return KorBitmap::BGRA8888;
    case bmdFormat8BitYUV: return KorBitmap::UYVY;
    case bmdFormat8BitARGB: return KorBitmap::ARGB8888;
    // Unknown makes onFrame skip the wrapping, so such a frame is never published and the
    // observers are told of a null bitmap.
    default: return KorBitmap::Unknown;
    }
}

template <class Strategy>
BlackmagicCameraSource_t<Strategy>::BlackmagicCameraSource_t(BlackmagicVideoInput *input)
    : CameraSource(input->deviceName(), "/camera/blackmagic/" + std::to_string(input->device().topologicalId),
                   kPlayerName)
    , m_input(input)
{
}

template <class Strategy>
BlackmagicCameraSource_t<Strategy>::~BlackmagicCameraSource_t()
{
    // Called here because a virtual call made from the base destructor would no longer reach this
    // class's overrides.
    stop();
    // The observer's lambda captures this, and open registers it before the input is opened, so it
    // must be gone whichever way the source ended.
    m_input->frameNotifier().removeObserver(this);
}

// Counts the strategy's current frame only, not its other buffers.
template <class Strategy>
std::int64_t BlackmagicCameraSource_t<Strategy>::memorySize() const
{
    return cameraFrameBytes(m_hasFrame.load() ? Strategy::currentFrame() : nullptr);
}

template <class Strategy>
KorBitmap *BlackmagicCameraSource_t<Strategy>::currentBitmap()
{
    return m_hasFrame.load() ? Strategy::currentFrame() : nullptr;
}

template <class Strategy>
std::shared_ptr<Texture> BlackmagicCameraSource_t<Strategy>::getTexture()
{
    // The flag is raised on the capture thread, independently of what the main thread has taken,
    // so the frame pointer is tested as well.
    if (!m_hasFrame.load() || !Strategy::currentFrame())
        return std::shared_ptr<Texture>();
    return VisualSource::getTexture();
}

template <class Strategy>
KorBitmap *BlackmagicCameraSource_t<Strategy>::snapshot(int width, int height)
{
    return blackCameraSnapshot(width, height);
}

template <class Strategy>
void BlackmagicCameraSource_t<Strategy>::onAttributesChanged(const std::vector<std::string> &keys)
{
    // The connection is applied before the format when both keys changed in one go. The attributes
    // are null until open has made them.
    if (m_connectionAttribute && std::find(keys.begin(), keys.end(), m_connectionKey) != keys.end())
        setVideoConnection(m_connectionAttribute->entry());
    if (m_formatAttribute && std::find(keys.begin(), keys.end(), m_formatKey) != keys.end())
        setVideoFormat(m_formatAttribute->entry());
}

template <class Strategy>
void BlackmagicCameraSource_t<Strategy>::showMode()
{
    // Copies the input's current mode into the attributes; the format entry is set only once open
    // has created that attribute.
    const BlackmagicDisplayMode &mode = m_input->currentDisplayMode();
    widthAttribute()->setValue(mode.width);
    heightAttribute()->setValue(mode.height);
    formatAttribute()->setValue(mode.name);
    if (m_formatAttribute)
        m_formatAttribute->setEntry(mode.name);
}

template <class Strategy>
int BlackmagicCameraSource_t<Strategy>::setVideoConnection(const std::string &name)
{
    // Remembered before deactivate stops the streams, since afterwards isStreaming could not tell
    // whether to start again.
    const bool wasStreaming = m_input->isStreaming();
    if (wasStreaming)
        deactivate();
    const int result = m_input->selectConnection(name);
    if (result != 0)
        return result;
    if (m_connectionAttribute)
        m_connectionAttribute->setEntry(name);
    if (wasStreaming)
        activate();
    notify();
    return 0;
}

template <class Strategy>
int BlackmagicCameraSource_t<Strategy>::setVideoFormat(const std::string &name)
{
    const bool wasStreaming = m_input->isStreaming();
    if (wasStreaming)
        deactivate();
    const int result = m_input->selectDisplayMode(name);
    if (result != 0)
        return result;
    // The attributes follow the new mode before activate runs, and activate reads the same current
    // mode to size the buffers, so a change from 1080 to 720 lines gets matching buffers.
    showMode();
    if (wasStreaming)
        activate();
    notify();
    return 0;
}

template <class Strategy>
bool BlackmagicCameraSource_t<Strategy>::open()
{
    if (!VisualSource::open())
        return false;
    // The frame handler runs on the capture thread and holds a bare this; close and the destructor
    // take it out again.
    m_input->frameNotifier().addObserver(this, [this](BlackmagicVideoInput::FrameNotifier &notifier) {
        onFrame(notifier.videoFrame);
    });
    if (m_input->open() != 0)
        return false;

    std::vector<std::string> connections;
    // Walking the single-bit connection values in rising order fixes the order of the entries,
    // whatever order the input reports. If it reports 4 and 1, the list holds the name of 1, then
    // that of 4.
    for (int connection : {1, 2, 4, 8, 16, 32}) {
        const std::vector<int> &present = m_input->connections();
        if (std::find(present.begin(), present.end(), connection) != present.end())
            connections.push_back(blackmagicConnectionName(connection));
    }
    m_connectionAttribute = addAttribute(m_connectionKey, EnumAttribute::create(connections), "Video Connection", 0);
    std::vector<std::string> modes;
    for (const BlackmagicDisplayMode &mode : m_input->displayModes())
        modes.push_back(mode.name);
    m_formatAttribute = addAttribute(m_formatKey, EnumAttribute::create(modes), "Video Format", 0);
    // Setting an entry the list lacks throws; it is caught here so that an unlisted current value
    // does not keep the device from opening.
    try {
        showMode();
        m_connectionAttribute->setEntry(blackmagicConnectionName(m_input->currentConnection()));
    } catch (const std::exception &) {
        // A current mode or connection the lists do not name: the first entries stay.
    }
    return true;
}

template <class Strategy>
bool BlackmagicCameraSource_t<Strategy>::activate()
{
    if (!VisualSource::activate())
        return false;
    const BlackmagicDisplayMode &mode = m_input->currentDisplayMode();
    std::int32_t width = 0, height = 0;
    bitmapSize(mode.fieldDominance, mode.width, mode.height, &width, &height);
    // Stored before the streams start, because onFrame may run as soon as they do and drops frames
    // whose size differs. The height is the full one even for interlaced modes: at 1920x1080 the
    // buffers are 1920x540, but the card still delivers 1080 rows.
    m_modeWidth = mode.width;
    m_modeHeight = mode.height;
    m_fieldDominance = mode.fieldDominance;
    Strategy::allocateBuffers(bitmapFormatOf(mode.pixelFormat), width, height);
    if (m_input->startStreams() != 0) {
        qLogMsg() << "Starting BlackMagic capture failed. Device might be offline ?";
        return false;
    }
    m_hasFrame = false;
    return true;
}

template <class Strategy>
void BlackmagicCameraSource_t<Strategy>::deactivate()
{
    // The streams stop before the buffers are freed, since onFrame publishes into those buffers
    // from the capture thread.
    m_input->stopStreams();
    Strategy::freeBuffers();
    m_hasFrame = false;
    VisualSource::deactivate();
}

template <class Strategy>
void BlackmagicCameraSource_t<Strategy>::close()
{
    m_input->close();
    m_input->frameNotifier().removeObserver(this);
}

template <class Strategy>
void BlackmagicCameraSource_t<Strategy>::updateFrame(const boost::posix_time::ptime &)
{
    // The frame time moves only when a new picture was taken; without one the previous picture and
    // its time stay.
    if (Strategy::takeNewestFrame())
        setFrameTimeToNow();
}

template <class Strategy>
void BlackmagicCameraSource_t<Strategy>::onFrame(IDeckLinkVideoInputFrame *frame)
{
    if (!frame)
        return;
    const std::int32_t width = std::int32_t(frame->GetWidth());
    const std::int32_t height = std::int32_t(frame->GetHeight());
    // The buffers were allocated for the configured mode, so a frame of another size is logged and
    // dropped before its pixels are touched.
    if (width != m_modeWidth.load() || height != m_modeHeight.load()) {
        qLogMsg() << "BlackMagic error: received frame size differs from configured";
        return;
    }
    const long rowBytes = frame->GetRowBytes();
    const int code = bitmapFormatOf(frame->GetPixelFormat());
    void *bytes = nullptr;
    if (frame->GetBytes(&bytes) != S_OK)
        bytes = nullptr;
    // With no signal on the input the frame is ignored: nothing is published or announced, and the
    // last picture stays current.
    if (frame->GetFlags() & bmdFrameHasNoInputSource)
        return;

    const std::uint32_t fieldDominance = m_fieldDominance.load();
    std::unique_ptr<KorBitmap> wrapper;
    if (code != KorBitmap::Unknown && bytes && rowBytes > 0 && (isInterlaced(fieldDominance) || isProgressive(fieldDominance))) {
        // One field of an interlaced frame: every second row, by the stride alone.
        const bool field = isInterlaced(fieldDominance);
        // Doubling the stride steps over the other field. A 1920x1080 frame with 3840 bytes per
        // row is wrapped as 540 rows 7680 bytes apart, which reads rows 0, 2, 4 and so on up to
        // 1078.
        wrapper.reset(KorBitmap::wrap(width, field ? height / 2 : height, code, int(field ? rowBytes * 2 : rowBytes), bytes));
    }
    // Shown only once a picture is in the buffers.
    if (wrapper && Strategy::publishFrame(*wrapper))
        m_hasFrame = true;
    // Observers are told even when nothing could be wrapped, and then get null. The wrapper is
    // deleted when this method returns, so they must not keep the pointer.
    frameNotifier().announce(wrapper.get());
}

// The template's bodies are in this file only, so a source with another strategy needs its own
// instantiation here.
template class BlackmagicCameraSource_t<TripleBufferedBitmapStrategy>;

// --- Service -------------------------------------------------------------------

template <class Source>
BlackmagicCameraSourceService_t<Source>::BlackmagicCameraSourceService_t()
    : m_available(BlackmagicSystem::isDeckLinkAvailable())
{
}

// Defined here because the header only forward-declares BlackmagicVideoInput, and destroying the
// unique_ptr in OpenedSource needs the complete type.
template <class Source>
BlackmagicCameraSourceService_t<Source>::~BlackmagicCameraSourceService_t() = default;

template <class Source>
std::vector<CameraSourceInfo> BlackmagicCameraSourceService_t<Source>::listSources()
{
    std::vector<CameraSourceInfo> sources;
    if (!m_available)
        return sources;
    // Trouble in the driver query arrives as a thrown std::string; it is logged and the caller
    // gets an empty list.
    try {
        for (const BlackmagicDeviceInfo &device : BlackmagicSystem::instance()->getInputDevices())
            sources.push_back(CameraSourceInfo{device.name, urlOf(device.topologicalId)});
    } catch (const std::string &error) {
        qLogMsg().noquote() << QString::fromStdString(error);
        sources.clear();
    }
    return sources;
}

template <class Source>
std::shared_ptr<CameraSource> BlackmagicCameraSourceService_t<Source>::openSource(const std::string &url)
{
    if (!m_available)
        return std::shared_ptr<CameraSource>();
    for (const OpenedSource &opened : m_opened) {
        if (urlOf(opened.input->device().topologicalId) != url)
            continue;
        // An entry whose source is already gone does not end the search; the lookup goes on and
        // may open the device afresh.
        if (std::shared_ptr<Source> source = opened.source.lock())
            return source;
    }
    try {
        for (const BlackmagicDeviceInfo &device : BlackmagicSystem::instance()->getInputDevices()) {
            if (urlOf(device.topologicalId) != url)
                continue;
            OpenedSource opened;
            opened.input.reset(new BlackmagicVideoInput(device));
            // The deleter sends the last release to releaseSource, so the entry leaves m_opened
            // with the source. It captures this, so the service must outlive the sources it hands
            // out.
            std::shared_ptr<Source> source(new Source(opened.input.get()), [this](Source *s) { releaseSource(s); });
            opened.source = source;
            m_opened.push_back(std::move(opened));
            return source;
        }
    } catch (const std::string &error) {
        qLogMsg().noquote() << QString::fromStdString(error);
    }
    return std::shared_ptr<CameraSource>();
}

template <class Source>
void BlackmagicCameraSourceService_t<Source>::releaseSource(CameraSource *source)
{
    // The source goes before its input, which closes the device.
    delete source;
    for (auto it = m_opened.begin(); it != m_opened.end(); ++it) {
        // The weak pointer has already expired when the shared pointer's deleter runs, so the
        // finished entry can be found by that alone. Erasing it destroys the input, and the return
        // follows at once because the iterator is then invalid.
        if (it->source.expired()) {
            m_opened.erase(it);
            return;
        }
    }
}

template class BlackmagicCameraSourceService_t<BlackmagicCameraSource>;

bool installBlackmagicCameraService(CameraSourceServiceRegistry &registry)
{
    // The setting is read once per call, and turning it on later does not remove a service already
    // registered.
    if (QSettings().value(QStringLiteral("disableBlackMagicNativeDriver"), false).toBool())
        return false;
    registry.addService(BlackmagicCameraSourceService::instance());
    return true;
}
