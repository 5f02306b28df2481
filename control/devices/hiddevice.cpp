/*
 * Finds Sony game pads, opens them and turns their raw reports into channel values.
 * HidService::update lists the HID devices, makes a HidDevice for pad paths it has not met and
 * then marks the registered ones present or absent. A started device holds an open handle, through
 * which processPendingInput drains the waiting reports and passes them to the decoder for the pad
 * type. The decoders find channels by name, so the name tables, which createChannels uses too,
 * must match the report layout in order and length.
 */
#include "control/devices/hiddevice.h"

#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/hidbackend.h"
#include "core/log.h"

#include <QtCore/QString>

#include <algorithm>
#include <memory>

namespace {

// In the order of the stick bytes: 6 to 9 in a DualShock 3 report, 1 to 4 in a DualShock 4 report.
const char *const Axes[] = {"X", "Y", "Z", "Rz"};

// Report bits 2.0 to 4.2.
const char *const DualShock3Buttons[] = {"Select", "Left 3", "Right 3", "Start", "digitals/Arrow Up",
    "digitals/Arrow Right", "digitals/Arrow Down", "digitals/Arrow Left", "digitals/Left 2", "digitals/Right 2",
    "digitals/Left 1", "digitals/Right 1", "digitals/Triangle", "digitals/Circle", "digitals/Cross",
    "digitals/Square", "Playstation", "unknown/_button_18", "unknown/_button_19"};

// Report bytes 10 to 40. "Trianle" is the name stored in existing mappings.
const char *const DualShock3Pressures[] = {"unknown/_pointer_1", "unknown/_pointer_2", "unknown/_pointer_3",
    "unknown/_pointer_4", "Arrow Up", "Arrow Right", "Arrow Down", "Arrow Left", "Left 2", "Right 2", "Left 1",
    "Right 1", "Trianle", "Circle", "Cross", "Square", "unknown/_pointer_17", "unknown/_pointer_18",
    "unknown/_pointer_19", "unknown/_pointer_20", "unknown/_pointer_21", "unknown/_pointer_22",
    "unknown/_pointer_23", "unknown/_pointer_24", "unknown/_pointer_25", "unknown/_pointer_26",
    "unknown/_pointer_27", "unknown/_pointer_28", "unknown/_pointer_29", "unknown/_pointer_30",
    "unknown/_pointer_31"};

// In the order of the 16-bit words that start at byte 42.
const char *const DualShock3Sensors[] = {"Sensor Z Rot", "Sensor X Rot", "Sensor Z Acc"};

// The arrows come from the hat in byte 5; the rest are bits 5.4 to 7.1, with
// bits 6.2 and 6.3 unnamed.
const char *const DualShock4Buttons[] = {"Arrow Up", "Arrow Right", "Arrow Down", "Arrow Left", "Square", "Cross",
    "Circle", "Triangle", "Left 1", "Right 1", "", "", "Share", "Option", "Left 3", "Right 3", "Playstation",
    "TrackPad"};

const char *const DualShock4Triggers[] = {"Left 2", "Right 2"};

// Reports of any other length are dropped, which also keeps the highest index read, 47, inside the
// data.
constexpr int DualShock3ReportSize = 49;
// The decoder reads up to byte 9, so ten bytes are the least it can work with; longer reports are
// accepted.
constexpr int DualShock4MinimumReportSize = 10;
constexpr int ReadBufferSize = 512;

bool bit(const unsigned char *report, int byte, int index)
{
    return (report[byte] >> index) & 1;
}

} // namespace

// ---- HidDevice

HidDevice::HidDevice(const std::string &name, const std::string &path, int vendorId, int productId)
    : ControlDevice("/hid/" + name, name, ControlDeviceHid), m_hidPath(path), m_vendorId(vendorId),
      m_productId(productId)
{
    // Vendor and product must both match. Anything else keeps type 2, for which no channels are
    // made and no report is decoded.
    if (vendorId == SonyVendorId && productId == DualShock3ProductId)
        m_padType = 0;
    else if (vendorId == SonyVendorId && productId == DualShock4ProductId)
        m_padType = 1;
}

HidDevice::~HidDevice()
{
    // Closed here because, once the base destructor runs, virtual calls no longer reach this
    // class's doStop.
    close();
}

bool HidDevice::openHandle()
{
    HidBackend *backend = HidBackend::current();
    m_hidHandle = backend->open(m_hidPath);
    if (!m_hidHandle) {
        qLogMsg() << "Unable to open Hid port for device " << deviceName();
        return false;
    }
    // processPendingInput reads until nothing is left; on a blocking handle its last read would
    // hang the main thread.
    backend->setNonBlocking(m_hidHandle);
    qLogMsg() << "Connected to HID device " << deviceName();
    return true;
}

bool HidDevice::doOpen()
{
    // A probe: the pad must open now; it is opened for good at start.
    if (!openHandle())
        return false;
    // Closed and cleared again, since doStart opens a handle of its own and would overwrite this
    // one without closing it.
    HidBackend::current()->close(m_hidHandle);
    m_hidHandle = nullptr;
    return true;
}

bool HidDevice::doStart()
{
    if (!openHandle())
        return false;
    // Channels outlive a stop, so a restart finds them in place and must not add them a second
    // time.
    if (channels().empty() && m_vendorId == SonyVendorId)
        createChannels();
    return true;
}

void HidDevice::doStop()
{
    if (m_hidHandle) {
        HidBackend::current()->close(m_hidHandle);
        // Null marks the device as closed: processPendingInput then reads nothing, and a second
        // stop does not close the handle twice.
        m_hidHandle = nullptr;
    }
}

void HidDevice::createChannels()
{
    const auto add = [this](const char *path, const CFValue &value, bool sensor = false) {
        // An empty name is a gap in a table, kept so that an entry's index still gives its bit
        // position.
        if (*path == 0)
            return;
        addChannel(sensor ? new SensorChannel(path, this, value) : new Channel(path, this, value));
    };
    if (m_padType != 0 && m_padType != 1)
        return;
    // A stick byte of 0 to 255 has 127 taken off when decoded, which gives exactly this range with
    // the centre near 0.
    for (const char *path : Axes)
        add(path, CFValue(0, -127, 128));
    if (m_padType == 0) {
        for (const char *path : DualShock3Buttons)
            add(path, CFValue(false));
        // The pressures use the bare names and the on/off buttons the "digitals/" ones. So "Arrow
        // Up" is a number from 0 to 255 on a DualShock 3 but a bool on a DualShock 4.
        for (const char *path : DualShock3Pressures)
            add(path, CFValue(0, 0, 255));
        for (const char *path : DualShock3Sensors)
            add(path, CFValue(0, -32768, 32767), true);
    } else {
        for (const char *path : DualShock4Buttons)
            add(path, CFValue(false));
        for (const char *path : DualShock4Triggers)
            add(path, CFValue(0, 0, 255));
    }
}

void HidDevice::processPendingInput()
{
    // An absent pad may still hold its old handle, so the online status is tested as well as the
    // handle.
    if (onlineStatus() == 0 || !m_hidHandle)
        return;
    unsigned char report[ReadBufferSize];
    HidBackend *backend = HidBackend::current();
    int size = 0;
    // Takes all queued reports, not just one, so that input does not lag behind when several
    // arrive between two calls. Both an empty queue (0) and an error (-1) end the loop.
    while ((size = backend->read(m_hidHandle, report, sizeof report)) > 0) {
        if (m_vendorId != SonyVendorId)
            continue;
        if (m_padType == 1)
            decodeDualShock4Report(report, size);
        else if (m_padType == 0)
            decodeDualShock3Report(report, size);
    }
}

// Pads repeat their whole state in each report, so only a changed value is stored and announced.
// The lookup never creates a channel: a name without one is skipped.
void HidDevice::setIntChannel(const char *path, int value)
{
    Channel *channel = getChannel(path, false);
    if (!channel || channel->value().intValue == value)
        return;
    channel->setInt(value, false);
    notifyUrl(channel->url());
}

void HidDevice::setBoolChannel(const char *path, bool value)
{
    Channel *channel = getChannel(path, false);
    if (!channel || channel->value().boolValue == value)
        return;
    channel->setBool(value, false);
    notifyUrl(channel->url());
}

void HidDevice::decodeDualShock3Report(const unsigned char *report, int size)
{
    if (size != DualShock3ReportSize)
        return;
    // Entry i sits in byte 2 + i / 8 at bit i % 8. "digitals/Triangle" is entry 12, so it is read
    // from byte 3, bit 4.
    for (int i = 0; i < 19; ++i)
        setBoolChannel(DualShock3Buttons[i], bit(report, 2 + i / 8, i % 8));
    for (int i = 0; i < 4; ++i)
        setIntChannel(Axes[i], int(report[6 + i]) - 127);
    for (int i = 0; i < 31; ++i)
        setIntChannel(DualShock3Pressures[i], report[10 + i]);
    // High byte first. The cast to 16 bits brings back the sign: bytes 0xFF and 0x38 make 0xFF38,
    // which becomes -200.
    for (int i = 0; i < 3; ++i)
        setIntChannel(DualShock3Sensors[i], int(std::int16_t((report[42 + 2 * i] << 8) | report[43 + 2 * i])));
}

void HidDevice::decodeDualShock4Report(const unsigned char *report, int size)
{
    if (size < DualShock4MinimumReportSize)
        return;
    for (int i = 0; i < 4; ++i)
        setIntChannel(Axes[i], int(report[1 + i]) - 127);
    // The low four bits give one direction, counted clockwise from 0 for up. Odd values are
    // diagonals and set two arrows: 1 is up and right. From 8 on no arrow matches, so all four are
    // released.
    const int hat = report[5] & 0x0f;
    setBoolChannel("Arrow Up", hat == 0 || hat == 1 || hat == 7);
    setBoolChannel("Arrow Right", hat == 1 || hat == 2 || hat == 3);
    setBoolChannel("Arrow Down", hat == 3 || hat == 4 || hat == 5);
    setBoolChannel("Arrow Left", hat == 5 || hat == 6 || hat == 7);
    // Entries 0 to 3 are the arrows set above. Entry 4 starts at bit 4 of byte 5, just past the
    // hat, so the index needs no offset: "Share", entry 12, is byte 6, bit 4.
    for (int i = 4; i < 18; ++i) {
        if (*DualShock4Buttons[i])
            setBoolChannel(DualShock4Buttons[i], bit(report, 5 + i / 8, i % 8));
    }
    // These names must equal those in DualShock4Triggers, or the lookup finds no channel and the
    // value is lost.
    setIntChannel("Left 2", report[8]);
    setIntChannel("Right 2", report[9]);
}

// With "DualShock3" held by another device, the loop tries "DualShock3-1", then "DualShock3-2",
// until a name is free. A name this device already holds counts as free, so calling it again does
// not make the pad dodge itself.
void HidDevice::assignUniqueName()
{
    const std::string base = m_padType == 0 ? "DualShock3" : m_padType == 1 ? "DualShock4" : "";
    std::string candidate = base;
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    for (int counter = 1;; ++counter) {
        ControlDevice *holder = registry->findDeviceByUrl("/hid/" + candidate);
        if (!holder || holder == this)
            break;
        candidate = base + "-" + std::to_string(counter);
    }
    rename(candidate, "/hid/" + candidate);
}

void HidDevice::markPresent()
{
    // Each requested update calls this for every listed pad; one already online must keep its
    // handle and not be restarted.
    if (onlineStatus() == 1)
        return;
    setOnlineStatus(1);
    if (isStarted()) {
        // Reopens the handle on the pad that came back.
        stop();
        start();
    }
}

void HidDevice::markAbsent()
{
    // Status 0 is enough to stop the reading; the old handle stays until the device is stopped,
    // which markPresent does when the pad returns.
    setOnlineStatus(0);
}

// ---- HidService

HidService::HidService() : ControlService("HID", ControlDeviceHid) {}

HidService::~HidService() = default;

bool HidService::doStart()
{
    HidBackend::current()->init();
    return true;
}

// The path alone identifies a pad, so one that returns under another path is taken for a new
// device.
HidDevice *HidService::findDeviceByPath(const std::string &path) const
{
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceHid)) {
        auto *hid = dynamic_cast<HidDevice *>(device);
        if (hid && hid->hidPath() == path)
            return hid;
    }
    return nullptr;
}

std::string HidService::deviceName(const std::wstring &product, const std::string &path)
{
    // "/dev/hidraw3" gives the tail "/hidraw3", which tells two pads with the same product name
    // apart.
    const std::string tail = path.size() < 9 ? path : path.substr(path.size() - 8);
    const std::string suffix = " (" + tail + ")";
    QString name = QString::fromWCharArray(product.data(), int(product.size()));
    QByteArray utf8 = name.toUtf8();
    // The suffix has at most 11 bytes, so at least 507 are left for the product name.
    const std::size_t room = suffix.size() < MaxNameSize ? MaxNameSize - suffix.size() : 0;
    // Cut whole characters only: drop trailing continuation bytes with the cut.
    if (std::size_t(utf8.size()) > room) {
        int cut = int(room);
        // If the first byte to be cut off continues a character, that character began earlier and
        // has to go whole. With a two-byte character at 506 and 507 and a room of 507, the cut
        // moves back to 506.
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    std::string result = utf8.toStdString() + suffix;
    if (result.size() > MaxNameSize)
        result.resize(MaxNameSize);
    return result;
}

void HidService::update(bool requested)
{
    if (!requested)
        return;
    HidBackend *backend = HidBackend::current();
    std::vector<std::string> present;
    for (const HidDeviceInfo &info : backend->enumerate()) {
        if (info.vendorId != HidDevice::SonyVendorId
            || (info.productId != HidDevice::DualShock3ProductId && info.productId != HidDevice::DualShock4ProductId))
            continue;
        // Noted before the checks below, because the last loop needs the paths of known pads too,
        // or it would mark them absent.
        present.push_back(info.path);
        // A path that failed to open once is not tried again by later updates.
        if (std::find(m_failedPaths.begin(), m_failedPaths.end(), info.path) != m_failedPaths.end()
            || findDeviceByPath(info.path))
            continue;
        const std::string name = deviceName(info.productString, info.path);
        auto device = std::make_unique<HidDevice>(name, info.path, info.vendorId, info.productId);
        if (!device->open()) {
            qLogMsg() << "Failed to initialize HID device " << name;
            m_failedPaths.push_back(info.path);
            continue;
        }
        // Registered now; it lives as long as the process, as every device.
        device.release();
    }
    // Runs after the new pads are made, so they get their status in the same pass as the known
    // ones.
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceHid)) {
        auto *hid = dynamic_cast<HidDevice *>(device);
        if (!hid)
            continue;
        if (std::find(present.begin(), present.end(), hid->hidPath()) != present.end())
            hid->markPresent();
        else
            hid->markAbsent();
    }
}
