#include "capture/canoncapturewidget.h"

#include "capture/canoncapture.h"
#include "core/log.h"

#include <QtCore/QDebug>
#include <QtGui/QPainter>

CanonCaptureWidget::CanonCaptureWidget(QWidget *parent) : QWidget(parent)
{
    if (CanonCapture::isSdkAvailable()) {
        capture = new CanonCapture;
        // The first camera is taken; its live view waits for configure.
        if (!capture->cameraList().isEmpty())
            capture->setup(0);
    } else {
        qWarning() << "Canon SDK missing";
    }
    if (capture) {
        // In this order: the users hear of a new camera list before the
        // widget reacts to it, and the widget shows a picture before its
        // users hear of it. The capture's signals may come from the
        // driver's event thread; these connections then queue them.
        connect(capture, &CanonCapture::cameraListChanged, this, &CanonCaptureWidget::cameraListChanged);
        connect(capture, &CanonCapture::cameraListChanged, this, &CanonCaptureWidget::updateState);
        connect(capture, &CanonCapture::imageDownloaded, this, &CanonCaptureWidget::setImage);
        connect(capture, &CanonCapture::imageDownloaded, this, &CanonCaptureWidget::imageDownloaded);
    }
    connect(&m_viewfinderTimer, &QTimer::timeout, this, &CanonCaptureWidget::updateViewfinderImage);
}

CanonCaptureWidget::~CanonCaptureWidget()
{
    m_viewfinderTimer.stop();
    delete capture;
    capture = nullptr;
}

void CanonCaptureWidget::configure(int cameraIndex)
{
    if (!capture)
        return;
    const bool done = capture->setup(cameraIndex);
    qLogMsg() << "void CanonCaptureWidget::configure(int)"
              << "setup of" << cameraIndex << "returned" << (done ? "true" : "false");
    startViewfinder();
}

void CanonCaptureWidget::startViewfinder()
{
    if (!capture)
        return;
    if (capture->startViewfinder())
        m_viewfinderTimer.start(ViewfinderIntervalMs);
    else
        qWarning() << "Unable to start viewfinder";
}

void CanonCaptureWidget::stopViewfinder()
{
    if (!capture)
        return;
    if (capture->stopViewfinder())
        m_viewfinderTimer.stop();
    else
        qWarning() << "Unable to stopt viewfinder";
}

void CanonCaptureWidget::stopViewfinderQuietly()
{
    if (!capture)
        return;
    m_viewfinderTimer.stop();
    capture->stopViewfinder();
}

QStringList CanonCaptureWidget::cameraList() const
{
    return capture ? capture->cameraList() : QStringList();
}

QVariant CanonCaptureWidget::cameraProperty(int propertyId) const
{
    return capture ? capture->getProperty(EdsPropertyID(propertyId)) : QVariant();
}

bool CanonCaptureWidget::captureImage()
{
    if (!capture)
        return false;
    // The shot stays on screen: the live view resumes only when asked.
    m_viewfinderTimer.stop();
    if (capture->takePicture())
        return true;
    qWarning() << "Error with takePicture";
    return false;
}

void CanonCaptureWidget::setImage(QImage image)
{
    qLogMsg() << "void CanonCaptureWidget::setImage(QImage)" << image.width() << image.height();
    if (image.isNull()) {
        qWarning() << "Problem while downloading image";
        return;
    }
    m_image = image;
    update();
}

void CanonCaptureWidget::updateViewfinderImage()
{
    if (!capture)
        return;
    const QImage frame = capture->viewfinderImage();
    if (frame.isNull())
        return;
    m_image = frame;
    update();
}

void CanonCaptureWidget::updateState()
{
    if (cameraList().isEmpty())
        m_viewfinderTimer.stop();
}

void CanonCaptureWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    if (m_image.isNull())
        return;
    // The largest size of the picture's shape that fits, centred; the bars
    // beside it show the background.
    const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    QPainter painter(this);
    painter.drawImage(target, m_image, m_image.rect());
}
