#pragma once

#include "platform/avfoundation/moviereader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class HapDecoderFrame;

// Movie time as a value over a time scale, as the movie player's platform
// counts it.
struct CMTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    bool valid = false;
};
// seconds rounded to the nearest 1/timescale: with 1, whole seconds.
CMTime CMTimeMakeWithSeconds(double seconds, std::int32_t timescale);
CMTime CMTimeMake(std::int64_t value, std::int32_t timescale);
double CMTimeGetSeconds(const CMTime &time);
extern const CMTime kCMTimeZero;
extern const CMTime kCMTimeInvalid;

// A movie file and the description of its last video track. Read once.
class AVAsset
{
public:
    // Null when FFmpeg cannot read the file.
    static std::shared_ptr<AVAsset> assetWithURL(const std::string &path);

    const std::string &path() const { return m_path; }
    bool hasVideoTrack() const { return m_hasVideo; }
    const MovieReader::VideoTrack &videoTrack() const { return m_track; }
    double duration() const { return m_duration; }

private:
    std::string m_path;
    bool m_hasVideo = false;
    MovieReader::VideoTrack m_track;
    double m_duration = 0.0;
};

// The newest BGRA picture of an item, taken by the main thread.
struct AVPixelBuffer {
    int width = 0;
    int height = 0;
    double time = 0.0;
    std::vector<std::uint8_t> bgra;
};

// A movie playing in real time at a rate on a decoding thread of its own.
// The thread decodes the frame due at the item time and keeps only the
// newest; the video output holds it as a BGRA picture, the DXT output as Hap
// blocks (a Hap movie has no other). At the end of the movie in the
// direction of play the end-of-item callback runs once, on the decoding
// thread, and the item holds at its end.
//
// Every call from the main thread; the callback must only store a flag.
class AVPlayer
{
public:
    AVPlayer();
    ~AVPlayer();
    AVPlayer(const AVPlayer &) = delete;
    AVPlayer &operator=(const AVPlayer &) = delete;

    // Opens the asset's file for decoding, paused at 0. False when it cannot.
    bool replaceCurrentItemWithAsset(const std::shared_ptr<AVAsset> &asset, bool hapOutput);
    bool hasItem() const;
    void setEndOfItemCallback(std::function<void()> callback);

    void play();
    void pause();
    // The rate also when paused; play applies it. Negative plays backwards.
    void setRate(double rate);
    double rate() const;
    bool isPlaying() const;
    // Seconds; follows the clock while playing.
    double currentTime() const;
    // To the time given (whole seconds with a time scale of 1); a frame of
    // that time follows, also while paused.
    void seekToTime(const CMTime &time);

    // Stored for the audio route, which applies them (AVPlayer only keeps
    // them).
    void setMuted(bool muted);
    bool isMuted() const;
    void setVolume(float volume);
    float volume() const;

    // The audio route: the item's sound as interleaved 32-bit floats at
    // audioSampleRate() frames a second with audioChannelCount() channels
    // (1 or 2; 0 when the movie has no sound that decodes).
    int audioChannelCount() const;
    int audioSampleRate() const;
    // Audio output thread: the next frames of the sound, following the
    // item's clock at its rate; silence while paused, playing backwards or
    // held at the end. Neither muted nor volume is applied here.
    void readAudio(float *buffer, int frames);

    // The video output: whether a picture newer than the last one taken
    // exists, and taking it.
    bool hasNewPixelBuffer() const;
    // Whether either output holds a frame not taken yet.
    bool hasNewFrame() const;
    std::shared_ptr<const AVPixelBuffer> copyPixelBuffer();
    // The DXT output: the newest Hap frame not taken yet, or null.
    std::shared_ptr<const HapDecoderFrame> allocFrameClosestToTime();
    // The last decoding problem (a damaged Hap frame), for the log; cleared
    // when read.
    std::string takeError();

    // Pictures decoded since the item was opened, for tests and the bench.
    std::uint64_t decodedFrames() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A still picture at a time of a movie, BGRA, scaled down to fit a size.
bool copyImageAtTime(const std::string &path, double seconds, int maxWidth, int maxHeight, AVPixelBuffer &image);
