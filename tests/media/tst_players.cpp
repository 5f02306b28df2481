#include "audio/audiotrack.h"
#include "core/attributecontainer.h"
#include "core/attributekeys.h"
#include "core/installable.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/movieplayer.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using boost::posix_time::milliseconds;
using boost::posix_time::ptime;

namespace {

// Convertor and handler that count the hand-over's calls instead of touching GL.
struct UploadCounts
{
    int inits = 0;
    int uploads = 0;
    // First byte of every bitmap handed over: the test player writes its frame
    // number there.
    QList<int> frames;
};

class CountingConvertor : public BitmapToTextureConvertor
{
public:
    explicit CountingConvertor(UploadCounts *counts) : m_counts(counts) {}

    bool init(const KorBitmap &bitmap) override
    {
        ++m_counts->inits;
        m_counts->frames << bitmap.planes[0].data[0];
        m_texture = std::make_shared<Texture>();
        m_texture->name = 7;
        m_texture->width = unsigned(bitmap.width);
        m_texture->height = unsigned(bitmap.height);
        return true;
    }
    bool upload(const KorBitmap &bitmap) override
    {
        ++m_counts->uploads;
        m_counts->frames << bitmap.planes[0].data[0];
        return true;
    }
    std::shared_ptr<Texture> texture() override { return m_texture; }

private:
    UploadCounts *m_counts;
    std::shared_ptr<Texture> m_texture;
};

class CountingHandler : public BitmapToTextureHandler
{
public:
    bool supportsPlanarYuv() override { return false; }
    using BitmapToTextureHandler::createConvertor;
    BitmapToTextureConvertor *createConvertor(int) override { return new CountingConvertor(&counts); }
    std::vector<int> acceptedPixelFormats() override { return {10}; }

    UploadCounts counts;
};

class FakeTrack : public AudioTrack
{
public:
    FakeTrack() : AudioTrack(Float32Interleaved, 44100, 2) {}
    double position() override { return trackPosition; }
    void setActive(bool active) override { m_active = active; }
    bool isActive() const override { return m_active; }
    void setOutputParameters(int, int, int) override {}
    void readSamples(float *, int) override {}

    double trackPosition = 0;

private:
    bool m_active = false;
};

// A player over a 20-second, 25 FPS movie whose frames are 2x2 BGRA bitmaps
// carrying their frame number in the first byte. It records what the base asks
// of it.
class TestPlayer : public SimpleMoviePlayer
{
public:
    explicit TestPlayer(const std::string &path) : SimpleMoviePlayer(path, "Test Player")
    {
        setDuration(20);
        m_fpsAttribute->setValue(25);
        setLoopRange(0, 20);
    }

    // The frame shown now: its start time, -1 before the first.
    double currentMediaTime() const override { return m_mediaTime; }
    std::int64_t memorySize() const override { return 0; }
    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override { return m_frame.get(); }

    void showFrameAt(double t) override
    {
        shown << t;
        snapshotModeAtShow << isSnapshotMode();
        if (clockStepMs && clock)
            clock->advanceMs(clockStepMs);
        if (!decodes)
            return;
        const int frame = int(std::floor(t * 25 + 1e-9));
        m_mediaTime = frame / 25.0;
        if (!m_frame)
            m_frame.reset(KorBitmap::create(KorBitmapFormat{KorBitmap::BGRA8888, 2, 2}));
        std::memset(m_frame->planes[0].data, 0x80, std::size_t(m_frame->planes[0].bytesPerRow) * 2);
        m_frame->planes[0].data[0] = std::uint8_t(frame);
    }
    void requestSeek(double position, double ahead) override { requests << qMakePair(position, ahead); }
    void onSeek(double position) override
    {
        seeks << position;
        SimpleMoviePlayer::onSeek(position);
    }

    int audioTrackCount() const override { return int(tracks.size()); }
    AudioTrack *audioTrackAt(int index) const override { return tracks[std::size_t(index)].get(); }

    using MediaWithTimeline::setFinished;

    QList<double> shown;
    QList<bool> snapshotModeAtShow;
    QList<double> seeks;
    QList<QPair<double, double>> requests;
    std::vector<std::unique_ptr<FakeTrack>> tracks;
    bool decodes = true;
    bool activateFails = false;
    // Lets the snapshot's wait run on the test's clock.
    ManualClock *clock = nullptr;
    int clockStepMs = 0;

protected:
    bool activate() override { return !activateFails && SimpleMoviePlayer::activate(); }

private:
    double m_mediaTime = -1;
    std::unique_ptr<KorBitmap> m_frame;
};

class NotificationCounter : public CFObjectObserver<MediaSource>
{
public:
    explicit NotificationCounter(MediaSource &source)
    {
        source.addObserver(this, [this](MediaSource &) { ++count; });
    }
    int count = 0;
};

ptime t0()
{
    return ptime(boost::gregorian::date(2024, 3, 1), milliseconds(0));
}

std::vector<std::string> keys(std::initializer_list<const char *> list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

} // namespace

class TestPlayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void attributes();
    void uploadsByMediaTime();
    void requestSeekAhead_data();
    void requestSeekAhead();
    void seekRequestsAreDecodedAtOnce();
    void audioTrackIsTheClock();
    void deactivateDisablesTracksAndNotifies();
    void finishedHoldsTheLastFrame();
    void seekClearsFinished();
    void loopRangeChange_data();
    void loopRangeChange();
    void applyAttributesSeeksToStoredPosition();
    void snapshotOfTheMiddleFrame();
    void snapshotWithoutFrameIsBlack();
    void snapshotOfSourceThatCannotActivate();

private:
    std::unique_ptr<TestPlayer> makePlayer();

    QTemporaryDir m_dir;
    QString m_movie;
    CountingHandler m_handler;
};

void TestPlayers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_movie = m_dir.filePath("movie.mov");
    QFile file(m_movie);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not decoded by the test player");
    CFInstallable<BitmapToTextureHandler>::install(&m_handler);
}

void TestPlayers::init()
{
    m_handler.counts = UploadCounts();
}

std::unique_ptr<TestPlayer> TestPlayers::makePlayer()
{
    auto player = std::make_unique<TestPlayer>(m_movie.toStdString());
    player->seeks.clear();
    return player;
}

void TestPlayers::attributes()
{
    auto player = makePlayer();
    const auto fps = std::dynamic_pointer_cast<AttributeT<double, NA_DOUBLE>>(player->attributeAt(AttributeKeys::FPS));
    QVERIFY(fps);
    QCOMPARE(fps->label, std::string("FPS"));
    QCOMPARE(fps->defaultValue(), -1.0);
    const auto codec =
        std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(player->attributeAt(AttributeKeys::CODEC_NAME));
    QVERIFY(codec);
    QCOMPARE(codec->label, std::string("Codec"));
    QCOMPARE(codec->value(), std::string("UNKNOWN"));
    QCOMPARE(player->codecName(), std::string("UNKNOWN"));
    QCOMPARE(player->fps(), 25.0);
    const auto type =
        std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(player->attributeAt(AttributeKeys::VISUAL_TYPE));
    QCOMPARE(type->value(), std::string("Movie"));
    for (const char *key : {AttributeKeys::POSITION, AttributeKeys::DURATION, AttributeKeys::LOOP_START,
                            AttributeKeys::LOOP_END, AttributeKeys::SPEED, AttributeKeys::LOOPING_MODE,
                            AttributeKeys::IS_FINISHED, AttributeKeys::IS_PLAYING})
        QVERIFY2(player->attributeAt(key), key);
    QVERIFY(player->audioTrackCount() == 0);
    QCOMPARE(player->currentMediaTime(), -1.0);
}

// The hand-over follows the media time of the shown frame, not the frame time
// stamp (which this player never sets, and which would upload on every tick).
void TestPlayers::uploadsByMediaTime()
{
    auto player = makePlayer();
    QVERIFY(player->start());
    QVERIFY(player->acquire());

    // No frame yet: no texture, no convertor.
    QVERIFY(!player->getTexture());
    QCOMPARE(m_handler.counts.inits, 0);

    // Paused on frame 0: one upload over many ticks.
    ptime now = t0();
    for (int tick = 0; tick < 5; ++tick) {
        now += milliseconds(10);
        player->setFrameTime(now);
        const std::shared_ptr<Texture> texture = player->getTexture();
        QVERIFY(texture);
        QCOMPARE(texture->name, 7u);
    }
    QCOMPARE(m_handler.counts.inits, 1);
    QCOMPARE(m_handler.counts.uploads, 0);

    // A seek to another frame uploads again, once.
    player->seek(5.0);
    for (int tick = 0; tick < 3; ++tick) {
        now += milliseconds(10);
        player->setFrameTime(now);
        QVERIFY(player->getTexture());
    }
    QCOMPARE(m_handler.counts.uploads, 1);

    // Playing at 10 ms ticks: one upload per new frame (every 40 ms), not per tick.
    player->play();
    for (int tick = 0; tick < 13; ++tick) {
        now += milliseconds(10);
        player->setFrameTime(now);
        QVERIFY(player->getTexture());
    }
    // 120 ms of play after the first (elapsed 0) tick: frames 126, 127 and 128.
    QCOMPARE(m_handler.counts.frames, (QList<int>{0, 125, 126, 127, 128}));
    QCOMPARE(m_handler.counts.uploads, 4);

    // The next activation makes a new convertor.
    player->release();
    QVERIFY(player->acquire());
    now += milliseconds(10);
    player->setFrameTime(now);
    QVERIFY(player->getTexture());
    QCOMPARE(m_handler.counts.inits, 2);
    player->release();
}

void TestPlayers::requestSeekAhead_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<double>("loopEnd");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<double>("ahead");

    QTest::newRow("speed 1 at 25 fps: two frames ahead") << 1.0 << true << 20.0 << true << 10.08;
    QTest::newRow("speed -2 at 25 fps: two frames behind") << -2.0 << true << 20.0 << true << 9.84;
    QTest::newRow("speed 0: none") << 0.0 << true << 20.0 << false << 0.0;
    QTest::newRow("paused: none") << 1.0 << false << 20.0 << false << 0.0;
    QTest::newRow("zero-length loop: none") << 1.0 << true << 0.0 << false << 0.0;
}

void TestPlayers::requestSeekAhead()
{
    QFETCH(double, speed);
    QFETCH(bool, playing);
    QFETCH(double, loopEnd);
    QFETCH(bool, requested);
    QFETCH(double, ahead);

    auto player = makePlayer();
    player->setLoopRange(0, loopEnd);
    player->setSpeed(speed);
    player->seek(loopEnd > 0 ? 10.0 : 0.0);
    if (playing)
        player->play();
    QVERIFY(player->acquire());
    // The seek's own tick shows the frame without advancing.
    player->setFrameTime(t0());
    QVERIFY(!player->isSeekPending());
    player->requests.clear();

    player->setFrameTime(t0() + milliseconds(500));
    QCOMPARE(player->requests.isEmpty(), !requested);
    if (requested) {
        const double p = player->position();
        QCOMPARE(p, 10.0); // the first advancing tick counts no time
        QCOMPARE(player->requests.size(), 1);
        QCOMPARE(player->requests.first().first, p);
        QVERIFY(std::fabs(player->requests.first().second - ahead) < 1e-9);
    }
    player->release();
}

// A seek marks the next tick as a jump: it shows the new position without
// advancing, and the flag is cleared afterwards.
void TestPlayers::seekRequestsAreDecodedAtOnce()
{
    auto player = makePlayer();
    QVERIFY(player->acquire());
    player->play();
    player->setFrameTime(t0());
    player->setFrameTime(t0() + milliseconds(100));
    QVERIFY(std::fabs(player->position() - 0.1) < 1e-9);

    player->seek(7.0);
    QVERIFY(player->isSeekPending());
    QCOMPARE(player->seeks, QList<double>{7.0});
    player->setFrameTime(t0() + milliseconds(200));
    QCOMPARE(player->shown.last(), 7.0);
    QVERIFY(!player->isSeekPending());

    // Seeks outside the loop are clamped on the next tick.
    player->setLoopRange(2, 8);
    player->seek(15.0);
    player->setFrameTime(t0() + milliseconds(300));
    QCOMPARE(player->shown.last(), 8.0);
    QCOMPARE(player->position(), 8.0);
    player->release();
}

void TestPlayers::audioTrackIsTheClock()
{
    auto player = makePlayer();
    player->tracks.push_back(std::make_unique<FakeTrack>());
    player->tracks.push_back(std::make_unique<FakeTrack>());
    QVERIFY(player->acquire());
    player->play();
    player->seek(1.0);

    // Disabled tracks: the wall clock drives the timeline.
    player->setFrameTime(t0());
    QCOMPARE(player->shown.last(), 1.0);

    player->tracks[1]->setActive(true);
    player->tracks[1]->trackPosition = 3.3;
    player->seek(5.0);
    player->requests.clear();
    player->setFrameTime(t0() + milliseconds(500));
    QCOMPARE(player->position(), 3.3);
    QCOMPARE(player->shown.last(), 3.3);
    QVERIFY(!player->isSeekPending());
    QVERIFY(player->requests.isEmpty()); // the audio pull asks for frames itself

    player->tracks[0]->setActive(true);
    player->tracks[0]->trackPosition = 4.4;
    player->setFrameTime(t0() + milliseconds(600));
    QCOMPARE(player->position(), 4.4); // the first enabled track wins
    player->release();
}

void TestPlayers::deactivateDisablesTracksAndNotifies()
{
    auto player = makePlayer();
    player->tracks.push_back(std::make_unique<FakeTrack>());
    player->tracks.push_back(std::make_unique<FakeTrack>());
    NotificationCounter counter(*player);

    QVERIFY(player->acquire());
    // The player's own activate notifies, and so does the first acquire.
    QCOMPARE(counter.count, 2);
    using StringAttribute = AttributeT<std::string, NA_STRING>;
    const auto format = std::dynamic_pointer_cast<StringAttribute>(player->attributeAt(AttributeKeys::VISUAL_FORMAT));
    QCOMPARE(format->value(), std::string("Bitmap"));
    for (auto &track : player->tracks)
        track->setActive(true);

    player->release();
    QCOMPARE(counter.count, 4);
    for (auto &track : player->tracks)
        QVERIFY(!track->isActive());
}

void TestPlayers::finishedHoldsTheLastFrame()
{
    auto player = makePlayer();
    QVERIFY(player->acquire());
    player->setLoopingMode(MediaWithTimeline::PlayOnce);
    player->seek(19.95);
    player->play();
    player->setFrameTime(t0()); // shows the seek
    player->setFrameTime(t0() + milliseconds(100)); // counts no time yet
    QVERIFY(!player->isFinished());
    player->setFrameTime(t0() + milliseconds(200));
    QVERIFY(player->isFinished());
    const int shownBefore = player->shown.size();

    player->setFrameTime(t0() + milliseconds(300));
    player->setFrameTime(t0() + milliseconds(400));
    QCOMPARE(player->shown.size(), shownBefore);

    // play rewinds to the loop start and the next tick shows it.
    player->play();
    QVERIFY(!player->isFinished());
    QVERIFY(player->isSeekPending());
    player->setFrameTime(t0() + milliseconds(500));
    QCOMPARE(player->shown.last(), 0.0);
    player->release();
}

void TestPlayers::seekClearsFinished()
{
    auto player = makePlayer();
    NotificationCounter counter(*player);
    player->seek(3);
    QCOMPARE(counter.count, 0); // nothing to tell
    QVERIFY(player->isSeekPending());

    player->setFinished(true);
    player->seek(4);
    QVERIFY(!player->isFinished());
    QCOMPARE(counter.count, 1);

    // The other hooks always notify.
    player->play();
    player->pause();
    player->setSpeed(2);
    player->setLoopingMode(MediaWithTimeline::PlayOnce);
    QCOMPARE(counter.count, 5);
}

void TestPlayers::loopRangeChange_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QList<double>>("seeks");

    QTest::newRow("inside the new loop: no seek") << 5.0 << false << QList<double>{};
    QTest::newRow("after the new loop: seek to its end") << 12.0 << false << QList<double>{8.0};
    QTest::newRow("before the new loop: seek to its start") << 1.0 << false << QList<double>{2.0};
    QTest::newRow("finished: no seek") << 12.0 << true << QList<double>{};
}

void TestPlayers::loopRangeChange()
{
    QFETCH(double, position);
    QFETCH(bool, finished);
    QFETCH(QList<double>, seeks);

    auto player = makePlayer();
    player->seek(position);
    player->seeks.clear();
    NotificationCounter counter(*player);

    if (finished) {
        // setLoopRange clears Finished before it calls the hook; a finished
        // player only meets the hook directly.
        player->setFinished(true);
        std::dynamic_pointer_cast<AttributeT<double, NA_DOUBLE>>(player->attributeAt(AttributeKeys::LOOP_START))
            ->setValue(2);
        std::dynamic_pointer_cast<AttributeT<double, NA_DOUBLE>>(player->attributeAt(AttributeKeys::LOOP_END))
            ->setValue(8);
        player->onLoopRangeChanged(2, 8);
    } else {
        player->setLoopRange(2, 8);
    }
    QCOMPARE(player->seeks, seeks);
    // The player hears of the clamp; the stored position waits for the tick.
    QCOMPARE(player->position(), position);
    QCOMPARE(counter.count, 1);
}

void TestPlayers::applyAttributesSeeksToStoredPosition()
{
    auto player = makePlayer();
    std::dynamic_pointer_cast<AttributeT<double, NA_DOUBLE>>(player->attributeAt(AttributeKeys::POSITION))
        ->setValue(12.5);
    player->applyAttributes();
    QCOMPARE(player->position(), 12.5);
    // Once through the timeline's attribute step, once through the seek.
    QCOMPARE(player->seeks, (QList<double>{12.5, 12.5}));

    // Other keys go to the timeline only.
    player->seeks.clear();
    std::dynamic_pointer_cast<AttributeT<double, NA_DOUBLE>>(player->attributeAt(AttributeKeys::LOOP_END))
        ->setValue(50);
    player->onAttributesChanged(keys({AttributeKeys::LOOP_END}));
    QCOMPARE(player->loopEnd(), 20.0);
    QVERIFY(player->seeks.isEmpty());
}

void TestPlayers::snapshotOfTheMiddleFrame()
{
    auto player = makePlayer();
    QVERIFY(player->start());
    NotificationCounter counter(*player);

    std::unique_ptr<KorBitmap> snapshot(player->snapshot(4, 3));
    QVERIFY(snapshot);
    QCOMPARE(snapshot->format, 10);
    QCOMPARE(snapshot->width, 4);
    QCOMPARE(snapshot->height, 3);
    // Frame 250 (10 s) was shown, decoded synchronously.
    QCOMPARE(player->shown, QList<double>{10.0});
    QCOMPARE(player->snapshotModeAtShow, QList<bool>{true});
    QCOMPARE(player->userCount(), 0);
    // acquire (twice: activate and the first user), the snapshot, release
    // (twice: deactivate and the last user).
    QCOMPARE(counter.count, 5);
    // The middle of the 2x2 frame is grey 0x80 everywhere but its first byte.
    QCOMPARE(int(snapshot->planes[0].data[4 * 3 + 1 + snapshot->planes[0].bytesPerRow]), 0x80);
}

void TestPlayers::snapshotWithoutFrameIsBlack()
{
    ManualClock clock;
    auto player = makePlayer();
    player->decodes = false;
    player->clock = &clock;
    player->clockStepMs = 100; // each tick of the wait takes 100 ms of the test clock
    QVERIFY(player->start());
    LogCapture log;

    std::unique_ptr<KorBitmap> snapshot(player->snapshot(4, 4));
    QVERIFY(snapshot);
    QCOMPARE(snapshot->format, 10);
    QCOMPARE(snapshot->width, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 16; ++x)
            QCOMPARE(int(snapshot->planes[0].data[y * snapshot->planes[0].bytesPerRow + x]), 0);
    }
    // Gave up after a second of waiting: the seek's tick and about ten more.
    QVERIFY2(player->shown.size() >= 10 && player->shown.size() <= 13, qPrintable(QString::number(player->shown.size())));
    bool found = false;
    for (const LogCapture::Line &line : log.lines()) {
        if (line.text.startsWith(QLatin1String("LOG: Failed to get bitmap for movie file snapshot "))
            && line.text.contains(m_movie))
            found = true;
    }
    QVERIFY2(found, qPrintable(log.texts().join('\n')));
    QCOMPARE(player->userCount(), 0);
}

void TestPlayers::snapshotOfSourceThatCannotActivate()
{
    auto player = makePlayer();
    player->activateFails = true;
    QVERIFY(player->start());
    std::unique_ptr<KorBitmap> snapshot(player->snapshot(4, 4));
    QVERIFY(!snapshot);
    QVERIFY(player->shown.isEmpty());
    // The thumbnail is that snapshot.
    QVERIFY(!player->thumbnail());
}

KORVALITE_TEST_MAIN(TestPlayers)
#include "tst_players.moc"
