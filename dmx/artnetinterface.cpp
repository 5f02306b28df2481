#include "dmx/artnetinterface.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/datagramsocket.h"
#include "core/clock.h"
#include "core/ipaddress.h"
#include "core/log.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

namespace {

constexpr std::uint32_t LocalHost = 0x7f000001;
constexpr std::int64_t PollIntervalUs = 5000000;

// Milliseconds from the settings (1000 / a frame rate) as whole microseconds:
// a rate of 0 gives infinity, which must not reach an integer conversion.
std::int64_t microsecondsOf(double ms)
{
    if (!(ms > 0.0))
        return 0;
    return std::int64_t(std::min(ms, 3600000.0) * 1000.0);
}

std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool validUniverse(int subnet, int universe)
{
    return subnet >= 0 && subnet < ArtNetInterface::Subnets && universe >= 0
        && universe < ArtNetInterface::UniversesPerSubnet;
}

int indexOf(int subnet, int universe)
{
    return subnet * ArtNetInterface::UniversesPerSubnet + universe;
}

// The poll replies this program's interfaces sent last, each as it left
// (with the sending interface's address in bytes 10-13): a reply that comes
// back is the program's own input answering, not a node. Main thread only,
// shared by the interfaces, since one interface's broadcast reaches the
// sockets of the others too.
struct SentReplies
{
    static constexpr std::size_t Kept = 32;
    std::vector<std::uint8_t> replies[Kept];
    std::size_t next = 0;
};

SentReplies &sentReplies()
{
    static SentReplies sent;
    return sent;
}

void noteSentReply(const std::vector<std::uint8_t> &reply)
{
    SentReplies &sent = sentReplies();
    for (const std::vector<std::uint8_t> &kept : sent.replies) {
        if (kept == reply)
            return;
    }
    sent.replies[sent.next] = reply;
    sent.next = (sent.next + 1) % SentReplies::Kept;
}

// From the address the reply names as its sender, and byte for byte one this
// program sent.
bool isOwnReply(std::uint32_t source, const std::uint8_t *datagram, int size)
{
    if (size != ArtNet::PollReplySize)
        return false;
    const std::uint32_t named = std::uint32_t(datagram[10]) << 24 | std::uint32_t(datagram[11]) << 16
        | std::uint32_t(datagram[12]) << 8 | datagram[13];
    if (named != source)
        return false;
    for (const std::vector<std::uint8_t> &kept : sentReplies().replies) {
        if (kept.size() == std::size_t(size) && std::memcmp(kept.data(), datagram, std::size_t(size)) == 0)
            return true;
    }
    return false;
}

} // namespace

ArtNetPollResponder::~ArtNetPollResponder() = default;

struct ArtNetInterface::Output
{
    bool active = false;
    int length = 0;
    // Counts the changes of the data; the pass notes the count it sent. A
    // count and not a time stamp: a change in the same microsecond as the
    // pass that copied the old data would look sent until the keep-alive.
    std::uint64_t version = 0;
    std::uint64_t sentVersion = 0;
    std::int64_t sent = NoTime;
    std::uint8_t data[ArtNet::Channels] = {};
};

struct ArtNetInterface::Input
{
    struct Source
    {
        std::uint32_t address = 0;
        // Clock::current() milliseconds of its last ArtDmx.
        std::int64_t lastMs = 0;
        std::uint8_t data[ArtNet::Channels] = {};
    };

    bool isNew = false;
    std::int64_t timestamp = NoTime;
    // The merge of the sources' data; kept as it was when the last one goes.
    std::uint8_t data[ArtNet::Channels] = {};
    Source sources[MaxInputSources];
    int sourceCount = 0;
    // A sender beyond MaxInputSources is logged once until a place is free.
    bool reportedRefused = false;
};

ArtNetInterface::ArtNetInterface(const std::string &displayName, const std::string &name,
    const std::string &addressText, const std::string &netmaskText)
    : m_displayName(displayName), m_name(name), m_address(ipFromString(addressText)),
      m_netmask(ipFromString(netmaskText)), m_output(new Output[Universes]), m_input(new Input[Universes]),
      m_received(new std::uint8_t[ArtNet::ReceiveBufferSize])
{
}

ArtNetInterface::~ArtNetInterface()
{
    while (m_userCount > 0)
        release();
}

// ---- Users

bool ArtNetInterface::acquire()
{
    if (m_userCount == 0 && !openSockets())
        return false;
    ++m_userCount;
    return true;
}

void ArtNetInterface::release()
{
    if (m_userCount <= 0)
        return;
    if (--m_userCount > 0)
        return;
    stopSenderThread();
    closeSockets();
    // Nobody listens any more: the senders start afresh with the next user.
    for (int u = 0; u < Universes; ++u) {
        m_input[u].sourceCount = 0;
        m_input[u].reportedRefused = false;
    }
    m_inputsWithSources = 0;
}

bool ArtNetInterface::hasSockets() const
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return m_receiveSocket && m_sendSocket;
}

bool ArtNetInterface::openSockets()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    const auto failed = [this](const DatagramSocket &socket) {
        m_openError = socket.bindError() != 0 ? socket.bindError() : -1;
        m_sendSocket.reset();
        m_receiveSocket.reset();
        return false;
    };
    m_receiveSocket = std::make_unique<DatagramSocket>(0, ArtNet::Port, DatagramSocket::PortSharing::Shared);
    if (!m_receiveSocket->isValid())
        return failed(*m_receiveSocket);
    m_sendSocket = std::make_unique<DatagramSocket>(address(), ArtNet::Port, DatagramSocket::PortSharing::Shared);
    if (!m_sendSocket->isValid())
        return failed(*m_sendSocket);
    m_openError = 0;
    return true;
}

void ArtNetInterface::closeSockets()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_sendSocket.reset();
    m_receiveSocket.reset();
}

void ArtNetInterface::stopSenderThread()
{
    if (!m_thread)
        return;
    {
        // Under the sleep's mutex: the sender cannot miss the flag between
        // testing it and starting to wait.
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopRequested.store(true);
    }
    m_stopCondition.notify_all();
    m_wake.post();
    m_thread->join();
    m_thread.reset();
}

void ArtNetInterface::update()
{
    if (m_thread && !m_threadRunning.load()) {
        m_thread->join();
        m_thread.reset();
    }
    if (!hasSockets())
        return;
    if (!m_thread) {
        m_registry = ControlDeviceRegistry::instance();
        // Both set before the thread exists, so that neither an early
        // release nor the next update can miss the thread's start.
        m_stopRequested.store(false);
        m_threadRunning.store(true);
        m_thread = std::make_unique<std::thread>([this] { run(); });
    }
    m_wake.post();
    processIncoming();
    expireInputSources();
}

// ---- The sender thread

void ArtNetInterface::run()
{
    try {
        std::int64_t lastPoll = nowUs();
        while (!m_stopRequested.load()) {
            const auto period = std::chrono::microseconds(microsecondsOf(m_sendPeriodMs.load()));
            const auto deadline = std::chrono::steady_clock::now() + period;
            {
                // A period of up to an hour (a rate near 0 in the settings)
                // must not keep a stop waiting.
                std::unique_lock<std::mutex> lock(m_stopMutex);
                m_stopCondition.wait_until(lock, deadline, [this] { return m_stopRequested.load(); });
            }
            if (m_stopRequested.load())
                break;
            // Every update since the last pass asked for this one pass. The
            // universes that were sent keep their keep-alive even while no
            // update comes (the main thread busy loading or stalled): a
            // receiving node would otherwise blank its lights.
            Pass pass = Pass::Update;
            const std::int64_t keepAliveDue = microsecondsToNextKeepAlive();
            if (keepAliveDue < 0)
                m_wake.wait();
            else if (!m_wake.waitFor(std::chrono::microseconds(keepAliveDue)))
                pass = Pass::KeepAlive;
            if (m_stopRequested.load())
                break;
            // The devices fill their universes while the registry triggers
            // them: a pass must not see them half written.
            while (m_registry && m_registry->isTriggering() && !m_stopRequested.load())
                std::this_thread::sleep_for(std::chrono::microseconds(10));
            if (m_stopRequested.load())
                break;
            sendDmx(pass);
            const std::int64_t now = nowUs();
            if (now - lastPoll >= PollIntervalUs) {
                lastPoll = now;
                sendPoll();
            }
        }
    } catch (...) {
        qLogMsg() << "Exception occurred in ArtNet interface thread";
    }
    m_threadRunning.store(false);
}

std::int64_t ArtNetInterface::microsecondsToNextKeepAlive() const
{
    const std::int64_t keepAliveUs = microsecondsOf(m_keepAliveMs.load());
    std::int64_t earliest = NoTime;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        for (int i = 0; i < Universes; ++i) {
            const Output &output = m_output[i];
            if (output.active && output.sent != NoTime && (earliest == NoTime || output.sent < earliest))
                earliest = output.sent;
        }
    }
    if (earliest == NoTime)
        return -1;
    // Taken once more than the keep-alive separates a pass from the last send.
    return std::max<std::int64_t>(0, earliest + keepAliveUs + 1 - nowUs());
}

void ArtNetInterface::sendDmx(Pass pass)
{
    const std::int64_t now = nowUs();
    const bool unicast = m_unicast.load();
    const bool jumbo = m_jumboFramesEnabled.load();
    const std::int64_t keepAliveUs = microsecondsOf(m_keepAliveMs.load());
    // Ascending text order of the node addresses.
    std::map<std::string, std::vector<ArtNet::DmxPacket>> jumboQueue;
    std::uint8_t data[ArtNet::Channels];
    // The pass's ArtDmx datagrams in sending order, handed to the system
    // together at its end (one call per 64 rather than one each).
    std::vector<ArtNet::DmxPacket> &packets = m_passPackets;
    std::vector<PassDatagram> &datagrams = m_passDatagrams;
    packets.clear();
    datagrams.clear();
    const auto add = [&packets, &datagrams](std::uint32_t destination, int size) {
        datagrams.push_back({destination, size});
        // Value-initialised, so zeroed.
        return packets.emplace_back().data();
    };

    for (int subnet = 0; subnet < Subnets; ++subnet) {
        for (int universe = 0; universe < UniversesPerSubnet; ++universe) {
            int length = 0;
            {
                std::lock_guard<std::mutex> lock(m_dataMutex);
                Output &output = m_output[indexOf(subnet, universe)];
                if (!output.active)
                    continue;
                const bool keepAlive = output.sent != NoTime && now - output.sent > keepAliveUs;
                const bool taken = pass == Pass::KeepAlive
                    ? keepAlive
                    : output.sent == NoTime || keepAlive || output.sentVersion != output.version;
                if (!taken)
                    continue;
                output.sent = now;
                output.sentVersion = output.version;
                length = output.length;
                std::memcpy(data, output.data, std::size_t(length));
            }
            if (!unicast) {
                std::uint8_t *packet = add(broadcastAddress(), 0);
                datagrams.back().size = buildArtDmx(packet, subnet, universe, data, length);
                continue;
            }
            for (const ArtNetRoute &route : m_population.activeItemsFor(subnet, universe)) {
                const bool toJumbo = jumbo && route.supportsJumboFrames;
                const int packetLength = toJumbo ? ArtNet::Channels : length;
                const int labelSubnet = route.remapped ? route.remappedSubnet : subnet;
                const int labelUniverse = route.remapped ? route.remappedUniverse : universe;
                if (toJumbo) {
                    ArtNet::DmxPacket packet;
                    packet.fill(0);
                    buildArtDmx(packet.data(), labelSubnet, labelUniverse, data, packetLength);
                    jumboQueue[route.ip].push_back(packet);
                    continue;
                }
                // 0.0.0.0 would reach this very machine on Linux.
                std::uint32_t destination = 0;
                if (!parseIpAddress(route.ip, destination) || destination == 0) {
                    // Counted all the same, as the datagram-by-datagram
                    // sending did before it found the address unusable.
                    ArtNet::DmxPacket packet;
                    buildArtDmx(packet.data(), labelSubnet, labelUniverse, data, packetLength);
                    continue;
                }
                // Zeroed: a short universe sends zeros after its data.
                std::uint8_t *packet = add(destination, 0);
                datagrams.back().size = buildArtDmx(packet, labelSubnet, labelUniverse, data, packetLength);
            }
        }
    }
    sendPass();
    for (const auto &node : jumboQueue)
        sendJumboFrames(node.first, node.second);
}

void ArtNetInterface::sendPass()
{
    if (m_passDatagrams.empty())
        return;
    std::vector<DatagramSocket::Outgoing> &outgoing = m_passOutgoing;
    outgoing.resize(m_passDatagrams.size());
    for (std::size_t i = 0; i < m_passDatagrams.size(); ++i) {
        outgoing[i].address.address = m_passDatagrams[i].destination;
        outgoing[i].address.port = ArtNet::Port;
        outgoing[i].data = m_passPackets[i].data();
        outgoing[i].size = m_passDatagrams[i].size;
    }
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (!m_sendSocket)
        return;
    // A datagram that cannot be sent is lost; the next pass sends again.
    m_sendSocket->sendBatch(outgoing.data(), int(outgoing.size()));
}

int ArtNetInterface::buildArtDmx(std::uint8_t *packet, int subnet, int universe, const std::uint8_t *data,
    int length)
{
    // A routing row's remapping comes from the user or the settings and is
    // not range-checked there: keep its label and counter inside the table.
    subnet &= 0x0f;
    universe &= 0x0f;
    std::atomic<std::uint8_t> &counter = m_sequence[indexOf(subnet, universe)];
    const std::uint8_t sequence = counter.load(std::memory_order_relaxed);
    counter.store(std::uint8_t(sequence + 1), std::memory_order_relaxed);
    return writeArtDmx(packet, sequence, subnet * 16 + universe, data, length);
}

std::uint8_t ArtNetInterface::sequence(int subnet, int universe) const
{
    if (!validUniverse(subnet, universe))
        return 0;
    return m_sequence[indexOf(subnet, universe)].load(std::memory_order_relaxed);
}

void ArtNetInterface::sendLocked(std::uint32_t address, std::uint16_t port, const std::uint8_t *data, int length)
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (!m_sendSocket)
        return;
    DatagramAddress destination;
    destination.address = address;
    destination.port = port;
    // A datagram that cannot be sent is lost; the next pass sends again.
    m_sendSocket->sendTo(destination, data, length);
}

void ArtNetInterface::sendBroadcast(const std::uint8_t *data, int length)
{
    sendLocked(broadcastAddress(), ArtNet::Port, data, length);
}

void ArtNetInterface::sendTo(const std::string &addressText, const std::uint8_t *data, int length,
    std::uint16_t port)
{
    // 0.0.0.0 would reach this very machine on Linux.
    std::uint32_t destination = 0;
    if (!parseIpAddress(addressText, destination) || destination == 0)
        return;
    sendLocked(destination, port, data, length);
}

void ArtNetInterface::sendPoll()
{
    const auto poll = buildArtPoll();
    sendBroadcast(poll.data(), int(poll.size()));
}

void ArtNetInterface::sendJumboFrames(const std::string &addressText, const std::vector<ArtNet::DmxPacket> &packets)
{
    if (packets.empty())
        return;
    std::vector<std::uint8_t> datagram;
    datagram.reserve(ArtNet::JumboMaxSize);
    int count = 0;
    const auto flush = [&] {
        writeJumboHeader(datagram.data(), count);
        sendTo(addressText, datagram.data(), int(datagram.size()), ArtNet::JumboPort);
    };
    datagram.resize(ArtNet::JumboHeaderSize);
    for (const ArtNet::DmxPacket &packet : packets) {
        if (datagram.size() + packet.size() > std::size_t(ArtNet::JumboMaxSize)) {
            flush();
            datagram.resize(ArtNet::JumboHeaderSize);
            count = 0;
        }
        datagram.insert(datagram.end(), packet.begin(), packet.end());
        ++count;
    }
    flush();
}

// ---- Output universes

void ArtNetInterface::setUniverseData(int subnet, int universe, const std::uint8_t *data, int length)
{
    if (!validUniverse(subnet, universe) || !data)
        return;
    length = std::max(0, std::min(length, ArtNet::Channels));
    std::lock_guard<std::mutex> lock(m_dataMutex);
    Output &output = m_output[indexOf(subnet, universe)];
    output.active = true;
    output.length = length;
    if (std::memcmp(output.data, data, std::size_t(length)) != 0) {
        ++output.version;
        std::memcpy(output.data, data, std::size_t(length));
    }
}

void ArtNetInterface::deactivateUniverse(int subnet, int universe)
{
    if (!validUniverse(subnet, universe))
        return;
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_output[indexOf(subnet, universe)].active = false;
}

void ArtNetInterface::deactivateAllUniverses()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    for (int i = 0; i < Universes; ++i)
        m_output[i].active = false;
}

bool ArtNetInterface::isUniverseActive(int subnet, int universe) const
{
    if (!validUniverse(subnet, universe))
        return false;
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_output[indexOf(subnet, universe)].active;
}

const std::uint8_t *ArtNetInterface::outputUniverseData(int subnet, int universe) const
{
    return validUniverse(subnet, universe) ? m_output[indexOf(subnet, universe)].data : nullptr;
}

std::int64_t ArtNetInterface::outputSent(int subnet, int universe) const
{
    if (!validUniverse(subnet, universe))
        return NoTime;
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_output[indexOf(subnet, universe)].sent;
}

// ---- Input universes

bool ArtNetInterface::hasNewInput(int subnet, int universe) const
{
    return validUniverse(subnet, universe) && m_input[indexOf(subnet, universe)].isNew;
}

std::int64_t ArtNetInterface::inputTimestamp(int subnet, int universe) const
{
    return validUniverse(subnet, universe) ? m_input[indexOf(subnet, universe)].timestamp : NoTime;
}

const std::uint8_t *ArtNetInterface::inputUniverseData(int subnet, int universe) const
{
    return validUniverse(subnet, universe) ? m_input[indexOf(subnet, universe)].data : nullptr;
}

// ---- Identity

void ArtNetInterface::setDisplayName(const std::string &text)
{
    if (text == m_displayName)
        return;
    m_displayName = text;
    notify();
}

std::string ArtNetInterface::addressText() const
{
    return ipToString(address());
}

void ArtNetInterface::setAddress(std::uint32_t address)
{
    if (address == m_address.load())
        return;
    m_address.store(address);
    if (m_userCount > 0) {
        closeSockets();
        // Failing leaves no sockets: update does nothing, sends are skipped.
        openSockets();
    }
    notify();
}

std::uint32_t ArtNetInterface::broadcastAddress() const
{
    const std::uint32_t own = address();
    if (own == LocalHost)
        return LocalHost;
    return own | ~m_netmask;
}

// ---- Reception

int ArtNetInterface::processIncoming()
{
    // One datagram per hold of the socket lock, handled outside it: the
    // answers to polls are sent under the same lock, and the sender thread
    // gets its turn between the datagrams of a flood. The two sockets take
    // turns, so that a flood on one does not starve the other, and the pass
    // ends after MaxDatagramsPerPass: a peer that sends faster than the
    // updates read must not hold the main thread.
    int handled = 0;
    int next = 0;
    while (handled < MaxDatagramsPerPass) {
        DatagramAddress source;
        int size = 0;
        {
            std::lock_guard<std::mutex> lock(m_socketMutex);
            DatagramSocket *const sockets[2] = {m_receiveSocket.get(), m_sendSocket.get()};
            for (int tried = 0; tried < 2; ++tried) {
                DatagramSocket *socket = sockets[(next + tried) % 2];
                size = ArtNet::ReceiveBufferSize;
                if (socket && socket->receive(source, m_received.get(), size) && size > 0) {
                    next = (next + tried + 1) % 2;
                    break;
                }
                size = 0;
            }
        }
        if (size == 0)
            break;
        ++handled;
        handleDatagram(source, m_received.get(), size);
    }
    return handled;
}

void ArtNetInterface::handleDatagram(const DatagramAddress &source, const std::uint8_t *data, int size)
{
    switch (artNetOpCode(data, size)) {
    case ArtNet::OpPoll:
    case ArtNet::OpInput:
        answerPoll(source, data, size);
        break;
    case ArtNet::OpPollReply:
        takePollReply(source, data, size);
        break;
    case ArtNet::OpDmx:
        takeDmx(source.address, data, size);
        break;
    default:
        break;
    }
}

void ArtNetInterface::answerPoll(const DatagramAddress &source, const std::uint8_t *datagram, int size)
{
    // Bytes the datagram does not carry read as 0.
    const std::uint8_t talkToMe = size > 12 ? datagram[12] : 0;
    const std::uint32_t destination = (talkToMe & 0x01) ? source.address : broadcastAddress();
    const std::uint32_t own = address();
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceDmxIn)) {
        const auto *responder = dynamic_cast<const ArtNetPollResponder *>(device);
        if (!responder || !device->isStarted())
            continue;
        std::vector<std::uint8_t> reply = responder->artNetPollReply();
        reply.resize(ArtNet::PollReplySize, 0);
        reply[10] = std::uint8_t(own >> 24);
        reply[11] = std::uint8_t(own >> 16);
        reply[12] = std::uint8_t(own >> 8);
        reply[13] = std::uint8_t(own);
        noteSentReply(reply);
        sendLocked(destination, ArtNet::Port, reply.data(), int(reply.size()));
    }
}

void ArtNetInterface::takePollReply(const DatagramAddress &source, const std::uint8_t *datagram, int size)
{
    // The program's own input answering its own poll is no node to send to:
    // it would be sent its own output. Other programs at the same address
    // answer with other bytes and are listed.
    if (isOwnReply(source.address, datagram, size))
        return;
    // A short reply reads as if padded with zeros to its full 239 bytes.
    std::uint8_t reply[ArtNet::PollReplySize] = {};
    std::memcpy(reply, datagram, std::size_t(std::min(size, ArtNet::PollReplySize)));
    const std::string shortName = artNetFieldText(reply + ArtNet::ReplyShortName, ArtNet::ReplyShortNameSize);
    const std::string longName = artNetFieldText(reply + ArtNet::ReplyLongName, ArtNet::ReplyLongNameSize);
    const std::string ip = ipToString(source.address);
    const int net = reply[ArtNet::ReplyNetSwitch] & 0x7f;
    for (int port = 0; port < 4; ++port) {
        if (reply[ArtNet::ReplyGoodOutput + port] == 0)
            continue;
        const std::uint8_t swOut = reply[ArtNet::ReplySwOut + port];
        auto *row = new ArtNetPopulationItem(shortName, longName, ip, swOut >> 4, swOut & 0x0f, true);
        row->setNet(net);
        m_population.addOrUpdate(row);
    }
}

void ArtNetInterface::takeDmx(std::uint32_t source, const std::uint8_t *datagram, int size)
{
    const auto byteAt = [datagram, size](int index) -> int { return index < size ? datagram[index] : 0; };
    const int subUni = byteAt(14);
    const int length = (byteAt(16) << 8) | byteAt(17);
    const int carried = std::max(0, size - ArtNet::DmxHeaderSize);
    const int count = std::min({length, ArtNet::Channels, carried});
    Input &input = m_input[indexOf(subUni >> 4, subUni & 0x0f)];
    const std::int64_t nowMs = Clock::current().milliseconds();

    Input::Source *sender = nullptr;
    for (int i = 0; i < input.sourceCount; ++i) {
        if (input.sources[i].address == source)
            sender = &input.sources[i];
    }
    if (!sender) {
        // A silent sender's place goes to the new one before it is refused.
        expireInputSources();
        if (input.sourceCount >= MaxInputSources) {
            if (!input.reportedRefused) {
                input.reportedRefused = true;
                qLogMsg().noquote() << QString::fromStdString("ArtNet input on " + m_name + ": universe "
                    + std::to_string(subUni >> 4) + ":" + std::to_string(subUni & 0x0f) + " already merges "
                    + std::to_string(MaxInputSources) + " senders, ignoring the ArtDmx of " + ipToString(source));
            }
            return;
        }
        if (input.sourceCount == 0)
            ++m_inputsWithSources;
        sender = &input.sources[input.sourceCount++];
        *sender = Input::Source();
        sender->address = source;
        // Until a sender's ArtDmx says otherwise, it holds what the universe
        // held: a short first packet changes only the channels it carries.
        if (input.sourceCount == 1)
            std::memcpy(sender->data, input.data, sizeof input.data);
    }
    sender->lastMs = nowMs;
    if (count > 0)
        std::memcpy(sender->data, datagram + ArtNet::DmxHeaderSize, std::size_t(count));
    mergeInput(input);
}

void ArtNetInterface::mergeInput(Input &input)
{
    if (input.sourceCount == 0)
        return;
    std::memcpy(input.data, input.sources[0].data, sizeof input.data);
    for (int i = 1; i < input.sourceCount; ++i) {
        const std::uint8_t *other = input.sources[i].data;
        for (int n = 0; n < ArtNet::Channels; ++n)
            input.data[n] = std::max(input.data[n], other[n]);
    }
    input.isNew = true;
    input.timestamp = nowUs();
}

void ArtNetInterface::expireInputSources()
{
    if (m_inputsWithSources == 0)
        return;
    const std::int64_t nowMs = Clock::current().milliseconds();
    for (int u = 0; u < Universes; ++u) {
        Input &input = m_input[u];
        if (input.sourceCount == 0)
            continue;
        int kept = 0;
        for (int i = 0; i < input.sourceCount; ++i) {
            if (nowMs - input.sources[i].lastMs >= InputSourceTimeoutMs)
                continue;
            if (kept != i)
                input.sources[kept] = input.sources[i];
            ++kept;
        }
        if (kept == input.sourceCount)
            continue;
        input.sourceCount = kept;
        input.reportedRefused = false;
        if (kept == 0)
            --m_inputsWithSources;
        else
            mergeInput(input);
    }
}

std::vector<std::uint32_t> ArtNetInterface::inputSources(int subnet, int universe) const
{
    std::vector<std::uint32_t> result;
    if (!validUniverse(subnet, universe))
        return result;
    const Input &input = m_input[indexOf(subnet, universe)];
    for (int i = 0; i < input.sourceCount; ++i)
        result.push_back(input.sources[i].address);
    return result;
}
