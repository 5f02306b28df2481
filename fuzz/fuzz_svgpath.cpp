// Arbitrary bytes as an SVG file: the path reader, the line generation at a
// few tolerances and the coarsening under a small line limit, as the line
// generator dialog runs them. Every segment that comes out must be finite.
#include "editor/linegenerator.h"
#include "platform/svgpath/svgpath.h"

#include <QtCore/QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void writeFile(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string repeated(const std::string &record, size_t times)
{
    std::string out;
    out.reserve(record.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += record;
    return out;
}

void writeSeeds(const std::string &folder)
{
    const char *seeds[] = {
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"80\">"
        "<path d=\"M10 10L90 10h-5v20H10zm5 5c10 0 20 10 20 20s-10 20-20 20q5 5 10 0t10 0"
        "a20 10 30 1 0 40 0A5 5 0 0110 70z\"/></svg>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10mm\" height=\"2in\" viewBox=\"-5 -5 50 100\">"
        "<g transform=\"translate(5 5) rotate(30 10 10) scale(2,1)\"><rect x=\"1\" y=\"2\" width=\"30\" height=\"20\" "
        "rx=\"4\"/><g transform=\"skewX(10) skewY(-5) matrix(1 0 0 1 3 4)\"><circle cx=\"10\" cy=\"10\" r=\"5\"/>"
        "<ellipse cx=\"20\" cy=\"20\" rx=\"8\" ry=\"3\"/></g></g><line x1=\"0\" y1=\"0\" x2=\"40\" y2=\"90\"/>"
        "<polyline points=\"1,1 5,9 9,1 13,9\"/><polygon points=\"20 20 30 20 25 30\"/><defs><path d=\"M0 0L1 1\"/>"
        "</defs></svg>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e15\" height=\"1e15\"><path d=\"M0 0C1e15 0 0 1e15 1e15 1e15"
        "M1e39 0L5 5M.5.5.5.5l1e-40-1e40\"/></svg>",
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"M0 0L9 9\">]><svg><path d=\"&a;\"/></svg>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"240\" viewBox=\"0 0 160 120\" "
        "preserveAspectRatio=\"xMinYMax slice\"><g transform=\"translate(3 4)\"><svg x=\"10\" y=\"5\" "
        "width=\"100\" height=\"50\" viewBox=\"0 0 10 5\" preserveAspectRatio=\"defer xMaxYMid meet\">"
        "<path d=\"M1 1L9 4\"/><svg x=\"50%\" y=\"10%\" width=\"25%\" height=\"80%\" viewBox=\"-1 -1 4 4\" "
        "preserveAspectRatio=\"none\"><line x1=\"0\" y1=\"0\" x2=\"2\" y2=\"2\"/></svg></svg></g>"
        "<svg x=\"1\" y=\"2\"><rect width=\"3\" height=\"4\"/></svg><svg width=\"0\" viewBox=\"0 0 0 1\">"
        "<path d=\"M0 0L1 1\"/></svg></svg>",
    };
    int i = 0;
    for (const char *s : seeds)
        writeFile(folder + "/seed" + std::to_string(i++), s);

    // Large drawings of one damaged record repeated (a few MB each): paths
    // cut short in a piece, an unclosed group, inner viewports nested deep,
    // waves whose middles lie on their chords, entity references beyond
    // their bound.
    const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">";
    writeFile(folder + "/seed-large-cut-pieces",
        open + repeated("<path d=\"M10 500C333 0 667 1000 990 500c5 5 5\"/>", 60000) + "</svg>");
    writeFile(folder + "/seed-large-nesting", open + repeated("<g transform=\"scale(1.0001) rotate(0.1)\">", 100000));
    // Inner viewports nested far past any drawing, each scaling its content
    // down or up again; zero-sized ones with content of their own.
    writeFile(folder + "/seed-large-viewports",
        open
            + repeated("<svg x=\"1\" y=\"2%\" width=\"50%\" height=\"3\" viewBox=\"0 0 1e-3 7\" "
                       "preserveAspectRatio=\"xMaxYMin slice\"><path d=\"M0 0L1 1\"/>"
                       "<svg width=\"0\"><path d=\"M0 0L1 1\"/></svg>",
                15000));
    writeFile(folder + "/seed-large-waves",
        open + "<path d=\"M0 500" + repeated("c5 -50 5 50 10 0s5 50 10 0", 100000) + "\"/></svg>");
    writeFile(folder + "/seed-large-entities",
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY ns \"http://www.w3.org/2000/svg\">"
        "<!ENTITY p \"M0 0L9 9 \">]><svg xmlns=\"&ns;\" width=\"10\" height=\"10\"><path d=\""
            + repeated("&p;", 1000000) + "\"/></svg>");
}

void checkFinite(const QVector<QLineF> &lines)
{
    for (const QLineF &line : lines)
        if (!std::isfinite(line.x1()) || !std::isfinite(line.y1()) || !std::isfinite(line.x2())
            || !std::isfinite(line.y2()))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    svgpath::Image image;
    if (!svgpath::parse(bytes, &image))
        return 0;
    checkFinite(linesFromSvg(image, 0.0f));
    checkFinite(linesFromSvg(image, toleranceForPrecision(4.0)));
    const int coarsest = coarsestLineCount(image);
    double offset = 0.0;
    // A few passes suffice to reach the loop's ends; the dialog allows more.
    LineGenerationWork work;
    const QVector<QLineF> lines =
        linesWithinLimit(image, toleranceForPrecision(4.0), 8, coarsest, &offset, 20, &work);
    checkFinite(lines);
    // Over the limit, the passes end at their count or at their points.
    if (lines.size() > 8 && lines.size() > coarsest && offset < 1.95 && work.points < MaxCoarseningPoints)
        std::abort();
    return 0;
}
