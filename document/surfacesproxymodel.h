#pragma once

#include <QtCore/QSortFilterProxyModel>

class Document;

// The rows of the surface list: the document's rows without the fixture items
// (fixtures, fixture lines, fixture groups), in document order. A row whose
// fixture flag changes joins or leaves the list at once. The filtering is
// left to QSortFilterProxyModel, so that insertions, removals, moves and data
// changes of the document reach the views in the proxy's own row numbers.
class SurfacesProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit SurfacesProxyModel(QObject *parent = nullptr);

    // Asks a document source for its rows' fixture flag directly.
    void setSourceModel(QAbstractItemModel *sourceModel) override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    // The source when it is a document, else null; used while it is still
    // the source (a destroyed source leaves an empty model in its place).
    const Document *m_document = nullptr;
};
