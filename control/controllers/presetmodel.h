#pragma once

#include "control/controllers/preset.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QVariantList>
#include <QtCore/QVector>

class Document;
class MediaModel;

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
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    Document *document() const { return m_document; }
    QVector<Preset> &presets() { return m_presets; }
    const QVector<Preset> &presets() const { return m_presets; }
    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    int presetCounter() const { return m_presetCounter; }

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

Q_SIGNALS:
    void itemInserted(int row);
    void itemAboutToBeRemoved(int row);
    void itemRenamed(const QString &newName, const QString &oldName);

private:
    QString uniqueName(QString name);

    Document *m_document = nullptr;
    QVector<Preset> m_presets;
    QItemSelectionModel *m_selectionModel = nullptr;
    int m_presetCounter = 0;
    int m_selectingPreset = 0;
};
