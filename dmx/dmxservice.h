#pragma once

#include "control/devices/controlservice.h"
#include "dmx/enttecprounit.h"

#include <memory>
#include <string>
#include <vector>

class OSXEnttecProDevice;

// The control service of the USB DMX interfaces. Its switch
// virtualDevicesOnly (set by the application right after the start) makes the
// virtual DMX input devices the only available DMX devices.
class DmxService : public ControlService
{
public:
    DmxService(const std::string &identifier, int kind);

    // Read by every DMX device's availability test (DmxDevice::isAvailable).
    bool virtualDevicesOnly() const;
    void setVirtualDevicesOnly(bool on);
};

// The DMX service "DMX" (kind 2). It runs the finders of the USB DMX
// interfaces: the Enttec finder, which it makes and installs as the
// EnttecProService at construction and which stays installed after it, and
// the ShowJockey finder (OSXShowJockeyService, made on first use). Main
// thread.
class OsxDmxService : public DmxService
{
public:
    OsxDmxService();
    ~OsxDmxService() override;

    // The registry's rescan: updateFinders, whose result it has no use for.
    void update(bool force) override;
    // Starts the finders; always succeeds.
    bool doStart() override;
    void doStop() override {}

    // Every finder rescans, even after one failed; true when all succeeded.
    // force: a full rescan (start-up, the preferences, the mapping dialog),
    // which also retries ports whose widget could not be identified.
    bool updateFinders(bool force);
};

// Finds Enttec DMX USB Pro and Pro Mk2 widgets on the serial ports of the
// vendor 0x0403 (FTDI), makes one unit per widget that identifies and its
// devices: one input and one output per DMX port of the widget. Units and
// devices live until the process ends; a widget that goes away leaves its
// devices offline, and one that comes back on the same path finds its unit
// again. Main thread.
class OSXEnttecProService : public EnttecProService
{
public:
    OSXEnttecProService();
    ~OSXEnttecProService() override;

    // A forced scan.
    void start() override;
    // The port scan; false only when the port list cannot be read.
    bool update(bool force) override;

    // Makes, registers with the unit and opens the devices of a unit whose
    // probe succeeded; suffix goes into their names ("EnttecPro In (%s)").
    void createDevices(OSXEnttecProUnit *unit, const std::string &suffix);

    // The name suffix of a port's devices: the path without its first 18
    // characters (the adapter's serial text in /dev/cu.usbserial-…), else the
    // adapter's USB serial number from the hardware id ("… SNR=…"), else the
    // path's file name (/dev/ttyUSB0 gives "ttyUSB0"). Names are saved in the
    // settings, so the ever-changing number of a ttyUSB path is used last.
    static std::string deviceNameSuffix(const std::string &path, const std::string &hardwareId);

    const std::vector<std::string> &failedPorts() const { return m_failedPorts; }
    std::vector<OSXEnttecProUnit *> units() const;
    OSXEnttecProUnit *unitForPath(const std::string &path) const;
    std::vector<OSXEnttecProDevice *> devices() const;

private:
    // Paths on which no widget could be identified; passed over until a
    // forced scan.
    std::vector<std::string> m_failedPorts;
    std::vector<std::unique_ptr<OSXEnttecProUnit>> m_units;
    // The devices of every unit, in the order they were made.
    std::vector<std::unique_ptr<OSXEnttecProDevice>> m_devices;
};
