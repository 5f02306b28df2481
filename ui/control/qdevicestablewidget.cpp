/*
 * Lists the registry's devices, starts and stops them through the check box in the name cell, and
 * opens a monitor on double click. Any registry change runs refresh, which throws all rows away
 * and builds them anew, so neither an item pointer nor a row number may be kept across a call that
 * can change the registry. The URL text in column 2 is the link from a row back to its device.
 */
#include "ui/control/qdevicestablewidget.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/dialogs.h"
#include "ui/control/columnshares.h"
#include "ui/control/devicemonitoringdialog.h"

#include <QtWidgets/QHeaderView>

QDevicesTableWidget::QDevicesTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
    // One handler serves all three registry events, since each ends in a full rebuild.
    const auto refreshRows = [this](const ControlDeviceRegistry &, ControlDevice &) { refresh(); };
    ControlDeviceRegistry::instance()->addObserver(this, refreshRows, refreshRows, refreshRows);
    connect(this, &QTableWidget::clicked, this, &QDevicesTableWidget::onItemClicked);
    connect(this, &QTableWidget::itemDoubleClicked, this, &QDevicesTableWidget::onItemDoubleClicked);
    setColumnCount(4);
    setHorizontalHeaderItem(0, new QTableWidgetItem(tr("Device Name")));
    setHorizontalHeaderItem(1, new QTableWidgetItem(tr("Controller Type")));
    setHorizontalHeaderItem(2, new QTableWidgetItem(tr("Url")));
    setHorizontalHeaderItem(3, new QTableWidgetItem(tr("Status")));
    verticalHeader()->hide();
    setColumnWidths();
    refresh();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

QDevicesTableWidget::~QDevicesTableWidget()
{
    ControlDeviceRegistry::instance()->removeObserver(this);
}

std::string QDevicesTableWidget::name() const
{
    return objectName().toStdString();
}

void QDevicesTableWidget::setShownKinds(const std::set<int> &kinds)
{
    // The caller may pass back the reference that shownKinds() returned; copying the set onto
    // itself is then skipped, but the rows are still rebuilt.
    if (&kinds != &m_shownKinds)
        m_shownKinds = kinds;
    refresh();
}

void QDevicesTableWidget::refresh()
{
    // Sorting stays off while rows are filled, or a new name could move its row before the other
    // cells are set. It is not switched on again; sortItems below orders the finished rows once.
    setSortingEnabled(false);
    setRowCount(0);
    const std::vector<ControlDevice *> devices = ControlDeviceRegistry::instance()->devices();
    // Counts listed devices only: if the second of three is filtered out, the third goes into row
    // 1.
    int row = 0;
    for (ControlDevice *device : devices) {
        if (!m_shownKinds.empty() && m_shownKinds.count(device->kind()) == 0)
            continue;
        insertRow(row);
        setRowHeight(row, 20);
        auto *nameItem = new QTableWidgetItem(QString::fromStdString(device->deviceName()));
        nameItem->setFlags(nameItem->flags() | Qt::ItemIsUserCheckable);
        // Setting the state from code does not emit clicked, so filling the table starts or stops
        // nothing.
        nameItem->setCheckState(device->isStarted() ? Qt::Checked : Qt::Unchecked);
        setItem(row, 0, nameItem);
        setItem(row, 1, new QTableWidgetItem(QString::fromStdString(controlDeviceKindKeyword(device->kind()))));
        setItem(row, 2, new QTableWidgetItem(QString::fromStdString(device->url())));
        setItem(row, 3, new QTableWidgetItem(QString::fromStdString(device->statusText())));
        for (int column = 0; column < 4; ++column) {
            QTableWidgetItem *cell = item(row, column);
            cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
        }
        ++row;
    }
    sortItems(0, Qt::AscendingOrder);
    // The new rows may need more room than the columns have.
    setColumnWidths();
}

ControlDevice *QDevicesTableWidget::deviceAt(int row) const
{
    // currentRow() is -1 when no cell is current, so openMonitor relies on this check.
    if (row < 0 || row >= rowCount())
        return nullptr;
    const QTableWidgetItem *urlItem = item(row, 2);
    if (!urlItem)
        return nullptr;
    return ControlDeviceRegistry::instance()->findDeviceByUrl(urlItem->text().toStdString());
}

int QDevicesTableWidget::rowOfUrl(const QString &url) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (const QTableWidgetItem *urlItem = item(row, 2); urlItem && urlItem->text() == url)
            return row;
    }
    return -1;
}

// The view has already toggled the check box when clicked arrives, so the new state is the user's
// wish. It is compared with the device's state because a click beside the box arrives here too:
// the two then agree and nothing happens.
void QDevicesTableWidget::onItemClicked(const QModelIndex &index)
{
    if (index.column() != 0)
        return;
    QTableWidgetItem *nameItem = item(index.row(), 0);
    const QTableWidgetItem *urlItem = item(index.row(), 2);
    if (!nameItem || !urlItem)
        return;
    // Copied out of the item, because the URL is needed again after start(), when the item may no
    // longer exist.
    const QString url = urlItem->text();
    ControlDevice *device = ControlDeviceRegistry::instance()->findDeviceByUrl(url.toStdString());
    // A row whose device has gone since the last rebuild: nothing to start or stop.
    if (!device)
        return;
    if (nameItem->checkState() != Qt::Unchecked) {
        if (device->isStarted())
            return;
        // Starting rebuilds the rows on success; the items above may be gone afterwards.
        if (!device->start()) {
            // The warning runs its own event loop, during which the rows can be rebuilt, so the
            // row is looked up again by URL before its tick is taken back.
            Dialogs::warning(nullptr, tr("Error"), tr("Failed to start device"), QMessageBox::Ok);
            const int row = rowOfUrl(url);
            if (row >= 0)
                item(row, 0)->setCheckState(Qt::Unchecked);
        }
    } else if (device->isStarted()) {
        // Stopping may rebuild the rows as well; no item is touched after this call.
        device->stop();
    }
}

void QDevicesTableWidget::onItemDoubleClicked(QTableWidgetItem *)
{
    openMonitor();
}

void QDevicesTableWidget::openMonitor()
{
    ControlDevice *device = deviceAt(currentRow());
    if (!device)
        return;
    auto *monitor = new DeviceMonitoringDialog(this);
    monitor->setDevice(device);
    // exec() returns only when the dialog is closed, so it can be deleted right here. show()
    // returns at once, so the other branch leaves deletion to the closing of the window, or to
    // this table as its parent.
    if (m_monitorModal) {
        monitor->setModal(true);
        monitor->exec();
        delete monitor;
    } else {
        monitor->setAttribute(Qt::WA_DeleteOnClose);
        monitor->show();
    }
}

void QDevicesTableWidget::setColumnWidths()
{
    // One share per column, in column order; the URL gets the largest.
    shareColumnWidths(this, {2, 1, 3, 1});
}

void QDevicesTableWidget::resizeEvent(QResizeEvent *event)
{
    setColumnWidths();
    QTableWidget::resizeEvent(event);
}
