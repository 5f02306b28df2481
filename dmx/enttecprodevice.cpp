#include "dmx/enttecprodevice.h"

#include "control/devices/controldevicekind.h"
#include "core/cfvalue.h"
#include "dmx/enttecprounit.h"

#include <boost/bind/bind.hpp>

OSXEnttecProDevice::OSXEnttecProDevice(const std::string &name, OSXEnttecProUnit *unit, int port, int kind)
    : DmxDevice(DmxTypeEnttecPro, name, kind), m_unit(unit), m_port(port)
{
}

OSXEnttecProDevice::~OSXEnttecProDevice()
{
    // A family closes its devices itself: stopping releases the unit while
    // this device can still answer.
    close();
}

Channel *OSXEnttecProDevice::createChannel(const std::string &path)
{
    Channel *channel = DmxDevice::createChannel(path);
    if (channel) {
        channel->addValueObserver(this, boost::bind(&OSXEnttecProDevice::onChannelValue, this,
                                            boost::placeholders::_1, boost::placeholders::_2));
    }
    return channel;
}

bool OSXEnttecProDevice::doStart()
{
    return m_unit->start(this);
}

void OSXEnttecProDevice::doStop()
{
    m_unit->release(this);
}

void OSXEnttecProDevice::onChannelValue(const Channel &channel, const CFValue &value)
{
    // The channel keeps its own (integer) type whatever was set on it.
    storeChannelValue(channel, value.intValue);
}

void OSXEnttecProDevice::processPendingInput()
{
    if (isOutput())
        m_unit->setOutputData(m_port, universeData(), UniverseSize);
    else
        readInput();
    m_unit->refresh();
}

void OSXEnttecProDevice::readInput()
{
    if (!m_unit->inputChanged(m_port))
        return;
    // Cleared before the copy: a frame arriving in between is read now and
    // reported again at the next tick, never lost.
    m_unit->clearInputChanged(m_port);
    std::uint8_t received[UniverseSize];
    m_unit->readInputData(m_port, received);
    std::uint8_t *bytes = universe();
    for (int i = 0; i < UniverseSize; ++i) {
        if (bytes[i] == received[i])
            continue;
        bytes[i] = received[i];
        // The 16-bit channel over slots i + 1 and i + 2 takes slot i + 2 as
        // it stands; when that slot changes too, its own step sets it again.
        propagateInput(i + 1, received[i]);
    }
}

std::array<std::uint8_t, 2> OSXEnttecProDevice::firmwareVersion() const
{
    return m_unit->firmwareVersion();
}

std::array<std::uint8_t, 4> OSXEnttecProDevice::serialNumber() const
{
    return m_unit->serialNumber();
}

std::string OSXEnttecProDevice::serialNumberText() const
{
    return m_unit->serialNumberText();
}
