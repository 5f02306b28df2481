#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QIODevice;

// Writes the files the user keeps on a thread of its own, so that the thread
// that asks (the main thread, which draws the show) never waits for the disk.
// Each write goes through SaveFile::write: a temporary file beside the target,
// flushed and synced, then put in its place. Writes run one at a time in the
// order they were asked for: a second save of a file waits for the first.
// The thread starts with the first write; the destructor lets every queued
// write end, then joins it (the end of the program waits for its saves).
class SaveQueue : public QObject
{
    Q_OBJECT

public:
    // Runs on the queue's thread: it may touch only what it holds (values
    // copied on the asking thread), never the document or a widget.
    using Writer = std::function<bool(QIODevice *)>;

    explicit SaveQueue(QObject *parent = nullptr);
    ~SaveQueue() override;
    SaveQueue(const SaveQueue &) = delete;
    SaveQueue &operator=(const SaveQueue &) = delete;

    // Queues the write of `fileName`; returns its ticket (from 1 up), which
    // `written` names again.
    quint64 write(const QString &fileName, Writer writer);
    // Whether a write is queued, under way, or ended but not yet told.
    bool isBusy() const;
    // Blocks until every queued write has ended, then tells each at once.
    void waitForAll();

Q_SIGNALS:
    // On the thread the queue lives on, once per write and in order, when
    // the file is safe on disk (ok) or the write failed (the old file stays;
    // `reason` says why).
    void written(quint64 ticket, const QString &fileName, bool ok, const QString &reason);

private:
    void tell();

    struct Private;
    std::shared_ptr<Private> d;
};
