#pragma once

#include "media/library/visual.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtWidgets/QUndoCommand>

#include <memory>

class Document;
class RemoveMappingsCommand;

// The edits of what surfaces show and of the project's media: choosing a
// surface's visual, importing, removing and relinking media. They keep ids,
// URLs and visual records, never visual objects, which the media model owns
// and re-creates; none merges or logs. Main thread only.

// The visual of a list of surface rows; a group row reaches its members at
// any depth. Finally locked surfaces (a locked member of an unlocked group
// among them) keep theirs on redo; undo gives every surface reached its own
// recorded visual back.
class ChooseVisualCommand : public QUndoCommand
{
public:
    ChooseVisualCommand(Document *document, const QVector<int> &indexes, int visualId,
        QUndoCommand *parent = nullptr);
    ~ChooseVisualCommand() override;

    void redo() override;
    void undo() override;

    const QVector<int> &indexes() const { return m_indexes; }

private:
    Document *m_document = nullptr;
    QVector<int> m_indexes;
    // Per given row, the rows it reaches (itself, or a group's members).
    QVector<QVector<int>> m_reachedRows;
    // Every row reached and its visual when the command was made.
    QMap<int, int> m_oldVisualIds;
    int m_visualId = -1;
};

// Imports the URLs the media model did not have when the command was made;
// undo removes the visuals of those URLs, a later redo makes them anew from
// their records, with the ids they had.
class AddVisualCommand : public QUndoCommand
{
public:
    AddVisualCommand(Document *document, const QStringList &urls, QUndoCommand *parent = nullptr);
    ~AddVisualCommand() override;

    void redo() override;
    void undo() override;

    const QStringList &urls() const { return m_urls; }

private:
    Document *m_document = nullptr;
    QStringList m_urls;
    // Each URL's visual as undo removed it.
    QMap<QString, VisualRecord> m_records;
};

// Removes a visual with everything that refers to it: the surfaces and the
// presets' stored surfaces that show it take the default visual, presets
// that edit it edit the default one, and the mappings of its control node
// go. Undo makes the visual again from its record (same id) as the last row
// of the media list and gives everything back.
class RemoveVisualCommand : public QUndoCommand
{
public:
    RemoveVisualCommand(Document *document, const VisualRecord &visual, QUndoCommand *parent = nullptr);
    ~RemoveVisualCommand() override;

    void redo() override;
    void undo() override;

private:
    Document *m_document = nullptr;
    VisualRecord m_visual;
    std::unique_ptr<ChooseVisualCommand> m_chooseVisualCommand;
    // The mappings of the visual's control nodes; null when it has none.
    std::unique_ptr<RemoveMappingsCommand> m_removeMappings;
    // Preset row -> positions of its stored surfaces that show the visual.
    QMap<int, QVector<int>> m_presetSurfaces;
    // Rows of the presets whose edited visual it is.
    QVector<int> m_presetRows;
};

// Points a visual at another file; undo points it back. No text of its own.
class ReplaceVisualFileCommand : public QUndoCommand
{
public:
    ReplaceVisualFileCommand(Document *document, int visualId, const QString &url, QUndoCommand *parent = nullptr);
    ~ReplaceVisualFileCommand() override;

    void redo() override;
    void undo() override;

private:
    Document *m_document = nullptr;
    int m_visualId = -1;
    QString m_newUrl;
    QString m_oldUrl;
};
