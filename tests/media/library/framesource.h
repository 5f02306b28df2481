#pragma once

#include "core/attribute.h"
#include "media/mediatimeline.h"
#include "media/movieplayer.h"
#include "media/visualsource.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <memory>

// A movie-like source fed by the test: it has a timeline, draws into a GL
// texture of its own (no upload), and has a frame only once the test delivers
// one. Frames are stamped with strictly increasing times.
class FrameSource : public VisualSource, public MediaWithTimeline
{
public:
    explicit FrameSource(int width = 640, int height = 480, const char *name = "clip")
        : VisualSource(name, std::string("/media/") + name + ".mov", Movie, "TestPlayer")
    {
        addTimelineAttributes(*this);
        setDuration(10.0);
        setLoopRange(0.0, 10.0);
        widthAttribute()->setValue(width);
        heightAttribute()->setValue(height);
        textureAttribute()->name = 7;
        textureAttribute()->width = unsigned(width);
        textureAttribute()->height = unsigned(height);
    }

    // A new frame reaches the texture.
    void deliverFrame()
    {
        m_stamp = m_stamp.is_special() ? localTimeNow() : m_stamp + boost::posix_time::microseconds(1);
        setLastUploadTime(m_stamp);
    }
    void setPositionSeconds(double seconds) { setPosition(seconds); }

    int outputKind() const override { return GlTextureOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }
    std::shared_ptr<Texture> getTexture() override
    {
        ++textureCalls;
        return lastUploadTime().is_special() ? std::shared_ptr<Texture>() : textureAttribute();
    }

    double currentMediaTime() const override { return position(); }
    void onPlay() override {}
    void onPause() override {}
    void onSeek(double) override { ++seeks; }
    void onSpeedChanged(double) override {}
    void onLoopRangeChanged(double, double) override {}
    void onLoopingModeChanged(int) override {}

    int textureCalls = 0;
    int seeks = 0;
    int activations = 0;
    int deactivations = 0;
    bool failActivation = false;

protected:
    bool activate() override
    {
        if (failActivation)
            return false;
        ++activations;
        return VisualSource::activate();
    }
    void deactivate() override
    {
        ++deactivations;
        VisualSource::deactivate();
    }
    void updateFrame(const boost::posix_time::ptime &) override {}

private:
    boost::posix_time::ptime m_stamp;
};

// A source that plays no timeline (a still image).
class StillSource : public VisualSource
{
public:
    StillSource() : VisualSource("still", "/media/still.png", Image, "TestPlayer")
    {
        widthAttribute()->setValue(100);
        heightAttribute()->setValue(100);
    }
    int outputKind() const override { return GlTextureOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// A movie player at a frame rate the test chooses, 20 s long.
class TestMovie : public MoviePlayer
{
public:
    explicit TestMovie(double fps = 25.0) : MoviePlayer("/media/movie.mov", "TestPlayer")
    {
        m_fpsAttribute->setValue(fps);
        setDuration(20.0);
        setLoopRange(0.0, 20.0);
    }
    double currentMediaTime() const override { return position(); }
    void onPlay() override {}
    void onPause() override {}
    void onSeek(double) override { ++seeks; }
    void onSpeedChanged(double) override {}
    void onLoopRangeChanged(double, double) override {}
    void onLoopingModeChanged(int) override {}
    int outputKind() const override { return GlTextureOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

    int seeks = 0;

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// A source of another kind than a movie or image (a live input, a
// composition) with the set-up attributes of its kind.
class SetupSource : public VisualSource
{
public:
    SetupSource(int visualType, const std::string &url) : VisualSource("device", url, visualType, "TestPlayer")
    {
        widthAttribute()->setValue(320);
        heightAttribute()->setValue(240);
        addStringAttribute("VIDEO_FORMAT", "640x480", "Video Format", 0);
        addDoubleAttribute("FPS", 30.0, "FPS", 0);
    }
    int outputKind() const override { return GlTextureOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};
