#pragma once

#include <vector>

class QByteArray;
class QString;

// A small reader of SVG drawings that keeps only their geometry: every shape
// becomes paths of cubic Bézier pieces in pixels at 96 dots per inch, with the
// transforms applied. An svg element inside the drawing maps its content into
// its viewport (x, y, width, height, viewBox, preserveAspectRatio) as the
// root does; its clipping is not applied. Fill, stroke, colours and
// visibility are not read: every shape counts. Not read either: defs, use,
// image, text and external references. Numbers are read in the C locale
// whatever the user's locale.
namespace svgpath {

// One subpath: its first point, then three points (two control points and the
// end point) per cubic piece, as x, y pairs. A path of n pieces holds
// 2 * (1 + 3n) floats. Straight pieces have their control points at thirds.
struct Path {
    std::vector<float> points;
    bool closed = false;

    int pointCount() const { return int(points.size() / 2); }
};

// One drawing element (path, rect, circle, ellipse, line, polyline, polygon)
// with its subpaths in order.
struct Shape {
    std::vector<Path> paths;
};

// The drawing: its size in pixels and its shapes in document order.
struct Image {
    float width = 0.0f;
    float height = 0.0f;
    std::vector<Shape> shapes;
};

// Why a drawing was refused.
enum class Error {
    None,
    // Not a regular file, or it cannot be opened.
    Unreadable,
    // Larger than MaxFileBytes: refused before it is read.
    TooLarge,
    // Not well-formed XML, or the root element is not an svg element.
    Malformed,
    // The document type declares external, unparsed or parameter entities,
    // or internal ones that nest deeper than MaxEntityDepth or whose
    // references would expand to more than MaxEntityExpansion characters.
    Entities,
};

// The largest file parseFile reads (drawing programs write a few MB at most).
constexpr long long MaxFileBytes = 64LL * 1024 * 1024;
// The bounds on the internal entities of a document type: how deep their
// values may refer to each other, and how many characters all references of
// the document may expand to together.
constexpr int MaxEntityDepth = 8;
constexpr long long MaxEntityExpansion = 1024LL * 1024;

// Reads a drawing from the bytes of an SVG file. False, with `image` emptied
// and `*error` (when given) saying why, when the bytes are refused (see Error).
// Internal entities of the document type are expanded within their bounds.
bool parse(const QByteArray &data, Image *image, Error *error = nullptr);

// The same from a file. Only a regular file of at most MaxFileBytes is read.
bool parseFile(const QString &path, Image *image, Error *error = nullptr);

} // namespace svgpath
