#include "ui/mainwindow/mainwindow.h"

#include "core/dialogs.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "editor/graphicsview.h"
#include "surface3d/mesh3dload.h"
#include "ui/mainwindow/applicationcommands.h"
#include "ui/mainwindow/modelloadrunner.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtWidgets/QStatusBar>

#include <exception>

namespace {

const int kStatusTimeoutMs = 2000;

} // namespace

// File > "Import 3D Object...": a model file becomes a mesh file of the
// document with a 3D surface on it, placed in the visible part of the preview.

void MainWindow::create3DObject()
{
    const int row = import3DObject();
    if (row >= 0)
        m_document->addSurface3DFromMeshFile(row);
}

int MainWindow::import3DObject()
{
    qLogMsg() << "int MainWindow::import3DObject()";
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    QSettings settings;
    const QString path = Dialogs::getOpenFileName(this, tr("Open 3D Mesh"),
        readSetting(settings, SettingsKeys::FileDialogLast3dMeshDir), tr("3D Formats (*.obj)"));
    if (path.isEmpty())
        return -1;
    settings.setValue(QLatin1String(SettingsKeys::FileDialogLast3dMeshDir.name), QFileInfo(path).absolutePath());
    return import3DObject(path);
}

int MainWindow::import3DObject(const QString &path)
{
    qLogMsg() << "int MainWindow::import3DObject(QString)" << path;
    const int row = m_document->addMesh3DFile(path);
    // A load the user cancelled needs no box.
    if (row >= 0 || row == Mesh3DLoadCancelled)
        return row;
    Dialogs::warning(nullptr, tr("File load error"), tr("The 3D Object file could not be loaded"), QMessageBox::Ok);
    return row;
}

// --- The import of the application command tree ------------------------------------------
// A control's import takes the menu's path (the runner's worker thread, its
// progress and its Cancel) from the event loop, never inside a tick; one load
// at a time, so that imports sent in a row neither nest nor hold several
// models in memory at once. It adds the mesh file alone, as the tree's
// command always did, and boxes nothing.

MainWindow::ApplicationCommands::ApplicationCommands(MainWindow *window) : w(window)
{
    if (ModelLoadRunner *loads = runner())
        QObject::connect(loads, &ModelLoadRunner::allLoadsEnded, &m_context, [this] { scheduleImports(); });
}

ModelLoadRunner *MainWindow::ApplicationCommands::runner() const
{
    return w->findChild<ModelLoadRunner *>(QString(), Qt::FindDirectChildrenOnly);
}

bool MainWindow::ApplicationCommands::import3DObject(const QString &path)
{
    if (m_pendingImports.size() >= MaxPendingImports)
        return refuse(MainWindow::tr("Import 3D Object"),
            MainWindow::tr("%1 imports are waiting already").arg(m_pendingImports.size()));
    m_pendingImports.append(path);
    scheduleImports();
    return true;
}

void MainWindow::ApplicationCommands::dropPendingImports()
{
    if (!m_pendingImports.isEmpty())
        qLogMsg() << "Dropped the 3D object imports the replaced project asked for:" << m_pendingImports;
    m_pendingImports.clear();
}

void MainWindow::ApplicationCommands::scheduleImports()
{
    // Posted, so that it runs after whatever asked returned: a tick, or the
    // load that just ended adding its model.
    QMetaObject::invokeMethod(&m_context, [this] { runNextImport(); }, Qt::QueuedConnection);
}

void MainWindow::ApplicationCommands::runNextImport()
{
    const ModelLoadRunner *loads = runner();
    if (m_importing || m_pendingImports.isEmpty() || (loads && loads->isRunning()))
        return;
    const QString path = m_pendingImports.takeFirst();
    qLogMsg() << "Importing 3D object from control:" << path;
    m_importing = true;
    int row = -1;
    try {
        row = w->m_document->addMesh3DFile(path);
    } catch (const std::exception &e) {
        qLogMsg() << "3D object import failed:" << path << e.what();
    } catch (...) {
        qLogMsg() << "3D object import failed:" << path;
    }
    m_importing = false;
    // A cancelled load (Cancel, or the project replaced) needs no word.
    if (row < 0 && row != Mesh3DLoadCancelled) {
        qLogMsg() << "The 3D Object file could not be loaded:" << path;
        w->statusBar()->showMessage(MainWindow::tr("The 3D Object file could not be loaded"), kStatusTimeoutMs);
    }
    if (!m_pendingImports.isEmpty())
        scheduleImports();
}

bool MainWindow::previewPlacement(const Document &document, QRectF *visible, QSizeF *stageSize) const
{
    if (&document != m_document || !m_previewView)
        return false;
    GraphicsView *view = m_previewView;
    QRectF rect = view->pixelRect();
    if (view->isVisible()) {
        const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect().intersected(rect);
        // A view scrolled away from the stage shows none of it: the new
        // surface then goes to the middle of the stage.
        if (!shown.isEmpty())
            rect = shown;
    }
    *visible = rect;
    *stageSize = view->sceneStageRect(true).size();
    return true;
}
