#pragma once

#include "document/surfacegeometry.h"
#include "undo/changevaluecommand.h"
#include "undo/undocommand.h"

#include <QtCore/QMap>
#include <QtCore/QPointF>
#include <QtCore/QVector>
#include <QtGui/QPolygonF>

class Document;
class Surface;

namespace K4 {
class Polygon;
}

// The commands that move surfaces: the transform handles on both sides, the
// input polygons, and the perspective mode of quads. The handle and polygon
// commands are value commands: each is made for one row and merges with the
// next command of exactly its class made within the merge window, whatever
// its rows.

// The six handle commands and the input polygon's raise the document's undo
// bypass around their undo and redo: views that follow the new handle write
// their geometry back through the document's polygon slots, which must then
// apply it without recording a further step. That geometry is worked out by
// the views and the surfaces, so a quad or polygon surface's whole geometry
// is recorded when the command is made and once the first redo's views have
// written it, and each later undo and redo puts the recorded one back to the
// last bit over what was worked out.
template <class T>
class ChangeTransformCommand : public ChangeValueCommand<Document, T, Surface>
{
    typedef ChangeValueCommand<Document, T, Surface> Base;

public:
    template <class Getter>
    ChangeTransformCommand(Document *document, int row, const T &value, Getter getter,
        typename Base::Setter setter, QUndoCommand *parent = nullptr)
        : Base(document, row, value, getter, std::move(setter), parent)
    {
        recordGeometryBefore(row);
    }

    void undo() override;
    void redo() override;
    bool mergeWith(const QUndoCommand *other) override;

private:
    void bypass(bool raised);
    void recordGeometryBefore(int row);
    void recordGeometry(QMap<int, SurfaceGeometry> *geometry);
    void restoreGeometry(const QMap<int, SurfaceGeometry> &geometry);

    QMap<int, SurfaceGeometry> m_geometryBefore;
    QMap<int, SurfaceGeometry> m_geometryAfter;
    bool m_redone = false;
};

extern template class ChangeTransformCommand<QPointF>;
extern template class ChangeTransformCommand<double>;
extern template class ChangeTransformCommand<QPolygonF>;

// "Move Surface", id 6664: the output-side handle position.
class ChangePositionCommand : public ChangeTransformCommand<QPointF>
{
public:
    ChangePositionCommand(Document *document, int row, const QPointF &position, QUndoCommand *parent = nullptr);
    int id() const override { return 6664; }
};

// "Move Surface UV", id 66641: the input-side handle position.
class ChangePositionUvCommand : public ChangeTransformCommand<QPointF>
{
public:
    ChangePositionUvCommand(Document *document, int row, const QPointF &position, QUndoCommand *parent = nullptr);
    int id() const override { return 66641; }
};

// "Rotate Surface", id 6666, which the mask positions command shares; the
// two never merge.
class ChangeRotationCommand : public ChangeTransformCommand<double>
{
public:
    ChangeRotationCommand(Document *document, int row, double rotation, QUndoCommand *parent = nullptr);
    int id() const override { return 6666; }
};

// "Rotate Surface UV", id 66661.
class ChangeRotationUvCommand : public ChangeTransformCommand<double>
{
public:
    ChangeRotationUvCommand(Document *document, int row, double rotation, QUndoCommand *parent = nullptr);
    int id() const override { return 66661; }
};

// "Scale Surface", id 6667.
class ChangeScaleCommand : public ChangeTransformCommand<double>
{
public:
    ChangeScaleCommand(Document *document, int row, double scale, QUndoCommand *parent = nullptr);
    int id() const override { return 6667; }
};

// "Scale Surface UV", id 66671.
class ChangeScaleUvCommand : public ChangeTransformCommand<double>
{
public:
    ChangeScaleUvCommand(Document *document, int row, double scale, QUndoCommand *parent = nullptr);
    int id() const override { return 66671; }
};

// "Change Surface Texture Coordinates", id 6668: the input polygon, which
// each kind of surface applies its own way (a warped quad carries its grid
// along with it point by point), so that it too puts back the recorded
// geometry.
class ChangeUvsCommand : public ChangeTransformCommand<QPolygonF>
{
public:
    ChangeUvsCommand(Document *document, int row, const QPolygonF &uvs, QUndoCommand *parent = nullptr);
    int id() const override { return 6668; }
};

// "Change Texture Coordinates", id 66691: the input points of a polygon
// surface (a free polygon, a mask, a triangle), its output following where
// the polygon can map them.
class ChangePolygonUvsCommand : public ChangeValueCommand<Document, QPolygonF, K4::Polygon>
{
public:
    ChangePolygonUvsCommand(Document *document, int row, const QPolygonF &uvs, QUndoCommand *parent = nullptr);
    int id() const override { return 66691; }

    // New input points reframe the input quad and put the input handle at
    // their centre: undo gives back the frame and the handle as they were.
    void undo() override;
    bool mergeWith(const QUndoCommand *other) override;

private:
    QMap<int, QPolygonF> m_oldFrames;
    QMap<int, QPointF> m_oldHandles;
};

// The geometry that views wrote for several surfaces at once (the whole
// selection moved by a key or by the pointer), id 6670, under the text of
// what was written first ("Modify Vertices" for outlines): every number that
// places each row on both sides, before and after, put back to the last bit
// (nothing is worked out again). Undo and redo run in one change batch, so
// that views rebuild what spans the rows once. Merges with the next step of
// its class made within the merge window, or at any time when the next one
// continues it (a held key's repeats), whatever its rows: each row keeps its
// oldest geometry before and its newest after, so a held key is one step.
class ChangeGeometryCommand : public UndoCommand
{
public:
    ChangeGeometryCommand(Document *document, const QString &text, const QMap<int, SurfaceGeometry> &before,
        const QMap<int, SurfaceGeometry> &after, bool continuesPrevious = false, QUndoCommand *parent = nullptr);
    ~ChangeGeometryCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 6670; }
    bool mergeWith(const QUndoCommand *other) override;

    QList<int> rows() const { return m_before.keys(); }

private:
    void restore(const QMap<int, SurfaceGeometry> &geometry, const char *function);

    QMap<int, SurfaceGeometry> m_before;
    QMap<int, SurfaceGeometry> m_after;
    bool m_continuesPrevious = false;
};

// "Change Perspective": the perspective flag of quads. Leaving perspective
// mode squares the corners up, so undo puts the old corners back after the
// old flag. Never merges.
class ChangePerspectiveCommand : public UndoCommand
{
public:
    ChangePerspectiveCommand(Document *document, const QVector<int> &indexes, bool perspective,
        QUndoCommand *parent = nullptr);
    ~ChangePerspectiveCommand() override;

    void undo() override;
    void redo() override;

private:
    QVector<int> m_indexes;
    QVector<bool> m_oldValues;
    QVector<QPolygonF> m_oldPositions;
    bool m_newValue = true;
};
