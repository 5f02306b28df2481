/*
 * A table of fake devices stands in for the sound hardware, and the tests check what the proxy
 * opens, what the audio system lists and which samples the output mixes. They fill the table
 * first, then build a proxy or a system on it, and drive the stream by hand with pump(), so no
 * audio thread is involved. Looks for inputs depend on time, which the tests that need it move
 * with a manual clock. The table counts opens and closes and can be told to fail, which makes the
 * error paths repeatable.
 */
#include "tests/support/testmain.h"

#include "audio/rtaudiodeviceproxy.h"
#include "audio/rtaudiosystem.h"
#include "audio/rtliveaudiosource.h"
#include "tests/audio/fakeaudio.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"

#include <cmath>
#include <memory>

// Lets QTest carry the list of rates in a data column and QFETCH take it out again.
Q_DECLARE_METATYPE(std::vector<unsigned>)

// The device proxy, the audio system's devices and the mixing output, over a
// fake device table.
class TestRtAudio : public QObject
{
    Q_OBJECT

private slots:
    void proxyOpensAtTheChosenRate_data();
    void proxyOpensAtTheChosenRate();
    void sameInputCallbackOpensOnce();
    void outputOnlyUserKeepsAnInputSide();
    void removingBothUsersClosesTheStream();
    void openButStoppedStreamIsClosedBeforeTheNextOpen();
    void deviceWithoutRatesIsRefused();
    void streamCallbackFeedsBothSides();

    void inputsAreNamedAndKeyedOnce();
    void deviceWithoutInputMakesOnlyAProxy();
    void inputOnlyDeviceHasNoOutput();
    void noSoundHardwareLeavesPlayersSilent();
    void aFailingDeviceIsLoggedOnceUntilItChanges();
    void everyDeviceIsListedWithoutTheDefaultOnlyFlag();

    void mixing_data();
    void mixing();
    void twoPlayersAddUnclipped();
    void removedPlayerFadesOut();
    void zeroVolumeStillReadsTheTrack();
    void playerLifeBracketsTheTrack();
};

void TestRtAudio::proxyOpensAtTheChosenRate_data()
{
    QTest::addColumn<std::vector<unsigned>>("rates");
    QTest::addColumn<int>("rate");
    QTest::addColumn<unsigned>("frames");
    // The rows fix the choice of rate: 44100 is taken over 48000, 48000 over 96000 whichever is
    // listed first, and 32000 over 22050.
    QTest::newRow("44.1 and 48 kHz") << std::vector<unsigned>{44100, 48000} << 44100 << 735u;
    QTest::newRow("48 and 96 kHz") << std::vector<unsigned>{48000, 96000} << 48000 << 800u;
    QTest::newRow("96 and 48 kHz listed backwards") << std::vector<unsigned>{96000, 48000} << 48000 << 800u;
    // A buffer is 1/60 s rounded down: 32000 / 60 = 533.3 gives 533 frames.
    QTest::newRow("22.05 and 32 kHz") << std::vector<unsigned>{22050, 32000} << 32000 << 533u;
}

void TestRtAudio::proxyOpensAtTheChosenRate()
{
    QFETCH(std::vector<unsigned>, rates);
    QFETCH(int, rate);
    QFETCH(unsigned, frames);
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Card", 2, 1, rates)};
    RtAudioDeviceProxy proxy(0);
    // Setting a callback is what opens and starts the stream; there is no separate call for it.
    QVERIFY(proxy.setInputCallback(1, [](void *, unsigned, double) {}));
    QCOMPARE(proxy.streamSampleRate(), rate);
    QCOMPARE(proxy.streamBufferFrames(), frames);
    FakeAudioBackend *stream = table.streamOn(0);
    QVERIFY(stream);
    // The backend is asked as well as the proxy, so that what the proxy reports is what was really
    // opened.
    QCOMPARE(stream->sampleRate, unsigned(rate));
    QCOMPARE(stream->bufferFrames, frames);
    QVERIFY(stream->isStreamRunning());
}

void TestRtAudio::sameInputCallbackOpensOnce()
{
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Mic", 0, 1)};
    RtAudioDeviceProxy proxy(0);
    QVERIFY(proxy.setInputCallback(1, [](void *, unsigned, double) {}));
    // A different callback with the same channel count: it is accepted without opening the stream
    // again.
    QVERIFY(proxy.setInputCallback(1, [](void *, unsigned, double) {}));
    QCOMPARE(table.opens, 1);
    QCOMPARE(proxy.openCount(), 1);
}

void TestRtAudio::outputOnlyUserKeepsAnInputSide()
{
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Duplex", 2, 2)};
    RtAudioDeviceProxy proxy(0);
    QVERIFY(proxy.setOutputCallback(2, [](void *, unsigned, double) {}));
    QCOMPARE(proxy.streamOutputChannels(), 2);
    // No input was asked for, yet the stream is opened with one input channel, not the two that
    // the device has.
    QCOMPARE(proxy.streamInputChannels(), 1);
    QCOMPARE(table.streamOn(0)->outputChannels, 2u);
    QCOMPARE(table.streamOn(0)->inputChannels, 1u);
}

void TestRtAudio::removingBothUsersClosesTheStream()
{
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Duplex", 2, 1)};
    RtAudioDeviceProxy proxy(0);
    QVERIFY(proxy.setInputCallback(1, [](void *, unsigned, double) {}));
    QVERIFY(proxy.setOutputCallback(2, [](void *, unsigned, double) {}));
    QVERIFY(proxy.removeInputCallback());
    // The output user still holds the stream open; it closes when the last of the two leaves.
    QVERIFY(proxy.isStreamOpen());
    QVERIFY(proxy.removeOutputCallback());
    QVERIFY(!proxy.isStreamOpen());
    QVERIFY(!table.streamOn(0));
    // Without a stream the latency is 0 and not the last value measured.
    QCOMPARE(proxy.latency(), 0.0);
}

void TestRtAudio::openButStoppedStreamIsClosedBeforeTheNextOpen()
{
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Flaky", 2, 1)};
    RtAudioDeviceProxy proxy(0);
    LogCapture log;
    // Opening succeeds and starting then fails, which leaves the proxy with a stream to clean up.
    table.failStart = true;
    QVERIFY(!proxy.setInputCallback(1, [](void *, unsigned, double) {}));
    QVERIFY(log.contains("Exception catched opening audio device Flaky"));
    // The stream that never ran is not left open behind.
    QVERIFY(!proxy.isStreamOpen());
    table.failStart = false;
    QVERIFY(proxy.setOutputCallback(2, [](void *, unsigned, double) {}));
    QVERIFY(proxy.isStreamRunning());
    // Two opens, the failed attempt and the good one, against one close, that of the failed
    // attempt: the second stream is still running.
    QCOMPARE(table.opens, 2);
    QCOMPARE(table.closes, 1);
}

void TestRtAudio::deviceWithoutRatesIsRefused()
{
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Mute", 2, 1, {})};
    RtAudioDeviceProxy proxy(0);
    LogCapture log;
    QVERIFY(!proxy.setInputCallback(1, [](void *, unsigned, double) {}));
    // Refused before the backend is asked to open anything.
    QCOMPARE(table.opens, 0);
    QVERIFY(log.contains("Audio device Mute lists no sample rate"));
}

void TestRtAudio::streamCallbackFeedsBothSides()
{
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Duplex", 2, 1)};
    RtAudioDeviceProxy proxy(0);
    unsigned outputBytes = 0;
    unsigned inputBytes = 0;
    QVERIFY(proxy.setOutputCallback(2, [&](void *, unsigned bytes, double) { outputBytes = bytes; }));
    QVERIFY(proxy.setInputCallback(1, [&](void *, unsigned bytes, double) { inputBytes = bytes; }));
    std::vector<float> out(735 * 2), in(735);
    table.streamOn(0)->pump(out.data(), in.data(), 735);
    // The callbacks are given bytes, not frames: 735 frames of two four-byte floats are 5880 bytes
    // on the output side, and one input channel makes 2940.
    QCOMPARE(outputBytes, 735u * 2u * 4u);
    QCOMPARE(inputBytes, 735u * 4u);
    QVERIFY(proxy.latency() > 0.0);
}

void TestRtAudio::inputsAreNamedAndKeyedOnce()
{
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Apple Inc.: Mic", 0, 1)};
    // Built before the system, so that the system's looks for inputs run on this clock from the
    // start.
    ManualClock clock;
    RtAudioSystem system(true);
    int added = 0;
    CFContainerObserver<AudioSystem, LiveAudioSource *> observer;
    // Only the first of the three callbacks counts. Registered before the first call of inputs(),
    // it sees the source being added by that call.
    system.addObserver(
        &observer, [&added](const AudioSystem &, LiveAudioSource *&) { ++added; },
        [](const AudioSystem &, LiveAudioSource *&) {}, [](const AudioSystem &, LiveAudioSource *&) {});
    const std::vector<LiveAudioSource *> inputs = system.inputs();
    QCOMPARE(int(inputs.size()), 1);
    // The part of the device name up to the colon is dropped, and what remains also makes the key
    // in the URL.
    QCOMPARE(inputs[0]->displayName(), std::string("Mic"));
    QCOMPARE(inputs[0]->urlAttribute()->value(), std::string("audioin/Mic"));
    QCOMPARE(inputs[0]->driverName(), std::string("Rt Audio"));
    QCOMPARE(added, 1);
    // Just over a second, so that the next inputs() looks at the devices again; it must recognise
    // the source it has and not add a second one.
    clock.advanceMs(1001);
    QCOMPARE(int(system.inputs().size()), 1);
    QCOMPARE(added, 1);
}

void TestRtAudio::deviceWithoutInputMakesOnlyAProxy()
{
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Speakers", 2, 0)};
    RtAudioSystem system(true);
    QVERIFY(system.inputs().empty());
    // The proxy does not depend on an input: a device with only outputs gets one as well.
    QVERIFY(system.deviceProxy(0));
    QCOMPARE(int(table.backends.size()), 2);
}

void TestRtAudio::inputOnlyDeviceHasNoOutput()
{
    FakeAudioDevices table;
    table.devices = {FakeAudioDevices::device("Speakers", 2, 0), FakeAudioDevices::device("Mic", 0, 1)};
    RtAudioSystem system(true);
    LogCapture log;
    QVERIFY(!system.getOutput(1));
    QVERIFY(log.contains("LOG: Cannot get device proxy or device proxy has no audio output: 1"));
    QVERIFY(system.getOutput(0));
    // One output per device: asking again gives the same object, so all players on the device
    // share a mix.
    QCOMPARE(system.getOutput(0), system.getOutput(0));
}

void TestRtAudio::noSoundHardwareLeavesPlayersSilent()
{
    FakeAudioDevices table;
    table.failDeviceInfo = true;
    RtAudioSystem system(true);
    LogCapture log;
    QueueTrack track(44100, 2);
    {
        std::unique_ptr<AudioTrackPlayer> player(system.createTrackPlayer(&track));
        // Creation does not fail for want of hardware. The player is real and activates its track,
        // but its output is null.
        QVERIFY(player);
        QVERIFY(track.isActive());
        QVERIFY(!static_cast<RtAudioTrackPlayer *>(player.get())->output());
    }
    QVERIFY(!track.isActive());
    QVERIFY(log.contains("LOG: Cannot get device proxy or device proxy has no audio output: 0"));
    QVERIFY(log.contains("LOG: Error: could not get audio output device 0"));
    QVERIFY(system.inputs().empty());
    // Either wording is accepted, because the failure can be reported from the check for inputs or
    // by RtAudio itself.
    QVERIFY(log.contains("LOG: Exception catched checking for audio input (with RtAudio)") ||
            log.contains("LOG: RtAudio error: RtApi: device ID is invalid!"));
}

// The inputs are looked for once a second for as long as the program runs:
// a machine without sound says so once, not at every look, and again once the
// answer changed.
void TestRtAudio::aFailingDeviceIsLoggedOnceUntilItChanges()
{
    FakeAudioDevices table;
    table.failDeviceInfo = true;
    ManualClock clock;
    RtAudioSystem system(true);
    LogCapture log;
    const QString failure = QStringLiteral("LOG: RtAudio error: RtApi: device ID is invalid!");
    // Each turn moves the clock past the one second between looks, so these are five real looks
    // and not one remembered answer.
    for (int look = 0; look < 5; ++look) {
        QVERIFY(system.inputs().empty());
        clock.advanceMs(1001);
    }
    QCOMPARE(log.texts().filter(failure).size(), 1);

    // A microphone is plugged in: it becomes the input.
    table.failDeviceInfo = false;
    table.devices = {FakeAudioDevices::device("Mic", 0, 1)};
    // The loop above ended by moving the clock, so this call looks again and finds the microphone.
    QCOMPARE(int(system.inputs().size()), 1);
    clock.advanceMs(1001);
    QCOMPARE(int(system.inputs().size()), 1);
    QCOMPARE(log.texts().filter(failure).size(), 1);

    // The default input moves to a device that cannot be described: said
    // again, once.
    table.defaultInput = 3;
    for (int look = 0; look < 5; ++look) {
        clock.advanceMs(1001);
        // The input already found stays listed while the default cannot be described.
        QCOMPARE(int(system.inputs().size()), 1);
    }
    // The total over the whole test: one message from the first failure and one from this new one.
    QCOMPARE(log.texts().filter(failure).size(), 2);
}

void TestRtAudio::everyDeviceIsListedWithoutTheDefaultOnlyFlag()
{
    FakeAudioDevices table;
    // Listed in reverse of their names, so that the order checked below cannot come from the
    // table.
    table.devices = {FakeAudioDevices::device("B in", 0, 1), FakeAudioDevices::device("A in", 0, 2),
                     FakeAudioDevices::device("Out", 2, 0)};
    table.defaultInput = 0;
    RtAudioSystem all(false);
    const std::vector<LiveAudioSource *> inputs = all.inputs();
    QCOMPARE(int(inputs.size()), 2);
    // In key order.
    QCOMPARE(inputs[0]->displayName(), std::string("A in"));
    QCOMPARE(inputs[1]->displayName(), std::string("B in"));
    RtAudioSystem defaultOnly(true);
    // The same table with the flag set: of the two inputs, just the default one remains.
    QCOMPARE(int(defaultOnly.inputs().size()), 1);
}

namespace {

// A system with one output device of the given layout, its stream open.
struct OutputBench
{
    OutputBench(unsigned channels, unsigned rate)
    {
        // The table is filled before the system is built on it, and its single rate leaves the
        // proxy no choice.
        table.devices = {FakeAudioDevices::device("Out", channels, 0, {rate})};
        system = std::make_unique<RtAudioSystem>(true);
    }
    // Renders one buffer the way the driver would, sized by the channels the stream was opened
    // with: 735 stereo frames are 1470 floats. The fill of 99 exposes samples that the output
    // fails to write.
    std::vector<float> render(unsigned frames)
    {
        RtAudioOutput *output = system->getOutput(0);
        std::vector<float> buffer(std::size_t(frames) * output->proxy()->streamOutputChannels(), 99.f);
        table.streamOn(0)->pump(buffer.data(), nullptr, frames);
        return buffer;
    }
    // Declared before the system, so that it is destroyed after it.
    FakeAudioDevices table;
    std::unique_ptr<RtAudioSystem> system;
};

// Value i is i * step, so a sample tells its own place in the track.
std::vector<float> ramp(int count, float step)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[std::size_t(i)] = float(i) * step;
    return values;
}

} // namespace

// The rows cover equal layouts, one channel spread over two, two folded into one, surplus channels
// dropped, and a track slower than its device.
void TestRtAudio::mixing_data()
{
    QTest::addColumn<unsigned>("deviceChannels");
    QTest::addColumn<unsigned>("deviceRate");
    QTest::addColumn<int>("trackChannels");
    QTest::addColumn<int>("trackRate");
    QTest::addColumn<float>("volume");
    QTest::newRow("mono on stereo") << 2u << 44100u << 1 << 44100 << 0.5f;
    QTest::newRow("stereo on mono") << 1u << 44100u << 2 << 44100 << 0.8f;
    QTest::newRow("stereo on stereo") << 2u << 44100u << 2 << 44100 << 1.0f;
    QTest::newRow("44.1 on 48 kHz") << 2u << 48000u << 2 << 44100 << 1.0f;
    QTest::newRow("six channels on stereo") << 2u << 44100u << 6 << 44100 << 0.25f;
    QTest::newRow("six channels on mono") << 1u << 44100u << 6 << 44100 << 1.0f;
}

void TestRtAudio::mixing()
{
    QFETCH(unsigned, deviceChannels);
    QFETCH(unsigned, deviceRate);
    QFETCH(int, trackChannels);
    QFETCH(int, trackRate);
    QFETCH(float, volume);
    OutputBench bench(deviceChannels, deviceRate);
    QueueTrack track(trackRate, trackChannels);
    const unsigned frames = deviceRate / 60;
    // How much of the track fills one device buffer: 800 frames at 48 kHz take 800 * 44100 / 48000
    // = 735 frames of the track.
    const int trackFrames = int(qint64(frames) * trackRate / deviceRate);
    // Every sample distinct, so that a wrong frame or channel shows.
    track.samples = ramp(trackFrames * trackChannels, 0.001f);
    std::unique_ptr<AudioTrackPlayer> player(bench.system->createTrackPlayer(&track));
    player->volume = volume;
    // The track holds exactly one buffer's worth, so a single render uses it up.
    const std::vector<float> out = bench.render(frames);
    // The block the track was asked for.
    QCOMPARE(track.bytesRead, trackFrames * trackChannels * 4);
    if (deviceRate == 48000u) {
        QCOMPARE(trackFrames, 735);
    }
    const int a = int(deviceChannels);
    for (int j = 0; j < int(frames); ++j) {
        // The rate is changed by picking the track frame at or before each output frame, without
        // interpolation. At 44.1 on 48 kHz, output frames 0 and 1 both take track frame 0, as 1 *
        // 44100 / 48000 rounds down to 0.
        const int s = int(qint64(j) * trackRate / int(deviceRate));
        const float *p = track.samples.data() + s * trackChannels;
        for (int k = 0; k < a; ++k) {
            float expected;
            // Equal layouts map channel to channel, mono goes to both sides, and stereo on mono is
            // averaged: frame 1 holds 0.002 and 0.003, which at volume 0.8 gives 0.005 * 0.8 * 0.5
            // = 0.002. With six channels the first two go to stereo and the first alone to mono.
            if (trackChannels == a)
                expected = p[k] * volume;
            else if (trackChannels == 1)
                expected = p[0] * volume;
            else if (trackChannels == 2 && a == 1)
                expected = (p[0] + p[1]) * volume * 0.5f;
            else
                expected = p[a == 2 ? k : 0] * volume;
            // Compared by hand for an absolute tolerance and a message that names the frame and
            // the channel.
            if (std::fabs(out[std::size_t(j * a + k)] - expected) > 1e-6f)
                QFAIL(qPrintable(QString("frame %1 channel %2: %3, expected %4")
                                     .arg(j)
                                     .arg(k)
                                     .arg(out[std::size_t(j * a + k)])
                                     .arg(expected)));
        }
    }
    if (deviceRate == 48000u) {
        // The last output frame takes track frame 734.
        QCOMPARE(out[799 * 2], track.samples[734 * 2]);
        QCOMPARE(out[799 * 2 + 1], track.samples[734 * 2 + 1]);
    }
}

void TestRtAudio::twoPlayersAddUnclipped()
{
    OutputBench bench(2, 44100);
    QueueTrack first(44100, 2);
    QueueTrack second(44100, 2);
    first.samples.assign(735 * 2, 0.75f);
    second.samples.assign(735 * 2, 0.5f);
    std::unique_ptr<AudioTrackPlayer> a(bench.system->createTrackPlayer(&first));
    std::unique_ptr<AudioTrackPlayer> b(bench.system->createTrackPlayer(&second));
    const std::vector<float> out = bench.render(735);
    // 0.75 + 0.5 goes past full scale and must come out as it is. These values are exact in
    // binary, so the comparison needs no tolerance.
    for (float sample : out)
        QCOMPARE(sample, 1.25f);
}

void TestRtAudio::removedPlayerFadesOut()
{
    OutputBench bench(2, 44100);
    QueueTrack track(44100, 2);
    // One whole buffer plus 64 samples, or 32 stereo frames, which are what the fade still reads.
    track.samples.assign(735 * 2 + 64, 1.f);
    // A plain pointer, because the player has to be deleted between two buffers.
    auto *player = bench.system->createTrackPlayer(&track);
    player->volume = 0.5f;
    bench.render(735);
    delete player;
    const std::vector<float> out = bench.render(735);
    // The gain falls with each sample, not with each frame, so the right channel is a step lower
    // than the left: 0.5, then 0.4921875, down to 0.5 / 64 at sample 63.
    for (int k = 0; k < 64; ++k)
        QCOMPARE(out[std::size_t(k)], 0.5f * float(64 - k) / 64.f);
    for (std::size_t k = 64; k < out.size(); ++k)
        QCOMPARE(out[k], 0.f);
    // The fade is played once.
    const std::vector<float> next = bench.render(735);
    QCOMPARE(*std::max_element(next.begin(), next.end()), 0.f);
    // The output stays started and renders silence.
    QVERIFY(bench.system->getOutput(0)->isStarted());
}

void TestRtAudio::zeroVolumeStillReadsTheTrack()
{
    OutputBench bench(2, 44100);
    QueueTrack track(44100, 2);
    track.samples.assign(735 * 2, 1.f);
    std::unique_ptr<AudioTrackPlayer> player(bench.system->createTrackPlayer(&track));
    player->volume = 0.f;
    const std::vector<float> out = bench.render(735);
    QCOMPARE(*std::max_element(out.begin(), out.end()), 0.f);
    // The position counts samples, so the whole buffer of 1470 was consumed. A muted track thus
    // keeps pace and does not resume from an old place when its volume comes back.
    QCOMPARE(track.readPosition, std::size_t(735 * 2));
}

// The track is active for exactly as long as its player exists.
void TestRtAudio::playerLifeBracketsTheTrack()
{
    OutputBench bench(2, 44100);
    QueueTrack track(44100, 1);
    QVERIFY(!track.isActive());
    auto *player = bench.system->createTrackPlayer(&track);
    QVERIFY(track.isActive());
    // A new player starts at full volume.
    QCOMPARE(player->volume.load(), 1.f);
    delete player;
    QVERIFY(!track.isActive());
}

KORVALITE_TEST_MAIN(TestRtAudio)
#include "tst_rtaudio.moc"
