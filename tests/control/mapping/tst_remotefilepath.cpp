/*
 * Checks which paths, arriving as text for a node, are accepted for opening a project, saving
 * under a new name or importing a file. initTestCase() fills a temporary home folder with real,
 * fake and linked files, and the table of check_data() and the file test depend on it. check()
 * looks at the returned path and at the log together: an accepted path comes back absolute with
 * nothing logged, a refused one comes back empty with one log line. The remaining tests hold that
 * a refusal leaves the disk alone and that logged text stays on one line.
 */
#include "control/mapping/remotefilepath.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

// Lets the enum travel inside a QVariant, which addColumn() and QFETCH need for the "use" column.
Q_DECLARE_METATYPE(RemoteFilePath::Use)

namespace {

// Writes the eight bytes 0B AD BA BE 00 00 00 01, which are enough for the file to be taken as a
// project. A failing QVERIFY here leaves just this helper; the caller goes on with the failure
// recorded.
void writeProject(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::BigEndian);
    out << qint32(0x0BADBABE) << qint32(1);
}

// Fills a file with known text whatever its suffix promises, so fake.kor shows that content
// decides what a project is.
void writeText(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a project\n");
}

} // namespace

class TestRemoteFilePath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // "~/" must expand into a folder of the test, never the real home.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // Proves that Qt took the new HOME before the first file is written below it.
        QCOMPARE(QDir::homePath(), m_home.path());
        writeProject(m_home.filePath("p.kor"));
        writeText(m_home.filePath("fake.kor"));
        writeText(m_home.filePath("image.png"));
        writeText(m_home.filePath("model.obj"));
        // "sub" gives the ".." rows a folder to climb out of. The two folders with file suffixes
        // show that a fitting name does not make a folder acceptable.
        QVERIFY(QDir(m_home.path()).mkpath("sub"));
        QVERIFY(QDir(m_home.path()).mkpath("folder.png"));
        QVERIFY(QDir(m_home.path()).mkpath("folder.kor"));
        // Links named like projects: one to nothing, one to the project.
        QVERIFY(QFile::link(m_home.filePath("elsewhere/target.txt"), m_home.filePath("dangling.kor")));
        QVERIFY(QFile::link(m_home.filePath("p.kor"), m_home.filePath("linked.kor")));
    }

    void check_data()
    {
        using Use = RemoteFilePath::Use;
        QTest::addColumn<Use>("use");
        QTest::addColumn<QString>("text");
        // Relative to the test's home; empty: refused.
        QTest::addColumn<QString>("result");
        const QString h = m_home.path();
        QTest::newRow("open a project") << Use::OpenProject << h + "/p.kor" << "p.kor";
        QTest::newRow("open under ~/") << Use::OpenProject << "~/p.kor" << "p.kor";
        QTest::newRow("open with .. in it") << Use::OpenProject << h + "/sub/../p.kor" << "p.kor";
        QTest::newRow("open relative") << Use::OpenProject << "p.kor" << "";
        QTest::newRow("open ~user") << Use::OpenProject << "~nobody/p.kor" << "";
        QTest::newRow("open bare ~") << Use::OpenProject << "~" << "";
        QTest::newRow("open a URL") << Use::OpenProject << "http://example.com/p.kor" << "";
        // The URL names a real project, so its form alone causes the refusal.
        QTest::newRow("open a file URL") << Use::OpenProject << "file://" + h + "/p.kor" << "";
        QTest::newRow("open a missing file") << Use::OpenProject << h + "/none.kor" << "";
        QTest::newRow("open a .kor that is no project") << Use::OpenProject << h + "/fake.kor" << "";
        QTest::newRow("open an image") << Use::OpenProject << h + "/image.png" << "";
        QTest::newRow("open empty") << Use::OpenProject << "" << "";
        QTest::newRow("save as a new name") << Use::SaveProjectAs << h + "/new.kor" << "new.kor";
        QTest::newRow("save as under ~/") << Use::SaveProjectAs << "~/sub/new.kor" << "sub/new.kor";
        // This row and the next two reach the same p.kor by different spellings: the place a path
        // leads to counts, not its text.
        QTest::newRow("save over a project") << Use::SaveProjectAs << h + "/p.kor" << "";
        QTest::newRow("save over a project by ./") << Use::SaveProjectAs << h + "/./p.kor" << "";
        QTest::newRow("save over a project under ~/") << Use::SaveProjectAs << "~/sub/../p.kor" << "";
        QTest::newRow("save through a dangling link") << Use::SaveProjectAs << h + "/dangling.kor" << "";
        QTest::newRow("save through a link to a project") << Use::SaveProjectAs << h + "/linked.kor" << "";
        QTest::newRow("save over a folder") << Use::SaveProjectAs << h + "/folder.kor" << "";
        QTest::newRow("save over a .kor that is no project") << Use::SaveProjectAs << h + "/fake.kor" << "";
        QTest::newRow("save over an image") << Use::SaveProjectAs << h + "/image.png" << "";
        QTest::newRow("save over a system file") << Use::SaveProjectAs << "/etc/passwd" << "";
        QTest::newRow("save into a missing folder") << Use::SaveProjectAs << h + "/nofolder/x.kor" << "";
        QTest::newRow("save as nameless .kor") << Use::SaveProjectAs << h + "/.kor" << "";
        QTest::newRow("save to a URL") << Use::SaveProjectAs << "ftp://example.com/x.kor" << "";
        QTest::newRow("save relative") << Use::SaveProjectAs << "x.kor" << "";
        QTest::newRow("import an image") << Use::Import << h + "/image.png" << "image.png";
        QTest::newRow("import under ~/") << Use::Import << "~/model.obj" << "model.obj";
        QTest::newRow("import a missing file") << Use::Import << h + "/missing.png" << "";
        // p.kor exists, so the refusal comes from "kor" not being among the suffixes that check()
        // passes.
        QTest::newRow("import a kind not read") << Use::Import << h + "/p.kor" << "";
        QTest::newRow("import a folder") << Use::Import << h + "/folder.png" << "";
        QTest::newRow("import a URL") << Use::Import << "https://example.com/image.png" << "";
        QTest::newRow("import relative") << Use::Import << "image.png" << "";
    }

    void check()
    {
        QFETCH(RemoteFilePath::Use, use);
        QFETCH(QString, text);
        QFETCH(QString, result);
        // Has to exist before the call below, or the line logged by a refusal would be missed.
        LogCapture log;
        const QString path = RemoteFilePath::check(use, "/application/file/x", text.toStdString(),
            QSet<QString>{"png", "jpg", "obj", "3ds"});
        if (result.isEmpty()) {
            QVERIFY2(path.isEmpty(), qPrintable(path));
            // One line naming the node and the text as sent.
            QCOMPARE(log.texts().size(), 1);
            QVERIFY(log.contains("/application/file/x"));
            QVERIFY(log.contains(text));
        } else {
            // The path comes back cleaned: "sub/../p.kor" below the home must return as the home
            // plus "/p.kor".
            QCOMPARE(path, m_home.path() + "/" + result);
            QVERIFY(log.texts().isEmpty());
        }
    }

    void refusalLeavesFilesAlone()
    {
        // Qt Test runs slots in the order of their declaration, so the dangling.kor row of check()
        // has already been tried when "elsewhere" is looked for below.
        const QString fake = m_home.filePath("fake.kor");
        QVERIFY(RemoteFilePath::check(RemoteFilePath::Use::SaveProjectAs, "/application/file/saveAs",
            fake.toStdString()).isEmpty());
        QFile file(fake);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not a project\n"));
        // The dangling link's target was not made.
        QVERIFY(!QFileInfo::exists(m_home.filePath("elsewhere")));
    }

    void controlCharactersAreLoggedEscaped()
    {
        LogCapture log;
        // Written raw, the newline would make the second half of the text look like a log line of
        // its own.
        RemoteFilePath::check(RemoteFilePath::Use::OpenProject, "/application/file/open", "x\nLOG: forged");
        QCOMPARE(log.texts().size(), 1);
        QVERIFY(!log.texts().front().contains('\n'));
    }

private:
    QTemporaryDir m_home;
};

// The moc include below has to follow the class, because a Q_OBJECT class defined in a .cpp gets
// its meta-object code from there.
KORVALITE_TEST_MAIN(TestRemoteFilePath)
#include "tst_remotefilepath.moc"
