#pragma once

#include "core/namedobject.h"
#include "core/observers.h"

#include <QtWidgets/QTableWidget>

#include <set>
#include <string>

class ControlDevice;
class ControlDeviceRegistry;

// The control devices of the registry, one row each: name (checked while
// started), kind keyword, URL and status. Rebuilt on every registry change; a
// row finds its device again by its URL, never by a kept pointer.
class QDevicesTableWidget : public QTableWidget,
                            public CFContainerObserver<ControlDeviceRegistry, ControlDevice>,
                            public CFNamedObject
{
    Q_OBJECT

public:
    explicit QDevicesTableWidget(QWidget *parent = nullptr);
    ~QDevicesTableWidget() override;

    std::string name() const override;

    // Empty lists every kind.
    void setShownKinds(const std::set<int> &kinds);
    const std::set<int> &shownKinds() const { return m_shownKinds; }
    void setMonitorModal(bool modal) { m_monitorModal = modal; }
    bool monitorModal() const { return m_monitorModal; }

    void refresh();
    // The registered device of the row's URL, or null.
    ControlDevice *deviceAt(int row) const;
    int rowOfUrl(const QString &url) const;
    void openMonitor();

public Q_SLOTS:
    void onItemClicked(const QModelIndex &index);
    void onItemDoubleClicked(QTableWidgetItem *item);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setColumnWidths();

    std::set<int> m_shownKinds;
    bool m_monitorModal = false;
};
