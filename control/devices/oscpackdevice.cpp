#include "control/devices/oscpackdevice.h"

#include "control/devices/bonjourserver.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/oscframing.h"
#include "core/ipaddress.h"
#include "core/log.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

constexpr const char *OscServiceType = "_osc._udp";

CFValue argumentValue(const osc::ReceivedMessageArgument &argument, bool &produced)
{
    produced = true;
    switch (argument.TypeTag()) {
    case osc::TRUE_TYPE_TAG:
        return CFValue(true);
    case osc::FALSE_TYPE_TAG:
        return CFValue(false);
    case osc::INT32_TYPE_TAG: {
        const int v = int(argument.AsInt32Unchecked());
        return CFValue(v, std::min(v, 0), std::max(v, 1));
    }
    case osc::INT64_TYPE_TAG: {
        // The low 32 bits, as the two's complement integer they form.
        const int v = int(std::uint32_t(std::uint64_t(argument.AsInt64Unchecked()) & 0xffffffffu));
        return CFValue(v, std::min(v, 0), std::max(v, 1));
    }
    case osc::FLOAT_TYPE_TAG: {
        const double v = argument.AsFloatUnchecked();
        return CFValue(v, std::min(v, 0.0), std::max(v, 1.0));
    }
    case osc::DOUBLE_TYPE_TAG: {
        const double v = argument.AsDoubleUnchecked();
        return CFValue(v, std::min(v, 0.0), std::max(v, 1.0));
    }
    case osc::STRING_TYPE_TAG:
        return CFValue(std::string(argument.AsStringUnchecked()));
    case osc::CHAR_TYPE_TAG:
        return CFValue(std::string(1, argument.AsCharUnchecked()));
    case osc::RGBA_COLOR_TYPE_TAG: {
        const std::uint32_t c = argument.AsRgbaColorUnchecked();
        return CFValue(((c >> 24) & 0xff) / 255.0, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
            (c & 0xff) / 255.0);
    }
    default:
        produced = false;
        return CFValue();
    }
}

std::uint32_t colorByte(double component)
{
    // Halves away from zero; out-of-range components saturate.
    const double scaled = std::round(component * 255.0);
    if (!(scaled > 0.0))
        return 0;
    return scaled >= 255.0 ? 255u : std::uint32_t(scaled);
}

void appendValue(osc::OutboundPacketStream &stream, const CFValue &value)
{
    switch (value.type) {
    case CFValue::Double:
        stream << float(value.doubleValue);
        break;
    case CFValue::Int:
    case CFValue::Choice:
        stream << osc::int32(value.intValue);
        break;
    case CFValue::Bool:
        stream << value.boolValue;
        break;
    case CFValue::String:
        stream << value.stringValue.c_str();
        break;
    case CFValue::Color:
        stream << osc::RgbaColor((colorByte(value.red) << 24) | (colorByte(value.green) << 16)
            | (colorByte(value.blue) << 8) | colorByte(value.alpha));
        break;
    default:
        break;
    }
}

std::string componentOf(const OscChannel &channel)
{
    const std::size_t mark = channel.path().rfind("/#");
    return mark == std::string::npos ? std::string() : channel.path().substr(mark + 2);
}

// An OSC address begins with "/". Received addresses always do, so their
// channels keep it; a channel made from a mapping such as
// "/osc/Device/fader" has the path "fader" and is sent as "/fader".
std::string messageAddress(const std::string &path)
{
    return !path.empty() && path.front() == '/' ? path : "/" + path;
}

} // namespace

// ---- OscPackDevice

OscPackDevice::OscPackDevice(const std::string &name) : OscDevice(name) {}

OscPackDevice::~OscPackDevice()
{
    close();
    // A device that was started but never opened still owns a thread.
    stopThread();
}

bool OscPackDevice::doStart()
{
    const int input = inputPort();
    const int output = outputPort();
    // The ports come from the settings, the devices dialog or the control
    // tree; whatever the entry, a number that is no UDP port (0 meaning none)
    // keeps the device offline instead of reaching the socket calls.
    m_refusedPort.clear();
    for (const auto &port : {std::make_pair("input", input), std::make_pair("feedback", output)}) {
        if (port.second == 0 || DatagramSocket::isPort(port.second))
            continue;
        refusePort(port.first, port.second);
        return false;
    }
    if (input != 0) {
        m_readSocket = std::make_unique<DatagramSocket>(0, std::uint32_t(input));
        if (!m_readSocket->isValid()) {
            qLogPrintf("Failed to open OSC socket on port %d", input);
            m_unboundPort = input;
            m_unboundError = m_readSocket->bindError();
            m_readSocket.reset();
            notifyState();
            return false;
        }
    }
    m_unboundPort = 0;
    m_unboundError = 0;
    if (output != 0) {
        m_writeSocket = std::make_unique<DatagramSocket>(0, 0);
        if (!m_writeSocket->isValid()) {
            qLogMsg() << "Failed to open OSC write socket";
            m_readSocket.reset();
            m_writeSocket.reset();
            return false;
        }
    }
    if (BonjourServer *announcer = BonjourServer::installed(); announcer && input != 0) {
        m_announcedName = deviceName() + ":" + std::to_string(input);
        announcer->registerService(m_announcedName, OscServiceType, std::uint16_t(input));
    }
    m_reportedTarget.clear();
    return true;
}

void OscPackDevice::refusePort(const char *which, int port)
{
    qLogPrintf("OSC %s port %d is not a UDP port (1-65535): device %s stays offline", which, port,
        deviceName().c_str());
    m_refusedPort = std::string(which) + " port " + std::to_string(port);
    m_unboundPort = 0;
    m_unboundError = 0;
    setOnlineStatus(0);
    notifyState();
}

void OscPackDevice::stopThread()
{
    if (!m_networkThread)
        return;
    m_stopRequested = true;
    m_sleep.notify_all();
    m_networkThread->join();
    m_networkThread.reset();
}

void OscPackDevice::doStop()
{
    if (BonjourServer *announcer = BonjourServer::installed(); announcer && !m_announcedName.empty()) {
        announcer->unregisterService(m_announcedName);
        m_announcedName.clear();
    }
    stopThread();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_incomingDatagrams.clear();
        m_outgoingDatagrams.clear();
    }
    m_readSocket.reset();
    m_writeSocket.reset();
}

void OscPackDevice::setSettings(int inputPort, const std::string &targetIp, int targetPort)
{
    if (inputPort == this->inputPort() && targetIp == this->targetIp() && targetPort == outputPort())
        return;
    const bool restart = isStarted();
    if (restart)
        doStop();
    OscDevice::setSettings(inputPort, targetIp, targetPort);
    // Listening is what these settings are for (setTarget makes a device
    // that only sends): an input port of 0, or one that is no UDP port,
    // leaves the device offline, and a rescan does not bring it back.
    if (!DatagramSocket::isPort(inputPort)) {
        refusePort("input", inputPort);
        stop();
        return;
    }
    // A port that cannot be bound (in use) leaves the device stopped rather
    // than shown as running without listening.
    if (restart && !doStart())
        stop();
}

void OscPackDevice::setTarget(const std::string &targetIp, int targetPort)
{
    if (inputPort() == 0 && targetIp == this->targetIp() && targetPort == outputPort())
        return;
    const bool restart = isStarted();
    if (restart)
        doStop();
    OscDevice::setTarget(targetIp, targetPort);
    if (restart && !doStart())
        stop();
}

void OscPackDevice::networkLoop()
{
    try {
        std::vector<char> buffer(ReceiveBufferSize);
        while (true) {
            if (m_wakeRequested.exchange(false)) {
                std::lock_guard<std::mutex> lock(m_queueMutex);
                if (m_readSocket) {
                    bool failed = false;
                    while (true) {
                        PendingDatagram datagram;
                        int size = ReceiveBufferSize;
                        if (!m_readSocket->receive(datagram.address, buffer.data(), size)) {
                            failed = true;
                            break;
                        }
                        if (size == 0)
                            break;
                        datagram.data.assign(buffer.begin(), buffer.begin() + size);
                        m_incomingDatagrams.push_back(std::move(datagram));
                    }
                    if (failed)
                        break;
                }
                while (!m_outgoingDatagrams.empty()) {
                    const PendingDatagram &datagram = m_outgoingDatagrams.front();
                    if (m_writeSocket)
                        m_writeSocket->sendTo(datagram.address, datagram.data.data(), int(datagram.data.size()));
                    m_outgoingDatagrams.pop_front();
                }
            }
            // The 10 ms poll; a stop request cuts the wait short.
            std::unique_lock<std::mutex> sleepLock(m_sleepMutex);
            m_sleep.wait_for(sleepLock, std::chrono::milliseconds(10), [this] { return m_stopRequested.load(); });
            if (m_stopRequested)
                break;
        }
    } catch (const std::exception &e) {
        qLogPrintf("Exception in OSC network thread: %s", e.what());
    } catch (...) {
        qLogPrintf("Exception in OSC network thread");
    }
    m_threadRunning = false;
}

void OscPackDevice::processPendingInput()
{
    // The last pass's tick is over: nobody holds what it removed any more.
    beginInputPass();
    std::vector<std::string> releases;
    releases.swap(m_pendingReleases);
    for (const std::string &path : releases) {
        // A press whose channel made room since is not made again to be
        // released.
        if (getChannel(path, false))
            setChannelValue(path, CFValue(0.0, 0.0, 1.0));
    }

    // Only this thread creates and destroys the network thread.
    if (m_networkThread && !m_threadRunning) {
        m_networkThread->join();
        m_networkThread.reset();
    }
    if (!m_networkThread) {
        m_stopRequested = false;
        m_threadRunning = true;
        m_networkThread = std::make_unique<std::thread>(&OscPackDevice::networkLoop, this);
    }
    m_wakeRequested = true;

    // Taken whole under the lock and handled outside it: observers of the
    // URL events and values may reconfigure or stop this device.
    // An empty deque still allocates its map: a tick without datagrams
    // builds none.
    bool anyIncoming = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        anyIncoming = !m_incomingDatagrams.empty();
    }
    if (anyIncoming) {
        std::deque<PendingDatagram> incoming;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            incoming.swap(m_incomingDatagrams);
        }
        for (const PendingDatagram &datagram : incoming) {
            noteSender(datagram.address.address);
            processDatagram(datagram.data.data(), int(datagram.data.size()));
        }
    }

    std::vector<OscChannel *> toSend;
    toSend.swap(m_channelsToSend);
    for (OscChannel *channel : toSend)
        sendChannelValue(*channel);
}

void OscPackDevice::processDatagram(const char *data, int size)
{
    try {
        std::string reason;
        if (!isWellFramedOscPacket(data, size, &reason))
            throw osc::MalformedPacketException(reason.c_str());
        const osc::ReceivedPacket packet(data, size);
        if (packet.IsBundle()) {
            const osc::ReceivedBundle bundle(packet);
            processBundle(&bundle);
        } else {
            const osc::ReceivedMessage message(packet);
            processMessage(&message);
        }
    } catch (...) {
        qLogMsg() << "Exception parsing osc packet";
    }
}

void OscPackDevice::processBundle(const void *received)
{
    // Time tags are not looked at: everything applies now, in order. The
    // framing check bounded the nesting.
    const auto &bundle = *static_cast<const osc::ReceivedBundle *>(received);
    for (auto it = bundle.ElementsBegin(); it != bundle.ElementsEnd(); ++it) {
        if (it->IsBundle()) {
            const osc::ReceivedBundle inner(*it);
            processBundle(&inner);
        } else {
            const osc::ReceivedMessage message(*it);
            processMessage(&message);
        }
    }
}

void OscPackDevice::processMessage(const void *received)
{
    const auto &message = *static_cast<const osc::ReceivedMessage *>(received);
    const std::string address = message.AddressPattern();
    const unsigned count = message.ArgumentCount();
    if (count == 0) {
        // A press: 1 now, 0 at the next pass.
        setChannelValue(address, CFValue(1.0, 0.0, 1.0));
        m_pendingReleases.push_back(address);
        return;
    }
    unsigned index = 0;
    for (auto it = message.ArgumentsBegin(); it != message.ArgumentsEnd(); ++it) {
        ++index;
        bool produced = false;
        const CFValue value = argumentValue(*it, produced);
        if (!produced)
            continue;
        setChannelValue(count == 1 ? address : address + "/#" + std::to_string(index), value);
    }
}

void OscPackDevice::forgetChannels(const std::vector<Channel *> &channels)
{
    if (m_channelsToSend.empty())
        return;
    std::vector<const Channel *> sorted(channels.begin(), channels.end());
    std::sort(sorted.begin(), sorted.end());
    const auto leaving = [&sorted](const OscChannel *channel) {
        return std::binary_search(sorted.begin(), sorted.end(), static_cast<const Channel *>(channel));
    };
    m_channelsToSend.erase(std::remove_if(m_channelsToSend.begin(), m_channelsToSend.end(), leaving),
        m_channelsToSend.end());
}

void OscPackDevice::onChannelValue(const Channel &channel, const CFValue &)
{
    if (targetIp().empty() || outputPort() == 0)
        return;
    // Only OscChannels are created by this device and observed by it.
    m_channelsToSend.push_back(static_cast<OscChannel *>(const_cast<Channel *>(&channel)));
}

void OscPackDevice::sendChannelValue(OscChannel &channel)
{
    if (!m_writeSocket)
        return;
    const std::string target = targetIp();
    const std::uint32_t destination = ipFromString(target);
    // A text that is not a dotted quad would become 0.0.0.0, which Linux
    // delivers to this very machine: a feedback loop into our own port.
    if (destination == 0) {
        if (m_reportedTarget != target) {
            m_reportedTarget = target;
            qLogMsg() << "OSC target IP is not a dotted IPv4 address, nothing is sent to" << target;
        }
        return;
    }

    char buffer[SendBufferSize];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    try {
        if (channel.colorComponent) {
            std::uint32_t bits = 0;
            for (Channel *other : channels()) {
                auto *osc = static_cast<OscChannel *>(other);
                if (!osc->colorComponent || osc->oscAddress != channel.oscAddress)
                    continue;
                const std::string component = componentOf(*osc);
                const std::uint32_t byte = std::uint32_t(osc->value().intValue) & 0xffu;
                if (component == "alpha")
                    bits |= byte << 24;
                else if (component == "red")
                    bits |= byte << 16;
                else if (component == "green")
                    bits |= byte << 8;
                else if (component == "blue")
                    bits |= byte;
            }
            stream << osc::BeginMessage(messageAddress(channel.oscAddress).c_str()) << osc::int32(bits) << osc::EndMessage;
        } else if (channel.argumentIndex >= 0) {
            std::vector<OscChannel *> siblings;
            for (Channel *other : channels()) {
                auto *osc = static_cast<OscChannel *>(other);
                if (osc->argumentIndex >= 0 && !osc->colorComponent && osc->oscAddress == channel.oscAddress)
                    siblings.push_back(osc);
            }
            stream << osc::BeginMessage(messageAddress(channel.oscAddress).c_str());
            for (int k = 1;; ++k) {
                const auto found = std::find_if(siblings.begin(), siblings.end(),
                    [k](const OscChannel *c) { return c->argumentIndex == k; });
                if (found == siblings.end())
                    break;
                appendValue(stream, (*found)->value());
            }
            stream << osc::EndMessage;
        } else {
            stream << osc::BeginMessage(messageAddress(channel.path()).c_str());
            appendValue(stream, channel.value());
            stream << osc::EndMessage;
        }
    } catch (const osc::OutOfBufferMemoryException &) {
        qLogMsg() << "OSC message longer than" << SendBufferSize << "bytes, not sent:" << channel.path();
        return;
    }

    PendingDatagram datagram;
    datagram.address.family = 2;
    datagram.address.address = destination;
    datagram.address.port = std::uint16_t(outputPort());
    datagram.data.assign(stream.Data(), stream.Data() + stream.Size());
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_outgoingDatagrams.push_back(std::move(datagram));
}

std::string OscPackDevice::statusText() const
{
    if (!m_refusedPort.empty() && !isStarted())
        return "Offline: OSC " + m_refusedPort + " is not a UDP port (1-65535)";
    if (m_unboundPort == 0 || isStarted())
        return OscDevice::statusText();
    const std::string port = std::to_string(m_unboundPort);
    if (m_unboundError == EADDRINUSE)
        return "Offline: OSC port " + port + " is already in use";
    return "Offline: failed to open OSC socket on port " + port;
}

void OscPackDevice::retryInputPort()
{
    // A refused port stays refused until the settings change.
    const int port = inputPort();
    if (onlineStatus() != 0 || !m_refusedPort.empty() || (port != 0 && !DatagramSocket::isPort(port)))
        return;
    const bool bindable = DatagramSocket(0, std::uint32_t(port)).isValid();
    if (bindable) {
        m_unboundPort = 0;
        m_unboundError = 0;
        setOnlineStatus(1);
    }
}

// ---- OscPackService

OscPackService::OscPackService() : OscService("osc", ControlDeviceOsc) {}

OscPackService::~OscPackService() = default;

void OscPackService::update(bool requested)
{
    if (!requested)
        return;
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceOsc)) {
        if (auto *osc = dynamic_cast<OscPackDevice *>(device))
            osc->retryInputPort();
    }
}

OscDevice *OscPackService::createDevice(const std::string &name)
{
    return new OscPackDevice(name);
}
