// Where surfaces lie: the transform handles, the output and input polygons,
// the embedded mask of a quad, perspective mode, the quad reset and the
// warping mesh. Slots push the commands; the direct setters apply them.
#include "document/document.h"

#include "core/threadcheck.h"
#include "document/surfacegeometry.h"

#include "core/log.h"
#include "fixtures/fixture.h"
#include "surface3d/surface3d.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/surface.h"
#include "undo/geometrycommands.h"
#include "undo/maskcommands.h"
#include "undo/warpingcommands.h"

#include <QtCore/QScopedValueRollback>
#include <QtGui/QTransform>
#include <QtGui/QVector2D>

#include <algorithm>
#include <cmath>

namespace {

// An absolute distance per axis, not a relative one: 0.5 and 0.5 + 1e-13 are the same coordinate,
// 0.5 and 0.5 + 1e-11 are not. The user-facing setters use it to drop edits without effect; the
// restoring methods further down compare exactly instead.
const double Tolerance = 1e-12;

// Both tests are written as "within", so a NaN difference fails them and the points count as
// different. A setter then goes on with its write instead of dropping it.
bool pointsEqual(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) <= Tolerance && std::abs(a.y() - b.y()) <= Tolerance;
}

// Shared storage, or the same count and every coordinate within 1e-12. A NaN
// coordinate is never equal.
bool polygonsEqual(const QPolygonF &a, const QPolygonF &b)
{
    if (a.size() != b.size())
        return false;
    // Copies of a QPolygonF share their storage until one is written, so this spares the walk. It
    // also comes before any coordinate is looked at: a polygon compared with its own shared copy
    // is equal even if it holds a NaN.
    if (a.constData() == b.constData())
        return true;
    for (int i = a.size() - 1; i >= 0; --i) {
        if (!pointsEqual(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

// The corners a surface's positions setter compares with: the quad's, the
// line container's or the polygon's, nothing for the other kinds.
QPolygonF currentPositions(Surface *surface)
{
    // The kinds are tried in the same order as in _setPositions. A null surface fails all the
    // casts and also gives the empty polygon, so for other kinds only an empty argument counts as
    // unchanged.
    if (auto *quad = dynamic_cast<Quad *>(surface))
        return quad->positions();
    if (const auto *lines = dynamic_cast<const LineContainer *>(surface))
        return lines->positions();
    if (const auto *polygon = dynamic_cast<const K4::Polygon *>(surface))
        return polygon->positions();
    return QPolygonF();
}

// The last point index on each side of a quad's output grid: 3C and 3R in a
// bezier grid, C and R otherwise. False while the quad has no grid.
bool meshGridLast(const Quad *quad, int *lastX, int *lastY)
{
    // The warping size counts cells, so the last point index on a side equals the number of cells
    // in a plain grid. A 2 by 1 grid ends at (2, 1) and has 3 by 2 points; as a bezier grid it
    // ends at (6, 3) and has 7 by 4.
    const QSize size = quad->warpingSize();
    if (size.width() < 1 || size.height() < 1)
        return false;
    // Between two neighbouring vertices of a bezier grid lie two tangent points, so vertices stand
    // at the multiples of 3.
    const int factor = quad->isBezierEnabled() ? 3 : 1;
    *lastX = factor * size.width();
    *lastY = factor * size.height();
    return true;
}

bool inMeshGrid(const Quad *quad, int x, int y)
{
    int lastX = 0;
    int lastY = 0;
    // meshGridLast has to be the first operand: it fills the two limits that the later ones
    // compare with, and without a grid it ends the test.
    return meshGridLast(quad, &lastX, &lastY) && x >= 0 && y >= 0 && x <= lastX && y <= lastY;
}

// The input grid has one point per vertex even when the output grid is bezier, so its limits are
// the plain cell counts without the factor 3.
bool inUvGrid(const Quad *quad, int x, int y)
{
    const QSize size = quad->warpingSize();
    return x >= 0 && y >= 0 && x <= size.width() && y <= size.height();
}

// Corners of a rectangle: top-left, top-right, bottom-right, bottom-left.
QPolygonF rectangleCorners(const QRectF &rect)
{
    // The order matters: the result is used both as output corners and as input corners, and
    // corner i of one side belongs to corner i of the other.
    return QPolygonF({rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()});
}

} // namespace

// --- Transform handles ------------------------------------------------------------

void Document::setPosition(int index, const QPointF &position)
{
    qLogMsg() << "void Document::setPosition(int, const QPointF &)" << index << position.x() << position.y();
    const Surface *surface = surfaceAt(index);
    // An unchanged position leaves no entry in the history. The other handle setters below test
    // the same way, rotation and scale by exact comparison.
    if (!surface || pointsEqual(surface->position(), position))
        return;
    // The note must precede the write, because it records the surface's geometry as it stands now.
    // It answers true while a geometry step is open; the value is then applied directly, and
    // endGeometryStep pushes one command for the whole step.
    if (noteGeometryStepWrite(index, QObject::tr("Move Surface"))) {
        _setPosition(index, position);
        return;
    }
    pushCommand(new ChangePositionCommand(this, index, position));
}

void Document::setPositionUv(int index, const QPointF &position)
{
    qLogMsg() << "void Document::setPositionUv(int, const QPointF &)" << index << position.x() << position.y();
    const Surface *surface = surfaceAt(index);
    if (!surface || pointsEqual(surface->positionUv(), position))
        return;
    if (noteGeometryStepWrite(index, QObject::tr("Move Surface UV"))) {
        _setPositionUv(index, position);
        return;
    }
    pushCommand(new ChangePositionUvCommand(this, index, position));
}

void Document::setRotation(int index, double rotation)
{
    qLogMsg() << "void Document::setRotation(int, double)" << index << rotation;
    const Surface *surface = surfaceAt(index);
    // Exact, without the tolerance used for points: a difference in the last bit is a change.
    if (!surface || surface->rotation() == rotation)
        return;
    if (noteGeometryStepWrite(index, QObject::tr("Rotate Surface"))) {
        _setRotation(index, rotation);
        return;
    }
    pushCommand(new ChangeRotationCommand(this, index, rotation));
}

void Document::setRotationUv(int index, double rotation)
{
    qLogMsg() << "void Document::setRotationUv(int, double)" << index << rotation;
    const Surface *surface = surfaceAt(index);
    if (!surface || surface->rotationUv() == rotation)
        return;
    if (noteGeometryStepWrite(index, QObject::tr("Rotate Surface UV"))) {
        _setRotationUv(index, rotation);
        return;
    }
    pushCommand(new ChangeRotationUvCommand(this, index, rotation));
}

void Document::setScale(int index, double scale)
{
    qLogMsg() << "void Document::setScale(int, double)" << index << scale;
    const Surface *surface = surfaceAt(index);
    if (!surface || surface->scale() == scale)
        return;
    if (noteGeometryStepWrite(index, QObject::tr("Scale Surface"))) {
        _setScale(index, scale);
        return;
    }
    pushCommand(new ChangeScaleCommand(this, index, scale));
}

void Document::setScaleUv(int index, double scale)
{
    qLogMsg() << "void Document::setScaleUv(int, double)" << index << scale;
    const Surface *surface = surfaceAt(index);
    if (!surface || surface->scaleUv() == scale)
        return;
    if (noteGeometryStepWrite(index, QObject::tr("Scale Surface UV"))) {
        _setScaleUv(index, scale);
        return;
    }
    pushCommand(new ChangeScaleUvCommand(this, index, scale));
}

// The surface controller's setters: its values never enter the history, and
// views that answer the signal by writing geometry back must not record it.
void Document::_setPosition(int row, const QPointF &position, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceAt(row);
    if (!surface)
        return;
    surface->setPosition(position);
    // Held during the signal: a view that answers by calling setPositions or setUvs finds a
    // non-zero m_undoBypassCount there and writes directly instead of pushing a command. The early
    // return for a missing row stands before this line, so on and off stay paired.
    setUndoBypassed(true);
    // While the signal runs, the polygon setters pass this sender on with their own signals, so
    // the writer can recognise changes that merely answer its own. The former value returns at the
    // end of the scope, which keeps nested writes right.
    const QScopedValueRollback<const void *> answering(m_answeredWriter, sender);
    Q_EMIT surfaceChanged(row, SurfaceField::X, -1, sender);
    setUndoBypassed(false);
}

void Document::_setPositionUv(int row, const QPointF &position, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceAt(row);
    if (!surface)
        return;
    surface->setPositionUv(position);
    setUndoBypassed(true);
    const QScopedValueRollback<const void *> answering(m_answeredWriter, sender);
    // This signal carries only the row. The sender still reaches the writes made in answer to it,
    // through m_answeredWriter.
    Q_EMIT positionUvChanged(row);
    setUndoBypassed(false);
}

void Document::_setRotation(int row, double rotation, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceAt(row);
    if (!surface)
        return;
    surface->setRotation(rotation);
    setUndoBypassed(true);
    const QScopedValueRollback<const void *> answering(m_answeredWriter, sender);
    Q_EMIT surfaceChanged(row, SurfaceField::Rot, -1, sender);
    setUndoBypassed(false);
}

void Document::_setRotationUv(int row, double rotation, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceAt(row);
    if (!surface)
        return;
    surface->setRotationUv(rotation);
    setUndoBypassed(true);
    const QScopedValueRollback<const void *> answering(m_answeredWriter, sender);
    Q_EMIT surfaceChanged(row, SurfaceField::UvRot, -1, sender);
    setUndoBypassed(false);
}

void Document::_setScale(int row, double scale, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceAt(row);
    if (!surface)
        return;
    surface->setScale(scale);
    setUndoBypassed(true);
    const QScopedValueRollback<const void *> answering(m_answeredWriter, sender);
    Q_EMIT surfaceChanged(row, SurfaceField::Scale, -1, sender);
    setUndoBypassed(false);
}

void Document::_setScaleUv(int row, double scale, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceAt(row);
    if (!surface)
        return;
    surface->setScaleUv(scale);
    setUndoBypassed(true);
    const QScopedValueRollback<const void *> answering(m_answeredWriter, sender);
    Q_EMIT surfaceChanged(row, SurfaceField::UvScale, -1, sender);
    setUndoBypassed(false);
}

// --- Polygons ----------------------------------------------------------------------

void Document::setPositions(int index, const QPolygonF &p)
{
    Surface *surface = surfaceAt(index);
    // For a kind without corners the comparison is with an empty polygon; such a call can pass
    // this test, but _setPositions then leaves the surface alone.
    if (!surface || polygonsEqual(p, currentPositions(surface)))
        return;
    // Asked before the bypass count is looked at, so an open step records the row even when the
    // write is itself an answer to a signal.
    const bool stepped = noteGeometryStepWrite(index, QObject::tr("Modify Vertices"));
    if (m_undoBypassCount != 0 || stepped) {
        // An answer to a signal bypasses the history, so the geometry from before it is kept here
        // for a command that follows in the same gesture; geometryBeforeStep hands it out. This
        // has to happen before the write below.
        if (m_undoBypassCount != 0)
            noteGeometryWrite(index);
        // Sent under the name of the writer being answered, not as a change without a sender.
        _setPositions(index, p, m_answeredWriter);
        return;
    }
    pushCommand(new ChangePositionsCommand(this, index, p));
}

void Document::setUvs(int index, const QPolygonF &uv)
{
    const Surface *surface = surfaceAt(index);
    if (!surface || polygonsEqual(uv, surface->uvs()))
        return;
    const bool stepped = noteGeometryStepWrite(index, QObject::tr("Change Surface Texture Coordinates"));
    if (m_undoBypassCount != 0 || stepped) {
        if (m_undoBypassCount != 0)
            noteGeometryWrite(index);
        _setUvs(index, uv, m_answeredWriter);
        return;
    }
    pushCommand(new ChangeUvsCommand(this, index, uv));
}

void Document::setPolygonUvs(int index, const QPolygonF &uv)
{
    // Only polygons have these input points; for other kinds, and for a row that does not exist,
    // the call ends here.
    const auto *polygon = dynamic_cast<K4::Polygon *>(surfaceAt(index));
    if (!polygon || polygonsEqual(uv, polygon->polygonUvs()))
        return;
    const bool stepped = noteGeometryStepWrite(index, QObject::tr("Change Texture Coordinates"));
    if (m_undoBypassCount != 0 || stepped) {
        if (m_undoBypassCount != 0)
            noteGeometryWrite(index);
        _setPolygonUvs(index, uv, m_answeredWriter);
        return;
    }
    pushCommand(new ChangePolygonUvsCommand(this, index, uv));
}

void Document::setMaskPositions(int index, const QPolygonF &pol)
{
    // The mask belongs to a quad, so other kinds are ignored. Its setters take no sender, because
    // the mask signals carry just the row.
    const auto *quad = dynamic_cast<Quad *>(surfaceAt(index));
    if (!quad || polygonsEqual(pol, quad->maskPositions()))
        return;
    const bool stepped = noteGeometryStepWrite(index, QObject::tr("Change Mask Positions"));
    if (m_undoBypassCount != 0 || stepped) {
        _setMaskPositions(index, pol);
        return;
    }
    pushCommand(new ChangeMaskPositionsCommand(this, index, pol));
}

void Document::setMaskUvs(int index, const QPolygonF &pol)
{
    const auto *quad = dynamic_cast<Quad *>(surfaceAt(index));
    if (!quad || polygonsEqual(pol, quad->maskUvs()))
        return;
    const bool stepped = noteGeometryStepWrite(index, QObject::tr("Change Mask Uvs"));
    if (m_undoBypassCount != 0 || stepped) {
        _setMaskUvs(index, pol);
        return;
    }
    pushCommand(new ChangeMaskUvsCommand(this, index, pol));
}

void Document::_setPositions(int row, const QPolygonF &positions, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceAt(row);
    if (auto *quad = dynamic_cast<Quad *>(surface)) {
        // Tested again although setPositions did so already: _setPerspective and _resetQuad come
        // here directly, and unchanged corners should not be announced.
        if (polygonsEqual(positions, quad->positions()))
            return;
        // The quad refuses a wrong number of corners. Returning here keeps its position handle as
        // it was and sends no signal.
        if (!quad->setPositions(positions)) {
            qLogMsg() << Q_FUNC_INFO << "a quad takes four corners, not" << positions.size() << "; row" << row
                      << "left as it is";
            return;
        }
        // The handle follows the corners to their new centre. It is set before the signal, so a
        // view that reads it in answer finds both in agreement.
        quad->setPosition(quad->center(false));
        Q_EMIT surfaceChanged(row, SurfaceField::Handles, -1, sender);
    } else if (auto *lines = dynamic_cast<LineContainer *>(surface)) {
        // A copy from before the write: it serves the comparison here and, after the write, tells
        // whether the number of points changed.
        const QPolygonF old = lines->positions();
        if (polygonsEqual(positions, old))
            return;
        lines->setPositions(positions);
        Q_EMIT surfaceChanged(row, SurfaceField::Handles, -1, sender);
        if (old.size() != positions.size())
            Q_EMIT polygonSizeChanged(row);
    } else if (auto *polygon = dynamic_cast<K4::Polygon *>(surface)) {
        const QPolygonF old = polygon->positions();
        if (polygonsEqual(positions, old))
            return;
        // The linked setter may carry the input points along, so their number is read afresh
        // afterwards instead of being assumed.
        polygon->setPositionsLinked(positions);
        // The two sides keep one point each: a point added on the output side
        // gets an input point at (0, 0) until the user places it.
        if (polygon->polygonUvs().size() != positions.size()) {
            QPolygonF uvs = polygon->polygonUvs();
            // Growing from 4 to 5 points keeps the first four input points and appends a default
            // one; shrinking drops input points from the end.
            uvs.resize(positions.size());
            polygon->setUvsLinked(uvs);
        }
        Q_EMIT surfaceChanged(row, SurfaceField::Handles, -1, sender);
        // Sent after the handles signal and only for a new number of points; moving points about
        // is covered by the first signal alone.
        if (old.size() != positions.size())
            Q_EMIT polygonSizeChanged(row);
    }
}

void Document::_setUvs(int row, const QPolygonF &uvs, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceAt(row);
    if (!surface)
        return;
    // There is no comparison here, so each call on an existing row writes and announces. The
    // filter for unchanged values sits in setUvs.
    surface->setUvs(uvs);
    Q_EMIT surfaceChanged(row, SurfaceField::UvX, -1, sender);
}

void Document::_setPolygonUvs(int row, const QPolygonF &uvs, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    auto *polygon = dynamic_cast<K4::Polygon *>(surfaceAt(row));
    if (!polygon)
        return;
    polygon->setUvsLinked(uvs);
    Q_EMIT surfaceChanged(row, SurfaceField::UvX, -1, sender);
}

void Document::_setMaskPositions(int row, const QPolygonF &positions)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    if (!quad || polygonsEqual(positions, quad->maskPositions()))
        return;
    quad->setMaskPositions(positions);
    Q_EMIT maskPositionsChanged(row);
}

void Document::_setMaskUvs(int row, const QPolygonF &uvs)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    if (!quad || polygonsEqual(uvs, quad->maskUvs()))
        return;
    quad->setMaskUvs(uvs);
    Q_EMIT maskUvsChanged(row);
}

// --- Perspective and reset ---------------------------------------------------------

void Document::setPerspective(const QVector<int> &indexes, bool perspective)
{
    // The rows are not filtered here; _setPerspective passes over those that hold no quad.
    pushCommand(new ChangePerspectiveCommand(this, indexes, perspective));
}

void Document::_setPerspective(int row, bool perspective)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    if (!quad)
        return;
    // Without perspective the quad must be a rectangle in its own rotated frame, so its corners
    // are replaced by their bounds in that frame. Switching perspective on leaves the corners
    // where they are.
    if (!perspective) {
        QTransform turn;
        turn.rotate(quad->rotation());
        const QRectF bounds = turn.map(quad->positions()).boundingRect();
        // The bounds are taken after turning the quad upright and are then turned back. With
        // rotation 0, corners (0,0), (4,1), (4,3), (0,2) become (0,0), (4,0), (4,3), (0,3).
        // Turning about the origin instead of the centre does no harm, since the inverse undoes
        // the same turn.
        _setPositions(row, turn.inverted().map(rectangleCorners(bounds)));
    }
    quad->setPerspective(perspective);
    Q_EMIT perspectiveChanged(row);
}

void Document::resetQuad(const QVector<int> &indexes)
{
    pushCommand(new ResetQuadCommand(this, indexes));
}

void Document::_resetQuad(int row)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    if (!quad)
        return;
    // Width over height of the medium; it sets the shape of both the output and the input
    // rectangle below.
    const double ratio = mediaRatioForSurface(quad);

    // Upright first: the corners turned back about the quad's centre.
    const QPointF c = quad->center(false);
    QTransform turn;
    // QTransform applies the last call to a point first: the centre moves to the origin, the turn
    // follows, and this translation puts the centre back. In another order the quad would swing
    // away from its place.
    turn.translate(c.x(), c.y());
    turn.rotate(quad->rotation());
    turn.translate(-c.x(), -c.y());
    _setPositions(row, turn.map(quad->positions()));
    // Only after the corners are upright: the angle was still needed for the turn above, and from
    // here on it has to agree with the corners.
    quad->setRotation(0.0);
    Q_EMIT surfaceChanged(row, SurfaceField::Rot, -1, nullptr);

    // The mesh space may be wider than tall; the medium keeps its
    // proportions inside it.
    const QRectF bounds = quad->positions().boundingRect();
    const double height = bounds.height();
    const QRectF warpingBounds = quad->meshRect();
    // Corrects for a mesh space that is not square; a space without height counts as square, which
    // avoids a division by zero.
    const double k = warpingBounds.height() > 0 ? warpingBounds.width() / warpingBounds.height() : 1.0;
    // Height is kept and width follows. With height 0.5, ratio 1.5 and a mesh space twice as wide
    // as tall, k is 2 and the width becomes 1.5.
    const double width = height * ratio * k;
    QRectF rect(0, 0, width, height);
    // Keeps the quad where the user put it: only its shape changes, around the same centre.
    rect.moveCenter(bounds.center());
    _setPositions(row, rectangleCorners(rect));

    quad->setRotationUv(0.0);
    Q_EMIT surfaceChanged(row, SurfaceField::UvRot, -1, nullptr);
    // Full height, centred on 0.5 across. Ratio 1 gives x from 0 to 1; ratio 1.5 gives -0.25 to
    // 1.25, so the input frame has the proportions of the medium.
    _setUvs(row, rectangleCorners(QRectF(0.5 - ratio / 2.0, 0.0, ratio, 1.0)));
}

// --- Warping mesh ------------------------------------------------------------------

void Document::setMeshPosition(int quadIndex, int x, int y, const QPointF &position)
{
    // Only the kind of surface is checked before a command is made; whether x and y lie in the
    // grid is left to _setMeshPosition.
    if (!dynamic_cast<Quad *>(surfaceAt(quadIndex)))
        return;
    pushCommand(new ChangeMeshPositionCommand(this, quadIndex, x, y, position));
}

void Document::setBezierLink(int quadIndex, int x, int y, bool linked)
{
    // Here x and y count vertices, not grid points as in setMeshPosition: vertex (1, 2) of a
    // bezier grid is its point (3, 6).
    if (!dynamic_cast<Quad *>(surfaceAt(quadIndex)))
        return;
    pushCommand(new ChangeBezierLinkCommand(this, quadIndex, x, y, linked));
}

void Document::setMeshUv(int quadIndex, int x, int y, const QPointF &uv)
{
    if (!dynamic_cast<Quad *>(surfaceAt(quadIndex)))
        return;
    pushCommand(new ChangeMeshUvCommand(this, quadIndex, x, y, uv));
}

void Document::_setMeshPosition(int row, int x, int y, const QPointF &position)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    int lastX = 0;
    int lastY = 0;
    // The tangents of a border vertex that would lie beyond the border do not
    // exist: a read there answers the vertex, and moving "it" would move
    // nothing but announce a point the views cannot index.
    if (!quad || !meshGridLast(quad, &lastX, &lastY) || x < 0 || y < 0 || x > lastX || y > lastY)
        return;
    // Doubles as the test for an unchanged point and as the offset a vertex hands to the points
    // around it.
    const QPointF delta = position - quad->warpingPosition(x, y);
    if (std::abs(delta.x()) <= Tolerance && std::abs(delta.y()) <= Tolerance)
        return;

    // In a plain grid all points are vertices without tangents, so nothing else has to follow.
    if (!quad->isBezierEnabled()) {
        quad->setWarpingPosition(x, y, position);
        Q_EMIT meshPositionChanged(row, x, y);
        return;
    }

    // The remainders name the kind of point: both 0 is a vertex, one 0 is a tangent, neither 0 is
    // an inner point. So (3, 3) is a vertex, (4, 3) its right tangent, (5, 3) the left tangent of
    // (6, 3), and (4, 4) an inner point.
    const int rx = x % 3;
    const int ry = y % 3;
    if (rx == 0 && ry == 0) {
        // A vertex carries its tangents and the inner points around it.
        for (int j = std::max(y - 1, 0); j <= std::min(y + 1, lastY); ++j) {
            // The limits cut the block at the border: around an inside vertex it has 3 by 3
            // points, around the corner (0, 0) only 2 by 2. Each point moves by the same offset,
            // so the curves keep their shape at the vertex.
            for (int i = std::max(x - 1, 0); i <= std::min(x + 1, lastX); ++i) {
                quad->setWarpingPosition(i, j, quad->warpingPosition(i, j) + delta);
                Q_EMIT meshPositionChanged(row, i, j);
            }
        }
        return;
    }
    // An inner point moves alone; it stays there until a tangent of its vertex moves and
    // _updateMeshInnerPoints places it anew.
    if (rx != 0 && ry != 0) {
        quad->setWarpingPosition(x, y, position);
        Q_EMIT meshPositionChanged(row, x, y);
        return;
    }

    // A tangent: rx = 1 (or ry = 1) follows the vertex before it, 2 the one after.
    const bool horizontal = ry == 0;
    const int r = horizontal ? rx : ry;
    const int along = horizontal ? x : y;
    // At x = 4 the remainder is 1, so the owner is 3 and the opposite tangent 2. At x = 5 it is 2,
    // which gives owner 6 and opposite 7.
    const int owner = r == 1 ? along - 1 : along + 1;
    const int opposite = r == 1 ? along - 2 : along + 2;
    const int last = horizontal ? lastX : lastY;
    const int vx = horizontal ? owner : x;
    const int vy = horizontal ? y : owner;
    // Links are stored per vertex and per direction, hence the division of the owner's grid index
    // by 3.
    const bool linked = horizontal ? quad->bezierHorizontalLink(vx / 3, vy / 3) : quad->bezierVerticalLink(vx / 3, vy / 3);
    // The owner may stand on the border, where it has a tangent on one side only: for x = 1 the
    // opposite index is -1, for lastX - 1 it is lastX + 1. Both fail this test.
    if (linked && opposite > 0 && opposite < last) {
        const int ox = horizontal ? opposite : x;
        const int oy = horizontal ? y : opposite;
        const QPointF v = quad->warpingPosition(vx, vy);
        const QPointF o = quad->warpingPosition(ox, oy);
        // Single precision, as the stage editor's handles compute it.
        const float length = QVector2D(v - o).length();
        // Points from the dragged tangent through the vertex, so the opposite tangent ends up in
        // line with it and keeps its own length. With the vertex at (0,0), the opposite at (-2,0)
        // and the drag to (0,1), the opposite goes to (0,-2).
        const QVector2D direction = QVector2D(v - position).normalized();
        // A tangent dropped onto its vertex gives no direction: the opposite
        // one stays where it is rather than collapsing onto the vertex.
        if (!direction.isNull()) {
            quad->setWarpingPosition(ox, oy, v + (direction * length).toPointF());
            Q_EMIT meshPositionChanged(row, ox, oy);
        }
    }
    quad->setWarpingPosition(x, y, position);
    Q_EMIT meshPositionChanged(row, x, y);
    // Comes last because it reads the tangents just written, including the opposite one that may
    // have swung.
    _updateMeshInnerPoints(row, vx, vy);
}

void Document::_updateMeshInnerPoints(int row, int x, int y)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    int lastX = 0;
    int lastY = 0;
    if (!quad || !meshGridLast(quad, &lastX, &lastY))
        return;
    // Expects x and y to be the grid indexes of a vertex, that is multiples of 3; _setMeshPosition
    // passes the owner of the moved tangent.
    const QPointF v = quad->warpingPosition(x, y);
    const bool hasLeft = x > 0;
    // On the last column x equals lastX and there is nothing to the right. The tests of the four
    // sides keep the reads and writes below inside the grid.
    const bool hasRight = x + 1 < lastX;
    const bool hasUp = y > 0;
    const bool hasDown = y + 1 < lastY;
    // The offsets are relative to the vertex, so two of them can be added to find the inner point
    // between them.
    const QPointF a = hasLeft ? quad->warpingPosition(x - 1, y) - v : QPointF();
    const QPointF b = hasRight ? quad->warpingPosition(x + 1, y) - v : QPointF();
    const QPointF c = hasUp ? quad->warpingPosition(x, y - 1) - v : QPointF();
    const QPointF d = hasDown ? quad->warpingPosition(x, y + 1) - v : QPointF();

    auto place = [&](bool exists, int i, int j, const QPointF &p) {
        if (!exists)
            return;
        quad->setWarpingPosition(i, j, p);
        Q_EMIT meshPositionChanged(row, i, j);
    };
    // Each inner point completes a parallelogram with the vertex and its two tangents. With the
    // vertex at (3,3), left offset (-1,0) and upper offset (0,-1) it lands on (2,2). On a border
    // the missing side leaves its inner points out.
    place(hasLeft && hasUp, x - 1, y - 1, v + a + c);
    place(hasRight && hasUp, x + 1, y - 1, v + b + c);
    place(hasLeft && hasDown, x - 1, y + 1, v + a + d);
    place(hasRight && hasDown, x + 1, y + 1, v + b + d);
}

void Document::_setBezierLink(int row, int x, int y, bool linked)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    if (!quad)
        return;
    // Both directions of the vertex share one state here. The flags are set before any tangent
    // moves, since _setMeshPosition consults them.
    quad->setBezierVerticalLink(x, y, linked);
    quad->setBezierHorizontalLink(x, y, linked);

    // Only a bezier grid has tangents; in a plain grid these indexes would
    // name other vertices.
    if (linked && quad->isBezierEnabled()) {
        const int vx = 3 * x;
        const int vy = 3 * y;
        const QPointF v = quad->warpingPosition(vx, vy);
        // Each pair: the first tangent, then the second. A tangent beyond the
        // border reads as the vertex; it gives a zero offset and is not written.
        const int pairs[2][4] = {{vx, vy + 1, vx, vy - 1}, {vx - 1, vy, vx + 1, vy}};
        for (const auto &pair : pairs) {
            QPointF first;
            QPointF second;
            // Both offsets are worked out from the old tangents before either is written. With the
            // link already set, writing the first may swing the second, which would falsify a
            // later reading.
            alignBezierTangents(v, quad->warpingPosition(pair[0], pair[1]), quad->warpingPosition(pair[2], pair[3]),
                first, second);
            if (inMeshGrid(quad, pair[0], pair[1]))
                _setMeshPosition(row, pair[0], pair[1], v + first);
            if (inMeshGrid(quad, pair[2], pair[3]))
                _setMeshPosition(row, pair[2], pair[3], v + second);
        }
    }
    // Sent for unlinking too, although that moves no points.
    Q_EMIT bezierLinkChanged(row, x, y);
}

void Document::_restoreMeshPositions(int row, const QMap<int, QPointF> &points)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    int lastX = 0;
    int lastY = 0;
    if (!quad || !meshGridLast(quad, &lastX, &lastY))
        return;
    // The keys number the points row by row over the whole grid. With lastX = 6 there are 7
    // columns, and key 16 is x = 2, y = 2.
    const int columns = lastX + 1;
    for (auto it = points.cbegin(); it != points.cend(); ++it) {
        const int x = it.key() % columns;
        const int y = it.key() / columns;
        // Keys outside the present grid are skipped before anything is read, so points recorded
        // for a larger grid do no harm in a smaller one.
        if (it.key() < 0 || y > lastY)
            continue;
        // Exact: a restored point must be the recorded one to the last bit.
        const QPointF current = quad->warpingPosition(x, y);
        if (current.x() == it.value().x() && current.y() == it.value().y())
            continue;
        // Written straight to the quad, not through _setMeshPosition: there a vertex would drag
        // its neighbours along and undo points restored before it.
        quad->setWarpingPosition(x, y, it.value());
        Q_EMIT meshPositionChanged(row, x, y);
    }
}

void Document::_restorePolygonInput(int row, const QPolygonF &polygonUvs, const QPolygonF &uvs,
    const QPointF &positionUv)
{
    KOR_MAIN_THREAD_ONLY();
    auto *polygon = dynamic_cast<K4::Polygon *>(surfaceAt(row));
    if (!polygon)
        return;
    // Unlinked: the output side is restored by its own setter, and a mapping
    // would move it off the recorded points.
    polygon->setPolygonUvs(polygonUvs);
    // The frame goes in after the points, and the handle after both, so that the recorded frame
    // and handle are what remains.
    polygon->setUvs(uvs);
    polygon->setPositionUv(positionUv);
    Q_EMIT surfaceChanged(row, SurfaceField::UvX, -1, nullptr);
    Q_EMIT positionUvChanged(row);
}

void Document::_restoreQuadCorners(int row, const QPolygonF &corners)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    if (!quad || corners.size() != 4)
        return;
    // Reading the corners first lets a pending mesh rebuild reframe them now,
    // not over the recorded ones later.
    const QPolygonF current = quad->positions();
    // Compared to the last bit, unlike _setPositions, which would drop a difference within the
    // tolerance.
    bool same = true;
    for (int i = 0; i < 4; ++i)
        same = same && current.at(i).x() == corners.at(i).x() && current.at(i).y() == corners.at(i).y();
    if (same)
        return;
    // The position handle is not recentred here as _setPositions does it; only the corners are put
    // back.
    quad->setPositions(corners);
    Q_EMIT surfaceChanged(row, SurfaceField::Handles, -1, nullptr);
}

void Document::_restoreLineAnchors(int row, const QPolygonF &anchors, const QPolygonF &savedAnchors)
{
    KOR_MAIN_THREAD_ONLY();
    auto *lines = dynamic_cast<LineContainer *>(surfaceAt(row));
    if (!lines)
        return;
    const QPolygonF saved = lines->savedAnchors();
    const QPolygonF current = lines->positions();
    // Both sets have to match to skip the write: the corners may be the same while the anchors to
    // be saved differ.
    if (SurfaceGeometry::same(current, anchors) && SurfaceGeometry::same(saved, savedAnchors))
        return;
    lines->setPositions(anchors, savedAnchors);
    // A difference in the saved anchors alone is written without a signal, because no corner
    // moved.
    if (!SurfaceGeometry::same(current, anchors))
        Q_EMIT surfaceChanged(row, SurfaceField::Handles, -1, nullptr);
}

namespace {

// Polygon setters leave points alone that lie within 1e-12 of the new ones:
// a restore passes through no points first, so that the recorded ones are
// taken to the last bit.
template <class Setter>
void assignExactly(const QPolygonF &current, const QPolygonF &recorded, Setter set)
{
    // Equal points are left alone, so the passage through an empty polygon happens only when there
    // is something to restore.
    if (SurfaceGeometry::same(current, recorded))
        return;
    set(QPolygonF());
    set(recorded);
}

} // namespace

void Document::_restoreGeometry(int row, const SurfaceGeometry &geometry)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceAt(row);
    if (!surface || !geometry.isKept())
        return;
    // Taken before the first write. It shows here whether there is anything to do, and at the end
    // which signals are due.
    const SurfaceGeometry current = SurfaceGeometry::of(surface);
    if (!current.isKept() || current == geometry)
        return;
    if (auto *quad = dynamic_cast<Quad *>(surface)) {
        quad->setPositions(geometry.positions);
        // The input frame carries the grid and the mask along; both are set
        // as recorded right after.
        quad->setUvs(geometry.uvs);
        // After the input frame, which would otherwise carry the restored grid away from the
        // recorded points.
        quad->setWarpingPositions(geometry.warpingPositions);
        quad->setWarpingUvs(geometry.warpingUvs);
        Mask &mask = quad->mask();
        assignExactly(mask.positions(), geometry.maskPositions, [&mask](const QPolygonF &p) { mask.setPositions(p); });
        assignExactly(mask.polygonUvs(), geometry.maskUvs, [&mask](const QPolygonF &p) { mask.setPolygonUvs(p); });
        // The grid was replaced as a whole, so the mesh built from the former one is out of date.
        quad->markMeshDirty();
    } else if (auto *polygon = dynamic_cast<K4::Polygon *>(surface)) {
        assignExactly(polygon->positions(), geometry.positions, [polygon](const QPolygonF &p) { polygon->setPositions(p); });
        assignExactly(polygon->polygonUvs(), geometry.polygonUvs,
            [polygon](const QPolygonF &p) { polygon->setPolygonUvs(p); });
        // The input points framed the input quad; the recorded frame stands.
        polygon->Surface::setUvs(geometry.uvs);
    } else if (auto *lines = dynamic_cast<LineContainer *>(surface)) {
        // The anchors a save writes are the recorded ones too (after a load,
        // the numbers read), not the map's images of the corners worked out
        // anew.
        lines->setPositions(geometry.positions, geometry.savedAnchors);
        // The frame alone: the lines' input points are set as recorded
        // rather than carried along.
        lines->Surface::setUvs(geometry.uvs);
        // Recorded input points belong to lines by position, so they are applied only while the
        // number of lines is the recorded one; otherwise the lines keep the points they have.
        if (geometry.lineUvs.size() == lines->lineCount()) {
            for (int i = 0; i < lines->lineCount(); ++i) {
                assignExactly(lines->lineUvs(i), geometry.lineUvs.at(i),
                    [lines, i](const QPolygonF &p) { lines->setLineUvs(i, p); });
            }
        }
    } else if (auto *surface3d = dynamic_cast<Surface3D *>(surface)) {
        // The mesh's UV layout follows the input quad (a quad within 1e-12
        // of the current one is taken as it); the recorded numbers then
        // stand to the last bit.
        surface3d->setUvs(geometry.uvs);
        // The qualified call stores the numbers in the base class alone and bypasses the override
        // called just above, which already took care of the mesh.
        surface3d->Surface::setUvs(geometry.uvs);
    } else if (dynamic_cast<Fixture *>(surface)) {
        // The quad over the image as recorded; the input handles below.
        surface->setUvs(geometry.uvs);
    }
    // The handles come after corners and frames, because setting those can move them; the recorded
    // values are to be the last ones written.
    surface->setPosition(geometry.position);
    surface->setRotation(geometry.rotation);
    surface->setScale(geometry.scale);
    surface->setPositionUv(geometry.positionUv);
    surface->setRotationUv(geometry.rotationUv);
    surface->setScaleUv(geometry.scaleUv);

    // Each side is announced when it moved, to the last bit.
    const auto moved = [](const auto &a, const auto &b) { return !SurfaceGeometry::same(a, b); };
    // Signals start only when the whole surface is restored, so a view that reads other fields in
    // answer to the first one finds no mixture of old and new.
    if (moved(current.positions, geometry.positions) || moved(current.warpingPositions, geometry.warpingPositions))
        Q_EMIT surfaceChanged(row, SurfaceField::Handles, -1, nullptr);
    // One signal stands for the input frame, the polygon's points, the mesh's input grid and the
    // lines' points, however many of them changed.
    if (moved(current.uvs, geometry.uvs) || moved(current.polygonUvs, geometry.polygonUvs)
        || moved(current.warpingUvs, geometry.warpingUvs)
        || !SurfaceGeometry::sameLines(current.lineUvs, geometry.lineUvs)) {
        Q_EMIT surfaceChanged(row, SurfaceField::UvX, -1, nullptr);
    }
    if (moved(current.maskPositions, geometry.maskPositions))
        Q_EMIT maskPositionsChanged(row);
    if (moved(current.maskUvs, geometry.maskUvs))
        Q_EMIT maskUvsChanged(row);
    if (moved(current.position, geometry.position))
        Q_EMIT surfaceChanged(row, SurfaceField::X, -1, nullptr);
    if (moved(current.rotation, geometry.rotation))
        Q_EMIT surfaceChanged(row, SurfaceField::Rot, -1, nullptr);
    if (moved(current.scale, geometry.scale))
        Q_EMIT surfaceChanged(row, SurfaceField::Scale, -1, nullptr);
    if (moved(current.positionUv, geometry.positionUv))
        Q_EMIT positionUvChanged(row);
    if (moved(current.rotationUv, geometry.rotationUv))
        Q_EMIT surfaceChanged(row, SurfaceField::UvRot, -1, nullptr);
    if (moved(current.scaleUv, geometry.scaleUv))
        Q_EMIT surfaceChanged(row, SurfaceField::UvScale, -1, nullptr);
}

// With open false no document is kept and the destructor does nothing, so a caller can declare the
// scope in any case and decide by the flag.
Document::GeometryStepScope::GeometryStepScope(Document *document, bool open, bool continuesPrevious)
    : m_document(open ? document : nullptr)
{
    if (m_document)
        m_document->beginGeometryStep(continuesPrevious);
}

Document::GeometryStepScope::~GeometryStepScope()
{
    // Closing in the destructor covers all ways out of the caller's block. The document must still
    // exist at that point.
    if (m_document)
        m_document->endGeometryStep();
}

void Document::beginGeometryStep(bool continuesPrevious)
{
    // Steps nest by counting: only the change from 0 to 1 opens one, and the continuesPrevious of
    // an inner step is ignored. Begin, begin, end, end gives depths 1, 2, 1, 0 and one command at
    // the end.
    if (m_geometryStep.depth++ != 0)
        return;
    m_geometryStep.continuesPrevious = continuesPrevious;
    m_geometryStep.batch = std::make_unique<ChangeBatch>(this);
}

void Document::endGeometryStep()
{
    // An end without a begin is ignored: the test for 0 stands before the decrement, so the depth
    // cannot become negative.
    if (m_geometryStep.depth == 0 || --m_geometryStep.depth != 0)
        return;
    QMap<int, SurfaceGeometry> before;
    QMap<int, SurfaceGeometry> after;
    for (auto it = m_geometryStep.before.cbegin(); it != m_geometryStep.before.cend(); ++it) {
        const SurfaceGeometry now = SurfaceGeometry::of(surfaceAt(it.key()));
        // A row that is back at its starting geometry is left out. A drag that returns to where it
        // began therefore adds nothing to the history. The two maps get the same rows.
        if (now.isKept() && now != it.value()) {
            before.insert(it.key(), it.value());
            after.insert(it.key(), now);
        }
    }
    // Text and flag are copied and the members cleared before the command is pushed, since the
    // push can send signals; a step opened in answer to one then starts with empty records.
    const QString text = m_geometryStep.text;
    const bool continuesPrevious = m_geometryStep.continuesPrevious;
    m_geometryStep.before.clear();
    m_geometryStep.text.clear();
    m_geometryStep.continuesPrevious = false;
    if (!before.isEmpty())
        pushCommand(new ChangeGeometryCommand(this, text, before, after, continuesPrevious));
    // The views rebuild what spans the moved rows once, now.
    m_geometryStep.batch.reset();
}

bool Document::noteGeometryStepWrite(int row, const QString &text)
{
    // The steps themselves write through the direct setters: only a
    // gesture's writes reach here while a step is open.
    if (m_geometryStep.depth == 0)
        return false;
    // Only the first write to a row is recorded, which makes the entry the geometry from before
    // the step, however many writes follow. Entries are kept by row, so rows must not shift while
    // a step is open.
    if (!m_geometryStep.before.contains(row)) {
        const SurfaceGeometry geometry = SurfaceGeometry::of(surfaceAt(row));
        if (geometry.isKept())
            m_geometryStep.before.insert(row, geometry);
    }
    // The first write names the step; later ones of another kind do not rename it.
    if (m_geometryStep.text.isEmpty())
        m_geometryStep.text = text;
    // Tells the caller to apply the value directly instead of pushing its own command.
    return true;
}

void Document::noteGeometryWrite(int row)
{
    // Steps restore geometry themselves; only a gesture's writes count.
    if (isStepRunning() || m_gestureGeometry.contains(row))
        return;
    Surface *surface = surfaceAt(row);
    const SurfaceGeometry geometry = SurfaceGeometry::of(surface);
    if (!geometry.isKept())
        return;
    // The first entry schedules the clearing of them all. A queued call runs when control is back
    // in the event loop, so the entries last for the handling of the current event and do not leak
    // into a later gesture.
    if (m_gestureGeometry.isEmpty())
        QMetaObject::invokeMethod(this, [this] { m_gestureGeometry.clear(); }, Qt::QueuedConnection);
    // The surface is stored with its geometry because a row number alone may soon stand for
    // another surface; geometryBeforeStep compares the two.
    m_gestureGeometry.insert(row, GestureGeometry{surface, geometry});
}

SurfaceGeometry Document::geometryBeforeStep(int row)
{
    Surface *surface = surfaceAt(row);
    SurfaceGeometry now = SurfaceGeometry::of(surface);
    const auto written = m_gestureGeometry.constFind(row);
    // Without an entry, or with one that belongs to a surface no longer at this row, the present
    // geometry is the starting point.
    if (written == m_gestureGeometry.constEnd() || written->surface != surface)
        return now;
    // Only geometry written for turns and scales still as they were: one
    // that changed since (outside the history) began another change. (The
    // written points place the position handles themselves.)
    const SurfaceGeometry &before = written->geometry;
    // If the entry has rotation 10 and the surface still has 10, the entry counts as the state
    // before the step; if the surface has 20 by now, the present geometry does. Position is left
    // out of the comparison on purpose.
    const bool sameHandles = SurfaceGeometry::same(before.rotation, now.rotation)
        && SurfaceGeometry::same(before.scale, now.scale) && SurfaceGeometry::same(before.rotationUv, now.rotationUv)
        && SurfaceGeometry::same(before.scaleUv, now.scaleUv);
    return sameHandles ? before : now;
}

void Document::_restoreMeshLinks(int row, const QVector<bool> &horizontal, const QVector<bool> &vertical)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    if (!quad || (quad->bezierHorizontalLinks() == horizontal && quad->bezierVerticalLinks() == vertical))
        return;
    // Sets the flags alone, with one signal for the whole mesh. Unlike _setBezierLink it aligns no
    // tangents, so restored points are not disturbed.
    quad->setBezierHorizontalLinks(horizontal);
    quad->setBezierVerticalLinks(vertical);
    Q_EMIT meshSettingsChanged(row);
}

void Document::_setMeshUv(int row, int x, int y, const QPointF &uv)
{
    KOR_MAIN_THREAD_ONLY();
    auto *quad = dynamic_cast<Quad *>(surfaceAt(row));
    // The bounds test stands before the read of the current point, so a point outside the grid is
    // not asked for. An input point moves alone: this grid has no tangents to carry.
    if (!quad || !inUvGrid(quad, x, y) || pointsEqual(uv, quad->warpingUv(x, y)))
        return;
    quad->setWarpingUv(x, y, uv);
    Q_EMIT meshUvChanged(row, x, y);
}
