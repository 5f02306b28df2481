#pragma once

#include "fixtures/fixturerenderer.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtGui/QImage>

#include <cstdint>
#include <memory>

class ArtNetInterface;
class ControlDevice;
class Fixture;
class FixtureDefinition;
class LedOutputRouting;
class QGLFramebufferObject;

// Turns the LED fixtures into DMX channel values and hands them to the DMX
// output chosen in the settings ("dmxOutDevice": "None", "ArtNet" or the name
// of a DMX output device). The values of all 256 Art-Net universes live in one
// 512 x 256 channel image on the GPU: row y is universe y (subnet y / 16,
// universe y % 16), column x is channel x + 1, the red component the value.
// Each fixture pass clears the image, every fixture draws its strip through
// its fixture program (renderFixture), and transmitChanges reads the image
// back, one byte per channel, and hands over the rows that fixtures drew.
//
// The application owns the one transmitter and installs it as the
// FixtureRenderer while it is active. Main thread only, every GL call with the
// fixture view's context current.
class DMXTransmitter : public QObject, public FixtureRenderer
{
    Q_OBJECT

public:
    static constexpr int ImageWidth = 512;
    static constexpr int ImageHeight = 256;
    static constexpr int BufferSize = ImageWidth * ImageHeight;
    // How long the blanked universes keep going out before they are dropped.
    static constexpr std::int64_t IdleMicroseconds = 500000;

    // The LED routing (the application's routing table) is not owned and may
    // be null. Applies the settings at once.
    explicit DMXTransmitter(LedOutputRouting *ledRoutingTable);
    // Does not stop the output: the application stops it first.
    ~DMXTransmitter() override;

    // Reads the settings and (re)starts the output; always stops the current
    // one first and resets every universe row to idle.
    void updateOutputSettings();
    void stopOutput();

    // An Art-Net interface is set, or a DMX device is set and started.
    bool isActive() const;
    ArtNetInterface *artnetInterface() const { return m_artnetInterface; }
    ControlDevice *outputDevice() const { return m_outputDevice; }
    bool interfaceAcquired() const { return m_interfaceAcquired; }

    // The channel image, made at the first call that can make it; null
    // without framebuffer objects.
    QGLFramebufferObject *framebuffer();
    void clearFramebuffer();
    // False without a framebuffer; else binds it and takes the shader time.
    bool beginFixtureRendering();
    void endFixtureRendering();

    // FixtureRenderer: the fixture's strip on its universe row (row 0 with a
    // DMX device). The first fixture drawn on a channel keeps it; a
    // highlighted one overwrites with 255.
    void renderFixture(bool rectangleTexture, Fixture *fixture, bool highlight) override;

    // Copies the Art-Net output into the LED controllers; nothing without a
    // routing table or an interface.
    void routeLeds();

    // The byte of the last read-back (channel counted from 0); 0 before the
    // first read-back or outside the image.
    int channelValue(int row, int channel) const;
    // The fixture's grid as the channels last read back show it: black
    // before the first read-back, null for a Custom pixel type.
    QImage fixturePreview(const Fixture &fixture) const;

    // The universe rows' states: 0 idle, 2 drawn since the last transmit, 1
    // sent at the last transmit and not drawn since.
    int rowState(int row) const;
    float shaderTime() const { return m_shaderTime; }

Q_SIGNALS:
    void artnetStopping();
    void artnetUpdated();

public Q_SLOTS:
    void reset();
    void transmitChanges();
    void transmitChangesIfAnyActiveUniverse();
    void triggerDMXOutput();
    void checkShaderAfterComponentChanged(FixtureDefinition *definition, int component);

private:
    bool hasOutput() const;
    void deactivateIdleUniverses();

    ArtNetInterface *m_artnetInterface = nullptr;
    ControlDevice *m_outputDevice = nullptr;
    std::unique_ptr<QGLFramebufferObject> m_framebufferObject;
    LedOutputRouting *m_ledRoutingTable = nullptr;
    std::int32_t m_rowStates[ImageHeight] = {};
    std::unique_ptr<std::uint8_t[]> m_channelBuffer;
    QDateTime m_startTime;
    float m_shaderTime = 0.0f;
    bool m_dirty = false;
    bool m_interfaceAcquired = false;
    // Clock microseconds of the last blanking, while one is set.
    bool m_idleStampSet = false;
    std::int64_t m_idleStamp = 0;
};
