#pragma once

#include "ui/mainwindow/styledwidget.h"

class QAction;
class QButtonGroup;
class QHBoxLayout;
class QIcon;
class QStackedWidget;
class QToolButton;

// The page switcher of the side panels: a row of checkable icon buttons, one
// per page, above a stack of pages, and a collapse button standing for an
// action of the window.
class TabWidget : public StyledWidget
{
    Q_OBJECT
public:
    explicit TabWidget(QWidget *parent = nullptr, bool collapseAfterButtons = false);

    // Both make the new page current; they return its index.
    int addTab(QWidget *page, const QIcon &icon, const QString &text, const QString &statusTip);
    int addTab(QWidget *page, const QString &text, const QString &statusTip);

    void setCollapseAction(QAction *action);
    // Indexes outside the pages are ignored (setTabVisible) or read as hidden.
    void setTabVisible(int index, bool visible);
    bool isTabVisible(int index) const;
    int count() const;
    int currentIndex() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void collapseToggled(bool collapse);
    void currentIndexChanged(int index);

public Q_SLOTS:
    void setCurrentIndex(int index);
    void collapseTriggered(bool collapse);

private:
    QStackedWidget *stack = nullptr;
    QHBoxLayout *buttonsLayout = nullptr;
    QButtonGroup *buttonGroup = nullptr;
    QToolButton *collapseButton = nullptr;
};
