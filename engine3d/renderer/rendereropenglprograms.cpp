// The OpenGL renderer's GPU programs: stages compiled from source text,
// attribute bindings, linking, rebuilding after a stage changes, compute
// dispatch, and uniforms by name or by location.
#include "engine3d/renderer/rendereropengl.h"

#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/rendereropenglprivate.h"

#include <algorithm>
#include <cstring>

namespace gxl3d {

namespace {

// Grows `buffer` to at least `size` characters and zero-fills it.
char *prepared(std::vector<char> &buffer, size_t size)
{
    // The buffer is never shrunk, so the pointer handed back stays good until a later call has to
    // grow the same vector. Text in it from an earlier call is lost.
    if (buffer.size() < size)
        buffer.resize(size);
    // The whole buffer is cleared, not just the first `size` characters. A short log written after
    // a long one therefore ends at its own last character, which the later strlen calls depend on.
    std::fill(buffer.begin(), buffer.end(), '\0');
    return buffer.data();
}

} // namespace

// Maps the engine's stage number to the GL shader type. 0 is not a GL shader type, so it serves as
// the answer for an unknown stage, and compile_stage turns it into a plain failure before any GL
// call.
uint32_t RendererOpenGL::shader_type(int stage)
{
    switch (stage) {
    case StageVertex: return GL_VERTEX_SHADER;
    case StagePixel: return GL_FRAGMENT_SHADER;
    case StageGeometry: return GL_GEOMETRY_SHADER;
    case StageTessControl: return GL_TESS_CONTROL_SHADER;
    case StageTessEval: return GL_TESS_EVALUATION_SHADER;
    case StageCompute: return GL_COMPUTE_SHADER;
    default: return 0;
    }
}

namespace {

// Compiles one stage. `shader` gets the new name (0 when none was made);
// true when it compiled. A failure's info log, when GL has one, is left in
// `log` (zero-terminated) and its length in `logLength`.
bool compile_stage(const GLFunctions &gl, int stage, const char *source, std::vector<char> &log, GLuint *shader,
                   size_t *logLength)
{
    *shader = 0;
    *logLength = 0;
    // Both ways out below leave `shader` at 0, so a caller has nothing to delete. The entry point
    // is tested as well because it is a loaded function pointer that may be null.
    const GLenum type = RendererOpenGL::shader_type(stage);
    if (type == 0 || !gl.glCreateShader)
        return false;
    *shader = gl.glCreateShader(type);
    // GL returns 0 when it cannot create the object, for instance when the context does not
    // support this type of shader.
    if (*shader == 0)
        return false;
    // With a null length array GL reads the source up to its terminating zero, so `source` must be
    // zero-terminated.
    gl.glShaderSource(*shader, 1, &source, nullptr);
    gl.glCompileShader(*shader);
    GLint status = 0;
    gl.glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    // From here on the shader object exists whether or not it compiled. The caller owns it and
    // must delete it after a failure too.
    if (status)
        return true;
    GLint length = 0;
    gl.glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminator in this length and reports 0 when there is no log. For a length of
    // 120 the buffer holds at least 122 characters and GL writes at most 119 plus the zero, so
    // `logLength` comes out as 119 or less.
    if (length >= 1) {
        char *text = prepared(log, size_t(length) + 2);
        gl.glGetShaderInfoLog(*shader, length, nullptr, text);
        *logLength = std::strlen(text);
    }
    return false;
}

} // namespace

// Makes `program` current, linking it first if needed. Loading, updating or rebinding therefore
// does not have to link by itself: the work is put off until the program is first used. A null
// program means deactivation, and the result is then that of gpu_program_deactivate.
bool RendererOpenGL::gpu_program_activate(GpuProgramData *program)
{
    if (!program)
        return gpu_program_deactivate();
    if (!p->gl.glUseProgram)
        return false;
    // A failed link leaves `linked` false, so the next activation tries again, and the program
    // that was current until now stays current.
    if (!program->linked && !gpu_program_link(program))
        return false;
    // The renderer's record of what is current. gpu_program_kill compares against it to know
    // whether it is deleting the program in use.
    p->states.current_program = program->program;
    p->states.active_program = program;
    p->gl.glUseProgram(program->program);
    // Attribute bindings take effect only at a link, so changed ones need a second link even if
    // the program was linked just above. Relinking the program in use installs the new executable
    // at once, so glUseProgram need not be called again. The flag is cleared only after success,
    // which makes a failed relink run again at the next activation.
    if (program->locations_changed) {
        gpu_program_update_vertex_attrib_locations(program);
        if (!gpu_program_link(program))
            return false;
        program->locations_changed = false;
    }
    return true;
}

// Compiles `source` and attaches the result to the program, creating the GL program on first use.
// It does not link; gpu_program_activate or an explicit gpu_program_link does that. `length` is
// only tested for zero.
bool RendererOpenGL::gpu_program_load_shader_from_memory(GpuProgramData *program, int stage, const char *source, size_t length)
{
    if (!program || !source || length == 0 || !p->initialised)
        return false;
    const GLFunctions &gl = p->gl;
    // glIsProgram is false for name 0 as well as for a name GL no longer knows, so both cases get
    // a new program. That program remains even if the stage then fails to compile.
    if (!gl.glIsProgram(program->program)) {
        program->program = gl.glCreateProgram();
        program->set_owner_thread();
        program->renderer_id = int32_t(get_id());
    }
    GLuint shader = 0;
    size_t logLength = 0;
    const bool compiled = compile_stage(gl, stage, source, p->shader_log, &shader, &logLength);
    if (stage < 0 || stage >= StageCount) {
        // No shader type, nothing made and no entry to keep it in.
        return false;
    }
    program->shaders[stage] = shader;
    if (compiled) {
        gl.glAttachShader(program->program, shader);
        return true;
    }
    // The length is zero when nothing was created or GL had no log. In that case set_compile_log
    // is not called.
    if (logLength > 0)
        program->set_compile_log(stage, p->shader_log.data(), logLength);
    // A failed stage never stays: its shader goes with its entry.
    if (shader)
        gl.glDeleteShader(shader);
    program->shaders[stage] = 0;
    return false;
}

// Replaces one stage and rebuilds the program around it. The new source is compiled before
// anything old is touched, so a compile error leaves the previous shader and program as they were.
// After success the program is unlinked until the next activation or explicit link.
bool RendererOpenGL::gpu_program_update_shader(GpuProgramData *program, int stage, const char *source, size_t length)
{
    if (!program || !source || length == 0 || !p->initialised || stage < 0 || stage >= StageCount)
        return false;
    const GLFunctions &gl = p->gl;
    GLuint shader = 0;
    size_t logLength = 0;
    if (!compile_stage(gl, stage, source, p->shader_log, &shader, &logLength)) {
        if (logLength > 0)
            program->set_compile_log(stage, p->shader_log.data(), logLength);
        if (shader)
            gl.glDeleteShader(shader);
        return false;
    }
    // GL only marks an attached shader for deletion and keeps it alive until it is detached.
    // Detaching first lets the delete take effect at once.
    if (program->shaders[stage]) {
        if (program->program)
            gl.glDetachShader(program->program, program->shaders[stage]);
        gl.glDeleteShader(program->shaders[stage]);
    }
    program->shaders[stage] = shader;
    return gpu_program_recreate_program(program);
}

// Swaps the GL program for a new one holding the same shaders. Deleting the old program detaches
// its shaders but does not delete them, so the names kept in `shaders` can be attached again.
// Uniform and attribute locations read earlier belong to the old program and must be queried again
// after the next link.
bool RendererOpenGL::gpu_program_recreate_program(GpuProgramData *program)
{
    if (!program || program->program == 0 || !p->initialised)
        return false;
    const GLFunctions &gl = p->gl;
    gl.glDeleteProgram(program->program);
    program->program = gl.glCreateProgram();
    program->renderer_id = int32_t(get_id());
    for (int stage = 0; stage <= StageCompute; ++stage)
        if (program->shaders[stage])
            gl.glAttachShader(program->program, program->shaders[stage]);
    // The new program has no executable yet; this makes gpu_program_activate link it.
    program->linked = false;
    return true;
}

// Links the attached shaders and sets `linked` on success. On failure the flag is not touched;
// both calls in gpu_program_activate arrive with it already false. GL's info log, if there is one,
// is passed to set_link_log.
bool RendererOpenGL::gpu_program_link(GpuProgramData *program)
{
    if (!program || !p->initialised)
        return false;
    const GLFunctions &gl = p->gl;
    gl.glLinkProgram(program->program);
    GLint status = 0;
    gl.glGetProgramiv(program->program, GL_LINK_STATUS, &status);
    if (status) {
        program->linked = true;
        return true;
    }
    GLint length = 0;
    gl.glGetProgramiv(program->program, GL_INFO_LOG_LENGTH, &length);
    if (length >= 1) {
        char *text = prepared(p->program_log, size_t(length) + 1);
        gl.glGetProgramInfoLog(program->program, length, nullptr, text);
        program->set_link_log(text, std::strlen(text));
    }
    return false;
}

// Binds attribute names to slots 0 to 9, the slot being the index given to get_attrib_name. A null
// name is turned down by gpu_program_bind_vertex_attrib_location, so that slot gets no binding
// from here.
bool RendererOpenGL::gpu_program_update_vertex_attrib_locations(GpuProgramData *program)
{
    if (!program || !p->initialised)
        return false;
    for (int i = 0; i < 10; ++i)
        gpu_program_bind_vertex_attrib_location(program, program->get_attrib_name(i), i);
    // The bindings have no effect on an existing executable, so the program must count as unlinked
    // until it is linked again.
    program->linked = false;
    return true;
}

// The binding is only recorded in the GL program and counts from the next link on. `linked` is
// left alone here, so a direct caller has to arrange that link.
bool RendererOpenGL::gpu_program_bind_vertex_attrib_location(GpuProgramData *program, const char *name, int index)
{
    if (!program || !name || !p->initialised)
        return false;
    p->gl.glBindAttribLocation(program->program, GLuint(index), name);
    return true;
}

// Needs a successfully linked program. GL answers -1 for a name that is not an active attribute,
// the same value as for the rejected arguments here.
int RendererOpenGL::gpu_program_get_vertex_attrib_location(GpuProgramData *program, const char *name)
{
    if (!program || !name || !p->initialised)
        return -1;
    return p->gl.glGetAttribLocation(program->program, name);
}

// Gives the location for the setters that take one. It holds for the current link only, so query
// it again after a relink, including one made inside gpu_program_activate. -1 can be passed on
// without harm, as GL ignores it.
int RendererOpenGL::gpu_program_get_uniform_location(GpuProgramData *program, const char *name)
{
    if (!program || !name || !p->initialised)
        return -1;
    return p->gl.glGetUniformLocation(program->program, name);
}

// GL validates against its state at the moment of the call, such as the bound textures, so the
// answer can differ between two calls for the same program.
bool RendererOpenGL::gpu_program_get_validate_status(GpuProgramData *program)
{
    if (!program || !p->initialised)
        return false;
    p->gl.glValidateProgram(program->program);
    GLint status = 0;
    p->gl.glGetProgramiv(program->program, GL_VALIDATE_STATUS, &status);
    return status == 1;
}

// Dispatches whichever program GL has current; the argument is only checked for null. Activate the
// compute program first. The entry point is null where the context offers no compute shaders, and
// the result is then false.
bool RendererOpenGL::gpu_program_run_compute(GpuProgramData *program, int groupsX, int groupsY, int groupsZ)
{
    if (!program || !p->gl.glDispatchCompute)
        return false;
    p->gl.glDispatchCompute(GLuint(groupsX), GLuint(groupsY), GLuint(groupsZ));
    return true;
}

// A trial compile that touches no program: the shader is deleted whatever the outcome. `log` is
// written only on failure and is then zero-terminated.
bool RendererOpenGL::gpu_program_get_shader_compile_status(int stage, const char *source, char *log, int logSize)
{
    if (!source || !p->initialised)
        return false;
    GLuint shader = 0;
    size_t logLength = 0;
    const bool compiled = compile_stage(p->gl, stage, source, p->shader_log, &shader, &logLength);
    if (!compiled && log && logSize > 0) {
        // One place is kept for the terminator. With a log of 300 characters and a logSize of 256,
        // 255 are copied and the zero goes to log[255].
        const size_t n = std::min(logLength, size_t(logSize - 1));
        std::memcpy(log, p->shader_log.data(), n);
        log[n] = '\0';
    }
    if (shader)
        p->gl.glDeleteShader(shader);
    return compiled;
}

// Releases the shaders and the GL program but not the GpuProgramData itself. Zeroing the names
// makes a second call return false without reaching GL.
bool RendererOpenGL::gpu_program_kill(GpuProgramData *program)
{
    if (!program || program->program == 0 || !p->initialised)
        return false;
    const GLFunctions &gl = p->gl;
    for (uint32_t &shader : program->shaders) {
        if (!shader)
            continue;
        gl.glDetachShader(program->program, shader);
        gl.glDeleteShader(shader);
        shader = 0;
    }
    // GL may give the same name to a later program, so the record must not keep it, nor a pointer
    // to this object. GL itself puts off deleting a program that is still in use until another one
    // replaces it.
    if (p->states.current_program == program->program) {
        p->states.current_program = 0;
        p->states.active_program = nullptr;
    }
    gl.glDeleteProgram(program->program);
    program->program = 0;
    program->linked = false;
    return true;
}

// --- uniforms --------------------------------------------------------------

// By name: looked up on every call; a name the program lacks makes no call.
#define GXL3D_UNIFORM_BY_NAME(suffix, params, call)                                                           \
    void RendererOpenGL::gpu_program_set_uniform_##suffix params                                               \
    {                                                                                                          \
        if (!program || !name || !p->initialised)                                                              \
            return;                                                                                            \
        const GLint location = p->gl.glGetUniformLocation(program->program, name);                              \
        if (location >= 0)                                                                                     \
            call;                                                                                              \
    }

// The location is looked up in `program`, but glUniform writes to the program in use, so `program`
// must be activated first. In the array forms a null `values` is skipped, and `count` is in
// vectors or matrices, not numbers: 4fv with a count of 3 reads 12 floats, 4x4fv with a count of 2
// reads 32. GL_FALSE means the matrices are taken in column-major order.
GXL3D_UNIFORM_BY_NAME(1i, (GpuProgramData *program, const char *name, int x), p->gl.glUniform1i(location, x))
GXL3D_UNIFORM_BY_NAME(1f, (GpuProgramData *program, const char *name, float x), p->gl.glUniform1f(location, x))
GXL3D_UNIFORM_BY_NAME(2i, (GpuProgramData *program, const char *name, int x, int y), p->gl.glUniform2i(location, x, y))
GXL3D_UNIFORM_BY_NAME(2f, (GpuProgramData *program, const char *name, float x, float y), p->gl.glUniform2f(location, x, y))
GXL3D_UNIFORM_BY_NAME(3i, (GpuProgramData *program, const char *name, int x, int y, int z), p->gl.glUniform3i(location, x, y, z))
GXL3D_UNIFORM_BY_NAME(3f, (GpuProgramData *program, const char *name, float x, float y, float z), p->gl.glUniform3f(location, x, y, z))
GXL3D_UNIFORM_BY_NAME(4i, (GpuProgramData *program, const char *name, int x, int y, int z, int w), p->gl.glUniform4i(location, x, y, z, w))
GXL3D_UNIFORM_BY_NAME(4f, (GpuProgramData *program, const char *name, float x, float y, float z, float w), p->gl.glUniform4f(location, x, y, z, w))
GXL3D_UNIFORM_BY_NAME(1ui, (GpuProgramData *program, const char *name, uint32_t x), p->gl.glUniform1ui(location, x))
GXL3D_UNIFORM_BY_NAME(2ui, (GpuProgramData *program, const char *name, uint32_t x, uint32_t y), p->gl.glUniform2ui(location, x, y))
GXL3D_UNIFORM_BY_NAME(3ui, (GpuProgramData *program, const char *name, uint32_t x, uint32_t y, uint32_t z), p->gl.glUniform3ui(location, x, y, z))
GXL3D_UNIFORM_BY_NAME(4ui, (GpuProgramData *program, const char *name, uint32_t x, uint32_t y, uint32_t z, uint32_t w), p->gl.glUniform4ui(location, x, y, z, w))
GXL3D_UNIFORM_BY_NAME(4iv, (GpuProgramData *program, const char *name, const int *values, int count),
                      if (values) p->gl.glUniform4iv(location, count, values))
GXL3D_UNIFORM_BY_NAME(4fv, (GpuProgramData *program, const char *name, const float *values, int count),
                      if (values) p->gl.glUniform4fv(location, count, values))
GXL3D_UNIFORM_BY_NAME(3x3fv, (GpuProgramData *program, const char *name, const float *values, int count),
                      if (values) p->gl.glUniformMatrix3fv(location, count, GL_FALSE, values))
GXL3D_UNIFORM_BY_NAME(4x4fv, (GpuProgramData *program, const char *name, const float *values, int count),
                      if (values) p->gl.glUniformMatrix4fv(location, count, GL_FALSE, values))
#undef GXL3D_UNIFORM_BY_NAME

// By location: straight to GL (which ignores -1).
#define GXL3D_UNIFORM_AT(function, params, call)                                                              \
    void RendererOpenGL::function params                                                                       \
    {                                                                                                          \
        if (p->initialised)                                                                                    \
            call;                                                                                              \
    }

GXL3D_UNIFORM_AT(gpu_program_set_uniform_1i_loc, (int location, int x), p->gl.glUniform1i(location, x))
GXL3D_UNIFORM_AT(gpu_program_set_uniform_1f_loc, (int location, float x), p->gl.glUniform1f(location, x))
GXL3D_UNIFORM_AT(gpu_program_set_uniform_2i_loc, (int location, int x, int y), p->gl.glUniform2i(location, x, y))
GXL3D_UNIFORM_AT(gpu_program_set_uniform_2f_loc, (int location, float x, float y), p->gl.glUniform2f(location, x, y))
GXL3D_UNIFORM_AT(gpu_program_set_uniform_3i_loc, (int location, int x, int y, int z), p->gl.glUniform3i(location, x, y, z))
GXL3D_UNIFORM_AT(gpu_program_set_uniform_3f, (int location, float x, float y, float z), p->gl.glUniform3f(location, x, y, z))
GXL3D_UNIFORM_AT(gpu_program_set_uniform_4i_loc, (int location, int x, int y, int z, int w), p->gl.glUniform4i(location, x, y, z, w))
GXL3D_UNIFORM_AT(gpu_program_set_uniform_4f_loc, (int location, float x, float y, float z, float w), p->gl.glUniform4f(location, x, y, z, w))
GXL3D_UNIFORM_AT(gpu_program_set_uniform_4fv_loc, (int location, const float *values, int count),
                 if (values) p->gl.glUniform4fv(location, count, values))
GXL3D_UNIFORM_AT(gpu_program_set_uniform_3x3fv_loc, (int location, const float *values, int count),
                 if (values) p->gl.glUniformMatrix3fv(location, count, GL_FALSE, values))
GXL3D_UNIFORM_AT(gpu_program_set_uniform_4x4fv_loc, (int location, const float *values, int count),
                 if (values) p->gl.glUniformMatrix4fv(location, count, GL_FALSE, values))
#undef GXL3D_UNIFORM_AT

} // namespace gxl3d
