/*
 * Drives fixture definition edits through a Document and checks that undo and redo bring the
 * library and its definitions back to exact earlier states. A fresh library, read from a file
 * without definitions, is installed before each test and taken out after it. Tests fill that
 * library directly, without undo steps, then call the document's editing methods and look at three
 * things: the undo stack, the definition and the library's order. Small helpers turn definitions
 * and order into strings, so that one comparison covers a whole state and a failure prints it
 * readably. The tests run from single commands with fixed expectations to seeded random walks that
 * compare the complete state after every step.
 */
#include "core/installable.h"
#include "core/probes.h"
#include "document/document.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <memory>

namespace {

using Component = FixtureDefinition::Component;

// A library file holding no definition.
const QByteArray EmptyLibraryFile = QByteArray::fromHex(
    "05C0FFEE000000030000000100000016006400650066006900"
    "6E006900740069006F006E0073000000090000000000");

// Pixel type numbers as setPixelType() takes them and pixelType() returns them. They are plain
// ints because they travel through int test data columns.
const int RGB = 0;
const int RGBW = 3;
const int L = 6;
// The type a definition reports once its component list is its own. pixelTypeUndo() reaches it by
// editing components, not by setting this number.
const int Custom = 26;

// Rows top to bottom, cells separated by blanks, rows by " / ".
QString cellsOf(const FixtureDefinition *definition)
{
    // The numbers are pixel indices, not channels, and -1 marks a cell without a pixel. A 3 x 2
    // grid may read "1 -1 0 / 4 2 -1".
    QStringList rows;
    for (int y = 0; y < definition->height(); ++y) {
        QStringList cells;
        for (int x = 0; x < definition->width(); ++x)
            cells << QString::number(definition->pixelMappingGrid().at(quint32(x), quint32(y)));
        rows << cells.join(QLatin1Char(' '));
    }
    return rows.join(QStringLiteral(" / "));
}

// Every field of every component: "R:Red:0:" ...
QString componentsOf(const FixtureDefinition *definition)
{
    // The string holds type, name, size and expression in that order. A component without an
    // expression ends in a bare colon, so gaining or losing an expression always shows in a
    // comparison.
    QStringList parts;
    for (const Component &component : definition->components()) {
        parts << QStringLiteral("%1:%2:%3:%4")
                     .arg(FixtureDefinition::componentTypeNames().value(component.type), component.name)
                     .arg(component.size)
                     .arg(component.expression);
    }
    return parts.join(QLatin1Char(' '));
}

// Lists component id and slider name, as in "3=Dim". A definition without sliders gives an empty
// string.
QString slidersOf(const FixtureDefinition *definition)
{
    QStringList parts;
    for (auto slider = definition->sliders().cbegin(); slider != definition->sliders().cend(); ++slider)
        parts << QStringLiteral("%1=%2").arg(slider.key()).arg(slider.value());
    return parts.join(QLatin1Char(' '));
}

// "A: a1 a2; B: b1": the groups holding definitions, each in its own order.
QString orderOf(const FixtureDefinitionsLibrary *library)
{
    // Reads the library's full order, including definitions the visible list hides; rowsOf() gives
    // the visible counterpart. Groups without definitions are left out, so tests that care whether
    // an empty group is gone ask groups() directly.
    QStringList groups;
    for (const QString &group : library->groups()) {
        QStringList products;
        for (const FixtureDefinition *definition : library->definitionsOfGroup(group))
            products << definition->productName();
        if (!products.isEmpty())
            groups << group + QStringLiteral(": ") + products.join(QLatin1Char(' '));
    }
    return groups.join(QStringLiteral("; "));
}

// "[A] a1 a2 [B] b1": the list as the editor shows it.
QString rowsOf(const FixtureDefinitionsLibrary *library)
{
    // A row without a definition is a group header, and definitionAt() returns null for it.
    // Headers therefore count as rows: in "[A] a1 a2 [B] b1" the header of B is row 3 and b1 is
    // row 4. The row numbers given to fixtureChangeOrder() count the same way.
    QStringList rows;
    for (int row = 0; row < library->rowCount(); ++row) {
        const FixtureDefinition *definition = library->definitionAt(row);
        rows << (definition ? definition->productName() : QStringLiteral("[%1]").arg(library->rowText(row)));
    }
    return rows.join(QLatin1Char(' '));
}

// Everything of a definition an edit can change, with the library's order.
QString stateOf(const FixtureDefinitionsLibrary *library, const FixtureDefinition *definition)
{
    // The random walk compares these strings, so a property missing here could be restored wrongly
    // without the walk noticing. A new editable property of a definition belongs in this list.
    return QStringList{definition->fullName(), QString::number(definition->pixelType()), componentsOf(definition),
        slidersOf(definition), QStringLiteral("%1x%2").arg(definition->width()).arg(definition->height()),
        QString::number(definition->mappingMode()), cellsOf(definition), orderOf(library)}
        .join(QStringLiteral(" | "));
}

// What the undo texts test does to the definition a1 of group A.
enum Edit {
    // Other tests use these values too, as the edit column of their data tables. The column is an
    // int, hence the int() casts in the rows, and a switch in the test turns the value back into a
    // call.
    GroupEdit,
    ProductEdit,
    PixelTypeEdit,
    ComponentNameEdit,
    ComponentTypeEdit,
    ComponentSizeEdit,
    ComponentExpressionEdit,
    WidthEdit,
    HeightEdit,
    PixelSizeEdit,
    AutoMappingEdit,
    ResetMappingEdit,
    SetChannelEdit,
    AddEdit,
    RemoveEdit,
    ReorderEdit
};

} // namespace

// Qt Test runs the private slots as tests, except for the fixed names initTestCase(), init() and
// cleanup(), and those ending in _data, which supply rows to the test of the same name. Shared
// state is limited to the library and the list of made definitions, both renewed around each test.
// Documents are local to a test, so their undo stacks are gone before cleanup() deletes
// definitions.
class TestFixtureDefinitionCommands : public QObject
{
    Q_OBJECT

private:
    // Created in init() and destroyed in cleanup(). The installed pointer refers to this object
    // without owning it, which is why it is uninstalled before the reset.
    std::unique_ptr<FixtureDefinitionsLibrary> m_library;
    // Every definition a test made: the library deletes those it holds at
    // the end, the test the others.
    QVector<FixtureDefinition *> m_made;

    // Creates a definition that belongs to no library yet. Group and product name are set before a
    // library or command sees it, since these two make up its full name.
    FixtureDefinition *make(const QString &group, const QString &product)
    {
        auto *definition = new FixtureDefinition;
        definition->setGroup(group);
        definition->setProductName(product);
        // Recorded at once, so that a check failing later in the test, which returns early, still
        // leaves the definition to be deleted in cleanup().
        m_made.append(definition);
        return definition;
    }

    // Goes straight to the library and not through the document, so the undo stack stays empty and
    // tests can count steps from zero.
    FixtureDefinition *add(const QString &group, const QString &product)
    {
        FixtureDefinition *definition = make(group, product);
        m_library->addDefinition(definition);
        return definition;
    }

    // "A: a1 a2; B: b1" into the library, without undo steps.
    QHash<QString, FixtureDefinition *> fill(const QString &layout)
    {
        // The result is keyed by product name alone, so names must be unique across the whole
        // layout: a product "x" in both A and B would leave just the later one reachable. Each
        // group also needs its ": " separator, because the second part is read without a check.
        QHash<QString, FixtureDefinition *> byName;
        for (const QString &group : layout.split(QStringLiteral("; "))) {
            const QStringList parts = group.split(QStringLiteral(": "));
            for (const QString &product : parts.at(1).split(QLatin1Char(' ')))
                byName.insert(product, add(parts.at(0), product));
        }
        return byName;
    }

    // A grid of 3 x 2 cells drawn by hand: pixels 1, none, 0 / 4, 2, none.
    static void drawHandGrid(FixtureDefinition *definition)
    {
        // The mapping string holds one-based start channels, -1 for an empty cell, and no row
        // breaks, so width and height decide how it is cut into rows. With the three components of
        // a new definition, 4 is pixel (4 - 1) / 3 = 1, 13 is pixel 4 and 7 is pixel 2. The
        // mapping mode is 1 afterwards, which mappingUndo() and sizeUndo() check.
        definition->setWidth(3);
        definition->setHeight(2);
        definition->setPixelMapping(QStringLiteral("4 -1 1 13 7 -1 "));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the writable locations of QStandardPaths to test directories. It has to happen
        // before the first init(), which deletes the data directory recursively.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Runs before each test and, for tests with data, before each row, so no row sees the
    // definitions of another one.
    void init()
    {
        QDir data(dataLocation());
        // Accepts a removal that reports failure as long as the directory is gone afterwards.
        QVERIFY(data.removeRecursively() || !data.exists());
        QVERIFY(QDir().mkpath(dataLocation()));
        // The file has to be complete and closed before the library is constructed. The count
        // check after construction confirms that the library starts without definitions, which the
        // expected orders and counts of the tests rely on.
        QFile file(data.filePath(QStringLiteral("LEDFixtureLib.kflb")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(EmptyLibraryFile), qint64(47));
        file.close();

        m_library = std::make_unique<FixtureDefinitionsLibrary>();
        QCOMPARE(m_library->definitionCount(), 0);
        // The document's commands find the library through this installed pointer;
        // withoutLibraryNothingIsPushed() shows what they do when it is null.
        CFInstallable<FixtureDefinitionsLibrary>::install(m_library.get());
    }

    void cleanup()
    {
        // Uninstalled first, so nothing can reach the library through the global pointer while it
        // is being emptied and destroyed.
        CFInstallable<FixtureDefinitionsLibrary>::install(nullptr);
        // The choice is kept in the settings the next library may read.
        m_library->updateVisibleList(true);
        // Ownership depends on where the test ended: a definition whose adding was undone, or
        // whose removal stands, is outside the library. The held ones must be collected while the
        // library still exists, since it deletes them when it goes, and deleting one here as well
        // would be a double delete.
        QSet<FixtureDefinition *> held;
        for (const QString &group : m_library->groups()) {
            for (FixtureDefinition *definition : m_library->definitionsOfGroup(group))
                held.insert(definition);
        }
        for (FixtureDefinition *definition : qAsConst(m_made)) {
            if (!held.contains(definition))
                delete definition;
        }
        // The pointers are dropped together with the library, so the next test starts with an
        // empty list and not with dangling entries.
        m_made.clear();
        m_library.reset();
    }

    // --- Adding and removing -------------------------------------------------------------

    void addUndoRedo()
    {
        // Covers adding to an existing group and adding the first definition of a new one. The
        // second case has to create group Z, and its undo has to remove the group again.
        Document document;
        FixtureDefinition *a1 = add("A", "a1");
        FixtureDefinition *a2 = add("A", "a2");
        FixtureDefinition *added = make("A", "new");
        FixtureDefinition *alone = make("Z", "z1");

        document.addFixtureDefinition(added);
        document.addFixtureDefinition(alone);
        QCOMPARE(document.undoStack()->count(), 2);
        // Comparing pointers, not names, shows that the library holds the very object handed in
        // and that it stands at the end of its group.
        QCOMPARE(m_library->definitionsOfGroup("A"), QVector<FixtureDefinition *>({a1, a2, added}));
        QCOMPARE(m_library->definitionsOfGroup("Z"), QVector<FixtureDefinition *>({alone}));

        // Steps come back in reverse order, so z1 leaves first, and group Z goes with its last
        // definition.
        document.undo();
        QVERIFY(!m_library->contains(alone));
        QVERIFY(!m_library->groups().contains("Z"));
        document.undo();
        QVERIFY(!m_library->contains(added));
        QCOMPARE(orderOf(m_library.get()), QStringLiteral("A: a1 a2"));

        document.redo();
        document.redo();
        // Redo puts the same objects back in the same places; nothing is recreated on the way.
        QCOMPARE(m_library->definitionsOfGroup("A"), QVector<FixtureDefinition *>({a1, a2, added}));
        QCOMPARE(m_library->definitionsOfGroup("Z"), QVector<FixtureDefinition *>({alone}));

        // The library's own definition, given again, would stand twice.
        document.addFixtureDefinition(a1);
        QCOMPARE(document.undoStack()->count(), 2);
        QCOMPARE(m_library->definitionCount(), 4);
    }

    void removeThreeInOneStep()
    {
        Document document;
        const auto d = fill("A: a1; B: b1 b2; C: c1");

        // The list spans two groups and empties both. One call makes one step on the stack, with
        // one child command for each definition, so a single undo brings all three back.
        document.removeFixtureDefinition({d["a1"], d["b1"], d["b2"]});
        QCOMPARE(document.undoStack()->count(), 1);
        // The enclosing step has the plural text and its children the singular one. The undo stack
        // shows the outer text to the user.
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Remove Fixture Definitions"));
        const QUndoCommand *step = document.undoStack()->command(0);
        QCOMPARE(step->childCount(), 3);
        for (int i = 0; i < step->childCount(); ++i)
            QCOMPARE(step->child(i)->text(), QStringLiteral("Remove Fixture Definition"));
        QCOMPARE(orderOf(m_library.get()), QStringLiteral("C: c1"));
        // Groups A and B have to disappear as well. orderOf() could not show this, as it skips
        // empty groups.
        QCOMPARE(m_library->groups(), QStringList({"C"}));

        document.undo();
        QCOMPARE(m_library->groups(), QStringList({"A", "B", "C"}));
        QCOMPARE(m_library->definitionsOfGroup("A"), QVector<FixtureDefinition *>({d["a1"]}));
        // The order inside group B after undo is left open here, so both lists are sorted by
        // pointer and compared as sets. The count afterwards rules out a definition that came back
        // twice.
        QVector<FixtureDefinition *> b = m_library->definitionsOfGroup("B");
        std::sort(b.begin(), b.end());
        QVector<FixtureDefinition *> expected{d["b1"], d["b2"]};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(b, expected);
        QCOMPARE(m_library->definitionCount(), 4);

        document.redo();
        QCOMPARE(orderOf(m_library.get()), QStringLiteral("C: c1"));
    }

    void removeListedTwiceOnce()
    {
        Document document;
        const auto d = fill("A: a1 a2");
        // A second child for the same definition would insert it twice on undo. The duplicate
        // therefore has to be dropped when the step is built, leaving one child, one entry in the
        // group and two definitions in total.
        document.removeFixtureDefinition({d["a1"], d["a1"]});
        QCOMPARE(document.undoStack()->command(0)->childCount(), 1);
        document.undo();
        QCOMPARE(m_library->definitionsOfGroup("A").count(d["a1"]), 1);
        QCOMPARE(m_library->definitionCount(), 2);
    }

    void removeNothingPushesNothing()
    {
        Document document;
        const auto d = fill("A: a1");
        // An empty list must not open a macro. An open or pending one would swallow the next edit
        // as its child, which the adding below would reveal.
        document.removeFixtureDefinition({});
        QCOMPARE(document.undoStack()->count(), 0);
        QCOMPARE(document.openMacroCount(), 0);
        QVERIFY(document.pendingMacroNames().isEmpty());

        // No macro is left waiting for the next step.
        document.addFixtureDefinition(make("A", "a2"));
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Add Fixture Definition"));
        // No children means the add command stands directly on the stack and is not wrapped in a
        // macro.
        QCOMPARE(document.undoStack()->command(0)->childCount(), 0);
        QCOMPARE(m_library->definitionCount(), 2);
        Q_UNUSED(d);
    }

    // --- Reordering --------------------------------------------------------------------------

    void reorder_data()
    {
        // Both numbers are rows of the list before the move, headers included, and the definition
        // lands directly behind the destination row. In "[A] a1 a2 a3", moving 3 to 1 puts a3
        // behind a1, which gives a1 a3 a2; moving 2 to 0 puts a2 behind the header and so first in
        // its group.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("rows");

        // [A] a1 a2 a3
        QTest::newRow("down in its group") << "A: a1 a2 a3" << 1 << 3 << "a1" << "A: a2 a3 a1" << "[A] a2 a3 a1";
        QTest::newRow("up in its group") << "A: a1 a2 a3" << 3 << 1 << "a3" << "A: a1 a3 a2" << "[A] a1 a3 a2";
        QTest::newRow("first in its group") << "A: a1 a2 a3" << 2 << 0 << "a2" << "A: a2 a1 a3" << "[A] a2 a1 a3";
        // [A] a1 a2 [B] b1 b2
        QTest::newRow("into another group") << "A: a1 a2; B: b1 b2" << 1 << 4 << "a1" << "A: a2; B: b1 a1 b2"
                                            << "[A] a2 [B] b1 a1 b2";
        QTest::newRow("first into another group") << "A: a1 a2; B: b1 b2" << 5 << 0 << "b2"
                                                  << "A: b2 a1 a2; B: b1" << "[A] b2 a1 a2 [B] b1";
        // The header of the group it leaves goes, and the rows behind it
        // shift: [A] a1 [B] b1 b2 becomes [B] b1 b2 a1.
        QTest::newRow("down, emptying its group") << "A: a1; B: b1 b2" << 1 << 4 << "a1" << "B: b1 b2 a1"
                                                  << "[B] b1 b2 a1";
        QTest::newRow("up, emptying its group") << "A: a1 a2; B: b1" << 4 << 1 << "b1" << "A: a1 b1 a2"
                                                << "[A] a1 b1 a2";
        // The rows are [A] 0, a1 1, [B] 2, b1 3, [C] 4, c1 5 and c2 6. Destination 5 means behind
        // c1, although removing a1 and the header of A shifts c1 up to row 3 before the insertion
        // is visible.
        QTest::newRow("down past the group it empties")
            << "A: a1; B: b1; C: c1 c2" << 1 << 5 << "a1" << "B: b1; C: c1 a1 c2" << "[B] b1 [C] c1 a1 c2";
        QTest::newRow("up, emptying a group between")
            << "A: a1 a2; B: b1; C: c1" << 4 << 1 << "b1" << "A: a1 b1 a2; C: c1" << "[A] a1 b1 a2 [C] c1";
    }

    void reorder()
    {
        QFETCH(QString, layout);
        QFETCH(int, origin);
        QFETCH(int, destination);
        QFETCH(QString, moved);
        QFETCH(QString, order);
        QFETCH(QString, rows);

        Document document;
        const auto d = fill(layout);
        FixtureDefinition *definition = d.value(moved);
        // Group, order and rows are taken before the move, because a move across groups changes
        // all three and undo is measured against them.
        const QString group = definition->group();
        const QString orderBefore = orderOf(m_library.get());
        const QString rowsBefore = rowsOf(m_library.get());

        document.fixtureChangeOrder(origin, destination);
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Reorder Fixture Definition"));
        // The full order and the visible rows are compared separately: the first shows the stored
        // order, the second the headers and row positions built from it.
        QCOMPARE(orderOf(m_library.get()), order);
        QCOMPARE(rowsOf(m_library.get()), rows);

        // The second round undoes a step that has already been redone once. A command that used up
        // or overwrote its saved position the first time would fail here.
        for (int round = 0; round < 2; ++round) {
            document.undo();
            QCOMPARE(orderOf(m_library.get()), orderBefore);
            QCOMPARE(rowsOf(m_library.get()), rowsBefore);
            QCOMPARE(definition->group(), group);
            // The full name has to follow the group back, so it is compared with one built afresh
            // from the old group and the product name.
            QCOMPARE(definition->fullName(), FixtureDefinition::makeFullName(group, moved));

            document.redo();
            QCOMPARE(orderOf(m_library.get()), order);
            QCOMPARE(rowsOf(m_library.get()), rows);
            // The group a definition names and the group the library files it under must agree
            // after a redo, too.
            QVERIFY(m_library->definitionsOfGroup(definition->group()).contains(definition));
        }
    }

    // A move into another group takes that group's name, and undo gives the
    // old one back.
    void reorderIntoAnotherGroupRenames()
    {
        Document document;
        const auto d = fill("A: a1 a2; B: b1 b2");
        // Row 4 is b1, counting the headers of A and B, so a1 lands behind it in group B.
        document.fixtureChangeOrder(1, 4);
        QCOMPARE(d["a1"]->group(), QStringLiteral("B"));
        QCOMPARE(d["a1"]->fullName(), QStringLiteral("B - a1"));
        document.undo();
        QCOMPARE(d["a1"]->group(), QStringLiteral("A"));
        QCOMPARE(d["a1"]->fullName(), QStringLiteral("A - a1"));
        QCOMPARE(orderOf(m_library.get()), QStringLiteral("A: a1 a2; B: b1 b2"));
    }

    // Definitions hidden while only favourites show keep their places.
    void reorderAmongHiddenDefinitions()
    {
        Document document;
        const auto d = fill("A: a1 h1 a2 h2");
        // With favourites alone showing, the rows are [A] 0, a1 1 and a2 2, while in the full
        // order a2 is third in its group. The command has to translate visible rows into places in
        // the full order.
        d["a1"]->setFavorite(true);
        d["a2"]->setFavorite(true);
        m_library->updateVisibleList(false);
        QCOMPARE(rowsOf(m_library.get()), QStringLiteral("[A] a1 a2"));

        document.fixtureChangeOrder(2, 0);
        QCOMPARE(rowsOf(m_library.get()), QStringLiteral("[A] a2 a1"));
        // Where the hidden definitions stand after the move is not prescribed. The order is
        // recorded so that redo can be held to the same result, while undo must give back the
        // exact full order.
        const QString moved = orderOf(m_library.get());
        document.undo();
        QCOMPARE(orderOf(m_library.get()), QStringLiteral("A: a1 h1 a2 h2"));
        QCOMPARE(rowsOf(m_library.get()), QStringLiteral("[A] a1 a2"));
        document.redo();
        QCOMPARE(orderOf(m_library.get()), moved);
    }

    void reorderFromHeaderPushesNothing()
    {
        Document document;
        fill("A: a1 a2");
        // Row 0 is a header, which cannot be moved, and row 7 lies behind the last row, which is
        // 2. Both calls have to be refused before a command reaches the stack.
        document.fixtureChangeOrder(0, 2);
        document.fixtureChangeOrder(7, 1);
        QCOMPARE(document.undoStack()->count(), 0);
        QCOMPARE(orderOf(m_library.get()), QStringLiteral("A: a1 a2"));
    }

    // The library reaches the document by name and may queue its calls.
    void queuedCallsByName()
    {
        Document document;
        const auto d = fill("A: a1 a2 a3");
        // A call by name works when the method is known to the meta-object system and the argument
        // type names match its signature; a queued one also needs argument types that the
        // meta-type system can copy. Changing a signature in the document would still compile and
        // fail here.
        QVERIFY(QMetaObject::invokeMethod(&document, "removeFixtureDefinition", Qt::QueuedConnection,
            Q_ARG(QVector<FixtureDefinition *>, QVector<FixtureDefinition *>({d["a2"]}))));
        // Nothing has happened yet when invokeMethod() returns. QTRY_COMPARE runs the event loop
        // until the call has been delivered or the time is up.
        QTRY_COMPARE(document.undoStack()->count(), 1);
        QCOMPARE(orderOf(m_library.get()), QStringLiteral("A: a1 a3"));

        QVERIFY(QMetaObject::invokeMethod(&document, "fixtureResetMapping", Qt::QueuedConnection,
            Q_ARG(FixtureDefinition *, d["a3"])));
        QTRY_COMPARE(document.undoStack()->count(), 2);
        QCOMPARE(d["a3"]->mappingMode(), 1);

        // The rows are now [A] 0, a1 1 and a3 2, since a2 has been removed. Moving 1 to 2 puts a1
        // behind a3.
        QVERIFY(QMetaObject::invokeMethod(&document, "fixtureChangeOrder", Qt::QueuedConnection, Q_ARG(int, 1),
            Q_ARG(int, 2)));
        QTRY_COMPARE(document.undoStack()->count(), 3);
        QCOMPARE(orderOf(m_library.get()), QStringLiteral("A: a3 a1"));
    }

    void withoutLibraryNothingIsPushed()
    {
        Document document;
        FixtureDefinition *a1 = add("A", "a1");
        // Only the installed pointer is cleared. The library object still exists and holds a1, so
        // the checks at the end can show that it was left alone.
        CFInstallable<FixtureDefinitionsLibrary>::install(nullptr);
        LogCapture log;

        document.addFixtureDefinition(make("A", "a2"));
        document.removeFixtureDefinition({a1});
        document.fixtureChangeOrder(1, 0);
        document.fixtureGroupChanged(a1, "B");
        document.fixtureProductNameChanged(a1, "a9");
        QCOMPARE(document.undoStack()->count(), 0);
        // The five calls above log one message each. Adding another call to this test means
        // raising the number.
        QCOMPARE(log.texts().filter("no fixture definitions library").size(), 5);
        QCOMPARE(a1->fullName(), QStringLiteral("A - a1"));
        QCOMPARE(m_library->definitionCount(), 1);
    }

    // --- Cells and grids ------------------------------------------------------------------------

    void setChannel_data()
    {
        // The mapping string counts channels from one, while the channel argument counts from
        // zero. For RGB, pixel 1 is written as 4 in the string but passed as 3, and 3 / 3 = 1; the
        // string value 7 is pixel (7 - 1) / 3 = 2.
        QTest::addColumn<int>("pixelType");
        QTest::addColumn<QString>("mapping");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");

        // Three channels a pixel: the editor gives an empty cell the first
        // free start channel (3: pixel 1) and a mapped one -1.
        QTest::newRow("empty cell") << RGB << "1 -1 7 " << 1 << 3 << "0 -1 2" << "0 1 2";
        QTest::newRow("mapped cell") << RGB << "1 -1 7 " << 2 << -1 << "0 -1 2" << "0 -1 -1";
        // With one channel a pixel, the string value 3 is pixel 2 and channel 1 is pixel 1. These
        // rows catch a division or multiplication by a fixed three.
        QTest::newRow("mapped cell, one component") << L << "1 -1 3 " << 2 << -1 << "0 -1 2" << "0 -1 -1";
        QTest::newRow("empty cell, one component") << L << "1 -1 3 " << 1 << 1 << "0 -1 2" << "0 1 2";
    }

    void setChannel()
    {
        QFETCH(int, pixelType);
        QFETCH(QString, mapping);
        QFETCH(int, column);
        QFETCH(int, channel);
        QFETCH(QString, before);
        QFETCH(QString, after);

        Document document;
        FixtureDefinition *definition = add("A", "a1");
        definition->setPixelType(pixelType);
        definition->setWidth(3);
        definition->setPixelMapping(mapping);
        // Confirms the starting grid first, so that a wrongly parsed mapping string is not
        // mistaken for a fault of the command.
        QCOMPARE(cellsOf(definition), before);
        // The signal is overloaded, and the two-int form reports a single cell. The spy is created
        // after the setup, so it counts nothing but the edit, its undo and its redo, which make
        // the three emissions expected below.
        QSignalSpy cell(definition, qOverload<int, int>(&FixtureDefinition::pixelMappingChanged));

        document.fixtureSetChannel(definition, column, 0, channel);
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Set Channel"));
        QCOMPARE(cellsOf(definition), after);
        document.undo();
        QCOMPARE(cellsOf(definition), before);
        document.redo();
        QCOMPARE(cellsOf(definition), after);
        QCOMPARE(cell.count(), 3);
        QCOMPARE(cell.last(), QVariantList({column, 0}));
    }

    void mappingUndo_data()
    {
        // Start mode 1 stands for the grid drawn by hand, any other number for an automatic mode.
        // The mode column is ignored in the reset rows, as a reset ends in mode 1.
        QTest::addColumn<int>("startMode");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<int>("mode");

        QTest::newRow("auto over a hand grid") << 1 << false << 5;
        QTest::newRow("auto over another auto mode") << 3 << false << 10;
        QTest::newRow("reset of a hand grid") << 1 << true << 0;
        QTest::newRow("reset of an auto mode") << 12 << true << 0;
    }

    void mappingUndo()
    {
        QFETCH(int, startMode);
        QFETCH(bool, reset);
        QFETCH(int, mode);

        Document document;
        FixtureDefinition *definition = add("A", "a1");
        drawHandGrid(definition);
        // The hand grid is drawn first in all rows; an automatic start mode then replaces its
        // cells. The check below makes sure the intended start mode is really set.
        if (startMode != 1)
            definition->setAutoMapping(startMode);
        QCOMPARE(definition->mappingMode(), startMode);
        const QString before = cellsOf(definition);

        if (reset)
            document.fixtureResetMapping(definition);
        else
            document.fixtureAutoMappingChanged(definition, mode);
        QCOMPARE(definition->mappingMode(), reset ? 1 : mode);
        // If the edit left the cells as they were, the undo comparison would pass without proving
        // anything.
        QVERIFY(cellsOf(definition) != before);
        const QString after = cellsOf(definition);

        document.undo();
        // Mode 1 is what both a reset and a hand grid report, so the mode alone cannot tell them
        // apart. The cells have to come back as well, and for a hand grid they can only come from
        // a saved copy.
        QCOMPARE(definition->mappingMode(), startMode);
        QCOMPARE(cellsOf(definition), before);
        document.redo();
        QCOMPARE(cellsOf(definition), after);
    }

    void sizeUndo_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<int>("value");

        // The grid starts as 3 x 2 with three components, so the values lie below or above these.
        // Shrinking drops cells that undo cannot compute again, and a new pixel size changes how
        // channels group into pixels.
        QTest::newRow("width reduced") << int(WidthEdit) << 2;
        QTest::newRow("width grown") << int(WidthEdit) << 5;
        QTest::newRow("height reduced") << int(HeightEdit) << 1;
        QTest::newRow("pixel size reduced") << int(PixelSizeEdit) << 2;
        QTest::newRow("pixel size grown") << int(PixelSizeEdit) << 4;
    }

    // Over a grid drawn by hand, which a resize does not refill.
    void sizeUndo()
    {
        QFETCH(int, edit);
        QFETCH(int, value);

        Document document;
        FixtureDefinition *definition = add("A", "a1");
        drawHandGrid(definition);
        const QString cells = cellsOf(definition);
        QCOMPARE(cells, QStringLiteral("1 -1 0 / 4 2 -1"));
        // The string is kept beside the cells because it holds start channels, which depend on the
        // pixel size: pixel 4 starts at 4 * 3 + 1 = 13 with three components.
        const QString mapping = definition->pixelMappingString();

        switch (edit) {
        case WidthEdit: document.fixtureMappingWidthChanged(definition, value); break;
        case HeightEdit: document.fixtureMappingHeightChanged(definition, value); break;
        default: document.fixturePixelSizeChanged(definition, value); break;
        }
        // Reads back the one property the row changes; for the pixel size this is the number of
        // components. It shows that the edit took effect before it is undone.
        const int changed = edit == WidthEdit ? definition->width()
            : edit == HeightEdit                ? definition->height()
                                                : definition->componentCount();
        QCOMPARE(changed, value);

        document.undo();
        // All dimensions are compared whichever one was edited, so a command that restores its own
        // value but disturbs another does not pass.
        QCOMPARE(definition->width(), 3);
        QCOMPARE(definition->height(), 2);
        QCOMPARE(definition->componentCount(), 3);
        QCOMPARE(cellsOf(definition), cells);
        QCOMPARE(definition->pixelMappingString(), mapping);
        QCOMPARE(definition->mappingMode(), 1);
    }

    // --- Components ---------------------------------------------------------------------------

    void componentEdit_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<int>("componentId");

        // The ids refer to the four components prepared in the test. Id 3 carries an expression,
        // so the expression row replaces an existing text instead of filling an empty one.
        QTest::newRow("name") << int(ComponentNameEdit) << 1;
        QTest::newRow("type to slider") << int(ComponentTypeEdit) << 2;
        QTest::newRow("size to 16 bits") << int(ComponentSizeEdit) << 0;
        QTest::newRow("expression") << int(ComponentExpressionEdit) << 3;
    }

    // Undo gives back the whole list, names and sliders included, and
    // announces the component.
    void componentEdit()
    {
        QFETCH(int, edit);
        QFETCH(int, componentId);

        Document document;
        FixtureDefinition *definition = add("A", "a1");
        // Component 3 is given an expression so that the saved list contains more than predefined
        // values. An undo that rebuilt the list from the pixel type would lose it.
        definition->setPixelType(RGBW);
        definition->setComponentType(3, FixtureDefinition::Expresion);
        definition->setComponentExpression(3, QStringLiteral("r * 0.5"));
        const QString components = componentsOf(definition);
        const QString sliders = slidersOf(definition);
        const int pixelType = definition->pixelType();
        // Created after the setup, whose setters may emit the signal themselves.
        QSignalSpy changed(definition, &FixtureDefinition::componentChanged);

        switch (edit) {
        case ComponentNameEdit:
            document.fixtureComponentNameChanged(definition, componentId, QStringLiteral("Green LED"));
            QCOMPARE(definition->component(componentId).name, QStringLiteral("Green LED"));
            break;
        case ComponentTypeEdit:
            document.fixtureComponentTypeChanged(definition, componentId, FixtureDefinition::Slider);
            // Turning component 2 into a slider must add an entry under its id, and no other.
            // slidersOf() later shows that undo takes it away again.
            QCOMPARE(definition->sliders().keys(), QList<int>({componentId}));
            break;
        case ComponentSizeEdit:
            document.fixtureComponentSizeChanged(definition, componentId, FixtureDefinition::Size16BitsHigh);
            // A 16-bit value takes two neighbouring components. Making component 0 the high half
            // turns component 1 into the low half, so the edit reaches beyond the component it
            // names and undo has to restore both.
            QCOMPARE(definition->componentSize(componentId + 1), int(FixtureDefinition::Size16BitsLow));
            break;
        default:
            document.fixtureComponentExpressionChanged(definition, componentId, QStringLiteral("g"));
            QCOMPARE(definition->component(componentId).expression, QStringLiteral("g"));
            break;
        }
        QVERIFY(componentsOf(definition) != components);
        // One signal for the edit, even when it touches two components, and one more for its undo
        // below. Both carry the id of the edited component.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toInt(), componentId);
        const QString after = componentsOf(definition);

        document.undo();
        QCOMPARE(componentsOf(definition), components);
        QCOMPARE(slidersOf(definition), sliders);
        QCOMPARE(definition->pixelType(), pixelType);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).toInt(), componentId);

        document.redo();
        QCOMPARE(componentsOf(definition), after);
    }

    void pixelTypeUndo_data()
    {
        // Start values from zero up name a pixel type, and the negative one selects a special
        // setup. The rows cover predefined and custom lists on either side of the change.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("pixelType");

        // Start 26: a list of the definition's own with a slider; -1: RGB
        // with its components renamed.
        QTest::newRow("own list to a predefined type") << Custom << RGB;
        QTest::newRow("renamed predefined list to custom") << -1 << Custom;
        QTest::newRow("predefined to predefined") << RGBW << L;
    }

    void pixelTypeUndo()
    {
        QFETCH(int, start);
        QFETCH(int, pixelType);

        Document document;
        FixtureDefinition *definition = add("A", "a1");
        if (start == Custom) {
            // Growing the new definition to four components makes the list its own. The type is
            // not set by number, and the check of typeBefore below confirms that it has become 26.
            definition->setPixelSize(4);
            definition->setComponentName(3, QStringLiteral("Dim"));
            definition->setComponentType(3, FixtureDefinition::Slider);
            QCOMPARE(slidersOf(definition), QStringLiteral("3=Dim"));
        } else if (start < 0) {
            // Renaming leaves the pixel type at RGB, which is checked below. Restoring that number
            // would bring back the predefined names, so undo has to restore the component list
            // itself.
            definition->setComponentName(0, QStringLiteral("Red"));
            definition->setComponentName(1, QStringLiteral("Green"));
        } else {
            definition->setPixelType(start);
        }
        const int typeBefore = definition->pixelType();
        const QString components = componentsOf(definition);
        const QString sliders = slidersOf(definition);
        QCOMPARE(typeBefore, start < 0 ? RGB : start);

        document.fixturePixelTypeChanged(definition, pixelType);
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Pixel Type"));
        QCOMPARE(definition->pixelType(), pixelType);

        document.undo();
        QCOMPARE(definition->pixelType(), typeBefore);
        // Type, components and sliders are compared separately, because setting the type back does
        // not by itself bring back names or sliders a user chose.
        QCOMPARE(componentsOf(definition), components);
        QCOMPARE(slidersOf(definition), sliders);
        document.redo();
        QCOMPARE(definition->pixelType(), pixelType);
    }

    // --- Names -----------------------------------------------------------------------------------

    void renameOntoTakenName_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("definition");

        // A full name consists of group and product, and both kinds of edit can collide with one
        // in use. A1 moved to group B would become a second "B - P1". The two "own" rows ask for
        // the name already held, which changes nothing and must not leave an empty step behind.
        QTest::newRow("product of another definition") << false << "P2" << "a1";
        QTest::newRow("own product") << false << "P1" << "a1";
        QTest::newRow("group holding the product") << true << "B" << "a1";
        QTest::newRow("own group") << true << "B" << "b1";
    }

    void renameOntoTakenName()
    {
        QFETCH(bool, group);
        QFETCH(QString, name);
        QFETCH(QString, definition);

        Document document;
        QHash<QString, FixtureDefinition *> d;
        // The keys name the objects and not their products: a1 and b1 both have product P1, which
        // is allowed while their groups differ.
        d.insert("a1", add("A", "P1"));
        d.insert("a2", add("A", "P2"));
        d.insert("b1", add("B", "P1"));
        const QString fullName = d[definition]->fullName();
        const QString order = orderOf(m_library.get());

        if (group)
            document.fixtureGroupChanged(d[definition], name);
        else
            document.fixtureProductNameChanged(d[definition], name);
        // A refused rename leaves no trace: no step, no new name and no change of place in the
        // library.
        QCOMPARE(document.undoStack()->count(), 0);
        QCOMPARE(d[definition]->fullName(), fullName);
        QCOMPARE(orderOf(m_library.get()), order);
    }

    void renameAndUndo()
    {
        Document document;
        const auto d = fill("A: a1 a2; B: b1 b2");

        document.fixtureProductNameChanged(d["a1"], "a9");
        QCOMPARE(d["a1"]->fullName(), QStringLiteral("A - a9"));
        document.undo();
        QCOMPARE(d["a1"]->fullName(), QStringLiteral("A - a1"));

        // The rename is redone before the group changes. Otherwise, pushing the next step would
        // discard it, and the stack would hold one step instead of two.
        document.redo();
        document.fixtureGroupChanged(d["b1"], "A");
        QCOMPARE(document.undoStack()->count(), 2);
        // A definition entering a group by a change of its group name is appended, so b1 stands
        // behind a9 and a2.
        QCOMPARE(orderOf(m_library.get()), QStringLiteral("A: a9 a2 b1; B: b2"));
        document.undo();
        QCOMPARE(d["b1"]->group(), QStringLiteral("B"));
        // Undo moves b1 back by the same route and appends it, so it ends up behind b2 and not at
        // its old first place. This differs from undoing a reorder, which restores the exact
        // position.
        QCOMPARE(orderOf(m_library.get()), QStringLiteral("A: a9 a2; B: b2 b1"));
    }

    // --- Walks ------------------------------------------------------------------------------------

    void randomWalkUndoesAndRedoesToEachState_data()
    {
        // The seed is part of the row, so a failing walk can be repeated by running that row.
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("edits");
        QTest::newRow("seed 1") << quint32(1) << 120;
        QTest::newRow("seed 2") << quint32(2) << 120;
        QTest::newRow("seed 3") << quint32(3) << 120;
        QTest::newRow("seed 4") << quint32(4) << 120;
    }

    // Random edits of a definition as the editor makes them, each state
    // recorded; undone to the start, each state met again on the way, then
    // redone to the end the same way.
    void randomWalkUndoesAndRedoesToEachState()
    {
        QFETCH(quint32, seed);
        QFETCH(int, edits);

        Document document;
        // The edited definition stays alone in its group throughout. That matters for group
        // changes: undo appends to the old group, which gives the old order exactly when no other
        // definition is in it.
        const auto d = fill("A: a1; B: b1");
        FixtureDefinition *definition = d["a1"];
        QRandomGenerator random(seed);
        // Entry 0 is the state before any edit, and entry i the state after step i. The texts have
        // no such first entry, so the text of step i is at i - 1.
        QStringList states{stateOf(m_library.get(), definition)};
        QStringList texts;

        for (int edit = 0; edit < edits; ++edit) {
            const int count = document.undoStack()->count();
            // The components the editor shows: a 16-bit pair is one row.
            QVector<int> shown;
            // The low half of a 16-bit pair cannot be picked, as the editor offers no row for it.
            // An index into this list is therefore not a component id; the id is the value stored
            // there.
            for (int i = 0; i < definition->componentCount(); ++i) {
                if (definition->componentSize(i) != FixtureDefinition::Size16BitsLow)
                    shown << i;
            }
            const int component = shown.value(int(random.bounded(shown.size())));
            const int n = definition->componentCount();
            // Fourteen equally likely values, of which 0 and 1 both set a channel, so that edit
            // comes up twice as often. The default branch handles 13, the group change; a new case
            // needs a higher bound.
            switch (random.bounded(14)) {
            case 0:
            case 1:
                // A third of these edits clears the cell. The others choose one of pixels 0 to 11
                // and multiply by the current component count, since the channel must be the first
                // of a pixel: pixel 5 with four components starts at channel 20.
                document.fixtureSetChannel(definition, int(random.bounded(definition->width())),
                    int(random.bounded(definition->height())),
                    random.bounded(3) == 0 ? -1 : int(random.bounded(12)) * n);
                break;
            // Draws modes 2 to 17. Mode 1 is left out because it is the hand grid, which is
            // reached through a reset or a set channel edit.
            case 2: document.fixtureAutoMappingChanged(definition, 2 + int(random.bounded(16))); break;
            case 3: document.fixtureResetMapping(definition); break;
            case 4: document.fixtureMappingWidthChanged(definition, 1 + int(random.bounded(5))); break;
            case 5: document.fixtureMappingHeightChanged(definition, 1 + int(random.bounded(4))); break;
            case 6: document.fixturePixelSizeChanged(definition, 1 + int(random.bounded(5))); break;
            case 7:
                document.fixturePixelTypeChanged(definition, QVector<int>{RGB, RGBW, L, Custom}.at(int(random.bounded(4))));
                break;
            case 8:
                document.fixtureComponentNameChanged(definition, component, QStringLiteral("Part %1").arg(edit));
                break;
            case 9:
                // The bound is one above Unused because bounded() excludes its upper limit; Unused
                // itself can then be drawn.
                document.fixtureComponentTypeChanged(definition, component,
                    int(random.bounded(int(FixtureDefinition::Unused) + 1)));
                break;
            case 10:
                document.fixtureComponentSizeChanged(definition, component,
                    random.bounded(2) == 0 ? FixtureDefinition::Size8Bits : FixtureDefinition::Size16BitsHigh);
                break;
            case 11:
                document.fixtureComponentExpressionChanged(definition, component,
                    random.bounded(2) == 0 ? QStringLiteral("r * 0.5") : QStringLiteral("g"));
                break;
            case 12:
                // The edit number makes the name new each time, so this edit is not refused for
                // asking for the name already held.
                document.fixtureProductNameChanged(definition, QStringLiteral("a%1").arg(edit));
                break;
            default:
                // Switches between A and C and stays out of B, which holds b1 and would break the
                // condition that the definition is alone in its group.
                document.fixtureGroupChanged(definition, definition->group() == QLatin1String("A") ? "C" : "A");
                break;
            }
            const QString state = stateOf(m_library.get(), definition);
            if (document.undoStack()->count() == count) {
                // Refused: no step, no change.
                QCOMPARE(state, states.last());
                continue;
            }
            // An edit that takes effect adds exactly one step. More than one would shift the
            // recorded states against the undo steps.
            QCOMPARE(document.undoStack()->count(), count + 1);
            states << state;
            texts << document.undoStack()->text(count);
        }
        // Guards against a walk in which most edits are refused and little is tested. With 120
        // edits, at least 61 states are needed, which means 60 real steps.
        QVERIFY2(states.size() > edits / 2, qPrintable(QString::number(states.size())));

        // Undoing step i has to lead to entry i - 1. Checking on the way, and not just at the
        // start, names the first command that goes wrong; later edits could otherwise hide its
        // mistake.
        for (int step = states.size() - 1; step > 0; --step) {
            document.undo();
            QVERIFY2(stateOf(m_library.get(), definition) == states.at(step - 1),
                qPrintable(QStringLiteral("undo of step %1 (%2):\n  got  %3\n  want %4")
                               .arg(step)
                               .arg(texts.at(step - 1), stateOf(m_library.get(), definition), states.at(step - 1))));
        }
        QCOMPARE(document.undoStack()->index(), 0);
        // The redo pass starts from states produced by undo, so it also shows that undo left the
        // commands with what they need to run again.
        for (int step = 1; step < states.size(); ++step) {
            document.redo();
            QVERIFY2(stateOf(m_library.get(), definition) == states.at(step),
                qPrintable(QStringLiteral("redo of step %1 (%2):\n  got  %3\n  want %4")
                               .arg(step)
                               .arg(texts.at(step - 1), stateOf(m_library.get(), definition), states.at(step))));
        }
        // The walk ends with all steps applied, and the index equals the number of steps, one less
        // than the number of states.
        QCOMPARE(document.undoStack()->index(), states.size() - 1);
    }

    // --- Texts ------------------------------------------------------------------------------------

    void undoTexts_data()
    {
        // The texts are what the user reads in the undo list, compared literally. Changing a
        // wording in a command has to be matched here.
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("text");

        QTest::newRow("group") << int(GroupEdit) << "Change Group";
        QTest::newRow("product") << int(ProductEdit) << "Change Product Name";
        QTest::newRow("pixel type") << int(PixelTypeEdit) << "Change Pixel Type";
        QTest::newRow("component name") << int(ComponentNameEdit) << "Change Pixel Component Name";
        QTest::newRow("component type") << int(ComponentTypeEdit) << "Change Pixel Component Type";
        QTest::newRow("component size") << int(ComponentSizeEdit) << "Change Pixel Component Size";
        QTest::newRow("component expression") << int(ComponentExpressionEdit) << "Change Component Expression";
        QTest::newRow("width") << int(WidthEdit) << "Change Width";
        QTest::newRow("height") << int(HeightEdit) << "Change Height";
        QTest::newRow("pixel size") << int(PixelSizeEdit) << "Change Pixel Size";
        QTest::newRow("auto mapping") << int(AutoMappingEdit) << "Change Mapping";
        QTest::newRow("reset mapping") << int(ResetMappingEdit) << "Reset Mapping";
        QTest::newRow("set channel") << int(SetChannelEdit) << "Set Channel";
        QTest::newRow("add") << int(AddEdit) << "Add Fixture Definition";
        // The plural appears even for one definition, because this is the text of the enclosing
        // step and not of its child.
        QTest::newRow("remove") << int(RemoveEdit) << "Remove Fixture Definitions";
        QTest::newRow("reorder") << int(ReorderEdit) << "Reorder Fixture Definition";
    }

    void undoTexts()
    {
        QFETCH(int, edit);
        QFETCH(QString, text);

        Document document;
        const auto d = fill("A: a1 a2");
        FixtureDefinition *a1 = d["a1"];
        // Each call is chosen so that it is not refused: names not in use, sizes that differ from
        // the new definition's, and a row that can be moved. A refused edit would leave no step to
        // read a text from.
        switch (edit) {
        case GroupEdit: document.fixtureGroupChanged(a1, "B"); break;
        case ProductEdit: document.fixtureProductNameChanged(a1, "a9"); break;
        case PixelTypeEdit: document.fixturePixelTypeChanged(a1, RGBW); break;
        case ComponentNameEdit: document.fixtureComponentNameChanged(a1, 0, "Red"); break;
        case ComponentTypeEdit: document.fixtureComponentTypeChanged(a1, 0, FixtureDefinition::W); break;
        case ComponentSizeEdit: document.fixtureComponentSizeChanged(a1, 0, FixtureDefinition::Size16BitsHigh); break;
        case ComponentExpressionEdit: document.fixtureComponentExpressionChanged(a1, 0, "1"); break;
        case WidthEdit: document.fixtureMappingWidthChanged(a1, 4); break;
        case HeightEdit: document.fixtureMappingHeightChanged(a1, 4); break;
        case PixelSizeEdit: document.fixturePixelSizeChanged(a1, 4); break;
        case AutoMappingEdit: document.fixtureAutoMappingChanged(a1, 7); break;
        case ResetMappingEdit: document.fixtureResetMapping(a1); break;
        case SetChannelEdit: document.fixtureSetChannel(a1, 0, 0, -1); break;
        case AddEdit: document.addFixtureDefinition(make("A", "a3")); break;
        case RemoveEdit: document.removeFixtureDefinition({a1}); break;
        default: document.fixtureChangeOrder(1, 2); break;
        }
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.undoStack()->text(0), text);
        const QUndoCommand *command = document.undoStack()->command(0);
        // Removal puts a macro on the stack, and the command to look at is its first child.
        if (edit == RemoveEdit)
            command = command->child(0);
        // QUndoStack merges neighbouring commands only when their ids are equal and not -1. An id
        // of -1 therefore keeps successive edits as separate steps, which the random walk depends
        // on when it counts one step for each edit.
        QCOMPARE(command->id(), -1);
    }
};

// The test class is declared in this source file and uses Q_OBJECT, so its generated meta-object
// code has to be included here, after the class.
KORVALITE_TEST_MAIN(TestFixtureDefinitionCommands)

#include "tst_fixturedefinitions.moc"
