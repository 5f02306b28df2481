#pragma once

namespace gxl3d {

// Vectors are consecutive floats (x, y, z[, w]); positions carry w = 1 and
// directions w = 0. Quaternions are (x, y, z, w) with w the scalar part.
// Matrices are sixteen floats in column-major order multiplying column
// vectors: element k lies in column k / 4 and row k % 4, elements 12 to 14
// hold the translation. Angles are in degrees and rotations right-handed.
// These layouts go unchanged to OpenGL and to shader uniforms.
struct vec2
{
    float x = 0.0f;
    float y = 0.0f;
};

struct vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct vec4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    float *ptr() { return &x; }
    const float *ptr() const { return &x; }
};

using quat = vec4;

struct mat4
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float *ptr() { return m; }
    const float *ptr() const { return m; }
};

static_assert(sizeof(vec4) == 16 && sizeof(mat4) == 64 && sizeof(vec3) == 12 && sizeof(vec2) == 8,
              "engine vectors and matrices are plain float arrays");

// Degrees to radians, and the half-angle factor of the perspective matrices.
constexpr float DegToRad = 0.017453292f;
constexpr float HalfDegToRad = 0.008726646f;

// Matrices (each writes through its first argument).
void mat4_set_identity(float *m);
void mat4_set_translation(float *m, float x, float y, float z);
void mat4_set_scale(float *m, float x, float y, float z);
void mat4_make_translation(float *m, float x, float y, float z);
void mat4_make_translation(float *m, const float *v);
void mat4_make_scale(float *m, float x, float y, float z);
void mat4_make_scale(float *m, const float *v);
void mat4_copy(float *dst, const float *src);
void mat4_copy_to(const float *src, float *dst);
// out = a x b; all inputs are read before out is written, so out may be a or b.
float *mat4_multiply(float *out, const float *a, const float *b);
// out = m x v; out may be v.
float *mat4_transform_vec4(float *out, const float *m, const float *v);
void mat4_transpose(float *m);
// General inverse; a matrix whose determinant is exactly 0 becomes the identity.
void mat4_invert(float *m);
void mat4_from_quat(float *m, const float *q);
void mat4_make_rotation_x(float *m, float degrees);
void mat4_make_rotation_y(float *m, float degrees);
void mat4_make_rotation_z(float *m, float degrees);
// Normalises the caller's axis in place (a zero axis becomes (0, 0, 0)).
void mat4_make_rotation(float *m, float *axis, float degrees);
void mat4_make_rotation_euler(float *m, float a, float b, float c);
void mat4_perspective_inf(float *m, float fovDegrees, float aspect, float znear, float zfar, float epsilon);
void mat4_perspective(float *m, float fovDegrees, float aspect, float znear, float zfar);
void mat4_perspective_fov2(float *m, float fov1Degrees, float fov2Degrees, float aspect, float znear, float zfar,
                           float epsilon);
void mat4_ortho(float *m, float left, float right, float bottom, float top, float znear, float zfar);
void mat4_look_at_rh(float *m, const float *eye, const float *target, const float *up);
void mat4_look_at_lh(float *m, const float *eye, const float *target, const float *up);
float mat4_minor_determinant(const float *m, int r0, int r1, int r2, int c0, int c1, int c2);
void mat4_from_axes(float *m, const float *x, const float *y, const float *z);
void mat4_get_axes(const float *m, float *x, float *y, float *z);

// Quaternions and vectors.
vec4 quat_multiply(const float *p, const float *q);
vec4 vec4_copy(float *out, const float *in);
void quat_from_euler(float *out, float ax, float ay, float az);
void quat_from_mat4(float *q, const float *m);
void quat_from_axes(float *q, const float *x, const float *y, const float *z);
void quat_to_mat4_and_axes(const float *q, float *m, float *x, float *y, float *z);
void quat_normalize(float *q);
void quat_set(float *q, float x, float y, float z, float w);
void quat_set_identity(float *q);
void vec4_negate(float *v);
void quat_conjugate(float *q);
void quat_from_axis_angle(float *q, const float *axis, float degrees);
void quat_from_angle_axis(float *q, float degrees, float x, float y, float z);
void quat_from_two_vectors(float *out, const float *from, const float *to);
void quat_to_euler(const float *q, float *first, float *second, float *third);
void quat_rotate_vec3(float *out, const float *q, const float *v);

// Picking. A ray is an origin and a direction; the triangle test does not
// normalise the direction, the sphere and distance tests take it as unit.
// The triangle test writes the ray parameter to `distance` (when given)
// before any test, so it is written on a miss too.
bool ray_intersects_triangle(const float *origin, const float *direction, const float *a, const float *b,
                             const float *c, float *distance);
bool ray_intersects_sphere(const float *origin, const float *direction, const float *centre, float radius);
float point_ray_distance(const float *origin, const float *direction, const float *point);

} // namespace gxl3d
