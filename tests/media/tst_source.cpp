/*
 * Checks media sources from the outside: which attributes they publish, when they open, activate
 * and close, when a bitmap is uploaded to a texture, and how file sources derive their name and
 * size. Small subclasses replace the device-facing parts and count or record the calls that the
 * base classes make, so a test drives the public interface and then compares counters. The texture
 * tests go through the installed BitmapToTextureHandler, a slot shared by the whole process, which
 * is refilled with a fresh counting handler before each test run. Frame stamps decide whether a
 * bitmap is due for upload, so those tests set stamps by hand and sometimes wait for the clock to
 * move.
 */
#include "core/attributecontainer.h"
#include "core/attributekeys.h"
#include "core/installable.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/filevisualsource.h"
#include "media/mediasource.h"
#include "media/visualsource.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <GL/gl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using boost::posix_time::ptime;

namespace {

// Counts the life-cycle calls; open and activate answer as told.
template <class Base>
class LifeCycleProbe : public Base
{
public:
    using Base::Base;

    // The counters record attempts, not successes: a call that answers false is counted as well.
    int openCalls = 0;
    int activateCalls = 0;
    int deactivateCalls = 0;
    int closeCalls = 0;
    // Holds the times handed to updateFrame in call order, including a time whose update then
    // throws.
    std::vector<ptime> updateTimes;
    // Both answers may be changed between calls, so one source can fail first and succeed later.
    bool openResult = true;
    bool activateResult = true;
    // 0: none, 1: a std::exception, 2: something else.
    int throwOnUpdate = 0;
    std::int64_t memorySize() const override { return 0; }

protected:
    bool open() override
    {
        ++openCalls;
        return openResult;
    }
    bool activate() override
    {
        ++activateCalls;
        return activateResult;
    }
    void deactivate() override { ++deactivateCalls; }
    void close() override { ++closeCalls; }
    void updateFrame(const ptime &t) override
    {
        // The time is stored before the throw, so a failed update still shows as one attempt.
        // frameTimeSwallowsExceptions depends on this when it expects exactly one entry.
        updateTimes.push_back(t);
        if (throwOnUpdate == 1)
            throw std::runtime_error("decoder failed");
        // An int is not derived from std::exception, so only a catch-all handler in the caller can
        // stop it.
        if (throwOnUpdate == 2)
            throw 42;
    }
};

// Supplies the thumbnail override that LifeCycleProbe leaves out. The two together leave nothing
// abstract, so ProbeSource can be created directly.
class PlainSource : public MediaSource
{
public:
    using MediaSource::MediaSource;
    KorBitmap *thumbnail() override { return nullptr; }
};
using ProbeSource = LifeCycleProbe<PlainSource>;

// A bitmap source whose frame the test sets and stamps.
class TestVisualSource : public VisualSource
{
public:
    // The base constructor runs before m_kind is set, and virtual calls made during it do not
    // reach this class. The output kind can therefore be asked for only once construction has
    // finished.
    explicit TestVisualSource(int visualType = Image, int kind = BitmapOutput)
        : VisualSource("clip", "/media/clip.png", visualType, "TestPlayer"), m_kind(kind)
    {
    }

    // Counts plane 0 by its stride, so row padding is included: 4 rows of 64 bytes give 256.
    // Without a bitmap it answers 0, which lets a test read the size before it sets a frame.
    std::int64_t memorySize() const override { return bitmap ? bitmap->height * bitmap->planes[0].bytesPerRow : 0; }
    int outputKind() const override { return m_kind; }
    // The source keeps ownership. The pointer is null until a test sets a bitmap and dangles once
    // the bitmap is replaced.
    KorBitmap *currentBitmap() override { return bitmap.get(); }
    KorBitmap *snapshot(int width, int height) override
    {
        // The result is a new bitmap of the requested size that does not depend on the current
        // frame, so a snapshot works even when no bitmap is set.
        ++snapshotCalls;
        snapshotSizes.append(QSize(width, height));
        return KorBitmap::createPacked(width, height, KorBitmap::BGRA8888, 0);
    }

    // Passes the time on unchanged, so a test can also give a stamp equal to an earlier one.
    void stamp(const ptime &t) { setFrameTimeStamp(t); }
    // A frame time strictly later than the last upload, with the clock already
    // past it, as a source stamps a new frame some time after the last upload.
    void stampNewFrame()
    {
        ptime t = localTimeNow();
        // The clock may not have advanced since the last upload. If both read 10 microseconds, the
        // stamp becomes 11, which keeps it strictly later.
        if (!lastUploadTime().is_not_a_date_time() && t <= lastUploadTime())
            t = lastUploadTime() + boost::posix_time::microseconds(1);
        setFrameTimeStamp(t);
        // Spins until the clock has passed the stamp. Otherwise the upload could be timed no later
        // than the frame, and the same frame could count as new on the next call.
        while (localTimeNow() <= t) {
        }
    }
    void uploadNow() { uploadCurrentBitmap(); }

    // Owns the frame. Tests hand over raw pointers through reset, which also deletes the earlier
    // bitmap.
    std::unique_ptr<KorBitmap> bitmap;
    int snapshotCalls = 0;
    QList<QSize> snapshotSizes;

protected:
    // Does nothing, so frames change only when a test sets the bitmap or the stamp.
    void updateFrame(const ptime &) override {}

private:
    int m_kind;
};

// Gives fixed answers for the frame functions but does not override open, so starting this source
// runs the open of the base class. openNeedsBytesOnDisk relies on that.
class TestFileSource : public FileVisualSource
{
public:
    using FileVisualSource::FileVisualSource;
    std::int64_t memorySize() const override { return 0; }
    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }

protected:
    void updateFrame(const ptime &) override {}
};

// Records what the hand-over asks of it. Textures get a fresh fake GL name
// per upload so that the copy into the source's attribute shows.
struct ConvertorLog
{
    int created = 0;
    int inits = 0;
    int uploads = 0;
    int destroyed = 0;
    // Belongs to the log and not to a convertor, so names keep rising when a source gets a new
    // convertor. The first texture is 100 and the next upload gives 101.
    unsigned nextName = 100;
};

// Acts as a convertor without touching GL. Its init does the first hand-over itself, so a first
// frame raises inits and leaves uploads at 0. It refers to the handler's log and must be destroyed
// before that handler.
class CountingConvertor : public BitmapToTextureConvertor
{
public:
    CountingConvertor(ConvertorLog &log, bool initFails) : m_log(log), m_initFails(initFails) {}
    ~CountingConvertor() override { ++m_log.destroyed; }

    bool init(const KorBitmap &bitmap) override
    {
        ++m_log.inits;
        // A refused init is still counted, because the counter is raised first. A second init on
        // the same convertor is refused too, so a change of size has to come through a new
        // convertor.
        if (m_initFails || m_texture)
            return false;
        m_texture = std::make_shared<Texture>();
        describe(bitmap);
        return true;
    }
    bool upload(const KorBitmap &bitmap) override
    {
        ++m_log.uploads;
        // Without a successful init there is no texture to describe, so the upload is counted and
        // then fails. failedInitLogsOnceAndRetriesUpload reaches this branch twice.
        if (!m_texture)
            return false;
        describe(bitmap);
        return true;
    }
    std::shared_ptr<Texture> texture() override { return m_texture; }

private:
    // Changes the existing Texture object instead of making another, so after an upload the
    // convertor's pointer stays the same while its name differs.
    void describe(const KorBitmap &bitmap)
    {
        m_texture->name = m_log.nextName++;
        m_texture->width = static_cast<unsigned>(bitmap.width);
        m_texture->height = static_cast<unsigned>(bitmap.height);
    }

    ConvertorLog &m_log;
    bool m_initFails;
    std::shared_ptr<Texture> m_texture;
};

class CountingHandler : public BitmapToTextureHandler
{
public:
    bool supportsPlanarYuv() override { return false; }
    // Every bitmap gets a convertor, whatever its format: init decides.
    BitmapToTextureConvertor *createConvertor(const KorBitmap &) override { return createConvertor(1); }
    // Raises the count even when it hands out nothing, which lets a test count requests. The
    // caller takes ownership of the pointer; reactivationMakesNewConvertor sees the deletion in
    // the destroyed counter.
    BitmapToTextureConvertor *createConvertor(int) override
    {
        ++log.created;
        if (makesNone)
            return nullptr;
        return new CountingConvertor(log, initFails);
    }
    std::vector<int> acceptedPixelFormats() override { return {KorBitmap::BGRA8888}; }

    ConvertorLog log;
    bool makesNone = false;
    bool initFails = false;
};

// Counts the notifications sent after its own construction, so a test creates it at the point
// where counting should begin. It is declared after the source and is therefore destroyed before
// it.
class NotificationCounter : public CFObjectObserver<MediaSource>
{
public:
    explicit NotificationCounter(MediaSource &source)
    {
        source.addObserver(this, [this](MediaSource &) { ++count; });
    }
    int count = 0;
};

// Yields an empty pointer when the attribute under the key is not of type A, so the type asked for
// has to match the published one.
template <class A>
std::shared_ptr<A> attributeOf(const AttributeContainer &container, const char *key)
{
    return std::dynamic_pointer_cast<A>(container.attributeAt(key));
}

// Reads the flag through the published attribute, so tests see the value that a user of the
// attributes would see.
bool startedValue(const MediaSource &source)
{
    return attributeOf<MediaSource::BoolAttribute>(source, AttributeKeys::STARTED)->value();
}

// The caller owns the result. Rows are found by the byte stride before the cast to 32-bit words,
// so a stride wider than the pixels still works and the padding is left untouched.
KorBitmap *solidBitmap(int width, int height, quint32 bgra)
{
    KorBitmap *bitmap = KorBitmap::createPacked(width, height, KorBitmap::BGRA8888, 0);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<quint32 *>(bitmap->planes[0].data + y * bitmap->planes[0].bytesPerRow);
        for (int x = 0; x < width; ++x)
            row[x] = bgra;
    }
    return bitmap;
}

} // namespace

// Qt Test calls the slot with the _data suffix first and then runs the matching test once for each
// row. It also calls init before each of those runs, so no counter carries over from one row to
// the next.
class TestSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // Attributes
    void publishedAttributes_data();
    void publishedAttributes();
    void mediaTypeName_data();
    void mediaTypeName();
    void visualTypeName_data();
    void visualTypeName();
    void visualFormatFollowsOutputKind_data();
    void visualFormatFollowsOutputKind();
    void memorySizeReadsCurrentFrames();

    // Life cycle
    void startOpensOnce();
    void failedOpenIsRetried();
    void usersActivateAndDeactivateOnce();
    void failedActivationKeepsNoUser();
    void releaseWithoutUserDoesNothing();
    void stop_data();
    void stop();
    void frameTimeUpdatesOnlyOnChange();
    void frameTimeSwallowsExceptions_data();
    void frameTimeSwallowsExceptions();
    void onlineStatusNotifiesOnlyChanges();

    // Texture hand-over
    void uploadsOncePerNewerFrameTime();
    void unstampedFrameUploadsEveryCall();
    void reactivationMakesNewConvertor();
    void failedInitLogsOnceAndRetriesUpload();
    void noHandlerLogsAndReturnsEmpty();
    void handlerWithoutConvertorLogsAndAsksAgain();
    void noBitmapKeepsEarlierTexture();
    void uploadCurrentBitmapIgnoresStamps();
    void thumbnailIsTakenOnce();
    void realHandlerUploadsNewFramesOnly();

    // File sources
    void displayNameFromPath_data();
    void displayNameFromPath();
    void fileAttributes();
    void openNeedsBytesOnDisk_data();
    void openNeedsBytesOnDisk();

private:
    // Not owned here. It is kept so that the GL test can use the real handler and so that the slot
    // can be restored at the end.
    BitmapToTextureHandler *m_realHandler = nullptr;
    std::unique_ptr<CountingHandler> m_handler;
};

void TestSource::initTestCase()
{
    // Must come before the lookup, since it fills the slot that installed reads. The pointer has
    // to be saved here because init overwrites the slot before the first test.
    installMediaServices();
    m_realHandler = CFInstallable<BitmapToTextureHandler>::installed();
    QVERIFY(m_realHandler);
}

void TestSource::init()
{
    // A new handler starts with zero counts and with names from 100. Installing it also undoes
    // what the previous test left in the slot, such as null or the real handler.
    m_handler = std::make_unique<CountingHandler>();
    CFInstallable<BitmapToTextureHandler>::install(m_handler.get());
}

void TestSource::cleanupTestCase()
{
    // The fixture owns the counting handler. Restoring the slot first keeps it from pointing at a
    // deleted object once the fixture is gone.
    CFInstallable<BitmapToTextureHandler>::install(m_realHandler);
}

// ---------------------------------------------------------------- attributes

void TestSource::publishedAttributes_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QVariant>("value");

    // The rows describe a source that was neither started nor acquired and has no bitmap. That is
    // why the flags are false, the memory size is 0 and the visual format is still Undefined.
    QTest::newRow("name") << AttributeKeys::NAME << "Name" << true << QVariant("clip");
    QTest::newRow("url") << AttributeKeys::URL << "URL" << true << QVariant("/media/clip.png");
    QTest::newRow("media type") << AttributeKeys::MEDIA_TYPE << "Media Type" << true << QVariant("Visual");
    QTest::newRow("started") << AttributeKeys::STARTED << "Started" << true << QVariant(false);
    QTest::newRow("online status") << AttributeKeys::ONLINE_STATUS << "Status" << true << QVariant(false);
    QTest::newRow("player") << AttributeKeys::PLAYER_NAME << "Player" << true << QVariant("TestPlayer");
    QTest::newRow("format") << AttributeKeys::FORMAT << "Format" << true << QVariant("");
    QTest::newRow("format details") << AttributeKeys::FORMAT_DETAILS << "Format details" << true << QVariant("");
    QTest::newRow("memory size") << AttributeKeys::MEMORY_SIZE << "Memory size" << true << QVariant(0.0);
    QTest::newRow("visual type") << AttributeKeys::VISUAL_TYPE << "Visual Source Type" << false << QVariant("Image");
    QTest::newRow("visual format") << AttributeKeys::VISUAL_FORMAT << "Visual Source Format" << false
                                   << QVariant("Undefined");
    QTest::newRow("width") << AttributeKeys::WIDTH << "Width" << false << QVariant(0);
    QTest::newRow("height") << AttributeKeys::HEIGHT << "Height" << false << QVariant(0);
    // The container gives an attribute added without a label its key.
    QTest::newRow("texture") << AttributeKeys::TEXTURE << "TEXTURE" << false << QVariant(0);
}

void TestSource::publishedAttributes()
{
    QFETCH(QString, key);
    QFETCH(QString, label);
    QFETCH(bool, readOnly);
    QFETCH(QVariant, value);

    TestVisualSource source;
    // Equals the number of rows in the table: nine from the media source and five from the visual
    // source. A newly published attribute fails here until the count is raised, and it then needs
    // a row of its own.
    QCOMPARE(source.attributes().size(), size_t(14));
    const std::shared_ptr<Attribute> attribute = source.attributeAt(key.toStdString());
    QCOMPARE(QString::fromStdString(attribute->key), key);
    QCOMPARE(QString::fromStdString(attribute->label), label);
    // The whole flag word is compared, so an additional flag fails as well. The cast gives both
    // branches the same type.
    QCOMPARE(attribute->flags, readOnly ? ATTRIBUTE_READ_ONLY : std::uint64_t(0));
    QCOMPARE(attributeToVariant(attribute), value);
}

void TestSource::mediaTypeName_data()
{
    QTest::addColumn<int>("mediaType");
    QTest::addColumn<QString>("name");
    QTest::newRow("visual") << 0 << "Visual";
    QTest::newRow("audio") << 1 << "Audio";
    // An unknown type is kept as a number but published with an empty name.
    QTest::newRow("unknown type") << 2 << "";
}

void TestSource::mediaTypeName()
{
    QFETCH(int, mediaType);
    QFETCH(QString, name);
    ProbeSource source("in", "/dev/in", mediaType, "Probe");
    QCOMPARE(source.mediaType(), mediaType);
    // Stays 20 for each media type in the table, so type and mediaType are separate values.
    QCOMPARE(int(source.type()), 20);
    QCOMPARE(source.attributes().size(), size_t(9));
    QCOMPARE(attributeToVariant(source.attributeAt(AttributeKeys::MEDIA_TYPE)).toString(), name);
}

void TestSource::visualTypeName_data()
{
    QTest::addColumn<int>("visualType");
    QTest::addColumn<QString>("name");
    QTest::newRow("movie") << 0 << "Movie";
    QTest::newRow("image") << 1 << "Image";
    QTest::newRow("live") << 2 << "Live";
    QTest::newRow("syphon") << 3 << "Syphon";
    QTest::newRow("quartz") << 4 << "Quartz";
    // The number 7 lies outside the named types: the source still reports 7, while its published
    // name is empty.
    QTest::newRow("unknown type") << 7 << "";
}

void TestSource::visualTypeName()
{
    QFETCH(int, visualType);
    QFETCH(QString, name);
    TestVisualSource source(visualType);
    QCOMPARE(source.visualType(), visualType);
    QCOMPARE(source.mediaType(), int(MediaSource::VisualMedia));
    QCOMPARE(attributeToVariant(source.attributeAt(AttributeKeys::VISUAL_TYPE)).toString(), name);
}

void TestSource::visualFormatFollowsOutputKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("format");
    QTest::newRow("textures") << 0 << "GlTexture";
    QTest::newRow("bitmaps") << 1 << "Bitmap";
    QTest::newRow("unknown kind") << 5 << "";
}

void TestSource::visualFormatFollowsOutputKind()
{
    QFETCH(int, kind);
    QFETCH(QString, format);
    TestVisualSource source(VisualSource::Image, kind);
    // The format is published as Undefined until the source is used, so it has to be acquired
    // before the comparison. The unknown kind then turns Undefined into an empty string.
    QVERIFY(source.acquire());
    QCOMPARE(attributeToVariant(source.attributeAt(AttributeKeys::VISUAL_FORMAT)).toString(), format);
}

void TestSource::memorySizeReadsCurrentFrames()
{
    TestVisualSource source;
    // The attribute is fetched before the bitmap exists and is not fetched again, so the later
    // value shows that it is computed on each read and not stored.
    const std::shared_ptr<Attribute> memory = source.attributeAt(AttributeKeys::MEMORY_SIZE);
    QCOMPARE(attributeToVariant(memory).toDouble(), 0.0);
    // The stride of 64 is wider than the 32 bytes that 8 pixels need. The expected size is 4 * 64
    // = 256 and not 128, so padding has to count.
    source.bitmap.reset(KorBitmap::createPacked(8, 4, KorBitmap::BGRA8888, 64));
    QCOMPARE(attributeToVariant(memory).toDouble(), 256.0);
    QCOMPARE(source.valueAsNumber(), 256.0);
}

// ---------------------------------------------------------------- life cycle

void TestSource::startOpensOnce()
{
    ProbeSource source("cam", "/camera/1", 0, "Probe");
    NotificationCounter observer(source);

    QVERIFY(source.start());
    // Starting a started source succeeds without a second open and without a second notification.
    QVERIFY(source.start());
    QCOMPARE(source.openCalls, 1);
    QCOMPARE(observer.count, 1);
    QVERIFY(source.isStarted());
    QVERIFY(source.onlineStatusAttribute()->value());
    // Started means used, not opened.
    QVERIFY(!startedValue(source));
}

void TestSource::failedOpenIsRetried()
{
    ProbeSource source("cam", "/camera/1", 0, "Probe");
    NotificationCounter observer(source);
    // A failed open must leave no trace: no notification, not started and not online. The second
    // start can then open again, which makes two opens but only one notification.
    source.openResult = false;

    QVERIFY(!source.start());
    QCOMPARE(observer.count, 0);
    QVERIFY(!source.isStarted());
    QVERIFY(!source.onlineStatusAttribute()->value());

    source.openResult = true;
    QVERIFY(source.start());
    QCOMPARE(source.openCalls, 2);
    QCOMPARE(observer.count, 1);
}

void TestSource::usersActivateAndDeactivateOnce()
{
    ProbeSource source("cam", "/camera/1", 0, "Probe");
    NotificationCounter observer(source);

    // The user count runs 1, 2, 1, 0. Activation belongs to the step from 0 to 1 and deactivation
    // to the step from 1 to 0; the steps in between change nothing but the count.
    QVERIFY(source.acquire());
    QVERIFY(startedValue(source));
    QVERIFY(source.acquire());
    QCOMPARE(source.userCount(), 2);
    source.release();
    QVERIFY(startedValue(source));
    QCOMPARE(source.deactivateCalls, 0);
    source.release();

    QCOMPARE(source.activateCalls, 1);
    QCOMPARE(source.deactivateCalls, 1);
    // One notification comes from the first acquire and one from the last release.
    QCOMPARE(observer.count, 2);
    QCOMPARE(source.userCount(), 0);
    QVERIFY(!startedValue(source));
    // Using a source does not require it to be started.
    QCOMPARE(source.openCalls, 0);
}

void TestSource::failedActivationKeepsNoUser()
{
    ProbeSource source("cam", "/camera/1", 0, "Probe");
    NotificationCounter observer(source);
    source.activateResult = false;

    // A failed activation adds no user, so the second acquire is again a first one and calls
    // activate once more.
    QVERIFY(!source.acquire());
    QVERIFY(!source.acquire());
    QCOMPARE(source.userCount(), 0);
    QCOMPARE(observer.count, 0);
    QVERIFY(!startedValue(source));
    // Every first user tries again.
    QCOMPARE(source.activateCalls, 2);

    // With no user counted there is nothing to undo, so this must not deactivate a source that
    // never became active.
    source.release();
    QCOMPARE(source.deactivateCalls, 0);
}

void TestSource::releaseWithoutUserDoesNothing()
{
    ProbeSource source("cam", "/camera/1", 0, "Probe");
    NotificationCounter observer(source);
    // The count must stay at 0. If it fell to -1, the next acquire would no longer be seen as the
    // first user.
    source.release();
    QCOMPARE(source.userCount(), 0);
    QCOMPARE(source.deactivateCalls, 0);
    QCOMPARE(observer.count, 0);
}

void TestSource::stop_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("users");
    QTest::addColumn<int>("usersLeft");
    QTest::addColumn<int>("deactivations");
    QTest::addColumn<int>("closes");
    QTest::addColumn<int>("notifications");

    // Only one user is dropped: the others keep the source activated.
    QTest::newRow("started, two users") << true << 2 << 1 << 0 << 1 << 1;
    // Dropping the last user deactivates the source and gives one notification; closing gives the
    // second.
    QTest::newRow("started, last user") << true << 1 << 0 << 1 << 1 << 2;
    QTest::newRow("started, unused") << true << 0 << 0 << 0 << 1 << 1;
    // Stopping a source that is not started does nothing at all, so its user stays.
    QTest::newRow("not started, one user") << false << 1 << 1 << 0 << 0 << 0;
}

void TestSource::stop()
{
    QFETCH(bool, started);
    QFETCH(int, users);
    QFETCH(int, usersLeft);
    QFETCH(int, deactivations);
    QFETCH(int, closes);
    QFETCH(int, notifications);

    ProbeSource source("cam", "/camera/1", 0, "Probe");
    if (started)
        QVERIFY(source.start());
    for (int i = 0; i < users; ++i)
        QVERIFY(source.acquire());

    // Created after the setup, so the notifications from start and acquire are not counted.
    NotificationCounter observer(source);
    source.stop();

    QCOMPARE(source.userCount(), usersLeft);
    QCOMPARE(source.deactivateCalls, deactivations);
    QCOMPARE(source.closeCalls, closes);
    QCOMPARE(observer.count, notifications);
    QVERIFY(!source.isStarted());
    // The online status outlives the stop.
    QCOMPARE(source.onlineStatusAttribute()->value(), started);
}

void TestSource::frameTimeUpdatesOnlyOnChange()
{
    ProbeSource source("cam", "/camera/1", 0, "Probe");
    NotificationCounter observer(source);

    // Not-a-date-time is where a fresh source stands.
    source.setFrameTime(ptime());
    QVERIFY(source.updateTimes.empty());

    const ptime t1(boost::gregorian::date(2024, 3, 1), boost::posix_time::seconds(10));
    // One microsecond apart, which shows that times are compared exactly and without a tolerance.
    const ptime t2 = t1 + boost::posix_time::microseconds(1);
    source.setFrameTime(t1);
    source.setFrameTime(t1);
    source.setFrameTime(t2);
    // Going back in time is a change too, because the comparison is with the last time and not
    // with the highest one. The calls t1, t1, t2, t1 therefore give three updates.
    source.setFrameTime(t1);

    QCOMPARE(source.updateTimes.size(), size_t(3));
    QCOMPARE(source.updateTimes[0], t1);
    QCOMPARE(source.updateTimes[1], t2);
    QCOMPARE(source.updateTimes[2], t1);
    QCOMPARE(source.lastFrameTime(), t1);
    // Frame times arrive for every frame and do not notify observers.
    QCOMPARE(observer.count, 0);
}

void TestSource::frameTimeSwallowsExceptions_data()
{
    QTest::addColumn<int>("thrown");
    QTest::newRow("standard exception") << 1;
    QTest::newRow("anything else") << 2;
}

void TestSource::frameTimeSwallowsExceptions()
{
    QFETCH(int, thrown);
    ProbeSource source("cam", "/camera/1", 0, "Probe");
    source.throwOnUpdate = thrown;
    const ptime t(boost::gregorian::date(2024, 3, 1), boost::posix_time::seconds(10));

    // Must return normally although updateFrame throws, and must still store the time. The stored
    // time is what keeps the next call with the same value from trying again.
    source.setFrameTime(t);
    QCOMPARE(source.lastFrameTime(), t);
    // The failing time is not tried again.
    source.setFrameTime(t);
    QCOMPARE(source.updateTimes.size(), size_t(1));
}

void TestSource::onlineStatusNotifiesOnlyChanges()
{
    ProbeSource source("cam", "/camera/1", 0, "Probe");
    QVERIFY(source.start());
    // start has already set the source online, so the first call with true changes nothing. The
    // count then runs 0, 1, 1, 2.
    NotificationCounter observer(source);

    source.setOnlineStatus(true);
    QCOMPARE(observer.count, 0);
    source.setOnlineStatus(false);
    QCOMPARE(observer.count, 1);
    QVERIFY(!source.onlineStatusAttribute()->value());
    source.setOnlineStatus(false);
    QCOMPARE(observer.count, 1);
    source.setOnlineStatus(true);
    QCOMPARE(observer.count, 2);
}

// ---------------------------------------------------------------- hand-over

void TestSource::uploadsOncePerNewerFrameTime()
{
    TestVisualSource source;
    source.bitmap.reset(solidBitmap(16, 8, 0xff336699));
    QVERIFY(source.acquire());
    source.stampNewFrame();

    // The first call makes the convertor and uploads through init.
    const std::shared_ptr<Texture> first = source.getTexture();
    QVERIFY(first);
    // The caller gets the published attribute itself and not a copy, so later uploads show through
    // a pointer obtained earlier.
    QCOMPARE(first.get(), source.textureAttribute().get());
    QCOMPARE(first->name, 100u);
    QCOMPARE(first->width, 16u);
    QCOMPARE(first->height, 8u);
    QVERIFY(!source.lastUploadTime().is_not_a_date_time());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(source.getTexture(), first);
    QCOMPARE(m_handler->log.created, 1);
    QCOMPARE(m_handler->log.inits, 1);
    // The first frame went through init, and the repeated calls found no newer stamp, so upload
    // was never called.
    QCOMPARE(m_handler->log.uploads, 0);

    // The same stamp again: nothing new.
    source.stamp(source.frameTime());
    source.getTexture();
    QCOMPARE(m_handler->log.uploads, 0);

    // A stamp equal to the last upload is not newer either.
    source.stamp(source.lastUploadTime());
    source.getTexture();
    QCOMPARE(m_handler->log.uploads, 0);

    // A newer frame is uploaded once, however often the texture is asked for.
    source.stampNewFrame();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(source.getTexture(), first);
    QCOMPARE(m_handler->log.uploads, 1);
    // The upload took the next fake name, and it shows through the old pointer because the source
    // updates its texture in place.
    QCOMPARE(first->name, 101u);
    QCOMPARE(m_handler->log.created, 1);
}

void TestSource::unstampedFrameUploadsEveryCall()
{
    // A frame time never set counts as later than any upload.
    TestVisualSource source;
    source.bitmap.reset(solidBitmap(4, 4, 0xffffffff));
    QVERIFY(source.acquire());
    QVERIFY(source.frameTime().is_not_a_date_time());

    for (int i = 0; i < 4; ++i)
        QVERIFY(source.getTexture());
    QCOMPARE(m_handler->log.inits, 1);
    // Of the four calls, the first goes through init and the other three through upload. Sources
    // that never stamp their frames pay for an upload on each call.
    QCOMPARE(m_handler->log.uploads, 3);
}

void TestSource::reactivationMakesNewConvertor()
{
    TestVisualSource source;
    source.bitmap.reset(solidBitmap(4, 4, 0xffffffff));
    QVERIFY(source.acquire());
    source.stampNewFrame();
    QVERIFY(source.getTexture());

    // The last user leaving destroys the convertor and clears both stamps, so the next activation
    // starts from the state of a fresh source.
    source.release();
    QCOMPARE(m_handler->log.destroyed, 1);
    QVERIFY(source.frameTime().is_not_a_date_time());
    QVERIFY(source.lastUploadTime().is_not_a_date_time());

    // A camera may come back with another size.
    source.bitmap.reset(solidBitmap(8, 2, 0xffffffff));
    QVERIFY(source.acquire());
    source.stampNewFrame();
    const std::shared_ptr<Texture> texture = source.getTexture();
    QVERIFY(texture);
    QCOMPARE(m_handler->log.created, 2);
    QCOMPARE(m_handler->log.inits, 2);
    QCOMPARE(texture->width, 8u);
    QCOMPARE(texture->height, 2u);
}

void TestSource::failedInitLogsOnceAndRetriesUpload()
{
    TestVisualSource source;
    m_handler->initFails = true;
    source.bitmap.reset(KorBitmap::createPacked(4, 4, KorBitmap::RGBA8888, 0));
    QVERIFY(source.acquire());
    source.stampNewFrame();

    // Capturing begins after the setup, so the list holds only what getTexture logs.
    LogCapture capture;
    QVERIFY(!source.getTexture());
    QCOMPARE(capture.texts(), QStringList{"LOG: Could not create a texture for visual clip"});

    capture.clear();
    QVERIFY(!source.getTexture());
    QVERIFY(!source.getTexture());
    QVERIFY(capture.texts().isEmpty());
    // The convertor stays; only uploads are tried, and each fails silently.
    QCOMPARE(m_handler->log.created, 1);
    QCOMPARE(m_handler->log.inits, 1);
    QCOMPARE(m_handler->log.uploads, 2);
    // No upload time is recorded after a failure, so the frame remains due and each later call
    // tries again.
    QVERIFY(source.lastUploadTime().is_not_a_date_time());
}

void TestSource::noHandlerLogsAndReturnsEmpty()
{
    // Replaces the handler that init has just installed, so the source finds none when it looks
    // for one.
    CFInstallable<BitmapToTextureHandler>::install(nullptr);
    TestVisualSource source;
    source.bitmap.reset(solidBitmap(4, 4, 0xffffffff));
    QVERIFY(source.acquire());
    source.stampNewFrame();

    LogCapture capture;
    QVERIFY(!source.getTexture());
    QCOMPARE(capture.texts(), QStringList{"LOG: Failed to create bitmap to texture convertor"});

    // Once a handler is there the next call succeeds.
    CFInstallable<BitmapToTextureHandler>::install(m_handler.get());
    // The earlier failure leaves nothing behind in the source, so the same frame is handed over
    // now.
    QVERIFY(source.getTexture());
}

void TestSource::handlerWithoutConvertorLogsAndAsksAgain()
{
    m_handler->makesNone = true;
    TestVisualSource source;
    source.bitmap.reset(solidBitmap(4, 4, 0xffffffff));
    QVERIFY(source.acquire());

    LogCapture capture;
    QVERIFY(!source.getTexture());
    // Without a convertor to keep, each call asks the handler again and logs again, unlike a
    // failed init, which logs once.
    QVERIFY(!source.getTexture());
    QCOMPARE(m_handler->log.created, 2);
    QCOMPARE(capture.texts(), QStringList({"LOG: Failed to create bitmap to texture convertor",
                                           "LOG: Failed to create bitmap to texture convertor"}));
}

void TestSource::noBitmapKeepsEarlierTexture()
{
    TestVisualSource source;
    QVERIFY(source.acquire());
    // With no bitmap there is no format or size to convert, so the handler is not even asked.
    QVERIFY(!source.getTexture());
    QCOMPARE(m_handler->log.created, 0);

    source.bitmap.reset(solidBitmap(4, 4, 0xffffffff));
    source.stampNewFrame();
    const std::shared_ptr<Texture> texture = source.getTexture();
    QVERIFY(texture);

    source.bitmap.reset();
    // The stamp is newer, so only the missing bitmap can hold back the upload. The earlier texture
    // is returned unchanged.
    source.stampNewFrame();
    QCOMPARE(source.getTexture(), texture);
    QCOMPARE(m_handler->log.uploads, 0);
}

void TestSource::uploadCurrentBitmapIgnoresStamps()
{
    TestVisualSource source;
    source.bitmap.reset(solidBitmap(4, 4, 0xffffffff));
    QVERIFY(source.acquire());

    // Without a convertor there is nothing to upload through.
    source.uploadNow();
    QCOMPARE(m_handler->log.uploads, 0);

    source.stampNewFrame();
    QVERIFY(source.getTexture());
    const ptime initialUpload = source.lastUploadTime();
    // Waits for the clock to move on, so that the next upload time can be strictly later than the
    // first.
    while (VisualSource::localTimeNow() <= initialUpload) {
    }
    source.uploadNow();
    // Both calls upload although no new frame was stamped, so the count reaches 2. The first
    // getTexture went through init and does not count here.
    source.uploadNow();
    QCOMPARE(m_handler->log.uploads, 2);
    QVERIFY(source.lastUploadTime() > initialUpload);
}

void TestSource::thumbnailIsTakenOnce()
{
    TestVisualSource source;
    // Taken before there is a frame, which works because snapshot makes its own bitmap.
    KorBitmap *thumbnail = source.thumbnail();
    QVERIFY(thumbnail);
    source.bitmap.reset(solidBitmap(4, 4, 0xffffffff));
    source.stampNewFrame();
    // A new frame does not refresh the thumbnail: the same pointer comes back and snapshot is not
    // called again.
    QCOMPARE(source.thumbnail(), thumbnail);
    QCOMPARE(source.snapshotCalls, 1);
    QCOMPARE(source.snapshotSizes, QList<QSize>{QSize(320, 240)});
}

void TestSource::realHandlerUploadsNewFramesOnly()
{
    // Declared first so that it is destroyed last, after the source and the texture pointer.
    GlFixture gl;
    QVERIFY2(gl.isValid(), qPrintable(gl.error()));
    CFInstallable<BitmapToTextureHandler>::install(m_realHandler);

    // Reads the texture back as BGRA words.
    const auto texel = [](const Texture &texture) {
        // The read-back fills the whole level, so the buffer needs one word for each pixel. Only
        // the first texel is compared, which is enough because the bitmaps have a single colour.
        std::vector<quint32> pixels(texture.width * texture.height);
        glBindTexture(GL_TEXTURE_2D, texture.name);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        return pixels.front();
    };

    TestVisualSource source;
    source.bitmap.reset(solidBitmap(4, 2, 0xff102030));
    QVERIFY(source.acquire());
    source.stampNewFrame();

    const std::shared_ptr<Texture> texture = source.getTexture();
    QVERIFY(texture);
    QVERIFY(texture->name != Texture::NoTexture);
    QVERIFY(glIsTexture(texture->name));
    QCOMPARE(texture->width, 4u);
    QCOMPARE(texture->height, 2u);
    QCOMPARE(texel(*texture), 0xff102030u);

    // New pixels without a newer stamp are not handed over: the hand-over
    // compares stamps, not bitmaps.
    auto *pixel = reinterpret_cast<quint32 *>(source.bitmap->planes[0].data);
    // Overwrites all 4 by 2 pixels in place, so the bitmap object and its stamp stay the same.
    for (int i = 0; i < 8; ++i)
        pixel[i] = 0xff405060;
    QCOMPARE(source.getTexture(), texture);
    QCOMPARE(texel(*texture), 0xff102030u);

    source.stampNewFrame();
    QCOMPARE(source.getTexture(), texture);
    QCOMPARE(texel(*texture), 0xff405060u);
    // GL keeps an error until it is asked for, so this also covers the uploads and read-backs
    // above.
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));

    // The GL objects go while the context is current.
    source.release();
}

// ---------------------------------------------------------------- file sources

void TestSource::displayNameFromPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("absolute path") << "/media/clips/beach.mov" << "beach.mov";
    QTest::newRow("relative path") << "clips/beach.mov" << "beach.mov";
    QTest::newRow("file at the root") << "/beach.mov" << "beach.mov";
    QTest::newRow("no folder") << "beach.mov" << "beach.mov";
    // Nothing follows the last slash, so the whole path serves as the name instead of an empty
    // one.
    QTest::newRow("ends with a slash") << "/media/clips/" << "/media/clips/";
    QTest::newRow("resource path") << ":/cards/test.png" << "test.png";
    QTest::newRow("empty path") << "" << "";
}

void TestSource::displayNameFromPath()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    TestFileSource source(path.toStdString(), VisualSource::Movie, "TestPlayer");
    QCOMPARE(QString::fromStdString(source.displayName()), name);
    // The URL keeps the full path, however short the display name is.
    QCOMPARE(attributeToVariant(source.attributeAt(AttributeKeys::URL)).toString(), path);
}

void TestSource::fileAttributes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("still.png");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(1234, 'x')), qint64(1234));
    // Closing writes out the buffered bytes. The source measures the file when it is created, so
    // the 1234 bytes have to be on disk by then.
    file.close();

    TestFileSource source(path.toStdString(), VisualSource::Image, "QImageSource");
    // The 14 attributes of a visual source plus the file path and the disk size.
    QCOMPARE(source.attributes().size(), size_t(16));

    const std::shared_ptr<Attribute> filePath = source.attributeAt(AttributeKeys::FILE_PATH);
    QCOMPARE(filePath->label, std::string("Filepath"));
    QCOMPARE(filePath->flags, std::uint64_t(0));
    QCOMPARE(attributeToVariant(filePath).toString(), path);

    const std::shared_ptr<Attribute> diskSize = source.attributeAt(AttributeKeys::DISK_SIZE);
    QCOMPARE(diskSize->label, std::string("Disk size"));
    QCOMPARE(diskSize->flags, std::uint64_t(0));
    QCOMPARE(attributeToVariant(diskSize), QVariant(1234.0));

    QCOMPARE(attributeToVariant(source.attributeAt(AttributeKeys::PLAYER_NAME)).toString(), QString("QImageSource"));
    QCOMPARE(attributeToVariant(source.attributeAt(AttributeKeys::VISUAL_TYPE)).toString(), QString("Image"));
    QCOMPARE(source.filePath(), path.toStdString());

    // Measured once: the file growing later does not change it.
    QVERIFY(file.open(QIODevice::Append));
    // The file is now 1238 bytes long, while the source still reports the 1234 it measured first.
    file.write("more");
    file.close();
    QCOMPARE(source.fileSize(), std::int64_t(1234));
}

void TestSource::openNeedsBytesOnDisk_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("opens");

    // bytes -1: nothing at the path; -2: a folder; -3: no path at all.
    QTest::newRow("one byte") << "one.png" << 1 << qint64(1) << true;
    // An empty file reports 0 and a missing one -1, so the size tells them apart although neither
    // opens.
    QTest::newRow("empty file") << "empty.png" << 0 << qint64(0) << false;
    QTest::newRow("missing file") << "missing.png" << -1 << qint64(-1) << false;
    QTest::newRow("folder") << "folder.png" << -2 << qint64(-1) << false;
    QTest::newRow("no path") << "" << -3 << qint64(-1) << false;
}

void TestSource::openNeedsBytesOnDisk()
{
    QFETCH(QString, entry);
    QFETCH(int, bytes);
    QFETCH(qint64, size);
    QFETCH(bool, opens);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = bytes == -3 ? QString() : dir.filePath(entry);
    // Zero belongs here too: the file is created but stays empty. It is closed at the end of the
    // block, before the source looks at it.
    if (bytes >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(QByteArray(bytes, 'x')), qint64(bytes));
    } else if (bytes == -2) {
        QVERIFY(QDir(dir.path()).mkdir(entry));
    }

    TestFileSource source(path.toStdString(), VisualSource::Image, "QImageSource");
    QCOMPARE(source.fileSize(), size);
    // A file that does not open leaves the source neither started nor online, the same as any
    // other failed open.
    QCOMPARE(source.start(), opens);
    QCOMPARE(source.isStarted(), opens);
    QCOMPARE(source.onlineStatusAttribute()->value(), opens);
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated .moc file has to be
// included after it.
KORVALITE_TEST_MAIN(TestSource)
#include "tst_source.moc"
