#include "ui/mainwindow/mainwindow.h"

#include "core/dialogs.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "editor/graphicsview.h"
#include "surface3d/mesh3dload.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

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
