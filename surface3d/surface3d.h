#pragma once

#include "core/qdoublematrix4x4.h"
#include "surface3d/mesh3d.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3dcalibration.h"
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
#include <QtGui/QImage>
#include <QtGui/QVector3D>

#include <memory>

#include <optional>

class Output;
class QOpenGLTexture;
class ShaderProgram;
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
    // outputPoint from point2D through the calibration's output.
    void updateOutputPoint(const Surface3DCalibration &calibration);
    // point2D from outputPoint through the calibration's output.
    void updatePoint2D(const Surface3DCalibration &calibration);
    // The vertex in mesh coordinates; the origin without an owner.
    QVector3D vertexPosition() const;
    // The vertex on the stage (x, y) with its depth (z), through the owner's
    // modelToStage.
    QVector3D projectedPoint() const;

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
    // Stored for the document and the editor; copied with the surface.
    EditMode3D editMode3D() const { return m_editMode3D; }
    void setEditMode3D(EditMode3D mode) { m_editMode3D = mode; }

    // --- Links and calibration (surface3d_calibration.cpp) ---
    // 0 placed by hand, 1 calibration being edited, 2 calibration fixed.
    int transformMode() const { return m_transformMode; }
    // Marks the transform for recomputation.
    void setTransformMode(int mode);
    const QVector<Surface3DLink> &links() const { return m_links; }
    // A unique (welded) vertex of the surface's mesh, in mesh coordinates; the
    // origin when the surface has no mesh or no such vertex.
    QVector3D vertexPosition(int meshIndex, int vertexIndex) const;
    // The stage point of every link, in link order.
    QPolygonF linkPoints() const;
    // Some link pins exactly this vertex.
    bool hasLink(int meshIndex, int vertexIndex) const;
    // The link hovered or dragged in the editor.
    const Surface3DLink &currentLink() const { return m_currentLink; }
    void setCurrentLink(int meshIndex, int vertexIndex, const QPointF &point2D);
    bool isCurrentLinkActive() const { return m_currentLinkActive; }
    void setCurrentLinkActive(bool active) { m_currentLinkActive = active; }
    // Link edits recalibrate at once: a full calibration (intrinsics and pose)
    // unless full is false, when only the pose is solved for the intrinsics of
    // the last full one. The new link's output point comes from the
    // calibration output; without one the links are kept and nothing is
    // solved. Indices outside the links are ignored (insertion clamps).
    void insertLink(int index, const Surface3DLink &link);
    void removeLink(int index);
    void setLink(int index, const Surface3DLink &link, bool full);
    // Solves the camera from the links and applies it when its error is below
    // 100 pixels; with fewer than six links the error is 100 and the manual
    // placement stays. Nothing without links or without a calibration output.
    // A failure of the solver counts as error 100 and is logged.
    void calibrate(bool full);
    // Transform mode 0, no links, no calibration.
    void resetCalibration();
    // The output the camera is calibrated on; null without a calibration.
    Output *calibrationOutput() const;
    // Makes output the calibration output (keeping the camera when there is
    // one, else starting a new one) and derives every link's output point
    // through it, then runs a full calibration when asked. Null drops the
    // calibration and leaves the links and the transform mode as they are.
    void setCalibrationOutput(Output *output, bool recalibrate);
    // Takes up a calibration read from a file on output: solves the camera
    // from the links against fileMesh, the model file's meshes as loaded, then
    // replays the vertex edits through it. Vertex edits are made while the
    // calibration is fixed, so the camera was solved from the file's vertices,
    // and each edit is a stage position that only that camera maps back to
    // the vertex it was. fileMesh is only read; without it the surface's own
    // meshes are used. The surface keeps its own meshes.
    void restoreCalibration(Output *output, const QSharedDataPointer<Mesh3D> &fileMesh);
    // The calibration output moved, turned or changed scale: each link's stage
    // point follows its output point. Nothing without a calibration output.
    void updateLinkStagePoints();
    // The calibration output's size changed: output points scale by
    // newSize / oldSize per axis, then the stage points follow. Nothing
    // without a calibration output or with an empty old size.
    void rescaleLinks(const QSizeF &oldSize, const QSizeF &newSize);
    // The calibration places the model: a calibration mode (transform mode not
    // 0), a calibration output and an error below 100.
    bool isCalibrated() const;
    // The last pose's error; the largest double without a calibration.
    double calibrationError() const;
    // The camera record; null without a calibration.
    const Surface3DCalibration *calibration() const { return m_calibration ? &*m_calibration : nullptr; }
    QDoubleMatrix4x4 calibrationModelView();
    const QDoubleMatrix4x4 &calibrationProjection() const { return m_calibrationProjection; }
    void setCalibrationProjection(const QDoubleMatrix4x4 &matrix);
    void setCalibrationModelView(const QDoubleMatrix4x4 &matrix);
    // The two steps of a calibration, on the record and the links only. The
    // intrinsics (field of view, aspect, centre) from six links or more; with
    // fewer the error becomes 100. Throws what the solver throws.
    static void fullCalibration(Surface3DCalibration &calibration, const QVector<Surface3DLink> &links);
    // The pose for the record's intrinsics and its error; false with fewer
    // than six links (error 100). Throws what the solver throws.
    static bool poseCalibration(Surface3DCalibration &calibration, const QVector<Surface3DLink> &links);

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
    // Whether both meshes have the vertex (mesh index, unique vertex index).
    // The edits and the vertex queries ignore other vertices: edits read
    // from a file may name any.
    bool hasVertex(int meshIndex, int vertexIndex) const;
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

    // --- Drawing (surface3drender.cpp) ---
    // The pose projection Q between the view's projection and the model-view:
    // for a calibrated surface the output's stage matrix times Q, else the
    // identity.
    QDoubleMatrix4x4 poseProjectionView(const QDoubleMatrix4x4 &projection);
    // The UV layout's edges in the wireframe colour, for the UV editor; the
    // current GL matrices place it. Nothing without a view or a layout.
    void drawUvMesh(GLWidget *widget);
    // The octree display of the inspector.
    bool showOctree() const { return m_showOctree; }
    int showOctreeDepth() const { return m_showOctreeDepth; }
    void setShowOctree(bool show, int depth)
    {
        m_showOctree = show;
        m_showOctreeDepth = depth;
    }
    bool showOctreeCell() const { return m_showOctreeCell; }
    const QVector3D &showOctreeCellID() const { return m_showOctreeCellID; }
    void setShowOctreeCell(bool show, const QVector3D &cell)
    {
        m_showOctreeCell = show;
        m_showOctreeCellID = cell;
    }
    // The link target pictures' textures, made at the first link overlay
    // and shared with every copy of the surface; null before.
    QOpenGLTexture *markerTexture() const { return m_markerTexture.get(); }
    QOpenGLTexture *miniMarkerTexture() const { return m_miniMarkerTexture.get(); }
    // The process-wide texture units of the lights' shadow maps as the last
    // lit draw passed them: 7 + i for light i with a depth texture, else 1.
    static const QVector<int> &shadowTextureUnits();

private:
    void ensureShaderPrograms();
    // Binds and returns the lit program with its uniforms set, after the
    // lights' depth passes; the caller draws and releases it.
    ShaderProgram *drawLit(const QDoubleMatrix4x4 &poseProjection, bool rectangleTexture);
    void drawWireframe(const QDoubleMatrix4x4 &poseProjection);
    void drawLightMarkers(bool rectangleTexture);
    void drawLinkOverlay();
    // The mesh's faces or its visible edges through the engine, with the
    // current GL matrices handed to the engine's renderer first.
    void drawMesh(bool faces);

    int m_renderMode = Wireframe | Solid;
    Mesh3DFilePath m_meshPath;
    QSharedDataPointer<Mesh3D> m_mesh3D;
    QSharedDataPointer<Mesh2D> m_mesh2D;
    QPolygonF m_originUvs;
    int m_transformMode = 0;
    QVector<Surface3DLink> m_links;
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

    // The camera of the calibration and the matrices of the last one
    // accepted (error below 100).
    std::optional<Surface3DCalibration> m_calibration;
    QDoubleMatrix4x4 m_calibrationProjection;
    QDoubleMatrix4x4 m_calibrationModelView;

    // Registry slots 4 to 7 (the lit program's variants), then 2 and 3 (the
    // solid and offset solid colour programs); not owned.
    ShaderProgram *m_programs[6] = {};
    bool m_showOctree = false;
    int m_showOctreeDepth = 0;
    bool m_showOctreeCell = false;
    QVector3D m_showOctreeCellID;
    QImage m_markerImage;
    std::shared_ptr<QOpenGLTexture> m_markerTexture;
    QImage m_miniMarkerImage;
    std::shared_ptr<QOpenGLTexture> m_miniMarkerTexture;

    QVector<Surface3DLight> m_lights;
    MeshModifications m_meshModifications;
    UvsModifications m_uvsModifications;
};

Q_DECLARE_METATYPE(Surface3D::EditMode3D)
Q_DECLARE_METATYPE(Surface3D::MeshModifications)
Q_DECLARE_METATYPE(Surface3D::UvsModifications)
