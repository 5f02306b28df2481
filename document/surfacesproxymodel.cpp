#include "document/surfacesproxymodel.h"

#include "document/document.h"

SurfacesProxyModel::SurfacesProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // No sort column: the rows keep the document's order. Dynamic filtering
    // re-tests a row whenever the document reports a change of its data.
    setDynamicSortFilter(true);
}

int SurfacesProxyModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool SurfacesProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return !index.data(Document::IsFixtureRole).toBool();
}
