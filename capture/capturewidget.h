#pragma once

#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>

class CameraSource;

// The live camera of the scanner dialog: opens one camera of the project's
// live inputs (CameraSourceServiceRegistry, by URL), shows it, and hands out
// its newest frame as a QImage.
//
// Frames arrive on the camera's capture thread through its frame notifier.
// While frame output is on, every frame replaces the kept one; otherwise the
// kept frame is refreshed at most every PreviewIntervalMs, for the preview.
// The kept frame is one QImage exchanged under a lock; it survives
// stopFrameOutput and camera changes until a newer frame arrives. Everything
// else runs on the main thread.
class CaptureWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PreviewIntervalMs = 100;

    // Opens the first camera of the registry's list, when there is one.
    explicit CaptureWidget(QWidget *parent = nullptr);
    // Lets the camera go.
    ~CaptureWidget() override;

    // Opens the camera of that URL, or the first listed one for a null
    // string; the camera already open stays as it is. A camera that cannot
    // be opened is reported to the user and leaves the widget without one.
    void setDevice(const QString &uniqueId);
    // Lets the camera go.
    void stop();
    // Every frame is kept from now on, until stopFrameOutput.
    void startFrameOutput();
    void stopFrameOutput();
    bool isFrameOutputOn() const;

    // The newest frame kept; null before the first one.
    QImage image() const;
    // The URL of the open camera; empty without one.
    QString deviceUrl() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Grabber;

    void closeCamera();

    std::unique_ptr<Grabber> m_grabber;
    std::shared_ptr<CameraSource> m_source;
    // Whether this widget started the source, and so closes it again.
    bool m_startedSource = false;
    QString m_url;
    QTimer m_previewTimer;
    QImage m_preview;
};
