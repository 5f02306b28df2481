/*
 * Writes small OBJ models into temporary folders, loads them through Mesh3DFilePath or
 * loadMesh3DModel, and checks the 3D mesh, its 2D UV twin and the captured log. Much of the load's
 * behaviour shows only in log lines, so a LogCapture is opened just before the step under test and
 * earlier loads stay out of it. Null meshes stand for a load that failed or was refused. The tests
 * share two pieces of state: the rescale setting, cleared before each run, and the count of loader
 * calls, reset by the test that uses it.
 */
#include "engine3d/core/kernel.h"
#include "engine3d/plugins/loader3d.h"
#include "engine3d/plugins/pluginmgr.h"
#include "engine3d/scene/raypicker.h"
#include "surface3d/mesh3d.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/mesh3dload.h"
#include "surface3d/meshoctree.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/surface3d/meshtestsupport.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <cmath>

#include <sys/stat.h>

using namespace MeshTest;

namespace {

// Kept outside the loader because the plugin object is handed to the plugin manager and the test
// holds no pointer to it. The test sets it to zero before its load.
int g_recordedLoads = 0;

// A model loader that only counts the files offered to it.
class RecordingLoader : public gxl3d::Loader3D
{
public:
    // The kind marks the plugin as a model loader, which is what lets the kernel offer it files.
    RecordingLoader()
    {
        set_name("Recording loader");
        set_kind(gxl3d::PluginLoader3D);
    }
    // Returning false reports a failed load, so no mesh can come out even when the file does reach
    // this loader.
    bool load(gxl3d::Model *, const char *) override
    {
        ++g_recordedLoads;
        return false;
    }
};

// The log lines from the normalisation header on: the header and its four rows.
QStringList normalisationLines(const LogCapture &log)
{
    const QStringList texts = log.texts();
    for (int i = 0; i < texts.size(); ++i) {
        // Matched by its end, so that whatever the log puts in front of the text does not matter.
        if (texts.at(i).endsWith(QLatin1String("Translate & Scale matrix for normalization")))
            return texts.mid(i, 5);
    }
    return {};
}

// A NaN on either side makes the comparison false, so it counts as not near.
bool near(float a, float b, float tolerance)
{
    return std::abs(double(a) - double(b)) <= double(tolerance);
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Each test makes its own temporary folder, so no model file outlives its test or is
// seen by another.
class TestMeshFile : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row too, so a row that switches rescaling off cannot affect the next.
    // With the key absent, rescaling is on, which the rows with rescale set to true rely on.
    void init() { QSettings().remove(QStringLiteral("RescaleSurface3DUvs")); }

    void normalisation_data()
    {
        QTest::addColumn<QVector3D>("lo");
        QTest::addColumn<QVector3D>("hi");
        QTest::addColumn<QVector3D>("half");
        QTest::addColumn<QStringList>("rows");
        // The largest extent is 40, so all axes scale by 1/40 = 0.025. The centre (10, 2.5, 5)
        // times -0.025 gives the last row, -0.25, -0.0625, -0.125, and half of each extent times
        // 0.025 gives the half sizes 0.5, 0.0625, 0.125.
        QTest::newRow("x -10..30, y 0..5, z 0..10")
            << QVector3D(-10, 0, 0) << QVector3D(30, 5, 10) << QVector3D(0.5f, 0.0625f, 0.125f)
            << QStringList{"0.025 , 0 , 0 , 0", "0 , 0.025 , 0 , 0", "0 , 0 , 0.025 , 0",
                           "-0.25 , -0.0625 , -0.125 , 1"};
        QTest::newRow("centred, extent 1: identity")
            << QVector3D(-0.5f, -0.25f, -0.5f) << QVector3D(0.5f, 0.25f, 0.5f) << QVector3D(0.5f, 0.25f, 0.5f)
            << QStringList{"1 , 0 , 0 , 0", "0 , 1 , 0 , 0", "0 , 0 , 1 , 0", "0 , 0 , 0 , 1"};
        // The largest extent 0.25 gives the scale 4, and the centre (0.0625, 0.125, 0.03125) times
        // -4 gives the translation row.
        QTest::newRow("small model scaled up")
            << QVector3D(0, 0, 0) << QVector3D(0.125f, 0.25f, 0.0625f) << QVector3D(0.25f, 0.5f, 0.125f)
            << QStringList{"4 , 0 , 0 , 0", "0 , 4 , 0 , 0", "0 , 0 , 4 , 0", "-0.25 , -0.5 , -0.125 , 1"};
    }

    void normalisation()
    {
        QFETCH(QVector3D, lo);
        QFETCH(QVector3D, hi);
        QFETCH(QVector3D, half);
        QFETCH(QStringList, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("box.obj"));
        QVERIFY(writeFile(path, boxObj({lo.x(), lo.y(), lo.z()}, {hi.x(), hi.y(), hi.z()})));

        LogCapture log;
        const Mesh3DFilePath entry(path);
        QVERIFY(entry.mesh3D());
        QVERIFY(entry.mesh2D());
        const QPair<QVector4D, QVector4D> box = entry.mesh3D().constData()->boundingBox();
        // A box centred on the origin has opposite corners, so the half sizes describe both. One
        // scale serves all axes, so only the longest side reaches 0.5.
        QCOMPARE(box.first.toVector3D(), -half);
        QCOMPARE(box.second.toVector3D(), half);

        const QStringList lines = normalisationLines(log);
        // Checked before the loop, which would otherwise index past the end of a short list.
        QCOMPARE(lines.size(), 5);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(lines.at(i + 1).endsWith(rows.at(i)), qPrintable(lines.at(i + 1) + " / " + rows.at(i)));
    }

    void uvRange_data()
    {
        QTest::addColumn<float>("uMin");
        QTest::addColumn<float>("uMax");
        QTest::addColumn<float>("vMin");
        QTest::addColumn<float>("vMax");
        QTest::addColumn<bool>("rescale");
        QTest::addColumn<bool>("changed");
        // This is 2^-23, the margin the bounding rectangle adds beyond the largest u and v. It
        // decides the last two rows below.
        const float eps = 1.1920928955078125e-7f;
        QTest::newRow("u 0..2, v -1..1") << 0.0f << 2.0f << -1.0f << 1.0f << true << true;
        QTest::newRow("u 0..2, v -1..1, setting off") << 0.0f << 2.0f << -1.0f << 1.0f << false << false;
        // The margin takes the upper edge to 1 + 2^-23, just outside the unit square, so even UVs
        // of exactly 0..1 are rescaled.
        QTest::newRow("u and v 0..1") << 0.0f << 1.0f << 0.0f << 1.0f << true << true;
        // The largest u is 1 - 2^-23 and the margin brings the edge to exactly 1, which still
        // fits, so nothing changes.
        QTest::newRow("inside the square") << 0.0f << 1.0f - eps << 0.25f << 0.75f << true << false;
    }

    // UVs beyond the unit square are mapped into it, in the 2D mesh's
    // positions and UVs and the 3D mesh's UVs.
    void uvRange()
    {
        QFETCH(float, uMin);
        QFETCH(float, uMax);
        QFETCH(float, vMin);
        QFETCH(float, vMax);
        QFETCH(bool, rescale);
        QFETCH(bool, changed);
        // Only the "off" case is written. The other rows leave the key absent and so test the
        // default as well.
        if (!rescale)
            QSettings().setValue(QStringLiteral("RescaleSurface3DUvs"), false);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("box.obj"));
        // A box from -1 to 1 stays centred on the origin after normalisation, so the sign of a
        // vertex's x and y still tells which side of the box, and so which end of the UV range, it
        // belongs to.
        QVERIFY(writeFile(path, boxObj({-1, -1, -1}, {1, 1, 1}, uMin, uMax, vMin, vMax)));
        const Mesh3DFilePath entry(path);
        QVERIFY(entry.mesh3D());

        // The bounding rectangle reaches 2^-23 beyond the largest u and v.
        const double width = double(uMax) - uMin + 1.1920928955078125e-7;
        const double height = double(vMax) - vMin + 1.1920928955078125e-7;
        gxl3d::Mesh *mesh3D = meshChild(entry.mesh3D().constData()->object(), 0);
        gxl3d::Mesh *mesh2D = entry.mesh2D().constData()->mesh(0);
        QVERIFY(mesh3D && mesh2D);
        // The loop below reads both meshes with one index, so they must have the same vertices in
        // the same order.
        QCOMPARE(mesh3D->get_num_vertices(), mesh2D->get_num_vertices());
        // Without this, two empty meshes would pass the loop without a single check.
        QVERIFY(mesh3D->get_num_vertices() > 0);
        for (uint32_t i = 0; i < mesh3D->get_num_vertices(); ++i) {
            const gxl3d::vec4 p = mesh3D->get_vertex_position(i);
            const float u = p.x > 0 ? uMax : uMin;
            const float v = p.y > 0 ? vMax : vMin;
            // For u from 0 to 2 the width is 2 + 2^-23, so u = 2 maps to about 1 - 2^-24, the last
            // float below 1, and u = 0 stays 0. The division is done in double and rounded once at
            // the end, so the expected value is not off by a rounding step of its own.
            const float eu = changed ? float((double(u) - uMin) / width) : u;
            const float ev = changed ? float((double(v) - vMin) / height) : v;
            const gxl3d::vec4 uv3 = mesh3D->get_vertex_uv(i, 0);
            const gxl3d::vec4 uv2 = mesh2D->get_vertex_uv(i, 0);
            const gxl3d::vec4 p2 = mesh2D->get_vertex_position(i);
            // The 2D mesh uses its UVs as x and y positions, so all three must give the same pair.
            // If one were left out of the rescaling, the 2D view and the texture coordinates would
            // disagree.
            for (const gxl3d::vec4 &got : {uv3, uv2, p2}) {
                // Floats just below 1 lie about 6e-8 apart, so a tolerance of 2e-8 accepts no
                // neighbouring value there.
                QVERIFY2(near(got.x, eu, 2e-8f) && near(got.y, ev, 2e-8f),
                         qPrintable(QStringLiteral("vertex %1: (%2, %3) for (%4, %5)")
                                        .arg(i).arg(double(got.x), 0, 'g', 9).arg(double(got.y), 0, 'g', 9)
                                        .arg(double(eu), 0, 'g', 9).arg(double(ev), 0, 'g', 9)));
            }
            if (changed) {
                // The upper bound is strict: 1 itself must not occur, and the margin in the width
                // is what keeps the largest UV below it.
                QVERIFY(uv2.x < 1.0f && uv2.y < 1.0f);
                QVERIFY(uv2.x >= 0.0f && uv2.y >= 0.0f);
            }
        }
    }

    void zeroByteNeverReachesLoader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("calls");
        QTest::newRow("text reaches the loader") << QByteArray("v 0 0 0\n") << 1;
        // The text has 8 characters, so a length of 9 takes in the terminating zero of the
        // literal.
        QTest::newRow("zero byte at the end") << QByteArray("v 0 0 0\n", 9) << 0;
        // The zero sits at offset 1500, so a check of only the start of the file would miss it.
        QTest::newRow("zero byte past the first block") << QByteArray(1500, 'x') + QByteArray(1, '\0') << 0;
    }

    void zeroByteNeverReachesLoader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, calls);
        gxl3d::Kernel *kernel = gxl3d::Kernel::get_instance();
        // The kernel has to be up before its plugins are touched. The core plugins are then
        // unloaded so that the recording loader is the one to be offered the file, and no real
        // loader takes it first.
        kernel->start_up();
        kernel->unload_core_plugins();
        gxl3d::PluginMgr::get_instance()->add_plugin(new RecordingLoader);
        g_recordedLoads = 0;

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("model.obj"));
        QVERIFY(writeFile(path, bytes));
        const Mesh3DFilePath entry(path);
        // The count is copied and the core plugins are brought back before the comparisons below,
        // because a failing QCOMPARE returns at once and would leave later tests without their
        // loaders.
        const int seen = g_recordedLoads;
        kernel->unload_core_plugins();
        kernel->reload_core_plugins();

        QCOMPARE(seen, calls);
        // Holds for the plain text row as well, since the recording loader refuses whatever it is
        // given.
        QVERIFY(!entry.mesh3D());
        QVERIFY(!entry.mesh2D());
    }

    // A model without extent has no scale: the load fails, the entry keeps
    // what it had and the log names the file.
    void noExtentKeepsEntry_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Three equal vertices make a face, but the largest extent is 0 and a scale of 1 / 0 does
        // not exist.
        QTest::newRow("one point") << QByteArray("v 1 2 3\nv 1 2 3\nv 1 2 3\nf 1 2 3\n");
        QTest::newRow("no vertex") << QByteArray("# nothing\n");
    }

    void noExtentKeepsEntry()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("model.obj"));
        QVERIFY(writeFile(path, boxObj({0, 0, 0}, {1, 1, 1})));
        Mesh3DFilePath entry(path);
        QVERIFY(entry.mesh3D());
        // The raw pointers serve as identity: if they are unchanged after the second load, the
        // entry still holds the same mesh objects and not equal copies. constData() reads them
        // without detaching.
        const Mesh3D *loaded = entry.mesh3D().constData();
        const Mesh2D *loaded2D = entry.mesh2D().constData();

        // The same path now holds the bad model, so load() meets an entry that already has good
        // meshes to lose.
        QVERIFY(writeFile(path, text));
        LogCapture log;
        entry.load();
        QVERIFY(entry.mesh3D().constData() == loaded);
        QVERIFY(entry.mesh2D().constData() == loaded2D);
        // The header belongs to a normalisation that was carried out, so its absence shows that
        // the load gave up before that step.
        QVERIFY(!log.contains(QStringLiteral("Translate & Scale matrix for normalization")));

        // A new entry has nothing to keep, so the same failure leaves it without meshes.
        const Mesh3DFilePath fresh(path);
        QVERIFY(!fresh.mesh3D());
        // Only the row with vertices is held to naming the file in the log. The comment-only text
        // contains no 'v' and skips the check.
        if (text.contains('v'))
            QVERIFY2(log.contains(path), qPrintable(log.texts().join('\n')));
    }

    void relinkOfExistingFileDoesNotReload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("model.obj"));
        QVERIFY(writeFile(path, boxObj({0, 0, 0}, {1, 1, 1})));
        Mesh3DFilePath entry(path);
        const Mesh3D *loaded = entry.mesh3D().constData();
        QVERIFY(loaded);
        // Opened after the first load, so a normalisation line found here could only come from
        // relink().
        LogCapture log;
        entry.relink();
        QVERIFY(entry.mesh3D().constData() == loaded);
        QVERIFY(!log.contains(QStringLiteral("Translate & Scale")));
    }

    void builtInNamesAreNeverLoaded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Box") << QStringLiteral("Box");
        QTest::newRow("Sphere") << QStringLiteral("Sphere");
    }

    void builtInNamesAreNeverLoaded()
    {
        QFETCH(QString, name);
        // Opened before the entry exists, so that both ways of setting the name, the constructor
        // and fromVariantMap(), are watched.
        LogCapture log;
        Mesh3DFilePath entry(name);
        QVariantMap map;
        map.insert(QStringLiteral("filepath"), name);
        // A built-in name is accepted as a valid path even though it gives no mesh, so callers
        // cannot take the return value to mean that a mesh is there.
        QVERIFY(entry.fromVariantMap(map, false));
        QVERIFY(!entry.mesh3D());
        QVERIFY(!log.contains(QStringLiteral("Translate & Scale")));
    }

    // Two holders of one file's meshes each detach on their first edit; the
    // file's meshes stay as loaded.
    void copyOnWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("model.obj"));
        QVERIFY(writeFile(path, boxObj({0, 0, 0}, {1, 1, 1})));
        const Mesh3DFilePath entry(path);
        QVERIFY(entry.mesh3D());
        const QVector3D original = entry.mesh3D().constData()->uniqueVertexPosition(0, 0);
        const QVector2D original2D = entry.mesh2D().constData()->uniqueVertexPosition(0, 0);

        // All copies share the entry's data for now. The non-const arrow operator of
        // QSharedDataPointer detaches when the data is shared, so each first edit below makes one
        // private copy.
        QSharedDataPointer<Mesh3D> a3 = entry.mesh3D(), b3 = entry.mesh3D();
        QSharedDataPointer<Mesh2D> a2 = entry.mesh2D(), b2 = entry.mesh2D();
        LogCapture log;
        a3->setWeldedVertexPosition(0, 0, QVector3D(1, 2, 3));
        a2->setWeldedVertexPosition(0, 0, QPointF(0.25, 0.5));
        b3->setWeldedVertexPosition(0, 0, QVector3D(-1, -2, -3));
        b2->setWeldedVertexPosition(0, 0, QPointF(0.75, 0.125));
        // Already private: no further copy.
        a3->setWeldedVertexPosition(0, 0, QVector3D(1, 2, 4));

        // The two 3D copies log one line each, and each 2D copy logs this line besides its own 2D
        // line: 2 + 2 = 4, and 2 for the 2D text. A copy made by the last edit of a3 would raise
        // the count to 5.
        QCOMPARE(log.texts().filter(QStringLiteral("Duplicating geometry")).size(), 4);
        QCOMPARE(log.texts().filter(QStringLiteral("Duplicating 2D geometry")).size(), 2);
        QCOMPARE(a3.constData()->uniqueVertexPosition(0, 0), QVector3D(1, 2, 4));
        QCOMPARE(b3.constData()->uniqueVertexPosition(0, 0), QVector3D(-1, -2, -3));
        QCOMPARE(a2.constData()->uniqueVertexPosition(0, 0), QVector2D(0.25f, 0.5f));
        QCOMPARE(b2.constData()->uniqueVertexPosition(0, 0), QVector2D(0.75f, 0.125f));
        // An edit that slipped past the detach would show here, as the entry's mesh would have
        // moved along with its copies.
        QCOMPARE(entry.mesh3D().constData()->uniqueVertexPosition(0, 0), original);
        QCOMPARE(entry.mesh2D().constData()->uniqueVertexPosition(0, 0), original2D);
    }

    // A model file that is no regular file is not read: a pipe without a
    // writer would hold the load for good. The log names it.
    void modelFileThatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << QStringLiteral("fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
    }
    void modelFileThatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("model.obj"));
        // Both kinds carry the .obj name, so the refusal has to come from the kind of file and not
        // from its extension.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("model.obj")));
        LogCapture log;
        const Mesh3DFilePath entry(path);
        QVERIFY(!entry.mesh3D());
        QVERIFY2(log.contains(QStringLiteral("Model file is no regular file, not loaded:")),
                 qPrintable(log.texts().join('\n')));
    }

    // Faces on NaN corners never reach the welding or the octree: the mesh
    // file loads as the file without them does, with one log line.
    void nanFacesNeverReachTheMeshes()
    {
        QTemporaryDir dir;
        const QByteArray box = boxObj({0, 0, 0}, {1, 2, 1});
        QByteArray damaged = box;
        // Each round adds one face with three NaN corners, one on each axis, and one face with two
        // good corners and a single NaN one. Negative indices count back from the newest vertex.
        // 500 rounds give the 1000 triangles named in the log.
        for (int i = 0; i < 500; ++i)
            damaged += "v nan 0 0\nv 0 nan 0\nv 0 0 nan\nf -3 -2 -1\nf 1/1 2/2 -1\n";
        QVERIFY(writeFile(dir.filePath(QStringLiteral("box.obj")), box));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("damaged.obj")), damaged));
        const Mesh3DFilePath clean(dir.filePath(QStringLiteral("box.obj")));
        // Opened after the undamaged box is loaded, so the line counted below comes from the
        // damaged file alone.
        LogCapture log;
        const Mesh3DFilePath entry(dir.filePath(QStringLiteral("damaged.obj")));
        QVERIFY(clean.mesh3D() && entry.mesh3D());
        // One summary line is expected for all dropped faces, so a badly damaged file cannot flood
        // the log.
        const QStringList lines = log.texts().filter(QStringLiteral("infinite or not a number"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("1000 triangles")), qPrintable(lines.first()));

        const MeshOctree *tree = entry.mesh3D().constData()->octree();
        // Built while loading.
        QVERIFY(!tree->isDirty());
        auto *mesh = static_cast<gxl3d::Mesh *>(tree->meshes().first());
        // Six sides of two triangles make 12 faces, and the eight corners weld to 8 vertices, so
        // none of the 1500 NaN vertices was welded in.
        QCOMPARE(mesh->get_num_faces(), 12u);
        QCOMPARE(mesh->get_num_welded_vertices(), size_t(8));
        QCOMPARE(tree->leafReferenceCount(), clean.mesh3D().constData()->octree()->leafReferenceCount());
    }

    // A file of thousands of copies of one triangle as large as the model:
    // the tree built while loading files each copy once, not in every leaf
    // the triangle meets, and a ray finds the first copy.
    void copiesOfALargeTriangleAreFiledOnce()
    {
        QTemporaryDir dir;
        QByteArray copies;
        // The second face has the same corners in reverse order, so copies that face the other way
        // are covered too.
        for (int i = 0; i < 5000; ++i)
            copies += "v 0 0 0\nv 1 0 0\nv 0 1 1\nf -3 -2 -1\nf -1 -2 -3\n";
        QVERIFY(writeFile(dir.filePath(QStringLiteral("copies.obj")), copies));
        const Mesh3DFilePath entry(dir.filePath(QStringLiteral("copies.obj")));
        QVERIFY(entry.mesh3D());
        const MeshOctree *tree = entry.mesh3D().constData()->octree();
        QVERIFY(!tree->isDirty());
        auto *mesh = static_cast<gxl3d::Mesh *>(tree->meshes().first());
        QCOMPARE(mesh->get_num_faces(), 10000u);
        // 10000 faces with at most 10000 references leave room for one leaf entry per face. Filing
        // each face in every leaf it meets would multiply that number.
        QVERIFY2(tree->leafReferenceCount() <= size_t(10000),
                 qPrintable(QString::number(tree->leafReferenceCount())));
        gxl3d::RayHit hit;
        // Normalisation shifts the model by -0.5 on each axis, so the ray meets the triangle at x
        // = 0.2 and y = 0.3 of the file's coordinates, well inside it. All copies are hit at the
        // same distance, and the tie has to go to the lowest face index.
        QVERIFY(entry.mesh3D().constData()->intersectRay(Vec3d(-0.3, -0.2, 2.0), Vec3d(0, 0, -1), hit));
        QCOMPARE(hit.face, uint64_t(0));
    }

    // The load tells how far it got up to the end, and stops when asked,
    // giving no meshes.
    void loadReportsProgressAndStops()
    {
        QTemporaryDir dir;
        // The folder is passed apart from the file name and ends in a slash.
        const QString folder = dir.path() + QLatin1Char('/');
        QVERIFY(writeFile(folder + QStringLiteral("box.obj"), boxObj({0, 0, 0}, {1, 1, 1})));
        QList<float> reports;
        // The callback receives the share done and answers whether to go on. This first run never
        // stops and collects the reports that set the number of runs in the loop below.
        Mesh3DLoad loaded = loadMesh3DModel(folder, QStringLiteral("box.obj"), true, [&](float done) {
            reports.append(done);
            return true;
        });
        QVERIFY(loaded.mesh3D && loaded.mesh2D && !loaded.cancelled);
        QVERIFY(reports.size() >= 3);
        QCOMPARE(reports.last(), 1.0f);
        for (int i = 1; i < reports.size(); ++i)
            QVERIFY(reports.at(i) >= reports.at(i - 1));

        // Stops at each report in turn, the final one included: even a refusal at 1.0 has to
        // cancel the load and give no meshes.
        for (int stop = 0; stop < reports.size(); ++stop) {
            int calls = 0;
            // The callback agrees to the first "stop" calls and refuses the next one. With stop =
            // 2 the answers are yes, yes, no, so exactly 3 calls show that nothing more was
            // reported after the refusal.
            loaded = loadMesh3DModel(folder, QStringLiteral("box.obj"), true,
                                               [&](float) { return calls++ < stop; });
            QVERIFY(loaded.cancelled);
            QVERIFY(!loaded.mesh3D && !loaded.mesh2D);
            QCOMPARE(calls, stop + 1);
        }
    }
};

// The test class is declared in a source file, so the moc output has to be included after it.
KORVALITE_TEST_MAIN(TestMeshFile)
#include "tst_meshfile.moc"
