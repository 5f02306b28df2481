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

void SurfacesProxyModel::setSourceModel(QAbstractItemModel *source)
{
    m_document = qobject_cast<const Document *>(source);
    QSortFilterProxyModel::setSourceModel(source);
}

bool SurfacesProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // A change of many rows (a recall renaming hundreds of quads) tests each
    // of them: a document's rows are told without an index and a variant.
    if (m_document && sourceModel() == m_document && !sourceParent.isValid())
        return !m_document->isFixtureItem(sourceRow);
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return !index.data(Document::IsFixtureRole).toBool();
}
