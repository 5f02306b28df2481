/*
 * Keeps the texts and names of a shader program in a GpuProgramData record, passes that record to
 * the renderer for GPU work, and registers built programs with a manager. A build runs from a
 * manager method through GpuProgram's load methods to the renderer's compile call. Whatever log
 * the renderer leaves in the record is then read back for messages and get_error_text. File and
 * combined-text loading both end in load_shader_from_memory, which alone updates the compiled
 * flags and stored sources. The built flag is separate: the manager sets it in finish_build once
 * loading is over.
 */
#include "engine3d/renderer/gpuprogram.h"

#include "engine3d/core/log.h"
#include "engine3d/renderer/renderer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace gxl3d {

namespace {

// Indexed by GpuStage, so the order must follow that enum. Stages 5, 6 and 7 share "main".
const char *const DefaultEntryNames[StageCount] = {"VS", "PS", "GS", "HS", "DS", "main", "main", "main"};

// The order must match GpuUniformName, because the constructor copies entry i into name i.
const char *const DefaultUniformNames[UniformNameCount] = {
    "gxl3d_ModelMatrix",          "gxl3d_ViewMatrix",
    "gxl3d_ProjectionMatrix",     "gxl3d_ModelViewMatrix",
    "gxl3d_ViewProjectionMatrix", "gxl3d_ModelViewProjectionMatrix",
    "gxl3d_Viewport"};

// Names for slots 0 to 9 of the 16 attribute slots; slots 10 to 15 start empty. The size 10 is
// repeated in the constructor's loop, so the two must change together.
const char *const DefaultAttribNames[10] = {"gxl3d_Position",          "gxl3d_Color",
                                            "gxl3d_Normal",            "gxl3d_TexCoord0",
                                            "gxl3d_TexCoord1",         "gxl3d_Tangent",
                                            "gxl3d_Instance_Position", "gxl3d_Instance_Rotation",
                                            "gxl3d_Instance_Scale",    "gxl3d_Instance_Color"};

bool validStage(int stage)
{
    return stage >= 0 && stage < StageCount;
}

// The pointer refers to the stored string itself, so it stops being valid once that text is set
// again or reset. An empty stored string gives "", not null.
const char *textOf(const std::optional<std::string> &text)
{
    return text ? text->c_str() : nullptr;
}

} // namespace

// Uniform and attribute defaults are copied in here, so clearing such a name leaves it null for
// good. Entry names are not copied: get_entry_name falls back to its default table on each read.
GpuProgramData::GpuProgramData()
{
    for (int i = 0; i < UniformNameCount; ++i)
        m_uniformNames[i] = DefaultUniformNames[i];
    for (int i = 0; i < 10; ++i)
        m_attribNames[i] = DefaultAttribNames[i];
}

// On a false return the log already stored for the stage stays as it was.
bool GpuProgramData::set_compile_log(int stage, const char *text, size_t length)
{
    if (!validStage(stage) || !text || length == 0)
        return false;
    // strnlen stops at the first zero byte or at length, whichever comes first, so the text need
    // not be terminated. For example, "error" followed by three zero bytes with length 8 stores 5
    // characters.
    m_logs[stage] = std::string(text, strnlen(text, length));
    return true;
}

const char *GpuProgramData::get_compile_log(int stage) const
{
    return validStage(stage) ? textOf(m_logs[stage]) : nullptr;
}

bool GpuProgramData::set_link_log(const char *text, size_t length)
{
    if (!text || length == 0)
        return false;
    m_linkLog = std::string(text, strnlen(text, length));
    return true;
}

const char *GpuProgramData::get_link_log() const
{
    return textOf(m_linkLog);
}

// Unlike the log setters, a null text here erases the stored source, and a zero length stores an
// empty string, which reads back as "" rather than null.
void GpuProgramData::set_stage_source(int stage, const char *text, size_t length)
{
    if (!validStage(stage))
        return;
    if (!text) {
        m_sources[stage].reset();
        return;
    }
    m_sources[stage] = std::string(text, strnlen(text, length));
}

const char *GpuProgramData::get_stage_source(int stage) const
{
    return validStage(stage) ? textOf(m_sources[stage]) : nullptr;
}

// Afterwards the entry names read as their defaults again, but uniform and attribute names read as
// null, since their defaults are only put in by the constructor.
void GpuProgramData::clear_texts()
{
    for (int i = 0; i < StageCount; ++i) {
        m_sources[i].reset();
        m_logs[i].reset();
        m_entryNames[i].reset();
    }
    m_linkLog.reset();
    for (auto &name : m_uniformNames)
        name.reset();
    for (auto &name : m_attribNames)
        name.reset();
}

void GpuProgramData::set_entry_name(int stage, const char *name)
{
    if (!validStage(stage))
        return;
    if (!name) {
        m_entryNames[stage].reset();
        return;
    }
    // Reads at most 127 characters, so a longer name is cut without notice: one of 200 characters
    // keeps its first 127. An empty name is stored as such and does not bring the default back.
    m_entryNames[stage] = std::string(name, strnlen(name, EntryNameSize - 1));
}

const char *GpuProgramData::get_entry_name(int stage) const
{
    if (!validStage(stage))
        return nullptr;
    return m_entryNames[stage] ? m_entryNames[stage]->c_str() : DefaultEntryNames[stage];
}

// An invalid stage gives 0, the same value as a stage without a shader object.
uint32_t GpuProgramData::get_shader(int stage) const
{
    return validStage(stage) ? shaders[stage] : 0;
}

void GpuProgramData::set_uniform_name(int which, const char *name)
{
    if (which < 0 || which >= UniformNameCount)
        return;
    if (name)
        m_uniformNames[which] = name;
    else
        m_uniformNames[which].reset();
}

const char *GpuProgramData::get_uniform_name(int which) const
{
    if (which < 0 || which >= UniformNameCount)
        return nullptr;
    return textOf(m_uniformNames[which]);
}

bool GpuProgramData::set_attrib_name(int slot, const char *name)
{
    if (slot < 0 || slot >= AttribSlots)
        return false;
    if (name)
        m_attribNames[slot] = name;
    else
        m_attribNames[slot].reset();
    // Set on every accepted call, even when the name is cleared or equals the old one, because the
    // old value is not compared.
    locations_changed = true;
    return true;
}

const char *GpuProgramData::get_attrib_name(int slot) const
{
    if (slot < 0 || slot >= AttribSlots)
        return nullptr;
    return textOf(m_attribNames[slot]);
}

} // namespace gxl3d

namespace gxl3d {

namespace {

const char *const StageNames[StageCount] = {"Vertex",
                                            "Pixel",
                                            "Geometry",
                                            "Tessellation control",
                                            "Tessellation evaluation",
                                            "Compute",
                                            "",
                                            "Direct3D effect"};

// Reads a whole file into a zero-terminated buffer; its length plus one.
bool readFile(const char *path, std::string *text)
{
    // A null path counts as a read failure, which lets the file loaders pass their path on
    // unchecked.
    if (!path)
        return false;
    // Binary mode keeps the bytes as they are, with no line-end translation.
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    std::string content;
    char chunk[65536];
    size_t got;
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, and
    // must be asked before fclose ends the stream's life. The output is assigned only after a full
    // read, so a failure leaves the caller's string untouched. An empty file succeeds with an
    // empty string.
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        content.append(chunk, got);
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        return false;
    *text = std::move(content);
    return true;
}

} // namespace

GpuProgram::GpuProgram()
    : d(new GpuProgramData)
{
    add_type_id(TypeGpuProgram);
}

// Destroys the record without calling the renderer; the call that releases the GPU side is made in
// kill.
GpuProgram::~GpuProgram() = default;

// The renderer gets the record first, while its texts are still present. With no renderer that
// step is skipped, but the texts are cleared and the base class still runs its own part.
bool GpuProgram::kill(Renderer *ctx)
{
    if (ctx)
        ctx->gpu_program_kill(d.get());
    d->clear_texts();
    return Resource::kill(ctx);
}

int32_t GpuProgram::get_renderer_id() const
{
    return d->renderer_id;
}

// The record stays owned by the program, so the pointer must not be deleted or kept past the
// program's lifetime.
GpuProgramData *GpuProgram::get_data() const
{
    return d.get();
}

// The reserved stage and an out-of-range number both give "", so the result can be used in a
// message without a null test.
const char *GpuProgram::stage_name(int stage)
{
    return stage >= 0 && stage < StageCount ? StageNames[stage] : "";
}

// Every load path ends here. The renderer compiles first and the source is stored only on success,
// so after a failed recompile get_stage_source still returns the last text that compiled, while
// the compiled flag is already false.
bool GpuProgram::load_shader_from_memory(Renderer *ctx, int stage, const char *text, size_t length)
{
    if (!ctx || stage < 0 || stage >= StageCount || !text)
        return false;
    if (ctx->gpu_program_load_shader_from_memory(d.get(), stage, text, length)) {
        d->set_stage_source(stage, text, length);
        d->compiled[stage] = true;
        return true;
    }
    d->compiled[stage] = false;
    // A failure without a log is reported only through the return value. When the manager drives
    // the build it logs the same text again with its own message.
    if (const char *log = d->get_compile_log(stage))
        GXL3D_LOG(2, "GPU program %s - %s shader: %s", get_name(), stage_name(stage), log);
    return false;
}

bool GpuProgram::load_shader_from_file(Renderer *ctx, int stage, const char *path)
{
    if (!ctx)
        return false;
    std::string text;
    if (!readFile(path, &text))
        return false;
    // The length counts the terminating zero, which makes it at least 1 even for an empty file.
    // set_stage_source drops the terminator again through strnlen.
    return load_shader_from_memory(ctx, stage, text.c_str(), text.size() + 1);
}

// Splits the text at its markers and loads each stage present. Markers may stand in any order in
// the text, since loading follows the fixed order of the table. Anything before the first marker
// is ignored.
bool GpuProgram::load_from_memory(Renderer *ctx, const char *text, size_t length)
{
    if (!ctx || !text || length == 0)
        return false;
    // A copy cut at every marker, so that each stage ends where the next begins.
    std::string copy(text, strnlen(text, length));
    // Parallel to MarkerStages and to found: index i means the same stage in all three, and the
    // tests on found[0], found[1] and found[5] below depend on that order.
    static const char *const Markers[6] = {"[Vertex_Shader]",      "[Pixel_Shader]",     "[Geometry_Shader]",
                                           "[TessControl_Shader]", "[TessEval_Shader]", "[Compute_Shader]"};
    static const int MarkerStages[6] = {StageVertex,      StagePixel,    StageGeometry,
                                        StageTessControl, StageTessEval, StageCompute};
    size_t found[6];
    // find gives the first occurrence only, so a repeated marker neither cuts the text nor starts
    // a stage; it stays inside the source around it.
    for (int i = 0; i < 6; ++i)
        found[i] = copy.find(Markers[i]);
    // A text needs a compute stage, or both vertex and pixel. Vertex plus geometry alone is
    // refused before anything is compiled. Vertex plus compute is accepted, and both are loaded.
    const bool hasCompute = found[5] != std::string::npos;
    const bool hasVertexAndPixel = found[0] != std::string::npos && found[1] != std::string::npos;
    if (!hasCompute && !hasVertexAndPixel)
        return false;
    std::vector<char> buffer(copy.begin(), copy.end());
    buffer.push_back('\0');
    // All cuts are made before the first stage is loaded; otherwise a source would run on into a
    // later stage's text. The zero replaces the marker's opening bracket, which no source needs,
    // as sources start after the marker.
    for (size_t position : found) {
        if (position != std::string::npos)
            buffer[position] = '\0';
    }
    // Vertex, pixel, geometry, tessellation control, tessellation evaluation, compute.
    for (int i = 0; i < 6; ++i) {
        if (found[i] == std::string::npos)
            continue;
        // With "[Vertex_Shader]AAA[Pixel_Shader]BBB" the markers are found at 0 and 18. The vertex
        // source starts at 0 + 15 and ends at the zero written at 18, giving "AAA" and a length of
        // 4 with its terminator. The pixel source starts at 18 + 14 = 32 and runs to the zero
        // appended at the end.
        const char *source = buffer.data() + found[i] + strlen(Markers[i]);
        // The first failing stage ends the load. Stages compiled before it keep their shaders and
        // sources, and later ones are not tried, so they have no new log.
        if (!load_shader_from_memory(ctx, MarkerStages[i], source, strlen(source) + 1))
            return false;
    }
    return true;
}

bool GpuProgram::load_from_file(Renderer *ctx, const char *path)
{
    if (!ctx)
        return false;
    std::string text;
    if (!readFile(path, &text))
        return false;
    // An empty file passes the length test with 1 and is then refused because it has no markers. A
    // zero byte inside the file ends the text there.
    return load_from_memory(ctx, text.c_str(), text.size() + 1);
}

bool GpuProgram::is_built() const
{
    return d->built;
}

// Only stores the flag. Code that calls the load methods directly, without the manager, has to set
// it itself.
void GpuProgram::set_built(bool built)
{
    d->built = built;
}

// Rebuilds the text on each call, so the returned pointer is good only until the next one. A stage
// is listed when it has a log, whatever its compiled flag says. Each entry starts with a newline,
// as in "\nPixel shader error: ...", and without logs the result is "". The link log is not part
// of it.
const char *GpuProgram::get_error_text()
{
    m_errorText.clear();
    for (int stage = 0; stage < StageCount; ++stage) {
        if (const char *log = d->get_compile_log(stage)) {
            m_errorText += '\n';
            m_errorText += stage_name(stage);
            m_errorText += " shader error: ";
            m_errorText += log;
        }
    }
    return m_errorText.c_str();
}

bool GpuProgram::activate(Renderer *ctx)
{
    return ctx ? ctx->gpu_program_activate(d.get()) : false;
}

// Makes the same renderer call as activate but with a null record, so the call is identical
// whichever program it is made on.
bool GpuProgram::deactivate(Renderer *ctx)
{
    return ctx ? ctx->gpu_program_activate(nullptr) : false;
}

bool GpuProgram::run_compute(Renderer *ctx, int groupsX, int groupsY, int groupsZ)
{
    return ctx ? ctx->gpu_program_run_compute(d.get(), groupsX, groupsY, groupsZ) : false;
}

// A missing renderer gives -1, not 0, because 0 is a valid location.
int GpuProgram::get_vertex_attrib_location(Renderer *ctx, const char *name)
{
    return ctx ? ctx->gpu_program_get_vertex_attrib_location(d.get(), name) : -1;
}

int GpuProgram::get_uniform_location(Renderer *ctx, const char *name)
{
    return ctx ? ctx->gpu_program_get_uniform_location(d.get(), name) : -1;
}

// Defines one setter per use. The suffix is pasted into both names, so 2f yields set_uniform_2f
// calling gpu_program_set_uniform_2f. The parameter and argument lists are passed in parentheses
// so that their commas do not split the macro arguments. With no renderer the value is dropped and
// not kept for later.
#define GXL3D_FORWARD_UNIFORM(suffix, params, args)                                                               \
    void GpuProgram::set_uniform_##suffix params                                                                  \
    {                                                                                                             \
        if (ctx)                                                                                                  \
            ctx->gpu_program_set_uniform_##suffix args;                                                           \
    }

GXL3D_FORWARD_UNIFORM(1i, (Renderer * ctx, const char *name, int x), (d.get(), name, x))
GXL3D_FORWARD_UNIFORM(1f, (Renderer * ctx, const char *name, float x), (d.get(), name, x))
GXL3D_FORWARD_UNIFORM(2i, (Renderer * ctx, const char *name, int x, int y), (d.get(), name, x, y))
GXL3D_FORWARD_UNIFORM(2f, (Renderer * ctx, const char *name, float x, float y), (d.get(), name, x, y))
GXL3D_FORWARD_UNIFORM(3i, (Renderer * ctx, const char *name, int x, int y, int z), (d.get(), name, x, y, z))
GXL3D_FORWARD_UNIFORM(3f, (Renderer * ctx, const char *name, float x, float y, float z), (d.get(), name, x, y, z))
GXL3D_FORWARD_UNIFORM(4i, (Renderer * ctx, const char *name, int x, int y, int z, int w),
                      (d.get(), name, x, y, z, w))
GXL3D_FORWARD_UNIFORM(4f, (Renderer * ctx, const char *name, float x, float y, float z, float w),
                      (d.get(), name, x, y, z, w))
GXL3D_FORWARD_UNIFORM(4iv, (Renderer * ctx, const char *name, const int *values, int count),
                      (d.get(), name, values, count))
GXL3D_FORWARD_UNIFORM(4fv, (Renderer * ctx, const char *name, const float *values, int count),
                      (d.get(), name, values, count))
GXL3D_FORWARD_UNIFORM(3x3fv, (Renderer * ctx, const char *name, const float *values, int count),
                      (d.get(), name, values, count))
GXL3D_FORWARD_UNIFORM(4x4fv, (Renderer * ctx, const char *name, const float *values, int count),
                      (d.get(), name, values, count))
GXL3D_FORWARD_UNIFORM(1ui, (Renderer * ctx, const char *name, uint32_t x), (d.get(), name, x))
GXL3D_FORWARD_UNIFORM(2ui, (Renderer * ctx, const char *name, uint32_t x, uint32_t y), (d.get(), name, x, y))
GXL3D_FORWARD_UNIFORM(3ui, (Renderer * ctx, const char *name, uint32_t x, uint32_t y, uint32_t z),
                      (d.get(), name, x, y, z))
GXL3D_FORWARD_UNIFORM(4ui, (Renderer * ctx, const char *name, uint32_t x, uint32_t y, uint32_t z, uint32_t w),
                      (d.get(), name, x, y, z, w))

#undef GXL3D_FORWARD_UNIFORM

const char *GpuProgram::get_stage_source(int stage) const
{
    return d->get_stage_source(stage);
}

// This and the following name accessors each bind one GpuUniformName index. Setting null leaves
// the getter returning null and does not restore the default. Setting a name only changes the
// stored text; the renderer is not called.
const char *GpuProgram::get_model_matrix_name() const
{
    return d->get_uniform_name(UniformModelMatrix);
}

void GpuProgram::set_model_matrix_name(const char *name)
{
    d->set_uniform_name(UniformModelMatrix, name);
}

const char *GpuProgram::get_view_matrix_name() const
{
    return d->get_uniform_name(UniformViewMatrix);
}

void GpuProgram::set_view_matrix_name(const char *name)
{
    d->set_uniform_name(UniformViewMatrix, name);
}

const char *GpuProgram::get_projection_matrix_name() const
{
    return d->get_uniform_name(UniformProjectionMatrix);
}

void GpuProgram::set_projection_matrix_name(const char *name)
{
    d->set_uniform_name(UniformProjectionMatrix, name);
}

const char *GpuProgram::get_model_view_matrix_name() const
{
    return d->get_uniform_name(UniformModelViewMatrix);
}

void GpuProgram::set_model_view_matrix_name(const char *name)
{
    d->set_uniform_name(UniformModelViewMatrix, name);
}

const char *GpuProgram::get_view_projection_matrix_name() const
{
    return d->get_uniform_name(UniformViewProjectionMatrix);
}

void GpuProgram::set_view_projection_matrix_name(const char *name)
{
    d->set_uniform_name(UniformViewProjectionMatrix, name);
}

const char *GpuProgram::get_model_view_projection_matrix_name() const
{
    return d->get_uniform_name(UniformModelViewProjectionMatrix);
}

void GpuProgram::set_model_view_projection_matrix_name(const char *name)
{
    d->set_uniform_name(UniformModelViewProjectionMatrix, name);
}

const char *GpuProgram::get_viewport_name() const
{
    return d->get_uniform_name(UniformViewport);
}

void GpuProgram::set_viewport_name(const char *name)
{
    d->set_uniform_name(UniformViewport, name);
}

// Takes effect through the locations_changed flag the record raises, not at once. False means the
// slot was out of range and nothing changed.
bool GpuProgram::set_attrib_name(int slot, const char *name)
{
    return d->set_attrib_name(slot, name);
}

const char *GpuProgram::get_attrib_name(int slot) const
{
    return d->get_attrib_name(slot);
}

GpuProgramMgr *GpuProgramMgr::get_instance()
{
    // A local static is initialised once even when several threads arrive together. As the object
    // is on the heap and only the pointer is static, no destructor runs for it at exit.
    static GpuProgramMgr *instance = new GpuProgramMgr;
    return instance;
}

GpuProgram *GpuProgramMgr::create_empty_gpu_program(const char *name)
{
    auto *program = new GpuProgram;
    program->set_name(name);
    add_resource(program);
    return program;
}

// Registers a program made elsewhere, ignoring null. There is no contains test here, unlike in
// finish_build.
void GpuProgramMgr::add_gpu_program(GpuProgram *program)
{
    if (program)
        add_resource(program);
}

// Last step of every build. It registers failed programs as well, and the contains test keeps a
// rebuild of a known program from adding it twice. The program must not be null; the build methods
// check that first.
bool GpuProgramMgr::finish_build(GpuProgram *program, bool built)
{
    program->set_built(built);
    if (!contains(program))
        add_resource(program);
    return built;
}

// The build result is not returned, only kept in the program's built flag. Registration happens
// inside the build, through finish_build.
GpuProgram *GpuProgramMgr::create_gpu_program(Renderer *ctx, const char *vertex, const char *pixel,
                                              const char *geometry, const char *tessControl, const char *tessEval,
                                              const char *compute, const char *name)
{
    auto *program = new GpuProgram;
    build_gpu_program(ctx, program, vertex, pixel, geometry, tessControl, tessEval, compute, name);
    return program;
}

// Compiles separate sources, where null means the stage is not wanted. It can be run again on an
// existing program; a stage passed as null then keeps what it had from before.
bool GpuProgramMgr::build_gpu_program(Renderer *ctx, GpuProgram *program, const char *vertex, const char *pixel,
                                      const char *geometry, const char *tessControl, const char *tessEval,
                                      const char *compute, const char *name)
{
    if (!program)
        return false;
    program->set_name(name);
    struct Step
    {
        int stage;
        const char *source;
        const char *message;
    };
    const Step steps[] = {
        {StageVertex, vertex, "GPU program %s - Vertex shader error: %s"},
        {StageTessControl, tessControl, "GPU program %s - Tessellation control shader error: %s"},
        {StageTessEval, tessEval, "GPU program %s - Tessellation eval shader error: %s"},
        {StageGeometry, geometry, "GPU program %s - Geometry shader error: %s"},
        {StagePixel, pixel, "GPU program %s - Pixel shader error: %s"},
        {StageCompute, compute, "GPU program %s - Compute shader error: %s"},
    };
    // Starts true and is only ever lowered, so one failing stage fails the build, while a call
    // with no sources at all counts as built.
    bool built = true;
    for (const Step &step : steps) {
        if (!step.source)
            continue;
        // The loop goes on after a failure, unlike load_from_memory, so every bad stage leaves its
        // log in one pass. If vertex fails and pixel compiles, built is false although the pixel
        // stage is marked compiled. The length here excludes the terminator.
        if (!program->load_shader_from_memory(ctx, step.stage, step.source, strlen(step.source))) {
            built = false;
            if (const char *log = program->get_data()->get_compile_log(step.stage))
                GXL3D_LOG(1, step.message, program->get_name(), log);
        }
    }
    return finish_build(program, built);
}

GpuProgram *GpuProgramMgr::create_gpu_program_from_file(Renderer *ctx, const char *path, const char *name)
{
    auto *program = new GpuProgram;
    build_gpu_program_from_file(ctx, program, path, name);
    return program;
}

bool GpuProgramMgr::build_gpu_program_from_file(Renderer *ctx, GpuProgram *program, const char *path,
                                                const char *name)
{
    if (!program)
        return false;
    program->set_name(name);
    // The load runs before finish_build is entered, so the flag set there reflects this load. An
    // unreadable file and a failed compile both end as false; only a compile can leave a log.
    return finish_build(program, program->load_from_file(ctx, path));
}

GpuProgram *GpuProgramMgr::create_gpu_program_from_memory(Renderer *ctx, const char *text, size_t length,
                                                          const char *name)
{
    auto *program = new GpuProgram;
    build_gpu_program_from_memory(ctx, program, text, length, name);
    return program;
}

bool GpuProgramMgr::build_gpu_program_from_memory(Renderer *ctx, GpuProgram *program, const char *text,
                                                  size_t length, const char *name)
{
    if (!program)
        return false;
    program->set_name(name);
    return finish_build(program, program->load_from_memory(ctx, text, length));
}

GpuProgram *GpuProgramMgr::create_gpu_program_d3d_effect(Renderer *ctx, const char *source, const char *name)
{
    auto *program = new GpuProgram;
    build_gpu_program_d3d_effect(ctx, program, source, name);
    return program;
}

// The whole effect is one source in a stage slot of its own, with no markers and no splitting. A
// null source returns before the name, the built flag or the registration is touched.
bool GpuProgramMgr::build_gpu_program_d3d_effect(Renderer *ctx, GpuProgram *program, const char *source,
                                                 const char *name)
{
    if (!program || !source)
        return false;
    program->set_name(name);
    const bool built = program->load_shader_from_memory(ctx, StageD3DEffect, source, strlen(source));
    if (!built) {
        if (const char *log = program->get_data()->get_compile_log(StageD3DEffect))
            GXL3D_LOG(1, "GPU program %s - D3D effect error: %s", program->get_name(), log);
    }
    return finish_build(program, built);
}

} // namespace gxl3d
