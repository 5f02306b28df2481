/*
 * Keeps the list of Syphon servers and one source per server URL in step with the shared
 * directory. The directory's change signal leads to refresh, which compares the directory with
 * m_servers, tells observers what was added, changed or removed, and moves sources online, offline
 * or to a new UUID. Sources in m_opened are held until the service is destroyed.
 */
#include "inputs/syphonsourceservice.h"

#include "core/log.h"
#include "inputs/syphonsource.h"
#include "platform/syphon/syphondirectory.h"

#include <QtCore/QObject>

#include <algorithm>

std::string SyphonSourceInfo::url() const
{
    // The UUID is left out, so the URL stays the same when a server returns under a new one.
    return SyphonSource::makeUrl(appName, name);
}

SyphonSourceService::SyphonSourceService() : m_proxy(new QObject)
{
    // The directory signals on the main thread; the proxy ends the connection
    // with the service.
    QObject::connect(SyphonServerDirectory::sharedDirectory(), &SyphonServerDirectory::serversChanged,
        m_proxy.get(), [this] { refresh(); });
    // Fills the list at once, without waiting for the first change signal.
    refresh();
}

SyphonSourceService::~SyphonSourceService()
{
    // The proxy goes first, which cuts the signal connection before the lists are emptied.
    m_proxy.reset();
    m_opened.clear();
    m_servers.clear();
}

std::vector<SyphonSourceInfo> SyphonSourceService::findServers(const std::string &name, const std::string &appName,
    const std::string &uuid) const
{
    std::vector<SyphonSourceInfo> found;
    for (const SyphonSourceInfo &server : m_servers) {
        // An empty uuid matches any server with that name and app; refresh uses this to recognise
        // one that came back.
        if (server.name == name && server.appName == appName && (uuid.empty() || server.uuid == uuid))
            found.push_back(server);
    }
    return found;
}

std::shared_ptr<SyphonSource> SyphonSourceService::openSource(const std::string &url)
{
    // Opened sources are searched first, so a URL whose server has vanished still gives its
    // existing source.
    for (const std::shared_ptr<SyphonSource> &source : m_opened) {
        if (source->urlAttribute()->value() == url)
            return source;
    }
    for (const SyphonSourceInfo &server : m_servers) {
        if (server.url() == url) {
            auto source = std::make_shared<SyphonSource>(server);
            m_opened.push_back(source);
            return source;
        }
    }
    return std::shared_ptr<SyphonSource>();
}

void SyphonSourceService::refresh()
{
    try {
        // Both copies start full and lose what the directory still lists. Whatever is left at the
        // end has gone.
        std::vector<SyphonSourceInfo> stale = m_servers;
        std::vector<std::shared_ptr<SyphonSource>> unseen = m_opened;
        for (const SyphonServerDescription &description : SyphonServerDirectory::sharedDirectory()->servers()) {
            SyphonSourceInfo record{description.name, description.appName, description.uuid};
            auto strike = [&stale](const SyphonSourceInfo &known) {
                stale.erase(std::remove(stale.begin(), stale.end(), known), stale.end());
            };
            if (!findServers(record.name, record.appName, record.uuid).empty()) {
                strike(record);
            } else if (!findServers(record.name, record.appName, std::string()).empty()) {
                // Back under a new UUID.
                for (const SyphonSourceInfo &known : findServers(record.name, record.appName, std::string()))
                    strike(known);
                for (SyphonSourceInfo &known : m_servers) {
                    if (known.name == record.name && known.appName == record.appName && known.uuid != record.uuid) {
                        // The record is changed in place. If "Main" was known as A and is now
                        // listed as B, A is struck from stale above and observers see one change,
                        // not a removal and an addition.
                        known.uuid = record.uuid;
                        SyphonSourceInfo changed = known;
                        notifyItemChanged(changed);
                    }
                }
            } else {
                m_servers.push_back(record);
                SyphonSourceInfo added = record;
                notifyItemAdded(added);
            }
            // By now m_servers holds the record, so this finds the source or makes one; every
            // listed server thus gets a source, opened by a user or not.
            if (std::shared_ptr<SyphonSource> source = openSource(record.url())) {
                source->setOnlineStatus(true);
                unseen.erase(std::remove(unseen.begin(), unseen.end(), source), unseen.end());
                if (source->serverUuid() != record.uuid) {
                    // Set before reconnect, which looks the server up by this attribute.
                    source->setServerUuid(record.uuid);
                    source->reconnect();
                }
            }
        }
        // Offline sources stay in m_opened and go online again when their URL reappears.
        for (const std::shared_ptr<SyphonSource> &source : unseen)
            source->setOnlineStatus(false);
        for (SyphonSourceInfo &gone : stale) {
            // Observers are told while the record is still in m_servers. The loop runs over the
            // separate stale list, so erasing does not disturb it.
            notifyItemRemoved(gone);
            m_servers.erase(std::remove(m_servers.begin(), m_servers.end(), gone), m_servers.end());
        }
    } catch (...) {
        // Exceptions end here because refresh runs from a Qt signal, which they must not pass
        // through. Changes made before the exception stay.
        qLogPrintf("Exception trapped listing Syphon servers");
    }
}
