#pragma once

#include "core/observers.h"
#include "core/singleton.h"

#include <memory>
#include <string>
#include <vector>

class QObject;
class SyphonSource;

// One announced server.
struct SyphonSourceInfo {
    std::string name;
    std::string appName;
    std::string uuid;

    // "/syphon/" + appName + "/" + name.
    std::string url() const;
    bool operator==(const SyphonSourceInfo &other) const
    {
        return name == other.name && appName == other.appName && uuid == other.uuid;
    }
};

// The one place that knows which servers exist: follows the server directory,
// tells its observers of servers added, changed (back under a new UUID) and
// removed, and keeps one SyphonSource per server URL for the whole run,
// online while its server is announced. Main thread only.
class SyphonSourceService : public CFSingleton<SyphonSourceService>,
                            public CFObservableContainer<SyphonSourceService, SyphonSourceInfo>
{
public:
    SyphonSourceService();
    ~SyphonSourceService() override;

    // Frame sharing works on every machine here.
    static bool isAvailable() { return true; }

    const std::vector<SyphonSourceInfo> &servers() const { return m_servers; }
    // The source of that URL, made for a known server at first; empty when
    // neither a source nor a server has the URL.
    std::shared_ptr<SyphonSource> openSource(const std::string &url);
    // Brings servers and sources up to date with the directory.
    void refresh();

private:
    std::vector<SyphonSourceInfo> findServers(const std::string &name, const std::string &appName,
        const std::string &uuid) const;

    // Receives the directory's change signal.
    std::unique_ptr<QObject> m_proxy;
    std::vector<SyphonSourceInfo> m_servers;
    std::vector<std::shared_ptr<SyphonSource>> m_opened;
};
