/*
 * Runs the Blackmagic camera service and its sources against a fake DeckLink driver, so no card is
 * needed. A typical case adds a described card to the driver, opens a source by a url ending in
 * the card's topological id, calls start() and then acquire(), hands over a frame with deliver()
 * and calls tick() before it looks at the bitmap. Frames come in on a thread of their own, while
 * tick() and the checks run on the test's thread. The BlackmagicSystem singleton is the state the
 * cases have in common, and it is deleted after each of them.
 */
#include "inputs/avfoundationcamerasourceservice.h"
#include "inputs/blackmagiccamerasource.h"

#include "core/attribute.h"
#include "core/attributekeys.h"
#include "media/bitmap/korbitmap.h"
#include "platform/decklink/blackmagicsystem.h"
#include "platform/decklink/blackmagicvideoinput.h"
#include "platform/decklink/fakedecklink.h"
#include "platform/v4l2/avfoundationsystem.h"
#include "platform/v4l2/testcamera.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QSettings>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <linux/videodev2.h>

#include <memory>
#include <thread>

namespace {

// Both modes have the same 1920 x 1080 raster and differ in scan. A switch between them therefore
// leaves the height attribute at 1080 while the bitmap shown goes from 1080 rows to 540.
const BMDDisplayMode mode1080p25 = deckLinkFourCC('H', 'p', '2', '5');
const BMDDisplayMode mode1080i50 = deckLinkFourCC('H', 'i', '5', '0');

// Size and pixel format are fixed; the field dominance is a parameter because it decides whether a
// source shows whole frames or a single field.
FakeDeckLinkMode makeMode(const std::string &name, BMDDisplayMode id, BMDFieldDominance dominance)
{
    FakeDeckLinkMode mode;
    mode.name = name;
    mode.displayMode = id;
    mode.width = 1920;
    mode.height = 1080;
    mode.fieldDominance = dominance;
    mode.formats = {bmdFormat8BitYUV};
    return mode;
}

// A source opens in the first mode of the list, so interlacedFirst lets a case begin in 1080i50
// without changing the format first. The two connection bits become the entries "SDI" and "HDMI"
// of the source's connection attribute.
FakeDeckLinkCard makeCard(const std::string &name, std::int64_t id, bool interlacedFirst = false)
{
    FakeDeckLinkCard card;
    card.name = name;
    card.topologicalId = id;
    card.connectionBits = bmdVideoConnectionSDI | bmdVideoConnectionHDMI;
    card.modes = {makeMode("1080p25", mode1080p25, bmdProgressiveFrame),
                  makeMode("1080i50", mode1080i50, bmdUpperFieldFirst)};
    if (interlacedFirst)
        std::swap(card.modes[0], card.modes[1]);
    return card;
}

// A 4:2:2 frame whose row r holds the byte r & 0xff.
FakeDeckLinkFrame numberedRows(long width, long height, BMDFrameFlags flags = 0)
{
    FakeDeckLinkFrame frame;
    frame.width = width;
    frame.height = height;
    // 4:2:2 takes two bytes a pixel, and the rows carry no padding: 1920 pixels make 3840 bytes.
    frame.rowBytes = width * 2;
    frame.pixelFormat = bmdFormat8BitYUV;
    frame.flags = flags;
    frame.bytes.resize(std::size_t(frame.rowBytes * height));
    // The byte wraps every 256 rows, so row 1079 holds 1079 - 4 * 256 = 55.
    for (long r = 0; r < height; ++r)
        std::fill_n(frame.bytes.begin() + r * frame.rowBytes, frame.rowBytes, static_cast<unsigned char>(r & 0xff));
    return frame;
}

// Delivers from a thread of its own, as the card's capture thread does.
bool deliver(FakeDeckLinkDriver &driver, const std::shared_ptr<FakeDeckLinkCard> &card, const FakeDeckLinkFrame &frame)
{
    bool delivered = false;
    std::thread capture([&] { delivered = driver.deliverFrame(card, frame); });
    // Joining before the return makes the plain bool readable without a lock, and means the driver
    // has finished with the frame when the caller goes on to tick().
    capture.join();
    return delivered;
}

// Moves a source on to the next frame time. The clock is static, so it runs on across cases: it
// starts at the local time of the first call and gains 16 ms a call, which gives each call a later
// time than the one before however fast the cases run.
void tick(MediaSource &source)
{
    static boost::posix_time::ptime time = VisualSource::localTimeNow();
    time += boost::posix_time::milliseconds(16);
    source.setFrameTime(time);
}

// Counts a source's change notifications. The callback captures this, so a counter has to stay
// where it was built; the cases declare it after the source, and it is destroyed first.
class ChangeCounter : public CFObjectObserver<MediaSource>
{
public:
    explicit ChangeCounter(MediaSource &source)
    {
        // The base is named to pick the observer list for changes of the source itself.
        source.CFObservableObject<MediaSource>::addObserver(this, [this](MediaSource &) { ++changes; });
    }
    int changes = 0;
};

// Counts the frame notifications of a source, and separately those that carry no bitmap, as
// happens when the field dominance is not one the source can show. The cases read the counts after
// deliver() has joined its thread.
class FrameCounter : public CFObjectObserver<CameraSource::FrameNotifier>
{
public:
    explicit FrameCounter(CameraSource &source)
    {
        source.frameNotifier().addObserver(this, [this](CameraSource::FrameNotifier &n) {
            ++frames;
            if (!n.bitmap())
                ++empty;
        });
    }
    int frames = 0;
    int empty = 0;
};

// Gives null for an empty pointer or another kind of source. The result is borrowed: it dangles
// once the last shared_ptr to the source is gone.
BlackmagicCameraSource *asBlackmagic(const std::shared_ptr<CameraSource> &source)
{
    return dynamic_cast<BlackmagicCameraSource *>(source.get());
}

} // namespace

class TestBlackmagicCamera : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each case and each data row. The source, service and driver are
    // locals of the case and are destroyed by then, so nothing of theirs still uses the singleton
    // when it goes.
    void cleanup() { BlackmagicSystem::deleteInstance(); }

    void withoutDriverNothingIsListed()
    {
        // Created before the service, so that a message logged by its constructor would be caught
        // too.
        LogCapture log;
        BlackmagicCameraSourceService service;
        QVERIFY(!service.isAvailable());
        QVERIFY(service.listSources().empty());
        QVERIFY(!service.openSource("/camera/blackmagic/0"));
        QVERIFY(log.texts().isEmpty());
    }

    // Follows one of two cards through listing, opening, capturing and closing. The service shares
    // a source among those who open the same url, but does not keep it alive itself.
    void listsAndSharesCards()
    {
        FakeDeckLinkDriver driver;
        driver.addCard(makeCard("DeckLink Duo (1)", 101));
        const auto second = driver.addCard(makeCard("DeckLink Duo (2)", 102));
        BlackmagicCameraSourceService service;
        QVERIFY(service.isAvailable());
        const std::vector<CameraSourceInfo> listed = service.listSources();
        QCOMPARE(listed, (std::vector<CameraSourceInfo>{{"DeckLink Duo (1)", "/camera/blackmagic/101"},
                                                        {"DeckLink Duo (2)", "/camera/blackmagic/102"}}));

        std::shared_ptr<CameraSource> source = service.openSource("/camera/blackmagic/102");
        QVERIFY(source);
        // A second open returns the same object, and openedCount() counts sources rather than
        // calls: two opens, one source.
        QCOMPARE(service.openSource("/camera/blackmagic/102"), source);
        QCOMPARE(int(service.openedCount()), 1);
        QVERIFY(source->start());
        QCOMPARE(source->nameAttribute()->value(), std::string("DeckLink Duo (2)"));
        QCOMPARE(attributeToVariant(source->attributeAt(AttributeKeys::PLAYER_NAME)).toString(),
                 QString("Blackmagic Capture"));
        BlackmagicCameraSource *card = asBlackmagic(source);
        QCOMPARE(card->videoConnectionAttribute()->entries(), (std::vector<std::string>{"SDI", "HDMI"}));
        // The expected name is asked of the input, so the check holds whichever connection is the
        // current one.
        QCOMPARE(card->videoConnectionAttribute()->entry(), blackmagicConnectionName(card->input()->currentConnection()));
        QCOMPARE(card->videoFormatAttribute()->entries(), (std::vector<std::string>{"1080p25", "1080i50"}));
        QCOMPARE(card->videoFormatAttribute()->entry(), std::string("1080p25"));
        QCOMPARE(source->attributeAt("VIDEO_FORMAT")->label, std::string("Video Format"));
        QCOMPARE(source->attributeAt("VIDEO_CONNECTION")->label, std::string("Video Connection"));
        QCOMPARE(source->formatAttribute()->value(), std::string("1080p25"));
        QCOMPARE(source->widthAttribute()->value(), 1920);
        QVERIFY(source->acquire());
        QVERIFY(second->streaming);

        // This is the last reference. Dropping it has to end the capture without a release(), and
        // the pointer in card is invalid from here on.
        source.reset();
        QCOMPARE(int(service.openedCount()), 0);
        QVERIFY(!second->streaming);
        std::shared_ptr<CameraSource> again = service.openSource("/camera/blackmagic/102");
        QVERIFY(again);
        // Not started, so this is a new source and not the one closed above.
        QVERIFY(!again->isStarted());
        QVERIFY(!service.openSource("/camera/blackmagic/103"));
    }

    void framesShowOneField_data()
    {
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("rowStep");

        QTest::newRow("1080i: 1920 x 540 of rows 0, 2, 4...") << true << 540 << 2;
        QTest::newRow("1080p: 1920 x 1080") << false << 1080 << 1;
    }

    // With the upper field first the even rows of the frame are shown as a picture of half the
    // height; a progressive frame is shown whole.
    void framesShowOneField()
    {
        QFETCH(bool, interlaced);
        QFETCH(int, height);
        QFETCH(int, rowStep);

        FakeDeckLinkDriver driver;
        const auto card = driver.addCard(makeCard("Capture", 7, interlaced));
        BlackmagicCameraSourceService service;
        std::shared_ptr<CameraSource> source = service.openSource("/camera/blackmagic/7");
        QVERIFY(source && source->start() && source->acquire());
        // A frame time alone gives no picture: until the first frame is delivered there is neither
        // bitmap nor texture.
        tick(*source);
        QVERIFY(!source->currentBitmap());
        QVERIFY(!source->getTexture());

        QVERIFY(deliver(driver, card, numberedRows(1920, 1080)));
        tick(*source);
        KorBitmap *shown = source->currentBitmap();
        QVERIFY(shown);
        QCOMPARE(shown->format, int(KorBitmap::UYVY));
        QCOMPARE(shown->width, 1920);
        QCOMPARE(shown->height, height);
        // Bitmap row n comes from frame row n * rowStep. Row 100 tells the two apart, with byte
        // 200 for the interlaced mode and 100 for the progressive one. The last rows are 539 * 2 =
        // 1078, byte 54, and 1079, byte 55. Rows are found through bytesPerRow, so padding in the
        // bitmap would do no harm.
        for (int row : {0, 1, 2, 100, height - 1})
            QCOMPARE(int(shown->planes[0].data[std::size_t(row) * std::size_t(shown->planes[0].bytesPerRow) + 5]),
                     (row * rowStep) & 0xff);
        // Counts the bitmap shown and not the frame received: 1920 * 2 * 540 = 2073600 bytes for
        // one field, twice that for a whole frame.
        QCOMPARE(source->memorySize(), std::int64_t(1920) * 2 * height);
    }

    void framesThatAreNotShown_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("noSignal");
        // An empty text means that the frame has to be dropped without any message.
        QTest::addColumn<QString>("logged");

        QTest::newRow("another size") << 1280 << false << "BlackMagic error: received frame size differs from configured";
        QTest::newRow("no signal: silently") << 1920 << true << "";
    }

    // Shows a good frame first, then delivers one that must be ignored, and checks that the first
    // is still there, untouched and the only one announced.
    void framesThatAreNotShown()
    {
        QFETCH(int, width);
        QFETCH(bool, noSignal);
        QFETCH(QString, logged);

        FakeDeckLinkDriver driver;
        const auto card = driver.addCard(makeCard("Capture", 7));
        BlackmagicCameraSourceService service;
        std::shared_ptr<CameraSource> source = service.openSource("/camera/blackmagic/7");
        QVERIFY(source && source->start() && source->acquire());
        FrameCounter frames(*source);
        QVERIFY(deliver(driver, card, numberedRows(1920, 1080)));
        tick(*source);
        KorBitmap *before = source->currentBitmap();
        QVERIFY(before);

        LogCapture log;
        FakeDeckLinkFrame frame = numberedRows(width, 720, noSignal ? bmdFrameHasNoInputSource : 0);
        // The no-signal frame gets the configured size, so its flag is the only reason left to
        // drop it.
        if (width == 1920)
            frame = numberedRows(1920, 1080, bmdFrameHasNoInputSource);
        // Row 0 of the good frame holds zeros. Should the second frame be copied into the bitmap
        // in place, the pointer would still match, but byte 0 would read 0xee.
        std::fill(frame.bytes.begin(), frame.bytes.end(), 0xee);
        QVERIFY(deliver(driver, card, frame));
        tick(*source);
        QCOMPARE(source->currentBitmap(), before);
        QCOMPARE(int(before->planes[0].data[0]), 0);
        QCOMPARE(frames.frames, 1);
        if (logged.isEmpty())
            QVERIFY(log.texts().isEmpty());
        else
            QCOMPARE(log.texts().filter(logged).size(), 1);
    }

    void unknownFieldDominanceShowsNothing()
    {
        FakeDeckLinkDriver driver;
        FakeDeckLinkCard described = makeCard("Capture", 7);
        // Zero is neither of the dominances makeCard() uses. It goes into the first mode because
        // that is the one the source opens in. The frame is still accepted and announced, but with
        // no bitmap.
        described.modes[0].fieldDominance = 0;
        const auto card = driver.addCard(described);
        BlackmagicCameraSourceService service;
        std::shared_ptr<CameraSource> source = service.openSource("/camera/blackmagic/7");
        QVERIFY(source && source->start() && source->acquire());
        FrameCounter frames(*source);
        QVERIFY(deliver(driver, card, numberedRows(1920, 1080)));
        tick(*source);
        QCOMPARE(frames.empty, 1);
        QVERIFY(!asBlackmagic(source)->hasFrame());
        QVERIFY(!source->currentBitmap());
    }

    // Changes the format through the attribute, as opposed to setVideoFormat(), while frames are
    // coming in.
    void modeChangeWhileCapturingRestarts()
    {
        FakeDeckLinkDriver driver;
        const auto card = driver.addCard(makeCard("Capture", 7));
        BlackmagicCameraSourceService service;
        std::shared_ptr<CameraSource> source = service.openSource("/camera/blackmagic/7");
        QVERIFY(source && source->start() && source->acquire());
        QVERIFY(deliver(driver, card, numberedRows(1920, 1080)));
        tick(*source);
        QVERIFY(source->currentBitmap());

        ChangeCounter changes(*source);
        setAttributeFromVariant(source->attributeAt("VIDEO_FORMAT"), QString("1080i50"));
        // Only the key is passed, so the new value has to be in the attribute before this call.
        source->onAttributesChanged({"VIDEO_FORMAT"});
        QCOMPARE(changes.changes, 1);
        QCOMPARE(source->formatAttribute()->value(), std::string("1080i50"));
        // The attribute gives the height of the mode, which is 1080 for both; the field shown
        // below has 540 rows.
        QCOMPARE(source->heightAttribute()->value(), 1080);
        QVERIFY(card->streaming);
        QCOMPARE(card->enabledMode, mode1080i50);
        // One start from acquire() and one from the restart.
        QCOMPARE(card->startCount, 2);
        // The picture of the old mode is dropped at once instead of standing until the first frame
        // of the new one.
        QVERIFY(!source->currentBitmap());
        QVERIFY(deliver(driver, card, numberedRows(1920, 1080)));
        tick(*source);
        QCOMPARE(source->currentBitmap()->height, 540);
    }

    // The setters return 0 when the change is made and another value when it is refused. A refusal
    // leaves the attributes as they were and notifies nobody.
    void unknownModeChangesNothing()
    {
        FakeDeckLinkDriver driver;
        const auto card = driver.addCard(makeCard("Capture", 7));
        BlackmagicCameraSourceService service;
        std::shared_ptr<CameraSource> source = service.openSource("/camera/blackmagic/7");
        QVERIFY(source && source->start() && source->acquire());
        ChangeCounter changes(*source);
        BlackmagicCameraSource *capture = asBlackmagic(source);
        // makeCard() offers neither this mode nor the "Composite" connection.
        QVERIFY(capture->setVideoFormat("720p60") != 0);
        QVERIFY(capture->setVideoConnection("Composite") != 0);
        QCOMPARE(changes.changes, 0);
        QCOMPARE(source->formatAttribute()->value(), std::string("1080p25"));
        QCOMPARE(capture->videoFormatAttribute()->entry(), std::string("1080p25"));
        QCOMPARE(source->heightAttribute()->value(), 1080);
        // The capture stopped for the change stays stopped.
        QVERIFY(!card->streaming);

        // An earlier refusal does not block a valid change, which brings the first notification.
        QCOMPARE(capture->setVideoConnection("SDI"), 0);
        QCOMPARE(capture->videoConnectionAttribute()->entry(), std::string("SDI"));
        QCOMPARE(changes.changes, 1);
    }

    void refusedStartIsLogged()
    {
        FakeDeckLinkDriver driver;
        FakeDeckLinkCard described = makeCard("Capture", 7);
        described.startResult = E_FAIL;
        driver.addCard(described);
        BlackmagicCameraSourceService service;
        std::shared_ptr<CameraSource> source = service.openSource("/camera/blackmagic/7");
        // start() succeeds even though the card refuses: its result counts when acquire() starts
        // the streams.
        QVERIFY(source && source->start());
        LogCapture log;
        QVERIFY(!source->acquire());
        QCOMPARE(log.texts().filter("Starting BlackMagic capture failed. Device might be offline ?").size(), 1);
        // A failed acquire() leaves no user behind, so no release() is owed for it.
        QCOMPARE(source->userCount(), 0);
    }

    void snapshotIsBlack()
    {
        FakeDeckLinkDriver driver;
        driver.addCard(makeCard("Capture", 7));
        BlackmagicCameraSourceService service;
        std::shared_ptr<CameraSource> source = service.openSource("/camera/blackmagic/7");
        // Neither start() nor acquire() is needed for a snapshot. The caller owns the bitmap.
        std::unique_ptr<KorBitmap> snapshot(source->snapshot(320, 240));
        QVERIFY(snapshot);
        QCOMPARE(snapshot->format, int(KorBitmap::BGRA8888));
        const std::uint8_t *data = snapshot->planes[0].data;
        // Reads 320 * 240 * 4 = 307200 bytes in one run, alpha included, so the picture is
        // transparent as well as black.
        QVERIFY(std::all_of(data, data + 320 * 240 * 4, [](std::uint8_t b) { return b == 0; }));
    }

    void settingLeavesCardsOut_data()
    {
        QTest::addColumn<bool>("disabled");
        QTest::newRow("default") << false;
        QTest::newRow("disableBlackMagicNativeDriver") << true;
    }

    void settingLeavesCardsOut()
    {
        QFETCH(bool, disabled);
        FakeDeckLinkDriver driver;
        driver.addCard(makeCard("DeckLink Mini Recorder", 5));
        // Keeps the machine's own cameras out of the list, which is compared as a whole below.
        AVFoundationSystem::instance()->setScanDeviceNodes(false);
        V4L2TestCamera webcam("HD Webcam", "usb-1");
        // Written before the install call, whose result depends on it.
        QSettings().setValue("disableBlackMagicNativeDriver", disabled);

        CameraSourceServiceRegistry registry;
        QVERIFY(installAVFoundationCameraService(registry, nullptr));
        QCOMPARE(installBlackmagicCameraService(registry), !disabled);
        registry.refreshSources();
        // The comparison takes order into account: the webcam comes before the card.
        std::vector<CameraSourceInfo> expected{{"HD Webcam", "/camera/avfoundation/usb-1"}};
        if (!disabled)
            expected.push_back({"DeckLink Mini Recorder", "/camera/blackmagic/5"});
        QCOMPARE(registry.sources(), expected);
        // Settings outlive the case, so the key is taken out again for whatever runs next.
        QSettings().remove("disableBlackMagicNativeDriver");
    }
};

KORVALITE_TEST_MAIN(TestBlackmagicCamera)
#include "tst_blackmagiccamera.moc"
