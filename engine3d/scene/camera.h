#pragma once

#include "engine3d/core/math.h"
#include "engine3d/scene/object.h"

#include <cstdint>

namespace gxl3d {

class GpuProgram;
class MeshQuad;
class Polyline;
class Renderer;
class Texture;

// A plain rectangle of pixels.
class Viewport
{
public:
    Viewport() = default;
    virtual ~Viewport() = default;
    void set(int32_t x, int32_t y, int32_t w, int32_t h);

    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// An engine object with a viewport, a projection (perspective, with an
// infinite far plane by default, or orthographic) and a view from its
// position and orientation. Angles are in degrees.
class Camera : public Object
{
public:
    Camera();
    ~Camera() override;

    void set_viewport(int32_t x, int32_t y, int32_t w, int32_t h);
    void set_viewport_from(const Viewport &viewport);
    const Viewport &get_viewport() const { return m_viewport; }

    // `infinite`: the far plane at infinity (epsilon 1e-5).
    void set_perspective(bool infinite, float fov, float aspect, float znear, float zfar);
    void set_ortho(bool variant, float left, float right, float bottom, float top, float znear, float zfar);
    void set_fov(float fov);
    float get_fov() const { return m_fov; }
    float get_tan_half_fov() const { return m_tanHalfFov; }
    void set_near(float znear);
    float get_near() const { return m_near; }
    void set_far(float zfar);
    float get_far() const { return m_far; }
    void set_aspect(float aspect);
    float get_aspect() const { return m_aspect; }
    void set_projection_variant(bool flag) { m_variant = flag; }
    void set_projection_matrix(const float *m);
    const float *get_projection_matrix();

    void set_position(const vec4 &p);
    const vec4 &get_eye_position() const { return m_position; }
    // w 1: a point to look at; w 0: a direction.
    void set_target(const vec4 &t);
    void set_up(const vec4 &u);
    void look_at(const vec4 &position, const vec4 &target, const vec4 &up, bool flag);
    void set_direction(const vec4 &d);
    void set_fixed_up_mode(bool flag) { m_fixedUpMode = flag; }
    bool get_fixed_up_mode() const { return m_fixedUpMode; }
    void set_look_at_flag(bool flag) { m_lookAtFlag = flag; }
    void set_orientation(const quat &q);
    const quat &get_orientation() const { return m_orientation; }
    void rotate(const quat &q);
    void rotate_axis(const vec4 &axis, float angle);
    void pitch(float angle);
    void yaw(float angle);
    void roll(float angle);
    float get_pitch() const { return m_lastPitch; }
    float get_yaw() const { return m_lastYaw; }
    float get_roll() const { return m_lastRoll; }
    void get_rotation_matrix(float *out) const;
    void get_view_direction(float *out) const;
    void get_up_direction(float *out) const;
    const float *get_view_matrix();
    const float *get_inverse_view_matrix();
    const float *get_view_projection_matrix();
    void set_view_matrix(const float *m);

    void begin_orbit(float a, float b, float yaw, float pitch);
    void orbit(float a, float b, float speed);
    void set_orbit_pitch_limits(float maximum, float minimum);
    float get_orbit_pitch() const { return m_orbitPitch; }

    void bind(Renderer *ctx, bool viewport, bool scissor, bool projection, bool view, bool loadIntoGl);

private:
    void rebuild_projection();

    Viewport m_viewport;
    float m_fov = 60.0f;
    float m_tanHalfFov = 0.57735027f;
    float m_aspect = 16.0f / 9.0f;
    float m_near = 1.0f;
    float m_far = 1000.0f;
    bool m_paramsChanged = true;
    bool m_projectionStale = true;
    mat4 m_projection;
    bool m_variant = true;
    mat4 m_view;
    mat4 m_inverseView;
    mat4 m_viewProjection;
    bool m_lookAtFlag = true;
    bool m_viewProjectionStale = true;
    bool m_fixedUpMode = true;
    vec4 m_fixedUp{0, 1, 0, 1};
    quat m_orientation{0, 0, 0, 1};
    float m_lastPitch = 0.0f;
    float m_lastYaw = 0.0f;
    float m_lastRoll = 0.0f;
    float m_orbitYaw = 0.0f;
    float m_orbitPitch = 0.0f;
    float m_orbitLastA = 0.0f;
    float m_orbitLastB = 0.0f;
    float m_orbitPitchMax = 80.0f;
    float m_orbitPitchMin = -80.0f;
    vec4 m_position{0, 0, 10, 1};
    vec4 m_target{0, 0, 0, 1};
    vec4 m_up{0, 1, 0, 0};
    bool m_viewStale = true;
    bool m_inverseViewStale = true;
};

// Ties a camera, a viewport, a renderer and the host's window handles
// together.
class Window
{
public:
    Window() = default;
    virtual ~Window() = default;

    void set_value(int32_t value) { m_value = value; }
    int32_t get_value() const { return m_value; }
    void set_camera(Camera *camera) { m_camera = camera; }
    Camera *get_camera() const { return m_camera; }
    void set_viewport(int32_t x, int32_t y, int32_t w, int32_t h) { m_viewport.set(x, y, w, h); }
    const Viewport &get_viewport() const { return m_viewport; }
    void set_handle(int i, uint64_t handle);
    uint64_t get_handle(int i) const { return i >= 0 && i < 4 ? m_handles[i] : 0; }
    void set_renderer(Renderer *renderer) { m_renderer = renderer; }
    Renderer *get_renderer() const { return m_renderer; }
    // Gives the camera the window's viewport and initialises the renderer;
    // false without a renderer.
    bool init_renderer(bool flag);

private:
    int32_t m_value = 0;
    Camera *m_camera = nullptr;
    Viewport m_viewport;
    uint64_t m_handles[4] = {};
    Renderer *m_renderer = nullptr;
};

namespace aux {

// Draws the three axes of a frame as red, green and blue lines.
class TripodVisualizer
{
public:
    TripodVisualizer() = default;
    virtual ~TripodVisualizer();
    TripodVisualizer(const TripodVisualizer &) = delete;
    TripodVisualizer &operator=(const TripodVisualizer &) = delete;

    // Builds the program and the axes when missing; true when both exist.
    virtual bool init(Renderer *ctx);
    virtual bool kill(Renderer *ctx);
    Polyline *get_polyline() const { return m_polyline; }
    GpuProgram *get_program() const { return m_program; }
    bool is_glsl150() const { return m_glsl150; }

protected:
    void draw(Renderer *ctx);

    GpuProgram *m_program = nullptr;
    Polyline *m_polyline = nullptr;
    bool m_glsl150 = false;
};

// The orientation of a scene camera in a small viewport of its own.
class TripodVisualizerCamera : public TripodVisualizer
{
public:
    bool init(Renderer *ctx) override;
    bool kill(Renderer *ctx) override;
    virtual void render(Renderer *ctx, Camera *sceneCamera, int x, int y, int width, int height);
    Camera *get_camera() const { return m_camera; }

private:
    Camera *m_camera = nullptr;
};

// The frame of an object, drawn with the bound camera.
class TripodVisualizerObject : public TripodVisualizer
{
public:
    virtual void render(Renderer *ctx, Object *object);
};

} // namespace aux

// Draws a texture over a viewport through an orthographic camera, with a
// small GPU program of its own.
class HudTexturedQuad
{
public:
    HudTexturedQuad() = default;
    ~HudTexturedQuad();
    HudTexturedQuad(const HudTexturedQuad &) = delete;
    HudTexturedQuad &operator=(const HudTexturedQuad &) = delete;

    // Replaces the quad's own texture with an image file's.
    bool load_texture(Renderer *ctx, const char *path);
    void render(Renderer *ctx, int x, int y, int width, int height, bool blend, int source, int destination);
    void render_texture(Renderer *ctx, Texture *texture, int x, int y, int width, int height, bool blend, int source,
                        int destination);
    void kill(Renderer *ctx);
    Camera *get_camera() const { return m_camera; }
    GpuProgram *get_program() const { return m_program; }
    MeshQuad *get_quad() const { return m_quad; }
    Texture *get_texture() const { return m_texture; }

private:
    bool create_parts(Renderer *ctx, int x, int y, int width, int height);

    Camera *m_camera = nullptr;
    GpuProgram *m_program = nullptr;
    MeshQuad *m_quad = nullptr;
    Texture *m_texture = nullptr;
};

} // namespace gxl3d
