#pragma once

#include <QtWidgets/QDialog>

#include <memory>

class ArtNetDevice;

namespace Ui {
class ArtNetSetupDialog;
}

// The set-up of one Art-Net device, input or output: its network interface,
// subnet and universe and, for an output, the interface's unicast and jumbo
// frame switches and its unicast routing table. Nothing reaches the device
// or its interface before OK. Main thread.
class ArtNetSetupDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ArtNetSetupDialog(QWidget *parent = nullptr);
    ~ArtNetSetupDialog() override;

    // Loads the dialog from the device (not owned; it must outlive the
    // dialog). Lists the machine's interfaces afresh. Called once, before
    // exec().
    void setDevice(ArtNetDevice *device);
    ArtNetDevice *device() const { return m_device; }

    Ui::ArtNetSetupDialog *form() const { return ui.get(); }

public Q_SLOTS:
    // Accepted: writes the interface, subnet and universe to the device,
    // then the two switches to the interface it is bound to afterwards.
    void done(int r) override;
    // Opens a modeless routing table window on the device's interface; it
    // deletes itself when closed.
    void on_artNetRoutingTableButton_clicked();
    // The unicast, routing table and jumbo frame rows are an output's only;
    // the table and jumbo frames need unicast.
    void enableDisableItems();

private:
    std::unique_ptr<Ui::ArtNetSetupDialog> ui;
    ArtNetDevice *m_device = nullptr;
};
