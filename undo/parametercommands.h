#pragma once

#include "media/library/visual.h"
#include "undo/undocommand.h"

#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

class Document;

// Undo commands whose targets are not surface rows: playback parameters of a
// visual (addressed by the visual's id, so that a command outliving its visual
// finds nothing and changes nothing), any input attribute of a visual's media
// source, and the slider components of LED fixtures. Undo and redo call one
// direct setter of the document. Each merges with the command of its own
// class pushed just before it, made at most 200 ms earlier; only the fixture
// slider command writes log lines. (The document-wide stage values have their
// commands beside the other stage commands.)

// One playback parameter of one visual. Changes of the same parameter of the
// same visual within the merge window form one step.
template <class T>
class ChangeVisualParamCommand : public UndoCommand
{
public:
    typedef T (KVVisual::*Getter)() const;
    // The document's direct setter, taking the visual id and the value.
    typedef std::function<void(Document &, int, const T &)> Setter;

    ~ChangeVisualParamCommand() override = default;

    void undo() override { m_setter(*m_document, m_visualId, m_oldValue); }
    void redo() override { m_setter(*m_document, m_visualId, m_newValue); }

    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *newer = mergeCandidate<ChangeVisualParamCommand>(other);
        if (!newer || newer->m_visualId != m_visualId)
            return false;
        m_newValue = newer->m_newValue;
        takeTimeStamp(newer);
        return true;
    }

    int visualId() const { return m_visualId; }
    const T &oldValue() const { return m_oldValue; }
    const T &newValue() const { return m_newValue; }

protected:
    // Without a visual the command records the id -1, which the setters find
    // no visual for: it changes nothing.
    ChangeVisualParamCommand(Document *document, const KVVisual *visual, const T &value, Getter getter,
        Setter setter, QUndoCommand *parent)
        : UndoCommand(document, parent)
        , m_setter(std::move(setter))
        , m_visualId(visual ? visual->id() : -1)
        , m_oldValue(visual ? (visual->*getter)() : value)
        , m_newValue(value)
    {
        stampTime();
    }

private:
    Setter m_setter;
    int m_visualId = -1;
    T m_oldValue;
    T m_newValue;
};

class SetVisualSpeedCommand : public ChangeVisualParamCommand<double>
{
public:
    SetVisualSpeedCommand(Document *document, const KVVisual *visual, double speed, QUndoCommand *parent = nullptr);
    int id() const override { return 71001; }
};

class SetVisualLoopingModeCommand : public ChangeVisualParamCommand<LoopingMode>
{
public:
    SetVisualLoopingModeCommand(Document *document, const KVVisual *visual, LoopingMode mode,
        QUndoCommand *parent = nullptr);
    int id() const override { return 71002; }
};

class SetVisualLoopStartCommand : public ChangeVisualParamCommand<double>
{
public:
    SetVisualLoopStartCommand(Document *document, const KVVisual *visual, double seconds,
        QUndoCommand *parent = nullptr);
    int id() const override { return 71003; }
};

class SetVisualLoopEndCommand : public ChangeVisualParamCommand<double>
{
public:
    SetVisualLoopEndCommand(Document *document, const KVVisual *visual, double seconds,
        QUndoCommand *parent = nullptr);
    int id() const override { return 71004; }
};

class SetVisualAudioEnabledCommand : public ChangeVisualParamCommand<bool>
{
public:
    SetVisualAudioEnabledCommand(Document *document, const KVVisual *visual, bool enabled,
        QUndoCommand *parent = nullptr);
    int id() const override { return 71005; }
};

class SetVisualAudioLevelCommand : public ChangeVisualParamCommand<double>
{
public:
    SetVisualAudioLevelCommand(Document *document, const KVVisual *visual, double level,
        QUndoCommand *parent = nullptr);
    int id() const override { return 71006; }
};

class SetVisualPlayingCommand : public ChangeVisualParamCommand<bool>
{
public:
    SetVisualPlayingCommand(Document *document, const KVVisual *visual, bool playing,
        QUndoCommand *parent = nullptr);
    int id() const override { return 71007; }
};

// Any input attribute of a visual's media source, by key. The old value is
// invalid when no visual has the id, it has no source or the source lacks the
// attribute; undo then hands that invalid value to the document, which changes
// nothing for it. No text.
class ChangeMediaInputCommand : public UndoCommand
{
public:
    ChangeMediaInputCommand(Document *document, int visualId, const QString &attributeId, const QVariant &value,
        QUndoCommand *parent = nullptr);
    ~ChangeMediaInputCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 8670; }
    // Same visual and same attribute only.
    bool mergeWith(const QUndoCommand *other) override;

    const QVariant &oldValue() const { return m_oldValue; }
    const QVariant &newValue() const { return m_newValue; }

private:
    int m_visualId = -1;
    QString m_attributeId;
    QVariant m_oldValue;
    QVariant m_newValue;
};

// Slider components of LED fixtures, keyed by (fixture row, component id).
// Merging collects the keys of both commands, keeping each key's oldest value
// before and newest value after. A row that holds no fixture when the command
// is made is left out, and one that no longer does when it runs is skipped,
// each with a log line. No text.
class ChangeFixtureSliderCommand : public UndoCommand
{
public:
    typedef QPair<int, unsigned int> Key;

    ChangeFixtureSliderCommand(Document *document, int row, unsigned int componentId, float value,
        QUndoCommand *parent = nullptr);
    ~ChangeFixtureSliderCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 8666; }
    bool mergeWith(const QUndoCommand *other) override;

    const QSet<Key> &targets() const { return m_targets; }
    const QMap<Key, float> &oldValues() const { return m_oldValues; }
    const QMap<Key, float> &newValues() const { return m_newValues; }

private:
    void apply(const QMap<Key, float> &values, const char *function);

    QSet<Key> m_targets;
    QMap<Key, float> m_oldValues;
    QMap<Key, float> m_newValues;
};
