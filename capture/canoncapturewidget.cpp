#include "capture/canoncapturewidget.h"

#include "core/log.h"

#include <QtCore/QDebug>
#include <QtGui/QPainter>

CanonCaptureWidget::CanonCaptureWidget(QWidget *parent) : QWidget(parent)
{
    // No still-camera driver in this build: the widget stays without camera.
    qWarning() << "Canon SDK missing";
    connect(&m_viewfinderTimer, &QTimer::timeout, this, &CanonCaptureWidget::updateViewfinderImage);
}

CanonCaptureWidget::~CanonCaptureWidget() = default;

void CanonCaptureWidget::configure(int cameraIndex)
{
    Q_UNUSED(cameraIndex)
}

void CanonCaptureWidget::startViewfinder() {}

void CanonCaptureWidget::stopViewfinder() {}

void CanonCaptureWidget::stopViewfinderQuietly() {}

QStringList CanonCaptureWidget::cameraList() const
{
    return QStringList();
}

QVariant CanonCaptureWidget::cameraProperty(int propertyId) const
{
    Q_UNUSED(propertyId)
    return QVariant();
}

bool CanonCaptureWidget::captureImage()
{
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

void CanonCaptureWidget::updateViewfinderImage() {}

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
