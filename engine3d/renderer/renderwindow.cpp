/*
 * Assigns each window an id on construction and stores the size it is given.
 */
#include "engine3d/renderer/renderwindow.h"

#include "engine3d/core/idcounter.h"

namespace gxl3d {

RenderWindow::RenderWindow()
    : id(next_id())
{
}

RenderWindow::~RenderWindow() = default;

void RenderWindow::set_size(int w, int h)
{
    width = w;
    height = h;
}

} // namespace gxl3d
