#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>
#include <string>
#include <vector>

// One announced server: what its frame file's header says, and the file.
struct SyphonServerDescription {
    std::string uuid;
    std::string name;
    std::string appName;
    std::string path;

    bool operator==(const SyphonServerDescription &other) const
    {
        return uuid == other.uuid && name == other.name && appName == other.appName && path == other.path;
    }
};

// The servers published on this machine: the frame files of the folder whose
// owner still holds their lock. Follows the folder with a file watcher and
// checks the locks once a second; a file whose lock is free belongs to a dead
// server and is deleted. Main thread only: serversChanged is emitted there.
class SyphonServerDirectory : public QObject
{
    Q_OBJECT

public:
    // The process-wide directory, made at its first use.
    static SyphonServerDirectory *sharedDirectory();
    // The folder of the frame files, made private (0700) when missing:
    // "korvalite-syphon" under the runtime folder when that is in memory
    // (tmpfs), else "korvalite-syphon-<uid>-<key of the runtime folder>"
    // under /dev/shm, so that frames never go to a disk. Empty (logged) when
    // there is no runtime folder.
    static QString folder();

    SyphonServerDirectory();
    ~SyphonServerDirectory() override;

    // In order of discovery.
    const std::vector<SyphonServerDescription> &servers() const { return m_servers; }
    // Reads the folder again now; emits serversChanged when the list changed.
    void refresh();

Q_SIGNALS:
    void serversChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::vector<SyphonServerDescription> m_servers;
};
