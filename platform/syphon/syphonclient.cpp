#include "platform/syphon/syphonclient.h"

#include "platform/syphon/framefile.h"

#include <QtCore/QDebug>
#include <QtGui/QOpenGLContext>

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace syphon;

SyphonImage::SyphonImage(unsigned textureName, int width, int height, QOpenGLContext *context)
    : m_textureName(textureName), m_width(width), m_height(height), m_context(context)
{
}

SyphonImage::~SyphonImage()
{
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (m_textureName && current && (current == m_context || QOpenGLContext::areSharing(current, m_context))) {
        GLuint name = m_textureName;
        glDeleteTextures(1, &name);
    }
}

struct SyphonClient::Private {
    SyphonServerDescription server;
    FrameHandler handler;
    // The server's file, opened once: every size check asks this file, not
    // whatever the path names by then.
    int fd = -1;
    // The header page alone, for the polling thread: it never moves, while
    // the main thread's mapping of the whole file is replaced when the
    // server grows it.
    void *headerMapping = nullptr;
    void *wholeMapping = nullptr;
    std::size_t wholeSize = 0;
    // The most bytes any mapping reaches into the file. A file shorter than
    // that would fault the reader that touches the missing pages.
    std::atomic<std::size_t> mappedSize{0};
    // Set once the file was found cut short; the client reads it no more.
    std::atomic<bool> cutShort{false};
    std::mutex cutShortMutex;
    int clientIndex = -1;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> running{false};

    std::shared_ptr<SyphonImage> image;
    std::shared_ptr<SyphonImage> spare;
    int fetches = 0;
    int tornCopies = 0;
    std::string lastRefusal;

    ~Private()
    {
        if (wholeMapping)
            ::munmap(wholeMapping, wholeSize);
        if (headerMapping)
            ::munmap(headerMapping, sizeof(FrameFileHeader));
        if (fd >= 0)
            ::close(fd);
    }

    FrameFileHeader *header() const { return static_cast<FrameFileHeader *>(headerMapping); }

    void join()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            running.store(false);
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    // The file's size now; -1 when it cannot be asked.
    long long fileSize() const
    {
        struct stat info{};
        if (::fstat(fd, &info) != 0)
            return -1;
        return static_cast<long long>(info.st_size);
    }

    // Whether every mapped page still lies in the file. A file cut short
    // drops the server for good, with one log line; any thread may call.
    bool fileHoldsMappings()
    {
        if (cutShort.load())
            return false;
        const long long size = fileSize();
        const std::size_t needed = mappedSize.load();
        if (size >= 0 && static_cast<unsigned long long>(size) >= needed)
            return true;
        // Logged before the flag is raised, so that whoever sees the client
        // invalid also finds the reason in the log.
        std::lock_guard<std::mutex> lock(cutShortMutex);
        if (!cutShort.load()) {
            qWarning().noquote() << "Syphon client: frame file" << QString::fromStdString(server.path) << "shrank to"
                                 << size << "bytes under" << needed << "mapped; the server is dropped";
            cutShort.store(true);
        }
        return false;
    }

    void poll()
    {
        if (!fileHoldsMappings())
            return;
        std::uint64_t seen = header()->frameCounter.load(std::memory_order_acquire);
        // A frame published before the client came counts as new.
        bool first = seen != 0;
        std::unique_lock<std::mutex> lock(mutex);
        while (running.load()) {
            try {
                // Checked before each look at the header: its page faults
                // once the file no longer holds it.
                if (!fileHoldsMappings())
                    return;
                if (clientIndex >= 0)
                    header()->clients[clientIndex].lastSeenMs.store(monotonicMs(), std::memory_order_release);
                const std::uint64_t now = header()->frameCounter.load(std::memory_order_acquire);
                if (now != seen || first) {
                    seen = now;
                    first = false;
                    lock.unlock();
                    if (handler)
                        handler();
                    lock.lock();
                }
            } catch (const std::exception &e) {
                qWarning() << "Syphon client: frame handler threw:" << e.what();
            } catch (...) {
                qWarning() << "Syphon client: frame handler threw";
            }
            wake.wait_for(lock, std::chrono::milliseconds(2), [this] { return !running.load(); });
        }
    }

    // Maps the whole file again when it grew past the mapping. Main thread.
    bool mapWhole()
    {
        if (!fileHoldsMappings())
            return false;
        const long long size = fileSize();
        if (size < 0)
            return false;
        if (wholeMapping && std::size_t(size) == wholeSize)
            return true;
        void *mapping = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, fd, 0);
        if (mapping == MAP_FAILED) {
            refuse(std::string("cannot map: ") + std::strerror(errno));
            return false;
        }
        // The polling thread checks against the larger size from now on.
        if (std::size_t(size) > mappedSize.load())
            mappedSize.store(std::size_t(size));
        if (wholeMapping)
            ::munmap(wholeMapping, wholeSize);
        wholeMapping = mapping;
        wholeSize = std::size_t(size);
        // The file may have been cut between the size query and the mapping.
        return fileHoldsMappings();
    }

    void refuse(const std::string &why)
    {
        if (why == lastRefusal)
            return;
        lastRefusal = why;
        qWarning().noquote() << "Syphon client: frame of" << QString::fromStdString(server.path) << "refused:"
                             << QString::fromStdString(why);
    }
};

SyphonClient::SyphonClient(const SyphonServerDescription &server, FrameHandler handler) : d(new Private)
{
    d->server = server;
    d->handler = std::move(handler);
    struct stat info{};
    std::string why;
    d->fd = openFrameFile(server.path.c_str(), O_RDWR, &info, &why);
    if (d->fd < 0) {
        qWarning().noquote() << "Syphon client: cannot open" << QString::fromStdString(server.path)
                             << QString::fromStdString(why);
        return;
    }
    const std::size_t fileSize = std::size_t(info.st_size);
    if (fileSize < sizeof(FrameFileHeader)) {
        d->refuse("file shorter than its header");
        return;
    }
    void *mapping = ::mmap(nullptr, sizeof(FrameFileHeader), PROT_READ | PROT_WRITE, MAP_SHARED, d->fd, 0);
    if (mapping == MAP_FAILED) {
        d->refuse(std::string("cannot map: ") + std::strerror(errno));
        return;
    }
    d->headerMapping = mapping;
    d->mappedSize.store(sizeof(FrameFileHeader));
    HeaderInfo header;
    // The file may have been cut since it was measured: measure it again.
    if (!d->fileHoldsMappings() || !readHeader(d->headerMapping, fileSize, &header, &why) || header.uuid != server.uuid) {
        d->refuse(why.empty() ? "UUID differs" : why);
        ::munmap(d->headerMapping, sizeof(FrameFileHeader));
        d->headerMapping = nullptr;
        return;
    }
    const std::int32_t pid = std::int32_t(::getpid());
    for (int i = 0; i < kMaxClients && d->clientIndex < 0; ++i) {
        std::int32_t expected = 0;
        if (d->header()->clients[i].pid.compare_exchange_strong(expected, pid))
            d->clientIndex = i;
    }
    if (d->clientIndex >= 0)
        d->header()->clients[d->clientIndex].lastSeenMs.store(monotonicMs(), std::memory_order_release);
    d->running.store(true);
    d->thread = std::thread([this] { d->poll(); });
}

SyphonClient::~SyphonClient()
{
    stop();
}

bool SyphonClient::isValid() const
{
    return d->headerMapping != nullptr && !d->cutShort.load();
}

void SyphonClient::stop()
{
    d->join();
    if (d->headerMapping && d->clientIndex >= 0 && d->fileHoldsMappings()) {
        d->header()->clients[d->clientIndex].pid.store(0, std::memory_order_release);
        d->clientIndex = -1;
    }
}

std::shared_ptr<SyphonImage> SyphonClient::newFrameImageForContext()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!isValid() || !context)
        return nullptr;
    // A writer may lap the reader; a few tries, then the previous frame stays.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!d->mapWhole())
            return nullptr;
        const void *mapping = d->wholeMapping;
        SlotView view;
        std::string why;
        const int slot = int(d->header()->newestSlot.load(std::memory_order_acquire));
        if (!viewSlot(mapping, d->wholeSize, slot, &view, &why)) {
            if (why.empty())
                return nullptr; // nothing published yet
            // A capacity beyond the mapping may only mean the file grew.
            const long long size = d->fileSize();
            if (size >= 0 && std::size_t(size) != d->wholeSize)
                continue;
            d->refuse(why);
            return nullptr;
        }
        // Uploads go to the spare texture and become the image only when
        // whole, so a torn copy never reaches the screen.
        std::shared_ptr<SyphonImage> &spare = d->spare;
        if (!spare || spare->width() != int(view.width) || spare->height() != int(view.height)) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_RECTANGLE, name);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(view.width), GLsizei(view.height), 0, GL_BGRA,
                GL_UNSIGNED_BYTE, nullptr);
            spare = std::make_shared<SyphonImage>(name, int(view.width), int(view.height), context);
        }
        // The one copy: the driver reads the rows out of the shared file.
        glBindTexture(GL_TEXTURE_RECTANGLE, spare->textureName());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(view.stride / 4));
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, GLsizei(view.width), GLsizei(view.height), GL_BGRA,
            GL_UNSIGNED_BYTE, view.pixels);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        if (slotUnchanged(mapping, slot, view)) {
            ++d->fetches;
            std::swap(d->image, spare);
            return d->image;
        }
        ++d->tornCopies;
    }
    return nullptr;
}

int SyphonClient::fetchCount() const
{
    return d->fetches;
}

int SyphonClient::droppedCount() const
{
    return d->tornCopies;
}
