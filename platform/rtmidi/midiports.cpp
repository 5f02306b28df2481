#include "platform/rtmidi/midiports.h"

#include <RtMidi.h>

#include <atomic>

namespace {

class RtMidiInputClient : public MidiInputClient
{
public:
    RtMidiInputClient(const std::string &clientName, unsigned int queueLimit)
        : m_midi(RtMidi::LINUX_ALSA, clientName, queueLimit)
    {
    }

    unsigned int portCount() override { return m_midi.getPortCount(); }
    std::string portName(unsigned int index) override { return m_midi.getPortName(index); }
    void openPort(unsigned int index, const std::string &portName) override { m_midi.openPort(index, portName); }
    void openVirtualPort(const std::string &portName) override { m_midi.openVirtualPort(portName); }
    void closePort() override { m_midi.closePort(); }
    void ignoreTypes(bool sysex, bool time, bool sense) override { m_midi.ignoreTypes(sysex, time, sense); }
    void setCallback(MidiInputCallback callback, void *userData) override { m_midi.setCallback(callback, userData); }
    void cancelCallback() override { m_midi.cancelCallback(); }

private:
    RtMidiIn m_midi;
};

class RtMidiOutputClient : public MidiOutputClient
{
public:
    explicit RtMidiOutputClient(const std::string &clientName) : m_midi(RtMidi::LINUX_ALSA, clientName) {}

    unsigned int portCount() override { return m_midi.getPortCount(); }
    std::string portName(unsigned int index) override { return m_midi.getPortName(index); }
    void openPort(unsigned int index, const std::string &portName) override { m_midi.openPort(index, portName); }
    void openVirtualPort(const std::string &portName) override { m_midi.openVirtualPort(portName); }
    void closePort() override { m_midi.closePort(); }
    void sendMessage(const std::vector<unsigned char> &message) override { m_midi.sendMessage(&message); }

private:
    RtMidiOut m_midi;
};

class RtMidiBackend : public MidiPortBackend
{
public:
    std::unique_ptr<MidiInputClient> createInput(const std::string &clientName, unsigned int queueLimit) override
    {
        return std::make_unique<RtMidiInputClient>(clientName, queueLimit);
    }
    std::unique_ptr<MidiOutputClient> createOutput(const std::string &clientName) override
    {
        return std::make_unique<RtMidiOutputClient>(clientName);
    }
};

std::atomic<MidiPortBackend *> s_installed{nullptr};

} // namespace

MidiInputClient::~MidiInputClient() = default;
MidiOutputClient::~MidiOutputClient() = default;
MidiPortBackend::~MidiPortBackend() = default;

MidiPortBackend &MidiPortBackend::current()
{
    if (MidiPortBackend *backend = s_installed.load())
        return *backend;
    // Stateless; made on first use and never destroyed, so that a port thread
    // still listing at exit never meets a dead one.
    static RtMidiBackend *const real = new RtMidiBackend;
    return *real;
}

void MidiPortBackend::install(MidiPortBackend *backend)
{
    s_installed.store(backend);
}
