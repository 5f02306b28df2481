/*
 * Drives a Document through saving and opening project files and checks what is written, what
 * comes back and what is refused. A project file comes either from a Document's own save or from
 * projectBytes, which packs a hand-made or altered QVariantMap behind the same header, so a test
 * can hold content that a normal save would not give. Tests that save first and then load do so
 * into a second Document, so what they find has passed through the file. The helpers report
 * trouble by their return value and leave the failing to the QVERIFY of the calling test.
 */
#include "control/controllers/presetmodel.h"
#include "core/filepath.h"
#include "core/resourcemodels.h"
#include "core/variantstream.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/output.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "surface3d/surface3dlight.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/variantcompare.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <algorithm>

namespace {

// The layout is four bytes of magic, four of version, then the map, all big endian. With the
// default magic and version 5 the first eight bytes are 0B AD BA BE 00 00 00 05, the same ones
// that savedFileStartsWithMagicAndVersion expects from a real save. The magic is a parameter so
// that a data row can spoil it alone.
QByteArray projectBytes(const QVariantMap &map, qint32 version, qint32 magic = 0x0BADBABE)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream encodes variants, type numbers included, according to its version. The version
    // is pinned so that the bytes do not follow the Qt the tests are built with.
    out.setVersion(QDataStream::Qt_4_6);
    out.setByteOrder(QDataStream::BigEndian);
    out << magic << version << map;
    return bytes;
}

// Replaces whatever the file held. A short write counts as failure, and the file is closed when
// the function returns, so the caller can load it at once.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An empty array means either an empty file or one that could not be opened, so callers have to
// check the size or the content.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the names in row order. Nesting does not show in the list, which is why tests also ask for
// parentRow.
QStringList names(const Document &document)
{
    QStringList list;
    for (const Surface *surface : document.surfaces())
        list.append(surface->name());
    return list;
}

// A group "G" holding "M" and a quad "Q" at the top level; one undo step.
void fillDocument(Document &document)
{
    insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"));
    document.beginSurfaceInsertion(1);
    auto *member = new Quad(QStringLiteral("M"));
    // The member goes to row 1 under the group at row 0. The quad inserted next lands at row 2,
    // and the rename below then hits that quad, so the names read G, M, Q2 with only M having a
    // parent. Several tests compare against exactly this list.
    document._insertSurface(1, 0, member);
    document.endSurfaceInsertion();
    insertSurface(document, new Quad(QStringLiteral("Q")));
    document.setName(2, QStringLiteral("Q2"));
    // Reading gives a surface whose visual is not found the default visual:
    // start from it so that a saved and reread project compares equal.
    for (int row = 0; row < document.rowCount(); ++row)
        document.surfaceAt(row)->setVisualId(document.getDefaultVisualId());
}

// Takes ownership: the surface is deleted here, so callers pass a fresh one and must not keep the
// pointer. No document is involved, so several maps can carry the same name, which the tests of
// clashing names rely on.
QVariantMap surfaceMap(Surface *surface, const QString &name)
{
    surface->setName(name);
    const QVariantMap map = surface->toVariantMap();
    delete surface;
    return map;
}


// The first entry of a list of maps whose `key` holds `value`, changed by
// `change`; false when there is none.
template <class Change>
bool changeEntry(QVariantList *list, const QString &key, const QString &value, Change change)
{
    for (QVariant &entry : *list) {
        // toMap gives a copy, so the changed map has to be assigned back to the entry; without
        // that the list would stay as it was.
        QVariantMap map = entry.toMap();
        // An entry without the key reads as an empty string and is passed over for the non-empty
        // values used here.
        if (map.value(key).toString() != value)
            continue;
        change(map);
        entry = map;
        return true;
    }
    return false;
}

// A 3D surface "T" on a model file of the folder, a line surface "L" and a
// composition: each holds integers that size a loop or an allocation.
bool fillSizedDocument(Document &document, const QTemporaryDir &dir, QString *composition)
{
    const QString model = dir.filePath(QStringLiteral("sized.obj"));
    const QString qtz = dir.filePath(QStringLiteral("sized.qtz"));
    // The model is a closed tetrahedron of four vertices and four triangles, and the composition
    // is a property list with an empty root patch: small files, written on the spot, so the test
    // needs no data from outside its folder.
    if (!writeBytes(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n")
        || !writeBytes(qtz, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>rootPatch</key><dict/></dict></plist>\n"))
        return false;
    // The model has to be in the document's list first, because the surface takes its mesh path
    // from the entry at the returned row. A negative row means that it was not added.
    const int meshRow = document.addMesh3DFile(model);
    if (meshRow < 0)
        return false;
    auto *surface3D = new Surface3D;
    surface3D->setMeshPath(document.mesh3DFiles()->entry(meshRow));
    insertSurface(document, surface3D, QStringLiteral("T"));
    insertSurface(document, new LineContainer(QStringLiteral("L")));
    document.importVisuals({qtz});
    *composition = qtz;
    // Success of the import is judged by looking the visual up. The same url later finds its entry
    // in the saved map and the visual in the reopened document.
    return document.mediaModel()->visualByUrl(qtz) != nullptr;
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data is not a test itself: it
// fills the table for the slot of the same name, which then runs once per row. The slots do not
// depend on each other's files, as each one writes what it reads.
class TestProject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test and again for each data row. When the check fails the
    // test body is skipped, so no test goes on without its folder.
    void init()
    {
        QVERIFY(m_dir.isValid());
    }

    void savedFileStartsWithMagicAndVersion()
    {
        Document document;
        fillDocument(document);
        document.addOutput();
        // The document must be modified before the save, otherwise the check after it, that saving
        // cleared the flag, would prove nothing.
        QVERIFY(document.isModified());
        const QString path = m_dir.filePath(QStringLiteral("header.kor"));
        QVERIFY(document.saveProject(path));
        const QByteArray bytes = readBytes(path);
        QCOMPARE(bytes.left(8), QByteArray::fromHex("0BADBABE00000005"));
        // The output's pictures: user type 127, not null, named "FilePath".
        QVERIFY(bytes.contains(QByteArray::fromHex("0000007f000000000946696c655061746800")));
        QVERIFY(!document.isModified());
        QVERIFY(savedProjectMap(path).contains(QStringLiteral("surfaces")));
    }

    // Fills many kinds of state with values chosen by the test, saves, loads and saves again. The
    // checks in between name the part that went wrong; the comparison of the two maps at the end
    // also covers fields nobody listed here.
    void saveLoadSaveGivesTheSameMap()
    {
        const QString first = m_dir.filePath(QStringLiteral("first.kor"));
        const QString second = m_dir.filePath(QStringLiteral("second.kor"));
        {
            Document document;
            fillDocument(document);
            document.addOutput();
            document._setStageSize(1280, 720);
            document._setOutputRatio(16, 9);
            document._setMediaRatio(true, 4, 3);
            document._setStageBackgroundOpacity(0.25);
            // The selection group holds persistent indexes to rows 1 and 2, M and Q2. They belong
            // to this document, so the two counted after loading have to be made anew from the
            // file.
            document.selectionGroups().insert(QStringLiteral("Sel"),
                {QPersistentModelIndex(document.index(1)), QPersistentModelIndex(document.index(2))});
            Preset preset;
            preset.name = QStringLiteral("P");
            document.presetModel()->insertPreset(0, preset);
            QVERIFY(document.saveProject(first));
        }

        Document document;
        QVERIFY(document.loadProject(first));
        // Loading changes a great deal in the document but must leave it unmodified, as it then
        // equals its file.
        QVERIFY(!document.isModified());
        QCOMPARE(names(document), QStringList({"G", "M", "Q2"}));
        QCOMPARE(document.parentRow(1), 0);
        QCOMPARE(document.parentRow(2), -1);
        QCOMPARE(document.stageSize(), QSize(1280, 720));
        QCOMPARE(document.outputModel()->rowCount(), 1);
        QCOMPARE(document.presetModel()->rowCount(), 1);
        QCOMPARE(document.selectionGroups().value(QStringLiteral("Sel")).size(), 2);
        QVERIFY(document.saveProject(second));

        const QVariantMap expected = savedProjectMap(first);
        // Two empty maps would compare equal, so the first has to hold something before the
        // comparison means anything.
        QVERIFY(!expected.isEmpty());
        compareVariantMaps(savedProjectMap(second), expected);
    }

    // Saves a project together with its pictures, renames the folder and opens the project at the
    // new place. The old paths no longer exist then, so the pictures are found only if loading
    // resolves them against the folder of the project file.
    void stageFilesSurviveAMovedFolder()
    {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("show/images")));
        const QString folder = m_dir.filePath(QStringLiteral("show"));
        // The listed picture lies beside the project, the shown one in a folder of its own.
        const QString listed = folder + QStringLiteral("/back.png");
        const QString picture = folder + QStringLiteral("/images/stage.png");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        QVERIFY(image.save(listed));
        {
            Document document;
            document.stageBackgrounds()->appendEntry(BackgroundFilePath(listed, true));
            document._setStageBackgroundImage(picture);
            QVERIFY(document.saveProject(folder + QStringLiteral("/show.kor")));
        }
        const QString moved = m_dir.filePath(QStringLiteral("moved"));
        QVERIFY(QDir().rename(folder, moved));

        Document document;
        // The spy is attached before loading, since the signal is sent while the project is read.
        // Only the last emission is compared, which allows earlier ones on the way to the final
        // picture.
        QSignalSpy background(&document, &Document::stageBackgroundChanged);
        QVERIFY(document.loadProject(moved + QStringLiteral("/show.kor")));
        const QString movedPicture = QFileInfo(moved + QStringLiteral("/images/stage.png")).absoluteFilePath();
        QCOMPARE(document.stageBackgroundImage(), movedPicture);
        QCOMPARE(background.last().first().toString(), movedPicture);
        QCOMPARE(document.stageBackgrounds()->userCount(), 1);
        const BackgroundFilePath &entry = document.stageBackgrounds()->userEntries().front();
        QCOMPARE(entry.fileName(), QFileInfo(moved + QStringLiteral("/back.png")).absoluteFilePath());
        QVERIFY(entry.preserveRatio());
    }

    void versions_data()
    {
        // The expected list has two uses: it names the surfaces written to the file and the names
        // looked for after loading. In the row for version 3 the third name is therefore the
        // stored one, not the result.
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("6 reads as 5") << 6 << QStringList({"A", "B"});
        QTest::newRow("5") << 5 << QStringList({"A", "B"});
        QTest::newRow("4") << 4 << QStringList({"A", "B"});
        QTest::newRow("3 renames a duplicate") << 3 << QStringList({"A", "B", "A"});
    }
    void versions()
    {
        QFETCH(int, version);
        QFETCH(QStringList, expected);
        QVariantList surfaces;
        for (const QString &name : expected)
            surfaces.append(surfaceMap(new Quad, name));
        QVariantMap map;
        map.insert(QStringLiteral("surfaces"), surfaces);
        const QString path = m_dir.filePath(QStringLiteral("version.kor"));
        QVERIFY(writeBytes(path, projectBytes(map, version)));

        Document document;
        QVERIFY(document.loadProject(path));
        // The global keeps the number found in the file, so a file of version 6 leaves 6 here
        // although its content is read like version 5.
        QCOMPARE(projectFileVersion, version);
        const QStringList loaded = names(document);
        QCOMPARE(loaded.size(), expected.size());
        QCOMPARE(loaded.mid(0, 2), expected.mid(0, 2));
        // The third surface was stored as a second A. It must still begin with A but differ from
        // it; the exact new name is left open here, while clashingNamesMadeUniqueOnOpen pins the
        // numbering.
        if (expected.size() == 3) {
            QVERIFY(loaded.at(2) != QLatin1String("A"));
            QVERIFY(loaded.at(2).startsWith(QLatin1String("A")));
        }
        // No "outputs": one new output, and the history is empty.
        QCOMPARE(document.outputModel()->rowCount(), 1);
        QCOMPARE(document.undoStack()->count(), 0);
    }

    // A project whose visuals leave out the built-in test cards and that
    // names no edited visual edits the default card, made while loading.
    void visualsWithoutTestCardsEditTheDefaultCard_data()
    {
        QTest::addColumn<bool>("withImage");
        QTest::newRow("no visual") << false;
        QTest::newRow("one image") << true;
    }
    void visualsWithoutTestCardsEditTheDefaultCard()
    {
        QFETCH(bool, withImage);
        QVariantList visuals;
        if (withImage) {
            const QString image = m_dir.filePath(QStringLiteral("red.png"));
            QImage red(8, 6, QImage::Format_RGB32);
            red.fill(Qt::red);
            QVERIFY(red.save(image));
            // A document is needed only to import the picture and produce its saved form. It ends
            // with this block, and the map it gave lives on in the list.
            Document source;
            KVVisual *visual = source.mediaModel()->importVisual(image);
            QVERIFY(visual);
            visuals.append(visual->save(QDir(m_dir.path())));
        }
        // The key "visuals" occurs twice: the project holds a map under it, and that map holds the
        // list under the same key. Files built or altered by hand have to keep both levels.
        QVariantMap visualsMap;
        visualsMap.insert(QStringLiteral("visuals"), visuals);
        QVariantMap map;
        map.insert(QStringLiteral("visuals"), visualsMap);
        map.insert(QStringLiteral("surfaces"), QVariantList{surfaceMap(new Quad, QStringLiteral("A"))});
        const QString path = m_dir.filePath(QStringLiteral("nocards.kor"));
        QVERIFY(writeBytes(path, projectBytes(map, 5)));

        Document document;
        QSignalSpy edited(&document, &Document::editedVisualChanged);
        QVERIFY(document.loadProject(path));
        const int card = document.getDefaultVisualId();
        QVERIFY(card != -1);
        // The default card is not in the file, so finding it by its id shows that loading added
        // it. The edited visual, the last signal and the surface must then all agree on that id.
        QCOMPARE(document.mediaModel()->visualById(card, false)->url(), QStringLiteral(":4x4.png"));
        QCOMPARE(document.editedVisualId(), card);
        QVERIFY(!edited.isEmpty());
        QCOMPARE(edited.last().at(0).toInt(), card);
        QCOMPARE(document.surfaceAt(0)->visualId(), card);
    }

    // Two outputs are saved because a project without any gets one new output on loading. A count
    // of one could not tell a restored output from that fallback.
    void savedOutputsComeBack()
    {
        const QString path = m_dir.filePath(QStringLiteral("outputs.kor"));
        {
            Document document;
            document.addOutput();
            document.addOutput();
            QCOMPARE(document.outputModel()->rowCount(), 2);
            QVERIFY(document.saveProject(path));
        }
        Document document;
        QVERIFY(document.loadProject(path));
        QCOMPARE(document.outputModel()->rowCount(), 2);
    }

    void refusedFilesLeaveTheDocument_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QVariantMap map;
        map.insert(QStringLiteral("surfaces"), QVariantList{surfaceMap(new Quad, QStringLiteral("X"))});
        const QByteArray good = projectBytes(map, 5);
        // Starts from the eight valid header bytes, so the refusal must come from the map and not
        // from the magic or the version.
        QByteArray garbage = good.left(8);
        // One entry whose value names a type number no variant has.
        {
            QDataStream out(&garbage, QIODevice::Append);
            out.setVersion(QDataStream::Qt_4_6);
            out << quint32(1) << QStringLiteral("surfaces") << quint32(0xfffffff0) << qint8(0);
        }
        // After a valid header the map claims 2147483647 entries and the data ends there. Loading
        // has to fail on the missing entries instead of trusting the count.
        QByteArray hugeCount = good.left(8) + QByteArray::fromHex("7fffffff");

        QTest::newRow("other magic") << projectBytes(map, 5, 0x0BADBABF);
        QTest::newRow("version 2") << projectBytes(map, 2);
        // Six bytes hold the whole magic but only half of the version number.
        QTest::newRow("header cut") << good.left(6);
        QTest::newRow("map cut") << good.left(good.size() / 2);
        QTest::newRow("garbage type") << garbage;
        QTest::newRow("huge count") << hugeCount;
        QTest::newRow("empty") << QByteArray();
    }
    // Each file is offered to a document that already holds surfaces, a preset, an output and a
    // history. Refusal has to leave all of that as it was, so loading may not clear or replace
    // anything before the file has been read successfully.
    void refusedFilesLeaveTheDocument()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath(QStringLiteral("bad.kor"));
        QVERIFY(writeBytes(path, bytes));

        Document document;
        fillDocument(document);
        Preset preset;
        preset.name = QStringLiteral("Kept");
        document.presetModel()->insertPreset(0, preset);
        document.addOutput();
        const int outputs = document.outputModel()->rowCount();
        const int steps = document.undoStack()->count();
        // Count and index are kept separately: clearing the stack would change the count, while an
        // undo would move only the index.
        const int index = document.undoStack()->index();
        QVERIFY(document.isModified());

        QVERIFY(!document.loadProject(path));
        QCOMPARE(names(document), QStringList({"G", "M", "Q2"}));
        QCOMPARE(document.parentRow(1), 0);
        QCOMPARE(document.outputModel()->rowCount(), outputs);
        QCOMPARE(document.presetModel()->rowCount(), 1);
        QCOMPARE(document.undoStack()->count(), steps);
        QCOMPARE(document.undoStack()->index(), index);
        QVERIFY(document.isModified());
    }

    // Integers of a project that size a loop or an allocation come back held
    // to the range their control offers, with a log line naming the value
    // read; values inside it come back as they were, without one.
    void sizingIntegersHeldToTheirControlsRanges_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("held");
        // This column holds text that some log line must contain; the first row spells out its
        // beginning too, the others give a part. An empty string means that no line about a held
        // value may appear.
        QTest::addColumn<QString>("logged");
        QTest::newRow("shadow samples of a million")
            << "shadowMapSamples" << QVariant(1000000) << 10
            << "Light \"Light 1\" shadowMapSamples of 1000000 is outside 1..10 and is held to 10";
        QTest::newRow("negative shadow samples")
            << "shadowMapSamples" << QVariant(-3) << 1 << "shadowMapSamples of -3 is outside 1..10";
        // A real far beyond the range of int must still end at the upper bound, 10, and the log
        // shows it as it was read, 1e+300.
        QTest::newRow("shadow samples as a huge real")
            << "shadowMapSamples" << QVariant(1e300) << 10 << "shadowMapSamples of 1e+300 is outside 1..10";
        // Text that is no number ends at the lower bound, 1, and the log repeats the text.
        QTest::newRow("shadow samples as text") << "shadowMapSamples" << QVariant(QStringLiteral("many")) << 1
                                                << "shadowMapSamples of many is outside 1..10";
        QTest::newRow("shadow samples inside the range") << "shadowMapSamples" << QVariant(7) << 7 << QString();
        QTest::newRow("shadow map beyond the finest precision")
            << "shadowMapSize" << QVariant(1 << 30) << 4096 << "shadowMapSize of 1073741824 is outside 32..4096";
        QTest::newRow("shadow map of no size")
            << "shadowMapSize" << QVariant(0) << 32 << "shadowMapSize of 0 is outside 32..4096";
        QTest::newRow("two billion line repeats") << "subdivisions1" << QVariant(2147483647) << 20
                                                  << "Line surface \"L\" subdivisions1 of 2147483647 is outside 0..20";
        QTest::newRow("negative line repeats")
            << "subdivisions0" << QVariant(-5) << 0 << "subdivisions0 of -5 is outside 0..20";
        QTest::newRow("line repeats inside the range") << "subdivisions2" << QVariant(12) << 12 << QString();
        QTest::newRow("composition a million pixels wide")
            << "WIDTH" << QVariant(1000000) << 10000 << "WIDTH of 1000000 is outside 1..10000";
        QTest::newRow("composition of no height")
            << "HEIGHT" << QVariant(0) << 1 << "HEIGHT of 0 is outside 1..10000";
        QTest::newRow("composition height inside the range") << "HEIGHT" << QVariant(720) << 720 << QString();
    }

    // Saves a sound project, replaces one integer in its map, writes the map back and loads it.
    // For example, subdivisions1 is stored as 2147483647; after loading, the line surface must
    // report 20, and the log must name both the value read and the range 0..20.
    void sizingIntegersHeldToTheirControlsRanges()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, stored);
        QFETCH(int, held);
        QFETCH(QString, logged);
        const QString path = m_dir.filePath(QStringLiteral("sized.kor"));
        QString composition;
        {
            Document document;
            QVERIFY(fillSizedDocument(document, m_dir, &composition));
            QVERIFY(document.saveProject(path));
        }

        // The file as another program or a damaged disk left it.
        QVariantMap map = savedProjectMap(path);
        // Lists and maps taken out of a variant are copies. The change is therefore made in the
        // innermost copy and put back level by level; leaving out one of the inserts would write
        // the old value and the test would check nothing.
        QVariantList surfaces = map.value(QStringLiteral("surfaces")).toList();
        QVariantMap visuals = map.value(QStringLiteral("visuals")).toMap();
        QVariantList visualList = visuals.value(QStringLiteral("visuals")).toList();
        // The start of the field name picks the place of the change: the first light of surface T,
        // the settings of line surface L, or, for any other field, the attributes of the
        // composition. The reading part after the load branches the same way and has to be kept in
        // step.
        if (field.startsWith(QLatin1String("shadowMap"))) {
            QVERIFY(changeEntry(&surfaces, QStringLiteral("name"), QStringLiteral("T"), [&](QVariantMap &surface) {
                QVariantList lights = surface.value(QStringLiteral("lights")).toList();
                QVariantMap light = lights.value(0).toMap();
                light.insert(field, stored);
                lights[0] = light;
                surface.insert(QStringLiteral("lights"), lights);
            }));
        } else if (field.startsWith(QLatin1String("subdivisions"))) {
            QVERIFY(changeEntry(&surfaces, QStringLiteral("name"), QStringLiteral("L"), [&](QVariantMap &surface) {
                QVariantMap settings = surface.value(QStringLiteral("settings")).toMap();
                settings.insert(field, stored);
                surface.insert(QStringLiteral("settings"), settings);
            }));
        } else {
            QVERIFY(changeEntry(&visualList, QStringLiteral("url"), composition, [&](QVariantMap &visual) {
                QVariantMap attributes = visual.value(QStringLiteral("attributes")).toMap();
                attributes.insert(field, stored);
                visual.insert(QStringLiteral("attributes"), attributes);
            }));
        }
        map.insert(QStringLiteral("surfaces"), surfaces);
        visuals.insert(QStringLiteral("visuals"), visualList);
        map.insert(QStringLiteral("visuals"), visuals);
        QVERIFY(writeBytes(path, projectBytes(map, 5)));

        DialogResponder responder;
        Document document;
        LogCapture log;
        QVERIFY(document.loadProject(path));
        QCOMPARE(document.rowCount(), 2);
        // Gives null when no surface has the name. A dynamic_cast of null is null again, so one
        // check after the cast covers both a missing surface and one of another type.
        auto named = [&document](const QString &name) -> const Surface * {
            for (const Surface *surface : document.surfaces()) {
                if (surface->name() == name)
                    return surface;
            }
            return nullptr;
        };
        // No row expects -1, so a branch that failed to read a value could not pass by chance.
        int read = -1;
        if (field.startsWith(QLatin1String("shadowMap"))) {
            const auto *surface3D = dynamic_cast<const Surface3D *>(named(QStringLiteral("T")));
            QVERIFY(surface3D && !surface3D->lights().isEmpty());
            const Surface3DLight &light = surface3D->lights().at(0);
            read = field == QLatin1String("shadowMapSize") ? light.shadowMapSize() : light.shadowMapSamples();
        } else if (field.startsWith(QLatin1String("subdivisions"))) {
            const auto *lines = dynamic_cast<const LineContainer *>(named(QStringLiteral("L")));
            QVERIFY(lines);
            // The last digit of the field name is the index, so subdivisions2 is read from
            // position 2.
            read = lines->settings().subdivisions.at(field.right(1).toInt());
        } else {
            const KVVisual *visual = document.mediaModel()->visualByUrl(composition);
            QVERIFY(visual);
            read = visual->storedValues().value(field).toInt();
        }
        QCOMPARE(read, held);
        const QStringList lines = log.texts();
        // Looks for the wording shared by the messages about held values, so a row inside its
        // range also fails when some other field of the sound project is reported.
        const bool heldLine = std::any_of(lines.cbegin(), lines.cend(),
            [](const QString &line) { return line.contains(QLatin1String("is outside")); });
        if (logged.isEmpty()) {
            QVERIFY2(!heldLine, qPrintable(lines.join(QLatin1Char('\n'))));
        } else {
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(logged); }),
                qPrintable(lines.join(QLatin1Char('\n'))));
        }
    }

    void missingFileIsRefused()
    {
        Document document;
        fillDocument(document);
        QVERIFY(!document.loadProject(m_dir.filePath(QStringLiteral("none.kor"))));
        QCOMPARE(document.rowCount(), 3);
    }

    void failedSaveKeepsTheOldFile()
    {
        // Uses a folder of its own, because the test later lists the files in it and other tests
        // leave theirs in the shared one.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("kept.kor"));
        Document document;
        QVERIFY(document.saveProject(path));
        const QByteArray old = readBytes(path);
        QVERIFY(old.size() > 8);
        // Twenty more surfaces make the project larger than the limit of 1000 bytes set below; the
        // size check at the end confirms it. With a smaller project the limited save could
        // succeed.
        for (int i = 0; i < 20; ++i)
            insertSurface(document, new Quad(QStringLiteral("Q")));
        document.setName(0, QStringLiteral("renamed"));
        QVERIFY(document.isModified());
        bool saved = true;
        {
            // The limit is meant for this one save. The block ends it before the file is read
            // again and before the last save, which needs the room.
            FileSizeLimit limit(1000);
            QVERIFY(limit.isActive());
            saved = document.saveProject(path);
        }
        QVERIFY(!saved);
        // A failed save must leave the earlier file byte for byte, keep the document marked as
        // modified and leave no partial file beside it.
        QCOMPARE(readBytes(path), old);
        QVERIFY(document.isModified());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"kept.kor"}));
        // With room again the same project saves.
        QVERIFY(document.saveProject(path));
        QVERIFY(readBytes(path).size() > 1000);
    }

    // Surfaces the factory cannot build and 3D surfaces whose model file is
    // missing leave the list; the relations and links count saved positions.
    void leftOutSurfacesKeepRelationsPaired()
    {
        const QString meshFile = m_dir.filePath(QStringLiteral("object.obj"));
        QVERIFY(writeBytes(meshFile, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
        // The mesh path is written into the map afterwards, so the map can name a model file that
        // does not exist.
        auto surface3DMap = [](const QString &name, const QString &mesh) {
            QVariantMap map = surfaceMap(new Surface3D, name);
            QVariantMap meshPath;
            meshPath.insert(QStringLiteral("filepath"), mesh);
            map.insert(QStringLiteral("meshPath"), meshPath);
            return map;
        };
        QVariantMap unknown;
        unknown.insert(QStringLiteral("type"), QStringLiteral("NoSuchKind"));
        const QVariantMap kept3D = surface3DMap(QStringLiteral("S3D"), meshFile);

        QVariantMap map;
        map.insert(QStringLiteral("surfaces"),
            QVariantList{surfaceMap(new SurfaceGroup(false), QStringLiteral("G")),    // 0 -> row 0
                unknown,                                                              // 1 left out
                surface3DMap(QStringLiteral("Lost"), m_dir.filePath("gone.obj")),     // 2 left out
                surfaceMap(new Quad, QStringLiteral("M")),                            // 3 -> row 1, in G
                surfaceMap(new Quad, QStringLiteral("Later")),                        // 4 -> row 2
                kept3D,                                                               // 5 -> row 3
                surfaceMap(new Quad, QStringLiteral("Far")),                          // 6 -> row 4
                surfaceMap(new Quad, QStringLiteral("NotGroup"))});                   // 7 -> row 5
        // Parents are given as positions in the saved list. Entry 3 names 0, so M goes into G.
        // Entry 4 names 6, which comes later, entry 6 names 42, which does not exist, and entry 7
        // names 3, a quad; these three end at the top level. Entry 2 also names G but is itself
        // left out.
        map.insert(QStringLiteral("surfacesRelations"), QVariantList{-1, -1, 0, 0, 6, -1, 42, 3});
        // Of the three links only position 5 is a 3D surface that was loaded, now at row 3.
        // Position 2 was left out and position 7 is a quad, so a single calibration output
        // remains, and saving writes the link as 3.
        map.insert(QStringLiteral("linkedS3Ds"), QVariantList{5, 2, 7});
        map.insert(QStringLiteral("linkedOutputs"), QVariantList{0, 0});
        // The project holds no presets, so this number points at nothing and must end in no
        // selection.
        map.insert(QStringLiteral("selectedPreset"), 3);
        const QString path = m_dir.filePath(QStringLiteral("skipped.kor"));
        QVERIFY(writeBytes(path, projectBytes(map, 5)));

        Document document;
        DialogResponder responder;
        // One answer is queued for the one dialog expected, about the missing model. The surface
        // of unknown type is dropped without a message of its own.
        responder.queue(QMessageBox::Ok);
        QVERIFY(document.loadProject(path));
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("Missing 3D object file"));
        QVERIFY(responder.messages.first().text.contains(QStringLiteral("gone.obj")));

        QCOMPARE(names(document), QStringList({"G", "M", "Later", "S3D", "Far", "NotGroup"}));
        QCOMPARE(document.parentRow(1), 0);
        QCOMPARE(document.parentRow(2), -1);  // a parent later in the list
        QCOMPARE(document.parentRow(4), -1);  // out of range
        QCOMPARE(document.parentRow(5), -1);  // a quad is no group
        QCOMPARE(document.calibrationOutputs().size(), 1);
        QCOMPARE(document.calibrationOutputs().firstKey(), document.surface3DAt(3));
        QVERIFY(!document.presetModel()->selectionModel()->hasSelection());

        // The 3D surface is saved back as it was read, its model file listed once.
        const QString again = m_dir.filePath(QStringLiteral("again.kor"));
        QVERIFY(document.saveProject(again));
        const QVariantMap saved = savedProjectMap(again);
        const QVariantList surfaces = saved.value(QStringLiteral("surfaces")).toList();
        QCOMPARE(surfaces.size(), 6);
        // Its visual id was none, so it now shows the default visual.
        QVariantMap expected3D = kept3D;
        expected3D.insert(QStringLiteral("visualId"), document.getDefaultVisualId());
        compareVariantMaps(surfaces.at(3).toMap(), expected3D);
        // A failed check inside compareVariantMaps returns only from that function, so the test
        // has to ask for the failure itself before going on.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(saved.value(QStringLiteral("meshes3D")).toList().size(), 1);
        QCOMPARE(saved.value(QStringLiteral("linkedS3Ds")).toList(), QVariantList{3});
        QCOMPARE(saved.value(QStringLiteral("surfacesRelations")).toList(), QVariantList({-1, 0, -1, -1, -1, -1}));
    }

    // Thousands of surfaces of two names: each clash takes the first free
    // number of its base, counting from 1, as one at a time would.
    void clashingNamesMadeUniqueOnOpen()
    {
        const int count = 2000;
        QVariantList surfaces;
        // The names alternate. The first two surfaces keep Quad 1 and Quad 5; the next ones clash
        // and become Quad 2, Quad 3 and Quad 4, and then Quad 6, because 5 is taken. The 2000
        // names therefore end with Quad 2000.
        for (int i = 0; i < count; ++i)
            surfaces.append(surfaceMap(new Quad, i % 2 == 0 ? QStringLiteral("Quad 1") : QStringLiteral("Quad 5")));
        QVariantMap map;
        map.insert(QStringLiteral("surfaces"), surfaces);
        const QString path = m_dir.filePath(QStringLiteral("clashing.kor"));
        QVERIFY(writeBytes(path, projectBytes(map, 5)));

        Document document;
        QVERIFY(document.loadProject(path));
        QStringList expected{QStringLiteral("Quad 1"), QStringLiteral("Quad 5")};
        for (int number = 2; expected.size() < count; ++number) {
            if (number != 5)
                expected.append(QStringLiteral("Quad %1").arg(number));
        }
        QCOMPARE(names(document), expected);
    }

    // Opening a project reads the surface list by name a number of times
    // that grows with the count of surfaces, not with its square: a name no
    // surface carries yet, and the row a surface was just put at, answer
    // without a search. Old projects may hold one name many times.
    void openingReadsTheListByNameLinearly_data()
    {
        QTest::addColumn<bool>("alike");
        QTest::newRow("distinct names") << false;
        QTest::newRow("one name for all") << true;
    }

    void openingReadsTheListByNameLinearly()
    {
        QFETCH(bool, alike);
        const QString path = m_dir.filePath(QStringLiteral("many.kor"));
        // Returns -1 on failure, since QVERIFY leaves with a plain return and cannot be used in a
        // lambda that gives a value. Both counts are checked to be non-negative before they are
        // compared.
        auto readsToOpen = [&](int count) -> qint64 {
            QVariantList surfaces;
            for (int i = 0; i < count; ++i)
                surfaces.append(surfaceMap(new Quad, alike ? QStringLiteral("Q") : QStringLiteral("Q%1").arg(i)));
            QVariantMap map;
            map.insert(QStringLiteral("surfaces"), surfaces);
            if (!writeBytes(path, projectBytes(map, 5)))
                return -1;
            Document document;
            // The count is taken after the document is built, so the difference covers loading
            // alone.
            const qint64 before = document.surfaceNameSearchReads();
            if (!document.loadProject(path) || document.rowCount() != count)
                return -1;
            return document.surfaceNameSearchReads() - before;
        };
        // With 400 surfaces against 100, linear work grows about four times and quadratic work
        // about sixteen. If 100 surfaces took 100 reads, 400 could take up to 408; the 8 leaves
        // room for small fixed costs, also when the first count is near zero.
        const qint64 few = readsToOpen(100);
        const qint64 many = readsToOpen(400);
        QVERIFY(few >= 0);
        QVERIFY(many >= 0);
        // Four times the surfaces: at most about four times the reads.
        QVERIFY2(many <= 4 * few + 8,
            qPrintable(QStringLiteral("%1 reads for 100 surfaces, %2 for 400").arg(few).arg(many)));
    }

    void presetRelationsCountSavedPositions()
    {
        QVariantMap unknown;
        unknown.insert(QStringLiteral("type"), QStringLiteral("NoSuchKind"));
        QVariantMap stored;
        stored.insert(QStringLiteral("name"), QStringLiteral("P"));
        stored.insert(QStringLiteral("surfaces"),
            QVariantList{unknown, surfaceMap(new SurfaceGroup(false), QStringLiteral("G")),
                surfaceMap(new Quad, QStringLiteral("M")), surfaceMap(new Quad, QStringLiteral("N"))});
        // Saved positions are 0 for the unknown surface, 1 for G, 2 for M and 3 for N. M names 1
        // and N names 0. Once the unknown one is dropped, G, M and N stand at 0, 1 and 2, so M's
        // parent becomes 0 and N has none. Using the saved numbers unchanged would make M its own
        // parent and put N into G.
        stored.insert(QStringLiteral("surfacesRelations"), QVariantList{-1, -1, 1, 0});
        QVariantMap map;
        map.insert(QStringLiteral("presets"), QVariantList{stored});
        map.insert(QStringLiteral("selectedPreset"), 0);
        const QString path = m_dir.filePath(QStringLiteral("preset.kor"));
        QVERIFY(writeBytes(path, projectBytes(map, 5)));

        Document document;
        QVERIFY(document.loadProject(path));
        QCOMPARE(document.presetModel()->rowCount(), 1);
        const Preset &preset = document.presetModel()->presets().first();
        QCOMPARE(preset.surfaces.size(), 3);
        QCOMPARE(preset.parentIndex(1), 0);   // M in G
        QCOMPARE(preset.parentIndex(2), -1);  // its parent was left out
        QCOMPARE(document.presetModel()->selectionModel()->currentIndex().row(), 0);
    }

private:
    // Lives as long as the test object and is removed with it, so files of earlier tests and data
    // rows are still there while later ones run. A new test needs a file name of its own or has to
    // write the file before reading it.
    QTemporaryDir m_dir;
};

// The generated moc source is included below because the class with Q_OBJECT is declared in this
// source file and not in a header; without it the meta-object code of the class would not be
// built.
KORVALITE_TEST_MAIN(TestProject)
#include "tst_project.moc"
