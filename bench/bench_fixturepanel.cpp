// Selecting a fixture in the fixture panel against selecting a quad in the
// surface panel: one click on a row of the list, the selection reaching the
// document and the panel refilling its controls.
//  - fixture panel: 1,000 fixtures among 1,000 quads, a click on one of two
//    fixture rows in turn;
//  - surface panel (the reference): 2,000 quads, a click on one of two rows in
//    turn.
// Rounds alternate between the two, so a machine whose load drifts slows both
// alike. Prints the median times, the median of the per-round ratios (the
// figure to compare; the aim is 3 or less) and the machine's load. Needs a
// display (xvfb-run).
#include "bench/benchstats.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "surfaces/quad.h"
#include "ui/fixtures/fixturewidget.h"
#include "ui/inspector/surfacewidget.h"

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int kRounds = 15;
const int kClicksPerRound = 20;

void insert(Document &document, Surface *surface, const QString &name)
{
    surface->setName(name);
    const int row = document.rowCount();
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, -1, surface);
    document.endSurfaceInsertion();
}

FixtureDefinition *barDefinition()
{
    QDomDocument xml;
    xml.setContent(QStringLiteral(R"(<LEDFixture group="Bars" product="Bar 4">)"
                                  R"(<PixelMapping width="4" height="1" type="RGB">1 4 7 10 </PixelMapping>)"
                                  R"(</LEDFixture>)"));
    auto *definition = new FixtureDefinition;
    definition->readXml(xml.documentElement());
    return definition;
}

using benchstats::median;

QString machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

QPoint labelPoint(QAbstractItemView *view, int row)
{
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    return QPoint(rect.left() + 80, rect.center().y());
}

// Milliseconds per click, clicks alternating between the first two rows so
// that every click changes the selection; the panel's delayed refills run
// before the clock stops.
double clickMs(QAbstractItemView *view)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kClicksPerRound; ++i) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, labelPoint(view, i % 2));
        QCoreApplication::processEvents();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()
        / kClicksPerRound;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::unique_ptr<FixtureDefinition> definition(barDefinition());

    Document fixtures;
    for (int i = 0; i < 1000; ++i)
        insert(fixtures, new Quad, QStringLiteral("Quad %1").arg(i + 1));
    for (int i = 0; i < 1000; ++i) {
        auto *fixture = new Fixture(definition.get(), 0, 0, 0, 1);
        fixture->setUvs(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}));
        insert(fixtures, fixture, QStringLiteral("Fixture %1").arg(i + 1));
    }
    fixtures._setSelectionMode(Document::FixturesSelectionMode);
    FixtureWidget fixturePanel(&fixtures, nullptr);
    fixturePanel.resize(320, 900);
    fixturePanel.show();
    if (!QTest::qWaitForWindowExposed(&fixturePanel))
        std::fprintf(stderr, "The fixture panel window was not shown; timings may include its first paint.\n");

    Document quads;
    for (int i = 0; i < 2000; ++i)
        insert(quads, new Quad, QStringLiteral("Quad %1").arg(i + 1));
    SurfaceWidget surfacePanel(&quads, nullptr);
    surfacePanel.resize(320, 900);
    surfacePanel.move(400, 0);
    surfacePanel.show();
    if (!QTest::qWaitForWindowExposed(&surfacePanel))
        std::fprintf(stderr, "The surface panel window was not shown; timings may include its first paint.\n");

    // One warm-up round each.
    clickMs(fixturePanel.surfaceListView);
    clickMs(surfacePanel.surfaceListView);

    std::vector<double> fixtureTimes;
    std::vector<double> surfaceTimes;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double fixture = 0.0;
        double surface = 0.0;
        if (round % 2 == 0) {
            fixture = clickMs(fixturePanel.surfaceListView);
            surface = clickMs(surfacePanel.surfaceListView);
        } else {
            surface = clickMs(surfacePanel.surfaceListView);
            fixture = clickMs(fixturePanel.surfaceListView);
        }
        fixtureTimes.push_back(fixture);
        surfaceTimes.push_back(surface);
        ratios.push_back(fixture / surface);
    }

    std::printf("Selecting a row (median of %d rounds of %d clicks, load %s)\n", kRounds, kClicksPerRound,
        qPrintable(machineLoad()));
    std::printf("  fixture panel, 1000 fixtures among 1000 quads: %8.3f ms\n", median(fixtureTimes));
    std::printf("  surface panel, 2000 quads:                      %8.3f ms\n", median(surfaceTimes));
    std::printf("  ratio:                                          %8.2f (aim: 3 or less)\n", median(ratios));
    return 0;
}
