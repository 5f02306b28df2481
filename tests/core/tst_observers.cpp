#include "core/installable.h"
#include "core/observers.h"
#include "core/singleton.h"
#include "tests/support/destructionprobe.h"
#include "tests/support/testmain.h"

#include <boost/bind/bind.hpp>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace boost::placeholders;

namespace {

class Subject : public CFObservableObject<Subject>
{
};

// Observes subjects; what its callback does besides counting is up to each test.
class Watcher : public CFObjectObserver<Subject>
{
public:
    void watch(Subject &subject) { subject.addObserver(this, boost::bind(&Watcher::changed, this, _1)); }
    void changed(Subject &subject)
    {
        ++calls;
        if (action)
            action(subject);
    }

    int calls = 0;
    std::function<void(Subject &)> action;
};

class Registry;
using Item = int;

class Registry : public CFObservableContainer<Registry, Item>
{
};

class RegistryWatcher : public CFContainerObserver<Registry, Item>
{
public:
    void watch(Registry &registry)
    {
        registry.addObserver(this, boost::bind(&RegistryWatcher::added, this, _1, _2),
                             boost::bind(&RegistryWatcher::changed, this, _1, _2),
                             boost::bind(&RegistryWatcher::removed, this, _1, _2));
    }
    void watchEnd(Registry &registry)
    {
        registry.addDestroyedObserver(this, boost::bind(&RegistryWatcher::destroyed, this, _1));
    }
    void added(const Registry &registry, Item &item) { record('a', registry, item); }
    void changed(const Registry &registry, Item &item) { record('c', registry, item); }
    void removed(const Registry &registry, Item &item)
    {
        record('r', registry, item);
        if (onRemoved)
            onRemoved();
    }
    void destroyed(const Registry &registry)
    {
        ++destroyedCalls;
        destroyedFrom = &registry;
        if (unregisterWhenDestroyed)
            const_cast<Registry &>(registry).removeObserver(this);
    }

    QString events;
    std::vector<const Registry *> owners;
    int destroyedCalls = 0;
    const Registry *destroyedFrom = nullptr;
    bool unregisterWhenDestroyed = true;
    std::function<void()> onRemoved;

private:
    void record(char kind, const Registry &registry, const Item &item)
    {
        events += QLatin1Char(kind) + QString::number(item);
        owners.push_back(&registry);
    }
};

class Service : public CFSingleton<Service>
{
public:
    Service() { ++constructed; }
    static inline int constructed = 0;
};

class Failing : public CFSingleton<Failing>
{
public:
    Failing() { throw std::runtime_error("no device"); }
};

class Handler
{
public:
    virtual ~Handler() { ++destroyed; }
    static inline int destroyed = 0;
};

} // namespace

class TestObservers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callsInAddressOrderNotRegistrationOrder();
    void removalDuringNotification_data();
    void removalDuringNotification();
    void additionDuringNotification();
    void nestedNotificationSurvivesRemoval();
    void runningCallbackOutlivesItsRegistration_data();
    void runningCallbackOutlivesItsRegistration();
    void soleObserverChangesTheRegistrations_data();
    void soleObserverChangesTheRegistrations();
    void doubleRegistrationReplacesCallback();
    void observerDestructorUnregistersEverywhere();
    void subjectDestroyedBeforeObserver();
    void emptyCallbackThrowsAndEndsTheWalk();
    void containerNotifiesWithOwnerAndItem();
    void containerRemovalDuringNotification();
    void containerDestroyedCallbacks();
    void containerDestroyedStopsWhenCallbackKeepsRegistration();
    void destroyedObserverGoneBeforeContainer();
    void singletonInstance();
    void singletonConstructorThrows();
    void installable();
};

void TestObservers::callsInAddressOrderNotRegistrationOrder()
{
    Subject subject;
    std::array<Watcher, 3> w; // one array: addresses ascend with the index
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        w[i].action = [&order, i](Subject &) { order.push_back(i); };
    w[2].watch(subject);
    w[0].watch(subject);
    w[1].watch(subject);
    subject.notify();
    QCOMPARE(order, (std::vector<int>{0, 1, 2}));
}

void TestObservers::removalDuringNotification_data()
{
    QTest::addColumn<int>("remover");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QVector<int>>("calls");

    // Observers are A < B < C by address.
    QTest::newRow("A removes itself: B and C still called") << 0 << 0 << QVector<int>{1, 1, 1};
    QTest::newRow("A removes B: B skipped") << 0 << 1 << QVector<int>{1, 0, 1};
    QTest::newRow("C removes A: all called once") << 2 << 0 << QVector<int>{1, 1, 1};
    QTest::newRow("B removes C: C skipped") << 1 << 2 << QVector<int>{1, 1, 0};
    QTest::newRow("B removes itself: C still called") << 1 << 1 << QVector<int>{1, 1, 1};
}

void TestObservers::removalDuringNotification()
{
    QFETCH(int, remover);
    QFETCH(int, removed);
    QFETCH(QVector<int>, calls);

    Subject subject;
    std::array<Watcher, 3> w;
    for (Watcher &watcher : w)
        watcher.watch(subject);
    w[remover].action = [&](Subject &s) { s.removeObserver(&w[removed]); };

    subject.notify();
    QCOMPARE((QVector<int>{w[0].calls, w[1].calls, w[2].calls}), calls);

    // The removed observer stays out of later passes; the others go on.
    w[remover].action = nullptr;
    subject.notify();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(w[i].calls, calls[i] + (i == removed ? 0 : 1));
}

void TestObservers::additionDuringNotification()
{
    Subject subject;
    std::array<Watcher, 4> w;
    w[0].watch(subject);
    w[2].watch(subject);
    // While A runs, the walk already points at C: B, added below it, waits for
    // the next pass; D, added above it, joins this one.
    w[0].action = [&](Subject &) {
        if (w[0].calls == 1) {
            w[1].watch(subject);
            w[3].watch(subject);
        }
    };
    subject.notify();
    QCOMPARE((QVector<int>{w[0].calls, w[1].calls, w[2].calls, w[3].calls}), (QVector<int>{1, 0, 1, 1}));
    subject.notify();
    QCOMPARE((QVector<int>{w[0].calls, w[1].calls, w[2].calls, w[3].calls}), (QVector<int>{2, 1, 2, 2}));
}

void TestObservers::nestedNotificationSurvivesRemoval()
{
    Subject subject;
    std::array<Watcher, 3> w;
    for (Watcher &watcher : w)
        watcher.watch(subject);
    // A notifies again from its callback; in the inner pass B removes itself,
    // erasing the entry the outer pass visits next.
    w[0].action = [&](Subject &s) {
        if (w[0].calls == 1)
            s.notify();
    };
    w[1].action = [&](Subject &s) { s.removeObserver(&w[1]); };
    subject.notify();
    QCOMPARE(w[0].calls, 2);
    QCOMPARE(w[1].calls, 1);
    QCOMPARE(w[2].calls, 2);
}

void TestObservers::runningCallbackOutlivesItsRegistration_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("replacementCalls");

    // B's callback holds a probe; A < B by address. calls: of B's first
    // callback in one pass; replacementCalls: of its replacement in that pass
    // and the next.
    QTest::newRow("B removes itself") << 0 << 1 << 0;
    QTest::newRow("B replaces its own callback: the new one waits for the next pass") << 1 << 1 << 1;
    QTest::newRow("B removes itself in a nested pass") << 2 << 2 << 0;
    QTest::newRow("A removes B in a nested pass: B not called there") << 3 << 1 << 0;
    QTest::newRow("A replaces B in a nested pass: the nested pass calls the new one") << 4 << 1 << 2;
}

void TestObservers::runningCallbackOutlivesItsRegistration()
{
    QFETCH(int, scenario);
    QFETCH(int, calls);
    QFETCH(int, replacementCalls);

    Subject subject;
    std::array<Watcher, 2> w;
    w[0].watch(subject);
    bool gone = false;
    bool keptWhileRunning = true;
    int probed = 0;
    int replaced = 0;
    auto replace = [&](Subject &s) { s.addObserver(&w[1], [&replaced](Subject &) { ++replaced; }); };
    auto probe = std::make_shared<DestructionProbe>(&gone);
    subject.addObserver(&w[1], [&, probe](Subject &s) {
        ++probed;
        switch (scenario) {
        case 0:
            s.removeObserver(&w[1]);
            break;
        case 1:
            replace(s);
            break;
        case 2:
            if (probed == 1)
                s.notify();
            else
                s.removeObserver(&w[1]);
            break;
        case 3:
            w[0].action = [&](Subject &inner) { inner.removeObserver(&w[1]); };
            s.notify();
            break;
        case 4:
            w[0].action = replace;
            s.notify();
            break;
        }
        w[0].action = nullptr;
        // The registration is gone or replaced, but this call still runs in
        // what it captured.
        keptWhileRunning = keptWhileRunning && !gone && probe.use_count() > 0;
    });
    probe.reset();

    subject.notify();
    QVERIFY(keptWhileRunning);
    QCOMPARE(probed, calls);
    // Released once the call returned.
    QVERIFY(gone);

    const int before = w[0].calls;
    subject.notify();
    QCOMPARE(probed, calls);
    QCOMPARE(replaced, replacementCalls);
    QCOMPARE(w[0].calls, before + 1);
}

// Most objects have one observer, and a walk over one registration takes a
// shorter way: while it is told it may change the registrations as any
// observer may.
void TestObservers::soleObserverChangesTheRegistrations_data()
{
    QTest::addColumn<int>("scenario");
    // Calls of the sole observer's callback and of the other callback (the
    // observer added, or the replacement), after the first pass and after
    // the second.
    QTest::addColumn<QVector<int>>("calls");

    // The sole observer is B; A < B < C by address.
    QTest::newRow("B removes itself: its callback lives until it returns") << 0 << QVector<int>{1, 0, 1, 0};
    QTest::newRow("B adds C, above it: C waits for the next pass") << 1 << QVector<int>{1, 0, 2, 1};
    QTest::newRow("B adds A, below it: A waits for the next pass") << 2 << QVector<int>{1, 0, 2, 1};
    QTest::newRow("B replaces its callback: the new one waits for the next pass") << 3 << QVector<int>{1, 0, 1, 1};
    QTest::newRow("B tells again: the inner pass calls it once more") << 4 << QVector<int>{2, 0, 3, 0};
}

void TestObservers::soleObserverChangesTheRegistrations()
{
    QFETCH(int, scenario);
    QFETCH(QVector<int>, calls);

    Subject subject;
    std::array<Watcher, 3> w;
    bool gone = false;
    bool keptWhileRunning = true;
    int sole = 0;
    int other = 0;
    auto probe = std::make_shared<DestructionProbe>(&gone);
    subject.addObserver(&w[1], [&, probe](Subject &s) {
        ++sole;
        if (sole == 1) {
            switch (scenario) {
            case 0:
                s.removeObserver(&w[1]);
                break;
            case 1:
            case 2:
                s.addObserver(&w[scenario == 1 ? 2 : 0], [&other](Subject &) { ++other; });
                break;
            case 3:
                s.addObserver(&w[1], [&other](Subject &) { ++other; });
                break;
            case 4:
                s.notify();
                break;
            }
        }
        keptWhileRunning = keptWhileRunning && !gone;
    });
    probe.reset();

    subject.notify();
    QVERIFY(keptWhileRunning);
    QCOMPARE((QVector<int>{sole, other}), calls.mid(0, 2));
    subject.notify();
    QVERIFY(keptWhileRunning);
    QCOMPARE((QVector<int>{sole, other}), calls.mid(2, 2));
    // Once nothing holds it any more, the first callback is released.
    if (scenario == 0 || scenario == 3)
        QVERIFY(gone);
}

void TestObservers::doubleRegistrationReplacesCallback()
{
    Subject subject;
    int first = 0;
    int second = 0;
    auto watcher = std::make_unique<Watcher>();
    subject.addObserver(watcher.get(), [&first](Subject &) { ++first; });
    subject.addObserver(watcher.get(), [&second](Subject &) { ++second; });
    subject.notify();
    QCOMPARE(first, 0);
    QCOMPARE(second, 1);

    // One unregistration removes it completely.
    subject.removeObserver(watcher.get());
    subject.notify();
    QCOMPARE(second, 1);

    // Registered twice again, the destructor's single removal is enough, and the
    // subject can be notified and destroyed afterwards.
    subject.addObserver(watcher.get(), [&first](Subject &) { ++first; });
    subject.addObserver(watcher.get(), [&second](Subject &) { ++second; });
    watcher.reset();
    subject.notify();
    QCOMPARE(first, 0);
    QCOMPARE(second, 1);
}

// An observer of objects and containers alike.
class Both : public Watcher, public RegistryWatcher
{
};

void TestObservers::observerDestructorUnregistersEverywhere()
{
    Subject one;
    Subject two;
    Registry registry;
    auto both = std::make_unique<Both>();
    both->Watcher::watch(one);
    both->Watcher::watch(two);
    both->RegistryWatcher::watch(registry);
    both->watchEnd(registry);
    Watcher stays;
    stays.watch(one);

    both.reset();
    one.notify();
    two.notify();
    Item item = 4;
    registry.notifyItemAdded(item);
    QCOMPARE(stays.calls, 1);
    // Had the destroyed-callback survived, the registry's destructor would call
    // into freed memory here.
}

void TestObservers::subjectDestroyedBeforeObserver()
{
    Watcher watcher;
    {
        Subject subject;
        watcher.watch(subject);
        watcher.watch(subject);
    }
    // The subject forgot nothing of its own, but the watcher no longer lists it:
    // watching a new subject and dying must not touch the old one.
    Subject other;
    watcher.watch(other);
    other.notify();
    QCOMPARE(watcher.calls, 1);
}

void TestObservers::emptyCallbackThrowsAndEndsTheWalk()
{
    Subject subject;
    std::array<Watcher, 3> w;
    w[0].watch(subject);
    subject.addObserver(&w[1], Subject::Callback());
    w[2].watch(subject);

    QVERIFY_EXCEPTION_THROWN(subject.notify(), boost::bad_function_call);
    QCOMPARE(w[0].calls, 1);
    QCOMPARE(w[2].calls, 0);

    // The walk left no cursor behind: removal and a new pass work.
    subject.removeObserver(&w[1]);
    subject.notify();
    QCOMPARE(w[0].calls, 2);
    QCOMPARE(w[2].calls, 1);
}

void TestObservers::containerNotifiesWithOwnerAndItem()
{
    Registry registry;
    std::array<RegistryWatcher, 2> w;
    w[1].watch(registry);
    w[0].watch(registry);
    Item first = 1;
    Item second = 2;
    registry.notifyItemAdded(first);
    registry.notifyItemChanged(second);
    registry.notifyItemRemoved(first);
    for (const RegistryWatcher &watcher : w) {
        QCOMPARE(watcher.events, QStringLiteral("a1c2r1"));
        for (const Registry *owner : watcher.owners)
            QCOMPARE(owner, &registry);
    }

    // Registering again replaces all three callbacks rather than adding to them.
    w[0].watch(registry);
    registry.notifyItemAdded(second);
    QCOMPARE(w[0].events, QStringLiteral("a1c2r1a2"));
}

void TestObservers::containerRemovalDuringNotification()
{
    Registry registry;
    std::array<RegistryWatcher, 3> w;
    for (RegistryWatcher &watcher : w)
        watcher.watch(registry);
    w[0].onRemoved = [&] { registry.removeObserver(&w[1]); };
    Item item = 7;
    registry.notifyItemRemoved(item);
    QCOMPARE(w[0].events, QStringLiteral("r7"));
    QCOMPARE(w[1].events, QString());
    QCOMPARE(w[2].events, QStringLiteral("r7"));

    // B is gone from the other maps too.
    registry.notifyItemAdded(item);
    QCOMPARE(w[1].events, QString());
}

void TestObservers::containerDestroyedCallbacks()
{
    std::array<RegistryWatcher, 2> w;
    auto registry = std::make_unique<Registry>();
    const quintptr address = quintptr(registry.get());
    for (RegistryWatcher &watcher : w) {
        watcher.watch(*registry);
        watcher.watchEnd(*registry);
    }
    registry.reset();
    for (const RegistryWatcher &watcher : w) {
        QCOMPARE(watcher.destroyedCalls, 1);
        QCOMPARE(quintptr(watcher.destroyedFrom), address);
    }
    // Both unregistered; their own destructors have nothing left to do.
}

void TestObservers::containerDestroyedStopsWhenCallbackKeepsRegistration()
{
    std::array<RegistryWatcher, 2> w;
    w[0].unregisterWhenDestroyed = false;
    {
        Registry registry;
        w[0].watchEnd(registry);
        w[1].watchEnd(registry);
    }
    // The first callback left the map as it was: the walk stopped there, rather
    // than calling it forever or moving on.
    QCOMPARE(w[0].destroyedCalls, 1);
    QCOMPARE(w[1].destroyedCalls, 0);
    // Both watchers have forgotten the dead registry, so destroying them is safe.
}

void TestObservers::destroyedObserverGoneBeforeContainer()
{
    Registry registry;
    auto watcher = std::make_unique<RegistryWatcher>();
    watcher->watchEnd(registry);
    watcher.reset();
    // registry's destructor runs at the end of the test and must call nobody.
}

void TestObservers::singletonInstance()
{
    Service::constructed = 0;
    Service *first = Service::instance();
    QVERIFY(first);
    QCOMPARE(Service::instance(), first);
    QCOMPARE(Service::constructed, 1);

    // Destroying some other Service leaves the published one in place.
    { Service stray; }
    QCOMPARE(Service::instance(), first);
    QCOMPARE(Service::constructed, 2);

    // Deleting the instance clears the slot; the next call builds a new one.
    delete first;
    Service *second = Service::instance();
    QVERIFY(second);
    QCOMPARE(Service::constructed, 3);
    delete second;
}

void TestObservers::singletonConstructorThrows()
{
    QVERIFY_EXCEPTION_THROWN(Failing::instance(), std::runtime_error);
    // Still null: the next call tries again.
    QVERIFY_EXCEPTION_THROWN(Failing::instance(), std::runtime_error);
}

void TestObservers::installable()
{
    QVERIFY(!CFInstallable<Handler>::installed());
    Handler first;
    Handler second;
    CFInstallable<Handler>::install(&first);
    QCOMPARE(CFInstallable<Handler>::installed(), &first);
    CFInstallable<Handler>::install(&second);
    QCOMPARE(CFInstallable<Handler>::installed(), &second);
    QCOMPARE(Handler::destroyed, 0); // replacing never deletes
}

KORVALITE_TEST_MAIN(TestObservers)
#include "tst_observers.moc"
