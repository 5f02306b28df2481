/*
 * Takes numbered test frames through the whole path between programs: a server writes them into a
 * file, the directory lists that file, a client opens it and copies a frame into a GL texture, and
 * the test reads the texture back and compares bytes. A frame's number can be recovered from its
 * pixels, so a reader that cannot know which frame it caught can still rebuild the one it should
 * equal. A second program stands in where the two ends must be separate processes. Lookups by UUID
 * refresh the shared directory first, and log captures are set up before the step whose message
 * they check.
 */
#include "platform/syphon/framefile.h"
#include "platform/syphon/syphonclient.h"
#include "platform/syphon/syphondirectory.h"
#include "platform/syphon/syphonserver.h"

#include "tests/platform/syphon/framepattern.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QOpenGLContext>
#include <QtTest/QSignalSpy>

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

namespace {

SyphonServerDirectory *directory()
{
    return SyphonServerDirectory::sharedDirectory();
}

bool listed(const std::string &uuid)
{
    // Refreshing first makes the answer fit the frame folder at this moment, so a test can ask
    // right after a server starts or dies without waiting for a notification.
    directory()->refresh();
    for (const SyphonServerDescription &server : directory()->servers()) {
        if (server.uuid == uuid)
            return true;
    }
    return false;
}

SyphonServerDescription descriptionOf(const std::string &uuid)
{
    directory()->refresh();
    for (const SyphonServerDescription &server : directory()->servers()) {
        if (server.uuid == uuid)
            return server;
    }
    // An unlisted UUID gives a default description, not an error; the caller notices through an
    // empty field or through a client that is not valid.
    return SyphonServerDescription();
}

// The texture's pixels as BGRA rows in texture order (bottom row first).
std::vector<std::uint8_t> readTexture(const SyphonImage &image)
{
    // Four bytes a pixel with no padding between rows: 1920x1080 needs 8,294,400 bytes. Each side
    // is widened before multiplying, so the product is not computed in int.
    std::vector<std::uint8_t> pixels(std::size_t(image.width()) * std::size_t(image.height()) * 4);
    // Reading goes through the texture bound to this target, so the GL context that owns the image
    // must be current here.
    glBindTexture(GL_TEXTURE_RECTANGLE, image.textureName());
    // Pack alignment is context state that other code may have changed. BGRA rows are multiples of
    // four bytes, so a value of 4 adds no padding and the rows fill the vector exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return pixels;
}

void saveArtifact(const QImage &image, const QString &name)
{
    // The environment variable chooses the folder for saved pictures; unset or empty, they go
    // under the temporary folder. A picture that cannot be written does not fail the test, since
    // neither result below is checked.
    QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A publisher program; its first line is the server's UUID.
struct Publisher {
    QProcess process;

    // A negative frame count leaves the fifth argument out, so the program follows its own
    // default; start(64, 64, 1) passes "1" as that argument.
    bool start(int width, int height, int frames = -1)
    {
        QStringList arguments{"Main", "Editor", QString::number(width), QString::number(height)};
        if (frames >= 0)
            arguments << QString::number(frames);
        process.start(QStringLiteral(SYPHON_PUBLISHER), arguments);
        return process.waitForStarted();
    }
    std::string uuid()
    {
        // Output may arrive in pieces, so the loop waits for a full line. The 10 seconds apply to
        // each wait, not to the total. A time-out, or a program that ends without a line, gives an
        // empty string. The line is consumed, so this works once, before anything else reads the
        // output.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return std::string();
        }
        return process.readLine().trimmed().toStdString();
    }
    ~Publisher()
    {
        // A failed check returns from the test early, which leaves the program running. Killing it
        // here, then waiting, keeps it from outliving the test and lets QProcess be destroyed with
        // no child running.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// Writes bytes into a frame file at an offset, as a damaged or hostile peer
// would.
bool patch(const std::string &path, std::size_t offset, const void *bytes, std::size_t size)
{
    // Opened without creating or truncating: a missing file is a failure, and the length and the
    // bytes outside the patched range stay as the server wrote them.
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    // A short write counts as a failure, so a test does not go on with half of its damage in
    // place.
    const bool ok = ::pwrite(fd, bytes, size, off_t(offset)) == ssize_t(size);
    ::close(fd);
    return ok;
}

bool onTmpfs(const QString &path)
{
    struct statfs info{};
    // A path that cannot be examined counts as not on tmpfs.
    return ::statfs(QFile::encodeName(path).constData(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

// Whether this process maps the file.
bool mapped(const std::string &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // A line of the maps file ends with the path, after a space. Including that space and the line
    // end makes the whole path match, not the tail of a longer one. An unreadable maps file counts
    // as not mapped.
    return maps.readAll().contains(QByteArray::fromStdString(' ' + path + '\n'));
}

// Points this process, and the programs it starts, at another runtime
// folder for the guard's life.
class RuntimeFolder
{
public:
    // The old value is saved in the initializer, before the body overwrites the variable.
    explicit RuntimeFolder(const QString &path) : m_old(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));
    }
    ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", m_old); }
    // A copy would restore the variable a second time, perhaps over the value of a guard made
    // since.
    RuntimeFolder(const RuntimeFolder &) = delete;
    RuntimeFolder &operator=(const RuntimeFolder &) = delete;

private:
    QByteArray m_old;
};

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. A failed check returns from its function at once,
// so cleanup rests on destructors, except where a test has a thread to join or a folder mode to
// restore by hand.
class TestSyphon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverComesAndGoes()
    {
        // Held by pointer so that the test can end the server midway and look at what it leaves.
        auto server = std::make_unique<SyphonServer>("Main", "Editor");
        QVERIFY(server->isValid());
        const std::string path = server->filePath();
        struct stat info{};
        QCOMPARE(::stat(path.c_str(), &info), 0);
        // The mask drops the file type from the mode; what remains must let the owner read and
        // write and give nobody else access.
        QCOMPARE(int(info.st_mode & 0777), 0600);
        QCOMPARE(QFileInfo(QString::fromStdString(path)).fileName(),
            QString::fromStdString(server->uuid()) + ".kvframes");
        const SyphonServerDescription found = descriptionOf(server->uuid());
        QCOMPARE(found.name, std::string("Main"));
        QCOMPARE(found.appName, std::string("Editor"));
        QVERIFY(!server->hasClients());
        {
            // The client's lifetime alone changes the server's answer: nothing is called on the
            // server between the checks. The null second argument means no frame handler.
            SyphonClient client(found, nullptr);
            QVERIFY(client.isValid());
            QVERIFY(server->hasClients());
        }
        QVERIFY(!server->hasClients());
        // Path and description were copied before this, since both are needed once the server is
        // gone. Its destructor must delete the file, not leave that to the next refresh.
        server.reset();
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
        QVERIFY(!listed(found.uuid));
    }

    // A second program publishes 1920x1080 frames; the frame reaches a
    // texture here byte for byte, and the server goes when the program quits.
    void framesOfAnotherProgram()
    {
        // Declared first so that it is destroyed last, after the client and the image whose
        // texture belongs to its context.
        GlFixture gl;
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        Publisher publisher;
        QVERIFY(publisher.start(1920, 1080));
        const std::string uuid = publisher.uuid();
        QVERIFY(!uuid.empty());
        // Set up before the first listing, so it also records the server's arrival; those entries
        // are cleared before the departure is tested.
        QSignalSpy changed(directory(), &SyphonServerDirectory::serversChanged);
        QTRY_VERIFY(listed(uuid));

        // Declared before the client, so the counter outlives the handler that refers to it.
        // Atomic, so the test may read it whichever thread runs the handler.
        std::atomic<int> handlerCalls{0};
        SyphonClient client(descriptionOf(uuid), [&handlerCalls] { ++handlerCalls; });
        QVERIFY(client.isValid());
        // At least three calls show that notices keep coming, not just one for the state found at
        // connecting.
        QTRY_VERIFY(handlerCalls.load() > 2);
        std::shared_ptr<SyphonImage> image;
        // A fetch may give no image while the other program is writing, so it is tried again. The
        // assignment sits inside the expression because the macro evaluates it anew on each try.
        QTRY_VERIFY((image = client.newFrameImageForContext()) != nullptr);
        QCOMPARE(image->width(), 1920);
        QCOMPARE(image->height(), 1080);
        const std::vector<std::uint8_t> read = readTexture(*image);
        // The other program publishes at its own pace, so the number of the caught frame is taken
        // from its pixels and the expected frame is built from that number.
        const std::uint32_t n = FramePattern::frameOf(read.data());
        QVERIFY(n >= 1);
        std::vector<std::uint8_t> expected;
        FramePattern::fill(expected, 1920, 1080, n);
        const QImage actualImage = FramePattern::toImage(read.data(), 1920, 1080);
        const QImage expectedImage = FramePattern::toImage(expected.data(), 1920, 1080);
        // Saved before the comparison, so that the picture is there to look at when the comparison
        // fails.
        saveArtifact(actualImage, QStringLiteral("syphon-frame-received"));
        QString why;
        QVERIFY2(GlFixture::compare(actualImage, expectedImage, 0, QStringLiteral("syphon-frame"), &why),
            qPrintable(why));

        // Without this, the signal sent when the server appeared would satisfy the wait for its
        // departure.
        changed.clear();
        publisher.process.write("quit\n");
        QVERIFY(publisher.process.waitForFinished(10000));
        QCOMPARE(publisher.process.exitCode(), 0);
        // Waits for the signal before calling listed(), which refreshes the directory itself and
        // would hide a notification that did not come by its own means.
        QTRY_VERIFY(!changed.isEmpty());
        QVERIFY(!listed(uuid));
    }

    // A killed server leaves its file behind, unlocked: the next check drops it.
    void killedServerIsGoneAtTheNextCheck()
    {
        Publisher publisher;
        QVERIFY(publisher.start(64, 64, 1));
        const std::string uuid = publisher.uuid();
        QVERIFY(listed(uuid));
        // Taken while the server is still listed; after the next refresh there is no description
        // to ask for its path.
        const std::string path = descriptionOf(uuid).path;
        ::kill(pid_t(publisher.process.processId()), SIGKILL);
        // Once the process has ended, the system has released its file locks, which is what marks
        // the file as abandoned.
        QVERIFY(publisher.process.waitForFinished(10000));
        // SIGKILL runs no destructors, so the file must still be there. This has to come before
        // any refresh, since a refresh deletes it.
        QVERIFY(QFile::exists(QString::fromStdString(path)));
        LogCapture log;
        directory()->refresh();
        QVERIFY(!listed(uuid));
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }

    // A writer racing the reader never gets a torn frame to the texture:
    // every frame taken is one whole published frame.
    void noTornFrames()
    {
        GlFixture gl;
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        SyphonServer server("Race", "Editor");
        QVERIFY(server.isValid());
        SyphonClient client(descriptionOf(server.uuid()), nullptr);
        std::atomic<bool> stop{false};
        // The writer runs alongside every read, up to three frames ahead of
        // the reader's attempts: enough to overwrite a slot while it is read
        // now and then, not so much that no read can ever finish.
        std::atomic<int> attempts{0};
        // The thread uses the locals by reference, so it must be joined before this function
        // returns.
        std::thread writer([&server, &stop, &attempts] {
            std::vector<std::uint8_t> pixels;
            std::uint32_t n = 1;
            while (!stop) {
                // With no attempts yet the limit is 3: frames 1 to 3 go out and frame 4 waits. The
                // first attempt raises the limit to 6, and so on by three.
                if (int(n) > attempts.load() * 3 + 3) {
                    std::this_thread::yield();
                    continue;
                }
                FramePattern::fill(pixels, 256, 256, n);
                server.publishFrame(pixels.data(), 256, 256, 256 * 4);
                ++n;
            }
        });
        QTRY_VERIFY(server.frameCount() > 0);
        int checked = 0;
        for (int i = 0; i < 300; ++i) {
            // Counted before the fetch, not after, so that the writer is released to publish while
            // this read is under way.
            ++attempts;
            std::shared_ptr<SyphonImage> image = client.newFrameImageForContext();
            // A dropped copy is allowed here; what is not allowed is an image with mixed content.
            if (!image)
                continue;
            const std::vector<std::uint8_t> read = readTexture(*image);
            std::vector<std::uint8_t> expected;
            // Rebuilds the whole frame from the number found in the pixels. An image with rows of
            // two frames differs from the pattern of either.
            FramePattern::fill(expected, 256, 256, FramePattern::frameOf(read.data()));
            if (read != expected) {
                // QFAIL returns from the function, and destroying a thread that is still joinable
                // ends the program, so the writer is stopped and joined first.
                stop = true;
                writer.join();
                QFAIL(qPrintable(QStringLiteral("torn frame at fetch %1").arg(i)));
            }
            ++checked;
        }
        stop = true;
        writer.join();
        // A run in which all copies were dropped would prove nothing, so at least one whole frame
        // is required.
        QVERIFY2(checked > 0, qPrintable(QStringLiteral("%1 copies dropped").arg(client.droppedCount())));
        // The client's count covers delivered images alone; dropped copies have a counter of their
        // own.
        QCOMPARE(client.fetchCount(), checked);
        qInfo() << "whole frames" << checked << "copies dropped" << client.droppedCount();
    }

    // A larger frame grows the file; the reader maps it again.
    void largerFrameGrowsTheFile()
    {
        GlFixture gl;
        SyphonServer server("Grow", "Editor");
        // Connected before anything is published, so both frames reach a client that opened the
        // file earlier.
        SyphonClient client(descriptionOf(server.uuid()), nullptr);
        std::vector<std::uint8_t> pixels;
        FramePattern::fill(pixels, 64, 48, 1);
        QVERIFY(server.publishFrame(pixels.data(), 64, 48, 64 * 4));
        std::shared_ptr<SyphonImage> small = client.newFrameImageForContext();
        QVERIFY(small);
        QCOMPARE(small->width(), 64);
        // From 64 * 48 * 4 = 12,288 bytes to 8,294,400. The same client must follow, though the
        // file it opened was made for less.
        FramePattern::fill(pixels, 1920, 1080, 2);
        QVERIFY(server.publishFrame(pixels.data(), 1920, 1080, 1920 * 4));
        std::shared_ptr<SyphonImage> large = client.newFrameImageForContext();
        QVERIFY(large);
        QCOMPARE(large->width(), 1920);
        QCOMPARE(large->height(), 1080);
        // The vector was refilled for the large frame, so it now holds that frame and not the
        // small one.
        QCOMPARE(readTexture(*large), pixels);
    }

    // Drawn through the server's framebuffer and read into its slot.
    void serverPublishesWhatWasDrawn()
    {
        GlFixture gl;
        SyphonServer server("Drawn", "Editor");
        QVERIFY(server.bindToDrawFrameOfSize(32, 16));
        // Pure red tells the channel orders apart: as BGRA the first pixel reads 0, 0, 255, 255,
        // while RGBA order would put 255 first.
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        server.unbindAndPublish();
        QVERIFY(server.newFrameImage() != 0);
        QCOMPARE(server.frameCount(), 1ull);
        SyphonClient client(descriptionOf(server.uuid()), nullptr);
        std::shared_ptr<SyphonImage> image = client.newFrameImageForContext();
        QVERIFY(image);
        const std::vector<std::uint8_t> read = readTexture(*image);
        QCOMPARE(int(read[0]), 0);   // B
        QCOMPARE(int(read[2]), 255); // R
        QCOMPARE(int(read[3]), 255); // A
    }

    // Damaged or hostile headers are refused with a log line; nothing reads
    // past the mapping.
    void damagedFiles_data()
    {
        using syphon::FrameFileHeader;
        using syphon::SlotHeader;
        // A row overwrites one field of a good file. The last column says whether the server stays
        // listed: damage to the file header removes it, while damage to a slot header costs just
        // the frame.
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("listed");
        // Values are written in the machine's own byte order, as the structures hold them in
        // memory. The byte array copies them, so the parameter's end does no harm.
        auto u32 = [](std::uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
        auto u64 = [](std::uint64_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 8); };
        const int slot0 = int(offsetof(FrameFileHeader, frameSlots));
        QTest::newRow("bad magic") << int(offsetof(FrameFileHeader, magic)) << QByteArray("XXXX") << false;
        QTest::newRow("newer version") << int(offsetof(FrameFileHeader, version)) << u32(2) << false;
        QTest::newRow("unterminated name") << int(offsetof(FrameFileHeader, name)) << QByteArray(256, 'a') << false;
        // 2 to the power 32 is 4 GiB for one slot, far beyond the file.
        QTest::newRow("capacity past the file") << int(offsetof(FrameFileHeader, slotCapacity))
                                                << u64(std::uint64_t(1) << 32) << false;
        // The largest 64-bit value wraps in a sum: adding 1 gives 0. A size check that adds first
        // and compares afterwards would let it through.
        QTest::newRow("capacity overflowing") << int(offsetof(FrameFileHeader, slotCapacity))
                                              << u64(~std::uint64_t(0)) << false;
        QTest::newRow("frame too wide") << slot0 + int(offsetof(SlotHeader, width)) << u32(20000) << true;
        // A row of 64 pixels takes at least 256 bytes, so 16384 rows need at least 4,194,304,
        // against 16,384 for the frame published.
        QTest::newRow("rows past the slot") << slot0 + int(offsetof(SlotHeader, height)) << u32(16384) << true;
        // Four bytes hold one pixel, but a row of 64 needs 256.
        QTest::newRow("stride shorter than a row") << slot0 + int(offsetof(SlotHeader, stride)) << u32(4) << true;
        QTest::newRow("unknown format") << slot0 + int(offsetof(SlotHeader, format)) << u32(3) << true;
    }

    void damagedFiles()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, listed);
        GlFixture gl;
        SyphonServer server("Damaged", "Editor");
        std::vector<std::uint8_t> pixels;
        FramePattern::fill(pixels, 64, 64, 1);
        QVERIFY(server.publishFrame(pixels.data(), 64, 64, 64 * 4));
        // Taken before the damage, since a row that spoils the file header makes the server vanish
        // from the list.
        const SyphonServerDescription description = descriptionOf(server.uuid());
        // Connected while the file is still good, so checks made just at opening would not be
        // enough: the client has to look at the headers again when it fetches.
        SyphonClient client(description, nullptr);
        QVERIFY(client.isValid());
        LogCapture log;
        // The frame went to slot 0.
        QVERIFY(patch(server.filePath(), std::size_t(offset), bytes.constData(), std::size_t(bytes.size())));
        // The scope operator reaches the lookup function, which the fetched column of the same
        // name hides.
        QCOMPARE(::listed(server.uuid()), listed);
        QVERIFY(!client.newFrameImageForContext());
        QVERIFY2(log.contains(QStringLiteral("refused")), qPrintable(log.texts().join('\n')));
    }

    // A frame file cut short under a reading client: the client notices at
    // its next look, logs it and lets the server go instead of touching the
    // pages that are gone.
    void fileCutShortUnderAClient_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("emptied") << qint64(0);
        QTest::newRow("header page only") << qint64(syphon::kDataOffset);
        // A 64x64 frame is 16,384 bytes and this keeps 8,192 of them: the headers are whole, but
        // half of the pixels are gone.
        QTest::newRow("half of the first slot") << qint64(syphon::kDataOffset + 64 * 64 * 2);
    }

    void fileCutShortUnderAClient()
    {
        QFETCH(qint64, size);
        GlFixture gl;
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        SyphonServer server("Cut", "Editor");
        std::vector<std::uint8_t> pixels;
        FramePattern::fill(pixels, 64, 64, 1);
        QVERIFY(server.publishFrame(pixels.data(), 64, 64, 64 * 4));
        std::atomic<int> handlerCalls{0};
        SyphonClient client(descriptionOf(server.uuid()), [&handlerCalls] { ++handlerCalls; });
        QVERIFY(client.isValid());
        QTRY_VERIFY(handlerCalls.load() > 0);
        // A good fetch first shows that the later refusal comes from the cut and not from a client
        // that never worked.
        QVERIFY(client.newFrameImageForContext());

        LogCapture log;
        // Reading a mapped page that lies wholly past the new end raises SIGBUS, so a client that
        // missed the change would bring the test program down.
        QCOMPARE(::truncate(server.filePath().c_str(), off_t(size)), 0);
        // The wait asks for validity alone, so the client has to find the change without a fetch
        // being requested.
        QTRY_VERIFY(!client.isValid());
        QVERIFY(!client.newFrameImageForContext());
        QVERIFY2(log.contains(QStringLiteral("shrank")), qPrintable(log.texts().join('\n')));
    }

    // The client opens its server's file with the checks of the listing: a
    // path that is no plain file of this user is refused, even one that
    // leads to a live server's file.
    void clientOpensOnlyPlainFilesOfItsUser_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link to a served file") << QStringLiteral("symlink");
        QTest::newRow("named pipe") << QStringLiteral("fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
    }

    void clientOpensOnlyPlainFilesOfItsUser()
    {
        QFETCH(QString, kind);
        SyphonServer server("Linked", "Editor");
        // A true description of a live server; just its path is replaced below, so the refusal can
        // come from nothing else.
        SyphonServerDescription description = descriptionOf(server.uuid());
        QVERIFY(!description.path.empty());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Keeps the usual file name, UUID and extension, so that the name gives no reason to
        // refuse it.
        const QByteArray path = QFile::encodeName(dir.filePath(QString::fromStdString(server.uuid()) + ".kvframes"));
        if (kind == QLatin1String("symlink"))
            QCOMPARE(::symlink(server.filePath().c_str(), path.constData()), 0);
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
        description.path = path.toStdString();

        LogCapture log;
        SyphonClient client(description, nullptr);
        QVERIFY(!client.isValid());
        QVERIFY(!server.hasClients());
        QVERIFY2(log.contains(QStringLiteral("Syphon client")), qPrintable(log.texts().join('\n')));
    }

    // Frames live in memory wherever the runtime folder is: with it on a
    // disk (as when the session sets none and a folder under /tmp stands in)
    // the frame file goes to a folder of its own on tmpfs. Clients of this
    // and of other programs find and read it, and a dead server's file is
    // still dropped.
    void framesLiveInMemory_data()
    {
        QTest::addColumn<bool>("runtimeOnDisk");
        QTest::newRow("runtime folder on a disk") << true;
        QTest::newRow("runtime folder in memory") << false;
    }

    void framesLiveInMemory()
    {
        QFETCH(bool, runtimeOnDisk);
        // On a disk: the build tree, else the temporary folder, whichever is
        // on one.
        const QStringList parents = runtimeOnDisk
            ? QStringList{QCoreApplication::applicationDirPath(), QDir::tempPath()}
            : QStringList{QStringLiteral("/dev/shm")};
        std::unique_ptr<QTemporaryDir> runtime;
        for (const QString &parent : parents) {
            runtime = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/korvalite-runtime-XXXXXX"));
            // With a disk wanted, a folder off tmpfs gives false != true and is taken; with memory
            // wanted, one on tmpfs gives true != false. A folder of the wrong kind is removed at
            // once, and a null pointer after the loop means none fitted.
            if (runtime->isValid() && onTmpfs(runtime->path()) != runtimeOnDisk)
                break;
            runtime.reset();
        }
        if (!runtime)
            QSKIP("no such folder to stand for the runtime folder");
        // Declared after the folder and before the server: the variable is changed before the
        // server starts, and put back before the folder is deleted.
        RuntimeFolder pointed(runtime->path());
        // If Qt did not take up the new value, the rest would quietly test the session's own
        // folder.
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), runtime->path());

        GlFixture gl;
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        auto server = std::make_unique<SyphonServer>("Memory", "Editor");
        QVERIFY(server->isValid());
        const std::string path = server->filePath();
        QVERIFY2(onTmpfs(QString::fromStdString(path)), path.c_str());
        QVERIFY2(mapped(path), path.c_str());
        // The shared directory object may exist from earlier tests, so its folder must follow the
        // variable as it is now.
        const QString frames = SyphonServerDirectory::folder();
        QCOMPARE(QFileInfo(QString::fromStdString(path)).path(), frames);
        if (runtimeOnDisk)
            QVERIFY2(frames.startsWith(QStringLiteral("/dev/shm/korvalite-syphon-")), qPrintable(frames));
        else
            QCOMPARE(frames, runtime->path() + QStringLiteral("/korvalite-syphon"));
        std::vector<std::uint8_t> pixels;
        FramePattern::fill(pixels, 320, 180, 7);
        QVERIFY(server->publishFrame(pixels.data(), 320, 180, 320 * 4));
        {
            // The inner scope ends the client and its image before the other program and the
            // server's end are tested.
            SyphonClient client(descriptionOf(server->uuid()), nullptr);
            QVERIFY(client.isValid());
            QVERIFY(server->hasClients());
            std::shared_ptr<SyphonImage> image = client.newFrameImageForContext();
            QVERIFY(image);
            QCOMPARE(image->width(), 320);
            QCOMPARE(image->height(), 180);
            QCOMPARE(readTexture(*image), pixels);
        }

        // Another program of the same runtime folder publishes beside it.
        Publisher publisher;
        // The program inherits the changed environment, so it works out the same frame folder by
        // itself.
        QVERIFY(publisher.start(64, 64, 1));
        const std::string uuid = publisher.uuid();
        QVERIFY(!uuid.empty());
        QTRY_VERIFY(listed(uuid));
        const std::string otherPath = descriptionOf(uuid).path;
        QVERIFY2(onTmpfs(QString::fromStdString(otherPath)), otherPath.c_str());
        {
            SyphonClient client(descriptionOf(uuid), nullptr);
            QVERIFY(client.isValid());
            std::shared_ptr<SyphonImage> image;
            QTRY_VERIFY((image = client.newFrameImageForContext()) != nullptr);
            std::vector<std::uint8_t> expected;
            FramePattern::fill(expected, 64, 64, 1);
            QCOMPARE(readTexture(*image), expected);
        }
        ::kill(pid_t(publisher.process.processId()), SIGKILL);
        QVERIFY(publisher.process.waitForFinished(10000));
        // Has to precede the refresh, which removes the dead server's file.
        QVERIFY(QFile::exists(QString::fromStdString(otherPath)));
        directory()->refresh();
        QVERIFY(!listed(uuid));
        QVERIFY(!QFile::exists(QString::fromStdString(otherPath)));

        const std::string ownUuid = server->uuid();
        // With this server's file gone as well as the killed one's, the frame folder is empty,
        // which the rmdir below needs in order to succeed.
        server.reset();
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
        QVERIFY(!mapped(path));
        QVERIFY(!listed(ownUuid));
        // The frame folder goes with the test's runtime folder.
        QVERIFY(QDir().rmdir(frames));
    }

    // A frame folder that others may read or enter is not used: neither to
    // publish into nor to list.
    void frameFolderOfAnotherModeIsRefused()
    {
        const QString folder = SyphonServerDirectory::folder();
        QVERIFY(!folder.isEmpty());
        const QByteArray name = QFile::encodeName(folder);
        // Mode 0755 lets the group and others list and enter the folder.
        QCOMPARE(::chmod(name.constData(), 0755), 0);
        LogCapture log;
        // Results are kept and checked after the mode is restored: a check that failed in between
        // would return and leave the folder at 0755 for the tests that follow.
        const QString refused = SyphonServerDirectory::folder();
        const bool published = SyphonServer("Open", "Editor").isValid();
        QCOMPARE(::chmod(name.constData(), 0700), 0);
        QVERIFY(refused.isEmpty());
        QVERIFY(!published);
        QVERIFY2(log.contains(QStringLiteral("mode 0755")), qPrintable(log.texts().join('\n')));
        // The refusal is not remembered: once the mode is right again, the same folder is used.
        QCOMPARE(SyphonServerDirectory::folder(), folder);
    }
};

KORVALITE_TEST_MAIN(TestSyphon)
#include "tst_syphon.moc"
