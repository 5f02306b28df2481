#pragma once

#include "core/observers.h"
#include "dmx/ledoutputrouting.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <vector>

class ArtNetInterface;
class LedRoutingItem;

// The rows that copy the Art-Net output onto the LED devices, in the order of
// routing, storage and display. Owns its rows and relays each row's change to
// its item-changed observers. Kept in the settings ("ledRoutingTable") and in
// ".korled" files. Main thread.
class LedRoutingTable : public CFObservableContainer<LedRoutingTable, LedRoutingItem>,
                        public CFObjectObserver<LedRoutingItem>,
                        public LedOutputRouting
{
public:
    LedRoutingTable();
    // Tells the destroyed observers, then deletes the rows left.
    ~LedRoutingTable() override;

    // Takes ownership and appends.
    void addItem(LedRoutingItem *item);
    // Tells the item-removed observers, then deletes the row.
    void removeItem(LedRoutingItem *item);
    const std::vector<LedRoutingItem *> &items() const { return m_items; }

    // Replaces every row: all removals are told before any addition. An
    // element that is not a map gives a row of defaults.
    bool fromVariantList(const QVariantList &list);
    QVariantList toVariantList() const;

    // A ".korled" file. Import reads the whole file first and leaves the rows
    // as they are when it cannot be opened or a record is not a readable
    // map; a count beyond the records present imports those present.
    bool importFile(const QString &path);
    // False when the file could not be written completely (the old file
    // then stays as it was).
    bool exportFile(const QString &path) const;
    // The file's rows, or false; for import and for tests.
    static bool readFile(const QByteArray &data, QVariantList *rows);
    static QByteArray writeFile(const QVariantList &rows);

    // Every row's device reset, every row routed, then the started LED devices
    // triggered.
    static void route(LedRoutingTable &table, ArtNetInterface &interface);
    void routeOutput(ArtNetInterface &interface) override;

private:
    void onItemChanged(LedRoutingItem &item);

    std::vector<LedRoutingItem *> m_items;
};
