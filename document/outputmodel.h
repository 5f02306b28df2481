#pragma once

#include "core/filepath.h"
#include "core/resourcemodels.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtCore/QVariantMap>
#include <QtCore/QVector>

class Document;
class OutputScreen;
class QIODevice;
class QPixmap;
class QUndoCommand;

// The list model of a document's outputs, one row per output in the order in
// which they are listed and saved, with the selection of outputs and the two
// lists of pictures outputs can use as background or mask (each with its
// built-in "None" row first). Owns its outputs.
//
// Two layers of edits: the edit operations (change..., setSelected...)
// compare, build an undo command and push it on the document's history,
// selection-wide ones inside one macro; the direct setters (setOutput...)
// are what the commands call: they change one output, announce its row and
// push nothing. Without a document (tests, tools) a command runs at once and
// is not kept.
//
// Main thread only.
class OutputModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // An output's active flag, the output itself ("const Output *"), and the
    // negation of the active flag.
    enum Roles { ActiveRole = Qt::UserRole + 7, OutputRole = Qt::UserRole + 8, InactiveRole = Qt::UserRole + 25 };

    // Dragged rows: a big-endian data stream of a list of int (a 32-bit
    // count, then the rows).
    static const char MimeType[];

    // The document passes itself for both.
    OutputModel(Document *document, QObject *parent);
    ~OutputModel() override;

    // --- Item model ---------------------------------------------------------------

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Renaming through the edit role pushes a command when the name differs.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    // A move between rows (never onto one) of rows of this model, each once,
    // pushes the reorder command; anything else is refused with false.
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // --- Members -------------------------------------------------------------------

    Document *document() const { return m_document; }
    const QVector<Output *> &outputs() const { return m_outputs; }
    // The output at a row, null outside the list.
    Output *output(int row) const;
    int rowOf(const Output *output) const;
    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    // The connected displays and the screens outputs can take.
    OutputDeviceModel &deviceModel() { return m_deviceModel; }
    const OutputDeviceModel &deviceModel() const { return m_deviceModel; }
    int extraDisplayCount() const { return m_deviceModel.extraDisplayCount(); }
    FileListModel<BackgroundFilePath> &backgroundFiles() { return m_backgroundFiles; }
    FileListModel<BackgroundFilePath> &maskFiles() { return m_maskFiles; }
    int projectorCounter() const { return m_projectorCounter; }
    int changeCounter() const { return m_changeCounter; }
    void changeCounterStep(bool up);

    // --- Outputs ----------------------------------------------------------------------

    // A new output, not yet in the model: "Main Projector" for the first one,
    // on the first free whole display other than the main one (else on the
    // main display); else "Projector %1" with the raised counter, marked as
    // set up by hand, without a display.
    Output *createOutput();
    // Direct insertion and removal, outside the history. The model owns the
    // inserted output (a row outside 0..rowCount() appends) and gives up the
    // taken one (null for a row outside the list).
    void insertOutput(int row, Output *output);
    Output *takeOutput(int row);
    // Removes and deletes every output and the user's pictures; the counter
    // goes back to 0. The history loses the steps that refer to outputs.
    void clear();
    // One undoable step "Remove Outputs" for the rows (any order).
    void removeOutputs(const QVector<int> &rows);
    // The selected rows; then the row after them (or the new last one)
    // becomes current.
    void removeSelectedOutputs();
    void removeOutputAt(int row);
    void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags flags);

    // --- Queries ------------------------------------------------------------------------

    bool hasSelection() const;
    // The first selected row, -1 without a selection. The selectedOutput...
    // queries read the first selected output and need a selection.
    int selectedRow() const;
    // Null without a selection.
    Output *selectedOutput() const;
    QSizeF selectedOutputScaledSize() const;
    bool selectedOutputPreserveRatio() const;
    bool selectedOutputFlipX() const;
    bool selectedOutputFlipY() const;
    // The row's position; (0, 0) and a log line for a row outside the list.
    QPointF outputPosition(int row) const;
    // The device model's index of the row's screen; the None screen's for an
    // output without one, placed on the desktop by hand, or a row outside the
    // list (with a log line).
    QModelIndex screenIndexOfOutput(int row) const;
    QModelIndex selectedOutputScreenIndex() const;
    // More of the first selected output, read as the output answers them.
    QString selectedOutputName() const;
    float selectedOutputScaledWidth() const;
    float selectedOutputScaledHeight() const;
    QPointF selectedOutputPosition() const;
    double selectedOutputRotation() const;
    double selectedOutputScale() const;
    int selectedOutputScreenType() const;
    QRect selectedOutputScreenGeometry() const;
    QSize selectedOutputScreenSize() const;
    QString selectedOutputScreenName() const;
    bool outputMatchesScreen(int row, OutputScreen *entry) const;
    // The screen an output coming back into the model takes; assigns nothing.
    OutputScreen *findScreenForOutput(Output *output) const;
    bool hasOutputOnMainDisplay() const;

    // --- Edit operations (undoable) -------------------------------------------------

    // On the selected rows, one macro each (none for the opacities, whose
    // commands merge instead).
    void setSelectedOutputsWidth(float width);
    void setSelectedOutputsHeight(float height);
    void setSelectedOutputsSize(double width, double height);
    void setSelectedOutputsPreserveRatio(bool preserveRatio);
    void setSelectedOutputsFlip(bool horizontal, bool vertical);
    void setSelectedOutputsBackground(const QString &fileName, bool preserveRatio);
    void setSelectedOutputsMask(const QString &fileName, bool preserveRatio);
    void setSelectedOutputsBackgroundOpacity(double opacity);
    void setSelectedOutputsMaskOpacity(double opacity);
    // On the first selected row; nothing without a selection.
    void setSelectedOutputScreen(OutputScreen *entry);
    void setSelectedOutputManuallySetup(bool manuallySetup);
    void setSelectedOutputName(const QString &name);

    // On one row; each pushes nothing when the value is already there
    // (background, mask and opacities always push).
    void changeOutputName(int row, const QString &name);
    void changeOutputStageWidth(int row, float width);
    void changeOutputStageHeight(int row, float height);
    void changeOutputStageSize(int row, double width, double height);
    void changeOutputPreserveRatio(int row, bool preserveRatio);
    void changeOutputFlip(int row, bool horizontal, bool vertical);
    // Nothing when the output already shows on that screen.
    void changeOutputScreen(int row, OutputScreen *entry);
    // Every output on the main display's whole screen goes to the None screen.
    void moveOutputsOffMainDisplay();
    // A new file is offered in the picture list first.
    void changeOutputBackground(int row, const QString &fileName, bool preserveRatio);
    void changeOutputMask(int row, const QString &fileName, bool preserveRatio);
    void changeOutputBackgroundOpacity(int row, double opacity);
    void changeOutputMaskOpacity(int row, double opacity);
    void changeOutputPosition(int row, const QPointF &position);
    void changeOutputRotation(int row, double rotation);
    void changeOutputScale(int row, double scale);
    void changeOutputEnabled(int row, bool enabled);

    // --- Direct setters (no history) -------------------------------------------------

    // Each changes the output at the row and announces the row with
    // dataChanged; a row outside the list is logged and ignored.
    void setOutputName(int row, const QString &name);
    void setOutputStageWidth(int row, float width);
    void setOutputStageHeight(int row, float height);
    void setOutputStageSize(int row, const QSizeF &size);
    // Puts back a size the output had, to the bit (see Output::SizeState).
    void restoreOutputSize(int row, const Output::SizeState &state);
    void setOutputFlipState(int row, bool horizontal, bool vertical);
    // The output remembers the described screen and takes its entry when the
    // device model has it; it is active exactly when the entry was found.
    void setOutputScreen(int row, int type, const QString &screenName, const QRect &geometry);
    void setOutputPosition(int row, const QPointF &position);
    void setOutputRotation(int row, double rotation);
    void setOutputScale(int row, double scale);
    void setOutputBackground(int row, const QString &fileName, bool preserveRatio);
    void setOutputMask(int row, const QString &fileName, bool preserveRatio);
    void setOutputBackgroundPixmap(int row, const QPixmap &pixmap);
    void setOutputBackgroundPreserveRatio(int row, bool preserveRatio);
    void setOutputMaskPixmap(int row, const QPixmap &pixmap);
    void setOutputMaskPreserveRatio(int row, bool preserveRatio);
    // These announce nothing.
    void setOutputPreserveRatio(int row, bool preserveRatio);
    void setOutputManuallySetup(int row, bool manuallySetup);
    void applySelectedOutputsPreserveRatio(bool preserveRatio);

    // --- The output set-up (outputs/setupfile.cpp) ------------------------------------

    // "outputs" (one output map per row), "backgrounds" and "masks" (the
    // user's pictures).
    QVariantMap toVariantMap() const;
    // Replaces the outputs and the user's pictures. The reader of a project
    // passes the version of the file being read. The history loses the steps
    // that refer to the outputs replaced.
    void fromVariantMap(const QVariantMap &map, int projectFileVersion = 5);
    // The set-up file (".koros"): the map alone, in a data stream of a fixed
    // version. Writing is all or nothing; reading a file that is not a whole
    // set-up returns false and changes nothing.
    bool writeSetupFile(const QString &fileName) const;
    bool readSetupFile(const QString &fileName);

Q_SIGNALS:
    void positionChanged(int row);
    void rotationChanged(int row);
    void scaleChanged(int row);
    void backgroundChanged(int row);
    void backgroundOpacityChanged(int row);
    void maskChanged(int row);
    void maskOpacityChanged(int row);
    void enabledChanged(int row);
    // The on-off button of the output list.
    void changeEnableState(const QModelIndex &index, bool enabled);
    // Stage size before and after a size command step.
    void normalizedSizeChanged(int row, QSizeF oldSize, QSizeF newSize);

public Q_SLOTS:
    // Shows every output's window again (or removes it) after a change of
    // the output preview.
    void updateOutputs();
    // Matches every output to the screens again after the displays changed.
    void outputDevicesUpdated();
    // Picture lists: removal clears the picture on every output that uses it,
    // as one undoable step; reloading reads the file again for those outputs.
    void removeBackgroundImage(int row);
    void removeMaskImage(int row);
    void reloadBackgroundImage(int row);
    void reloadMaskImage(int row);
    void enableStateChange(const QModelIndex &index, bool enabled);

private:
    friend class AddOutputCommand;
    friend class RemoveOutputCommand;
    friend class RemoveOutputsCommand;
    friend class ChangeOutputOrderCommand;

    enum class Picture { Background, Mask };

    // Hands the command to the document's history, or runs and drops it
    // when there is no document.
    void push(QUndoCommand *command);
    void beginMacro(const QString &text);
    void endMacro();
    // The rows of selectedRows(0), in selection order.
    QVector<int> selectedRowList() const;
    // The output at the row, or null with a log line naming the caller.
    Output *checkedOutput(int row, const char *function) const;
    void emitRowChanged(int row);
    void deleteOutputs();
    // Outputs replaced outside the history leave its steps pointing at the
    // wrong outputs: they are dropped, and the project counts as changed.
    void dropHistory();
    void changeOutputPicture(Picture picture, int row, const QString &fileName, bool preserveRatio);
    void removePicture(Picture picture, int row);
    void reloadPicture(Picture picture, int row);

    Document *m_document = nullptr;
    QVector<Output *> m_outputs;
    QItemSelectionModel *m_selectionModel = nullptr;
    OutputDeviceModel m_deviceModel{this};
    FileListModel<BackgroundFilePath> m_backgroundFiles;
    FileListModel<BackgroundFilePath> m_maskFiles;
    int m_projectorCounter = 1;
    int m_changeCounter = 0;
};
