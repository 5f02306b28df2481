// One frame of a lit, textured 3D surface of about 50 000 triangles (a sphere
// of 158 x 158 quads) against a bare draw of the same mesh with the same
// program and uniforms: what the surface adds to the mesh draw (program
// look-ups, matrices, the depth clear, the state pushed and popped). Five
// rounds alternate the two, each timing a batch of frames ended by glFinish;
// the medians and the load average are printed. The ratio should stay at or
// below 1.3.
#include "bench/benchstats.h"
#include "editor/glwidget.h"
#include "engine3d/mesh/meshsphere.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/scene/object.h"
#include "surface3d/surface3d.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "surfaces/shaders/solidcolorshaderprogram.h"
#include "surfaces/shaders/surface3dshaderprogram.h"

#include <QtCore/QFile>
#include <QtGui/QOpenGLTexture>
#include <QtOpenGL/QGLFramebufferObject>
#include <QtOpenGL/QGLShaderProgram>
#include <QtWidgets/QApplication>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Odd, so the median is one measured round and not a mean of two.
constexpr int Rounds = 5;
constexpr int FramesPerBatch = 40;
// Pixels per side of the framebuffer and the viewport, and also the extent of the orthographic
// projection, so that one stage unit covers one pixel.
constexpr int Side = 512;

using Clock = std::chrono::steady_clock;

using benchstats::loadAverage;
using benchstats::median;

// Both sides call this first in each frame, so the clear and the state set here cost them the
// same. It leaves the model-view matrix current and at identity. The bare draw multiplies its
// placement onto that, and without the reset the placements would pile up from frame to frame.
void prepareView()
{
    glViewport(0, 0, Side, Side);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, Side, 0, Side, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
}

} // namespace

// Returns 1 only when there is no renderer; the ratio is printed and does not affect the exit
// code.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    ShaderProgramRegistry registry;
    ShaderProgramRegistry::setInstance(&registry);
    ShaderProgramRegistry::registerProgram(2, std::make_unique<SolidColorShaderProgram>());
    ShaderProgramRegistry::registerProgram(3, std::make_unique<OffsetSolidColorShaderProgram>());
    ShaderProgramRegistry::registerProgram(4, std::make_unique<Surface3DShaderProgram>(true, false));
    ShaderProgramRegistry::registerProgram(5, std::make_unique<Surface3DShaderProgram>(true, true));
    // The bare draw fetches number 6 and casts it without a check, so this number must stay a
    // Surface3DShaderProgram.
    ShaderProgramRegistry::registerProgram(6, std::make_unique<Surface3DShaderProgram>(false, false));
    ShaderProgramRegistry::registerProgram(7, std::make_unique<Surface3DShaderProgram>(false, true));

    GLWidget widget(GLWidget::offscreenFormat(), nullptr, nullptr);
    widget.makeCurrent();
    // Called directly, since the widget is never shown. The context must be current by now, and
    // the renderer is tested only afterwards.
    widget.initializeGL();
    if (!GLWidget::engineRenderer) {
        std::fprintf(stderr, "bench_surface3d: no GL renderer\n");
        return 1;
    }
    // The depth attachment is needed because the bare draw turns on the depth test.
    QGLFramebufferObject fbo(QSize(Side, Side), QGLFramebufferObject::Depth);
    fbo.bind();

    QImage picture(256, 256, QImage::Format_RGBA8888);
    for (int y = 0; y < 256; ++y) {
        // Squares of 32 pixels: (40, 0) gives 1 + 0, odd, so orange; (40, 40) gives 1 + 1, even,
        // so blue.
        for (int x = 0; x < 256; ++x)
            picture.setPixelColor(x, y, ((x / 32) + (y / 32)) % 2 ? QColor(230, 80, 20) : QColor(20, 90, 230));
    }
    QOpenGLTexture texture(picture);

    auto *sphere = new gxl3d::MeshSphere;
    sphere->set_params(158, 158, 0.5f);
    sphere->update_geometry();
    sphere->build_edges(false);
    auto *model = new gxl3d::Model;
    model->add_child(sphere);
    model->update_bounding_box();
    model->update_bounding_sphere();
    Mesh3DFilePath entry(QStringLiteral("Sphere"));
    QSharedDataPointer<Mesh3D> mesh3D(new Mesh3D(model));
    QSharedDataPointer<Mesh2D> mesh2D;
    Mesh2D::create(mesh3D, &mesh2D);
    entry.setMeshes(mesh3D, mesh2D);

    Surface3D surface;
    surface.setPosition(QPointF(Side / 2, Side / 2));
    surface.setScale(Side * 0.8);
    surface.setRenderMode(Surface3D::Wireframe, false);
    surface.setRenderMode(Surface3D::Solid | Surface3D::Texture | Surface3D::Lighting, true);
    surface.setMesh(entry, entry.mesh3D(), entry.mesh2D());
    std::printf("triangles: %u\n", unsigned(sphere->get_num_faces()));

    // The bare draw: the same program and uniforms, the mesh through the
    // engine with the surface's placement on the model-view.
    auto *program = static_cast<Surface3DShaderProgram *>(ShaderProgramRegistry::program(6, 0));
    gxl3d::Renderer *renderer = GLWidget::engineRenderer;
    // Taken once, so the surface must not be moved after this or the two sides would draw
    // different placements.
    const QDoubleMatrix4x4 placement = surface.modelToStage();
    auto bare = [&]() {
        prepareView();
        texture.bind();
        glEnable(GL_DEPTH_TEST);
        glMultMatrixd(placement.constData());
        // Bound before the uniforms are set, as GL writes uniforms to the program in use.
        program->program()->bind();
        program->setUniforms(QDoubleMatrix4x4(), surface.ambientColor(), true, surface.solidColor(), true, 1.0f,
            surface.textureColor(), true, 0, surface.lights(), Surface3D::shadowTextureUnits(), false);
        float view[16];
        float projection[16];
        // Read back after the multiplication, so the view matrix handed to the renderer already
        // holds the placement.
        glGetFloatv(GL_MODELVIEW_MATRIX, view);
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        renderer->set_view_matrix(view, false);
        renderer->set_projection_matrix(projection, false);
        // constData() reads the shared mesh without detaching it; non-const access could copy the
        // whole mesh inside the timed loop.
        surface.mesh3D().constData()->render(true, renderer);
        program->program()->release();
        glDisable(GL_DEPTH_TEST);
    };
    auto full = [&]() {
        prepareView();
        texture.bind();
        surface.render(&widget, false, false, false, false, 1.0);
    };
    // Warm-up: programs built, buffers uploaded.
    full();
    bare();
    // Waits for the warm-up to complete, so none of its work falls into the first timed batch.
    glFinish();

    std::vector<double> fullTimes;
    std::vector<double> bareTimes;
    std::vector<double> ratios;
    for (int round = 0; round < Rounds; ++round) {
        double times[2] = {0.0, 0.0};
        for (int half = 0; half < 2; ++half) {
            // Swaps the order each round: in round 0 the surface goes first and the bare draw
            // second, in round 1 the reverse. Drift in the machine's speed then doesn't always
            // burden the same side.
            const bool surfaceNow = (half == 0) == (round % 2 == 0);
            const Clock::time_point start = Clock::now();
            for (int frame = 0; frame < FramesPerBatch; ++frame) {
                if (surfaceNow)
                    full();
                else
                    bare();
                // Inside the clock and after every frame, so a batch holds finished drawing and
                // not just queued commands.
                glFinish();
            }
            // Slot 0 is the surface and slot 1 the bare draw, whichever ran first.
            times[surfaceNow ? 0 : 1] = std::chrono::duration<double>(Clock::now() - start).count();
        }
        // Seconds per batch to milliseconds per frame: 0.2 s over 40 frames is 5 ms.
        fullTimes.push_back(times[0] / FramesPerBatch * 1e3);
        bareTimes.push_back(times[1] / FramesPerBatch * 1e3);
        // Taken within a round, so the printed median ratio need not equal the quotient of the two
        // median times.
        ratios.push_back(times[0] / times[1]);
    }
    fbo.release();
    std::printf("surface frame %7.2f ms, bare mesh draw %7.2f ms, ratio %5.2f (median of %d rounds), load %.2f\n",
        median(fullTimes), median(bareTimes), median(ratios), Rounds, loadAverage());
    // The registry is a local of main, so the instance is cleared before it is destroyed.
    ShaderProgramRegistry::setInstance(nullptr);
    return 0;
}
