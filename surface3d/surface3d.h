#pragma once

#include "core/qdoublematrix4x4.h"
#include "surface3d/surface3dlight.h"
#include "surfaces/surface.h"

#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QPair>
#include <QtCore/QPointF>
#include <QtCore/QVector>
#include <QtGui/QVector3D>

class Surface3D;

// A 3D-2D link of a calibration: a vertex of the surface's mesh pinned to a
// point of the stage. A value record; the surface that holds it is its owner.
class Surface3DLink
{
public:
    Surface3DLink() = default;
    Surface3DLink(Surface3D *surface, int meshIndex, int vertexIndex, const QPointF &point2D);

    // Not owned.
    Surface3D *surface() const { return m_surface; }
    void setSurface(Surface3D *surface) { m_surface = surface; }
    // Index of the sub-mesh that holds the vertex.
    int meshIndex() const { return m_meshIndex; }
    // Index of the vertex among the sub-mesh's welded vertices.
    int vertexIndex() const { return m_vertexIndex; }
    // Stage position the vertex is pinned to.
    const QPointF &point2D() const { return m_point2D; }
    void setPoint2D(const QPointF &point) { m_point2D = point; }
    // point2D in the calibration output's pixels; derived, never saved.
    const QPointF &outputPoint() const { return m_outputPoint; }
    void setOutputPoint(const QPointF &point) { m_outputPoint = point; }

private:
    Surface3D *m_surface = nullptr;
    int m_meshIndex = 0;
    int m_vertexIndex = 0;
    QPointF m_point2D;
    QPointF m_outputPoint;
};

// The surface kind that shows a 3D model, textured with the surface's visual,
// optionally lit by its own lights and drawn as wireframe, solid colour,
// texture or any mix of them. Placed by hand (the base's position, rotation
// and scale plus a 3D orientation) or by a camera calibration computed from
// its 3D-2D links. Main thread only.
class Surface3D : public Surface
{
public:
    // Edits keyed by (mesh index, vertex index).
    typedef QMap<QPair<int, int>, QVector3D> MeshModifications;
    typedef QMap<QPair<int, int>, QPointF> UvsModifications;

    // Bits of renderMode.
    enum RenderModeBits { Wireframe = 1, Solid = 2, Texture = 4, Lighting = 8 };

    Surface3D();
    // The copy shares the mesh file, owns copies of the links and lights, and
    // has no meshes of its own until they are set.
    Surface3D(const Surface3D &other);
    ~Surface3D() override;

    void setUvs(const QPolygonF &uvs) override;
    void setPosition(const QPointF &position) override;
    void setRotation(double rotation) override;
    void setScale(double scale) override;
    Surface *clone() const override;
    void translate(const QPointF &offset) override;
    QRectF boundingRect() override;
    QPointF center(bool uv) override;
    // Where the editor puts the rotate handle: the middle of the right side.
    QPointF rightEdgePoint(bool uv) override;
    // Where the editor puts the scale handle: the middle of the bottom side.
    QPointF bottomEdgePoint(bool uv) override;
    void render(GLWidget *widget, bool selected, bool rectangleTexture, bool highlighted, bool overlay,
        double brightness) override;
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
    bool fromVariantMap(const QVariantMap &map) override;

    int renderMode() const { return m_renderMode; }
    void setRenderMode(int bits, bool on);
    // Every bit of bits set; for 0, true only when no bit is set.
    bool hasRenderMode(int bits) const;

    // The model file, as stored in the project.
    const QString &meshFileName() const { return m_meshFileName; }
    // The quad in which the mesh's UV layout is given.
    const QPolygonF &originUvs() const { return m_originUvs; }
    // 0 placed by hand, 1 calibration being edited, 2 calibration fixed.
    int transformMode() const { return m_transformMode; }
    const QVector<Surface3DLink> &links() const { return m_links; }

    // Degrees.
    const QVector3D &rotation3DEuler() const { return m_rotation3DEuler; }
    void setRotation3DEuler(const QVector3D &angles);

    const QColor &wireframeColor() const { return m_wireframeColor; }
    const QColor &solidColor() const { return m_solidColor; }
    const QColor &textureColor() const { return m_textureColor; }
    const QColor &ambientColor() const { return m_ambientColor; }
    const QColor &specularColor() const { return m_specularColor; }
    float shininess() const { return m_shininess; }

    const QVector<Surface3DLight> &lights() const { return m_lights; }
    int lightCount() const { return m_lights.size(); }
    QStringList lightNames() const;

    const MeshModifications &meshModifications() const { return m_meshModifications; }
    const UvsModifications &uvsModifications() const { return m_uvsModifications; }

    // Manual placement: model space to stage space. Recomputed only when the
    // placement changed.
    void updateTransform3D();
    QDoubleMatrix4x4 modelToStage();
    // The stage outline of the model, its bounding rectangle and the image of
    // the model's centre, recomputed only when stale.
    void updateOutline();
    QPolygonF outline();

private:
    int m_renderMode = Wireframe | Solid;
    QString m_meshFileName;
    QPolygonF m_originUvs;
    int m_transformMode = 0;
    QVector<Surface3DLink> m_links;
    // The link hovered or dragged in the editor.
    Surface3DLink m_currentLink;
    bool m_currentLinkActive = false;
    QVector3D m_rotation3DEuler = QVector3D(25.0f, 25.0f, 0.0f);
    QColor m_wireframeColor = QColor(11, 215, 243, 255);
    QColor m_solidColor = QColor(255, 255, 255, 255);
    QColor m_textureColor = QColor(255, 255, 255, 255);
    QColor m_ambientColor = QColor(0, 0, 0, 255);
    // Stored, edited and saved; no drawing uses it, nor the specular colour.
    float m_shininess = 10.0f;
    QColor m_specularColor = QColor(0, 0, 0, 255);

    bool m_outlineDirty = true;
    // Model-space point whose stage image is the surface's centre.
    QVector3D m_center3D;
    QPointF m_center2D;
    QPolygonF m_outline;
    QRectF m_outlineBoundingRect;

    bool m_transformDirty = true;
    QDoubleMatrix4x4 m_translationMatrix;
    QDoubleMatrix4x4 m_eulerMatrix;
    QDoubleMatrix4x4 m_scaleMatrix;
    // The base's rotation, about the stage's viewing axis in the model's frame.
    QDoubleMatrix4x4 m_rotationMatrix;
    // Turns the handle positions about the surface's position.
    QDoubleMatrix4x4 m_handleMatrix;
    QDoubleMatrix4x4 m_transform3D;

    QVector<Surface3DLight> m_lights;
    MeshModifications m_meshModifications;
    UvsModifications m_uvsModifications;
};

Q_DECLARE_METATYPE(Surface3D::MeshModifications)
Q_DECLARE_METATYPE(Surface3D::UvsModifications)
