/*
 * Keeps the open devices in registration order and answers lookups by scanning from the front, so
 * the earliest device wins a tie. Devices enter through addDevice, which also subscribes to their
 * state, and leave through removeDevice; arrivals, departures and state changes are passed on to
 * the container observers. Channel patterns are expanded recursively until a plain URL or a
 * wildcard remains, and the matching device then supplies the channels. The trigger and the rescan
 * walk the list by index, which copes with devices being added meanwhile.
 */
#include "control/devices/controldeviceregistry.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controlservice.h"
#include "core/log.h"

#include <algorithm>
#include <exception>

namespace {

// The numbers are those of the MIDI, DMX and GPIO inputs in ControlDeviceKind and must match it.
bool isSecondPassKind(int kind)
{
    return kind == 1 || kind == 2 || kind == 7;
}

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Clears the flag however the trigger ends.
class TriggeringScope
{
public:
    explicit TriggeringScope(std::atomic<bool> &flag) : m_flag(flag) { m_flag.exchange(true); }
    ~TriggeringScope() { m_flag.exchange(false); }
    TriggeringScope(const TriggeringScope &) = delete;
    TriggeringScope &operator=(const TriggeringScope &) = delete;

private:
    std::atomic<bool> &m_flag;
};

} // namespace

ControlDeviceRegistry::ControlDeviceRegistry() = default;

ControlDeviceRegistry::~ControlDeviceRegistry()
{
    // Closing a device takes it out of the list through removeDevice, so the front is read afresh
    // each round instead of iterating.
    while (!m_devices.empty()) {
        ControlDevice *device = m_devices.front();
        device->close();
        // A device that would not leave must not keep the loop going.
        if (!m_devices.empty() && m_devices.front() == device)
            removeDevice(device);
    }
}

void ControlDeviceRegistry::addDevice(ControlDevice *device)
{
    m_devices.push_back(device);
    // The registry's own address is the key under which removeDevice later unsubscribes. The
    // device is already listed when observers hear of it, so they can look it up.
    device->CFObservableObject<ControlDevice>::addObserver(this,
        [this](ControlDevice &changed) { onDeviceChanged(changed); });
    notifyItemAdded(*device);
}

void ControlDeviceRegistry::removeDevice(ControlDevice *device)
{
    const auto found = std::find(m_devices.begin(), m_devices.end(), device);
    if (found == m_devices.end())
        return;
    // Unsubscribed and unlisted before the notice goes out: observers no longer find the device by
    // lookup, but the object must still be alive.
    device->CFObservableObject<ControlDevice>::removeObserver(this);
    m_devices.erase(found);
    notifyItemRemoved(*device);
}

void ControlDeviceRegistry::onDeviceChanged(ControlDevice &device)
{
    notifyItemChanged(device);
}

ControlDevice *ControlDeviceRegistry::findDevice(int kind, const std::string &name) const
{
    for (ControlDevice *device : m_devices) {
        if (device->kind() == kind && device->deviceName() == name)
            return device;
    }
    return nullptr;
}

ControlDevice *ControlDeviceRegistry::findDeviceByUrl(const std::string &url) const
{
    for (ControlDevice *device : m_devices) {
        if (device->url() == url)
            return device;
    }
    return nullptr;
}

std::vector<ControlDevice *> ControlDeviceRegistry::devicesOfKind(int kind) const
{
    std::vector<ControlDevice *> result;
    for (ControlDevice *device : m_devices) {
        if (device->kind() == kind)
            result.push_back(device);
    }
    return result;
}

std::vector<ControlDevice *> ControlDeviceRegistry::availableDevicesOfKind(int kind) const
{
    std::vector<ControlDevice *> result;
    for (ControlDevice *device : m_devices) {
        if (device->kind() == kind && device->isAvailable())
            result.push_back(device);
    }
    return result;
}

Channel *ControlDeviceRegistry::findChannel(const std::string &url, bool create)
{
    for (ControlDevice *device : m_devices) {
        // The added slash keeps a device "osc/a1" from claiming the URL "osc/a10/x".
        const std::string prefix = device->url() + "/";
        if (!startsWith(url, prefix))
            continue;
        if (url.size() == prefix.size())
            return nullptr;
        return device->getChannel(url.substr(prefix.size()), create);
    }
    return nullptr;
}

std::vector<Channel *> ControlDeviceRegistry::channelsFromUrl(const std::string &pattern,
    const std::vector<std::string> *suffixes, std::vector<std::string> *remainders)
{
    std::vector<Channel *> result;
    try {
        const std::size_t open = pattern.find('[');
        if (!pattern.empty() && open != std::string::npos) {
            // Only the first bracket is split here. "d/[1-2]/x[3-4]" gives the prefix "d/" and the
            // rest "/x[3-4]", whose range the recursive calls expand.
            const std::string afterOpen = pattern.substr(open + 1);
            const std::string prefix = pattern.substr(0, open);
            const std::size_t dash = afterOpen.find('-');
            // A dash anywhere behind the bracket selects the range form. The wildcard is tried
            // only without one, and its "*]" must end the pattern.
            if (dash != std::string::npos) {
                const std::size_t close = afterOpen.find(']', dash + 1);
                if (close != std::string::npos) {
                    // stoi throws when it finds no number or one too big for an int, and the catch
                    // below logs it. A leading minus is taken for the dash, so "[-2-3]" has an
                    // empty first number and throws.
                    const int first = std::stoi(afterOpen.substr(0, dash));
                    const int last = std::stoi(afterOpen.substr(dash + 1, close - dash - 1));
                    const std::string rest = afterOpen.substr(close + 1);
                    if (last < first)
                        return result;
                    // The wider counter can step past the largest int, so a range ending there
                    // still terminates.
                    for (long long i = first; i <= last; ++i) {
                        const std::vector<Channel *> expanded
                            = channelsFromUrl(prefix + std::to_string(i) + rest);
                        result.insert(result.end(), expanded.begin(), expanded.end());
                    }
                    return result;
                }
            } else if (afterOpen == "*]") {
                ControlDevice *device = nullptr;
                for (ControlDevice *candidate : m_devices) {
                    if (startsWith(prefix, candidate->url())) {
                        device = candidate;
                        break;
                    }
                }
                // For device "d" and pattern "d/ch/[*]" the prefix is "d/ch/"; skipping the device
                // URL and its slash leaves the base "ch/".
                if (device) {
                    // Throws when nothing follows the device URL: reported below.
                    const std::string base = prefix.substr(device->url().size() + 1);
                    if (suffixes) {
                        // Channels are created on demand. A suffix for which the device gives null
                        // is left out, so positions in the result need not line up with the
                        // suffixes.
                        for (const std::string &suffix : *suffixes) {
                            if (Channel *channel = device->getChannel(base + suffix, true))
                                result.push_back(channel);
                        }
                    } else {
                        for (std::size_t i = 0; i < device->channels().size(); ++i) {
                            Channel *channel = device->channels()[i];
                            if (!startsWith(channel->path(), base))
                                continue;
                            result.push_back(channel);
                            // Grows in step with the result: under base "ch/", the path "ch/7"
                            // adds "7".
                            if (remainders)
                                remainders->push_back(channel->path().substr(base.size()));
                        }
                    }
                    return result;
                }
            }
        }
        // Besides plain URLs, this takes bracketed text that fits neither form, such as "d/x[3]",
        // and looks it up literally.
        if (Channel *channel = findChannel(pattern, true))
            result.push_back(channel);
    } catch (...) {
        // Channels collected before the exception stay in the result and are returned.
        qDebugPrintf("Exception catched getting channels from URL");
    }
    return result;
}

void ControlDeviceRegistry::triggerDevices(const std::vector<int> &kinds)
{
    const TriggeringScope scope(m_triggering);
    for (int pass = 0; pass < 2; ++pass) {
        // By position, re-reading the length: a device opened by a trigger
        // behind the current position is triggered in the same pass.
        for (std::size_t i = 0; i < m_devices.size(); ++i) {
            ControlDevice *device = m_devices[i];
            // The last test lets a device through in just one pass: an OSC device (3) in pass 0, a
            // MIDI input (1) in pass 1.
            if (!device->isStarted() || isSecondPassKind(device->kind()) != (pass == 1))
                continue;
            if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), device->kind()) == kinds.end())
                continue;
            // One faulty device (or one of its observers) must not starve the
            // devices behind it, tick after tick.
            try {
                device->trigger();
            } catch (...) {
                qLogMsg() << "Exception catched triggering control devices";
            }
        }
    }
}

void ControlDeviceRegistry::checkForNewDevices(bool requested)
{
    ControlServiceRegistry::instance()->updateServices(requested);
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        m_devices[i]->refreshConnection();
}

void ControlDeviceRegistry::logDevices() const
{
    for (const ControlDevice *device : m_devices)
        qLogMsg().noquote() << device->url();
}
