// The 3D surface item's vertex editing against its bare parts, in one run:
//  - a hover step over a model of about 100 000 triangles (a sphere of 224 x
//    224 quads): the scene's mouse move reaching the item, the mesh pick, the
//    refinement to a vertex, edge or flat face group and the preview rebuilt,
//    alternating between two points so that the preview changes every step,
//    against the engine's picker alone (Mesh3D::pick) on the same rays. The
//    ratio should stay at or below 1.5.
//  - 2,000 selected vertex handles of one mesh item built and painted (item
//    and handles created, placed on their projected vertices, the scene
//    painted into a QImage, then deleted) against as many 12-pixel
//    QGraphicsEllipseItems that ignore transformations. The ratio should stay
//    at or below 2.
// Five rounds alternate the two sides of each; the medians and the load
// average are printed. Needs a display (xvfb-run) for the widgets.
#include "bench/benchstats.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicssurface3ditem.h"
#include "editor/items/graphicssurface3dmeshitem.h"
#include "engine3d/mesh/meshsphere.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/raypicker.h"
#include "surface3d/surface3d.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEllipseItem>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 5;
constexpr int HoverSteps = 200;
constexpr int HandleBatches = 5;
constexpr int HandleCount = 2000;

using Clock = std::chrono::steady_clock;
using benchstats::loadAverage;
using benchstats::median;

double secondsSince(const Clock::time_point &start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

gxl3d::vec4 point4(const QVector3D &v)
{
    return gxl3d::vec4{ v.x(), v.y(), v.z(), 1.0f };
}

gxl3d::vec4 direction4(const QVector3D &v)
{
    return gxl3d::vec4{ v.x(), v.y(), v.z(), 0.0f };
}

// The ray the surface casts through a stage point, starting where it enters
// the unit sphere about the model (every model is normalised into the unit
// cube).
gxl3d::Ray rayThrough(Surface3D &surface, const QPointF &point)
{
    const QDoubleMatrix4x4 inverse = surface.inverseTransform3D();
    const QVector3D a = inverse.map(QVector3D(float(point.x()), float(point.y()), 10.0f));
    const QVector3D b = inverse.map(QVector3D(float(point.x()), float(point.y()), 9.0f));
    const QVector3D direction = (b - a).normalized();
    const float along = -QVector3D::dotProduct(a, direction);
    const QVector3D closest = a + direction * along;
    const float half = std::sqrt(std::max(0.0f, 1.0f - closest.lengthSquared()));
    gxl3d::Ray ray;
    ray.origin = point4(a + direction * (along - half));
    ray.direction = direction4(direction);
    return ray;
}

void moveMouse(GraphicsScene &scene, const QPointF &scenePoint)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseMove);
    event.setScenePos(scenePoint);
    event.setLastScenePos(scenePoint);
    event.setButtons(Qt::NoButton);
    QApplication::sendEvent(&scene, &event);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);

    auto *sphere = new gxl3d::MeshSphere;
    sphere->set_params(224, 224, 0.5f);
    sphere->update_geometry();
    sphere->build_edges(false);
    auto *model = new gxl3d::Model;
    model->add_child(sphere);
    model->update_bounding_box();
    model->update_bounding_sphere();
    Mesh3DFilePath entry(QStringLiteral("Sphere"));
    QSharedDataPointer<Mesh3D> mesh3D(new Mesh3D(model));
    QSharedDataPointer<Mesh2D> mesh2D;
    Mesh2D::create(mesh3D, &mesh2D);
    entry.setMeshes(mesh3D, mesh2D);
    std::printf("triangles: %u\n", unsigned(sphere->get_num_faces()));

    Document document;
    GraphicsScene scene;
    scene.setDocument(&document);
    scene.setStageRect(0, 0, 1600, 1200);
    GraphicsView view(&scene, nullptr);
    view.resize(1600, 1200);
    view.setTransform(QTransform());
    view.centerOn(800, 600);

    // The model in the document's list, so that the surface keeps its meshes.
    document._addMesh3DFile(entry);
    auto *surface = new Surface3D;
    surface->setMesh(entry, entry.mesh3D(), entry.mesh2D());
    surface->setPosition(scene.mapToNormalized(QPointF(800, 600)));
    surface->setScale(1.5);
    surface->setTransformMode(2);
    surface->setEditMode3D(Surface3D::EditMode3DMesh);
    surface->setEditMode(2);
    document.beginSurfaceInsertion(0);
    document._insertSurface(0, -1, surface);
    document.endSurfaceInsertion();
    document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
    auto *item = dynamic_cast<GraphicsSurface3DItem *>(scene.surfaceItems().value(0));
    if (!item || !item->isSurfaceSelected() || item->editMode() != 2) {
        std::fprintf(stderr, "bench_surface3ditem: no 3D item in mesh editing\n");
        return 1;
    }

    // Two points on the sphere's face, a few pixels from its centre.
    const QRectF outline = item->outlineRect();
    const QPointF hoverPoints[2] = { outline.center() + QPointF(-23, 11), outline.center() + QPointF(31, -17) };
    QPointF normalized[2];
    gxl3d::Ray rays[2];
    for (int k = 0; k < 2; ++k) {
        normalized[k] = scene.mapToNormalized(hoverPoints[k]);
        rays[k] = rayThrough(*surface, normalized[k]);
    }
    const Mesh3D *mesh = surface->mesh3D().constData();
    if (!mesh) {
        std::fprintf(stderr, "bench_surface3ditem: the surface has no mesh\n");
        return 1;
    }
    int hits = 0;
    auto hover = [&](int step) { moveMouse(scene, hoverPoints[step % 2]); };
    auto pickOnly = [&](int step) {
        gxl3d::RayHit hit;
        hit.origin = rays[step % 2].origin;
        hit.direction = rays[step % 2].direction;
        hit.found = false;
        hit.distance = FLT_MAX;
        hit.stop_at_first = false;
        hit.kind = 3;
        hits += mesh->pick(rays[step % 2], hit) ? 1 : 0;
    };
    hover(0);
    hover(1);
    pickOnly(0);
    if (!item->hoverMeshItem()) {
        std::fprintf(stderr, "bench_surface3ditem: the hover shows no preview\n");
        return 1;
    }

    std::vector<double> hoverTimes;
    std::vector<double> pickTimes;
    std::vector<double> hoverRatios;
    for (int round = 0; round < Rounds; ++round) {
        double times[2] = { 0.0, 0.0 };
        for (int half = 0; half < 2; ++half) {
            const bool itemNow = (half == 0) == (round % 2 == 0);
            const Clock::time_point start = Clock::now();
            for (int step = 0; step < HoverSteps; ++step) {
                if (itemNow)
                    hover(step);
                else
                    pickOnly(step);
            }
            times[itemNow ? 0 : 1] = secondsSince(start);
        }
        hoverTimes.push_back(times[0] / HoverSteps * 1e6);
        pickTimes.push_back(times[1] / HoverSteps * 1e6);
        hoverRatios.push_back(times[0] / times[1]);
    }
    std::printf("hover step %8.1f us, Mesh3D::pick %8.1f us, ratio %5.2f (median of %d rounds), load %.2f\n",
        median(hoverTimes), median(pickTimes), median(hoverRatios), Rounds, loadAverage());
    moveMouse(scene, QPointF(5, 5));

    // --- 2,000 selected vertex handles --------------------------------------------
    QVector<int> vertices;
    for (int v = 0; vertices.size() < HandleCount && surface->hasVertex(0, v); v += 7)
        vertices.append(v);
    QImage image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    const QRectF target(0, 0, 1600, 1200);
    auto paintScene = [&]() {
        image.fill(Qt::black);
        QPainter painter(&image);
        scene.render(&painter, target, target);
    };
    auto meshHandles = [&]() {
        auto *pick = new GraphicsSurface3DMeshItem(Qt::red, item, false, item->meshGroup());
        pick->setMeshIndex(0);
        pick->setVertices(vertices);
        item->adoptMeshItem(pick);
        paintScene();
        item->clearMeshSelection();
    };
    auto holder = new QGraphicsRectItem;
    scene.addItem(holder);
    auto ellipses = [&]() {
        std::vector<QGraphicsEllipseItem *> made;
        made.reserve(size_t(vertices.size()));
        for (int v : vertices) {
            auto *ellipse = new QGraphicsEllipseItem(QRectF(-6, -6, 12, 12), holder);
            ellipse->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable
                | QGraphicsItem::ItemIsFocusable | QGraphicsItem::ItemIgnoresTransformations
                | QGraphicsItem::ItemSendsGeometryChanges);
            ellipse->setPen(QPen(QColor(11, 215, 243), 0));
            ellipse->setPos(item->mapToScene(item->vertexItemPoint(false, 0, v)));
            made.push_back(ellipse);
        }
        paintScene();
        for (QGraphicsEllipseItem *ellipse : made)
            delete ellipse;
    };
    meshHandles();
    ellipses();

    std::vector<double> handleTimes;
    std::vector<double> ellipseTimes;
    std::vector<double> handleRatios;
    for (int round = 0; round < Rounds; ++round) {
        double times[2] = { 0.0, 0.0 };
        for (int half = 0; half < 2; ++half) {
            const bool itemNow = (half == 0) == (round % 2 == 0);
            const Clock::time_point start = Clock::now();
            for (int batch = 0; batch < HandleBatches; ++batch) {
                if (itemNow)
                    meshHandles();
                else
                    ellipses();
            }
            times[itemNow ? 0 : 1] = secondsSince(start);
        }
        handleTimes.push_back(times[0] / HandleBatches * 1e3);
        ellipseTimes.push_back(times[1] / HandleBatches * 1e3);
        handleRatios.push_back(times[0] / times[1]);
    }
    std::printf("%d vertex handles %7.2f ms, %d ellipses %7.2f ms, ratio %5.2f (median of %d rounds), load %.2f\n",
        vertices.size(), median(handleTimes), vertices.size(), median(ellipseTimes), median(handleRatios), Rounds,
        loadAverage());
    std::printf("picks that hit: %d\n", hits);
    return 0;
}
