/*
 * Narrows a source model to its fixture rows through a cached, ascending list of source row
 * numbers. The row count and both mappings ask fixtureRows(), which rebuilds the list on demand
 * after a source signal has marked it stale. isFixtureRow is the single test behind the list, the
 * base class's filter and the check of changed rows, so these cannot disagree about a row. The
 * connections made in setSourceModel must stay ahead of the base class's own.
 */
#include "document/fixturesproxymodel.h"

#include "document/document.h"

#include <algorithm>

FixturesProxyModel::FixturesProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // No sort column: the rows keep the document's order. Dynamic filtering
    // re-tests a row whenever the document reports a change of its data.
    setDynamicSortFilter(true);
}

bool FixturesProxyModel::isFixtureRow(int sourceRow) const
{
    // Each row a change reaches is tested twice (here and by the base
    // class): a document's rows are told without an index and a variant.
    if (m_document && sourceModel() == m_document)
        return m_document->isFixtureItem(sourceRow);
    // Other models are asked through the role. Without a source, or when the role yields no value,
    // the row is not a fixture row.
    const QAbstractItemModel *source = sourceModel();
    return source && source->index(sourceRow, 0).data(Document::IsFixtureRole).toBool();
}

void FixturesProxyModel::setSourceModel(QAbstractItemModel *source)
{
    // Only the stored connections are cut. A blanket disconnect from the old source would also
    // remove those the base class made for itself.
    for (const QMetaObject::Connection &connection : qAsConst(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    dropFixtureRows();
    // Null for a source that is not a Document, which sends isFixtureRow down the role path.
    m_document = qobject_cast<const Document *>(source);
    // Connected before the base class connects its own handlers, so the list
    // is dropped before the views hear of the change and ask again.
    if (source) {
        // Both the "about to" and the finished signal drop the list: if a view asks between the
        // two, the list is rebuilt from the old rows and must be dropped again.
        m_sourceConnections
            << connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, &FixturesProxyModel::dropFixtureRows)
            << connect(source, &QAbstractItemModel::rowsInserted, this, &FixturesProxyModel::dropFixtureRows)
            << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &FixturesProxyModel::dropFixtureRows)
            << connect(source, &QAbstractItemModel::rowsRemoved, this, &FixturesProxyModel::dropFixtureRows)
            << connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, &FixturesProxyModel::dropFixtureRows)
            << connect(source, &QAbstractItemModel::rowsMoved, this, &FixturesProxyModel::dropFixtureRows)
            << connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, &FixturesProxyModel::dropFixtureRows)
            << connect(source, &QAbstractItemModel::layoutChanged, this, &FixturesProxyModel::dropFixtureRows)
            << connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &FixturesProxyModel::dropFixtureRows)
            << connect(source, &QAbstractItemModel::modelReset, this, &FixturesProxyModel::dropFixtureRows)
            << connect(source, &QAbstractItemModel::dataChanged, this, &FixturesProxyModel::checkChangedRows)
            << connect(source, &QObject::destroyed, this, &FixturesProxyModel::dropFixtureRows);
    }
    QSortFilterProxyModel::setSourceModel(source);
}

const QVector<int> &FixturesProxyModel::fixtureRows() const
{
    // A separate flag, not an empty list, marks staleness, so a source without fixtures is not
    // walked again at each call.
    if (m_rowsValid)
        return m_rows;
    m_rows.clear();
    if (const QAbstractItemModel *source = sourceModel()) {
        const int rows = source->rowCount();
        // Walking upwards keeps the list sorted, which the binary searches in checkChangedRows and
        // mapFromSource rely on. Fixtures at source rows 1, 3 and 4 give the list 1, 3, 4.
        for (int r = 0; r < rows; ++r) {
            if (isFixtureRow(r))
                m_rows.append(r);
        }
    }
    m_rowsValid = true;
    return m_rows;
}

void FixturesProxyModel::checkChangedRows(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!m_rowsValid)
        return;
    // A change without a usable top-level position cannot be checked row by row, so the whole list
    // goes.
    if (!topLeft.isValid() || topLeft.parent().isValid()) {
        dropFixtureRows();
        return;
    }
    const int last = bottomRight.isValid() ? bottomRight.row() : topLeft.row();
    for (int r = topLeft.row(); r <= last; ++r) {
        // With the list 1, 3 and a change of rows 2 to 3, row 2 having become a fixture, the test
        // says true and the search false, so the list is dropped. Changes that leave the role
        // alone keep it.
        if (isFixtureRow(r) != std::binary_search(m_rows.cbegin(), m_rows.cend(), r)) {
            dropFixtureRows();
            return;
        }
    }
}

int FixturesProxyModel::rowCount(const QModelIndex &) const
{
    return fixtureRows().size();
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
    const QVector<int> &rows = fixtureRows();
    // The index may date from before the list was rebuilt shorter. With 1, 3, 4, proxy row 2 gives
    // source row 4 and proxy row 3 gives nothing.
    if (proxyIndex.row() >= rows.size())
        return QModelIndex();
    return source->index(rows.at(proxyIndex.row()), 0);
}

QModelIndex FixturesProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source || !sourceIndex.isValid() || !sourceIndex.model() || sourceIndex.row() < 0
        || sourceIndex.column() < 0 || sourceIndex.row() >= source->rowCount())
        return QModelIndex();
    const QVector<int> &rows = fixtureRows();
    const auto found = std::lower_bound(rows.cbegin(), rows.cend(), sourceIndex.row());
    // lower_bound finds the first entry not below the row, so equality must be checked. In 1, 3,
    // 4, source row 3 maps to proxy row 1; source row 2 also lands on 3 and is rejected.
    if (found == rows.cend() || *found != sourceIndex.row())
        return QModelIndex();
    return index(int(found - rows.cbegin()), 0);
}

bool FixturesProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // Rows below another item are refused, as the list has top-level rows only.
    return !sourceParent.isValid() && isFixtureRow(sourceRow);
}
