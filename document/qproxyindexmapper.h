#pragma once

#include <QtCore/QAbstractProxyModel>
#include <QtCore/QItemSelection>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QAbstractItemModel;

// Maps indexes and selections between two models joined by chains of proxy
// models: down the view model's chain to where it meets the linked model's
// chain, then up that one. The chains are found once, at construction; a proxy
// destroyed later makes every mapping through its chain empty.
class QProxyIndexMapper : public QObject
{
    Q_OBJECT
public:
    QProxyIndexMapper(QAbstractItemModel *viewModel, QAbstractItemModel *linkedModel, QObject *parent = nullptr);
    ~QProxyIndexMapper() override;

    QItemSelection mapSelectionToLinked(const QItemSelection &selection) const;
    QItemSelection mapSelectionFromLinked(const QItemSelection &selection) const;
    QModelIndex mapToLinked(const QModelIndex &index) const;
    QModelIndex mapFromLinked(const QModelIndex &index) const;

    // Only the ranges whose corners are valid, share a parent and are in order.
    static QItemSelection validRanges(const QItemSelection &selection);

private:
    QPointer<QAbstractItemModel> m_viewModel;
    QPointer<QAbstractItemModel> m_linkedModel;
    // From the view model towards its sources.
    QList<QPointer<QAbstractProxyModel>> m_viewChain;
    // From the meeting point up to the linked model.
    QList<QPointer<QAbstractProxyModel>> m_linkedChain;
};
