#pragma once

#include <QtCore/QItemSelectionModel>
#include <QtCore/QVector>

// The given rows of column 0 as a selection of as few ranges as they allow:
// consecutive rows make one range. Rows in any order, a repeated row counts
// once, rows outside the model are left out. Selected in one call, a
// thousand rows are one selection change instead of a thousand.
QItemSelection rowRangesSelection(const QAbstractItemModel *model, QVector<int> rows);

// Whether any of the rows (of column 0) is selected; rows outside the model
// and repeated rows are allowed, and each row is asked once.
bool anyRowSelected(const QItemSelectionModel *selection, const QVector<int> &rows);

// A selection model whose current index follows each new selection: the
// top-left index of the first range selected (invalid for an empty
// selection). The current index moves without touching the selection, so no
// second selectionChanged follows.
class SynchedSelectionModel : public QItemSelectionModel
{
    Q_OBJECT
public:
    explicit SynchedSelectionModel(QAbstractItemModel *model);

    using QItemSelectionModel::select;

public Q_SLOTS:
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;
};

// The document selection model ("DocumentSelectionModel"): document rows,
// with a lock. While locked, every attempt to clear, reset or change the
// selection is ignored, so that nothing (a view, a command, a mode switch)
// moves it while an editor relies on it.
class SelectionModel : public SynchedSelectionModel
{
    Q_OBJECT
public:
    explicit SelectionModel(QAbstractItemModel *model);

    bool isLocked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }

public Q_SLOTS:
    void clear() override;
    void reset() override;
    void select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;

private:
    bool m_locked = false;
};
