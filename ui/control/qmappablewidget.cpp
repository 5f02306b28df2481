/*
 * Adds mapping behaviour to a host widget by way of an event filter. The host filters itself: its
 * eventFilter override calls the one here, which passes the event to handleMappingMouseEvent and
 * reports whether it was consumed.
 */
#include "ui/control/qmappablewidget.h"

#include "control/mapping/mappingmanager.h"
#include "ui/control/qwidgetmappingmenu.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

QMappableWidget::QMappableWidget(QWidget *host)
    : m_hostWidget(host)
{
    // This class is no QObject, so the host serves as the filter object. Hosts name their Qt base
    // first, so it is already built here and still exists in the destructor.
    if (m_hostWidget)
        m_hostWidget->installEventFilter(m_hostWidget);
}

QMappableWidget::~QMappableWidget()
{
    if (m_hostWidget)
        m_hostWidget->removeEventFilter(m_hostWidget);
}

std::string QMappableWidget::name() const
{
    return "Widget: " + (m_hostWidget ? m_hostWidget->objectName().toStdString() : std::string());
}

void QMappableWidget::refreshMappingDisplay()
{
    if (m_hostWidget)
        m_hostWidget->update();
}

void QMappableWidget::paintOverlay(QPaintEvent *, QWidget *widget, QPainter *painter, int textFlags)
{
    if (!widget)
        return;
    paintMappingOverlay(controlNodes(), QRect(0, 0, widget->width(), widget->height()), painter, textFlags);
}

void QMappableWidget::showMappingMenu(const QPoint &globalPos)
{
    if (controlNodes().empty())
        return;
    QWidgetMappingMenu::showForNodes(controlNodes(), globalPos);
}

bool QMappableWidget::handleMappingMouseEvent(QEvent *event)
{
    // An unbound control behaves as a plain widget, even in learn modes.
    if (controlNodes().empty() || !event)
        return false;
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const bool mouse = press || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove;
    if (!mouse)
        return false;
    auto *mouseEvent = static_cast<QMouseEvent *>(event);
    const bool learning = mappingEditionMode() != 0;

    // A press of any button selects the nodes, so a right press while learning selects them and
    // then opens the menu as well.
    if (learning && press) {
        MappingManager::instance()->selectNodes(controlNodes());
        if (mouseEvent->button() == Qt::LeftButton && (mouseEvent->modifiers() & Qt::ControlModifier)) {
            triggerControlNodes();
            return true;
        }
    }
    if (press && mouseEvent->button() == Qt::RightButton) {
        showMappingMenu(mouseEvent->screenPos().toPoint());
        return true;
    }
    // While learning, the remaining mouse events are consumed too, so that the control does not
    // move or fire.
    return learning;
}

bool QMappableWidget::eventFilter(QObject *, QEvent *event)
{
    return handleMappingMouseEvent(event);
}
