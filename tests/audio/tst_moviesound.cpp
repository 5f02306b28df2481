/*
 * Movies generated by ffmpeg are played against a fake output device, and the samples pulled from
 * it are compared with the movie's own clock. running() replaces the device table and the
 * installed audio system, then starts and acquires a player; a test then seeks, lets the event
 * loop run and pulls 1/60 s buffers with render(). The fixture owns the installed system, so the
 * tests that call running() end by releasing and stopping their player and only then uninstalling
 * the system. The GL fixture is shared by the whole run and made current before a player is built.
 */
#include "tests/support/testmain.h"

#include "audio/rtaudiodeviceproxy.h"
#include "audio/rtaudiosystem.h"
#include "core/attribute.h"
#include "core/attributecontainer.h"
#include "core/attributekeys.h"
#include "media/avfoundationmovieplayer.h"
#include "media/avfoundationsound.h"
#include "platform/avfoundation/avplayer.h"
#include "tests/audio/fakeaudio.h"
#include "tests/support/glfixture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>

// The second movie player's sound through a track player of the audio system
// on a fake stereo output at 44.1 kHz. The clip's sound is a 600 Hz sine whose
// amplitude is its time over 20 s, so that a buffer's peak tells the movie
// time it came from.
class TestMovieSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void soundFollowsTheClockAndTheVolume_data();
    void soundFollowsTheClockAndTheVolume();
    void stoppingFadesOutAndLeavesTheOutput();
    void pausedIsSilent();
    void movieWithoutSoundPlaysSilent();
    void noAudioSystemPlaysSilent();

private:
    QString clip(const QString &name) const { return m_dir.filePath(name); }
    std::shared_ptr<AVFoundationMoviePlayer> running(const QString &name);
    // One 1/60 s buffer of the output, 735 stereo frames.
    std::vector<float> render();

    QTemporaryDir m_dir;
    std::unique_ptr<GlFixture> m_gl;
    // Declared before m_system so that it is destroyed after it: the system has streams open on
    // the devices of this table.
    std::unique_ptr<FakeAudioDevices> m_table;
    std::unique_ptr<RtAudioSystem> m_system;
};

namespace {

bool ffmpeg(const QStringList &arguments)
{
    QProcess process;
    // -nostdin keeps ffmpeg off the terminal's input and -y lets it overwrite. A missing
    // executable, a run of more than two minutes and a nonzero exit code all come back as false.
    process.start("ffmpeg", QStringList{"-v", "error", "-nostdin", "-y"} + arguments);
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

// from counts samples, not frames: on a stereo buffer, 64 skips the first 32 frames. A start at or
// past the end gives 0.
float peak(const std::vector<float> &samples, std::size_t from = 0)
{
    float best = 0.f;
    for (std::size_t i = from; i < samples.size(); ++i)
        best = std::max(best, std::fabs(samples[i]));
    return best;
}

// Keeps the event loop running while it waits, in slices of 2 ms, where a plain sleep would hold
// up events and timers.
void waitMs(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QTest::qWait(2);
}

} // namespace

void TestMovieSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_gl = std::make_unique<GlFixture>();
    QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
    // One expression makes a mono track, hence the channel count of 1 checked later. Float PCM
    // keeps the amplitude unrounded: 0.5 at 10 s, 0.15 at 3 s.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-f", "lavfi", "-i",
                    "aevalsrc=t/20*sin(2*PI*600*t):s=44100:d=20", "-t", "20", "-c:v", "mpeg4", "-q:v", "2",
                    "-c:a", "pcm_f32le", clip("ramp.mov")}));
    // No audio input at all, so the file has no sound track rather than a silent one.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-t", "3", "-c:v", "mpeg4", "-q:v", "2",
                    clip("silent.mov")}));
    // The same sound in a transport stream, whose time stamps start near
    // 1.5 s: the movie's time, and its sound's, count from the first frame.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-f", "lavfi", "-i",
                    "aevalsrc=t/20*sin(2*PI*600*t):s=44100:d=20", "-t", "20", "-c:v", "mpeg2video", "-q:v", "2",
                    "-c:a", "mp2", "-b:a", "384k", "-f", "mpegts", clip("ramp.ts")}));
}

void TestMovieSound::cleanupTestCase()
{
    m_gl.reset();
}

std::shared_ptr<AVFoundationMoviePlayer> TestMovieSound::running(const QString &name)
{
    // One device table at a time: the old one goes first.
    AudioSystem::install(nullptr);
    // Already uninstalled at this point, the system still has to go before the table it plays on.
    m_system.reset();
    m_table.reset();
    m_table = std::make_unique<FakeAudioDevices>();
    // With 44100 as the only rate the stream has to open at it, and 1/60 s is then 735 frames.
    m_table->devices = {FakeAudioDevices::device("Speakers", 2, 0, {44100})};
    m_system = std::make_unique<RtAudioSystem>(true);
    // Installed before the player starts, because a player that starts without an audio system
    // gets no sound, as noAudioSystemPlaysSilent() shows.
    AudioSystem::install(m_system.get());
    m_gl->makeCurrent();
    auto player = std::make_shared<AVFoundationMoviePlayer>(clip(name).toStdString());
    // A null result stands for a failed start or acquire; callers check it before they touch the
    // player.
    if (!player->start() || !player->acquire())
        return nullptr;
    return player;
}

std::vector<float> TestMovieSound::render()
{
    // 99 is far above any level these clips reach. Samples the stream leaves unwritten, or a whole
    // buffer when no stream is open, therefore fail the peak checks instead of passing as silence.
    std::vector<float> buffer(735 * 2, 99.f);
    if (FakeAudioBackend *stream = m_table->streamOn(0))
        stream->pump(buffer.data(), nullptr, 735);
    return buffer;
}

void TestMovieSound::soundFollowsTheClockAndTheVolume_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("seekTo");
    QTest::addColumn<float>("volume");
    QTest::newRow("at 10 s, level 1") << "ramp.mov" << true << 1.0 << 10.0 << 1.f;
    QTest::newRow("at 10 s, level 0.5") << "ramp.mov" << true << 0.5 << 10.0 << 0.5f;
    QTest::newRow("at 10 s, muted") << "ramp.mov" << false << 1.0 << 10.0 << 0.f;
    // A level above 1 amplifies and is not clamped: 3 s gives 3 / 20 * 2 = 0.3 as the expected
    // peak.
    QTest::newRow("at 3 s, level 2") << "ramp.mov" << true << 2.0 << 3.0 << 2.f;
    QTest::newRow("transport stream at 10 s") << "ramp.ts" << true << 1.0 << 10.0 << 1.f;
}

void TestMovieSound::soundFollowsTheClockAndTheVolume()
{
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QFETCH(double, level);
    QFETCH(double, seekTo);
    QFETCH(float, volume);
    auto player = running(name);
    QVERIFY(player);
    AVFoundationSound *sound = player->sound();
    QVERIFY(sound);
    QVERIFY(sound->trackPlayer());
    QVERIFY(sound->isActive());
    QCOMPARE(sound->channelCount(), 1);
    QCOMPARE(sound->sampleRate(), 44100);

    // As the media library hands the settings to a player of its own sound.
    setAttributeFromVariant(player->findAttribute(AttributeKeys::AUDIO_LEVEL), level);
    setAttributeFromVariant(player->findAttribute(AttributeKeys::AUDIO_ENABLED), enabled);
    player->onAttributesChanged({AttributeKeys::AUDIO_ENABLED, AttributeKeys::AUDIO_LEVEL});
    // Two attributes end up in one number: the level while sound is enabled, 0 while it is not.
    QCOMPARE(sound->trackPlayer()->volume.load(), volume);

    player->seek(seekTo);
    waitMs(100);
    int checked = 0;
    for (int i = 0; i < 30; ++i) {
        // Read right before the buffer is rendered, since the movie keeps running and the expected
        // peak moves with it.
        const double time = player->platformPlayer()->currentTime();
        const std::vector<float> out = render();
        // The mono track sounds on both channels.
        for (std::size_t f = 0; f < 735; ++f)
            QCOMPARE(out[2 * f], out[2 * f + 1]);
        // At 10 s and volume 0.5 this is 10 / 20 * 0.5 = 0.25. The tolerance of 0.02 equals 0.4 s
        // of movie time at volume 1; it grows with volumes above 1 so that it stays 0.4 s there
        // too.
        const double expected = time / 20.0 * double(volume);
        QVERIFY2(std::fabs(double(peak(out)) - expected) < 0.02 * std::max(1.f, volume),
                 qPrintable(QString("peak %1 at %2 s, expected %3").arg(peak(out)).arg(time).arg(expected)));
        // A muted buffer is all zeros and has no sign changes to count.
        if (volume > 0.f) {
            // 600 Hz: ten whole periods in a buffer, twenty sign changes.
            int changes = 0;
            for (std::size_t f = 1; f < 735; ++f)
                changes += (out[2 * f] > 0.f) != (out[2 * f - 2] > 0.f);
            QVERIFY2(std::abs(changes - 20) <= 2, qPrintable(QString::number(changes)));
        }
        ++checked;
        waitMs(16);
    }
    QCOMPARE(checked, 30);
    player->release();
    player->stop();
    AudioSystem::install(nullptr);
}

void TestMovieSound::stoppingFadesOutAndLeavesTheOutput()
{
    auto player = running("ramp.mov");
    QVERIFY(player);
    QVERIFY(player->sound());
    player->seek(10.0);
    waitMs(100);
    // The amplitude near 10 s is about 0.5, so 0.4 leaves room for the clock.
    QVERIFY(peak(render()) > 0.4f);
    player->release();
    QVERIFY(!player->sound());
    // The next buffer starts with 32 frames of the sound ramping down, then
    // nothing; the one after is silent.
    const std::vector<float> fade = render();
    // 64 samples are 32 stereo frames, less than half of the 73.5 frames of one 600 Hz period, and
    // they are already ramping down. The peak depends on where in the wave the cut falls, hence
    // the low threshold.
    QVERIFY(peak(std::vector<float>(fade.begin(), fade.begin() + 64)) > 0.05f);
    QCOMPARE(peak(fade, 64), 0.f);
    // Zeros rather than the 99s of render() also show that the stream is still open and still
    // being filled.
    QCOMPARE(peak(render()), 0.f);
    player->stop();
    AudioSystem::install(nullptr);
}

void TestMovieSound::pausedIsSilent()
{
    auto player = running("ramp.mov");
    QVERIFY(player);
    player->seek(10.0);
    waitMs(100);
    QVERIFY(peak(render()) > 0.4f);
    player->platformPlayer()->pause();
    // There is no wait after the pause: the very next buffer must already be exactly zero, with no
    // fade tail.
    QCOMPARE(peak(render()), 0.f);
    player->platformPlayer()->play();
    QVERIFY(peak(render()) > 0.4f);
    // Backwards: no sound.
    player->platformPlayer()->setRate(-1.0);
    QCOMPARE(peak(render()), 0.f);
    player->release();
    player->stop();
    AudioSystem::install(nullptr);
}

void TestMovieSound::movieWithoutSoundPlaysSilent()
{
    auto player = running("silent.mov");
    QVERIFY(player);
    QCOMPARE(player->platformPlayer()->audioChannelCount(), 0);
    QVERIFY(!player->sound());
    // No player was ever attached: the output was never opened.
    QVERIFY(!m_table->streamOn(0));
    player->release();
    player->stop();
    AudioSystem::install(nullptr);
}

void TestMovieSound::noAudioSystemPlaysSilent()
{
    // running() would install an audio system, so the player is built by hand here.
    m_gl->makeCurrent();
    AudioSystem::install(nullptr);
    auto player = std::make_shared<AVFoundationMoviePlayer>(clip("ramp.mov").toStdString());
    QVERIFY(player->start());
    QVERIFY(player->acquire());
    // The movie's sound track is still recognised and the picture plays; only the sound object is
    // absent.
    QCOMPARE(player->platformPlayer()->audioChannelCount(), 1);
    QVERIFY(!player->sound());
    QVERIFY(player->platformPlayer()->isPlaying());
    player->release();
    player->stop();
}

KORVALITE_TEST_MAIN(TestMovieSound)
#include "tst_moviesound.moc"
