#pragma once

#include "inputs/triplebuffer.h"
#include "media/camerasource.h"
#include "platform/v4l2/avfoundationsystem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AVFoundationVideoInput;
class EnumAttribute;
class KorBitmap;
struct CaptureFrame;

// A capture device as a live visual: its capture sizes are the entries of the
// "VIDEO_FORMAT" attribute (one per size, "1280 x 720"), frames come on the
// input's capture thread and reach the renderer through the triple buffer.
//
// The capture thread reads the frame size from atomics kept beside the
// "WIDTH" and "HEIGHT" attributes, which only the main thread writes.
template <class Strategy>
class AVFoundationCameraSource_t : public CameraSource, public Strategy
{
public:
    // The input stays the caller's and must outlive the source.
    explicit AVFoundationCameraSource_t(AVFoundationVideoInput *input);
    ~AVFoundationCameraSource_t() override;

    std::int64_t memorySize() const override;
    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override;
    std::shared_ptr<Texture> getTexture() override;
    // A black BGRA bitmap of that size (camera pixels are not copied into it).
    KorBitmap *snapshot(int width, int height) override;
    // Captures again at the current size, in BGRA.
    void reapplyFormat() override;
    // Applies a new entry of "VIDEO_FORMAT".
    void onAttributesChanged(const std::vector<std::string> &keys) override;

    // Switches capture to format, restarting it when it runs, and tells the
    // observers.
    void setVideoFormat(const CaptureFormat &format);

    const std::vector<CaptureFormat> &formats() const { return m_formats; }
    AVFoundationVideoInput *input() const { return m_input; }
    const std::shared_ptr<EnumAttribute> &videoFormatAttribute() const { return m_videoFormatAttribute; }
    bool hasFrame() const { return m_hasFrame.load(); }

    // The source's frame, called on the capture thread for each frame.
    void onFrame(const CaptureFrame *frame);

protected:
    bool open() override;
    bool activate() override;
    void deactivate() override;
    void close() override;
    void updateFrame(const boost::posix_time::ptime &t) override;

private:
    void mergeFormats();
    void applySize(std::int32_t width, std::int32_t height);
    std::int32_t bufferFormat() const;

    AVFoundationVideoInput *m_input = nullptr;
    std::atomic<bool> m_hasFrame{false};
    const std::string m_videoFormatKey = "VIDEO_FORMAT";
    std::shared_ptr<EnumAttribute> m_videoFormatAttribute;
    std::atomic<bool> m_sizeChanged{false};
    std::atomic<std::int32_t> m_pendingWidth{0};
    std::atomic<std::int32_t> m_pendingHeight{0};
    // The capture thread's copy of "WIDTH" and "HEIGHT".
    std::atomic<std::int32_t> m_frameWidth{0};
    std::atomic<std::int32_t> m_frameHeight{0};
    std::vector<CaptureFormat> m_formats;
};

extern template class AVFoundationCameraSource_t<TripleBufferedBitmapStrategy>;
using AVFoundationCameraSource = AVFoundationCameraSource_t<TripleBufferedBitmapStrategy>;
