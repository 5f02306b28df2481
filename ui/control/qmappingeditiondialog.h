#pragma once

#include "control/mapping/mappingsettings.h"
#include "core/controlevents.h"
#include "core/namedobject.h"
#include "core/observers.h"

#include <QtWidgets/QDialog>

#include <string>
#include <vector>

class CFValue;
class Channel;
class ControlDevice;
class ControlDeviceRegistry;
class ControlNode;
class QHBoxLayout;
class QMessageBox;
class QWidget;

namespace Ui {
class QMappingEditionDialog;
}

// Everything the control edition dialog edits: the source device, the fields
// that pick a channel on it (which count depends on the device's kind), and
// the value transformation. A plain value.
struct ControlEditionState {
    bool valid = false;
    // Not owned.
    ControlDevice *device = nullptr;
    std::string keyName = "SP";
    int midiChannel = 0;
    int midiEventType = 0;
    int midiNote = 0;
    int ccEncoding = 0;
    int ccNumber = 1;
    int dmxChannel = 1;
    bool dmx16Bits = false;
    std::string channelName;
    MappingSettings settings;

    // Takes the device and channel fields from the record's channel (created
    // when its device can), or the first device of the record's kind.
    void loadSettings(const MappingSettings &record);
    // The channel the fields describe on the device, created when missing;
    // null when they describe none (no device, a note above 127, a kind
    // without channels...).
    Channel *describedChannel() const;
};

// The modal "Control Edition" window for the mapping of one control node:
// source device and channel (picked by hand or learned), source and target
// ranges, toggle, sensitivity, circular and smoothing filter, with the live
// value of the chosen channel. Callers construct it on the stack, make it
// modal, call setControlNode, exec() it and on Accepted read
// currentMappingSettings().
class QMappingEditionDialog : public QDialog,
                              public CFNamedObject,
                              public CFUrlEventObserver<ControlDevice>,
                              public CFControlEventObserver<Channel>,
                              public CFContainerObserver<ControlDeviceRegistry, ControlDevice>
{
    Q_OBJECT

public:
    // singleKind: only devices of deviceKind, and no keyboard fallback.
    // deviceKind 13 lets any kind be chosen.
    QMappingEditionDialog(QWidget *parent, bool singleKind, int deviceKind);
    ~QMappingEditionDialog() override;

    std::string name() const override { return "NodeMappingEditionDialog"; }

    // May replace the channel identity inside settings.
    void setControlNode(ControlNode *node, MappingSettings &settings);
    // The settings the state describes; the default record without a channel.
    MappingSettings currentMappingSettings();

    // Widget edits: read every widget into the state, then refresh.
    void on_ValueChanged();
    void on_SelectionChanged();

    const ControlEditionState &state() const { return m_state; }
    Ui::QMappingEditionDialog *form() const { return ui; }
    Channel *observedChannel() const { return m_observedChannel; }
    QMessageBox *learnBox() const { return m_learnBox; }
    bool singleKind() const { return m_singleKind; }
    int deviceKind() const { return m_deviceKind; }

    void onValueChange(const Channel &channel, const CFValue &value);
    void onValueIncrement(const Channel &channel, double amount);

public Q_SLOTS:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void sourceMinChanged(double value);
    void sourceMaxChanged(double value);
    void targetMinChanged(double value);
    void targetMaxChanged(double value);
    void aboutToShowChannelsMenu();
    void on_keybLearnButton_clicked();
    void on_dmxLearnButton_clicked();
    void on_midiLearnButton_clicked();
    void on_oscAndOtherLearnButton_clicked();

private:
    void fillDeviceList();
    void readWidgets();
    void updateWidgets();
    void observeCurrentChannel();
    void stopObservingChannel();
    void rebuildFilterRows();
    void relayout();
    void learn(int kind, const QString &message);
    void onLearnUrlEvent(ControlDevice &device, const std::string &url);
    void fillChannelsMenu();
    void channelsPopupAction(const std::string &url);
    // A device that leaves the registry takes its list entry, the state's
    // device and the observed channel with it.
    void onDeviceRemoved(ControlDevice &device);

    Ui::QMappingEditionDialog *ui = nullptr;
    QMessageBox *m_learnBox = nullptr;
    ControlNode *m_node = nullptr;
    ControlEditionState m_state;
    bool m_updating = false;
    bool m_singleKind = false;
    int m_deviceKind = 13;
    Channel *m_observedChannel = nullptr;
    // The filter parameter rows of the last refresh.
    std::vector<QHBoxLayout *> m_filterRows;
};
