#pragma once

#include "engine3d/scene/node.h"

#include <cstdint>

namespace gxl3d {

class RenderTarget;
class Texture;

// Counts the pixels that change between rendered frames: the first scan
// keeps its frame as the reference, every later one compares with it. A
// frame of another size than the reference becomes the new reference and
// counts 0.
class ArtifactScanner : public Node
{
public:
    ArtifactScanner();
    ~ArtifactScanner() override;

    bool kill(Renderer *ctx) override;

    // Frames come from the target's colour texture instead of the
    // renderer's colour buffer; null goes back to the colour buffer.
    void set_render_target(RenderTarget *target) { m_target = target; }
    bool scan(Renderer *ctx, bool fast);
    // Differing pixels (every second one with `fast`), -1 without a
    // reference or a frame.
    int compare(Texture *frame, bool fast);
    bool has_difference(Texture *frame, bool fast);
    int get_last_count() const { return m_lastCount; }
    int get_total() const { return m_total; }
    int get_maximum() const { return m_maximum; }
    void reset();
    void retake_reference();
    Texture *get_current_frame() const { return m_current; }
    Texture *get_reference_frame() const { return m_reference; }

private:
    bool read_frame(Renderer *ctx);
    bool take_reference(Texture *frame);

    RenderTarget *m_target = nullptr;
    Texture *m_current = nullptr;
    Texture *m_reference = nullptr;
    bool m_referenceTaken = false;
    int m_lastCount = 0;
    int m_total = 0;
    int m_maximum = 0;
};

} // namespace gxl3d
