#pragma once

#include "platform/rtmidi/midiports.h"

#include <memory>
#include <string>

// MIDI clients of the program's own on a JACK server, made through JACK's
// library. The MIDI library's JACK clients cannot be used: they have no
// shutdown handler, and JACK 1's library ends a process one of whose
// clients has none when the server goes. Every client here has one: when
// the server stops, the client says so (isConnected() false), lists and
// opens nothing more and only closes, and the process goes on.
//
// Each function is called with midiClientMutex() held, and throws
// std::runtime_error when no client can be made.

// Whether a JACK server answers, never starting one; quiet while it asks.
bool jackServerAnswers();

std::unique_ptr<MidiInputClient> openJackInput(const std::string &clientName);
std::unique_ptr<MidiOutputClient> openJackOutput(const std::string &clientName);
// Null when no JACK server answers. lost runs on JACK's thread when the
// server goes.
std::unique_ptr<MidiPortWatcher> openJackWatcher(MidiPortAnnouncement announce, MidiSystemLoss lost);

// Blocks SIGPIPE on the calling thread while it lives, and takes one raised
// meanwhile: a call into JACK's library writes to the server's socket, and
// a server that stopped would otherwise end the process with that signal.
class SigpipeHeld
{
public:
    SigpipeHeld();
    ~SigpipeHeld();
    SigpipeHeld(const SigpipeHeld &) = delete;
    SigpipeHeld &operator=(const SigpipeHeld &) = delete;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
