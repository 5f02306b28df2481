#pragma once

#include "audio/beattracker.h"
#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controlservice.h"
#include "core/singleton.h"

#include <QtCore/QtGlobal>

#include <deque>
#include <string>
#include <vector>

class LiveAudioSource;

// A channel of the analysis device: a level between 0 and 1.
class AudioChannel : public Channel
{
public:
    AudioChannel(const std::string &path, ControlDevice *device);
};

// The mean level of a frequency range of the spectrum, times a gain, with the
// history of its last 20 seconds.
class AudioBandChannel : public Channel
{
public:
    AudioBandChannel(const std::string &path, ControlDevice *device, double lowHz, double highHz, double gain,
                     const CFValue &initialValue);

    // The level of the range in spectrum S (bins spread to 22050 Hz).
    void feed(qint64 time, const std::vector<float> &spectrum);
    // Sets the value (at most the range's maximum) and records it.
    void push(qint64 time, double value);
    // The stamp of the entry since time whose square exceeds the mean square
    // of the history the most (unset when none), with that mean square.
    std::pair<qint64, double> peakSince(qint64 time) const;

    double low() const { return m_low; }
    double high() const { return m_high; }
    const std::deque<double> &history() const { return m_history; }

private:
    double m_low = 0.0;
    double m_high = 0.0;
    double m_gain = 1.0;
    std::deque<double> m_history;
    std::deque<qint64> m_stamps;
};

// A channel that takes the samples of every analysis step.
class AudioSampleListener : public Channel
{
public:
    using Channel::Channel;
    virtual void takeSamples(qint64 time, const std::vector<float> &samples) = 0;
};

// A live input as a control device: its sound as the channels "bass",
// "medium", "treble" and "amplitude" (0 to 1), optionally band levels of
// chosen ranges and tempo channels (BPM, beat count, beat phases) from a beat
// tracker. Stepped on the main thread at every device trigger.
class AudioAnalysisDevice : public ControlDevice
{
public:
    explicit AudioAnalysisDevice(LiveAudioSource *input);
    ~AudioAnalysisDevice() override;

    int direction() const override;
    Channel *createChannel(const std::string &path) override;
    bool doOpen() override;
    void doClose() override;
    bool doStart() override;
    void doStop() override;
    void processPendingInput() override;
    void refreshConnection() override;

    // The further channels the device carries; the device owns them.
    AudioBandChannel *addBandChannel(const std::string &path, double lowHz, double highHz, double gain);
    Channel *addBpmChannel();
    Channel *addBeatCountChannel();
    // Phase channel i rises from 0 to 1 over 2^i beats.
    Channel *addBeatPhaseChannel();
    void addSampleListener(AudioSampleListener *listener);

    LiveAudioSource *input() const { return m_input; }
    Channel *bass() const { return m_bass; }
    Channel *medium() const { return m_medium; }
    Channel *treble() const { return m_treble; }
    Channel *amplitude() const { return m_amplitude; }
    BeatTracker &tracker() { return m_tracker; }
    qint64 lastStepStamp() const { return m_lastStep; }
    qint64 startStamp() const { return m_start; }

private:
    bool inUse(const Channel *channel) const;

    LiveAudioSource *m_input = nullptr;
    Channel *m_bass = nullptr;
    Channel *m_medium = nullptr;
    Channel *m_treble = nullptr;
    Channel *m_amplitude = nullptr;
    std::vector<AudioBandChannel *> m_bandChannels;
    Channel *m_bpm = nullptr;
    Channel *m_beatCount = nullptr;
    std::vector<Channel *> m_beatPhases;
    std::vector<AudioSampleListener *> m_sampleListeners;
    BeatTracker m_tracker{100.f, 200.f};
    qint64 m_start;
    qint64 m_lastStep;
    // Whether the step being run reads the service's flag as on.
    bool m_onlyInUse = false;
};

// The audio-input control service: one analysis device per live input of the
// installed audio system. Its devices analyse only while a channel is in use.
class AudioInputService : public CFSingleton<AudioInputService>, public ControlService
{
public:
    AudioInputService();
    ~AudioInputService() override;

    void update(bool requested) override;
    bool doStart() override;
    void doStop() override;

private:
    void scan();
};
