#include "ui/mainwindow/mainwindow.h"

#include "control/mapping/remotefilepath.h"
#include "core/dialogs.h"
#include "core/log.h"
#include "core/savequeue.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "document/projectopenprogress.h"
#include "ui/control/mappingsdialog.h"
#include "ui/mainwindow/applicationcommands.h"
#include "ui/mainwindow/modelloadrunner.h"
#include "ui/mainwindow/openprogresswindow.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtGui/QClipboard>
#include <QtGui/QCursor>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStatusBar>

// Project file commands, copy and paste.

namespace {

const int kStatusTimeoutMs = 2000;
const char kSurfacesMimeType[] = "Korvalite/Surfaces";
// The first bytes of every project file.
const qint32 kProjectMagic = 0x0BADBABE;

// The file name up to its first dot: "demo.final.kor" shows as "demo".
QString shownName(const QString &path)
{
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

void storeLastDirectory(const QString &path)
{
    QSettings settings;
    settings.setValue(QLatin1String(SettingsKeys::FileDialogLastDir.name), QFileInfo(path).absolutePath());
}

QString lastDirectory()
{
    QSettings settings;
    return readSetting(settings, SettingsKeys::FileDialogLastDir);
}

// The wait pointer over every window of the program for a scope.
class BusyPointer
{
public:
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;
};

// The progress the project reader reports to, for a scope.
class InstalledProgress
{
public:
    explicit InstalledProgress(ProjectOpenProgress *progress)
        : m_previous(CFInstallable<ProjectOpenProgress>::installed())
    {
        CFInstallable<ProjectOpenProgress>::install(progress);
    }
    ~InstalledProgress() { CFInstallable<ProjectOpenProgress>::install(m_previous); }
    InstalledProgress(const InstalledProgress &) = delete;
    InstalledProgress &operator=(const InstalledProgress &) = delete;

private:
    ProjectOpenProgress *m_previous = nullptr;
};

} // namespace

bool MainWindow::okToContinue()
{
    qLogMsg() << "bool MainWindow::okToContinue()";
    // A save under way ends first: whether anything is left unsaved depends
    // on its outcome.
    finishSaves();
    if (!isWindowModified())
        return true;
    const QMessageBox::StandardButton answer = Dialogs::warning(nullptr, tr("Korvalite"),
        tr("This document has been modified.\nDo you want to save your changes?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes)
        return save() && finishSaves();
    return true;
}

bool MainWindow::loadFile(const QString &path)
{
    // The file may be the one a save is writing: it is read once it is whole,
    // and the save's outcome lands in the project it belongs to.
    finishSaves();
    bool loaded = false;
    {
        // The open builds the project on this thread and reads no events
        // until it is done, so that nothing edits a half-built project: the
        // pointer says the program is busy, and a large project shows how
        // far it has come. The two editor scenes build their items one
        // after the other.
        BusyPointer busy;
        OpenProgressWindow progress(this, QFileInfo(path).fileName(), 2);
        InstalledProgress installed(&progress);
        loaded = m_document->loadProject(path);
    }
    if (loaded) {
        ++m_projectGeneration;
        cancelModelLoads();
        setCurrentFile(path);
        statusBar()->showMessage(tr("File loaded"), kStatusTimeoutMs);
        return true;
    }
    // A refused file leaves the open project as it was, so its file name and
    // its modified mark stay too.
    statusBar()->showMessage(tr("Error loading file"), kStatusTimeoutMs);
    Dialogs::warning(this, tr("Error loading file"),
        tr("The file \"%1\" could not be opened.\n%2").arg(QDir::toNativeSeparators(path), loadFailureReason(path)));
    return false;
}

QString MainWindow::loadFailureReason(const QString &path) const
{
    // The document logs the details; the user is told what they can act on.
    const QFileInfo info(path);
    if (!info.exists())
        return tr("The file does not exist.");
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return tr("The file cannot be read.");
    QDataStream in(&file);
    in.setByteOrder(QDataStream::BigEndian);
    qint32 magic = 0;
    qint32 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kProjectMagic)
        return tr("It is not a Korvalite project.");
    if (version < 3)
        return tr("It was written by a version of Korvalite that is no longer supported.");
    return tr("The project is damaged or incomplete.");
}

bool MainWindow::saveFile(const QString &path)
{
    return startSave(path) && finishSaves();
}

bool MainWindow::startSave(const QString &path)
{
    qLogMsg() << "Saving file " << path;
    // Only the reading of the project runs here, on the main thread; the
    // stream, the write and the flush to disk run on the queue's thread
    // while the show goes on, and the outcome comes back through the event
    // loop (onSaveWritten).
    PendingSave pending;
    pending.changeCount = m_document->changeCount();
    pending.project = m_projectGeneration;
    pending.nobodyToAsk = Dialogs::nobodyToAsk();
    std::function<bool(QIODevice *)> writer = m_document->projectWriter(path);
    if (!m_saves) {
        m_saves = std::make_unique<SaveQueue>();
        connect(m_saves.get(), &SaveQueue::written, this, &MainWindow::onSaveWritten);
    }
    const quint64 ticket = m_saves->write(path, std::move(writer));
    m_pendingSaves[ticket] = pending;
    m_lastSavePath = path;
    // Stays until the save's outcome replaces it.
    statusBar()->showMessage(tr("Saving file..."));
    return true;
}

bool MainWindow::finishSaves()
{
    if (!m_saves || !m_saves->isBusy())
        return m_lastSaveSucceeded;
    BusyPointer busy;
    m_saves->waitForAll();
    return m_lastSaveSucceeded;
}

void MainWindow::onSaveWritten(quint64 ticket, const QString &path, bool ok, const QString &reason)
{
    const auto found = m_pendingSaves.find(ticket);
    if (found == m_pendingSaves.end())
        return;
    const PendingSave pending = found->second;
    m_pendingSaves.erase(found);
    m_lastSaveSucceeded = ok;
    if (ok) {
        qLogMsg() << "Finished saving file " << path;
        // A project put in the window since is not the one saved.
        if (pending.project == m_projectGeneration) {
            m_document->markSaved(pending.changeCount);
            setCurrentFile(path);
            // Changed while the file was written: still modified.
            updateWindowModified();
        }
        statusBar()->showMessage(tr("File saved"), kStatusTimeoutMs);
        return;
    }
    qLogMsg() << "Saving file " << path << "failed:" << reason;
    statusBar()->showMessage(tr("Error saving file"), kStatusTimeoutMs);
    std::unique_ptr<Dialogs::NobodyToAsk> nobody;
    if (pending.nobodyToAsk)
        nobody = std::make_unique<Dialogs::NobodyToAsk>();
    Dialogs::warning(this, QStringLiteral("Saving file"),
        QStringLiteral("Save file failed. Verify that the volume is still available and that you have the rights to "
                       "write into project directory."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}

void MainWindow::newFile()
{
    qLogMsg() << "void MainWindow::newFile()";
    if (okToContinue())
        newFileNoConfirmation();
}

void MainWindow::newFileNoConfirmation()
{
    ++m_projectGeneration;
    cancelModelLoads();
    setCurrentFile(QString());
    m_document->clear();
    restoreDefaultOutputSetup();
    m_document->clearUndoStack();
    // The media panel starts on the default media, as in a new window; its
    // list would otherwise stay on whichever row took the place of a removed
    // media.
    const int defaultVisual = m_document->getDefaultVisualId();
    if (defaultVisual != -1 && m_mediaWidget)
        m_mediaWidget->activateVisual(defaultVisual);
}

void MainWindow::cancelModelLoads()
{
    // A model load belongs to the project that asked for it: what it gives
    // must not land in the one that takes its place.
    if (auto *runner = findChild<ModelLoadRunner *>(QString(), Qt::FindDirectChildrenOnly))
        runner->cancelAll();
    if (m_applicationCommands)
        m_applicationCommands->dropPendingImports();
}

void MainWindow::open()
{
    qLogMsg() << "void MainWindow::open()";
    if (!okToContinue())
        return;
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    const QString path = Dialogs::getOpenFileName(this, tr("Open Korvalite document"), lastDirectory(),
        tr("Korvalite files (*.kor)"));
    if (path.isEmpty())
        return;
    storeLastDirectory(path);
    loadFile(path);
}

void MainWindow::openRecentFile()
{
    qLogMsg() << "void MainWindow::openRecentFile()";
    if (!okToContinue())
        return;
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    loadFile(action->data().toString());
}

bool MainWindow::save()
{
    qLogMsg() << "bool MainWindow::save()" << m_currentFile;
    if (m_currentFile.isEmpty())
        return saveAs();
    // A Save As still being written named the file to save to.
    if (m_saves && m_saves->isBusy() && !m_lastSavePath.isEmpty())
        return startSave(m_lastSavePath);
    return startSave(m_currentFile);
}

bool MainWindow::saveAs()
{
    qLogMsg() << "bool MainWindow::saveAs()";
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    const QString path = Dialogs::getSaveFileName(this, tr("Save Korvalite document"), lastDirectory(),
        tr("Korvalite files (*.kor)"));
    if (path.isEmpty())
        return false;
    storeLastDirectory(path);
    return startSave(path);
}

bool MainWindow::openFileFromSystem(const QString &path)
{
    // A dialog the user is answering keeps the request out.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible())
        return false;
    if (path.isEmpty() || !okToContinue())
        return false;
    QSettings settings;
    const bool fullScreen = readSetting(settings, SettingsKeys::FullscreenFileopenAtStartup);
    m_desktopMode = !fullScreen;
    m_showFullScreenHint = !fullScreen;
    return loadFile(path);
}

void MainWindow::copy()
{
    // While the control list is the active window, Copy copies the selected
    // mapping's settings.
    if (m_mappingsDialog && m_mappingsDialog->isVisible() && m_mappingsDialog->isActiveWindow()) {
        m_mappingsDialog->copy();
        return;
    }
    if (!m_document)
        return;
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kSurfacesMimeType), m_document->copySurfaces());
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void MainWindow::paste()
{
    if (m_mappingsDialog && m_mappingsDialog->isVisible() && m_mappingsDialog->isActiveWindow()) {
        m_mappingsDialog->paste();
        return;
    }
    if (!m_document)
        return;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasFormat(QLatin1String(kSurfacesMimeType)))
        return;
    m_document->pasteSurfaces(mime->data(QLatin1String(kSurfacesMimeType)));
}

void MainWindow::duplicateSurface()
{
    // Not while a dialog or an output window has the keyboard.
    if (isActiveWindow())
        m_document->duplicateSurface();
}

void MainWindow::updateWindowModified()
{
    setWindowModified(m_document->isModified());
}

void MainWindow::setCurrentFile(const QString &path)
{
    qLogMsg() << "void MainWindow::setCurrentFile(const QString &)" << path;
    m_currentFile = path;
    setWindowModified(false);

    QString name = tr("Untitled");
    if (!m_currentFile.isEmpty()) {
        name = shownName(m_currentFile);
        m_recentFiles.removeAll(m_currentFile);
        m_recentFiles.prepend(m_currentFile);
        updateRecentFileActions();
        writeSettings();
    }
    setWindowTitle(tr("%1[*] - %2").arg(name, tr("Korvalite")));
}

void MainWindow::updateRecentFileActions()
{
    for (auto it = m_recentFiles.begin(); it != m_recentFiles.end();) {
        if (QFile::exists(*it))
            ++it;
        else
            it = m_recentFiles.erase(it);
    }
    for (int j = 0; j < kRecentFileCount; ++j) {
        QAction *action = m_recentFileActions[j];
        if (j < m_recentFiles.size()) {
            action->setText(tr("%1").arg(shownName(m_recentFiles.at(j))));
            action->setData(m_recentFiles.at(j));
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
}

// --- The project file commands of the application command tree ---------------------------
// They run from the event loop, after the tick that received them, with nobody
// to ask (Dialogs::NobodyToAsk): the boxes of the window's own file functions
// are logged, not shown.

bool MainWindow::ApplicationCommands::refuse(const QString &command, const QString &reason)
{
    qLogMsg() << "Refused command from control:" << command << reason;
    w->statusBar()->showMessage(MainWindow::tr("%1 from a control refused: %2").arg(command, reason), kStatusTimeoutMs);
    return false;
}

bool MainWindow::ApplicationCommands::newProject()
{
    // Nobody can be asked whether the changes are to be saved.
    if (w->isWindowModified())
        return refuse(MainWindow::tr("New"), MainWindow::tr("the project has unsaved changes"));
    w->newFileNoConfirmation();
    return true;
}

bool MainWindow::ApplicationCommands::openProject(const QString &path)
{
    if (w->isWindowModified())
        return refuse(MainWindow::tr("Open"), MainWindow::tr("the project has unsaved changes"));
    // The open would wait for the disk, and the tick with it.
    if (w->m_saves && w->m_saves->isBusy())
        return refuse(MainWindow::tr("Open"), MainWindow::tr("the project is still being saved"));
    return w->loadFile(path);
}

bool MainWindow::ApplicationCommands::saveProject()
{
    // Without a file of its own, the menu's Save asks for a name.
    if (w->m_currentFile.isEmpty())
        return refuse(MainWindow::tr("Save"), MainWindow::tr("the project has no file yet"));
    return w->save();
}

bool MainWindow::ApplicationCommands::saveProjectAs(const QString &path)
{
    // Checked again: a file or a link may have been put there since the
    // command came.
    if (RemoteFilePath::check(RemoteFilePath::Use::SaveProjectAs, "/application/file/saveAs", path.toStdString())
            .isEmpty())
        return refuse(MainWindow::tr("Save As"), MainWindow::tr("\"%1\" is not a new project file").arg(path));
    return w->startSave(path);
}
