#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/plugins/loader3dlib3ds.h"
#include "engine3d/plugins/loader3dobj.h"
#include "engine3d/resources/material.h"
#include "engine3d/scene/object.h"
#include "tests/engine3d/facecases.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineF>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVector3D>

#include <array>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace gxl3d;

namespace {

struct ModelDeleter
{
    void operator()(Model *m) const { m->release(nullptr); }
};
using ModelPtr = std::unique_ptr<Model, ModelDeleter>;

struct MeshDeleter
{
    void operator()(Mesh *m) const { m->release(nullptr); }
};
using MeshPtr = std::unique_ptr<Mesh, MeshDeleter>;

// Writes the texts into a temporary folder and loads the first through the
// OBJ loader with that folder as its data folder.
class ObjFiles
{
public:
    void write(const QString &name, const QByteArray &text)
    {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    ModelPtr load(const QString &name, bool *ok = nullptr, LoadListener *listener = nullptr)
    {
        ModelPtr model(new Model);
        Loader3D_OBJ loader;
        const QByteArray folder = (dir.path() + "/").toUtf8();
        loader.set_data_dir(folder.constData());
        loader.set_listener(listener);
        const bool loaded = loader.load(model.get(), name.toUtf8().constData());
        if (ok)
            *ok = loaded;
        return model;
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

Mesh *meshAt(Model *model, int i)
{
    Node *n = model->Node::get_child(i);
    return n && n->is_type(TypeMesh) ? static_cast<Mesh *>(n) : nullptr;
}

// Keeps what a loader tells: its notes and the progress it reported; asked
// for progress past `stopAt`, it stops the load.
class Listener : public LoadListener
{
public:
    bool progress(float done) override
    {
        reports.append(done);
        return done <= stopAt;
    }
    void note(const char *text) override { notes.append(QString::fromUtf8(text)); }
    QStringList notesWith(const QString &part) const { return notes.filter(part); }

    QStringList notes;
    QList<float> reports;
    float stopAt = 2.0f;
};

// Every vertex of the model's meshes in order: position, first UV set and
// normal.
QList<QVector<float>> verticesOf(Model *model)
{
    QList<QVector<float>> list;
    for (int i = 0; i < model->get_num_children(); ++i) {
        Node *n = model->Node::get_child(i);
        if (!n || !n->is_type(TypeMesh))
            continue;
        Mesh *m = static_cast<Mesh *>(n);
        for (uint32_t v = 0; v < m->get_num_vertices(); ++v) {
            const vec4 p = m->get_vertex_position(v), uv = m->get_vertex_uv(v, 0), nn = m->get_vertex_normal(v);
            list.append({p.x, p.y, p.z, uv.x, uv.y, nn.x, nn.y, nn.z});
        }
    }
    return list;
}

const char *kCube = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// 3D Studio chunks: a chunk of the id around the body, and a 16-bit word.
QByteArray chunk3ds(uint16_t id, const QByteArray &body)
{
    QByteArray c;
    const uint32_t len = uint32_t(body.size() + 6);
    c.append(char(id & 0xff)).append(char(id >> 8));
    for (int i = 0; i < 4; ++i)
        c.append(char((len >> (8 * i)) & 0xff));
    return c + body;
}

QByteArray word3ds(uint16_t w)
{
    return QByteArray().append(char(w & 0xff)).append(char(w >> 8));
}

// A keyframe node's header: its name, two flag words and its parent's id
// (65535 for none).
QByteArray nodeHeader3ds(const QByteArray &name, uint16_t parent)
{
    return chunk3ds(0xB010, name + QByteArray(1, '\0') + word3ds(0) + word3ds(0) + word3ds(parent));
}

QByteArray floats3ds(std::initializer_list<float> values)
{
    QByteArray b;
    for (float v : values)
        b.append(reinterpret_cast<const char *>(&v), sizeof v);
    return b;
}

// The mesh data of one triangle named "box", corners (0, 0, 0), (1, 0, 0)
// and (0, 1, 0), with the identity as its matrix.
QByteArray boxMesh3ds()
{
    const QByteArray tri = chunk3ds(0x4110, word3ds(3) + floats3ds({0, 0, 0, 1, 0, 0, 0, 1, 0})) +
                           chunk3ds(0x4120, word3ds(1) + word3ds(0) + word3ds(1) + word3ds(2) + word3ds(0)) +
                           chunk3ds(0x4160, floats3ds({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    return chunk3ds(0x3D3D, chunk3ds(0x4000, QByteArray("box", 4) + chunk3ds(0x4100, tri)));
}

// A position track: its flags, two unused words, the key count, then each
// key at frame 0 (no spline flags) with its value.
QByteArray positionTrack3ds(uint16_t flags, const QVector<QVector3D> &keys)
{
    QByteArray track = word3ds(flags) + QByteArray(8, '\0');
    const uint32_t count = uint32_t(keys.size());
    track.append(reinterpret_cast<const char *>(&count), 4);
    for (const QVector3D &key : keys)
        track += QByteArray(4, '\0') + word3ds(0) + floats3ds({key.x(), key.y(), key.z()});
    return chunk3ds(0xB020, track);
}

// `count` object nodes, numbered in file order; with `chained` each is under
// the one before it, else all are at the top.
QByteArray keyframer3ds(int count, bool chained)
{
    QByteArray nodes;
    for (int n = 0; n < count; ++n)
        nodes += chunk3ds(0xB002, nodeHeader3ds("n" + QByteArray::number(n), chained && n > 0 ? uint16_t(n - 1) : 0xffff));
    return chunk3ds(0xB000, nodes);
}

struct Totals
{
    int faces = 0;
    float min[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float max[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

Totals totalsOf(Model *model)
{
    Totals t;
    for (int i = 0; i < model->get_num_children(); ++i) {
        Mesh *m = meshAt(model, i);
        if (!m)
            continue;
        t.faces += int(m->get_num_faces());
        for (uint32_t v = 0; v < m->get_num_vertices(); ++v) {
            const vec4 p = m->get_vertex_position(v);
            const float c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                t.min[k] = std::min(t.min[k], c[k]);
                t.max[k] = std::max(t.max[k], c[k]);
            }
        }
    }
    return t;
}

// The triangles of every mesh of the model, as their corners' positions.
std::vector<std::array<QVector3D, 3>> trianglesOf(Model *model)
{
    std::vector<std::array<QVector3D, 3>> out;
    for (int i = 0; i < model->get_num_children(); ++i) {
        Mesh *m = meshAt(model, i);
        if (!m)
            continue;
        for (uint32_t f = 0; f < m->get_num_faces(); ++f) {
            uint32_t v[3];
            m->get_face(f, &v[0], &v[1], &v[2]);
            std::array<QVector3D, 3> t;
            for (int c = 0; c < 3; ++c) {
                const vec4 p = m->get_vertex_position(v[c]);
                t[size_t(c)] = QVector3D(p.x, p.y, p.z);
            }
            out.push_back(t);
        }
    }
    return out;
}

} // namespace

class TestObj : public QObject
{
    Q_OBJECT

private slots:
    void cubeOfQuads()
    {
        ObjFiles files;
        files.write("cube.obj", kCube);
        bool ok = false;
        ModelPtr model = files.load("cube.obj", &ok);
        QVERIFY(ok);
        QCOMPARE(model->get_num_children(), 1);
        Mesh *mesh = meshAt(model.get(), 0);
        QVERIFY(mesh);
        QCOMPARE(QString(mesh->get_name()), QString("gxl3d_obj_default_group"));
        QCOMPARE(mesh->get_num_vertices(), 36u);
        QCOMPARE(mesh->get_num_faces(), 12u);
        // flat normals facing out, white vertices
        QVERIFY(mesh->get_vertex_normal(0).z < -0.99f);
        const vec4 c = mesh->get_vertex_color(35);
        QCOMPARE(c.x + c.y + c.z + c.w, 4.0f);
        mesh->build_edges(true);
        QCOMPARE(mesh->get_num_welded_vertices(), size_t(8));
    }

    void quadIsAFan()
    {
        ObjFiles files;
        files.write("q.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
        ModelPtr model = files.load("q.obj");
        Mesh *mesh = meshAt(model.get(), 0);
        QVERIFY(mesh);
        QCOMPARE(mesh->get_num_faces(), 2u);
        const float expected[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        for (int v = 0; v < 6; ++v) {
            QCOMPARE(mesh->get_vertex_position(size_t(v)).x, expected[v][0]);
            QCOMPARE(mesh->get_vertex_position(size_t(v)).y, expected[v][1]);
        }
    }

    // Faces of many corners, convex or not, in their own plane: the triangles
    // cover exactly the face (points of the face in one triangle, others in
    // none), n - 2 of them in the face's winding; a convex face stays the fan
    // from its first corner. Also where the face line comes before the
    // vertices it names.
    void facesCoverExactlyThemselves_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("verticesAfter");
        const std::vector<FaceCases::Case> cases = FaceCases::cases();
        for (size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << int(i) << false;
        for (size_t i = 0; i < cases.size(); ++i)
            if (QByteArray(cases[i].name) == "L" || QByteArray(cases[i].name) == "star")
                QTest::newRow(qPrintable(QStringLiteral("%1, the face before its vertices").arg(cases[i].name)))
                    << int(i) << true;
    }
    void facesCoverExactlyThemselves()
    {
        QFETCH(int, index);
        QFETCH(bool, verticesAfter);
        const FaceCases::Case c = FaceCases::cases()[size_t(index)];
        ObjFiles files;
        files.write("face.obj", FaceCases::objText(c, verticesAfter));
        Listener listener;
        bool ok = false;
        ModelPtr model = files.load("face.obj", &ok, &listener);
        QVERIFY(ok);
        std::vector<FaceCases::Triangle> triangles;
        for (const std::array<QVector3D, 3> &t : trianglesOf(model.get()))
            triangles.push_back(
                {FaceCases::inPlane(c, t[0]), FaceCases::inPlane(c, t[1]), FaceCases::inPlane(c, t[2])});
        const QString fault = FaceCases::coverageFault(c, triangles);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        if (c.convex) {
            for (size_t k = 0; k < triangles.size(); ++k) {
                const QPointF fan[3] = {c.corners[0], c.corners[k + 1], c.corners[k + 2]};
                for (int corner = 0; corner < 3; ++corner)
                    QVERIFY(QLineF(triangles[k][size_t(corner)], fan[corner]).length() < 1e-5);
            }
        }
        QVERIFY2(listener.notesWith("are fans from their first corner").isEmpty(),
                 qPrintable(listener.notes.join('\n')));
    }

    // A concave face of tens of thousands of corners loads in bounded time:
    // the work of cutting ears is bounded by the file's size, past the bound
    // the face keeps a fan, and the log says so; n - 2 triangles all the same.
    void aFaceOfVeryManyCornersIsBounded()
    {
        // A comb: the base, then teeth back along the top.
        const int teeth = 10000;
        QByteArray text = "v 0 0 0\nv " + QByteArray::number(teeth) + " 0 0\n";
        for (int k = teeth - 1; k >= 0; --k) {
            const double tooth[4][2] = {{k + 1.0, 3}, {k + 0.5, 3}, {k + 0.5, 1}, {double(k), 1}};
            for (const auto &p : tooth)
                text += "v " + QByteArray::number(p[0]) + " " + QByteArray::number(p[1]) + " 0\n";
        }
        const int corners = 2 + 4 * teeth;
        text += "f";
        for (int i = 1; i <= corners; ++i)
            text += " " + QByteArray::number(i);
        text += "\n";
        ObjFiles files;
        files.write("comb.obj", text);
        Listener listener;
        bool ok = false;
        ModelPtr model = files.load("comb.obj", &ok, &listener);
        QVERIFY(ok);
        QCOMPARE(totalsOf(model.get()).faces, corners - 2);
        QCOMPARE(listener.notesWith("are fans from their first corner").size(), 1);
        QVERIFY2(listener.notesWith("are fans from their first corner").first().contains("; 1 of them"),
                 qPrintable(listener.notes.join('\n')));
    }

    void faceGoesOnOverLineBreaks()
    {
        ObjFiles files;
        files.write("q.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2\n 3 4\ng two\nf 1 2 3\n");
        ModelPtr model = files.load("q.obj");
        QCOMPARE(model->get_num_children(), 2);
        QCOMPARE(meshAt(model.get(), 0)->get_num_faces(), 2u);
        QCOMPARE(meshAt(model.get(), 1)->get_num_faces(), 1u);
    }

    void groups()
    {
        ObjFiles files;
        files.write("g.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                             "g left arm\nf 1 2 3\ng\nf 1 2 3\ng other\nf 1 2 3\ng left arm\nf 3 2 1\n");
        ModelPtr model = files.load("g.obj");
        QCOMPARE(model->get_num_children(), 2);
        QCOMPARE(QString(meshAt(model.get(), 0)->get_name()), QString("left arm"));
        QCOMPARE(meshAt(model.get(), 0)->get_num_faces(), 3u);
        QCOMPARE(QString(meshAt(model.get(), 1)->get_name()), QString("other"));
    }

    void faceForms_data()
    {
        QTest::addColumn<QByteArray>("faces");
        QTest::addColumn<float>("u");
        QTest::addColumn<float>("nz");
        QTest::newRow("position/texcoord/normal") << QByteArray("f 1/1/1 2/2/1 3/3/1\n") << 1.0f << 1.0f;
        QTest::newRow("position//normal") << QByteArray("f 1//1 2//1 3//1\n") << 0.0f << 1.0f;
        QTest::newRow("position/texcoord") << QByteArray("f 1/1 2/2 3/3\n") << 1.0f << 0.0f;
        QTest::newRow("position") << QByteArray("f 1 2 3\n") << 0.0f << 0.0f;
        // The first corner alone gives the form: a trailing slash reads no
        // normal.
        QTest::newRow("texcoord with a trailing slash") << QByteArray("f 1/1/ 2/2 3/3\n") << 1.0f << 0.0f;
    }
    void faceForms()
    {
        QFETCH(QByteArray, faces);
        QFETCH(float, u);
        QFETCH(float, nz);
        ObjFiles files;
        files.write("f.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n" + faces);
        ModelPtr model = files.load("f.obj");
        Mesh *mesh = meshAt(model.get(), 0);
        QVERIFY(mesh);
        QCOMPARE(mesh->get_num_faces(), 1u);
        QCOMPARE(mesh->get_vertex_uv(1, 0).x, u);
        // with vn records, faces without normal indices get (0, 0, 0)
        QCOMPARE(mesh->get_vertex_normal(2).z, nz);
    }

    // Faces naming records the file does not hold are dropped, the rest load.
    void indicesOutsideTheArrays_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("past the last vertex") << QByteArray("f 1 2 99\n");
        QTest::newRow("vertex 0") << QByteArray("f 0 1 2\n");
        QTest::newRow("relative index before the first vertex") << QByteArray("f -1 -2 -4\n");
        QTest::newRow("relative texcoord before the first") << QByteArray("f 1/-2 2/1 3/1\n");
        QTest::newRow("huge index") << QByteArray("f 1 2 99999999999999999999\n");
        QTest::newRow("texcoord past the end") << QByteArray("f 1/9 2/1 3/1\n");
        QTest::newRow("normal past the end") << QByteArray("f 1//1 2//1 3//7\n");
        // "//" anywhere in the first corner makes the face position//normal:
        // its first corner then names no normal.
        QTest::newRow("double slash after a texcoord") << QByteArray("f 1/1//1 2//1 3//1\n");
    }
    void indicesOutsideTheArrays()
    {
        QFETCH(QByteArray, bad);
        ObjFiles files;
        const QByteArray head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
        files.write("bad.obj", head + "g bad\n" + bad + "g good\nf 1 2 3\n");
        bool ok = false;
        ModelPtr model = files.load("bad.obj", &ok);
        QVERIFY(ok);
        QCOMPARE(model->get_num_children(), 1);
        QCOMPARE(QString(meshAt(model.get(), 0)->get_name()), QString("good"));
        files.write("only.obj", head + bad);
        files.load("only.obj", &ok);
        QVERIFY(!ok);
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("vertices without faces") << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\n");
        QTest::newRow("faces without vertices") << QByteArray("f 1 2 3\n");
        QTest::newRow("empty") << QByteArray();
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, text);
        ObjFiles files;
        files.write("r.obj", text);
        bool ok = true;
        ModelPtr model = files.load("r.obj", &ok);
        QVERIFY(!ok);
        QCOMPARE(model->get_num_children(), 0);
        files.load("missing.obj", &ok);
        QVERIFY(!ok);
    }

    void materials()
    {
        ObjFiles files;
        files.write("m.mtl", "newmtl objtest_shiny\nKs 0.9 0.9 0.9\nillum 2\nKs 0.5 0.25 0.125\nNs 1000\nTr 0.3\n"
                             "map_Kd a.png\nmap_Kd b.png\nmap_Kd c.png\nmap_Kd d.png\nmap_Kd e.png\n"
                             "newmtl objtest_dull\nNs 0\nKd 0.1 0.2 0.3\n"
                             "newmtl objtest_unused\nKd 1 1 1\n");
        files.write("m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                             "usemtl objtest_shiny\nf 1 2 3\nusemtl objtest_dull\nf 1 2 3\n"
                             "usemtl objtest_nowhere\nf 1 2 3\n");
        ModelPtr model = files.load("m.obj");
        QCOMPARE(model->get_num_materials(), 3);
        Material *shiny = model->find_material_by_name("objtest_shiny");
        QVERIFY(shiny);
        QCOMPARE(shiny->get_shininess(), 128.0f);
        QCOMPARE(shiny->get_opacity(), 0.3f);
        QCOMPARE(shiny->get_specular()[0], 0.5f);
        QCOMPARE(shiny->get_specular()[2], 0.125f);
        QCOMPARE(shiny->get_num_textures() + 0, 0);
        QCOMPARE(QString(shiny->get_texture_filename(3)), QString("d.png"));
        QVERIFY(shiny->get_texture_filename(4) == nullptr || QString(shiny->get_texture_filename(4)).isEmpty());
        Material *dull = model->find_material_by_name("objtest_dull");
        QVERIFY(dull);
        QCOMPARE(dull->get_shininess(), 1.0f);
        QCOMPARE(dull->get_specular()[0], 0.2f);
        QCOMPARE(dull->get_diffuse()[2], 0.3f);
        Material *nowhere = model->find_material_by_name("objtest_nowhere");
        QVERIFY(nowhere);
        QCOMPARE(nowhere->get_specular()[0], 0.6f);
        QCOMPARE(nowhere->get_specular()[3], 1.0f);
        QVERIFY(!model->find_material_by_name("objtest_unused"));

        Mesh *mesh = meshAt(model.get(), 0);
        QCOMPARE(mesh->get_mesh_data()->face_materials[0], int32_t(shiny->get_id()));
        QCOMPARE(mesh->get_mesh_data()->face_materials[2], int32_t(nowhere->get_id()));

        // a second file with the same names reuses them unchanged
        files.write("m2.mtl", "newmtl objtest_dull\nNs 500\n");
        files.write("m2.obj", "mtllib m2.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl objtest_dull\nf 1 2 3\n");
        ModelPtr second = files.load("m2.obj");
        QCOMPARE(second->find_material_by_name("objtest_dull"), dull);
        QCOMPARE(dull->get_shininess(), 1.0f);
    }

    // Four thousand materials in one group: the mesh finds each face's
    // material by its id, reading one list entry per look-up (a walk of the
    // list would read eight million), and stays right as materials are
    // removed and added again.
    void materialsFoundById()
    {
        const int count = 4000;
        QVERIFY(size_t(count) <= Loader3D_OBJ::MaterialsMax);
        QByteArray mtl, obj = "mtllib ids.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
        for (int i = 0; i < count; ++i) {
            const QByteArray name = "objtest_ids_" + QByteArray::number(i);
            mtl += "newmtl " + name + "\nKd 0.5 0.5 0.5\n";
            obj += "usemtl " + name + "\nf 1 2 3\n";
        }
        ObjFiles files;
        files.write("ids.mtl", mtl);
        files.write("ids.obj", obj);
        ModelPtr model = files.load("ids.obj");
        QCOMPARE(model->get_num_children(), 1);
        Mesh *mesh = meshAt(model.get(), 0);
        QCOMPARE(mesh->get_num_materials(), count);
        QVERIFY2(mesh->material_list_reads() + model->material_list_reads() <= uint64_t(2 * count),
                 qPrintable(QString::number(mesh->material_list_reads() + model->material_list_reads())));

        auto nameOfFace = [&](uint32_t face) -> QByteArray {
            const Material *material = mesh->find_material_by_id(uint32_t(mesh->get_mesh_data()->face_materials[face]));
            return material ? QByteArray(material->get_name()) : QByteArray();
        };
        const uint64_t before = mesh->material_list_reads();
        for (uint32_t face = 0; face < uint32_t(count); ++face)
            QCOMPARE(nameOfFace(face), "objtest_ids_" + QByteArray::number(face));
        QVERIFY2(mesh->material_list_reads() - before <= uint64_t(count),
                 qPrintable(QString::number(mesh->material_list_reads() - before)));

        // Every other material off the mesh: those are no longer found, the
        // others still are; one put back is found again.
        std::vector<Material *> removed;
        for (uint32_t face = 0; face < uint32_t(count); face += 2) {
            Material *material = mesh->find_material_by_id(uint32_t(mesh->get_mesh_data()->face_materials[face]));
            QVERIFY(material);
            removed.push_back(material);
            material->add_ref();
            QVERIFY(mesh->remove_material(material));
        }
        QCOMPARE(mesh->get_num_materials(), count / 2);
        for (uint32_t face = 0; face < uint32_t(count); ++face)
            QCOMPARE(nameOfFace(face), face % 2 ? "objtest_ids_" + QByteArray::number(face) : QByteArray());
        QVERIFY(mesh->add_material(removed.front()));
        QVERIFY(mesh->add_material(removed.front()));
        QCOMPARE(mesh->get_num_materials(), count / 2 + 1);
        QCOMPARE(nameOfFace(0), QByteArray("objtest_ids_0"));
        QCOMPARE(nameOfFace(2), QByteArray());
        for (Material *material : removed)
            material->release(nullptr);
    }

    // Thousands of materials in one group and as many groups: each
    // material is listed once on the model and on its mesh, and every face
    // keeps its own.
    void manyMaterials_data()
    {
        QTest::addColumn<bool>("groups");
        QTest::newRow("one group") << false;
        QTest::newRow("a group each") << true;
    }
    void manyMaterials()
    {
        QFETCH(bool, groups);
        const int count = 4000;
        QVERIFY(size_t(count) <= Loader3D_OBJ::MaterialsMax && size_t(count) <= Loader3D_OBJ::GroupsMax);
        QByteArray mtl, obj = "mtllib many.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
        for (int i = 0; i < count; ++i) {
            const QByteArray name = "objtest_many_" + QByteArray::number(i);
            mtl += "newmtl " + name + "\nKd 0.5 0.5 0.5\n";
            if (groups)
                obj += "g part" + QByteArray::number(i) + "\n";
            obj += "usemtl " + name + "\nf 1 2 3\nf 3 2 1\n";
        }
        ObjFiles files;
        files.write("many.mtl", mtl);
        files.write("many.obj", obj);
        ModelPtr model = files.load("many.obj");
        QCOMPARE(model->get_num_materials(), count);
        QCOMPARE(model->get_num_children(), groups ? count : 1);
        int listed = 0;
        for (int c = 0; c < model->get_num_children(); ++c)
            listed += meshAt(model.get(), c)->get_num_materials();
        QCOMPARE(listed, count);
        Mesh *last = meshAt(model.get(), model->get_num_children() - 1);
        const Material *lastMaterial = model->find_material_by_name("objtest_many_3999");
        QVERIFY(lastMaterial);
        const uint32_t faces = last->get_num_faces();
        QCOMPARE(last->get_mesh_data()->face_materials[faces - 1], int32_t(lastMaterial->get_id()));
        QCOMPARE(last->get_mesh_data()->face_materials[faces - 2], int32_t(lastMaterial->get_id()));
    }

    // A file naming more groups or materials than a model may have (one
    // that a damaged or hostile export makes, each name used by a face or
    // two): it loads with at most that many meshes and materials besides
    // the defaults, every face kept, the faces past the bound in the default
    // group or with the default material, and one log line each telling how
    // many faces went there.
    void groupsAndMaterialsBeyondTheBound_data()
    {
        QTest::addColumn<bool>("newGroups");
        QTest::addColumn<bool>("newMaterials");
        QTest::newRow("a material each") << false << true;
        QTest::newRow("a group each") << true << false;
        QTest::newRow("a group and a material each") << true << true;
    }
    void groupsAndMaterialsBeyondTheBound()
    {
        QFETCH(bool, newGroups);
        QFETCH(bool, newMaterials);
        const int extra = 300;
        const int count = int(std::max(Loader3D_OBJ::GroupsMax, Loader3D_OBJ::MaterialsMax)) + extra;
        const QByteArray prefix = "objtest_bound_" + QByteArray(QTest::currentDataTag()).replace(' ', '_') + "_";
        QByteArray obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng part\nusemtl " + prefix + "m\n";
        for (int i = 0; i < count; ++i) {
            if (newGroups)
                obj += "g part" + QByteArray::number(i) + "\n";
            if (newMaterials)
                obj += "usemtl " + prefix + QByteArray::number(i) + "\n";
            obj += "f 1 2 3\nf 3 2 1\n";
        }
        ObjFiles files;
        files.write("bound.obj", obj);
        Listener listener;
        bool ok = false;
        ModelPtr model = files.load("bound.obj", &ok, &listener);
        QVERIFY(ok);

        const int meshesMax = newGroups ? int(Loader3D_OBJ::GroupsMax) + 1 : 1;
        const int materialsMax = newMaterials ? int(Loader3D_OBJ::MaterialsMax) + 1 : 1;
        QVERIFY2(model->get_num_children() <= meshesMax, qPrintable(QString::number(model->get_num_children())));
        QVERIFY2(model->get_num_materials() <= materialsMax, qPrintable(QString::number(model->get_num_materials())));
        QCOMPARE(totalsOf(model.get()).faces, 2 * count);

        const QStringList groupNotes = listener.notesWith("groups with faces");
        const QStringList materialNotes = listener.notesWith("materials with faces");
        QCOMPARE(groupNotes.size(), newGroups ? 1 : 0);
        QCOMPARE(materialNotes.size(), newMaterials ? 1 : 0);
        if (newGroups) {
            const int moved = 2 * (count - int(Loader3D_OBJ::GroupsMax));
            QVERIFY2(groupNotes.first().contains(QString(" %1 faces").arg(moved)), qPrintable(groupNotes.first()));
            // The first groups keep their meshes, the faces of the rest are
            // in the default group's.
            QStringList names;
            for (int c = 0; c < model->get_num_children(); ++c)
                names.append(QString::fromUtf8(meshAt(model.get(), c)->get_name()));
            QVERIFY(names.contains("part0"));
            QVERIFY(!names.contains("part" + QString::number(count - 1)));
            const int fallback = names.indexOf("gxl3d_obj_default_group");
            QVERIFY(fallback >= 0);
            QCOMPARE(int(meshAt(model.get(), fallback)->get_num_faces()), moved);
        }
        if (newMaterials) {
            // The first materials keep their faces, the rest have the
            // default material.
            const int moved = 2 * (count - int(Loader3D_OBJ::MaterialsMax));
            QVERIFY2(materialNotes.first().contains(QString(" %1 faces").arg(moved)),
                     qPrintable(materialNotes.first()));
            const Material *first = model->find_material_by_name((prefix + "0").constData());
            const Material *fallback = model->find_material_by_name("gxl3d_obj_default_material");
            QVERIFY(first);
            QVERIFY(fallback);
            QVERIFY(!model->find_material_by_name((prefix + QByteArray::number(count - 1)).constData()));
            QHash<int32_t, int> facesOf;
            for (int c = 0; c < model->get_num_children(); ++c) {
                Mesh *mesh = meshAt(model.get(), c);
                for (uint32_t f = 0; f < mesh->get_num_faces(); ++f)
                    ++facesOf[mesh->get_mesh_data()->face_materials[f]];
            }
            QCOMPARE(facesOf.value(int32_t(first->get_id())), 2);
            QCOMPARE(facesOf.value(int32_t(fallback->get_id())), moved);
        }
    }

    // Numbers are read in the C locale whatever LC_NUMERIC says.
    void commaDecimalLocale()
    {
        const char *set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        if (!set)
            QSKIP("the de_DE.UTF-8 locale is not installed");
        ObjFiles files;
        files.write("l.mtl", "newmtl objtest_locale\nTr 0.5\n");
        files.write("l.obj", "mtllib l.mtl\nv 0.5 0 0\nv 1 0.25 0\nv 0 1 0\nusemtl objtest_locale\nf 1 2 3\n");
        ModelPtr model = files.load("l.obj");
        std::setlocale(LC_NUMERIC, "C");
        Mesh *mesh = meshAt(model.get(), 0);
        QVERIFY(mesh);
        QCOMPARE(mesh->get_vertex_position(0).x, 0.5f);
        QCOMPARE(mesh->get_vertex_position(1).y, 0.25f);
        QCOMPARE(model->find_material_by_name("objtest_locale")->get_opacity(), 0.5f);
    }

    // Tokens, names and MTL lines beyond the buffers are cut, not overrun.
    void overlongInput()
    {
        ObjFiles files;
        const QByteArray longName(5000, 'n');
        const QByteArray longToken(100000, '7');
        files.write("long.mtl", "newmtl objtest_" + longName + "\nmap_Kd " + QByteArray(3000, 't') + "\n");
        files.write("long.obj", "mtllib long.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n#" + longToken + "\n" + longToken +
                                    "\ng " + longName + "\nusemtl objtest_" + longName + "\nf 1 2 3\n");
        bool ok = false;
        ModelPtr model = files.load("long.obj", &ok);
        QVERIFY(ok);
        Mesh *mesh = meshAt(model.get(), 0);
        QVERIFY(mesh);
        QCOMPARE(int(strlen(mesh->get_name())), 127);
        QCOMPARE(model->get_num_materials(), 1);
        Material *m = model->get_material(0);
        // the MTL line buffer holds 255 characters, "map_Kd " among them
        QCOMPARE(int(strlen(m->get_texture_filename(0))), 255 - 7);
    }

    // The arrays a file gives hold its values; every other array holds its
    // default: white vertices, (0, 0, 0, 1) for the second UVs, the tangents,
    // the particles and the first UVs of a file without any, the face's own
    // normal where the file has none. The model is large enough for arrays
    // of their own, and the memory of a released mesh whose every array held
    // other values is there to be given out again.
    void arraysTheFileDoesNotGiveKeepTheirDefaults_data()
    {
        QTest::addColumn<bool>("withTexcoords");
        QTest::addColumn<bool>("withNormals");
        QTest::newRow("positions only") << false << false;
        QTest::newRow("positions and texture coordinates") << true << false;
        QTest::newRow("positions and normals") << false << true;
        QTest::newRow("positions, texture coordinates and normals") << true << true;
    }
    void arraysTheFileDoesNotGiveKeepTheirDefaults()
    {
        QFETCH(bool, withTexcoords);
        QFETCH(bool, withNormals);
        // A grid of side x side quads in the XY plane, each corner its own
        // texture coordinate; the normal (0, 0.6, 0.8) is not the faces' own.
        const int side = 40, corners = side + 1;
        QByteArray text;
        for (int j = 0; j < corners; ++j)
            for (int i = 0; i < corners; ++i)
                text += "v " + QByteArray::number(i) + " " + QByteArray::number(j) + " 0.5\n";
        if (withTexcoords)
            for (int j = 0; j < corners; ++j)
                for (int i = 0; i < corners; ++i)
                    text += "vt " + QByteArray::number(i * 0.25) + " " + QByteArray::number(j * 0.5) + "\n";
        if (withNormals)
            text += "vn 0 0.6 0.8\n";
        auto corner = [&](int i, int j) {
            const QByteArray v = QByteArray::number(j * corners + i + 1);
            if (withTexcoords && withNormals)
                return v + "/" + v + "/1";
            if (withTexcoords)
                return v + "/" + v;
            if (withNormals)
                return v + "//1";
            return v;
        };
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
                text += "f " + corner(i, j) + " " + corner(i + 1, j) + " " + corner(i + 1, j + 1) + " "
                    + corner(i, j + 1) + "\n";
        ObjFiles files;
        files.write("grid.obj", text);

        const size_t vertices = size_t(side) * size_t(side) * 6;
        {
            const vec4 other{7.0f, -7.0f, 7.0f, -7.0f};
            MeshPtr before(new Mesh);
            QVERIFY(before->alloc_vertices(vertices));
            QVERIFY(before->alloc_faces(vertices / 3));
            MeshData *d = before->get_mesh_data();
            for (size_t v = 0; v < vertices; ++v) {
                d->set_position4(v, other);
                d->set_color(v, other);
                d->set_normal(v, vec3{other.x, other.y, other.z});
                d->set_uv0(v, other);
                d->set_uv1(v, other);
                d->set_tangent(v, other);
                before->set_particle(v, other);
            }
            for (size_t f = 0; f < vertices / 3; ++f) {
                d->face_normals[f] = other;
                before->set_face(f, 1, 1, 1);
            }
        }

        bool ok = false;
        ModelPtr model = files.load("grid.obj", &ok);
        QVERIFY(ok);
        Mesh *mesh = meshAt(model.get(), 0);
        QVERIFY(mesh);
        QCOMPARE(size_t(mesh->get_num_vertices()), vertices);
        QCOMPARE(size_t(mesh->get_num_faces()), vertices / 3);
        const vec4 *particles = mesh->get_particles();
        QVERIFY(particles);
        // Exact but for `tolerance`: a face normal from the file is the mean
        // of its corners' normals.
        auto expect = [](const vec4 &got, const vec4 &want, const char *what, size_t v, float tolerance = 0.0f) {
            if (std::abs(got.x - want.x) <= tolerance && std::abs(got.y - want.y) <= tolerance
                && std::abs(got.z - want.z) <= tolerance && std::abs(got.w - want.w) <= tolerance)
                return true;
            qWarning("%s of vertex %zu: (%g, %g, %g, %g), expected (%g, %g, %g, %g)", what, v, double(got.x),
                     double(got.y), double(got.z), double(got.w), double(want.x), double(want.y), double(want.z),
                     double(want.w));
            return false;
        };
        const vec4 unset{0.0f, 0.0f, 0.0f, 1.0f};
        // The corners of quad (i, j) in file order, as the fan of the quad
        // takes them: 0 1 2, 0 2 3.
        const int fan[6] = {0, 1, 2, 0, 2, 3};
        const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
        for (size_t v = 0; v < vertices; ++v) {
            const int quad = int(v / 6), k = fan[v % 6];
            const int i = quad % side + di[k], j = quad / side + dj[k];
            QVERIFY(expect(mesh->get_vertex_position(v), vec4{float(i), float(j), 0.5f, 1.0f}, "position", v));
            const vec4 uv = withTexcoords ? vec4{float(i * 0.25), float(j * 0.5), 0.0f, 1.0f} : unset;
            QVERIFY(expect(mesh->get_vertex_uv(v, 0), uv, "first UV", v));
            // The grid faces +z: its own normal where the file gives none.
            const vec4 normal = withNormals ? vec4{0.0f, 0.6f, 0.8f, 0.0f} : vec4{0.0f, 0.0f, 1.0f, 0.0f};
            QVERIFY(expect(mesh->get_vertex_normal(v), normal, "normal", v));
            QVERIFY(expect(mesh->get_vertex_color(v), vec4{1.0f, 1.0f, 1.0f, 1.0f}, "colour", v));
            QVERIFY(expect(mesh->get_vertex_uv(v, 1), unset, "second UV", v));
            QVERIFY(expect(mesh->get_vertex_tangent(v), unset, "tangent", v));
            QVERIFY(expect(particles[v], unset, "particle", v));
        }
        const MeshData *d = mesh->get_mesh_data();
        for (size_t f = 0; f < vertices / 3; ++f) {
            uint32_t a = 0, b = 0, c = 0;
            mesh->get_face(f, &a, &b, &c);
            QCOMPARE(std::vector<uint32_t>({a, b, c}), std::vector<uint32_t>({uint32_t(f * 3), uint32_t(f * 3 + 1),
                                                                              uint32_t(f * 3 + 2)}));
            const vec4 normal = withNormals ? vec4{0.0f, 0.6f, 0.8f, 1.0f} : vec4{0.0f, 0.0f, 1.0f, 1.0f};
            QVERIFY(expect(d->face_normals[f], normal, "face normal", f, 1e-6f));
        }
    }

    // A negative index counts back from the last record read so far; the
    // model is the one its positive form gives.
    void relativeIndices_data()
    {
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<QByteArray>("absolute");
        const QByteArray head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 1 0\n";
        QTest::newRow("positions") << head + "f -3 -2 -1\n" << head + "f 1 2 3\n";
        QTest::newRow("position/texcoord/normal")
            << head + "f -3/-1/-2 -2/-2/-1 -1/-3/-1\n" << head + "f 1/3/1 2/2/2 3/1/2\n";
        QTest::newRow("position//normal") << head + "f -1//-1 -2//-2 -3//-1\n" << head + "f 3//2 2//1 1//2\n";
        QTest::newRow("mixed with positive") << head + "f 1 -2 3\n" << head + "f 1 2 3\n";
        QTest::newRow("counted where the face stands")
            << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 2 0 0\nv 2 1 1\nf -5 -2 -1 -3\n")
            << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nv 2 0 0\nv 2 1 1\nf 1 4 5 3\n");
    }
    void relativeIndices()
    {
        QFETCH(QByteArray, relative);
        QFETCH(QByteArray, absolute);
        ObjFiles files;
        files.write("relative.obj", relative);
        files.write("absolute.obj", absolute);
        bool ok = false;
        ModelPtr fromRelative = files.load("relative.obj", &ok);
        QVERIFY(ok);
        ModelPtr fromAbsolute = files.load("absolute.obj", &ok);
        QVERIFY(ok);
        QVERIFY(!verticesOf(fromAbsolute.get()).isEmpty());
        QCOMPARE(verticesOf(fromRelative.get()), verticesOf(fromAbsolute.get()));
    }

    // Faces on a record holding an infinity or a NaN are dropped, counted in
    // one note; the rest of the model loads. A model of such faces alone is
    // refused.
    void nonFiniteRecords_data()
    {
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<QByteArray>("face");
        QTest::newRow("nan position") << QByteArray("v nan 0 0\nv 1 0 0\nv 0 1 0\n") << QByteArray("f -3 -2 -1\n");
        QTest::newRow("infinite position") << QByteArray("v 0 0 0\nv 1 -inf 0\nv 0 1 0\n")
                                           << QByteArray("f -3 -2 -1\n");
        QTest::newRow("beyond float range") << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 1e39\n")
                                            << QByteArray("f -3 -2 -1\n");
        QTest::newRow("nan texcoord") << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 nan\n")
                                      << QByteArray("f -3/-1 -2/1 -1/1\n");
        QTest::newRow("nan normal") << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn nan 0 1\n")
                                    << QByteArray("f -3//-1 -2//1 -1//1\n");
    }
    void nonFiniteRecords()
    {
        QFETCH(QByteArray, records);
        QFETCH(QByteArray, face);
        const int bad = 2000;
        QByteArray text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\ng good\nf 1/1/1 2/1/1 3/1/1\ng bad\n";
        for (int i = 0; i < bad; ++i)
            text += records + face;
        ObjFiles files;
        files.write("nan.obj", text);
        Listener listener;
        bool ok = false;
        ModelPtr model = files.load("nan.obj", &ok, &listener);
        QVERIFY(ok);
        QCOMPARE(model->get_num_children(), 1);
        QCOMPARE(QString(meshAt(model.get(), 0)->get_name()), QString("good"));
        QCOMPARE(meshAt(model.get(), 0)->get_num_faces(), 1u);
        const QStringList notes = listener.notesWith("infinite or not a number");
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.first().contains(QString::number(bad) + " triangles"), qPrintable(notes.first()));
        QVERIFY2(notes.first().contains("nan.obj"), qPrintable(notes.first()));

        // The good face welds to its three corners.
        meshAt(model.get(), 0)->build_edges(true);
        QCOMPARE(meshAt(model.get(), 0)->get_num_welded_vertices(), size_t(3));

        files.write("only.obj", records + face);
        Listener alone;
        files.load("only.obj", &ok, &alone);
        QVERIFY(!ok);
        QCOMPARE(alone.notesWith("infinite or not a number").size(), 1);
    }

    // A material file that is no regular file (a pipe without a writer, a
    // folder, a device that never ends) is not read: the model loads with
    // default materials and a note says why.
    void materialFileThatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe") << "fifo" << "is no regular file";
        QTest::newRow("folder") << "folder" << "is a folder";
        QTest::newRow("device through ../") << "device" << "is no regular file";
    }
    void materialFileThatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        ObjFiles files;
        QString name;
        if (kind == "fifo") {
            name = "pipe.mtl";
            QCOMPARE(::mkfifo(QFile::encodeName(files.path(name)).constData(), 0600), 0);
        } else if (kind == "folder") {
            name = "folder.mtl";
            QVERIFY(QDir(files.dir.path()).mkdir(name));
        } else {
            // Enough steps up from the temporary folder to reach the root.
            name = QString("../").repeated(files.dir.path().count('/') + 2) + "dev/zero";
            QVERIFY(QFileInfo(files.path(name)).exists());
        }
        const QByteArray material = "objtest_special_" + kind.toUtf8();
        files.write("s.obj", "mtllib " + name.toUtf8() + "\nmtllib " + name.toUtf8() +
                                 "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl " + material + "\nf 1 2 3\n");
        Listener listener;
        bool ok = false;
        ModelPtr model = files.load("s.obj", &ok, &listener);
        QVERIFY(ok);
        QCOMPARE(meshAt(model.get(), 0)->get_num_faces(), 1u);
        // The usemtl defaults.
        Material *m = model->find_material_by_name(material.constData());
        QVERIFY(m);
        QCOMPARE(m->get_diffuse()[2], 0.8f);
        QCOMPARE(m->get_specular()[0], 0.6f);
        // Named twice, looked at once.
        const QStringList notes = listener.notesWith(reason);
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.first().contains(name), qPrintable(notes.first()));
        QVERIFY2(notes.first().contains("default materials"), qPrintable(notes.first()));
    }

    // The reader tells how far it got, from the start to the whole file, and
    // stops when asked; a stopped load gives no model.
    void progressAndStop()
    {
        QByteArray text;
        const int n = 400;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                text += "v " + QByteArray::number(i) + " " + QByteArray::number(j) + " 0\n";
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int a = j * (n + 1) + i + 1;
                text += "f " + QByteArray::number(a) + " " + QByteArray::number(a + 1) + " " +
                        QByteArray::number(a + n + 2) + "\n";
            }
        QVERIFY(text.size() > 3 << 20);
        ObjFiles files;
        files.write("grid.obj", text);
        Listener listener;
        bool ok = false;
        ModelPtr model = files.load("grid.obj", &ok, &listener);
        QVERIFY(ok);
        QVERIFY(listener.reports.size() >= 3);
        QCOMPARE(listener.reports.last(), 1.0f);
        for (int i = 1; i < listener.reports.size(); ++i)
            QVERIFY(listener.reports.at(i) >= listener.reports.at(i - 1));

        Listener stopping;
        stopping.stopAt = 0.1f;
        model = files.load("grid.obj", &ok, &stopping);
        QVERIFY(!ok);
        QCOMPARE(model->get_num_children(), 0);
        QVERIFY(stopping.reports.last() > 0.1f);
        QVERIFY(stopping.reports.last() < 1.0f);
    }

    // The same models through an independent reader agree on face counts
    // and bounds.
    void agreesWithAssimp_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("cube") << QByteArray(kCube);
        QTest::newRow("groups and four face forms")
            << QByteArray("v -1 -2 -3\nv 4 0 0\nv 0 5 0\nv 0 0 6\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
                          "g a\nf 1/1/1 2/2/1 3/3/1\ng b\nf 1//1 3//1 4//1\ng c\nf 1/1 2/2 4/3\ng d\nf 2 3 4 1\n");
        QByteArray big;
        const int n = 71;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                big += QByteArray("v ") + QByteArray::number(i * 0.1) + " " + QByteArray::number(j * 0.2) + " "
                     + QByteArray::number((i * j) % 7 * 0.01) + "\n";
        for (int j = 0; j < n; ++j) {
            if (j == 0 || j == n / 2)
                big += j == 0 ? "g low\n" : "g high\n";
            for (int i = 0; i < n; ++i) {
                const int a = j * (n + 1) + i + 1;
                big += "f " + QByteArray::number(a) + " " + QByteArray::number(a + 1) + " "
                     + QByteArray::number(a + n + 2) + " " + QByteArray::number(a + n + 1) + "\n";
            }
        }
        QTest::newRow("10082 faces") << big;
        // Concave faces of many corners, each named by its last corners.
        QByteArray concave;
        for (const FaceCases::Case &c : FaceCases::cases()) {
            const QByteArray name(c.name);
            if (name != "L from its outer corner" && name != "L in a tilted plane" && name != "U" && name != "comb"
                && name != "star")
                continue;
            const QByteArray face = FaceCases::objText(c);
            concave += face.left(face.indexOf("\nf ") + 1) + "f";
            for (int i = int(c.corners.size()); i > 0; --i)
                concave += " -" + QByteArray::number(i);
            concave += "\n";
        }
        QTest::newRow("concave faces") << concave;
    }
    void agreesWithAssimp()
    {
        QFETCH(QByteArray, text);
        const QString assimp = QStandardPaths::findExecutable("assimp");
        if (assimp.isEmpty())
            QSKIP("assimp is not installed");
        ObjFiles files;
        files.write("a.obj", text);
        ModelPtr model = files.load("a.obj");
        const Totals ours = totalsOf(model.get());

        QProcess process;
        process.start(assimp, {"info", files.path("a.obj")});
        QVERIFY(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QRegularExpression faces("^Faces:\\s+(\\d+)", QRegularExpression::MultilineOption);
        const QRegularExpression minP("^Minimum point\\s+\\(([-\\d.e]+) ([-\\d.e]+) ([-\\d.e]+)\\)",
                                      QRegularExpression::MultilineOption);
        const QRegularExpression maxP("^Maximum point\\s+\\(([-\\d.e]+) ([-\\d.e]+) ([-\\d.e]+)\\)",
                                      QRegularExpression::MultilineOption);
        const auto f = faces.match(out), mn = minP.match(out), mx = maxP.match(out);
        QVERIFY2(f.hasMatch() && mn.hasMatch() && mx.hasMatch(), qPrintable(out));
        QCOMPARE(ours.faces, f.captured(1).toInt());
        for (int k = 0; k < 3; ++k) {
            QVERIFY(qAbs(ours.min[k] - mn.captured(k + 1).toFloat()) < 1e-5f);
            QVERIFY(qAbs(ours.max[k] - mx.captured(k + 1).toFloat()) < 1e-5f);
        }
    }

    // The 3DS loader is offered every file first; it declines text files.
    void threeDsDeclinesObjText()
    {
        ObjFiles files;
        files.write("cube.obj", kCube);
        ModelPtr model(new Model);
        Loader3D_Lib3ds loader;
        QVERIFY(!loader.load(model.get(), files.path("cube.obj").toUtf8().constData()));
        QCOMPARE(model->get_num_children(), 0);
    }

    void threeDsExportedCube()
    {
        const QString assimp = QStandardPaths::findExecutable("assimp");
        if (assimp.isEmpty())
            QSKIP("assimp is not installed");
        ObjFiles files;
        files.write("cube.obj", kCube);
        QProcess process;
        process.start(assimp, {"export", files.path("cube.obj"), files.path("cube.3ds")});
        QVERIFY(process.waitForFinished(60000));
        QVERIFY(QFile::exists(files.path("cube.3ds")));
        ModelPtr model(new Model);
        Loader3D_Lib3ds loader;
        QVERIFY(loader.load(model.get(), files.path("cube.3ds").toUtf8().constData()));
        QCOMPARE(model->get_num_children(), 1);
        Mesh *mesh = meshAt(model.get(), 0);
        QVERIFY(mesh);
        QCOMPARE(mesh->get_num_faces(), 12u);
        const Totals t = totalsOf(model.get());
        QCOMPARE(t.max[0] - t.min[0], 1.0f);
        QCOMPARE(t.max[1] - t.min[1], 1.0f);
    }

    // Chunk trees lib3ds would read past are refused before it sees them.
    void threeDsScreen_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        const auto chunk = chunk3ds;
        const auto word = word3ds;
        QByteArray points = word(3) + QByteArray(36, '\0');
        QByteArray faces = word(1) + word(0) + word(1) + word(2) + word(0);
        auto file = [&](const QByteArray &tri) {
            return chunk(0x4D4D, chunk(0x3D3D, chunk(0x4000, QByteArray("box", 4) + chunk(0x4100, tri))));
        };
        QTest::newRow("one triangle") << file(chunk(0x4110, points) + chunk(0x4120, faces)) << true;
        QTest::newRow("face past the points")
            << file(chunk(0x4110, points) + chunk(0x4120, word(1) + word(0) + word(1) + word(3) + word(0)))
            << false;
        QTest::newRow("point count past the chunk") << file(chunk(0x4110, word(4) + QByteArray(36, '\0'))) << false;
        QByteArray truncated = file(chunk(0x4110, points));
        truncated.chop(10);
        QTest::newRow("truncated file") << truncated << false;
        QTest::newRow("material group past the faces")
            << file(chunk(0x4110, points) + chunk(0x4120, faces + chunk(0x4130, QByteArray("m", 2) + word(1) + word(5))))
            << false;
        QTest::newRow("track with more keys than bytes")
            << chunk(0x4D4D, chunk(0xB000, chunk(0xB002, chunk(0xB020, word(0) + QByteArray(8, '\0') +
                                                                           QByteArray("\xff\xff\xff\x7f", 4)))))
            << false;
        auto node = [&](uint16_t id, uint16_t parent) {
            return chunk(0xB002, chunk(0xB030, word(id)) +
                                     chunk(0xB010, QByteArray("box", 4) + word(0) + word(0) + word(parent)));
        };
        QTest::newRow("node tree") << chunk(0x4D4D, chunk(0xB000, node(1, 0xffff) + node(2, 1))) << true;
        QTest::newRow("node its own parent") << chunk(0x4D4D, chunk(0xB000, node(1, 1))) << false;
        QTest::newRow("nodes in a cycle") << chunk(0x4D4D, chunk(0xB000, node(1, 2) + node(2, 1))) << false;
        // Numbered in file order, the second node under the first.
        QTest::newRow("nodes without ids")
            << chunk(0x4D4D, chunk(0xB000, chunk(0xB002, nodeHeader3ds("a", 0xffff)) +
                                               chunk(0xB002, nodeHeader3ds("b", 0))))
            << true;
        QTest::newRow("a parent before its child")
            << chunk(0x4D4D, chunk(0xB000, node(2, 1) + node(1, 0xffff))) << true;
        QTest::newRow("a node without a header is under node 0")
            << chunk(0x4D4D, chunk(0xB000, node(0, 0xffff) + chunk(0xB002, QByteArray()))) << true;
        QTest::newRow("two nodes with one id")
            << chunk(0x4D4D, chunk(0xB000, node(1, 0xffff) + node(1, 0xffff))) << false;
        QTest::newRow("nodes without an id of their own")
            << chunk(0x4D4D, chunk(0xB000, node(0xffff, 0xffff) + node(0xffff, 0xffff))) << true;
        // lib3ds puts such a node at the top.
        QTest::newRow("a parent no node has") << chunk(0x4D4D, chunk(0xB000, node(1, 7) + node(2, 1))) << true;
        QTest::newRow("a cycle beside a node whose parent no node has")
            << chunk(0x4D4D, chunk(0xB000, node(1, 7) + node(2, 3) + node(3, 2))) << false;
        QTest::newRow("1,025 nodes, each under the one before") << chunk(0x4D4D, keyframer3ds(1025, true)) << true;
        QTest::newRow("1,026 nodes, each under the one before") << chunk(0x4D4D, keyframer3ds(1026, true)) << false;
        QTest::newRow("8,192 nodes side by side") << chunk(0x4D4D, keyframer3ds(8192, false)) << true;
        QTest::newRow("8,193 nodes side by side") << chunk(0x4D4D, keyframer3ds(8193, false)) << false;
        QTest::newRow("text") << QByteArray("v 0 0 0\nf 1 1 1\n") << false;

        // lib3ds walks the sub-chunks of these by their lengths: one of length
        // 0 would keep it in place for ever.
        const QByteArray empty = word(0x1234) + QByteArray(4, '\0');
        auto inMaterial = [&](const QByteArray &c) {
            return chunk(0x4D4D, chunk(0x3D3D, chunk(0xAFFF, chunk(0xA000, QByteArray("m", 2)) + c)));
        };
        auto inData = [&](const QByteArray &c) { return chunk(0x4D4D, chunk(0x3D3D, c)); };
        auto inObject = [&](const QByteArray &c) {
            return inData(chunk(0x4000, QByteArray("o", 2) + c));
        };
        const QByteArray colour = chunk(0x0011, QByteArray("\x10\x20\x30", 3));
        const QByteArray percent = chunk(0x0030, word(50));
        QTest::newRow("material colour and texture map")
            << inMaterial(chunk(0xA020, colour) + chunk(0xA040, percent) +
                          chunk(0xA200, percent + chunk(0xA300, QByteArray("t.png", 6))))
            << true;
        QTest::newRow("empty sub-chunk in a texture map") << inMaterial(chunk(0xA200, percent + empty)) << false;
        QTest::newRow("empty sub-chunk in a reflection mask") << inMaterial(chunk(0xA34C, empty)) << false;
        QTest::newRow("empty sub-chunk in a colour") << inMaterial(chunk(0xA020, empty)) << false;
        QTest::newRow("empty sub-chunk in a percentage") << inMaterial(chunk(0xA050, empty)) << false;
        QTest::newRow("empty sub-chunk in the ambient light") << inData(chunk(0x2100, empty)) << false;
        QTest::newRow("fog with its colour") << inData(chunk(0x2200, QByteArray(16, '\0') + colour)) << true;
        QTest::newRow("empty sub-chunk after the fog numbers")
            << inData(chunk(0x2200, QByteArray(16, '\0') + empty)) << false;
        QTest::newRow("fog shorter than its numbers") << inData(chunk(0x2200, QByteArray(8, '\0'))) << true;
        QTest::newRow("empty sub-chunk in a viewport layout")
            << inData(chunk(0x7001, QByteArray(14, '\0') + empty)) << false;
        QTest::newRow("empty sub-chunk in a default view") << inData(chunk(0x3000, empty)) << false;
        QTest::newRow("empty sub-chunk in a gradient") << inData(chunk(0x1300, QByteArray(4, '\0') + empty)) << false;
        QTest::newRow("camera with ranges")
            << inObject(chunk(0x4700, QByteArray(32, '\0') + chunk(0x4720, QByteArray(8, '\0')))) << true;
        QTest::newRow("empty sub-chunk in a camera") << inObject(chunk(0x4700, QByteArray(32, '\0') + empty)) << false;
        QTest::newRow("empty sub-chunk in a spotlight")
            << inObject(chunk(0x4600, QByteArray(12, '\0') + chunk(0x4610, QByteArray(20, '\0') + empty))) << false;
        QTest::newRow("sub-chunk past its light")
            << inObject(chunk(0x4600, QByteArray(12, '\0') + word(0x4620) + QByteArray("\x40\0\0\0", 4)))
            << false;
    }
    void threeDsScreen()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QCOMPARE(Loader3D_Lib3ds::screen(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                         size_t(bytes.size())),
                 accepted);
    }

    // Files whose keyframe nodes lib3ds linked by recursion until the stack
    // overflowed, or whose tracks it read through a pointer it never set, are
    // refused with a note.
    void threeDsRefusesNodesLib3dsCannotRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("note");
        const QByteArray root = nodeHeader3ds("a", 0xffff);
        // Each is, as lib3ds numbers the nodes, its own parent.
        QTest::newRow("a node chunk outside the keyframer")
            << chunk3ds(0x4D4D, chunk3ds(0x3D3D, chunk3ds(0xB002, root)) +
                                    chunk3ds(0xB000, chunk3ds(0xB002, nodeHeader3ds("b", 0))))
            << QStringLiteral("keyframe node 0 is among its own ancestors");
        QTest::newRow("a node chunk inside a node")
            << chunk3ds(0x4D4D, chunk3ds(0xB000, chunk3ds(0xB002, chunk3ds(0xB030, word3ds(5)) +
                                                                 chunk3ds(0xB002, QByteArray()) +
                                                                 nodeHeader3ds("a", 5))))
            << QStringLiteral("keyframe node 5 is among its own ancestors");
        QTest::newRow("a second keyframer section")
            << chunk3ds(0x4D4D, chunk3ds(0xB000, chunk3ds(0xB002, chunk3ds(0xB030, word3ds(9)) + root)) +
                                    chunk3ds(0xB000, chunk3ds(0xB002, nodeHeader3ds("b", 0))))
            << QStringLiteral("keyframe node 0 is among its own ancestors");
        QTest::newRow("a mesh with such a node")
            << chunk3ds(0x4D4D, boxMesh3ds() +
                                    chunk3ds(0xB000, chunk3ds(0xB002, chunk3ds(0xB030, word3ds(5)) + chunk3ds(0xB002, QByteArray()) +
                                                                          nodeHeader3ds("box", 5) +
                                                                          positionTrack3ds(0, {QVector3D(1, 2, 3)}))))
            << QStringLiteral("keyframe node 5 is among its own ancestors");
        // A tree, but one that lib3ds's recursion cannot walk on the stack.
        QTest::newRow("8,192 nodes, each under the one before")
            << chunk3ds(0x4D4D, keyframer3ds(Loader3D_Lib3ds::MaxKeyNodes, true))
            << QStringLiteral("keyframe node 1025 lies deeper than 1024 parents");
        const QByteArray morph = chunk3ds(0xB026, word3ds(0) + QByteArray(8, '\0') + QByteArray("\1\0\0\0", 4) +
                                                      QByteArray(4, '\0') + word3ds(0) + QByteArray("m", 2));
        QTest::newRow("a node with two morph tracks")
            << chunk3ds(0x4D4D, boxMesh3ds() + chunk3ds(0xB000, chunk3ds(0xB002, nodeHeader3ds("box", 0xffff) + morph +
                                                                                    morph)))
            << QStringLiteral("keyframe node 0 has more than one morph track");
    }
    void threeDsRefusesNodesLib3dsCannotRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, note);
        ObjFiles files;
        files.write("nodes.3ds", bytes);
        ModelPtr model(new Model);
        Loader3D_Lib3ds loader;
        Listener listener;
        loader.set_listener(&listener);
        QVERIFY(!loader.load(model.get(), files.path("nodes.3ds").toUtf8().constData()));
        QCOMPARE(model->get_num_children(), 0);
        QCOMPARE(listener.notes,
                 QStringList(QStringLiteral("3DS loader: %1 refused: %2").arg(files.path("nodes.3ds"), note)));
        // The loader reads the next file as before.
        files.write("ambient.3ds", QByteArray::fromHex("4d4d24000000" "3d3d1e000000" "002118000000" "100012000000") +
                                       QByteArray(12, '\0'));
        QVERIFY(loader.load(model.get(), files.path("ambient.3ds").toUtf8().constData()));
        QCOMPARE(listener.notes.size(), 1);
    }

    // A tree as deep as the loader allows is read whole: the mesh at the end
    // of a chain of 1,025 nodes, each moving what is under it by 1 along x,
    // lands 1,025 along x.
    void threeDsDeepNodeTreeLoads()
    {
        const QByteArray step = positionTrack3ds(0, {QVector3D(1, 0, 0)});
        QByteArray nodes;
        for (int n = 0; n <= Loader3D_Lib3ds::MaxKeyNodeDepth; ++n) {
            const QByteArray name = n == Loader3D_Lib3ds::MaxKeyNodeDepth ? "box" : "n" + QByteArray::number(n);
            nodes += chunk3ds(0xB002, nodeHeader3ds(name, n == 0 ? 0xffff : uint16_t(n - 1)) + step);
        }
        ObjFiles files;
        files.write("chain.3ds", chunk3ds(0x4D4D, boxMesh3ds() + chunk3ds(0xB000, nodes)));
        ModelPtr model(new Model);
        Loader3D_Lib3ds loader;
        Listener listener;
        loader.set_listener(&listener);
        QVERIFY(loader.load(model.get(), files.path("chain.3ds").toUtf8().constData()));
        QVERIFY2(listener.notes.isEmpty(), qPrintable(listener.notes.join('\n')));
        QCOMPARE(model->get_num_children(), 1);
        const QList<QVector<float>> vertices = verticesOf(model.get());
        QCOMPARE(vertices.size(), 3);
        // File space is z-up, the engine's y-up: (x, y, z) becomes (x, z, -y).
        const float x = float(Loader3D_Lib3ds::MaxKeyNodeDepth + 1);
        QCOMPARE(vertices[0].mid(0, 3), QVector<float>({x, 0, 0}));
        QCOMPARE(vertices[1].mid(0, 3), QVector<float>({x + 1, 0, 0}));
        QCOMPARE(vertices[2].mid(0, 3), QVector<float>({x, 0, -1}));
    }

    // A repeating track whose keys all lie at or before frame 0, the frame
    // the file is shown at, holds its last key there (lib3ds, asked to wrap
    // it, found no key to start from and read through a null link); one that
    // reaches past frame 0 is still read as lib3ds repeats it.
    void threeDsRepeatingTrackPastItsKeys_data()
    {
        QTest::addColumn<QByteArray>("track");
        QTest::addColumn<float>("x");
        QTest::newRow("two keys on frame 0")
            << positionTrack3ds(1, {QVector3D(5, 0, 0), QVector3D(7, 0, 0)}) << 7.0f;
        QByteArray later = positionTrack3ds(1, {QVector3D(5, 0, 0), QVector3D(7, 0, 0)});
        later[6 + 2 + 8 + 4 + 18] = 10;  // the second key on frame 10
        QTest::newRow("keys on frames 0 and 10") << later << 5.0f;
        QTest::newRow("one key") << positionTrack3ds(1, {QVector3D(3, 0, 0)}) << 3.0f;
    }
    void threeDsRepeatingTrackPastItsKeys()
    {
        QFETCH(QByteArray, track);
        QFETCH(float, x);
        ObjFiles files;
        files.write("track.3ds", chunk3ds(0x4D4D, boxMesh3ds() + chunk3ds(0xB000, chunk3ds(0xB002, nodeHeader3ds("box", 0xffff) +
                                                                                                        track))));
        ModelPtr model(new Model);
        Loader3D_Lib3ds loader;
        QVERIFY(loader.load(model.get(), files.path("track.3ds").toUtf8().constData()));
        const QList<QVector<float>> vertices = verticesOf(model.get());
        QCOMPARE(vertices.size(), 3);
        QCOMPARE(vertices[0].mid(0, 3), QVector<float>({x, 0, 0}));
        QCOMPARE(vertices[1].mid(0, 3), QVector<float>({x + 1, 0, 0}));
    }

    // The smallest file on which lib3ds never returned: an ambient light
    // whose one sub-chunk has length 0. The loader refuses it and returns.
    void threeDsEmptySubChunkLoads()
    {
        QByteArray bytes = QByteArray::fromHex("4d4d18000000" "3d3d12000000" "00210c000000" "341200000000");
        ObjFiles files;
        files.write("stuck.3ds", bytes);
        ModelPtr model(new Model);
        Loader3D_Lib3ds loader;
        QVERIFY(!loader.load(model.get(), files.path("stuck.3ds").toUtf8().constData()));
        QCOMPARE(model->get_num_children(), 0);
        // The same file with a well-formed sub-chunk is read.
        bytes = QByteArray::fromHex("4d4d24000000" "3d3d1e000000" "002118000000" "100012000000") +
                QByteArray(12, '\0');
        files.write("ambient.3ds", bytes);
        QVERIFY(loader.load(model.get(), files.path("ambient.3ds").toUtf8().constData()));
    }

    // lib3ds lengthens a trace buffer of its own for every chunk it enters
    // and shortens it only for chunks it leaves normally: a file it gives up
    // on half-way leaves it longer, and a few dozen such files used to make
    // a later load write past its end. A file like that, passed by the
    // screen and rejected by lib3ds, loaded many times; then a good one.
    void threeDsRejectedFilesLeaveTheReaderAsNew()
    {
        const QByteArray rejected = QByteArray::fromHex(
            "4d4d260100003d3dcc000000ff310e00000000a0080000006d000040b8000000626f78000041ae00000010412c000000"
            "03000000000000000000000000000000803f0000000000000000000000000000803f0000000020412600000001000000"
            "01000200040030410c0000006d000100000050410a00000001010101404120000000030000000000000000000000803f"
            "00000000000000000000803f6141360000000000803f0000000020b026000000000000000000000000ffffffd1000000"
            "000000000000803f0000000000000000000000b05400000002b04e00000010b010000000626f780000fffffffeff13b0"
            "1200000000000000080000000000000026b0260000000000000000000000000001000000000054545454545454545454"
            "545454545454545454545454545454545454545454545454545454545454545454545454545454545454545454545454"
            "545454545454545454545454545454545454545454545454545454545454545454545454545454545454545454545454"
            "0100000000000002000000000000f8000000000000004040");
        ObjFiles files;
        files.write("rejected.3ds", rejected);
        const QByteArray path = files.path("rejected.3ds").toUtf8();
        QVERIFY(Loader3D_Lib3ds::screen(reinterpret_cast<const unsigned char *>(rejected.constData()),
                                        size_t(rejected.size())));
        Loader3D_Lib3ds loader;
        for (int i = 0; i < 200; ++i) {
            ModelPtr model(new Model);
            QVERIFY(!loader.load(model.get(), path.constData()));
        }
        files.write("ambient.3ds", QByteArray::fromHex("4d4d24000000" "3d3d1e000000" "002118000000" "100012000000") +
                                       QByteArray(12, '\0'));
        ModelPtr model(new Model);
        QVERIFY(loader.load(model.get(), files.path("ambient.3ds").toUtf8().constData()));
    }
};

KORVALITE_TEST_MAIN(TestObj)
#include "tst_obj.moc"
