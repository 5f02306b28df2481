#pragma once

#include "core/filepath.h"
#include "undo/undocommand.h"

#include <QtCore/QString>

class Document;
template <class T>
class FileListModel;

// The edits of the document's own settings: the size of the input stage, the
// media ratio, the stage background and mask pictures with their opacities
// and the two picture lists, and the audio input level.

// The stage size in pixels. Carries an id but never merges: two size changes
// are two steps, however close together.
class ChangeStageSizeCommand : public UndoCommand
{
public:
    static const int Id = 7662;

    ChangeStageSizeCommand(Document *document, int width, int height, QUndoCommand *parent = nullptr);
    ~ChangeStageSizeCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return Id; }

private:
    int m_width = 0;
    int m_height = 0;
    int m_oldWidth = 0;
    int m_oldHeight = 0;
};

// The media ratio forced on every visual. Carries an id but never merges.
class ChangeMediaRatioCommand : public UndoCommand
{
public:
    static const int Id = 7661;

    ChangeMediaRatioCommand(Document *document, bool forced, int numerator, int denominator,
        QUndoCommand *parent = nullptr);
    ~ChangeMediaRatioCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return Id; }

private:
    bool m_forced = false;
    int m_numerator = 1;
    int m_denominator = 1;
    bool m_oldForced = false;
    int m_oldNumerator = 1;
    int m_oldDenominator = 1;
};

// One document-wide value changed through its direct setter. The instances
// below name the setter (apply), the id (-1 for those that never merge) and
// the text; an instance with an id merges with the command of its own class
// made at most 200 ms before it, keeping the older value before and the newer
// value. No log line.
template <class T>
class ChangeDocumentParamCommand : public UndoCommand
{
public:
    ~ChangeDocumentParamCommand() override;

    void undo() override;
    void redo() override;
    bool mergeWith(const QUndoCommand *other) override;

    const T &oldValue() const { return m_oldValue; }
    const T &newValue() const { return m_newValue; }

protected:
    // `oldValue` is the document's value now, read by the instance.
    ChangeDocumentParamCommand(Document *document, const T &newValue, const T &oldValue, QUndoCommand *parent);

    // Hands the value to the document's direct setter.
    virtual void apply(const T &value) = 0;

private:
    T m_oldValue;
    T m_newValue;
};

extern template class ChangeDocumentParamCommand<double>;
extern template class ChangeDocumentParamCommand<QString>;

class ChangeStageBackgroundOpacityCommand : public ChangeDocumentParamCommand<double>
{
public:
    static const int Id = 6501;
    ChangeStageBackgroundOpacityCommand(Document *document, double opacity, QUndoCommand *parent = nullptr);
    int id() const override { return Id; }

protected:
    void apply(const double &value) override;
};

class ChangeStageMaskOpacityCommand : public ChangeDocumentParamCommand<double>
{
public:
    static const int Id = 6502;
    ChangeStageMaskOpacityCommand(Document *document, double opacity, QUndoCommand *parent = nullptr);
    int id() const override { return Id; }

protected:
    void apply(const double &value) override;
};

class ChangeAudioInputLevelCommand : public ChangeDocumentParamCommand<double>
{
public:
    static const int Id = 6503;
    ChangeAudioInputLevelCommand(Document *document, double level, QUndoCommand *parent = nullptr);
    int id() const override { return Id; }

protected:
    void apply(const double &value) override;
};

// The path of the stage background picture; empty for none. Never merges.
class ChangeStageBackgroundImageCommand : public ChangeDocumentParamCommand<QString>
{
public:
    ChangeStageBackgroundImageCommand(Document *document, const QString &fileName, QUndoCommand *parent = nullptr);

protected:
    void apply(const QString &value) override;
};

// The path of the stage mask picture; empty for none. Never merges.
class ChangeStageMaskImageCommand : public ChangeDocumentParamCommand<QString>
{
public:
    ChangeStageMaskImageCommand(Document *document, const QString &fileName, QUndoCommand *parent = nullptr);

protected:
    void apply(const QString &value) override;
};

// Takes a picture out of one of the stage picture lists and appends it again
// on undo. It keeps a copy of the entry, never a row: redo finds the entry by
// its path wherever it stands, undo puts it back as the last row. No log line.
class RemoveStageImageCommand : public UndoCommand
{
public:
    ~RemoveStageImageCommand() override;

    void undo() override;
    void redo() override;

    const BackgroundFilePath &file() const { return m_file; }

protected:
    explicit RemoveStageImageCommand(Document *document);
    // Copies the entry at the row of list(); a row outside the list leaves
    // the command without an entry, and it then changes nothing.
    void keepEntry(int row);
    // The list the command edits.
    virtual FileListModel<BackgroundFilePath> *list() const = 0;

private:
    BackgroundFilePath m_file;
    bool m_hasFile = false;
    // Whether the last redo took a row out; only then does undo put one back,
    // so that the list never gains an entry it did not lose.
    bool m_removed = false;
};

class RemoveStageBackgroundImageCommand : public RemoveStageImageCommand
{
public:
    // `row` is a row of the stage backgrounds' user entries.
    RemoveStageBackgroundImageCommand(Document *document, int row);

protected:
    FileListModel<BackgroundFilePath> *list() const override;
};

class RemoveStageMaskImageCommand : public RemoveStageImageCommand
{
public:
    // `row` is a row of the stage masks' user entries.
    RemoveStageMaskImageCommand(Document *document, int row);

protected:
    FileListModel<BackgroundFilePath> *list() const override;
};
