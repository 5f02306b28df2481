// Model loading and edge building of the 3D engine against bare references.
// Each pair runs in the same binary; compare the ratio, not the times:
// the OBJ load of a 200,000-triangle file against a bare std::from_chars scan
// of its numbers, and build_edges(true) on the loaded mesh, and on the copy
// a UV mesh starts from, against a hash-map weld of its positions.
// objLoadAgainstScan runs the load and the scan in alternating rounds and
// reports the medians' ratios, user and system CPU apart (clearing the pages
// of the new vertex store is system time), with the machine's load;
// objFirstLoadAgainstScan does the same with each round in a process of its
// own, as the first model a show loads, whose every page is new.
#include "bench/benchstats.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/plugins/loader3dobj.h"
#include "engine3d/resources/material.h"
#include "engine3d/scene/object.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// A 250 x 400 grid of quads with texture coordinates and normals, each quad
// one face of four corners: 200,000 triangles.
const std::string &objPath()
{
    static std::string path;
    if (!path.empty())
        return path;
    char dir[] = "/tmp/bench_engine3d.XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    path = std::string(dir) + "/grid.obj";
    const int nx = 250, ny = 400;
    std::string text;
    text.reserve(16 << 20);
    char line[128];
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", i * 0.01, j * 0.01, ((i * 7 + j * 3) % 11) * 0.001);
            text += line;
        }
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(i) / nx, double(j) / ny);
            text += line;
        }
    text += "vn 0 0 1\n";
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int a = j * (nx + 1) + i + 1, b = a + 1, c = a + nx + 2, d = a + nx + 1;
            std::snprintf(line, sizeof line, "f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, b, b, c, c, d, d);
            text += line;
        }
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

// The user's path: the whole OBJ load into a model, released after. False
// when the load failed.
bool loadObjOnce(const std::string &path)
{
    gxl3d::Model *model = new gxl3d::Model;
    gxl3d::Loader3D_OBJ loader;
    const bool loaded = loader.load(model, path.c_str());
    benchmark::DoNotOptimize(model->get_num_children());
    model->release(nullptr);
    return loaded;
}

// Reference: read the file and convert every number in it, nothing kept.
double scanNumbersOnce(const std::string &path)
{
    std::string text;
    FILE *f = std::fopen(path.c_str(), "rb");
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    double sum = 0.0;
    const char *p = text.data(), *end = p + text.size();
    while (p < end) {
        if ((*p >= '0' && *p <= '9') || *p == '-') {
            float v = 0.0f;
            auto r = std::from_chars(p, end, v);
            sum += v;
            p = r.ptr > p ? r.ptr : p + 1;
        } else {
            ++p;
        }
    }
    return sum;
}

void objLoad(benchmark::State &state)
{
    const std::string &path = objPath();
    for (auto _ : state) {
        if (!loadObjOnce(path))
            state.SkipWithError("load failed");
    }
}
BENCHMARK(objLoad)->Unit(benchmark::kMillisecond);

void referenceFromCharsScan(benchmark::State &state)
{
    const std::string &path = objPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(scanNumbersOnce(path));
}
BENCHMARK(referenceFromCharsScan)->Unit(benchmark::kMillisecond);

// The seconds of one round: wall clock, user and system CPU of the process.
struct RoundTimes
{
    double wall = 0.0;
    double user = 0.0;
    double system = 0.0;
};

double cpuSeconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

template <class Work>
RoundTimes timeRound(Work work)
{
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &after);
    RoundTimes times;
    times.wall = std::chrono::duration<double>(stop - start).count();
    times.user = cpuSeconds(after.ru_utime) - cpuSeconds(before.ru_utime);
    times.system = cpuSeconds(after.ru_stime) - cpuSeconds(before.ru_stime);
    return times;
}

// One round of the load or the scan in a new process running this program
// (see main): every page the round writes is new to it, as for the first
// model a show loads, where rounds in one process reuse what the round
// before freed. False when the process could not be started, the work
// failed or the process did not report.
bool timeRoundInNewProcess(const char *kind, const std::string &path, RoundTimes &times)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        if (dup2(fds[1], STDOUT_FILENO) < 0)
            _exit(1);
        char program[] = "bench_engine3d", round[] = "--round";
        std::string kindArg(kind), pathArg(path);
        char *args[] = {program, round, &kindArg[0], &pathArg[0], nullptr};
        execv("/proc/self/exe", args);
        _exit(1);
    }
    close(fds[1]);
    std::string report;
    char buffer[256];
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        report.append(buffer, size_t(got));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
        && std::sscanf(report.c_str(), "%lf %lf %lf", &times.wall, &times.user, &times.system) == 3;
}

// The load and the scan in alternating rounds, each round in this process
// or, with `fresh`, in a new process of its own; the counters are the medians
// (milliseconds) and their ratios, load over scan.
void loadAgainstScan(benchmark::State &state, bool fresh)
{
    const std::string &path = objPath();
    const int rounds = 9;
    std::vector<double> loadWall, loadUser, loadSystem, scanWall, scanUser, scanSystem;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            RoundTimes loaded, scanned;
            bool ok = true;
            if (fresh) {
                ok = timeRoundInNewProcess("load", path, loaded) && timeRoundInNewProcess("scan", path, scanned);
            } else {
                loaded = timeRound([&] { ok = loadObjOnce(path); });
                scanned = timeRound([&] { benchmark::DoNotOptimize(scanNumbersOnce(path)); });
            }
            if (!ok) {
                state.SkipWithError(fresh ? "a round in a new process failed" : "load failed");
                return;
            }
            loadWall.push_back(loaded.wall);
            loadUser.push_back(loaded.user);
            loadSystem.push_back(loaded.system);
            scanWall.push_back(scanned.wall);
            scanUser.push_back(scanned.user);
            scanSystem.push_back(scanned.system);
        }
    }
    using benchstats::median;
    const double ms = 1000.0;
    state.counters["load_wall_ms"] = median(loadWall) * ms;
    state.counters["load_user_ms"] = median(loadUser) * ms;
    state.counters["load_sys_ms"] = median(loadSystem) * ms;
    state.counters["scan_wall_ms"] = median(scanWall) * ms;
    state.counters["scan_user_ms"] = median(scanUser) * ms;
    state.counters["scan_sys_ms"] = median(scanSystem) * ms;
    state.counters["wall_ratio"] = median(loadWall) / median(scanWall);
    state.counters["user_ratio"] = median(loadUser) / median(scanUser);
    state.counters["loadavg"] = benchstats::loadAverage();
}

void objLoadAgainstScan(benchmark::State &state)
{
    loadAgainstScan(state, false);
}
BENCHMARK(objLoadAgainstScan)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first load of a process: the pages of the model, the file and the
// scan's text are all new.
void objFirstLoadAgainstScan(benchmark::State &state)
{
    loadAgainstScan(state, true);
}
BENCHMARK(objFirstLoadAgainstScan)->Unit(benchmark::kMillisecond)->Iterations(1);

gxl3d::Model *loadedGrid()
{
    static gxl3d::Model *model = nullptr;
    if (!model) {
        model = new gxl3d::Model;
        gxl3d::Loader3D_OBJ loader;
        loader.load(model, objPath().c_str());
    }
    return model;
}

// Times build_edges(true) on fresh copies of `source`, the copying and
// freeing left out.
void timeBuildEdgesOfCopies(benchmark::State &state, gxl3d::Mesh *source)
{
    for (auto _ : state) {
        state.PauseTiming();
        gxl3d::Mesh *mesh = new gxl3d::Mesh;
        mesh->copy_geometry(source);
        state.ResumeTiming();
        mesh->build_edges(true);
        benchmark::DoNotOptimize(mesh->get_num_edges());
        state.PauseTiming();
        mesh->release(nullptr);
        state.ResumeTiming();
    }
}

// The loaded mesh has no edges yet: everything is built into new memory.
void buildEdges(benchmark::State &state)
{
    timeBuildEdgesOfCopies(state, static_cast<gxl3d::Mesh *>(loadedGrid()->Node::get_child(0)));
}
BENCHMARK(buildEdges)->Unit(benchmark::kMillisecond);

// The UV mesh of a loaded model takes this path: the model's meshes have
// their edges built without texture coordinates at load, the UV mesh is a
// copy of one of them (its arrays copied with it) whose edges are then built
// again with them.
void buildEdgesOfCopy(benchmark::State &state)
{
    gxl3d::Mesh *loaded = new gxl3d::Mesh;
    loaded->copy_geometry(static_cast<gxl3d::Mesh *>(loadedGrid()->Node::get_child(0)));
    loaded->build_edges(false);
    timeBuildEdgesOfCopies(state, loaded);
    loaded->release(nullptr);
}
BENCHMARK(buildEdgesOfCopy)->Unit(benchmark::kMillisecond);

// Reference: weld the same positions through a hash map keyed on their bits.
void referenceHashWeld(benchmark::State &state)
{
    gxl3d::Mesh *source = static_cast<gxl3d::Mesh *>(loadedGrid()->Node::get_child(0));
    const gxl3d::MeshData *d = source->get_mesh_data();
    const size_t n = d->get_num_vertices();
    struct Key
    {
        float x, y, z;
        bool operator==(const Key &o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct Hash
    {
        size_t operator()(const Key &k) const
        {
            uint32_t b[3];
            std::memcpy(b, &k, sizeof b);
            return (size_t(b[0]) * 73856093u) ^ (size_t(b[1]) * 19349663u) ^ (size_t(b[2]) * 83492791u);
        }
    };
    for (auto _ : state) {
        std::unordered_map<Key, uint32_t, Hash> map;
        map.reserve(n);
        std::vector<uint32_t> rep(n);
        for (size_t i = 0; i < n; ++i) {
            const gxl3d::vec3 p = d->get_position(i);
            rep[i] = map.emplace(Key{p.x, p.y, p.z}, uint32_t(i)).first->second;
        }
        benchmark::DoNotOptimize(rep.data());
    }
}
BENCHMARK(referenceHashWeld)->Unit(benchmark::kMillisecond);

// A round of objFirstLoadAgainstScan, in the process started for it: its
// times in seconds on standard output, wall user system.
int runRound(const std::string &kind, const std::string &path)
{
    bool ok = true;
    const RoundTimes times = timeRound([&] {
        if (kind == "load")
            ok = loadObjOnce(path);
        else
            benchmark::DoNotOptimize(scanNumbersOnce(path));
    });
    std::printf("%.9f %.9f %.9f\n", times.wall, times.user, times.system);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--round") == 0)
        return runRound(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
