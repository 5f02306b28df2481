#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The MIDI library as the MIDI devices use it: one input or output client
// per device, listing the system's ports by index, opening one by index or
// publishing a virtual port, an input callback on the library's thread, and
// sending raw bytes. Failures are thrown as std::exception, as the library
// does; callers catch them at the call.
//
// The real back end is RtMidi over the ALSA sequencer when it opens, else
// clients of the program's own on a JACK server when one answers (one is
// never started: without a server the library's default choice crashes),
// else none, and every client creation then throws. A JACK server may stop
// under its clients: they then say they are no longer connected, and new
// ones are made once a server answers again. Every call that reaches the
// MIDI system (but sending and the input callback) holds midiClientMutex().
// Tests install a fake system (FakeMidiSystem).

// JACK 1's library keeps process-wide state for opening, activating and
// closing clients (one lock and condition it re-initialises at each
// activation, the shared memory it attaches): two threads doing so at once
// hang it or start a client's thread on another's state. Every JACK client
// of the process, the program's and any other (a test's peer), is opened,
// activated, given or rid of ports and closed while holding this mutex.
// Never taken inside a JACK callback: the holder may be waiting for one.
std::timed_mutex &midiClientMutex();
// How long a call waits for midiClientMutex(): a MIDI system hung inside a
// call then holds up no other thread, and no quit, longer than this.
constexpr std::chrono::seconds MidiClientLockWait{20};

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
    // False once the MIDI system the client was made on went away (a JACK
    // server that stopped): it then lists and opens nothing, delivers
    // nothing, and only closes. Any thread.
    virtual bool isConnected() const;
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
    // As the input client's.
    virtual bool isConnected() const;
};

// Called on a thread of the MIDI system's with the full name of a port that
// appeared (true) or went (false); it must only note that and wake whoever
// lists the ports.
using MidiPortAnnouncement = std::function<void(const std::string &portName, bool appeared)>;
// Called on a thread of the MIDI system's when the system itself went away;
// it must only note that and wake whoever lists the ports.
using MidiSystemLoss = std::function<void()>;

// Receives the MIDI system's announcements while it lives: a port that went
// and came back between two listings is seen all the same.
class MidiPortWatcher
{
public:
    // Returns once no announcement runs any more.
    virtual ~MidiPortWatcher();
    // False once the MIDI system went away: nothing more is announced.
    virtual bool isConnected() const;
};

class MidiPortBackend
{
public:
    virtual ~MidiPortBackend();

    // Throw when the MIDI system cannot be reached (no sequencer here).
    virtual std::unique_ptr<MidiInputClient> createInput(const std::string &clientName, unsigned int queueLimit) = 0;
    virtual std::unique_ptr<MidiOutputClient> createOutput(const std::string &clientName) = 0;

    // Null where the system announces nothing; the ports are then only seen
    // by listing. The callbacks run on the system's thread.
    virtual std::unique_ptr<MidiPortWatcher> createWatcher(MidiPortAnnouncement announce, MidiSystemLoss lost);
    // The MIDI system the last client was made on ("ALSA sequencer", "JACK"),
    // or empty when the last creation reached none.
    virtual std::string systemName() const;

    // The installed back end, else RtMidi over ALSA or JACK. Any thread.
    static MidiPortBackend &current();
    // Not owned; null puts RtMidi back. Install before any MIDI device exists.
    static void install(MidiPortBackend *backend);
};
