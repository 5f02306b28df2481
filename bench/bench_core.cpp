// Framework hot paths: the observer walk (every device value, every source
// change) and the geometry helpers the editors call per mouse move.
// Each pair has a reference run in the same binary; compare the ratio, not the times.
#include "core/geometry.h"
#include "core/observers.h"

#include <benchmark/benchmark.h>
#include <boost/bind/bind.hpp>
#include <boost/function.hpp>

#include <QtCore/QPointF>
#include <QtCore/QtMath>
#include <QtGui/QPolygonF>

#include <vector>

namespace {

class Subject : public CFObservableObject<Subject>
{
public:
    long counter = 0;
};

// The callback increments the counter of the subject it is handed, so the walk and the plain
// vector do the same work per call and leave a result that can be observed.
class Watcher : public CFObjectObserver<Subject>
{
public:
    void changed(Subject &subject) { ++subject.counter; }
};

void observerWalk(benchmark::State &state)
{
    Subject subject;
    // Sized once and never grown, because the bound callbacks keep pointers to the elements. Being
    // declared after the subject, the watchers are destroyed before it.
    std::vector<Watcher> watchers(size_t(state.range(0)));
    for (Watcher &watcher : watchers)
        subject.addObserver(&watcher, boost::bind(&Watcher::changed, &watcher, boost::placeholders::_1));
    for (auto _ : state)
        subject.notify();
    benchmark::DoNotOptimize(subject.counter);
    // Counts callbacks, not walks: 1000 iterations over 256 watchers are 256,000 items, so the
    // rates of different sizes compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(observerWalk)->Arg(1)->Arg(16)->Arg(256);

// Reference: the same callbacks called from a plain vector, no cursor.
void referenceCallbackVector(benchmark::State &state)
{
    Subject subject;
    std::vector<Watcher> watchers(size_t(state.range(0)));
    // The same bound call in the same kind of wrapper as a plain list; nothing is registered with
    // the subject here.
    std::vector<boost::function<void(Subject &)>> callbacks;
    for (Watcher &watcher : watchers)
        callbacks.push_back(boost::bind(&Watcher::changed, &watcher, boost::placeholders::_1));
    for (auto _ : state)
        for (const auto &callback : callbacks)
            callback(subject);
    benchmark::DoNotOptimize(subject.counter);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(referenceCallbackVector)->Arg(1)->Arg(16)->Arg(256);

// Points evenly spaced on a circle of radius 100 around the origin, the first not repeated at the
// end. Four points give (100, 0), (0, 100), (-100, 0) and (0, -100), up to rounding; zero gives an
// empty polygon.
QPolygonF circlePolygon(int points)
{
    QPolygonF polygon;
    for (int i = 0; i < points; ++i) {
        const double angle = 2 * M_PI * i / points;
        polygon << QPointF(std::cos(angle) * 100, std::sin(angle) * 100);
    }
    return polygon;
}

void signedDistanceToPolygonBench(benchmark::State &state)
{
    const QPolygonF polygon = circlePolygon(int(state.range(0)));
    QPointF probe(13.5, -7.25);
    for (auto _ : state) {
        benchmark::DoNotOptimize(signedDistanceToPolygon(probe, polygon));
        // Changes the input every iteration so the result cannot be computed once and reused, yet
        // a million iterations move the probe by only 0.001.
        probe.rx() += 1e-9;
    }
}
BENCHMARK(signedDistanceToPolygonBench)->Arg(4)->Arg(64)->Arg(1024);

void nearestPointBench(benchmark::State &state)
{
    const QPolygonF polygon = circlePolygon(int(state.range(0)));
    QPointF probe(13.5, -7.25);
    for (auto _ : state) {
        benchmark::DoNotOptimize(nearestPoint(polygon, probe));
        probe.rx() += 1e-9;
    }
}
BENCHMARK(nearestPointBench)->Arg(4)->Arg(64)->Arg(1024);

void convexHullBench(benchmark::State &state)
{
    QPolygonF points = circlePolygon(int(state.range(0)));
    // The even points drop to radius 50, so 64 points leave 32 on the hull. With only four points
    // the halved ones would still be corners, so small sizes would not test this.
    for (int i = 0; i < points.size(); i += 2)
        points[i] *= 0.5; // every other point inside the hull
    for (auto _ : state)
        benchmark::DoNotOptimize(convexHull(points));
}
BENCHMARK(convexHullBench)->Arg(64)->Arg(1024);

// Reference for the helpers: one squared distance per vertex, nothing else.
void referenceVertexScan(benchmark::State &state)
{
    const QPolygonF polygon = circlePolygon(int(state.range(0)));
    QPointF probe(13.5, -7.25);
    for (auto _ : state) {
        // Larger than any squared distance here, so the first vertex replaces it. Edges and square
        // roots are left out, which makes this a floor for a linear pass.
        double best = 1e300;
        for (const QPointF &p : polygon) {
            const double dx = p.x() - probe.x();
            const double dy = p.y() - probe.y();
            best = std::min(best, dx * dx + dy * dy);
        }
        benchmark::DoNotOptimize(best);
        probe.rx() += 1e-9;
    }
}
BENCHMARK(referenceVertexScan)->Arg(4)->Arg(64)->Arg(1024);

} // namespace

// No application object is needed: QPointF and QPolygonF are plain value types.
BENCHMARK_MAIN();
