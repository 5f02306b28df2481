/*
 * Does arithmetic on triples of doubles, component by component, plus the dot and cross products.
 * The binary operators return a new value; the compound ones change the object and return it, so
 * they can be chained. Divisors are not checked: a zero gives an infinity or NaN.
 */
#pragma once

#include <cmath>

// A plain 3-vector of doubles, for the octree and the edge-line export.
struct Vec3d
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Vec3d() = default;
    Vec3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

    Vec3d operator+(const Vec3d &o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3d operator-(const Vec3d &o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3d &operator+=(const Vec3d &o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vec3d &operator-=(const Vec3d &o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vec3d operator*(double s) const { return {x * s, y * s, z * s}; }
    Vec3d &operator*=(double s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vec3d operator/(double s) const { return {x / s, y / s, z / s}; }
    // Component-wise product and quotient.
    Vec3d operator*(const Vec3d &o) const { return {x * o.x, y * o.y, z * o.z}; }
    // Each component reads only its own partner, so v *= v works and squares all three.
    Vec3d &operator*=(const Vec3d &o)
    {
        x *= o.x;
        y *= o.y;
        z *= o.z;
        return *this;
    }
    Vec3d operator/(const Vec3d &o) const { return {x / o.x, y / o.y, z / o.z}; }
    Vec3d &operator/=(const Vec3d &o)
    {
        x /= o.x;
        y /= o.y;
        z /= o.z;
        return *this;
    }
    Vec3d operator-() const { return {-x, -y, -z}; }

    double lengthSquared() const { return x * x + y * y + z * z; }
    // Scales the vector to length 1 in place. The length must not be zero: a zero vector turns
    // into NaN in all three components.
    void normalize()
    {
        const double length = std::sqrt(lengthSquared());
        x /= length;
        y /= length;
        z /= length;
    }
    // Each component truncated to an int and shifted left by n bits.
    void shiftLeft(int n)
    {
        // The cast drops the fraction before the shift: with n = 3, 2.9 becomes 2 and then 16. The
        // component has to fit an int.
        x = double(int(x) << n);
        y = double(int(y) << n);
        z = double(int(z) << n);
    }
    // Every component into [low.x, high.x].
    void clamp(const Vec3d &low, const Vec3d &high)
    {
        x = x < low.x ? low.x : (x > high.x ? high.x : x);
        y = y < low.x ? low.x : (y > high.x ? high.x : y);
        z = z < low.x ? low.x : (z > high.x ? high.x : z);
    }
};

inline double dot(const Vec3d &a, const Vec3d &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The order of the arguments sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), swapped it
// gives (0, 0, -1). Parallel vectors give zero, which must not be normalized.
inline Vec3d cross(const Vec3d &a, const Vec3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
