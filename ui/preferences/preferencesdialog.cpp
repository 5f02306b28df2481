#include "ui/preferences/preferencesdialog.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attributecontainer.h"
#include "core/dialogs.h"
#include "core/installable.h"
#include "core/settingskeys.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpopulation.h"
#include "dmx/dmxdevice.h"
#include "dmx/dmxtransmitter.h"
#include "led/ledroutingtable.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/preferences/preferencesservices.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtGui/QStatusTipEvent>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStatusBar>

namespace {

// The dialog shows a 4:3 composition size before the first OK, whatever the
// media take meanwhile.
constexpr SettingsKeys::Key<int> DialogQuartzHeight{
    SettingsKeys::QuartzHeight.name, 768, SettingsKeys::QuartzHeight.low, SettingsKeys::QuartzHeight.high};
// Read by the dialog alone: whether the LED routing panel is shown.
constexpr SettingsKeys::Key<bool> LedRoutingEnabled = SettingsKeys::LedRoutingEnabled;

const QSize SmallMinimum(440, 300);
const QSize LargeMinimum(800, 500);
const int ArtNetUpdateIntervalMs = 500;

const QString NoDevice = QStringLiteral("None");
const QString ArtNetOutput = QStringLiteral("ArtNet");

PreferencesServices *services()
{
    return CFInstallable<PreferencesServices>::installed();
}

DmxDevice *dmxDeviceOfItem(const QComboBox *chooser)
{
    const QString url = chooser->currentData().toString();
    if (url.isEmpty())
        return nullptr;
    return dynamic_cast<DmxDevice *>(ControlDeviceRegistry::instance()->findDeviceByUrl(url.toStdString()));
}

void selectText(QComboBox *chooser, const QString &text)
{
    const int row = chooser->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0)
        chooser->setCurrentIndex(row);
}

// The whole text is four groups of one to three digits joined by dots, or
// the address is left empty.
QString feedbackAddress(const QString &text)
{
    static const QRegularExpression address(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,3}(\\.[0-9]{1,3}){3}")));
    return address.match(text).hasMatch() ? text : QString();
}

int checkState(const QCheckBox *box)
{
    return int(box->checkState());
}

} // namespace

const char *const PreferencesDialog::DefaultFeedbackAddress = "192.168.1.10";

PreferencesDialog::PreferencesDialog(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    resize(minimumSizeHint());
    m_artNetTimer.setInterval(ArtNetUpdateIntervalMs);
    connect(&m_artNetTimer, &QTimer::timeout, this, &PreferencesDialog::onArtNetTimer);

    QSettings settings;

    // Medias
    linearFilteringCheckBox->setChecked(services() ? services()->linearFiltering() : true);
    disableAudioCheckBox->setChecked(readSetting(settings, SettingsKeys::DisableAudioPlayback));
    quartzWidthtSpinBox->setValue(readSetting(settings, SettingsKeys::QuartzWidth));
    quartzHeightSpinBox->setValue(readSetting(settings, DialogQuartzHeight));
    quartzFpsSpinBox->setValue(readSetting(settings, SettingsKeys::QuartzFps));

    // Misc: the fullscreen box is set before its warning is connected, so
    // that building the dialog never warns.
    alwaysminimizedCheckBox->setChecked(readSetting(settings, SettingsKeys::MainWindowAlwaysMinimized));
    showFullscreenOnMainscreenAtStartupCheckBox->setChecked(
        readSetting(settings, SettingsKeys::FullscreenFileopenAtStartup));
    connect(showFullscreenOnMainscreenAtStartupCheckBox, &QCheckBox::toggled, this,
        &PreferencesDialog::showFullscreenWarning);
    showExtendedToolbarCheckBox->setChecked(readSetting(settings, SettingsKeys::MainWindowShowExtendedToolbar));
    activateSyphonOutputCheckBox->setChecked(readSetting(settings, SettingsKeys::SyphonPublish));
    autoSurfaceSwitchCheckBox->setChecked(readSetting(settings, SettingsKeys::AutoSurfaceSwitch));
    noLogsAtStartupCheckBox->setChecked(!readSetting(settings, SettingsKeys::SendLogAtStartup));
    disableBlackMagicNativeDriver->setChecked(readSetting(settings, SettingsKeys::DisableBlackMagicNativeDriver));
    disableHID->setChecked(readSetting(settings, SettingsKeys::DisableHID));
    disableLeapMotionCheckBox->setChecked(readSetting(settings, SettingsKeys::DisableLeapMotion));
    enableMakeyMakeyForwardingCheckBox->setChecked(readSetting(settings, SettingsKeys::EnableMakeyMakeyForwarding));
    alwaysShowFixtureGridCheckBox->setChecked(readSetting(settings, SettingsKeys::AlwaysShowFixtureGrid));

    // MIDI
    midiDevicesTW->setDeviceMaps(readSetting(settings, SettingsKeys::ActiveMidiDevices),
        readSetting(settings, SettingsKeys::MidiFeedbackDevices));
    midiUseVelocity->setChecked(readSetting(settings, SettingsKeys::UseMidiNoteVelocity));

    // OSC: typing an address chooses "Custom".
    oscPortSpinBox->setValue(readSetting(settings, SettingsKeys::OscPort));
    oscFeedbackPortSpinBox->setValue(readSetting(settings, SettingsKeys::OscFeedbackPort));
    connect(oscFeedbackIpLineEdit, &QLineEdit::textChanged, oscFeedbackIpManualRadioButton,
        &QRadioButton::click);
    const QString feedbackIp = readSetting(settings, SettingsKeys::OscFeedbackIp);
    if (!feedbackIp.isEmpty()) {
        oscFeedbackIpLineEdit->setText(feedbackIp);
        oscFeedbackIpManualRadioButton->setChecked(true);
    } else {
        oscFeedbackIpLineEdit->setText(QString::fromLatin1(DefaultFeedbackAddress));
        oscFeedbackIpAutoRadioButton->setChecked(true);
    }

    // DMX input
    connect(dmxDevComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &PreferencesDialog::dmxInTypeChanged);
    const bool useShowJockey = readSetting(settings, SettingsKeys::UseShowJockey);
    dmxDevComboBox->addItem(NoDevice);
    fillDmxDevices(dmxDevComboBox, ControlDeviceDmxIn, useShowJockey);
    selectText(dmxDevComboBox, readSetting(settings, SettingsKeys::DmxInDevice));
    dmxInTypeChanged();
    ArtNetInterfaceRegistry *registry = ArtNetInterfaceRegistry::instance();
    const auto refill = [this](const ArtNetInterfaceRegistry &, ArtNetInterface &) { onArtNetInterfacesChanged(); };
    registry->addObserver(this, refill, refill, refill);
    // A registry that goes before the dialog takes its interfaces with it.
    registry->addDestroyedObserver(this, [this](const ArtNetInterfaceRegistry &owner) {
        m_boundInterface = nullptr;
        m_acquired = false;
        m_artNetTimer.stop();
        const_cast<ArtNetInterfaceRegistry &>(owner).removeObserver(this);
    });
    artNetSubnetSpinBox->setValue(readSetting(settings, SettingsKeys::ArtNetInputSubnet));
    artNetUniverseSpinBox->setValue(readSetting(settings, SettingsKeys::ArtNetInputUniverse));
    dmxFixtureCheckBox->setChecked(readSetting(settings, SettingsKeys::DmxFixtureActive));
    dmxAdvancedFixtureCheckBox->setChecked(readSetting(settings, SettingsKeys::DmxAdvancedFixture));
    dmxFixtureStartChannelSpinBox->setValue(readSetting(settings, SettingsKeys::DmxStartChannel));

    // DMX output
    dmxOutDevComboBox->addItem(NoDevice);
    dmxOutDevComboBox->addItem(ArtNetOutput);
    fillDmxDevices(dmxOutDevComboBox, ControlDeviceDmxOut, useShowJockey);
    if (settings.contains(QLatin1String(SettingsKeys::DmxOutDevice.name)))
        selectText(dmxOutDevComboBox, readSetting(settings, SettingsKeys::DmxOutDevice));
    dmxOutLedRouterWidget->setLedRoutingTable(services() ? services()->ledRoutingTable() : nullptr);
    refreshArtNetInterfaces();
    dmxOutArtNetUnicastCheckBox->setChecked(readSetting(settings, SettingsKeys::ArtNetOutputUnicast));
    dmxOutLEDRoutingCheckBox->setChecked(readSetting(settings, LedRoutingEnabled));
    dmxOutTypeChanged();
    connect(dmxOutDevComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &PreferencesDialog::dmxOutTypeChanged);
    connect(dmxOutArtNetInInterfaceComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &PreferencesDialog::dmxOutTypeChanged);
    connect(dmxOutArtNetUnicastCheckBox, &QCheckBox::toggled, this, &PreferencesDialog::dmxOutTypeChanged);
    connect(dmxOutLEDRoutingCheckBox, &QCheckBox::toggled, this, &PreferencesDialog::dmxOutTypeChanged);
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &PreferencesDialog::applyChanges);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &PreferencesDialog::reject);

    tabWidget->setCurrentIndex(readSetting(settings, SettingsKeys::PreferencesDialogTab));
}

PreferencesDialog::~PreferencesDialog()
{
    releaseArtNetInterface();
    QSettings settings;
    settings.setValue(QLatin1String(SettingsKeys::PreferencesDialogTab.name), tabWidget->currentIndex());
    warnIfArtNetConflict();
}

void PreferencesDialog::fillDmxDevices(QComboBox *chooser, int kind, bool useShowJockey)
{
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(kind)) {
        if (auto *dmx = dynamic_cast<DmxDevice *>(device)) {
            if (dmx->dmxType() == DmxTypeVirtual || (!useShowJockey && dmx->dmxType() == DmxTypeShowJockey))
                continue;
        }
        // By URL: a device closed while the dialog is open is then simply
        // not found.
        chooser->addItem(QString::fromStdString(device->deviceName()), QString::fromStdString(device->url()));
    }
}

void PreferencesDialog::onArtNetInterfacesChanged()
{
    refreshArtNetInterfaces();
}

void PreferencesDialog::refreshArtNetInterfaces()
{
    // Listing the interfaces again may itself tell the observers of a new
    // one: that notification belongs to this refill and is not taken up.
    if (m_refreshingInterfaces)
        return;
    m_refreshingInterfaces = true;
    ArtNetInterfaceRegistry *registry = ArtNetInterfaceRegistry::instance();
    const std::vector<ArtNetInterface *> interfaces = registry->updatedInterfaces();
    ArtNetInterface *defaultInterface = registry->defaultInterface();
    QSettings settings;

    const QString storedInput = readSetting(settings, SettingsKeys::ArtNetInputInterfaceIdentifier);
    {
        const QSignalBlocker blocker(artNetInInterfaceComboBox);
        artNetInInterfaceComboBox->clear();
    }
    bool found = false;
    for (ArtNetInterface *interface : interfaces) {
        const QString name = QString::fromStdString(interface->name());
        const QSignalBlocker blocker(artNetInInterfaceComboBox);
        artNetInInterfaceComboBox->addItem(QString::fromStdString(interface->displayName()), name);
        if (name == storedInput || (!found && interface == defaultInterface)) {
            found = found || name == storedInput;
            artNetInInterfaceComboBox->setCurrentIndex(artNetInInterfaceComboBox->count() - 1);
            dmxInTypeChanged();
        }
    }

    const QString storedOutput = readSetting(settings, SettingsKeys::ArtNetOutputInterfaceIdentifier);
    {
        const QSignalBlocker blocker(dmxOutArtNetInInterfaceComboBox);
        dmxOutArtNetInInterfaceComboBox->clear();
    }
    found = false;
    for (ArtNetInterface *interface : interfaces) {
        const QString name = QString::fromStdString(interface->name());
        {
            const QSignalBlocker blocker(dmxOutArtNetInInterfaceComboBox);
            dmxOutArtNetInInterfaceComboBox->addItem(QString::fromStdString(interface->displayName()), name);
        }
        if (name == storedOutput || (!found && interface == defaultInterface)) {
            found = found || name == storedOutput;
            dmxOutArtNetInInterfaceComboBox->setCurrentIndex(dmxOutArtNetInInterfaceComboBox->count() - 1);
        }
    }
    m_refreshingInterfaces = false;
}

bool PreferencesDialog::isArtNetInputSelected() const
{
    const DmxDevice *device = dmxDeviceOfItem(dmxDevComboBox);
    return device && device->dmxType() == DmxTypeArtNet;
}

void PreferencesDialog::dmxInTypeChanged()
{
    const bool artNet = isArtNetInputSelected();
    for (QWidget *widget : {static_cast<QWidget *>(artNetInterfaceLabel), static_cast<QWidget *>(artNetInInterfaceComboBox),
             static_cast<QWidget *>(subnetLabel), static_cast<QWidget *>(artNetSubnetSpinBox),
             static_cast<QWidget *>(universeLabel), static_cast<QWidget *>(artNetUniverseSpinBox)})
        widget->setVisible(artNet);
}

void PreferencesDialog::releaseArtNetInterface()
{
    if (m_boundInterface && m_acquired)
        m_boundInterface->release();
    m_boundInterface = nullptr;
    m_acquired = false;
    m_artNetTimer.stop();
}

void PreferencesDialog::dmxOutTypeChanged()
{
    releaseArtNetInterface();
    const bool artNet = dmxOutDevComboBox->currentText() == ArtNetOutput;
    const bool unicast = artNet && dmxOutArtNetUnicastCheckBox->isChecked();

    for (QWidget *widget : {static_cast<QWidget *>(dmxOutArtNetInterfaceLabel),
             static_cast<QWidget *>(dmxOutArtNetInInterfaceComboBox),
             static_cast<QWidget *>(dmxOutArtNetUnicastCheckBox), static_cast<QWidget *>(dmxOutLEDRoutingCheckBox)})
        widget->setVisible(artNet);
    if (!artNet) {
        const QSignalBlocker blocker(dmxOutLEDRoutingCheckBox);
        dmxOutLEDRoutingCheckBox->setChecked(false);
    }

    if (unicast) {
        const QString name = dmxOutArtNetInInterfaceComboBox->currentData().toString();
        if (ArtNetInterface *interface = ArtNetInterfaceRegistry::instance()->interfaceByName(name.toStdString())) {
            dmxOutArtNetPopulationWidget->setArtNetInterface(name, &interface->population());
            m_boundInterface = interface;
            m_acquired = interface->acquire();
            m_artNetTimer.start();
        }
    }

    showArtNetOutputProblem(artNet);

    const bool routing = dmxOutLEDRoutingCheckBox->isChecked();
    dmxOutArtNetPopulationGroupBox->setVisible(unicast);
    dmxOutLedRouterGroupBox->setVisible(routing);

    // The tab's closing spacer keeps the small layout at the top; the panels
    // take the room themselves.
    QBoxLayout *layout = dmxOutTabLayout;
    QLayoutItem *last = layout->count() > 0 ? layout->itemAt(layout->count() - 1) : nullptr;
    if (unicast || routing) {
        if (last && last->spacerItem())
            delete layout->takeAt(layout->count() - 1);
        setMinimumSize(LargeMinimum.expandedTo(minimumSizeHint()));
    } else {
        if (!last || !last->spacerItem())
            layout->addStretch(1);
        // Never below what the tabs need: a fixed small size squeezed the
        // check boxes of the longest tab onto each other.
        setMinimumSize(SmallMinimum.expandedTo(minimumSizeHint()));
        resize(minimumSize());
    }
}

void PreferencesDialog::showArtNetOutputProblem(bool artNet)
{
    QString problem;
    if (artNet) {
        const QString name = dmxOutArtNetInInterfaceComboBox->currentData().toString();
        if (const ArtNetInterface *interface = ArtNetInterfaceRegistry::instance()->interfaceByName(name.toStdString()))
            problem = DMXTransmitter::artNetPortProblem(interface->openError());
    }
    dmxOutArtNetProblemLabel->setText(
        problem.isEmpty() ? QString() : tr("The Art-Net output sends nothing. %1").arg(problem));
    dmxOutArtNetProblemLabel->setVisible(!problem.isEmpty());
}

void PreferencesDialog::onArtNetTimer()
{
    if (m_boundInterface)
        m_boundInterface->update();
}

void PreferencesDialog::showFullscreenWarning(bool on)
{
    if (!on)
        return;
    const QMessageBox::StandardButton answer = Dialogs::warning(nullptr, tr("Korvalite"),
        tr("When opening a project at startup, Korvalite will start in Fullscreen Mode.") + QLatin1Char('\n')
            + tr("Use CTRL+T to come back to Desktop Mode"),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        showFullscreenOnMainscreenAtStartupCheckBox->setChecked(false);
}

void PreferencesDialog::warnIfArtNetConflict()
{
    if (dmxOutDevComboBox->currentText() != ArtNetOutput || !isArtNetInputSelected())
        return;
    Dialogs::warning(nullptr, QStringLiteral("Possible conflict with ArtNet"),
        QStringLiteral("You are using ArtNet as INPUT and OUTPUT. Be sure not to use the same ArtNet "
                       "subnet/universe for input & output !"),
        QMessageBox::Ok);
}

bool PreferencesDialog::event(QEvent *event)
{
    if (event->type() == QEvent::StatusTip) {
        if (MainWindow::s_instance)
            MainWindow::s_instance->statusBar()->showMessage(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QDialog::event(event);
}

QVariantMap PreferencesDialog::ledDeviceSettingsMap(ControlDevice *device)
{
    QVariantMap map;
    if (!device)
        return map;
    map.insert(QStringLiteral("active"), device->isStarted());
    for (const auto &entry : device->attributes())
        map.insert(QString::fromStdString(entry.first), attributeToVariant(entry.second));
    return map;
}

QVariantMap PreferencesDialog::artNetRoutingTablesMap()
{
    QVariantMap map;
    for (ArtNetInterface *interface : ArtNetInterfaceRegistry::instance()->updatedInterfaces())
        map.insert(QString::fromStdString(interface->name()), artNetPopulationToVariantList(interface->population()));
    return map;
}

void PreferencesDialog::applyChanges()
{
    QSettings settings;
    const auto write = [&settings](const char *key, const QVariant &value) {
        settings.setValue(QLatin1String(key), value);
    };

    write(SettingsKeys::ActiveMidiDevices.name, QVariantMap(midiDevicesTW->activeDevices));
    write(SettingsKeys::MidiFeedbackDevices.name, QVariantMap(midiDevicesTW->feedbackDevices));
    write(SettingsKeys::UseMidiNoteVelocity.name, midiUseVelocity->isChecked());
    write(SettingsKeys::OscPort.name, oscPortSpinBox->value());
    write(SettingsKeys::OscFeedbackIp.name,
        oscFeedbackIpManualRadioButton->isChecked() ? feedbackAddress(oscFeedbackIpLineEdit->text()) : QString());
    // The privileged ports are not taken; 0 sends no feedback.
    const int feedbackPort = oscFeedbackPortSpinBox->value();
    if (feedbackPort == 0 || feedbackPort >= 1024)
        write(SettingsKeys::OscFeedbackPort.name, feedbackPort);
    if (services())
        services()->loadOscAndMidiSettings();

    write(SettingsKeys::DmxInDevice.name, dmxDevComboBox->currentText());
    write(SettingsKeys::ArtNetInputInterfaceIdentifier.name, artNetInInterfaceComboBox->currentData().toString());
    write(SettingsKeys::ArtNetInputSubnet.name, artNetSubnetSpinBox->value());
    write(SettingsKeys::ArtNetInputUniverse.name, artNetUniverseSpinBox->value());
    write(SettingsKeys::DmxStartChannel.name, dmxFixtureStartChannelSpinBox->value());
    write(SettingsKeys::DmxFixtureActive.name, dmxFixtureCheckBox->isChecked());
    write(SettingsKeys::DmxAdvancedFixture.name, dmxAdvancedFixtureCheckBox->isChecked());
    if (services())
        services()->configureDmxInput();

    write(SettingsKeys::DmxOutDevice.name, dmxOutDevComboBox->currentText());
    write(SettingsKeys::ArtNetOutputInterfaceIdentifier.name,
        dmxOutArtNetInInterfaceComboBox->currentData().toString());
    write(SettingsKeys::ArtNetOutputUnicast.name, checkState(dmxOutArtNetUnicastCheckBox));
    write(LedRoutingEnabled.name, checkState(dmxOutLEDRoutingCheckBox));
    // Without a live table there is nothing newer than the stored one.
    if (LedRoutingTable *table = dmxOutLedRouterWidget->ledRoutingTable())
        write(SettingsKeys::LedRoutingTable.name, table->toVariantList());
    // The entries of devices and interfaces present now are replaced; those of
    // the ones absent today (unplugged, another network) are kept for their
    // return.
    QVariantMap ledDevices = readSetting(settings, SettingsKeys::LedDevicesSettings);
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceLed))
        ledDevices.insert(QString::fromStdString(device->url()), ledDeviceSettingsMap(device));
    write(SettingsKeys::LedDevicesSettings.name, ledDevices);
    QVariantMap routingTables = readSetting(settings, SettingsKeys::ArtNetRoutingTables);
    const QVariantMap presentTables = artNetRoutingTablesMap();
    for (auto table = presentTables.constBegin(); table != presentTables.constEnd(); ++table)
        routingTables.insert(table.key(), table.value());
    write(SettingsKeys::ArtNetRoutingTables.name, routingTables);
    if (services())
        services()->configureLedRouting();

    write(SettingsKeys::DisableHID.name, disableHID->isChecked());
    if (services()) {
        services()->configureHid();
        services()->setLinearFiltering(linearFilteringCheckBox->isChecked());
    }

    write(SettingsKeys::DisableAudioPlayback.name, disableAudioCheckBox->isChecked());
    write(SettingsKeys::QuartzWidth.name, quartzWidthtSpinBox->value());
    write(SettingsKeys::QuartzHeight.name, quartzHeightSpinBox->value());
    write(SettingsKeys::QuartzFps.name, quartzFpsSpinBox->value());
    write(SettingsKeys::MainWindowAlwaysMinimized.name, alwaysminimizedCheckBox->isChecked());
    write(SettingsKeys::FullscreenFileopenAtStartup.name, showFullscreenOnMainscreenAtStartupCheckBox->isChecked());
    write(SettingsKeys::MainWindowShowExtendedToolbar.name, showExtendedToolbarCheckBox->isChecked());
    write(SettingsKeys::DisableBlackMagicNativeDriver.name, disableBlackMagicNativeDriver->isChecked());
    write(SettingsKeys::SyphonPublish.name, activateSyphonOutputCheckBox->isChecked());
    write(SettingsKeys::AutoSurfaceSwitch.name, autoSurfaceSwitchCheckBox->isChecked());
    write(SettingsKeys::SendLogAtStartup.name, !noLogsAtStartupCheckBox->isChecked());
    write(SettingsKeys::DisableLeapMotion.name, disableLeapMotionCheckBox->isChecked());
    write(SettingsKeys::EnableMakeyMakeyForwarding.name, enableMakeyMakeyForwardingCheckBox->isChecked());
    write(SettingsKeys::AlwaysShowFixtureGrid.name, alwaysShowFixtureGridCheckBox->isChecked());

    accept();
}
