/*
 * Maps DMX channel values to command signals. While active, the router is a sniffer of the first
 * virtual input, which calls onDmxChannel; that passes the value to routeCommand and, in advanced
 * mode, also to routeLayer. Both turn the channel number into an offset within a ten-channel block
 * and emit the matching signal. Only the two scrub halves are remembered from one value to the
 * next.
 */
#include "dmx/dmxrouter.h"

#include "core/settingskeys.h"

#include <QtCore/QSettings>

namespace {

// The command block: ten channels from the start channel.
enum Command {
    // Offsets from the start channel, so the order is the desk's channel layout: an entry inserted
    // in the middle moves those after it.
    MasterFade = 0,
    HighlightBackground,
    ShowTestPattern,
    SelectMedia,
    PlayPause,
    GotoBeginning,
    Loop,
    ScrubCoarse,
    ScrubFine,
    SelectPreset,
};

// The layer blocks: ten channels a layer from channel 21; the last three are
// unused.
constexpr int kFirstLayerChannel = 21;
constexpr int kLayerChannels = 10;
enum LayerChannel {
    LayerVisible = 0,
    LayerOpacity,
    LayerBlendMode,
    LayerFlip,
    LayerRed,
    LayerGreen,
    LayerBlue,
};

} // namespace

DmxRouter::DmxRouter(QObject *parent) : CommandRouter(parent)
{
    QSettings settings;
    m_bool50percent = readSetting(settings, SettingsKeys::DmxBool50Percent);
}

DmxRouter::~DmxRouter() = default;

void DmxRouter::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    if (on) {
        const std::vector<VirtualDmxInputDevice *> inputs = listVirtualDmxInputDevices();
        if (!inputs.empty())
            inputs.front()->addSniffer(this);
        return;
    }
    // removeSniffer takes the device out of this very list, so the loop asks for the front again
    // until none is left.
    while (!sniffedDevices().empty())
        sniffedDevices().front()->removeSniffer(this);
}

bool DmxRouter::dmxToBool(int value) const
{
    return m_bool50percent ? value > 127 : value != 0;
}

int DmxRouter::dmxToStep(int value, int steps)
{
    Q_ASSERT(steps >= 1 && steps <= 256);
    // With 4 steps the divisor is 64: 0-63 give 0, 64-127 give 1 and 255 gives 3.
    return value / (256 / steps);
}

void DmxRouter::onDmxChannel(DmxDevice &, int channel, std::uint8_t value)
{
    routeCommand(channel, value);
    // Channels below 21 must stay out: channel 11 has offset -10, whose remainder is 0, and would
    // count as the visible switch of layer -1.
    if (m_advancedFixture && channel >= kFirstLayerChannel)
        routeLayer(channel, value);
}

void DmxRouter::routeCommand(int channel, int value)
{
    switch (channel - m_startChannel) {
    case MasterFade:
        Q_EMIT masterFade(value / 255.0);
        break;
    case HighlightBackground:
        Q_EMIT highlightBackground(dmxToBool(value));
        break;
    case ShowTestPattern:
        Q_EMIT showTestPattern(dmxToBool(value));
        break;
    case SelectMedia:
        Q_EMIT selectMedia(value);
        break;
    case PlayPause:
        if (dmxToBool(value))
            Q_EMIT play();
        else
            Q_EMIT pause();
        break;
    case GotoBeginning:
        if (dmxToBool(value))
            Q_EMIT gotoBeginning();
        break;
    case Loop:
        Q_EMIT loop(dmxToBool(value));
        break;
    case ScrubCoarse:
        m_scrubCoarse = value / 255.0;
        // Fine spans one coarse step, 1/255: coarse 128 with fine 128 gives 0.5020 + 0.0020, about
        // 0.5039.
        Q_EMIT scrub(m_scrubCoarse + m_scrubFine / 255.0);
        break;
    case ScrubFine:
        m_scrubFine = value / 255.0;
        Q_EMIT scrub(m_scrubCoarse + m_scrubFine / 255.0);
        break;
    case SelectPreset:
        // Value 0 selects no preset (-1), value n the preset of row n - 1.
        Q_EMIT selectPreset(value - 1);
        break;
    default:
        break;
    }
}

void DmxRouter::routeLayer(int channel, int value)
{
    const int offset = channel - kFirstLayerChannel;
    // Channel 35 has offset 14: layer 1, remainder 4, so red.
    const int layer = offset / kLayerChannels;
    if (m_lastLayer > 0 && layer >= m_lastLayer)
        return;
    switch (offset % kLayerChannels) {
    case LayerVisible:
        Q_EMIT layerVisible(layer, dmxToBool(value));
        break;
    case LayerOpacity:
        Q_EMIT layerOpacity(layer, value / 255.0);
        break;
    case LayerBlendMode:
        Q_EMIT layerBlendMode(layer, dmxToStep(value, 4));
        break;
    case LayerFlip:
        Q_EMIT layerFlip(layer, dmxToStep(value, 4));
        break;
    case LayerRed:
        Q_EMIT layerRed(layer, value / 255.0);
        break;
    case LayerGreen:
        Q_EMIT layerGreen(layer, value / 255.0);
        break;
    case LayerBlue:
        Q_EMIT layerBlue(layer, value / 255.0);
        break;
    default:
        break;
    }
}
