/*
 * Tests the list models for stage pictures and 3D mesh files: which rows they hold, what they
 * answer for a role, and how they are read from and written to variant lists. init() gives each
 * test a new temporary folder and names it to the relinking handler as the project folder, and
 * writeFile() puts the files there that entries need in order to exist. Picture tests start from
 * pictureList(), whose built-in "None" takes row 0, so user files begin at row 1. The last test
 * follows the same lists through OutputModel's save, clear and load.
 */
#include "core/resourcemodels.h"

#include "core/filepath.h"
#include "core/relinking.h"
#include "document/outputmodel.h"
#include "surface3d/mesh3dfilepath.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

namespace {

// Creates the parent folders and replaces an existing file. The default text also stands in for
// pictures, as these lists ask whether a file exists and not whether it is an image. A failed
// check returns from this helper but not from the test that called it.
void writeFile(const QString &path, const QByteArray &contents = QByteArray("text\n"))
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), qint64(contents.size()));
}

// The stage picture list as the document builds it: "None" first.
std::unique_ptr<FileListModel<BackgroundFilePath>> pictureList()
{
    auto model = std::make_unique<FileListModel<BackgroundFilePath>>();
    // The second argument is the preserve-ratio flag, which is read back from entry 0 in the tests
    // below.
    model->addBuiltInEntry(BackgroundFilePath("None", true));
    return model;
}

QStringList displayColumn(const QAbstractItemModel &model)
{
    // data() is called without a role and so answers for Qt::DisplayRole, the text a view would
    // show.
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.data(model.index(row, 0)).toString();
    return names;
}

// The role numbers are written out here rather than taken from the model, so they have to match
// its own: renumbering the roles there makes these tests fail.
const int BuiltInRole = Qt::UserRole + 100;
const int Mesh3DRole = Qt::UserRole + 101;

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private:
    // Owned by the class and valid just between init() and cleanup(). It is null while a _data
    // slot runs, since QTest calls that before init(), so root() must not be used there.
    QTemporaryDir *m_dir = nullptr;
    QString root() const { return m_dir->path(); }

private Q_SLOTS:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        // The handler is a shared instance. Without this call it would still hold the folder of
        // the previous test, which cleanup() has deleted.
        DocumentResourcesRelinkingHandler::instance()->setProjectFolders(QDir(root()), QDir(root()));
    }

    void cleanup()
    {
        // Destroying the QTemporaryDir also removes the folder and all the files that the test
        // wrote.
        delete m_dir;
        m_dir = nullptr;
    }

    void builtInEntriesComeFirst()
    {
        auto model = pictureList();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->data(model->index(0, 0)), QVariant("None"));
        QCOMPARE(model->data(model->index(0, 0), BuiltInRole), QVariant(true));
        QVERIFY(model->entry(0).preserveRatio());

        writeFile(root() + "/pics/back.png");
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        model->appendEntry(BackgroundFilePath(root() + "/pics/back.png"));
        QCOMPARE(inserted.size(), 1);
        // rowsInserted carries the parent, the first row and the last row. Both being 1 means one
        // row, placed directly after "None".
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(inserted.first().at(2).toInt(), 1);
        QCOMPARE(model->rowCount(), 2);
        // For a file that exists the shown text is the bare file name, without its folder.
        QCOMPARE(model->data(model->index(1, 0)), QVariant("back.png"));
        QCOMPARE(model->data(model->index(1, 0), BuiltInRole), QVariant(false));
    }

    void dataOfOtherRolesIsInvalid_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        // Row 0 is the built-in entry and row 1 the user file, so both kinds of row are asked for
        // a role that the list does not serve.
        QTest::newRow("edit role") << 1 << int(Qt::EditRole);
        QTest::newRow("decoration role") << 0 << int(Qt::DecorationRole);
        QTest::newRow("mesh role on a picture list") << 0 << Mesh3DRole;
    }

    void dataOfOtherRolesIsInvalid()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        auto model = pictureList();
        writeFile(root() + "/a.png");
        model->appendEntry(BackgroundFilePath(root() + "/a.png"));
        QVERIFY(!model->data(model->index(row, 0), role).isValid());
    }

    void dataOfBadIndexesIsInvalid()
    {
        writeFile(root() + "/a.png");
        auto model = pictureList();
        model->appendEntry(BackgroundFilePath(root() + "/a.png"));
        // Taken while row 1 exists and used after it is gone. The index still says row 1 and names
        // this model, so data() has to compare the row with the current count.
        const QModelIndex stale = model->index(1, 0);
        QVERIFY(model->removeRows(1, 1));
        // A view may still hold the index of a removed row.
        QVERIFY(!model->data(stale, Qt::DisplayRole).isValid());
        QVERIFY(!model->data(stale, BuiltInRole).isValid());
        QVERIFY(!model->data(QModelIndex(), Qt::DisplayRole).isValid());

        auto other = pictureList();
        // Row 0 exists in both lists, so nothing but the model that the index belongs to can make
        // this answer invalid.
        QVERIFY(!model->data(other->index(0, 0), Qt::DisplayRole).isValid());
    }

    void indexOfSearchesBuiltInThenUserEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("row");
        QTest::newRow("equal to the built-in entry") << "None" << 0;
        // The @ stands for the temporary folder, which does not exist yet when the data rows are
        // made. The test puts the path in, so "@/a.png" becomes root() + "/a.png".
        QTest::newRow("first user file") << "@/a.png" << 1;
        QTest::newRow("second user file") << "@/b.png" << 2;
        QTest::newRow("unknown file") << "@/c.png" << -1;
        // Entries are compared by their text: neither the "./" nor the case of the letter is
        // evened out, even where the file system would open the same file.
        QTest::newRow("same file under another spelling stays unequal") << "@/./A.png" << -1;
    }

    void indexOfSearchesBuiltInThenUserEntries()
    {
        QFETCH(QString, name);
        QFETCH(int, row);
        writeFile(root() + "/a.png");
        writeFile(root() + "/b.png");
        auto model = pictureList();
        model->appendEntry(BackgroundFilePath(root() + "/a.png"));
        model->appendEntry(BackgroundFilePath(root() + "/b.png"));
        // "None" holds no @ and passes through unchanged. The rows found count the built-in entry,
        // so the first user file is 1 and not 0.
        QCOMPARE(model->indexOf(BackgroundFilePath(name.replace('@', root()))), row);
    }

    void fromVariantListKeepsExistingFilesOnly()
    {
        writeFile(root() + "/a.png");
        writeFile(root() + "/old.png");
        auto model = pictureList();
        model->appendEntry(BackgroundFilePath(root() + "/old.png"));
        // The spies are made after old.png was appended, so they count what reading the list does
        // and nothing before it.
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);

        const QVariantList list{QVariantMap{{"filepath", root() + "/a.png"}, {"preserveRatio", true}},
            QVariantMap{{"filepath", root() + "/missing.png"}, {"preserveRatio", false}}};
        // The result is true although missing.png is dropped: a file that is gone does not make
        // the reading fail. The old user row is replaced, not added to, which gives one removal of
        // row 1 and one insertion.
        QVERIFY(model->fromVariantList(list));
        QCOMPARE(displayColumn(*model), (QStringList{"None", "a.png"}));
        QVERIFY(model->entry(1).preserveRatio());
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(removed.first().at(2).toInt(), 1);
        QCOMPARE(inserted.size(), 1);

        const QVariantList written = model->toVariantList();
        // Neither the built-in "None" nor the dropped file is written, so reading the result again
        // does not double the built-in row.
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.first().toMap(),
            (QVariantMap{{"filepath", root() + "/a.png"}, {"preserveRatio", true}}));
    }

    void fromVariantListOfAnEmptyListKeepsTheBuiltInRows()
    {
        writeFile(root() + "/a.png");
        auto model = pictureList();
        model->appendEntry(BackgroundFilePath(root() + "/a.png"));
        // An empty list is a valid one: it succeeds and takes the user rows away.
        QVERIFY(model->fromVariantList(QVariantList()));
        QCOMPARE(displayColumn(*model), QStringList{"None"});
        QVERIFY(model->toVariantList().isEmpty());
    }

    void fromVariantListReadsPicturesWithoutAsking()
    {
        // Has to exist before the list is read in order to record the messages shown meanwhile. A
        // missing picture is dropped without one, unlike the mesh files further down.
        DialogResponder responder;
        auto model = pictureList();
        model->fromVariantList(QVariantList{QVariantMap{{"filepath", "/gone/a.png"}}});
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(responder.messages.isEmpty());
    }

    void removeRowsRefusesBuiltInRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("left");
        // The list has 3 rows, with "None" at row 0. A removal needs a count of at least 1, a
        // first row of at least 1 and an end inside the list. From row 2 a count of 2 would end at
        // 4, so it is refused whole and not cut down to the row that exists.
        QTest::newRow("start on the built-in row") << 0 << 1 << false << QStringList{"None", "a.png", "b.png"};
        QTest::newRow("start on the built-in row, reaching into user rows")
            << 0 << 2 << false << QStringList{"None", "a.png", "b.png"};
        QTest::newRow("first user row") << 1 << 1 << true << QStringList{"None", "b.png"};
        QTest::newRow("both user rows") << 1 << 2 << true << QStringList{"None"};
        QTest::newRow("last user row") << 2 << 1 << true << QStringList{"None", "a.png"};
        QTest::newRow("reaching past the last row") << 2 << 2 << false << QStringList{"None", "a.png", "b.png"};
        QTest::newRow("nothing to remove") << 1 << 0 << false << QStringList{"None", "a.png", "b.png"};
    }

    void removeRowsRefusesBuiltInRows()
    {
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(bool, removed);
        QFETCH(QStringList, left);
        writeFile(root() + "/a.png");
        writeFile(root() + "/b.png");
        auto model = pictureList();
        model->appendEntry(BackgroundFilePath(root() + "/a.png"));
        model->appendEntry(BackgroundFilePath(root() + "/b.png"));
        QSignalSpy aboutToBeRemoved(model.get(), &QAbstractItemModel::rowsAboutToBeRemoved);
        QCOMPARE(model->removeRows(row, count), removed);
        // A refused call must not announce a removal either, as views prepare for the change on
        // this signal.
        QCOMPARE(aboutToBeRemoved.size(), removed ? 1 : 0);
        QCOMPARE(displayColumn(*model), left);
    }

    void displayOfAFileDeletedAfterLoadingIsTheWholePath()
    {
        writeFile(root() + "/pics/a.png");
        auto model = pictureList();
        model->fromVariantList(QVariantList{QVariantMap{{"filepath", root() + "/pics/a.png"}}});
        QCOMPARE(model->data(model->index(1, 0)), QVariant("a.png"));
        QVERIFY(QFile::remove(root() + "/pics/a.png"));
        // The file is looked up again when the text is asked for. The row stays, and the whole
        // path now tells the user which file is gone.
        QCOMPARE(model->data(model->index(1, 0)), QVariant(root() + "/pics/a.png"));
    }

    void clearUserEntriesKeepsBuiltInEntries()
    {
        writeFile(root() + "/a.png");
        auto model = pictureList();
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        model->clearUserEntries();
        // With no user rows there is nothing to announce, so clearing stays silent.
        QCOMPARE(removed.size(), 0);
        model->appendEntry(BackgroundFilePath(root() + "/a.png"));
        model->clearUserEntries();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(displayColumn(*model), QStringList{"None"});
    }

    void meshRoleGivesTheRowsMesh()
    {
        Mesh3DFileModel model;
        Mesh3DFilePath box("Box");
        // "Box" names no file, so the entry cannot load anything and gets its meshes by hand
        // below.
        QVERIFY(!box.exists());
        QSharedDataPointer<Mesh3D> mesh(new Mesh3D);
        QSharedDataPointer<Mesh2D> uvMesh;
        // Fills uvMesh from the 3D mesh. The check that follows matters because a null pointer
        // would otherwise go into the entry unnoticed.
        Mesh2D::create(mesh, &uvMesh);
        QVERIFY(uvMesh);
        box.setMeshes(mesh, uvMesh);
        model.addBuiltInEntry(box);

        writeFile(root() + "/model.obj", "v 0 0 0\n");
        model.appendEntry(Mesh3DFilePath(root() + "/model.obj"));

        QCOMPARE(displayColumn(model), (QStringList{"Box", "model.obj"}));
        QCOMPARE(model.data(model.index(0, 0), BuiltInRole), QVariant(true));
        QCOMPARE(model.data(model.index(1, 0), BuiltInRole), QVariant(false));

        const QVariant boxMesh = model.data(model.index(0, 0), Mesh3DRole);
        QVERIFY(boxMesh.isValid());
        // The type name is checked first, because value() on a variant of another type gives a
        // null pointer instead of an error.
        QCOMPARE(QByteArray(boxMesh.typeName()), QByteArray("QSharedDataPointer<Mesh3D>"));
        // The very mesh the entry holds, shared, not a copy.
        QVERIFY(boxMesh.value<QSharedDataPointer<Mesh3D>>().constData() == mesh.constData());
        // Row 2 lies past the two rows, so the index itself is already invalid.
        QVERIFY(!model.data(model.index(2, 0), Mesh3DRole).isValid());
    }

    void meshFilesAreRelinkedWhenAListIsRead()
    {
        DialogResponder responder;
        Mesh3DFileModel model;
        writeFile(root() + "/found/model.obj", "v 0 0 0\n");
        // The answers are used up in this order: Yes to looking for model.obj, the file picked for
        // it, then No for other.obj. Two missing files thus give two messages, and the one refused
        // is dropped.
        responder.queue(QMessageBox::Yes);
        responder.queue(QStringList{root() + "/found/model.obj"});
        responder.queue(QMessageBox::No);
        model.fromVariantList(QVariantList{QVariantMap{{"filepath", "/gone/model.obj"}},
            QVariantMap{{"filepath", "/gone/other.obj"}}});
        QCOMPARE(responder.messages.size(), 2);
        QCOMPARE(displayColumn(model), QStringList{"model.obj"});
        // This model has no built-in entry, so the relinked file is row 0. The list written below
        // must hold the path found and not the one that was read.
        QCOMPARE(model.entry(0).fileName(), root() + "/found/model.obj");
        QCOMPARE(model.toVariantList(),
            (QVariantList{QVariantMap{{"filepath", root() + "/found/model.obj"}}}));
        QCOMPARE(responder.unexpected, 0);
    }

    void meshFileCopiesShareTheirMeshes()
    {
        Mesh3DFilePath entry("Box");
        entry.setMeshes(QSharedDataPointer<Mesh3D>(new Mesh3D), QSharedDataPointer<Mesh2D>(new Mesh2D));
        const Mesh3DFilePath copy(entry);
        // constData() reads the pointers without detaching. Equal addresses show that copying an
        // entry does not copy its meshes.
        QVERIFY(copy.mesh3D().constData() == entry.mesh3D().constData());
        QVERIFY(copy.mesh2D().constData() == entry.mesh2D().constData());
    }

    void binaryMeshFileIsNeverLoaded()
    {
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end. The file exists, yet the entry must hold null for both meshes.
        writeFile(root() + "/model.3ds", QByteArray("MM\0\0", 4));
        const Mesh3DFilePath entry(root() + "/model.3ds");
        QVERIFY(entry.exists());
        QVERIFY(!entry.mesh3D());
        QVERIFY(!entry.mesh2D());
    }

    void outputPictureListsKeepTheirNoneRows()
    {
        OutputModel outputs(nullptr, nullptr);
        QCOMPARE(displayColumn(outputs.backgroundFiles()), QStringList{"None"});
        QCOMPARE(displayColumn(outputs.maskFiles()), QStringList{"None"});
        QVERIFY(outputs.backgroundFiles().entry(0).preserveRatio());

        writeFile(root() + "/back.png");
        writeFile(root() + "/mask.png");
        // Just the background gets the preserve-ratio flag, which the last line reads back after
        // the round trip.
        outputs.backgroundFiles().appendEntry(BackgroundFilePath(root() + "/back.png", true));
        outputs.maskFiles().appendEntry(BackgroundFilePath(root() + "/mask.png"));
        const QVariantMap setup = outputs.toVariantMap();
        // One entry for each list: the "None" rows are not part of the saved setup, and the model
        // brings them itself.
        QCOMPARE(setup.value("backgrounds").toList().size(), 1);
        QCOMPARE(setup.value("masks").toList().size(), 1);

        // Clearing drops the user files but keeps "None", so the load that follows adds behind a
        // row that is already there.
        outputs.clear();
        QCOMPARE(displayColumn(outputs.backgroundFiles()), QStringList{"None"});
        QCOMPARE(displayColumn(outputs.maskFiles()), QStringList{"None"});

        outputs.fromVariantMap(setup);
        QCOMPARE(displayColumn(outputs.backgroundFiles()), (QStringList{"None", "back.png"}));
        QCOMPARE(displayColumn(outputs.maskFiles()), (QStringList{"None", "mask.png"}));
        QVERIFY(outputs.backgroundFiles().entry(1).preserveRatio());
    }
};

KORVALITE_TEST_MAIN(TestResources)
#include "tst_resources.moc"
