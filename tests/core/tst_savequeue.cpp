// The save queue: writes run on its own thread one after the other in the
// order asked, each is told once on the asking thread, a failed write keeps
// the old file, and the queue's end waits for what was queued.
#include "core/savequeue.h"
#include "tests/support/testmain.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <memory>

namespace {

QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes`, noting the thread it ran on.
SaveQueue::Writer bytesOn(const QByteArray &bytes, std::shared_ptr<std::atomic<QThread *>> thread)
{
    return [bytes, thread](QIODevice *device) {
        thread->store(QThread::currentThread());
        return device->write(bytes) == bytes.size();
    };
}

} // namespace

class TestSaveQueue : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void writesInOrderOffTheAskingThread()
    {
        const QString file = m_dir.filePath(QStringLiteral("ordered.kor"));
        auto thread = std::make_shared<std::atomic<QThread *>>(nullptr);
        SaveQueue queue;
        QSignalSpy written(&queue, &SaveQueue::written);
        for (int i = 0; i < 20; ++i)
            queue.write(file, bytesOn(QByteArray(1000 + i, char('a' + i)), thread));
        QVERIFY(queue.isBusy());
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 20, 60000);
        QVERIFY(!queue.isBusy());
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(written.at(i).at(0).toULongLong(), quint64(i + 1));
            QCOMPARE(written.at(i).at(1).toString(), file);
            QVERIFY(written.at(i).at(2).toBool());
        }
        // The last asked for is what the file holds.
        QCOMPARE(readAll(file), QByteArray(1019, char('a' + 19)));
        QVERIFY(thread->load() != nullptr);
        QVERIFY(thread->load() != QThread::currentThread());
    }

    void aFailedWriteKeepsTheOldFile()
    {
        const QString file = m_dir.filePath(QStringLiteral("kept.kor"));
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        SaveQueue queue;
        QSignalSpy written(&queue, &SaveQueue::written);
        queue.write(file, [](QIODevice *device) {
            device->write("half");
            return false;
        });
        queue.waitForAll();
        // Told at once by the wait, not later.
        QCOMPARE(written.count(), 1);
        QVERIFY(!written.first().at(2).toBool());
        QVERIFY(!written.first().at(3).toString().isEmpty());
        QCOMPARE(readAll(file), QByteArray("old"));
    }

    void theEndWaitsForTheQueuedWrites()
    {
        const QString file = m_dir.filePath(QStringLiteral("ended.kor"));
        auto thread = std::make_shared<std::atomic<QThread *>>(nullptr);
        {
            SaveQueue queue;
            for (int i = 0; i < 5; ++i)
                queue.write(file, bytesOn(QByteArray(100000, char('0' + i)), thread));
        }
        QCOMPARE(readAll(file), QByteArray(100000, '4'));
    }
};

KORVALITE_TEST_MAIN(TestSaveQueue)
#include "tst_savequeue.moc"
