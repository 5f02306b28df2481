#pragma once

#include <QtCore/QFutureWatcher>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <memory>

class DisplayWidget;
class OutputModel;
class QTimer;
class StructuredLight;

namespace Ui {
class Capture;
}

// The structured-light scanner ("Spacial Scanner"): turns one output's
// projector into a pattern projector (a DisplayWidget on its screen),
// photographs every pattern of the Gray-code sequence with a live camera
// (CaptureWidget) or a still camera (CanonCaptureWidget), stores the
// photographs in a capture folder and decodes them on a pool thread into the
// scene as the projector sees it. The caller reads projectorImage() and
// outputIndex() after the dialog was accepted.
//
// The capture folder ("capture_<time>" in the data folder) is a working
// area: the destructor waits for pending writes, then removes the folder
// (only it, not its parents). Main thread.
class CaptureDialog : public QDialog
{
    Q_OBJECT

public:
    CaptureDialog(OutputModel *outputs, QWidget *parent = nullptr);
    ~CaptureDialog() override;

    // The decoded projector image; null until a decode succeeded.
    QImage projectorImage() const { return m_image; }
    // The model row of the chosen output; 0 when there is none.
    int outputIndex() const;

    Ui::Capture *form() const { return m_form.get(); }
    DisplayWidget *displayWidget() const { return m_displayWidget; }
    QTimer *stepTimer() const { return m_timer; }
    QString capturePath() const { return m_capturePath; }
    int captureCount() const { return m_captureCount; }
    int patternCount() const { return m_patternCount; }
    bool isDecoding() const { return m_watcher.isRunning(); }

    // Refused while a decode runs.
    void accept() override;
    void reject() override;
    void done(int result) override;

public Q_SLOTS:
    void capture(bool enable);
    void changeCaptureDevice(int index);
    void changeDisplay(int index);
    void process();
    void endProcessing();
    void updateDeviceList();
    bool showImage(int n);
    void captureStart();
    void captureCapture();
    void captureNext(QImage image);
    void captureNext();
    void captureEnd();

protected:
    // The decoder of a run over the capture folder; a GraycodeDecoder.
    virtual StructuredLight *createDecoder(const QString &path) const;

private:
    // Writes pending or done whose result is not yet looked at; false when
    // one of the finished ones failed (it is logged). wait: waits for all.
    bool collectWrites(bool wait);
    bool isCanonPage() const;

    std::unique_ptr<Ui::Capture> m_form;
    QTimer *m_timer = nullptr;
    bool m_stop = false;
    DisplayWidget *m_displayWidget = nullptr;
    StructuredLight *m_decoder = nullptr;
    QFutureWatcher<QImage> m_watcher;
    QImage m_image;
    QString m_capturePath;
    int m_captureCount = 0;
    int m_width = 0;
    int m_height = 0;
    int m_patternCount = 0;
    // The photographs' writes of the current run, with their paths.
    QList<QPair<QFuture<bool>, QString>> m_writes;
};
