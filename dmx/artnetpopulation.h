#pragma once

#include "core/observers.h"

#include <QtCore/QDateTime>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// What the sender thread needs of one routing row, copied under the row's
// lock: the sender never holds a row the main thread may change or delete.
struct ArtNetRoute
{
    std::string ip;
    int subnet = 0;
    int universe = 0;
    bool remapped = false;
    int remappedSubnet = 0;
    int remappedUniverse = 0;
    bool supportsJumboFrames = false;
};

// One row of an interface's Art-Net unicast routing table: a node's address
// and names, the output universe (subnet, universe) routed to it, the Net its
// port listens on (only Net 0 is ever sent, so a row on another Net is
// listed but never routed), an optional
// remapping to the universe the node listens on, whether it takes jumbo
// datagrams, whether it is used, and whether it was discovered or made by hand.
//
// Changed on the main thread only. The fields the sender reads (address,
// universes, remapping, jumbo, active) are written under the row's lock, and
// routesTo copies them under it, so the sender thread may read a row while the
// main thread edits it.
class ArtNetPopulationItem : public CFObservableObject<ArtNetPopulationItem>
{
public:
    // Texts empty, numbers 0, not remapped, no jumbo frames, autodetected,
    // active, never seen.
    ArtNetPopulationItem() = default;
    // A discovered row (autodetected) keeps the node's short name as its
    // original one; the remapped pair starts as (subnet, universe).
    ArtNetPopulationItem(const std::string &shortName, const std::string &longName, const std::string &ip, int subnet,
        int universe, bool autodetected);
    ~ArtNetPopulationItem() override;

    ArtNetPopulationItem(const ArtNetPopulationItem &) = delete;
    ArtNetPopulationItem &operator=(const ArtNetPopulationItem &) = delete;

    const std::string &originalShortName() const { return m_originalShortName; }
    const std::string &shortName() const { return m_shortName; }
    const std::string &longName() const { return m_longName; }
    const std::string &ip() const { return m_ip; }
    int subnet() const { return m_subnet; }
    int universe() const { return m_universe; }
    // The Art-Net Net (0-127) of the node's port, from its reply's NetSwitch.
    int net() const { return m_net; }
    // Whether what this program sends can reach the port: it sends Net 0.
    bool reachable() const { return m_net == 0; }
    bool remapped() const { return m_remapped; }
    int remappedSubnet() const { return m_remappedSubnet; }
    int remappedUniverse() const { return m_remappedUniverse; }
    bool supportsJumboFrames() const { return m_supportsJumboFrames; }
    bool autodetected() const { return m_autodetected; }
    bool active() const { return m_active; }
    // Local time the row was added or last matched a reply; null before.
    const QDateTime &lastSeen() const { return m_lastSeen; }

    // Each assigns and tells the observers once; an equal value does nothing.
    void setOriginalShortName(const std::string &text);
    void setShortName(const std::string &text);
    void setLongName(const std::string &text);
    void setIp(const std::string &text);
    void setSubnet(int subnet);
    void setUniverse(int universe);
    void setNet(int net);
    void setRemapped(bool on);
    void setRemappedSubnet(int subnet);
    void setRemappedUniverse(int universe);
    void setSupportsJumboFrames(bool on);
    void setAutodetected(bool on);
    void setActive(bool on);
    // Without notification.
    void setLastSeen(const QDateTime &time) { m_lastSeen = time; }

    // Every field but originalShortName and lastSeen.
    bool operator==(const ArtNetPopulationItem &other) const;
    bool operator!=(const ArtNetPopulationItem &other) const { return !(*this == other); }
    // Takes every field but originalShortName and lastSeen, notifying once,
    // when the two differ.
    void copyFrom(const ArtNetPopulationItem &other);
    // Whether a discovered row (other) is this stored row's node port.
    bool isSameNode(const ArtNetPopulationItem &other) const;

    // Any thread: when the row is active, reachable and routed from (subnet,
    // universe), true with its routing fields copied under the row's lock.
    bool routesTo(int subnet, int universe, ArtNetRoute &route) const;

    // The twelve keys of the stored form (lastSeen is not stored), and "net"
    // for a port on a Net other than 0.
    QVariantMap toVariantMap() const;
    // False, leaving the row untouched, when "ip", "shortName", "longName",
    // "subnet" or "universe" is missing; otherwise sets every field through
    // its setter, missing optional keys reading as false or 0.
    bool fromVariantMap(const QVariantMap &map);

private:
    template <typename T>
    void setRouting(T &field, const T &value);
    template <typename T>
    void setPlain(T &field, const T &value);

    std::string m_originalShortName;
    std::string m_shortName;
    std::string m_longName;
    std::string m_ip;
    int m_subnet = 0;
    int m_universe = 0;
    int m_net = 0;
    bool m_remapped = false;
    int m_remappedSubnet = 0;
    int m_remappedUniverse = 0;
    bool m_supportsJumboFrames = false;
    bool m_autodetected = true;
    bool m_active = true;
    QDateTime m_lastSeen;
    // Over the routing fields, between the main thread's writes and routesTo.
    mutable std::mutex m_routingMutex;
};

// The Art-Net unicast routing table of one interface: its rows in order of
// insertion, owned. Container observers hear of rows added, changed (any
// notification of a row) and removed (before the row is deleted).
//
// Changed on the main thread only; activeItemsFor is the one call the
// interface's sender thread makes. The row list is changed under a lock that
// activeItemsFor takes too, and a removed row is deleted only once it is off
// the list, so the sender never reads a deleted row.
//
// Discovery is fed by datagrams from anyone on the network, so it is bounded:
// a reply finds its row through an index by node and port instead of a walk
// over the table, and the table holds at most MaxDiscoveredRows discovered
// rows. When a reply would add one more, the discovered rows that no reply
// matched for DiscoveredRowAgeMs and that are not the user's own (see
// isUsersOwn) make room; when none is that old the reply adds nothing. Both
// are logged. Rows made by hand neither count nor go.
class ArtNetPopulation : public CFObservableContainer<ArtNetPopulation, ArtNetPopulationItem>,
                         public CFObjectObserver<ArtNetPopulationItem>
{
public:
    static constexpr int MaxDiscoveredRows = 2048;
    // Twelve polls (one every 5 s) without an answer.
    static constexpr qint64 DiscoveredRowAgeMs = 60000;

    ArtNetPopulation() = default;
    ~ArtNetPopulation() override;

    ArtNetPopulation(const ArtNetPopulation &) = delete;
    ArtNetPopulation &operator=(const ArtNetPopulation &) = delete;

    const std::vector<ArtNetPopulationItem *> &items() const { return m_items; }
    int itemCount() const { return int(m_items.size()); }

    // Takes ownership; appends, stamps lastSeen, observes the row, notifies.
    void addItem(ArtNetPopulationItem *item);
    // Removes every occurrence, notifies, deletes the row.
    void removeItem(ArtNetPopulationItem *item);
    void clear();
    // Takes ownership of a discovered row: merged into the first row of the
    // same node port (then deleted), else appended, as room allows (see the
    // class comment; a row that finds none is deleted).
    void addOrUpdate(ArtNetPopulationItem *discovered);
    // Rows with autodetected set, however they came.
    int discoveredCount() const { return m_discoveredCount; }
    // A row the user made or changed after discovery (made by hand, remapped,
    // sent jumbo frames, switched off or renamed): it never ages out.
    static bool isUsersOwn(const ArtNetPopulationItem &item);

    ArtNetPopulationItem *itemByLongName(const std::string &longName) const;
    // base, or base + "-" + the smallest n that no row's long name holds.
    std::string uniqueLongName(const std::string &base) const;
    std::vector<ArtNetPopulationItem *> itemsWithIp(const std::string &ip) const;

    // Any thread: copies of the active rows routed from (subnet, universe), in
    // list order; the remapped pair plays no part.
    std::vector<ArtNetRoute> activeItemsFor(int subnet, int universe) const;

private:
    // Where a row stands in the discovery index (main thread only).
    struct IndexEntry
    {
        // Insertion order: the list order of the rows, which never reorders.
        std::uint64_t order = 0;
        bool discovered = false;
        // Keys of (ip, originalShortName, net, subnet, universe) and, for a
        // remapped row, of its remapped pair; empty when not indexed.
        std::string portKey;
        std::string remappedKey;
        // Rows that may age out, least recently matched first.
        bool ages = false;
        std::list<ArtNetPopulationItem *>::iterator seen;
        qint64 seenMs = 0;
    };
    using Bucket = std::vector<ArtNetPopulationItem *>;

    void onItemChanged(ArtNetPopulationItem &item);
    void detach(ArtNetPopulationItem *item);
    void index(ArtNetPopulationItem *item);
    void unindex(const ArtNetPopulationItem *item);
    // Follows a row's change of address, names, pairs or ownership.
    void reindex(ArtNetPopulationItem &item);
    void insertInto(std::unordered_map<std::string, Bucket> &map, const std::string &key,
        ArtNetPopulationItem *item);
    void eraseFrom(std::unordered_map<std::string, Bucket> &map, const std::string &key,
        const ArtNetPopulationItem *item);
    ArtNetPopulationItem *firstIn(const std::unordered_map<std::string, Bucket> &map, const std::string &key) const;
    ArtNetPopulationItem *sameNode(const ArtNetPopulationItem &discovered) const;
    // At the cap, removes the aged rows; true when a discovered row fits.
    bool makeRoomForDiscovered();

    std::vector<ArtNetPopulationItem *> m_items;
    std::unordered_map<const ArtNetPopulationItem *, IndexEntry> m_entries;
    std::unordered_map<std::string, Bucket> m_byPort;
    std::unordered_map<std::string, Bucket> m_byRemappedPort;
    std::list<ArtNetPopulationItem *> m_bySeen;
    std::uint64_t m_nextOrder = 0;
    int m_discoveredCount = 0;
    // The table's being full is logged once until a discovered row fits again.
    bool m_reportedFull = false;
    // Over m_items, between the main thread's changes and activeItemsFor.
    mutable std::mutex m_listMutex;
};

// The stored form of a routing table: one item map per row, in list order.
QVariantList artNetPopulationToVariantList(const ArtNetPopulation &population);
// Clears the table, then appends a row per map in order; false at the first
// map that cannot be read (that row is not added, the rows before it stay).
// An entry that is not a map reads as an empty map and so fails.
bool artNetPopulationFromVariantList(const QVariantList &list, ArtNetPopulation &population);
