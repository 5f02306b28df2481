#include "engine3d/plugins/computelayer.h"

namespace gxl3d {

ComputeLayer::ComputeLayer() = default;
ComputeLayer::~ComputeLayer() = default;

} // namespace gxl3d
