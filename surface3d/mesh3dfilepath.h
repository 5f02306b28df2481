#pragma once

#include "core/filepath.h"
#include "core/resourcemodels.h"
#include "surface3d/mesh3d.h"

#include <QtCore/QHash>
#include <QtCore/QSharedDataPointer>

// A 3D model file of the project with the meshes loaded from it. Copies share
// the loaded meshes. Entries whose name is no file (the built-in "Box") are
// given their meshes with setMeshes and never loaded. Main thread only.
class Mesh3DFilePath : public FilePath
{
public:
    Mesh3DFilePath();
    // Resolves the name as every FilePath does and loads the model when the
    // file exists; the meshes stay null when it is missing or does not load.
    explicit Mesh3DFilePath(const QString &fileName);
    Mesh3DFilePath(const Mesh3DFilePath &other);
    Mesh3DFilePath &operator=(const Mesh3DFilePath &other);
    ~Mesh3DFilePath() override;

    // Reads "filepath", relinks a missing file when asked, and loads the model
    // when the file exists. Always true.
    bool fromVariantMap(const QVariantMap &map, bool relink) override;
    // Nothing for an existing file; else relinks and loads when found.
    void relink() override;

    // Loads the model; on any failure the entry keeps the meshes it had.
    void load();
    void setMeshes(const QSharedDataPointer<Mesh3D> &mesh3D, const QSharedDataPointer<Mesh2D> &mesh2D);
    // New references to the held meshes (null when nothing was loaded).
    QSharedDataPointer<Mesh3D> mesh3D() const { return m_mesh3D; }
    QSharedDataPointer<Mesh2D> mesh2D() const { return m_mesh2D; }

private:
    QSharedDataPointer<Mesh3D> m_mesh3D;
    QSharedDataPointer<Mesh2D> m_mesh2D;
};

// While one lives, each model file is read once: the entries that load the
// same resolved file afterwards share the meshes of its first load (copies
// on write, as copied entries do), or keep what they had when that load
// failed. A project read and a paste hold one, so that the 3D surfaces and
// presets naming one model do not each read and build it again. Scopes may
// nest; the outermost one keeps the loads. Main thread only.
class Mesh3DFileReading
{
public:
    Mesh3DFileReading();
    ~Mesh3DFileReading();
    Mesh3DFileReading(const Mesh3DFileReading &) = delete;
    Mesh3DFileReading &operator=(const Mesh3DFileReading &) = delete;

private:
    friend class Mesh3DFilePath;
    struct Loaded
    {
        QSharedDataPointer<Mesh3D> mesh3D;
        QSharedDataPointer<Mesh2D> mesh2D;
    };
    // The live outermost scope, or null.
    static Mesh3DFileReading *s_current;
    bool m_outermost = false;
    QHash<QString, Loaded> m_loaded;
};

// A missing model file is worth asking the user for when a list is read: the
// 3D surfaces that use it would lose their geometry.
template <>
struct RelinkOnListLoad<Mesh3DFilePath> {
    static constexpr bool value = true;
};

// The list of 3D model files: the document's built-in meshes first, then the
// project's files. Adds the role giving a row's loaded 3D mesh.
class Mesh3DFileModel : public FileListModel<Mesh3DFilePath>
{
public:
    // The row's Mesh3D as a QVariant of the registered type "QSharedDataPointer<Mesh3D>".
    static constexpr int Mesh3DRole = Qt::UserRole + 101;

    explicit Mesh3DFileModel(QObject *parent = nullptr);
    ~Mesh3DFileModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
