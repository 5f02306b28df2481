#pragma once

#include "engine3d/plugins/plugin.h"

#include <cstddef>

namespace gxl3d {

// The base of compute-layer plugins: a context, programs, buffers and runs.
class ComputeLayer : public Plugin
{
public:
    ComputeLayer();
    ~ComputeLayer() override;

    bool init() override { return true; }
    bool terminate() override { return true; }

    virtual bool create_context() = 0;
    virtual bool kill_context() = 0;
    virtual bool build_program(const char *source) = 0;
    virtual bool write_buffer(int buffer, const void *data, size_t size) = 0;
    virtual bool read_buffer(int buffer, void *data, size_t size) = 0;
    virtual bool run(int groupsX, int groupsY, int groupsZ) = 0;
};

} // namespace gxl3d
