#include "ui/control/devicesdialog.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/oscdevice.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "ui/control/attributeeditordialog.h"
#include "ui/control/qdevicestablewidget.h"

#include "ui_devicesdialog.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>

namespace {

DevicesDialog::ArtNetSetupRunner s_artNetSetupRunner = nullptr;

// The lowest free "<prefix><n>" among the devices of one kind.
std::string freeDeviceName(const std::string &prefix, int kind)
{
    const ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    for (int n = 0;; ++n) {
        std::string candidate = prefix + std::to_string(n);
        if (!registry->findDevice(kind, candidate))
            return candidate;
    }
}

// The interface new Art-Net devices start on: the registry's default, or
// none ("").
std::string defaultArtNetInterfaceName()
{
    const ArtNetInterface *interface = ArtNetInterfaceRegistry::instance()->defaultInterface();
    return interface ? interface->name() : std::string();
}

std::string applicationName()
{
    return QCoreApplication::applicationName().toUtf8().toStdString();
}

} // namespace

void DevicesDialog::setArtNetSetupRunner(ArtNetSetupRunner runner)
{
    s_artNetSetupRunner = runner;
}

DevicesDialog::ArtNetSetupRunner DevicesDialog::artNetSetupRunner()
{
    return s_artNetSetupRunner;
}

DevicesDialog::DevicesDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::DevicesDialog)
{
    ui->setupUi(this);
    ui->deviceSetupButton->setEnabled(false);
    connect(ui->tableWidget, &QTableWidget::currentItemChanged, this, &DevicesDialog::onSelectedDeviceChanged);

    m_addDeviceMenu = new QMenu(ui->newDeviceButton);
    QAction *artNetIn = m_addDeviceMenu->addAction(tr("ArtNet Input Device"));
    QAction *artNetOut = m_addDeviceMenu->addAction(tr("ArtNet Output Device"));
    QAction *osc = m_addDeviceMenu->addAction(tr("Osc Device"));
    for (QAction *action : {artNetIn, artNetOut, osc})
        connect(action, &QAction::triggered, this, [this, action] { onAddDevice(action->text()); });
    ui->newDeviceButton->setMenu(m_addDeviceMenu);
}

DevicesDialog::~DevicesDialog() = default;

QDevicesTableWidget *DevicesDialog::table() const
{
    return ui->tableWidget;
}

void DevicesDialog::setShownKinds(const std::set<int> &kinds)
{
    ui->tableWidget->setShownKinds(kinds);
    ui->newDeviceButton->setVisible(kinds.empty());
}

void DevicesDialog::setMonitorModal(bool modal)
{
    ui->tableWidget->setMonitorModal(modal);
}

void DevicesDialog::onSelectedDeviceChanged(QTableWidgetItem *current, QTableWidgetItem *)
{
    ui->deviceSetupButton->setEnabled(false);
    if (!current)
        return;
    const int row = current->tableWidget() ? current->row() : -1;
    if (ui->tableWidget->deviceAt(row))
        ui->deviceSetupButton->setEnabled(true);
}

void DevicesDialog::onAddDevice(const QString &text)
{
    // The factories open the device (the registry lists it then), or log
    // and delete it.
    if (text == tr("ArtNet Input Device")) {
        createArtNetInDevice(applicationName(), 0, freeDeviceName("ArtNetIn-", ControlDeviceDmxIn),
            defaultArtNetInterfaceName(), 0, 0);
        return;
    }
    if (text == tr("ArtNet Output Device")) {
        createArtNetOutDevice(applicationName(), freeDeviceName("ArtNetOut-", ControlDeviceDmxOut),
            defaultArtNetInterfaceName(), 0, 0);
        return;
    }
    ControlDevice *device = nullptr;
    if (text == tr("Osc Device")) {
        OscService *service = OscService::installed();
        if (!service) {
            qWarning("No OSC service installed: no OSC device created");
            return;
        }
        OscDevice *osc = service->createDevice(freeDeviceName("KorRouterOsc-", ControlDeviceOsc));
        if (!osc)
            return;
        osc->setSettings(8000, std::string(), 8002);
        device = osc;
    }
    if (device && !device->open())
        delete device;
}

void DevicesDialog::on_deviceSetupButton_clicked()
{
    ControlDevice *device = ui->tableWidget->deviceAt(ui->tableWidget->currentRow());
    if (!device)
        return;
    if (auto *artNet = dynamic_cast<ArtNetDevice *>(device)) {
        if (s_artNetSetupRunner) {
            s_artNetSetupRunner(this, artNet);
            return;
        }
    }
    AttributeEditorDialog dialog(this);
    dialog.setWindowTitle(tr("Setup of device %1").arg(QString::fromStdString(device->deviceName())));
    dialog.setMinimumWidth(300);
    dialog.editor()->showReadOnly = false;
    dialog.editor()->rebuild();
    if (!dialog.editor()->setAttributeContainer(device))
        return;
    dialog.setModal(true);
    dialog.exec();
}

void DevicesDialog::on_deviceMonitorButton_clicked()
{
    ui->tableWidget->openMonitor();
}

void DevicesDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace) {
        if (ControlDevice *device = ui->tableWidget->deviceAt(ui->tableWidget->currentRow()))
            Q_EMIT deleteDeviceRequest(QString::fromStdString(device->url()));
        return;
    }
    // The plain widget handling: this dialog never closes on a key.
    QWidget::keyPressEvent(event);
}
