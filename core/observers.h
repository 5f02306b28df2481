#pragma once

#include <boost/function.hpp>

#include <algorithm>
#include <cstddef>
#include <list>
#include <map>
#include <unordered_map>

// Change notification between objects that do not know each other's classes.
//
// An observable keeps, per observer, a callback (usually a bound member function
// of the observer):
//
//     class Watcher : public CFObjectObserver<Device>
//     {
//         explicit Watcher(Device *d) { d->addObserver(this, boost::bind(&Watcher::changed, this, _1)); }
//         void changed(Device &d);
//     };
//
// and the observer remembers what it watches, so that its destructor can
// unregister from all of it. Callbacks run in ascending order of observer
// address. A callback may unregister itself or any other observer of the object
// being notified: observers removed before their turn are not called, every
// other observer still registered is called once in that pass.
//
// No locks: registering, unregistering and notifying one object must not overlap
// in time; whoever notifies from a thread of its own orders that.

namespace cf_detail {

// Registrations keyed by observer address, walked in key order. Every running
// walk has a cursor designating the registration it visits next; erasing moves
// each cursor off the erased entry first, so that callbacks may unregister
// anybody while a walk runs. The cursors form a stack so that a callback that
// notifies the same object again leaves the outer walk valid too.
template <class Key, class Callback>
class ObserverMap
{
public:
    using Map = std::map<Key, Callback>;

    ObserverMap() = default;
    ObserverMap(const ObserverMap &) = delete;
    ObserverMap &operator=(const ObserverMap &) = delete;

    // Replacing the callback that is running keeps the old one alive until
    // its call returns.
    void set(Key key, Callback callback)
    {
        const typename Map::iterator found = m_map.find(key);
        if (found == m_map.end()) {
            m_map.emplace(key, std::move(callback));
            return;
        }
        if (!isRunning(found)) {
            found->second = std::move(callback);
            return;
        }
        // A walk about to call the replaced callback calls the new one.
        for (Cursor *cursor = m_cursors; cursor; cursor = cursor->outer) {
            if (cursor->next == found) {
                ++cursor->next;
                cursor->redirected = true;
            }
        }
        retire(found);
        const typename Map::iterator added = m_map.emplace(key, std::move(callback)).first;
        for (Cursor *cursor = m_cursors; cursor; cursor = cursor->outer) {
            if (cursor->redirected) {
                cursor->next = added;
                cursor->redirected = false;
            }
        }
    }

    bool erase(Key key)
    {
        const typename Map::iterator found = m_map.find(key);
        if (found == m_map.end())
            return false;
        skip(found);
        if (isRunning(found))
            retire(found);
        else
            m_map.erase(found);
        return true;
    }

    bool contains(Key key) const { return m_map.count(key) != 0; }
    bool empty() const { return m_map.empty(); }
    std::size_t size() const { return m_map.size(); }
    const Map &map() const { return m_map; }

    // Calls every callback with args. The callback is called where it is
    // stored, not copied (a walk runs for every value at control rate): a
    // callback that unregisters its own observer, or replaces its callback,
    // leaves its registration in the care of the walk until the call returns.
    // An empty callback ends the walk with boost::bad_function_call.
    template <class... Args>
    void walk(Args &...args)
    {
        Cursor cursor(this);
        while (cursor.next != m_map.end()) {
            cursor.running = cursor.next;
            // Most objects have one observer: past it lies the end, known
            // without walking the tree (a call and two reads per value).
            if (m_map.size() == 1)
                cursor.next = m_map.end();
            else
                ++cursor.next;
            cursor.running->second(args...);
            cursor.running = m_map.end();
            if (!cursor.retired.empty())
                cursor.retired = Node();
        }
    }

private:
    using Node = typename Map::node_type;

    struct Cursor
    {
        explicit Cursor(ObserverMap *owner)
            : map(owner), next(owner->m_map.begin()), outer(owner->m_cursors)
        {
            owner->m_cursors = this;
        }
        // Also runs when a callback throws.
        ~Cursor() { map->m_cursors = outer; }
        Cursor(const Cursor &) = delete;
        Cursor &operator=(const Cursor &) = delete;

        ObserverMap *map;
        typename Map::iterator next;
        // The registration whose callback is being called, or end; set
        // before each call, since nothing can ask before the first.
        typename Map::iterator running;
        // A registration taken out of the map during its own call.
        Node retired;
        bool redirected = false;
        Cursor *outer;
    };

    bool isRunning(typename Map::iterator entry) const
    {
        for (const Cursor *cursor = m_cursors; cursor; cursor = cursor->outer) {
            if (cursor->running == entry)
                return true;
        }
        return false;
    }

    // Moves every walk that would visit the entry next past it.
    void skip(typename Map::iterator entry)
    {
        for (Cursor *cursor = m_cursors; cursor; cursor = cursor->outer) {
            if (cursor->next == entry)
                ++cursor->next;
        }
    }

    // Takes a running registration out of the map without moving its
    // callback: the outermost walk calling it keeps it until that call
    // returns (an inner walk calling it again returns first).
    void retire(typename Map::iterator entry)
    {
        Cursor *keeper = nullptr;
        for (Cursor *cursor = m_cursors; cursor; cursor = cursor->outer) {
            if (cursor->running == entry) {
                cursor->running = m_map.end();
                keeper = cursor;
            }
        }
        keeper->retired = m_map.extract(entry);
    }

    Map m_map;
    Cursor *m_cursors = nullptr;
};

// The observer's side: the observables it is registered with, in registration
// order (an observable registered twice is listed twice). A copy watches
// nothing: the registrations belong to the original's address. One observer
// may watch tens of thousands of observables (a controller watches every node
// of every surface), so finding and removing one goes through an index instead
// of a walk along the list.
template <class Observable>
class ObservedList
{
public:
    ObservedList() = default;
    ObservedList(const ObservedList &) {}
    ObservedList &operator=(const ObservedList &) { return *this; }

    void append(Observable *observable) { m_index.emplace(observable, m_list.insert(m_list.end(), observable)); }
    void appendOnce(Observable *observable)
    {
        if (m_index.find(observable) == m_index.end())
            append(observable);
    }
    void removeAll(Observable *observable)
    {
        const auto range = m_index.equal_range(observable);
        for (auto entry = range.first; entry != range.second; ++entry)
            m_list.erase(entry->second);
        m_index.erase(range.first, range.second);
    }
    bool empty() const { return m_list.empty(); }
    Observable *front() const { return m_list.front(); }

private:
    using List = std::list<Observable *>;
    List m_list;
    std::unordered_multimap<Observable *, typename List::iterator> m_index;
};

} // namespace cf_detail

template <class T>
class CFObjectObserver;
template <class Owner, class Item>
class CFContainerObserver;

// An object whose observers are told, with the object, when it changes.
// T derives from CFObservableObject<T>.
template <class T>
class CFObservableObject
{
public:
    using Observer = CFObjectObserver<T>;
    using Callback = boost::function<void(T &)>;

    CFObservableObject() = default;
    // A copy starts without observers: they registered with the original.
    CFObservableObject(const CFObservableObject &) {}
    CFObservableObject &operator=(const CFObservableObject &) { return *this; }

    // Observers must unregister before the object goes; should one still be
    // registered, it at least forgets this object, so that its own destructor
    // does not reach back into freed memory.
    virtual ~CFObservableObject()
    {
        for (const auto &registration : m_observers.map())
            registration.first->m_observed.removeAll(this);
    }

    // A second registration of the same observer replaces its callback.
    void addObserver(Observer *observer, Callback callback)
    {
        m_observers.set(observer, std::move(callback));
        observer->m_observed.append(this);
    }

    // Removing an observer that is not registered only tidies its list.
    void removeObserver(Observer *observer)
    {
        m_observers.erase(observer);
        observer->m_observed.removeAll(this);
    }

    void notify() { m_observers.walk(static_cast<T &>(*this)); }

private:
    cf_detail::ObserverMap<Observer *, Callback> m_observers;
};

template <class T>
class CFObjectObserver
{
public:
    CFObjectObserver() = default;
    CFObjectObserver(const CFObjectObserver &) = default;
    CFObjectObserver &operator=(const CFObjectObserver &) = default;

    // Unregisters from everything still watched; each call takes every
    // occurrence of that object off the list.
    virtual ~CFObjectObserver()
    {
        while (!m_observed.empty())
            m_observed.front()->removeObserver(this);
    }

private:
    friend class CFObservableObject<T>;
    cf_detail::ObservedList<CFObservableObject<T>> m_observed;
};

// Observers of the items of a container: added, changed and removed, each told
// with the owner and the item, and of the container's end. The template holds
// no items: Owner keeps its own storage and calls the notifications.
//
// Convention of the owners: to add an item, store it, register with it when the
// owner relays its changes (as notifyItemChanged), then notifyItemAdded; to
// remove one, unregister from it, drop it, then notifyItemRemoved.
template <class Owner, class Item>
class CFObservableContainer
{
public:
    using Observer = CFContainerObserver<Owner, Item>;
    using ItemCallback = boost::function<void(const Owner &, Item &)>;
    using DestroyedCallback = boost::function<void(const Owner &)>;

    CFObservableContainer() = default;
    // A copy starts without observers: they registered with the original.
    CFObservableContainer(const CFObservableContainer &) {}
    CFObservableContainer &operator=(const CFObservableContainer &) { return *this; }

    // Tells the destroyed-observers, one after another; each is expected to
    // unregister. Stops as soon as a callback leaves the registrations as they
    // were, so a callback that does not unregister cannot loop forever.
    virtual ~CFObservableContainer()
    {
        while (!m_destroyed.empty()) {
            const std::size_t before = m_destroyed.size();
            const DestroyedCallback callback = m_destroyed.map().begin()->second;
            callback(*m_owner);
            if (m_destroyed.size() == before)
                break;
        }
        forgetObservers(m_added);
        forgetObservers(m_changed);
        forgetObservers(m_removed);
        forgetObservers(m_destroyed);
    }

    // Replaces earlier callbacks of the same observer.
    void addObserver(Observer *observer, ItemCallback onItemAdded, ItemCallback onItemChanged,
                     ItemCallback onItemRemoved)
    {
        m_added.set(observer, std::move(onItemAdded));
        m_changed.set(observer, std::move(onItemChanged));
        m_removed.set(observer, std::move(onItemRemoved));
        observer->m_observed.append(this);
    }

    // The container is listed with the observer here too, so that an observer
    // that dies first takes this callback with it.
    void addDestroyedObserver(Observer *observer, DestroyedCallback onDestroyed)
    {
        // Noted while the owner is whole; by the time this base's destructor
        // runs, the owner part is gone and may only be handed on by address.
        m_owner = static_cast<const Owner *>(this);
        m_destroyed.set(observer, std::move(onDestroyed));
        observer->m_observed.append(this);
    }

    void removeObserver(Observer *observer)
    {
        m_added.erase(observer);
        m_changed.erase(observer);
        m_removed.erase(observer);
        m_destroyed.erase(observer);
        observer->m_observed.removeAll(this);
    }

    void notifyItemAdded(Item &item) { walk(m_added, item); }
    void notifyItemChanged(Item &item) { walk(m_changed, item); }
    void notifyItemRemoved(Item &item) { walk(m_removed, item); }

private:
    using ItemMap = cf_detail::ObserverMap<Observer *, ItemCallback>;

    void walk(ItemMap &map, Item &item)
    {
        const Owner &owner = static_cast<const Owner &>(*this);
        map.walk(owner, item);
    }

    template <class Map>
    void forgetObservers(const Map &map)
    {
        for (const auto &registration : map.map())
            registration.first->m_observed.removeAll(this);
    }

    ItemMap m_added;
    ItemMap m_changed;
    ItemMap m_removed;
    cf_detail::ObserverMap<Observer *, DestroyedCallback> m_destroyed;
    const Owner *m_owner = nullptr;
};

template <class Owner, class Item>
class CFContainerObserver
{
public:
    CFContainerObserver() = default;
    CFContainerObserver(const CFContainerObserver &) = default;
    CFContainerObserver &operator=(const CFContainerObserver &) = default;

    virtual ~CFContainerObserver()
    {
        while (!m_observed.empty())
            m_observed.front()->removeObserver(this);
    }

private:
    friend class CFObservableContainer<Owner, Item>;
    cf_detail::ObservedList<CFObservableContainer<Owner, Item>> m_observed;
};
