// Drawing of a 3D surface: the lights' depth passes, the lit and textured
// pass, the wireframe, the octree display, the light markers and the link
// overlay. Everything runs on the main thread inside the view's GL context,
// in the state the scene prepares: the visual bound on unit 0, the blend
// state and colour set, the texture matrix holding the UV flip.

#define GL_GLEXT_PROTOTYPES 1

#include "surface3d/surface3d.h"

#include "core/geometry.h"
#include "core/profiling.h"
#include "engine3d/core/kernel.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/scene/object.h"
#include "outputs/output.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "surfaces/shaders/solidcolorshaderprogram.h"
#include "surfaces/shaders/surface3dshaderprogram.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QOpenGLTexture>
#include <QtOpenGL/QGLShaderProgram>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

namespace {

// Slots of the programs, in the order of the surface's table.
constexpr int ProgramSlots[6] = {4, 5, 6, 7, 2, 3};
constexpr int SolidProgram = 4;
constexpr int OffsetSolidProgram = 5;
constexpr int ShadowUnitCount = 10;
constexpr int FirstShadowUnit = 7;

// The engine's OpenGL renderer: the one the first GL view made and
// initialised (it registers with the engine like a plugin). Looked up once.
gxl3d::Renderer *engineRenderer()
{
    static gxl3d::Renderer *renderer = nullptr;
    if (!renderer)
        renderer = gxl3d::Kernel::get_instance()->create_renderer(false);
    return renderer;
}

QVector<int> &shadowUnits()
{
    static QVector<int> units(ShadowUnitCount, 1);
    return units;
}

QDoubleMatrix4x4 currentMatrix(GLenum which)
{
    double values[16];
    glGetDoublev(which, values);
    // The constructor takes the values row by row; GL gives them column by column.
    return QDoubleMatrix4x4(values).transposed();
}

bool hasLighting(int renderMode)
{
    return (renderMode & Surface3D::Lighting) != 0;
}

} // namespace

const QVector<int> &Surface3D::shadowTextureUnits()
{
    return shadowUnits();
}

void Surface3D::ensureShaderPrograms()
{
    for (int i = 0; i < 6; ++i) {
        if (m_programs[i])
            continue;
        ShaderProgram *program = ShaderProgramRegistry::program(ProgramSlots[i], 0);
        m_programs[i] = program;
        if (!program || program->isValid())
            continue;
        if (auto *lit = dynamic_cast<Surface3DShaderProgram *>(program))
            lit->initialize();
        else if (auto *solid = dynamic_cast<SolidColorShaderProgram *>(program))
            solid->initialize();
    }
}

void Surface3D::drawMesh(bool faces)
{
    gxl3d::Renderer *renderer = engineRenderer();
    if (!renderer || !hasMesh())
        return;
    float view[16];
    float projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, view);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    renderer->set_view_matrix(view, false);
    renderer->set_projection_matrix(projection, false);
    m_mesh3D.constData()->render(faces, renderer);
}

QDoubleMatrix4x4 Surface3D::poseProjectionView(const QDoubleMatrix4x4 &projection)
{
    updateTransform3D();
    if (!isCalibrated())
        return QDoubleMatrix4x4();
    QDoubleMatrix4x4 stage(m_calibration->output()->stageMatrix());
    stage.optimize();
    QDoubleMatrix4x4 result = stage * projection;
    result.optimize();
    return result;
}

void Surface3D::render(GLWidget *widget, bool selected, bool rectangleTexture, bool, bool overlay, double)
{
    ProfilingScope scope(QStringLiteral("Surface3D::Render"));
    // Nothing to draw without a view or without a model.
    if (!widget || !hasMesh())
        return;
    ensureShaderPrograms();

    glPushAttrib(GL_TEXTURE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);
    const QDoubleMatrix4x4 viewProjection = currentMatrix(GL_PROJECTION_MATRIX);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const bool calibrated = isCalibrated();
    if (calibrated) {
        // The pose goes on the model-view; the view's orthographic stage
        // projection passes z unscaled, the pose projection gives the depth.
        updateTransform3D();
        QDoubleMatrix4x4 pose = m_calibrationModelView;
        glLoadMatrixd(pose.constData());
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        QDoubleMatrix4x4 projection = viewProjection;
        projection(2, 2) = 1.0;
        glLoadMatrixd(projection.constData());
        glMatrixMode(GL_MODELVIEW);
    } else {
        glMultMatrixd(modelToStage().constData());
    }

    // The pose projection with near and far through the nearest and the
    // farthest corner of the model's box as the camera sees it.
    QDoubleMatrix4x4 poseProjection;
    if (m_calibration) {
        const QDoubleMatrix4x4 eye = currentMatrix(GL_PROJECTION_MATRIX) * currentMatrix(GL_MODELVIEW_MATRIX);
        const QPair<QVector4D, QVector4D> box = m_mesh3D.constData()->boundingBox();
        double zMin = 0.0;
        double zMax = 0.0;
        for (int k = 0; k < 8; ++k) {
            const QVector3D corner((k & 1) ? box.second.x() : box.first.x(), (k & 2) ? box.second.y() : box.first.y(),
                (k & 4) ? box.second.z() : box.first.z());
            const double *m = eye.constData();
            const double z = m[2] * corner.x() + m[6] * corner.y() + m[10] * corner.z() + m[14];
            zMin = k == 0 ? z : std::min(zMin, z);
            zMax = k == 0 ? z : std::max(zMax, z);
        }
        poseProjection.perspective(m_calibration->fov(), m_calibration->aspect(), -zMax, -zMin);
        poseProjection(0, 2) = m_calibration->centerX();
        poseProjection(1, 2) = m_calibration->centerY();
    }

    glEnable(GL_DEPTH_TEST);
    glClear(GL_DEPTH_BUFFER_BIT);

    if (hasLighting(m_renderMode) && overlay)
        drawLightMarkers(rectangleTexture);

    if (m_renderMode & (Solid | Texture | Lighting)) {
        // A translucent model first lays down the depth of its front-most
        // faces, so that the lit pass shows no inner or rear faces.
        const bool opaque = modulationColor().alphaF() == 1.0 && (m_renderMode & Solid)
            && renderSolidColor().alphaF() == 1.0;
        auto *solid = static_cast<SolidColorShaderProgram *>(m_programs[SolidProgram]);
        if (!opaque && solid && solid->isValid()) {
            solid->program()->bind();
            solid->setUniforms(poseProjectionView(poseProjection), QColor(0, 0, 0, 0), -1.0f, -1.0f);
            drawMesh(true);
            solid->program()->release();
            glDepthFunc(GL_LEQUAL);
        }
        ShaderProgram *lit = drawLit(poseProjection, rectangleTexture);
        if (lit) {
            drawMesh(true);
            glDepthFunc(GL_LESS);
            lit->program()->release();
        }
        for (int i = 0; i < std::min(int(m_lights.size()), ShadowUnitCount); ++i) {
            glActiveTexture(GLenum(GL_TEXTURE0 + FirstShadowUnit + i));
            glDisable(GL_TEXTURE_2D);
        }
        glActiveTexture(GL_TEXTURE0);
    }

    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    if (m_renderMode & Wireframe) {
        glDepthFunc(GL_LEQUAL);
        drawWireframe(poseProjection);
    }
    if (m_showOctree)
        m_mesh3D.constData()->drawOctree(m_showOctreeDepth);
    if (m_showOctreeCell) {
        glClear(GL_DEPTH_BUFFER_BIT);
        const float cell[3] = {m_showOctreeCellID.x(), m_showOctreeCellID.y(), m_showOctreeCellID.z()};
        m_mesh3D.constData()->drawOctreeCell(cell);
    }

    if (calibrated) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    if (m_transformMode == 1 && selected)
        drawLinkOverlay();

    glClear(GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
}

ShaderProgram *Surface3D::drawLit(const QDoubleMatrix4x4 &poseProjection, bool rectangleTexture)
{
    // Rebuilt for every draw: another surface's shadow units must not reach
    // this surface's lights.
    QVector<int> &units = shadowUnits();
    units.fill(1);

    // The stages light with the first light only (see
    // Surface3DShaderProgram): it alone decides the depth pass and the
    // shadow variant. The other lights are kept and saved as they are.
    const bool lighting = hasLighting(m_renderMode);
    bool shadowed = false;
    if (lighting && !m_lights.isEmpty()) {
        const Surface3DLight &first = m_lights.at(0);
        shadowed = first.isSpot() && first.isShadowMapEnabled();
    }
    if (shadowed) {
        Surface3DLight &light = m_lights[0];
        gxl3d::Object *model = m_mesh3D.constData()->object();
        const gxl3d::vec4 centre = model->get_bounding_sphere_center();
        const float radius = model->get_bounding_sphere_radius();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        if (light.beginShadowPass(QVector3D(centre.x, centre.y, centre.z), radius)) {
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadMatrixd(light.projectionMatrix());
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadMatrixd(light.viewMatrix());
            drawMesh(true);
            glPopMatrix();
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            light.endShadowPass(nullptr);
            glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        }
        if (light.hasShadowMap() && light.shadowDepthTexture() != 0) {
            light.loadShadowTextureMatrix(FirstShadowUnit);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, light.shadowDepthTexture());
            units[0] = FirstShadowUnit;
            glActiveTexture(GL_TEXTURE0);
        }
        shadowed = units[0] == FirstShadowUnit;
    }

    const int index = (shadowed ? 0 : 2) + (rectangleTexture ? 1 : 0);
    auto *program = static_cast<Surface3DShaderProgram *>(m_programs[index]);
    if (!program || !program->isValid())
        return nullptr;
    program->program()->bind();
    program->setUniforms(poseProjectionView(poseProjection), m_ambientColor, (m_renderMode & Solid) != 0,
        renderSolidColor(), (m_renderMode & Texture) != 0, float(renderColor().alphaF()), renderTextureColor(),
        lighting, 0, m_lights, units, blendMode() == 0);
    return program;
}

void Surface3D::drawWireframe(const QDoubleMatrix4x4 &poseProjection)
{
    ensureShaderPrograms();
    auto *offset = static_cast<SolidColorShaderProgram *>(m_programs[OffsetSolidProgram]);
    if (!offset || !offset->isValid())
        return;
    offset->program()->bind();
    offset->setUniforms(poseProjectionView(poseProjection), multiplyColors(renderColor(), renderWireframeColor()),
        -1.0f, -1.0f);
    drawMesh(false);
    offset->program()->release();
}

void Surface3D::drawUvMesh(GLWidget *widget)
{
    if (!widget || !m_mesh2D || !m_mesh2D.constData()->object())
        return;
    ensureShaderPrograms();
    gxl3d::Renderer *renderer = engineRenderer();
    auto *solid = static_cast<SolidColorShaderProgram *>(m_programs[SolidProgram]);
    if (!renderer || !solid || !solid->isValid())
        return;
    float view[16];
    float projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, view);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    renderer->set_view_matrix(view, false);
    renderer->set_projection_matrix(projection, false);
    solid->program()->bind();
    solid->setUniforms(QDoubleMatrix4x4(), QColor(11, 215, 243, 255), -1.0f, -1.0f);
    m_mesh2D.constData()->render(false, renderer);
    solid->program()->release();
}

void Surface3D::drawLightMarkers(bool rectangleTexture)
{
    const GLenum target = rectangleTexture ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    glDisable(target);
    for (const Surface3DLight &light : qAsConst(m_lights))
        light.drawMarker();
    glEnable(target);
}

void Surface3D::drawLinkOverlay()
{
    glActiveTexture(GL_TEXTURE0);
    if (m_markerImage.isNull()) {
        m_markerImage = QImage(QStringLiteral(":/mouche.png"));
        m_markerTexture = std::make_shared<QOpenGLTexture>(m_markerImage);
        m_miniMarkerImage = QImage(QStringLiteral(":/miniMouche.png"));
        m_miniMarkerTexture = std::make_shared<QOpenGLTexture>(m_miniMarkerImage);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE);

    const QDoubleMatrix4x4 toStage = modelToStage();
    QVector<QVector3D> vertices;
    for (const Surface3DLink &link : qAsConst(m_links))
        vertices.append(toStage.map(link.vertexPosition()));
    // The current link's vertex lies in its owner's mesh.
    const bool current = m_currentLinkActive && m_currentLink.surface() && m_currentLink.surface()->hasMesh();
    QVector3D currentVertex;
    if (current)
        currentVertex = m_currentLink.surface()->modelToStage().map(m_currentLink.vertexPosition());

    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINES);
    for (int k = 0; k < m_links.size(); ++k) {
        glVertex2f(vertices.at(k).x(), vertices.at(k).y());
        glVertex2f(float(m_links.at(k).point2D().x()), float(m_links.at(k).point2D().y()));
    }
    if (current) {
        glVertex2f(currentVertex.x(), currentVertex.y());
        glVertex2f(float(m_currentLink.point2D().x()), float(m_currentLink.point2D().y()));
    }
    glEnd();

    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_POINT_SPRITE);
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glEnable(GL_TEXTURE_2D);

    // Point sizes are device pixels; the markers keep their size in view
    // pixels at every screen scaling, 125 % and 150 % included.
    const float ratio = float(std::max(1.0, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0));
    glColor3f(1.0f, 1.0f, 1.0f);
    m_miniMarkerTexture->bind();
    glPointSize(15.0f * ratio);
    glBegin(GL_POINTS);
    for (const QVector3D &v : qAsConst(vertices))
        glVertex2f(v.x(), v.y());
    if (current)
        glVertex2f(currentVertex.x(), currentVertex.y());
    glEnd();

    // A target disc until the model brings the vertex onto its point.
    auto apart = [](const QPointF &p, const QVector3D &v) {
        return std::abs(float(p.x()) - v.x()) + std::abs(float(p.y()) - v.y()) > 0.001f;
    };
    m_markerTexture->bind();
    glPointSize(32.0f * ratio);
    glBegin(GL_POINTS);
    for (int k = 0; k < m_links.size(); ++k) {
        const QPointF &p = m_links.at(k).point2D();
        if (apart(p, vertices.at(k)))
            glVertex2f(float(p.x()), float(p.y()));
    }
    if (current && apart(m_currentLink.point2D(), currentVertex))
        glVertex2f(float(m_currentLink.point2D().x()), float(m_currentLink.point2D().y()));
    glEnd();

    glPointSize(1.0f);
    glDisable(GL_POINT_SPRITE);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
}
