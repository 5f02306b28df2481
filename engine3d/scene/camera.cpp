/*
 * Turns a position, an orientation quaternion and lens settings into view and projection matrices,
 * and draws small overlays with them. Most camera setters only raise stale flags; the matrix
 * getters rebuild on demand and pass staleness on to the matrices derived from theirs. The tripod
 * classes draw coloured axes, either with a camera of their own or with the one already bound, and
 * need init() before they render. The textured quad creates its camera, program and mesh on first
 * use instead. These helpers hold counted references or manager-owned resources, which their
 * kill() methods give back.
 */
#include "engine3d/scene/camera.h"

#include "engine3d/core/log.h"
#include "engine3d/mesh/meshquad.h"
#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/resources/texture.h"
#include "engine3d/resources/texturemgr.h"
#include "engine3d/scene/polyline.h"

#include <cmath>

namespace gxl3d {

namespace {

float length3(const float *v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A zero vector stays zero instead of being divided by its length.
void normalize3(float *v)
{
    const float l = length3(v);
    if (l > 0.0f) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    } else {
        v[0] = v[1] = v[2] = 0.0f;
    }
}

void cross3(float *out, const float *a, const float *b)
{
    // All three components are computed before the first write, so out may be the same array as a
    // or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

} // namespace

void Viewport::set(int32_t px, int32_t py, int32_t w, int32_t h)
{
    x = px;
    y = py;
    width = w;
    height = h;
}

Camera::Camera()
{
    add_type_id(TypeCamera);
}

Camera::~Camera() = default;

void Camera::set_viewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    m_viewport.set(x, y, w, h);
}

void Camera::set_viewport_from(const Viewport &viewport)
{
    m_viewport.set(viewport.x, viewport.y, viewport.width, viewport.height);
}

// m_variant chooses between the infinite and the finite far plane. The product with the view
// depends on this matrix, so it becomes stale here.
void Camera::rebuild_projection()
{
    if (m_variant)
        mat4_perspective_inf(m_projection.m, m_fov, m_aspect, m_near, m_far, 1e-5f);
    else
        mat4_perspective(m_projection.m, m_fov, m_aspect, m_near, m_far);
    m_projectionStale = false;
    m_viewProjectionStale = true;
}

void Camera::set_perspective(bool infinite, float fov, float aspect, float znear, float zfar)
{
    m_variant = infinite;
    m_fov = fov;
    // Half the angle, in radians: a fov of 60 gives tan(30 degrees), about 0.577, which is also
    // the member's initial value.
    m_tanHalfFov = std::tan(fov * HalfDegToRad);
    m_aspect = aspect;
    m_near = znear;
    m_far = zfar;
    rebuild_projection();
    m_paramsChanged = true;
}

// Writes the matrix directly and leaves fov, aspect, near and far as they were. It lasts until one
// of their setters marks the projection stale; the next read then builds a perspective matrix,
// infinite or not according to the variant stored here.
void Camera::set_ortho(bool variant, float left, float right, float bottom, float top, float znear, float zfar)
{
    mat4_ortho(m_projection.m, left, right, bottom, top, znear, zfar);
    m_variant = variant;
    m_projectionStale = false;
    m_viewProjectionStale = true;
}

// The matrix is rebuilt at the next get_projection_matrix(), so several lens changes in a row cost
// one rebuild.
void Camera::set_fov(float fov)
{
    m_fov = fov;
    m_tanHalfFov = std::tan(fov * HalfDegToRad);
    m_projectionStale = true;
}

void Camera::set_near(float znear)
{
    m_near = znear;
    m_projectionStale = true;
}

void Camera::set_far(float zfar)
{
    m_far = zfar;
    m_projectionStale = true;
}

void Camera::set_aspect(float aspect)
{
    m_aspect = aspect;
    m_projectionStale = true;
}

// Clearing the stale flag keeps the caller's matrix from being overwritten by a rebuild at the
// next read. A later change of fov, aspect, near or far replaces it.
void Camera::set_projection_matrix(const float *m)
{
    mat4_copy(m_projection.m, m);
    m_projectionStale = false;
    m_viewProjectionStale = true;
}

const float *Camera::get_projection_matrix()
{
    if (m_paramsChanged && m_projectionStale)
        rebuild_projection();
    return m_projection.m;
}

// Moves the eye without turning it: an earlier target is not followed, so call set_target() again
// to keep looking at it.
void Camera::set_position(const vec4 &p)
{
    Object::set_position(p);
    m_position = p;
    m_viewStale = true;
}

void Camera::set_direction(const vec4 &d)
{
    // A direction of no length (the target at the eye) turns nothing.
    if (length3(d.ptr()) == 0.0f)
        return;
    // The camera looks along its negative z axis, so z points away from the view direction.
    float z[3] = {-d.x, -d.y, -d.z};
    normalize3(z);
    if (m_fixedUpMode) {
        float x[3], y[3];
        // Builds a right-handed basis whose x axis is perpendicular to the fixed up. Looking along
        // (0,0,-1) with up (0,1,0) gives z (0,0,1), x (1,0,0) and y (0,1,0), the identity
        // orientation.
        cross3(x, m_fixedUp.ptr(), z);
        normalize3(x);
        cross3(y, z, x);
        normalize3(y);
        quat_from_axes(m_orientation.ptr(), x, y, z);
        quat_normalize(m_orientation.ptr());
    } else {
        mat4 r;
        get_rotation_matrix(r.m);
        // The third column of the rotation is the camera's present z axis in world space. Turning
        // it straight onto the new one, without consulting an up vector, carries the present roll
        // along.
        const float currentZ[3] = {r.m[8], r.m[9], r.m[10]};
        const float dot = currentZ[0] * z[0] + currentZ[1] * z[1] + currentZ[2] * z[2];
        quat q;
        // Opposite vectors have no unique rotation axis, so a half turn about the camera's own y
        // axis is used. The small margin also catches directions that are opposite except for
        // rounding.
        if (dot <= -1.0f + 1e-6f) {
            quat_from_angle_axis(q.ptr(), 180.0f, r.m[4], r.m[5], r.m[6]);
        } else {
            quat_from_two_vectors(q.ptr(), currentZ, z);
        }
        m_orientation = quat_multiply(q.ptr(), m_orientation.ptr());
    }
    m_viewStale = true;
}

// A point is turned into a direction from the current position, so the position has to be set
// first. With a w other than exactly 1 or 0 the target is stored and the orientation stays.
void Camera::set_target(const vec4 &t)
{
    m_target = t;
    if (t.w == 1.0f)
        set_direction(vec4{t.x - m_position.x, t.y - m_position.y, t.z - m_position.z, 0.0f});
    else if (t.w == 0.0f)
        set_direction(t);
}

// Does not turn the camera by itself: the fixed up takes part in the next set_direction() or
// yaw().
void Camera::set_up(const vec4 &u)
{
    m_up = u;
    m_fixedUp = u;
    m_viewStale = true;
}

void Camera::look_at(const vec4 &position, const vec4 &target, const vec4 &up, bool flag)
{
    // The position goes first because set_target() subtracts it from the target point.
    set_position(position);
    set_target(target);
    m_up = up;
    m_fixedUp = up;
    m_lookAtFlag = flag;
    m_viewStale = true;
}

void Camera::set_orientation(const quat &q)
{
    m_orientation = q;
    m_viewStale = true;
}

// Multiplying on the left turns about world axes; pitch() and roll() multiply on the right to turn
// about the camera's own.
void Camera::rotate(const quat &q)
{
    m_orientation = quat_multiply(q.ptr(), m_orientation.ptr());
    m_viewStale = true;
}

void Camera::rotate_axis(const vec4 &axis, float angle)
{
    quat q;
    quat_from_angle_axis(q.ptr(), angle, axis.x, axis.y, axis.z);
    rotate(q);
}

void Camera::pitch(float angle)
{
    quat q;
    quat_from_angle_axis(q.ptr(), angle, 1.0f, 0.0f, 0.0f);
    m_orientation = quat_multiply(m_orientation.ptr(), q.ptr());
    // Holds the angle of the latest call, not a sum: pitch(10) followed by pitch(5) leaves 5.
    m_lastPitch = angle;
    m_viewStale = true;
}

// In fixed-up mode the turn is about the world's up vector, which keeps the horizon level after a
// pitch. Otherwise it is about the camera's own y axis.
void Camera::yaw(float angle)
{
    quat q;
    if (m_fixedUpMode) {
        quat_from_angle_axis(q.ptr(), angle, m_fixedUp.x, m_fixedUp.y, m_fixedUp.z);
        m_orientation = quat_multiply(q.ptr(), m_orientation.ptr());
    } else {
        quat_from_angle_axis(q.ptr(), angle, 0.0f, 1.0f, 0.0f);
        m_orientation = quat_multiply(m_orientation.ptr(), q.ptr());
    }
    m_lastYaw = angle;
    m_viewStale = true;
}

void Camera::roll(float angle)
{
    quat q;
    quat_from_angle_axis(q.ptr(), angle, 0.0f, 0.0f, 1.0f);
    m_orientation = quat_multiply(m_orientation.ptr(), q.ptr());
    m_lastRoll = angle;
    m_viewStale = true;
}

void Camera::get_rotation_matrix(float *out) const
{
    if (!out)
        return;
    mat4_set_identity(out);
    mat4_from_quat(out, m_orientation.ptr());
}

void Camera::get_view_direction(float *out) const
{
    const float v[3] = {0.0f, 0.0f, -1.0f};
    quat_rotate_vec3(out, m_orientation.ptr(), v);
}

void Camera::get_up_direction(float *out) const
{
    const float v[3] = {0.0f, 1.0f, 0.0f};
    quat_rotate_vec3(out, m_orientation.ptr(), v);
}

// The view is the inverse of the camera's placement: the rotation is transposed and the
// translation is the position, rotated and negated.
const float *Camera::get_view_matrix()
{
    if (m_viewStale) {
        mat4 r;
        get_rotation_matrix(r.m);
        mat4 &v = m_view;
        mat4_set_identity(v.m);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                v.m[col * 4 + row] = r.m[row * 4 + col];
        // Uses the rotation part written just above, so the two loops cannot be swapped. With the
        // identity orientation and the position (0,0,10), elements 12 to 14 become 0, 0 and -10.
        for (int row = 0; row < 3; ++row)
            v.m[12 + row] = -(v.m[row] * m_position.x + v.m[4 + row] * m_position.y + v.m[8 + row] * m_position.z);
        m_viewStale = false;
        // The inverse and the view-projection product are left to their own getters, which rebuild
        // them when asked.
        m_inverseViewStale = true;
        m_viewProjectionStale = true;
    }
    return m_view.m;
}

const float *Camera::get_inverse_view_matrix()
{
    // Called first because it may refresh the view and raise the flag tested next.
    get_view_matrix();
    if (m_inverseViewStale) {
        m_inverseView = m_view;
        mat4_invert(m_inverseView.m);
        m_inverseViewStale = false;
    }
    return m_inverseView.m;
}

const float *Camera::get_view_projection_matrix()
{
    // Both matrices are fetched before the flag is tested, since either getter can raise it. After
    // set_fov(), for example, the product is only marked stale while the projection is rebuilt
    // here.
    const float *view = get_view_matrix();
    const float *projection = get_projection_matrix();
    if (m_viewProjectionStale) {
        mat4_multiply(m_viewProjection.m, projection, view);
        m_viewProjectionStale = false;
    }
    return m_viewProjection.m;
}

// Position and orientation keep their old values, so the getters for them do not reflect this
// matrix. The next call that moves or turns the camera marks the view stale and the matrix is
// rebuilt from them.
void Camera::set_view_matrix(const float *m)
{
    mat4_copy(m_view.m, m);
    m_viewStale = false;
    m_inverseViewStale = true;
    m_viewProjectionStale = true;
}

// Sets the starting point that the first orbit() measures its movement from, along with the
// starting angles.
void Camera::begin_orbit(float a, float b, float yawAngle, float pitchAngle)
{
    m_orbitLastA = a;
    m_orbitLastB = b;
    m_orbitYaw = yawAngle;
    m_orbitPitch = pitchAngle;
}

// Changes in a alter the pitch and changes in b the yaw, with opposite sign. After begin_orbit(10,
// 20, 0, 0), orbit(14, 25, 0.5) stores yaw 0 - 5 * 0.5 = -2.5 and pitch 0 + 4 * 0.5 = 2.
void Camera::orbit(float a, float b, float speed)
{
    const float newYaw = m_orbitYaw - (b - m_orbitLastB) * speed;
    const float newPitch = m_orbitPitch + (a - m_orbitLastA) * speed;
    m_orbitLastA = a;
    m_orbitLastB = b;
    m_orbitYaw = newYaw;
    m_orbitPitch = newPitch;
    // A step that reaches a limit stores the limit and returns before any turn; the last a and b
    // are already updated, so the next step measures from here.
    if (newPitch >= m_orbitPitchMax) {
        m_orbitPitch = m_orbitPitchMax;
        return;
    }
    if (newPitch <= m_orbitPitchMin) {
        m_orbitPitch = m_orbitPitchMin;
        return;
    }
    yaw(newYaw);
    pitch(newPitch);
}

// The maximum comes first. The stored pitch is not clamped until the next orbit().
void Camera::set_orbit_pitch_limits(float maximum, float minimum)
{
    m_orbitPitchMax = maximum;
    m_orbitPitchMin = minimum;
}

void Camera::bind(Renderer *ctx, bool viewport, bool scissor, bool projection, bool view, bool loadIntoGl)
{
    if (!ctx)
        return;
    if (viewport)
        ctx->set_viewport(m_viewport.x, m_viewport.y, m_viewport.width, m_viewport.height);
    // Sets the scissor rectangle to the viewport's; switching the scissor test on is left to the
    // caller, as render_texture() does.
    if (scissor)
        ctx->set_scissor(m_viewport.x, m_viewport.y, m_viewport.width, m_viewport.height);
    if (projection)
        ctx->set_projection_matrix(get_projection_matrix(), loadIntoGl);
    if (view)
        ctx->set_view_matrix(get_view_matrix(), loadIntoGl);
}

// There are four slots, 0 to 3; another index is ignored, and get_handle() returns 0 for it.
void Window::set_handle(int i, uint64_t handle)
{
    if (i >= 0 && i < 4)
        m_handles[i] = handle;
}

bool Window::init_renderer(bool flag)
{
    // The camera receives the viewport even when there is no renderer and the call then returns
    // false.
    if (m_camera)
        m_camera->set_viewport_from(m_viewport);
    if (!m_renderer)
        return false;
    m_renderer->init_verbose(flag);
    return true;
}

namespace aux {

namespace {

// The 1.50 shaders take position and colour from named inputs, the 1.20 ones from the built-in
// gl_Vertex and gl_Color. Both pairs share the matrix uniform's name, so the drawing code need not
// tell them apart by it.
const char *VertexGlsl150 = "#version 150\n"
                            "in vec4 gxl3d_Position;\n"
                            "in vec4 gxl3d_Color;\n"
                            "uniform mat4 gxl3d_ModelViewProjectionMatrix;\n"
                            "out vec4 Vertex_Color;\n"
                            "void main()\n"
                            "{\n"
                            "  gl_Position = gxl3d_ModelViewProjectionMatrix * gxl3d_Position;\n"
                            "  Vertex_Color = gxl3d_Color;\n"
                            "}\n";
const char *PixelGlsl150 = "#version 150\n"
                           "in vec4 Vertex_Color;\n"
                           "out vec4 Out_Color;\n"
                           "void main()\n"
                           "{\n"
                           "  Out_Color = Vertex_Color;\n"
                           "}\n";
const char *VertexGlsl120 = "#version 120\n"
                            "uniform mat4 gxl3d_ModelViewProjectionMatrix;\n"
                            "varying vec4 Vertex_Color;\n"
                            "void main()\n"
                            "{\n"
                            "  gl_Position = gxl3d_ModelViewProjectionMatrix * gl_Vertex;\n"
                            "  Vertex_Color = gl_Color;\n"
                            "}\n";
const char *PixelGlsl120 = "#version 120\n"
                           "varying vec4 Vertex_Color;\n"
                           "void main()\n"
                           "{\n"
                           "  gl_FragColor = Vertex_Color;\n"
                           "}\n";

} // namespace

// Releases the polyline alone. The GPU program is given back by kill(), so call that with the
// renderer before destroying the object.
TripodVisualizer::~TripodVisualizer()
{
    if (m_polyline)
        m_polyline->release(nullptr);
}

bool TripodVisualizer::init(Renderer *ctx)
{
    if (!ctx)
        return false;
    if (!m_program) {
        int major = 0, minor = 0;
        ctx->get_opengl_version(&major, &minor);
        // Decided once, when the program is created. The polyline's transform flag and the drawing
        // calls follow the same choice, so they must stay in step with the chosen shaders.
        m_glsl150 = major > 2;
        GpuProgramMgr *manager = GpuProgramMgr::get_instance();
        GpuProgram *program = manager->create_gpu_program(ctx, m_glsl150 ? VertexGlsl150 : VertexGlsl120,
                                                           m_glsl150 ? PixelGlsl150 : PixelGlsl120, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
        if (!program)
            return false;
        if (!program->is_built()) {
            const char *error = program->get_error_text();
            if (error && error[0])
                GXL3D_LOG(1, "- tripod visualizer GPU program error: %s", error);
            else
                GXL3D_LOG(1, "- tripod visualizer GPU program has erros");
            manager->kill_resource(ctx, program);
            return false;
        }
        // Activated once as a trial. The program is kept in m_program only after this succeeds, so
        // a failed init() leaves it null and can be tried again.
        if (!program->activate(ctx)) {
            GXL3D_LOG(1, "- unable to create the GPU program for the tripod visualizer.");
            manager->kill_resource(ctx, program);
            return false;
        }
        program->deactivate(ctx);
        m_program = program;
    }
    if (!m_polyline) {
        m_polyline = new Polyline;
        m_polyline->add_ref();
        if (!m_glsl150)
            m_polyline->set_transform_flag(1);
        m_polyline->alloc_vertices(6, 0);
        const vec4 red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
        const vec4 ends[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        const vec4 colors[3] = {red, green, blue};
        // Each axis takes two vertices: axis 1 fills number 2 at the origin and number 3 at
        // (0,1,0). Both ends get the same colour, so the line is not blended between two colours.
        for (int axis = 0; axis < 3; ++axis) {
            m_polyline->set_vertex_position(uint64_t(axis * 2), vec4{0, 0, 0, 1});
            m_polyline->set_vertex_position(uint64_t(axis * 2 + 1), ends[axis]);
            m_polyline->set_vertex_color(uint64_t(axis * 2), colors[axis]);
            m_polyline->set_vertex_color(uint64_t(axis * 2 + 1), colors[axis]);
        }
    }
    return m_program && m_polyline;
}

// With both pointers null again, a later init() builds everything anew.
bool TripodVisualizer::kill(Renderer *ctx)
{
    if (m_program)
        GpuProgramMgr::get_instance()->kill_resource(ctx, m_program);
    m_program = nullptr;
    if (m_polyline) {
        m_polyline->kill(ctx);
        m_polyline->release(ctx);
    }
    m_polyline = nullptr;
    return true;
}

// Callers must have checked both pointers and set the polyline's matrix. The program stays active
// on return.
void TripodVisualizer::draw(Renderer *ctx)
{
    m_program->activate(ctx);
    m_polyline->apply_transform(ctx, m_program->get_data(), !m_glsl150);
    m_polyline->render_geometry(ctx);
}

bool TripodVisualizerCamera::init(Renderer *ctx)
{
    if (!TripodVisualizer::init(ctx))
        return false;
    if (!m_camera) {
        m_camera = new Camera;
        m_camera->add_ref();
        m_camera->set_viewport(0, 0, 100, 100);
        // From 3 units away a 45 degree fov shows about 3 * tan(22.5 degrees) = 1.24 units either
        // side of the centre, enough for axes of length 1 in any rotation. The aspect of 1 suits a
        // square viewport.
        m_camera->set_perspective(true, 45.0f, 1.0f, 1.0f, 100.0f);
        m_camera->set_position(vec4{0, 0, 3, 1});
        m_camera->set_target(vec4{0, 0, 0, 1});
        m_camera->set_up(vec4{0, 1, 0, 0});
    }
    return true;
}

bool TripodVisualizerCamera::kill(Renderer *ctx)
{
    if (m_camera)
        m_camera->release(ctx);
    m_camera = nullptr;
    return TripodVisualizer::kill(ctx);
}

void TripodVisualizerCamera::render(Renderer *ctx, Camera *sceneCamera, int x, int y, int width, int height)
{
    if (!ctx || !sceneCamera || !m_program || !m_polyline || !m_camera)
        return;
    mat4 view;
    // Works on a copy, so the scene camera's cached view is untouched. Clearing the translation
    // leaves the rotation alone: the axes turn with the scene but stay centred in front of the
    // fixed camera.
    mat4_copy(view.m, sceneCamera->get_view_matrix());
    view.m[12] = view.m[13] = view.m[14] = 0.0f;
    m_polyline->set_matrix(view);
    m_camera->set_viewport(x, y, width, height);
    // The small viewport and this camera's matrices remain set on the renderer, so bind the scene
    // camera again before drawing more of the scene.
    m_camera->bind(ctx, true, false, true, true, !m_glsl150);
    draw(ctx);
}

// Does nothing until init() has succeeded. The object's local matrix places the axes at its
// origin, and the view comes from whatever camera was bound before.
void TripodVisualizerObject::render(Renderer *ctx, Object *object)
{
    if (!ctx || !object || !m_program || !m_polyline)
        return;
    m_polyline->set_matrix(object->get_local_matrix());
    draw(ctx);
}

} // namespace aux

namespace {

const char *HudVertex150 = "#version 150\n"
                           "in vec4 gxl3d_Position;\n"
                           "in vec4 gxl3d_TexCoord0;\n"
                           "uniform mat4 gxl3d_ModelViewProjectionMatrix;\n"
                           "out vec4 Vertex_UV;\n"
                           "void main()\n"
                           "{\n"
                           "  gl_Position = gxl3d_ModelViewProjectionMatrix * gxl3d_Position;\n"
                           "  Vertex_UV = gxl3d_TexCoord0;\n"
                           "}\n";
// Negating v flips the image vertically. On a repeating texture -v samples the same place as 1 -
// v: 0.25 becomes -0.25, which wraps to 0.75.
const char *HudPixel150 = "#version 150\n"
                          "uniform sampler2D tex0;\n"
                          "in vec4 Vertex_UV;\n"
                          "out vec4 Out_Color;\n"
                          "void main()\n"
                          "{\n"
                          "  Out_Color = texture(tex0, vec2(Vertex_UV.x, -Vertex_UV.y));\n"
                          "}\n";
const char *HudVertex120 = "#version 120\n"
                           "uniform mat4 gxl3d_ModelViewProjectionMatrix;\n"
                           "varying vec4 Vertex_UV;\n"
                           "void main()\n"
                           "{\n"
                           "  gl_Position = gxl3d_ModelViewProjectionMatrix * gl_Vertex;\n"
                           "  Vertex_UV = gl_MultiTexCoord0;\n"
                           "}\n";
const char *HudPixel120 = "#version 120\n"
                          "uniform sampler2D tex0;\n"
                          "varying vec4 Vertex_UV;\n"
                          "void main()\n"
                          "{\n"
                          "  gl_FragColor = texture2D(tex0, vec2(Vertex_UV.x, -Vertex_UV.y));\n"
                          "}\n";

} // namespace

HudTexturedQuad::~HudTexturedQuad()
{
    kill(nullptr);
}

// Creates whichever parts are missing, so after a failed program the camera is kept and the next
// call tries the program again. The context must not be null.
bool HudTexturedQuad::create_parts(Renderer *ctx, int x, int y, int width, int height)
{
    if (!m_camera) {
        m_camera = new Camera;
        m_camera->add_ref();
        m_camera->set_viewport(x, y, width, height);
        // The 2 by 2 range matches the quad's size, so it fills the viewport. Bottom and top are
        // swapped, which mirrors y and reverses the winding; render_texture() turns culling off.
        m_camera->set_ortho(true, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f);
        m_camera->set_position(vec4{0, 0, 1, 0});
        m_camera->set_target(vec4{0, 0, 0, 1});
        m_camera->set_up(vec4{0, 1, 0, 0});
    }
    if (!m_program) {
        int major = 0, minor = 0;
        ctx->get_opengl_version(&major, &minor);
        const bool glsl150 = major > 2;
        GpuProgramMgr *manager = GpuProgramMgr::get_instance();
        GpuProgram *program = manager->create_gpu_program(ctx, glsl150 ? HudVertex150 : HudVertex120,
                                                           glsl150 ? HudPixel150 : HudPixel120, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr);
        if (!program)
            return false;
        if (!program->is_built()) {
            const char *error = program->get_error_text();
            if (error && error[0])
                GXL3D_LOG(1, "- gxl3d_hud_tex_ortho_proj_XXXX GPU program error: %s", error);
            else
                GXL3D_LOG(1, "- gxl3d_hud_tex_ortho_proj_XXXX GPU program has erros");
            manager->kill_resource(ctx, program);
            return false;
        }
        if (!program->activate(ctx)) {
            GXL3D_LOG(1, "- unable to create the GPU program gxl3d_hud_tex_ortho_proj_XXXX.");
            manager->kill_resource(ctx, program);
            return false;
        }
        // The uniform goes to the active program, hence its place before deactivate(). Unit 0 is
        // the one render_texture() binds the texture to.
        program->set_uniform_1i(ctx, "tex0", 0);
        program->deactivate(ctx);
        m_program = program;
    }
    if (!m_quad) {
        m_quad = new MeshQuad;
        m_quad->add_ref();
        m_quad->set_params(2.0f, 2.0f);
        m_quad->update_geometry_tree();
    }
    return true;
}

bool HudTexturedQuad::load_texture(Renderer *ctx, const char *path)
{
    TextureMgr *manager = TextureMgr::get_instance();
    // The old texture goes before the new one is read, so after a failed load there is none and
    // render() draws nothing.
    if (m_texture)
        manager->kill_texture(ctx, m_texture);
    m_texture = manager->create_texture_from_file(path, true);
    if (!m_texture) {
        GXL3D_LOG(1, "- Unable to load texture (%s).", path ? path : "");
        return false;
    }
    // A texture that fails to upload stays in m_texture and is freed by the next load or by
    // kill().
    if (!manager->upload_texture(ctx, m_texture)) {
        GXL3D_LOG(1, "- Unable to upload texture (%s) to renderer.", path ? path : "");
        return false;
    }
    return true;
}

void HudTexturedQuad::render(Renderer *ctx, int x, int y, int width, int height, bool blend, int source,
                             int destination)
{
    render_texture(ctx, m_texture, x, y, width, height, blend, source, destination);
}

void HudTexturedQuad::render_texture(Renderer *ctx, Texture *texture, int x, int y, int width, int height, bool blend,
                                     int source, int destination)
{
    // The context is tested before create_parts(), which uses it. The texture passed in is
    // borrowed and never freed here.
    if (!ctx || !texture || !create_parts(ctx, x, y, width, height))
        return;
    int saved[4] = {0, 0, 0, 0};
    // Of the state changed below, the viewport alone is put back to its earlier value.
    ctx->get_viewport(&saved[0], &saved[1], &saved[2], &saved[3]);
    ctx->rasterizer_set_cull_state(false);
    ctx->rasterizer_set_cull_face(0);
    ctx->rasterizer_set_polygon_mode(2, 2);
    ctx->rasterizer_apply_state();
    ctx->set_depth_test_state(false);
    ctx->set_blend_state(blend);
    if (blend)
        ctx->set_blend_factors(source, destination);
    ctx->set_scissor_state(true);
    // The camera was built with the first call's rectangle, so the current one is set on each
    // draw; bind() uses it for both viewport and scissor.
    m_camera->set_viewport(x, y, width, height);
    m_camera->bind(ctx, true, true, true, true, false);
    m_program->activate(ctx);
    texture->bind(ctx, 0);
    m_quad->render(ctx);
    // These are fixed values, not the caller's earlier ones: scissor and blending end up off and
    // the depth test on. Culling stays off, and the quad's matrices and program stay in place.
    ctx->set_scissor_state(false);
    ctx->set_blend_state(false);
    ctx->set_depth_test_state(true);
    ctx->set_viewport(saved[0], saved[1], saved[2], saved[3]);
}

// Nulling the pointers lets the destructor repeat this call. Drawing afterwards creates the
// camera, program and quad again, but the quad's own texture has to be loaded anew.
void HudTexturedQuad::kill(Renderer *ctx)
{
    if (m_camera)
        m_camera->release(ctx);
    m_camera = nullptr;
    if (m_program)
        GpuProgramMgr::get_instance()->kill_resource(ctx, m_program);
    m_program = nullptr;
    if (m_quad)
        m_quad->release(ctx);
    m_quad = nullptr;
    if (m_texture)
        TextureMgr::get_instance()->kill_texture(ctx, m_texture);
    m_texture = nullptr;
}

} // namespace gxl3d
