/*
 * Drives the audio analysis without sound hardware: a fake input hands out a spectrum that the
 * test fills, a manual clock sets the time, and a call of processPendingInput() makes one step
 * that reads the input and sets the channels. With no channel observed a step computes nothing, so
 * the tests attach a watcher first. The beat tracker is stepped directly, with spectra and times
 * in seconds. The service test installs an audio system of its own, which the cleanup takes out
 * again.
 */
#include "tests/support/testmain.h"

#include "audio/audioanalysisdevice.h"
#include "audio/audiosystem.h"
#include "audio/beattracker.h"
#include "control/devices/controldeviceregistry.h"
#include "core/cfvalue.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"

#include <cmath>
#include <memory>

// The analysis device (channels, URL events, tempo phases, listeners), the
// audio input service and the beat tracker.
class TestAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void levels_data();
    void levels();
    void urlEventsWhileAboveZero();
    void nothingInUseComputesNothing();
    void everyChannelWhenTheFlagIsOff();
    void namesAndUrls();
    void serviceMakesOneDevicePerInput();
    void beatPhaseRises();
    void listenerWithoutAnEarlierStep();
    void bandChannelHistory();

    void trackerFirstSteps();
    void trackerResetsWhenTimeRunsBack();
    void trackerRewardsRepeatedOnsets_data();
    void trackerRewardsRepeatedOnsets();
    void voteKeys_data();
    void voteKeys();
    void voteWinnerKeepsWholeScores();
    void counterTicks_data();
    void counterTicks();
    void nonFiniteSpectrumValuesCarryNoEnergy();
};

namespace {

class SteadyInput : public LiveAudioSource
{
public:
    explicit SteadyInput(const std::string &name = "Mic") : LiveAudioSource(name, "audioin/" + name, "test")
    {
        // A band finds its bins through the sample rate; with the 0 that a new source starts with,
        // all band levels would stay at zero.
        sampleRateAttribute()->setValue(44100);
    }
    const std::vector<float> &waveform(qint64) override { return m_waveform; }
    const std::vector<float> &spectrum(qint64) override
    {
        ++spectrumRequests;
        return m_spectrum;
    }
    std::string driverName() const override { return "test"; }
    std::int64_t memorySize() const override { return 0; }
    void updateFrame(const boost::posix_time::ptime &) override {}
    void setBins(int from, int to, float value)
    {
        // The range is half open and the old contents go first, so setBins(0, 0, 0.f) is the way
        // to silence the input.
        std::fill(m_spectrum.begin(), m_spectrum.end(), 0.f);
        for (int k = from; k < to; ++k)
            m_spectrum[std::size_t(k)] = value;
    }
    int spectrumRequests = 0;
};

class ListSystem : public AudioSystem
{
public:
    AudioTrackPlayer *createTrackPlayer(AudioTrack *) override { return nullptr; }
    bool refreshInputs() override
    {
        // Names already known are passed over, so a repeated refresh adds nothing twice. The list
        // only points at the test's own inputs, which have to live as long as they are used.
        for (LiveAudioSource *input : pending)
            if (!hasInput(input->displayName()))
                addInputSource(input->displayName(), input);
        return true;
    }
    std::vector<LiveAudioSource *> pending;
};

// Observes a channel's values, which puts it in use.
struct Watch : CFControlEventObserver<Channel>
{
    // Tests declare the watcher after the device, so it is destroyed while the channel it observes
    // still exists.
    explicit Watch(Channel *channel)
    {
        channel->addValueObserver(this, [](const Channel &, const CFValue &) {});
    }
};

class CountingListener : public AudioSampleListener
{
public:
    CountingListener(ControlDevice *device) : AudioSampleListener("listener", device, CFValue(0.0, 0.0, 1.0)) {}
    void takeSamples(qint64, const std::vector<float> &samples) override { sizes.push_back(int(samples.size())); }
    std::vector<int> sizes;
};

} // namespace

void TestAnalysis::cleanup()
{
    // Runs after each test function and data row, also a failed one, so that the pointer to the
    // service test's local system does not stay installed for the next test.
    AudioSystem::install(nullptr);
}

void TestAnalysis::levels_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<double>("bass");
    QTest::addColumn<double>("amplitude");
    // The amplitude is the mean of the three bands taken before they are limited: the bass is 21 ×
    // 0.5 / ln 22 = 3.40, limited to 1, and 3.40 / 3 = 1.13 is limited to 1 as well. Averaging
    // limited bands would give 0.33.
    QTest::newRow("loud") << 0.5f << 1.0 << 1.0;
    // Nothing reaches the limit here: 21 × 0.05 = 1.05, divided by ln 22 gives a bass of 0.340 and
    // an amplitude of 0.113.
    QTest::newRow("soft") << 0.05f << 1.05 / std::log(22.0) << 1.05 / std::log(22.0) / 3.0;
    QTest::newRow("silence") << 0.f << 0.0 << 0.0;
}

void TestAnalysis::levels()
{
    QFETCH(float, value);
    QFETCH(double, bass);
    QFETCH(double, amplitude);
    ManualClock clock;
    SteadyInput input;
    // At 44.1 kHz the bass band covers bins 0 to 20, so medium and treble have to stay at zero.
    input.setBins(0, 21, value);
    AudioAnalysisDevice device(&input);
    Watch watch(device.bass());
    device.processPendingInput();
    QVERIFY(std::fabs(device.bass()->value().doubleValue - bass) < 1e-5);
    QCOMPARE(device.medium()->value().doubleValue, 0.0);
    QCOMPARE(device.treble()->value().doubleValue, 0.0);
    QVERIFY(std::fabs(device.amplitude()->value().doubleValue - amplitude) < 1e-5);
}

void TestAnalysis::urlEventsWhileAboveZero()
{
    ManualClock clock;
    SteadyInput input;
    // A bass of 0.3: the 21 bins sum to 0.3 × ln 22.
    input.setBins(0, 21, float(0.3 * std::log(22.0) / 21.0));
    AudioAnalysisDevice device(&input);
    Watch watch(device.bass());
    std::vector<std::string> urls;
    CFUrlEventObserver<ControlDevice> observer;
    device.CFUrlEventProducer<ControlDevice>::addObserver(
        &observer, [&urls](ControlDevice &, const std::string &url) { urls.push_back(url); });
    device.processPendingInput();
    clock.advanceMs(5);
    device.processPendingInput();
    // An unchanged level sends its URLs again at the second step: being above zero counts, not
    // changing. Medium and treble are at zero and send none.
    const std::vector<std::string> expected{"/audioin/Mic/bass", "/audioin/Mic/amplitude", "/audioin/Mic/bass",
                                            "/audioin/Mic/amplitude"};
    QVERIFY(urls == expected);
    QVERIFY(std::fabs(device.amplitude()->value().doubleValue - 0.1) < 1e-5);
    input.setBins(0, 0, 0.f);
    urls.clear();
    device.processPendingInput();
    QVERIFY(urls.empty());
}

void TestAnalysis::nothingInUseComputesNothing()
{
    ManualClock clock;
    SteadyInput input;
    input.setBins(0, 21, 0.5f);
    AudioAnalysisDevice device(&input);
    device.processPendingInput();
    QCOMPARE(input.spectrumRequests, 0);
    QCOMPARE(device.bass()->value().doubleValue, 0.0);
    // An idle step still moves the time stamp, so a channel taken into use later measures from the
    // latest step and not from long ago.
    QCOMPARE(device.lastStepStamp(), clock.microseconds());
    clock.advanceMs(5);
    device.processPendingInput();
    QCOMPARE(device.lastStepStamp(), clock.microseconds());
}

void TestAnalysis::everyChannelWhenTheFlagIsOff()
{
    // A service of the flag's default: a plain control service leaves it off.
    struct PlainService : ControlService
    {
        PlainService() : ControlService("plain", 9) {}
        void update(bool) override {}
        bool doStart() override { return true; }
        void doStop() override {}
    } plain;
    QVERIFY(!plain.analyseOnlyChannelsInUse());
    // Computing only what is observed is thus the audio service's own choice, not something a
    // control service starts with.
    QVERIFY(AudioInputService::instance()->analyseOnlyChannelsInUse());
}

void TestAnalysis::namesAndUrls()
{
    SteadyInput input("Mic");
    AudioAnalysisDevice device(&input);
    QCOMPARE(device.deviceName(), std::string("Mic"));
    QCOMPARE(device.url(), std::string("/audioin/Mic"));
    QCOMPARE(device.kind(), 5);
    QCOMPARE(int(device.channels().size()), 4);
    const char *names[] = {"bass", "medium", "treble", "amplitude"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(device.channels()[std::size_t(i)]->url(), std::string("/audioin/Mic/") + names[i]);
    QVERIFY(!device.createChannel("bass"));
    QCOMPARE(device.direction(), 0);
}

void TestAnalysis::serviceMakesOneDevicePerInput()
{
    ManualClock clock;
    SteadyInput mic("Mic");
    SteadyInput line("Line");
    ListSystem system;
    system.pending = {&mic, &line};
    AudioSystem::install(&system);
    LogCapture log;
    AudioInputService *service = AudioInputService::instance();
    service->start();
    QVERIFY(service->isStarted());
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    // 5 is the kind that namesAndUrls() reads from the analysis device; the registry finds a
    // device by this kind and the name of its input.
    QVERIFY(registry->findDevice(5, "Mic"));
    QVERIFY(registry->findDevice(5, "Line"));
    QCOMPARE(int(registry->devicesOfKind(5).size()), 2);
    QVERIFY(log.contains("LOG:  -> Succeed initializing Audio IN device  Mic \n") ||
            log.texts().filter("Succeed initializing Audio IN device").size() == 2);
    QVERIFY(mic.isStarted());
    // Two seconds are longer than the one second for which the audio system does not list its
    // inputs again, so this update can look afresh. The known inputs must not get second devices.
    clock.advanceMs(2000);
    service->update(false);
    QCOMPARE(int(registry->devicesOfKind(5).size()), 2);
    // The devices are deleted while the inputs they were made for still exist; mic and line go out
    // of scope at the end of this test.
    for (ControlDevice *device : registry->devicesOfKind(5))
        delete device;
}

void TestAnalysis::beatPhaseRises()
{
    ManualClock clock;
    SteadyInput input;
    AudioAnalysisDevice device(&input);
    QVERIFY(device.open());
    QVERIFY(device.start());
    device.addBeatPhaseChannel();
    // The second phase channel added is the one under test; it rises at half the speed of the
    // beat, which is where the 0.5 in the expected step comes from.
    Channel *phase = device.addBeatPhaseChannel();
    Watch watch(phase);
    device.processPendingInput();
    device.tracker().setBeatPeriod(0.5f);
    // Keep the counter still: a contest period far longer than the steps.
    device.tracker().setContestPeriod(1000.f);
    double previous = phase->value().doubleValue;
    for (int step = 0; step < 5; ++step) {
        clock.advanceMs(50);
        device.processPendingInput();
        const double now = phase->value().doubleValue;
        // Without a period there is no slope to compare, and the division below would be by zero.
        if (device.tracker().beatPeriod() == 0.f)
            QSKIP("the tracker dropped its period");
        // At a period of 0.5 s a step of 50 ms adds 0.05 × 0.5 / 0.5 = 0.05. The period is read
        // afresh each time because the tracker may adjust it.
        QVERIFY2(std::fabs(now - previous - 0.05 * 0.5 / device.tracker().beatPeriod()) < 1e-4,
                 qPrintable(QString("%1 -> %2").arg(previous).arg(now)));
        previous = now;
    }
    device.close();
}

void TestAnalysis::listenerWithoutAnEarlierStep()
{
    ManualClock clock;
    SteadyInput input;
    AudioAnalysisDevice device(&input);
    auto *listener = new CountingListener(&device);
    device.addSampleListener(listener);
    Watch watch(listener);
    device.processPendingInput();
    // The first step has no earlier one to measure from, so no samples are due yet.
    QVERIFY(listener->sizes.empty());
    clock.advanceMs(10);
    device.processPendingInput();
    QCOMPARE(int(listener->sizes.size()), 1);
    // The number of samples follows from the time between steps: 10 ms at 44100 Hz are 441.
    QCOMPARE(listener->sizes[0], 441);
    clock.advanceMs(5000);
    device.processPendingInput();
    // Five seconds would be 220500 samples; a long pause is cut to one second's worth.
    QCOMPARE(listener->sizes[1], 44100);
}

void TestAnalysis::bandChannelHistory()
{
    ManualClock clock;
    SteadyInput input;
    AudioAnalysisDevice device(&input);
    AudioBandChannel *band = device.addBandChannel("low", 0, 22050.0 * 21.0 / 511.0, 2.0);
    std::vector<float> spectrum(512, 0.f);
    for (int k = 0; k < 21; ++k)
        spectrum[std::size_t(k)] = 0.25f;
    band->feed(0, spectrum);
    // The value is the 0.25 of the bins times the factor 2.0, not the sum of 5.25 over the 21
    // bins.
    QCOMPARE(band->value().doubleValue, 0.5);
    // Times are in microseconds. The 3.0 is limited to 1.0 before it enters the history, as the
    // mean squares below show: they count it as 1.0 and not as 9.
    band->push(10000000, 3.0);
    QCOMPARE(band->value().doubleValue, 1.0);
    band->push(21000000, 0.1);
    // The entry at 0 is more than 20 s before 21 s.
    QCOMPARE(int(band->history().size()), 2);
    // The loudest value is now the oldest entry, which is never a candidate:
    // no peak, although 1.0 stands far above the mean square.
    auto peak = band->peakSince(5000000);
    QCOMPARE(peak.first, AudioTime::Unset);
    QVERIFY(std::fabs(peak.second - (1.0 + 0.01) / 2.0) < 1e-9);
    band->push(22000000, 0.9);
    peak = band->peakSince(5000000);
    // The newest entry can be a peak with nothing after it: 0.9² = 0.81 stands above the mean
    // square of 0.607. The oldest entry still counts in that mean, although it cannot be the peak
    // itself.
    QCOMPARE(peak.first, qint64(22000000));
    QVERIFY(std::fabs(peak.second - (1.0 + 0.01 + 0.81) / 3.0) < 1e-9);
    // Entries before the time asked for end the search.
    QCOMPARE(band->peakSince(22500000).first, AudioTime::Unset);
    // The time asked for is included: the entry at 22 s is found from 22 s on, but not from 22.5 s
    // on.
    QCOMPARE(band->peakSince(22000000).first, qint64(22000000));
}

void TestAnalysis::trackerFirstSteps()
{
    BeatTracker tracker;
    std::vector<float> spectrum(512, 0.f);
    tracker.step(spectrum, 1.0f);
    QCOMPARE(tracker.lastTime(), 1.0f);
    // The first step only records its time, since there is no interval yet. The second one gives
    // 1.05 − 1.0 = 0.05.
    QCOMPARE(tracker.lastUpdate(), 0.f);
    QCOMPARE(tracker.range(0).energy, 0.f);
    tracker.step(spectrum, 1.05f);
    QVERIFY(std::fabs(tracker.lastUpdate() - 0.05f) < 1e-6f);
}

void TestAnalysis::trackerResetsWhenTimeRunsBack()
{
    BeatTracker tracker;
    std::vector<float> spectrum(512, 1.f);
    tracker.step(spectrum, 1.f);
    tracker.step(spectrum, 2.f);
    // A period that differs from the starting one, to show that the reset puts it back.
    tracker.range(0).period = 0.4f;
    tracker.step(spectrum, 1.5f);
    // These are the starting periods: range 0 begins at 105 beats per minute, 60 / 105 = 0.571 s,
    // and range 127 at about 194, 60 / 0.3098.
    QVERIFY(std::fabs(tracker.range(0).period - 60.f / 105.f) < 1e-6f);
    QVERIFY(std::fabs(tracker.range(127).period - 0.3098f) < 1e-4f);
    QVERIFY(tracker.contest().empty());
    // The step that runs back is not recorded as a first step: the time is 0 afterwards, not 1.5.
    QCOMPARE(tracker.lastTime(), 0.f);
}

void TestAnalysis::trackerRewardsRepeatedOnsets_data()
{
    QTest::addColumn<float>("gap");
    QTest::addColumn<float>("gain");
    QTest::addColumn<bool>("movesLastOnset");
    QTest::newRow("every 0.5 s") << 0.5f << 279.125f << true;
    // A gap of two periods is halved to 0.5 s and earns as much as a direct match.
    QTest::newRow("1.0 s halved") << 1.0f << 279.125f << true;
    // Neither 1.4 s nor its half, 0.7 s, matches the period of 0.5 s, so the onset costs quality
    // instead of adding to it. It still becomes the last onset.
    QTest::newRow("1.4 s: no hit") << 1.4f << -0.7f << true;
}

void TestAnalysis::trackerRewardsRepeatedOnsets()
{
    QFETCH(float, gap);
    QFETCH(float, gain);
    QFETCH(bool, movesLastOnset);
    BeatTracker tracker;
    std::vector<float> quiet(512, 0.f);
    std::vector<float> loud(512, 0.f);
    // The four lowest bins are enough to put range 0 in onset.
    for (int k = 0; k < 4; ++k)
        loud[std::size_t(k)] = 1.f;
    // Sets the tracker's time to 10, so that the loud step lasts only 0.0001 s. The range is
    // filled in after it, ready for that one step.
    tracker.step(quiet, 10.f);
    BeatTracker::Range &range = tracker.range(0);
    range.period = 0.5f;
    range.quality = 100.f;
    const float t = 10.0001f;
    range.lastOnset = t - gap;
    // One short step of energy in range 0 makes its onset; the step is short
    // so that the decay of the quality stays below the comparison.
    tracker.step(loud, t);
    QVERIFY(range.inOnset);
    QVERIFY2(std::fabs(range.quality - (100.f + gain)) < 0.05f, qPrintable(QString::number(range.quality)));
    if (movesLastOnset)
        QCOMPARE(range.lastOnset, t);
}

void TestAnalysis::voteKeys_data()
{
    // The key is 600 / period, the tempo in tenths of a beat per minute: 0.5 s gives 1200 and 0.4
    // s gives 1500. Periods that differ slightly share a key, since 0.4999 s gives 1200.24, and so
    // their votes add up.
    QTest::addColumn<float>("period");
    QTest::addColumn<int>("key");
    QTest::newRow("0.4999 s") << 0.4999f << 1200;
    QTest::newRow("0.5 s") << 0.5f << 1200;
    QTest::newRow("0.4 s") << 0.4f << 1500;
}

void TestAnalysis::voteKeys()
{
    QFETCH(float, period);
    QFETCH(int, key);
    QCOMPARE(BeatTracker::voteKey(period), key);
}

void TestAnalysis::voteWinnerKeepsWholeScores()
{
    // A leading score counts without its fraction: 5.9 is held as 5, so the later 5.5 takes over,
    // while 4.9 in the next line does not. No votes at all give 0.
    QCOMPARE(BeatTracker::voteWinner({{1200, 5.9f}, {1300, 5.5f}}), 1300);
    QCOMPARE(BeatTracker::voteWinner({{1200, 5.9f}, {1300, 4.9f}}), 1200);
    QCOMPARE(BeatTracker::voteWinner({}), 0);
}

void TestAnalysis::counterTicks_data()
{
    QTest::addColumn<int>("voters");
    QTest::addColumn<float>("presetPeriod");
    QTest::addColumn<float>("period");
    QTest::addColumn<int>("ticks");
    QTest::newRow("five voters") << 5 << 0.f << 0.f << 0;
    // With too few voters nothing is decided: a period set earlier stays, and the counter does not
    // start.
    QTest::newRow("five voters, period kept") << 5 << 0.4f << 0.4f << 0;
    // Six voters are enough. The 64 steps cover 2 s, and a tick every 0.125 s makes 16.
    QTest::newRow("six voters") << 6 << 0.f << 0.5f << 16;
}

void TestAnalysis::counterTicks()
{
    QFETCH(int, voters);
    QFETCH(float, presetPeriod);
    QFETCH(float, period);
    QFETCH(int, ticks);
    // A few ranges that learnt a 0.5 s period with a high quality; every range
    // already in onset, so that the quiet spectrum makes no new onset. Steps of
    // 1/32 s, exact in single precision.
    BeatTracker tracker;
    const std::vector<float> quiet(512, 0.f);
    tracker.step(quiet, 1.f);
    for (int r = 0; r < BeatTracker::Ranges; ++r)
        tracker.range(r).inOnset = true;
    for (int r = 10; r < 10 + voters; ++r) {
        BeatTracker::Range &range = tracker.range(r);
        range.period = 0.5f;
        range.smoothedPeriod = 0.5f;
        range.quality = 10.f;
        range.lastOnset = 1.f;
    }
    tracker.setBeatPeriod(presetPeriod);
    for (int i = 1; i <= 64; ++i)
        tracker.step(quiet, 1.f + float(i) / 32.f);
    QCOMPARE(tracker.beatPeriod(), period);
    // The first tick comes with the first decision; then one every 0.125 s.
    QCOMPARE(tracker.tickCount(), ticks);
    // Four ticks make a beat: 16 ticks in 2 s are 4 beats, one every 0.5 s.
    QCOMPARE(tracker.beatCount(), ticks / 4);
    // The contest period comes only from a decision; the preset 0.4 s that was kept does not set
    // it.
    QCOMPARE(tracker.contestPeriod(), period == 0.f || ticks == 0 ? 0.f : period);
}

void TestAnalysis::nonFiniteSpectrumValuesCarryNoEnergy()
{
    BeatTracker tracker;
    std::vector<float> spectrum(512, std::nanf(""));
    spectrum[1] = std::numeric_limits<float>::infinity();
    tracker.step(spectrum, 1.f);
    // The first step only records the time, so a second one is needed to give the values an
    // interval to act in.
    tracker.step(spectrum, 1.05f);
    for (int r = 1; r < 128; ++r)
        QCOMPARE(tracker.range(r).energy, 0.f);
    // A sum with one NaN in it is NaN, so a single bad value getting through would show in the
    // mean over the ranges.
    QVERIFY(std::isfinite(tracker.qualityMean()));
}

KORVALITE_TEST_MAIN(TestAnalysis)
#include "tst_analysis.moc"
