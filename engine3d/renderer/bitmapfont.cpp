#include "engine3d/renderer/bitmapfont.h"

#include <GL/freeglut.h>

namespace gxl3d {

namespace {

bool g_initialised = false;

} // namespace

void init_bitmap_fonts()
{
    if (g_initialised)
        return;
    g_initialised = true;
    int argc = 1;
    char name[] = "korvalite";
    char *argv[] = {name, nullptr};
    glutInit(&argc, argv);
}

bool bitmap_fonts_initialised()
{
    return g_initialised;
}

void *bitmap_font_8_by_13()
{
    return GLUT_BITMAP_8_BY_13;
}

} // namespace gxl3d
