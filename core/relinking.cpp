/*
 * Turns the path a project stored into one that can be opened, trying what needs no question
 * before asking the user. setProjectFolders() comes before the lookups of a load, because it
 * resets the state they share. Each file the user picks then serves later lookups twice: its path
 * answers the same request again, and its folder is searched for other missing files.
 */
#include "core/relinking.h"

#include "core/dialogs.h"
#include "core/probes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

DocumentResourcesRelinkingHandler::~DocumentResourcesRelinkingHandler()
{
    m_relinkedPaths.clear();
    m_searchFolders.clear();
}

void DocumentResourcesRelinkingHandler::setProjectFolders(const QDir &newFolder, const QDir &oldFolder)
{
    m_relinkedPaths.clear();
    m_searchFolders.clear();
    m_searchFolders.push_back(newFolder.absolutePath());
    // A "No to All" lasts for one load only.
    m_neverAskAgain = false;
    m_newProjectFolder = newFolder;
    m_oldProjectFolder = oldFolder;
}

QString DocumentResourcesRelinkingHandler::locateFile(const QString &path)
{
    // The key is the path exactly as passed in, so another spelling of it misses here.
    const auto relinked = m_relinkedPaths.constFind(path);
    if (relinked != m_relinkedPaths.constEnd())
        return relinked.value();

    const QString candidate = resolveFilePath(path, m_newProjectFolder, m_oldProjectFolder);
    const QFileInfo candidateInfo(candidate);
    if (!candidate.isEmpty() && candidateInfo.exists())
        return candidateInfo.absoluteFilePath();

    // Only the last part of the path counts: "/old/media/a.png" is tried as "/show/a.png" in the
    // search folder "/show", without descending into subfolders. The first folder holding the name
    // wins.
    const QString fileName = candidateInfo.fileName();
    if (!fileName.isEmpty()) {
        for (const QString &folder : m_searchFolders) {
            const QFileInfo inFolder(QDir(folder), fileName);
            if (inFolder.exists())
                return inFolder.absoluteFilePath();
        }
    }

    QString chosen;
    if (!m_neverAskAgain) {
        const QString missingName = QFileInfo(path).fileName();
        const QMessageBox::StandardButton answer = Dialogs::warning(nullptr,
            QCoreApplication::translate("DocumentResourcesRelinkingHandler", "File missing"),
            QCoreApplication::translate("DocumentResourcesRelinkingHandler",
                "The file %1 is missing. Do you want to locate it ?")
                .arg(missingName),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll, QMessageBox::Yes);
        if (answer == QMessageBox::Yes) {
            QSettings settings;
            const QString lastDir = settings.value(QStringLiteral("filedialog/lastdir"), QStringLiteral(".")).toString();
            const QString file = Dialogs::getOpenFileName(nullptr,
                QCoreApplication::translate("DocumentResourcesRelinkingHandler", "Locate File")
                    + QStringLiteral(" \"") + missingName + QStringLiteral("\""),
                lastDir, QCoreApplication::translate("DocumentResourcesRelinkingHandler", "All Files (*.*)"));
            const QFileInfo fileInfo(file);
            // After a cancelled dialog nothing is remembered, so the next lookup of this path asks
            // again, as it does after a plain No.
            if (!file.isEmpty() && fileInfo.exists()) {
                chosen = fileInfo.absoluteFilePath();
                m_searchFolders.push_back(fileInfo.absolutePath());
                m_relinkedPaths.insert(path, chosen);
                settings.setValue(QStringLiteral("filedialog/lastdir"), fileInfo.absolutePath());
            }
        } else if (answer == QMessageBox::NoToAll) {
            m_neverAskAgain = true;
        }
    }

    if (!chosen.isEmpty())
        return chosen;
    // This path may name no existing file, so callers have to test for it.
    return candidateInfo.absoluteFilePath();
}

QString DocumentResourcesRelinkingHandler::relativeFilePath(const QString &path) const
{
    return m_newProjectFolder.relativeFilePath(path);
}
