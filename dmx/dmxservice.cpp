/*
 * Finds the USB DMX widgets and keeps their units and devices. OsxDmxService installs the Enttec
 * finder when constructed and passes start and update on to it and to the ShowJockey finder. The
 * Enttec scan lists the serial ports, keeps those with the FTDI vendor id, probes new paths and
 * gives an identified widget its devices; a path that fails is remembered and passed over until a
 * forced scan. Units and devices are only added while the finder lives, so the raw pointers it
 * hands out stay valid until its destructor.
 */
#include "dmx/dmxservice.h"

#include "control/devices/controldevicekind.h"
#include "core/installable.h"
#include "core/log.h"
#include "dmx/dmxdevice.h"
#include "dmx/enttecprodevice.h"
#include "dmx/showjockeyservice.h"
#include "platform/serial/serial.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <algorithm>
#include <exception>

namespace {

// The vendor id of the widgets' USB serial chip (FTDI).
const unsigned EnttecVendorId = 0x0403;
// The length of "/dev/cu.usbserial-", the part of a callout path before the
// adapter's serial text.
const std::size_t NamePrefixLength = 18;
// The longest device name.
const std::size_t MaxNameLength = 263;

// Port paths and names are logged as they are, unquoted.
QLogStream logLine()
{
    QLogStream stream = qLogMsg();
    stream.noquote();
    return stream;
}

bool contains(const std::vector<std::string> &paths, const std::string &path)
{
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The USB vendor id of a hardware id that reads "USB VID:PID=vvvv:pppp…"
// throughout; -1 for any other text.
long vendorId(const std::string &hardwareId)
{
    // Compiled once and kept. The dots accept any four characters, so "0403" gives 0x0403 while
    // four characters that are not hex digits match here and only fail in toUInt below.
    static const QRegularExpression usbId(
        QRegularExpression::anchoredPattern(QStringLiteral("USB VID:PID=(....):(....).*")),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = usbId.match(QString::fromStdString(hardwareId));
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const unsigned vendor = match.captured(1).toUInt(&ok, 16);
    return ok ? long(vendor) : -1;
}

std::string deviceName(const char *format, const std::string &suffix)
{
    std::string name(format);
    // Plain text replacement, not printf: a percent sign in the suffix does no harm, but the
    // format must contain "%s", or replace throws std::out_of_range.
    name.replace(name.find("%s"), 2, suffix);
    if (name.size() > MaxNameLength)
        name.resize(MaxNameLength);
    return name;
}

} // namespace

// ---- DmxService

DmxService::DmxService(const std::string &identifier, int kind) : ControlService(identifier, kind)
{
}

bool DmxService::virtualDevicesOnly() const
{
    return DmxDevice::virtualDevicesOnly();
}

void DmxService::setVirtualDevicesOnly(bool on)
{
    DmxDevice::setVirtualDevicesOnly(on);
}

// ---- OsxDmxService

OsxDmxService::OsxDmxService() : DmxService("DMX", ControlDeviceDmxIn)
{
    // The switch is process-wide, so constructing this service clears it; a caller that wants it
    // on sets it afterwards.
    setVirtualDevicesOnly(false);
    // The Enttec finder outlives the service: the units read its widget
    // settings whenever they open their port.
    CFInstallable<EnttecProService>::install(new OSXEnttecProService);
}

OsxDmxService::~OsxDmxService() = default;

bool OsxDmxService::doStart()
{
    if (EnttecProService *enttec = CFInstallable<EnttecProService>::installed())
        enttec->start();
    OSXShowJockeyService::instance()->start();
    return true;
}

void OsxDmxService::update(bool force)
{
    updateFinders(force);
}

bool OsxDmxService::updateFinders(bool force)
{
    // Starts as true so that having no Enttec finder installed counts as success.
    bool enttecFound = true;
    if (EnttecProService *enttec = CFInstallable<EnttecProService>::installed())
        enttecFound = enttec->update(force);
    // The ShowJockey finder updates also after the Enttec scan failed.
    const bool showJockeyFound = OSXShowJockeyService::instance()->update(force);
    return enttecFound && showJockeyFound;
}

// ---- OSXEnttecProService

OSXEnttecProService::OSXEnttecProService() = default;

OSXEnttecProService::~OSXEnttecProService()
{
    // Devices first: they close themselves, which releases their units, and
    // a unit's last release stops its worker thread and closes the port.
    m_devices.clear();
    m_units.clear();
}

void OSXEnttecProService::start()
{
    update(true);
}

bool OSXEnttecProService::update(bool force)
{
    // Forgetting the failures is what makes a forced scan probe those ports again.
    if (force)
        m_failedPorts.clear();

    std::vector<serial::PortInfo> ports;
    bool listed = false;
    try {
        listed = serial::listSerialPorts(ports);
    } catch (...) {
        listed = false;
    }
    // A throw and a false result end alike. Returning here, before the offline pass, leaves the
    // known devices as they are: an unreadable list does not mean that the widgets are gone.
    if (!listed) {
        logLine() << "Exception catched listing EnttecPro devices";
        return false;
    }

    std::vector<std::string> found;
    for (const serial::PortInfo &port : ports) {
        if (vendorId(port.hardware_id) != long(EnttecVendorId))
            continue;
        const std::string &path = port.port;
        if (contains(m_failedPorts, path))
            continue;
        // Noted before the unit test, so that a path whose unit exists already counts as present
        // in the offline pass below.
        found.push_back(path);
        // One unit per path: a widget known from an earlier scan is not probed again and gets no
        // second set of devices.
        if (unitForPath(path))
            continue;

        logLine() << "Try to init EnttecPro IN device on port" << path;
        std::unique_ptr<OSXEnttecProUnit> unit;
        try {
            unit = std::make_unique<OSXEnttecProUnit>(path);
            if (unit->probe()) {
                logLine() << " -> Succeed initializing EnttecPro UNIT device on port" << path;
                // Taken before the move, which leaves the unique_ptr null. The unit is stored
                // first because its devices are made with a pointer to it.
                OSXEnttecProUnit *made = unit.get();
                m_units.push_back(std::move(unit));
                createDevices(made, deviceNameSuffix(path, port.hardware_id));
            } else {
                logLine() << " -> Failed to init EnttecPro UNIT on port" << path;
                // The unit is not stored, so it is destroyed at the end of this pass of the loop.
                m_failedPorts.push_back(path);
            }
        } catch (...) {
            logLine() << " -> Exception catched initializing EnttecPro UNIT device on port" << path;
            m_failedPorts.push_back(path);
        }
    }

    // A widget that went away keeps its unit and devices, offline, so that a
    // widget plugged back on the same path finds them again.
    for (const std::unique_ptr<OSXEnttecProUnit> &unit : m_units) {
        if (!contains(found, unit->portPath()))
            unit->setDevicesOnline(false);
    }
    return true;
}

// Picks the table for the widget's model and makes one device per row: four for an Mk2, two for a
// Pro. The finder owns the devices; the unit gets plain pointers. The formats are part of the
// saved device names, so changing one would stop saved settings from matching.
void OSXEnttecProService::createDevices(OSXEnttecProUnit *unit, const std::string &suffix)
{
    struct Made {
        const char *format;
        int kind;
        int port;
    };
    static const Made Mk2[] = {
        {"EnttecPro Mk2 In1 (%s)", ControlDeviceDmxIn, 0},
        {"EnttecPro Mk2 In2 (%s)", ControlDeviceDmxIn, 1},
        {"EnttecPro Mk2 Out1 (%s)", ControlDeviceDmxOut, 0},
        {"EnttecPro Mk2 Out2 (%s)", ControlDeviceDmxOut, 1},
    };
    static const Made Pro[] = {
        {"EnttecPro In (%s)", ControlDeviceDmxIn, 0},
        {"EnttecPro Out (%s)", ControlDeviceDmxOut, 0},
    };
    const Made *begin = unit->isMk2() ? std::begin(Mk2) : std::begin(Pro);
    const Made *end = unit->isMk2() ? std::end(Mk2) : std::end(Pro);
    for (const Made *made = begin; made != end; ++made) {
        m_devices.push_back(
            std::make_unique<OSXEnttecProDevice>(deviceName(made->format, suffix), unit, made->port, made->kind));
        OSXEnttecProDevice *device = m_devices.back().get();
        // The unit knows the device before open() runs.
        unit->addDevice(device);
        device->open();
    }
}

std::string OSXEnttecProService::deviceNameSuffix(const std::string &path, const std::string &hardwareId)
{
    // Only the length is tested, not the text of the prefix. "/dev/cu.usbserial-AB12" gives
    // "AB12"; "/dev/ttyUSB0", with 12 characters, goes on to the hardware id.
    if (path.size() > NamePrefixLength)
        return path.substr(NamePrefixLength);
    const std::size_t serialAt = hardwareId.find("SNR=");
    if (serialAt != std::string::npos) {
        // Skips the four characters of "SNR=" and stops at the first blank: "SNR=AB12 X" gives
        // "AB12". An empty serial number falls through to the file name.
        std::string serialNumber = hardwareId.substr(serialAt + 4);
        const std::size_t end = serialNumber.find_first_of(" \t");
        if (end != std::string::npos)
            serialNumber.resize(end);
        if (!serialNumber.empty())
            return serialNumber;
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A snapshot in the order the units were made; ownership stays with the finder, and units added
// later are not in it.
std::vector<OSXEnttecProUnit *> OSXEnttecProService::units() const
{
    std::vector<OSXEnttecProUnit *> result;
    for (const std::unique_ptr<OSXEnttecProUnit> &unit : m_units)
        result.push_back(unit.get());
    return result;
}

// Compares the whole path as text; null when no widget has been identified on it.
OSXEnttecProUnit *OSXEnttecProService::unitForPath(const std::string &path) const
{
    for (const std::unique_ptr<OSXEnttecProUnit> &unit : m_units) {
        if (unit->portPath() == path)
            return unit.get();
    }
    return nullptr;
}

std::vector<OSXEnttecProDevice *> OSXEnttecProService::devices() const
{
    std::vector<OSXEnttecProDevice *> result;
    for (const std::unique_ptr<OSXEnttecProDevice> &device : m_devices)
        result.push_back(device.get());
    return result;
}
