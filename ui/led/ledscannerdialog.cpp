/*
 * Locates LED fixtures in a camera picture by lighting them over DMX and comparing pictures. A
 * scan runs on a timer: a tick that has a picture files it under the pattern sent before, then
 * sends the next one, from dark to first pixel to last pixel, after which detectFixture compares
 * the pictures and may append a result. Pictures come from a live input while m_cameraVisual is
 * set, otherwise from a still camera, which delivers them later into m_stillPicture. A second
 * timer draws the live preview with the results marked. Errors and the end of a scan pass through
 * on_stopScanPushButton_clicked.
 */
#include "ui/led/ledscannerdialog.h"

#include "core/applicationservices.h"
#include "core/dialogs.h"
#include "core/installable.h"
#include "core/log.h"
#include "dmx/artnetinterface.h"
#include "dmx/dmxdevice.h"
#include "dmx/dmxtransmitter.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "media/bitmap/korbitmap.h"
#include "media/bitmap/korblitter.h"
#include "media/camerasource.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/visualsource.h"
#include "ui/led/ledscandetection.h"

#include "ui_ledscannerdialog.h"

#include <QtCore/QThread>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QMessageBox>

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>

// Declared in the class and completed here, so the matrix type is needed only in this file. The
// pictures outlive a tick, because the dark reference is needed again when the lit pictures are
// compared with it.
struct LEDScannerDialog::Pictures
{
    cv::Mat referenceImage;
    cv::Mat firstPixelImage;
    cv::Mat lastPixelImage;
};

namespace {

// The DMX transmitter while it has an Art-Net interface or a DMX output
// device to send through; null otherwise.
DMXTransmitter *activeTransmitter()
{
    const ApplicationServices *application = CFInstallable<ApplicationServices>::installed();
    DMXTransmitter *transmitter = application ? application->dmxTransmitterIfActive() : nullptr;
    if (!transmitter || (!transmitter->artnetInterface() && !transmitter->outputDevice()))
        return nullptr;
    return transmitter;
}

FixtureDefinitionsLibrary *library()
{
    return CFInstallable<FixtureDefinitionsLibrary>::installed();
}

// The result is borrowed from the visual. It is null without a visual, without a source, or for a
// source of another kind.
VisualSource *visualSourceOf(const KVVisual *visual)
{
    return visual ? dynamic_cast<VisualSource *>(visual->source().get()) : nullptr;
}

// The bitmap in the blue, green, red, alpha layout: the bitmap itself, or a
// packed copy that converted holds until the caller is done.
const KorBitmap *bgraBitmap(const KorBitmap &bitmap, std::unique_ptr<KorBitmap> &converted)
{
    if (bitmap.format == KorBitmap::BGRA8888)
        return &bitmap;
    converted.reset(KorBitmap::createPacked(bitmap.width, bitmap.height, KorBitmap::BGRA8888, 4 * bitmap.width));
    KorBlitter::instance()->blit(bitmap, *converted);
    return converted.get();
}

// A deep copy of a live input's frame as rows x columns of four bytes; an
// empty matrix for a frame without pixels.
cv::Mat matrixOfBitmap(const KorBitmap &bitmap)
{
    std::unique_ptr<KorBitmap> converted;
    const KorBitmap *bgra = bgraBitmap(bitmap, converted);
    // A row shorter than 4 x width bytes would make the view read past it: 640 pixels need at
    // least 2560 bytes. Longer rows work, because their length is passed on as the step.
    if (bgra->width <= 0 || bgra->height <= 0 || bgra->planes.empty() || !bgra->planes[0].data
        || bgra->planes[0].bytesPerRow < 4 * bgra->width)
        return cv::Mat();
    const cv::Mat view(bgra->height, bgra->width, CV_8UC4, bgra->planes[0].data,
        std::size_t(bgra->planes[0].bytesPerRow));
    // The view shares memory with the input's bitmap or with converted, which is deleted on
    // return, so only a clone can be kept for a later tick.
    return view.clone();
}

// Six significant digits with a decimal point in every locale: one third becomes 0.333333.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

LEDScannerDialog::LEDScannerDialog(MediaModel *mediaModel, QWidget *parent)
    : QDialog(parent), m_form(new Ui::LEDScannerDialog), m_mediaModel(mediaModel), m_pictures(new Pictures)
{
    // setupUi also connects slots named after a widget and its signal, which is how the start,
    // stop and combo box handlers are reached without a connect here.
    m_form->setupUi(this);
    connect(m_form->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_form->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_cameraTimer.setInterval(PreviewIntervalMs);
    m_scanTimer.setInterval(ScanIntervalMs);
    connect(m_form->canonCaptureWidget, &CanonCaptureWidget::cameraListChanged, this,
        &LEDScannerDialog::updateDeviceList);
    connect(&m_scanTimer, &QTimer::timeout, this, &LEDScannerDialog::onScanTimer);
    connect(&m_cameraTimer, &QTimer::timeout, this, &LEDScannerDialog::onCameraTimer);

    m_form->startScanPushButton->setEnabled(true);
    m_form->stopScanPushButton->setEnabled(false);

    // Subnet and universe address an Art-Net universe; a DMX device has one.
    const DMXTransmitter *transmitter = activeTransmitter();
    if (!transmitter || !transmitter->artnetInterface()) {
        // The hidden spin boxes keep their values, and detectFixture still copies them into the
        // results.
        m_form->subnetLabel->hide();
        m_form->subnetSpinBox->hide();
        m_form->universeLabel->hide();
        m_form->universeSpinBox->hide();
    }
    // Comes last because it can open a camera at once, which uses the form and starts the preview
    // timer.
    updateDeviceList();
}

LEDScannerDialog::~LEDScannerDialog()
{
    if (m_cameraVisual) {
        m_cameraVisual->stop(false);
        m_cameraVisual = nullptr;
    }
    // The stop handler writes to the form's widgets. They still exist here, as the base class
    // destructor is what deletes child widgets.
    on_stopScanPushButton_clicked();
}

// --- Set-up ---------------------------------------------------------------------------

bool LEDScannerDialog::fillFixtureDefinitionList()
{
    if (FixtureDefinitionsLibrary *definitions = library()) {
        // The library row goes along as item data, because skipped definitions make the combo box
        // index differ from it. currentFixtureDefinition reads it back, so the rows must not shift
        // while the dialog is in use.
        for (int row = 0; row < definitions->rowCount(); ++row) {
            const FixtureDefinition *definition = definitions->definitionAt(row);
            // Only strips one pixel wide or high qualify: a scan finds the first and the last
            // pixel, which places a line but not a matrix.
            if (definition && (definition->width() == 1 || definition->height() == 1))
                m_form->fixtureDefinitionComboBox->addItem(definition->fullName(), row);
        }
    }
    return m_form->fixtureDefinitionComboBox->count() > 0;
}

FixtureDefinition *LEDScannerDialog::currentFixtureDefinition() const
{
    FixtureDefinitionsLibrary *definitions = library();
    if (!definitions || m_form->fixtureDefinitionComboBox->currentIndex() < 0)
        return nullptr;
    return definitions->definitionAt(m_form->fixtureDefinitionComboBox->currentData().toInt());
}

// Runs at construction and whenever the still-camera list changes. Entries already listed are
// skipped and none is removed. Live inputs carry their url as item data and still cameras their
// position in the list, which is how openCamera tells them apart.
void LEDScannerDialog::updateDeviceList()
{
    QComboBox *cameras = m_form->cameraComboBox;
    if (m_mediaModel) {
        for (KVVisual *visual : m_mediaModel->visuals()) {
            if (!visual->source() || visual->category() != KVVisual::LiveInput)
                continue;
            if (cameras->findData(visual->url(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
                continue;
            cameras->addItem(visual->name(), visual->url());
            // Adding the first item to an empty combo box already selects it and runs the change
            // handler, so the camera may be open by now. Otherwise each input added is tried until
            // one starts.
            if (!m_cameraVisual) {
                cameras->setCurrentIndex(cameras->findText(visual->name()));
                openCamera();
            }
        }
    }
    const QStringList stillCameras = m_form->canonCaptureWidget->cameraList();
    for (int i = 0; i < stillCameras.size(); ++i) {
        if (cameras->findData(i, Qt::UserRole, Qt::MatchExactly) >= 0)
            continue;
        cameras->addItem(stillCameras.at(i), i);
        // A still camera leaves m_cameraVisual null, so of several new ones the last ends up
        // selected.
        if (!m_cameraVisual) {
            cameras->setCurrentIndex(cameras->count() - 1);
            openCamera();
        }
    }
}

// Whatever was in use is stopped first: the live input or, without one, the viewfinder of the
// still camera. openCamera then reads the new choice from the combo box, so the index is not
// needed.
void LEDScannerDialog::on_cameraComboBox_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    if (m_cameraVisual) {
        m_cameraVisual->stop(false);
        m_cameraVisual = nullptr;
    } else {
        m_form->canonCaptureWidget->stopViewfinderQuietly();
    }
    openCamera();
}

void LEDScannerDialog::on_fixtureDefinitionComboBox_currentIndexChanged(int index)
{
    Q_UNUSED(index)
}

// Opens the camera chosen in the combo box. Afterwards m_cameraVisual tells its kind to the rest
// of the class: set for a running live input, null for a still camera or after a failure. Only a
// live input that is not found or does not start gives false.
bool LEDScannerDialog::openCamera()
{
    const QString key = m_form->cameraComboBox->currentData().toString();
    if (m_cameraVisual) {
        // A live input that is already running is kept, so a second call for the same url does not
        // restart it.
        if (m_cameraVisual->url() == key)
            return true;
        m_cameraVisual->stop(false);
        m_cameraVisual = nullptr;
    }

    bool isIndex = false;
    // A key such as 0 parses as a number and selects the still camera at that position; other text
    // is looked up as the url of a live input.
    const int stillCamera = key.toInt(&isIndex, 10);
    if (isIndex) {
        CanonCaptureWidget *still = m_form->canonCaptureWidget;
        still->configure(stillCamera);
        m_form->previewLabel->hide();
        still->show();
        still->stopViewfinder();
        // Without this, each new choice of a still camera would add a connection and one picture
        // would be delivered several times. It cuts the signal off from every receiver, not just
        // from this dialog.
        disconnect(still, &CanonCaptureWidget::imageDownloaded, nullptr, nullptr);
        connect(still, &CanonCaptureWidget::imageDownloaded, this, &LEDScannerDialog::canonImageCaptured);
        still->captureImage();
        m_cameraTimer.start(PreviewIntervalMs);
        return true;
    }

    m_cameraVisual = m_mediaModel ? m_mediaModel->visualByUrl(key) : nullptr;
    if (m_cameraVisual) {
        appendLog(tr("Trying to open camera %1").arg(m_cameraVisual->name()));
        if (auto *camera = dynamic_cast<CameraSource *>(m_cameraVisual->source().get()))
            camera->reapplyFormat();
        appendLog(tr("Starting camera %1").arg(m_cameraVisual->name()));
        m_cameraVisual->start();
        // Success is judged by the source's user count. If it is still 0 after the start, the
        // visual is dropped, so that updateDeviceList goes on to try the next input.
        if (!m_cameraVisual->source() || m_cameraVisual->source()->userCount() <= 0) {
            appendLog(tr("Failed starting camera %1, checking other cams").arg(m_cameraVisual->name()));
            m_cameraVisual->stop(false);
            m_cameraVisual = nullptr;
        }
    }
    m_form->canonCaptureWidget->hide();
    m_form->previewLabel->show();
    if (!m_cameraVisual)
        return false;
    m_cameraTimer.start(PreviewIntervalMs);
    return true;
}

void LEDScannerDialog::canonImageCaptured(QImage image)
{
    // A waiting onScanTimer looks for a non-null picture here and goes on with it at its next
    // tick.
    m_stillPicture = image;
}

// --- Preview --------------------------------------------------------------------------

void LEDScannerDialog::onCameraTimer()
{
    // A still camera has no live frames to draw, so the tick ends here.
    if (!m_cameraVisual)
        return;
    try {
        m_cameraVisual->trigger(VisualSource::localTimeNow());
        VisualSource *source = visualSourceOf(m_cameraVisual);
        KorBitmap *bitmap = source ? source->currentBitmap() : nullptr;
        if (!bitmap)
            return;
        std::unique_ptr<KorBitmap> converted;
        const KorBitmap *bgra = bgraBitmap(*bitmap, converted);
        if (bgra->width <= 0 || bgra->height <= 0 || bgra->planes.empty() || !bgra->planes[0].data
            || bgra->planes[0].bytesPerRow < 4 * bgra->width)
            return;
        // The image borrows the bitmap's memory and must not leave this function; the pixmap made
        // from it is what the label gets.
        const QImage frame(bgra->planes[0].data, bgra->width, bgra->height, bgra->planes[0].bytesPerRow,
            QImage::Format_ARGB32);
        QPixmap pixmap = QPixmap::fromImage(frame);
        // The two steps fit the preview into 1000 x 800 and keep its proportions: 2000 x 2000
        // first becomes 1000 x 1000, then 800 x 800.
        if (pixmap.width() > 1000)
            pixmap = pixmap.scaledToWidth(1000, Qt::FastTransformation);
        if (pixmap.height() > 800)
            pixmap = pixmap.scaledToHeight(800, Qt::FastTransformation);

        QPainter painter(&pixmap);
        painter.setPen(Qt::red);
        const int w = pixmap.width();
        const int h = pixmap.height();
        const auto mark = [&](float x, float y) {
            // Stored y values count from the bottom, hence 1 - y. At 1000 x 750 the position 0.5,
            // 0.75 gives the corner 499, 186, one pixel up and left of the spot.
            const QPoint corner(int(w * x - 1.0f), int(h * (1.0f - y) - 1.0f));
            painter.drawRect(QRect(corner, corner + QPoint(2, 2)));
        };
        for (const LEDScanResult &result : results) {
            mark(result.firstX, result.firstY);
            // A fixture of one pixel has equal ends and gets a single mark.
            if (result.lastX != result.firstX || result.lastY != result.firstY)
                mark(result.lastX, result.lastY);
        }
        // The painter has to let go of the pixmap before the label takes it.
        painter.end();
        m_form->previewLabel->setPixmap(pixmap);
        adjustSize();
    } catch (...) {
        // Exceptions must not pass through Qt's event loop, so they end here with a log entry and
        // a stopped scan. The preview timer keeps running.
        qLogPrintf("Catched exception in LEDScannerDialog::onCameraTimer");
        appendLog(tr("Catched exception showing camera picture"));
        on_stopScanPushButton_clicked();
    }
}

// --- Scanning -------------------------------------------------------------------------

void LEDScannerDialog::on_startScanPushButton_clicked()
{
    // Only a still camera has its settings checked. A refusal leaves everything as it was, earlier
    // results included.
    if (!m_cameraVisual && !checkStillCameraSettings())
        return;
    results.clear();
    m_currentChannel = m_form->firstChannelSpinBox->value();
    // Phase 0 stands for the dark picture, 1 for the first pixel lit and 2 for the last. It has to
    // be set before sendScanPattern, which reads it and here sends a dark universe for the first
    // tick to record.
    m_phase = 0;
    sendScanPattern();
    appendLog(tr("Starting scan"));
    m_scanTimer.start();
    // The value 0 also tells the next tick that a still picture has yet to be requested.
    m_waitedTime = 0;
    m_form->startScanPushButton->setEnabled(false);
    m_form->stopScanPushButton->setEnabled(true);
    // Ticks read the fixture, the universe and the last channel from the form again, so a change
    // during the scan would mix two set-ups.
    setSetupEnabled(false);
}

// Also called by the destructor, on errors and at the end of a scan, so it has to work while no
// scan is running. The results found so far are kept.
void LEDScannerDialog::on_stopScanPushButton_clicked()
{
    if (m_scanTimer.isActive()) {
        appendLog(tr("Stopping scan"));
        m_scanTimer.stop();
    }
    m_form->startScanPushButton->setEnabled(true);
    m_form->stopScanPushButton->setEnabled(false);
    setSetupEnabled(true);
}

void LEDScannerDialog::onScanTimer()
{
    try {
        if (!activeTransmitter()) {
            appendLog(tr("No active Dmx Device or ArtNet interface, go to preferences / DMX output and select one"));
            on_stopScanPushButton_clicked();
            return;
        }
        const FixtureDefinition *definition = currentFixtureDefinition();
        if (!definition) {
            appendLog(tr("No fixture defition"));
            on_stopScanPushButton_clicked();
            return;
        }
        const int c = definition->componentCount();
        const int n = definition->width() * definition->height();
        // A strip of 10 pixels with 3 components takes 30 channels: a fixture starting at channel
        // 1 is followed by one at 31.
        const int channels = c * n;

        if (m_cameraVisual) {
            const VisualSource *source = visualSourceOf(m_cameraVisual);
            if (!source || !const_cast<VisualSource *>(source)->currentBitmap()) {
                appendLog(tr("Could not get camera bitmap. Stopping process."));
                on_stopScanPushButton_clicked();
                return;
            }
        } else if (m_stillPicture.isNull()) {
            // The first tick without a picture requests one, trying up to five times with a second
            // after each failure; later ticks only wait. The wait is counted in timer intervals
            // and given up once it exceeds 10000 ms.
            if (m_waitedTime == 0) {
                appendLog(tr("Taking picture."));
                bool taken = false;
                for (int attempt = 0; attempt < 5 && !taken; ++attempt) {
                    taken = m_form->canonCaptureWidget->captureImage();
                    if (!taken)
                        QThread::sleep(1);
                }
                if (!taken) {
                    appendLog(tr("Error: Failed taking picture"));
                    on_stopScanPushButton_clicked();
                }
            } else if (m_waitedTime > 10000) {
                appendLog(tr("Error: Failed getting picture"));
                on_stopScanPushButton_clicked();
            }
            m_waitedTime += ScanIntervalMs;
            return;
        }

        // The timer rests while the pictures are compared and then starts anew, so lamps and
        // camera get a full interval to follow the next pattern. With the timer off, a normal end
        // also logs no "Stopping scan".
        m_scanTimer.stop();
        if (m_phase == 0)
            appendLog(tr("Scanning channel %1").arg(m_currentChannel));
        keepPictureOfPhase();

        // A fixture of one pixel has no separate last pixel and is complete after phase 1; longer
        // ones go on to phase 2.
        if (m_phase == 2 || (m_phase == 1 && n < 2)) {
            detectFixture(c, n);
            // Moves on whether or not detectFixture found the fixture.
            m_currentChannel += channels;
            // A still camera keeps the first reference picture for every fixture.
            m_phase = m_cameraVisual ? 0 : 1;
        } else {
            m_phase = m_phase == 1 ? 2 : 1;
        }

        bool finished = false;
        if (m_currentChannel + channels > m_form->lastChannelSpinBox->value()) {
            appendLog(tr("Finished scanning, found %1 pixels, press OK to validate.").arg(results.size()));
            on_stopScanPushButton_clicked();
            m_currentChannel = 0;
            finished = true;
        } else {
            m_scanTimer.start();
        }
        // A finished scan leaves every channel dark rather than the first
        // pixel of a fixture that will never be scanned.
        sendScanPattern(finished);
        // Clearing the wait and the used picture makes the next tick request a fresh one, taken
        // under the pattern just sent.
        m_waitedTime = 0;
        m_stillPicture = QImage();
    } catch (...) {
        // OpenCV's exception for pictures that differ in size or type lands here as well. The
        // timer is already off by then, and the stop handler gives the controls back to the user.
        qLogPrintf("Catched exception in LEDScannerDialog::onScanTimer");
        appendLog(tr("Catched exception scanning camera picture"));
        on_stopScanPushButton_clicked();
    }
}

// Files the picture under the phase whose pattern was on when it was taken, so it has to run
// before onScanTimer advances m_phase. Both sources give deep copies, so later frames cannot alter
// a kept picture.
void LEDScannerDialog::keepPictureOfPhase()
{
    cv::Mat picture;
    if (m_cameraVisual) {
        VisualSource *source = visualSourceOf(m_cameraVisual);
        if (KorBitmap *bitmap = source ? source->currentBitmap() : nullptr)
            picture = matrixOfBitmap(*bitmap);
    } else {
        picture = LedScanDetection::matrixOfPicture(m_stillPicture);
    }
    switch (m_phase) {
    case 0:
        m_pictures->referenceImage = picture;
        appendLog(tr("Got reference picture"));
        break;
    case 1:
        m_pictures->firstPixelImage = picture;
        appendLog(tr("Got picture with first pixel"));
        break;
    default:
        m_pictures->lastPixelImage = picture;
        appendLog(tr("Got picture with last pixel"));
        break;
    }
}

// Sends all 512 channels on each call, so whatever lies outside the chosen pixel goes dark again.
// Phase 0 and blank send zeros only; without a transmitter or a definition nothing is sent.
void LEDScannerDialog::sendScanPattern(bool blank)
{
    DMXTransmitter *transmitter = activeTransmitter();
    const FixtureDefinition *definition = currentFixtureDefinition();
    if (!transmitter || !definition)
        return;
    std::array<std::uint8_t, 512> buffer{};
    const int c = definition->componentCount();
    const int n = definition->width() * definition->height();
    // Clamping before the narrowing keeps large values from wrapping: 256 would become 0.
    const auto brightness = std::uint8_t(std::clamp(m_form->brightnessSlider->value(), 0, 255));
    if (!blank && m_phase != 0) {
        // With 3 components, 10 pixels and a start at channel 1, phase 1 lights channels 1..3 and
        // phase 2 channels 28..30, which are bytes 27..29. The product is taken in 64 bits so that
        // it does not overflow int.
        const long long first = m_phase == 1 ? m_currentChannel : m_currentChannel + (long long)c * (n - 1);
        // Channel k is byte k - 1; channels outside 1..512 are left out.
        const long long from = std::max<long long>(first, 1);
        const long long to = std::min<long long>(first + c - 1, 512);
        for (long long k = from; k <= to; ++k)
            buffer[std::size_t(k - 1)] = brightness;
    }

    // An Art-Net interface takes precedence when there is an output device too. Subnet and
    // universe matter only in this branch.
    if (ArtNetInterface *artnet = transmitter->artnetInterface()) {
        artnet->setUniverseData(m_form->subnetSpinBox->value(), m_form->universeSpinBox->value(), buffer.data(),
            int(buffer.size()));
        artnet->update();
        transmitter->routeLeds();
    } else if (auto *device = dynamic_cast<DmxDevice *>(transmitter->outputDevice())) {
        device->setDmxData(buffer.data());
        device->trigger();
    }
}

// Returns whether the scan may start. A wrong image quality refuses it outright, while the other
// settings only produce advice that the user can ignore.
bool LEDScannerDialog::checkStillCameraSettings()
{
    // Property identifiers and values of the still-camera driver.
    constexpr int ImageQualityProperty = 0x100;
    constexpr int ShootingModeProperty = 0x400;
    constexpr int FocusModeProperty = 0x404;
    constexpr int ShutterSpeedProperty = 0x406;
    constexpr unsigned ManualMode = 3;
    constexpr unsigned SlowestAdvisedShutter = 0x69;

    const CanonCaptureWidget *still = m_form->canonCaptureWidget;
    // A RAW or RAW + JPEG camera would hand over files the scan cannot read.
    const unsigned quality = still->cameraProperty(ImageQualityProperty).toUInt();
    // Exactly one of the two fields has to be 1 and the other 0: 0x00100000 and 0x00000010 pass,
    // 0x00100010 does not. A property that does not convert to a number reads as 0 and is refused
    // too.
    const unsigned primary = (quality >> 20) & 0xF;
    const unsigned secondary = (quality >> 4) & 0xF;
    if (!((primary == 1 && secondary == 0) || (primary == 0 && secondary == 1))) {
        Dialogs::warning(nullptr, tr("LED Scanner"), tr("Image quality must be set to jpeg only (not RAW or Jpeg+RAW)"),
            QMessageBox::Ok);
        return false;
    }
    QString advice;
    if (still->cameraProperty(FocusModeProperty).toUInt() != ManualMode)
        advice += tr("AutoFocus mode should be set to manual<br/>");
    if (still->cameraProperty(ShootingModeProperty).toUInt() != ManualMode)
        advice += tr("Set your camera to Manual Mode (M)<br/>");
    if (still->cameraProperty(ShutterSpeedProperty).toUInt() >= SlowestAdvisedShutter)
        advice += tr("Shutter speed should be less than 1/60<br/>");
    if (advice.isEmpty())
        return true;
    // Cancel is the default button, so going on takes a deliberate Ignore.
    return Dialogs::warning(nullptr, tr("LED Scanner"), tr("For better result:<br/>") + advice,
               QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Cancel)
        != QMessageBox::Cancel;
}

// Compares the kept pictures and appends at most one result. When either pixel is too dim it
// returns without one, and the scan still continues with the next fixture.
void LEDScannerDialog::detectFixture(int componentCount, int pixelCount)
{
    using namespace LedScanDetection;
    const Pictures &pictures = *m_pictures;
    // Smoothing evens out single noisy pixels but requires pictures of at least 160 x 120. Only
    // this search uses it.
    const LedScanDetection::Peak first = findBrightestChange(pictures.firstPixelImage, pictures.referenceImage, true);

    appendLog(tr("Looking for first pixel of fixture."));
    LEDScanResult result;
    result.subnet = m_form->subnetSpinBox->value();
    result.universe = m_form->universeSpinBox->value();
    result.startChannel = m_currentChannel;
    if (const FixtureDefinition *definition = currentFixtureDefinition())
        result.definitionName = definition->fullName();
    result.firstAmplitude = first.amplitude;
    result.firstX = first.x;
    result.firstY = first.y;

    const Slider *thresholdSlider = m_form->thresholdSlider;
    // Reaching the limit is not enough, it has to be exceeded: at 70 of 100 the limit is 535.5, so
    // an amplitude of 535 is rejected and 536 accepted.
    if (float(result.firstAmplitude) <= threshold(thresholdSlider->value(), thresholdSlider->maximum())) {
        appendLog(tr("Found no pixel at channel %1.").arg(result.startChannel));
        return;
    }
    appendLog(tr("Found fixture pixel CH %1 POS %2,%3 Amplitude %4%.")
                  .arg(result.startChannel)
                  .arg(number(result.firstX), number(result.firstY),
                      number(result.firstAmplitude * 100.0 / 765.0)));

    if (pixelCount < 2) {
        result.lastX = result.firstX;
        result.lastY = result.firstY;
        result.lastAmplitude = result.firstAmplitude;
        results.append(result);
        return;
    }

    appendLog(tr("Looking for last pixel of fixture."));
    const LedScanDetection::Peak last = findBrightestChange(pictures.lastPixelImage, pictures.referenceImage, false);
    result.lastAmplitude = last.amplitude;
    result.lastX = last.x;
    result.lastY = last.y;
    if (float(result.lastAmplitude) <= threshold(thresholdSlider->value(), thresholdSlider->maximum())) {
        appendLog(tr("Found no pixel at channel %1.").arg(result.startChannel));
        return;
    }

    // A start at 1 with 3 components and 10 pixels gives 1 + 3 x 9 = 28, the channel where the
    // pattern of phase 2 began.
    const int lastChannel = result.startChannel + componentCount * (pixelCount - 1);
    if (result.lastX != result.firstX || result.lastY != result.firstY) {
        appendLog(tr("Found fixture pixel CH %1 POS %2,%3 Amplitude %4%.")
                      .arg(lastChannel)
                      .arg(number(result.lastX), number(result.lastY),
                          number(result.lastAmplitude * 100.0 / 765.0)));
    } else {
        // Two equal ends would give the strip no direction, so the last one is moved along x: 10
        // pixels in a picture 1000 wide add 30 / 1000 = 0.03 to lastX, while lastY stays.
        appendLog(tr("Pixel found at CH %1 POS %2,%3 but equal to first fixture pixel ! Make it horizontal")
                      .arg(lastChannel)
                      .arg(number(result.lastX), number(result.lastY)));
        // Three picture pixels per fixture pixel, to the right.
        result.lastX += float(pixelCount * 3) / float(pictures.lastPixelImage.cols);
    }
    results.append(result);
}

// --- Helpers --------------------------------------------------------------------------

void LEDScannerDialog::appendLog(const QString &text)
{
    m_form->logTextEdit->append(text);
}

void LEDScannerDialog::setSetupEnabled(bool enabled)
{
    // The brightness and threshold sliders are left out. They can be adjusted during a scan and
    // take effect with the next pattern or comparison.
    for (QWidget *control : std::initializer_list<QWidget *>{m_form->cameraComboBox,
             m_form->fixtureDefinitionComboBox, m_form->subnetSpinBox, m_form->universeSpinBox,
             m_form->firstChannelSpinBox, m_form->lastChannelSpinBox})
        control->setEnabled(enabled);
}
