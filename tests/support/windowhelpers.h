#pragma once

// Helpers of the window tests: answering the modal dialogs a command opens,
// and showing a window ready for the user's input.
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QWidget>

#include <functional>
#include <utility>

// Runs `answer` on each modal window that comes up while the watch lives (the
// dialogs the command under test opens with exec()).
class ModalWatch : public QObject
{
public:
    explicit ModalWatch(std::function<void(QWidget *)> answer) : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == m_last || !modal->isVisible())
                return;
            m_last = modal;
            ++seen;
            m_answer(modal);
        });
        m_timer.start();
    }
    int seen = 0;

private:
    std::function<void(QWidget *)> m_answer;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// Shows the widget and waits until it is exposed and the active window, as a
// user's next click or key needs.
inline void showAndActivate(QWidget *widget)
{
    widget->show();
    // Generous bounds: a loaded machine's window server may take long.
    QVERIFY(QTest::qWaitForWindowExposed(widget, 60000));
    widget->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(widget->isActiveWindow(), 60000);
}

// Opens the menu of the bar by its title with a click and clicks its entry,
// which must be there and enabled, then waits for the menu to close.
inline void clickMenuEntry(QMenuBar *bar, const QString &title, const QString &entry)
{
    QMenu *menu = nullptr;
    QAction *action = nullptr;
    for (QAction *top : bar->actions())
        if (top->text() == title && top->menu())
            for (QAction *candidate : top->menu()->actions())
                if (candidate->text() == entry) {
                    menu = top->menu();
                    action = candidate;
                }
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    const QRect titleRect = bar->actionGeometry(menu->menuAction());
    // The pointer stands on the title the user clicks: an open menu ignores a
    // release where the pointer stood when it opened, and the display is
    // shared with other tests that leave the pointer anywhere.
    QCursor::setPos(bar->mapToGlobal(titleRect.center()));
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, titleRect.center());
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 60000);
    const QPoint at = menu->actionGeometry(action).center();
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 60000);
}

// Replaces what a spin box shows by typing, as a user does: focus, select
// all, type. The value applies when the box loses focus or takes Return.
inline void typeIntoSpinBox(QAbstractSpinBox *box, const QString &value)
{
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    QTest::keyClicks(box, value);
}
