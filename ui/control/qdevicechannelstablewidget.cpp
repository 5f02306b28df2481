/*
 * Shows a device's channels as table rows and keeps their value cells current. setDevice drops the
 * observers of the old device, registers for channels that come and go, and rebuilds the rows;
 * addChannelRow stores the channel's pointer in the name cell and starts watching its value. A
 * value event only puts the channel into m_changedChannels, and the next timer tick writes the
 * texts. Rows and that set hold bare pointers, so the removal handlers must clear them before the
 * channel or device goes.
 */
#include "ui/control/qdevicechannelstablewidget.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldeviceregistry.h"
#include "core/cfvalue.h"
#include "ui/control/columnshares.h"

#include <QtWidgets/QHeaderView>

#include <boost/bind/bind.hpp>

using namespace boost::placeholders;

namespace {

// "%lf" without a fixed buffer: any magnitude fits.
QString fixed6(double value)
{
    return QString::number(value, 'f', 6);
}

const Channel *channelOfItem(const QTableWidgetItem *item)
{
    if (!item)
        return nullptr;
    // addChannelRow stores the pointer as void*, so it has to be read back as that same type. A
    // cell without the data gives an invalid variant, which cannot convert and yields null.
    const QVariant data = item->data(Qt::UserRole);
    if (!data.canConvert<void *>())
        return nullptr;
    return static_cast<const Channel *>(data.value<void *>());
}

} // namespace

QString channelValueText(const CFValue &value)
{
    switch (value.type) {
    case CFValue::Double:
        return fixed6(value.doubleValue);
    case CFValue::Int:
        return QString::number(value.intValue);
    case CFValue::Bool:
        return value.boolValue ? QStringLiteral("true") : QStringLiteral("false");
    case CFValue::Choice:
        // With three entries, index 2 shows the last one, while 3 and -1 both show the dash.
        if (value.intValue < 0 || std::size_t(value.intValue) >= value.entries.size())
            return QStringLiteral("-");
        return QString::fromStdString(value.entries[std::size_t(value.intValue)]);
    case CFValue::String:
        return QString::fromStdString(value.stringValue);
    case CFValue::Color:
        return QStringLiteral("%1 %2 %3 %4")
            .arg(fixed6(value.red), fixed6(value.green), fixed6(value.blue), fixed6(value.alpha));
    default:
        return QString();
    }
}

// Compares as numbers only when both texts parse whole as decimal integers: "2" comes before "10",
// which text order would reverse. If either is not a number, the base comparison decides.
bool ChannelNameTableWidgetItem::operator<(const QTableWidgetItem &other) const
{
    bool thisIsNumber = false;
    bool otherIsNumber = false;
    const int thisNumber = text().toInt(&thisIsNumber, 10);
    const int otherNumber = other.text().toInt(&otherIsNumber, 10);
    if (thisIsNumber && otherIsNumber)
        return thisNumber < otherNumber;
    return QTableWidgetItem::operator<(other);
}

QDeviceChannelsTableWidget::QDeviceChannelsTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
    // No device is set yet, so this only makes the headers and hides the last column.
    rebuildRows();
    setColumnWidths();
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    const auto ignoreDevice = [](const ControlDeviceRegistry &, ControlDevice &) {};
    // Only removal matters to this table; the placeholder _2 passes on the device and drops the
    // registry argument.
    ControlDeviceRegistry::instance()->addObserver(this, ignoreDevice, ignoreDevice,
        boost::bind(&QDeviceChannelsTableWidget::onRegistryDeviceRemoved, this, _2));
    connect(&m_delayedUpdateTimer, &QTimer::timeout, this, &QDeviceChannelsTableWidget::onDelayerUpdateTimer);
    m_delayedUpdateTimer.start(100);
}

QDeviceChannelsTableWidget::~QDeviceChannelsTableWidget()
{
    // Does nothing if the device was already let go through the registry, as m_device is null
    // then.
    detachDevice();
    ControlDeviceRegistry::instance()->removeObserver(this);
}

std::string QDeviceChannelsTableWidget::name() const
{
    return objectName().toStdString();
}

void QDeviceChannelsTableWidget::detachDevice()
{
    if (!m_device)
        return;
    m_device->CFObservableContainer<ControlDevice, Channel>::removeObserver(this);
    // Undoes the value observers that addChannelRow registered one by one; this must happen while
    // m_device still gives access to the channels.
    for (Channel *channel : m_device->channels())
        channel->removeObserver(this);
    m_device = nullptr;
    // Pending entries belong to the old device and must not be matched against rows of the next
    // one.
    m_changedChannels.clear();
}

void QDeviceChannelsTableWidget::setDevice(ControlDevice *device)
{
    detachDevice();
    m_device = device;
    if (m_device) {
        // Registered before the rows are made, so a channel that appears in between is not missed.
        m_device->CFObservableContainer<ControlDevice, Channel>::addObserver(this,
            boost::bind(&QDeviceChannelsTableWidget::addChannelRow, this, _2),
            [](const ControlDevice &, Channel &) {},
            boost::bind(&QDeviceChannelsTableWidget::onChannelRemoved, this, _2));
    }
    rebuildRows();
}

void QDeviceChannelsTableWidget::rebuildRows()
{
    setRowCount(0);
    setColumnCount(4);
    setHorizontalHeaderItem(0, new QTableWidgetItem(tr("Channel Name")));
    setHorizontalHeaderItem(1, new QTableWidgetItem(tr("Value")));
    setHorizontalHeaderItem(2, new QTableWidgetItem(tr("Url")));
    setHorizontalHeaderItem(3, new QTableWidgetItem(tr("FPS")));
    setColumnHidden(3, true);
    if (m_device) {
        // A copy: a channel created while the rows are made goes through addChannelRow.
        const std::vector<Channel *> channels = m_device->channels();
        for (Channel *channel : channels)
            addChannelRow(*channel);
    }
    // Sorts once without switching sorting on, so a channel added later stays at the end unless
    // sorting was enabled elsewhere.
    sortItems(0, Qt::AscendingOrder);
}

void QDeviceChannelsTableWidget::addChannelRow(Channel &channel)
{
    // Rows go to the end: sorting is switched off while the row is filled.
    const bool sorting = isSortingEnabled();
    // With sorting on, setting the name cell could move the row at once, and the value and URL
    // would then land in a different row.
    setSortingEnabled(false);
    const int row = rowCount();
    insertRow(row);
    setRowHeight(row, 20);
    auto *nameItem = new ChannelNameTableWidgetItem(QString::fromStdString(channel.path()));
    setItem(row, 0, nameItem);
    nameItem->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(&channel)));
    setItem(row, 1, new QTableWidgetItem(channelValueText(channel.value())));
    setItem(row, 2, new QTableWidgetItem(QString::fromStdString(channel.url())));
    setItem(row, 3, new QTableWidgetItem(QString()));
    // All four cells must exist by now, the empty last one included, because item() returns null
    // for a cell never set.
    for (int column = 0; column < 4; ++column) {
        QTableWidgetItem *cell = item(row, column);
        cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    }
    setSortingEnabled(sorting);
    channel.addValueObserver(this, boost::bind(&QDeviceChannelsTableWidget::onChannelValue, this, _1, _2));
    setColumnWidths();
}

void QDeviceChannelsTableWidget::onChannelValue(const Channel &channel, const CFValue &)
{
    // A set keeps one entry per channel: fifty events between two ticks still cost one rewrite.
    m_changedChannels.insert(&channel);
}

int QDeviceChannelsTableWidget::rowOfChannel(const Channel *channel) const
{
    // Searches by the stored pointer because sorting and removals change row numbers, so none can
    // be kept.
    for (int row = 0; row < rowCount(); ++row) {
        if (channelOfItem(item(row, 0)) == channel)
            return row;
    }
    return -1;
}

void QDeviceChannelsTableWidget::onChannelRemoved(Channel &channel)
{
    // The row would keep a pointer to a channel that is about to go.
    channel.removeObserver(this);
    m_changedChannels.erase(&channel);
    const int row = rowOfChannel(&channel);
    if (row >= 0)
        removeRow(row);
}

void QDeviceChannelsTableWidget::onRegistryDeviceRemoved(ControlDevice &device)
{
    if (&device != m_device)
        return;
    // Observers go first, while the device can still be reached, then the rows with their channel
    // pointers. The signal comes last, so its receivers find device() null and the table empty.
    detachDevice();
    setRowCount(0);
    Q_EMIT deviceGone();
}

void QDeviceChannelsTableWidget::onDelayerUpdateTimer()
{
    // An exception must not leave a slot and run into Qt's event loop. The set is then not
    // cleared, so channels not yet written, the failing one included, are tried again at the next
    // tick.
    try {
        if (!m_changedChannels.empty()) {
            // Walks the rows rather than the set, so a noted channel is read only through a row
            // that still shows it. The value is read now, not at the event, so the cell gets the
            // latest one.
            for (int row = 0; row < rowCount(); ++row) {
                const Channel *channel = channelOfItem(item(row, 0));
                const auto found = m_changedChannels.find(channel);
                if (!channel || found == m_changedChannels.end())
                    continue;
                if (QTableWidgetItem *valueItem = item(row, 1))
                    valueItem->setText(channelValueText(channel->value()));
                m_changedChannels.erase(found);
            }
            // A longer value gets the room to show whole.
            setColumnWidths();
        }
        // Drops what matched no row, so the set does not grow from tick to tick.
        m_changedChannels.clear();
    } catch (const std::exception &e) {
        qWarning("Exception catched refreshing the device monitor: %s", e.what());
    } catch (...) {
        qWarning("Exception catched refreshing the device monitor");
    }
}

void QDeviceChannelsTableWidget::setColumnWidths()
{
    // One share for each visible column; the hidden fourth has none.
    shareColumnWidths(this, {2, 1, 3});
}

void QDeviceChannelsTableWidget::resizeEvent(QResizeEvent *event)
{
    setColumnWidths();
    QTableWidget::resizeEvent(event);
}
