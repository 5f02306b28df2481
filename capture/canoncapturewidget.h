#pragma once

#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class CanonCapture;

// Shows the live view of a still camera and the pictures it takes, and gives
// its users a small interface over the camera: pick one, start and stop the
// live view, take a picture, hear of downloaded pictures and of cameras
// coming and going.
//
// The widget owns its CanonCapture and sets up the first connected camera,
// without starting its live view. While the live view is on, a timer pulls a
// frame every ViewfinderIntervalMs; a shot stops it, so the picture stays on
// screen until the live view is started again. The capture's signals may come
// from the driver's event thread and reach the widget queued. Without a
// driver the widget warns "Canon SDK missing", lists no camera, takes no
// picture and emits nothing. Main thread only.
class CanonCaptureWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ViewfinderIntervalMs = 100;

    explicit CanonCaptureWidget(QWidget *parent = nullptr);
    ~CanonCaptureWidget() override;

    // Sets up the camera of that index and starts the live view.
    void configure(int cameraIndex);
    void startViewfinder();
    // Stops the refresh only when the camera's live view did stop.
    void stopViewfinder();
    // Stops the refresh, then the camera's live view whatever it answers.
    void stopViewfinderQuietly();
    // The connected cameras' names; empty without a driver.
    QStringList cameraList() const;

    // A property of the open camera (image quality 0x100, shooting mode
    // 0x400, focus mode 0x404, shutter speed 0x406); invalid without one.
    QVariant cameraProperty(int propertyId) const;

    // Owned; null without a driver. Users read camera properties through it.
    CanonCapture *capture = nullptr;

    // What the widget draws: the latest live-view frame or downloaded picture.
    const QImage &image() const { return m_image; }
    bool isViewfinderRunning() const { return m_viewfinderTimer.isActive(); }

Q_SIGNALS:
    void cameraListChanged();
    // A picture arrived from the camera (null when the shot failed).
    void imageDownloaded(QImage image);

public Q_SLOTS:
    // Stops the refresh and asks the camera for a picture; true when the
    // request was accepted. Always false without a driver.
    bool captureImage();
    void setImage(QImage image);
    void updateViewfinderImage();
    void updateState();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_viewfinderTimer;
    QImage m_image;
};
