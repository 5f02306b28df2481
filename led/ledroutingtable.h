#pragma once

#include "core/observers.h"
#include "dmx/ledoutputrouting.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <cstdint>
#include <vector>

class ArtNetInterface;
class LEDControlDevice;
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
    // triggered. The outcome is that of resetting first, but a channel that
    // some row covers is not zeroed on the way: one that keeps its value is
    // not marked changed, so a still picture costs no announcements.
    static void route(LedRoutingTable &table, ArtNetInterface &interface);
    void routeOutput(ArtNetInterface &interface) override;

private:
    void onItemChanged(LedRoutingItem &item);

    // The channels of a device the routing step resets that some row
    // covered: those whose stamp is the step's number, by place in the
    // device's value table (line, index) or, for a channel outside it, by
    // position. Kept between steps so that routing allocates nothing.
    struct DeviceFrame
    {
        LEDControlDevice *device = nullptr;
        std::vector<std::uint32_t> stamps;
        std::vector<std::vector<std::uint32_t>> placeStamps;
    };

    std::vector<LedRoutingItem *> m_items;
    std::vector<DeviceFrame> m_frames;
    std::uint32_t m_frameNumber = 0;
};
