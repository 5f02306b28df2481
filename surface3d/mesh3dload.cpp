#include "surface3d/mesh3dload.h"

#include "core/log.h"
#include "core/profiling.h"
#include "engine3d/core/kernel.h"
#include "engine3d/core/math.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/plugins/loader3d.h"
#include "engine3d/scene/object.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/meshoctree.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QPolygonF>
#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>

namespace {

// The shares of a load's progress, in the order its steps run: reading the
// file, welding, the UV twin and the octree.
constexpr float ReadShare = 0.45f;
constexpr float WeldShare = 0.2f;
constexpr float TwinShare = 0.2f;

// Hands the engine loader's notes to the log and its progress on, scaled
// into the share that reading the file takes.
class LoaderListener : public gxl3d::LoadListener
{
public:
    explicit LoaderListener(const Mesh3DLoadProgress &progress) : m_progress(progress) {}

    bool progress(float done) override
    {
        if (!m_stopped && m_progress && !m_progress(done * ReadShare))
            m_stopped = true;
        return !m_stopped;
    }
    void note(const char *text) override { qLogMsg() << text; }
    bool stopped() const { return m_stopped; }

private:
    const Mesh3DLoadProgress &m_progress;
    bool m_stopped = false;
};

} // namespace

Mesh3DLoadRunner::~Mesh3DLoadRunner() = default;

bool loadMesh3DFile(Mesh3DFilePath &file, Mesh3DLoadRunner *runner)
{
    ProfilingScope scope(QStringLiteral("GXL3D Load Model"));
    const bool found = file.exists();
    const QString name = found ? file.displayName() : file.fileName();
    const QString folder = (found ? file.absoluteFolder() : file.fileName()) + QDir::separator();
    const bool rescaleUvs = QSettings().value(QStringLiteral("RescaleSurface3DUvs"), true).toBool();
    // The engine starts here, on the main thread, before any worker loads.
    gxl3d::Kernel::get_instance()->start_up();
    const auto job = [folder, name, rescaleUvs](const Mesh3DLoadProgress &progress) {
        return loadMesh3DModel(folder, name, rescaleUvs, progress);
    };
    const Mesh3DLoad loaded = runner ? runner->run(folder + name, job) : job(Mesh3DLoadProgress());
    if (loaded.cancelled)
        return false;
    if (!loaded.mesh3D)
        return true;
    adoptOnThisThread(*loaded.mesh3D.constData());
    if (loaded.mesh2D)
        adoptOnThisThread(*loaded.mesh2D.constData());
    file.setMeshes(loaded.mesh3D, loaded.mesh2D);
    return true;
}

Mesh3DLoad loadMesh3DModel(const QString &folder, const QString &name, bool rescaleUvs,
                           const Mesh3DLoadProgress &progress)
{
    Mesh3DLoad result;
    // False, and the result marked cancelled, when the user asked to stop.
    const auto reached = [&](float done) {
        result.cancelled = progress && !progress(done);
        return !result.cancelled;
    };
    const QString path = folder + name;
    // Only a regular file is read: a pipe or a device could block the load
    // or never end.
    if (!QFileInfo(path).isFile()) {
        qLogMsg() << "Model file is no regular file, not loaded:" << path;
        return result;
    }
    // Model files are text (OBJ and its material files); a zero byte means a
    // format no loader reads, so it never reaches them.
    if (FilePath::isBinaryFile(path))
        return result;

    gxl3d::Kernel *kernel = gxl3d::Kernel::get_instance();
    kernel->start_up();
    const QByteArray nameUtf8 = name.toUtf8();
    const QByteArray folderUtf8 = folder.toUtf8();
    LoaderListener listener(progress);
    gxl3d::Model *model =
        kernel->load_model(nameUtf8.constData(), folderUtf8.constData(), folderUtf8.constData(), &listener);
    if (!model) {
        result.cancelled = listener.stopped();
        return result;
    }

    // Centre the model on the origin and scale it until its largest extent is 1.
    model->update_bounding_box();
    const gxl3d::vec4 mn = model->get_bbox_min();
    const gxl3d::vec4 mx = model->get_bbox_max();
    const float ex = mx.x - mn.x, ey = mx.y - mn.y, ez = mx.z - mn.z;
    const float largest = std::max(std::max(ey, ex), ez);
    const float s = 1.0f / largest;
    if (!(largest > 0.0f) || !std::isfinite(largest) || !std::isfinite(s)) {
        // One point or no vertex at all: there is no scale to normalise with.
        qLogMsg() << "Model without extent, not loaded:" << path;
        model->release(nullptr);
        return result;
    }
    float translation[16], scale[16], matrix[16];
    gxl3d::mat4_make_translation(translation, -(mn.x + mx.x) * 0.5f, -(mn.y + mx.y) * 0.5f, -(mn.z + mx.z) * 0.5f);
    gxl3d::mat4_make_scale(scale, s, s, s);
    gxl3d::mat4_multiply(matrix, scale, translation);
    qLogMsg() << "Translate & Scale matrix for normalization";
    for (int i = 0; i < 4; ++i) {
        qLogMsg().nospace() << matrix[4 * i] << " , " << matrix[4 * i + 1] << " , " << matrix[4 * i + 2] << " , "
                            << matrix[4 * i + 3];
    }
    model->transform_vertices(matrix);
    model->build_child_mesh_edges(false);
    model->update_bounding_sphere();
    model->update_bounding_box();

    // From here the meshes own the model: leaving early releases it.
    QSharedDataPointer<Mesh3D> mesh3D(new Mesh3D(model));
    if (!reached(ReadShare + WeldShare))
        return result;
    QSharedDataPointer<Mesh2D> mesh2D;
    Mesh2D::create(mesh3D, &mesh2D);
    if (!reached(ReadShare + WeldShare + TwinShare))
        return result;

    // UVs beyond the unit square are brought into it when the setting asks.
    const QRectF uvs = mesh2D.constData()->boundingRect();
    if ((uvs.x() < 0.0 || uvs.y() < 0.0 || uvs.x() + uvs.width() > 1.0 || uvs.y() + uvs.height() > 1.0)
        && rescaleUvs) {
        const QPolygonF corners({uvs.topLeft(), uvs.topRight(), uvs.bottomRight(), uvs.bottomLeft()});
        const QPolygonF square({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)});
        QTransform toSquare;
        if (QTransform::quadToQuad(corners, square, toSquare)) {
            mesh2D->transformPositions(toSquare);
            mesh2D->transformUvs(toSquare);
            mesh3D->copyUvsFrom(*mesh2D.constData());
        }
    }
    // The octree is built here rather than at the first pick, which would
    // hold the main thread for as long.
    mesh3D.constData()->object();
    const float filing = ReadShare + WeldShare + TwinShare;
    if (!mesh3D.constData()->octree()->update([&](float done) { return reached(filing + (1.0f - filing) * done); }))
        return result;
    result.mesh3D = mesh3D;
    result.mesh2D = mesh2D;
    return result;
}

void adoptOnThisThread(const MeshGeometry &geometry)
{
    gxl3d::Object *root = geometry.object();
    if (!root)
        return;
    root->set_owner_thread();
    const QVector<gxl3d::Object *> meshes = collectMeshes(root);
    for (gxl3d::Object *object : meshes) {
        object->set_owner_thread();
        if (gxl3d::MeshData *data = static_cast<gxl3d::Mesh *>(object)->get_mesh_data())
            data->set_owner_thread();
    }
}
