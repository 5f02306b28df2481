/*
 * Exercises a Document through Qt Test: its built-in rows, unique naming, group parents, name
 * lookups, undo steps and removal of the selection. Every test builds its own Document, brings it
 * into a known state with the helpers or the underscore methods, then compares rows, signal counts
 * and undo entries. Rows shift as surfaces come and go, so the row numbers in a check hold only
 * for that point in the test. QSettings is the one state that tests share, and init() clears the
 * two keys they use. Data-driven tests take their cases from the slot of the same name ending in
 * _data.
 */
#include "control/controllers/presetmodel.h"
#include "core/filepath.h"
#include "core/resourcemodels.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "fixtures/fixture.h"
#include "fixtures/fixtureline.h"
#include "outputs/output.h"
#include "surface3d/mesh3dfilepath.h"
#include "surfaces/circle.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// A kind derived from Circle that is not Circle itself.
class RoundQuad : public Circle
{
public:
    // Declaring the copy constructor below suppresses the implicit default one, so it has to be
    // asked for here.
    RoundQuad() = default;
    RoundQuad(const RoundQuad &other) = default;
    // Keeps the derived type, so that the clone of a RoundQuad is again a RoundQuad and not a
    // plain Circle.
    Surface *clone() const override { return new RoundQuad(*this); }
};

// Names come in list order, top row first, so a comparison checks the position of the surfaces as
// well as which ones are there.
QStringList rowNames(const Document &document)
{
    QStringList names;
    for (const Surface *surface : document.surfaces())
        names.append(surface->name());
    return names;
}

// Reads the display text of column 0 for the top-level rows, which lets the same helper serve the
// background, mask, mesh and output models.
QStringList entryNames(const QAbstractItemModel *model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 0).data().toString());
    return names;
}

// Puts surfaces straight into the list, top level, in the given order.
void insertQuads(Document &document, const QStringList &names)
{
    for (const QString &name : names) {
        // Read anew in each pass because the list has just grown: on an empty document, A, B and C
        // land in rows 0, 1 and 2.
        const int row = document.rowCount();
        document.beginSurfaceInsertion(row);
        // The document may change the name to keep it unique, so a caller that needs its exact
        // names has to check them with rowNames().
        document._insertSurface(row, -1, new Quad(name));
        document.endSurfaceInsertion();
    }
}

// Collects the rows first and applies them in one select() call. With ClearAndSelect an earlier
// selection is replaced, while a select() per row with that flag would leave just the last row
// selected.
void selectRows(Document &document, const QVector<int> &rows)
{
    QItemSelection selection;
    for (int row : rows)
        selection.select(document.index(row), document.index(row));
    document.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

} // namespace

// Qt Test finds its test functions among the private slots and runs them in the order declared
// here. A new test, or its _data partner, must therefore be declared in this section to be run at
// all.
class TestModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this by name before each test function, and for data-driven tests before each
    // data row.
    void init();

    void newDocumentRows();
    void basicGeometriesSetting();
    void audioLevelFromSettings();
    void setAudioInputLevel();
    void clearKeepsBuiltInRows();
    void clearSignals();
    void clearEmptiesSurfacesGroupsAndPresets();
    void destructionAnnounced();
    void builtInIdentity();

    void uniqueName_data();
    void uniqueName();
    void uniqueNameFollowsTheList_data();
    void uniqueNameFollowsTheList();
    void insertNamesUniquely();
    void insertRefusesRowOutsideList();
    void insertUnderRowWithoutGroupGoesTopLevel();
    void removeGroupBeforeMembersLeavesNoDanglingParent();
    void setSurfaceParentRefusesCycles();
    void lookups();
    void lookupsWithARowGiven_data();
    void lookupsWithARowGiven();

    void addSurfaceKinds_data();
    void addSurfaceKinds();
    void addPolygonNumbersNames();
    void addMaskLeavesMacroOpen();
    void addGroupAroundThreeRows();
    void addGroupWithOneRowIsEmpty();
    void addGroupInOutputModeDoesNothing();
    void insertionGroupRow();
    void removeSelectedSkipsLockedRows();
    void removeSelectedReselectsLastRow();
    void removeSelectedInOutputModeRemovesOutputs();
};

void TestModel::init()
{
    // Settings outlive a test and even the process. A level of 0.25 left by setAudioInputLevel()
    // would otherwise break the default of 1.0 that audioLevelFromSettings() expects.
    QSettings settings;
    settings.remove(QStringLiteral("showBasicGeometries"));
    settings.remove(QStringLiteral("audioInputLevel"));
}

void TestModel::newDocumentRows()
{
    Document document;
    QCOMPARE(document.rowCount(), 0);
    QCOMPARE(entryNames(document.stageBackgrounds()), QStringList{QStringLiteral("None")});
    QCOMPARE(entryNames(document.stageMasks()), QStringList{QStringLiteral("None")});
    QVERIFY(document.stageBackgrounds()->entry(0).preserveRatio());
    QVERIFY(document.stageMasks()->entry(0).preserveRatio());
    // The "None" row counts as built in, which is why clearKeepsBuiltInRows() still finds it after
    // clear().
    QCOMPARE(document.stageBackgrounds()->builtInCount(), 1);
    QCOMPARE(entryNames(document.mesh3DFiles()), QStringList{QStringLiteral("Box")});
    QCOMPARE(document.property("modified").toBool(), false);

    QCOMPARE(document.stageSize(), QSize(1024, 768));
    // The ratio is held as the plain stage size, 1024 to 768, and is not reduced to 4 to 3.
    QCOMPARE(document.outputRatioNumerator(), 1024);
    QCOMPARE(document.outputRatioDenominator(), 768);
    QCOMPARE(document.mediaRatioNumerator(), 1);
    QCOMPARE(document.mediaRatioDenominator(), 1);
    QVERIFY(!document.isMediaRatioForced());
    QCOMPARE(document.stageBackgroundOpacity(), 1.0);
    QCOMPARE(document.stageMaskOpacity(), 1.0);
    QCOMPARE(document.undoStack()->undoLimit(), 1000);
    QCOMPARE(document.selectionModel()->objectName(), QStringLiteral("DocumentSelectionModel"));
    QCOMPARE(document.selectionMode(), Document::SurfacesSelectionMode);
    QCOMPARE(document.undoBypassCount(), 0);
    QVERIFY(!document.alwaysShowFixtureGrid());
    // The edited visual is the built-in test card (-1 when it is missing).
    QCOMPARE(document.editedVisualId(), document.getDefaultVisualId());
}

void TestModel::basicGeometriesSetting()
{
    // Set before the document is built, because the mesh rows are checked straight after
    // construction. The temporary QSettings is enough: objects for the same application share
    // their values within a process.
    QSettings().setValue(QStringLiteral("showBasicGeometries"), true);
    Document document;
    QCOMPARE(entryNames(document.mesh3DFiles()), (QStringList{QStringLiteral("Box"), QStringLiteral("Sphere")}));
    // Sphere joins Box as a built-in row here and is not counted as an entry added later.
    QCOMPARE(document.mesh3DFiles()->builtInCount(), 2);
}

void TestModel::audioLevelFromSettings()
{
    {
        // The inner scope destroys this document before the setting is changed, so the second
        // document starts from the stored value alone.
        Document document;
        QCOMPARE(document.audioInputLevel(), 1.0);
        // An unchanged level writes nothing.
        QVERIFY(!QSettings().contains(QStringLiteral("audioInputLevel")));
    }
    QSettings().setValue(QStringLiteral("audioInputLevel"), 0.5);
    Document document;
    // A stored level replaces the default of 1.0 already at construction.
    QCOMPARE(document.audioInputLevel(), 0.5);
}

void TestModel::setAudioInputLevel()
{
    Document document;
    QSignalSpy spy(&document, &Document::audioInputLevelChanged);
    // 1.0 is already the level of a new document, so this call must neither signal nor create the
    // settings key.
    document._setAudioInputLevel(1.0);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!QSettings().contains(QStringLiteral("audioInputLevel")));
    document._setAudioInputLevel(0.25);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), 0.25);
    // Read through a fresh QSettings object, which shows that the setter itself stored the level
    // and did not leave that to the document's destruction.
    QCOMPARE(QSettings().value(QStringLiteral("audioInputLevel")).toDouble(), 0.25);
    // clear() leaves the level alone.
    document.clear();
    QCOMPARE(document.audioInputLevel(), 0.25);
}

void TestModel::clearKeepsBuiltInRows()
{
    // Declared before the document, so it is destroyed after it: the folder and its files are
    // still there for as long as the document lives.
    QTemporaryDir folder;
    QFile picture(folder.filePath(QStringLiteral("picture.png")));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    // One byte is enough to make a file that exists. It is no decodable picture, and the test
    // looks only at the rows.
    picture.write("x");
    picture.close();

    Document document;
    document.stageBackgrounds()->appendEntry(BackgroundFilePath(picture.fileName()));
    document.stageMasks()->appendEntry(BackgroundFilePath(picture.fileName()));
    // Just a path: no model.obj is written to the folder.
    document.mesh3DFiles()->appendEntry(Mesh3DFilePath(folder.filePath(QStringLiteral("model.obj"))));
    // Makes sure the entry really was added, as otherwise the single row after clear() would prove
    // nothing.
    QCOMPARE(document.stageBackgrounds()->rowCount(), 2);

    document.clear();
    QCOMPARE(entryNames(document.stageBackgrounds()), QStringList{QStringLiteral("None")});
    QCOMPARE(entryNames(document.stageMasks()), QStringList{QStringLiteral("None")});
    QCOMPARE(entryNames(document.mesh3DFiles()), QStringList{QStringLiteral("Box")});
}

void TestModel::clearSignals()
{
    Document document;
    // The spies are attached after construction, so they count only what clear() emits.
    QSignalSpy media(&document, &Document::mediaRatioChanged);
    QSignalSpy output(&document, &Document::outputRatioChanged);
    QSignalSpy background(&document, &Document::stageBackgroundChanged);
    QSignalSpy groups(&document, &Document::selectionGroupChanged);
    QSignalSpy edited(&document, &Document::editedVisualChanged);
    document.clear();
    // A new document already has the default ratios and the default edited visual. Clearing
    // changes none of them, so these three signals stay silent.
    QCOMPARE(media.count(), 0);
    QCOMPARE(output.count(), 0);
    QCOMPARE(edited.count(), 0);
    // Unlike the ratios, the background and the selection groups are announced once by clear()
    // even when there was nothing to reset.
    QCOMPARE(background.count(), 1);
    QCOMPARE(background.at(0).at(0).toString(), QString());
    QCOMPARE(groups.count(), 1);
}

void TestModel::clearEmptiesSurfacesGroupsAndPresets()
{
    Document document;
    insertQuads(document, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // Going in at row 0, the group pushes A, B and C down to rows 1, 2 and 3. The two calls below
    // therefore put A and B into the group and leave C at top level.
    document._insertSurface(0, -1, new SurfaceGroup(false));
    document._setSurfaceParent(1, 0);
    document._setSurfaceParent(2, 0);
    // A persistent index follows its row when the list shifts, which a plain QModelIndex does not.
    document.selectionGroups().insert(QStringLiteral("set"), {QPersistentModelIndex(document.index(1))});
    Preset preset;
    document.presetModel()->insertPreset(0, preset);
    document.setUndoBypassed(true);
    document.setSelectionLocked(true);

    // Attached after the setup so that only the removals made by clear() are counted: the group
    // and three quads, hence four.
    QSignalSpy removing(&document, &Document::itemAboutToBeRemoved);
    document.clear();
    QCOMPARE(document.rowCount(), 0);
    QVERIFY(document.surfaceParents().isEmpty());
    QVERIFY(document.selectionGroups().isEmpty());
    QCOMPARE(document.presetModel()->rowCount(), 0);
    // The last row first, down to row 0.
    QCOMPARE(removing.count(), 4);
    QCOMPARE(removing.first().at(0).toInt(), 3);
    QCOMPARE(removing.last().at(0).toInt(), 0);
    // Left as they were.
    QCOMPARE(document.undoBypassCount(), 1);
    QVERIFY(document.isSelectionLocked());
}

void TestModel::destructionAnnounced()
{
    // Held by pointer so that the test picks the moment of destruction while the spies are still
    // alive to be read.
    auto document = std::make_unique<Document>();
    insertQuads(*document, {QStringLiteral("A")});
    QSignalSpy deleted(document.get(), &Document::documentAboutToBeDeleted);
    QSignalSpy removing(document.get(), &Document::itemAboutToBeRemoved);
    // Runs the destructor. Both signals have to be sent from within it, and the one surface still
    // in the list is announced as a removal of its own.
    document.reset();
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(removing.count(), 1);
}

void TestModel::builtInIdentity()
{
    Document document;
    // Qt children of the document.
    QCOMPARE(document.presetModel()->parent(), &document);
    QCOMPARE(document.outputModel()->parent(), &document);
    QCOMPARE(document.undoStack()->parent(), &document);
    // Whether clear() keeps the preset model or replaces it, the result has to belong to the
    // document again.
    document.clear();
    QCOMPARE(document.presetModel()->parent(), &document);
}

void TestModel::uniqueName_data()
{
    // The columns are the names already in the list, the name asked for and the name that should
    // come back.
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free base kept") << QStringList{} << "Quad 1" << "Quad 1";
    QTest::newRow("taken base takes 2") << QStringList{"Quad 1"} << "Quad 1" << "Quad 2";
    QTest::newRow("1 and 2 taken gives 3") << QStringList{"Quad 1", "Quad 2"} << "Quad 1" << "Quad 3";
    // The gap is filled before the end is extended: with 1 and 3 taken the answer is 2, not 4.
    QTest::newRow("freed number used again") << QStringList{"Quad 1", "Quad 3"} << "Quad 1" << "Quad 2";
    QTest::newRow("slash removed") << QStringList{} << "A/B 1" << "AB 1";
    // The zero goes along with the number, so "Quad 05" leads to "Quad 1" and not to "Quad 06" or
    // "Quad 6".
    QTest::newRow("leading zeros cut, count restarts") << QStringList{"Quad 05"} << "Quad 05" << "Quad 1";
    QTest::newRow("no trailing number gets 1") << QStringList{"Quad"} << "Quad" << "Quad 1";
    // The name does not end in a digit, so a space and a 1 are appended as usual. Together with
    // the space already there, that makes two spaces in the result.
    QTest::newRow("trailing space keeps it") << QStringList{"Quad "} << "Quad " << "Quad  1";
    // 99999999999 is above 2147483647, the largest 32-bit int. The digits are then treated as
    // ordinary text, and a new number is put after them.
    QTest::newRow("number too large for an int stays")
        << QStringList{"Quad 99999999999"} << "Quad 99999999999" << "Quad 99999999999 1";
    QTest::newRow("case matters") << QStringList{"quad 1"} << "Quad 1" << "Quad 1";
}

void TestModel::uniqueName()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    Document document;
    insertQuads(document, taken);
    // Insertion makes names unique as well. This guards against a data row whose names were
    // changed on the way in, which would test something other than what it says.
    QCOMPARE(rowNames(document), taken);
    QCOMPARE(document.generateUniqueSurfaceName(base), expected);
}

// The next free name follows the list as surfaces leave, are renamed and
// come, after a first name was given (whose numbers the document keeps).
void TestModel::uniqueNameFollowsTheList_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    // Asking for a name reserves nothing: the first call in the test returned Quad 4, and with no
    // change in between the second returns it again.
    QTest::newRow("none") << "" << "Quad 4";
    QTest::newRow("a number freed by a removal") << "remove Quad 2" << "Quad 2";
    QTest::newRow("a number freed by a rename") << "rename Quad 2 to X" << "Quad 2";
    // Only Quad 2 remains, so the base name itself is free and comes back as it is.
    QTest::newRow("the lowest of two freed") << "remove Quad 3, remove Quad 1" << "Quad 1";
    // The list is then 1, 4 and 3. The rename frees 2 and takes 4 at once, and the freed number
    // wins.
    QTest::newRow("a number taken by a rename") << "rename Quad 2 to Quad 4" << "Quad 2";
    QTest::newRow("the next taken by a rename") << "rename Quad 3 to Quad 4, remove Quad 2" << "Quad 2";
    QTest::newRow("taken by an insertion") << "insert Quad 4" << "Quad 5";
    QTest::newRow("held by a preset") << "preset Quad 4" << "Quad 5";
    // The rows hold 1 and 3 and the preset holds 2, so the first number free in both places is 4.
    QTest::newRow("freed, but held by a preset") << "remove Quad 2, preset Quad 2" << "Quad 4";
}

void TestModel::uniqueNameFollowsTheList()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    Document document;
    insertQuads(document, {QStringLiteral("Quad 1"), QStringLiteral("Quad 2"), QStringLiteral("Quad 3")});
    // Asked once before the changes, so that the numbers the document keeps already exist and must
    // be updated by each step below.
    QCOMPARE(document.generateUniqueSurfaceName(QStringLiteral("Quad 1")), QStringLiteral("Quad 4"));
    // Splitting an empty string gives a list with one empty entry. Without this test, the "none"
    // case would run into the last branch and put a preset into the document.
    const QStringList steps = change.isEmpty() ? QStringList() : change.split(QStringLiteral(", "));
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        // Names in the steps are two words long: in "rename Quad 2 to Quad 4" words 1 and 2 give
        // "Quad 2", and the new name starts at word 4. A longer name would be cut here.
        const QString name = words.mid(1, 2).join(QLatin1Char(' '));
        if (words.first() == QLatin1String("remove")) {
            document._removeSurface(document.surfaceIndexByName(name), true);
        } else if (words.first() == QLatin1String("rename")) {
            document._setSurfaceNames(document.surfaceIndexByName(name), words.mid(4).join(QLatin1Char(' ')));
        } else if (words.first() == QLatin1String("insert")) {
            insertQuads(document, {name});
        } else {
            // What is left is a "preset" step. The name goes into a stored surface and not into
            // the row list, yet it has to count as taken.
            Preset preset;
            preset.adoptSurfaces({new Quad(name)});
            document.presetModel()->insertPreset(0, preset);
        }
    }
    QCOMPARE(document.generateUniqueSurfaceName(QStringLiteral("Quad 1")), expected);
}

void TestModel::insertNamesUniquely()
{
    Document document;
    QSignalSpy added(&document, &Document::itemAdded);
    // Uniqueness is enforced on insertion itself: the second "Quad 1" becomes "Quad 2", and quads
    // without a name get a numbered stand-by name starting at 1.
    insertQuads(document, {QStringLiteral("Quad 1"), QStringLiteral("Quad 1"), QString(), QString()});
    QCOMPARE(rowNames(document), (QStringList{"Quad 1", "Quad 2", "Unnamed surface 1", "Unnamed surface 2"}));
    QCOMPARE(added.count(), 4);
    QCOMPARE(added.last().at(0).toInt(), 3);

    // A name held only by a preset surface counts as taken.
    Preset preset;
    preset.adoptSurfaces({new Quad(QStringLiteral("Stored 1"))});
    document.presetModel()->insertPreset(0, preset);
    QVERIFY(document.isSurfaceNameInPresets(QStringLiteral("Stored 1")));
    // The row passed in is left out of the search. Preset 0 is the only holder of the name, so no
    // other preset has it.
    QVERIFY(!document.isSurfaceNameInOtherPresets(QStringLiteral("Stored 1"), 0));
    QCOMPARE(document.generateUniqueSurfaceName(QStringLiteral("Stored 1")), QStringLiteral("Stored 2"));
}

void TestModel::insertRefusesRowOutsideList()
{
    Document document;
    insertQuads(document, {QStringLiteral("A")});
    QSignalSpy added(&document, &Document::itemAdded);
    // With one surface listed, rows 0 and 1 are valid places to insert, 1 being the end. Rows 5
    // and -1 are refused with false, without a signal and without a change to the list.
    QVERIFY(!document._insertSurface(5, -1, new Quad(QStringLiteral("far"))));
    QVERIFY(!document._insertSurface(-1, -1, new Quad(QStringLiteral("before"))));
    QCOMPARE(added.count(), 0);
    QCOMPARE(rowNames(document), QStringList{QStringLiteral("A")});
    // Removal needs an existing row, so here only row 0 would be accepted.
    QVERIFY(!document._removeSurface(3, true));
    QCOMPARE(document.rowCount(), 1);
}

void TestModel::insertUnderRowWithoutGroupGoesTopLevel()
{
    Document document;
    insertQuads(document, {QStringLiteral("A")});
    // Row 0 is a quad and cannot hold members, and in the next call row 7 does not exist. Both
    // insertions succeed all the same, and only the parent is dropped.
    QVERIFY(document._insertSurface(1, 0, new Quad(QStringLiteral("B"))));
    QVERIFY(document._insertSurface(2, 7, new Quad(QStringLiteral("C"))));
    QCOMPARE(document.parentRow(1), -1);
    QCOMPARE(document.parentRow(2), -1);
    // Top-level surfaces have no entry in the parent table at all, so an empty table means that
    // nothing is grouped.
    QVERIFY(document.surfaceParents().isEmpty());
}

void TestModel::removeGroupBeforeMembersLeavesNoDanglingParent()
{
    Document document;
    insertQuads(document, {QStringLiteral("A"), QStringLiteral("B")});
    // The group takes row 0, which moves A and B to rows 1 and 2, the rows used in the parent
    // calls that follow.
    document._insertSurface(0, -1, new SurfaceGroup(false));
    document._setSurfaceParent(1, 0);
    document._setSurfaceParent(2, 0);
    QCOMPARE(document.parentRow(2), 0);

    // The group goes while its members stay listed.
    document.beginSurfaceRemoval(0);
    document._removeSurface(0, true);
    document.endSurfaceRemoval();
    // A and B have moved up to rows 0 and 1. Row 0, where the group was, is now A, so a parent
    // kept by its old row would point at an ordinary quad.
    QCOMPARE(rowNames(document), (QStringList{"A", "B"}));
    QVERIFY(document.surfaceParents().isEmpty());
    QCOMPARE(document.parentGroup(0), nullptr);
    QCOMPARE(document.parentRow(1), -1);
}

void TestModel::setSurfaceParentRefusesCycles()
{
    Document document;
    document._insertSurface(0, -1, new SurfaceGroup(false));
    // Starts with a legal nesting, group 1 inside group 0, which the calls below try to close into
    // a loop.
    document._insertSurface(1, 0, new SurfaceGroup(false));
    QCOMPARE(document.parentRow(1), 0);
    QSignalSpy changed(&document, &Document::surfaceParentsChanged);

    document._setSurfaceParent(0, 0);
    // Group 1 already sits in group 0. Accepting this would give the chain 0, 1, 0, and a walk up
    // the parents would never end.
    document._setSurfaceParent(0, 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(document.parentRow(0), -1);

    // A legal move out announces the old and the new group row.
    document._setSurfaceParent(1, -1);
    QCOMPARE(changed.count(), 1);
    // The arguments are three lists that run in parallel: the moved row 1, its old group row 0 and
    // its new one, -1 for top level.
    QCOMPARE(changed.at(0).size(), 3);
    QCOMPARE(changed.at(0).at(0).value<QVector<int>>(), QVector<int>{1});
    QCOMPARE(changed.at(0).at(1).value<QVector<int>>(), QVector<int>{0});
    QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{-1});
    // Already there: nothing.
    document._setSurfaceParent(1, -5);
    // Any negative parent shown here means top level, so -5 equals the -1 already in force and no
    // signal is sent.
    QCOMPARE(changed.count(), 1);
}

void TestModel::lookups()
{
    Document document;
    insertQuads(document, {QStringLiteral("A"), QStringLiteral("B")});
    QCOMPARE(document.surfaceByName(QStringLiteral("B")), document.surfaces().at(1));
    QCOMPARE(document.surfaceIndexByName(QStringLiteral("B")), 1);
    // Names are compared with case, and a missing name gives -1 here and a null pointer from
    // surfaceByName().
    QCOMPARE(document.surfaceIndexByName(QStringLiteral("b")), -1);
    QCOMPARE(document.surfaceByName(QStringLiteral("none")), nullptr);
    QCOMPARE(document.surfaceRow(document.surfaces().at(1)), 1);
    QCOMPARE(document.name(0), QStringLiteral("A"));
    // Row 2 is one past the end of a two-row list and gives null.
    QCOMPARE(document.surfaceAt(2), nullptr);
    QCOMPARE(document.index(1).data(Document::RowRole).toInt(), 1);
    QCOMPARE(document.index(1).data(Document::NameRole).toString(), QStringLiteral("B"));
}

// A row handed along with a name gives the same row as a search: the first
// surface of the name, also when an older project holds the name twice, and
// after renames and removals.
void TestModel::lookupsWithARowGiven_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("expected");
    QTest::newRow("the only surface of the name") << "" << "B" << 1 << 1;
    QTest::newRow("a row of another name") << "" << "B" << 0 << 1;
    QTest::newRow("a row outside the list") << "" << "B" << 7 << 1;
    QTest::newRow("a name nobody carries") << "" << "Z" << 0 << -1;
    // Row 2 does carry the name, but row 0 carries it too and comes first. The row passed in may
    // speed up the search, never change its answer.
    QTest::newRow("the later of two alike") << "C named A" << "A" << 2 << 0;
    QTest::newRow("the earlier of two alike") << "C named A" << "A" << 0 << 0;
    QTest::newRow("renamed away") << "A named C" << "A" << 0 << -1;
    QTest::newRow("renamed onto the name") << "A named D" << "D" << 0 << 0;
    // A, B, A becomes B, A once the first is removed, so the name is now found at row 1.
    QTest::newRow("one of two alike removed") << "C named A, first removed" << "A" << 1 << 1;
    QTest::newRow("removed") << "first removed" << "A" << 0 << -1;
}

void TestModel::lookupsWithARowGiven()
{
    QFETCH(QString, change);
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(int, expected);
    Document document;
    // All names start out different because insertion would rename a duplicate. Two alike can only
    // be set up by the renames below, which take the name as given.
    insertQuads(document, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // Straight renames, as undoing one in an older project can leave them.
    if (change.startsWith(QLatin1String("C named A")))
        document._setSurfaceNames(2, QStringLiteral("A"));
    if (change == QLatin1String("A named C"))
        document._setSurfaceNames(0, QStringLiteral("C"));
    if (change == QLatin1String("A named D"))
        document._setSurfaceNames(0, QStringLiteral("D"));
    // Comes after the renames so that "C named A, first removed" is carried out in the order in
    // which it reads.
    if (change.endsWith(QLatin1String("first removed")))
        document._removeSurface(0, true);
    QCOMPARE(document.surfaceIndexByName(name, row), expected);
    QCOMPARE(document.surfaceIndexByName(name), expected);
    // For an expected row of -1 this compares null with null, so surfaceAt() has to accept -1 as
    // well.
    QCOMPARE(document.surfaceByName(name), document.surfaceAt(expected));
}

void TestModel::addSurfaceKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("quad") << "quad" << "Quad 1" << "Add Quad";
    QTest::newRow("circle") << "circle" << "Circle 1" << "Add Circle";
    // The name prefix and the text of the undo step are separate: this kind is numbered as
    // QuadLine but shown in the history as a line.
    QTest::newRow("quad line") << "quadline" << "QuadLine 1" << "Add Line";
    QTest::newRow("triangle") << "triangle" << "Triangle 1" << "Add Triangle";
    // Names go by the exact type. A RoundQuad is a Circle to a dynamic_cast, yet it must not be
    // named as one and falls back to the quad naming.
    QTest::newRow("kind derived from circle is a quad") << "roundquad" << "Quad 1" << "Add Quad";
    QTest::newRow("fixture") << "fixture" << "Fixture 1" << "Add Fixture";
    QTest::newRow("fixture line") << "fixtureline" << "Fixture Line 1" << "Add Line Fixture";
    QTest::newRow("lines") << "lines" << "Lines 1" << "Add Lines";
    QTest::newRow("mask") << "mask" << "Mask 1" << "Add Mask";
    QTest::newRow("triangle slot") << "addTriangle" << "Triangle 1" << "Add Triangle";
}

void TestModel::addSurfaceKinds()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, text);
    Document document;
    if (kind == QLatin1String("quad"))
        document.addSurface(new Quad);
    else if (kind == QLatin1String("circle"))
        document.addSurface(new Circle);
    else if (kind == QLatin1String("quadline"))
        document.addSurface(new QuadLine);
    else if (kind == QLatin1String("triangle"))
        document.addSurface(new Triangle);
    else if (kind == QLatin1String("roundquad"))
        document.addSurface(new RoundQuad);
    else if (kind == QLatin1String("fixture"))
        document.addFixture(new Fixture);
    else if (kind == QLatin1String("fixtureline"))
        document.addFixture(new FixtureLine, false);
    else if (kind == QLatin1String("lines"))
        document.addLines(new LineContainer(QString()));
    else if (kind == QLatin1String("mask"))
        document.addMask();
    else if (kind == QLatin1String("addTriangle"))
        document.addTriangle();
    // A mask leaves its creation macro open, so it is closed here before the history is read.
    document.endMacro();

    QCOMPARE(rowNames(document), QStringList{name});
    // Index 0 is the oldest entry, and the document was new, so this is the step that the call
    // above created.
    const QUndoCommand *step = document.undoCommand(0);
    // Lines and masks sit inside their creation macro.
    if (step->childCount() == 1)
        step = step->child(0);
    QCOMPARE(step->text(), text);
}

void TestModel::addPolygonNumbersNames()
{
    Document document;
    document.addPolygon();
    document.addPolygon();
    // Each new surface goes on top.
    QCOMPARE(rowNames(document), (QStringList{"Surface 2", "Surface 1"}));
    // A polygon added this way shows the visual that is currently being edited.
    QCOMPARE(document.surfaces().at(0)->visualId(), document.editedVisualId());
    QCOMPARE(document.undoCommand(0)->text(), QStringLiteral("Add Polygon"));

    // Null surfaces are ignored.
    document.addSurface(nullptr);
    document.addLines(nullptr);
    document.addFixture(nullptr);
    document.add3DSurface(nullptr);
    // Still the two polygons: a null surface adds neither a step nor an empty macro to the
    // history.
    QCOMPARE(document.undoStack()->count(), 2);
}

void TestModel::addMaskLeavesMacroOpen()
{
    Document document;
    QSignalSpy modes(&document, &Document::modeChanged);
    document.addMask();
    QCOMPARE(document.openMacroCount(), 1);
    // Mode 1 is also what removeSelectedSkipsLockedRows() sets for a surface that is still being
    // drawn.
    QCOMPARE(document.surfaces().at(0)->editMode(), 1);
    QCOMPARE(modes.count(), 1);
    QCOMPARE(modes.at(0), (QList<QVariant>{0, 0, 1}));
    // The next operation closes it; the history entry is the macro.
    QCOMPARE(document.endMacro(), true);
    // The macro has a title of its own. The "Add Mask" text checked in addSurfaceKinds() belongs
    // to the step inside it.
    QCOMPARE(document.undoCommand(0)->text(), QStringLiteral("Create Mask"));
}

void TestModel::addGroupAroundThreeRows()
{
    Document document;
    insertQuads(document, {"A", "B", "C", "D"});
    // Given out of order on purpose: the members must end up in list order, not in the order of
    // selection.
    selectRows(document, {3, 1, 2});
    document.addGroup();

    // insertQuads() leaves no undo steps, so the one entry is the whole grouping, both the new
    // group and the three moves into it.
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoCommand(0)->text(), QStringLiteral("Add Group"));
    QCOMPARE(document.openMacroCount(), 0);
    // The group takes the place of the topmost selected row, 1, and its members B, C and D follow
    // in rows 2 to 4.
    QCOMPARE(rowNames(document), (QStringList{"A", "Group 1", "B", "C", "D"}));
    for (int row = 2; row <= 4; ++row)
        QCOMPARE(document.parentRow(row), 1);
    QCOMPARE(document.parentRow(0), -1);

    document.undo();
    QCOMPARE(rowNames(document), (QStringList{"A", "B", "C", "D"}));
    QVERIFY(document.surfaceParents().isEmpty());
    // Redo has to restore the parents along with the row, so the last member is checked again.
    document.undoStack()->redo();
    QCOMPARE(rowNames(document), (QStringList{"A", "Group 1", "B", "C", "D"}));
    QCOMPARE(document.parentRow(4), 1);
}

void TestModel::addGroupWithOneRowIsEmpty()
{
    Document document;
    insertQuads(document, {"A", "B"});
    selectRows(document, {1});
    document.addGroup();
    // A single selected row is not wrapped. The group goes to the top of the list, empty, and B
    // stays at top level.
    QCOMPARE(rowNames(document), (QStringList{"Group 1", "A", "B"}));
    QVERIFY(document.pendingMacroNames().isEmpty());
    QCOMPARE(document.openMacroCount(), 0);
    // Without members to move there is nothing to bundle, so the entry is a plain command with no
    // children.
    QCOMPARE(document.undoCommand(0)->childCount(), 0);
    QVERIFY(document.surfaceParents().isEmpty());
}

void TestModel::addGroupInOutputModeDoesNothing()
{
    Document document;
    document.addGroup(Document::OutputsSelectionMode);
    QCOMPARE(document.rowCount(), 0);
    document.addGroup(Document::FixturesSelectionMode);
    QCOMPARE(document.rowCount(), 1);
    // The cast holds because the list was empty before, so the only row is the group just added.
    QVERIFY(static_cast<SurfaceGroup *>(document.surfaces().at(0))->isFixtureGroup());
}

void TestModel::insertionGroupRow()
{
    Document document;
    insertQuads(document, {"A", "B", "C"});
    document._insertSurface(0, -1, new SurfaceGroup(false));
    // The layout for the checks below is the group at row 0 with A and B in rows 1 and 2, and C
    // outside it at row 3.
    document._setSurfaceParent(1, 0);
    document._setSurfaceParent(2, 0);

    QCOMPARE(document.insertionGroupRow(), -1);
    selectRows(document, {0});
    // A selected group is itself the place for new surfaces, while selected members, as in the
    // next check, point to the group around them.
    QCOMPARE(document.insertionGroupRow(), 0);
    selectRows(document, {1, 2});
    QCOMPARE(document.insertionGroupRow(), 0);
    QVERIFY(document.selectedRowsShareParent());
    selectRows(document, {1, 3});
    // A is in the group and C is not. Without a common parent the insertion falls back to top
    // level.
    QCOMPARE(document.insertionGroupRow(), -1);
    QVERIFY(!document.selectedRowsShareParent());
    selectRows(document, {3});
    QCOMPARE(document.insertionGroupRow(), -1);
    // An empty set of rows has no parent to share and gives false, not true.
    QVERIFY(!document.rowsShareParent({}));

    // A new quad joins the selected group, directly below it.
    selectRows(document, {0});
    document.addSurface(new Quad);
    QCOMPARE(document.name(1), QStringLiteral("Quad 1"));
    QCOMPARE(document.parentRow(1), 0);

    // The new quad moved A and B to rows 2 and 3. Both lie inside the selected group, so only row
    // 0 remains as an outer row and no surface is handled twice.
    selectRows(document, {0, 2, 3});
    QCOMPARE(document.selectedOuterRows(), QVector<int>{0});
}

void TestModel::removeSelectedSkipsLockedRows()
{
    Document document;
    insertQuads(document, {"A", "B"});
    document.surfaces().at(0)->setLocked(true);
    document.surfaces().at(1)->setLocked(true);
    QVERIFY(!document.removeSelectedSurfaces());
    selectRows(document, {0, 1});
    QVERIFY(!document.removeSelectedSurfaces());
    // A refused removal must not leave an empty step in the history.
    QCOMPARE(document.undoStack()->count(), 0);

    document.surfaces().at(1)->setLocked(false);
    // The selection made above still covers both rows. B is now unlocked and goes, while the
    // locked A is skipped without stopping the removal.
    QVERIFY(document.removeSelectedSurfaces());
    QCOMPARE(rowNames(document), QStringList{"A"});

    // A surface being drawn is not removed.
    document.surfaces().at(0)->setLocked(false);
    document.surfaces().at(0)->setEditMode(1);
    selectRows(document, {0});
    QVERIFY(!document.removeSelectedSurfaces());
    QCOMPARE(document.rowCount(), 1);
}

void TestModel::removeSelectedReselectsLastRow()
{
    Document document;
    insertQuads(document, {"A", "B", "C", "D"});
    selectRows(document, {3, 2});
    document.removeSelected();
    QCOMPARE(rowNames(document), (QStringList{"A", "B"}));
    // Rows 2 and 3 are gone, so there is no row left at that place and the selection falls back to
    // the last one, row 1.
    QCOMPARE(document.selectionModel()->selectedRows(), QModelIndexList{document.index(1)});
    QCOMPARE(document.undoCommand(0)->text(), QStringLiteral("Remove Surface(s)"));

    selectRows(document, {0});
    QVERIFY(document.removeSelectedSurfaces());
    // Removing A moves B up to row 0, and the selection lands on it.
    QCOMPARE(document.selectionModel()->selectedRows(), QModelIndexList{document.index(0)});
    QCOMPARE(rowNames(document), QStringList{"B"});
}

void TestModel::removeSelectedInOutputModeRemovesOutputs()
{
    Document document;
    insertQuads(document, {"A"});
    OutputModel *outputs = document.outputModel();
    for (int i = 0; i < 3; ++i)
        outputs->insertOutput(i, new Output(QStringLiteral("O%1").arg(i)));
    // The mode decides what removeSelected() works on: here the outputs model and its own
    // selection, not the surfaces.
    document._setSelectionMode(Document::OutputsSelectionMode);
    // A surface row selected behind the outputs' back stays where it is.
    selectRows(document, {0});
    outputs->selectionModel()->select(outputs->index(1), QItemSelectionModel::ClearAndSelect);

    document.removeSelected();
    QCOMPARE(document.rowCount(), 1);
    QCOMPARE(entryNames(outputs), (QStringList{"O0", "O2"}));
    // Inserting the outputs and switching the mode recorded nothing, so the removal is the only
    // entry.
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Remove Outputs"));
    // O2 has moved up into the place of the removed O1, and row 1 stays selected.
    QCOMPARE(outputs->selectedRow(), 1);

    document.undo();
    // The output returns to its old place in the middle and is not appended at the end.
    QCOMPARE(entryNames(outputs), (QStringList{"O0", "O1", "O2"}));
    QCOMPARE(document.rowCount(), 1);
}

// The class with Q_OBJECT is defined in a source file, not a header, so the moc output has to be
// included below, after the full class definition.
KORVALITE_TEST_MAIN(TestModel)
#include "tst_model.moc"
