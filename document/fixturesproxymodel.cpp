#include "document/fixturesproxymodel.h"

#include "document/document.h"

FixturesProxyModel::FixturesProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // No sort column: the rows keep the document's order. Dynamic filtering
    // re-tests a row whenever the document reports a change of its data.
    setDynamicSortFilter(true);
}

bool FixturesProxyModel::isFixtureRow(int sourceRow) const
{
    const QAbstractItemModel *source = sourceModel();
    return source && source->index(sourceRow, 0).data(Document::IsFixtureRole).toBool();
}

int FixturesProxyModel::rowCount(const QModelIndex &) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return 0;
    int count = 0;
    const int rows = source->rowCount();
    for (int r = 0; r < rows; ++r) {
        if (isFixtureRow(r))
            ++count;
    }
    return count;
}

int FixturesProxyModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QModelIndex FixturesProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source || !proxyIndex.isValid() || !proxyIndex.model() || proxyIndex.row() < 0 || proxyIndex.column() < 0)
        return QModelIndex();
    int remaining = proxyIndex.row();
    const int rows = source->rowCount();
    for (int r = 0; r < rows; ++r) {
        if (!isFixtureRow(r))
            continue;
        if (remaining == 0)
            return source->index(r, 0);
        --remaining;
    }
    return QModelIndex();
}

QModelIndex FixturesProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source || !sourceIndex.isValid() || !sourceIndex.model() || sourceIndex.row() < 0
        || sourceIndex.column() < 0 || sourceIndex.row() >= source->rowCount() || !isFixtureRow(sourceIndex.row()))
        return QModelIndex();
    int p = -1;
    for (int r = 0; r <= sourceIndex.row(); ++r) {
        if (isFixtureRow(r))
            ++p;
    }
    return index(p, 0);
}

bool FixturesProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return !sourceParent.isValid() && isFixtureRow(sourceRow);
}
