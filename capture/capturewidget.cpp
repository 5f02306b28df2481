/*
 * Carries camera frames from the capture thread to the main thread as QImages. The grabber
 * observes the source, converts a frame into an image of its own and swaps that in under a mutex;
 * the widget's timer picks it up by polling, so the capture thread does not touch the widget.
 * setDevice registers the grabber before it starts and acquires the source, and closeCamera stops
 * or releases the source, depending on who started it. Opening another camera passes through
 * closeCamera first, so the widget holds at most one source.
 */
#include "capture/capturewidget.h"

#include "core/dialogs.h"
#include "core/log.h"
#include "media/bitmap/korbitmap.h"
#include "media/bitmap/korblitter.h"
#include "media/camerasource.h"

#include <QtGui/QPainter>

#include <atomic>
#include <cstring>
#include <chrono>
#include <mutex>

// The frame notifier's observer: copies frames on the capture thread and
// keeps the newest under its lock.
class CaptureWidget::Grabber : public CFObjectObserver<CameraSource::FrameNotifier>
{
public:
    void watch(CameraSource &source)
    {
        source.frameNotifier().addObserver(this, [this](CameraSource::FrameNotifier &notifier) {
            onFrame(notifier.bitmap());
        });
    }

    void unwatch(CameraSource &source) { source.frameNotifier().removeObserver(this); }

    QImage image() const
    {
        // The copy returned shares its pixels. A later frame replaces m_image instead of writing
        // into it, so the caller may read the copy without the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_image;
    }

    std::atomic<bool> frameOutput{false};

private:
    // Capture thread.
    void onFrame(const KorBitmap *bitmap)
    {
        // toImage reads planes[0] unchecked, so an empty plane list has to be turned away here.
        if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 || bitmap->planes.empty())
            return;
        const auto now = std::chrono::steady_clock::now();
        // Tested before the conversion, so a skipped frame costs no copy. With output off and
        // frames 40 ms apart, those at 0, 120 and 240 ms are converted.
        if (!frameOutput.load() && now - m_lastPreview < std::chrono::milliseconds(PreviewIntervalMs))
            return;
        m_lastPreview = now;
        // An exception, such as a failed allocation, ends here instead of reaching the notifier on
        // the capture thread; the frame kept before stays.
        try {
            QImage image = toImage(*bitmap);
            if (image.isNull())
                return;
            // Only the exchange is locked: the old frame is freed after it.
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_image.swap(image);
            }
        } catch (const std::exception &e) {
            qLogMsg() << "Camera frame not kept:" << e.what();
        } catch (...) {
            qLogMsg() << "Camera frame not kept";
        }
    }

    // A deep copy in the native 32-bit layout (blue, green, red, alpha bytes);
    // camera frames carry no meaningful alpha.
    static QImage toImage(const KorBitmap &bitmap)
    {
        QImage image(bitmap.width, bitmap.height, QImage::Format_RGB32);
        if (image.isNull())
            return image;
        if (bitmap.format == KorBitmap::BGRA8888) {
            if (!bitmap.planes[0].data)
                return QImage();
            // Goes row by row because bytesPerRow may be larger than the 4 * width bytes copied.
            for (int y = 0; y < bitmap.height; ++y)
                std::memcpy(image.scanLine(y), bitmap.planes[0].data + std::ptrdiff_t(y) * bitmap.planes[0].bytesPerRow,
                    std::size_t(4 * bitmap.width));
            return image;
        }
        if (!KorBlitter::isScalerFormat(bitmap.format))
            return QImage();
        // target only wraps the memory of image, so the blit writes the converted pixels straight
        // into it.
        std::unique_ptr<KorBitmap> target(
            KorBitmap::wrap(bitmap.width, bitmap.height, KorBitmap::BGRA8888, image.bytesPerLine(), image.bits()));
        KorBlitter::instance()->blit(bitmap, *target);
        return image;
    }

    mutable std::mutex m_mutex;
    QImage m_image;
    // Capture thread only.
    std::chrono::steady_clock::time_point m_lastPreview;
};

CaptureWidget::CaptureWidget(QWidget *parent) : QWidget(parent), m_grabber(new Grabber)
{
    connect(&m_previewTimer, &QTimer::timeout, this, [this] {
        const QImage frame = m_grabber->image();
        // Copies of one QImage share a cache key, so equal keys mean that no new frame was swapped
        // in since the last tick.
        if (frame.cacheKey() == m_preview.cacheKey())
            return;
        m_preview = frame;
        update();
    });
    setDevice(QString());
}

CaptureWidget::~CaptureWidget()
{
    closeCamera();
}

void CaptureWidget::setDevice(const QString &uniqueId)
{
    CameraSourceServiceRegistry *registry = CameraSourceServiceRegistry::instance();
    QString url = uniqueId;
    if (url.isNull()) {
        const std::vector<CameraSourceInfo> &sources = registry->sources();
        url = sources.empty() ? QString() : QString::fromStdString(sources.front().url);
    }
    // A failed open leaves m_url empty, so asking for the same URL again makes a new attempt.
    if (url == m_url && (m_source || url.isEmpty()))
        return;
    closeCamera();
    if (url.isEmpty())
        return;

    std::shared_ptr<CameraSource> source = registry->openSource(url.toStdString());
    bool opened = false;
    if (source) {
        // Read before start(), after which it could no longer be told whether the camera was
        // already running for someone else.
        const bool wasStarted = source->isStarted();
        m_grabber->watch(*source);
        if (source->start() && source->acquire()) {
            opened = true;
            m_startedSource = !wasStarted;
        } else {
            // start() may have succeeded and only acquire() failed, so a source that this call set
            // running is stopped again.
            m_grabber->unwatch(*source);
            if (!wasStarted && source->isStarted())
                source->stop();
        }
    }
    if (!opened) {
        qLogMsg() << "Unable to open camera" << url;
        Dialogs::warning(this, tr("Spacial Scanner"), tr("The camera could not be opened."));
        return;
    }
    m_source = source;
    m_url = url;
    m_previewTimer.start(PreviewIntervalMs);
}

void CaptureWidget::stop()
{
    closeCamera();
}

void CaptureWidget::closeCamera()
{
    m_previewTimer.stop();
    // Changing the camera therefore ends frame output too; whoever wants every frame of the new
    // one calls startFrameOutput again.
    m_grabber->frameOutput = false;
    if (m_source) {
        // stop() drops this widget's user too; a camera others still show
        // is only released.
        if (m_startedSource)
            m_source->stop();
        else
            m_source->release();
        m_grabber->unwatch(*m_source);
        m_source.reset();
    }
    m_startedSource = false;
    m_url.clear();
}

void CaptureWidget::startFrameOutput()
{
    m_grabber->frameOutput = true;
}

void CaptureWidget::stopFrameOutput()
{
    m_grabber->frameOutput = false;
}

bool CaptureWidget::isFrameOutputOn() const
{
    return m_grabber->frameOutput.load();
}

QImage CaptureWidget::image() const
{
    return m_grabber->image();
}

QString CaptureWidget::deviceUrl() const
{
    return m_url;
}

void CaptureWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    if (m_preview.isNull())
        return;
    // A 640 x 480 frame in a 400 x 400 widget is drawn as 400 x 300 at (0, 50).
    const QSize scaled = m_preview.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    QPainter painter(this);
    painter.drawImage(target, m_preview, m_preview.rect());
}
