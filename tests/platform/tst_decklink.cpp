// The capture-card layer on an in-memory driver: the driver check, the device
// list, an input's connections, modes and chosen pixel formats, opening,
// the streams, frame delivery on a capture thread and giving everything back.
#include "platform/decklink/blackmagicsystem.h"
#include "platform/decklink/blackmagicvideoinput.h"
#include "platform/decklink/decklinkapi.h"
#include "platform/decklink/fakedecklink.h"

#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <atomic>
#include <thread>

// The pixelFormats() table has a column of this type, and QTest::addColumn() and QFETCH accept
// only types known to Qt's meta-type system. The macro has to stand at global scope, ahead of the
// first use.
Q_DECLARE_METATYPE(std::vector<BMDPixelFormat>)

namespace {

// streams() compares these ids with the mode the fake card was told to enable, so the card
// description and the checks have to share them.
const BMDDisplayMode mode1080p25 = deckLinkFourCC('H', 'p', '2', '5');
const BMDDisplayMode mode1080i50 = deckLinkFourCC('H', 'i', '5', '0');

// The size is 1920 by 1080 whatever the name says, and frame duration, time scale and field
// dominance keep the defaults of FakeDeckLinkMode. A test that needs other values overwrites them
// in the returned copy before the card is added.
FakeDeckLinkMode makeMode(const std::string &name, BMDDisplayMode id, std::vector<BMDPixelFormat> formats)
{
    FakeDeckLinkMode mode;
    mode.name = name;
    mode.displayMode = id;
    mode.width = 1920;
    mode.height = 1080;
    mode.formats = std::move(formats);
    return mode;
}

// Describes a card with two connections and two modes that opens without trouble. Tests change the
// returned copy to break or vary one thing, then hand it to addCard(); the system sees nothing
// before that.
FakeDeckLinkCard makeCard(const std::string &name, std::int64_t id)
{
    FakeDeckLinkCard card;
    card.name = name;
    card.topologicalId = id;
    card.connectionBits = bmdVideoConnectionSDI | bmdVideoConnectionHDMI;
    // HDMI is set as the card's configured connection so that a start on SDI in streams() leaves a
    // visible change.
    card.configuredConnection = bmdVideoConnectionHDMI;
    card.modes = {makeMode("1080p25", mode1080p25, {bmdFormat8BitYUV, bmdFormat8BitBGRA}),
        makeMode("1080i50", mode1080i50, {bmdFormat8BitYUV})};
    card.modes[1].fieldDominance = bmdUpperFieldFirst;
    return card;
}

// Compared as a whole, line break included, so any change to the wording of the thrown text has to
// be made here too.
const char *const noDriverText =
    "A DeckLink iterator could not be created.\nThe DeckLink drivers may not be installed.";

} // namespace

class TestDeckLink : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, also when a check has failed.
    // The system is a single shared instance that keeps its device entries, so without this a row
    // could meet the devices of the row before. noDriver() never gets an instance and devices()
    // has already deleted its own, so the call has to cope with there being none.
    void cleanup() { BlackmagicSystem::deleteInstance(); }

    // No FakeDeckLinkDriver is constructed here, and that alone is what makes the driver absent.
    // The failure arrives as a thrown std::string, not as a std::exception, so callers have to
    // catch that type.
    void noDriver()
    {
        QVERIFY(!BlackmagicSystem::isDeckLinkAvailable());
        try {
            BlackmagicSystem::instance();
            QFAIL("a system was made without a driver");
        } catch (const std::string &text) {
            QCOMPARE(QString::fromStdString(text), QString::fromLatin1(noDriverText));
        }
        // An input of no device opens nothing and streams nothing.
        BlackmagicVideoInput input{BlackmagicDeviceInfo()};
        QCOMPARE(input.open(), int(E_NOINTERFACE));
        QVERIFY(!input.isOpen());
        QCOMPARE(input.startStreams(), int(E_NOINTERFACE));
        QCOMPARE(input.stopStreams(), int(E_NOINTERFACE));
        // With nothing to close the answer is 1, neither 0 for success nor a negative error code.
        // open() uses the same 1 for an input that is already open, as streams() shows.
        QCOMPARE(input.close(), 1);
    }

    // A row expects either a thrown text or a version, not both; system() takes an empty thrown
    // column to mean that instance() must succeed.
    void system_data()
    {
        QTest::addColumn<bool>("information");
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QString>("version");
        QTest::newRow("driver with its version") << true << QString() << "10.8.5";
        QTest::newRow("no API information") << false << "Cannot query info about Decklink." << QString();
    }

    void system()
    {
        QFETCH(bool, information);
        QFETCH(QString, thrown);
        QFETCH(QString, version);
        FakeDeckLinkDriver driver;
        driver.apiInformationAvailable = information;
        // Holds in both rows: availability depends on the driver being there, not on whether its
        // API information can be read. Only instance() fails without that information.
        QVERIFY(BlackmagicSystem::isDeckLinkAvailable());
        try {
            BlackmagicSystem *system = BlackmagicSystem::instance();
            // Reached only when instance() did not throw, so a row that expects an exception fails
            // here rather than passing unnoticed.
            QVERIFY(thrown.isEmpty());
            QCOMPARE(QString::fromStdString(system->versionString()), version);
        } catch (const std::string &text) {
            QCOMPARE(QString::fromStdString(text), thrown);
        }
        // The iterator and the information object were released.
        QCOMPARE(driver.liveReferences(), 0);
    }

    // Follows the reference count through two listings, a release, a repeated release and the end
    // of the system. Three cards go in, but the one without an input is left out, so each listing
    // has two entries.
    void devices()
    {
        FakeDeckLinkDriver driver;
        driver.addCard(makeCard("Capture Duo (1)", 101));
        FakeDeckLinkCard outputOnly = makeCard("Playback Mini", 300);
        outputOnly.hasInput = false;
        driver.addCard(outputOnly);
        // The 70 characters of this name come back as 63 below, because listed names are cut at
        // that length.
        driver.addCard(makeCard(std::string(70, 'n'), 102));
        BlackmagicSystem *system = BlackmagicSystem::instance();

        const std::vector<BlackmagicDeviceInfo> first = system->getInputDevices();
        QCOMPARE(int(first.size()), 2);
        QCOMPARE(QString::fromStdString(first[0].name), QStringLiteral("Capture Duo (1)"));
        QCOMPARE(first[0].topologicalId, std::int64_t(101));
        QCOMPARE(first[1].topologicalId, std::int64_t(102));
        QCOMPARE(int(first[1].name.size()), 63);
        QVERIFY(first[0].device && first[0].input);

        const std::vector<BlackmagicDeviceInfo> second = system->getInputDevices();
        QCOMPARE(int(second.size()), 2);
        for (int i = 0; i < 2; ++i) {
            // The second listing has to recognise known devices and return the same pointers,
            // otherwise an input made from an earlier listing would refer to a different entry
            // from the one the system keeps.
            QCOMPARE(second[i].device, first[i].device);
            QCOMPARE(second[i].input, first[i].input);
        }
        // The kept list does not grow with repeated listings: it holds 2 entries after two calls,
        // not 4.
        QCOMPARE(int(system->devices().size()), 2);
        // Device and input of each listed entry; the second listing's own
        // references and the device without an input went back at once.
        QCOMPARE(driver.liveReferences(), 4);

        // Gives back the device and the input of this entry, so the count falls from 4 to 2, and
        // the entry with id 102 moves to the front.
        system->releaseDevice(first[0]);
        QCOMPARE(int(system->devices().size()), 1);
        QCOMPARE(system->devices()[0].topologicalId, std::int64_t(102));
        QCOMPARE(driver.liveReferences(), 2);
        // A second give-back of the same device has nothing left to release.
        system->releaseDevice(first[0]);
        QCOMPARE(driver.liveReferences(), 2);

        // Done here instead of being left to cleanup(), which runs after the local driver has gone
        // out of scope, when its references can no longer be counted.
        BlackmagicSystem::deleteInstance();
        QCOMPARE(driver.liveReferences(), 0);
    }

    // The bits column is the card's connection mask, listed is what the input should make of it,
    // and current is the connection in force after the selection, whether it was accepted or
    // refused.
    void connections_data()
    {
        QTest::addColumn<qint64>("bits");
        QTest::addColumn<QList<int>>("listed");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("current");
        QTest::newRow("SDI and HDMI, pick HDMI") << qint64(3) << QList<int>{1, 2} << "HDMI" << 0 << 2;
        // A refused name leaves the connection as it was: still 1, the first one listed.
        QTest::newRow("no S-Video on SDI and HDMI")
            << qint64(3) << QList<int>{1, 2} << "S-Video" << int(E_INVALIDARG) << 1;
        // The mask is 127, but bit 64 belongs to no known kind and is dropped from the list,
        // leaving six entries.
        QTest::newRow("every kind, in bit order")
            << qint64(63 | 64) << QList<int>{1, 2, 4, 8, 16, 32} << "SVideo" << 0 << 32;
        // The mask 12 lists 4 and 8, so the input starts on 4 and the selection moves it to 8.
        QTest::newRow("optical") << qint64(4 | 8) << QList<int>{4, 8} << "Component" << 0 << 8;
    }

    void connections()
    {
        QFETCH(qint64, bits);
        QFETCH(QList<int>, listed);
        QFETCH(QString, selected);
        QFETCH(int, result);
        QFETCH(int, current);
        FakeDeckLinkDriver driver;
        FakeDeckLinkCard card = makeCard("Capture", 7);
        card.connectionBits = bits;
        driver.addCard(card);
        BlackmagicVideoInput input(BlackmagicSystem::instance()->getInputDevices().at(0));
        QCOMPARE(input.open(), 0);
        // The two iterators come from separate calls, so connections() has to hand out the same
        // container each time; returning a fresh copy would pair iterators of different objects.
        QCOMPARE(QList<int>(input.connections().begin(), input.connections().end()), listed);
        // The card is configured for HDMI, which is 2, yet with the mask 3 the input starts on 1.
        // open() takes the first listed connection and not the one the card was set to.
        QCOMPARE(input.currentConnection(), listed.first());
        QCOMPARE(input.selectConnection(selected.toStdString()), result);
        QCOMPARE(input.currentConnection(), current);
    }

    void connectionNames_data()
    {
        QTest::addColumn<int>("bit");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << 1 << "SDI";
        QTest::newRow("2") << 2 << "HDMI";
        QTest::newRow("4") << 4 << "Optical SDI";
        QTest::newRow("8") << 8 << "Component";
        QTest::newRow("16") << 16 << "Composite";
        QTest::newRow("32") << 32 << "SVideo";
        // Both 64 and 0 match none of the six kinds and get this fixed text instead of an error.
        QTest::newRow("64") << 64 << "Unknow";
        QTest::newRow("0") << 0 << "Unknow";
    }

    void connectionNames()
    {
        QFETCH(int, bit);
        QFETCH(QString, name);
        // Needs no driver and no open input, since the name follows from the bit alone.
        // selectConnection() accepts these same names, for instance SVideo for 32.
        QCOMPARE(QString::fromStdString(blackmagicConnectionName(bit)), name);
    }

    // Preference 0 asks for YUV and 1 for RGB. The chosen column holds the expected format code,
    // with 0 meaning that the mode should not be listed at all.
    void pixelFormats_data()
    {
        QTest::addColumn<std::vector<BMDPixelFormat>>("supported");
        QTest::addColumn<int>("preference");
        QTest::addColumn<uint>("chosen");
        const std::vector<BMDPixelFormat> yuvAndBgra{bmdFormat8BitYUV, bmdFormat8BitBGRA};
        // The ten-bit RGB format comes first and 8-bit YUV last, so a choice that simply took the
        // first supported format would fail both rows that use this list.
        const std::vector<BMDPixelFormat> everything{
            bmdFormat10BitRGB, bmdFormat8BitBGRA, bmdFormat8BitARGB, bmdFormat10BitYUV, bmdFormat8BitYUV};
        QTest::newRow("YUV and BGRA, YUV preferred") << yuvAndBgra << 0 << uint(bmdFormat8BitYUV);
        QTest::newRow("YUV and BGRA, RGB preferred") << yuvAndBgra << 1 << uint(bmdFormat8BitBGRA);
        QTest::newRow("all, YUV preferred") << everything << 0 << uint(bmdFormat8BitYUV);
        QTest::newRow("all, RGB preferred") << everything << 1 << uint(bmdFormat8BitBGRA);
        // ARGB is named first, yet BGRA is chosen: between the two RGB formats the rank decides,
        // not the order in which the card supports them.
        QTest::newRow("ARGB and BGRA, YUV preferred")
            << std::vector<BMDPixelFormat>{bmdFormat8BitARGB, bmdFormat8BitBGRA} << 0 << uint(bmdFormat8BitBGRA);
        QTest::newRow("ARGB only") << std::vector<BMDPixelFormat>{bmdFormat8BitARGB} << 0 << uint(bmdFormat8BitARGB);
        // The preference is a wish and not a filter: without any RGB format the mode is still
        // listed, with YUV.
        QTest::newRow("YUV only, RGB preferred")
            << std::vector<BMDPixelFormat>{bmdFormat8BitYUV} << 1 << uint(bmdFormat8BitYUV);
        QTest::newRow("ten-bit only: not listed")
            << std::vector<BMDPixelFormat>{bmdFormat10BitYUV, bmdFormat10BitRGB} << 0 << 0u;
    }

    void pixelFormats()
    {
        QFETCH(std::vector<BMDPixelFormat>, supported);
        QFETCH(int, preference);
        QFETCH(uint, chosen);
        FakeDeckLinkDriver driver;
        FakeDeckLinkCard card = makeCard("Capture", 7);
        // The NTSC mode supports YUV in every row, so the input keeps at least one usable mode and
        // can open even when the first mode is dropped. An input with no modes is refused, as
        // openRefused() shows.
        card.modes = {makeMode("720p50", 1, supported), makeMode("NTSC", 2, {bmdFormat8BitYUV})};
        card.modes[1].width = 720;
        card.modes[1].height = 486;
        card.modes[1].frameDuration = 1001;
        card.modes[1].timeScale = 30000;
        card.modes[1].fieldDominance = bmdLowerFieldFirst;
        driver.addCard(card);
        BlackmagicVideoInput input(BlackmagicSystem::instance()->getInputDevices().at(0));
        // The modes are read during open(), so the preference has to be in place before it.
        input.setPixelFormatPreference(preference);
        QCOMPARE(input.open(), 0);
        const std::vector<BlackmagicDisplayMode> &modes = input.displayModes();
        // The mode with ten-bit formats only is left out of the list, which leaves NTSC alone.
        QCOMPARE(int(modes.size()), chosen ? 2 : 1);
        if (chosen) {
            QCOMPARE(QString::fromStdString(modes[0].name), QStringLiteral("720p50"));
            QCOMPARE(uint(modes[0].pixelFormat), chosen);
        }
        // NTSC is last in both cases: the second of two modes, or the only one.
        const BlackmagicDisplayMode &ntsc = modes.back();
        QCOMPARE(ntsc.displayMode, 2u);
        QCOMPARE(ntsc.width, 720);
        QCOMPARE(ntsc.height, 486);
        QCOMPARE(ntsc.fieldDominance, bmdLowerFieldFirst);
        // The rate is time scale divided by frame duration: 30000 / 1001 is about 29.97003, within
        // the tolerance of 29.97.
        QVERIFY(qAbs(ntsc.frameRate - 29.97f) < 0.001f);
        // After open() the first listed mode is current, which is NTSC when the first mode was
        // dropped.
        QCOMPARE(input.currentDisplayMode().name, modes.front().name);
    }

    // The fault column picks the one thing openRefused() breaks, and logged is the full line
    // expected. Where the line ends in a result, that is the driver's own code, which can differ
    // from what open() returns: without attributes 80000004 is logged and E_FAIL returned.
    void openRefused_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no connection") << "connections" << int(E_FAIL)
                                       << "LOG: BlackMagic error: Could not obtain the list of input ports - result = "
                                          "80000008";
        QTest::newRow("no attributes") << "attributes" << int(E_FAIL)
                                       << "LOG: BlackMagic error: Could not obtain the IDeckLinkAttributes interface - "
                                          "result = 80000004";
        QTest::newRow("no mode") << "modes" << int(E_FAIL)
                                 << "LOG: BlackMagic error: the input Capture offers 0 display modes and 2 "
                                    "connections, it cannot be opened";
        QTest::newRow("no mode iterator")
            << "iterator" << int(E_FAIL)
            << "LOG: BlackMagic error: Could not obtain the video input display mode iterator - result = 80000008";
        // Only the first of the card's two modes has an unreadable name, yet the line reports 0
        // display modes. One failure costs the whole list, not just that mode.
        QTest::newRow("no mode name") << "name" << int(E_FAIL)
                                      << "LOG: BlackMagic error: the input Capture offers 0 display modes and 2 "
                                         "connections, it cannot be opened";
        QTest::newRow("no configuration")
            << "configuration" << int(E_NOINTERFACE)
            << "LOG: BlackMagic error: Could not obtain the IDeckLinkConfiguration interface. Please ensure you are "
               "using latest drivers.";
        // The fake refuses with E_INVALIDARG, logged as 80000003, while open() answers E_FAIL.
        QTest::newRow("callback refused") << "callback" << int(E_FAIL)
                                          << "LOG: BlackMagic error: Could not set callback - result = 80000003";
    }

    void openRefused()
    {
        QFETCH(QString, fault);
        QFETCH(int, result);
        QFETCH(QString, logged);
        FakeDeckLinkDriver driver;
        FakeDeckLinkCard card = makeCard("Capture", 7);
        // The fault goes into the description before addCard(), so the card has it from its first
        // listing on.
        if (fault == "connections")
            card.connectionsReadable = false;
        else if (fault == "attributes")
            card.hasAttributes = false;
        else if (fault == "modes")
            card.modes.clear();
        else if (fault == "iterator")
            card.hasModeIterator = false;
        else if (fault == "name")
            card.modes[0].nameReadable = false;
        else if (fault == "configuration")
            card.hasConfiguration = false;
        else if (fault == "callback")
            card.setCallbackResult = E_INVALIDARG;
        // This handle reaches the card the driver works with, so the test can see what the input
        // did to it. The local card is only the description.
        const auto shared = driver.addCard(card);
        {
            // The inner block ends the input's life before the references are counted.
            BlackmagicVideoInput input(BlackmagicSystem::instance()->getInputDevices().at(0));
            LogCapture log;
            QCOMPARE(input.open(), result);
            // Looks for the line among all those captured, since a refused open() may log others
            // as well; on failure the whole log is printed.
            QVERIFY2(log.texts().contains(logged), qPrintable(log.texts().join('\n')));
            QVERIFY(!input.isOpen());
            QCOMPARE(input.startStreams(), int(E_NOINTERFACE));
            // A refused open() must not leave its callback on the card, or frames could reach an
            // input that is not open.
            QVERIFY(!shared->callback);
            QCOMPARE(input.close(), 1);
        }
        // Only the system's entry still holds references.
        QCOMPARE(driver.liveReferences(), 2);
    }

    // Walks one input through choosing, starting twice and stopping twice. The mode and connection
    // picked differ from the ones open() starts with or the card was configured for, so the checks
    // on the card prove that the choices arrived.
    void streams()
    {
        FakeDeckLinkDriver driver;
        const auto card = driver.addCard(makeCard("Capture", 7));
        BlackmagicVideoInput input(BlackmagicSystem::instance()->getInputDevices().at(0));
        QCOMPARE(input.open(), 0);
        QCOMPARE(input.open(), 1);
        QCOMPARE(input.selectDisplayMode("1080i50"), 0);
        // An unknown mode name is refused and the earlier choice stays, as the next check
        // confirms.
        QCOMPARE(input.selectDisplayMode("1080i60"), int(E_INVALIDARG));
        QCOMPARE(input.currentDisplayMode().displayMode, mode1080i50);
        // Only recorded at this point. startStreams() passes the connection on to the card, which
        // is why streamFailures() sees a refused connection there.
        QCOMPARE(input.selectConnection("SDI"), 0);

        // Created after open(), so the exact list compared below holds only lines from starting
        // and stopping.
        LogCapture log;
        QCOMPARE(input.startStreams(), 0);
        QVERIFY(input.isStreaming());
        QCOMPARE(card->enabledMode, mode1080i50);
        QCOMPARE(card->enabledFormat, bmdFormat8BitYUV);
        QCOMPARE(card->configuredConnection, std::int64_t(bmdVideoConnectionSDI));
        QVERIFY(card->audioDisabled);
        // Starting a running input counts as success but does not reach the card, so startCount
        // stays at 1.
        QCOMPARE(input.startStreams(), 0);
        QCOMPARE(card->startCount, 1);
        QCOMPARE(input.stopStreams(), 0);
        // Unlike a second start, a second stop is an error, and it does not reach the card either:
        // stopCount stays at 1.
        QCOMPARE(input.stopStreams(), int(E_FAIL));
        // Six lines from four calls. Each call first logs what it is about to do, and each
        // repeated call adds a second line saying why nothing was done.
        QCOMPARE(log.texts(),
            QStringList({"LOG: BlackMagic: Starting streams", "LOG: BlackMagic: Starting streams",
                "LOG: BlackMagic: Stream is already running!", "LOG: BlackMagic: Stopping streams",
                "LOG: BlackMagic: Stopping streams", "LOG: BlackMagic: Stream is not running!"}));
        QCOMPARE(card->stopCount, 1);
    }

    // The running column is what isStreaming() should say after the failed call. Here the driver's
    // own code is handed back to the caller: the refused connection gives E_INVALIDARG, where
    // open() would turn a refused callback into E_FAIL.
    void streamFailures_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("logged");
        QTest::newRow("connection") << "connection" << int(E_INVALIDARG) << false
                                    << "LOG: BlackMagic error: Could not set video connection - result = 80000003";
        QTest::newRow("enable") << "enable" << int(E_FAIL) << false
                                << "LOG: BlackMagic error: Could not enable video input - result = 80000008";
        // Failing to switch audio off does not prevent capture: the start answers 0 and the input
        // runs.
        QTest::newRow("audio only logs") << "audio" << 0 << true
                                         << "LOG: BlackMagic error: Could not disable audio input - result = 80000008";
        QTest::newRow("start") << "start" << int(E_FAIL) << false
                               << "LOG: BlackMagic error: Could not start capture - result = 80000008";
        // When the card refuses to stop, the input still counts as streaming, so a later stop can
        // be tried.
        QTest::newRow("stop") << "stop" << int(E_FAIL) << true
                              << "LOG: BlackMagic error: Could not stop capture - result = 80000008";
    }

    void streamFailures()
    {
        QFETCH(QString, call);
        QFETCH(int, result);
        QFETCH(bool, running);
        QFETCH(QString, logged);
        FakeDeckLinkDriver driver;
        FakeDeckLinkCard described = makeCard("Capture", 7);
        if (call == "connection")
            described.setConnectionResult = E_INVALIDARG;
        else if (call == "enable")
            described.enableVideoResult = E_FAIL;
        else if (call == "audio")
            described.disableAudioResult = E_FAIL;
        else if (call == "start")
            described.startResult = E_FAIL;
        else if (call == "stop")
            described.stopResult = E_FAIL;
        const auto card = driver.addCard(described);
        BlackmagicVideoInput input(BlackmagicSystem::instance()->getInputDevices().at(0));
        QCOMPARE(input.open(), 0);
        LogCapture log;
        const int started = input.startStreams();
        // The stop row needs a successful start first; the other rows are judged by the start
        // itself.
        const int answer = call == "stop" ? input.stopStreams() : started;
        QCOMPARE(answer, result);
        QCOMPARE(input.isStreaming(), running);
        QVERIFY2(log.texts().contains(logged), qPrintable(log.texts().join('\n')));
        // In the stop row the input is still streaming when it goes out of scope, so the card is
        // allowed to stop again before that.
        card->stopResult = S_OK;
    }

    // Frames arrive on the card's capture thread; observers read them there,
    // during the call. Closing a running input stops the capture first, so
    // that nothing arrives while the device is given back.
    void frames()
    {
        FakeDeckLinkDriver driver;
        const auto card = driver.addCard(makeCard("Capture", 7));
        {
            BlackmagicVideoInput input(BlackmagicSystem::instance()->getInputDevices().at(0));
            QCOMPARE(input.open(), 0);
            // Written by the observer on the capture thread and read on the test thread, hence
            // atomic.
            std::atomic<int> seen{0};
            std::atomic<long> width{0};
            std::atomic<bool> noSignal{false};
            std::atomic<bool> onCaptureThread{true};
            const std::thread::id testThread = std::this_thread::get_id();
            BlackmagicVideoInput::FrameNotifier &notifier = input.frameNotifier();
            // The address of seen serves only as the key under which the observer is registered,
            // and the same address removes it later.
            notifier.addObserver(&seen, [&](BlackmagicVideoInput::FrameNotifier &n) {
                ++seen;
                width = n.videoFrame->GetWidth();
                noSignal = (n.videoFrame->GetFlags() & bmdFrameHasNoInputSource) != 0;
                // Once false it stays false, so a single call on the wrong thread, or one carrying
                // audio, is still visible after the last frame.
                onCaptureThread = onCaptureThread && std::this_thread::get_id() != testThread
                    && !n.audioPacket;
            });
            FakeDeckLinkFrame frame;
            frame.width = 1920;
            frame.height = 1080;
            frame.rowBytes = 3840;
            // The observer reads only the width and the flags, so 16 bytes are enough in place of
            // 1080 rows of 3840.
            frame.bytes.assign(16, 0x80);
            QVERIFY(!driver.deliverFrame(card, frame)); // not streaming yet
            QCOMPARE(input.startStreams(), 0);

            std::thread capture([&] {
                driver.deliverFrame(card, frame);
                FakeDeckLinkFrame dark = frame;
                dark.width = 720;
                dark.flags = bmdFrameHasNoInputSource;
                driver.deliverFrame(card, dark);
                // A format change reaches the input's callback but is not a frame, so the
                // observer's count stays at 2.
                driver.changeFormat(card, makeMode("1080i50", mode1080i50, {}));
            });
            // Joined before any check, so both frames have been handled and width holds the 720 of
            // the second.
            capture.join();
            QCOMPARE(seen.load(), 2);
            QCOMPARE(width.load(), 720L);
            QVERIFY(noSignal);
            QVERIFY(onCaptureThread);
            // The frame is set only for the duration of the observers' calls; an observer that
            // needs it afterwards has to take what it wants during its call.
            QVERIFY(!notifier.videoFrame);

            notifier.removeObserver(&seen);
            // The card still accepts the frame, as the input goes on streaming without observers.
            QVERIFY(driver.deliverFrame(card, frame));
            QCOMPARE(seen.load(), 2);

            QCOMPARE(input.close(), 0);
            QCOMPARE(card->stopCount, 1);
            QVERIFY(!card->streaming);
            QVERIFY(!card->callback);
            QVERIFY(!driver.deliverFrame(card, frame));
            QCOMPARE(input.close(), 1);
            QCOMPARE(input.startStreams(), int(E_NOINTERFACE));
            // A closed input has given its device back and cannot be opened again; a new input has
            // to be made from a fresh listing.
            QCOMPARE(input.open(), int(E_NOINTERFACE));
        }
        // Frames, modes, configuration, the device and its input: all released.
        QCOMPARE(driver.liveReferences(), 0);
    }

    // An observer may take itself off during its own call; the others still
    // get the frame once.
    void observerRemovesItself()
    {
        FakeDeckLinkDriver driver;
        const auto card = driver.addCard(makeCard("Capture", 7));
        BlackmagicVideoInput input(BlackmagicSystem::instance()->getInputDevices().at(0));
        QCOMPARE(input.open(), 0);
        QCOMPARE(input.startStreams(), 0);
        // Keys in ascending order: the observers are told in key order.
        int counts[3] = {0, 0, 0};
        BlackmagicVideoInput::FrameNotifier &notifier = input.frameNotifier();
        notifier.addObserver(&counts[0], [&](BlackmagicVideoInput::FrameNotifier &) { ++counts[0]; });
        // Removes itself and the next observer in the middle of a delivery. The notifier therefore
        // has to survive changes to its list while it walks it, and must not call an observer that
        // was removed before its turn.
        notifier.addObserver(&counts[1], [&](BlackmagicVideoInput::FrameNotifier &n) {
            ++counts[1];
            n.removeObserver(&counts[1]);
            n.removeObserver(&counts[2]);
        });
        notifier.addObserver(&counts[2], [&](BlackmagicVideoInput::FrameNotifier &) { ++counts[2]; });
        FakeDeckLinkFrame frame;
        frame.width = 2;
        // After this frame the counts are 1, 1 and 0, and after the next 2, 1 and 0, as only the
        // first observer is left.
        QVERIFY(driver.deliverFrame(card, frame));
        QVERIFY(driver.deliverFrame(card, frame));
        QCOMPARE(counts[0], 2);
        QCOMPARE(counts[1], 1);
        QCOMPARE(counts[2], 0);
        QVERIFY(notifier.hasObservers());
    }
};

KORVALITE_TEST_MAIN(TestDeckLink)
#include "tst_decklink.moc"
