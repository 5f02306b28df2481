#include "ui/control/wheelfilter.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QWidget>

#include <cstdlib>

namespace {

// Qt hands a wheel event that no widget accepts on to the parent only when the
// event came from the window system; a forwarded one would stop at the first
// widget that ignores it (a plain panel), so the walk up to the scrolling
// ancestor is done here, as the window system's event would have it. An
// ancestor carrying a filter takes it and forwards it again.
void deliverUpwards(QWidget *receiver, QPoint position, QPoint global, QPoint delta, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers)
{
    for (QWidget *widget = receiver; widget;) {
        QWheelEvent event(QPointF(position), QPointF(global), QPoint(), delta, buttons, modifiers, Qt::NoScrollPhase,
            false);
        QCoreApplication::sendEvent(widget, &event);
        if (event.isAccepted() || widget->isWindow() || widget->testAttribute(Qt::WA_NoMousePropagation))
            return;
        position = widget->mapToParent(position);
        widget = widget->parentWidget();
    }
}

} // namespace

WheelFilter::WheelFilter(QObject *parent)
    : QObject(parent)
{
}

bool WheelFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);

    auto *wheel = static_cast<QWheelEvent *>(event);
    // Taken: whoever delivered it (the walk below included) stops here.
    wheel->accept();
    const QPoint position = widget->mapToParent(wheel->position().toPoint());
    const QPoint global = wheel->globalPosition().toPoint();
    // The single-delta form: the dominant axis only, no pixel delta, no phase.
    const QPoint angle = wheel->angleDelta();
    const bool horizontal = std::abs(angle.x()) > std::abs(angle.y());
    const QPoint delta = horizontal ? QPoint(angle.x(), 0) : QPoint(0, angle.y());
    QWidget *parent = widget->parentWidget();
    // Without a parent there is no receiver: the event is dropped, and the
    // widget still does not get it.
    if (!parent)
        return true;
    const Qt::MouseButtons buttons = wheel->buttons();
    const Qt::KeyboardModifiers modifiers = wheel->modifiers();
    // Delivered in a later turn of the event loop, and only while the parent
    // lives.
    QMetaObject::invokeMethod(parent, [parent, position, global, delta, buttons, modifiers]() {
        deliverUpwards(parent, position, global, delta, buttons, modifiers);
    }, Qt::QueuedConnection);
    return true;
}
