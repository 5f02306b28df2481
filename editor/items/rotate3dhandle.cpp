/*
 * Draws a gizmo of three rings and a sphere and turns a 3D surface with it. setOrientation keeps
 * the local-to-item matrix and its inverse: paint multiplies the first into the GL modelview
 * matrix, and pick sends the pointer's ray through the second to find the part that is hit. Hover
 * and press store that part in m_state, which also selects the highlight. A press freezes the
 * orientation and the picked point, each move computes the whole turn from them and gives the
 * owner Euler angles, and the release ends the drag.
 */
#include "editor/items/rotate3dhandle.h"

#include "core/geometry.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "editor/glwidget.h"
#include "editor/items/graphicssurface3ditem.h"
#include "engine3d/mesh/meshsphere.h"
#include "engine3d/scene/polyline.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "surfaces/shaders/solidcolorshaderprogram.h"

#include <QtCore/QSettings>
#include <QtGui/QKeyEvent>
#include <QtGui/QOpenGLContext>
#include <QtGui/QPainter>
#include <QtOpenGL/QGLShaderProgram>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSceneHoverEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// The shader program registry's slot of the solid colour.
constexpr int SolidColorSlot = 2;
// A ring or sphere point this close to a ring's plane (local units, which
// are pixels) picks that ring.
constexpr float RingTolerance = 10.0f;
// Shift turns in steps of this many degrees.
constexpr double ShiftStep = 11.25;
// The pick ray runs from this depth to one unit further, whatever the radius.
constexpr double RayStart = -100.0;
constexpr double RayNext = -99.0;

const QColor SphereColor(11, 215, 243, 100);
const QColor RingYZColor(0, 255, 0);
const QColor RingXYColor(0, 0, 255);

// The distance to the nearest coordinate plane. Each ring lies in one of these planes, so a small
// value means a point near a ring's plane: (3, 60, 80) gives 3.
float smallestCoordinate(const QVector3D &p)
{
    return std::min({std::abs(p.x()), std::abs(p.y()), std::abs(p.z())});
}

double shiftSnapped(double angle, Qt::KeyboardModifiers modifiers)
{
    // Truncation goes towards zero, so the turn lags behind the pointer in both directions: 30
    // becomes 22.5, -30 becomes -22.5, and anything under 11.25 gives no turn.
    if (modifiers & Qt::ShiftModifier)
        return std::trunc(angle / ShiftStep) * ShiftStep;
    return angle;
}

// The engine's renderer when a context of the program's share group is
// current, so that its buffers can be freed; null otherwise (then the
// buffers stay with the context group until it goes).
gxl3d::Renderer *rendererForRelease()
{
    return QOpenGLContext::currentContext() ? GLWidget::engineRenderer : nullptr;
}

} // namespace

// --- Settings ----------------------------------------------------------------------------------------

Rotate3DHandle::Settings Rotate3DHandle::readSettings(const QSettings &store)
{
    // Each within the range its key keeps, else its default.
    Settings s;
    s.radius = readSetting(store, SettingsKeys::Handle3dRadius);
    s.subdivisions = readSetting(store, SettingsKeys::Handle3dSubdivisions);
    s.thickness = readSetting(store, SettingsKeys::Handle3dThickness);
    s.thicknessSelected = float(readSetting(store, SettingsKeys::Handle3dThicknessSelected));
    s.xAxisColor = QColor(readSetting(store, SettingsKeys::Handle3dXAxisColorR),
                          readSetting(store, SettingsKeys::Handle3dXAxisColorG),
                          readSetting(store, SettingsKeys::Handle3dXAxisColorB));
    return s;
}

const Rotate3DHandle::Settings &Rotate3DHandle::settings()
{
    // Read once, on the first call; a later change in the store does not reach gizmos of the
    // running program. Drawing, picking and bounds therefore share one radius.
    static const Settings values = readSettings(QSettings());
    return values;
}

// --- Construction ------------------------------------------------------------------------------------

Rotate3DHandle::Rotate3DHandle(GraphicsSurface3DItem *owner, QGraphicsItem *parent)
    : QGraphicsItem(parent), m_owner(owner)
{
    setAcceptHoverEvents(true);
    // Ignoring the view's transformations keeps the gizmo the same size at any zoom, which is why
    // its local units are pixels.
    setFlags(ItemIsSelectable | ItemIsFocusable | ItemIgnoresTransformations);
    m_orientation.setToIdentity();
    m_inverseOrientation.setToIdentity();
    m_pressInverse.setToIdentity();
}

void Rotate3DHandle::makeGeometry() const
{
    // m_ring stands for both meshes: they are made together, so a set m_ring means that m_sphere
    // is set too.
    if (m_ring)
        return;
    const Settings &s = settings();
    // The ring lies in the local XY plane; the other two are drawn turned.
    // The angle accumulates in single precision.
    m_ring = new gxl3d::Polyline;
    m_ring->alloc_vertices(uint64_t(s.subdivisions), 2);
    // The first vertex is not repeated at the end. With 4 subdivisions and radius r the vertices
    // are about (0, r), (r, 0), (0, -r) and (-r, 0).
    const float step = float(2.0 * M_PI) / float(s.subdivisions);
    float a = 0.0f;
    for (int i = 0; i < s.subdivisions; ++i) {
        m_ring->set_vertex_position(uint64_t(i), s.radius * std::sin(a), s.radius * std::cos(a), 0.0f);
        a += step;
    }
    // Client arrays: the shader reads gl_Vertex, which generic attributes
    // do not feed on every driver.
    m_ring->set_gl2_vertex_arrays(true);

    m_sphere = new gxl3d::MeshSphere;
    m_sphere->set_params(30, 20, s.radius);
    m_sphere->update_geometry();
    m_sphere->set_gl2_vertex_arrays(true);
}

Rotate3DHandle::~Rotate3DHandle()
{
    if (!m_ring)
        return;
    gxl3d::Renderer *renderer = rendererForRelease();
    m_ring->destroy(renderer);
    m_sphere->destroy(renderer);
}

QRectF Rotate3DHandle::boundingRect() const
{
    const double r = settings().radius;
    // The square around the sphere. In its corners the pick ray misses the sphere, so pick answers
    // Nothing there.
    return QRectF(-r, -r, 2 * r, 2 * r);
}

void Rotate3DHandle::moveTo(const QPointF &point)
{
    const bool notifying = flags() & ItemSendsGeometryChanges;
    // With the flag off, setPos sends no position change through itemChange; the earlier state of
    // the flag is put back afterwards.
    setFlag(ItemSendsGeometryChanges, false);
    setPos(point);
    setFlag(ItemSendsGeometryChanges, notifying);
}

void Rotate3DHandle::setOrientation(const QQuaternion &q)
{
    prepareGeometryChange();
    m_orientation.setToIdentity();
    // A point is turned by q first and then has y and z flipped, as item coordinates grow
    // downwards. With no turn, local (0, 10, 0) lands at (0, -10, 0), above the centre.
    m_orientation.scale(1.0, -1.0, -1.0);
    m_orientation.rotateQuaternion(q);
    // Must follow every change of m_orientation, since picking uses the inverse and drawing the
    // matrix itself.
    m_inverseOrientation = m_orientation.inverted();
    update();
}

int Rotate3DHandle::ringVertexCount() const
{
    // The geometry may not exist before the first paint, so it is made here on demand.
    makeGeometry();
    return int(m_ring->get_vertex_count());
}

QVector3D Rotate3DHandle::ringVertex(int i) const
{
    makeGeometry();
    const gxl3d::vec4 p = m_ring->get_vertex_position(uint64_t(i));
    return QVector3D(p.x, p.y, p.z);
}

// --- Picking -----------------------------------------------------------------------------------------

int Rotate3DHandle::pickAxis(const QVector3D &p1, const QVector3D &p2, QVector3D *point, QVector3D *tangent)
{
    QVector3D p;
    // The near hit is tried before the far one, so a ring on the front wins over one behind it. A
    // ring at the back can still be picked through the sphere.
    if (smallestCoordinate(p1) <= RingTolerance) {
        p = p1;
    } else if (smallestCoordinate(p2) <= RingTolerance) {
        p = p2;
    } else {
        *point = p1;
        *tangent = QVector3D();
        return Sphere;
    }
    // The ring of the plane the point lies nearest; on equal coordinates z
    // goes before y and y before x.
    const float ax = std::abs(p.x());
    const float ay = std::abs(p.y());
    const float az = std::abs(p.z());
    int state;
    // Worked case: (3, 60, 80) is nearest the YZ plane, becomes (0, 60, 80) and gets the tangent
    // (0, -80, 60), which is at right angles to it.
    if (ax < ay && ax < az) {
        p.setX(0.0f);
        *tangent = QVector3D(0.0f, -p.z(), p.y());
        state = RingYZ;
    } else if (ay <= ax && ay < az) {
        p.setY(0.0f);
        *tangent = QVector3D(-p.z(), 0.0f, p.x());
        state = RingXZ;
    } else {
        p.setZ(0.0f);
        *tangent = QVector3D(-p.y(), p.x(), 0.0f);
        state = RingXY;
    }
    *point = p;
    return state;
}

int Rotate3DHandle::pick(const QPointF &itemPoint, const QDoubleMatrix4x4 &toLocal, QVector3D *point,
                         QVector3D *tangent, QVector3D *rayDirection) const
{
    const QVector3D origin = toLocal.map(QVector3D(float(itemPoint.x()), float(itemPoint.y()), float(RayStart)));
    const QVector3D next = toLocal.map(QVector3D(float(itemPoint.x()), float(itemPoint.y()), float(RayNext)));
    // Taking the difference of two mapped points leaves only the direction, in local coordinates,
    // where the sphere is centred on the origin.
    const QVector3D direction = next - origin;
    QVector3D nearHit;
    QVector3D farHit;
    // On a miss the outputs stay as they were, so callers must look at the returned state before
    // using them.
    if (!intersectRaySphere(origin, direction, &nearHit, &farHit, settings().radius))
        return Nothing;
    if (rayDirection)
        *rayDirection = direction;
    return pickAxis(nearHit, farHit, point, tangent);
}

// --- Pointer and keys --------------------------------------------------------------------------------

void Rotate3DHandle::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    QGraphicsItem::hoverEnterEvent(event);
}

void Rotate3DHandle::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QVector3D point;
    QVector3D tangent;
    const int state = pick(event->pos(), m_inverseOrientation, &point, &tangent, nullptr);
    // Repaints only when the part under the pointer changes, not on every move.
    if (state != m_state) {
        m_state = state;
        update();
    }
    if (m_state != Nothing) {
        if (m_owner)
            m_owner->setHoverLinkVisible(false);
    } else if (m_owner && scene()) {
        // Over the empty corners the owner's own hover goes on (link and
        // vertex previews under the gizmo), in the owner's coordinates.
        const QPointF pos = event->pos();
        const QPointF lastPos = event->lastPos();
        event->setPos(m_owner->mapFromScene(event->scenePos()));
        event->setLastPos(m_owner->mapFromScene(event->lastScenePos()));
        scene()->sendEvent(m_owner, event);
        // The event was rewritten for the owner; the base handler below needs the gizmo's own
        // coordinates again.
        event->setPos(pos);
        event->setLastPos(lastPos);
    }
    QGraphicsItem::hoverMoveEvent(event);
}

void Rotate3DHandle::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    // While a drag holds the mouse the dragged ring stays highlighted.
    if (!scene() || scene()->mouseGrabberItem() != this) {
        m_state = Nothing;
        update();
    }
    QGraphicsItem::hoverLeaveEvent(event);
}

void Rotate3DHandle::keyPressEvent(QKeyEvent *event)
{
    // An ignored key travels on to the parent items, so a focused gizmo does not swallow it.
    event->ignore();
    QGraphicsItem::keyPressEvent(event);
}

void Rotate3DHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    QVector3D point;
    QVector3D tangent;
    QVector3D direction;
    m_state = pick(event->pos(), m_inverseOrientation, &point, &tangent, &direction);
    if (m_state == Nothing || !m_owner) {
        m_state = Nothing;
        // Not taken: the press goes on to the items below. Qt's default press
        // would select the gizmo and clear the scene's selection first.
        event->ignore();
        return;
    }
    // The drag works from the state at the press: setOrientation replaces m_inverseOrientation on
    // each move, and an axis taken from the changing matrix would drift.
    m_pressInverse = m_inverseOrientation;
    m_pressOrientation = quaternionFromEulerAngles(m_owner->rotation3D());
    m_pickPoint = point;
    m_pressRayDirection = direction;
    // The picked point and the tip of its tangent are carried back to item coordinates. Dropping z
    // gives their places on the screen, from which the moves measure.
    const QVector3D pickImage = m_orientation.map(point);
    const QVector3D tangentImage = m_orientation.map(point + tangent);
    m_pickScreen = QPointF(pickImage.x(), pickImage.y());
    m_tangentScreen = QPointF(tangentImage.x(), tangentImage.y());
    m_dragLine = QLineF(m_pickScreen, m_pickScreen + QPointF(-(m_tangentScreen.y() - m_pickScreen.y()),
                                                             m_tangentScreen.x() - m_pickScreen.x()));
    event->accept();
    grabMouse();
    m_dragging = true;
    update();
}

void Rotate3DHandle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_state == Nothing || !m_owner) {
        QGraphicsItem::mouseMoveEvent(event);
        return;
    }
    const QPointF pointer = event->pos();
    QQuaternion q;
    if (m_state == Sphere) {
        // One degree for each pixel of distance from the picked point, in whatever direction the
        // pointer went.
        const double angle = shiftSnapped(QLineF(pointer, m_pickScreen).length(), event->modifiers());
        const QVector3D onRay = m_pressInverse.map(QVector3D(float(pointer.x()), float(pointer.y()), float(RayStart)));
        // The axis is at right angles to both the view ray and the drag, so the sphere rolls with
        // the pointer. Without a drag there is no such axis, and q stays the identity.
        const QVector3D axis = QVector3D::crossProduct(onRay - m_pickPoint, m_pressRayDirection);
        if (!axis.isNull())
            q = QQuaternion::fromAxisAndAngle(axis, float(angle));
    } else {
        // One degree per pixel along the ring's tangent on the screen; the
        // tangent may be seen end-on, then the ring does not turn.
        const QPointF u = m_tangentScreen - m_pickScreen;
        const double length = std::hypot(u.x(), u.y());
        double angle = 0.0;
        // Projects the drag onto the tangent. With u = (3, 4) and a drag of (6, 8) the angle is
        // -(18 + 32) / 5 = -10; a drag across the tangent gives 0.
        if (length > 1e-9)
            angle = -QPointF::dotProduct(pointer - m_pickScreen, u) / length;
        angle = shiftSnapped(angle, event->modifiers());
        // Each ring turns about the normal of its plane. The signs cancel the minus in the angle,
        // so the ring follows the pointer along the tangent. The index relies on RingYZ, RingXZ
        // and RingXY being consecutive in this order.
        static const QVector3D axes[3] = {QVector3D(-1, 0, 0), QVector3D(0, 1, 0), QVector3D(0, 0, -1)};
        q = QQuaternion::fromAxisAndAngle(axes[m_state - RingYZ], float(angle));
    }
    // With q on the right the turn is about the gizmo's own axes. Starting from the press
    // orientation each time adds up no rounding, and dragging back to the start restores it.
    const QQuaternion turned = m_pressOrientation * q;
    setOrientation(turned);
    m_owner->setRotation3D(matrixToEulerAngles(turned));
    event->ignore();
    // The gizmo is not flagged ItemIsMovable, so the base handler does not shift it.
    QGraphicsItem::mouseMoveEvent(event);
}

void Rotate3DHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_state == Nothing) {
        QGraphicsItem::mouseReleaseEvent(event);
        return;
    }
    ungrabMouse();
    m_state = Nothing;
    m_dragging = false;
    // Called after the grab and the drag state are cleared, so the owner decides with the drag
    // already over.
    if (m_owner)
        m_owner->updateRotateGizmoVisibility();
    update();
    event->accept();
}

// --- Drawing -----------------------------------------------------------------------------------------

void Rotate3DHandle::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    gxl3d::Renderer *renderer = GLWidget::engineRenderer;
    // Raw GL calls need a GL widget as the target; on any other paint device the gizmo draws
    // nothing.
    if (!renderer || !dynamic_cast<GLWidget *>(painter->device()))
        return;
    makeGeometry();
    painter->beginNativePainting();
    // Saves line width, blending and enable flags, which are changed below, so that the painter
    // finds them as it left them.
    glPushAttrib(GL_LINE_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Multiplied onto the current matrix: vertices go from local to item coordinates first and
    // then through the painter's own transform.
    glMultMatrixd(m_orientation.constData());

    if (!m_program) {
        // Looked up during painting, when a GL context is current, and tried again on each paint
        // until a program is found.
        m_program = dynamic_cast<SolidColorShaderProgram *>(ShaderProgramRegistry::program(SolidColorSlot, 0));
        if (m_program && !m_program->isValid())
            m_program->initialize();
    }
    // Without a valid program nothing is drawn, but the matrix and attributes are still restored
    // below.
    if (m_program && m_program->isValid()) {
        m_program->program()->bind();
        if (m_state == Sphere) {
            m_program->setUniforms(SphereColor, 0.5f, 0.50005f);
            m_sphere->render_geometry(renderer);
        }
        drawRings();
        m_program->program()->release();
    }

    glPopMatrix();
    glPopAttrib();
    painter->endNativePainting();
}

void Rotate3DHandle::drawRings()
{
    gxl3d::Renderer *renderer = GLWidget::engineRenderer;
    const Settings &s = settings();
    auto width = [&](int ring) { return m_state == ring ? s.thicknessSelected : s.thickness; };

    // One prepare and finish pair serves all three draws, as they share the same vertices and
    // differ only in matrix, colour and width. The caller must have bound the program and made the
    // geometry.
    m_ring->render_prepare(renderer);
    m_program->setUniforms(RingXYColor, 0.49995f, 0.50001f);
    glLineWidth(width(RingXY));
    m_ring->render_draw(renderer);

    glPushMatrix();
    // Takes (x, y, 0) to (0, y, -x), which lies in the YZ plane.
    glRotated(90.0, 0.0, 1.0, 0.0);
    m_program->setUniforms(RingYZColor, 0.49995f, 0.50001f);
    glLineWidth(width(RingYZ));
    m_ring->render_draw(renderer);
    // Back to the unturned matrix, or the next rotation would add to this one.
    glPopMatrix();

    glPushMatrix();
    // Takes (x, y, 0) to (x, 0, y), which lies in the XZ plane.
    glRotated(90.0, 1.0, 0.0, 0.0);
    // The configurable colour goes to the XZ ring, the one that turns about y.
    m_program->setUniforms(s.xAxisColor, 0.49995f, 0.50001f);
    glLineWidth(width(RingXZ));
    m_ring->render_draw(renderer);
    glPopMatrix();
    m_ring->render_finish(renderer);
}
