// The DMX router: the command block from the start channel, the layer
// blocks from channel 21, the two readings of a boolean channel, the scrub
// halves, and its subscription to the virtual DMX input.
#include "control/devices/controldevicekind.h"
#include "dmx/dmxdevice.h"
#include "dmx/dmxrouter.h"
#include "tests/support/plaindmxinput.h"
#include "tests/support/testmain.h"

#include <QtCore/QPoint>
#include <QtCore/QSettings>
#include <QtCore/QVector>

#include <initializer_list>
#include <memory>

namespace {

// Turns one argument into the text that the expected and the recorded commands are compared by. A
// bool becomes "true" or "false", a double gets its own format, and whatever else arrives, here
// ints, takes QVariant's own conversion.
QString text(const QVariant &value)
{
    if (value.userType() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Seventeen significant digits tell any two different doubles apart, so the comparison is
    // exact, with no tolerance. An expected 0.2 matches 51 / 255.0 only because both round to the
    // same double.
    if (value.userType() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 17);
    return value.toString();
}

// "masterFade(1)", "layerVisible(1,true)": one emitted command.
QString call(const QString &name, std::initializer_list<QVariant> arguments = {})
{
    // Both the expected lists and CommandLog build their text here, so formatting can't make them
    // differ. An int 1 and a double 1.0 both give "1", while a bool stays distinct. Without
    // arguments the result is "play()".
    QStringList parts;
    for (const QVariant &argument : arguments)
        parts << text(argument);
    return name + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Every command the router emits, in order.
class CommandLog : public QObject
{
public:
    // Each connection has this log as its context, so it ends with the log. Router and log live in
    // one thread, so the lambdas run inside the emit and calls is up to date once the emit
    // returns.
    explicit CommandLog(CommandRouter *router)
    {
        connect(router, &CommandRouter::play, this, [this] { calls << call("play"); });
        connect(router, &CommandRouter::pause, this, [this] { calls << call("pause"); });
        connect(router, &CommandRouter::gotoBeginning, this, [this] { calls << call("gotoBeginning"); });
        connect(router, &CommandRouter::loop, this, [this](bool on) { calls << call("loop", {on}); });
        connect(router, &CommandRouter::scrub, this, [this](double at) { calls << call("scrub", {at}); });
        connect(router, &CommandRouter::selectMedia, this, [this](int i) { calls << call("selectMedia", {i}); });
        connect(router, &CommandRouter::selectPreset, this, [this](int i) { calls << call("selectPreset", {i}); });
        connect(router, &CommandRouter::masterFade, this, [this](double v) { calls << call("masterFade", {v}); });
        connect(router, &CommandRouter::showTestPattern, this,
            [this](bool on) { calls << call("showTestPattern", {on}); });
        connect(router, &CommandRouter::highlightBackground, this,
            [this](bool on) { calls << call("highlightBackground", {on}); });
        connect(router, &CommandRouter::layerVisible, this,
            [this](int l, bool on) { calls << call("layerVisible", {l, on}); });
        connect(router, &CommandRouter::layerOpacity, this,
            [this](int l, double v) { calls << call("layerOpacity", {l, v}); });
        connect(router, &CommandRouter::layerBlendMode, this,
            [this](int l, int m) { calls << call("layerBlendMode", {l, m}); });
        connect(router, &CommandRouter::layerFlip, this, [this](int l, int f) { calls << call("layerFlip", {l, f}); });
        connect(router, &CommandRouter::layerRed, this, [this](int l, double v) { calls << call("layerRed", {l, v}); });
        connect(router, &CommandRouter::layerGreen, this,
            [this](int l, double v) { calls << call("layerGreen", {l, v}); });
        connect(router, &CommandRouter::layerBlue, this,
            [this](int l, double v) { calls << call("layerBlue", {l, v}); });
    }

    // One list for all signals, so that the order between different commands can be checked as
    // well as their arguments.
    QStringList calls;
};

// The application's arrangement: the desk aliased by the one virtual input
// "Dmx Input", which is open and so in the registry.
struct Rig {
    // Declared before input, so it is destroyed after it: the input never outlives the desk it is
    // aliased to.
    PlainDmxInput desk;
    VirtualDmxInputDevice input{"Dmx Input"};

    Rig()
    {
        input.open();
        input.setAliasedDevice(&desk);
    }
    // Closes the input before the members are destroyed. inputGoesFirst relies on this destructor
    // to take the input away from an active router.
    ~Rig() { input.close(); }
};

// (channel, value) pairs sent in order.
using Steps = QVector<QPoint>;

} // namespace

class TestDmxRouter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each data row too, so a "dmxbool50percent" stored by one row can't
    // change how the next router reads its booleans.
    void init() { QSettings().clear(); }

    void commands_data()
    {
        QTest::addColumn<bool>("bool50percent");
        QTest::addColumn<int>("startChannel");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<int>("lastLayer");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("expected");

        // The parameters follow the order of the columns above. The stream operators fill a row by
        // position, so the two orders have to change together.
        const auto row = [](const char *name, bool half, int start, bool advanced, int last, const Steps &steps,
                             const QStringList &expected) {
            QTest::newRow(name) << half << start << advanced << last << steps << expected;
        };

        // The command block at channel 1.
        row("full fade on channel 1", false, 1, false, 0, {{1, 255}}, {call("masterFade", {1.0})});
        row("half fade", false, 1, false, 0, {{1, 128}}, {call("masterFade", {128 / 255.0})});
        row("any value highlights", false, 1, false, 0, {{2, 1}}, {call("highlightBackground", {true})});
        row("highlight off at 0", false, 1, false, 0, {{2, 0}}, {call("highlightBackground", {false})});
        row("test pattern", false, 1, false, 0, {{3, 255}}, {call("showTestPattern", {true})});
        // The media index is the value itself, 7 for 7, unlike the preset on channel 10, which is
        // one less than its value.
        row("media by value", false, 1, false, 0, {{4, 7}}, {call("selectMedia", {7})});
        row("play", false, 1, false, 0, {{5, 1}}, {call("play")});
        row("pause at 0 on channel 5", false, 1, false, 0, {{5, 0}}, {call("pause")});
        row("rewind", false, 1, false, 0, {{6, 255}}, {call("gotoBeginning")});
        row("no rewind at 0", false, 1, false, 0, {{6, 0}}, {});
        row("loop off", false, 1, false, 0, {{7, 0}}, {call("loop", {false})});
        // Value 0 maps to -1, no preset, which leaves value 1 for row 0 and value 3 for row 2.
        row("preset 0 is none", false, 1, false, 0, {{10, 0}}, {call("selectPreset", {-1})});
        row("preset value 3 is row 2", false, 1, false, 0, {{10, 3}}, {call("selectPreset", {2})});
        // The block is ten channels long, so 11 is the first one past it. With advanced mode off,
        // 20 and 512 are silent too.
        row("past the block", false, 1, false, 0, {{11, 255}, {20, 255}, {512, 255}}, {});
        // The position is the coarse half / 255 plus the fine half / 255 / 255. Both halves at 255
        // give 1 + 1/255, so the sum is not cut at 1.0. Each half that arrives emits a scrub of
        // its own.
        row("coarse then fine scrub", false, 1, false, 0, {{8, 255}, {9, 255}},
            {call("scrub", {1.0}), call("scrub", {1.0 + 1.0 / 255.0})});
        // The fine 255 is remembered when the coarse 0 arrives, so the second position is again 0
        // + 1/255. It is emitted although nothing changed.
        row("fine half persists", false, 1, false, 0, {{9, 255}, {8, 0}},
            {call("scrub", {1.0 / 255.0}), call("scrub", {1.0 / 255.0})});

        // Half-way booleans.
        row("127 is off at 50 %", true, 1, false, 0, {{2, 127}}, {call("highlightBackground", {false})});
        row("128 is on at 50 %", true, 1, false, 0, {{2, 128}}, {call("highlightBackground", {true})});
        // At 50 % a value of 100 counts as off, and off on this channel means pause rather than
        // silence.
        row("play needs 128 at 50 %", true, 1, false, 0, {{5, 100}, {5, 200}}, {call("pause"), call("play")});

        // A moved block.
        row("start 100: fade on 100", false, 100, false, 0, {{100, 255}}, {call("masterFade", {1.0})});
        row("start 100: preset on 109", false, 100, false, 0, {{109, 1}}, {call("selectPreset", {0})});
        // With the block on 100 to 109, channels 99 and 110 are its nearest neighbours, and
        // channel 1 has lost its meaning.
        row("start 100: around the block", false, 100, false, 0, {{1, 255}, {99, 255}, {110, 255}}, {});

        // The layer blocks.
        row("layers need advanced mode", false, 1, false, 0, {{21, 255}, {31, 255}}, {});
        row("layer 0 visible", false, 1, true, 0, {{21, 255}}, {call("layerVisible", {0, true})});
        row("layer 0 opacity", false, 1, true, 0, {{22, 51}}, {call("layerOpacity", {0, 0.2})});
        // Four blend modes share the 256 values in steps of 64: 200 / 64 gives 3, and 63 / 64
        // gives 0.
        row("blend 200 is 3", false, 1, true, 0, {{23, 200}}, {call("layerBlendMode", {0, 3})});
        row("blend 63 is 0", false, 1, true, 0, {{23, 63}}, {call("layerBlendMode", {0, 0})});
        row("flip 128 is 2", false, 1, true, 0, {{24, 128}}, {call("layerFlip", {0, 2})});
        row("colour", false, 1, true, 0, {{25, 255}, {26, 0}, {27, 51}},
            {call("layerRed", {0, 1.0}), call("layerGreen", {0, 0.0}), call("layerBlue", {0, 0.2})});
        // A layer block is ten channels wide but only its first seven carry commands, so 28 to 30
        // stay silent and layer 1 starts at 31.
        row("last three unused", false, 1, true, 0, {{28, 255}, {29, 255}, {30, 255}}, {});
        // The last layer is an exclusive limit: with 2, layers 0 and 1 are handled and channel 41,
        // the start of layer 2, is not.
        row("last layer 2: layer 1 handled", false, 1, true, 2, {{31, 255}}, {call("layerVisible", {1, true})});
        row("last layer 2: layer 2 ignored", false, 1, true, 2, {{41, 255}}, {});
        // A limit of 0 means no limit. Channel 511 is (511 - 21) / 10 = 49 with no remainder, so
        // it is the visibility of layer 49.
        row("last layer 0: every layer", false, 1, true, 0, {{41, 255}, {511, 255}},
            {call("layerVisible", {2, true}), call("layerVisible", {49, true})});
        row("start 100: layers still from 21", false, 100, true, 0, {{21, 255}}, {call("layerVisible", {0, true})});
        // One value may drive both blocks when they overlap; the command block emits first.
        row("a channel in both blocks", false, 21, true, 0, {{21, 255}},
            {call("masterFade", {1.0}), call("layerVisible", {0, true})});
    }

    // Values sent by the desk through the virtual input become commands.
    void commands()
    {
        QFETCH(bool, bool50percent);
        QFETCH(int, startChannel);
        QFETCH(bool, advanced);
        QFETCH(int, lastLayer);
        QFETCH(Steps, steps);
        QFETCH(QStringList, expected);

        // Has to be stored before the router below is made, as the router reads it in its
        // constructor.
        QSettings().setValue(QStringLiteral("dmxbool50percent"), bool50percent);
        Rig rig;
        DmxRouter router;
        CommandLog log(&router);
        router.setStartChannel(startChannel);
        router.setLastLayer(lastLayer);
        router.setActive(true);
        // Set after activation, so advanced mode has to take effect on a router that is already
        // listening.
        router.setAdvancedFixture(advanced);

        for (const QPoint &step : steps)
            rig.desk.receive(step.x(), step.y());
        // Compares the whole list, so an extra, missing or reordered command fails, and an empty
        // expectation demands silence.
        QCOMPARE(log.calls, expected);
    }

    // "dmxbool50percent" is read when the router is made, not later.
    void halfwayReadOnceAtConstruction()
    {
        Rig rig;
        DmxRouter router;
        CommandLog log(&router);
        router.setActive(true);
        QSettings().setValue(QStringLiteral("dmxbool50percent"), true);
        // The value 1 tells the two readings apart: it is on when any value counts, and would be
        // off if the setting stored above were in force.
        rig.desk.receive(2, 1);
        QCOMPARE(log.calls, QStringList{call("highlightBackground", {true})});
    }

    void dmxToStep_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("step");
        QTest::newRow("63 of 4") << 63 << 4 << 0;
        QTest::newRow("64 of 4") << 64 << 4 << 1;
        QTest::newRow("255 of 4") << 255 << 4 << 3;
        // When steps doesn't divide 256 the result can equal steps itself: the expected values fit
        // an integer division by 256 / steps, here 255 / 85 = 3. With 4 steps the top value stays
        // at 255 / 64 = 3.
        QTest::newRow("255 of 3") << 255 << 3 << 3;
        QTest::newRow("85 of 3") << 85 << 3 << 1;
        QTest::newRow("255 of 1") << 255 << 1 << 0;
    }

    void dmxToStep()
    {
        QFETCH(int, value);
        QFETCH(int, steps);
        QFETCH(int, step);
        QCOMPARE(DmxRouter::dmxToStep(value, steps), step);
    }

    // Activating twice subscribes once; deactivating ends the subscription
    // and the desk is heard no more.
    void activationSubscribesOnce()
    {
        Rig rig;
        DmxRouter router;
        CommandLog log(&router);
        QVERIFY(!router.isActive());
        rig.desk.receive(1, 255);
        QVERIFY(log.calls.isEmpty());

        router.setActive(true);
        router.setActive(true);
        QVERIFY(router.isActive());
        // Counted on the input's side, where a second subscription would show up and would double
        // each command.
        QCOMPARE(rig.input.sniffers().size(), std::size_t(1));
        rig.desk.receive(1, 255);
        QCOMPARE(log.calls, QStringList{call("masterFade", {1.0})});

        router.setActive(false);
        QVERIFY(!router.isActive());
        QVERIFY(rig.input.sniffers().empty());
        // The link is held at both ends, so the input's list and the router's list both have to be
        // empty.
        QVERIFY(router.sniffedDevices().empty());
        rig.desk.receive(1, 0);
        QCOMPARE(log.calls.size(), 1);
    }

    // Of several virtual inputs, the first in the registry is the one heard.
    void subscribesToTheFirstVirtualInput()
    {
        Rig rig;
        VirtualDmxInputDevice second("Second Input");
        second.open();
        DmxRouter router;
        router.setActive(true);
        QCOMPARE(router.sniffedDevices(), std::vector<DmxDevice *>{&rig.input});
        QVERIFY(second.sniffers().empty());
        second.close();
    }

    // Without a virtual input the router is active but hears nothing; one
    // added later is only taken at the next activation.
    void activeWithoutInput()
    {
        // Made before the rig, so at the end of the test the input is destroyed while the router
        // is still active.
        DmxRouter router;
        CommandLog log(&router);
        router.setActive(true);
        QVERIFY(router.isActive());
        QVERIFY(router.sniffedDevices().empty());

        Rig rig;
        rig.desk.receive(1, 255);
        QVERIFY(log.calls.isEmpty());
        router.setActive(false);
        router.setActive(true);
        rig.desk.receive(1, 255);
        QCOMPARE(log.calls, QStringList{call("masterFade", {1.0})});
    }

    // Whichever goes first, the router or the input, the other is left
    // without a dangling link.
    void routerGoesFirst()
    {
        Rig rig;
        {
            DmxRouter router;
            router.setActive(true);
            QCOMPARE(rig.input.sniffers().size(), std::size_t(1));
        }
        QVERIFY(rig.input.sniffers().empty());
        // Has no check of its own: a sniffer left behind would be called here after its
        // destruction.
        rig.desk.receive(1, 255);
    }

    void inputGoesFirst()
    {
        DmxRouter router;
        CommandLog log(&router);
        {
            Rig rig;
            router.setActive(true);
            QCOMPARE(router.sniffedDevices().size(), std::size_t(1));
        }
        QVERIFY(router.sniffedDevices().empty());
        // Deactivating has to cope with an input that has already gone and taken the subscription
        // with it.
        router.setActive(false);
        QVERIFY(log.calls.isEmpty());
    }
};

// The .moc include below belongs to this class: moc's output for a Q_OBJECT class defined in a
// .cpp file has to be compiled into that same file, or the program doesn't link.
KORVALITE_TEST_MAIN(TestDmxRouter)
#include "tst_dmxrouter.moc"
