#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>

class DMXTransmitter;
class QObject;

// What the window and the controllers ask of the running program object,
// which stands above them. The application installs itself with
// CFInstallable<ApplicationServices> for its lifetime; without one (a window
// or a document tested alone) no suffix counts as media, nothing runs before
// a frame is drawn and no preset request comes. Main thread only.
class ApplicationServices
{
public:
    virtual ~ApplicationServices() = default;

    // The lower-case file suffixes that count as media: images, movies and
    // compositions.
    virtual QSet<QString> mediaExtensions() const = 0;
    // Called by the render tick before the views are drawn, so that the
    // control input of this frame reaches the project first.
    virtual void beforeSceneRendering() = 0;
    // Runs request once per control tick, after the mapped values were
    // applied, until context is destroyed.
    virtual void onPresetRequest(QObject *context, std::function<void()> request) = 0;
    // The DMX transmitter while it has an output to send through (an Art-Net
    // interface or a started DMX device); null otherwise, and without a
    // program object.
    virtual DMXTransmitter *dmxTransmitterIfActive() const { return nullptr; }
    // Runs callback after every set-up or stop of the DMX transmitter, until
    // context is destroyed; never without a program object.
    virtual void onArtNetTransmitterChanged(QObject *context, std::function<void()> callback)
    {
        Q_UNUSED(context)
        Q_UNUSED(callback)
    }
    // The document's audio input level: every live audio input takes its
    // square as gain. Nothing without a program object.
    virtual void onAudioInputLevelChanged(double level) { Q_UNUSED(level) }
    // Every stored setting was erased: the program writes none back, not
    // even at exit, so that the next start reads every default.
    virtual void onSettingsErased() {}
};
