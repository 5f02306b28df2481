// Surface geometry on the edit path: rebuilding a warped quad's drawn mesh after
// a grid edit, and tessellating a free polygon. Each has a reference run in
// the same binary (a plain loop over the same number of vertices); compare ratios.
#include "surfaces/polygon.h"
#include "surfaces/quad.h"

#include <benchmark/benchmark.h>

#include <QtCore/QtMath>
#include <QtWidgets/QApplication>

#include <cmath>

namespace {

Quad *bezierQuad(int cells, int subdivision)
{
    Quad *quad = new Quad(QStringLiteral("bench"));
    quad->setWarpingEnabled(true);
    quad->setWarpingSize(QSize(cells, cells));
    quad->setBezierEnabled(true);
    quad->setSubdivisionLevel(subdivision);
    quad->markMeshDirty();
    quad->updateMesh();
    return quad;
}

void meshRebuild(benchmark::State &state)
{
    std::unique_ptr<Quad> quad(bezierQuad(16, 16));
    int step = 0;
    for (auto _ : state) {
        // A grid edit marks the whole mesh; the next reader rebuilds it.
        quad->setWarpingPosition(24, 24, QPointF(0.001 * (step++ % 7), 0.0));
        quad->markMeshDirty();
        benchmark::DoNotOptimize(quad->meshVertices().constData());
    }
    state.SetItemsProcessed(state.iterations() * quad->meshVertices().size());
}
BENCHMARK(meshRebuild)->Unit(benchmark::kMicrosecond);

// Reference: one bilinear evaluation per drawn vertex of the same mesh.
void referenceBilinearFill(benchmark::State &state)
{
    const int side = 16 * 16 + 1;
    QVector<QVector2D> vertices(side * side);
    for (auto _ : state) {
        for (int y = 0; y < side; ++y) {
            const float v = float(y) / (side - 1);
            for (int x = 0; x < side; ++x) {
                const float u = float(x) / (side - 1);
                vertices[x + y * side] = QVector2D(-1 + 2 * u + 0.01f * u * v, 1 - 2 * v);
            }
        }
        benchmark::DoNotOptimize(vertices.constData());
    }
    state.SetItemsProcessed(state.iterations() * vertices.size());
}
BENCHMARK(referenceBilinearFill)->Unit(benchmark::kMicrosecond);

QPolygonF star(int points)
{
    QPolygonF polygon;
    for (int i = 0; i < points; ++i) {
        const double angle = 2 * M_PI * i / points;
        const double radius = (i % 2) ? 0.5 : 1.0;
        polygon << QPointF(std::cos(angle) * radius, std::sin(angle) * radius);
    }
    return polygon;
}

void tessellation(benchmark::State &state)
{
    const QPolygonF outline = star(int(state.range(0)));
    QPolygonF uvs;
    for (const QPointF &p : outline)
        uvs << (p + QPointF(1, 1)) / 2;
    K4::Polygon polygon;
    polygon.setPolygonUvs(uvs);
    polygon.setPositions(outline);
    for (auto _ : state) {
        polygon.setInverted(false); // marks the tessellation dirty
        polygon.setPositions(outline);
        polygon.tessellate();
        benchmark::DoNotOptimize(polygon.primitiveVertices().constData());
    }
}
BENCHMARK(tessellation)->Arg(200)->Unit(benchmark::kMicrosecond);

// Reference: a triangle fan over the same points (what a convex outline costs).
void referenceFan(benchmark::State &state)
{
    const QPolygonF outline = star(int(state.range(0)));
    QVector<double> vertices;
    for (auto _ : state) {
        vertices.clear();
        for (int i = 1; i + 1 < outline.size(); ++i)
            for (const QPointF &p : {outline[0], outline[i], outline[i + 1]})
                vertices << p.x() << p.y() << (p.x() + 1) / 2 << (p.y() + 1) / 2;
        benchmark::DoNotOptimize(vertices.constData());
    }
}
BENCHMARK(referenceFan)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
