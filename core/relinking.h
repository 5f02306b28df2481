#pragma once

#include "core/singleton.h"

#include <QtCore/QDir>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <vector>

// The process-wide relinking state of the project being loaded: the folder of
// its file and the folder it was saved in, against which every FilePath
// resolves, plus what the user located for missing files during this load.
// Created at its first use and never deleted. Main thread only.
class DocumentResourcesRelinkingHandler : public CFSingleton<DocumentResourcesRelinkingHandler>
{
public:
    DocumentResourcesRelinkingHandler() = default;
    ~DocumentResourcesRelinkingHandler() override;

    // Starts the relinking state of a project load: the two folders, the new
    // folder as the only search folder, nothing located, questions allowed.
    void setProjectFolders(const QDir &newFolder, const QDir &oldFolder);
    // A replacement for a missing file: what was located for it earlier in this
    // load, the path resolved against both folders, the file name in each
    // search folder, or what the user locates (unless they said No to All).
    // The candidate's absolute path when nothing was found.
    QString locateFile(const QString &path);
    // The path relative to the new project folder.
    QString relativeFilePath(const QString &path) const;

    const QDir &newProjectFolder() const { return m_newProjectFolder; }
    const QDir &oldProjectFolder() const { return m_oldProjectFolder; }
    bool neverAskAgain() const { return m_neverAskAgain; }
    const std::vector<QString> &searchFolders() const { return m_searchFolders; }
    const QMap<QString, QString> &relinkedPaths() const { return m_relinkedPaths; }

private:
    // The empty path: the process's current folder until a project is loaded.
    QDir m_newProjectFolder = QDir(QString());
    QDir m_oldProjectFolder = QDir(QString());
    bool m_neverAskAgain = false;
    std::vector<QString> m_searchFolders;
    QMap<QString, QString> m_relinkedPaths;
};
