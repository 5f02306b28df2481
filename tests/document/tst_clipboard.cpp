/*
 * Exercises copying, pasting and duplicating surfaces, with their group membership, control
 * mappings and fixture addresses. A test fills a Document directly, selects rows, and passes the
 * byte array from copySurfaces to pasteSurfaces, or calls duplicateSurface. The bytes hold a
 * variant list with one map per surface, which some tests decode to check and others build by hand
 * to feed in odd input. Results are read back from row order, parent rows, the selection and the
 * undo stack, where one paste or duplicate counts as one step.
 */
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/variantstream.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Lists the names in row order, top row first, so a comparison checks the order as well as the
// names.
QStringList names(const Document &document)
{
    QStringList list;
    for (const Surface *surface : document.surfaces())
        list.append(surface->name());
    return list;
}

// Gathers the rows into one selection before applying it. ClearAndSelect replaces what was
// selected, so applying it row by row would leave just the last row.
void select(Document &document, const QVector<int> &rows)
{
    QItemSelection selection;
    for (int row : rows)
        selection.select(document.index(row), document.index(row));
    document.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The selection model promises no row order, hence the sort before tests compare with a fixed
// list.
QVector<int> selectedRows(const Document &document)
{
    QVector<int> rows;
    for (const QModelIndex &index : document.selectionModel()->selectedIndexes())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Decodes copied bytes into their list of surface maps. Bytes that can't be read give an empty
// list, so a size check in the test fails.
QVariantList entries(const QByteArray &bytes)
{
    QDataStream in(bytes);
    QVariant value;
    return VariantStream::readVariant(in, &value) ? value.toList() : QVariantList();
}

// "G" holding "A" and "B", then "Q" at the top level.
void fillGroup(Document &document)
{
    // The group has to be in at row 0 first, because the members inserted at rows 1 and 2 name row
    // 0 as their parent. The resulting order is G, A, B, Q. None of this goes on the undo stack,
    // so the tests count just the steps of the operation they try out.
    insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"));
    for (int row : {1, 2}) {
        document.beginSurfaceInsertion(row);
        document._insertSurface(row, 0, new Quad(row == 1 ? QStringLiteral("A") : QStringLiteral("B")));
        document.endSurfaceInsertion();
    }
    insertSurface(document, new Quad(QStringLiteral("Q")));
}

// The node of a surface with one mappable child, as the surface controller
// will make it.
MappableControlNode *addSurfaceNode(Document &document, const std::string &surfaceName, const std::string &child)
{
    // Finds or creates each level of the path: "surfaces", then the surface, then the child.
    // Calling it again for another child of the same surface therefore extends the existing node
    // instead of adding a second one with the same name.
    ControlNode *root = document.controlNodeRegistry()->root();
    ControlNode *surfaces = root->findNode("surfaces");
    if (!surfaces)
        surfaces = root->addChildNode("surfaces", "surfaces");
    ControlNode *surface = surfaces->findNode(surfaceName);
    if (!surface)
        surface = surfaces->addChildNode(surfaceName, surfaceName);
    if (MappableControlNode *existing = surface->findMappableNode(child))
        return existing;
    return surface->addMappableChildNode(child, child, CFValue(), false);
}

// The channel is the same for each mapping and just targetMax differs, so that value tells which
// mapping ended up on which node.
MappingSettings midiSettings(double targetMax)
{
    MappingSettings settings;
    settings.channelInfos.url = "midi://1/cc7";
    settings.channelInfos.device.kind = 1;
    settings.targetMax = targetMax;
    return settings;
}

// One pixel per channel: `channels` channels.
std::unique_ptr<FixtureDefinition> channelRow(int channels)
{
    // One default component takes one channel per pixel, so the width equals the channel count:
    // channelRow(20) gives a fixture of 20 channels.
    auto definition = std::make_unique<FixtureDefinition>();
    definition->setComponents({FixtureDefinition::Component()});
    definition->setWidth(channels);
    return definition;
}

} // namespace

class TestClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingSelectedCopiesNothing()
    {
        Document document;
        fillGroup(document);
        QVERIFY(document.copySurfaces().isEmpty());
    }

    // The same bytes are pasted twice, so the second paste has to avoid the name given by the
    // first as well as the original's. Each paste is its own undo step: three rows go back to two
    // after a single undo.
    void pasteTwiceGivesFreshNames()
    {
        Document document;
        insertSurface(document, new Quad(QStringLiteral("A")));
        select(document, {0});
        const QByteArray bytes = document.copySurfaces();
        QCOMPARE(entries(bytes).size(), 1);

        document.pasteSurfaces(bytes);
        document.pasteSurfaces(bytes);
        const QStringList now = names(document);
        QCOMPARE(now.size(), 3);
        // A set drops duplicates, so a size of 3 means that the three names differ.
        QCOMPARE(QSet<QString>(now.begin(), now.end()).size(), 3);
        QVERIFY(now.contains(QStringLiteral("A")));
        QCOMPARE(document.undoStack()->count(), 2);
        // The latest paste lands on row 0 and replaces the selection, so the copy from the first
        // paste is no longer selected.
        QCOMPARE(selectedRows(document), QVector<int>{0});
        document.undo();
        QCOMPARE(document.rowCount(), 2);
    }

    void copiedGroupBringsItsMembersOnce()
    {
        Document document;
        fillGroup(document);
        // Row 1 is a member of the group at row 0 and is selected as well. It comes along with the
        // group and must not be added again for itself, which gives 3 entries and not 4.
        select(document, {0, 1});
        const QVariantList copied = entries(document.copySurfaces());
        QCOMPARE(copied.size(), 3);
        // A top-level entry is marked by the key being absent, not by a special value. For the
        // members the key holds the position of the group within the copied list.
        QVERIFY(!copied.at(0).toMap().contains(QStringLiteral("parentInternalIdx")));
        QCOMPARE(copied.at(1).toMap().value(QStringLiteral("parentInternalIdx")).toInt(), 0);
        QCOMPARE(copied.at(2).toMap().value(QStringLiteral("parentInternalIdx")).toInt(), 0);

        // Pasted with surfaces of two levels selected: at the top, grouped again.
        document.pasteSurfaces(document.copySurfaces());
        // The 4 rows there before plus the 3 pasted. The new group takes row 0 and its members
        // rows 1 and 2, which pushes the old surfaces down to rows 3 to 6.
        QCOMPARE(document.rowCount(), 7);
        QVERIFY(dynamic_cast<SurfaceGroup *>(document.surfaceAt(0)));
        QCOMPARE(document.parentRow(0), -1);
        QCOMPARE(document.parentRow(1), 0);
        QCOMPARE(document.parentRow(2), 0);
        QCOMPARE(document.groupMemberRows(0), QVector<int>({1, 2}));
        QCOMPARE(selectedRows(document), QVector<int>({0, 1, 2}));
        QCOMPARE(document.undoStack()->count(), 1);
        // One undo takes away all three pasted rows, since the group and its members went in as a
        // single step.
        document.undo();
        QCOMPARE(names(document), QStringList({"G", "A", "B", "Q"}));
    }

    void damagedBytesPasteNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray::fromHex("00000009ffffffff00");
        QByteArray unknown;
        {
            // This stream decodes well into a list with one map, so the refusal has to come from
            // the type name and not from the reading.
            QDataStream out(&unknown, QIODevice::WriteOnly);
            QVariantMap map;
            map.insert(QStringLiteral("type"), QStringLiteral("NoSuchKind"));
            out << QVariant(QVariantList{map});
        }
        QTest::newRow("unknown kind") << unknown;
    }
    // Refused bytes must leave no trace at all: the four rows stay, and no empty step appears on
    // the undo stack.
    void damagedBytesPasteNothing()
    {
        QFETCH(QByteArray, bytes);
        Document document;
        fillGroup(document);
        document.pasteSurfaces(bytes);
        QCOMPARE(document.rowCount(), 4);
        QCOMPARE(document.undoStack()->count(), 0);
    }

    // A pasted parent link holds only when it names an earlier entry that is
    // a group: every group stands above its members, and the membership
    // outlives a save and a reload.
    void pastedGroupsStandAboveTheirMembers_data()
    {
        // Each letter of kinds is one entry, G for a group and Q for a quad. links holds the list
        // position each entry names as its parent, with -1 for none, and parents the row expected
        // after the paste.
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QVector<int>>("links");
        QTest::addColumn<QVector<int>>("parents");
        QTest::newRow("member after its group") << "GQ" << QVector<int>{-1, 0} << QVector<int>{-1, 0};
        // Entry 0 names entry 1, which is a group but comes later, so the link is dropped and both
        // end at the top level.
        QTest::newRow("member before its group") << "QG" << QVector<int>{1, -1} << QVector<int>{-1, -1};
        // Entry 0 points forward to 1 and loses its link, while entry 1 points back to 0 and keeps
        // it. The loop is broken without a separate search for cycles.
        QTest::newRow("groups naming each other") << "GG" << QVector<int>{1, 0} << QVector<int>{-1, 0};
        // Just the link from entry 0 to entry 2 points forward. Dropping it turns the ring into a
        // chain: 1 under 0, and 2 under 1.
        QTest::newRow("three groups in a ring") << "GGG" << QVector<int>{2, 0, 1} << QVector<int>{-1, 0, 1};
        // An entry is not earlier than itself, so entry 0 goes to the top level; the quad's link
        // to it still holds.
        QTest::newRow("a group naming itself") << "GQ" << QVector<int>{0, 0} << QVector<int>{-1, 0};
        QTest::newRow("a chain downwards") << "GGQ" << QVector<int>{-1, 0, 1} << QVector<int>{-1, 0, 1};
        // The link points back to an earlier entry, but that entry is a quad and can't hold
        // members.
        QTest::newRow("a link to a quad") << "QQ" << QVector<int>{-1, 0} << QVector<int>{-1, -1};
        // Position 7 does not exist in a list of two, so the quad is pasted at the top level.
        QTest::newRow("a link past the end") << "GQ" << QVector<int>{-1, 7} << QVector<int>{-1, -1};
    }

    void pastedGroupsStandAboveTheirMembers()
    {
        QFETCH(QString, kinds);
        QFETCH(QVector<int>, links);
        QFETCH(QVector<int>, parents);
        QVariantList list;
        for (int i = 0; i < kinds.size(); ++i) {
            std::unique_ptr<Surface> surface;
            if (kinds.at(i) == QLatin1Char('G'))
                surface.reset(new SurfaceGroup(false));
            else
                surface.reset(new Quad);
            // The name records the position in the list, which lets the loop after the paste check
            // that row i holds entry i. Without that the parent rows could not be compared by
            // position.
            surface->setName(QStringLiteral("E%1").arg(i));
            QVariantMap entry = surface->toVariantMap();
            // A link of -1 leaves the key out, as copySurfaces does for a top-level surface.
            if (links.at(i) >= 0)
                entry.insert(QStringLiteral("parentInternalIdx"), links.at(i));
            list.append(entry);
        }
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QVariant(list);

        Document document;
        document.pasteSurfaces(bytes);
        QCOMPARE(document.rowCount(), kinds.size());
        QVector<int> pasted;
        for (int row = 0; row < document.rowCount(); ++row) {
            QCOMPARE(document.surfaceAt(row)->name(), QStringLiteral("E%1").arg(row));
            pasted.append(document.parentRow(row));
        }
        QCOMPARE(pasted, parents);

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("pasted.kor"));
        QVERIFY(document.saveProject(path));
        // Loading into a second document shows that the parents come from the saved file and not
        // from state left in the first one.
        Document reopened;
        QVERIFY(reopened.loadProject(path));
        QCOMPARE(names(reopened), names(document));
        QVector<int> loaded;
        for (int row = 0; row < reopened.rowCount(); ++row)
            loaded.append(reopened.parentRow(row));
        QCOMPARE(loaded, parents);
    }

    void duplicateGoesToTheTopMoved()
    {
        Document document;
        fillGroup(document);
        // The positions are copied before duplicating, because the duplicate goes in at row 0 and
        // moves "Q" from row 3 to row 4.
        const QPolygonF before = static_cast<Quad *>(document.surfaceAt(3))->positions();
        select(document, {3});
        document.duplicateSurface();
        QCOMPARE(document.rowCount(), 5);
        QCOMPARE(document.parentRow(0), -1);
        QVERIFY(document.surfaceAt(0)->name() != QLatin1String("Q"));
        const QPolygonF after = static_cast<Quad *>(document.surfaceAt(0))->positions();
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            // Each corner moves by +0.05 in x and -0.05 in y, so a corner at (0.5, 0.5) would go
            // to (0.55, 0.45). The size and shape stay as they were.
            QVERIFY(qAbs(after.at(i).x() - (before.at(i).x() + 0.05)) < 1e-9);
            QVERIFY(qAbs(after.at(i).y() - (before.at(i).y() - 0.05)) < 1e-9);
        }
        QCOMPARE(selectedRows(document), QVector<int>{0});
        QCOMPARE(document.undoStack()->count(), 1);
    }

    // As with copying, the member selected beside its group is duplicated once: 4 rows become 7,
    // not 8.
    void duplicatedGroupAndMemberOnce()
    {
        Document document;
        fillGroup(document);
        select(document, {0, 1});
        document.duplicateSurface();
        QCOMPARE(document.rowCount(), 7);
        QVERIFY(dynamic_cast<SurfaceGroup *>(document.surfaceAt(0)));
        QCOMPARE(document.groupMemberRows(0).size(), 2);
        QCOMPARE(selectedRows(document), QVector<int>({0, 1, 2}));
        document.undo();
        QCOMPARE(names(document), QStringList({"G", "A", "B", "Q"}));
    }
    void mappingsTravelWithPastedSurfaces()
    {
        Document document;
        insertSurface(document, new Quad(QStringLiteral("A")));
        MappableControlNode *visible = addSurfaceNode(document, "A", "visible");
        MappableControlNode *opacity = addSurfaceNode(document, "A", "opacity");
        document.mappingTable()->setMapping(visible, midiSettings(0.5));
        document.mappingTable()->setMapping(opacity, midiSettings(0.75));
        // The nodes the controller will make for the pasted surface.
        MappableControlNode *pastedVisible = addSurfaceNode(document, "A 1", "visible");
        // These nodes are made under the name the paste is expected to choose, "A 1", and before
        // the paste, so that the mappings have nodes to land on. The check of the names further
        // down confirms that choice.
        MappableControlNode *pastedOpacity = addSurfaceNode(document, "A 1", "opacity");

        select(document, {0});
        const QByteArray bytes = document.copySurfaces();
        const QVariantList copied = entries(bytes).at(0).toMap().value(QStringLiteral("mappings")).toList();
        // Two mappings take four places in a flat list, with the child names at 0 and 2. "opacity"
        // stands first although "visible" was mapped first, so the order is not that of the
        // setMapping calls.
        QCOMPARE(copied.size(), 4);
        QCOMPARE(copied.at(0).toString(), QStringLiteral("opacity"));
        QCOMPARE(copied.at(2).toString(), QStringLiteral("visible"));

        document.pasteSurfaces(bytes);
        QCOMPARE(names(document), QStringList({"A 1", "A"}));
        const ControlNodeMapping *mapping = document.mappingTable()->findMapping(pastedVisible, 1);
        QVERIFY(mapping);
        // 0.5 belongs to "visible" and 0.75 to "opacity"; swapped mappings would show up here.
        QCOMPARE(mapping->settings().targetMax, 0.5);
        mapping = document.mappingTable()->findMapping(pastedOpacity, 1);
        QVERIFY(mapping);
        QCOMPARE(mapping->settings().targetMax, 0.75);
        // The source keeps its own.
        QVERIFY(document.mappingTable()->findMapping(visible, 1));
    }

    void surfaceWithoutNodeCopiesNoMappings()
    {
        Document document;
        insertSurface(document, new Quad(QStringLiteral("A")));
        select(document, {0});
        const QVariantMap entry = entries(document.copySurfaces()).at(0).toMap();
        // Without a control node the key is still written, with an empty list as its value.
        QVERIFY(entry.contains(QStringLiteral("mappings")));
        QVERIFY(entry.value(QStringLiteral("mappings")).toList().isEmpty());
    }

    void duplicatedFixtureGoesToNextUniverse()
    {
        Document document;
        const auto definition = channelRow(20);
        // The last fixture in use ends at channel 500 of universe 3.
        insertSurface(document, new Fixture(definition.get(), 0, 0, 3, 481), QStringLiteral("F"));
        select(document, {0});
        document.duplicateSurface();
        QCOMPARE(document.rowCount(), 2);
        const auto *duplicate = dynamic_cast<const Fixture *>(document.surfaceAt(0));
        QVERIFY(duplicate);
        QCOMPARE(duplicate->channelCount(), 20);
        QCOMPARE(duplicate->subnet(), 0);
        // The source covers channels 481 to 500. The duplicate would need 501 to 520, which passes
        // 512, so it moves to channel 1 of the next universe.
        QCOMPARE(duplicate->universe(), 4);
        QCOMPARE(duplicate->startChannel(), 1);
        // The definition is declared after the document and so is destroyed before it; this
        // empties the list while the definition still exists.
        document.clear();
    }

    void pastedFixtureTakesAFreshAddress()
    {
        Document document;
        const auto definition = channelRow(20);
        insertSurface(document, new Fixture(definition.get(), 0, 0, 3, 481), QStringLiteral("F"));
        select(document, {0});
        const QByteArray bytes = document.copySurfaces();
        document.pasteSurfaces(bytes);
        QCOMPARE(document.rowCount(), 2);
        const auto *pasted = dynamic_cast<const Fixture *>(document.surfaceAt(0));
        QVERIFY(pasted);
        // Not the copied address: after the last channel in use.
        const int pastedAt = (pasted->subnet() * 16 + pasted->universe()) * 512 + pasted->startChannel();
        // Subnet, universe and channel become one running number. The copied address gives 3 * 512
        // + 481 = 2017 and the last channel in use 2036, while universe 4, channel 1 gives 2049
        // and passes.
        QVERIFY(pastedAt > 3 * 512 + 500);
        document.clear();
    }
};

KORVALITE_TEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
