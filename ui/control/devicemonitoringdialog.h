#pragma once

#include <QtWidgets/QDialog>

#include <memory>

class ControlDevice;
class QDeviceChannelsTableWidget;

namespace Ui {
class DeviceMonitoringDialog;
}

// A window listing one control device's channels with their live values. It
// closes itself when the device leaves the registry.
class DeviceMonitoringDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DeviceMonitoringDialog(QWidget *parent = nullptr);
    ~DeviceMonitoringDialog() override;

    // Once, before the dialog is shown. Not owned.
    void setDevice(ControlDevice *device);
    QDeviceChannelsTableWidget *channelsTable() const;

private:
    std::unique_ptr<Ui::DeviceMonitoringDialog> ui;
};
