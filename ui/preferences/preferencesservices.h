#pragma once

class LedRoutingTable;

// What the preferences ask of the running program object, which stands above
// the user interface: the live texture filter, the LED routing table the
// dialog edits in place, and the set-ups the program redoes from the settings
// once they are written. The program installs one with
// CFInstallable<PreferencesServices>; without one (a dialog tested alone) the
// filter reads as on, there is no routing table and nothing is redone.
// Main thread only.
class PreferencesServices
{
public:
    virtual ~PreferencesServices() = default;

    virtual bool linearFiltering() const = 0;
    virtual void setLinearFiltering(bool on) = 0;
    // Null before the program first set the DMX output up.
    virtual LedRoutingTable *ledRoutingTable() const = 0;

    // The OSC device and the use of the MIDI devices, from their keys.
    virtual void loadOscAndMidiSettings() = 0;
    // The DMX input and the Art-Net input device.
    virtual void configureDmxInput() = 0;
    // The LED routing, the DMX output and the LED devices' saved settings.
    virtual void configureLedRouting() = 0;
    // The game-pad service, started or stopped.
    virtual void configureHid() = 0;
    virtual void setMakeyMakeyForwarding(bool on) = 0;
};
