// Arbitrary bytes cut into MIDI messages and decoded by an input device (its
// channels created on input, a URL observer listening, the merged input
// getting copies), then read as values and relative steps written into the
// channels of a started output. Every message left queued, on the merged
// input and on the output, must be a status byte followed by data bytes below
// 0x80 (or a whole system exclusive message); nothing may crash or leak.
#include "control/devices/midi/midichannel.h"
#include "control/devices/midi/mididevice.h"
#include "control/devices/midi/midioutdevice.h"
#include "control/devices/midi/midiservice.h"
#include "core/cfvalue.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

class FuzzMidiIn : public MidiInDevice
{
public:
    FuzzMidiIn() : MidiInDevice("fuzz in") { setAutoCreateChannels(true); }
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void refreshConnection() override {}
};

class FuzzMidiOut : public MidiOutDevice
{
public:
    FuzzMidiOut() : MidiOutDevice("fuzz out") {}
    bool doOpen() override { return true; }
    void doClose() override {}
    void refreshConnection() override {}
};

class UrlListener : public CFUrlEventObserver<ControlDevice>
{
public:
    std::size_t heard = 0;
};

// Paths of every kind of output channel, omni and the edges of the tables among them.
const char *const OutputPaths[] = {"1/cc7", "16/cc127", "omni/cc7", "1/cc7[hr]", "2/cc100[hr]", "1/cc7[bo]",
    "1/cc7[2s]", "1/cc7[sb]", "1/cc7[sb2]", "omni/cc9[bo]", "1/C3", "3/G8+", "1/pb", "16/cat", "1/pc",
    "2/pat_C-2", "clock", "timecode/hours", "omni/pb"};

void checkQueue(const MidiDevice &device)
{
    for (const MidiMessage &message : device.pendingMessages()) {
        if (!isWellFormedMidiMessage(message))
            std::abort();
    }
}

void writeSeeds(const QString &folder)
{
    // Hex: control change, note, program change; full and quarter-frame time
    // code with a song position; note 200, a relative controller, a clock and
    // then output values.
    const char *const seeds[] = {"03b0074003903c7f02c005", "0af07f7f0101211e0f0af702f17e03f21001",
        "0390c84003b0284101f800ff05ff807f10c17fff"};
    int index = 0;
    for (const char *seed : seeds) {
        QFile file(QDir(folder).filePath(QStringLiteral("seed%1").arg(index++)));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::fromHex(seed));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "minimal");
    static QApplication application(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalite"));
    QCoreApplication::setApplicationName(QStringLiteral("fuzz"));
    qInstallMessageHandler(&quiet);
    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One set of devices for the whole run, as in the program: channels
    // pile up across inputs like a long session's.
    static MidiService *service = [] {
        auto *made = new MidiService(true);
        CFInstallable<MidiService>::install(made);
        made->start();
        return made;
    }();
    static FuzzMidiIn *input = [] {
        auto *made = new FuzzMidiIn;
        made->open();
        made->start();
        return made;
    }();
    static UrlListener *listener = [] {
        auto *made = new UrlListener;
        input->CFUrlEventProducer<ControlDevice>::addObserver(made,
            [made](ControlDevice &, const std::string &) { ++made->heard; });
        return made;
    }();
    static FuzzMidiOut *output = [] {
        auto *made = new FuzzMidiOut;
        made->open();
        made->start();
        return made;
    }();
    (void)listener;

    // Messages: a length byte (0..11), then that many bytes.
    std::size_t i = 0;
    while (i < size) {
        const std::size_t length = data[i] % 12;
        ++i;
        if (length > size - i)
            break;
        input->queueMessage(MidiMessage(data + i, data + i + length));
        i += length;
        if (length == 0 && i < size && data[i] == 0xFF) {
            ++i;
            break; // the rest drives the output
        }
    }
    input->trigger();
    checkQueue(*service->virtualInputDevice());
    service->virtualInputDevice()->trigger();

    // Values and steps: a path byte, then two bytes of a signed value.
    while (i + 3 <= size) {
        const std::size_t pathIndex = data[i] % (sizeof(OutputPaths) / sizeof(OutputPaths[0]));
        const int value = int(std::int16_t(std::uint16_t(data[i + 1]) << 8 | data[i + 2])) * ((data[i] & 0x80) ? 3 : 1);
        Channel *channel = output->getChannel(OutputPaths[pathIndex], true);
        if (channel) {
            if (data[i] & 0x40)
                channel->emitRelative(value / 7.0);
            else if (channel->value().type == CFValue::Bool)
                channel->setBool(value & 1, true);
            else if (channel->value().type == CFValue::Double)
                channel->setDouble(value, true);
            else
                channel->setInt(value, true);
            channel->announce();
        }
        // The merged output forwards to the started output as well.
        if (Channel *merged = service->virtualOutputDevice()->getChannel(OutputPaths[pathIndex], true)) {
            merged->setInt(value, true);
            merged->announce();
        }
        i += 3;
    }
    checkQueue(*output);
    output->trigger();
    return 0;
}
