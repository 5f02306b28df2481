#pragma once

#include "platform/usb/usbbus.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// A ShowJockey unit that lives in memory, for tests. It answers like a unit:
// universe packets sent to it are collected, the input request FF FF 01 is
// answered with the packets of its input universe (9 packets, 64 bytes each
// but the last) and the mode request FF FF 00 with FF FF and its mode byte.
// Its descriptors are a ShowJockey's (vendor 0x0483, product 0x57FE, one
// configuration, one interface with bulk IN 0x81 and bulk OUT 0x01 of 64
// bytes) until a test changes them. Thread-safe.
class FakeShowJockeyUnit : public UsbDevice
{
public:
    // The unit id usbLocationId gives for bus and ports.
    FakeShowJockeyUnit(std::uint8_t bus, std::vector<std::uint8_t> ports);
    ~FakeShowJockeyUnit() override;

    std::uint16_t vendorId() const override;
    std::uint16_t productId() const override;
    std::uint8_t busNumber() const override;
    std::vector<std::uint8_t> portNumbers() const override;
    int configurationCount() const override;
    int configuration(int index, UsbConfigurationDescriptor &descriptor) const override;
    int open() override;
    bool isOpen() const override;
    void close() override;
    int setConfiguration(int value) override;
    int claimInterface(int number) override;
    int releaseInterface(int number) override;
    int bulkTransfer(std::uint8_t endpoint, std::uint8_t *data, int length, int *transferred,
                     unsigned int timeoutMs) override;

    std::uint32_t locationId() const;

    // Descriptors and answers (set before the unit is plugged).
    void setIds(std::uint16_t vendorId, std::uint16_t productId);
    void setConfigurationCount(int count);
    void setConfigurationDescriptor(const UsbConfigurationDescriptor &descriptor);
    // The status open() answers.
    void setOpenStatus(int status);

    // The universe the unit receives (the rest stays zero), and its mode byte.
    void setInput(const std::uint8_t *data, std::size_t count);
    void setMode(std::uint8_t mode);
    // Raw bytes that answer the next input request instead of the input
    // universe's packets.
    void setRawReply(std::vector<std::uint8_t> reply);
    // Makes every transfer fail with status (0: work again).
    void setTransferStatus(int status);
    // Makes every transfer throw std::runtime_error (a broken driver).
    void setThrowOnTransfer(bool on);
    // Unplugged: transfers fail with UsbErrorNoDevice.
    void setGone(bool gone);

    // Every OUT transfer, in order.
    std::vector<std::vector<std::uint8_t>> packets() const;
    // The universes assembled from the data packets: a packet with offset 0
    // starts a new one.
    std::vector<std::vector<std::uint8_t>> universes() const;
    int inputRequests() const;
    int openCount() const;
    // Claims minus releases.
    int claimedInterfaces() const;
    void clearPackets();

private:
    mutable std::mutex m_mutex;
    std::uint8_t m_bus = 1;
    std::vector<std::uint8_t> m_ports;
    std::uint16_t m_vendorId = 0x0483;
    std::uint16_t m_productId = 0x57FE;
    int m_configurationCount = 1;
    UsbConfigurationDescriptor m_configuration;
    int m_openStatus = UsbSuccess;
    bool m_open = false;
    int m_opens = 0;
    int m_claimed = 0;
    std::array<std::uint8_t, 512> m_input{};
    std::uint8_t m_mode = 0;
    std::vector<std::uint8_t> m_rawReply;
    bool m_hasRawReply = false;
    int m_transferStatus = UsbSuccess;
    bool m_throw = false;
    bool m_gone = false;
    std::deque<std::uint8_t> m_pendingIn;
    std::vector<std::vector<std::uint8_t>> m_packets;
    std::vector<std::vector<std::uint8_t>> m_universes;
    int m_inputRequests = 0;
};

// A bus that lives in memory, for tests: units plugged and unplugged by the
// test reach the watching thread as hot-plug events. Thread-safe.
class FakeUsbBus : public UsbBus
{
public:
    FakeUsbBus();
    ~FakeUsbBus() override;

    bool watch(std::uint16_t vendorId, std::uint16_t productId) override;
    std::vector<UsbHotplugEvent> waitForEvents(std::chrono::milliseconds timeout) override;
    void interrupt() override;
    int devices(std::uint16_t vendorId, std::uint16_t productId,
                std::vector<std::shared_ptr<UsbDevice>> &found) override;

    // Attached before the watch: reported by it as present.
    void plug(const std::shared_ptr<FakeShowJockeyUnit> &unit);
    // Marks the unit gone and reports its departure.
    void unplug(const std::shared_ptr<FakeShowJockeyUnit> &unit);
    // A bus without hot-plug support: watch() answers false.
    void setHotplugSupported(bool supported);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::shared_ptr<FakeShowJockeyUnit>> m_units;
    std::vector<UsbHotplugEvent> m_events;
    bool m_watching = false;
    bool m_hotplugSupported = true;
    bool m_interrupted = false;
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
};
