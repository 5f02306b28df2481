#include "ui/led/qledroutertablewidget.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attribute.h"
#include "core/attributekeys.h"
#include "led/ledcontroldevice.h"
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"

#include <QtCore/QEvent>
#include <QtCore/QSignalBlocker>
#include <QtGui/QKeyEvent>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSpinBox>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <memory>
#include <vector>

using namespace boost::placeholders;

namespace {

const char kItemProperty[] = "item";
const int kRowHeight = 20;

// Ranges of the line and target channel columns for a row whose device name
// names no registered LED device.
const int kNoDeviceLineMax = 32;
const int kNoDeviceChannelMax = 5000;

int lineCountOf(const LEDControlDevice &device)
{
    const std::shared_ptr<Attribute> attribute = device.findAttribute(AttributeKeys::LED_LINE_COUNT);
    return attribute ? attributeToVariant(attribute).toInt() : 1;
}

void setRange(QSpinBox *spin, int minimum, int maximum)
{
    const QSignalBlocker blocker(spin);
    spin->setRange(minimum, maximum);
}

void setValue(QSpinBox *spin, int value)
{
    const QSignalBlocker blocker(spin);
    spin->setValue(value);
}

} // namespace

QLedRouterTableWidget::QLedRouterTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
    ControlDeviceRegistry::instance()->CFObservableContainer<ControlDeviceRegistry, ControlDevice>::addObserver(
        this, boost::bind(&QLedRouterTableWidget::onDeviceAdded, this, _1, _2),
        boost::bind(&QLedRouterTableWidget::onDeviceChanged, this, _1, _2),
        boost::bind(&QLedRouterTableWidget::onDeviceRemoved, this, _1, _2));
    setColumnCount(ColumnCount);
    setHorizontalHeaderLabels({QStringLiteral("Subnet"), QStringLiteral("Universe"), QStringLiteral("Start Channel"),
        QStringLiteral("Channel Count"), QStringLiteral("Out LED Device"), QStringLiteral("Out Line"),
        QStringLiteral("Out Channel")});
    verticalHeader()->hide();
    // The header's minimum follows the font and would round the rows up.
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    fitColumns();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

// The observer bases unregister from the registry and the table.
QLedRouterTableWidget::~QLedRouterTableWidget() = default;

std::string QLedRouterTableWidget::name() const
{
    return "Widget: " + objectName().toStdString();
}

void QLedRouterTableWidget::onDeviceChanged(const ControlDeviceRegistry &, ControlDevice &) {}

void QLedRouterTableWidget::onDeviceRemoved(const ControlDeviceRegistry &, ControlDevice &) {}

void QLedRouterTableWidget::setLedRoutingTable(LedRoutingTable *table)
{
    if (m_table) {
        m_table->removeObserver(this);
        setRowCount(0);
    }
    m_table = table;
    if (!m_table)
        return;
    m_table->addObserver(this, boost::bind(&QLedRouterTableWidget::onRowAdded, this, _1, _2),
        boost::bind(&QLedRouterTableWidget::onRowChanged, this, _1, _2),
        boost::bind(&QLedRouterTableWidget::onRowRemoved, this, _1, _2));
    setRowCount(0);
    // A copy: a row added while these are shown must not move the walk.
    const std::vector<LedRoutingItem *> items = m_table->items();
    for (LedRoutingItem *item : items)
        onRowAdded(*m_table, *item);
}

void QLedRouterTableWidget::onRowAdded(const LedRoutingTable &table, LedRoutingItem &item)
{
    const int row = rowCount();
    insertRow(row);
    setRowHeight(row, kRowHeight);

    QWidget *cells[ColumnCount] = {};
    for (int column = 0; column < ColumnCount; ++column) {
        if (column == DeviceColumn) {
            auto *combo = new QComboBox;
            combo->setEditable(false);
            cells[column] = combo;
        } else {
            cells[column] = new QSpinBox;
        }
        setCellWidget(row, column, cells[column]);
    }
    cells[SubnetColumn]->setProperty(kItemProperty, QVariant::fromValue(static_cast<void *>(&item)));

    auto *combo = static_cast<QComboBox *>(cells[DeviceColumn]);
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceLed))
        combo->addItem(QString::fromStdString(device->deviceName()));

    for (int column = 0; column < ColumnCount; ++column) {
        QWidget *cell = cells[column];
        if (column == DeviceColumn) {
            connect(combo, &QComboBox::currentTextChanged, this, [this, combo] { onItemEdited(combo); });
        } else {
            auto *spin = static_cast<QSpinBox *>(cell);
            connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, spin] { onItemEdited(spin); });
        }
        cell->installEventFilter(this);
    }

    onRowChanged(table, item);
    if (row == 0)
        fitColumns();
}

void QLedRouterTableWidget::onRowChanged(const LedRoutingTable &, LedRoutingItem &item)
{
    const int row = rowOfItem(&item);
    if (row < 0)
        return;
    auto spin = [this, row](int column) { return static_cast<QSpinBox *>(cellWidget(row, column)); };
    auto *combo = static_cast<QComboBox *>(cellWidget(row, DeviceColumn));

    LEDControlDevice *device = item.outDevice();
    setRange(spin(SubnetColumn), 0, 15);
    setRange(spin(UniverseColumn), 0, 15);
    setRange(spin(StartChannelColumn), 1, 512);
    setRange(spin(ChannelCountColumn), 1, 513 - item.inStartChannel());
    if (device) {
        setRange(spin(LineColumn), 0, lineCountOf(*device) - 1);
        setRange(spin(OutChannelColumn), 0, device->maxChannelCount());
        if (!device->isStarted())
            device->start();
    } else {
        setRange(spin(LineColumn), 0, kNoDeviceLineMax);
        setRange(spin(OutChannelColumn), 0, kNoDeviceChannelMax);
    }

    setValue(spin(SubnetColumn), item.subnet());
    setValue(spin(UniverseColumn), item.universe());
    setValue(spin(StartChannelColumn), item.inStartChannel());

    const QString deviceName = QString::fromStdString(item.outDeviceName());
    {
        // Blocked for the append too: the first entry of an empty list
        // becomes current, and that must not write the row's half-refreshed
        // cells back into it.
        const QSignalBlocker blocker(combo);
        if (combo->findText(deviceName, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            combo->addItem(deviceName);
        combo->setCurrentText(deviceName);
    }

    setValue(spin(LineColumn), item.outLineNumber());
    setValue(spin(OutChannelColumn), item.outStartChannel());
    setValue(spin(ChannelCountColumn), item.channelCount());
}

void QLedRouterTableWidget::onRowRemoved(const LedRoutingTable &, LedRoutingItem &item)
{
    const int row = rowOfItem(&item);
    if (row >= 0)
        removeRow(row);
}

void QLedRouterTableWidget::onDeviceAdded(const ControlDeviceRegistry &, ControlDevice &device)
{
    if (device.kind() != ControlDeviceLed)
        return;
    const QString deviceName = QString::fromStdString(device.deviceName());
    for (int row = 0; row < rowCount(); ++row) {
        if (auto *combo = qobject_cast<QComboBox *>(cellWidget(row, DeviceColumn)))
            combo->addItem(deviceName);
    }
}

LedRoutingItem *QLedRouterTableWidget::itemOfRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const QWidget *cell = cellWidget(row, SubnetColumn);
    return cell ? static_cast<LedRoutingItem *>(cell->property(kItemProperty).value<void *>()) : nullptr;
}

int QLedRouterTableWidget::rowOfItem(const LedRoutingItem *item) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (itemOfRow(row) == item)
            return row;
    }
    return -1;
}

bool QLedRouterTableWidget::cellOfWidget(const QObject *widget, int &row, int &column) const
{
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < ColumnCount; ++c) {
            if (cellWidget(r, c) == widget) {
                row = r;
                column = c;
                return true;
            }
        }
    }
    return false;
}

void QLedRouterTableWidget::fitColumns()
{
    // Each number column takes a ninth of the viewport and the device column
    // the rest, but none less than its title needs in the header's font: a
    // table wider than the viewport scrolls rather than cut a title.
    const int width = viewport()->width();
    const int narrow = width / 9;
    const QHeaderView *header = horizontalHeader();
    int used = 0;
    for (int column = 0; column < ColumnCount; ++column) {
        if (column == DeviceColumn)
            continue;
        const int columnWidth = std::max(narrow, header->sectionSizeHint(column));
        setColumnWidth(column, columnWidth);
        used += columnWidth;
    }
    setColumnWidth(DeviceColumn, std::max(width - used, header->sectionSizeHint(DeviceColumn)));
}

void QLedRouterTableWidget::onItemEdited(QObject *cellWidget)
{
    int row = -1;
    int column = -1;
    if (!cellOfWidget(cellWidget, row, column))
        return;
    LedRoutingItem *item = itemOfRow(row);
    if (!item)
        return;
    auto spin = [this, row](int c) { return static_cast<QSpinBox *>(this->cellWidget(row, c)); };
    const std::string deviceName =
        static_cast<QComboBox *>(this->cellWidget(row, DeviceColumn))->currentText().toStdString();
    // What the row shows now, the user's edit included: each setter below
    // that changes the row refreshes the whole editor row from it, which
    // would put back the stored value of a cell not written yet and lose the
    // edit (a new row stores start channel 0 but shows 1, so its first edit
    // of any later cell would be thrown away).
    int shown[ColumnCount] = {};
    for (int c = 0; c < ColumnCount; ++c) {
        if (c != DeviceColumn)
            shown[c] = spin(c)->value();
    }
    // The shown value again, within the range the columns written so far
    // give the cell: a count beyond a new start channel, or a line beyond a
    // new device's lines, is clamped and stored in the same edit.
    auto displayed = [&](int c) {
        setValue(spin(c), shown[c]);
        return spin(c)->value();
    };

    LEDControlDevice *device = item->outDevice();
    if (device && device->deviceName() != deviceName && !device->isStarted())
        device->start();

    item->setSubnet(displayed(SubnetColumn));
    item->setUniverse(displayed(UniverseColumn));
    item->setInStartChannel(displayed(StartChannelColumn));
    item->setChannelCount(displayed(ChannelCountColumn));
    item->setOutDeviceName(deviceName);
    item->setOutLineNumber(displayed(LineColumn));
    item->setOutStartChannel(displayed(OutChannelColumn));
}

bool QLedRouterTableWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        int row = -1;
        int column = -1;
        if (cellOfWidget(watched, row, column))
            setCurrentCell(row, column);
    }
    return QTableWidget::eventFilter(watched, event);
}

void QLedRouterTableWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace) {
        if (LedRoutingItem *item = itemOfRow(currentRow())) {
            if (m_table)
                m_table->removeItem(item);
        }
        event->accept();
        return;
    }
    // No keyboard navigation of its own: the key travels on to the parents.
    QWidget::keyPressEvent(event);
}

void QLedRouterTableWidget::resizeEvent(QResizeEvent *event)
{
    fitColumns();
    QTableWidget::resizeEvent(event);
}
