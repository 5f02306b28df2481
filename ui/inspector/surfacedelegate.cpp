/*
 * Draws surface rows and turns mouse and key input on them into signals or mapping commands. A
 * row's state is read from the document's roles on every call; the delegate itself keeps just
 * icons and a cache of label sizes. The zone helpers tie drawing and clicking together, so paint
 * and editorEvent have to agree on them. layoutLabel likewise serves both paint and sizeHint, so a
 * row is measured with the layout it is drawn with.
 */
#include "ui/inspector/surfacedelegate.h"

#include "control/mapping/mappablewidget.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingmanager.h"
#include "document/document.h"
#include "ui/control/qwidgetmappingmenu.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>

namespace {

// Zones of a row, from its rectangle (inclusive corners) and depth.
QRect eyeZone(const QRect &r) { return QRect(QPoint(r.left() + 3, r.top()), QPoint(r.left() + 18, r.bottom())); }
// Inclusive corners make this 16 pixels wide: for a row starting at x 0 it spans 23 to 38, clear
// of the eye at 3 to 18.
QRect lockPaintZone(const QRect &r) { return QRect(QPoint(r.left() + 23, r.top()), QPoint(r.left() + 38, r.bottom())); }
// For hit tests, one pixel left of the painted zone: 22 to 37 for a row starting at x 0.
QRect lockClickZone(const QRect &r) { return QRect(QPoint(r.left() + 22, r.top()), QPoint(r.left() + 37, r.bottom())); }
QRect arrowZone(const QRect &r, int depth)
{
    // At depth 2 in a row starting at x 0 this is 44 + 32, so the zone spans 76 to 85. It is
    // computed for rows that are not groups too; the list's slot then writes the expanded state to
    // groups only.
    const int x = r.left() + SurfaceDelegate::iconColumnWidth + SurfaceDelegate::indentWidth * depth;
    return QRect(QPoint(x, r.top()), QPoint(x + 9, r.bottom()));
}
QRect selectZone(const QRect &r)
{
    // A row whose right edge is 299 gives x 245 to 298, which is 54 pixels. The trimmed top and
    // bottom keep the box off the separator line.
    return QRect(QPoint(r.right() - SurfaceDelegate::selectZoneWidth, r.top() + 1), QPoint(r.right() - 1, r.bottom() - 2));
}

bool learnModeOn()
{
    // Any mode other than 0 counts as learning.
    return MappingEditionModeVariable::instance()->mode != 0;
}

MappableControlNode *nodeOf(const QModelIndex &index, int role)
{
    // The role holds a pointer to const, while the menu and the mapping manager are given a
    // non-const one. An index without such a node gives null, which callers test before painting
    // an overlay or opening a menu.
    return const_cast<MappableControlNode *>(index.data(role).value<const MappableControlNode *>());
}

// Centred in its zone at the icon's own size.
void paintIcon(QPainter *painter, const QIcon &icon, const QRect &zone)
{
    icon.paint(painter, zone, Qt::AlignCenter);
}

void layoutLabel(QTextDocument &text, const QStyleOptionViewItem &option, const QColor &colour)
{
    text.setDefaultFont(QApplication::font());
    // The name is parsed as rich text, so the colour has to be applied afterwards, over the whole
    // document. Merging changes the foreground alone and keeps other formatting from the markup,
    // such as bold.
    text.setHtml(option.text);
    QTextCharFormat format;
    format.setForeground(QBrush(colour, Qt::SolidPattern));
    QTextCursor cursor(&text);
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(format);
}

} // namespace

SurfaceDelegate::SurfaceDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , lockedIcon(QStringLiteral(":surface_locked.png"))
    , unlockedIcon(QStringLiteral(":surface_unlocked.png"))
    , lockedDisabledIcon(QStringLiteral(":surface_lockedDisabled.png"))
    , collapseArrowIcon(QStringLiteral(":group_collapseArrow.png"))
    , expandArrowIcon(QStringLiteral(":group_expandArrow.png"))
    , visibleIcon(QStringLiteral(":visible.png"))
    , hiddenIcon(QStringLiteral(":hidden.png"))
    , hiddenDisabledIcon(QStringLiteral(":hiddenDisabled.png"))
    , superhiddenVisibleIcon(QStringLiteral(":superhiddenvisible.png"))
    , superhiddenLockedIcon(QStringLiteral(":superhiddenlocked.png"))
{
}

int SurfaceDelegate::stateBits(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    int bits = 0;
    if (option.state & QStyle::State_Selected)
        bits |= 4;
    if (index.data(Document::HiddenByIsolationRole).toBool())
        bits |= 8;
    if (index.data(Document::FinalLockedRole).toBool())
        bits |= 16;
    // The role says visible while the bit says hidden, hence the negation. A selected, visible row
    // that is finally locked gets 4 + 16 = 20.
    if (!index.data(Document::FinalVisibleRole).toBool())
        bits |= 32;
    return bits;
}

QColor SurfaceDelegate::stateColor(int bits, bool background)
{
    // Isolation overrides the other bits: such a row looks the same whether it is selected, locked
    // or hidden.
    if (bits & 8)
        return background ? QColor(101, 101, 101, 255) : QColor(0, 0, 0, 76);
    // With bit 8 gone, the bits 4, 16 and 32 have eight sums, 0 to 52, and each has its case.
    // Selection turns the background blue, hiding darkens it, and locking makes the text
    // translucent.
    switch (bits) {
    case 0:
        return background ? QColor(193, 193, 193, 255) : QColor(0, 0, 0, 255);
    case 4:
        return background ? QColor(11, 215, 243, 255) : QColor(0, 0, 0, 255);
    case 16:
        return background ? QColor(193, 193, 193, 255) : QColor(0, 0, 0, 76);
    case 20:
        return background ? QColor(11, 215, 243, 255) : QColor(0, 0, 0, 76);
    case 32:
        return background ? QColor(139, 139, 139, 255) : QColor(0, 0, 0, 255);
    case 36:
        return background ? QColor(8, 162, 183, 255) : QColor(0, 0, 0, 255);
    case 48:
        return background ? QColor(139, 139, 139, 255) : QColor(0, 0, 0, 76);
    case 52:
        return background ? QColor(8, 162, 183, 255) : QColor(0, 0, 0, 102);
    default:
        return background ? QColor(193, 193, 193, 255) : QColor(0, 0, 0, 255);
    }
}

void SurfaceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // sizeHint gives these rows no height, so there is nothing to draw.
    if (index.data(Document::InCollapsedGroupRole).toBool())
        return;

    // initStyleOption fills in the label text and other row data, and the option passed in is
    // const, so a copy is filled.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QRect r = opt.rect;
    const int bits = stateBits(opt, index);
    const QColor background = stateColor(bits, true);
    const QColor text = stateColor(bits, false);
    const int depth = index.data(Document::GroupDepthRole).toInt();

    painter->fillRect(r, background);

    // An isolated-away row gets two fixed icons and neither mapping overlays nor a SELECT box.
    if (bits & 8) {
        paintIcon(painter, superhiddenVisibleIcon, eyeZone(r));
        paintIcon(painter, superhiddenLockedIcon, lockPaintZone(r));
    } else {
        // The row's own flag is tested before the final one: a row switched off itself shows the
        // hidden icon, while one that is on but finally not visible shows the disabled variant.
        // The lock below follows the same order.
        if (!index.data(Document::VisibleRole).toBool())
            paintIcon(painter, hiddenIcon, eyeZone(r));
        else if (!index.data(Document::FinalVisibleRole).toBool())
            paintIcon(painter, hiddenDisabledIcon, eyeZone(r));
        else
            paintIcon(painter, visibleIcon, eyeZone(r));

        // The learn-mode overlays are drawn by the list, a mappable widget.
        const auto *list = dynamic_cast<const MappableWidget *>(opt.widget);
        if (MappableControlNode *node = nodeOf(index, Document::VisibleControlNodeRole)) {
            if (list) {
                const QRect zone(QPoint(r.left() + 3, r.top() + 1), QPoint(r.left() + 18, r.bottom() - 2));
                list->paintNodeMappingOverlay(node, zone, painter, Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
        MappableControlNode *selectNode = nodeOf(index, Document::SelectControlNodeRole);
        // The SELECT box belongs to learn mode, whereas the eye's overlay above is requested in
        // every mode.
        if (selectNode && learnModeOn()) {
            if (list)
                list->paintNodeMappingOverlay(selectNode, selectZone(r), painter, Qt::AlignRight | Qt::AlignVCenter);
            // Keeps the black pen from leaking into what is drawn next.
            painter->save();
            painter->setPen(Qt::black);
            painter->drawText(selectZone(r), Qt::AlignCenter, QStringLiteral("SELECT"));
            painter->restore();
        }

        if (index.data(Document::LockedRole).toBool())
            paintIcon(painter, lockedIcon, lockPaintZone(r));
        else if (index.data(Document::FinalLockedRole).toBool())
            paintIcon(painter, lockedDisabledIcon, lockPaintZone(r));
        else
            paintIcon(painter, unlockedIcon, lockPaintZone(r));
    }

    // The separator takes the row's last pixel line; sizeHint adds one pixel of height for it.
    painter->fillRect(QRect(QPoint(r.left(), r.bottom()), QPoint(r.right(), r.bottom())), QColor(84, 84, 84));

    // The painter is shared with the other rows, so the shift and the clip set below must be
    // undone at the end.
    painter->save();
    QTextDocument label;
    layoutLabel(label, opt, text);
    // From here on coordinates are relative to the label's start: x 76 for a row at 0 with depth
    // 2. This is the same x as in arrowZone, so the arrow is drawn where it can be clicked.
    painter->translate(r.left() + iconColumnWidth + indentWidth * depth, r.top());
    if (index.data(Document::IsGroupRole).toBool()) {
        const QIcon &arrow = index.data(Document::ExpandedRole).toBool() ? expandArrowIcon : collapseArrowIcon;
        arrow.paint(painter, QRect(QPoint(0, 0), QPoint(9, r.bottom() - r.top())), Qt::AlignCenter);
        // Moves a group's label past the arrow, which covers x 0 to 9.
        painter->translate(10, 0);
    }
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, text);
    const QRectF clip(0, 0, r.right() + 1 - (r.left() + iconColumnWidth), r.bottom() + 1 - r.top());
    painter->setClipRect(clip);
    context.clip = clip;
    label.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize SurfaceDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Zero size hides the row while it stays in the model. This has to come before the cache,
    // where the same text may be stored with its full size.
    if (index.data(Document::InCollapsedGroupRole).toBool())
        return QSize(0, 0);
    // Keyed by the row's own text: filling a whole style option for every row
    // of each relayout costs more than the cached layout saves.
    const QString text = index.data(Qt::DisplayRole).toString();
    const auto cached = m_labelSizes.constFind(text);
    if (cached != m_labelSizes.constEnd())
        return *cached;
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    QTextDocument label;
    // The colour has no influence on the size, so any will do.
    layoutLabel(label, opt, Qt::black);
    // An ideal width of 80.7 and a height of 22 give 124 by 23: fractions are cut off, then the
    // icon column and the separator line are added.
    const QSize size(int(label.idealWidth()) + iconColumnWidth, int(label.size().height()) + 1);
    // Bounds the cache, which would otherwise keep an entry for every text a row has ever had.
    // After clearing, sizes are laid out again as they are asked for.
    if (m_labelSizes.size() > 4096)
        m_labelSizes.clear();
    m_labelSizes.insert(text, size);
    return size;
}

QWidget *SurfaceDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    // Returning null keeps the editor from opening. The final lock is tested, so a lock that does
    // not come from the row's own flag counts as well.
    if (index.data(Document::FinalLockedRole).toBool() || index.data(Document::HiddenByIsolationRole).toBool())
        return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void SurfaceDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    // Lines the editor up with the indented label: at depth 1 it starts 60 pixels from the row's
    // left edge.
    opt.rect.setLeft(opt.rect.left() + iconColumnWidth + indentWidth * index.data(Document::GroupDepthRole).toInt());
    QStyledItemDelegate::updateEditorGeometry(editor, opt, index);
}

// Returning true marks the event as handled; false leaves it to the view. Mouse presses are tried
// as a mapping menu, then as a learn-mode choice, then as an icon click, and what is left goes to
// the base class.
bool SurfaceDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
    const QModelIndex &index)
{
    const bool finalLocked = index.data(Document::FinalLockedRole).toBool();
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // A final lock blocks the visibility toggle here and in the eye zone below, while the lock
        // icon keeps working so the row can be unlocked.
        if ((key == Qt::Key_Space || key == Qt::Key_Select) && !finalLocked) {
            Q_EMIT visibilityStateChanged(index);
            return true;
        }
        return false;
    }

    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->localPos().toPoint();
        const QRect r = option.rect;
        const int depth = index.data(Document::GroupDepthRole).toInt();
        const bool inEye = eyeZone(r).contains(pos);
        const bool inLock = lockClickZone(r).contains(pos);
        const bool inArrow = arrowZone(r, depth).contains(pos);

        // The event is not consumed by opening a menu: with either learn-mode state, a right press
        // runs into a button test below that returns false.
        if (mouse->button() == Qt::RightButton) {
            const QPoint globalPos = mouse->globalPos();
            if (inEye && nodeOf(index, Document::VisibleControlNodeRole))
                QWidgetMappingMenu::showForNode(nodeOf(index, Document::VisibleControlNodeRole), globalPos);
            else if (selectZone(r).contains(pos) && nodeOf(index, Document::SelectControlNodeRole))
                QWidgetMappingMenu::showForNode(nodeOf(index, Document::SelectControlNodeRole), globalPos);
        }
        // In learn mode a left click on the SELECT box or the eye picks that control for mapping
        // instead of toggling anything. Clicks on the lock and the arrow fall through and work as
        // usual.
        if (learnModeOn()) {
            if (mouse->button() != Qt::LeftButton)
                return false;
            if (selectZone(r).contains(pos)) {
                MappingManager::instance()->selectNode(nodeOf(index, Document::SelectControlNodeRole));
                return true;
            }
            if (inEye) {
                MappingManager::instance()->selectNode(nodeOf(index, Document::VisibleControlNodeRole));
                return true;
            }
        }
        if (mouse->button() != Qt::LeftButton || !(inEye || inLock || inArrow))
            return false;
        // A double click repeats the press that came just before it.
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
        if (inEye && !finalLocked) {
            Q_EMIT visibilityStateChanged(index);
            return true;
        }
        if (inLock) {
            Q_EMIT switchLockedState(index);
            return true;
        }
        if (inArrow) {
            // The signal carries the state the row should change to, the opposite of its present
            // one.
            Q_EMIT expandedStateChanged(index, !index.data(Document::ExpandedRole).toBool());
            return true;
        }
    }

    QStyleOptionViewItem opt(option);
    // The base class sees a row that starts after the icon column, so its own handling does not
    // cover the icons.
    opt.rect.setLeft(opt.rect.left() + iconColumnWidth);
    return QStyledItemDelegate::editorEvent(event, model, opt, index);
}
