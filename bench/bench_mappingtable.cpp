// Refreshing the pixel mapping table of a 32 x 16 definition the way the
// definitions editor does (signals blocked: clear, grid size, one value pair
// per cell, cell sizes spread over the widget, then a repaint), against a
// plain QTableWidget of the same size filled with one text item per cell and
// repainted. One refresh of each in turn per round, the order swapped every
// round so that both see the same machine load; prints the median times, the
// median of the per-round ratios (target: 2 at most) and the load average.
// Needs a display (xvfb-run).
#include "bench/benchstats.h"
#include "ui/fixtures/fixturedefinitionpixelmappingwidget.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Columns = 32;
constexpr int Rows = 16;
constexpr int Rounds = 61;

using benchstats::median;

// Three channels per pixel, pixels in reading order, every other row unmapped
// in its second half: mapped and unmapped cells mixed as in a real fixture.
PixelChannels channelsAt(int x, int y)
{
    if (y % 2 == 1 && x >= Columns / 2)
        return PixelChannels(-1, -1);
    const int first = 1 + 3 * ((y * Columns + x) % 170);
    return PixelChannels(first, first + 2);
}

double refreshMappingMs(FixtureDefinitionPixelMappingWidget &table)
{
    QElapsedTimer timer;
    timer.start();
    {
        const QSignalBlocker blocker(&table);
        table.clear();
        table.setGridSize(Columns, Rows);
        for (int y = 0; y < Rows; ++y) {
            for (int x = 0; x < Columns; ++x)
                table.setCellValue(y, x, channelsAt(x, y));
        }
        table.distributeCellSizes();
    }
    table.repaint();
    return timer.nsecsElapsed() / 1e6;
}

double fillPlainMs(QTableWidget &table)
{
    QElapsedTimer timer;
    timer.start();
    {
        const QSignalBlocker blocker(&table);
        table.clear();
        table.setColumnCount(Columns);
        table.setRowCount(Rows);
        for (int y = 0; y < Rows; ++y) {
            for (int x = 0; x < Columns; ++x) {
                const PixelChannels channels = channelsAt(x, y);
                table.setItem(y, x,
                    new QTableWidgetItem(channels.first < 1 ? QString() : QString::number(channels.first)));
            }
        }
    }
    table.repaint();
    return timer.nsecsElapsed() / 1e6;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    FixtureDefinitionPixelMappingWidget mapping;
    mapping.resize(640, 320);
    mapping.move(0, 0);
    mapping.show();
    QTableWidget plain;
    plain.horizontalHeader()->hide();
    plain.verticalHeader()->hide();
    plain.horizontalHeader()->setDefaultSectionSize(20);
    plain.verticalHeader()->setDefaultSectionSize(20);
    plain.resize(640, 320);
    plain.move(0, 340);
    plain.show();
    if (!QTest::qWaitForWindowExposed(&mapping) || !QTest::qWaitForWindowExposed(&plain)) {
        std::fprintf(stderr, "the tables were not shown\n");
        return 1;
    }
    // Warm both up once: first paints load fonts and style caches.
    refreshMappingMs(mapping);
    fillPlainMs(plain);

    std::vector<double> mappingTimes, plainTimes, ratios;
    for (int round = 0; round < Rounds; ++round) {
        double mappingMs = 0, plainMs = 0;
        if (round % 2 == 0) {
            mappingMs = refreshMappingMs(mapping);
            plainMs = fillPlainMs(plain);
        } else {
            plainMs = fillPlainMs(plain);
            mappingMs = refreshMappingMs(mapping);
        }
        QCoreApplication::processEvents();
        mappingTimes.push_back(mappingMs);
        plainTimes.push_back(plainMs);
        ratios.push_back(mappingMs / plainMs);
    }
    std::printf("32 x 16 mapping table refresh: %.3f ms, plain QTableWidget fill: %.3f ms, ratio %.2f (target <= 2)\n",
        median(mappingTimes), median(plainTimes), median(ratios));
    std::printf("rounds %d, load average %s\n", Rounds, loadAverage().constData());
    return 0;
}
