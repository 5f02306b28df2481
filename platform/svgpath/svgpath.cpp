#include "platform/svgpath/svgpath.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTextCodec>
#include <QtCore/QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <vector>

namespace svgpath {
namespace {

const double Pi = 3.14159265358979323846;
// Control-point distance of a quarter circle of radius 1 drawn as one cubic.
const double Kappa = 0.5522847498307936;
const QLatin1String SvgNamespace("http://www.w3.org/2000/svg");

// An affine map (a c e / b d f), as SVG writes matrix(a b c d e f).
struct Matrix {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;

    // This map applied after `o`.
    Matrix operator*(const Matrix &o) const
    {
        Matrix r;
        r.a = a * o.a + c * o.b;
        r.b = b * o.a + d * o.b;
        r.c = a * o.c + c * o.d;
        r.d = b * o.c + d * o.d;
        r.e = a * o.e + c * o.f + e;
        r.f = b * o.e + d * o.f + f;
        return r;
    }
};

Matrix translation(double x, double y)
{
    Matrix m;
    m.e = x;
    m.f = y;
    return m;
}

Matrix scaling(double x, double y)
{
    Matrix m;
    m.a = x;
    m.d = y;
    return m;
}

// Outside float range a coordinate becomes an infinity of its sign (a plain
// conversion would be undefined); the line generation drops such paths.
float toFloat(double v)
{
    if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX))
        return v > 0 ? INFINITY : -INFINITY;
    return float(v);
}

// Reads the number lists of attribute values by the SVG grammar: numbers may
// follow each other without separator where no ambiguity arises ("1-2",
// "0.5.5"), separated by white space and at most one comma.
class Scanner
{
public:
    explicit Scanner(const QString &text) : m_text(text.toLatin1()), m_p(m_text.constData()),
        m_end(m_p + m_text.size()) {}

    bool atEnd() const { return m_p >= m_end; }
    char peek() const { return atEnd() ? '\0' : *m_p; }
    void advance() { ++m_p; }

    void skipSpace()
    {
        while (!atEnd() && isSpace(*m_p))
            ++m_p;
    }

    void skipSeparator()
    {
        skipSpace();
        if (peek() == ',') {
            ++m_p;
            skipSpace();
        }
    }

    bool startsNumber() const
    {
        const char *p = m_p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        if (p < m_end && *p == '.')
            ++p;
        return p < m_end && isDigit(*p);
    }

    // A number, in the C locale whatever the user's locale.
    bool number(double *value)
    {
        skipSpace();
        if (!startsNumber())
            return false;
        bool negative = false;
        if (*m_p == '+' || *m_p == '-') {
            negative = *m_p == '-';
            ++m_p;
        }
        const char *begin = m_p;
        // The exact extent by the grammar; from_chars then reads that much.
        const char *p = begin;
        bool mantissaNonZero = false;
        while (p < m_end && isDigit(*p)) {
            mantissaNonZero = mantissaNonZero || *p != '0';
            ++p;
        }
        if (p < m_end && *p == '.' && p + 1 < m_end && isDigit(p[1])) {
            ++p;
            while (p < m_end && isDigit(*p)) {
                mantissaNonZero = mantissaNonZero || *p != '0';
                ++p;
            }
        } else if (p < m_end && *p == '.' && p > begin) {
            ++p; // "5." is a number
        }
        bool negativeExponent = false;
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            const char *q = p + 1;
            if (q < m_end && (*q == '+' || *q == '-')) {
                negativeExponent = *q == '-';
                ++q;
            }
            if (q < m_end && isDigit(*q)) {
                while (q < m_end && isDigit(*q))
                    ++q;
                p = q;
            } else {
                negativeExponent = false;
            }
        }
        double v = 0.0;
        const auto result = std::from_chars(begin, p, v, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range)
            v = (negativeExponent || !mantissaNonZero) ? 0.0 : INFINITY;
        else if (result.ec != std::errc())
            return false;
        m_p = p;
        *value = negative ? -v : v;
        return true;
    }

    // An arc flag: one character, 0 or 1, that needs no separator after it.
    bool flag(bool *value)
    {
        skipSpace();
        if (peek() != '0' && peek() != '1')
            return false;
        *value = *m_p == '1';
        ++m_p;
        return true;
    }

    // A name made of letters (a transform's function).
    QByteArray word()
    {
        skipSpace();
        const char *begin = m_p;
        while (!atEnd() && ((*m_p >= 'a' && *m_p <= 'z') || (*m_p >= 'A' && *m_p <= 'Z')))
            ++m_p;
        return QByteArray(begin, int(m_p - begin));
    }

    QByteArray rest() const { return QByteArray(m_p, int(m_end - m_p)); }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

private:
    QByteArray m_text;
    const char *m_p;
    const char *m_end;
};

// A length in pixels at 96 dots per inch; false for an absent value, an unknown
// unit or a percentage.
bool parseLength(const QString &text, double *pixels)
{
    Scanner scanner(text);
    double v = 0.0;
    if (!scanner.number(&v))
        return false;
    const QByteArray unit = scanner.rest().trimmed();
    double factor = 0.0;
    if (unit.isEmpty() || unit == "px")
        factor = 1.0;
    else if (unit == "pt")
        factor = 96.0 / 72.0;
    else if (unit == "pc")
        factor = 16.0;
    else if (unit == "mm")
        factor = 96.0 / 25.4;
    else if (unit == "cm")
        factor = 96.0 / 2.54;
    else if (unit == "in")
        factor = 96.0;
    else
        return false;
    *pixels = v * factor;
    return true;
}

double lengthAttribute(const QXmlStreamAttributes &attributes, const char *name, bool *present = nullptr)
{
    double v = 0.0;
    const bool ok = attributes.hasAttribute(QLatin1String(name))
        && parseLength(attributes.value(QLatin1String(name)).toString(), &v);
    if (present)
        *present = ok;
    return ok ? v : 0.0;
}

// The transform attribute as one map; an attribute with an error counts as none.
Matrix parseTransform(const QString &text)
{
    Scanner scanner(text);
    Matrix result;
    for (;;) {
        scanner.skipSeparator();
        if (scanner.atEnd())
            return result;
        const QByteArray name = scanner.word();
        scanner.skipSpace();
        if (name.isEmpty() || scanner.peek() != '(')
            return Matrix();
        scanner.advance();
        double args[6] = {0, 0, 0, 0, 0, 0};
        int count = 0;
        scanner.skipSpace();
        while (count < 6 && scanner.number(&args[count])) {
            ++count;
            scanner.skipSeparator();
        }
        scanner.skipSpace();
        if (scanner.peek() != ')')
            return Matrix();
        scanner.advance();

        Matrix m;
        if (name == "matrix" && count == 6) {
            m.a = args[0];
            m.b = args[1];
            m.c = args[2];
            m.d = args[3];
            m.e = args[4];
            m.f = args[5];
        } else if (name == "translate" && (count == 1 || count == 2)) {
            m = translation(args[0], count == 2 ? args[1] : 0.0);
        } else if (name == "scale" && (count == 1 || count == 2)) {
            m = scaling(args[0], count == 2 ? args[1] : args[0]);
        } else if (name == "rotate" && (count == 1 || count == 3)) {
            const double angle = args[0] * Pi / 180.0;
            Matrix r;
            r.a = std::cos(angle);
            r.b = std::sin(angle);
            r.c = -r.b;
            r.d = r.a;
            m = count == 3 ? translation(args[1], args[2]) * r * translation(-args[1], -args[2]) : r;
        } else if (name == "skewX" && count == 1) {
            m.c = std::tan(args[0] * Pi / 180.0);
        } else if (name == "skewY" && count == 1) {
            m.b = std::tan(args[0] * Pi / 180.0);
        } else {
            return Matrix();
        }
        result = result * m;
    }
}

// Builds the subpaths of one shape in user units, then maps them.
class PathBuilder
{
public:
    void moveTo(double x, double y)
    {
        finishSubpath();
        m_points = {x, y};
        m_start[0] = m_x = x;
        m_start[1] = m_y = y;
        m_needMove = false;
    }

    void lineTo(double x, double y)
    {
        beginIfClosed();
        const double dx = x - m_x;
        const double dy = y - m_y;
        cubicTo(m_x + dx / 3.0, m_y + dy / 3.0, m_x + 2.0 * dx / 3.0, m_y + 2.0 * dy / 3.0, x, y);
    }

    void cubicTo(double x1, double y1, double x2, double y2, double x, double y)
    {
        beginIfClosed();
        m_points.insert(m_points.end(), {x1, y1, x2, y2, x, y});
        m_x = x;
        m_y = y;
    }

    void quadTo(double qx, double qy, double x, double y)
    {
        beginIfClosed();
        cubicTo(m_x + 2.0 / 3.0 * (qx - m_x), m_y + 2.0 / 3.0 * (qy - m_y), x + 2.0 / 3.0 * (qx - x),
            y + 2.0 / 3.0 * (qy - y), x, y);
    }

    // The elliptical arc of the SVG path grammar, as at most four cubics.
    void arcTo(double rx, double ry, double rotation, bool largeArc, bool sweep, double x, double y)
    {
        beginIfClosed();
        const double x1 = m_x;
        const double y1 = m_y;
        if (x1 == x && y1 == y)
            return;
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        if (rx == 0.0 || ry == 0.0) {
            lineTo(x, y);
            return;
        }
        const double phi = rotation * Pi / 180.0;
        const double cosPhi = std::cos(phi);
        const double sinPhi = std::sin(phi);
        const double dx2 = (x1 - x) / 2.0;
        const double dy2 = (y1 - y) / 2.0;
        const double x1p = cosPhi * dx2 + sinPhi * dy2;
        const double y1p = -sinPhi * dx2 + cosPhi * dy2;
        // Radii too small to reach the end point grow until they do.
        const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
        if (lambda > 1.0) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
        const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
        double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
        if (largeArc == sweep)
            coef = -coef;
        const double cxp = coef * rx * y1p / ry;
        const double cyp = -coef * ry * x1p / rx;
        const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x) / 2.0;
        const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y) / 2.0;
        const double theta1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
        const double theta2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
        double delta = theta2 - theta1;
        if (!sweep && delta > 0.0)
            delta -= 2.0 * Pi;
        else if (sweep && delta < 0.0)
            delta += 2.0 * Pi;
        if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) {
            lineTo(x, y);
            return;
        }
        const int pieces = std::max(1, int(std::ceil(std::fabs(delta) / (Pi / 2.0) - 1e-9)));
        const double step = delta / pieces;
        const double k = 4.0 / 3.0 * std::tan(step / 4.0);
        auto map = [&](double ux, double uy, double *px, double *py) {
            *px = cx + rx * cosPhi * ux - ry * sinPhi * uy;
            *py = cy + rx * sinPhi * ux + ry * cosPhi * uy;
        };
        double a0 = theta1;
        for (int i = 0; i < pieces; ++i) {
            const double a1 = i + 1 == pieces ? theta1 + delta : a0 + step;
            double c1x, c1y, c2x, c2y, ex, ey;
            map(std::cos(a0) - k * std::sin(a0), std::sin(a0) + k * std::cos(a0), &c1x, &c1y);
            map(std::cos(a1) + k * std::sin(a1), std::sin(a1) - k * std::cos(a1), &c2x, &c2y);
            if (i + 1 == pieces) {
                ex = x;
                ey = y;
            } else {
                map(std::cos(a1), std::sin(a1), &ex, &ey);
            }
            cubicTo(c1x, c1y, c2x, c2y, ex, ey);
            a0 = a1;
        }
    }

    // Closes the subpath with a straight piece back to its start when it
    // ends elsewhere; drawing on without a move starts from there.
    void close()
    {
        if (m_needMove || m_points.size() < 2)
            return;
        if (m_x != m_start[0] || m_y != m_start[1])
            lineTo(m_start[0], m_start[1]);
        m_closed = true;
        finishSubpath();
        m_x = m_start[0];
        m_y = m_start[1];
        m_needMove = true;
    }

    double x() const { return m_x; }
    double y() const { return m_y; }
    bool hasCurrentPoint() const { return !m_points.empty() || m_needMove; }

    // The subpaths with at least one piece, mapped and in single precision.
    Shape finish(const Matrix &m)
    {
        finishSubpath();
        Shape shape;
        for (const Subpath &subpath : m_subpaths) {
            Path path;
            path.closed = subpath.closed;
            path.points.reserve(subpath.points.size());
            for (size_t i = 0; i + 1 < subpath.points.size(); i += 2) {
                const double px = subpath.points[i];
                const double py = subpath.points[i + 1];
                path.points.push_back(toFloat(m.a * px + m.c * py + m.e));
                path.points.push_back(toFloat(m.b * px + m.d * py + m.f));
            }
            shape.paths.push_back(std::move(path));
        }
        return shape;
    }

private:
    struct Subpath {
        std::vector<double> points;
        bool closed = false;
    };

    void beginIfClosed()
    {
        if (m_needMove)
            moveTo(m_x, m_y);
        else if (m_points.empty())
            moveTo(m_x, m_y);
    }

    void finishSubpath()
    {
        if (m_points.size() >= 8)
            m_subpaths.push_back({std::move(m_points), m_closed});
        m_points.clear();
        m_closed = false;
    }

    std::vector<Subpath> m_subpaths;
    std::vector<double> m_points;
    double m_start[2] = {0.0, 0.0};
    double m_x = 0.0;
    double m_y = 0.0;
    bool m_closed = false;
    bool m_needMove = false;
};

// The path data of a path element. As the SVG rules ask, the path is drawn up
// to the first error in its data.
void readPathData(const QString &data, PathBuilder &builder)
{
    Scanner s(data);
    char command = 0;
    // The last control point, for the reflections of S/s and T/t.
    double lastControlX = 0.0, lastControlY = 0.0;
    char lastKind = 0; // 'C' after a cubic, 'Q' after a quadratic
    bool started = false;
    for (;;) {
        s.skipSeparator();
        if (s.atEnd())
            return;
        const char c = s.peek();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            command = c;
            s.advance();
        } else if (command == 0 || command == 'z' || command == 'Z') {
            return;
        } else if (command == 'M') {
            command = 'L';
        } else if (command == 'm') {
            command = 'l';
        }
        if (!started && command != 'M' && command != 'm')
            return;
        const bool relative = command >= 'a' && command <= 'z';
        const double ox = relative ? builder.x() : 0.0;
        const double oy = relative ? builder.y() : 0.0;
        char kind = 0;
        double v[7];
        auto numbers = [&](int n) {
            for (int i = 0; i < n; ++i) {
                if (i > 0)
                    s.skipSeparator();
                if (!s.number(&v[i]))
                    return false;
            }
            return true;
        };
        switch (command) {
        case 'M':
        case 'm':
            if (!numbers(2))
                return;
            builder.moveTo(ox + v[0], oy + v[1]);
            started = true;
            break;
        case 'L':
        case 'l':
            if (!numbers(2))
                return;
            builder.lineTo(ox + v[0], oy + v[1]);
            break;
        case 'H':
        case 'h':
            if (!numbers(1))
                return;
            builder.lineTo(ox + v[0], builder.y());
            break;
        case 'V':
        case 'v':
            if (!numbers(1))
                return;
            builder.lineTo(builder.x(), oy + v[0]);
            break;
        case 'C':
        case 'c':
            if (!numbers(6))
                return;
            builder.cubicTo(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
            lastControlX = ox + v[2];
            lastControlY = oy + v[3];
            kind = 'C';
            break;
        case 'S':
        case 's': {
            if (!numbers(4))
                return;
            double x1 = builder.x(), y1 = builder.y();
            if (lastKind == 'C') {
                x1 = 2.0 * builder.x() - lastControlX;
                y1 = 2.0 * builder.y() - lastControlY;
            }
            builder.cubicTo(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
            lastControlX = ox + v[0];
            lastControlY = oy + v[1];
            kind = 'C';
            break;
        }
        case 'Q':
        case 'q':
            if (!numbers(4))
                return;
            builder.quadTo(ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
            lastControlX = ox + v[0];
            lastControlY = oy + v[1];
            kind = 'Q';
            break;
        case 'T':
        case 't': {
            if (!numbers(2))
                return;
            double qx = builder.x(), qy = builder.y();
            if (lastKind == 'Q') {
                qx = 2.0 * builder.x() - lastControlX;
                qy = 2.0 * builder.y() - lastControlY;
            }
            builder.quadTo(qx, qy, ox + v[0], oy + v[1]);
            lastControlX = qx;
            lastControlY = qy;
            kind = 'Q';
            break;
        }
        case 'A':
        case 'a': {
            bool largeArc = false, sweep = false;
            if (!numbers(3))
                return;
            s.skipSeparator();
            if (!s.flag(&largeArc))
                return;
            s.skipSeparator();
            if (!s.flag(&sweep))
                return;
            s.skipSeparator();
            if (!s.number(&v[3]))
                return;
            s.skipSeparator();
            if (!s.number(&v[4]))
                return;
            builder.arcTo(v[0], v[1], v[2], largeArc, sweep, ox + v[3], oy + v[4]);
            break;
        }
        case 'Z':
        case 'z':
            builder.close();
            break;
        default:
            return;
        }
        lastKind = kind;
    }
}

// The points of a polyline or polygon: pairs of numbers; an odd last number
// is left out.
void readPoints(const QString &text, PathBuilder &builder, bool closed)
{
    Scanner s(text);
    bool first = true;
    for (;;) {
        double x = 0.0, y = 0.0;
        s.skipSeparator();
        if (!s.number(&x))
            break;
        s.skipSeparator();
        if (!s.number(&y))
            break;
        if (first)
            builder.moveTo(x, y);
        else
            builder.lineTo(x, y);
        first = false;
    }
    if (closed)
        builder.close();
}

// A quarter of an ellipse from (x0, y0) to (x1, y1) about the corner (cx, cy)
// (the point the two tangents meet at).
void corner(PathBuilder &b, double cornerX, double cornerY, double x, double y)
{
    const double x0 = b.x();
    const double y0 = b.y();
    b.cubicTo(x0 + (cornerX - x0) * Kappa, y0 + (cornerY - y0) * Kappa, x + (cornerX - x) * Kappa,
        y + (cornerY - y) * Kappa, x, y);
}

void lineToIfMoved(PathBuilder &b, double x, double y)
{
    if (b.x() != x || b.y() != y)
        b.lineTo(x, y);
}

void ellipse(PathBuilder &b, double cx, double cy, double rx, double ry)
{
    b.moveTo(cx + rx, cy);
    corner(b, cx + rx, cy + ry, cx, cy + ry);
    corner(b, cx - rx, cy + ry, cx - rx, cy);
    corner(b, cx - rx, cy - ry, cx, cy - ry);
    corner(b, cx + rx, cy - ry, cx + rx, cy);
    b.close();
}

// Reads one drawing element into a builder; false for an element that is
// not a shape.
bool readShape(const QStringRef &name, const QXmlStreamAttributes &attributes, PathBuilder &b)
{
    auto length = [&](const char *attribute, bool *present = nullptr) {
        return lengthAttribute(attributes, attribute, present);
    };
    if (name == QLatin1String("path")) {
        readPathData(attributes.value(QLatin1String("d")).toString(), b);
    } else if (name == QLatin1String("rect")) {
        const double x = length("x");
        const double y = length("y");
        const double w = length("width");
        const double h = length("height");
        if (!(w > 0.0) || !(h > 0.0))
            return true;
        bool hasRx = false, hasRy = false;
        double rx = length("rx", &hasRx);
        double ry = length("ry", &hasRy);
        hasRx = hasRx && rx >= 0.0;
        hasRy = hasRy && ry >= 0.0;
        if (!hasRx)
            rx = hasRy ? ry : 0.0;
        if (!hasRy)
            ry = hasRx ? rx : 0.0;
        rx = std::min(rx, w / 2.0);
        ry = std::min(ry, h / 2.0);
        if (rx > 0.0 && ry > 0.0) {
            b.moveTo(x + rx, y);
            lineToIfMoved(b, x + w - rx, y);
            corner(b, x + w, y, x + w, y + ry);
            lineToIfMoved(b, x + w, y + h - ry);
            corner(b, x + w, y + h, x + w - rx, y + h);
            lineToIfMoved(b, x + rx, y + h);
            corner(b, x, y + h, x, y + h - ry);
            lineToIfMoved(b, x, y + ry);
            corner(b, x, y, x + rx, y);
        } else {
            b.moveTo(x, y);
            b.lineTo(x + w, y);
            b.lineTo(x + w, y + h);
            b.lineTo(x, y + h);
        }
        b.close();
    } else if (name == QLatin1String("circle")) {
        const double r = length("r");
        if (r > 0.0)
            ellipse(b, length("cx"), length("cy"), r, r);
    } else if (name == QLatin1String("ellipse")) {
        const double rx = length("rx");
        const double ry = length("ry");
        if (rx > 0.0 && ry > 0.0)
            ellipse(b, length("cx"), length("cy"), rx, ry);
    } else if (name == QLatin1String("line")) {
        b.moveTo(length("x1"), length("y1"));
        b.lineTo(length("x2"), length("y2"));
    } else if (name == QLatin1String("polyline")) {
        readPoints(attributes.value(QLatin1String("points")).toString(), b, false);
    } else if (name == QLatin1String("polygon")) {
        readPoints(attributes.value(QLatin1String("points")).toString(), b, true);
    } else {
        return false;
    }
    return true;
}

bool isGroup(const QStringRef &name)
{
    return name == QLatin1String("g") || name == QLatin1String("a") || name == QLatin1String("switch");
}

Matrix elementTransform(const QXmlStreamAttributes &attributes)
{
    if (!attributes.hasAttribute(QLatin1String("transform")))
        return Matrix();
    return parseTransform(attributes.value(QLatin1String("transform")).toString());
}

// What an element establishes for its content: the map of its user units to
// the drawing's pixels, and the size of the nearest viewport in those units
// (what percentages of an inner svg element refer to; 0 when not known).
struct Frame {
    Matrix matrix;
    double viewportWidth = 0.0;
    double viewportHeight = 0.0;
};

// The viewBox attribute: false when absent, not four numbers, or not of a
// positive size (then the element has no viewBox).
bool readViewBox(const QXmlStreamAttributes &attributes, double box[4])
{
    if (!attributes.hasAttribute(QLatin1String("viewBox")))
        return false;
    Scanner s(attributes.value(QLatin1String("viewBox")).toString());
    int count = 0;
    while (count < 4 && s.number(&box[count])) {
        ++count;
        s.skipSeparator();
    }
    return count == 4 && box[2] > 0.0 && box[3] > 0.0;
}

// How a viewBox is fitted into its viewport: where it is placed on each axis
// (0 at the start, 0.5 in the middle, 1 at the end), and whether it is
// scaled uniformly to fit inside (meet), to cover (slice), or stretched to
// fill it on both axes (none).
struct AspectRatio {
    double alignX = 0.5;
    double alignY = 0.5;
    bool uniform = true;
    bool slice = false;
};

// The preserveAspectRatio attribute; a value that does not read is the
// default, xMidYMid meet.
AspectRatio readAspectRatio(const QXmlStreamAttributes &attributes)
{
    AspectRatio result;
    if (!attributes.hasAttribute(QLatin1String("preserveAspectRatio")))
        return result;
    // Simplified, the value has no empty words.
    const QStringList words
        = attributes.value(QLatin1String("preserveAspectRatio")).toString().simplified().split(QLatin1Char(' '));
    int i = 0;
    if (i < words.size() && words.at(i) == QLatin1String("defer"))
        ++i;
    if (i >= words.size() || words.size() - i > 2)
        return result;
    AspectRatio read;
    const QString &align = words.at(i);
    if (align == QLatin1String("none")) {
        read.uniform = false;
    } else {
        static const QRegularExpression pattern(QStringLiteral("^x(Min|Mid|Max)Y(Min|Mid|Max)$"));
        const QRegularExpressionMatch match = pattern.match(align);
        if (!match.hasMatch())
            return result;
        auto position = [](const QString &word) {
            return word == QLatin1String("Min") ? 0.0 : word == QLatin1String("Mid") ? 0.5 : 1.0;
        };
        read.alignX = position(match.captured(1));
        read.alignY = position(match.captured(2));
    }
    if (i + 1 < words.size()) {
        if (words.at(i + 1) == QLatin1String("slice"))
            read.slice = true;
        else if (words.at(i + 1) != QLatin1String("meet"))
            return result;
    }
    return read;
}

// The map of a viewBox into the viewport at (x, y) of size w x h, in the
// units of the viewport's parent.
Matrix viewBoxMap(const double box[4], const AspectRatio &aspect, double x, double y, double w, double h)
{
    double sx = w / box[2];
    double sy = h / box[3];
    if (aspect.uniform)
        sx = sy = aspect.slice ? std::max(sx, sy) : std::min(sx, sy);
    const double tx = x - box[0] * sx + (aspect.uniform ? aspect.alignX * (w - box[2] * sx) : 0.0);
    const double ty = y - box[1] * sy + (aspect.uniform ? aspect.alignY * (h - box[3] * sy) : 0.0);
    return translation(tx, ty) * scaling(sx, sy);
}

// The root's size, the map of its viewBox into it and the viewport its
// content sees.
void readRoot(const QXmlStreamAttributes &attributes, Image *image, Frame *root, bool *sizeKnown)
{
    bool hasWidth = false, hasHeight = false;
    const double width = lengthAttribute(attributes, "width", &hasWidth);
    const double height = lengthAttribute(attributes, "height", &hasHeight);
    double box[4] = {0, 0, 0, 0};
    const bool hasViewBox = readViewBox(attributes, box);
    const double w = hasWidth ? width : (hasViewBox ? box[2] : 0.0);
    const double h = hasHeight ? height : (hasViewBox ? box[3] : 0.0);
    image->width = toFloat(w);
    image->height = toFloat(h);
    *sizeKnown = (hasWidth || hasViewBox) && (hasHeight || hasViewBox);
    root->viewportWidth = w;
    root->viewportHeight = h;
    if (hasViewBox) {
        root->matrix = viewBoxMap(box, readAspectRatio(attributes), 0.0, 0.0, w, h);
        root->viewportWidth = box[2];
        root->viewportHeight = box[3];
    }
}

// A coordinate or size of an inner svg element: a length, or a percentage of
// the parent's viewport side `reference`. False when absent or unread, and
// for a percentage of a side that is not known.
bool viewportLength(const QXmlStreamAttributes &attributes, const char *name, double reference, double *value)
{
    const QLatin1String key(name);
    if (!attributes.hasAttribute(key))
        return false;
    const QString text = attributes.value(key).toString().trimmed();
    if (text.endsWith(QLatin1Char('%'))) {
        Scanner s(text.left(text.size() - 1));
        double v = 0.0;
        if (!s.number(&v))
            return false;
        s.skipSpace();
        if (!s.atEnd() || !(reference > 0.0))
            return false;
        *value = v / 100.0 * reference;
        return true;
    }
    return parseLength(text, value);
}

// An svg element inside the drawing: a viewport at its x, y, width and height
// in the parent's units (by default the whole of the parent's viewport), into
// which its viewBox is fitted as the root's is. False for a width or height
// of zero or less, which shows nothing of the content.
bool readInnerViewport(const QXmlStreamAttributes &attributes, const Frame &parent, Frame *frame)
{
    double box[4] = {0, 0, 0, 0};
    const bool hasViewBox = readViewBox(attributes, box);
    double x = 0.0, y = 0.0;
    viewportLength(attributes, "x", parent.viewportWidth, &x);
    viewportLength(attributes, "y", parent.viewportHeight, &y);
    // Where the parent's viewport is not known either, a missing size is the
    // viewBox's, as for the root.
    double w = parent.viewportWidth > 0.0 ? parent.viewportWidth : (hasViewBox ? box[2] : 0.0);
    double h = parent.viewportHeight > 0.0 ? parent.viewportHeight : (hasViewBox ? box[3] : 0.0);
    if (viewportLength(attributes, "width", parent.viewportWidth, &w) && !(w > 0.0))
        return false;
    if (viewportLength(attributes, "height", parent.viewportHeight, &h) && !(h > 0.0))
        return false;
    const Matrix placed = hasViewBox ? viewBoxMap(box, readAspectRatio(attributes), x, y, w, h) : translation(x, y);
    frame->matrix = parent.matrix * elementTransform(attributes) * placed;
    frame->viewportWidth = hasViewBox ? box[2] : w;
    frame->viewportHeight = hasViewBox ? box[3] : h;
    return true;
}

bool isSvgElement(const QXmlStreamReader &reader)
{
    return reader.namespaceUri().isEmpty() || reader.namespaceUri() == SvgNamespace;
}

// ---- Entities of the document type. Drawing programs declare a few
// namespace names as internal entities and use them in the root's
// attributes; the reader expands those itself. Before it does, the
// declarations and every reference of the document are checked against the
// bounds, so that a few bytes cannot expand into any amount of text.

bool isNameEnd(uint c)
{
    return c == ';' || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == ' ' || c == '\t'
        || c == '\n' || c == '\r';
}

template <typename Text>
class ReferenceScanner
{
public:
    explicit ReferenceScanner(const Text &text) : m_text(text) {}

    // Calls found(name, referenceLength) for each "&name;" in order; stops and
    // returns false as soon as found does.
    template <typename Found>
    bool scan(const Found &found) const
    {
        const int size = int(m_text.size());
        for (int i = 0; i < size; ++i) {
            if (code(i) != '&')
                continue;
            int end = i + 1;
            // Names are short: a long run without ';' is no reference.
            while (end < size && end - i <= 256 && !isNameEnd(uint(code(end))))
                ++end;
            if (end >= size || code(end) != ';' || end == i + 1 || code(i + 1) == '#')
                continue;
            if (!found(name(i + 1, end), end - i + 1))
                return false;
            i = end;
        }
        return true;
    }

private:
    uint code(int i) const;
    QString name(int from, int to) const;

    const Text &m_text;
};

template <>
uint ReferenceScanner<QByteArray>::code(int i) const
{
    return uchar(m_text.at(i));
}

template <>
QString ReferenceScanner<QByteArray>::name(int from, int to) const
{
    return QString::fromUtf8(m_text.constData() + from, to - from);
}

template <>
uint ReferenceScanner<QString>::code(int i) const
{
    return m_text.at(i).unicode();
}

template <>
QString ReferenceScanner<QString>::name(int from, int to) const
{
    return m_text.mid(from, to - from);
}

// The replacement text of an entity: its value with character references
// resolved. "&#38;e;" there becomes a reference to e where the entity is used.
QString replacementText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('&') && i + 2 < value.size() && value.at(i + 1) == QLatin1Char('#')) {
            const int end = value.indexOf(QLatin1Char(';'), i + 2);
            if (end > i + 2) {
                const QString digits = value.mid(i + 2, end - i - 2);
                bool ok = false;
                const uint code = digits.startsWith(QLatin1Char('x'))
                    ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
                if (ok && code > 0 && code <= 0x10FFFF) {
                    out += QString::fromUcs4(&code, 1);
                    i = end;
                    continue;
                }
            }
        }
        out += value.at(i);
    }
    return out;
}

class EntityBounds
{
public:
    explicit EntityBounds(const QXmlStreamEntityDeclarations &declarations)
    {
        for (const QXmlStreamEntityDeclaration &declaration : declarations)
            m_values.insert(declaration.name().toString(), replacementText(declaration.value().toString()));
    }

    // The characters all references of the document expand to, within the
    // bounds; false past them.
    template <typename Text>
    bool documentWithinBounds(const Text &text) const
    {
        long long total = 0;
        return ReferenceScanner<Text>(text).scan([&](const QString &name, int) {
            if (!m_values.contains(name))
                return true; // predefined or undeclared: the reader says so
            const Expansion e = expansion(name, 1);
            total += e.length;
            return e.length >= 0 && total <= MaxEntityExpansion;
        });
    }

private:
    struct Expansion {
        long long length = -1; // -1: past a bound
        int height = 0;        // levels of references inside, this one included
    };

    Expansion expansion(const QString &name, int depth) const
    {
        const auto known = m_expansions.constFind(name);
        if (known != m_expansions.constEnd())
            return depth + known->height - 1 <= MaxEntityDepth ? *known : Expansion();
        if (depth > MaxEntityDepth)
            return Expansion();
        const QString text = m_values.value(name);
        Expansion result;
        result.length = text.size();
        result.height = 1;
        const bool within = ReferenceScanner<QString>(text).scan([&](const QString &inner, int referenceLength) {
            if (!m_values.contains(inner))
                return true;
            const Expansion e = expansion(inner, depth + 1);
            if (e.length < 0)
                return false;
            result.length += e.length - referenceLength;
            result.height = std::max(result.height, e.height + 1);
            return result.length <= MaxEntityExpansion;
        });
        if (!within)
            return Expansion();
        m_expansions.insert(name, result);
        return result;
    }

    QHash<QString, QString> m_values;
    mutable QHash<QString, Expansion> m_expansions;
};

// Whether the entities the document type declares may be expanded: internal
// ones only, and the references of the document within the bounds.
bool entitiesAllowed(const QByteArray &data, const QString &dtdText,
    const QXmlStreamEntityDeclarations &declarations)
{
    for (const QXmlStreamEntityDeclaration &declaration : declarations) {
        if (!declaration.systemId().isEmpty() || !declaration.publicId().isEmpty()
            || !declaration.notationName().isEmpty())
            return false;
    }
    // Parameter entities build declarations out of other text: none at all.
    static const QRegularExpression parameterEntity(QStringLiteral("<!ENTITY\\s+%"));
    if (dtdText.contains(parameterEntity))
        return false;

    const EntityBounds bounds(declarations);
    // The references are counted in the bytes as they come; a text in
    // UTF-16 or UTF-32 (marked by its byte order) is decoded first. Text
    // in the declarations and in comments counts too, which only errs on the
    // safe side.
    if (QTextCodec *codec = QTextCodec::codecForUtfText(data, nullptr))
        return bounds.documentWithinBounds(codec->toUnicode(data));
    if (data.left(4).contains('\0'))
        return false;
    return bounds.documentWithinBounds(data);
}

} // namespace

bool parse(const QByteArray &data, Image *image, Error *error)
{
    *image = Image();
    auto refuse = [&](Error why) {
        *image = Image();
        if (error)
            *error = why;
        return false;
    };
    if (error)
        *error = Error::None;
    QXmlStreamReader reader(data);
    std::vector<Frame> stack;
    bool sizeKnown = false;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty()
                && !entitiesAllowed(data, reader.text().toString(), reader.entityDeclarations()))
                return refuse(Error::Entities);
            break;
        case QXmlStreamReader::StartElement: {
            const QStringRef name = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (stack.empty()) {
                if (sawRoot || name != QLatin1String("svg") || !isSvgElement(reader))
                    return refuse(Error::Malformed);
                sawRoot = true;
                Frame root;
                readRoot(attributes, image, &root, &sizeKnown);
                stack.push_back(root);
                break;
            }
            if (!isSvgElement(reader)) {
                reader.skipCurrentElement();
            } else if (isGroup(name)) {
                Frame frame = stack.back();
                frame.matrix = frame.matrix * elementTransform(attributes);
                stack.push_back(frame);
            } else if (name == QLatin1String("svg")) {
                Frame frame;
                if (readInnerViewport(attributes, stack.back(), &frame))
                    stack.push_back(frame);
                else
                    reader.skipCurrentElement();
            } else {
                PathBuilder builder;
                if (readShape(name, attributes, builder)) {
                    Shape shape = builder.finish(stack.back().matrix * elementTransform(attributes));
                    if (!shape.paths.empty())
                        image->shapes.push_back(std::move(shape));
                }
                // Shapes' children (titles, animations) and whatever is not
                // drawn (defs, use, image, text, ...) are passed over.
                reader.skipCurrentElement();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty())
                stack.pop_back();
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !sawRoot)
        return refuse(Error::Malformed);
    if (!sizeKnown) {
        // Without a size, the canvas reaches from the origin to the far
        // corner of the shapes' bounds.
        float right = 0.0f, bottom = 0.0f;
        for (const Shape &shape : image->shapes)
            for (const Path &path : shape.paths)
                for (size_t i = 0; i + 1 < path.points.size(); i += 2) {
                    if (std::isfinite(path.points[i]))
                        right = std::max(right, path.points[i]);
                    if (std::isfinite(path.points[i + 1]))
                        bottom = std::max(bottom, path.points[i + 1]);
                }
        if (image->width <= 0.0f)
            image->width = right;
        if (image->height <= 0.0f)
            image->height = bottom;
    }
    return true;
}

bool parseFile(const QString &path, Image *image, Error *error)
{
    *image = Image();
    auto refuse = [&](Error why) {
        if (error)
            *error = why;
        return false;
    };
    // A device or a pipe has no size to check and may never end.
    const QFileInfo info(path);
    if (!info.isFile())
        return refuse(Error::Unreadable);
    if (info.size() > MaxFileBytes)
        return refuse(Error::TooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(Error::Unreadable);
    // The file may have grown since its size was read.
    const QByteArray data = file.read(MaxFileBytes + 1);
    if (data.size() > MaxFileBytes)
        return refuse(Error::TooLarge);
    return parse(data, image, error);
}

} // namespace svgpath
