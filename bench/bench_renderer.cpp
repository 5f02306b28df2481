// The engine renderer's mesh path against bare GL in the same context: a
// 100k-triangle mesh drawn each frame through Mesh::render_object with
// nothing dirty, against a client-array draw of the very same buffers with
// no renderer in between (the ratio should stay at or below 1.1); and a
// colour-only re-upload through the renderer against a bare glBufferSubData
// of the same bytes (at or below 1.2). Each frame ends with glFinish. Median
// of interleaved rounds; compare ratios, not absolute times (llvmpipe under
// Xvfb). Needs an X display for GL.
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/renderer/glfunctions.h"
#include "engine3d/renderer/rendereropengl.h"
#include "tests/support/glfixture.h"

#include <QtGui/QGuiApplication>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()> &frame, int frames)
{
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i)
        frame();
    glFinish();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median of the ratio a / b over rounds that alternate the two.
double medianRatio(const std::function<void()> &a, const std::function<void()> &b, int rounds, int frames)
{
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const double ta = seconds(a, frames);
        const double tb = seconds(b, frames);
        ratios.push_back(ta / tb);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    GlFixture gl(QSize(256, 256));
    if (!gl.isValid()) {
        std::fprintf(stderr, "no GL context: %s\n", qPrintable(gl.error()));
        return 1;
    }
    auto *renderer = new gxl3d::RendererOpenGL;
    renderer->add_ref();
    renderer->init();
    const gxl3d::GLFunctions &f = renderer->gl_functions();

    const size_t faces = 100000;
    gxl3d::Mesh *mesh = new gxl3d::Mesh;
    mesh->alloc_vertices(faces + 2);
    gxl3d::MeshData *d = mesh->get_mesh_data();
    for (size_t i = 0; i < faces + 2; ++i) {
        d->set_position(i, gxl3d::vec3{-1.0f + 2.0f * float(i / 2) / float(faces / 2 + 1), i % 2 ? 0.01f : -0.01f, 0.0f});
        d->set_color(i, gxl3d::vec4{1.0f, 0.0f, 0.0f, 1.0f});
    }
    mesh->alloc_faces(faces);
    for (size_t k = 0; k < faces; ++k)
        mesh->set_face(k, uint32_t(k), uint32_t(k + 1), uint32_t(k + 2));
    mesh->set_gl2_vertex_arrays(true);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    mesh->render_object(renderer);
    glFinish();

    const size_t n = d->num_vertices;
    auto bareDraw = [&] {
        f.glBindBuffer(GL_ARRAY_BUFFER, d->vertex_buffer);
        glVertexPointer(4, GL_FLOAT, 0, nullptr);
        glEnableClientState(GL_VERTEX_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, reinterpret_cast<const GLvoid *>(n * 16));
        glEnableClientState(GL_COLOR_ARRAY);
        f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->index_buffer);
        glDrawElements(GL_TRIANGLES, GLsizei(faces * 3), d->index_width == 16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, nullptr);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        f.glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFinish();
    };
    auto engineDraw = [&] {
        mesh->render_object(renderer);
        glFinish();
    };
    const double drawRatio = medianRatio(engineDraw, bareDraw, 9, 20);

    auto bareColours = [&] {
        f.glBindBuffer(GL_ARRAY_BUFFER, d->vertex_buffer);
        f.glBufferSubData(GL_ARRAY_BUFFER, GLintptr(n * 16), GLsizeiptr(n * 16), d->get_colors());
        f.glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFinish();
    };
    auto engineColours = [&] {
        d->colors_dirty = true;
        renderer->vertex_buffer_prepare(d);
        renderer->vertex_buffer_finish(d);
        glFinish();
    };
    const double uploadRatio = medianRatio(engineColours, bareColours, 9, 50);

    std::printf("drawOverBare %.3f (at most 1.1)\ncolourUploadOverBare %.3f (at most 1.2)\n", drawRatio, uploadRatio);
    renderer->vertex_buffer_kill(d);
    mesh->release(nullptr);
    renderer->release();
    return drawRatio <= 1.1 && uploadRatio <= 1.2 ? 0 : 2;
}
