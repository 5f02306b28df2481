/*
 * Publishes frames to other processes through a memory-mapped file whose exclusive lock marks the
 * server as alive. The constructor builds the file under a temporary name, locks it and renames it
 * into place. A frame comes either as pixels through publishFrame, or is drawn by the caller
 * between bindToDrawFrameOfSize and unbindAndPublish. Both ways take the slot after the newest,
 * open it with beginSlot, fill it and announce it with endSlot. No mutex guards this, so
 * publishing must stay on one thread.
 */
#include "platform/syphon/syphonserver.h"

#include "platform/syphon/framefile.h"
#include "platform/syphon/syphondirectory.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUuid>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFramebufferObject>

#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include <GL/gl.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bip = boost::interprocess;
using namespace syphon;

namespace {

// Asks for the texture's storage in the order frames are read in (BGRA), so
// that reading a frame back is a plain copy rather than a conversion through
// a buffer the driver makes for each read. A driver that would keep fewer
// than 8 bits a channel that way gets 8-bit RGBA as before.
void storeAsBgra(GLuint texture, int width, int height)
{
    // The caller's binding is kept and put back at the end; otherwise its later texture calls
    // would hit this texture.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    GLint bits = 8;
    for (GLenum channel : {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE}) {
        GLint size = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, channel, &size);
        // One channel of another size is enough for the fallback: sizes 10, 10, 10, 2 leave bits
        // at 2, and 5, 6, 5, 8 leave it at 5, since a later 8 does not reset it.
        bits = size == 8 ? bits : size;
    }
    if (bits != 8)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

} // namespace

struct SyphonServer::Private {
    std::string uuid;
    std::string name;
    std::string appName;
    QString path;
    // Holds the flock and resizes the file; -1 means there is no server. Closing it gives up the
    // lock, after which a directory deletes the file as dead.
    int lockFd = -1;
    // Opened under the temporary name, but tied to the file itself, so grow can still map through
    // it after the rename.
    std::unique_ptr<bip::file_mapping> file;
    std::unique_ptr<bip::mapped_region> region;
    // One counter for all slots, raised at each opening or emptying, so no two writes carry the
    // same number.
    std::uint64_t sequence = 0;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;

    FrameFileHeader *header() const { return static_cast<FrameFileHeader *>(region->get_address()); }

    // Replaces the mapping, so pointers taken earlier from header() or beginSlot are stale
    // afterwards. On failure the old region goes too, and isValid turns false.
    bool map(std::size_t size)
    {
        try {
            region = std::make_unique<bip::mapped_region>(*file, bip::read_write, 0, size);
            return true;
        } catch (const std::exception &e) {
            qWarning().noquote() << "Syphon server: cannot map" << path << e.what();
            region.reset();
            return false;
        }
    }

    // Makes room for slots of capacity bytes. Readers see the new capacity
    // and remap; every slot is emptied first so that no reader takes pixels
    // from the old layout.
    bool grow(std::uint64_t capacity)
    {
        // Rounded up to a multiple of kDataOffset, so that each slot starts on one: a single byte
        // over takes a whole further step.
        capacity = (capacity + kDataOffset - 1) / kDataOffset * kDataOffset;
        const std::size_t size = fileSizeFor(capacity);
        // Lengthened before the new capacity is stored, so a reader that sees the capacity finds
        // the bytes behind it. beginSlot asks just for larger capacities; a shrinking file would
        // make clients drop the server. If this step fails, the old slots stay usable.
        if (size == 0 || ftruncate(lockFd, off_t(size)) != 0) {
            qWarning().noquote() << "Syphon server: cannot grow" << path << "to" << size << "bytes";
            return false;
        }
        FrameFileHeader *h = header();
        for (SlotHeader &slot : h->frameSlots) {
            const std::uint64_t n = ++sequence;
            slot.sequenceBefore.store(n, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
            slot.width = slot.height = slot.stride = 0;
            slot.sequenceAfter.store(n, std::memory_order_release);
        }
        h->slotCapacity.store(capacity, std::memory_order_release);
        return map(size);
    }

    // The pixels of the slot after the newest, sized for the frame, with its
    // sequence opened; null when the file cannot take the frame.
    unsigned char *beginSlot(int slot, std::uint32_t width, std::uint32_t height, std::uint32_t stride)
    {
        // A 1920 x 1080 frame with stride 7680 needs 8294400 bytes. A new file has capacity 0, so
        // the first frame goes through grow.
        const std::uint64_t bytes = std::uint64_t(stride) * height;
        if (bytes > header()->slotCapacity.load(std::memory_order_relaxed) && !grow(bytes))
            return nullptr;
        // Taken after grow, which may have moved the mapping.
        FrameFileHeader *h = header();
        SlotHeader &s = h->frameSlots[slot];
        // With sequence at 6, this writes 7 while sequenceAfter keeps an older number until
        // endSlot stores 7 there. The two differ while the slot is being filled, which is how a
        // torn copy can be told.
        s.sequenceBefore.store(++sequence, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        s.width = width;
        s.height = height;
        s.stride = stride;
        s.format = kFormatBgra;
        return static_cast<unsigned char *>(region->get_address()) + kDataOffset
            + h->slotCapacity.load(std::memory_order_relaxed) * std::uint64_t(slot);
    }

    // Must follow its beginSlot with no other in between, since it closes the slot with the
    // current sequence. The counter is raised last: clients poll it and then read newestSlot, so
    // raising it earlier could lead them to the previous frame.
    void endSlot(int slot)
    {
        FrameFileHeader *h = header();
        h->frameSlots[slot].sequenceAfter.store(sequence, std::memory_order_release);
        h->newestSlot.store(std::uint32_t(slot), std::memory_order_release);
        h->frameCounter.fetch_add(1, std::memory_order_acq_rel);
    }

    int nextSlot() const { return int((header()->newestSlot.load(std::memory_order_relaxed) + 1) % kSlotCount); }
};

SyphonServer::SyphonServer(const std::string &name, const std::string &appName) : d(new Private)
{
    // Both the file name and the header carry this; the directory refuses a file where they
    // differ.
    d->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    d->name = name.substr(0, kTextLength - 1);
    d->appName = appName.substr(0, kTextLength - 1);
    const QString folder = SyphonServerDirectory::folder();
    if (folder.isEmpty())
        return;
    // Written under a hidden name and renamed once locked and complete, so
    // that the directory never sees an unlocked or half-written server.
    const QString temporary = folder + QStringLiteral("/.") + QString::fromStdString(d->uuid) + QStringLiteral(".tmp");
    d->path = folder + QLatin1Char('/') + QString::fromStdString(d->uuid) + QStringLiteral(".kvframes");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    d->lockFd = ::open(temporaryName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (d->lockFd < 0 || flock(d->lockFd, LOCK_EX | LOCK_NB) != 0
        || ftruncate(d->lockFd, off_t(fileSizeFor(0))) != 0) {
        qWarning().noquote() << "Syphon server: cannot create" << temporary << std::strerror(errno);
        if (d->lockFd >= 0) {
            ::close(d->lockFd);
            ::unlink(temporaryName.constData());
        }
        d->lockFd = -1;
        return;
    }
    try {
        d->file = std::make_unique<bip::file_mapping>(temporaryName.constData(), bip::read_write);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Syphon server: cannot map" << temporary << e.what();
    }
    if (!d->file || !d->map(fileSizeFor(0))) {
        ::close(d->lockFd);
        ::unlink(temporaryName.constData());
        d->lockFd = -1;
        return;
    }
    FrameFileHeader *h = d->header();
    std::memcpy(h->magic, kMagic, sizeof kMagic);
    h->version = kVersion;
    std::strncpy(h->uuid, d->uuid.c_str(), kUuidLength - 1);
    std::strncpy(h->name, d->name.c_str(), kTextLength - 1);
    std::strncpy(h->appName, d->appName.c_str(), kTextLength - 1);
    // nextSlot adds one and wraps, so the first frame goes to slot 0.
    h->newestSlot.store(kSlotCount - 1, std::memory_order_relaxed);
    // The lock and the mapping belong to the open file, not to its name, so both survive the
    // rename.
    if (::rename(temporaryName.constData(), QFile::encodeName(d->path).constData()) != 0) {
        qWarning().noquote() << "Syphon server: cannot publish" << d->path << std::strerror(errno);
        d->region.reset();
        d->file.reset();
        ::close(d->lockFd);
        ::unlink(temporaryName.constData());
        d->lockFd = -1;
    }
}

SyphonServer::~SyphonServer()
{
    d->fbo.reset();
    if (d->lockFd < 0)
        return;
    d->region.reset();
    d->file.reset();
    // Deleted while still locked, so that no directory takes it for the file
    // of a dead server in between.
    ::unlink(QFile::encodeName(d->path).constData());
    ::close(d->lockFd);
}

bool SyphonServer::isValid() const
{
    return d->lockFd >= 0 && d->region;
}

const std::string &SyphonServer::uuid() const
{
    return d->uuid;
}

const std::string &SyphonServer::name() const
{
    return d->name;
}

// Set before the file is created, so a non-empty path does not prove that the server exists;
// isValid does.
std::string SyphonServer::filePath() const
{
    return d->path.toStdString();
}

bool SyphonServer::hasClients() const
{
    if (!isValid())
        return false;
    const std::int64_t now = monotonicMs();
    for (const ClientEntry &client : d->header()->clients) {
        const std::int32_t pid = client.pid.load(std::memory_order_acquire);
        // Clients refresh lastSeenMs from their polling thread: an age of 1000 ms still counts,
        // 1001 does not. A handler that blocks longer makes its client look gone.
        if (pid <= 0 || now - client.lastSeenMs.load(std::memory_order_acquire) > 1000)
            continue;
        // Signal 0 sends nothing and just tests that the process exists; EPERM means it does,
        // under another user.
        if (::kill(pid, 0) == 0 || errno == EPERM)
            return true;
    }
    return false;
}

unsigned long long SyphonServer::frameCount() const
{
    return isValid() ? d->header()->frameCounter.load(std::memory_order_acquire) : 0;
}

bool SyphonServer::publishFrame(const void *pixels, int width, int height, int stride)
{
    // The order matters: signs are tested before the casts, and the limits before width * 4 is
    // formed.
    if (!isValid() || !pixels || width <= 0 || height <= 0 || std::uint32_t(width) > kMaxDimension
        || std::uint32_t(height) > kMaxDimension || stride < width * 4) {
        qWarning().noquote() << "Syphon server: frame" << width << "x" << height << "refused";
        return false;
    }
    const int slot = d->nextSlot();
    const std::uint32_t rowBytes = std::uint32_t(width) * 4;
    unsigned char *target = d->beginSlot(slot, std::uint32_t(width), std::uint32_t(height), rowBytes);
    if (!target)
        return false;
    const auto *source = static_cast<const unsigned char *>(pixels);
    if (stride == int(rowBytes)) {
        std::memcpy(target, source, std::size_t(rowBytes) * std::size_t(height));
    } else {
        // Drops row padding: at 100 pixels and stride 416, row 2 is read from byte 832 and written
        // to byte 800.
        for (int row = 0; row < height; ++row)
            std::memcpy(target + std::size_t(row) * rowBytes, source + std::size_t(row) * std::size_t(stride), rowBytes);
    }
    d->endSlot(slot);
    return true;
}

bool SyphonServer::bindToDrawFrameOfSize(int width, int height)
{
    if (!isValid() || !QOpenGLContext::currentContext() || width <= 0 || height <= 0
        || std::uint32_t(width) > kMaxDimension || std::uint32_t(height) > kMaxDimension) {
        qWarning().noquote() << "Syphon server: cannot draw a frame of" << width << "x" << height;
        return false;
    }
    if (!d->fbo || d->fbo->size() != QSize(width, height)) {
        d->fbo = std::make_unique<QOpenGLFramebufferObject>(
            QSize(width, height), QOpenGLFramebufferObject::CombinedDepthStencil, GL_TEXTURE_2D, GL_RGBA8);
        if (!d->fbo->isValid()) {
            qWarning().noquote() << "Syphon server: framebuffer of" << width << "x" << height << "incomplete";
            // Without a framebuffer, newFrameImage gives 0 and unbindAndPublish does nothing; the
            // next call here tries again.
            d->fbo.reset();
            return false;
        }
        // Done just once per framebuffer, before any drawing, because it replaces the texture's
        // contents.
        storeAsBgra(d->fbo->texture(), width, height);
    }
    return d->fbo->bind();
}

void SyphonServer::unbindAndPublish()
{
    if (!d->fbo || !isValid())
        return;
    const int width = d->fbo->width();
    const int height = d->fbo->height();
    const int slot = d->nextSlot();
    const std::uint32_t rowBytes = std::uint32_t(width) * 4;
    // When no slot can be had, the frame is dropped but the framebuffer is still released. Reading
    // must come before that release, as glReadPixels takes the bound framebuffer.
    if (unsigned char *target = d->beginSlot(slot, std::uint32_t(width), std::uint32_t(height), rowBytes)) {
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // Straight into the slot: rows bottom-up, as the readers expect.
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, target);
        d->endSlot(slot);
    }
    d->fbo->release();
}

// The framebuffer keeps ownership: the name is valid until a frame of another size is bound or the
// server ends, and callers must not delete it.
unsigned SyphonServer::newFrameImage() const
{
    return d->fbo ? d->fbo->texture() : 0;
}
