#pragma once

#include "media/movieplayer.h"

#include <QtCore/QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AVFoundationSound;
class AVPlayer;
class DisplayLink;
class KorBitmap;
class Texture;

// The second movie player: plays a movie in real time on the platform's
// player (a decoding thread at the rate), and hands Hap movies to the GPU as
// their DXT blocks. Its position is read back from the platform player, not
// computed from elapsed time.
//
// A display link of its own paces the hand-over: on its thread it takes the
// newest frame from the platform player under the player mutex; the render
// tick (updateFrame, main thread) uploads that frame into the player's
// texture (glTexSubImage2D into a rectangle texture; Hap through a
// HapPixelBufferTexture, a two-dimensional texture) and keeps the position
// inside the loop.
//
// The sound settings "AUDIO_ENABLED" and "AUDIO_LEVEL" are handed to the
// platform player as its muted and volume settings; while the movie runs its
// sound plays through a track player of the installed audio system, whose
// volume follows them (AVFoundationSound).
class AVFoundationMoviePlayer : public MoviePlayer
{
public:
    explicit AVFoundationMoviePlayer(const std::string &path);
    ~AVFoundationMoviePlayer() override;

    // Whether a kernel release text ("14.0.0") is new enough for the DXT
    // output: all three numbers present and the first above 13. The
    // releases of this platform are not counted that way; it always has the
    // DXT output.
    static bool hapOutputForKernelRelease(const std::string &release);
    bool hasHapOutput() const { return m_hapOutput; }

    // Where the loop sends a position P, with loop start S, end E and speed
    // V; none when P may stay. The margins of one second absorb seeks that
    // land on whole seconds.
    static std::optional<double> loopSeekTarget(double position, double start, double end, double speed);
    // Whether a play-once run has reached the end of its range in the
    // direction it plays (P at or past E forward, before S backward); the
    // loop rule above never sends such a run back.
    static bool playOnceRunEnded(double position, double start, double end, double speed);

    std::int64_t memorySize() const override;
    int outputKind() const override;
    KorBitmap *currentBitmap() override;
    // The player's texture, empty until the first frame; no upload here.
    std::shared_ptr<Texture> getTexture() override;
    // The frame at 2 s, scaled to width by height; zeroed when there is none.
    KorBitmap *snapshot(int width, int height) override;
    // The frames live on the GPU: throws std::runtime_error.
    double currentMediaTime() const override;

    void onPlay() override;
    void onPause() override;
    void onSeek(double position) override;
    void onSpeedChanged(double speed) override;
    void onLoopRangeChanged(double start, double end) override;
    void onLoopingModeChanged(int mode) override;

    void onAttributesChanged(const std::vector<std::string> &keys) override;

    // The platform player while open, for tests.
    AVPlayer *platformPlayer() const;
    // The sound route while the movie runs with sound, for tests.
    AVFoundationSound *sound() const;
    bool isEndOfItem() const { return m_endOfItem; }

protected:
    bool open() override;
    bool activate() override;
    void deactivate() override;
    void close() override;
    void updateFrame(const boost::posix_time::ptime &t) override;

private:
    static int displayLinkCallback(DisplayLink *link, qint64 now, qint64 outputTime, void *context);
    void takeNewestFrame();
    void uploadPending(unsigned *name, bool *hap);
    std::string url() const;
    void seekToLoopEdge();

    struct Private;
    std::unique_ptr<Private> d;
    bool m_hapOutput = true;
    // Set by the platform player's end callback on its decoding thread.
    std::atomic<bool> m_endOfItem{false};
    // Main thread: a play-once run ended before the platform player did (its
    // range ends before the movie, or its last frame came late), and the
    // platform player was paused to hold that frame.
    bool m_heldAtEnd = false;
    std::shared_ptr<Texture> m_texture;
    // The frame hand-over between the display link and the render tick.
    std::mutex m_playerMutex;
    std::shared_ptr<AttributeT<bool, NA_BOOL>> m_audioEnabledAttribute;
    std::shared_ptr<AttributeT<double, NA_DOUBLE>> m_audioLevelAttribute;
};
