/*
 * Turns the spectrum of a live input into control channels, one step at a time. AudioInputService
 * scans the installed audio system and opens an AudioAnalysisDevice for an input whose name the
 * registry does not know yet. In a step, processPendingInput serves the sample listeners, then
 * sets the band and level channels from the input's spectrum and runs the beat tracker for the
 * tempo channels. m_lastStep joins the steps: sample counts and phase advances come from the time
 * since it.
 */
#include "audio/audioanalysisdevice.h"

#include "audio/audiosystem.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attributekeys.h"
#include "core/cfvalue.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double HistorySeconds = 20.001;
// Half of 44100 Hz. Band channels spread the bins up to this frequency, whatever rate the input
// reports.
constexpr double AssumedNyquist = 22050.0;
constexpr int MaxListenerSamples = 44100;
constexpr float MinimumReportedBpm = 100.f;

CFValue unitLevel()
{
    return CFValue(0.0, 0.0, 1.0);
}

std::string inputName(LiveAudioSource *input)
{
    return input ? input->displayName() : std::string();
}

double secondsBetween(qint64 later, qint64 earlier)
{
    return double(later - earlier) / 1e6;
}

} // namespace

AudioChannel::AudioChannel(const std::string &path, ControlDevice *device) : Channel(path, device, unitLevel()) {}

AudioBandChannel::AudioBandChannel(const std::string &path, ControlDevice *device, double lowHz, double highHz,
                                   double gain, const CFValue &initialValue)
    : Channel(path, device, initialValue), m_low(lowHz), m_high(highHz), m_gain(gain)
{
}

// Averages the bins from first up to, but not including, end. With 512 bins, a range of 1000 to
// 2000 Hz gives first = 23 and end = 46, so 23 bins are averaged. An empty spectrum leaves no bin
// to sum and pushes 0.
void AudioBandChannel::feed(qint64 time, const std::vector<float> &spectrum)
{
    m_low = std::min(m_low, AssumedNyquist);
    m_high = std::min(m_high, AssumedNyquist);
    const double last = double(spectrum.size()) - 1.0;
    const int first = std::max(0, int(m_low * last / AssumedNyquist));
    const int end = std::min(int(spectrum.size()), int(last * m_high / AssumedNyquist));
    double value = 0.0;
    if (end > first) {
        double sum = 0.0;
        for (int k = first; k < end; ++k)
            sum += std::fabs(spectrum[std::size_t(k)]);
        value = sum / double(end - first) * m_gain;
    }
    push(time, value);
}

void AudioBandChannel::push(qint64 time, double value)
{
    const double v = std::min(value, this->value().doubleMax);
    setDouble(v);
    // Values and stamps are two parallel queues, so they must be popped and pushed together. The
    // last old entry stays however old it is; entries with an unset stamp go as if they had
    // expired.
    while (m_history.size() > 1) {
        const qint64 oldest = m_stamps.front();
        if (oldest == AudioTime::Unset || secondsBetween(time, oldest) >= HistorySeconds) {
            m_history.pop_front();
            m_stamps.pop_front();
        } else {
            break;
        }
    }
    m_history.push_back(v);
    m_stamps.push_back(time);
}

// Walks from the newest entry back to the first one older than time, while the mean square covers
// the whole history. For 0.1, 0.2, 0.9, 0.2 the mean square is 0.225 and the stamp of 0.9 is
// returned, its excess being 0.585. The oldest entry, index 0, is never a candidate, and of equal
// peaks the newer one wins.
std::pair<qint64, double> AudioBandChannel::peakSince(qint64 time) const
{
    if (m_history.empty())
        return {AudioTime::Unset, 0.0};
    double meanSquare = 0.0;
    for (double value : m_history)
        meanSquare += value * value;
    meanSquare /= double(m_history.size());
    qint64 best = AudioTime::Unset;
    double bestExcess = 0.0;
    for (std::size_t i = m_history.size() - 1; i >= 1; --i) {
        if (m_stamps[i] != AudioTime::Unset && m_stamps[i] < time)
            break;
        const double excess = m_history[i] * m_history[i] - meanSquare;
        if (excess > bestExcess) {
            bestExcess = excess;
            best = m_stamps[i];
        }
    }
    return {best, meanSquare};
}

AudioAnalysisDevice::AudioAnalysisDevice(LiveAudioSource *input)
    : ControlDevice("/" + controlDeviceKindKeyword(ControlDeviceAudioIn) + "/" + inputName(input), inputName(input),
                    ControlDeviceAudioIn),
      m_input(input),
      m_start(AudioTime::Unset),
      m_lastStep(AudioTime::Unset)
{
    m_bass = new AudioChannel("bass", this);
    addChannel(m_bass);
    m_medium = new AudioChannel("medium", this);
    addChannel(m_medium);
    m_treble = new AudioChannel("treble", this);
    addChannel(m_treble);
    m_amplitude = new AudioChannel("amplitude", this);
    addChannel(m_amplitude);
    m_tracker.reset();
}

AudioAnalysisDevice::~AudioAnalysisDevice() = default;

int AudioAnalysisDevice::direction() const
{
    return 0;
}

Channel *AudioAnalysisDevice::createChannel(const std::string &)
{
    return nullptr;
}

bool AudioAnalysisDevice::doOpen()
{
    return m_input && m_input->start();
}

void AudioAnalysisDevice::doClose()
{
    if (m_input)
        m_input->stop();
}

// A successful acquire is paired with the release in doStop. The stamp taken here is the zero of
// the tracker's time.
bool AudioAnalysisDevice::doStart()
{
    if (!m_input || !m_input->acquire())
        return false;
    m_start = AudioTime::now();
    return true;
}

void AudioAnalysisDevice::doStop()
{
    if (m_input)
        m_input->release();
}

void AudioAnalysisDevice::refreshConnection()
{
    if (m_input)
        setOnlineStatus(m_input->onlineStatusAttribute()->value() ? 1 : 0);
}

AudioBandChannel *AudioAnalysisDevice::addBandChannel(const std::string &path, double lowHz, double highHz,
                                                      double gain)
{
    auto *channel = new AudioBandChannel(path, this, lowHz, highHz, gain, unitLevel());
    addChannel(channel);
    m_bandChannels.push_back(channel);
    return channel;
}

// Creates the channel on the first call; later calls return the same one.
Channel *AudioAnalysisDevice::addBpmChannel()
{
    if (!m_bpm) {
        m_bpm = new Channel("bpm", this, CFValue(0.0, 0.0, 1000.0));
        addChannel(m_bpm);
    }
    return m_bpm;
}

Channel *AudioAnalysisDevice::addBeatCountChannel()
{
    if (!m_beatCount) {
        m_beatCount = new Channel("beat", this, CFValue(0, 0, std::numeric_limits<int>::max()));
        addChannel(m_beatCount);
    }
    return m_beatCount;
}

// The number in the path is also the index from which a step derives the channel's length in
// beats.
Channel *AudioAnalysisDevice::addBeatPhaseChannel()
{
    auto *channel = new Channel("phase" + std::to_string(m_beatPhases.size()), this, unitLevel());
    addChannel(channel);
    m_beatPhases.push_back(channel);
    return channel;
}

void AudioAnalysisDevice::addSampleListener(AudioSampleListener *listener)
{
    addChannel(listener);
    m_sampleListeners.push_back(listener);
}

// Null counts as not in use, so the optional tempo channels can be passed unchecked.
bool AudioAnalysisDevice::inUse(const Channel *channel) const
{
    return channel && channel->valueObserverCount() > 0;
}

void AudioAnalysisDevice::processPendingInput()
{
    const qint64 now = AudioTime::now();
    m_onlyInUse = AudioInputService::instance()->analyseOnlyChannelsInUse();

    // Without an earlier step there is no interval to fill: no samples.
    std::vector<float> samples;
    bool samplesMade = false;
    for (AudioSampleListener *listener : m_sampleListeners) {
        if (m_onlyInUse && !inUse(listener))
            continue;
        if (!samplesMade) {
            int n = 0;
            // Microseconds become milliseconds, at 44.1 samples each: a step of 20 ms asks for
            // 882. The cap keeps a long pause from asking for more than one second.
            if (m_lastStep != AudioTime::Unset)
                n = int(std::min(double(now - m_lastStep) / 1000.0 * 44.1, double(MaxListenerSamples)));
            if (n <= 0)
                break;
            samples.assign(std::size_t(n), 0.f);
            samplesMade = true;
        }
        listener->takeSamples(now, samples);
    }

    bool tempoInUse = inUse(m_bpm) || inUse(m_beatCount);
    for (const Channel *phase : m_beatPhases)
        tempoInUse = tempoInUse || inUse(phase);
    // With the flag off the analysis runs at every step, but the tracker further down still needs
    // an observed tempo channel. Sample listeners do not count here, as they were served above.
    bool analyse = !m_onlyInUse || inUse(m_bass) || inUse(m_medium) || inUse(m_treble) || inUse(m_amplitude) ||
                   tempoInUse;
    for (const AudioBandChannel *band : m_bandChannels)
        analyse = analyse || inUse(band);

    if (analyse && m_input) {
        // A copy, because LiveAudioSource::bands asks the input for its spectrum again, and the
        // tracker must get the same data as the band channels.
        const std::vector<float> spectrum = m_input->spectrum(now);
        for (AudioBandChannel *band : m_bandChannels)
            band->feed(now, spectrum);
        const std::vector<AudioBand> bands = m_input->bands(now, 3);
        const float l0 = bands.size() > 0 ? bands[0].level : 0.f;
        const float l1 = bands.size() > 1 ? bands[1].level : 0.f;
        const float l2 = bands.size() > 2 ? bands[2].level : 0.f;
        m_bass->setDouble(std::min(double(l0), 1.0));
        m_medium->setDouble(std::min(double(l1), 1.0));
        m_treble->setDouble(std::min(double(l2), 1.0));
        // The mean is taken before each level is limited: levels of 1.5, 0.3 and 0 give 0.6.
        m_amplitude->setDouble(std::min(double((l0 + l1 + l2) / 3.f), 1.0));

        if (observerCount() > 0) {
            for (Channel *channel : {m_bass, m_medium, m_treble, m_amplitude})
                if (channel->value().doubleValue > 0.0)
                    notifyUrl(channel->url());
        }

        if (tempoInUse) {
            const float t = m_start == AudioTime::Unset ? 0.f : float(secondsBetween(now, m_start));
            const int before = m_tracker.beatCount();
            m_tracker.step(spectrum, t);
            const int after = m_tracker.beatCount();
            if (m_beatCount)
                m_beatCount->setInt(after);
            const float period = m_tracker.beatPeriod();
            if (period != 0.f) {
                const float bpm = 60.f / period;
                // A slower tempo leaves the BPM and phase channels at their last values; the beat
                // count has already been set.
                if (bpm >= MinimumReportedBpm) {
                    if (m_bpm)
                        m_bpm->setDouble(double(bpm));
                    const double elapsed = m_lastStep == AudioTime::Unset ? 0.0 : secondsBetween(now, m_lastStep);
                    for (std::size_t i = 0; i < m_beatPhases.size(); ++i) {
                        Channel *phase = m_beatPhases[i];
                        const int k = 1 << std::min<std::size_t>(i, 30);
                        // Phase i lasts k = 2^i beats. At 120 BPM phase 1 takes one second, so a
                        // step of 20 ms adds 0.02, and fmod wraps it at 1. A step that brings the
                        // count to a multiple of k sets the phase to 0, which ties it to the
                        // beats: for k = 2, count 6 does so and count 7 does not.
                        if (before == after || after % k != 0)
                            phase->setDouble(std::fmod(elapsed / (double(k) * 60.0 / double(bpm)) +
                                                           phase->value().doubleValue,
                                                       1.0));
                        else
                            phase->setDouble(0.0);
                    }
                }
            }
        }
    }
    // Must come last, since the code above measures from the previous step. It is also set when
    // nothing was analysed, so an idle time is not made up later.
    m_lastStep = now;
}

AudioInputService::AudioInputService() : ControlService("audioin", ControlDeviceAudioIn)
{
    setAnalyseOnlyChannelsInUse(true);
}

AudioInputService::~AudioInputService() = default;

void AudioInputService::update(bool)
{
    scan();
}

bool AudioInputService::doStart()
{
    scan();
    return true;
}

void AudioInputService::doStop() {}

void AudioInputService::scan()
{
    AudioSystem *system = AudioSystem::installed();
    if (!system)
        return;
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    for (LiveAudioSource *input : system->inputs()) {
        const std::string name = input->displayName();
        // Lets the scan be repeated: an input whose name already has a device is passed over.
        if (registry->findDevice(ControlDeviceAudioIn, name))
            continue;
        auto *device = new AudioAnalysisDevice(input);
        if (device->open()) {
            qLogMsg() << " -> Succeed initializing Audio IN device " << name << "\n";
        } else {
            qLogMsg() << " -> Failed to init Audio IN device " << name << "\n";
            // A device that failed to open is dropped, so a later scan can try its input again.
            delete device;
        }
    }
}
