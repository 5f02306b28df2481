#pragma once

#include "control/devices/datagramsocket.h"
#include "core/observers.h"
#include "core/wake.h"
#include "dmx/artnetpackets.h"
#include "dmx/artnetpopulation.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ControlDeviceRegistry;
struct DatagramAddress;

// What an Art-Net input device (a started control device of kind dmxin)
// offers the interface that answers an ArtPoll: its 239-byte ArtPollReply.
// The interface writes its own address into bytes 10-13 at each reply.
class ArtNetPollResponder
{
public:
    virtual ~ArtNetPollResponder();
    virtual std::vector<std::uint8_t> artNetPollReply() const = 0;
};

// One IPv4 network interface used for Art-Net. While it has users (acquire /
// release) it holds two UDP sockets on port 6454, one bound to any address and
// one to its own, and a sender thread that sends the active output universes
// as ArtDmx, at most once per sendPeriodMs and only after an update(): changed
// universes at once, unchanged ones again after keepAliveMs. It polls for
// nodes every 5 s into its routing table (population), which unicast sends
// follow (the program's own poll replies coming back are not nodes), and
// stores the ArtDmx it receives per input universe, merging two senders of
// one universe. A stop wakes the sender at once, whatever the period.
//
// Universes are addressed by (subnet, universe), each 0-15; calls with other
// values do nothing. Every operation but the sender thread's runs on the main
// thread. Its observers hear of a new address or display name.
class ArtNetInterface : public CFObservableObject<ArtNetInterface>
{
public:
    static constexpr int Subnets = 16;
    static constexpr int UniversesPerSubnet = 16;
    static constexpr int Universes = Subnets * UniversesPerSubnet;
    // Time stamps are steady-clock microseconds; NoTime until first set.
    static constexpr std::int64_t NoTime = std::numeric_limits<std::int64_t>::min();
    // The most datagrams one receive pass reads from both sockets together: a
    // peer flooding port 6454 costs the main thread this many per update, the
    // rest wait in the sockets for the next one (or are dropped there by the
    // system when the flood outruns the updates).
    static constexpr int MaxDatagramsPerPass = 128;
    // Senders of one input universe that are merged, highest value per
    // channel: a further sender is ignored while these send. A sender that
    // sent nothing for InputSourceTimeoutMs (Clock::current()) is dropped.
    static constexpr int MaxInputSources = 2;
    static constexpr std::int64_t InputSourceTimeoutMs = 10000;

    // The address texts count only when canonical (see ipaddress.h); any
    // other text gives 0.
    ArtNetInterface(const std::string &displayName, const std::string &name, const std::string &addressText,
        const std::string &netmaskText);
    // Releases every user still counted.
    ~ArtNetInterface() override;

    ArtNetInterface(const ArtNetInterface &) = delete;
    ArtNetInterface &operator=(const ArtNetInterface &) = delete;

    // ---- Users
    // The first user opens the sockets; false, counting nobody, when they
    // cannot be opened.
    bool acquire();
    // The last user stops and joins the sender thread, then closes the sockets.
    void release();
    int userCount() const { return m_userCount; }
    bool hasSockets() const;
    // Why the sockets last failed to open: the system's error number
    // (EADDRINUSE while another program holds port 6454 for itself), -1 when
    // no socket could be made at all; 0 since they last opened, or before
    // any try.
    int openError() const { return m_openError; }
    bool hasSenderThread() const { return m_thread != nullptr; }

    // The main-thread step: (re)starts the sender thread, wakes it once and
    // reads pending datagrams (processIncoming). Nothing without sockets.
    void update();

    // ---- Output universes
    // Marks the universe active and stores length (0-512); data holds 512
    // bytes, compared whole with the stored ones: a difference stamps the
    // change and copies length bytes.
    void setUniverseData(int subnet, int universe, const std::uint8_t *data, int length);
    void deactivateUniverse(int subnet, int universe);
    void deactivateAllUniverses();
    bool isUniverseActive(int subnet, int universe) const;
    // Main thread (the only writer): the 512 output bytes.
    const std::uint8_t *outputUniverseData(int subnet, int universe) const;
    // When the sender last took the universe, NoTime before.
    std::int64_t outputSent(int subnet, int universe) const;

    // ---- Input universes (main thread)
    // Each sender's ArtDmx are kept apart per universe; the input data is
    // their merge (the highest value of each channel), taken anew at each
    // ArtDmx and when a sender is dropped.
    bool hasNewInput(int subnet, int universe) const;
    std::int64_t inputTimestamp(int subnet, int universe) const;
    const std::uint8_t *inputUniverseData(int subnet, int universe) const;
    // The addresses that send the universe now, first comer first (at most
    // MaxInputSources).
    std::vector<std::uint32_t> inputSources(int subnet, int universe) const;
    // Drops the senders silent for InputSourceTimeoutMs (update does it too).
    void expireInputSources();

    // ---- Identity
    const std::string &name() const { return m_name; }
    const std::string &displayName() const { return m_displayName; }
    void setDisplayName(const std::string &text);
    std::uint32_t address() const { return m_address.load(); }
    std::string addressText() const;
    std::uint32_t netmask() const { return m_netmask; }
    // Re-opens the sockets on the new address while the interface has users.
    void setAddress(std::uint32_t address);
    // address | ~netmask, except that 127.0.0.1 broadcasts to itself.
    std::uint32_t broadcastAddress() const;

    // ---- Sending settings (main thread writes, the sender reads)
    bool unicast() const { return m_unicast.load(); }
    void setUnicast(bool on) { m_unicast.store(on); }
    bool jumboFramesEnabled() const { return m_jumboFramesEnabled.load(); }
    void setJumboFramesEnabled(bool on) { m_jumboFramesEnabled.store(on); }
    double sendPeriodMs() const { return m_sendPeriodMs.load(); }
    void setSendPeriodMs(double ms) { m_sendPeriodMs.store(ms); }
    double keepAliveMs() const { return m_keepAliveMs.load(); }
    void setKeepAliveMs(double ms) { m_keepAliveMs.store(ms); }

    ArtNetPopulation &population() { return m_population; }
    const ArtNetPopulation &population() const { return m_population; }

    // ---- Packets (the sender thread, or the main thread while none runs)
    // Fills an ArtDmx for (subnet, universe) with that universe's sequence
    // number and advances it; returns the packet's size.
    int buildArtDmx(std::uint8_t *packet, int subnet, int universe, const std::uint8_t *data, int length);
    std::uint8_t sequence(int subnet, int universe) const;
    void sendBroadcast(const std::uint8_t *data, int length);
    // To a canonical dotted address; any other text, or 0.0.0.0, sends nothing.
    void sendTo(const std::string &addressText, const std::uint8_t *data, int length, std::uint16_t port);
    void sendPoll();
    // 530-byte ArtDmx packets to one node, up to 16 per jumbo datagram.
    void sendJumboFrames(const std::string &addressText, const std::vector<ArtNet::DmxPacket> &packets);
    // What a send pass takes: every universe that is due (an update asked
    // for the pass), or only those whose keep-alive has run out (the
    // sender's own cadence while no update comes).
    enum class Pass { Update, KeepAlive };
    // One send pass over the 256 output universes.
    void sendDmx(Pass pass = Pass::Update);

    // ---- Reception (main thread)
    // Reads pending datagrams of both sockets, taking turns, up to
    // MaxDatagramsPerPass; returns how many it handled. On Linux a datagram to
    // this interface's own address reaches the socket bound to it, not the
    // one bound to any address.
    int processIncoming();
    // One received datagram (at most 10000 bytes) from source.
    void handleDatagram(const DatagramAddress &source, const std::uint8_t *data, int size);

private:
    struct Output;
    struct Input;

    bool openSockets();
    void closeSockets();
    void stopSenderThread();
    void run();
    // How long the sender may wait for an update before a universe that was
    // sent needs its keep-alive; -1 when no active universe was sent yet.
    std::int64_t microsecondsToNextKeepAlive() const;
    void sendLocked(std::uint32_t address, std::uint16_t port, const std::uint8_t *data, int length);
    // Sends what sendDmx gathered in m_passPackets, in order.
    void sendPass();
    void answerPoll(const DatagramAddress &source, const std::uint8_t *datagram, int size);
    void takePollReply(const DatagramAddress &source, const std::uint8_t *datagram, int size);
    void takeDmx(std::uint32_t source, const std::uint8_t *datagram, int size);
    // Merges the senders' data into the universe's input data.
    void mergeInput(Input &input);

    std::string m_displayName;
    std::string m_name;
    std::atomic<std::uint32_t> m_address{0};
    std::uint32_t m_netmask = 0;
    std::atomic<bool> m_unicast{false};
    int m_userCount = 0;
    int m_openError = 0;

    // Output: data and lengths written by the main thread, copied by the
    // sender; the active flags and the two stamps live under the same lock.
    std::unique_ptr<Output[]> m_output;
    mutable std::mutex m_dataMutex;
    // Advanced by the sender thread only; atomic so that the main thread may
    // look at a counter while the sender runs.
    std::atomic<std::uint8_t> m_sequence[Universes] = {};

    // Input: main thread only.
    std::unique_ptr<Input[]> m_input;
    // Universes with at least one sender, so that expiring walks no others.
    int m_inputsWithSources = 0;
    std::unique_ptr<std::uint8_t[]> m_received;

    std::atomic<double> m_sendPeriodMs{1000.0 / 44.0};
    std::atomic<double> m_keepAliveMs{500.0};
    std::atomic<bool> m_jumboFramesEnabled{true};

    // Every send, each batch of reads and the re-creation of the sockets.
    mutable std::mutex m_socketMutex;
    std::unique_ptr<DatagramSocket> m_receiveSocket;
    std::unique_ptr<DatagramSocket> m_sendSocket;

    // A pass's ArtDmx datagrams (sender thread only, kept from pass to pass
    // so that a pass allocates nothing once the universes are known).
    struct PassDatagram
    {
        std::uint32_t destination = 0;
        int size = 0;
    };
    std::vector<ArtNet::DmxPacket> m_passPackets;
    std::vector<PassDatagram> m_passDatagrams;
    std::vector<DatagramSocket::Outgoing> m_passOutgoing;

    ArtNetPopulation m_population;

    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_threadRunning{false};
    Wake m_wake;
    // The sender sleeps out its period on this condition, so that a stop
    // (flag set under the mutex) cuts the sleep short.
    std::mutex m_stopMutex;
    std::condition_variable m_stopCondition;
    // Noted on the main thread before the sender starts: the sender waits
    // while the registry triggers the devices.
    ControlDeviceRegistry *m_registry = nullptr;
};
