#pragma once

#include "core/qdoublematrix4x4.h"

#include <QtCore/QLineF>
#include <QtCore/QPointF>
#include <QtGui/QColor>
#include <QtGui/QQuaternion>
#include <QtGui/QVector3D>
#include <QtWidgets/QGraphicsItem>

class GraphicsSurface3DItem;
class QSettings;
class SolidColorShaderProgram;

namespace gxl3d {
class MeshSphere;
class Polyline;
} // namespace gxl3d

// The gizmo that turns a 3D surface in space on the stage: three rings of one
// radius, one in each plane of the gizmo's local frame, and, while the
// pointer rests on the sphere between them, a translucent sphere. Pressing a
// ring turns the surface about that ring's axis, pressing the sphere elsewhere
// turns it freely; every move of a drag commits the new Euler angles through
// the owner, relative to the orientation at the press.
//
// The local frame is in pixels (the item ignores the view's zoom) with z
// pointing into the screen. The rings and the sphere are drawn with OpenGL
// inside the view's native painting, through the solid-colour shader program,
// which fades the far half of each ring out by window depth.
class Rotate3DHandle : public QGraphicsItem
{
public:
    // What lies under the pointer, or what a drag holds.
    enum State : int {
        Nothing = 0,
        RingYZ = 1,
        RingXZ = 2,
        RingXY = 3,
        Sphere = 4,
    };

    // The "handle3d/*" values, read once per process and shared by every
    // gizmo. A stored value that cannot be used (not a number, infinite, not
    // positive, fewer than 3 ring vertices, a colour component outside
    // 0-255) gives way to its default.
    struct Settings {
        float radius = 100.0f;
        int subdivisions = 50;
        float thickness = 1.0f;
        float thicknessSelected = 3.0f;
        QColor xAxisColor = QColor(255, 0, 0);
    };
    static Settings readSettings(const QSettings &settings);
    // The values of the settings store at the first call.
    static const Settings &settings();

    // A child of parent (the owner's outer handle group).
    Rotate3DHandle(GraphicsSurface3DItem *owner, QGraphicsItem *parent);
    ~Rotate3DHandle() override;
    Rotate3DHandle(const Rotate3DHandle &) = delete;
    Rotate3DHandle &operator=(const Rotate3DHandle &) = delete;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Moves the gizmo without geometry-change notifications.
    void moveTo(const QPointF &point);
    // The owner's pivot point, recorded when it places the gizmo.
    void setCentre(const QPointF &centre) { m_centre = centre; }
    QPointF centre() const { return m_centre; }
    // The surface's orientation: the local frame becomes the identity scaled
    // by (1, -1, -1), then turned by q.
    void setOrientation(const QQuaternion &q);
    const QDoubleMatrix4x4 &orientation() const { return m_orientation; }

    // True from a press that picked a ring or the sphere to its release.
    bool isDragging() const { return m_dragging; }
    int state() const { return m_state; }

    // The ring geometry as built: vertex count and vertex i (local frame).
    int ringVertexCount() const;
    QVector3D ringVertex(int i) const;

    // Which ring or sphere part a ray meets, for the near hit p1 and the far
    // hit p2 of the pick sphere: the state, and the picked point (snapped onto
    // its ring's plane) and the ring's tangent there.
    static int pickAxis(const QVector3D &p1, const QVector3D &p2, QVector3D *point, QVector3D *tangent);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    // The pick ray through the item point (x, y), mapped by the matrix into
    // the local frame; the state of what it meets (0 for nothing).
    int pick(const QPointF &itemPoint, const QDoubleMatrix4x4 &toLocal, QVector3D *point, QVector3D *tangent,
             QVector3D *rayDirection) const;
    void drawRings();
    // Makes the ring and the sphere: at the first drawing or question about
    // the ring, not with the handle, which every 3D surface of the position
    // view carries and few ever show.
    void makeGeometry() const;

    GraphicsSurface3DItem *m_owner = nullptr;
    QPointF m_centre;
    QQuaternion m_pressOrientation;
    QDoubleMatrix4x4 m_orientation;
    QDoubleMatrix4x4 m_inverseOrientation;
    QDoubleMatrix4x4 m_pressInverse;
    mutable gxl3d::Polyline *m_ring = nullptr;
    mutable gxl3d::MeshSphere *m_sphere = nullptr;
    SolidColorShaderProgram *m_program = nullptr;
    int m_state = Nothing;
    QVector3D m_pressRayDirection;
    QVector3D m_pickPoint;
    QPointF m_pickScreen;
    QPointF m_tangentScreen;
    QLineF m_dragLine;
    bool m_dragging = false;
};
