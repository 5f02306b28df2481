#pragma once

#include "core/singleton.h"
#include "inputs/triplebuffer.h"
#include "media/camerasource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BlackmagicVideoInput;
class CameraSourceServiceRegistry;
class EnumAttribute;
class IDeckLinkVideoInputFrame;
class KorBitmap;

// One capture-card input as a live visual: its connections and display modes
// are the entries of "VIDEO_CONNECTION" and "VIDEO_FORMAT"; frames arrive on
// the driver's capture thread and reach the renderer through the triple
// buffer. Interlaced modes show their first field (every second row), at half
// height.
template <class Strategy>
class BlackmagicCameraSource_t : public CameraSource, public Strategy
{
public:
    // The input stays the caller's and must outlive the source.
    explicit BlackmagicCameraSource_t(BlackmagicVideoInput *input);
    ~BlackmagicCameraSource_t() override;

    std::int64_t memorySize() const override;
    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override;
    std::shared_ptr<Texture> getTexture() override;
    // A black BGRA bitmap of that size (capture pixels are not copied into it).
    KorBitmap *snapshot(int width, int height) override;
    // Applies new entries of "VIDEO_CONNECTION" and "VIDEO_FORMAT".
    void onAttributesChanged(const std::vector<std::string> &keys) override;

    // Switch the input's connection or display mode by name, restarting a
    // running capture, and tell the observers: 0, or the input's code when it
    // has no such name (then nothing changes and a running capture stays
    // stopped).
    int setVideoConnection(const std::string &name);
    int setVideoFormat(const std::string &name);

    BlackmagicVideoInput *input() const { return m_input; }
    bool hasFrame() const { return m_hasFrame.load(); }
    const std::shared_ptr<EnumAttribute> &videoConnectionAttribute() const { return m_connectionAttribute; }
    const std::shared_ptr<EnumAttribute> &videoFormatAttribute() const { return m_formatAttribute; }

    // The bitmap code of a capture-card pixel format: 'BGRA' 10, '2vuy' 19,
    // 32 (ARGB) 9; 0 for any other.
    static int bitmapFormatOf(std::uint32_t pixelFormat);

protected:
    bool open() override;
    bool activate() override;
    void deactivate() override;
    void close() override;
    void updateFrame(const boost::posix_time::ptime &t) override;

private:
    void onFrame(IDeckLinkVideoInputFrame *frame);
    void showMode();

    BlackmagicVideoInput *m_input = nullptr;
    std::atomic<bool> m_hasFrame{false};
    const std::string m_connectionKey = "VIDEO_CONNECTION";
    const std::string m_formatKey = "VIDEO_FORMAT";
    std::shared_ptr<EnumAttribute> m_connectionAttribute;
    std::shared_ptr<EnumAttribute> m_formatAttribute;
    // The capture thread's copy of the mode captured now.
    std::atomic<std::int32_t> m_modeWidth{0};
    std::atomic<std::int32_t> m_modeHeight{0};
    std::atomic<std::uint32_t> m_fieldDominance{0};
};

extern template class BlackmagicCameraSource_t<TripleBufferedBitmapStrategy>;
using BlackmagicCameraSource = BlackmagicCameraSource_t<TripleBufferedBitmapStrategy>;

// The capture cards' inputs as cameras: "/camera/blackmagic/" and the card's
// topological id as URL. Without the card driver it lists and opens nothing.
// A device opened once is shared while anybody holds its source. Main thread
// only.
template <class Source>
class BlackmagicCameraSourceService_t : public CameraSourceService,
                                        public CFSingleton<BlackmagicCameraSourceService_t<Source>>
{
public:
    // Whether the driver answers is decided here, once. Public so that tests
    // can have services of their own; the program uses instance().
    BlackmagicCameraSourceService_t();
    ~BlackmagicCameraSourceService_t() override;

    std::vector<CameraSourceInfo> listSources() override;
    std::shared_ptr<CameraSource> openSource(const std::string &url) override;
    void releaseSource(CameraSource *source) override;

    bool isAvailable() const { return m_available; }
    std::size_t openedCount() const { return m_opened.size(); }

    static std::string urlOf(std::int64_t topologicalId) { return "/camera/blackmagic/" + std::to_string(topologicalId); }

private:
    struct OpenedSource
    {
        std::weak_ptr<Source> source;
        std::unique_ptr<BlackmagicVideoInput> input;
    };

    std::vector<OpenedSource> m_opened;
    bool m_available = false;
};

using BlackmagicCameraSourceService = BlackmagicCameraSourceService_t<BlackmagicCameraSource>;

// Registers the service with registry unless the setting
// "disableBlackMagicNativeDriver" is on. True when registered.
bool installBlackmagicCameraService(CameraSourceServiceRegistry &registry);
