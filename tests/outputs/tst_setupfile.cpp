/*
 * Exports a document's outputs and picture lists to a set-up file, imports them again and checks
 * what happens when either step fails. Each test gets a fresh document and, where needed, fills it
 * with the same three outputs and two pictures. An accepted import replaces the outputs and drops
 * the undo history, while a refused one must leave both alone. The temporary folder is shared by
 * the tests, so files from an earlier one are still there.
 */
#include "outputs/setupfile.h"

#include "core/relinking.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "outputs/output.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

QStringList names(const OutputModel &model)
{
    QStringList list;
    for (const Output *output : model.outputs())
        list.append(output->name());
    return list;
}

// A file that cannot be opened gives the same empty array as an empty file, so a test that cares
// about the difference checks QFile::exists() as well.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The set-up in the file's own form: equal bytes, equal set-ups.
QByteArray setupBytes(const OutputModel &model)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputSetupFile::write(&buffer, model.toVariantMap());
    return buffer.data();
}

QByteArray streamed(const QVariantMap &map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixed before the first write. A QDataStream otherwise uses the newest format of the running
    // Qt, and the expected bytes could change with the library.
    out.setVersion(16);
    out << map;
    return bytes;
}

} // namespace

class TestSetupFile : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeDisplays> m_displays;
    std::unique_ptr<Document> m_document;
    QTemporaryDir m_dir;

    OutputModel *model() const { return m_document->outputModel(); }

    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    QString picture(const QString &name)
    {
        QImage(16, 8, QImage::Format_RGB32).save(path(name));
        return path(name);
    }

    // Three outputs, one picture in each list.
    void buildSetup()
    {
        for (const char *name : {"Main Projector", "Projector 2", "Projector 5"})
            model()->insertOutput(model()->rowCount(), new Output(name));
        Output *second = model()->output(1);
        second->setPosition(QPointF(0.5, -0.25));
        second->setRotation(12.5);
        second->setScale(1.5);
        second->setFlip(true, false);
        second->setManuallySetup(true);
        second->setBackground(picture("back.png"));
        // Opacities are read in single precision: this one survives exactly.
        second->setBackgroundOpacity(0.25);
        model()->backgroundFiles().appendEntry(BackgroundFilePath(path("back.png"), true));
        model()->maskFiles().appendEntry(BackgroundFilePath(picture("mask.png"), false));
    }

private Q_SLOTS:
    void init()
    {
        // The displays are set up before the document and, in cleanup(), removed after it, so the
        // document does not outlive them. A new document also brings an empty undo stack, on which
        // the step counts in the tests rely.
        m_displays.reset(new FakeDisplays);
        m_displays->add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        m_document.reset(new Document);
        DocumentResourcesRelinkingHandler::instance()->setProjectFolders(QDir(m_dir.path()), QDir(m_dir.path()));
    }

    void cleanup()
    {
        m_document.reset();
        m_displays.reset();
    }

    void writtenFileReadsBackEqual()
    {
        buildSetup();
        const QString file = path("setup.koros");
        QVERIFY(model()->writeSetupFile(file));
        const QByteArray bytes = readAll(file);

        // The map alone: its entry count, then the greatest key first.
        QByteArray start = QByteArray::fromHex("00000003" "0000000e");
        // The length is given because the literal contains zero bytes and would otherwise end at
        // the first. In front of it, 00000003 is the number of entries and 0000000e the key's size
        // in bytes: 7 letters of 2 bytes each, high byte first.
        start += QByteArray("\0o\0u\0t\0p\0u\0t\0s", 14);
        QVERIFY(bytes.startsWith(start));
        // Qt 5.4's stream format whatever Qt runs the program.
        QCOMPARE(bytes, streamed(model()->toVariantMap()));

        Document other;
        QVERIFY(other.outputModel()->readSetupFile(file));
        QCOMPARE(names(*other.outputModel()), (QStringList{"Main Projector", "Projector 2", "Projector 5"}));
        QCOMPARE(setupBytes(*other.outputModel()), setupBytes(*model()));
        const Output *second = other.outputModel()->output(1);
        QCOMPARE(second->flip(), QSize(-1, 1));
        QCOMPARE(second->backgroundOpacity(), 0.25);
        QCOMPARE(second->backgroundFileName(), path("back.png"));
        QCOMPARE(other.outputModel()->projectorCounter(), 5);
        // The "None" rows are never written and never doubled.
        QCOMPARE(other.outputModel()->backgroundFiles().rowCount(), 2);
        QCOMPARE(other.outputModel()->maskFiles().rowCount(), 2);
    }

    void emptyModelRoundTrip()
    {
        const QString file = path("empty.koros");
        QVERIFY(model()->writeSetupFile(file));
        QVariantMap map;
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QVERIFY(OutputSetupFile::read(&in, &map));
        QCOMPARE(map.value("outputs").toList().size(), 0);
        // The model is filled after the empty set-up was written, so the import has something to
        // replace: three outputs go, and the background list falls back to its one "None" row.
        buildSetup();
        QVERIFY(model()->readSetupFile(file));
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(model()->backgroundFiles().rowCount(), 1);
    }

    void picturesThatAreGoneAreNotRestored()
    {
        buildSetup();
        const QString file = path("setup.koros");
        QVERIFY(model()->writeSetupFile(file));
        // Deleted after the export, so the file still names the picture. The import succeeds all
        // the same and leaves the entry out: the mask list has one row, the background list two.
        QVERIFY(QFile::remove(path("mask.png")));
        QVERIFY(model()->readSetupFile(file));
        QCOMPARE(model()->backgroundFiles().rowCount(), 2);
        QCOMPARE(model()->maskFiles().rowCount(), 1);
    }

    void damagedFilesAreRefused_data()
    {
        // A length of 0 or more keeps that many bytes of a good file, -1 drops the last byte and
        // -2 keeps half. A replacement that is not empty takes precedence over the length.
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("replacement");
        QTest::newRow("empty file") << 0 << QByteArray();
        QTest::newRow("entry count only") << 4 << QByteArray();
        // After 4 bytes of entry count and 4 of key length, 3 of the key's 14 bytes are left.
        QTest::newRow("cut inside the first key") << 11 << QByteArray();
        QTest::newRow("cut halfway") << -2 << QByteArray();
        QTest::newRow("one byte short") << -1 << QByteArray();
        QTest::newRow("a map without outputs") << 0 << streamed(QVariantMap{{"masks", QVariantList()}});
        QTest::newRow("outputs that are no list") << 0 << streamed(QVariantMap{{"outputs", QString("x")}});
        QTest::newRow("an output that is no map")
            << 0 << streamed(QVariantMap{{"outputs", QVariantList{QVariantMap(), 3}}});
        // Announces 2147483647 entries but ends right after the first key's length, so reading has
        // to stop at the end of the data and not go by the count.
        QTest::newRow("a huge entry count") << 0 << QByteArray::fromHex("7fffffff0000000e");
    }

    void damagedFilesAreRefused()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, replacement);
        buildSetup();
        const QString file = path("setup.koros");
        QVERIFY(model()->writeSetupFile(file));
        const QByteArray whole = readAll(file);
        QByteArray bytes = replacement;
        if (bytes.isEmpty())
            bytes = whole.left(length == -2 ? whole.size() / 2 : length == -1 ? whole.size() - 1 : length);
        writeBytes(file, bytes);

        // Renaming after the export makes the model differ from the file, so a partial import
        // would show. It also puts one step on the undo stack, which must survive the refusal and
        // still work.
        model()->changeOutputName(0, QStringLiteral("Left"));
        const QByteArray before = setupBytes(*model());
        const int counter = model()->projectorCounter();
        QVERIFY(!model()->readSetupFile(file));
        QCOMPARE(setupBytes(*model()), before);
        QCOMPARE(names(*model()), (QStringList{"Left", "Projector 2", "Projector 5"}));
        QCOMPARE(model()->projectorCounter(), counter);
        // The history is left alone too.
        QCOMPARE(m_document->undoStack()->count(), 1);
        m_document->undoStack()->undo();
        QCOMPARE(model()->output(0)->name(), QString("Main Projector"));
    }

    void filesThatCannotBeOpened()
    {
        buildSetup();
        QVERIFY(!model()->readSetupFile(path("missing.koros")));
        QCOMPARE(model()->rowCount(), 3);
        // A folder that is a file cannot hold the set-up.
        writeBytes(path("plain"), "x");
        QVERIFY(!model()->writeSetupFile(path("plain/setup.koros")));

        // Writing over an existing set-up replaces it whole.
        const QString file = path("setup.koros");
        QVERIFY(model()->writeSetupFile(file));
        // Emptied so that the second export is shorter than the first. The import must then find
        // no outputs, not those of the earlier file.
        model()->clear();
        QVERIFY(model()->writeSetupFile(file));
        QVERIFY(model()->readSetupFile(file));
        QCOMPARE(model()->rowCount(), 0);
    }

    void aFullDiskLeavesTheOldFile_data()
    {
        QTest::addColumn<bool>("fileExisted");
        QTest::newRow("over an earlier set-up") << true;
        QTest::newRow("a new file") << false;
    }

    void aFullDiskLeavesTheOldFile()
    {
        QFETCH(bool, fileExisted);
        const QString file = path("full.koros");
        const QByteArray old("an earlier set-up the user keeps");
        // The data row before this one leaves a complete file in the shared folder; without the
        // removal the "a new file" row would start with one.
        QFile::remove(file);
        if (fileExisted)
            writeBytes(file, old);
        buildSetup();
        for (int i = 0; i < 20; ++i)
            model()->insertOutput(model()->rowCount(), new Output(QStringLiteral("Spare %1").arg(i)));
        const QByteArray whole = setupBytes(*model());
        // Small enough to stay in the file's write buffer until it is flushed:
        // the write that fails is the last one.
        QVERIFY2(whole.size() > 2000 && whole.size() < 16000, qPrintable(QString::number(whole.size())));

        bool written = true;
        {
            // The limit is a quarter of the set-up, for example 1000 bytes for 4000, and ends with
            // the block, so the later export is free of it. isActive() is checked because without
            // a limit the export would succeed.
            FileSizeLimit limit(rlim_t(whole.size() / 4));
            QVERIFY(limit.isActive());
            written = model()->writeSetupFile(file);
        }
        QVERIFY(!written);
        QCOMPARE(QFile::exists(file), fileExisted);
        if (fileExisted)
            QCOMPARE(readAll(file), old);
        // No cut temporary file is left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("full.koros*")}, QDir::Files | QDir::Hidden),
            fileExisted ? QStringList{QStringLiteral("full.koros")} : QStringList());

        // With room again the same set-up is written whole.
        QVERIFY(model()->writeSetupFile(file));
        QCOMPARE(readAll(file), whole);
    }

    void importingDropsTheHistoryOfTheOutputsItReplaces()
    {
        buildSetup();
        const QString file = path("setup.koros");
        QVERIFY(model()->writeSetupFile(file));

        m_document->undoStack()->setClean();
        model()->changeOutputName(2, QStringLiteral("Right"));
        model()->changeOutputScale(2, 3.0);
        QCOMPARE(m_document->undoStack()->count(), 2);
        QVERIFY(model()->readSetupFile(file));
        // Steps that name rows of outputs that are gone cannot stay: they would
        // change the imported outputs, or rows that no longer exist.
        QCOMPARE(m_document->undoStack()->count(), 0);
        // QUndoStack::clear() puts a stack back in its clean state, so the document has to know by
        // other means that the import changed it.
        QVERIFY(m_document->isModified());
        // Undoing on an empty stack does nothing, so the imported name and scale must still be
        // there.
        m_document->undoStack()->undo();
        QCOMPARE(model()->output(2)->name(), QString("Projector 5"));
        QCOMPARE(model()->output(2)->scale(), 1.0);
    }
};

KORVALITE_TEST_MAIN(TestSetupFile)
#include "tst_setupfile.moc"
