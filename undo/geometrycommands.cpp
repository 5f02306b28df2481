/*
 * Undoable changes to where surfaces sit and how they are framed, and to the perspective mode of
 * quads. The handle and input polygon commands let a shared base change the value itself and add
 * recorded geometry on top, which overrides what is recomputed along the way. Recordings are keyed
 * by row, and a merge keeps the oldest state before and the newest state after. Old state is read
 * in the constructors, so a command has to be made before its change is written; the group command
 * differs, being handed both sides ready made.
 */
#include "undo/geometrycommands.h"

#include "core/log.h"
#include "document/document.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/surface.h"

#include <QtCore/QObject>

// --- Transform handles -----------------------------------------------------------------

template <class T>
void ChangeTransformCommand<T>::bypass(bool raised)
{
    if (this->m_model)
        this->m_model->setUndoBypassed(raised);
}

template <class T>
void ChangeTransformCommand<T>::recordGeometryBefore(int row)
{
    // Called from the constructor body, when the base is already built, so m_targets can tell
    // whether the base took the row at all.
    if (!this->m_model || !this->m_targets.contains(row))
        return;
    const SurfaceGeometry before = this->m_model->geometryBeforeStep(row);
    // A row without kept geometry gets no entry, and its undo then rests on the base command
    // alone.
    if (before.isKept())
        m_geometryBefore.insert(row, before);
}

template <class T>
void ChangeTransformCommand<T>::recordGeometry(QMap<int, SurfaceGeometry> *geometry)
{
    for (int row : this->m_targets) {
        const SurfaceGeometry kept = SurfaceGeometry::of(this->m_model ? this->m_model->surfaceAt(row) : nullptr);
        if (kept.isKept())
            geometry->insert(row, kept);
    }
}

template <class T>
void ChangeTransformCommand<T>::restoreGeometry(const QMap<int, SurfaceGeometry> &geometry)
{
    // Walks the recordings, not m_targets, so rows without one are passed over. With an empty map
    // m_model is not touched, which is why it is not tested here.
    for (auto it = geometry.cbegin(); it != geometry.cend(); ++it)
        this->m_model->_restoreGeometry(it.key(), it.value());
}

template <class T>
void ChangeTransformCommand<T>::undo()
{
    // The order matters: the base puts the old value back and the views react while the bypass is
    // up, then the recording overwrites what they worked out. Restoring first would leave the
    // views' result as the final one.
    bypass(true);
    Base::undo();
    bypass(false);
    restoreGeometry(m_geometryBefore);
}

template <class T>
void ChangeTransformCommand<T>::redo()
{
    bypass(true);
    Base::redo();
    bypass(false);
    // QUndoStack runs redo() once on push. That run finds m_redone false and records the outcome;
    // after an undo, the next redo finds it true and writes that outcome back instead of recording
    // again.
    if (m_redone) {
        restoreGeometry(m_geometryAfter);
        return;
    }
    // The views have written the geometry that follows the new handle.
    m_redone = true;
    recordGeometry(&m_geometryAfter);
}

template <class T>
bool ChangeTransformCommand<T>::mergeWith(const QUndoCommand *other)
{
    // Copied before the base merges, because the merge can add the newer command's rows to
    // m_targets and the new ones could then no longer be told apart.
    const QSet<int> before = this->m_targets;
    if (!Base::mergeWith(other))
        return false;
    const auto *newer = static_cast<const ChangeTransformCommand<T> *>(other);
    for (auto it = newer->m_geometryBefore.cbegin(); it != newer->m_geometryBefore.cend(); ++it) {
        // The test is on the former targets, not on m_geometryBefore: a row that was already a
        // target but had no kept geometry must not pick up a state from the middle of the drag.
        if (!before.contains(it.key()))
            m_geometryBefore.insert(it.key(), it.value());
    }
    // QUndoStack redoes a pushed command before it offers it for merging, so the newer recordings
    // are filled by now. A row moved from 0 to 5 and then from 5 to 9 keeps the geometry of 0
    // before and takes that of 9 after.
    for (auto it = newer->m_geometryAfter.cbegin(); it != newer->m_geometryAfter.cend(); ++it)
        m_geometryAfter.insert(it.key(), it.value());
    return true;
}

// The member bodies live in this file and the header declares these three instantiations extern. A
// handle command with another value type needs a line in both places, or it will not link.
template class ChangeTransformCommand<QPointF>;
template class ChangeTransformCommand<double>;
template class ChangeTransformCommand<QPolygonF>;

ChangePositionCommand::ChangePositionCommand(Document *document, int row, const QPointF &position,
    QUndoCommand *parent)
    : ChangeTransformCommand<QPointF>(document, row, position, &Surface::position, &Surface::setPosition, parent)
{
    m_announce = &ValueCommandSupport::announceField<SurfaceField::X>;
    setText(QObject::tr("Move Surface"));
}

ChangePositionUvCommand::ChangePositionUvCommand(Document *document, int row, const QPointF &position,
    QUndoCommand *parent)
    : ChangeTransformCommand<QPointF>(document, row, position, &Surface::positionUv, &Surface::setPositionUv, parent)
{
    // Announced through a document signal, where the output position goes through m_announce.
    m_changedSignal = &Document::positionUvChanged;
    setText(QObject::tr("Move Surface UV"));
}

ChangeRotationCommand::ChangeRotationCommand(Document *document, int row, double rotation, QUndoCommand *parent)
    : ChangeTransformCommand<double>(document, row, rotation, &Surface::rotation, &Surface::setRotation, parent)
{
    m_announce = &ValueCommandSupport::announceField<SurfaceField::Rot>;
    setText(QObject::tr("Rotate Surface"));
}

ChangeRotationUvCommand::ChangeRotationUvCommand(Document *document, int row, double rotation,
    QUndoCommand *parent)
    : ChangeTransformCommand<double>(document, row, rotation, &Surface::rotationUv, &Surface::setRotationUv, parent)
{
    m_announce = &ValueCommandSupport::announceField<SurfaceField::UvRot>;
    setText(QObject::tr("Rotate Surface UV"));
}

ChangeScaleCommand::ChangeScaleCommand(Document *document, int row, double scale, QUndoCommand *parent)
    : ChangeTransformCommand<double>(document, row, scale, &Surface::scale, &Surface::setScale, parent)
{
    m_announce = &ValueCommandSupport::announceField<SurfaceField::Scale>;
    setText(QObject::tr("Scale Surface"));
}

ChangeScaleUvCommand::ChangeScaleUvCommand(Document *document, int row, double scale, QUndoCommand *parent)
    : ChangeTransformCommand<double>(document, row, scale, &Surface::scaleUv, &Surface::setScaleUv, parent)
{
    m_announce = &ValueCommandSupport::announceField<SurfaceField::UvScale>;
    setText(QObject::tr("Scale Surface UV"));
}

// --- Input polygons ------------------------------------------------------------------------

ChangeUvsCommand::ChangeUvsCommand(Document *document, int row, const QPolygonF &uvs, QUndoCommand *parent)
    : ChangeTransformCommand<QPolygonF>(document, row, uvs, &Surface::uvs, &Surface::setUvs, parent)
{
    m_announce = &ValueCommandSupport::announceField<SurfaceField::UvX>;
    setText(QObject::tr("Change Surface Texture Coordinates"));
}

ChangePolygonUvsCommand::ChangePolygonUvsCommand(Document *document, int row, const QPolygonF &uvs,
    QUndoCommand *parent)
    : ChangeValueCommand<Document, QPolygonF, K4::Polygon>(document, row, uvs, &K4::Polygon::polygonUvs,
        &K4::Polygon::setUvsLinked, parent)
{
    m_changedSignal = &Document::polygonUvsChanged;
    setText(QObject::tr("Change Texture Coordinates"));
    // Read while the old points are still in place. uvs() is the input frame, a value apart from
    // the polygonUvs() that the base records.
    if (auto *polygon = dynamic_cast<K4::Polygon *>(document->surfaceAt(row))) {
        m_oldFrames.insert(row, polygon->uvs());
        m_oldHandles.insert(row, polygon->positionUv());
    }
}

void ChangePolygonUvsCommand::undo()
{
    ChangeValueCommand::undo();
    for (auto it = m_oldFrames.cbegin(); it != m_oldFrames.cend(); ++it) {
        // The base has just set the old points, which moves frame and handle again, so points,
        // frame and handle are written together once more. A row that no longer holds a polygon is
        // passed over.
        if (dynamic_cast<K4::Polygon *>(m_document->surfaceAt(it.key())))
            m_document->_restorePolygonInput(it.key(), m_oldValues.value(it.key()), it.value(),
                m_oldHandles.value(it.key()));
    }
}

bool ChangePolygonUvsCommand::mergeWith(const QUndoCommand *other)
{
    const QSet<int> before = m_targets;
    if (!ChangeValueCommand::mergeWith(other))
        return false;
    const auto *newer = static_cast<const ChangePolygonUvsCommand *>(other);
    for (auto it = newer->m_oldFrames.cbegin(); it != newer->m_oldFrames.cend(); ++it) {
        // Both maps must gain the same keys: undo() looks the handle up by the frame's row, and a
        // missing one would read as (0, 0).
        if (!before.contains(it.key())) {
            m_oldFrames.insert(it.key(), it.value());
            m_oldHandles.insert(it.key(), newer->m_oldHandles.value(it.key()));
        }
    }
    return true;
}

// --- ChangeGeometryCommand ----------------------------------------------------------------

ChangeGeometryCommand::ChangeGeometryCommand(Document *document, const QString &text,
    const QMap<int, SurfaceGeometry> &before, const QMap<int, SurfaceGeometry> &after, bool continuesPrevious,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_before(before)
    , m_after(after)
    , m_continuesPrevious(continuesPrevious)
{
    setText(text);
    stampTime();
}

ChangeGeometryCommand::~ChangeGeometryCommand() = default;

void ChangeGeometryCommand::restore(const QMap<int, SurfaceGeometry> &geometry, const char *function)
{
    qInfoMsg() << function << m_before.keys();
    // Lives to the end of the function, so the batch closes after the last row is written.
    const Document::ChangeBatch batch(m_document);
    for (auto it = geometry.cbegin(); it != geometry.cend(); ++it) {
        if (!m_document->surfaceAt(it.key())) {
            qLogMsg() << function << "row" << it.key() << "is outside the list; left out";
            continue;
        }
        m_document->_restoreGeometry(it.key(), it.value());
    }
}

void ChangeGeometryCommand::undo()
{
    restore(m_before, Q_FUNC_INFO);
}

void ChangeGeometryCommand::redo()
{
    // The first redo finds every row as recorded: the gesture wrote it.
    restore(m_after, Q_FUNC_INFO);
}

bool ChangeGeometryCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = mergeCandidate<ChangeGeometryCommand>(other);
    // Second chance for a command that mergeCandidate() turned down, such as a held key's repeat
    // that came after the merge window. The null test must stand before id(), and the exact type
    // is compared before the cast because an id alone does not prove the class: 6666 is used by
    // two.
    if (!newer && other && other->id() == id() && typeid(*other) == typeid(*this)) {
        const auto *continuing = static_cast<const ChangeGeometryCommand *>(other);
        if (continuing->m_continuesPrevious)
            newer = continuing;
    }
    if (!newer)
        return false;
    // With {2: A} here and {2: B, 5: C} in the newer command, the result is {2: A, 5: C}: B is
    // only a state in between.
    for (auto it = newer->m_before.cbegin(); it != newer->m_before.cend(); ++it) {
        if (!m_before.contains(it.key()))
            m_before.insert(it.key(), it.value());
    }
    for (auto it = newer->m_after.cbegin(); it != newer->m_after.cend(); ++it)
        m_after.insert(it.key(), it.value());
    // The window now runs from the newer step, so a long series can go on merging.
    takeTimeStamp(newer);
    return true;
}

// --- ChangePerspectiveCommand ----------------------------------------------------------

ChangePerspectiveCommand::ChangePerspectiveCommand(Document *document, const QVector<int> &indexes,
    bool perspective, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
    , m_newValue(perspective)
{
    // m_indexes, m_oldValues and m_oldPositions are read by the same position in undo(), so every
    // row must append to both lists, even one without a quad.
    for (int row : indexes) {
        auto *quad = dynamic_cast<Quad *>(document->surfaceAt(row));
        // A row without a quad keeps its place in the lists and is left out
        // when the command runs.
        m_oldValues.append(quad ? quad->isPerspective() : perspective);
        m_oldPositions.append(quad ? quad->positions() : QPolygonF());
    }
    setText(QObject::tr("Change Perspective"));
}

ChangePerspectiveCommand::~ChangePerspectiveCommand() = default;

void ChangePerspectiveCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes << m_oldValues;
    for (int i = 0; i < m_indexes.size(); ++i) {
        const int row = m_indexes.at(i);
        if (!dynamic_cast<Quad *>(m_document->surfaceAt(row))) {
            qLogMsg() << Q_FUNC_INFO << "row" << row << "holds no quad; left out";
            continue;
        }
        // When the command had switched perspective on, this call switches it off and squares the
        // corners; the next one then overwrites them with the recorded corners. In the other order
        // the squaring would win.
        m_document->_setPerspective(row, m_oldValues.at(i));
        m_document->_setPositions(row, m_oldPositions.at(i));
    }
}

void ChangePerspectiveCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes << m_newValue;
    for (int row : m_indexes) {
        if (!dynamic_cast<Quad *>(m_document->surfaceAt(row))) {
            qLogMsg() << Q_FUNC_INFO << "row" << row << "holds no quad; left out";
            continue;
        }
        // No corners are needed here: undo() has put back those the flag first acted on, so
        // setting the flag starts from the same state.
        m_document->_setPerspective(row, m_newValue);
    }
}
