// The port watcher of the ALSA sequencer over a scripted announce port: the
// sequencer tells a port's address only, and a port that went can no longer
// be looked up, so the watcher must name each departure from what it learnt
// while the port was there.
#include "platform/rtmidi/alsaportwatcher.h"
#include "platform/rtmidi/fakemidiports.h"
#include "tests/support/testmain.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include <RtMidi.h>
#include <alsa/asoundlib.h>

#include <mutex>

namespace {

using Address = std::pair<int, int>;

// A missing part reads as 0, so "130" gives (130, 0) and an empty text (0, 0).
Address parseAddress(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}

// "130:0=Pad" per port.
FakeSequencerPort::Ports parsePorts(const QStringList &ports)
{
    FakeSequencerPort::Ports parsed;
    for (const QString &port : ports) {
        // Splits at the first '=', so the name after it may hold colons, spaces and further '='
        // signs.
        const int equals = port.indexOf(QLatin1Char('='));
        parsed[parseAddress(port.left(equals))] = port.mid(equals + 1).toStdString();
    }
    return parsed;
}

// "exit 130:0", "start 130:0", "change 130:0", "client 130", "overrun".
SequencerAnnouncement parseAnnouncement(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    const QString kind = parts.value(0);
    // "overrun" has no second word and gets the address (0, 0); "client 130" gets port 0.
    const Address address = parseAddress(parts.value(1));
    SequencerAnnouncement announcement;
    announcement.client = address.first;
    announcement.port = address.second;
    // Any word not matched below becomes an overrun, so a misspelt kind in a row is not reported
    // as such.
    if (kind == QLatin1String("start"))
        announcement.kind = SequencerAnnouncement::PortStart;
    else if (kind == QLatin1String("exit"))
        announcement.kind = SequencerAnnouncement::PortExit;
    else if (kind == QLatin1String("change"))
        announcement.kind = SequencerAnnouncement::PortChange;
    else if (kind == QLatin1String("client"))
        announcement.kind = SequencerAnnouncement::ClientExit;
    else
        announcement.kind = SequencerAnnouncement::Overrun;
    return announcement;
}

// What the watcher told, "+name" or "-name", in order.
class Told
{
public:
    // The callback keeps a pointer to this object, so a Told must outlive the watcher it is given
    // to. Both tests declare it before the watcher for that reason.
    MidiPortAnnouncement callback()
    {
        return [this](const std::string &name, bool appeared) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_told << (appeared ? QStringLiteral("+") : QStringLiteral("-")) + QString::fromStdString(name);
        };
    }
    // Returns a copy made under the lock, so the test can look at it while further reports come
    // in.
    QStringList list() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_told;
    }

private:
    // Mutable so that the const list() can lock it too.
    mutable std::mutex m_mutex;
    QStringList m_told;
};

} // namespace

// Checks the watcher twice: against scripted rows through a fake port, and against the machine's
// own sequencer where there is one.
class TestAlsaPortWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `before` holds the ports present when the watcher starts, `after` those its later lookups
    // find, and `told` the exact reports in order.
    void departuresAreNamed_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("announcements");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("told");
        const QString pad = QStringLiteral("Pad:Pad MIDI 1 130:0");
        QTest::newRow("a port that went, by the name it had")
            << QStringList{"130:0=" + pad} << QStringList{"exit 130:0"} << QStringList{} << QStringList{"-" + pad};
        QTest::newRow("a port that came, by its name")
            << QStringList{} << QStringList{"start 130:0"} << QStringList{"130:0=" + pad} << QStringList{"+" + pad};
        // The ports are the same before and after, so comparing two listings would show nothing;
        // the announcements alone must bring out both reports.
        QTest::newRow("re-seated between two listings")
            << QStringList{"130:0=" + pad} << QStringList{"exit 130:0", "start 130:0"} << QStringList{"130:0=" + pad}
            << QStringList{"-" + pad, "+" + pad};
        // Port 131:0 belongs to another client and must not be reported.
        QTest::newRow("a client's end takes each of its ports")
            << QStringList{"130:0=Desk:A 130:0", "130:1=Desk:B 130:1", "131:0=Pad:C 131:0"}
            << QStringList{"client 130"} << QStringList{"131:0=Pad:C 131:0"}
            << QStringList{"-Desk:A 130:0", "-Desk:B 130:1"};
        // Which ports went meanwhile is unknown: each counts as gone.
        QTest::newRow("dropped announcements")
            << QStringList{"130:0=Desk:A 130:0", "131:0=Pad:C 131:0"} << QStringList{"overrun"}
            << QStringList{"131:0=Pad:C 131:0", "132:0=Keys:D 132:0"}
            << QStringList{"-Desk:A 130:0", "-Pad:C 131:0", "+Pad:C 131:0", "+Keys:D 132:0"};
        // By the time of the lookup the port has no name to give, so neither its start nor its
        // exit is told.
        QTest::newRow("a port gone before it was looked up")
            << QStringList{} << QStringList{"start 133:0", "exit 133:0"} << QStringList{} << QStringList{};
        // Only the new name is told; no departure is expected for the old one.
        QTest::newRow("a renamed port, by its new name")
            << QStringList{"130:0=Pad:Old 130:0"} << QStringList{"change 130:0"} << QStringList{"130:0=Pad:New 130:0"}
            << QStringList{"+Pad:New 130:0"};
    }

    void departuresAreNamed()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, announcements);
        QFETCH(QStringList, after);
        QFETCH(QStringList, told);
        // A last port that appears tells when the watcher went through all.
        const QString last = QStringLiteral("Last:port 200:0");
        // Goes into `after` as well as into the script, since its name has to be found when the
        // announcement is handled. Being announced last, its report marks that the earlier ones
        // are through, also in rows that expect no report at all.
        after << "200:0=" + last;
        announcements << QStringLiteral("start 200:0");
        Told heard;
        {
            auto port = std::make_unique<FakeSequencerPort>(parsePorts(before));
            // The watcher takes over the port, so this plain pointer is good only while the
            // watcher lives, within this block.
            FakeSequencerPort *sequencer = port.get();
            // Must be built while the fake still lists `before`: that is where the names of
            // departing ports come from. Only then may `after` take its place, and the
            // announcements follow last.
            AlsaPortWatcher watcher(std::move(port), heard.callback());
            // As the watcher will find them when it looks the ports up.
            sequencer->setPorts(parsePorts(after));
            for (const QString &announcement : announcements)
                sequencer->push(parseAnnouncement(announcement));
            // The minute is an upper bound; the wait ends as soon as the report is there.
            QTRY_VERIFY_WITH_TIMEOUT(heard.list().contains("+" + last), 60000);
        }
        // Read after the block has destroyed the watcher. The whole list is compared, so a surplus
        // or misordered report fails as well as a missing one.
        QStringList result = heard.list();
        result.removeAll("+" + last);
        QCOMPARE(result, told);
    }

    // A port of another client of the sequencer appears and goes: both are
    // told by the name the MIDI library lists the port by.
    void realSequencer()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
            QSKIP("no ALSA sequencer (/dev/snd/seq) on this machine");
        std::unique_ptr<SequencerAnnouncements> source = openSequencerAnnouncements();
        QVERIFY(source);
        Told heard;
        // Watches before the other client creates its port, so that the port arrives as an
        // announcement and not as part of the first listing.
        AlsaPortWatcher watcher(std::move(source), heard.callback());
        snd_seq_t *other = nullptr;
        QVERIFY(snd_seq_open(&other, "default", SND_SEQ_OPEN_DUPLEX, 0) >= 0);
        snd_seq_set_client_name(other, "Watched Desk");
        // Readable and open to subscription, which is what makes it an input port in RtMidi's
        // listing.
        const int port = snd_seq_create_simple_port(other, "Faders",
            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, SND_SEQ_PORT_TYPE_MIDI_GENERIC);
        QVERIFY(port >= 0);
        std::string listed;
        {
            // The listed name carries more than client and port name, so it is found by its
            // beginning (rfind at position 0) and then used in full. The block closes this extra
            // client again.
            RtMidiIn library(RtMidi::LINUX_ALSA, "RtMidi Test Client");
            for (unsigned int i = 0; i < library.getPortCount(); ++i) {
                if (library.getPortName(i).rfind("Watched Desk:Faders", 0) == 0)
                    listed = library.getPortName(i);
            }
        }
        QVERIFY(!listed.empty());
        const QString name = QString::fromStdString(listed);
        QTRY_VERIFY_WITH_TIMEOUT(heard.list().contains("+" + name), 60000);
        // Deletes the port alone while its client stays open, so the departure comes from the
        // port's exit and not from the client's end.
        snd_seq_delete_simple_port(other, port);
        QTRY_VERIFY_WITH_TIMEOUT(heard.list().contains("-" + name), 60000);
        snd_seq_close(other);
    }
};

// The class with Q_OBJECT stands in a .cpp, so the code moc generates for it has to be included at
// the end.
KORVALITE_TEST_MAIN(TestAlsaPortWatcher)
#include "tst_alsaportwatcher.moc"
