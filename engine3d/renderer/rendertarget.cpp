/*
 * Gives each new target an id drawn from next_id() at construction.
 */
#include "engine3d/renderer/rendertarget.h"

#include "engine3d/core/idcounter.h"

namespace gxl3d {

RenderTarget::RenderTarget()
    : id(next_id())
{
}

RenderTarget::~RenderTarget() = default;

} // namespace gxl3d
