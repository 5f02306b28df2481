#pragma once

#include "control/mapping/mappingeditionui.h"
#include "core/controlevents.h"
#include "core/namedobject.h"
#include "core/observers.h"

#include <QtCore/QTimer>
#include <QtWidgets/QDialog>

#include <memory>
#include <string>

class Channel;
class ControlDevice;
class ControlDeviceRegistry;
class ControlNode;
class ControlNodeMapping;
class ControlNodeRegistry;
class MappableControlNode;
class MappingEditionModeVariable;
class MappingTable;
class QMenu;
class QMessageBox;
struct MappingSettings;

namespace Ui {
class MappingsDialog;
}

// The "Control List" window: every control mapping of the project, filtered
// by device kind and searched, with the selected mapping's settings on the
// right. Every edit builds a whole new settings record and goes through the
// mapping undo handler. While it lives it is the installed MappingEditionUI,
// so the mappable widgets' "add" and "edit" commands land here.
//
// The list rows hold mapping addresses; the table's removal notification
// takes a row out before its mapping dies. Main thread only.
class MappingsDialog : public QDialog,
                       public CFNamedObject,
                       public MappingEditionUI,
                       public CFObjectObserver<MappingEditionModeVariable>,
                       public CFContainerObserver<ControlNode, ControlNode>,
                       public CFContainerObserver<MappingTable, ControlNodeMapping>,
                       public CFContainerObserver<ControlDeviceRegistry, ControlDevice>,
                       public CFUrlEventObserver<ControlDevice>
{
    Q_OBJECT

public:
    // registry: the project's control tree and, through it, its mapping
    // table; neither is owned and both must outlive the dialog.
    MappingsDialog(QWidget *parent, ControlNodeRegistry *registry);
    ~MappingsDialog() override;

    std::string name() const override { return "MappingsDialog"; }

    void addMapping(MappableControlNode *node, int kind) override;
    void editMapping(const ControlNodeMapping &mapping) override;

    // The mapping table's notifications.
    virtual void mappingAdded(const MappingTable &table, ControlNodeMapping &mapping);
    virtual void mappingChanged(const MappingTable &table, ControlNodeMapping &mapping);
    virtual void mappingRemoved(const MappingTable &table, ControlNodeMapping &mapping);

    int kindFilter() const { return m_kindFilter; }
    int otherKind() const { return m_otherKind; }
    ControlNodeMapping *mappingAtRow(int row) const;
    int rowOfMapping(const ControlNodeMapping *mapping) const;
    ControlNodeMapping *currentMapping() const;
    Channel *currentChannel() const { return m_currentChannel; }
    // Shown while learning; null otherwise.
    QMessageBox *learnBox() const { return m_learnBox; }
    QMenu *addControlMenu() const { return m_addControlMenu; }
    QMenu *otherKindMenu() const { return m_otherKindMenu; }

    // The channel a new or unresolved mapping of the kind starts with: the one
    // last chosen for the kind, else the first available device's default.
    static Channel *defaultChannelForKind(int kind);
    // The user's name of a device kind; empty above 12.
    static QString controlDeviceKindDisplayName(int kind);

public Q_SLOTS:
    void copy();
    void paste();

private Q_SLOTS:
    void onSearchTextChanged(const QString &text);
    void onCurrentRowChanged(int row);
    void onValueChanged();
    void onOscChannelEditingFinished();
    void onAddMappingButtonClicked();
    void onAboutToShowMappingMenu();
    void onKeybLearnButtonClicked();
    void onDmxLearnButtonClicked();
    void onMidiLearnButtonClicked();
    void onOscLearnButtonClicked();
    void onOtherLearnButtonClicked();
    void onKeyboardFilterClicked();
    void onMidiFilterClicked();
    void onDmxFilterClicked();
    void onOscFilterClicked();
    void onAudioFilterClicked();
    void onOtherFilterClicked();
    void onOtherFilterSelectButtonClicked();
    void onAllFilterClicked();
    void selectHidFilter();
    void selectOtherFilter();
    void onRefreshValues();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // --- List, filter and search ------------------------------------------------------
    void setKindFilter(int kind);
    void setOtherKind(int kind);
    void reloadList();
    // Lists the mapping when the filter takes its kind; true when it did.
    bool appendRow(ControlNodeMapping &mapping);
    void selectRow(int row);

    // --- Settings panel ---------------------------------------------------------------
    void prepareSettingsWidgets();
    void showSelectedMapping();
    void fillSourceDevices();
    void setCurrentChannel(const std::string &url);
    // The channel the settings show, watched while shown so that no device
    // removes it meanwhile (an OSC device making room for new addresses).
    void showChannel(Channel *channel);
    ControlDevice *currentSourceDevice() const;
    // The channel the widgets of the device's family describe; null when they
    // describe none (an edit then changes nothing).
    Channel *channelFromWidgets(ControlDevice *device);

    // --- Learning, menus and adding ---------------------------------------------------
    void learn(int kind, const QString &text);
    void onLearnUrlEvent(ControlDevice &device, const std::string &url);
    void onAboutToShowChannelsMenu(QMenu *menu);
    void fillChannelsMenu(QMenu *menu, ControlDevice *device);
    void channelsPopupAction(const QString &channelUrl);
    void fillAddControlMenu(QMenu *menu, ControlNode *node);
    void onAddMappingMenuTriggered(const QString &nodePath);

    // --- Notifications ----------------------------------------------------------------
    void onDevicesChanged();
    void onNodeChanged(ControlNode &node);
    void onNodeRemoved();
    void onEditionModeChanged(int mode);

    Ui::MappingsDialog *ui = nullptr;
    ControlNodeRegistry *m_nodeRegistry = nullptr;
    MappingTable *m_mappingTable = nullptr;
    // 13 lists every kind; -1 before the constructor's first filter.
    int m_kindFilter = -1;
    Channel *m_currentChannel = nullptr;
    // Observes m_currentChannel; replaced with it, and its destructor lets go
    // of whichever channel still exists.
    std::unique_ptr<CFControlEventObserver<Channel>> m_currentChannelWatch;
    QMessageBox *m_learnBox = nullptr;
    QMenu *m_addControlMenu = nullptr;
    int m_otherKind = 4;
    QMenu *m_otherKindMenu = nullptr;
    QTimer m_refreshTimer;
    bool m_applyingEdit = false;
};
