#include "dmx/showjockeydevice.h"

#include "control/devices/controldevicekind.h"
#include "core/cfvalue.h"
#include "core/clock.h"
#include "core/log.h"
#include "dmx/showjockeyusbio.h"
#include "platform/usb/usbbus.h"

#include <boost/bind/bind.hpp>

#include <chrono>
#include <cstring>
#include <exception>

namespace {

// Device names are logged as they are, unquoted.
QLogStream logLine()
{
    QLogStream stream = qLogMsg();
    stream.noquote();
    return stream;
}

QString text(const std::string &name)
{
    return QString::fromStdString(name);
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

OSXShowJockeyDevice::OSXShowJockeyDevice(const std::string &name, std::uint32_t unitId, int kind)
    : DmxDevice(DmxTypeShowJockey, name, kind), m_unitId(unitId)
{
}

OSXShowJockeyDevice::~OSXShowJockeyDevice()
{
    // Stopping joins the thread while everything it uses still exists; a
    // device never started, or already closed, may still hold a thread that
    // ended by itself.
    close();
    endThread();
}

Channel *OSXShowJockeyDevice::createChannel(const std::string &path)
{
    Channel *channel = DmxDevice::createChannel(path);
    if (channel) {
        channel->addValueObserver(this, boost::bind(&OSXShowJockeyDevice::onChannelValue, this,
                                            boost::placeholders::_1, boost::placeholders::_2));
    }
    return channel;
}

void OSXShowJockeyDevice::onChannelValue(const Channel &channel, const CFValue &value)
{
    // The channel keeps its own (integer) type whatever was set on it.
    storeChannelValue(channel, value.intValue);
}

bool OSXShowJockeyDevice::openUnit()
{
    OSXShowJockeyUsbIo *registry = OSXShowJockeyUsbIo::instance();
    {
        std::lock_guard<std::mutex> lock(registry->mutex());
        if (const std::shared_ptr<showJockeyDevice> unit = registry->unit(m_unitId))
            return registry->usbIo().openShowJockeyDevice(unit.get());
    }
    qLogPrintf("Cannot start device %s. It might have been disconnected.", deviceName().c_str());
    return false;
}

void OSXShowJockeyDevice::closeUnit()
{
    // Looked up, never added: a unit that is gone leaves no entry behind.
    OSXShowJockeyUsbIo *registry = OSXShowJockeyUsbIo::instance();
    std::lock_guard<std::mutex> lock(registry->mutex());
    if (const std::shared_ptr<showJockeyDevice> unit = registry->unit(m_unitId))
        registry->usbIo().closeShowJockeyDevice(unit.get());
}

bool OSXShowJockeyDevice::doStart()
{
    m_stopRequested = false;
    if (!openUnit()) {
        closeUnit();
        return false;
    }
    // Counted as running from now until its body returns, so that a trigger
    // between here and the thread's first step does not take it for ended.
    m_threadRunning = true;
    if (kind() == ControlDeviceDmxOut)
        m_thread = std::make_unique<std::thread>([this] { senderThread(); });
    else
        m_thread = std::make_unique<std::thread>([this] { receiverThread(); });
    setOnlineStatus(1);
    m_unitWasOnline = true;
    return true;
}

void OSXShowJockeyDevice::doStop()
{
    endThread();
    closeUnit();
}

void OSXShowJockeyDevice::endThread()
{
    m_stopRequested = true;
    if (!m_thread)
        return;
    m_wake.post();
    if (m_thread->get_id() != std::this_thread::get_id())
        m_thread->join();
    else
        m_thread->detach();
    m_thread.reset();
}

void OSXShowJockeyDevice::processPendingInput()
{
    if (kind() == ControlDeviceDmxOut && isStarted()) {
        // A unit plugged back holds nothing it was sent, and a universe that
        // stands still brings no change to send it anew: the unit is opened
        // again and sent the universe at once.
        const bool online = onlineStatus() != 0;
        const bool back = online && !m_unitWasOnline && m_thread;
        m_unitWasOnline = online;
        if (back) {
            reconnect();
            if (m_thread)
                m_wake.post();
        }
    }
    // Read before the wake below: a thread that ends on this trigger's data
    // is restarted by the next trigger, not by this one.
    const bool ended = m_thread && !m_threadRunning;
    if (kind() == ControlDeviceDmxOut) {
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (std::memcmp(universeData(), m_outputBuffer.data(), UniverseSize) != 0) {
                std::memcpy(m_outputBuffer.data(), universeData(), UniverseSize);
                changed = true;
            }
        }
        if (changed)
            m_wake.post();
    } else if (kind() == ControlDeviceDmxIn) {
        applyInput();
    }

    if (m_thread) {
        if (!ended)
            return;
        // The body has returned: the join does not wait.
        m_thread->join();
        m_thread.reset();
    }

    const std::int64_t now = Clock::current().microseconds();
    if (m_lastReconnectAttempt != Unset && now - m_lastReconnectAttempt < ReconnectSpacingUs)
        return;
    reconnect();
}

void OSXShowJockeyDevice::reconnect()
{
    m_lastReconnectAttempt = Clock::current().microseconds();
    logLine() << "ShowJockey connection was lost. Trying to reopen it, port" << text(deviceName());
    doStop();
    if (doStart())
        logLine() << "Reconnected";
    else
        logLine() << "Failed reconnecting";
}

void OSXShowJockeyDevice::applyInput()
{
    std::array<std::uint8_t, UniverseSize> received;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_inputChanged)
            return;
        m_inputChanged = false;
        received = m_inputBuffer;
    }
    // The channels' observers run outside the lock: the receiver never waits
    // for a mapping.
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

std::array<std::uint8_t, DmxDevice::UniverseSize> OSXShowJockeyDevice::outputBuffer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputBuffer;
}

std::array<std::uint8_t, DmxDevice::UniverseSize> OSXShowJockeyDevice::inputBuffer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inputBuffer;
}

// ---- I/O threads

void OSXShowJockeyDevice::senderThread()
{
    try {
        std::array<std::uint8_t, UniverseSize> data;
        while (!m_stopRequested) {
            // One wake-up sends the newest universe however many changes
            // asked for it.
            m_wake.wait();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                data = m_outputBuffer;
            }
            // A unit that is gone fails the transfer at once; the status is
            // of no use here: the next change sends again.
            OSXShowJockeyUsbIo *registry = OSXShowJockeyUsbIo::instance();
            std::lock_guard<std::mutex> lock(registry->mutex());
            if (const std::shared_ptr<showJockeyDevice> unit = registry->unit(m_unitId))
                registry->usbIo().sendShowJockeyDeviceBuf(unit.get(), data.data(), UniverseSize);
        }
    } catch (...) {
        logLine() << "An exception occurred in ShowJockey sender thread, port:" << text(deviceName());
    }
    m_threadRunning = false;
}

void OSXShowJockeyDevice::receiverThread()
{
    try {
        std::array<std::uint8_t, UniverseSize> data;
        while (!m_stopRequested) {
            std::uint32_t count = UniverseSize;
            int status = UsbSuccess;
            {
                OSXShowJockeyUsbIo *registry = OSXShowJockeyUsbIo::instance();
                std::lock_guard<std::mutex> lock(registry->mutex());
                const std::shared_ptr<showJockeyDevice> unit = registry->unit(m_unitId);
                try {
                    // The poll reads 512 raw bytes, which carry slots 1-496.
                    status = unit ? registry->usbIo().getShowJockeyDeviceBuf(unit.get(), data.data(), count)
                                  : int(UsbErrorNoDevice);
                } catch (...) {
                    // Nothing was read that could be trusted: a cycle like
                    // a failed request.
                    logLine() << "Catched exception reading from ShowJockey device";
                    status = UsbErrorOther;
                }
            }
            if (status != UsbSuccess) {
                // A unit that is gone, or a failed request: try again soon.
                sleepMs(1);
                continue;
            }
            if (count >= 1 && count <= UniverseSize) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (std::memcmp(m_inputBuffer.data(), data.data(), count) != 0) {
                        std::memcpy(m_inputBuffer.data(), data.data(), count);
                        m_inputChanged = true;
                    }
                }
                sleepMs(22);
            }
            sleepMs(1);
        }
    } catch (...) {
        logLine() << "An exception occurred in ShowJockey receiver thread, port:" << text(deviceName());
    }
    m_threadRunning = false;
}
