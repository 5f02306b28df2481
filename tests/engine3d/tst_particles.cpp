/*
 * Checks the particle system step by step, then the vertex pool it draws from and the small
 * spline. A system needs create_pool before it can emit; emit_all then turns rate times time into
 * particles, actions change their velocity, age shortens their life, and fill_vertex_pool writes
 * the result out as coloured points. update runs emission, actions, movement and ageing in one
 * call, while other slots call single stages to look at one effect. Rates and time steps are
 * chosen so that the expected counts can be worked out by hand.
 */
#include "engine3d/scene/minispline.h"
#include "engine3d/scene/particles.h"
#include "engine3d/scene/vertexpool.h"

#include "tests/support/testmain.h"

#include <memory>

using namespace gxl3d;

namespace {

struct Releaser
{
    void operator()(Node *node) const { node->release(nullptr); }
};
using SystemPtr = std::unique_ptr<ParticleSystem, Releaser>;
using PoolPtr = std::unique_ptr<VertexPool, Releaser>;
using SplinePtr = std::unique_ptr<MiniSpline, Releaser>;

// An emitter that spawns particles at rest on its own position.
ParticleEmitter *restingEmitter(ParticleSystem *system, float rate)
{
    // The tests use the returned emitter as a plain pointer and do not release it themselves.
    ParticleEmitter *emitter = system->add_emitter();
    emitter->set_rate(rate);
    // No speed, no spread and a spawn box without extent take the variation out of spawning, so
    // what a test measures later comes from the actions and the time step alone.
    emitter->set_speed(0.0f);
    emitter->set_speed_spread(0.0f);
    emitter->set_spawn_box(vec3{}, vec3{});
    return emitter;
}

} // namespace

class TestParticles : public QObject
{
    Q_OBJECT

private slots:
    // The fraction of a particle is carried to the next update.
    void emissionCarriesRemainder()
    {
        SystemPtr system(new ParticleSystem);
        system->create_pool(100);
        system->set_lifetime(100.0f);
        system->add_emitter()->set_rate(50.0f);
        QList<int> counts;
        // Each update is due 50 * 0.05 = 2.5 particles. The first emits 2 and keeps 0.5, the
        // second has 3.0 due and keeps nothing, and so on: 15 after six updates.
        for (int i = 0; i < 6; ++i)
            counts << int(system->emit_all(0.05f));
        QCOMPARE(counts, QList<int>({2, 3, 2, 3, 2, 3}));
        QCOMPARE(int(system->count_alive()), 15);
    }

    // A full pool takes what it has room for; the rest is dropped.
    void fullPoolDropsSurplus()
    {
        SystemPtr system(new ParticleSystem);
        system->create_pool(4);
        system->add_emitter()->set_rate(100.0f);
        // 100 * 0.1 = 10 particles are due, but only 4 places exist, so 6 are dropped.
        QCOMPARE(int(system->emit_all(0.1f)), 4);
        QCOMPARE(int(system->count_alive()), 4);
        QCOMPARE(int(system->get_pool()->emitted_count), 4);
        // Nothing was carried over: the next update has only its own 10 due
        // and no free particle.
        QCOMPARE(int(system->emit_all(0.1f)), 0);
    }

    // The default action under gravity, one update of 0.1 s.
    void gravityAfterOneUpdate()
    {
        SystemPtr system(new ParticleSystem);
        system->create_pool(8);
        // 10 * 0.1 = 1, so exactly one particle is spawned by the update below.
        restingEmitter(system.get(), 10.0f);
        system->add_action();
        QVERIFY(system->update(0.1f));
        const ParticlePool *pool = system->get_pool();
        QCOMPARE(int(pool->emitted_count), 1);
        // emitted holds indices into the parallel arrays of the pool, so a live particle has to be
        // looked up through it and not by counting from 0.
        const int64_t i = pool->emitted[0];
        QCOMPARE(pool->velocities[i].x, 0.0f);
        // The particle is spawned and accelerated in the same update: -9.81 * 0.1 = -0.981.
        QVERIFY(qAbs(pool->velocities[i].y + 0.981f) < 1e-6f);
        QCOMPARE(pool->velocities[i].z, 0.0f);
        // The position moves with the new velocity, -0.981 * 0.1 = -0.0981. Moving before
        // accelerating would leave it at 0.
        QVERIFY(qAbs(pool->positions[i].y + 0.0981f) < 1e-6f);
        QCOMPARE(pool->positions[i].x, 0.0f);
        // The new particle is aged in the update that spawned it, by the full step.
        QVERIFY(qAbs(pool->life[i] - 0.9f) < 1e-6f);
    }

    void alphaFollowsLife_data()
    {
        QTest::addColumn<float>("age");
        QTest::addColumn<float>("alpha");
        QTest::newRow("just spawned") << 0.0f << 1.0f;
        QTest::newRow("half its life") << 1.0f << 0.5f;
        // Alpha is the share of life that is left: (2 - 1.5) / 2 = 0.25.
        QTest::newRow("three quarters") << 1.5f << 0.25f;
    }

    void alphaFollowsLife()
    {
        QFETCH(float, age);
        QFETCH(float, alpha);
        SystemPtr system(new ParticleSystem);
        system->create_pool(4);
        system->set_lifetime(2.0f);
        restingEmitter(system.get(), 10.0f);
        // emit_all does not age what it spawns, which is why the row with age 0 expects an alpha
        // of exactly 1.
        QCOMPARE(int(system->emit_all(0.1f)), 1);
        system->age(age);
        // The points follow the particles only when they are filled again, so this has to come
        // after age().
        system->fill_vertex_pool();
        VertexPool *points = system->get_pool()->vertex_pool;
        // One point is drawn although the pool has room for 4: the draw count follows the live
        // particles and not the capacity.
        QCOMPARE(points->get_data()->draw_count, 1);
        QCOMPARE(points->get_vertex_color(0).w, alpha);
        // Only alpha fades; red stays at 1.
        QCOMPARE(points->get_vertex_color(0).x, 1.0f);
    }

    // Without a pool a system has nothing to update, emit or draw.
    void noPoolDoesNothing()
    {
        SystemPtr system(new ParticleSystem);
        system->add_emitter();
        system->add_action();
        QVERIFY(system->update(0.5f));
        QCOMPARE(int(system->emit_all(0.5f)), 0);
        system->apply_actions(0.5f);
        system->age(0.5f);
        // With no pool there is nothing to draw, so the null renderer must not be used.
        system->render_object(nullptr);
        QCOMPARE(int(system->count_alive()), 0);
        QVERIFY(!system->get_pool());
    }

    void emittersAndActionsById()
    {
        SystemPtr system(new ParticleSystem);
        ParticleEmitter *a = system->add_emitter();
        ParticleEmitter *b = system->add_emitter();
        QCOMPARE(system->find_emitter_by_id(b->get_id()), b);
        // The id is copied first because the emitter is not to be touched once it has been
        // removed.
        const uint32_t removed = a->get_id();
        QVERIFY(system->remove_emitter(nullptr, removed));
        QVERIFY(!system->remove_emitter(nullptr, removed));
        QCOMPARE(system->get_num_emitters(), 1);
        // The list closes up after a removal: b moves from index 1 to 0, and index 1 then gives
        // null. An id keeps naming the same emitter, an index does not.
        QCOMPARE(system->get_emitter(0), b);
        QVERIFY(!system->get_emitter(1));
        ParticleAction *action = system->add_action();
        QCOMPARE(system->get_action(0), action);
        const uint32_t actionId = action->get_id();
        QVERIFY(system->remove_action(nullptr, actionId));
        QVERIFY(!system->find_action_by_id(actionId));
        QCOMPARE(system->get_num_actions(), 0);
    }

    // Separate arrays have no interleaved vertex to hand out.
    void separatePoolVertices()
    {
        PoolPtr pool(new VertexPool);
        // A pool of zero vertices is refused.
        QVERIFY(!pool->alloc_vertices(0, true));
        QVERIFY(pool->alloc_vertices(3, true));
        QVERIFY(!pool->get_vertex_data(0));
        pool->set_vertex_position(1, 1.0f, 2.0f, 3.0f);
        vec4 v[6];
        // get_vertex gathers a vertex whichever way it is stored: v[0] is the position, with w
        // filled in as 1, and v[1] the colour.
        pool->get_vertex(1, v);
        QCOMPARE(v[0].x, 1.0f);
        QCOMPARE(v[0].z, 3.0f);
        QCOMPARE(v[0].w, 1.0f);
        QCOMPARE(v[1].x, 1.0f); // white
        QVERIFY(pool->get_data()->positions_dirty);

        // Allocating again on the same pool switches the layout, and whole vertices can then be
        // addressed up to index 2.
        QVERIFY(pool->alloc_vertices(3, false));
        QVERIFY(pool->get_vertex_data(2));
        QVERIFY(!pool->get_vertex_data(3));
    }

    void colorComponentOrder_data()
    {
        QTest::addColumn<bool>("separate");
        QTest::newRow("interleaved") << false;
        QTest::newRow("separate arrays") << true;
    }

    void colorComponentOrder()
    {
        QFETCH(bool, separate);
        PoolPtr pool(new VertexPool);
        pool->alloc_vertices(2, separate);
        // Four different values, so that two swapped components can't go unnoticed in either
        // layout.
        pool->set_vertex_color(1, 0.1f, 0.2f, 0.3f, 0.4f);
        pool->set_vertex_color(5, 1.0f, 1.0f, 1.0f, 1.0f); // out of range: ignored
        const vec4 c = pool->get_vertex_color(1);
        QCOMPARE(c.x, 0.1f);
        QCOMPARE(c.y, 0.2f);
        QCOMPARE(c.z, 0.3f);
        QCOMPARE(c.w, 0.4f);
        vec4 v[6];
        pool->get_vertex(1, v);
        QCOMPARE(v[1].w, 0.4f);
    }

    void splineEvaluation_data()
    {
        QTest::addColumn<float>("t");
        QTest::addColumn<float>("x");
        QTest::newRow("middle key") << 0.5f << 1.0f;
        QTest::newRow("first key") << 0.0f << 0.0f;
        QTest::newRow("last key") << 1.0f << 2.0f;
        // A time outside the keys is held at the nearer end: -1 gives the x of the first key and 3
        // that of the last.
        QTest::newRow("before the first key") << -1.0f << 0.0f;
        QTest::newRow("after the last key") << 3.0f << 2.0f;
    }

    // Through the keys; outside them the curve stays on its end segments.
    void splineEvaluation()
    {
        QFETCH(float, t);
        QFETCH(float, x);
        SplinePtr spline(new MiniSpline);
        spline->add_key(0.0f, 0.0f, 0.0f, 0.0f);
        spline->add_key(0.5f, 1.0f, 0.0f, 0.0f);
        spline->add_key(1.0f, 2.0f, 0.0f, 0.0f);
        // Starts away from the expected values, so the checks on y and z show that evaluate writes
        // all three components.
        vec3 p{9, 9, 9};
        spline->evaluate(&p, t);
        QVERIFY2(qAbs(p.x - x) < 1e-6f, qPrintable(QString::number(p.x)));
        QCOMPARE(p.y, 0.0f);
        QCOMPARE(p.z, 0.0f);
        // Between keys only the range is checked, so the test does not fix the exact shape of the
        // curve.
        spline->evaluate(&p, 0.75f);
        QVERIFY(p.x > 1.0f && p.x < 2.0f);
    }

    void splineKeys()
    {
        SplinePtr spline(new MiniSpline);
        vec3 p{5, 5, 5};
        // Without keys evaluate still writes its output, and the 5 turns into 0.
        spline->evaluate(&p, 0.5f);
        QCOMPARE(p.x, 0.0f);
        QCOMPARE(spline->add_key(0.0f, 0.0f, 0.0f, 0.0f), 0);
        QCOMPARE(spline->add_key(1.0f, 4.0f, 0.0f, 0.0f), 1);
        // Index 2 is one past the last key. set_key only replaces and never appends, and a refused
        // call leaves the keys as they were, which the evaluation below confirms.
        QVERIFY(!spline->set_key(2, 2.0f, 9.0f, 9.0f, 9.0f));
        QVERIFY(!spline->set_key(-1, 2.0f, 9.0f, 9.0f, 9.0f));
        spline->evaluate(&p, 1.0f);
        QCOMPARE(p.x, 4.0f);
        QVERIFY(spline->set_key(1, 1.0f, 6.0f, 0.0f, 0.0f));
        spline->evaluate(&p, 1.0f);
        QCOMPARE(p.x, 6.0f);
    }
};

KORVALITE_TEST_MAIN(TestParticles)
#include "tst_particles.moc"
