/*
 * Turns the flat rows of a source model into one flat list of headers, media rows and an end
 * marker, computing row numbers on demand instead of storing them. Two tables carry the state:
 * m_sections lists the source rows section by section, m_sectionOfSource names the section of each
 * source row, and both must change together with m_mediaCount. Lookups go through placeOfRow()
 * from the list's side and placeOfSource() from the source's side. Source signals keep the tables
 * current through place() and unplace(), one announced row at a time, while resets, moves and
 * layout changes run rebuild().
 */
#include "ui/media/mediasectionmodel.h"

#include "media/library/visual.h"

#include <algorithm>
#include <iterator>

namespace {

// The sections in list order.
const int SectionOrder[] = {KVVisual::TestCard, KVVisual::Syphon, KVVisual::Image, KVVisual::Movie,
    KVVisual::Quartz, KVVisual::LiveInput};

} // namespace

MediaSectionModel::MediaSectionModel(bool withSyphon, QObject *parent)
    : QAbstractProxyModel(parent), m_withSyphon(withSyphon)
{
    // Builds the bare sections before there is a source, so rowCount() is already 7 with Syphon
    // (six headers and the end marker) and 6 without.
    rebuild();
}

MediaSectionModel::~MediaSectionModel() = default;

void MediaSectionModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    // Comes before the connects below: the base makes its own destroyed connection here, and slots
    // run in the order they were connected, so sourceModel() is already null when the handler
    // below rebuilds.
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::rowsInserted, this, &MediaSectionModel::onRowsInserted);
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &MediaSectionModel::onRowsAboutToBeRemoved);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &MediaSectionModel::onRowsRemoved);
        connect(source, &QAbstractItemModel::dataChanged, this, &MediaSectionModel::onDataChanged);
        // Whatever else reorders the source places every row again.
        const auto begin = [this] { beginResetModel(); };
        // rebuild() waits for the source's finishing signal because it reads the new rows. Views
        // see a full reset even for a move or a sort, which drops their persistent indexes rather
        // than leaving them on a row's old place.
        const auto end = [this] {
            rebuild();
            endResetModel();
        };
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, begin);
        connect(source, &QAbstractItemModel::modelReset, this, end);
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);
        connect(source, &QAbstractItemModel::layoutChanged, this, end);
        connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, begin);
        connect(source, &QAbstractItemModel::rowsMoved, this, end);
        // The base has already let go of the source: only the headers stay.
        connect(source, &QObject::destroyed, this, [this] {
            beginResetModel();
            rebuild();
            endResetModel();
        });
    }
    rebuild();
    endResetModel();
}

// Fills both tables from nothing and emits no signal, so once views are attached the caller must
// bracket it with beginResetModel() and endResetModel().
void MediaSectionModel::rebuild()
{
    m_sections.clear();
    // Runs parallel to SectionOrder: a section added or moved there needs its title at the same
    // position here.
    const QString titles[] = {tr("Testcards"), tr("Syphon"), tr("Images"), tr("Movies"), tr("Quartz Composer"),
        tr("Live Input")};
    for (int i = 0; i < int(std::size(SectionOrder)); ++i) {
        if (SectionOrder[i] == KVVisual::Syphon && !m_withSyphon)
            continue;
        Section section;
        section.category = SectionOrder[i];
        section.title = titles[i];
        m_sections.push_back(std::move(section));
    }
    m_mediaCount = 0;
    const QAbstractItemModel *source = sourceModel();
    const int rows = source ? source->rowCount() : 0;
    // The sections must be complete before this point, as sectionOfCategory() searches them for
    // each row's place.
    m_sectionOfSource.assign(std::size_t(rows), -1);
    for (int r = 0; r < rows; ++r) {
        const int s = sectionOfCategory(sourceCategory(r));
        m_sections[std::size_t(s)].rows.push_back(Row{r, sourceId(r)});
        m_sectionOfSource[std::size_t(r)] = s;
        ++m_mediaCount;
    }
}

// --- Places ----------------------------------------------------------------------------

MediaSectionModel::Place MediaSectionModel::placeOfRow(int row) const
{
    if (row < 0)
        return Place();
    int at = 0;
    for (int s = 0; s < int(m_sections.size()); ++s) {
        const int size = int(m_sections[std::size_t(s)].rows.size());
        if (row <= at + size)
            return Place{s, row - at - 1};
        at += 1 + size;
    }
    // Past the last section at is the end marker's row; anything beyond it has no place.
    return row == at ? Place{int(m_sections.size()), -1} : Place();
}

// Also accepts m_sections.size(), for which it gives the row of the end marker.
int MediaSectionModel::headerRow(int section) const
{
    int at = 0;
    for (int s = 0; s < section && s < int(m_sections.size()); ++s)
        at += 1 + int(m_sections[std::size_t(s)].rows.size());
    return at;
}

int MediaSectionModel::sectionOfCategory(int category) const
{
    for (int s = 0; s < int(m_sections.size()); ++s) {
        if (m_sections[std::size_t(s)].category == category)
            return s;
    }
    // A category without a section: the nearest shown one before it in the
    // list's order, or the last for a category the list does not know.
    const int *order = std::find(std::begin(SectionOrder), std::end(SectionOrder), category);
    if (order == std::end(SectionOrder))
        return int(m_sections.size()) - 1;
    // Without the Syphon section, a Syphon category steps back from position 1 of the order to the
    // test cards at 0.
    for (const int *before = order; before != std::begin(SectionOrder);) {
        --before;
        for (int s = 0; s < int(m_sections.size()); ++s) {
            if (m_sections[std::size_t(s)].category == *before)
                return s;
        }
    }
    return 0;
}

int MediaSectionModel::sourceCategory(int sourceRow) const
{
    return sourceModel()->index(sourceRow, 0).data(CategoryRole).toInt();
}

int MediaSectionModel::sourceId(int sourceRow) const
{
    return sourceModel()->index(sourceRow, 0).data(IdRole).toInt();
}

// The table gives the section at once, then a linear search finds the position, since a section's
// rows stand in order of arrival and not of source row.
MediaSectionModel::Place MediaSectionModel::placeOfSource(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= int(m_sectionOfSource.size()))
        return Place();
    const int s = m_sectionOfSource[std::size_t(sourceRow)];
    if (s < 0)
        return Place();
    const std::vector<Row> &rows = m_sections[std::size_t(s)].rows;
    for (int i = 0; i < int(rows.size()); ++i) {
        if (rows[std::size_t(i)].source == sourceRow)
            return Place{s, i};
    }
    return Place();
}

// Needs an entry for sourceRow in m_sectionOfSource already. The target row is computed before the
// append: with headers at 0, 3 and 4 and one image in the section at 4, the next image goes to 4 +
// 1 + 1 = 6.
void MediaSectionModel::place(int sourceRow)
{
    const int s = sectionOfCategory(sourceCategory(sourceRow));
    std::vector<Row> &rows = m_sections[std::size_t(s)].rows;
    const int at = headerRow(s) + 1 + int(rows.size());
    beginInsertRows(QModelIndex(), at, at);
    rows.push_back(Row{sourceRow, sourceId(sourceRow)});
    m_sectionOfSource[std::size_t(sourceRow)] = s;
    // Counted between begin and end, so that rowCount() agrees with the announced insertion when
    // views ask.
    ++m_mediaCount;
    endInsertRows();
}

void MediaSectionModel::unplace(const Place &at)
{
    std::vector<Row> &rows = m_sections[std::size_t(at.section)].rows;
    const int row = headerRow(at.section) + 1 + at.position;
    beginRemoveRows(QModelIndex(), row, row);
    // Read through the row before the erase below takes it away. The entry becomes -1 but stays in
    // the table, which keeps its length until the source's rows are really gone.
    m_sectionOfSource[std::size_t(rows[std::size_t(at.position)].source)] = -1;
    rows.erase(rows.begin() + at.position);
    --m_mediaCount;
    endRemoveRows();
}

// --- The source's changes --------------------------------------------------------------

void MediaSectionModel::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    // Rows appended to the source (as the media model adds) move none.
    if (std::size_t(first) < m_sectionOfSource.size()) {
        // Inserting source rows 1 and 2 turns a stored source of 1 into 3. This comes before
        // place(), whose signals make views read rows through these numbers.
        for (Section &section : m_sections) {
            for (Row &row : section.rows) {
                if (row.source >= first)
                    row.source += count;
            }
        }
    }
    // The new rows start at -1, so one not yet placed has no place while the insertions before it
    // are announced.
    m_sectionOfSource.insert(m_sectionOfSource.begin() + first, std::size_t(count), -1);
    for (int r = first; r <= last; ++r)
        place(r);
}

void MediaSectionModel::onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // Done while the source still holds the rows, so views can read their data during the removal.
    // The numbers of the remaining rows are still right here and change in onRowsRemoved().
    for (int r = last; r >= first; --r) {
        const Place at = placeOfSource(r);
        if (at.section >= 0)
            unplace(at);
    }
}

void MediaSectionModel::onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    // Closes the gap once the source has dropped the rows: after removing rows 1 and 2, a stored
    // source of 4 becomes 2.
    m_sectionOfSource.erase(m_sectionOfSource.begin() + first, m_sectionOfSource.begin() + last + 1);
    for (Section &section : m_sections) {
        for (Row &row : section.rows) {
            if (row.source > last)
                row.source -= count;
        }
    }
}

void MediaSectionModel::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
    const QVector<int> &roles)
{
    if (topLeft.parent().isValid())
        return;
    // An empty list means every role in Qt; it holds no OnlineRole, so it stays empty and keeps
    // that meaning.
    QVector<int> proxyRoles = roles;
    // The shown text follows whether the media is online.
    if (proxyRoles.contains(OnlineRole) && !proxyRoles.contains(Qt::DisplayRole))
        proxyRoles.append(Qt::DisplayRole);
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        // Looked up anew for each row, as a move of an earlier one can shift the positions of the
        // rest.
        const Place at = placeOfSource(r);
        if (at.section < 0)
            continue;
        // Compares sections, not categories: a change between two categories that share a section
        // keeps the row and is announced as plain dataChanged.
        if (sectionOfCategory(sourceCategory(r)) != at.section) {
            // The stored id, taken before unplace() erases it; the source may already report
            // another, which the second signal carries.
            const int id = m_sections[std::size_t(at.section)].rows[std::size_t(at.position)].id;
            Q_EMIT rowAboutToChangeSection(id);
            unplace(at);
            place(r);
            Q_EMIT rowChangedSection(sourceId(r));
            continue;
        }
        m_sections[std::size_t(at.section)].rows[std::size_t(at.position)].id = sourceId(r);
        const QModelIndex changed = index(headerRow(at.section) + 1 + at.position, 0);
        Q_EMIT dataChanged(changed, changed, proxyRoles);
    }
}

// --- The model -------------------------------------------------------------------------

QModelIndex MediaSectionModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return QModelIndex();
    const Place at = placeOfRow(proxyIndex.row());
    // Headers and the end marker have no counterpart in the source.
    if (at.section < 0 || at.position < 0)
        return QModelIndex();
    const Row &row = m_sections[std::size_t(at.section)].rows[std::size_t(at.position)];
    return sourceModel()->index(row.source, proxyIndex.column());
}

QModelIndex MediaSectionModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.parent().isValid())
        return QModelIndex();
    const Place at = placeOfSource(sourceIndex.row());
    if (at.section < 0)
        return QModelIndex();
    return index(headerRow(at.section) + 1 + at.position, sourceIndex.column());
}

QModelIndex MediaSectionModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column != 0)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex MediaSectionModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int MediaSectionModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // One row per header, one per media and the end marker: six sections with 3 media make 10
    // rows.
    return int(m_sections.size()) + m_mediaCount + 1;
}

int MediaSectionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool MediaSectionModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid();
}

QVariant MediaSectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Place at = placeOfRow(index.row());
    if (at.section < 0)
        return QVariant();
    if (at.position < 0) {
        // The end marker's section number lies one past the table, so it has to be told apart
        // before m_sections is indexed.
        const bool end = at.section == int(m_sections.size());
        switch (role) {
        case Qt::DisplayRole:
            return end ? QString() : m_sections[std::size_t(at.section)].title;
        case CategoryRole:
            return end ? -1 : m_sections[std::size_t(at.section)].category;
        case HeaderRole:
            return true;
        case IdRole:
            return -1;
        default:
            return QVariant();
        }
    }
    const Row &row = m_sections[std::size_t(at.section)].rows[std::size_t(at.position)];
    // Served from the stored row, so it changes only when onDataChanged() or a new placement takes
    // over the source's id.
    if (role == IdRole)
        return row.id;
    if (role == HeaderRole)
        return false;
    const QModelIndex source = sourceModel() ? sourceModel()->index(row.source, index.column()) : QModelIndex();
    if (role == Qt::DisplayRole) {
        const QString name = source.data(Qt::DisplayRole).toString();
        return source.data(OnlineRole).toBool() ? name : name + QStringLiteral(" (OFFLINE)");
    }
    // The category comes from the source here, so a media filed under a neighbouring section still
    // reports its own category and not the header's.
    return source.data(role);
}

Qt::ItemFlags MediaSectionModel::flags(const QModelIndex &index) const
{
    const Place at = index.isValid() ? placeOfRow(index.row()) : Place();
    if (at.section < 0 || at.position < 0)
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// --- Rows by number --------------------------------------------------------------------

bool MediaSectionModel::isHeaderRow(int row) const
{
    const Place at = placeOfRow(row);
    return at.section >= 0 && at.position < 0;
}

int MediaSectionModel::idOfRow(int row) const
{
    const Place at = placeOfRow(row);
    if (at.section < 0 || at.position < 0)
        return -1;
    return m_sections[std::size_t(at.section)].rows[std::size_t(at.position)].id;
}

// Uses up the position section by section. With 2, 0 and 1 media, position 2 becomes 0 after the
// first section, passes the empty second and ends at row 4 + 1 + 0 = 5.
int MediaSectionModel::rowOfMediaPosition(int position) const
{
    if (position < 0 || position >= m_mediaCount)
        return -1;
    int at = 0;
    for (const Section &section : m_sections) {
        const int size = int(section.rows.size());
        if (position < size)
            return at + 1 + position;
        position -= size;
        at += 1 + size;
    }
    return -1;
}

// The inverse of rowOfMediaPosition(): row 5 in that example is position 0 of its section, plus
// the 2 and 0 media before it, which gives 2.
int MediaSectionModel::mediaPositionOfRow(int row) const
{
    const Place at = placeOfRow(row);
    if (at.section < 0 || at.position < 0)
        return -1;
    int position = at.position;
    for (int s = 0; s < at.section; ++s)
        position += int(m_sections[std::size_t(s)].rows.size());
    return position;
}
