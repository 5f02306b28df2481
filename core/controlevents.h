#pragma once

#include "core/observers.h"

#include <boost/function.hpp>

#include <string>

class CFValue;

// The events of the control system, all on the main thread:
// - control events: a channel or control node hands its new value (or a
//   relative step) to the mappings and output devices that listen;
// - URL events: a device names a channel that has just received input;
// - feedback: a control node tells the mappings that drive it its new value.
// Each pair works like CFObservableObject: callbacks keyed by observer address
// and called in that order, observers that unregister in their destructors.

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
    virtual void emitValue(const CFValue &value) { m_valueObservers.walk(static_cast<const T &>(*this), value); }
    virtual void emitRelative(double delta) { m_relativeObservers.walk(static_cast<const T &>(*this), delta); }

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
    cf_detail::ObserverMap<Observer *, ValueCallback> m_valueObservers;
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
    void notify(const std::string &url) { m_observers.walk(static_cast<T &>(*this), url); }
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

    void emitFeedback(const CFValue &value) { m_observers.walk(static_cast<const T &>(*this), value); }

private:
    cf_detail::ObserverMap<Observer *, Callback> m_observers;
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
