/*
 * Checks that SaveFile::write either replaces a file completely or leaves the old content in
 * place, with no other file left in the folder. Each test starts from a known old file written by
 * init(), passes a writer callback made by pieces(), and then compares the content and the folder
 * listing. Failures come from a file-size limit, from the writer's own result or from a missing
 * folder.
 */
#include "core/savefile.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// A file that cannot be opened reads as empty, which still fails the comparisons here because the
// expected contents are never empty.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` in pieces of `piece`, as a data stream would.
std::function<bool(QIODevice *)> pieces(const QByteArray &bytes, int piece, bool result = true)
{
    // The bytes are captured by value, so the writer does not depend on the caller's array. The
    // last piece may be shorter, as mid() stops at the end; piece must be above 0 or the loop
    // would not advance.
    return [bytes, piece, result](QIODevice *device) {
        for (int at = 0; at < bytes.size(); at += piece) {
            if (device->write(bytes.mid(at, piece)) < 0)
                return false;
        }
        return result;
    };
}

} // namespace

class TestSaveFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    const QByteArray m_old = QByteArrayLiteral("the file the user kept");

    QString path() const { return m_dir.filePath(QStringLiteral("kept.bin")); }

    // Only the kept file itself may be in the folder afterwards.
    QStringList leftovers() const
    {
        // Hidden files are listed too, so a temporary file with a leading dot would also be
        // noticed.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so a file replaced by one
    // test is the old one again for the next.
    void init()
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(m_old), qint64(m_old.size()));
    }

    void aWholeWriteReplacesTheFile()
    {
        const QByteArray bytes(5000, 'x');
        QString error;
        QVERIFY(SaveFile::write(path(), pieces(bytes, 100), &error));
        QCOMPARE(readAll(path()), bytes);
        QCOMPARE(leftovers(), QStringList{QStringLiteral("kept.bin")});
    }

    void aFailedWriteKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("size");      // bytes the writer gives
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("limit");     // file-size limit, 0 for none
        QTest::addColumn<bool>("writerOk");
        // The cases a disk that fills up gives: the last bytes still in the
        // file's buffer, or a write too big for it that fails at once.
        QTest::newRow("limit hit by the buffered tail") << 5000 << 100 << 1000 << true;
        // Two pieces of 50000 bytes, the first already far above the limit of 1000.
        QTest::newRow("limit hit by a large write") << 100000 << 50000 << 1000 << true;
        QTest::newRow("the writer reports an error") << 100 << 10 << 0 << false;
    }

    void aFailedWriteKeepsTheOldFile()
    {
        QFETCH(int, size);
        QFETCH(int, piece);
        QFETCH(int, limit);
        QFETCH(bool, writerOk);
        QString error;
        bool written = true;
        {
            // Stays empty for rows without a limit. The inner block destroys the limit object
            // before the results are checked.
            std::unique_ptr<FileSizeLimit> fileSizeLimit;
            if (limit > 0) {
                fileSizeLimit.reset(new FileSizeLimit(rlim_t(limit)));
                QVERIFY(fileSizeLimit->isActive());
            }
            written = SaveFile::write(path(), pieces(QByteArray(size, 'n'), piece, writerOk), &error);
        }
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(path()), m_old);
        QCOMPARE(leftovers(), QStringList{QStringLiteral("kept.bin")});
    }

    void aFolderThatCannotBeWrittenIsReported()
    {
        QString error;
        // The parent folder does not exist: the write must fail with a message and must not create
        // the folder.
        QVERIFY(!SaveFile::write(m_dir.filePath(QStringLiteral("missing/kept.bin")), pieces("x", 1), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("missing"))));
    }
};

KORVALITE_TEST_MAIN(TestSaveFile)
#include "tst_savefile.moc"
