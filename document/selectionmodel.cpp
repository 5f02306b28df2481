#include "document/selectionmodel.h"

SynchedSelectionModel::SynchedSelectionModel(QAbstractItemModel *model)
    : QItemSelectionModel(model)
{
}

void SynchedSelectionModel::select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command)
{
    QItemSelectionModel::select(selection, command);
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
