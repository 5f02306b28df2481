/*
 * Keeps an interface's routing rows, merges discovered nodes into them, hands copies of matching
 * routes to the sender thread, and converts the table to and from its stored form. A row's setter
 * notifies the table, which first brings its discovery index up to date and then tells its own
 * observers. The index remembers the keys each row was filed under, so a changed row can be taken
 * out of its old place. Two locks guard what the sender reads: one over the row list, one in each
 * row; the index has none and belongs to the main thread.
 */
#include "dmx/artnetpopulation.h"

#include "core/clock.h"
#include "core/log.h"

#include <QtCore/QTextCodec>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <memory>

namespace {

const char *const IpKey = "ip";
const char *const OriginalShortNameKey = "originalShortName";
const char *const ShortNameKey = "shortName";
const char *const LongNameKey = "longName";
const char *const SubnetKey = "subnet";
const char *const UniverseKey = "universe";
const char *const RemappedKey = "remapped";
const char *const RemappedSubnetKey = "remappedSubnet";
const char *const RemappedUniverseKey = "remappedUniverse";
const char *const SupportsJumboFramesKey = "supportsJumboFrames";
const char *const AutodetectedKey = "autodetected";
const char *const ActiveKey = "active";
const char *const NetKey = "net";
// UTF-8's number among the text codecs.
const int UtfEightMib = 106;

QString text(const std::string &value)
{
    // QString::fromUtf8 drops a byte order mark at the start; a name keeps
    // it, so that a table saved and read back holds the same names.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(UtfEightMib)->toUnicode(value.data(), int(value.size()), &state);
}

std::string utf8(const QVariant &value)
{
    return value.toString().toUtf8().toStdString();
}

// The discovery index's key of one node port. Texts carry their length, so
// that no address and name can run into each other.
std::string portKey(const std::string &ip, const std::string &name, int net, int subnet, int universe)
{
    std::string key = std::to_string(ip.size());
    key += ':';
    key += ip;
    key += std::to_string(name.size());
    key += ':';
    key += name;
    key += std::to_string(net);
    key += '/';
    key += std::to_string(subnet);
    key += ',';
    key += std::to_string(universe);
    return key;
}

} // namespace

// ---- ArtNetPopulationItem

ArtNetPopulationItem::ArtNetPopulationItem(const std::string &shortName, const std::string &longName,
    const std::string &ip, int subnet, int universe, bool autodetected)
    : m_originalShortName(autodetected ? shortName : std::string()), m_shortName(shortName), m_longName(longName),
      m_ip(ip), m_subnet(subnet), m_universe(universe), m_remappedSubnet(subnet), m_remappedUniverse(universe),
      m_autodetected(autodetected)
{
}

ArtNetPopulationItem::~ArtNetPopulationItem() = default;

// For the fields routesTo reads. The comparison needs no lock, because the main thread is the one
// writer.
template <typename T>
void ArtNetPopulationItem::setRouting(T &field, const T &value)
{
    if (field == value)
        return;
    {
        std::lock_guard<std::mutex> lock(m_routingMutex);
        field = value;
    }
    // The lock is released before this: an observer that called routesTo on this row would
    // otherwise wait for a mutex its own thread holds.
    notify();
}

// For fields routesTo does not read, hence no lock. A field that routesTo starts to copy must move
// to setRouting.
template <typename T>
void ArtNetPopulationItem::setPlain(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    notify();
}

void ArtNetPopulationItem::setOriginalShortName(const std::string &text) { setPlain(m_originalShortName, text); }
void ArtNetPopulationItem::setShortName(const std::string &text) { setPlain(m_shortName, text); }
void ArtNetPopulationItem::setLongName(const std::string &text) { setPlain(m_longName, text); }
void ArtNetPopulationItem::setIp(const std::string &text) { setRouting(m_ip, text); }
void ArtNetPopulationItem::setSubnet(int subnet) { setRouting(m_subnet, subnet); }
void ArtNetPopulationItem::setUniverse(int universe) { setRouting(m_universe, universe); }
void ArtNetPopulationItem::setNet(int net) { setRouting(m_net, net); }
void ArtNetPopulationItem::setRemapped(bool on) { setRouting(m_remapped, on); }
void ArtNetPopulationItem::setRemappedSubnet(int subnet) { setRouting(m_remappedSubnet, subnet); }
void ArtNetPopulationItem::setRemappedUniverse(int universe) { setRouting(m_remappedUniverse, universe); }
void ArtNetPopulationItem::setSupportsJumboFrames(bool on) { setRouting(m_supportsJumboFrames, on); }
void ArtNetPopulationItem::setAutodetected(bool on) { setPlain(m_autodetected, on); }
void ArtNetPopulationItem::setActive(bool on) { setRouting(m_active, on); }

// Compares the same fields copyFrom assigns. A field added to one must go into the other, or
// copyFrom would skip a real difference or notify again on each call.
bool ArtNetPopulationItem::operator==(const ArtNetPopulationItem &other) const
{
    return m_shortName == other.m_shortName && m_longName == other.m_longName && m_ip == other.m_ip
        && m_subnet == other.m_subnet && m_universe == other.m_universe && m_net == other.m_net
        && m_remapped == other.m_remapped
        && m_remappedSubnet == other.m_remappedSubnet && m_remappedUniverse == other.m_remappedUniverse
        && m_supportsJumboFrames == other.m_supportsJumboFrames && m_autodetected == other.m_autodetected
        && m_active == other.m_active;
}

void ArtNetPopulationItem::copyFrom(const ArtNetPopulationItem &other)
{
    if (*this == other)
        return;
    m_shortName = other.m_shortName;
    m_longName = other.m_longName;
    m_autodetected = other.m_autodetected;
    {
        // One lock over all the routing fields lets the sender see the old route or the new one,
        // not a new address with an old universe.
        std::lock_guard<std::mutex> lock(m_routingMutex);
        m_ip = other.m_ip;
        m_subnet = other.m_subnet;
        m_universe = other.m_universe;
        m_net = other.m_net;
        m_remapped = other.m_remapped;
        m_remappedSubnet = other.m_remappedSubnet;
        m_remappedUniverse = other.m_remappedUniverse;
        m_supportsJumboFrames = other.m_supportsJumboFrames;
        m_active = other.m_active;
    }
    notify();
}

bool ArtNetPopulationItem::isSameNode(const ArtNetPopulationItem &other) const
{
    // Rows made by hand match nothing, so discovery does not merge into them.
    if (!m_autodetected || !other.m_autodetected)
        return false;
    if (m_ip != other.m_ip || m_originalShortName != other.m_originalShortName || m_net != other.m_net)
        return false;
    if (m_subnet == other.m_subnet && m_universe == other.m_universe)
        return true;
    // A stored row 0/1 remapped to 0/5 is the node that now replies for 0/5. The last test is the
    // same with the two rows exchanged. ArtNetPopulation::sameNode looks up these same three cases
    // and must change along with them.
    if (m_remapped && m_remappedSubnet == other.m_subnet && m_remappedUniverse == other.m_universe)
        return true;
    return other.m_remapped && other.m_remappedSubnet == m_subnet && other.m_remappedUniverse == m_universe;
}

bool ArtNetPopulationItem::routesTo(int subnet, int universe, ArtNetRoute &result) const
{
    // Held over both the test and the copy, so the route returned is the one that was tested. On
    // false, result is left as it was.
    std::lock_guard<std::mutex> lock(m_routingMutex);
    if (!m_active || m_net != 0 || m_subnet != subnet || m_universe != universe)
        return false;
    result.ip = m_ip;
    result.subnet = m_subnet;
    result.universe = m_universe;
    result.remapped = m_remapped;
    result.remappedSubnet = m_remappedSubnet;
    result.remappedUniverse = m_remappedUniverse;
    result.supportsJumboFrames = m_supportsJumboFrames;
    return true;
}

QVariantMap ArtNetPopulationItem::toVariantMap() const
{
    QVariantMap map;
    map.insert(QLatin1String(IpKey), text(m_ip));
    map.insert(QLatin1String(OriginalShortNameKey), text(m_originalShortName));
    map.insert(QLatin1String(ShortNameKey), text(m_shortName));
    map.insert(QLatin1String(LongNameKey), text(m_longName));
    map.insert(QLatin1String(SubnetKey), m_subnet);
    map.insert(QLatin1String(UniverseKey), m_universe);
    map.insert(QLatin1String(RemappedKey), m_remapped);
    map.insert(QLatin1String(RemappedSubnetKey), m_remappedSubnet);
    map.insert(QLatin1String(RemappedUniverseKey), m_remappedUniverse);
    map.insert(QLatin1String(SupportsJumboFramesKey), m_supportsJumboFrames);
    // Stored as a number, unlike the two flags above; fromVariantMap's toBool reads 1 as true and
    // 0 as false.
    map.insert(QLatin1String(AutodetectedKey), m_autodetected ? 1 : 0);
    map.insert(QLatin1String(ActiveKey), m_active ? 1 : 0);
    // Only where it is not 0, so that the tables of Net 0 are stored as
    // they always were.
    if (m_net != 0)
        map.insert(QLatin1String(NetKey), m_net);
    return map;
}

bool ArtNetPopulationItem::fromVariantMap(const QVariantMap &map)
{
    // All required keys are checked before the first setter runs, so a refused map changes
    // nothing.
    for (const char *key : {IpKey, ShortNameKey, LongNameKey, SubnetKey, UniverseKey}) {
        if (!map.contains(QLatin1String(key)))
            return false;
    }
    // A missing key gives an invalid QVariant, which converts to an empty string, 0 or false. A
    // map without "active" therefore yields a switched-off row, although a new row starts active.
    const auto value = [&map](const char *key) { return map.value(QLatin1String(key)); };
    setIp(utf8(value(IpKey)));
    setOriginalShortName(utf8(value(OriginalShortNameKey)));
    setShortName(utf8(value(ShortNameKey)));
    setLongName(utf8(value(LongNameKey)));
    setSubnet(value(SubnetKey).toInt());
    setUniverse(value(UniverseKey).toInt());
    setNet(value(NetKey).toInt());
    setRemapped(value(RemappedKey).toBool());
    setRemappedSubnet(value(RemappedSubnetKey).toInt());
    setRemappedUniverse(value(RemappedUniverseKey).toInt());
    setSupportsJumboFrames(value(SupportsJumboFramesKey).toBool());
    setAutodetected(value(AutodetectedKey).toBool());
    setActive(value(ActiveKey).toBool());
    return true;
}

// ---- ArtNetPopulation

ArtNetPopulation::~ArtNetPopulation()
{
    // No removal notices are sent here and no lock is taken, so the sender thread must have
    // finished with activeItemsFor before the table is destroyed.
    for (ArtNetPopulationItem *item : m_items) {
        item->removeObserver(this);
        delete item;
    }
}

void ArtNetPopulation::addItem(ArtNetPopulationItem *item)
{
    {
        // push_back may move the array while the sender walks it. The lock ends before the
        // notifications, so an observer may call activeItemsFor.
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_items.push_back(item);
    }
    item->setLastSeen(QDateTime::currentDateTime());
    item->addObserver(this, boost::bind(&ArtNetPopulation::onItemChanged, this, boost::placeholders::_1));
    // Indexed before the notice goes out: an observer that edits the new row comes back through
    // onItemChanged, and reindex skips rows without an entry.
    index(item);
    notifyItemAdded(*item);
}

void ArtNetPopulation::detach(ArtNetPopulationItem *item)
{
    // Waits for a running activeItemsFor to end. That call returns copies, so the sender keeps no
    // pointer to the row afterwards.
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_items.erase(std::remove(m_items.begin(), m_items.end(), item), m_items.end());
}

void ArtNetPopulation::removeItem(ArtNetPopulationItem *item)
{
    // A pointer that is not in the list is only compared, not followed, and nothing is deleted.
    if (std::find(m_items.begin(), m_items.end(), item) == m_items.end())
        return;
    // Off the list first: from then on the sender thread cannot reach it.
    detach(item);
    // Out of the index before the notice, so that a discovery made by an observer cannot match the
    // row about to be deleted.
    unindex(item);
    notifyItemRemoved(*item);
    item->removeObserver(this);
    delete item;
}

void ArtNetPopulation::clear()
{
    // The list is read anew on each turn, so it does not matter if an observer removes further
    // rows meanwhile.
    while (!m_items.empty())
        removeItem(m_items.front());
}

void ArtNetPopulation::addOrUpdate(ArtNetPopulationItem *discovered)
{
    // Owns the row through every exit: it is deleted after a merge or when there is no room, and
    // released only to addItem.
    std::unique_ptr<ArtNetPopulationItem> owned(discovered);
    if (ArtNetPopulationItem *row = sameNode(*discovered)) {
        // In a remapped row the remapped pair is the node's port and the plain pair is the output
        // routed to it, so the reply must not overwrite the latter. The names are left alone in
        // both cases, which preserves a name the user gave.
        if (row->remapped()) {
            row->setRemappedSubnet(discovered->subnet());
            row->setRemappedUniverse(discovered->universe());
        } else {
            row->setSubnet(discovered->subnet());
            row->setUniverse(discovered->universe());
        }
        row->setLastSeen(QDateTime::currentDateTime());
        const auto found = m_entries.find(row);
        if (found != m_entries.end() && found->second.ages) {
            found->second.seenMs = Clock::current().milliseconds();
            // Moving the row to the end keeps m_bySeen sorted by seenMs, which
            // makeRoomForDiscovered relies on to stop early. splice moves the list node itself, so
            // the stored iterator stays valid.
            m_bySeen.splice(m_bySeen.end(), m_bySeen, found->second.seen);
        }
        return;
    }
    // Hand-made rows skip the limit. A discovered row is refused before it is listed, so observers
    // hear nothing of it.
    if (discovered->autodetected() && !makeRoomForDiscovered())
        return;
    addItem(owned.release());
}

// Renaming is seen by comparing the short name with the one the node reported; a changed long name
// alone does not protect a row.
bool ArtNetPopulation::isUsersOwn(const ArtNetPopulationItem &item)
{
    return !item.autodetected() || item.remapped() || item.supportsJumboFrames() || !item.active()
        || item.shortName() != item.originalShortName();
}

bool ArtNetPopulation::makeRoomForDiscovered()
{
    if (m_discoveredCount < MaxDiscoveredRows) {
        m_reportedFull = false;
        return true;
    }
    // Least recently matched first: the walk stops at the first row young
    // enough to stay, so it costs only the rows it removes.
    const qint64 now = Clock::current().milliseconds();
    // Collected first and removed afterwards, because removeItem erases the row from m_bySeen and
    // would invalidate the iterator of this walk.
    std::vector<ArtNetPopulationItem *> aged;
    for (ArtNetPopulationItem *row : m_bySeen) {
        // A row last matched at 5000 ms stays at 64999 and goes at 65000, when the difference
        // reaches 60000.
        if (now - m_entries.at(row).seenMs < DiscoveredRowAgeMs)
            break;
        aged.push_back(row);
    }
    for (ArtNetPopulationItem *row : aged)
        removeItem(row);
    if (!aged.empty()) {
        qLogMsg().nospace() << "ArtNet routing table: " << aged.size() << " discovered rows that no node answered for "
                            << DiscoveredRowAgeMs / 1000 << " s removed to make room";
    }
    // Tested again rather than assumed: addItem applies no limit, so a loaded table may stand
    // above it and still be full after some rows have gone.
    if (m_discoveredCount < MaxDiscoveredRows) {
        m_reportedFull = false;
        return true;
    }
    if (!m_reportedFull) {
        m_reportedFull = true;
        qLogMsg().nospace() << "ArtNet routing table full: " << m_discoveredCount
                            << " discovered rows; replies of new nodes are ignored until rows age out";
    }
    return false;
}

// ---- Discovery index

void ArtNetPopulation::insertInto(std::unordered_map<std::string, Bucket> &map, const std::string &key,
    ArtNetPopulationItem *item)
{
    // Buckets keep list order, so their first row is the one a walk over the
    // table would have found first.
    Bucket &bucket = map[key];
    // The row must already have its entry, with its order set; at() throws otherwise.
    const std::uint64_t order = m_entries.at(item).order;
    // Needed when an older row changes its key: order 5 entering a bucket of orders 3 and 9 goes
    // between them, where appending would put it last.
    const auto at = std::lower_bound(bucket.begin(), bucket.end(), order,
        [this](const ArtNetPopulationItem *row, std::uint64_t value) { return m_entries.at(row).order < value; });
    bucket.insert(at, item);
}

void ArtNetPopulation::eraseFrom(std::unordered_map<std::string, Bucket> &map, const std::string &key,
    const ArtNetPopulationItem *item)
{
    const auto found = map.find(key);
    // Also the way out for an empty key, that of a row not filed in this map.
    if (found == map.end())
        return;
    Bucket &bucket = found->second;
    bucket.erase(std::remove(bucket.begin(), bucket.end(), item), bucket.end());
    // Empty buckets are dropped, or keys of nodes long gone would pile up in the map.
    if (bucket.empty())
        map.erase(found);
}

ArtNetPopulationItem *ArtNetPopulation::firstIn(const std::unordered_map<std::string, Bucket> &map,
    const std::string &key) const
{
    // find, not operator[], so that looking up an unknown node adds no key.
    const auto found = map.find(key);
    return found == map.end() || found->second.empty() ? nullptr : found->second.front();
}

ArtNetPopulationItem *ArtNetPopulation::sameNode(const ArtNetPopulationItem &discovered) const
{
    // The three ways isSameNode matches, each one look-up.
    if (!discovered.autodetected())
        return nullptr;
    const std::string &ip = discovered.ip();
    const std::string &name = discovered.originalShortName();
    const int net = discovered.net();
    const std::string own = portKey(ip, name, net, discovered.subnet(), discovered.universe());
    ArtNetPopulationItem *candidates[3] = {firstIn(m_byPort, own), firstIn(m_byRemappedPort, own), nullptr};
    if (discovered.remapped())
        candidates[2] = firstIn(m_byPort,
            portKey(ip, name, net, discovered.remappedSubnet(), discovered.remappedUniverse()));
    ArtNetPopulationItem *first = nullptr;
    for (ArtNetPopulationItem *row : candidates) {
        // The lowest order wins, as in a walk down the list: with candidates of orders 7 and 4,
        // the row of order 4 is taken.
        if (row && (!first || m_entries.at(row).order < m_entries.at(first).order))
            first = row;
    }
    return first;
}

void ArtNetPopulation::index(ArtNetPopulationItem *item)
{
    // A row that already has an entry keeps its order and place.
    const auto inserted = m_entries.emplace(item, IndexEntry());
    if (!inserted.second)
        return;
    // Set before reindex, which sorts the row into its buckets by this number.
    inserted.first->second.order = m_nextOrder++;
    reindex(*item);
}

void ArtNetPopulation::unindex(const ArtNetPopulationItem *item)
{
    const auto found = m_entries.find(item);
    if (found == m_entries.end())
        return;
    IndexEntry &entry = found->second;
    if (entry.discovered)
        --m_discoveredCount;
    // Uses the keys stored in the entry, not ones built from the row's present fields, since those
    // are where the row was filed.
    eraseFrom(m_byPort, entry.portKey, item);
    eraseFrom(m_byRemappedPort, entry.remappedKey, item);
    if (entry.ages)
        m_bySeen.erase(entry.seen);
    // Last, because entry refers into this map.
    m_entries.erase(found);
}

// Compares what the entry remembers with what the row says now and touches only what differs. It
// can thus run on any notification, and a new long name, for example, moves nothing.
void ArtNetPopulation::reindex(ArtNetPopulationItem &item)
{
    const auto found = m_entries.find(&item);
    if (found == m_entries.end())
        return;
    IndexEntry &entry = found->second;
    const bool discovered = item.autodetected();
    // Built from the original short name, so a row the user renames is still found by the node's
    // next reply.
    const std::string portKeyNow =
        discovered ? portKey(item.ip(), item.originalShortName(), item.net(), item.subnet(), item.universe())
                   : std::string();
    const std::string remappedKeyNow = discovered && item.remapped()
        ? portKey(item.ip(), item.originalShortName(), item.net(), item.remappedSubnet(), item.remappedUniverse())
        : std::string();
    const bool ages = discovered && !isUsersOwn(item);

    if (discovered != entry.discovered)
        m_discoveredCount += discovered ? 1 : -1;
    entry.discovered = discovered;
    if (portKeyNow != entry.portKey) {
        // The old key must be used before the next line overwrites it, or the row would stay
        // behind in its former bucket.
        eraseFrom(m_byPort, entry.portKey, &item);
        entry.portKey = portKeyNow;
        if (!portKeyNow.empty())
            insertInto(m_byPort, portKeyNow, &item);
    }
    if (remappedKeyNow != entry.remappedKey) {
        eraseFrom(m_byRemappedPort, entry.remappedKey, &item);
        entry.remappedKey = remappedKeyNow;
        if (!remappedKeyNow.empty())
            insertInto(m_byRemappedPort, remappedKeyNow, &item);
    }
    if (ages != entry.ages) {
        entry.ages = ages;
        if (ages) {
            // A row that starts to age counts from now. One whose remapping is switched off gets a
            // full 60 s, however long ago its node last answered.
            entry.seenMs = Clock::current().milliseconds();
            entry.seen = m_bySeen.insert(m_bySeen.end(), &item);
        } else {
            // entry.seen is valid only while ages is true, so each change of the flag must insert
            // or erase here.
            m_bySeen.erase(entry.seen);
        }
    }
}

ArtNetPopulationItem *ArtNetPopulation::itemByLongName(const std::string &longName) const
{
    // Long names may repeat; the first row in list order is returned.
    for (ArtNetPopulationItem *item : m_items) {
        if (item->longName() == longName)
            return item;
    }
    return nullptr;
}

std::string ArtNetPopulation::uniqueLongName(const std::string &base) const
{
    if (!itemByLongName(base))
        return base;
    // Ends because the table is finite. With "Node" and "Node-1" taken, the result is "Node-2".
    for (int n = 1;; ++n) {
        const std::string candidate = base + "-" + std::to_string(n);
        if (!itemByLongName(candidate))
            return candidate;
    }
}

std::vector<ArtNetPopulationItem *> ArtNetPopulation::itemsWithIp(const std::string &ip) const
{
    std::vector<ArtNetPopulationItem *> result;
    for (ArtNetPopulationItem *item : m_items) {
        if (item->ip() == ip)
            result.push_back(item);
    }
    return result;
}

std::vector<ArtNetRoute> ArtNetPopulation::activeItemsFor(int subnet, int universe) const
{
    std::vector<ArtNetRoute> result;
    // Lock order is list first, then row, inside routesTo. The setters release the row's lock
    // before notifying, so an observer that changes the list does not take the two in reverse.
    std::lock_guard<std::mutex> lock(m_listMutex);
    // Reused for each row; routesTo assigns all its fields whenever it returns true, so nothing is
    // left over from the row before.
    ArtNetRoute route;
    for (const ArtNetPopulationItem *item : m_items) {
        if (item->routesTo(subnet, universe, route))
            result.push_back(route);
    }
    return result;
}

void ArtNetPopulation::onItemChanged(ArtNetPopulationItem &item)
{
    // Must precede the notice, so that an observer that adds or matches rows works with current
    // keys and counts.
    reindex(item);
    notifyItemChanged(item);
}

// ---- Stored form

QVariantList artNetPopulationToVariantList(const ArtNetPopulation &population)
{
    QVariantList list;
    for (const ArtNetPopulationItem *item : population.items())
        list.append(item->toVariantMap());
    return list;
}

bool artNetPopulationFromVariantList(const QVariantList &list, ArtNetPopulation &population)
{
    population.clear();
    for (const QVariant &entry : list) {
        // Filled before it joins the table, so observers hear of one added row instead of a change
        // per field. If the map cannot be read, the pointer deletes the row.
        auto item = std::make_unique<ArtNetPopulationItem>();
        if (!item->fromVariantMap(entry.toMap()))
            return false;
        // Adding starts the row's age at load time, so a stored discovered row has 60 s to be
        // matched before it can be removed for room.
        population.addItem(item.release());
    }
    return true;
}
