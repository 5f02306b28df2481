#include "surface3d/mesh3dfilepath.h"

#include "core/log.h"
#include "core/profiling.h"
#include "engine3d/core/kernel.h"
#include "engine3d/core/math.h"
#include "engine3d/scene/object.h"

#include <QtCore/QDir>
#include <QtCore/QMetaType>
#include <QtCore/QSettings>
#include <QtGui/QPolygonF>
#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>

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
    ProfilingScope scope(QStringLiteral("GXL3D Load Model"));
    const bool found = exists();
    const QString name = found ? displayName() : fileName();
    const QString folder = (found ? absoluteFolder() : fileName()) + QDir::separator();
    // Model files are text (OBJ and its material files); a zero byte means a
    // format no loader reads, so it never reaches them.
    if (isBinaryFile(folder + name))
        return;

    gxl3d::Kernel *kernel = gxl3d::Kernel::get_instance();
    kernel->start_up();
    const QByteArray nameUtf8 = name.toUtf8();
    const QByteArray folderUtf8 = folder.toUtf8();
    gxl3d::Model *model = kernel->load_model(nameUtf8.constData(), folderUtf8.constData(), folderUtf8.constData());
    if (!model)
        return;

    // Centre the model on the origin and scale it until its largest extent is 1.
    model->update_bounding_box();
    const gxl3d::vec4 mn = model->get_bbox_min();
    const gxl3d::vec4 mx = model->get_bbox_max();
    const float ex = mx.x - mn.x, ey = mx.y - mn.y, ez = mx.z - mn.z;
    const float largest = std::max(std::max(ey, ex), ez);
    const float s = 1.0f / largest;
    if (!(largest > 0.0f) || !std::isfinite(largest) || !std::isfinite(s)) {
        // One point or no vertex at all: there is no scale to normalise with.
        qLogMsg() << "Model without extent, not loaded:" << folder + name;
        model->release(nullptr);
        return;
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

    QSharedDataPointer<Mesh3D> mesh3D(new Mesh3D(model));
    QSharedDataPointer<Mesh2D> mesh2D;
    Mesh2D::create(mesh3D, &mesh2D);

    // UVs beyond the unit square are brought into it when the setting asks.
    const QRectF uvs = mesh2D.constData()->boundingRect();
    if ((uvs.x() < 0.0 || uvs.y() < 0.0 || uvs.x() + uvs.width() > 1.0 || uvs.y() + uvs.height() > 1.0)
        && QSettings().value(QStringLiteral("RescaleSurface3DUvs"), true).toBool()) {
        const QPolygonF corners({uvs.topLeft(), uvs.topRight(), uvs.bottomRight(), uvs.bottomLeft()});
        const QPolygonF square({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)});
        QTransform toSquare;
        if (QTransform::quadToQuad(corners, square, toSquare)) {
            mesh2D->transformPositions(toSquare);
            mesh2D->transformUvs(toSquare);
            mesh3D->copyUvsFrom(*mesh2D.constData());
        }
    }
    m_mesh3D = mesh3D;
    m_mesh2D = mesh2D;
}

void Mesh3DFilePath::setMeshes(const QSharedDataPointer<Mesh3D> &mesh3D, const QSharedDataPointer<Mesh2D> &mesh2D)
{
    if (m_mesh3D != mesh3D)
        m_mesh3D = mesh3D;
    if (m_mesh2D != mesh2D)
        m_mesh2D = mesh2D;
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
    static const int type = qRegisterMetaType<QSharedDataPointer<Mesh3D>>("QSharedDataPointer<Mesh3D>");
    Q_UNUSED(type);
    return QVariant::fromValue(entry(index.row()).mesh3D());
}
