/*
 * Runs a scan: shows a series of patterns on a second display, photographs each one with a live
 * source or a still camera, and decodes the photographs into one image. A run goes from
 * capture(true) to captureStart, then round captureCapture and captureNext, driven by one timer,
 * until captureEnd. A full set goes on to process and endProcessing, which accepts the dialog;
 * anything less returns to capture(false). m_captureCount numbers both the pattern on show and the
 * file it is written to, and m_stop asks the loop to end at its next step. The loop stays on the
 * main thread, while file writes and the decode run on pool threads and must end before the folder
 * and decoder go.
 */
#include "capture/capturedialog.h"

#include "capture/canoncapturewidget.h"
#include "capture/capturewidget.h"
#include "capture/displaywidget.h"
#include "capture/structuredlight.h"
#include "core/dialogs.h"
#include "core/log.h"
#include "core/probes.h"
#include "document/outputmodel.h"
#include "media/camerasource.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"

#include "ui_capturedialog.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTimer>

#include <exception>

namespace {

// The still camera's properties the run looks at.
constexpr int ImageQualityProperty = 0x100;
constexpr int ShootingModeProperty = 0x400;
constexpr int FocusModeProperty = 0x404;
constexpr int ShutterSpeedProperty = 0x406;
// Manual focus, manual exposure, and the first code slower than 1/60 s.
constexpr unsigned ManualMode = 3;
constexpr unsigned SlowestAdvisedShutter = 0x69;

// Waits between showing a pattern and photographing it. A live source uses the first only for
// pattern 0, then the time chosen in the latency box; a still camera uses the other two.
constexpr int FirstLiveShotMs = 3500;
constexpr int FirstStillShotMs = 500;
constexpr int NextStillShotMs = 300;

// Pool thread: JPEG (or whatever the suffix says) at the default quality.
bool saveImage(QImage image, QString path)
{
    // The result is looked at later by collectWrites, on the main thread.
    return image.save(path);
}

// The run's photographs are only JPEG: a RAW or RAW + JPEG camera would hand
// over files the decoder cannot read.
bool savesJpegOnly(unsigned quality)
{
    // Bits 20 to 23 and bits 4 to 7 each name a format, and exactly one of them must be 1 with the
    // other 0. So 0x00100000 and 0x00000010 pass, while 0x00100010 fails. 0 fails too, which is
    // also what an unreadable property becomes.
    const unsigned primary = (quality >> 20) & 0xF;
    const unsigned secondary = (quality >> 4) & 0xF;
    return (primary == 1 && secondary == 0) || (primary == 0 && secondary == 1);
}

} // namespace

CaptureDialog::CaptureDialog(OutputModel *outputs, QWidget *parent) : QDialog(parent), m_form(new Ui::Capture)
{
    m_form->setupUi(this);

    // Filled before the combo is connected, so filling does not switch devices; the direct
    // changeCaptureDevice call below then sets up the first entry once.
    updateDeviceList();
    connect(m_form->m_canonCaptureWidget, &CanonCaptureWidget::cameraListChanged, this,
        &CaptureDialog::updateDeviceList);
    connect(m_form->m_deviceCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &CaptureDialog::changeCaptureDevice);
    changeCaptureDevice(m_form->m_deviceCombo->currentIndex());

    connect(m_form->m_captureButton, &QPushButton::clicked, this, &CaptureDialog::capture);
    connect(m_form->m_cancelButton, &QPushButton::clicked, this, &CaptureDialog::reject);

    // Outputs whose projector is a display of its own: the main screen
    // shows this dialog.
    const QVector<Output *> list = outputs ? outputs->outputs() : QVector<Output *>();
    for (int row = 0; row < list.size(); ++row) {
        const Output *output = list.at(row);
        const OutputScreen *screen = output->screen();
        if (output->screenType() == 0 || !screen || (screen->type() & OutputScreen::MainDisplay))
            continue;
        // The entry carries the screen's geometry and, in the next role, its row among all
        // outputs. Skipped outputs make the two indexes differ: with row 0 on the main screen and
        // row 1 on a projector, combo entry 0 holds row 1.
        m_form->m_displayCombo->addItem(output->name(), screen->geometry());
        m_form->m_displayCombo->setItemData(m_form->m_displayCombo->count() - 1, row, Qt::UserRole + 1);
    }
    connect(m_form->m_displayCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &CaptureDialog::changeDisplay);
    // With no suitable output the index is -1, no pattern window is made, and capture refuses to
    // start.
    changeDisplay(m_form->m_displayCombo->currentIndex());

    m_form->m_latencyCombo->addItem(tr("2 s."), 2000);
    m_form->m_latencyCombo->addItem(tr("3 s."), 3000);
    m_form->m_latencyCombo->setCurrentIndex(1);

    const QString sep = QDir::separator();
    // Milliseconds in the name keep dialogs opened in quick succession apart. The closing
    // separator matters, since file names are appended directly to this path.
    m_capturePath = dataLocation() + sep + QStringLiteral("capture")
        + QDateTime::currentDateTime().toString(QStringLiteral("_yyyy-MM-dd-HHmmsszzz")) + sep;
    QDir().mkpath(m_capturePath);

    m_timer = new QTimer(this);
    m_form->m_progressBar->setEnabled(false);
    // Connected before any future is set, so the end of a decode cannot be missed.
    connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, &CaptureDialog::endProcessing);
}

CaptureDialog::~CaptureDialog()
{
    m_timer->stop();
    // The decode reads the folder and the writes fill it: both end first.
    m_watcher.waitForFinished();
    collectWrites(true);
    delete m_displayWidget;
    m_displayWidget = nullptr;
    // Only after the wait above, because the pool thread works through a bare pointer to the
    // decoder.
    delete m_decoder;
    m_decoder = nullptr;

    // rmdir removes only an empty folder, so the photographs and infos.ini have to go first.
    QDir folder(m_capturePath);
    for (const QString &name : folder.entryList(QDir::Files))
        folder.remove(name);
    qLogMsg() << "Removing directory:" << m_capturePath;
    // The folder alone: its parent is the program's data folder.
    if (!QDir().rmdir(m_capturePath))
        qWarning() << "Unable to remove capture path:" << m_capturePath;
}

// The row in the output model, not the combo's index; 0 when the combo is empty.
int CaptureDialog::outputIndex() const
{
    return m_form->m_displayCombo->currentData(Qt::UserRole + 1).toInt();
}

void CaptureDialog::accept()
{
    // The dialog stays open while the decode runs. endProcessing can still accept, because the
    // future has finished by then.
    if (m_watcher.isRunning())
        return;
    QDialog::accept();
}

void CaptureDialog::reject()
{
    // Escape and the window's close button come through here too, so they are also ignored during
    // the decode.
    if (m_watcher.isRunning())
        return;
    QDialog::reject();
}

void CaptureDialog::done(int result)
{
    QDialog::done(result);
}

// The caller owns the decoder: process makes it, and endProcessing or the destructor deletes it.
StructuredLight *CaptureDialog::createDecoder(const QString &path) const
{
    return new GraycodeDecoder(path);
}

// Page 0 is the live source and page 1 the still camera; changeCaptureDevice sets the page, and
// the run's branches rely on it.
bool CaptureDialog::isCanonPage() const
{
    return m_form->stackedWidget->currentIndex() == 1;
}

void CaptureDialog::updateDeviceList()
{
    QComboBox *devices = m_form->m_deviceCombo;
    // Once the combo is connected, clearing it reports index -1, which stops both sources, and the
    // first item added becomes current and is set up again.
    devices->clear();
    const QStringList stillCameras = m_form->m_canonCaptureWidget->cameraList();
    // The kind of data marks the kind of device: an int is a still camera's index, a string a live
    // source's address. changeCaptureDevice tells them apart by that type alone.
    for (int i = 0; i < stillCameras.size(); ++i)
        devices->addItem(stillCameras.at(i), i);
    // A failure here keeps the still cameras and the sources already added.
    try {
        for (const CameraSourceInfo &camera : CameraSourceServiceRegistry::instance()->sources())
            devices->addItem(QString::fromStdString(camera.name), QString::fromStdString(camera.url));
    } catch (...) {
        qLogMsg() << "Exception catched updating device list in CaptureDialog";
    }
}

void CaptureDialog::changeCaptureDevice(int index)
{
    if (index < 0) {
        m_form->m_captureWidget->stop();
        m_form->m_canonCaptureWidget->stopViewfinderQuietly();
        return;
    }
    const QVariant data = m_form->m_deviceCombo->itemData(index, Qt::UserRole);
    if (data.type() == QVariant::String) {
        m_form->stackedWidget->setCurrentIndex(0);
        m_form->m_latencyCombo->show();
        // The source being left is stopped before the new one starts, here and in the other
        // branch.
        m_form->m_canonCaptureWidget->stopViewfinderQuietly();
        m_form->m_captureWidget->setDevice(data.toString());
    } else {
        m_form->stackedWidget->setCurrentIndex(1);
        // The chosen latency plays no part with a still camera, whose picture announces itself
        // when it arrives.
        m_form->m_latencyCombo->hide();
        m_form->m_captureWidget->stop();
        m_form->m_canonCaptureWidget->configure(data.toInt());
    }
}

void CaptureDialog::changeDisplay(int index)
{
    const QVariant geometry = m_form->m_displayCombo->itemData(index, Qt::UserRole);
    if (!geometry.isValid())
        return;
    // Made without a parent so that it is a window of its own; this dialog therefore deletes it
    // itself, in endProcessing or the destructor.
    if (!m_displayWidget)
        m_displayWidget = new DisplayWidget;
    m_displayWidget->hide();
    m_displayWidget->setGeometry(geometry.toRect());
    // Changing the flags hides a widget, so show has to come after. Without frame or shadow the
    // window's whole area is left to the pattern.
    m_displayWidget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::MaximizeUsingFullscreenGeometryHint
        | Qt::NoDropShadowWindowHint);
    m_displayWidget->show();
}

// Called by clicks on the button and, with false, by the end of a run. Setting the button's check
// state in code does not emit clicked, so it does not lead back here.
void CaptureDialog::capture(bool enable)
{
    qLogMsg() << "void CaptureDialog::capture(bool)" << (enable ? "true" : "false");
    if (enable) {
        if (!m_displayWidget) {
            m_width = 0;
            m_height = 0;
            Dialogs::warning(this, tr("Spacial Scanner"), tr("Could not capture without an external display configured"),
                QMessageBox::Ok);
            // The click has already checked the button, so a refused start must uncheck it.
            m_form->m_captureButton->setChecked(false);
            return;
        }
        // The size is fixed for the run: it decides how many patterns there are and how large each
        // one is.
        m_width = m_displayWidget->width();
        m_height = m_displayWidget->height();
        m_displayWidget->image = QImage();
        m_displayWidget->color = Qt::white;
        m_displayWidget->repaint();

        m_patternCount = StructuredLight::patternCount(m_width, m_height);
        qLogMsg() << "Start capturing" << m_patternCount << "images";
        m_captureCount = 0;
        m_form->m_progressBar->setEnabled(true);

        QSettings infos(m_capturePath + QStringLiteral("infos.ini"), QSettings::IniFormat);
        infos.setValue(QStringLiteral("width"), m_width);
        infos.setValue(QStringLiteral("height"), m_height);
        infos.sync();

        // Another device or display in mid-run would mix photographs that do not belong together,
        // so the choices stay locked until the run ends.
        m_form->m_deviceCombo->setEnabled(false);
        m_form->m_displayCombo->setEnabled(false);
        m_form->m_latencyCombo->setEnabled(false);
        m_form->m_captureButton->setText(tr("Stop Capture"));
        m_stop = false;
        captureStart();
        return;
    }

    // A click on stop leaves the timer alone: the next captureCapture or captureNext sees the flag
    // and calls captureEnd, which calls this again. The steps below may thus run twice for one
    // stop and must bear repeating.
    m_stop = true;
    m_form->m_progressBar->setEnabled(false);
    m_form->m_progressBar->setValue(0);
    if (isCanonPage())
        m_form->m_canonCaptureWidget->startViewfinder();
    else
        m_form->m_captureWidget->stopFrameOutput();
    if (m_displayWidget) {
        m_displayWidget->image = QImage();
        m_displayWidget->color = Qt::white;
        m_displayWidget->repaint();
    }
    m_form->m_deviceCombo->setEnabled(true);
    m_form->m_displayCombo->setEnabled(true);
    m_form->m_latencyCombo->setEnabled(true);
    m_form->m_captureButton->setText(tr("Capture"));
}

void CaptureDialog::captureStart()
{
    qLogMsg() << "void CaptureDialog::captureStart()";
    m_captureCount = 0;
    m_form->m_progressBar->setRange(0, m_patternCount);
    m_form->m_progressBar->setValue(0);
    // The first pattern is on show before its wait begins. Without a window the count is still 0,
    // so captureEnd treats the run as broken off.
    if (!showImage(0)) {
        captureEnd();
        return;
    }
    // Single shot, since each step starts the next wait itself; a repeating timer would photograph
    // before the next pattern had settled.
    m_timer->setSingleShot(true);
    // Drops a connection left from an earlier run; two of them would run each step twice.
    disconnect(m_timer, &QTimer::timeout, nullptr, nullptr);
    connect(m_timer, &QTimer::timeout, this, &CaptureDialog::captureCapture);

    if (!isCanonPage()) {
        m_form->m_captureWidget->startFrameOutput();
        m_timer->start(FirstLiveShotMs);
        return;
    }

    CanonCaptureWidget *still = m_form->m_canonCaptureWidget;
    const unsigned quality = still->cameraProperty(ImageQualityProperty).toUInt();
    // A wrong format ends the run outright, while the settings checked below only bring advice the
    // user may ignore.
    if (!savesJpegOnly(quality)) {
        Dialogs::warning(this, tr("Spacial Scanner"), tr("Image quality should be set to jpeg only (not RAW or Jpeg+RAW)"),
            QMessageBox::Ok);
        captureEnd();
        return;
    }
    still->stopViewfinder();
    QString advice;
    // An unreadable focus or shooting mode becomes 0, which is not manual, so it brings the advice
    // too.
    if (still->cameraProperty(FocusModeProperty).toUInt() != ManualMode)
        advice += tr("AutoFocus mode should be set to manual<br/>");
    if (still->cameraProperty(ShootingModeProperty).toUInt() != ManualMode)
        advice += tr("Set your camera to Manual Mode (M)<br/>");
    if (still->cameraProperty(ShutterSpeedProperty).toUInt() >= SlowestAdvisedShutter)
        advice += tr("Shutter speed should be less than 1/60<br/>");
    if (!advice.isEmpty()) {
        const QMessageBox::StandardButton answer = Dialogs::warning(this, tr("Spacial Scanner"),
            tr("For better result:<br/>") + advice, QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ignore) {
            captureEnd();
            return;
        }
    }
    // Disconnecting first keeps a single connection; with two, one photograph would be counted and
    // stored twice.
    disconnect(still, &CanonCaptureWidget::imageDownloaded, this, nullptr);
    connect(still, &CanonCaptureWidget::imageDownloaded, this, qOverload<QImage>(&CaptureDialog::captureNext));
    m_timer->start(FirstStillShotMs);
}

bool CaptureDialog::showImage(int n)
{
    qLogMsg() << "bool CaptureDialog::showImage(int)" << n;
    if (!m_displayWidget)
        return false;
    m_displayWidget->image = StructuredLight::pattern(n, m_width, m_height);
    // repaint draws at once, whereas update would wait for the event loop, so the wait started
    // afterwards counts from a drawn pattern.
    m_displayWidget->repaint();
    return true;
}

void CaptureDialog::captureCapture()
{
    qLogMsg() << "void CaptureDialog::captureCapture()" << m_captureCount;
    if (m_stop) {
        captureEnd();
        return;
    }
    if (!isCanonPage()) {
        // captureNext starts the next step itself.
        m_timer->stop();
        captureNext();
        return;
    }
    // On success nothing more happens here: the run rests until imageDownloaded brings the
    // picture, or a null one, to captureNext.
    if (!m_form->m_canonCaptureWidget->captureImage()) {
        qWarning() << "Problem capturing image";
        captureEnd();
    }
}

// The live page's way in; the null image is replaced there by the capture widget's current one.
void CaptureDialog::captureNext()
{
    captureNext(QImage());
}

void CaptureDialog::captureNext(QImage image)
{
    qLogMsg() << "void CaptureDialog::captureNext(QImage)" << m_captureCount;
    if (m_stop) {
        captureEnd();
        return;
    }
    if (!isCanonPage())
        image = m_form->m_captureWidget->image();
    // On the still page this is a failed shot or download. The run cannot skip it, as every
    // pattern needs its photograph.
    if (image.isNull()) {
        qWarning() << "Captured image is null";
        captureEnd();
        return;
    }
    // A photograph that could not be written ends the run: the decode would
    // read it as missing.
    if (!collectWrites(false)) {
        captureEnd();
        return;
    }
    // Named by the count before it is raised, so the file number matches the pattern on show. With
    // 40 patterns the files are 0 to 39, and the count reaches 40 after the last, which ends the
    // run.
    const QString path = m_capturePath + GraycodeDecoder::fileName(m_captureCount);
    // Written on a pool thread so the next pattern need not wait for the disk. The path is kept
    // for the warning if the write fails.
    m_writes.append(qMakePair(QtConcurrent::run(saveImage, image, path), path));
    m_form->m_progressBar->setValue(m_captureCount);
    ++m_captureCount;
    if (m_captureCount >= m_patternCount) {
        captureEnd();
        return;
    }
    // The next pattern goes up before the timer starts, so it has the full wait to settle.
    if (!showImage(m_captureCount)) {
        captureEnd();
        return;
    }
    m_timer->start(isCanonPage() ? NextStillShotMs : m_form->m_latencyCombo->currentData().toInt());
}

// Every end of a run comes here, complete or not, and the count alone decides which it was.
void CaptureDialog::captureEnd()
{
    m_timer->stop();
    disconnect(m_timer, &QTimer::timeout, nullptr, nullptr);
    // A download still on its way belongs to the run that ended.
    disconnect(m_form->m_canonCaptureWidget, &CanonCaptureWidget::imageDownloaded, this, nullptr);
    m_form->m_captureButton->setChecked(false);
    // Keeps a new run from starting while this one is decoded; endProcessing, or the branch for a
    // broken-off run, enables it again.
    m_form->m_captureButton->setEnabled(false);
    qLogMsg() << "Capture ended with" << m_captureCount << "captured images";
    if (m_captureCount == m_patternCount && m_patternCount > 0) {
        process();
        return;
    }
    m_form->m_progressBar->setValue(0);
    m_form->m_captureButton->setEnabled(true);
    capture(false);
}

// Takes finished writes off the list and returns false if one of them failed. Without wait, those
// still running stay for a later call; with it, the list is empty afterwards.
bool CaptureDialog::collectWrites(bool wait)
{
    bool ok = true;
    for (int i = 0; i < m_writes.size();) {
        QFuture<bool> &write = m_writes[i].first;
        // The index moves on only past an entry that stays, because removal shifts the next one
        // into its place. From done, running, done, the first goes, the running one is passed
        // over, and the last goes.
        if (!wait && !write.isFinished()) {
            ++i;
            continue;
        }
        write.waitForFinished();
        if (!write.result()) {
            qWarning() << "Unable to write captured image:" << m_writes.at(i).second;
            ok = false;
        }
        m_writes.removeAt(i);
    }
    return ok;
}

void CaptureDialog::process()
{
    if (!m_displayWidget) {
        m_form->m_captureButton->setEnabled(true);
        return;
    }
    m_form->m_progressBar->setEnabled(true);
    m_form->m_progressBar->setValue(0);
    // The decode reads whole files only.
    if (!collectWrites(true)) {
        m_form->m_captureButton->setEnabled(true);
        capture(false);
        return;
    }
    if (!m_decoder)
        m_decoder = createDecoder(m_capturePath);
    // Set before the decode starts, as the pool thread reads the decoder from then on.
    m_decoder->width = m_displayWidget->width();
    m_decoder->height = m_displayWidget->height();
    QProgressBar *progress = m_form->m_progressBar;
    connect(m_decoder, &StructuredLight::processProgress, progress, &QProgressBar::setValue);
    connect(m_decoder, &StructuredLight::processRange, progress, &QProgressBar::setRange);

    const StructuredLight *decoder = m_decoder;
    // Exceptions end inside the task and become a null image, so fetching the result in
    // endProcessing does not throw a decode error on the main thread. The lambda holds only a
    // pointer, so the decoder must live until the future has finished.
    m_watcher.setFuture(QtConcurrent::run([decoder]() -> QImage {
        try {
            return decoder->decode();
        } catch (const std::exception &e) {
            qLogMsg() << "Decoding the captured images failed:" << e.what();
        } catch (...) {
            qLogMsg() << "Decoding the captured images failed";
        }
        return QImage();
    }));
}

void CaptureDialog::endProcessing()
{
    m_form->m_progressBar->setValue(0);
    m_image = m_watcher.result();
    // Unlocks the controls and blanks the pattern window, so it comes before that window is
    // deleted below.
    capture(false);
    m_form->m_captureButton->setEnabled(true);
    // Deleted after success and failure alike, so the next run gets a fresh decoder with fresh
    // progress connections.
    delete m_decoder;
    m_decoder = nullptr;
    if (m_image.isNull()) {
        // The run failed: back to Idle, the pattern window stays for another.
        qWarning() << "Decoding the captured images gave no image";
        return;
    }
    delete m_displayWidget;
    m_displayWidget = nullptr;
    accept();
}
