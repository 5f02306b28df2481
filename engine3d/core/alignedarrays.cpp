#include "engine3d/core/alignedarrays.h"

#include "engine3d/core/math.h"
#include "engine3d/core/pagehints.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <malloc.h>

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

// Large arrays given back are kept, up to a bound, for the next array of
// about their size: a model loaded again (a show reopened, an import done
// over) or a mesh built anew then writes pages that are already mapped.
// Each fresh page costs a fault, and on a virtual machine far more than
// writing it; a dense model's arrays run to tens of thousands of pages.
// Nothing reads a kept block: whoever takes one writes all of it
// (new_vec4_storage) or fills it (new_vec4_array). A build with the address
// sanitizer keeps nothing, so that a use after free is still caught.
class SpareBlocks
{
public:
    // Room for every block that can be kept, so that giving one back never
    // allocates.
    SpareBlocks() { m_blocks.reserve(kMostKept / kSmallest); }

    // A kept block of at least `bytes` and at most an eighth more, the
    // smallest such, or null.
    void *take(size_t bytes)
    {
        if (!enabled() || bytes < kSmallest)
            return nullptr;
        std::lock_guard<std::mutex> hold(m_lock);
        size_t best = m_blocks.size();
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            const size_t size = m_blocks[i].second;
            if (size >= bytes && size - bytes <= bytes / 8
                && (best == m_blocks.size() || size < m_blocks[best].second))
                best = i;
        }
        if (best == m_blocks.size())
            return nullptr;
        void *block = m_blocks[best].first;
        m_kept -= m_blocks[best].second;
        m_blocks[best] = m_blocks.back();
        m_blocks.pop_back();
        return block;
    }

    // True when the block of `size` usable bytes is kept; false leaves it
    // to the caller to free.
    bool keep(void *block, size_t size)
    {
        if (!enabled() || size < kSmallest)
            return false;
        std::lock_guard<std::mutex> hold(m_lock);
        if (size > kMostKept - m_kept || m_blocks.size() == m_blocks.capacity())
            return false;
        m_blocks.emplace_back(block, size);
        m_kept += size;
        return true;
    }

private:
    static bool enabled()
    {
#if defined(__SANITIZE_ADDRESS__)
        return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        return false;
#else
        return true;
#endif
#else
        return true;
#endif
    }

    // Smaller blocks the C allocator reuses well by itself.
    static const size_t kSmallest = size_t(2) << 20;
    static const size_t kMostKept = size_t(128) << 20;
    std::mutex m_lock;
    std::vector<std::pair<void *, size_t>> m_blocks;
    size_t m_kept = 0;
};

// Created on first use and never destroyed, so that arrays freed while the
// program exits still find it.
SpareBlocks &spareBlocks()
{
    static SpareBlocks *spares = new SpareBlocks;
    return *spares;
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
    const size_t bytes = count * sizeof(vec4);
    if (void *spare = spareBlocks().take(bytes))
        return static_cast<vec4 *>(spare);
    // Raw storage, so that nothing writes the pages before the advice.
    auto *array = static_cast<vec4 *>(std::malloc(bytes > 0 ? bytes : 1));
    if (!array)
        throw std::bad_alloc();
    advise_huge_pages(array, bytes);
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
    if (!array || spareBlocks().keep(array, malloc_usable_size(array)))
        return;
    std::free(array);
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
