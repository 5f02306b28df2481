#include "core/savequeue.h"

#include "core/log.h"
#include "core/savefile.h"

#include <QtCore/QIODevice>
#include <QtCore/QMetaObject>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

struct SaveQueue::Private {
    struct Job {
        quint64 ticket = 0;
        QString fileName;
        Writer writer;
    };
    struct Result {
        quint64 ticket = 0;
        QString fileName;
        bool ok = false;
        QString reason;
    };

    // Guards everything below; the writer and the disk run outside it.
    std::mutex mutex;
    // Wakes the thread for a job or the stop, and a waitForAll() for the end
    // of a job.
    std::condition_variable changed;
    std::deque<Job> pending;
    // Ended writes, not yet told on the owner's thread.
    std::vector<Result> ended;
    // A job taken off `pending` and being written.
    bool writing = false;
    bool stopping = false;
    quint64 lastTicket = 0;
    std::thread thread;

    void run(SaveQueue *owner)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return stopping || !pending.empty(); });
                // Whatever was asked for is written before the thread ends.
                if (pending.empty())
                    return;
                job = std::move(pending.front());
                pending.pop_front();
                writing = true;
            }
            Result result{job.ticket, job.fileName, false, QString()};
            try {
                result.ok = SaveFile::write(job.fileName, job.writer, &result.reason);
            } catch (const std::exception &e) {
                result.reason = QString::fromLocal8Bit(e.what());
                qLogMsg() << "Writing" << job.fileName << "failed:" << result.reason;
            } catch (...) {
                result.reason = QStringLiteral("an unknown error");
                qLogMsg() << "Writing" << job.fileName << "failed with an unknown error";
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                ended.push_back(std::move(result));
                writing = false;
            }
            changed.notify_all();
            // Told on the owner's thread; dropped if the owner is gone by then.
            QMetaObject::invokeMethod(owner, [owner] { owner->tell(); }, Qt::QueuedConnection);
            // The writer's copies go here, off the owner's thread, once the
            // file is told safe.
            job.writer = nullptr;
        }
    }
};

SaveQueue::SaveQueue(QObject *parent) : QObject(parent), d(std::make_shared<Private>()) {}

SaveQueue::~SaveQueue()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->changed.notify_all();
    if (d->thread.joinable())
        d->thread.join();
}

quint64 SaveQueue::write(const QString &fileName, Writer writer)
{
    quint64 ticket = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        ticket = ++d->lastTicket;
        d->pending.push_back(Private::Job{ticket, fileName, std::move(writer)});
        if (!d->thread.joinable())
            d->thread = std::thread([this] { d->run(this); });
    }
    d->changed.notify_all();
    return ticket;
}

bool SaveQueue::isBusy() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->writing || !d->pending.empty() || !d->ended.empty();
}

void SaveQueue::waitForAll()
{
    {
        std::unique_lock<std::mutex> lock(d->mutex);
        d->changed.wait(lock, [this] { return !d->writing && d->pending.empty(); });
    }
    tell();
}

void SaveQueue::tell()
{
    std::vector<Private::Result> ended;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        ended.swap(d->ended);
    }
    for (const Private::Result &result : ended)
        Q_EMIT written(result.ticket, result.fileName, result.ok, result.reason);
}
