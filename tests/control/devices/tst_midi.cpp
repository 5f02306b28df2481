/*
 * Raw MIDI messages are turned into channel values and channel values into raw messages, and both
 * directions are checked against tables of hex bytes. Input tests queue messages on a TestMidiIn,
 * drain it with processPendingInput and look channels up by path, while output tests start a
 * TestMidiOut and read its pending messages. Further tests install a MidiService, whose merged
 * input and output exchange messages and values with the single ports. The installed service is
 * shared state, so it is cleared after each test function, and by then the devices must have left
 * the registry.
 */
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/midichannel.h"
#include "control/devices/midi/mididevice.h"
#include "control/devices/midi/midioutdevice.h"
#include "control/devices/midi/midiservice.h"
#include "control/mapping/defaultchannel.h"
#include "core/cfvalue.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/testmidiports.h"

#include <memory>

namespace {

// Turns hex digits into one message, so "903c64" becomes the three bytes 0x90, 0x3C and 0x64. An
// empty string gives a message without bytes.
MidiMessage bytes(const QByteArray &hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return MidiMessage(raw.begin(), raw.end());
}

// Gives each message as upper-case hex with blanks between the bytes, such as "B0 07 64", which
// keeps the expected lists and failure output readable.
QStringList hexList(const std::vector<MidiMessage> &messages)
{
    QStringList result;
    for (const MidiMessage &message : messages) {
        QByteArray raw;
        for (unsigned char byte : message)
            raw.append(char(byte));
        result << QString::fromLatin1(raw.toHex(' ')).toUpper();
    }
    return result;
}

// Folds the value types into a double, so that one expected column serves them all. A plain note
// that is on reads as 1, and a type other than Bool or Double is read through its int value.
double numberOf(const Channel *channel)
{
    switch (channel->value().type) {
    case CFValue::Bool:
        return channel->value().boolValue ? 1.0 : 0.0;
    case CFValue::Double:
        return channel->value().doubleValue;
    default:
        return channel->value().intValue;
    }
}

} // namespace

class TestMidi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and each data row. The locals of the test are destroyed by
    // then, so a count other than 0 means that a device did not unregister itself.
    void cleanup()
    {
        CFInstallable<MidiService>::install(nullptr);
        QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), 0);
    }

    void names()
    {
        // Octaves start at -2 and have twelve notes: 61 = 5 * 12 + 1 is the second note of octave
        // 5 - 2 = 3. The last note, 127 = 10 * 12 + 7, is the G of octave 8.
        QCOMPARE(QString::fromStdString(midiNoteNameWithOctave(61)), QString("C#3"));
        QCOMPARE(QString::fromStdString(midiNoteNameWithOctave(0)), QString("C-2"));
        QCOMPARE(QString::fromStdString(midiNoteNameWithOctave(127)), QString("G8"));
        QVERIFY(midiNoteNameWithOctave(-1).empty());
        QCOMPARE(midiNoteIndex("F#"), 6);
        // An unknown name gives 0, which is also the index of C, so the result alone does not tell
        // whether the name was valid.
        QCOMPARE(midiNoteIndex("H"), 0);
        // MIDI channel 0 stands for omni in paths and getters; real channels count from 1 to 16.
        QCOMPARE(QString::fromStdString(midiCCPath(0, MidiCCAbsolute14, 7)), QString("omni/cc7[hr]"));
        QCOMPARE(QString::fromStdString(midiEventTypeName(2)), QString("Note with velocity"));
        QVERIFY(midiCCEncodingName(6).empty());
    }

    // Each row is a path with the event type, MIDI channel and upper limit it should give. On
    // refused rows the reason is the end of the expected log line, and an empty reason means that
    // the path is refused without a log line.
    void grammar_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("eventType"); // -1: refused
        QTest::addColumn<int>("midiChannel");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("reason");

        QTest::newRow("clock") << "clock" << 7 << 0 << 10000000 << "";
        QTest::newRow("time code rate") << "timecode/rate" << 8 << 0 << 0 << "";
        QTest::newRow("omni/clock is no clock") << "omni/clock" << -1 << 0 << 0 << "";
        QTest::newRow("channel 0") << "0/cc1" << -1 << 0 << 0 << ", invalid MIDI channel";
        QTest::newRow("channel 17") << "17/cc1" << -1 << 0 << 0 << ", invalid MIDI channel";
        QTest::newRow("channel x") << "x/cc1" << -1 << 0 << 0 << ", failed to read MIDI channel";
        QTest::newRow("no slash") << "cc1" << -1 << 0 << 0 << ", missing midi channel/...";
        QTest::newRow("cc128") << "1/cc128" << -1 << 0 << 0 << ", failed to read CC number";
        QTest::newRow("cc-1") << "1/cc-1" << -1 << 0 << 0 << ", failed to read CC number";
        QTest::newRow("cc without number") << "1/cc[hr]" << -1 << 0 << 0 << ", failed to read CC number";
        // The leading zero is refused with the encoding named as the reason, not the number, so
        // the path has one spelling per controller.
        QTest::newRow("cc07") << "1/cc07" << -1 << 0 << 0 << ", failed to read CC type";
        QTest::newRow("unknown tag") << "1/cc7[xx]" << -1 << 0 << 0 << ", failed to read CC type";
        QTest::newRow("absolute") << "1/cc7" << 0 << 1 << 127 << "";
        // Two halves of 7 bits each give 128 * 128 - 1 = 16383 as the highest value.
        QTest::newRow("14 bits") << "1/cc7[hr]" << 0 << 1 << 16383 << "";
        QTest::newRow("omni cc") << "omni/cc1" << 0 << 0 << 127 << "";
        QTest::newRow("lower-case note") << "1/c3" << -1 << 0 << 0 << "";
        QTest::newRow("note number form") << "1/note60" << -1 << 0 << 0 << "";
        QTest::newRow("trailing blank") << "1/C3 " << -1 << 0 << 0 << "";
        QTest::newRow("C3") << "1/C3" << 1 << 1 << 0 << "";
        QTest::newRow("C3 with velocity") << "1/C3+" << 2 << 1 << 127 << "";
        QTest::newRow("C#-2") << "1/C#-2" << 1 << 1 << 0 << "";
        // B8 would be note (8 + 2) * 12 + 11 = 131, beyond the last note 127.
        QTest::newRow("poly aftertouch B8") << "1/pat_B8" << -1 << 0 << 0 << ", could not get note and octave number";
        QTest::newRow("poly aftertouch X") << "1/pat_X" << -1 << 0 << 0 << ", could not get note and octave number";
        // Poly aftertouch accepts the number form of a note, while the plain note path above
        // refuses it.
        QTest::newRow("poly aftertouch note60") << "1/pat_note60" << 4 << 1 << 127 << "";
        QTest::newRow("pitch bend") << "16/pb" << 3 << 16 << 16383 << "";
        QTest::newRow("program change") << "omni/pc" << 6 << 0 << 127 << "";
    }

    void grammar()
    {
        QFETCH(QString, path);
        QFETCH(int, eventType);
        QFETCH(int, midiChannel);
        QFETCH(int, max);
        QFETCH(QString, reason);
        TestMidiIn device("Port A");
        LogCapture log;
        Channel *channel = device.getChannel(path.toStdString(), true);
        const QStringList logged = log.texts();
        if (eventType < 0) {
            QVERIFY(!channel);
            // A null channel is not enough here: rows without a reason also require that the
            // refusal stays out of the log.
            if (reason.isEmpty()) {
                QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
            } else {
                QCOMPARE(logged.size(), 1);
                QVERIFY2(logged.first().startsWith("LOG: Invalid MIDI channel name"), qPrintable(logged.first()));
                QVERIFY2(logged.first().endsWith(path + " " + reason), qPrintable(logged.first()));
            }
            return;
        }
        auto *midi = dynamic_cast<MidiChannel *>(channel);
        QVERIFY(midi);
        QCOMPARE(int(midi->eventType()), eventType);
        QCOMPARE(int(midi->midiChannel()), midiChannel);
        // Plain notes and the time code rate hold other types than int, so the limit in their rows
        // is not compared.
        if (channel->value().type == CFValue::Int)
            QCOMPARE(channel->value().intMax, max);
        QCOMPARE(QString::fromStdString(channel->name()), "Midi " + path + " (from Port A)");
    }

    void channelDetails()
    {
        TestMidiIn device("d");
        auto *note = dynamic_cast<MidiNoteChannel *>(device.getChannel("1/C3", true));
        QVERIFY(note);
        QCOMPARE(int(note->note()), 60);
        // Lookup by numbers and lookup by path have to lead to the same channel object, or decoded
        // messages would miss channels made by path.
        QCOMPARE(device.noteChannel(1, 60, false), note);
        QVERIFY(device.getChannel("1/cc7[bo]", true)->isRelative());
        QVERIFY(!device.getChannel("1/cc7[hr]", true)->isRelative());
        QCOMPARE(device.getChannel("timecode/rate", true)->value().doubleMax, 30.0);
        // Getters with the flag clear make nothing; outside the tables nothing at all.
        const std::size_t before = device.channels().size();
        QVERIFY(!device.pitchBendChannel(2, false));
        // The create flag is set in this call and the next, yet controller 128 and MIDI channel 17
        // are out of range, so both return null and the channel count stays the same.
        QVERIFY(!device.ccChannel(1, 0, 128, true));
        QVERIFY(!device.noteChannel(17, 0, true));
        QCOMPARE(device.channels().size(), before);
        QVERIFY(device.pitchBendChannel(2, true));
        QCOMPARE(device.channels().size(), before + 1);
    }

    // Each row names the channels made beforehand, the messages in hex, the channel to check and
    // its expected value. In channel messages the low half of the first byte is the MIDI channel
    // minus one: 0x90 is a note on for channel 1, and 0xB1 a control change for channel 2.
    void decoding_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<double>("expected");

        using L = QList<QByteArray>;
        QTest::newRow("note on") << QStringList{"1/C3", "1/C3+"} << L{"903c64"} << "1/C3+" << 100.0;
        QTest::newRow("velocity 0 is note off") << QStringList{"1/C3", "1/C3+"} << L{"903c64", "903c00"} << "1/C3" << 0.0;
        QTest::newRow("velocity 0 clears velocity") << QStringList{"1/C3+"} << L{"903c64", "903c00"} << "1/C3+" << 0.0;
        QTest::newRow("omni hears channel 1") << QStringList{"1/cc7", "omni/cc7"} << L{"b00740"} << "omni/cc7" << 64.0;
        QTest::newRow("channel 2 misses 1/cc7") << QStringList{"1/cc7", "omni/cc7"} << L{"b10740"} << "1/cc7" << 0.0;
        // Byte 0x28 is controller 40. Its own 14-bit channel takes the value as the high half: 5 *
        // 128 = 640.
        QTest::newRow("cc40 high half of 40") << QStringList{"1/cc40[hr]"} << L{"b02805"} << "1/cc40[hr]" << 640.0;
        // Controllers 32 to 63 also carry the low halves of 0 to 31, so controller 40 completes
        // controller 8: 2 * 128 + 5 = 261.
        QTest::newRow("cc40 low half of 8") << QStringList{"1/cc8[hr]"} << L{"b00802", "b02805"} << "1/cc8[hr]" << 261.0;
        QTest::newRow("cc32 completes cc0") << QStringList{"1/cc0[hr]"} << L{"b00002", "b02003"} << "1/cc0[hr]" << 259.0;
        QTest::newRow("cc100 is never a high half") << QStringList{"1/cc100[hr]"} << L{"b06405"} << "1/cc100[hr]" << 0.0;
        // [bo] counts from 64: 65 is +1 and 63 is -1.
        QTest::newRow("[bo] 65") << QStringList{"1/cc7[bo]"} << L{"b00741"} << "1/cc7[bo]" << 1.0;
        QTest::newRow("[bo] 63") << QStringList{"1/cc7[bo]"} << L{"b0073f"} << "1/cc7[bo]" << -1.0;
        // [2s] is two's complement in 7 bits: 127 - 128 = -1. The value 64 is taken as +64 and not
        // as -64.
        QTest::newRow("[2s] 127") << QStringList{"1/cc7[2s]"} << L{"b0077f"} << "1/cc7[2s]" << -1.0;
        QTest::newRow("[2s] 64") << QStringList{"1/cc7[2s]"} << L{"b00740"} << "1/cc7[2s]" << 64.0;
        // [sb] has a sign bit of 64 that marks negative steps: 65 = 64 + 1 is -1. A sign bit
        // without a magnitude counts as +64.
        QTest::newRow("[sb] 65") << QStringList{"1/cc7[sb]"} << L{"b00741"} << "1/cc7[sb]" << -1.0;
        QTest::newRow("[sb] 64") << QStringList{"1/cc7[sb]"} << L{"b00740"} << "1/cc7[sb]" << 64.0;
        // [sb2] turns the sign bit round: 65 is +1 and 1 is -1. The lone sign bit gives -64, and 0
        // is no step.
        QTest::newRow("[sb2] 65") << QStringList{"1/cc7[sb2]"} << L{"b00741"} << "1/cc7[sb2]" << 1.0;
        QTest::newRow("[sb2] 1") << QStringList{"1/cc7[sb2]"} << L{"b00701"} << "1/cc7[sb2]" << -1.0;
        QTest::newRow("[sb2] 64") << QStringList{"1/cc7[sb2]"} << L{"b00740"} << "1/cc7[sb2]" << -64.0;
        QTest::newRow("[sb2] 0") << QStringList{"1/cc7[sb2]"} << L{"b00700"} << "1/cc7[sb2]" << 0.0;
        // The low half comes first in the message: 0 + 0x40 * 128 = 8192, the middle of 0 to
        // 16383.
        QTest::newRow("pitch bend centre") << QStringList{"1/pb"} << L{"e00040"} << "1/pb" << 8192.0;
        QTest::newRow("program change") << QStringList{"1/pc"} << L{"c005"} << "1/pc" << 5.0;
        QTest::newRow("channel aftertouch") << QStringList{"16/cat"} << L{"df0a"} << "16/cat" << 10.0;
        QTest::newRow("poly aftertouch") << QStringList{"2/pat_C3"} << L{"a13c05"} << "2/pat_C3" << 5.0;
        // The position is 0x10 + 0x01 * 128 = 144 in units of six clocks, so the count becomes 144
        // * 6 = 864 and the clock tick before it no longer matters.
        QTest::newRow("song position") << QStringList{"clock"} << L{"f8", "f21001"} << "clock" << 864.0;
        QTest::newRow("start continue stop") << QStringList{"clock"} << L{"f8", "fa", "fb", "fc", "f8"} << "clock" << 2.0;
        // A quarter frame holds a piece number and four bits. Piece 0 brings the low part 5 and
        // piece 1 the high part 1, so the frames are 16 + 5 = 21.
        QTest::newRow("quarter frames") << QStringList{"timecode/frames"} << L{"f105", "f111"} << "timecode/frames" << 21.0;
        // The last piece shares its four bits between the hours and the rate. Of 0xE just the
        // lowest bit, 0, belongs to the hours, so they stay at 3; taking the whole value would add
        // 14 * 16.
        QTest::newRow("quarter frame 7E hours") << QStringList{"timecode/hours", "timecode/rate"} << L{"f163", "f17e"}
                                                << "timecode/hours" << 3.0;
        QTest::newRow("quarter frame 7E keeps rate") << QStringList{"timecode/hours", "timecode/rate"}
                                                     << L{"f163", "f17e"} << "timecode/rate" << 0.0;
        // The hour byte 0x21 holds rate code 1, which is 25 frames per second, above hour 1. The
        // rest is 30 minutes, 15 seconds and 10 frames, and 10 / 25 gives the 0.4 seconds in the
        // next row.
        QTest::newRow("full frame rate") << QStringList{"timecode/rate"} << L{"f07f7f0101211e0f0af7"}
                                         << "timecode/rate" << 25.0;
        QTest::newRow("full frame normalized") << QStringList{"timecode/normalized"} << L{"f07f7f0101211e0f0af7"}
                                               << "timecode/normalized" << (3600.0 + 1800.0 + 15.0 + 0.4) / 86400.0;
        // Data bytes end at 127. The note off for 0xC8 = 200 is dropped as a whole, so the C3 that
        // is sounding stays on.
        QTest::newRow("note 200 is dropped") << QStringList{"1/C3", "1/C3+"} << L{"903c64", "80c840"} << "1/C3" << 1.0;
        QTest::newRow("controller 200 is dropped") << QStringList{"1/cc7"} << L{"b0c840", "b007ff"} << "1/cc7" << 0.0;
        // One message is a byte short and the other a byte too long; neither may change the
        // controller.
        QTest::newRow("wrong length") << QStringList{"1/cc7"} << L{"b007", "b0074001"} << "1/cc7" << 0.0;
        QTest::newRow("empty") << QStringList{"1/cc7"} << L{""} << "1/cc7" << 0.0;
    }

    void decoding()
    {
        QFETCH(QStringList, paths);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QString, checked);
        QFETCH(double, expected);
        TestMidiIn device("in");
        // Auto creation alone would not do, since it makes neither omni channels nor the special
        // encodings, so the row's channels are made by path as well.
        device.setAutoCreateChannels(true);
        for (const QString &path : paths)
            QVERIFY(device.getChannel(path.toStdString(), true));
        for (const QByteArray &message : messages)
            device.queueMessage(bytes(message));
        device.processPendingInput();
        const Channel *channel = device.getChannel(checked.toStdString(), false);
        // Relative channels add up steps of 1/63, so multiplying by 63 gives back the whole steps
        // that the table lists.
        if (channel->isRelative())
            QCOMPARE(channel->relativeTotal() * 63.0, expected);
        else
            QCOMPARE(numberOf(channel), expected);
    }

    void controlChangeReachesEveryEncoding()
    {
        TestMidiIn device("in");
        for (const char *path : {"1/cc40", "1/cc40[hr]", "1/cc8[hr]", "1/cc40[bo]", "1/cc40[sb2]"})
            device.getChannel(path, true);
        // Controller 40 with value 65 reaches five channels at once: 65 on the plain one, 65 * 128
        // = 8320 as its own high half, 65 as the low half of controller 8, whose high half is
        // still 0, and one step up in both relative encodings.
        device.queueMessage(bytes("b02841"));
        device.processPendingInput();
        QCOMPARE(device.getChannel("1/cc40", false)->value().intValue, 65);
        QCOMPARE(device.getChannel("1/cc40[hr]", false)->value().intValue, 65 * 128);
        QCOMPARE(device.getChannel("1/cc8[hr]", false)->value().intValue, 65);
        QCOMPARE(device.getChannel("1/cc40[bo]", false)->relativeTotal(), 1.0 / 63.0);
        QCOMPARE(device.getChannel("1/cc40[sb2]", false)->relativeTotal(), 1.0 / 63.0);
    }

    void autoCreation()
    {
        TestMidiIn device("in");
        // Auto creation is off on a new device, so the first message is used up without leaving a
        // channel.
        device.queueMessage(bytes("b00740"));
        device.processPendingInput();
        QVERIFY(device.channels().empty());
        device.setAutoCreateChannels(true);
        device.queueMessage(bytes("b00740"));
        device.processPendingInput();
        // Only the message's own channel: omni and the other encodings never are.
        QCOMPARE(device.channels().size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(device.channels().front()->path()), QString("1/cc7"));
    }

    void queueLimit_data()
    {
        QTest::addColumn<QByteArray>("flood");
        QTest::addColumn<int>("cc7");
        QTest::addColumn<int>("bound");
        // The limit holds for control messages. The rows with clock and active sensing allow two
        // messages more, because those kinds are counted apart from it.
        const int max = int(MidiDevice::MaxQueuedMessages);
        // Clock and active sensing are counted apart: the controls stay whole.
        QTest::newRow("clock after the fader's move") << QByteArray("f8") << 0x33 << max + 2;
        QTest::newRow("active sensing after the fader's move") << QByteArray("fe") << 0x33 << max + 2;
        // Of each control the newest message is kept.
        QTest::newRow("the fader moving on") << QByteArray("b00734") << 0x34 << max;
        // A flood from another controller must not push out the last position of this one, so 0x33
        // survives although it is the oldest message.
        QTest::newRow("another control moving") << QByteArray("b00901") << 0x33 << max;
        QTest::newRow("undecoded system exclusive") << QByteArray("f00102f7") << 0x33 << max;
    }

    // A stall: 1,100 messages after the fader's last move, and one more
    // control after them, before the device is drained.
    void queueLimit()
    {
        QFETCH(QByteArray, flood);
        QFETCH(int, cc7);
        QFETCH(int, bound);
        TestMidiIn device("in");
        device.setAutoCreateChannels(true);
        QVERIFY(device.open());
        LogCapture log;
        // This is the fader's move, value 0x33, which each flood tries to displace. The message
        // for controller 8 after the flood checks the other end: a full queue still has to take in
        // a new control.
        device.queueMessage(bytes("b00733"));
        for (int i = 0; i < 1100; ++i)
            device.queueMessage(bytes(flood));
        device.queueMessage(bytes("b00801"));
        // The size is checked before draining, since processPendingInput empties the queue and
        // would hide an overrun.
        QVERIFY2(device.pendingMessageCount() <= std::size_t(bound),
            qPrintable(QString::number(device.pendingMessageCount())));
        device.processPendingInput();
        QCOMPARE(device.pendingMessageCount(), std::size_t(0));
        QVERIFY(device.getChannel("1/cc7", false));
        QCOMPARE(device.getChannel("1/cc7", false)->value().intValue, cc7);
        QVERIFY(device.getChannel("1/cc8", false));
        QCOMPARE(device.getChannel("1/cc8", false)->value().intValue, 1);
        // Said once, however many went.
        QCOMPARE(log.texts().filter(QStringLiteral("LOG: MIDI queue of in full")).size(), 1);
        // Drained, the queue takes messages again, and says so when full again.
        device.queueMessage(bytes("f8"));
        QCOMPARE(device.pendingMessageCount(), std::size_t(1));
    }

    // The url column is what a listener should hear. An empty one means that no event comes at
    // all, as for the timing clock and the out-of-range note 200.
    void learnPaths_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("velocity");
        QTest::addColumn<QString>("url");
        QTest::newRow("note") << QByteArray("903c40") << false << "/midiin/in/1/C3";
        QTest::newRow("note with velocity") << QByteArray("903c40") << true << "/midiin/in/1/C3+";
        QTest::newRow("control change") << QByteArray("b30740") << false << "/midiin/in/4/cc7";
        QTest::newRow("pitch bend") << QByteArray("e00040") << false << "/midiin/in/1/pb";
        QTest::newRow("timing clock") << QByteArray("f8") << false << "";
        QTest::newRow("note 200") << QByteArray("90c840") << false << "";
    }

    void learnPaths()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, velocity);
        QFETCH(QString, url);
        // The note's path depends on the velocity setting of the installed service, which is why a
        // service is needed here although it is not started.
        MidiService service(true);
        service.setUseMidiNoteVelocity(velocity);
        CFInstallable<MidiService>::install(&service);
        TestMidiIn device("in");
        struct Listener : CFUrlEventObserver<ControlDevice> {
            QStringList urls;
        } listener;
        device.CFUrlEventProducer<ControlDevice>::addObserver(&listener,
            [&listener](ControlDevice &, const std::string &heard) { listener.urls << QString::fromStdString(heard); });
        // Auto creation is left off, so the path is reported whether or not a channel exists for
        // it.
        device.queueMessage(bytes(message));
        device.processPendingInput();
        QCOMPARE(listener.urls, url.isEmpty() ? QStringList() : QStringList{url});
    }

    // Each row sets one value on a fresh output channel and lists the messages that should wait in
    // the queue. An empty list means that nothing is sent.
    void encoding_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("cc") << "1/cc7" << 100 << QStringList{"B0 07 64"};
        QTest::newRow("cc on channel 3") << "3/cc7" << 100 << QStringList{"B2 07 64"};
        // 1000 = 7 * 128 + 104. The high half goes first, on controller 7, and the low half 0x68
        // follows on controller 7 + 32 = 39, which is 0x27.
        QTest::newRow("14 bits") << "1/cc7[hr]" << 1000 << QStringList{"B0 07 07", "B0 27 68"};
        QTest::newRow("note on") << "1/C3" << 1 << QStringList{"90 3C 7F"};
        // A plain note is on or off: on is sent with the full velocity 127 and off as a real note
        // off. The velocity channel below sends 0 as a note on with velocity 0 instead.
        QTest::newRow("note off") << "1/C3" << 0 << QStringList{"80 3C 00"};
        QTest::newRow("velocity 0") << "1/C3+" << 0 << QStringList{"90 3C 00"};
        QTest::newRow("pitch bend") << "1/pb" << 8192 << QStringList{"E0 00 40"};
        QTest::newRow("channel aftertouch") << "16/cat" << 10 << QStringList{"DF 0A"};
        QTest::newRow("program change") << "1/pc" << 3 << QStringList{"C0 03"};
        QTest::newRow("poly aftertouch") << "2/pat_C3" << 5 << QStringList{"A1 3C 05"};
        QTest::newRow("clock") << "clock" << 5 << QStringList();
        // Values outside the range are clamped before encoding. Cutting 300 down to 7 bits instead
        // would send 300 - 2 * 128 = 44.
        QTest::newRow("absolute above 127 clamps") << "1/cc7" << 300 << QStringList{"B0 07 7F"};
        QTest::newRow("negative clamps") << "1/cc7" << -5 << QStringList{"B0 07 00"};
        QTest::newRow("14 bits above 16383 clamp") << "1/cc7[hr]" << 20000 << QStringList{"B0 07 7F", "B0 27 7F"};
        QTest::newRow("pitch bend clamps") << "1/pb" << 40000 << QStringList{"E0 7F 7F"};
        QTest::newRow("velocity clamps") << "1/C3+" << 1000 << QStringList{"90 3C 7F"};
        // Omni names no single MIDI channel that could be put into the first byte, so nothing is
        // sent.
        QTest::newRow("omni sends nothing") << "omni/cc7" << 100 << QStringList();
        // Controller 100 has no partner 32 places higher, so just the high half 7 goes out and the
        // low 104 is lost.
        QTest::newRow("cc100 has no low partner") << "1/cc100[hr]" << 1000 << QStringList{"B0 64 07"};
    }

    void encoding()
    {
        QFETCH(QString, path);
        QFETCH(int, value);
        QFETCH(QStringList, expected);
        TestMidiOut device("out");
        // The output has to be started as well as open, since a stopped one queues nothing.
        device.open();
        device.start();
        Channel *channel = device.getChannel(path.toStdString(), true);
        QVERIFY(channel);
        if (channel->value().type == CFValue::Bool)
            channel->setBool(value != 0, true);
        else
            channel->setInt(value, true);
        channel->announce();
        QCOMPARE(hexList(device.pendingMessages()), expected);
    }

    // The delta counts whole steps, and each encoding writes -1 in its own way: 64 - 1 = 0x3F, 128
    // - 1 = 0x7F, 64 + 1 = 0x41 or plain 1.
    void steps_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("delta");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("[bo] -1") << "1/cc7[bo]" << -1.0 << QStringList{"B0 07 3F"};
        QTest::newRow("[2s] -1") << "1/cc7[2s]" << -1.0 << QStringList{"B0 07 7F"};
        QTest::newRow("[sb] -1") << "1/cc7[sb]" << -1.0 << QStringList{"B0 07 41"};
        QTest::newRow("[sb2] -1") << "1/cc7[sb2]" << -1.0 << QStringList{"B0 07 01"};
        // Fractions are cut off towards zero, and the resulting step of 0 is still sent, as the
        // middle value 0x40.
        QTest::newRow("0.9 is no step") << "1/cc7[bo]" << 0.9 << QStringList{"B0 07 40"};
        QTest::newRow("absolute ignores steps") << "1/cc7" << -1.0 << QStringList();
        QTest::newRow("14 bits ignores steps") << "1/cc7[hr]" << -1.0 << QStringList();
        // Steps are limited to 63 either way, so +200 gives 64 + 63 = 0x7F and -200 gives 64 - 63
        // = 1. In [2s] the lower limit is 128 - 63 = 65, or 0x41.
        QTest::newRow("[bo] +200 clamps") << "1/cc7[bo]" << 200.0 << QStringList{"B0 07 7F"};
        QTest::newRow("[bo] -200 clamps") << "1/cc7[bo]" << -200.0 << QStringList{"B0 07 01"};
        QTest::newRow("[2s] -200 clamps") << "1/cc7[2s]" << -200.0 << QStringList{"B0 07 41"};
        QTest::newRow("[sb] -200 clamps") << "1/cc7[sb]" << -200.0 << QStringList{"B0 07 7F"};
        QTest::newRow("[sb2] +200 clamps") << "1/cc7[sb2]" << 200.0 << QStringList{"B0 07 7F"};
        QTest::newRow("[sb2] -200 clamps") << "1/cc7[sb2]" << -200.0 << QStringList{"B0 07 3F"};
        QTest::newRow("omni step") << "omni/cc7[bo]" << 1.0 << QStringList();
    }

    void steps()
    {
        QFETCH(QString, path);
        QFETCH(double, delta);
        QFETCH(QStringList, expected);
        TestMidiOut device("out");
        device.open();
        device.start();
        Channel *channel = device.getChannel(path.toStdString(), true);
        channel->emitRelative(delta);
        QCOMPARE(hexList(device.pendingMessages()), expected);
    }

    void stoppedOutputsAndEchoes()
    {
        TestMidiOut device("out");
        device.open();
        Channel *channel = device.getChannel("1/cc7[bo]", true);
        // The device is open but not started, so neither a value nor a step may reach its queue.
        channel->setInt(5, true);
        channel->announce();
        channel->emitRelative(1.0);
        QCOMPARE(device.pendingMessageCount(), std::size_t(0));
        device.start();
        // With the echo flag set, emitting the value queues nothing, while a relative step still
        // goes out as 64 + 1 = 0x41.
        channel->setInputEcho(true);
        channel->emitValue(channel->value());
        QCOMPARE(device.pendingMessageCount(), std::size_t(0));
        channel->emitRelative(1.0);
        QCOMPARE(hexList(device.pendingMessages()), QStringList{"B0 07 41"});
    }

    void mergedDevicesComeAndGo()
    {
        MidiService service(true);
        CFInstallable<MidiService>::install(&service);
        // The merged devices exist between start and stop, so callers have to expect null before
        // and after.
        QVERIFY(!service.virtualInputDevice());
        service.start();
        QVERIFY(service.isStarted());
        QVERIFY(service.virtualInputDevice() && service.virtualOutputDevice());
        QCOMPARE(QString::fromStdString(service.virtualInputDevice()->url()), QString("/midiin/all"));
        QCOMPARE(QString::fromStdString(service.virtualInputDevice()->displayName()), QString("Midi Input"));
        QCOMPARE(service.virtualInputDevice()->feedbackDevice(), service.virtualOutputDevice());
        // While merging is on, the merged input is offered and the single port is not, although
        // the port is registered.
        TestMidiIn port("Port A");
        QVERIFY(service.virtualInputDevice()->isAvailable());
        QVERIFY(!port.isAvailable());
        service.stop();
        QVERIFY(!service.virtualInputDevice() && !service.virtualOutputDevice());

        // With false the roles swap: the same port becomes available as soon as this service is
        // installed and started, and the merged input still exists but is not offered.
        MidiService direct(false);
        CFInstallable<MidiService>::install(&direct);
        direct.start();
        QVERIFY(port.isAvailable());
        QVERIFY(!direct.virtualInputDevice()->isAvailable());
    }

    void mergedInputDecodesCopies()
    {
        MidiService service(true);
        CFInstallable<MidiService>::install(&service);
        service.start();
        TestMidiIn port("Port A");
        port.open();
        // Made on the merged input, the channel appears on the registered port too.
        Channel *merged = service.virtualInputDevice()->getChannel("1/cc7", true);
        QVERIFY(port.getChannel("1/cc7", false));
        QCOMPARE(QString::fromStdString(merged->name()), QString("Midi 1/cc7"));
        port.queueMessage(bytes("b00740"));
        // A malformed message is not passed on either.
        port.queueMessage(bytes("b007c0"));
        // Draining the port decodes its messages and puts copies into the queue of the merged
        // input. That queue has to be drained separately before the merged channel changes.
        port.processPendingInput();
        // One message and not two: 0xC0 is above 127, so the malformed one was left behind at the
        // port.
        QCOMPARE(service.virtualInputDevice()->pendingMessageCount(), std::size_t(1));
        service.virtualInputDevice()->processPendingInput();
        QCOMPARE(merged->value().intValue, 64);
        QCOMPARE(port.getChannel("1/cc7", false)->value().intValue, 64);
    }

    void mergedOutputForwardsInStartOrder()
    {
        MidiService service(true);
        CFInstallable<MidiService>::install(&service);
        service.start();
        MidiVirtualAllOutDevice *merged = service.virtualOutputDevice();
        TestMidiOut second("second");
        TestMidiOut first("first");
        second.open();
        first.open();
        Channel *channel = merged->getChannel("1/cc7", true);
        QCOMPARE(QString::fromStdString(channel->name()), QString("Midi 1/cc7 (out)"));
        channel->setInt(100, false);
        channel->announce();
        // No output has started yet, and the merged device sends nothing itself, so the value is
        // just held until an output takes it over.
        QCOMPARE(merged->pendingMessageCount(), std::size_t(0));
        second.start();
        first.start();
        QCOMPARE(merged->outputs(), (std::vector<MidiOutDevice *>{&second, &first}));
        // Each took over the merged value once when it started.
        QCOMPARE(hexList(second.pendingMessages()), QStringList{"B0 07 64"});
        // The values taken over at the start are removed, so that the lists below hold nothing but
        // the next change.
        second.processPendingInput();
        first.processPendingInput();
        channel->setInt(101, false);
        channel->announce();
        QCOMPARE(hexList(second.pendingMessages()), QStringList{"B0 07 65"});
        QCOMPARE(hexList(first.pendingMessages()), QStringList{"B0 07 65"});
        QCOMPARE(merged->pendingMessageCount(), std::size_t(0));
        // Stopping takes an output off the merged device's list, so later changes no longer go to
        // it.
        second.stop();
        QCOMPARE(merged->outputs(), std::vector<MidiOutDevice *>{&first});
    }

    void startingTakesOverTheMergedValues_data()
    {
        QTest::addColumn<bool>("onlineBeforeStart");
        QTest::newRow("offline") << false;
        QTest::newRow("already online") << true;
    }

    void startingTakesOverTheMergedValues()
    {
        QFETCH(bool, onlineBeforeStart);
        MidiService service(true);
        CFInstallable<MidiService>::install(&service);
        service.start();
        // Controllers 0 to 9 get the values 1 to 10 before the output exists, so they can reach it
        // only by being taken over.
        for (int cc = 0; cc < 10; ++cc)
            service.virtualOutputDevice()->getChannel(midiCCPath(1, 0, cc), true)->setInt(cc + 1, false);
        TestMidiOut output("out");
        output.open();
        // Going online must not send the values yet. Otherwise an output that was online already
        // would get them twice, 20 messages instead of 10.
        if (onlineBeforeStart)
            output.setOnlineStatus(1);
        QCOMPARE(output.pendingMessageCount(), std::size_t(0));
        output.start();
        QCOMPARE(output.pendingMessageCount(), std::size_t(10));
        QCOMPARE(hexList(output.pendingMessages()).first(), QString("B0 00 01"));
        // Back online after a loss: the values once more.
        output.processPendingInput();
        // The change from offline to online starts the transfer again. The queue was emptied
        // before, so the 10 messages counted next are new ones.
        output.setOnlineStatus(0);
        output.setOnlineStatus(1);
        QCOMPARE(output.pendingMessageCount(), std::size_t(10));
    }

    void outputsOutliveTheMergedOutput()
    {
        // Held by pointer so that the service can be stopped and deleted while the output is still
        // alive.
        auto service = std::make_unique<MidiService>(true);
        CFInstallable<MidiService>::install(service.get());
        service->start();
        service->virtualOutputDevice()->getChannel("1/cc7", true)->setInt(3, false);
        TestMidiOut output("out");
        output.open();
        output.start();
        service->stop();
        // No merged output any more: syncing, going online and stopping find none.
        output.setOnlineStatus(0);
        output.setOnlineStatus(1);
        output.stop();
        output.start();
        Channel *own = output.getChannel("1/cc8", true);
        // Empties whatever the restart may have queued, so that the message for controller 8
        // stands alone in the check.
        output.processPendingInput();
        own->setInt(9, false);
        own->announce();
        QCOMPARE(hexList(output.pendingMessages()), QStringList{"B0 08 09"});
        // Deleting the service empties the installed slot.
        service.reset();
        QVERIFY(!CFInstallable<MidiService>::installed());
    }

    void defaultChannel()
    {
        TestMidiIn device("in");
        Channel *channel = defaultChannelForDevice(&device);
        QVERIFY(channel);
        QCOMPARE(QString::fromStdString(channel->path()), QString("1/cc1"));
        // The first call creates 1/cc1 and the second finds it again, so asking repeatedly adds no
        // further channels.
        QCOMPARE(defaultChannelForDevice(&device), channel);
        QCOMPARE(device.channels().size(), std::size_t(1));
    }
};

KORVALITE_TEST_MAIN(TestMidi)
#include "tst_midi.moc"
