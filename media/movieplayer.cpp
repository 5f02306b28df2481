#include "media/movieplayer.h"

#include "audio/audiotrack.h"
#include "core/attributekeys.h"
#include "core/clock.h"
#include "core/log.h"
#include "media/bitmap/korbitmap.h"
#include "media/bitmap/korblitter.h"

#include <QtCore/QString>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

// AudioTrackProvider --------------------------------------------------------------

AudioTrackProvider::~AudioTrackProvider() = default;

int AudioTrackProvider::audioTrackCount() const
{
    return 0;
}

AudioTrack *AudioTrackProvider::audioTrackAt(int) const
{
    return nullptr;
}

// MoviePlayer -----------------------------------------------------------------------

MoviePlayer::MoviePlayer(const std::string &path, const std::string &playerName)
    : FileVisualSource(path, Movie, playerName)
{
    m_fpsAttribute = addDoubleAttribute(AttributeKeys::FPS, -1.0, "FPS", 0);
    m_codecNameAttribute = addStringAttribute(AttributeKeys::CODEC_NAME, "UNKNOWN", "Codec", 0);
    addTimelineAttributes(*this);
}

MoviePlayer::~MoviePlayer() = default;

double MoviePlayer::fps() const
{
    return m_fpsAttribute->value();
}

std::string MoviePlayer::codecName() const
{
    return m_codecNameAttribute->value();
}

std::shared_ptr<Texture> MoviePlayer::getTexture()
{
    // The last upload time is set exactly while a convertor exists that made
    // its texture (a successful init or upload stamps it, deactivate drops
    // both). Such a convertor uploads whenever the shown media time changed:
    // a paused movie is uploaded once, a seek to another frame uploads again
    // even when the frame's time stamp stayed the same.
    if (!lastUploadTime().is_not_a_date_time()) {
        const double mediaTime = currentMediaTime();
        if (m_lastUploadedMediaTime != mediaTime) {
            uploadCurrentBitmap();
            m_lastUploadedMediaTime = mediaTime;
        }
        return textureAttribute();
    }

    // No texture yet: the base makes the convertor and uploads.
    std::shared_ptr<Texture> texture = VisualSource::getTexture();
    if (!texture)
        return std::shared_ptr<Texture>();
    m_lastUploadedMediaTime = currentMediaTime();
    return texture;
}

KorBitmap *MoviePlayer::snapshot(int width, int height)
{
    if (!acquire())
        return nullptr;
    try {
        m_snapshotMode = true;
        seek(duration() / 2);
        setFrameTime(localTimeNow());
        m_snapshotMode = false;

        // Decoding may finish on another thread: wait up to a second for it.
        const qint64 startMs = Clock::current().milliseconds();
        while (currentMediaTime() < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            setFrameTime(localTimeNow());
            if (Clock::current().milliseconds() - startMs > 1000)
                break;
        }

        KorBitmap *current = currentBitmap();
        if (!current)
            qLogMsg() << "Failed to get bitmap for movie file snapshot " << QString::fromStdString(filePath());

        std::unique_ptr<KorBitmap> result(KorBitmap::create(KorBitmapFormat{KorBitmap::BGRA8888, width, height}));
        if (current) {
            KorBlitter::instance()->blit(*current, *result);
        } else {
            const int planes = std::min<int>(KorBitmap::planeCount(result->format), int(result->planes.size()));
            for (int i = 0; i < planes; ++i) {
                const KorBitmap::Plane &plane = result->planes[std::size_t(i)];
                std::memset(plane.data, 0, std::size_t(result->planeHeight(i)) * std::size_t(plane.bytesPerRow));
            }
        }

        notify();
        release();
        return result.release();
    } catch (...) {
        m_snapshotMode = false;
        qLogMsg() << "Exception catched creating movie snapshot: " << QString::fromStdString(filePath());
        release();
        return nullptr;
    }
}

void MoviePlayer::deactivate()
{
    for (int i = 0; i < audioTrackCount(); ++i) {
        if (AudioTrack *track = audioTrackAt(i))
            track->setActive(false);
    }
    VisualSource::deactivate();
}

void MoviePlayer::applyAttributes()
{
    onAttributesChanged({AttributeKeys::POSITION});
}

void MoviePlayer::onAttributesChanged(const std::vector<std::string> &keys)
{
    applyTimelineAttributes(keys);
    if (std::find(keys.begin(), keys.end(), AttributeKeys::POSITION) != keys.end())
        seek(position());
}

// SimpleMoviePlayer -----------------------------------------------------------------

SimpleMoviePlayer::SimpleMoviePlayer(const std::string &path, const std::string &playerName)
    : MoviePlayer(path, playerName)
{
}

SimpleMoviePlayer::~SimpleMoviePlayer() = default;

bool SimpleMoviePlayer::activate()
{
    const bool activated = VisualSource::activate();
    if (activated)
        notify();
    return activated;
}

void SimpleMoviePlayer::deactivate()
{
    MoviePlayer::deactivate();
    notify();
}

void SimpleMoviePlayer::onPlay()
{
    notify();
}

void SimpleMoviePlayer::onPause()
{
    notify();
}

void SimpleMoviePlayer::onSeek(double)
{
    m_seekPending = true;
    if (isFinished()) {
        setFinished(false);
        notify();
    }
}

void SimpleMoviePlayer::onSpeedChanged(double)
{
    notify();
}

void SimpleMoviePlayer::onLoopRangeChanged(double, double)
{
    // Only the concrete player hears of the clamped position; the next
    // updatePosition stores the same clamp.
    if (!isFinished() && !isInLoop(position()))
        onSeek(constrainToLoop(position()));
    notify();
}

void SimpleMoviePlayer::onLoopingModeChanged(int)
{
    notify();
}

void SimpleMoviePlayer::requestSeek(double, double) {}

void SimpleMoviePlayer::updateFrame(const boost::posix_time::ptime &now)
{
    // A finished play-once movie stays on its last frame.
    if (isFinished())
        return;

    // While a track plays, its position is the clock of the movie; it applies
    // the loop and play-once rules itself.
    for (int i = 0; i < audioTrackCount(); ++i) {
        AudioTrack *track = audioTrackAt(i);
        if (track && track->isActive()) {
            setPosition(track->position());
            showFrameAt(position());
            m_seekPending = false;
            return;
        }
    }

    updatePosition(now, m_seekPending);
    const double p = position();
    showFrameAt(p);

    if (isPlaying() && loopLength() > 0 && speed() != 0)
        requestSeek(p, p + 2 * speed() / fps());
    m_seekPending = false;
}
