#include "undo/maskcommands.h"

#include "core/log.h"
#include "document/document.h"
#include "surfaces/mask.h"

#include <QtCore/QObject>

namespace {

Quad *quadAt(Document *document, int row)
{
    return dynamic_cast<Quad *>(document->surfaceAt(row));
}

Quad *quadOrReport(Document *document, int row, const char *function)
{
    return surfaceOfKind<Quad>(document, row, function, "quad");
}

// A row's mask points by rows: a row of the newer command that this one
// lacks comes with its polygon before; every row takes the newer polygon.
void mergeRows(QSet<int> &targets, QMap<int, QPolygonF> &oldValues, QMap<int, QPolygonF> &newValues,
    const QSet<int> &newerTargets, const QMap<int, QPolygonF> &newerOld, const QMap<int, QPolygonF> &newerNew)
{
    for (int row : newerTargets) {
        if (!targets.contains(row)) {
            targets.insert(row);
            oldValues.insert(row, newerOld.value(row));
        }
        newValues.insert(row, newerNew.value(row));
    }
}

} // namespace

// --- ChangeMaskUvsCommand ----------------------------------------------------------------

ChangeMaskUvsCommand::ChangeMaskUvsCommand(Document *document, int row, const QPolygonF &uvs, QUndoCommand *parent)
    : UndoCommand(document, parent)
{
    const Quad *quad = quadAt(document, row);
    m_targets.insert(row);
    m_oldValues.insert(row, quad ? quad->maskUvs() : uvs);
    m_newValues.insert(row, uvs);
    stampTime();
    setText(QObject::tr("Change Mask Uvs"));
}

ChangeMaskUvsCommand::~ChangeMaskUvsCommand() = default;

void ChangeMaskUvsCommand::apply(const QMap<int, QPolygonF> &values, const char *function)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        Quad *quad = quadOrReport(m_document, it.key(), function);
        if (!quad)
            continue;
        // Straight to the quad: the views hear of it even when the points
        // did not change.
        quad->setMaskUvs(it.value());
        Q_EMIT m_document->maskUvsChanged(it.key());
    }
}

void ChangeMaskUvsCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_targets;
    apply(m_oldValues, Q_FUNC_INFO);
}

void ChangeMaskUvsCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_targets;
    apply(m_newValues, Q_FUNC_INFO);
}

bool ChangeMaskUvsCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = mergeCandidate<ChangeMaskUvsCommand>(other);
    if (!newer)
        return false;
    mergeRows(m_targets, m_oldValues, m_newValues, newer->m_targets, newer->m_oldValues, newer->m_newValues);
    takeTimeStamp(newer);
    return true;
}

// --- ChangeMaskPositionsCommand ------------------------------------------------------------

ChangeMaskPositionsCommand::ChangeMaskPositionsCommand(Document *document, int row, const QPolygonF &positions,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
{
    const Quad *quad = quadAt(document, row);
    m_targets.insert(row);
    m_oldValues.insert(row, quad ? quad->maskPositions() : positions);
    m_newValues.insert(row, positions);
    m_oldUvs.insert(row, quad ? quad->maskUvs() : QPolygonF());
    stampTime();
    setText(QObject::tr("Change Mask Positions"));
}

ChangeMaskPositionsCommand::~ChangeMaskPositionsCommand() = default;

void ChangeMaskPositionsCommand::apply(const QMap<int, QPolygonF> &values, const char *function)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (quadOrReport(m_document, it.key(), function))
            m_document->_setMaskPositions(it.key(), it.value());
    }
}

// A mask's positions follow its UV points: the UV points are what a quad
// read back keeps, and the positions are made of them. Undo puts back the
// UV points as they were and a later redo those the first one made, so that
// no step takes the points through the mapping and back again, which would
// move them by a round-off each time.
void ChangeMaskPositionsCommand::applyUvs(const QMap<int, QPolygonF> &uvs, const char *function)
{
    for (auto it = uvs.constBegin(); it != uvs.constEnd(); ++it) {
        Quad *quad = quadOrReport(m_document, it.key(), function);
        if (!quad)
            continue;
        quad->setMaskUvs(it.value());
        Q_EMIT m_document->maskPositionsChanged(it.key());
        Q_EMIT m_document->maskUvsChanged(it.key());
    }
}

void ChangeMaskPositionsCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_targets;
    applyUvs(m_oldUvs, Q_FUNC_INFO);
}

void ChangeMaskPositionsCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_targets;
    if (m_redone) {
        applyUvs(m_newUvs, Q_FUNC_INFO);
        return;
    }
    apply(m_newValues, Q_FUNC_INFO);
    for (int row : qAsConst(m_targets)) {
        if (const Quad *quad = quadAt(m_document, row))
            m_newUvs.insert(row, quad->maskUvs());
    }
    m_redone = true;
}

bool ChangeMaskPositionsCommand::mergeWith(const QUndoCommand *other)
{
    // The class check of the candidate keeps a rotation, which shares the id,
    // out of a mask drag.
    const auto *newer = mergeCandidate<ChangeMaskPositionsCommand>(other);
    if (!newer)
        return false;
    QSet<int> targets = m_targets;
    mergeRows(targets, m_oldUvs, m_newUvs, newer->m_targets, newer->m_oldUvs, newer->m_newUvs);
    mergeRows(m_targets, m_oldValues, m_newValues, newer->m_targets, newer->m_oldValues, newer->m_newValues);
    takeTimeStamp(newer);
    return true;
}

// --- ModifyMaskSettingsCommand -------------------------------------------------------------

ModifyMaskSettingsCommand::ModifyMaskSettingsCommand(Document *document, const QVector<int> &indexes,
    bool maskEnabled, bool invertedMask, Quad::Attachment attachTo, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
    , m_maskEnabled(maskEnabled)
    , m_invertedMask(invertedMask)
    , m_attachTo(attachTo)
{
    for (int row : indexes) {
        // A row without a quad keeps its place in the lists with the new
        // settings, and is left out when the command runs.
        const Quad *quad = quadAt(document, row);
        m_oldMaskEnabled.append(quad ? quad->isMaskEnabled() : maskEnabled);
        m_oldInverted.append(quad ? quad->isMaskInverted() : invertedMask);
        m_oldAttachments.append(quad ? int(quad->maskAttachedTo()) : int(attachTo));
        m_oldMaskUvs.append(quad && quad->isMaskEnabled() ? quad->maskUvs() : QPolygonF());
    }
    setText(QObject::tr("Modify Quad Mask Settings"));
}

ModifyMaskSettingsCommand::~ModifyMaskSettingsCommand() = default;

void ModifyMaskSettingsCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    for (int i = 0; i < m_indexes.size(); ++i) {
        const int row = m_indexes.at(i);
        if (!quadOrReport(m_document, row, Q_FUNC_INFO))
            continue;
        m_document->_setMaskSettings(row, m_oldMaskEnabled.at(i), m_oldInverted.at(i),
            Quad::Attachment(m_oldAttachments.at(i)), m_oldMaskUvs.at(i));
    }
}

void ModifyMaskSettingsCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes << m_maskEnabled;
    for (int row : m_indexes) {
        // A mask switched on starts with no points: the user draws it.
        if (quadOrReport(m_document, row, Q_FUNC_INFO))
            m_document->_setMaskSettings(row, m_maskEnabled, m_invertedMask, m_attachTo, QPolygonF());
    }
}

// --- ResetQuadMaskCommand ------------------------------------------------------------------

ResetQuadMaskCommand::ResetQuadMaskCommand(Document *document, int row, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
{
    if (const Quad *quad = quadAt(document, row)) {
        m_oldMaskEnabled = quad->isMaskEnabled();
        m_oldInverted = quad->isMaskInverted();
        m_oldMaskPositions = quad->maskPositions();
        m_oldAttachment = quad->maskAttachedTo();
    }
    setText(QObject::tr("Reset the Quad Mask"));
}

ResetQuadMaskCommand::~ResetQuadMaskCommand() = default;

void ResetQuadMaskCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (!quadOrReport(m_document, m_row, Q_FUNC_INFO))
        return;
    m_document->_setMaskSettings(m_row, m_oldMaskEnabled, m_oldInverted, m_oldAttachment, QPolygonF());
    m_document->_setMaskPositions(m_row, m_oldMaskPositions);
    m_document->setEditMode(m_row, 0);
}

void ResetQuadMaskCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (quadOrReport(m_document, m_row, Q_FUNC_INFO))
        m_document->_resetQuadMask(m_row);
}

// --- ChangeSoftEdgeSettingsCommand ---------------------------------------------------------

ChangeSoftEdgeSettingsCommand::ChangeSoftEdgeSettingsCommand(Document *document, int row, bool active,
    double gamma, const SoftEdgePartSettings &left, const SoftEdgePartSettings &right,
    const SoftEdgePartSettings &top, const SoftEdgePartSettings &bottom)
    : UndoCommand(document)
    , m_row(row)
    , m_oldActive(active)
    , m_newActive(active)
    , m_oldGamma(gamma)
    , m_newGamma(gamma)
    , m_oldLeft(left)
    , m_newLeft(left)
    , m_oldRight(right)
    , m_newRight(right)
    , m_oldTop(top)
    , m_newTop(top)
    , m_oldBottom(bottom)
    , m_newBottom(bottom)
{
    if (const Quad *quad = quadAt(document, row)) {
        m_oldActive = quad->isSoftEdgeActive();
        m_oldGamma = quad->softEdgeGamma();
        m_oldLeft = quad->softEdge(Quad::LeftSide);
        m_oldRight = quad->softEdge(Quad::RightSide);
        m_oldTop = quad->softEdge(Quad::TopSide);
        m_oldBottom = quad->softEdge(Quad::BottomSide);
    }
    // No text: the history shows the step without a name.
}

ChangeSoftEdgeSettingsCommand::~ChangeSoftEdgeSettingsCommand() = default;

// Neither undo nor redo writes a log line: a soft-edge slider produces a
// stream of these.
void ChangeSoftEdgeSettingsCommand::undo()
{
    if (quadAt(m_document, m_row))
        m_document->_setSoftEdgeSettings(m_row, m_oldActive, m_oldGamma, m_oldLeft, m_oldRight, m_oldTop, m_oldBottom);
}

void ChangeSoftEdgeSettingsCommand::redo()
{
    if (quadAt(m_document, m_row))
        m_document->_setSoftEdgeSettings(m_row, m_newActive, m_newGamma, m_newLeft, m_newRight, m_newTop, m_newBottom);
}

// --- ResetMaskCommand ------------------------------------------------------------------------

ResetMaskCommand::ResetMaskCommand(Document *document, int row, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
{
    if (const auto *mask = dynamic_cast<const Mask *>(document->surfaceAt(row))) {
        m_oldInverted = mask->isInverted();
        m_oldPositions = mask->positions();
        m_oldPolygonUvs = mask->polygonUvs();
        m_oldUvs = mask->uvs();
        m_oldPositionUv = mask->positionUv();
    }
    setText(QObject::tr("Reset the Mask"));
}

ResetMaskCommand::~ResetMaskCommand() = default;

void ResetMaskCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (!dynamic_cast<Mask *>(m_document->surfaceAt(m_row))) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "holds no mask; left out";
        return;
    }
    m_document->_setInvertMask(m_row, m_oldInverted);
    m_document->_setPositions(m_row, m_oldPositions);
    // The points came back without their input side: it is put back as
    // recorded.
    m_document->_restorePolygonInput(m_row, m_oldPolygonUvs, m_oldUvs, m_oldPositionUv);
    m_document->setEditMode(m_row, 0);
}

void ResetMaskCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row;
    if (!dynamic_cast<Mask *>(m_document->surfaceAt(m_row))) {
        qLogMsg() << Q_FUNC_INFO << "row" << m_row << "holds no mask; left out";
        return;
    }
    m_document->_resetMask(m_row);
}
