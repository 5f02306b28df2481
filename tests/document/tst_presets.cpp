/*
 * Takes a Document through capturing, applying and recalling presets, and checks its surfaces,
 * groups, media values, edited visual and undo stack. A preset comes from createPreset, and
 * storePreset appends it to the model, so that recalls can name it by row. applyPreset takes a
 * preset directly; usePreset and dmxRouterSelectPreset take a row, the first pushing an undo step
 * unless undo is bypassed, the second none. changePresetFromController reaches usePreset through
 * the changePreset signal, so it needs connectPanel first. Every test works on a Document of its
 * own, and the helpers that fill it leave the undo stack empty.
 */
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "undo/presetcommands.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

namespace {

QStringList names(const Document &document)
{
    QStringList list;
    for (const Surface *surface : document.surfaces())
        list.append(surface->name());
    return list;
}

// The parent group's name of each row, "-" at the top level.
QStringList parentNames(const Document &document)
{
    QStringList list;
    for (const Surface *surface : document.surfaces()) {
        const SurfaceGroup *group = document.parentGroup(surface);
        list.append(group ? group->name() : QStringLiteral("-"));
    }
    return list;
}

// "G" holding "A" and "B", then "Q" at the top level.
void fillGroup(Document &document)
{
    // The group goes in first, since A and B become its children at rows 1 and 2. Tests go by the
    // resulting rows: G 0, A 1, B 2, Q 3.
    insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"));
    for (int row : {1, 2}) {
        document.beginSurfaceInsertion(row);
        document._insertSurface(row, 0, new Quad(row == 1 ? QStringLiteral("A") : QStringLiteral("B")));
        document.endSurfaceInsertion();
    }
    insertSurface(document, new Quad(QStringLiteral("Q")));
}

// Appends a preset of the document as it stands, named.
void storePreset(Document &document, const QString &name)
{
    // The preset is captured here and later edits to the document's surfaces do not reach it, so a
    // test can store, edit and store again.
    Preset preset = document.createPreset();
    preset.name = name;
    PresetModel *model = document.presetModel();
    const int row = model->rowCount();
    model->beginPresetInsertion(row);
    model->insertPreset(row, preset);
    model->endPresetInsertion();
}

// What the preset panel does with a recall a control asks for.
void connectPanel(Document &document)
{
    // The document is also the context object, so the connection ends with it and the captured
    // reference is not used after that.
    QObject::connect(&document, &Document::changePreset, &document, [&document](int index) {
        QItemSelectionModel *selection = document.presetModel()->selectionModel();
        // Read before the current index moves, as it would give the new row afterwards. With
        // nothing current it is -1, so a first recall of row 0 becomes usePreset(0, -1); a recall
        // of the row already current does nothing.
        const int previous = selection->currentIndex().isValid() ? selection->currentIndex().row() : -1;
        selection->setCurrentIndex(document.presetModel()->index(index), QItemSelectionModel::ClearAndSelect);
        if (index != previous)
            document.usePreset(index, previous);
    });
}

QStringList selectionGroup(const Document &document, const QString &name)
{
    return document.selectionGroupsByName().value(name);
}

// Everything a quad holds that a recall must give back: what a save writes,
// the soft edges' gamma, which the project keeps apart, and the kind of grid
// an unwarped quad will warp with.
QVariantMap quadState(const Surface *surface)
{
    // A surface of another kind gives an empty map. This can't pass for a quad's state, which
    // holds at least the two keys added below.
    const auto *quad = dynamic_cast<const Quad *>(surface);
    if (!quad)
        return QVariantMap();
    QVariantMap state = quad->toVariantMap();
    state.insert(QStringLiteral("softEdgeGamma"), quad->softEdgeGamma());
    state.insert(QStringLiteral("bezierEnabled"), quad->isBezierEnabled());
    return state;
}

// One change of each kind a recall tells apart, to a warped quad with a
// triangle mask or to a plain new quad.
struct QuadChange {
    const char *name;
    // True starts from a new quad, false from the warped quad with its mask switched on, which the
    // mask and grid changes need.
    bool plain;
    void (*apply)(Quad &quad);
};

// Each entry must change something quadState returns, or its test stops before any recall. Entries
// that negate or shift the current value do so from any start; those that set a fixed value count
// on the quad starting with another.
const QuadChange kQuadChanges[] = {
    {"drawn cells per grid cell", false, [](Quad &q) { q.setSubdivisionLevel(8); q.markMeshDirty(); }},
    {"mask off", false, [](Quad &q) { q.setMaskEnabled(false); }},
    {"mask inverted", false, [](Quad &q) { q.setMaskInverted(!q.isMaskInverted()); }},
    {"mask corner", false,
        [](Quad &q) { QPolygonF p = q.maskPositions(); p[0] += QPointF(0.125, 0.0); q.setMaskPositions(p); }},
    {"mask input corner", false,
        [](Quad &q) { QPolygonF p = q.maskUvs(); p[0] += QPointF(0.0, 0.125); q.setMaskUvs(p); }},
    {"mask follows the mesh", false, [](Quad &q) { q.setMaskAttachedTo(Quad::InsideTheMesh); }},
    {"soft edges on", false, [](Quad &q) { q.setSoftEdgeActive(true); }},
    {"soft edge gamma", false, [](Quad &q) { q.setSoftEdgeGamma(2.2); }},
    {"left soft edge width", false,
        [](Quad &q) { q.setSoftEdge(Quad::LeftSide, SoftEdgePartSettings(0.25f, 0.5f)); }},
    {"bottom soft edge curve", false,
        [](Quad &q) { q.setSoftEdge(Quad::BottomSide, SoftEdgePartSettings(0.0f, 0.75f)); }},
    {"horizontal tangent link", false, [](Quad &q) { q.setBezierHorizontalLink(1, 1, false); }},
    {"vertical tangent link", false, [](Quad &q) { q.setBezierVerticalLink(1, 1, false); }},
    {"grid point", false, [](Quad &q) { q.setWarpingPosition(3, 3, q.warpingPosition(3, 3) + QPointF(0.125, 0.0)); }},
    {"grid input point", false, [](Quad &q) { q.setWarpingUv(1, 1, q.warpingUv(1, 1) + QPointF(0.0, 0.125)); }},
    {"straight grid", false, [](Quad &q) { q.setBezierEnabled(false); }},
    {"not in perspective", false, [](Quad &q) { q.setPerspective(false); }},
    {"mesh grid shown", false, [](Quad &q) { q.setShowMeshGrid(true); }},
    {"input grid shown", false, [](Quad &q) { q.setShowUvGrid(true); }},
    {"input and output apart", false, [](Quad &q) { q.setInputOutputLinked(false); }},
    {"colour", false, [](Quad &q) { q.setModulationColor(QColor(255, 128, 0, 200)); }},
    {"input flipped", false, [](Quad &q) { q.setUvFlip(1); }},
    {"blend mode", false, [](Quad &q) { q.setBlendMode(1); }},
    {"hidden", false, [](Quad &q) { q.setVisible(false); }},
    {"locked", false, [](Quad &q) { q.setLocked(true); }},
    {"moved", false, [](Quad &q) { q.setPosition(q.position() + QPointF(0.5, 0.0)); }},
    {"input turned", false, [](Quad &q) { q.setRotationUv(15.0); }},
    {"turned", false, [](Quad &q) { q.setRotation(15.0); }},
    {"corner", true, [](Quad &q) { QPolygonF c = q.positions(); c[1] += QPointF(0.25, 0.0); q.setPositions(c); }},
    {"mask on, nothing drawn yet", true, [](Quad &q) { q.setMaskEnabled(true); }},
    {"curved grid for warping to come", true, [](Quad &q) { q.setBezierEnabled(!q.isBezierEnabled()); }},
};

} // namespace

class TestPresets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void captureAndApplyKeepsGroups()
    {
        Document document;
        fillGroup(document);
        document.setSelectionGroupsByName({{QStringLiteral("front"), {QStringLiteral("A"), QStringLiteral("Q")}}});
        const Preset preset = document.createPreset();
        QCOMPARE(preset.surfaces.size(), 4);
        // Maps a child's row to its group's row. A and B at rows 1 and 2 point to G at 0;
        // top-level rows have no entry.
        QCOMPARE(preset.surfacesRelations, (QMap<int, int>{{1, 0}, {2, 0}}));
        QCOMPARE(preset.visualId, document.editedVisualId());

        document.clear();
        QCOMPARE(document.rowCount(), 0);
        document.applyPreset(preset);
        QCOMPARE(names(document), QStringList({"G", "A", "B", "Q"}));
        QCOMPARE(parentNames(document), QStringList({"-", "G", "G", "-"}));
        QCOMPARE(static_cast<SurfaceGroup *>(document.surfaceAt(0))->children().size(), 2);
        QCOMPARE(selectionGroup(document, QStringLiteral("front")), QStringList({"A", "Q"}));
        // Fresh clones: the preset keeps its own surfaces.
        QVERIFY(document.surfaceAt(1) != preset.surfaces.at(1));
    }

    void emptyPresetEmptiesDocumentAndGroups()
    {
        Document document;
        fillGroup(document);
        document.setSelectionGroupsByName({{QStringLiteral("front"), {QStringLiteral("A")}}});
        // Set up after the groups are filled, so that the count covers the recall alone: one
        // signal for the whole change.
        QSignalSpy groups(&document, &Document::selectionGroupChanged);
        document.applyPreset(Preset());
        QCOMPARE(document.rowCount(), 0);
        QVERIFY(document.selectionGroups().isEmpty());
        QCOMPARE(groups.count(), 1);
    }

    void strayRelationsGoToTopLevel_data()
    {
        QTest::addColumn<int>("parent");
        // Each value becomes the parent of A at row 1, among G 0, A 1, B 2 and Q 3. A parent has
        // to be a group at an earlier row; 2, 1, 17 and 3 each fail that.
        QTest::newRow("later position") << 2;
        QTest::newRow("itself") << 1;
        QTest::newRow("out of range") << 17;
        QTest::newRow("not a group") << 3;
    }

    void strayRelationsGoToTopLevel()
    {
        QFETCH(int, parent);
        Document document;
        fillGroup(document);
        Preset preset = document.createPreset();
        // B keeps its valid parent 0, which shows that a stray entry costs only its own row its
        // group.
        preset.surfacesRelations = {{1, parent}, {2, 0}};
        document.applyPreset(preset);
        QCOMPARE(names(document), QStringList({"G", "A", "B", "Q"}));
        QCOMPARE(parentNames(document), QStringList({"-", "-", "G", "-"}));
    }

    void mediaValuesLeaveSetupKeysOut()
    {
        Document document;
        KVVisual *card = document.mediaModel()->visualById(document.getDefaultVisualId(), false);
        QVERIFY(card);
        card->setStoredValue(QStringLiteral("KEEP_RUNNING"), true);
        card->setStoredValue(QStringLiteral("PREFER_AVFOUNDATION_PLAYER"), true);
        card->setStoredValue(QStringLiteral("SPEED"), 2.0);
        const QVariantMap values = document.mediaPropertyValues().value(card->id());
        QVERIFY(!values.contains(QStringLiteral("KEEP_RUNNING")));
        QVERIFY(!values.contains(QStringLiteral("PREFER_AVFOUNDATION_PLAYER")));
        QCOMPARE(values.value(QStringLiteral("SPEED")).toDouble(), 2.0);

        // Applying replays the stored values and announces them.
        Preset preset;
        preset.mediasPropValues.insert(card->id(), {{QStringLiteral("AUDIO_LEVEL"), 0.25}});
        // Both spies start after the values stored above, so they see only what applying
        // announces. One stored level gives one general signal and one for the audio level, whose
        // second argument is the level.
        QSignalSpy inputs(&document, &Document::mediaInputValueChanged);
        QSignalSpy level(&document, &Document::visualAudioLevelChanged);
        document.applyPreset(preset);
        QCOMPARE(inputs.count(), 1);
        QCOMPARE(level.count(), 1);
        QCOMPARE(level.at(0).at(1).toDouble(), 0.25);
        QCOMPARE(card->storedValues().value(QStringLiteral("AUDIO_LEVEL")).toDouble(), 0.25);
    }

    void applyTakesEditedVisual()
    {
        Document document;
        const int other = document.mediaModel()->visualByUrl(QStringLiteral(":8x8.png"))->id();
        Preset preset;
        preset.visualId = other;
        QSignalSpy edited(&document, &Document::editedVisualChanged);
        document.applyPreset(preset);
        QCOMPARE(document.editedVisualId(), other);
        QCOMPARE(edited.count(), 1);
        // An id that matches no medium is passed over and the edited visual stays.
        preset.visualId = 0x7ffffff;
        document.applyPreset(preset);
        QCOMPARE(document.editedVisualId(), other);
    }

    void useThenUndoRestores_data()
    {
        QTest::addColumn<int>("previous");
        QTest::newRow("a preset was selected") << 0;
        QTest::newRow("none was selected") << -1;
    }

    void useThenUndoRestores()
    {
        QFETCH(int, previous);
        Document document;
        PresetModel *presets = document.presetModel();
        // Stored while the document is empty, so recalling row 0 clears it and goes back to the
        // default visual; row 1 will hold the group, the selection group and the card.
        storePreset(document, QStringLiteral("one"));
        fillGroup(document);
        document.setSelectionGroupsByName({{QStringLiteral("front"), {QStringLiteral("B")}}});
        const int card = document.mediaModel()->visualByUrl(QStringLiteral(":9x9.png"))->id();
        document.setEditedVisualId(card);
        storePreset(document, QStringLiteral("two"));
        // Back to the empty state of "one", then an edit before using "two".
        document.dmxRouterSelectPreset(0);
        QCOMPARE(document.rowCount(), 0);
        QCOMPARE(document.editedVisualId(), document.getDefaultVisualId());
        // X is in neither preset, so undo can only bring it back from the state just before the
        // recall, not by applying row 0.
        insertSurface(document, new Quad(QStringLiteral("X")));
        document.setSelectionGroupsByName({{QStringLiteral("back"), {QStringLiteral("X")}}});
        if (previous >= 0)
            presets->selectionModel()->select(presets->index(previous), QItemSelectionModel::ClearAndSelect);

        document.usePreset(1, previous);
        // The count of 1 also shows that the row picked through the router left no step.
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Use Preset"));
        QCOMPARE(names(document), QStringList({"G", "A", "B", "Q"}));
        QCOMPARE(parentNames(document), QStringList({"-", "G", "G", "-"}));
        QCOMPARE(selectionGroup(document, QStringLiteral("front")), QStringList({"B"}));
        QCOMPARE(document.editedVisualId(), card);
        QVERIFY(presets->selectionModel()->isRowSelected(1, QModelIndex()));

        document.undoStack()->undo();
        QCOMPARE(names(document), QStringList({"X"}));
        QCOMPARE(document.selectionGroupsByName(),
            (QMap<QString, QStringList>{{QStringLiteral("back"), {QStringLiteral("X")}}}));
        QCOMPARE(document.editedVisualId(), document.getDefaultVisualId());
        // Row 0 is selected again only when it was the previous one; with -1 neither row is.
        QCOMPARE(presets->selectionModel()->isRowSelected(0, QModelIndex()), previous == 0);
        QCOMPARE(presets->selectionModel()->isRowSelected(1, QModelIndex()), false);
        // Whatever bypass a recall or its undo takes has to be released, since edits made under a
        // bypass are not recorded.
        QCOMPARE(document.undoBypassCount(), 0);

        document.undoStack()->redo();
        QCOMPARE(names(document), QStringList({"G", "A", "B", "Q"}));
        QCOMPARE(parentNames(document), QStringList({"-", "G", "G", "-"}));
    }

    // A quad stays in place through a recall only when it holds exactly
    // what the preset stores: a quad that differs in any one thing is
    // replaced, and undo and redo give each state back.
    void recallGivesBackEveryQuadValue_data()
    {
        QTest::addColumn<int>("change");
        // Dividing the sizes gives the number of entries, so an entry added to the table becomes a
        // test row by itself.
        for (int i = 0; i < int(sizeof kQuadChanges / sizeof kQuadChanges[0]); ++i)
            QTest::newRow(kQuadChanges[i].name) << i;
    }

    void recallGivesBackEveryQuadValue()
    {
        QFETCH(int, change);
        Document document;
        Quad *quad = kQuadChanges[change].plain ? new Quad : bezierQuad(2, 2);
        if (!kQuadChanges[change].plain) {
            quad->setMaskEnabled(true);
            // Three corners, so that the changes that shift the first mask point have one to
            // shift.
            const QPolygonF triangle({QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.0, 0.5)});
            quad->setMaskPositions(triangle);
            quad->setMaskUvs(triangle);
        }
        insertSurface(document, quad, QStringLiteral("A"));
        storePreset(document, QStringLiteral("before"));
        const QVariantMap before = quadState(quad);
        kQuadChanges[change].apply(*quad);
        const QVariantMap after = quadState(quad);
        // Without this a change that quadState does not see would pass the comparisons below with
        // equal maps.
        QVERIFY2(after != before, "the change is seen");
        storePreset(document, QStringLiteral("after"));

        // The document stands in the changed state, so this recall has something to give back. It
        // may replace the surface, so quad is not used from here on and the state is read through
        // row 0.
        document.usePreset(0, -1);
        QCOMPARE(quadState(document.surfaceAt(0)), before);
        document.usePreset(1, 0);
        QCOMPARE(document.rowCount(), 1);
        QCOMPARE(quadState(document.surfaceAt(0)), after);
        // Steps back over the recall of row 1 only, to the state that recalling row 0 gave.
        document.undoStack()->undo();
        QCOMPARE(quadState(document.surfaceAt(0)), before);
        document.undoStack()->redo();
        QCOMPARE(quadState(document.surfaceAt(0)), after);
    }

    void useWhileBypassedPushesNothing()
    {
        Document document;
        storePreset(document, QStringLiteral("empty"));
        fillGroup(document);
        // The recall still empties the document; under the bypass it only leaves no step behind.
        document.setUndoBypassed(true);
        document.usePreset(0, -1);
        document.setUndoBypassed(false);
        QCOMPARE(document.rowCount(), 0);
        QCOMPARE(document.undoStack()->count(), 0);
    }

    void controllerRecallsCollapse()
    {
        Document document;
        connectPanel(document);
        fillGroup(document);
        storePreset(document, QStringLiteral("one"));
        insertSurface(document, new Quad(QStringLiteral("Z")));
        storePreset(document, QStringLiteral("two"));
        storePreset(document, QStringLiteral("three"));

        // An ordinary edit first, so the count of 2 further down tells two things: the three
        // recalls share one step, and that step stays apart from the edit.
        document.setPosition(3, QPointF(0.25, 0.25));
        QCOMPARE(document.undoStack()->count(), 1);
        document.changePresetFromController(0);
        document.changePresetFromController(1);
        document.changePresetFromController(2);
        QCOMPARE(document.undoStack()->count(), 2);
        QCOMPARE(document.undoStack()->text(1), QStringLiteral("Use Preset"));
        QCOMPARE(document.rowCount(), 5);
        QCOMPARE(document.undoBypassCount(), 0);
    }

    void controllerRecallWithRedoPendingIsAStep()
    {
        Document document;
        connectPanel(document);
        fillGroup(document);
        storePreset(document, QStringLiteral("one"));
        // Two steps, of which the second is then undone. The recall drops that undone step and
        // takes its place, so the count is 2 again: the move and the recall.
        document.setPosition(3, QPointF(0.25, 0.25));
        document.setName(3, QStringLiteral("Front"));
        document.undoStack()->undo();
        QVERIFY(document.undoStack()->canRedo());
        document.changePresetFromController(0);
        QCOMPARE(document.undoStack()->count(), 2);
        QCOMPARE(document.undoStack()->text(1), QStringLiteral("Use Preset"));
        QVERIFY(!document.undoStack()->canRedo());
    }

    void dmxRouterOutsideTheListDoesNothing_data()
    {
        QTest::addColumn<int>("index");
        // One preset is stored, so 0 is the only row in range and 1 lies just past it.
        QTest::newRow("-1") << -1;
        QTest::newRow("count") << 1;
    }

    void dmxRouterOutsideTheListDoesNothing()
    {
        QFETCH(int, index);
        Document document;
        storePreset(document, QStringLiteral("empty"));
        fillGroup(document);
        // The names alone would not show a list taken out and put back alike; the absence of a
        // removal signal does.
        QSignalSpy removed(&document, &Document::itemAboutToBeRemoved);
        document.dmxRouterSelectPreset(index);
        document.usePreset(index, -1);
        QCOMPARE(names(document), QStringList({"G", "A", "B", "Q"}));
        QCOMPARE(removed.count(), 0);
        QCOMPARE(document.undoStack()->count(), 0);
        // A row in range does clear the document through the router, and still leaves no undo
        // step.
        document.dmxRouterSelectPreset(0);
        QCOMPARE(document.rowCount(), 0);
        QCOMPARE(document.undoStack()->count(), 0);
    }

    void selectionGroupsMatchEveryNamedSurface()
    {
        Document document;
        fillGroup(document);
        document.setSelectionGroupsByName(
            {{QStringLiteral("s"), {QStringLiteral("Q"), QStringLiteral("A"), QStringLiteral("gone")}}});
        // The members follow the order of the names, not of the rows: Q at 3, then A at 1. "gone"
        // names no surface and is dropped.
        const QList<QPersistentModelIndex> members = document.selectionGroups().value(QStringLiteral("s"));
        QCOMPARE(members.size(), 2);
        QCOMPARE(members.at(0).row(), 3);
        QCOMPARE(members.at(1).row(), 1);
        // A removed row is left out of the names.
        document.beginSurfaceRemoval(3);
        document._removeSurface(3, true);
        document.endSurfaceRemoval();
        QCOMPARE(selectionGroup(document, QStringLiteral("s")), QStringList({"A"}));
    }
};

KORVALITE_TEST_MAIN(TestPresets)
#include "tst_presets.moc"
