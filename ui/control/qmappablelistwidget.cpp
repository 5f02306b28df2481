/*
 * Gives each item of a list its own mapping target. The list filters the events of its viewport,
 * finds the item under the pointer and hands that item's nodes to the mapping manager or to the
 * menu. After the normal painting it goes through its rows and lets each mappable item draw its
 * overlay on top.
 */
#include "ui/control/qmappablelistwidget.h"

#include "control/mapping/mappingmanager.h"
#include "ui/control/qwidgetmappingmenu.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

QMappableListWidgetItem::QMappableListWidgetItem(const QString &text)
    : QListWidgetItem(text)
{
}

QMappableListWidgetItem::~QMappableListWidgetItem() = default;

void QMappableListWidgetItem::paintOverlay(QPaintEvent *, QWidget *, QPainter *painter)
{
    QListWidget *list = listWidget();
    if (!list || controlNodes().empty())
        return;
    paintMappingOverlay(controlNodes(), list->visualItemRect(this), painter, Qt::AlignLeft);
}

std::string QMappableListWidgetItem::name() const
{
    const QListWidget *list = listWidget();
    return "Widget: " + (list ? list->objectName().toStdString() : std::string());
}

void QMappableListWidgetItem::refreshMappingDisplay()
{
    if (QListWidget *list = listWidget())
        list->viewport()->update();
}

QMappableListWidget::QMappableListWidget(QWidget *parent)
    : QListWidget(parent), QMappableWidget(this)
{
    attachMappingObservers();
    // Clicks on items arrive at the viewport, not at the list itself, so the filter that the
    // QMappableWidget constructor puts on the list would miss them.
    viewport()->installEventFilter(this);
}

QMappableListWidget::~QMappableListWidget()
{
    if (QWidget *port = viewport())
        port->removeEventFilter(this);
    detachMappingObservers();
}

bool QMappableListWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (handleMappingMouseEvent(event))
        return true;
    return QListWidget::eventFilter(watched, event);
}

bool QMappableListWidget::handleMappingMouseEvent(QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress;
    const bool doubleClick = type == QEvent::MouseButtonDblClick;
    const bool mouse = press || doubleClick || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove;
    if (!mouse)
        return false;
    auto *mouseEvent = static_cast<QMouseEvent *>(event);
    const bool learning = mappingEditionMode() != 0;
    // The cast gives null both for empty space and for a plain QListWidgetItem, so both count as
    // unmapped below.
    auto *item = dynamic_cast<QMappableListWidgetItem *>(itemAt(mouseEvent->localPos().toPoint()));
    const bool mapped = item && !item->controlNodes().empty();

    if (learning && press && mouseEvent->button() == Qt::LeftButton) {
        if (mapped)
            MappingManager::instance()->selectNodes(item->controlNodes());
        else
            MappingManager::instance()->selectNode(nullptr);
    }
    if ((press || doubleClick) && mouseEvent->button() == Qt::RightButton) {
        if (mapped)
            QWidgetMappingMenu::showForNodes(item->controlNodes(), mouseEvent->screenPos().toPoint());
        // Consumed even over an unmapped item and with learning off, so a right press never
        // reaches the list.
        return true;
    }
    return learning;
}

void QMappableListWidget::paintEvent(QPaintEvent *event)
{
    QListWidget::paintEvent(event);
    if (mappingEditionMode() == 0)
        return;
    // Opened only after the base class has finished, since two painters cannot be active on one
    // viewport. Item rectangles from visualItemRect are in viewport coordinates and fit this
    // painter.
    QPainter painter(viewport());
    for (int row = 0; row < count(); ++row) {
        if (auto *mappable = dynamic_cast<QMappableListWidgetItem *>(item(row)))
            mappable->paintOverlay(event, viewport(), &painter);
    }
}
