// The surface list of the document: names, lookups, direct insertion, removal
// and re-parenting, the creation slots and the removal of the selection.
#include "document/document.h"

#include "control/controllers/presetmodel.h"
#include "control/controllers/surfacecontroller.h"
#include "core/log.h"
#include "core/threadcheck.h"
#include "document/outputmodel.h"
#include "fixtures/fixture.h"
#include "fixtures/fixtureline.h"
#include "surface3d/surface3d.h"
#include "surfaces/circle.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"
#include "undo/surfacelistcommands.h"

#include <QtCore/QHash>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <typeinfo>
#include <vector>

// --- Lookups -----------------------------------------------------------------------

Surface *Document::surfaceAt(int row) const
{
    return row >= 0 && row < m_surfaces.size() ? m_surfaces.at(row) : nullptr;
}

Surface *Document::surfaceByName(const QString &name) const
{
    const int row = surfaceIndexByName(name);
    return row >= 0 ? m_surfaces.at(row) : nullptr;
}

int Document::surfaceIndexByName(const QString &name) const
{
    if (m_surfaceNameCounts.value(name) <= 0)
        return -1;
    for (int row = 0; row < m_surfaces.size(); ++row) {
        ++m_nameSearchReads;
        if (m_surfaces.at(row)->name() == name)
            return row;
    }
    return -1;
}

int Document::surfaceIndexByName(const QString &name, int row) const
{
    const Surface *surface = surfaceAt(row);
    if (surface && surface->name() == name && m_surfaceNameCounts.value(name) == 1)
        return row;
    return surfaceIndexByName(name);
}

namespace {

// The number a name "<prefix><number>" carries for the count of free names,
// with its prefix (up to and with the last space), or 0: only a number as
// the count writes it (digits alone, no leading zero) counts.
qint64 nameNumber(const QString &name, QString *prefix)
{
    const int space = name.lastIndexOf(QLatin1Char(' '));
    if (space < 0)
        return 0;
    const QStringRef digits = name.midRef(space + 1);
    if (digits.isEmpty() || digits.size() > 10 || digits.at(0) == QLatin1Char('0'))
        return 0;
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return 0;
    *prefix = name.left(space + 1);
    return digits.toLongLong();
}

} // namespace

void Document::countSurfaceName(const QString &name, int change)
{
    // A name no surface carries any more keeps its count at 0: a recall
    // renaming hundreds of quads in place gives each the name another had
    // before.
    m_surfaceNameCounts.add(name, change, m_surfaces.size());
    countNumberedName(name, change);
}

void Document::countNumberedName(const QString &name, int change)
{
    QString prefix;
    const qint64 number = nameNumber(name, &prefix);
    if (number <= 0)
        return;
    NumberedNames &numbered = m_numberedNames[prefix];
    int &count = numbered.counts[number];
    count += change;
    if (count > 0)
        return;
    numbered.counts.remove(number);
    // The number is free again: names are counted from it once more.
    numbered.firstUnknown = std::min(numbered.firstUnknown, number);
    if (numbered.counts.isEmpty())
        m_numberedNames.remove(prefix);
}

bool Document::isSurfaceNameInPresets(const QString &name) const
{
    if (!m_presetNamesScoped || !m_presetModel)
        return isSurfaceNameInOtherPresets(name, -1);
    if (!m_presetNames) {
        auto names = std::make_unique<QSet<QString>>();
        // Sized once: growing step by step rehashes every name gathered so far.
        int count = 0;
        for (const Preset &preset : m_presetModel->presets())
            count += preset.surfaces.size();
        names->reserve(count);
        for (const Preset &preset : m_presetModel->presets()) {
            for (const Surface *surface : preset.surfaces) {
                if (surface)
                    names->insert(surface->name());
            }
        }
        m_presetNames = std::move(names);
    }
    return m_presetNames->contains(name);
}

bool Document::isSurfaceNameInPresets(const QString &name, int row) const
{
    // A recall gives a surface the text of the stored surface's name, shared
    // rather than copied: finding it shared at the row is a yes, and looks at
    // one surface per preset instead of at every surface every preset holds.
    if (m_presetModel && row >= 0) {
        for (const Preset &preset : m_presetModel->presets()) {
            const Surface *stored = row < preset.surfaces.size() ? preset.surfaces.at(row) : nullptr;
            if (stored && stored->name().isSharedWith(name))
                return true;
        }
    }
    return isSurfaceNameInPresets(name);
}

bool Document::isSurfaceNameInOtherPresets(const QString &name, int index) const
{
    if (!m_presetModel)
        return false;
    const QVector<Preset> &presets = m_presetModel->presets();
    for (int i = 0; i < presets.size(); ++i) {
        if (i == index)
            continue;
        for (const Surface *surface : presets.at(i).surfaces) {
            if (surface && surface->name() == name)
                return true;
        }
    }
    return false;
}

SurfaceGroup *Document::parentGroup(const Surface *surface) const
{
    return m_parents.value(const_cast<Surface *>(surface), nullptr);
}

SurfaceGroup *Document::parentGroup(int row) const
{
    return parentGroup(surfaceAt(row));
}

int Document::parentRow(const Surface *surface) const
{
    const SurfaceGroup *group = parentGroup(surface);
    return group ? surfaceRow(group) : -1;
}

int Document::parentRow(int row) const
{
    return parentRow(surfaceAt(row));
}

int Document::surfaceRow(const Surface *surface) const
{
    if (!surface)
        return -1;
    return m_surfaces.indexOf(const_cast<Surface *>(surface));
}

int Document::outputRow(const Output *output) const
{
    return m_outputModel && output ? m_outputModel->rowOf(output) : -1;
}

bool Document::isFixtureItem(int row) const
{
    const Surface *surface = surfaceAt(row);
    // A plain quad, the most common surface, is told at once: the views ask
    // of every row a change reaches, and each cast that fails walks the
    // class tree comparing names.
    if (!surface || typeid(*surface) == typeid(Quad))
        return false;
    if (dynamic_cast<const Fixture *>(surface))
        return true;
    const auto *group = dynamic_cast<const SurfaceGroup *>(surface);
    return group && group->isFixtureGroup();
}

// --- Names ---------------------------------------------------------------------------

bool Document::isNameTaken(const QString &name) const
{
    return surfaceByName(name) || isSurfaceNameInPresets(name) || SurfaceController::isReservedName(name);
}

QString Document::generateUniqueSurfaceName(QString base) const
{
    // A name is a segment of its control node's path.
    base.remove(QLatin1Char('/'));
    if (!isNameTaken(base))
        return base;
    return numberedSurfaceName(base);
}

void Document::nameNewSurfaces(const QVector<Surface *> &surfaces)
{
    // Each name given counts among the numbered names of the list until all
    // are named, so that the next free number passes it; a name without a
    // number is looked up among those given.
    QSet<QString> given;
    QStringList counted;
    for (Surface *surface : surfaces) {
        QString name = surface->name();
        name.remove(QLatin1Char('/'));
        if (isNameTaken(name) || given.contains(name))
            name = numberedSurfaceName(name);
        surface->setName(name);
        given.insert(name);
        countNumberedName(name, 1);
        counted.append(name);
    }
    for (const QString &name : qAsConst(counted))
        countNumberedName(name, -1);
}

QString Document::numberedSurfaceName(QString base) const
{
    static const QRegularExpression numbered(QStringLiteral("\\A(?:.* (\\d+))\\z"));
    const QRegularExpressionMatch match = numbered.match(base);
    if (match.hasMatch()) {
        bool ok = false;
        match.captured(1).toInt(&ok, 10);
        if (ok)
            base.chop(match.capturedLength(1) + 1);
    }

    // The numbers after "base " that surfaces of a preset hold, gathered in
    // one pass; those of the list are kept counted as names come and go. The
    // count below may try as many candidates as there are surfaces (a
    // project of thousands of copies of one name): each try is a lookup. A
    // name counts only when it is exactly what the count would write (no
    // sign, no leading zero).
    const QString prefix = base + QLatin1Char(' ');
    QSet<qint64> inPresets;
    if (m_presetModel) {
        for (const Preset &preset : m_presetModel->presets()) {
            for (const Surface *surface : preset.surfaces) {
                ++m_nameSearchReads;
                QString numberPrefix;
                const qint64 number = surface ? nameNumber(surface->name(), &numberPrefix) : 0;
                if (number > 0 && numberPrefix == prefix)
                    inPresets.insert(number);
            }
        }
    }

    // The count starts again at 1, so freed numbers are used again; every
    // number below the first unknown one is a surface's of the list.
    const auto listed = m_numberedNames.find(prefix);
    qint64 count = 1;
    if (listed != m_numberedNames.end()) {
        NumberedNames &names = listed.value();
        while (names.counts.contains(names.firstUnknown))
            ++names.firstUnknown;
        count = names.firstUnknown;
        while (names.counts.contains(count) || inPresets.contains(count))
            ++count;
    } else {
        while (inPresets.contains(count))
            ++count;
    }
    return prefix + QString::number(count);
}

// --- Direct setters ----------------------------------------------------------------

bool Document::_insertSurface(int row, int parentRow, Surface *surface)
{
    KOR_MAIN_THREAD_ONLY();
    if (!surface)
        return false;
    if (row < 0 || row > m_surfaces.size()) {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "is outside the list of" << m_surfaces.size()
                  << "surfaces; the surface is dropped";
        delete surface;
        return false;
    }

    if (surface->name().isEmpty())
        surface->setName(generateUniqueSurfaceName(QStringLiteral("Unnamed surface 1")));
    else if (m_surfaceNameCounts.value(surface->name()) > 0 || SurfaceController::isReservedName(surface->name()))
        surface->setName(generateUniqueSurfaceName(surface->name()));

    if (parentRow >= 0) {
        auto *group = dynamic_cast<SurfaceGroup *>(surfaceAt(parentRow));
        if (group) {
            m_parents.insert(surface, group);
            group->addChild(surface);
        } else {
            qLogMsg() << Q_FUNC_INFO << "row" << parentRow << "holds no group; the surface goes to the top level";
        }
    }

    // A 3D surface coming back (an undone removal, a paste) is calibrated
    // against its output again, if that output is still part of the project;
    // the pointer is only compared, never followed, until it is found there.
    if (auto *surface3D = dynamic_cast<Surface3D *>(surface)) {
        // Added, re-added, pasted, loaded or recalled: a 3D surface holds no
        // meshes of its own until the document gives it the file's.
        giveSurface3DMeshes(surface3D);
        Output *output = surface3D->calibrationOutput();
        if (output && m_outputModel && m_outputModel->rowOf(output) >= 0)
            m_calibrationOutputs.insert(surface3D, output);
    }

    m_surfaces.insert(row, surface);
    countSurfaceName(surface->name(), 1);
    Q_EMIT itemAdded(row);
    return true;
}

Surface *Document::_removeSurface(int row, bool deleteSurface)
{
    KOR_MAIN_THREAD_ONLY();
    Surface *surface = surfaceAt(row);
    if (!surface)
        return nullptr;

    Q_EMIT itemAboutToBeRemoved(row);

    if (SurfaceGroup *group = m_parents.take(surface))
        group->removeChild(surface);

    // Members still listed would otherwise stay recorded under a group that
    // is gone; they move to the top level.
    if (auto *removedGroup = dynamic_cast<SurfaceGroup *>(surface)) {
        const QVector<Surface *> members = removedGroup->children();
        for (Surface *member : members) {
            if (m_parents.value(member) == removedGroup) {
                m_parents.remove(member);
                removedGroup->removeChild(member);
            }
        }
    }

    if (auto *surface3D = dynamic_cast<Surface3D *>(surface))
        m_calibrationOutputs.remove(surface3D);

    m_surfaces.removeAt(row);
    countSurfaceName(surface->name(), -1);

    if (deleteSurface) {
        delete surface;
        return nullptr;
    }
    return surface;
}

void Document::_setSurfaceParent(int row, int newGroupIdx)
{
    _setSurfaceParents({row}, {newGroupIdx});
}

void Document::_setSurfaceParents(const QVector<int> &rows, const QVector<int> &groupRows)
{
    KOR_MAIN_THREAD_ONLY();
    if (rows.size() != groupRows.size()) {
        qLogMsg() << Q_FUNC_INFO << rows.size() << "rows and" << groupRows.size() << "groups; nothing changed";
        return;
    }
    // The rows of the groups members leave, found once for the lot: a group
    // of a thousand members would otherwise be looked for a thousand times.
    QHash<const Surface *, int> rowOf;
    const auto rowOfGroup = [&](const SurfaceGroup *group) {
        if (rowOf.isEmpty()) {
            rowOf.reserve(m_surfaces.size());
            for (int r = 0; r < m_surfaces.size(); ++r)
                rowOf.insert(m_surfaces.at(r), r);
        }
        return rowOf.value(group, -1);
    };
    QVector<int> changed;
    QVector<int> oldGroupRows;
    QVector<int> newGroupRows;
    // The members leaving each group, taken out of it in one pass at the end.
    QHash<SurfaceGroup *, QSet<const Surface *>> leaving;
    for (int i = 0; i < rows.size(); ++i) {
        const int row = rows.at(i);
        const int newGroupIdx = groupRows.at(i);
        Surface *surface = surfaceAt(row);
        if (!surface)
            continue;
        SurfaceGroup *oldGroup = m_parents.value(surface, nullptr);
        SurfaceGroup *newGroup = newGroupIdx >= 0 ? dynamic_cast<SurfaceGroup *>(surfaceAt(newGroupIdx)) : nullptr;
        if (oldGroup == newGroup)
            continue;
        if (newGroup) {
            const auto *movedGroup = dynamic_cast<const SurfaceGroup *>(surface);
            if (newGroup == surface || (movedGroup && movedGroup->containsRecursive(newGroup))) {
                qLogMsg() << Q_FUNC_INFO << "a group cannot go into itself or into its own members: row" << row
                          << "group row" << newGroupIdx;
                continue;
            }
        }
        if (oldGroup) {
            m_parents.remove(surface);
            leaving[oldGroup].insert(surface);
        }
        if (newGroup) {
            // A member that leaves and comes back in the same batch is
            // taken out before it is added again.
            auto left = leaving.find(newGroup);
            if (left != leaving.end() && left->remove(surface))
                newGroup->removeChild(surface);
            newGroup->addChild(surface);
            m_parents.insert(surface, newGroup);
        }
        changed.append(row);
        oldGroupRows.append(oldGroup ? rowOfGroup(oldGroup) : -1);
        newGroupRows.append(newGroupIdx);
    }
    for (auto group = leaving.begin(); group != leaving.end(); ++group)
        group.key()->removeChildren(group.value());
    if (!changed.isEmpty())
        Q_EMIT surfaceParentsChanged(changed, oldGroupRows, newGroupRows);
}

QVector<int> Document::groupMemberRows(int groupRow) const
{
    QVector<int> rows;
    const auto *group = dynamic_cast<const SurfaceGroup *>(surfaceAt(groupRow));
    if (!group)
        return rows;
    const QVector<Surface *> &members = group->children();
    rows.reserve(members.size());
    // Many members are found in one pass over the list rather than one each.
    if (members.size() <= 8) {
        for (const Surface *member : members)
            rows.append(surfaceRow(member));
        return rows;
    }
    QHash<const Surface *, int> rowOf;
    rowOf.reserve(members.size());
    for (const Surface *member : members)
        rowOf.insert(member, -1);
    for (int row = 0; row < m_surfaces.size(); ++row) {
        auto found = rowOf.find(m_surfaces.at(row));
        if (found != rowOf.end())
            found.value() = row;
    }
    for (const Surface *member : members)
        rows.append(rowOf.value(member, -1));
    return rows;
}

bool Document::_setGroupMemberOrder(int groupRow, const QVector<int> &memberRows)
{
    KOR_MAIN_THREAD_ONLY();
    auto *group = dynamic_cast<SurfaceGroup *>(surfaceAt(groupRow));
    if (!group)
        return false;
    QVector<Surface *> order;
    order.reserve(memberRows.size());
    QSet<const Surface *> taken;
    taken.reserve(memberRows.size());
    for (int row : memberRows) {
        Surface *member = surfaceAt(row);
        if (!member || m_parents.value(member, nullptr) != group || taken.contains(member))
            break;
        order.append(member);
        taken.insert(member);
    }
    if (order.size() != memberRows.size() || order.size() != group->children().size()) {
        qLogMsg() << Q_FUNC_INFO << "rows" << memberRows << "are not the members of the group at row" << groupRow
                  << "; their order is left as it is";
        return false;
    }
    // The group keeps its members in a plain list: take them all out and
    // add them back in the order wanted.
    group->removeChildren(taken);
    for (Surface *member : order)
        group->addChild(member);
    return true;
}

bool Document::_reorderSurfaces(const QVector<int> &newOrder)
{
    KOR_MAIN_THREAD_ONLY();
    const int count = m_surfaces.size();
    if (newOrder.size() != count) {
        qLogMsg() << Q_FUNC_INFO << "an order of" << newOrder.size() << "rows does not fit" << count << "surfaces";
        return false;
    }
    QVector<bool> seen(count, false);
    for (int oldRow : newOrder) {
        if (oldRow < 0 || oldRow >= count || seen.at(oldRow)) {
            qLogMsg() << Q_FUNC_INFO << "not a permutation of the rows:" << newOrder;
            return false;
        }
        seen[oldRow] = true;
    }

    QVector<Surface *> reordered(count);
    QModelIndexList from;
    QModelIndexList to;
    for (int row = 0; row < count; ++row) {
        reordered[row] = m_surfaces.at(newOrder.at(row));
        from.append(index(newOrder.at(row)));
        to.append(index(row));
    }
    m_surfaces = reordered;
    changePersistentIndexList(from, to);
    return true;
}

void Document::beginSurfaceInsertion(int row)
{
    beginInsertRows(QModelIndex(), row, row);
}

void Document::beginSurfaceInsertion(int first, int last)
{
    beginInsertRows(QModelIndex(), first, last);
}

void Document::endSurfaceInsertion()
{
    endInsertRows();
}

void Document::beginSurfaceRemoval(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
}

void Document::beginSurfaceRemoval(int first, int last)
{
    beginRemoveRows(QModelIndex(), first, last);
}

void Document::endSurfaceRemoval()
{
    endRemoveRows();
}

// --- Grouping queries --------------------------------------------------------------

int Document::insertionGroupRow() const
{
    const QModelIndexList selected = m_selectionModel->selectedRows(0);
    if (selected.isEmpty())
        return -1;
    if (selected.size() == 1 && dynamic_cast<const SurfaceGroup *>(surfaceAt(selected.first().row())))
        return selected.first().row();

    const SurfaceGroup *group = parentGroup(selected.first().row());
    for (const QModelIndex &index : selected) {
        if (parentGroup(index.row()) != group)
            return -1;
    }
    return group ? surfaceRow(group) : -1;
}

bool Document::rowsShareParent(const QVector<int> &rows) const
{
    if (rows.isEmpty())
        return false;
    const SurfaceGroup *group = parentGroup(rows.first());
    for (int row : rows) {
        if (parentGroup(row) != group)
            return false;
    }
    return true;
}

bool Document::selectedRowsShareParent() const
{
    QVector<int> rows;
    for (const QModelIndex &index : m_selectionModel->selectedRows(0))
        rows.append(index.row());
    return rowsShareParent(rows);
}

QVector<int> Document::selectedOuterRows() const
{
    QVector<int> selected;
    for (const QModelIndex &index : m_selectionModel->selectedRows(0))
        selected.append(index.row());

    // Only a selected group can hold another selected row: the groups are
    // picked out once, so that a selection of many rows and few groups costs
    // the rows times the groups, not the rows squared.
    QVector<const SurfaceGroup *> groups;
    for (int row : selected) {
        if (const auto *group = dynamic_cast<const SurfaceGroup *>(surfaceAt(row)))
            groups.append(group);
    }
    QVector<int> outer;
    outer.reserve(selected.size());
    for (int row : selected) {
        const Surface *surface = surfaceAt(row);
        bool inner = false;
        for (const SurfaceGroup *group : qAsConst(groups)) {
            if (group != surface && group->containsRecursive(surface)) {
                inner = true;
                break;
            }
        }
        if (!inner)
            outer.append(row);
    }
    return outer;
}

// --- Creation ------------------------------------------------------------------------

void Document::pushAddSurface(Surface *surface, const QString &nameBase, const QString &commandText, int parentRow,
    int row)
{
    surface->setName(generateUniqueSurfaceName(nameBase));
    auto *command = new AddSurfaceCommand(this, surface, parentRow, row);
    command->setText(commandText);
    pushCommand(command);
}

void Document::addSurface(Surface *surface)
{
    if (!surface)
        return;
    // Told apart by the exact kind: a kind derived from Circle is a quad here.
    const std::type_info &kind = typeid(*surface);
    if (kind == typeid(Circle))
        pushAddSurface(surface, tr("Circle 1"), tr("Add Circle"), insertionGroupRow(), -1);
    else if (kind == typeid(QuadLine))
        pushAddSurface(surface, tr("QuadLine 1"), tr("Add Line"), insertionGroupRow(), -1);
    else if (kind == typeid(Triangle))
        pushAddSurface(surface, tr("Triangle 1"), tr("Add Triangle"), insertionGroupRow(), -1);
    else
        pushAddSurface(surface, tr("Quad 1"), tr("Add Quad"), insertionGroupRow(), -1);
}

void Document::addLines(LineContainer *lineContainer)
{
    if (!lineContainer)
        return;
    const int groupRow = insertionGroupRow();
    lineContainer->setName(generateUniqueSurfaceName(tr("Lines 1")));
    // Left open: the lines drawn next join this step.
    beginMacro(tr("Create Lines"));
    auto *command = new AddSurfaceCommand(this, lineContainer, groupRow, -1);
    command->setText(tr("Add Lines"));
    pushCommand(command);
    setEditMode(groupRow + 1, 1);
}

void Document::addFixture(Fixture *fixture, bool autoMap)
{
    if (!fixture)
        return;
    // A fixture that finds no room still enters the document, at the start
    // of the network; the log line tells the user.
    if (autoMap)
        assignFixtureAddress(fixture);
    if (typeid(*fixture) == typeid(FixtureLine))
        pushAddSurface(fixture, tr("Fixture Line 1"), tr("Add Line Fixture"), insertionGroupRow(), -1);
    else
        pushAddSurface(fixture, tr("Fixture 1"), tr("Add Fixture"), insertionGroupRow(), -1);
}

void Document::addFixture(Fixture *fixture)
{
    addFixture(fixture, true);
}

void Document::addMask()
{
    const int groupRow = insertionGroupRow();
    auto *mask = new Mask;
    mask->setName(generateUniqueSurfaceName(tr("Mask 1")));
    mask->setVisualId(visualIdForDrawnSurface());
    // Left open: the points drawn next join this step.
    beginMacro(tr("Create Mask"));
    auto *command = new AddSurfaceCommand(this, mask, groupRow, -1);
    command->setText(tr("Add Mask"));
    pushCommand(command);
    setEditMode(groupRow + 1, 1);
}

void Document::addPolygon()
{
    auto *polygon = new K4::Polygon;
    polygon->setVisualId(visualIdForDrawnSurface());
    pushAddSurface(polygon, tr("Surface 1"), tr("Add Polygon"), insertionGroupRow(), -1);
}

void Document::addTriangle()
{
    auto *triangle = new Triangle;
    triangle->setVisualId(visualIdForDrawnSurface());
    pushAddSurface(triangle, tr("Triangle 1"), tr("Add Triangle"), insertionGroupRow(), -1);
}

void Document::add3DSurface(Surface3D *surface3D)
{
    if (!surface3D)
        return;
    pushAddSurface(surface3D, tr("3D Surface 1"), tr("Add 3D Surface"), insertionGroupRow(), -1);
}

void Document::addGroup(SelectionMode editionMode)
{
    if (editionMode != SurfacesSelectionMode && editionMode != FixturesSelectionMode)
        return;

    auto *group = new SurfaceGroup(editionMode == FixturesSelectionMode);
    group->setName(generateUniqueSurfaceName(tr("Group 1")));
    group->setVisualId(m_editedVisualId);

    const int groupRow = insertionGroupRow();
    const QVector<int> outerRows = selectedOuterRows();
    const bool grouping = outerRows.size() >= 2 && rowsShareParent(outerRows);
    int row = groupRow + 1;
    if (grouping) {
        beginMacro(QStringLiteral("Add Group"));
        row = *std::min_element(outerRows.constBegin(), outerRows.constEnd());
    }

    auto *command = new AddSurfaceCommand(this, group, groupRow, row);
    command->setText(tr("Add Group"));
    pushCommand(command);

    if (!grouping)
        return;
    const QModelIndexList selected = m_selectionModel->selectedRows(0);
    if (selected.size() == 1) {
        const int newRow = selected.first().row();
        auto *newGroup = dynamic_cast<SurfaceGroup *>(surfaceAt(newRow));
        if (newGroup) {
            QVector<int> rows;
            for (int outerRow : outerRows)
                rows.append(outerRow >= newRow ? outerRow + 1 : outerRow);
            pushCommand(new MoveSurfaceCommand(this, rows, newGroup, newRow + 1));
        }
    }
    // Closed in every case, so that no macro stays open behind the user's back.
    endMacro();
}

void Document::addGroup()
{
    addGroup(m_selectionMode);
}

// --- Removal ---------------------------------------------------------------------------

void Document::removeSelected()
{
    switch (m_selectionMode) {
    case SurfacesSelectionMode:
    case FixturesSelectionMode:
        removeSelectedSurfaces();
        break;
    case OutputsSelectionMode:
        // Surfaces are never removed in this mode.
        m_outputModel->removeSelectedOutputs();
        break;
    }
}

bool Document::removeSelectedSurfaces()
{
    if (!m_selectionModel->hasSelection())
        return false;

    SelectionView view = surfacesView();
    if (!view.model->hasSelection())
        view = fixturesView();
    if (!view.model->hasSelection())
        return false;

    QVector<int> rows;
    int proxyRow = -1;
    for (const QModelIndex &index : view.model->selectedIndexes()) {
        if (index.data(LockedRole).toBool())
            continue;
        rows.append(index.data(RowRole).toInt());
        proxyRow = index.row();
    }
    if (rows.isEmpty())
        return false;
    const Surface *first = surfaceAt(rows.first());
    if (!first || first->editMode() == 1)
        return false;
    if (const auto *surface3D = dynamic_cast<const Surface3D *>(first)) {
        if (surface3D->transformMode() == 1)
            return false;
    }

    pushCommand(new RemoveSurfaceCommand(this, rows));

    const int proxyRows = view.proxy->rowCount();
    if (proxyRows > 0) {
        if (proxyRow >= proxyRows)
            proxyRow = proxyRows - 1;
        view.model->select(view.proxy->index(proxyRow, 0), QItemSelectionModel::ClearAndSelect);
    }
    return true;
}
