#pragma once

#include "ui/mainwindow/styleditemdelegate.h"

#include <QtCore/QRect>
#include <QtGui/QColor>

class QFont;

// The media list's rows: section headers as dark bands whose rounded rims
// enclose each section, media rows as the styled rows with a badge counting
// the media's users and a line under the row, all drawn from the roles of
// the media list's section model. A press on the badge selects the surfaces
// using the media instead of the row.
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

    // The capsule of a row's badge for a count of users written in the font:
    // it ends 11 pixels before the row's right edge and is as much wider as
    // the count's text. Painting and the press test both take it from the
    // row they are given, so neither depends on which row was drawn last.
    static QRect badgeRect(const QRect &row, const QFont &font, int users);

Q_SIGNALS:
    void selectSurfaceUsingVisual(QModelIndex index);

private:
    void paintHeader(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
