#pragma once

// One process-wide slot holding the installed implementation of a replaceable
// service (MIDI, OSC, the bitmap-to-texture handler...).
//
//     CFInstallable<MidiService>::install(new RtMidiService);
//     if (MidiService *midi = CFInstallable<MidiService>::installed()) ...
//
// The slot does not own what it holds: installing never deletes the previous
// occupant and nothing ever clears the slot. Readers use it on the main thread.
template <class T>
class CFInstallable
{
public:
    static void install(T *service) { s_installed = service; }
    static T *installed() { return s_installed; }

private:
    static inline T *s_installed = nullptr;
};
