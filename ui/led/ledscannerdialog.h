#pragma once

#include "ui/led/ledscanresult.h"

#include <QtCore/QList>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <memory>

class FixtureDefinition;
class KVVisual;
class MediaModel;

namespace Ui {
class LEDScannerDialog;
}

// Finds where LED fixtures hang by watching them with a camera. Walks the
// DMX channels from First Channel to Last Channel fixture by fixture: for
// each it lights nothing (the reference picture), then the first pixel, then
// the last pixel of the fixture, takes a picture of each state and finds the
// lit pixel as the brightest change against the reference. The light
// patterns go straight to the DMX transmitter's output (its Art-Net
// interface, else its DMX output device). Each fixture found becomes one
// entry of results, which the opener turns into fixtures when the user
// presses OK.
//
// Cameras are the project's live inputs (frames read from the visual's
// source) and the still cameras of the capture widget. Main thread only.
class LEDScannerDialog : public QDialog
{
    Q_OBJECT

public:
    // One scan step per timeout; the live preview's refresh.
    static constexpr int ScanIntervalMs = 350;
    static constexpr int PreviewIntervalMs = 100;

    // mediaModel (not owned) lists the live inputs.
    LEDScannerDialog(MediaModel *mediaModel, QWidget *parent);
    // Releases the live input in use and stops a running scan; the DMX
    // output keeps the last pattern sent.
    ~LEDScannerDialog() override;

    // Fills the definition list with the library's definitions of one pixel
    // row or one pixel column; true when it holds at least one.
    bool fillFixtureDefinitionList();
    // Opens the camera chosen in the camera list; true when one is ready.
    bool openCamera();

    Ui::LEDScannerDialog *form() const { return m_form.get(); }
    // The definition chosen in the list, null when none.
    FixtureDefinition *currentFixtureDefinition() const;
    KVVisual *cameraVisual() const { return m_cameraVisual; }
    bool isScanning() const { return m_scanTimer.isActive(); }
    // Runs at ScanIntervalMs from construction; each start keeps the interval.
    QTimer &scanTimer() { return m_scanTimer; }
    int currentChannel() const { return m_currentChannel; }
    int phase() const { return m_phase; }

    // The fixtures found, in scan order; emptied only by Start scan.
    QList<LEDScanResult> results;

public Q_SLOTS:
    void on_startScanPushButton_clicked();
    void on_stopScanPushButton_clicked();
    void onCameraTimer();
    void onScanTimer();
    void updateDeviceList();
    void on_cameraComboBox_currentIndexChanged(int index);
    void on_fixtureDefinitionComboBox_currentIndexChanged(int index);
    void canonImageCaptured(QImage image);

private:
    struct Pictures;

    void appendLog(const QString &text);
    void setSetupEnabled(bool enabled);
    // Sends the light pattern of the current state; all channels 0 when
    // blank is set.
    void sendScanPattern(bool blank = false);
    // Whether the still camera is set up for a scan (asks the user about
    // doubtful settings).
    bool checkStillCameraSettings();
    // Looks for the fixture's first and last pixel in the pictures just taken.
    void detectFixture(int componentCount, int pixelCount);
    // The step's picture as a matrix into the phase's slot; false without one.
    void keepPictureOfPhase();

    std::unique_ptr<Ui::LEDScannerDialog> m_form;
    MediaModel *m_mediaModel = nullptr;
    KVVisual *m_cameraVisual = nullptr;
    QTimer m_cameraTimer;
    QTimer m_scanTimer;
    QImage m_stillPicture;
    // Milliseconds spent waiting for a still picture in the current step.
    int m_waitedTime = 0;
    // Start channel (1-based) of the fixture being scanned.
    int m_currentChannel = 0;
    // 0 reference, 1 first pixel, 2 last pixel.
    int m_phase = 0;
    std::unique_ptr<Pictures> m_pictures;
};
