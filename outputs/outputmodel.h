#pragma once

#include "document/filepath.h"
#include "document/resourcemodels.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QVariantMap>

class Document;
class Output;

// The list model of a document's outputs, one row per output in the order in
// which they are listed and saved, with the selection of outputs and the two
// lists of pictures outputs can use as background or mask. Owns its outputs.
// Main thread only.
class OutputModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // An output's active flag, the output itself ("const Output *"), and the
    // negation of the active flag.
    enum Roles { ActiveRole = Qt::UserRole + 7, OutputRole = Qt::UserRole + 8, InactiveRole = Qt::UserRole + 25 };

    // The document passes itself for both.
    OutputModel(Document *document, QObject *parent);
    ~OutputModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    Document *document() const { return m_document; }
    const QList<Output *> &outputs() const { return m_outputs; }
    Output *output(int row) const;
    int rowOf(const Output *output) const;
    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    FileListModel<BackgroundFilePath> &backgroundFiles() { return m_backgroundFiles; }
    FileListModel<BackgroundFilePath> &maskFiles() { return m_maskFiles; }
    int projectorCounter() const { return m_projectorCounter; }

    // A new output, not yet in the model: "Main Projector" for the first one,
    // else "Projector %1" with the raised counter, marked as set up by hand.
    Output *newOutput();
    // For the add and remove commands: the model owns the inserted output and
    // gives up the taken one.
    void insertOutput(int row, Output *output);
    Output *takeOutput(int row);
    // Removes and deletes every output and the user's pictures; the counter
    // goes back to 0.
    void clear();
    void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags flags);
    bool hasSelection() const;

    // The output set-up: "outputs", "backgrounds", "masks".
    QVariantMap toVariantMap() const;
    // The reader of a project passes the version of the file being read.
    void fromVariantMap(const QVariantMap &map, int projectFileVersion = 5);

Q_SIGNALS:
    void positionChanged(int row);
    void rotationChanged(int row);
    void scaleChanged(int row);
    void backgroundChanged(int row);
    void backgroundOpacityChanged(int row);
    void maskChanged(int row);
    void maskOpacityChanged(int row);
    void enabledChanged(int row);
    void normalizedSizeChanged(int row, QSizeF oldSize, QSizeF newSize);

public Q_SLOTS:
    // Re-applies every output's window and screen state.
    void updateOutputs();

private:
    Document *m_document = nullptr;
    QList<Output *> m_outputs;
    QItemSelectionModel *m_selectionModel = nullptr;
    FileListModel<BackgroundFilePath> m_backgroundFiles;
    FileListModel<BackgroundFilePath> m_maskFiles;
    int m_projectorCounter = 1;
    int m_changeCounter = 0;
};
