/*
 * Links the rows of a list to control nodes below one root, found by the text each row displays.
 * Outside learn mode a left click selects as usual, and selectionChanged passes the node to the
 * MappingManager; in learn mode eventFilter selects the node itself and keeps the mouse from the
 * view. Mapping changes below the root write the mode into the model again and repaint the
 * overlays. The root is a bare pointer, so clearControlNode or setControlNode must be called
 * before it goes.
 */
#include "ui/control/qmappablelistview.h"

#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingmanager.h"
#include "ui/control/qwidgetmappingmenu.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

QMappableListView::QMappableListView(QWidget *parent)
    : QListView(parent), QMappableWidget(this)
{
    attachMappingObservers();
    // An item view receives its mouse events on the viewport, so the filter has to sit there.
    viewport()->installEventFilter(this);
}

QMappableListView::~QMappableListView()
{
    if (QWidget *port = viewport())
        port->removeEventFilter(this);
    detachMappingObservers();
}

void QMappableListView::setControlNode(ControlNode *root)
{
    if (root == m_root)
        return;
    // Rows of the old root must not be acted on: its table is left too.
    leaveMappingTable();
    m_root = root;
    // A null root is allowed: no table is watched and no row has a node.
    if (m_root)
        watchMappingTable(m_root->mappingTable());
    if (mappingEditionMode() != 0)
        refreshMappingRole();
}

void QMappableListView::clearControlNode()
{
    leaveMappingTable();
    m_root = nullptr;
    if (mappingEditionMode() != 0)
        refreshMappingRole();
}

MappableControlNode *QMappableListView::rowNode(const QModelIndex &index) const
{
    if (!m_root)
        return nullptr;
    // The displayed text is the lookup key, so changing how the model words its rows also changes
    // which nodes they find.
    const QString text = index.data(Qt::DisplayRole).toString();
    return m_root->findMappableNode(text.toUtf8().toStdString());
}

void QMappableListView::refreshMappingRole()
{
    if (QAbstractItemModel *itemModel = model()) {
        // The mode is written into each cell under its own role, so the model and whatever draws
        // its rows can read it there.
        const QVariant mode(mappingEditionMode());
        const int rows = itemModel->rowCount();
        const int columns = itemModel->columnCount();
        for (int column = 0; column < columns; ++column) {
            for (int row = 0; row < rows; ++row)
                itemModel->setData(itemModel->index(row, column), mode, MappingEditionModeRole);
        }
    }
    // The rows and their overlays are drawn on the viewport, which the
    // view's own update leaves as it was.
    viewport()->update();
}

void QMappableListView::refreshMappingDisplay()
{
    refreshMappingRole();
}

void QMappableListView::refreshIfBelowRoot(const ControlNodeMapping &mapping)
{
    // The cheap tests come first, and a mapping outside this root causes no rewrite of the model.
    if (m_root && mappingEditionMode() != 0 && m_root->isAncestorOf(mapping.node()))
        refreshMappingRole();
}

void QMappableListView::onMappingAdded(const MappingTable &, ControlNodeMapping &mapping)
{
    refreshIfBelowRoot(mapping);
}

void QMappableListView::onMappingChanged(const MappingTable &, ControlNodeMapping &mapping)
{
    refreshIfBelowRoot(mapping);
}

void QMappableListView::onMappingRemoved(const MappingTable &, ControlNodeMapping &mapping)
{
    refreshIfBelowRoot(mapping);
}

void QMappableListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    QAbstractItemModel *itemModel = model();
    if (!m_root || !itemModel || mappingEditionMode() == 0)
        return;
    // Opened on the viewport, where the base has just drawn the rows; a painter on the view itself
    // would not reach them.
    QPainter painter(viewport());
    const int rows = itemModel->rowCount();
    const int columns = itemModel->columnCount();
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = itemModel->index(row, column);
            // Cells scrolled out of view are looked up too, so the cost of a repaint grows with
            // the whole model.
            if (MappableControlNode *node = rowNode(index))
                paintNodeMappingOverlay(node, visualRect(index), &painter, Qt::AlignLeft);
        }
    }
}

void QMappableListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // Holds only the newly selected indexes, not the whole selection. A change that adds several
    // at once names no single node and is not passed on.
    if (m_root && selected.indexes().size() == 1)
        MappingManager::instance()->selectNode(rowNode(selected.indexes().front()));
    QListView::selectionChanged(selected, deselected);
}

bool QMappableListView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress;
    const bool doubleClick = type == QEvent::MouseButtonDblClick;
    const bool mouse = press || doubleClick || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove;
    if (!mouse)
        return QListView::eventFilter(watched, event);
    auto *mouseEvent = static_cast<QMouseEvent *>(event);
    const bool learning = mappingEditionMode() != 0;
    // The position is relative to the viewport, which is what indexAt expects.
    const QPoint local = mouseEvent->localPos().toPoint();

    // This press is swallowed further down, so the view will not change its selection and
    // selectionChanged will not run; the node is selected here instead.
    if (learning && press && mouseEvent->button() == Qt::LeftButton && m_root)
        MappingManager::instance()->selectNode(rowNode(indexAt(local)));
    if ((press || doubleClick) && mouseEvent->button() == Qt::RightButton) {
        if (m_root) {
            if (MappableControlNode *node = rowNode(indexAt(local)))
                QWidgetMappingMenu::showForNode(node, mouseEvent->screenPos().toPoint());
        }
        // Right presses end here in any mode, even over a row without a node, so they never change
        // the selection.
        return true;
    }
    // While learning, the view gets no press, move, release or double click, so rows are neither
    // selected, dragged nor activated by the mouse.
    if (learning)
        return true;
    return QListView::eventFilter(watched, event);
}
