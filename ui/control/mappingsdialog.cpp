/*
 * Keeps a list of control mappings in step with the mapping table and has the settings panel
 * follow the current row. Notifications from the devices, the control tree, the table and the
 * learn mode end in a few methods that update single rows, reload the list or refresh the panel.
 * The kind filter decides which mappings get a row at all, while the search only hides rows, so a
 * new filter rebuilds the list and then searches it again. A new current row reaches
 * showSelectedMapping() through the list's signal; where that signal may not fire, the method is
 * called directly.
 */
#include "ui/control/mappingsdialog.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingtable.h"
#include "core/installable.h"
#include "ui/control/mappingsdialog_form.h"
#include "ui/control/qsearchbox.h"

#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

// Construction ---------------------------------------------------------------------------

MappingsDialog::MappingsDialog(QWidget *parent, ControlNodeRegistry *registry)
    : QDialog(parent),
      ui(new Ui::MappingsDialog),
      m_nodeRegistry(registry),
      m_mappingTable(registry ? registry->mappingTable() : nullptr)
{
    ui->setupUi(this);
    // From here on the edit and add commands of other widgets can reach this dialog, so the form
    // has to exist already.
    CFInstallable<MappingEditionUI>::install(this);

    // Differs from the initial -1, so this call passes the early return in setKindFilter() and
    // checks a button.
    setKindFilter(ControlDeviceMidiIn);
    setOtherKind(ControlDeviceHid);

    prepareSettingsWidgets();

    // The channel menus are filled each time they are about to open, so they need no upkeep when
    // devices or channels change.
    for (QPushButton *button : {ui->oscChooseChannelButton, ui->otherChooseChannelButton}) {
        auto *menu = new QMenu(button);
        button->setMenu(menu);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { onAboutToShowChannelsMenu(menu); });
    }

    m_addControlMenu = new QMenu(ui->addMappingButton);
    connect(ui->addMappingButton, &QToolButton::clicked, this, &MappingsDialog::onAddMappingButtonClicked);
    connect(m_addControlMenu, &QMenu::aboutToShow, this, &MappingsDialog::onAboutToShowMappingMenu);

    connect(ui->keyboardFilterButton, &QPushButton::clicked, this, &MappingsDialog::onKeyboardFilterClicked);
    connect(ui->midiFilterButton, &QPushButton::clicked, this, &MappingsDialog::onMidiFilterClicked);
    connect(ui->dmxFilterButton, &QPushButton::clicked, this, &MappingsDialog::onDmxFilterClicked);
    connect(ui->oscFilterButton, &QPushButton::clicked, this, &MappingsDialog::onOscFilterClicked);
    connect(ui->audioFilterButton, &QPushButton::clicked, this, &MappingsDialog::onAudioFilterClicked);
    connect(ui->otherFilterButton, &QPushButton::clicked, this, &MappingsDialog::onOtherFilterClicked);
    connect(ui->allFilterButton, &QPushButton::clicked, this, &MappingsDialog::onAllFilterClicked);
    connect(ui->otherFilterSelectButton, &QPushButton::clicked, this,
        &MappingsDialog::onOtherFilterSelectButtonClicked);
    m_otherKindMenu = new QMenu(this);
    m_otherKindMenu->setObjectName(QStringLiteral("otherKindMenu"));
    connect(m_otherKindMenu->addAction(QStringLiteral("PS3/4")), &QAction::triggered, this,
        &MappingsDialog::selectHidFilter);
    connect(m_otherKindMenu->addAction(QStringLiteral("Other")), &QAction::triggered, this,
        &MappingsDialog::selectOtherFilter);

    // The dialog has several observer bases; the cast picks the one to register. The destructor
    // must remove with the same cast, or the registration would not match.
    ControlDeviceRegistry *devices = ControlDeviceRegistry::instance();
    devices->addObserver(static_cast<CFContainerObserver<ControlDeviceRegistry, ControlDevice> *>(this),
        [this](const ControlDeviceRegistry &, ControlDevice &) { onDevicesChanged(); },
        [this](const ControlDeviceRegistry &, ControlDevice &) { onDevicesChanged(); },
        [this](const ControlDeviceRegistry &, ControlDevice &) { onDevicesChanged(); });
    if (m_nodeRegistry) {
        // A new node needs no work, because the list shows mappings and not nodes. A changed node
        // may alter the paths shown, and a removed one may be named in an open menu.
        m_nodeRegistry->root()->addObserver(static_cast<CFContainerObserver<ControlNode, ControlNode> *>(this),
            [](const ControlNode &, ControlNode &) {},
            [this](const ControlNode &, ControlNode &node) { onNodeChanged(node); },
            [this](const ControlNode &, ControlNode &) { onNodeRemoved(); });
    }
    // Without a registry there is no table either: the dialog opens with an empty list and
    // observes only the devices and the learn mode.
    if (m_mappingTable) {
        m_mappingTable->addObserver(static_cast<CFContainerObserver<MappingTable, ControlNodeMapping> *>(this),
            [this](const MappingTable &table, ControlNodeMapping &m) { mappingAdded(table, m); },
            [this](const MappingTable &table, ControlNodeMapping &m) { mappingChanged(table, m); },
            [this](const MappingTable &table, ControlNodeMapping &m) { mappingRemoved(table, m); });
    }
    MappingEditionModeVariable::instance()->addObserver(
        static_cast<CFObjectObserver<MappingEditionModeVariable> *>(this),
        [this](MappingEditionModeVariable &variable) { onEditionModeChanged(variable.mode); });

    ui->mappingsListWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->mappingsListWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(ui->searchEdit, &QLineEdit::textChanged, this, &MappingsDialog::onSearchTextChanged);
    connect(ui->mappingsListWidget, &QListWidget::currentRowChanged, this, &MappingsDialog::onCurrentRowChanged);
    connect(ui->keybLearnButton, &QPushButton::clicked, this, &MappingsDialog::onKeybLearnButtonClicked);
    connect(ui->dmxLearnButton, &QPushButton::clicked, this, &MappingsDialog::onDmxLearnButtonClicked);
    connect(ui->midiLearnButton, &QPushButton::clicked, this, &MappingsDialog::onMidiLearnButtonClicked);
    connect(ui->oscLearnButton, &QPushButton::clicked, this, &MappingsDialog::onOscLearnButtonClicked);
    connect(ui->otherLearnButton, &QPushButton::clicked, this, &MappingsDialog::onOtherLearnButtonClicked);
    connect(ui->copySettingsButton, &QPushButton::clicked, this, &MappingsDialog::copy);
    connect(ui->pasteSettingsButton, &QPushButton::clicked, this, &MappingsDialog::paste);

    // The row signal is connected by now, but an empty list never sends it, so the panel is
    // brought up to date by an explicit call.
    reloadList();
    showSelectedMapping();

    resize(680, 430);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MappingsDialog::onRefreshValues);
    // Refreshes the shown values ten times a second for as long as the dialog lives.
    m_refreshTimer.start(100);
}

// Stops everything that could call back into the dialog before the form goes: first the timer,
// then the installed interface, then each observer registration.
MappingsDialog::~MappingsDialog()
{
    m_refreshTimer.stop();
    // The mappable widgets' menus must not reach a dialog that is gone.
    if (CFInstallable<MappingEditionUI>::installed() == static_cast<MappingEditionUI *>(this))
        CFInstallable<MappingEditionUI>::install(nullptr);
    if (ControlDeviceRegistry *devices = ControlDeviceRegistry::instance())
        devices->removeObserver(static_cast<CFContainerObserver<ControlDeviceRegistry, ControlDevice> *>(this));
    if (m_nodeRegistry)
        m_nodeRegistry->root()->removeObserver(static_cast<CFContainerObserver<ControlNode, ControlNode> *>(this));
    if (m_mappingTable)
        m_mappingTable->removeObserver(static_cast<CFContainerObserver<MappingTable, ControlNodeMapping> *>(this));
    MappingEditionModeVariable::instance()->removeObserver(
        static_cast<CFObjectObserver<MappingEditionModeVariable> *>(this));
    delete m_learnBox;
    m_learnBox = nullptr;
    delete m_addControlMenu;
    m_addControlMenu = nullptr;
    m_currentChannelWatch.reset();
    m_currentChannel = nullptr;
    delete ui;
    ui = nullptr;
}

QString MappingsDialog::controlDeviceKindDisplayName(int kind)
{
    return QString::fromStdString(::controlDeviceKindDisplayName(kind));
}

// List, filter and search ----------------------------------------------------------------

void MappingsDialog::setKindFilter(int kind)
{
    // Choosing the same kind again keeps the rows, the current row and the scroll position.
    if (kind == m_kindFilter)
        return;
    m_kindFilter = kind;
    // setChecked() does not emit clicked(), so checking a button here does not lead back into this
    // method through the filter slots.
    switch (kind) {
    case ControlDeviceKey:
        ui->keyboardFilterButton->setChecked(true);
        break;
    case ControlDeviceMidiIn:
        ui->midiFilterButton->setChecked(true);
        break;
    case ControlDeviceDmxIn:
        ui->dmxFilterButton->setChecked(true);
        break;
    case ControlDeviceOsc:
        ui->oscFilterButton->setChecked(true);
        break;
    case ControlDeviceAudioIn:
        ui->audioFilterButton->setChecked(true);
        break;
    // Both kinds share one button. Its kind and label are set first, so that they agree with the
    // filter even when the filter was changed from code, as editMapping() does.
    case ControlDeviceHid:
    case ControlDeviceOther:
        setOtherKind(kind);
        ui->otherFilterButton->setChecked(true);
        break;
    case ControlDeviceNone:
        ui->allFilterButton->setChecked(true);
        break;
    default:
        // Kinds without a button leave the checked one as it is.
        break;
    }
    // The rebuilt rows all start visible, so the search text has to be applied after the reload.
    reloadList();
    onSearchTextChanged(ui->searchEdit->text());
}

void MappingsDialog::setOtherKind(int kind)
{
    // Changes only the kind the shared button stands for and its label; the list stays as it is
    // until setKindFilter() runs.
    m_otherKind = kind;
    ui->otherFilterButton->setText(controlDeviceKindDisplayName(kind));
}

void MappingsDialog::reloadList()
{
    ui->mappingsListWidget->clear();
    if (!m_mappingTable)
        return;
    // A copy: nothing here changes the table, but the walk must not depend on it.
    const std::vector<ControlNodeMapping *> mappings = m_mappingTable->mappings();
    // The search runs once at the end rather than after every row: the
    // result is the same, without a pass over the list per mapping.
    bool added = false;
    // appendRow() stands on the left of the ||, so it runs for every mapping even after one was
    // added.
    for (ControlNodeMapping *mapping : mappings)
        added = appendRow(*mapping) || added;
    if (added)
        onSearchTextChanged(ui->searchEdit->text());
}

ControlNodeMapping *MappingsDialog::mappingAtRow(int row) const
{
    QListWidget *list = ui->mappingsListWidget;
    if (row < 0 || row >= list->count())
        return nullptr;
    // The address is stored as a void pointer in the item's user data by appendRow(), and must be
    // read back as the same type.
    const QVariant data = list->item(row)->data(Qt::UserRole);
    if (!data.canConvert<void *>())
        return nullptr;
    return static_cast<ControlNodeMapping *>(data.value<void *>());
}

// Compares addresses only and never reads the mapping, so a copy of a listed mapping gives -1. So
// does a mapping whose kind the filter leaves out.
int MappingsDialog::rowOfMapping(const ControlNodeMapping *mapping) const
{
    if (!mapping)
        return -1;
    for (int row = 0; row < ui->mappingsListWidget->count(); ++row)
        if (mappingAtRow(row) == mapping)
            return row;
    return -1;
}

ControlNodeMapping *MappingsDialog::currentMapping() const
{
    return mappingAtRow(ui->mappingsListWidget->currentRow());
}

void MappingsDialog::selectRow(int row)
{
    ui->mappingsListWidget->setCurrentRow(row);
}

// Matches the row's path or, failing that, the URL of the mapping's channel, both without regard
// to case. An empty text matches every row.
void MappingsDialog::onSearchTextChanged(const QString &text)
{
    QListWidget *list = ui->mappingsListWidget;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        bool shown = item->text().indexOf(text, 0, Qt::CaseInsensitive) >= 0;
        if (!shown) {
            if (const ControlNodeMapping *mapping = mappingAtRow(row))
                shown = QString::fromStdString(mapping->settings().channelInfos.url)
                            .indexOf(text, 0, Qt::CaseInsensitive) >= 0;
        }
        item->setHidden(!shown);
    }
    if (list->count() == 0)
        return;
    // The current row stays if it is still visible, so typing does not move the selection
    // needlessly.
    const int current = list->currentRow();
    if (current >= 0 && !list->item(current)->isHidden())
        return;
    // Otherwise the first visible row becomes current, and the panel follows through the row
    // signal. With every row hidden, no row is current.
    for (int row = 0; row < list->count(); ++row) {
        if (!list->item(row)->isHidden()) {
            list->setCurrentRow(row);
            return;
        }
        list->setCurrentRow(-1);
    }
}

void MappingsDialog::onCurrentRowChanged(int)
{
    showSelectedMapping();
}

void MappingsDialog::keyPressEvent(QKeyEvent *event)
{
    // Either key removes, as in the output list and on the stage.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        // The list is not touched here: the row goes when the table reports the removal to
        // mappingRemoved(). The same path serves removals made elsewhere.
        if (ControlNodeMapping *mapping = currentMapping())
            removeMappingUndoable(*mapping);
        // Accepted even with no current row, so the key does not travel on to the base class.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MappingsDialog::editMapping(const ControlNodeMapping &mapping)
{
    show();
    raise();
    activateWindow();
    // Must come before the row is looked up, because a mapping has a row only while the filter
    // takes its kind.
    setKindFilter(mapping.settings().channelInfos.device.kind);
    // The caller may hand a copy: the row is found by node and kind.
    const ControlNodeMapping *held = nullptr;
    if (m_mappingTable && mapping.node())
        held = m_mappingTable->findMapping(mapping.node(), mapping.settings().channelInfos.device.kind);
    if (!held)
        held = &mapping;
    // An unlisted mapping gives row -1, which leaves no row current.
    selectRow(rowOfMapping(held));
}

// Filter buttons -------------------------------------------------------------------------

void MappingsDialog::onKeyboardFilterClicked()
{
    setKindFilter(ControlDeviceKey);
}

void MappingsDialog::onMidiFilterClicked()
{
    setKindFilter(ControlDeviceMidiIn);
}

void MappingsDialog::onDmxFilterClicked()
{
    setKindFilter(ControlDeviceDmxIn);
}

void MappingsDialog::onOscFilterClicked()
{
    setKindFilter(ControlDeviceOsc);
}

void MappingsDialog::onAudioFilterClicked()
{
    setKindFilter(ControlDeviceAudioIn);
}

void MappingsDialog::onOtherFilterClicked()
{
    // Returns to the kind last chosen for the shared button, HID after construction or Other once
    // it was picked.
    setKindFilter(m_otherKind);
}

void MappingsDialog::onAllFilterClicked()
{
    setKindFilter(ControlDeviceNone);
}

void MappingsDialog::onOtherFilterSelectButtonClicked()
{
    m_otherKindMenu->popup(QCursor::pos());
}

void MappingsDialog::selectHidFilter()
{
    // The kind is set before the click, since the click's slot reads m_otherKind to choose the
    // filter.
    setOtherKind(ControlDeviceHid);
    ui->otherFilterButton->click();
}

void MappingsDialog::selectOtherFilter()
{
    setOtherKind(ControlDeviceOther);
    ui->otherFilterButton->click();
}

// Notifications --------------------------------------------------------------------------

bool MappingsDialog::appendRow(ControlNodeMapping &mapping)
{
    const int kind = mapping.settings().channelInfos.device.kind;
    if (m_kindFilter != ControlDeviceNone && m_kindFilter != kind)
        return false;
    // A mapping without a node still gets a row, with an empty text; the search can find it by its
    // channel URL.
    const QString path = mapping.node() ? QString::fromStdString(mapping.node()->path()) : QString();
    auto *item = new QListWidgetItem(path);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(&mapping)));
    ui->mappingsListWidget->addItem(item);
    return true;
}

void MappingsDialog::mappingAdded(const MappingTable &, ControlNodeMapping &mapping)
{
    // The search runs only when a row was really added, to hide the new row if it does not match.
    if (appendRow(mapping))
        onSearchTextChanged(ui->searchEdit->text());
}

void MappingsDialog::mappingChanged(const MappingTable &, ControlNodeMapping &mapping)
{
    const int row = rowOfMapping(&mapping);
    // Mappings left out by the filter have no row, so their changes end here.
    if (row < 0)
        return;
    if (mapping.node())
        ui->mappingsListWidget->item(row)->setText(QString::fromStdString(mapping.node()->path()));
    // The panel describes the current row only; changes to other rows need no more than the new
    // text.
    if (row == ui->mappingsListWidget->currentRow())
        showSelectedMapping();
}

void MappingsDialog::mappingRemoved(const MappingTable &, ControlNodeMapping &mapping)
{
    QListWidget *list = ui->mappingsListWidget;
    const int row = rowOfMapping(&mapping);
    if (row < 0)
        return;
    // Read before the row is taken out, as removing it shifts the rows and the current index.
    const bool wasCurrent = row == list->currentRow();
    {
        // The row must go without another row becoming current on the way:
        // the choice below is the dialog's own.
        const QSignalBlocker blocker(list);
        delete list->takeItem(row);
        // The list may have moved the current row to a neighbour by itself. Clearing it makes the
        // setCurrentRow() below a real change, so the signal fires and the panel is refreshed.
        if (wasCurrent)
            list->setCurrentRow(-1);
    }
    // Another mapping is current and still exists, so the panel is already right.
    if (!wasCurrent)
        return;
    // Starts at the removed index, where the next row has moved up, then goes towards the top.
    // With row 2 of 0 to 3 removed, the former row 3 is tried first, then 1 and 0. If row 2 was
    // the last, index 2 is past the end and is skipped.
    for (int candidate = row; candidate >= 0; --candidate) {
        if (candidate < list->count() && !list->item(candidate)->isHidden()) {
            list->setCurrentRow(candidate);
            return;
        }
    }
    list->setCurrentRow(-1);
    // The row signal does not fire when no row was current before.
    showSelectedMapping();
}

// Serves devices added, changed and removed alike. The source list is refilled first, so that the
// selected mapping is shown against the devices there are now.
void MappingsDialog::onDevicesChanged()
{
    fillSourceDevices();
    showSelectedMapping();
}

void MappingsDialog::onNodeChanged(ControlNode &node)
{
    MappingTable *table = node.mappingTable();
    if (!table)
        return;
    // The whole subtree is taken, because a change of a node can also change the paths of the
    // nodes below it.
    const std::vector<ControlNodeMapping *> mappings = table->mappingsOfSubtree(&node);
    for (ControlNodeMapping *mapping : mappings)
        mappingChanged(*table, *mapping);
}

void MappingsDialog::onNodeRemoved()
{
    // Its entries may name the node that has gone.
    if (m_addControlMenu && m_addControlMenu->isVisible())
        m_addControlMenu->hide();
}

void MappingsDialog::onEditionModeChanged(int mode)
{
    // Ordered by learn mode, starting at mode 1: mode 3 takes index 2, the DMX input.
    static const int kinds[] = {ControlDeviceMidiIn, ControlDeviceKey, ControlDeviceDmxIn, ControlDeviceOsc,
        ControlDeviceGpioIn};
    // Leaving the learn mode keeps the filter that learning had set.
    if (mode == 0)
        return;
    // Modes above 5 or below 0 have no entry and list every kind. Mode 5 filters on a kind without
    // a button, so the checked button stays as it was.
    setKindFilter(mode >= 1 && mode <= 5 ? kinds[mode - 1] : int(ControlDeviceNone));
}
