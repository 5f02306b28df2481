// The OpenGL renderer's remaining buffers: stand-alone vertex buffers,
// shader storage and atomic counter buffers handed out by name, the point
// drawing of vertex pools and the line drawing of polylines.
#include "engine3d/renderer/rendereropengl.h"

#include "engine3d/renderer/rendereropenglprivate.h"
#include "engine3d/scene/polyline.h"
#include "engine3d/scene/vertexpool.h"

#include <algorithm>

namespace gxl3d {

namespace {

// The pointer calls of GL take an address, but while a buffer is bound to GL_ARRAY_BUFFER they
// read it as a byte offset into that buffer. So at(16) means 16 bytes into the bound buffer; with
// none bound it would be taken as address 16 in client memory.
const GLvoid *at(size_t offset)
{
    return reinterpret_cast<const GLvoid *>(offset);
}

// Pools and polylines both store PoolVertex, so one stride serves the two. It steps over a whole
// vertex, which is why a channel that is not in use can simply be left out without moving the
// others.
constexpr GLsizei kVertexBytes = GLsizei(sizeof(PoolVertex));
// Offsets inside a 96-byte polyline vertex.
constexpr size_t kPositionAt = 0, kColorAt = 16, kNormalAt = 32, kUv0At = 48, kUv1At = 64, kTangentAt = 80;

} // namespace

// --- stand-alone vertex buffers ---------------------------------------------

uint32_t RendererOpenGL::vertex_buffer_create(size_t size, int usage)
{
    if (!p->initialised)
        return 0;
    const GLFunctions &gl = p->gl;
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    // glBufferData works on the target, not on a name, so the new buffer has to be bound before it
    // gets its storage.
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), nullptr, usage_enum(p->forced_vertex_usage ? p->forced_vertex_usage : usage));
    // Left bound, this buffer would turn client-memory pointers given to later vertex array calls
    // into offsets inside it.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    return buffer;
}

bool RendererOpenGL::vertex_buffer_kill(uint32_t buffer)
{
    if (buffer == 0 || !p->initialised)
        return false;
    // GL silently ignores names it does not know, so true says that the request was made, not that
    // a buffer existed.
    p->gl.glDeleteBuffers(1, &buffer);
    return true;
}

void RendererOpenGL::vertex_buffer_invalidate(uint32_t buffer, size_t size, int usage)
{
    if (buffer == 0 || !p->initialised)
        return;
    p->gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Respecifying with a null pointer lets the driver hand out new memory while pending draws
    // finish with the old, so the caller need not wait for them.
    p->gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), nullptr, usage_enum(p->forced_vertex_usage ? p->forced_vertex_usage : usage));
    p->gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void *RendererOpenGL::vertex_buffer_map(uint32_t buffer)
{
    if (buffer == 0 || !p->initialised)
        return nullptr;
    p->gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    return p->gl.glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
}

// The name is not needed: the buffer that vertex_buffer_map left bound is the one unmapped, and
// only then is it unbound. The other way round, glUnmapBuffer would find no buffer on the target.
void RendererOpenGL::vertex_buffer_unmap(uint32_t)
{
    if (!p->initialised)
        return;
    p->gl.glUnmapBuffer(GL_ARRAY_BUFFER);
    p->gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// --- shader storage buffers ------------------------------------------------

void RendererOpenGL::force_shader_storage_buffer_object_usage(int usage) { p->forced_storage_usage = usage; }

uint32_t RendererOpenGL::shader_storage_buffer_create(size_t size, int usage, const void *data)
{
    if (!p->initialised)
        return 0;
    const GLFunctions &gl = p->gl;
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    gl.glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(size), data,
                    usage_enum(p->forced_storage_usage ? p->forced_storage_usage : usage));
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    return buffer;
}

bool RendererOpenGL::shader_storage_buffer_kill(uint32_t buffer)
{
    if (buffer == 0 || !p->initialised)
        return false;
    p->gl.glDeleteBuffers(1, &buffer);
    return true;
}

void *RendererOpenGL::shader_storage_buffer_map(uint32_t buffer)
{
    if (buffer == 0 || !p->initialised)
        return nullptr;
    p->gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    return p->gl.glMapBuffer(GL_SHADER_STORAGE_BUFFER, GL_READ_WRITE);
}

void *RendererOpenGL::shader_storage_buffer_map_range(uint32_t buffer, size_t offset, size_t length)
{
    if (buffer == 0 || !p->initialised)
        return nullptr;
    p->gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    // The invalidate flag cannot be combined with read access in GL, so this mapping asks for
    // writing alone, unlike the whole-buffer mapping above.
    return p->gl.glMapBufferRange(GL_SHADER_STORAGE_BUFFER, GLintptr(offset), GLsizeiptr(length),
                                  GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
}

void RendererOpenGL::shader_storage_buffer_unmap()
{
    if (p->initialised)
        p->gl.glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
}

void RendererOpenGL::shader_storage_buffer_bind(uint32_t buffer)
{
    if (p->initialised)
        p->gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
}

void RendererOpenGL::shader_storage_buffer_bind_base(uint32_t buffer, uint32_t binding)
{
    // glBindBufferBase sets the general binding of the target as well as the indexed one, so a
    // later unmap or other call on the target meets this buffer.
    if (p->initialised)
        p->gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);
}

// --- atomic counter buffers ------------------------------------------------

void RendererOpenGL::atomic_counter_force_buffer_object_usage(int usage) { p->forced_atomic_usage = usage; }

uint32_t RendererOpenGL::atomic_counter_create_buffer(int counterCount, int usage, int binding, const void *data)
{
    // A negative count would turn into a huge unsigned number in the size computation below, so it
    // is refused before any GL object is made.
    if (!p->initialised || counterCount < 0)
        return 0;
    const GLFunctions &gl = p->gl;
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, buffer);
    // An atomic counter takes 4 bytes, so 3 counters make a buffer of 12.
    gl.glBufferData(GL_ATOMIC_COUNTER_BUFFER, GLsizeiptr(size_t(counterCount) * 4), data,
                    usage_enum(p->forced_atomic_usage ? p->forced_atomic_usage : usage));
    // This also sets the general binding, hence the unbinding after it. glBindBuffer with 0 clears
    // only the general one; the indexed binding that shaders read stays.
    gl.glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, GLuint(binding), buffer);
    gl.glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
    return buffer;
}

bool RendererOpenGL::atomic_counter_kill_buffer(uint32_t buffer)
{
    if (buffer == 0 || !p->initialised)
        return false;
    p->gl.glDeleteBuffers(1, &buffer);
    return true;
}

void RendererOpenGL::atomic_counter_buffer_bind(uint32_t buffer)
{
    if (p->initialised)
        p->gl.glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, buffer);
}

void RendererOpenGL::atomic_counter_set_value(uint32_t, uint32_t value, int counterIndex)
{
    // Counter 2 lies at byte 8. The product is formed in GLintptr, so a large index does not
    // overflow an int.
    if (p->initialised && counterIndex >= 0)
        p->gl.glBufferSubData(GL_ATOMIC_COUNTER_BUFFER, GLintptr(counterIndex) * 4, 4, &value);
}

uint32_t RendererOpenGL::atomic_counter_get_value(uint32_t, int counterIndex)
{
    // Starts at 0 so that a skipped or refused read still returns a defined value.
    uint32_t value = 0;
    if (p->initialised && counterIndex >= 0)
        p->gl.glGetBufferSubData(GL_ATOMIC_COUNTER_BUFFER, GLintptr(counterIndex) * 4, 4, &value);
    return value;
}

void *RendererOpenGL::atomic_counter_buffer_map(uint32_t buffer)
{
    if (buffer == 0 || !p->initialised)
        return nullptr;
    return p->gl.glMapBuffer(GL_ATOMIC_COUNTER_BUFFER, GL_READ_WRITE);
}

void *RendererOpenGL::atomic_counter_buffer_map_range(uint32_t buffer, size_t offset, size_t length)
{
    if (buffer == 0 || !p->initialised)
        return nullptr;
    // With GL_MAP_UNSYNCHRONIZED_BIT the call returns without waiting for the GPU, at the price
    // that ordering the writes against pending commands is left to the caller.
    return p->gl.glMapBufferRange(GL_ATOMIC_COUNTER_BUFFER, GLintptr(offset), GLsizeiptr(length),
                                  GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
}

void RendererOpenGL::atomic_counter_buffer_unmap()
{
    if (p->initialised)
        p->gl.glUnmapBuffer(GL_ATOMIC_COUNTER_BUFFER);
}

void RendererOpenGL::atomic_counter_buffer_bind_base(uint32_t buffer, uint32_t binding)
{
    if (p->initialised)
        p->gl.glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, binding, buffer);
}

// --- vertex pools ----------------------------------------------------------

bool RendererOpenGL::vertex_pool_render_prepare(VertexPool *pool)
{
    VertexPoolData *d = pool ? pool->get_data() : nullptr;
    if (!d || !p->initialised || d->vertex_count == 0)
        return false;
    const GLFunctions &gl = p->gl;
    // vertex_pool_render_finish repeats this test, so the pool's flag must not change between the
    // two calls, or the wrong set of states would be undone.
    const bool fixed = p->gl2 || d->gl2_arrays;
    const GLenum hint = usage_enum(p->forced_vertex_usage ? p->forced_vertex_usage : d->buffer_usage);
    const size_t n = size_t(d->vertex_count);

    if (!d->separate_arrays) {
        // The array may hold fewer vertices than the count says: upload what is there.
        const size_t bytes = std::min(n, d->vertices.size()) * sizeof(PoolVertex);
        // First use: allocation and upload are one call here, so the dirty flag can be cleared
        // whatever it was.
        if (d->buffer_id == 0) {
            gl.glGenBuffers(1, &d->buffer_id);
            d->renderer_id = int32_t(get_id());
            gl.glBindBuffer(GL_ARRAY_BUFFER, d->buffer_id);
            gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), d->vertices.data(), hint);
            d->vertices_dirty = false;
        } else {
            gl.glBindBuffer(GL_ARRAY_BUFFER, d->buffer_id);
            // Vertices reallocated at another count since: new storage, and
            // everything in it.
            if (size_t(p->bound_size(GL_ARRAY_BUFFER)) != bytes) {
                // The vertex array, if there is one, stays valid: the buffer keeps its name, and
                // the channel offsets inside an interleaved vertex do not depend on the count.
                gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), d->vertices.data(), hint);
                d->vertices_dirty = false;
            }
            // The size is unchanged here, so the data can go into the existing storage. After a
            // reallocation just above the flag is already clear and the data is not sent twice.
            if (d->vertices_dirty) {
                gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), d->vertices.data());
                d->vertices_dirty = false;
            }
        }
        // The buffer is still bound at this point, and it has to be, because the pointer calls
        // below record the bound buffer along with the offset.
        if (fixed) {
            glVertexPointer(4, GL_FLOAT, kVertexBytes, at(0));
            glEnableClientState(GL_VERTEX_ARRAY);
            if (d->use_colors) {
                glColorPointer(4, GL_FLOAT, kVertexBytes, at(16));
                glEnableClientState(GL_COLOR_ARRAY);
            }
            if (d->use_normals) {
                glNormalPointer(GL_FLOAT, kVertexBytes, at(32));
                glEnableClientState(GL_NORMAL_ARRAY);
            }
            // In older and compatibility contexts a point gets its own texture coordinates only
            // while point sprites are enabled. Core profiles treat points as sprites at all times,
            // so the generic path does without this state.
            glEnable(GL_POINT_SPRITE);
            glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
            return true;
        }
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        // A vertex array made earlier already holds the buffer, the offsets and the enabled
        // channels, so binding it is all the setup there is.
        if (d->vertex_array) {
            gl.glBindVertexArray(d->vertex_array);
        } else {
            gl.glGenVertexArrays(1, &d->vertex_array);
            gl.glBindVertexArray(d->vertex_array);
            // The general GL_ARRAY_BUFFER binding is not part of a vertex array; each
            // glVertexAttribPointer copies it in. The buffer therefore has to be bound again
            // before the pointers are set.
            gl.glBindBuffer(GL_ARRAY_BUFFER, d->buffer_id);
            gl.glEnableVertexAttribArray(0);
            gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kVertexBytes, at(0));
            // The choice of channels is written into the vertex array once, when it is built.
            // Positions, colours and normals use the fixed locations 0, 1 and 2, which the shader
            // has to match.
            if (d->use_colors) {
                gl.glEnableVertexAttribArray(1);
                gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, kVertexBytes, at(16));
            }
            if (d->use_normals) {
                gl.glEnableVertexAttribArray(2);
                gl.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, kVertexBytes, at(32));
            }
        }
        // Lets the vertex shader set the size of each point; without it the size comes from
        // glPointSize.
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        return true;
    }

    // Separate storage: the positions (3 floats each), then the colours (4 each).
    const size_t colorsAt = n * sizeof(vec3);
    if (d->buffer_id == 0) {
        gl.glGenBuffers(1, &d->buffer_id);
        d->renderer_id = int32_t(get_id());
        gl.glBindBuffer(GL_ARRAY_BUFFER, d->buffer_id);
        // For 1000 vertices the positions take 12000 bytes, the colours start at byte 12000 and
        // the total is 28000. Only the space is made here, since the two arrays lie apart in
        // client memory and need an upload each.
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(colorsAt + n * sizeof(vec4)), nullptr, hint);
        // The new storage is undefined, so both uploads below have to run even if neither array
        // changed since the last one.
        d->positions_dirty = d->colors_dirty = true;
    } else {
        gl.glBindBuffer(GL_ARRAY_BUFFER, d->buffer_id);
        // Another count since the buffer was made: new storage, both arrays
        // again, and the colours' new place in a new vertex array.
        if (size_t(p->bound_size(GL_ARRAY_BUFFER)) != colorsAt + n * sizeof(vec4)) {
            // The total is 28 bytes per vertex, so a different count always shows as a different
            // size. Going from 1000 to 1500 vertices moves the colours from byte 12000 to 18000.
            gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(colorsAt + n * sizeof(vec4)), nullptr, hint);
            d->positions_dirty = d->colors_dirty = true;
            if (d->vertex_array) {
                gl.glDeleteVertexArrays(1, &d->vertex_array);
                d->vertex_array = 0;
            }
        }
    }
    if (d->positions_dirty) {
        // Limited to what the array holds, so a count larger than the array does not read past its
        // end. The rest of the space stays undefined in the buffer.
        gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(std::min(n, d->positions.size()) * sizeof(vec3)), d->positions.data());
        d->positions_dirty = false;
    }
    if (d->colors_dirty) {
        // The offset comes from the pool's count and not from the length of the positions array,
        // so it agrees with the colour pointer even when fewer positions were uploaded.
        gl.glBufferSubData(GL_ARRAY_BUFFER, GLintptr(colorsAt), GLsizeiptr(std::min(n, d->colors.size()) * sizeof(vec4)), d->colors.data());
        d->colors_dirty = false;
    }
    if (fixed) {
        // Stride 0 means tightly packed: both blocks here hold a single channel, so there is
        // nothing to step over.
        glVertexPointer(3, GL_FLOAT, 0, at(0));
        glColorPointer(4, GL_FLOAT, 0, at(colorsAt));
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnable(GL_POINT_SPRITE);
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        return true;
    }
    if (d->vertex_array) {
        gl.glBindVertexArray(d->vertex_array);
    } else {
        gl.glGenVertexArrays(1, &d->vertex_array);
        gl.glBindVertexArray(d->vertex_array);
        gl.glEnableVertexAttribArray(0);
        // Captures the buffer that has been bound since the upload; this branch does not unbind it
        // before the vertex array is built.
        gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, at(0));
        gl.glEnableVertexAttribArray(1);
        gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, at(colorsAt));
    }
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    return true;
}

void RendererOpenGL::vertex_pool_render_draw(VertexPool *pool)
{
    VertexPoolData *d = pool ? pool->get_data() : nullptr;
    if (!d || !p->initialised)
        return;
    // A draw count below 1 means the rest of the pool: with 1000 vertices and a first vertex of
    // 200 it draws 800. The subtraction is done in 64 bits, and a first vertex at or past the end
    // gives 0 or less, which the next test drops.
    const GLsizei count = d->draw_count < 1 ? GLsizei(int64_t(d->vertex_count) - d->first_vertex) : GLsizei(d->draw_count);
    if (count > 0)
        glDrawArrays(GL_POINTS, d->first_vertex, count);
}

bool RendererOpenGL::vertex_pool_render_finish(VertexPool *pool)
{
    VertexPoolData *d = pool ? pool->get_data() : nullptr;
    if (!d || !p->initialised)
        return false;
    const GLFunctions &gl = p->gl;
    if (p->gl2 || d->gl2_arrays) {
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glDisable(GL_POINT_SPRITE);
        // Client arrays are global state when no vertex array object is in use, so one left
        // enabled would be read by the next fixed-function draw, with a pointer that no longer
        // fits.
        glDisableClientState(GL_VERTEX_ARRAY);
        if (d->separate_arrays) {
            glDisableClientState(GL_COLOR_ARRAY);
        } else {
            // Mirrors the tests made in prepare, so an array this pool did not use is left as the
            // caller had it.
            if (d->use_colors)
                glDisableClientState(GL_COLOR_ARRAY);
            if (d->use_normals)
                glDisableClientState(GL_NORMAL_ARRAY);
            if (d->use_attribute5)
                gl.glDisableVertexAttribArray(5);
        }
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        return true;
    }
    // Unbinding takes the pool's enabled channels out of effect at once, since they belong to the
    // vertex array.
    gl.glBindVertexArray(0);
    return true;
}

bool RendererOpenGL::vertex_pool_render(VertexPool *pool)
{
    // Finish is skipped along with the draw: a refused prepare returns before it binds or enables
    // anything.
    if (!vertex_pool_render_prepare(pool))
        return false;
    vertex_pool_render_draw(pool);
    vertex_pool_render_finish(pool);
    return true;
}

bool RendererOpenGL::vertex_pool_kill(VertexPool *pool)
{
    VertexPoolData *d = pool ? pool->get_data() : nullptr;
    if (!d || !p->initialised)
        return false;
    if (d->vertex_array)
        p->gl.glDeleteVertexArrays(1, &d->vertex_array);
    if (d->buffer_id)
        p->gl.glDeleteBuffers(1, &d->buffer_id);
    // Zero names make a second kill harmless and tell the next prepare to create new objects. That
    // path uploads everything again, so the dirty flags need no change here.
    d->vertex_array = 0;
    d->buffer_id = 0;
    return true;
}

void RendererOpenGL::vertex_pool_memory_barriers()
{
    memory_barrier(0x1001);
}

// --- polylines -------------------------------------------------------------

uint32_t RendererOpenGL::polyline_mode(int primitiveMode, bool patches)
{
    // Patches win over the primitive mode, which is then not looked at, not even for validity.
    if (patches)
        return GL_PATCHES;
    switch (primitiveMode) {
    case 0: return GL_LINES;
    case 1: return GL_LINE_STRIP;
    case 2: return GL_LINE_LOOP;
    // 0 is also the value of GL_POINTS, which a polyline has no mode for, so it can stand for none
    // here.
    default: return 0;
    }
}

namespace {

// Makes the record's buffer, or new storage for it when its vertex array
// was reallocated at another size since (an upload into the old storage
// would be refused or leave the tail unseen). Leaves the buffer bound.
void polyline_storage(const GLFunctions &gl, PolylineData *d, GLenum forced, int32_t rendererId)
{
    const size_t bytes = d->vertices.size() * sizeof(PoolVertex);
    // Noted before glGenBuffers fills in the name, because the size test further down still needs
    // to know that the buffer is new.
    const bool fresh = d->vertex_buffer == 0;
    if (fresh) {
        gl.glGenBuffers(1, &d->vertex_buffer);
        d->renderer_id = rendererId;
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, d->vertex_buffer);
    // 100 vertices of 96 bytes need 9600 bytes; when the array grows to 150 the recorded size no
    // longer matches the 14400 needed and new storage is made. The recorded size saves asking GL
    // for it.
    if (fresh || d->buffer_bytes != bytes) {
        // The record keeps a GL enum, and 0 is not a valid usage for glBufferData, so an unset one
        // becomes static. The forced usage arrives here already translated.
        if (d->buffer_usage == 0)
            d->buffer_usage = GL_STATIC_DRAW;
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, forced ? forced : GLenum(d->buffer_usage));
        d->buffer_bytes = bytes;
        // New storage is empty, so every channel is marked and the upload below fills it, whether
        // the buffer is new, larger or smaller.
        d->set_all_dirty(true);
    }
    // The channels are interleaved, so one dirty channel sends the whole array; sending it alone
    // would take a separate call per vertex.
    if (d->any_dirty()) {
        gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), d->vertices.data());
        d->set_all_dirty(false);
    }
}

} // namespace

bool RendererOpenGL::polyline_vb_prepare(Polyline *polyline)
{
    PolylineData *d = polyline ? polyline->get_data() : nullptr;
    if (!d || !p->initialised || d->vertices.empty())
        return false;
    // Decided before any storage is touched, as the 2.x version makes and uploads the buffer
    // itself.
    if (p->gl2 || d->gl2_vertex_arrays)
        return polyline_vb_prepare_gl2(polyline);
    const GLFunctions &gl = p->gl;
    polyline_storage(gl, d, p->forced_vertex_usage ? usage_enum(p->forced_vertex_usage) : 0, int32_t(get_id()));
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Still valid after the storage was replaced above, because the buffer kept its name and the
    // offsets are constants.
    if (d->vertex_array) {
        gl.glBindVertexArray(d->vertex_array);
        return true;
    }
    gl.glGenVertexArrays(1, &d->vertex_array);
    gl.glBindVertexArray(d->vertex_array);
    gl.glBindBuffer(GL_ARRAY_BUFFER, d->vertex_buffer);
    // A location below 0 is how GL reports an attribute the shader does not have, so such a
    // channel is skipped, as is one the polyline does not use. Unlike a pool, a polyline takes its
    // locations from the record.
    auto point = [&](int channel, bool used, size_t offset) {
        const int32_t location = d->attrib_locations[channel];
        if (!used || location < 0)
            return;
        gl.glEnableVertexAttribArray(GLuint(location));
        gl.glVertexAttribPointer(GLuint(location), 4, GL_FLOAT, GL_FALSE, kVertexBytes, at(offset));
    };
    point(PolylinePosition, true, kPositionAt);
    point(PolylineColor, d->use_color, kColorAt);
    point(PolylineNormal, d->use_normal, kNormalAt);
    point(PolylineTangent, d->use_tangent, kTangentAt);
    point(PolylineUv0, d->use_uv0, kUv0At);
    point(PolylineUv1, d->use_uv1, kUv1At);
    return true;
}

bool RendererOpenGL::polyline_vb_prepare_gl2(Polyline *polyline)
{
    PolylineData *d = polyline ? polyline->get_data() : nullptr;
    if (!d || !p->initialised || d->vertices.empty())
        return false;
    const GLFunctions &gl = p->gl;
    // Leaves the buffer bound, as the offsets below need. It stays bound until polyline_vb_finish.
    polyline_storage(gl, d, p->forced_vertex_usage ? usage_enum(p->forced_vertex_usage) : 0, int32_t(get_id()));
    glVertexPointer(4, GL_FLOAT, kVertexBytes, at(kPositionAt));
    glEnableClientState(GL_VERTEX_ARRAY);
    if (d->use_color) {
        glColorPointer(4, GL_FLOAT, kVertexBytes, at(kColorAt));
        glEnableClientState(GL_COLOR_ARRAY);
    }
    if (d->use_normal) {
        glNormalPointer(GL_FLOAT, kVertexBytes, at(kNormalAt));
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    // Fixed function has no tangent array, so this channel goes through a generic attribute even
    // here, and only if the shader has a location for it.
    const int32_t tangent = d->attrib_locations[PolylineTangent];
    if (d->use_tangent && tangent >= 0) {
        gl.glEnableVertexAttribArray(GLuint(tangent));
        gl.glVertexAttribPointer(GLuint(tangent), 4, GL_FLOAT, GL_FALSE, kVertexBytes, at(kTangentAt));
    }
    if (d->use_uv0) {
        // glTexCoordPointer and the enable after it apply to the selected client unit, so the unit
        // has to be chosen first. The second set goes to unit 1, and that unit then stays selected
        // until finish.
        gl.glClientActiveTexture(GL_TEXTURE0);
        glTexCoordPointer(4, GL_FLOAT, kVertexBytes, at(kUv0At));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (d->use_uv1) {
        gl.glClientActiveTexture(GL_TEXTURE1);
        glTexCoordPointer(4, GL_FLOAT, kVertexBytes, at(kUv1At));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    return true;
}

void RendererOpenGL::polyline_vb_draw(Polyline *polyline, int firstVertex, int vertexCount)
{
    PolylineData *d = polyline ? polyline->get_data() : nullptr;
    if (!d || !p->initialised)
        return;
    const GLenum mode = polyline_mode(d->primitive_mode, d->draw_patches);
    // Passing 0 on would draw points, not nothing, so an unknown mode has to stop here.
    if (mode == 0)
        return;
    const GLsizei count = vertexCount < 1 ? GLsizei(d->vertices.size()) : GLsizei(vertexCount);
    glDrawArrays(mode, firstVertex, count);
}

bool RendererOpenGL::polyline_vb_finish(Polyline *polyline)
{
    PolylineData *d = polyline ? polyline->get_data() : nullptr;
    if (!d || !p->initialised)
        return false;
    const GLFunctions &gl = p->gl;
    // Has to come first: client states and attribute enables belong to the bound vertex array, so
    // the disables below would otherwise switch off channels inside the polyline's own one, which
    // prepare does not set up again.
    if (d->vertex_array)
        gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    // These are disabled without asking the use flags, so a flag changed since prepare does not
    // leave an array enabled.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    if (d->attrib_locations[PolylineTangent] >= 0)
        gl.glDisableVertexAttribArray(GLuint(d->attrib_locations[PolylineTangent]));
    // Unit 1 before unit 0, so that unit 0, the GL default, is the one selected when this returns.
    gl.glClientActiveTexture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glClientActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    return true;
}

void RendererOpenGL::polyline_vb_kill(Polyline *polyline)
{
    PolylineData *d = polyline ? polyline->get_data() : nullptr;
    // GL names mean something only in the context that made them or one sharing with it; deleting
    // them from another thread could do nothing or hit some other object with the same name.
    if (!d || !p->initialised || !d->is_owner_thread())
        return;
    if (d->vertex_array)
        p->gl.glDeleteVertexArrays(1, &d->vertex_array);
    if (d->vertex_buffer)
        p->gl.glDeleteBuffers(1, &d->vertex_buffer);
    d->vertex_array = 0;
    d->vertex_buffer = 0;
    // Cleared together with the names so that the record describes no storage; the next prepare
    // then allocates and uploads from the start.
    d->buffer_bytes = 0;
}

} // namespace gxl3d
