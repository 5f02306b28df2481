#pragma once

#include <QtGui/QIcon>
#include <QtWidgets/QStyledItemDelegate>

// The delegate of combo-box popups whose entries can be deleted: the
// highlighted deletable row shows a delete icon at its right end, and a press
// on it asks the owner to remove the row. Rows whose role Qt::UserRole + 100
// is true are fixed (the "None" entry of a picture list) and never ask.
class SelectionGroupDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SelectionGroupDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

Q_SIGNALS:
    // The delegate never removes anything itself.
    void removeRow(int row);

private:
    QIcon m_deleteIcon;
    // The right edge (one past the last column) of the last row painted; a
    // popup's rows all share it, and the click test needs it.
    mutable int m_lastRowRight = 0;
};
