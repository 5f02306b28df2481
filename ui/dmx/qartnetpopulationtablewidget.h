#pragma once

#include "core/namedobject.h"
#include "core/observers.h"

#include <QtWidgets/QTableWidget>

#include <string>

class ArtNetPopulation;
class ArtNetPopulationItem;
class QResizeEvent;
class QTimer;

// The unicast routing table of one Art-Net interface, one row per entry, the
// newest entry on top. Edits go straight into the entries through their
// setters; the rows follow the routing table's added, changed and removed
// notifications, so they stay current while the interface merges poll replies
// and while other windows change the table. Column 0's item carries its
// entry's address, so a row finds its entry again after sorting.
//
// Main thread only. The routing table is not owned; should it go first, the
// table detaches and shows nothing.
class QArtNetPopulationTableWidget : public QTableWidget,
                                     public CFContainerObserver<ArtNetPopulation, ArtNetPopulationItem>,
                                     public CFNamedObject
{
    Q_OBJECT

public:
    enum Column {
        IpColumn = 0,
        StatusColumn,
        NameColumn,
        SubnetColumn,
        UniverseColumn,
        ActiveColumn,
        RemapColumn,
        RemappedSubnetColumn,
        RemappedUniverseColumn,
        JumboColumn,
        ColumnCount
    };

    explicit QArtNetPopulationTableWidget(QWidget *parent = nullptr);
    ~QArtNetPopulationTableWidget() override;

    std::string name() const override;

    // Attaches to a routing table (never null), leaving the previous one.
    void setPopulation(ArtNetPopulation *population);
    ArtNetPopulation *population() const { return m_population; }

    // Shows the rows whose IP or name contains the text, ignoring case; empty
    // shows all.
    void setFilterText(const QString &text);
    const QString &filterText() const { return m_filterText; }

    // The entry of a row, null for none.
    ArtNetPopulationItem *itemAt(int row) const;
    // The first row showing the entry, -1 when none does.
    int rowOf(const ArtNetPopulationItem *entry) const;
    // "Unreachable: Net n" for an entry whose port is on a Net other than 0;
    // else "User" for a hand-made entry; "Online" for a discovered one seen
    // within the last 10 s, else "Offline".
    QString statusText(int row) const;

    // Routing-table callbacks.
    void onItemAdded(const ArtNetPopulation &population, ArtNetPopulationItem &entry);
    void onItemChanged(const ArtNetPopulation &population, ArtNetPopulationItem &entry);
    void onItemRemoved(const ArtNetPopulation &population, ArtNetPopulationItem &entry);

public Q_SLOTS:
    void onActiveCheckBoxToggled();
    void onJumboCheckBoxToggled();
    void onRemapCheckBoxToggled();
    void onSubnetChanged();
    void onUniverseChanged();
    void onRemappedSubnetChanged();
    void onRemappedUniverseChanged();
    void onCurrentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void onCellChanged(int row, int column);
    void onRefreshStatusTimer();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void detach();
    // The entry named by the sending editor's "item" property, when a row
    // still shows it.
    ArtNetPopulationItem *entryOfSender() const;
    void rebuild();
    void resizeColumns();
    // The width the column needs to show its header's text whole.
    int headerWidth(int column) const;
    // Widens the status column when the row's status needs more room than
    // any before it (never narrower again while the table lives).
    void fitStatus(int row);
    void applyFilter();
    void connectCellChanged();
    void disconnectCellChanged();

    ArtNetPopulation *m_population = nullptr;
    QString m_filterText;
    QTimer *m_refreshTimer = nullptr;
    bool m_rebuildPending = false;
    // The widest status text shown so far, with its margins.
    int m_statusWidth = 0;
    bool m_updating = false;
    QMetaObject::Connection m_cellChangedConnection;
};
