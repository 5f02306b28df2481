#pragma once

#include "core/observers.h"
#include "core/threadcheck.h"

#include <boost/function.hpp>

#include <cstddef>
#include <string>
#include <utility>

class CFValue;

// The events of the control system, all on the main thread (each walk checks
// it, core/threadcheck.h):
// - control events: a channel or control node hands its new value (or a
//   relative step) to the mappings and output devices that listen;
// - URL events: a device names a channel that has just received input;
// - feedback: a control node tells the mappings that drive it its new value.
// Each pair works like CFObservableObject: callbacks keyed by observer address
// and called in that order, observers that unregister in their destructors.

namespace cf_detail {

// The registrations of a stream told at control rate: a channel's values, a
// control node's values and its feedback. Most have one observer (a channel
// its mapping, a node its controller or its mapping), whose callback is then
// held here, beside the producer's own data, and called straight: reaching
// its entry in the tree cost every value one or two further cache lines and
// the walk's bookkeeping. The tree still holds every registration, the held
// one's entry calling the callback held here, so that whatever a walk
// guarantees (ObserverMap) holds alike; only a walk with nothing but the held
// registration to tell skips it.
//
// A held callback is called where it is held, never copied while it may run:
// it is taken in, from its entry, only while nothing is being told, and one
// that loses its registration while it runs is dropped when its last call
// returns.
template <class Key, class Callback>
class DirectObserverMap
{
public:
    DirectObserverMap() = default;
    DirectObserverMap(const DirectObserverMap &) = delete;
    DirectObserverMap &operator=(const DirectObserverMap &) = delete;

    void set(Key key, Callback callback)
    {
        release(key);
        m_map.set(key, std::move(callback));
        settle();
    }

    bool erase(Key key)
    {
        release(key);
        const bool erased = m_map.erase(key);
        settle();
        return erased;
    }

    bool contains(Key key) const { return m_map.contains(key); }
    bool empty() const { return m_map.empty(); }
    std::size_t size() const { return m_map.size(); }
    const typename ObserverMap<Key, Callback>::Map &map() const { return m_map.map(); }

    template <class... Args>
    void walk(Args &...args)
    {
        if (m_direct) {
            callHeld(args...);
            return;
        }
        const Count walking(m_walks);
        m_map.walk(args...);
    }

private:
    // What the held registration's entry in the tree holds instead of it.
    struct CallHeld {
        DirectObserverMap *map;
        template <class... Args>
        void operator()(Args &...args) const
        {
            map->callHeld(args...);
        }
    };

    class Count
    {
    public:
        explicit Count(int &count) : m_count(count) { ++m_count; }
        ~Count() { --m_count; }
        Count(const Count &) = delete;
        Count &operator=(const Count &) = delete;

    private:
        int &m_count;
    };

    // Also when the callback throws.
    class Running
    {
    public:
        explicit Running(DirectObserverMap &map) : m_map(map) { ++m_map.m_running; }
        ~Running()
        {
            if (--m_map.m_running == 0 && m_map.m_heldGone) {
                m_map.m_heldGone = false;
                m_map.m_held = Callback();
            }
        }
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;

    private:
        DirectObserverMap &m_map;
    };

    template <class... Args>
    void callHeld(Args &...args)
    {
        const Running running(*this);
        m_held(args...);
    }

    // The held registration of the key is being replaced or removed: its
    // callback goes now, or when its last running call returns.
    void release(Key key)
    {
        if (!m_isHeld || !(key == m_heldKey))
            return;
        m_isHeld = false;
        m_direct = false;
        if (m_running > 0)
            m_heldGone = true;
        else
            m_held = Callback();
    }

    // While nothing is told, a sole registration's callback is moved in
    // from its entry (a stored value, not a constant, whatever the tree's
    // accessor says).
    void settle()
    {
        if (!m_isHeld && m_map.size() == 1 && m_walks == 0 && m_running == 0 && !m_heldGone) {
            const auto &sole = *m_map.map().begin();
            const Key key = sole.first;
            m_held = std::move(const_cast<Callback &>(sole.second));
            m_heldKey = key;
            m_isHeld = true;
            m_map.set(key, CallHeld{this});
        }
        m_direct = m_isHeld && m_map.size() == 1;
    }

    // What a value told straight reads, first and together.
    Callback m_held;
    int m_running = 0;
    bool m_direct = false;
    bool m_heldGone = false;
    bool m_isHeld = false;
    int m_walks = 0;
    Key m_heldKey{};
    ObserverMap<Key, Callback> m_map;
};

} // namespace cf_detail

template <class T>
class CFControlEventObserver;
template <class T>
class CFUrlEventObserver;
template <class T>
class CFFeedbackObserver;

// T (a channel, a control node) derives from CFControlEventProducer<T>.
template <class T>
class CFControlEventProducer
{
public:
    using Observer = CFControlEventObserver<T>;
    using ValueCallback = boost::function<void(const T &, const CFValue &)>;
    using RelativeCallback = boost::function<void(const T &, double)>;

    CFControlEventProducer() = default;
    // A copy starts without observers: they registered with the original.
    CFControlEventProducer(const CFControlEventProducer &) {}
    CFControlEventProducer &operator=(const CFControlEventProducer &) { return *this; }

    // Observers should be gone first; those still registered forget this producer.
    virtual ~CFControlEventProducer()
    {
        for (const auto &registration : m_valueObservers.map())
            registration.first->m_producers.removeAll(this);
        for (const auto &registration : m_relativeObservers.map())
            registration.first->m_producers.removeAll(this);
    }

    // Callers may unregister anybody from inside a callback.
    virtual void emitValue(const CFValue &value)
    {
        KOR_MAIN_THREAD_ONLY();
        m_valueObservers.walk(static_cast<const T &>(*this), value);
    }
    virtual void emitRelative(double delta)
    {
        KOR_MAIN_THREAD_ONLY();
        m_relativeObservers.walk(static_cast<const T &>(*this), delta);
    }

    // Each replaces an earlier callback of the same observer; the observer lists
    // this producer once however many callbacks it registers.
    void addValueObserver(Observer *observer, ValueCallback callback)
    {
        m_valueObservers.set(observer, std::move(callback));
        observer->m_producers.appendOnce(this);
        observersChanged();
    }
    void addRelativeObserver(Observer *observer, RelativeCallback callback)
    {
        m_relativeObservers.set(observer, std::move(callback));
        observer->m_producers.appendOnce(this);
        observersChanged();
    }

    void removeObserver(Observer *observer)
    {
        m_valueObservers.erase(observer);
        m_relativeObservers.erase(observer);
        observer->m_producers.removeAll(this);
        observersChanged();
    }

    // Lets a producer skip work that no value observer would see.
    std::size_t valueObserverCount() const { return m_valueObservers.size(); }
    std::size_t relativeObserverCount() const { return m_relativeObservers.size(); }

protected:
    // After every registration and removal, for a producer that keeps its
    // values elsewhere while nobody listens.
    virtual void observersChanged() {}

private:
    cf_detail::DirectObserverMap<Observer *, ValueCallback> m_valueObservers;
    cf_detail::ObserverMap<Observer *, RelativeCallback> m_relativeObservers;
};

template <class T>
class CFControlEventObserver
{
public:
    CFControlEventObserver() = default;
    CFControlEventObserver(const CFControlEventObserver &) = default;
    CFControlEventObserver &operator=(const CFControlEventObserver &) = default;

    virtual ~CFControlEventObserver()
    {
        while (!m_producers.empty())
            m_producers.front()->removeObserver(this);
    }

private:
    friend class CFControlEventProducer<T>;
    cf_detail::ObservedList<CFControlEventProducer<T>> m_producers;
};

// T (a control device) derives from CFUrlEventProducer<T>.
template <class T>
class CFUrlEventProducer
{
public:
    using Observer = CFUrlEventObserver<T>;
    using Callback = boost::function<void(T &, const std::string &)>;

    CFUrlEventProducer() = default;
    CFUrlEventProducer(const CFUrlEventProducer &) {}
    CFUrlEventProducer &operator=(const CFUrlEventProducer &) { return *this; }

    virtual ~CFUrlEventProducer()
    {
        for (const auto &registration : m_observers.map())
            registration.first->m_producers.removeAll(this);
    }

    void addObserver(Observer *observer, Callback callback)
    {
        m_observers.set(observer, std::move(callback));
        observer->m_producers.append(this);
    }

    void removeObserver(Observer *observer)
    {
        m_observers.erase(observer);
        observer->m_producers.removeAll(this);
    }

    // url: the channel that has just received input.
    void notify(const std::string &url)
    {
        KOR_MAIN_THREAD_ONLY();
        m_observers.walk(static_cast<T &>(*this), url);
    }
    // Lets a producer skip building URLs that nobody would hear.
    std::size_t observerCount() const { return m_observers.size(); }

private:
    cf_detail::ObserverMap<Observer *, Callback> m_observers;
};

template <class T>
class CFUrlEventObserver
{
public:
    CFUrlEventObserver() = default;
    CFUrlEventObserver(const CFUrlEventObserver &) = default;
    CFUrlEventObserver &operator=(const CFUrlEventObserver &) = default;

    virtual ~CFUrlEventObserver()
    {
        while (!m_producers.empty())
            m_producers.front()->removeObserver(this);
    }

private:
    friend class CFUrlEventProducer<T>;
    cf_detail::ObservedList<CFUrlEventProducer<T>> m_producers;
};

// T (a mappable control node) derives from CFFeedbackProducer<T>.
template <class T>
class CFFeedbackProducer
{
public:
    using Observer = CFFeedbackObserver<T>;
    using Callback = boost::function<void(const T &, const CFValue &)>;

    CFFeedbackProducer() = default;
    CFFeedbackProducer(const CFFeedbackProducer &) {}
    CFFeedbackProducer &operator=(const CFFeedbackProducer &) { return *this; }

    virtual ~CFFeedbackProducer()
    {
        for (const auto &registration : m_observers.map())
            registration.first->m_producers.removeAll(this);
    }

    void addObserver(Observer *observer, Callback callback)
    {
        m_observers.set(observer, std::move(callback));
        observer->m_producers.append(this);
    }

    void removeObserver(Observer *observer)
    {
        m_observers.erase(observer);
        observer->m_producers.removeAll(this);
    }

    void emitFeedback(const CFValue &value)
    {
        KOR_MAIN_THREAD_ONLY();
        m_observers.walk(static_cast<const T &>(*this), value);
    }

private:
    cf_detail::DirectObserverMap<Observer *, Callback> m_observers;
};

template <class T>
class CFFeedbackObserver
{
public:
    CFFeedbackObserver() = default;
    CFFeedbackObserver(const CFFeedbackObserver &) = default;
    CFFeedbackObserver &operator=(const CFFeedbackObserver &) = default;

    virtual ~CFFeedbackObserver()
    {
        while (!m_producers.empty())
            m_producers.front()->removeObserver(this);
    }

private:
    friend class CFFeedbackProducer<T>;
    cf_detail::ObservedList<CFFeedbackProducer<T>> m_producers;
};
