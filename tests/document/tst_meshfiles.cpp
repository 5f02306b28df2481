// The document's 3D model files: adding and removing them as undo steps,
// new 3D surfaces on them (placed in the preview the main window reports),
// dropped OBJ files, the meshes every 3D surface is given when it enters
// the document, and a model file read once however many records name it.
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "core/geometry.h"
#include "core/installable.h"
#include "core/profiling.h"
#include "core/variantstream.h"
#include "document/document.h"
#include "document/newsurfacevisual.h"
#include "surface3d/mesh3d.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/variantcompare.h"
#include "tests/surface3d/meshtestsupport.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// The main window's part: the preview's visible rectangle and stage size.
class FakePreview : public NewSurfaceVisual
{
public:
    int visualIdForNewSurface(const Document &document) const override { return document.getDefaultVisualId(); }
    bool previewPlacement(const Document &, QRectF *visible, QSizeF *stageSize) const override
    {
        *visible = m_visible;
        *stageSize = m_stage;
        return true;
    }

    QRectF m_visible = QRectF(100, 50, 400, 300);
    QSizeF m_stage = QSizeF(800, 600);
};

// A box OBJ of that name in the folder; its path.
QString writeBox(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    MeshTest::writeFile(path, MeshTest::boxObj({0.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 1.0f}));
    return path;
}

bool near(const QVector3D &a, const QVector3D &b)
{
    return (a - b).length() < 1e-4f;
}

// Model files read so far in this process: every read is timed under this name.
int modelReads()
{
    return profilingTable()->entry(qHash(QStringLiteral("GXL3D Load Model"), 0)).count;
}

std::unique_ptr<QMimeData> urlsOf(const QStringList &paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

} // namespace

class TestMeshFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<Document> m_document;
    FakePreview m_preview;
    QTemporaryDir m_dir;

    QUndoStack *stack() const { return m_document->undoStack(); }
    Mesh3DFileModel *files() const { return m_document->mesh3DFiles(); }

    QStringList surfaceNames() const
    {
        QStringList names;
        for (int row = 0; row < m_document->rowCount(); ++row)
            names << m_document->surfaceAt(row)->name();
        return names;
    }

    // Every 3D surface of the document holds meshes made from its file's.
    bool every3DSurfaceHasMeshes() const
    {
        for (int row = 0; row < m_document->rowCount(); ++row) {
            const Surface3D *surface = m_document->surface3DAt(row);
            if (surface && (!surface->mesh3D() || !surface->mesh2D()))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
        CFInstallable<NewSurfaceVisual>::install(&m_preview);
        m_document.reset(new Document);
    }

    void cleanup()
    {
        m_document.reset();
        CFInstallable<NewSurfaceVisual>::install(nullptr);
    }

    // The same file twice: one row, one step; both calls give that row. Its
    // undo takes the row away, its redo brings the same loaded meshes back.
    void aFileAddedTwiceIsOneRow()
    {
        const QString path = writeBox(m_dir, QStringLiteral("twice.obj"));
        const int rows = files()->rowCount();
        const int row = m_document->addMesh3DFile(path);
        QCOMPARE(row, rows);
        QCOMPARE(m_document->addMesh3DFile(path), row);
        QCOMPARE(files()->rowCount(), rows + 1);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("Add 3D Mesh"));
        const Mesh3D *loaded = files()->entry(row).mesh3D().constData();
        QVERIFY(loaded);
        QCOMPARE(m_document->mesh3DOfFile(FilePath(path)).constData(), loaded);

        stack()->undo();
        QCOMPARE(files()->rowCount(), rows);
        QCOMPARE(m_document->mesh3DFileIndex(FilePath(path)), -1);
        QVERIFY(!m_document->mesh3DOfFile(FilePath(path)));
        stack()->redo();
        QCOMPARE(m_document->mesh3DFileIndex(FilePath(path)), row);
        QCOMPARE(files()->entry(row).mesh3D().constData(), loaded);
    }

    void aFileThatDoesNotLoadIsNoRow_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("no vertex") << QByteArray("# nothing\n") << true;
        QTest::newRow("binary") << QByteArray("v 0 0 0\0\1\2", 11) << true;
    }
    void aFileThatDoesNotLoadIsNoRow()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        const QString path = m_dir.filePath(QStringLiteral("bad.obj"));
        QFile::remove(path);
        if (create)
            QVERIFY(MeshTest::writeFile(path, content));
        const int rows = files()->rowCount();
        QCOMPARE(m_document->addMesh3DFile(path), -1);
        QCOMPARE(files()->rowCount(), rows);
        QCOMPARE(stack()->count(), 0);
    }

    // Removal is one step whose undo lists the file again; the built-in
    // meshes are no files and stay.
    void removingAFile()
    {
        const QString path = writeBox(m_dir, QStringLiteral("removed.obj"));
        const int row = m_document->addMesh3DFile(path);
        const int rows = files()->rowCount();
        m_document->removeMesh3DFile(row);
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(stack()->text(1), QStringLiteral("Remove 3D Mesh"));
        QCOMPARE(files()->rowCount(), rows - 1);
        stack()->undo();
        QCOMPARE(m_document->mesh3DFileIndex(FilePath(path)), row);
        QVERIFY(files()->entry(row).mesh3D());

        m_document->removeMesh3DFile(0);
        m_document->removeMesh3DFile(files()->rowCount());
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(files()->entry(0).fileName(), QStringLiteral("Box"));
    }

    // A new 3D surface: scale 1.5, the file without meshes of its own until
    // the add gives it the model's, a UV rectangle of the media's ratio and
    // its position at the middle of the visible part of the preview.
    void addSurface3DPlacesTheSurface()
    {
        const QString path = writeBox(m_dir, QStringLiteral("placed.obj"));
        const int row = m_document->addMesh3DFile(path);
        m_document->addSurface3D(row);
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(stack()->text(1), QStringLiteral("Add 3D Surface"));
        Surface3D *surface = m_document->surface3DAt(0);
        QVERIFY(surface);
        QCOMPARE(surface->name(), QStringLiteral("3D Surface 1"));
        QCOMPARE(surface->scale(), 1.5);
        QCOMPARE(surface->visualId(), m_document->getDefaultVisualId());
        QCOMPARE(surface->meshPath().fileName(), files()->entry(row).fileName());
        QVERIFY(surface->mesh3D());
        // The surface's own copy, not the file's.
        QVERIFY(surface->mesh3D().constData() != files()->entry(row).mesh3D().constData());
        const double ratio = m_document->mediaRatioForSurface(surface);
        QCOMPARE(surface->uvs(), QPolygonF({QPointF(0.5 - ratio / 2, 0.0), QPointF(0.5 + ratio / 2, 0.0),
                                     QPointF(0.5 + ratio / 2, 1.0), QPointF(0.5 - ratio / 2, 1.0)}));
        QCOMPARE(surface->position(), scenePointToNormalized(QPointF(300, 200), QSizeF(800, 600), false));
        QVERIFY(m_document->isMesh3DFileUsed(row));
        QVERIFY(!m_document->isMesh3DFileUsed(0));
    }

    // Without a mesh at the row, or without a preview, nothing is added.
    void addSurface3DWithoutMeshOrPreview_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("preview");
        QTest::newRow("row -1") << -1 << true;
        QTest::newRow("row past the model") << 1 << true;
        QTest::newRow("no preview") << 0 << false;
    }
    void addSurface3DWithoutMeshOrPreview()
    {
        QFETCH(int, row);
        QFETCH(bool, preview);
        if (!preview)
            CFInstallable<NewSurfaceVisual>::install(nullptr);
        m_document->addTriangle();
        m_document->addSurface3D(row);
        m_document->addSurface3DFromMeshFile(row);
        QCOMPARE(m_document->rowCount(), 1);
        QCOMPARE(stack()->count(), 1);
        // No other surface is renamed in the new one's place.
        QCOMPARE(surfaceNames(), QStringList{QStringLiteral("Triangle 1")});
    }

    // Suffixes compare in lower case; a file given twice in one drop is one
    // mesh row with two surfaces, named after the file.
    void drops_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("newFiles");
        QTest::addColumn<QStringList>("surfaces");
        QTest::newRow("capitals") << QStringList{"CUBE.OBJ"} << true << 1 << QStringList{"CUBE"};
        QTest::newRow(".obj.txt") << QStringList{"cube.obj.txt"} << false << 0 << QStringList{};
        QTest::newRow("picture") << QStringList{"cube.png"} << false << 0 << QStringList{};
        QTest::newRow("two files") << QStringList{"a.obj", "notes.txt", "b.obj"} << true << 2
                                   << QStringList{"b", "a"};
        QTest::newRow("one file twice") << QStringList{"a.obj", "a.obj"} << true << 1 << QStringList{"a 1", "a"};
    }
    void drops()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, taken);
        QFETCH(int, newFiles);
        QFETCH(QStringList, surfaces);
        QTemporaryDir dir;
        QStringList paths;
        for (const QString &name : names)
            paths << writeBox(dir, name);
        const int rows = files()->rowCount();
        const std::unique_ptr<QMimeData> data = urlsOf(paths);
        QCOMPARE(m_document->dropMeshModels(data.get()), taken);
        QCOMPARE(files()->rowCount(), rows + newFiles);
        QCOMPARE(surfaceNames(), surfaces);
        QCOMPARE(stack()->count(), taken ? 1 : 0);
        if (!taken)
            return;
        QCOMPARE(stack()->text(0), QStringLiteral("Drop mesh models"));
        QVERIFY(every3DSurfaceHasMeshes());
        stack()->undo();
        QCOMPARE(files()->rowCount(), rows);
        QCOMPARE(m_document->rowCount(), 0);
        stack()->redo();
        QCOMPARE(surfaceNames(), surfaces);
        QVERIFY(every3DSurfaceHasMeshes());
    }

    // The same OBJ dropped again: no second mesh row, a second surface on the
    // same file, each drop one step.
    void theSameFileDroppedTwice()
    {
        const QString path = writeBox(m_dir, QStringLiteral("again.obj"));
        const std::unique_ptr<QMimeData> data = urlsOf({path});
        const int rows = files()->rowCount();
        QVERIFY(m_document->dropMeshModels(data.get()));
        QVERIFY(m_document->dropMeshModels(data.get()));
        QCOMPARE(files()->rowCount(), rows + 1);
        QCOMPARE(surfaceNames(), (QStringList{"again 1", "again"}));
        QCOMPARE(m_document->surface3DAt(0)->meshPath(), m_document->surface3DAt(1)->meshPath());
        QCOMPARE(stack()->count(), 2);
        stack()->undo();
        QCOMPARE(files()->rowCount(), rows + 1);
        QCOMPARE(surfaceNames(), QStringList{"again"});
    }

    // A 3D surface coming back, pasted, recalled from the project file or
    // reset holds meshes again, with its edits replayed into them.
    void surfacesGetTheirMeshes()
    {
        const QString path = writeBox(m_dir, QStringLiteral("kept.obj"));
        const int row = m_document->addMesh3DFile(path);
        m_document->addSurface3DFromMeshFile(row);
        Surface3D *surface = m_document->surface3DAt(0);
        QVERIFY(surface && surface->mesh3D());
        // Vertex edits are stage positions (with depth).
        const QVector3D original = surface->transformedVertex(0, 0);
        const QVector3D moved = original + QVector3D(0.05f, 0.0f, 0.0f);
        surface->setVertexPosition(0, 0, moved);
        QVERIFY(near(surface->transformedVertex(0, 0), moved));

        // Removed and back again.
        m_document->selectionModel()->select(m_document->index(0), QItemSelectionModel::ClearAndSelect);
        m_document->removeSelectedSurfaces();
        QCOMPARE(m_document->rowCount(), 0);
        stack()->undo();
        QCOMPARE(m_document->rowCount(), 1);
        QVERIFY(every3DSurfaceHasMeshes());
        QVERIFY(near(m_document->surface3DAt(0)->transformedVertex(0, 0), moved));

        // Pasted.
        m_document->selectionModel()->select(m_document->index(0), QItemSelectionModel::ClearAndSelect);
        m_document->pasteSurfaces(m_document->copySurfaces());
        QCOMPARE(m_document->rowCount(), 2);
        QVERIFY(every3DSurfaceHasMeshes());

        // Saved and loaded.
        const QString project = m_dir.filePath(QStringLiteral("meshes.kor"));
        QVERIFY(m_document->saveProject(project));
        Document loaded;
        QVERIFY(loaded.loadProject(project));
        QCOMPARE(loaded.rowCount(), 2);
        QCOMPARE(loaded.mesh3DFileIndex(FilePath(path)), loaded.mesh3DFiles()->builtInCount());
        for (int i = 0; i < 2; ++i) {
            QVERIFY(loaded.surface3DAt(i)->mesh3D());
            QVERIFY(near(loaded.surface3DAt(i)->transformedVertex(0, 0), moved));
        }

        // Reloaded: the vertex edit is gone from the map and from the mesh.
        QSignalSpy geometry(m_document.get(), &Document::surface3DGeometryChanged);
        m_document->_reloadSurface3DMesh(0);
        QCOMPARE(geometry.count(), 1);
        QVERIFY(m_document->surface3DAt(0)->meshModifications().isEmpty());
        QVERIFY(near(m_document->surface3DAt(0)->transformedVertex(0, 0), original));
        m_document->_reloadSurface3DMesh(-1);
        QCOMPARE(geometry.count(), 1);
    }

    // A project whose thousands of 3D surface records, in the surface list
    // and in presets, all name one model file reads that file once, copies
    // its meshes only for the surfaces of the document, and
    // every surface and preset comes back as it was saved: saved again, the
    // project is the same.
    void aModelNamedByManyRecordsIsReadOnce_data()
    {
        QTest::addColumn<int>("surfaces");
        QTest::addColumn<int>("presets");
        // Over a thousand records each way: every 3D surface of the document
        // holds a copy of the meshes, so the surfaces alone are fewer.
        QTest::newRow("surfaces") << 40 << 24;
        QTest::newRow("presets") << 2 << 500;
    }

    void aModelNamedByManyRecordsIsReadOnce()
    {
        QFETCH(int, surfaces);
        QFETCH(int, presets);
        const QString path = writeBox(m_dir, QStringLiteral("shared.obj"));
        const int row = m_document->addMesh3DFile(path);
        QVERIFY(row >= 0);
        // Reading gives a project without outputs one.
        m_document->addOutput();
        for (int i = 0; i < surfaces; ++i) {
            auto *surface = new Surface3D;
            surface->setMeshPath(files()->entry(row));
            surface->setVisualId(m_document->getDefaultVisualId());
            insertSurface(*m_document, surface, QStringLiteral("S%1").arg(i));
        }
        Surface3D::MeshModifications edits;
        edits.insert(qMakePair(0, 1), QVector3D(0.5f, 0.25f, 0.0f));
        m_document->surface3DAt(0)->setMeshModifications(edits);
        for (int i = 0; i < presets; ++i) {
            Preset preset;
            preset.name = QStringLiteral("P%1").arg(i);
            preset.setSurfaces(m_document->surfaces());
            m_document->presetModel()->insertPreset(i, preset);
        }
        const QString first = m_dir.filePath(QStringLiteral("many-first.kor"));
        const QString second = m_dir.filePath(QStringLiteral("many-second.kor"));
        const int savedBefore = modelReads();
        QVERIFY(m_document->saveProject(first));
        QCOMPARE(modelReads(), savedBefore);

        Document reopened;
        const int before = modelReads();
        LogCapture log;
        QVERIFY(reopened.loadProject(first));
        QCOMPARE(modelReads() - before, 1);
        // Each 3D surface of the document lays the model out on its own
        // copy of both meshes; a preset's surfaces hold none, and finding
        // out whether a record's model is there copies nothing.
        QCOMPARE(log.texts().filter(QStringLiteral("Duplicating geometry")).size(), 2 * surfaces);
        QCOMPARE(reopened.rowCount(), surfaces);
        QCOMPARE(reopened.presetModel()->rowCount(), presets);
        for (int i = 0; i < surfaces; ++i)
            QVERIFY(reopened.surface3DAt(i) && reopened.surface3DAt(i)->mesh3D());
        QCOMPARE(reopened.surface3DAt(0)->meshModifications(), edits);
        for (const Preset &preset : reopened.presetModel()->presets())
            QCOMPARE(preset.surfaces.size(), surfaces);
        QVERIFY(reopened.saveProject(second));
        const QVariantMap expected = savedProjectMap(first);
        QVERIFY(!expected.isEmpty());
        compareVariantMaps(savedProjectMap(second), expected);
    }

    // Pasting many 3D surfaces on one model file reads it once; the paste
    // is one step that undoes and redoes whole.
    void pastedSurfacesOnOneModelReadItOnce()
    {
        const QString path = writeBox(m_dir, QStringLiteral("pasted.obj"));
        const int row = m_document->addMesh3DFile(path);
        QVERIFY(row >= 0);
        const int count = 200;
        for (int i = 0; i < count; ++i) {
            auto *surface = new Surface3D;
            surface->setMeshPath(files()->entry(row));
            insertSurface(*m_document, surface, QStringLiteral("S%1").arg(i));
        }
        m_document->selectionModel()->select(
            QItemSelection(m_document->index(0), m_document->index(count - 1)), QItemSelectionModel::ClearAndSelect);
        const QByteArray copied = m_document->copySurfaces();
        const int steps = stack()->count();
        const int before = modelReads();
        m_document->pasteSurfaces(copied);
        QCOMPARE(modelReads() - before, 1);
        QCOMPARE(m_document->rowCount(), 2 * count);
        QCOMPARE(stack()->count(), steps + 1);
        QVERIFY(every3DSurfaceHasMeshes());
        stack()->undo();
        QCOMPARE(m_document->rowCount(), count);
        stack()->redo();
        QCOMPARE(m_document->rowCount(), 2 * count);
        QVERIFY(every3DSurfaceHasMeshes());
        QCOMPARE(modelReads() - before, 1);
    }
};

KORVALITE_TEST_MAIN(TestMeshFiles)
#include "tst_meshfiles.moc"
