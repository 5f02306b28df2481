#pragma once

#include <cstddef>

namespace gxl3d {

struct vec2;
struct vec3;
struct vec4;

// Arrays whose first element sits on a multiple of `alignment` (a power of
// two). The raw block comes from the C allocator; `raw` receives it so that
// the matching free can release it. Each returns null when the allocation
// fails or count x element size does not fit a size_t.
float *alloc_aligned_float_array(size_t count, size_t alignment, void **raw);  // zeroed
vec4 *alloc_aligned_vec4_array(size_t count, size_t alignment, void **raw);    // each (0, 0, 0, 1)
vec4 *alloc_aligned_vec4_storage(size_t count, size_t alignment, void **raw);  // unset
vec3 *alloc_aligned_vec3_array(size_t count, size_t alignment, void **raw);    // zeroed
vec2 *alloc_aligned_vec2_array(size_t count, size_t alignment, void **raw);    // zeroed
void *alloc_aligned_vertex96_array(size_t count, size_t alignment, void **raw);
void *alloc_aligned_vertex64_array(size_t count, size_t alignment, void **raw);
void *alloc_aligned_vertex32_array(size_t count, size_t alignment, void **raw);
void *alloc_aligned_cloth_vertex_array(size_t count, size_t alignment, void **raw);

// A fresh array of count copies of `value`, its large blocks advised for
// huge pages before they are first written (pagehints.h). Throws
// std::bad_alloc; free it with delete_vec4_array.
vec4 *new_vec4_array(size_t count, const vec4 &value);
// The same without the copies: the elements are left unset, for a caller
// that writes every one of them before any is read. Saves a pass over the
// whole block when that block is about to be filled anyway. A large block
// may be one that delete_vec4_array kept, its pages already mapped.
vec4 *new_vec4_storage(size_t count);
// Keeps a large block for the next array of about its size while the kept
// blocks stay under a bound (128 MiB); frees the others.
void delete_vec4_array(vec4 *array);

// Sets the array reference to null and, when `raw` is given, frees the raw
// block and sets it to null.
void free_aligned_float_array(float **array, size_t alignment, void **raw);
void free_aligned_vec4_array(vec4 **array, size_t alignment, void **raw);
void free_aligned_vec3_array(vec3 **array, size_t alignment, void **raw);
void free_aligned_vec2_array(vec2 **array, size_t alignment, void **raw);
void free_aligned_vertex96_array(void **array, size_t alignment, void **raw);
void free_aligned_vertex64_array(void **array, size_t alignment, void **raw);
void free_aligned_vertex32_array(void **array, size_t alignment, void **raw);
void free_aligned_cloth_vertex_array(void **array, size_t alignment, void **raw);

} // namespace gxl3d
