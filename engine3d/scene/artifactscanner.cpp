/*
 * Measures how far rendered output drifts from a stored RGBA8 frame. A scan reads the frame into
 * one texture, copies it into a second one when no reference is held, then compares the two and
 * updates the last, total and maximum counts. Both textures are created and killed through the
 * texture manager, and after kill() a scan fails because its frame texture is gone.
 */
#include "engine3d/scene/artifactscanner.h"

#include "engine3d/renderer/renderer.h"
#include "engine3d/renderer/rendertarget.h"
#include "engine3d/resources/image.h"
#include "engine3d/resources/texture.h"
#include "engine3d/resources/texturemgr.h"

#include <cstring>

namespace gxl3d {

namespace {

bool same_size(const Texture *a, const Texture *b)
{
    return a->get_width() == b->get_width() && a->get_height() == b->get_height();
}

} // namespace

ArtifactScanner::ArtifactScanner()
{
    add_type_id(TypeArtifactScanner);
    m_current = TextureMgr::get_instance()->create_texture();
    m_reference = TextureMgr::get_instance()->create_texture();
}

ArtifactScanner::~ArtifactScanner()
{
    kill(nullptr);
}

bool ArtifactScanner::kill(Renderer *ctx)
{
    TextureMgr *manager = TextureMgr::get_instance();
    if (m_current)
        manager->kill_texture(ctx, m_current);
    if (m_reference)
        manager->kill_texture(ctx, m_reference);
    // Cleared pointers let the destructor run this again after an explicit kill without touching
    // the textures twice.
    m_current = m_reference = nullptr;
    reset();
    return Node::kill(ctx);
}

void ArtifactScanner::reset()
{
    m_referenceTaken = false;
    m_lastCount = m_total = m_maximum = 0;
}

// Unlike reset(), this keeps the total and the maximum, so the statistics run on across the change
// of reference.
void ArtifactScanner::retake_reference()
{
    m_lastCount = 0;
    m_referenceTaken = false;
}

bool ArtifactScanner::read_frame(Renderer *ctx)
{
    if (!m_current)
        return false;
    if (m_target) {
        const int w = m_target->get_width(), h = m_target->get_height();
        if (w <= 0 || h <= 0)
            return false;
        // The storage must have the target's size and 4 bytes per pixel before the read below
        // writes into it.
        if (m_current->get_width() != uint64_t(w) || m_current->get_height() != uint64_t(h)
            || m_current->get_pixel_format() != Image::RGBA8)
            m_current->alloc_2d(uint64_t(w), uint64_t(h), Image::RGBA8);
        return m_target->read_color_rgba_u8(m_current->get_pixels());
    }
    return ctx && m_current->read_color_buffer(ctx);
}

bool ArtifactScanner::take_reference(Texture *frame)
{
    TextureMgr *manager = TextureMgr::get_instance();
    if (m_reference)
        manager->kill_texture(nullptr, m_reference);
    m_reference = manager->create_texture_2d(frame->get_width(), frame->get_height(), Image::RGBA8);
    if (!m_reference || !m_reference->get_pixels() || !frame->get_pixels())
        return false;
    std::memcpy(m_reference->get_pixels(), frame->get_pixels(), frame->get_width() * frame->get_height() * 4);
    m_referenceTaken = true;
    return true;
}

bool ArtifactScanner::scan(Renderer *ctx, bool fast)
{
    if (!read_frame(ctx))
        return false;
    if (!m_referenceTaken && !take_reference(m_current))
        return false;
    // Right after take_reference() the frame meets its own copy, so a first scan adds 0.
    const int count = compare(m_current, fast);
    // Stored before the test: a failed comparison shows as -1 while total and maximum stay as they
    // were.
    m_lastCount = count;
    if (count < 0)
        return false;
    m_total += count;
    if (count > m_maximum)
        m_maximum = count;
    return true;
}

int ArtifactScanner::compare(Texture *frame, bool fast)
{
    if (!m_referenceTaken || !m_reference || !frame || !frame->get_pixels() || !m_reference->get_pixels())
        return -1;
    // Tested before the size, because take_reference() copies 4 bytes per pixel.
    if (frame->get_pixel_format() != Image::RGBA8)
        return -1;
    // Comparing pixel by pixel needs frames of one size: another size starts
    // over from this frame.
    if (!same_size(frame, m_reference))
        return take_reference(frame) ? 0 : -1;
    const uint8_t *a = frame->get_pixels();
    const uint8_t *b = m_reference->get_pixels();
    const uint64_t pixels = frame->get_width() * frame->get_height();
    // The fast count is not scaled up: of 5 pixels it tests indexes 0, 2 and 4, so it reaches 3 at
    // most.
    const uint64_t step = fast ? 2 : 1;
    int count = 0;
    for (uint64_t i = 0; i < pixels; i += step) {
        if (std::memcmp(a + i * 4, b + i * 4, 4) != 0)
            ++count;
    }
    return count;
}

// Stops at the first differing pixel and leaves the reference alone: a frame of another size gives
// false here, where compare() would adopt it.
bool ArtifactScanner::has_difference(Texture *frame, bool fast)
{
    if (!m_referenceTaken || !m_reference || !frame || !frame->get_pixels() || !m_reference->get_pixels()
        || !same_size(frame, m_reference) || frame->get_pixel_format() != Image::RGBA8)
        return false;
    const uint8_t *a = frame->get_pixels();
    const uint8_t *b = m_reference->get_pixels();
    const uint64_t pixels = frame->get_width() * frame->get_height();
    for (uint64_t i = 0; i < pixels; i += fast ? 2 : 1) {
        if (std::memcmp(a + i * 4, b + i * 4, 4) != 0)
            return true;
    }
    return false;
}

} // namespace gxl3d
