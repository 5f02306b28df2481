// Builds the show scripts/soak runs: the given clips on warped quads, a mask,
// one output, 64 LED fixtures over the video and three presets, saved as a
// project; and the settings the run needs (Art-Net output by unicast to one
// loopback node per universe, OSC on a given port, the log on the console).
// Run by the soak script with its own settings folder, never by hand on a
// user's settings.
//
//     soak_show <project.kor> <osc port> <node address> <clip>...
//
// Prints one line per Art-Net universe the fixtures use: "universe <index>",
// and one for the presets: "presets <count> <number selected, 0 for none>".
#include "app/version.h"
#include "control/controllers/presetmodel.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "document/streamtypes.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int FixtureColumns = 8;
constexpr int FixtureRows = 8;
// Pixels of one fixture: 32 RGB pixels, 96 channels, five fixtures a universe.
constexpr int PixelColumns = 8;
constexpr int PixelRows = 4;

QPolygonF rectangle(double left, double top, double width, double height)
{
    return QPolygonF({QPointF(left, top + height), QPointF(left + width, top + height), QPointF(left + width, top),
        QPointF(left, top)});
}

} // namespace

int main(int argc, char **argv)
{
    registerStreamTypes();
    QCoreApplication::setOrganizationName(QLatin1String(Korvalite::OrganisationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(Korvalite::OrganisationDomain));
    QCoreApplication::setApplicationName(QLatin1String(Korvalite::ApplicationName));
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 5) {
        std::fprintf(stderr, "usage: soak_show <project.kor> <osc port> <node address> <clip>...\n");
        return 2;
    }
    const QString projectPath = arguments[1];
    const int oscPort = arguments[2].toInt();
    const QString nodeAddress = arguments[3];
    const QStringList clips = arguments.mid(4);

    auto document = std::make_unique<Document>();
    document->importVisuals(clips);
    std::vector<int> visualIds;
    for (const QString &clip : clips) {
        KVVisual *visual = document->mediaModel()->visualByUrl(clip);
        if (!visual) {
            std::fprintf(stderr, "soak_show: %s did not open\n", qPrintable(clip));
            return 1;
        }
        visualIds.push_back(visual->id());
    }

    // The clips side by side on warped quads.
    const int count = int(visualIds.size());
    std::vector<Quad *> quads;
    for (int i = 0; i < count; ++i) {
        auto *quad = new Quad;
        quad->setVisualId(visualIds[size_t(i)]);
        quad->setUvs(rectangle(0, 0, 1, 1));
        quad->setPositions(rectangle(0.05 + 0.9 * i / count, 0.2, 0.9 / count - 0.02, 0.6));
        quad->setPosition(quad->center(false));
        quad->setWarpingEnabled(true);
        quad->setWarpingSize(QSize(4, 3));
        quad->setBezierEnabled(true);
        insertSurface(*document, quad, QStringLiteral("Quad %1").arg(i + 1));
        quads.push_back(quad);
    }
    auto *mask = new Mask;
    mask->setPositions(QPolygonF({QPointF(0.4, 0.4), QPointF(0.6, 0.4), QPointF(0.5, 0.6)}));
    insertSurface(*document, mask, QStringLiteral("Mask 1"));
    document->addOutput();

    // 64 fixtures in a grid over the first clip's picture.
    auto *definition = new FixtureDefinition;
    definition->setWidth(PixelColumns);
    definition->setHeight(PixelRows);
    for (int y = 0; y < PixelRows; ++y)
        for (int x = 0; x < PixelColumns; ++x)
            definition->setChannel(x, y, (y * PixelColumns + x) * 3);
    document->addFixtureDefinition(definition);
    QSet<int> universes;
    for (int row = 0; row < FixtureRows; ++row) {
        for (int column = 0; column < FixtureColumns; ++column) {
            const int index = row * FixtureColumns + column;
            const int perUniverse = 512 / (PixelColumns * PixelRows * 3);
            const int universe = index / perUniverse;
            const int start = 1 + (index % perUniverse) * PixelColumns * PixelRows * 3;
            auto *fixture = new Fixture(definition, 0, universe >> 4, universe & 15, start);
            fixture->setVisualId(visualIds.front());
            fixture->setUvs(rectangle(double(column) / FixtureColumns, double(row) / FixtureRows,
                1.0 / FixtureColumns, 1.0 / FixtureRows));
            insertSurface(*document, fixture, QStringLiteral("Fixture %1").arg(index + 1));
            universes.insert(universe);
        }
    }

    // Three presets: each puts the clips on other quads.
    for (int preset = 0; preset < 3; ++preset) {
        for (int i = 0; i < count; ++i)
            quads[size_t(i)]->setVisualId(visualIds[size_t((i + preset) % count)]);
        document->presetModel()->addPreset();
    }
    const QModelIndexList selected = document->presetModel()->selectionModel()->selectedRows(0);
    const int presetCount = document->presetModel()->rowCount();
    if (!document->saveProject(projectPath)) {
        std::fprintf(stderr, "soak_show: could not save %s\n", qPrintable(projectPath));
        return 1;
    }

    // Art-Net by unicast: every universe of the fixtures goes to the node.
    QVariantList rows;
    QList<int> sorted = universes.values();
    std::sort(sorted.begin(), sorted.end());
    for (int universe : sorted) {
        QVariantMap row;
        row.insert(QStringLiteral("ip"), nodeAddress);
        row.insert(QStringLiteral("shortName"), QStringLiteral("soak"));
        row.insert(QStringLiteral("longName"), QStringLiteral("soak receiver"));
        row.insert(QStringLiteral("subnet"), universe >> 4);
        row.insert(QStringLiteral("universe"), universe & 15);
        row.insert(QStringLiteral("active"), 1);
        rows.append(row);
        std::printf("universe %d\n", universe);
    }
    std::printf("presets %d %d\n", presetCount, selected.size() == 1 ? selected.first().row() + 1 : 0);
    QSettings settings;
    settings.setValue(QLatin1String(SettingsKeys::DmxOutDevice.name), QStringLiteral("ArtNet"));
    settings.setValue(QLatin1String(SettingsKeys::ArtNetOutputInterfaceIdentifier.name), QStringLiteral("Ethernet (lo)"));
    settings.setValue(QLatin1String(SettingsKeys::ArtNetOutputUnicast.name), true);
    settings.setValue(QLatin1String(SettingsKeys::ArtNetRoutingTables.name),
        QVariantMap{{QStringLiteral("Ethernet (lo)"), rows}});
    settings.setValue(QLatin1String(SettingsKeys::OscPort.name), oscPort);
    settings.sync();
    return settings.status() == QSettings::NoError ? 0 : 1;
}
