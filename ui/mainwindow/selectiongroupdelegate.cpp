/*
 * Reserves a strip at the right end of each row and gives the style and the base class only the
 * rest. Painting and hit testing take the icon's rectangle from one helper, so the two agree.
 * Painting also stores the row's right edge, which the mouse handling reads later, so a row must
 * have been painted before its icon can be hit.
 */
#include "ui/mainwindow/selectiongroupdelegate.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

namespace {

// The button's background covers the rightmost 22 pixels of the row; the
// 16-pixel icon sits 3 pixels in from the row's right end.
const int ButtonAreaWidth = 22;
const int FixedRowRole = Qt::UserRole + 100;

QRect deleteSlot(int right, int top, int bottom)
{
    // Both corners are inclusive: with right = 200 the slot covers columns 181 to 196, 16 pixels.
    return QRect(QPoint(right - 19, top), QPoint(right - 4, bottom));
}

bool isFixedRow(const QModelIndex &index)
{
    // A row without data for this role gives an invalid variant, which reads as false, so rows are
    // deletable unless marked.
    return index.data(FixedRowRole).toBool();
}

} // namespace

SelectionGroupDelegate::SelectionGroupDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_deleteIcon(QStringLiteral(":combo_delete.png"))
{
}

void SelectionGroupDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int right = opt.rect.x() + opt.rect.width();
    m_lastRowRight = right;
    const QRect buttonArea(QPoint(right - ButtonAreaWidth, opt.rect.top()), QPoint(right - 1, opt.rect.bottom()));
    const bool selected = opt.state & QStyle::State_Selected;

    // The style draws only in the narrowed rectangle below, so the strip's highlight or background
    // has to be filled here.
    if (opt.showDecorationSelected && selected) {
        QPalette::ColorGroup group = QPalette::Disabled;
        if (opt.state & QStyle::State_Enabled)
            group = (opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        painter->fillRect(buttonArea, opt.palette.brush(group, QPalette::Highlight));
    } else if (opt.backgroundBrush.style() != Qt::NoBrush) {
        // A textured brush is aligned to the strip; the old origin is put back because the
        // caller's painter is used again afterwards.
        const QPointF oldOrigin = painter->brushOrigin();
        painter->setBrushOrigin(buttonArea.topLeft());
        painter->fillRect(buttonArea, opt.backgroundBrush);
        painter->setBrushOrigin(oldOrigin);
    }
    if (!isFixedRow(index) && selected)
        m_deleteIcon.paint(painter, deleteSlot(right, opt.rect.top(), opt.rect.bottom()), Qt::AlignCenter);

    painter->save();
    opt.rect.setRight(opt.rect.right() - ButtonAreaWidth);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    painter->restore();
}

QSize SelectionGroupDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The strip is added to the width so that it takes no room from the text.
    size.setWidth(size.width() + ButtonAreaWidth);
    size.setHeight(24);
    return size;
}

void SelectionGroupDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    opt.rect.setRight(opt.rect.right() - ButtonAreaWidth);
    QStyledItemDelegate::updateEditorGeometry(editor, opt, index);
}

bool SelectionGroupDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (press || event->type() == QEvent::MouseButtonDblClick) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (!deleteSlot(m_lastRowRight, option.rect.top(), option.rect.bottom())
                 .contains(mouse->localPos().toPoint()))
            return false;
        // A double click arrives as a press and then this event, so only the press asks, and one
        // double click removes one row.
        if (press && !isFixedRow(index))
            Q_EMIT removeRow(index.row());
        // Fixed rows swallow the click too.
        return true;
    }
    QStyleOptionViewItem opt = option;
    opt.rect.setRight(opt.rect.right() - ButtonAreaWidth);
    return QStyledItemDelegate::editorEvent(event, model, opt, index);
}
