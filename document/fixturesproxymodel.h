#pragma once

#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QVector>

class Document;

// The rows of the fixture list: the document's fixture items (fixtures,
// fixture lines and groups marked as fixture groups, the rows whose
// Document::IsFixtureRole is true) in document order, in one column.
//
// Both mappings and the row count read a list of the document's fixture rows,
// built by walking the document's rows from the top and asking each for the
// role. Any change of the document's rows (insertion, removal, move, layout
// change, reset) drops the list before the base class passes the change on,
// and a data change of a row whose role no longer matches the list drops it
// too, so the mappings always agree with the document. The base class filters
// on the same role, which keeps its own row bookkeeping (and so the
// insertions, removals and data changes it passes on to the views, and the
// persistent indexes it updates) in step with them.
class FixturesProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit FixturesProxyModel(QObject *parent = nullptr);

    // Follows the source's row changes ahead of the base class, then hands
    // the source to it.
    void setSourceModel(QAbstractItemModel *sourceModel) override;

    // The number of fixture rows of the document, whatever the parent: the
    // list has no levels.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Proxy row p is the document's (p + 1)-th fixture row, at column 0; an
    // invalid index, a negative column or a row past the fixtures maps to an
    // invalid index.
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    // A fixture row of the document maps to its place among the fixture rows,
    // at column 0; any other row, and an invalid index, to an invalid index.
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool isFixtureRow(int sourceRow) const;
    // The source rows of the fixture items, ascending; rebuilt when dropped.
    const QVector<int> &fixtureRows() const;
    void dropFixtureRows() { m_rowsValid = false; }
    void checkChangedRows(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    // The source when it is a document, else null; used while it is still
    // the source (a destroyed source leaves an empty model in its place).
    const Document *m_document = nullptr;
    mutable QVector<int> m_rows;
    mutable bool m_rowsValid = false;
    QVector<QMetaObject::Connection> m_sourceConnections;
};
