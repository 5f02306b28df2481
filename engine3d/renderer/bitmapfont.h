#pragma once

namespace gxl3d {

// The GLUT bitmap characters. GLUT ends the process when a character is
// drawn before glutInit, so the program initialises it once at start-up
// and the renderer makes sure of it again before it draws text. Needs an X
// display; main thread.
void init_bitmap_fonts();
bool bitmap_fonts_initialised();
// GLUT's 8 x 13 fixed font, for the renderer's text operations.
void *bitmap_font_8_by_13();

} // namespace gxl3d
