#pragma once

#include "surface3d/surface3d.h"
#include "surface3d/surface3dlight.h"
#include "undo/changevaluecommand.h"
#include "undo/undocommand.h"

#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QPointF>
#include <QtCore/QSet>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QVector3D>

#include <functional>
#include <optional>

class Document;

// The undo commands of the editing of 3D surfaces: material, lights, render
// mode, transform mode, rotation, octree display, vertex and UV handles and
// calibration links. They address surfaces by document row. A row that holds
// no 3D surface when a command is made (or, for a light command, no light of
// that index) is left out with a LOG line; a command left without targets is
// empty: the document does not push it, and should it be pushed anyway its
// redo marks it obsolete so that the stack drops it. Undo and redo go through
// the document's direct setters, which leave a row that no longer holds a 3D
// surface alone.

// --- Material ----------------------------------------------------------------------------

// One material value of the listed surfaces of class C, of type T. The old
// value of each distinct row is read once, when the command is made; redo
// sets the new value on every row in list order (a row listed twice is set
// twice), undo each row's old value. A later command of the same class merges
// when it was made at most 200 ms after this one's stamp and names the same
// rows in the same order: this command keeps its old values and takes the
// newer value and stamp.
template <class C, class T>
class ChangeSurfacesParamCommand : public UndoCommand
{
public:
    typedef std::function<T(const C &)> Getter;
    typedef std::function<void(Document &, int, const T &)> Setter;

    ChangeSurfacesParamCommand(Document *document, const QVector<int> &indexes, const T &value,
        QUndoCommand *parent, Getter getter, Setter setter)
        : UndoCommand(document, parent)
        , m_setter(std::move(setter))
        , m_newValue(value)
    {
        for (int row : indexes) {
            const C *surface = surfaceOfKind<C>(document, row, "ChangeSurfacesParamCommand", "3D surface");
            if (!surface)
                continue;
            m_indexes.append(row);
            m_oldValues.insert(row, getter(*surface));
        }
        stampTime();
    }

    void redo() override
    {
        for (int row : qAsConst(m_indexes))
            m_setter(*m_document, row, m_newValue);
        if (isEmpty())
            setObsolete(true);
    }

    void undo() override
    {
        for (int row : qAsConst(m_indexes))
            m_setter(*m_document, row, m_oldValues.value(row));
    }

    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *newer = mergeCandidate<ChangeSurfacesParamCommand>(other);
        if (!newer || newer->m_indexes != m_indexes)
            return false;
        m_newValue = newer->m_newValue;
        takeTimeStamp(newer);
        return true;
    }

    bool isEmpty() const { return m_indexes.isEmpty(); }
    const QVector<int> &indexes() const { return m_indexes; }
    const QMap<int, T> &oldValues() const { return m_oldValues; }
    const T &newValue() const { return m_newValue; }

protected:
    Setter m_setter;
    QVector<int> m_indexes;
    QMap<int, T> m_oldValues;
    T m_newValue;
};

#define KOR_SURFACE3D_PARAM_COMMAND(Name, Type)                                                                    \
    class Name : public ChangeSurfacesParamCommand<Surface3D, Type>                                                \
    {                                                                                                              \
    public:                                                                                                        \
        Name(Document *document, const QVector<int> &indexes, const Type &value, QUndoCommand *parent = nullptr); \
        int id() const override;                                                                                   \
    };

// The wireframe, solid and texture colours keep each row's stored colour,
// not the one drawn (premultiplied at blend mode 3), so that undo gives the
// stored colour back rather than premultiplying it once more.
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DAmbiantColorCommand, QColor)
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DSpecularColorCommand, QColor)
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DShininessCommand, float)
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DWireframeColorCommand, QColor)
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DSolidColorCommand, QColor)
KOR_SURFACE3D_PARAM_COMMAND(ChangeSurface3DTextureColorCommand, QColor)

#undef KOR_SURFACE3D_PARAM_COMMAND

// --- Lights ------------------------------------------------------------------------------

// One value of the light lightId of the listed 3D surfaces. As the material
// commands, with the light index kept beside the rows: a row whose surface
// has no light of that index is left out, and a merge asks for the same
// light as well.
template <class T>
class ChangeSurfaces3DLightParamCommand : public UndoCommand
{
public:
    typedef std::function<T(const Surface3DLight &)> Getter;
    typedef std::function<void(Document &, int, int, const T &)> Setter;

    ChangeSurfaces3DLightParamCommand(Document *document, const QVector<int> &indexes, int lightId, const T &value,
        QUndoCommand *parent, Getter getter, Setter setter)
        : UndoCommand(document, parent)
        , m_setter(std::move(setter))
        , m_lightId(lightId)
        , m_newValue(value)
    {
        for (int row : indexes) {
            const Surface3D *surface =
                surfaceOfKind<Surface3D>(document, row, "ChangeSurfaces3DLightParamCommand", "3D surface");
            if (!surface)
                continue;
            if (lightId < 0 || lightId >= surface->lightCount()) {
                reportRowWithout("ChangeSurfaces3DLightParamCommand", row, "light of that index");
                continue;
            }
            m_indexes.append(row);
            m_oldValues.insert(row, getter(surface->lights().at(lightId)));
        }
        stampTime();
    }

    void redo() override
    {
        for (int row : qAsConst(m_indexes))
            m_setter(*m_document, row, m_lightId, m_newValue);
        if (isEmpty())
            setObsolete(true);
    }

    void undo() override
    {
        for (int row : qAsConst(m_indexes))
            m_setter(*m_document, row, m_lightId, m_oldValues.value(row));
    }

    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *newer = mergeCandidate<ChangeSurfaces3DLightParamCommand>(other);
        if (!newer || newer->m_indexes != m_indexes || newer->m_lightId != m_lightId)
            return false;
        m_newValue = newer->m_newValue;
        takeTimeStamp(newer);
        return true;
    }

    bool isEmpty() const { return m_indexes.isEmpty(); }
    int lightId() const { return m_lightId; }
    const QVector<int> &indexes() const { return m_indexes; }
    const QMap<int, T> &oldValues() const { return m_oldValues; }
    const T &newValue() const { return m_newValue; }

protected:
    Setter m_setter;
    QVector<int> m_indexes;
    int m_lightId = 0;
    QMap<int, T> m_oldValues;
    T m_newValue;
};

#define KOR_SURFACE3D_LIGHT_COMMAND(Name, Type)                                                                   \
    class Name : public ChangeSurfaces3DLightParamCommand<Type>                                                   \
    {                                                                                                             \
    public:                                                                                                       \
        Name(Document *document, const QVector<int> &indexes, int lightId, const Type &value,                     \
            QUndoCommand *parent = nullptr);                                                                      \
        int id() const override;                                                                                  \
    };

KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightColorCommand, QVector3D)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightAttenuatedCommand, bool)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightAttenuationTypeCommand, int)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightAttenuationCommand, float)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightSpotCommand, bool)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightSpotExponentCommand, float)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightSpotCutoffCommand, float)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DShadowMapSizeCommand, int)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DShadowMapSamplesCommand, int)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DShadowMapOffsetCommand, float)
// Works on the level: 0 off, n on at 32 * 2^(n-1) pixels. A light whose map
// was off, or of another size, gets level 0 back on undo.
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DShadowMapPrecisionCommand, int)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DShadowMapEnableCommand, bool)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightDistanceCommand, float)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightLongitudeCommand, float)
KOR_SURFACE3D_LIGHT_COMMAND(ChangeS3DLightLatitudeCommand, float)

#undef KOR_SURFACE3D_LIGHT_COMMAND

// --- Render mode and transform mode ------------------------------------------------------------

// Sets (enabled) or clears the render-mode bits on a set of 3D surfaces;
// undo gives each its own former state (all the bits set again, or all
// cleared). No text, no merge.
class ChangeRenderModeCommand : public UndoCommand
{
public:
    ChangeRenderModeCommand(Document *document, const QVector<int> &indexes, int renderMode, bool enabled,
        QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

    bool isEmpty() const { return m_targets.isEmpty(); }
    const QMap<int, bool> &oldFlags() const { return m_oldFlags; }

private:
    QSet<int> m_targets;
    int m_renderMode = 0;
    QMap<int, bool> m_oldFlags;
    bool m_enabled = false;
};

// The transform mode of one 3D surface ("Change Calibration Mode"). Leaving
// mode 2 drops the surface's vertex edits (its file's geometry again, UV edits
// kept); undo puts the former mode and the vertex edits back. A row that is
// not a 3D surface records nothing and keeps an empty text. No merge.
class SetTransformModeCommand : public UndoCommand
{
public:
    SetTransformModeCommand(Document *document, int row, const int &mode, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    int m_row = -1;
    Surface3D::MeshModifications m_meshModifications;
    int m_oldMode = 0;
    int m_newMode = 0;
    bool m_valid = false;
};

// --- Rotation and octree display ---------------------------------------------------------

// One value of one 3D surface, through the surface's setter, then the
// document's signal; merges as every value command (same class, 200 ms,
// rows united).
class ChangeRotation3DCommand : public ChangeValueCommand<Document, QVector3D, Surface3D>
{
public:
    ChangeRotation3DCommand(Document *document, int row, const QVector3D &rotation, QUndoCommand *parent = nullptr);
    int id() const override { return 70001; }
};

class ChangeShowOctreeCommand : public ChangeValueCommand<Document, bool, Surface3D>
{
public:
    ChangeShowOctreeCommand(Document *document, int row, const bool &showOctree, QUndoCommand *parent = nullptr);
    int id() const override { return 70002; }
};

class ChangeShowOctreeDepthCommand : public ChangeValueCommand<Document, int, Surface3D>
{
public:
    ChangeShowOctreeDepthCommand(Document *document, int row, const int &depth, QUndoCommand *parent = nullptr);
    int id() const override { return 70003; }
};

class ChangeShowOctreeCellCommand : public ChangeValueCommand<Document, bool, Surface3D>
{
public:
    ChangeShowOctreeCellCommand(Document *document, int row, const bool &showCell, QUndoCommand *parent = nullptr);
    int id() const override { return 70004; }
};

class ChangeShowOctreeCellIDCommand : public ChangeValueCommand<Document, QVector3D, Surface3D>
{
public:
    ChangeShowOctreeCellIDCommand(Document *document, int row, const QVector3D &cellID,
        QUndoCommand *parent = nullptr);
    int id() const override { return 70005; }
};

// --- Vertex and UV handles -----------------------------------------------------------------

// A handle: (document row, (mesh index, vertex index)).
typedef QPair<int, QPair<int, int>> Surface3DHandleKey;

// Moves vertex handles of 3D surfaces, V being the position type. A later
// command of the same class made at most 200 ms after this one's stamp merges
// whatever handles it moves: new handles join with their old value, every
// handle takes the newer value, the stamp slides. Undo and redo write one
// INFO line, set every handle through the document's direct setter and then
// announce each touched row once.
template <class V>
class Surface3DHandlesCommand : public UndoCommand
{
public:
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *newer = mergeCandidate<Surface3DHandlesCommand>(other);
        if (!newer)
            return false;
        for (const Surface3DHandleKey &key : newer->m_handles) {
            if (!m_handles.contains(key)) {
                m_handles.insert(key);
                m_oldValues.insert(key, newer->m_oldValues.value(key));
            }
            m_newValues.insert(key, newer->m_newValues.value(key));
        }
        takeTimeStamp(newer);
        return true;
    }

    bool isEmpty() const { return m_handles.isEmpty(); }
    const QSet<Surface3DHandleKey> &handles() const { return m_handles; }
    const QMap<Surface3DHandleKey, V> &oldValues() const { return m_oldValues; }
    const QMap<Surface3DHandleKey, V> &newValues() const { return m_newValues; }

protected:
    // oldValue is unset when the row holds no 3D surface: the command is
    // then empty.
    Surface3DHandlesCommand(Document *document, int row, int meshIndex, int vertexIndex, const V &value,
        const V *oldValue, QUndoCommand *parent)
        : UndoCommand(document, parent)
    {
        if (oldValue) {
            const Surface3DHandleKey key(row, qMakePair(meshIndex, vertexIndex));
            m_handles.insert(key);
            m_oldValues.insert(key, *oldValue);
            m_newValues.insert(key, value);
        }
        stampTime();
    }

    virtual void write(int row, int meshIndex, int vertexIndex, const V &value) = 0;
    virtual void announce(int row) = 0;

    void apply(const QMap<Surface3DHandleKey, V> &values, const char *signature);

    QSet<Surface3DHandleKey> m_handles;
    QMap<Surface3DHandleKey, V> m_oldValues;
    QMap<Surface3DHandleKey, V> m_newValues;
};

// "Change vertices position": positions on the stage with depth, as
// Surface3D::transformedVertex gives them.
class ChangeS3DMeshHandlePosCommand : public Surface3DHandlesCommand<QVector3D>
{
public:
    ChangeS3DMeshHandlePosCommand(Document *document, int row, int meshIndex, int vertexIndex,
        const QVector3D &position, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return 70008; }

protected:
    void write(int row, int meshIndex, int vertexIndex, const QVector3D &value) override;
    void announce(int row) override;
};

// "Change UV Position": the vertex's first UV, in the layout quad's space.
class ChangeS3DUVMeshHandlePosCommand : public Surface3DHandlesCommand<QPointF>
{
public:
    ChangeS3DUVMeshHandlePosCommand(Document *document, int row, int meshIndex, int vertexIndex, const QPointF &uv,
        QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return 70007; }

protected:
    void write(int row, int meshIndex, int vertexIndex, const QPointF &value) override;
    void announce(int row) override;
};

// --- Calibration links -----------------------------------------------------------------------

// Inserts a link at an index ("Add a 3D2D link"); undo removes it again.
// Undo removes only what its redo inserted: the document refuses a link
// whose point no output holds. The first link of a surface without
// calibration output links the surface to the output holding it; undo
// unlinks it again. No merge.
class AddSurface3DLink : public UndoCommand
{
public:
    AddSurface3DLink(Document *document, int row, int linkIndex, const Surface3DLink &link,
        QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

    int row() const { return m_row; }
    int linkIndex() const { return m_linkIndex; }
    const Surface3DLink &link() const { return m_link; }

protected:
    void insert();
    void remove();

    int m_row = -1;
    int m_linkIndex = 0;
    Surface3DLink m_link;
    // Whether the link is in the surface by this command's doing.
    bool m_linkIn = false;
    // Whether the surface is linked to its calibration output by this
    // command's insert.
    bool m_outputLinked = false;
};

// Removes a link ("Remove a 3D2D link"), kept for the undo, which puts it back
// at its index. Empty for a row without 3D surface or without that link.
class RemoveSurface3DLink : public AddSurface3DLink
{
public:
    RemoveSurface3DLink(Document *document, int row, int linkIndex);

    void undo() override;
    void redo() override;

    bool isEmpty() const { return !m_valid; }

private:
    bool m_valid = false;
};

// Moves a link's stage point ("Update 3D2D link"). A later update of the same
// link merges, whatever the time between them, while this command has not
// asked for the full calibration: a drag is one step that ends with the full
// calibration of its last position. Empty for a row without 3D surface or
// without that link.
class UpdateSurface3DLink : public UndoCommand
{
public:
    UpdateSurface3DLink(Document *document, int row, int linkIndex, const QPointF &point2D, bool fullCalibration,
        QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return 70006; }
    bool mergeWith(const QUndoCommand *other) override;

    bool isEmpty() const { return !m_valid; }
    bool fullCalibration() const { return m_fullCalibration; }

private:
    int m_row = -1;
    int m_linkIndex = 0;
    Surface3DLink m_oldLink;
    Surface3DLink m_newLink;
    bool m_fullCalibration = false;
    bool m_valid = false;
};
