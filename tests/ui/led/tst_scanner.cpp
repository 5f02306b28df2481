// The LED scanner as the user runs it: a live camera of the project (a test
// camera service) watches a room in which an LED strip lights a grey dot for
// every pixel whose channels the program sends. The program's Art-Net output
// runs on loopback ("Ethernet (lo)", unicast to a node at 127.0.0.2, which is
// the test's peer); the camera's picture shows what the peer last received.
// Scan steps are driven by calling the scan timer's slot and waiting for the
// pattern at the peer.
#include "capture/canoncapturewidget.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/applicationservices.h"
#include "core/installable.h"
#include "core/probes.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpackets.h"
#include "dmx/artnetpopulation.h"
#include "dmx/dmxtransmitter.h"
#include "document/document.h"
#include "editor/graphicssceneuv.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "media/bitmap/korbitmap.h"
#include "media/camerasource.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/surface.h"
#include "tests/capture/testcamera.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"
#include "tests/support/screenshots.h"
#include "tests/support/windowhelpers.h"
#include "ui/control/slider.h"
#include "ui/led/ledscandetection.h"
#include "ui/led/ledscannerdialog.h"
#include "ui/mainwindow/mainwindow.h"

#include "ui_ledscannerdialog.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtCore/QDeadlineTimer>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QUndoStack>

#include <opencv2/core.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <memory>

namespace {

constexpr std::uint32_t PeerAddress = 0x7f000002; // 127.0.0.2
const char *const CameraUrl = "/camera/test/room";
const QString Strip10 = QStringLiteral("Strips - RGB 10");
const QString Strip1 = QStringLiteral("Strips - RGB 1");

// A library file without definitions.
const QByteArray kEmptyLibrary = QByteArray::fromHex(
    "05C0FFEE000000030000000100000016006400650066006900"
    "6E006900740069006F006E0073000000090000000000");

using Universe = std::array<std::uint8_t, 512>;

using TestArtifacts::saveScreen;

// The Art-Net node at 127.0.0.2: keeps the channels of the last ArtDmx of
// universe 0:0 it received.
class Peer
{
public:
    Peer()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(PeerAddress);
        local.sin_port = htons(ArtNet::Port);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            ::close(fd);
            return;
        }
        bound = socket.setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadOnly);
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] { read(); });
    }

    // Until the last ArtDmx carries exactly these channels (at once when it
    // does already). Keep-alives and other universes arrive meanwhile: the
    // limit is on the whole wait, which only a failure reaches.
    bool waitFor(const Universe &expected)
    {
        QSignalSpy arrived(&socket, &QUdpSocket::readyRead);
        QDeadlineTimer limit(30000);
        while (universe != expected) {
            if (limit.hasExpired() || !arrived.wait(int(qMax<qint64>(1, limit.remainingTime()))))
                return false;
        }
        return true;
    }

    QUdpSocket socket;
    bool bound = false;
    Universe universe{};
    int dmxPackets = 0;

private:
    void read()
    {
        while (socket.hasPendingDatagrams()) {
            QByteArray bytes(int(socket.pendingDatagramSize()), Qt::Uninitialized);
            socket.readDatagram(bytes.data(), bytes.size());
            if (bytes.size() < 18 || !bytes.startsWith(QByteArray("Art-Net\0", 8)) || quint8(bytes[8]) != 0x00
                || quint8(bytes[9]) != 0x50 || quint8(bytes[14]) != 0 || quint8(bytes[15]) != 0)
                continue;
            const int length = std::min((quint8(bytes[16]) << 8) | quint8(bytes[17]), bytes.size() - 18);
            universe.fill(0);
            for (int i = 0; i < std::min(length, 512); ++i)
                universe[std::size_t(i)] = quint8(bytes[18 + i]);
            ++dmxPackets;
        }
    }
};

// What the camera sees: a dark room, and a grey 16 x 16 dot at its place for
// every lit pixel (three channels a pixel, pixel 0 on channels 1-3).
struct Room
{
    QSize size{640, 480};
    int grey = 200;
    QMap<int, QPoint> places;
};

class RoomCamera : public CameraSource
{
public:
    RoomCamera(const std::string &url, const Peer &peer, const Room &room)
        : CameraSource("Room Camera", url, "TestCapture"), m_peer(peer), m_room(room)
    {
        widthAttribute()->setValue(640);
        heightAttribute()->setValue(480);
    }

    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override
    {
        const int w = m_room.size.width();
        const int h = m_room.size.height();
        m_frame.reset(KorBitmap::createPacked(w, h, KorBitmap::BGRA8888, 0));
        std::uint8_t *bytes = m_frame->planes[0].data;
        const int step = m_frame->planes[0].bytesPerRow;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                setPixel(bytes + y * step + 4 * x, 0);
        for (int channel = 1; channel <= 512; ++channel) {
            if (!m_peer.universe[std::size_t(channel - 1)] || !m_room.places.contains((channel - 1) / 3))
                continue;
            const QPoint place = m_room.places.value((channel - 1) / 3);
            for (int y = std::max(place.y(), 0); y < std::min(place.y() + 16, h); ++y)
                for (int x = std::max(place.x(), 0); x < std::min(place.x() + 16, w); ++x)
                    setPixel(bytes + y * step + 4 * x, m_room.grey);
        }
        return m_frame.get();
    }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }
    // No GL here: the scanner reads the bitmap, not the texture.
    std::shared_ptr<Texture> getTexture() override { return std::shared_ptr<Texture>(); }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}

private:
    static void setPixel(std::uint8_t *pixel, int grey)
    {
        pixel[0] = pixel[1] = pixel[2] = std::uint8_t(grey);
        pixel[3] = 255;
    }

    const Peer &m_peer;
    const Room &m_room;
    std::unique_ptr<KorBitmap> m_frame;
};

class RoomCameraService : public CameraSourceService
{
public:
    RoomCameraService(const Peer &peer, const Room &room) : m_peer(peer), m_room(room) {}
    std::vector<CameraSourceInfo> listSources() override { return {{"Room Camera", CameraUrl}}; }
    std::shared_ptr<CameraSource> openSource(const std::string &url) override
    {
        if (url != CameraUrl)
            return std::shared_ptr<CameraSource>();
        return std::make_shared<RoomCamera>(url, m_peer, m_room);
    }
    void releaseSource(CameraSource *) override {}

private:
    const Peer &m_peer;
    const Room &m_room;
};

// The program object as far as the scanner asks it: the DMX transmitter.
class ScannerApplication : public ApplicationServices
{
public:
    QSet<QString> mediaExtensions() const override { return {}; }
    void beforeSceneRendering() override {}
    void onPresetRequest(QObject *, std::function<void()>) override {}
    DMXTransmitter *dmxTransmitterIfActive() const override
    {
        return transmitter && transmitter->isActive() ? transmitter : nullptr;
    }
    DMXTransmitter *transmitter = nullptr;
};

FixtureDefinition *definition(const QString &group, const QString &product, int width, int height)
{
    auto *made = new FixtureDefinition;
    made->setGroup(group);
    made->setProductName(product);
    made->setWidth(width);
    made->setHeight(height);
    // Shown in the library's rows, which the scanner lists.
    made->setFavorite(true);
    return made;
}

ArtNetInterface *loopback()
{
    return ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName);
}

// The channels lit by the pattern of a pixel (first channel, RGB) at a brightness.
Universe lit(int firstChannel = 0, int brightness = 255)
{
    Universe universe{};
    for (int k = firstChannel; firstChannel > 0 && k < firstChannel + 3; ++k)
        if (k >= 1 && k <= 512)
            universe[std::size_t(k - 1)] = std::uint8_t(brightness);
    return universe;
}

QString logText(LEDScannerDialog &dialog)
{
    return dialog.form()->logTextEdit->toPlainText();
}

} // namespace

class TestLedScanner : public QObject
{
    Q_OBJECT

    Peer m_peer;
    Room m_room;
    std::unique_ptr<RoomCameraService> m_service;
    std::unique_ptr<FixtureDefinitionsLibrary> m_library;
    ScannerApplication m_application;
    std::unique_ptr<DMXTransmitter> m_transmitter;

    void useArtNetOutput()
    {
        m_transmitter.reset();
        QSettings settings;
        settings.setValue(QStringLiteral("dmxOutDevice"), QStringLiteral("ArtNet"));
        settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), QString::fromLatin1(LoopbackArtNetName));
        settings.setValue(QStringLiteral("artNetOutputUnicast"), true);
        m_transmitter = std::make_unique<DMXTransmitter>(nullptr);
        m_application.transmitter = m_transmitter.get();
    }

    // The dialog as the opener makes it, the camera open and the definition chosen.
    std::unique_ptr<LEDScannerDialog> openDialog(MediaModel &media, const QString &definitionName)
    {
        auto dialog = std::make_unique<LEDScannerDialog>(&media, nullptr);
        if (!dialog->fillFixtureDefinitionList() || !dialog->openCamera())
            return nullptr;
        QComboBox *definitions = dialog->form()->fixtureDefinitionComboBox;
        definitions->setCurrentIndex(definitions->findText(definitionName));
        // Steps come from the test, not from the clock.
        dialog->scanTimer().setInterval(3600 * 1000);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            return nullptr;
        return dialog;
    }

    // One scan step, then the pattern it sent must reach the peer.
    bool step(LEDScannerDialog &dialog, const Universe &expected)
    {
        dialog.onScanTimer();
        return m_peer.waitFor(expected);
    }

    void start(LEDScannerDialog &dialog)
    {
        QTest::mouseClick(dialog.form()->startScanPushButton, Qt::LeftButton);
        QVERIFY(dialog.isScanning());
        QVERIFY(m_peer.waitFor(lit()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_peer.bound);
        listOnlyLoopbackArtNet();
        QVERIFY(loopback());
        loopback()->population().addItem(new ArtNetPopulationItem("Peer", "Peer", "127.0.0.2", 0, 0, true));

        QDir(dataLocation()).removeRecursively();
        QVERIFY(QDir().mkpath(dataLocation()));
        QFile file(QDir(dataLocation()).filePath(QStringLiteral("LEDFixtureLib.kflb")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kEmptyLibrary);
        file.close();
        m_library = std::make_unique<FixtureDefinitionsLibrary>();
        m_library->addDefinition(definition(QStringLiteral("Strips"), QStringLiteral("RGB 10"), 10, 1));
        m_library->addDefinition(definition(QStringLiteral("Strips"), QStringLiteral("RGB 1"), 1, 1));
        m_library->addDefinition(definition(QStringLiteral("Strips"), QStringLiteral("Column 10"), 1, 10));
        m_library->addDefinition(definition(QStringLiteral("Panels"), QStringLiteral("Grid 4"), 4, 4));
        CFInstallable<FixtureDefinitionsLibrary>::install(m_library.get());

        m_service = std::make_unique<RoomCameraService>(m_peer, m_room);
        CameraSourceServiceRegistry::instance()->addService(m_service.get());
        CameraSourceServiceRegistry::instance()->refreshSources();
        CFInstallable<ApplicationServices>::install(&m_application);
    }

    void cleanupTestCase()
    {
        CFInstallable<ApplicationServices>::install(nullptr);
        if (m_transmitter)
            m_transmitter->stopOutput();
        m_transmitter.reset();
        CFInstallable<FixtureDefinitionsLibrary>::install(nullptr);
        m_library.reset();
    }

    void init()
    {
        useArtNetOutput();
        QVERIFY(m_transmitter->artnetInterface());
        QVERIFY(m_transmitter->artnetInterface()->unicast());
        m_room = Room();
        // Strip A: channels 1-30, left to right at mid-height. Strip B:
        // channels 31-60, top to bottom on the left.
        m_room.places = {{0, {128, 240}}, {9, {384, 240}}, {10, {64, 60}}, {19, {64, 380}}};
    }

    void cleanup()
    {
        // The next test starts from a dark universe. A scan that stopped on
        // a fault leaves its last pattern lit: the test darkens it itself
        // rather than wait for a pattern the program never sends.
        if (m_peer.universe != lit() && m_transmitter && m_transmitter->artnetInterface()) {
            const Universe dark{};
            m_transmitter->artnetInterface()->setUniverseData(0, 0, dark.data(), int(dark.size()));
            m_transmitter->artnetInterface()->update();
        }
        QVERIFY(m_peer.waitFor(lit()));
    }

    // The form holds what the user needs and only the definitions of one
    // pixel row or column.
    void theFormOffersTheScannableDefinitions()
    {
        MediaModel media(nullptr, nullptr);
        std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip10);
        QVERIFY(dialog);
        Ui::LEDScannerDialog *form = dialog->form();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("LED Scanner"));
        QCOMPARE(form->cameraComboBox->currentText(), QStringLiteral("Room Camera"));
        QCOMPARE(form->cameraComboBox->currentData().toString(), QString::fromLatin1(CameraUrl));
        // In the library's row order; the 4 x 4 panel is not a strip.
        QStringList names;
        for (int i = 0; i < form->fixtureDefinitionComboBox->count(); ++i)
            names << form->fixtureDefinitionComboBox->itemText(i);
        QCOMPARE(names, QStringList({"Strips - RGB 10", "Strips - RGB 1", "Strips - Column 10"}));
        QCOMPARE(form->brightnessSlider->maximum(), 255);
        QCOMPARE(form->brightnessSlider->value(), 255);
        QCOMPARE(form->thresholdSlider->maximum(), 100);
        QCOMPARE(form->thresholdSlider->value(), 70);
        QCOMPARE(form->firstChannelSpinBox->maximum(), 511);
        QCOMPARE(form->lastChannelSpinBox->value(), 512);
        QVERIFY(form->subnetSpinBox->isVisible());
        QVERIFY(form->startScanPushButton->isEnabled());
        QVERIFY(!form->stopScanPushButton->isEnabled());
        QVERIFY(dialog->cameraVisual() && dialog->cameraVisual()->isRunning());
        // The preview shows the camera's picture.
        QTRY_VERIFY(!form->previewLabel->pixmap(Qt::ReturnByValue).isNull());
    }

    // Two RGB strips of ten pixels at channels 1 and 31: three steps each
    // (dark, first pixel, last pixel), the patterns lit at the peer, both
    // found where their dots are.
    void twoStripsAreFound()
    {
        MediaModel media(nullptr, nullptr);
        std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip10);
        QVERIFY(dialog);
        Ui::LEDScannerDialog *form = dialog->form();
        form->lastChannelSpinBox->setValue(70);
        start(*dialog);
        QVERIFY(!form->startScanPushButton->isEnabled());
        QVERIFY(form->stopScanPushButton->isEnabled());
        QVERIFY(!form->cameraComboBox->isEnabled());
        QVERIFY(!form->lastChannelSpinBox->isEnabled());

        QVERIFY(step(*dialog, lit(1)));
        QVERIFY(step(*dialog, lit(28)));
        saveScreen(QStringLiteral("ledscanner-scanning"));
        QVERIFY(step(*dialog, lit()));
        QCOMPARE(dialog->results.size(), 1);
        QVERIFY(step(*dialog, lit(31)));
        QVERIFY(step(*dialog, lit(58)));
        QVERIFY(dialog->isScanning());
        QVERIFY(step(*dialog, lit()));
        QVERIFY(!dialog->isScanning());
        QVERIFY(form->startScanPushButton->isEnabled());
        QVERIFY(form->cameraComboBox->isEnabled());
        QCOMPARE(dialog->currentChannel(), 0);
        QVERIFY(logText(*dialog).endsWith(QStringLiteral("Finished scanning, found 2 pixels, press OK to validate.")));

        const QList<LEDScanResult> &results = dialog->results;
        QCOMPARE(results.size(), 2);
        const auto inDot = [](float x, float y, QPoint dot) {
            return x >= dot.x() / 640.0f && x < (dot.x() + 16) / 640.0f && y <= 1.0f - dot.y() / 480.0f
                && y > 1.0f - (dot.y() + 16) / 480.0f;
        };
        QVERIFY(inDot(results[0].firstX, results[0].firstY, {128, 240}));
        // The last pixel is looked for without smoothing: the dot's corner.
        QCOMPARE(results[0].lastX, 384 / 640.0f);
        QCOMPARE(results[0].lastY, 1.0f - 240 / 480.0f);
        QVERIFY(inDot(results[1].firstX, results[1].firstY, {64, 60}));
        QCOMPARE(results[1].lastX, 64 / 640.0f);
        QCOMPARE(results[1].lastY, 1.0f - 380 / 480.0f);
        QCOMPARE(results[0].startChannel, 1);
        QCOMPARE(results[1].startChannel, 31);
        QCOMPARE(results[0].definitionName, Strip10);
        QCOMPARE(results[0].firstAmplitude, 600);
        QCOMPARE(results[0].lastAmplitude, 600);
        QVERIFY(logText(*dialog).contains(QStringLiteral("Found fixture pixel CH 28 POS 0.6,0.5 Amplitude 78.4314%.")));
        QTest::qWait(250); // a few previews with the found pixels marked
        saveScreen(QStringLiteral("ledscanner-finished"));
    }

    // T = 70 x 765 / 100 = 535.5: a dot of 534 is not a pixel, one of 537 is;
    // with the threshold at its maximum even the whitest dot is not.
    void threshold_data()
    {
        QTest::addColumn<int>("grey");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("found");
        QTest::newRow("534 under 535.5") << 178 << 70 << false;
        QTest::newRow("537 over 535.5") << 179 << 70 << true;
        QTest::newRow("765 at threshold 100") << 255 << 100 << false;
    }

    void threshold()
    {
        QFETCH(int, grey);
        QFETCH(int, threshold);
        QFETCH(bool, found);
        m_room.grey = grey;
        MediaModel media(nullptr, nullptr);
        std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip10);
        QVERIFY(dialog);
        dialog->form()->thresholdSlider->setValue(threshold);
        dialog->form()->lastChannelSpinBox->setValue(31);
        start(*dialog);
        QVERIFY(step(*dialog, lit(1)));
        QVERIFY(step(*dialog, lit(28)));
        QVERIFY(step(*dialog, lit()));
        QCOMPARE(dialog->results.size(), found ? 1 : 0);
        QCOMPARE(logText(*dialog).contains(QStringLiteral("Found no pixel at channel 1.")), !found);
    }

    // A one-pixel fixture takes two steps and its last pixel is its first.
    void aOnePixelFixtureTakesTwoSteps()
    {
        MediaModel media(nullptr, nullptr);
        std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip1);
        QVERIFY(dialog);
        dialog->form()->lastChannelSpinBox->setValue(4);
        start(*dialog);
        QVERIFY(step(*dialog, lit(1)));
        QVERIFY(step(*dialog, lit()));
        QVERIFY(!dialog->isScanning());
        QCOMPARE(dialog->results.size(), 1);
        const LEDScanResult &result = dialog->results.first();
        QCOMPARE(result.lastX, result.firstX);
        QCOMPARE(result.lastY, result.firstY);
        QCOMPARE(result.lastAmplitude, result.firstAmplitude);
    }

    // A last pixel found on the first one's place is moved three picture
    // pixels per fixture pixel to the right.
    void aLastPixelOnTheFirstIsMovedRight()
    {
        MediaModel media(nullptr, nullptr);
        LEDScanResult seen;
        {
            std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip1);
            QVERIFY(dialog);
            dialog->form()->lastChannelSpinBox->setValue(4);
            start(*dialog);
            QVERIFY(step(*dialog, lit(1)));
            QVERIFY(step(*dialog, lit()));
            QCOMPARE(dialog->results.size(), 1);
            seen = dialog->results.first();
        }
        // The last pixel's dot starts where the first pixel was found.
        const QPoint found(qRound(seen.firstX * 640), qRound((1.0f - seen.firstY) * 480));
        m_room.places[9] = found;
        std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip10);
        QVERIFY(dialog);
        dialog->form()->lastChannelSpinBox->setValue(31);
        start(*dialog);
        QVERIFY(step(*dialog, lit(1)));
        QVERIFY(step(*dialog, lit(28)));
        QVERIFY(step(*dialog, lit()));
        QCOMPARE(dialog->results.size(), 1);
        const LEDScanResult &result = dialog->results.first();
        QCOMPARE(result.firstX, seen.firstX);
        QCOMPARE(result.lastY, result.firstY);
        QCOMPARE(result.lastX, seen.firstX + 10 * 3 / 640.0f);
        QVERIFY(logText(*dialog).contains(
            QStringLiteral("Pixel found at CH 28 POS %1,%2 but equal to first fixture pixel ! Make it horizontal")
                .arg(QString::number(seen.firstX, 'g', 6), QString::number(seen.firstY, 'g', 6))));
    }

    // The first pixel lit up, the last did not: no fixture.
    void aStripWithoutItsLastPixelIsNotFound()
    {
        m_room.places.remove(9);
        MediaModel media(nullptr, nullptr);
        std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip10);
        QVERIFY(dialog);
        dialog->form()->lastChannelSpinBox->setValue(31);
        start(*dialog);
        QVERIFY(step(*dialog, lit(1)));
        QVERIFY(step(*dialog, lit(28)));
        QVERIFY(step(*dialog, lit()));
        QVERIFY(dialog->results.isEmpty());
        QVERIFY(logText(*dialog).contains(QStringLiteral("Found fixture pixel CH 1 POS")));
        QVERIFY(logText(*dialog).contains(QStringLiteral("Found no pixel at channel 1.")));
    }

    // A picture too small for the smoothing filter stops the scan.
    void aTinyPictureStopsTheScan()
    {
        m_room.size = QSize(100, 100);
        m_room.places = {{0, {10, 10}}, {9, {60, 10}}};
        MediaModel media(nullptr, nullptr);
        std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip10);
        QVERIFY(dialog);
        start(*dialog);
        QVERIFY(step(*dialog, lit(1)));
        QVERIFY(step(*dialog, lit(28)));
        dialog->onScanTimer();
        QVERIFY(!dialog->isScanning());
        QVERIFY(logText(*dialog).endsWith(QStringLiteral("Catched exception scanning camera picture")));
        QVERIFY(dialog->results.isEmpty());
    }

    // Brightness 0 lights nothing: the last pixel's pattern after a lit
    // first pixel is all dark. A Last Channel below the first fixture's end
    // finishes at the first step.
    void brightnessZeroSendsZeros()
    {
        MediaModel media(nullptr, nullptr);
        std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip10);
        QVERIFY(dialog);
        start(*dialog);
        QVERIFY(step(*dialog, lit(1)));
        dialog->form()->brightnessSlider->setValue(0);
        QVERIFY(step(*dialog, lit()));
        QCOMPARE(dialog->phase(), 2);
    }

    void aShortRangeFinishesAtOnce()
    {
        MediaModel media(nullptr, nullptr);
        std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip10);
        QVERIFY(dialog);
        dialog->form()->lastChannelSpinBox->setValue(30);
        start(*dialog);
        QVERIFY(step(*dialog, lit()));
        QVERIFY(!dialog->isScanning());
        QVERIFY(logText(*dialog).endsWith(QStringLiteral("Finished scanning, found 0 pixels, press OK to validate.")));
    }

    // With an Art-Net output device as the DMX output, the pattern goes
    // through the device; subnet and universe are the device's and hidden.
    void anArtNetOutputDeviceCarriesThePattern()
    {
        m_transmitter.reset();
        std::unique_ptr<ArtNetOutDevice> device(
            createArtNetOutDevice("Korvalite", "ArtNetOut-Scan", LoopbackArtNetName, 0, 0));
        QVERIFY(device);
        QSettings().setValue(QStringLiteral("dmxOutDevice"), QStringLiteral("ArtNetOut-Scan"));
        m_transmitter = std::make_unique<DMXTransmitter>(nullptr);
        m_application.transmitter = m_transmitter.get();
        QCOMPARE(m_transmitter->outputDevice(), static_cast<ControlDevice *>(device.get()));
        QVERIFY(!m_transmitter->artnetInterface());
        loopback()->setUnicast(true);

        MediaModel media(nullptr, nullptr);
        std::unique_ptr<LEDScannerDialog> dialog = openDialog(media, Strip10);
        QVERIFY(dialog);
        QVERIFY(!dialog->form()->subnetSpinBox->isVisible());
        QVERIFY(!dialog->form()->universeLabel->isVisible());
        QVERIFY(dialog->form()->firstChannelSpinBox->isVisible());
        dialog->form()->firstChannelSpinBox->setValue(31);
        start(*dialog);
        QVERIFY(step(*dialog, lit(31)));
        QVERIFY(step(*dialog, lit(58)));
        dialog.reset();
        m_transmitter->stopOutput();
        m_transmitter.reset();
        m_application.transmitter = nullptr;
        // Dark again for the next test.
        useArtNetOutput();
        std::array<std::uint8_t, 512> dark{};
        loopback()->setUniverseData(0, 0, dark.data(), 512);
        loopback()->update();
    }

    // Without a still camera the settings test says no (its image quality
    // cannot be read), and a step without a live input fails to take a
    // picture.
    void withoutAStillCameraNothingIsTaken()
    {
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        MediaModel media(nullptr, nullptr);
        LEDScannerDialog dialog(&media, nullptr);
        QVERIFY(dialog.fillFixtureDefinitionList());
        // A still camera is any camera that is not a live input.
        dialog.form()->cameraComboBox->addItem(QStringLiteral("Still"), 0);
        dialog.form()->cameraComboBox->setCurrentIndex(dialog.form()->cameraComboBox->count() - 1);
        QVERIFY(!dialog.cameraVisual());
        QVERIFY(dialog.form()->canonCaptureWidget->cameraList().isEmpty());
        QVERIFY(!dialog.form()->canonCaptureWidget->captureImage());
        QTest::mouseClick(dialog.form()->startScanPushButton, Qt::LeftButton);
        QVERIFY(!dialog.isScanning());
        QVERIFY(!logText(dialog).contains(QStringLiteral("Starting scan")));
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("LED Scanner"));
        QCOMPARE(responder.messages.first().text,
            QStringLiteral("Image quality must be set to jpeg only (not RAW or Jpeg+RAW)"));
        dialog.onScanTimer();
        QVERIFY(logText(dialog).endsWith(QStringLiteral("Taking picture.\nError: Failed taking picture")));
    }

    // A still camera (the driver's scripted camera photographing the room):
    // listed after the live input; choosing it takes the reference picture at
    // once; a one-pixel fixture then takes a shot of its lit pixel, which is
    // found in its dot.
    void aStillCameraScanFindsItsDot()
    {
        TestStillCamera still;
        still.photograph([this] {
            QImage room(m_room.size, QImage::Format_RGB32);
            room.fill(Qt::black);
            QPainter painter(&room);
            for (int channel = 1; channel <= 512; ++channel) {
                if (m_peer.universe[std::size_t(channel - 1)] && m_room.places.contains((channel - 1) / 3))
                    painter.fillRect(QRect(m_room.places.value((channel - 1) / 3), QSize(16, 16)),
                        QColor(m_room.grey, m_room.grey, m_room.grey));
            }
            return room;
        });
        MediaModel media(nullptr, nullptr);
        LEDScannerDialog dialog(&media, nullptr);
        QVERIFY(dialog.fillFixtureDefinitionList());
        Ui::LEDScannerDialog *form = dialog.form();
        const int stillRow = form->cameraComboBox->findText(QStringLiteral("Test Camera"));
        QVERIFY(stillRow > 0);
        QCOMPARE(form->cameraComboBox->itemData(stillRow).toInt(), 0);
        // The dialog takes the widget's pictures for itself: the camera's are
        // counted.
        QVERIFY(form->canonCaptureWidget->capture);
        QSignalSpy pictures(form->canonCaptureWidget->capture, &CanonCapture::imageDownloaded);
        form->cameraComboBox->setCurrentIndex(stillRow);
        QVERIFY(!dialog.cameraVisual());
        QVERIFY(still.waitForEvents());
        QTRY_COMPARE_WITH_TIMEOUT(pictures.count(), 1, 60000);
        QTRY_VERIFY(!form->canonCaptureWidget->image().isNull());
        QCoreApplication::processEvents();
        form->fixtureDefinitionComboBox->setCurrentIndex(form->fixtureDefinitionComboBox->findText(Strip1));
        form->lastChannelSpinBox->setValue(4);
        dialog.scanTimer().setInterval(3600 * 1000);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        DialogResponder responder;
        start(dialog);
        QCOMPARE(responder.messages.size(), 0);
        // The reference is the first picture; the first pixel is lit.
        QVERIFY(step(dialog, lit(1)));
        QVERIFY(logText(dialog).contains(QStringLiteral("Got reference picture")));
        dialog.onScanTimer();
        QVERIFY(logText(dialog).endsWith(QStringLiteral("Taking picture.")));
        QVERIFY(still.waitForEvents());
        QTRY_COMPARE_WITH_TIMEOUT(pictures.count(), 2, 60000);
        // The widget shows the lit dot before the dialog is told.
        QTRY_VERIFY(qAbs(qGray(form->canonCaptureWidget->image().pixel(136, 248)) - 200) < 16);
        QCoreApplication::processEvents();
        saveScreen(QStringLiteral("ledscanner-still-camera"));
        QVERIFY(step(dialog, lit()));
        QVERIFY(!dialog.isScanning());
        QCOMPARE(dialog.results.size(), 1);
        const LEDScanResult &result = dialog.results.first();
        QVERIFY(result.firstX >= 128 / 640.0f && result.firstX < 144 / 640.0f);
        QVERIFY(result.firstY <= 1.0f - 240 / 480.0f && result.firstY > 1.0f - 256 / 480.0f);
        QCOMPARE(result.startChannel, 1);
        std::lock_guard<std::mutex> lock(still.camera->mutex);
        QCOMPARE(still.camera->commands.size(), std::size_t(2));
    }

    // A greyscale JPEG decodes to one byte per pixel: its matrix is the one
    // of its ARGB32 twin, not four bytes read over a one-byte buffer.
    void aGreyscalePictureBecomesTheMatrixOfItsArgbTwin()
    {
        QImage grey(97, 61, QImage::Format_Grayscale8);
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x)
                grey.scanLine(y)[x] = uchar((x * 7 + y * 13) & 0xff);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(grey.save(&buffer, "JPG"));
        QImage decoded;
        QVERIFY(decoded.loadFromData(buffer.data(), "JPG"));
        QCOMPARE(decoded.format(), QImage::Format_Grayscale8);

        const cv::Mat matrix = LedScanDetection::matrixOfPicture(decoded);
        const cv::Mat twin = LedScanDetection::matrixOfPicture(decoded.convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(matrix.rows, 61);
        QCOMPARE(matrix.cols, 97);
        QCOMPARE(matrix.type(), CV_8UC4);
        QCOMPARE(cv::norm(matrix, twin, cv::NORM_INF), 0.0);
        const QImage argb = decoded.convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(matrix.at<cv::Vec4b>(60, 96)[2], uchar(qRed(argb.pixel(96, 60))));
    }

    // Tools > LED Scanner... without a DMX output only says so.
    void theMenuWithoutDmxOutputWarns()
    {
        m_transmitter->stopOutput();
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        QAction *action = nullptr;
        for (QAction *candidate : window.findChildren<QAction *>())
            if (candidate->text() == QStringLiteral("LED Scanner..."))
                action = candidate;
        QVERIFY(action && action->isEnabled());
        LogCapture log;
        action->trigger();
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("LED Scanner"));
        QCOMPARE(responder.messages.first().text,
            QStringLiteral("No active DMX device or ArtNet interface, please go to preferences / DMX Output and "
                           "select one first."));
        QVERIFY(log.contains(QStringLiteral("void MainWindow::showLedScanner()")));
        QVERIFY(window.refreshTimer()->isActive());
    }

    // A whole scan from the menu: two strips become "Fixture 1" and the
    // next free name in one "LED Scan" step; the render tick is stopped
    // while the dialog runs and runs again after.
    void theMenuScanAddsTheStripsAsFixtures()
    {
        MainWindow window;
        window.setGeometry(40, 40, 1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Document *document = window.document();
        const int undoSteps = document->undoStack()->count();
        bool tickStopped = false;
        QString failure;
        ModalWatch watch([&](QWidget *modal) {
            auto *dialog = qobject_cast<LEDScannerDialog *>(modal);
            if (!dialog) {
                failure = QStringLiteral("not the scanner: ") + modal->metaObject()->className();
                return;
            }
            tickStopped = !window.refreshTimer()->isActive();
            QComboBox *definitions = dialog->form()->fixtureDefinitionComboBox;
            definitions->setCurrentIndex(definitions->findText(Strip10));
            dialog->form()->lastChannelSpinBox->setValue(70);
            dialog->scanTimer().setInterval(3600 * 1000);
            QTest::mouseClick(dialog->form()->startScanPushButton, Qt::LeftButton);
            for (int channel : {0, 1, 28, 0, 31, 58, 0}) {
                if (channel != 0 || dialog->isScanning() || dialog->results.size() == 2) {
                    if (!m_peer.waitFor(lit(channel))) {
                        failure = QStringLiteral("pattern of channel %1 not received").arg(channel);
                        break;
                    }
                }
                if (dialog->isScanning())
                    dialog->onScanTimer();
            }
            if (dialog->results.size() != 2)
                failure = QStringLiteral("%1 strips found").arg(dialog->results.size());
            QTest::mouseClick(dialog->form()->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QAction *action = nullptr;
        for (QAction *candidate : window.findChildren<QAction *>())
            if (candidate->text() == QStringLiteral("LED Scanner..."))
                action = candidate;
        QVERIFY(action);
        action->trigger();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(watch.seen, 1);
        QVERIFY(tickStopped);
        QVERIFY(window.refreshTimer()->isActive());

        QCOMPARE(document->undoStack()->count(), undoSteps + 1);
        QCOMPARE(document->undoStack()->text(undoSteps), QStringLiteral("LED Scan"));
        QVERIFY(document->surfaceByName(QStringLiteral("Fixture 1")));
        QVERIFY(document->surfaceByName(QStringLiteral("Fixture 2")));
        auto *second = dynamic_cast<Fixture *>(document->surfaceByName(QStringLiteral("Fixture 2")));
        QVERIFY(second);
        QCOMPARE(second->startChannel(), 31);
        saveScreen(QStringLiteral("ledscanner-fixtures-added"));
        document->undoStack()->undo();
        QVERIFY(!document->surfaceByName(QStringLiteral("Fixture 1")));
    }

    // Where a strip lands: ten columns along (0.2, 0.5)-(0.6, 0.5) on a
    // stage of 1000 x 500; one column along a vertical strip, either way;
    // one pixel as a small square.
    void placement_data()
    {
        QTest::addColumn<QString>("definitionName");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        // The rectangle in units of 1 / stage width across x and 1 / stage
        // height across y, besides the strip's length.
        QTest::addColumn<QString>("thickness");
        QTest::addColumn<double>("rotation");
        QTest::newRow("horizontal, ten columns") << Strip10 << QPointF(0.2, 0.5) << QPointF(0.6, 0.5) << "3/h" << 360.0;
        QTest::newRow("vertical, one column")
            << QStringLiteral("Strips - Column 10") << QPointF(0.5, 0.2) << QPointF(0.5, 0.6) << "3/w" << 180.0;
        QTest::newRow("vertical, swapped")
            << QStringLiteral("Strips - Column 10") << QPointF(0.5, 0.6) << QPointF(0.5, 0.2) << "3/w" << 360.0;
        QTest::newRow("one pixel") << Strip1 << QPointF(0.3, 0.4) << QPointF(0.3, 0.4) << "3/w 3/h" << 0.0;
    }

    void placement()
    {
        QFETCH(QString, definitionName);
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(QString, thickness);
        QFETCH(double, rotation);
        MainWindow window;
        window.uvScene()->setStageRect(0.0, 0.0, 1000.0, 500.0);
        const QSizeF stage = window.uvScene()->stageRectangleItemRect().size();
        QCOMPARE(stage.height(), 500.0);
        ModalWatch watch([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<LEDScannerDialog *>(modal)) {
                LEDScanResult strip;
                strip.firstX = float(start.x());
                strip.firstY = float(start.y());
                strip.lastX = float(end.x());
                strip.lastY = float(end.y());
                strip.startChannel = 1;
                strip.definitionName = definitionName;
                dialog->results = {strip};
                dialog->accept();
            }
        });
        for (QAction *candidate : window.findChildren<QAction *>())
            if (candidate->text() == QStringLiteral("LED Scanner..."))
                candidate->trigger();
        QCOMPARE(watch.seen, 1);
        auto *fixture = dynamic_cast<Fixture *>(window.document()->surfaceByName(QStringLiteral("Fixture 1")));
        QVERIFY(fixture);
        QCOMPARE(fixture->fixtureDefinition()->fullName(), definitionName);

        const QPointF centre = (start + end) / 2.0;
        const double length = QLineF(start, end).length();
        const double across = 3.0 / stage.width();
        const double down = 3.0 / stage.height();
        QSizeF size(length, down);
        if (thickness == QStringLiteral("3/w"))
            size = QSizeF(across, length);
        else if (thickness == QStringLiteral("3/w 3/h"))
            size = QSizeF(across, down);
        const QRectF expected(centre - QPointF(size.width() / 2, size.height() / 2), size);
        // The turn moves the corners around the centre; the rectangle stays.
        const QRectF placed = fixture->uvs().boundingRect();
        QCOMPARE(fixture->uvs().size(), 4);
        QVERIFY2(QLineF(placed.topLeft(), expected.topLeft()).length() < 1e-6
                && QLineF(placed.bottomRight(), expected.bottomRight()).length() < 1e-6,
            qPrintable(QStringLiteral("%1,%2 %3,%4")
                           .arg(placed.left())
                           .arg(placed.top())
                           .arg(placed.right())
                           .arg(placed.bottom())));
        if (QTest::currentDataTag() == QByteArray("horizontal, ten columns")) {
            QVERIFY(qAbs(expected.top() - 0.497) < 1e-9);
            QVERIFY(qAbs(expected.bottom() - 0.503) < 1e-9);
        }
        QVERIFY2(qAbs(fixture->rotationUv() - rotation) < 1e-4, qPrintable(QString::number(fixture->rotationUv())));
    }
};

KORVALITE_TEST_MAIN_PRIVATE_NETWORK(TestLedScanner)
#include "tst_scanner.moc"
