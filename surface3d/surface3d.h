#pragma once

#include "core/qdoublematrix4x4.h"
#include "surface3d/mesh3d.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3dlight.h"
#include "surfaces/surface.h"

#include <QtCore/QLineF>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QPair>
#include <QtCore/QPointF>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QSizeF>
#include <QtCore/QVector>
#include <QtGui/QVector3D>

class Output;
class Surface3D;

namespace gxl3d {
struct RayHit;
} // namespace gxl3d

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
    // What the editor's edit mode 2 edits on this surface: its input points
    // (the UV side) or its mesh (the stage side).
    enum EditMode3D { EditMode3DNone = 0, EditMode3DUvs = 1, EditMode3DMesh = 2 };

    Surface3D();
    // The copy shares the mesh file, owns copies of the links and lights, and
    // has no meshes of its own until they are set.
    Surface3D(const Surface3D &other);
    ~Surface3D() override;

    // Frees the lights' shadow maps and the surface's own meshes with their
    // GPU buffers, in the drawing context; the surface is drawn again only
    // after setMesh.
    void releaseGLResources() override;
    // Lays the mesh's UV layout out on the new quad.
    void setUvs(const QPolygonF &uvs) override;
    // Also colours every vertex of the surface's own mesh.
    void setModulationColor(const QColor &color) override;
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

    // The model file with the meshes loaded from it.
    const Mesh3DFilePath &meshPath() const { return m_meshPath; }
    // Another file (by name) resets the layout quad to the unit square; the
    // same file changes nothing. The surface's own meshes are kept.
    void setMeshPath(const Mesh3DFilePath &path);
    // Takes the file and the meshes to draw, pick and edit: the surface makes
    // its own copies at once and lays their UVs out on the edited quad. The
    // edit maps are left as they are (see applyModifications).
    void setMesh(const Mesh3DFilePath &path, const QSharedDataPointer<Mesh3D> &mesh3D,
        const QSharedDataPointer<Mesh2D> &mesh2D);
    // The surface's own meshes; null until setMesh.
    const QSharedDataPointer<Mesh3D> &mesh3D() const { return m_mesh3D; }
    const QSharedDataPointer<Mesh2D> &mesh2D() const { return m_mesh2D; }
    // Whether the surface has a model to draw, pick and edit.
    bool hasMesh() const { return m_mesh3D && m_mesh3D.constData()->object(); }
    // Every light's spot direction and polar placement follow its position and
    // look-at point again, and its shadow matrices are marked stale.
    void refreshLights();
    // The quad in which the mesh's UV layout is given.
    const QPolygonF &originUvs() const { return m_originUvs; }
    // A new layout quad; the edited quad follows it so that the map from the
    // one to the other stays the same. The meshes are not touched.
    void setOriginUvs(const QPolygonF &uvs);
    // 0 placed by hand, 1 calibration being edited, 2 calibration fixed.
    int transformMode() const { return m_transformMode; }
    // Marks the transform for recomputation.
    void setTransformMode(int mode);
    const QVector<Surface3DLink> &links() const { return m_links; }

    // Stored for the document and the editor; copied with the surface.
    EditMode3D editMode3D() const { return m_editMode3D; }
    void setEditMode3D(EditMode3D mode) { m_editMode3D = mode; }

    // --- Calibration against an output ---
    // The output whose pixels the links are also kept in; null when the
    // surface is not calibrated. Not owned.
    Output *calibrationOutput() const { return m_calibrationOutput; }
    // The calibration places the model: a calibration mode (transform mode
    // not 0) with a calibration output. The camera solve is not held here,
    // so its error cannot be asked.
    bool isCalibrated() const { return m_transformMode != 0 && m_calibrationOutput; }
    // Makes output the calibration output and derives every link's output
    // point through it; null drops the calibration and leaves the links and
    // the transform mode as they are. The camera solve that recalibrate asks
    // for belongs to the 3D engine; without it only the links are derived.
    void setCalibrationOutput(Output *output, bool recalibrate);
    // Transform mode 0, no links, no calibration output.
    void resetCalibration();
    // Inserts a copy of link before index (clamped to the list), owned by this
    // surface, with its output point derived from the calibration output.
    void insertLink(int index, const Surface3DLink &link);
    // Ignores an index outside the links.
    void removeLink(int index);
    // The calibration output moved, turned or changed scale: each link's stage
    // point follows its output point. Nothing without a calibration output.
    void updateLinkStagePoints();
    // The calibration output's size changed: output points scale by
    // newSize / oldSize per axis, then the stage points follow. Nothing
    // without a calibration output or with an empty old size.
    void rescaleLinks(const QSizeF &oldSize, const QSizeF &newSize);

    // Degrees.
    const QVector3D &rotation3DEuler() const { return m_rotation3DEuler; }
    void setRotation3DEuler(const QVector3D &angles);

    const QColor &wireframeColor() const { return m_wireframeColor; }
    const QColor &solidColor() const { return m_solidColor; }
    const QColor &textureColor() const { return m_textureColor; }
    const QColor &ambientColor() const { return m_ambientColor; }
    const QColor &specularColor() const { return m_specularColor; }
    float shininess() const { return m_shininess; }
    void setWireframeColor(const QColor &color) { m_wireframeColor = color; }
    void setSolidColor(const QColor &color) { m_solidColor = color; }
    void setTextureColor(const QColor &color) { m_textureColor = color; }
    void setAmbientColor(const QColor &color) { m_ambientColor = color; }
    void setSpecularColor(const QColor &color) { m_specularColor = color; }
    void setShininess(float shininess) { m_shininess = shininess; }
    // The colours as drawn: with blend mode 3 (premultiplied over) each
    // channel is multiplied by the alpha, alpha kept; else the stored colour.
    QColor renderWireframeColor() const;
    QColor renderSolidColor() const;
    QColor renderTextureColor() const;

    const QVector<Surface3DLight> &lights() const { return m_lights; }
    int lightCount() const { return m_lights.size(); }
    // The light at an index within 0..lightCount()-1, for the document's
    // direct light setters.
    Surface3DLight &light(int index) { return m_lights[index]; }
    QStringList lightNames() const;

    // The visible parts of the mesh edges, placed on the stage, as 2D
    // segments: what a line container can be drawn from. Virtual so that a
    // test can stand in given segments for a mesh.
    virtual QVector<QLineF> projectedEdgeLines() const;

    // --- Vertex and UV edits ---
    // Edits recorded by setVertexPosition and setVertexUv, replayed by
    // applyModifications after the surface got its meshes again. Setting or
    // clearing a map does not touch the meshes.
    const MeshModifications &meshModifications() const { return m_meshModifications; }
    const UvsModifications &uvsModifications() const { return m_uvsModifications; }
    void setMeshModifications(const MeshModifications &modifications) { m_meshModifications = modifications; }
    void setUvsModifications(const UvsModifications &modifications) { m_uvsModifications = modifications; }
    void clearModifications();
    void clearMeshModifications() { m_meshModifications.clear(); }
    void clearUvsModifications() { m_uvsModifications.clear(); }
    // Vertex edits, then UV edits, each in ascending (mesh, vertex) order.
    void applyModifications();
    void applyMeshModifications();
    void applyUvsModifications();
    // A vertex's position on the stage, with its depth as z.
    QVector3D transformedVertex(int meshIndex, int vertexIndex);
    // A vertex's position in the UV layout (the layout quad's space).
    QPointF vertexUv(int meshIndex, int vertexIndex) const;
    // Moves the vertex and its welded twins to the stage position (with
    // depth) and records the edit.
    void setVertexPosition(int meshIndex, int vertexIndex, const QVector3D &position);
    // Moves the vertex and its welded twins in the UV layout and records the
    // edit; the layout quad grows to the layout's bounds and the edited quad
    // follows, so that no other vertex's texture coordinate changes.
    void setVertexUv(int meshIndex, int vertexIndex, const QPointF &uv);

    // --- Picking ---
    // The mesh elements under a stage point: mode 0 automatic, 1 vertices,
    // 2 edges, 3 face groups. Fills the mesh index and appends the unique
    // vertex indices (and one list per face of a face group when given).
    bool pickMesh(const QPointF &point, int mode, int *meshIndex, QVector<int> *vertices,
        QVector<QVector<int>> *faceGroups, float tolerance);
    // The same in the UV layout, always in the automatic mode.
    bool pickUvLayout(const QPointF &point, int *meshIndex, QVector<int> *vertices,
        QVector<QVector<int>> *faceGroups, float tolerance);
    // A face hit refined to the vertex, visible edge or flat face group the
    // user most likely meant. meshIndex is the hit mesh's place in meshes, -1
    // when absent. False, with nothing written, when the record hit nothing.
    static bool refinePick(const gxl3d::RayHit &hit, const QVector<gxl3d::Object *> &meshes, int &meshIndex,
        QVector<int> &vertices, QVector<QVector<int>> *faceGroups, float radius);
    // The octree leaf cells the face occupies, for the octree display.
    QVector<QVector3D> octreeCellsOfFace(int meshIndex, int faceIndex) const;

    // Manual placement: model space to stage space. Recomputed only when the
    // placement changed.
    void updateTransform3D();
    QDoubleMatrix4x4 modelToStage();
    // The inverse of modelToStage, cached.
    QDoubleMatrix4x4 inverseTransform3D();
    void updateInverseTransform3D();
    // The stage outline of the model, its bounding rectangle and the image of
    // the model's centre, recomputed only when stale.
    void updateOutline();
    QPolygonF outline();

private:
    int m_renderMode = Wireframe | Solid;
    Mesh3DFilePath m_meshPath;
    QSharedDataPointer<Mesh3D> m_mesh3D;
    QSharedDataPointer<Mesh2D> m_mesh2D;
    QPolygonF m_originUvs;
    int m_transformMode = 0;
    QVector<Surface3DLink> m_links;
    Output *m_calibrationOutput = nullptr;
    EditMode3D m_editMode3D = EditMode3DNone;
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
    bool m_inverseDirty = true;
    QDoubleMatrix4x4 m_inverse3D;

    QVector<Surface3DLight> m_lights;
    MeshModifications m_meshModifications;
    UvsModifications m_uvsModifications;
};

Q_DECLARE_METATYPE(Surface3D::EditMode3D)
Q_DECLARE_METATYPE(Surface3D::MeshModifications)
Q_DECLARE_METATYPE(Surface3D::UvsModifications)
