/*
 * Plays one movie against a steady clock: a worker thread decodes pictures when they are due and
 * leaves the latest one for the caller to collect, while sound is decoded on demand in the thread
 * that pulls it. Transport calls change the clock under one mutex and wake the worker, which looks
 * at all of the state again on each pass. Sound has its own reader, buffer and mutex, and only
 * takes its time from the clock. Where both mutexes are held, the sound one is taken first. Small
 * time helpers and a one-off still grabber complete the code.
 */
#include "platform/avfoundation/avplayer.h"

#include "platform/avfoundation/hapframe.h"
#include "platform/avfoundation/moviesound.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

const CMTime kCMTimeZero{0, 1, true};
const CMTime kCMTimeInvalid{0, 0, false};

// Rounds to the nearest tick: 1.5 seconds at timescale 600 becomes 900/600. A non-finite time or a
// timescale of zero or less gives the invalid time.
CMTime CMTimeMakeWithSeconds(double seconds, std::int32_t timescale)
{
    if (!std::isfinite(seconds) || timescale <= 0)
        return kCMTimeInvalid;
    return CMTime{std::int64_t(std::llround(seconds * timescale)), timescale, true};
}

CMTime CMTimeMake(std::int64_t value, std::int32_t timescale)
{
    return CMTime{value, timescale, timescale > 0};
}

// An invalid time becomes NaN, so callers have to test with isfinite, as seekToTime() does.
double CMTimeGetSeconds(const CMTime &time)
{
    return time.valid && time.timescale > 0 ? double(time.value) / time.timescale : NAN;
}

std::shared_ptr<AVAsset> AVAsset::assetWithURL(const std::string &path)
{
    MovieReader reader;
    if (!reader.open(path) && !reader.isOpen()) {
        // A file without a video track still is an asset, without tracks.
        if (reader.error().rfind("no video track", 0) != 0)
            return nullptr;
    }
    auto asset = std::make_shared<AVAsset>();
    asset->m_path = path;
    asset->m_hasVideo = reader.hasVideoTrack();
    asset->m_track = reader.videoTrack();
    asset->m_duration = reader.duration();
    return asset;
}

using Clock = std::chrono::steady_clock;

// The worker runs on this object, so the thread has to be joined before it is destroyed.
struct AVPlayer::Private {
    std::shared_ptr<AVAsset> asset;
    MovieReader reader;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;

    // Guarded by mutex: the clock of the item.
    bool playing = false;
    double rate = 1.0;
    double anchorTime = 0.0;            // item time at anchorClock
    Clock::time_point anchorClock;
    // Starts out true, so that the first picture is decoded even if the player is never started.
    bool seekRequested = true;          // decode the frame at anchorTime
    bool atEnd = false;
    std::function<void()> endCallback;

    // Guarded by mutex: the outputs.
    std::shared_ptr<const AVPixelBuffer> picture;
    bool newPicture = false;
    std::shared_ptr<const HapDecoderFrame> hapFrame;
    std::string error;
    std::uint64_t decoded = 0;

    // Atomic, so that they can be read and set without either mutex.
    std::atomic<bool> muted{false};
    std::atomic<float> volume{1.0f};

    // Under soundMutex: the decoded sound around the audio position. The
    // audio output thread reads it; opening and closing the item set it up.
    std::mutex soundMutex;
    MovieSound sound;
    std::vector<float> soundFrames;
    double soundStart = 0.0;         // time of the first buffered frame
    bool soundFromSeek = false;      // soundStart is where the last seek landed
    double soundSeekTarget = 0.0;
    bool soundEnded = false;
    bool soundSynced = false;        // the audio position follows the clock
    double soundPosition = 0.0;      // item time of the next frame handed out

    // Under soundMutex: the frame of the sound at item time t, or null.
    const float *soundFrameAt(double t);

    // The caller holds mutex. The time is derived, not counted: with anchorTime 10, rate 2 and 3
    // seconds gone by it is 16, or 12 in a movie 12 seconds long. A duration of 0 sets no upper
    // limit.
    double clockTime(Clock::time_point now) const
    {
        if (!playing || atEnd)
            return anchorTime;
        const double elapsed = std::chrono::duration<double>(now - anchorClock).count();
        double t = anchorTime + elapsed * rate;
        const double duration = asset ? asset->duration() : 0.0;
        if (duration > 0.0)
            t = std::min(t, duration);
        return std::max(0.0, t);
    }

    // Has to run before playing or rate changes, or the time already elapsed would be counted at
    // the new rate. After 4 seconds at rate 1 from 0, a bare switch to rate 2 would jump from 4 to
    // 8.
    void reanchor(Clock::time_point now)
    {
        anchorTime = clockTime(now);
        anchorClock = now;
    }

    void run();
};

// The worker's loop. Each pass takes the lock, does one step and starts over, so that a change
// made while it slept or decoded is seen before anything else happens. Reading pictures happens
// with the lock released, so callers do not wait for the decoder; reader therefore belongs to this
// thread once it runs.
void AVPlayer::Private::run()
{
    // The decoder's position: the time of the last picture read, or -inf
    // after a seek.
    MovieReader::Picture next;
    bool haveNext = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        if (quit)
            return;
        const auto now = Clock::now();
        const double due = clockTime(now);
        // Comes before the pause check, so that a seek shows its picture while paused too. Several
        // seeks made before this point collapse into the last one.
        if (seekRequested) {
            seekRequested = false;
            const double target = anchorTime;
            lock.unlock();
            reader.seek(target);
            haveNext = false;
            // Decode up to the target: the last picture not after it.
            MovieReader::Picture shown;
            bool haveShown = false;
            for (;;) {
                MovieReader::Picture picture;
                if (!reader.readPicture(picture))
                    break;
                // With pictures at 0, 0.04 and 0.08 and a target of 0.05, 0.04 is shown and 0.08
                // is kept as the next one, since the reader has already moved past it. The first
                // picture is taken even when it lies after the target, so a movie starting late
                // still shows something.
                if (haveShown && picture.time > target + 1e-6) {
                    next = std::move(picture);
                    haveNext = true;
                    break;
                }
                shown = std::move(picture);
                haveShown = true;
            }
            lock.lock();
            if (haveShown) {
                ++decoded;
                // A picture with neither Hap data nor pixels could not be decoded. The picture
                // shown before stays in place and the reader's message is kept for takeError().
                if (shown.hap || !shown.bgra.empty()) {
                    if (shown.hap)
                        hapFrame = shown.hap;
                    else
                        picture = std::make_shared<AVPixelBuffer>(AVPixelBuffer{shown.width, shown.height, shown.time, std::move(shown.bgra)});
                    newPicture = true;
                } else {
                    error = reader.error();
                }
            }
            continue;
        }
        // Paused, or held at the end of the movie until a seek or a change
        // of direction.
        if (!playing || rate == 0.0 || atEnd) {
            // No predicate is needed: a spurious wake-up only leads round the loop to the same
            // wait.
            wake.wait(lock);
            continue;
        }
        if (rate < 0.0) {
            // Backwards: the key frame before the due time, decoded up to it,
            // once per frame period.
            if (due <= 0.0) {
                atEnd = true;
                anchorTime = 0.0;
                anchorClock = now;
                // The callback runs on this thread with mutex held, so it must not call player
                // methods that lock mutex, such as play() or seekToTime(); it should only pass the
                // news on.
                if (endCallback)
                    endCallback();
                continue;
            }
            anchorTime = due;
            anchorClock = now;
            // The next pass treats this as a seek to the due time. At 25 pictures a second and
            // rate -2 the wait below is 20 ms; a notification cuts it short.
            seekRequested = true;
            const double fps = asset && asset->videoTrack().nominalFrameRate > 0 ? asset->videoTrack().nominalFrameRate : 25.0;
            wake.wait_for(lock, std::chrono::duration<double>(1.0 / (fps * std::abs(rate))));
            continue;
        }
        // One picture is read ahead, because its time tells how long to sleep. The clock may have
        // changed while the lock was released, so the loop starts over instead of using the old
        // due time.
        if (!haveNext) {
            lock.unlock();
            haveNext = reader.readPicture(next);
            lock.lock();
            if (!haveNext) {
                // The end of the movie: hold there and say so once.
                // The end of the movie: the player keeps its rate (nothing
                // happens at the item's end) and holds there.
                atEnd = true;
                anchorClock = Clock::now();
                // Holds at the duration rather than at the last picture's time, which lies
                // earlier; without a known duration the picture time has to do.
                anchorTime = asset && asset->duration() > 0.0 ? asset->duration() : next.time;
                if (endCallback)
                    endCallback();
                continue;
            }
            continue;
        }
        if (next.time > due) {
            // Sleep until the next picture is due, or a change of the clock.
            const double wait = (next.time - due) / rate;
            wake.wait_for(lock, std::chrono::duration<double>(std::min(wait, 0.5)));
            continue;
        }
        // A late worker skips nothing: each overdue picture is decoded and published without a
        // wait, and replaces one that was not collected.
        ++decoded;
        if (next.hap || !next.bgra.empty()) {
            if (next.hap)
                hapFrame = next.hap;
            else
                picture = std::make_shared<AVPixelBuffer>(AVPixelBuffer{next.width, next.height, next.time, std::move(next.bgra)});
            newPicture = true;
        } else if (next.width > 0) {
            error = reader.error();
        }
        haveNext = false;
    }
}

// Needs at least one channel, as the buffered count divides by it. The pointer leads into
// soundFrames and holds only until the next call, which may grow or trim the buffer.
const float *AVPlayer::Private::soundFrameAt(double t)
{
    const int channels = sound.channelCount();
    constexpr double Rate = MovieSound::SampleRate;
    const auto buffered = [&] { return std::int64_t(soundFrames.size()) / channels; };
    // Before the buffer (unless the last seek landed after t), or more than a
    // second past it: decode from t again.
    const bool before = t < soundStart - 0.5 / Rate && !(soundFromSeek && t >= soundSeekTarget);
    const bool farAhead = t > soundStart + double(buffered()) / Rate + 1.0;
    if (before || farAhead || (soundFrames.empty() && !soundEnded && !soundFromSeek)) {
        soundFrames.clear();
        soundEnded = !sound.seek(t);
        soundSeekTarget = t;
        soundFromSeek = true;
        soundStart = t;
        bool first = true;
        double blockStart = 0.0;
        while (!soundEnded && soundFrames.empty()) {
            if (!sound.readBlock(&blockStart, soundFrames))
                soundEnded = true;
            // Blocks may come back empty; the buffer starts at the time of the first one that
            // brought frames.
            if (first && !soundFrames.empty())
                soundStart = blockStart;
            first = soundFrames.empty();
        }
    }
    // The small addition keeps a time that rounding left just below a frame boundary from falling
    // to the frame before.
    std::int64_t index = std::int64_t(std::floor((t - soundStart) * Rate + 1e-6));
    if (index < 0)
        return nullptr;
    while (index >= buffered()) {
        if (soundEnded)
            return nullptr;
        double blockStart = 0.0;
        if (!sound.readBlock(&blockStart, soundFrames))
            soundEnded = true;
    }
    // Keep about a second behind the position for a small step back.
    if (index > 2 * std::int64_t(Rate)) {
        const std::int64_t drop = index - std::int64_t(Rate);
        soundFrames.erase(soundFrames.begin(), soundFrames.begin() + drop * channels);
        soundStart += double(drop) / Rate;
        soundFromSeek = false;
        index -= drop;
    }
    return soundFrames.data() + index * channels;
}

AVPlayer::AVPlayer() : d(std::make_unique<Private>()) {}

AVPlayer::~AVPlayer()
{
    if (d->thread.joinable()) {
        {
            // Setting quit under the mutex keeps the notification from falling between the
            // worker's check and its wait, which would leave join() hanging.
            std::lock_guard<std::mutex> lock(d->mutex);
            d->quit = true;
        }
        d->wake.notify_all();
        d->thread.join();
    }
}

// Works once per player: with the worker running, a second item is refused. After a failed open no
// thread exists, so another asset can be tried.
bool AVPlayer::replaceCurrentItemWithAsset(const std::shared_ptr<AVAsset> &asset, bool hapOutput)
{
    if (d->thread.joinable() || !asset)
        return false;
    d->reader.setHapOutput(hapOutput);
    if (!d->reader.open(asset->path()))
        return false;
    {
        // A movie without sound that decodes plays silent.
        std::lock_guard<std::mutex> lock(d->soundMutex);
        d->sound.open(asset->path(), d->reader.startTime());
    }
    // Asset and clock are set before the thread starts, so the worker sees them without a lock;
    // the asset is not replaced afterwards.
    d->asset = asset;
    d->anchorClock = Clock::now();
    d->thread = std::thread([this] { d->run(); });
    return true;
}

bool AVPlayer::hasItem() const
{
    return d->asset != nullptr;
}

void AVPlayer::setEndOfItemCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->endCallback = std::move(callback);
}

void AVPlayer::play()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Restarting the clock while playing would throw away the time since the last anchor and
        // jump back. From a pause it has to restart, so that the paused time does not count.
        if (d->playing)
            return;
        d->anchorClock = Clock::now();
        d->playing = true;
    }
    d->wake.notify_all();
}

void AVPlayer::pause()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->reanchor(Clock::now());
        d->playing = false;
    }
    d->wake.notify_all();
}

void AVPlayer::setRate(double rate)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Fixes the position at the old rate first. A non-finite rate is then ignored and the old
        // one stays.
        d->reanchor(Clock::now());
        if (std::isfinite(rate))
            d->rate = rate;
        if (d->rate != 0.0 && d->atEnd) {
            const double duration = d->asset ? d->asset->duration() : 0.0;
            // Only a direction that leads away from the held end resumes: at 10 of 10 seconds rate
            // -1 does and rate 1 does not; held at 0 after playing backwards, it is the other way
            // round.
            const bool leavesEnd = d->rate < 0.0 ? d->anchorTime > 0.0 : d->anchorTime < duration;
            if (leavesEnd)
                d->atEnd = false;
        }
    }
    d->wake.notify_all();
}

double AVPlayer::rate() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->rate;
}

bool AVPlayer::isPlaying() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->playing;
}

double AVPlayer::currentTime() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->clockTime(Clock::now());
}

void AVPlayer::seekToTime(const CMTime &time)
{
    const double seconds = CMTimeGetSeconds(time);
    if (!std::isfinite(seconds))
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        const double duration = d->asset ? d->asset->duration() : 0.0;
        // Clamped to the movie; without a known duration only the lower limit applies.
        d->anchorTime = std::max(0.0, duration > 0.0 ? std::min(seconds, duration) : seconds);
        d->anchorClock = Clock::now();
        d->seekRequested = true;
        d->atEnd = false;
    }
    d->wake.notify_all();
}

void AVPlayer::setMuted(bool muted)
{
    d->muted = muted;
}

bool AVPlayer::isMuted() const
{
    return d->muted;
}

void AVPlayer::setVolume(float volume)
{
    d->volume = volume;
}

float AVPlayer::volume() const
{
    return d->volume;
}

int AVPlayer::audioChannelCount() const
{
    std::lock_guard<std::mutex> lock(d->soundMutex);
    return d->sound.channelCount();
}

int AVPlayer::audioSampleRate() const
{
    return MovieSound::SampleRate;
}

// Fills the buffer with interleaved frames for the current time, silence where there are none.
// Samples are handed out unscaled: neither muted nor volume is applied here.
void AVPlayer::readAudio(float *buffer, int frames)
{
    std::lock_guard<std::mutex> soundLock(d->soundMutex);
    const int channels = d->sound.channelCount();
    if (!buffer || frames <= 0)
        return;
    // Cleared first, because frames without sound are skipped below. Even without channels the
    // buffer needs room for one float per frame.
    std::fill(buffer, buffer + std::size_t(frames) * std::size_t(std::max(channels, 1)), 0.f);
    if (channels == 0)
        return;
    double t = 0.0;
    double rate = 0.0;
    bool sounding = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        t = d->clockTime(Clock::now());
        rate = d->rate;
        sounding = d->playing && !d->atEnd && rate > 0.0 && std::isfinite(rate);
    }
    if (!sounding) {
        d->soundSynced = false;
        return;
    }
    // The sound keeps its own position between pulls and meets the clock
    // again when the two drift apart (a seek, a pause, a late pull).
    if (!d->soundSynced || std::abs(d->soundPosition - t) > 0.1) {
        d->soundPosition = t;
        d->soundSynced = true;
    }
    // Speed comes from stepping through the frames without interpolation: rate 2 takes every
    // second frame, rate 0.5 repeats each one.
    const double step = rate / MovieSound::SampleRate;
    for (int j = 0; j < frames; ++j) {
        const float *frame = d->soundFrameAt(d->soundPosition + double(j) * step);
        if (!frame)
            continue;
        std::copy(frame, frame + channels, buffer + std::size_t(j) * std::size_t(channels));
    }
    // Advances over silent frames as well, so that a gap does not put the sound behind the clock.
    d->soundPosition += double(frames) * step;
}

bool AVPlayer::hasNewPixelBuffer() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->newPicture && d->picture;
}

bool AVPlayer::hasNewFrame() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A Hap frame needs no flag, since collecting it empties the pointer.
    return d->hapFrame != nullptr || (d->newPicture && d->picture);
}

std::shared_ptr<const AVPixelBuffer> AVPlayer::copyPixelBuffer()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->newPicture || !d->picture)
        return nullptr;
    // Only the flag is cleared; the picture is shared, and the worker puts a new buffer in its
    // place instead of writing into this one.
    d->newPicture = false;
    return d->picture;
}

std::shared_ptr<const HapDecoderFrame> AVPlayer::allocFrameClosestToTime()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    std::shared_ptr<const HapDecoderFrame> frame = std::move(d->hapFrame);
    d->hapFrame.reset();
    // The flag serves both kinds of picture, so it is left alone when there was no Hap frame to
    // take.
    if (frame)
        d->newPicture = false;
    return frame;
}

std::string AVPlayer::takeError()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    std::string error;
    // The swap empties the stored text, so an error is reported once; a newer one overwrites one
    // not yet taken.
    error.swap(d->error);
    return error;
}

std::uint64_t AVPlayer::decodedFrames() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->decoded;
}

// Uses a reader of its own and decodes in the caller's thread. Takes the last picture not after
// the time, or the first one if all come later. Hap movies are refused, and image stays untouched
// on failure.
bool copyImageAtTime(const std::string &path, double seconds, int maxWidth, int maxHeight, AVPixelBuffer &image)
{
    MovieReader reader;
    reader.setHapOutput(false);
    if (!reader.open(path) || reader.videoTrack().hap || !reader.seek(seconds))
        return false;
    MovieReader::Picture picture, shown;
    bool have = false;
    while (reader.readPicture(picture)) {
        if (have && picture.time > seconds + 1e-6)
            break;
        shown = std::move(picture);
        have = true;
    }
    if (!have || shown.bgra.empty())
        return false;
    image = AVPixelBuffer{shown.width, shown.height, shown.time, std::move(shown.bgra)};
    (void)maxWidth;
    (void)maxHeight;
    return true;
}
