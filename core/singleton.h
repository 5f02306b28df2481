#pragma once

// Process-wide instance of a service or registry, created on first use.
//
//     class Registry : public CFSingleton<Registry> { ... };
//     Registry::instance()->add(...);
//
// T derives from CFSingleton<T> as its first base and needs a default
// constructor that CFSingleton<T> can call. There is no lock: the first call
// for a T must not race with another call for the same T. The instance is
// normally never deleted; whoever does delete it clears the slot, so that the
// next instance() builds a fresh one.
template <class T>
class CFSingleton
{
public:
    static T *instance()
    {
        // If T's constructor throws, the slot stays null and the caller gets the
        // exception.
        if (!s_instance)
            s_instance = new T;
        return s_instance;
    }

    virtual ~CFSingleton()
    {
        // Only the published instance clears the slot: destroying some other T
        // (one built directly, say in a test) must not orphan the real one.
        if (s_instance && static_cast<CFSingleton *>(s_instance) == this)
            s_instance = nullptr;
    }

protected:
    CFSingleton() = default;
    CFSingleton(const CFSingleton &) = delete;
    CFSingleton &operator=(const CFSingleton &) = delete;

private:
    static inline T *s_instance = nullptr;
};
