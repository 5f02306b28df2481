#pragma once

#include "core/controlevents.h"
#include "core/namedobject.h"
#include "core/observers.h"

#include <QtCore/QTimer>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTableWidgetItem>

#include <set>
#include <string>

class CFValue;
class Channel;
class ControlDevice;
class ControlDeviceRegistry;

// The text of a channel value in the monitor: "%lf" numbers (six decimals),
// "true"/"false", the entry of a choice ("-" outside its list), a text, four
// colour components; empty for anything else.
QString channelValueText(const CFValue &value);

// The name cell of the monitor: names that are numbers (DMX channels) sort by
// number, the others as text.
class ChannelNameTableWidgetItem : public QTableWidgetItem
{
public:
    explicit ChannelNameTableWidgetItem(const QString &text) : QTableWidgetItem(text) {}
    bool operator<(const QTableWidgetItem &other) const override;
};

// The channels of one control device with their current values. Value events
// only note the channel; a 100 ms timer rewrites the noted value cells, so a
// burst of events costs one text per channel and tick. Main thread only.
class QDeviceChannelsTableWidget : public QTableWidget,
                                   public CFContainerObserver<ControlDevice, Channel>,
                                   public CFContainerObserver<ControlDeviceRegistry, ControlDevice>,
                                   public CFControlEventObserver<Channel>,
                                   public CFNamedObject
{
    Q_OBJECT

public:
    explicit QDeviceChannelsTableWidget(QWidget *parent = nullptr);
    ~QDeviceChannelsTableWidget() override;

    std::string name() const override;

    // Not owned; null detaches.
    void setDevice(ControlDevice *device);
    ControlDevice *device() const { return m_device; }
    void rebuildRows();
    void addChannelRow(Channel &channel);
    void onChannelValue(const Channel &channel, const CFValue &value);
    // The row of a channel, or -1.
    int rowOfChannel(const Channel *channel) const;
    const std::set<const Channel *> &changedChannels() const { return m_changedChannels; }

Q_SIGNALS:
    // The monitored device left the registry (closed or destroyed): the table
    // has let go of it and its channels.
    void deviceGone();

public Q_SLOTS:
    void onDelayerUpdateTimer();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onChannelRemoved(Channel &channel);
    void onRegistryDeviceRemoved(ControlDevice &device);
    void detachDevice();
    void setColumnWidths();

    ControlDevice *m_device = nullptr;
    QTimer m_delayedUpdateTimer;
    std::set<const Channel *> m_changedChannels;
};
