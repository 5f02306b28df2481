#pragma once

#include "ui/control/qmappablewidget.h"

#include <QtWidgets/QListView>

#include <memory>
#include <vector>

class QAbstractItemModel;

// A list view whose rows each stand for control nodes of their own: the view
// keeps one mappable per top-level row of its model, which follows its row as
// rows come and go (a reset or a new layout of the model drops them all). In
// learn modes a bound row is covered with its nodes' overlay, a left press
// makes its nodes the learn target (a press on an unbound row clears the
// target) and the mouse is kept from the list; a right press opens a bound
// row's mapping menu. The view follows the learn mode from construction to
// destruction, whether or not any row is bound. Main thread only.
class QMappableRowListView : public QListView, public QMappableWidget
{
    Q_OBJECT

public:
    explicit QMappableRowListView(QWidget *parent = nullptr);
    ~QMappableRowListView() override;

    // The mappable side of a row of the model, made on first use and kept
    // until its row goes; null for no row or one that cannot be selected.
    MappableWidget *rowMappable(const QModelIndex &index);
    // The nodes of a row; empty for a row never bound.
    const NodeList &rowNodes(const QModelIndex &index) const;

    void setModel(QAbstractItemModel *model) override;
    // The learn clicks and the menu act on the row under the pointer.
    bool handleMappingMouseEvent(QEvent *event) override;

protected:
    // Where a row's overlay is painted: the row's rectangle.
    virtual QRect mappingOverlayRect(const QModelIndex &index) const;

    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Row;
    void dropRows();

    // By model row; null until a row's mappable is first asked for.
    std::vector<std::unique_ptr<Row>> m_rows;
    std::vector<QMetaObject::Connection> m_modelConnections;
};
