// The mesh octree and the copies of shared meshes, measured against their
// plain alternatives:
// - 1000 ray queries on a 100k-face model through the octree against every
//   face through the engine's triangle test (target ratio <= 0.05);
// - the build over 20k copies of one large triangle against the build over
//   as many faces of a sphere;
// - duplicating a 100k-vertex Mesh3D and Mesh2D against a memcpy of their
//   vertex and face arrays (target <= 5x).
// Prints the times and the ratios, with the machine's load.
#include "bench/benchstats.h"
#include "engine3d/core/math.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/raypicker.h"
#include "surface3d/mesh3d.h"
#include "surface3d/meshoctree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRandomGenerator>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace {

using Clock = std::chrono::steady_clock;
using benchstats::loadAverage;
using benchstats::median;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// A closed bumpy sphere of n x n quads (2 n^2 faces, (n + 1)^2 vertices) with UVs.
gxl3d::Model *bumpySphere(int n)
{
    auto *mesh = new gxl3d::Mesh;
    const size_t vertices = size_t(n + 1) * size_t(n + 1);
    mesh->alloc_vertices(vertices);
    for (int i = 0; i <= n; ++i) {
        const double theta = M_PI * i / n;
        for (int j = 0; j <= n; ++j) {
            const double phi = 2.0 * M_PI * j / n;
            const double r = 0.4 + 0.05 * std::sin(5.0 * theta) * std::cos(3.0 * phi);
            const size_t k = size_t(i) * size_t(n + 1) + size_t(j);
            mesh->get_mesh_data()->set_position(k, gxl3d::vec3{float(r * std::sin(theta) * std::cos(phi)),
                                                               float(r * std::sin(theta) * std::sin(phi)),
                                                               float(r * std::cos(theta))});
            mesh->set_vertex_uv(k, gxl3d::vec4{float(j) / n, float(i) / n, 0.0f, 1.0f}, 0);
        }
    }
    mesh->alloc_faces(size_t(2) * size_t(n) * size_t(n), true);
    size_t f = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const uint32_t a = uint32_t(i * (n + 1) + j), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
            mesh->set_face(f++, a, c, b);
            mesh->set_face(f++, b, c, d);
        }
    }
    mesh->build_edges(false);
    auto *model = new gxl3d::Model;
    model->add_child(mesh);
    model->update_bounding_box();
    model->update_bounding_sphere();
    return model;
}

struct Ray
{
    gxl3d::vec4 origin;
    gxl3d::vec4 direction;
};

std::vector<Ray> seededRays(int count)
{
    QRandomGenerator random(7);
    auto uniform = [&](double lo, double hi) { return float(lo + (hi - lo) * random.generateDouble()); };
    std::vector<Ray> rays;
    for (int r = 0; r < count; ++r) {
        gxl3d::vec4 o{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), 1.0f};
        const float length = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
        o = gxl3d::vec4{o.x / length * 1.5f, o.y / length * 1.5f, o.z / length * 1.5f, 1.0f};
        const gxl3d::vec4 t{uniform(-0.4, 0.4), uniform(-0.4, 0.4), uniform(-0.4, 0.4), 1.0f};
        rays.push_back(Ray{o, gxl3d::vec4{t.x - o.x, t.y - o.y, t.z - o.z, 0.0f}});
    }
    return rays;
}

float bruteForce(gxl3d::Mesh *mesh, const Ray &ray)
{
    float best = FLT_MAX;
    const uint32_t faces = mesh->get_num_faces();
    for (uint32_t f = 0; f < faces; ++f) {
        uint32_t a, b, c;
        mesh->get_face_indices(f, a, b, c);
        const gxl3d::vec4 p[3] = {mesh->get_vertex_position(a), mesh->get_vertex_position(b),
                                  mesh->get_vertex_position(c)};
        float t = 0.0f;
        if (gxl3d::ray_intersects_triangle(ray.origin.ptr(), ray.direction.ptr(), p[0].ptr(), p[1].ptr(), p[2].ptr(),
                                           &t)
            && t > 0.0f && t < best)
            best = t;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(&quiet);

    // 224 x 224 quads: 100352 faces, 50625 vertices; 317 x 317: 100489 vertices.
    QSharedDataPointer<Mesh3D> mesh(new Mesh3D(bumpySphere(224)));
    auto *triangles = static_cast<gxl3d::Mesh *>(mesh.constData()->object()->gxl3d::Node::get_child(0));
    const std::vector<Ray> rays = seededRays(1000);

    Clock::time_point start = Clock::now();
    mesh.constData()->octree()->update();
    const double build = seconds(start);

    // The octree's rays and the brute force alternate within each round;
    // medians of the rounds.
    const int rayRounds = 5;
    std::vector<double> octreeTimes, bruteTimes;
    int octreeHits = 0, bruteHits = 0;
    for (int r = 0; r < rayRounds; ++r) {
        start = Clock::now();
        octreeHits = 0;
        for (const Ray &ray : rays) {
            gxl3d::RayHit hit;
            octreeHits += mesh.constData()->intersectRay(Vec3d(ray.origin.x, ray.origin.y, ray.origin.z),
                                                         Vec3d(ray.direction.x, ray.direction.y, ray.direction.z), hit);
        }
        octreeTimes.push_back(seconds(start));
        start = Clock::now();
        bruteHits = 0;
        for (const Ray &ray : rays)
            bruteHits += bruteForce(triangles, ray) < FLT_MAX;
        bruteTimes.push_back(seconds(start));
    }
    const double octree = median(octreeTimes), brute = median(bruteTimes);

    std::printf("octree on %u faces: build %.3f s; 1000 rays %.4f s (%d hits), brute force %.3f s (%d hits), "
                "ratio %.4f (target <= 0.05); medians of %d rounds, load %.2f\n",
                triangles->get_num_faces(), build, octree, octreeHits, brute, bruteHits, octree / brute, rayRounds,
                loadAverage());

    // Copies of one large triangle (as a damaged or hostile file may hold)
    // against the sphere's faces, as many: the build costs per face alike.
    {
        const uint32_t faces = triangles->get_num_faces() / 5;
        auto *copies = new gxl3d::Mesh;
        copies->alloc_vertices(3);
        copies->get_mesh_data()->set_position(0, gxl3d::vec3{0, 0, 0});
        copies->get_mesh_data()->set_position(1, gxl3d::vec3{1, 0, 0});
        copies->get_mesh_data()->set_position(2, gxl3d::vec3{0, 1, 1});
        copies->alloc_faces(faces);
        for (uint32_t f = 0; f < faces; ++f)
            copies->set_face(f, 0, 1, 2);
        copies->update_bounding_box();
        auto *model = new gxl3d::Model;
        model->add_child(copies);
        model->update_bounding_box();
        QSharedDataPointer<Mesh3D> copied(new Mesh3D(model));
        QSharedDataPointer<Mesh3D> sphere(new Mesh3D(bumpySphere(int(std::sqrt(faces / 2.0)))));
        copied.constData()->object();
        sphere.constData()->object();
        std::vector<double> copiesTimes, sphereTimes;
        for (int r = 0; r < 3; ++r) {
            copied.constData()->octree()->markDirty();
            start = Clock::now();
            copied.constData()->octree()->update();
            copiesTimes.push_back(seconds(start));
            sphere.constData()->octree()->markDirty();
            start = Clock::now();
            sphere.constData()->octree()->update();
            sphereTimes.push_back(seconds(start));
        }
        const double copiesBuild = median(copiesTimes), sphereBuild = median(sphereTimes);
        std::printf("octree build of %u copies of a large triangle %.3f s (%zu references), of %u sphere faces "
                    "%.3f s: ratio %.2f; medians of 3 rounds, load %.2f\n",
                    faces, copiesBuild, copied.constData()->octree()->leafReferenceCount(),
                    sphere.constData()->object()->get_num_faces(sphere.constData()->object()), sphereBuild,
                    copiesBuild / sphereBuild, loadAverage());
    }

    // Copies of a 100k-vertex pair.
    QSharedDataPointer<Mesh3D> big(new Mesh3D(bumpySphere(316)));
    QSharedDataPointer<Mesh2D> big2D;
    Mesh2D::create(big, &big2D);
    auto *source = static_cast<gxl3d::Mesh *>(big.constData()->object()->gxl3d::Node::get_child(0));
    const size_t vertices = source->get_num_vertices();
    // Each vertex's six attributes (position, normal, colour, two UVs, tangent)
    // as four floats, and three 32-bit indices per face.
    const size_t bytes = vertices * 6 * sizeof(gxl3d::vec4) + size_t(source->get_num_faces()) * 3 * sizeof(uint32_t);
    // Into fresh memory each round, as any copy has to fill new pages. The
    // pages are mapped for the round and returned after it: the C allocator
    // would otherwise hand the previous round's pages back from its heap.
    std::vector<char> from(bytes, 1);
    auto freshCopy = [&](int round) {
        const Clock::time_point begin = Clock::now();
        void *to = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (to == MAP_FAILED)
            return -1.0;
        std::memcpy(to, from.data(), bytes);
        const double time = seconds(begin);
        from[size_t(round)] = static_cast<char *>(to)[size_t(round) + 1];
        munmap(to, bytes);
        return time;
    };
    // The three alternate within each round; medians of the rounds.
    const int rounds = 11;
    std::vector<double> copies, copies3D, copies2D;
    for (int r = 0; r < rounds; ++r) {
        const double copy = freshCopy(r);
        if (copy < 0.0)
            return 1;
        copies.push_back(copy);
        QSharedDataPointer<Mesh3D> a = big;
        start = Clock::now();
        a.detach();
        copies3D.push_back(seconds(start));
        QSharedDataPointer<Mesh2D> b = big2D;
        start = Clock::now();
        b.detach();
        copies2D.push_back(seconds(start));
    }
    const double copy = median(copies), copy3D = median(copies3D), copy2D = median(copies2D);
    std::printf("duplicating %zu vertices: memcpy of %zu bytes %.5f s; Mesh3D %.5f s (%.1fx), Mesh2D %.5f s (%.1fx) "
                "(target <= 5x); medians of %d rounds, load %.2f\n",
                vertices, bytes, copy, copy3D, copy3D / copy, copy2D, copy2D / copy, rounds, loadAverage());
    return 0;
}
