#pragma once

#include "engine3d/core/math.h"
#include "engine3d/scene/object.h"

#include <cstdint>
#include <vector>

namespace gxl3d {

class VertexPool;

// A fixed set of particles. A particle is alive while its life is above 0.
class ParticlePool
{
public:
    virtual ~ParticlePool() = default;

    uint64_t capacity = 0;
    std::vector<int64_t> indices;
    std::vector<vec3> positions;
    std::vector<vec3> velocities;
    std::vector<float> life;
    VertexPool *vertex_pool = nullptr;
    uint64_t search_start = 0;
    uint64_t emitted_count = 0;
    std::vector<int64_t> emitted;
    uint64_t emitted_count_2 = 0;
    std::vector<int64_t> emitted_2;
};

// Spawns particles in a box around its position with a random velocity.
class ParticleEmitter : public Object
{
public:
    ParticleEmitter();

    virtual void emit_particle(ParticlePool *pool, uint64_t index);
    // Whole particles due after dt seconds; the fraction is carried over.
    virtual uint64_t count_to_emit(float dt);

    void set_disabled(bool flag) { m_disabled = flag ? 1 : 0; }
    void set_rate(float rate) { m_rate = rate; }
    float get_rate() const { return m_rate; }
    void set_speed(float speed) { m_speed = speed; }
    void set_speed_spread(float spread) { m_speedSpread = spread; }
    void set_spawn_box(const vec3 &min, const vec3 &max);
    void set_direction_range(const vec3 &min, const vec3 &max);

private:
    float m_emitRemainder = 0.0f;
    int32_t m_disabled = 0;
    float m_rate = 50.0f;
    float m_speed = 2.0f;
    float m_speedSpread = 1.0f;
    vec3 m_boxMin{-0.5f, -0.5f, -0.5f};
    vec3 m_boxMax{0.5f, 0.5f, 0.5f};
    vec3 m_directionMin{-1, -1, -1};
    vec3 m_directionMax{1, 1, 1};
};

// Accelerates the live particles.
class ParticleAction : public Object
{
public:
    ParticleAction();

    virtual void emit_particle(ParticlePool *pool, uint64_t index);
    virtual void apply(ParticlePool *pool, float dt);
    void apply_unconditionally(ParticlePool *pool, float dt);

    void set_disabled(bool flag) { m_disabled = flag ? 1 : 0; }
    void set_acceleration(float x, float y, float z) { m_acceleration = {x, y, z}; }
    void set_acceleration(const vec3 &a) { m_acceleration = a; }
    const vec3 &get_acceleration() const { return m_acceleration; }

private:
    int32_t m_disabled = 0;
    vec3 m_acceleration{0.0f, -9.81f, 0.0f};
};

// A CPU particle system: a pool, emitters and actions, drawn as points whose
// alpha fades with the remaining life. Without a pool (`create_pool`) it
// does nothing.
class ParticleSystem : public Object
{
public:
    ParticleSystem();
    ~ParticleSystem() override;

    bool kill(Renderer *ctx) override;
    bool update(float dt) override;
    void render_object(Renderer *ctx) override;
    void set_transform_flag(int flag, Object *root = nullptr) override;

    bool create_pool(uint64_t n);
    ParticlePool *get_pool() const { return m_pool; }
    void set_lifetime(float seconds) { m_lifetime = seconds; }
    float get_lifetime() const { return m_lifetime; }

    ParticleEmitter *add_emitter();
    int get_num_emitters() const { return static_cast<int>(m_emitters.size()); }
    ParticleEmitter *get_emitter(int i) const;
    ParticleEmitter *find_emitter_by_id(uint32_t id) const;
    bool remove_emitter(Renderer *ctx, uint32_t id);
    ParticleAction *add_action();
    int get_num_actions() const { return static_cast<int>(m_actions.size()); }
    ParticleAction *get_action(int i) const;
    ParticleAction *find_action_by_id(uint32_t id) const;
    bool remove_action(Renderer *ctx, uint32_t id);
    bool release_all(Renderer *ctx);

    // Particles emitted by all emitters for dt seconds.
    uint64_t emit_all(float dt);
    // One emitter's particles for dt seconds (named so beside Qt's emit keyword).
    uint64_t emit_particles(ParticleEmitter *emitter, float dt);
    void apply_actions(float dt);
    void age(float dt);
    uint64_t count_alive() const;
    // Fills the vertex pool with the live particles.
    void fill_vertex_pool();
    void render_pool(Renderer *ctx);

private:
    void reset_counters();

    std::vector<ParticleEmitter *> m_emitters;
    std::vector<ParticleAction *> m_actions;
    float m_lifetime = 1.0f;
    ParticlePool *m_pool = nullptr;
};

} // namespace gxl3d
