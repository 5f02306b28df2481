#include "led/ledserialportcontroldevice.h"

#include "core/attributekeys.h"
#include "core/cfvalue.h"
#include "core/clock.h"
#include "core/log.h"
#include "platform/serial/serialport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>

namespace {

const char *const ProtocolBlinkyTile = "BlinkyTile";
const char *const ProtocolKorLed = "KorLed";
const int KorLedBaudRate = 230400;
const int BlinkyTileBaudRate = 57600;
const int DefaultMaxFps = 25;

// The sender's pause after a start, before its first frame.
const std::chrono::milliseconds StartPause(1000);
// After a short write.
const std::chrono::milliseconds ShortWritePause(33);
const int DrainLooks = 100;
const std::chrono::microseconds DrainLookInterval(100);

// Device names are logged as they are, unquoted.
QLogStream logLine()
{
    QLogStream stream = qLogMsg();
    stream.noquote();
    return stream;
}

std::uint8_t escaped(std::uint8_t value)
{
    return value == 0xFF ? 0xFE : value;
}

int intAttribute(const AttributeContainer &container, const char *key, int fallback)
{
    const auto attribute = std::dynamic_pointer_cast<AttributeT<int, NA_INT>>(container.findAttribute(key));
    return attribute ? attribute->value() : fallback;
}

std::string enumAttribute(const AttributeContainer &container, const char *key)
{
    const auto attribute = std::dynamic_pointer_cast<EnumAttribute>(container.findAttribute(key));
    return attribute ? attribute->entry() : std::string();
}

std::string stringAttribute(const AttributeContainer &container, const char *key)
{
    const auto attribute = std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(container.findAttribute(key));
    return attribute ? attribute->value() : std::string();
}

} // namespace

// ---- LEDChannel

LEDChannel::LEDChannel(const std::string &path, LEDControlDevice *device, int index)
    : LEDValueChannel(path, device, 0, index)
{
}

// ---- Device

std::string LEDSerialPortControlDevice::deviceTypeName(int type)
{
    switch (type) {
    case Arduino: return "arduino";
    case Teensy: return "teensy";
    case BlinkyTile: return "blinkytile";
    case BlinkyTape: return "blinkytape";
    default: return "Unknown";
    }
}

LEDSerialPortControlDevice::LEDSerialPortControlDevice(const std::string &url, const std::string &name,
                                                       const std::string &portPath, int deviceType)
    : LEDControlDevice(url, name), m_portPath(portPath)
{
    addStringAttribute(AttributeKeys::PORTNAME, portPath, "Serial port name", ATTRIBUTE_READ_ONLY);
    auto type = EnumAttribute::create({"arduino", "teensy", "blinkytile", "blinkytape", "Unknown"});
    type->setEntry(deviceTypeName(deviceType));
    addAttribute(AttributeKeys::DEVICE_TYPE, type, "Serial Device Type", ATTRIBUTE_READ_ONLY);
    const bool blinky = deviceType == BlinkyTile || deviceType == BlinkyTape;
    auto protocol = EnumAttribute::create({ProtocolBlinkyTile, ProtocolKorLed});
    protocol->setEntry(blinky ? ProtocolBlinkyTile : ProtocolKorLed);
    addAttribute(AttributeKeys::PROTOCOL, protocol, "LED Protocol", 0);
    if (auto lines = std::dynamic_pointer_cast<AttributeT<int, NA_INT>>(findAttribute(AttributeKeys::LED_LINE_COUNT)))
        lines->setValue(1);
    addIntAttribute(AttributeKeys::BAUD_RATE, blinky ? BlinkyTileBaudRate : KorLedBaudRate, "Baudrate", 0);
    addIntAttribute(AttributeKeys::MAX_FPS, DefaultMaxFps, "Maximum FPS", 0);
    m_settings = currentSettings();
}

LEDSerialPortControlDevice::~LEDSerialPortControlDevice()
{
    // The sender uses this object: it ends here, while everything it touches
    // still exists, whether the device was started or not.
    close();
    doStop();
}

Channel *LEDSerialPortControlDevice::createChannel(const std::string &path)
{
    const char *begin = path.c_str();
    char *end = nullptr;
    const long index = std::strtol(begin, &end, 10);
    // An index from a file or the settings is bounded: a huge one would grow
    // the channel table (and the frame) without limit.
    if (end == begin || index < 0 || index >= MaxChannels) {
        logLine() << "Error in dmx channel name " + path;
        return nullptr;
    }
    auto *created = new LEDChannel(path, this, int(index));
    if (m_channelTable.size() < std::size_t(index) + 1)
        m_channelTable.resize(std::size_t(index) + 1, nullptr);
    m_channelTable[std::size_t(index)] = created;
    return created;
}

Channel *LEDSerialPortControlDevice::channel(int, int index, bool create)
{
    if (index >= 0 && std::size_t(index) < m_channelTable.size() && m_channelTable[std::size_t(index)])
        return m_channelTable[std::size_t(index)];
    if (create && index >= 0)
        return getChannel(std::to_string(index), true);
    return nullptr;
}

void LEDSerialPortControlDevice::resetChannels()
{
    for (LEDChannel *channel : m_channelTable) {
        if (channel)
            channel->setInt(0);
    }
}

LEDSerialPortControlDevice::SenderSettings LEDSerialPortControlDevice::currentSettings() const
{
    SenderSettings settings;
    // Below 1 the rate has no meaning: one frame a second.
    settings.maxFps = std::max(1, intAttribute(*this, AttributeKeys::MAX_FPS, DefaultMaxFps));
    settings.blinkyTileProtocol = enumAttribute(*this, AttributeKeys::PROTOCOL) == ProtocolBlinkyTile;
    settings.blinkyTape = enumAttribute(*this, AttributeKeys::DEVICE_TYPE) == deviceTypeName(BlinkyTape);
    return settings;
}

bool LEDSerialPortControlDevice::openPort()
{
    if (m_port)
        return true;
    m_lastOpenAttempt = Clock::current().microseconds();
    const std::string path = stringAttribute(*this, AttributeKeys::PORTNAME);
    try {
        serial::Timeout timeout;
        timeout.readConstant = 1000;
        timeout.writeConstant = 1000;
        m_port = std::make_unique<serial::Serial>(path,
            std::uint32_t(std::max(0, intAttribute(*this, AttributeKeys::BAUD_RATE, KorLedBaudRate))), timeout,
            serial::ByteSize::Eight, serial::Parity::None, serial::StopBits::One, serial::FlowControl::None);
        if (!m_port->isOpen()) {
            qLogPrintf("Error opening serial port %s", path.c_str());
            m_port.reset();
            return false;
        }
    } catch (const std::exception &) {
        qLogPrintf("Exception catched opening serial port %s", path.c_str());
        m_port.reset();
        return false;
    }
    return true;
}

bool LEDSerialPortControlDevice::doOpen()
{
    if (!doStart())
        return false;
    doStop();
    return true;
}

bool LEDSerialPortControlDevice::doStart()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_stopRequested = false;
    }
    if (!openPort()) {
        m_port.reset();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_settings = currentSettings();
        m_sendEverything = true;
    }
    // Counted as running from now until its body returns, so that a trigger
    // between here and the thread's first step does not take it for ended.
    m_threadRunning = true;
    m_thread = std::make_unique<std::thread>([this] { senderThread(); });
    setOnlineStatus(1);
    return true;
}

void LEDSerialPortControlDevice::doStop()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_stopRequested = true;
    }
    m_pauseCondition.notify_all();
    if (m_thread) {
        m_wake.post();
        if (m_thread->get_id() != std::this_thread::get_id())
            m_thread->join();
        else
            m_thread->detach();
        m_thread.reset();
    }
    m_port.reset();
}

void LEDSerialPortControlDevice::processPendingInput()
{
    if (onlineStatus() == 0) {
        // The port is gone: the sender ends at its next wake-up.
        if (m_thread)
            m_stopRequested = true;
        return;
    }

    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_settings = currentSettings();
        if (m_frameBuffer.size() < m_channelTable.size())
            m_frameBuffer.resize(m_channelTable.size(), 0);
        // The channels' values from the value table, which has a place for
        // every index of the channel table.
        const int *values = valueLines().empty() ? nullptr : valueLines()[0].values.data();
        for (std::size_t i = 0; i < m_channelTable.size(); ++i) {
            const int value = values[i];
            if (value == NoChannel) {
                m_frameBuffer[i] = 0;
                continue;
            }
            if (value != int(m_frameBuffer[i])) {
                m_highestChanged = std::max(m_highestChanged, int(i));
                m_frameBuffer[i] = std::uint8_t(value & 0xFF);
            }
        }
    }

    if (!(m_thread && m_threadRunning)) {
        if (m_thread) {
            // The body has returned: the join does not wait.
            m_thread->join();
            m_thread.reset();
        }
        const std::int64_t now = Clock::current().microseconds();
        if (m_lastOpenAttempt == Unset || (now - m_lastOpenAttempt) / 1000000 >= ReopenSpacingUs / 1000000) {
            logLine() << "Serial device connection was lost. Trying to reopen it, port " + deviceName();
            doStop();
            if (doStart())
                logLine() << "Got connection back !";
            else
                logLine() << "Failed reconnecting";
        }
    }
    m_wake.post();
}

void LEDSerialPortControlDevice::onAttributesChanged(const std::vector<std::string> &keys)
{
    LEDControlDevice::onAttributesChanged(keys);
    bool restart = false;
    if (std::find(keys.begin(), keys.end(), AttributeKeys::PROTOCOL) != keys.end()) {
        const int wanted =
            enumAttribute(*this, AttributeKeys::PROTOCOL) == ProtocolKorLed ? KorLedBaudRate : BlinkyTileBaudRate;
        const auto rate = std::dynamic_pointer_cast<AttributeT<int, NA_INT>>(findAttribute(AttributeKeys::BAUD_RATE));
        if (rate && rate->value() != wanted) {
            rate->setValue(wanted);
            restart = true;
        }
    }
    if (std::find(keys.begin(), keys.end(), AttributeKeys::BAUD_RATE) != keys.end())
        restart = true;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_settings = currentSettings();
    }
    // The device's own steps: its started state stays as it is.
    if (restart && isStarted()) {
        doStop();
        doStart();
    }
}

// ---- Frames

void LEDSerialPortControlDevice::buildKorLedFrame(const std::vector<std::uint8_t> &buffer, int highestChanged,
                                                  bool everything, std::vector<std::uint8_t> &frame)
{
    frame.clear();
    std::size_t n = highestChanged >= 0 ? std::size_t(highestChanged) + 1 : 0;
    if (everything)
        n = std::max(n, buffer.size());
    n = std::min(n, buffer.size());
    if (n == 0)
        return;
    frame.reserve(n + 4);
    frame.push_back(0xFF);
    frame.push_back(0xBE);
    frame.push_back(std::uint8_t(n & 0x7F));
    frame.push_back(std::uint8_t((n >> 7) & 0x7F));
    for (std::size_t i = 0; i < n; ++i)
        frame.push_back(escaped(buffer[i]));
}

void LEDSerialPortControlDevice::buildBlinkyTileFrame(const std::vector<std::uint8_t> &buffer,
                                                      std::vector<std::uint8_t> &frame)
{
    frame.clear();
    frame.reserve(buffer.size() + 3);
    for (std::uint8_t value : buffer)
        frame.push_back(escaped(value));
    frame.push_back(0x00);
    frame.push_back(0x00);
    frame.push_back(0xFF);
}

// ---- Sender thread

void LEDSerialPortControlDevice::waitForDrain()
{
    for (int look = 0; look < DrainLooks; ++look) {
        if (m_port->outputQueueLength() == 0)
            return;
        std::this_thread::sleep_for(DrainLookInterval);
    }
}

void LEDSerialPortControlDevice::discardInput()
{
    std::uint8_t chunk[256];
    for (std::size_t waiting = m_port->available(); waiting > 0; waiting = m_port->available()) {
        if (m_port->read(chunk, std::min(waiting, sizeof chunk)) == 0)
            return;
    }
}

std::size_t LEDSerialPortControlDevice::writeToPort(const std::uint8_t *data, std::size_t size)
{
    return m_port->write(data, size);
}

void LEDSerialPortControlDevice::writeWholeFrame(const std::vector<std::uint8_t> &frame, bool &ended)
{
    const std::size_t written = writeToPort(frame.data(), frame.size());
    waitForDrain();
    if (written < frame.size()) {
        // The line stalls: the trigger reopens it.
        std::this_thread::sleep_for(ShortWritePause);
        ended = true;
    }
}

void LEDSerialPortControlDevice::writeInPieces(const std::vector<std::uint8_t> &frame)
{
    for (std::size_t offset = 0; offset < frame.size(); offset += BlinkyTapePiece) {
        const std::size_t size = std::min(BlinkyTapePiece, frame.size() - offset);
        const std::size_t written = writeToPort(frame.data() + offset, size);
        waitForDrain();
        if (written < size) {
            // The rest of this frame is dropped; the next one starts afresh.
            std::this_thread::sleep_for(ShortWritePause);
            return;
        }
    }
}

void LEDSerialPortControlDevice::senderThread()
{
    try {
        {
            // The controller's own start-up; a stop ends the pause at once,
            // so a trial open does not hold the main thread for it.
            std::unique_lock<std::mutex> lock(m_pauseMutex);
            m_pauseCondition.wait_for(lock, StartPause, [this] { return m_stopRequested.load(); });
        }
        {
            std::lock_guard<std::mutex> lock(m_frameMutex);
            m_highestChanged = -1;
        }
        std::vector<std::uint8_t> frame;
        while (!m_stopRequested) {
            const auto waitStarted = std::chrono::steady_clock::now();
            m_wake.wait();
            SenderSettings settings;
            {
                std::lock_guard<std::mutex> lock(m_frameMutex);
                settings = m_settings;
            }
            const auto period = std::chrono::milliseconds(1000 / settings.maxFps);
            const auto waited = std::chrono::steady_clock::now() - waitStarted;
            if (waited < period)
                std::this_thread::sleep_for(period - waited);

            {
                std::lock_guard<std::mutex> lock(m_frameMutex);
                settings = m_settings;
                if (settings.blinkyTileProtocol) {
                    buildBlinkyTileFrame(m_frameBuffer, frame);
                } else {
                    buildKorLedFrame(m_frameBuffer, m_highestChanged, m_sendEverything, frame);
                    if (!frame.empty())
                        m_sendEverything = false;
                }
                m_highestChanged = -1;
            }
            if (!m_port)
                break;
            if (frame.empty()) {
                // Nothing due, but the line is read all the same: a
                // controller pulled while the picture stands still is found
                // gone here, not at the next change.
                discardInput();
                continue;
            }
            if (settings.blinkyTape) {
                writeInPieces(frame);
            } else {
                bool ended = false;
                writeWholeFrame(frame, ended);
                if (ended)
                    break;
            }
            discardInput();
        }
    } catch (...) {
        logLine() << "An exception occurred in serial port sender thread, port: " + deviceName();
    }
    m_threadRunning = false;
}
