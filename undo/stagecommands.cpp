/*
 * Changes document-wide settings through the document's underscore setters and changes them back.
 * The value commands read the old value in their constructor, so they must be built before the
 * document changes; redo then writes the new value and undo the old one.
 * ChangeDocumentParamCommand holds the shared redo, undo and merging, and its subclasses supply
 * the setter through apply. The picture removals instead copy a list entry when built and search
 * for it again at redo.
 */
#include "undo/stagecommands.h"

#include "core/log.h"
#include "core/resourcemodels.h"
#include "document/document.h"

// --- ChangeStageSizeCommand ------------------------------------------------------------

ChangeStageSizeCommand::ChangeStageSizeCommand(Document *document, int width, int height, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_width(width)
    , m_height(height)
    , m_oldWidth(document->stageSize().width())
    , m_oldHeight(document->stageSize().height())
{
    setText(QObject::tr("Change Stage Size"));
}

ChangeStageSizeCommand::~ChangeStageSizeCommand() = default;

void ChangeStageSizeCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << "(" << m_width << ", " << m_height << ")";
    m_document->_setStageSize(m_width, m_height);
}

void ChangeStageSizeCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << "(" << m_oldWidth << ", " << m_oldHeight << ")";
    m_document->_setStageSize(m_oldWidth, m_oldHeight);
}

// --- ChangeMediaRatioCommand -----------------------------------------------------------

ChangeMediaRatioCommand::ChangeMediaRatioCommand(Document *document, bool forced, int numerator, int denominator,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_forced(forced)
    , m_numerator(numerator)
    , m_denominator(denominator)
    , m_oldForced(document->isMediaRatioForced())
    , m_oldNumerator(document->mediaRatioNumerator())
    , m_oldDenominator(document->mediaRatioDenominator())
{
    setText(QObject::tr("Change Media Ratio"));
}

ChangeMediaRatioCommand::~ChangeMediaRatioCommand() = default;

void ChangeMediaRatioCommand::redo()
{
    qInfoMsg() << Q_FUNC_INFO << m_forced;
    // Flag, numerator and denominator travel together, so undo also brings back the old numbers
    // when the old ratio was not forced.
    m_document->_setMediaRatio(m_forced, m_numerator, m_denominator);
}

void ChangeMediaRatioCommand::undo()
{
    qInfoMsg() << Q_FUNC_INFO << m_oldForced;
    m_document->_setMediaRatio(m_oldForced, m_oldNumerator, m_oldDenominator);
}

// --- ChangeDocumentParamCommand --------------------------------------------------------

template <class T>
ChangeDocumentParamCommand<T>::ChangeDocumentParamCommand(Document *document, const T &newValue, const T &oldValue,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_oldValue(oldValue)
    , m_newValue(newValue)
{
    // mergeWith measures its time window between these stamps, so the stamp is taken when the
    // command is made.
    stampTime();
}

template <class T>
ChangeDocumentParamCommand<T>::~ChangeDocumentParamCommand() = default;

template <class T>
void ChangeDocumentParamCommand<T>::redo()
{
    apply(m_newValue);
}

template <class T>
void ChangeDocumentParamCommand<T>::undo()
{
    apply(m_oldValue);
}

template <class T>
bool ChangeDocumentParamCommand<T>::mergeWith(const QUndoCommand *other)
{
    // Checks the id (-1 never merges), the exact class and the time window.
    const auto *command = mergeCandidate<ChangeDocumentParamCommand<T>>(other);
    if (!command)
        return false;
    // The old value is left alone, so it stays that of the first command. A change from 0.2 to 0.5
    // that merges one from 0.5 to 0.8 becomes 0.2 to 0.8, and a single undo returns to 0.2.
    m_newValue = command->m_newValue;
    // Taking over the newer stamp lets the window move along with the edits. Commands made at 0,
    // 150 and 300 ms all end up in one step, although the last comes 300 ms after the first.
    takeTimeStamp(command);
    return true;
}

// The template bodies stand in this source file and the header declares these instances extern. A
// further value type needs a line in both places, or it will not link.
template class ChangeDocumentParamCommand<double>;
template class ChangeDocumentParamCommand<QString>;

// The current opacity is read while the base class arguments are evaluated, before any constructor
// body runs, so the document must not be null here.
ChangeStageBackgroundOpacityCommand::ChangeStageBackgroundOpacityCommand(Document *document, double opacity,
    QUndoCommand *parent)
    : ChangeDocumentParamCommand<double>(document, opacity, document->stageBackgroundOpacity(), parent)
{
    setText(QObject::tr("Change Stage Background Opacity"));
}

void ChangeStageBackgroundOpacityCommand::apply(const double &value)
{
    m_document->_setStageBackgroundOpacity(value);
}

ChangeStageMaskOpacityCommand::ChangeStageMaskOpacityCommand(Document *document, double opacity,
    QUndoCommand *parent)
    : ChangeDocumentParamCommand<double>(document, opacity, document->stageMaskOpacity(), parent)
{
    setText(QObject::tr("Change Stage Mask Opacity"));
}

void ChangeStageMaskOpacityCommand::apply(const double &value)
{
    m_document->_setStageMaskOpacity(value);
}

ChangeAudioInputLevelCommand::ChangeAudioInputLevelCommand(Document *document, double level, QUndoCommand *parent)
    : ChangeDocumentParamCommand<double>(document, level, document->audioInputLevel(), parent)
{
    setText(QObject::tr("Change Audio Input Level"));
}

void ChangeAudioInputLevelCommand::apply(const double &value)
{
    m_document->_setAudioInputLevel(value);
}

ChangeStageBackgroundImageCommand::ChangeStageBackgroundImageCommand(Document *document, const QString &fileName,
    QUndoCommand *parent)
    : ChangeDocumentParamCommand<QString>(document, fileName, document->stageBackgroundImage(), parent)
{
    setText(QObject::tr("Change Stage Background"));
}

void ChangeStageBackgroundImageCommand::apply(const QString &value)
{
    m_document->_setStageBackgroundImage(value);
}

ChangeStageMaskImageCommand::ChangeStageMaskImageCommand(Document *document, const QString &fileName,
    QUndoCommand *parent)
    : ChangeDocumentParamCommand<QString>(document, fileName, document->stageMaskImage(), parent)
{
    setText(QObject::tr("Change Stage Mask"));
}

void ChangeStageMaskImageCommand::apply(const QString &value)
{
    m_document->_setStageMaskImage(value);
}

// --- RemoveStageImageCommand -----------------------------------------------------------

RemoveStageImageCommand::RemoveStageImageCommand(Document *document)
    : UndoCommand(document, nullptr)
{
}

RemoveStageImageCommand::~RemoveStageImageCommand() = default;

void RemoveStageImageCommand::keepEntry(int row)
{
    // The virtual list() picks backgrounds or masks. With three entries, rows 0 to 2 are copied;
    // row 3 or -1 leaves m_hasFile false, and redo then returns early.
    const FileListModel<BackgroundFilePath> *model = list();
    if (model && row >= 0 && row < model->rowCount()) {
        m_file = model->entry(row);
        m_hasFile = true;
    } else {
        qLogMsg() << "RemoveStageImageCommand: row" << row << "is not in the picture list; nothing will be removed";
    }
}

void RemoveStageImageCommand::redo()
{
    FileListModel<BackgroundFilePath> *model = list();
    // Cleared before the early return, so that a redo that takes nothing out also leaves undo
    // nothing to put back.
    m_removed = false;
    if (!m_hasFile || !model)
        return;
    // The list refuses -1 (the entry is gone) and the built-in rows.
    m_removed = model->removeRows(model->indexOf(m_file), 1);
}

void RemoveStageImageCommand::undo()
{
    FileListModel<BackgroundFilePath> *model = list();
    if (!m_removed || !model)
        return;
    // The old position is not restored: with user entries A, B and C, removing A and undoing gives
    // B, C, A. The next redo still finds A, because it asks for the index anew.
    model->appendEntry(m_file);
    // A second undo without a redo in between would otherwise append the entry twice.
    m_removed = false;
}

RemoveStageBackgroundImageCommand::RemoveStageBackgroundImageCommand(Document *document, int row)
    : RemoveStageImageCommand(document)
{
    setText(QObject::tr("Remove Stage Background Image"));
    // Called from this constructor and not from the base one: list() is pure virtual there, and a
    // call during base construction would not reach this class's version.
    keepEntry(row);
}

FileListModel<BackgroundFilePath> *RemoveStageBackgroundImageCommand::list() const
{
    return m_document->stageBackgrounds();
}

RemoveStageMaskImageCommand::RemoveStageMaskImageCommand(Document *document, int row)
    : RemoveStageImageCommand(document)
{
    setText(QObject::tr("Remove Stage Mask Image"));
    keepEntry(row);
}

FileListModel<BackgroundFilePath> *RemoveStageMaskImageCommand::list() const
{
    return m_document->stageMasks();
}
