// Fixture DMX out through an Enttec DMX USB Pro: the DMX service finds the
// widget (a pseudo terminal offered as a USB serial adapter), "dmxOutDevice"
// names its output device, and fixtures drawn by the real transmitter on a
// real GL context (Mesa under Xvfb) leave the terminal as label 6 frames.
#include "dmx/dmxtransmitter.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/installable.h"
#include "dmx/dmxservice.h"
#include "dmx/enttecprodevice.h"
#include "dmx/enttecprounit.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturerenderer.h"
#include "platform/serial/serial.h"
#include "surfaces/shaders/fixtureshaderprogram.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/dmx/fakeenttecwidget.h"
#include "tests/support/fixtureprograms.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>

#include <GL/gl.h>

#include <memory>

namespace {

const char *const OutputName = "EnttecPro Out (T)";

// The label 6 payload of a universe: start code 0, then the 512 slots.
QByteArray labelSixPayload(const QByteArray &leadingSlots)
{
    QByteArray payload(513, '\0');
    payload.replace(1, leadingSlots.size(), leadingSlots);
    return payload;
}

} // namespace

class TestEnttecOutput : public QObject
{
    Q_OBJECT

    std::unique_ptr<GlFixture> m_gl;
    std::unique_ptr<FixtureProgramsScope> m_registry;
    std::unique_ptr<FakeEnttecWidget> m_widget;
    std::unique_ptr<OsxDmxService> m_service;
    std::unique_ptr<DMXTransmitter> m_transmitter;

    // The fixture pass as the scene runs it, then the output tick.
    void pass(Fixture *fixture, GLuint image)
    {
        m_gl->makeCurrent();
        if (fixture) {
            m_transmitter->clearFramebuffer();
            QVERIFY(m_transmitter->beginFixtureRendering());
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, image);
            fixture->render(nullptr, false, false, false, false, 1.0);
            m_transmitter->endFixtureRendering();
            m_transmitter->transmitChanges();
        } else {
            m_transmitter->transmitChangesIfAnyActiveUniverse();
        }
        m_transmitter->triggerDMXOutput();
    }

    // Runs passes until the widget got a label 6 frame with the payload.
    bool sendsFrame(Fixture *fixture, GLuint image, const QByteArray &payload)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            pass(fixture, image);
            if (m_widget->waitForFrame(6, payload, 20))
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_gl = std::make_unique<GlFixture>(QSize(16, 16));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
        m_registry = std::make_unique<FixtureProgramsScope>();

        m_widget = std::make_unique<FakeEnttecWidget>();
        QVERIFY(m_widget->isValid());
        const std::string path = m_widget->path();
        serial::setPortLister([path](std::vector<serial::PortInfo> &ports) {
            ports = {serial::PortInfo{path, "FT232R USB UART", "USB VID:PID=0403:6001 SNR=T"}};
            return true;
        });
        m_service = std::make_unique<OsxDmxService>();
        m_service->start();
        QVERIFY(ControlDeviceRegistry::instance()->findDevice(ControlDeviceDmxOut, OutputName));
    }

    void cleanupTestCase()
    {
        m_gl->makeCurrent();
        CFInstallable<FixtureRenderer>::install(nullptr);
        if (m_transmitter)
            m_transmitter->stopOutput();
        m_transmitter.reset();
        m_service.reset();
        delete CFInstallable<EnttecProService>::installed();
        CFInstallable<EnttecProService>::install(nullptr);
        serial::setPortLister(serial::PortLister());
        m_widget.reset();
        m_registry.reset();
        m_gl.reset();
    }

    void theSettingStartsTheWidgetsOutputDevice()
    {
        QSettings().setValue(QStringLiteral("dmxOutDevice"), QString::fromLatin1(OutputName));
        m_gl->makeCurrent();
        LogCapture log;
        m_transmitter = std::make_unique<DMXTransmitter>(nullptr);
        CFInstallable<FixtureRenderer>::install(m_transmitter.get());
        auto *device = dynamic_cast<OSXEnttecProDevice *>(m_transmitter->outputDevice());
        QVERIFY(device);
        QCOMPARE(device->deviceName(), std::string(OutputName));
        QVERIFY(device->isStarted());
        QVERIFY(m_transmitter->isActive());
        QVERIFY(!m_transmitter->artnetInterface());
        QCOMPARE(device->unit()->mode(), int(OSXEnttecProUnit::OutputMode));
        QVERIFY(!log.contains("failed to start"));
    }

    // A fixture on universe 17 draws into row 0 all the same: a USB widget
    // carries one universe.
    void aDrawnFixtureLeavesAsALabelSixFrame()
    {
        QVERIFY(m_transmitter);
        FixtureDefinition definition;
        definition.setWidth(2);
        Fixture fixture(&definition, 0, 1, 1, 4);
        const GLuint image = makeRgbRowTexture(2, {200, 100, 50, 10, 20, 30});
        const QByteArray drawn = QByteArray::fromHex("000000C864320A141E");
        QVERIFY(sendsFrame(&fixture, image, labelSixPayload(drawn)));
        glDeleteTextures(1, &image);

        // On the wire: 7E 06 01 02, start code, 512 slots, E7.
        const QByteArray wire = m_widget->received();
        const QByteArray frame = FakeEnttecWidget::frame(6, labelSixPayload(drawn));
        QCOMPARE(frame.size(), 518);
        QVERIFY(wire.contains(frame));
        // After the identification requests (the probe's, then the start's
        // own), an output unit writes label 6 only.
        const std::vector<FakeEnttecWidget::Frame> frames = m_widget->frames();
        const QList<int> identification = {3, 10, 4, 14, 3, 10, 4, 14};
        QVERIFY(frames.size() > std::size_t(identification.size()));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (i < std::size_t(identification.size())) {
                QCOMPARE(frames[i].label, identification[int(i)]);
            } else {
                QCOMPARE(frames[i].label, 6);
                QCOMPARE(frames[i].payload.size(), 513);
            }
        }
        // The device holds what went out.
        auto *device = dynamic_cast<OSXEnttecProDevice *>(m_transmitter->outputDevice());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(device->universeData()), 9), drawn);
    }

    // Once the fixture is gone the universe goes out once more, blank.
    void theLastFixtureGoneSendsABlankUniverse()
    {
        QVERIFY(m_transmitter);
        m_widget->clear();
        QVERIFY(sendsFrame(nullptr, 0, labelSixPayload(QByteArray())));
        auto *device = dynamic_cast<OSXEnttecProDevice *>(m_transmitter->outputDevice());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(device->universeData()), 512), QByteArray(512, '\0'));
        QCOMPARE(m_transmitter->rowState(0), 0);
    }

    void stoppingTheOutputReleasesTheWidget()
    {
        QVERIFY(m_transmitter);
        auto *device = dynamic_cast<OSXEnttecProDevice *>(m_transmitter->outputDevice());
        OSXEnttecProUnit *unit = device->unit();
        m_transmitter->stopOutput();
        QVERIFY(!device->isStarted());
        QCOMPARE(unit->userCount(), 0);
        QVERIFY(!unit->isOpen());
        QVERIFY(!unit->hasThread());
    }
};

KORVALITE_TEST_MAIN(TestEnttecOutput)
#include "tst_enttecoutput.moc"
