/*
 * Plays a movie through the platform player and keeps one texture up to date with it. open builds
 * the player, asset and display link, activate sets them running, deactivate stops them and frees
 * the GL objects, and close lets go of the rest. In between, the link's thread fills the pending
 * slots and updateFrame empties them on the main thread, both under m_playerMutex. updateFrame
 * also decides what happens at the end of the range, from the position, m_endOfItem and
 * m_heldAtEnd.
 */
#include "media/avfoundationmovieplayer.h"

#include "core/attribute.h"
#include "core/attributekeys.h"
#include "core/log.h"
#include "media/bitmap/korbitmap.h"
#include "media/avfoundationsound.h"
#include "media/bitmap/korblitter.h"
#include "media/happixelbuffertexture.h"
#include "platform/avfoundation/avplayer.h"
#include "platform/avfoundation/hapframe.h"
#include "platform/displaylink/displaylink.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

// Members are destroyed in reverse order, so the display link would go last, after the player its
// callback reads. That is why the destructor and close stop the link explicitly.
struct AVFoundationMoviePlayer::Private {
    std::unique_ptr<DisplayLink> displayLink;
    std::shared_ptr<AVAsset> asset;
    std::unique_ptr<AVPlayer> player;
    // The sound route while the movie runs; goes before the player.
    std::unique_ptr<AVFoundationSound> sound;
    // Under the player mutex: the newest frame the display link took.
    bool newFrame = false;
    // One slot for each kind of frame, not a queue: a frame the render tick did not collect in
    // time is replaced by the next one.
    std::shared_ptr<const AVPixelBuffer> pendingPicture;
    std::shared_ptr<const HapDecoderFrame> pendingHap;
    std::string pendingError;
    // Main thread: the GL objects the frames go into.
    std::unique_ptr<HapPixelBufferTexture> hapTexture;
    // Zero means no texture yet. Width and height describe the storage allocated for it and are
    // compared with each new picture.
    GLuint rectangle = 0;
    int rectangleWidth = 0;
    int rectangleHeight = 0;
};

AVFoundationMoviePlayer::AVFoundationMoviePlayer(const std::string &path)
    : MoviePlayer(path, "AVFoundation Player")
    , d(std::make_unique<Private>())
{
    // This platform's kernel releases are not those the gate was written for.
    m_hapOutput = true;
    m_audioEnabledAttribute = addBoolAttribute(AttributeKeys::AUDIO_ENABLED, true, "Audio enabled", 0);
    m_audioLevelAttribute = addDoubleAttribute(AttributeKeys::AUDIO_LEVEL, 1.0, "Audio level", 0);
}

AVFoundationMoviePlayer::~AVFoundationMoviePlayer()
{
    // Called from this destructor because virtual calls made in a base class's destructor would no
    // longer reach the overrides here.
    stop();
    // A source stopped while still in use keeps its link running.
    if (d->displayLink)
        d->displayLink->stop();
}

bool AVFoundationMoviePlayer::hapOutputForKernelRelease(const std::string &release)
{
    int major = 0, minor = 0, patch = 0;
    // All three numbers must be read: "14.0.0" passes the gate, "13.4.0" fails on the first
    // number, and "14.0" fails because only two are found.
    if (std::sscanf(release.c_str(), "%d.%d.%d", &major, &minor, &patch) != 3)
        return false;
    return major > 13;
}

std::optional<double> AVFoundationMoviePlayer::loopSeekTarget(double p, double s, double e, double v)
{
    // An ordinary range. With s = 2 and e = 10, forward play goes back to 2 from 10 or from 0.5,
    // but may stay at 1.5; backward play goes to 10 from 1.9 or from 11, but may stay at 10.5.
    if (e > s) {
        if (v >= 0 && (p < s - 1 || p >= e))
            return s;
        if (v < 0 && (p < s || p >= e + 1))
            return e;
    } else {
        // A range whose end lies before its start wraps around the movie's end, and only the gap
        // between e and s is left out. With s = 8 and e = 3, forward play at 5 jumps to 8 and
        // backward play at 5 jumps to 3. When both are equal there is no gap, so no position is
        // sent anywhere.
        if (v >= 0 && e < p && p < s - 1)
            return s;
        if (v < 0 && e + 1 < p && p < s)
            return e;
    }
    return std::nullopt;
}

bool AVFoundationMoviePlayer::playOnceRunEnded(double p, double s, double e, double v)
{
    // A wrapped or empty range has no end to reach. Otherwise the edges differ by direction: with
    // s = 2 and e = 10, forward play ends at exactly 10, while backward play still runs at 2 and
    // ends just below it.
    if (e <= s)
        return false;
    return v >= 0 ? p >= e : p < s;
}

std::string AVFoundationMoviePlayer::url() const
{
    return urlAttribute()->value();
}

std::int64_t AVFoundationMoviePlayer::memorySize() const
{
    return 0;
}

int AVFoundationMoviePlayer::outputKind() const
{
    return GlTextureOutput;
}

KorBitmap *AVFoundationMoviePlayer::currentBitmap()
{
    return nullptr;
}

std::shared_ptr<Texture> AVFoundationMoviePlayer::getTexture()
{
    return m_texture;
}

double AVFoundationMoviePlayer::currentMediaTime() const
{
    throw std::runtime_error("Cannot ask bitmap on a GPU player");
}

AVPlayer *AVFoundationMoviePlayer::platformPlayer() const
{
    return d->player.get();
}

AVFoundationSound *AVFoundationMoviePlayer::sound() const
{
    return d->sound.get();
}

bool AVFoundationMoviePlayer::open()
{
    if (!FileVisualSource::open())
        return false;
    try {
        d->player = std::make_unique<AVPlayer>();
        d->asset = AVAsset::assetWithURL(url());
        if (!d->asset) {
            qLogMsg() << "AVFoundationPlayer error: couldn't make AVPlayerItem, file " << QString::fromStdString(url());
            return false;
        }
        // A file without a picture track is refused without a log line.
        if (!d->asset->hasVideoTrack())
            return false;
        if (!d->player->replaceCurrentItemWithAsset(d->asset, m_hapOutput)) {
            qLogMsg() << "AVFoundationPlayer error: couldn't make AVPlayerItem, file " << QString::fromStdString(url());
            return false;
        }
        // The callback runs on the decoding thread, so it only sets an atomic flag; updateFrame
        // acts on it later.
        d->player->setEndOfItemCallback([this] { m_endOfItem = true; });
        d->displayLink = DisplayLink::createWithActiveDisplays();
        if (!d->displayLink || !d->displayLink->setOutputCallback(&AVFoundationMoviePlayer::displayLinkCallback, this)) {
            qLogMsg() << "AVFoundationPlayer error creating the Display Link";
            // Caught by the handler at the end of this method, so the caller sees false and not an
            // exception.
            throw std::runtime_error("AVFoundationPlayer error creating the Display Link");
        }
        const MovieReader::VideoTrack &track = d->asset->videoTrack();
        m_fpsAttribute->setValue(track.nominalFrameRate);
        widthAttribute()->setValue(track.width);
        heightAttribute()->setValue(track.height);
        setPixelAspectRatio(track.pixelAspectNumerator, track.pixelAspectDenominator);
        // The codec's four characters are packed with the first in the highest byte: 0x48617031
        // becomes "Hap1". The fifth element ends the string.
        const char code[5] = {char(track.mediaSubType >> 24), char(track.mediaSubType >> 16),
                              char(track.mediaSubType >> 8), char(track.mediaSubType), 0};
        m_codecNameAttribute->setValue(code);
        setDuration(d->asset->duration());
        // The loop starts out as the whole movie, which makes loopEnd() equal to duration(), a
        // case updateFrame tests for.
        setLoopRange(0.0, d->asset->duration());
        return true;
    } catch (...) {
        qLogPrintf("Catched exception trying to open file %s with AVFoundation Player", url().c_str());
        return false;
    }
}

bool AVFoundationMoviePlayer::activate()
{
    if (!VisualSource::activate())
        return false;
    // Cleared before play, since the end callback may set the flag as soon as the player runs.
    m_endOfItem = false;
    m_heldAtEnd = false;
    try {
        if (d->player) {
            d->player->play();
            if (d->displayLink)
                d->displayLink->start();
            d->player->setMuted(!m_audioEnabledAttribute->value());
            d->player->setVolume(float(m_audioLevelAttribute->value()));
            // Made after the muted and volume settings, because create takes the track's first
            // volume from them. It gives null for a movie without audio channels or when no audio
            // system is installed, and the movie then runs without a sound route.
            d->sound = AVFoundationSound::create(d->player.get());
            try {
                // Has its own handler, so a refused rate does not count as a failed start.
                d->player->setRate(speed());
            } catch (...) {
                qLogPrintf("Catched exception setting playback speed for movie %s with AVFoundation Player",
                           url().c_str());
            }
        }
    } catch (...) {
        qLogPrintf("Catched exception starting movie %s with AVFoundation Player", url().c_str());
    }
    return true;
}

// Stops things in the order of their dependence: the sound reads from the player, and the link's
// callback writes the pending slots. Only once the link is joined can those slots be emptied
// without being filled again.
void AVFoundationMoviePlayer::deactivate()
{
    try {
        // The track player fades out what the movie plays now.
        d->sound.reset();
        if (d->player)
            d->player->pause();
        // Joined here: no callback runs past this line.
        if (d->displayLink)
            d->displayLink->stop();
        {
            std::lock_guard<std::mutex> lock(m_playerMutex);
            d->newFrame = false;
            d->pendingPicture.reset();
            d->pendingHap.reset();
        }
        d->hapTexture.reset();
        if (d->rectangle != 0)
            glDeleteTextures(1, &d->rectangle);
        // Zero makes the next activation generate a new texture instead of using the deleted name.
        d->rectangle = 0;
        d->rectangleWidth = d->rectangleHeight = 0;
    } catch (...) {
        qLogPrintf("Catched exception stopping movie %s with AVFoundation Player", url().c_str());
    }
    MoviePlayer::deactivate();
}

void AVFoundationMoviePlayer::close()
{
    try {
        // The link goes first because its callback uses the player, and the sound goes before the
        // player because it holds a plain pointer to it.
        if (d->displayLink)
            d->displayLink->stop();
        d->displayLink.reset();
        d->sound.reset();
        d->player.reset();
        d->asset.reset();
        // Dropping the texture makes the first frame after a new open set its size and target
        // again.
        m_texture.reset();
    } catch (...) {
        qLogPrintf("Catched exception closing movie %s with AVFoundation Player", url().c_str());
    }
    VisualSource::close();
}

// Plain function for the link to call; context is the pointer to this player that open passed in.
int AVFoundationMoviePlayer::displayLinkCallback(DisplayLink *, qint64, qint64, void *context)
{
    static_cast<AVFoundationMoviePlayer *>(context)->takeNewestFrame();
    return 0;
}

void AVFoundationMoviePlayer::takeNewestFrame()
{
    // Display-link thread: no GL here, only the hand-over.
    try {
        AVPlayer *player = d->player.get();
        if (!player)
            return;
        // Taken under the player mutex: a frame is either still with the
        // platform player or handed over, never in between while the render
        // tick looks for the end of the movie.
        std::lock_guard<std::mutex> lock(m_playerMutex);
        std::shared_ptr<const HapDecoderFrame> hap = m_hapOutput ? player->allocFrameClosestToTime() : nullptr;
        std::shared_ptr<const AVPixelBuffer> picture = player->copyPixelBuffer();
        std::string error = player->takeError();
        // With nothing new, the slots and newFrame stay untouched, so an earlier frame still
        // waiting is not lost.
        if (!hap && !picture && error.empty())
            return;
        if (hap)
            d->pendingHap = std::move(hap);
        if (picture)
            d->pendingPicture = std::move(picture);
        if (!error.empty()) {
            // A damaged Hap frame: handed on as none, so the texture turns
            // invalid and says so.
            d->pendingError = error;
            d->pendingHap.reset();
        }
        d->newFrame = true;
    } catch (const std::exception &) {
        qLogPrintf("Catched exception rendering movie %s with AVFoundation Player", url().c_str());
    } catch (...) {
        qLogPrintf("Catched exception rendering movie %s with AVFoundation Player", url().c_str());
    }
}

void AVFoundationMoviePlayer::uploadPending(unsigned *name, bool *hap)
{
    // Main thread, under the player mutex.
    if (!d->pendingError.empty() || d->pendingHap) {
        if (!d->hapTexture)
            d->hapTexture = std::make_unique<HapPixelBufferTexture>();
        if (!d->pendingError.empty())
            qLogPrintf("Hap frame of %s refused: %s", url().c_str(), d->pendingError.c_str());
        // After an error the pointer is empty here, which is how the texture learns that the frame
        // was refused.
        d->hapTexture->setDecodedFrame(std::move(d->pendingHap));
        d->pendingHap.reset();
        d->pendingError.clear();
    }
    // Once a Hap texture exists it supplies the name on each call until deactivate drops it, and
    // pictures are no longer uploaded.
    if (d->hapTexture) {
        *hap = true;
        *name = d->hapTexture->convertedTextureName();
        return;
    }
    *hap = false;
    if (d->pendingPicture) {
        const AVPixelBuffer &picture = *d->pendingPicture;
        // The saved state is restored below, so the caller's texture binding and unpack settings
        // survive the upload.
        glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        // Rows follow each other without padding: a row length of 0 means the picture's width, and
        // four-byte pixels always meet an alignment of 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // Storage is allocated only for the first picture or a new size; otherwise the texture
        // keeps it and just receives new pixels.
        if (d->rectangle == 0 || d->rectangleWidth != picture.width || d->rectangleHeight != picture.height) {
            if (d->rectangle == 0)
                glGenTextures(1, &d->rectangle);
            glBindTexture(GL_TEXTURE_RECTANGLE, d->rectangle);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // The null pointer allocates without filling; the pixels follow in glTexSubImage2D.
            glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, picture.width, picture.height, 0, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            d->rectangleWidth = picture.width;
            d->rectangleHeight = picture.height;
        }
        glBindTexture(GL_TEXTURE_RECTANGLE, d->rectangle);
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, picture.width, picture.height, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, picture.bgra.data());
        glPopClientAttrib();
        glPopAttrib();
        // Released only now, since picture refers into it and GL has copied the bytes by the time
        // the upload call returns.
        d->pendingPicture.reset();
    }
    *name = d->rectangle;
}

// Where to go on after the movie's own end. In a wrapped range, say from 8 to 3, forward play
// continues at 0 and runs to 3, from where loopSeekTarget sends it to 8; jumping straight to the
// start would skip the first part.
void AVFoundationMoviePlayer::seekToLoopEdge()
{
    const double s = loopStart(), e = loopEnd(), v = speed();
    if (e > s)
        seek(v >= 0 ? s : e);
    else
        seek(v >= 0 ? 0.0 : duration());
}

void AVFoundationMoviePlayer::updateFrame(const boost::posix_time::ptime &)
{
    // Held to the end of the method, seeks included. The mutex is not recursive, so nothing called
    // from here on this thread may lock it again.
    std::lock_guard<std::mutex> lock(m_playerMutex);
    try {
        if (d->newFrame) {
            d->newFrame = false;
            setPosition(d->player ? d->player->currentTime() : 0.0);
            unsigned name = 0;
            bool hap = false;
            uploadPending(&name, &hap);
            if (!m_texture) {
                // Size and target are set with the first frame only; later frames change just the
                // name.
                m_texture = textureAttribute();
                m_texture->width = unsigned(std::max(0, widthAttribute()->value()));
                m_texture->height = unsigned(std::max(0, heightAttribute()->value()));
                m_texture->target = hap ? 0 : 2;
            }
            m_texture->name = name != 0 ? name : Texture::NoTexture;
            setLastUploadTime(localTimeNow());
            // This is where a pause reaches the platform player: once playing has stopped, the
            // next frame is still shown and then the player is halted.
            if (!isPlaying() && d->player)
                d->player->pause();
            if (loopingMode() == PlayOnce && playOnceRunEnded(position(), loopStart(), loopEnd(), speed())) {
                // Forward to the movie's own end, the clock reaches the end
                // before a decoder that fell behind (a busy machine) has
                // delivered the last frame: the run ends with that frame,
                // which the platform player marks as the end of the item.
                const bool lastFrameToCome = speed() >= 0 && loopEnd() >= duration() && !m_endOfItem;
                if (!lastFrameToCome) {
                    // However late its last frame arrives, a play-once run
                    // ends there and holds that frame: back to the start only
                    // on play.
                    setFinished(true);
                    // The flag keeps the player from being paused again on each later frame and
                    // tells onSeek that there is a hold to undo.
                    if (d->player && !m_heldAtEnd) {
                        d->player->pause();
                        m_heldAtEnd = true;
                    }
                }
            } else if (const std::optional<double> target = loopSeekTarget(position(), loopStart(), loopEnd(),
                                                                           speed())) {
                seek(*target);
            }
        } else if (m_endOfItem && !(d->player && d->player->hasNewFrame())) {
            // The end counts once the last frame was shown: the platform
            // player says so as soon as it has decoded that frame.
            if (loopingMode() == PlayOnce) {
                // m_endOfItem stays set here, so this repeats on each tick without a new frame
                // until a play, a seek or a new activation clears it.
                setFinished(true);
            } else {
                // Cleared before the seek, so that an end reached after it is not wiped out.
                m_endOfItem = false;
                seekToLoopEdge();
                if (d->player) {
                    d->player->play();
                    d->player->setRate(speed());
                }
            }
        }
    } catch (...) {
        qLogPrintf("Catched exception triggerring movie %s with AVFoundation Player", url().c_str());
    }
}

void AVFoundationMoviePlayer::onPlay()
{
    // A finished play-once run starts again: the end seen before is over.
    m_endOfItem = false;
    m_heldAtEnd = false;
    if (d->player) {
        // Separate handlers: a failed play does not keep the rate from being set.
        try {
            d->player->play();
        } catch (...) {
            qLogPrintf("Catched exception trying to play movie with AVFoundationMoviePlayer, file %s", url().c_str());
        }
        try {
            d->player->setRate(speed());
        } catch (...) {
            qLogPrintf("Catched exception trying to set movie play rate with AVFoundationMoviePlayer, file %s",
                       url().c_str());
        }
    }
    notify();
}

// Does not touch the platform player; updateFrame pauses it when the next frame finds the movie
// not playing.
void AVFoundationMoviePlayer::onPause()
{
    notify();
}

void AVFoundationMoviePlayer::onSeek(double position)
{
    // An end seen before the seek says nothing about the new position.
    m_endOfItem = false;
    if (d->player) {
        // A timescale of 1 counts whole seconds, so the player may land beside the position asked
        // for. If a seek to a loop start of 2.5 lands on 2, the margin in loopSeekTarget lets it
        // stay; without the margin the loop would seek over and over.
        d->player->seekToTime(CMTimeMakeWithSeconds(position, 1));
        // A play-once run that ended held its frame by pausing the platform
        // player; a seek while playing (play after the end) runs it again.
        if (m_heldAtEnd && isPlaying()) {
            m_heldAtEnd = false;
            try {
                d->player->play();
                d->player->setRate(speed());
            } catch (...) {
                qLogPrintf("Catched exception trying to play movie with AVFoundationMoviePlayer, file %s",
                           url().c_str());
            }
        }
    }
    notify();
}

void AVFoundationMoviePlayer::onSpeedChanged(double speed)
{
    // While not playing, the rate is left alone; onPlay hands on the current speed.
    if (isPlaying() && d->player)
        d->player->setRate(speed);
    notify();
}

// Nothing to pass on: updateFrame reads the range and the looping mode afresh with each frame.
void AVFoundationMoviePlayer::onLoopRangeChanged(double, double)
{
    notify();
}

void AVFoundationMoviePlayer::onLoopingModeChanged(int)
{
    notify();
}

void AVFoundationMoviePlayer::onAttributesChanged(const std::vector<std::string> &keys)
{
    if (d->player) {
        for (const std::string &key : keys) {
            if (key == AttributeKeys::AUDIO_ENABLED)
                d->player->setMuted(!m_audioEnabledAttribute->value());
            else if (key == AttributeKeys::AUDIO_LEVEL)
                d->player->setVolume(float(m_audioLevelAttribute->value()));
        }
        // After the loop, because the sound takes its volume from the player's muted and volume
        // settings, which must be the new ones by then.
        if (d->sound)
            d->sound->updateVolume();
    }
    MoviePlayer::onAttributesChanged(keys);
}

// Works from the file path and not from the running player, so playback is not disturbed. The
// caller owns the result, which is null only if the bitmap cannot be created; a failed read gives
// a zeroed one.
KorBitmap *AVFoundationMoviePlayer::snapshot(int width, int height)
{
    std::unique_ptr<KorBitmap> result(KorBitmap::create(KorBitmapFormat{KorBitmap::BGRA8888, width, height}));
    if (!result)
        return nullptr;
    // Declared outside the try so that its bytes outlive the bitmap wrapped around them.
    AVPixelBuffer image;
    bool ok = false;
    try {
        if (copyImageAtTime(filePath(), 2.0, width, height, image)) {
            std::unique_ptr<KorBitmap> source(
                KorBitmap::wrap(image.width, image.height, KorBitmap::BGRA8888, image.width * 4, image.bgra.data()));
            if (source) {
                KorBlitter::instance()->blit(*source, *result);
                ok = true;
            }
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        std::memset(result->planes[0].data, 0, std::size_t(result->planes[0].bytesPerRow) * std::size_t(height));
    }
    return result.release();
}
