// Sound in the application object over a fake device table: the audio system
// and the audio input service at start-up (only the default input becomes a
// control device), input devices started as they arrive with the document's
// audio input level, and that level squared as the gain of every live input.
#include "app/application.h"
#include "audio/audioanalysisdevice.h"
#include "audio/audiosystem.h"
#include "audio/rtaudiosystem.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "document/document.h"
#include "tests/audio/fakeaudio.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QElapsedTimer>

#include <memory>

namespace {

LiveAudioSource *input(const std::string &name)
{
    for (LiveAudioSource *source : AudioSystem::installed()->inputs())
        if (source->displayName() == name)
            return source;
    return nullptr;
}

ControlDevice *audioDevice(const std::string &name)
{
    return ControlDeviceRegistry::instance()->findDevice(ControlDeviceAudioIn, name);
}

void waitMs(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QTest::qWait(10);
}

} // namespace

class TestAudioInput : public QObject
{
    Q_OBJECT

public:
    explicit TestAudioInput(FakeAudioDevices *table) : m_table(table) {}

private Q_SLOTS:
    void theDefaultInputIsADeviceFromTheStart()
    {
        QVERIFY(dynamic_cast<RtAudioSystem *>(AudioSystem::installed()));
        QVERIFY(AudioInputService::instance()->isStarted());
        QVERIFY(AudioInputService::instance()->analyseOnlyChannelsInUse());
        ControlDevice *mic = audioDevice("Mic");
        QVERIFY(mic);
        QVERIFY(mic->isStarted());
        // Started: the input side of the device's stream runs.
        FakeAudioBackend *stream = m_table->streamOn(0);
        QVERIFY(stream);
        QCOMPARE(stream->inputChannels, 1u);
        // Not the default input: no device.
        QVERIFY(!audioDevice("Line In"));
    }

    void levelSquaredIsTheGainOfEveryInput_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("gain");
        QTest::newRow("0.5") << 0.5 << 0.25;
        QTest::newRow("1.5") << 1.5 << 2.25;
        QTest::newRow("0") << 0.0 << 0.0;
    }

    void levelSquaredIsTheGainOfEveryInput()
    {
        QFETCH(double, level);
        QFETCH(double, gain);
        ensureWindow();
        m_window->document()->setAudioInputLevel(level);
        QCOMPARE(m_window->document()->audioInputLevel(), level);
        QCOMPARE(input("Mic")->level(), gain);
    }

    void aNewInputStartsWithTheDocumentLevel()
    {
        ensureWindow();
        m_window->document()->setAudioInputLevel(0.8);
        // The default input moves to another device; the listing runs at
        // most once a second.
        m_table->defaultInput = 1;
        waitMs(1100);
        AudioInputService::instance()->update(false);
        QTRY_VERIFY(audioDevice("Line In") && audioDevice("Line In")->isStarted());
        QVERIFY(input("Line In"));
        QVERIFY(std::abs(input("Line In")->level() - 0.64) < 1e-12);
        // A second scan makes no second device.
        AudioInputService::instance()->update(false);
        QCOMPARE(int(ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceAudioIn).size()), 2);
    }

    void cleanupTestCase() { m_window.reset(); }

private:
    void ensureWindow()
    {
        if (!m_window)
            m_window = std::make_unique<MainWindow>();
    }

    FakeAudioDevices *m_table = nullptr;
    std::unique_ptr<MainWindow> m_window;
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Mic", 0, 1, {44100}), FakeAudioDevices::device("Line In", 0, 2, {48000}),
                     FakeAudioDevices::device("Speakers", 2, 0, {44100})};
    table.defaultInput = 0;
    table.defaultOutput = 2;
    int result = 0;
    {
        Application app(argc, argv);
        TestAudioInput tc(&table);
        QTEST_SET_MAIN_SOURCE_PATH
        result = TestSupport::run(&tc, argc, argv);
    }
    return result;
}

#include "tst_audioinput.moc"
