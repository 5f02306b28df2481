#pragma once

#include "control/controllers/preset.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QVariantList>
#include <QtCore/QVector>

class Document;
class MediaModel;
class PresetController;

// The ordered list of the project's presets and the item model the preset
// panel shows. Its direct operations push nothing; the document and the
// preset undo commands call them. Main thread only.
class PresetModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The document passes itself for both.
    PresetModel(Document *document, QObject *parent);
    ~PresetModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // A new name through Qt::EditRole pushes one rename step unless the name
    // test finds it taken (then nothing changes, still true).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    // Carries the row of the first index only.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    // Moves of one row within the list, between items or at the end.
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    Document *document() const { return m_document; }
    QVector<Preset> &presets() { return m_presets; }
    const QVector<Preset> &presets() const { return m_presets; }
    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    int presetCounter() const { return m_presetCounter; }
    PresetController *controller() const { return m_controller; }

    // Undoable operations. The named form captures the document under a
    // free name (the name followed by " 3", " 4"... when taken) and hands the
    // final name back; the plain form names it "Preset N".
    void addPreset(QString &name);
    void addPreset();
    void setPresetName(int row, const QString &name);
    // Removes the preset with the mappings only it needs; nothing outside the list.
    void deletePreset(int row);

    // Direct operations.
    void insertPreset(int row, const Preset &preset);
    void removePreset(int row);
    void renamePreset(int row, const QString &name);
    // The first preset whose name begins with the text, letter case ignored;
    // null when none does.
    Preset *presetByName(const QString &name);
    // Removes every preset; the automatic numbering starts again.
    void clear();

    // The stored form, one map per preset in row order.
    QVariantList toVariantList() const;
    // Replaces the presets by the stored ones, names made unique. Always true.
    // The reader of a project passes the version of the file being read:
    // files up to version 3 allowed equal surface names, which are renamed.
    bool fromVariantList(const QVariantList &list, MediaModel *media);
    bool fromVariantList(const QVariantList &list, MediaModel *media, int projectFileVersion);

    // Row announcements of the preset commands, one row at a time.
    void beginPresetInsertion(int row) { beginInsertRows(QModelIndex(), row, row); }
    void endPresetInsertion() { endInsertRows(); }
    void beginPresetRemoval(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void endPresetRemoval() { endRemoveRows(); }
    // Row i takes the preset of row order[i]; persistent indexes (the
    // selection among them) follow their presets. Anything but a permutation
    // of every row is refused (false).
    bool applyOrder(const QVector<int> &order);

    // While above 0 the model itself is changing the selection.
    int selectingPreset() const { return m_selectingPreset; }
    void setSelectingPreset(bool selecting);

public Q_SLOTS:
    // Recalls a preset through the document (one "Use Preset" step unless a
    // recall from controls is under way); nothing for a row outside the list
    // or equal to the previous one.
    void usePreset(int index, int previousIndex);
    // Applies the preset at once, without undo, and selects its row.
    void _usePreset(int idx);
    // Replaces the preset of the row by the document's state, keeping its name.
    void updatePreset(const QModelIndex &idx);

Q_SIGNALS:
    void itemInserted(int row);
    void itemAboutToBeRemoved(int row);
    void itemRenamed(const QString &newName, const QString &oldName);

private:
    QString uniqueName(QString name);

    Document *m_document = nullptr;
    QVector<Preset> m_presets;
    QItemSelectionModel *m_selectionModel = nullptr;
    PresetController *m_controller = nullptr;
    int m_presetCounter = 0;
    int m_selectingPreset = 0;
};
