#pragma once

#include <memory>
#include <string>
#include <vector>

// The MIDI library as the MIDI devices use it: one input or output client
// per device, listing the system's ports by index, opening one by index or
// publishing a virtual port, an input callback on the library's thread, and
// sending raw bytes. Failures are thrown as std::exception, as the library
// does; callers catch them at the call.
//
// The real back end is RtMidi over the ALSA sequencer, and only that: its
// default choice falls through to JACK when ALSA lists no port, and without a
// JACK server that crashes. Tests install a fake system (FakeMidiSystem).

// message is the library's buffer, valid during the call only.
using MidiInputCallback = void (*)(double timeStamp, std::vector<unsigned char> *message, void *userData);

class MidiInputClient
{
public:
    virtual ~MidiInputClient();
    virtual unsigned int portCount() = 0;
    virtual std::string portName(unsigned int index) = 0;
    virtual void openPort(unsigned int index, const std::string &portName) = 0;
    virtual void openVirtualPort(const std::string &portName) = 0;
    virtual void closePort() = 0;
    virtual void ignoreTypes(bool sysex, bool time, bool sense) = 0;
    virtual void setCallback(MidiInputCallback callback, void *userData) = 0;
    virtual void cancelCallback() = 0;
};

class MidiOutputClient
{
public:
    virtual ~MidiOutputClient();
    virtual unsigned int portCount() = 0;
    virtual std::string portName(unsigned int index) = 0;
    virtual void openPort(unsigned int index, const std::string &portName) = 0;
    virtual void openVirtualPort(const std::string &portName) = 0;
    virtual void closePort() = 0;
    virtual void sendMessage(const std::vector<unsigned char> &message) = 0;
};

class MidiPortBackend
{
public:
    virtual ~MidiPortBackend();

    // Throw when the MIDI system cannot be reached (no sequencer here).
    virtual std::unique_ptr<MidiInputClient> createInput(const std::string &clientName, unsigned int queueLimit) = 0;
    virtual std::unique_ptr<MidiOutputClient> createOutput(const std::string &clientName) = 0;

    // The installed back end, else RtMidi over ALSA. Any thread.
    static MidiPortBackend &current();
    // Not owned; null puts RtMidi back. Install before any MIDI device exists.
    static void install(MidiPortBackend *backend);
};
