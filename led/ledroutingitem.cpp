/*
 * Holds one routing row and turns it into a bounded copy job. prepareRoute does the checking: it
 * finds the device by name, starts it if needed, looks up the universe's bytes and clips the row
 * to what both the universe and the device hold. The result is a span of source bytes, a line and
 * a first index, which routeUniverse then writes channel by channel. The setters and
 * fromVariantMap store any number unchecked, so the range checks at routing time are the ones that
 * count.
 */
#include "led/ledroutingitem.h"

#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/threadcheck.h"
#include "dmx/artnetinterface.h"
#include "led/ledcontroldevice.h"

#include <QtCore/QString>

#include <algorithm>

namespace {

const char SubnetKey[] = "subnet";
const char UniverseKey[] = "universe";
const char ChannelCountKey[] = "channelCount";
const char OutDeviceNameKey[] = "outDeviceName";
const char OutLineNumberKey[] = "outLineNumber";
const char OutStartChannelKey[] = "outStartChannel";
const char InStartChannelKey[] = "inStartChannel";

const int UniverseSize = 512;

std::int32_t readInt(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toInt();
}

} // namespace

LedRoutingItem::LedRoutingItem(std::int32_t subnet, std::int32_t universe, std::int32_t inStartChannel,
                               const std::string &outDeviceName, std::int32_t outLineNumber,
                               std::int32_t outStartChannel, std::int32_t channelCount)
    : m_subnet(subnet),
      m_universe(universe),
      m_inStartChannel(inStartChannel),
      m_outDeviceName(outDeviceName.empty() ? firstLedDeviceName() : outDeviceName),
      m_outLineNumber(outLineNumber),
      m_outStartChannel(outStartChannel),
      m_channelCount(channelCount)
{
}

LedRoutingItem::~LedRoutingItem() = default;

// Follows the registry's order, so the result can differ once devices come or go; the constructor
// asks once and keeps the name.
std::string LedRoutingItem::firstLedDeviceName()
{
    KOR_MAIN_THREAD_ONLY();
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devices()) {
        if (device->kind() == ControlDeviceLed)
            return device->deviceName();
    }
    return std::string();
}

void LedRoutingItem::changed()
{
    notify();
}

void LedRoutingItem::setSubnet(std::int32_t subnet)
{
    KOR_MAIN_THREAD_ONLY();
    // The test also ends a loop in which an observer writes the same value back.
    if (m_subnet != subnet) {
        m_subnet = subnet;
        changed();
    }
}

void LedRoutingItem::setUniverse(std::int32_t universe)
{
    KOR_MAIN_THREAD_ONLY();
    if (m_universe != universe) {
        m_universe = universe;
        changed();
    }
}

void LedRoutingItem::setInStartChannel(std::int32_t channel)
{
    KOR_MAIN_THREAD_ONLY();
    if (m_inStartChannel != channel) {
        m_inStartChannel = channel;
        changed();
    }
}

void LedRoutingItem::setChannelCount(std::int32_t count)
{
    KOR_MAIN_THREAD_ONLY();
    if (m_channelCount != count) {
        m_channelCount = count;
        changed();
    }
}

void LedRoutingItem::setOutDeviceName(const std::string &name)
{
    KOR_MAIN_THREAD_ONLY();
    if (m_outDeviceName != name) {
        m_outDeviceName = name;
        changed();
    }
}

void LedRoutingItem::setOutLineNumber(std::int32_t line)
{
    KOR_MAIN_THREAD_ONLY();
    if (m_outLineNumber != line) {
        m_outLineNumber = line;
        changed();
    }
}

void LedRoutingItem::setOutStartChannel(std::int32_t channel)
{
    KOR_MAIN_THREAD_ONLY();
    if (m_outStartChannel != channel) {
        m_outStartChannel = channel;
        changed();
    }
}

QVariantMap LedRoutingItem::toVariantMap() const
{
    KOR_MAIN_THREAD_ONLY();
    QVariantMap map;
    map.insert(QLatin1String(SubnetKey), int(m_subnet));
    map.insert(QLatin1String(UniverseKey), int(m_universe));
    map.insert(QLatin1String(ChannelCountKey), int(m_channelCount));
    map.insert(QLatin1String(OutDeviceNameKey), QString::fromStdString(m_outDeviceName));
    map.insert(QLatin1String(OutLineNumberKey), int(m_outLineNumber));
    map.insert(QLatin1String(OutStartChannelKey), int(m_outStartChannel));
    map.insert(QLatin1String(InStartChannelKey), int(m_inStartChannel));
    return map;
}

void LedRoutingItem::fromVariantMap(const QVariantMap &map)
{
    KOR_MAIN_THREAD_ONLY();
    // Every field is overwritten, so nothing of the row's earlier state survives a map that lacks
    // a key.
    m_subnet = readInt(map, SubnetKey);
    m_universe = readInt(map, UniverseKey);
    m_channelCount = readInt(map, ChannelCountKey);
    m_outDeviceName = map.value(QLatin1String(OutDeviceNameKey)).toString().toStdString();
    m_outLineNumber = readInt(map, OutLineNumberKey);
    m_outStartChannel = readInt(map, OutStartChannelKey);
    m_inStartChannel = readInt(map, InStartChannelKey);
}

LEDControlDevice *LedRoutingItem::outDevice() const
{
    KOR_MAIN_THREAD_ONLY();
    // A null from the lookup stays null through the cast.
    return dynamic_cast<LEDControlDevice *>(
        ControlDeviceRegistry::instance()->findDevice(ControlDeviceLed, m_outDeviceName));
}

void LedRoutingItem::resetDeviceChannels() const
{
    KOR_MAIN_THREAD_ONLY();
    LEDControlDevice *device = outDevice();
    if (device && device->isStarted())
        device->resetChannels();
}

// Copies this row alone: channels outside its range are not reset and no device is triggered here,
// unlike in LedRoutingTable::route.
void LedRoutingItem::routeUniverse(ArtNetInterface *interface) const
{
    KOR_MAIN_THREAD_ONLY();
    Span span;
    if (!prepareRoute(interface, &span))
        return;
    for (int k = 0; k < span.count; ++k) {
        if (Channel *channel = span.device->channel(span.line, span.firstIndex + k, true))
            channel->setInt(span.source[k]);
    }
}

bool LedRoutingItem::prepareRoute(ArtNetInterface *interface, Span *span) const
{
    KOR_MAIN_THREAD_ONLY();
    if (!interface)
        return false;
    LEDControlDevice *device = outDevice();
    if (!device || device->onlineStatus() != 1)
        return false;
    // Starting comes before the universe checks, so a row with a subnet out of range still starts
    // its device.
    if (!device->isStarted() && !device->start())
        return false;
    // Art-Net gives subnet and universe four bits each, hence 0 to 15.
    if (m_subnet < 0 || m_subnet > 15 || m_universe < 0 || m_universe > 15)
        return false;
    const std::uint8_t *data = interface->outputUniverseData(m_subnet, m_universe);
    if (!data)
        return false;
    // Step i reads slot inStartChannel - 1 + i and writes index
    // outStartChannel + i. In 64 bits: rows come from files and settings,
    // and sums near the int range must not wrap onto small indexes. Steps
    // whose slot lies outside the universe are skipped (so at most 512 are
    // walked), and so are indexes the device cannot hold, rather than grow
    // its channel table without bound.
    const std::int64_t firstSlot = std::int64_t(m_inStartChannel) - 1;
    const std::int64_t outStart = m_outStartChannel;
    // Skips the leading steps below slot 0 or index 0. With inStartChannel -1 and outStartChannel
    // 0, firstSlot is -2 and first is 2: step 2 reads slot 0 and writes index 2, so the remaining
    // bytes keep their offset.
    const std::int64_t first = std::max<std::int64_t>({0, -firstSlot, -outStart});
    // The smallest limit wins. With inStartChannel 511, channelCount 5 and room in the device,
    // firstSlot is 510 and 512 - 510 leaves 2 steps, for slots 510 and 511.
    const std::int64_t end = std::min<std::int64_t>(
        {m_channelCount, UniverseSize - firstSlot, std::int64_t(device->maxChannelCount()) - outStart});
    span->device = device;
    span->line = m_outLineNumber;
    // Nothing to copy is still success: device and line are set, the other fields stay as the
    // caller passed them.
    if (first >= end)
        return true;
    // Points into the interface's data, not at a copy, so the span is for use at once.
    span->source = data + (firstSlot + first);
    // Clipping keeps the index below maxChannelCount and the count at 512 or less, so narrowing to
    // int loses nothing.
    span->firstIndex = int(outStart + first);
    span->count = int(end - first);
    return true;
}
