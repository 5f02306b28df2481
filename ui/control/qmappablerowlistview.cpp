/*
 * Keeps a vector of mappables in step with the top-level rows of the model, and uses it to paint
 * overlays and route mouse presses. Slots start out null; rowMappable fills them, while rowNodes
 * only looks. Insertions and removals shift the slots along with their rows, and changes that
 * cannot be followed row by row empty them all. Mouse events of the viewport pass through
 * handleMappingMouseEvent before the list sees them.
 */
#include "ui/control/qmappablerowlistview.h"

#include "control/mapping/mappingmanager.h"
#include "ui/control/qwidgetmappingmenu.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <iterator>

// One row's nodes. It repaints the view's rows when its learn-mode look
// changes and bears the view's name in the mapping windows.
class QMappableRowListView::Row : public MappableWidget
{
public:
    explicit Row(QMappableRowListView *view) : m_view(view) {}

    std::string name() const override { return "Widget: " + m_view->objectName().toStdString(); }
    void refreshMappingDisplay() override { m_view->viewport()->update(); }

private:
    QMappableRowListView *m_view = nullptr;
};

QMappableRowListView::QMappableRowListView(QWidget *parent)
    : QListView(parent), QMappableWidget(this)
{
    attachMappingObservers();
    viewport()->installEventFilter(this);
}

QMappableRowListView::~QMappableRowListView()
{
    if (QWidget *port = viewport())
        port->removeEventFilter(this);
    detachMappingObservers();
    m_rows.clear();
}

void QMappableRowListView::setModel(QAbstractItemModel *newModel)
{
    // A former model may live on; if it stayed connected, its next reset would drop the rows that
    // belong to the new model.
    for (const QMetaObject::Connection &connection : m_modelConnections)
        disconnect(connection);
    m_modelConnections.clear();
    QListView::setModel(newModel);
    // Must follow the base call, because dropRows sizes the vector from model().
    dropRows();
    if (!newModel)
        return;
    // These changes can replace or reorder rows without passing through rowsInserted or
    // rowsAboutToBeRemoved, so the slots could no longer be matched to their rows.
    m_modelConnections = {
        connect(newModel, &QAbstractItemModel::modelReset, this, &QMappableRowListView::dropRows),
        connect(newModel, &QAbstractItemModel::layoutChanged, this, &QMappableRowListView::dropRows),
        connect(newModel, &QAbstractItemModel::rowsMoved, this, &QMappableRowListView::dropRows),
    };
}

void QMappableRowListView::dropRows()
{
    m_rows.clear();
    if (QAbstractItemModel *rows = model())
        m_rows.resize(std::size_t(rows->rowCount()));
}

MappableWidget *QMappableRowListView::rowMappable(const QModelIndex &index)
{
    // Slots are found by row number alone. Without the parent check, child 2 of row 5 would take
    // the slot of top-level row 2, and an index of another model would do the same.
    if (!index.isValid() || index.model() != model() || index.parent().isValid()
        || !(index.flags() & Qt::ItemIsSelectable))
        return nullptr;
    const auto row = std::size_t(index.row());
    if (row >= m_rows.size())
        return nullptr;
    if (!m_rows[row])
        m_rows[row] = std::make_unique<Row>(this);
    return m_rows[row].get();
}

const MappableWidget::NodeList &QMappableRowListView::rowNodes(const QModelIndex &index) const
{
    // Gives the method something to refer to when there is no row. A reference to a real row's
    // list lasts only as long as that row's slot.
    static const NodeList none;
    if (!index.isValid() || index.model() != model() || index.parent().isValid())
        return none;
    const auto row = std::size_t(index.row());
    return row < m_rows.size() && m_rows[row] ? m_rows[row]->controlNodes() : none;
}

void QMappableRowListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // A start equal to the size is an append. With 3 slots, inserting rows 1 to 2 puts two null
    // slots there and moves the old slot 1 to 3.
    if (!parent.isValid() && start >= 0 && start <= end && std::size_t(start) <= m_rows.size()) {
        // unique_ptr cannot be copied, so the null slots are made in a vector of their own and
        // moved in.
        std::vector<std::unique_ptr<Row>> fresh(std::size_t(end - start + 1));
        m_rows.insert(m_rows.begin() + start, std::make_move_iterator(fresh.begin()),
            std::make_move_iterator(fresh.end()));
    }
    QListView::rowsInserted(parent, start, end);
}

void QMappableRowListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // end is inclusive, hence the + 1 for erase: of 5 slots, removing 1 to 2 leaves the old slot 3
    // at 1.
    if (!parent.isValid() && start >= 0 && start <= end && std::size_t(end) < m_rows.size())
        m_rows.erase(m_rows.begin() + start, m_rows.begin() + end + 1);
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

QRect QMappableRowListView::mappingOverlayRect(const QModelIndex &index) const
{
    return visualRect(index);
}

bool QMappableRowListView::eventFilter(QObject *watched, QEvent *event)
{
    if (handleMappingMouseEvent(event))
        return true;
    return QListView::eventFilter(watched, event);
}

bool QMappableRowListView::handleMappingMouseEvent(QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress;
    const bool doubleClick = type == QEvent::MouseButtonDblClick;
    const bool mouse = press || doubleClick || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove;
    if (!mouse)
        return false;
    auto *mouseEvent = static_cast<QMouseEvent *>(event);
    const bool learning = mappingEditionMode() != 0;
    const NodeList &nodes = rowNodes(indexAt(mouseEvent->localPos().toPoint()));
    const bool mapped = !nodes.empty();

    if (learning && press && mouseEvent->button() == Qt::LeftButton) {
        if (mapped)
            MappingManager::instance()->selectNodes(nodes);
        else
            MappingManager::instance()->selectNode(nullptr);
    }
    if ((press || doubleClick) && mouseEvent->button() == Qt::RightButton) {
        if (mapped)
            QWidgetMappingMenu::showForNodes(nodes, mouseEvent->screenPos().toPoint());
        // A right press is consumed on an unbound row too, and whether or not a learn mode is on.
        return true;
    }
    return learning;
}

void QMappableRowListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    QAbstractItemModel *rows = model();
    if (mappingEditionMode() == 0 || !rows)
        return;
    QPainter painter(viewport());
    // Both rectangles are in viewport coordinates, so bound rows scrolled out of view are skipped.
    const QRect shown = viewport()->rect();
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (!m_rows[row] || m_rows[row]->controlNodes().empty())
            continue;
        const QRect rect = mappingOverlayRect(rows->index(int(row), 0));
        if (rect.intersects(shown))
            m_rows[row]->paintMappingOverlay(m_rows[row]->controlNodes(), rect, &painter, Qt::AlignLeft);
    }
}
