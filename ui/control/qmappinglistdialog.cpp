/*
 * Fills a table with one row per control mapping and keeps it in step with three observed sources:
 * the control tree, the mapping table and the learn mode. Handlers that edit a mapping alter a
 * copy of its settings and pass that copy to the undoable edit functions; the cells are refreshed
 * later by the table's change notification, not by the handler. Rows are found by the mapping
 * pointer held in column 2, because a sort, an insertion or a removal can change row numbers. The
 * delegate draws columns 3 to 5 from fields of the item classes instead of their text, so a change
 * to those fields needs an explicit repaint.
 */
#include "ui/control/qmappinglistdialog.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "ui/control/qmappingeditiondialog.h"

#include "ui_qmappinglistdialog.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <cmath>

using namespace boost::placeholders;

namespace {

// Serves three purposes: the row background of a live mapping, the unfilled part of a bar, and the
// unchecked filter cell.
const QColor ConnectedBackground(230, 230, 230);
const QColor BarColor(11, 215, 243);

// A null mapping or one without a node yields None, so callers can test the type without checking
// either pointer first.
int nodeValueType(const ControlNodeMapping *mapping)
{
    return mapping && mapping->node() ? mapping->node()->value().type : CFValue::None;
}

// Relies on the order of the enumerators in CFValue: a type inserted between Double and Choice
// would get a context menu and draggable bars.
bool isRangeType(int type)
{
    return type >= CFValue::Double && type <= CFValue::Choice;
}

// Decides both whether a click may toggle the filter and whether a stored active flag is shown as
// checked.
bool takesFilter(int type)
{
    return type == CFValue::Double || type == CFValue::Int || type == CFValue::Choice;
}

// "%lf" without a fixed buffer: any magnitude fits.
QString fixed6(double value)
{
    return QString::number(value, 'f', 6);
}

QString labelPathOfParent(const ControlNodeMapping &mapping)
{
    // A node without a parent, like a mapping without a node, gives an empty path, which sorts
    // ahead of the others in ascending order.
    const ControlNode *parent = mapping.node() ? mapping.node()->parent() : nullptr;
    return parent ? QString::fromStdString(parent->labelPath()) : QString();
}

// The learn mode as a device kind: only mappings of that kind are listed.
int kindOfMode(int mode)
{
    // Mode 0 would land in the default branch too, but passesModeFilter accepts every mapping in
    // that mode before asking for a kind.
    switch (mode) {
    case 1:
        return 1;
    case 2:
        return 0;
    case 3:
        return 2;
    case 4:
        return 3;
    case 5:
        return 7;
    default:
        return 13;
    }
}

QPoint roundedPosition(const QPointF &position)
{
    // Halves round upward.
    return QPoint(int(std::floor(position.x() + 0.5)), int(std::floor(position.y() + 0.5)));
}

} // namespace

// The item type records whether this is the lower or the upper bound; the drag code reads it back
// to choose between targetMin and targetMax.
QTableWidgetItemPourcent::QTableWidgetItemPourcent(int type, double cellValue, ControlNodeMapping *cellMapping)
    : QTableWidgetItem(QStringLiteral("%1%").arg(cellValue), type), value(cellValue), mapping(cellMapping)
{
}

QTableWidgetItemCheck::QTableWidgetItemCheck(bool cellChecked, ControlNodeMapping *cellMapping)
    : QTableWidgetItem(QStringLiteral("%1%").arg(cellChecked ? 1 : 0), Type), checked(cellChecked), mapping(cellMapping)
{
}

// The fraction is not clamped here, so a value outside 0..1 extrapolates for numbers and may fall
// outside the entries of a choice.
QString mappingRangeText(const ControlNodeMapping &mapping, double fraction)
{
    if (!mapping.node())
        return QString();
    const CFValue value = mapping.node()->value();
    switch (value.type) {
    case CFValue::Double:
        return fixed6(value.doubleMin + fraction * (value.doubleMax - value.doubleMin));
    case CFValue::Int:
        // Adding 0.5 before truncating rounds to the nearest step: with a range of 0 to 10, a
        // fraction of 0.25 gives 2.5 + 0.5 = 3, while 0.24 gives 2.9 and so 2.
        return QString::number(value.intMin + int(std::trunc(fraction * (value.intMax - value.intMin) + 0.5)));
    case CFValue::Bool:
        // There is no midpoint here: a fraction of 0.01 already reads as true.
        return fraction > 0 ? QStringLiteral("true") : QStringLiteral("false");
    case CFValue::Choice: {
        // The result indexes the entries directly, with intMin as an offset. For intMin 0 and
        // intMax 2, a fraction of 0.5 gives 1 + 0.5, truncated to entry 1.
        const long long index = value.intMin + (long long)(std::trunc(fraction * (value.intMax - value.intMin) + 0.5));
        if (index < 0 || index >= (long long)value.entries.size())
            return QStringLiteral("-");
        return QString::fromStdString(value.entries[std::size_t(index)]);
    }
    // Texts and colours have no range to interpolate, so the fraction is ignored and the Min and
    // Max cells show the same current value.
    case CFValue::String:
        return QString::fromStdString(value.stringValue);
    case CFValue::Color:
        return QStringLiteral("%1 %2 %3 %4")
            .arg(fixed6(value.red), fixed6(value.green), fixed6(value.blue), fixed6(value.alpha));
    default:
        return QString();
    }
}

void QMTItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The index is used as a row and column of m_table, so the delegate must be installed on that
    // same table.
    QTableWidgetItem *cell = m_table->item(index.row(), index.column());
    const QRect rect = option.rect;
    if (index.column() == 5) {
        const auto *check = dynamic_cast<const QTableWidgetItemCheck *>(cell);
        if (!check)
            return QItemDelegate::paint(painter, option, index);
        painter->fillRect(rect, check->checked ? BarColor : ConnectedBackground);
        painter->setPen(Qt::black);
        const int type = nodeValueType(check->mapping);
        // Bool counts as a range type elsewhere but takes no filter, hence the separate test that
        // gives it a dash.
        const QString text = !isRangeType(type) || type == CFValue::Bool ? QStringLiteral("-")
            : check->checked                                            ? QStringLiteral("YES")
                                                                        : QStringLiteral("NO");
        painter->drawText(rect, Qt::AlignCenter, text);
        return;
    }
    if (index.column() == 3 || index.column() == 4) {
        const auto *range = dynamic_cast<const QTableWidgetItemPourcent *>(cell);
        if (!range || !range->mapping)
            return QItemDelegate::paint(painter, option, index);
        // QRect::right() is the last pixel inside the rectangle, so the width needs the + 1 below.
        const int x1 = rect.left();
        const int x2 = rect.right();
        const int n = x2 - x1 + 1;
        // With x1 = 100, x2 = 199 and a value of 0.25, n is 100 and filled is 25: the bar covers
        // 100 to 124 and the rest 125 to 199. At 0 or 1 one of the two rectangles has zero width
        // and paints nothing.
        const int filled = int(std::trunc(qBound(0.0, range->value, 1.0) * n));
        painter->fillRect(QRect(QPoint(x1, rect.top()), QPoint(x1 + filled - 1, rect.bottom())), BarColor);
        painter->fillRect(QRect(QPoint(x1 + filled, rect.top()), QPoint(x2, rect.bottom())), ConnectedBackground);
        painter->setPen(Qt::black);
        painter->drawText(rect, Qt::AlignCenter, mappingRangeText(*range->mapping, range->value));
        return;
    }
    QItemDelegate::paint(painter, option, index);
}

// --- Construction --------------------------------------------------------------------------

QMappingListDialog::QMappingListDialog(QWidget *parent, ControlNodeRegistry *registry)
    : QDialog(parent), ui(new Ui::QMappingListDialog), m_registry(registry),
      m_mappingTable(registry ? registry->mappingTable() : nullptr)
{
    // The generated setupUi also connects slots named on_<object>_<signal>, so renaming
    // on_removeMappingButton_clicked, on_mappingsTable_currentItemChanged or their widgets would
    // drop those connections without a compile error.
    ui->setupUi(this);
    QTableWidget *table = ui->mappingsTable;
    // The delegate is a child of the table, which deletes it; setItemDelegate itself takes no
    // ownership.
    table->setItemDelegate(new QMTItemDelegate(table));
    table->sortItems(1, Qt::AscendingOrder);
    table->viewport()->installEventFilter(this);
    // The cells are not enabled, so the view would not act on these keys;
    // the dialog handles them whichever widget has the focus.
    table->installEventFilter(this);
    table->verticalHeader()->hide();
    // Users cannot drag the column borders; the widths come from the Resize branch of
    // viewportEvent.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setFont(QFont(QStringLiteral("Arial"), 12));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setSectionsClickable(true);
    // An order chosen by clicking a header lasts until the next added mapping or reload, both of
    // which sort by column 1 again.
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, table,
        [table](int column) { table->sortByColumn(column, table->horizontalHeader()->sortIndicatorOrder()); });

    m_addControlMenu = new QMenu(this);
    ui->addMapppingButton->setMenu(m_addControlMenu);
    connect(m_addControlMenu, &QMenu::aboutToShow, this, &QMappingListDialog::on_AboutToShowMappingMenu);
    m_contextMenu = new QMenu(this);

    // The registry may be null, which leaves the list empty. The callback for added nodes does
    // nothing, since a new mapping is announced by the mapping table instead.
    if (m_registry) {
        m_registry->root()->addObserver(this, [](const ControlNode &, ControlNode &) {},
            boost::bind(&QMappingListDialog::onControlNodeChanged, this, _1, _2),
            boost::bind(&QMappingListDialog::onControlNodeRemoved, this, _1, _2));
    }
    if (m_mappingTable) {
        m_mappingTable->addObserver(this, boost::bind(&QMappingListDialog::onMappingAdded, this, _1, _2),
            boost::bind(&QMappingListDialog::onMappingChanged, this, _1, _2),
            boost::bind(&QMappingListDialog::onMappingRemoved, this, _1, _2));
    }
    reloadMappings();
    MappingEditionModeVariable::instance()->addObserver(this,
        boost::bind(&QMappingListDialog::onEditionModeChanged, this, _1));
    connect(ui->searchEdit, &QLineEdit::textChanged, this, &QMappingListDialog::onSearchTextChanged);
}

QMappingListDialog::~QMappingListDialog()
{
    // The filters go first because eventFilter reads ui, which is freed below while the widgets
    // themselves live on until the base destructor deletes them.
    ui->mappingsTable->viewport()->removeEventFilter(this);
    ui->mappingsTable->removeEventFilter(this);
    m_dragItem = nullptr;
    delete ui;
    // Both raw pointers are used here, so the registry and its mapping table must outlive the
    // dialog.
    if (m_mappingTable)
        m_mappingTable->removeObserver(this);
    if (m_registry)
        m_registry->root()->removeObserver(this);
    MappingEditionModeVariable::instance()->removeObserver(this);
}

QTableWidget *QMappingListDialog::table() const
{
    return ui->mappingsTable;
}

QTableWidgetItem *QMappingListDialog::item(int row, int column) const
{
    return ui->mappingsTable->item(row, column);
}

// Compares addresses without dereferencing the argument. The result is -1 for a mapping the learn
// mode keeps out; rows hidden by the search are still found.
int QMappingListDialog::rowOfMapping(const ControlNodeMapping *mapping) const
{
    for (int row = 0; row < ui->mappingsTable->rowCount(); ++row) {
        const auto *name = dynamic_cast<const QTableWidgetItemWithCNM *>(item(row, 2));
        if (name && name->mapping == mapping)
            return row;
    }
    return -1;
}

// Any row number is accepted, so callers can pass -1 for no current row, or the row after the
// last, and get null.
ControlNodeMapping *QMappingListDialog::mappingAtRow(int row) const
{
    if (row < 0 || row >= ui->mappingsTable->rowCount())
        return nullptr;
    const auto *name = dynamic_cast<const QTableWidgetItemWithCNM *>(item(row, 2));
    return name ? name->mapping : nullptr;
}

// Looks in the mapping table, not in the rows, and never dereferences the pointer. That lets
// callers test a pointer kept across a dialog or an open menu before using it.
bool QMappingListDialog::isListed(const ControlNodeMapping *mapping) const
{
    if (!m_mappingTable || !mapping)
        return false;
    const auto &mappings = m_mappingTable->mappings();
    return std::find(mappings.begin(), mappings.end(), mapping) != mappings.end();
}

void QMappingListDialog::reloadMappings()
{
    // Dropping the rows deletes their items, so the drag pointer has to be cleared first.
    m_dragItem = nullptr;
    ui->mappingsTable->setRowCount(0);
    if (!m_mappingTable)
        return;
    std::vector<ControlNodeMapping *> listed;
    for (ControlNodeMapping *mapping : m_mappingTable->mappings()) {
        if (passesModeFilter(*mapping))
            listed.push_back(mapping);
    }
    // All rows first, then one sort and one filter pass: sorting after every
    // row made a reload of thousands of mappings quadratic. The rows go in
    // newest first, as inserting each at the top would leave them, so that the
    // stable sort orders equal paths exactly as the one-by-one adds did.
    QTableWidget *table = ui->mappingsTable;
    const int count = int(listed.size());
    table->setRowCount(count);
    for (int i = 0; i < count; ++i)
        fillRow(count - 1 - i, *listed[std::size_t(i)]);
    table->sortItems(1, Qt::AscendingOrder);
    // New rows start out visible, so the current search has to be applied again.
    onSearchTextChanged(ui->searchEdit->text());
}

bool QMappingListDialog::passesModeFilter(const ControlNodeMapping &mapping) const
{
    const int mode = MappingEditionModeVariable::instance()->mode;
    return mode == 0 || kindOfMode(mode) == mapping.settings().channelInfos.device.kind;
}

// --- Rows ----------------------------------------------------------------------------------

void QMappingListDialog::setRowBackground(int row, const ControlNodeMapping &mapping)
{
    const Channel *channel = mapping.inputChannel();
    // A row is live when the mapping is connected and its input channel belongs to a device that
    // is online; a missing channel or device makes it gray.
    const bool live = mapping.isConnected() && channel && channel->device() && channel->device()->onlineStatus() != 0;
    // All six cells get the colour, but it shows in columns 0 to 2: the delegate fills the bars
    // and the filter cell with its own colours.
    for (int column = 0; column < 6; ++column) {
        if (QTableWidgetItem *cell = item(row, column))
            cell->setData(Qt::BackgroundRole, live ? ConnectedBackground : QColor(Qt::gray));
    }
}

void QMappingListDialog::setRowCells(int row, ControlNodeMapping &mapping)
{
    const MappingSettings &settings = mapping.settings();
    const int type = nodeValueType(&mapping);
    QTableWidget *table = ui->mappingsTable;
    // The table owns the items and deletes any item that a new one replaces, so pointers to the
    // old cells of this row become invalid.
    table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(settings.channelInfos.path)));
    table->setItem(row, 1, new QTableWidgetItem(labelPathOfParent(mapping)));
    // rowOfMapping and mappingAtRow identify the row by this item class, so a plain item in column
    // 2 would make the row impossible to find.
    table->setItem(row, 2, new QTableWidgetItemWithCNM(
        QString::fromStdString(mapping.node() ? mapping.node()->label() : std::string()), &mapping));
    table->setItem(row, 3, new QTableWidgetItemPourcent(QTableWidgetItemPourcent::MinType, settings.targetMin, &mapping));
    table->setItem(row, 4, new QTableWidgetItemPourcent(QTableWidgetItemPourcent::MaxType, settings.targetMax, &mapping));
    table->setItem(row, 5,
        new QTableWidgetItemCheck(settings.filterSettings.active && takesFilter(type), &mapping));
}

void QMappingListDialog::onMappingAdded(const MappingTable &, ControlNodeMapping &mapping)
{
    if (!passesModeFilter(mapping))
        return;
    QTableWidget *table = ui->mappingsTable;
    // The new row is filled while its number is still known to be 0; the sort that follows may
    // move it anywhere.
    table->insertRow(0);
    fillRow(0, mapping);
    table->sortItems(1, Qt::AscendingOrder);
    onSearchTextChanged(ui->searchEdit->text());
}

void QMappingListDialog::fillRow(int row, ControlNodeMapping &mapping)
{
    ui->mappingsTable->setRowHeight(row, 20);
    setRowCells(row, mapping);
    setRowBackground(row, mapping);
    // Without the enabled and editable flags the view neither edits the cells nor moves the
    // selection to them, which is why the dialog does its own key and mouse handling. Every cell
    // must exist by now, so setRowCells has to run before this loop.
    for (int column = 0; column < 6; ++column)
        item(row, column)->setFlags(Qt::ItemIsSelectable);
}

// Updates the existing items instead of replacing them. Each step of a bar drag leads back here,
// and m_dragItem must still point to a valid cell afterwards.
void QMappingListDialog::onMappingChanged(const MappingTable &, ControlNodeMapping &mapping)
{
    const int row = rowOfMapping(&mapping);
    if (row >= 0) {
        const MappingSettings &settings = mapping.settings();
        item(row, 0)->setText(QString::fromStdString(settings.channelInfos.path));
        item(row, 2)->setText(QString::fromStdString(mapping.node() ? mapping.node()->label() : std::string()));
        if (auto *min = dynamic_cast<QTableWidgetItemPourcent *>(item(row, 3)))
            min->value = settings.targetMin;
        if (auto *max = dynamic_cast<QTableWidgetItemPourcent *>(item(row, 4)))
            max->value = settings.targetMax;
        if (auto *check = dynamic_cast<QTableWidgetItemCheck *>(item(row, 5)))
            check->checked = settings.filterSettings.active && takesFilter(nodeValueType(&mapping));
        // The value and checked fields are not model data, so the view is not told that they
        // changed and these three cells are repainted explicitly.
        for (int column = 3; column <= 5; ++column)
            ui->mappingsTable->viewport()->update(ui->mappingsTable->visualItemRect(item(row, column)));
        setRowBackground(row, mapping);
        item(row, 1)->setText(labelPathOfParent(mapping));
    }
    // The new texts may match the search differently, so every row is tested again.
    onSearchTextChanged(ui->searchEdit->text());
}

void QMappingListDialog::onMappingRemoved(const MappingTable &, ControlNodeMapping &mapping)
{
    const int row = rowOfMapping(&mapping);
    if (row < 0)
        return;
    QTableWidget *table = ui->mappingsTable;
    // A drag on this row ends with it: its cell is about to be deleted.
    if (m_dragItem && m_dragItem->row() == row)
        m_dragItem = nullptr;
    // Read before the removal, because the view picks another current cell when the current row
    // disappears.
    const int current = table->currentItem() ? table->currentRow() : -1;
    table->removeRow(row);
    if (current == row) {
        const int count = table->rowCount();
        if (count == 0) {
            table->selectionModel()->clearCurrentIndex();
        } else {
            // Keeps a selection near the removed row. Removing row 2 of five selects the row that
            // moved up into position 2; removing row 4, the last, leaves a count of 4 and selects
            // row 3.
            selectRow(row < count ? row : count - 1);
        }
    }
}

void QMappingListDialog::selectRow(int row)
{
    // The cells are not enabled, which the view's own setters refuse: the
    // selection model takes the row directly.
    QTableWidget *table = ui->mappingsTable;
    table->selectionModel()->setCurrentIndex(table->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void QMappingListDialog::onSearchTextChanged(const QString &text)
{
    QTableWidget *table = ui->mappingsTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        // An empty search shows every row. Otherwise one case-insensitive match in the channel
        // path, parent path or name is enough, and the bars and the filter cell are not searched.
        bool shown = text.isEmpty();
        for (int column = 0; column < 3 && !shown; ++column) {
            const QTableWidgetItem *cell = item(row, column);
            shown = cell && cell->text().contains(text, Qt::CaseInsensitive);
        }
        table->setRowHidden(row, !shown);
    }
}

// --- Tree and learn mode ---------------------------------------------------------------------

void QMappingListDialog::onControlNodeChanged(const ControlNode &owner, ControlNode &)
{
    if (!m_mappingTable)
        return;
    // Column 1 is built from the labels of parent nodes, so a change to one node can alter the
    // text of every mapping below it.
    for (ControlNodeMapping *mapping : m_mappingTable->mappingsOfSubtree(&owner))
        onMappingChanged(*m_mappingTable, *mapping);
}

void QMappingListDialog::onControlNodeRemoved(const ControlNode &, ControlNode &)
{
    // The menu's actions hold raw pointers to nodes. Closing it keeps a removed node from being
    // picked, and the next opening rebuilds the entries from the tree.
    if (m_addControlMenu->isVisible())
        m_addControlMenu->hide();
}

void QMappingListDialog::onEditionModeChanged(MappingEditionModeVariable &)
{
    reloadMappings();
}

// --- Menus and buttons ---------------------------------------------------------------------------

void QMappingListDialog::on_okButton_clicked()
{
    close();
}

void QMappingListDialog::on_AboutToShowMappingMenu()
{
    m_addControlMenu->clear();
    if (m_registry)
        fillAddControlMenu(m_addControlMenu, m_registry->root());
}

void QMappingListDialog::fillAddControlMenu(QMenu *menu, ControlNode *node)
{
    // A node with children always becomes a submenu, even if it could be mapped itself. Among the
    // leaves, mappable ones get an action and the others a disabled entry.
    for (ControlNode *child : node->children()) {
        const QString label = QString::fromStdString(child->label());
        if (!child->children().empty()) {
            fillAddControlMenu(menu->addMenu(label), child);
        } else if (dynamic_cast<MappableControlNode *>(child)) {
            QAction *action = menu->addAction(label);
            // Stored as a ControlNode pointer turned into void*, so a reader must cast it back to
            // exactly ControlNode*.
            action->setData(QVariant::fromValue(static_cast<void *>(child)));
            connect(action, &QAction::triggered, this, [this, child] { onAddMapping(child); });
        } else {
            menu->addAction(label)->setEnabled(false);
        }
    }
}

void QMappingListDialog::onAddMapping(ControlNode *node)
{
    auto *mappable = dynamic_cast<MappableControlNode *>(node);
    if (!mappable)
        return;
    QMappingEditionDialog dialog(this, false, 13);
    dialog.setModal(true);
    MappingSettings settings;
    dialog.setControlNode(node, settings);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const MappingSettings result = dialog.currentMappingSettings();
    setMappingUndoable(mappable, result);
    if (MappingTable *table = node->mappingTable()) {
        // The mapping is looked up again by node and device kind so that its row can be selected.
        // The row may be absent when the learn mode lists another kind.
        if (ControlNodeMapping *mapping = table->findMapping(mappable, result.channelInfos.device.kind)) {
            const int row = rowOfMapping(mapping);
            if (row >= 0)
                selectRow(row);
        }
    }
}

void QMappingListDialog::editMapping(ControlNodeMapping *mapping)
{
    if (!mapping || !mapping->node())
        return;
    QMappingEditionDialog dialog(this, true, mapping->settings().channelInfos.device.kind);
    MappingSettings settings = mapping->settings();
    dialog.setControlNode(mapping->node(), settings);
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The mapping may have gone while the dialog was open.
    if (!isListed(mapping))
        return;
    changeMappingUndoable(*mapping, dialog.currentMappingSettings());
}

void QMappingListDialog::onInvertRange(ControlNodeMapping *mapping)
{
    // The context menu does not block, so the mapping may have been removed between opening the
    // menu and choosing the entry; nothing is read from it before this test.
    if (!isListed(mapping))
        return;
    MappingSettings settings = mapping->settings();
    // A minimum above the maximum is a valid state: 0.2 and 0.8 become 0.8 and 0.2, and a second
    // call restores them.
    std::swap(settings.targetMin, settings.targetMax);
    changeMappingUndoable(*mapping, settings);
}

void QMappingListDialog::on_removeMappingButton_clicked()
{
    QTableWidget *table = ui->mappingsTable;
    if (!table->currentItem())
        return;
    if (ControlNodeMapping *mapping = mappingAtRow(table->currentRow()))
        removeMappingUndoable(*mapping);
}

void QMappingListDialog::on_mappingsTable_currentItemChanged(QTableWidgetItem *current, QTableWidgetItem *)
{
    ui->removeMappingButton->setEnabled(current != nullptr);
}

// --- Keys and pointer --------------------------------------------------------------------------

void QMappingListDialog::keyPressEvent(QKeyEvent *event)
{
    QTableWidget *table = ui->mappingsTable;
    const int current = table->currentItem() ? table->currentRow() : -1;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (ControlNodeMapping *mapping = mappingAtRow(current))
            removeMappingUndoable(*mapping);
        // The key counts as handled even when no row is current. For Return and Enter this also
        // keeps QDialog from pressing its default button.
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ControlNodeMapping *mapping = mappingAtRow(current))
            editMapping(mapping);
        return;
    // Up and Down start at row 0 when nothing is current and stop at the ends of the list without
    // wrapping round.
    case Qt::Key_Up:
        if (current < 0) {
            if (mappingAtRow(0))
                selectRow(0);
        } else if (current > 0 && mappingAtRow(current - 1)) {
            selectRow(current - 1);
        }
        return;
    case Qt::Key_Down:
        if (current < 0) {
            if (mappingAtRow(0))
                selectRow(0);
        } else if (mappingAtRow(current + 1)) {
            selectRow(current + 1);
        }
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool QMappingListDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->mappingsTable && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter
            || key == Qt::Key_Up || key == Qt::Key_Down) {
            keyPressEvent(static_cast<QKeyEvent *>(event));
            // Returning true stops the table from handling the key a second time; all other keys
            // go on to it.
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    if (watched == ui->mappingsTable->viewport())
        return viewportEvent(event);
    return QDialog::eventFilter(watched, event);
}

bool QMappingListDialog::viewportEvent(QEvent *event)
{
    QTableWidget *table = ui->mappingsTable;
    switch (event->type()) {
    case QEvent::Resize: {
        // The filter column keeps a fixed 40 pixels and the rest is split into sevenths. A
        // viewport of 740 gives w = 700, hence widths of 200, 200, 100, 100, 100 and 40.
        const int w = table->viewport()->width() - 40;
        table->setColumnWidth(0, 2 * w / 7);
        table->setColumnWidth(1, w - 5 * w / 7);
        for (int column = 2; column <= 4; ++column)
            table->setColumnWidth(column, w / 7);
        table->setColumnWidth(5, 40);
        // False lets the table carry out its own resize work as well.
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        const QPoint position = roundedPosition(static_cast<QMouseEvent *>(event)->localPos());
        const QTableWidgetItem *cell = table->itemAt(position);
        if (cell && cell->column() <= 2) {
            if (ControlNodeMapping *mapping = mappingAtRow(cell->row()))
                editMapping(mapping);
        }
        // Consumed in every column, so a double click on a bar or a filter cell does nothing
        // itself.
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        break;
    default:
        return false;
    }

    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint position = roundedPosition(mouse->localPos());
    if (mouse->button() == Qt::RightButton) {
        const int row = table->rowAt(position.y());
        // The Min cell supplies the mapping whichever column was clicked. Texts and colours have
        // no range to invert, so they get no menu.
        const auto *min = row >= 0 ? dynamic_cast<const QTableWidgetItemPourcent *>(item(row, 3)) : nullptr;
        if (!min || !isRangeType(nodeValueType(min->mapping)))
            return false;
        ControlNodeMapping *mapping = min->mapping;
        m_contextMenu->clear();
        // The pointer is captured now but used when the entry is chosen, hence the isListed test
        // inside the callback.
        connect(m_contextMenu->addAction(tr("Edit Control")), &QAction::triggered, this,
            [this, mapping] { if (isListed(mapping)) editMapping(mapping); });
        connect(m_contextMenu->addAction(tr("Invert Range")), &QAction::triggered, this,
            [this, mapping] { onInvertRange(mapping); });
        m_contextMenu->popup(roundedPosition(mouse->screenPos()));
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && m_dragItem) {
        m_dragItem = nullptr;
        return true;
    }
    // From here on the left button must be the only one held, which rules out plain hovering and a
    // release that ends no drag.
    if (mouse->buttons() != Qt::LeftButton)
        return false;

    QTableWidgetItem *cell = table->itemAt(position);
    if (auto *check = dynamic_cast<QTableWidgetItemCheck *>(cell)) {
        // Only the press toggles. Moves with the button held also reach this cell and are
        // swallowed, so the switch does not flicker.
        if (event->type() == QEvent::MouseButtonPress && takesFilter(nodeValueType(check->mapping))) {
            MappingSettings settings = check->mapping->settings();
            settings.filterSettings.active = !settings.filterSettings.active;
            changeMappingUndoable(*check->mapping, settings);
        }
        return true;
    }
    // The first left press or move on a bar fixes the dragged cell; later moves keep using it even
    // when the pointer is over another row.
    if (!m_dragItem) {
        const int row = table->rowAt(position.y());
        if (row >= 0)
            selectRow(row);
        if (!cell)
            return false;
        m_dragItem = dynamic_cast<QTableWidgetItemPourcent *>(cell);
        if (!m_dragItem)
            return false;
    }
    ControlNodeMapping *mapping = m_dragItem->mapping;
    // Texts and colours swallow the event without an edit, because their bounds have no meaning as
    // a fraction.
    if (!isRangeType(nodeValueType(mapping)))
        return true;
    const int column = m_dragItem->column();
    // The fraction is measured against the dragged cell's column, not the one under the pointer.
    // With left = 400 and width = 100, x = 425 gives 0.25, while x = 520 gives 1.2 and is clamped
    // to 1.
    const double left = table->columnViewportPosition(column);
    const double width = table->columnWidth(column);
    double fraction = width > 0 ? (position.x() - left) / width : 0.0;
    fraction = qBound(0.0, fraction, 1.0);
    MappingSettings settings = mapping->settings();
    if (m_dragItem->type() == QTableWidgetItemPourcent::MinType)
        settings.targetMin = fraction;
    else
        settings.targetMax = fraction;
    // Each move submits its own edit, and the bar follows through onMappingChanged, which writes
    // the new value into the cell.
    changeMappingUndoable(*mapping, settings);
    // With Alt held, the channel's present value is sent through the mapping again, so the new
    // bound takes effect without touching the control. This is skipped when the device has a
    // feedback channel for it.
    if (mouse->modifiers() & Qt::AltModifier) {
        if (Channel *channel = mapping->inputChannel()) {
            if (!channel->device()->feedbackChannel(*channel))
                mapping->onChannelValue(*channel, channel->value());
        }
    }
    return true;
}
