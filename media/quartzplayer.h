#pragma once

#include "media/filevisualsource.h"

#include <QtCore/QtGlobal>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DisplayLink;
class KorBitmap;
class QCComposition;
class QCRenderer;
class Texture;
struct QCPortDescription;

// A composition (".qtz") as a visual source: each published input port
// becomes an attribute of the source, which the media panel and the control
// mappings drive, and the composition is drawn into one of two framebuffers
// at "WIDTH" by "HEIGHT" and handed to the surfaces as a texture.
//
// The drawing stays on the GUI thread, where every GL context of the program
// lives: a display link of the player's own paces the frames at "FPS" on its
// thread and only marks a frame due; the render tick (updateFrame) draws the
// due frame into the framebuffer that is not shown and then shows the newest.
// This platform has no composition engine, so unless one is installed the
// frames stay transparent (QCRenderEngine).
class QuartzPlayer : public FileVisualSource
{
public:
    // How a port is driven, from its description's type.
    enum PortKind {
        NumberPort = 0,
        IndexPort = 1,
        MenuPort = 2,
        ColorPort = 3,
        StringPort = 4,
        ImagePort = 5,
        BooleanPort = 6,
        StructurePort = 7,
        OtherPort = 8
    };

    explicit QuartzPlayer(const std::string &path);
    ~QuartzPlayer() override;

    // The kind of the described port; OtherPort without a description.
    static int portKind(const QCPortDescription *description);
    // Whether the description's minimum and maximum form a range: both
    // given, finite, minimum not above maximum.
    static bool hasUsableRange(const QCPortDescription &description);
    // Frame pacing on the display link: whether the refresh due at
    // outputTime (µs) gets a frame at fps frames a second. A frame is due once
    // a whole period has passed since *nextFrameTime, which then advances by
    // whole periods to the last boundary reached; before the first frame of
    // an activation (frameShown false) every refresh gets one.
    static bool frameDue(double *nextFrameTime, qint64 outputTime, double fps, bool frameShown);

    std::int64_t memorySize() const override;
    int outputKind() const override;
    KorBitmap *currentBitmap() override;
    // The texture of the shown framebuffer, empty before the first frame of
    // an activation. It keeps the size it had at activation.
    std::shared_ptr<Texture> getTexture() override;
    // The first frame drawn, scaled to width by height (BGRA); zeroed when
    // none came within the wait.
    KorBitmap *snapshot(int width, int height) override;

    // Hands changed input values to the renderer; "WIDTH" or "HEIGHT" makes
    // the next frame rebuild the framebuffers, "FPS" changes the pace.
    void onAttributesChanged(const std::vector<std::string> &keys) override;

    // Setters kept beside the attributes; both notify observers of a change.
    void setSize(int width, int height);
    // A negative rate counts as 1.
    void setFps(double fps);

    // The composition's inputs, in the composition's order.
    const std::vector<std::shared_ptr<Attribute>> &inputAttributes() const { return m_inputAttributes; }
    double fps() const;

    // The display link's callback body (link thread). Tests stop the link
    // and call it with refresh times of their own.
    void displayLinkFired(qint64 outputTime);
    DisplayLink *displayLink() const;
    // The steady clock (µs) when the last activation started its link: the
    // origin of the frames' times.
    qint64 activationTime() const;

    // Counters for tests: frames drawn and framebuffer pairs built.
    int framesRendered() const { return m_framesRendered; }
    int framebufferBuilds() const { return m_framebufferBuilds; }
    // How long a snapshot waits for a first frame, in ms (4000).
    void setSnapshotWait(int milliseconds) { m_snapshotWait = milliseconds; }
    // How long deactivation waits for the display link to see the stop, in ms
    // (1000).
    void setStopWait(int milliseconds) { m_stopWait = milliseconds; }

protected:
    bool open() override;
    bool activate() override;
    void deactivate() override;
    void close() override;
    void updateFrame(const boost::posix_time::ptime &t) override;

private:
    struct Private;

    static int displayLinkCallback(DisplayLink *link, qint64 now, qint64 outputTime, void *context);
    void readPorts();
    void applyPort(const std::shared_ptr<Attribute> &attribute);
    void renderStep(qint64 elapsed);
    bool buildFramebuffers(int width, int height);
    void deleteFramebuffers();

    std::unique_ptr<Private> d;
    std::shared_ptr<AttributeT<double, NA_DOUBLE>> m_fpsAttribute;
    std::vector<std::shared_ptr<Attribute>> m_inputAttributes;
    std::shared_ptr<Texture> m_texture;
    int m_framesRendered = 0;
    int m_framebufferBuilds = 0;
    int m_snapshotWait = 4000;
    int m_stopWait = 1000;
};
