#pragma once

#include <QtWidgets/QDialog>

#include <memory>
#include <set>

class ArtNetDevice;
class QDevicesTableWidget;
class QKeyEvent;
class QMenu;
class QTableWidgetItem;

namespace Ui {
class DevicesDialog;
}

// "Control Devices": the registry's devices with start/stop check boxes, a
// set-up window and a live monitor for the selected one, and new Art-Net and
// OSC devices. Owners may restrict it to some kinds (which hides "New").
class DevicesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DevicesDialog(QWidget *parent = nullptr);
    ~DevicesDialog() override;

    // Runs the modal set-up window of an Art-Net device. That window lives
    // with the DMX windows, a floor above this one, whose file installs it
    // when the library loads; without one the attribute editor is used.
    using ArtNetSetupRunner = void (*)(QWidget *parent, ArtNetDevice *device);
    static void setArtNetSetupRunner(ArtNetSetupRunner runner);
    static ArtNetSetupRunner artNetSetupRunner();

    void setShownKinds(const std::set<int> &kinds);
    void setMonitorModal(bool modal);
    QDevicesTableWidget *table() const;
    QMenu *addDeviceMenu() const { return m_addDeviceMenu; }
    Ui::DevicesDialog *form() const { return ui.get(); }

Q_SIGNALS:
    // Backspace on a row with a device; whoever removes devices listens.
    void deleteDeviceRequest(QString url);

public Q_SLOTS:
    void onSelectedDeviceChanged(QTableWidgetItem *current, QTableWidgetItem *previous);
    // The entry's text names the kind of device to add; any other text adds nothing.
    void onAddDevice(const QString &text);
    void on_deviceSetupButton_clicked();
    void on_deviceMonitorButton_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<Ui::DevicesDialog> ui;
    QMenu *m_addDeviceMenu = nullptr;
};
