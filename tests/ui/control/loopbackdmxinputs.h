#pragma once

// DMX input as the running program has it, on loopback: "ArtNet In" listens
// to universe 0 of "Ethernet (lo)" (127.0.0.5), the virtual "Dmx Input"
// stands for it, "ArtNet In 2" listens to universe 1 and is selected by
// nothing, and the DMX service's switch is on, so only the virtual input is
// available. A desk at 127.0.0.2 sends the ArtDmx.
#include "control/devices/controldeviceregistry.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetpackets.h"
#include "dmx/dmxdevice.h"
#include "tests/dmx/artnetpeer.h"
#include "tests/support/loopbackartnet.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtTest/QTest>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class LoopbackDmxInputs
{
public:
    static constexpr std::uint32_t DeskAddress = 0x7f000002;      // 127.0.0.2
    static constexpr std::uint32_t InterfaceAddress = 0x7f000005; // 127.0.0.5

    // Check isReady() afterwards.
    LoopbackDmxInputs()
    {
        listOnlyLoopbackArtNet();
        m_desk = std::make_unique<ArtNetPeer>(DeskAddress, ArtNet::Port);
        selected = createArtNetInDevice("Korvalite", 0, "ArtNet In", LoopbackArtNetName, 0, 0);
        unselected = createArtNetInDevice("Korvalite", 0, "ArtNet In 2", LoopbackArtNetName, 0, 1);
        virtualInput = new VirtualDmxInputDevice("Dmx Input");
        if (!selected || !unselected || !selected->start() || !unselected->start() || !virtualInput->open()
            || !virtualInput->start())
            return;
        virtualInput->setAliasedDevice(selected);
        selected->addSniffer(&heardBySelected);
        unselected->addSniffer(&heardByUnselected);
        DmxDevice::setVirtualDevicesOnly(true);
        m_ready = m_desk->isBound();
    }

    ~LoopbackDmxInputs()
    {
        DmxDevice::setVirtualDevicesOnly(false);
        delete virtualInput;
        delete unselected;
        delete selected;
    }

    LoopbackDmxInputs(const LoopbackDmxInputs &) = delete;
    LoopbackDmxInputs &operator=(const LoopbackDmxInputs &) = delete;

    bool isReady() const { return m_ready; }

    // The desk sets channel n (1-512) of universe 0 or 1 and sends the
    // whole universe.
    bool send(int universe, int n, std::uint8_t value)
    {
        std::array<std::uint8_t, 512> &data = m_universes[std::size_t(universe)];
        data[std::size_t(n - 1)] = value;
        std::vector<std::uint8_t> packet(ArtNet::DmxPacketSize);
        const int size = writeArtDmx(packet.data(), 1, universe, data.data(), int(data.size()));
        return m_desk->sendTo(InterfaceAddress, ArtNet::Port,
            QByteArray(reinterpret_cast<const char *>(packet.data()), size));
    }

    // Ticks the devices every 5 ms, as the application does, until done
    // answers true; gives up after 30 s, which only a failure reaches (a
    // loaded machine can take seconds to deliver and tick).
    static bool tickUntil(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            ControlDeviceRegistry::instance()->triggerAllDevices();
            QCoreApplication::processEvents();
            if (done())
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    // A first ArtDmx reports every channel of its universe; after it only
    // changed channels are reported, as when a desk's fader moves.
    bool prime()
    {
        return send(0, 1, 0) && send(1, 1, 0)
            && tickUntil([this] { return heardBySelected.count >= 512 && heardByUnselected.count >= 512; });
    }

    // Counts the channel changes a device reports.
    struct Counter : DmxSniffer<DmxDevice>
    {
        void onDmxChannel(DmxDevice &, int, std::uint8_t) override { ++count; }
        int count = 0;
    };

    ArtNetInDevice *selected = nullptr;
    ArtNetInDevice *unselected = nullptr;
    VirtualDmxInputDevice *virtualInput = nullptr;
    Counter heardBySelected;
    Counter heardByUnselected;

private:
    std::unique_ptr<ArtNetPeer> m_desk;
    std::array<std::array<std::uint8_t, 512>, 2> m_universes{};
    bool m_ready = false;
};
