/*
 * Loads an Art-Net device's settings into a modal form and writes them back on acceptance.
 * runArtNetSetup() keeps the dialog on the stack, calls setDevice() and then blocks in exec().
 * QDialog's accept() and reject() both end in done(), so that is the one place that writes.
 * enableDisableItems() derives the visible rows from the device's kind and the unicast box, so it
 * runs after loading and again on each toggle.
 */
#include "ui/dmx/artnetsetupdialog.h"

#include "control/devices/controldevicekind.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "ui/control/devicesdialog.h"
#include "ui/dmx/qartnetpopulationdialog.h"

#include "ui_artnetsetupdialog.h"

#include <QtWidgets/QPushButton>

namespace {

// The control devices dialog sits a floor below and cannot name this
// dialog: it runs it through this function, installed when the library loads.
void runArtNetSetup(QWidget *parent, ArtNetDevice *device)
{
    ArtNetSetupDialog dialog(parent);
    dialog.setDevice(device);
    dialog.setModal(true);
    dialog.exec();
}

// The comma expression drops the call's result and yields true, so that initialising a constant
// can carry the call.
const bool s_runnerInstalled = (DevicesDialog::setArtNetSetupRunner(&runArtNetSetup), true);

} // namespace

ArtNetSetupDialog::ArtNetSetupDialog(QWidget *parent) : QDialog(parent), ui(new Ui::ArtNetSetupDialog)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->artNetUnicastCheckBox, &QCheckBox::toggled, this, &ArtNetSetupDialog::enableDisableItems);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares it.
ArtNetSetupDialog::~ArtNetSetupDialog() = default;

void ArtNetSetupDialog::setDevice(ArtNetDevice *device)
{
    // Stored before the widgets are filled, because a toggled signal from setChecked() below runs
    // enableDisableItems(), which reads it.
    m_device = device;
    if (!device)
        return;
    setWindowTitle(tr("Setup of device %1").arg(QString::fromUtf8(device->deviceName().c_str())));

    // The interfaces may have changed since the registry last looked.
    const std::string current = device->networkInterfaceName();
    for (const ArtNetInterface *interface : ArtNetInterfaceRegistry::instance()->updatedInterfaces()) {
        ui->interfaceComboBox->addItem(QString::fromUtf8(interface->name().c_str()));
        if (interface->name() == current)
            ui->interfaceComboBox->setCurrentIndex(ui->interfaceComboBox->count() - 1);
    }

    ui->subnetSpinBox->setValue(device->subnet() & 0xFF);
    ui->universeSpinBox->setValue(device->universeNumber() & 0xFF);

    const ArtNetInterface *interface = device->artNetInterface();
    ui->artNetUnicastCheckBox->setEnabled(interface != nullptr);
    ui->artNetUnicastCheckBox->setChecked(interface && interface->unicast());
    ui->artNetJumboFramesCheckBox->setChecked(interface && interface->jumboFramesEnabled());
    // Called explicitly because setChecked() emits toggled only when the state changes.
    enableDisableItems();
}

void ArtNetSetupDialog::enableDisableItems()
{
    const bool output = m_device && m_device->kind() == ControlDeviceDmxOut;
    ui->artNetUnicastCheckBox->setVisible(output);
    ui->artNetRoutingTableButton->setVisible(output);
    ui->artNetJumboFramesCheckBox->setVisible(output);
    if (!output)
        return;
    const bool unicast = ui->artNetUnicastCheckBox->checkState() != Qt::Unchecked;
    ui->artNetRoutingTableButton->setEnabled(unicast);
    ui->artNetJumboFramesCheckBox->setVisible(unicast);
}

void ArtNetSetupDialog::on_artNetRoutingTableButton_clicked()
{
    ArtNetInterface *interface = m_device ? m_device->artNetInterface() : nullptr;
    if (!interface)
        return;
    // On the heap because show() returns at once; as a child of this dialog, a table still open is
    // deleted with it.
    auto *table = new QArtNetPopulationDialog(this);
    table->setArtNetInterface(QString::fromUtf8(interface->name().c_str()), &interface->population());
    table->setAttribute(Qt::WA_DeleteOnClose);
    table->show();
}

void ArtNetSetupDialog::done(int r)
{
    if (r == QDialog::Accepted && m_device) {
        // The interface first: the switches go to the one bound afterwards.
        m_device->setNetworkInterface(ui->interfaceComboBox->currentText().toUtf8().toStdString());
        m_device->setSubnet(ui->subnetSpinBox->value());
        m_device->setUniverse(ui->universeSpinBox->value());
        if (ArtNetInterface *interface = m_device->artNetInterface()) {
            interface->setUnicast(ui->artNetUnicastCheckBox->checkState() != Qt::Unchecked);
            interface->setJumboFramesEnabled(ui->artNetJumboFramesCheckBox->checkState() != Qt::Unchecked);
        }
    }
    // Last, so that the device is already written when the base class hides the dialog and emits
    // its finished and accepted signals.
    QDialog::done(r);
}
