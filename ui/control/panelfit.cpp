/*
 * Measures labels, spin boxes and buttons to give them just the width they need, and hides or
 * shows learn rows without moving their neighbours. The fit functions work once on the text and
 * font of the moment, so a later change of either needs a new call. keepLearnRowRoom must run
 * before showLearnRow is used on a row, since it sets the size policies that hold the room.
 */
#include "ui/control/panelfit.h"

#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include <algorithm>

void fitLabelColumn(const QList<QLabel *> &labels, int minimum)
{
    // Takes the largest need: with a minimum of 60 and labels needing 48 and 72, all become 72
    // wide.
    int width = minimum;
    for (const QLabel *label : labels) {
        const int margins = label->contentsMargins().left() + label->contentsMargins().right() + 2 * label->margin();
        width = std::max(width, label->fontMetrics().horizontalAdvance(label->text()) + margins);
    }
    for (QLabel *label : labels) {
        // Equal minimum and maximum fix the width, so a layout can neither stretch nor squeeze the
        // column.
        label->setMinimumWidth(width);
        label->setMaximumWidth(width);
    }
}

void fitSpinBoxTo(QAbstractSpinBox *box, const QString &widest)
{
    // As the spin box measures itself: the text plus room for the cursor,
    // then the frame and the buttons the style puts around it.
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.frame = box->hasFrame();
    option.buttonSymbols = box->buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField;
    if (box->buttonSymbols() != QAbstractSpinBox::NoButtons)
        option.subControls |= QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const QSize text(box->fontMetrics().horizontalAdvance(widest) + 2, box->fontMetrics().height());
    const QSize size = box->style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, box);
    // An explicit minimum takes the place of the box's own minimum size hint in a layout; without
    // a maximum the box can still grow.
    box->setMinimumWidth(size.width());
}

void fitButtonToContents(QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    int width = button->fontMetrics().horizontalAdvance(option.text);
    if (!option.icon.isNull())
        width += option.iconSize.width() + 4;
    QStyle *style = button->style();
    width += 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, &option, button)
                     + style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button));
    button->setMinimumWidth(width);
}

namespace {

bool inSplitter(const QWidget *row)
{
    return qobject_cast<const QSplitter *>(row->parentWidget()) != nullptr;
}

void retainRoom(QWidget *widget)
{
    QSizePolicy keepRoom = widget->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(keepRoom);
}

} // namespace

void keepLearnRowRoom(QWidget *row)
{
    if (inSplitter(row)) {
        // Only the direct children are marked, as they carry everything nested inside them.
        for (QWidget *part : row->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            retainRoom(part);
    } else {
        retainRoom(row);
    }
    for (QLabel *caption : row->findChildren<QLabel *>()) {
        // Polishing applies the style's font first; a size hint taken earlier could be measured
        // with another one.
        caption->ensurePolished();
        caption->setMinimumWidth(caption->sizeHint().width());
    }
    showLearnRow(row, false);
}

void showLearnRow(QWidget *row, bool shown)
{
    if (!inSplitter(row)) {
        row->setVisible(shown);
        return;
    }
    for (QWidget *part : row->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        part->setVisible(shown);
}
