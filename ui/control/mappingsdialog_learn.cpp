// Learning a channel, the choose-channel menus, adding a control from the
// parameter tree, and copy and paste of a mapping's settings.
#include "ui/control/mappingsdialog.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/hiddevice.h"
#include "control/devices/midi/midiservice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingsettings.h"
#include "control/mapping/mappingtable.h"
#include "core/dialogs.h"
#include "core/log.h"
#include "core/variantstream.h"
#include "ui/control/learnnotice.h"
#include "ui/control/mappingsdialog_form.h"
#include "ui/control/qsearchbox.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace {

// Gives a mapping its input channel in three ways: by waiting for a device event, by picking from
// a menu of the device's channels, or by pasting a copied record; it also creates new mappings
// from the parameter tree. Learning registers the dialog as URL observer on the devices of one
// kind and waits in a modal box, while the event handler fills the mapping and closes the box.
// Selectable menu entries hold URLs or paths, looked up again when chosen. Changes to a mapping go
// through the undoable edit functions as a whole settings record.
const char ControlSettingsMimeType[] = "Korvalite/ControlSettings";

// Compares addresses only and never follows the pointer, so it can be asked about a device that
// has already been deleted.
bool isRegistered(const ControlDevice *device)
{
    const std::vector<ControlDevice *> &devices = ControlDeviceRegistry::instance()->devices();
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

} // namespace

// Learning -------------------------------------------------------------------------------

void MappingsDialog::onKeybLearnButtonClicked()
{
    learn(ControlDeviceKey, QStringLiteral("Waiting for keyboard event..."));
}

void MappingsDialog::onMidiLearnButtonClicked()
{
    learn(ControlDeviceMidiIn, QStringLiteral("Waiting for MIDI event..."));
}

void MappingsDialog::onDmxLearnButtonClicked()
{
    learn(ControlDeviceDmxIn, QStringLiteral("Waiting for DMX event..."));
}

void MappingsDialog::onOscLearnButtonClicked()
{
    learn(ControlDeviceOsc, QStringLiteral("Waiting for event..."));
}

void MappingsDialog::onOtherLearnButtonClicked()
{
    // The kind comes from the device shown in the source list. With no device there, such as an
    // offline entry, the button does nothing.
    if (ControlDevice *device = currentSourceDevice())
        learn(device->kind(), QStringLiteral("Waiting for event..."));
}

// Blocks in a nested event loop until the box is closed. The mapping itself is changed by
// onLearnUrlEvent while exec() runs; nothing is applied after it returns, so Cancel leaves the
// mapping as it was.
void MappingsDialog::learn(int kind, const QString &text)
{
    // The box pointer doubles as the "learning in progress" flag: a second call during the nested
    // loop would register the observers again and replace the box.
    if (m_learnBox)
        return;
    // The same base pointer has to be used for adding and for removing, so the conversion from the
    // dialog is done once, here.
    auto *self = static_cast<CFUrlEventObserver<ControlDevice> *>(this);
    const std::vector<ControlDevice *> devices = ControlDeviceRegistry::instance()->availableDevicesOfKind(kind);
    for (ControlDevice *device : devices) {
        device->CFUrlEventProducer<ControlDevice>::addObserver(self,
            [this](ControlDevice &source, const std::string &url) { onLearnUrlEvent(source, url); });
    }

    m_learnBox = new QMessageBox(this);
    m_learnBox->setObjectName(QStringLiteral("LearnDialog"));
    m_learnBox->setWindowModality(Qt::WindowModal);
    m_learnBox->setInformativeText(text);
    // Nothing can arrive from an offline device: the box says so and why
    // rather than wait in silence.
    const QString problem = learnInputProblem(kind);
    if (!problem.isEmpty()) {
        m_learnBox->setIcon(QMessageBox::Warning);
        m_learnBox->setText(problem);
    }
    m_learnBox->setStandardButtons(QMessageBox::Cancel);
    m_learnBox->setEscapeButton(QMessageBox::Cancel);
    // The application's device tick goes on during this loop and delivers
    // the devices' URL events to onLearnUrlEvent.
    m_learnBox->exec();
    // Deleted and cleared before the observers are removed; onLearnUrlEvent ignores any event that
    // finds no box.
    delete m_learnBox;
    m_learnBox = nullptr;

    // A device may have been closed and deleted while the box was up: only
    // those still registered are reached.
    for (ControlDevice *device : devices) {
        if (isRegistered(device))
            device->CFUrlEventProducer<ControlDevice>::removeObserver(self);
    }
}

// Called for each URL event of the observed devices while the box is up. An event that is not a
// usable input is dropped and the wait goes on; the first usable one is stored in the mapping and
// accepts the box.
void MappingsDialog::onLearnUrlEvent(ControlDevice &device, const std::string &url)
{
    // accept() does not end exec() at once, so more events can still come in. The Accepted result
    // keeps a second one from overwriting the channel just learned.
    if (!m_learnBox || m_learnBox->result() == QDialog::Accepted)
        return;
    Channel *channel = ControlDeviceRegistry::instance()->findChannel(url, true);
    // A URL that leads to no channel ends the learning with the mapping unchanged, instead of
    // waiting for another event.
    if (!channel) {
        m_learnBox->accept();
        return;
    }
    // An address of one of the program's own parameters drives it directly:
    // it is no control input.
    if (m_nodeRegistry && m_nodeRegistry->findNode(channel->path()))
        return;
    if (!channel->isLearnable())
        return;
    if (device.kind() == ControlDeviceMidiIn) {
        // Mapping through the merged input: the physical port's copy of the
        // same event must not be taken as well.
        const MidiService *midi = CFInstallable<MidiService>::installed();
        // With virtual input mapping on, a channel of any other device is passed over and the box
        // stays open until the merged input's event comes. The cast gives both sides the same
        // pointer type for the comparison.
        if (midi && midi->mapUsingMidiVirtualInput()
            && channel->device() != static_cast<const ControlDevice *>(midi->virtualInputDevice()))
            return;
    }
    // The mapping is looked up when the event arrives, not when learning started.
    ControlNodeMapping *mapping = currentMapping();
    if (!mapping)
        return;
    MappingSettings settings = mapping->settings();
    // Only the channel is replaced; ranges, toggle, sensitivity and filter stay as they were.
    settings.channelInfos = ChannelInfos(*channel);
    changeMappingUndoable(*mapping, settings);
    if (m_learnBox)
        m_learnBox->accept();
}

// Choose-channel menus -------------------------------------------------------------------

void MappingsDialog::onAboutToShowChannelsMenu(QMenu *menu)
{
    if (ControlDevice *device = currentSourceDevice())
        fillChannelsMenu(menu, device);
}

// Turns channel paths into nested menus: "/a/b/c" becomes submenu a, submenu b in it, and the
// entry c. Channels whose path belongs to one of the program's own parameters are left out.
void MappingsDialog::fillChannelsMenu(QMenu *menu, ControlDevice *device)
{
    for (const Channel *channel : device->channels()) {
        if (m_nodeRegistry && m_nodeRegistry->findNode(channel->path()))
            continue;
        QString text = QString::fromStdString(channel->path());
        if (text.startsWith(QLatin1Char('/')))
            text.remove(0, 1);
        QMenu *current = menu;
        int slash;
        // Each round cuts one leading part off text and goes one menu deeper; what remains without
        // a slash is the entry's own name.
        while ((slash = text.indexOf(QLatin1Char('/'))) >= 0) {
            const QString part = text.left(slash);
            QMenu *sub = nullptr;
            for (QAction *action : current->actions()) {
                // Looks for a submenu of that title made for an earlier channel, so channels with
                // a common prefix share it.
                if (action->menu() && action->menu()->title() == part) {
                    sub = action->menu();
                    break;
                }
            }
            if (!sub) {
                sub = new QMenu(part, current);
                current->addMenu(sub);
            }
            current = sub;
            text = text.mid(slash + 1);
            // A doubled slash counts as one: "a//b" gives submenu a with entry b, not a nameless
            // submenu between them.
            if (text.startsWith(QLatin1Char('/')))
                text.remove(0, 1);
        }
        const QList<QAction *> actions = current->actions();
        // Submenus are left out of the comparison, so an entry may have the same name as a submenu
        // beside it. The check also means that a menu filled a second time gets only the entries
        // it lacks.
        const bool listed = std::any_of(actions.begin(), actions.end(),
            [&text](const QAction *action) { return !action->menu() && action->text() == text; });
        if (listed)
            continue;
        // The entry keeps the channel's URL, not the channel: the device may
        // be gone by the time the entry is chosen.
        const QString url = QString::fromStdString(channel->url());
        QAction *action = current->addAction(text);
        action->setData(url);
        connect(action, &QAction::triggered, this, [this, url] { channelsPopupAction(url); });
    }
}

void MappingsDialog::channelsPopupAction(const QString &channelUrl)
{
    Channel *channel = ControlDeviceRegistry::instance()->findChannel(channelUrl.toStdString(), false);
    if (!channel) {
        qLogMsg().noquote() << "MappingsDialog: the channel" << channelUrl << "no longer exists";
        return;
    }
    const QString path = QString::fromStdString(channel->path());
    // The OSC field is connected through editingFinished, which setText() does not emit, so the
    // edit has to be applied by hand. The other field is connected through textChanged, and
    // setting a new text already runs onValueChanged.
    if (channel->device()->kind() == ControlDeviceOsc) {
        ui->oscChannel->setText(path);
        onValueChanged();
    } else {
        ui->otherChannel->setText(path);
    }
}

// Adding a control -----------------------------------------------------------------------

void MappingsDialog::onAddMappingButtonClicked()
{
    const int kind = m_kindFilter;
    const QString title = QCoreApplication::translate("QDialog", "No device available");
    // Comes before the test for connected devices, so that a user with HID switched off is told
    // about the preference and not about a missing device.
    if (kind == ControlDeviceHid) {
        if (!HidService::instance()->isStarted()) {
            Dialogs::warning(nullptr, title,
                QCoreApplication::translate("QDialog", "Hid devices are disabled in preferences (Misc)"));
            return;
        }
    } else if (kind == ControlDeviceNone) {
        Dialogs::warning(nullptr, QCoreApplication::translate("QDialog", "Choose controller type"),
            QCoreApplication::translate("QDialog", "Please choose a device type for the mapping (Keyboard/MIDI/DMX/OSC...)"));
        return;
    }
    if (ControlDeviceRegistry::instance()->availableDevicesOfKind(kind).empty()) {
        Dialogs::warning(nullptr, title,
            QCoreApplication::translate("QDialog", "There are no %1 devices connected")
                .arg(controlDeviceKindDisplayName(kind)));
        return;
    }
    QToolButton *button = ui->addMappingButton;
    // The menu opens at the button's lower right corner. popup() returns at once, and the chosen
    // entry arrives later through onAddMappingMenuTriggered.
    m_addControlMenu->popup(button->mapToGlobal(QPoint(button->width() - 1, button->height() - 1)));
}

void MappingsDialog::onAboutToShowMappingMenu()
{
    // The menu is rebuilt each time it opens, so it follows the current parameter tree.
    m_addControlMenu->clear();
    if (m_nodeRegistry)
        fillAddControlMenu(m_addControlMenu, m_nodeRegistry->root());
}

// Walks the tree recursively. A node with children becomes a submenu, even if it could be mapped
// itself; a leaf becomes an entry, greyed out when it cannot take a mapping.
void MappingsDialog::fillAddControlMenu(QMenu *menu, ControlNode *node)
{
    for (ControlNode *child : node->children()) {
        const QString name = QString::fromStdString(child->nodeName());
        if (!child->children().empty()) {
            fillAddControlMenu(menu->addMenu(name), child);
        } else if (dynamic_cast<MappableControlNode *>(child)) {
            // The entry keeps the path and not the node; onAddMappingMenuTriggered looks it up
            // again and does nothing if the node is gone by then.
            const QString path = QString::fromStdString(child->path());
            QAction *action = menu->addAction(name);
            action->setData(path);
            connect(action, &QAction::triggered, this, [this, path] { onAddMappingMenuTriggered(path); });
        } else {
            menu->addAction(name)->setEnabled(false);
        }
    }
}

void MappingsDialog::onAddMappingMenuTriggered(const QString &nodePath)
{
    if (!m_nodeRegistry)
        return;
    if (MappableControlNode *node = m_nodeRegistry->findMappableNode(nodePath.toStdString()))
        addMapping(node, m_kindFilter);
}

// Brings the dialog to the front, filtered to the given kind, and maps the node to that kind's
// default channel. A null node is allowed and only opens the dialog.
void MappingsDialog::addMapping(MappableControlNode *node, int kind)
{
    show();
    raise();
    activateWindow();
    // The search text and the kind filter are set before the mapping is made, so the row selected
    // at the end is looked up in a list filtered for this kind.
    ui->searchEdit->clear();
    setKindFilter(kind);
    if (!node)
        return;
    // Without a default channel for the kind no mapping is created, though the dialog is already
    // showing.
    Channel *channel = defaultChannelForKind(kind);
    if (!channel)
        return;
    MappingSettings settings;
    settings.channelInfos = ChannelInfos(*channel);
    setMappingUndoable(node, settings);
    const MappingTable *table = node->mappingTable();
    // setMappingUndoable returns nothing used here, so the new mapping is found again by its node
    // and the kind of the channel's device.
    const ControlNodeMapping *mapping = table ? table->findMapping(node, channel->device()->kind()) : nullptr;
    selectRow(rowOfMapping(mapping));
}

// Clipboard ------------------------------------------------------------------------------

void MappingsDialog::copy()
{
    const ControlNodeMapping *mapping = currentMapping();
    if (!mapping)
        return;
    QByteArray bytes;
    {
        // The inner block ends the stream before the bytes are handed on.
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << mappingSettingsToVariant(mapping->settings());
    }
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(ControlSettingsMimeType), bytes);
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void MappingsDialog::paste()
{
    ControlNodeMapping *mapping = currentMapping();
    if (!mapping)
        return;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // A clipboard without this type, for example one holding plain text, is ignored without a
    // message.
    if (!mime || !mime->hasFormat(QLatin1String(ControlSettingsMimeType)))
        return;
    // Any program may put bytes under this type: they go through the guarded
    // reader, and anything it refuses changes nothing.
    QByteArray bytes = mime->data(QLatin1String(ControlSettingsMimeType));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    QVariantMap map;
    // The record has to fill the data exactly: a valid map followed by even one more byte is
    // refused as a whole.
    if (!VariantStream::readMap(stream, &map) || !buffer.atEnd()) {
        qLogMsg() << "MappingsDialog: the clipboard's control settings are damaged; nothing pasted";
        return;
    }
    const MappingSettings settings = mappingSettingsFromVariant(map);
    // A record that names no channel would leave the mapping without input.
    if (settings.channelInfos.url.empty()) {
        qLogMsg() << "MappingsDialog: the clipboard's control settings name no channel; nothing pasted";
        return;
    }
    // The whole record replaces the old one, input channel included; only the mapped node stays
    // the same.
    changeMappingUndoable(*mapping, settings);
}
