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
