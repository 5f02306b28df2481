/*
 * Shows one page at a time in a stack and keeps a row of checkable buttons in step with it. A
 * button's id in the exclusive group equals its page's index in the stack, and the lookups by
 * index rest on that, so page and button have to be added together through addTab. A click travels
 * from the group's idClicked to setCurrentIndex, which announces the new index first and then
 * switches button and page.
 */
#include "ui/inspector/tabwidget.h"

#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QAction>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace {

// Renders the icon at the given size and stops at the first pixel whose alpha is not 0; an alpha
// of 1 already counts as a picture.
bool paintsSomething(const QIcon &icon, const QSize &size)
{
    if (icon.isNull())
        return false;
    // The conversion guarantees four bytes per pixel, which reading a scan line as QRgb depends
    // on.
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0)
                return true;
    }
    return false;
}

} // namespace

TabWidget::TabWidget(QWidget *parent, bool collapseAfterButtons)
    : StyledWidget(parent)
{
    stack = new QStackedWidget(this);
    buttonGroup = new QButtonGroup(this);
    buttonGroup->setExclusive(true);
    collapseButton = new QToolButton(this);
    collapseButton->setObjectName(QStringLiteral("collapseToolbutton"));
    collapseButton->setIconSize(QSize(14, 14));
    // Shown once it has an action to show and trigger.
    collapseButton->hide();

    auto *outer = new QVBoxLayout;
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    header->setContentsMargins(1, 0, 0, 0);

    buttonsLayout = new QHBoxLayout;
    buttonsLayout->setSpacing(0);
    buttonsLayout->setContentsMargins(1, 0, 0, 0);

    auto *collapseColumn = new QVBoxLayout;
    collapseColumn->setContentsMargins(0, 0, 0, 0);
    collapseColumn->addWidget(collapseButton);
    collapseColumn->setAlignment(Qt::AlignTop);

    if (collapseAfterButtons) {
        header->addLayout(buttonsLayout);
        header->addStretch();
        header->addLayout(collapseColumn);
    } else {
        header->addLayout(collapseColumn);
        header->addStretch();
        header->addLayout(buttonsLayout);
    }
    outer->addLayout(header);
    outer->addWidget(stack);
    setLayout(outer);

    connect(buttonGroup, &QButtonGroup::idClicked, this, &TabWidget::setCurrentIndex);
}

int TabWidget::addTab(QWidget *page, const QIcon &icon, const QString &text, const QString &statusTip)
{
    auto *button = new QToolButton(this);
    button->setIcon(icon);
    button->setIconSize(QSize(32, 32));
    button->setText(text);
    button->setCheckable(true);
    button->setStatusTip(statusTip);
    // A tab without a picture (none, or a transparent one) shows its name.
    if (!paintsSomething(icon, button->iconSize()))
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Its id is its page index: the number of buttons once it is in the group, minus one.
    buttonGroup->addButton(button, buttonGroup->buttons().size());
    buttonsLayout->addWidget(button);

    const int index = stack->addWidget(page);
    // The signal goes out before the stack switches, so a slot that asks currentIndex() still gets
    // the old page: adding a third page emits 2 while, say, page 1 is current. The first page
    // emits nothing.
    if (stack->currentIndex() != index) {
        Q_EMIT currentIndexChanged(index);
        button->setChecked(true);
        stack->setCurrentIndex(index);
    } else {
        // The first page became current by being added to an empty stack.
        button->setChecked(true);
    }
    return index;
}

int TabWidget::addTab(QWidget *page, const QString &text, const QString &statusTip)
{
    return addTab(page, QIcon(), text, statusTip);
}

void TabWidget::setCurrentIndex(int index)
{
    if (index == stack->currentIndex())
        return;
    Q_EMIT currentIndexChanged(index);
    // Checking a button by code does not emit idClicked, so this slot is not entered again; the
    // exclusive group unchecks the previous button.
    if (QAbstractButton *button = buttonGroup->button(index))
        button->setChecked(true);
    stack->setCurrentIndex(index);
}

void TabWidget::collapseTriggered(bool collapse)
{
    Q_EMIT collapseToggled(collapse);
}

void TabWidget::setCollapseAction(QAction *action)
{
    // Without an action the button is left as it is, which at first means hidden.
    if (!action)
        return;
    collapseButton->setDefaultAction(action);
    collapseButton->show();
    connect(action, &QAction::triggered, this, &TabWidget::collapseTriggered);
}

void TabWidget::setTabVisible(int index, bool visible)
{
    if (index < 0 || index >= count())
        return;
    if (QAbstractButton *button = buttonGroup->button(index))
        button->setVisible(visible);
    // Only the current page may be shown, or two pages of the stack would be visible at once.
    // Hiding the current tab does not change the current index.
    if (QWidget *page = stack->widget(index))
        page->setVisible(visible && index == stack->currentIndex());
}

bool TabWidget::isTabVisible(int index) const
{
    if (index < 0 || index >= count())
        return false;
    const QAbstractButton *button = buttonGroup->button(index);
    // isVisible depends on the parents too, so a tab reads as hidden while the panel itself is not
    // shown.
    return button && button->isVisible();
}

int TabWidget::count() const
{
    return stack->count();
}

int TabWidget::currentIndex() const
{
    return stack->currentIndex();
}

QSize TabWidget::sizeHint() const
{
    // The preferred width is constant, whatever the pages ask for; the height still follows the
    // layout.
    return QSize(256, QWidget::sizeHint().height());
}
