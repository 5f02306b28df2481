// The media and preset commands together: a history of imports, choices,
// presets and removals, walked back to the start and forward to the end with
// the project checked after every step.
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "undo/presetcommands.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QUndoStack>

#include <functional>

namespace {

// What the commands change, in a comparable form.
QStringList snapshot(const Document &document)
{
    QStringList state;
    for (const Surface *surface : document.surfaces()) {
        const SurfaceGroup *group = document.parentGroup(surface);
        state.append(QStringLiteral("surface %1 in %2 shows %3")
                         .arg(surface->name(), group ? group->name() : QStringLiteral("-"))
                         .arg(surface->visualId()));
    }
    for (const Preset &preset : document.presetModel()->presets()) {
        QStringList shown;
        for (const Surface *surface : preset.surfaces)
            shown.append(surface->name() + QLatin1Char('=') + QString::number(surface->visualId()));
        state.append(QStringLiteral("preset %1 edits %2: %3").arg(preset.name).arg(preset.visualId).arg(shown.join(',')));
    }
    QStringList media;
    for (const KVVisual *visual : document.mediaModel()->visuals())
        media.append(QStringLiteral("media %1 %2").arg(visual->id()).arg(visual->url()));
    // Removal puts a medium back as the last row: compare the set.
    media.sort();
    state += media;
    state.append(QStringLiteral("edited %1").arg(document.editedVisualId()));
    return state;
}

} // namespace

class TestMediaCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void undoWalk()
    {
        QTemporaryDir dir;
        QImage image(32, 16, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QString picture = dir.filePath(QStringLiteral("wide.png"));
        const QString other = dir.filePath(QStringLiteral("other.png"));
        QVERIFY(image.save(picture));
        QVERIFY(image.save(other));

        DialogResponder responder;
        Document document;
        MediaModel *media = document.mediaModel();
        PresetModel *presets = document.presetModel();
        insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"));
        for (int row : {1, 2}) {
            Surface *quad = new Quad(QStringLiteral("M%1").arg(row));
            quad->setVisualId(document.getDefaultVisualId());
            document.beginSurfaceInsertion(row);
            document._insertSurface(row, 0, quad);
            document.endSurfaceInsertion();
        }
        Surface *top = new Quad(QStringLiteral("T"));
        top->setVisualId(document.getDefaultVisualId());
        insertSurface(document, top);
        const int card = media->visualByUrl(QStringLiteral(":8x8.png"))->id();

        const std::vector<std::function<void()>> steps = {
            [&] { document.importVisuals({picture}); },
            [&] { document.setVisualId({0, 3}, media->visualByUrl(picture)->id()); },
            [&] {
                Preset preset = document.createPreset();
                preset.name = QStringLiteral("one");
                document.pushCommand(new AddPresetCommand(presets, preset));
            },
            [&] { document.pushCommand(new ChangePresetNameCommand(presets, 0, QStringLiteral("Intro"))); },
            [&] { document.setVisualId({1}, card); },
            [&] {
                Preset preset = document.createPreset();
                preset.name = QStringLiteral("two");
                document.pushCommand(new AddPresetCommand(presets, preset));
            },
            [&] { document.pushCommand(new ChangePresetOrderCommand(presets, 1, 0)); },
            [&] { document.usePreset(1, -1); },
            [&] {
                responder.queue(QMessageBox::Yes);
                QVERIFY(document.removeVisual(media->visualByUrl(picture)));
            },
            [&] { document.pushCommand(new RemovePresetCommand(&document, presets, 0)); },
            [&] { document.replaceVisualFile(card, other); },
        };

        QVector<QStringList> states{snapshot(document)};
        for (const auto &step : steps) {
            const int count = document.undoStack()->count();
            step();
            QCOMPARE(document.undoStack()->count(), count + 1);
            states.append(snapshot(document));
        }
        // The walk is worth something only if the steps changed the project.
        QVERIFY(states.first() != states.last());
        for (int i = int(steps.size()) - 1; i >= 0; --i) {
            document.undoStack()->undo();
            QCOMPARE(snapshot(document), states.at(i));
        }
        for (int i = 1; i <= int(steps.size()); ++i) {
            document.undoStack()->redo();
            QCOMPARE(snapshot(document), states.at(i));
        }
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(document.undoBypassCount(), 0);
    }
};

KORVALITE_TEST_MAIN(TestMediaCommands)
#include "tst_media.moc"
