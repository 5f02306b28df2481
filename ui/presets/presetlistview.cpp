#include "ui/presets/presetlistview.h"

#include "ui/mainwindow/styleditemdelegate.h"

#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>

namespace {

// Between the name, the label and the button.
const int LabelGap = 6;

} // namespace

PresetListView::PresetListView(QWidget *parent)
    : QMappableListView(parent)
{
}

void PresetListView::focusInEvent(QFocusEvent *event)
{
    // The item view's own handling would make the first row current.
    QWidget::focusInEvent(event);
    viewport()->update();
}

QRect PresetListView::mappingLabelRect(const QModelIndex &index) const
{
    const QRect row = visualRect(index);
    const auto *delegate = qobject_cast<const StyledItemDelegate *>(itemDelegate(index));
    if (!delegate)
        return row.adjusted(2, 0, -2, 0);
    QStyleOptionViewItem option = viewOptions();
    option.rect = row;
    if (selectionModel() && selectionModel()->isSelected(index))
        option.state |= QStyle::State_Selected;
    const QRect room = delegate->roomAfterItemText(option, index);
    return room.adjusted(LabelGap, 0, -LabelGap, 0);
}

void PresetListView::paintEvent(QPaintEvent *event)
{
    // The rows as a list view draws them. The learn-mode overlays are drawn
    // here rather than by the mappable view, which puts each label at the
    // left of its row, over the preset's name.
    QListView::paintEvent(event);
    QAbstractItemModel *itemModel = model();
    if (!rootNode() || !itemModel || mappingEditionMode() == 0)
        return;
    QPainter painter(viewport());
    for (int row = 0; row < itemModel->rowCount(); ++row) {
        const QModelIndex index = itemModel->index(row, 0);
        const QRect rowRect = visualRect(index);
        if (!rowRect.intersects(event->rect()))
            continue;
        if (MappableControlNode *node = rowNode(index))
            paintNodeMappingOverlay(node, rowRect, mappingLabelRect(index), &painter, Qt::AlignRight | Qt::AlignTop);
    }
}
