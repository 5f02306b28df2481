/*
 * Checks how presets copy and store themselves, and how their list model names, moves, recalls and
 * removes them. The first tests work on a bare preset or on a model built with null arguments and
 * filled from stored maps. The later ones take the model from a document, because they also count
 * undo steps or step back through them. Expected names are given as whole lists, so a wrong order
 * fails as surely as a wrong name.
 */
#include "control/controllers/presetmodel.h"

#include "document/document.h"

#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <memory>
#include <vector>

namespace {

// Goes through a real Preset instead of writing the map by hand, so the map has the layout that
// toVariantMap gives a preset with nothing but its name set.
QVariantMap namedPreset(const QString &name)
{
    Preset preset;
    preset.name = name;
    return preset.toVariantMap();
}

QStringList names(const PresetModel &model)
{
    QStringList list;
    for (const Preset &preset : model.presets())
        list << preset.name;
    return list;
}

// A triangle that counts the clones made of it.
class CountedTriangle : public Triangle
{
public:
    static int clones;
    Surface *clone() const override
    {
        ++clones;
        return new CountedTriangle(*this);
    }
};

int CountedTriangle::clones = 0;

} // namespace

class TestPresets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pointers are compared, not contents: the preset must hold a clone of the triangle, and a
    // copied preset a clone of that clone. Self-assignment is the edge case. If it dropped its
    // surfaces before cloning the source's, it would read what it had just deleted, so the pointer
    // must stay the same.
    void copiesCloneTheSurfaces()
    {
        Triangle triangle;
        triangle.setName("t");
        Preset preset;
        preset.setSurfaces(QVector<Surface *>{&triangle});
        QVERIFY(preset.surfaces.first() != &triangle);
        Preset copy(preset);
        QVERIFY(copy.surfaces.first() != preset.surfaces.first());
        QCOMPARE(copy.surfaces.first()->name(), QString("t"));
        Surface *own = copy.surfaces.first();
        copy = copy;
        QVERIFY(copy.surfaces.first() == own);
    }

    // Sends the map through a byte stream instead of handing it straight back, so each value must
    // also survive being written as a QVariant, the map with integer keys included.
    void storedFormRoundTrip()
    {
        Preset preset;
        preset.name = "Show";
        preset.visualId = 65537;
        preset.selectionGroups.insert("left", QStringList{"a", "b"});
        preset.mediasPropValues.insert(65537, QVariantMap{{"SPEED", 2.0}});
        // Output links are kept for the positions of stored surfaces.
        std::vector<std::unique_ptr<Triangle>> triangles;
        // The vector holds plain pointers while the unique_ptrs above own the triangles. The
        // preset clones what it is given, so both can go at the end of the test.
        QVector<Surface *> surfaces;
        for (int i = 0; i < 4; ++i) {
            triangles.push_back(std::make_unique<Triangle>());
            surfaces.append(triangles.back().get());
        }
        preset.setSurfaces(surfaces);
        // Keys 0 and 3 are the first and last of the four stored positions. The value -1 has to
        // come back as an entry of its own, not as a missing key.
        preset.surface3DoutputRelations.insert(0, 2);
        preset.surface3DoutputRelations.insert(3, -1);

        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << preset.toVariantMap();
        }
        QVariantMap map;
        QDataStream in(bytes);
        in >> map;
        // The relations list has one entry for each stored surface, even though no group was made
        // here.
        QCOMPARE(map.value("surfaces").toList().size(), 4);
        QCOMPARE(map.value("surfacesRelations").toList().size(), 4);

        Preset read;
        QVERIFY(read.fromVariantMap(map, nullptr));
        QCOMPARE(read.name, preset.name);
        QCOMPARE(read.visualId, preset.visualId);
        QCOMPARE(read.selectionGroups, preset.selectionGroups);
        QCOMPARE(read.mediasPropValues, preset.mediasPropValues);
        QCOMPARE(read.surface3DoutputRelations, preset.surface3DoutputRelations);
    }

    // Reads a map that lacks most keys. The name falls back to an empty string and the visual id
    // to -1, while values that make no sense are dropped or read as 0.
    void missingKeysAndOddValues()
    {
        Preset read;
        // Relations count stored positions; position 0 must hold a group.
        SurfaceGroup group(false);
        Triangle member;
        // Position 0 is the group, positions 1 and 2 are triangles. Of the relations -1, 0 and -5
        // only the middle one names a parent, so the map read back is just 1 -> 0 and position 0
        // reports -1.
        const QVariantList surfaces{group.toVariantMap(), member.toVariantMap(), member.toVariantMap()};
        read.fromVariantMap(QVariantMap{{"surfaces", surfaces}, {"surfacesRelations", QVariantList{-1, 0, -5}},
                                {"mediasPropValues", QVariantMap{{"abc", QVariantMap{{"X", 1}}}}}},
            nullptr);
        QCOMPARE(read.name, QString());
        QCOMPARE(read.visualId, -1);
        QCOMPARE(read.surfacesRelations, (QMap<int, int>{{1, 0}}));
        QCOMPARE(read.parentIndex(0), -1);
        QCOMPARE(read.parentIndex(1), 0);
        // The key "abc" is no number and ends up as key 0.
        QVERIFY(read.mediasPropValues.contains(0));
    }

    // Names are settled in list order, so the first holder keeps its name. Three times "A" gives
    // "A", "A-1", "A-2"; an empty name becomes "Unnamed Preset" and is then numbered the same way.
    // "x/y" loses its slash. The second "B-7" has its old suffix replaced, giving "B-1" and not
    // "B-7-1". The counter ends at 9, the number in "Preset 9", although there are 10 rows.
    void readingMakesNamesUnique()
    {
        PresetModel model(nullptr, nullptr);
        const QVariantList list{namedPreset("A"), namedPreset("A"), namedPreset("A"), namedPreset(""),
            namedPreset(""), namedPreset("x/y"), namedPreset("B-7"), namedPreset("B-7"), namedPreset("Preset 2"),
            namedPreset("Preset 9")};
        QVERIFY(model.fromVariantList(list, nullptr));
        QCOMPARE(names(model), (QStringList{"A", "A-1", "A-2", "Unnamed Preset", "Unnamed Preset-1", "xy", "B-7",
                                   "B-1", "Preset 2", "Preset 9"}));
        QCOMPARE(model.rowCount(), 10);
        QCOMPARE(model.presetCounter(), 9);
    }

    void nameTestMatchesPrefixesIgnoringCase()
    {
        PresetModel model(nullptr, nullptr);
        model.fromVariantList(QVariantList{namedPreset("Preset 10")}, nullptr);
        // A name counts as found when a preset's name begins with it, so "preset 1" finds "Preset
        // 10". "Preset 2" begins no name in the list.
        QVERIFY(model.presetByName("preset 1") != nullptr);
        QVERIFY(model.presetByName("Pre") != nullptr);
        QVERIFY(model.presetByName("Preset 2") == nullptr);
    }

    void clearingNotifiesEachRemoval()
    {
        PresetModel model(nullptr, nullptr);
        model.fromVariantList(QVariantList{namedPreset("a"), namedPreset("b")}, nullptr);
        QSignalSpy removing(&model, &PresetModel::itemAboutToBeRemoved);
        model.clear();
        QCOMPARE(removing.size(), 2);
        // Both removals report row 0: once "a" is gone, "b" has moved up to that row.
        QCOMPARE(removing.at(0).at(0).toInt(), 0);
        QCOMPARE(removing.at(1).at(0).toInt(), 0);
        QCOMPARE(model.presetCounter(), 0);
    }

    // A project of many presets is closed without copying one of them: each
    // copy would clone every surface of the preset.
    void clearingCopiesNoPreset()
    {
        PresetModel model(nullptr, nullptr);
        CountedTriangle triangle;
        const int count = 50;
        for (int i = 0; i < count; ++i) {
            Preset preset;
            preset.name = QStringLiteral("P%1").arg(i);
            preset.setSurfaces(QVector<Surface *>{&triangle});
            model.insertPreset(i, preset);
        }
        QStringList removed;
        // The slot reads the preset at the announced row. This works only while the signal is sent
        // before the row is taken out; sent afterwards, the names would be shifted by one and the
        // last read would fall outside the list.
        connect(&model, &PresetModel::itemAboutToBeRemoved, this,
            [&](int row) { removed << model.presets().at(row).name; });
        CountedTriangle::clones = 0;
        model.clear();
        QCOMPARE(CountedTriangle::clones, 0);
        QCOMPARE(model.rowCount(), 0);
        // Announced from the first on, each while it is still listed.
        QCOMPARE(removed.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(removed.at(i), QStringLiteral("P%1").arg(i));
    }

    void flagsAndData()
    {
        PresetModel model(nullptr, nullptr);
        model.fromVariantList(QVariantList{namedPreset("a")}, nullptr);
        QCOMPARE(int(model.flags(QModelIndex())), int(Qt::ItemIsDropEnabled));
        // The mask 0x2f leaves out the checkable bit. The expected 0x27 is selectable, editable,
        // draggable and enabled, without 0x08 for drops: a drop goes between rows, which is why
        // the invalid index above has that flag and an item has not.
        QCOMPARE(int(model.flags(model.index(0)) & 0x2f), 0x27);
        QCOMPARE(model.data(model.index(0), Qt::ToolTipRole), QVariant("a"));
        QVERIFY(!model.data(model.index(0), Qt::DecorationRole).isValid());
    }

    // --- Undoable operations, on a document ---------------------------------------------

    void automaticNames()
    {
        Document document;
        PresetModel *model = document.presetModel();
        for (int i = 0; i < 3; ++i)
            model->addPreset();
        QCOMPARE(names(*model), (QStringList{"Preset 1", "Preset 2", "Preset 3"}));
        model->deletePreset(2);
        model->addPreset();
        QCOMPARE(model->presets().last().name, QString("Preset 4"));
        model->clear();
        model->addPreset();
        QCOMPARE(names(*model), QStringList{"Preset 1"});
        model->clear();
        // The name needs a variable because addPreset takes it by reference and writes the name it
        // settled on back into it.
        QString ten = "Preset 10";
        model->addPreset(ten);
        model->addPreset();
        // "Preset 10" begins with "Preset 1".
        QCOMPARE(model->presets().last().name, QString("Preset 2"));
    }

    // "Show" counts as taken because "Showtime" begins with it, and it is given a number. "show"
    // is taken for the same reason, case being ignored, and keeps its own spelling. Each add is
    // one undo step.
    void givenNamesAreMadeFree()
    {
        Document document;
        PresetModel *model = document.presetModel();
        QString name = "Showtime";
        model->addPreset(name);
        name = "Show";
        model->addPreset(name);
        QCOMPARE(name, QString("Show 3"));
        name = "show";
        model->addPreset(name);
        QCOMPARE(name, QString("show 4"));
        QCOMPARE(document.undoStack()->count(), 3);
    }

    void renamesKeepNamesApart()
    {
        Document document;
        PresetModel *model = document.presetModel();
        model->addPreset();
        model->addPreset();
        const int steps = document.undoStack()->count();
        // "preset" is refused as a new name because "Preset 1" begins with it, and "Preset 2" is
        // the name the row already has. Both calls return true yet leave no undo step, so the
        // result alone does not tell whether a rename took place.
        QVERIFY(model->setData(model->index(1), "preset", Qt::EditRole));
        QVERIFY(model->setData(model->index(1), "Preset 2", Qt::EditRole));
        QCOMPARE(document.undoStack()->count(), steps);
        QVERIFY(model->setData(model->index(1), "Finale", Qt::EditRole));
        QCOMPARE(model->presets().at(1).name, QString("Finale"));
        QCOMPARE(document.undoStack()->count(), steps + 1);
        QVERIFY(!model->setData(QModelIndex(), "x", Qt::EditRole));
        QVERIFY(model->setData(model->index(0), "x", Qt::DisplayRole));
        QVERIFY(!model->setData(model->index(0), "x", Qt::ToolTipRole));
    }

    void drops_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("order");
        // The drop row is a gap in the list as it stands before the move. Preset 1 dropped at 2
        // lands between Preset 2 and Preset 3, at index 1 once its old row is gone; dropped at 3
        // it goes to the end.
        QTest::newRow("0 at 2") << 0 << 2 << QStringList{"Preset 2", "Preset 1", "Preset 3"};
        QTest::newRow("2 at 0") << 2 << 0 << QStringList{"Preset 3", "Preset 1", "Preset 2"};
        QTest::newRow("0 at 3") << 0 << 3 << QStringList{"Preset 2", "Preset 3", "Preset 1"};
    }
    void drops()
    {
        QFETCH(int, from);
        QFETCH(int, row);
        QFETCH(QStringList, order);
        Document document;
        PresetModel *model = document.presetModel();
        for (int i = 0; i < 3; ++i)
            model->addPreset();
        // Three indexes are passed but only the first one is moved.
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(from), model->index(1), model->index(2)}));
        // The refused drops come first: onto an item, without a row, as a copy, and with data of
        // another format. Had one of them moved a preset, the order checked after the accepted
        // drop would be wrong.
        QVERIFY(!model->dropMimeData(data.get(), Qt::MoveAction, row, 0, model->index(0)));
        QVERIFY(!model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, QModelIndex()));
        QVERIFY(!model->dropMimeData(data.get(), Qt::CopyAction, row, 0, QModelIndex()));
        QMimeData other;
        other.setText("0");
        QVERIFY(!model->dropMimeData(&other, Qt::MoveAction, row, 0, QModelIndex()));
        QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, row, 0, QModelIndex()));
        QCOMPARE(names(*model), order);
        document.undoStack()->undo();
        QCOMPARE(names(*model), (QStringList{"Preset 1", "Preset 2", "Preset 3"}));
    }

    void recallsOutsideTheListDoNothing()
    {
        Document document;
        PresetModel *model = document.presetModel();
        for (int i = 0; i < 3; ++i)
            model->addPreset();
        const int steps = document.undoStack()->count();
        // Rows 0 to 2 exist. The recall of row 5 and the deletions at -1 and 3 are ignored without
        // an undo step, and so is usePreset(2, 2).
        model->usePreset(2, 2);
        model->usePreset(5, 1);
        model->deletePreset(-1);
        model->deletePreset(3);
        QCOMPARE(document.undoStack()->count(), steps);
        QCOMPARE(model->rowCount(), 3);
    }

    // Both presets were made while the document was empty, so the one surface found in row 0 can
    // only come from the update. The update keeps the name, sends no dataChanged and adds no undo
    // step.
    void updateKeepsNameAndRow()
    {
        Document document;
        PresetModel *model = document.presetModel();
        model->addPreset();
        model->addPreset();
        auto *triangle = new Triangle;
        triangle->setName("late");
        document.beginSurfaceInsertion(0);
        document._insertSurface(0, -1, triangle);
        document.endSurfaceInsertion();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        const int steps = document.undoStack()->count();
        model->updatePreset(model->index(0));
        QCOMPARE(model->presets().at(0).name, QString("Preset 1"));
        QCOMPARE(model->presets().at(0).surfaces.size(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(document.undoStack()->count(), steps);
    }
};

KORVALITE_TEST_MAIN(TestPresets)
#include "tst_presets.moc"
