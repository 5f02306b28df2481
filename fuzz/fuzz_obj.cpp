// Arbitrary bytes as an OBJ file and its MTL library, loaded through the
// kernel as the program loads a mesh file: every model loader sees the file
// in turn, the 3DS loader first. Then the same file as a project's mesh file
// entry (normalised, its 3D and UV meshes built) and, when it loads, a few
// octree queries on its meshes. The input is the OBJ text, then, after the
// first line "#mtl", the text of "f.mtl".
#include "engine3d/core/kernel.h"
#include "engine3d/resources/material.h"
#include "engine3d/scene/object.h"
#include "engine3d/scene/raypicker.h"
#include "surface3d/mesh3d.h"
#include "surface3d/mesh3dfilepath.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string g_dir;

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// The octree's answers on the loaded mesh: the cells of the first face,
// then rays from outside, from inside and along an axis. The cells come
// first: they mark the tree for a rebuild, which the rays then share.
void queryOctree(const Mesh3D *mesh)
{
    mesh->cellsOfFace(0, 0);
    const Vec3d rays[4][2] = {{{2.0, 0.1, 0.2}, {-1.0, 0.0, 0.0}},
                              {{0.0, 0.0, 0.0}, {0.3, -0.5, 1.0}},
                              {{0.01, -0.02, 2.0}, {0.0, 0.0, -1.0}},
                              {{-1.0, -1.0, -1.0}, {1.0, 1.0, 1.0}}};
    for (const auto &ray : rays) {
        gxl3d::RayHit hit;
        mesh->intersectRay(ray[0], ray[1], hit);
    }
}

void writeFile(const std::string &path, const void *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void writeSeeds(const std::string &folder)
{
    const char *seeds[] = {
        "mtllib f.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\n"
        "g left arm\nusemtl red\nf 1/1/1 2/2/1 3/1/1 4/2/1\nusemtl blue\nf 1//1 3//1 4//1\nf 1/1 2/2 3/1\n"
        "#mtl\nnewmtl red\nKd 1 0 0\nKa 0.1 0.1 0.1\nillum 2\nKs 0.5 0.5 0.5\nNs 100\nd 0.5\nmap_Kd a.png\n"
        "newmtl blue\nTr 0.2\n",
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n 3\ng\nf 3 2 1 1 2 3\n",
        "v 1e39 -1e39 nan\nv inf 0 0\nv 0 1 0\nf 1 2 3\nf -1 -2 -3\nf 0 1 2\n",
        // Concave faces: an L, a self-touching one, one on a line, one named
        // before its vertices, one with a corner not finite.
        "v 1 1 0\nv 1 2 0\nv 0 2 0\nv 0 0 0\nv 2 0 0\nv 2 1 0\nf 1 2 3 4 5 6\nf 4 5 5 6 1 2 3\n"
        "f 4 5 1 6 1 2 3\nf 4 5 4 5 4\nf 7 8 9 10 11 12\nv 1 1 1\nv 1 2 1\nv 0 2 2\nv 0 0 3\nv 2 0 nan\nv 2 1 4\n",
    };
    int i = 0;
    for (const char *s : seeds)
        writeFile(folder + "/seed" + std::to_string(i++), s, std::strlen(s));

    // Damaged records at size: each repeated until the file is a few MB, so
    // that whatever grows with their count (welding, the octree, name
    // lookups, material files read again) shows as time or memory.
    const auto repeated = [](const std::string &head, const std::string &record, size_t bytes) {
        std::string text = head;
        text.reserve(bytes + record.size());
        while (text.size() < bytes)
            text += record;
        return text;
    };
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string large[] = {
        // Faces on NaN and infinite corners, each on vertices of its own.
        repeated(triangle + "f 1 2 3\n", "v nan 0 0\nv 1 nan 0\nv 0 1 0\nf -3 -2 -1\n", 3 << 20),
        repeated(triangle + "f 1 2 3\n", "v inf 0 0\nv 1 -inf 0\nv 0 1 1e39\nf -1 -2 -3\n", 3 << 20),
        // Faces on one NaN vertex: every corner the same key for the weld.
        repeated("v nan nan nan\nv 1 0 0\nv 0 1 0\n" + triangle + "f 4 5 6\n", "f 1 1 1\nf 1 2 3\n", 3 << 20),
        // Relative indices, each naming the last three vertices read.
        repeated("", "v 0 0 0\nv 1 0 0\nv 0 1 1\nf -3 -2 -1\nf -1/-1/-1 -2 -3\n", 3 << 20),
        // Indices past the arrays, before the first record and beyond int32.
        repeated(triangle + "f 1 2 3\n", "f 1 2 99999999999999999999\nf -1 -2 -4\nf 2147483647 1 2\n", 3 << 20),
        // One concave face of a million corners: a comb, its teeth along
        // the top.
        [&] {
            std::string text = "v 0 0 0\nv 100000 0 0\n";
            std::string face = "f 1 2";
            int corners = 2;
            for (int k = 99999; text.size() + face.size() < (3u << 20); --k) {
                text += "v " + std::to_string(k + 1) + " 3 0\nv " + std::to_string(k) + ".5 3 0\nv " +
                        std::to_string(k) + ".5 1 0\nv " + std::to_string(k) + " 1 0\n";
                for (int c = 0; c < 4; ++c)
                    face += " " + std::to_string(++corners);
            }
            return text + face + "\n";
        }(),
        // Concave faces again and again, touching themselves and named before
        // their vertices.
        repeated("", "f 1 2 3 4 5 6\nf 4 5 5 6 1 2 3\nf 4 5 1 6 1 2 3\nf -6 -5 -4 -3 -2 -1 -6 -3\n"
                     "v 1 1 0\nv 1 2 0\nv 0 2 0\nv 0 0 0\nv 2 0 0\nv 2 1 0\n",
                 3 << 20),
        // Material files that never end, or are no file at all, named again
        // and again, and as many distinct names.
        repeated(triangle + "f 1 2 3\nmtllib ../../../../../../../../dev/zero\nmtllib .\n",
                 "mtllib f.mtl\nusemtl m\nf 1 2 3\n", 2 << 20) +
            "#mtl\n" + repeated("", "newmtl m\nKd 1 0 0\n", 1 << 20),
        [&] {
            std::string text = triangle;
            for (int n = 0; text.size() < (3u << 20); ++n)
                text += "g g" + std::to_string(n) + "\nusemtl m" + std::to_string(n) + "\nmtllib f" +
                        std::to_string(n) + ".mtl\nf 1 2 3\n";
            return text;
        }(),
    };
    for (const std::string &s : large)
        writeFile(folder + "/seed" + std::to_string(i++), s.data(), s.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    char dir[] = "/tmp/fuzz_obj.XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    g_dir = std::string(dir) + "/";
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    static int argc = 1;
    static char name[] = "fuzz_obj";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    qInstallMessageHandler(&quiet);
    gxl3d::Kernel::get_instance()->start_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t objSize = size;
    const char *mtl = nullptr;
    size_t mtlSize = 0;
    for (size_t i = 0; i + 5 <= size; ++i) {
        if (std::memcmp(bytes + i, "#mtl\n", 5) == 0 && (i == 0 || bytes[i - 1] == '\n')) {
            objSize = i;
            mtl = bytes + i + 5;
            mtlSize = size - i - 5;
            break;
        }
    }
    writeFile(g_dir + "m.obj", bytes, objSize);
    writeFile(g_dir + "f.mtl", mtl ? mtl : "", mtlSize);
    gxl3d::Model *model = gxl3d::Kernel::get_instance()->load_model("m.obj", g_dir.c_str(), "");
    if (model)
        model->release(nullptr);
    {
        const Mesh3DFilePath entry(QString::fromStdString(g_dir + "m.obj"));
        if (const Mesh3D *mesh = entry.mesh3D().constData())
            queryOctree(mesh);
    }
    // Materials are shared by name for the whole run; the fuzzer's run is
    // thousands of loads, so start each from an empty manager.
    gxl3d::MaterialMgr::get_instance()->terminate(nullptr);
    return 0;
}
