#include "ui/mainwindow/styleditemdelegate.h"

#include "control/mapping/mappingeditionmode.h"

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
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

} // namespace

// A row's text laid out as rich text costs a document, its HTML parse and its
// shaping, for every row at every paint (a click on a row repaints the rows
// around it) and for every size asked of the view. The result depends only
// on the text, its colour and the application font the documents take, so
// it is kept per text and colour, and dropped whole when that font changes.
struct StyledItemDelegate::TextCache {
    QFont font;
    QCache<QString, QTextDocument> documents{CachedDocuments};
    QHash<QString, QSizeF> sizes;

    // Empties the cache if the application font is not the one its texts
    // were laid out in.
    void follow(const QFont &current)
    {
        if (current == font)
            return;
        font = current;
        documents.clear();
        sizes.clear();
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

void StyledItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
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
        bool on = false;
        if (auto *signal = dynamic_cast<StyledButtonWithSignalBase *>(slot.button))
            on = index.data(signal->role).toBool();
        else if (auto *trigger = dynamic_cast<StyledTriggerButtonBase *>(slot.button))
            on = trigger->activeRow == index.row();
        else if (auto *callbacks = dynamic_cast<StyledButtonWithCallbacksBase *>(slot.button))
            on = callbacks->queryState(index);
        const QIcon &icon = on ? slot.button->firstIcon : slot.button->secondIcon;
        icon.paint(painter, QRect(slot.start, y1, ButtonWidth, row.height()), Qt::AlignCenter, QIcon::Normal);
    }

    const int textLeft = x1 + m_numberColumnWidth + ButtonMargin + ButtonPitch * leftButtonCount();
    painter->translate(textLeft, y1);
    const QColor textColor = rowTextColor(index, selected, false);

    m_textCache->follow(QFont());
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
