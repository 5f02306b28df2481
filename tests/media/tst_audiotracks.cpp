#include "tests/support/testmain.h"

#include "core/attributecontainer.h"
#include "core/attributekeys.h"
#include "media/ffmpeg/ffmpegaudiotrack.h"
#include "media/mediatimeline.h"
#include "tests/support/logcapture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int Rate = FFAudioTrack::OutputSampleRate;

// A timeline on its own, as a player carries it.
class TestTimeline : public AttributeContainer, public MediaWithTimeline
{
public:
    TestTimeline() { addTimelineAttributes(*this); }

    double currentMediaTime() const override { return 0; }
    void onPlay() override {}
    void onPause() override {}
    void onSeek(double) override {}
    void onSpeedChanged(double) override {}
    void onLoopRangeChanged(double, double) override {}
    void onLoopingModeChanged(int) override {}

    using MediaWithTimeline::setDuration;
};

// Plays the part of the movie player: opens an audio file, makes the track and
// decodes the file for it under a player mutex, seeking like the player does.
class TestOwner : public FFAudioTrackOwner
{
public:
    ~TestOwner() override
    {
        track.reset();
        avformat_close_input(&format);
    }

    bool open(const QString &path)
    {
        if (avformat_open_input(&format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
            return false;
        if (avformat_find_stream_info(format, nullptr) < 0)
            return false;
        for (unsigned i = 0; i < format->nb_streams && !track; ++i) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                stream = static_cast<int>(i);
                track = FFAudioTrack::create(*this, format, stream);
            }
        }
        if (!track)
            return false;
        timeline.setDuration(static_cast<double>(format->duration) / 1e6);
        timeline.setLoopRange(0, timeline.duration());
        return true;
    }

    MediaWithTimeline &audioTimeline() override { return timeline; }
    std::int64_t audioTimeOrigin() const override { return 0; }
    void requestSeekFromAudio(double, double ahead) override { lastAhead.store(ahead); }
    double audioLookAheadFps() const override { return 25.0; }

    bool decodeAudioAt(int streamIndex, double t) override
    {
        std::lock_guard<std::recursive_mutex> lock(playerMutex);
        ++decodeCalls;
        if (!decodeFromFile.load())
            return true;
        if (streamIndex != stream)
            return false;
        const std::int64_t target = static_cast<std::int64_t>(t * 1e6);
        if (track->hasBufferAt(target))
            return true;
        if (target < lastTarget || target > lastPacket + 2000000) {
            av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD);
            track->flushDecoder();
            decodedUpTo = -1;
            lastPacket = -1;
        }
        lastTarget = target;
        AVPacket *packet = av_packet_alloc();
        const AVRational base = format->streams[stream]->time_base;
        while (decodedUpTo < target && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) {
                const std::int64_t dts = packet->dts == AV_NOPTS_VALUE ? 0 : packet->dts;
                const std::int64_t time = av_rescale(dts, base.num * std::int64_t(1000000), base.den);
                lastPacket = time;
                track->decodePacket(*packet, time, decodedUpTo, startOffset);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        return true;
    }

    // The player's reset: under its mutex, the track mutex inside.
    void resetDecoding()
    {
        std::lock_guard<std::recursive_mutex> lock(playerMutex);
        track->clearBuffers();
        decodedUpTo = -1;
    }

    TestTimeline timeline;
    AVFormatContext *format = nullptr;
    std::unique_ptr<FFAudioTrack> track;
    int stream = -1;
    std::recursive_mutex playerMutex;
    std::int64_t decodedUpTo = -1;
    std::int64_t startOffset = -1;
    std::int64_t lastTarget = -1;
    std::int64_t lastPacket = -1;
    // Off: decoding "succeeds" without reading, so a test fills the track itself.
    std::atomic<bool> decodeFromFile{true};
    std::atomic<int> decodeCalls{0};
    std::atomic<double> lastAhead{-1.0};
};

std::vector<float> pull(FFAudioTrack &track, int frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames) * track.channelCount(), 1.0f);
    track.readSamples(samples.data(), static_cast<int>(samples.size() * sizeof(float)));
    return samples;
}

// Pulls in blocks of an audio callback's size, like the audio output.
std::vector<float> pullInBlocks(FFAudioTrack &track, int frames, int block = 512)
{
    std::vector<float> all;
    while (frames > 0) {
        const std::vector<float> part = pull(track, std::min(block, frames));
        all.insert(all.end(), part.begin(), part.end());
        frames -= block;
    }
    return all;
}

// Frequency of channel 0 from its rising zero crossings, interpolated.
double measuredFrequency(const std::vector<float> &samples, int channels, int skipFrames)
{
    double first = -1, last = -1;
    int periods = -1;
    const int frames = static_cast<int>(samples.size()) / channels;
    for (int i = skipFrames + 1; i < frames; ++i) {
        const float a = samples[(i - 1) * channels];
        const float b = samples[i * channels];
        if (a < 0 && b >= 0) {
            const double at = (i - 1) + a / (a - b);
            if (first < 0)
                first = at;
            last = at;
            ++periods;
        }
    }
    if (periods <= 0)
        return 0;
    return periods * Rate / (last - first);
}

double rms(const std::vector<float> &samples, int channels, int channel, int skipFrames)
{
    double sum = 0;
    int n = 0;
    for (std::size_t i = static_cast<std::size_t>(skipFrames) * channels + channel; i < samples.size(); i += channels) {
        sum += double(samples[i]) * samples[i];
        ++n;
    }
    return n ? std::sqrt(sum / n) : 0;
}

// Level of the test file "levels": 0.2 in the first second, 0.4 in the
// second, 0.6 in the third.
const char *LevelsSource = "aevalsrc=exprs=0.2*(1+floor(t)):s=44100:d=3";
// The media time in seconds as the sample value, for following the position.
const char *RampSource = "aevalsrc=exprs=t:s=44100:d=3";

} // namespace

class TestAudioTracks : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString makeFile(const QString &name, const QStringList &arguments)
    {
        const QString path = m_dir.filePath(name);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y"} + arguments + QStringList{path});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
            return QString();
        }
        return path;
    }

    QString makeAudio(const QString &name, const char *source, const char *codec = "pcm_f32le")
    {
        return makeFile(name, {"-f", "lavfi", "-i", source, "-c:a", codec});
    }

    // An opened owner playing at speed 1 over the whole file from start. The
    // track is never enabled, so no fade in shapes the samples (the pull
    // itself does not look at the flag).
    std::unique_ptr<TestOwner> playing(const QString &path, double start)
    {
        std::unique_ptr<TestOwner> owner(new TestOwner);
        if (!owner->open(path))
            return nullptr;
        owner->timeline.play();
        // The first position set replaces -1 without a cross-fade.
        owner->track->seekTo(start);
        return owner;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The track's format is what the audio output reads, whatever the stream
    // holds; samples are interleaved and keep their pitch.
    void deliversFloat44100Interleaved_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("container");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("streamRate");

        QTest::newRow("float stereo at 44100 Hz")
            << "aevalsrc=exprs=sin(440*2*PI*t)|0:s=44100:d=1" << "pcm_f32le" << "wav" << 2 << 44100;
        QTest::newRow("16-bit stereo at 48000 Hz")
            << "aevalsrc=exprs=sin(440*2*PI*t)|0:s=48000:d=1" << "pcm_s16le" << "wav" << 2 << 48000;
        QTest::newRow("planar float stereo at 48000 Hz")
            << "aevalsrc=exprs=sin(440*2*PI*t)|0:s=48000:d=1" << "mp2" << "mkv" << 2 << 48000;
        QTest::newRow("16-bit mono at 22050 Hz")
            << "aevalsrc=exprs=sin(440*2*PI*t):s=22050:d=1" << "pcm_s16le" << "wav" << 1 << 22050;
        QTest::newRow("16-bit six channels at 48000 Hz")
            << "aevalsrc=exprs=sin(440*2*PI*t)|0|0|0|0|0:c=5.1:s=48000:d=1" << "pcm_s16le" << "wav" << 6 << 48000;
    }

    void deliversFloat44100Interleaved()
    {
        QFETCH(QString, source);
        QFETCH(QString, codec);
        QFETCH(QString, container);
        QFETCH(int, channels);
        QFETCH(int, streamRate);

        const QString path = makeFile("sine." + container,
                                      {"-f", "lavfi", "-i", source, "-c:a", codec});
        QVERIFY(!path.isEmpty());
        TestOwner owner;
        QVERIFY(owner.open(path));
        FFAudioTrack &track = *owner.track;
        QCOMPARE(track.sampleFormat(), int(AudioTrack::Float32Interleaved));
        QCOMPARE(track.sampleRate(), 44100);
        QCOMPARE(track.channelCount(), channels);
        QCOMPARE(track.streamRate(), streamRate);

        track.setActive(true);
        owner.timeline.play();
        // Half a second, after the fade in and any encoder delay.
        const std::vector<float> samples = pullInBlocks(track, Rate / 2);
        const int skip = 2000;
        QVERIFY2(std::fabs(rms(samples, channels, 0, skip) - std::sqrt(0.5)) < 0.05,
                 qPrintable(QString::number(rms(samples, channels, 0, skip))));
        for (int c = 1; c < channels; ++c)
            QVERIFY2(rms(samples, channels, c, skip) < 0.01, qPrintable(QString("channel %1").arg(c)));
        const double frequency = measuredFrequency(samples, channels, skip);
        QVERIFY2(std::fabs(frequency - 440) < 4.4, qPrintable(QString::number(frequency)));
        QVERIFY(std::fabs(track.position() - 0.5) < 1e-9);
    }

    // Enabling fades in from silence: the first 50 frames rise from 2 % to
    // 100 % of the decoded level.
    void enablingFadesIn()
    {
        const QString path = makeAudio("levels.wav", LevelsSource);
        TestOwner owner;
        QVERIFY(owner.open(path));
        owner.track->setActive(true);
        QVERIFY(owner.track->isActive());
        owner.timeline.play();

        const std::vector<float> samples = pull(*owner.track, 60);
        for (int i = 0; i < 60; ++i) {
            const float expected = i < 50 ? 0.2f * (1.0f - float(49 - i) / 50) : 0.2f;
            QVERIFY2(std::fabs(samples[i] - expected) < 1e-6f,
                     qPrintable(QString("frame %1: %2, expected %3").arg(i).arg(samples[i]).arg(expected)));
        }
        QCOMPARE(samples[0], 0.2f * 0.02f);

        // Enabling again (a new audio player) fades in anew.
        owner.track->setActive(false);
        owner.track->setActive(true);
        const std::vector<float> again = pull(*owner.track, 2);
        QVERIFY(std::fabs(again[0] - 0.2f * 0.02f) < 1e-6f);
    }

    // A seek cross-fades: the first frame is 98 % of the old position's audio
    // and 2 % of the new one, moving linearly to the new over 50 frames.
    void seekCrossFades()
    {
        const QString path = makeAudio("levels.wav", LevelsSource);
        TestOwner owner;
        QVERIFY(owner.open(path));
        owner.track->setActive(true);
        owner.timeline.play();
        pull(*owner.track, 1000);

        owner.track->seekTo(2.5);
        QCOMPARE(owner.track->position(), 2.5);
        const std::vector<float> samples = pull(*owner.track, 60);
        for (int i = 0; i < 60; ++i) {
            const float mix = i < 50 ? float(49 - i) / 50 : 0.0f;
            const float expected = 0.6f * (1.0f - mix) + 0.2f * mix;
            QVERIFY2(std::fabs(samples[i] - expected) < 1e-6f,
                     qPrintable(QString("frame %1: %2, expected %3").arg(i).arg(samples[i]).arg(expected)));
        }
        QVERIFY(std::fabs(samples[0] - (0.98f * 0.2f + 0.02f * 0.6f)) < 1e-6f);
        QVERIFY(std::fabs(owner.track->position() - (2.5 + 60.0 / Rate)) < 1e-9);
    }

    // The loop rules of the pull: a loop wraps within the same pull without a
    // fade (the audio is cut hard to the loop start), play-once holds at the
    // loop end and marks the run finished.
    void loopsWithinOnePull_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("loopStart");
        QTest::addColumn<double>("loopEnd");
        QTest::addColumn<double>("start");
        QTest::addColumn<float>("levelBefore");
        QTest::addColumn<float>("levelAfter");
        QTest::addColumn<int>("changeFrame");
        QTest::addColumn<double>("endPosition");
        QTest::addColumn<bool>("finished");

        // Each pull is 8820 frames (0.2 s) from start.
        QTest::newRow("loop forwards wraps to the loop start")
            << 0 << 1.0 << 0.5 << 1.5 << 1.4 << 0.4f << 0.2f << 4410 << 0.6 << false;
        QTest::newRow("loop backwards wraps to the loop end")
            << 0 << -1.0 << 0.5 << 1.5 << 0.6 << 0.2f << 0.4f << 4410 << 1.4 << false;
        QTest::newRow("loop over the end of the movie continues from 0")
            << 0 << 1.0 << 2.5 << 0.5 << 2.9 << 0.6f << 0.2f << 4410 << 0.1 << false;
        QTest::newRow("play once holds at the loop end")
            << 1 << 1.0 << 0.5 << 1.5 << 1.4 << 0.4f << 0.4f << -1 << 1.5 << true;
    }

    void loopsWithinOnePull()
    {
        QFETCH(int, mode);
        QFETCH(double, speed);
        QFETCH(double, loopStart);
        QFETCH(double, loopEnd);
        QFETCH(double, start);
        QFETCH(float, levelBefore);
        QFETCH(float, levelAfter);
        QFETCH(int, changeFrame);
        QFETCH(double, endPosition);
        QFETCH(bool, finished);

        const QString path = makeAudio("levels.wav", LevelsSource);
        std::unique_ptr<TestOwner> owner = playing(path, start);
        QVERIFY(owner);
        owner->timeline.setLoopRange(loopStart, loopEnd);
        owner->timeline.setLoopingMode(mode);
        owner->timeline.setSpeed(speed);
        QVERIFY(!owner->timeline.isFinished());

        const std::vector<float> samples = pull(*owner->track, 8820);
        QCOMPARE(samples[0], levelBefore);
        int change = -1;
        for (int i = 1; i < int(samples.size()); ++i) {
            if (samples[i] != samples[i - 1]) {
                change = i;
                break;
            }
        }
        if (changeFrame < 0) {
            QCOMPARE(change, -1);
        } else {
            QVERIFY2(std::abs(change - changeFrame) <= 2, qPrintable(QString::number(change)));
            // No fade at the wrap: the first frame after it is the loop start's
            // audio at full level.
            QCOMPARE(samples[change], levelAfter);
            QCOMPARE(samples.back(), levelAfter);
        }
        QVERIFY2(std::fabs(owner->track->position() - endPosition) < 1e-4,
                 qPrintable(QString::number(owner->track->position(), 'f', 6)));
        QCOMPARE(owner->timeline.isFinished(), finished);
    }

    void tinyLoopsPullPromptly_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("loopStart");
        QTest::addColumn<double>("loopEnd");
        QTest::addColumn<float>("level");

        // Levels: 0.2 in the first second, 0.4 in the second, 0.6 in the third.
        QTest::newRow("1 ns") << 1.0 << 0.5 << 0.5 + 1e-9 << 0.2f;
        QTest::newRow("1 ps") << 1.0 << 0.5 << 0.5 + 1e-12 << 0.2f;
        QTest::newRow("1 ps backwards") << -1.0 << 1.5 << 1.5 + 1e-12 << 0.4f;
        QTest::newRow("wrapped 1 ps over the end of the movie") << 1.0 << 2.5 << 2.5 - 3.0 + 1e-12 << 0.6f;
    }

    // A loop far shorter than a sample: each sample wraps at once, the pull
    // returns promptly with the loop's sound. Stepping length by length never
    // ended for 1 ps.
    void tinyLoopsPullPromptly()
    {
        QFETCH(double, speed);
        QFETCH(double, loopStart);
        QFETCH(double, loopEnd);
        QFETCH(float, level);

        const QString path = makeAudio("levels.wav", LevelsSource);
        std::unique_ptr<TestOwner> owner = playing(path, loopStart);
        QVERIFY(owner);
        // A wrapped loop ends before it starts; set directly, as a project
        // file would.
        owner->timeline.setLoopRange(0, 3);
        std::dynamic_pointer_cast<AttributeT<double, NA_DOUBLE>>(owner->timeline.attributeAt(AttributeKeys::LOOP_START))
            ->setValue(loopStart);
        std::dynamic_pointer_cast<AttributeT<double, NA_DOUBLE>>(owner->timeline.attributeAt(AttributeKeys::LOOP_END))
            ->setValue(loopEnd < 0 ? 1e-12 : loopEnd);
        owner->timeline.setSpeed(speed);

        QElapsedTimer timer;
        timer.start();
        const std::vector<float> samples = pull(*owner->track, 4410);
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(samples.back(), level);
        QVERIFY2(owner->timeline.isInLoop(owner->track->position()),
                 qPrintable(QString::number(owner->track->position(), 'g', 17)));
    }

    // Speed 0 or a paused timeline: silence, the position stays, nothing is
    // decoded and no look-ahead is posted.
    void silenceWhenStoppedOrPaused_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("paused");
        QTest::newRow("speed 0") << 0.0 << false;
        QTest::newRow("paused") << 1.0 << true;
    }

    void silenceWhenStoppedOrPaused()
    {
        QFETCH(double, speed);
        QFETCH(bool, paused);
        const QString path = makeAudio("levels.wav", LevelsSource);
        std::unique_ptr<TestOwner> owner = playing(path, 1.25);
        QVERIFY(owner);
        owner->timeline.setSpeed(speed);
        if (paused)
            owner->timeline.pause();
        const int decodes = owner->decodeCalls.load();
        owner->lastAhead.store(-1);

        const std::vector<float> samples = pull(*owner->track, 1000);
        for (float s : samples)
            QCOMPARE(s, 0.0f);
        QCOMPARE(owner->track->position(), 1.25);
        QCOMPARE(owner->decodeCalls.load(), decodes);
        QCOMPARE(owner->lastAhead.load(), -1.0);
    }

    // The position moves by speed / 44100 per output frame and each frame is
    // the stream sample at that time, read by whole-sample steps.
    void speedStepsThePosition_data()
    {
        QTest::addColumn<double>("speed");
        QTest::newRow("speed 1") << 1.0;
        QTest::newRow("speed 2") << 2.0;
        QTest::newRow("half speed") << 0.5;
        QTest::newRow("backwards") << -1.0;
    }

    void speedStepsThePosition()
    {
        QFETCH(double, speed);
        const QString path = makeAudio("ramp.wav", RampSource);
        std::unique_ptr<TestOwner> owner = playing(path, 1.5);
        QVERIFY(owner);
        owner->timeline.setSpeed(speed);

        const int frames = 4410;
        const std::vector<float> samples = pull(*owner->track, frames);
        for (int i = 0; i < frames; i += 97) {
            const double expected = 1.5 + i * speed / Rate;
            QVERIFY2(std::fabs(samples[i] - expected) <= 1.5 / Rate,
                     qPrintable(QString("frame %1: %2, expected %3").arg(i).arg(samples[i]).arg(expected)));
        }
        QVERIFY(std::fabs(owner->track->position() - (1.5 + frames * speed / Rate)) < 1e-9);
        // The video worker is asked for ten frames (at 25 fps) ahead.
        QVERIFY(std::fabs(owner->lastAhead.load() - (owner->track->position() + speed * 10 / 25)) < 1e-9);
    }

    // A gap shorter than 99999 µs between two blocks is jumped over once per
    // pull; a longer one plays as silence.
    void gapsBetweenBlocks_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("gapMicroseconds");
        QTest::addColumn<bool>("bridged");
        QTest::newRow("short gap forwards") << 1.0 << 50000 << true;
        QTest::newRow("short gap backwards") << -1.0 << 50000 << true;
        QTest::newRow("long gap forwards") << 1.0 << 150000 << false;
    }

    void gapsBetweenBlocks()
    {
        QFETCH(double, speed);
        QFETCH(int, gapMicroseconds);
        QFETCH(bool, bridged);

        const QString path = makeAudio("levels.wav", LevelsSource);
        TestOwner owner;
        QVERIFY(owner.open(path));
        owner.decodeFromFile = false;
        FFAudioTrack &track = *owner.track;
        // Block a: [0, 0.1 s) at 0.3; block b: 0.1 s long at 0.7 after the gap.
        const std::vector<float> a(4410, 0.3f), b(4410, 0.7f);
        const std::int64_t bStart = 100000 + gapMicroseconds;
        track.addBuffer(0, a.data(), std::uint32_t(a.size() * sizeof(float)));
        track.addBuffer(bStart, b.data(), std::uint32_t(b.size() * sizeof(float)));
        QCOMPARE(track.bufferCount(), 2);

        owner.timeline.setSpeed(speed);
        owner.timeline.play();
        const double start = speed > 0 ? 0.09 : bStart / 1e6 + 0.01;
        track.seekTo(start);
        const int frames = 1323; // 30 ms
        const std::vector<float> samples = pull(track, frames);

        int zeros = 0;
        for (float s : samples)
            zeros += s == 0.0f;
        const float target = speed > 0 ? 0.7f : 0.3f;
        if (bridged) {
            QCOMPARE(zeros, 0);
            QCOMPARE(samples.back(), target);
            // The position jumped to the other block: 10 ms to the gap, then
            // the rest of the pull from the block's edge.
            const double edge = speed > 0 ? bStart / 1e6 : (100000 - 1) / 1e6;
            const double expected = edge + speed * (frames - 441) / double(Rate);
            QVERIFY2(std::fabs(track.position() - expected) < 2.0 / Rate,
                     qPrintable(QString::number(track.position(), 'f', 6)));
        } else {
            QVERIFY(zeros > 800);
            QVERIFY(std::fabs(track.position() - (start + frames * speed / Rate)) < 1e-9);
        }
    }

    // The blocks farthest from the position go first when the budget is
    // exceeded; a block the pull read last may go too, and the next pull
    // must not read it any more.
    void evictionDropsTheFarthestBlock()
    {
        const QString path = makeAudio("levels.wav", LevelsSource);
        TestOwner owner;
        QVERIFY(owner.open(path));
        owner.decodeFromFile = false;
        FFAudioTrack &track = *owner.track;
        track.setBudgetMiB(1);
        track.seekTo(10.0);

        // Blocks of half a MiB, about 2.97 s long.
        const std::vector<float> half(131072, 0.5f);
        const auto add = [&](double seconds) {
            track.addBuffer(std::int64_t(seconds * 1e6), half.data(), std::uint32_t(half.size() * sizeof(float)));
        };
        add(0);
        add(9);
        add(20);
        QCOMPARE(track.bytesBuffered(), std::int64_t(3 * 524288));
        add(12); // over budget: the block at 20 s (10 s away) goes
        QCOMPARE(track.bufferCount(), 3);
        QVERIFY(track.hasBufferAt(0));
        QVERIFY(track.hasBufferAt(9500000));
        QVERIFY(track.hasBufferAt(12500000));
        QVERIFY(!track.hasBufferAt(20500000));
        QCOMPARE(track.bytesBuffered(), std::int64_t(3 * 524288));
    }

    void evictedCachedBlockIsNotReadAgain()
    {
        const QString path = makeAudio("levels.wav", LevelsSource);
        TestOwner owner;
        QVERIFY(owner.open(path));
        owner.decodeFromFile = false;
        FFAudioTrack &track = *owner.track;
        track.setBudgetMiB(0);
        owner.timeline.play();

        const std::vector<float> a(4410, 0.3f), far(4410, 0.9f);
        track.addBuffer(0, a.data(), std::uint32_t(a.size() * sizeof(float)));
        track.seekTo(0.01);
        std::vector<float> samples = pull(track, 10);
        QCOMPARE(samples.back(), 0.3f);

        // With no budget the new block pushes out the one the pull reads.
        track.addBuffer(2000000, far.data(), std::uint32_t(far.size() * sizeof(float)));
        QCOMPARE(track.bufferCount(), 1);
        QVERIFY(!track.hasBufferAt(10000));
        samples = pull(track, 10);
        for (float s : samples)
            QCOMPARE(s, 0.0f);
    }

    // Decoding keeps the blocks tiled: each ends one microsecond before the
    // next packet starts; the player's stream times follow; a block that a
    // later packet does not follow is cut, one the packet replaces goes.
    void decodedBlocksTileTheStream()
    {
        const QString path = makeAudio("levels.wav", LevelsSource, "pcm_s16le");
        TestOwner owner;
        QVERIFY(owner.open(path));
        // Forward from the start, as playback decodes (a target more than 2 s
        // ahead would seek).
        QVERIFY(owner.decodeAudioAt(owner.stream, 1.5));
        QVERIFY(owner.decodeAudioAt(owner.stream, 2.99));
        FFAudioTrack &track = *owner.track;
        QVERIFY(track.bufferCount() > 1);
        QCOMPARE(owner.startOffset, std::int64_t(0));
        QVERIFY(owner.decodedUpTo > 2900000);
        for (std::int64_t t = 0; t < owner.decodedUpTo; t += 997)
            QVERIFY2(track.hasBufferAt(t), qPrintable(QString::number(t)));
        std::int64_t bytes = track.bytesBuffered();
        QVERIFY(bytes > 0);

        // Adding again where a block starts changes nothing.
        const int count = track.bufferCount();
        const std::vector<float> one(100, 1.0f);
        track.addBuffer(0, one.data(), 400);
        QCOMPARE(track.bufferCount(), count);
        QCOMPARE(track.bytesBuffered(), bytes);

        // Trimmed: the first block now ends at 1000 µs.
        track.trimBuffer(0, 1000);
        QVERIFY(track.hasBufferAt(1000));
        QVERIFY(!track.hasBufferAt(1001));
        // Not later: the block containing the time goes.
        track.trimBuffer(500, 500);
        QVERIFY(!track.hasBufferAt(500));
        QCOMPARE(track.bufferCount(), count - 1);
        QVERIFY(track.bytesBuffered() < bytes);

        owner.resetDecoding();
        QCOMPARE(track.bufferCount(), 0);
        QCOMPARE(track.bytesBuffered(), std::int64_t(0));
    }

    void creationFailsCleanly()
    {
        const QString video = makeFile("video.mkv", {"-f", "lavfi", "-i", "testsrc=d=0.2:s=32x32", "-c:v", "mpeg4"});
        QVERIFY(!video.isEmpty());
        AVFormatContext *format = nullptr;
        QVERIFY(avformat_open_input(&format, video.toLocal8Bit().constData(), nullptr, nullptr) >= 0);
        QVERIFY(avformat_find_stream_info(format, nullptr) >= 0);
        TestOwner owner;
        LogCapture log;
        QVERIFY(!FFAudioTrack::create(owner, format, 0));
        QVERIFY(!FFAudioTrack::create(owner, format, 7));
        QVERIFY(log.contains("LOG: FFMPEG: Cannot get audio codec for stream 0"));
        QVERIFY(log.contains("LOG: FFMPEG: Cannot get audio codec for stream 7"));
        avformat_close_input(&format);
    }

    // The audio output pulls on its own thread while the main thread seeks,
    // enables and resets: no crash, no data race (run under the sanitizers),
    // the position always within the movie.
    void pullWhileSeekingFromAnotherThread()
    {
        const QString path = makeAudio("levels.wav", LevelsSource, "pcm_s16le");
        TestOwner owner;
        QVERIFY(owner.open(path));
        FFAudioTrack &track = *owner.track;
        track.setActive(true);
        owner.timeline.play();

        std::atomic<bool> done{false};
        std::atomic<bool> outOfRange{false};
        std::thread audio([&] {
            std::vector<float> block(512 * track.channelCount());
            for (int i = 0; i < 400; ++i) {
                track.readSamples(block.data(), int(block.size() * sizeof(float)));
                for (float s : block)
                    if (!(s >= -1.0f && s <= 1.0f))
                        outOfRange = true;
            }
            done = true;
        });

        std::mt19937 random(7);
        std::uniform_real_distribution<double> anywhere(0.0, 3.0);
        int round = 0;
        while (!done.load()) {
            track.seekTo(anywhere(random));
            if (round % 3 == 0)
                track.setActive(round % 2 == 0);
            if (round % 7 == 0)
                owner.resetDecoding();
            if (round % 11 == 0)
                track.setOutputParameters(round, 2, 3);
            const double p = track.position();
            if (!(p >= 0.0 && p <= 3.0))
                outOfRange = true;
            (void)track.bytesBuffered();
            ++round;
            std::this_thread::yield();
        }
        audio.join();
        QVERIFY(!outOfRange.load());
        QVERIFY(round > 0);
    }
};

KORVALITE_TEST_MAIN(TestAudioTracks)
#include "tst_audiotracks.moc"
