#include "platform/syphon/syphonclient.h"

#include "platform/syphon/framefile.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtGui/QOpenGLContext>

#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace bip = boost::interprocess;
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
    std::unique_ptr<bip::file_mapping> file;
    // The header page alone, for the polling thread: it never moves, while
    // the main thread's mapping of the whole file is replaced when the
    // server grows it.
    std::unique_ptr<bip::mapped_region> headerRegion;
    std::unique_ptr<bip::mapped_region> region;
    std::size_t regionSize = 0;
    int clientIndex = -1;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> running{false};

    std::shared_ptr<SyphonImage> image;
    std::shared_ptr<SyphonImage> spare;
    int fetches = 0;
    int dropped = 0;
    std::string lastRefusal;

    FrameFileHeader *header() const { return static_cast<FrameFileHeader *>(headerRegion->get_address()); }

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

    void poll()
    {
        std::uint64_t seen = header()->frameCounter.load(std::memory_order_acquire);
        // A frame published before the client came counts as new.
        bool first = seen != 0;
        std::unique_lock<std::mutex> lock(mutex);
        while (running.load()) {
            try {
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

    // Maps the whole file again when it grew past the mapping.
    bool mapWhole()
    {
        struct stat info{};
        const QByteArray name = QFile::encodeName(QString::fromStdString(server.path));
        if (::stat(name.constData(), &info) != 0) {
            // The file is gone with its server; the old mapping stays readable.
            return region != nullptr;
        }
        const std::size_t size = std::size_t(info.st_size);
        if (region && size == regionSize)
            return true;
        try {
            region = std::make_unique<bip::mapped_region>(*file, bip::read_only, 0, size);
            regionSize = size;
            return true;
        } catch (const std::exception &e) {
            refuse(std::string("cannot map: ") + e.what());
            return false;
        }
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
    try {
        d->file = std::make_unique<bip::file_mapping>(server.path.c_str(), bip::read_write);
        d->headerRegion = std::make_unique<bip::mapped_region>(*d->file, bip::read_write, 0, sizeof(FrameFileHeader));
    } catch (const std::exception &e) {
        qWarning().noquote() << "Syphon client: cannot open" << QString::fromStdString(server.path) << e.what();
        d->headerRegion.reset();
        d->file.reset();
        return;
    }
    HeaderInfo info;
    std::string why;
    if (!readHeader(d->headerRegion->get_address(), fileSizeFor(0) + (std::size_t(1) << 40), &info, &why)
        || info.uuid != server.uuid) {
        d->refuse(why.empty() ? "UUID differs" : why);
        d->headerRegion.reset();
        d->file.reset();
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
    return d->headerRegion != nullptr;
}

void SyphonClient::stop()
{
    d->join();
    if (d->headerRegion && d->clientIndex >= 0) {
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
        const void *mapping = d->region->get_address();
        SlotView view;
        std::string why;
        const int slot = int(d->header()->newestSlot.load(std::memory_order_acquire));
        if (!viewSlot(mapping, d->regionSize, slot, &view, &why)) {
            if (why.empty())
                return nullptr; // nothing published yet
            // A capacity beyond the mapping may only mean the file grew.
            struct stat info{};
            if (::stat(d->server.path.c_str(), &info) == 0 && std::size_t(info.st_size) != d->regionSize)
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
        ++d->dropped;
    }
    return nullptr;
}

int SyphonClient::fetchCount() const
{
    return d->fetches;
}

int SyphonClient::droppedCount() const
{
    return d->dropped;
}
