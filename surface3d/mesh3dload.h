#pragma once

#include "surface3d/mesh3d.h"

#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

#include <functional>

class Mesh3DFilePath;

// What loading a model file gives: both meshes, or none when the file did
// not load; `cancelled` when the progress callback stopped it.
struct Mesh3DLoad
{
    QSharedDataPointer<Mesh3D> mesh3D;
    QSharedDataPointer<Mesh2D> mesh2D;
    bool cancelled = false;
};

// Told the share of a load done (0 to 1) now and then, on the loading
// thread; returning false stops the load.
using Mesh3DLoadProgress = std::function<bool(float done)>;

// Runs the model loads a user starts (imports, drops): the main window
// installs one (CFInstallable<Mesh3DLoadRunner>) that runs the load on a
// worker thread and shows its progress. Without one a load runs at once on
// the calling thread. Main thread only.
class Mesh3DLoadRunner
{
public:
    virtual ~Mesh3DLoadRunner();
    // Runs `load`, which may run on any thread, and returns what it gave.
    virtual Mesh3DLoad run(const QString &fileName,
                           const std::function<Mesh3DLoad(const Mesh3DLoadProgress &)> &load) = 0;
};

// What adding a mesh file gives when the user cancelled its load.
constexpr int Mesh3DLoadCancelled = -2;

// Reads the model file at folder + name (folder ends with a separator),
// normalises it into the unit cube, welds it, makes its UV twin (brought into
// the unit square when `rescaleUvs`) and builds its octree. Touches nothing
// shared but the engine's serialised model loads, so it may run on a worker
// thread once the engine has started; the meshes then go to the main thread
// (adoptOnThisThread) before they are drawn.
Mesh3DLoad loadMesh3DModel(const QString &folder, const QString &name, bool rescaleUvs,
                           const Mesh3DLoadProgress &progress);

// Loads the entry's model, through the runner when one is given; on any
// failure the entry keeps the meshes it had. False only when the user
// cancelled the load. Main thread only.
bool loadMesh3DFile(Mesh3DFilePath &file, Mesh3DLoadRunner *runner);

// Makes the calling thread the owner of the tree's nodes and mesh stores, as
// the engine expects of the thread that draws and frees them.
void adoptOnThisThread(const MeshGeometry &geometry);
