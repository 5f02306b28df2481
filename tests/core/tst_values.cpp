/*
 * Checks the CFValue variant type and the producer and observer templates that pass it, or a url,
 * from a source to its listeners. The small classes in the anonymous namespace write down what
 * they are told in public fields, so a test connects one, emits, and compares counters and stored
 * values. Slots ending in _data fill the table for the slot of the same name. Tests that change
 * the observers during an emission keep them in one std::array, because the expected calls rest on
 * delivery in ascending address order.
 */
#include "core/cfvalue.h"
#include "core/controlevents.h"
#include "tests/support/destructionprobe.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <vector>

using namespace boost::placeholders;

// Lets a CFValue travel through QVariant, which the CFValue columns of the equality table need. It
// must stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(CFValue)

namespace {

// Passes itself as the template argument, so callbacks receive a Channel and not a base class.
class Channel : public CFControlEventProducer<Channel>
{
};

// Listener for both kinds of control event. It has no destructor of its own: leaving the channels
// is up to the observer base, which observerDestructorUnregisters relies on.
class Mapping : public CFControlEventObserver<Channel>
{
public:
    void connectTo(Channel &channel)
    {
        // Both callbacks are registered under the same observer pointer, which is why one
        // removeObserver call ends both. The bound this is a raw pointer, so a callback must not
        // be called once the mapping is gone.
        channel.addValueObserver(this, boost::bind(&Mapping::onValue, this, _1, _2));
        channel.addRelativeObserver(this, boost::bind(&Mapping::onRelative, this, _1, _2));
    }
    void onValue(const Channel &channel, const CFValue &value)
    {
        // The record is completed before the action runs, so the counters are right even when the
        // action removes this observer or another one.
        ++valueCalls;
        from = &channel;
        last = value;
        if (action)
            action(const_cast<Channel &>(channel));
    }
    void onRelative(const Channel &channel, double delta)
    {
        ++relativeCalls;
        from = &channel;
        lastDelta = delta;
        if (action)
            action(const_cast<Channel &>(channel));
    }

    int valueCalls = 0;
    int relativeCalls = 0;
    const Channel *from = nullptr;
    CFValue last;
    double lastDelta = 0.0;
    // Optional step run at the end of either callback, empty by default. It receives the channel
    // without const, so it can change the registrations in the middle of an emission.
    std::function<void(Channel &)> action;
};

class Device : public CFUrlEventProducer<Device>
{
};

class UrlWatcher : public CFUrlEventObserver<Device>
{
public:
    // Unlike the value, relative and feedback callbacks, this one is handed the producer as a
    // non-const reference.
    void watch(Device &device) { device.addObserver(this, boost::bind(&UrlWatcher::onUrl, this, _1, _2)); }
    void onUrl(Device &device, const std::string &url)
    {
        from = &device;
        urls.push_back(url);
    }
    Device *from = nullptr;
    // Every url heard, in order of arrival, so the size doubles as a call count.
    std::vector<std::string> urls;
};

class Node : public CFFeedbackProducer<Node>
{
};

class FeedbackWatcher : public CFFeedbackObserver<Node>
{
public:
    void watch(Node &node) { node.addObserver(this, boost::bind(&FeedbackWatcher::onFeedback, this, _1, _2)); }
    void onFeedback(const Node &node, const CFValue &value)
    {
        from = &node;
        values.push_back(value);
    }
    const Node *from = nullptr;
    // Copies of the values heard, which stay valid after the emitted temporary is gone.
    std::vector<CFValue> values;
};

// Smallest attribute that can fill a map value. Two flags start out with the same content, so only
// their addresses tell them apart.
class Flag : public AttributeT<bool, NA_BOOL>
{
public:
    Flag() : AttributeT<bool, NA_BOOL>(false) {}
};

// Builds a map value by hand: a default value is switched to Map and its attributes are filled in.
// The entries hold shared pointers, so the result shares the attributes with the caller and does
// not clone them.
CFValue mapOf(std::initializer_list<std::pair<const std::string, std::shared_ptr<Attribute>>> entries)
{
    CFValue value;
    value.type = CFValue::Map;
    for (const auto &entry : entries)
        value.attributes.insert(entry);
    return value;
}

} // namespace

// The class is declared in a source file, so its moc output has to be included at the end of this
// same file.
class TestValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructors();
    void choiceRange_data();
    void choiceRange();
    void equality_data();
    void equality();
    void copySharesMapAttributes();
    void valueAndRelativeEvents();
    void observerRemovedDuringEmit_data();
    void observerRemovedDuringEmit();
    void observerDestructorUnregisters();
    void oneObserverOfManyChannels();
    void emptyCallbackThrows();
    void soleObserverChangesWhileTold_data();
    void soleObserverChangesWhileTold();
    void urlEvents();
    void feedback();
};

void TestValues::constructors()
{
    const CFValue none;
    // The type field is an int, and QCOMPARE wants the same type on both sides, hence the cast of
    // the enumerator.
    QCOMPARE(none.type, int(CFValue::None));
    QVERIFY(none.stringValue.empty());
    QVERIFY(none.attributes.empty());
    QVERIFY(none.entries.empty());

    const CFValue d(0.25, -1.0, 1.0);
    QCOMPARE(d.type, int(CFValue::Double));
    QCOMPARE(d.doubleValue, 0.25);
    QCOMPARE(d.doubleMin, -1.0);
    QCOMPARE(d.doubleMax, 1.0);

    // The argument types pick the kind: three ints give an Int, three doubles a Double, four
    // doubles a Color. Writing 64.0, 0.0, 127.0 here would test another constructor.
    const CFValue i(64, 0, 127);
    QCOMPARE(i.type, int(CFValue::Int));
    QCOMPARE(i.intValue, 64);
    QCOMPARE(i.intMin, 0);
    QCOMPARE(i.intMax, 127);

    QCOMPARE(CFValue(true).type, int(CFValue::Bool));
    QVERIFY(CFValue(true).boolValue);

    const CFValue s(std::string("fade"));
    QCOMPARE(s.type, int(CFValue::String));
    QCOMPARE(s.stringValue, std::string("fade"));
    // A literal is text, not a pointer taken as a flag.
    QCOMPARE(CFValue("fade"), s);

    const CFValue c(0.1, 0.2, 0.3, 0.4);
    QCOMPARE(c.type, int(CFValue::Color));
    QCOMPARE(c.red, 0.1);
    QCOMPARE(c.green, 0.2);
    QCOMPARE(c.blue, 0.3);
    QCOMPARE(c.alpha, 0.4);
}

void TestValues::choiceRange_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expectedMax");
    QTest::newRow("three entries") << 3 << 2;
    // The highest index is the count minus one, so an empty list gives 0 - 1 = -1. That lies below
    // the minimum of 0 and marks a range with nothing in it.
    QTest::newRow("no entries") << 0 << -1;
}

void TestValues::choiceRange()
{
    QFETCH(int, count);
    QFETCH(int, expectedMax);
    std::vector<std::string> names;
    for (int n = 0; n < count; ++n)
        names.push_back("entry" + std::to_string(n));
    // The index is 1 in both rows and is expected back unchanged, so the constructor must not
    // clamp it, even when there are no entries.
    const CFValue choice(1, names);
    QCOMPARE(choice.type, int(CFValue::Choice));
    QCOMPARE(choice.intValue, 1);
    QCOMPARE(choice.intMin, 0);
    QCOMPARE(choice.intMax, expectedMax);
    QCOMPARE(choice.entries, names);
}

void TestValues::equality_data()
{
    QTest::addColumn<CFValue>("a");
    QTest::addColumn<CFValue>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("default values") << CFValue() << CFValue() << true;
    // The same number with the same limits, yet an Int never equals a Double.
    QTest::newRow("different types") << CFValue(1, 0, 1) << CFValue(1.0, 0.0, 1.0) << false;
    // The gap is 1e-7 and the range is 1 wide, so the relative gap of 1e-7 is below a millionth.
    QTest::newRow("double within a millionth of 0..1") << CFValue(0.5000001, 0.0, 1.0) << CFValue(0.5, 0.0, 1.0)
                                                         << true;
    // The same gap of 1e-7 over a width of 0.01 is a relative gap of 1e-5, ten times too large.
    // The tolerance follows the range, not the size of the values.
    QTest::newRow("double same gap in 0..0.01") << CFValue(0.5000001, 0.0, 0.01) << CFValue(0.5, 0.0, 0.01)
                                                << false;
    QTest::newRow("double equal values, ranges differ") << CFValue(0.5, 0.0, 1.0) << CFValue(0.5, 0.0, 2.0)
                                                        << false;
    // The gap of 2e-6 in a range 1 wide is twice the tolerance.
    QTest::newRow("double a millionth apart is not within") << CFValue(0.5, 0.0, 1.0)
                                                            << CFValue(0.5 + 2e-6, 0.0, 1.0) << false;
    // With a width of 3 - 3 = 0 the scaled tolerance vanishes. Identical values must still be
    // equal, so neither a strict less-than nor a division by the width would do on its own.
    QTest::newRow("double equal in an empty range") << CFValue(3.0, 3.0, 3.0) << CFValue(3.0, 3.0, 3.0) << true;
    QTest::newRow("int equal") << CFValue(5, 0, 127) << CFValue(5, 0, 127) << true;
    QTest::newRow("int range differs") << CFValue(5, 0, 127) << CFValue(5, 0, 255) << false;
    QTest::newRow("int value differs") << CFValue(5, 0, 127) << CFValue(6, 0, 127) << false;
    QTest::newRow("bool same") << CFValue(false) << CFValue(false) << true;
    QTest::newRow("bool differs") << CFValue(true) << CFValue(false) << false;
    QTest::newRow("choice same") << CFValue(1, {"a", "b"}) << CFValue(1, {"a", "b"}) << true;
    QTest::newRow("choice other names") << CFValue(1, {"a", "b"}) << CFValue(1, {"a", "c"}) << false;
    QTest::newRow("choice other index") << CFValue(0, {"a", "b"}) << CFValue(1, {"a", "b"}) << false;
    QTest::newRow("string same") << CFValue("x") << CFValue("x") << true;
    QTest::newRow("string differs") << CFValue("x") << CFValue("X") << false;
    QTest::newRow("colour same") << CFValue(0.1, 0.2, 0.3, 1.0) << CFValue(0.1, 0.2, 0.3, 1.0) << true;
    QTest::newRow("colour alpha differs") << CFValue(0.1, 0.2, 0.3, 1.0) << CFValue(0.1, 0.2, 0.3, 0.5) << false;

    // The rows keep shared pointers to these flags, so the objects stay alive after this function
    // returns and until the rows have run.
    const auto one = std::make_shared<Flag>();
    const auto two = std::make_shared<Flag>();
    // The order in which entries are added must not matter, only which name leads to which object.
    QTest::newRow("map same objects") << mapOf({{"a", one}, {"b", two}}) << mapOf({{"b", two}, {"a", one}})
                                      << true;
    // Both flags hold false, but map values compare their attributes by identity and not by
    // content.
    QTest::newRow("map equal but distinct objects") << mapOf({{"a", one}}) << mapOf({{"a", two}}) << false;
    QTest::newRow("map other names") << mapOf({{"a", one}}) << mapOf({{"b", one}}) << false;
    QTest::newRow("map other size") << mapOf({{"a", one}}) << mapOf({{"a", one}, {"b", two}}) << false;
}

void TestValues::equality()
{
    QFETCH(CFValue, a);
    QFETCH(CFValue, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    // Equality has to be symmetric, so each row is also tried with its sides swapped, and the
    // inequality operator must give the exact opposite.
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void TestValues::copySharesMapAttributes()
{
    const auto flag = std::make_shared<Flag>();
    const CFValue original = mapOf({{"flag", flag}});
    const CFValue copy(original);
    QCOMPARE(copy, original);
    // Copying a map value copies the pointers only: a change to the attribute made through the
    // copy is seen through the original.
    QCOMPARE(copy.attributes.at("flag").get(), flag.get());
}

void TestValues::valueAndRelativeEvents()
{
    Channel channel;
    Mapping mapping;
    mapping.connectTo(channel);

    channel.emitValue(CFValue(64, 0, 127));
    QCOMPARE(mapping.valueCalls, 1);
    QCOMPARE(mapping.relativeCalls, 0);
    QCOMPARE(mapping.from, &channel);
    QCOMPARE(mapping.last, CFValue(64, 0, 127));

    channel.emitRelative(-2.5);
    QCOMPARE(mapping.valueCalls, 1);
    QCOMPARE(mapping.relativeCalls, 1);
    QCOMPARE(mapping.lastDelta, -2.5);

    // One removal takes both callbacks.
    channel.removeObserver(&mapping);
    // Neither emission may reach the mapping now, so both counters stay at the 1 they had before
    // the removal.
    channel.emitValue(CFValue(true));
    channel.emitRelative(1.0);
    QCOMPARE(mapping.valueCalls, 1);
    QCOMPARE(mapping.relativeCalls, 1);
}

void TestValues::observerRemovedDuringEmit_data()
{
    QTest::addColumn<bool>("relative");
    // Both numbers are indexes into the array of three mappings. When removed is greater than
    // remover, the removal comes before the removed one's turn.
    QTest::addColumn<int>("remover");
    QTest::addColumn<int>("removed");
    // Observers are A < B < C by address.
    QTest::newRow("value: A removes itself") << false << 0 << 0;
    QTest::newRow("value: B removes itself") << false << 1 << 1;
    QTest::newRow("value: A removes B before its turn") << false << 0 << 1;
    QTest::newRow("relative: A removes itself") << true << 0 << 0;
    QTest::newRow("relative: B removes C before its turn") << true << 1 << 2;
}

void TestValues::observerRemovedDuringEmit()
{
    QFETCH(bool, relative);
    QFETCH(int, remover);
    QFETCH(int, removed);

    Channel channel;
    std::array<Mapping, 3> m; // one array: addresses ascend with the index
    for (Mapping &mapping : m)
        mapping.connectTo(channel);
    // Runs each time the remover is told, until the action is cleared further down.
    m[remover].action = [&](Channel &c) { c.removeObserver(&m[removed]); };

    const auto fire = [&] {
        if (relative)
            channel.emitRelative(1.0);
        else
            channel.emitValue(CFValue(1, 0, 127));
    };
    const auto calls = [&](const Mapping &mapping) { return relative ? mapping.relativeCalls : mapping.valueCalls; };

    // Everybody still registered when reached is called once; an observer
    // removed before its turn is not.
    fire();
    // Zero calls are expected only for an observer removed ahead of its turn. When A removes B, i
    // = 1 gives 1 > 0 and so 0 calls; when B removes itself, 1 > 1 is false and its one call
    // counts.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(calls(m[i]), i == removed && removed > remover ? 0 : 1);

    // The second pass must only show who is still registered, so the remover no longer changes
    // anything.
    m[remover].action = nullptr;
    const int before = calls(m[removed]);
    fire();
    QCOMPARE(calls(m[removed]), before);
    // One call from each of the two passes, the remover included unless it removed itself.
    for (int i = 0; i < 3; ++i) {
        if (i != removed)
            QCOMPARE(calls(m[i]), 2);
    }
}

void TestValues::observerDestructorUnregisters()
{
    Channel first;
    Channel second;
    Mapping stays;
    stays.connectTo(first);
    {
        // Registered with two channels and destroyed at the end of this block, while both channels
        // live on. A registration left behind would call into a dead object in the emissions
        // below.
        Mapping leaves;
        leaves.connectTo(first);
        leaves.connectTo(second);
        leaves.connectTo(first); // listed once however often it registers
    }
    first.emitValue(CFValue(true));
    first.emitRelative(1.0);
    // This channel has lost its only observer, so the emission has to cope with an empty list.
    second.emitValue(CFValue(true));
    QCOMPARE(stays.valueCalls, 1);
    QCOMPARE(stays.relativeCalls, 1);
}

// A controller watches every node of a thousand surfaces: tens of thousands of
// producers for one observer. Registering with one, or one going away, must not
// walk everything the observer watches (the whole run took seconds when it
// did). Measured against the same channels each watched by an observer of its
// own, which never has more than one entry to look through.
static qint64 watchManyChannels(int count, bool oneObserver)
{
    // Held by pointer so that single channels can be destroyed while the others keep their
    // addresses, which the registrations depend on.
    std::vector<std::unique_ptr<Channel>> channels;
    for (int i = 0; i < count; ++i)
        channels.push_back(std::make_unique<Channel>());
    // Started after the channels exist: the time covers registering, destroying half the channels,
    // telling the rest and destroying the observers.
    QElapsedTimer timer;
    timer.start();
    int calls = 0;
    {
        // One mapping for everything, or one for each channel. The inner block destroys them while
        // the surviving channels are still there.
        std::vector<std::unique_ptr<Mapping>> mappings(oneObserver ? 1 : size_t(count));
        for (auto &mapping : mappings)
            mapping = std::make_unique<Mapping>();
        for (int i = 0; i < count; ++i)
            mappings[oneObserver ? 0 : size_t(i)]->connectTo(*channels[size_t(i)]);
        // Registers a second time with the last channel. With an even count that channel has an
        // odd index and survives, so a double entry would show as one call too many.
        mappings.back()->connectTo(*channels.back());
        // Destroys the channels with even indexes first, which makes producers go away while their
        // observer still lives.
        for (int i = 0; i < count; i += 2)
            channels[size_t(i)].reset();
        for (const auto &channel : channels) {
            if (channel)
                channel->emitValue(CFValue(true));
        }
        for (const auto &mapping : mappings)
            calls += mapping->valueCalls;
    }
    // Of 40000 channels 20000 are left and each tells its observer once, so any other total means
    // a lost or doubled registration. The -1 can't be mistaken for a time.
    if (calls != count / 2)
        return -1;
    // Gone from every survivor: nobody calls into a destroyed mapping.
    for (const auto &channel : channels) {
        if (channel)
            channel->emitValue(CFValue(true));
    }
    return timer.nsecsElapsed();
}

void TestValues::oneObserverOfManyChannels()
{
    const int count = 40000;
    // Starting at the largest number lets the first run replace it through std::min.
    qint64 shared = std::numeric_limits<qint64>::max();
    qint64 separate = std::numeric_limits<qint64>::max();
    // Best of three, so a busy machine does not decide the ratio.
    for (int run = 0; run < 3; ++run) {
        const qint64 one = watchManyChannels(count, true);
        const qint64 each = watchManyChannels(count, false);
        // A failed run returns -1, which would win as the shortest time, so it is caught before
        // the minimum is taken.
        QVERIFY(one >= 0 && each >= 0);
        shared = std::min(shared, one);
        separate = std::min(separate, each);
    }
    // The divisor is at least 1, so a time of zero can't cause a division by zero.
    const double ratio = double(shared) / double(std::max<qint64>(separate, 1));
    // The limit is far above timing noise and far below what a walk over tens of thousands of
    // entries for each registration would cost.
    QVERIFY2(ratio < 10.0, qPrintable(QStringLiteral("one observer took %1 times as long").arg(ratio)));
}

void TestValues::emptyCallbackThrows()
{
    Channel channel;
    Mapping mapping;
    // Registering an empty callback is accepted; the exception comes only when the channel tries
    // to call it.
    channel.addValueObserver(&mapping, Channel::ValueCallback());
    QVERIFY_EXCEPTION_THROWN(channel.emitValue(CFValue()), boost::bad_function_call);
}

// A value or feedback stream with one observer has its callback called
// straight; it must behave as any registration when the observers change,
// while the sole one is told or between two values.
void TestValues::soleObserverChangesWhileTold_data()
{
    QTest::addColumn<bool>("feedback");
    // The position of the row in the list below, used as the case number in
    // soleObserverChangesWhileTold. Inserting or reordering rows means renumbering the cases
    // there.
    QTest::addColumn<int>("scenario");
    // Calls of the first callback, of the second (the other observer's or the
    // replacement) and of the third, after the first value and after the
    // second.
    QTest::addColumn<QVector<int>>("calls");

    // The sole observer is B; A < B < C by address.
    const std::vector<std::pair<const char *, QVector<int>>> rows{
        {"B removes itself while told: its callback lives until it returns", {1, 0, 0, 1, 0, 0}},
        {"B replaces its callback while told: the new one from the next value", {1, 0, 0, 1, 1, 0}},
        {"B adds C, above it, while told: C from the next value", {1, 0, 0, 2, 1, 0}},
        {"B adds A, below it, while told: A from the next value", {1, 0, 0, 2, 1, 0}},
        {"B tells again: the inner pass calls it once more", {2, 0, 0, 3, 0, 0}},
        {"B adds C and tells again: the inner pass tells both", {2, 1, 0, 3, 2, 0}},
        {"B removes itself and registers again while told", {1, 0, 0, 1, 1, 0}},
        {"B's callback replaced between values: the old one released", {0, 1, 0, 0, 2, 0}},
        {"a second observer, C, added after B: both told", {1, 1, 0, 2, 2, 0}},
        {"of B and C, B removed: C alone told", {0, 1, 0, 0, 2, 0}},
        {"of A and B, A removes B before its turn: B not told", {0, 1, 0, 0, 2, 0}},
        {"B moved to another producer while told: it hears the other one", {1, 0, 0, 1, 0, 1}},
    };
    // Each scenario runs once for the value stream and once for feedback, with the same expected
    // calls.
    for (bool feedback : {false, true}) {
        for (std::size_t scenario = 0; scenario < rows.size(); ++scenario) {
            QTest::newRow(qPrintable(QStringLiteral("%1: %2")
                                         .arg(feedback ? QStringLiteral("feedback") : QStringLiteral("value"))
                                         .arg(QString::fromLatin1(rows[scenario].first))))
                << feedback << int(scenario) << rows[scenario].second;
        }
    }
}

void TestValues::soleObserverChangesWhileTold()
{
    QFETCH(bool, feedback);
    QFETCH(int, scenario);
    QFETCH(QVector<int>, calls);

    // Channels for the value stream, nodes for the feedback: each pair is
    // told by tell(0) or tell(1) alike, and registered with by observer.
    std::array<Channel, 2> channels;
    std::array<Node, 2> nodes;
    std::array<Mapping, 3> mappings;              // value observers A < B < C
    std::array<FeedbackWatcher, 3> watchers;      // feedback observers A < B < C
    // These three hide which stream is in use, so every scenario is written once in terms of a
    // producer index and an observer index.
    std::function<void(int, int, std::function<void()>)> watch;
    std::function<void(int, int)> unwatch;
    std::function<void(int)> tell;
    if (feedback) {
        // The registered lambda owns a copy of the call, so whatever the call has captured lives
        // as long as the registration.
        watch = [&](int producer, int observer, std::function<void()> call) {
            nodes[std::size_t(producer)].addObserver(&watchers[std::size_t(observer)],
                [call](const Node &, const CFValue &) { call(); });
        };
        unwatch = [&](int producer, int observer) {
            nodes[std::size_t(producer)].removeObserver(&watchers[std::size_t(observer)]);
        };
        tell = [&](int producer) { nodes[std::size_t(producer)].emitFeedback(CFValue(0.5, 0.0, 1.0)); };
    } else {
        watch = [&](int producer, int observer, std::function<void()> call) {
            channels[std::size_t(producer)].addValueObserver(&mappings[std::size_t(observer)],
                [call](const Channel &, const CFValue &) { call(); });
        };
        unwatch = [&](int producer, int observer) {
            channels[std::size_t(producer)].removeObserver(&mappings[std::size_t(observer)]);
        };
        tell = [&](int producer) { channels[std::size_t(producer)].emitValue(CFValue(0.5, 0.0, 1.0)); };
    }

    enum { A, B, C };
    QVector<int> counts(3, 0);
    // Handed to the probe to report its destruction. The first callback owns the probe, so this
    // tells when that callback has been released.
    bool gone = false;
    bool keptWhileRunning = true;
    auto probe = std::make_shared<DestructionProbe>(&gone);
    const auto second = [&counts] { ++counts[1]; };
    watch(0, B, [&, probe] {
        ++counts[0];
        // Acts on the first call only. This also ends the recursion of cases 4 and 5: the inner
        // pass raises the count to 2 and does nothing more.
        if (counts[0] == 1) {
            switch (scenario) {
            case 0:
                unwatch(0, B);
                break;
            case 1:
                watch(0, B, second);
                break;
            case 2:
            case 3:
                // C lies after B and A before it, yet neither may hear the value being told; both
                // are first called for the next one.
                watch(0, scenario == 2 ? C : A, second);
                break;
            case 4:
                tell(0);
                break;
            case 5:
                // The outer pass began without C, but the inner one starts with it registered. The
                // counts after the first value are therefore 2 and 1, not 2 and 2.
                watch(0, C, second);
                tell(0);
                break;
            case 6:
                unwatch(0, B);
                watch(0, B, second);
                break;
            case 11:
                // Leaves producer 0 and joins producer 1 with a third callback, so later values of
                // producer 0 reach nobody.
                unwatch(0, B);
                watch(1, B, [&counts] { ++counts[2]; });
                break;
            }
        }
        // Sampled after the action may have dropped the registration. The callback is still
        // running here, so it must not have been destroyed yet.
        keptWhileRunning = keptWhileRunning && !gone;
    });
    // Drops the local share. From here on the probe lives only as long as the first callback does.
    probe.reset();
    // These scenarios change the registrations before the first value is told, in contrast to the
    // ones inside the callback.
    switch (scenario) {
    case 7:
        watch(0, B, second);
        break;
    case 8:
    case 9:
        watch(0, C, second);
        if (scenario == 9)
            unwatch(0, B);
        break;
    case 10:
        // A is told first and removes B, so the first callback is never called. For the second
        // value the removal runs again and finds B already gone.
        watch(0, A, [&] {
            ++counts[1];
            unwatch(0, B);
        });
        break;
    }

    for (int value = 0; value < 2; ++value) {
        tell(0);
        QVERIFY(keptWhileRunning);
        // The counts keep adding up over both values: the first is checked against entries 0 to 2
        // of the row, the second against entries 3 to 5.
        QCOMPARE(counts, calls.mid(3 * value, 3));
        // Told after the comparison, so the call on producer 1 first shows in the check of the
        // second value, as the final 1 of that row.
        if (scenario == 11)
            tell(1);
    }
    // Once nothing holds it any more, the first callback is released.
    if (scenario == 0 || scenario == 1 || (scenario >= 6 && scenario != 8))
        QVERIFY(gone);
}

void TestValues::urlEvents()
{
    Device device;
    std::array<UrlWatcher, 2> w;
    for (UrlWatcher &watcher : w)
        watcher.watch(device);
    device.notify("/midi/1/cc/7");
    for (const UrlWatcher &watcher : w) {
        QCOMPARE(watcher.from, &device);
        QCOMPARE(watcher.urls, std::vector<std::string>{"/midi/1/cc/7"});
    }

    // Destroyed while still registered, so the next notification must not reach it.
    auto gone = std::make_unique<UrlWatcher>();
    gone->watch(device);
    gone.reset();
    device.removeObserver(&w[0]);
    device.notify("/midi/1/cc/8");
    // The first watcher was removed after one url and stays at 1, while the second heard both.
    QCOMPARE(w[0].urls.size(), size_t(1));
    QCOMPARE(w[1].urls.size(), size_t(2));
}

void TestValues::feedback()
{
    Node node;
    FeedbackWatcher watcher;
    watcher.watch(node);
    {
        // Registers and dies before anything is emitted, which leaves the outer watcher as the
        // only one to be told.
        FeedbackWatcher gone;
        gone.watch(node);
    }
    node.emitFeedback(CFValue(0.5, 0.0, 1.0));
    QCOMPARE(watcher.from, &node);
    QCOMPARE(watcher.values.size(), size_t(1));
    QCOMPARE(watcher.values.front(), CFValue(0.5, 0.0, 1.0));
}

KORVALITE_TEST_MAIN(TestValues)
#include "tst_values.moc"
