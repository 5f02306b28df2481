/*
 * Sends known samples through a fake sound device into the live input and compares the results
 * with values worked out by hand or by FFTW. Samples pass from pump() through the stream's
 * callback into a ring of 2048, from which the waveform and the spectrum are read; each is kept
 * for a fixed time on the manual clock before it is computed again. acquire() opens the stream, so
 * it has to come before any feeding. Attributes, band sums and the refresh of the input list are
 * checked on small subclasses that need no device.
 */
#include "tests/support/testmain.h"

#include "audio/rtaudiodeviceproxy.h"
#include "audio/rtaudiosystem.h"
#include "audio/rtliveaudiosource.h"
#include "audio/spectrum.h"
#include "tests/audio/fakeaudio.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <memory>

// The audio sources, the band levels and the live input's ring, waveform and
// spectrum.
class TestLiveInput : public QObject
{
    Q_OBJECT

private slots:
    void sourceAttributes_data();
    void sourceAttributes();
    void setLevel_data();
    void setLevel();
    void bands_data();
    void bands();
    void bandsWithoutRateReadNothing();
    void inputsRefreshAtMostOncePerSecond();

    void levelScalesTheRing_data();
    void levelScalesTheRing();
    void ringWraps();
    void waveformIsRecomputedEvery10Ms();
    void spectrumOfSines_data();
    void spectrumOfSines();
    void spectrumMatchesAnotherTransform();
    void spectrumNeedsAUser();
    void nonFiniteSamplesCountAsZero();
    void activationFailureIsLogged();

private:
    // A live input on a one-input fake device, acquired.
    struct Input
    {
        Input(int rate = 44100)
        {
            table.devices = {FakeAudioDevices::device("Mic", 0, 1, {unsigned(rate)})};
            proxy = std::make_unique<RtAudioDeviceProxy>(0);
            source = std::make_unique<RtLiveAudioSource>("Mic", "audioin/Mic", proxy.get());
        }
        void feed(const std::vector<float> &samples)
        {
            std::vector<float> copy = samples;
            // streamOn() returns null until a stream is open on device 0, so a test has to acquire
            // the source before it feeds it.
            table.streamOn(0)->pump(nullptr, copy.data(), unsigned(copy.size()));
        }
        // Declared first, so the table is installed before the proxy and the source are made, and
        // goes last, since members are destroyed in reverse order.
        FakeAudioDevices table;
        std::unique_ptr<RtAudioDeviceProxy> proxy;
        std::unique_ptr<RtLiveAudioSource> source;
    };
};

namespace {

// A live input whose spectrum the test sets.
class SteadyInput : public LiveAudioSource
{
public:
    SteadyInput() : LiveAudioSource("Steady", "audioin/Steady", "test") {}
    const std::vector<float> &waveform(qint64) override { return m_waveform; }
    const std::vector<float> &spectrum(qint64) override { return m_spectrum; }
    std::string driverName() const override { return "test"; }
    std::int64_t memorySize() const override { return 0; }
    void updateFrame(const boost::posix_time::ptime &) override {}
    void setBins(int from, int to, float value)
    {
        std::fill(m_spectrum.begin(), m_spectrum.end(), 0.f);
        for (int k = from; k < to; ++k)
            m_spectrum[std::size_t(k)] = value;
    }
    void setAll(std::vector<float> values) { m_spectrum = std::move(values); }
};

class PlainSource : public AudioSource
{
public:
    explicit PlainSource(int type) : AudioSource("S", "s", type, "p") {}
    KorBitmap *thumbnail() override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }
    void updateFrame(const boost::posix_time::ptime &) override {}
};

std::string text(const MediaSource &source, const char *key)
{
    // The cast is unchecked: the key has to name a string attribute that the source really has.
    return std::static_pointer_cast<AttributeT<std::string, NA_STRING>>(source.attributeAt(key))->value();
}

class CountingSystem : public AudioSystem
{
public:
    AudioTrackPlayer *createTrackPlayer(AudioTrack *) override { return nullptr; }
    bool refreshInputs() override
    {
        ++refreshes;
        return !fail;
    }
    int refreshes = 0;
    bool fail = false;
};

// A frequency of k / 1024 cycles per sample puts the tone exactly on bin k of a 1024-sample
// transform.
std::vector<float> sine(int count, double cyclesPerSample, float amplitude)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[std::size_t(i)] = float(amplitude * std::sin(2.0 * M_PI * cyclesPerSample * i));
    return values;
}

} // namespace

void TestLiveInput::sourceAttributes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("audioType");
    QTest::newRow("file") << 0 << "Audio File";
    QTest::newRow("live") << 1 << "Live";
    // A type that is neither 0 nor 1 gets an empty text, not an error.
    QTest::newRow("other") << 7 << "";
}

void TestLiveInput::sourceAttributes()
{
    QFETCH(int, type);
    QFETCH(QString, audioType);
    PlainSource source(type);
    QCOMPARE(QString::fromStdString(text(source, "AUDIO_TYPE")), audioType);
    QCOMPARE(QString::fromStdString(text(source, "MEDIA_TYPE")), QString("Audio"));
    QCOMPARE(source.sampleRateAttribute()->value(), 0);
    QVERIFY(source.start());
    QVERIFY(source.acquire());

    SteadyInput live;
    QCOMPARE(QString::fromStdString(text(live, "AUDIO_TYPE")), QString("Live"));
    QCOMPARE(live.level(), 1.0);
    QVERIFY(!live.thumbnail());
}

void TestLiveInput::setLevel_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("stored");
    QTest::newRow("negative") << -0.5 << 0.0;
    // Only the lower side is limited: 2.25 stays, so an input can be amplified, while −0.5 and NaN
    // both become 0.
    QTest::newRow("above one") << 2.25 << 2.25;
    QTest::newRow("not a number") << std::nan("") << 0.0;
}

void TestLiveInput::setLevel()
{
    QFETCH(double, level);
    QFETCH(double, stored);
    SteadyInput input;
    input.setLevel(level);
    QCOMPARE(input.level(), stored);
    QCOMPARE(input.levelAttribute()->value(), stored);
}

void TestLiveInput::bands_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<float>>("edges");
    QTest::addColumn<QVector<int>>("bins"); // first and end bin of each band
    // A bin is about 43 Hz wide at this rate, so the edge at 920 Hz falls at 920 / 43 = 21.4, and
    // bin 21 is the first of the next band. The bands share no bin and leave no gap between them.
    QTest::newRow("44.1 kHz, 3") << 44100 << 3 << QVector<float>{0, 920, 3150, 15500}
                                 << QVector<int>{0, 21, 21, 73, 73, 359};
    QTest::newRow("48 kHz, 3") << 48000 << 3 << QVector<float>{0, 920, 3150, 15500}
                               << QVector<int>{0, 19, 19, 67, 67, 330};
    QTest::newRow("44.1 kHz, 1") << 44100 << 1 << QVector<float>{0, 15500} << QVector<int>{0, 359};
    // Below about 31 kHz the top band stops at the last bin.
    QTest::newRow("22.05 kHz, 3") << 22050 << 3 << QVector<float>{0, 920, 3150, 15500}
                                  << QVector<int>{0, 42, 42, 146, 146, 512};
}

void TestLiveInput::bands()
{
    QFETCH(int, rate);
    QFETCH(int, count);
    QFETCH(QVector<float>, edges);
    QFETCH(QVector<int>, bins);
    SteadyInput input;
    input.sampleRateAttribute()->setValue(rate);
    // Bin k holds 1 + k / 1000: a wrong bin range changes the sum.
    std::vector<float> spectrum(512);
    for (int k = 0; k < 512; ++k)
        spectrum[std::size_t(k)] = 1.f + float(k) / 1000.f;
    input.setAll(spectrum);
    const std::vector<AudioBand> bands = input.bands(0, count);
    QCOMPARE(int(bands.size()), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(bands[std::size_t(i)].low, edges[i]);
        QCOMPARE(bands[std::size_t(i)].high, edges[i + 1]);
        const int first = bins[2 * i];
        const int end = bins[2 * i + 1];
        float sum = 0.f;
        for (int k = first; k < end; ++k)
            sum += spectrum[std::size_t(k)];
        // The sum is divided by the logarithm of the bin count plus one: 21 bins give ln 22. The
        // added one keeps a band of a single bin from dividing by ln 1 = 0.
        const float expected = float(double(sum) / std::log(double(end - first + 1)));
        QVERIFY2(std::fabs(bands[std::size_t(i)].level - expected) < 1e-5f * expected,
                 qPrintable(QString("band %1: %2, expected %3").arg(i).arg(bands[std::size_t(i)].level).arg(expected)));
    }
    // A count of zero or less gives no bands.
    QVERIFY(input.bands(0, 0).empty());
    QVERIFY(input.bands(0, -2).empty());

    // 24 bands at 44.1 kHz: the first is 0 to 100 Hz over bins 0 and 1.
    input.sampleRateAttribute()->setValue(44100);
    const std::vector<AudioBand> fine = input.bands(0, 24);
    QCOMPARE(fine[0].high, 100.f);
    // Two bins divide by ln 3: (1 + 1.001) / 1.0986 = 1.821.
    QCOMPARE(fine[0].level, float(double(spectrum[0] + spectrum[1]) / std::log(3.0)));
}

void TestLiveInput::bandsWithoutRateReadNothing()
{
    SteadyInput input;
    input.setBins(0, 512, 1.f);
    // The sample rate is still 0 here. The edges do not depend on it and come back as usual, but
    // no bins can be assigned to them, so the levels are 0 although each bin holds 1.
    const std::vector<AudioBand> bands = input.bands(0, 3);
    QCOMPARE(int(bands.size()), 3);
    for (const AudioBand &band : bands)
        QCOMPARE(band.level, 0.f);
    QCOMPARE(bands[2].high, 15500.f);
}

void TestLiveInput::inputsRefreshAtMostOncePerSecond()
{
    ManualClock clock;
    CountingSystem system;
    LogCapture log;
    system.fail = true;
    system.inputs();
    // A failed refresh starts the waiting time like a good one, so a listing that keeps failing is
    // not tried and logged at each call.
    QCOMPARE(system.refreshes, 1);
    QVERIFY(log.contains("LOG: Error listing audio inputs"));
    clock.advanceMs(500);
    system.inputs();
    QCOMPARE(system.refreshes, 1);
    clock.advanceMs(500);
    system.inputs();
    // Exactly 1000 ms have passed, which is not yet enough; the refresh comes at 1001 ms.
    QCOMPARE(system.refreshes, 1);
    clock.advanceMs(1);
    system.inputs();
    QCOMPARE(system.refreshes, 2);
}

void TestLiveInput::levelScalesTheRing_data()
{
    QTest::addColumn<double>("level");
    QTest::newRow("one") << 1.0;
    QTest::newRow("half") << 0.5;
    QTest::newRow("zero") << 0.0;
}

void TestLiveInput::levelScalesTheRing()
{
    QFETCH(double, level);
    ManualClock clock;
    Input input;
    QVERIFY(input.source->start());
    QVERIFY(input.source->acquire());
    QCOMPARE(input.source->sampleRateAttribute()->value(), 44100);
    input.source->setLevel(level);
    // Values that are not exact in double arithmetic at a level of 1.
    std::vector<float> samples = sine(2048, 0.0123, 0.7f);
    // Lies below the smallest normal float, about 1.2e-38, and has to come through the ring
    // without being flushed to zero.
    samples[5] = 1e-40f;
    input.feed(samples);
    const std::vector<float> &wave = input.source->waveform(clock.microseconds());
    for (int i = 0; i < 2048; ++i) {
        // A level of 1 has to return the very sample that came in. Other levels multiply in double
        // and round to float once.
        const float expected = level == 1.0 ? samples[std::size_t(i)] : float(double(samples[std::size_t(i)]) * level);
        // Comparing the bytes also tells −0 from 0, which a level of 0 makes out of negative
        // samples; == would take them as equal.
        QVERIFY(std::memcmp(&wave[std::size_t(i)], &expected, sizeof(float)) == 0);
    }
}

void TestLiveInput::ringWraps()
{
    ManualClock clock;
    Input input;
    QVERIFY(input.source->acquire());
    std::vector<float> all;
    for (int call = 0; call < 3; ++call) {
        std::vector<float> block(735);
        for (int i = 0; i < 735; ++i)
            block[std::size_t(i)] = float(call * 735 + i);
        input.feed(block);
        all.insert(all.end(), block.begin(), block.end());
    }
    // 3 × 735 = 2205 samples went in, so the ring has wrapped once and the next one goes to 2205 −
    // 2048 = 157.
    QCOMPARE(input.source->writePosition(), 157);
    const std::vector<float> &wave = input.source->waveform(clock.microseconds());
    QCOMPARE(wave[2047], float(3 * 735 - 1));
    // The waveform runs from oldest to newest wherever the ring's write position stands: the first
    // 157 samples are overwritten, so it begins with the value 157.
    QCOMPARE(wave[0], float(3 * 735 - 2048));
    // A delivery longer than the ring keeps its newest 2048 samples.
    std::vector<float> longBlock(5000);
    for (int i = 0; i < 5000; ++i)
        longBlock[std::size_t(i)] = float(-i);
    input.feed(longBlock);
    // The waveform read above is kept for 10 ms; without this wait the old values would come back.
    clock.advanceMs(10);
    const std::vector<float> &after = input.source->waveform(clock.microseconds());
    QCOMPARE(after[2047], -4999.f);
    // Of the 5000 samples the first 2952 are dropped, so the oldest one left is −2952.
    QCOMPARE(after[0], float(-(5000 - 2048)));
}

void TestLiveInput::waveformIsRecomputedEvery10Ms()
{
    ManualClock clock;
    Input input;
    QVERIFY(input.source->acquire());
    input.feed(std::vector<float>(735, 0.25f));
    // Copied on purpose: the source returns a reference to its own buffer, and comparing that
    // buffer with itself below would hold whatever it contains.
    const std::vector<float> first = input.source->waveform(clock.microseconds());
    input.feed(std::vector<float>(735, 0.5f));
    clock.advanceMs(5);
    QVERIFY(input.source->waveform(clock.microseconds()) == first);
    clock.advanceMs(5);
    // 5 + 5 ms: the waveform is renewed at exactly 10 ms, not only after it.
    QCOMPARE(input.source->waveform(clock.microseconds())[2047], 0.5f);
}

void TestLiveInput::spectrumOfSines_data()
{
    QTest::addColumn<float>("amplitude");
    QTest::addColumn<float>("bin63");
    QTest::addColumn<float>("bin64");
    QTest::addColumn<float>("bin65");
    // 0.2 × ln 128 for the neighbours: the Hann window's side bins hold half
    // of the peak's 256.
    QTest::newRow("full scale") << 1.f << 0.970406f << 1.f << 0.970406f;
    // The peak is 256 × 0.01 = 2.56, and 0.2 × ln 2.56 = 0.188; its neighbours hold half, 0.2 × ln
    // 1.28 = 0.049. At full scale the peak would be 0.2 × ln 256 = 1.109, which is limited to 1.
    QTest::newRow("amplitude 0.01") << 0.01f << 0.0494f << 0.188f << 0.0494f;
}

void TestLiveInput::spectrumOfSines()
{
    QFETCH(float, amplitude);
    QFETCH(float, bin63);
    QFETCH(float, bin64);
    QFETCH(float, bin65);
    ManualClock clock;
    Input input;
    QVERIFY(input.source->acquire());
    // 64 whole periods fit into the 1024 samples of the transform, so the tone sits on bin 64 and
    // spreads only to the two bins beside it.
    input.feed(sine(2048, 64.0 / 1024.0, amplitude));
    const std::vector<float> &spectrum = input.source->spectrum(clock.microseconds());
    QVERIFY2(std::fabs(spectrum[64] - bin64) < 2e-3f, qPrintable(QString::number(spectrum[64])));
    QVERIFY2(std::fabs(spectrum[63] - bin63) < 2e-3f, qPrintable(QString::number(spectrum[63])));
    QVERIFY2(std::fabs(spectrum[65] - bin65) < 2e-3f, qPrintable(QString::number(spectrum[65])));
    for (int k = 0; k < 512; ++k)
        if (std::abs(k - 64) > 1)
            QVERIFY2(spectrum[std::size_t(k)] < 0.05f, qPrintable(QString("bin %1").arg(k)));
}

void TestLiveInput::spectrumMatchesAnotherTransform()
{
    // Noise plus two tones through this transform and through FFTW.
    std::vector<float> samples(1024);
    quint32 seed = 12345;
    for (int i = 0; i < 1024; ++i) {
        // A fixed seed gives the same noise in each run, and unsigned arithmetic wraps at 2^32 by
        // definition. The upper 24 bits fit a float exactly; divided by 2^24 and shifted they lie
        // from −0.5 up to just below 0.5.
        seed = seed * 1664525u + 1013904223u;
        samples[std::size_t(i)] = float(seed >> 8) / float(1 << 24) - 0.5f + 0.8f * std::sin(0.3 * i) +
                                  0.3f * std::cos(1.7 * i);
    }
    MagnitudeSpectrum ours;
    std::vector<float> out(512);
    ours.compute(samples.data(), out.data());

    std::vector<double> windowed(1024);
    // compute() takes the raw samples and applies its window itself, so FFTW has to be given
    // windowed ones. Dividing by 1023 rather than 1024 makes the Hann window zero at both ends.
    for (int i = 0; i < 1024; ++i)
        windowed[std::size_t(i)] = double(samples[std::size_t(i)]) * 0.5 * (1.0 - std::cos(2.0 * M_PI * i / 1023.0));
    // A real transform of 1024 samples has 1024 / 2 + 1 = 513 results, from the constant part to
    // half the sample rate.
    fftw_complex *result = fftw_alloc_complex(513);
    // Planning with FFTW_ESTIMATE leaves the arrays untouched, so the input may be filled
    // beforehand.
    fftw_plan plan = fftw_plan_dft_r2c_1d(1024, windowed.data(), result, FFTW_ESTIMATE);
    fftw_execute(plan);
    for (int k = 0; k < 512; ++k) {
        // Bin 0 holds two results at once: the constant part and the one at half the sample rate,
        // both purely real, are joined as if they were one complex number. That is how 513 results
        // fit into 512 bins.
        double magnitude = k == 0 ? std::hypot(result[0][0], result[512][0]) : std::hypot(result[k][0], result[k][1]);
        // A magnitude below 1 has a negative logarithm and ends at 0, and so does a magnitude of
        // 0, whose logarithm is minus infinity.
        const double value = std::clamp(0.2 * std::log(magnitude), 0.0, 1.0);
        // The tolerance is relative for large magnitudes and absolute below 1, where a relative
        // one would demand more than single precision can give.
        QVERIFY2(std::fabs(double(ours.magnitudes()[std::size_t(k)]) - magnitude) < 1e-3 * std::max(1.0, magnitude),
                 qPrintable(QString("bin %1: %2 vs %3").arg(k).arg(ours.magnitudes()[std::size_t(k)]).arg(magnitude)));
        QVERIFY(std::fabs(double(out[std::size_t(k)]) - value) < 1e-3);
    }
    fftw_destroy_plan(plan);
    fftw_free(result);
}

void TestLiveInput::spectrumNeedsAUser()
{
    ManualClock clock;
    Input input;
    QVERIFY(input.source->acquire());
    input.feed(sine(2048, 64.0 / 1024.0, 1.f));
    input.source->release();
    // No user: the previous (all zero) buffer.
    const std::vector<float> &idle = input.source->spectrum(clock.microseconds());
    QCOMPARE(*std::max_element(idle.begin(), idle.end()), 0.f);
    QVERIFY(input.source->acquire());
    // The clock has not moved since the idle call, yet the spectrum is computed now: a call
    // without a user does not start the 50 ms. The samples fed before the release are still in the
    // ring.
    QCOMPARE(input.source->spectrum(clock.microseconds())[64], 1.f);
    // Silence arriving is seen only 50 ms later.
    input.feed(std::vector<float>(2048, 0.f));
    clock.advanceMs(49);
    // At 49 ms the old spectrum is still returned; at exactly 50 ms it is computed again.
    QCOMPARE(input.source->spectrum(clock.microseconds())[64], 1.f);
    clock.advanceMs(1);
    const std::vector<float> &silent = input.source->spectrum(clock.microseconds());
    QCOMPARE(*std::max_element(silent.begin(), silent.end()), 0.f);
}

void TestLiveInput::nonFiniteSamplesCountAsZero()
{
    ManualClock clock;
    Input input;
    QVERIFY(input.source->acquire());
    std::vector<float> samples = sine(2048, 64.0 / 1024.0, 1.f);
    samples[10] = std::nanf("");
    samples[11] = std::numeric_limits<float>::infinity();
    samples[12] = -std::numeric_limits<float>::infinity();
    input.feed(samples);
    const std::vector<float> &wave = input.source->waveform(clock.microseconds());
    QCOMPARE(wave[10], 0.f);
    QCOMPARE(wave[11], 0.f);
    QCOMPARE(wave[12], 0.f);
    const std::vector<float> &spectrum = input.source->spectrum(clock.microseconds());
    // One NaN reaching the transform would spread to every bin. Both comparisons are false for
    // NaN, so this check catches it as well as values out of range.
    for (float value : spectrum)
        QVERIFY(value >= 0.f && value <= 1.f);
    QVERIFY(spectrum[64] > 0.99f);
}

void TestLiveInput::activationFailureIsLogged()
{
    Input input;
    // The switch is read when the stream is opened, so it can be set after the source was made.
    input.table.failOpen = true;
    LogCapture log;
    QVERIFY(!input.source->acquire());
    // A failed acquire() counts no user, so no release() is owed for it.
    QCOMPARE(input.source->userCount(), 0);
    QVERIFY(log.contains("LOG: Error: RtAudioInput device Mic failed to start (maybe disconnected ?)"));
    // The rate is filled in only once the device has opened; after a good acquire() it reads
    // 44100.
    QCOMPARE(input.source->sampleRateAttribute()->value(), 0);
}

KORVALITE_TEST_MAIN(TestLiveInput)
#include "tst_liveinput.moc"
