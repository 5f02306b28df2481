/*
 * Shows the routing table's entries as rows and writes edits back into them. The population's
 * notifications build, rewrite and remove rows; check boxes, spin boxes and typed cells carry
 * changes the other way, finding their entry by a raw pointer stored in a property or in column 0.
 * Building a row drops the cellChanged connection and rewriting one blocks signals, so that the
 * table's own writes are not taken for edits. m_updating makes resizeEvent ignore resizes caused
 * by row changes. One timer refreshes the statuses and carries out the rebuild that a resize asks
 * for.
 */
#include "ui/dmx/qartnetpopulationtablewidget.h"

#include "core/ipaddress.h"
#include "dmx/artnetpopulation.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStyleOptionHeader>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Sets the flag for the scope and puts back what it was: the table's own row
// changes nest (a rebuild inside a refresh adds rows).
class UpdatingScope
{
public:
    explicit UpdatingScope(bool &flag)
        : m_flag(flag), m_before(flag)
    {
        m_flag = true;
    }
    // Writing back the saved value rather than false matters when scopes nest: as rebuild returns
    // inside a refresh, the flag stays true until the refresh itself ends.
    ~UpdatingScope() { m_flag = m_before; }
    // A copy would write the flag back a second time, at the end of its own life.
    UpdatingScope(const UpdatingScope &) = delete;
    UpdatingScope &operator=(const UpdatingScope &) = delete;

private:
    bool &m_flag;
    bool m_before;
};

// The property under which check boxes and spin boxes carry their entry's pointer. Setting and
// reading must use the same name, or entryOfSender finds nothing and the edit is dropped.
const char *const EntryProperty = "item";
// A discovered node is online while it answered a poll this recently.
const qint64 OnlineWindowMs = 10000;
// Serves both the first refresh after construction and the wait after a resize;
// onRefreshStatusTimer then stretches the interval to RefreshPeriodMs.
const int FirstRefreshMs = 500;
const int RefreshPeriodMs = 10000;
const int RowHeight = 20;

// Stored as void pointer, which QVariant holds without registering the entry type. Readers must
// ask for void pointer too and cast back to ArtNetPopulationItem.
QVariant entryVariant(ArtNetPopulationItem *entry)
{
    return QVariant::fromValue(static_cast<void *>(entry));
}

QString number(int value)
{
    return QStringLiteral("%1").arg(value);
}

// The target cells show a dash while remapping is off, whatever numbers the entry holds.
QString remappedText(bool remapped, int value)
{
    return remapped ? number(value) : QStringLiteral("-");
}

// Canonical dotted text, and not 0.0.0.0.
bool isUsableIp(const std::string &text)
{
    std::uint32_t address = 0;
    return parseIpAddress(text, address) && address != 0;
}

void makeReadOnly(QTableWidgetItem *cell)
{
    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
}

// The cell's widget is the holder that onItemAdded puts around the box, not the box itself, hence
// the search among its children.
QCheckBox *checkBoxIn(QWidget *cellWidget)
{
    return cellWidget ? cellWidget->findChild<QCheckBox *>() : nullptr;
}

// Why a row is not sent to, for its status cell; empty for a row that is.
QString unreachableReason(const ArtNetPopulationItem &entry)
{
    if (entry.reachable())
        return QString();
    return QStringLiteral("Its ports are on Art-Net Net %1; only Net 0 is sent, so nothing reaches it")
        .arg(entry.net());
}

} // namespace

QArtNetPopulationTableWidget::QArtNetPopulationTableWidget(QWidget *parent)
    : QTableWidget(parent), m_refreshTimer(new QTimer(this))
{
    struct Header
    {
        QString text;
        const char *tip;
    };
    // Indexed by Column, so the rows must stay in the order of the enum. A row left out at the end
    // would have an empty text and a null tip.
    const Header headers[ColumnCount] = {
        {tr("IP"), "Ip address of the target device"},
        {tr("Status"), "Status of the device"},
        {tr("Name"), "Name of the device"},
        {tr("Subnet"), "ArtNet address this device is listening to"},
        {tr("Univ."), "ArtNet address this device is listening to"},
        {tr("Active"), "If unchecked, Korvalite will not send ArtNet packets to this device"},
        {tr("Remap"),
         "If activated, Korvalite will send the packets on the address defined by 'target subnet/universe' (for "
         "devices that can't be configured)"},
        {tr("T.Sub"), "Defines the remapped ArtNet address"},
        {tr("T.Univ"), "Defines the remapped ArtNet address"},
        {tr("Jumbo"), "Defines if the widget supports Enttec Jumbo Frames"},
    };
    setColumnCount(ColumnCount);
    for (int column = 0; column < ColumnCount; ++column) {
        auto *header = new QTableWidgetItem(headers[column].text);
        header->setData(Qt::StatusTipRole, QString::fromUtf8(headers[column].tip));
        setHorizontalHeaderItem(column, header);
    }

    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);

    // Sorting stays off: a click sorts once, later rows still go on top.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { sortByColumn(column, horizontalHeader()->sortIndicatorOrder()); });
    connectCellChanged();
    connect(this, &QTableWidget::currentCellChanged, this, &QArtNetPopulationTableWidget::onCurrentCellChanged);
    connect(m_refreshTimer, &QTimer::timeout, this, &QArtNetPopulationTableWidget::onRefreshStatusTimer);

    m_refreshTimer->start(FirstRefreshMs);
    resizeColumns();
}

QArtNetPopulationTableWidget::~QArtNetPopulationTableWidget()
{
    // The rows' widgets die with the view after this; nothing they say may
    // reach the entries any more.
    disconnectCellChanged();
    // The population's callbacks capture this table, so they have to be withdrawn before it is
    // gone.
    detach();
}

std::string QArtNetPopulationTableWidget::name() const
{
    return objectName().toStdString();
}

void QArtNetPopulationTableWidget::setPopulation(ArtNetPopulation *population)
{
    detach();
    m_population = population;
    if (m_population) {
        m_population->addObserver(
            this,
            [this](const ArtNetPopulation &owner, ArtNetPopulationItem &entry) { onItemAdded(owner, entry); },
            [this](const ArtNetPopulation &owner, ArtNetPopulationItem &entry) { onItemChanged(owner, entry); },
            [this](const ArtNetPopulation &owner, ArtNetPopulationItem &entry) { onItemRemoved(owner, entry); });
        // Not ours: should the table go first, show nothing rather than rows
        // whose entries are freed.
        m_population->addDestroyedObserver(this, [this](const ArtNetPopulation &) {
            detach();
            UpdatingScope scope(m_updating);
            setRowCount(0);
        });
    }
    // Also runs for a null population, where it just clears the rows.
    rebuild();
    // Called directly so that the timer moves on to its long period at once; setting the interval
    // restarts the running timer.
    onRefreshStatusTimer();
}

// Leaves the rows where they are. setPopulation rebuilds them afterwards, the destroyed callback
// clears them, and in the destructor they go with the view.
void QArtNetPopulationTableWidget::detach()
{
    if (m_population)
        m_population->removeObserver(this);
    m_population = nullptr;
}

void QArtNetPopulationTableWidget::setFilterText(const QString &text)
{
    m_filterText = text;
    applyFilter();
}

// Reads the pointer that onItemAdded stored in column 0. A row outside the table has no cell there
// and gives null, as does a row still being built.
ArtNetPopulationItem *QArtNetPopulationTableWidget::itemAt(int row) const
{
    const QTableWidgetItem *cell = item(row, IpColumn);
    if (!cell)
        return nullptr;
    const QVariant data = cell->data(Qt::UserRole);
    return static_cast<ArtNetPopulationItem *>(data.value<void *>());
}

// Compares addresses and does not look inside the entry, so it may be asked about a pointer whose
// entry has already been removed. entryOfSender depends on this.
int QArtNetPopulationTableWidget::rowOf(const ArtNetPopulationItem *entry) const
{
    if (!entry)
        return -1;
    for (int row = 0; row < rowCount(); ++row) {
        if (itemAt(row) == entry)
            return row;
    }
    return -1;
}

QString QArtNetPopulationTableWidget::statusText(int row) const
{
    const ArtNetPopulationItem *entry = itemAt(row);
    if (!entry)
        return QString();
    if (!entry->reachable())
        return QStringLiteral("Unreachable: Net %1").arg(entry->net());
    if (!entry->autodetected())
        return QStringLiteral("User");
    if (!entry->lastSeen().isValid())
        return QStringLiteral("Offline");
    // Absolute: a stamp slightly ahead of this clock still reads as recent.
    const qint64 age = std::llabs(entry->lastSeen().msecsTo(QDateTime::currentDateTime()));
    // Seen 4 s ago gives an age of 4000 and reads Online; exactly 10000 still does, 10001 reads
    // Offline.
    return age <= OnlineWindowMs ? QStringLiteral("Online") : QStringLiteral("Offline");
}

void QArtNetPopulationTableWidget::rebuild()
{
    UpdatingScope scope(m_updating);
    // Drops each row with its cell widgets, and with them any order the user had sorted the rows
    // into.
    setRowCount(0);
    if (!m_population)
        return;
    // Each row goes on top, so the table ends in reverse list order. Copied:
    // nothing here changes the list, but the vector is the table's own.
    const std::vector<ArtNetPopulationItem *> entries = m_population->items();
    for (ArtNetPopulationItem *entry : entries)
        onItemAdded(*m_population, *entry);
}

void QArtNetPopulationTableWidget::onItemAdded(const ArtNetPopulation &, ArtNetPopulationItem &entry)
{
    // Each setItem below emits cellChanged, which would run onCellChanged on a half-built row.
    disconnectCellChanged();
    UpdatingScope scope(m_updating);

    insertRow(0);
    setRowHeight(0, RowHeight);
    const bool autodetected = entry.autodetected();

    auto *ipCell = new QTableWidgetItem(QString::fromStdString(entry.ip()));
    ipCell->setData(Qt::UserRole, entryVariant(&entry));
    if (autodetected)
        makeReadOnly(ipCell);
    // Has to be in place before statusText(0) and fitStatus(0) are called, since the status is
    // worked out from the entry that column 0 points to.
    setItem(0, IpColumn, ipCell);

    auto *statusCell = new QTableWidgetItem(statusText(0));
    statusCell->setToolTip(unreachableReason(entry));
    makeReadOnly(statusCell);
    setItem(0, StatusColumn, statusCell);
    if (!entry.reachable())
        fitStatus(0);

    setItem(0, NameColumn, new QTableWidgetItem(QString::fromStdString(entry.longName())));
    setItem(0, SubnetColumn, new QTableWidgetItem(number(entry.subnet())));
    setItem(0, UniverseColumn, new QTableWidgetItem(number(entry.universe())));

    // Checked before connecting, so building the row writes nothing back.
    const auto addCheckBox = [this, &entry](int column, bool checked, void (QArtNetPopulationTableWidget::*slot)()) {
        // The holder and its layout exist to centre the box. setCellWidget hands the holder to the
        // table, which deletes it with the cell.
        auto *holder = new QWidget;
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setAlignment(Qt::AlignCenter);
        auto *box = new QCheckBox(holder);
        layout->addWidget(box);
        box->setChecked(checked);
        box->setProperty(EntryProperty, entryVariant(&entry));
        connect(box, &QCheckBox::toggled, this, slot);
        setCellWidget(0, column, holder);
        return box;
    };
    // A row on another Net is never sent to, whatever its switch says.
    addCheckBox(ActiveColumn, entry.active() && entry.reachable(), &QArtNetPopulationTableWidget::onActiveCheckBoxToggled)
        ->setEnabled(entry.reachable());
    addCheckBox(JumboColumn, entry.supportsJumboFrames(), &QArtNetPopulationTableWidget::onJumboCheckBoxToggled);
    QCheckBox *remap =
        addCheckBox(RemapColumn, entry.remapped(), &QArtNetPopulationTableWidget::onRemapCheckBoxToggled);
    // For a discovered entry the flag is derived from its source and target in onSubnetChanged and
    // onUniverseChanged, so it cannot be switched by hand.
    remap->setEnabled(!autodetected);

    auto *remappedSubnet = new QTableWidgetItem(remappedText(entry.remapped(), entry.remappedSubnet()));
    auto *remappedUniverse = new QTableWidgetItem(remappedText(entry.remapped(), entry.remappedUniverse()));
    if (autodetected) {
        makeReadOnly(remappedSubnet);
        makeReadOnly(remappedUniverse);
    }
    setItem(0, RemappedSubnetColumn, remappedSubnet);
    setItem(0, RemappedUniverseColumn, remappedUniverse);

    connectCellChanged();
    // A new row starts out visible, so the filter has to be run again to hide it if it does not
    // match.
    applyFilter();
}

void QArtNetPopulationTableWidget::onItemChanged(const ArtNetPopulation &, ArtNetPopulationItem &entry)
{
    UpdatingScope scope(m_updating);
    const int row = rowOf(&entry);
    if (row < 0)
        return;

    // Without this the first rewritten cell would trigger onCellChanged while the others are still
    // old. If the entry's name had just gone from A to B, the name cell would still say A, and A
    // would be written back over B. The model's own signals are not blocked, so the view still
    // repaints.
    const bool wasBlocked = blockSignals(true);
    const auto setText = [this, row](int column, const QString &text) {
        if (QTableWidgetItem *cell = item(row, column))
            cell->setText(text);
    };
    setText(IpColumn, QString::fromStdString(entry.ip()));
    setText(StatusColumn, statusText(row));
    if (QTableWidgetItem *cell = item(row, StatusColumn))
        cell->setToolTip(unreachableReason(entry));
    if (!entry.reachable())
        fitStatus(row);
    setText(NameColumn, QString::fromStdString(entry.longName()));
    setText(SubnetColumn, number(entry.subnet()));
    setText(UniverseColumn, number(entry.universe()));
    setText(RemappedSubnetColumn, remappedText(entry.remapped(), entry.remappedSubnet()));
    setText(RemappedUniverseColumn, remappedText(entry.remapped(), entry.remappedUniverse()));

    const auto setChecked = [this, row](int column, bool checked) {
        if (QCheckBox *box = checkBoxIn(cellWidget(row, column))) {
            // Blocking the table does not cover its child widgets, so each box is blocked by
            // itself; otherwise its toggled slot would write the shown state into the entry.
            const bool boxBlocked = box->blockSignals(true);
            box->setChecked(checked);
            box->blockSignals(boxBlocked);
        }
    };
    // An entry that cannot be reached shows an unticked box while its own active flag keeps its
    // value.
    setChecked(ActiveColumn, entry.active() && entry.reachable());
    if (QCheckBox *box = checkBoxIn(cellWidget(row, ActiveColumn)))
        box->setEnabled(entry.reachable());
    setChecked(JumboColumn, entry.supportsJumboFrames());
    setChecked(RemapColumn, entry.remapped());
    blockSignals(wasBlocked);
}

void QArtNetPopulationTableWidget::onItemRemoved(const ArtNetPopulation &, ArtNetPopulationItem &entry)
{
    UpdatingScope scope(m_updating);
    // An entry without a row gives -1, and there is nothing to remove.
    const int row = rowOf(&entry);
    if (row >= 0)
        removeRow(row);
}

ArtNetPopulationItem *QArtNetPopulationTableWidget::entryOfSender() const
{
    // sender() is set while a signal is being delivered to a slot. When a slot is called directly
    // it is null, so no entry is found and nothing is edited.
    const QObject *from = sender();
    if (!from)
        return nullptr;
    auto *entry = static_cast<ArtNetPopulationItem *>(from->property(EntryProperty).value<void *>());
    // An editor outliving its row (deleted later) must not reach a removed
    // entry: only entries still shown are touched.
    return rowOf(entry) >= 0 ? entry : nullptr;
}

void QArtNetPopulationTableWidget::onActiveCheckBoxToggled()
{
    // The box may be null when there is no sender, but then entryOfSender returns null too, so the
    // box is not used. The other editor slots rely on the same pairing.
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (ArtNetPopulationItem *entry = entryOfSender())
        entry->setActive(box->isChecked());
}

void QArtNetPopulationTableWidget::onRemapCheckBoxToggled()
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (ArtNetPopulationItem *entry = entryOfSender())
        entry->setRemapped(box->isChecked());
}

void QArtNetPopulationTableWidget::onJumboCheckBoxToggled()
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    ArtNetPopulationItem *entry = entryOfSender();
    if (!entry)
        return;
    const bool on = box->isChecked();
    // With no population there are no other rows of the same address to look up, so just this
    // entry changes.
    if (!m_population) {
        entry->setSupportsJumboFrames(on);
        return;
    }
    // Jumbo frames belong to the node's address: every row of that IP follows.
    for (ArtNetPopulationItem *sameNode : m_population->itemsWithIp(entry->ip()))
        sameNode->setSupportsJumboFrames(on);
}

void QArtNetPopulationTableWidget::onSubnetChanged()
{
    auto *spin = qobject_cast<QSpinBox *>(sender());
    ArtNetPopulationItem *entry = entryOfSender();
    if (!entry)
        return;
    entry->setSubnet(spin->value());
    // Compared after setSubnet, so the new value counts. With target 0/1 and universe 1, choosing
    // subnet 2 turns remapping on and choosing 0 again turns it off. A hand-made entry keeps the
    // flag its check box gave it.
    if (entry->autodetected())
        entry->setRemapped(entry->subnet() != entry->remappedSubnet() || entry->universe() != entry->remappedUniverse());
}

void QArtNetPopulationTableWidget::onUniverseChanged()
{
    auto *spin = qobject_cast<QSpinBox *>(sender());
    ArtNetPopulationItem *entry = entryOfSender();
    if (!entry)
        return;
    entry->setUniverse(spin->value());
    // The same rule as in onSubnetChanged, reached from the other half of the address; the two
    // have to stay alike.
    if (entry->autodetected())
        entry->setRemapped(entry->subnet() != entry->remappedSubnet() || entry->universe() != entry->remappedUniverse());
}

// The remap flag is left alone here, because onCurrentCellChanged opens this editor just for
// hand-made entries that are already remapped.
void QArtNetPopulationTableWidget::onRemappedSubnetChanged()
{
    auto *spin = qobject_cast<QSpinBox *>(sender());
    if (ArtNetPopulationItem *entry = entryOfSender())
        entry->setRemappedSubnet(spin->value());
}

void QArtNetPopulationTableWidget::onRemappedUniverseChanged()
{
    auto *spin = qobject_cast<QSpinBox *>(sender());
    if (ArtNetPopulationItem *entry = entryOfSender())
        entry->setRemappedUniverse(spin->value());
}

void QArtNetPopulationTableWidget::onCurrentCellChanged(int currentRow, int currentColumn, int previousRow,
                                                        int previousColumn)
{
    // A spin box lives in the current cell and is taken away when the current cell moves on, which
    // uncovers the cell's text again. previousRow is -1 when there was no current cell before.
    if (previousRow >= 0
        && (previousColumn == SubnetColumn || previousColumn == UniverseColumn
            || previousColumn == RemappedSubnetColumn || previousColumn == RemappedUniverseColumn))
        removeCellWidget(previousRow, previousColumn);
    if (currentRow < 0)
        return;
    ArtNetPopulationItem *entry = itemAt(currentRow);
    if (!entry)
        return;

    // Subnet and universe can be edited on any entry, the target just where the user controls it
    // and remapping is on.
    const bool remappable = !entry->autodetected() && entry->remapped();
    int value = 0;
    void (QArtNetPopulationTableWidget::*slot)() = nullptr;
    switch (currentColumn) {
    case SubnetColumn:
        value = entry->subnet();
        slot = &QArtNetPopulationTableWidget::onSubnetChanged;
        break;
    case UniverseColumn:
        value = entry->universe();
        slot = &QArtNetPopulationTableWidget::onUniverseChanged;
        break;
    case RemappedSubnetColumn:
        if (remappable) {
            value = entry->remappedSubnet();
            slot = &QArtNetPopulationTableWidget::onRemappedSubnetChanged;
        }
        break;
    case RemappedUniverseColumn:
        if (remappable) {
            value = entry->remappedUniverse();
            slot = &QArtNetPopulationTableWidget::onRemappedUniverseChanged;
        }
        break;
    default:
        break;
    }
    // A null slot means no editor: either the column has none, or its target may not be edited.
    if (!slot)
        return;

    auto *spin = new QSpinBox;
    // Art-Net gives the subnet and the universe four bits each, hence 0 to 15. The range is set
    // before the value, which the spin box would otherwise hold to its default limits.
    spin->setRange(0, 15);
    spin->setProperty(EntryProperty, entryVariant(entry));
    spin->setValue(value);
    // Connected after setValue, so that opening the editor does not write to the entry.
    connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, slot);
    setCellWidget(currentRow, currentColumn, spin);
    spin->setFocus(Qt::OtherFocusReason);
}

// The column is not looked at: comparing the cells with the entry tells what was edited. Equal
// texts write nothing, so a change that came from the entry itself ends here.
void QArtNetPopulationTableWidget::onCellChanged(int row, int)
{
    ArtNetPopulationItem *entry = itemAt(row);
    if (!entry)
        return;

    // Any change of a row re-checks both of its typed cells.
    const QTableWidgetItem *ipCell = item(row, IpColumn);
    const std::string ip = ipCell ? ipCell->text().toStdString() : entry->ip();
    if (ip != entry->ip()) {
        if (isUsableIp(ip))
            entry->setIp(ip);
        else
            entry->notify(); // rewrites the row: the old address comes back
    }

    // setIp and notify run the observers, which may have moved or removed the row, so it is looked
    // up again before the name is read.
    row = rowOf(entry);
    if (row < 0)
        return;
    const QTableWidgetItem *nameCell = item(row, NameColumn);
    if (!nameCell)
        return;
    const std::string longName = nameCell->text().toStdString();
    if (longName != entry->longName()) {
        // An empty name is refused in the same way as a bad address: notify rewrites the row from
        // the entry, and the old name returns.
        if (!longName.empty())
            entry->setLongName(longName);
        else
            entry->notify();
    }
}

void QArtNetPopulationTableWidget::onRefreshStatusTimer()
{
    UpdatingScope scope(m_updating);
    // Set by resizeEvent. Doing the rebuild here, inside the scope above, keeps the resizes it
    // causes from asking for another one.
    if (m_rebuildPending) {
        m_rebuildPending = false;
        rebuild();
    }
    for (int row = 0; row < rowCount(); ++row) {
        const ArtNetPopulationItem *entry = itemAt(row);
        QTableWidgetItem *cell = item(row, StatusColumn);
        // Just a discovered entry's status ages with the clock; the others are rewritten through
        // onItemChanged. cellChanged stays connected here, and onCellChanged then finds the
        // address and name as the entry has them and writes nothing.
        if (entry && entry->autodetected() && cell)
            cell->setText(statusText(row));
    }
    m_refreshTimer->setInterval(RefreshPeriodMs);
}

void QArtNetPopulationTableWidget::resizeEvent(QResizeEvent *event)
{
    QTableWidget::resizeEvent(event);
    // Adding or removing rows can show or hide a scroll bar, which resizes the viewport and lands
    // here. Without this test a rebuild could ask for the next rebuild over and over.
    if (m_updating)
        return;
    resizeColumns();
    // A burst of resizes ends in one rebuild, half a second after the last.
    m_rebuildPending = true;
    // Setting the interval restarts the running timer, so each resize pushes the rebuild back:
    // resizes at 0, 200 and 400 ms lead to one rebuild at about 900 ms.
    m_refreshTimer->setInterval(FirstRefreshMs);
}

void QArtNetPopulationTableWidget::resizeColumns()
{
    // Shares of the viewport's width, but never narrower than the header's
    // text: the name takes what the others leave, and the table scrolls
    // sideways where even that is too little.
    const int width = viewport()->width();
    // At a width of 600 the unit is 40: IP and status take 80 each, the seven other fixed columns
    // 40 each, 440 in all, and the name gets 160. At 900 the quotient 60 is capped to 55, the
    // others take 605 and the name 295. Wider headers or a wide status take their extra from the
    // name.
    const int unit = std::min(width / 15, 55);
    int others = 0;
    for (int column = 0; column < ColumnCount; ++column) {
        if (column == NameColumn)
            continue;
        const int share = column == IpColumn || column == StatusColumn ? 2 * unit : unit;
        int columnWidth = std::max(share, headerWidth(column));
        // A status that says why a row is not sent to is read whole.
        if (column == StatusColumn)
            columnWidth = std::max(columnWidth, m_statusWidth);
        setColumnWidth(column, columnWidth);
        others += columnWidth;
    }
    // The difference may be negative in a narrow window; the header's width then takes its place.
    setColumnWidth(NameColumn, std::max(width - others, headerWidth(NameColumn)));
}

// The hint is read from the model, so the row's status cell must be set before this is called.
void QArtNetPopulationTableWidget::fitStatus(int row)
{
    // As wide as the cell's painter asks for, margins and all.
    const int needed = itemDelegate()->sizeHint(viewOptions(), model()->index(row, StatusColumn)).width() + 1;
    if (needed <= m_statusWidth)
        return;
    // Stored before resizeColumns runs, because that method reads it as the least width of the
    // status column.
    m_statusWidth = needed;
    if (needed > columnWidth(StatusColumn))
        resizeColumns();
}

// Adds the text's width in bold to the margins the style keeps around a header label. The margins
// are what is left of a section after its label area: a section of 100 pixels with a label area of
// 92 gives 8.
int QArtNetPopulationTableWidget::headerWidth(int column) const
{
    const QHeaderView *header = horizontalHeader();
    const QTableWidgetItem *item = horizontalHeaderItem(column);
    // Without a header item the column has no least width and just gets its share.
    if (!item)
        return 0;
    // Measured in bold: the header draws its texts so while a row is
    // selected, which is whenever a row is being edited.
    QFont font = header->font();
    font.setBold(true);
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, header->defaultSectionSize(), header->height());
    option.orientation = Qt::Horizontal;
    option.section = column;
    option.text = item->text();
    const int margins
        = option.rect.width() - header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
    return QFontMetrics(font).horizontalAdvance(item->text()) + margins;
}

void QArtNetPopulationTableWidget::applyFilter()
{
    // Works on the texts shown in the cells, and visits each row, so it can be called after a new
    // filter text as well as after a new row.
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem *ipCell = item(row, IpColumn);
        const QTableWidgetItem *nameCell = item(row, NameColumn);
        const bool shown = (ipCell && ipCell->text().contains(m_filterText, Qt::CaseInsensitive))
            || (nameCell && nameCell->text().contains(m_filterText, Qt::CaseInsensitive));
        setRowHidden(row, !shown);
    }
}

// Holds at most one connection: a second one would run onCellChanged twice for each edit. Calls
// are not counted, so a single call here undoes any number of disconnects.
void QArtNetPopulationTableWidget::connectCellChanged()
{
    if (!m_cellChangedConnection)
        m_cellChangedConnection =
            connect(this, &QTableWidget::cellChanged, this, &QArtNetPopulationTableWidget::onCellChanged);
}

void QArtNetPopulationTableWidget::disconnectCellChanged()
{
    if (m_cellChangedConnection)
        disconnect(m_cellChangedConnection);
    // The empty handle tells connectCellChanged that nothing is connected.
    m_cellChangedConnection = QMetaObject::Connection();
}
