/*
 * Keeps a list of timed keys and evaluates a smooth Catmull-Rom curve that passes through them.
 * Edits raise dirty flags: evaluate then refreshes its packed copy of the keys, and render
 * resamples the curve into a polyline. Keys must be added in ascending time, since nothing here
 * sorts them.
 */
#include "engine3d/scene/minispline.h"

#include "engine3d/renderer/renderer.h"
#include "engine3d/scene/polyline.h"

namespace gxl3d {

MiniSpline::MiniSpline()
{
    add_type_id(TypeMiniSpline);
}

MiniSpline::~MiniSpline()
{
    for (vec4 *key : m_keys)
        delete key;
    if (m_polyline)
        m_polyline->release(nullptr);
}

bool MiniSpline::kill(Renderer *ctx)
{
    for (vec4 *key : m_keys)
        delete key;
    m_keys.clear();
    m_packedKeys.clear();
    m_keyCountChanged = m_keysChanged = m_curveDirty = true;
    if (m_polyline) {
        m_polyline->kill(ctx);
        m_polyline->release(ctx);
        m_polyline = nullptr;
    }
    return Object::kill(ctx);
}

int MiniSpline::add_key(float t, float x, float y, float z)
{
    // The spline owns each key until kill or the destructor deletes it. The time sits in x, so the
    // position sits in y, z and w.
    m_keys.push_back(new vec4{t, x, y, z});
    m_keysChanged = m_keyCountChanged = m_curveDirty = true;
    return static_cast<int>(m_keys.size()) - 1;
}

bool MiniSpline::set_key(int i, float t, float x, float y, float z)
{
    if (i < 0 || i >= static_cast<int>(m_keys.size()))
        return false;
    *m_keys[i] = {t, x, y, z};
    m_keysChanged = m_curveDirty = true;
    return true;
}

void MiniSpline::evaluate(vec3 *out, float t)
{
    if (!out)
        return;
    *out = {};
    if (m_keyCountChanged) {
        m_packedKeys.assign(m_keys.size(), vec4{0, 0, 0, 1});
        m_keyCountChanged = false;
    }
    if (m_keysChanged) {
        for (size_t k = 0; k < m_keys.size(); ++k)
            m_packedKeys[k] = *m_keys[k];
        m_keysChanged = false;
    }
    const int n = static_cast<int>(m_packedKeys.size());
    if (n == 0)
        return;
    if (n == 1) {
        *out = {m_packedKeys[0].y, m_packedKeys[0].z, m_packedKeys[0].w};
        return;
    }
    int i = 0;
    // Key times 0, 0.5 and 1 with t = 0.75 stop at i = 2, and u becomes 0.25 / 0.5 = 0.5.
    while (i < n && t > m_packedKeys[i].x)
        ++i;
    // At or before the first key, the first segment; past the last key, the
    // last one: never a key outside the list.
    if (i < 1)
        i = 1;
    if (i > n - 1)
        i = n - 1;
    const float span = m_packedKeys[i].x - m_packedKeys[i - 1].x;
    // Equal key times would divide by zero; u = 0 then yields key i - 1.
    float u = span != 0.0f ? (t - m_packedKeys[i - 1].x) / span : 0.0f;
    if (u < 0.0f)
        u = 0.0f;
    if (u > 1.0f)
        u = 1.0f;
    // Each row holds the cubic weight of one of four neighbouring keys, highest power first. At u
    // = 0 only key i - 1 counts, at u = 1 only key i; at 0.5 the weights are -0.0625, 0.5625,
    // 0.5625 and -0.0625.
    static const float basis[4][4] = {{-1, 2, -1, 0}, {3, -5, 0, 2}, {-3, 4, 1, 0}, {1, -1, 0, 0}};
    for (int j = 0; j < 4; ++j) {
        // The first and last segments lack an outer neighbour, so the end key is used twice.
        int m = i - 2 + j;
        if (m < 0)
            m = 0;
        if (m > n - 1)
            m = n - 1;
        const float *c = basis[j];
        const float w = 0.5f * (((c[0] * u + c[1]) * u + c[2]) * u + c[3]);
        out->x += w * m_packedKeys[m].y;
        out->y += w * m_packedKeys[m].z;
        out->z += w * m_packedKeys[m].w;
    }
}

void MiniSpline::render(Renderer *ctx, Node *root)
{
    if (ctx) {
        if (!m_polyline) {
            m_polyline = new Polyline;
            m_polyline->add_ref();
            m_polyline->alloc_vertices(static_cast<uint64_t>(m_segments), 1);
            m_polyline->render_prepare(ctx);
            m_polyline->render_finish(ctx);
        }
        if (m_curveDirty) {
            m_curveDirty = false;
            for (int i = 0; i < m_segments; ++i) {
                vec3 p;
                // Samples times from 0 up to but not including 1: four segments give 0, 0.25, 0.5
                // and 0.75.
                evaluate(&p, static_cast<float>(i) / static_cast<float>(m_segments));
                m_polyline->set_vertex_position(static_cast<uint64_t>(i), p.x, p.y, p.z);
            }
        }
        m_polyline->render(ctx);
    }
    Node::render(ctx, root);
}

} // namespace gxl3d
