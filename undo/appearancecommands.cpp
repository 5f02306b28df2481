#include "undo/appearancecommands.h"

#include "core/log.h"
#include "document/document.h"
#include "surfaces/mask.h"

#include <QtCore/QFlags>
#include <QtCore/QObject>
#include <QtGui/QColor>

namespace {

// Blend modes and flips are written to the log as Qt writes a flags value.
QFlags<Surface::BlendModes> blendFlags(int mode)
{
    return QFlags<Surface::BlendModes>(Surface::BlendModes(mode));
}

QFlags<Surface::Flips> flipFlags(Surface::Flips flip)
{
    return QFlags<Surface::Flips>(flip);
}

} // namespace

// --- ChangeBlendModeCommand ----------------------------------------------------------------

ChangeBlendModeCommand::ChangeBlendModeCommand(Document *document, const QVector<int> &indexes, int blend,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
    , m_newValue(blend)
{
    for (int row : m_indexes) {
        const Surface *surface = document->surfaceAt(row);
        m_oldValues.append(surface ? int(surface->blendMode()) : int(Surface::Over));
    }
    setText(QObject::tr("Change Blending"));
}

ChangeBlendModeCommand::~ChangeBlendModeCommand() = default;

void ChangeBlendModeCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    for (int i = 0; i < m_indexes.size(); ++i)
        m_document->_setBlendMode(m_indexes.at(i), Surface::BlendModes(m_oldValues.at(i)));
}

void ChangeBlendModeCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes << blendFlags(m_newValue);
    for (int row : m_indexes)
        m_document->_setBlendMode(row, Surface::BlendModes(m_newValue));
}

// --- ChangeInvertMaskCommand ---------------------------------------------------------------

ChangeInvertMaskCommand::ChangeInvertMaskCommand(Document *document, const QVector<int> &indexes, bool inverted,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
    , m_newValue(inverted)
{
    for (int row : m_indexes) {
        const auto *mask = dynamic_cast<const Mask *>(document->surfaceAt(row));
        m_oldValues.append(mask ? mask->isInverted() : false);
    }
    setText(QObject::tr("Change Invert Mask"));
}

ChangeInvertMaskCommand::~ChangeInvertMaskCommand() = default;

void ChangeInvertMaskCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    for (int i = 0; i < m_indexes.size(); ++i)
        m_document->_setInvertMask(m_indexes.at(i), m_oldValues.at(i));
}

void ChangeInvertMaskCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes << m_newValue;
    for (int row : m_indexes)
        m_document->_setInvertMask(row, m_newValue);
}

// --- ChangeLockedCommand -------------------------------------------------------------------

ChangeLockedCommand::ChangeLockedCommand(Document *document, const QVector<int> &indexes, bool locked,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
    , m_newValue(locked)
{
    for (int row : m_indexes) {
        const Surface *surface = document->surfaceAt(row);
        m_oldValues.append(surface ? surface->isLocked() : false);
    }
    setText(locked ? QObject::tr("Lock Surface") : QObject::tr("Unlock Surface"));
}

ChangeLockedCommand::~ChangeLockedCommand() = default;

void ChangeLockedCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes;
    for (int i = 0; i < m_indexes.size(); ++i)
        m_document->_setLocked(m_indexes.at(i), m_oldValues.at(i));
}

void ChangeLockedCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes << m_newValue;
    for (int row : m_indexes)
        m_document->_setLocked(row, m_newValue);
}

// --- ChangeNameCommand ---------------------------------------------------------------------

ChangeNameCommand::ChangeNameCommand(Document *document, int row, const QString &name, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_row(row)
    , m_oldName(document->name(row))
    , m_newName(name)
{
    setText(QObject::tr("Change Surface Name"));
}

ChangeNameCommand::~ChangeNameCommand() = default;

void ChangeNameCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_oldName;
    m_document->_setSurfaceNames(m_row, m_oldName);
}

void ChangeNameCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_row << m_newName;
    m_document->_setSurfaceNames(m_row, m_newName);
}

// --- The colour components -----------------------------------------------------------------

ChangeColorComponentCommand::ChangeColorComponentCommand(Document *document, const QVector<int> &indexes,
    double value, Component component, Setter setter, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
    , m_newValue(value)
    , m_setter(setter)
{
    for (int row : m_indexes) {
        const Surface *surface = document->surfaceAt(row);
        const QColor color = surface ? surface->modulationColor() : QColor(Qt::white);
        switch (component) {
        case Alpha:
            m_oldValues.append(color.alphaF());
            break;
        case Red:
            m_oldValues.append(color.redF());
            break;
        case Green:
            m_oldValues.append(color.greenF());
            break;
        case Blue:
            m_oldValues.append(color.blueF());
            break;
        }
    }
    stampTime();
}

ChangeColorComponentCommand::~ChangeColorComponentCommand() = default;

void ChangeColorComponentCommand::applyOld(const char *function)
{
    qInfoMsg() << function << m_indexes << m_oldValues;
    for (int i = 0; i < m_indexes.size(); ++i)
        (m_document->*m_setter)(m_indexes.at(i), m_oldValues.at(i), nullptr);
}

void ChangeColorComponentCommand::applyNew(const char *function)
{
    qInfoMsg() << function << m_indexes << m_newValue;
    for (int row : m_indexes)
        (m_document->*m_setter)(row, m_newValue, nullptr);
}

bool ChangeColorComponentCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = mergeCandidate<ChangeColorComponentCommand>(other);
    // Another row list is another edit, even with the same rows in another order.
    if (!newer || newer->m_indexes != m_indexes)
        return false;
    m_newValue = newer->m_newValue;
    takeTimeStamp(newer);
    return true;
}

ChangeOpacityCommand::ChangeOpacityCommand(Document *document, const QVector<int> &indexes, double opacity,
    QUndoCommand *parent)
    : ChangeColorComponentCommand(document, indexes, opacity, Alpha, &Document::_setOpacity, parent)
{
    setText(QObject::tr("Change Opacity"));
}

ChangeOpacityCommand::~ChangeOpacityCommand() = default;

void ChangeOpacityCommand::undo()
{
    applyOld(Q_FUNC_INFO);
}

void ChangeOpacityCommand::redo()
{
    applyNew(Q_FUNC_INFO);
}

ChangeRedColorCommand::ChangeRedColorCommand(Document *document, const QVector<int> &indexes, double red,
    QUndoCommand *parent)
    : ChangeColorComponentCommand(document, indexes, red, Red, &Document::_setRed, parent)
{
    setText(QObject::tr("Change Red"));
}

ChangeRedColorCommand::~ChangeRedColorCommand() = default;

void ChangeRedColorCommand::undo()
{
    applyOld(Q_FUNC_INFO);
}

void ChangeRedColorCommand::redo()
{
    applyNew(Q_FUNC_INFO);
}

ChangeGreenColorCommand::ChangeGreenColorCommand(Document *document, const QVector<int> &indexes, double green,
    QUndoCommand *parent)
    : ChangeColorComponentCommand(document, indexes, green, Green, &Document::_setGreen, parent)
{
    setText(QObject::tr("Change Green"));
}

ChangeGreenColorCommand::~ChangeGreenColorCommand() = default;

void ChangeGreenColorCommand::undo()
{
    applyOld(Q_FUNC_INFO);
}

void ChangeGreenColorCommand::redo()
{
    applyNew(Q_FUNC_INFO);
}

ChangeBlueColorCommand::ChangeBlueColorCommand(Document *document, const QVector<int> &indexes, double blue,
    QUndoCommand *parent)
    : ChangeColorComponentCommand(document, indexes, blue, Blue, &Document::_setBlue, parent)
{
    setText(QObject::tr("Change Blue"));
}

ChangeBlueColorCommand::~ChangeBlueColorCommand() = default;

void ChangeBlueColorCommand::undo()
{
    applyOld(Q_FUNC_INFO);
}

void ChangeBlueColorCommand::redo()
{
    applyNew(Q_FUNC_INFO);
}

// --- ChangeUvFlipCommand -------------------------------------------------------------------

ChangeUvFlipCommand::ChangeUvFlipCommand(Document *document, const QVector<int> &indexes, Surface::Flips flip,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_indexes(indexes)
    , m_newValue(flip)
{
    for (int row : m_indexes) {
        const Surface *surface = document->surfaceAt(row);
        m_oldValues.append(Surface::Flips(surface ? surface->uvFlip() : 0u));
    }
    setText(QObject::tr("Change UV Flip"));
}

ChangeUvFlipCommand::~ChangeUvFlipCommand() = default;

void ChangeUvFlipCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes << m_oldValues;
    for (int i = 0; i < m_indexes.size(); ++i)
        m_document->_setUvFlip(m_indexes.at(i), m_oldValues.at(i));
}

void ChangeUvFlipCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_indexes << flipFlags(m_newValue);
    for (int row : m_indexes)
        m_document->_setUvFlip(row, m_newValue);
}
