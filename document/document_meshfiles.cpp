#include "document/document.h"

#include "core/geometry.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/threadcheck.h"
#include "document/newsurfacevisual.h"
#include "outputs/conversions.h"
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/mesh3dload.h"
#include "surface3d/surface3d.h"
#include "undo/surface3dcommands.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QPolygonF>

// The project's 3D model files (the built-in meshes first) and the 3D
// surfaces made on them: from the surface panel, the main window and dropped
// files. A surface keeps only the name of its file; its meshes always come
// from this model.

namespace {

const QLatin1String kModelSuffix("obj");

} // namespace

// --- The model files ---------------------------------------------------------------------

int Document::mesh3DFileIndex(const FilePath &file) const
{
    for (int row = 0; row < m_mesh3DFiles->rowCount(); ++row) {
        if (m_mesh3DFiles->entry(row) == file)
            return row;
    }
    return -1;
}

QSharedDataPointer<Mesh3D> Document::mesh3DOfFile(const FilePath &file) const
{
    const int row = mesh3DFileIndex(file);
    return row < 0 ? QSharedDataPointer<Mesh3D>() : m_mesh3DFiles->entry(row).mesh3D();
}

QSharedDataPointer<Mesh2D> Document::mesh2DOfFile(const FilePath &file) const
{
    const int row = mesh3DFileIndex(file);
    return row < 0 ? QSharedDataPointer<Mesh2D>() : m_mesh3DFiles->entry(row).mesh2D();
}

int Document::addMesh3DFile(const QString &fileName)
{
    // A file already listed is not read again.
    const int listed = mesh3DFileIndex(FilePath(fileName));
    if (listed >= 0)
        return listed;
    Mesh3DFilePath file;
    file.setFileName(fileName);
    if (file.exists() && !loadMesh3DFile(file, CFInstallable<Mesh3DLoadRunner>::installed()))
        return Mesh3DLoadCancelled;
    if (!file.mesh3D())
        return -1;
    // Listed meanwhile (a load lets the program's events run on).
    const int listedNow = mesh3DFileIndex(file);
    if (listedNow >= 0)
        return listedNow;
    qLogMsg() << "Adding 3D Mesh File " << file.fileName();
    pushCommand(new Add3DMeshFileCommand(this, file));
    return mesh3DFileIndex(file);
}

int Document::_addMesh3DFile(const Mesh3DFilePath &file)
{
    KOR_MAIN_THREAD_ONLY();
    m_mesh3DFiles->appendEntry(file);
    return m_mesh3DFiles->rowCount() - 1;
}

void Document::_removeMesh3DFile(const Mesh3DFilePath &file)
{
    KOR_MAIN_THREAD_ONLY();
    // The last listing of the file: the one an undone addition appended.
    for (int row = m_mesh3DFiles->rowCount() - 1; row >= m_mesh3DFiles->builtInCount(); --row) {
        if (m_mesh3DFiles->entry(row) == file) {
            m_mesh3DFiles->removeRows(row, 1);
            return;
        }
    }
}

void Document::removeMesh3DFile(int meshRow)
{
    // The built-in meshes are no project files: they stay.
    if (meshRow < m_mesh3DFiles->builtInCount() || meshRow >= m_mesh3DFiles->rowCount())
        return;
    pushCommand(new Remove3DMeshFileCommand(this, m_mesh3DFiles->entry(meshRow)));
}

bool Document::isMesh3DFileUsed(int meshRow) const
{
    if (meshRow < 0 || meshRow >= m_mesh3DFiles->rowCount())
        return false;
    const Mesh3DFilePath &file = m_mesh3DFiles->entry(meshRow);
    for (const Surface *surface : m_surfaces) {
        const auto *surface3D = dynamic_cast<const Surface3D *>(surface);
        if (surface3D && surface3D->meshPath() == file)
            return true;
    }
    return false;
}

bool Document::isMesh3DFileUsedInPresets(int meshRow) const
{
    if (meshRow < 0 || meshRow >= m_mesh3DFiles->rowCount())
        return false;
    const Mesh3DFilePath &file = m_mesh3DFiles->entry(meshRow);
    for (const Preset &preset : m_presetModel->presets()) {
        for (const Surface *surface : preset.surfaces) {
            const auto *surface3D = dynamic_cast<const Surface3D *>(surface);
            if (surface3D && surface3D->meshPath() == file)
                return true;
        }
    }
    return false;
}

Mesh3DFilePath Document::surface3DMeshFile(int row) const
{
    const Surface3D *surface = surface3DAt(row);
    return surface ? surface->meshPath() : Mesh3DFilePath();
}

// --- Meshes of the surfaces ----------------------------------------------------------------

void Document::giveSurface3DMeshes(Surface3D *surface) const
{
    if (!surface)
        return;
    const Mesh3DFilePath file = surface->meshPath();
    surface->setMesh(file, mesh3DOfFile(file), mesh2DOfFile(file));
    surface->applyModifications();
}

void Document::_reloadSurface3DMesh(int index)
{
    KOR_MAIN_THREAD_ONLY();
    Surface3D *surface = surface3DAt(index);
    if (!surface)
        return;
    const Mesh3DFilePath file = surface->meshPath();
    const QSharedDataPointer<Mesh3D> mesh3D = mesh3DOfFile(file);
    if (!mesh3D)
        return;
    surface->setMeshModifications(Surface3D::MeshModifications());
    surface->setMesh(file, mesh3D, mesh2DOfFile(file));
    // Only the UV edits are left to replay.
    surface->applyModifications();
    Q_EMIT surface3DGeometryChanged(index);
}

// --- New 3D surfaces -------------------------------------------------------------------------

void Document::addSurface3D(int currentModel)
{
    if (currentModel < 0 || currentModel >= m_mesh3DFiles->rowCount()
        || !m_mesh3DFiles->entry(currentModel).mesh3D()) {
        qLogMsg() << Q_FUNC_INFO << "no mesh at row" << currentModel << "; no 3D surface added";
        return;
    }
    const NewSurfaceVisual *window = CFInstallable<NewSurfaceVisual>::installed();
    QRectF visible;
    QSizeF stageSize;
    if (!window || !window->previewPlacement(*this, &visible, &stageSize)) {
        qWarning() << "No preview window !!!";
        return;
    }

    auto *surface = new Surface3D;
    surface->setScale(1.5);
    surface->setVisualId(window->visualIdForNewSurface(*this));
    // Only the file: the add gives the surface the model's meshes.
    Mesh3DFilePath file = m_mesh3DFiles->entry(currentModel);
    file.setMeshes(QSharedDataPointer<Mesh3D>(), QSharedDataPointer<Mesh2D>());
    surface->setMeshPath(file);

    const double ratio = mediaRatioForSurface(surface);
    surface->setUvs(QPolygonF({QPointF(0.5 - ratio / 2, 0.0), QPointF(0.5 + ratio / 2, 0.0),
        QPointF(0.5 + ratio / 2, 1.0), QPointF(0.5 - ratio / 2, 1.0)}));
    surface->setPosition(scenePointToNormalized(visible.center(), stageSize, false));
    add3DSurface(surface);
}

void Document::addSurface3DFromMeshFile(int meshRow)
{
    // Where the add puts the surface: after the target group, or on top.
    const int row = insertionGroupRow() + 1;
    const int before = m_surfaces.size();
    addSurface3D(meshRow);
    // Nothing added: no other surface is renamed in its place.
    if (m_surfaces.size() != before + 1 || !surface3DAt(row))
        return;
    setName(row, QFileInfo(m_mesh3DFiles->entry(meshRow).fileName()).baseName());
}

bool Document::dropMeshModels(const QMimeData *data)
{
    if (!data)
        return false;
    bool taken = false;
    beginMacro(tr("Drop mesh models"));
    for (const QUrl &url : data->urls()) {
        const QString path = resolveDroppedFileUrl(url).toLocalFile();
        if (path.isEmpty() || QFileInfo(path).suffix().toLower() != kModelSuffix)
            continue;
        const int row = addMesh3DFile(path);
        // Cancelled, the rest of the drop is not loaded either.
        if (row == Mesh3DLoadCancelled)
            break;
        if (row == -1)
            continue;
        taken = true;
        addSurface3DFromMeshFile(row);
    }
    endMacro();
    return taken;
}
