#pragma once

#include "core/namedobject.h"
#include "core/observers.h"

#include <QtWidgets/QTableWidget>

#include <string>

class ControlDevice;
class ControlDeviceRegistry;
class LedRoutingItem;
class LedRoutingTable;
class QEvent;
class QKeyEvent;
class QResizeEvent;

// The rows of the live LED routing table, one editor row each, every cell an
// editing widget that writes straight into its routing row. The spin box of
// column 0 carries the routing row in its "item" property; that is the only
// link between the two, so rows are found by scanning. Follows the table (rows
// added, changed, removed by anyone) and the device registry (LED devices that
// open). Main thread only; the table is not owned.
class QLedRouterTableWidget : public QTableWidget,
                              public CFContainerObserver<LedRoutingTable, LedRoutingItem>,
                              public CFNamedObject,
                              public CFContainerObserver<ControlDeviceRegistry, ControlDevice>
{
    Q_OBJECT

public:
    enum Column {
        SubnetColumn = 0,
        UniverseColumn,
        StartChannelColumn,
        ChannelCountColumn,
        DeviceColumn,
        LineColumn,
        OutChannelColumn,
        ColumnCount
    };

    explicit QLedRouterTableWidget(QWidget *parent = nullptr);
    ~QLedRouterTableWidget() override;

    // "Widget: " and the object name.
    std::string name() const override;
    virtual void onDeviceChanged(const ControlDeviceRegistry &registry, ControlDevice &device);
    virtual void onDeviceRemoved(const ControlDeviceRegistry &registry, ControlDevice &device);

    // Null leaves the editor empty.
    void setLedRoutingTable(LedRoutingTable *table);
    LedRoutingTable *ledRoutingTable() const { return m_table; }

    void onRowAdded(const LedRoutingTable &table, LedRoutingItem &item);
    void onRowChanged(const LedRoutingTable &table, LedRoutingItem &item);
    void onRowRemoved(const LedRoutingTable &table, LedRoutingItem &item);
    void onDeviceAdded(const ControlDeviceRegistry &registry, ControlDevice &device);

    // Null for a row outside the table.
    LedRoutingItem *itemOfRow(int row) const;
    // -1 when the routing row has no editor row.
    int rowOfItem(const LedRoutingItem *item) const;
    bool cellOfWidget(const QObject *widget, int &row, int &column) const;
    // Six narrow columns of a ninth of the viewport each; the device column
    // takes the rest. No column is narrower than its title.
    void fitColumns();

public Q_SLOTS:
    // Every cell widget's change signal arrives here with the widget itself;
    // the edited row writes all its displayed values into its routing row.
    void onItemEdited(QObject *cellWidget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    LedRoutingTable *m_table = nullptr;
};
