#include "platform/decklink/blackmagicsystem.h"

#include "platform/decklink/decklinkapi.h"

#include <algorithm>

namespace {

const char *const noIteratorText =
    "A DeckLink iterator could not be created.\nThe DeckLink drivers may not be installed.";

BlackmagicSystem *&instanceSlot()
{
    static BlackmagicSystem *slot = nullptr;
    return slot;
}

} // namespace

std::string blackmagicShortName(const std::string &name)
{
    if (name.size() <= 63)
        return name;
    std::size_t end = 63;
    // Step back over continuation bytes so that no character is cut in two.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

BlackmagicSystem *BlackmagicSystem::instance()
{
    // A throwing constructor leaves the slot empty; the caller gets the text.
    if (!instanceSlot())
        instanceSlot() = new BlackmagicSystem;
    return instanceSlot();
}

void BlackmagicSystem::deleteInstance()
{
    delete instanceSlot();
    instanceSlot() = nullptr;
}

bool BlackmagicSystem::isDeckLinkAvailable()
{
    IDeckLinkIterator *iterator = CreateDeckLinkIteratorInstance();
    if (!iterator)
        return false;
    iterator->Release();
    return true;
}

BlackmagicSystem::BlackmagicSystem()
{
    IDeckLinkIterator *iterator = CreateDeckLinkIteratorInstance();
    if (!iterator)
        throw std::string(noIteratorText);
    IDeckLinkAPIInformation *information = nullptr;
    if (iterator->QueryInterface(IID_IDeckLinkAPIInformation, reinterpret_cast<void **>(&information)) != S_OK
        || !information) {
        iterator->Release();
        throw std::string("Cannot query info about Decklink.");
    }
    std::int64_t version = 0;
    if (information->GetInt(BMDDeckLinkAPIVersion, &version) == S_OK) {
        m_major = int((version >> 24) & 0xFF);
        m_minor = int((version >> 16) & 0xFF);
        m_patch = int((version >> 8) & 0xFF);
    }
    information->Release();
    iterator->Release();
}

BlackmagicSystem::~BlackmagicSystem()
{
    for (const BlackmagicDeviceInfo &info : m_devices) {
        if (info.input)
            info.input->Release();
        if (info.device)
            info.device->Release();
    }
}

std::vector<BlackmagicDeviceInfo> BlackmagicSystem::getInputDevices()
{
    IDeckLinkIterator *iterator = CreateDeckLinkIteratorInstance();
    if (!iterator)
        throw std::string(noIteratorText);

    std::vector<BlackmagicDeviceInfo> result;
    IDeckLink *device = nullptr;
    while (iterator->Next(&device) == S_OK && device) {
        IDeckLinkInput *input = nullptr;
        if (device->QueryInterface(IID_IDeckLinkInput, reinterpret_cast<void **>(&input)) != S_OK || !input) {
            device->Release();
            device = nullptr;
            continue;
        }

        BlackmagicDeviceInfo info;
        std::string name;
        if (device->GetModelName(&name) == S_OK)
            info.name = blackmagicShortName(name);
        IDeckLinkAttributes *attributes = nullptr;
        if (device->QueryInterface(IID_IDeckLinkAttributes, reinterpret_cast<void **>(&attributes)) == S_OK
            && attributes) {
            std::int64_t id = 0;
            if (attributes->GetInt(BMDDeckLinkTopologicalID, &id) == S_OK)
                info.topologicalId = id;
            attributes->Release();
        }
        info.device = device;
        info.input = input;

        auto listed = std::find_if(m_devices.begin(), m_devices.end(),
            [&](const BlackmagicDeviceInfo &entry) { return entry.topologicalId == info.topologicalId; });
        if (listed != m_devices.end()) {
            input->Release();
            device->Release();
            result.push_back(*listed);
        } else {
            m_devices.push_back(info);
            result.push_back(info);
        }
        device = nullptr;
    }
    iterator->Release();
    return result;
}

void BlackmagicSystem::releaseDevice(const BlackmagicDeviceInfo &info)
{
    auto listed = std::find_if(m_devices.begin(), m_devices.end(),
        [&](const BlackmagicDeviceInfo &entry) { return entry.topologicalId == info.topologicalId; });
    // The list owns the references: an entry already given back (a second
    // input of the same device closing) has nothing left to release, and
    // releasing again would free the driver's objects under the other users.
    if (listed == m_devices.end())
        return;
    const BlackmagicDeviceInfo owned = *listed;
    m_devices.erase(listed);
    if (owned.input)
        owned.input->Release();
    if (owned.device)
        owned.device->Release();
}

std::string BlackmagicSystem::versionString() const
{
    return std::to_string(m_major) + "." + std::to_string(m_minor) + "." + std::to_string(m_patch);
}
