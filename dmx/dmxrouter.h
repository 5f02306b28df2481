#pragma once

#include "dmx/dmxdevice.h"

#include <QtCore/QObject>

#include <cstdint>

// The application commands a lighting desk can give, as signals only: whoever
// owns a router connects them to the media panel, the transport, the master
// fade, the presets and the layers.
class CommandRouter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void play();
    void pause();
    void gotoBeginning();
    void loop(bool on);
    // 0.0 at the start of the media.
    void scrub(double position);
    void selectMedia(int index);
    void selectPreset(int index);
    // 0.0 .. 1.0
    void masterFade(double value);
    void showTestPattern(bool on);
    void highlightBackground(bool on);
    void layerVisible(int layerId, bool visible);
    void layerOpacity(int layerId, double opacity);
    // 0 .. 3
    void layerBlendMode(int layerId, int mode);
    // 0 .. 3
    void layerFlip(int layerId, int flip);
    void layerRed(int layerId, double red);
    void layerGreen(int layerId, double green);
    void layerBlue(int layerId, double blue);
};

// Turns the channels of the virtual DMX input into commands. Ten command
// channels start at the start channel (master fade, highlight, test pattern,
// media, play/pause, rewind, loop, coarse and fine scrub, preset); in the
// advanced mode every ten channels from channel 21 on drive one layer
// (visible, opacity, blend mode, flip, red, green, blue), whatever the start
// channel. A channel may serve both.
//
// The settings apply on the main thread; values arrive on the thread the
// virtual input notifies on, and the signals reach their main-thread
// receivers through automatic connections.
class DmxRouter : public CommandRouter, public DmxSniffer<DmxDevice>
{
    Q_OBJECT

public:
    // Reads "dmxbool50percent" once.
    explicit DmxRouter(QObject *parent = nullptr);
    // The sniffer base lets go of every device it listens to.
    ~DmxRouter() override;

    // Subscribes to the first virtual DMX input device of the registry, or
    // ends every subscription; a call that changes nothing does nothing.
    // Without a virtual input the router is active and hears nothing.
    void setActive(bool on);
    bool isActive() const { return m_active; }
    // These take effect with the next channel value.
    void setStartChannel(int channel) { m_startChannel = channel; }
    int startChannel() const { return m_startChannel; }
    // 0 or less: every layer.
    void setLastLayer(int count) { m_lastLayer = count; }
    int lastLayer() const { return m_lastLayer; }
    void setAdvancedFixture(bool on) { m_advancedFixture = on; }
    bool advancedFixture() const { return m_advancedFixture; }

    // Above 127 with "dmxbool50percent", else anything but 0.
    bool dmxToBool(int value) const;
    // value / (256 / steps), both integer divisions; steps is 1 .. 256.
    static int dmxToStep(int value, int steps);

    // The source device is not looked at: only the channel and its value.
    void onDmxChannel(DmxDevice &device, int channel, std::uint8_t value) override;

private:
    void routeCommand(int channel, int value);
    void routeLayer(int channel, int value);

    bool m_active = false;
    // 1-based DMX channel of the first command channel.
    int m_startChannel = 1;
    int m_lastLayer = 0;
    bool m_advancedFixture = false;
    // The two scrub halves as fractions of 255; kept between values.
    double m_scrubCoarse = 0.0;
    double m_scrubFine = 0.0;
    bool m_bool50percent = false;
};
