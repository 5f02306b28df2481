// Lines from an SVG drawing of 2,000 cubic curves at the default precision
// (the work of every slider move in the line generator: read the file,
// flatten every curve) against Qt's SVG renderer loading the same bytes, in
// one run. Prints both times and their ratio (target: at most 2).
#include "editor/linegenerator.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtSvg/QSvgRenderer>

#include <algorithm>
#include <cstdio>

namespace {

// 2,000 curves in 200 paths of 10 pieces each, in a 1000 x 800 drawing.
QByteArray drawing()
{
    QRandomGenerator random(61);
    auto coordinate = [&](int range) { return QByteArray::number(random.bounded(range * 10) / 10.0); };
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"800\">\n";
    for (int p = 0; p < 200; ++p) {
        svg += "<path fill=\"none\" stroke=\"#000\" d=\"M " + coordinate(1000) + " " + coordinate(800);
        for (int c = 0; c < 10; ++c)
            svg += " C " + coordinate(1000) + " " + coordinate(800) + " " + coordinate(1000) + " "
                + coordinate(800) + " " + coordinate(1000) + " " + coordinate(800);
        svg += "\"/>\n";
    }
    return svg + "</svg>\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray svg = drawing();
    const float tolerance = toleranceForPrecision(4.0);
    const int runs = 20;

    int segments = 0;
    double ours = 1e300;
    double qt = 1e300;
    // Alternating rounds, best of each, so that a busy machine hurts both alike.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < runs; ++i)
            segments = linesFromSvg(svg, tolerance).size();
        ours = std::min(ours, timer.nsecsElapsed() / 1e6 / runs);

        timer.restart();
        for (int i = 0; i < runs; ++i) {
            QSvgRenderer renderer;
            if (!renderer.load(svg))
                return 1;
        }
        qt = std::min(qt, timer.nsecsElapsed() / 1e6 / runs);
    }
    std::printf("linesFromSvg, 2000 curves at precision 4: %.3f ms (%d segments)\n", ours, segments);
    std::printf("QSvgRenderer::load of the same bytes:     %.3f ms\n", qt);
    std::printf("ratio: %.2f (target <= 2)\n", ours / qt);
    return 0;
}
