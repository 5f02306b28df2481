#include "ui/mainwindow/styleditemdelegate.h"

#include "control/mapping/mappingeditionmode.h"

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QtMath>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

#include <limits>

namespace {

const int ButtonWidth = 16;
const int ButtonPitch = 20;
const int ButtonMargin = 3;
// The model role of the optional text drawn at the right end of a row.
const int RightTextRole = 28;

const QColor NumberColumnColor(52, 52, 52);
const QColor RowLineColor(84, 84, 84);
const QColor RowNumberColor(193, 193, 193);

// The margin QTextDocument leaves around its text on every side.
const qreal DocumentMargin = 4.0;

// Whether setHtml would keep the text as it is: no markup, no entity, no
// whitespace that HTML collapses or turns into a break.
bool isLiteralInHtml(const QString &text)
{
    if (text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' ')))
        return false;
    QChar previous;
    for (const QChar c : text) {
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('&'))
            return false;
        if (c.isSpace() && (c != QLatin1Char(' ') || previous == QLatin1Char(' ')))
            return false;
        previous = c;
    }
    return true;
}

// The ideal width and the height QTextDocument gives the text as HTML. Text
// that HTML keeps as it is is laid out as the document's one line would be,
// in the document's default font and margin, without building a document:
// a list lays out every row's text when rows are added, and a document per
// row made adding two thousand media several times slower.
QSizeF htmlTextSize(const QString &text)
{
    if (!isLiteralInHtml(text)) {
        QTextDocument document;
        document.setHtml(text);
        return QSizeF(document.idealWidth(), document.size().height());
    }
    QTextLayout layout(text, QFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(std::numeric_limits<int>::max() / 256);
    layout.endLayout();
    return QSizeF(line.naturalTextWidth() + 2 * DocumentMargin, line.height() + 2 * DocumentMargin);
}

bool learning()
{
    return MappingEditionModeVariable::instance()->mode != 0;
}

// Rich text in one colour throughout, laid out without a margin so that it
// starts exactly where it is drawn.
void layOut(QTextDocument &document, const QString &html, const QColor &color)
{
    document.setDocumentMargin(0);
    document.setHtml(html);
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(color);
    cursor.mergeCharFormat(format);
}

// How many laid-out texts a list keeps: a screenful of rows many times over.
const int CachedDocuments = 256;
const int CachedSizes = 4096;
// The painted rows a list keeps, in KiB: a few screenfuls of rows.
const int CachedRowKiB = 4096;

} // namespace

// A row's text laid out as rich text costs a document, its HTML parse and its
// shaping, for every row at every paint (a click on a row repaints the rows
// around it) and for every size asked of the view. The result depends only
// on the text, its colour and the application font the documents take, so
// it is kept per text and colour, and dropped whole when that font changes.
// Drawing a kept document still lays its lines out and the row number is
// shaped anew, which made most of the repaint after a click: a row as
// painted is kept too, under everything its painting reads, and drawn again
// as it is.
struct StyledItemDelegate::TextCache {
    QFont font;
    QCache<QString, QTextDocument> documents{CachedDocuments};
    QHash<QString, QSizeF> sizes;
    QCache<QString, QPixmap> rows{CachedRowKiB};

    // Empties the cache if the application font is not the one its texts
    // were laid out in.
    void follow(const QFont &current)
    {
        if (current == font)
            return;
        font = current;
        documents.clear();
        sizes.clear();
        rows.clear();
    }

    QTextDocument *document(const QString &html, const QColor &color)
    {
        const QString key = QString::number(color.rgba(), 16) + QLatin1Char(' ') + html;
        if (QTextDocument *found = documents.object(key))
            return found;
        auto *document = new QTextDocument;
        layOut(*document, html, color);
        documents.insert(key, document);
        return document;
    }

    QSizeF size(const QString &text)
    {
        const auto found = sizes.constFind(text);
        if (found != sizes.constEnd())
            return found.value();
        if (sizes.size() >= CachedSizes)
            sizes.clear();
        const QSizeF measured = htmlTextSize(text);
        sizes.insert(text, measured);
        return measured;
    }
};

StyledItemDelegate::StyledItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_textCache(std::make_unique<TextCache>())
{
}

StyledItemDelegate::~StyledItemDelegate() = default;

int StyledItemDelegate::leftButtonCount() const
{
    int count = 0;
    for (const auto &button : m_buttons)
        count += button->isLeft() ? 1 : 0;
    return count;
}

std::vector<StyledItemDelegate::Slot> StyledItemDelegate::buttonSlots(const QRect &row) const
{
    std::vector<Slot> result;
    int left = row.left() + m_numberColumnWidth + ButtonMargin;
    int right = row.right() - (ButtonWidth + ButtonMargin);
    for (const auto &button : m_buttons) {
        if (button->isLeft()) {
            result.push_back({button.get(), left});
            left += ButtonPitch;
        } else {
            result.push_back({button.get(), right});
            right -= ButtonPitch;
        }
    }
    return result;
}

QColor StyledItemDelegate::rowTextColor(const QModelIndex &, bool selected, bool background) const
{
    if (!background)
        return QColor(0, 0, 0);
    return selected ? QColor(11, 215, 243) : QColor(193, 193, 193);
}

bool StyledItemDelegate::isButtonOn(StyledButtonBase *button, const QModelIndex &index) const
{
    if (auto *signal = dynamic_cast<StyledButtonWithSignalBase *>(button))
        return index.data(signal->role).toBool();
    if (auto *trigger = dynamic_cast<StyledTriggerButtonBase *>(button))
        return trigger->activeRow == index.row();
    if (auto *callbacks = dynamic_cast<StyledButtonWithCallbacksBase *>(button))
        return callbacks->queryState(index);
    return false;
}

void StyledItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    m_textCache->follow(QFont());
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor background = rowTextColor(index, selected, true);
    QPaintDevice *device = painter->device();
    // A row is kept only where drawing it again is a plain copy: an opaque
    // row, moved but not scaled, at full opacity, on the screen or into an
    // image (a printer or a picture keeps its text as text).
    const int deviceType = device ? device->devType() : 0;
    if ((deviceType != QInternal::Widget && deviceType != QInternal::Image && deviceType != QInternal::Pixmap)
        || opt.rect.isEmpty() || background.alpha() != 255
        || painter->transform().type() > QTransform::TxTranslate || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver) {
        paintRow(painter, opt, index);
        return;
    }
    const qreal ratio = device->devicePixelRatioF();
    const QFont &font = painter->font();
    const QString rightText = index.data(RightTextRole).toString();
    QString key;
    key.reserve(96 + opt.text.size() + rightText.size());
    QString buttons;
    for (const auto &button : m_buttons)
        buttons += isButtonOn(button.get(), index) ? QLatin1Char('1') : QLatin1Char('0');
    key += QString::number(opt.rect.width()) + QLatin1Char('x') + QString::number(opt.rect.height())
        + QLatin1Char('@') + QString::number(ratio) + QLatin1Char(' ') + QString::number(index.row())
        + QLatin1Char(' ') + QString::number(background.rgba(), 16) + QLatin1Char(' ')
        + QString::number(rowTextColor(index, selected, false).rgba(), 16) + QLatin1Char(' ')
        + QString::number(m_numberColumnWidth) + QLatin1Char(' ') + buttons + QLatin1Char(' ')
        + QString::number(int(painter->layoutDirection())) + QLatin1Char(' ')
        + QString::number(int(painter->renderHints()));
    // Texts of any content, each after its length, so that no two rows share
    // a key.
    const QString fontKey = font.key();
    const QString *const texts[] = {&fontKey, &opt.text, &rightText};
    for (const QString *text : texts)
        key += QLatin1Char(' ') + QString::number(text->isNull() ? -1 : text->size()) + QLatin1Char(':') + *text;
    if (const QPixmap *kept = m_textCache->rows.object(key)) {
        painter->drawPixmap(opt.rect.topLeft(), *kept);
        return;
    }
    auto *row = new QPixmap(opt.rect.size() * ratio);
    row->setDevicePixelRatio(ratio);
    {
        QPainter rowPainter(row);
        rowPainter.setFont(font);
        rowPainter.setLayoutDirection(painter->layoutDirection());
        rowPainter.setRenderHints(painter->renderHints());
        QStyleOptionViewItem at = opt;
        at.rect.moveTopLeft(QPoint(0, 0));
        paintRow(&rowPainter, at, index);
    }
    painter->drawPixmap(opt.rect.topLeft(), *row);
    const int kiB = int(qint64(row->width()) * row->height() * row->depth() / 8 / 1024) + 1;
    m_textCache->rows.insert(key, row, kiB);
}

void StyledItemDelegate::paintRow(QPainter *painter, const QStyleOptionViewItem &opt, const QModelIndex &index) const
{
    const QRect row = opt.rect;
    const int x1 = row.left();
    const int y1 = row.top();
    const int x2 = row.right();
    const int y2 = row.bottom();
    const bool selected = opt.state & QStyle::State_Selected;

    painter->fillRect(row, rowTextColor(index, selected, true));
    painter->fillRect(QRect(x1, y1, m_numberColumnWidth, row.height()), NumberColumnColor);
    painter->setPen(RowLineColor);
    painter->drawLine(x1 + m_numberColumnWidth, y2, x2, y2);

    painter->save();
    painter->setPen(RowNumberColor);
    painter->drawText(QRect(x1, y1, m_numberColumnWidth - 6, row.height()), Qt::AlignRight | Qt::AlignVCenter,
        QString::number(index.row() + 1));

    for (const Slot &slot : buttonSlots(row)) {
        const QIcon &icon = isButtonOn(slot.button, index) ? slot.button->firstIcon : slot.button->secondIcon;
        icon.paint(painter, QRect(slot.start, y1, ButtonWidth, row.height()), Qt::AlignCenter, QIcon::Normal);
    }

    const int textLeft = x1 + m_numberColumnWidth + ButtonMargin + ButtonPitch * leftButtonCount();
    painter->translate(textLeft, y1);
    const QColor textColor = rowTextColor(index, selected, false);

    qreal rightWidth = 0;
    const QString rightText = index.data(RightTextRole).toString();
    if (!rightText.isNull()) {
        QTextDocument *document = m_textCache->document(rightText, textColor);
        rightWidth = document->idealWidth();
        painter->save();
        painter->translate(x2 - 2 - rightWidth - textLeft, 0);
        document->drawContents(painter, QRectF(0, 0, rightWidth, row.height()));
        painter->restore();
    }

    // The right text's document may leave the cache as this one enters: it
    // has been drawn by now.
    QTextDocument *document
        = m_textCache->document(QStringLiteral("<b>") + opt.text + QStringLiteral("</b>"), textColor);
    document->drawContents(painter, QRectF(0, 0, x2 + 1 - textLeft - rightWidth, row.height()));
    painter->restore();
}

QRect StyledItemDelegate::itemTextRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    m_textCache->follow(QFont());
    const QRect row = opt.rect;
    const int textLeft = row.left() + m_numberColumnWidth + ButtonMargin + ButtonPitch * leftButtonCount();
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor textColor = rowTextColor(index, selected, false);
    qreal rightWidth = 0;
    const QString rightText = index.data(RightTextRole).toString();
    if (!rightText.isNull())
        rightWidth = m_textCache->document(rightText, textColor)->idealWidth();
    // As paintRow lays it out and clips it.
    const qreal width = m_textCache->document(QStringLiteral("<b>") + opt.text + QStringLiteral("</b>"), textColor)
                            ->idealWidth();
    const qreal room = qMax<qreal>(0, row.right() + 1 - textLeft - rightWidth);
    return QRect(textLeft, row.top(), qCeil(qMin(width, room)), row.height());
}

QRect StyledItemDelegate::roomAfterItemText(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QRect row = opt.rect;
    const QRect text = itemTextRect(option, index);
    int right = row.right();
    for (const Slot &slot : buttonSlots(row)) {
        if (!slot.button->isLeft())
            right = qMin(right, slot.start - 1);
    }
    const QString rightText = index.data(RightTextRole).toString();
    if (!rightText.isNull()) {
        const bool selected = opt.state & QStyle::State_Selected;
        const qreal rightWidth = m_textCache->document(rightText, rowTextColor(index, selected, false))->idealWidth();
        right = qMin(right, row.right() - 2 - qCeil(rightWidth));
    }
    if (right <= text.right())
        return QRect();
    return QRect(QPoint(text.right() + 1, row.top()), QPoint(right, row.bottom()));
}

QSize StyledItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    m_textCache->follow(QFont());
    const QSizeF text = m_textCache->size(opt.text);
    return QSize(int(m_numberColumnWidth + text.width()), int(text.height() + 1));
}

void StyledItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    opt.rect.setLeft(opt.rect.left() + m_numberColumnWidth + 4 + ButtonPitch * leftButtonCount());
    QStyledItemDelegate::updateEditorGeometry(editor, opt, index);
}

bool StyledItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
    const QModelIndex &index)
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyleOptionViewItem textOption = opt;
    textOption.rect.setLeft(opt.rect.left() + m_numberColumnWidth);

    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (release)
        resetTriggerButtons();
    if (!press && !release) {
        for (const auto &button : m_buttons) {
            if (auto *trigger = dynamic_cast<StyledTriggerButtonBase *>(button.get()))
                trigger->activeRow = -1;
        }
        return QStyledItemDelegate::editorEvent(event, model, textOption, index);
    }
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return QStyledItemDelegate::editorEvent(event, model, textOption, index);

    const QPoint pos = mouse->localPos().toPoint();
    for (const Slot &slot : buttonSlots(opt.rect)) {
        if (pos.x() < slot.start || pos.x() > slot.start + ButtonWidth - 1 || pos.y() < opt.rect.top()
            || pos.y() > opt.rect.bottom())
            continue;
        if (auto *signal = dynamic_cast<StyledButtonWithSignalBase *>(slot.button)) {
            if (release)
                signal->invokeAction(index, !index.data(signal->role).toBool());
        } else if (auto *trigger = dynamic_cast<StyledTriggerButtonBase *>(slot.button)) {
            if (press) {
                if (learning()) {
                    trigger->activeRow = -1;
                } else {
                    trigger->activeRow = index.row();
                    trigger->invokeAction(index);
                }
            }
        } else if (auto *callbacks = dynamic_cast<StyledButtonWithCallbacksBase *>(slot.button)) {
            if (press && !learning())
                callbacks->invokeAction(index);
        }
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, textOption, index);
}

void StyledItemDelegate::resetTriggerButtons()
{
    bool changed = false;
    for (const auto &button : m_buttons) {
        if (auto *trigger = dynamic_cast<StyledTriggerButtonBase *>(button.get())) {
            changed = changed || trigger->activeRow != -1;
            trigger->activeRow = -1;
        }
    }
    if (changed) {
        if (auto *widget = qobject_cast<QWidget *>(parent()))
            widget->update();
    }
}
