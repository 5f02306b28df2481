#include "ui/control/devicemonitoringdialog.h"

#include "control/devices/controldevice.h"
#include "ui/control/qdevicechannelstablewidget.h"

#include "ui_devicemonitoringdialog.h"

DeviceMonitoringDialog::DeviceMonitoringDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::DeviceMonitoringDialog)
{
    ui->setupUi(this);
    // A monitor left open must not outlive its device: a modal one returns
    // from exec(), a modeless one with delete-on-close goes away.
    connect(ui->channelsTable, &QDeviceChannelsTableWidget::deviceGone, this, &QDialog::reject);
}

DeviceMonitoringDialog::~DeviceMonitoringDialog() = default;

void DeviceMonitoringDialog::setDevice(ControlDevice *device)
{
    ui->channelsTable->setDevice(device);
    setWindowTitle(tr("Monitoring of device : ") + QString::fromStdString(device ? device->deviceName() : std::string()));
}

QDeviceChannelsTableWidget *DeviceMonitoringDialog::channelsTable() const
{
    return ui->channelsTable;
}
