#pragma once

#include "engine3d/resources/resource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace gxl3d {

// Shader stages, numbered as the renderer's stage argument.
enum GpuStage : int {
    StageVertex = 0,
    StagePixel = 1,
    StageGeometry = 2,
    StageTessControl = 3,
    StageTessEval = 4,
    StageCompute = 5,
    StageReserved = 6,
    StageD3DEffect = 7,
    StageCount = 8,
};

// Indices of the standard uniform names.
enum GpuUniformName : int {
    UniformModelMatrix = 0,
    UniformViewMatrix,
    UniformProjectionMatrix,
    UniformModelViewMatrix,
    UniformViewProjectionMatrix,
    UniformModelViewProjectionMatrix,
    UniformViewport,
    UniformNameCount,
};

// The record a GPU program hands to the renderer: the renderer keeps its
// GPU objects here (names 0 = none) and leaves the compile and link logs.
class GpuProgramData
{
public:
    static constexpr int AttribSlots = 16;
    static constexpr int EntryNameSize = 128;

    GpuProgramData();

    // Renderer side.
    uint32_t program = 0;
    uint32_t shaders[StageCount] = {};
    bool linked = false;
    // The attribute bindings changed; the next activation binds and relinks.
    bool locations_changed = false;
    uint64_t renderer_word = 0;
    bool renderer_flag = true;
    int32_t renderer_id = 0;

    // Program side.
    bool built = false;
    bool compiled[StageCount] = {};

    std::thread::id get_owner_thread() const { return m_ownerThread; }
    void set_owner_thread() { m_ownerThread = std::this_thread::get_id(); }
    bool is_owner_thread() const { return m_ownerThread == std::this_thread::get_id(); }

    // Copies the log; false for no text or a zero length.
    bool set_compile_log(int stage, const char *text, size_t length);
    const char *get_compile_log(int stage) const;
    bool set_link_log(const char *text, size_t length);
    const char *get_link_log() const;
    void set_stage_source(int stage, const char *text, size_t length);
    const char *get_stage_source(int stage) const;
    void clear_texts();
    // At most 127 characters; null restores the stage's default.
    void set_entry_name(int stage, const char *name);
    // The name set, else the stage's default ("VS", "PS", "GS", "HS", "DS", "main").
    const char *get_entry_name(int stage) const;
    uint32_t get_shader(int stage) const;

    // Null clears the name.
    void set_uniform_name(int which, const char *name);
    const char *get_uniform_name(int which) const;
    // False above slot 15.
    bool set_attrib_name(int slot, const char *name);
    // Null above slot 15 or for an empty slot.
    const char *get_attrib_name(int slot) const;

private:
    std::thread::id m_ownerThread = std::this_thread::get_id();
    std::optional<std::string> m_sources[StageCount];
    std::optional<std::string> m_logs[StageCount];
    std::optional<std::string> m_linkLog;
    std::optional<std::string> m_entryNames[StageCount];
    std::optional<std::string> m_uniformNames[UniformNameCount];
    std::optional<std::string> m_attribNames[AttribSlots];
};

// A shader program resource (type id 2): the sources of its stages, the
// names under which the engine passes matrices and attributes, and the logs
// of its last build. Every GPU operation goes through a renderer; with none
// it does nothing and reports false (locations -1).
class GpuProgram : public Resource
{
public:
    GpuProgram();
    ~GpuProgram() override;

    bool kill(Renderer *ctx) override;
    int32_t get_renderer_id() const override;

    GpuProgramData *get_data() const;

    bool load_shader_from_memory(Renderer *ctx, int stage, const char *text, size_t length);
    bool load_shader_from_file(Renderer *ctx, int stage, const char *path);
    // A combined text with "[Vertex_Shader]", "[Pixel_Shader]", ... markers.
    bool load_from_memory(Renderer *ctx, const char *text, size_t length);
    bool load_from_file(Renderer *ctx, const char *path);
    bool is_built() const;
    void set_built(bool built);
    const char *get_error_text();

    bool activate(Renderer *ctx);
    bool deactivate(Renderer *ctx);
    bool run_compute(Renderer *ctx, int groupsX, int groupsY, int groupsZ);
    int get_vertex_attrib_location(Renderer *ctx, const char *name);
    int get_uniform_location(Renderer *ctx, const char *name);

    void set_uniform_1i(Renderer *ctx, const char *name, int x);
    void set_uniform_1f(Renderer *ctx, const char *name, float x);
    void set_uniform_2i(Renderer *ctx, const char *name, int x, int y);
    void set_uniform_2f(Renderer *ctx, const char *name, float x, float y);
    void set_uniform_3i(Renderer *ctx, const char *name, int x, int y, int z);
    void set_uniform_3f(Renderer *ctx, const char *name, float x, float y, float z);
    void set_uniform_4i(Renderer *ctx, const char *name, int x, int y, int z, int w);
    void set_uniform_4f(Renderer *ctx, const char *name, float x, float y, float z, float w);
    void set_uniform_4iv(Renderer *ctx, const char *name, const int *values, int count);
    void set_uniform_4fv(Renderer *ctx, const char *name, const float *values, int count);
    void set_uniform_3x3fv(Renderer *ctx, const char *name, const float *values, int count);
    void set_uniform_4x4fv(Renderer *ctx, const char *name, const float *values, int count);
    void set_uniform_1ui(Renderer *ctx, const char *name, uint32_t x);
    void set_uniform_2ui(Renderer *ctx, const char *name, uint32_t x, uint32_t y);
    void set_uniform_3ui(Renderer *ctx, const char *name, uint32_t x, uint32_t y, uint32_t z);
    void set_uniform_4ui(Renderer *ctx, const char *name, uint32_t x, uint32_t y, uint32_t z, uint32_t w);

    const char *get_stage_source(int stage) const;

    const char *get_model_matrix_name() const;
    void set_model_matrix_name(const char *name);
    const char *get_view_matrix_name() const;
    void set_view_matrix_name(const char *name);
    const char *get_projection_matrix_name() const;
    void set_projection_matrix_name(const char *name);
    const char *get_model_view_matrix_name() const;
    void set_model_view_matrix_name(const char *name);
    const char *get_view_projection_matrix_name() const;
    void set_view_projection_matrix_name(const char *name);
    const char *get_model_view_projection_matrix_name() const;
    void set_model_view_projection_matrix_name(const char *name);
    const char *get_viewport_name() const;
    void set_viewport_name(const char *name);

    bool set_attrib_name(int slot, const char *name);
    const char *get_attrib_name(int slot) const;

    // The name of a stage in messages ("Vertex", "Pixel", ...), empty for 6.
    static const char *stage_name(int stage);

private:
    std::unique_ptr<GpuProgramData> d;
    std::string m_errorText;
};

// The process-wide manager of GPU programs; created on first use.
class GpuProgramMgr : public ResourceMgr
{
public:
    static GpuProgramMgr *get_instance();

    GpuProgram *create_empty_gpu_program(const char *name);
    void add_gpu_program(GpuProgram *program);
    // Returned even when the build failed; the caller tests is_built.
    GpuProgram *create_gpu_program(Renderer *ctx, const char *vertex, const char *pixel, const char *geometry,
                                   const char *tessControl, const char *tessEval, const char *compute,
                                   const char *name);
    bool build_gpu_program(Renderer *ctx, GpuProgram *program, const char *vertex, const char *pixel,
                           const char *geometry, const char *tessControl, const char *tessEval,
                           const char *compute, const char *name);
    GpuProgram *create_gpu_program_from_file(Renderer *ctx, const char *path, const char *name);
    bool build_gpu_program_from_file(Renderer *ctx, GpuProgram *program, const char *path, const char *name);
    GpuProgram *create_gpu_program_from_memory(Renderer *ctx, const char *text, size_t length, const char *name);
    bool build_gpu_program_from_memory(Renderer *ctx, GpuProgram *program, const char *text, size_t length,
                                       const char *name);
    GpuProgram *create_gpu_program_d3d_effect(Renderer *ctx, const char *source, const char *name);
    bool build_gpu_program_d3d_effect(Renderer *ctx, GpuProgram *program, const char *source, const char *name);

private:
    GpuProgramMgr() = default;
    bool finish_build(GpuProgram *program, bool built);
};

} // namespace gxl3d
