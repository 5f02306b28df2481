#pragma once

#include <string>

// The sound library (ALSA, under RtAudio and RtMidi) writes its complaints
// straight to the terminal, and on a machine without a sound card or MIDI
// sequencer it complains at every look for devices: some eight lines a second.
// Once installed, its messages go into the log instead, each text once, and a
// missing card or sequencer is said once in plain words.
namespace AlsaMessages {

// Installs the handler for the whole process; main thread, before the first
// sound or MIDI device is looked for. Installing again does nothing.
void install();

// What the handler does with one message of the library (a source file name
// such as "seq_hw.c", the system error number or 0, the text). Any thread.
void take(const char *file, int error, const std::string &text);

// Forgets which texts were said (tests).
void forget();

} // namespace AlsaMessages
