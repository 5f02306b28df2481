// Arbitrary bytes as a 3D Studio file through the 3DS loader: the chunk
// screen decides what lib3ds may read; whatever passes is loaded whole.
#include "engine3d/plugins/loader3dlib3ds.h"
#include "engine3d/resources/material.h"
#include "engine3d/scene/object.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_path;

void writeFile(const std::string &path, const void *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::string chunk(uint16_t id, const std::string &body)
{
    const uint32_t len = uint32_t(body.size() + 6);
    std::string c;
    c += char(id & 0xff);
    c += char(id >> 8);
    for (int i = 0; i < 4; ++i)
        c += char((len >> (8 * i)) & 0xff);
    return c + body;
}

std::string word(uint16_t w)
{
    return std::string{char(w & 0xff), char(w >> 8)};
}

std::string floats(std::initializer_list<float> values)
{
    std::string s;
    for (float v : values)
        s.append(reinterpret_cast<const char *>(&v), 4);
    return s;
}

void writeSeeds(const std::string &folder)
{
    const std::string points = word(3) + floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    const std::string faces = word(1) + word(0) + word(1) + word(2) + word(0) +
                              chunk(0x4130, std::string("m\0", 2) + word(1) + word(0)) +
                              chunk(0x4150, std::string(4, '\1'));
    const std::string tri = chunk(0x4110, points) + chunk(0x4120, faces) +
                            chunk(0x4140, word(3) + floats({0, 0, 1, 0, 0, 1})) +
                            chunk(0x4160, floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    const std::string material = chunk(0xAFFF, chunk(0xA000, std::string("m\0", 2)));
    const std::string mdata = chunk(0x3D3D, material + chunk(0x4000, std::string("box\0", 4) + chunk(0x4100, tri)));
    const std::string node = chunk(0xB002, chunk(0xB010, std::string("box\0", 4) + word(0) + word(0) + word(0xffff)) +
                                               chunk(0xB013, floats({0, 0, 0})) +
                                               chunk(0xB020, word(0) + std::string(8, '\0') + std::string("\1\0\0\0", 4) +
                                                                 std::string(4, '\0') + word(0) + floats({1, 2, 3})));
    const std::string plain = chunk(0x4D4D, mdata);
    writeFile(folder + "/mesh", plain.data(), plain.size());
    const std::string keyed = chunk(0x4D4D, mdata + chunk(0xB000, node));
    writeFile(folder + "/keyed", keyed.data(), keyed.size());

    // Keyframe nodes whose parent links lib3ds followed without end: each
    // node, as lib3ds numbers it, is its own parent.
    auto header = [](const std::string &name, uint16_t parent) {
        return chunk(0xB010, name + std::string(1, '\0') + word(0) + word(0) + word(parent));
    };
    const std::string root = header("a", 0xffff);
    const std::string cycles[] = {
        // A node chunk outside the keyframer is not one of its nodes.
        chunk(0x4D4D, chunk(0x3D3D, chunk(0xB002, root)) + chunk(0xB000, chunk(0xB002, header("b", 0)))),
        // Nor is one inside another node, whose header follows it.
        chunk(0x4D4D, chunk(0xB000, chunk(0xB002, chunk(0xB030, word(5)) + chunk(0xB002, "") + header("a", 5)))),
        // Each keyframer section numbers its nodes from 0.
        chunk(0x4D4D, chunk(0xB000, chunk(0xB002, chunk(0xB030, word(9)) + root)) +
                          chunk(0xB000, chunk(0xB002, header("b", 0)))),
        // The same inside a file with a mesh and a track (290 bytes), as the
        // fuzzer found it.
        chunk(0x4D4D, mdata + chunk(0xB000, chunk(0xB002, chunk(0xB030, word(5)) + chunk(0xB002, "") +
                                                               header("box", 5) +
                                                               chunk(0xB020, word(0) + std::string(8, '\0') +
                                                                                 std::string("\1\0\0\0", 4) +
                                                                                 std::string(4, '\0') + word(0) +
                                                                                 floats({1, 2, 3}))))),
    };
    int i = 0;
    for (const std::string &s : cycles)
        writeFile(folder + "/cycle" + std::to_string(i++), s.data(), s.size());

    // Tracks lib3ds read or evaluated through a null or unset link: a second
    // morph track of a node, and a repeating position track whose two keys
    // both lie on the frame it is evaluated at.
    const std::string morph = chunk(0xB026, word(0) + std::string(8, '\0') + std::string("\1\0\0\0", 4) +
                                                std::string(4, '\0') + word(0) + std::string("m\0", 2));
    const std::string key = std::string(4, '\0') + word(0) + floats({1, 2, 3});
    const std::string repeating =
        chunk(0xB020, word(1) + std::string(8, '\0') + std::string("\2\0\0\0", 4) + key + key);
    for (const std::string &track : {morph + morph, repeating}) {
        const std::string s = chunk(0x4D4D, mdata + chunk(0xB000, chunk(0xB002, header("box", 0xffff) + track)));
        writeFile(folder + "/track" + std::to_string(i++), s.data(), s.size());
    }

    // Large: 60,000 nodes each under the one before (lib3ds's recursion
    // through them overflows the stack), the same with every node under the
    // one after, and 60,000 nodes side by side (lib3ds takes time quadratic
    // in their number).
    std::string chain, reversed, flat;
    for (uint16_t n = 0; n < 60000; ++n) {
        chain += chunk(0xB002, header("n", n == 0 ? 0xffff : uint16_t(n - 1)));
        reversed += chunk(0xB002, header("n", n == 59999 ? 0xffff : uint16_t(n + 1)));
        flat += chunk(0xB002, header("n" + std::to_string(n), 0xffff));
    }
    for (const std::string *nodes : {&chain, &reversed, &flat}) {
        const std::string s = chunk(0x4D4D, mdata + chunk(0xB000, *nodes));
        writeFile(folder + "/nodes" + std::to_string(i++), s.data(), s.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    char dir[] = "/tmp/fuzz_3ds.XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    g_path = std::string(dir) + "/m.3ds";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFile(g_path, data, size);
    gxl3d::Model *model = new gxl3d::Model;
    gxl3d::Loader3D_Lib3ds loader;
    loader.load(model, g_path.c_str());
    model->release(nullptr);
    gxl3d::MaterialMgr::get_instance()->terminate(nullptr);
    return 0;
}
