#pragma once

#include <QtCore/QItemSelectionModel>

#include <memory>

class QProxyIndexMapper;

// The selection model of a view on a proxy model that follows a second,
// linked selection model: every selection made here is applied there, and
// this model always holds the linked selection mapped back. The current index
// is not linked.
class QProxyItemSelectionModel : public QItemSelectionModel
{
    Q_OBJECT
public:
    QProxyItemSelectionModel(QAbstractItemModel *viewModel, QItemSelectionModel *linkedSelectionModel,
        QObject *parent = nullptr);
    ~QProxyItemSelectionModel() override;

    void select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;

public Q_SLOTS:
    void sourceSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

private:
    // Replaces this model's own selection, never reaching the linked one.
    void followLinked();

    struct Private;
    std::unique_ptr<Private> d;
};
