#include "platform/decklink/blackmagicvideoinput.h"

#include "platform/decklink/blackmagicinputnotificationcallback.h"
#include "platform/decklink/decklinkapi.h"

#include <QtCore/QDebug>
#include <QtCore/QString>

#include <algorithm>
#include <exception>

namespace {

// The program's log takes message type 128 as its LOG level (the trace lines
// of the whole program); the level is passed straight to the installed handler.
void logLine(const QString &text)
{
    const QMessageLogContext context(nullptr, 0, nullptr, "log");
    qt_message_output(QtMsgType(128), context, text);
}

void logLine(const char *text)
{
    logLine(QString::fromUtf8(text));
}

void logResult(const char *text, HRESULT result)
{
    logLine(QString::asprintf("%s - result = %08x", text, static_cast<unsigned int>(result)));
}

// The formats a mode may be captured in, in the order they are tried.
const BMDPixelFormat candidateFormats[] = {
    bmdFormat8BitYUV, bmdFormat10BitYUV, bmdFormat8BitARGB, bmdFormat8BitBGRA, bmdFormat10BitRGB};

bool isRgb(BMDPixelFormat format)
{
    return format == bmdFormat8BitARGB || format == bmdFormat8BitBGRA;
}

} // namespace

std::string blackmagicConnectionName(int connection)
{
    switch (connection) {
    case 1: return "SDI";
    case 2: return "HDMI";
    case 4: return "Optical SDI";
    case 8: return "Component";
    case 16: return "Composite";
    case 32: return "SVideo";
    default: return "Unknow";
    }
}

// ---------------------------------------------------------------------------
// Frame notifier

void BlackmagicVideoInput::FrameNotifier::addObserver(const void *key, Callback callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_observers[key] = std::move(callback);
}

void BlackmagicVideoInput::FrameNotifier::removeObserver(const void *key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_observers.erase(key);
}

bool BlackmagicVideoInput::FrameNotifier::hasObservers() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_observers.empty();
}

void BlackmagicVideoInput::FrameNotifier::notify(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *packet)
{
    // Held across the calls: an observer removing itself from another thread
    // waits until its callback has returned. The lock is recursive so that a
    // callback may remove itself.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    videoFrame = frame;
    audioPacket = packet;
    // Walk by key so that a callback erasing an observer leaves the walk valid.
    const void *next = nullptr;
    bool first = true;
    while (true) {
        auto it = first ? m_observers.begin() : m_observers.upper_bound(next);
        first = false;
        if (it == m_observers.end())
            break;
        next = it->first;
        const Callback callback = it->second;
        try {
            callback(*this);
        } catch (const std::exception &e) {
            qWarning("BlackMagic: a frame observer failed: %s", e.what());
        } catch (...) {
            qWarning("BlackMagic: a frame observer failed");
        }
    }
    videoFrame = nullptr;
    audioPacket = nullptr;
}

// ---------------------------------------------------------------------------
// Input

BlackmagicVideoInput::BlackmagicVideoInput(const BlackmagicDeviceInfo &device)
    : m_device(device)
{
}

BlackmagicVideoInput::~BlackmagicVideoInput()
{
    if (m_opened)
        close();
}

void BlackmagicVideoInput::readConnections()
{
    m_connections.clear();
    IDeckLinkAttributes *attributes = nullptr;
    const HRESULT queried = m_device.device
        ? m_device.device->QueryInterface(IID_IDeckLinkAttributes, reinterpret_cast<void **>(&attributes))
        : E_NOINTERFACE;
    if (queried != S_OK || !attributes) {
        logResult("BlackMagic error: Could not obtain the IDeckLinkAttributes interface", queried);
        return;
    }
    std::int64_t bits = 0;
    const HRESULT read = attributes->GetInt(BMDDeckLinkVideoInputConnections, &bits);
    attributes->Release();
    if (read != S_OK) {
        logResult("BlackMagic error: Could not obtain the list of input ports", read);
        return;
    }
    for (int bit : {1, 2, 4, 8, 16, 32}) {
        if (bits & bit)
            m_connections.push_back(bit);
    }
}

void BlackmagicVideoInput::readDisplayModes()
{
    m_displayModes.clear();
    IDeckLinkDisplayModeIterator *iterator = nullptr;
    const HRESULT got = m_device.input ? m_device.input->GetDisplayModeIterator(&iterator) : E_NOINTERFACE;
    if (got != S_OK || !iterator) {
        logResult("BlackMagic error: Could not obtain the video input display mode iterator", got);
        return;
    }
    IDeckLinkDisplayMode *mode = nullptr;
    while (iterator->Next(&mode) == S_OK && mode) {
        std::string name;
        if (mode->GetName(&name) != S_OK) {
            mode->Release();
            break;
        }
        BlackmagicDisplayMode entry;
        entry.name = blackmagicShortName(name);
        entry.displayMode = mode->GetDisplayMode();
        entry.width = std::int32_t(mode->GetWidth());
        entry.height = std::int32_t(mode->GetHeight());
        BMDTimeValue duration = 0;
        BMDTimeScale scale = 0;
        if (mode->GetFrameRate(&duration, &scale) == S_OK && duration > 0)
            entry.frameRate = float(double(scale) / double(duration));
        entry.fieldDominance = mode->GetFieldDominance();

        BMDPixelFormat choice = 0;
        for (BMDPixelFormat format : candidateFormats) {
            bool supported = false;
            if (m_device.input->DoesSupportVideoMode(entry.displayMode, format, bmdVideoInputFlagDefault, &supported)
                    != S_OK
                || !supported)
                continue;
            if (m_pixelFormatPreference == 0) {
                if (format == bmdFormat8BitYUV || (isRgb(format) && choice != bmdFormat8BitYUV))
                    choice = format;
            } else {
                if (isRgb(format) || (format == bmdFormat8BitYUV && !isRgb(choice)))
                    choice = format;
            }
        }
        mode->Release();
        if (choice == 0)
            continue;
        entry.pixelFormat = choice;
        m_displayModes.push_back(entry);
    }
    iterator->Release();
}

void BlackmagicVideoInput::releaseConfiguration()
{
    if (m_configuration) {
        m_configuration->Release();
        m_configuration = nullptr;
    }
}

std::int32_t BlackmagicVideoInput::open()
{
    if (m_opened)
        return 1;

    readConnections();
    readDisplayModes();

    if (!m_device.input)
        return E_NOINTERFACE;
    IDeckLinkConfiguration *configuration = nullptr;
    const HRESULT queried = m_device.device
        ? m_device.device->QueryInterface(IID_IDeckLinkConfiguration, reinterpret_cast<void **>(&configuration))
        : E_NOINTERFACE;
    if (queried != S_OK || !configuration) {
        logLine("BlackMagic error: Could not obtain the IDeckLinkConfiguration interface. Please ensure you are "
                "using latest drivers.");
        return E_NOINTERFACE;
    }
    releaseConfiguration();
    m_configuration = configuration;
    std::int64_t connection = 0;
    if (m_configuration->GetInt(bmdDeckLinkConfigVideoInputConnection, &connection) == S_OK)
        m_currentConnection = int(connection);

    // Nothing could be captured from an input without a mode or a
    // connection: refuse it rather than make a mode current that is not there.
    if (m_displayModes.empty() || m_connections.empty()) {
        logLine(QString::asprintf(
            "BlackMagic error: the input %s offers %d display modes and %d connections, it cannot be opened",
            m_device.name.c_str(), int(m_displayModes.size()), int(m_connections.size())));
        releaseConfiguration();
        return E_FAIL;
    }

    auto callback = std::make_unique<BlackmagicInputNotificationCallback>(this, m_device.input);
    const HRESULT set = m_device.input->SetCallback(callback.get());
    if (set != S_OK) {
        logResult("BlackMagic error: Could not set callback", set);
        releaseConfiguration();
        return E_FAIL;
    }
    m_callback = std::move(callback);
    m_opened = true;

    m_currentDisplayMode = m_displayModes.front();
    m_currentConnection = m_connections.front();
    return S_OK;
}

std::int32_t BlackmagicVideoInput::close()
{
    if (!m_opened)
        return 1;
    // The driver must not call into the callback or the observers while the
    // device is given back: stop the capture and unhook first.
    if (m_running)
        stopStreams();
    if (m_device.input)
        m_device.input->SetCallback(nullptr);
    releaseConfiguration();
    m_opened = false;
    try {
        BlackmagicSystem::instance()->releaseDevice(m_device);
    } catch (const std::string &text) {
        qWarning("BlackMagic: cannot give the device back: %s", text.c_str());
    }
    // The references belonged to the system's list, which has released them.
    m_device.device = nullptr;
    m_device.input = nullptr;
    return S_OK;
}

std::int32_t BlackmagicVideoInput::setDisplayMode(const BlackmagicDisplayMode &mode)
{
    m_currentDisplayMode = mode;
    return S_OK;
}

std::int32_t BlackmagicVideoInput::setConnection(int connection)
{
    m_currentConnection = connection;
    return S_OK;
}

std::int32_t BlackmagicVideoInput::selectDisplayMode(const std::string &name)
{
    auto it = std::find_if(m_displayModes.begin(), m_displayModes.end(),
        [&](const BlackmagicDisplayMode &mode) { return mode.name == name; });
    if (it == m_displayModes.end())
        return E_INVALIDARG;
    m_currentDisplayMode = *it;
    return S_OK;
}

std::int32_t BlackmagicVideoInput::selectConnection(const std::string &name)
{
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
        [&](int connection) { return blackmagicConnectionName(connection) == name; });
    if (it == m_connections.end())
        return E_INVALIDARG;
    m_currentConnection = *it;
    return S_OK;
}

std::int32_t BlackmagicVideoInput::startStreams()
{
    // The configuration exists only while the input is open.
    if (!m_device.input || !m_configuration)
        return E_NOINTERFACE;
    logLine("BlackMagic: Starting streams");
    if (m_running) {
        logLine("BlackMagic: Stream is already running!");
        return S_OK;
    }
    HRESULT result = m_configuration->SetInt(bmdDeckLinkConfigVideoInputConnection, m_currentConnection);
    if (result != S_OK) {
        logResult("BlackMagic error: Could not set video connection", result);
        return result;
    }
    result = m_device.input->EnableVideoInput(m_currentDisplayMode.displayMode, m_currentDisplayMode.pixelFormat,
        bmdVideoInputFlagDefault);
    if (result != S_OK) {
        logResult("BlackMagic error: Could not enable video input", result);
        return result;
    }
    result = m_device.input->DisableAudioInput();
    if (result != S_OK)
        logResult("BlackMagic error: Could not disable audio input", result);
    result = m_device.input->StartStreams();
    if (result != S_OK) {
        logResult("BlackMagic error: Could not start capture", result);
        return result;
    }
    m_running = true;
    return S_OK;
}

std::int32_t BlackmagicVideoInput::stopStreams()
{
    if (!m_device.input)
        return E_NOINTERFACE;
    logLine("BlackMagic: Stopping streams");
    if (!m_running) {
        logLine("BlackMagic: Stream is not running!");
        return E_FAIL;
    }
    const HRESULT result = m_device.input->StopStreams();
    if (result != S_OK) {
        logResult("BlackMagic error: Could not stop capture", result);
        return result;
    }
    m_running = false;
    return S_OK;
}
