/*
 * Simulates point particles on the CPU and hands the live ones to a vertex pool for drawing. An
 * update emits into free slots, lets the actions change velocities and positions, then ages the
 * lives; a draw copies the survivors into the vertex pool. A slot's life value alone decides
 * whether it is free, so slots are reused without moving data. The system owns the pool and passes
 * it to its emitters and actions on each call. create_pool has to run before the simulation steps
 * have an effect.
 */
#include "engine3d/scene/particles.h"

#include "engine3d/scene/vertexpool.h"

#include <cmath>
#include <cstdlib>

namespace gxl3d {

namespace {

// Uniform in [0, 1) from the C library generator.
float unit_random()
{
    return static_cast<float>(static_cast<double>(std::rand()) / 2147483648.0);
}

} // namespace

ParticleEmitter::ParticleEmitter()
{
    add_type_id(TypeParticleEmitter);
}

void ParticleEmitter::set_spawn_box(const vec3 &min, const vec3 &max)
{
    m_boxMin = min;
    m_boxMax = max;
}

void ParticleEmitter::set_direction_range(const vec3 &min, const vec3 &max)
{
    m_directionMin = min;
    m_directionMax = max;
}

// At rate 50 and dt 0.25, x is 12.5: the first call returns 12 and keeps 0.5, the second returns
// 13 and keeps 0. Without the carry, a rate too low for one particle per frame would never emit.
uint64_t ParticleEmitter::count_to_emit(float dt)
{
    const float x = dt * m_rate;
    float n = std::floor(x);
    float f = x - n + m_emitRemainder;
    if (f >= 1.0f) {
        const float whole = std::floor(f);
        n += whole;
        f -= whole;
    }
    m_emitRemainder = f;
    // A negative rate gives a negative n, which must not reach the unsigned conversion.
    return n > 0.0f ? static_cast<uint64_t>(n) : 0;
}

// Writes position and velocity only; the caller sets the life. The box is relative to the
// emitter's own position, without its parents' transforms.
void ParticleEmitter::emit_particle(ParticlePool *pool, uint64_t index)
{
    if (m_disabled || !pool || index >= pool->capacity)
        return;
    const vec4 origin = get_position();
    vec3 &p = pool->positions[index];
    p.x = origin.x + m_boxMin.x + (m_boxMax.x - m_boxMin.x) * unit_random();
    p.y = origin.y + m_boxMin.y + (m_boxMax.y - m_boxMin.y) * unit_random();
    p.z = origin.z + m_boxMin.z + (m_boxMax.z - m_boxMin.z) * unit_random();
    vec3 d;
    d.x = m_directionMin.x + (m_directionMax.x - m_directionMin.x) * unit_random();
    d.y = m_directionMin.y + (m_directionMax.y - m_directionMin.y) * unit_random();
    d.z = m_directionMin.z + (m_directionMax.z - m_directionMin.z) * unit_random();
    // With speed 2 and spread 1 the factor runs from 1 up to 3. The direction is not normalized,
    // so its length scales the final speed too.
    const float s = m_speed + m_speedSpread * (2.0f * unit_random() - 1.0f);
    pool->velocities[index] = {d.x * s, d.y * s, d.z * s};
}

ParticleAction::ParticleAction()
{
    add_type_id(TypeParticleAction);
}

void ParticleAction::emit_particle(ParticlePool *, uint64_t)
{
}

void ParticleAction::apply(ParticlePool *pool, float dt)
{
    if (!m_disabled)
        apply_unconditionally(pool, dt);
}

// Velocity is advanced first and the new value moves the particle. From rest with acceleration -10
// and dt 0.5, v becomes -5 and the position changes by -2.5. Several actions in one update each
// move the particle again.
void ParticleAction::apply_unconditionally(ParticlePool *pool, float dt)
{
    if (!pool)
        return;
    for (uint64_t i = 0; i < pool->capacity; ++i) {
        if (pool->life[i] <= 0.0f)
            continue;
        vec3 &v = pool->velocities[i];
        v.x += m_acceleration.x * dt;
        v.y += m_acceleration.y * dt;
        v.z += m_acceleration.z * dt;
        vec3 &p = pool->positions[i];
        p.x += v.x * dt;
        p.y += v.y * dt;
        p.z += v.z * dt;
    }
}

ParticleSystem::ParticleSystem()
{
    add_type_id(TypeParticleSystem);
}

// Has no renderer to pass on. After kill the lists are empty and the pool is null, so this finds
// nothing left to release.
ParticleSystem::~ParticleSystem()
{
    release_all(nullptr);
}

bool ParticleSystem::kill(Renderer *ctx)
{
    release_all(ctx);
    return Object::kill(ctx);
}

bool ParticleSystem::create_pool(uint64_t n)
{
    // An existing pool is kept whatever n is; its size changes only after release_all.
    if (m_pool)
        return true;
    auto *pool = new ParticlePool;
    pool->capacity = n;
    pool->indices.resize(n);
    pool->positions.resize(n);
    pool->velocities.assign(n, vec3{});
    // Zero life marks each slot as free, so the random start positions below are not drawn.
    pool->life.assign(n, 0.0f);
    pool->emitted.assign(n, 0);
    pool->emitted_2.assign(n, 0);
    for (uint64_t i = 0; i < n; ++i) {
        pool->indices[i] = static_cast<int64_t>(i);
        vec3 &p = pool->positions[i];
        p.x = unit_random() * 20.0f - 10.0f;
        p.y = unit_random() * 20.0f - 10.0f;
        p.z = unit_random() * 20.0f - 10.0f;
    }
    pool->vertex_pool = new VertexPool;
    pool->vertex_pool->add_ref();
    if (n > 0)
        pool->vertex_pool->alloc_vertices(n, true);
    m_pool = pool;
    return true;
}

ParticleEmitter *ParticleSystem::add_emitter()
{
    auto *emitter = new ParticleEmitter;
    m_emitters.push_back(emitter);
    return emitter;
}

ParticleEmitter *ParticleSystem::get_emitter(int i) const
{
    return i >= 0 && i < get_num_emitters() ? m_emitters[i] : nullptr;
}

ParticleEmitter *ParticleSystem::find_emitter_by_id(uint32_t id) const
{
    for (ParticleEmitter *e : m_emitters) {
        if (e->get_id() == id)
            return e;
    }
    return nullptr;
}

bool ParticleSystem::remove_emitter(Renderer *ctx, uint32_t id)
{
    for (auto it = m_emitters.begin(); it != m_emitters.end(); ++it) {
        if ((*it)->get_id() == id) {
            ParticleEmitter *e = *it;
            // Unlinked before the release, so the list never holds a pointer to an emitter that
            // may be gone.
            m_emitters.erase(it);
            e->release(ctx);
            return true;
        }
    }
    return false;
}

ParticleAction *ParticleSystem::add_action()
{
    auto *action = new ParticleAction;
    m_actions.push_back(action);
    return action;
}

ParticleAction *ParticleSystem::get_action(int i) const
{
    return i >= 0 && i < get_num_actions() ? m_actions[i] : nullptr;
}

ParticleAction *ParticleSystem::find_action_by_id(uint32_t id) const
{
    for (ParticleAction *a : m_actions) {
        if (a->get_id() == id)
            return a;
    }
    return nullptr;
}

bool ParticleSystem::remove_action(Renderer *ctx, uint32_t id)
{
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
        if ((*it)->get_id() == id) {
            ParticleAction *a = *it;
            m_actions.erase(it);
            a->release(ctx);
            return true;
        }
    }
    return false;
}

bool ParticleSystem::release_all(Renderer *ctx)
{
    for (ParticleEmitter *e : m_emitters)
        e->release(ctx);
    m_emitters.clear();
    for (ParticleAction *a : m_actions)
        a->release(ctx);
    m_actions.clear();
    if (m_pool) {
        if (m_pool->vertex_pool) {
            m_pool->vertex_pool->kill(ctx);
            m_pool->vertex_pool->release(ctx);
        }
        delete m_pool;
        m_pool = nullptr;
    }
    return true;
}

// Needs a pool; emit_all checks for one before calling.
void ParticleSystem::reset_counters()
{
    m_pool->search_start = 0;
    m_pool->emitted_count = 0;
    m_pool->emitted_count_2 = 0;
}

// Scans forward from search_start for dead slots, so each slot is examined at most once between
// resets. That keeps both emitted counts within capacity and the list writes in bounds. Due
// particles that find no free slot are dropped, not carried over.
uint64_t ParticleSystem::emit_particles(ParticleEmitter *emitter, float dt)
{
    if (!m_pool || !emitter)
        return 0;
    const uint64_t due = emitter->count_to_emit(dt);
    if (due < 1)
        return 0;
    uint64_t examined = 0;
    uint64_t emitted = 0;
    for (uint64_t i = m_pool->search_start; i < m_pool->capacity && emitted < due; ++i) {
        ++examined;
        if (m_pool->life[i] > 0.0f)
            continue;
        m_pool->emitted[m_pool->emitted_count + emitted] = static_cast<int64_t>(i);
        m_pool->emitted_2[m_pool->emitted_count_2 + emitted] = static_cast<int64_t>(i);
        emitter->emit_particle(m_pool, i);
        m_pool->life[i] = m_lifetime;
        ++emitted;
    }
    m_pool->search_start += examined;
    m_pool->emitted_count += emitted;
    m_pool->emitted_count_2 += emitted;
    return emitted;
}

// Emitters share one scan in list order. With 4 free slots and emitters due 2 and 3, the first
// takes slots 0 and 1, the second takes 2 and 3, and the total is 4.
uint64_t ParticleSystem::emit_all(float dt)
{
    if (!m_pool)
        return 0;
    reset_counters();
    uint64_t total = 0;
    for (ParticleEmitter *e : m_emitters)
        total += emit_particles(e, dt);
    return total;
}

void ParticleSystem::apply_actions(float dt)
{
    if (!m_pool)
        return;
    for (ParticleAction *a : m_actions)
        a->apply(m_pool, dt);
}

void ParticleSystem::age(float dt)
{
    if (!m_pool)
        return;
    for (float &life : m_pool->life)
        life -= dt;
}

uint64_t ParticleSystem::count_alive() const
{
    if (!m_pool)
        return 0;
    uint64_t alive = 0;
    for (float life : m_pool->life)
        alive += life > 0.0f ? 1 : 0;
    return alive;
}

// New particles are moved and aged in the step that emits them: with lifetime 1 and dt 0.25 they
// end it with 0.75 left.
bool ParticleSystem::update(float dt)
{
    if (!m_pool)
        return true;
    emit_all(dt);
    apply_actions(dt);
    age(dt);
    return true;
}

// Packs live particles to the front: live slots 0, 2 and 5 become vertices 0, 1 and 2, and the
// draw count is 3. The vertex pool has one vertex per slot, so j stays in range.
void ParticleSystem::fill_vertex_pool()
{
    if (!m_pool || !m_pool->vertex_pool)
        return;
    VertexPool *vp = m_pool->vertex_pool;
    uint64_t j = 0;
    for (uint64_t i = 0; i < m_pool->capacity; ++i) {
        const float life = m_pool->life[i];
        if (life <= 0.0f)
            continue;
        const vec3 &p = m_pool->positions[i];
        vp->set_vertex_position(j, p.x, p.y, p.z);
        // Alpha is the remaining share of the current lifetime, also for particles emitted under
        // another one: 0.5 left of a lifetime of 2 gives 0.25.
        vp->set_vertex_color(j, 1.0f, 1.0f, 1.0f, 1.0f - (m_lifetime - life) / m_lifetime);
        ++j;
    }
    vp->set_first_vertex(0);
    vp->set_draw_count(static_cast<int32_t>(j));
}

void ParticleSystem::render_pool(Renderer *ctx)
{
    if (m_pool && m_pool->vertex_pool)
        m_pool->vertex_pool->render_object(ctx);
}

void ParticleSystem::render_object(Renderer *ctx)
{
    fill_vertex_pool();
    render_pool(ctx);
}

// create_pool does not add the vertex pool as a child node, so the flag is handed to it directly.
void ParticleSystem::set_transform_flag(int flag, Object *root)
{
    if (m_pool && m_pool->vertex_pool)
        m_pool->vertex_pool->set_transform_flag(flag, nullptr);
    Object::set_transform_flag(flag, root);
}

} // namespace gxl3d
