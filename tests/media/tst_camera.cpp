#include "core/attributekeys.h"
#include "media/bitmap/korbitmap.h"
#include "media/camerasource.h"
#include "tests/support/testmain.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The smallest source that can be instantiated. It yields no bitmap, so whatever the tests read
// from it comes from the base class, the constructor arguments or outputKind().
class FakeCamera : public CameraSource
{
public:
    // The third argument comes back as the PLAYER_NAME attribute in cameraIsLiveVisual().
    FakeCamera(const std::string &name, const std::string &url) : CameraSource(name, url, "TestCapture") {}

    std::int64_t memorySize() const override { return 0; }
    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// Lists what the test tells it and opens the URLs it lists.
class TestService : public CameraSourceService
{
public:
    std::vector<CameraSourceInfo> listSources() override
    {
        ++listCalls;
        return cameras;
    }

    std::shared_ptr<CameraSource> openSource(const std::string &url) override
    {
        // Recorded before the lookup, so requests that end in a null pointer count too. The tests
        // on asking order and on unknown URLs depend on this.
        openedUrls.push_back(url);
        for (const CameraSourceInfo &camera : cameras) {
            if (camera.url == url) {
                // The deleter reports the release while the object is still alive, then deletes
                // it. It captures this, so the service must outlive every source it has opened;
                // the tests get that by declaring the services before the shared pointers.
                return std::shared_ptr<CameraSource>(new FakeCamera(camera.name, url),
                                                     [this](CameraSource *source) {
                                                         releaseSource(source);
                                                         delete source;
                                                     });
            }
        }
        return std::shared_ptr<CameraSource>();
    }

    // Counts and nothing more: deletion belongs to the deleter in openSource(), so deleting here
    // would free the source twice.
    void releaseSource(CameraSource *) override { ++releases; }

    std::vector<CameraSourceInfo> cameras;
    std::vector<std::string> openedUrls;
    int listCalls = 0;
    int releases = 0;
};

// Records the registry's notifications as "+name url" and "-name url".
class RegistryWatcher : public CFContainerObserver<CameraSourceServiceRegistry, CameraSourceInfo>
{
public:
    explicit RegistryWatcher(CameraSourceServiceRegistry &registry)
    {
        // All three kinds of notification are recorded, changes as "~". No test expects a "~", so
        // a change reported where an addition or removal belongs makes the comparison fail.
        registry.addObserver(
            this, [this](const CameraSourceServiceRegistry &, CameraSourceInfo &info) { record('+', info); },
            [this](const CameraSourceServiceRegistry &, CameraSourceInfo &info) { record('~', info); },
            [this](const CameraSourceServiceRegistry &, CameraSourceInfo &info) { record('-', info); });
    }

    QStringList events;

private:
    void record(char what, const CameraSourceInfo &info)
    {
        // QChar turns the mark into a one-character string first; the rest has the same "name url"
        // form as listed(), so both can be checked against similar tables.
        events << QString(QChar(what)) + QString::fromStdString(info.name + " " + info.url);
    }
};

// Keeps raw pointers for comparing identities; it owns neither the sources nor the bitmaps.
class FrameWatcher : public CFObjectObserver<CameraSource::FrameNotifier>
{
public:
    explicit FrameWatcher(CameraSource::FrameNotifier &notifier)
    {
        notifier.addObserver(this, [this](CameraSource::FrameNotifier &n) {
            // Both values are read inside the callback, because the notifier's bitmap is null
            // again once announce() has returned.
            sources.push_back(&n.source());
            bitmaps.push_back(n.bitmap());
        });
    }
    std::vector<CameraSource *> sources;
    std::vector<KorBitmap *> bitmaps;
};

// Gives the registry's entries in the registry's own order, without sorting, so that comparisons
// cover the order as well.
QStringList listed(const CameraSourceServiceRegistry &registry)
{
    QStringList result;
    for (const CameraSourceInfo &info : registry.sources())
        result << QString::fromStdString(info.name + " " + info.url);
    return result;
}

} // namespace

class TestCameraSources : public QObject
{
    Q_OBJECT

private slots:
    void cameraIsLiveVisual();
    void frameNotifierHandsOverDuringCallOnly();

    void serviceIsRegisteredOnce();
    void refreshListsServicesInOrder();
    void refresh_data();
    void refresh();
    void openAsksServicesInOrder();
    void openUnknownUrlAsksEveryService();
    void instanceIsShared();
};

void TestCameraSources::cameraIsLiveVisual()
{
    FakeCamera camera("FaceTime", "/camera/test/1");
    QCOMPARE(camera.visualType(), int(VisualSource::Live));
    QCOMPARE(attributeToVariant(camera.attributeAt(AttributeKeys::VISUAL_TYPE)).toString(), QString("Live"));
    QCOMPARE(attributeToVariant(camera.attributeAt(AttributeKeys::PLAYER_NAME)).toString(), QString("TestCapture"));
    QCOMPARE(attributeToVariant(camera.attributeAt(AttributeKeys::MEDIA_TYPE)).toString(), QString("Visual"));
    // The base has no device whose format it could apply again.
    camera.reapplyFormat();
    // Acquiring succeeds although the fake never has a frame, so the "Bitmap" format below can't
    // have been taken from one.
    QVERIFY(camera.acquire());
    QCOMPARE(attributeToVariant(camera.attributeAt(AttributeKeys::VISUAL_FORMAT)).toString(), QString("Bitmap"));
}

void TestCameraSources::frameNotifierHandsOverDuringCallOnly()
{
    FakeCamera camera("FaceTime", "/camera/test/1");
    FrameWatcher watcher(camera.frameNotifier());
    // The test keeps ownership: announce() gets a raw pointer, and the frame stays alive until
    // after the comparisons.
    std::unique_ptr<KorBitmap> frame(KorBitmap::createPacked(4, 4, KorBitmap::BGRA8888, 0));

    camera.frameNotifier().announce(frame.get());
    // Announcing null still reaches the observer, which is why two sources are expected below and
    // the second bitmap is null.
    camera.frameNotifier().announce(nullptr);

    QCOMPARE(watcher.sources, (std::vector<CameraSource *>{&camera, &camera}));
    QCOMPARE(watcher.bitmaps, (std::vector<KorBitmap *>{frame.get(), nullptr}));
    QCOMPARE(camera.frameNotifier().bitmap(), static_cast<KorBitmap *>(nullptr));
}

void TestCameraSources::serviceIsRegisteredOnce()
{
    CameraSourceServiceRegistry registry;
    TestService service;
    service.cameras = {{"Cam", "/camera/test/1"}};
    registry.addService(&service);
    // Adding the same pointer again has no effect. Were it kept twice, the refresh would count 2
    // listings and the failed open would record 2 URLs.
    registry.addService(&service);

    registry.refreshSources();
    QCOMPARE(service.listCalls, 1);
    QCOMPARE(listed(registry), QStringList{"Cam /camera/test/1"});
    QVERIFY(!registry.openSource("/camera/other"));
    QCOMPARE(service.openedUrls.size(), size_t(1));
}

void TestCameraSources::refreshListsServicesInOrder()
{
    CameraSourceServiceRegistry registry;
    TestService first;
    TestService second;
    first.cameras = {{"B", "/camera/first/b"}, {"A", "/camera/first/a"}};
    second.cameras = {{"C", "/camera/second/c"}};
    // Registered in the opposite order to the variable names, and first lists B before A. The
    // expected C, B, A therefore follows registration and then each service's own order; sorting
    // by name would give A, B, C.
    registry.addService(&second);
    registry.addService(&first);
    RegistryWatcher watcher(registry);

    // Adding a service doesn't list its cameras; the registry stays empty until the first refresh.
    QVERIFY(registry.sources().empty());
    registry.refreshSources();

    const QStringList expected{"C /camera/second/c", "B /camera/first/b", "A /camera/first/a"};
    QCOMPARE(listed(registry), expected);
    QCOMPARE(watcher.events,
             QStringList({"+C /camera/second/c", "+B /camera/first/b", "+A /camera/first/a"}));

    // Nothing changed: nothing to tell.
    watcher.events.clear();
    registry.refreshSources();
    QCOMPARE(listed(registry), expected);
    QVERIFY(watcher.events.isEmpty());
}

void TestCameraSources::refresh_data()
{
    // Cameras as "name url" per service, before and after; the events of the
    // second refresh.
    QTest::addColumn<QStringList>("before");
    // "before" serves twice, as the service's first camera list and as the listing expected after
    // the first refresh.
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("listedAfter");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("camera unplugged")
        << QStringList{"A /a", "B /b"} << QStringList{"B /b"} << QStringList{"B /b"} << QStringList{"-A /a"};
    QTest::newRow("camera plugged in")
        << QStringList{"A /a"} << QStringList{"A /a", "B /b"} << QStringList{"A /a", "B /b"}
        << QStringList{"+B /b"};
    QTest::newRow("every camera gone")
        << QStringList{"A /a", "B /b"} << QStringList{} << QStringList{} << QStringList{"-A /a", "-B /b"};
    // A renamed camera is another entry: told as added before the old one
    // is told as removed.
    QTest::newRow("camera renamed")
        << QStringList{"A /a", "B /b"} << QStringList{"A2 /a", "B /b"} << QStringList{"A2 /a", "B /b"}
        << QStringList{"+A2 /a", "-A /a"};
    // No entry survives here, yet the new one is announced first, so an observer never passes
    // through an empty list.
    QTest::newRow("additions before removals")
        << QStringList{"A /a"} << QStringList{"B /b"} << QStringList{"B /b"} << QStringList{"+B /b", "-A /a"};
    // Equal entries are kept as listed; one left still matches both old ones.
    QTest::newRow("duplicate entry dropped")
        << QStringList{"A /a", "A /a"} << QStringList{"A /a"} << QStringList{"A /a"} << QStringList{};
}

void TestCameraSources::refresh()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, listedAfter);
    QFETCH(QStringList, events);

    const auto cameras = [](const QStringList &entries) {
        std::vector<CameraSourceInfo> result;
        for (const QString &entry : entries) {
            // "A /a" becomes name "A" and url "/a". Entries in the table need exactly one space
            // between the two, as parts[1] is read unchecked and anything after a second space is
            // dropped.
            const QStringList parts = entry.split(' ');
            result.push_back({parts[0].toStdString(), parts[1].toStdString()});
        }
        return result;
    };

    CameraSourceServiceRegistry registry;
    TestService service;
    registry.addService(&service);
    service.cameras = cameras(before);
    registry.refreshSources();
    QCOMPARE(listed(registry), before);

    // Subscribed after the first refresh, so the events hold just the difference between the two
    // lists.
    RegistryWatcher watcher(registry);
    service.cameras = cameras(after);
    registry.refreshSources();
    QCOMPARE(listed(registry), listedAfter);
    QCOMPARE(watcher.events, events);
}

void TestCameraSources::openAsksServicesInOrder()
{
    CameraSourceServiceRegistry registry;
    TestService first;
    TestService second;
    first.cameras = {{"Card", "/camera/card/1"}};
    // Both services offer /camera/card/1 under different names, so the name of the opened source
    // tells which service supplied it.
    second.cameras = {{"Other card", "/camera/card/1"}, {"Cam", "/camera/cam/1"}};
    registry.addService(&first);
    registry.addService(&second);

    std::shared_ptr<CameraSource> card = registry.openSource("/camera/card/1");
    QVERIFY(card);
    QCOMPARE(card->displayName(), std::string("Card"));
    // The search stops at the first service that returns a source; the second isn't asked at all.
    QVERIFY(second.openedUrls.empty());
    // Opened, not started.
    QVERIFY(!card->isStarted());

    std::shared_ptr<CameraSource> cam = registry.openSource("/camera/cam/1");
    QVERIFY(cam);
    QCOMPARE(cam->displayName(), std::string("Cam"));
    // For the second URL the first service was asked too, returned null, and the registry went on
    // to the next one.
    QCOMPARE(first.openedUrls, (std::vector<std::string>{"/camera/card/1", "/camera/cam/1"}));

    // This drops the last reference and runs the deleter. A count of 1 right away shows that the
    // registry keeps no reference of its own to an opened source.
    card.reset();
    QCOMPARE(first.releases, 1);
}

void TestCameraSources::openUnknownUrlAsksEveryService()
{
    CameraSourceServiceRegistry registry;
    TestService first;
    TestService second;
    registry.addService(&first);
    registry.addService(&second);

    // Neither service lists a camera, so both return null and the registry passes a null pointer
    // on.
    QVERIFY(!registry.openSource("/camera/none"));
    QCOMPARE(first.openedUrls, std::vector<std::string>{"/camera/none"});
    QCOMPARE(second.openedUrls, std::vector<std::string>{"/camera/none"});
}

void TestCameraSources::instanceIsShared()
{
    CameraSourceServiceRegistry *registry = CameraSourceServiceRegistry::instance();
    QVERIFY(registry);
    QCOMPARE(CameraSourceServiceRegistry::instance(), registry);
    {
        // A registry of one's own is not the shared one and leaves it alone.
        CameraSourceServiceRegistry own;
        // The local registry is destroyed at the closing brace; the comparison after it shows that
        // the shared instance survives that.
        QVERIFY(&own != registry);
    }
    QCOMPARE(CameraSourceServiceRegistry::instance(), registry);
}

KORVALITE_TEST_MAIN(TestCameraSources)
#include "tst_camera.moc"
