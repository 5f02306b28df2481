/*
 * Ties a model file's path to the meshes loaded from it and lets entries naming the same file
 * share one load. Constructing, reading or relinking an entry ends in load(), which asks the live
 * reading scope first and reads the file only when that scope has no record of it. The list model
 * then hands out the shared 3D mesh by row.
 */
#include "surface3d/mesh3dfilepath.h"

#include "surface3d/mesh3dload.h"

#include <QtCore/QMetaType>

Mesh3DFilePath::Mesh3DFilePath() = default;

Mesh3DFilePath::Mesh3DFilePath(const QString &fileName) : FilePath(fileName)
{
    if (exists())
        load();
}

Mesh3DFilePath::Mesh3DFilePath(const Mesh3DFilePath &other)
    : FilePath(other), m_mesh3D(other.m_mesh3D), m_mesh2D(other.m_mesh2D)
{
}

Mesh3DFilePath &Mesh3DFilePath::operator=(const Mesh3DFilePath &other) = default;

Mesh3DFilePath::~Mesh3DFilePath()
{
    // The UV twin goes first, as it was made from the 3D mesh.
    m_mesh2D = QSharedDataPointer<Mesh2D>();
    m_mesh3D = QSharedDataPointer<Mesh3D>();
}

bool Mesh3DFilePath::fromVariantMap(const QVariantMap &map, bool relink)
{
    // The base is told not to relink, so that a missing file is looked for below and load() runs
    // once, after the path is final.
    FilePath::fromVariantMap(map, false);
    if (relink && !exists())
        FilePath::relink();
    if (exists())
        load();
    return true;
}

void Mesh3DFilePath::relink()
{
    if (exists())
        return;
    FilePath::relink();
    if (exists())
        load();
}

void Mesh3DFilePath::load()
{
    Mesh3DFileReading *reading = Mesh3DFileReading::s_current;
    if (reading) {
        const auto known = reading->m_loaded.constFind(fileName());
        if (known != reading->m_loaded.constEnd()) {
            // A null record means the first load failed: the entry keeps its meshes and the file
            // is not tried again within this scope.
            if (known->mesh3D)
                setMeshes(known->mesh3D, known->mesh2D);
            return;
        }
    }
    // loadMesh3DFile returns true even when nothing was loaded, so success is read from a changed
    // pointer. The new mesh is created while the entry still holds the old one, so their addresses
    // differ.
    const Mesh3D *before = m_mesh3D.constData();
    loadMesh3DFile(*this, nullptr);
    if (!reading)
        return;
    // A load that failed leaves the meshes the entry had: the file is noted
    // as giving none.
    Mesh3DFileReading::Loaded loaded;
    if (m_mesh3D.constData() != before) {
        loaded.mesh3D = m_mesh3D;
        loaded.mesh2D = m_mesh2D;
    }
    reading->m_loaded.insert(fileName(), loaded);
}

void Mesh3DFilePath::setMeshes(const QSharedDataPointer<Mesh3D> &mesh3D, const QSharedDataPointer<Mesh2D> &mesh2D)
{
    if (m_mesh3D != mesh3D)
        m_mesh3D = mesh3D;
    if (m_mesh2D != mesh2D)
        m_mesh2D = mesh2D;
}

Mesh3DFileReading *Mesh3DFileReading::s_current = nullptr;

Mesh3DFileReading::Mesh3DFileReading()
{
    // A nested scope leaves s_current alone and its own table stays empty, since load() writes to
    // the outermost one. That one must therefore outlive the scopes inside it.
    if (!s_current) {
        s_current = this;
        m_outermost = true;
    }
}

Mesh3DFileReading::~Mesh3DFileReading()
{
    if (m_outermost)
        s_current = nullptr;
    // The UV twins go first, as they were made from the 3D meshes.
    for (Loaded &loaded : m_loaded)
        loaded.mesh2D = QSharedDataPointer<Mesh2D>();
}

Mesh3DFileModel::Mesh3DFileModel(QObject *parent) : FileListModel<Mesh3DFilePath>(parent)
{
}

Mesh3DFileModel::~Mesh3DFileModel() = default;

QVariant Mesh3DFileModel::data(const QModelIndex &index, int role) const
{
    if (role != Mesh3DRole)
        return FileListModel<Mesh3DFilePath>::data(index, role);
    if (!isValidRow(index))
        return QVariant();
    // The function-local static registers the type once, at the first request for this role.
    static const int type = qRegisterMetaType<QSharedDataPointer<Mesh3D>>("QSharedDataPointer<Mesh3D>");
    Q_UNUSED(type);
    return QVariant::fromValue(entry(index.row()).mesh3D());
}
