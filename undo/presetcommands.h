#pragma once

#include "control/controllers/preset.h"

#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtWidgets/QUndoCommand>

#include <memory>

class Document;
class PresetModel;
class RemoveMappingsCommand;

// The edits of the preset list: adding, removing (with the control mappings
// only that preset used), renaming, reordering and using a preset. Each keeps
// whole presets or row orders, writes an INFO line in redo() and undo(), and
// never merges. The preset model and the document make them and push them
// through Document::pushCommand. Main thread only.

// Appends a preset and selects it without recalling it.
class AddPresetCommand : public QUndoCommand
{
public:
    // The model is not owned; the preset is copied (its surfaces cloned).
    AddPresetCommand(PresetModel *presetModel, const Preset &preset, QUndoCommand *parent = nullptr);
    ~AddPresetCommand() override;

    void redo() override;
    void undo() override;

    // The row the preset takes (-1 before the first redo).
    int row() const { return m_row; }

private:
    PresetModel *m_presetModel = nullptr;
    Preset m_preset;
    int m_row = -1;
};

// Removes the preset at a row with the mappings of its control node and of
// the surface names only it stores; undo puts both back, the preset first.
class RemovePresetCommand : public QUndoCommand
{
public:
    // The document serves the constructor only (control nodes and names).
    RemovePresetCommand(Document *document, PresetModel *presetModel, int row, QUndoCommand *parent = nullptr);
    ~RemovePresetCommand() override;

    void redo() override;
    void undo() override;

    int removedMappingCount() const;

private:
    PresetModel *m_presetModel = nullptr;
    Document *m_document = nullptr;
    int m_row = 0;
    Preset m_preset;
    // Run by hand around the preset's removal: its redo before, its undo after.
    std::unique_ptr<RemoveMappingsCommand> m_removeMappings;
};

// A preset's name; the maker has checked that no other preset has it.
class ChangePresetNameCommand : public QUndoCommand
{
public:
    ChangePresetNameCommand(PresetModel *presetModel, int row, const QString &name, QUndoCommand *parent = nullptr);
    ~ChangePresetNameCommand() override;

    void redo() override;
    void undo() override;

private:
    PresetModel *m_presetModel = nullptr;
    int m_row = 0;
    QString m_oldName;
    QString m_newName;
};

// Moves the preset at `from` in front of the one at `to` (counted before the
// move; the number of presets puts it last).
class ChangePresetOrderCommand : public QUndoCommand
{
public:
    ChangePresetOrderCommand(PresetModel *presetModel, int from, int to, QUndoCommand *parent = nullptr);
    ~ChangePresetOrderCommand() override;

    void redo() override;
    void undo() override;

    // Row i after the move holds the preset of old row newOrder()[i].
    const QVector<int> &newOrder() const { return m_newOrder; }
    const QVector<int> &oldOrder() const { return m_oldOrder; }

private:
    PresetModel *m_presetModel = nullptr;
    QVector<int> m_newOrder;
    QVector<int> m_oldOrder;
};

// Recalls a preset. The document's state when the command is made is kept
// (its surfaces as the first redo takes them out), so undo returns to it and
// reselects the preset selected before.
class UsePresetCommand : public QUndoCommand
{
public:
    UsePresetCommand(Document *document, int previousRow, int row, QUndoCommand *parent = nullptr);
    ~UsePresetCommand() override;

    void redo() override;
    void undo() override;

    // The row recalled.
    int row() const { return m_row; }
    // Recalls from controls right after this step make no step of their
    // own: they join it, and its redo recalls the last of them, where the
    // history went on from.
    void joinRecall(int row) { m_row = row; }

private:
    Document *m_document = nullptr;
    int m_previousRow = -1;
    int m_row = 0;
    // The state before the recall; its surfaces are the ones the first redo
    // takes out of the document, and copies, under the names they had, of
    // those it kept in place (holding the stored state).
    Preset m_snapshot;
    bool m_snapshotTaken = false;
    // Recalling takes every surface out, and the nodes of those no preset
    // stores leave with their mappings: taken out first by these, which put
    // them back at their rows on the way back.
    std::unique_ptr<RemoveMappingsCommand> m_leftOnRedo;
    std::unique_ptr<RemoveMappingsCommand> m_leftOnUndo;
};
