#pragma once

#include "core/singleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OSXShowJockeyDevice;

// Turns every attached ShowJockey USB-DMX unit into a DMX input device
// "ShowJockey In (<unit id>)" and a DMX output device "ShowJockey Out (<unit
// id>)", the unit id in decimal. Started and updated by the DMX service beside
// the Enttec finder. A unit is noticed at the first update after the unit
// registry heard of it; its devices are made once and stay registered for the
// rest of the run, online while the unit is attached. Main thread.
class OSXShowJockeyService : public CFSingleton<OSXShowJockeyService>
{
public:
    OSXShowJockeyService();
    // Closes and destroys the devices it made (their threads end first).
    ~OSXShowJockeyService() override;

    // Makes the unit registry, which starts looking for units.
    bool start();
    // Makes the devices of new units, then sets every ShowJockey device of
    // the control-device registry online or offline by the presence of its
    // unit. force is of no use here: the registry hears of units as they come.
    bool update(bool force);

    static std::string inputName(std::uint32_t unitId);
    static std::string outputName(std::uint32_t unitId);

    std::vector<OSXShowJockeyDevice *> devices() const;

private:
    void createDevice(const std::string &name, std::uint32_t unitId, int kind);

    // The devices made so far, in the order they were made.
    std::vector<std::unique_ptr<OSXShowJockeyDevice>> m_devices;
};
