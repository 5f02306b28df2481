#pragma once

#include <vector>

class QByteArray;
class QString;

// A small reader of SVG drawings that keeps only their geometry: every shape
// becomes paths of cubic Bézier pieces in pixels at 96 dots per inch, with the
// transforms applied. Fill, stroke, colours and visibility are not read: every
// shape counts. Not read either: defs, use, image, text and external
// references. Numbers are read in the C locale whatever the user's locale.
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

// Reads a drawing from the bytes of an SVG file. False, with `image` emptied,
// when the bytes are not well-formed XML, the root element is not an svg
// element, or a document type declares entities.
bool parse(const QByteArray &data, Image *image);

// The same from a file; false when the file cannot be read.
bool parseFile(const QString &path, Image *image);

} // namespace svgpath
