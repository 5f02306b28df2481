/*
 * Implements the engine's matrix, quaternion and picking arithmetic on raw float pointers that the
 * caller owns. The set functions change a few elements of an existing matrix, while most make
 * functions start from the identity or from zeros and fill in the rest. Rotations pass between
 * quaternions, matrices and axis triples, and the quaternion builders that can drift from unit
 * length finish in quat_normalize. Apart from one constant identity there is no shared state, so
 * no call depends on an earlier one. Most pointers are dereferenced unchecked.
 */
#include "engine3d/core/math.h"

#include <cmath>
#include <cstring>

namespace gxl3d {

namespace {

const float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The products go through locals, so out may be a or b; cross3d below writes directly and needs a
// separate out.
void cross(float *out, const float *a, const float *b)
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float dot3(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Normalises in place; a zero vector becomes (0, 0, 0).
void normalize3(float *v)
{
    const float length = std::sqrt(dot3(v, v));
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    } else {
        v[0] = v[1] = v[2] = 0.0f;
    }
}

void cross3d(double *out, const double *a, const double *b)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot3d(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Builds a view matrix, the inverse of the camera's pose. The camera axes fill the rows, which
// transposes and so inverts the rotation, and the last column is the eye projected on each axis
// and negated, so the eye itself lands on the origin. z need not be unit length, but up must not
// be parallel to it, or the cross product gives no x axis.
void lookAt(float *m, const float *eye, const float *z, const float *up)
{
    float zAxis[3] = {z[0], z[1], z[2]};
    normalize3(zAxis);
    float xAxis[3];
    cross(xAxis, up, zAxis);
    normalize3(xAxis);
    float yAxis[3];
    // Both inputs are unit length and perpendicular here, so the result needs no normalising.
    cross(yAxis, zAxis, xAxis);
    m[0] = xAxis[0];
    m[4] = xAxis[1];
    m[8] = xAxis[2];
    m[1] = yAxis[0];
    m[5] = yAxis[1];
    m[9] = yAxis[2];
    m[2] = zAxis[0];
    m[6] = zAxis[1];
    m[10] = zAxis[2];
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = -dot3(xAxis, eye);
    m[13] = -dot3(yAxis, eye);
    m[14] = -dot3(zAxis, eye);
    m[15] = 1.0f;
}

} // namespace

void mat4_set_identity(float *m)
{
    memcpy(m, Identity, sizeof Identity);
}

// Overwrites the last column only; a rotation or scale already in the matrix stays as it was.
void mat4_set_translation(float *m, float x, float y, float z)
{
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1.0f;
}

// Replaces the diagonal instead of multiplying it, so on a rotated matrix this does not add a
// scale to the rotation.
void mat4_set_scale(float *m, float x, float y, float z)
{
    m[0] = x;
    m[5] = y;
    m[10] = z;
}

void mat4_make_translation(float *m, float x, float y, float z)
{
    mat4_set_identity(m);
    mat4_set_translation(m, x, y, z);
}

void mat4_make_translation(float *m, const float *v)
{
    mat4_make_translation(m, v[0], v[1], v[2]);
}

void mat4_make_scale(float *m, float x, float y, float z)
{
    mat4_set_identity(m);
    mat4_set_scale(m, x, y, z);
}

void mat4_make_scale(float *m, const float *v)
{
    mat4_make_scale(m, v[0], v[1], v[2]);
}

void mat4_copy(float *dst, const float *src)
{
    // A null source leaves dst as it is, and a copy onto itself is skipped because memcpy must not
    // be given overlapping blocks.
    if (src && dst != src)
        memcpy(dst, src, 16 * sizeof(float));
}

void mat4_copy_to(const float *src, float *dst)
{
    // Here the destination is the pointer that may be null; src is not checked.
    if (dst && dst != src)
        memcpy(dst, src, 16 * sizeof(float));
}

float *mat4_multiply(float *out, const float *a, const float *b)
{
    float result[16];
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            // Row of a times column of b, so the product applied to a vector applies b first and a
            // second.
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            result[column * 4 + row] = sum;
        }
    }
    memcpy(out, result, sizeof result);
    return out;
}

float *mat4_transform_vec4(float *out, const float *m, const float *v)
{
    // The vector is read in full before out is written, which is what lets out be v.
    const float x = v[0], y = v[1], z = v[2], w = v[3];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
    out[3] = m[3] * x + m[7] * y + m[11] * z + m[15] * w;
    return out;
}

void mat4_transpose(float *m)
{
    for (int row = 0; row < 4; ++row) {
        // Starting right of the diagonal swaps each pair once; a full inner loop would swap every
        // pair back.
        for (int column = row + 1; column < 4; ++column) {
            const float t = m[column * 4 + row];
            m[column * 4 + row] = m[row * 4 + column];
            m[row * 4 + column] = t;
        }
    }
}

// Inverts by the adjugate: inv receives the transposed cofactors, which are then divided by the
// determinant. They go to a local array because every cofactor still needs the original elements.
// For a scale of 2 on x, y and z, inv[0] is 4, the determinant is 2 * 4 = 8, and m[0] becomes 0.5.
void mat4_invert(float *m)
{
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14]
             + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14]
             - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13]
             + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13]
              - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14]
             - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14]
             + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13]
             - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13]
              + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14]
             + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14]
             - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13]
              + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13]
              - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10]
             - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10]
             + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9]
              - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9]
              + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Expands along the first column, m[0] to m[3], reusing the cofactors already computed.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero is caught; a nearly singular matrix goes on and yields very large
    // elements.
    if (det == 0.0f) {
        mat4_set_identity(m);
        return;
    }
    const float scale = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        m[i] = inv[i] * scale;
}

// Writes only the nine rotation elements, so m must already hold a valid translation and bottom
// row. q must be unit length, otherwise the result is not a pure rotation. A quarter turn about z,
// (0, 0, 0.7071, 0.7071), gives m[0] = 0 and m[1] = 1, which sends the x axis to y.
void mat4_from_quat(float *m, const float *q)
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + z * w);
    m[2] = 2.0f * (x * z - y * w);
    m[4] = 2.0f * (x * y - z * w);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[6] = 2.0f * (y * z + x * w);
    m[8] = 2.0f * (x * z + y * w);
    m[9] = 2.0f * (y * z - x * w);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
}

void mat4_make_rotation_x(float *m, float degrees)
{
    const float a = degrees * DegToRad;
    const float c = std::cos(a), s = std::sin(a);
    mat4_set_identity(m);
    m[5] = c;
    m[6] = s;
    m[9] = -s;
    m[10] = c;
}

void mat4_make_rotation_y(float *m, float degrees)
{
    const float a = degrees * DegToRad;
    const float c = std::cos(a), s = std::sin(a);
    mat4_set_identity(m);
    m[0] = c;
    // The sine signs are mirrored compared with the x and z versions: a positive quarter turn
    // sends z to x and x to -z.
    m[2] = -s;
    m[8] = s;
    m[10] = c;
}

void mat4_make_rotation_z(float *m, float degrees)
{
    const float a = degrees * DegToRad;
    const float c = std::cos(a), s = std::sin(a);
    mat4_set_identity(m);
    m[0] = c;
    m[1] = s;
    m[4] = -s;
    m[5] = c;
}

// Axis-angle formula, which holds only for a unit axis, hence the normalising before the
// components are read.
void mat4_make_rotation(float *m, float *axis, float degrees)
{
    normalize3(axis);
    const float a = degrees * DegToRad;
    const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    const float x = axis[0], y = axis[1], z = axis[2];
    mat4_set_identity(m);
    m[0] = t * x * x + c;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[4] = t * x * y - s * z;
    m[5] = t * y * y + c;
    m[6] = t * y * z + s * x;
    m[8] = t * x * z + s * y;
    m[9] = t * y * z - s * x;
    m[10] = t * z * z + c;
}

// Equals Rz(c) x Rx(a) x Ry(-b), so the turn by b is applied to a vector first and the turn by c
// last. The angle b runs opposite to mat4_make_rotation_y: with b = 90 and the others 0, the x
// axis goes to +z here and to -z there.
void mat4_make_rotation_euler(float *m, float a, float b, float c)
{
    const float sa = std::sin(a * DegToRad), ca = std::cos(a * DegToRad);
    const float sb = std::sin(b * DegToRad), cb = std::cos(b * DegToRad);
    const float sc = std::sin(c * DegToRad), cc = std::cos(c * DegToRad);
    mat4_set_identity(m);
    m[0] = sa * sb * sc + cb * cc;
    m[1] = cb * sc - sa * sb * cc;
    m[2] = ca * sb;
    m[4] = -ca * sc;
    m[5] = ca * cc;
    m[6] = sa;
    m[8] = sa * cb * sc - sb * cc;
    m[9] = -sb * sc - sa * cb * cc;
    m[10] = ca * cb;
}

// Perspective with separate angles: fov1Degrees, together with aspect, sets the horizontal scale
// and fov2Degrees the vertical one. m[11] = -1 puts -z into w, so the later division by w shrinks
// distant points.
void mat4_perspective_fov2(float *m, float fov1Degrees, float fov2Degrees, float aspect, float znear, float zfar,
                           float epsilon)
{
    memset(m, 0, 16 * sizeof(float));
    m[0] = 1.0f / (std::tan(fov1Degrees * HalfDegToRad) * aspect);
    m[5] = 1.0f / std::tan(fov2Degrees * HalfDegToRad);
    m[11] = -1.0f;
    // A zfar of exactly -1 selects a projection without a far plane. With epsilon 0 these two
    // values are the limits of the finite formulas as zfar grows, -1 and -2 * znear; epsilon
    // shifts the depth slightly away from that limit.
    if (zfar == -1.0f) {
        m[10] = epsilon - 1.0f;
        m[14] = (epsilon - 2.0f) * znear;
    } else {
        // Maps the near plane to depth -1 and the far plane to 1. With znear 1 and zfar 3, m[10]
        // is -2 and m[14] is -3: z = -1 gives -1 / 1 and z = -3 gives 3 / 3.
        m[10] = -(zfar + znear) / (zfar - znear);
        m[14] = -2.0f * zfar * znear / (zfar - znear);
    }
}

// Gives the same matrix as mat4_perspective_fov2 with both angles equal, including the meaning of
// zfar == -1.
void mat4_perspective_inf(float *m, float fovDegrees, float aspect, float znear, float zfar, float epsilon)
{
    const float f = 1.0f / std::tan(fovDegrees * HalfDegToRad);
    memset(m, 0, 16 * sizeof(float));
    m[0] = f / aspect;
    m[5] = f;
    m[11] = -1.0f;
    if (zfar == -1.0f) {
        m[10] = epsilon - 1.0f;
        m[14] = (epsilon - 2.0f) * znear;
    } else {
        m[10] = -(zfar + znear) / (zfar - znear);
        m[14] = -2.0f * zfar * znear / (zfar - znear);
    }
}

// Always finite: a zfar of -1 has no special meaning here. znear must not be 0, because it is
// divided by the frustum extents derived from it, and it must differ from zfar.
void mat4_perspective(float *m, float fovDegrees, float aspect, float znear, float zfar)
{
    const float top = znear * std::tan(fovDegrees * HalfDegToRad);
    const float right = top * aspect;
    memset(m, 0, 16 * sizeof(float));
    m[0] = znear / right;
    m[5] = znear / top;
    m[10] = -(zfar + znear) / (zfar - znear);
    m[11] = -1.0f;
    m[14] = -2.0f * zfar * znear / (zfar - znear);
}

// Maps the box to -1..1 on each axis, so opposite planes must differ. With left 0 and right 800,
// m[0] is 0.0025 and m[12] is -1, which takes x = 400 to 0 and x = 800 to 1. The z scale is
// negative because the view looks down -z.
void mat4_ortho(float *m, float left, float right, float bottom, float top, float znear, float zfar)
{
    memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[10] = -2.0f / (zfar - znear);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(zfar + znear) / (zfar - znear);
    m[15] = 1.0f;
}

void mat4_look_at_rh(float *m, const float *eye, const float *target, const float *up)
{
    // z points from the target back to the eye, so what the camera looks at has negative z in view
    // space.
    const float z[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    lookAt(m, eye, z, up);
}

void mat4_look_at_lh(float *m, const float *eye, const float *target, const float *up)
{
    // z points towards the target, so what lies ahead has positive z. The x axis from lookAt flips
    // along with it while y stays, so the result is still a proper rotation.
    const float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    lookAt(m, eye, z, up);
}

// Determinant of the 3x3 matrix picked by the given rows and columns, expanded along r0. The
// alternating cofactor sign of the position is not applied, and swapping two rows or two columns
// in the arguments flips the result's sign.
float mat4_minor_determinant(const float *m, int r0, int r1, int r2, int c0, int c1, int c2)
{
    auto at = [m](int row, int column) { return m[column * 4 + row]; };
    return at(r0, c0) * (at(r1, c1) * at(r2, c2) - at(r2, c1) * at(r1, c2))
           - at(r0, c1) * (at(r1, c0) * at(r2, c2) - at(r2, c0) * at(r1, c2))
           + at(r0, c2) * (at(r1, c0) * at(r2, c1) - at(r2, c0) * at(r1, c1));
}

// The axes become columns, so the matrix takes the unit vectors to x, y and z; it is a pure
// rotation only if they are perpendicular, of unit length and right-handed.
void mat4_from_axes(float *m, const float *x, const float *y, const float *z)
{
    mat4_set_identity(m);
    for (int i = 0; i < 3; ++i) {
        m[i] = x[i];
        m[4 + i] = y[i];
        m[8 + i] = z[i];
    }
}

void mat4_get_axes(const float *m, float *x, float *y, float *z)
{
    for (int i = 0; i < 3; ++i) {
        x[i] = m[i];
        y[i] = m[4 + i];
        z[i] = m[8 + i];
    }
}

// Hamilton product: rotating by the result rotates by q first and then by p. The order matters, as
// swapping the operands flips the cross-product terms.
vec4 quat_multiply(const float *p, const float *q)
{
    vec4 r;
    r.w = p[3] * q[3] - p[0] * q[0] - p[1] * q[1] - p[2] * q[2];
    r.x = p[3] * q[0] + p[0] * q[3] + p[1] * q[2] - p[2] * q[1];
    r.y = p[3] * q[1] - p[0] * q[2] + p[1] * q[3] + p[2] * q[0];
    r.z = p[3] * q[2] + p[0] * q[1] - p[1] * q[0] + p[2] * q[3];
    return r;
}

vec4 vec4_copy(float *out, const float *in)
{
    // All four values are read before any is written, so the two ranges may overlap.
    vec4 value{in[0], in[1], in[2], in[3]};
    out[0] = value.x;
    out[1] = value.y;
    out[2] = value.z;
    out[3] = value.w;
    return value;
}

void quat_normalize(float *q)
{
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Near-zero quaternions are left untouched, which avoids dividing by almost nothing; they do
    // not become the identity.
    if (length == 1.0f || length < 1e-7f)
        return;
    for (int i = 0; i < 4; ++i)
        q[i] /= length;
}

void quat_from_euler(float *out, float ax, float ay, float az)
{
    // A quaternion holds the sine and cosine of half the angle.
    const float hx = ax * DegToRad * 0.5f;
    const float hy = ay * DegToRad * 0.5f;
    const float hz = az * DegToRad * 0.5f;
    float qx[4] = {std::sin(hx), 0.0f, 0.0f, std::cos(hx)};
    float qy[4] = {0.0f, std::sin(hy), 0.0f, std::cos(hy)};
    float qz[4] = {0.0f, 0.0f, std::sin(hz), std::cos(hz)};
    quat_normalize(qx);
    quat_normalize(qy);
    quat_normalize(qz);
    // Z first, then X, then Y, about the fixed axes.
    const vec4 yx = quat_multiply(qy, qx);
    vec4 result = quat_multiply(yx.ptr(), qz);
    quat_normalize(result.ptr());
    vec4_copy(out, result.ptr());
}

// Reads the rotation part only, which must be free of scale. For a unit quaternion the trace plus
// 1 equals 4 * w * w, so s is 4 * w and each difference of mirrored elements, such as 4 * x * w,
// divided by s gives a component.
void quat_from_mat4(float *q, const float *m)
{
    const float trace = m[0] + m[5] + m[10];
    if (trace + 1.0f > 0.0f) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        q[0] = (m[6] - m[9]) / s;
        q[1] = (m[8] - m[2]) / s;
        q[2] = (m[1] - m[4]) / s;
        q[3] = s / 4.0f;
    } else if (m[0] > m[5] && m[0] > m[10]) {
        // The trace leaves no usable w, as in a half turn, so the largest diagonal element picks
        // the component to divide by. A half turn about x has the diagonal (1, -1, -1): s is 2 *
        // sqrt(4) = 4 and q is (1, 0, 0, 0).
        const float s = 2.0f * std::sqrt(1.0f + m[0] - m[5] - m[10]);
        q[0] = s / 4.0f;
        q[1] = (m[4] + m[1]) / s;
        q[2] = (m[8] + m[2]) / s;
        q[3] = (m[6] - m[9]) / s;
    } else if (m[5] > m[10]) {
        const float s = 2.0f * std::sqrt(1.0f + m[5] - m[0] - m[10]);
        q[0] = (m[4] + m[1]) / s;
        q[1] = s / 4.0f;
        q[2] = (m[9] + m[6]) / s;
        q[3] = (m[8] - m[2]) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m[10] - m[0] - m[5]);
        q[0] = (m[8] + m[2]) / s;
        q[1] = (m[9] + m[6]) / s;
        q[2] = s / 4.0f;
        q[3] = (m[1] - m[4]) / s;
    }
    quat_normalize(q);
}

void quat_from_axes(float *q, const float *x, const float *y, const float *z)
{
    float m[16];
    mat4_from_axes(m, x, y, z);
    quat_from_mat4(q, m);
}

// The axes are read back from the matrix, and as in mat4_from_quat its translation and bottom row
// are not written.
void quat_to_mat4_and_axes(const float *q, float *m, float *x, float *y, float *z)
{
    mat4_from_quat(m, q);
    mat4_get_axes(m, x, y, z);
}

void quat_set(float *q, float x, float y, float z, float w)
{
    q[0] = x;
    q[1] = y;
    q[2] = z;
    q[3] = w;
}

void quat_set_identity(float *q)
{
    quat_set(q, 0.0f, 0.0f, 0.0f, 1.0f);
}

// On a quaternion this keeps the rotation, since q and -q turn a vector alike.
void vec4_negate(float *v)
{
    for (int i = 0; i < 4; ++i)
        v[i] = -v[i];
}

// For a unit quaternion this is the inverse rotation.
void quat_conjugate(float *q)
{
    q[0] = -q[0];
    q[1] = -q[1];
    q[2] = -q[2];
}

// The axis should be unit length. The final normalising does not make up for a longer one, because
// only the vector part was scaled: axis (0, 0, 2) with 90 degrees ends as a turn of about 127
// degrees.
void quat_from_axis_angle(float *q, const float *axis, float degrees)
{
    const float h = degrees * DegToRad * 0.5f;
    const float s = std::sin(h);
    quat_set(q, axis[0] * s, axis[1] * s, axis[2] * s, std::cos(h));
    quat_normalize(q);
}

void quat_from_angle_axis(float *q, float degrees, float x, float y, float z)
{
    const float axis[3] = {x, y, z};
    quat_from_axis_angle(q, axis, degrees);
}

// Shortest turn from one unit vector to another. s is twice the cosine of half the angle, so
// dividing the cross product by it leaves the axis times the half-angle sine. From x to y, d is 0,
// s is 1.414 and the result is (0, 0, 0.7071, 0.7071). The vectors must not be opposite, where s
// is 0 and no single axis exists.
void quat_from_two_vectors(float *out, const float *from, const float *to)
{
    const float d = dot3(from, to);
    if (d == 1.0f) {
        quat_set_identity(out);
        return;
    }
    const float s = std::sqrt(2.0f * (d + 1.0f));
    float c[3];
    cross(c, from, to);
    quat_set(out, c[0] / s, c[1] / s, c[2] / s, s / 2.0f);
    quat_normalize(out);
}

// Yields radians, as asin and atan2 return them, for rotations about x, y and z in that order of
// the outputs. The decomposition is Rz x Ry x Rx, a different order from quat_from_euler, so the
// two do not undo each other in general. Null outputs are skipped.
void quat_to_euler(const float *q, float *first, float *second, float *third)
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float pitch = std::asin(-2.0f * (x * z - w * y));
    const float yaw = std::atan2(2.0f * (w * z + x * y), x * x - y * y - z * z + w * w);
    const float roll = std::atan2(2.0f * (w * x + y * z), w * w - x * x - y * y + z * z);
    if (first)
        *first = roll;
    if (second)
        *second = pitch;
    if (third)
        *third = yaw;
}

// Computes v + 2w(q x v) + 2q x (q x v), where cross uses just the vector part of q. This holds
// for a unit q and avoids building a matrix; out may be v.
void quat_rotate_vec3(float *out, const float *q, const float *v)
{
    float qv[3];
    cross(qv, q, v);
    float qqv[3];
    cross(qqv, q, qv);
    const float x = v[0] + 2.0f * q[3] * qv[0] + 2.0f * qqv[0];
    const float y = v[1] + 2.0f * q[3] * qv[1] + 2.0f * qqv[1];
    const float z = v[2] + 2.0f * q[3] * qv[2] + 2.0f * qqv[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

bool ray_intersects_triangle(const float *origin, const float *direction, const float *a, const float *b,
                             const float *c, float *distance)
{
    const double d[3] = {direction[0], direction[1], direction[2]};
    const double e1[3] = {double(a[0] - b[0]), double(a[1] - b[1]), double(a[2] - b[2])};
    const double e2[3] = {double(a[0] - c[0]), double(a[1] - c[1]), double(a[2] - c[2])};
    const double s[3] = {double(a[0] - origin[0]), double(a[1] - origin[1]), double(a[2] - origin[2])};
    double e2xd[3];
    cross3d(e2xd, e2, d);
    const double det = dot3d(e1, e2xd);
    double e1xs[3];
    cross3d(e1xs, e1, s);
    if (distance)
        *distance = float(-dot3d(e2, e1xs) / det);
    // Weight of C, then of B; a parallel ray gives non-finite weights, which
    // fail every comparison.
    const double v = dot3d(d, e1xs) / det;
    if (!(v >= -0.001))
        return false;
    const double u = dot3d(s, e2xd) / det;
    if (!(u >= -0.0001))
        return false;
    if (!(v <= 1.0001) || !(u <= 1.0001))
        return false;
    // The weight of A is 1 - u - v, so this last test rejects points beyond the edge from B to C.
    return u + v <= 1.0001;
}

// Checks the discriminant of t * t + b * t + c, whose leading factor is 1 only for a unit
// direction. A touching ray counts, and so does a sphere behind the origin. From (0, 0, 5) along
// -z to a sphere of radius 1 at the origin, b is -10 and c is 24, and 96 <= 100 is a hit.
bool ray_intersects_sphere(const float *origin, const float *direction, const float *centre, float radius)
{
    const float m[3] = {origin[0] - centre[0], origin[1] - centre[1], origin[2] - centre[2]};
    const float b = float(2.0 * (double(direction[0]) * m[0] + double(direction[1]) * m[1]
                                 + double(direction[2]) * m[2]));
    const float c = dot3(m, m) - radius * radius;
    return 4.0f * c <= b * b;
}

float point_ray_distance(const float *origin, const float *direction, const float *point)
{
    const float w[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    // Length along the ray of the point's projection; it may be negative, so the distance is to
    // the whole line. For direction x and point (3, 4, 0) seen from the origin, f is 3 and the
    // distance 4.
    const float f = dot3(w, direction);
    const float nearest[3] = {origin[0] + f * direction[0], origin[1] + f * direction[1],
                              origin[2] + f * direction[2]};
    const float diff[3] = {point[0] - nearest[0], point[1] - nearest[1], point[2] - nearest[2]};
    return std::sqrt(dot3(diff, diff));
}

} // namespace gxl3d
