// The surface list as an editable item model: setData, flags and the drag
// and drop of rows that reorders and regroups surfaces.
#include "document/document.h"

#include "core/log.h"
#include "surfaces/surfacegroup.h"
#include "undo/surfacelistcommands.h"

#include <QtCore/QDataStream>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>

namespace {

// Edits from a view are routed by role to the document's own setters, while a drag travels as
// plain row numbers that mimeData writes and dropMimeData reads back. Rows, not surfaces, are
// carried, so they mean something only against the list order at the time of the drag. A drop
// changes nothing by itself: it settles the target group, the insertion row and the rows to move,
// refuses the whole drop if one of these fails, and otherwise pushes a single command.
const char kSurfaceIndexesMime[] = "application/x-surfaceindexes";

} // namespace

bool Document::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Accepted with no effect, even for an invalid index, because this test comes before the index
    // check.
    if (role == Qt::DisplayRole)
        return true;
    if (!index.isValid() || index.model() != this || index.row() >= m_surfaces.size())
        return false;
    const int row = index.row();

    switch (role) {
    case Qt::EditRole:
        setName(row, value.toString());
        return true;
    case VisibleRole:
        // A lock on the row or on a group around it blocks this. LockedRole has no such test, or a
        // locked row could not be unlocked here.
        if (finalLocked(row))
            return false;
        setVisible(row, value.toBool());
        return true;
    case LockedRole:
        setLocked(QVector<int>{row}, value.toBool());
        return true;
    case ExpandedRole: {
        auto *group = dynamic_cast<SurfaceGroup *>(m_surfaces.at(row));
        // A row that is no group has nothing to expand, which counts as success.
        if (!group)
            return true;
        const bool expanded = value.toBool();
        group->setExpanded(expanded);
        Q_EMIT dataChanged(index, index);
        if (!expanded) {
            // Hidden members leave the selection; the group and the others stay.
            QItemSelection deselect;
            // Indexes are gathered first and deselected in one call, so the selection is not
            // altered while it is being walked.
            for (const QModelIndex &selected : m_selectionModel->selectedIndexes()) {
                const Surface *surface = surfaceAt(selected.row());
                if (surface && group->containsRecursive(surface))
                    deselect.select(selected, selected);
            }
            if (!deselect.isEmpty())
                m_selectionModel->select(deselect, QItemSelectionModel::Deselect);
        }
        return true;
    }
    case RefreshRole:
        // No data change: this only makes views read the row again.
        Q_EMIT dataChanged(index, index);
        return true;
    default:
        return false;
    }
}

Qt::ItemFlags Document::flags(const QModelIndex &index) const
{
    // The invalid index stands for the list itself, so drops land between rows and not on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return (QAbstractListModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled
               | Qt::ItemIsEnabled)
        & ~Qt::ItemIsDropEnabled;
}

QStringList Document::mimeTypes() const
{
    return QStringList{QString::fromLatin1(kSurfaceIndexesMime)};
}

QMimeData *Document::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The count goes first, then each row: rows 2 and 5 are written as 2, 2, 5. readDraggedRows
    // expects this layout.
    out << qint32(indexes.size());
    for (const QModelIndex &index : indexes)
        out << qint32(index.row());
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kSurfaceIndexesMime), bytes);
    return data;
}

Qt::DropActions Document::supportedDropActions() const
{
    return Qt::MoveAction;
}

namespace {

// The dragged rows of drop data, or false when the data do not name distinct
// rows of a list of rowCount rows: the bytes may come from another program.
bool readDraggedRows(const QByteArray &bytes, int rowCount, QVector<int> *rows)
{
    QDataStream in(bytes);
    qint32 count = 0;
    in >> count;
    // Distinct rows cannot outnumber the list, so the count is bounded before the loop relies on
    // it.
    if (in.status() != QDataStream::Ok || count < 0 || count > rowCount)
        return false;
    QVector<bool> seen(rowCount, false);
    for (qint32 i = 0; i < count; ++i) {
        qint32 row = -1;
        in >> row;
        // The range tests must precede seen.at(row). With 4 rows, 2, 3, 1 passes, while 2, 3, 3
        // fails with one row already appended, so the output is usable only on true.
        if (in.status() != QDataStream::Ok || row < 0 || row >= rowCount || seen.at(row))
            return false;
        seen[row] = true;
        rows->append(row);
    }
    return true;
}

} // namespace

bool Document::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
    const QModelIndex &parent)
{
    const QString format = QString::fromLatin1(kSurfaceIndexesMime);
    if (parent.isValid() || column > 0 || !data || !data->hasFormat(format) || action != Qt::MoveAction)
        return false;

    QVector<int> dragged;
    if (!readDraggedRows(data->data(format), m_surfaces.size(), &dragged)) {
        qLogMsg() << Q_FUNC_INFO << "refused: the dropped rows are not rows of this list";
        return false;
    }
    // A negative row, as when dropping on empty space, means the end of the list.
    const int dropRow = row < 0 || row > m_surfaces.size() ? m_surfaces.size() : row;

    // The view sets the group under the drop position just before the drop;
    // without it the drop goes to the top level.
    const QVariant groupProperty = property("dropParentGroupIdx");
    const int groupRow = groupProperty.isValid() ? groupProperty.toInt() : -1;
    SurfaceGroup *target = nullptr;
    if (groupRow >= 0) {
        target = dynamic_cast<SurfaceGroup *>(surfaceAt(groupRow));
        if (!target)
            return false;
        // The dropped rows would stand above their group.
        if (groupRow >= dropRow) {
            qLogMsg() << Q_FUNC_INFO << "refused: the group at row" << groupRow << "is not above the drop row"
                      << dropRow;
            return false;
        }
    }

    QVector<int> moving = dragged;
    QVector<int> carried;
    for (int draggedRow : qAsConst(dragged)) {
        const Surface *surface = m_surfaces.at(draggedRow);
        // This row already lies just above the drop position in the right group, like row 3
        // dropped at 4, so it is taken off the move.
        if (draggedRow == dropRow - 1 && parentGroup(surface) == target) {
            moving.removeOne(draggedRow);
            continue;
        }
        const auto *group = dynamic_cast<const SurfaceGroup *>(surface);
        if (!group)
            continue;
        // A group put inside itself or its own descendant would close a parent loop, and walks up
        // the parents such as finalLocked would not end.
        if (target && (group == target || group->containsRecursive(target)))
            return false;
        // Members of a dragged group move with it and stay in it.
        for (int other : qAsConst(dragged)) {
            // With nested groups a member can be reached from several dragged groups, hence the
            // duplicate test. Dragging group 2 with its member 3 and an unrelated row 7 leaves 2
            // and 7 to move.
            if (group->containsRecursive(m_surfaces.at(other)) && !carried.contains(other))
                carried.append(other);
        }
    }
    for (int member : qAsConst(carried))
        moving.removeOne(member);

    // With nothing left to move the drop still succeeds, but no command is pushed.
    if (!moving.isEmpty())
        pushCommand(new MoveSurfaceCommand(this, moving, target, dropRow));
    return true;
}
