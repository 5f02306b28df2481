/*
 * Records edits to a visual's playback parameters, its media source inputs and fixture sliders as
 * undo steps. The visual commands add only a text, a getter and a setter lambda to
 * ChangeVisualParamCommand, which reads the old value, runs undo and redo, and merges. The other
 * two read the old value themselves. Constructors change nothing in the document; the first redo
 * does, so a command must be built before its value is set.
 */
#include "undo/parametercommands.h"

#include "core/log.h"
#include "document/document.h"
#include "fixtures/fixture.h"

#include <QtCore/QObject>

// --- Visual parameters ------------------------------------------------------------------

SetVisualSpeedCommand::SetVisualSpeedCommand(Document *document, const KVVisual *visual, double speed,
    QUndoCommand *parent)
    : ChangeVisualParamCommand<double>(document, visual, speed, &KVVisual::speed,
        [](Document &d, int id, const double &value) { d._setVisualSpeed(id, value); }, parent)
{
    setText(QObject::tr("Change movie speed"));
}

// The template argument must match the getter's return type exactly, since the base takes a
// pointer to a const member function returning T.
SetVisualLoopingModeCommand::SetVisualLoopingModeCommand(Document *document, const KVVisual *visual,
    LoopingMode mode, QUndoCommand *parent)
    : ChangeVisualParamCommand<LoopingMode>(document, visual, mode, &KVVisual::loopingMode,
        [](Document &d, int id, const LoopingMode &value) { d._setVisualLoopingMode(id, value); }, parent)
{
    setText(QObject::tr("Change movie looping mode"));
}

// The seconds are passed on as given; nothing here compares them with the loop end.
SetVisualLoopStartCommand::SetVisualLoopStartCommand(Document *document, const KVVisual *visual, double seconds,
    QUndoCommand *parent)
    : ChangeVisualParamCommand<double>(document, visual, seconds, &KVVisual::loopStart,
        [](Document &d, int id, const double &value) { d._setVisualLoopStart(id, value); }, parent)
{
    setText(QObject::tr("Change movie loop start"));
}

SetVisualLoopEndCommand::SetVisualLoopEndCommand(Document *document, const KVVisual *visual, double seconds,
    QUndoCommand *parent)
    : ChangeVisualParamCommand<double>(document, visual, seconds, &KVVisual::loopEnd,
        [](Document &d, int id, const double &value) { d._setVisualLoopEnd(id, value); }, parent)
{
    setText(QObject::tr("Change movie loop end"));
}

// SetVisualPlayingCommand has the same base, ChangeVisualParamCommand<bool>, whose mergeWith
// compares only visual ids. Their different id() values, 71005 and 71007, keep them apart, as
// QUndoStack offers a merge only between equal ids.
SetVisualAudioEnabledCommand::SetVisualAudioEnabledCommand(Document *document, const KVVisual *visual,
    bool enabled, QUndoCommand *parent)
    : ChangeVisualParamCommand<bool>(document, visual, enabled, &KVVisual::audioEnabled,
        [](Document &d, int id, const bool &value) { d._setVisualAudioEnabled(id, value); }, parent)
{
    setText(QObject::tr("Change visual audio track status"));
}

SetVisualAudioLevelCommand::SetVisualAudioLevelCommand(Document *document, const KVVisual *visual, double level,
    QUndoCommand *parent)
    : ChangeVisualParamCommand<double>(document, visual, level, &KVVisual::audioLevel,
        [](Document &d, int id, const double &value) { d._setVisualAudioLevel(id, value); }, parent)
{
    setText(QObject::tr("Change visual audio level"));
}

SetVisualPlayingCommand::SetVisualPlayingCommand(Document *document, const KVVisual *visual, bool playing,
    QUndoCommand *parent)
    : ChangeVisualParamCommand<bool>(document, visual, playing, &KVVisual::isPlaying,
        [](Document &d, int id, const bool &value) { d._setVisualPlaying(id, value); }, parent)
{
    setText(QObject::tr("Play/pause movie"));
}

// --- ChangeMediaInputCommand ------------------------------------------------------------------

ChangeMediaInputCommand::ChangeMediaInputCommand(Document *document, int visualId, const QString &attributeId,
    const QVariant &value, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_visualId(visualId)
    , m_attributeId(attributeId)
    , m_newValue(value)
{
    // Looked up without opening the visual's media: a command only records.
    m_oldValue = document->mediaInputValue(visualId, attributeId);
    stampTime();
}

ChangeMediaInputCommand::~ChangeMediaInputCommand() = default;

void ChangeMediaInputCommand::undo()
{
    m_document->_setMediaInputValue(m_visualId, m_attributeId, m_oldValue);
}

void ChangeMediaInputCommand::redo()
{
    m_document->_setMediaInputValue(m_visualId, m_attributeId, m_newValue);
}

bool ChangeMediaInputCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = mergeCandidate<ChangeMediaInputCommand>(other);
    // Every attribute shares one id(), so the attribute must be compared here as well as the
    // visual.
    if (!newer || newer->m_visualId != m_visualId || newer->m_attributeId != m_attributeId)
        return false;
    // m_oldValue stays, so one undo goes back to before the first merged change.
    m_newValue = newer->m_newValue;
    // With the newer stamp the window moves along: changes at 0, 150 and 300 ms all join one step.
    takeTimeStamp(newer);
    return true;
}

// --- ChangeFixtureSliderCommand ---------------------------------------------------------------

ChangeFixtureSliderCommand::ChangeFixtureSliderCommand(Document *document, int row, unsigned int componentId,
    float value, QUndoCommand *parent)
    : UndoCommand(document, parent)
{
    const auto *fixture = dynamic_cast<const Fixture *>(document->surfaceAt(row));
    if (fixture) {
        const Key key(row, componentId);
        m_targets.insert(key);
        // Read now because redo overwrites it.
        m_oldValues.insert(key, fixture->sliderValue(int(componentId)));
        m_newValues.insert(key, value);
    } else {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "holds no fixture; left out";
    }
    stampTime();
}

ChangeFixtureSliderCommand::~ChangeFixtureSliderCommand() = default;

void ChangeFixtureSliderCommand::apply(const QMap<Key, float> &values, const char *function)
{
    qInfoMsg() << function << m_targets;
    // QSet has no fixed order, so the sliders must not depend on which is set first.
    for (const Key &key : m_targets) {
        // Checked on each run, since the surface at a row may have changed since the command was
        // made.
        if (!dynamic_cast<const Fixture *>(m_document->surfaceAt(key.first))) {
            qLogMsg() << function << "row" << key.first << "holds no fixture; skipped";
            continue;
        }
        // value() would give 0 for a missing key, so each target needs an entry in both maps; the
        // constructor and mergeWith add them together.
        m_document->_setFixtureSliderValue(key.first, key.second, values.value(key));
    }
}

void ChangeFixtureSliderCommand::undo()
{
    apply(m_oldValues, Q_FUNC_INFO);
}

void ChangeFixtureSliderCommand::redo()
{
    // Targets are empty only if the constructor found no fixture. A row skipped by apply() keeps
    // its key, and the command stays on the stack.
    apply(m_newValues, Q_FUNC_INFO);
    // Nothing to change: the stack drops the command instead of keeping a
    // step that does nothing.
    if (m_targets.isEmpty())
        setObsolete(true);
}

bool ChangeFixtureSliderCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = mergeCandidate<ChangeFixtureSliderCommand>(other);
    if (!newer)
        return false;
    // Different sliders merge too. If this command holds (2, 0) from 0.1 to 0.4, a newer (3, 1)
    // adds a key, while a newer (2, 0) from 0.4 to 0.7 leaves 0.1 as old and makes 0.7 new.
    for (const Key &key : newer->m_targets) {
        if (!m_targets.contains(key)) {
            m_targets.insert(key);
            m_oldValues.insert(key, newer->m_oldValues.value(key));
        }
        m_newValues.insert(key, newer->m_newValues.value(key));
    }
    takeTimeStamp(newer);
    // The stack now deletes the newer command, so everything needed from it has been copied.
    return true;
}
