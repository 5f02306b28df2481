/*
 * Sound goes through a private PulseAudio server and is measured on the far side, once by the
 * analysis device listening to the null sink's monitor and once from a recording made by parec.
 * initTestCase() starts the server, waits for its socket, and only then points this process at it
 * and builds the audio system, because the client finds its server through the environment. The
 * tests share that one system, and cleanupTestCase() stops its streams before it ends the server.
 */
#include "tests/support/testmain.h"

#include "audio/audioanalysisdevice.h"
#include "audio/audiotrack.h"
#include "audio/rtaudiodeviceproxy.h"
#include "audio/rtaudiosystem.h"
#include "audio/rtliveaudiosource.h"
#include "core/cfvalue.h"
#include "tests/audio/fakeaudio.h"
#include "tests/support/logcapture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <signal.h>

#include <cmath>
#include <memory>

// RtAudio against a real PulseAudio server that the test starts in a folder
// of its own: no network module, anonymous access over its unix socket, one
// null sink whose monitor is the input.
class TestPulse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listsTheNullSinkAndItsMonitor();
    void toneReachesTheBassChannel();
    void movieTrackPlaysAtItsVolume();

private:
    QString m_socket;
    QTemporaryDir m_dir;
    // Stays 0 when no server was started, which keeps cleanupTestCase() from signalling anything.
    qint64 m_serverPid = 0;
    std::unique_ptr<RtAudioSystem> m_system;
};

namespace {

// An endless tone, the same on both channels, whose phase runs on from one read to the next.
class SineTrack : public AudioTrack
{
public:
    // m_step is in cycles per frame: 1000 Hz gives 1000 / 44100, one cycle in 44.1 frames.
    SineTrack(double frequency, float amplitude) : AudioTrack(Float32Interleaved, 44100, 2), m_step(frequency / 44100.0), m_amplitude(amplitude) {}
    double position() override { return 0; }
    void setActive(bool active) override { m_active = active; }
    bool isActive() const override { return m_active; }
    void setOutputParameters(int, int, int) override {}
    void readSamples(float *buffer, int byteCount) override
    {
        // The base class's mutex is recursive, so this does not deadlock when the calling thread
        // already holds it.
        std::lock_guard<std::recursive_mutex> lock(mutex());
        // Eight bytes are one frame, two channels of four-byte floats: 5880 bytes ask for 735
        // frames.
        for (int i = 0; i < byteCount / 8; ++i) {
            // The frame counter is never reset, so consecutive buffers join without a jump in the
            // wave.
            const float value = m_amplitude * float(std::sin(2.0 * M_PI * m_step * double(m_frame++)));
            buffer[2 * i] = value;
            buffer[2 * i + 1] = value;
        }
    }

private:
    double m_step;
    float m_amplitude;
    bool m_active = false;
    long m_frame = 0;
};

void waitMs(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QTest::qWait(10);
}

} // namespace

void TestPulse::initTestCase()
{
    // A skip here skips every test of the class. m_system is still null and m_serverPid still 0
    // then, which cleanupTestCase() checks for.
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty())
        QSKIP("pulseaudio is not installed");
    QVERIFY(m_dir.isValid());
    const QString runtime = m_dir.filePath("run");
    QDir().mkpath(runtime);
    // A runtime directory is expected to be accessible to its owner alone.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_socket = runtime + "/native";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG folders lie inside the temporary folder, so the server neither reads nor
    // changes the user's own PulseAudio settings.
    environment.insert("HOME", m_dir.path());
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    environment.remove("DISPLAY");
    QProcess server;
    server.setProcessEnvironment(environment);
    server.setProgram("pulseaudio");
    // -n leaves out the default startup script, so just the two modules named here are loaded.
    // Without daemonizing, the process started is the server itself and its pid is the one to
    // signal later; the idle time of -1 keeps it up while no client is connected.
    server.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                         "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket, "-L",
                         "module-null-sink"});
    server.setStandardOutputFile(m_dir.filePath("server.log"));
    server.setStandardErrorFile(m_dir.filePath("server.log"));
    // Detached, because the local QProcess ends with this function and the server must not.
    QVERIFY(server.startDetached(&m_serverPid));
    // The socket appearing in the file system is the sign that clients can connect.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_socket), 10000);
    // Set before the audio system exists, and inherited by the ffmpeg and parec processes that the
    // tests start.
    qputenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("HOME", m_dir.path().toUtf8());
    // False lists every device, so the sink and its monitor are found whichever the defaults are.
    m_system = std::make_unique<RtAudioSystem>(false);
    AudioSystem::install(m_system.get());
}

void TestPulse::cleanupTestCase()
{
    // The streams end before their server does.
    if (m_system)
        for (unsigned i = 0; i < 4; ++i)
            if (RtAudioDeviceProxy *proxy = m_system->deviceProxy(i))
                proxy->stop();
    AudioSystem::install(nullptr);
    if (m_serverPid > 0)
        ::kill(pid_t(m_serverPid), SIGTERM);
}

void TestPulse::listsTheNullSinkAndItsMonitor()
{
    QStringList names;
    for (unsigned i = 0; i < 4; ++i)
        if (RtAudioDeviceProxy *proxy = m_system->deviceProxy(i))
            names << QString::fromStdString(proxy->deviceInfo().name);
    QVERIFY2(names.contains("Monitor of Null Output"), qPrintable(names.join(", ")));
    QVERIFY2(names.contains("Null Output"), qPrintable(names.join(", ")));
    bool monitor = false;
    for (LiveAudioSource *input : m_system->inputs())
        monitor = monitor || input->displayName() == "Monitor of Null Output";
    QVERIFY(monitor);
}

void TestPulse::toneReachesTheBassChannel()
{
    LiveAudioSource *monitor = nullptr;
    for (LiveAudioSource *input : m_system->inputs())
        if (input->displayName() == "Monitor of Null Output")
            monitor = input;
    QVERIFY(monitor);
    AudioAnalysisDevice device(monitor);
    QVERIFY(device.open());
    QVERIFY(device.start());
    QCOMPARE(monitor->sampleRateAttribute()->value(), 44100);

    // The audio input service analyses only channels that someone observes.
    CFControlEventObserver<Channel> watch;
    // The callbacks do nothing; it is their being registered that counts.
    for (Channel *channel : {device.bass(), device.treble()})
        channel->addValueObserver(&watch, [](const Channel &, const CFValue &) {});

    QProcess tone;
    // -re paces the tone in real time. Its 30 s outlast the wait of up to 20 s and the ten
    // measured steps that follow.
    tone.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                          "aevalsrc=sin(2*PI*430.66*t):s=44100:c=stereo", "-t", "30", "-f", "pulse", "-device",
                          "null", "korvalite-tone"});
    QVERIFY(tone.waitForStarted());
    // The tone reaches the monitor once the tool and the server are under
    // way; then a few steps of the device, 60 ms apart.
    QElapsedTimer timer;
    timer.start();
    // Polls until the tone shows. When the time runs out the loop simply ends, and the bass check
    // below then reports the failure.
    while (device.bass()->value().doubleValue <= 0.8 && timer.elapsed() < 20000) {
        device.processPendingInput();
        waitMs(60);
    }
    // The lowest bass and the highest treble of ten steps are kept, so one bad step is enough to
    // fail.
    double bass = 1;
    double treble = 0;
    for (int i = 0; i < 10; ++i) {
        device.processPendingInput();
        bass = std::min(bass, device.bass()->value().doubleValue);
        treble = std::max(treble, device.treble()->value().doubleValue);
        waitMs(60);
    }
    // Stopped before the checks, since a failing check returns at once.
    tone.kill();
    tone.waitForFinished(10000);
    QVERIFY2(bass > 0.8, qPrintable(QString::number(bass)));
    QVERIFY2(treble < 0.1, qPrintable(QString::number(treble)));
    device.close();
}

void TestPulse::movieTrackPlaysAtItsVolume()
{
    const QString recording = m_dir.filePath("track.raw");
    QProcess recorder;
    recorder.setStandardOutputFile(recording);
    // Both channels of SineTrack are equal, so one recorded channel is enough to measure the
    // level.
    recorder.start("parec", {"--device=null.monitor", "--format=float32le", "--rate=44100", "--channels=1", "--raw"});
    QVERIFY(recorder.waitForStarted());
    waitMs(300);
    SineTrack track(1000.0, 0.8f);
    std::unique_ptr<AudioTrackPlayer> player(m_system->createTrackPlayer(&track));
    QVERIFY(player);
    QVERIFY(static_cast<RtAudioTrackPlayer *>(player.get())->output());
    player->volume = 0.5f;
    // The loudest half second of what the recorder wrote so far.
    const auto loudest = [&recording] {
        // Opened afresh at each call because parec is still appending. A file that cannot be
        // opened counts as silence.
        QFile file(recording);
        if (!file.open(QIODevice::ReadOnly))
            return 0.0;
        const QByteArray data = file.readAll();
        const auto *samples = reinterpret_cast<const float *>(data.constData());
        // The division drops a last sample that is only partly written.
        const int count = data.size() / 4;
        double best = 0;
        // Windows of 22050 samples, half a second, start every 4410, a tenth of a second. A
        // recording of one second gives six of them; one shorter than half a second gives none and
        // the result is 0.
        for (int start = 0; start + 22050 <= count; start += 4410) {
            double sum = 0;
            for (int i = start; i < start + 22050; ++i)
                sum += double(samples[i]) * double(samples[i]);
            best = std::max(best, std::sqrt(sum / 22050.0));
        }
        return best;
    };
    // Two seconds of sound, counted from when it first shows in the recording.
    QElapsedTimer timer;
    timer.start();
    while (loudest() < 0.1 && timer.elapsed() < 20000)
        waitMs(200);
    waitMs(2000);
    // The player goes before the track it reads, which is a local of this function.
    player.reset();
    waitMs(300);
    recorder.terminate();
    recorder.waitForFinished(5000);
    const double best = loudest();
    // A sine's RMS is its amplitude over the square root of 2: 0.8 * 0.5 / 1.414 is about 0.283,
    // and 5 percent of that is allowed either way.
    const double expected = 0.8 * 0.5 / std::sqrt(2.0);
    QVERIFY2(std::fabs(best - expected) < 0.05 * expected,
             qPrintable(QString("RMS %1, expected %2").arg(best).arg(expected)));
}

KORVALITE_TEST_MAIN(TestPulse)
#include "tst_pulse.moc"
