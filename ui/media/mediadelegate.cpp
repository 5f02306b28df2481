#include "ui/media/mediadelegate.h"

#include "ui/media/mediasectionmodel.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextOption>

#include <cmath>

namespace {

const QColor HeaderTextColor(193, 193, 193);
const QColor RimColor(84, 84, 84);
const QColor BadgeColor(139, 139, 139);
const QColor BadgeTextColor(52, 52, 52);
const QColor RowLineColor(84, 84, 84);

// The shape whose outline and fill cover the pixels from (x1, y1) to (x2, y2),
// both included: an outlined QRect covers one pixel more than its size.
QRect covering(int x1, int y1, int x2, int y2)
{
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

// The two ellipses and the band between them that round off a section's
// edge at row y: the opening rim at a header's bottom, the closing rim at the
// top of the next header.
void paintRim(QPainter *painter, int left, int right, int y, bool opening, bool singleRatio)
{
    const int lift = singleRatio ? 0 : 1;
    painter->drawEllipse(covering(left, y - 5 + lift, left + 9, y + 4 + lift));
    painter->drawEllipse(covering(right - 9, y - 5 + lift, right, y + 4 + lift));
    if (opening)
        painter->drawRect(covering(left + 5, y - 5, right - 6, y + lift));
    else
        painter->drawRect(covering(left + 5, y, right - 6, y + 5 + lift));
}

int middleOf(const QRect &rect)
{
    return (rect.top() + rect.bottom()) / 2;
}

} // namespace

MediaDelegate::MediaDelegate(QObject *parent)
    : StyledItemDelegate(parent)
{
}

void MediaDelegate::paintHeader(QPainter *painter, const QStyleOptionViewItem &opt, const QModelIndex &index) const
{
    const QRect rect = opt.rect;
    painter->save();
    painter->fillRect(rect, headerColor);
    painter->setPen(HeaderTextColor);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, opt.text);

    painter->setPen(RimColor);
    painter->setBrush(RimColor);
    QPainterPath clip;
    clip.addRect(QRectF(rect.left(), rect.top(), rect.right() - rect.left() + 1, rect.bottom() - rect.top() + 1));
    painter->setClipPath(clip, Qt::ReplaceClip);

    const int category = index.data(MediaSectionModel::CategoryRole).toInt();
    const bool singleRatio = !painter->device() || painter->device()->devicePixelRatio() == 1;
    // Each header opens its own section and closes the one above; the first
    // has none above, the end marker none below.
    if (category != 0 && category != -1)
        paintRim(painter, rect.left(), rect.right(), rect.bottom(), true, singleRatio);
    if (category != 0)
        paintRim(painter, rect.left(), rect.right(), rect.top(), false, singleRatio);
    painter->restore();
}

void MediaDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (index.data(MediaSectionModel::HeaderRole).toBool()) {
        paintHeader(painter, opt, index);
        return;
    }

    const QRect rect = opt.rect;
    // The badge's count is written upright, whether the name is or not.
    const QFont badgeFont = opt.font;
    opt.font.setStyle(index.data(MediaSectionModel::OnlineRole).toBool() ? QFont::StyleNormal : QFont::StyleItalic);
    StyledItemDelegate::paint(painter, opt, index);

    const int users = index.data(MediaSectionModel::UserCountRole).toInt();
    if (users > 0) {
        painter->save();
        painter->setPen(BadgeColor);
        painter->setBrush(BadgeColor);
        const QRect badge = badgeRect(rect, badgeFont, users);
        const int l = badge.left();
        const int r = badge.right();
        const int t = badge.top();
        const int b = badge.bottom();
        painter->drawEllipse(covering(l, t, l + 15, b));
        painter->drawEllipse(covering(r - 15, t, r, b));
        const QRect band = covering(l + 8, t, r - 8, b);
        painter->drawRects(&band, 1);
        painter->setPen(BadgeTextColor);
        painter->drawText(QRectF(l + 8, t + 2, r - l - 15, 12), QString::number(users), QTextOption());
        painter->restore();
    }
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), RowLineColor);
}

QRect MediaDelegate::badgeRect(const QRect &row, const QFont &font, int users)
{
    const int w = QFontMetrics(font).horizontalAdvance(QString::number(users));
    const int r = row.right();
    const int m = middleOf(row);
    return QRect(QPoint(r - w - 26, m - 8), QPoint(r - 11, m + 7));
}

QSize MediaDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QSize base = StyledItemDelegate::sizeHint(opt, index);
    int height = base.height() + 2;
    if (index.data(MediaSectionModel::HeaderRole).toBool()) {
        const int category = index.data(MediaSectionModel::CategoryRole).toInt();
        height = category == -1 ? 5 : category == 0 ? base.height() + 5 : base.height() + 10;
    }
    return QSize(base.width(), height);
}

bool MediaDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
    const QModelIndex &index)
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int users = index.data(MediaSectionModel::UserCountRole).toInt();
    if (users > 0 && event->type() == QEvent::MouseButtonPress) {
        // The capsule and the 5 pixels right of it take the press.
        const QRect hit = badgeRect(opt.rect, opt.font, users).adjusted(0, 0, 16, 0);
        const QPointF local = static_cast<QMouseEvent *>(event)->localPos();
        if (hit.contains(QPoint(int(std::lround(local.x())), int(std::lround(local.y()))))) {
            Q_EMIT selectSurfaceUsingVisual(index);
            return true;
        }
    }
    return StyledItemDelegate::editorEvent(event, model, option, index);
}
