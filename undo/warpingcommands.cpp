/*
 * Makes the undo steps for a quad's warping mesh, for the output polygon of a surface and for the
 * quad reset, so that undo and redo put recorded numbers back. Constructors only read the state
 * before the step; the edit itself is made by redo, through the document's underscore methods. The
 * first redo captures where the edit led, and later redos restore that capture, in some commands
 * after making the edit again; the quad reset alone captures nothing and simply runs again.
 * Single-point steps capture into MeshPointRecord, mesh-wide steps into QuadFrame lists parallel
 * to their rows, and the vertex step into maps keyed by row. A command must therefore be built
 * before its edit is made, and its first redo must find the state its constructor read.
 */
#include "undo/warpingcommands.h"

#include "core/log.h"
#include "document/document.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/surface.h"

#include <QtCore/QObject>
#include <QtCore/QRectF>

namespace {

// Null both for a row without a surface and for one of another kind, since dynamic_cast of a null
// pointer gives null. It stays silent, which suits constructors and captures; undo and redo go
// through quadOrReport instead.
Quad *quadAt(Document *document, int row)
{
    return dynamic_cast<Quad *>(document->surfaceAt(row));
}

Quad *quadOrReport(Document *document, int row, const char *function)
{
    return surfaceOfKind<Quad>(document, row, function, "quad");
}

// The output polygon as each kind keeps it: a quad's corners, a line
// container's outline, a polygon's points; nothing for the other kinds.
QPolygonF positionsOf(Surface *surface)
{
    if (auto *quad = dynamic_cast<Quad *>(surface))
        return quad->positions();
    if (auto *lines = dynamic_cast<LineContainer *>(surface))
        return lines->positions();
    if (auto *polygon = dynamic_cast<K4::Polygon *>(surface))
        return polygon->positions();
    // A null surface ends up here too, because each of the casts above gives null for it.
    return QPolygonF();
}

} // namespace

// --- MeshPointRecord ----------------------------------------------------------------------

void MeshPointRecord::record(Document *document, int row, const std::function<void()> &edit)
{
    // The edit runs between two snapshots of the whole point list, and the difference is what gets
    // noted. This catches the points that were carried along without knowing the tangent rules
    // that carried them.
    Quad *quad = quadAt(document, row);
    // Held by value: the edit changes the quad's own list, and this copy must keep the old
    // numbers. Without a quad it is empty, which the size check below turns into "no points
    // noted".
    const QVector<QPointF> before = quad ? quad->warpingPositions() : QVector<QPointF>();
    // Filled once only, so that a second call on the same record still leads back to the corners
    // before the first one.
    if (quad && m_cornersBefore.isEmpty())
        m_cornersBefore = quad->positions();
    edit();
    // Looked up again because the edit may be any code, so the earlier pointer is not relied on
    // after it.
    quad = quadAt(document, row);
    if (!quad)
        return;
    // Taken before the size check, so the corners are noted even when the edit changed the number
    // of points.
    m_cornersAfter = quad->positions();
    const QVector<QPointF> &after = quad->warpingPositions();
    // Index i names the same point in both lists only while their sizes agree. With another size
    // the maps stay as they were, and before.at(i) below is never asked for an index it lacks.
    if (after.size() != before.size())
        return;
    // The coordinates are compared one by one because QPointF's own == is fuzzy and would take a
    // tiny move for none.
    for (int i = 0; i < after.size(); ++i) {
        // Exact: a point moved by a rounding error is moved all the same.
        if (after.at(i).x() == before.at(i).x() && after.at(i).y() == before.at(i).y())
            continue;
        // The first position before wins, while the position after is overwritten each time: the
        // record spans from the start of the first edit to the end of the last.
        if (!m_before.contains(i))
            m_before.insert(i, before.at(i));
        m_after.insert(i, after.at(i));
    }
}

// This record is the older one: its positions before win, the newer one's positions after win. If
// the older moved point 4 from (0, 0) to (0.1, 0), and the newer moved 4 on to (0.2, 0) and 5 from
// (1, 0) to (1.1, 0), the result leads 4 from (0, 0) to (0.2, 0) and 5 from (1, 0) to (1.1, 0).
void MeshPointRecord::merge(const MeshPointRecord &newer)
{
    // A point missing here was not moved by the older step, so its position before the newer step
    // is also its position before both.
    for (auto it = newer.m_before.cbegin(); it != newer.m_before.cend(); ++it) {
        if (!m_before.contains(it.key()))
            m_before.insert(it.key(), it.value());
    }
    // A point that only the older step moved keeps its own entry, as the newer step left it in
    // place.
    for (auto it = newer.m_after.cbegin(); it != newer.m_after.cend(); ++it)
        m_after.insert(it.key(), it.value());
    if (m_cornersBefore.isEmpty())
        m_cornersBefore = newer.m_cornersBefore;
    // Taken over without a check, so the newer command must have run its redo by now.
    // QUndoStack::push does this: it calls redo first and offers the command for merging
    // afterwards.
    m_cornersAfter = newer.m_cornersAfter;
}

// The points first: the corners are framed from them.
void MeshPointRecord::restoreBefore(Document *document, int row) const
{
    document->_restoreMeshPositions(row, m_before);
    document->_restoreQuadCorners(row, m_cornersBefore);
}

void MeshPointRecord::restoreAfter(Document *document, int row) const
{
    document->_restoreMeshPositions(row, m_after);
    document->_restoreQuadCorners(row, m_cornersAfter);
}

namespace {

QuadFrame frameOf(Quad *quad)
{
    QuadFrame frame;
    // An empty frame still takes its place in the list, and its empty corners tell restoreFrame
    // that there is nothing to put back.
    if (!quad)
        return frame;
    frame.horizontalLinks = quad->bezierHorizontalLinks();
    frame.verticalLinks = quad->bezierVerticalLinks();
    frame.corners = quad->positions();
    frame.warpingEnabled = quad->isWarpingEnabled();
    frame.meshPositions = QPolygonF(quad->warpingPositions());
    frame.meshUvs = QPolygonF(quad->warpingUvs());
    return frame;
}

// The grid (when asked and warping was on), then the links, then the
// corners, which the grid frames.
void restoreFrame(Document *document, int row, const QuadFrame &frame, bool withMesh)
{
    if (frame.corners.isEmpty())
        return;
    // The undo methods pass withMesh as false, having written the old points back themselves; the
    // redo methods pass true, as the frame is their only copy of the first run's grid.
    if (withMesh && frame.warpingEnabled) {
        document->_notifyMeshPositions(row, frame.meshPositions);
        document->_notifyMeshUvs(row, frame.meshUvs);
    }
    document->_restoreMeshLinks(row, frame.horizontalLinks, frame.verticalLinks);
    document->_restoreQuadCorners(row, frame.corners);
}

// The frames of each target quad, in target order.
QVector<QuadFrame> framesOf(Document *document, const QVector<int> &rows)
{
    // One frame per row, with an empty one for a row without a quad, so that frame i belongs to
    // rows.at(i).
    QVector<QuadFrame> frames;
    for (int row : rows)
        frames.append(frameOf(quadAt(document, row)));
    return frames;
}

// Rows without a quad are passed over silently here, since the callers' own loops have already
// reported them. A frame list shorter than the rows just ends the loop early.
void restoreFrames(Document *document, const QVector<int> &rows, const QVector<QuadFrame> &frames, bool withMesh)
{
    for (int i = 0; i < rows.size() && i < frames.size(); ++i) {
        if (quadAt(document, rows.at(i)))
            restoreFrame(document, rows.at(i), frames.at(i), withMesh);
    }
}

} // namespace

// --- ChangeMeshPositionCommand -----------------------------------------------------------

ChangeMeshPositionCommand::ChangeMeshPositionCommand(Document *document, int row, int x, int y,
    const QPointF &position, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_x(x)
    , m_y(y)
    , m_oldPosition(position)
    , m_newPosition(position)
{
    // Without a quad at the row the old position stays equal to the new one, as initialised above.
    if (const Quad *quad = quadAt(document, row))
        m_oldPosition = quad->warpingPosition(x, y);
    stampTime();
    setText(QObject::tr("Change Quad Mesh Position"));
}

ChangeMeshPositionCommand::~ChangeMeshPositionCommand() = default;

void ChangeMeshPositionCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (quadOrReport(m_document, m_row, Q_FUNC_INFO))
        m_points.restoreBefore(m_document, m_row);
}

void ChangeMeshPositionCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (!quadOrReport(m_document, m_row, Q_FUNC_INFO))
        return;
    // The tangent rules run in the first redo only. Afterwards the recorded result is written
    // back, so undo followed by redo lands on the very same numbers.
    if (m_done) {
        m_points.restoreAfter(m_document, m_row);
        return;
    }
    // Set only after the quad was found: a redo that met no quad leaves the recording run still to
    // be done.
    m_done = true;
    m_points.record(m_document, m_row, [this] { m_document->_setMeshPosition(m_row, m_x, m_y, m_newPosition); });
}

bool ChangeMeshPositionCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = mergeCandidate<ChangeMeshPositionCommand>(other);
    // Only the same point of the same quad continues a drag. Returning false changes nothing and
    // leaves the two commands as separate steps on the stack.
    if (!newer || newer->m_row != m_row || newer->m_x != m_x || newer->m_y != m_y)
        return false;
    m_newPosition = newer->m_newPosition;
    // The newer edit has already been applied by its own redo, so merging only joins the records
    // and does not touch the document.
    m_points.merge(newer->m_points);
    // With the newer stamp the next command is measured from the latest move, so a long drag stays
    // one step as long as its pauses are short.
    takeTimeStamp(newer);
    return true;
}

// --- ChangeMeshUvCommand ------------------------------------------------------------------

ChangeMeshUvCommand::ChangeMeshUvCommand(Document *document, int row, int x, int y, const QPointF &uv,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_x(x)
    , m_y(y)
    , m_oldUv(uv)
    , m_newUv(uv)
{
    if (const Quad *quad = quadAt(document, row)) {
        m_oldUv = quad->warpingUv(x, y);
        // Must be read before carriedX() and carriedY() are used below, as they depend on it: UV
        // point (1, 2) is carried by output point (3, 6) with bezier on, and by (1, 2) with it
        // off.
        m_bezier = quad->isBezierEnabled();
        m_linked = quad->isInputOutputLinked();
        m_oldPosition = quad->warpingPosition(carriedX(), carriedY());
        // The input polygon's bounds map onto the mesh's square of side 2. A
        // polygon without width or height gives no scale on that axis: the
        // output point keeps that coordinate rather than becoming infinite.
        const QRectF bounds = quad->uvs().boundingRect();
        // An example with input bounds 640 wide: a move of 64 to the right gives 2 * 64 / 640, so
        // the output point goes 0.2 to the right.
        const QPointF move = uv - m_oldUv;
        m_linkedPosition = m_oldPosition
            + QPointF(bounds.width() > 0 ? 2.0 * move.x() / bounds.width() : 0.0,
                bounds.height() > 0 ? 2.0 * move.y() / bounds.height() : 0.0);
    }
    stampTime();
    setText(QObject::tr("Change Quad Mesh Uv"));
}

ChangeMeshUvCommand::~ChangeMeshUvCommand() = default;

void ChangeMeshUvCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (!quadOrReport(m_document, m_row, Q_FUNC_INFO))
        return;
    m_document->_setMeshUv(m_row, m_x, m_y, m_oldUv);
    // Without the link the redo recorded no output points, so there is nothing more to put back.
    // Undo and redo test the same stored flag and so stay a matching pair, even if the quad's link
    // is switched in between.
    if (m_linked)
        m_points.restoreBefore(m_document, m_row);
}

void ChangeMeshUvCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (!quadOrReport(m_document, m_row, Q_FUNC_INFO))
        return;
    // The UV point is set directly on every run. Only the output side needs the record, because
    // moving an output vertex can carry its neighbours along.
    m_document->_setMeshUv(m_row, m_x, m_y, m_newUv);
    if (!m_linked)
        return;
    if (m_done) {
        m_points.restoreAfter(m_document, m_row);
        return;
    }
    m_done = true;
    // The target is an absolute position worked out in the constructor, not an offset, so it does
    // not depend on where the output point is when this runs.
    m_points.record(m_document, m_row,
        [this] { m_document->_setMeshPosition(m_row, carriedX(), carriedY(), m_linkedPosition); });
}

bool ChangeMeshUvCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = mergeCandidate<ChangeMeshUvCommand>(other);
    if (!newer || newer->m_row != m_row || newer->m_x != m_x || newer->m_y != m_y)
        return false;
    // m_oldUv is left alone, so one undo goes back to the UV from before the first command of the
    // drag.
    m_newUv = newer->m_newUv;
    // Keeps linkedPosition() in step with the end of the whole drag.
    m_linkedPosition = newer->m_linkedPosition;
    m_points.merge(newer->m_points);
    takeTimeStamp(newer);
    return true;
}

// --- ChangeBezierLinkCommand -------------------------------------------------------------

ChangeBezierLinkCommand::ChangeBezierLinkCommand(Document *document, int row, int x, int y, bool linked,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_x(x)
    , m_y(y)
    , m_newLinked(linked)
{
    if (const Quad *quad = quadAt(document, row)) {
        m_oldLinked = quad->bezierVerticalLink(x, y);
        m_oldTangents[0] = quad->warpingPosition(3 * x - 1, 3 * y);
        m_oldTangents[1] = quad->warpingPosition(3 * x + 1, 3 * y);
        m_oldTangents[2] = quad->warpingPosition(3 * x, 3 * y + 1);
        m_oldTangents[3] = quad->warpingPosition(3 * x, 3 * y - 1);
    }
    setText(linked ? QObject::tr("Link Tangents") : QObject::tr("Unlink Tangents"));
}

ChangeBezierLinkCommand::~ChangeBezierLinkCommand() = default;

void ChangeBezierLinkCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_oldLinked;
    if (!quadOrReport(m_document, m_row, Q_FUNC_INFO))
        return;
    // Linking again aligns tangents of its own accord: whatever that moves
    // goes back as well, then every point the step moved.
    MeshPointRecord relinked;
    relinked.record(m_document, m_row, [this] { m_document->_setBezierLink(m_row, m_x, m_y, m_oldLinked); });
    // Relinking may move a point that the step itself never moved, and such a point is known only
    // to this local record. It goes first; a point found in both records then gets its position
    // before the step from m_points.
    relinked.restoreBefore(m_document, m_row);
    m_points.restoreBefore(m_document, m_row);
}

void ChangeBezierLinkCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_newLinked;
    if (!quadOrReport(m_document, m_row, Q_FUNC_INFO))
        return;
    // On the first run the moves made by the link rules are the wanted result, so they are
    // recorded and left in place.
    if (!m_done) {
        m_done = true;
        m_points.record(m_document, m_row, [this] { m_document->_setBezierLink(m_row, m_x, m_y, m_newLinked); });
        return;
    }
    // On later runs the call is needed for the link flag alone. The moves it makes are noted,
    // taken back, and replaced by the positions that the first run recorded.
    MeshPointRecord again;
    again.record(m_document, m_row, [this] { m_document->_setBezierLink(m_row, m_x, m_y, m_newLinked); });
    again.restoreBefore(m_document, m_row);
    m_points.restoreAfter(m_document, m_row);
}

// --- ChangePositionsCommand --------------------------------------------------------------

ChangePositionsCommand::ChangePositionsCommand(Document *document, int row, const QPolygonF &positions,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
{
    Surface *surface = document->surfaceAt(row);
    m_targets.insert(row);
    // The sides first: a line container's saved anchors, worked out, may
    // snap its anchors onto them.
    if (surface)
        m_oldSides.insert(row, sidesOf(surface));
    // A row without a surface gets the new polygon as its old one, and no sides, so that every
    // value map still has an entry for the row.
    m_oldValues.insert(row, surface ? positionsOf(surface) : positions);
    m_undoEditModes.insert(row, 0);
    m_newValues.insert(row, positions);
    // The mode is read now, when the command is made, and not when redo runs.
    m_redoEditModes.insert(row, surface ? surface->editMode() : 0);
    stampTime();
    setText(QObject::tr("Modify Vertices"));
}

ChangePositionsCommand::~ChangePositionsCommand() = default;

// The position is noted for every kind, while the two flags tell restoreSides which lists to write
// back; it goes by the flags and not by whether a list is empty. A quad sets neither flag and
// needs its position alone.
ChangePositionsCommand::Sides ChangePositionsCommand::sidesOf(Surface *surface)
{
    Sides sides;
    sides.position = surface->position();
    if (auto *polygon = dynamic_cast<K4::Polygon *>(surface)) {
        sides.polygon = true;
        sides.polygonUvs = polygon->polygonUvs();
        sides.uvs = polygon->uvs();
        sides.positionUv = polygon->positionUv();
    } else if (auto *lines = dynamic_cast<LineContainer *>(surface)) {
        sides.lines = true;
        sides.savedAnchors = lines->savedAnchors();
        sides.anchors = lines->positions();
    }
    return sides;
}

// Must run after _setPositions for the same row: it puts back what setting the output polygon
// changes besides the polygon itself, and running it earlier would let that call change it again.
void ChangePositionsCommand::restoreSides(int row, const Sides &sides)
{
    Surface *surface = m_document->surfaceAt(row);
    if (!surface)
        return;
    if (sides.polygon)
        m_document->_restorePolygonInput(row, sides.polygonUvs, sides.uvs, sides.positionUv);
    if (sides.lines)
        m_document->_restoreLineAnchors(row, sides.anchors, sides.savedAnchors);
    // A quad's corners set its position to their centre; a handle placed
    // elsewhere before the step goes back there.
    const QPointF position = surface->position();
    // For a quad only, and compared exactly, so that no signal goes out when the position already
    // matches.
    if (dynamic_cast<Quad *>(surface) && (position.x() != sides.position.x() || position.y() != sides.position.y())) {
        // This sets the surface directly rather than through the document, which is why the change
        // is announced by hand right after.
        surface->setPosition(sides.position);
        Q_EMIT m_document->surfaceChanged(row, SurfaceField::X, -1, nullptr);
    }
}

void ChangePositionsCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_targets;
    // A row that has gone is skipped and the remaining ones are still restored, which matters
    // after a merge, when the step may cover several rows.
    for (auto it = m_oldValues.constBegin(); it != m_oldValues.constEnd(); ++it) {
        if (!m_document->surfaceAt(it.key())) {
            qLogMsg() << Q_FUNC_INFO << "row" << it.key() << "is outside the list; left out";
            continue;
        }
        m_document->_setPositions(it.key(), it.value());
        // A row that had no surface when its command was made has no sides to restore.
        if (m_oldSides.contains(it.key()))
            restoreSides(it.key(), m_oldSides.value(it.key()));
        m_document->setEditMode(it.key(), m_undoEditModes.value(it.key(), 0));
    }
}

void ChangePositionsCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_targets;
    for (auto it = m_newValues.constBegin(); it != m_newValues.constEnd(); ++it) {
        Surface *surface = m_document->surfaceAt(it.key());
        if (!surface) {
            qLogMsg() << Q_FUNC_INFO << "row" << it.key() << "is outside the list; left out";
            continue;
        }
        m_document->_setPositions(it.key(), it.value());
        // The sides are captured straight after the polygon is set, while they show what that call
        // made of them. A row without a surface in the first run has no entry, so later redos
        // leave its sides alone.
        if (!m_done)
            m_newSides.insert(it.key(), sidesOf(surface));
        else if (m_newSides.contains(it.key()))
            restoreSides(it.key(), m_newSides.value(it.key()));
        // Mode 1 is a shape being drawn point by point, inside the macro that
        // made it: the push's own redo keeps the drawing going. A later redo
        // comes only after that macro closed, with the shape finished, and
        // shows it as the end of the drawing left it (in no mode) rather than
        // as an open outline waiting for points.
        const int mode = m_redoEditModes.value(it.key(), 0);
        // The condition reads as (m_done and mode is 1): a recorded mode 1 gives 1 on the push and
        // 0 on a later redo, and a recorded mode 2 gives 2 both times.
        m_document->setEditMode(it.key(), m_done && mode == 1 ? 0 : mode);
    }
    // Raised after the loop, because the loop reads it as "not the first run". Raised any earlier,
    // the push itself would drop mode 1 and try to restore sides that were not yet captured.
    m_done = true;
}

bool ChangePositionsCommand::mergeWith(const QUndoCommand *other)
{
    // Unlike the mesh point commands, this one does not compare rows: a newer command for another
    // row is taken in as an additional target.
    const auto *newer = mergeCandidate<ChangePositionsCommand>(other);
    if (!newer)
        return false;
    // For example, row 2 going from A to B, then row 2 from B to C, then row 5 from D to E becomes
    // one step with row 2 from A to C and row 5 from D to E.
    for (int row : newer->m_targets) {
        if (!m_targets.contains(row)) {
            m_targets.insert(row);
            m_oldValues.insert(row, newer->m_oldValues.value(row));
            // The edit modes recorded with the row come along, so that redo
            // puts it back into its own mode rather than none.
            m_undoEditModes.insert(row, newer->m_undoEditModes.value(row, 0));
            m_redoEditModes.insert(row, newer->m_redoEditModes.value(row, 0));
            if (newer->m_oldSides.contains(row))
                m_oldSides.insert(row, newer->m_oldSides.value(row));
        }
        // For a row already present only the new polygon and new sides move on; its old values and
        // both edit modes stay those of its first command.
        m_newValues.insert(row, newer->m_newValues.value(row));
        if (newer->m_newSides.contains(row))
            m_newSides.insert(row, newer->m_newSides.value(row));
    }
    takeTimeStamp(newer);
    return true;
}

// --- ModifyMeshSettingsCommand -----------------------------------------------------------

ModifyMeshSettingsCommand::ModifyMeshSettingsCommand(Document *document, const QVector<int> &indexes,
    bool meshEnabled, bool bezierEnabled, bool showUvGrid, bool showMeshGrid, bool inputOutputLinked,
    const QSize &size, int subdivisionLevel, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
    , m_meshEnabled(meshEnabled)
    , m_bezierEnabled(bezierEnabled)
    , m_showUvGrid(showUvGrid)
    , m_showMeshGrid(showMeshGrid)
    , m_inputOutputLinked(inputOutputLinked)
    , m_size(size)
    , m_subdivisionLevel(subdivisionLevel)
{
    for (int row : indexes) {
        // A row without a quad keeps its place in the lists with the new
        // settings, and is left out when the command runs.
        const Quad *quad = quadAt(document, row);
        m_oldMeshEnabled.append(quad ? quad->isWarpingEnabled() : meshEnabled);
        m_oldBezierEnabled.append(quad ? quad->isBezierEnabled() : bezierEnabled);
        m_oldShowUvGrid.append(quad ? quad->showUvGrid() : showUvGrid);
        m_oldShowMeshGrid.append(quad ? quad->showMeshGrid() : showMeshGrid);
        m_oldInputOutputLinked.append(quad ? quad->isInputOutputLinked() : inputOutputLinked);
        m_oldSizes.append(quad ? quad->warpingSize() : size);
        m_oldSubdivisionLevels.append(quad ? quad->subdivisionLevel() : subdivisionLevel);
        m_oldMeshPositions.append(quad ? QPolygonF(quad->warpingPositions()) : QPolygonF());
        m_oldMeshUvs.append(quad ? QPolygonF(quad->warpingUvs()) : QPolygonF());
    }
    m_oldFrames = framesOf(document, indexes);
    setText(QObject::tr("Modify Quad Mesh Settings"));
}

ModifyMeshSettingsCommand::~ModifyMeshSettingsCommand() = default;

void ModifyMeshSettingsCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    for (int i = 0; i < m_indexes.size(); ++i) {
        const int row = m_indexes.at(i);
        // Skipping with continue keeps i in step with the lists, which hold an entry for every
        // row, quad or not.
        if (!quadOrReport(m_document, row, Q_FUNC_INFO))
            continue;
        // The settings go back first, because the points saved for this row were read under the
        // old size and bezier flag.
        m_document->_setMeshSettings(row, m_oldMeshEnabled.at(i), m_oldBezierEnabled.at(i), m_oldShowUvGrid.at(i),
            m_oldShowMeshGrid.at(i), m_oldInputOutputLinked.at(i), m_oldSizes.at(i), m_oldSubdivisionLevels.at(i));
        // Switching warping off and on again resamples the grid; the mesh as
        // it was comes back only for a quad that had warping on.
        if (m_oldMeshEnabled.at(i)) {
            m_document->_notifyMeshPositions(row, m_oldMeshPositions.at(i));
            m_document->_notifyMeshUvs(row, m_oldMeshUvs.at(i));
        }
    }
    // The mesh points are already back where they are wanted, so this adds only the old links and
    // corners, once the loop has dealt with all rows.
    restoreFrames(m_document, m_indexes, m_oldFrames, false);
}

// An empty m_newFrames marks the first run. framesOf gives a frame even for a row without a quad,
// so the list is filled from then on unless there are no rows at all, and then there is nothing to
// restore either.
void ModifyMeshSettingsCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes << m_meshEnabled << m_subdivisionLevel;
    for (int row : m_indexes) {
        if (!quadOrReport(m_document, row, Q_FUNC_INFO))
            continue;
        m_document->_setMeshSettings(row, m_meshEnabled, m_bezierEnabled, m_showUvGrid, m_showMeshGrid,
            m_inputOutputLinked, m_size, m_subdivisionLevel);
    }
    // The new grid's links and framing are made again alike, up to the
    // rounding of a reframing: the first run's are kept.
    if (m_newFrames.isEmpty())
        m_newFrames = framesOf(m_document, m_indexes);
    else
        restoreFrames(m_document, m_indexes, m_newFrames, true);
}

// --- ResetMeshCommand ----------------------------------------------------------------------

ResetMeshCommand::ResetMeshCommand(Document *document, const QVector<int> &indexes, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
{
    for (int row : indexes) {
        const Quad *quad = quadAt(document, row);
        // Read before the reset replaces the grid; a row without a quad gets an empty entry to
        // keep the lists parallel to m_indexes.
        m_oldMeshUvs.append(quad ? QPolygonF(quad->warpingUvs()) : QPolygonF());
        m_oldMeshPositions.append(quad ? QPolygonF(quad->warpingPositions()) : QPolygonF());
    }
    m_oldFrames = framesOf(document, indexes);
    // The last argument is the count by which Qt picks the singular or plural form of the
    // translated text.
    setText(QObject::tr("Reset Warping Mesh", "", indexes.size()));
}

ResetMeshCommand::~ResetMeshCommand() = default;

void ResetMeshCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    for (int i = 0; i < m_indexes.size(); ++i) {
        const int row = m_indexes.at(i);
        if (!quadOrReport(m_document, row, Q_FUNC_INFO))
            continue;
        // Both lists go back without any call to change settings, as this command stores none.
        m_document->_notifyMeshPositions(row, m_oldMeshPositions.at(i));
        m_document->_notifyMeshUvs(row, m_oldMeshUvs.at(i));
    }
    restoreFrames(m_document, m_indexes, m_oldFrames, false);
}

void ResetMeshCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    // Later redos reset the grid again too, then lay the first run's frame over the result; its
    // points are included only if warping was on when the frame was taken.
    for (int row : m_indexes) {
        if (quadOrReport(m_document, row, Q_FUNC_INFO))
            m_document->_resetMesh(row);
    }
    // The new grid's links and framing are made again alike, up to the
    // rounding of a reframing: the first run's are kept.
    if (m_newFrames.isEmpty())
        m_newFrames = framesOf(m_document, m_indexes);
    else
        restoreFrames(m_document, m_indexes, m_newFrames, true);
}

// --- SpherizeMeshCommand -------------------------------------------------------------------

SpherizeMeshCommand::SpherizeMeshCommand(Document *document, const QVector<int> &indexes, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
{
    for (int row : indexes) {
        const Quad *quad = quadAt(document, row);
        // Only the size and the two flags that the undo has to change back are saved, not all
        // seven settings.
        m_oldSizes.append(quad ? quad->warpingSize() : QSize());
        m_oldMeshEnabled.append(quad && quad->isWarpingEnabled());
        m_oldBezierEnabled.append(quad && quad->isBezierEnabled());
        m_oldMeshUvs.append(quad ? QPolygonF(quad->warpingUvs()) : QPolygonF());
        m_oldMeshPositions.append(quad ? QPolygonF(quad->warpingPositions()) : QPolygonF());
    }
    m_oldFrames = framesOf(document, indexes);
    setText(QObject::tr("Spherize Warping Mesh", "", indexes.size()));
}

SpherizeMeshCommand::~SpherizeMeshCommand() = default;

void SpherizeMeshCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    for (int i = 0; i < m_indexes.size(); ++i) {
        const int row = m_indexes.at(i);
        const Quad *quad = quadOrReport(m_document, row, Q_FUNC_INFO);
        if (!quad)
            continue;
        // The call takes all seven settings together, so the four that are not being restored are
        // read from the quad as it is now and handed straight back. A change made to them since
        // the step thus survives the undo.
        m_document->_setMeshSettings(row, m_oldMeshEnabled.at(i), m_oldBezierEnabled.at(i), quad->showUvGrid(),
            quad->showMeshGrid(), quad->isInputOutputLinked(), m_oldSizes.at(i), quad->subdivisionLevel());
        // These points belong to the old size and bezier flag, so they can go back only after the
        // settings call above.
        m_document->_notifyMeshPositions(row, m_oldMeshPositions.at(i));
        m_document->_notifyMeshUvs(row, m_oldMeshUvs.at(i));
    }
    restoreFrames(m_document, m_indexes, m_oldFrames, false);
}

void SpherizeMeshCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    for (int row : m_indexes) {
        if (quadOrReport(m_document, row, Q_FUNC_INFO))
            m_document->_spherizeMesh(row);
    }
    // The new grid's links and framing are made again alike, up to the
    // rounding of a reframing: the first run's are kept.
    if (m_newFrames.isEmpty())
        m_newFrames = framesOf(m_document, m_indexes);
    else
        restoreFrames(m_document, m_indexes, m_newFrames, true);
}

// --- ResetQuadCommand ------------------------------------------------------------------------

ResetQuadCommand::ResetQuadCommand(Document *document, const QVector<int> &indexes, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
{
    // The corners, the input polygon and both rotations are all that is saved; the mesh is not
    // part of this step.
    for (int row : indexes) {
        Quad *quad = quadAt(document, row);
        m_oldUvs.append(quad ? quad->uvs() : QPolygonF());
        m_oldPositions.append(quad ? quad->positions() : QPolygonF());
        m_oldRotations.append(quad ? quad->rotation() : 0.0);
        m_oldRotationsUv.append(quad ? quad->rotationUv() : 0.0);
    }
    setText(QObject::tr("Reset Quad", "", indexes.size()));
}

ResetQuadCommand::~ResetQuadCommand() = default;

void ResetQuadCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    // Raised around the whole loop: slots connected directly run inside each emit below, so what
    // the views write in answer happens before the bypass is lowered.
    m_document->setUndoBypassed(true);
    for (int i = 0; i < m_indexes.size(); ++i) {
        const int row = m_indexes.at(i);
        Quad *quad = quadOrReport(m_document, row, Q_FUNC_INFO);
        // It must be continue and not return, or the bypass would stay raised after the undo.
        if (!quad)
            continue;
        // The rotations first: views that answer them rewrite the corners,
        // which are put back right after.
        quad->setRotation(m_oldRotations.at(i));
        // The setter is called on the quad and not through the document, so the views learn of the
        // rotation only by this signal.
        Q_EMIT m_document->surfaceChanged(row, SurfaceField::Rot, -1, nullptr);
        quad->setRotationUv(m_oldRotationsUv.at(i));
        Q_EMIT m_document->surfaceChanged(row, SurfaceField::UvRot, -1, nullptr);
        m_document->_setPositions(row, m_oldPositions.at(i));
        // The input polygon comes after the UvRot signal, just as the corners come after Rot, so
        // the saved polygon has the last word.
        m_document->_setUvs(row, m_oldUvs.at(i));
    }
    m_document->setUndoBypassed(false);
}

// The reset is run afresh on each redo: there is no m_done here and no saved result to replay.
void ResetQuadCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    m_document->setUndoBypassed(true);
    for (int row : m_indexes) {
        if (quadOrReport(m_document, row, Q_FUNC_INFO))
            m_document->_resetQuad(row);
    }
    m_document->setUndoBypassed(false);
}
