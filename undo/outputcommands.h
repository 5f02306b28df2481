#pragma once

#include "core/filepath.h"
#include "outputs/output.h"
#include "undo/changevaluecommand.h"
#include "undo/undocommand.h"

#include <QtCore/QMap>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <memory>
#include <vector>

class Document;
class OutputModel;
class OutputScreen;
template <class T>
class FileListModel;

// The undo commands of the outputs. They address outputs by row of the output
// model and change them through the model's direct setters. The makers pass
// rows that exist; the commands still check them whenever they run and leave
// out (with a log line) a row that no longer names an output, so that a
// history that no longer fits the list never touches a missing output.
//
// Ownership: an output that a command has taken out of the model belongs to
// that command, and to nobody else, until it goes back. A command destroyed
// while holding outputs deletes them; one whose outputs are in the model
// deletes nothing.

// --- Continuous edits -----------------------------------------------------------------

// Moving, rotating and scaling an output, enabling it, the opacities of its
// pictures and its ratio lock. Commands of the same class made within 200 ms
// of each other merge into one step (the window slides with every merge), so
// a drag or a slider move is one step.
class ChangeOutputPositionCommand : public ChangeValueCommand<OutputModel, QPointF, Output>
{
public:
    static const int Id = 6671;
    ChangeOutputPositionCommand(OutputModel *model, int row, const QPointF &position, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;
    int id() const override { return Id; }
};

class ChangeOutputRotationCommand : public ChangeValueCommand<OutputModel, double, Output>
{
public:
    static const int Id = 6672;
    ChangeOutputRotationCommand(OutputModel *model, int row, double rotation, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;
    int id() const override { return Id; }
};

class ChangeOutputScaleCommand : public ChangeValueCommand<OutputModel, double, Output>
{
public:
    static const int Id = 6673;
    ChangeOutputScaleCommand(OutputModel *model, int row, double scale, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;
    int id() const override { return Id; }
};

class ChangeOutputEnableCommand : public ChangeValueCommand<OutputModel, bool, Output>
{
public:
    static const int Id = 6674;
    ChangeOutputEnableCommand(OutputModel *model, int row, bool enabled, QUndoCommand *parent = nullptr);
    int id() const override { return Id; }
};

class ChangeOutputBackgroundOpacityCommand : public ChangeValueCommand<OutputModel, double, Output>
{
public:
    static const int Id = 6676;
    ChangeOutputBackgroundOpacityCommand(OutputModel *model, int row, double opacity, QUndoCommand *parent = nullptr);
    int id() const override { return Id; }
};

class ChangeOutputMaskOpacityCommand : public ChangeValueCommand<OutputModel, double, Output>
{
public:
    static const int Id = 6677;
    ChangeOutputMaskOpacityCommand(OutputModel *model, int row, double opacity, QUndoCommand *parent = nullptr);
    int id() const override { return Id; }
};

// The ratio lock. Its text follows the first value and stays through merges.
class ChangeOutputRatioPreservedCommand : public ChangeValueCommand<OutputModel, bool, Output>
{
public:
    static const int Id = 6678;
    ChangeOutputRatioPreservedCommand(OutputModel *model, int row, bool preserveRatio, QUndoCommand *parent = nullptr);
    int id() const override { return Id; }
};

// --- Adding, removing and reordering ------------------------------------------------------

// Appends an output made by OutputModel::createOutput, activates it and, while
// the document edits outputs, makes it current. Undo takes it out again.
class AddOutputCommand : public UndoCommand
{
public:
    // Takes the output, which is not in the model yet.
    AddOutputCommand(Document *document, Output *output, QUndoCommand *parent = nullptr);
    ~AddOutputCommand() override;

    void undo() override;
    void redo() override;

    Output *output() const { return m_output; }
    bool ownsOutput() const { return bool(m_held); }

private:
    Output *m_output = nullptr;
    // Set exactly while the output is out of the model.
    std::unique_ptr<Output> m_held;
};

// Takes one output out of the model (inactive, without a display) and puts
// it back at its row on undo, active again if it was.
class RemoveOutputCommand : public UndoCommand
{
public:
    RemoveOutputCommand(OutputModel *model, int row, QUndoCommand *parent = nullptr);
    ~RemoveOutputCommand() override;

    void undo() override;
    void redo() override;

    bool ownsOutput() const { return bool(m_held); }

private:
    OutputModel *m_model = nullptr;
    int m_row = -1;
    Output *m_output = nullptr;
    bool m_wasActive = false;
    std::unique_ptr<Output> m_held;
};

// The same for several rows (any order; rows outside the list and repeated
// rows are left out). Undo puts each output back at its former row and,
// while the document edits outputs, selects exactly the restored rows.
class RemoveOutputsCommand : public UndoCommand
{
public:
    RemoveOutputsCommand(OutputModel *model, const QVector<int> &rows, QUndoCommand *parent = nullptr);
    ~RemoveOutputsCommand() override;

    void undo() override;
    void redo() override;

    // Ascending.
    const QVector<int> &rows() const { return m_rows; }
    bool ownsOutputs() const { return !m_held.empty(); }

private:
    OutputModel *m_model = nullptr;
    QVector<int> m_rows;
    QVector<Output *> m_outputs;
    QVector<bool> m_wasActive;
    std::vector<std::unique_ptr<Output>> m_held;
};

// Moves the given rows, in ascending order, to just before the output that
// stood at `destination` (the row count puts them last). Persistent indexes
// follow their outputs.
class ChangeOutputOrderCommand : public UndoCommand
{
public:
    // The rows must be distinct rows of the model (the drop checks them).
    ChangeOutputOrderCommand(OutputModel *model, const QVector<int> &rows, int destination,
        QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

    // For each new row, the old row of the output that goes there; and the
    // inverse.
    const QVector<int> &order() const { return m_order; }
    const QVector<int> &inverseOrder() const { return m_inverseOrder; }

private:
    void apply(const QVector<int> &permutation);

    OutputModel *m_model = nullptr;
    QVector<int> m_order;
    QVector<int> m_inverseOrder;
};

// --- Set-up edits of one output ------------------------------------------------------------

class ChangeOutputNameCommand : public UndoCommand
{
public:
    ChangeOutputNameCommand(OutputModel *model, int row, const QString &name, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

private:
    OutputModel *m_model = nullptr;
    int m_row = -1;
    QString m_oldName;
    QString m_newName;
};

// The extents on the stage come from spin boxes and handles that send a run
// of edits: edits of the same output made within 200 ms of each other merge
// into one step, from the first old extent to the last new one.

// What a size step records of its output: the size numbers before, and
// after as the first redo left them, put back as they were rather than
// worked out again from sides in single precision.
class OutputSizeRecord
{
public:
    // Before the step: the output's numbers as they are.
    void take(const OutputModel *model, int row);
    // After each redo: the first one's result is recorded, later ones put
    // it back.
    void redone(OutputModel *model, int row);
    // After each undo: the numbers before are put back.
    void undone(OutputModel *model, int row) const;
    // A later step of the same edit merged into this one.
    void merge(const OutputSizeRecord &later) { m_after = later.m_after; }

private:
    Output::SizeState m_before;
    Output::SizeState m_after;
    bool m_taken = false;
    bool m_redone = false;
};

// The width on the stage (stage width times scale); the output's top-left
// corner stays where it is.
class ChangeOutputStageWidthCommand : public UndoCommand
{
public:
    static const int Id = 6681;
    ChangeOutputStageWidthCommand(OutputModel *model, int row, float width, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    OutputModel *m_model = nullptr;
    int m_row = -1;
    float m_newWidth = 0.0f;
    float m_oldWidth = 0.0f;
    OutputSizeRecord m_size;
    // The position before, and after as the first redo placed the output:
    // put back as they were, never worked out again from the corner.
    QPointF m_oldPosition;
    QPointF m_newPosition;
    bool m_newPositionKnown = false;
};

// The height on the stage; the output's centre stays where it is.
class ChangeOutputStageHeightCommand : public UndoCommand
{
public:
    static const int Id = 6682;
    ChangeOutputStageHeightCommand(OutputModel *model, int row, float height, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    OutputModel *m_model = nullptr;
    int m_row = -1;
    float m_newHeight = 0.0f;
    float m_oldHeight = 0.0f;
    OutputSizeRecord m_size;
};

// Both extents on the stage; announces the sizes before and after each step.
class ChangeOutputStageSizeCommand : public UndoCommand
{
public:
    static const int Id = 6683;
    ChangeOutputStageSizeCommand(OutputModel *model, int row, const QSizeF &size, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    void apply(const QSizeF &from, const QSizeF &to);

    OutputModel *m_model = nullptr;
    int m_row = -1;
    QSizeF m_newSize;
    QSizeF m_oldSize;
    OutputSizeRecord m_size;
};

class ChangeOutputFlipStateCommand : public UndoCommand
{
public:
    ChangeOutputFlipStateCommand(OutputModel *model, int row, bool horizontal, bool vertical,
        QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

private:
    OutputModel *m_model = nullptr;
    int m_row = -1;
    bool m_newHorizontal = false;
    bool m_newVertical = false;
    bool m_oldHorizontal = false;
    bool m_oldVertical = false;
};

// The screen an output shows on, identified by its type, rectangle and
// screen name (never by pointer: the device model's entries are rebuilt when
// the displays change). Undo gives back what the output remembered of its
// former screen. An output whose screen is not found goes dark.
class ChangeOutputScreenCommand : public UndoCommand
{
public:
    ChangeOutputScreenCommand(OutputModel *model, int row, OutputScreen *entry, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

private:
    OutputModel *m_model = nullptr;
    int m_row = -1;
    int m_newScreenType = 0;
    QRect m_newScreenGeometry;
    QString m_newScreenName;
    int m_oldScreenType = 0;
    QRect m_oldScreenGeometry;
    QString m_oldScreenName;
};

// A background or mask picture (an empty file name clears it) with its
// preserve-ratio flag; undo restores the picture's own former file and flag.
class ChangeOutputPictureCommand : public UndoCommand
{
public:
    enum class Picture { Background, Mask };

    void undo() override;
    void redo() override;

protected:
    ChangeOutputPictureCommand(Picture picture, OutputModel *model, int row, const QString &fileName,
        bool preserveRatio, QUndoCommand *parent);

private:
    void apply(const QString &fileName, bool preserveRatio);

    Picture m_picture = Picture::Background;
    OutputModel *m_model = nullptr;
    int m_row = -1;
    QString m_oldFile;
    QString m_newFile;
    bool m_oldPreserveRatio = true;
    bool m_newPreserveRatio = true;
};

class ChangeOutputBackgroundCommand : public ChangeOutputPictureCommand
{
public:
    ChangeOutputBackgroundCommand(OutputModel *model, int row, const QString &fileName, bool preserveRatio,
        QUndoCommand *parent = nullptr);
};

class ChangeOutputMaskCommand : public ChangeOutputPictureCommand
{
public:
    ChangeOutputMaskCommand(OutputModel *model, int row, const QString &fileName, bool preserveRatio,
        QUndoCommand *parent = nullptr);
};

// --- Picture lists ----------------------------------------------------------------------

// Removes a picture from one of the model's picture lists, keeping a copy of
// the entry; undo appends it again as the last row. The entry is found again
// by its file name every time.
class RemoveOutputPictureEntryCommand : public UndoCommand
{
public:
    void undo() override;
    void redo() override;

    const BackgroundFilePath &entry() const { return m_file; }

protected:
    RemoveOutputPictureEntryCommand(bool background, OutputModel *model, int row);

private:
    FileListModel<BackgroundFilePath> &files() const;

    bool m_background = true;
    OutputModel *m_model = nullptr;
    BackgroundFilePath m_file;
};

class RemoveOutputBackgroundImageCommand : public RemoveOutputPictureEntryCommand
{
public:
    RemoveOutputBackgroundImageCommand(OutputModel *model, int row);
};

class RemoveOutputMaskImageCommand : public RemoveOutputPictureEntryCommand
{
public:
    RemoveOutputMaskImageCommand(OutputModel *model, int row);
};

// --- The document's output ratio ------------------------------------------------------------

// The aspect ratio the stage views show the outputs in. Carries the stage
// size's id but never merges (the base refuses): each change is a step.
class ChangeOutputRatioCommand : public UndoCommand
{
public:
    static const int Id = 7662;

    ChangeOutputRatioCommand(Document *document, int numerator, int denominator, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return Id; }

private:
    int m_newNumerator = 0;
    int m_newDenominator = 0;
    int m_oldNumerator = 0;
    int m_oldDenominator = 0;
};
