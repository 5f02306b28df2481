/*
 * Checks mesh storage, welding, edge building, copying and drawing on small hand-made geometry,
 * with a few large cases for scale. Vertices are allocated before faces, then build_topology or
 * build_edges derives the tables of welded vertices and edges, which the checks read directly or
 * through the mesh. A Mesh keeps its arrays in a MeshData, which several meshes can share under a
 * user count. Where drawn lines or released buffers matter, a renderer that merely records them is
 * passed in.
 */
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/renderer/renderer.h"
#include "tests/support/testmain.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace gxl3d;

// The data tables below have vec3 columns, and Qt needs the type registered to store it in a
// QVariant. The macro must stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(gxl3d::vec3)

namespace {

// Counts and records what a mesh hands the renderer.
class RecordingRenderer : public Renderer
{
public:
    // Holds the end points by value, so they stay valid after the call that passed them.
    struct Line
    {
        float p0[4];
        float p1[4];
    };
    std::vector<Line> lines;
    int kills = 0;

    // The second and fourth arguments are ignored; only the end points are kept, in the order of
    // the calls.
    void render_line(const float *p0, const float *, const float *p1, const float *) override
    {
        Line l;
        std::copy(p0, p0 + 4, l.p0);
        std::copy(p1, p1 + 4, l.p1);
        lines.push_back(l);
    }
    // Frees nothing and reports success, so a test can count the releases. This override hides the
    // base's other overloads of the name, which the using-declaration below brings back.
    bool vertex_buffer_kill(MeshData *) override
    {
        ++kills;
        return true;
    }
    using Renderer::vertex_buffer_kill;
};

// Ends a mesh through release instead of delete. The renderer is null, so cleanup at the end of a
// test adds nothing to a recorder's counts.
struct MeshDeleter
{
    void operator()(Mesh *m) const { m->release(nullptr); }
};
using MeshPtr = std::unique_ptr<Mesh, MeshDeleter>;

MeshPtr newMesh()
{
    return MeshPtr(new Mesh);
}

// A mesh of the given positions and triangles.
MeshPtr meshOf(const std::vector<vec3> &positions, const std::vector<uint32_t> &triangles, bool force32 = false)
{
    // The triangles are a flat list of three indices per face. Vertices must be allocated first,
    // because the face allocation picks its index width from the vertex count unless 32 bits are
    // forced.
    MeshPtr m = newMesh();
    m->alloc_vertices(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        m->get_mesh_data()->set_position(i, positions[i]);
    m->alloc_faces(triangles.size() / 3, force32);
    for (size_t f = 0; f < triangles.size() / 3; ++f)
        m->set_face(f, triangles[f * 3], triangles[f * 3 + 1], triangles[f * 3 + 2]);
    return m;
}

// qFuzzyCompare is relative and so of no use near 0; adding 1 to both sides moves zeros to 1. The
// slack grows with the value: near 20000 it is about 0.2, still enough to tell whole numbers
// apart.
bool same(const vec4 &a, float x, float y, float z, float w)
{
    return qFuzzyCompare(a.x + 1.0f, x + 1.0f) && qFuzzyCompare(a.y + 1.0f, y + 1.0f)
        && qFuzzyCompare(a.z + 1.0f, z + 1.0f) && qFuzzyCompare(a.w + 1.0f, w + 1.0f);
}

// Sets the fourth component to 0 on both sides, so it takes no part in the result.
bool same3(const vec3 &a, float x, float y, float z)
{
    return same(vec4{a.x, a.y, a.z, 0.0f}, x, y, z, 0.0f);
}

// A flat unit quad of two triangles sharing the diagonal 0-2 (each with
// vertices of its own, as loaders make them).
MeshPtr flatQuad()
{
    // Vertices 0 and 3 coincide, as do 2 and 4. After welding, the corners are 0, 1, 2 and 5.
    return meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3, 4, 5});
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them one by one. No member
// state is shared, so the order of the tests does not matter.
class TestMesh : public QObject
{
    Q_OBJECT

private slots:
    void emptyAllocation()
    {
        MeshData d;
        // A count of 0 is a successful allocation, and freeing afterwards is allowed.
        QVERIFY(d.alloc_vertices(0));
        QCOMPARE(d.get_num_vertices(), size_t(0));
        d.free_vertices();
        QCOMPARE(d.get_num_vertices(), size_t(0));
    }

    void defaultsAndRangeChecks()
    {
        MeshData d;
        QVERIFY(d.alloc_vertices(3));
        // get_vertex fills one vec4 for each channel, indexed by the Channel values.
        vec4 v[6];
        for (size_t i = 0; i < 3; ++i) {
            d.get_vertex(i, v);
            for (const vec4 &c : v)
                QVERIFY(same(c, 0, 0, 0, 1));
        }
        // Index 3 is one past the end. Reads out of range give the default instead of touching
        // memory.
        QVERIFY(same3(d.get_position(3), 0, 0, 0));
        QVERIFY(same(d.get_color(7), 0, 0, 0, 1));
        d.set_color(3, vec4{1, 1, 1, 1});  // ignored
        // The last valid vertex is checked to show that the ignored write did not land on a
        // neighbour.
        QVERIFY(same(d.get_color(2), 0, 0, 0, 1));
    }

    void writesFillTheFourthComponent_data()
    {
        QTest::addColumn<bool>("separate");
        QTest::newRow("separate arrays") << true;
        QTest::newRow("interleaved") << false;
    }
    void writesFillTheFourthComponent()
    {
        QFETCH(bool, separate);
        MeshData d;
        // Set ahead of the allocation, so that the arrays are laid out this way from the start.
        d.separate_arrays = separate;
        QVERIFY(d.alloc_vertices(2));
        d.set_normal(1, vec3{1, 2, 3});
        d.set_position(1, vec3{1, 2, 3});
        vec4 v[6];
        d.get_vertex(1, v);
        // The same three numbers get a different fourth component: 0 for a normal, which is a
        // direction, and 1 for a position, which is a point.
        QVERIFY(same(v[MeshData::Normal], 1, 2, 3, 0));
        QVERIFY(same(v[MeshData::Position], 1, 2, 3, 1));
        if (separate)
            QVERIFY(same(d.get_normals()[1], 1, 2, 3, 0));
        else
            QVERIFY(d.get_vertex_ptr(1) != nullptr);
    }

    void faceNormal_data()
    {
        QTest::addColumn<vec3>("a");
        QTest::addColumn<vec3>("b");
        QTest::addColumn<vec3>("c");
        QTest::addColumn<vec3>("normal");
        QTest::newRow("counter-clockwise in xy") << vec3{0, 0, 0} << vec3{1, 0, 0} << vec3{0, 1, 0} << vec3{0, 0, 1};
        // With equal corners both side vectors are zero and so is their cross product. The result
        // must be a zero normal, not the NaN that dividing by a zero length would give.
        QTest::newRow("three equal corners") << vec3{2, 2, 2} << vec3{2, 2, 2} << vec3{2, 2, 2} << vec3{0, 0, 0};
    }
    void faceNormal()
    {
        QFETCH(vec3, a);
        QFETCH(vec3, b);
        QFETCH(vec3, c);
        QFETCH(vec3, normal);
        MeshPtr m = meshOf({a, b, c}, {0, 1, 2});
        QVERIFY(m->compute_face_normals());
        QVERIFY(same3(m->get_mesh_data()->get_face_normal(0), normal.x, normal.y, normal.z));
    }

    void weldedGroupIsACircularList()
    {
        // Vertices 2, 5 and 9 share a position; the others are apart.
        std::vector<vec3> p;
        // The points (i, i x i, 0.5) are distinct for distinct i, so the two copies made below are
        // the only coincidences.
        for (int i = 0; i < 10; ++i)
            p.push_back(vec3{float(i), float(i * i), 0.5f});
        p[5] = p[2];
        p[9] = p[2];
        // Vertex 8 belongs to no face, yet it still counts among the welded vertices: 10 vertices
        // less 2 duplicates gives 8.
        MeshPtr m = meshOf(p, {0, 1, 2, 3, 4, 5, 6, 7, 9});
        m->build_topology(false);
        const MeshData *d = m->get_mesh_data();
        // Each newcomer is linked in right behind the representative: 2-5-2 after vertex 5, then
        // 2-9-5-2 after vertex 9. That is why the ring does not run in rising order.
        QCOMPARE(d->weld_next[2], 9u);
        QCOMPARE(d->weld_next[9], 5u);
        QCOMPARE(d->weld_next[5], 2u);
        for (uint32_t v : {2u, 5u, 9u})
            QCOMPARE(d->find_weld_representative(v), 2u);
        QCOMPARE(m->get_num_welded_vertices(), size_t(8));
        const int32_t u = m->unique_vertex_index(9);
        QCOMPARE(u, 2);
        // The list follows the ring from the representative, so it has the order 2, 9, 5.
        QCOMPARE(m->get_welded_vertices(uint32_t(u)), (std::vector<uint32_t>{2, 9, 5}));

        m->compute_vertex_normals();
        const vec4 n2 = m->get_vertex_normal(2);
        for (uint32_t v : {5u, 9u})
            QVERIFY(same(m->get_vertex_normal(v), n2.x, n2.y, n2.z, 0.0f));

        m->set_welded_vertex_position(uint32_t(u), vec4{7, 7, 7, 1});
        for (uint32_t v : {2u, 5u, 9u})
            QVERIFY(same(m->get_vertex_position(v), 7, 7, 7, 1));
        // Vertex 3 keeps its (3, 9, 0.5): moving the group touches its members only.
        QVERIFY(same(m->get_vertex_position(3), 3, 9, 0.5f, 1));
    }

    void smoothNormalIsTheUnscaledMean()
    {
        // Two faces around the welded corner at the origin: one in the xy
        // plane (normal +z), one in the yz plane (normal +x).
        MeshPtr m = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2, 3, 4, 5});
        m->build_edges(false);
        m->compute_vertex_normals();
        // The mean of (0, 0, 1) and (1, 0, 0) is (0.5, 0, 0.5), with length about 0.707. It is
        // left unnormalised, and both copies of the corner receive it.
        QVERIFY(same(m->get_vertex_normal(0), 0.5f, 0, 0.5f, 0));
        QVERIFY(same(m->get_vertex_normal(3), 0.5f, 0, 0.5f, 0));
    }

    void visibleEdgeCompaction()
    {
        MeshPtr m = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
        QVERIFY(m->alloc_edges(3));
        MeshData *d = m->get_mesh_data();
        d->set_edge(0, 0, 1);
        d->set_edge(1, 1, 2);
        d->set_edge(2, 0, 2);
        d->set_edge_visible(1, false);
        // Packs the end points of the edges still visible, in edge order. With edge 1 hidden, the
        // pairs 0-1 and 0-2 remain.
        d->rebuild_visible_edges();
        // This counts edges, not indices: two edges fill four entries of the list.
        QCOMPARE(d->num_visible_edges, size_t(2));
        QCOMPARE(d->visible_edges16[0], uint16_t(0));
        QCOMPARE(d->visible_edges16[1], uint16_t(1));
        QCOMPARE(d->visible_edges16[2], uint16_t(0));
        QCOMPARE(d->visible_edges16[3], uint16_t(2));
    }

    void userCountNeverGoesNegative()
    {
        MeshData d;
        // No user was added before this, so the count has to stop at 0 instead of reaching -1.
        d.remove_user();
        QCOMPARE(d.get_user_count(), 0);
    }

    void copyFromNothingChangesNothing()
    {
        MeshData d;
        QVERIFY(d.alloc_vertices(2));
        d.set_position(1, vec3{4, 5, 6});
        QVERIFY(!d.copy_from(nullptr));
        MeshData empty;
        // A source without vertices is refused like a null one, and the destination keeps its own
        // contents.
        QVERIFY(!d.copy_from(&empty));
        QCOMPARE(d.get_num_vertices(), size_t(2));
        QVERIFY(same3(d.get_position(1), 4, 5, 6));

        MeshPtr withFaces = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
        MeshPtr noFaces = newMesh();
        // This source has vertices but no faces. That is enough for the copy to be refused, before
        // the destination loses its face.
        noFaces->alloc_vertices(3);
        QVERIFY(!withFaces->copy_geometry(noFaces.get()));
        QCOMPARE(withFaces->get_num_faces(), 1u);
    }

    void indexWidthFollowsTheVertexCount_data()
    {
        QTest::addColumn<int>("vertices");
        QTest::addColumn<int>("width");
        // The switch to 32 bits comes at 65536 vertices, although the highest index, 65535, would
        // still fit in 16. With 65535 vertices the highest index is 65534.
        QTest::newRow("65535 vertices") << 65535 << 16;
        QTest::newRow("65536 vertices") << 65536 << 32;
    }
    void indexWidthFollowsTheVertexCount()
    {
        QFETCH(int, vertices);
        QFETCH(int, width);
        MeshPtr m = newMesh();
        QVERIFY(m->alloc_vertices(size_t(vertices)));
        QVERIFY(m->alloc_faces(2));
        QCOMPARE(m->get_index_width(), width);
        // set_face does not check indices against the vertex count. 70000 is past the end in both
        // rows, and in 16 bits it keeps its low half: 70000 - 65536 = 4464.
        m->set_face(1, 70000, 1, 65535);
        uint32_t a = 0, b = 0, c = 0;
        m->get_face(1, &a, &b, &c);
        QCOMPARE(a, width == 16 ? 70000u & 0xffffu : 70000u);
        QCOMPARE(c, 65535u);
    }

    // The channels named unset are the caller's to write; every other
    // channel, and the particles, hold the default in each vertex, in either
    // storage, also where an earlier allocation held other values.
    void unsetChannelsLeaveTheOthersAtTheirDefaults_data()
    {
        QTest::addColumn<bool>("separate");
        QTest::addColumn<unsigned>("unset");
        // A mask with one bit per channel; a set bit means that the caller promises to write that
        // channel.
        const unsigned loaded = MeshData::channelBit(MeshData::Position) | MeshData::channelBit(MeshData::Normal)
            | MeshData::channelBit(MeshData::Color);
        QTest::newRow("separate arrays, none unset") << true << 0u;
        QTest::newRow("separate arrays, position, normal and colour unset") << true << loaded;
        QTest::newRow("separate arrays, all but the tangents unset")
            << true << (loaded | MeshData::channelBit(MeshData::Uv0) | MeshData::channelBit(MeshData::Uv1));
        QTest::newRow("interleaved, position, normal and colour unset") << false << loaded;
    }
    void unsetChannelsLeaveTheOthersAtTheirDefaults()
    {
        QFETCH(bool, separate);
        QFETCH(unsigned, unset);
        const size_t n = 20000;
        const vec4 other{7.0f, -7.0f, 7.0f, -7.0f};
        MeshPtr m = newMesh();
        QVERIFY(m->set_vertex_storage(separate, 0));
        QVERIFY(m->alloc_vertices(n));
        // This pointer is used across the second allocation too, since the mesh refills the same
        // MeshData object.
        MeshData *d = m->get_mesh_data();
        // Stale values go into every channel and the particles first, so a default that the next
        // allocation failed to write would show up.
        for (size_t i = 0; i < n; ++i) {
            d->set_position4(i, other);
            d->set_color(i, other);
            d->set_normal(i, vec3{other.x, other.y, other.z});
            d->set_uv0(i, other);
            d->set_uv1(i, other);
            d->set_tangent(i, other);
            m->set_particle(i, other);
        }
        QVERIFY(m->alloc_vertices(n, unset));
        QCOMPARE(d->get_num_vertices(), n);
        for (size_t i = 0; i < n; ++i) {
            vec4 v[6];
            d->get_vertex(i, v);
            // Channels named in the mask are skipped, because their contents mean nothing until
            // written. The default is (0, 0, 0, 1) even for normals, whose fourth component
            // becomes 0 once set_normal is called.
            for (int c = 0; c < MeshData::NumChannels; ++c)
                if ((unset & MeshData::channelBit(MeshData::Channel(c))) == 0)
                    QVERIFY2(same(v[c], 0, 0, 0, 1), qPrintable(QString("channel %1 of vertex %2").arg(c).arg(i)));
            // Particles are not covered by the mask and get their default in all rows.
            QVERIFY(same(m->get_particles()[i], 0, 0, 0, 1));
        }
        // The unset channels take what is written.
        d->set_position(n - 1, vec3{1, 2, 3});
        d->set_color(n - 1, vec4{0.5f, 0.25f, 0.125f, 1});
        QVERIFY(same(d->get_position4(n - 1), 1, 2, 3, 1));
        QVERIFY(same(d->get_color(n - 1), 0.5f, 0.25f, 0.125f, 1));
    }

    // A copy holds every vertex channel and every face index of its source
    // and the source's face normals when its welding tables come with it;
    // its particles and, without the tables, its face normals are the
    // defaults. The copy's memory held other values before.
    void copyHoldsWhatTheSourceHolds_data()
    {
        QTest::addColumn<bool>("separate");
        QTest::addColumn<bool>("welded");
        QTest::newRow("separate arrays") << true << false;
        QTest::newRow("separate arrays, welded") << true << true;
        QTest::newRow("interleaved") << false << false;
        QTest::newRow("interleaved, welded") << false << true;
    }
    void copyHoldsWhatTheSourceHolds()
    {
        QFETCH(bool, separate);
        QFETCH(bool, welded);
        // A strip of triangles, each vertex of its own, every channel of it
        // distinct.
        const size_t faces = 7000, n = faces * 3;
        // x names the vertex and y the channel, so a value copied from the wrong place is noticed:
        // vertex 10 gives (10, c, 1.5, 1). Normals take 0 as the fourth component, because that is
        // what set_normal stores.
        auto channelValue = [](size_t i, int c) {
            return vec4{float(i), float(c), float(i % 7) * 0.5f, c == MeshData::Normal ? 0.0f : 1.0f};
        };
        MeshPtr src = newMesh();
        QVERIFY(src->set_vertex_storage(separate, 0));
        QVERIFY(src->alloc_vertices(n));
        QVERIFY(src->alloc_faces(faces));
        MeshData *s = src->get_mesh_data();
        for (size_t i = 0; i < n; ++i) {
            s->set_position4(i, vec4{float(i / 3 + i % 3), float(i % 3 == 2), float(i % 5), 1.0f});
            s->set_color(i, channelValue(i, MeshData::Color));
            const vec4 nn = channelValue(i, MeshData::Normal);
            s->set_normal(i, vec3{nn.x, nn.y, nn.z});
            s->set_uv0(i, channelValue(i, MeshData::Uv0));
            s->set_uv1(i, channelValue(i, MeshData::Uv1));
            s->set_tangent(i, channelValue(i, MeshData::Tangent));
        }
        // Each face starts at its third vertex, so face 0 is 2, 0, 1. A copy that merely numbered
        // the vertices in sequence would not match.
        for (size_t f = 0; f < faces; ++f)
            src->set_face(f, uint32_t(f * 3 + 2), uint32_t(f * 3), uint32_t(f * 3 + 1));
        // build_edges creates the welding tables. The rows without it test a source that has none.
        if (welded)
            src->build_edges(false);

        const vec4 other{7.0f, -7.0f, 7.0f, -7.0f};
        MeshPtr dst = newMesh();
        QVERIFY(dst->set_vertex_storage(separate, 0));
        QVERIFY(dst->alloc_vertices(n));
        QVERIFY(dst->alloc_faces(faces));
        MeshData *d = dst->get_mesh_data();
        for (size_t i = 0; i < n; ++i) {
            d->set_position4(i, other);
            d->set_uv1(i, other);
            dst->set_particle(i, other);
        }
        // Degenerate faces and odd normals are planted here, so the comparison after the copy
        // cannot succeed on leftovers.
        for (size_t f = 0; f < faces; ++f) {
            dst->set_face(f, 1, 1, 1);
            d->face_normals[f] = other;
        }

        QVERIFY(dst->copy_geometry(src.get()));
        QCOMPARE(size_t(dst->get_num_vertices()), n);
        QCOMPARE(size_t(dst->get_num_faces()), faces);
        for (size_t i = 0; i < n; ++i) {
            vec4 want[6], got[6];
            // The expected values are read back from the source rather than computed anew, so
            // positions, which do not follow channelValue, are covered too.
            s->get_vertex(i, want);
            d->get_vertex(i, got);
            for (int c = 0; c < MeshData::NumChannels; ++c) {
                const vec4 &w = want[c];
                QVERIFY2(same(got[c], w.x, w.y, w.z, w.w), qPrintable(QString("channel %1 of vertex %2").arg(c).arg(i)));
            }
            QVERIFY(same(dst->get_particles()[i], 0, 0, 0, 1));
        }
        for (size_t f = 0; f < faces; ++f) {
            QCOMPARE(dst->get_face_vertex_list(f), src->get_face_vertex_list(f));
            // The conditional yields a temporary vec4, which the const reference keeps alive to
            // the end of the loop body.
            const vec4 &w = welded ? s->face_normals[f] : vec4{0, 0, 0, 1};
            QVERIFY(same(d->face_normals[f], w.x, w.y, w.z, w.w));
        }
    }

    // A source with 32-bit indices forced below 65536 vertices is copied in
    // its own width: the copy's indices are the source's.
    void copyKeepsTheSourceIndexWidth()
    {
        // Four vertices alone would choose 16 bits. If the copied 32-bit indices were then read as
        // 16-bit ones on a little-endian machine, face 1 would come out as 0, 2, 0 instead of 2,
        // 1, 3.
        MeshPtr src = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3}, true);
        QCOMPARE(src->get_index_width(), 32);
        src->build_edges(false);
        MeshPtr dst = newMesh();
        QVERIFY(dst->copy_geometry(src.get()));
        QCOMPARE(dst->get_num_faces(), 2u);
        QCOMPARE(dst->get_face_vertex_list(1), (std::vector<uint32_t>{2, 1, 3}));
        QCOMPARE(dst->get_num_edges(), src->get_num_edges());
        QCOMPARE(dst->get_num_welded_vertices(), size_t(4));
        // The ends are given in opposite orders on purpose: the lookup must not depend on their
        // order, nor on which of the two meshes is asked.
        QCOMPARE(dst->find_edge_by_vertices(1, 2), src->find_edge_by_vertices(2, 1));
    }

    // An allocation that cannot be met leaves an empty, usable mesh.
    void failedAllocationLeavesNothing()
    {
        MeshPtr m = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
        // With a 64-bit size_t this is 2^61 - 1. Multiplied by the 16 bytes of a vec4 it no longer
        // fits in size_t, so the size calculation itself is put to the test, not just the
        // allocator.
        const size_t huge = std::numeric_limits<size_t>::max() / 8;
        QVERIFY(!m->alloc_faces(huge));
        QCOMPARE(m->get_num_faces(), 0u);
        // 99 shows whether the call writes at all: with no faces left, get_face must leave its
        // output alone.
        uint32_t a = 99;
        m->get_face(0, &a, nullptr, nullptr);
        QCOMPARE(a, 99u);
        QVERIFY(!m->alloc_edges(huge));
        QCOMPARE(m->get_num_edges(), size_t(0));
        QVERIFY(!m->alloc_vertices(huge));
        QCOMPARE(m->get_num_vertices(), 0u);
        // A read from the emptied mesh falls back to the default position, as any read out of
        // range does.
        QVERIFY(same(m->get_vertex_position(0), 0, 0, 0, 1));
        // and it can be filled again
        QVERIFY(m->alloc_vertices(3));
        QVERIFY(m->alloc_faces(1));
        QCOMPARE(m->get_num_faces(), 1u);
    }

    void uvChannelsAndDirtyFlags()
    {
        MeshPtr m = newMesh();
        m->alloc_vertices(2);
        MeshData *d = m->get_mesh_data();
        // Cleared first, so that a true flag afterwards can only come from the call under test.
        d->uvs_dirty = false;
        // There is no UV channel 2 to write: both stored sets keep their defaults, but the dirty
        // flag is raised all the same.
        m->set_vertex_uv(0, vec4{5, 5, 5, 5}, 2);
        QVERIFY(d->uvs_dirty);
        QVERIFY(same(d->get_uv0(0), 0, 0, 0, 1));
        QVERIFY(same(d->get_uv1(0), 0, 0, 0, 1));
        m->set_vertex_uv(0, vec4{0.25f, 0.5f, 0, 1}, 0);
        // Reading with channel number 5 returns the first set, so an unknown channel is handled
        // differently by the getter and the setter.
        QVERIFY(same(m->get_vertex_uv(0, 5), 0.25f, 0.5f, 0, 1));

        d->colors_dirty = false;
        // Vertex 2 is past the end of a two-vertex mesh. The colour is dropped, yet the flag is
        // still raised.
        m->set_vertex_color(2, vec4{1, 0, 0, 1});
        QVERIFY(d->colors_dirty);
        QVERIFY(same(d->get_color(1), 0, 0, 0, 1));
    }

    void flatQuadGroupAndOutline()
    {
        MeshPtr m = flatQuad();
        m->build_edges(false);
        // Four sides and one diagonal; without welding, the two triangles would have six separate
        // edges.
        QCOMPARE(m->get_num_edges(), size_t(5));
        QCOMPARE(m->get_flat_face_group(0), (std::vector<uint32_t>{0, 1}));
        QCOMPARE(m->get_flat_face_group(1), (std::vector<uint32_t>{0, 1}));
        const std::vector<uint32_t> outline = m->get_flat_face_outline(0);
        // The outline is a closed loop, so its first vertex is repeated at the end. It names
        // representatives, 0 and 2 for the corners 3 and 4 of the second face, and leaves out the
        // diagonal inside the group.
        QCOMPARE(outline, (std::vector<uint32_t>{0, 1, 2, 5, 0}));
    }

    void edgeLookup()
    {
        MeshPtr m = flatQuad();
        m->build_edges(false);
        // Vertex 4 welds to 2, so this finds the diagonal 0-2. The lookup accepts any vertex of a
        // welded group, in either order.
        const int32_t e = m->find_edge_by_vertices(4, 0);
        QVERIFY(e >= 0);
        QCOMPARE(m->find_edge_by_vertices(0, 4), e);
        // The two faces on the diagonal lie in one plane, so the edge is hidden.
        QVERIFY(!m->is_edge_visible(size_t(e)));
        // 1 and 5 are opposite corners that no triangle side joins, and -1 reports that.
        QCOMPARE(m->find_edge_by_vertices(1, 5), -1);
    }

    void flipFacesTwiceRestores()
    {
        MeshPtr m = flatQuad();
        m->flip_faces();
        // Flipping swaps the first and third corners, which reverses the winding and is its own
        // inverse.
        QCOMPARE(m->get_face_vertex_list(0), (std::vector<uint32_t>{2, 1, 0}));
        m->flip_faces();
        QCOMPARE(m->get_face_vertex_list(0), (std::vector<uint32_t>{0, 1, 2}));
    }

    void blendClampsT_data()
    {
        QTest::addColumn<float>("t");
        QTest::addColumn<float>("x");
        QTest::newRow("t 1.5 gives b") << 1.5f << 10.0f;
        QTest::newRow("t -1 gives a") << -1.0f << 2.0f;
        // 2 + 0.5 x (10 - 2) = 6. In the rows above, t is first limited to 1 and to 0, which gives
        // the end values 10 and 2.
        QTest::newRow("t 0.5 halfway") << 0.5f << 6.0f;
    }
    void blendClampsT()
    {
        QFETCH(float, t);
        QFETCH(float, x);
        MeshPtr a = meshOf({{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2});
        MeshPtr b = meshOf({{10, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2});
        // The target starts empty, so the blend has to give it its vertices too.
        MeshPtr out = newMesh();
        QVERIFY(out->blend_vertices(a.get(), b.get(), t));
        QCOMPARE(out->get_vertex_position(0).x, x);
        // Four vertices against three: meshes of different vertex counts cannot be paired and the
        // blend is refused.
        MeshPtr other = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {0, 1, 2});
        QVERIFY(!out->blend_vertices(a.get(), other.get(), t));
    }

    void weldNormalsAtEqualPositions()
    {
        MeshPtr m = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {0, 1, 2});
        m->set_vertex_normal(0, vec3{1, 0, 0});
        m->set_vertex_normal(1, vec3{0, 0, 5});
        m->set_vertex_normal(2, vec3{0, 1, 0});
        // With a distance of 0 only equal positions are joined, here vertices 0 and 2. Their
        // normals add up to (1, 1, 0), which is scaled to unit length.
        QVERIFY(m->weld_vertices(0.0f));
        const float h = 0.70710678f;
        QVERIFY(same(m->get_vertex_normal(0), h, h, 0, 0));
        QVERIFY(same(m->get_vertex_normal(2), h, h, 0, 0));
        // A vertex without a partner keeps its normal as it was, even one of length 5.
        QVERIFY(same(m->get_vertex_normal(1), 0, 0, 5, 0));
    }

    void boundingSphere_data()
    {
        QTest::addColumn<bool>("primitive");
        QTest::addColumn<float>("radius");
        QTest::newRow("mesh") << false << 1.7320508f;
        QTest::newRow("primitive") << true << 1.0000293f;
    }
    void boundingSphere()
    {
        QFETCH(bool, primitive);
        QFETCH(float, radius);
        MeshPtr m = meshOf({{0, 0, 0}, {2, 2, 2}, {0, 2, 0}}, {0, 1, 2});
        m->set_primitive_flag(primitive);
        m->update_bounding_sphere();
        // The centre is the middle of the box from (0, 0, 0) to (2, 2, 2), not the mean of the
        // vertices, which would be (2/3, 4/3, 2/3). The primitive flag changes only the radius.
        QVERIFY(same(m->get_bounding_sphere_center(), 1, 1, 1, 1));
        QCOMPARE(m->get_bounding_sphere_radius(), radius);
    }

    void normalsDrawnAsShortLines()
    {
        MeshPtr m = newMesh();
        m->alloc_vertices(1);
        m->set_vertex_position(0, vec4{1, 0, 0, 1});
        m->set_vertex_normal(0, vec3{0, 1, 0});
        RecordingRenderer r;
        m->render_object_normals(&r);
        QCOMPARE(int(r.lines.size()), 1);
        QCOMPARE(r.lines[0].p0[0], 1.0f);
        QCOMPARE(r.lines[0].p1[0], 1.0f);
        // The line runs from the vertex to the vertex plus 0.01 times its normal, so the x of both
        // ends stays 1.
        QCOMPARE(r.lines[0].p1[1], 0.01f);
        QCOMPARE(r.lines[0].p1[2], 0.0f);
    }

    void sharedDataOutlivesOneMesh()
    {
        RecordingRenderer r;
        // A plain pointer, because the test releases this mesh itself halfway through; a MeshPtr
        // would release it a second time.
        Mesh *first = new Mesh;
        MeshPtr second = newMesh();
        first->alloc_vertices(3);
        first->set_vertex_position(2, vec4{3, 2, 1, 1});
        QVERIFY(second->share_mesh_data(&r, first));
        QCOMPARE(r.kills, 1);  // the second mesh's own, now unused store
        QCOMPARE(second->get_mesh_data()->get_user_count(), 2);
        // The second mesh still uses the data, so the release only lowers the count and the
        // vertices remain readable.
        first->release(nullptr);
        QCOMPARE(second->get_mesh_data()->get_user_count(), 1);
        QVERIFY(same(second->get_vertex_position(2), 3, 2, 1, 1));
        QCOMPARE(r.kills, 1);
        // The last user leaves and passes a renderer, so the buffer is released through it and the
        // mesh is left without data.
        second->detach_mesh_data(&r);
        QCOMPARE(r.kills, 2);
        QVERIFY(second->get_mesh_data() == nullptr);
    }

    void vertexCountWithoutRootIsOwn()
    {
        MeshPtr parent = flatQuad();
        Mesh *child = new Mesh;
        child->alloc_vertices(4);
        parent->add_child(child);
        // With a null argument the mesh counts only its own 6 vertices. Given the root, it adds
        // those of its child: 6 + 4 = 10.
        QCOMPARE(parent->get_num_vertices(nullptr), 6u);
        QCOMPARE(parent->get_num_vertices(parent.get()), 10u);
    }

    void faceMaterials()
    {
        MeshPtr m = flatQuad();
        // The material comes first and the face second. The quad has faces 0 and 1, so the call
        // for face 2 below is refused.
        QVERIFY(m->set_face_material(7, 1));
        QVERIFY(!m->set_face_material(7, 2));
        QCOMPARE(m->get_mesh_data()->face_materials[1], 7);
        QVERIFY(m->set_all_face_materials(3));
        QCOMPARE(m->get_mesh_data()->face_materials[0], 3);
        MeshPtr empty = newMesh();
        // Having no faces is not a failure here: there is simply nothing to set.
        QVERIFY(empty->set_all_face_materials(3));
    }

    void pendingGeometry()
    {
        MeshPtr m = newMesh();
        // With nothing collected yet, there is nothing to build and the call says so.
        QVERIFY(!m->build_pending_geometry());
        m->add_vertex(vec4{0, 0, 0, 1});
        m->add_vertex(vec4{1, 0, 0, 1});
        // add_vertex returns the index of the new vertex, which add_face and the pending setters
        // then take. Index 3 is therefore one too high below.
        QCOMPARE(m->add_vertex(vec4{0, 1, 0, 1}), size_t(2));
        QVERIFY(!m->set_pending_vertex_uv0(3, vec4{1, 1, 0, 1}));
        QVERIFY(m->set_pending_vertex_uv0(2, vec4{0.5f, 1, 0, 1}));
        m->add_face(0, 1, 2);
        QVERIFY(m->is_dirty());
        QVERIFY(m->update_geometry());
        QCOMPARE(m->get_num_vertices(), 3u);
        QCOMPARE(m->get_num_faces(), 1u);
        // Pending vertices start out white, unlike allocated ones, whose default colour is (0, 0,
        // 0, 1).
        QVERIFY(same(m->get_vertex_color(0), 1, 1, 1, 1));
        QVERIFY(same(m->get_vertex_uv(2, 0), 0.5f, 1, 0, 1));
        // Updating used up the pending lists, so there is nothing left to free.
        QVERIFY(!m->free_pending_geometry());
    }

    // Freeing the geometry drops the welding tables with it: a new geometry
    // welds afresh instead of walking the old tables.
    void rebuildAfterNewGeometry()
    {
        MeshPtr m = flatQuad();
        m->build_edges(false);
        QCOMPARE(m->get_num_welded_vertices(), size_t(4));
        m->free_geometry();
        m->alloc_vertices(3);
        // Vertex 0 is not set, as its default (0, 0, 0) already serves as the third corner.
        m->get_mesh_data()->set_position(1, vec3{1, 0, 0});
        m->get_mesh_data()->set_position(2, vec3{0, 1, 0});
        m->alloc_faces(1);
        m->set_face(0, 0, 1, 2);
        m->build_edges(false);
        // The old tables described six vertices in four groups. Walking them here would give a
        // wrong count or run past the three new vertices.
        QCOMPARE(m->get_num_welded_vertices(), size_t(3));
        QCOMPARE(m->get_num_edges(), size_t(3));
        QCOMPARE(m->get_flat_face_group(0), (std::vector<uint32_t>{0}));
    }

    // A grid of 40 x 40 quads, every triangle with corners of its own:
    // 1681 distinct positions, far more than a small weld table holds. Each
    // corner welds to the first vertex of its position, every grid line and
    // diagonal is one edge, and each welded vertex lists its faces.
    void largeGridWeldsAndEdges()
    {
        const int n = 40;
        std::vector<vec3> positions;
        std::vector<uint32_t> triangles;
        // Adds a new vertex for each corner and never reuses one, so positions shared between
        // triangles are left for the welding to find.
        auto corner = [&](int i, int j) {
            positions.push_back(vec3{float(i), float(j), 0.0f});
            triangles.push_back(uint32_t(positions.size() - 1));
        };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
                corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
            }
        MeshPtr m = meshOf(positions, triangles);
        QVERIFY(m->build_edges(false));
        MeshData *d = m->get_mesh_data();
        QCOMPARE(m->get_num_welded_vertices(), size_t((n + 1) * (n + 1)));
        // 40 x 41 horizontal and as many vertical sides, plus 1600 diagonals: 4880 edges.
        QCOMPARE(d->num_edges, size_t(2 * n * (n + 1) + n * n));
        // the representative is the first vertex of the same position
        std::vector<int> first((n + 1) * (n + 1), -1);
        for (size_t v = 0; v < positions.size(); ++v) {
            // Numbers the grid points row by row; the point (20, 20) gets 20 x 41 + 20 = 840.
            const int key = int(positions[v].y) * (n + 1) + int(positions[v].x);
            if (first[key] < 0)
                first[key] = int(v);
            QCOMPARE(int(d->find_weld_representative(uint32_t(v))), first[key]);
        }
        // an inner grid point touches six triangles, a corner of the grid one or two
        const uint32_t inner = uint32_t(first[20 * (n + 1) + 20]);
        // Faces are listed under the representative, so the lookups go through first. At (0, 0)
        // both triangles of the quad meet; at (40, 0) only one does, as the diagonal does not end
        // there.
        QCOMPARE(d->vertex_faces[inner].size(), size_t(6));
        QCOMPARE(d->vertex_faces[uint32_t(first[0])].size(), size_t(2));
        QCOMPARE(d->vertex_faces[uint32_t(first[n])].size(), size_t(1));
        size_t border = 0;
        for (size_t e = 0; e < d->num_edges; ++e) {
            const size_t faces = d->get_edge_faces(e).size();
            QVERIFY(faces == 1 || faces == 2);
            border += faces == 1;
        }
        // An edge with a single face lies on the rim, which has 40 edges on each of four sides.
        QCOMPARE(border, size_t(4 * n));
    }

    // Edges are numbered in the order of their first sides. A side whose ends
    // weld together names none, a face may hold one edge twice, and indices
    // past the vertices stand for themselves (7 and 8 here), in both index
    // widths.
    void edgesFollowTheirFirstSides_data()
    {
        QTest::addColumn<bool>("force32");
        QTest::newRow("16-bit indices") << false;
        QTest::newRow("32-bit indices") << true;
    }
    void edgesFollowTheirFirstSides()
    {
        QFETCH(bool, force32);
        // 3 welds to 0 and 5 to 1.
        MeshPtr m = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}},
                           {0, 1, 2, 3, 4, 5, 1, 5, 4, 2, 7, 8, 8, 7, 2}, force32);
        QVERIFY(m->build_edges(false));
        const MeshData *d = m->get_mesh_data();
        std::vector<uint32_t> ends;
        for (size_t e = 0; e < m->get_num_edges(); ++e) {
            uint32_t a = 0, b = 0;
            d->get_edge(e, a, b);
            ends.push_back(a);
            ends.push_back(b);
        }
        // Each pair is stored with the smaller index first. Face 1 is 3, 4, 5, which welds to 0,
        // 4, 1: it adds 0-4 and 1-4, and its last side is the edge 0-1 of face 0.
        QCOMPARE(ends, (std::vector<uint32_t>{0, 1, 1, 2, 0, 2, 0, 4, 1, 4, 2, 7, 7, 8, 2, 8}));
        // Face 2 is 1, 5, 4, and its first side welds to 1-1, which is no edge. Its slot holds 0,
        // the same number as edge 0, so a 0 here does not by itself prove that the face has that
        // edge.
        QCOMPARE(d->face_edges, (std::vector<uint32_t>{0, 1, 2, 3, 4, 0, 0, 4, 4, 5, 6, 7, 6, 5, 7}));
        // Turns a span into a vector, so that QCOMPARE can compare it with the expected list.
        auto list = [](IndexSpan span) { return std::vector<uint32_t>(span.begin(), span.end()); };
        // The list for edge 0 has no entry for face 2, in spite of the 0 in that face's slot. Face
        // 2 runs along edge 4 twice and is listed twice there.
        const std::vector<std::vector<uint32_t>> edgeFaces{{0, 1}, {0}, {0}, {1}, {1, 2, 2}, {3, 4}, {3, 4}, {3, 4}};
        for (size_t e = 0; e < edgeFaces.size(); ++e)
            QCOMPARE(list(d->get_edge_faces(e)), edgeFaces[e]);
        // Vertices 3 and 5 have empty lists, since their faces are entered under 0 and 1. Face 2
        // appears twice under 1, because two of its corners weld there.
        const std::vector<std::vector<uint32_t>> vertexFaces{{0, 1}, {0, 1, 2, 2}, {0, 3, 4}, {}, {1, 2}, {}};
        for (size_t v = 0; v < vertexFaces.size(); ++v)
            QCOMPARE(list(d->vertex_faces[v]), vertexFaces[v]);
        // A vertex that welds to no other points to itself, as 2 and 4 do; the pairs 0, 3 and 1, 5
        // point to each other.
        QCOMPARE(d->weld_next, (std::vector<uint32_t>{3, 5, 2, 0, 4, 1}));
        QCOMPARE(d->unique_vertices, (std::vector<uint32_t>{0, 1, 2, 4}));
        // The two faces of the diagonal 0-1 face opposite ways: no crease.
        QVERIFY(!m->is_edge_visible(0));
        QVERIFY(m->is_edge_visible(4));
    }

    // Forty faces around the side 0-1, whose ends both have long lists of
    // faces: that edge is the first, every face adds two of its own.
    void edgeOfManyFaces()
    {
        std::vector<vec3> positions{{0, 0, 0}, {1, 0, 0}};
        std::vector<uint32_t> triangles;
        for (uint32_t k = 0; k < 40; ++k) {
            positions.push_back(vec3{0.5f, 1.0f, float(k)});
            triangles.insert(triangles.end(), {0, 1, k + 2});
        }
        MeshPtr m = meshOf(positions, triangles);
        QVERIFY(m->build_edges(false));
        const MeshData *d = m->get_mesh_data();
        QCOMPARE(m->get_num_edges(), size_t(81));
        std::vector<uint32_t> faceEdges, firstFaces;
        for (uint32_t k = 0; k < 40; ++k) {
            // Face k has the sides 0-1, 1-(k + 2) and (k + 2)-0. The first is always edge 0, the
            // others are new and get the numbers 2k + 1 and 2k + 2.
            faceEdges.insert(faceEdges.end(), {0, 2 * k + 1, 2 * k + 2});
            firstFaces.push_back(k);
        }
        QCOMPARE(d->face_edges, faceEdges);
        QCOMPARE(std::vector<uint32_t>(d->get_edge_faces(0).begin(), d->get_edge_faces(0).end()), firstFaces);
        uint32_t a = 0, b = 0;
        d->get_edge(0, a, b);
        QCOMPARE(a, 0u);
        QCOMPARE(b, 1u);
        // Edge 80 is the last side of face 39 (2 x 39 + 2) and joins 0 with vertex 41, again
        // smaller index first.
        d->get_edge(80, a, b);
        QCOMPARE(a, 0u);
        QCOMPARE(b, 41u);
    }
};

KORVALITE_TEST_MAIN(TestMesh)
#include "tst_mesh.moc"
