/*
 * Binds two node lists to one range control, one list for each bound. The lists are kept apart
 * here for hit tests, overlays and menus, while MappableWidget gets them joined as one list. A
 * press is sorted by the text box it hits, and while a learn mode is on it selects nodes instead
 * of editing the range.
 */
#include "ui/control/qmappablerangewidget.h"

#include "control/mapping/mappingmanager.h"
#include "ui/control/qwidgetmappingmenu.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

QMappableRangeWidget::QMappableRangeWidget(QWidget *parent)
    : QRangeWidget(parent), QMappableWidget(this)
{
}

QMappableRangeWidget::~QMappableRangeWidget() = default;

void QMappableRangeWidget::setControlNodes(MappableControlNode *minNode, MappableControlNode *maxNode)
{
    setControlNodes(minNode ? NodeList{minNode} : NodeList(), maxNode ? NodeList{maxNode} : NodeList());
}

void QMappableRangeWidget::setControlNodes(const NodeList &minNodes, const NodeList &maxNodes)
{
    m_minNodes = minNodes;
    m_maxNodes = maxNodes;
    // Minimum nodes come first, and a node bound to both sides is passed on twice: {a} and {a, b}
    // give {a, a, b}.
    NodeList all = minNodes;
    all.insert(all.end(), maxNodes.begin(), maxNodes.end());
    MappableWidget::setControlNodes(all);
    update();
}

void QMappableRangeWidget::removeControlNode(MappableControlNode *node)
{
    // Edits copies and rebinds through the two-list form, so that the two members and the joined
    // list in the base stay in step.
    NodeList minNodes = m_minNodes;
    NodeList maxNodes = m_maxNodes;
    minNodes.erase(std::remove(minNodes.begin(), minNodes.end(), node), minNodes.end());
    maxNodes.erase(std::remove(maxNodes.begin(), maxNodes.end(), node), maxNodes.end());
    setControlNodes(minNodes, maxNodes);
}

void QMappableRangeWidget::setControlNode(MappableControlNode *) {}

void QMappableRangeWidget::setControlNodes(const NodeList &) {}

bool QMappableRangeWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Passes by QMappableWidget::eventFilter on purpose: that one would consume presses and select
    // the joined list before mousePressEvent could tell the two bounds apart.
    return QRangeWidget::eventFilter(watched, event);
}

void QMappableRangeWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawRange(&painter);
    paintMappingOverlay(m_minNodes, minTextRect(), &painter, Qt::AlignLeft);
    paintMappingOverlay(m_maxNodes, maxTextRect(), &painter, Qt::AlignLeft);
}

void QMappableRangeWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->pos();
    const bool inMin = minTextRect().contains(p);
    // Where the two boxes overlap, the minimum wins.
    const bool inMax = !inMin && maxTextRect().contains(p);
    if (event->button() == Qt::RightButton) {
        const QPoint global = event->screenPos().toPoint();
        if (inMin && !m_minNodes.empty())
            QWidgetMappingMenu::showForNodes(m_minNodes, global);
        else if (inMax && !m_maxNodes.empty())
            QWidgetMappingMenu::showForNodes(m_maxNodes, global);
    }
    if (mappingEditionMode() == 0) {
        QRangeWidget::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (inMin) {
        MappingManager::instance()->selectNodes(m_minNodes);
        update();
    } else if (inMax) {
        MappingManager::instance()->selectNodes(m_maxNodes);
        update();
    }
}

void QMappableRangeWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (mappingEditionMode() != 0)
        return;
    QRangeWidget::mouseDoubleClickEvent(event);
}
