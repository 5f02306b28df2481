#pragma once

#include "engine3d/core/math.h"
#include "engine3d/scene/object.h"

#include <cstddef>
#include <vector>

namespace gxl3d {

class Polyline;

// Keys (t, x, y, z) of a uniform Catmull-Rom curve, drawn through a
// polyline of `segments` points. Evaluation below the first key or above
// the last one stays on the first or last segment.
class MiniSpline : public Object
{
public:
    MiniSpline();
    ~MiniSpline() override;

    bool kill(Renderer *ctx) override;
    void render(Renderer *ctx, Node *root = nullptr) override;

    // The new key's index.
    int add_key(float t, float x, float y, float z);
    // False for an index past the last key; the flags stay then.
    bool set_key(int i, float t, float x, float y, float z);
    int get_num_keys() const { return static_cast<int>(m_keys.size()); }
    // (x, y, z) of the curve at t; (0, 0, 0) without keys.
    void evaluate(vec3 *out, float t);
    void set_segments(int n) { m_segments = n > 1 ? n : 1; }
    Polyline *get_polyline() const { return m_polyline; }

private:
    std::vector<vec4 *> m_keys;
    std::vector<vec4> m_packedKeys;
    bool m_keysChanged = true;
    bool m_keyCountChanged = true;
    bool m_curveDirty = true;
    Polyline *m_polyline = nullptr;
    int m_segments = 1000;
};

} // namespace gxl3d
