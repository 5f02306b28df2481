#include "engine3d/core/alignedarrays.h"

#include "engine3d/core/math.h"
#include "engine3d/core/pagehints.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace gxl3d {

namespace {

// The first address inside a fresh block of count x size + alignment - 1
// bytes that is a multiple of `alignment`; null when the size overflows or
// the allocation fails.
void *allocAligned(size_t count, size_t size, size_t alignment, void **raw)
{
    if (raw)
        *raw = nullptr;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (size != 0 && count > (SIZE_MAX - (alignment - 1)) / size)
        return nullptr;
    const size_t bytes = count * size + alignment - 1;
    void *block = malloc(bytes == 0 ? 1 : bytes);
    if (!block)
        return nullptr;
    if (raw)
        *raw = block;
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    const uintptr_t aligned = (address + alignment - 1) & ~uintptr_t(alignment - 1);
    return reinterpret_cast<void *>(aligned);
}

template <typename T>
void freeAligned(T **array, void **raw)
{
    if (array)
        *array = nullptr;
    if (raw) {
        free(*raw);
        *raw = nullptr;
    }
}

} // namespace

float *alloc_aligned_float_array(size_t count, size_t alignment, void **raw)
{
    auto *array = static_cast<float *>(allocAligned(count, sizeof(float), alignment, raw));
    if (array)
        memset(array, 0, count * sizeof(float));
    return array;
}

vec4 *alloc_aligned_vec4_array(size_t count, size_t alignment, void **raw)
{
    void *block = allocAligned(count, sizeof(vec4), alignment, raw);
    if (!block)
        return nullptr;
    auto *array = static_cast<vec4 *>(block);
    for (size_t i = 0; i < count; ++i)
        new (&array[i]) vec4{0.0f, 0.0f, 0.0f, 1.0f};
    return array;
}

vec4 *alloc_aligned_vec4_storage(size_t count, size_t alignment, void **raw)
{
    return static_cast<vec4 *>(allocAligned(count, sizeof(vec4), alignment, raw));
}

vec4 *new_vec4_storage(size_t count)
{
    if (count > SIZE_MAX / sizeof(vec4))
        throw std::bad_alloc();
    // Raw storage, so that nothing writes the pages before the advice.
    auto *array = static_cast<vec4 *>(::operator new[](count * sizeof(vec4)));
    advise_huge_pages(array, count * sizeof(vec4));
    return array;
}

vec4 *new_vec4_array(size_t count, const vec4 &value)
{
    vec4 *array = new_vec4_storage(count);
    std::uninitialized_fill_n(array, count, value);
    return array;
}

void delete_vec4_array(vec4 *array)
{
    ::operator delete[](array);
}

vec3 *alloc_aligned_vec3_array(size_t count, size_t alignment, void **raw)
{
    void *block = allocAligned(count, sizeof(vec3), alignment, raw);
    if (!block)
        return nullptr;
    auto *array = static_cast<vec3 *>(block);
    for (size_t i = 0; i < count; ++i)
        new (&array[i]) vec3;
    return array;
}

vec2 *alloc_aligned_vec2_array(size_t count, size_t alignment, void **raw)
{
    void *block = allocAligned(count, sizeof(vec2), alignment, raw);
    if (!block)
        return nullptr;
    auto *array = static_cast<vec2 *>(block);
    for (size_t i = 0; i < count; ++i)
        new (&array[i]) vec2;
    return array;
}

void *alloc_aligned_vertex96_array(size_t count, size_t alignment, void **raw)
{
    return allocAligned(count, 96, alignment, raw);
}

void *alloc_aligned_vertex64_array(size_t count, size_t alignment, void **raw)
{
    return allocAligned(count, 64, alignment, raw);
}

void *alloc_aligned_vertex32_array(size_t count, size_t alignment, void **raw)
{
    return allocAligned(count, 32, alignment, raw);
}

void *alloc_aligned_cloth_vertex_array(size_t count, size_t alignment, void **raw)
{
    return allocAligned(count, 64, alignment, raw);
}

void free_aligned_float_array(float **array, size_t, void **raw)
{
    freeAligned(array, raw);
}

void free_aligned_vec4_array(vec4 **array, size_t, void **raw)
{
    freeAligned(array, raw);
}

void free_aligned_vec3_array(vec3 **array, size_t, void **raw)
{
    freeAligned(array, raw);
}

void free_aligned_vec2_array(vec2 **array, size_t, void **raw)
{
    freeAligned(array, raw);
}

void free_aligned_vertex96_array(void **array, size_t, void **raw)
{
    freeAligned(array, raw);
}

void free_aligned_vertex64_array(void **array, size_t, void **raw)
{
    freeAligned(array, raw);
}

void free_aligned_vertex32_array(void **array, size_t, void **raw)
{
    freeAligned(array, raw);
}

void free_aligned_cloth_vertex_array(void **array, size_t, void **raw)
{
    freeAligned(array, raw);
}

} // namespace gxl3d
