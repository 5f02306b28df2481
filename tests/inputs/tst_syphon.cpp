/*
 * Checks how Syphon sources follow their servers as these appear, are replaced and quit, and how
 * published frames reach a texture. Servers are created here or by a helper program; a refresh of
 * the shared directory passes them on to the service, which tells its observers and updates its
 * sources. A source is looked up by a url made of application and server name, while the UUID
 * tells which running server it belongs to. Service and directory are shared by the whole process,
 * so what one case leaves behind can surface in the next one's refresh.
 */
#include "inputs/syphonsource.h"
#include "inputs/syphonsourceservice.h"

#include "core/attribute.h"
#include "media/bitmap/korbitmap.h"
#include "media/library/mediamodel.h"
#include "platform/syphon/syphondirectory.h"
#include "platform/syphon/syphonserver.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QSettings>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Counts what the service tells its observers.
class ServerWatcher : public CFContainerObserver<SyphonSourceService, SyphonSourceInfo>
{
public:
    ServerWatcher()
    {
        // The callbacks go in as added, changed, removed. Each record is copied, so it can still
        // be read after the service has dropped its own.
        SyphonSourceService::instance()->addObserver(this,
            [this](const SyphonSourceService &, SyphonSourceInfo &info) { added.push_back(info); },
            [this](const SyphonSourceService &, SyphonSourceInfo &info) { changed.push_back(info); },
            [this](const SyphonSourceService &, SyphonSourceInfo &info) { removed.push_back(info); });
    }
    // Called between steps, so that each count covers only the refresh that follows.
    void clear()
    {
        added.clear();
        changed.clear();
        removed.clear();
    }
    std::vector<SyphonSourceInfo> added;
    std::vector<SyphonSourceInfo> changed;
    std::vector<SyphonSourceInfo> removed;
};

// Counts a source's change notifications.
class SourceWatcher : public CFObjectObserver<MediaSource>
{
public:
    explicit SourceWatcher(MediaSource &source)
    {
        source.CFObservableObject<MediaSource>::addObserver(this, [this](MediaSource &) { ++notifications; });
    }
    int notifications = 0;
};

// Makes the service take note of servers created or destroyed since the last refresh. The cases
// look at the results right after it returns, so they rely on observers being told before then.
void rescan()
{
    SyphonServerDirectory::sharedDirectory()->refresh();
}

// Goes by url and so by names alone: a server that comes back under another UUID leads to the same
// source.
std::shared_ptr<SyphonSource> sourceOf(const char *app, const char *name)
{
    return SyphonSourceService::instance()->openSource(SyphonSource::makeUrl(app, name));
}

// Searches the service's current records. Sources would not do, as they stay after their server
// has quit.
bool known(const std::string &uuid)
{
    for (const SyphonSourceInfo &server : SyphonSourceService::instance()->servers()) {
        if (server.uuid == uuid)
            return true;
    }
    return false;
}

// Publishes one frame of uniform bytes, four to a pixel, with unpadded rows. The QVERIFY in here
// returns from this helper only; a failure is recorded, but the calling case runs on.
void publish(SyphonServer &server, int width, int height)
{
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * 4, 0x80);
    QVERIFY(server.publishFrame(pixels.data(), width, height, width * 4));
}

} // namespace

class TestSyphonInputs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void urlsAndNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("url");
        QTest::newRow("named server") << "Main" << "Editor - Main" << "/syphon/Editor/Main";
        // Without a name the display name loses the " - " as well, while the url keeps its closing
        // slash.
        QTest::newRow("server without a name") << "" << "Editor" << "/syphon/Editor/";
    }

    void urlsAndNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, displayName);
        QFETCH(QString, url);
        // Built directly instead of through the service, so no server stands behind it and what is
        // checked is the state before any frame.
        SyphonSource source(SyphonSourceInfo{name.toStdString(), "Editor", "u-1"});
        QCOMPARE(QString::fromStdString(source.displayName()), displayName);
        QCOMPARE(QString::fromStdString(source.urlAttribute()->value()), url);
        QCOMPARE(source.visualType(), int(VisualSource::Syphon));
        QCOMPARE(source.serverUuid(), std::string("u-1"));
        // The size a source reports until a frame brings its own.
        QCOMPARE(source.widthAttribute()->value(), 1024);
        QCOMPARE(source.heightAttribute()->value(), 768);
        QCOMPARE(source.memorySize(), std::int64_t(0));
        QVERIFY(!source.currentBitmap());
        // A snapshot in the requested size is given even though there is no current bitmap; the
        // caller owns it.
        std::unique_ptr<KorBitmap> snapshot(source.snapshot(32, 16));
        QVERIFY(snapshot);
        QCOMPARE(snapshot->width, 32);
        QCOMPARE(snapshot->format, 10);
        QVERIFY(SyphonSourceService::isAvailable());
    }

    // Servers are added, changed and removed as the directory reports them;
    // their sources stay, online or offline.
    void serviceFollowsTheServers()
    {
        ServerWatcher watcher;
        auto a = std::make_unique<SyphonServer>("A", "Other");
        auto b = std::make_unique<SyphonServer>("B", "Other");
        // This refresh may also report servers that went with an earlier case. Clearing the
        // watcher afterwards lets the counts below be exact.
        rescan();
        QVERIFY(known(a->uuid()) && known(b->uuid()));
        watcher.clear();

        SyphonServer c("C", "Other");
        rescan();
        QCOMPARE(watcher.added.size(), std::size_t(1));
        QCOMPARE(watcher.added.front().name, std::string("C"));
        QVERIFY(watcher.removed.empty());

        // Every server has its source at once, one per url.
        std::shared_ptr<SyphonSource> sourceA = sourceOf("Other", "A");
        QVERIFY(sourceA);
        QCOMPARE(sourceOf("Other", "A"), sourceA);
        QVERIFY(sourceA->onlineStatusAttribute()->value());

        // Quitting: removed, the source offline and kept.
        watcher.clear();
        // Copied now, because the server is gone when the removed record is compared with it.
        const std::string oldUuid = a->uuid();
        a.reset();
        rescan();
        QCOMPARE(watcher.removed.size(), std::size_t(1));
        QCOMPARE(watcher.removed.front().uuid, oldUuid);
        QVERIFY(!sourceA->onlineStatusAttribute()->value());
        QCOMPARE(sourceOf("Other", "A"), sourceA);
        // An offline source keeps the UUID of the server it last had.
        QCOMPARE(sourceA->serverUuid(), oldUuid);

        // Back under a new UUID: added, and the same source follows it.
        watcher.clear();
        a = std::make_unique<SyphonServer>("A", "Other");
        rescan();
        QCOMPARE(watcher.added.size(), std::size_t(1));
        QCOMPARE(sourceA->serverUuid(), a->uuid());
        QVERIFY(sourceA->onlineStatusAttribute()->value());

        // Replaced within one refresh: one changed notification, nothing else.
        watcher.clear();
        // The new server is there before the old one goes, and no refresh falls in between. The
        // directory then finds the same names with another UUID, which counts as a change and not
        // as a removal and an addition.
        auto b2 = std::make_unique<SyphonServer>("B", "Other");
        b.reset();
        rescan();
        QCOMPARE(watcher.changed.size(), std::size_t(1));
        QCOMPARE(watcher.changed.front().uuid, b2->uuid());
        QVERIFY(watcher.added.empty());
        QVERIFY(watcher.removed.empty());
        QCOMPARE(sourceOf("Other", "B")->serverUuid(), b2->uuid());
    }

    // Another program's server: listed with its visual while it runs; when it
    // quits its record goes and its source stays, offline.
    void anotherProgramComesAndGoes()
    {
        ServerWatcher watcher;
        QProcess publisher;
        // Arguments are the server name, the application name and the frame size. The helper
        // prints its server's UUID as its first line, so waiting for that line also waits until
        // there is a server to find.
        publisher.start(QStringLiteral(SYPHON_PUBLISHER), {"Main", "Editor", "1920", "1080"});
        QVERIFY(publisher.waitForStarted());
        QTRY_VERIFY(publisher.canReadLine());
        const std::string uuid = publisher.readLine().trimmed().toStdString();
        rescan();
        QVERIFY(known(uuid));
        // Servers of earlier cases may go in the same refreshes: count this one.
        auto count = [&uuid](const std::vector<SyphonSourceInfo> &records) {
            return std::count_if(records.begin(), records.end(),
                [&uuid](const SyphonSourceInfo &record) { return record.uuid == uuid; });
        };
        QCOMPARE(count(watcher.added), 1);
        // Made while the server runs, so that the visual found here can be watched going offline.
        MediaModel model(nullptr, nullptr);
        KVVisual *visual = model.visualByUrl("/syphon/Editor/Main");
        QVERIFY(visual);
        QVERIFY(visual->isOnline());
        std::shared_ptr<SyphonSource> source = sourceOf("Editor", "Main");

        publisher.write("quit\n");
        QVERIFY(publisher.waitForFinished(10000));
        // There is no rescan() here: the end of the program has to come through the event loop,
        // which QTRY_VERIFY keeps running while it waits.
        QTRY_VERIFY(!known(uuid));
        QCOMPARE(count(watcher.removed), 1);
        QCOMPARE(sourceOf("Editor", "Main"), source);
        QVERIFY(!source->onlineStatusAttribute()->value());
        QVERIFY(!visual->isOnline());
        // The visual stays in the model too, as the same object.
        QCOMPARE(model.visualByUrl("/syphon/Editor/Main"), visual);
    }

    // Only a source in use connects again after its server's UUID changed;
    // the client it held is let go first.
    void reconnectFollowsUse()
    {
        auto first = std::make_unique<SyphonServer>("R", "Other");
        rescan();
        std::shared_ptr<SyphonSource> unused = sourceOf("Other", "R");
        QVERIFY(unused);
        // The new server is built before the assignment destroys the old one, and the refresh then
        // finds just the new UUID under the same names.
        first = std::make_unique<SyphonServer>("R", "Other");
        rescan();
        // The UUID is followed even without users, but no client is made for it.
        QCOMPARE(unused->serverUuid(), first->uuid());
        QVERIFY(!unused->hasClient());
        QCOMPARE(unused->userCount(), 0);

        QVERIFY(unused->start());
        // The first user is what creates the client, and the server sees it.
        QVERIFY(unused->acquire());
        QVERIFY(unused->hasClient());
        QVERIFY(first->hasClients());
        auto second = std::make_unique<SyphonServer>("R", "Other");
        first.reset();
        // The source is in use now, so this refresh has to move its client from the first server
        // to the second.
        rescan();
        QCOMPARE(unused->serverUuid(), second->uuid());
        QVERIFY(unused->hasClient());
        QVERIFY(second->hasClients());
        // The last user leaves, and the client goes with it on both sides.
        unused->release();
        QVERIFY(!unused->hasClient());
        QVERIFY(!second->hasClients());
    }

    // Activation finds its server by UUID alone; none announced, no client.
    void activationNeedsTheServer()
    {
        // Built directly with a UUID that no server has. start() does not look for the server, so
        // it succeeds, and the failure comes with acquire().
        SyphonSource source(SyphonSourceInfo{"Gone", "Other", "no-such-uuid"});
        QVERIFY(source.start());
        QVERIFY(!source.acquire());
        QVERIFY(!source.hasClient());
    }

    // Announced frames are fetched once per frame update, however often the
    // handler ran; the first frame of a new size notifies once.
    void framesReachTheTexture()
    {
        // Declared first, so that a GL context exists before the server and outlives it.
        GlFixture gl;
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        SyphonServer server("Frames", "Other");
        rescan();
        std::shared_ptr<SyphonSource> source = sourceOf("Other", "Frames");
        QVERIFY(source);
        SourceWatcher watcher(*source);
        QVERIFY(source->start());
        QVERIFY(source->acquire());
        QVERIFY(!source->getTexture());
        // Counting begins here, leaving out whatever start() and acquire() notified.
        watcher.notifications = 0;

        // Differs from the 1024 x 768 a source begins with, so this frame brings a new size.
        publish(server, 1920, 1080);
        QTRY_VERIFY(source->frameAnnounced());
        // Two more announcements by hand on top of the real one: three in all, and still one
        // request once the frame time is set.
        source->onNewFrame();
        source->onNewFrame();
        const boost::posix_time::ptime t0 = VisualSource::localTimeNow();
        source->setFrameTime(t0);
        QCOMPARE(source->imageRequests(), 1);
        const std::shared_ptr<Texture> texture = source->getTexture();
        QVERIFY(texture);
        QCOMPARE(texture->width, 1920u);
        QCOMPARE(texture->height, 1080u);
        QCOMPARE(texture->target, 2);
        QVERIFY(texture->flipped);
        QVERIFY(!source->lastUploadTime().is_special());
        QCOMPARE(source->widthAttribute()->value(), 1920);
        QCOMPARE(source->heightAttribute()->value(), 1080);
        QCOMPARE(watcher.notifications, 1);

        // Nothing was published since, so a later frame time alone fetches nothing.
        source->setFrameTime(t0 + boost::posix_time::millisec(16));
        QCOMPARE(source->imageRequests(), 1);

        // A second frame of the same size is fetched, but as the size stays, the number of
        // notifications does too.
        publish(server, 1920, 1080);
        QTRY_VERIFY(source->frameAnnounced());
        source->setFrameTime(t0 + boost::posix_time::millisec(33));
        QCOMPARE(source->imageRequests(), 2);
        QCOMPARE(watcher.notifications, 1);

        source->release();
        // The texture goes with the last user.
        QVERIFY(!source->getTexture());
    }

    // The media model lists other programs' servers, and this program's own
    // only when asked to.
    void modelListsServers_data()
    {
        QTest::addColumn<bool>("ownApplication");
        QTest::addColumn<bool>("showSelf");
        QTest::addColumn<bool>("listed");
        QTest::newRow("another program") << false << false << true;
        QTest::newRow("this program") << true << false << false;
        QTest::newRow("this program, shown") << true << true << true;
    }

    void modelListsServers()
    {
        QFETCH(bool, ownApplication);
        QFETCH(bool, showSelf);
        QFETCH(bool, listed);
        // Written in each row and before the model is built, so the row's own value applies and
        // not that of the row before.
        QSettings().setValue("syphon_show_self", showSelf);
        // A server counts as this program's own by its application name, so taking that name is
        // enough to stand in for one.
        const std::string app = ownApplication ? QCoreApplication::applicationName().toStdString() : "Other";
        SyphonServer server("Listed", app);
        rescan();
        MediaModel model(nullptr, nullptr);
        const QString url = QString::fromStdString(SyphonSource::makeUrl(app, "Listed"));
        KVVisual *visual = model.visualByUrl(url);
        // A missing visual is the expected result in the row where the server is this program's
        // and not to be shown; the details below are checked only when there is one.
        QCOMPARE(visual != nullptr, listed);
        if (visual) {
            QCOMPARE(visual->category(), int(KVVisual::Syphon));
            // The division drops the low 16 bits, so an id from 196608 to 262143 passes.
            QCOMPARE(visual->id() / 65536, 3);
            QCOMPARE(visual->syphonAppName(), QString::fromStdString(app));
            QVERIFY(visual->isOnline());
        }
    }
};

KORVALITE_TEST_MAIN(TestSyphonInputs)
#include "tst_syphon.moc"
