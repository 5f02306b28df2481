#pragma once

#include "ui/control/qmappablelistview.h"

class Document;
class QMenu;
class SurfaceDelegate;

// The surface list: the document's surfaces through its surface proxy, one per
// row, with the selection shared with every other list of the document. The
// delegate's icon clicks become visibility, lock and expand changes written
// through the model (the document turns them into undo steps); rows are moved
// and put into groups by dragging; the icon column never selects nor drags.
class SurfaceListView : public QMappableListView
{
    Q_OBJECT
public:
    explicit SurfaceListView(QWidget *parent = nullptr);

    void setSelectionModel(QItemSelectionModel *selectionModel) override;

    // Set by the owner; not owned.
    Document *document = nullptr;

    // Where the dragged rows land: before proxy row dropRow (the row count:
    // after the last), inside the group at proxy row dropParentRow (-1: top
    // level). Computed at each drag move and at the drop.
    int dropRow = 0;
    int dropParentRow = -1;

Q_SIGNALS:
    void removeSelectedItems();

public Q_SLOTS:
    void selectionChange(const QItemSelection &selected, const QItemSelection &deselected);
    void selectAll() override;
    void visibilityStateChanged(const QModelIndex &index);
    void switchLockedState(const QModelIndex &index);
    void expandedStateChanged(const QModelIndex &index, bool value);
    void onGroupSelectedSurfaces();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
        const QEvent *event = nullptr) const override;

private:
    void updateDropPosition(const QPoint &point);
    // The proxy row of the group that holds the given proxy row, -1 at the
    // top level.
    int parentProxyRow(int row) const;
    QModelIndexList toggleTargets(const QModelIndex &index) const;

    QMenu *contextMenu = nullptr;
    SurfaceDelegate *delegate = nullptr;
};
