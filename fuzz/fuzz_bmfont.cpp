// Any text as a bitmap font descriptor; what it describes lays out a line
// of the same bytes into the text mesh.
#include "engine3d/core/kernel.h"
#include "engine3d/core/log.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/scene/font.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A binary PPM of two pixels, one red and one green: 11 header bytes, then 6 of pixel data. The
// data holds zero bytes, so its length has to come from sizeof; strlen would stop after 12.
const unsigned char PageImage[] = "P6\n2 1\n255\n\xff\x00\x00\x00\xff\x00";

gxl3d::Renderer *g_renderer = nullptr;

void writeSeeds(const std::string &folder)
{
    const char *seed = "<font><info padding=\"1,1,1,1\" spacing=\"2,2\"/>"
                       "<common lineHeight=\"16\" base=\"12\" scaleW=\"64\" scaleH=\"64\"/>"
                       "<pages><page id=\"0\" file=\"page.png\"/></pages>"
                       "<chars><char id=\"65\" x=\"1\" y=\"2\" width=\"6\" height=\"8\" xoffset=\"0\" yoffset=\"1\" "
                       "xadvance=\"7\" page=\"0\"/><char id=\"32\" xadvance=\"4\"/></chars></font>";
    if (FILE *f = std::fopen((folder + "/descriptor").c_str(), "wb")) {
        std::fputs(seed, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Seeds are written and the process ends before the kernel starts or a renderer exists.
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    gxl3d::Kernel::get_instance()->start_up();
    gxl3d::Kernel::get_instance()->get_log()->disable();
    g_renderer = new gxl3d::Renderer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input has no terminator of its own; the copy supplies one. Both c_str() calls below end
    // at the first zero byte, so "ab\0cd" is parsed as "ab".
    const std::string text(reinterpret_cast<const char *>(data), size);
    gxl3d::Font *font = new gxl3d::Font;
    if (font->load_descriptor(text.c_str())) {
        font->load_page_texture(g_renderer, PageImage, sizeof PageImage - 1);
        font->set_scale(1.5f);
        // At most the first 256 bytes are laid out, however long the descriptor is.
        font->add_text(text.substr(0, 256).c_str(), 1.0f, 2.0f, 0.0f, 1, 1, 1, 1);
        font->add_text_screen(3, 4, font->get_page_file_name(), 1, 1, 1, 1);
        font->update_text_mesh(g_renderer, false);
    }
    // Outside the if, so a font whose descriptor was refused is torn down too; the renderer stays
    // for the next run.
    font->kill(g_renderer);
    font->release(g_renderer);
    return 0;
}
