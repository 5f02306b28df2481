#pragma once

#include "ui/mainwindow/styleditemdelegate.h"

#include <QtGui/QColor>

// The media list's rows: section headers as dark bands whose rounded rims
// enclose each section, media rows as the styled rows with a badge counting
// the media's users and a line under the row. A press on the badge selects
// the surfaces using the media instead of the row.
class MediaDelegate : public StyledItemDelegate
{
    Q_OBJECT

public:
    explicit MediaDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // The fill of header rows.
    QColor headerColor = QColor(31, 31, 31);
    // The right edge of the row last painted with a badge; the badge hit test
    // uses it (all rows of the list share it). Written while painting.
    mutable int badgeRight = 0;

Q_SIGNALS:
    void selectSurfaceUsingVisual(QModelIndex index);

private:
    void paintHeader(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
