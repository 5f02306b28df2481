/*
 * Turns lists of rows into selections and back, and provides selection models that keep the
 * current index in step or refuse changes while locked. SelectionModel tests its lock, then passes
 * on to SynchedSelectionModel, which applies the selection before moving the current index.
 */
#include "document/selectionmodel.h"

#include <QtCore/QSet>

#include <algorithm>

QItemSelection rowRangesSelection(const QAbstractItemModel *model, QVector<int> rows)
{
    QItemSelection selection;
    if (!model)
        return selection;
    const int count = model->rowCount();
    // Sorting and removing repeats first lets the loop find runs by comparing neighbours. With 9
    // rows in the model, rows 7, 4, 3, 4, 5, 9 become 3, 4, 5, 7, 9 and give the ranges 3-5 and
    // 7-7; 9 is outside.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    int i = 0;
    while (i < rows.size()) {
        if (rows.at(i) < 0 || rows.at(i) >= count) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < rows.size() && rows.at(last + 1) == rows.at(last) + 1 && rows.at(last + 1) < count)
            ++last;
        selection.append(QItemSelectionRange(model->index(rows.at(i), 0), model->index(rows.at(last), 0)));
        i = last + 1;
    }
    return selection;
}

bool anyRowSelected(const QItemSelectionModel *selection, const QVector<int> &rows)
{
    const QAbstractItemModel *model = selection ? selection->model() : nullptr;
    if (!model)
        return false;
    QSet<int> asked;
    for (int row : rows) {
        if (row < 0 || row >= model->rowCount() || asked.contains(row))
            continue;
        asked.insert(row);
        if (selection->isRowSelected(row, QModelIndex()))
            return true;
    }
    return false;
}

SynchedSelectionModel::SynchedSelectionModel(QAbstractItemModel *model)
    : QItemSelectionModel(model)
{
}

void SynchedSelectionModel::select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command)
{
    QItemSelectionModel::select(selection, command);
    // A command without the Select flag, such as a plain Deselect or Clear, leaves the current
    // index where it was.
    if (command & QItemSelectionModel::Select) {
        const QModelIndex first = selection.isEmpty() ? QModelIndex() : QModelIndex(selection.first().topLeft());
        setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    }
}

SelectionModel::SelectionModel(QAbstractItemModel *model)
    : SynchedSelectionModel(model)
{
}

void SelectionModel::clear()
{
    if (!m_locked)
        QItemSelectionModel::clear();
}

void SelectionModel::reset()
{
    if (!m_locked)
        QItemSelectionModel::reset();
}

// The base wraps the index in a one-cell selection and calls the virtual overload below, so the
// current index follows here too.
void SelectionModel::select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command)
{
    if (!m_locked)
        QItemSelectionModel::select(index, command);
}

void SelectionModel::select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command)
{
    if (!m_locked)
        SynchedSelectionModel::select(selection, command);
}
