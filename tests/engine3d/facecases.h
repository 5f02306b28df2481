#pragma once

// Faces of many corners as OBJ text, and the check that the triangles a
// loader made of them cover exactly the face: the file's own geometry is the
// oracle (a point is in the face when a ray from it crosses the outline an
// odd number of times). Shared by the loader's tests and the 3D import's.

#include <QtCore/QByteArray>
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtGui/QVector3D>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace FaceCases {

struct Case {
    const char *name = "";
    // The corners in the face's plane, in the order of the face.
    std::vector<QPointF> corners;
    // Whether the outline is convex: then the triangles are the fan from the
    // first corner.
    bool convex = false;
    // The plane: a corner (u, v) is at origin + u * across + v * up.
    QVector3D origin;
    QVector3D across{1, 0, 0};
    QVector3D up{0, 1, 0};
    // Points that must be outside (or inside) besides the sampled grid.
    std::vector<QPointF> outside;
};

inline QVector3D place(const Case &c, const QPointF &p)
{
    return c.origin + float(p.x()) * c.across + float(p.y()) * c.up;
}

inline QPointF inPlane(const Case &c, const QVector3D &p)
{
    const QVector3D d = p - c.origin;
    return QPointF(QVector3D::dotProduct(d, c.across), QVector3D::dotProduct(d, c.up));
}

inline QByteArray number(double v)
{
    return QByteArray::number(v, 'g', 9);
}

// The face as OBJ text; with `verticesAfter` the face line comes before the
// vertices it names.
inline QByteArray objText(const Case &c, bool verticesAfter = false)
{
    QByteArray vertices, face = "f";
    for (size_t i = 0; i < c.corners.size(); ++i) {
        const QVector3D p = place(c, c.corners[i]);
        vertices += "v " + number(p.x()) + " " + number(p.y()) + " " + number(p.z()) + "\n";
        face += " " + QByteArray::number(int(i) + 1);
    }
    face += "\n";
    return verticesAfter ? face + vertices : vertices + face;
}

// Even-odd: whether the point is inside the outline.
inline bool insideOutline(const std::vector<QPointF> &outline, const QPointF &p)
{
    bool inside = false;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const QPointF &a = outline[i], &b = outline[j];
        if ((a.y() > p.y()) != (b.y() > p.y())
            && p.x() < (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()) + a.x())
            inside = !inside;
    }
    return inside;
}

inline double cross(const QPointF &a, const QPointF &b, const QPointF &p)
{
    return (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
}

inline double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF v = b - a;
    const double vv = QPointF::dotProduct(v, v);
    const double t = vv > 0.0 ? std::clamp(QPointF::dotProduct(p - a, v) / vv, 0.0, 1.0) : 0.0;
    const QPointF q = a + t * v - p;
    return std::hypot(q.x(), q.y());
}

using Triangle = std::array<QPointF, 3>;

inline bool strictlyInside(const Triangle &t, const QPointF &p)
{
    const double a = cross(t[0], t[1], p), b = cross(t[1], t[2], p), c = cross(t[2], t[0], p);
    return (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
}

inline double twiceArea(const std::vector<QPointF> &outline)
{
    double area = 0.0;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++)
        area += outline[j].x() * outline[i].y() - outline[i].x() * outline[j].y();
    return area;
}

// What is wrong with the triangles (in the face's plane) made of the face,
// or empty: n - 2 of them, in the face's winding, together as large as the
// face, every sampled point of the face in exactly one, every other in none.
inline QString coverageFault(const Case &c, const std::vector<Triangle> &triangles)
{
    const size_t n = c.corners.size();
    if (triangles.size() != n - 2)
        return QStringLiteral("%1 triangles for %2 corners").arg(triangles.size()).arg(n);
    double area = 0.0;
    for (const Triangle &t : triangles)
        area += cross(t[0], t[1], t[2]);
    const double faceArea = twiceArea(c.corners);
    if (std::fabs(area - faceArea) > 1e-4 * std::max(1.0, std::fabs(faceArea)))
        return QStringLiteral("the triangles' signed area is %1, the face's %2").arg(area / 2).arg(faceArea / 2);

    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const QPointF &p : c.corners) {
        lo[0] = std::min(lo[0], p.x());
        lo[1] = std::min(lo[1], p.y());
        hi[0] = std::max(hi[0], p.x());
        hi[1] = std::max(hi[1], p.y());
    }
    // A margin around the face on each axis, also where it is far longer
    // than wide.
    const double largest = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    const double margin[2] = {0.25 * std::max(hi[0] - lo[0], 0.01 * largest),
        0.25 * std::max(hi[1] - lo[1], 0.01 * largest)};
    std::vector<QPointF> points = c.outside;
    // A grid whose steps are no fraction of the corners' coordinates, so that
    // no sample falls on an edge.
    const int steps = 61;
    for (int j = 0; j < steps; ++j)
        for (int i = 0; i < steps; ++i)
            points.push_back(QPointF(lo[0] - margin[0] + (i + 0.4142) * (hi[0] - lo[0] + 2 * margin[0]) / steps,
                lo[1] - margin[1] + (j + 0.7321) * (hi[1] - lo[1] + 2 * margin[1]) / steps));
    int insideCount = 0;
    for (const QPointF &p : points) {
        bool nearEdge = false;
        for (const Triangle &t : triangles)
            for (int k = 0; k < 3 && !nearEdge; ++k)
                nearEdge = distanceToSegment(p, t[size_t(k)], t[size_t((k + 1) % 3)]) < 1e-5;
        if (nearEdge)
            continue;
        int covering = 0;
        for (const Triangle &t : triangles)
            covering += strictlyInside(t, p) ? 1 : 0;
        const bool inside = insideOutline(c.corners, p);
        insideCount += inside ? 1 : 0;
        if (covering != (inside ? 1 : 0)) {
            QString list;
            for (const Triangle &t : triangles)
                list += QStringLiteral(" (%1 %2, %3 %4, %5 %6)").arg(t[0].x()).arg(t[0].y()).arg(t[1].x())
                    .arg(t[1].y()).arg(t[2].x()).arg(t[2].y());
            return QStringLiteral("(%1, %2), %3 the face, is covered by %4 triangles of:%5").arg(p.x()).arg(p.y())
                .arg(inside ? QStringLiteral("inside") : QStringLiteral("outside")).arg(covering).arg(list);
        }
    }
    if (faceArea != 0.0 && insideCount < 100)
        return QStringLiteral("only %1 samples inside the face").arg(insideCount);
    return QString();
}

inline std::vector<QPointF> star(int points, double outer, double inner)
{
    std::vector<QPointF> corners;
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < 2 * points; ++k) {
        const double r = k % 2 ? inner : outer;
        const double a = pi / 2 + k * pi / points;
        corners.push_back(QPointF(r * std::cos(a), r * std::sin(a)));
    }
    return corners;
}

// A comb: its base, then `teeth` teeth back along the top.
inline std::vector<QPointF> comb(int teeth)
{
    std::vector<QPointF> corners{{0, 0}, {double(teeth), 0}};
    for (int k = teeth - 1; k >= 0; --k)
        for (const QPointF &p : {QPointF(k + 1.0, 3), QPointF(k + 0.5, 3), QPointF(k + 0.5, 1), QPointF(k, 1)})
            corners.push_back(p);
    return corners;
}

inline Case face(const char *name, std::vector<QPointF> corners, bool convex = false)
{
    Case c;
    c.name = name;
    c.corners = std::move(corners);
    c.convex = convex;
    return c;
}

inline std::vector<Case> cases()
{
    const std::vector<QPointF> ell{{1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 1}};
    std::vector<QPointF> reversed(ell.rbegin(), ell.rend());
    Case l = face("L", ell);
    l.outside = {{1.5, 1.1}, {1.9, 1.9}, {1.1, 1.9}};
    Case lReversed = face("L wound the other way", reversed);
    lReversed.outside = l.outside;
    // From its outer corner, the fan's first triangle covers the square the
    // L leaves out.
    Case lOuter = face("L from its outer corner", {{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}});
    lOuter.outside = l.outside;
    Case tilted = face("L in a tilted plane", ell);
    tilted.origin = QVector3D(0.3f, -0.2f, 0.5f);
    tilted.across = QVector3D(2, 1, 2) / 3.0f;
    tilted.up = QVector3D(1, 2, -2) / 3.0f;
    tilted.outside = l.outside;
    const Case pentagon = face("convex pentagon", {{0, 0}, {2, 0}, {2.6, 1.4}, {1, 2.5}, {-0.6, 1.4}}, true);
    const Case quad = face("convex quad", {{0, 0}, {2, 0}, {2.5, 1.5}, {0.5, 2}}, true);
    const Case straight =
        face("convex, with corners on its sides", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 2}, {0, 2}}, true);
    return {
        l,
        lOuter,
        lReversed,
        tilted,
        face("U", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}),
        face("comb",
            {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}),
        face("star", star(5, 1.0, 0.4)),
        // As many corners as real faces never have.
        face("comb of 500 teeth", comb(500)),
        quad,
        pentagon,
        straight,
        face("concave, with corners on its sides",
            {{1, 1}, {1, 2}, {0.5, 2}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {1.5, 1}}),
        face("a corner repeated", {{0, 0}, {2, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}),
        face("touching itself at a corner", {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}),
        face("a hole reached over a bridge",
            {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}}),
        face("all corners on a line", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1.5, 0}}),
    };
}

} // namespace FaceCases
