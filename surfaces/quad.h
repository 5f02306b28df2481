#pragma once

#include "core/qdoublematrix4x4.h"
#include "surfaces/mask.h"
#include "surfaces/surface.h"

#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QSize>
#include <QtCore/QVector>
#include <QtGui/QVector2D>

#include <memory>
#include <optional>

class QGLBuffer;
class QImage;
class QOpenGLTexture;

// Width and curve of one soft-edge side of a quad. A width of 1 makes the
// ramp reach the middle of the quad; the curve shapes it (0 straight).
struct SoftEdgePartSettings
{
    SoftEdgePartSettings() = default;
    SoftEdgePartSettings(float w, float c) : width(w), curve(c) {}
    bool operator==(const SoftEdgePartSettings &o) const { return width == o.width && curve == o.curve; }

    float width = 0.0f;
    float curve = 0.5f;
};

// Offsets that turn the tangent points t1 and t2 of the bezier vertex v into a
// collinear, opposite pair keeping their lengths: the caller moves t1 to
// v + o1 and t2 to v + o2. Computed in single precision.
void alignBezierTangents(const QPointF &v, const QPointF &t1, const QPointF &t2, QPointF &o1, QPointF &o2);

// The smallest rectangle holding every point; QRectF() for none.
QRectF boundingRectOf(const QVector<QVector2D> &points);

// Fills one soft-edge side of a ramp of `length` bytes, from the first byte
// forwards or from the last backwards: an S-shaped rise from 0 at the border
// to 255 where the ramp ends, `width` half-lengths long (1 reaches the
// middle; above 2 counts as 2, the whole ramp), shaped by `curve` (0 straight)
// and brightened by the exponent 1 / `gamma` (a gamma of 0 or below, or not a
// number, applies none). A width not above 0 writes nothing.
void fillSoftEdgeRamp(char *ramp, int length, bool fromEnd, double width, double curve, double gamma);

// Saved list formats, QDataStream version 12, big-endian: a 32-bit count, then
// each point as two doubles, or each flag as one byte. Reading fails on an
// empty, short or damaged array; ok may be null.
QByteArray pointsToByteArray(const QVector<QPointF> &points);
QVector<QPointF> pointsFromByteArray(const QByteArray &bytes, bool *ok);
QByteArray flagsToByteArray(const QVector<bool> &flags);
QVector<bool> flagsFromByteArray(const QByteArray &bytes, bool *ok);

// A four-corner surface: the input region given by `uvs` drawn onto four
// output corners through a perspective mapping from its mesh space, with an
// optional warping grid (bilinear or bezier), an embedded mask and soft edges.
//
// Three spaces meet here: output space (the corners), mesh space (the square
// (-1,-1)-(1,1), or the drawn mesh's bounds when warped) and input space.
// Corners are ordered top-left, top-right, bottom-right, bottom-left.
// Derived data (matrices, drawn mesh) is rebuilt lazily by its readers.
// Main thread only; the GPU side needs the view's GL context current.
class Quad : public Surface
{
public:
    enum Attachment {
        OverTheQuad = 0,   // mask positions in output space
        InsideTheQuad = 1, // mask positions in mesh space, through the perspective
        InsideTheMesh = 2  // as 1, and the mask follows the warping mesh
    };

    enum SoftEdgeSide { LeftSide = 0, TopSide = 1, RightSide = 2, BottomSide = 3 };

    // The largest drawn mesh a saved quad may ask for, in vertices (grid cells
    // times the subdivision level, plus one, on each side): the finest grid
    // the surface panel makes, 30 x 30 cells at level 40. A map asking for
    // more is refused as damaged.
    static constexpr int MaxDrawnMeshVertices = 1201 * 1201;

    explicit Quad(const QString &name = QString());
    // The copy gets its own mask delegate and GPU side: it builds its mesh and
    // buffers on first use and never shares the source's GL names.
    Quad(const Quad &other);
    Quad &operator=(const Quad &) = delete;
    ~Quad() override;

    // Surface
    void releaseGLResources() override;
    void setUvs(const QPolygonF &uvs) override;
    Surface *clone() const override;
    // Whether the other quad holds what a copy of this one would, the name
    // aside, compared exactly (bit for bit, as the saved form writes
    // numbers): such quads save the same map but for their names. Grid
    // points found equal without being shared are shared from then on (by
    // the other quad taking this one's), so that comparing them again costs
    // nothing; neither quad's state changes.
    bool sameStateAs(Quad &other);
    void translate(const QPointF &offset) override;
    QRectF boundingRect() override;
    QPointF center(bool uv) override;
    QPointF rightEdgePoint(bool uv) override;
    QPointF bottomEdgePoint(bool uv) override;
    void render(GLWidget *widget, bool selected, bool rectangleTexture, bool highlighted, bool overlay,
        double brightness) override;
    // When render() would draw the quad as one textured quadrilateral under
    // the state the scene set, with no state of its own (no warping grid,
    // mask or soft-edge ramp, and corners that make a transform): the four
    // vertices it would draw, in its order, each position carried through the
    // perspective as homogeneous (x, y, z, w) and each input coordinate as
    // (u, v), so that runs of such quads can go to the GPU in one call. False,
    // with nothing written, for any other quad.
    bool plainVertices(float positions[16], float uvs[8]);
    QString typeName() const override;
    QVariantMap toVariantMap() const override;
    bool fromVariantMap(const QVariantMap &map) override;
    QTransform inverseTransform() const override;
    QTransform transform() const override;

    // --- Corners and the perspective mapping
    // The four corners; a dirty warping mesh is rebuilt first (it may move them).
    QPolygonF positions();
    // How owners write the corners: four points, or nothing happens (false).
    // The matrices follow on their next read.
    bool setPositions(const QPolygonF &corners);
    bool hasValidTransform();
    // Mesh space to output space and back.
    const QDoubleMatrix4x4 &perspectiveTransform();
    const QDoubleMatrix4x4 &inversePerspectiveTransform();
    void updateTransform();
    bool isTransformDirty() const { return m_transformDirty; }
    // The corners brought back into mesh space.
    QPolygonF meshSpaceCorners();

    // --- Editing flags (the quad itself does not use them)
    bool isPerspective() const { return m_isPerspective; }
    void setPerspective(bool on) { m_isPerspective = on; }
    bool showUvGrid() const { return m_showUvGrid; }
    void setShowUvGrid(bool on) { m_showUvGrid = on; }
    bool showMeshGrid() const { return m_showMeshGrid; }
    void setShowMeshGrid(bool on) { m_showMeshGrid = on; }
    bool isInputOutputLinked() const { return m_inputOutputLinked; }
    void setInputOutputLinked(bool on) { m_inputOutputLinked = on; }

    // --- Warping grid
    bool isWarpingEnabled() const { return m_warpingEnabled; }
    // From switching warping on until the grid is next rebuilt (not saved):
    // the grid's points are not laid out yet.
    bool isMeshRebuildPending() const { return m_meshRebuildPending; }
    void setWarpingEnabled(bool on);
    bool isBezierEnabled() const { return m_bezierEnabled; }
    void setBezierEnabled(bool on);
    // Columns and rows of cells; (-1, -1) before the first size is set.
    QSize warpingSize() const { return m_warpingSize; }
    void setWarpingSize(const QSize &size);
    void resetWarpingMesh();
    void spherizeMesh();
    // Drawn cells per grid cell and side; below 1 counts as 1. A change must be
    // followed by markMeshDirty().
    int subdivisionLevel() const { return m_subdivisionLevel; }
    void setSubdivisionLevel(int level) { m_subdivisionLevel = level; }
    // Every drawn cell is rebuilt on next use.
    void markMeshDirty();

    // Grid points: (3C+1) x (3R+1) control points in a bezier grid, (C+1) x (R+1)
    // otherwise; indexes are clamped on reading and ignored when out of range
    // on writing.
    QPointF warpingPosition(int i, int j) const;
    void setWarpingPosition(int i, int j, const QPointF &p);
    QPointF warpingUv(int c, int r) const;
    void setWarpingUv(int c, int r, const QPointF &uv);
    const QVector<QPointF> &warpingPositions() const { return m_warpingPositions; }
    const QVector<QPointF> &warpingUvs() const { return m_warpingUvs; }
    // Replace a whole grid (undo); a list that does not fit the grid's size
    // and kind is ignored, so that no reader indexes past it.
    void setWarpingPositions(const QPolygonF &points);
    void setWarpingUvs(const QPolygonF &points);

    // Per grid vertex: its two tangents kept collinear. Out-of-range indexes
    // read false and are ignored on writing.
    bool bezierHorizontalLink(int c, int r) const;
    bool bezierVerticalLink(int c, int r) const;
    void setBezierHorizontalLink(int c, int r, bool on);
    void setBezierVerticalLink(int c, int r, bool on);
    // A list shorter than the grid's vertex count makes every link true.
    void setBezierHorizontalLinks(const QVector<bool> &links);
    void setBezierVerticalLinks(const QVector<bool> &links);
    const QVector<bool> &bezierHorizontalLinks() const { return m_bezierHorizontalLinks; }
    const QVector<bool> &bezierVerticalLinks() const { return m_bezierVerticalLinks; }

    // Cell-level dirty tracking of the drawn mesh.
    void markVertexCellsDirty(int c, int r);
    void markControlPointCellsDirty(int i, int j);
    const QSet<QPair<int, int>> &dirtyCells() const { return m_dirtyCells; }
    bool isMeshPositionsDirty() const { return m_meshPositionsDirty; }
    bool isMeshUvsDirty() const { return m_meshUvsDirty; }
    bool isMeshBuffersDirty() const { return m_meshBuffersDirty; }

    // The drawn mesh: each grid cell cut into subdivisionLevel^2 quads; entry
    // (x, y) at x + y (I + 1), four indices per drawn cell. Brought up to date
    // by each reader.
    void updateMesh();
    const QVector<QVector2D> &meshVertices();
    const QVector<QVector2D> &meshTexCoords();
    const QVector<uint> &meshIndices();
    QSize meshSize();
    QRectF meshRect();
    // One point per drawn cell that holds the given point (none outside the
    // mesh, several where cells share edges or the warp folds).
    QPolygonF mapUvToMesh(const QPointF &uv);
    QPolygonF mapMeshToUv(const QPointF &p);

    // --- Mask
    bool isMaskEnabled() const { return m_maskEnabled; }
    void setMaskEnabled(bool on);
    Attachment maskAttachedTo() const { return m_maskAttachedTo; }
    // Values outside 0..2 are ignored.
    void setMaskAttachedTo(int attachment);
    void resetMask();
    bool isMaskInverted() const;
    void setMaskInverted(bool inverted);
    QPolygonF maskPositions() const;
    void setMaskPositions(const QPolygonF &positions);
    QPolygonF maskUvs() const;
    void setMaskUvs(const QPolygonF &uvs);
    QPolygonF maskOutputOutline();
    QPolygonF maskInputOutline();
    bool hasVisibleMask() const;
    Mask &mask() { return m_mask; }
    const Mask &mask() const { return m_mask; }

    // --- Soft edges (sides 0 left, 1 top, 2 right, 3 bottom)
    bool isSoftEdgeActive() const { return m_softEdgeActive; }
    void setSoftEdgeActive(bool on);
    double softEdgeGamma() const { return m_softEdgeGamma; }
    void setSoftEdgeGamma(double gamma);
    // A side never set reads as width 0, curve 0.5.
    SoftEdgePartSettings softEdge(int side) const;
    void setSoftEdge(int side, const SoftEdgePartSettings &settings);
    bool isSoftEdgeDirty() const { return m_softEdgeDirty; }

    // --- GPU side, created by the first draw that needs it
    QGLBuffer &verticesBuffer();
    QGLBuffer &uvsBuffer();
    QGLBuffer &indicesBuffer();
    QGLBuffer &rampBuffer(int index);
    QImage &verticalRampImage();
    QImage &horizontalRampImage();
    QOpenGLTexture *&verticalRampTexture();
    QOpenGLTexture *&horizontalRampTexture();
    // Destroys the five buffers and marks both GPU dirty flags; GL context current.
    void releaseMeshBuffers();
    // The mesh buffers brought up to date with the drawn mesh (uploaded when
    // it changed). GL context current.
    QGLBuffer &vertexBuffer();
    QGLBuffer &uvBuffer();
    QGLBuffer &indexBuffer();
    // Rebuilds the ramp images of the sides in use and their textures on the
    // active texture unit; a ramp no side uses keeps its image and texture.
    void rebuildSoftEdgeRamps();
    // Writes the drawn mesh's ramp coordinates, (x / I, y / J) per vertex,
    // into rampBuffer(index), creating it first; the buffer is left bound.
    // The renderer calls it only when the mesh was uploaded since the last
    // fill or the buffer is new, and otherwise just binds the buffer.
    void fillRampCoordinates(int index);
    // Creates and fills the three mesh buffers when the mesh changed since
    // their last upload.
    void uploadMeshBuffers();

protected:
    // The quad's reader; *cornersRead says whether "positions" was accepted.
    bool readQuadMap(const QVariantMap &map, bool *cornersRead);

private:
    struct GpuResources;

    bool hasGrid() const;
    int gridColumns() const; // last control-point column: 3C with bezier, C without
    int gridRows() const;
    bool gridFitsSize() const;
    void resampleGrid(const QSize &newSize);
    void buildCell(int c, int r, int s, int meshColumns);
    static QPolygonF mapThroughMesh(const QVector<QVector2D> &from, const QVector<QVector2D> &to,
        const QSize &meshSize, const QPointF &p);
    void installMaskDelegate(bool throughMesh);
    // The drawn mesh up to date, and on the GPU.
    void updateMeshBuffers();
    // The mask into the stencil, scissored to where the quad and its mask may
    // draw; the scissor stays for the quad's draw, pushed on the attribute
    // stack, which render pops.
    void renderMaskIntoStencil(GLWidget *widget, bool overlay, double brightness, bool maskOverTheQuad);
    // The corners a save writes (see toVariantMap), the caches brought up
    // to date first.
    QPolygonF cornersToSave();

    QPolygonF m_positions;
    bool m_transformDirty = true;
    QDoubleMatrix4x4 m_perspectiveMatrix;
    bool m_transformValid = false;
    QDoubleMatrix4x4 m_inversePerspectiveMatrix;
    // The mesh rectangle the perspective matrix maps onto the corners.
    QRectF m_transformRect = QRectF(-1, -1, 2, 2);
    bool m_isPerspective = true;
    bool m_warpingEnabled = false;
    bool m_bezierEnabled = false;
    bool m_showUvGrid = false;
    bool m_showMeshGrid = false;
    bool m_inputOutputLinked = true;
    QSize m_warpingSize = QSize(-1, -1);
    QVector<QPointF> m_warpingPositions;
    QVector<QPointF> m_warpingUvs;
    QVector<bool> m_bezierHorizontalLinks;
    QVector<bool> m_bezierVerticalLinks;
    bool m_softEdgeActive = false;
    double m_softEdgeGamma = 1.8;
    QMap<int, SoftEdgePartSettings> m_softEdges;
    int m_subdivisionLevel = 16;
    bool m_meshPositionsDirty = false;
    bool m_meshRebuildPending = false;
    bool m_meshUvsDirty = false;
    QSet<QPair<int, int>> m_dirtyCells;
    QSize m_meshSize = QSize(-1, -1);
    QVector<QVector2D> m_meshVertices;
    QVector<QVector2D> m_meshTexCoords;
    QVector<uint> m_meshIndices;
    bool m_maskEnabled = false;
    Attachment m_maskAttachedTo = InsideTheQuad;
    Mask m_mask;
    bool m_meshBuffersDirty = true;
    // Per ramp buffer: its coordinates predate the last mesh upload (they
    // depend on the drawn mesh's size alone, so nothing else dirties them).
    bool m_rampCoordinatesDirty[2] = {true, true};
    bool m_softEdgeDirty = true;
    // A warped quad read from a project, as read and as reading left it.
    // Reading maps the corners saved through a matrix made from them and
    // back, and puts the position at their centre, neither exact to the
    // last bit. While a save would write the corners (or the position) that
    // it would have written once read, the quad is as it was read, and what
    // was read is written instead: it reads back into the same quad, and a
    // project read and saved again is the same to the byte.
    struct AsRead {
        QPolygonF corners;
        QPolygonF savedCorners;
        bool positionRead = false;
        QPointF position;
        QPointF positionGiven;
    };
    std::optional<AsRead> m_asRead;
    // Buffers, ramp images and textures; never shared between copies.
    std::unique_ptr<GpuResources> m_gpu;
};
