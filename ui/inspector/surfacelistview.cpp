/*
 * Shows a flat list of rows as a tree, using the depth and parent row that the document gives for
 * each row. The delegate's signals arrive in the toggle slots, which write new values through the
 * model; selectionChange opens the groups around newly selected rows. During a drag,
 * updateDropPosition stores the target in dropRow and dropParentRow, which paintEvent draws and
 * dropEvent carries out. Rows here are those of the view's model, which may be a proxy, while the
 * document's parent rows are source rows, so code that crosses over has to convert.
 */
#include "ui/inspector/surfacelistview.h"

#include "control/mapping/mappingeditionmode.h"
#include "document/document.h"
#include "ui/inspector/surfacedelegate.h"

#include <QtCore/QAbstractProxyModel>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <cmath>

SurfaceListView::SurfaceListView(QWidget *parent)
    : QMappableListView(parent)
{
    contextMenu = new QMenu(this);
    delegate = new SurfaceDelegate(this);
    connect(delegate, &SurfaceDelegate::visibilityStateChanged, this, &SurfaceListView::visibilityStateChanged);
    connect(delegate, &SurfaceDelegate::switchLockedState, this, &SurfaceListView::switchLockedState);
    connect(delegate, &SurfaceDelegate::expandedStateChanged, this, &SurfaceListView::expandedStateChanged);
    setItemDelegate(delegate);
    // A view normally has no selection model until setModel creates one and passes it to
    // setSelectionModel, which makes the same connection.
    if (QItemSelectionModel *model = selectionModel())
        connect(model, &QItemSelectionModel::selectionChanged, this, &SurfaceListView::selectionChange);
    QAction *group = contextMenu->addAction(QStringLiteral("Group selected items"));
    connect(group, &QAction::triggered, this, &SurfaceListView::onGroupSelectedSurfaces);
}

void SurfaceListView::setSelectionModel(QItemSelectionModel *model)
{
    // Done before the base call, which replaces what selectionModel() returns. A selection model
    // that lives on must no longer drive this view.
    if (QItemSelectionModel *old = selectionModel())
        disconnect(old, &QItemSelectionModel::selectionChanged, this, &SurfaceListView::selectionChange);
    if (model)
        connect(model, &QItemSelectionModel::selectionChanged, this, &SurfaceListView::selectionChange);
    QListView::setSelectionModel(model);
}

void SurfaceListView::onGroupSelectedSurfaces()
{
    if (document)
        document->addGroup();
}

bool SurfaceListView::eventFilter(QObject *, QEvent *)
{
    // Per-row mapping is the delegate's; the list's own events go on.
    return false;
}

// --- Toggles -------------------------------------------------------------------------------

QModelIndexList SurfaceListView::toggleTargets(const QModelIndex &index) const
{
    // Toggling a selected row applies to the whole selection; toggling any other row applies to
    // that row alone and leaves the selection as it is.
    if (selectionModel() && selectionModel()->isSelected(index))
        return selectionModel()->selectedIndexes();
    return {index};
}

void SurfaceListView::visibilityStateChanged(const QModelIndex &index)
{
    if (!model() || index.data(Document::EditModeRole).toInt() != 0)
        return;
    // The clicked row decides the value for all targets. Clicking the eye of a visible row in a
    // mixed selection hides every selected row instead of flipping each one.
    const bool visible = !index.data(Document::VisibleRole).toBool();
    // Persistent, since a change may reorder nothing but the targets are
    // read before any of them is written.
    QList<QPersistentModelIndex> targets;
    for (const QModelIndex &target : toggleTargets(index))
        targets.append(target);
    for (const QPersistentModelIndex &target : targets)
        model()->setData(target, visible, Document::VisibleRole);
}

void SurfaceListView::switchLockedState(const QModelIndex &index)
{
    if (!model() || index.data(Document::EditModeRole).toInt() != 0)
        return;
    // As with visibility, the clicked row's flag sets one common value for all targets.
    const bool locked = !index.data(Document::LockedRole).toBool();
    QList<QPersistentModelIndex> targets;
    for (const QModelIndex &target : toggleTargets(index))
        targets.append(target);
    for (const QPersistentModelIndex &target : targets)
        model()->setData(target, locked, Document::LockedRole);
}

void SurfaceListView::expandedStateChanged(const QModelIndex &index, bool)
{
    if (!model())
        return;
    // The signal's bool is ignored; the new value comes from the row's present state.
    const bool expanded = !index.data(Document::ExpandedRole).toBool();
    QList<QPersistentModelIndex> targets;
    for (const QModelIndex &target : toggleTargets(index))
        targets.append(target);
    for (const QPersistentModelIndex &target : targets) {
        // A selection may mix groups and plain surfaces, and just the groups have an expanded
        // state to write.
        if (target.data(Document::IsGroupRole).toBool())
            model()->setData(target, expanded, Document::ExpandedRole);
    }
}

// --- Selection ---------------------------------------------------------------------------

QItemSelectionModel::SelectionFlags SurfaceListView::selectionCommand(const QModelIndex &index,
    const QEvent *event) const
{
    if (index.isValid()) {
        // Rows excluded by an isolation cannot be selected by clicks or keys; selectAll skips them
        // for the same reason.
        if (index.data(Document::HiddenByIsolationRole).toBool())
            return QItemSelectionModel::NoUpdate;
        if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
            const auto *mouse = static_cast<const QMouseEvent *>(event);
            // A click at x 43 works an icon and leaves the selection alone, while one at 44
            // selects. Without this, clicking an icon would first reduce a multiple selection to
            // one row, and toggleTargets would no longer find the rest.
            if (qRound(mouse->localPos().x()) < SurfaceDelegate::iconColumnWidth)
                return QItemSelectionModel::NoUpdate;
        }
    }
    return QListView::selectionCommand(index, event);
}

void SurfaceListView::selectAll()
{
    if (!model() || !selectionModel())
        return;
    // Collected first and applied in one call, so selectionChanged is emitted once and not for
    // every row.
    QItemSelection selection;
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (!index.data(Document::HiddenByIsolationRole).toBool())
            selection.select(index, index);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

int SurfaceListView::parentProxyRow(int row) const
{
    auto *proxy = qobject_cast<QAbstractProxyModel *>(model());
    if (!model() || row < 0)
        return -1;
    // The role counts in the document's rows, and a negative value means the row is at the top
    // level.
    const int parentRow = model()->index(row, 0).data(Document::ParentRowRole).toInt();
    if (parentRow < 0)
        return -1;
    if (!proxy)
        return parentRow;
    // A parent at source row 7 that the proxy shows at row 4 gives 4. A parent the proxy filters
    // out has no valid mapping and gives -1, like a top-level row.
    const QModelIndex mapped = proxy->mapFromSource(proxy->sourceModel()->index(parentRow, 0));
    return mapped.isValid() ? mapped.row() : -1;
}

void SurfaceListView::selectionChange(const QItemSelection &selected, const QItemSelection &)
{
    if (!model())
        return;
    const QModelIndexList indexes = selected.indexes();
    for (const QModelIndex &index : indexes) {
        int parent = parentProxyRow(index.row());
        // Climbs from the row to the outermost group, so a row nested two groups deep gets both
        // opened.
        while (parent >= 0) {
            const QModelIndex group = model()->index(parent, 0);
            // A collapsed group that is itself selected stays closed, so selecting a group
            // together with its content does not unfold it.
            if (!group.data(Document::ExpandedRole).toBool()
                && !(selectionModel() && selectionModel()->isSelected(group)))
                model()->setData(group, true, Document::ExpandedRole);
            parent = parentProxyRow(parent);
        }
    }
    // Scrolling waits until the groups are open, because a row in a collapsed group has no height.
    // A change that merely deselects rows does not scroll.
    if (!indexes.isEmpty())
        scrollTo(indexes.first(), QAbstractItemView::EnsureVisible);
}

// --- Mouse and keys -----------------------------------------------------------------------

void SurfaceListView::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first, so the tests below see the selection and state this press
    // produced.
    QListView::mousePressEvent(event);
    // Grouping is offered for two or more selected rows that share a parent.
    if (event->button() == Qt::RightButton && selectionModel() && document
        && selectionModel()->selectedRows().size() >= 2 && document->selectedRowsShareParent())
        contextMenu->popup(event->globalPos());
    // From the icon column a pressed pointer extends the selection; it never
    // drags rows.
    if (indexAt(event->pos()).isValid() && qRound(event->localPos().x()) < SurfaceDelegate::iconColumnWidth)
        setState(QAbstractItemView::DragSelectingState);
}

void SurfaceListView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // In learn mode the key is swallowed without removing anything. Otherwise the view just
        // emits the signal and leaves the removal to its receiver.
        if (MappingEditionModeVariable::instance()->mode == 0)
            Q_EMIT removeSelectedItems();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (selectionModel()) {
            QList<QPersistentModelIndex> selected;
            for (const QModelIndex &index : selectionModel()->selectedIndexes())
                selected.append(index);
            for (const QPersistentModelIndex &index : selected)
                expandedStateChanged(index, false);
        }
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

// --- Dragging -----------------------------------------------------------------------------

void SurfaceListView::updateDropPosition(const QPoint &point)
{
    // dropRow is the row to insert before, and dropParentRow the view row of the receiving group,
    // or -1 for the top level. An empty model keeps these starting values.
    dropRow = 0;
    dropParentRow = -1;
    if (!model() || model()->rowCount() == 0)
        return;
    const QModelIndex under = indexAt(point);
    if (!under.isValid()) {
        // Below the last row the drop goes to the end of the list, at the top level.
        dropRow = model()->rowCount();
        return;
    }
    const int r = under.row();
    int depth = under.data(Document::GroupDepthRole).toInt();
    const QRect rect = visualRect(under);
    const QModelIndex next = model()->index(r + 1, 0);
    // The end of the list counts as depth 0, so a drop after the last row may leave all of its
    // groups.
    const int nextDepth = next.isValid() ? next.data(Document::GroupDepthRole).toInt() : 0;

    // The upper half inserts before the row, in the same group. For a row from y 40 to 59 the
    // middle is 49, so 48 is above and 49 already below.
    if (point.y() < (rect.top() + rect.bottom()) / 2) {
        dropRow = r;
        dropParentRow = parentProxyRow(r);
        return;
    }
    dropRow = r + 1;
    dropParentRow = parentProxyRow(r);
    // The lower half of a group's own row means inside that group, as its first row.
    if (under.data(Document::IsGroupRole).toBool()) {
        depth += 1;
        dropParentRow = r;
    }
    // When the next row has the same depth there is one possible level. It also keeps the division
    // below from dividing by zero.
    if (depth == nextDepth)
        return;

    // At the end of one or more groups: the pointer's x chooses the level.
    const int base = SurfaceDelegate::iconColumnWidth + rect.left();
    // With the row at x 0, depth 2 and a next row at depth 0, the range is 44 to 76. A pointer at
    // x 62 gives 2 * 18 / 32 = 1.125, rounded to level 1; left of 44 gives 0 and right of 76 gives
    // 2.
    const int xMin = base + SurfaceDelegate::indentWidth * nextDepth;
    const int xMax = base + SurfaceDelegate::indentWidth * depth;
    int target;
    if (point.x() < xMin)
        target = nextDepth;
    else if (point.x() > xMax)
        target = depth;
    else
        target = int(std::round(nextDepth + double(depth - nextDepth) * (point.x() - xMin) / double(xMax - xMin)));
    // Each level given up moves the target to the parent of the present group, so dropParentRow
    // stays in step with the depth.
    while (depth > target) {
        --depth;
        dropParentRow = parentProxyRow(dropParentRow);
    }
}

void SurfaceListView::dragMoveEvent(QDragMoveEvent *event)
{
    updateDropPosition(event->pos());
    // The marker is drawn in paintEvent, so every move needs a repaint.
    viewport()->update();
    if (event->source() == this)
        event->setDropAction(Qt::MoveAction);
    else
        event->setDropAction(event->proposedAction());
    event->accept();
}

void SurfaceListView::dropEvent(QDropEvent *event)
{
    if (dragDropMode() != QAbstractItemView::InternalMove || event->source() != this
        || !(event->possibleActions() & Qt::MoveAction))
        return;
    // Computed again from the drop point, so the rows moved match where the pointer was released.
    updateDropPosition(event->pos());
    int parentSourceRow = -1;
    if (dropParentRow >= 0) {
        const QModelIndex parent = model()->index(dropParentRow, 0);
        auto *proxy = qobject_cast<QAbstractProxyModel *>(model());
        // The document counts in source rows, so a proxy row has to be mapped back; -1 stands for
        // the top level.
        parentSourceRow = proxy ? proxy->mapToSource(parent).row() : parent.row();
    }
    // dropMimeData below is given an insertion row and an invalid parent, which cannot name the
    // group. The group therefore travels as a property and must be set before that call.
    if (document)
        document->setProperty("dropParentGroupIdx", parentSourceRow);
    if (model()->dropMimeData(event->mimeData(), Qt::MoveAction, dropRow, 0, QModelIndex())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
    // The base dropEvent is not called, so auto-scrolling and the drag state are ended here. Left
    // in the dragging state, paintEvent would go on drawing the marker.
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
}

void SurfaceListView::paintEvent(QPaintEvent *event)
{
    // The rows are painted first so that the marker lies on top of them.
    QListView::paintEvent(event);
    if (state() != QAbstractItemView::DraggingState || dropRow < 0 || !model() || model()->rowCount() == 0)
        return;
    QPainter painter(viewport());
    const int count = model()->rowCount();
    // A drop at the end has no row to mark: with 5 rows and dropRow 5, the line goes along the
    // bottom of row 4.
    const bool below = dropRow >= count;
    const QRect reference = visualRect(model()->index(below ? count - 1 : dropRow, 0));
    const int y = below ? reference.bottom() : reference.top();
    // One level deeper than the receiving group: a parent at depth 1 gives 32, so the line starts
    // 76 pixels in, where the dropped row's label will be.
    const int indent = dropParentRow >= 0
        ? SurfaceDelegate::indentWidth * model()->index(dropParentRow, 0).data(Document::GroupDepthRole).toInt()
            + SurfaceDelegate::indentWidth
        : 0;
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(QPoint(reference.left() + SurfaceDelegate::iconColumnWidth + indent, y),
        QPoint(reference.right() - 2, y));
    // Shades the row of the group that would receive the drop; a top-level drop shows the line
    // alone.
    if (dropParentRow >= 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(Qt::black, Qt::Dense4Pattern));
        painter.drawRect(visualRect(model()->index(dropParentRow, 0)));
    }
}
